// The lister over HA archives and MsGZ files, written byte by byte to their
// layouts: no program on this machine makes either.
#include <gtest/gtest.h>

#include <ctime>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozDozView.h"
#include "TestKit/TestKit.h"

namespace {

// Writes the low 16 bits, low byte first, and drops anything above them; PutLe32 relies on that
// for its halves.
void PutLe16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}

void PutLe32(std::string& out, uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

struct HaFile {
  uint8_t type;  // version in the high four bits, method in the low four
  std::string path, name, data;
  uint32_t unpacked, crc;
  std::string machine = std::string(1, '\x20');  // the machine-specific bytes after their length byte
};

// An entry's header takes 17 fixed bytes (the type and four 32-bit fields), the path and the name
// each with a zero byte, a length byte and the machine bytes. The data follows at once, so the
// next header is found only by adding up these lengths. The offsets expected in the tests come
// from this sum.
std::string HaArchive(const std::vector<HaFile>& files) {
  std::string out = "HA";
  PutLe16(out, static_cast<uint32_t>(files.size()));
  for (const HaFile& f : files) {
    out += static_cast<char>(f.type);
    PutLe32(out, static_cast<uint32_t>(f.data.size()));
    PutLe32(out, f.unpacked);
    PutLe32(out, f.crc);
    PutLe32(out, 0x3A000000);  // a time stamp the lister does not show
    out += f.path + '\0' + f.name + '\0';
    // The length is a single byte, so machine must not be longer than 255 bytes.
    out += static_cast<char>(f.machine.size());
    out += f.machine + f.data;
  }
  return out;
}

struct MsGzRecord {
  uint32_t unpacked, packed, dataAt;
  uint16_t date, time, attributes;
  std::string name;
  uint16_t padding = 3;  // bytes after the name before the next record
  // A negative value means the record's real length is written; zero or more replaces it, to build
  // damaged records.
  int32_t lengthOverride = -1;
};

// A file header whose offset 41 gives the directory's position, some data,
// then the directory.
std::string MsGzFile(const std::vector<MsGzRecord>& records, uint32_t directoryAt) {
  // 4 + 37 bytes put the directory position at offset 41. The header is then filled up to 54,
  // where the data begins, so directoryAt must be at least 54 or the second resize would cut into
  // the header.
  std::string out = std::string("\x13\x5D\x65\x8C", 4) + std::string(37, '\0');
  PutLe32(out, directoryAt);
  out.resize(54, '\0');
  out.resize(directoryAt, 'd');
  for (const MsGzRecord& r : records) {
    std::string record(2, '\0');
    PutLe32(record, r.unpacked);
    PutLe32(record, r.packed);
    PutLe32(record, r.dataAt);
    PutLe16(record, r.date);
    PutLe16(record, r.time);
    PutLe16(record, r.attributes);
    PutLe16(record, 0);
    // 29 is the fixed part up to and including the name's length byte: 2 + 3 * 4 + 4 * 2 + 2 + 4 +
    // 1. "SETUP.EXE" with three bytes of padding gives 29 + 9 + 3 = 41.
    const size_t length = 29 + r.name.size() + r.padding;
    PutLe16(record, r.lengthOverride >= 0 ? static_cast<uint32_t>(r.lengthOverride) : static_cast<uint32_t>(length));
    PutLe32(record, 0);
    record += static_cast<char>(r.name.size());
    record += r.name + std::string(r.padding, '\0');
    out += record;
  }
  return out;
}

struct Listed {
  std::string name;
  int64_t packed, unpacked;
  uint32_t crc;
  std::string methodName;
  uint16_t attributes, versionMade, versionNeeded;
  TDateTime date;
  int64_t offset;
  int32_t fileNum;
};

class DirectoryListerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }

  // Writes the bytes to a file and lists it with a fresh view. The archive type is read before
  // Activate, and errors is cleared so that a second call in one test sees only its own; totals is
  // left as it was until OnTotals runs.
  std::vector<Listed> List(const std::string& name, const std::string& bytes) {
    TestKit::WriteFile(dir.file(name), bytes);
    TDozView view;
    view.SetArchiveFile(dir.file(name));
    type = view.ArcType();
    std::vector<Listed> listed;
    view.OnRead = [&listed](TZipCommon& sender, int64_t offset, int32_t fileNum) {
      auto& v = static_cast<TDozView&>(sender);
      listed.push_back({v.CurrentFileName, v.EntryPackedSize, v.EntryUnpackedSize, v.EntryCRC, v.EntryMethodName,
                        v.EntryAttr, v.EntryVersionMadeBy, v.EntryVersionNeeded, v.EntryDate, offset, fileNum});
    };
    view.OnTotals = [this](TZipCommon&, int64_t unpacked, int64_t packed, int32_t, int32_t count) {
      totals = {unpacked, packed, count};
    };
    errors.clear();
    view.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
      errors.push_back(code);
    };
    EXPECT_TRUE(view.Activate());
    return listed;
  }

  TestKit::TempDir dir;
  TArcType type = atNA;
  // Unpacked size, packed size, number of files, in that order.
  std::tuple<int64_t, int64_t, int32_t> totals;
  std::vector<int32_t> errors;
};

TEST_F(DirectoryListerTest, HaEntriesShowNameAloneHeaderFieldsAndTheTimeOfListing) {
  const std::string bytes = HaArchive({
      {0x21, "docs\\old\\", "notes.txt", std::string(40, 'n'), 100, 0xCAFEBABE},
      {0x20, "", "raw.bin", std::string(7, 'r'), 7, 0x01020304},
      {0x22, "", "last.dat", std::string(5, 'l'), 900, 0x0BADF00D},
  });
  // The entries are expected to carry the time of listing, so the clock is read on both sides of
  // the call and each date must lie between the two readings.
  const std::time_t before = std::time(nullptr);
  const std::vector<Listed> listed = List("x.ha", bytes);
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(type, atHA);
  ASSERT_EQ(listed.size(), 3u);
  // The first path and name take 10 bytes each with their zeros, the machine part 2 and the data
  // 40, so the second header starts at 4 + 17 + 10 + 10 + 2 + 40 = 83 and its offset is 82. The
  // third starts at 118 and gives 117. The method names follow the low half of the type byte: 0
  // Cpy, 1 Asc, 2 HSC.
  const struct {
    const char *name, *method;
    int64_t packed, unpacked;
    uint32_t crc;
    int64_t offset;
  } expected[] = {
      {"notes.txt", "Asc", 40, 100, 0xCAFEBABE, 3},
      // Each read starts one byte before its header.
      {"raw.bin", "Cpy", 7, 7, 0x01020304, 4 + 17 + 10 + 10 + 2 + 40 - 1},
      {"last.dat", "HSC", 5, 900, 0x0BADF00D, 83 + 17 + 1 + 8 + 2 + 7 - 1},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(listed[i].name, expected[i].name);
    EXPECT_EQ(listed[i].methodName, expected[i].method);
    EXPECT_EQ(listed[i].packed, expected[i].packed);
    EXPECT_EQ(listed[i].unpacked, expected[i].unpacked);
    EXPECT_EQ(listed[i].crc, expected[i].crc);
    EXPECT_EQ(listed[i].offset, expected[i].offset);
    EXPECT_EQ(listed[i].attributes, 32);
    // Both versions match the high half of the type bytes used here, 0x20 to 0x22.
    EXPECT_EQ(listed[i].versionMade, 2);
    EXPECT_EQ(listed[i].versionNeeded, 2);
    EXPECT_EQ(listed[i].fileNum, static_cast<int32_t>(i + 1));
    // The header's own time stamp is not used.
    EXPECT_GE(listed[i].date, UnixTimeToDateTime(static_cast<int32_t>(before)) - 1.0 / 86400);
    // Dates count in days, so 1.0 / 86400 allows one second of rounding.
    EXPECT_LE(listed[i].date, UnixTimeToDateTime(static_cast<int32_t>(after)) + 1.0 / 86400);
  }
  // 100 + 7 + 900 unpacked and 40 + 7 + 5 packed.
  EXPECT_EQ(totals, std::make_tuple(int64_t{1007}, int64_t{52}, 3));
}

TEST_F(DirectoryListerTest, HaMachineSpecificPartOfAnotherLengthIsSteppedOver) {
  HaFile unix{0x21, "", "first", std::string(12, 'a'), 30, 1};
  // Five machine bytes where the other entries have one. A walk that assumed one byte would land
  // four bytes early and miss "second". The explicit length keeps the zero bytes in the string.
  unix.machine = std::string("\x02\xA4\x81\x00\x00", 5);
  const std::vector<Listed> listed =
      List("m.ha", HaArchive({unix, {0x20, "", "second", "22", 2, 2}, {0x20, "", "third", "3", 1, 3}}));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].name, "second");
  EXPECT_EQ(listed[2].name, "third");
  EXPECT_EQ(listed[2].packed, 1);
}

TEST_F(DirectoryListerTest, HaHeaderCutShortEndsTheWalkAfterTheWholeEntries) {
  // "cut" has no data, so the archive's last three bytes are its name's zero, the machine length
  // and one machine byte.
  std::string bytes = HaArchive({{0x20, "", "whole", "abc", 3, 7}, {0x20, "", "cut", "", 0, 0}});
  // The second header loses its name's zero byte and everything after it.
  bytes.resize(bytes.size() - 3);
  const std::vector<Listed> listed = List("cut.ha", bytes);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "whole");
  // A walk that has listed at least one entry ends quietly at the cut; compare the second listing
  // below.
  EXPECT_TRUE(errors.empty());
  // Nothing listed at all: the damage is reported.
  EXPECT_TRUE(List("bad.ha", bytes.substr(0, 4 + 17 + 1)).empty());
  EXPECT_EQ(errors, std::vector<int32_t>{E_HEADER_DAMAGED});
}

TEST_F(DirectoryListerTest, MsGzRecordsFromTheDirectoryTheHeaderLocates) {
  // The date packs years since 1980, month and day: 39 << 9 | 7 << 5 | 14 = 20206. The time counts
  // seconds in steps of two, so 30 is stored as 15.
  const uint16_t date = (2019 - 1980) << 9 | 7 << 5 | 14;
  const uint16_t time = 13 << 11 | 45 << 5 | 30 / 2;
  // The data runs from 54 for 1200 bytes to 1254, then 10 bytes to 1264, with the directory at
  // 1300. The paddings of 3, 0 and 5 make the walk depend on each record's own length field.
  const std::vector<Listed> listed =
      List("setup.gz_", MsGzFile({{5000, 1200, 54, date, time, 0x21, "SETUP.EXE"},
                                  {10, 10, 1254, date, 0, 0x20, "README.TXT", 0},
                                  {0, 0, 1264, 0, 0, 0, "EMPTY", 5}},
                                 1300));
  EXPECT_EQ(type, atMsGZ);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "SETUP.EXE");
  EXPECT_EQ(listed[0].unpacked, 5000);
  EXPECT_EQ(listed[0].packed, 1200);
  EXPECT_EQ(listed[0].offset, 54);  // the data position stands for the entry
  EXPECT_EQ(listed[0].attributes, 0x21);
  // The records built here carry no CRC or method name, and the lister shows zero and an empty
  // string for them.
  EXPECT_EQ(listed[0].crc, 0u);
  EXPECT_EQ(listed[0].methodName, "");
  // The tolerance is in days, less than a tenth of a millisecond.
  EXPECT_NEAR(listed[0].date, EncodeDateTime(2019, 7, 14, 13, 45, 30), 1e-9);
  EXPECT_EQ(listed[1].name, "README.TXT");
  EXPECT_EQ(listed[1].offset, 1254);
  EXPECT_EQ(listed[2].name, "EMPTY");
  EXPECT_EQ(totals, std::make_tuple(int64_t{5010}, int64_t{1210}, 3));
}

TEST_F(DirectoryListerTest, MsGzRecordLengthThatDoesNotMovePastTheRecordEndsTheWalk) {
  // The fixed part and "B.TXT" take 29 + 5 = 34 bytes, and these lengths all fall short of that.
  // With 0 the walk would stay on the same record for ever; 29 and 32 would land inside its name.
  // The record with the bad length is not listed either, so only A.TXT remains.
  for (const int32_t length : {0, 29, 29 + 3}) {
    SCOPED_TRACE(length);
    MsGzRecord stuck{1, 1, 54, 0, 0, 0, "B.TXT"};
    stuck.lengthOverride = length;
    const std::vector<Listed> listed =
        List("s.gz_", MsGzFile({{1, 1, 54, 0, 0, 0, "A.TXT"}, stuck, {1, 1, 54, 0, 0, 0, "C.TXT"}}, 60));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "A.TXT");
  }
}

}  // namespace
