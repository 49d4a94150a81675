// arctool's writing commands end to end, with the peer archivers as judges:
// every file of a large tree reaches the archive in every writable format,
// the method named on the command line is the method stored, a
// self-extractor, and an archive whose extension is in capitals, are written
// under the name given, a new archive's folder is made under the name given,
// FIFOs and sockets in a folder being added are named and left out, a new
// archive never replaces one that another program made under its name
// meanwhile, and a rewritten archive never replaces one that another job put
// in its place meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "ArctoolCopy.h"
#include "Platform/CodePage.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

class ArctoolWritingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(60000, 1));
    TestKit::WriteFile(dir.file("in/sub/more.txt"), EngineTest::Compressible(9000, 2));
  }
  // arctool in the input folder, so that stored names are relative to it.
  TestKit::ToolResult Arctool(std::vector<std::string> args, const std::string& cwd = "in") {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.file(cwd));
  }
  TestKit::TempDir dir;
};

// 20,000 files in 20 x 10 nested folders: every third name Korean, every
// tenth file empty, and an empty folder with a Korean name under each top
// folder.
void MakeLargeTree(const std::string& root) {
  for (int top = 0; top < 20; ++top) {
    const std::string topFolder = root + (top % 2 == 0 ? "/폴더 " : "/dir") + std::to_string(top);
    fs::create_directories(topFolder + "/빈 폴더");
    for (int sub = 0; sub < 10; ++sub) {
      const std::string folder = topFolder + (sub % 2 == 0 ? "/sub" : "/하위 ") + std::to_string(sub);
      fs::create_directories(folder);
      for (int n = 0; n < 100; ++n) {
        const std::string name = (n % 3 == 0 ? "파일 " : "f") + std::to_string(n) + (n % 3 == 0 ? ".txt" : ".dat");
        std::ofstream file(folder + "/" + name, std::ios::binary);
        if (n % 10 != 0) file << top << "/" << sub << "/" << n << std::string(static_cast<size_t>(n % 7), '.');
      }
    }
  }
}

// The tree a peer extracted, with names read from the legacy code page when
// the format stores them in it.
std::map<std::string, std::string> ExtractedTree(const std::string& root, bool legacyNames) {
  std::map<std::string, std::string> tree;
  for (auto& [name, data] : EngineTest::Tree(root))
    tree[legacyNames ? Platform::LegacyToUtf8(name) : name] = std::move(data);
  return tree;
}

// Only the files, and the folders that hold something: what a format
// without folder entries can give back.
std::map<std::string, std::string> WithoutEmptyFolders(std::map<std::string, std::string> tree) {
  for (auto it = tree.begin(); it != tree.end();) {
    const auto next = std::next(it);
    const bool emptyFolder = it->second == "/" && (next == tree.end() || next->first.rfind(it->first + "/", 0) != 0);
    it = emptyFolder ? tree.erase(it) : next;
  }
  return tree;
}

// The first path where two trees differ, or "" when they are equal.
std::string FirstDifference(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& expected) {
  for (const auto& [name, data] : expected) {
    const auto found = got.find(name);
    if (found == got.end()) return "missing: " + name + " (" + std::to_string(got.size()) + " of " +
                                   std::to_string(expected.size()) + " there)";
    if (found->second != data) return "different: " + name;
  }
  for (const auto& [name, data] : got)
    if (expected.count(name) == 0) return "unexpected: " + name;
  return "";
}

// A writable format and the peer that judges what it wrote.
struct TWritableFormat {
  const char* Archive;
  std::vector<std::string> Peer;  // extracts into the current folder; the archive's path follows
  bool LegacyNames;               // the format keeps names in CP949
  bool FolderEntries;             // empty folders travel
};

const std::vector<TWritableFormat>& WritableFormats() {
  static const std::vector<TWritableFormat> formats = {
      {"t.zip", {"unzip", "-q"}, false, true},
      {"t.jar", {"7zz", "x", "-bd", "-y"}, false, true},
      {"t.tar", {"tar", "-xf"}, false, true},
      {"t.tgz", {"tar", "-xzf"}, false, true},
      {"t.lzh", {"lhasa", "xq"}, true, true},
      {"t.cab", {"cabextract", "-q"}, false, false},
      // No peer writes or reads BH here: our own reader judges it.
      {"t.bh", {ARCTOOL_PATH, "extract", "--dest", "."}, false, true},
  };
  return formats;
}

void RequireEveryPeer() {
  for (const char* tool : {"unzip", "7zz", "tar", "lhasa", "cabextract"}) MOFRA_REQUIRE_TOOL(tool);
}

// The tree the format's peer extracts from archive into the empty folder out.
std::map<std::string, std::string> PeerExtracted(const TWritableFormat& format, const std::string& archive,
                                                 const std::string& out) {
  fs::create_directories(out);
  std::vector<std::string> argv = format.Peer;
  argv.insert(format.Peer.front() == ARCTOOL_PATH ? argv.begin() + 2 : argv.end(), archive);
  const TestKit::ToolResult extracted = TestKit::RunTool(argv, out);
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output.substr(0, 2000);
  return ExtractedTree(out, format.LegacyNames);
}

TEST_F(ArctoolWritingTest, EveryFileOfALargeTreeReachesEveryWritableFormat) {
  RequireEveryPeer();
  MakeLargeTree(dir.file("big/tree"));
  const auto source = EngineTest::Tree(dir.file("big"));
  ASSERT_EQ(std::count_if(source.begin(), source.end(), [](const auto& item) { return item.second != "/"; }), 20000);
  for (const TWritableFormat& c : WritableFormats()) {
    SCOPED_TRACE(c.Archive);
    const TestKit::ToolResult added = Arctool({"add", "../" + std::string(c.Archive), "tree"}, "big");
    ASSERT_EQ(added.exitCode, 0) << added.output.substr(0, 2000);
    const std::string out = dir.file(std::string("out-") + c.Archive);
    const auto expected = c.FolderEntries ? source : WithoutEmptyFolders(source);
    EXPECT_EQ(FirstDifference(PeerExtracted(c, dir.file(c.Archive), out), expected), "");
    fs::remove_all(out);
  }
}

struct TMethodCase {
  const char* Archive;
  const char* Method;
  std::vector<std::string> PeerList;  // run in the test folder, the archive's name last
  std::string Expected;               // what the peer's listing shows for the method
};

TEST_F(ArctoolWritingTest, TheMethodNamedIsTheMethodEveryWriterStores) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("lhasa");
  MOFRA_REQUIRE_TOOL("python3");
  const std::vector<std::string> zipMethod = {
      "python3", "-c", "import sys, zipfile; print({i.compress_type for i in zipfile.ZipFile(sys.argv[1]).infolist()})"};
  const std::vector<std::string> sevenZip = {"7zz", "l", "-slt"};
  const std::vector<std::string> lhasa = {"lhasa", "v"};
  const std::vector<TMethodCase> cases = {
      {"store.zip", "store", zipMethod, "{0}"},      {"deflate.zip", "deflate", zipMethod, "{8}"},
      {"bzip2.zip", "bzip2", zipMethod, "{12}"},     {"ppmd.zip", "ppmd", zipMethod, "{98}"},
      {"store.jar", "store", zipMethod, "{0}"},      {"bzip2.jar", "bzip2", zipMethod, "{12}"},
      {"store.cab", "store", sevenZip, "Method = None"}, {"mszip.cab", "mszip", sevenZip, "Method = MSZip"},
      {"store.lzh", "store", lhasa, "-lh0-"},        {"lh5.lzh", "lh5", lhasa, "-lh5-"},
      {"lh6.lzh", "lh6", lhasa, "-lh6-"},
  };
  for (const TMethodCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    const TestKit::ToolResult added = Arctool({"add", "../" + std::string(c.Archive), "text.txt", "sub", "--method", c.Method});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    std::vector<std::string> list = c.PeerList;
    list.push_back(c.Archive);
    const std::string listing = EngineTest::RunPeer(list, dir.path());
    EXPECT_NE(listing.find(c.Expected), std::string::npos) << listing;
    // Whatever the method, the archive extracts to its sources.
    const std::string out = dir.file(std::string("out-") + c.Archive);
    ASSERT_EQ(Arctool({"extract", dir.file(c.Archive), "--dest", out}).exitCode, 0);
    EXPECT_EQ(EngineTest::Tree(out), EngineTest::Tree(dir.file("in")));
  }
}

// BH has no peer here: the method shows in the packed sizes and in our own
// listing, and each archive still extracts to its sources.
TEST_F(ArctoolWritingTest, TheMethodNamedReachesTheBhWriter) {
  std::map<std::string, long long> packed;
  for (const char* method : {"store", "deflate", "bzip2", "fuse"}) {
    const std::string archive = dir.file(std::string(method) + ".bh");
    ASSERT_EQ(Arctool({"add", archive, "text.txt", "--method", method}).exitCode, 0) << method;
    const TestKit::ToolResult list = Arctool({"list", archive});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    const std::vector<std::string> fields = [&] {
      std::vector<std::string> split;
      size_t start = 0;
      for (size_t tab; (tab = list.output.find('\t', start)) != std::string::npos; start = tab + 1)
        split.push_back(list.output.substr(start, tab - start));
      return split;
    }();
    ASSERT_GE(fields.size(), 4u) << list.output;
    packed[method] = std::stoll(fields[2]);
    const std::string out = dir.file(std::string("out-") + method);
    ASSERT_EQ(Arctool({"extract", archive, "--dest", out}).exitCode, 0) << method;
    EXPECT_EQ(TestKit::ReadFile(out + "/text.txt"), TestKit::ReadFile(dir.file("in/text.txt"))) << method;
  }
  EXPECT_EQ(packed["store"], 60000);
  EXPECT_LT(packed["bzip2"], packed["deflate"]);
  EXPECT_NE(packed["fuse"], packed["deflate"]);
  EXPECT_LT(packed["fuse"], packed["store"]);
}

TEST_F(ArctoolWritingTest, SelfExtractorIsWrittenUnderTheNameGiven) {
  MOFRA_REQUIRE_TOOL("unzip");
  ASSERT_EQ(Arctool({"add", "../a.zip", "text.txt", "sub"}).exitCode, 0);
  for (const std::string output : {"setup.bin", "installer", "plain.exe"}) {
    SCOPED_TRACE(output);
    const TestKit::ToolResult made = Arctool({"sfx", dir.file("a.zip"), dir.file(output)}, ".");
    EXPECT_EQ(made.exitCode, 0) << made.output;
    ASSERT_TRUE(fs::is_regular_file(dir.file(output)));
    EngineTest::RunPeer({"unzip", "-tq", dir.file(output)}, dir.path());
  }
  EXPECT_FALSE(fs::exists(dir.file("a.exe")));
  EXPECT_FALSE(fs::exists(dir.file("setup.exe")));
}

// Making a self-extractor under a file-size limit (ulimit -f) smaller than
// the program, the limit falling inside the stub or inside the archive
// behind it: the write that failed is named and no part of the program is
// left, where a limit inside the stub made arctool fail without a word and
// leave its work file beside the target.
TEST_F(ArctoolWritingTest, ASelfExtractorPastTheFileSizeLimitSaysWhyAndLeavesNothing) {
  MOFRA_REQUIRE_TOOL("prlimit");
  TestKit::WriteFile(dir.file("in/big.bin"), EngineTest::Noise(150000, 7));
  ASSERT_EQ(Arctool({"add", "../a.zip", "big.bin", "text.txt"}).exitCode, 0);
  ASSERT_EQ(Arctool({"sfx", "a.zip", "whole.exe"}, ".").exitCode, 0);
  const uintmax_t archive = fs::file_size(dir.file("a.zip"));
  const uintmax_t stub = fs::file_size(dir.file("whole.exe")) - archive;
  for (const uintmax_t limit : {stub / 2, stub + archive / 2}) {
    SCOPED_TRACE(limit);
    fs::create_directories(dir.file("out"));
    const TestKit::ToolResult made = TestKit::RunTool(
        {"prlimit", "--fsize=" + std::to_string(limit), ARCTOOL_PATH, "sfx", "../a.zip", "a.exe"}, dir.file("out"));
    EXPECT_EQ(made.exitCode, 1) << made.output;
    EXPECT_NE(made.output.find("<a.exe>\t파일에 쓰는중 오류가 발생했습니다."), std::string::npos) << made.output;
    EXPECT_TRUE(fs::is_empty(dir.file("out"))) << "a part of the program was left";
  }
}

// A new archive in folders that are not there yet, the last one named with
// "\": only that folder is made, as "\" is a character of a local name and
// no separator, and the peer reads the archive.
TEST_F(ArctoolWritingTest, ANewArchivesFolderWithABackslashInItsNameIsTheOnlyFolderMade) {
  MOFRA_REQUIRE_TOOL("unzip");
  const std::string folder = dir.file("out/p \\q\\r");
  const TestKit::ToolResult added = Arctool({"add", folder + "/a.zip", "text.txt"});
  ASSERT_EQ(added.exitCode, 0) << added.output;
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(dir.file("out"))) made.push_back(entry.path().filename().string());
  EXPECT_EQ(made, std::vector<std::string>{"p \\q\\r"});
  EngineTest::RunPeer({"unzip", "-tq", folder + "/a.zip"}, dir.path());
}

// An archive kept inside the folder it backs up: adding the folder again
// takes the changed file but never the archive itself, however often it
// runs, for ZIP and LZH. Our own listing and extraction judge.
TEST_F(ArctoolWritingTest, UpdatingAnArchiveWithTheFolderThatHoldsItLeavesTheArchiveOut) {
  for (const std::string archive : {"in/backup.zip", "in/sub/backup.lzh"}) {
    SCOPED_TRACE(archive);
    for (int run = 0; run < 3; ++run) {
      TestKit::WriteFile(dir.file("in/run.txt"), "run" + std::string(size_t(run) + 1, '!'));
      const TestKit::ToolResult added = Arctool({"add", dir.file(archive), "."});
      ASSERT_EQ(added.exitCode, 0) << added.output;
    }
    const TestKit::ToolResult listed = Arctool({"list", dir.file(archive)}, ".");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output.find(archive.substr(3) + "\t"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("run.txt"), std::string::npos) << listed.output;
    const fs::path name = fs::path(archive).filename();
    ASSERT_EQ(Arctool({"extract", dir.file(archive), "--dest", dir.file("out/" + name.string())}, ".").exitCode, 0);
    EXPECT_EQ(TestKit::ReadFile(dir.file("out/" + name.string() + "/run.txt")), "run!!!");
  }
}

// A peer's archive of a tree with Korean names, nested and empty folders,
// empty files and a file of several copy pieces: deleting an entry and then
// adding a file leaves every other file as the peers extract it, byte for
// byte, and the peers' tests pass.
TEST_F(ArctoolWritingTest, DeletingAndAddingKeepEveryOtherFileOfAPeersArchive) {
  for (const char* tool : {"zip", "unzip", "7zz"}) MOFRA_REQUIRE_TOOL(tool);
  for (int folder = 0; folder < 6; ++folder) {
    const std::string path = dir.file("peer/tree/" + std::string(folder % 2 == 0 ? "폴더 " : "dir") +
                                      std::to_string(folder) + "/하위/sub");
    fs::create_directories(path + "/빈 폴더");
    for (int n = 0; n < 60; ++n)
      TestKit::WriteFile(path + "/" + (n % 3 == 0 ? "문서 " : "file") + std::to_string(n) + ".txt",
                         n % 10 == 0 ? "" : EngineTest::Compressible(static_cast<size_t>(n) * 211, folder));
  }
  TestKit::WriteFile(dir.file("peer/tree/큰 파일.bin"), EngineTest::Noise(9u << 20, 3));
  EngineTest::RunPeer({"zip", "-qr", "../p.zip", "tree"}, dir.file("peer"));
  fs::rename(dir.file("peer/tree/폴더 2/하위/sub/문서 3.txt"), dir.file("deleted.txt"));
  const auto expected = EngineTest::Tree(dir.file("peer/tree"));

  const TestKit::ToolResult deleted = Arctool({"delete", "p.zip", "tree/폴더 2/하위/sub/문서 3.txt"}, ".");
  ASSERT_EQ(deleted.exitCode, 0) << deleted.output;
  TestKit::WriteFile(dir.file("in/새 파일.txt"), "추가한 파일\n");
  const TestKit::ToolResult added = Arctool({"add", "../p.zip", "새 파일.txt"});
  ASSERT_EQ(added.exitCode, 0) << added.output;

  EngineTest::RunPeer({"unzip", "-tq", "p.zip"}, dir.path());
  EngineTest::RunPeer({"7zz", "t", "-bd", "p.zip"}, dir.path());
  fs::create_directories(dir.file("out"));
  EngineTest::RunPeer({"unzip", "-q", "../p.zip"}, dir.file("out"));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/새 파일.txt")), "추가한 파일\n");
  EXPECT_EQ(FirstDifference(ExtractedTree(dir.file("out/tree"), false), expected), "");
}

// Python that names the entries of the ZIP `rewritten` whose bytes, from their
// local header up to the next entry or the directory, are not those of the
// same entry in the ZIP `original`.
std::string EntriesNotCopiedWhole(const std::string& original, const std::string& rewritten) {
  return R"(
import struct
def spans(path):
    d = open(path, "rb").read()
    end = d.rfind(b"PK\x05\x06")
    count, size, at = struct.unpack_from("<HII", d, end + 10)
    offsets = {}
    for _ in range(count):
        lengths = struct.unpack_from("<HHH", d, at + 28)
        offsets[d[at + 46:at + 46 + lengths[0]]] = struct.unpack_from("<I", d, at + 42)[0]
        at += 46 + sum(lengths)
    ends = sorted(offsets.values()) + [struct.unpack_from("<I", d, end + 16)[0]]
    return {name: d[start:ends[ends.index(start) + 1]] for name, start in offsets.items()}
original, rewritten = spans(")" + original + R"("), spans(")" + rewritten + R"(")
print(" ".join(name.decode() for name in rewritten if name in original and rewritten[name] != original[name]))
)";
}

// zip reading a file from a pipe gives that entry Zip64 sizes and a data
// descriptor of 24 bytes after its data, when it encrypts the entry and when
// it writes to a pipe itself; its other entries get descriptors of 16 bytes.
// Adding a file to such an archive, and deleting one from it, copy every
// other entry with its whole descriptor, as zip wrote it: unzip and 7zz test
// the archive clean and give every file back byte for byte.
TEST_F(ArctoolWritingTest, DescriptorsOfAZipWrittenThroughPipesSurviveAddAndDelete) {
  for (const char* tool : {"zip", "unzip", "7zz"}) MOFRA_REQUIRE_TOOL(tool);
  const std::map<std::string, std::string> files = {{"-", TestKit::ReadFile(dir.file("in/text.txt"))},
                                                    {"sub/more.txt", TestKit::ReadFile(dir.file("in/sub/more.txt"))},
                                                    {"new.txt", "새 파일\n"}};
  TestKit::WriteFile(dir.file("in/new.txt"), files.at("new.txt"));
  EngineTest::RunPeer({"zip", "-q", "-P", "pw", "../encrypted.zip", "-", "sub/more.txt"}, dir.file("in"),
                      files.at("-"));
  EngineTest::Python(R"(
import subprocess
piped = subprocess.run(["zip", "-q", "-", "-", "sub/more.txt"], cwd="in", input=open("in/text.txt", "rb").read(),
                       stdout=subprocess.PIPE, check=True)
open("piped.zip", "wb").write(piped.stdout)
)",
                     dir.path());
  for (const char* archive : {"encrypted.zip", "piped.zip"}) {
    const struct {
      std::vector<std::string> edit;
      std::vector<std::string> kept;
    } edits[] = {{{"add", "new.txt"}, {"-", "sub/more.txt", "new.txt"}}, {{"delete", "sub/more.txt"}, {"-"}}};
    for (const auto& e : edits) {
      SCOPED_TRACE(std::string(archive) + " " + e.edit[0]);
      const std::string copy = e.edit[0] + "-" + archive;
      fs::copy_file(dir.file(archive), dir.file(copy));
      const TestKit::ToolResult edited = Arctool({e.edit[0], "../" + copy, e.edit[1]});
      ASSERT_EQ(edited.exitCode, 0) << edited.output;
      EXPECT_EQ(EngineTest::Python(EntriesNotCopiedWhole(archive, copy), dir.path()), "\n");
      EngineTest::RunPeer({"unzip", "-tq", "-P", "pw", copy}, dir.path());
      EngineTest::RunPeer({"7zz", "t", "-bd", "-ppw", copy}, dir.path());
      for (const std::string& name : e.kept)
        EXPECT_TRUE(TestKit::RunTool({"unzip", "-p", "-P", "pw", copy, name}, dir.path()).output == files.at(name))
            << name;
    }
  }
}

}  // namespace

namespace {

struct TChange {
  const char* What;
  std::vector<std::string> Args;  // after "arctool", the archive's path follows the command
};

// The changes a user makes to an existing archive: every one must fail with
// exit status 1 and a line that names the archive and says why, and leave the
// archive as it was. No line speaks of a file that cannot be opened: the
// work file that could not be made is no file to open.
const std::vector<TChange>& Changes() {
  static const std::vector<TChange> changes = {
      {"comment", {"comment", "", "--text", "새 설명"}},
      {"entry comment", {"comment", "", "--entry", "text.txt", "--text", "설명"}},
      {"delete", {"delete", "", "text.txt"}},
      {"add", {"add", "", "new.txt"}},
  };
  return changes;
}

void ExpectEveryChangeRefused(const std::string& arctool, const std::string& folder, const std::string& reason) {
  const std::string archive = folder + "/a.zip";
  const std::string before = TestKit::ReadFile(archive);
  for (const TChange& change : Changes()) {
    std::vector<std::string> args = change.Args;
    args[1] = archive;
    args.insert(args.begin(), arctool);
    const TestKit::ToolResult result = TestKit::RunTool(args, folder);
    EXPECT_EQ(result.exitCode, 1) << change.What << ": " << result.output;
    EXPECT_NE(result.output.find("<a.zip>\t" + reason), std::string::npos) << change.What << ": " << result.output;
    EXPECT_EQ(result.output.find("파일을 열 수 없습니다."), std::string::npos) << change.What << ": " << result.output;
    EXPECT_EQ(TestKit::ReadFile(archive), before) << change.What;
  }
  EXPECT_EQ(EngineTest::Tree(folder).size(), 2u) << "something was left in " << folder;
}

// The line of a folder or file this user may not write to, in the program's
// own words.
const std::string kNoWritePermission =
    "쓰기 권한이 없어서 쓸 수 없습니다. 폴더나 파일이 쓰기금지가 되어있는지 확인하십시오.";

// A new archive of every writable format, a self-extractor and an
// extraction, into a folder that may not be written to: each fails saying
// why, naming the archive the user asked for (a TGZ too, which is written
// through a TAR beside it), and nothing is made.
void ExpectNewArchivesAndExtractionRefused(const std::string& arctool, const std::string& folder) {
  for (const TWritableFormat& format : WritableFormats()) {
    const std::string archive = "new " + std::string(format.Archive);
    const TestKit::ToolResult result = TestKit::RunTool({arctool, "add", folder + "/" + archive, "new.txt"}, folder);
    EXPECT_NE(result.exitCode, 0) << format.Archive << ": " << result.output;
    EXPECT_NE(result.output.find("<" + archive + ">\t" + kNoWritePermission), std::string::npos)
        << format.Archive << ": " << result.output;
  }
  const TestKit::ToolResult sfx = TestKit::RunTool({arctool, "sfx", folder + "/a.zip", folder + "/a.exe"}, folder);
  EXPECT_EQ(sfx.exitCode, 1) << sfx.output;
  EXPECT_NE(sfx.output.find("<a.exe>\t" + kNoWritePermission), std::string::npos) << sfx.output;
  const TestKit::ToolResult extracted = TestKit::RunTool({arctool, "extract", folder + "/a.zip", "--dest", folder}, folder);
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_NE(extracted.output.find("<" + folder + ">\t" + kNoWritePermission), std::string::npos)
      << extracted.output;
  EXPECT_EQ(EngineTest::Tree(folder).size(), 2u) << "something was left in " << folder;
}

}  // namespace

// As an ordinary user: a read-only archive in a writable folder, and an
// archive in a folder that may not be written to.
TEST_F(ArctoolWritingTest, ReadOnlyArchivesAndFoldersRefuseEveryChangeWithTheReason) {
  ASSERT_EQ(Arctool({"add", "../a.zip", "text.txt", "sub"}).exitCode, 0);
  for (const char* folder : {"read-only archive", "read-only folder"}) {
    fs::create_directories(dir.file(folder));
    fs::copy_file(dir.file("a.zip"), dir.file(std::string(folder) + "/a.zip"));
    TestKit::WriteFile(dir.file(std::string(folder) + "/new.txt"), "new");
  }
  fs::permissions(dir.path(), fs::perms(0755));
  const std::string tools = dir.file("tools");
  const std::string arctool = CopyArctoolInto(tools);
  const std::string readOnlyArchive = dir.file("read-only archive"), readOnlyFolder = dir.file("read-only folder");
  const bool ran = TestKit::RunAsOrdinaryUser(
      [&] {
        UseArctoolCopyIn(tools);
        fs::permissions(readOnlyArchive + "/a.zip", fs::perms(0444));
        fs::permissions(readOnlyFolder, fs::perms(0555));
        ExpectEveryChangeRefused(arctool, readOnlyArchive, "읽기 전용 파일입니다");
        ExpectEveryChangeRefused(arctool, readOnlyFolder, kNoWritePermission);
        ExpectNewArchivesAndExtractionRefused(arctool, readOnlyFolder);
        fs::permissions(readOnlyFolder, fs::perms(0755));
      },
      {readOnlyArchive, readOnlyArchive + "/a.zip", readOnlyArchive + "/new.txt", readOnlyFolder,
       readOnlyFolder + "/a.zip", readOnlyFolder + "/new.txt"});
  EXPECT_TRUE(ran);
}

// A file system with no room for the new archive: each change fails saying
// the disk is full, and the archive stays whole.
TEST_F(ArctoolWritingTest, AFullDiskFailsEveryChangeWithTheReasonAndKeepsTheArchive) {
  MOFRA_REQUIRE_TOOL("unshare");
  TestKit::WriteFile(dir.file("in/big.bin"), EngineTest::Noise(150000, 7));
  ASSERT_EQ(Arctool({"add", "../a.zip", "big.bin", "text.txt"}).exitCode, 0);
  const std::string archive = TestKit::ReadFile(dir.file("a.zip"));
  fs::create_directories(dir.file("small"));
  // A private mount namespace holds a small file system with the archive.
  std::string script = "mount -t tmpfs -o size=256k none \"$1\" || exit 77\n"
                       "cp \"$2\" \"$1/a.zip\" && echo new > \"$1/new.txt\" || exit 78\n"
                       "cd \"$1\"\n";
  for (const TChange& change : Changes()) {
    std::string line = "\"$3\"";
    for (const std::string& arg : change.Args) line += " '" + (arg.empty() ? std::string("a.zip") : arg) + "'";
    script += "echo '== " + std::string(change.What) + "'; " + line + " 2>&1; echo \"exit $?\"; cmp -s a.zip \"$2\" && echo same\n";
  }
  script += "ls -A\n";
  const TestKit::ToolResult run = TestKit::RunTool(
      {"unshare", "-rm", "sh", "-c", script, "sh", dir.file("small"), dir.file("a.zip"), ARCTOOL_PATH});
  if (run.exitCode == 77) GTEST_SKIP() << "no small file system can be mounted here: " << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const TChange& change : Changes()) {
    const size_t at = run.output.find(std::string("== ") + change.What + "\n");
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string part = run.output.substr(at, run.output.find("==", at + 3) - at);
    EXPECT_NE(part.find("<a.zip>\t디스크가 꽉 찾습니다."), std::string::npos) << part;
    EXPECT_NE(part.find("exit 1\nsame\n"), std::string::npos) << part;
  }
  EXPECT_NE(run.output.find("a.zip\nnew.txt\n"), std::string::npos) << "something was left: " << run.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("a.zip")), archive);
}

// A new archive that does not fit on its file system, with one large file
// or with small ones: it says the disk is full, is not made and leaves
// nothing behind. (A cabinet once said only that writing had failed, or was
// made of the files that came after the one the disk had no room for; a BH
// archive said only that writing had failed.)
TEST_F(ArctoolWritingTest, ANewArchiveOnAFullDiskSaysSoAndLeavesNothing) {
  MOFRA_REQUIRE_TOOL("unshare");
  TestKit::WriteFile(dir.file("in/big.bin"), EngineTest::Noise(600000, 9));
  for (int n = 0; n < 4; ++n)
    TestKit::WriteFile(dir.file("in/small/" + std::to_string(n) + ".bin"), EngineTest::Noise(100000, 10 + n));
  for (const char* archive : {"t.cab", "t.tar", "t.tgz", "t.zip", "t.lzh", "t.bh"})
    for (const char* source : {"big.bin", "small"}) {
      SCOPED_TRACE(std::string(archive) + " of " + source);
      const std::string mountPoint = dir.file(std::string("full-") + source + "-" + archive);
      fs::create_directories(mountPoint);
      const std::optional<TestKit::ToolResult> run = TestKit::RunOnSmallFileSystem(
          mountPoint, "256k", "cd \"$3\" && \"$2\" add \"$1/$4\" \"$5\" text.txt 2>&1; echo \"exit $?\"; ls -A \"$1\"\n",
          {ARCTOOL_PATH, dir.file("in"), archive, source});
      if (!run) GTEST_SKIP() << "no small file system can be mounted here";
      EXPECT_NE(run->output.find(">\t디스크가 꽉 찾습니다."), std::string::npos) << run->output;
      EXPECT_EQ(run->output.find("쓰는중 오류"), std::string::npos) << run->output;
      EXPECT_NE(run->output.find("was not written\n"), std::string::npos) << run->output;
      EXPECT_TRUE(run->output.ends_with("exit 2\n")) << "something was left: " << run->output;
    }
}

// Extracting onto a file system with no room for an entry: the run fails
// saying the disk is full, never that the archive is damaged, and leaves no
// part of the entry behind.
TEST_F(ArctoolWritingTest, AFullDiskDuringExtractionSaysSoAndLeavesNoPartOfTheEntry) {
  MOFRA_REQUIRE_TOOL("unshare");
  TestKit::WriteFile(dir.file("in/big.bin"), EngineTest::Noise(600000, 9));
  const std::vector<std::string> formats = {"a.zip", "a.tar", "a.lzh", "a.cab", "a.iso"};
  fs::create_directories(dir.file("small"));
  std::string script = "mount -t tmpfs -o size=256k none \"$1\" || exit 77\n";
  for (const std::string& archive : formats) {
    ASSERT_EQ(Arctool({"add", "../" + archive, "big.bin"}).exitCode, 0) << archive;
    script += "echo '== " + archive + "'; \"$2\" extract '" + dir.file(archive) + "' --dest \"$1/" + archive +
              "\" 2>&1; echo \"exit $?\"; ls -A \"$1/" + archive + "\"\n";
  }
  const TestKit::ToolResult run =
      TestKit::RunTool({"unshare", "-rm", "sh", "-c", script, "sh", dir.file("small"), ARCTOOL_PATH});
  if (run.exitCode == 77) GTEST_SKIP() << "no small file system can be mounted here: " << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const std::string& archive : formats) {
    const size_t at = run.output.find("== " + archive + "\n");
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string part = run.output.substr(at, run.output.find("==", at + 3) - at);
    EXPECT_NE(part.find("\t디스크가 꽉 찾습니다.\n"), std::string::npos) << part;
    EXPECT_EQ(part.find("손상된"), std::string::npos) << part;
    EXPECT_EQ(part.substr(part.rfind("exit ")), "exit 1\n") << "something was left: " << part;
  }
}

// Under a file-size limit (ulimit -f) smaller than what is written: each
// add to an archive, each new archive and each extraction fails naming the
// write that failed, keeps the archive as it was and leaves no file of its
// own behind, where before the limit's signal ended arctool, as it ended the
// program, on the spot and without a word, its work file half written. (A
// new cabinet was also made of the files that fitted, the one too big for
// the limit left out.)
TEST_F(ArctoolWritingTest, AFileSizeLimitFailsEveryWriteWithTheReasonAndKeepsTheArchive) {
  MOFRA_REQUIRE_TOOL("prlimit");
  TestKit::WriteFile(dir.file("in/big.bin"), EngineTest::Noise(150000, 7));
  TestKit::WriteFile(dir.file("in/new.txt"), "new");
  // arctool in the input folder, each file it writes held below 100,000 bytes.
  const auto limited = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"prlimit", "--fsize=100000", ARCTOOL_PATH});
    return TestKit::RunTool(args, dir.file("in"));
  };
  for (const char* format : {"zip", "lzh"}) {
    SCOPED_TRACE(format);
    const std::string folder = std::string("kept-") + format, archive = "a." + std::string(format);
    ASSERT_EQ(Arctool({"add", "../" + folder + "/" + archive, "big.bin", "text.txt"}).exitCode, 0);
    const std::string before = TestKit::ReadFile(dir.file(folder + "/" + archive));
    const TestKit::ToolResult added = limited({"add", "../" + folder + "/" + archive, "new.txt"});
    EXPECT_EQ(added.exitCode, 1) << added.output;
    EXPECT_NE(added.output.find("<" + archive + ">\t파일에 쓰는중 오류가 발생했습니다."), std::string::npos)
        << added.output;
    EXPECT_TRUE(TestKit::ReadFile(dir.file(folder + "/" + archive)) == before) << "the archive was changed";
    EXPECT_EQ(EngineTest::Tree(dir.file(folder)).size(), 1u) << "something was left beside the archive";

    const std::string out = dir.file(folder + "/out");
    const TestKit::ToolResult extracted = limited({"extract", "../" + folder + "/" + archive, "--dest", out});
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find("<big.bin>\t"), std::string::npos) << extracted.output;
    const std::map<std::string, std::string> whole = {{"text.txt", TestKit::ReadFile(dir.file("in/text.txt"))}};
    EXPECT_TRUE(EngineTest::Tree(out) == whole) << "a part of big.bin was left";
  }
  for (const char* archive : {"new.zip", "new.lzh", "new.tar", "new.tgz", "new.cab", "new.bh", "new.iso"}) {
    SCOPED_TRACE(archive);
    const std::string folder = dir.file(std::string("new-") + archive);
    fs::create_directories(folder);
    const TestKit::ToolResult made = limited({"add", folder + "/" + archive, "big.bin", "text.txt"});
    EXPECT_EQ(made.exitCode, 2) << made.output;
    EXPECT_NE(made.output.find("파일에 쓰는중 오류가 발생했습니다."), std::string::npos) << made.output;
    EXPECT_NE(made.output.find("was not written\n"), std::string::npos) << made.output;
    EXPECT_TRUE(EngineTest::Tree(folder).empty()) << "something was left";
  }
}

// An extraction under a file-size limit (ulimit -f) smaller than a file
// names that file as one it could not write, in every format, and calls no
// archive damaged: the archive is whole, only the write was refused.
TEST_F(ArctoolWritingTest, AFileSizeLimitDuringExtractionNamesTheFileAndCallsNoArchiveDamaged) {
  MOFRA_REQUIRE_TOOL("prlimit");
  TestKit::WriteFile(dir.file("in/big.bin"), EngineTest::Noise(150000, 7));
  for (const std::string archive : {"a.zip", "a.tar", "a.lzh", "a.cab", "a.iso"}) {
    SCOPED_TRACE(archive);
    ASSERT_EQ(Arctool({"add", "../" + archive, "big.bin"}).exitCode, 0);
    const std::string out = dir.file("out-" + archive);
    const TestKit::ToolResult extracted = TestKit::RunTool(
        {"prlimit", "--fsize=100000", ARCTOOL_PATH, "extract", dir.file(archive), "--dest", out}, dir.file("in"));
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find("<big.bin>\t파일에 쓰는중 오류가 발생했습니다."), std::string::npos)
        << extracted.output;
    EXPECT_EQ(extracted.output.find("Corrupt input"), std::string::npos) << extracted.output;
    EXPECT_EQ(extracted.output.find("손상된"), std::string::npos) << extracted.output;
    EXPECT_TRUE(EngineTest::Tree(out).empty()) << "a part of big.bin was left";
  }
}

namespace {

// The rewrite files in folder that stand for the archive named name.
std::vector<std::string> RewriteFilesOf(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string file = item.path().filename().string();
    if (file.rfind("MF-" + name + "-", 0) == 0) found.push_back(file);
  }
  return found;
}

// A process id that no process has now: a child that has ended.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) _exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

// A rewrite killed while it writes leaves its temporary file beside the
// archive, named for it; the next rewrite of that archive removes it, and
// leaves every other file alone: another archive's, a running process's, one
// that is not a plain file, another user's.
TEST_F(ArctoolWritingTest, AKilledRewriteLeavesANamedFileThatTheNextRewriteRemoves) {
  ASSERT_EQ(Arctool({"add", "../a.zip", "text.txt", "sub"}).exitCode, 0);
  const std::string before = TestKit::ReadFile(dir.file("a.zip"));
  // A source that takes long to pack (8 GiB of a file with no data written):
  // the rewrite is killed while it packs it, its temporary archive made.
  TestKit::WriteFile(dir.file("in/zeros.bin"), "");
  fs::resize_file(dir.file("in/zeros.bin"), uint64_t{8} << 30);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::chdir(dir.file("in").c_str());
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execl(ARCTOOL_PATH, ARCTOOL_PATH, "add", "../a.zip", "zeros.bin", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int waited = 0; RewriteFilesOf(dir.path(), "a.zip").empty() && waited < 60000; waited += 20) ::usleep(20000);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  const std::vector<std::string> left = RewriteFilesOf(dir.path(), "a.zip");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("MF-a.zip-" + std::to_string(writer) + "-", 0), 0u) << left[0];
  EXPECT_EQ(TestKit::ReadFile(dir.file("a.zip")), before);
  fs::remove(dir.file("in/zeros.bin"));

  const std::string ended = std::to_string(EndedProcess());
  const std::vector<std::string> others = {
      "MF-b.zip-" + ended + "-Ab12Cd",                         // another archive's
      "MF-a.zip-" + std::to_string(::getpid()) + "-Ef34Gh",  // a process that runs
      "MF-a.zip-" + ended + "-folder",                        // not a plain file
      "MF-a.zip-" + ended + "-Ij56Kl",                        // another user's, when there is one
  };
  for (const std::string& other : others) TestKit::WriteFile(dir.file(other), "not ours to remove");
  fs::remove(dir.file(others[2]));
  fs::create_directory(dir.file(others[2]));
  const bool otherUser = ::geteuid() == 0 && ::lchown(dir.file(others[3]).c_str(), 4242, 4242) == 0;
  TestKit::WriteFile(dir.file("in/new.txt"), "new");
  ASSERT_EQ(Arctool({"add", "../a.zip", "new.txt"}).exitCode, 0);
  EXPECT_EQ(RewriteFilesOf(dir.path(), "a.zip").size(), otherUser ? 3u : 2u);
  EXPECT_FALSE(fs::exists(dir.file(left[0])));
  for (size_t i = 0; i < others.size(); ++i)
    if (i != 3 || otherUser) { EXPECT_TRUE(fs::exists(dir.file(others[i]))) << others[i]; }
}

// Two runs that make the same new archive at once: while one still packs a
// large file, another program makes an archive of that name. The run that
// ends last leaves that archive whole, fails saying the name is taken and
// leaves no file of its own behind; adding to the archive that is there
// afterwards updates it as ever.
TEST_F(ArctoolWritingTest, ANewArchiveNeverReplacesOneMadeUnderItsNameMeanwhile) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  TestKit::WriteFile(dir.file("in/zeros.bin"), "");
  fs::resize_file(dir.file("in/zeros.bin"), uint64_t{256} << 20);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::chdir(dir.file("in").c_str());
    const int errors = ::open(dir.file("errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(errors, 2);
    ::execl(ARCTOOL_PATH, ARCTOOL_PATH, "add", "../work.zip", "zeros.bin", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Held still once its temporary archive is there, so that the other
  // archive surely comes first.
  for (int waited = 0; RewriteFilesOf(dir.path(), "work.zip").empty() && waited < 60000; ++waited) ::usleep(1000);
  ::kill(writer, SIGSTOP);
  const TestKit::ToolResult other = TestKit::RunTool({"zip", "-q", "../work.zip", "text.txt"}, dir.file("in"));
  ::kill(writer, SIGCONT);
  int status = 0;
  ::waitpid(writer, &status, 0);
  ASSERT_EQ(other.exitCode, 0) << other.output;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(TestKit::ReadFile(dir.file("errors.txt")).find("<work.zip>\t같은 파일명 입니다."), std::string::npos)
      << TestKit::ReadFile(dir.file("errors.txt"));
  EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", "work.zip"}, dir.path()).output, "text.txt\n");
  EngineTest::RunPeer({"unzip", "-tq", "work.zip"}, dir.path());
  EXPECT_TRUE(RewriteFilesOf(dir.path(), "work.zip").empty());
  fs::remove(dir.file("in/zeros.bin"));

  ASSERT_EQ(Arctool({"add", "../work.zip", "sub"}).exitCode, 0);
  EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", "work.zip"}, dir.path()).output, "text.txt\nsub/more.txt\n");
  EngineTest::RunPeer({"unzip", "-tq", "work.zip"}, dir.path());
}

// A file that changes size while it is being packed is never stored with
// bytes it did not have when its entry began, by every LZH method of the LHA
// and BH writers and the ZIP methods that read the file as they pack: one
// that grows (a log still written to) is stored as it was, the size measured
// then and those bytes with their CRC; one cut short is named as a file that
// could not be read and left out, and the rest of the add is stored. (The encoder once read on to the file's new end, or
// stopped at its early one, and either way the entry failed its check with
// the peer, while the add said it had succeeded.)
TEST_F(ArctoolWritingTest, AFileChangingSizeWhileItIsPackedIsStoredAsItWasOrNamedAndLeftOut) {
  MOFRA_REQUIRE_TOOL("lhasa");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("sh");
  const std::string log = EngineTest::Compressible(1000000, 3);
  struct TFormat {
    const char* Archive;
    const char* Method;
    std::vector<std::string> Test;  // the judge of the archive, its path last
  };
  const TFormat formats[] = {{"lh5.lzh", "lh5", {"lhasa", "t"}},
                             {"lh6.lzh", "lh6", {"lhasa", "t"}},
                             // No peer reads BH here: our own tester judges it.
                             {"fuse.bh", "fuse", {ARCTOOL_PATH, "test"}},
                             {"ppmd.zip", "ppmd", {"7zz", "t"}},
                             {"bzip2.zip", "bzip2", {"7zz", "t"}},
                             {"store.zip", "store", {"7zz", "t"}}};
  struct TChange {
    const char* Name;
    const char* Meanwhile;  // run at the add's first pause, in its folder
    bool Kept;              // the log is stored (as it was), or named and left out
  };
  const TChange changes[] = {{"grows", "sh -c \"head -c 100000 text.txt >> log.txt\"", true},
                             {"shrinks", "truncate -s 500000 log.txt", false}};
  for (const TChange& change : changes) {
    for (const TFormat& format : formats) {
      const std::string archive = std::string(change.Name) + "-" + format.Archive;
      SCOPED_TRACE(archive);
      TestKit::WriteFile(dir.file("in/log.txt"), log);
      setenv("ARCTOOL_DURING_RUN", change.Meanwhile, 1);
      const TestKit::ToolResult added =
          Arctool({"add", "../" + archive, "log.txt", "text.txt", "--method", format.Method});
      unsetenv("ARCTOOL_DURING_RUN");
      EXPECT_NE(fs::file_size(dir.file("in/log.txt")), log.size());
      EXPECT_EQ(added.exitCode, change.Kept ? 0 : 1) << added.output;
      EXPECT_EQ(added.output.find("<log.txt>\t파일을 읽는 중 오류가 발생했습니다.") != std::string::npos, !change.Kept)
          << added.output;
      std::vector<std::string> test = format.Test;
      test.push_back(dir.file(archive));
      const TestKit::ToolResult tested = TestKit::RunTool(test, dir.path());
      EXPECT_EQ(tested.exitCode, 0) << tested.output;
      EXPECT_EQ(tested.output.find("CRC error"), std::string::npos) << tested.output;
      const std::string out = dir.file("out-" + archive);
      const TestKit::ToolResult extracted = Arctool({"extract", "../" + archive, "--dest", out});
      EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
      EXPECT_EQ(TestKit::ReadFile(out + "/text.txt"), EngineTest::Compressible(60000, 1));
      if (change.Kept)
        EXPECT_TRUE(fs::is_regular_file(out + "/log.txt") && TestKit::ReadFile(out + "/log.txt") == log);
      else
        EXPECT_FALSE(fs::exists(out + "/log.txt"));
    }
  }
}

// A file rewritten in place while it is added to a ZIP archive with a
// password (another program saving it, its size unchanged) is named as a file
// that could not be read and left out, the rest of the add stored, for every
// method. Such an entry's CRC is read before its data, for the encryption
// header; the entry once took the data as read later with that CRC, and
// failed every reader's check while the add said it had succeeded.
TEST_F(ArctoolWritingTest, AFileRewrittenWhileItIsEncryptedIntoAZipIsNamedAndLeftOut) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("sh");
  const std::string log = EngineTest::Compressible(1000000, 3);
  TestKit::WriteFile(dir.file("other.txt"), EngineTest::Compressible(log.size(), 5));
  for (const char* method : {"store", "deflate", "bzip2", "ppmd"}) {
    const std::string archive = std::string(method) + ".zip";
    SCOPED_TRACE(archive);
    TestKit::WriteFile(dir.file("in/log.txt"), log);
    setenv("ARCTOOL_DURING_RUN", "sh -c \"dd if=../other.txt of=log.txt conv=notrunc status=none\"", 1);
    const TestKit::ToolResult added =
        Arctool({"add", "../" + archive, "log.txt", "text.txt", "--method", method, "--password", "secret"});
    unsetenv("ARCTOOL_DURING_RUN");
    EXPECT_EQ(TestKit::ReadFile(dir.file("in/log.txt")), TestKit::ReadFile(dir.file("other.txt")));
    EXPECT_EQ(added.exitCode, 1) << added.output;
    EXPECT_NE(added.output.find("<log.txt>\t파일을 읽는 중 오류가 발생했습니다."), std::string::npos) << added.output;
    const TestKit::ToolResult tested = TestKit::RunTool({"7zz", "t", "-psecret", dir.file(archive)}, dir.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const std::string out = dir.file("out-" + archive);
    const TestKit::ToolResult extracted =
        Arctool({"extract", "../" + archive, "--dest", out, "--password", "secret"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(TestKit::ReadFile(out + "/text.txt"), EngineTest::Compressible(60000, 1));
    EXPECT_FALSE(fs::exists(out + "/log.txt"));
  }
}

// Two jobs change one archive: while one writes the archive anew from the
// old one, another job (a second window, another arctool) puts its own
// change in place. The job that ends last leaves the other's archive as it
// is, fails saying another job changed the archive first and leaves no file
// of its own behind; neither change is lost without a word. Each way round:
// a delete during an add, and an add during a delete.
TEST_F(ArctoolWritingTest, AJobEndingAfterAnotherChangedTheArchiveKeepsTheOthersArchiveAndFails) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  for (const char* name : {"d/k1.txt", "d/k2.txt", "d/k3.txt"}) TestKit::WriteFile(dir.file("in/") + name, name);
  struct TCase {
    std::vector<std::string> Job;
    std::string Meanwhile;  // the other job's arguments
    std::string Left;       // unzip -Z1 of the archive afterwards
  };
  const TCase cases[] = {
      {{"add", "../t.zip", "text.txt"}, "delete ../t.zip d/k2.txt", "d/k1.txt\nd/k3.txt\n"},
      {{"delete", "../t.zip", "d/k2.txt"}, "add ../t.zip text.txt", "d/k1.txt\nd/k2.txt\nd/k3.txt\ntext.txt\n"},
  };
  for (const TCase& job : cases) {
    fs::remove(dir.file("t.zip"));
    EngineTest::RunPeer({"zip", "-q", "../t.zip", "d/k1.txt", "d/k2.txt", "d/k3.txt"}, dir.file("in"));
    setenv("ARCTOOL_DURING_RUN", ("\"" + std::string(ARCTOOL_PATH) + "\" " + job.Meanwhile).c_str(), 1);
    const TestKit::ToolResult result = Arctool(job.Job);
    unsetenv("ARCTOOL_DURING_RUN");
    EXPECT_EQ(result.exitCode, 1) << job.Meanwhile << ": " << result.output;
    EXPECT_NE(result.output.find("<t.zip>\t다른 작업이 먼저 압축 파일을 바꾸었습니다."), std::string::npos)
        << job.Meanwhile << ": " << result.output;
    EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", "t.zip"}, dir.path()).output, job.Left) << job.Meanwhile;
    EngineTest::RunPeer({"unzip", "-tq", "t.zip"}, dir.path());
    EXPECT_TRUE(RewriteFilesOf(dir.path(), "t.zip").empty()) << job.Meanwhile;
  }
}

namespace {

// Leaves a socket at path, as a program that listened there does.
void MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  path.copy(address.sun_path, path.size());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  EXPECT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listener);
}

}  // namespace

// A FIFO, a socket and a link to the FIFO in a folder being added have no
// data to store: each is named in the error list and left out, and every
// file of the folder reaches every writable format, as zip and tar leave
// such files out with a warning. A FIFO opened for its data would hold the
// add for ever: each add runs under a time limit.
TEST_F(ArctoolWritingTest, FifosAndSocketsInAFolderAreNamedAndLeftOut) {
  RequireEveryPeer();
  TestKit::WriteFile(dir.file("in/proj/a.txt"), "a file beside a FIFO\n");
  TestKit::WriteFile(dir.file("in/proj/sub/b.txt"), EngineTest::Compressible(5000, 3));
  ASSERT_EQ(::mkfifo(dir.file("in/proj/pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("../pipe", dir.file("in/proj/sub/to pipe").c_str()), 0);
  MakeSocket(dir.file("in/proj/sock"));
  const std::map<std::string, std::string> expected = {{"proj", "/"},
                                                       {"proj/a.txt", TestKit::ReadFile(dir.file("in/proj/a.txt"))},
                                                       {"proj/sub", "/"},
                                                       {"proj/sub/b.txt", EngineTest::Compressible(5000, 3)}};
  const std::string leftOut = ">\tFIFO, 소켓, 장치 파일은 압축 파일에 넣을 수 없습니다.";
  for (const TWritableFormat& c : WritableFormats()) {
    SCOPED_TRACE(c.Archive);
    const TestKit::ToolResult added = TestKit::RunTool(
        {"timeout", TestKit::kChildTimeout, ARCTOOL_PATH, "add", "../" + std::string(c.Archive), "proj"}, dir.file("in"));
    ASSERT_NE(added.exitCode, 124) << "the add did not end";
    EXPECT_EQ(added.exitCode, 1) << added.output;
    for (const char* name : {"pipe", "sock", "to pipe"})
      EXPECT_NE(added.output.find("<" + std::string(name) + leftOut), std::string::npos) << added.output;
    EXPECT_TRUE(RewriteFilesOf(dir.path(), c.Archive).empty());
    const std::string out = dir.file(std::string("out-") + c.Archive);
    EXPECT_EQ(FirstDifference(PeerExtracted(c, dir.file(c.Archive), out), expected), "");
  }
  // A FIFO named alone: nothing to store, and the archive is not made.
  const TestKit::ToolResult alone =
      TestKit::RunTool({"timeout", TestKit::kChildTimeout, ARCTOOL_PATH, "add", "../alone.zip", "proj/pipe"}, dir.file("in"));
  ASSERT_NE(alone.exitCode, 124) << "the add did not end";
  EXPECT_NE(alone.output.find("<pipe" + leftOut), std::string::npos) << alone.output;
  EXPECT_FALSE(fs::exists(dir.file("alone.zip")));
  EXPECT_TRUE(RewriteFilesOf(dir.path(), "alone.zip").empty());
}

// A folder reached through a symlink inside a folder being added is stored
// under the link's name, as a file reached through one is, in every
// writable format, in a self-extractor and in an ISO image; links that lead
// back into the walk (to the folder itself, to a parent) add nothing more,
// and the add ends. (A linked folder was once named as a file that could
// not be opened, or left out of an image without a word, and its files
// were lost.)
TEST_F(ArctoolWritingTest, ALinkedFolderInAFolderIsStoredUnderTheLinksNameInEveryWritableFormat) {
  RequireEveryPeer();
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("in/proj/a.txt"), "a\n");
  TestKit::WriteFile(dir.file("in/proj/inner/c.txt"), EngineTest::Compressible(5000, 3));
  TestKit::WriteFile(dir.file("in/shared/문서 모음/b.txt"), "b\n");
  fs::create_directories(dir.file("in/shared/빈 폴더"));
  fs::create_directory_symlink("../shared", dir.file("in/proj/공유 자료"));
  fs::create_symlink("inner/c.txt", dir.file("in/proj/c link.txt"));
  fs::create_directory_symlink(".", dir.file("in/proj/self"));
  fs::create_directory_symlink("..", dir.file("in/proj/inner/back"));
  // What the tree reads as through its links, laid out without them.
  TestKit::WriteFile(dir.file("want/proj/a.txt"), "a\n");
  TestKit::WriteFile(dir.file("want/proj/inner/c.txt"), EngineTest::Compressible(5000, 3));
  TestKit::WriteFile(dir.file("want/proj/c link.txt"), EngineTest::Compressible(5000, 3));
  TestKit::WriteFile(dir.file("want/proj/공유 자료/문서 모음/b.txt"), "b\n");
  fs::create_directories(dir.file("want/proj/공유 자료/빈 폴더"));
  const auto source = EngineTest::Tree(dir.file("want"));
  std::vector<TWritableFormat> formats = WritableFormats();
  formats.push_back({"t.exe", {"unzip", "-q"}, false, true});
  formats.push_back({"t.iso", {"bsdtar", "-xf"}, false, true});
  for (const TWritableFormat& c : formats) {
    SCOPED_TRACE(c.Archive);
    const TestKit::ToolResult added = TestKit::RunTool(
        {"timeout", TestKit::kChildTimeout, ARCTOOL_PATH, "add", "../" + std::string(c.Archive), "proj"}, dir.file("in"));
    ASSERT_NE(added.exitCode, 124) << "the add did not end";
    EXPECT_EQ(added.exitCode, 0) << added.output;
    const std::string out = dir.file(std::string("out-") + c.Archive);
    const auto expected = c.FolderEntries ? source : WithoutEmptyFolders(source);
    EXPECT_EQ(FirstDifference(PeerExtracted(c, dir.file(c.Archive), out), expected), "");
  }
}

// The current folder added as "." is added entry by entry: what cannot be
// stored there is named and fails the add, as when the folder is added by
// its name, and every file reaches the archive. (A FIFO, a dangling link
// and a name that is no UTF-8 were once passed over without a word and the
// add said success.)
TEST_F(ArctoolWritingTest, WhatTheCurrentFolderCannotGiveIsNamedAndFailsTheAdd) {
  MOFRA_REQUIRE_TOOL("tar");
  ASSERT_EQ(::mkfifo(dir.file("in/pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("nowhere", dir.file("in/dangling").c_str()), 0);
  TestKit::WriteFile(dir.file("in/latin-\xe9.txt"), "a name in ISO 8859-1\n");
  const TestKit::ToolResult added = TestKit::RunTool(
      {"timeout", TestKit::kChildTimeout, ARCTOOL_PATH, "add", "../dot.tar", "."}, dir.file("in"));
  ASSERT_NE(added.exitCode, 124) << "the add did not end";
  EXPECT_EQ(added.exitCode, 1) << added.output;
  for (const char* said : {"<pipe>\tFIFO, 소켓, 장치 파일은 압축 파일에 넣을 수 없습니다.", "arctool: dangling does not exist",
                           "arctool: latin-\xEF\xBF\xBD.txt does not exist"})
    EXPECT_NE(added.output.find(said), std::string::npos) << said << "\n" << added.output;
  const std::map<std::string, std::string> expected = {{"text.txt", EngineTest::Compressible(60000, 1)},
                                                       {"sub", "/"},
                                                       {"sub/more.txt", EngineTest::Compressible(9000, 2)}};
  const TWritableFormat tar = {"dot.tar", {"tar", "-xf"}, false, true};
  EXPECT_EQ(FirstDifference(PeerExtracted(tar, dir.file("dot.tar"), dir.file("out")), expected), "");
}

// On Linux "\" is an ordinary character of a file name, also of an
// archive's: an archive named "back\slash" is written in every writable
// format where it was asked for, arctool lists and extracts it, the format's
// peer reads every file back byte for byte, and no temporary file stays
// beside it. (Such a name was once split at "\": the add failed with a
// write error and left its temporary file in the folder.) A TGZ holds one
// TAR named after the archive, with "_" for the "\".
TEST_F(ArctoolWritingTest, AnArchiveWhoseNameHoldsABackslashIsWrittenInEveryFormat) {
  RequireEveryPeer();
  const std::map<std::string, std::string> expected = {{"text.txt", EngineTest::Compressible(60000, 1)},
                                                       {"sub", "/"},
                                                       {"sub/more.txt", EngineTest::Compressible(9000, 2)}};
  for (const TWritableFormat& c : WritableFormats()) {
    const std::string name = "back\\slash" + fs::path(c.Archive).extension().string();
    SCOPED_TRACE(name);
    const TestKit::ToolResult added = Arctool({"add", "../" + name, "text.txt", "sub"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    EXPECT_TRUE(fs::is_regular_file(dir.file(name)));
    for (const auto& item : fs::directory_iterator(dir.path()))
      EXPECT_NE(item.path().filename().string().rfind("MF", 0), 0u) << item.path();
    const bool tarInside = fs::path(name).extension() == ".tgz";
    const TestKit::ToolResult listed = Arctool({"list", "../" + name});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    for (const char* entry : tarInside ? std::vector<const char*>{"back_slash.tar\t"}
                                       : std::vector<const char*>{"text.txt\t", "more.txt\t"})
      EXPECT_NE(listed.output.find(entry), std::string::npos) << listed.output;
    const std::string ours = dir.file("ours-" + name);
    const TestKit::ToolResult extracted = Arctool({"extract", "../" + name, "--dest", ours});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    if (tarInside)
      EXPECT_TRUE(fs::is_regular_file(ours + "/back_slash.tar"));
    else
      EXPECT_EQ(FirstDifference(ExtractedTree(ours, false), expected), "");
    EXPECT_EQ(FirstDifference(PeerExtracted(c, dir.file(name), dir.file("peer-" + name)), expected), "");
  }
}

// An archive named with its extension in capitals (or mixed letters) is
// written under that very name in every format, the only file beside it, and
// its peer reads every file back. (A TGZ was once written as "NAME.tgz" next
// to the name asked for, and the add failed saying nothing was written.)
TEST_F(ArctoolWritingTest, AnArchiveWhoseExtensionIsInCapitalsIsWrittenUnderThatName) {
  RequireEveryPeer();
  MOFRA_REQUIRE_TOOL("gzip");
  const std::map<std::string, std::string> expected = {{"text.txt", EngineTest::Compressible(60000, 1)},
                                                       {"sub", "/"},
                                                       {"sub/more.txt", EngineTest::Compressible(9000, 2)}};
  const auto capitals = [](std::string text, size_t count) {
    for (size_t i = 1; i <= count && i < text.size(); ++i) text[i] = static_cast<char>(std::toupper(text[i]));
    return text;
  };
  for (const TWritableFormat& c : WritableFormats()) {
    const std::string ext = fs::path(c.Archive).extension().string();
    for (const std::string& letters : {capitals(ext, ext.size()), capitals(ext, 1)}) {
      const std::string name = "백업" + letters;
      SCOPED_TRACE(name);
      const std::string folder = dir.file("out" + letters);
      fs::create_directories(folder);
      const TestKit::ToolResult added = Arctool({"add", folder + "/" + name, "text.txt", "sub"});
      ASSERT_EQ(added.exitCode, 0) << added.output;
      EXPECT_EQ(TestKit::RunTool({"ls", "-A"}, folder).output, name + "\n");
      std::map<std::string, std::string> peerTree =
          PeerExtracted(c, folder + "/" + name, dir.file("peer" + letters));
      // A TGZ holds one TAR named after the archive, which tar unpacks.
      if (ext == ".tgz") {
        const TestKit::ToolResult test = TestKit::RunTool({"gzip", "-t", folder + "/" + name});
        EXPECT_EQ(test.exitCode, 0) << test.output;
        const TestKit::ToolResult listed = Arctool({"list", folder + "/" + name});
        EXPECT_EQ(listed.output.rfind("백업.tar\t", 0), 0u) << listed.output;
      }
      EXPECT_EQ(FirstDifference(c.FolderEntries ? peerTree : WithoutEmptyFolders(peerTree),
                                c.FolderEntries ? expected : WithoutEmptyFolders(expected)),
                "");
    }
  }
}

// A TGZ compresses the TAR its first step wrote under the archive's name, and
// that file alone, whatever the name holds: brackets and a star are letters
// of the name, and a file of the user's beside it whose name differs in
// letter case or fits the star is another file, left as it was. (The TAR was
// once looked for as a name pattern without regard to case: a TGZ named with
// brackets was not written, and one beside such a file was written under
// another name holding the user's file, or not at all.)
TEST_F(ArctoolWritingTest, ATgzHoldsTheTarItWroteWhateverItsNameAndNeighbours) {
  MOFRA_REQUIRE_TOOL("tar");
  const std::map<std::string, std::string> expected = {{"text.txt", EngineTest::Compressible(60000, 1)},
                                                       {"sub", "/"},
                                                       {"sub/more.txt", EngineTest::Compressible(9000, 2)}};
  struct TCase {
    const char* Archive;
    const char* Neighbour;  // a file of the user's in the same folder, or none
  };
  const TCase cases[] = {
      {"백업[1].tgz", nullptr}, {"사진.TGZ", "사진.TAR"}, {"Backup.tgz", "backup.tar"}, {"모음*.tgz", "모음 2023.tar"}};
  int folderNumber = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    const std::string folder = dir.file("out" + std::to_string(++folderNumber));
    fs::create_directories(folder);
    const std::string neighbourData = "the user's own file";
    if (c.Neighbour != nullptr) TestKit::WriteFile(folder + "/" + c.Neighbour, neighbourData);
    const TestKit::ToolResult added = Arctool({"add", folder + "/" + c.Archive, "text.txt", "sub"});
    EXPECT_EQ(added.exitCode, 0) << added.output;
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> wanted = {c.Archive};
    if (c.Neighbour != nullptr) wanted.push_back(c.Neighbour);
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(names, wanted);
    if (c.Neighbour != nullptr) {
      EXPECT_EQ(TestKit::ReadFile(folder + "/" + c.Neighbour), neighbourData);
    }
    const std::string out = dir.file("peer" + std::to_string(folderNumber));
    fs::create_directories(out);
    const TestKit::ToolResult unpacked = TestKit::RunTool({"tar", "-xzf", folder + "/" + c.Archive}, out);
    EXPECT_EQ(unpacked.exitCode, 0) << unpacked.output;
    EXPECT_EQ(FirstDifference(ExtractedTree(out, false), expected), "");
  }
}

// Folders nested so deep that their paths pass the system's limit cannot be
// listed: the add names the first of them and fails, and keeps everything it
// could reach (it once left them out without a word and said success).
TEST_F(ArctoolWritingTest, FoldersTooDeepToReachAreNamedAndTheRestIsStored) {
  MOFRA_REQUIRE_TOOL("python3");
  MOFRA_REQUIRE_TOOL("unzip");
  EngineTest::Python(
      "import os\n"
      "os.chdir('in')\n"
      "for level in range(110):\n"
      "    os.mkdir('d%03d_' % level + '깊' * 12); os.chdir('d%03d_' % level + '깊' * 12)\n"
      "    if level == 40: open('mid.txt', 'w').write('mid')\n"
      "open('leaf.txt', 'w').write('leaf')\n",
      dir.path());
  const TestKit::ToolResult added = Arctool({"add", "../deep.zip", "."});
  EXPECT_EQ(added.exitCode, 1) << added.output;
  EXPECT_NE(added.output.find("깊>\t파일을 찾을 수 없습니다."), std::string::npos) << added.output;
  const TestKit::ToolResult listed = TestKit::RunTool({"unzip", "-Z1", dir.file("deep.zip")});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  for (const char* name : {"text.txt\n", "sub/more.txt\n", "mid.txt\n"})
    EXPECT_NE(listed.output.find(name), std::string::npos) << name;
}

// "a\b" is stored as "a_b", the name of another file of the same run: the
// file that did not get the name is named in the error list and the run
// fails, in whichever order the two come; one file named twice is taken once
// without a word.
TEST_F(ArctoolWritingTest, TwoFilesForOneStoredNameAreNamedAndOneFileNamedTwiceIsTakenOnce) {
  MOFRA_REQUIRE_TOOL("unzip");
  TestKit::WriteFile(dir.file("in/a_b"), "underscore");
  TestKit::WriteFile(dir.file("in/a\\b"), "backslash");
  for (const std::vector<std::string>& order : {std::vector<std::string>{"a_b", "a\\b"}, {"a\\b", "a_b"}}) {
    SCOPED_TRACE(order.front());
    fs::remove(dir.file("pair.zip"));
    const TestKit::ToolResult added = Arctool({"add", "../pair.zip", order[0], order[1]});
    EXPECT_EQ(added.exitCode, 1) << added.output;
    EXPECT_NE(added.output.find("<" + order[1] + ">\t같은 파일명 입니다."), std::string::npos) << added.output;
    const TestKit::ToolResult kept = TestKit::RunTool({"unzip", "-p", dir.file("pair.zip"), "a_b"});
    EXPECT_EQ(kept.output, order[0] == "a_b" ? "underscore" : "backslash");
  }
  const TestKit::ToolResult twice = Arctool({"add", "../twice.zip", "text.txt", "sub", "text.txt", "sub/more.txt"});
  EXPECT_EQ(twice.exitCode, 0) << twice.output;
  const TestKit::ToolResult listed = TestKit::RunTool({"unzip", "-Z1", dir.file("twice.zip")});
  EXPECT_EQ(listed.output, "text.txt\nsub/more.txt\n");
}

// A file or folder the user cannot read is named and fails the add, in every
// format that is written from files; the readable ones are stored. Where the
// file was to replace an entry (ZIP, LZH), the old entry stays. (A run that
// left one out once said nothing, ended in success and dropped the old entry.)
// A file past what the format's size fields hold (4 GiB and more in LZH and
// BH; a sparse file here) is named with that reason and fails the add; the
// files added with it are stored, and an archive the file alone was to join
// keeps its bytes.
TEST_F(ArctoolWritingTest, AFileTooBigForTheFormatIsNamedWithTheReasonAndTheArchiveKept) {
  TestKit::WriteFile(dir.file("in/huge.bin"), "");
  fs::resize_file(dir.file("in/huge.bin"), (uint64_t{1} << 32) + 1);
  const std::string reason = "<huge.bin>\t파일이 너무 커서 이 형식의 압축 파일에 넣을 수 없습니다.";
  for (const char* archive : {"a.lzh", "a.bh"}) {
    SCOPED_TRACE(archive);
    const std::string path = std::string("../") + archive;
    const TestKit::ToolResult added = Arctool({"add", path, "huge.bin", "sub"});
    EXPECT_EQ(added.exitCode, 1) << added.output;
    EXPECT_NE(added.output.find(reason), std::string::npos) << added.output;
    const TestKit::ToolResult listed = Arctool({"list", path});
    EXPECT_NE(listed.output.find("more.txt\t9000\t"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("huge.bin"), std::string::npos) << listed.output;
  }
  const std::string before = TestKit::ReadFile(dir.file("a.lzh"));
  const TestKit::ToolResult refused = Arctool({"add", "../a.lzh", "huge.bin"});
  EXPECT_EQ(refused.exitCode, 1) << refused.output;
  EXPECT_NE(refused.output.find(reason), std::string::npos) << refused.output;
  EXPECT_TRUE(TestKit::ReadFile(dir.file("a.lzh")) == before);
}

// TAR holds a file of 4 GiB and more (eleven octal digits reach 8 GiB): a
// sparse file with a mark at its end is stored whole, with the file after
// it, and GNU tar, bsdtar and Python's reader find both sizes and the mark
// where it was. (The add once refused every file past 4 GiB.)
TEST_F(ArctoolWritingTest, TarStoresAFilePastFourGibibytesWhole) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  MOFRA_REQUIRE_TOOL("python3");
  constexpr int64_t kHuge = (int64_t{1} << 32) + 1;
  const std::string mark = "the last bytes";
  TestKit::WriteFile(dir.file("in/huge.bin"), "");
  fs::resize_file(dir.file("in/huge.bin"), kHuge - static_cast<int64_t>(mark.size()));
  std::ofstream(dir.file("in/huge.bin"), std::ios::binary | std::ios::app) << mark;
  const TestKit::ToolResult added = Arctool({"add", "../a.tar", "huge.bin", "sub"});
  fs::remove(dir.file("in/huge.bin"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  for (const char* peer : {"tar", "bsdtar"}) {
    const TestKit::ToolResult listed = TestKit::RunTool({peer, "-tvf", dir.file("a.tar")});
    EXPECT_EQ(listed.exitCode, 0) << peer << ": " << listed.output;
    EXPECT_NE(listed.output.find(" " + std::to_string(kHuge) + " "), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find(" 9000 "), std::string::npos) << listed.output;
  }
  const std::string read = EngineTest::Python(
      "import tarfile, sys\nt = tarfile.open('a.tar')\nbig = t.extractfile('huge.bin')\n"
      "big.seek(" + std::to_string(kHuge - static_cast<int64_t>(mark.size())) + ")\n"
      "print(big.read().decode(), len(t.extractfile('sub/more.txt').read()))",
      dir.path());
  fs::remove(dir.file("a.tar"));
  EXPECT_EQ(read, mark + " 9000\n");
}

TEST_F(ArctoolWritingTest, AnUnreadableFileIsNamedFailsTheAddAndLeavesTheEntryItWasToReplace) {
  const std::string folder = dir.file("locked");
  TestKit::WriteFile(folder + "/readable.txt", "open");
  TestKit::WriteFile(folder + "/secret.txt", "closed");
  TestKit::WriteFile(folder + "/closed dir/inner.txt", "inner");
  for (const char* archive : {"old.zip", "old.lzh"})
    ASSERT_EQ(TestKit::RunTool({ARCTOOL_PATH, "add", archive, "readable.txt", "secret.txt"}, folder).exitCode, 0);
  TestKit::WriteFile(folder + "/secret.txt", "closed, changed");
  fs::last_write_time(folder + "/secret.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
  fs::permissions(dir.path(), fs::perms(0755));
  const std::string tools = dir.file("tools");
  const std::string arctool = CopyArctoolInto(tools);
  const bool ran = TestKit::RunAsOrdinaryUser(
      [&] {
        UseArctoolCopyIn(tools);
        fs::permissions(folder + "/secret.txt", fs::perms(0));
        fs::permissions(folder + "/closed dir", fs::perms(0));
        for (const char* archive : {"a.zip", "a.lzh", "a.tar", "a.cab", "old.zip", "old.lzh"}) {
          const TestKit::ToolResult added =
              TestKit::RunTool({arctool, "add", archive, "readable.txt", "secret.txt", "closed dir"}, folder);
          EXPECT_EQ(added.exitCode, 1) << archive << ": " << added.output;
          for (const char* name : {"<secret.txt>\t파일을 열 수 없습니다.", "<closed dir>\t파일을 열 수 없습니다."})
            EXPECT_NE(added.output.find(name), std::string::npos) << archive << ": " << added.output;
          const TestKit::ToolResult listed = TestKit::RunTool({arctool, "list", archive}, folder);
          EXPECT_NE(listed.output.find("readable.txt\t4\t"), std::string::npos) << archive << ": " << listed.output;
          const bool updated = std::string(archive).rfind("old", 0) == 0;
          EXPECT_EQ(listed.output.find("secret.txt\t6\t") != std::string::npos, updated)
              << archive << ": " << listed.output;
        }
      },
      {folder, folder + "/readable.txt", folder + "/secret.txt", folder + "/closed dir", folder + "/closed dir/inner.txt",
       folder + "/old.zip", folder + "/old.lzh"});
  EXPECT_TRUE(ran);
}

// LHA, TAR and cabinet entries cannot be encrypted: a password asked for one
// of them was passed over and the files written open, with success said.
// The run is refused with the reason, and an archive that was there stays.
TEST_F(ArctoolWritingTest, APasswordForAFormatThatCannotHoldOneIsRefusedAndNothingIsWritten) {
  const std::string refusal = "이 형식의 압축 파일에는 패스워드를 걸 수 없습니다.";
  for (const char* archive : {"new.lzh", "new.tar", "new.cab", "new.tgz"}) {
    const TestKit::ToolResult added = Arctool({"add", "../" + std::string(archive), "text.txt", "--password", "비밀"});
    EXPECT_NE(added.exitCode, 0) << archive << ": " << added.output;
    EXPECT_NE(added.output.find("<" + std::string(archive) + ">\t" + refusal), std::string::npos)
        << archive << ": " << added.output;
    EXPECT_FALSE(fs::exists(dir.file(archive))) << archive;
  }
  ASSERT_EQ(Arctool({"add", "../old.lzh", "text.txt"}).exitCode, 0);
  const std::string before = TestKit::ReadFile(dir.file("old.lzh"));
  const TestKit::ToolResult added = Arctool({"add", "../old.lzh", "sub", "--password", "비밀"});
  EXPECT_NE(added.output.find(refusal), std::string::npos) << added.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("old.lzh")), before);
  // The formats that encrypt take it.
  for (const char* archive : {"new.zip", "new.bh"})
    EXPECT_EQ(Arctool({"add", "../" + std::string(archive), "text.txt", "--password", "비밀"}).exitCode, 0) << archive;
}

// A name that no writer takes (none without an extension, .gz of several
// files, .zoo) fails the add and leaves no file of that name or any other.
TEST_F(ArctoolWritingTest, ANameNoWriterTakesFailsTheAddAndWritesNothing) {
  for (const char* archive : {"백업", "backup", "new.gz", "new.zoo"}) {
    const TestKit::ToolResult added = Arctool({"add", "../" + std::string(archive), "text.txt"});
    EXPECT_NE(added.exitCode, 0) << archive << ": " << added.output;
    EXPECT_NE(added.output.find(archive), std::string::npos) << archive << ": " << added.output;
    EXPECT_EQ(TestKit::RunTool({"ls", "-A"}, dir.path()).output, "in\n") << archive;
  }
}
