/*
 * Keeps the current progress window and the table of what each mode shows, and implements a window
 * that prints progress as text. An operation calls Start, reports through the parts that
 * AllProgress and Message return, and ends with Finish. The console parts remember what they last
 * printed to hold back repeats, and Start resets that memory for the next run.
 */
#include "Exe/Archive/UserInterface_Progress.h"

#include <algorithm>

#include "Platform/FileSystem.h"

// The mode number is the index, so the rows must keep the order of the pm constants: index 4,
// pmDelete, has the auxiliary bar and the time estimate only.
const std::array<TProgressModeRow, ProgressModeCount> ProgressModes = {{
    // Caption, animation, auxiliary, overall, file, test box, time estimate
    {u"압축하는 중", "ARCHIVE", false, true, true, true, true},
    {u"파일 추가하는 중", "ARCHIVE", true, true, true, true, true},
    {u"압축 푸는 중", "UNARCHIVE", false, true, true, false, true},
    {u"오류 테스트 중", "TEST", false, true, true, false, true},
    {u"파일 삭제하는 중", "DELETE", true, false, false, false, true},
    {u"파일 분할 중", "SPLIT", false, true, true, false, true},
    {u"EXE로 맹그는 중", "SFX", false, true, false, false, true},
    {u"목록 작성중", "SCANLIST", false, false, false, false, false},
    {u"압축하는 중", "ARCHIVE", false, true, false, false, true},
}};

const TProgressModeRow& ProgressModeRow(uint8_t Mode) {
  return ProgressModes[Mode < ProgressModeCount ? Mode : 0];
}

QString ProgressCaption;
QString ProgressText;
QPoint ProgressAnimationStart;
uintptr_t ProgressAnimationWindow = 0;
QString ProgressAnimationTarget;
bool ScriptRunning = false;

QString ProgressStartCaption(uint8_t Mode, const QString& FileName) {
  QString caption =
      ProgressCaption.isEmpty() ? QString::fromUtf16(ProgressModeRow(Mode).Caption) : ProgressCaption;
  const QString& detail = ProgressText.isEmpty() ? FileName : ProgressText;
  if (!detail.isEmpty()) caption += QStringLiteral(" <") + detail + QLatin1Char('>');
  return caption;
}

void TProgressWindow::Start(uint8_t, const QString&) {}

// Between operations OnAbort is empty, and calling an empty std::function would throw.
void TProgressWindow::DoAbort() {
  if (OnAbort) OnAbort(this);
}

// ---------------------------------------------------------------------------
// Console window

class TConsoleProgressWindow::TConsoleBar : public TProgress {
 public:
  explicit TConsoleBar(std::FILE* out) : out_(out) {}
  int64_t GetMax() override { return max_; }
  int64_t GetPosition() override { return position_; }
  bool GetVisible() override { return true; }
  // A new maximum moves the percentage too: at position 50, going from 100 to 400 turns 50 into
  // 12.
  void SetMax(int64_t Value) override {
    max_ = Value;
    Report();
  }
  void SetPosition(int64_t Value) override {
    position_ = Value;
    Report();
  }
  void SetVisible(bool) override {}
  // Sets the fields directly, since SetMax and SetPosition would print a line.
  void Restart() {
    max_ = 100;
    position_ = 0;
    shown_ = -1;
  }

 private:
  void Report() {
    // Without a positive maximum there is no percentage, and the division below would fail.
    if (max_ <= 0) return;
    // Computed in double so that 100 times a large byte count cannot overflow. The cast cuts the
    // fraction off: 999 of 1000 gives 99, and 100 appears only once the position reaches the
    // maximum.
    const int percent = static_cast<int>(std::clamp<double>(100.0 * double(position_) / double(max_), 0, 100));
    if (percent == shown_) return;
    shown_ = percent;
    std::fprintf(out_, "%d%%\n", percent);
    std::fflush(out_);
  }
  std::FILE* out_;
  int64_t max_ = 100;
  int64_t position_ = 0;
  // No percentage equals -1, so the first report prints even 0.
  int shown_ = -1;
};

class TConsoleProgressWindow::TConsoleStatic : public TStatic {
 public:
  explicit TConsoleStatic(std::FILE* out) : out_(out) {}
  QString GetCaption() override { return caption_; }
  // The text is stored even when it comes too soon to print, so GetCaption returns the latest one.
  // A held-back text is not printed later.
  void SetCaption(const QString& Text) override {
    if (Text == caption_) return;
    caption_ = Text;
    if (Text.isEmpty() || !ShowsCaptionNow()) return;
    shown_ = true;
    shownAt_ = Platform::TickCount();
    std::fprintf(out_, "%s\n", Text.toUtf8().constData());
    std::fflush(out_);
  }
  bool ShowsCaptionNow() override { return !shown_ || Platform::TickCount() - shownAt_ >= kQuietTicks; }
  // A new run: its first line is shown at once.
  void Restart() { shown_ = false; }

 private:
  static constexpr uint32_t kQuietTicks = 100;
  std::FILE* out_;
  QString caption_;
  bool shown_ = false;
  uint32_t shownAt_ = 0;
};

TConsoleProgressWindow::TConsoleProgressWindow(std::FILE* Out)
    : out_(Out), overall_(std::make_unique<TConsoleBar>(Out)), message_(std::make_unique<TConsoleStatic>(Out)) {}

// Defined here because deleting the two parts needs their complete classes.
TConsoleProgressWindow::~TConsoleProgressWindow() = default;

TProgress& TConsoleProgressWindow::AllProgress() { return *overall_; }

TStatic& TConsoleProgressWindow::Message() { return *message_; }

// The caption uses the name held at this moment, so SetFileName has to come before Start.
void TConsoleProgressWindow::Start(uint8_t Mode, const QString& Message) {
  std::fprintf(out_, "%s\n", ProgressStartCaption(Mode, fileName_).toUtf8().constData());
  std::fflush(out_);
  overall_->Restart();
  // Must precede SetCaption, or the quiet interval of the previous run could swallow the first
  // message.
  message_->Restart();
  message_->SetCaption(Message);
}

void TConsoleProgressWindow::Finish() {
  TProgressWindow::Finish();
  // Prints nothing, but forgets the last text; otherwise a next run that opens with the same
  // message would have it dropped as unchanged.
  message_->SetCaption(QString());
}

// ---------------------------------------------------------------------------
// The current window

namespace {

std::unique_ptr<TProgressWindow>& CurrentWindow() {
  static std::unique_ptr<TProgressWindow> window = std::make_unique<TProgressWindow>();
  return window;
}

}  // namespace

TProgressWindow* ProgressWindow() { return CurrentWindow().get(); }

// The previous window is destroyed here, so pointers from ProgressWindow() and a live
// TAbortBinding must not outlast the swap.
void SetProgressWindow(std::unique_ptr<TProgressWindow> Window) {
  CurrentWindow() = Window ? std::move(Window) : std::make_unique<TProgressWindow>();
}

void FinalizeProgress() {
  SetProgressWindow(nullptr);
  ProgressCaption.clear();
  ProgressText.clear();
  ProgressAnimationTarget.clear();
}
