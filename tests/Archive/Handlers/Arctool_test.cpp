// arctool end to end over ZIP archives made at test time by zip, 7zz and
// Python: what it extracts equals what 7zz extracts, damaged entries and
// missing passwords fail with exit status 1 and name the entry, hostile
// names write nothing outside the destination, and the list has the fields
// the shell checks read.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

using EngineTest::Compressible;
using EngineTest::Noise;
using EngineTest::Tree;

class ArctoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/text.txt"), Compressible(100000, 1));
    TestKit::WriteFile(dir.file("in/sub/more.txt"), Compressible(7000, 3));
    TestKit::WriteFile(dir.file("in/noise.bin"), Noise(30000, 5));
    TestKit::WriteFile(dir.file("in/empty.txt"), "");
  }

  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  void Run(const std::vector<std::string>& argv, const std::string& cwd) {
    const TestKit::ToolResult result = TestKit::RunTool(argv, cwd);
    ASSERT_EQ(result.exitCode, 0) << argv[0] << ": " << result.output;
  }
  void Python(const std::string& script) { Run({"python3", "-c", script}, dir.path()); }
  // Count Hangul syllables, in UTF-8.
  static std::string Syllables(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "한";
    return text;
  }
  // An arctool comment command refused with its reason.
  struct CommentRefusal {
    std::vector<std::string> Args;
    std::string Reason;
  };
  // Each command is refused with its reason, and Archive keeps its bytes.
  void ExpectCommentsRefused(const std::vector<CommentRefusal>& refusals, const std::string& archive) {
    const std::string stored = TestKit::ReadFile(archive);
    for (const CommentRefusal& refusal : refusals) {
      const TestKit::ToolResult refused = Arctool(refusal.Args);
      EXPECT_EQ(refused.exitCode, 1) << refusal.Args[2];
      EXPECT_NE(refused.output.find(refusal.Reason), std::string::npos) << refused.output;
      EXPECT_TRUE(TestKit::ReadFile(archive) == stored) << refusal.Args[2];
    }
  }
  std::map<std::string, std::string> SevenZipTree(const std::string& archive, const std::string& out,
                                                  std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {"7zz", "x", "-y", "-bd", "-o" + dir.file(out), dir.file(archive)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Run(argv, dir.path());
    return Tree(dir.file(out));
  }
  // arctool extract of archive into a fresh folder; its exit status must be 0.
  std::map<std::string, std::string> ArctoolTree(const std::string& archive, const std::string& out,
                                                 const std::string& password = "") {
    std::vector<std::string> args = {"extract", dir.file(archive), "--dest", dir.file(out)};
    if (!password.empty()) args.insert(args.end(), {"--password", password});
    const TestKit::ToolResult result = Arctool(args);
    EXPECT_EQ(result.exitCode, 0) << archive << ": " << result.output;
    return Tree(dir.file(out));
  }
  void ExpectSameAsSevenZip(const std::string& archive, const std::string& password = "") {
    std::vector<std::string> extra;
    if (!password.empty()) extra.push_back("-p" + password);
    const auto reference = SevenZipTree(archive, "ref-" + archive, extra);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(ArctoolTree(archive, "out-" + archive, password), reference) << archive;
    const TestKit::ToolResult tested = Arctool(password.empty() ? std::vector<std::string>{"test", dir.file(archive)}
                                                                : std::vector<std::string>{"test", dir.file(archive),
                                                                                           "--password", password});
    EXPECT_EQ(tested.exitCode, 0) << archive << ": " << tested.output;
  }
  // The entry lines of arctool list (other output has no tabs).
  std::vector<std::vector<std::string>> ListLines(const std::string& archive) {
    const TestKit::ToolResult result = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(result.output);
    for (std::string line; std::getline(text, line);) {
      if (line.find('\t') == std::string::npos) continue;
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      lines.push_back(fields);
    }
    return lines;
  }

  TestKit::TempDir dir;
};

struct TMaker {
  const char* Name;
  std::vector<std::string> Argv;  // run in the input folder
  const char* Password;
};

TEST_F(ArctoolTest, EveryMethodAndEncryptionExtractsAsSevenZipDoes) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  const std::vector<std::string> files = {"text.txt", "sub", "noise.bin", "empty.txt"};
  auto with = [&](std::vector<std::string> argv) {
    argv.insert(argv.end(), files.begin(), files.end());
    return argv;
  };
  const std::vector<TMaker> makers = {
      {"stored.zip", with({"zip", "-q", "-r", "-0", "../stored.zip"}), ""},
      {"deflate.zip", with({"zip", "-q", "-r", "-9", "../deflate.zip"}), ""},
      {"bzip2.zip", with({"zip", "-q", "-r", "-Z", "bzip2", "../bzip2.zip"}), ""},
      {"deflate64.zip", with({"7zz", "a", "-bd", "-tzip", "-mm=Deflate64", "../deflate64.zip"}), ""},
      {"ppmd.zip", with({"7zz", "a", "-bd", "-tzip", "-mm=PPMd", "../ppmd.zip"}), ""},
      {"7zbzip2.zip", with({"7zz", "a", "-bd", "-tzip", "-mm=BZip2", "../7zbzip2.zip"}), ""},
      // zip streams encrypted entries with a data descriptor; 7zz does not.
      {"crypt-dd.zip", with({"zip", "-q", "-r", "-P", "Secret", "../crypt-dd.zip"}), "Secret"},
      // Writing to a pipe, zip cannot go back to its local headers: their
      // CRC field keeps a placeholder, and the directory has the CRC.
      {"crypt-piped.zip",
       {"sh", "-c", "zip -q -r -P Secret - text.txt sub noise.bin empty.txt | cat > ../crypt-piped.zip"},
       "Secret"},
      {"crypt.zip", with({"7zz", "a", "-bd", "-tzip", "-mem=ZipCrypto", "-pSecret", "../crypt.zip"}), "Secret"},
      // Stored encrypted entries are deciphered on every path too.
      {"crypt-stored-dd.zip", with({"zip", "-q", "-r", "-0", "-P", "Secret", "../crypt-stored-dd.zip"}), "Secret"},
      {"crypt-stored.zip", with({"7zz", "a", "-bd", "-tzip", "-mx=0", "-mem=ZipCrypto", "-pSecret", "../crypt-stored.zip"}),
       "Secret"},
  };
  for (const TMaker& maker : makers) {
    Run(maker.Argv, dir.file("in"));
    ExpectSameAsSevenZip(maker.Name, maker.Password);
  }
}

// A Korean password keyed with its UTF-8 bytes, where the CP949 bytes pass
// the check byte of some entries by chance: extracted and tested whole, as
// unzip extracts it.
TEST_F(ArctoolTest, KoreanPasswordZipExtractsAsUnzipDoes) {
  MOFRA_REQUIRE_TOOL("unzip");
  for (int i = 0; i < 40; ++i) TestKit::WriteFile(dir.file("k/docs/" + std::to_string(i) + ".txt"), "내용 " + std::to_string(i));
  TestKit::WriteFile(dir.file("k/collide-text.txt"), EngineTest::Compressible(60000, 4));
  TestKit::WriteFile(dir.file("k/folder/collide-picture.raw"), EngineTest::Noise(7000, 3));
  TestKit::WriteFile(dir.file("k/folder/empty.txt"), "");
  EngineTest::KoreanPasswordZip(dir.file("k.zip"), dir.file("k"));
  Run({"unzip", "-q", "-P", EngineTest::kKoreanPassword, dir.file("k.zip"), "-d", dir.file("ref")}, dir.path());
  ASSERT_EQ(Tree(dir.file("ref")), Tree(dir.file("k")));
  EXPECT_EQ(ArctoolTree("k.zip", "out", EngineTest::kKoreanPassword), Tree(dir.file("k")));
  const TestKit::ToolResult tested = Arctool({"test", dir.file("k.zip"), "--password", EngineTest::kKoreanPassword});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
}

// A password with characters the Korean code page cannot hold is keyed with
// its UTF-8 bytes, as unzip and 7zz key it: they open our archive with it, and
// its form with "?" for those characters opens nothing. An archive keyed that
// way by an earlier version still opens with the real password.
TEST_F(ArctoolTest, PasswordsBeyondTheKoreanCodePageAreKeyedWholeAndPeersOpenThem) {
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("zip");
  for (const auto& [password, lossy] : {std::pair<std::string, std::string>{"café", "caf?"}, {"열쇠 🔑", "열쇠 ?"}}) {
    SCOPED_TRACE(password);
    const std::string archive = dir.file("locked.zip");
    fs::remove(archive);
    ASSERT_EQ(TestKit::RunTool({ARCTOOL_PATH, "add", archive, "text.txt", "sub", "--password", password}, dir.file("in"))
                  .exitCode,
              0);
    EXPECT_EQ(TestKit::RunTool({"unzip", "-tq", "-P", password, archive}).exitCode, 0);
    EXPECT_EQ(TestKit::RunTool({"7zz", "t", "-p" + password, archive}).exitCode, 0);
    EXPECT_NE(TestKit::RunTool({"unzip", "-tq", "-P", lossy, archive}).exitCode, 0);
    EXPECT_NE(Arctool({"test", archive, "--password", lossy}).exitCode, 0);
    const std::string out = "out-" + std::to_string(password.size());
    ArctoolTree("locked.zip", out, password);
    for (const char* name : {"text.txt", "sub/more.txt"})
      EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/" + name)) == TestKit::ReadFile(dir.file(std::string("in/") + name)))
          << name;
  }
  Run({"zip", "-qr", "-P", "caf?", "../old.zip", "text.txt"}, dir.file("in"));
  EXPECT_EQ(Arctool({"test", dir.file("old.zip"), "--password", "café"}).exitCode, 0);
}

// Sparse files of every form GNU tar writes list with their real size and
// extract at that size with their contents, as bsdtar extracts them.
TEST_F(ArctoolTest, SparseTarFilesListAndExtractAtTheirRealSize) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  EngineTest::MakeSparseFiles(dir.file("sparse"));
  for (const auto& [form, options] : EngineTest::kSparseForms) {
    SCOPED_TRACE(form);
    const std::string archive = form + ".tar";
    std::vector<std::string> argv = {"tar", "-cSf", dir.file(archive)};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(".");
    Run(argv, dir.file("sparse"));
    std::map<std::string, std::string> sizes;
    for (const auto& fields : ListLines(archive))
      if (fields.size() > 1) sizes[fields[0]] = fields[1];
    EXPECT_EQ(sizes["big.img"], std::to_string(20 << 20));
    EXPECT_EQ(sizes["희소/many.bin"], std::to_string(4 << 20));
    EXPECT_EQ(sizes["hole.bin"], "300000");
    fs::create_directories(dir.file("ref-" + form));
    Run({"bsdtar", "-xf", dir.file(archive), "-C", dir.file("ref-" + form)}, dir.path());
    EXPECT_EQ(ArctoolTree(archive, "out-" + form), Tree(dir.file("ref-" + form)));
    const TestKit::ToolResult tested = Arctool({"test", dir.file(archive)});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
  }
}

// TAR names are read as UTF-8 when they are valid UTF-8 (GNU tar on a UTF-8
// system) and as CP949 otherwise (TAR files from Korean Windows tools).
TEST_F(ArctoolTest, TarNamesAreReadAsUtf8ThenAsCp949) {
  MOFRA_REQUIRE_TOOL("tar");
  const std::map<std::string, std::string> files = {
      {"한글 폴더/문서.txt", "utf8 or cp949"}, {"보고서.txt", "report"}, {"plain.txt", "ascii"}};
  for (const auto& [name, data] : files) TestKit::WriteFile(dir.file("names/" + name), data);
  Run({"tar", "-cf", dir.file("utf8.tar"), "한글 폴더", "보고서.txt", "plain.txt"}, dir.file("names"));
  Python(R"(
import tarfile
with tarfile.open('cp949.tar', 'w', format=tarfile.GNU_FORMAT, encoding='cp949') as t:
    for name in ['한글 폴더/문서.txt', '보고서.txt', 'plain.txt']:
        t.add('names/' + name, arcname=name)
)");
  const std::string raw = TestKit::ReadFile(dir.file("cp949.tar"));
  ASSERT_NE(raw.find("\xba\xb8\xb0\xed\xbc\xad"), std::string::npos) << "보고서 in CP949";
  for (const char* archive : {"utf8.tar", "cp949.tar"}) {
    SCOPED_TRACE(archive);
    std::set<std::string> listed;
    for (const auto& fields : ListLines(archive)) listed.insert(fields[0]);
    for (const auto& [name, data] : files) EXPECT_TRUE(listed.count(name)) << name;
    const auto tree = ArctoolTree(archive, std::string("out-") + archive);
    for (const auto& [name, data] : files) EXPECT_EQ(tree.count(name) ? tree.at(name) : "", data) << name;
  }
}

// A .Z file of a two-byte text is 6 bytes long, shorter than any other
// archive: it lists, tests and extracts.
TEST_F(ArctoolTest, ShortCompressFileOpens) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string sample = fixtures + "/compress/patool/t.txt.Z";
  const TestKit::ToolResult list = Arctool({"list", sample});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  // A .Z stores no size; none is listed below zero.
  EXPECT_EQ(list.output.rfind("t.txt\t", 0), 0u) << list.output;
  EXPECT_EQ(list.output.find("\t-"), std::string::npos) << list.output;
  EXPECT_EQ(Arctool({"test", sample}).exitCode, 0);
  const TestKit::ToolResult extract = Arctool({"extract", sample, "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_EQ(Tree(dir.file("out")), (std::map<std::string, std::string>{{"t.txt", "42"}}));
}

// bzip2 entries and files of many blocks, decoded on several threads: a tree
// of a few hundred files (Korean names, nested and empty folders, empty
// files, files of megabytes) in ZIPs of 100 KB blocks, plain and encrypted,
// and a .bz2 file; damage inside one block fails the run.
TEST_F(ArctoolTest, BZip2OfManyBlocksExtractsAsThePeersDo) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bzip2");
  const std::string root = dir.file("many");
  for (int i = 0; i < 300; ++i) {
    const std::string folder = root + "/폴더" + std::to_string(i % 7) + "/깊은/" + std::to_string(i % 3);
    TestKit::WriteFile(folder + "/파일" + std::to_string(i) + ".txt", i % 50 == 0 ? "" : Compressible(3000 + 97 * i, i));
  }
  TestKit::WriteFile(root + "/큰/text.txt", Compressible(5 << 20, 11));
  TestKit::WriteFile(root + "/큰/noise.bin", Noise(2 << 20, 12));
  fs::create_directories(root + "/빈 폴더");
  Run({"7zz", "a", "-bd", "-tzip", "-mm=BZip2", "-mx=1", "../many-bzip2.zip", "."}, root);
  ExpectSameAsSevenZip("many-bzip2.zip");
  Run({"7zz", "a", "-bd", "-tzip", "-mm=BZip2", "-mx=1", "-mem=ZipCrypto", "-pSecret", "../many-crypt.zip", "."},
      root);
  ExpectSameAsSevenZip("many-crypt.zip", "Secret");

  Run({"bzip2", "-k", "-1", "text.txt"}, root + "/큰");
  fs::rename(root + "/큰/text.txt.bz2", dir.file("big.txt.bz2"));
  EXPECT_EQ(ArctoolTree("big.txt.bz2", "out-bz2"),
            (std::map<std::string, std::string>{{"big.txt", TestKit::ReadFile(root + "/큰/text.txt")}}));
  std::string bytes = TestKit::ReadFile(dir.file("big.txt.bz2"));
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x21);
  TestKit::WriteFile(dir.file("bad.bz2"), bytes);
  EXPECT_NE(Arctool({"extract", dir.file("bad.bz2"), "--dest", dir.file("out-bad")}).exitCode, 0);
}

TEST_F(ArctoolTest, PythonArchivesExtractAsSevenZipDoes) {
  MOFRA_REQUIRE_TOOL("7zz");
  Python(R"(
import zipfile, os
for name, method in (("py-stored.zip", zipfile.ZIP_STORED), ("py-deflate.zip", zipfile.ZIP_DEFLATED),
                     ("py-bzip2.zip", zipfile.ZIP_BZIP2)):
    with zipfile.ZipFile(name, "w", method) as z:
        for root, dirs, names in os.walk("in"):
            for n in sorted(names):
                p = os.path.join(root, n)
                z.write(p, os.path.relpath(p, "in"))
)");
  for (const char* name : {"py-stored.zip", "py-deflate.zip", "py-bzip2.zip"}) ExpectSameAsSevenZip(name);
}

// Some Windows tools mark a folder entry by its folder attribute alone, its
// name without a trailing "/": it is made as a folder, and the files in it
// go into it.
TEST_F(ArctoolTest, FolderEntriesMarkedByTheirAttributeAloneExtractAsFolders) {
  MOFRA_REQUIRE_TOOL("7zz");
  Python(R"(
import zipfile
with zipfile.ZipFile("dirattr.zip", "w") as z:
    for name, attributes, body in (("docs", 0x10, b""), ("docs/a.txt", 0x20, b"inside\n"), ("빈폴더", 0x10, b"")):
        info = zipfile.ZipInfo(name, (2021, 6, 15, 10, 20, 30))
        info.create_system = 0
        info.external_attr = attributes
        z.writestr(info, body)
)");
  const std::map<std::string, std::string> expected = {{"docs", "/"}, {"docs/a.txt", "inside\n"}, {"빈폴더", "/"}};
  ASSERT_EQ(SevenZipTree("dirattr.zip", "ref"), expected);
  ExpectSameAsSevenZip("dirattr.zip");
}

TEST_F(ArctoolTest, SplitSetAndProgramPrefixedArchivesExtract) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(dir.file("in/big.bin"), Noise(150000, 9));
  Run({"zip", "-q", "-s", "64k", "../set.zip", "big.bin", "text.txt"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("set.z02")));
  const auto set = ArctoolTree("set.zip", "out-set");
  EXPECT_EQ(set.at("big.bin"), TestKit::ReadFile(dir.file("in/big.bin")));
  EXPECT_EQ(set.at("text.txt"), TestKit::ReadFile(dir.file("in/text.txt")));
  EXPECT_EQ(set.size(), 2u);

  // A program in front of the archive, offsets adjusted (zip -A) or not.
  Run({"zip", "-q", "-r", "../plain.zip", "text.txt", "sub", "noise.bin"}, dir.file("in"));
  const std::string stub = TestKit::ReadFile("/bin/true");
  TestKit::WriteFile(dir.file("raw.exe"), stub + TestKit::ReadFile(dir.file("plain.zip")));
  TestKit::WriteFile(dir.file("adjusted.exe"), stub + TestKit::ReadFile(dir.file("plain.zip")));
  Run({"zip", "-q", "-A", "adjusted.exe"}, dir.path());
  const auto reference = SevenZipTree("plain.zip", "ref-plain");
  EXPECT_EQ(ArctoolTree("raw.exe", "out-raw"), reference);
  EXPECT_EQ(ArctoolTree("adjusted.exe", "out-adjusted"), reference);
}

// A set cut by zip -s opened from a numbered piece (the first or a middle
// one) is read whole, as from its last piece: list, test and extract.
TEST_F(ArctoolTest, ASplitSetOpensWholeFromAnyPiece) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(dir.file("in/한글 폴더/큰 파일.bin"), Noise(200000, 4));
  Run({"zip", "-q", "-r", "-s", "64k", "../set.zip", "text.txt", "한글 폴더", "noise.bin"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("set.z03")));
  const auto whole = ListLines("set.zip");
  for (const char* piece : {"set.z01", "set.z02"}) {
    EXPECT_EQ(ListLines(piece), whole) << piece;
    ExpectSameAsSevenZip(piece);
  }
  // The same set named in capitals, as DOS and Windows zippers name it.
  for (const auto& [from, to] : {std::pair{"set.z01", "SET.Z01"}, {"set.z02", "SET.Z02"}, {"set.z03", "SET.Z03"},
                                 {"set.zip", "SET.ZIP"}})
    fs::copy_file(dir.file(from), dir.file(to));
  const auto reference = Tree(dir.file("out-set.z01"));
  for (const char* piece : {"SET.ZIP", "SET.Z01"}) EXPECT_EQ(ArctoolTree(piece, std::string("out-") + piece), reference);
}

// A split set whose middle piece is missing: test and extract stop at the
// gap with one line that names the piece, and fail; what lies before the gap
// is extracted. The list comes whole from the directory in the last piece.
TEST_F(ArctoolTest, ASplitSetWithAMissingPieceNamesItAndFails) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in/big.bin"), Noise(150000, 9));
  Run({"zip", "-q", "-s", "64k", "../set.zip", "text.txt", "big.bin", "noise.bin"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("set.z02")));
  fs::remove(dir.file("set.z02"));
  const std::string line = "<set.z02>\t파일을 열 수 없습니다.";

  EXPECT_EQ(ListLines("set.zip").size(), 3u);
  const TestKit::ToolResult tested = Arctool({"test", dir.file("set.zip")});
  EXPECT_EQ(tested.exitCode, 1) << tested.output;
  EXPECT_EQ(TestKit::Occurrences(tested.output, line), 1u) << tested.output;
  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("set.zip"), "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_EQ(TestKit::Occurrences(extracted.output, line), 1u) << extracted.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/text.txt")), TestKit::ReadFile(dir.file("in/text.txt")));
  EXPECT_FALSE(fs::exists(dir.file("out/noise.bin")));
}

// Without its first piece a zip -s set still lists whole from the directory
// in its .zip; extracting names the missing piece and fails.
TEST_F(ArctoolTest, ASplitSetWithoutItsFirstPieceListsWholeAndNamesIt) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in/big.bin"), Noise(150000, 9));
  Run({"zip", "-q", "-s", "64k", "../set.zip", "text.txt", "big.bin", "noise.bin"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("set.z02")));
  const auto whole = ListLines("set.zip");
  ASSERT_EQ(whole.size(), 3u);
  fs::remove(dir.file("set.z01"));
  EXPECT_EQ(ListLines("set.zip"), whole);
  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("set.zip"), "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_NE(extracted.output.find("<set.z01>\t파일을 열 수 없습니다."), std::string::npos) << extracted.output;
  EXPECT_EQ(extracted.output.find("헤더가 손상"), std::string::npos) << extracted.output;
}

// Sets cut by zip -s as it makes them, and with Zip64 end records (-fz here;
// zip writes them for 65,535 files or more, or a file past 4 GiB), which
// keep the set's disks there.
struct TZipSetKind {
  std::string set;
  std::vector<std::string> zipOptions;
  bool zip64;
};
const TZipSetKind kZipSetKinds[] = {{"set", {}, false}, {"set64", {"-fz"}, true}};

// zip -s cuts a piece where it is full, inside the directory as anywhere: a
// set of many files whose directory begins in the piece before the last one
// lists, tests and extracts whole, opened from any piece, as 7zz reads it;
// a comment, which would have to rewrite both pieces, is refused with a line
// that says why, and leaves the set as it was.
TEST_F(ArctoolTest, ASplitSetWhoseDirectoryCrossesIntoTheLastPieceOpens) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  for (int i = 0; i < 400; ++i)
    TestKit::WriteFile(dir.file("in/자료/문서_" + std::to_string(1000 + i) + ".txt"), Compressible(100, unsigned(i)));
  for (const TZipSetKind& c : kZipSetKinds) {
    SCOPED_TRACE(c.set);
    std::vector<std::string> zip = {"zip", "-q", "-r", "-0", "-s", "80k"};
    zip.insert(zip.end(), c.zipOptions.begin(), c.zipOptions.end());
    zip.insert(zip.end(), {"../" + c.set + ".zip", "자료"});
    Run(zip, dir.file("in"));
    const std::string lastPiece = c.set + ".zip", firstPiece = c.set + ".z01";
    ASSERT_TRUE(fs::exists(dir.file(firstPiece)));
    const std::string last = TestKit::ReadFile(dir.file(lastPiece));
    const size_t end = last.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    const auto word = [&](size_t at) { return uint8_t(last[at]) | uint8_t(last[at + 1]) << 8; };
    ASSERT_LT(word(end + 6), word(end + 4)) << "the directory must begin in an earlier piece";
    ASSERT_EQ(last.find("PK\x06\x07") != std::string::npos, c.zip64);

    const auto reference = SevenZipTree(lastPiece, "ref-" + c.set);
    ASSERT_EQ(reference.size(), 401u);
    for (const std::string& piece : {lastPiece, firstPiece}) {
      EXPECT_EQ(ListLines(piece).size(), 401u) << piece;
      ExpectSameAsSevenZip(piece);
    }

    const std::map<std::string, std::string> before = Tree(dir.path());
    const std::string refusal = "<" + lastPiece + ">\t파일 목록이 앞 볼륨에서 시작되는 분할 압축 파일이라 바꿀 수 없습니다.";
    const std::vector<std::string> commands[] = {
        {"comment", dir.file(lastPiece), "--text", "note"},
        {"comment", dir.file(lastPiece), "--entry", "자료/문서_1000.txt", "--text", "note"},
    };
    for (const std::vector<std::string>& command : commands) {
      const TestKit::ToolResult comment = Arctool(command);
      EXPECT_NE(comment.exitCode, 0) << comment.output;
      EXPECT_NE(comment.output.find(refusal), std::string::npos) << comment.output;
      for (const std::string& piece : {firstPiece, lastPiece})
        EXPECT_EQ(TestKit::ReadFile(dir.file(piece)), before.at(piece)) << piece;
    }
  }
}

// The comments of a zip -s set live in its last piece, which holds the
// directory: the archive's and an entry's are written there, the set stays
// one that 7zz tests whole, and the other pieces are not touched.
TEST_F(ArctoolTest, ASplitSetTakesCommentsInItsLastPiece) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(dir.file("in/big.bin"), Noise(150000, 9));
  for (const TZipSetKind& c : kZipSetKinds) {
    SCOPED_TRACE(c.set);
    std::vector<std::string> zip = {"zip", "-q", "-s", "64k"};
    zip.insert(zip.end(), c.zipOptions.begin(), c.zipOptions.end());
    zip.insert(zip.end(), {"../" + c.set + ".zip", "text.txt", "big.bin", "noise.bin"});
    Run(zip, dir.file("in"));
    const std::string lastPiece = c.set + ".zip";
    ASSERT_TRUE(fs::exists(dir.file(c.set + ".z02")));
    ASSERT_EQ(TestKit::ReadFile(dir.file(lastPiece)).find("PK\x06\x07") != std::string::npos, c.zip64);
    const auto reference = SevenZipTree(lastPiece, "ref-" + c.set);
    std::map<std::string, std::string> pieces;
    for (const std::string& piece : {c.set + ".z01", c.set + ".z02"}) pieces[piece] = TestKit::ReadFile(dir.file(piece));

    const TestKit::ToolResult archiveComment = Arctool({"comment", dir.file(lastPiece), "--text", "set note"});
    EXPECT_EQ(archiveComment.exitCode, 0) << archiveComment.output;
    const TestKit::ToolResult entryComment =
        Arctool({"comment", dir.file(lastPiece), "--entry", "noise.bin", "--text", "entry note"});
    EXPECT_EQ(entryComment.exitCode, 0) << entryComment.output;

    const TestKit::ToolResult tested = TestKit::RunTool({"7zz", "t", dir.file(lastPiece)}, dir.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_NE(tested.output.find("Volumes = 3"), std::string::npos) << tested.output;
    const TestKit::ToolResult listed = TestKit::RunTool({"7zz", "l", "-slt", dir.file(lastPiece)}, dir.path());
    EXPECT_NE(listed.output.find("Comment = set note"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("Path = noise.bin"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("Comment = entry note"), std::string::npos) << listed.output;
    for (const auto& [piece, bytes] : pieces) EXPECT_EQ(TestKit::ReadFile(dir.file(piece)), bytes) << piece;
    EXPECT_EQ(ArctoolTree(lastPiece, "out-" + c.set), reference);
  }
}

// zip cuts a set between entries, so a piece, the last one too, may start
// with a local header: the set is still read from its last piece, and the
// entry in the piece before it extracts whole.
TEST_F(ArctoolTest, ASplitSetWhoseLastPieceStartsWithAnEntryExtractsWhole) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  // Stored without extra fields, a.bin fills the first piece of 64 KiB
  // exactly: the spanning marker, its 35-byte header and its data.
  TestKit::WriteFile(dir.file("in/a.bin"), Noise(65536 - 4 - 35, 7));
  Run({"zip", "-q", "-0", "-X", "-s", "64k", "../set.zip", "a.bin", "sub/more.txt", "empty.txt"}, dir.file("in"));
  ASSERT_EQ(TestKit::ReadFile(dir.file("set.zip")).substr(0, 4), std::string("PK\x03\x04"));
  EXPECT_EQ(ListLines("set.zip").size(), 3u);
  ExpectSameAsSevenZip("set.zip");
  ExpectSameAsSevenZip("set.z01");
}

TEST_F(ArctoolTest, KoreanNamesInCp949AndUtf8) {
  MOFRA_REQUIRE_TOOL("7zz");
  // Python stores non-ASCII names as UTF-8 with the flag; the CP949 name is
  // put in place of an ASCII one of the same length, flag clear.
  Python(R"(
import zipfile
with zipfile.ZipFile("utf8.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("폴더/세.txt", "three\n" * 50)
    z.writestr("한글 이름.txt", "korean\n")
with zipfile.ZipFile("cp949.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("QQQQ/RRRR.txt", "cp949 body\n" * 20)
data = open("cp949.zip", "rb").read()
data = data.replace(b"QQQQ/RRRR.txt", "폴더/한글.txt".encode("cp949"))
open("cp949.zip", "wb").write(data)
)");
  ExpectSameAsSevenZip("utf8.zip");
  // 7zz here writes legacy names as raw bytes: the reference is the body.
  std::string body;
  for (int i = 0; i < 20; ++i) body += "cp949 body\n";
  const std::map<std::string, std::string> expected = {{"폴더", "/"}, {"폴더/한글.txt", body}};
  EXPECT_EQ(ArctoolTree("cp949.zip", "out-cp949"), expected);
  bool listed = false;
  for (const auto& fields : ListLines("cp949.zip")) listed |= fields.at(0) == "폴더/한글.txt";
  EXPECT_TRUE(listed);
}

TEST_F(ArctoolTest, PublicShrinkAndImplodeSamplesExtractAsSevenZipDoes) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* sample : {"Zip.shrink.zip", "Zip.implode.zip"}) {
    const std::string source = fixtures + "/zip/sharpcompress/" + sample;
    if (!fs::exists(source)) GTEST_SKIP() << source << " is not among the public samples";
    fs::copy_file(source, dir.file(sample));
    ExpectSameAsSevenZip(sample);
  }
}

TEST_F(ArctoolTest, CorruptedEntryFailsTestAndIsNamed) {
  MOFRA_REQUIRE_TOOL("zip");
  Run({"zip", "-q", "-9", "../good.zip", "text.txt", "noise.bin"}, dir.file("in"));
  std::string bytes = TestKit::ReadFile(dir.file("good.zip"));
  // The first entry's data starts after its 30-byte header, name and extra field.
  const size_t start = 30 + uint8_t(bytes[26]) + 256 * uint8_t(bytes[27]) + uint8_t(bytes[28]) + 256 * uint8_t(bytes[29]);
  for (size_t k = 100; k < 140; ++k) bytes[start + k] = static_cast<char>(bytes[start + k] ^ 0x5A);
  TestKit::WriteFile(dir.file("bad.zip"), bytes);

  const TestKit::ToolResult tested = Arctool({"test", dir.file("bad.zip")});
  EXPECT_EQ(tested.exitCode, 1) << tested.output;
  EXPECT_NE(tested.output.find("<text.txt>"), std::string::npos) << tested.output;
  EXPECT_EQ(tested.output.find("<noise.bin>"), std::string::npos) << tested.output;

  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("bad.zip"), "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  // The damaged file is not left looking complete; the good one is there.
  EXPECT_FALSE(fs::exists(dir.file("out/text.txt")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/noise.bin")), TestKit::ReadFile(dir.file("in/noise.bin")));
  EXPECT_EQ(Arctool({"test", dir.file("good.zip")}).exitCode, 0);
}

TEST_F(ArctoolTest, HostileNamesWriteNothingOutsideTheDestination) {
  const std::string absolute = dir.file("abs-target/evil.txt");
  Python(R"(
import zipfile
with zipfile.ZipFile("hostile.zip", "w") as z:
    z.writestr("../evil-up.txt", "up")
    z.writestr("sub/../../evil-up2.txt", "up2")
    z.writestr(")" + absolute + R"(", "absolute")
    z.writestr("C:\\evil-drive.txt", "drive")
    z.writestr("fine.txt", "fine")
)");
  const auto before = Tree(dir.path());
  const TestKit::ToolResult result = Arctool({"extract", dir.file("hostile.zip"), "--dest", dir.file("a/b/dest")});
  EXPECT_NE(result.exitCode, 2) << result.output;
  auto after = Tree(dir.path());
  for (auto it = after.begin(); it != after.end();)
    it = it->first.rfind("a", 0) == 0 ? after.erase(it) : std::next(it);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(absolute));
  const auto written = Tree(dir.file("a"));
  for (const auto& [path, bytes] : written) EXPECT_EQ(path.rfind("b", 0), 0u) << path;
  EXPECT_EQ(TestKit::ReadFile(dir.file("a/b/dest/fine.txt")), "fine");
}

// A destination that cannot be made (a dangling link or a file in its place)
// fails the extraction with the reason; nothing is written anywhere else, in
// particular not into the folder the extraction was started from.
TEST_F(ArctoolTest, ADestinationThatCannotBeMadeFailsAndWritesNothingElsewhere) {
  fs::create_directories(dir.file("started-here"));
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
  TestKit::WriteFile(dir.file("a-file"), "keep");
  for (const char* archive : {"a.zip", "a.tar", "a.lzh"}) {
    ASSERT_EQ(TestKit::RunTool({ARCTOOL_PATH, "add", dir.file(archive), "text.txt", "sub"}, dir.file("in")).exitCode, 0);
    for (const char* destination : {"dangling", "a-file"}) {
      SCOPED_TRACE(std::string(archive) + " into " + destination);
      const TestKit::ToolResult result = TestKit::RunTool(
          {ARCTOOL_PATH, "extract", dir.file(archive), "--dest", dir.file(destination)}, dir.file("started-here"));
      EXPECT_NE(result.exitCode, 0) << result.output;
      EXPECT_NE(result.output.find("디렉토리를 만드는 중 오류가 발생했습니다."), std::string::npos) << result.output;
      EXPECT_TRUE(fs::is_empty(dir.file("started-here")));
      EXPECT_FALSE(fs::exists(dir.file("nowhere")));
      EXPECT_EQ(TestKit::ReadFile(dir.file("a-file")), "keep");
    }
  }
}

// 4,000 entries in nested folders (a directory far larger than one read of
// the archive), Korean names, empty files and folders: list, test and
// extract agree with unzip.
TEST_F(ArctoolTest, ThousandsOfEntriesListTestAndExtractAsUnzipDoes) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  for (int folder = 0; folder < 40; ++folder) {
    for (int file = 0; file < 100; ++file) {
      const std::string name = "many/폴더" + std::to_string(folder) + "/sub/file" + std::to_string(file) + ".txt";
      TestKit::WriteFile(dir.file(name), std::string(static_cast<size_t>(file % 7) * 13, static_cast<char>('a' + folder % 26)));
    }
  }
  fs::create_directories(dir.file("many/빈 폴더/더 깊이"));
  Run({"zip", "-q", "-r", "../many.zip", "."}, dir.file("many"));
  ASSERT_GT(fs::file_size(dir.file("many.zip")), 300000u);
  Run({"unzip", "-q", dir.file("many.zip"), "-d", dir.file("ref")}, dir.path());

  EXPECT_EQ(ListLines("many.zip").size(), 4000u + 40u * 2u + 2u);
  const TestKit::ToolResult tested = Arctool({"test", dir.file("many.zip")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_EQ(ArctoolTree("many.zip", "out"), Tree(dir.file("ref")));
  EXPECT_TRUE(fs::is_directory(dir.file("out/빈 폴더/더 깊이")));
}

// The system calls of a command that ends with exitCode by kind, as strace
// counts them (its summary's lines: the fourth field is the number of
// calls, the last the call's name).
std::map<std::string, int64_t> SystemCallsByKindOf(const std::vector<std::string>& command, const std::string& cwd,
                                                   int exitCode) {
  const std::string summary = cwd + "/strace-kinds.txt";
  std::vector<std::string> argv = {"strace", "-f", "-c", "-o", summary};
  argv.insert(argv.end(), command.begin(), command.end());
  const TestKit::ToolResult result = TestKit::RunTool(argv, cwd);
  EXPECT_EQ(result.exitCode, exitCode) << result.output;
  std::istringstream lines(TestKit::ReadFile(summary));
  std::map<std::string, int64_t> calls;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() < 5 || !std::isdigit(static_cast<unsigned char>(words[0][0]))) continue;
    calls[words.back()] = std::stoll(words[3]);
  }
  return calls;
}

// The system calls of a command that ends with exitCode, as strace counts
// them (its summary's total line).
int64_t SystemCallsOf(const std::vector<std::string>& command, const std::string& cwd, int exitCode) {
  const std::map<std::string, int64_t> calls = SystemCallsByKindOf(command, cwd, exitCode);
  const auto total = calls.find("total");
  return total == calls.end() ? -1 : total->second;
}

// "<entries>.zip" of that many small files in folders of a hundred, made by
// zip, and "cut-<entries>.zip", the same cut before its directory.
void MakeZipsOfSmallFiles(const TestKit::TempDir& dir, int entries) {
  const std::string folder = dir.file("tree" + std::to_string(entries));
  for (int i = 0; i < entries; ++i)
    TestKit::WriteFile(folder + "/dir" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".txt",
                       Compressible(static_cast<size_t>(i % 9) * 40, i));
  const std::string archive = std::to_string(entries) + ".zip";
  const TestKit::ToolResult zipped = TestKit::RunTool({"zip", "-q", "-r", "../" + archive, "."}, folder);
  ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
  const std::string whole = TestKit::ReadFile(dir.file(archive));
  TestKit::WriteFile(dir.file("cut-" + archive), whole.substr(0, whole.find("PK\x01\x02")));
}

// Listing and testing a ZIP read its directory and its entries in large
// pieces, and so does the walk of the local headers of one cut before its
// directory: an archive of 4,000 small files takes fewer than one system
// call more per ten entries than one of 40 (the read pieces, the progress
// lines).
TEST_F(ArctoolTest, ListingAndTestingThousandsOfEntriesMakeNoSystemCallPerEntry) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("strace");
  for (const int entries : {40, 4000}) MakeZipsOfSmallFiles(dir, entries);
  struct TCase {
    const char* Command;
    const char* Prefix;  // of the archive's name
    int ExitCode;
  };
  for (const TCase& c : std::vector<TCase>{{"list", "", 0}, {"test", "", 0}, {"test", "cut-", 1}}) {
    const std::string what = std::string(c.Command) + " " + c.Prefix;
    const int64_t few = SystemCallsOf({ARCTOOL_PATH, c.Command, dir.file(c.Prefix + std::string("40.zip"))},
                                      dir.path(), c.ExitCode);
    const int64_t many = SystemCallsOf({ARCTOOL_PATH, c.Command, dir.file(c.Prefix + std::string("4000.zip"))},
                                       dir.path(), c.ExitCode);
    ASSERT_GT(few, 0) << what;
    EXPECT_LT(many - few, (4000 - 40) / 10) << what << ": " << few << " calls for 40 entries, " << many
                                            << " for 4,000";
  }
}

// Extracting a ZIP of small files makes for each file only the calls that
// writing it needs: the looks of the safe join at the folder held open and
// at the file's own name, the work file made, written, dated, closed and
// renamed to its name. An archive of 4,000 files takes no more than that per
// file beyond one of 40: no look at the folder to sweep it again, no ask
// for the process's id to name the work file, no listing of the archive
// first.
TEST_F(ArctoolTest, ExtractingThousandsOfSmallFilesMakesOnlyTheCallsEachFileNeeds) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("strace");
  for (const int entries : {40, 4000}) MakeZipsOfSmallFiles(dir, entries);
  const auto calls = [&](int entries) {
    const std::string out = dir.file("out" + std::to_string(entries));
    return SystemCallsByKindOf({ARCTOOL_PATH, "extract", dir.file(std::to_string(entries) + ".zip"), "--dest", out},
                               dir.path(), 0);
  };
  const std::map<std::string, int64_t> few = calls(40);
  const std::map<std::string, int64_t> many = calls(4000);
  EXPECT_EQ(Tree(dir.file("out4000")), Tree(dir.file("tree4000")));
  constexpr int64_t kMoreFiles = 4000 - 40;
  const auto more = [&](const std::vector<std::string>& kinds) {
    int64_t added = 0;
    for (const std::string& kind : kinds) {
      const auto count = [&](const std::map<std::string, int64_t>& of) {
        const auto found = of.find(kind);
        return found == of.end() ? int64_t{0} : found->second;
      };
      added += count(many) - count(few);
    }
    return added;
  };
  struct TCase {
    std::vector<std::string> Kinds;
    int64_t PerHundredFiles;  // at most, for each hundred files more
  };
  for (const TCase& c : std::vector<TCase>{{{"newfstatat", "fstat", "stat", "lstat", "statx"}, 215},  // folders' modes too
                                          {{"openat", "open"}, 105},
                                          {{"renameat", "rename", "renameat2"}, 100},
                                          {{"utimensat"}, 102},  // the folders dated too
                                          {{"getpid"}, 1},
                                          {{"read", "pread64"}, 10}}) {
    std::string what;
    for (const std::string& kind : c.Kinds) what += kind + " ";
    EXPECT_LE(more(c.Kinds), kMoreFiles * c.PerHundredFiles / 100) << what;
  }
}

// The reads of the exact clock (CLOCK_MONOTONIC) of a command that ends with
// exitCode, as the clock-read counter counts them.
unsigned long ExactClockReadsOf(const std::vector<std::string>& command, const std::string& cwd, int exitCode) {
  const std::string counts = cwd + "/clock-reads.txt";
  std::filesystem::remove(counts);
  std::vector<std::string> argv = {"env", "LD_PRELOAD=" CLOCK_READ_COUNTER_PATH, "CLOCK_READ_COUNTS=" + counts};
  argv.insert(argv.end(), command.begin(), command.end());
  const TestKit::ToolResult result = TestKit::RunTool(argv, cwd);
  EXPECT_EQ(result.exitCode, exitCode) << result.output;
  std::istringstream lines(TestKit::ReadFile(counts));
  unsigned long exact = 0;
  int clock = 0;
  unsigned long count = 0;
  while (lines >> clock >> count)
    if (clock == CLOCK_MONOTONIC) exact = count;
  return exact;
}

// Testing and extracting a ZIP tell the progress window of each entry, whose
// caption line shows a name at most once a tenth of a second: that is asked
// of the system tick, which is read for a fraction of the exact clock's cost.
// An archive of 4,000 small files reads the exact clock no more often than
// one of 40, where each entry read it once.
TEST_F(ArctoolTest, TestingAndExtractingThousandsOfEntriesReadNoExactClockPerEntry) {
  MOFRA_REQUIRE_TOOL("zip");
  for (const int entries : {40, 4000}) MakeZipsOfSmallFiles(dir, entries);
  struct TCase {
    std::vector<std::string> Command;  // the archive's name follows
    int ExitCode;
  };
  for (const TCase& c : std::vector<TCase>{{{"test"}, 0}, {{"extract", "--dest", "out", "--overwrite"}, 0}}) {
    const std::string what = c.Command.front();
    const auto reads = [&](int entries) {
      std::vector<std::string> command = {ARCTOOL_PATH, c.Command.front(), dir.file(std::to_string(entries) + ".zip")};
      command.insert(command.end(), c.Command.begin() + 1, c.Command.end());
      return ExactClockReadsOf(command, dir.path(), c.ExitCode);
    };
    const unsigned long few = reads(40);
    const unsigned long many = reads(4000);
    EXPECT_LT(many, few + (4000 - 40) / 10) << what << ": " << few << " reads for 40 entries, " << many
                                             << " for 4,000";
  }
}

// Damaged entries in folders that follow each other and come back, in a
// folder whose name ends in a dot and a blank (written without them) and in
// one that starts like a drive (refused when written): testing names each of
// them once by its stored path, as unzip -t finds them; extracting names them
// by the paths it writes and puts the sound files where it writes them.
TEST_F(ArctoolTest, DamagedEntriesAreNamedByTheirPathsWhereverTheirFoldersRepeat) {
  MOFRA_REQUIRE_TOOL("unzip");
  Python(R"(
import zipfile
names = ["a/ok1.txt", "a/bad1.txt", "b. /bad2.txt", "a/ok2.txt", "a/deep/bad3.txt", "b. /ok3.txt",
         "c:d/bad4.txt", "a/bad5.txt"]
with zipfile.ZipFile("names.zip", "w") as z:
    for i, name in enumerate(names):
        z.writestr(name, ("line %d of %s\n" % (i, name)).encode() * 20,
                   zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
data = bytearray(open("names.zip", "rb").read())
with zipfile.ZipFile("names.zip") as z:
    for info in z.infolist():
        if "bad" in info.filename:
            local = info.header_offset
            start = local + 30 + int.from_bytes(data[local + 26:local + 28], "little") + \
                int.from_bytes(data[local + 28:local + 30], "little")
            data[start + 3] ^= 0x5A
open("names.zip", "wb").write(bytes(data))
)");
  const std::string damaged = "\t손상된 파일입니다.";
  const TestKit::ToolResult judged = TestKit::RunTool({"unzip", "-t", dir.file("names.zip")});
  EXPECT_EQ(TestKit::Occurrences(judged.output, "bad CRC"), 5u) << judged.output;
  struct TCase {
    std::vector<std::string> Args;  // after the archive
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {{"test"},
       {"<a/bad1.txt>" + damaged, "<b. /bad2.txt>" + damaged, "<a/deep/bad3.txt>" + damaged,
        "<c:d/bad4.txt>" + damaged, "<a/bad5.txt>" + damaged}},
      {{"extract", "--dest", dir.file("out")},
       {"<a/bad1.txt>" + damaged, "<b/bad2.txt>" + damaged, "<a/deep/bad3.txt>" + damaged,
        "<c:d/bad4.txt>\t파일 생성중 오류가 발생했습니다.", "<a/bad5.txt>" + damaged}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {c.Args.front(), dir.file("names.zip")};
    args.insert(args.end(), c.Args.begin() + 1, c.Args.end());
    const TestKit::ToolResult run = Arctool(args);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const std::string& line : c.Lines)
      EXPECT_EQ(TestKit::Occurrences(run.output, line + "\n"), 1u) << line << "\n" << run.output;
    EXPECT_EQ(TestKit::Occurrences(run.output, damaged), 4u + (c.Args.front() == "test")) << run.output;
  }
  const auto lines = [](int number, const std::string& name) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "line " + std::to_string(number) + " of " + name + "\n";
    return text;
  };
  const std::map<std::string, std::string> sound{{"a", "/"},
                                                 {"a/deep", "/"},
                                                 {"a/ok1.txt", lines(0, "a/ok1.txt")},
                                                 {"a/ok2.txt", lines(3, "a/ok2.txt")},
                                                 {"b", "/"},
                                                 {"b/ok3.txt", lines(5, "b. /ok3.txt")}};
  EXPECT_EQ(Tree(dir.file("out")), sound);
}

// A directory of thousands of records (far more than one read of it, and
// with their comments more than a huge page of them) with a damaged entry
// near its end: testing names that entry alone and fails the run; extracting
// writes every other file as it was stored.
TEST_F(ArctoolTest, ACrcErrorDeepInALargeDirectoryFailsThatEntryAlone) {
  Python(R"(
import os, zipfile
with zipfile.ZipFile("deep.zip", "w") as z:
    for i in range(3000):
        name = "폴더%02d/하위 폴더/긴 이름의 파일 %04d.txt" % (i // 100, i)
        data = ("내용 %d " % i).encode() * (i % 9)
        z.writestr(name, data, zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
        z.getinfo(name).comment = ("설명 %d " % i).encode() * 80
        if i != 2900:
            os.makedirs(os.path.dirname("ref/" + name), exist_ok=True)
            open("ref/" + name, "wb").write(data)
    info = z.getinfo("폴더29/하위 폴더/긴 이름의 파일 2900.txt")
data = bytearray(open("deep.zip", "rb").read())
local = info.header_offset
start = local + 30 + int.from_bytes(data[local + 26:local + 28], "little") + int.from_bytes(data[local + 28:local + 30], "little")
data[start + 3] ^= 0x5A
open("deep.zip", "wb").write(bytes(data))
)");
  ASSERT_GT(fs::file_size(dir.file("deep.zip")), 2500000u);
  const TestKit::ToolResult tested = Arctool({"test", dir.file("deep.zip")});
  EXPECT_EQ(tested.exitCode, 1) << tested.output;
  EXPECT_NE(tested.output.find("긴 이름의 파일 2900.txt>"), std::string::npos) << tested.output;
  EXPECT_EQ(tested.output.find("긴 이름의 파일 2899.txt>"), std::string::npos) << tested.output;
  EXPECT_EQ(tested.output.find("긴 이름의 파일 2901.txt>"), std::string::npos) << tested.output;

  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("deep.zip"), "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_EQ(Tree(dir.file("out")), Tree(dir.file("ref")));
}

// The directory points at a place without a local header for one entry in
// the middle: testing or extracting, that entry fails and is named, and the
// others before and after it extract.
TEST_F(ArctoolTest, AnEntryWithoutItsLocalHeaderFailsAloneAndIsNamed) {
  Python(R"(
import zipfile
with zipfile.ZipFile("lost.zip", "w") as z:
    for name in ("first.txt", "second.txt", "third.txt"):
        z.writestr(name, name * 10)
data = bytearray(open("lost.zip", "rb").read())
second = data.find(b"PK\x03\x04", 1)
data[second:second + 4] = b"XXXX"
open("lost.zip", "wb").write(bytes(data))
)");
  const TestKit::ToolResult tested = Arctool({"test", dir.file("lost.zip")});
  EXPECT_EQ(tested.exitCode, 1) << tested.output;
  EXPECT_NE(tested.output.find("second.txt"), std::string::npos) << tested.output;
  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("lost.zip"), "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_NE(extracted.output.find("second.txt"), std::string::npos) << extracted.output;
  const auto tree = Tree(dir.file("out"));
  EXPECT_FALSE(tree.count("second.txt"));
  ASSERT_TRUE(tree.count("first.txt") && tree.count("third.txt"));
  std::string first, third;
  for (int i = 0; i < 10; ++i) first += "first.txt", third += "third.txt";
  EXPECT_EQ(tree.at("first.txt"), first);
  EXPECT_EQ(tree.at("third.txt"), third);
}

TEST_F(ArctoolTest, ExistingFilesAreKeptUnlessOverwriteIsGiven) {
  MOFRA_REQUIRE_TOOL("zip");
  Run({"zip", "-q", "-r", "../a.zip", "text.txt", "sub"}, dir.file("in"));
  ASSERT_EQ(Arctool({"extract", dir.file("a.zip"), "--dest", dir.file("out")}).exitCode, 0);
  TestKit::WriteFile(dir.file("out/text.txt"), "mine");
  EXPECT_EQ(Arctool({"extract", dir.file("a.zip"), "--dest", dir.file("out")}).exitCode, 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/text.txt")), "mine");
  EXPECT_EQ(Arctool({"extract", dir.file("a.zip"), "--dest", dir.file("out"), "--overwrite"}).exitCode, 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/text.txt")), TestKit::ReadFile(dir.file("in/text.txt")));
}

TEST_F(ArctoolTest, TheNameWrittenIsTheOneTheDirectoryLists) {
  // The local header names the entry otherwise than the central directory.
  Python(R"(
import zipfile
with zipfile.ZipFile("two-names.zip", "w") as z:
    z.writestr("shown.txt", "body")
data = open("two-names.zip", "rb").read()
data = data.replace(b"shown.txt", b"local.txt", 1)
open("two-names.zip", "wb").write(data)
)");
  const auto lines = ListLines("two-names.zip");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at(0), "shown.txt");
  const std::map<std::string, std::string> expected = {{"shown.txt", "body"}};
  EXPECT_EQ(ArctoolTree("two-names.zip", "out"), expected);
}

TEST_F(ArctoolTest, WrongOrMissingPasswordFailsTheEntryAndWritesNothing) {
  MOFRA_REQUIRE_TOOL("zip");
  Run({"zip", "-q", "-P", "Secret", "../crypt.zip", "text.txt"}, dir.file("in"));
  for (const std::vector<std::string>& password : {std::vector<std::string>{"--password", "Wrong"},
                                                   std::vector<std::string>{}}) {
    std::vector<std::string> args = {"extract", dir.file("crypt.zip"), "--dest", dir.file("out")};
    args.insert(args.end(), password.begin(), password.end());
    const TestKit::ToolResult result = Arctool(args);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("text.txt"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(dir.file("out/text.txt")));
  }
  const auto good = ArctoolTree("crypt.zip", "out-good", "Secret");
  EXPECT_EQ(good.at("text.txt"), TestKit::ReadFile(dir.file("in/text.txt")));
}

TEST_F(ArctoolTest, ListPrintsSixFieldsAndExitCodesTellWhatFailed) {
  Python(R"(
import zipfile
with zipfile.ZipFile("a.zip", "w", zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo("dir/one.txt", (2021, 3, 4, 5, 6, 8))
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, "one\n" * 100)
    z.writestr("two.txt", "two\n")
)");
  const auto lines = ListLines("a.zip");
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<std::string>& one = lines[0];
  ASSERT_EQ(one.size(), 6u);
  std::string body;
  for (int i = 0; i < 100; ++i) body += "one\n";
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", TestKit::Crc32Of(body));
  EXPECT_EQ(one[0], "dir/one.txt");
  EXPECT_EQ(one[1], "400");
  EXPECT_LT(std::stoll(one[2]), 400);
  EXPECT_EQ(one[3], crc);
  EXPECT_FALSE(one[4].empty());
  EXPECT_EQ(one[5], "2021-03-04 05:06:08");
  EXPECT_EQ(lines[1].at(0), "two.txt");

  Python(R"(
import zipfile
zipfile.ZipFile("empty.zip", "w").close()
with zipfile.ZipFile("folders.zip", "w") as z:
    z.writestr("d/e/", "")
)");
  EXPECT_EQ(Arctool({"test", dir.file("empty.zip")}).exitCode, 0);
  EXPECT_EQ(Arctool({"extract", dir.file("folders.zip"), "--dest", dir.file("f")}).exitCode, 0);
  EXPECT_TRUE(fs::is_directory(dir.file("f/d/e")));

  TestKit::WriteFile(dir.file("noise.bin"), Noise(5000, 2));
  EXPECT_EQ(Arctool({"list", dir.file("noise.bin")}).exitCode, 2);
  EXPECT_EQ(Arctool({"list", dir.file("missing.zip")}).exitCode, 2);
  EXPECT_EQ(Arctool({"test", dir.file("missing.zip")}).exitCode, 2);
  EXPECT_EQ(Arctool({"extract", dir.file("a.zip")}).exitCode, 2);  // no --dest
  EXPECT_EQ(Arctool({"list", dir.file("a.zip"), "--bogus"}).exitCode, 2);
}

}  // namespace

namespace {

TEST_F(ArctoolTest, AddStoresPathsAsGivenWithEveryMethodAndPeersReadThem) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("unzip");
  struct TCase {
    const char* Method;
    const char* Level;
    const char* Password;
  };
  for (const TCase& c : {TCase{"store", "0", ""}, TCase{"deflate", "1", ""}, TCase{"deflate", "6", ""},
                         TCase{"deflate", "9", ""}, TCase{"bzip2", "9", ""}, TCase{"ppmd", "6", ""},
                         TCase{"deflate", "6", "Secret"}, TCase{"bzip2", "6", "Secret"}}) {
    const std::string archive =
        std::string("new-") + c.Method + "-" + c.Level + (*c.Password ? "-crypt" : "") + ".zip";
    SCOPED_TRACE(archive);
    std::vector<std::string> args = {ARCTOOL_PATH, "add", "../" + archive, "text.txt", "sub", "noise.bin",
                                     "--method", c.Method, "--level", c.Level};
    if (*c.Password) args.insert(args.end(), {"--password", c.Password});
    const TestKit::ToolResult added = TestKit::RunTool(args, dir.file("in"));
    ASSERT_EQ(added.exitCode, 0) << added.output;
    auto expected = Tree(dir.file("in"));
    expected.erase("empty.txt");
    std::vector<std::string> sevenZipPassword, unzipPassword;
    if (*c.Password) {
      sevenZipPassword.push_back(std::string("-p") + c.Password);
      unzipPassword = {"-P", c.Password};
    }
    EXPECT_EQ(SevenZipTree(archive, "ref-" + archive, sevenZipPassword), expected);
    const bool unzipKnowsMethod = std::string(c.Method) != "ppmd";
    if (unzipKnowsMethod) {
      std::vector<std::string> test = {"unzip", "-tq"}, extract = {"unzip", "-q"};
      test.insert(test.end(), unzipPassword.begin(), unzipPassword.end());
      extract.insert(extract.end(), unzipPassword.begin(), unzipPassword.end());
      test.push_back(archive);
      extract.insert(extract.end(), {archive, "-d", "unzip-" + archive});
      Run(test, dir.path());
      Run(extract, dir.path());
      EXPECT_EQ(Tree(dir.file("unzip-" + archive)), expected);
    }
    if (unzipKnowsMethod && !*c.Password) Run({"python3", "-m", "zipfile", "-t", archive}, dir.path());
    // And back through our own reader.
    EXPECT_EQ(ArctoolTree(archive, "out-" + archive, c.Password), expected);
  }
  EXPECT_EQ(Arctool({"add", dir.file("x.zip"), "in", "--method", "lzma"}).exitCode, 2);
  // Listed in the writer table, but no writer of ours makes ZOO archives.
  EXPECT_EQ(Arctool({"add", dir.file("x.zoo"), "in"}).exitCode, 2);
  EXPECT_FALSE(fs::exists(dir.file("x.zoo")));
}

// An archive under a name of no archive type keeps its format: a ZIP and an
// LHA archive named ".dat" take added files and give up deleted entries
// through their own writers, as unzip and lhasa read them.
TEST_F(ArctoolTest, ArchivesNamedAsNoArchiveAreAddedToAndDeletedFromInTheirFormat) {
  for (const char* tool : {"zip", "unzip", "lhasa"}) MOFRA_REQUIRE_TOOL(tool);
  Run({"zip", "-q", "../zip.dat", "text.txt"}, dir.file("in"));
  Run({ARCTOOL_PATH, "add", "../made.lzh", "text.txt"}, dir.file("in"));
  fs::rename(dir.file("made.lzh"), dir.file("lha.dat"));
  const struct {
    const char* Archive;
    std::vector<std::string> Lister;     // prints the entry names, one a line
    std::vector<std::string> Extractor;  // extracts the archive into the current folder
  } cases[] = {{"zip.dat", {"unzip", "-Z1"}, {"unzip", "-q"}},
               {"lha.dat", {"sh", "-c", "lhasa l \"$0\" | awk 'NR > 2 && !/^-/ && !/ Total / {print $NF}'"},
                {"lhasa", "xq"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    const std::string archive = dir.file(c.Archive);
    const auto peer = [&](std::vector<std::string> argv, const std::string& cwd) {
      argv.push_back(archive);
      return TestKit::RunTool(argv, cwd);
    };
    const TestKit::ToolResult added =
        TestKit::RunTool({ARCTOOL_PATH, "add", archive, "sub/more.txt", "noise.bin"}, dir.file("in"));
    EXPECT_EQ(added.exitCode, 0) << added.output;
    EXPECT_EQ(peer(c.Lister, dir.path()).output, "text.txt\nsub/more.txt\nnoise.bin\n");
    const TestKit::ToolResult deleted = Arctool({"delete", archive, "sub/more.txt"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.output;
    EXPECT_EQ(peer(c.Lister, dir.path()).output, "text.txt\nnoise.bin\n");
    const std::string out = dir.file(std::string("out-") + c.Archive);
    fs::create_directories(out);
    EXPECT_EQ(peer(c.Extractor, out).exitCode, 0);
    for (const char* name : {"text.txt", "noise.bin"})
      EXPECT_TRUE(TestKit::ReadFile(out + "/" + name) == TestKit::ReadFile(dir.file("in/") + name)) << name;
  }
}

TEST_F(ArctoolTest, AddedKoreanNamesReadBackInPythonAndOurList) {
  TestKit::WriteFile(dir.file("in/한글 폴더/문서.txt"), "korean body");
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", "../k.zip", "한글 폴더"}, dir.file("in"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  // CP949 can hold the name: stored in it, flag bit 11 clear.
  Python(R"(
import zipfile
info = zipfile.ZipFile("k.zip").infolist()[0]
assert info.flag_bits & 0x800 == 0, hex(info.flag_bits)
name = info.filename.encode("cp437").decode("cp949")
assert name == "한글 폴더/문서.txt", name
)");
  const auto lines = ListLines("k.zip");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at(0), "한글 폴더/문서.txt");
}

// A file or folder whose name is not UTF-8 (copied from an old disk) cannot
// be named by the program: the add stores the rest, names those it could not
// take and fails, instead of leaving them out without a word.
TEST_F(ArctoolTest, AddNamesTheFilesItCannotTakeAndFails) {
  MOFRA_REQUIRE_TOOL("unzip");
  TestKit::WriteFile(dir.file("old/normal.txt"), "ok");
  TestKit::WriteFile(dir.file("old/caf\xE9.txt"), "latin-1 name");
  TestKit::WriteFile(dir.file("old/dir\xFF/inner.txt"), "inside a folder of such a name");
  const TestKit::ToolResult added = Arctool({"add", "old.zip", "old"});
  EXPECT_EQ(added.exitCode, 1) << added.output;
  EXPECT_NE(added.output.find("caf\xEF\xBF\xBD.txt"), std::string::npos) << added.output;
  EXPECT_NE(added.output.find("dir\xEF\xBF\xBD"), std::string::npos) << added.output;
  const TestKit::ToolResult listed = TestKit::RunTool({"unzip", "-Z1", "old.zip"}, dir.path());
  EXPECT_EQ(listed.output, "old/normal.txt\n");
}

// A folder is stored by its name however it is spelled: with a trailing
// "/", "//" or "/.", from beside the current folder or below it.
TEST_F(ArctoolTest, AddStoresAFolderByItsNameWithOrWithoutATrailingSlash) {
  MOFRA_REQUIRE_TOOL("unzip");
  TestKit::WriteFile(dir.file("other/o.txt"), "beside");
  const std::pair<std::string, std::string> cases[] = {
      {"../other", "other/o.txt"},   {"../other/", "other/o.txt"},     {"../other//", "other/o.txt"},
      {"../other/.", "other/o.txt"}, {dir.file("other/"), "other/o.txt"}, {"sub/", "sub/more.txt"},
      {"./sub//", "sub/more.txt"},
  };
  int number = 0;
  for (const auto& [operand, stored] : cases) {
    SCOPED_TRACE(operand);
    const std::string archive = dir.file("folder-" + std::to_string(++number) + ".zip");
    const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", archive, operand}, dir.file("in"));
    EXPECT_EQ(added.exitCode, 0) << added.output;
    EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", archive}, dir.path()).output, stored + "\n");
  }
}

TEST_F(ArctoolTest, DeleteAndCommentRewriteTheArchiveThatPeersStillRead) {
  MOFRA_REQUIRE_TOOL("unzip");
  const TestKit::ToolResult added =
      TestKit::RunTool({ARCTOOL_PATH, "add", "../a.zip", "text.txt", "sub", "noise.bin"}, dir.file("in"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  EXPECT_EQ(Arctool({"delete", dir.file("a.zip"), "noise.bin"}).exitCode, 0);
  EXPECT_EQ(Arctool({"delete", dir.file("a.zip"), "not-there.txt"}).exitCode, 1);
  EXPECT_EQ(Arctool({"comment", dir.file("a.zip"), "--text", "archive words"}).exitCode, 0);
  EXPECT_EQ(Arctool({"comment", dir.file("a.zip"), "--entry", "sub/more.txt", "--text", "entry words"}).exitCode, 0);
  EXPECT_EQ(Arctool({"comment", dir.file("a.zip"), "--entry", "nothing.txt", "--text", "x"}).exitCode, 1);
  Run({"unzip", "-tq", "a.zip"}, dir.path());
  Python(R"(
import zipfile
z = zipfile.ZipFile("a.zip")
assert z.comment == b"archive words\x00", z.comment
assert sorted(z.namelist()) == ["sub/more.txt", "text.txt"], z.namelist()
assert z.getinfo("sub/more.txt").comment == b"entry words"
)");
  const auto lines = ListLines("a.zip");
  EXPECT_EQ(lines.size(), 2u);
}

// An archive reached through a symbolic link is changed where the link
// leads: the link stays a link and the file behind it takes every change.
TEST_F(ArctoolTest, ChangesThroughALinkReachTheArchiveBehindItAndKeepTheLink) {
  MOFRA_REQUIRE_TOOL("unzip");
  std::filesystem::create_directory(dir.file("real"));
  Run({"zip", "-qr", "../real/a.zip", "text.txt", "sub", "noise.bin"}, dir.file("in"));
  std::filesystem::create_symlink("real/a.zip", dir.file("link.zip"));
  const std::string link = dir.file("link.zip");
  EXPECT_EQ(Arctool({"comment", link, "--text", "linked words"}).exitCode, 0);
  EXPECT_EQ(Arctool({"comment", link, "--entry", "text.txt", "--text", "entry words"}).exitCode, 0);
  EXPECT_EQ(Arctool({"delete", link, "noise.bin"}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), std::filesystem::path("real/a.zip"));
  Run({"unzip", "-tq", "real/a.zip"}, dir.path());
  Python(R"(
import zipfile
z = zipfile.ZipFile("real/a.zip")
assert z.comment == b"linked words\x00", z.comment
assert z.getinfo("text.txt").comment == b"entry words"
assert "noise.bin" not in z.namelist(), z.namelist()
)");
}

// An archive comment may be as long as the 16-bit length allows: archives
// with one of 60,000 characters, given by our own comment command or by
// zip -z (which breaks it into lines), still open, test and take another
// edit that keeps the comment.
TEST_F(ArctoolTest, AnArchiveCommentAsLongAsTheFormatAllowsKeepsTheArchiveReadable) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string longComment(60000, 'c');
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", "../ours.zip", "text.txt", "sub"}, dir.file("in"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  EXPECT_EQ(Arctool({"comment", dir.file("ours.zip"), "--text", longComment}).exitCode, 0);
  const TestKit::ToolResult zipped = TestKit::RunTool({"zip", "-qr", "-z", "../peer.zip", "text.txt", "sub"},
                                                      dir.file("in"), longComment);
  ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
  for (const char* archive : {"ours.zip", "peer.zip"}) {
    const TestKit::ToolResult tested = Arctool({"test", dir.file(archive)});
    EXPECT_EQ(tested.exitCode, 0) << archive << ": " << tested.output;
    const size_t listed = ListLines(archive).size();
    EXPECT_GE(listed, 2u) << archive;
    EXPECT_EQ(Arctool({"delete", dir.file(archive), "text.txt"}).exitCode, 0) << archive;
    EXPECT_EQ(ListLines(archive).size(), listed - 1) << archive;
  }
  Python(R"(
import zipfile
assert zipfile.ZipFile("ours.zip").comment == b"c" * 60000 + b"\x00"
assert zipfile.ZipFile("peer.zip").comment.count(b"c") == 60000
)");
}

// Names that differ only in letter case are different files here: deleting
// one entry, or one folder, leaves the others of the other case, in a ZIP
// made by zip and in an LZH of our own.
TEST_F(ArctoolTest, DeletingAnEntryLeavesTheEntriesOfTheOtherLetterCase) {
  MOFRA_REQUIRE_TOOL("zip");
  for (const char* name : {"src/readme", "src/README", "src/net/xt_tcpmss.c", "src/net/xt_TCPMSS.c", "src/Net/other.c"})
    TestKit::WriteFile(dir.file(std::string("cased/") + name), name);
  Run({"zip", "-qr", "../cased.zip", "src"}, dir.file("cased"));
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", "../cased.lzh", "src"}, dir.file("cased"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  for (const char* archive : {"cased.zip", "cased.lzh"}) {
    EXPECT_EQ(Arctool({"delete", dir.file(archive), "src/readme", "src/net/xt_TCPMSS.c"}).exitCode, 0) << archive;
    EXPECT_EQ(Arctool({"delete", dir.file(archive), "src/net/"}).exitCode, 0) << archive;
    std::set<std::string> names;
    for (const std::vector<std::string>& line : ListLines(archive))
      if (!line[0].empty() && line[0].back() != '/') names.insert(line[0]);
    EXPECT_EQ(names, (std::set<std::string>{"src/README", "src/Net/other.c"})) << archive;
  }
}

TEST_F(ArctoolTest, CommentsAreStoredInTheKoreanCodePageAndAnEmptyOneIsOneZeroByte) {
  MOFRA_REQUIRE_TOOL("unzip");
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", "../c.zip", "text.txt", "sub"}, dir.file("in"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  EXPECT_EQ(Arctool({"comment", dir.file("c.zip"), "--entry", "text.txt", "--text", "한글 설명"}).exitCode, 0);
  EXPECT_EQ(Arctool({"comment", dir.file("c.zip"), "--text", "abc"}).exitCode, 0);
  Python(R"(
import zipfile
z = zipfile.ZipFile("c.zip")
assert z.comment == b"abc\x00", z.comment
comment = z.getinfo("text.txt").comment
assert comment.decode("cp949") == "한글 설명" and len(comment) == 9, comment
)");
  EXPECT_EQ(Arctool({"comment", dir.file("c.zip"), "--text", ""}).exitCode, 0);
  Python(R"(
import zipfile
assert zipfile.ZipFile("c.zip").comment == b"\x00"
)");
  Run({"unzip", "-tq", "c.zip"}, dir.path());
  // A JAR archive takes no comment, nor does a file that is not there.
  EXPECT_EQ(Arctool({"comment", dir.file("missing.zip"), "--text", "x"}).exitCode, 2);
}

// A comment with characters the Korean code page has no place for (a
// picture character, accented Greek and Latin letters) keeps every one of
// them: it is stored as UTF-8, which unzip shows as it was typed. The comment
// of an entry whose name is marked as UTF-8 is UTF-8 too, as 7zz reads it.
TEST_F(ArctoolTest, CommentsTheKoreanCodePageCannotHoldAndCommentsOfUtf8EntriesAreStoredInUtf8) {
  for (const char* tool : {"unzip", "7zz"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string marked = "\xC3\xA4\xF0\x9F\x98\x80.txt";  // "ä😀.txt": CP949 cannot hold it
  TestKit::WriteFile(dir.file("in/" + marked), "x\n");
  const TestKit::ToolResult added =
      TestKit::RunTool({ARCTOOL_PATH, "add", "../c.zip", "text.txt", marked}, dir.file("in"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  const std::string wide = "설명 \xF0\x9F\x98\x80 \xCE\xAC \xC3\xA4";  // "설명 😀 ά ä"
  EXPECT_EQ(Arctool({"comment", dir.file("c.zip"), "--text", wide}).exitCode, 0);
  const struct {
    std::string entry, text;
  } entries[] = {{"text.txt", wide}, {marked, "한글 설명"}};
  for (const auto& entry : entries)
    EXPECT_EQ(Arctool({"comment", dir.file("c.zip"), "--entry", entry.entry, "--text", entry.text}).exitCode, 0)
        << entry.entry;
  const TestKit::ToolResult shown = TestKit::RunTool({"unzip", "-z", "c.zip"}, dir.path());
  EXPECT_NE(shown.output.find(wide), std::string::npos) << shown.output;
  EXPECT_EQ(shown.output.find('?'), std::string::npos) << shown.output;
  const TestKit::ToolResult technical = TestKit::RunTool({"7zz", "l", "-slt", "c.zip"}, dir.path());
  EXPECT_NE(technical.output.find("Comment = 한글 설명\n"), std::string::npos) << technical.output;
  Python(R"(
import zipfile
z = zipfile.ZipFile("c.zip")
wide = "설명 \U0001F600 ά ä"
assert z.comment == wide.encode() + b"\x00", z.comment
assert z.getinfo("text.txt").comment == wide.encode(), z.getinfo("text.txt").comment
assert z.getinfo("ä\U0001F600.txt").comment == "한글 설명".encode(), z.getinfo("ä\U0001F600.txt").comment
)");
  Run({"unzip", "-tq", "c.zip"}, dir.path());
}

// An archive whose directory was damaged after zip made it cannot be read
// for a comment edit: both comment commands fail with the reason and leave
// every byte as it was. One whose end record points beside its directory is
// read from where the directory is: each comment command succeeds and writes
// an archive unzip tests clean.
TEST_F(ArctoolTest, ACommentForAnArchiveWhoseDirectoryIsDamagedOrMisplaced) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  Run({"zip", "-q", "-r", "../d.zip", "text.txt", "sub"}, dir.file("in"));
  const std::string sound = TestKit::ReadFile(dir.file("d.zip"));
  const struct {
    const char* damage;
    std::function<void(std::string&)> spoil;
    bool readable;
  } damages[] = {
      {"a directory entry's signature", [](std::string& bytes) { bytes.replace(bytes.find("PK\x01\x02"), 4, "XXXX"); },
       false},
      {"the directory's offset in the end record",
       [](std::string& bytes) { bytes.replace(bytes.rfind("PK\x05\x06") + 16, 4, std::string("\xff\xff\0\0", 4)); },
       true},
  };
  for (const auto& [damage, spoil, readable] : damages) {
    SCOPED_TRACE(damage);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"comment", dir.file("d.zip"), "--entry", "text.txt", "--text", "설명"},
          std::vector<std::string>{"comment", dir.file("d.zip"), "--text", "설명"}}) {
      std::string bytes = sound;
      spoil(bytes);
      TestKit::WriteFile(dir.file("d.zip"), bytes);
      const TestKit::ToolResult commented = Arctool(args);
      if (readable) {
        EXPECT_EQ(commented.exitCode, 0) << args[2] << ": " << commented.output;
        Run({"unzip", "-tq", "d.zip"}, dir.path());
        continue;
      }
      EXPECT_EQ(commented.exitCode, 1) << args[2] << ": " << commented.output;
      EXPECT_NE(commented.output.find("<d.zip>\t파일의 헤더가 손상되었습니다."), std::string::npos) << commented.output;
      EXPECT_TRUE(TestKit::ReadFile(dir.file("d.zip")) == bytes) << args[2];
    }
  }
}

// The format counts a comment's bytes in 16 bits. A Korean archive comment
// of 32,767 syllables (65,534 bytes and the zero byte) and an entry comment
// of 65,535 bytes are stored whole; one byte more is refused with the reason,
// which gives the limit of that comment, and the archive keeps the comments
// it had, which peers read back.
TEST_F(ArctoolTest, CommentsLongerThanTheFormatHoldsAreRefusedAndTheArchiveKeepsItsOwn) {
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", "../k.zip", "text.txt", "sub"}, dir.file("in"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  const std::string longestEntryComment = Syllables(32767) + "x";
  EXPECT_EQ(Arctool({"comment", dir.file("k.zip"), "--text", Syllables(32767)}).exitCode, 0);
  EXPECT_EQ(Arctool({"comment", dir.file("k.zip"), "--entry", "text.txt", "--text", longestEntryComment}).exitCode, 0);
  ExpectCommentsRefused({
      {{"comment", dir.file("k.zip"), "--text", Syllables(32768)},
       "<k.zip>\t설명이 너무 깁니다. ZIP 파일의 설명은 65,534바이트(한글은 한 글자에 2바이트)까지 저장할 수 "
       "있습니다."},
      {{"comment", dir.file("k.zip"), "--entry", "text.txt", "--text", longestEntryComment + "x"},
       "<text.txt>\t설명이 너무 깁니다. ZIP 파일 안의 파일 설명은 65,535바이트(한글은 한 글자에 2바이트)까지 저장할 "
       "수 있습니다."},
  }, dir.file("k.zip"));

  const TestKit::ToolResult shown = TestKit::RunTool({"unzip", "-z", dir.file("k.zip")});
  EXPECT_EQ(shown.exitCode, 0) << shown.output;
  // unzip shows the archive comment's bytes as stored: C7 D1 for each syllable.
  std::string shownComment;
  for (int i = 0; i < 32767; ++i) shownComment += "\xC7\xD1";
  EXPECT_NE(shown.output.find(shownComment), std::string::npos);
  Run({"7zz", "t", "-bd", dir.file("k.zip")}, dir.path());
  Python(R"(
import zipfile
z = zipfile.ZipFile("k.zip")
assert z.comment == "한".encode("cp949") * 32767 + b"\x00", len(z.comment)
assert z.getinfo("text.txt").comment == "한".encode("cp949") * 32767 + b"x", len(z.getinfo("text.txt").comment)
assert z.testzip() is None
)");
}

// A comment the Korean code page cannot hold whole is stored in UTF-8, and
// so is every comment of an entry whose name is marked as UTF-8 (python's
// zipfile marks a Korean name so): a Hangul syllable takes three bytes there.
// An archive comment of 21,843 syllables and an emoji (65,533 bytes and the
// zero byte) and an entry comment of 21,845 syllables (65,535 bytes) are
// stored whole; one syllable more is refused with the limit counted as UTF-8
// counts it, and the archive keeps the comments it had, which peers read back.
TEST_F(ArctoolTest, CommentsStoredInUtf8AreRefusedWithTheLimitCountedInUtf8) {
  MOFRA_REQUIRE_TOOL("7zz");
  Python(R"(
import zipfile
with zipfile.ZipFile("u.zip", "w") as z:
    z.writestr("보고서.txt", "A\n")
)");
  const std::string emoji = "\xF0\x9F\x98\x80";
  EXPECT_EQ(Arctool({"comment", dir.file("u.zip"), "--text", Syllables(21843) + emoji}).exitCode, 0);
  EXPECT_EQ(Arctool({"comment", dir.file("u.zip"), "--entry", "보고서.txt", "--text", Syllables(21845)}).exitCode, 0);
  ExpectCommentsRefused({
      {{"comment", dir.file("u.zip"), "--text", Syllables(21844) + emoji},
       "<u.zip>\t설명이 너무 깁니다. ZIP 파일의 설명은 65,534바이트(UTF-8로 저장되어 한글은 한 글자에 3바이트)까지 "
       "저장할 수 있습니다."},
      {{"comment", dir.file("u.zip"), "--entry", "보고서.txt", "--text", Syllables(21846)},
       "<보고서.txt>\t설명이 너무 깁니다. ZIP 파일 안의 파일 설명은 65,535바이트(UTF-8로 저장되어 한글은 한 글자에 "
       "3바이트)까지 저장할 수 있습니다."},
  }, dir.file("u.zip"));
  Run({"7zz", "t", "-bd", dir.file("u.zip")}, dir.path());
  Python(R"(
import zipfile
z = zipfile.ZipFile("u.zip")
assert z.comment == ("한" * 21843 + "\U0001F600").encode() + b"\x00", len(z.comment)
assert z.getinfo("보고서.txt").comment == ("한" * 21845).encode(), len(z.getinfo("보고서.txt").comment)
assert z.testzip() is None
)");
}

TEST_F(ArctoolTest, AddingAgainReplacesTheEntryAndDeletingEverythingLeavesNoArchiveBroken) {
  MOFRA_REQUIRE_TOOL("unzip");
  ASSERT_EQ(TestKit::RunTool({ARCTOOL_PATH, "add", "../r.zip", "text.txt", "sub"}, dir.file("in")).exitCode, 0);
  TestKit::WriteFile(dir.file("in/text.txt"), "changed body");
  const TestKit::ToolResult again = TestKit::RunTool({ARCTOOL_PATH, "add", "../r.zip", "text.txt"}, dir.file("in"));
  EXPECT_EQ(again.exitCode, 0) << again.output;
  Run({"unzip", "-tq", "r.zip"}, dir.path());
  Python(R"(
import zipfile
z = zipfile.ZipFile("r.zip")
assert sorted(z.namelist()) == ["sub/more.txt", "text.txt"], z.namelist()
assert z.read("text.txt") == b"changed body"
)");
  EXPECT_EQ(Arctool({"delete", dir.file("r.zip"), "text.txt", "sub/more.txt"}).exitCode, 0);
  EXPECT_TRUE(ListLines("r.zip").empty());
}

}  // namespace

// A gzip file is a wrapper of one file: test decodes it and checks its CRC,
// extract writes the file (a compressed TAR whole, as the model opens it
// afterwards); a damaged one fails instead of passing untouched.
TEST_F(ArctoolTest, GzipWrappersAreTestedAndExtractedAndDamageFails) {
  MOFRA_REQUIRE_TOOL("gzip");
  MOFRA_REQUIRE_TOOL("bsdtar");
  Run({"gzip", "-k", "-6", "text.txt"}, dir.file("in"));
  Run({"bsdtar", "-czf", "../tree.tgz", "text.txt", "sub", "noise.bin"}, dir.file("in"));
  fs::rename(dir.file("in/text.txt.gz"), dir.file("text.txt.gz"));

  EXPECT_EQ(Arctool({"test", dir.file("text.txt.gz")}).exitCode, 0);
  EXPECT_EQ(ArctoolTree("text.txt.gz", "out-gz"), (std::map<std::string, std::string>{
                                                       {"text.txt", TestKit::ReadFile(dir.file("in/text.txt"))}}));
  EXPECT_EQ(Arctool({"test", dir.file("tree.tgz")}).exitCode, 0);
  const auto tgz = ArctoolTree("tree.tgz", "out-tgz");
  ASSERT_EQ(tgz.size(), 1u);
  const TestKit::ToolResult unpacked = TestKit::RunTool({"gzip", "-dc", dir.file("tree.tgz")}, dir.path());
  EXPECT_EQ(tgz.begin()->second, unpacked.output);

  std::string bytes = TestKit::ReadFile(dir.file("text.txt.gz"));
  for (size_t k = bytes.size() / 2; k < bytes.size() / 2 + 16; ++k) bytes[k] = static_cast<char>(bytes[k] ^ 0x5A);
  TestKit::WriteFile(dir.file("bad.gz"), bytes);
  EXPECT_EQ(Arctool({"test", dir.file("bad.gz")}).exitCode, 1);
}

// gzip keeps the file's time as 32 unsigned bits: one after 2038 lists as
// the date the file had.
TEST_F(ArctoolTest, GzipOfAFileDatedAfter2038ListsItsDate) {
  MOFRA_REQUIRE_TOOL("gzip");
  Run({"touch", "-d", "@2219868490", "text.txt"}, dir.file("in"));  // 2040-05-06 07:08:10 KST
  Run({"gzip", "-k", "text.txt"}, dir.file("in"));
  const TestKit::ToolResult list =
      TestKit::RunTool({"env", "TZ=Asia/Seoul", ARCTOOL_PATH, "list", dir.file("in/text.txt.gz")});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("\t2040-05-06 07:08:10\n"), std::string::npos) << list.output;
}

namespace {

// An entry packed with a method no decoder here reads (LZMA) or encrypted
// with AES is named once in the error list, as an unsupported method, and
// not called damaged; the other entries are extracted as 7-Zip extracts
// them, and the run answers failure.
TEST_F(ArctoolTest, UnsupportedZipMethodsAreSaidOnceAndFailTheRun) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string unsupported = "지원되지 않는 압축 형식입니다.";
  const std::string damaged = "손상된 파일입니다.";
  Run({"7zz", "a", "-tzip", "-mm=LZMA", "-bd", "../lzma.zip", "text.txt"}, dir.file("in"));
  Run({"7zz", "a", "-tzip", "-mm=Deflate", "-bd", "../lzma.zip", "sub"}, dir.file("in"));
  Run({"7zz", "a", "-tzip", "-mem=AES256", "-pSECRET", "-bd", "../aes.zip", "text.txt"}, dir.file("in"));
  for (const auto& [archive, password] : {std::pair<std::string, std::string>{"lzma.zip", ""}, {"aes.zip", "SECRET"}}) {
    SCOPED_TRACE(archive);
    std::vector<std::string> args = {"extract", dir.file(archive), "--dest", dir.file("out-" + archive)};
    if (!password.empty()) args.insert(args.end(), {"--password", password});
    const TestKit::ToolResult result = Arctool(args);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const std::string line = "<text.txt>\t" + unsupported;
    EXPECT_NE(result.output.find(line), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(line), result.output.rfind(line)) << result.output;
    EXPECT_EQ(result.output.find(damaged), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(dir.file("out-" + archive + "/text.txt")));
  }
  EXPECT_EQ(TestKit::ReadFile(dir.file("out-lzma.zip/sub/more.txt")), Compressible(7000, 3));
}

// A ZIP entry with an empty name is listed, and extracting it fails the run
// with a line that says so.
TEST_F(ArctoolTest, EntryWithAnEmptyNameIsReported) {
  Python(R"(
import zipfile
with zipfile.ZipFile("noname.zip", "w") as z:
    z.writestr("fine.txt", b"fine")
    info = zipfile.ZipInfo("x")
    info.filename = ""
    z.writestr(info, b"lost")
)");
  const TestKit::ToolResult result = Arctool({"extract", dir.file("noname.zip"), "--dest", dir.file("out")});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("<noname.zip>\t파일명을 알 수 없습니다."), std::string::npos) << result.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/fine.txt")), "fine");
}

}  // namespace
