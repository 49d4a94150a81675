// arctool add writing BH archives: every method, with and without a password,
// read back by the engine's BH extractor to the sources.
#include <gtest/gtest.h>

#include <map>

#include "../Engine/EngineTestArchives.h"
#include "Exe/Archive/Engine/dozUnBH.h"
#include "TestKit/TestKit.h"

namespace {

class ArctoolBhTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(100000, 1));
    TestKit::WriteFile(dir.file("in/sub/more.txt"), EngineTest::Compressible(7000, 3));
    TestKit::WriteFile(dir.file("in/noise.bin"), EngineTest::Noise(30000, 5));
    TestKit::WriteFile(dir.file("in/empty.txt"), "");
  }
  void TearDown() override { ResetEngineContext(); }

  TestKit::TempDir dir;
};

TEST_F(ArctoolBhTest, ArchivesWrittenByAddExtractToTheirSources) {
  const auto sources = EngineTest::Tree(dir.file("in"));
  int run = 0;
  for (const std::string password : {"", "pass word"}) {
    for (const char* method : {"store", "deflate", "bzip2", "fuse"}) {
      const std::string archive = dir.file("a" + std::to_string(run) + ".bh");
      const std::string out = dir.file("o" + std::to_string(run++));
      std::vector<std::string> args = {ARCTOOL_PATH, "add", archive, ".", "--method", method};
      if (!password.empty()) args.insert(args.end(), {"--password", password});
      const TestKit::ToolResult added = TestKit::RunTool(args, dir.file("in"));
      ASSERT_EQ(added.exitCode, 0) << method << ": " << added.output;
      TUnBh reader;
      reader.SetArchiveFile(archive);
      reader.SetArcType(atBh);
      reader.SetExtractDir(out);
      reader.SetFileSpec({"*.*"});
      reader.SetPassword(password);
      EXPECT_EQ(reader.Extract(), 4) << method << " " << password;
      EXPECT_EQ(reader.FailedEntries(), 0) << method << " " << password;
      EXPECT_TRUE(EngineTest::Tree(out) == sources) << method << " " << password;
    }
  }
}

TEST_F(ArctoolBhTest, UnknownMethodIsRefused) {
  const TestKit::ToolResult added =
      TestKit::RunTool({ARCTOOL_PATH, "add", dir.file("x.bh"), ".", "--method", "ppmd"}, dir.file("in"));
  EXPECT_EQ(added.exitCode, 2);
}

}  // namespace
