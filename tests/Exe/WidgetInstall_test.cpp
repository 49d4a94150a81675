// "Mofra skin.mfw" on a display: the question is answered by a keystroke, the
// skin lands in the user's widgets folder and the program exits with 0.
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"
#include "TestKit/WindowScript.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Presses Return on each of the program's two boxes (the question, then the
// report), then waits for the program. The paths arrive as arguments.
const std::string kAnswerScript =
    std::string(TestKit::kWindowFunctions) +
    "\"$1\" \"$2\" &\n"
    "pid=$!\n"
    "for box in question report; do\n"
    "  win=$(window --pid \"$pid\")\n"
    "  xdotool windowfocus --sync \"$win\"\n"
    "  sleep 0.3\n"
    "  xdotool key Return\n"
    "  sleep 0.5\n"
    "done\n"
    "wait \"$pid\"\n";

// Runs "Mofra skin.mfw" with its own temporary folder and answers its boxes.
class WidgetInstallRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"zip", "xvfb-run", "xdotool"}) MOFRA_REQUIRE_TOOL(tool);
    TestKit::WriteFile(dir.file("src/Properties.ini"), "[Infomation]\r\nTitle=Keyed Skin\r\n");
    TestKit::WriteFile(dir.file("src/Body.bmp"), "BM not really a picture");
    ASSERT_EQ(TestKit::RunTool({"zip", "-q", dir.file("skin.mfw"), "Properties.ini", "Body.bmp"}, dir.file("src")).exitCode, 0);
    fs::create_directories(dir.file("tmp"));
    run = TestKit::RunTool(
        {"env", "QT_QPA_PLATFORM=xcb", "XDG_DATA_HOME=" + dir.file("data"), "MOFRA_CONFIG_DIR=" + dir.file("config"),
         "TMPDIR=" + dir.file("tmp"), "timeout", TestKit::kChildTimeout, "xvfb-run", "-a", "sh", "-c", kAnswerScript,
         "sh", MOFRA_PROGRAM_PATH, dir.file("skin.mfw")});
  }

  TestKit::TempDir dir;
  TestKit::ToolResult run;
};

TEST_F(WidgetInstallRun, PackageOnTheCommandLineInstallsAndExits) {
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const fs::path installed = dir.file("data/Mofra/Widgets/Keyed Skin");
  EXPECT_EQ(TestKit::ReadFile((installed / "Body.bmp").string()), "BM not really a picture");
  EXPECT_TRUE(fs::exists(installed / "Properties.ini"));
}

// The run unpacks the package in the work folder; ending at once after the
// install takes that folder along.
TEST_F(WidgetInstallRun, TheRunLeavesNoWorkFolderInTheTemporaryFolder) {
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(fs::exists(dir.file("data/Mofra/Widgets/Keyed Skin/Body.bmp")));
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.file("tmp")))
    EXPECT_NE(entry.path().filename().string().rfind("MF", 0), 0u) << "left behind: " << entry.path();
}

}  // namespace
