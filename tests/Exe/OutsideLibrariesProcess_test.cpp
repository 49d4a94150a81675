// The built Mofra, started through a link elsewhere as the installed
// PREFIX/bin/mofra is, runs an extract job over archives read through the
// libraries it loads by name: a 7z archive of a 300-file tree unpacks as
// `7zz x` unpacks it, the public EGG and ALZ samples to their known contents,
// an ALZ archive past the ALZ handler's limit to what it was written with.
// With the ALZ decoder library left out, the program says so and goes on
// with the job's next archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"
#include "TestKit/WindowScript.h"
#include "tests/Archive/Handlers/LibraryArchives.h"

namespace {

using namespace LibraryArchives;

class OutsideLibrariesProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestKit::HaveTool("7zz") || !TestKit::HaveTool("diff")) GTEST_SKIP() << "peer tools 7zz/diff are missing";
    MakeTree(dir.file("tree"));
    ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", dir.file("out/t.7z"), "."}, dir.file("tree")).exitCode, 0);
    ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-bd", "-o" + dir.file("peer"), dir.file("out/t.7z")}).exitCode, 0);
  }

  // An extract job unpacking each archive into a folder named after it.
  void WriteJob(const std::vector<std::string>& archives) {
    std::string text = "Mode=Extract\r\nArchiveFile=multi\r\nExtract.Path=folder\r\nFiles.Count=" +
                       std::to_string(archives.size()) + "\r\n";
    for (size_t i = 0; i < archives.size(); ++i) text += "Files." + std::to_string(i) + "=" + archives[i] + "\r\n";
    TestKit::WriteFile(dir.file("job.mfs"), text);
  }

  std::vector<std::string> Environment(const std::string& platform) {
    return {"env", "MOFRA_CONFIG_DIR=" + dir.file("config"), "HOME=" + dir.file("home"),
            "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=" + platform};
  }

  TestKit::TempDir dir;
};

}  // namespace

TEST_F(OutsideLibrariesProcess, AJobExtracts7zEggAndAlzArchivesAsThePeersDo) {
  WriteLargeAlz(dir.file("out/large.alz"));
  std::vector<std::string> archives = {dir.file("out/t.7z"), dir.file("out/large.alz")};
  const std::string samples = TestKit::FixturesDir();
  const bool haveSamples = !samples.empty();
  if (haveSamples)
    for (const Sample& sample : PublicSamples()) {
      const std::string copy = dir.file("out/" + fs::path(sample.file).filename().string());
      fs::copy_file(samples + "/" + sample.file, copy);
      archives.push_back(copy);
    }
  WriteJob(archives);
  // Run as the installed link runs it: the program folder is the link's target's.
  fs::create_directories(dir.file("bin"));
  fs::create_symlink(MOFRA_PROGRAM_PATH, dir.file("bin/mofra"));
  std::vector<std::string> argv = Environment("offscreen");
  argv.insert(argv.end(), {"timeout", TestKit::kChildTimeout, dir.file("bin/mofra"), dir.file("job.mfs"), "/d"});
  const TestKit::ToolResult run = TestKit::RunTool(argv);
  EXPECT_EQ(run.exitCode, 0) << run.output;

  EXPECT_EQ(Differences(dir.file("peer"), dir.file("out/t")), "");
  EXPECT_TRUE(FilesBelow(dir.file("out/large")) == LargeAlzFiles());
  EXPECT_TRUE(fs::is_directory(dir.file("out/large/빈 폴더")));
  if (!haveSamples) GTEST_SKIP() << "public samples absent: only the 7z and the generated ALZ were checked";
  for (const Sample& sample : PublicSamples())
    EXPECT_EQ(CrcsBelow(dir.file("out/" + fs::path(sample.file).stem().string())), sample.crcs) << sample.file;
}

// A 7z archive cut into volumes, named by its first piece, unpacks once into
// a fresh folder named after it: no replace question holds the job (one would
// wait until the child is stopped), nothing of the staging stays, and the
// tree is the one `7zz x` unpacks from the same set.
TEST_F(OutsideLibrariesProcess, AJobExtractsASplit7zSetOnceAsThePeerDoes) {
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-v20k", dir.file("out/sp.7z"), "."}, dir.file("tree")).exitCode, 0);
  ASSERT_TRUE(fs::exists(dir.file("out/sp.7z.003"))) << "the set should have several pieces";
  WriteJob({dir.file("out/sp.7z.001")});
  std::vector<std::string> argv = Environment("offscreen");
  argv.insert(argv.end(), {"timeout", TestKit::kChildTimeout, MOFRA_PROGRAM_PATH, dir.file("job.mfs")});
  const TestKit::ToolResult run = TestKit::RunTool(argv);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // A staging folder left behind would show here too.
  EXPECT_EQ(Differences(dir.file("peer"), dir.file("out/sp.7z")), "");
}

// The program starts without the libraries only other jobs need: a ZIP job
// loads none of the cabinet, LHA, libarchive or network libraries.
TEST_F(OutsideLibrariesProcess, AZipJobLoadsNoneOfTheLibrariesOtherJobsNeed) {
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-tzip", "-bd", dir.file("out/t.zip"), "."}, dir.file("tree")).exitCode, 0);
  WriteJob({dir.file("out/t.zip")});
  std::vector<std::string> argv = Environment("offscreen");
  argv.insert(argv.end(),
              {"LD_DEBUG=files", "timeout", TestKit::kChildTimeout, MOFRA_PROGRAM_PATH, dir.file("job.mfs")});
  const TestKit::ToolResult run = TestKit::RunTool(argv);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Differences(dir.file("peer"), dir.file("out/t")), "");
  EXPECT_EQ(LoadedOnDemand(run.output), std::vector<std::string>{});
}

TEST_F(OutsideLibrariesProcess, WithoutTheAlzDecoderTheProgramSaysSoAndTheJobGoesOn) {
  for (const char* tool : {"xvfb-run", "xdotool", "timeout", "sh"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("out/small.alz"),
                     ALZTest::Archive({ALZTest::Entry{.name = "a.txt", .data = HandlerTestData::RandomText(5000, 3),
                                                      .method = ALZTest::BlockStream}}));
  WriteJob({dir.file("out/small.alz"), dir.file("out/t.7z")});
  const std::string programFolder = fs::path(MOFRA_PROGRAM_PATH).parent_path().string();
  LibraryFolderWithout(dir.file("libraries"), programFolder, Platform::kQuilletLibraryFile);
  // The message window is answered with Return; the job then goes on.
  const std::string script =
      std::string(TestKit::kWindowFunctions) +
      "\"$0\" \"$1\" /d &\n"
      "pid=$!\n"
      "w=$(window --name '^Mofra$')\n"
      "[ -n \"$w\" ] && xdotool windowfocus --sync \"$w\" key Return\n"
      "wait $pid\n"
      "echo \"exit=$?\"\n";
  std::vector<std::string> argv = Environment("xcb");
  argv.insert(argv.end(), {"MOFRA_LIBRARY_DIR=" + dir.file("libraries"), "timeout", TestKit::kChildTimeout, "xvfb-run", "-a", "sh",
                           "-c", script, MOFRA_PROGRAM_PATH, dir.file("job.mfs")});
  const TestKit::ToolResult run = TestKit::RunTool(argv);
  EXPECT_NE(run.output.find("exit=0"), std::string::npos) << run.output;
  EXPECT_TRUE(FilesBelow(dir.file("out/small")).empty());
  EXPECT_EQ(Differences(dir.file("peer"), dir.file("out/t")), "");
}
