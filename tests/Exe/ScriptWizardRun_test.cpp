// A script the wizard writes, run as `Mofra job.mfs`, makes the archive it
// describes, and unzip accepts it and unpacks the chosen files.
#include "Exe/UserInterface/Form_ScriptWizard.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/UiTestKit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <filesystem>

namespace {

class ScriptWizardRun : public UiTestKit::UiTest {};

TEST_F(ScriptWizardRun, WizardScriptMakesAnArchiveUnzipAccepts) {
  if (!TestKit::HaveTool("unzip")) GTEST_SKIP() << "peer tool unzip is missing";
  TestKit::TempDir dir;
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

  const TestKit::ToolResult run = TestKit::RunTool(
      {"env", "MOFRA_CONFIG_DIR=" + dir.file("config"), "HOME=" + dir.file("home"),
       "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=offscreen", "timeout", TestKit::kChildTimeout, MOFRA_PROGRAM_PATH,
       script});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", archive});
  EXPECT_EQ(test.exitCode, 0) << test.output;
  const std::string check = dir.file("check");
  ASSERT_EQ(TestKit::RunTool({"unzip", "-q", archive, "-d", check}).exitCode, 0);
  EXPECT_EQ(TestKit::ReadFile(check + "/Docs/a.txt"), "first\n");
  EXPECT_EQ(TestKit::ReadFile(check + "/Top.txt"), "top\n");
  EXPECT_FALSE(std::filesystem::exists(check + "/left out.txt"));
}

}  // namespace
