// arctool test of ZIP archives made by zip, with unzip as the judge: a tree
// of hundreds of small files (Korean names, empty files and folders) and a
// few large ones tests clean; a damaged entry, sizes that disagree with the
// data and a directory that breaks off in the middle each fail the run, and
// the damage is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

const std::string kDamageText = "파일의 헤더가 손상되었습니다.";

class ArctoolZipTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 600 small files of 0-299 bytes in 30 folders, a large compressible
    // file (decoded as a stream) and random bytes zip stores.
    for (int folder = 0; folder < 30; ++folder)
      for (int file = 0; file < 20; ++file)
        TestKit::WriteFile(dir.file("tree/폴더" + std::to_string(folder) + "/파일" + std::to_string(file) + ".txt"),
                           EngineTest::Compressible(size_t((folder * 20 + file) * 37 % 300), folder * 100 + file));
    TestKit::WriteFile(dir.file("tree/큰/large.txt"), EngineTest::Compressible(600000, 1));
    TestKit::WriteFile(dir.file("tree/큰/noise.bin"), EngineTest::Noise(200000, 2));
    fs::create_directories(dir.file("tree/빈 폴더/더 깊이"));
  }

  TestKit::ToolResult Arctool(const std::string& archive) {
    return TestKit::RunTool({ARCTOOL_PATH, "test", dir.file(archive)}, dir.path());
  }
  // The same run with the system's fast deflate libraries left unloaded:
  // every entry decoded by zlib, as a stream.
  TestKit::ToolResult ArctoolOnZlib(const std::string& archive) {
    return TestKit::RunTool({"env", "MOFRA_DEFLATE_LIBS=off", ARCTOOL_PATH, "test", dir.file(archive)}, dir.path());
  }
  // The error window's lines of a run ("<entry>" TAB text): the names the
  // progress shows between them depend on the clock.
  static std::vector<std::string> ErrorLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);)
      if (line.find('\t') != std::string::npos) lines.push_back(line);
    return lines;
  }
  int UnzipTest(const std::string& archive) {
    return TestKit::RunTool({"unzip", "-tq", dir.file(archive)}, dir.path()).exitCode;
  }
  // Makes tree.zip with zip, then `name` from it through a Python snippet
  // that changes `data` (a bytearray of the archive; zipfile's view of it
  // is `infos`, by name; data_start and central_of give where an entry's
  // data and its central record begin, claim_size sets the unpacked size
  // both headers of an entry give).
  void MakeDamaged(const std::string& name, const std::string& change) {
    const std::string script = R"(
import zipfile, struct
data = bytearray(open("tree.zip", "rb").read())
def raw(i): return i.filename.encode("utf-8" if i.flag_bits & 0x800 else "cp437")
infos = {raw(i).decode("utf-8"): i for i in zipfile.ZipFile("tree.zip").infolist()}
def data_start(i): return i.header_offset + 30 + len(raw(i)) + struct.unpack_from("<H", data, i.header_offset + 28)[0]
def central_of(i): return data.find(raw(i), data.find(b"PK\x01\x02")) - 46
def claim_size(name, size):
    i = infos[name]
    central = central_of(i)
    assert data[central:central + 4] == b"PK\x01\x02"
    struct.pack_into("<I", data, i.header_offset + 22, size(i.file_size))
    struct.pack_into("<I", data, central + 24, size(i.file_size))
)" + change + R"(
open(")" + name + R"(", "wb").write(bytes(data))
)";
    const TestKit::ToolResult made = TestKit::RunTool({"python3", "-c", script}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  void MakeTreeZip() {
    const TestKit::ToolResult zipped = TestKit::RunTool({"zip", "-q", "-r", "../tree.zip", "."}, dir.file("tree"));
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
  }

  TestKit::TempDir dir;
};

TEST_F(ArctoolZipTestTest, SoundTreeTestsCleanAsUnzipFindsIt) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MakeTreeZip();
  ASSERT_EQ(UnzipTest("tree.zip"), 0);
  const TestKit::ToolResult tested = Arctool("tree.zip");
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_EQ(tested.output.find('\t'), std::string::npos) << "an error line: " << tested.output;
}

// An archive comment holding an end record's signature (which fools unzip
// into an empty archive): test passes clean, and extract gives the tree 7zz
// extracts from it.
TEST_F(ArctoolZipTestTest, EndRecordSignatureInTheCommentTestsAndExtractsClean) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  MakeTreeZip();
  MakeDamaged("noted.zip", R"(
end = data.rfind(b"PK\x05\x06")
comment = b"note PK\x05\x06" + bytes(18) + b" end"
struct.pack_into("<H", data, end + 20, len(comment))
data += comment
)");
  const TestKit::ToolResult tested = Arctool("noted.zip");
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_EQ(ErrorLines(tested.output), std::vector<std::string>{});
  const TestKit::ToolResult extracted =
      TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file("noted.zip"), "--dest", dir.file("out")}, dir.path());
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-o" + dir.file("peer"), dir.file("noted.zip")}, dir.path()).exitCode, 0);
  EXPECT_EQ(EngineTest::Tree(dir.file("out")), EngineTest::Tree(dir.file("peer")));
  EXPECT_EQ(EngineTest::Tree(dir.file("out")).size(), EngineTest::Tree(dir.file("tree")).size());
}

// Each damage fails the run (exit status 1) and its line names the entry or
// says the archive is damaged, where unzip finds the archive failed too; an
// entry whose sizes claim one byte more than its data holds, whose CRC still
// holds, passes as unzip passes it. Only where the stated size cuts the data
// short is the run stricter than unzip (which checks the CRC of all the data
// there is). With zlib alone the verdicts and lines are the same.
TEST_F(ArctoolZipTestTest, DamageFailsTheRunAndIsNamedAsUnzipFindsIt) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("python3");
  MakeTreeZip();
  struct TCase {
    const char* Archive;
    const char* Change;
    const char* Named;  // text the output of a failed run must hold
    int ExitCode;
    bool UnzipAgrees;
  };
  // A local header's fixed part is 30 bytes, its unpacked size at 22; a
  // central record's unpacked size is at 24.
  const std::vector<TCase> cases = {
      // Bytes of a small deflated entry's data flipped.
      {"flipped.zip", R"(
i = infos["폴더3/파일11.txt"]
assert i.compress_type == zipfile.ZIP_DEFLATED and i.compress_size > 8
start = data_start(i)
for k in range(2, 8): data[start + k] ^= 0x5A
)",
       "파일11.txt", 1, true},
      // The large entry, decoded as a stream, flipped in its middle.
      {"flipped-large.zip", R"(
i = infos["큰/large.txt"]
start = data_start(i)
for k in range(1000, 1040): data[start + k] ^= 0x5A
)",
       "large.txt", 1, true},
      // Both headers claim one byte fewer, or one more, than the data holds.
      {"size-short.zip", R"(claim_size("폴더7/파일5.txt", lambda size: size - 1))",
       "파일5.txt", 1, false},
      {"size-long.zip", R"(claim_size("폴더7/파일5.txt", lambda size: size + 1))",
       "", 0, true},
      // The 300th central record's signature overwritten: the directory
      // breaks off there.
      {"directory-broken.zip", R"(
start = data.find(b"PK\x01\x02")
for _ in range(300): start = data.find(b"PK\x01\x02", start + 4)
data[start:start + 4] = b"XXXX"
)",
       kDamageText.c_str(), 1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    MakeDamaged(c.Archive, c.Change);
    if (c.UnzipAgrees) { EXPECT_EQ(UnzipTest(c.Archive) != 0, c.ExitCode != 0); }
    const TestKit::ToolResult tested = Arctool(c.Archive);
    EXPECT_EQ(tested.exitCode, c.ExitCode) << tested.output;
    EXPECT_NE(tested.output.find(c.Named), std::string::npos) << tested.output;
    const TestKit::ToolResult onZlib = ArctoolOnZlib(c.Archive);
    EXPECT_EQ(onZlib.exitCode, tested.exitCode);
    EXPECT_EQ(ErrorLines(onZlib.output), ErrorLines(tested.output));
  }
}

// zip writing to a pipe defers every entry's sizes to a data descriptor.
// Without its directory (cut off before it, or in the middle of an entry)
// such an archive is walked by decoding each entry's data to its end and
// reading the descriptor behind it: test and extract fail with the archive
// said to be damaged, as unzip fails it, and extract writes every whole
// entry as the tree holds it and nothing of the entry the cut went through,
// where it used to write the first entry as an empty file and pass it.
TEST_F(ArctoolZipTestTest, StreamedArchiveWithoutItsDirectoryIsDamagedAndWritesItsWholeEntries) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("python3");
  const TestKit::ToolResult zipped = TestKit::RunTool({"sh", "-c", "zip -q -r - . | cat > ../tree.zip"}, dir.file("tree"));
  ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
  const std::map<std::string, std::string> tree = EngineTest::Tree(dir.file("tree"));
  const struct {
    const char* archive;
    const char* cut;
    bool everyEntryWhole;
  } cuts[] = {
      {"no-directory.zip", R"(del data[data.find(b"PK\x01\x02"):])", true},
      {"cut-in-middle.zip", R"(del data[len(data) // 2:])", false},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.archive);
    MakeDamaged(c.archive, c.cut);
    EXPECT_NE(UnzipTest(c.archive), 0);
    const TestKit::ToolResult tested = Arctool(c.archive);
    EXPECT_EQ(tested.exitCode, 1) << tested.output;
    EXPECT_NE(tested.output.find(kDamageText), std::string::npos) << tested.output;
    const std::string out = dir.file(std::string("out-") + c.archive);
    const TestKit::ToolResult extracted =
        TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file(c.archive), "--dest", out}, dir.path());
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find(kDamageText), std::string::npos) << extracted.output;
    const std::map<std::string, std::string> written = EngineTest::Tree(out);
    for (const auto& [name, data] : written) {
      const auto original = tree.find(name);
      EXPECT_TRUE(original != tree.end() && original->second == data) << name << " written otherwise";
    }
    if (c.everyEntryWhole)
      EXPECT_EQ(written.size(), tree.size());
    else
      EXPECT_TRUE(written.size() > 1 && written.size() < tree.size()) << written.size() << " of " << tree.size();
  }
}

}  // namespace
