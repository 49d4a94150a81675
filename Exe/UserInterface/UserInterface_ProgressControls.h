// The progress window's parts bound to real controls: the message line to a
// label, the test box to a check box, the bars to progress bars. Each adapter
// serves one control it does not own.
#pragma once

#include "Exe/Archive/UserInterface_Progress.h"

#include <QTimer>

#include <cstdint>

class QCheckBox;
class QLabel;
class QProgressBar;

class TStaticForStaticText : public TStatic {
 public:
  explicit TStaticForStaticText(QLabel* Text) : text_(Text) {}
  QString GetCaption() override;
  void SetCaption(const QString& Text) override;

 private:
  QLabel* text_;
};

class TCheckForCheckBox : public TCheck {
 public:
  explicit TCheckForCheckBox(QCheckBox* Box) : box_(Box) {}
  QString GetCaption() override;
  void SetCaption(const QString& Text) override;
  bool GetChecked() override;
  void SetChecked(bool Value) override;
  bool GetEnabled() override;
  void SetEnabled(bool Value) override;
  // Whether the window shows the box (its own visibility flag, so it reads
  // the same while the window itself is hidden).
  bool GetVisible() override;
  void SetVisible(bool Value) override;

 private:
  QCheckBox* box_;
};

// The percentage a bar shows for Value of Max: a maximum of exactly 100 takes
// the low 32 bits of Value as they are; no maximum shows 0.
int32_t ProgressPercent(int64_t Value, int64_t Max);

// Paces the redraws of a control that changes faster than anyone can see: a
// redraw is due when the last one it allowed is kIntervalMs or more ago. Each
// redraw of a bar waits for the display server, so a job on many small files
// that redrew at every change spent most of its time drawing.
class TRedrawPace {
 public:
  static constexpr uint32_t kIntervalMs = 40;
  // Whether a redraw at Now is due; a due redraw starts the next interval.
  bool Due(uint32_t Now);
  // Milliseconds from Now until a redraw is due again.
  uint32_t WaitFrom(uint32_t Now) const;

 private:
  bool drawn_ = false;
  uint32_t lastDraw_ = 0;
};

// The bar runs 0..100 and shows the position as a percentage of Max; a Max of
// exactly 100 takes positions as percentages as they are. The overall bar
// (Overall set) never moves back except to 0, and writes its percentage into
// the application's title.
// The bar is redrawn at the pace of TRedrawPace; a change that comes sooner
// is drawn once the interval is over, and the overall bar's 0 % and 100 % (the
// start and the end of the work) are drawn at once.
class TProgressForProgressBar : public TProgress {
 public:
  explicit TProgressForProgressBar(QProgressBar* Bar);
  bool Overall = false;

  int64_t GetMax() override { return max_; }
  int64_t GetPosition() override { return position_; }
  bool GetVisible() override;
  void SetMax(int64_t Value) override;
  void SetPosition(int64_t Value) override;
  void SetVisible(bool Value) override;
  int32_t GetHeight() override;
  int32_t GetLeft() override;
  int32_t GetTop() override;
  int32_t GetWidth() override;

  int32_t LastPercent() const { return lastPercent_; }
  // Draws the latest percentage now, whether or not a redraw is due.
  void ShowLatest();

 protected:
  QProgressBar* bar_;

 private:
  int64_t max_ = 0;
  int64_t position_ = 0;
  int64_t lastPosition_ = 0;
  int32_t lastPercent_ = 0;
  TRedrawPace pace_;
  QTimer pendingRedraw_;
};

// The status bar's bar: asked to show, it appears only once a position
// arrives more than 500 ms later, so short operations never flash it.
class TProgressForStatusProgressBar : public TProgressForProgressBar {
 public:
  static constexpr uint32_t kShowDelayMs = 500;
  using TProgressForProgressBar::TProgressForProgressBar;
  void SetVisible(bool Value) override;
  void SetPosition(int64_t Value) override;

 private:
  bool showRequested_ = false;
  uint32_t showTick_ = 0;
};
