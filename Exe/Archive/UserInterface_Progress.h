// The progress window every long operation reports to, seen through small
// abstract parts: a caption part for the message line, a check-box part for
// "완료후 테스트" (test when finished) and bar parts for the three bars. The
// user interface installs its own windows; until then, and in programs
// without one, a silent window answers with null parts, so ProgressWindow()
// is never null and handlers need no checks.
#pragma once

#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

class TStatic {
 public:
  virtual ~TStatic() = default;
  virtual QString GetCaption() = 0;
  virtual void SetCaption(const QString& Text) = 0;
  // Whether a caption set now would be seen: a caller that makes one for
  // each of many thousand items leaves it unmade when it would not be.
  virtual bool ShowsCaptionNow() { return true; }
};

class TCheck {
 public:
  virtual ~TCheck() = default;
  virtual QString GetCaption() = 0;
  virtual void SetCaption(const QString& Text) = 0;
  virtual bool GetChecked() = 0;
  virtual void SetChecked(bool Value) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool Value) = 0;
  virtual bool GetVisible() = 0;
  virtual void SetVisible(bool Value) = 0;
};

// Maximum and position are 64-bit counts, usually bytes; an implementation
// shows the position as a percentage of the maximum.
class TProgress {
 public:
  virtual ~TProgress() = default;
  virtual int64_t GetMax() = 0;
  virtual int64_t GetPosition() = 0;
  virtual bool GetVisible() = 0;
  virtual void SetMax(int64_t Value) = 0;
  virtual void SetPosition(int64_t Value) = 0;
  virtual void SetVisible(bool Value) = 0;
  virtual int32_t GetHeight() { return 0; }
  virtual int32_t GetLeft() { return 0; }
  virtual int32_t GetTop() { return 0; }
  virtual int32_t GetWidth() { return 0; }
};

// Stand-ins for controls a window does not have.
class TStaticForNull : public TStatic {
 public:
  QString GetCaption() override { return QString(); }
  void SetCaption(const QString&) override {}
  bool ShowsCaptionNow() override { return false; }
};

class TCheckForNull : public TCheck {
 public:
  QString GetCaption() override { return QString(); }
  void SetCaption(const QString&) override {}
  bool GetChecked() override { return false; }
  void SetChecked(bool) override {}
  bool GetEnabled() override { return false; }
  void SetEnabled(bool) override {}
  bool GetVisible() override { return false; }
  void SetVisible(bool) override {}
};

class TProgressForNull : public TProgress {
 public:
  int64_t GetMax() override { return 0; }
  int64_t GetPosition() override { return 0; }
  bool GetVisible() override { return true; }
  void SetMax(int64_t) override {}
  void SetPosition(int64_t) override {}
  void SetVisible(bool) override {}
};

// Operation modes of Start.
enum : uint8_t {
  pmCompress = 0,
  pmAdd = 1,
  pmExtract = 2,
  pmTest = 3,
  pmDelete = 4,
  pmSplit = 5,
  pmMakeExe = 6,
  pmList = 7,
  pmCompressOneBar = 8,
};

// What a window shows for one mode.
struct TProgressModeRow {
  const char16_t* Caption;
  const char* Animation;  // the animation resource of the mode
  bool AuxiliaryBar;
  bool OverallBar;
  bool FileBar;
  bool TestBox;
  bool TimeEstimate;  // the remaining time, first shown 3000 ms after Start
};

inline constexpr int ProgressModeCount = 9;
extern const std::array<TProgressModeRow, ProgressModeCount> ProgressModes;
// The row of Mode; an unknown mode gets the row of mode 0.
const TProgressModeRow& ProgressModeRow(uint8_t Mode);

// The caption Start shows: ProgressCaption or the mode's caption, then
// " <" + ProgressText + ">" when that is set, else " <" + FileName + ">" when
// a file name was given.
QString ProgressStartCaption(uint8_t Mode, const QString& FileName);

// The window. The base is the silent window: every part is a null part and
// every operation does nothing but keep Active.
class TProgressWindow {
 public:
  TProgressWindow() = default;
  virtual ~TProgressWindow() = default;
  TProgressWindow(const TProgressWindow&) = delete;
  TProgressWindow& operator=(const TProgressWindow&) = delete;

  // The running operation points this at its own abort routine.
  std::function<void(TProgressWindow* Sender)> OnAbort;
  bool Active = false;

  virtual QString GetCaption() { return QString(); }
  virtual void SetCaption(const QString&) {}
  virtual int32_t Reserved() { return 0; }
  virtual TProgress& AddProgress() { return nullBar_; }
  virtual TProgress& AllProgress() { return nullBar_; }
  virtual TProgress& FileProgress() { return nullBar_; }
  virtual void SetFileName(const QString&) {}
  virtual TStatic& Message() { return nullStatic_; }
  virtual TCheck& TestCheck() { return nullCheck_; }
  virtual int32_t GetHeight() { return 0; }
  virtual int32_t GetLeft() { return 0; }
  virtual int32_t GetTop() { return 0; }
  virtual int32_t GetWidth() { return 0; }
  virtual uintptr_t GetHandle() { return 0; }
  // The test-when-finished box was enabled and ticked; valid after Finish.
  virtual bool TestWhenDone() { return false; }
  virtual void Start(uint8_t Mode, const QString& Message);
  virtual void Show() { Active = true; }
  virtual void Refresh() {}
  virtual void Finish() { Active = false; }

  // Fires OnAbort when it is set; the cancel buttons call it.
  void DoAbort();

 private:
  TProgressForNull nullBar_;
  TStaticForNull nullStatic_;
  TCheckForNull nullCheck_;
};

// Points a window's cancel button at an operation for as long as the
// operation runs: the binding ends with this object, so the button never
// reaches an operation that has ended.
class TAbortBinding {
 public:
  TAbortBinding(TProgressWindow* Window, std::function<void(TProgressWindow*)> OnAbort) : window_(Window) {
    window_->OnAbort = std::move(OnAbort);
  }
  ~TAbortBinding() { window_->OnAbort = nullptr; }
  TAbortBinding(const TAbortBinding&) = delete;
  TAbortBinding& operator=(const TAbortBinding&) = delete;

 private:
  TProgressWindow* window_;
};

// A window for command-line tools: prints the overall bar's percentage to a
// stream (standard error by default) each time it changes by a whole percent,
// and the message line when it changes, at most one line a tenth of a second
// (the first one of a run always): a run over many small entries would print
// every name.
class TConsoleProgressWindow : public TProgressWindow {
 public:
  explicit TConsoleProgressWindow(std::FILE* Out = stderr);
  ~TConsoleProgressWindow() override;
  TProgress& AllProgress() override;
  TStatic& Message() override;
  void Start(uint8_t Mode, const QString& Message) override;
  void SetFileName(const QString& Name) override { fileName_ = Name; }
  void Finish() override;

 private:
  class TConsoleBar;
  class TConsoleStatic;
  std::FILE* out_;
  QString fileName_;
  std::unique_ptr<TConsoleBar> overall_;
  std::unique_ptr<TConsoleStatic> message_;
};

// The current window; never null.
TProgressWindow* ProgressWindow();
// Installs Window (owned) in place of the current one; nullptr goes back to
// the silent window.
void SetProgressWindow(std::unique_ptr<TProgressWindow> Window);

// Set by job scripts: a caption used in place of the mode's ("Progress.Caption")
// and a text shown after it ("Progress.Text").
extern QString ProgressCaption;
extern QString ProgressText;
// Where the window's opening and closing animation starts and ends, the
// handle of the file manager's message window, and the item the closing
// animation flies to.
extern QPoint ProgressAnimationStart;
extern uintptr_t ProgressAnimationWindow;
extern QString ProgressAnimationTarget;
// Set by the job-script runner for the rest of the run: the progress dialog
// then hides itself when done instead of going away.
extern bool ScriptRunning;

// Frees the window (the silent one takes its place) and empties the three
// texts; called at shutdown.
void FinalizeProgress();
