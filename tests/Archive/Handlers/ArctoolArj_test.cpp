// arctool end to end over ARJ archives made at test time by Debian's arj:
// single archives and sets spread over volumes, with arj's own extraction as
// the judge.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

class ArctoolArjTest : public ::testing::Test {
 protected:
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  // arj itself extracts the archive into folder: the expected tree.
  std::map<std::string, std::string> ArjTree(const std::string& archive, const std::string& folder) {
    fs::create_directories(dir.file(folder));
    EngineTest::RunPeer({"arj", "x", "-v", "-y", dir.file(archive)}, dir.file(folder));
    return EngineTest::Tree(dir.file(folder));
  }
  TestKit::TempDir dir;
};

// An entry spread over three volumes comes out whole: each continuing piece
// is appended to the file this run began, without a replace question that
// nobody answers (arctool keeps existing files).
TEST_F(ArctoolArjTest, EntrySpreadOverVolumesExtractsWhole) {
  MOFRA_REQUIRE_TOOL("arj");
  const std::string big = EngineTest::Noise(3000000, 43);
  TestKit::WriteFile(dir.file("in/big.bin"), big);
  TestKit::WriteFile(dir.file("in/small.txt"), EngineTest::Compressible(20000, 3));
  EngineTest::RunPeer({"arj", "a", "-y", "-v1000000", "-m1", "../v.arj", "big.bin", "small.txt"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("v.a02")));

  const TestKit::ToolResult list = Arctool({"list", dir.file("v.arj")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("big.bin\t3000000\t"), std::string::npos) << list.output;

  const TestKit::ToolResult extract = Arctool({"extract", dir.file("v.arj"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/big.bin")) == big);
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == ArjTree("v.arj", "judge"));
  const TestKit::ToolResult test = Arctool({"test", dir.file("v.arj")});
  EXPECT_EQ(test.exitCode, 0) << test.output;
}

// arj on Unix stamps entries with Unix time: the listing and the extracted
// files carry the source's modification time.
TEST_F(ArctoolArjTest, UnixStampedEntriesKeepTheirDates) {
  MOFRA_REQUIRE_TOOL("arj");
  TestKit::WriteFile(dir.file("in/dated.txt"), "dated\n");
  const timespec times[2] = {{1262349296, 0}, {1262349296, 0}};  // 2010-01-01 12:34:56 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("in/dated.txt").c_str(), times, 0), 0);
  EngineTest::RunPeer({"arj", "a", "-y", "../d.arj", "dated.txt"}, dir.file("in"));
  const TestKit::ToolResult list = Arctool({"list", dir.file("d.arj")});
  EXPECT_NE(list.output.find("dated.txt\t6\t"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("2010-01-01 "), std::string::npos) << list.output;
  ASSERT_EQ(Arctool({"extract", dir.file("d.arj"), "--dest", dir.file("out")}).exitCode, 0);
  struct stat status {};
  ASSERT_EQ(::stat(dir.file("out/dated.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1262349296);
}

}  // namespace
