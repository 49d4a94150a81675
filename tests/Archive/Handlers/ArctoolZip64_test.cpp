// arctool with ZIP archives that carry the 64-bit end records. An archive of
// more than 65,534 entries that we write ends with the standard Zip64 records
// and the 22-byte record with the archive comment alone: unzip, 7zz and
// Python show that comment (or none) and no warning, before and after the
// comment is edited and entries are deleted. Archives that end with the
// engine's own 64-bit record behind the standard ones (as we wrote them
// before) and archives zip writes with Zip64 records still list, test and
// take edits, and leave the edit in the standard form.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

using EngineTest::Python;
using EngineTest::RunPeer;

class ArctoolZip64Base {
 protected:
  TestKit::ToolResult Arctool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ARCTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return TestKit::RunTool(argv, dir.file("in"));
  }
  size_t ListedEntries(const std::string& archive) {
    const TestKit::ToolResult listed = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    std::istringstream lines(listed.output);
    size_t count = 0;
    for (std::string line; std::getline(lines, line);) count += line.find('\t') != std::string::npos;
    return count;
  }
  // unzip, 7zz and Python read the archive without a warning and show the
  // comment given as the archive's whole comment (the comment editor closes
  // the text with a zero byte, which unzip and 7zz do not show).
  void ExpectPeersReadCleanly(const std::string& archive, const std::string& comment, size_t entries) {
    const TestKit::ToolResult tested = TestKit::RunTool({"unzip", "-tq", archive}, dir.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_EQ(tested.output.find("warning"), std::string::npos) << tested.output;
    const std::string shown = RunPeer({"unzip", "-z", archive}, dir.path());
    EXPECT_EQ(shown, "Archive:  " + archive + "\n" + (comment.empty() ? "" : comment + "\n"));
    const std::string listed = RunPeer({"7zz", "l", "-bd", archive}, dir.path());
    EXPECT_EQ(listed.find("WARNING"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("Warnings"), std::string::npos) << listed;
    const size_t commentLine = listed.find("Comment = ");
    if (comment.empty()) {
      EXPECT_EQ(commentLine, std::string::npos) << listed;
    } else {
      EXPECT_EQ(listed.substr(commentLine, listed.find('\n', commentLine) - commentLine), "Comment = " + comment);
    }
    EXPECT_EQ(Python("import zipfile\nz=zipfile.ZipFile('" + archive +
                         "')\nprint(len(z.infolist()), z.testzip(), repr(z.comment.rstrip(b'\\0').decode()))",
                     dir.path()),
              std::to_string(entries) + " None " + "'" + comment + "'\n");
  }
  TestKit::TempDir dir;
};

class ArctoolZip64Test : public ArctoolZip64Base, public ::testing::Test {};

TEST_F(ArctoolZip64Test, PastSixtyFiveThousandEntriesPeersSeeOnlyTheArchiveComment) {
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("python3");
  constexpr size_t kFiles = 65540;
  EngineTest::WriteNumberedFiles(dir.file("in/many"), static_cast<int>(kFiles));
  const TestKit::ToolResult added = Arctool({"add", dir.file("many.zip"), "many"});
  ASSERT_EQ(added.exitCode, 0) << added.output;
  ExpectPeersReadCleanly("many.zip", "", kFiles);

  const TestKit::ToolResult commented = Arctool({"comment", dir.file("many.zip"), "--text", "zip64 note"});
  ASSERT_EQ(commented.exitCode, 0) << commented.output;
  ExpectPeersReadCleanly("many.zip", "zip64 note", kFiles);

  // f6553 and f65530 to f65539 go; the list still holds more than 65,534.
  const TestKit::ToolResult deleted = Arctool({"delete", dir.file("many.zip"), "many/f6553*"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.output;
  ExpectPeersReadCleanly("many.zip", "zip64 note", kFiles - 11);
  EXPECT_EQ(ListedEntries("many.zip"), kFiles - 11);
  const TestKit::ToolResult tested = Arctool({"test", dir.file("many.zip")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
}

// An archive with 64-bit end records made elsewhere (or by us before), and
// an edit of it through arctool.
enum class TZip64Input { OurOlderRecords, ZipForcedZip64 };

struct TZip64EditCase {
  const char* Name;
  TZip64Input Input;
  std::vector<std::string> Edit;  // arctool's command and its arguments after the archive
  std::string Comment;             // the archive comment afterwards
  size_t Entries;                  // entries afterwards
};

std::string CaseName(const ::testing::TestParamInfo<TZip64EditCase>& info) { return info.param.Name; }
// Failures name the case, not its bytes.
void PrintTo(const TZip64EditCase& c, std::ostream* out) { *out << c.Name; }

const std::vector<TZip64EditCase>& Zip64EditCases() {
  static const std::vector<TZip64EditCase> cases = {
      {"CommentOnOlderRecords", TZip64Input::OurOlderRecords, {"comment", "--text", "new note"}, "new note", 3},
      {"AddToOlderRecords", TZip64Input::OurOlderRecords, {"add", "c.txt"}, "older note", 4},
      {"DeleteFromOlderRecords", TZip64Input::OurOlderRecords, {"delete", "a.txt"}, "older note", 2},
      {"CommentOnZipForcedZip64", TZip64Input::ZipForcedZip64, {"comment", "--text", "new note"}, "new note", 3},
      {"AddToZipForcedZip64", TZip64Input::ZipForcedZip64, {"add", "c.txt"}, "", 4},
      {"DeleteFromZipForcedZip64", TZip64Input::ZipForcedZip64, {"delete", "a.txt"}, "", 2},
  };
  return cases;
}

// Our older ending: the standard Zip64 end record and locator, a 22-byte
// record whose comment length spans the engine's own 64-bit record, that
// record and the archive comment.
constexpr const char* kOlderEnding = R"(import struct
d = open('plain.zip', 'rb').read()
_, _, _, n, _, size, offset, _ = struct.unpack('<IHHHHIIH', d[-22:])
c = b'older note'
z64 = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, n, n, size, offset)
locator = struct.pack('<IIQI', 0x07064b50, 0, offset + size, 1)
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n, size, offset, 46 + len(c))
own = struct.pack('<IIIQQQQH', 0x06055b50, 0, 0, n, n, size, offset, len(c))
open('z64.zip', 'wb').write(d[:-22] + z64 + locator + end + own + c)
)";

class ArctoolZip64EditTest : public ArctoolZip64Base, public ::testing::TestWithParam<TZip64EditCase> {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/a.txt"), EngineTest::Compressible(4000, 1));
    TestKit::WriteFile(dir.file("in/b.txt"), "b\n");
    TestKit::WriteFile(dir.file("in/d.bin"), EngineTest::Noise(3000, 2));
    TestKit::WriteFile(dir.file("in/c.txt"), "c\n");
  }
  // z64.zip with a.txt, b.txt and d.bin.
  void MakeInput(TZip64Input input) {
    const std::vector<std::string> files = {"a.txt", "b.txt", "d.bin"};
    std::vector<std::string> zip = {"zip", "-q"};
    if (input == TZip64Input::ZipForcedZip64) zip.push_back("-fz");
    zip.push_back(dir.file(input == TZip64Input::ZipForcedZip64 ? "z64.zip" : "plain.zip"));
    zip.insert(zip.end(), files.begin(), files.end());
    RunPeer(zip, dir.file("in"));
    if (input == TZip64Input::OurOlderRecords) Python(kOlderEnding, dir.path());
  }
};

TEST_P(ArctoolZip64EditTest, TheArchiveReadsAndTheEditLeavesStandardRecords) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("python3");
  const TZip64EditCase& c = GetParam();
  MakeInput(c.Input);
  EXPECT_EQ(ListedEntries("z64.zip"), 3u);
  const TestKit::ToolResult tested = Arctool({"test", dir.file("z64.zip")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;

  std::vector<std::string> edit = {c.Edit.front(), dir.file("z64.zip")};
  edit.insert(edit.end(), c.Edit.begin() + 1, c.Edit.end());
  const TestKit::ToolResult run = Arctool(edit);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ExpectPeersReadCleanly("z64.zip", c.Comment, c.Entries);
  EXPECT_EQ(ListedEntries("z64.zip"), c.Entries);
}

INSTANTIATE_TEST_SUITE_P(Edits, ArctoolZip64EditTest, ::testing::ValuesIn(Zip64EditCases()), CaseName);

}  // namespace
