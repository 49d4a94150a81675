/*
 * Checks the bzip2 entry decoder against data packed by the bzip2 library and by the 7zz tool. A
 * test builds packed bytes, places them in an in-memory archive, decodes them and compares the
 * result with the source, often through DecodeEntry, which also turns the returned CRC register
 * into a plain CRC-32. Other tests drive TBzDecompressStream or DecodeBZip2ToEnd directly, to pin
 * forward-only reading and the count of packed bytes used. The CRC register sits in the shared
 * engine context, so it is set to 0xFFFFFFFF before a decode whose CRC is compared with the
 * entry's.
 */
#include "Exe/Archive/Engine/dozUnBZip.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>

#include "CodecKit.h"
#include "Exe/Archive/Engine/dozCrypt.h"

namespace {

using CodecKit::MemoryCodec;

class UnBZipTest : public CodecKit::CodecTest {};

// Packs in one call into a buffer with room for bzip2's worst growth: 100,000 bytes get 101,700.
// The library overwrites size with the packed length, and the resize then cuts the unused tail
// off.
std::string Bzip2Of(const std::string& data, int blockSize = 9) {
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 700);
  std::string out(size, '\0');
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                           static_cast<unsigned int>(data.size()), blockSize, 0, 0);
  out.resize(size);
  return out;
}

struct Result {
  std::string out;
  uint32_t crc = 0;  // the driver's answer, inverted like the verdict does
};

Result DecodeEntry(MemoryCodec& codec, int64_t unpacked, int64_t packed) {
  // The driver goes on from whatever the shared register holds, so a value left by an earlier
  // decode would spoil this CRC.
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  Result r;
  r.crc = BZip2DecodeEntry(codec.archive, codec.output, codec.io, unpacked, packed) ^ 0xFFFFFFFFu;
  r.out = codec.out;
  return r;
}

TEST_F(UnBZipTest, EntriesWrittenBy7zz) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string data = CodecKit::MixedData(2500000, 17);
  // A bzip2 block holds at most 900,000 bytes, so 2,500,000 bytes cross block edges at either
  // level.
  for (const char* level : {"-mx=1", "-mx=9"}) {
    SCOPED_TRACE(level);
    const std::string zip = CodecKit::SevenZipArchive(dir, data, {"-mm=BZip2", level});
    const auto entries = CodecKit::WalkLocalHeaders(zip);
    ASSERT_EQ(entries.size(), 1u);
    // 12 is the ZIP method number of bzip2; another method here would mean the tool ignored the
    // switch.
    ASSERT_EQ(entries[0].method, 12);
    MemoryCodec codec(CodecKit::EntryData(zip, entries[0]));
    const Result r = DecodeEntry(codec, static_cast<int64_t>(entries[0].unpacked),
                                 static_cast<int64_t>(entries[0].packed));
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(r.crc, entries[0].crc);
    EXPECT_EQ(codec.remaining, 0);
  }
}

TEST_F(UnBZipTest, EncryptedEntryIsDecipheredBeforeDecompression) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string data = CodecKit::MixedData(300000, 4);
  const std::string zip = CodecKit::SevenZipArchive(dir, data, {"-mm=BZip2", "-mem=ZipCrypto", "-psecret"});
  const auto entries = CodecKit::WalkLocalHeaders(zip);
  ASSERT_EQ(entries.size(), 1u);
  // Bit 0 of the ZIP flags marks an encrypted entry.
  ASSERT_EQ(entries[0].flags & 1, 1);
  const CodecKit::ZipEntry& e = entries[0];

  TZipCommon component;
  component.SetArcType(atZip);
  TMemoryStream32 archive;
  archive.WriteBuffer(zip.data(), static_cast<int32_t>(zip.size()));
  archive.SetPosition(static_cast<int64_t>(e.dataOffset));
  uint8_t header[kEncryptionHeaderSize];
  archive.ReadBuffer(header, kEncryptionHeaderSize);
  // The first local header starts at offset 0 of the file, so offset 10 holds its DOS time and
  // date. This check has to come before the decode, since reading the 12 header bytes also moves
  // the archive on to the first byte of packed data.
  ASSERT_TRUE(CheckEncryptionHeader(header, "secret", e.flags, e.crc, CodecKit::Le32(zip, 10)));
  auto* output = new TMemoryStream32;
  TStream32* out = output;
  const TCodecIO io = CodecIOFor(component, e.flags);
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  // The packed size in the ZIP header counts the 12 encryption header bytes, which were read
  // above, so they are taken off here.
  const uint32_t crc = BZip2DecodeEntry(archive, out, io, static_cast<int64_t>(e.unpacked),
                                        static_cast<int64_t>(e.packed) - 12) ^ 0xFFFFFFFFu;
  EXPECT_EQ(crc, e.crc);
  ASSERT_EQ(output->Size(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(output->Memory()), data.size()), data);
  delete output;
}

// Both sizes are too large: 3,000 bytes of filler count as packed data and 1,000 more output bytes
// are promised than exist. The end mark of the bzip2 stream has to stop the loop, not either size.
TEST_F(UnBZipTest, StreamEndingBeforeThePackedSizeEndsDecoding) {
  const std::string data = CodecKit::MixedData(100000, 1);
  const std::string packed = Bzip2Of(data) + std::string(3000, 'x');
  MemoryCodec codec(packed);
  const Result r = DecodeEntry(codec, static_cast<int64_t>(data.size()) + 1000,
                               static_cast<int64_t>(packed.size()));
  EXPECT_EQ(r.out, data);
  EXPECT_EQ(r.crc, TestKit::Crc32Of(data));
}

TEST_F(UnBZipTest, TruncatedArchiveTerminatesWithAFailedVerdict) {
  const std::string data = CodecKit::MixedData(1200000, 2);
  // Block size 1 means blocks of about 100,000 bytes, so half of the packed stream still holds
  // whole blocks to decode.
  const std::string whole = Bzip2Of(data, 1);
  // Ten bytes are just the 4-byte stream header and the 6-byte mark of the first block, with no
  // data behind them.
  for (size_t keep : {size_t{0}, size_t{10}, whole.size() / 2}) {
    SCOPED_TRACE(keep);
    MemoryCodec codec(whole.substr(0, keep));
    // The header promises more packed bytes than the file holds.
    const Result r = DecodeEntry(codec, static_cast<int64_t>(data.size()), static_cast<int64_t>(whole.size()));
    EXPECT_NE(r.crc, TestKit::Crc32Of(data));
    EXPECT_LT(r.out.size(), data.size());
    EXPECT_EQ(r.out, data.substr(0, r.out.size()));
  }
  // Only the end-of-stream trailer cut off: every byte is there and the loop ends.
  MemoryCodec codec(whole.substr(0, whole.size() - 1));
  // Asking for five bytes more than exist keeps the decoder reading past the last block into the
  // cut trailer.
  EXPECT_EQ(DecodeEntry(codec, static_cast<int64_t>(data.size()) + 5, static_cast<int64_t>(whole.size())).out, data);
}

TEST_F(UnBZipTest, DamagedDataLeavesPartialOutputAndFailedVerdict) {
  const std::string data = CodecKit::MixedData(600000, 9);
  std::string packed = Bzip2Of(data, 1);
  // The damage lies three quarters in, so with small blocks the earlier ones decode first and the
  // output is partial, not empty.
  packed[packed.size() * 3 / 4] ^= 0x55;
  MemoryCodec codec(packed);
  const Result r = DecodeEntry(codec, static_cast<int64_t>(data.size()), static_cast<int64_t>(packed.size()));
  EXPECT_EQ(r.crc, 0u);  // register 0xFFFFFFFF
  EXPECT_GT(r.out.size(), 0u);
  EXPECT_LT(r.out.size(), data.size());
}

TEST_F(UnBZipTest, OutputStopsAtTheUnpackedSizeAndOnCancel) {
  const std::string data = CodecKit::MixedData(500000, 6);
  const std::string packed = Bzip2Of(data);
  {
    MemoryCodec codec(packed);
    const Result r = DecodeEntry(codec, 1000, static_cast<int64_t>(packed.size()));
    EXPECT_EQ(r.out, data.substr(0, 1000));
  }
  {
    MemoryCodec codec(packed);
    codec.cancel = true;
    const Result r = DecodeEntry(codec, static_cast<int64_t>(data.size()), static_cast<int64_t>(packed.size()));
    EXPECT_TRUE(r.out.empty());
  }
  MemoryCodec empty("");
  // Nothing to decode leaves the register at its start value. This is the raw answer, without the
  // inversion DecodeEntry makes.
  EXPECT_EQ(BZip2DecodeEntry(empty.archive, empty.output, empty.io, 0, 0), 0xFFFFFFFFu);
}

TEST_F(UnBZipTest, StreamOnlyReadsAndMovesForward) {
  const std::string data = CodecKit::MixedData(70000, 3);
  MemoryCodec codec(Bzip2Of(data));
  TBzDecompressStream stream(codec.archive, codec.io, static_cast<int64_t>(data.size()),
                             codec.archive.Size());
  char buffer[100];
  EXPECT_THROW(stream.Write(buffer, 1), Ebz2libError);
  // Seeking forward decodes and drops bytes: 50,000 skipped and 100 read give 50,100, and ten more
  // give the 50,110 expected below. Going back, or to the end, throws.
  EXPECT_EQ(stream.Seek(50000, soBeginning), 50000);
  ASSERT_EQ(stream.Read(buffer, 100), 100);
  EXPECT_EQ(std::string(buffer, 100), data.substr(50000, 100));
  EXPECT_EQ(stream.Seek(10, soCurrent), 50110);
  EXPECT_THROW(stream.Seek(0, soBeginning), Ebz2libError);
  EXPECT_THROW(stream.Seek(0, soEnd), Ebz2libError);
}

// Read up to its end, the stream tells how many packed bytes the bzip2 data
// took, whatever follows it in the source: DecodeBZip2ToEnd answers it so.
TEST_F(UnBZipTest, StreamTellsWhereTheBzip2DataEnds) {
  const std::string data = CodecKit::MixedData(70000, 5);
  const std::string packed = Bzip2Of(data);
  const std::string after = "PK\x07\x08" + std::string(40000, 'x');
  MemoryCodec codec(packed + after);
  // An unpacked size of 0 must not limit the reading here, as the size is not known beforehand.
  TBzDecompressStream stream(codec.archive, codec.io, 0, codec.archive.Size());
  // One byte more than the data makes the read run into the end mark; the count returned is still
  // 70,000.
  std::string decoded(data.size() + 1, '\0');
  EXPECT_EQ(stream.Read(decoded.data(), static_cast<int32_t>(decoded.size())), static_cast<int32_t>(data.size()));
  EXPECT_TRUE(stream.Ended());
  EXPECT_FALSE(stream.DataError());
  EXPECT_EQ(stream.PackedUsed(), static_cast<int64_t>(packed.size()));
}

// Decoded up to its end mark, a bzip2 stream tells how many packed bytes it
// took, whatever follows it in the source (the walk of a ZIP whose sizes
// follow the data finds an entry's end so); data cut short or damaged, and
// a taker that stops, end the decoding without that answer.
TEST_F(UnBZipTest, DecodingToTheEndMarkTellsTheStreamsLength) {
  const std::string data = CodecKit::MixedData(300000, 5);
  const std::string packed = Bzip2Of(data, 1);
  std::string damaged = packed;
  damaged[damaged.size() / 2] ^= 0x10;
  const std::string after = "PK\x07\x08" + std::string(40000, 'x');
  const struct {
    const char* name;
    std::string source;
    size_t stopAfter;  // pieces taken before the taker stops
    TBZip2StreamEnd end;
  } cases[] = {
      {"whole", packed + after, SIZE_MAX, TBZip2StreamEnd::Ended},
      {"cut", packed.substr(0, packed.size() - 100), SIZE_MAX, TBZip2StreamEnd::Damaged},
      {"damaged", damaged + after, SIZE_MAX, TBZip2StreamEnd::Damaged},
      {"stopped", packed + after, 2, TBZip2StreamEnd::Stopped},
  };
  constexpr int32_t kPiece = 64 * 1024;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCodec codec(c.source);
    std::string decoded;
    size_t pieces = 0;
    const TBZip2Decoded result =
        DecodeBZip2ToEnd(codec.archive, codec.archive.Size(), kPiece, [&](const uint8_t* bytes, int32_t size) {
          decoded.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
          // With stopAfter 2 the first piece gives 1 < 2 and goes on, the second gives 2 < 2 and
          // stops, so two full pieces, 131,072 bytes, have been taken.
          return ++pieces < c.stopAfter;
        });
    EXPECT_EQ(result.End, c.end);
    if (c.end == TBZip2StreamEnd::Ended) {
      EXPECT_TRUE(decoded == data);
      EXPECT_EQ(result.Packed, static_cast<int64_t>(packed.size()));
    }
    if (c.end == TBZip2StreamEnd::Stopped) {
      EXPECT_TRUE(decoded == data.substr(0, 2 * kPiece));
    }
  }
}

}  // namespace
