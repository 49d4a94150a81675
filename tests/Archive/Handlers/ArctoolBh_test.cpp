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

// BH has no mark for a UTF-8 name: a name the legacy code page cannot hold
// ("café", Thai) was stored in UTF-8 and read back in the legacy code page as
// other letters ("caf챕.txt"), in the listing and in the extracted files.
// Such names now carry the Unicode path block; Korean names stay CP949.
TEST(ArctoolBhNames, NamesTheLegacyCodePageCannotHoldListAndExtractAsAdded) {
  TestKit::TempDir dir;
  const std::vector<std::string> names = {"café.txt", "ภาษา/문서.txt", "Ñandú/niño.txt", "한글 폴더/체크.txt",
                                          "emoji 😀.txt", "plain.txt"};
  for (const std::string& name : names) TestKit::WriteFile(dir.file("in/" + name), name + "\n");
  const auto arctool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.file("in"));
  };
  const std::string archive = dir.file("names.bh");
  const TestKit::ToolResult added = arctool({"add", archive, "."});
  ASSERT_EQ(added.exitCode, 0) << added.output;

  const TestKit::ToolResult listed = arctool({"list", archive});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  for (const std::string& name : names)
    EXPECT_NE(listed.output.find(name + "\t"), std::string::npos) << name << "\n" << listed.output;
  const TestKit::ToolResult extracted = arctool({"extract", archive, "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("in")));
  // What Korean Windows tools read stays as it was: the CP949 bytes of "체크".
  EXPECT_NE(TestKit::ReadFile(archive).find("\xC3\xBC\xC5\xA9.txt"), std::string::npos);
}

}  // namespace
