// Run modes from the command line, the dispatch on them, whole runs of the
// program that end without a window, and runs whose settings cannot be
// written.
#include "Exe/Startup.h"
#include "Exe/Archive/FileAssociations.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Form_Options.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/Archive/Options_Columns.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/UserInterface/Form_Progress.h"
#include "Exe/UserInterface/Form_ProgressWidget.h"
#include "TestKit/UiTestKit.h"
#include "UserInterface/WidgetTestSkin.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <filesystem>

using namespace UiTestKit;
namespace fs = std::filesystem;

namespace {

// Makes a folder the current one for the lifetime of the object; the
// previous one comes back afterwards.
class CurrentFolderGuard {
 public:
  explicit CurrentFolderGuard(const std::string& folder) : previous_(QDir::currentPath()) {
    QDir::setCurrent(QString::fromStdString(folder));
  }
  ~CurrentFolderGuard() { QDir::setCurrent(previous_); }
  CurrentFolderGuard(const CurrentFolderGuard&) = delete;
  CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

 private:
  QString previous_;
};

class RunMode : public UiTest {
 protected:
  ~RunMode() override {
    StartupHooks() = {};
    FinalizeProgress();
  }
  TestKit::TempDir dir;
  FakeHandlers handlers;
  QString File(const char* name, bool create = true) {
    const std::string path = dir.file(name);
    if (create) TestKit::WriteFile(path, "x");
    return QString::fromStdString(path);
  }
};

TEST_F(RunMode, KeywordsInAnyCaseComeBeforeAnyFileTest) {
  const CurrentFolderGuard current(dir.path());
  TestKit::WriteFile(dir.file("config"), "a file named like the keyword");
  QDir().mkpath(QString::fromStdString(dir.file("Installconfig")));
  const struct {
    const char* argument;
    TRunMode mode;
  } cases[] = {{"config", rmConfig},
               {"CONFIG", rmConfig},
               {"Config", rmConfig},
               {"Installconfig", rmInstallConfig},
               {"installconfigAUTO", rmInstallConfigAuto}};
  for (const auto& c : cases) EXPECT_EQ(GetRunMode({QLatin1String(c.argument)}), c.mode) << c.argument;
}

TEST_F(RunMode, FilesDecideByWidgetThenListerThenScript) {
  FakeArchives::Extensions << QStringLiteral(".mfs") << QStringLiteral(".mfw");
  EXPECT_EQ(GetRunMode({File("skin.MFW")}), rmInstallWidget);    // even though a lister accepts it
  EXPECT_EQ(GetRunMode({File("job.mfs")}), rmOpenArchive);       // the lister test comes first
  FakeArchives::Extensions = {QStringLiteral(".fake")};
  EXPECT_EQ(GetRunMode({File("job.MFS")}), rmRunScript);
  EXPECT_EQ(GetRunMode({File("data.fake")}), rmOpenArchive);
  EXPECT_EQ(GetRunMode({File("missing.mfs", false)}), rmNormal);
  EXPECT_EQ(GetRunMode({File("notes.txt")}), rmNormal);
  QDir().mkpath(QString::fromStdString(dir.file("folder.fake")));
  EXPECT_EQ(GetRunMode({File("folder.fake", false)}), rmNormal);  // a folder is no file
  EXPECT_EQ(GetRunMode({}), rmNormal);
}

// With the program's own handlers: a job script written by hand in UTF-8
// that names an LHA method ("-lh5-") is run as a script, while a real LHA
// archive named as a script still opens as an archive.
class RunModeOnFiles : public UiTest {
 protected:
  void SetUp() override { RegisterHandlers(); }
  void TearDown() override { ResetHandlerRegistries(); }
  TestKit::TempDir dir;
};

TEST_F(RunModeOnFiles, AScriptThatNamesAnLhaMethodIsRunAsAScript) {
  MOFRA_REQUIRE_TOOL("lha");
  TestKit::WriteFile(dir.file("a.txt"), std::string(3000, 'a'));
  ASSERT_EQ(TestKit::RunTool({"lha", "-aq", "packed.mfs", "a.txt"}, dir.path()).exitCode, 0);
  TestKit::WriteFile(dir.file("hand.mfs"),
                     "; 옛 자료: -lh5- 방식으로 묶은 압축 파일을 푼다\r\nMode=Extract\r\nArchiveFile=" +
                         dir.file("old-lh5-.lzh") + "\r\nExtract.Path=auto\r\n");
  const struct {
    const char* name;
    TRunMode mode;
  } cases[] = {{"hand.mfs", rmRunScript}, {"packed.mfs", rmOpenArchive}};
  for (const auto& c : cases) EXPECT_EQ(GetRunMode({QString::fromStdString(dir.file(c.name))}), c.mode) << c.name;
}

// A file the file manager hands over by its archive extension that no
// lister takes (a text saved as .zip, an empty .lzh) is opened all the same,
// and the window says it cannot read it, as it does when opened from the
// window; a file of another extension still just starts the window.
TEST_F(RunModeOnFiles, AnArchiveNameNoListerTakesOpensAndSaysSo) {
  TestKit::WriteFile(dir.file("메모.zip"), "회의 메모\n둘째 줄\n");
  TestKit::WriteFile(dir.file("빈 파일.lzh"), "");
  TestKit::WriteFile(dir.file("notes.txt"), "회의 메모\n");
  EXPECT_EQ(GetRunMode({QString::fromStdString(dir.file("notes.txt"))}), rmNormal);
  InitializeMFClasses();
  for (const char* name : {"메모.zip", "빈 파일.lzh"}) {
    SCOPED_TRACE(name);
    const QString file = QString::fromStdString(dir.file(name));
    EXPECT_EQ(GetRunMode({file}), rmOpenArchive);
    RecordingNotifier notifier;
    EXPECT_EQ(RunStartup({file}), TStartupEnd::MessageLoop);
    EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("지원하지 않는 포맷이거나 손상된 파일입니다.")});
    ASSERT_NE(MainForm(), nullptr);
    CloseMainForm();
  }
  FinalizeProgress();
  FinalizeMFClasses();
}

TEST_F(RunMode, ListerThatThrowsCountsAsNotAccepting) {
  FakeArchives::Extensions << QStringLiteral(".mfs");
  struct Throwing {
    static bool CanList(const QString&) { throw std::runtime_error("damaged"); }
  };
  struct ThrowingLister : TLister {
    static bool CanList(const QString& name) { return Throwing::CanList(name); }
    uint8_t List() override { return lrFailed; }
  };
  ResetHandlerRegistries();
  RegisterLister(ListerClassOf<ThrowingLister>());
  EXPECT_EQ(GetRunMode({File("job.mfs")}), rmRunScript);
}

TEST_F(RunMode, LaterModesGoThroughTheirHooks) {
  QStringList calls;
  bool scriptEndsAtOnce = false;
  StartupHooks().RunScript = [&](const QString& file, const QStringList&) {
    calls << QStringLiteral("script ") + file;
    return scriptEndsAtOnce;
  };
  StartupHooks().RunOptions = [&](bool install, bool silent) {
    calls << QStringLiteral("options %1 %2").arg(install).arg(silent);
    return false;
  };
  StartupHooks().InstallWidget = [&](const QString& file) { calls << QStringLiteral("widget ") + file; };
  const QString script = File("job.mfs");
  const QString widget = File("skin.mfw");
  EXPECT_EQ(RunStartup({script}), TStartupEnd::NormalExit);  // the script made no form
  scriptEndsAtOnce = true;
  EXPECT_EQ(RunStartup({script}), TStartupEnd::TerminateNow);  // the job ran to its end
  EXPECT_EQ(RunStartup({QStringLiteral("CONFIG")}), TStartupEnd::NormalExit);
  EXPECT_EQ(RunStartup({QStringLiteral("installconfig")}), TStartupEnd::NormalExit);
  EXPECT_EQ(RunStartup({QStringLiteral("installconfigauto")}), TStartupEnd::TerminateNow);
  EXPECT_EQ(RunStartup({widget}), TStartupEnd::TerminateNow);
  EXPECT_EQ(calls, (QStringList{QStringLiteral("script ") + script, QStringLiteral("script ") + script,
                                QStringLiteral("options 0 0"),
                                QStringLiteral("options 1 0"), QStringLiteral("options 1 1"),
                                QStringLiteral("widget ") + widget}));
}

// The classic dialog reports the work of the main window, job scripts and
// widget installs; the options runs make no progress window.
TEST_F(RunMode, RunsThatWorkOnArchivesGetTheClassicProgressDialog) {
  const auto classic = [] { return dynamic_cast<TProgressForm*>(ProgressWindow()) != nullptr; };
  EXPECT_FALSE(classic());
  RunStartup({QStringLiteral("config")});
  EXPECT_FALSE(classic());
  RunStartup({File("job.mfs")});
  EXPECT_TRUE(classic());
  FinalizeProgress();
  RunStartup({File("skin.mfw")});
  EXPECT_TRUE(classic());
  FinalizeProgress();
  InitializeMFClasses();
  RunStartup({});
  EXPECT_TRUE(classic());
  CloseMainForm();
}

// With the option Widget naming a usable skin, job scripts and widget installs
// report through the skinned window; a skin without its body picture leaves
// them the classic dialog.
TEST_F(RunMode, UsableSkinGivesScriptsTheSkinnedProgressWindow) {
  WidgetTestSkin::UserDataGuard data;
  WidgetTestSkin::WriteSkin(data.WidgetsFolder() + QStringLiteral("usable"), QStringLiteral("[Title]\n"),
                            {{QStringLiteral("Body.bmp"), WidgetTestSkin::Solid(40, 20, 0xFF000000)}});
  WidgetTestSkin::WriteSkin(data.WidgetsFolder() + QStringLiteral("bodiless"), QStringLiteral("[Title]\n"), {});
  const auto skinned = [] { return dynamic_cast<TProgressWidget*>(ProgressWindow()) != nullptr; };
  MainOptions().Widget = QStringLiteral("usable");
  RunStartup({File("job.mfs")});
  EXPECT_TRUE(skinned());
  FinalizeProgress();
  RunStartup({File("skin.mfw")});
  EXPECT_TRUE(skinned());
  FinalizeProgress();
  MainOptions().Widget = QStringLiteral("bodiless");
  RunStartup({File("job.mfs")});
  EXPECT_TRUE(dynamic_cast<TProgressForm*>(ProgressWindow()) != nullptr);
  FinalizeProgress();
}

// The plain and the archive modes open the main window; the archive named on
// the command line opens in the archive pane.
TEST_F(RunMode, MainWindowModesOpenTheWindowAndTheArchive) {
  RecordingNotifier notifier;
  InitializeMFClasses();
  EXPECT_EQ(RunStartup({}), TStartupEnd::MessageLoop);
  ASSERT_NE(MainFormInstance(), nullptr);
  EXPECT_FALSE(Mofra->IsOpen());
  EXPECT_EQ(MainFormInstance()->CurrentPane(), MainFormInstance()->Panel_Blanks);
  CloseMainForm();

  const QString archive = File("sample.fake");
  EXPECT_EQ(RunStartup({archive}), TStartupEnd::MessageLoop);
  ASSERT_NE(MainFormInstance(), nullptr);
  EXPECT_TRUE(Mofra->IsOpen());
  EXPECT_EQ(Mofra->GetArchiveName(), archive);
  EXPECT_EQ(MainFormInstance()->CurrentPane(), MainFormInstance()->Panel_Archive);
  EXPECT_EQ(MainFormInstance()->windowTitle(), QStringLiteral("Mofra 4 - sample.fake"));
  EXPECT_TRUE(notifier.Informations.isEmpty());
  CloseMainForm();
  Mofra->Close(crPlain);

  // A name given relative to the shell's folder opens as its full path.
  {
    const CurrentFolderGuard shellFolder(dir.path());
    EXPECT_EQ(RunStartup({QStringLiteral("sample.fake")}), TStartupEnd::MessageLoop);
  }
  ASSERT_NE(MainFormInstance(), nullptr);
  EXPECT_EQ(Mofra->GetArchiveName(), archive);
  CloseMainForm();
  Mofra->Close(crPlain);
}

// Settings that cannot be written (their file is a folder here, which no
// user can write): the window opens with the archive named, closes, and the
// column sets are saved as at the exit, the program going on through each
// without a word.
TEST_F(RunMode, UnwritableSettingsStopNeitherTheWindowNorTheExit) {
  RecordingNotifier notifier;
  InitializeMFClasses();
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ConfigDir() + "/HKCU.ini")));
  const QString archive = File("sample.fake");
  EXPECT_EQ(RunStartup({archive}), TStartupEnd::MessageLoop);
  ASSERT_NE(MainFormInstance(), nullptr);
  EXPECT_TRUE(MainFormInstance()->isVisible());
  EXPECT_EQ(Mofra->GetArchiveName(), archive);
  EXPECT_TRUE(MainFormInstance()->close());
  SaveColumnSets();
  CloseMainForm();
  Mofra->Close(crPlain);
  EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'\n').toStdString();
}

// An archive named on the command line whose opening fails with an exception
// (a work folder that cannot be made, a damaged archive a handler gives up
// on): the program tells why and keeps its window, as for an archive opened
// from the window, instead of ending abnormally.
TEST_F(RunMode, FailedOpeningOfTheNamedArchiveIsToldAndTheWindowStays) {
  struct FailingLister : TLister {
    static bool CanList(const QString&) { return true; }
    uint8_t List() override { throw std::runtime_error("<x> 폴더에 작업 폴더를 만들 수 없습니다."); }
  };
  RecordingNotifier notifier;
  InitializeMFClasses();
  ResetHandlerRegistries();
  RegisterLister(ListerClassOf<FailingLister>());
  EXPECT_EQ(RunStartup({File("broken.zip")}), TStartupEnd::MessageLoop);
  ASSERT_NE(MainFormInstance(), nullptr);
  EXPECT_TRUE(MainFormInstance()->isVisible());
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("<x> 폴더에 작업 폴더를 만들 수 없습니다.")});
  CloseMainForm();
  Mofra->Close(crPlain);
}

// The user closes the main window while it opens: the listing of a ZIP of
// two thousand files made by zip lets the window's events run, and the
// close comes before the message loop starts. The run ends as after a
// close in the loop, where before the loop ran on with no window left, a
// process without end.
TEST_F(RunMode, ClosingTheWindowWhileItOpensEndsTheRun) {
  MOFRA_REQUIRE_TOOL("zip");
  for (int i = 0; i < 2000; ++i)
    TestKit::WriteFile(dir.file("src/문서 " + std::to_string(i % 20) + "/파일 " + std::to_string(i) + ".txt"),
                       std::string(size_t(i % 300), 'a'));
  const std::string archive = dir.file("자료.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", archive, "."}, dir.file("src")).exitCode, 0);
  RecordingNotifier notifier;
  InitializeMFClasses();
  ResetHandlerRegistries();
  RegisterHandlers();
  const struct {
    const char* what;
    QStringList arguments;
  } cases[] = {{"no archive named", {}}, {"the ZIP named", {QString::fromStdString(archive)}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The close button, clicked as soon as the window shows.
    QTimer closeClick;
    closeClick.setInterval(0);
    QObject::connect(&closeClick, &QTimer::timeout, [&closeClick] {
      TMain_Form* window = MainFormInstance();
      if (!window || !window->isVisible()) return;
      closeClick.stop();
      window->close();
    });
    closeClick.start();
    EXPECT_EQ(RunStartup(c.arguments), TStartupEnd::NormalExit);
    ASSERT_NE(MainFormInstance(), nullptr);
    EXPECT_FALSE(closeClick.isActive());
    EXPECT_FALSE(MainFormInstance()->isVisible());
    CloseMainForm();
    Mofra->Close(crPlain);
  }
  EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'\n').toStdString();
}

// An archive that vanishes between the mode test and the opening ends the
// run at once, without a window.
TEST_F(RunMode, ArchiveThatVanishedEndsTheRunAtOnce) {
  struct VanishingLister : TLister {
    static bool CanList(const QString& name) {
      QFile::remove(name);  // gone right after the lister accepted it
      return true;
    }
    uint8_t List() override { return lrListed; }
  };
  ResetHandlerRegistries();
  RegisterLister(ListerClassOf<VanishingLister>());
  EXPECT_EQ(RunStartup({File("brief.zip")}), TStartupEnd::TerminateNow);
  EXPECT_EQ(MainFormInstance(), nullptr);
}

// The program as a process: the silent install run makes no window, ends
// with exit code 0 and leaves every archive extension associated, in the
// registry stand-in and on the desktop.
TEST(ProgramRuns, SilentInstallAssociatesEveryExtensionWithoutAWindow) {
  TestKit::ConfigDirGuard config;
  TestKit::DesktopFoldersGuard desktop;
  const TestKit::ToolResult run = TestKit::RunTool(
      {"env", "QT_QPA_PLATFORM=offscreen", MOFRA_PROGRAM_PATH, "installconfigauto"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const TExtInfo& info : ExtInfos) EXPECT_TRUE(IsAssociated(info.Ext)) << info.Ext.toStdString();
  EXPECT_EQ(OpenSettings()->ReadString(QStringLiteral("Options"), QStringLiteral("Widget"), QString()),
            QStringLiteral("default"));  // the options were stored
  if (!TestKit::HaveTool("xdg-mime")) GTEST_SKIP() << "peer tool 'xdg-mime' is not installed";
  const TestKit::ToolResult query = TestKit::RunTool({"xdg-mime", "query", "default", "application/zip"});
  EXPECT_EQ(query.output, "mofra.desktop\n");
}

// The program as a process, started by a user who cannot write its settings
// file (left behind by a run with another user's rights) nor the folder
// that holds it: with no archive and with one to open, it starts and keeps
// running with its window until stopped, and the file stays as it was.
TEST(ProgramRuns, ASettingsFileTheUserCannotWriteDoesNotStopTheStart) {
  for (const char* tool : {"zip", "timeout"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  fs::create_directories(dir.file("program"));
  fs::copy_file(MOFRA_PROGRAM_PATH, dir.file("program/Mofra"));
  TestKit::WriteFile(dir.file("in/a.txt"), "text\n");
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", dir.file("h.zip"), "a.txt"}, dir.file("in")).exitCode, 0);
  const std::string settings = "[Software]\nMofra\\4.0\\Options\\DefaultDeflateType=extra\n";
  TestKit::WriteFile(dir.file("config/HKCU.ini"), settings);
  fs::permissions(dir.file("config/HKCU.ini"), fs::perms(0444));
  fs::permissions(dir.file("config"), fs::perms(0555));
  fs::create_directories(dir.file("home"));
  fs::create_directories(dir.file("run"));
  fs::permissions(dir.file("run"), fs::perms(0700));
  const bool ran = TestKit::RunAsOrdinaryUser(
      [&] {
        for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {dir.file("h.zip")}}) {
          std::vector<std::string> argv = {"env", "HOME=" + dir.file("home"), "TMPDIR=" + dir.file("run"),
                                           "XDG_RUNTIME_DIR=" + dir.file("run"), "MOFRA_CONFIG_DIR=" + dir.file("config"),
                                           "QT_QPA_PLATFORM=offscreen", "timeout", "8", dir.file("program/Mofra")};
          argv.insert(argv.end(), arguments.begin(), arguments.end());
          const TestKit::ToolResult run = TestKit::RunTool(argv, dir.file("home"));
          EXPECT_EQ(run.exitCode, 124) << "still running when stopped; " << run.output;  // timeout's code
        }
      },
      {dir.file("home"), dir.file("run")});
  EXPECT_TRUE(ran);
  fs::permissions(dir.file("config"), fs::perms(0755));
  EXPECT_EQ(TestKit::ReadFile(dir.file("config/HKCU.ini")), settings);
}

// "config" makes the options dialog the application's main form.
TEST_F(RunMode, ConfigShowsTheOptionsDialogAsTheMainForm) {
  StartupHooks().RunOptions = RunOptionsMode;
  EXPECT_EQ(RunStartup({QStringLiteral("config")}), TStartupEnd::MessageLoop);
  auto* form = dynamic_cast<TOptions_Form*>(MainForm());
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->PageControl->currentIndex(), opExplorerMenu);
  form->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(MainForm(), nullptr);
  EXPECT_EQ(OptionsFormInstance(), nullptr);
}

}  // namespace
