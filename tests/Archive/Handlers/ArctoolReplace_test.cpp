// arctool extract --overwrite over names that are already there as a hard
// link or a symlink to another file, for archives the peers made in every
// format with its own extraction path: the file the link leads to keeps its
// bytes and its mode, the new file takes the name, and no temporary file is
// left beside it. A damaged entry leaves the file that was there as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

struct TReplaceCase {
  const char* Archive;            // made in the source folder
  std::vector<std::string> Make;  // the peer that makes it, run in the source folder
  // The engine refuses to replace a symlink (reported, exit status 1); the
  // other extraction paths replace the link itself.
  bool RefusesSymlink;
};

class ArctoolReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = EngineTest::Compressible(70000, 4);
    TestKit::WriteFile(dir.file("src/a.txt"), data);
  }
  TestKit::ToolResult Arctool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ARCTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return TestKit::RunTool(argv, dir.file("src"));
  }
  // A fresh destination holding "victim" (read-only) and "a.txt" linked to it.
  std::string DestinationWithLink(const std::string& name, bool hard) {
    const std::string dest = dir.file(name);
    fs::create_directories(dest);
    TestKit::WriteFile(dest + "/victim", "someone else's file");
    ::chmod((dest + "/victim").c_str(), 0444);
    if (hard)
      fs::create_hard_link(dest + "/victim", dest + "/a.txt");
    else
      fs::create_symlink("victim", dest + "/a.txt");
    return dest;
  }
  void ExpectVictimUntouched(const std::string& dest) {
    EXPECT_EQ(TestKit::ReadFile(dest + "/victim"), "someone else's file");
    struct stat status {};
    ASSERT_EQ(::stat((dest + "/victim").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
  }
  // Only the two names: no temporary file stays behind.
  static void ExpectOnlyTheTwoNames(const std::string& dest) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dest)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "victim"}));
  }

  TestKit::TempDir dir;
  std::string data;
};

const char* const kMailScript =
    "import email.message\n"
    "m = email.message.EmailMessage()\n"
    "m['Subject'] = 'a'\n"
    "m.set_content('see the attachment')\n"
    "m.add_attachment(open('a.txt', 'rb').read(), maintype='application', subtype='octet-stream',"
    " filename='a.txt')\n"
    "open('a.mim', 'wb').write(bytes(m))\n";

TEST_F(ArctoolReplaceTest, ALinkAtTheNameIsReplacedAndWhatItLeadsToStays) {
  for (const char* tool : {"zip", "tar", "gcab", "arj", "arc", "gzip", "bzip2", "genisoimage", "python3"})
    MOFRA_REQUIRE_TOOL(tool);
  const std::vector<TReplaceCase> cases = {
      {"a.zip", {"zip", "-q", "a.zip", "a.txt"}, true},
      {"a.tar", {"tar", "-cf", "a.tar", "a.txt"}, true},
      {"a.lzh", {ARCTOOL_PATH, "add", "a.lzh", "a.txt"}, true},  // no peer writes LHA here
      {"a.bh", {ARCTOOL_PATH, "add", "a.bh", "a.txt"}, true},    // nor BH
      {"a.cab", {"gcab", "-c", "a.cab", "a.txt"}, true},
      {"a.arj", {"arj", "a", "a.arj", "a.txt"}, true},
      {"a.arc", {"arc", "a", "a.arc", "a.txt"}, true},
      {"a.txt.gz", {"gzip", "-k", "a.txt"}, true},
      {"a.txt.bz2", {"bzip2", "-k", "a.txt"}, false},
      {"a.iso", {"genisoimage", "-quiet", "-J", "-r", "-o", "a.iso", "a.txt"}, false},
      {"a.mim", {"python3", "-c", kMailScript}, false},
  };
  for (const TReplaceCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    EngineTest::RunPeer(c.Make, dir.file("src"));
    const std::string archive = dir.file("src/" + std::string(c.Archive));
    for (const bool hard : {true, false}) {
      SCOPED_TRACE(hard ? "hard link" : "symlink");
      const std::string dest = DestinationWithLink(std::string(c.Archive) + (hard ? ".hard" : ".sym"), hard);
      const TestKit::ToolResult extracted = Arctool({"extract", archive, "--dest", dest, "--overwrite"});
      ExpectVictimUntouched(dest);
      ExpectOnlyTheTwoNames(dest);
      if (!hard && c.RefusesSymlink) {
        EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
        EXPECT_TRUE(fs::is_symlink(dest + "/a.txt"));
        continue;
      }
      EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
      EXPECT_FALSE(fs::is_symlink(dest + "/a.txt"));
      EXPECT_EQ(fs::hard_link_count(dest + "/a.txt"), 1u);
      EXPECT_TRUE(TestKit::ReadFile(dest + "/a.txt") == data);
    }
  }
}

TEST_F(ArctoolReplaceTest, ADamagedEntryLeavesTheFileThatWasThere) {
  MOFRA_REQUIRE_TOOL("zip");
  EngineTest::RunPeer({"zip", "-q", "-0", "a.zip", "a.txt"}, dir.file("src"));
  // One byte of the stored data changed: the CRC no longer matches.
  std::fstream archive(dir.file("src/a.zip"), std::ios::in | std::ios::out | std::ios::binary);
  archive.seekp(30 + 5 + 1000);
  archive.put('#');
  archive.close();
  const std::string dest = DestinationWithLink("damaged", true);
  const TestKit::ToolResult extracted =
      Arctool({"extract", dir.file("src/a.zip"), "--dest", dest, "--overwrite"});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  ExpectVictimUntouched(dest);
  ExpectOnlyTheTwoNames(dest);
  EXPECT_EQ(fs::hard_link_count(dest + "/a.txt"), 2u);
  EXPECT_EQ(TestKit::ReadFile(dest + "/a.txt"), "someone else's file");
}

}  // namespace
