// arctool recognises an archive by its bytes, not by its name: archives made
// by the peers under a wrong extension, none, an upper-case one or behind a
// program extract to their sources; a TAR packed by compress as .taz gives
// a .tar beside it and leaves the archive alone; empty, tiny and text files
// named .zip, and a folder or a named pipe named so, are refused without
// output, the pipe at once, without waiting for a writer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

using EngineTest::RunPeer;
using EngineTest::Tree;

class ArctoolRecognitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 120; ++i)
      TestKit::WriteFile(dir.file("in/문서 " + std::to_string(i % 4) + "/파일 " + std::to_string(i) + ".txt"),
                         EngineTest::Compressible(size_t(300 + 37 * i), i));
    TestKit::WriteFile(dir.file("in/빈 파일.txt"), "");
    TestKit::WriteFile(dir.file("in/noise.bin"), EngineTest::Noise(40000, 7));
  }
  // Under a time limit: a run that waits for ever fails instead of holding
  // the suite.
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", TestKit::kChildTimeout, ARCTOOL_PATH});
    return TestKit::RunTool(args, dir.path());
  }
  TestKit::TempDir dir;
};

TEST_F(ArctoolRecognitionTest, PeerArchivesUnderAnyNameExtractToTheirSources) {
  for (const char* tool : {"zip", "tar"}) MOFRA_REQUIRE_TOOL(tool);
  RunPeer({"zip", "-qr", "../made.zip", "."}, dir.file("in"));
  RunPeer({"tar", "-cf", "../made.tar", "."}, dir.file("in"));
  const std::string zip = TestKit::ReadFile(dir.file("made.zip"));
  const std::string program = TestKit::ReadFile("/bin/true");
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"zip named.lzh", zip},
      {"zip without extension", zip},
      {"UPPER.ZIP", zip},
      {"zeros before.zip", std::string(1000, '\0') + zip},
      {"behind a program.zip", program + zip},
      {"tar named.zip", TestKit::ReadFile(dir.file("made.tar"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestKit::WriteFile(dir.file(c.name), c.bytes);
    const std::string out = "out/" + c.name;
    const TestKit::ToolResult extracted = Arctool({"extract", dir.file(c.name), "--dest", dir.file(out)});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(Tree(dir.file(out)) == Tree(dir.file("in")));
  }
}

// compress names a TAR it packs .taz: the file inside is that TAR, as
// gzip -d names it, so extracting beside the archive writes x.tar and never
// offers to put the TAR in the archive's place.
TEST_F(ArctoolRecognitionTest, ATarPackedByCompressAsTazGivesItsTarBesideIt) {
  for (const char* tool : {"tar", "compress"}) MOFRA_REQUIRE_TOOL(tool);
  RunPeer({"tar", "-cf", "../자료.tar", "."}, dir.file("in"));
  const std::string tar = TestKit::ReadFile(dir.file("자료.tar"));
  const std::string packed = RunPeer({"compress", "-c", "자료.tar"}, dir.path());
  fs::remove(dir.file("자료.tar"));
  for (const std::string archive : {"자료.taz", "자료.TAZ"}) {
    SCOPED_TRACE(archive);
    TestKit::WriteFile(dir.file(archive), packed);
    const TestKit::ToolResult listed = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("자료.tar\t"), std::string::npos) << listed.output;
    const TestKit::ToolResult extracted =
        Arctool({"extract", dir.file(archive), "--dest", dir.path(), "--overwrite"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(TestKit::ReadFile(dir.file(archive)) == packed);
    EXPECT_TRUE(TestKit::ReadFile(dir.file("자료.tar")) == tar);
    fs::remove(dir.file("자료.tar"));
  }
}

TEST_F(ArctoolRecognitionTest, FilesAndFoldersThatAreNoArchiveAreRefusedWithoutOutput) {
  TestKit::WriteFile(dir.file("empty.zip"), "");
  TestKit::WriteFile(dir.file("two bytes.zip"), "PK");
  TestKit::WriteFile(dir.file("nineteen bytes.zip"), std::string("PK\3\4") + std::string(15, 'x'));
  TestKit::WriteFile(dir.file("text.zip"), "이것은 압축 파일이 아닙니다.\nJust a note.\n");
  fs::create_directories(dir.file("folder.zip/inside"));
  // Another program may put a pipe where an archive was: reading it to see
  // what it is would wait until something writes to it.
  ASSERT_EQ(::mkfifo(dir.file("파이프.zip").c_str(), 0600), 0);
  for (const char* name :
       {"empty.zip", "two bytes.zip", "nineteen bytes.zip", "text.zip", "folder.zip", "파이프.zip"}) {
    SCOPED_TRACE(name);
    for (const char* command : {"list", "test"})
      EXPECT_EQ(Arctool({command, dir.file(name)}).exitCode, 2);
    EXPECT_EQ(Arctool({"extract", dir.file(name), "--dest", dir.file("out")}).exitCode, 2);
    EXPECT_TRUE(!fs::exists(dir.file("out")) || fs::is_empty(dir.file("out")));
  }
}

}  // namespace
