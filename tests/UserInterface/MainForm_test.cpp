// The main window's frame: opening an archive with every result of the
// document's Open, the busy guard, and the steady tool buttons.
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/TimerAnimate.h"
#include "TestKit/UiTestKit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

using namespace UiTestKit;

namespace {

// Each test gets its own temporary folder, a document and a shown window over fake handlers. A
// test sets what the fakes answer, calls OpenArchive or the busy calls, then reads the result back
// from the window, the document, the notifier and the settings. Members are built in the order
// written, so handlers and notifier stand before the window, and the window goes before the
// document it was given.
class MainFrame : public UiTest {
 protected:
  TestKit::TempDir dir;
  FakeHandlers handlers;
  RecordingNotifier notifier;
  TMofra document;
  TMain_Form form{document};

  MainFrame() {
    // Every path counts as a fixed drive, so the drives of the machine running the tests do not
    // affect the window. The probe must be in place before FormShow runs.
    SetDriveKindProbe([](const QString&) { return TDriveKind::Fixed; });
    form.show();
    form.FormShow(false);
  }
  // The probe outlives the fixture unless it is cleared here, and later tests would get its
  // answer.
  ~MainFrame() override { SetDriveKindProbe({}); }

  // Only the file's existence matters: its text is no archive format, and the result of opening it
  // comes from FakeArchives::ResultFor.
  QString Archive(const char* name) {
    TestKit::WriteFile(dir.file(name), "archive");
    return QString::fromStdString(dir.file(name));
  }
  // Replaces any earlier rule. The result is captured by value because the lambda is called after
  // this function has returned.
  static void AnswerAll(uint8_t result) {
    FakeArchives::ResultFor = [result](const QString&) { return result; };
  }
};

TEST_F(MainFrame, EmptyWindow) {
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Mofra 4"));
  EXPECT_EQ(form.size(), QSize(600, 450));  // the layout's defaults
  EXPECT_EQ(form.CurrentPane(), form.Panel_Blanks);  // FileExplorerShow is off by default
  for (int panel = 1; panel <= 3; ++panel) EXPECT_EQ(form.StatusText(panel), QString());
  QStringList tabs;
  for (int i = 0; i < form.TabControl->count(); ++i) tabs << form.TabControl->tabText(i);
  // The four trailing blanks belong to each tab's text, so the comparison needs them.
  EXPECT_EQ(tabs, (QStringList{QStringLiteral("전체    "), QStringLiteral("폴더    "), QStringLiteral("종류    "),
                               QStringLiteral("날짜    "), QStringLiteral("찾기    ")}));
  EXPECT_EQ(form.TabControl->currentIndex(), TMain_Form::vkFolder);
  for (const char* name : {"ToolButton_New", "ToolButton_Open", "ToolButton_Close", "ToolButton_Extract",
                           "ToolButton_Compress", "ToolButton_Exit", "ComboBoxEx_Drive", "ListView_Explorer",
                           "Panel_Archive", "TreeView_Folder", "ListView", "Memo"})
    EXPECT_NE(form.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
}

TEST_F(MainFrame, ListedArchiveFillsCaptionStatusAndRecentList) {
  FakeArchives::EntryCount = 3;
  FakeArchives::EntrySize = 1500000;
  const QString archive = Archive("sample.fake");
  EXPECT_TRUE(form.OpenArchive(archive));
  EXPECT_TRUE(notifier.Informations.isEmpty());
  EXPECT_EQ(form.CurrentPane(), form.Panel_Archive);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Mofra 4 - sample.fake"));
  EXPECT_EQ(form.StatusText(2), QStringLiteral(" 파일 수  3"));
  // 3 entries of 1,500,000 bytes each give 4,500,000.
  EXPECT_EQ(form.StatusText(3), QStringLiteral(" 원본 크기  4,500,000"));
  EXPECT_TRUE(form.ToolButton_Close->Enabled());
  EXPECT_TRUE(form.ToolButton_Extract->Enabled());
  EXPECT_TRUE(form.ToolButton_Compress->Enabled());
  EXPECT_TRUE(form.isEnabled());
  EXPECT_TRUE(form.Panel_Archive->isEnabled());
  EXPECT_FALSE(form.BusyAnimation->isVisible());
  // Read while the window is still open, so the recent name must be stored by the opening itself,
  // not on closing.
  const auto settings = OpenSettings();
  EXPECT_EQ(settings->ReadString(QStringLiteral("Reopen"), ReopenValueName(0), QString()), archive);
}

TEST_F(MainFrame, FirstArchiveShowsTheFolderPageOfItsTab) {
  ASSERT_TRUE(form.OpenArchive(Archive("first.fake")));
  EXPECT_EQ(form.TabControl->currentIndex(), TMain_Form::vkFolder);
  EXPECT_EQ(form.PageIndex(), TMain_Form::vkFolder);
  EXPECT_EQ(form.Notebook_PageControl->currentWidget(), form.TreeView_Folder);
  EXPECT_TRUE(form.KeepFolders());
}

// The archive buttons follow what the registered handlers can do with it.
TEST_F(MainFrame, ArchiveButtonsFollowTheHandlersCapabilities) {
  // Without the reset the fixture's own handlers would stay registered, and with them Compress is
  // enabled.
  ResetHandlerRegistries();
  RegisterLister(ListerClassOf<FakeLister>());  // no compressor takes it
  ASSERT_TRUE(form.OpenArchive(Archive("readonly.fake")));
  EXPECT_TRUE(form.ToolButton_Close->Enabled());
  EXPECT_TRUE(form.ToolButton_Extract->Enabled());  // the lister names its extracter
  EXPECT_FALSE(form.ToolButton_Compress->Enabled());
}

TEST_F(MainFrame, UnknownTotalSizeSaysSo) {
  // Entries of size 0 add up to 0, which is shown as unknown rather than as a size. Unlike the
  // text for a known total, this one has no leading blank.
  FakeArchives::EntrySize = 0;
  form.OpenArchive(Archive("zero.fake"));
  EXPECT_EQ(form.StatusText(3), QStringLiteral("원본 크기 (알수없음)"));
}

TEST_F(MainFrame, FailedOpeningsShowTheirTextAndGoBack) {
  const struct {
    uint8_t result;
    QString text;  // empty: no message
  } cases[] = {{lrUnsupported, QStringLiteral("지원하지 않는 포맷이거나 손상된 파일입니다.")},
               {lrCannotOpen, QStringLiteral("파일을 열 수 없습니다.")},
               {lrFailed, QString()}};
  for (const auto& c : cases) {
    // The notifier collects over all rounds, so a message from the round before would spoil the
    // comparison below.
    notifier.Informations.clear();
    AnswerAll(lrListed);
    const QString good = Archive("good.fake");
    // A failed opening leaves the document closed, so each round opens a good archive again to
    // have something to fall back from.
    ASSERT_TRUE(form.OpenArchive(good));
    EXPECT_EQ(form.AddressPath(), good);
    AnswerAll(c.result);
    // True does not mean the archive was listed: OpenArchive returns it for all three failures
    // here, and false for a file that is gone. Callers must ask document.IsOpen().
    EXPECT_TRUE(form.OpenArchive(Archive("bad.fake")));
    if (!c.text.isEmpty()) {
      EXPECT_EQ(form.AddressPath(), good);  // back to what it showed before
    }
    EXPECT_EQ(notifier.Informations, c.text.isEmpty() ? QStringList() : QStringList{c.text});
    // Only the address returns to the earlier archive; the archive itself is not opened again.
    EXPECT_FALSE(document.IsOpen());
    EXPECT_EQ(form.CurrentPane(), form.Panel_Blanks);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Mofra 4"));
    EXPECT_TRUE(form.isEnabled() && form.Panel_Archive->isEnabled());
    EXPECT_FALSE(form.ToolButton_Close->Enabled());
  }
}

TEST_F(MainFrame, AVanishedFileClosesTheArchiveWithoutAMessage) {
  ASSERT_TRUE(form.OpenArchive(Archive("good.fake")));
  EXPECT_FALSE(form.OpenArchive(QString::fromStdString(dir.file("gone.fake"))));
  EXPECT_FALSE(document.IsOpen());
  EXPECT_TRUE(notifier.Informations.isEmpty());
  EXPECT_EQ(form.CurrentPane(), form.Panel_Blanks);
}

TEST_F(MainFrame, SingleFileWrapperAnsweredNoStaysOpenWithItsEntry) {
  FakeArchives::ResultFor = [](const QString&) { return uint8_t(lrSingleFile); };
  notifier.Answers = {false};
  EXPECT_TRUE(form.OpenArchive(Archive("outer.fake")));
  ASSERT_EQ(notifier.Questions.size(), 1);
  EXPECT_TRUE(notifier.Questions[0].startsWith(QStringLiteral("이 압축파일은 파일 한 개만")));
  EXPECT_TRUE(notifier.Questions[0].contains(QStringLiteral("\r\r이 파일의 압축을 풀고")));
  EXPECT_TRUE(document.IsOpen());
  EXPECT_EQ(document.GetArchiveName(), QString::fromStdString(dir.file("outer.fake")));
  // Answering No must unpack nothing.
  EXPECT_TRUE(FakeArchives::ExtractedInto.isEmpty());
}

TEST_F(MainFrame, SingleFileWrapperAnsweredYesOpensTheInnerArchive) {
  const QString outer = Archive("outer.fake");
  FakeArchives::ResultFor = [outer](const QString& name) {
    // Only the outer name counts as a wrapper. Were the inner file one too, it would raise a
    // second question.
    return name == outer ? uint8_t(lrSingleFile) : uint8_t(lrListed);
  };
  notifier.Answers = {true};
  EXPECT_TRUE(form.OpenArchive(outer));
  ASSERT_EQ(FakeArchives::ExtractedInto.size(), 1);
  // The recorded folder already ends in a separator, so the name is appended directly.
  const QString inner = FakeArchives::ExtractedInto[0] + QStringLiteral("inner.fake");
  EXPECT_EQ(document.GetArchiveName(), inner);
  // One call opened two archives, and every BeginWork on the way needs its EndWork, or the window
  // would stay locked.
  EXPECT_EQ(form.BusyCount(), 0);
  EXPECT_TRUE(form.Panel_Archive->isEnabled());
  // The recent list keeps the outer name, the one the user opened.
  EXPECT_EQ(OpenSettings()->ReadString(QStringLiteral("Reopen"), ReopenValueName(0), QString()), outer);
}

// An inner name from the archive that would leave the work folder is not opened.
TEST_F(MainFrame, SingleFileWrapperWithATraversingInnerNameOpensNothingOutside) {
  const QString outer = Archive("outer.fake");
  FakeArchives::InnerFileName = QStringLiteral("../../escape.fake");
  FakeArchives::ResultFor = [outer](const QString& name) {
    // Any other name would list without trouble, so the document staying on the outer archive
    // shows that the inner one was not opened, not that opening it failed.
    return name == outer ? uint8_t(lrSingleFile) : uint8_t(lrListed);
  };
  notifier.Answers = {true};
  EXPECT_TRUE(form.OpenArchive(outer));
  EXPECT_EQ(document.GetArchiveName(), outer);
  EXPECT_EQ(form.BusyCount(), 0);
}

TEST_F(MainFrame, BusyGuardNestsAndRefusesToClose) {
  form.BeginWork();
  form.BeginWork();
  EXPECT_FALSE(form.ToolButton_New->Enabled());
  // The steady look goes off during work, so the buttons are drawn disabled.
  EXPECT_FALSE(form.ToolButton_New->SteadyLook());
  // The count falls from 2 to 1, which still disables the buttons and refuses closing.
  form.EndWork();
  EXPECT_FALSE(form.ToolButton_Open->Enabled());
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("압축/해제 진행중에는 종료할 수 없습니다.")});
  form.EndWork();
  EXPECT_TRUE(form.ToolButton_Open->Enabled());
  EXPECT_TRUE(form.ToolButton_New->SteadyLook());
  EXPECT_TRUE(form.close());
  // Still the one message from the refused close; the second close adds none.
  EXPECT_EQ(notifier.Informations.size(), 1);
}

TEST(ToolButton, SteadyLookKeepsTheDrawnStateAndBlocksClicks) {
  // A plain TEST has no fixture, and Qt needs an application object before the first widget.
  EnsureApplication();
  TTntToolButton button;
  button.show();
  int clicks = 0;
  QObject::connect(&button, &QToolButton::clicked, [&] { ++clicks; });
  button.SetSteadyLook(true);
  button.SetEnabled(false);
  // The button holds two states: Enabled() is what was asked for, isEnabled() is what Qt draws.
  // With the steady look they may differ, so clicks have to be blocked by the held state.
  EXPECT_TRUE(button.isEnabled());  // drawn as before
  EXPECT_FALSE(button.Enabled());
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 0);
  button.SetEnabled(true);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  button.SetEnabled(false);
  button.SetSteadyLook(false);  // now it shows the state it holds
  EXPECT_FALSE(button.isEnabled());
  // With the steady look off, SetEnabled reaches Qt's state at once.
  button.SetEnabled(true);
  EXPECT_TRUE(button.isEnabled());
}

}  // namespace
