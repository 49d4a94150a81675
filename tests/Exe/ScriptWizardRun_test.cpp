// A script the wizard writes, run as `Mofra job.mfs`, makes the archive it
// describes, and unzip accepts it and unpacks the chosen files.
#include "Exe/Archive/JobScript.h"
#include "Exe/UserInterface/Form_ScriptWizard.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/UiTestKit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <filesystem>

namespace {

class ScriptWizardRun : public UiTestKit::UiTest {
 protected:
  // `Mofra script` in the test's folder; its exit code and output.
  TestKit::ToolResult RunProgram(const std::string& script) {
    return TestKit::RunTool({"env", "MOFRA_CONFIG_DIR=" + dir.file("config"), "HOME=" + dir.file("home"),
                             "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=offscreen", "timeout",
                             TestKit::kChildTimeout, MOFRA_PROGRAM_PATH, script});
  }
  // Opens a script of these lines in the wizard as the script-edit command
  // does, gives it a caption (picking the compress mode when the script's
  // mode is none the wizard offers) and saves it over the old one.
  void EditScript(const std::string& script, const QStringList& lines) {
    TestKit::WriteFile(script, EncodeJobScript(lines).toStdString());
    TScriptWizard_Form form;
    form.LoadScript(QString::fromStdString(script));
    if (form.ComboBox_Mode->currentIndex() < 0) {
      form.ComboBox_Mode->setCurrentIndex(0);
      form.RadioButton_Mode1Click();
    }
    form.ComboBox_ProgressWindowCaption->setText(QStringLiteral("고친 작업"));
    UiTestKit::RecordingNotifier notifier;
    notifier.Answers = {true};  // replace the old script
    ASSERT_TRUE(form.SaveScript(QString::fromStdString(script)));
  }
  TestKit::TempDir dir;
};

TEST_F(ScriptWizardRun, WizardScriptMakesAnArchiveUnzipAccepts) {
  if (!TestKit::HaveTool("unzip")) GTEST_SKIP() << "peer tool unzip is missing";
  TestKit::WriteFile(dir.file("src/Docs/a.txt"), "first\n");
  TestKit::WriteFile(dir.file("src/Top.txt"), "top\n");
  TestKit::WriteFile(dir.file("src/left out.txt"), "no\n");
  const std::string archive = dir.file("out/Made.zip");
  std::filesystem::create_directories(dir.file("out"));

  TScriptWizard_Form form;
  form.ComboBox_Mode->setCurrentIndex(0);
  form.RadioButton_Mode1Click();
  form.Edit_ArchiveFile->setText(QString::fromStdString(archive));
  form.Edit_ArchiveFilePath->setText(QString::fromStdString(dir.file("src/")));
  form.ListBox_ArchiveFileList->addItems({QStringLiteral("Docs"), QStringLiteral("Top.txt")});
  const std::string script = dir.file("job.mfs");
  ASSERT_TRUE(form.SaveScript(QString::fromStdString(script)));

  const TestKit::ToolResult run = RunProgram(script);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", archive});
  EXPECT_EQ(test.exitCode, 0) << test.output;
  const std::string check = dir.file("check");
  ASSERT_EQ(TestKit::RunTool({"unzip", "-q", archive, "-d", check}).exitCode, 0);
  EXPECT_EQ(TestKit::ReadFile(check + "/Docs/a.txt"), "first\n");
  EXPECT_EQ(TestKit::ReadFile(check + "/Top.txt"), "top\n");
  EXPECT_FALSE(std::filesystem::exists(check + "/left out.txt"));
}

// An add script edited in the wizard still adds to the archive: what the
// archive held stays in it.
TEST_F(ScriptWizardRun, EditedAddScriptStillAddsToTheArchive) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("src/old.txt"), "old\n");
  TestKit::WriteFile(dir.file("src/new.txt"), "new\n");
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", dir.file("kept.zip"), "old.txt"}, dir.file("src")).exitCode, 0);
  const std::string script = dir.file("add.mfs");
  EditScript(script, {QStringLiteral("Mode=Add"), QStringLiteral("ArchiveFile=") + QString::fromStdString(dir.file("kept.zip")),
                      QStringLiteral("Files.RootPath=") + QString::fromStdString(dir.file("src/")),
                      QStringLiteral("Files.Count=1"), QStringLiteral("Files.0=new.txt")});
  const TestKit::ToolResult run = RunProgram(script);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string check = dir.file("check");
  ASSERT_EQ(TestKit::RunTool({"unzip", "-q", dir.file("kept.zip"), "-d", check}).exitCode, 0);
  EXPECT_EQ(TestKit::ReadFile(check + "/old.txt"), "old\n");
  EXPECT_EQ(TestKit::ReadFile(check + "/new.txt"), "new\n");
}

// An extraction of several archives edited in the wizard still extracts
// every one of them.
TEST_F(ScriptWizardRun, EditedMultiScriptStillExtractsEveryArchive) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("src/a.txt"), "a\n");
  TestKit::WriteFile(dir.file("src/b.txt"), "b\n");
  for (const char* name : {"a", "b"})
    ASSERT_EQ(TestKit::RunTool({"zip", "-q", dir.file(std::string(name) + ".zip"), std::string(name) + ".txt"},
                               dir.file("src"))
                  .exitCode,
              0);
  const std::string script = dir.file("multi.mfs");
  EditScript(script, {QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=multi"),
                      QStringLiteral("Extract.Path=folder"), QStringLiteral("Files.Count=2"),
                      QStringLiteral("Files.0=") + QString::fromStdString(dir.file("a.zip")),
                      QStringLiteral("Files.1=") + QString::fromStdString(dir.file("b.zip"))});
  const TestKit::ToolResult run = RunProgram(script);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("a/a.txt")), "a\n");
  EXPECT_EQ(TestKit::ReadFile(dir.file("b/b.txt")), "b\n");
}

}  // namespace
