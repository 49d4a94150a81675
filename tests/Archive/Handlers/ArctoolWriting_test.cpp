// arctool's writing commands end to end, with the peer archivers as judges:
// every file of a large tree reaches the archive in every writable format,
// the method named on the command line is the method stored, and a
// self-extractor is written under the name given.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "Platform/CodePage.h"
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

struct TLargeTreeCase {
  const char* Archive;
  std::vector<std::string> Peer;  // extracts into the current folder; the archive's path follows
  bool LegacyNames;               // the format keeps names in CP949
  bool FolderEntries;             // empty folders travel
};

TEST_F(ArctoolWritingTest, EveryFileOfALargeTreeReachesEveryWritableFormat) {
  for (const char* tool : {"unzip", "7zz", "tar", "lhasa", "cabextract"}) MOFRA_REQUIRE_TOOL(tool);
  MakeLargeTree(dir.file("big/tree"));
  const auto source = EngineTest::Tree(dir.file("big"));
  ASSERT_EQ(std::count_if(source.begin(), source.end(), [](const auto& item) { return item.second != "/"; }), 20000);
  const std::vector<TLargeTreeCase> cases = {
      {"t.zip", {"unzip", "-q"}, false, true},
      {"t.jar", {"7zz", "x", "-bd", "-y"}, false, true},
      {"t.tar", {"tar", "-xf"}, false, true},
      {"t.tgz", {"tar", "-xzf"}, false, true},
      {"t.lzh", {"lhasa", "xq"}, true, true},
      {"t.cab", {"cabextract", "-q"}, false, false},
      // No peer writes or reads BH here: our own reader judges it.
      {"t.bh", {ARCTOOL_PATH, "extract", "--dest", "."}, false, true},
  };
  for (const TLargeTreeCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    const TestKit::ToolResult added = Arctool({"add", "../" + std::string(c.Archive), "tree"}, "big");
    ASSERT_EQ(added.exitCode, 0) << added.output.substr(0, 2000);
    const std::string out = dir.file(std::string("out-") + c.Archive);
    fs::create_directories(out);
    std::vector<std::string> argv = c.Peer;
    argv.insert(c.Peer.front() == ARCTOOL_PATH ? argv.begin() + 2 : argv.end(), dir.file(c.Archive));
    const TestKit::ToolResult extracted = TestKit::RunTool(argv, out);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output.substr(0, 2000);
    const auto expected = c.FolderEntries ? source : WithoutEmptyFolders(source);
    EXPECT_EQ(FirstDifference(ExtractedTree(out, c.LegacyNames), expected), "");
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

}  // namespace
