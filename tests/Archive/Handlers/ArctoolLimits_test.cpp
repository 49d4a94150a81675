// arctool at the machine's limits: a process allowed few file descriptors
// extracts and adds trees of many folders whole, a change that fills the
// disk while it copies the archive says the disk is full and keeps the
// archive, and archives on a read-only mount are read but never changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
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

// Each change of an archive on a file system with room for a part of its
// copy, and a self-extractor made there: the copy fills the disk, the run
// says so naming the file it was writing and fails, the archive stays as it
// was and nothing else is left. A comment and a self-extractor once said only
// that writing had failed.
TEST_F(ArctoolLimitsTest, AChangeThatFillsTheDiskSaysSoAndKeepsTheArchive) {
  MOFRA_REQUIRE_TOOL("unshare");
  TestKit::WriteFile(dir.file("in/big.bin"), EngineTest::Noise(700000, 3));
  TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(20000, 4));
  TestKit::WriteFile(dir.file("in/new.txt"), "new");
  ASSERT_EQ(TestKit::RunTool({ARCTOOL_PATH, "add", dir.file("a.zip"), "big.bin", "text.txt"}, dir.file("in")).exitCode,
            0);
  struct TCase {
    const char* What;
    std::vector<std::string> Args;  // after the archive's name
    const char* Named;              // the file the disk-full line names
  };
  const std::vector<TCase> cases = {
      {"comment", {"comment", "--text", "새 설명"}, "a.zip"},
      {"entry comment", {"comment", "--entry", "text.txt", "--text", "설명"}, "a.zip"},
      {"delete", {"delete", "text.txt"}, "a.zip"},
      {"add", {"add", "new.txt"}, "a.zip"},
      {"sfx", {"sfx", "a.exe"}, "a.exe"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::string command = "\"$2\" '" + c.Args[0] + "' a.zip";
    for (size_t i = 1; i < c.Args.size(); ++i) command += " '" + c.Args[i] + "'";
    const std::string mountPoint = dir.file(std::string("full ") + c.What);
    fs::create_directories(mountPoint);
    const std::optional<TestKit::ToolResult> run = TestKit::RunOnSmallFileSystem(
        mountPoint, "1m",
        "cp \"$3\" \"$1/a.zip\" && cp \"$4\" \"$1/new.txt\" && cd \"$1\" || exit 78\n" + command +
            " 2>&1; echo \"exit $?\"; cmp -s a.zip \"$3\" && echo same; ls -A\n",
        {ARCTOOL_PATH, dir.file("a.zip"), dir.file("in/new.txt")});
    if (!run) GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_NE(run->output.find("<" + std::string(c.Named) + ">\t디스크가 꽉 찾습니다.\n"), std::string::npos)
        << run->output;
    EXPECT_TRUE(run->output.ends_with("exit 1\nsame\na.zip\nnew.txt\n")) << run->output;
  }
}

// Archives on a file system mounted read-only: they are listed, tested and
// extracted elsewhere whole; each change, and a self-extractor made beside
// them, is refused saying the disk is write-protected, and nothing changes.
// (The archive was called a read-only file, which no answer could mend, and
// the self-extractor a file that could not be opened.)
TEST_F(ArctoolLimitsTest, ArchivesOnAReadOnlyMountAreReadAndEveryChangeIsRefusedWithTheReason) {
  MOFRA_REQUIRE_TOOL("unshare");
  TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(20000, 4));
  TestKit::WriteFile(dir.file("in/하위/data.bin"), EngineTest::Noise(5000, 5));
  TestKit::WriteFile(dir.file("in/new.txt"), "new");
  const std::map<std::string, std::string> tree = {{"text.txt", TestKit::ReadFile(dir.file("in/text.txt"))},
                                                   {"하위", "/"},
                                                   {"하위/data.bin", TestKit::ReadFile(dir.file("in/하위/data.bin"))}};
  const std::vector<std::string> archives = {"a.zip", "a.lzh"};
  for (const std::string& archive : archives)
    ASSERT_EQ(TestKit::RunTool({ARCTOOL_PATH, "add", dir.file(archive), "text.txt", "하위"}, dir.file("in")).exitCode,
              0);
  const std::vector<std::vector<std::string>> changes = {
      {"comment", "a.zip", "--text", "새 설명"}, {"comment", "a.zip", "--entry", "text.txt", "--text", "설명"},
      {"delete", "a.zip", "text.txt"},           {"add", "a.zip", "new.txt"},
      {"delete", "a.lzh", "text.txt"},           {"add", "a.lzh", "new.txt"},
      {"sfx", "a.zip", "a.exe"}};
  std::string script = "cp \"$3\" \"$4\" \"$5\" \"$1\" && mount -o remount,ro \"$1\" && cd \"$1\" || exit 78\n";
  for (const std::string& archive : archives)
    for (const char* command : {"list", "test"})
      script += "\"$2\" " + std::string(command) + " " + archive + " >/dev/null 2>&1; echo \"" + command + " " +
                archive + " exit $?\"\n";
  for (const std::string& archive : archives)
    script += "\"$2\" extract " + archive + " --dest \"$6/" + archive + "\" >/dev/null 2>&1; echo \"extract " +
              archive + " exit $?\"\n";
  for (const std::vector<std::string>& change : changes) {
    std::string line = "\"$2\"";
    for (const std::string& arg : change) line += " '" + arg + "'";
    script += "echo '== " + change[0] + " " + change[1] + "'; " + line + " 2>&1; echo \"exit $?\"\n";
  }
  script += "cmp a.zip \"$3\" && cmp a.lzh \"$4\" && echo same; ls -A\n";
  const std::string mountPoint = dir.file("mounted");
  fs::create_directories(mountPoint);
  const std::optional<TestKit::ToolResult> run =
      TestKit::RunOnSmallFileSystem(mountPoint, "1m", script,
                                    {ARCTOOL_PATH, dir.file("a.zip"), dir.file("a.lzh"), dir.file("in/new.txt"),
                                     dir.file("out")});
  if (!run) GTEST_SKIP() << "no small file system can be mounted here";
  if (run->exitCode == 78) GTEST_SKIP() << "the small file system cannot be mounted read-only: " << run->output;
  for (const std::string& archive : archives) {
    for (const char* command : {"list", "test", "extract"})
      EXPECT_NE(run->output.find(std::string(command) + " " + archive + " exit 0\n"), std::string::npos)
          << run->output;
    EXPECT_TRUE(EngineTest::Tree(dir.file("out/" + archive)) == tree) << archive;
  }
  const std::string writeProtected = "\t디스크에 쓰기 방지가 설정되어있어서 쓸 수 없습니다.\nexit 1\n";
  for (const std::vector<std::string>& change : changes) {
    SCOPED_TRACE(change[0] + " " + change[1]);
    const size_t at = run->output.find("== " + change[0] + " " + change[1] + "\n");
    ASSERT_NE(at, std::string::npos) << run->output;
    const std::string part = run->output.substr(at, run->output.find("exit ", at) + 7 - at);
    const std::string named = change[0] == "sfx" ? "a.exe" : change[1];
    EXPECT_NE(part.find("<" + named + ">" + writeProtected), std::string::npos) << part;
  }
  EXPECT_TRUE(run->output.ends_with("same\na.lzh\na.zip\nnew.txt\n")) << run->output;
}
