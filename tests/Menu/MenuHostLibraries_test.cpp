// mofra-shell and libMenu.so laid out as installed, in one program folder
// with the libraries loaded by name: the extension finds them in its own
// folder, whatever the current folder, so an ALZ archive past the ALZ
// handler's limit (read by the EGG library) gets the archive items; with the
// EGG library gone from that folder it is no archive to the menu.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Platform/OutsideLibraries.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"
#include "tests/Archive/Handlers/LibraryArchives.h"

namespace {

namespace fs = std::filesystem;

class MenuHostLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_);
    fs::copy_file(MOFRA_SHELL_PROGRAM, program_ + "/mofra-shell");
    chmod((program_ + "/mofra-shell").c_str(), 0755);
    fs::create_symlink(MOFRA_MENU_LIBRARY, program_ + "/libMenu.so");
    for (const char* library : Platform::kLibraryFiles)
      fs::create_symlink(std::string(MOFRA_BUILD_DIR) + "/" + library, program_ + "/" + library);
    LibraryArchives::WriteLargeAlz(dir_.file("files/large.alz"));
  }

  // The menu the host builds for the file, run from another folder.
  std::string Menu(const std::string& file) {
    return TestKit::RunTool({"env", "-u", "MOFRA_LIBRARY_DIR", "MOFRA_CONFIG_DIR=" + dir_.file("config"),
                             "HOME=" + dir_.file("home"), "XDG_DATA_HOME=" + dir_.file("data"),
                             "QT_QPA_PLATFORM=offscreen", "timeout", TestKit::kChildTimeout, program_ + "/mofra-shell", "menu", file},
                            dir_.file("files"))
        .output;
  }

  TestKit::TempDir dir_;
  const std::string program_ = dir_.file("lib/mofra");
};

}  // namespace

TEST_F(MenuHostLibraries, TheExtensionReadsFormatsThroughTheLibrariesInItsOwnFolder) {
  const std::string withLibrary = Menu("large.alz");
  EXPECT_NE(withLibrary.find("UNARCHIVE"), std::string::npos) << withLibrary;

  fs::remove(program_ + "/" + Platform::kUnEggLibraryFile);
  const std::string without = Menu("large.alz");
  EXPECT_EQ(without.find("UNARCHIVE"), std::string::npos) << without;
  EXPECT_NE(without.find("ARCHIVE"), std::string::npos) << without;  // the items for files to compress
}
