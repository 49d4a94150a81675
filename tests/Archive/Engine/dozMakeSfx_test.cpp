// Sliding the ZIP offsets of an archive put behind a program stub: the
// result equals what zip -A makes of the same file, unzip reads it without
// a warning, and archives the slide cannot serve stay untouched.
#include "Exe/Archive/Engine/dozMakeSfx.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

class SlideZipOffsetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(30000, 1));
    TestKit::WriteFile(dir.file("in/sub/more.bin"), EngineTest::Noise(5000, 2));
    TestKit::WriteFile(dir.file("stub"), EngineTest::Noise(4321, 3));
  }
  // The stub followed by the archive, as two files of the same bytes.
  void MakePrefixed(const std::string& archive) {
    const std::string bytes = TestKit::ReadFile(dir.file("stub")) + TestKit::ReadFile(dir.file(archive));
    TestKit::WriteFile(dir.file("ours.exe"), bytes);
    TestKit::WriteFile(dir.file("peer.exe"), bytes);
  }
  TestKit::TempDir dir;
};

TEST_F(SlideZipOffsetsTest, MatchesZipAdjustAndUnzipReadsItSilently) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  struct TCase {
    const char* Name;
    std::vector<std::string> Flags;
  };
  for (const TCase& c : {TCase{"plain", {}}, TCase{"commented", {"-z"}}, TCase{"stored", {"-0"}}}) {
    SCOPED_TRACE(c.Name);
    const std::string archive = std::string(c.Name) + ".zip";
    std::vector<std::string> argv = {"zip", "-qr"};
    argv.insert(argv.end(), c.Flags.begin(), c.Flags.end());
    argv.insert(argv.end(), {"../" + archive, "."});
    const TestKit::ToolResult made = std::string(c.Name) == "commented"
                                         ? TestKit::RunTool({"sh", "-c", "echo a comment | zip -qrz ../" + archive + " ."},
                                                            dir.file("in"))
                                         : TestKit::RunTool(argv, dir.file("in"));
    if (made.exitCode != 0) {
      ADD_FAILURE() << made.output;
      continue;
    }
    MakePrefixed(archive);
    ASSERT_TRUE(SlideZipOffsets(dir.file("ours.exe"), 4321));
    EngineTest::RunPeer({"zip", "-qA", "peer.exe"}, dir.path());
    EXPECT_TRUE(TestKit::ReadFile(dir.file("ours.exe")) == TestKit::ReadFile(dir.file("peer.exe")));
    const TestKit::ToolResult tested = TestKit::RunTool({"unzip", "-tq", "ours.exe"}, dir.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_EQ(tested.output.find("warning"), std::string::npos) << tested.output;
  }
}

TEST_F(SlideZipOffsetsTest, WhatTheSlideCannotServeIsLeftUnchanged) {
  MOFRA_REQUIRE_TOOL("zip");
  EngineTest::RunPeer({"zip", "-qr", "../a.zip", "."}, dir.file("in"));
  MakePrefixed("a.zip");
  const std::string before = TestKit::ReadFile(dir.file("ours.exe"));
  // An offset that would pass 32 bits.
  EXPECT_FALSE(SlideZipOffsets(dir.file("ours.exe"), 0xFFFFFF00u));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("ours.exe")) == before);
  // No end record: a cut archive.
  TestKit::WriteFile(dir.file("cut.exe"), before.substr(0, before.size() - 30));
  EXPECT_FALSE(SlideZipOffsets(dir.file("cut.exe"), 10));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("cut.exe")) == before.substr(0, before.size() - 30));
  // A directory whose headers are damaged.
  std::string damaged = before;
  const size_t central = damaged.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  damaged[central + 2] = 'X';
  TestKit::WriteFile(dir.file("damaged.exe"), damaged);
  EXPECT_FALSE(SlideZipOffsets(dir.file("damaged.exe"), 10));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("damaged.exe")) == damaged);
  EXPECT_FALSE(SlideZipOffsets(dir.file("missing.exe"), 10));
}

}  // namespace
