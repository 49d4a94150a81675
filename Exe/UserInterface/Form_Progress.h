// The classic progress dialog: caption and animation per operation, up to
// three bars, a message line, the remaining time, the "완료후 테스트" box and
// the cancel button. TProgressForm is the progress window the operations talk
// to; it makes the dialog (TProgress_Form) when first needed, and the dialog
// goes away when the operation finishes, unless the test box holds it open
// for the test run that follows.
#pragma once

#include "Exe/Archive/UserInterface_Progress.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TCheckForCheckBox;
class TProgressForProgressBar;
class TProgress_Form;
class TStaticForStaticText;

// Seconds left when Done of Total took the time since StartTick: the next
// multiple of 5 above the plain estimate (at least 5), never more than
// Previous. -1 when nothing is done yet (no estimate possible).
int32_t EstimateRemainingSeconds(uint32_t StartTick, int32_t Previous, int64_t Done, int64_t Total);
// "%d초 남았습니다.", "%d분 남았습니다." or "%d분 %d초 남았습니다."; empty for 0.
QString RemainingTimeText(int32_t Seconds);

// The file manager's answer to where the item named Target is on screen:
// x in the low word, y in the high word; 0 when unknown. Asked when a job
// from the file manager finishes; the default knows no positions, so the
// closing animation returns to its start point.
using TItemPositionQuery = std::function<uint32_t(uintptr_t MessageWindow, const QString& Target)>;
void SetItemPositionQuery(TItemPositionQuery Query);
// The appear (Opening) and close animation of a progress window at Window
// (option ShellExecAnimation): an outline flies between ProgressAnimationStart,
// or when closing the place the file manager reports for the item, and Window.
void AnimateProgressRects(bool Opening, const QRect& Window);

// Plays one of the program's animation strips ("ARCHIVE", "UNARCHIVE",
// "TEST", "DELETE", "SPLIT", "SFX", "SCANLIST"), scaled into its bounds.
class TAnimatePlayer : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFrameMs = 120;
  explicit TAnimatePlayer(QWidget* parent = nullptr);
  void SetResourceName(const QString& Name);
  const QString& ResourceName() const { return name_; }
  void Play();
  void Stop();
  bool Playing() const { return timer_.isActive(); }
  int FrameCount() const { return int(Frames().size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The frames of the animation named, cut from its strip when first asked:
  // a window that is never drawn never decodes them.
  const QList<QPixmap>& Frames() const;

  QString name_;
  mutable QList<QPixmap> frames_;
  mutable bool framesCut_ = false;
  QTimer timer_;
  int step_ = 0;  // steps played since Play; the frame shown is the step modulo the frame count
};

class TProgressForm : public TProgressWindow {
 public:
  TProgressForm();
  ~TProgressForm() override;

  QString GetCaption() override;
  void SetCaption(const QString& Text) override;
  TProgress& AddProgress() override;
  TProgress& AllProgress() override;
  TProgress& FileProgress() override;
  void SetFileName(const QString& FileName) override;
  TStatic& Message() override;
  TCheck& TestCheck() override;
  int32_t GetHeight() override;
  int32_t GetLeft() override;
  int32_t GetTop() override;
  int32_t GetWidth() override;
  uintptr_t GetHandle() override;
  bool TestWhenDone() override;
  void Start(uint8_t Mode, const QString& Message) override;
  void Show() override;
  void Refresh() override;
  void Finish() override;

  uint8_t Mode = 0;
  bool RememberedTest = false;
  // The dialog, or nullptr while none is up.
  TProgress_Form* Form() const { return form_.get(); }

 private:
  TProgress_Form& EnsureForm();
  std::unique_ptr<TProgress_Form> form_;
  // Dialogs that were the main form of a run without a main window (a job
  // script's) stay (hidden) until the end, as the run's main form.
  std::vector<std::unique_ptr<TProgress_Form>> retired_;
};

class TProgress_Form : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 356;
  static constexpr int kClientHeight = 154;
  static constexpr int kFirstTimeTickMs = 3000;
  static constexpr int kTimeTickMs = 500;
  static constexpr int kIconFrameCount = 24;

  explicit TProgress_Form(TProgressForm* Owner, bool AsMainForm);
  ~TProgress_Form() override;

  void StartMode(uint8_t Mode, const QString& Message);
  void SetArchiveName(const QString& FileName);
  // Closes the dialog unless the test box is ticked; false when it stays.
  bool CloseWindow();
  void AnimateRects(bool Opening);
  void CenterOnMainForm();
  void ResetStartTime();
  void ShowProgress();

  TAnimatePlayer* Animate;
  QProgressBar* ProgressBar_Add2;
  QProgressBar* ProgressBar_All2;
  QProgressBar* ProgressBar_File2;
  QLabel* StaticText_Msg2;
  QLabel* StaticText_Time;
  QCheckBox* CheckBox_Test2;
  QPushButton* Button_Abort;
  QTimer Timer_Time;
  QTimer Timer_IconAnimation;

  TProgressForm* OwnerWindow;
  std::unique_ptr<TProgressForProgressBar> AddPart;
  std::unique_ptr<TProgressForProgressBar> AllPart;
  std::unique_ptr<TProgressForProgressBar> FilePart;
  std::unique_ptr<TStaticForStaticText> MessagePart;
  std::unique_ptr<TCheckForCheckBox> TestPart;
  QString ArchiveName;
  int64_t StartTick = -1;
  int32_t PreviousEstimate = INT_MAX;
  int IconIndex = 0;
  bool Closing = false;

  // The remaining-time step (Timer_Time's tick).
  void Timer_TimeTimer();
  // One step of the taskbar icon (Timer_IconAnimation's tick).
  void Timer_IconAnimationTimer();

  // Only CloseWindow closes the dialog; cancel works through the button.
  void reject() override {}

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateControls();
  // The taskbar icon's frames, cut from their strip at its first step.
  QList<QIcon> icons_;
  QIcon programIcon_;
};
