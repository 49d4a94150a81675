/*
 * Shows a frameless preview of a progress skin in which a context menu switches between four looks
 * and a timer keeps a remaining-time text up to date. ShowWidgetTest replaces any open preview,
 * and the new form hides the application's other visible windows until its destructor shows them
 * again. ShowMode applies one row of kLooks to the skin's elements and restarts or stops the
 * estimate that Timer_TimeTimer computes from the bar's progress. The form deletes itself on
 * closing, so outside code reaches it through a guarded pointer.
 */
#include "Exe/UserInterface/Form_WidgetTest.h"

#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Form_Progress.h"
#include "Platform/FileSystem.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace {

// Returned by reference so that callers can assign to it. A QPointer turns null when its form is
// destroyed, which matters because the form may delete itself on closing.
QPointer<TWidgetTest_Form>& OpenPreview() {
  static QPointer<TWidgetTest_Form> form;
  return form;
}

const QString kPositionSection = QStringLiteral("Option");

// What each menu item shows; elements the skin lacks are skipped.
struct TPreviewLook {
  const char* Section;
  const char16_t* Title;
  bool CounterWithTitle;     // the demonstration counter restarts with the title
  bool Progress;             // shown, Done 0 (hidden otherwise)
  bool CounterWithProgress;  // the counter restarts with the bar
  bool FileName, Percent, TestButton;
  bool Running;  // percentage 0 and the estimate restarted; else the estimate stops
};
// The rows are indexed by menu position in ShowMode, so they must keep the order of the menu items
// created in the constructor.
const TPreviewLook kLooks[] = {
    {"AnimateArchiving", u"압축하는 중", false, true, true, true, true, true, true},
    {"AnimateExtracting", u"압축 푸는 중", true, true, false, true, true, true, true},
    {"AnimateListing", u"목록 작성중", false, false, false, false, false, false, false},
    {"AnimateTesting", u"오류 테스트 중", false, true, true, false, true, false, true},
};

template <typename T>
void ShowElement(T* element, bool visible) {
  if (element) element->SetVisible(visible);
}

}  // namespace

TWidgetTest_Form::TWidgetTest_Form(const QString& SkinFolder, bool Fade)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), Fade(Fade) {
  setWindowTitle(QStringLiteral("Progress Widget"));
  setAttribute(Qt::WA_TranslucentBackground);
  // Closing destroys the form, and the destructor is what brings the hidden windows back.
  setAttribute(Qt::WA_DeleteOnClose);
  Widget = std::make_unique<TTestWidget>(this, Fade, SkinFolder);
  Timer_Time.setInterval(TProgress_Form::kTimeTickMs);
  connect(&Timer_Time, &QTimer::timeout, this, [this] { Timer_TimeTimer(); });

  PopupMenu = new QMenu(this);
  auto* group = new QActionGroup(this);
  QAction** items[] = {&Menu_Test1, &Menu_Test2, &Menu_Test3, &Menu_Test4};
  const char16_t* captions[] = {u"압축하는 중", u"압축 푸는 중", u"목록 작성 중", u"오류 테스트 중"};
  // Each lambda copies i, so item 0 runs ShowMode(0) and so on; the same number selects the row of
  // kLooks.
  for (int i = 0; i < 4; ++i) {
    QAction* action = PopupMenu->addAction(QString::fromUtf16(captions[i]));
    action->setCheckable(true);
    action->setObjectName(QStringLiteral("Menu_Test%1").arg(i + 1));
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, i] { ShowMode(i); });
    *items[i] = action;
  }
  // Only sets the mark: setChecked does not send triggered, so ShowMode is not run here.
  Menu_Test1->setChecked(true);
  PopupMenu->addSeparator();
  Menu_Close = PopupMenu->addAction(QStringLiteral("닫기"));
  Menu_Close->setObjectName(QStringLiteral("Menu_Close"));
  connect(Menu_Close, &QAction::triggered, this, &QWidget::close);

  // The other windows go only once the preview exists.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->isVisible() && !window->inherits("QMenu")) {
      // Only windows that were visible are recorded, so the destructor does not reveal ones that
      // were hidden before.
      hiddenWindows_ << window;
      window->hide();
    }
  CenterForm(this);
  OpenPreview() = this;
}

TWidgetTest_Form::~TWidgetTest_Form() {
  // Released first, while the form it was given is still whole.
  Widget.reset();
  if (OpenPreview() == this) OpenPreview() = nullptr;
  // A recorded window may have been destroyed in the meantime; its pointer is then null and is
  // skipped.
  for (const QPointer<QWidget>& window : hiddenWindows_)
    if (window) window->show();
}

void TWidgetTest_Form::ShowTest() {
  RestartTimer();
  show();
}

void TWidgetTest_Form::RestartTimer() {
  StartTick = Platform::TickCount();
  // INT_MAX stands for no estimate so far. The first tick uses an interval of its own, and
  // Timer_TimeTimer then returns to the regular one.
  PreviousEstimate = INT_MAX;
  LastDone = 0;
  Timer_Time.setInterval(TProgress_Form::kFirstTimeTickMs);
  Timer_Time.start();
}

void TWidgetTest_Form::ShowMode(int Item) {
  const TPreviewLook& look = kLooks[Item];
  TTestWidget& widget = *Widget;
  // Stopped before the elements change, since a look that is not running shows no estimate.
  if (!look.Running) StopTimer();
  widget.LoadAnimation(QString::fromLatin1(look.Section));
  widget.Animation->SetVisible(true);
  if (widget.Title) {
    widget.Title->Text = QString::fromUtf16(look.Title);
    widget.Title->SetVisible(true);
    if (look.CounterWithTitle) widget.DemoCounter = 0;
  }
  // The text belongs to the previous look, so it is cleared and stays hidden until a new estimate
  // is ready.
  if (widget.Time) {
    widget.Time->Text.clear();
    widget.Time->SetVisible(false);
  }
  if (widget.Progress) {
    if (look.Progress) widget.Progress->Done = 0;
    widget.Progress->SetVisible(look.Progress);
    if (look.CounterWithProgress) widget.DemoCounter = 0;
  }
  ShowElement(widget.FileName, look.FileName);
  ShowElement(widget.PercentText, look.Percent);
  ShowElement(widget.PercentImage, look.Percent);
  ShowElement(widget.TestButton, look.TestButton);
  if (look.Running) {
    widget.SetPercent(0);
    RestartTimer();
  }
  QAction* items[] = {Menu_Test1, Menu_Test2, Menu_Test3, Menu_Test4};
  items[Item]->setChecked(true);
}

void TWidgetTest_Form::Timer_TimeTimer() {
  TTestWidget& widget = *Widget;
  if (!widget.Progress || !widget.Time) return;
  if (Timer_Time.interval() != TProgress_Form::kTimeTickMs) Timer_Time.setInterval(TProgress_Form::kTimeTickMs);
  // If Done falls from 95 to 3, a new round has begun, so time and estimate start over; LastDone
  // then becomes 3 below.
  if (widget.Progress->Done < LastDone) {  // the demonstration counter wrapped
    widget.Time->Text.clear();
    widget.Time->SetVisible(false);
    RestartTimer();
  }
  LastDone = widget.Progress->Done;
  const int64_t done = widget.Progress->Done;
  const int64_t total = widget.Progress->Total;
  // No estimate is made below five percent: with a total of 200, 9 done (4.5 %) returns and 10
  // goes on. Testing for zero first avoids the division.
  if (total == 0 || double(done) / double(total) * 100 < 5) return;
  const int32_t seconds = EstimateRemainingSeconds(StartTick, PreviousEstimate, done, total);
  if (seconds < 0) {
    widget.Time->Text.clear();
    widget.Time->SetVisible(false);
    return;
  }
  // Handed to the next calculation as the previous estimate.
  PreviousEstimate = seconds;
  widget.Time->Text = RemainingTimeText(seconds);
  widget.Time->SetVisible(true);
}

void TWidgetTest_Form::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  const std::unique_ptr<TSettings> settings = OpenSettings();
  // The present position is the fallback, so without stored values the form stays where CenterForm
  // put it.
  move(settings->ReadInteger(kPositionSection, QStringLiteral("WidgetTestWindowLeft"), x()),
       settings->ReadInteger(kPositionSection, QStringLiteral("WidgetTestWindowTop"), y()));
  Widget->SetTimerEnabled(true);
}

void TWidgetTest_Form::closeEvent(QCloseEvent* Event) {
  Widget->FadeOut();
  StopTimer();
  try {
    const std::unique_ptr<TSettings> settings = OpenSettings();
    settings->WriteInteger(kPositionSection, QStringLiteral("WidgetTestWindowLeft"), x());
    settings->WriteInteger(kPositionSection, QStringLiteral("WidgetTestWindowTop"), y());
  } catch (const std::exception&) {
    // A position that cannot be stored is simply not kept.
  }
  Event->accept();
}

void TWidgetTest_Form::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape)
    close();
  else
    QWidget::keyPressEvent(Event);
}

void TWidgetTest_Form::contextMenuEvent(QContextMenuEvent* Event) { PopupMenu->popup(Event->globalPos()); }

TWidgetTest_Form* WidgetTestForm() { return OpenPreview(); }

// Deleting a null pointer does nothing, so no preview needs to be open. The form is destroyed
// directly, without closeEvent and its fade and position saving.
void CloseWidgetTest() { delete OpenPreview().data(); }

void ShowWidgetTest(const QString& SkinName, bool Fade) {
  // Must come before the new form is made: the old one's destructor shows the windows it hid, so
  // the new constructor finds them visible and records them itself.
  CloseWidgetTest();
  const QString folder = FindWidgetFolder(SkinName);
  // Without a skin folder no form is created, so the other windows stay visible.
  if (folder.isEmpty()) {
    ShowInformation(QStringLiteral("위젯 데이터를 찾을 수 없습니다."));
    return;
  }
  (new TWidgetTest_Form(folder, Fade))->ShowTest();
}
