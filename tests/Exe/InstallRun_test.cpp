// The install runs as a setup starts them, in a program folder holding the
// program, the staging extension library and the marked folders' icon set.
#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/FileAssociations.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/UserInterface/Options_Install.h"
#include "Menu/MenuClassIds.h"
#include "Platform/Registry.h"
#include "TestKit/TestKit.h"

#include <QFile>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class InstallRun : public ::testing::Test {
 protected:
  TestKit::ConfigDirGuard config;
  TestKit::DesktopFoldersGuard desktop;
  TestKit::TempDir program;

  InstallRun() {
    fs::copy_file(MOFRA_PROGRAM_PATH, program.file("Mofra"));
    fs::copy_file(MOFRA_MENU_LIBRARY, program.file("libMenuTemp.so"));
    fs::copy_file(MOFRA_FOLDER_ICON_SET, program.file("MfIconsXP.rcc"));
  }
  static QString RunOnceEntry() { return UserAutostartFolder() + QString::fromUtf16(kRunOnceEntryName); }
  // What the classes root says serves the context menu.
  static QString RegisteredLibrary() {
    return Platform::ReadRegistryValue(Platform::RegistryRoot::ClassesRoot,
                                       QStringLiteral("CLSID\\") + CLSID_ContextMenu.ToText() + QStringLiteral("\\InprocServer32"), QString())
        .value_or(QStringLiteral("<not registered>"));
  }
  void ExpectInstalled() {
    EXPECT_FALSE(fs::exists(program.file("libMenuTemp.so")));
    EXPECT_EQ(RegisteredLibrary(), QString::fromStdString(program.file("libMenu.so")));
    EXPECT_EQ(TestKit::ReadFile(MarkedFolderIconsPath().toStdString()), TestKit::ReadFile(MOFRA_FOLDER_ICON_SET));
    for (const TExtInfo& info : ExtInfos) EXPECT_TRUE(IsAssociated(info.Ext)) << info.Ext.toStdString();
  }
};

// Started by the autostart entry of an earlier run: no window, exit code 0,
// the library swapped in and registered, the associations written, the entry
// gone.
TEST_F(InstallRun, SilentRunInstallsWithoutAWindowAndRemovesItsEntry) {
  MOFRA_REQUIRE_TOOL("timeout");
  TestKit::WriteFile(RunOnceEntry().toStdString(), "[Desktop Entry]\nType=Application\nExec=Mofra installconfigauto\n");
  const TestKit::ToolResult run = TestKit::RunTool(
      {"timeout", "120", "env", "QT_QPA_PLATFORM=offscreen", program.file("Mofra"), "installconfigauto"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ExpectInstalled();
  EXPECT_FALSE(QFile::exists(RunOnceEntry()));
}

// On a display: the library is put into service before the options dialog
// opens; Return presses its default button, which applies the extensions
// the install mode checked, all of them.
TEST_F(InstallRun, InteractiveRunOpensTheOptionsDialogAfterInstalling) {
  for (const char* tool : {"xvfb-run", "xdotool", "timeout"}) MOFRA_REQUIRE_TOOL(tool);
  const char script[] =
      "\"$1\" installconfig &\n"
      "pid=$!\n"
      "win=$(xdotool search --sync --onlyvisible --name 'Mofra 환경 설정' | head -n 1)\n"
      "test -e \"$(dirname \"$1\")/libMenuTemp.so\" && echo 'dialog before the swap' && exit 3\n"
      "xdotool windowfocus --sync \"$win\"\n"
      "sleep 0.3\n"
      "xdotool key Return\n"
      "wait \"$pid\"\n";
  const TestKit::ToolResult run = TestKit::RunTool({"timeout", "120", "env", "QT_QPA_PLATFORM=xcb", "xvfb-run", "-a",
                                                    "sh", "-c", script, "sh", program.file("Mofra")});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ExpectInstalled();
}

}  // namespace
