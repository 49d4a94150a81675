// arctool writing to a ZIP archive that other bytes stand in front of: a
// self-extractor made of a shell script followed by the archive. Adding,
// deleting and changing comments keep the script in front byte for byte, so
// the file still unpacks itself, and the entries are recorded at their
// places in the whole file, so that unzip and 7zz read the result without a
// warning. The input is the script with a zip-made archive appended as it
// stands (offsets counted from the archive's start), or the same after
// zip -A (offsets counted from the file's start). Deleting every entry
// leaves the empty archive alone, as it does of a plain one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

using EngineTest::RunPeer;
using EngineTest::Tree;

// Unpacks the archive behind it into the folder given; binary bytes follow
// the script, as they do behind a program.
std::string SelfExtractorScript() {
  return "#!/bin/sh\nexec unzip -qo \"$0\" -d \"$1\"\n" + EngineTest::Noise(3000, 5);
}

enum class TInput { Appended, Adjusted };

struct TPrefixCase {
  const char* Name;
  TInput Input;
  std::vector<std::string> Edit;  // arctool's command and arguments after the archive
  std::vector<std::string> Names;  // what the archive holds afterwards
};

std::string CaseName(const ::testing::TestParamInfo<TPrefixCase>& info) { return info.param.Name; }
// Failures name the case, not its bytes.
void PrintTo(const TPrefixCase& c, std::ostream* out) { *out << c.Name; }

const std::vector<TPrefixCase>& PrefixCases() {
  static const std::vector<TPrefixCase> cases = {
      {"AddToAppended", TInput::Appended, {"add", "c.txt"}, {"a.txt", "b.txt", "c.txt", "sub/d.txt"}},
      {"DeleteFromAppended", TInput::Appended, {"delete", "a.txt"}, {"b.txt", "sub/d.txt"}},
      {"EntryCommentInAppended", TInput::Appended, {"comment", "--entry", "a.txt", "--text", "note"},
       {"a.txt", "b.txt", "sub/d.txt"}},
      {"AddToAdjusted", TInput::Adjusted, {"add", "c.txt"}, {"a.txt", "b.txt", "c.txt", "sub/d.txt"}},
      {"DeleteFromAdjusted", TInput::Adjusted, {"delete", "sub/d.txt"}, {"a.txt", "b.txt"}},
      {"EntryCommentInAdjusted", TInput::Adjusted, {"comment", "--entry", "b.txt", "--text", "note"},
       {"a.txt", "b.txt", "sub/d.txt"}},
      {"ArchiveCommentInAdjusted", TInput::Adjusted, {"comment", "--text", "archive note"},
       {"a.txt", "b.txt", "sub/d.txt"}},
  };
  return cases;
}

class ArctoolZipPrefixTest : public ::testing::TestWithParam<TPrefixCase> {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/a.txt"), EngineTest::Compressible(5000, 1));
    TestKit::WriteFile(dir.file("in/b.txt"), "b\n");
    TestKit::WriteFile(dir.file("in/sub/d.txt"), EngineTest::Noise(2000, 3));
    TestKit::WriteFile(dir.file("in/c.txt"), EngineTest::Compressible(700, 4));
  }
  // sfx.zip: the script with a zip-made archive of a.txt, b.txt and sub/
  // behind it.
  void MakeSelfExtractor(TInput input) {
    RunPeer({"zip", "-qr", dir.file("plain.zip"), "a.txt", "b.txt", "sub"}, dir.file("in"));
    TestKit::WriteFile(dir.file("sfx.zip"), SelfExtractorScript() + TestKit::ReadFile(dir.file("plain.zip")));
    if (input == TInput::Adjusted) RunPeer({"zip", "-qA", dir.file("sfx.zip")}, dir.path());
  }
  // The files of in/ that the archive should hold.
  std::map<std::string, std::string> Expected(const std::vector<std::string>& names) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names) files[name] = TestKit::ReadFile(dir.file("in/" + name));
    return files;
  }
  // Only the files of a tree, without its folders.
  static std::map<std::string, std::string> FilesOf(std::map<std::string, std::string> tree) {
    std::erase_if(tree, [](const auto& entry) { return entry.second == "/"; });
    return tree;
  }
  TestKit::TempDir dir;
};

TEST_P(ArctoolZipPrefixTest, TheBytesInFrontStayAndPeersReadTheResultWithoutWarning) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  const TPrefixCase& c = GetParam();
  MakeSelfExtractor(c.Input);
  std::vector<std::string> edit = {ARCTOOL_PATH, c.Edit.front(), dir.file("sfx.zip")};
  edit.insert(edit.end(), c.Edit.begin() + 1, c.Edit.end());
  const TestKit::ToolResult run = TestKit::RunTool(edit, dir.file("in"));
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const std::string script = SelfExtractorScript();
  EXPECT_EQ(TestKit::ReadFile(dir.file("sfx.zip")).substr(0, script.size()), script) << "the bytes in front";
  const TestKit::ToolResult tested = TestKit::RunTool({"unzip", "-t", "sfx.zip"}, dir.path());
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_EQ(tested.output.find("warning"), std::string::npos) << tested.output;
  RunPeer({"7zz", "t", "-bd", "sfx.zip"}, dir.path());
  RunPeer({"7zz", "x", "-bd", "-y", "-o" + dir.file("7z"), "sfx.zip"}, dir.path());
  EXPECT_EQ(FilesOf(Tree(dir.file("7z"))), Expected(c.Names));
  // The file still unpacks itself.
  RunPeer({"sh", dir.file("sfx.zip"), dir.file("out")}, dir.path());
  EXPECT_EQ(FilesOf(Tree(dir.file("out"))), Expected(c.Names));
}

INSTANTIATE_TEST_SUITE_P(Edits, ArctoolZipPrefixTest, ::testing::ValuesIn(PrefixCases()), CaseName);

// Deleting every entry leaves what it leaves of a plain archive: the empty
// archive alone, without the bytes in front, since no reader opens an end
// record of no entries behind them. It lists, tests and extracts empty here,
// unzip and 7zz open it, and it takes files again.
TEST_F(ArctoolZipPrefixTest, DeletingEveryEntryLeavesTheEmptyArchiveOfAPlainOne) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  const std::vector<std::string> everything = {"a.txt", "b.txt", "sub/"};
  for (const TInput input : {TInput::Appended, TInput::Adjusted}) {
    SCOPED_TRACE(input == TInput::Appended ? "appended" : "adjusted");
    MakeSelfExtractor(input);
    for (const std::string archive : {"plain.zip", "sfx.zip"}) {
      std::vector<std::string> command = {ARCTOOL_PATH, "delete", dir.file(archive)};
      command.insert(command.end(), everything.begin(), everything.end());
      const TestKit::ToolResult deleted = TestKit::RunTool(command, dir.path());
      ASSERT_EQ(deleted.exitCode, 0) << archive << "\n" << deleted.output;
    }
    EXPECT_TRUE(TestKit::ReadFile(dir.file("sfx.zip")) == TestKit::ReadFile(dir.file("plain.zip")))
        << "the emptied archive is not the one a plain archive leaves";
    const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", "sfx.zip"}, dir.path());
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output, "");
    const TestKit::ToolResult tested = TestKit::RunTool({ARCTOOL_PATH, "test", "sfx.zip"}, dir.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const TestKit::ToolResult extracted =
        TestKit::RunTool({ARCTOOL_PATH, "extract", "sfx.zip", "--dest", dir.file("out")}, dir.path());
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(Tree(dir.file("out")).empty());
    const TestKit::ToolResult peerList = TestKit::RunTool({"unzip", "-l", "sfx.zip"}, dir.path());
    EXPECT_NE(peerList.output.find("zipfile is empty"), std::string::npos) << peerList.output;
    EXPECT_EQ(peerList.output.find("extra bytes"), std::string::npos) << peerList.output;
    RunPeer({"7zz", "l", "-bd", "sfx.zip"}, dir.path());

    const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", dir.file("sfx.zip"), "c.txt"}, dir.file("in"));
    EXPECT_EQ(added.exitCode, 0) << added.output;
    RunPeer({"unzip", "-tq", "sfx.zip"}, dir.path());
    RunPeer({"7zz", "x", "-bd", "-y", "-o" + dir.file("7z"), "sfx.zip"}, dir.path());
    EXPECT_EQ(FilesOf(Tree(dir.file("7z"))), Expected({"c.txt"}));
    for (const char* made : {"plain.zip", "sfx.zip", "out", "7z"}) fs::remove_all(dir.file(made));
  }
}

}  // namespace
