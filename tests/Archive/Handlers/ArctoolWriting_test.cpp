// arctool's writing commands end to end, with the peer archivers as judges:
// the method named on the command line is the method stored, and a
// self-extractor is written under the name given.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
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
