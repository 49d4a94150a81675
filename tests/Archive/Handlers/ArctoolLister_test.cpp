// arctool list over archives made by peers, through the engine's lister:
// names and sizes as the peers stored them, with "/" between folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace {

class ArctoolListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/a.txt"), EngineTest::Compressible(20000));
    TestKit::WriteFile(dir.file("in/b.bin"), EngineTest::Noise(3000, 9));
  }

  // "path|size" of every listed entry, sorted.
  std::vector<std::string> List(const std::string& archive) {
    const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file(archive)});
    EXPECT_EQ(listed.exitCode, 0) << archive << ": " << listed.output;
    std::vector<std::string> result;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string path, size;
      std::getline(fields, path, '\t');
      std::getline(fields, size, '\t');
      result.push_back(path + "|" + size);
    }
    std::sort(result.begin(), result.end());
    return result;
  }

  TestKit::TempDir dir;
};

TEST_F(ArctoolListerTest, PeerArchivesListTheirEntries) {
  struct Case {
    const char* tool;
    std::vector<std::string> argv;
    std::string archive;
    std::vector<std::string> expected;
  } cases[] = {
      {"gcab", {"gcab", "-cz", "../x.cab", "a.txt", "b.bin"}, "x.cab", {"a.txt|20000", "b.bin|3000"}},
      {"arc", {"arc", "a", "../x.arc", "a.txt", "b.bin"}, "x.arc", {"a.txt|20000", "b.bin|3000"}},
      {"arj", {"arj", "a", "../x.arj", "a.txt", "b.bin"}, "x.arj", {"a.txt|20000", "b.bin|3000"}},
  };
  for (const Case& c : cases) {
    if (!TestKit::HaveTool(c.tool)) continue;
    EngineTest::RunPeer(c.argv, dir.file("in"));
    EXPECT_EQ(List(c.archive), c.expected) << c.archive;
  }
}

TEST_F(ArctoolListerTest, BhArchiveWrittenByAddListsItsEntries) {
  ASSERT_EQ(TestKit::RunTool({ARCTOOL_PATH, "add", dir.file("x.bh"), "a.txt", "b.bin"}, dir.file("in")).exitCode, 0);
  EXPECT_EQ(List("x.bh"), (std::vector<std::string>{"a.txt|20000", "b.bin|3000"}));
}

}  // namespace

namespace {

// HA archives are listed (never extracted): two entries written to the
// format's layout, one of them behind a stored path that the list leaves out.
TEST(ArctoolHaLister, ListsTheEntriesOfAnHaArchive) {
  TestKit::TempDir dir;
  EngineTest::Python(
      "import struct\n"
      "def entry(path,name,data):\n"
      "  return struct.pack('<BIIII',0x20,len(data),len(data),0,0)+path+b'\\0'+name+b'\\0'+b'\\x01\\x20'+data\n"
      "open('x.ha','wb').write(b'HA'+struct.pack('<H',2)+entry(b'sub/',b'a.txt',b'alpha')+entry(b'',b'b.bin',b'bb'))\n",
      dir.path());
  const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file("x.ha")});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_EQ(listed.output.substr(0, 8), "a.txt\t5\t");
  EXPECT_NE(listed.output.find("\nb.bin\t2\t"), std::string::npos) << listed.output;
}

}  // namespace
