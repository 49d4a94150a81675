// arctool over archives cut short or damaged after they were made by the
// Debian peers: what the archive still holds is listed and extracted, the
// damage is said ("파일의 헤더가 손상되었습니다.") and list, test and
// extract answer failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

const std::string kDamageText = "파일의 헤더가 손상되었습니다.";

class ArctoolDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first = EngineTest::Noise(300000, 7);
    second = EngineTest::Noise(200000, 8);
    TestKit::WriteFile(dir.file("in/first.bin"), first);
    TestKit::WriteFile(dir.file("in/second.bin"), second);
  }
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  // The archive keeps its first Length bytes.
  void Cut(const std::string& archive, size_t length) {
    TestKit::WriteFile(dir.file(archive), TestKit::ReadFile(dir.file(archive)).substr(0, length));
  }
  // list, test and extract of a damaged archive whose first file is whole:
  // each fails and says the damage; the first file is listed and extracted.
  void ExpectDamagedKeepingFirst(const std::string& archive) {
    SCOPED_TRACE(archive);
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find("first.bin\t300000\t"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(kDamageText), std::string::npos) << list.output;
    const TestKit::ToolResult test = Arctool({"test", dir.file(archive)});
    EXPECT_EQ(test.exitCode, 1) << test.output;
    EXPECT_NE(test.output.find(kDamageText), std::string::npos) << test.output;
    const std::string out = "out-" + archive;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", dir.file(out)});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/first.bin")) == first);
    // A file cut short is not left looking whole.
    EXPECT_FALSE(fs::exists(dir.file(out + "/second.bin")));
  }
  // Copies of the archive with second.bin deleted and with third.txt added:
  // each holds first.bin whole, and unzip and 7zz test it without a word.
  void ExpectRewritesReadByPeers(const std::string& archive) {
    TestKit::WriteFile(dir.file("in/third.txt"), "third\n");
    const std::vector<std::vector<std::string>> edits = {{"delete", "second.bin"}, {"add", "third.txt"}};
    for (const std::vector<std::string>& edit : edits) {
      SCOPED_TRACE(edit[0]);
      const std::string copy = dir.file(edit[0] + "-" + archive);
      TestKit::WriteFile(copy, TestKit::ReadFile(dir.file(archive)));
      std::vector<std::string> args = {ARCTOOL_PATH, edit[0], copy, edit[1]};
      const TestKit::ToolResult run = TestKit::RunTool(args, dir.file("in"));
      EXPECT_EQ(run.exitCode, 0) << run.output;
      const TestKit::ToolResult unzip = TestKit::RunTool({"unzip", "-tq", copy}, dir.path());
      EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
      EXPECT_EQ(TestKit::RunTool({"7zz", "t", copy}, dir.path()).exitCode, 0);
      EXPECT_TRUE(TestKit::RunTool({"unzip", "-p", copy, "first.bin"}, dir.path()).output == first);
    }
  }
  TestKit::TempDir dir;
  std::string first, second;
};

// The names in a folder, hidden ones too; none when it is not there.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The names list gives, error lines ("<archive>\t...") left out.
std::set<std::string> EntryNamesOf(const std::string& listing) {
  std::set<std::string> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && line[0] != '<') names.insert(line.substr(0, tab));
  }
  return names;
}

// The little-endian number of Width bytes at At.
uint32_t LeAt(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

TEST_F(ArctoolDamageTest, TarCutInsideItsSecondFile) {
  MOFRA_REQUIRE_TOOL("tar");
  EngineTest::RunPeer({"tar", "-cf", "../cut.tar", "first.bin", "second.bin"}, dir.file("in"));
  Cut("cut.tar", 400000);
  // GNU tar calls it an unexpected end of file, too.
  EXPECT_NE(TestKit::RunTool({"tar", "-tf", "cut.tar"}, dir.path()).exitCode, 0);
  ExpectDamagedKeepingFirst("cut.tar");
  // The archive whole passes.
  EngineTest::RunPeer({"tar", "-cf", "../whole.tar", "first.bin", "second.bin"}, dir.file("in"));
  EXPECT_EQ(Arctool({"test", dir.file("whole.tar")}).exitCode, 0);
}

TEST_F(ArctoolDamageTest, TarWhoseSizeFieldClaimsMoreThanTheFileHolds) {
  MOFRA_REQUIRE_TOOL("tar");
  EngineTest::RunPeer({"tar", "-cf", "../big.tar", "first.bin", "second.bin"}, dir.file("in"));
  // The second header claims 8 GB, with a checksum that matches.
  EngineTest::Python(R"(
d = bytearray(open("big.tar", "rb").read())
at = 512 + 300032
h = d[at:at + 512]
h[124:136] = b"%011o\0" % (8 << 30)
h[148:156] = b" " * 8
h[148:156] = b"%06o\0 " % sum(h)
d[at:at + 512] = h
open("big.tar", "wb").write(d)
)",
                     dir.path());
  ExpectDamagedKeepingFirst("big.tar");
}

TEST_F(ArctoolDamageTest, TarCutInsideThePaddingOfItsLastFile) {
  MOFRA_REQUIRE_TOOL("tar");
  EngineTest::RunPeer({"tar", "-cf", "../a.tar", "first.bin", "second.bin"}, dir.file("in"));
  const std::string archive = TestKit::ReadFile(dir.file("a.tar"));
  // second.bin's data ends at 512 + 300032 + 512 + 200000; its padding runs
  // to the next block.
  const size_t secondEnd = 512 + 300032 + 512 + 200000;
  const struct {
    const char* name;
    size_t length;
    bool damaged;
  } cases[] = {
      {"padding.tar", secondEnd + 100, true},
      {"data-end.tar", secondEnd, true},
      // Cut on a block boundary the archive only lacks its end blocks, which
      // GNU tar accepts as well.
      {"boundary.tar", secondEnd + 192, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestKit::WriteFile(dir.file(c.name), archive.substr(0, c.length));
    EXPECT_EQ(TestKit::RunTool({"tar", "-tf", c.name}, dir.path()).exitCode != 0, c.damaged);
    const TestKit::ToolResult test = Arctool({"test", dir.file(c.name)});
    EXPECT_EQ(test.exitCode, c.damaged ? 1 : 0) << test.output;
    EXPECT_EQ(test.output.find(kDamageText) != std::string::npos, c.damaged) << test.output;
    const std::string out = std::string("out-") + c.name;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(c.name), "--dest", dir.file(out)});
    EXPECT_EQ(extract.exitCode, c.damaged ? 1 : 0) << extract.output;
    // Both files' data are whole.
    EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/first.bin")) == first);
    EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/second.bin")) == second);
  }
}

TEST_F(ArctoolDamageTest, ArjCutInsideItsSecondFile) {
  MOFRA_REQUIRE_TOOL("arj");
  EngineTest::RunPeer({"arj", "a", "-y", "-m0", "../cut.arj", "first.bin", "second.bin"}, dir.file("in"));
  Cut("cut.arj", 400000);
  ExpectDamagedKeepingFirst("cut.arj");
}

// arj closes every archive with a 4-byte end header. One cut before it, inside
// it, or inside the first bytes of the header of a file after the whole ones
// is damaged, as arj and 7zz say; the whole files are listed and extracted.
TEST_F(ArctoolDamageTest, ArjCutAfterItsWholeFiles) {
  MOFRA_REQUIRE_TOOL("arj");
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(dir.file("in/third.txt"), "third\n");
  EngineTest::RunPeer({"arj", "a", "-y", "-m1", "../two.arj", "first.bin", "second.bin"}, dir.file("in"));
  EngineTest::RunPeer({"arj", "a", "-y", "-m1", "../three.arj", "first.bin", "second.bin", "third.txt"}, dir.file("in"));
  const std::string two = TestKit::ReadFile(dir.file("two.arj"));
  const std::string three = TestKit::ReadFile(dir.file("three.arj"));
  const size_t thirdHeader = three.rfind("\x60\xEA", three.find("third.txt"));
  ASSERT_NE(thirdHeader, std::string::npos);
  const struct {
    const char* archive;
    std::string bytes;
  } cases[] = {
      {"unended.arj", two.substr(0, two.size() - 4)},
      {"end cut.arj", two.substr(0, two.size() - 2)},
      {"header cut.arj", three.substr(0, thirdHeader + 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    TestKit::WriteFile(dir.file(c.archive), c.bytes);
    EXPECT_NE(TestKit::RunTool({"arj", "t", c.archive}, dir.path()).exitCode, 0);
    EXPECT_NE(TestKit::RunTool({"7zz", "t", c.archive}, dir.path()).exitCode, 0);
    const TestKit::ToolResult list = Arctool({"list", dir.file(c.archive)});
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find("second.bin\t200000\t"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(kDamageText), std::string::npos) << list.output;
    const TestKit::ToolResult test = Arctool({"test", dir.file(c.archive)});
    EXPECT_EQ(test.exitCode, 1) << test.output;
    EXPECT_NE(test.output.find(kDamageText), std::string::npos) << test.output;
    const std::string out = dir.file(std::string("out-") + c.archive);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(c.archive), "--dest", out});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_TRUE(TestKit::ReadFile(out + "/first.bin") == first);
    EXPECT_TRUE(TestKit::ReadFile(out + "/second.bin") == second);
  }
  EXPECT_EQ(Arctool({"test", dir.file("three.arj")}).exitCode, 0);
}

// A header whose bytes no longer match its CRC-32 is damaged: its garbled
// name is neither listed nor written.
TEST_F(ArctoolDamageTest, ArjHeaderFailingItsCrc) {
  MOFRA_REQUIRE_TOOL("arj");
  EngineTest::RunPeer({"arj", "a", "-y", "-m0", "../crc.arj", "first.bin", "second.bin"}, dir.file("in"));
  std::string bytes = TestKit::ReadFile(dir.file("crc.arj"));
  bytes[bytes.find("second.bin")] = 'S';
  TestKit::WriteFile(dir.file("crc.arj"), bytes);
  EXPECT_NE(TestKit::RunTool({"arj", "t", "crc.arj"}, dir.path()).exitCode, 0);
  ExpectDamagedKeepingFirst("crc.arj");
  EXPECT_EQ(Arctool({"list", dir.file("crc.arj")}).output.find("Second.bin"), std::string::npos);
}

// An LHA archive of each header level cut inside its second header: in its
// size byte, inside its fixed part, just before or just after its end, or in
// its name. The first file is listed and extracted and the damage said, as
// 7zz and bsdtar find the copies damaged.
TEST_F(ArctoolDamageTest, LhaCutInsideItsSecondHeader) {
  MOFRA_REQUIRE_TOOL("lha");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  for (const std::string level : {"0", "1", "2"}) {
    SCOPED_TRACE("level " + level);
    const std::string whole = "whole" + level + ".lzh";
    EngineTest::RunPeer({"lha", "a" + level, "../" + whole, "first.bin", "second.bin"}, dir.file("in"));
    EXPECT_EQ(Arctool({"test", dir.file(whole)}).exitCode, 0);
    const std::string bytes = TestKit::ReadFile(dir.file(whole));
    // Level 2 counts its header from its first byte, levels 0 and 1 from
    // the third; the packed size is at 7.
    const size_t headerLength = level == "2" ? LeAt(bytes, 0, 2) : LeAt(bytes, 0, 1) + 2;
    const size_t second = headerLength + LeAt(bytes, 7, 4);
    ASSERT_EQ(bytes.substr(second + 2, 5), "-lh0-");
    for (const size_t into : {1, 10, 21, 22, 30}) {
      SCOPED_TRACE(into);
      const std::string archive = "cut" + level + "-" + std::to_string(into) + ".lzh";
      TestKit::WriteFile(dir.file(archive), bytes.substr(0, second + into));
      EXPECT_NE(TestKit::RunTool({"7zz", "t", archive}, dir.path()).exitCode, 0);
      EXPECT_NE(TestKit::RunTool({"bsdtar", "-tf", archive}, dir.path()).exitCode, 0);
      ExpectDamagedKeepingFirst(archive);
    }
  }
}

// A set of ARJ volumes whose first volume is cut inside its end header, or
// just before it, behind the first part of a file that goes on in the next
// volume. arj and 7zz find it damaged; the listing says so and goes no
// further than that volume, as test and extract do, and the file whose rest
// was not reached is not left behind cut short.
TEST_F(ArctoolDamageTest, ArjVolumeCutInsideItsEndHeader) {
  MOFRA_REQUIRE_TOOL("arj");
  MOFRA_REQUIRE_TOOL("7zz");
  fs::create_directories(dir.file("set"));
  EngineTest::RunPeer({"arj", "a", "-y", "-m0", "-v250k", "../set/whole.arj", "first.bin", "second.bin"},
                      dir.file("in"));
  const std::string volume = TestKit::ReadFile(dir.file("set/whole.arj"));
  ASSERT_EQ(volume.substr(volume.size() - 4), std::string("\x60\xEA\0\0", 4));
  EXPECT_EQ(Arctool({"test", dir.file("set/whole.arj")}).exitCode, 0);
  for (const size_t cut : {2, 4}) {
    SCOPED_TRACE(cut);
    const std::string set = dir.file("set" + std::to_string(cut));
    fs::create_directories(set);
    TestKit::WriteFile(set + "/cut.arj", volume.substr(0, volume.size() - cut));
    for (const char* later : {"a01", "a02"})
      fs::copy_file(dir.file(std::string("set/whole.") + later), set + "/cut." + later);
    EXPECT_NE(TestKit::RunTool({"arj", "t", "-y", "cut.arj"}, set).exitCode, 0);
    EXPECT_NE(TestKit::RunTool({"7zz", "t", "cut.arj"}, set).exitCode, 0);
    const TestKit::ToolResult list = Arctool({"list", set + "/cut.arj"});
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find(kDamageText), std::string::npos) << list.output;
    EXPECT_EQ(EntryNamesOf(list.output), std::set<std::string>{"first.bin"}) << list.output;
    const TestKit::ToolResult test = Arctool({"test", set + "/cut.arj"});
    EXPECT_EQ(test.exitCode, 1) << test.output;
    EXPECT_NE(test.output.find(kDamageText), std::string::npos) << test.output;
    const TestKit::ToolResult extract = Arctool({"extract", set + "/cut.arj", "--dest", set + "/out"});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_NE(extract.output.find("<first.bin>\t손상된 파일입니다."), std::string::npos) << extract.output;
    EXPECT_TRUE(NamesIn(set + "/out").empty()) << extract.output;
  }
}

// A cabinet cut inside its file records: inside the first one (nothing to
// list, and no empty cabinet either), inside the second one's fixed part,
// right after it, or inside its name. cabextract and 7zz find each copy
// damaged; the listing holds the records before the cut, never a name cut
// short, and says the damage; test and extract fail.
TEST_F(ArctoolDamageTest, CabCutInsideItsFileRecords) {
  MOFRA_REQUIRE_TOOL("gcab");
  MOFRA_REQUIRE_TOOL("cabextract");
  MOFRA_REQUIRE_TOOL("7zz");
  EngineTest::RunPeer({"gcab", "-c", "../whole.cab", "first.bin", "second.bin"}, dir.file("in"));
  EXPECT_EQ(Arctool({"test", dir.file("whole.cab")}).exitCode, 0);
  const std::string whole = TestKit::ReadFile(dir.file("whole.cab"));
  // The records start where the header says, at 16; each is 16 bytes and a
  // zero-ended name.
  const size_t records = LeAt(whole, 16, 4);
  const size_t secondRecord = records + 16 + std::string("first.bin").size() + 1;
  ASSERT_EQ(whole.substr(secondRecord + 16, 11), std::string("second.bin\0", 11));
  const struct {
    const char* archive;
    size_t length;
    std::set<std::string> listed;
  } cases[] = {
      {"first record.cab", records + 8, {}},
      {"second record.cab", secondRecord + 5, {"first.bin"}},
      {"second fixed part.cab", secondRecord + 16, {"first.bin"}},
      {"second name.cab", secondRecord + 16 + 3, {"first.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    TestKit::WriteFile(dir.file(c.archive), whole.substr(0, c.length));
    EXPECT_NE(TestKit::RunTool({"cabextract", "-t", c.archive}, dir.path()).exitCode, 0);
    EXPECT_NE(TestKit::RunTool({"7zz", "t", c.archive}, dir.path()).exitCode, 0);
    const TestKit::ToolResult list = Arctool({"list", dir.file(c.archive)});
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find(kDamageText), std::string::npos) << list.output;
    EXPECT_EQ(EntryNamesOf(list.output), c.listed) << list.output;
    if (!c.listed.empty()) {
      EXPECT_NE(list.output.find("first.bin\t300000\t"), std::string::npos) << list.output;
    }
    EXPECT_EQ(Arctool({"test", dir.file(c.archive)}).exitCode, 1);
    const std::string out = dir.file(std::string("out-") + c.archive);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(c.archive), "--dest", out});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_TRUE(NamesIn(out).empty()) << extract.output;
  }
}

// An ARC archive cut inside its second file, cut after it so that its end
// marker is missing, or cut inside its first header (nothing to list, and no
// empty archive either) is said to be damaged.
TEST_F(ArctoolDamageTest, ArcCutShort) {
  MOFRA_REQUIRE_TOOL("arc");
  EngineTest::RunPeer({"arc", "a", "../whole.arc", "first.bin", "second.bin"}, dir.file("in"));
  EXPECT_EQ(Arctool({"test", dir.file("whole.arc")}).exitCode, 0);
  const std::string whole = TestKit::ReadFile(dir.file("whole.arc"));
  TestKit::WriteFile(dir.file("cut.arc"), whole.substr(0, 400000));
  ExpectDamagedKeepingFirst("cut.arc");
  // Noise is stored: two 29-byte headers and the files, then the end marker.
  TestKit::WriteFile(dir.file("unended.arc"), whole.substr(0, 2 * 29 + first.size() + second.size()));
  TestKit::WriteFile(dir.file("headless.arc"), whole.substr(0, 20));
  TestKit::WriteFile(dir.file("header only.arc"), whole.substr(0, 29));
  for (const char* archive : {"unended.arc", "headless.arc", "header only.arc"}) {
    for (const char* command : {"list", "test"}) {
      const TestKit::ToolResult run = Arctool({command, dir.file(archive)});
      EXPECT_EQ(run.exitCode, 1) << archive << " " << command << "\n" << run.output;
      EXPECT_NE(run.output.find(kDamageText), std::string::npos) << archive << " " << command << "\n" << run.output;
    }
  }
}

// BH has no end marker, but a second header cut inside its fixed part or its
// name is damage: the listing says so as test and extract do.
TEST_F(ArctoolDamageTest, BhCutInsideItsSecondHeader) {
  const TestKit::ToolResult add =
      TestKit::RunTool({ARCTOOL_PATH, "add", dir.file("whole.bh"), "first.bin", "second.bin", "--method", "store"},
                       dir.file("in"));
  ASSERT_EQ(add.exitCode, 0) << add.output;
  const std::string whole = TestKit::ReadFile(dir.file("whole.bh"));
  // The header length at offset 4, the packed size at offset 15.
  const size_t second = LeAt(whole, 4, 2) + LeAt(whole, 15, 4);
  ASSERT_EQ(whole.substr(second, 2), "BH");
  TestKit::WriteFile(dir.file("fixed cut.bh"), whole.substr(0, second + 20));
  TestKit::WriteFile(dir.file("name cut.bh"), whole.substr(0, second + 37 + 3));
  ExpectDamagedKeepingFirst("fixed cut.bh");
  ExpectDamagedKeepingFirst("name cut.bh");
}

// Another program cuts the archive short inside its first file once the
// extraction has begun: the run says the archive is damaged and fails, and
// nothing of second.bin, which went with the cut, is written. A BH archive,
// which has no end marker, said only that its first file was damaged.
TEST_F(ArctoolDamageTest, AnArchiveCutShortWhileItIsExtractedSaysTheDamage) {
  for (const char* archive : {"during.zip", "during.lzh", "during.bh", "during.tar"}) {
    SCOPED_TRACE(archive);
    const TestKit::ToolResult add =
        TestKit::RunTool({ARCTOOL_PATH, "add", dir.file(archive), "first.bin", "second.bin"}, dir.file("in"));
    ASSERT_EQ(add.exitCode, 0) << add.output;
    setenv("ARCTOOL_DURING_RUN", ("truncate -s 150000 " + dir.file(archive)).c_str(), 1);
    const std::string out = dir.file("out-" + std::string(archive));
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", out});
    unsetenv("ARCTOOL_DURING_RUN");
    ASSERT_EQ(fs::file_size(dir.file(archive)), 150000u) << "the archive was not cut";
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_NE(extract.output.find(kDamageText), std::string::npos) << extract.output;
    EXPECT_TRUE(NamesIn(out).empty()) << extract.output;
  }
}

// A ZIP without its directory is still read from its local headers, and said
// to be damaged: one that starts the file, and one behind other bytes (a
// download with a few bytes in front of it, a self-extractor's stub) that is
// found by its first local header.
TEST_F(ArctoolDamageTest, ZipCutBeforeItsDirectory) {
  MOFRA_REQUIRE_TOOL("zip");
  EngineTest::RunPeer({"zip", "-q", "-0", "../cut.zip", "first.bin", "second.bin"}, dir.file("in"));
  Cut("cut.zip", 400000);
  const std::string archive = TestKit::ReadFile(dir.file("cut.zip"));
  const struct {
    const char* name;
    std::string prefix;
  } cases[] = {{"cut.zip", ""}, {"behind-text.zip", std::string(1000, 'J')},
               {"behind-stub.zip", EngineTest::Noise(45568, 9)}};
  for (const auto& c : cases) {
    TestKit::WriteFile(dir.file(c.name), c.prefix + archive);
    ExpectDamagedKeepingFirst(c.name);
  }
}

// Where the directory of a ZIP without an archive comment starts, as its end
// record says.
size_t DirectoryOffsetOf(const std::string& archive) {
  const auto* end = reinterpret_cast<const unsigned char*>(archive.data() + archive.size() - 22);
  return end[16] | end[17] << 8 | end[18] << 16 | size_t{end[19]} << 24;
}

// The ZIP signed.zip written again as unsigned.zip with every data descriptor
// without its signature, which the format leaves out at will.
const char* const kDropDescriptorSignatures = R"(
import struct
d = open("signed.zip", "rb").read()
end = len(d) - 22
count, size, at = struct.unpack_from("<HII", d, end + 10)
data, directory = bytearray(), bytearray()
for _ in range(count):
    packed, = struct.unpack_from("<I", d, at + 20)
    lengths = struct.unpack_from("<HHH", d, at + 28)
    local, = struct.unpack_from("<I", d, at + 42)
    dataEnd = local + 30 + sum(struct.unpack_from("<HH", d, local + 26)) + packed
    assert d[dataEnd:dataEnd + 4] == b"PK\x07\x08"
    record = bytearray(d[at:at + 46 + sum(lengths)])
    struct.pack_into("<I", record, 42, len(data))
    data += d[local:dataEnd] + d[dataEnd + 4:dataEnd + 16]
    directory += record
    at += len(record)
endRecord = bytearray(d[end:])
struct.pack_into("<I", endRecord, 16, len(data))
open("unsigned.zip", "wb").write(data + directory + endRecord)
)";

// An encrypted ZIP whose entries carry their CRC and sizes again in a data
// descriptor after the data (zip -P sets the flag for every encrypted entry,
// and read from a pipe it gives the entry Zip64 sizes and a 24-byte
// descriptor), cut before its directory: the walk of its local headers steps
// over each descriptor, with its signature or without, so every entry before
// the cut is listed, tested and extracted with the password, and the archive
// is said to be damaged.
TEST_F(ArctoolDamageTest, EncryptedZipWithDataDescriptorsCutBeforeItsDirectory) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  EngineTest::RunPeer({"zip", "-q", "-P", "pw", "../signed.zip", "first.bin", "second.bin"}, dir.file("in"));
  EngineTest::RunPeer({"zip", "-q", "-P", "pw", "../piped.zip", "-", "second.bin"}, dir.file("in"), first);
  EngineTest::Python(kDropDescriptorSignatures, dir.path());
  EngineTest::RunPeer({"unzip", "-tq", "-P", "pw", "unsigned.zip"}, dir.path());
  const struct {
    const char* name;
    const char* firstName;
  } cases[] = {{"signed.zip", "first.bin"}, {"piped.zip", "-"}, {"unsigned.zip", "first.bin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = TestKit::ReadFile(dir.file(c.name));
    const std::string archive = std::string("cut-") + c.name;
    TestKit::WriteFile(dir.file(archive), whole.substr(0, DirectoryOffsetOf(whole)));
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find(kDamageText), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(std::string(c.firstName) + "\t300000\t"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("second.bin\t200000\t"), std::string::npos) << list.output;
    const TestKit::ToolResult test = Arctool({"test", dir.file(archive), "--password", "pw"});
    EXPECT_EQ(test.exitCode, 1) << test.output;
    EXPECT_NE(test.output.find(kDamageText), std::string::npos) << test.output;
    const std::string out = dir.file("out-" + archive);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", out, "--password", "pw"});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_NE(extract.output.find(kDamageText), std::string::npos) << extract.output;
    EXPECT_EQ(NamesIn(out), (std::set<std::string>{c.firstName, "second.bin"})) << extract.output;
    EXPECT_TRUE(TestKit::ReadFile(out + "/" + c.firstName) == first);
    EXPECT_TRUE(TestKit::ReadFile(out + "/second.bin") == second);
  }
}

// Python's zipfile writing the files named in argv ("method:name") to a
// stream it cannot seek, as to a pipe: each local header holds zeros and
// the CRC and sizes follow the data in a descriptor.
const char* const kPythonStreamedZip = R"(
import sys, zipfile
class Pipe:
    def __init__(self, file): self.file = file
    def write(self, data): return self.file.write(data)
    def flush(self): self.file.flush()
methods = {"store": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED}
with open(sys.argv[1], "wb") as file, zipfile.ZipFile(Pipe(file), "w") as archive:
    for method, name in (argument.split(":") for argument in sys.argv[2:]):
        archive.write(name, name, methods[method])
)";

// The archive cut halfway between the start of its last local header and
// its directory: inside the data of its last entry.
void CutInsideTheLastEntry(const std::string& path) {
  const std::string archive = TestKit::ReadFile(path);
  const size_t lastLocal = archive.rfind("PK\x03\x04");
  const size_t directory = archive.find("PK\x01\x02", lastLocal);
  ASSERT_NE(directory, std::string::npos);
  TestKit::WriteFile(path, archive.substr(0, (lastLocal + directory) / 2));
}

class ArctoolStreamedZipTest : public ArctoolDamageTest {
 protected:
  void SetUp() override {
    ArctoolDamageTest::SetUp();
    TestKit::WriteFile(dir.file("in/empty.txt"), "");
    TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(150000, 3));
  }
  // list, test and extract of the damaged archive (with the password
  // arguments given) fail and say the damage; the list and the extraction
  // hold the entries named, whole, byte for byte the files they were made of
  // and, where bsdtar reads them, what it extracts of them.
  void ExpectWholeEntries(const std::string& archive, const std::set<std::string>& names, bool bsdtarReads = true,
                          const std::vector<std::string>& password = {}) {
    SCOPED_TRACE(archive);
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find(kDamageText), std::string::npos) << list.output;
    EXPECT_EQ(EntryNamesOf(list.output), names) << list.output;
    for (const std::string& name : names) {
      const std::string line = name + "\t" + std::to_string(fs::file_size(dir.file("in/" + name))) + "\t";
      EXPECT_NE(list.output.find(line), std::string::npos) << name << " listed with another size";
    }
    std::vector<std::string> testArgs = {"test", dir.file(archive)};
    testArgs.insert(testArgs.end(), password.begin(), password.end());
    const TestKit::ToolResult test = Arctool(testArgs);
    EXPECT_EQ(test.exitCode, 1) << test.output;
    EXPECT_NE(test.output.find(kDamageText), std::string::npos) << test.output;
    const std::string out = dir.file("out-" + archive);
    std::vector<std::string> extractArgs = {"extract", dir.file(archive), "--dest", out};
    extractArgs.insert(extractArgs.end(), password.begin(), password.end());
    const TestKit::ToolResult extract = Arctool(extractArgs);
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_NE(extract.output.find(kDamageText), std::string::npos) << extract.output;
    EXPECT_EQ(NamesIn(out), names) << extract.output;
    const std::string byPeer = dir.file("bsdtar-" + archive);
    fs::create_directories(byPeer);
    TestKit::RunTool({"bsdtar", "-xf", dir.file(archive), "-C", byPeer}, dir.path());
    for (const std::string& name : names) {
      const std::string extracted = TestKit::ReadFile(out + "/" + name);
      EXPECT_TRUE(extracted == TestKit::ReadFile(dir.file("in/" + name))) << name;
      if (bsdtarReads) {
        EXPECT_TRUE(extracted == TestKit::ReadFile(byPeer + "/" + name)) << name << " differs from bsdtar's";
      }
    }
  }
};

// ZIPs written to a pipe (zip, with Zip64 sizes too, 7zz, bsdtar, Python's
// zipfile), whose local headers leave each entry's CRC and sizes to the data
// descriptor after its data, cut inside their last entry: every whole entry
// before the cut is listed, tested and extracted (deflated, Deflate64 and
// bzip2 data decoded to find its end, stored data ending at the first signed
// descriptor that gives its size and CRC, not at one the file holds), and
// the archive is said to be damaged.
TEST_F(ArctoolStreamedZipTest, StreamedZipCutInsideItsLastEntry) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  MOFRA_REQUIRE_TOOL("python3");
  // A descriptor in the data that names its distance from the data's start
  // as the packed size, its CRC not that of the bytes before it.
  TestKit::WriteFile(dir.file("in/holds-descriptor.bin"),
                     std::string("abc") + "PK\x07\x08" + "CRC?" + std::string("\x03\0\0\0\x03\0\0\0", 8) + "more");
  const std::string files = " first.bin empty.txt text.txt second.bin | cat > ../";
  const std::set<std::string> beforeSecond = {"first.bin", "empty.txt", "text.txt"};
  // 7zz writes its entries sorted by name.
  const std::set<std::string> beforeText = {"first.bin", "empty.txt", "second.bin"};
  // bsdtar reads no Deflate64, and gives up on the cut bzip2 archive at its
  // first entry: those two are judged by the files alone.
  const struct {
    const char* archive;
    std::vector<std::string> command;
    std::set<std::string> whole;
    bool bsdtarReads;
  } cases[] = {
      {"zip.zip", {"sh", "-c", "zip -q -" + files + "zip.zip"}, beforeSecond, true},
      // Zip64 sizes: descriptors of 24 bytes.
      {"zip64.zip", {"sh", "-c", "zip -q -fz -" + files + "zip64.zip"}, beforeSecond, true},
      {"deflate64.zip", {"sh", "-c", "7zz a -tzip -mm=Deflate64 -so x" + files + "deflate64.zip"}, beforeText, false},
      {"bzip2.zip", {"sh", "-c", "7zz a -tzip -mm=BZip2 -so x" + files + "bzip2.zip"}, beforeText, false},
      {"bsdtar.zip", {"sh", "-c", "bsdtar --format zip -cf -" + files + "bsdtar.zip"}, beforeSecond, true},
      {"python.zip",
       {"python3", "-c", kPythonStreamedZip, "../python.zip", "deflate:first.bin", "store:empty.txt",
        "deflate:text.txt", "deflate:second.bin"},
       beforeSecond, true},
      {"python-stored.zip",
       {"python3", "-c", kPythonStreamedZip, "../python-stored.zip", "deflate:first.bin", "deflate:empty.txt",
        "store:text.txt", "deflate:second.bin"},
       beforeSecond, true},
      {"python-descriptor-in-data.zip",
       {"python3", "-c", kPythonStreamedZip, "../python-descriptor-in-data.zip", "deflate:first.bin",
        "store:holds-descriptor.bin", "store:text.txt", "deflate:second.bin"},
       {"first.bin", "holds-descriptor.bin", "text.txt"}, true},
  };
  for (const auto& c : cases) {
    EngineTest::RunPeer(c.command, dir.file("in"));
    CutInsideTheLastEntry(dir.file(c.archive));
    ExpectWholeEntries(c.archive, c.whole, c.bsdtarReads);
  }
}

// Entries whose sizes follow their data, after one whole entry, whose end
// cannot be found or is not confirmed: deflate blocks that never end before
// the file does, a descriptor whose CRC or sizes are not those of the
// decoded data. The walk stops at such an entry, within the file, and the
// entry before it is still extracted whole.
TEST_F(ArctoolStreamedZipTest, StreamedZipEntryWhoseEndCannotBeFoundEndsTheWalk) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("bsdtar");
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::RunPeer({"sh", "-c", "zip -q - first.bin text.txt second.bin | cat > ../streamed.zip"}, dir.file("in"));
  EngineTest::Python(R"(
import struct
d = bytearray(open("streamed.zip", "rb").read())
first_end = d.find(b"PK\x07\x08") + 16
text_descriptor = d.find(b"PK\x07\x08", first_end)
cut = d.find(b"PK\x03\x04", text_descriptor) + 1000
name = b"endless.bin"
endless = struct.pack("<IHHHIIIIHH", 0x04034B50, 20, 8, 8, 0, 0, 0, 0, len(name), 0) + name
# Stored blocks that are never the final one, up to the end of the file.
open("endless.zip", "wb").write(d[:first_end] + endless + b"\x00\x00\x00\xff\xff" * 200000)
crc = bytearray(d)
crc[text_descriptor + 4] ^= 1
open("wrong-crc.zip", "wb").write(crc[:cut])
sizes = bytearray(d)
struct.pack_into("<II", sizes, text_descriptor + 8, 0xFFFFFFF0, 0xFFFFFFF0)
open("wrong-sizes.zip", "wb").write(sizes[:cut])
)",
                     dir.path());
  for (const char* archive : {"endless.zip", "wrong-crc.zip", "wrong-sizes.zip"})
    ExpectWholeEntries(archive, {"first.bin"});
}

// Data encrypted by zip -P writing to a pipe, whose end is not decoded
// without the password, ends at the signed descriptor that names its size:
// cut before its directory, the archive's entries list with their sizes and
// test and extract whole with the password (Zip64 descriptors too).
TEST_F(ArctoolStreamedZipTest, StreamedEncryptedZipCutBeforeItsDirectory) {
  MOFRA_REQUIRE_TOOL("zip");
  for (const std::string zip64 : {"", " -fz"}) {
    const std::string archive = "encrypted" + (zip64.empty() ? std::string() : "64") + ".zip";
    EngineTest::RunPeer({"sh", "-c", "zip -q -P pw" + zip64 + " - first.bin text.txt | cat > ../" + archive},
                        dir.file("in"));
    const std::string whole = TestKit::ReadFile(dir.file(archive));
    TestKit::WriteFile(dir.file(archive), whole.substr(0, whole.find("PK\x01\x02")));
    ExpectWholeEntries(archive, {"first.bin", "text.txt"}, false, {"--password", "pw"});
  }
}

// bzip2 data that zip writes to a pipe (an empty file stored among it), cut
// before the archive's directory or inside its last entry: each entry is
// decoded to find where its data ends, so every whole entry lists with its
// size and tests and extracts byte for byte, and the archive is said to be
// damaged. bsdtar gives up on such an archive at its first entry: the files
// alone judge it.
TEST_F(ArctoolStreamedZipTest, StreamedBzip2ZipCutBeforeItsDirectory) {
  MOFRA_REQUIRE_TOOL("zip");
  EngineTest::RunPeer({"sh", "-c", "zip -q -Z bzip2 - first.bin empty.txt text.txt second.bin | cat > ../bzip2.zip"},
                      dir.file("in"));
  const std::string whole = TestKit::ReadFile(dir.file("bzip2.zip"));
  TestKit::WriteFile(dir.file("before-directory.zip"), whole.substr(0, whole.find("PK\x01\x02")));
  TestKit::WriteFile(dir.file("inside-last-entry.zip"), whole);
  CutInsideTheLastEntry(dir.file("inside-last-entry.zip"));
  ExpectWholeEntries("before-directory.zip", {"first.bin", "empty.txt", "text.txt", "second.bin"}, false);
  ExpectWholeEntries("inside-last-entry.zip", {"first.bin", "empty.txt", "text.txt"}, false);
}

// A ZIP cut inside the local header of its second entry, in the Korean name
// or in the extra field behind it (which shows the name to be UTF-8): only
// the first entry is listed and extracted, and no cut or misread name is
// listed or made into a folder.
TEST_F(ArctoolDamageTest, ZipCutInsideALocalHeaderListsNoCutName) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in/문서/둘째.bin"), second);
  EngineTest::RunPeer({"zip", "-q", "-0", "../names.zip", "first.bin", "문서/둘째.bin"}, dir.file("in"));
  const std::string archive = TestKit::ReadFile(dir.file("names.zip"));
  const std::string secondName = "문서/둘째.bin";
  const size_t nameAt = archive.find(secondName);
  ASSERT_NE(nameAt, std::string::npos);
  const struct {
    const char* name;
    size_t length;
  } cases[] = {{"in-name.zip", nameAt + std::string("문서/").size() + 1},
               {"in-extra.zip", nameAt + secondName.size() + 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestKit::WriteFile(dir.file(c.name), archive.substr(0, c.length));
    ExpectDamagedKeepingFirst(c.name);
    EXPECT_EQ(EntryNamesOf(Arctool({"list", dir.file(c.name)}).output), std::set<std::string>{"first.bin"});
    EXPECT_EQ(NamesIn(dir.file(std::string("out-") + c.name)), std::set<std::string>{"first.bin"});
  }
}

// A ZIP whose directory record of its second entry claims a name, an extra
// field or a comment that runs past the end of the file: the list says the
// damage and holds the first entry alone, instead of ending there without a
// word as if the directory ended; test and extract fail too.
TEST_F(ArctoolDamageTest, ZipWhoseDirectoryRecordRunsPastTheFile) {
  MOFRA_REQUIRE_TOOL("zip");
  EngineTest::RunPeer({"zip", "-q", "-0", "../whole.zip", "first.bin", "second.bin"}, dir.file("in"));
  const std::string archive = TestKit::ReadFile(dir.file("whole.zip"));
  const size_t secondRecord = archive.find("PK\x01\x02", archive.find("PK\x01\x02") + 4);
  ASSERT_NE(secondRecord, std::string::npos);
  // Offsets of the name, extra field and comment lengths in a directory record.
  const struct {
    const char* name;
    size_t lengthField;
  } cases[] = {{"long-name.zip", 28}, {"long-extra.zip", 30}, {"long-comment.zip", 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = archive;
    bytes[secondRecord + c.lengthField] = bytes[secondRecord + c.lengthField + 1] = '\xFF';
    TestKit::WriteFile(dir.file(c.name), bytes);
    const TestKit::ToolResult list = Arctool({"list", dir.file(c.name)});
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find(kDamageText), std::string::npos) << list.output;
    EXPECT_EQ(EntryNamesOf(list.output), std::set<std::string>{"first.bin"});
    const TestKit::ToolResult test = Arctool({"test", dir.file(c.name)});
    EXPECT_EQ(test.exitCode, 1) << test.output;
    // Extract agrees with the list: the damaged record is no entry, named
    // by no name read past its end.
    const std::string out = dir.file(std::string("out-") + c.name);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(c.name), "--dest", out});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_NE(extract.output.find(kDamageText), std::string::npos) << extract.output;
    EXPECT_EQ(extract.output.find("<second.bin"), std::string::npos) << extract.output;
    EXPECT_TRUE(TestKit::ReadFile(out + "/first.bin") == first);
    EXPECT_FALSE(fs::exists(out + "/second.bin"));
  }
}

// The end record's directory offset damaged by one either way, or data put in
// front of the archive: the directory lies where the end record's own place
// says, and every entry's local header where the offsets say from the first
// one. List, test and extract find every entry, verifying each CRC, and agree
// that nothing failed; unzip finds them too, except for the offset one too
// large. Deleting an entry or adding one writes an archive whose directory
// offset is right again, which unzip and 7zz test clean.
TEST_F(ArctoolDamageTest, ZipWhoseEndRecordMisplacesItsDirectory) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("7zz");
  EngineTest::RunPeer({"zip", "-q", "../a.zip", "first.bin", "second.bin"}, dir.file("in"));
  const std::string archive = TestKit::ReadFile(dir.file("a.zip"));
  // The directory offset: 16 bytes into the end record, its last 22 bytes.
  const size_t offsetField = archive.size() - 22 + 16;
  const struct {
    const char* name;
    int change;
    size_t prefix;
    bool unzipReads;
  } cases[] = {{"plus.zip", 1, 0, false}, {"minus.zip", -1, 0, true}, {"prefix.zip", 0, 1000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = archive;
    bytes[offsetField] = static_cast<char>(static_cast<uint8_t>(bytes[offsetField]) + c.change);
    TestKit::WriteFile(dir.file(c.name), std::string(c.prefix, 'x') + bytes);
    if (c.unzipReads) {
      const std::string peer = dir.file(std::string("peer-") + c.name);
      TestKit::RunTool({"unzip", "-q", "-d", peer, c.name}, dir.path());
      EXPECT_TRUE(TestKit::ReadFile(peer + "/second.bin") == second);
    }
    const TestKit::ToolResult list = Arctool({"list", dir.file(c.name)});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("second.bin\t200000\t"), std::string::npos) << list.output;
    const TestKit::ToolResult test = Arctool({"test", dir.file(c.name)});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    const std::string out = std::string("out-") + c.name;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(c.name), "--dest", dir.file(out)});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_EQ(extract.output.find(kDamageText), std::string::npos) << extract.output;
    EXPECT_EQ(extract.output.find("잘못된 오프셋이 발견되었습니다."), std::string::npos) << extract.output;
    EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/first.bin")) == first);
    EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/second.bin")) == second);
    ExpectRewritesReadByPeers(c.name);
  }
}

// A ZIP whose first local header is damaged (a flipped byte in its
// signature): that entry fails, named with the bad offset, and the entries
// after it come out whole, as unzip gives them. The damaged entry is never
// written with the data of the entry whose header the search finds next
// (small entries, so that the next header lies where data in front of an
// archive is looked for).
TEST_F(ArctoolDamageTest, ZipWhoseFirstLocalHeaderIsDamagedKeepsTheOthers) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  const std::string later = EngineTest::Noise(5000, 3);
  TestKit::WriteFile(dir.file("in/head.txt"), std::string(4000, 'h'));
  TestKit::WriteFile(dir.file("in/later.bin"), later);
  EngineTest::RunPeer({"zip", "-q", "../a.zip", "head.txt", "later.bin"}, dir.file("in"));
  std::string bytes = TestKit::ReadFile(dir.file("a.zip"));
  bytes[0] = static_cast<char>(bytes[0] ^ 0xFF);
  TestKit::WriteFile(dir.file("flipped.zip"), bytes);
  const TestKit::ToolResult unzip = TestKit::RunTool({"unzip", "-q", "-d", "peer", "flipped.zip"}, dir.path());
  EXPECT_NE(unzip.exitCode, 0);
  EXPECT_TRUE(TestKit::ReadFile(dir.file("peer/later.bin")) == later);
  const std::string failedHead = "<head.txt>\t잘못된 오프셋이 발견되었습니다.";
  const TestKit::ToolResult test = Arctool({"test", dir.file("flipped.zip")});
  EXPECT_EQ(test.exitCode, 1) << test.output;
  EXPECT_NE(test.output.find(failedHead), std::string::npos) << test.output;
  EXPECT_EQ(test.output.find("<later.bin>"), std::string::npos) << test.output;
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("flipped.zip"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_NE(extract.output.find(failedHead), std::string::npos) << extract.output;
  EXPECT_EQ(NamesIn(dir.file("out")), std::set<std::string>{"later.bin"});
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/later.bin")) == later);
}

TEST_F(ArctoolDamageTest, ZooCutInsideItsDirectory) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string sample = TestKit::ReadFile(fixtures + "/zoo/patool/t.zoo");
  TestKit::WriteFile(dir.file("whole.zoo"), sample);
  EXPECT_EQ(Arctool({"test", dir.file("whole.zoo")}).exitCode, 0);
  // The first entry and its data stay; the second entry is cut off.
  TestKit::WriteFile(dir.file("cut.zoo"), sample.substr(0, 150));
  const TestKit::ToolResult list = Arctool({"list", dir.file("cut.zoo")});
  EXPECT_EQ(list.exitCode, 1) << list.output;
  EXPECT_NE(list.output.find("t.txt\t2\t"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find(kDamageText), std::string::npos) << list.output;
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("cut.zoo"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/t.txt")), "42");
  EXPECT_EQ(Arctool({"test", dir.file("cut.zoo")}).exitCode, 1);
}

// A ZOO file cut inside its archive header (42 bytes) or before its first
// directory entry is whole holds nothing to list, and is no empty archive:
// list and test say the damage.
TEST_F(ArctoolDamageTest, ZooCutBeforeItsFirstEntry) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string sample = TestKit::ReadFile(fixtures + "/zoo/patool/t.zoo");
  for (const size_t length : {30, 42, 60}) {
    SCOPED_TRACE(length);
    TestKit::WriteFile(dir.file("cut.zoo"), sample.substr(0, length));
    for (const char* command : {"list", "test"}) {
      const TestKit::ToolResult run = Arctool({command, dir.file("cut.zoo")});
      EXPECT_EQ(run.exitCode, 1) << command << "\n" << run.output;
      EXPECT_NE(run.output.find(kDamageText), std::string::npos) << command << "\n" << run.output;
    }
  }
}

// An ALZ file that ends before its end record: cut after its first entry, the
// entry is listed and extracted and the damage said; cut inside that
// entry's data, whose rest would be on a next volume that is not there,
// nothing is called a success.
TEST_F(ArctoolDamageTest, AlzCutAfterItsFirstEntry) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string sample = TestKit::ReadFile(fixtures + "/alz/clamav/uncompressed.bin.alz");
  const size_t second = sample.find("BLZ\x01", 9);
  ASSERT_NE(second, std::string::npos);
  TestKit::WriteFile(dir.file("cut.alz"), sample.substr(0, second));
  const TestKit::ToolResult list = Arctool({"list", dir.file("cut.alz")});
  EXPECT_EQ(list.exitCode, 1) << list.output;
  EXPECT_NE(list.output.find("a.out\t16712\t"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find(kDamageText), std::string::npos) << list.output;
  EXPECT_EQ(Arctool({"test", dir.file("cut.alz")}).exitCode, 1);
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("cut.alz"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_EQ(fs::file_size(dir.file("out/a.out")), 16712u);

  TestKit::WriteFile(dir.file("cut-data.alz"), sample.substr(0, 9000));
  for (const char* command : {"list", "test"})
    EXPECT_NE(Arctool({command, dir.file("cut-data.alz")}).exitCode, 0) << command;
  // The whole sample passes.
  TestKit::WriteFile(dir.file("whole.alz"), sample);
  EXPECT_EQ(Arctool({"test", dir.file("whole.alz")}).exitCode, 0);
}

// An ALZ file cut inside its second entry's header (in its fixed fields, its
// sizes or its name): the first entry is listed and extracted and the damage
// said, as for a file cut just before that header.
TEST_F(ArctoolDamageTest, AlzCutInsideItsSecondHeader) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string sample = TestKit::ReadFile(fixtures + "/alz/clamav/uncompressed.bin.alz");
  const size_t second = sample.find("BLZ\x01", 9);
  ASSERT_NE(second, std::string::npos);
  for (const size_t into : {7, 16, 20, 24}) {
    SCOPED_TRACE(into);
    const std::string archive = "cut" + std::to_string(into) + ".alz";
    TestKit::WriteFile(dir.file(archive), sample.substr(0, second + into));
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find("a.out\t16712\t"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(kDamageText), std::string::npos) << list.output;
    const std::string out = dir.file(archive + ".out");
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", out});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_NE(extract.output.find(kDamageText), std::string::npos) << extract.output;
    EXPECT_TRUE(TestKit::ReadFile(out + "/a.out") == sample.substr(sample.find("\x7f" "ELF"), 16712));
  }
}

// A 7z whose second file's data was changed, packed alone, solid or stored,
// with a password or without (read by libarchive, then by the 7zz program
// for what it could not decode; with one, by the program alone): the files
// before and after it come out whole, the damaged one is named in the
// program's words and not left behind, and the run fails. 7zz finds the
// archive damaged too.
TEST_F(ArctoolDamageTest, SevenZipDamagedInItsSecondFileKeepsTheOthers) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string third = EngineTest::Noise(100000, 9);
  TestKit::WriteFile(dir.file("in/third.bin"), third);
  const std::vector<std::vector<std::string>> packings = {
      {"-ms=off"},          {"-ms=on"},          {"-mx=0"},
      {"-ms=off", "-p열쇠"}, {"-ms=on", "-p열쇠"}, {"-mx=0", "-p열쇠"},
      {"-ms=on", "-mhe=on", "-p열쇠"},
  };
  for (size_t number = 0; number < packings.size(); ++number) {
    const std::vector<std::string>& packing = packings[number];
    std::string label;
    for (const std::string& option : packing) label += option + ' ';
    SCOPED_TRACE(label);
    const bool locked = packing.back() == "-p열쇠";
    const std::string archive = dir.file("damaged" + std::to_string(number) + ".7z");
    std::vector<std::string> pack = {"7zz", "a", "-bd", archive, "first.bin", "second.bin", "third.bin"};
    pack.insert(pack.end(), packing.begin(), packing.end());
    EngineTest::RunPeer(pack, dir.file("in"));
    std::string bytes = TestKit::ReadFile(archive);
    // Noise packs to about its own size, from the 32-byte signature header on.
    const size_t middleOfSecond = 32 + first.size() + second.size() / 2;
    for (size_t at = middleOfSecond; at < middleOfSecond + 16; ++at) bytes[at] = char(~bytes[at]);
    TestKit::WriteFile(archive, bytes);
    EXPECT_NE(TestKit::RunTool({"7zz", "t", "-p열쇠", archive}).exitCode, 0);

    const std::string out = archive + ".out";
    std::vector<std::string> args = {"extract", archive, "--dest", out};
    if (locked) args.insert(args.end(), {"--password", "열쇠"});
    const TestKit::ToolResult extract = Arctool(args);
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_NE(extract.output.find("<second.bin> 파일을 풀던 중 오류가 발생했습니다.\n"), std::string::npos)
        << extract.output;
    // Only that file failed, not the archive.
    EXPECT_EQ(extract.output.find("압축 풀기를 할 수 없습니다."), std::string::npos) << extract.output;
    EXPECT_EQ(extract.output.find("ERROR"), std::string::npos) << extract.output;
    EXPECT_EQ(NamesIn(out), (std::set<std::string>{"first.bin", "third.bin"}));
    EXPECT_TRUE(TestKit::ReadFile(out + "/first.bin") == first);
    EXPECT_TRUE(TestKit::ReadFile(out + "/third.bin") == third);
  }
}

// A 7z with a password, extracted with a wrong one: every file that needs it
// is named in the program's words and none is written; the empty file, which
// holds no data to decipher, comes out. Without any password, the run needs
// one as a whole and writes nothing.
TEST_F(ArctoolDamageTest, SevenZipWithAWrongPasswordWritesOnlyWhatNeedsNone) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(dir.file("in/empty.txt"), "");
  EngineTest::RunPeer({"7zz", "a", "-bd", "-p열쇠", "../locked.7z", "first.bin", "second.bin", "empty.txt"},
                      dir.file("in"));
  const struct {
    const char* label;
    std::vector<std::string> password;
    std::set<std::string> written;
  } cases[] = {
      {"wrong password", {"--password", "틀린 열쇠"}, {"empty.txt"}},
      {"no password", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = dir.file(std::string("out ") + c.label);
    std::vector<std::string> args = {"extract", dir.file("locked.7z"), "--dest", out};
    args.insert(args.end(), c.password.begin(), c.password.end());
    const TestKit::ToolResult extract = Arctool(args);
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    for (const char* name : {"first.bin", "second.bin"})
      EXPECT_NE(extract.output.find("<" + std::string(name) + "> 파일을 풀던 중 오류가 발생했습니다.\n"),
                std::string::npos)
          << extract.output;
    EXPECT_EQ(extract.output.find("ERROR"), std::string::npos) << extract.output;
    EXPECT_EQ(NamesIn(out), c.written);
  }
  EXPECT_EQ(TestKit::ReadFile(dir.file("out wrong password/empty.txt")), "");
}

}  // namespace
