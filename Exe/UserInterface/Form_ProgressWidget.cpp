/*
 * Shows the same progress interface through a widget skin instead of fixed controls.
 * TProgressWidget makes the window when first needed and passes the calls on; the window wraps the
 * skin's elements in parts and puts null parts where the skin offers none, so callers needn't ask
 * what it contains. Start resets the parts and loads the mode's animation, later positions reach
 * the bar as percentages, and a timer writes the remaining time. Finish fades the window out and
 * deletes it, unless a ticked test button keeps it for the test run.
 */
#include "Exe/UserInterface/Form_ProgressWidget.h"

#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_Progress.h"
#include "Exe/UserInterface/UserInterface_ProgressControls.h"
#include "Platform/FileSystem.h"

#include <QCloseEvent>
#include <QCoreApplication>

// Indexed by mode number, so the order must match the modes. A mode without an entry here would
// get a null pointer, because std::array fills missing places with zero.
const std::array<const char*, ProgressModeCount> WidgetAnimationSections = {
    "AnimateArchiving", "AnimateArchiving", "AnimateExtracting", "AnimateTesting", "AnimateArchiving",
    "AnimateArchiving", "AnimateArchiving", "AnimateListing",    "AnimateArchiving"};

// The skin's bar counts in percent, so its total is 100 whatever Max is; the real total is used
// only in SetPosition's conversion. Position 50 of 200 is thus drawn as 25 of 100.
void TProgressForWidget::SetMax(int64_t Value) {
  Max = Value;
  if (Bar) Bar->Total = 100;
}

void TProgressForWidget::SetPosition(int64_t Value) {
  if (Overall) {
    // Drops backward steps of the overall bar: after 40 a 30 is ignored. A 0 passes and resets
    // LastPosition, which is how StartMode lets the next operation climb from the beginning.
    if (Value < LastPosition && Value > 0) return;
    LastPosition = Value;
  }
  Position = Value;
  const int32_t percent = ProgressPercent(Value, Max);
  Widget->SetPercent(percent);
  if (Bar) Bar->Done = percent;
  if (Overall)
    SetApplicationTitle(Value == 0 ? ProductName : ProductName + QStringLiteral(" - %1%").arg(percent));
}

void TProgressForWidget::SetVisible(bool Value) {
  if (!Bar) return;
  Bar->SetVisible(Value);
  // The percentage label and digits belong to the bar that shows them, so they are switched
  // together with it, each only if the skin has it.
  if (!WithPercent) return;
  if (Widget->PercentText) Widget->PercentText->SetVisible(Value);
  if (Widget->PercentImage) Widget->PercentImage->SetVisible(Value);
}

// ---------------------------------------------------------------------------

TProgressWidget_Form::TProgressWidget_Form(TProgressWidget* Owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), OwnerWindow(Owner) {
  setWindowTitle(QStringLiteral("Progress Widget"));
  setAttribute(Qt::WA_TranslucentBackground);
  const TMainOptions& options = MainOptions();
  // Comes before the parts, which hold pointers to elements of this skin.
  Widget = std::make_unique<TMofraWidget>(this, options.WidgetFade, FindWidgetFolder(options.Widget));
  Widget->SetTimerEnabled(true);
  if (Widget->CancelButton) Widget->CancelButton->OnClick = [this](TWidgetObject*) { CancelClick(); };
  AddPart = std::make_unique<TProgressForNull>();
  FilePart = std::make_unique<TProgressForNull>();
  if (Widget->Progress) {
    // Overall is a member of TProgressForWidget, not of the TProgress that AllPart points to, so
    // it is set before the pointer is handed over.
    auto all = std::make_unique<TProgressForWidget>(Widget.get(), true);
    all->Overall = true;
    AllPart = std::move(all);
  } else {
    AllPart = std::make_unique<TProgressForNull>();
  }
  // The two branches make different unique_ptr types; the explicit conversion gives the
  // conditional a common one.
  MessagePart = Widget->FileName ? std::unique_ptr<TStatic>(std::make_unique<TStaticForWidget>(Widget->FileName))
                                 : std::make_unique<TStaticForNull>();
  TestPart = Widget->TestButton ? std::unique_ptr<TCheck>(std::make_unique<TCheckForWidget>(Widget->TestButton))
                                : std::make_unique<TCheckForNull>();
  connect(&Timer_Time, &QTimer::timeout, this, [this] { Timer_TimeTimer(); });
  CenterForm(this);
  // Runs after centring, so the outline flies to the window's final place.
  AnimateRects(true);
}

void TProgressWidget_Form::AnimateRects(bool Opening) {
  const QRect window = frameGeometry();
  // Only the top edge moves: a 300 x 200 window at (100, 100) gives an outline from (100, 130) to
  // the same bottom right corner, 300 x 170 in size.
  AnimateProgressRects(Opening, QRect(QPoint(window.left(), window.top() + 30), window.bottomRight()));
}

TProgressWidget_Form::~TProgressWidget_Form() {
  // The parts point into the element set: they go first.
  AddPart.reset();
  AllPart.reset();
  FilePart.reset();
  MessagePart.reset();
  TestPart.reset();
  Widget.reset();
}

void TProgressWidget_Form::CancelClick() { OwnerWindow->DoAbort(); }

void TProgressWidget_Form::ResetStartTime() { StartTick = Platform::TickCount(); }

void TProgressWidget_Form::StartMode(uint8_t Mode, const QString& Message) {
  const TProgressModeRow& row = ProgressModeRow(Mode);
  // A new operation starts without a cap from the last one's estimate.
  PreviousEstimate = INT_MAX;
  const QString caption = QString::fromUtf16(row.Caption);
  setWindowTitle(ProgressCaption.isEmpty() ? caption : ProgressCaption);
  MessagePart->SetCaption(Message);
  const std::pair<TProgress*, bool> bars[] = {
      {AddPart.get(), row.AuxiliaryBar}, {AllPart.get(), row.OverallBar}, {FilePart.get(), row.FileBar}};
  for (const auto& [bar, visible] : bars) {
    // The maximum comes first, so that position 0 is converted against 100 and not against the
    // previous operation's total.
    bar->SetMax(100);
    bar->SetPosition(0);
    bar->SetVisible(visible);
  }
  TestPart->SetVisible(row.TestBox);
  Timer_Time.setInterval(TProgress_Form::kFirstTimeTickMs);
  // The timer runs only if the skin has a Time label; Timer_TimeTimer relies on this and uses the
  // label without a check.
  if (row.TimeEstimate && Widget->Time)
    Timer_Time.start();
  else
    Timer_Time.stop();
  if (Widget->Title) Widget->Title->Text = caption;  // the mode's caption, also under a script caption
  // A mode beyond the table falls back to entry 0 instead of reading past its end.
  Widget->LoadAnimation(QString::fromLatin1(WidgetAnimationSections[Mode < ProgressModeCount ? Mode : 0]));
  if (Widget->Time) Widget->Time->Text.clear();
  ResetStartTime();
  QCoreApplication::processEvents();
}

void TProgressWidget_Form::Timer_TimeTimer() {
  if (Timer_Time.interval() != TProgress_Form::kTimeTickMs) Timer_Time.setInterval(TProgress_Form::kTimeTickMs);
  const int64_t done = AllPart->GetPosition();
  const int64_t total = AllPart->GetMax();
  // Avoids a division by zero and keeps the label unchanged below 5 percent, where an estimate
  // would jump about.
  if (total == 0 || double(done) / double(total) * 100 < 5) return;
  const int32_t seconds = EstimateRemainingSeconds(StartTick, PreviousEstimate, done, total);
  if (seconds < 0) {
    Widget->Time->Text.clear();
    return;
  }
  PreviousEstimate = seconds;
  Widget->Time->Text = RemainingTimeText(seconds);
}

void TProgressWidget_Form::closeEvent(QCloseEvent* Event) {
  // Stopped first, so no estimate tick runs while the error list is up.
  Timer_Time.stop();
  // Finish deletes the window right after close(), so the tick is copied to the owner, where
  // TestWhenDone finds it later.
  OwnerWindow->RememberedTest = TestPart->GetChecked();
  hide();
  if (!ErrorList().IsEmpty()) ShowErrorList();
  AnimateRects(false);
  Event->accept();
}

// ---------------------------------------------------------------------------

TProgressWidget::~TProgressWidget() = default;

TProgressWidget_Form& TProgressWidget::EnsureForm() {
  if (!form_) form_ = std::make_unique<TProgressWidget_Form>(this);
  return *form_;
}

QString TProgressWidget::GetCaption() {
  TProgressWidget_Form& form = EnsureForm();
  // Caption here means the skin's title element, not the window title StartMode sets; a skin
  // without one reports an empty caption and ignores SetCaption.
  return form.Widget->Title ? form.Widget->Title->Text : QString();
}

void TProgressWidget::SetCaption(const QString& Text) {
  TProgressWidget_Form& form = EnsureForm();
  if (form.Widget->Title) form.Widget->Title->Text = Text;
}

void TProgressWidget::SetFileName(const QString& FileName) {
  TProgressWidget_Form& form = EnsureForm();
  if (!form.Widget->ArchiveFileName) return;
  // Cuts after the last separator of either kind or a drive colon: "C:\data\a.zip" and "C:a.zip"
  // both give "a.zip". With none found, cut is -1 and mid(0) keeps the whole name.
  const qsizetype cut = std::max({FileName.lastIndexOf(QLatin1Char('/')), FileName.lastIndexOf(QLatin1Char('\\')),
                                  FileName.lastIndexOf(QLatin1Char(':'))});
  form.Widget->ArchiveFileName->Text = FileName.mid(cut + 1);
}

bool TProgressWidget::TestWhenDone() {
  // Doesn't make a window just to answer. A hidden test button counts as disabled and therefore as
  // "no test".
  if (!form_) return RememberedTest;
  return form_->TestPart->GetEnabled() && form_->TestPart->GetChecked();
}

void TProgressWidget::Start(uint8_t Mode, const QString& Message) { EnsureForm().StartMode(Mode, Message); }

void TProgressWidget::Show() {
  TProgressWindow::Show();
  TProgressWidget_Form& form = EnsureForm();
  form.show();
  form.raise();
  form.activateWindow();
  QCoreApplication::processEvents();
}

void TProgressWidget::Refresh() {
  TProgressWidget_Form& form = EnsureForm();
  // Steps the skin by hand, so it moves on even when the working caller lets no timer events
  // through; repaint() then draws at once.
  form.Widget->TimerTick();
  form.repaint();
}

void TProgressWidget::Finish() {
  if (TestWhenDone()) return;  // the window stays for the test run
  if (form_) {
    // The fade needs the skin and the window still in place. After it close() runs closeEvent
    // before returning, and only then may the window be deleted.
    form_->Widget->FadeOut();
    form_->close();
    form_.reset();
  }
  TProgressWindow::Finish();
}
