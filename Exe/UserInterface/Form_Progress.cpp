/*
 * Shows an operation's progress in a classic Qt dialog with bars, an animation, a remaining-time
 * label and a cancel button. Operations talk to TProgressForm, which makes the dialog on first
 * use: Start sets it up for a mode, the parts then take positions and texts, and Finish closes it
 * or leaves it standing for a test run. Separate timers turn the overall position into a time
 * estimate, step the application icon and play the animation. They tick only while events are
 * processed, hence the message pumping here. The time functions and AnimateProgressRects also
 * serve the skinned progress window.
 */
#include "Exe/UserInterface/Form_Progress.h"

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_Input.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/TimerAnimate.h"
#include "Exe/UserInterface/UserInterface_ProgressControls.h"
#include "Platform/FileSystem.h"
#include "Platform/MessagePump.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>

#include <cmath>

// ---------------------------------------------------------------------------
// Remaining time

int32_t EstimateRemainingSeconds(uint32_t StartTick, int32_t Previous, int64_t Done, int64_t Total) {
  // Done is the divisor below, so 0 has to leave here; callers take a negative result as "blank
  // the label".
  if (Done <= 0) return -1;
  // The difference is cut to 32 bits, so it stays right when the tick counter wraps between start
  // and now.
  const int32_t elapsed = int32_t(Platform::TickCount() - StartTick);
  // Milliseconds per unit done, times the units left, in seconds: 10000 ms for 25 of 100 gives
  // 10000 / 25 * 75 / 1000 = 30.
  const long double raw = (long double)elapsed / Done * (long double)(Total - Done) / 1000;
  // A tiny Done against a huge Total can exceed int32_t. Capping at INT_MAX - 5 leaves room for
  // the 5 added next, which would otherwise overflow.
  int32_t seconds = std::isfinite(double(raw)) && std::fabs(double(raw)) < INT_MAX - 5 ? int32_t(raw) : INT_MAX - 5;
  // Steps up to the next multiple of 5, also from an exact one: 32 becomes 32 + 5 - 2 = 35, and 30
  // becomes 35 as well.
  seconds = seconds + 5 - seconds % 5;
  if (seconds == 0) seconds = 5;
  // The display only counts down: with 35 shown, a slowdown that yields 55 still returns 35. A
  // Previous of INT_MAX sets no limit.
  return std::min(seconds, Previous);
}

// Leaves out the part that is zero: 35 gives seconds only, 120 minutes only, 125 both (2 and 5). 0
// matches none of the cases and ends in the empty string.
QString RemainingTimeText(int32_t Seconds) {
  const int32_t minutes = Seconds / 60;
  const int32_t rest = Seconds % 60;
  if (minutes == 0 && rest > 0) return QStringLiteral("%1초 남았습니다.").arg(rest);
  if (rest == 0 && minutes > 0) return QStringLiteral("%1분 남았습니다.").arg(minutes);
  if (minutes != 0 && rest != 0) return QStringLiteral("%1분 %2초 남았습니다.").arg(minutes).arg(rest);
  return QString();
}

namespace {

// A function-local static is built at the first call, so the query can be set from other static
// initialisers too. It starts as an empty std::function, which AnimateProgressRects tests before
// calling.
TItemPositionQuery& PositionQuery() {
  static TItemPositionQuery query;
  return query;
}

constexpr int kAnimationFrameWidth = 272;
constexpr int kTaskIconSize = 32;
constexpr int kRectAnimationMs = 250;

// The outline that flies between a point and the dialog's place.
class TRectOutline : public QWidget {
 public:
  TRectOutline()
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput) {
    // Without a translucent background the widget would cover the screen as a filled rectangle;
    // here only the drawn frame shows.
    setAttribute(Qt::WA_TranslucentBackground);
    // The outline must not take the focus from the dialog that appears with it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // The pen is 2 pixels wide and centred on the line, so the rectangle is drawn one pixel
    // inside; at the widget's edge half the stroke would be clipped.
    p.drawRect(rect().adjusted(1, 1, -1, -1));
  }
};

// Starts the flight and returns at once; the movement happens as later events are processed.
// Nobody keeps the pointer: the end of the animation closes the outline, WA_DeleteOnClose then
// deletes it, and the animation goes with it as its child.
void FlyOutline(const QRect& from, const QRect& to) {
  auto* outline = new TRectOutline;
  outline->setGeometry(from);
  outline->show();
  auto* animation = new QPropertyAnimation(outline, "geometry", outline);
  animation->setDuration(kRectAnimationMs);
  animation->setStartValue(from);
  animation->setEndValue(to);
  QObject::connect(animation, &QPropertyAnimation::finished, outline, &QWidget::close);
  animation->start();
}

}  // namespace

// Replaces the query for later closing animations; an empty function makes them return to
// ProgressAnimationStart.
void SetItemPositionQuery(TItemPositionQuery Query) { PositionQuery() = std::move(Query); }

// ---------------------------------------------------------------------------
// Animation

TAnimatePlayer::TAnimatePlayer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Animate"));
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    ++step_;
    update();
  });
}

// The same name again keeps the cut frames and the current step. A new name only drops the old
// frames; the next call of Frames() cuts the new strip.
void TAnimatePlayer::SetResourceName(const QString& Name) {
  if (Name == name_) return;
  name_ = Name;
  frames_.clear();
  framesCut_ = false;
  step_ = 0;
  update();
}

const QList<QPixmap>& TAnimatePlayer::Frames() const {
  // A flag of its own, not frames_.isEmpty(), marks the work as done, so a strip that yields no
  // frames isn't loaded again at each paint.
  if (!framesCut_) {
    frames_ = StripFrames(QStringLiteral(":/Progress%1.png").arg(name_), kAnimationFrameWidth);
    framesCut_ = true;
  }
  return frames_;
}

void TAnimatePlayer::Play() {
  step_ = 0;
  timer_.start();
  update();
}

// Stops the stepping only; step_ stays, so a repaint still draws the frame last reached.
void TAnimatePlayer::Stop() { timer_.stop(); }

void TAnimatePlayer::paintEvent(QPaintEvent*) {
  const QList<QPixmap>& frames = Frames();
  // Also keeps the modulo below from dividing by zero.
  if (frames.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPixmap& frame = frames[step_ % frames.size()];
  // Fits the frame into the widget without distortion and centres it: a 272 x 60 frame in a 272 x
  // 50 widget becomes 226 x 50 and starts at x = (272 - 226) / 2 = 23.
  QSize size = frame.size().scaled(this->size(), Qt::KeepAspectRatio);
  p.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), frame);
}

// ---------------------------------------------------------------------------
// The dialog

TProgress_Form::TProgress_Form(TProgressForm* Owner, bool AsMainForm)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                           (AsMainForm ? Qt::WindowFlags() : Qt::WindowStaysOnTopHint)),
      OwnerWindow(Owner) {
  setObjectName(QStringLiteral("Progress_Form"));
  QFont font(QStringLiteral("굴림"));
  font.setPixelSize(12);
  setFont(font);
  // The controls have to exist before the parts, which take their pointers. On destruction the
  // order turns round: the parts are members and go before the QWidget base deletes its child
  // controls.
  CreateControls();
  AddPart = std::make_unique<TProgressForProgressBar>(ProgressBar_Add2);
  AllPart = std::make_unique<TProgressForProgressBar>(ProgressBar_All2);
  AllPart->Overall = true;
  FilePart = std::make_unique<TProgressForProgressBar>(ProgressBar_File2);
  MessagePart = std::make_unique<TStaticForStaticText>(StaticText_Msg2);
  TestPart = std::make_unique<TCheckForCheckBox>(CheckBox_Test2);
  // Saved before the icon timer can run, since each of its steps replaces the application's icon;
  // the destructor puts this one back.
  programIcon_ = QApplication::windowIcon();
  Timer_Time.setInterval(kTimeTickMs);
  connect(&Timer_Time, &QTimer::timeout, this, &TProgress_Form::Timer_TimeTimer);
  Timer_IconAnimation.setInterval(200);
  connect(&Timer_IconAnimation, &QTimer::timeout, this, &TProgress_Form::Timer_IconAnimationTimer);
  if (MainOptions().TaskAnimation) Timer_IconAnimation.start();
  ApplyDialogFont(this);
}

TProgress_Form::~TProgress_Form() {
  Timer_IconAnimation.stop();
  QApplication::setWindowIcon(programIcon_);
  // MainForm() must not keep pointing at a destroyed dialog; EnsureForm also reads a null there as
  // "the next dialog becomes the main form".
  if (MainForm() == this) SetMainForm(nullptr);
}

void TProgress_Form::CreateControls() {
  // The controls sit at fixed pixel positions without a layout, so the window must not be
  // resizable.
  setFixedSize(kClientWidth, kClientHeight);
  Animate = new TAnimatePlayer(this);
  Animate->setGeometry(20, 0, 272, 60);
  const auto bar = [this](const char* name, int top) {
    auto* progress = new QProgressBar(this);
    progress->setObjectName(QLatin1String(name));
    progress->setGeometry(12, top, 320, 10);
    progress->setTextVisible(false);
    progress->setRange(0, 100);
    return progress;
  };
  ProgressBar_Add2 = bar("ProgressBar_Add2", 63);
  ProgressBar_Add2->hide();
  ProgressBar_All2 = bar("ProgressBar_All2", 74);
  ProgressBar_File2 = bar("ProgressBar_File2", 85);
  const auto text = [this](const char* name, const QRect& place) {
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    // QLabel would otherwise guess the format and could render a message or file name with
    // tag-like characters as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
  };
  StaticText_Msg2 = text("StaticText_Msg2", QRect(12, 98, 320, 14));
  StaticText_Time = text("StaticText_Time", QRect(8, 132, 140, 14));
  CheckBox_Test2 = new QCheckBox(QStringLiteral("완료후 테스트"), this);
  CheckBox_Test2->setObjectName(QStringLiteral("CheckBox_Test2"));
  CheckBox_Test2->setGeometry(155, 128, 95, 17);
  Button_Abort = new QPushButton(QStringLiteral("취소"), this);
  Button_Abort->setObjectName(QStringLiteral("Button_Abort"));
  Button_Abort->setGeometry(255, 123, 90, 23);
  // Enter therefore presses cancel, while Escape ends in the empty reject() and does nothing.
  Button_Abort->setDefault(true);
  connect(Button_Abort, &QPushButton::clicked, this, [this] { OwnerWindow->DoAbort(); });
}

// Prepares the dialog for one operation and may run again on the same dialog, as for the test run
// after packing. Whatever the previous run left has to be reset here: estimate, bars, time label
// and start tick. ArchiveName is kept and goes into the new caption.
void TProgress_Form::StartMode(uint8_t Mode, const QString& Message) {
  const TProgressModeRow& row = ProgressModeRow(Mode);
  // Estimates are capped by the previous one, so a leftover value would hold down the times of the
  // new operation.
  PreviousEstimate = INT_MAX;
  setWindowTitle(ProgressStartCaption(Mode, ArchiveName));
  MessagePart->SetCaption(Message);
  const std::pair<TProgressForProgressBar*, bool> bars[] = {
      {AddPart.get(), row.AuxiliaryBar}, {AllPart.get(), row.OverallBar}, {FilePart.get(), row.FileBar}};
  for (const auto& [part, visible] : bars) {
    part->SetMax(100);
    part->SetPosition(0);
    part->ShowLatest();
    part->SetVisible(visible);
  }
  TestPart->SetVisible(row.TestBox);
  // The first tick comes after 3000 ms, when there is some progress to measure; Timer_TimeTimer
  // then switches to the shorter interval.
  Timer_Time.setInterval(kFirstTimeTickMs);
  if (row.TimeEstimate)
    Timer_Time.start();
  else
    Timer_Time.stop();
  Animate->Stop();
  Animate->SetResourceName(QLatin1String(row.Animation));
  Animate->Play();
  Animate->setGeometry(Mode == pmTest || Mode == pmList ? QRect(80, 9, 272, 50) : QRect(15, 0, 272, 60));
  StaticText_Time->clear();
  ResetStartTime();
  // Gives waiting paint events a turn before the caller goes on working. Other handlers can run
  // here as well, the cancel button's among them.
  Platform::ProcessMessages();
}

void TProgress_Form::SetArchiveName(const QString& FileName) {
  ArchiveName = LocalNamePart(FileName);
  const QString caption = windowTitle();
  // A name already in the caption is replaced from its "<" on: "Test < a.zip >" becomes "Test <
  // b.zip >". Without one the name is appended, with the same spacing.
  const qsizetype open = caption.indexOf(u'<');
  if (open >= 0)
    setWindowTitle(caption.left(open) + QStringLiteral("< ") + ArchiveName + QStringLiteral(" >"));
  else
    setWindowTitle(caption + QStringLiteral(" < ") + ArchiveName + QStringLiteral(" >"));
}

void TProgress_Form::ResetStartTime() { StartTick = Platform::TickCount(); }

void TProgress_Form::ShowProgress() {
  show();
  Platform::ProcessMessages();
}

void TProgress_Form::CenterOnMainForm() { CenterForm(this); }

void TProgress_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  AnimateRects(true);
  CenterOnMainForm();
}

// Picks the screen point at the far end of the flight. Opening uses ProgressAnimationStart;
// closing asks the position query first, provided there is a window, a target and a query, and
// falls back to the start point when the reply is 0.
void AnimateProgressRects(bool Opening, const QRect& Window) {
  if (!MainOptions().ShellExecAnimation) return;
  QPoint point = ProgressAnimationStart;
  if (!Opening && ProgressAnimationWindow != 0 && !ProgressAnimationTarget.isEmpty() && PositionQuery()) {
    const uint32_t reply = PositionQuery()(ProgressAnimationWindow, ProgressAnimationTarget);
    // The reply packs x into the low and y into the high 16 bits: 0x00C80064 is x 100, y 200, and
    // with the offsets the point becomes (110, 205).
    if (reply != 0) point = QPoint(int(reply & 0xFFFF) + 10, int(reply >> 16) + 5);
  }
  // A zero coordinate counts as "no point set", so no outline flies.
  if (point.x() == 0 || point.y() == 0) return;
  const QRect spot(point, QSize(1, 1));
  if (Opening)
    FlyOutline(spot, Window);
  else
    FlyOutline(Window, spot);
}

void TProgress_Form::AnimateRects(bool Opening) { AnimateProgressRects(Opening, frameGeometry()); }

void TProgress_Form::Timer_TimeTimer() {
  // -1 is StartTick's value until ResetStartTime runs; there is nothing to measure from before
  // that.
  if (StartTick == -1) return;
  if (Timer_Time.interval() != kTimeTickMs) Timer_Time.setInterval(kTimeTickMs);
  const int64_t done = AllPart->GetPosition();
  const int64_t total = AllPart->GetMax();
  // Too little progress gives wild estimates, so the label waits for 5 percent: 4 of 100 returns
  // here, 5 of 100 goes on. The test for 0 has to come first, as total is the divisor.
  if (total == 0 || double(done) / double(total) * 100 < 5) return;
  const int32_t seconds = EstimateRemainingSeconds(uint32_t(StartTick), PreviousEstimate, done, total);
  // PreviousEstimate is left alone in this case. Stored there, a negative value would win each
  // later minimum and keep the label blank until the next StartMode.
  if (seconds < 0) {
    StaticText_Time->clear();
    return;
  }
  PreviousEstimate = seconds;
  StaticText_Time->setText(RemainingTimeText(seconds));
}

void TProgress_Form::Timer_IconAnimationTimer() {
  if (icons_.isEmpty())
    for (const QPixmap& frame : StripFrames(QStringLiteral(":/TaskIcon.png"), kTaskIconSize)) icons_.append(QIcon(frame));
  // Without exactly 24 frames the icon is left as it is; this also keeps the index below within
  // the list.
  if (icons_.size() != kIconFrameCount) return;
  QApplication::setWindowIcon(icons_[IconIndex]);
  // Frames 11 and 23 stay for a second, the others for 200 ms, so a full round takes 22 * 200 + 2
  // * 1000 = 6400 ms.
  Timer_IconAnimation.setInterval(IconIndex == 11 || IconIndex == 23 ? 1000 : 200);
  IconIndex = (IconIndex + 1) % kIconFrameCount;
}

void TProgress_Form::keyPressEvent(QKeyEvent* event) {
  // F4 is swallowed here with whatever modifiers, before QDialog sees it.
  if (event->key() == Qt::Key_F4) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Minimising the dialog minimises the whole program.
void TProgress_Form::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Restoring the dialog also raises WindowStateChange, so only the minimised state goes on.
  // Hidden windows are skipped below because showMinimized() would make them visible.
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->isVisible()) window->showMinimized();
}

void TProgress_Form::closeEvent(QCloseEvent* event) {
  // Accepts the close only while CloseWindow has Closing set; a click on the title bar's close
  // button is ignored. In a script run the event is refused even then, and CloseWindow's own
  // hide() takes the dialog off the screen.
  if (Closing && !ScriptRunning) {
    hide();
    ProgressCaption.clear();
    ProgressText.clear();
    event->accept();
  } else {
    event->ignore();
  }
  QWidget* main = MainWidget();
  // Without a separate main window there is nothing to restore, enable or retitle.
  if (!main || main == this) return;
  if (main->isMinimized()) main->showNormal();
  main->setEnabled(true);
  SetApplicationTitle(ProductName + QStringLiteral(" - ") + LocalNamePart(Mofra ? Mofra->GetArchiveName() : QString()));
  if (main == MainFormInstance()) MainFormInstance()->UpdateCaption();
}

bool TProgress_Form::CloseWindow() {
  Timer_Time.stop();
  // The bars show where the work ended, also while the window stays for the
  // test run.
  for (TProgressForProgressBar* part : {AddPart.get(), AllPart.get(), FilePart.get()}) part->ShowLatest();
  // Saved while the dialog still exists: TProgressForm::TestWhenDone answers from this copy once
  // form_ is gone.
  OwnerWindow->RememberedTest = TestPart->GetChecked();
  if (TestPart->GetChecked()) return false;
  // Closing has to be set while close() runs, because closeEvent is called from inside it and
  // refuses otherwise.
  const TFlagScope closing(Closing);
  close();
  hide();
  if (QWidget* main = MainWidget(); main && main != this) main->activateWindow();
  ShowErrorList();
  AnimateRects(false);
  return true;
}

// ---------------------------------------------------------------------------
// The progress window

TProgressForm::TProgressForm() = default;

TProgressForm::~TProgressForm() = default;

// The one place that makes a dialog. If no main form is registered, the new dialog takes that
// role, which also decides how Finish disposes of it.
TProgress_Form& TProgressForm::EnsureForm() {
  if (!form_) {
    const bool asMainForm = MainForm() == nullptr;
    form_ = std::make_unique<TProgress_Form>(this, asMainForm);
    if (asMainForm) SetMainForm(form_.get());
  }
  form_->OwnerWindow = this;
  return *form_;
}

// These accessors go through EnsureForm, so even reading a caption or position makes the dialog.
// References to its parts must not be kept past Finish, which can delete it.
QString TProgressForm::GetCaption() { return EnsureForm().windowTitle(); }
void TProgressForm::SetCaption(const QString& Text) { EnsureForm().setWindowTitle(Text); }
TProgress& TProgressForm::AddProgress() { return *EnsureForm().AddPart; }
TProgress& TProgressForm::AllProgress() { return *EnsureForm().AllPart; }
TProgress& TProgressForm::FileProgress() { return *EnsureForm().FilePart; }
void TProgressForm::SetFileName(const QString& FileName) { EnsureForm().SetArchiveName(FileName); }
TStatic& TProgressForm::Message() { return *EnsureForm().MessagePart; }
TCheck& TProgressForm::TestCheck() { return *EnsureForm().TestPart; }
int32_t TProgressForm::GetHeight() { return EnsureForm().height(); }
int32_t TProgressForm::GetLeft() { return EnsureForm().x(); }
int32_t TProgressForm::GetTop() { return EnsureForm().y(); }
int32_t TProgressForm::GetWidth() { return EnsureForm().width(); }
uintptr_t TProgressForm::GetHandle() { return uintptr_t(EnsureForm().winId()); }

bool TProgressForm::TestWhenDone() {
  // Answers without EnsureForm, so asking after Finish doesn't bring up a new dialog.
  if (!form_) return RememberedTest;
  return form_->TestPart->GetEnabled() && form_->TestPart->GetChecked();
}

void TProgressForm::Start(uint8_t NewMode, const QString& Message) {
  // Kept for Finish, which treats the end of a test run differently.
  Mode = NewMode;
  EnsureForm().StartMode(NewMode, Message);
}

void TProgressForm::Show() {
  TProgressWindow::Show();
  TProgress_Form& form = EnsureForm();
  form.ShowProgress();
  form.raise();
  form.activateWindow();
  Platform::ProcessMessages();
}

// repaint() draws at once, where update() would wait for the event loop.
void TProgressForm::Refresh() { EnsureForm().repaint(); }

void TProgressForm::Finish() {
  ForgetPasswordQuestion();
  if (form_) {
    // The tick has served its purpose once the test itself ends; left set, it would make
    // CloseWindow hold the dialog open again.
    if (Mode == pmTest) form_->TestPart->SetChecked(false);
    // While the box holds the dialog, the base class's Finish is put off as well; it runs when the
    // test run calls Finish.
    if (!form_->CloseWindow()) return;
    // The main form of a run without a main window stays (hidden) until the
    // end. Any other dialog goes once pending events are through; a job-script
    // run has no event loop that would get there, so its dialogs go at once
    // (deleting a dialog drops the events still posted to it), or each archive
    // of a long job would leave one behind.
    if (MainForm() == form_.get())
      retired_.push_back(std::move(form_));
    else if (ScriptRunning)
      form_.reset();
    else
      form_.release()->deleteLater();
  }
  TProgressWindow::Finish();
}
