// Archives written by arctool read right in the Linux peers and in our own
// reader: Korean names (ZIP keeps the legacy code page and adds the Unicode
// path block, TAR stores UTF-8), each file's permission bits (an executable
// script stays executable), folders that stay writable; and the archives of
// Korean Windows tools (CP949 names without any marker) still read right.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

using EngineTest::Python;
using EngineTest::RunPeer;
using EngineTest::Tree;

const std::string kScript = "한글 폴더/실행.sh";
const std::string kLongName = "한글 폴더/" + std::string(40, 'x') + " 아주 긴 한글 이름의 문서입니다.txt";

class ArctoolNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/" + kScript), "#!/bin/sh\necho 안녕\n");
    fs::permissions(dir.file("in/" + kScript), fs::perms(0755));
    TestKit::WriteFile(dir.file("in/한글 폴더/깊은 곳/문서.txt"), EngineTest::Compressible(5000, 4));
    TestKit::WriteFile(dir.file("in/" + kLongName), "long");
    TestKit::WriteFile(dir.file("in/plain/readme.txt"), "plain");
    TestKit::WriteFile(dir.file("in/plain/비어 있음.txt"), "");
    // CP949 cannot hold these: stored as UTF-8 with the flag in a ZIP.
    TestKit::WriteFile(dir.file("in/αβγ 😀.txt"), "greek");
    fs::create_directories(dir.file("in/빈 폴더"));
  }
  TestKit::ToolResult Arctool(std::vector<std::string> args, const std::string& cwd = ".") {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.file(cwd));
  }
  // Adds the whole input folder's contents to archive (beside it).
  void AddInput(const std::string& archive) {
    const TestKit::ToolResult added = Arctool({"add", "../" + archive, "."}, "in");
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }
  // What a peer extracted, with the script's execute bit and every folder's
  // owner write bit checked.
  void ExpectSameTree(const std::string& out, const std::string& who) {
    EXPECT_EQ(Tree(dir.file(out)), Tree(dir.file("in"))) << who;
    struct stat script {};
    ASSERT_EQ(::stat(dir.file(out + "/" + kScript).c_str(), &script), 0) << who;
    EXPECT_NE(script.st_mode & S_IXUSR, 0u) << who << ": the script is not executable";
    for (const auto& item : fs::recursive_directory_iterator(dir.file(out)))
      if (item.is_directory()) {
        EXPECT_NE(item.status().permissions() & fs::perms::owner_write, fs::perms::none) << who << " " << item.path();
      }
  }
  std::vector<std::string> ListedNames(const std::string& archive, int exitCode = 0) {
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, exitCode) << list.output;
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t end; (end = list.output.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = list.output.substr(start, end - start);
      // An entry's line has six fields; an error line two.
      if (std::count(line.begin(), line.end(), '\t') == 5) names.push_back(line.substr(0, line.find('\t')));
    }
    return names;
  }

  TestKit::TempDir dir;
};

struct TPeer {
  const char* Who;
  std::vector<std::string> Argv;  // run in the output folder, the archive's path last
};

TEST_F(ArctoolNamesTest, KoreanNamesModesAndFoldersReadRightInEveryPeer) {
  for (const char* tool : {"unzip", "7zz", "bsdtar", "tar"}) MOFRA_REQUIRE_TOOL(tool);
  const std::vector<TPeer> zipPeers = {
      {"unzip", {"unzip", "-q"}}, {"7zz", {"7zz", "x", "-bd", "-y"}}, {"bsdtar", {"bsdtar", "-xf"}}};
  const std::vector<TPeer> tarPeers = {
      {"tar", {"tar", "-xf"}}, {"bsdtar", {"bsdtar", "-xf"}}, {"7zz", {"7zz", "x", "-bd", "-y"}}};
  const std::vector<TPeer> tgzPeers = {{"tar", {"tar", "-xzf"}}, {"bsdtar", {"bsdtar", "-xzf"}}};
  const std::vector<std::pair<std::string, const std::vector<TPeer>*>> archives = {
      {"t.zip", &zipPeers}, {"t.jar", &zipPeers}, {"t.tar", &tarPeers}, {"t.tgz", &tgzPeers}};
  for (const auto& [archive, peers] : archives) {
    SCOPED_TRACE(archive);
    AddInput(archive);
    for (const TPeer& peer : *peers) {
      const std::string out = archive + "-" + peer.Who;
      fs::create_directories(dir.file(out));
      std::vector<std::string> argv = peer.Argv;
      argv.push_back(dir.file(archive));
      RunPeer(argv, dir.file(out));
      ExpectSameTree(out, peer.Who);
    }
    // Our own reader: the same names and files; a JAR restores no modes. A
    // .tgz extracts to the TAR inside, as the program opens it.
    std::string ours = dir.file(archive);
    if (archive == "t.tgz") {
      ASSERT_EQ(Arctool({"extract", ours, "--dest", dir.file("tgz-inner")}).exitCode, 0);
      ASSERT_EQ(Tree(dir.file("tgz-inner")).size(), 1u);
      ours = fs::directory_iterator(dir.file("tgz-inner"))->path().string();
    }
    const std::string out = archive + "-ours";
    const TestKit::ToolResult extracted = Arctool({"extract", ours, "--dest", dir.file(out)});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    if (archive == "t.jar")
      EXPECT_EQ(Tree(dir.file(out)), Tree(dir.file("in")));
    else
      ExpectSameTree(out, "arctool");
  }
  // The listing of ours shows the source's names.
  for (const char* archive : {"t.zip", "t.tar"}) {
    const std::vector<std::string> names = ListedNames(archive);
    for (const std::string& name : {kScript, kLongName, std::string("αβγ 😀.txt")})
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << archive << ": " << name;
  }
}

// The ZIP keeps names in CP949 for the Korean Windows tools: no flag, the
// legacy bytes, and the Unicode path block in local and central headers; a
// name CP949 cannot hold is UTF-8 with the flag and no block.
TEST_F(ArctoolNamesTest, ZipNamesStayInTheLegacyCodePageWithTheirUnicodePath) {
  AddInput("t.zip");
  Python(R"(
import struct, zipfile, zlib
def blocks(extra):
    found, at = {}, 0
    while at + 4 <= len(extra):
        ident, size = struct.unpack_from("<HH", extra, at)
        found[ident] = extra[at + 4:at + 4 + size]
        at += 4 + size
    return found
data = open("t.zip", "rb").read()
for info in zipfile.ZipFile("t.zip").infolist():
    raw = info.orig_filename.encode("cp437") if not info.flag_bits & 0x800 else info.orig_filename.encode()
    start = info.header_offset
    name_length, extra_length = struct.unpack_from("<HH", data, start + 26)
    local = blocks(data[start + 30 + name_length:start + 30 + name_length + extra_length])
    central = blocks(info.extra)
    if info.flag_bits & 0x800:
        assert info.filename == "αβγ 😀.txt", info.filename
        assert 0x7075 not in central and 0x7075 not in local
        continue
    if raw.isascii():
        assert 0x7075 not in central and 0x7075 not in local, info.filename
        continue
    name = raw.decode("cp949")
    for where, found in (("central", central), ("local", local)):
        block = found[0x7075]
        assert block[0] == 1 and struct.unpack_from("<I", block, 1)[0] == zlib.crc32(raw), (where, name)
        assert block[5:].decode() == name, (where, block[5:].decode(), name)
    assert info.create_system == 3, (name, info.create_system)
)",
         dir.path());
}

// Deleting an entry and editing comments copy the other entries: their
// Unicode path blocks stay with them, and peers still show the names.
TEST_F(ArctoolNamesTest, DeleteAndCommentsKeepTheNamesOfTheOtherEntries) {
  MOFRA_REQUIRE_TOOL("unzip");
  AddInput("t.zip");
  ASSERT_EQ(Arctool({"delete", dir.file("t.zip"), "plain/readme.txt"}).exitCode, 0);
  ASSERT_EQ(Arctool({"comment", dir.file("t.zip"), "--text", "보관 설명"}).exitCode, 0);
  ASSERT_EQ(Arctool({"comment", dir.file("t.zip"), "--entry", kScript, "--text", "스크립트"}).exitCode, 0);
  const std::string listing = RunPeer({"unzip", "-Z1", "t.zip"}, dir.path());
  for (const std::string& name : {kScript, kLongName, std::string("한글 폴더/깊은 곳/문서.txt")})
    EXPECT_NE(listing.find(name + "\n"), std::string::npos) << name << "\n" << listing;
  EXPECT_EQ(listing.find("readme.txt"), std::string::npos) << listing;
  fs::create_directories(dir.file("out"));
  RunPeer({"unzip", "-q", dir.file("t.zip")}, dir.file("out"));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/" + kScript)), TestKit::ReadFile(dir.file("in/" + kScript)));
}

// "\" separates folders inside an archive, so a local file named with it is
// stored with "_" in its place; the error line names the file as it is on
// disk, not the part after its "\".
TEST_F(ArctoolNamesTest, AFileNamedWithABackslashIsStoredWithAnUnderscoreAndNamedWhole) {
  MOFRA_REQUIRE_TOOL("unzip");
  TestKit::WriteFile(dir.file("in/plain/back\\slash.txt"), "slashed");
  const TestKit::ToolResult added = Arctool({"add", "../t.zip", "."}, "in");
  EXPECT_EQ(added.exitCode, 1) << added.output;
  EXPECT_NE(added.output.find("<back\\slash.txt>\t파일명을 알 수 없습니다."), std::string::npos) << added.output;
  EXPECT_EQ(RunPeer({"unzip", "-p", "t.zip", "plain/back_slash.txt"}, dir.path()), "slashed");
}

// Archives of Korean Windows tools: a ZIP with CP949 names and neither flag
// nor Unicode path, a TAR with CP949 names; and a ZIP whose Unicode path
// block was left behind by a tool that renamed the entry.
TEST_F(ArctoolNamesTest, LegacyArchivesAndStaleUnicodePathsReadByTheStoredName) {
  Python(R"(
import io, struct, tarfile, zipfile, zlib
with zipfile.ZipFile("old.zip", "w") as z:
    for name, body in (("QQQQ/RRRR.txt", b"cp949 zip"), ("SSSS.txt", b"second")):
        z.writestr(zipfile.ZipInfo(name), body)
data = open("old.zip", "rb").read()
data = data.replace(b"QQQQ/RRRR.txt", "폴더/한글.txt".encode("cp949")).replace(b"SSSS.txt", "문서.txt".encode("cp949"))
open("old.zip", "wb").write(data)
with tarfile.open("old.tar", "w", format=tarfile.GNU_FORMAT, encoding="cp949") as t:
    for name, body in (("폴더/한글.txt", b"cp949 tar"), ("문서.txt", b"second")):
        info = tarfile.TarInfo(name)
        info.size = len(body)
        t.addfile(info, io.BytesIO(body))
stale = zipfile.ZipInfo("renamed.txt")
other = "old name.txt".encode()
stale.extra = struct.pack("<HHBI", 0x7075, 5 + len("옛 이름.txt".encode()), 1, zlib.crc32(other)) + "옛 이름.txt".encode()
with zipfile.ZipFile("stale.zip", "w") as z:
    z.writestr(stale, b"stale")
)",
         dir.path());
  const std::map<std::string, std::string> legacy = {
      {"폴더", "/"}, {"폴더/한글.txt", ""}, {"문서.txt", "second"}};
  for (const auto& [archive, body] : {std::pair<std::string, std::string>{"old.zip", "cp949 zip"}, {"old.tar", "cp949 tar"}}) {
    SCOPED_TRACE(archive);
    auto expected = legacy;
    expected["폴더/한글.txt"] = body;
    const TestKit::ToolResult extracted = Arctool({"extract", dir.file(archive), "--dest", dir.file("out-" + archive)});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(Tree(dir.file("out-" + archive)), expected);
  }
  EXPECT_EQ(ListedNames("stale.zip"), std::vector<std::string>{"renamed.txt"});
  // A copy made by our writer drops the stale block.
  ASSERT_EQ(Arctool({"comment", dir.file("stale.zip"), "--entry", "renamed.txt", "--text", "x"}).exitCode, 0);
  Python(R"(
import zipfile
info = zipfile.ZipFile("stale.zip").infolist()[0]
assert info.filename == "renamed.txt" and b"\x75\x70" not in info.extra, info.extra
)",
         dir.path());
}

// A ZIP whose directory is lost (a download broken off) is read from its
// local headers, and each name is read as the directory would have it: the
// UTF-8 names of zip on Linux, whose local extra fields show the Unix host,
// as UTF-8 even where their bytes are also CP949; the same bytes from a
// Windows tool, which writes no such field, as CP949.
TEST_F(ArctoolNamesTest, NamesOfAZipCutBeforeItsDirectoryReadAsTheDirectoryGivesThem) {
  MOFRA_REQUIRE_TOOL("zip");
  fs::remove_all(dir.file("in"));
  // The UTF-8 bytes of 백업 and 문서 are CP949 as well; those of 보고서 are not.
  for (const std::string name : {"백업.txt", "문서.txt", "보고서.txt", "백업_08/사진.txt"})
    TestKit::WriteFile(dir.file("in/" + name), "content of " + name);
  RunPeer({"zip", "-q", "-r", "../linux.zip", "."}, dir.file("in"));
  Python(R"(
import struct, time, zipfile
with zipfile.ZipFile("windows.zip", "w") as z:
    info = zipfile.ZipInfo("QQQQQQ.txt", (2021, 6, 15, 10, 20, 30))
    info.create_system = 0
    info.extra = struct.pack("<HHBI", 0x5455, 5, 1, int(time.time()))
    z.writestr(info, b"from Windows")
data = open("windows.zip", "rb").read()
open("windows.zip", "wb").write(data.replace(b"QQQQQQ.txt", "백업.txt".encode()))
for archive in ("linux.zip", "windows.zip"):
    data = open(archive, "rb").read()
    open("cut-" + archive, "wb").write(data[:data.find(b"PK\x01\x02")])
)",
         dir.path());
  const std::vector<std::string> linuxNames = ListedNames("linux.zip");
  EXPECT_NE(std::find(linuxNames.begin(), linuxNames.end(), "백업_08/사진.txt"), linuxNames.end());
  EXPECT_EQ(ListedNames("cut-linux.zip", 1), linuxNames);
  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("cut-linux.zip"), "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_EQ(Tree(dir.file("out")), Tree(dir.file("in")));
  EXPECT_EQ(ListedNames("windows.zip"), std::vector<std::string>{"諛깆뾽.txt"});
  EXPECT_EQ(ListedNames("cut-windows.zip", 1), std::vector<std::string>{"諛깆뾽.txt"});
}

// ARC records neither a code page nor a host: arc on Linux stores the bytes
// of the local name. A name that is valid UTF-8 is read as UTF-8 (even where
// its bytes spell Korean in CP949 as well), any other in CP949; whichever it
// is, the list, the test and the extracted file give the same name.
TEST_F(ArctoolNamesTest, ArcNamesListTestAndExtractAsOneName) {
  MOFRA_REQUIRE_TOOL("arc");
  const struct {
    std::string Stored;  // the local name arc was given, as bytes
    std::string Read;
  } cases[] = {
      {"café.txt", "café.txt"},
      {"\xc7\xd1\xb1\xdb.txt", "한글.txt"},  // CP949 only
      {"\xc3\xbc\xc5\xa9.txt", "üũ.txt"},    // UTF-8, and "체크" in CP949
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.Read);
    // arc takes the first "." of an archive's name for its extension.
    const std::string folder = "arc" + std::to_string(n);
    TestKit::WriteFile(dir.file(folder + "/" + c.Stored), "named " + c.Read);
    RunPeer({"arc", "a", "../" + folder + ".arc", c.Stored}, dir.file(folder));
    const std::string archive = folder + ".arc";
    EXPECT_EQ(ListedNames(archive), std::vector<std::string>{c.Read});
    const TestKit::ToolResult tested = Arctool({"test", dir.file(archive)});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_NE(tested.output.find("\n" + c.Read + "\n"), std::string::npos) << tested.output;
    const TestKit::ToolResult extracted = Arctool({"extract", dir.file(archive), "--dest", dir.file("out-" + folder)});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(Tree(dir.file("out-" + folder)), (std::map<std::string, std::string>{{c.Read, "named " + c.Read}}));
  }
}

// A file below 1200 nested folders (past the thousand levels the standard
// library's folder maker takes, within the system's path limit) comes out
// of a ZIP and a TAR as unzip and tar give it.
TEST_F(ArctoolNamesTest, FilesBelowMoreThanAThousandFoldersComeOutAsPeersGiveThem) {
  MOFRA_REQUIRE_TOOL("python3");
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("tar");
  std::string deep;
  for (int level = 0; level < 1200; ++level) deep += "d/";
  deep += "깊은 파일.txt";
  Python("import io, tarfile, zipfile\n"
         "name = '" + deep + "'\n"
         "zipfile.ZipFile('deep.zip', 'w').writestr(name, 'deep data')\n"
         "with tarfile.open('deep.tar', 'w') as t:\n"
         "  i = tarfile.TarInfo(name); i.size = 9; t.addfile(i, io.BytesIO(b'deep data'))\n",
         dir.path());
  for (const auto& [archive, judge] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"deep.zip", {"unzip", "-q"}}, {"deep.tar", {"tar", "-xf"}}}) {
    SCOPED_TRACE(archive);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", dir.file("out-" + archive)});
    EXPECT_EQ(extract.exitCode, 0) << extract.output.substr(0, 500);
    std::vector<std::string> argv = judge;
    argv.push_back(dir.file(archive));
    fs::create_directories(dir.file("judge-" + archive));
    RunPeer(argv, dir.file("judge-" + archive));
    EXPECT_EQ(TestKit::ReadFile(dir.file("judge-" + archive + "/" + deep)), "deep data");
    EXPECT_EQ(TestKit::ReadFile(dir.file("out-" + archive + "/" + deep)), "deep data");
  }
}

// Names the file system cannot take for their length (a part of 256 bytes,
// 86 Hangul syllables of 3 bytes each, a path past 4,096 bytes) fail each
// with a reason that says so, once, in ZIP and TAR archives a peer wrote; a
// name of 255 bytes (85 syllables) and a short one come out whole. (They were
// reported as files that could not be made or opened, and the path past
// 4,096 bytes in a ZIP as a damaged file besides.)
TEST_F(ArctoolNamesTest, NamesTooLongForTheFileSystemFailWithThatReason) {
  MOFRA_REQUIRE_TOOL("python3");
  std::string syllables;
  for (int i = 0; i < 86; ++i) syllables += "가";
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += std::string(250, 'p') + "/";
  deep += "f.txt";
  const std::vector<std::string> tooLong = {std::string(256, 'd'), syllables, deep};
  const std::vector<std::string> fitting = {syllables.substr(3), "ok.txt"};
  std::vector<std::string> make = {"python3", "-c",
                                   "import sys, io, zipfile, tarfile\n"
                                   "with zipfile.ZipFile('n.zip', 'w') as z:\n"
                                   "    for n in sys.argv[1:]: z.writestr(n, 'data')\n"
                                   "with tarfile.open('n.tar', 'w', format=tarfile.GNU_FORMAT) as t:\n"
                                   "    for n in sys.argv[1:]:\n"
                                   "        info = tarfile.TarInfo(n); info.size = 4\n"
                                   "        t.addfile(info, io.BytesIO(b'data'))\n"};
  make.insert(make.end(), tooLong.begin(), tooLong.end());
  make.insert(make.end(), fitting.begin(), fitting.end());
  ASSERT_EQ(TestKit::RunTool(make, dir.path()).exitCode, 0);
  for (const char* archive : {"n.zip", "n.tar"}) {
    SCOPED_TRACE(archive);
    const std::string out = dir.file(std::string("out-") + archive);
    fs::create_directories(out);
    const TestKit::ToolResult extracted = Arctool({"extract", archive, "--dest", out});
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    for (const std::string& name : tooLong) {
      EXPECT_NE(extracted.output.find(name + ">\t이름이 너무 길어 이 시스템에서 파일을 만들 수 없습니다."),
                std::string::npos)
          << name.substr(0, 20) << ": " << extracted.output;
      // Said once: the file never made is no damaged file.
      EXPECT_EQ(extracted.output.find(name + ">\t손상된 파일입니다."), std::string::npos)
          << name.substr(0, 20) << ": " << extracted.output;
    }
    for (const std::string& name : fitting) EXPECT_EQ(TestKit::ReadFile(out + "/" + name), "data") << name;
  }
}

}  // namespace

// Korean folders deep enough that the UTF-8 form of a name passes 511 bytes
// while its legacy form is stored: the Unicode path block gives the whole
// name, listed and extracted as unzip gives it, not a name cut inside a
// character that puts the file in another folder.
TEST_F(ArctoolNamesTest, AUnicodePathLongerThanFiveHundredBytesIsTakenWhole) {
  MOFRA_REQUIRE_TOOL("unzip");
  std::string folder;
  for (int i = 0; i < 80; ++i) folder += "폴";
  const std::string name = folder + "/" + folder + "/" + folder + "/" + std::string(255, 'b');
  TestKit::WriteFile(dir.file("deep/" + name), "deep");
  TestKit::WriteFile(dir.file("deep/top.txt"), "top");
  ASSERT_EQ(Arctool({"add", "../d.zip", "."}, "deep").exitCode, 0);
  EXPECT_NE(RunPeer({"unzip", "-Z1", "d.zip"}, dir.path()).find(name + "\n"), std::string::npos);
  const std::vector<std::string> listed = ListedNames("d.zip");
  EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("d.zip"), "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(Tree(dir.file("out")), Tree(dir.file("deep")));
}

// Archives made of the folder a tool was started in ("tar -cf x.tar .", and
// the same with bsdtar writing a ZIP, as Windows' own tar does) store every
// name behind "./": the names list without it (no "." folder above them all),
// the files come out where the peers put them, a name given without "./"
// deletes its entry, and a file added again replaces its entry.
TEST_F(ArctoolNamesTest, NamesStoredBehindTheCurrentFolderListAndWorkWithoutIt) {
  for (const char* tool : {"tar", "bsdtar", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::vector<std::pair<std::string, std::vector<std::string>>> makers = {
      {"dot.tar", {"tar", "-cf", "../dot.tar", "."}}, {"dot.zip", {"bsdtar", "-a", "-cf", "../dot.zip", "."}}};
  for (const auto& [archive, maker] : makers) {
    SCOPED_TRACE(archive);
    RunPeer(maker, dir.file("in"));
    ASSERT_NE(RunPeer({"bsdtar", "-tf", archive}, dir.path()).find("./plain/readme.txt\n"), std::string::npos);
    const std::vector<std::string> names = ListedNames(archive);
    EXPECT_NE(std::find(names.begin(), names.end(), "plain/readme.txt"), names.end());
    for (const std::string& name : names) EXPECT_NE(name.rfind("./", 0), 0u) << name;
    const std::string judge = "judge-" + archive, out = "out-" + archive;
    fs::create_directories(dir.file(judge));
    RunPeer({"bsdtar", "-xf", dir.file(archive)}, dir.file(judge));
    const TestKit::ToolResult extracted = Arctool({"extract", dir.file(archive), "--dest", dir.file(out)});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(Tree(dir.file(out)), Tree(dir.file(judge)));
    EXPECT_EQ(Tree(dir.file(out)), Tree(dir.file("in")));
    EXPECT_EQ(Arctool({"test", dir.file(archive)}).exitCode, 0);
  }
  const TestKit::ToolResult deleted = Arctool({"delete", dir.file("dot.zip"), "plain/readme.txt"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.output;
  // The same size as before: a later time tells the add that it changed.
  TestKit::WriteFile(dir.file("in/" + kScript), "#!/bin/sh\necho 바뀜\n");
  fs::last_write_time(dir.file("in/" + kScript), fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(Arctool({"add", "../dot.zip", kScript}, "in").exitCode, 0);
  const std::string listing = RunPeer({"unzip", "-Z1", "dot.zip"}, dir.path());
  EXPECT_EQ(listing.find("readme.txt"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("./" + kScript), std::string::npos) << listing;
  EXPECT_NE(listing.find("\n" + kScript + "\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("./한글 폴더/깊은 곳/문서.txt\n"), std::string::npos) << listing;
  EXPECT_EQ(RunPeer({"unzip", "-p", "dot.zip", kScript}, dir.path()), "#!/bin/sh\necho 바뀜\n");
  EXPECT_EQ(TestKit::RunTool({"unzip", "-tq", "dot.zip"}, dir.path()).exitCode, 0);
}

// A file entry stored without a name (an empty TAR name, as tar and bsdtar
// refuse it; an LHA name of blanks, which the reader trims away) cannot be
// written anywhere: extracting and testing the archive say so, naming the
// archive, and fail, where the entry was passed over and the run succeeded.
// The entries with names still come out.
TEST_F(ArctoolNamesTest, AFileStoredWithoutANameIsNamedAsAFailureOfTheArchive) {
  const struct {
    const char* tool;
    std::string archive;
    std::function<void()> make;
  } formats[] = {
      {"python3", "nameless.tar",
       [&] {
         Python(R"(
import io, tarfile
with tarfile.open('nameless.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    for name, data in (('', b'no name\n'), ('ok.txt', b'ok\n')):
        info = tarfile.TarInfo(name)
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
)",
                dir.path());
       }},
      {"lha", "blank.lzh",
       [&] {
         TestKit::WriteFile(dir.file("lzh/ "), "blank\n");
         TestKit::WriteFile(dir.file("lzh/ok.txt"), "ok\n");
         RunPeer({"lha", "aq", "../blank.lzh", " ", "ok.txt"}, dir.file("lzh"));
       }},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.archive);
    if (!TestKit::HaveTool(format.tool)) continue;
    format.make();
    const std::string said = "<" + format.archive + ">\t파일명을 알 수 없습니다.";
    const std::string out = dir.file("out-" + format.archive);
    const TestKit::ToolResult extracted = Arctool({"extract", format.archive, "--dest", out});
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find(said), std::string::npos) << extracted.output;
    EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"ok.txt", "ok\n"}}));
    const TestKit::ToolResult tested = Arctool({"test", format.archive});
    EXPECT_EQ(tested.exitCode, 1) << tested.output;
    EXPECT_NE(tested.output.find(said), std::string::npos) << tested.output;
  }
}

// Names holding control characters (Python writes them into a ZIP and a TAR
// as asked): the list shows each entry on one line of six fields, the
// characters as escapes, where a tab made another field and a line end
// another line; extracting writes the names as stored, as bsdtar does.
TEST_F(ArctoolNamesTest, ControlCharactersOfNamesListAsEscapesAndExtractAsStored) {
  for (const char* tool : {"python3", "bsdtar"}) MOFRA_REQUIRE_TOOL(tool);
  const struct {
    const char* stored;  // in Python's notation
    const char* listed;
  } names[] = {
      {R"(tab\there.txt)", R"(tab\there.txt)"},        {R"(new\nline.txt)", R"(new\nline.txt)"},
      {R"(car\rriage.txt)", R"(car\rriage.txt)"},      {R"(esc\x1b[31mred.txt)", R"(esc\x1b[31mred.txt)"},
      {R"(del\x7f.txt)", R"(del\x7f.txt)"},            {R"(next\u0085line.txt)", R"(next\u0085line.txt)"},
      {R"(dir\x01/in\x1f.txt)", R"(dir\x01/in\x1f.txt)"}, {"plain.txt", "plain.txt"},
  };
  std::string list = "[";
  std::vector<std::string> listed;
  for (const auto& name : names) {
    list += std::string("'") + name.stored + "', ";
    listed.push_back(name.listed);
  }
  list += "]";
  Python("import io, tarfile, zipfile\n"
         "names = " + list + "\n"
         "with zipfile.ZipFile('ctl.zip', 'w') as z:\n"
         "  for n in names: z.writestr(n, n)\n"
         "with tarfile.open('ctl.tar', 'w', format=tarfile.PAX_FORMAT) as t:\n"
         "  for n in names:\n"
         "    d = n.encode(); i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))\n",
         dir.path());
  for (const std::string archive : {"ctl.zip", "ctl.tar"}) {
    SCOPED_TRACE(archive);
    const TestKit::ToolResult list = Arctool({"list", archive});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = list.output.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(list.output.substr(start, end - start));
    ASSERT_EQ(lines.size(), listed.size()) << list.output;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 5) << lines[i];
      EXPECT_EQ(lines[i].substr(0, lines[i].find('\t')), listed[i]);
    }
    const std::string ours = dir.file("ours-" + archive), theirs = dir.file("theirs-" + archive);
    const TestKit::ToolResult extracted = Arctool({"extract", archive, "--dest", ours});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    fs::create_directories(theirs);
    RunPeer({"bsdtar", "-xf", dir.file(archive), "-C", theirs}, dir.path());
    EXPECT_EQ(Tree(ours), Tree(theirs));
    EXPECT_EQ(Tree(ours).size(), listed.size() + 1);  // the folder too
  }
}
