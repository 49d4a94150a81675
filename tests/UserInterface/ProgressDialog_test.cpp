// The classic progress dialog: the remaining-time estimate, the bars and the
// application title, what each mode shows, the caption, the test-after hold
// and the ways the dialog can and cannot be closed.
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_Error.h"
#include "Exe/UserInterface/Form_Input.h"
#include "Exe/UserInterface/Form_Progress.h"
#include "Exe/UserInterface/QueryDialogs.h"
#include "Exe/UserInterface/UserInterface_ProgressControls.h"
#include "TestKit/UiTestKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace UiTestKit;

namespace {

class ProgressDialog : public UiTest {
 protected:
  ProgressDialog() { MainOptions().TaskAnimation = false; }
  ~ProgressDialog() override {
    ProgressCaption.clear();
    ProgressText.clear();
    ScriptRunning = false;
    SetApplicationTitle(QString());
  }
  FakeClock clock;
  TProgressForm window;
};

TEST(RemainingTime, EstimateIsTheNextMultipleOfFiveAndNeverRises) {
  UiTestKit::FakeClock clock;
  const uint32_t start = clock.Now();
  // Half done: the plain estimate equals the time spent so far.
  const struct {
    uint32_t elapsedMs;
    int32_t previous;
    int32_t expected;
  } cases[] = {
      {0, INT_MAX, 5},       // nothing left to wait for still shows 5 seconds
      {57000, INT_MAX, 60},  // 57 s: one minute
      {61000, INT_MAX, 65},  // 61 s: one minute five seconds
      {60000, INT_MAX, 65},  // an exact multiple moves up too
      {90000, 65, 65},       // a later, larger estimate does not show
      {20400, 65, 25},       // a smaller one does
  };
  for (const auto& c : cases) {
    UiTestKit::FakeClock at(start + c.elapsedMs);
    EXPECT_EQ(EstimateRemainingSeconds(start, c.previous, 500, 1000), c.expected) << c.elapsedMs;
  }
  EXPECT_EQ(EstimateRemainingSeconds(start, INT_MAX, 0, 1000), -1);  // nothing done: no estimate
}

TEST(RemainingTime, TextNamesMinutesAndSeconds) {
  const struct {
    int32_t seconds;
    const char16_t* text;
  } cases[] = {{5, u"5초 남았습니다."},
               {60, u"1분 남았습니다."},
               {65, u"1분 5초 남았습니다."},
               {3600, u"60분 남았습니다."},
               {0, u""}};
  for (const auto& c : cases) EXPECT_EQ(RemainingTimeText(c.seconds), QString::fromUtf16(c.text)) << c.seconds;
}

TEST_F(ProgressDialog, TimeShowsOnceFivePercentAreDone) {
  window.Start(pmExtract, QString());
  TProgress_Form* form = window.Form();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->Timer_Time.isActive());
  EXPECT_EQ(form->Timer_Time.interval(), TProgress_Form::kFirstTimeTickMs);
  window.AllProgress().SetMax(1000);
  window.AllProgress().SetPosition(40);
  clock.Advance(3000);
  form->Timer_TimeTimer();
  EXPECT_EQ(form->StaticText_Time->text(), QString());  // 4 %: too early
  EXPECT_EQ(form->Timer_Time.interval(), TProgress_Form::kTimeTickMs);
  window.AllProgress().SetPosition(500);
  clock.Advance(27000);  // 30 s for half the work
  form->Timer_TimeTimer();
  EXPECT_EQ(form->StaticText_Time->text(), QStringLiteral("35초 남았습니다."));
  clock.Advance(60000);  // slower now: the estimate would rise, the text keeps 35
  form->Timer_TimeTimer();
  EXPECT_EQ(form->StaticText_Time->text(), QStringLiteral("35초 남았습니다."));
  form->hide();  // restored from the taskbar: the estimate stays
  form->show();
  EXPECT_EQ(form->StaticText_Time->text(), QStringLiteral("35초 남았습니다."));
  window.Start(pmTest, QString());  // a new mode forgets the old estimate
  EXPECT_EQ(form->PreviousEstimate, INT_MAX);
  EXPECT_EQ(form->StaticText_Time->text(), QString());
}

TEST_F(ProgressDialog, OverallBarNeverFallsBackButRestartsAtZero) {
  window.Start(pmCompress, QString());
  TProgress& all = window.AllProgress();
  QProgressBar* bar = window.Form()->ProgressBar_All2;
  const struct {
    int64_t position;
    int barValue;
    const char* title;
  } steps[] = {{10, 10, "Mofra - 10%"}, {5, 10, "Mofra - 10%"}, {20, 20, "Mofra - 20%"}, {0, 0, "Mofra"}};
  for (const auto& step : steps) {
    clock.Advance(TRedrawPace::kIntervalMs);
    all.SetPosition(step.position);
    EXPECT_EQ(bar->value(), step.barValue) << step.position;
    EXPECT_EQ(ApplicationTitle(), QLatin1String(step.title)) << step.position;
  }
  EXPECT_EQ(all.GetPosition(), 0);
}

TEST_F(ProgressDialog, BarsShowPercentOfTheirMaximum) {
  window.Start(pmCompress, QString());
  TProgress& file = window.FileProgress();
  QProgressBar* bar = window.Form()->ProgressBar_File2;
  file.SetMax(int64_t(8) << 32);  // 32 GiB
  file.SetPosition(int64_t(2) << 32);
  EXPECT_EQ(bar->value(), 25);
  EXPECT_EQ(file.GetPosition(), int64_t(2) << 32);
  EXPECT_EQ(ApplicationTitle(), QString());  // only the overall bar writes the title
  // A maximum of exactly 100 takes positions as percentages as they are.
  TProgress& all = window.AllProgress();
  all.SetMax(100);
  all.SetPosition(150);
  EXPECT_EQ(window.Form()->ProgressBar_All2->value(), 100);  // the control holds its range
  EXPECT_EQ(ApplicationTitle(), QStringLiteral("Mofra - 150%"));
  file.SetMax(0);
  clock.Advance(TRedrawPace::kIntervalMs);
  file.SetPosition(7);
  EXPECT_EQ(bar->value(), 0);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* Widget) { Widget->installEventFilter(this); }
  int Count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    count_ += event->type() == QEvent::Paint;
    return false;
  }

 private:
  int count_ = 0;
};

TEST(RedrawPace, ARedrawIsDueOnceTheIntervalIsOver) {
  TRedrawPace pace;
  const uint32_t start = 0xFFFFFFF0u;  // the tick wraps within the interval
  EXPECT_EQ(pace.WaitFrom(start), 0u);
  EXPECT_TRUE(pace.Due(start));  // the first redraw
  EXPECT_FALSE(pace.Due(start));
  EXPECT_EQ(pace.WaitFrom(start + 15), TRedrawPace::kIntervalMs - 15);
  EXPECT_FALSE(pace.Due(start + TRedrawPace::kIntervalMs - 1));
  EXPECT_TRUE(pace.Due(start + TRedrawPace::kIntervalMs));
  EXPECT_FALSE(pace.Due(start + TRedrawPace::kIntervalMs + 1));
  EXPECT_EQ(pace.WaitFrom(start + 3 * TRedrawPace::kIntervalMs), 0u);
}

// A job on many small files moves the file bar from 0 to 100 % and back for
// every file. The bar is drawn at a bounded pace, not at every change; the
// last change is drawn once the interval is over, and the overall bar's end
// and the bars' state at the job's end at once.
TEST_F(ProgressDialog, ManySmallFilesRedrawTheBarsAtAPaceAndTheLastStateIsShown) {
  window.Start(pmCompress, QString());
  window.Show();
  TProgress_Form* form = window.Form();
  QProgressBar* fileBar = form->ProgressBar_File2;
  QProgressBar* allBar = form->ProgressBar_All2;
  PaintCounter paints(fileBar);
  TProgress& file = window.FileProgress();
  TProgress& all = window.AllProgress();
  constexpr int kFiles = 1000;
  all.SetMax(kFiles * 10);
  for (int done = 0; done < kFiles; ++done) {
    if (done % 100 == 0) clock.Advance(TRedrawPace::kIntervalMs / 2);
    file.SetMax(10);
    file.SetPosition(0);
    file.SetPosition(10);
    all.SetPosition(int64_t(done + 1) * 10 - 5);
  }
  // 1,000 files in 500 ms: one redraw each 40 ms at most.
  EXPECT_LE(paints.Count(), 500 / int(TRedrawPace::kIntervalMs) + 1);
  EXPECT_EQ(all.GetPosition(), kFiles * 10 - 5);
  EXPECT_LT(allBar->value(), 99);  // 99 % not drawn yet
  ASSERT_TRUE(QTest::qWaitFor([&] { return allBar->value() == 99 && fileBar->value() == 100; }));
  all.SetPosition(kFiles * 10);
  EXPECT_EQ(allBar->value(), 100);  // the end of the work is drawn at once
  file.SetPosition(0);
  window.TestCheck().SetChecked(true);  // the window stays after the job
  window.Finish();
  EXPECT_EQ(fileBar->value(), 0);
}

TEST_F(ProgressDialog, EachModeShowsItsBarsBoxAndEstimate) {
  for (uint8_t mode = 0; mode < ProgressModeCount; ++mode) {
    window.Start(mode, QString());
    TProgress_Form* form = window.Form();
    const TProgressModeRow& row = ProgressModes[mode];
    EXPECT_EQ(!form->ProgressBar_Add2->isHidden(), row.AuxiliaryBar) << int(mode);
    EXPECT_EQ(!form->ProgressBar_All2->isHidden(), row.OverallBar) << int(mode);
    EXPECT_EQ(!form->ProgressBar_File2->isHidden(), row.FileBar) << int(mode);
    EXPECT_EQ(!form->CheckBox_Test2->isHidden(), row.TestBox) << int(mode);
    EXPECT_EQ(form->Timer_Time.isActive(), row.TimeEstimate) << int(mode);
    EXPECT_EQ(form->Animate->ResourceName(), QLatin1String(row.Animation)) << int(mode);
    EXPECT_GT(form->Animate->FrameCount(), 1) << int(mode);
    EXPECT_EQ(form->Animate->y(), mode == pmTest || mode == pmList ? 9 : 0) << int(mode);
  }
  // Listing shows nothing but the animation; deleting only the auxiliary bar.
  window.Start(pmList, QString());
  EXPECT_TRUE(window.Form()->ProgressBar_All2->isHidden());
  EXPECT_FALSE(window.Form()->Timer_Time.isActive());
  window.Start(pmDelete, QString());
  EXPECT_FALSE(window.Form()->ProgressBar_Add2->isHidden());
  EXPECT_TRUE(window.Form()->ProgressBar_File2->isHidden());
}

TEST_F(ProgressDialog, CaptionCarriesTheArchiveNameOrTheScriptsText) {
  window.SetFileName(QStringLiteral("/home/u/자료 모음.zip"));
  window.Start(pmExtract, QStringLiteral("풀 준비"));
  EXPECT_EQ(window.GetCaption(), QStringLiteral("압축 푸는 중 <자료 모음.zip>"));
  EXPECT_EQ(window.Message().GetCaption(), QStringLiteral("풀 준비"));
  // A new name replaces the old one, with blanks inside the brackets.
  window.SetFileName(QStringLiteral("/tmp/b.zip"));
  window.SetFileName(QStringLiteral("/tmp/c.zip"));
  EXPECT_EQ(window.GetCaption(), QStringLiteral("압축 푸는 중 < c.zip >"));
  ProgressCaption = QStringLiteral("백업");
  ProgressText = QStringLiteral("3/5");
  window.Start(pmCompress, QString());
  EXPECT_EQ(window.GetCaption(), QStringLiteral("백업 <3/5>"));
}

TEST_F(ProgressDialog, TickedTestBoxHoldsTheDialogForTheTestRun) {
  window.Start(pmCompress, QString());
  window.Show();
  window.TestCheck().SetChecked(true);
  window.Finish();
  ASSERT_NE(window.Form(), nullptr);  // held for the test
  EXPECT_TRUE(window.Active);
  EXPECT_TRUE(window.TestWhenDone());
  window.Start(pmTest, QString());
  window.Finish();  // the test run unticks the box and closes
  EXPECT_EQ(window.Form(), nullptr);
  EXPECT_FALSE(window.Active);
  EXPECT_FALSE(window.TestWhenDone());
}

TEST_F(ProgressDialog, UntickedDialogClosesAndForgetsScriptTexts) {
  QWidget main;
  SetMainForm(&main);
  ProgressCaption = QStringLiteral("백업");
  ProgressText = QStringLiteral("x");
  window.Start(pmExtract, QString());
  window.Show();
  QPointer<TProgress_Form> form = window.Form();
  window.Finish();
  EXPECT_EQ(window.Form(), nullptr);
  EXPECT_FALSE(window.Active);
  EXPECT_FALSE(window.TestWhenDone());
  EXPECT_TRUE(ProgressCaption.isEmpty());
  EXPECT_TRUE(ProgressText.isEmpty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(ApplicationTitle(), QStringLiteral("Mofra - "));  // no archive open
  SetMainForm(nullptr);
}

TEST_F(ProgressDialog, ScriptRunKeepsItsDialogHidden) {
  ScriptRunning = true;
  window.Start(pmExtract, QString());
  window.Show();
  TProgress_Form* form = window.Form();
  EXPECT_EQ(MainForm(), form);  // no main window: the dialog is the run's main form
  EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  window.Finish();
  EXPECT_EQ(window.Form(), nullptr);
  EXPECT_TRUE(form->isHidden());
  EXPECT_EQ(MainForm(), form);  // still there, hidden
}

// A job extracting many archives shows one dialog after the other: each goes
// when its archive is done, and only the run's main form stays.
TEST_F(ProgressDialog, ScriptRunKeepsNoDialogPerArchive) {
  ScriptRunning = true;
  const auto dialogs = [] {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) count += qobject_cast<TProgress_Form*>(widget) != nullptr;
    return count;
  };
  QList<QPointer<TProgress_Form>> forms;
  for (int archive = 0; archive < 3; ++archive) {
    window.Start(pmExtract, QString());
    window.Show();
    forms << window.Form();
    window.Finish();
  }
  EXPECT_EQ(MainForm(), forms[0]);
  EXPECT_TRUE(forms[1].isNull());
  EXPECT_TRUE(forms[2].isNull());
  EXPECT_EQ(dialogs(), 1);
}

TEST_F(ProgressDialog, EnterCancelsAndNeitherF4NorTheCloseBoxEndsIt) {
  int aborts = 0;
  TAbortBinding binding(&window, [&](TProgressWindow*) { ++aborts; });
  window.Start(pmCompress, QString());
  window.Show();
  TProgress_Form* form = window.Form();
  QTest::keyClick(form, Qt::Key_F4);
  QTest::keyClick(form, Qt::Key_Escape);
  EXPECT_EQ(aborts, 0);
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  QTest::keyClick(form, Qt::Key_Return);
  EXPECT_EQ(aborts, 1);
  Click(form, QStringLiteral("Button_Abort"));
  EXPECT_EQ(aborts, 2);
  EXPECT_TRUE(form->isVisible());
}

TEST_F(ProgressDialog, TaskbarIconCyclesWithLongerPauses) {
  window.Start(pmCompress, QString());
  TProgress_Form* form = window.Form();
  int pauses = 0;
  for (int step = 0; step < 24; ++step) {
    form->Timer_IconAnimationTimer();
    if (form->Timer_IconAnimation.interval() == 1000) ++pauses;
  }
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(form->IconIndex, 0);
}

TEST_F(ProgressDialog, ClosingAnimationFallsBackToTheStartPoint) {
  MainOptions().ShellExecAnimation = true;
  ProgressAnimationStart = QPoint(40, 50);
  ProgressAnimationWindow = 77;
  ProgressAnimationTarget = QStringLiteral("결과.zip");
  QStringList asked;
  SetItemPositionQuery([&](uintptr_t handle, const QString& target) {
    asked << QStringLiteral("%1 %2").arg(handle).arg(target);
    return 0u;
  });
  window.Start(pmCompress, QString());
  window.Show();
  window.Finish();
  SetItemPositionQuery(nullptr);
  ProgressAnimationStart = QPoint();
  ProgressAnimationWindow = 0;
  ProgressAnimationTarget.clear();
  EXPECT_EQ(asked, QStringList{QStringLiteral("77 결과.zip")});  // asked once, when closing
}

TEST_F(ProgressDialog, StatusBarAppearsOnlyAfterHalfASecond) {
  QProgressBar bar;
  bar.hide();
  TProgressForStatusProgressBar part(&bar);
  part.SetMax(100);
  part.SetVisible(true);
  clock.Advance(400);
  part.SetPosition(30);
  EXPECT_TRUE(bar.isHidden());
  clock.Advance(101);
  part.SetPosition(40);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.value(), 40);
  part.SetVisible(false);
  clock.Advance(1000);
  part.SetPosition(50);
  EXPECT_TRUE(bar.isHidden());
}

}  // namespace

namespace {

// A question raised while a job shows its progress window opens in front of
// it: the window the question belongs to is the progress window, and it
// stays on top as that window does. A password asked again with the same
// words says the password given before was wrong.
TEST_F(ProgressDialog, QuestionsDuringAJobComeInFrontOfTheProgressWindow) {
  QWidget main;
  main.show();
  SetMainForm(&main);
  auto owned = std::make_unique<TProgressForm>();
  TProgressForm* progress = owned.get();
  SetProgressWindow(std::move(owned));
  InstallQueryDialogs();
  SetNotifier(&DialogNotifier());
  progress->Start(pmExtract, QString());
  progress->Show();
  TProgress_Form* form = progress->Form();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);

  QStringList prompts;
  const auto inFront = [&](QWidget* dialog) {
    EXPECT_EQ(dialog->parentWidget(), form) << dialog->metaObject()->className() << " in " << (dialog->parentWidget() ? dialog->parentWidget()->metaObject()->className() : "none");
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), form->windowHandle());
  };
  const auto answerPassword = [&](const char* typed) {
    return [&, typed](QWidget* dialog) {
      inFront(dialog);
      prompts << Child<QPlainTextEdit>(dialog, QStringLiteral("Memo_Msg"))->toPlainText();
      Child<QLineEdit>(dialog, QStringLiteral("Edit"))->setText(QString::fromUtf8(typed));
      Click(dialog, QStringLiteral("Button_OK"));
    };
  };
  const QString question = QStringLiteral("패스워드를 입력하세요.\r\n\r\n<문서/계획.hwp>");
  for (const char* typed : {"wrong", "right"}) {
    ModalAnswerer answer(answerPassword(typed));
    QByteArray password;
    EXPECT_EQ(PasswordQueryProc(QStringLiteral("패스워드"), question, password, QChar(7), true), pqOK);
    EXPECT_EQ(password, QByteArray(typed));
  }
  ASSERT_EQ(prompts.size(), 2);
  EXPECT_FALSE(prompts[0].contains(QString::fromUtf16(kWrongPasswordText)));
  EXPECT_TRUE(prompts[1].startsWith(QString::fromUtf16(kWrongPasswordText))) << prompts[1].toStdString();
  EXPECT_TRUE(prompts[1].contains(QStringLiteral("<문서/계획.hwp>")));

  {
    ModalAnswerer answer([&](QWidget* dialog) {
      inFront(dialog);
      qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(AskYesNo(QStringLiteral("덮어쓸까요?")));
  }
  // The next job asks afresh.
  progress->Finish();
  progress->Start(pmExtract, QString());
  progress->Show();
  form = progress->Form();
  prompts.clear();
  {
    ModalAnswerer answer(answerPassword("again"));
    QByteArray password;
    PasswordQueryProc(QStringLiteral("패스워드"), question, password, QChar(7), true);
  }
  ASSERT_EQ(prompts.size(), 1);
  EXPECT_FALSE(prompts[0].contains(QString::fromUtf16(kWrongPasswordText)));
  progress->Finish();
  ResetNotifications();
  SetProgressWindow(nullptr);
}

}  // namespace
