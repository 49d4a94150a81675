// The lister over ARC archives (from the arc peer, and a folder record
// written byte by byte) and BH archives written by the engine.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/dozDozView.h"

using EngineTest::Python;
using EngineTest::RunPeer;

namespace {

// Checks what TDozView reports while it walks ARC, ZOO and ARJ archives: names, sizes, CRCs,
// totals and requests for further volumes. The tests build or pick an archive, hook the view's
// callbacks, run Activate, and compare the strings gathered in OnRead with literals or with
// figures from Python or the arj tool. The Entry fields are copied inside OnRead because they
// describe the entry being visited at that moment. The engine context is reset before the work and
// again after it, by the fixtures or by the test body where there is no fixture.
class HeaderListerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }

  // "name|unpacked|packed|crc" of every entry, folders shown.
  std::vector<std::string> List(const std::string& name) {
    TDozView view;
    view.ShowEmptyDirs = true;
    view.SetArchiveFile(dir.file(name));
    std::vector<std::string> listed;
    view.OnRead = [&listed](TZipCommon& sender, int64_t, int32_t) {
      // The callback is typed on the base class, and the cast is unchecked. It holds because the
      // sender is the TDozView this handler was set on.
      auto& v = static_cast<TDozView&>(sender);
      // Room for eight hex digits and the terminator, so a full 32-bit value fits. "%04x" gives
      // the four digits of an ARC CRC-16, with leading zeros kept.
      char crc[9];
      std::snprintf(crc, sizeof crc, "%04x", v.EntryCRC);
      listed.push_back(v.CurrentFileName + "|" + std::to_string(v.EntryUnpackedSize) + "|" +
                       std::to_string(v.EntryPackedSize) + "|" + crc);
    };
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns a vector.
    EXPECT_TRUE(view.Activate());
    // Copied into the fixture because the view dies when List returns.
    type = view.ArcType();
    return listed;
  }

  TestKit::TempDir dir;
  TArcType type = atNA;
};

TEST_F(HeaderListerTest, ArcPeerArchive) {
  MOFRA_REQUIRE_TOOL("arc");
  TestKit::WriteFile(dir.file("a.txt"), EngineTest::Compressible(9000));
  TestKit::WriteFile(dir.file("b.bin"), std::string(100, 'b'));
  RunPeer({"arc", "a", "x.arc", "a.txt", "b.bin"}, dir.path());
  const std::vector<std::string> listed = List("x.arc");
  EXPECT_EQ(type, atArc);
  // Stops the test here on a wrong count, as the lines below index both entries.
  ASSERT_EQ(listed.size(), 2u);
  // CRC-16 (ARC form) of the contents, from Python.
  const std::string crcs = Python(
      "def c(d):\n r=0\n for b in d:\n  r^=b\n  for _ in range(8): r=(r>>1)^0xA001 if r&1 else r>>1\n return r\n"
      "print('%04x %04x'%(c(open('a.txt','rb').read()),c(open('b.bin','rb').read())))",
      dir.path());
  // The first 11 characters are the name, the unpacked size and both bars. The packed size after
  // them is left unchecked, since it depends on the method arc picks.
  EXPECT_EQ(listed[0].substr(0, 11), "a.txt|9000|");
  // Python prints "xxxx yyyy", so the CRC of a.txt is at 0 and that of b.bin at 5. In the listed
  // string the CRC is the last field, hence the last four characters.
  EXPECT_EQ(listed[0].substr(listed[0].size() - 4), crcs.substr(0, 4));
  EXPECT_EQ(listed[1].substr(0, 10), "b.bin|100|");
  EXPECT_EQ(listed[1].substr(listed[1].size() - 4), crcs.substr(5, 4));
}

TEST_F(HeaderListerTest, ArcFolderPrefixesTheNamesAfterItAndOutlivesItsEndMarker) {
  // Each record is the 0x1a marker, a method byte, a name padded to 13 bytes, the packed size,
  // date, time, CRC and unpacked size, then the data. Method 2 is stored, so both sizes are equal;
  // method 30 is a folder, 0x1f ends it and 0x00 ends the archive. The CRC field is written as 0,
  // which is why 0000 is expected below.
  Python(
      "import struct\n"
      "def rec(m,name,data):\n"
      "  return b'\\x1a'+bytes([m])+name.ljust(13,b'\\0')+struct.pack('<IHHHI',len(data),0x5021,0,0,len(data))+data\n"
      "body=rec(2,b'ONE.TXT',b'one')\n"
      "d=rec(30,b'DIR',b'')+body+b'\\x1a\\x1f'+rec(2,b'TWO.TXT',b'twotwo')+b'\\x1a\\x00'\n"
      "open('f.arc','wb').write(d)\n",
      dir.path());
  // TWO.TXT comes after the 0x1f marker and still carries the DIR prefix. The folder itself
  // appears, with a closing backslash and zero sizes, because List turns ShowEmptyDirs on.
  EXPECT_EQ(List("f.arc"),
            (std::vector<std::string>{"DIR\\|0|0|0000", "DIR\\ONE.TXT|3|3|0000", "DIR\\TWO.TXT|6|6|0000"}));
}

}  // namespace

namespace {

TEST(ZooLister, PublicSampleListsEachEntryOnceAndCountsOnlyEntries) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  ResetEngineContext();
  TDozView view;
  view.SetArchiveFile(fixtures + "/zoo/patool/t.zoo");
  std::vector<std::string> listed;
  view.OnRead = [&listed](TZipCommon& sender, int64_t, int32_t) {
    auto& v = static_cast<TDozView&>(sender);
    listed.push_back(v.CurrentFileName + "|" + std::to_string(v.EntryUnpackedSize));
  };
  // Starts at -1 so that a count which was never reported cannot pass for a real one.
  int32_t total = -1;
  view.OnTotals = [&total](TZipCommon&, int64_t, int64_t, int32_t, int32_t count) { total = count; };
  EXPECT_TRUE(view.Activate());
  EXPECT_EQ(view.ArcType(), atZoo);
  EXPECT_EQ(listed, (std::vector<std::string>{"t.txt|2", "t2.txt|2"}));
  EXPECT_EQ(total, 2);
  ResetEngineContext();
}

}  // namespace

namespace {

TEST(ArjLister, PeerArchiveListsNamesSizesAndCrcs) {
  MOFRA_REQUIRE_TOOL("arj");
  ResetEngineContext();
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("a.txt"), EngineTest::Compressible(12000));
  TestKit::WriteFile(dir.file("sub/b.bin"), EngineTest::Noise(2500, 3));
  TestKit::RunTool({"arj", "a", "-r", "x.arj", "a.txt", "sub/b.bin"}, dir.path());
  TDozView view;
  view.SetArchiveFile(dir.file("x.arj"));
  std::vector<std::string> listed;
  view.OnRead = [&listed](TZipCommon& sender, int64_t, int32_t) {
    auto& v = static_cast<TDozView&>(sender);
    char crc[9];
    // ARJ keeps a CRC-32, so eight digits are printed here, not the four used for ARC.
    std::snprintf(crc, sizeof crc, "%08x", v.EntryCRC);
    listed.push_back(v.CurrentFileName + "|" + std::to_string(v.EntryUnpackedSize) + "|" + crc);
  };
  EXPECT_TRUE(view.Activate());
  const std::string crcs = Python(
      "import zlib\nprint('%08x %08x'%(zlib.crc32(open('a.txt','rb').read()),zlib.crc32(open('sub/b.bin','rb').read())))",
      dir.path());
  // The two CRCs are eight digits each with a space between, so the second starts at 9. The slash
  // given to arj is listed as a backslash.
  EXPECT_EQ(listed, (std::vector<std::string>{"a.txt|12000|" + crcs.substr(0, 8),
                                              "sub\\b.bin|2500|" + crcs.substr(9, 8)}));
  ResetEngineContext();
}

}  // namespace

namespace {

// An ARJ set made with "arj a -v50K": big.bin runs through all three volumes.
class ArjVolumeListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so no test runs
    // against a set that was not made.
    if (!TestKit::HaveTool("arj")) GTEST_SKIP() << "peer tool 'arj' is not installed";
    // Noise keeps the packed data large: 120000 bytes stored nearly whole cannot fit in two
    // volumes of 50K, which together hold 102400.
    TestKit::WriteFile(dir.file("big.bin"), EngineTest::Noise(120000, 11));
    TestKit::WriteFile(dir.file("text.txt"), EngineTest::Compressible(600));
    TestKit::WriteFile(dir.file("first.txt"), EngineTest::Compressible(300, 4));
    // The order matters: first.txt is complete before big.bin starts, so the refusal test has one
    // finished entry, and text.txt follows the entry that spans volumes.
    RunPeer({"arj", "a", "-v50K", "-y", "vol.arj", "first.txt", "big.bin", "text.txt"}, dir.path());
  }
  void TearDown() override { ResetEngineContext(); }

  // "name|unpacked|packed" of every listed entry; Answer decides each volume
  // request.
  std::vector<std::string> List(const std::function<bool(const std::string&)>& answer) {
    TDozView view;
    view.SetArchiveFile(dir.file("vol.arj"));
    std::vector<std::string> listed;
    view.OnRead = [&listed](TZipCommon& sender, int64_t, int32_t) {
      auto& v = static_cast<TDozView&>(sender);
      listed.push_back(v.CurrentFileName + "|" + std::to_string(v.EntryUnpackedSize) + "|" +
                       std::to_string(v.EntryPackedSize));
    };
    view.OnNextVolume = [&](TZipCommon&, std::string& name, int32_t, bool, bool& cancel) {
      // Keeps the part after the last slash. Without a slash rfind gives npos, and npos + 1 wraps
      // to 0, so the whole name is kept.
      asked.push_back(name.substr(name.rfind('/') + 1));
      cancel = !answer(name);
    };
    view.OnTotals = [this](TZipCommon&, int64_t unpacked, int64_t, int32_t, int32_t count) {
      totalUnpacked = unpacked;
      totalCount = count;
    };
    asked.clear();
    // Expected to be true even when a volume is refused. The refusal shows in GetCancel, which is
    // read next while the view still exists.
    EXPECT_TRUE(view.Activate());
    cancelled = view.GetCancel();
    return listed;
  }

  // The packed sizes arj shows for the parts of big.bin, summed.
  int64_t BigPackedInAllVolumes() {
    int64_t sum = 0;
    for (const char* volume : {"vol.arj", "vol.a01", "vol.a02"}) {
      const std::string listing = TestKit::RunTool({"arj", "l", volume}, dir.path()).output;
      std::istringstream lines(listing);
      for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name;
        int64_t original = 0, packed = 0;
        // Heading and summary lines drop out here: either the second and third fields are not
        // numbers or the name differs. Only rows for big.bin add to the sum.
        if (fields >> name >> original >> packed && name == "big.bin") sum += packed;
      }
    }
    return sum;
  }

  TestKit::TempDir dir;
  std::vector<std::string> asked;
  int64_t totalUnpacked = 0;
  int32_t totalCount = 0;
  bool cancelled = false;
};

TEST_F(ArjVolumeListerTest, ContinuingEntryIsListedOnceWithTheSizesOfAllItsParts) {
  const std::vector<std::string> listed = List([](const std::string&) { return true; });
  ASSERT_EQ(listed.size(), 3u);
  // The packed part is taken from the listed string itself, so this line checks just the name and
  // the unpacked size.
  EXPECT_EQ(listed[0], "first.txt|300|" + listed[0].substr(listed[0].rfind('|') + 1));
  EXPECT_EQ(listed[1], "big.bin|120000|" + std::to_string(BigPackedInAllVolumes()));
  EXPECT_EQ(listed[2].substr(0, 13), "text.txt|600|");
  // The first volume is opened through SetArchiveFile, so only the two that follow are asked for.
  EXPECT_EQ(asked, (std::vector<std::string>{"vol.a01", "vol.a02"}));
  // 300 + 120000 + 600: big.bin counts once with its whole size, although it has a part in each
  // volume.
  EXPECT_EQ(totalUnpacked, 120900);
  EXPECT_EQ(totalCount, 3);
  EXPECT_FALSE(cancelled);
}

TEST_F(ArjVolumeListerTest, RefusedVolumeCancelsWithoutListingTheUnfinishedEntry) {
  const std::vector<std::string> listed = List([](const std::string& name) { return name.find(".a02") == name.npos; });
  // The entry is reported only once its last part is read. With vol.a02 refused big.bin stays
  // unfinished, and text.txt behind it is not reached.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].substr(0, 10), "first.txt|");
  EXPECT_EQ(asked, (std::vector<std::string>{"vol.a01", "vol.a02"}));
  EXPECT_TRUE(cancelled);
}

}  // namespace

namespace {

// The public six-volume set: each file spans two or three volumes and is
// listed once with its whole size; the folder entries of the fourth volume
// are listed when folders are shown.
TEST(ArjLister, PublicVolumeSetListsEachFileOnceWhole) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  ResetEngineContext();
  TDozView view;
  view.ShowEmptyDirs = true;
  view.SetArchiveFile(fixtures + "/arj/sharpcompress/Arj.store.split.arj");
  std::vector<std::string> listed;
  view.OnRead = [&listed](TZipCommon& sender, int64_t, int32_t) {
    auto& v = static_cast<TDozView&>(sender);
    listed.push_back(v.CurrentFileName + "|" + std::to_string(v.EntryUnpackedSize) + "|" +
                     std::to_string(v.EntryPackedSize));
  };
  int volumes = 0;
  view.OnNextVolume = [&volumes](TZipCommon&, std::string&, int32_t, bool exists, bool& cancel) {
    ++volumes;
    // Goes on by itself while the next volume is there. A missing one would cancel, which the
    // GetCancel check below would catch.
    cancel = !exists;
  };
  int32_t counted = -1;
  view.OnTotals = [&counted](TZipCommon&, int64_t, int64_t, int32_t, int32_t count) { counted = count; };
  EXPECT_TRUE(view.Activate());
  EXPECT_EQ(counted, 3);  // folders are shown, not counted
  // The files are stored, so packed and unpacked sizes match, and each is the sum over the parts.
  // Folders end in a backslash and have zero sizes.
  EXPECT_EQ(listed, (std::vector<std::string>{"EXE\\TEST.EXE|45056|45056", "JPG\\TEST.JPG|40372|40372", "EXE\\|0|0",
                                              "JPG\\|0|0", "TECT.TXT|15498|15498"}));
  // Six volumes need five requests, as the first is the file given to SetArchiveFile.
  EXPECT_EQ(volumes, 5);
  EXPECT_FALSE(view.GetCancel());
  ResetEngineContext();
}

}  // namespace
