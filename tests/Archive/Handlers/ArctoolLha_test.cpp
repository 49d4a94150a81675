// arctool end to end over LHA archives made at test time by the peer
// archiver (levels 0 to 2, methods 5 to 7): the listing equals the peer
// lister's (names, sizes, CRCs) and extracted trees equal the sources; names
// CP949 cannot hold come back unchanged in arctool and in the peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "../Engine/EngineTestArchives.h"
#include "../Engine/LzhKit.h"
#include "TestKit/TestKit.h"

namespace {

struct ListedEntry {
  std::string Name;
  long long Size = 0;
  long long Packed = 0;
  std::string Crc;  // four lower-case hex digits
  bool operator==(const ListedEntry&) const = default;
};

// arctool's listing: name, size, packed size, CRC (8 hex digits), method, date.
std::vector<ListedEntry> ArctoolEntries(const std::string& output) {
  std::vector<ListedEntry> entries;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    ListedEntry entry;
    std::string size, packed, crc;
    if (!std::getline(fields, entry.Name, '\t') || !std::getline(fields, size, '\t') ||
        !std::getline(fields, packed, '\t') || !std::getline(fields, crc, '\t') || crc.size() != 8)
      continue;
    entry.Size = std::stoll(size);
    entry.Packed = std::stoll(packed);
    entry.Crc = crc.substr(4);
    entries.push_back(entry);
  }
  return entries;
}

// The peer lister's files (folders left out, as arctool lists files).
std::vector<ListedEntry> PeerEntries(const std::string& archive) {
  std::vector<ListedEntry> entries;
  for (const LzhKit::PeerEntry& peer : LzhKit::PeerListing(archive))
    if (peer.Method != "-lhd-") entries.push_back({peer.Name, peer.Size, peer.Packed, peer.Crc});
  return entries;
}

class ArctoolLhaTest : public ::testing::Test {
 protected:
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  TestKit::TempDir dir;
};

TEST_F(ArctoolLhaTest, PeerArchivesListLikeThePeerAndExtractIdentically) {
  MOFRA_REQUIRE_TOOL("lhasa");
  const std::string& peers = LzhKit::PeerArchives();
  if (peers.empty()) GTEST_SKIP() << "peer tool 'jlha' is not installed or failed";
  const auto sources = EngineTest::Tree(peers + "/src");
  for (int level = 0; level <= 2; ++level) {
    for (int method = 5; method <= 7; ++method) {
      const std::string name = "t" + std::to_string(level) + std::to_string(method);
      const std::string archive = peers + "/" + name + ".lzh";
      const TestKit::ToolResult list = Arctool({"list", archive});
      EXPECT_EQ(list.exitCode, 0) << list.output;
      const auto listed = ArctoolEntries(list.output);
      EXPECT_EQ(listed.size(), LzhKit::SampleFiles().size()) << name;
      EXPECT_TRUE(listed == PeerEntries(archive)) << name << "\n" << list.output;
      const TestKit::ToolResult extract = Arctool({"extract", archive, "--dest", dir.file(name)});
      EXPECT_EQ(extract.exitCode, 0) << extract.output;
      EXPECT_TRUE(EngineTest::Tree(dir.file(name)) == sources) << name;
      EXPECT_EQ(Arctool({"test", archive}).exitCode, 0) << name;
    }
  }
}

}  // namespace

namespace {

TEST_F(ArctoolLhaTest, ArchivesWeWritePassThePeerTestAndExtractToTheSources) {
  MOFRA_REQUIRE_TOOL("lhasa");
  TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(50000, 1));
  TestKit::WriteFile(dir.file("in/sub/noise.bin"), EngineTest::Noise(20000, 5));
  TestKit::WriteFile(dir.file("in/empty.txt"), "");
  for (const char* method : {"lh5", "lh6", "store"}) {
    const std::string archive = dir.file(std::string(method) + ".lzh");
    const TestKit::ToolResult add = Arctool({"add", archive, "in", "--method", method});
    EXPECT_EQ(add.exitCode, 0) << add.output;
    const TestKit::ToolResult test = TestKit::RunTool({"lhasa", "t", archive});
    EXPECT_EQ(test.exitCode, 0) << method << "\n" << test.output;
    const std::string out = dir.file(std::string("out-") + method);
    EXPECT_EQ(Arctool({"extract", archive, "--dest", out}).exitCode, 0) << method;
    EXPECT_TRUE(EngineTest::Tree(out + "/in") == EngineTest::Tree(dir.file("in"))) << method;
  }
}

}  // namespace

namespace {

// A name CP949 cannot hold, alone or beside Korean text in its folder or its
// file name, is stored in UTF-8 and comes back unchanged; Korean names stay
// in CP949 for the Korean Windows tools, although "체크" is C3 BC C5 A9 there,
// valid UTF-8 for "üũ". The Linux peers write stored bytes as they are.
TEST_F(ArctoolLhaTest, NamesTheCodePageCannotHoldComeBackUnchanged) {
  MOFRA_REQUIRE_TOOL("lhasa");
  MOFRA_REQUIRE_TOOL("7zz");
  const std::vector<std::string> unicode = {"in/d/ünïcödé.txt", "in/d/한글ü.txt", "in/한글 폴더/ë.txt",
                                            "in/ë 폴더/파일.txt"};
  const std::vector<std::pair<std::string, std::string>> korean = {
      {"in/d/체크.txt", "in/d/\xC3\xBC\xC5\xA9.txt"}, {"in/d/한글.txt", "in/d/\xC7\xD1\xB1\xDB.txt"}};
  std::vector<std::string> names = unicode;
  for (const auto& [name, bytes] : korean) names.push_back(name);
  for (const std::string& name : names) TestKit::WriteFile(dir.file(name), "data of " + name);
  ASSERT_EQ(Arctool({"add", "n.lzh", "in"}).exitCode, 0);

  const TestKit::ToolResult list = Arctool({"list", "n.lzh"});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  std::vector<std::string> listed;
  for (const ListedEntry& entry : ArctoolEntries(list.output)) listed.push_back(entry.Name);
  std::sort(listed.begin(), listed.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listed, names) << list.output;
  ASSERT_EQ(Arctool({"extract", "n.lzh", "--dest", "ours"}).exitCode, 0);
  EXPECT_TRUE(EngineTest::Tree(dir.file("ours/in")) == EngineTest::Tree(dir.file("in")));

  for (const std::vector<std::string>& peer : {std::vector<std::string>{"lhasa", "xq"},
                                               std::vector<std::string>{"7zz", "x", "-bd", "-y"}}) {
    SCOPED_TRACE(peer[0]);
    const std::string out = dir.file("by-" + peer[0]);
    std::vector<std::string> argv = peer;
    argv.push_back(dir.file("n.lzh"));
    TestKit::WriteFile(out + "/.keep", "");
    const TestKit::ToolResult extracted = TestKit::RunTool(argv, out);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    for (const std::string& name : unicode) EXPECT_EQ(TestKit::ReadFile(out + "/" + name), "data of " + name);
  }
  for (const auto& [name, bytes] : korean)
    EXPECT_EQ(TestKit::ReadFile(dir.file("by-lhasa/" + bytes)), "data of " + name);
}

}  // namespace
