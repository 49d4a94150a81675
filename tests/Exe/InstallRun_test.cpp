// The install runs as a setup starts them, in a program folder holding the
// program, the staging extension library and the marked folders' icon set.
#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/FileAssociations.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/UserInterface/Options_Install.h"
#include "Menu/MenuClassIds.h"
#include "Platform/Registry.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"
#include "TestKit/WindowScript.h"

#include <QFile>

#include <filesystem>
#include <map>
#include <sstream>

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
    fs::copy(MOFRA_FOLDER_ICONS_DIR, program.file("MfIcons"));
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
    EXPECT_EQ(TestKit::ReadFile(MarkedFolderIconsPath().toStdString() + "/MfIcons.ini"),
              TestKit::ReadFile(MOFRA_FOLDER_ICONS_DIR "/MfIcons.ini"));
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
      {"timeout", TestKit::kChildTimeout, "env", "QT_QPA_PLATFORM=offscreen", program.file("Mofra"), "installconfigauto"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ExpectInstalled();
  EXPECT_FALSE(QFile::exists(RunOnceEntry()));
}

// On a display: the library is put into service before the options dialog
// opens; Return presses its default button, which applies the extensions
// the install mode checked, all of them.
TEST_F(InstallRun, InteractiveRunOpensTheOptionsDialogAfterInstalling) {
  for (const char* tool : {"xvfb-run", "xdotool", "timeout"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string script =
      std::string(TestKit::kWindowFunctions) +
      "\"$1\" installconfig &\n"
      "pid=$!\n"
      "win=$(window --name 'Mofra 환경 설정')\n"
      "test -e \"$(dirname \"$1\")/libMenuTemp.so\" && echo 'dialog before the swap' && exit 3\n"
      "xdotool windowfocus --sync \"$win\"\n"
      "sleep 0.3\n"
      "xdotool key Return\n"
      "wait \"$pid\"\n";
  const TestKit::ToolResult run = TestKit::RunTool({"timeout", TestKit::kChildTimeout, "env", "QT_QPA_PLATFORM=xcb", "xvfb-run", "-a",
                                                    "sh", "-c", script, "sh", program.file("Mofra")});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ExpectInstalled();
}

// What xdg-mime answers as the default application of each type, asked
// four at a time: type to answer.
std::map<std::string, std::string> XdgDefaults(const QStringList& types) {
  std::string list;
  for (const QString& type : types) list += type.toStdString() + '\n';
  const TestKit::ToolResult run = TestKit::RunTool(
      {"xargs", "-P", "4", "-n", "1", "sh", "-c", "printf '%s %s\\n' \"$1\" \"$(xdg-mime query default \"$1\")\"", "sh"},
      ".", list);
  std::map<std::string, std::string> answers;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) answers[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return answers;
}

// A user who had chosen a program for ZIP and LHA archives installs and then
// takes the extension out of service: while installed every archive type
// opens with us; afterwards ZIP and LHA archives open with the user's
// program again, the user's list is as it was and our launcher is gone, so
// no type opens with us.
TEST_F(InstallRun, UnregisteringGivesEveryTypeItsEarlierDefaultBack) {
  for (const char* tool : {"xdg-mime", "xargs", "timeout"}) MOFRA_REQUIRE_TOOL(tool);
  fs::copy_file(MOFRA_SHELL_PROGRAM, program.file("mofra-shell"));
  const QString lhaType = DesktopMimeType(QStringLiteral(".lzh"));
  TestKit::WriteFile(desktop.dataHome() + "/applications/earlier.desktop",
                     "[Desktop Entry]\nType=Application\nName=Earlier\nExec=true %f\nMimeType=application/zip;\n");
  const std::string list = desktop.configHome() + "/mimeapps.list";
  const std::string chosen =
      "[Default Applications]\napplication/zip=earlier.desktop;\n" + lhaType.toStdString() + "=earlier.desktop;\n";
  TestKit::WriteFile(list, chosen);

  const TestKit::ToolResult install = TestKit::RunTool(
      {"timeout", TestKit::kChildTimeout, "env", "QT_QPA_PLATFORM=offscreen", program.file("Mofra"), "installconfigauto"});
  ASSERT_EQ(install.exitCode, 0) << install.output;
  const QStringList types = ArchiveMimeTypes();
  const auto installed = XdgDefaults(types);
  EXPECT_EQ(installed.size(), size_t(types.size()));
  for (const auto& [type, answer] : installed) EXPECT_EQ(answer, "mofra.desktop") << type;

  const TestKit::ToolResult unregister = TestKit::RunTool({"timeout", TestKit::kChildTimeout, program.file("mofra-shell"), "unregister"});
  ASSERT_EQ(unregister.exitCode, 0) << unregister.output;
  const auto answers = XdgDefaults({QStringLiteral("application/zip"), lhaType});
  EXPECT_EQ(answers.at("application/zip"), "earlier.desktop");
  EXPECT_EQ(answers.at(lhaType.toStdString()), "earlier.desktop");
  EXPECT_EQ(TestKit::ReadFile(list), chosen);
  EXPECT_FALSE(QFile::exists(UserApplicationsFolder() + QString::fromUtf16(kDesktopFileId)));
  for (const TExtInfo& info : ExtInfos) EXPECT_FALSE(IsAssociated(info.Ext)) << info.Ext.toStdString();
}

// Base-folder variables that name no absolute path count as unset: the
// settings, the launcher and the associations go to the home folder's
// standard places, and nothing lands in the folder the run started in.
TEST_F(InstallRun, RelativeBaseFolderVariablesLeaveTheStartFolderAlone) {
  for (const char* tool : {"xdg-mime", "xargs", "timeout"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::TempDir start;
  const TestKit::ToolResult run =
      TestKit::RunTool({"timeout", TestKit::kChildTimeout, "env", "-u", "MOFRA_CONFIG_DIR", "XDG_CONFIG_HOME=.config",
                        "XDG_DATA_HOME=.local/share", "QT_QPA_PLATFORM=offscreen", program.file("Mofra"), "installconfigauto"},
                       start.path());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(fs::is_empty(start.path()));
  EXPECT_TRUE(fs::exists(desktop.configHome() + "/Mofra/HKCU.ini"));
  EXPECT_TRUE(fs::exists(desktop.configHome() + "/Mofra/HKCR.ini"));
  EXPECT_TRUE(QFile::exists(UserApplicationsFolder() + QString::fromUtf16(kDesktopFileId)));
  for (const auto& [type, answer] : XdgDefaults(ArchiveMimeTypes())) EXPECT_EQ(answer, "mofra.desktop") << type;
}

}  // namespace
