// arctool at the machine's limits: a process allowed few file descriptors
// extracts and adds trees of many folders whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

class ArctoolLimitsTest : public ::testing::Test {
 protected:
  TestKit::TempDir dir;
};

// 90 folders (30 with Korean names, each holding two), three files in each
// folder below (one empty), and an empty folder.
void MakeManyFolders(const std::string& root) {
  for (int top = 0; top < 30; ++top)
    for (int sub = 0; sub < 2; ++sub) {
      const std::string folder = root + "/폴더 " + std::to_string(top) + "/하위 " + std::to_string(sub);
      TestKit::WriteFile(folder + "/문서.txt", EngineTest::Compressible(3000 + 100 * top, top));
      TestKit::WriteFile(folder + "/data.bin", EngineTest::Noise(500 + 10 * sub, static_cast<uint32_t>(top)));
      TestKit::WriteFile(folder + "/빈 파일", "");
    }
  fs::create_directories(root + "/빈 폴더");
}

// arctool run with at most 32 file descriptors open.
TestKit::ToolResult WithFewDescriptors(std::vector<std::string> args, const std::string& cwd) {
  args.insert(args.begin(), {"prlimit", "--nofile=32", ARCTOOL_PATH});
  return TestKit::RunTool(args, cwd);
}

}  // namespace

// A tree of many more folders than the process may hold descriptors, packed
// by peers and by arctool, each made and extracted with 32 descriptors: every
// file and folder comes out whole. The extraction once held a descriptor for
// each of the last 256 folders it wrote into, and under a low limit failed
// every file after the twentieth folder as one it could not open.
TEST_F(ArctoolLimitsTest, ManyFoldersAreAddedAndExtractedWholeWithFewDescriptors) {
  for (const char* tool : {"prlimit", "zip", "7zz"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string source = dir.file("src");
  MakeManyFolders(source);
  const std::map<std::string, std::string> tree = EngineTest::Tree(source);
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("peer.zip"), "."}, source).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", dir.file("peer.7z"), "."}, source).exitCode, 0);
  std::vector<std::string> archives = {"peer.zip", "peer.7z"};
  for (const char* made : {"a.zip", "a.lzh", "a.tar", "a.cab", "a.iso"}) {
    const TestKit::ToolResult added =
        WithFewDescriptors({"add", dir.file(made), "."}, source);
    EXPECT_EQ(added.exitCode, 0) << made << ": " << added.output;
    archives.push_back(made);
  }
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    const std::string out = dir.file("out-" + archive);
    const TestKit::ToolResult extracted = WithFewDescriptors({"extract", dir.file(archive), "--dest", out}, ".");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    // A cabinet holds no folders: its empty folder is not there to come out.
    std::map<std::string, std::string> expected = tree;
    if (archive.ends_with(".cab")) expected.erase("빈 폴더");
    EXPECT_TRUE(EngineTest::Tree(out) == expected) << extracted.output;
  }
}
