// ZIP record layouts: field positions against a peer's archive, round trips,
// and the high-parts block.
#include "Exe/Archive/Engine/dozZipLayout.h"

#include <gtest/gtest.h>

#include <sstream>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozStreams.h"

namespace {

// Two independent readings of one archive are printed as hex text and compared, so a field read
// from a wrong offset shows as a differing number. The zip tool writes the archive, which keeps
// the engine's own writer out of the test.
TEST(ZipLayout, FieldsMatchPythonsReadingOfAPeerArchive) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("in/a.txt"), EngineTest::Compressible(5000));
  EngineTest::RunPeer({"zip", "-q", "-X", "../a.zip", "a.txt"}, dir.file("in"));
  const std::string bytes = TestKit::ReadFile(dir.file("a.zip"));
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const TZipLocalHeader local = TZipLocalHeader::Read(data);
  // The first match is taken as the central header. Python searches for the same signature below,
  // so both sides print the same directory offset.
  const size_t centralAt = bytes.find("PK\x01\x02");
  const TZipCentralHeader central = TZipCentralHeader::Read(data + centralAt);
  // Counting back from the end works because the archive has no comment; a comment would follow
  // the record and move it forward.
  const TZipEndRecord end = TZipEndRecord::Read(data + bytes.size() - kZipEndRecordSize);
  std::ostringstream ours;
  ours << std::hex << local.Method << " " << local.Crc32 << " " << local.PackedSize << " " << local.UnpackedSize
       << " " << local.NameLength << " " << central.VersionMadeBy << " " << central.ExternalAttributes << " "
       << central.LocalHeaderOffset << " " << end.TotalEntries << " " << end.DirectoryOffset << "\n";
  // Python joins the system and version bytes into the one 16-bit field that VersionMadeBy holds.
  // The literal 1 is the expected entry count, and print adds the newline that `ours` ends with.
  const std::string python = EngineTest::Python(
      "import zipfile\ni=zipfile.ZipFile('a.zip').infolist()[0]\nd=open('a.zip','rb').read()\n"
      "print('%x %x %x %x %x %x %x %x %x %x'%(i.compress_type,i.CRC,i.compress_size,i.file_size,len(i.filename),"
      "(i.create_system<<8)|i.create_version,i.external_attr,i.header_offset,1,d.find(b'PK\\x01\\x02')))",
      dir.path());
  EXPECT_EQ(ours.str(), python);
}

// Writes a record to raw bytes and reads it back, and also checks chosen offsets in the bytes
// themselves. A reader and writer that shared the same wrong offset would pass the round trip
// alone.
TEST(ZipLayout, RecordsRoundTrip) {
  TZipCentralHeader central;
  central.Signature = kCentralSignature;
  central.VersionMadeBy = kZipMadeByAnsi;
  central.Flags = 0x0809;
  central.Method = 8;
  central.DosDateTime = 0x5A8C6000u;
  central.Crc32 = 0xDEADBEEFu;
  central.PackedSize = 0x12345678u;
  // The top bit is set here, as it is in the CRC, the attributes and the offset, so these values
  // do not fit a signed 32-bit field.
  central.UnpackedSize = 0x9ABCDEF0u;
  central.NameLength = 7;
  central.ExtraLength = 12;
  central.CommentLength = 3;
  central.DiskNumber = 2;
  central.InternalAttributes = 1;
  central.ExternalAttributes = 0x81A40020u;
  central.LocalHeaderOffset = 0xFEDCBA98u;
  uint8_t bytes[kZipCentralHeaderSize];
  central.Write(bytes);
  const TZipCentralHeader back = TZipCentralHeader::Read(bytes);
  EXPECT_EQ(back.ExternalAttributes, central.ExternalAttributes);
  EXPECT_EQ(back.LocalHeaderOffset, central.LocalHeaderOffset);
  // The fixed 46 bytes plus name, extra field and comment: 68 in all, the distance to the next
  // central header.
  EXPECT_EQ(back.RecordLength(), 46 + 7 + 12 + 3);
  EXPECT_EQ(ReadLe16(bytes + 34), 2);

  TZipEnd64Record end64;
  end64.Signature = kEnd64Signature;
  end64.TotalEntries = 65535;
  // This needs 33 bits; a 32-bit field would bring back 0x23456789.
  end64.DirectoryOffset = 0x123456789ull;
  end64.CommentLength = 4;
  uint8_t end64Bytes[kZipEnd64RecordSize];
  end64.Write(end64Bytes);
  // This record is marked "P[" where the usual end record has "PK", and it is a different one from
  // the Zip64 end record tested further down.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(end64Bytes), 4), "P[\x05\x06");
  EXPECT_EQ(TZipEnd64Record::Read(end64Bytes).DirectoryOffset, 0x123456789ull);
  EXPECT_EQ(ReadLe16(end64Bytes + 44), 4);
}

TEST(ZipLayout, HighPartsBlock) {
  // 0xFFFFFFFF still counts as fitting here, because the block is needed only once a value has
  // bits above the low 32. The Zip64 rules below differ: there the same value is already a marker.
  EXPECT_FALSE(NeedsHighPartsBlock(0xFFFFFFFFll, 0xFFFFFFFFll));
  EXPECT_TRUE(NeedsHighPartsBlock(10, int64_t{1} << 32));  // an entry that starts at 4 GiB
  EXPECT_TRUE(NeedsHighPartsBlock(int64_t{5} << 32, 0));
  // Only the upper halves go into the block: 3, 5 and 1. The low 1 of the first value does not
  // appear. The block opens with its id 0x64 and the length 8 of what follows these 4 bytes.
  const auto block = MakeHighPartsBlock(int64_t{3} << 32 | 1, int64_t{5} << 32, int64_t{1} << 32);
  const uint8_t expected[12] = {0x64, 0, 8, 0, 3, 0, 5, 0, 1, 0, 0, 0};
  EXPECT_TRUE(std::equal(block.begin(), block.end(), expected));
  // The values are already in place for the entry's flags, where bits 1 and 2 tell the deflate
  // level: 4 is bit 2, 2 is bit 1, and 0 is the normal level.
  EXPECT_EQ(DeflateLevelBits(dtDeflateF), 4);
  EXPECT_EQ(DeflateLevelBits(dtDeflateN), 0);
  EXPECT_EQ(DeflateLevelBits(dtDeflateX), 2);
}

}  // namespace

namespace {

// Zip64CentralBlock also changes the header it is given: a value that goes into the block leaves a
// marker in its 32-bit field. The block keeps the order unpacked, packed, offset and skips what
// fits, so a reader needs the markers to tell which values are there.
TEST(ZipLayout, Zip64CentralBlockHoldsOnlyTheValuesThatDoNotFit) {
  constexpr int64_t k5GiB = int64_t{5} << 30;
  struct Case {
    int64_t Unpacked, Packed, Offset;
    std::vector<uint64_t> InBlock;
  } cases[] = {
      {100, 50, 200, {}},
      {100, 50, k5GiB, {static_cast<uint64_t>(k5GiB)}},
      {k5GiB, 100, 7, {static_cast<uint64_t>(k5GiB)}},
      {k5GiB, k5GiB + 1, k5GiB + 2, {static_cast<uint64_t>(k5GiB), k5GiB + 1u, k5GiB + 2u}},
      {0xFFFFFFFF, 3, 4, {0xFFFFFFFFu}},
  };
  for (const Case& c : cases) {
    TZipCentralHeader header;
    header.VersionNeeded = kZipVersionNeeded;
    const std::string block = Zip64CentralBlock(header, c.Unpacked, c.Packed, c.Offset);
    const auto expectField = [](uint32_t field, int64_t value) {
      // The limit includes 0xFFFFFFFF itself. The last case has that unpacked size: it would fit
      // in 32 bits, but would read as the marker, so it moves to the block.
      EXPECT_EQ(field, value >= 0xFFFFFFFF ? kZip64Marker : static_cast<uint32_t>(value));
    };
    expectField(header.UnpackedSize, c.Unpacked);
    expectField(header.PackedSize, c.Packed);
    expectField(header.LocalHeaderOffset, c.Offset);
    // When everything fits, the block is empty and the needed version stays as it was, which
    // leaves the entry readable without Zip64 support.
    if (c.InBlock.empty()) {
      EXPECT_TRUE(block.empty());
      EXPECT_EQ(header.VersionNeeded, kZipVersionNeeded);
      continue;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(block.data());
    // Id and length take 4 bytes and each value 8. Three values make a block of 28 bytes whose
    // length field says 24. The assertion comes first because the reads below rely on this size.
    ASSERT_EQ(block.size(), 4 + 8 * c.InBlock.size());
    EXPECT_EQ(ReadLe16(data), kZip64ExtraId);
    EXPECT_EQ(ReadLe16(data + 2), 8 * c.InBlock.size());
    for (size_t i = 0; i < c.InBlock.size(); ++i) EXPECT_EQ(ReadLe64(data + 4 + 8 * i), c.InBlock[i]);
    EXPECT_EQ(header.VersionNeeded, kZip64VersionNeeded);
  }
}

TEST(ZipLayout, SizeBlocksAreTakenOutAndOtherBlocksKept) {
  const auto high = MakeHighPartsBlock(1, 2, 3);
  // A block with id 0x000A and 4 bytes of content. The length 8 is given because the literal
  // contains zeros.
  const std::string other("\x0a\x00\x04\x00wxyz", 8);
  // The kept block stands between the two that go, so the walk must continue correctly after a
  // removal. The last two bytes are too short for a block's 4-byte head and stay as they are.
  const std::string extra = Zip64LocalBlock(5, 6) + other + std::string(high.begin(), high.end()) + "\x75\x70";
  EXPECT_EQ(WithoutSizeBlocks(extra), other + "\x75\x70");
  EXPECT_EQ(WithoutSizeBlocks(""), "");
}

TEST(ZipLayout, Zip64EndRecordAndLocatorFields) {
  constexpr int64_t kOffset = int64_t{6} << 30;
  const std::string bytes = Zip64EndRecords(70000, 123456, kOffset, kOffset + 123456);
  // The end record and the locator directly behind it, which is why the locator's fields start at
  // offset 56 below.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kZip64EndRecordSize + kZip64LocatorSize));
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(ReadLe32(d), kZip64EndRecordSignature);
  // The record's own length leaves out the signature and this 8-byte field: 56 - 12 = 44.
  EXPECT_EQ(ReadLe64(d + 4), 44u);
  // The entry count appears twice, for this disk and for the whole archive; with one volume they
  // are equal.
  EXPECT_EQ(ReadLe64(d + 24), 70000u);
  EXPECT_EQ(ReadLe64(d + 32), 70000u);
  EXPECT_EQ(ReadLe64(d + 40), 123456u);
  EXPECT_EQ(ReadLe64(d + 48), static_cast<uint64_t>(kOffset));
  EXPECT_EQ(ReadLe32(d + 56), kZip64LocatorRecordSignature);
  // The locator points at the Zip64 end record, which starts where the directory ends: its offset
  // plus its size of 123456.
  EXPECT_EQ(ReadLe64(d + 64), static_cast<uint64_t>(kOffset + 123456));
  EXPECT_EQ(ReadLe32(d + 72), 1u);
  // Without a disk argument the disk numbers are 0, while the count of disks at offset 72 is 1.
  EXPECT_EQ(ReadLe32(d + 16), 0u);
  EXPECT_EQ(ReadLe32(d + 60), 0u);
}

// The last volume of a set: its records, and the directory, lie on its disk,
// and the locator counts the disks of the whole set.
TEST(ZipLayout, Zip64EndRecordsOfASetsLastVolumeNameItsDisk) {
  // The directory at 2184061 with its 5729123 bytes ends at 7913184, where the end record starts.
  // Disks are numbered from 0, so last disk 2 means 3 disks.
  const std::string bytes = Zip64EndRecords(70003, 5729123, 2184061, 7913184, 2);
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(ReadLe32(d + 16), 2u);  // this disk
  EXPECT_EQ(ReadLe32(d + 20), 2u);  // the directory's disk
  EXPECT_EQ(ReadLe32(d + 60), 2u);  // the disk of the Zip64 end record
  EXPECT_EQ(ReadLe64(d + 64), 7913184u);
  EXPECT_EQ(ReadLe32(d + 72), 3u);  // disks in all
}

// A value that equals a field's marker cannot stand in the 22-byte record:
// readers take the marker as "see the Zip64 records".
TEST(ZipLayout, TheZip64EndRecordsComeWhenAFieldWouldHoldItsMarker) {
  // Held in 64 bits so that kMarker + 1 below is a larger value and does not wrap to 0.
  constexpr int64_t kMarker = kZip64Marker;
  struct TCase {
    int64_t Entries, DirectorySize, DirectoryOffset;
    bool Needed;
  };
  // Each limit is tried just below and at its marker. In every case that needs the records a
  // single field reaches its limit, so each of the three must be enough by itself.
  for (const TCase& c : {TCase{65534, 100, 100, false}, TCase{65535, 100, 100, true}, TCase{1, kMarker - 1, 0, false},
                         TCase{1, kMarker, 0, true}, TCase{1, 47, kMarker - 1, false}, TCase{1, 47, kMarker, true},
                         TCase{1, 47, kMarker + 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.Entries << " " << c.DirectorySize << " " << c.DirectoryOffset);
    EXPECT_EQ(NeedsZip64EndRecords(c.Entries, c.DirectorySize, c.DirectoryOffset), c.Needed);
  }
}

// An entry 4096 bytes short of the limit already gets the block, while one of 3 GiB does not. The
// exact threshold between these two sizes is left open.
TEST(ZipLayout, OnlyEntriesNearTheLimitReserveAZip64LocalBlock) {
  EXPECT_FALSE(NeedsZip64LocalBlock(0));
  EXPECT_FALSE(NeedsZip64LocalBlock(int64_t{3} << 30));
  EXPECT_TRUE(NeedsZip64LocalBlock(0xFFFFFFFF - 4096));
  EXPECT_TRUE(NeedsZip64LocalBlock(int64_t{5} << 30));
}

// A data descriptor as writers put it after an entry's data: the signature
// or none, the CRC, both sizes in 4 or 8 bytes.
std::string Descriptor(bool signature, int sizeWidth, uint32_t crc, uint64_t packed, uint64_t unpacked) {
  std::string bytes;
  const auto put = [&bytes](uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i));
  };
  if (signature) put(kDataDescriptorSignature, 4);
  put(crc, 4);
  put(packed, sizeWidth);
  put(unpacked, sizeWidth);
  return bytes;
}

// The descriptor after the data (at offset 100 of the stream) is told by its
// values, whichever of its four forms it takes; bytes that are not this
// entry's descriptor, or an entry whose flags announce none, count nothing.
TEST(ZipLayout, TheDescriptorAfterTheDataIsMeasuredByTheEntrysValues) {
  constexpr uint32_t kCrc = 0x9651778E;
  // Above 32 bits, so this size can be matched only by the form with 8-byte sizes.
  const uint64_t kBig = (uint64_t{5} << 30) + 3;
  const std::string nextHeader = "PK\x03\x04\x14\x00\x08\x00";
  // The entry: its flags, CRC and sizes.
  struct TCase {
    const char* What;
    std::string After;
    uint16_t Flags;
    uint32_t Crc;
    int64_t Packed, Unpacked;
    int32_t Length;
  };
  const uint16_t kFlag = kZipFlagDescriptor;
  const int64_t big = static_cast<int64_t>(kBig);
  // Empty entries are the hard case. With CRC and sizes zero, the first 16 bytes of the signed
  // 24-byte form are a complete 16-byte form, so the length depends on whether 8 more zeros or
  // something else follows. The failing cases end with Length 0: one value off by one, or 14 bytes
  // of the 16, is enough to reject a match.
  const TCase cases[] = {
      {"signed, 32-bit", Descriptor(true, 4, kCrc, 3012, 3000) + nextHeader, kFlag, kCrc, 3012, 3000, 16},
      {"unsigned, 32-bit", Descriptor(false, 4, kCrc, 3012, 3000) + nextHeader, kFlag, kCrc, 3012, 3000, 12},
      {"signed, Zip64", Descriptor(true, 8, kCrc, 3012, 3000) + nextHeader, kFlag, kCrc, 3012, 3000, 24},
      {"unsigned, Zip64", Descriptor(false, 8, kCrc, kBig, kBig), kFlag, kCrc, big, big, 20},
      {"empty entry, signed", Descriptor(true, 4, 0, 0, 0) + nextHeader, kFlag, 0, 0, 0, 16},
      {"empty entry, unsigned", Descriptor(false, 4, 0, 0, 0) + nextHeader, kFlag, 0, 0, 0, 12},
      {"empty entry, Zip64", Descriptor(true, 8, 0, 0, 0) + nextHeader, kFlag, 0, 0, 0, 24},
      {"empty entry, Zip64 at the end", Descriptor(true, 8, 0, 0, 0), kFlag, 0, 0, 0, 24},
      {"no descriptor announced", Descriptor(true, 4, kCrc, 3012, 3000), 0, kCrc, 3012, 3000, 0},
      {"another CRC", Descriptor(true, 4, kCrc + 1, 3012, 3000), kFlag, kCrc, 3012, 3000, 0},
      {"other sizes", Descriptor(true, 8, kCrc, 3012, 3001), kFlag, kCrc, 3012, 3000, 0},
      {"cut short", Descriptor(true, 4, kCrc, 3012, 3000).substr(0, 14), kFlag, kCrc, 3012, 3000, 0},
      {"the next header", nextHeader + std::string(22, '\0'), kFlag, kCrc, 3012, 3000, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryStream32 stream;
    // The 100 filler bytes stand for the entry's data, so the descriptor starts at the offset
    // passed below.
    const std::string bytes = std::string(100, 'd') + c.After;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(TrailingDescriptorLength(stream, 100, c.Flags, c.Crc, c.Packed, c.Unpacked), c.Length);
  }
}

}  // namespace
