/*
 * Checks a decoder for Deflate and Deflate64 against streams packed by zlib, by the 7zz tool and
 * bit by bit by hand. Most tests pass their packed bytes to Decode, which runs Inflate64Decode
 * over an in-memory codec and collects the output, the result code and the CRC. DecodeInPieces
 * drives TInflater directly instead, to test stopping and resuming between input slices. The
 * running CRC lives in the shared engine context, so it has to be seeded before each decode whose
 * checksum is compared.
 */
#include "Exe/Archive/Engine/dozInflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "CodecKit.h"

namespace {

using CodecKit::BitWriter;
using CodecKit::MemoryCodec;

class Inflate64Test : public CodecKit::CodecTest {};

using CodecKit::RawDeflate;

std::string GzipMember(const std::string& data, const std::string& name) {
  z_stream z{};
  // Window bits 31 are 15 for a 32 KB window plus 16, which makes zlib write a gzip wrapper
  // instead of its own.
  deflateInit2(&z, 6, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(const_cast<char*>(name.c_str()));
  // zlib keeps a pointer to this header, so it must be set after deflateInit2 and stay alive until
  // deflate has written it. With only the name set, the header is 10 bytes, the name and its
  // terminating zero.
  deflateSetHeader(&z, &header);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // A single Z_FINISH call completes the stream only if the whole output fits, hence the buffer
  // sized from deflateBound. The resize then cuts it to the bytes written.
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Decoded {
  std::string out;
  int code = 99;
  uint32_t crc = 0;
};

Decoded Decode(const std::string& packed, int mode, TGzipMemberFields* gzip = nullptr) {
  MemoryCodec codec(packed);
  TDecodeParams params;
  params.PackedSize = static_cast<int64_t>(packed.size());
  // CRC-32 starts from all ones and is inverted at the end. Leaving out the seed would carry over
  // the previous decode's value; with it, empty output gives 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  Decoded d;
  Inflate64Decode(codec.archive, codec.output, codec.io, mode, params, gzip, &d.code);
  d.out = codec.out;
  d.crc = EngineContext().Crc.Crc32 ^ 0xFFFFFFFFu;
  return d;
}

// The resumable decoder fed `piece` bytes at a time, window written out as asked.
std::string DecodeInPieces(const std::string& packed, int mode, size_t piece, TInflater::TStatus& last) {
  TInflater inflater(mode);
  std::string out;
  size_t offset = 0;
  for (;;) {
    const size_t size = std::min(piece, packed.size() - offset);
    const uint8_t* next = reinterpret_cast<const uint8_t*>(packed.data()) + offset;
    size_t avail = size;
    const bool ends = offset + size == packed.size();
    last = inflater.Decode(next, avail);
    // Decode lowers avail by what it consumed, so only those bytes are skipped and the rest are
    // offered again in the next round.
    offset += size - avail;
    // Pending output is copied before MarkWritten releases it, and before the status is examined,
    // so the bytes decoded just before the end or an error are kept.
    out.append(reinterpret_cast<const char*>(inflater.Pending()), inflater.PendingSize());
    inflater.MarkWritten();
    if (last == TInflater::sStreamEnd || last == TInflater::sBadData) break;
    // Wanting input after the last slice means the stream is cut short; without this exit the loop
    // would go on offering empty slices.
    if (last == TInflater::sNeedInput && ends) break;
  }
  return out;
}

// A fixed-Huffman block writer for hand-made streams.
class FixedBlockWriter {
 public:
  // A block opens with the final flag in one bit, then the block type in two bits, where 1 stands
  // for the fixed Huffman codes.
  explicit FixedBlockWriter(bool final = true) {
    bits.Put(final ? 1 : 0, 1);
    bits.Put(1, 2);
  }
  // Fixed codes for bytes 0 to 143 have 8 bits and start at 0x30; the others have 9 bits and start
  // at 0x190. So 'a' (0x61) becomes 0x91, and byte 200 becomes 0x190 + 56 = 0x1C8.
  void Literal(uint8_t byte) {
    if (byte < 144)
      bits.PutCode(0x30 + byte, 8);
    else
      bits.PutCode(0x190 + byte - 144, 9);
  }
  // Symbols up to 279 take 7 bits, the rest 8 bits from 0xC0, so 285 becomes 0xC5. A value below
  // 256 would wrap around in the unsigned subtraction.
  void Symbol(unsigned symbol) {  // 256..287
    if (symbol < 280)
      bits.PutCode(symbol - 256, 7);
    else
      bits.PutCode(0xC0 + symbol - 280, 8);
  }
  // Huffman codes enter the stream from their highest bit and extra bits from their lowest, hence
  // PutCode for one and Put for the other.
  void Distance(unsigned code, uint32_t extra, unsigned extraBits) {
    bits.PutCode(code, 5);
    bits.Put(extra, extraBits);
  }
  void End() { Symbol(256); }
  BitWriter bits;
};

TEST_F(Inflate64Test, PlainDeflateFromZlibAtEveryLevelAndStrategy) {
  const std::string data = CodecKit::MixedData(300000);
  for (int level : {0, 1, 6, 9}) {
    // Level 0 yields stored blocks, Z_FIXED keeps to the fixed codes and Z_HUFFMAN_ONLY emits no
    // matches, so the combinations reach different block decoders.
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
      SCOPED_TRACE("level " + std::to_string(level) + " strategy " + std::to_string(strategy));
      const Decoded d = Decode(RawDeflate(data, level, strategy), kInflatePlain);
      EXPECT_EQ(d.code, kDecodeDone);
      EXPECT_EQ(d.out, data);
      EXPECT_EQ(d.crc, TestKit::Crc32Of(data));
    }
  }
}

TEST_F(Inflate64Test, ResumesAtAnyInputBoundary) {
  const std::string data = CodecKit::MixedData(120000, 7);
  for (int level : {0, 6}) {
    const std::string packed = RawDeflate(data, level);
    // One-byte slices force a stop inside codes, extra bits and stored block headers, so the
    // decoder must carry partial bits from call to call.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE("level " + std::to_string(level) + " piece " + std::to_string(piece));
      TInflater::TStatus last;
      EXPECT_EQ(DecodeInPieces(packed, kInflatePlain, piece, last), data);
      EXPECT_EQ(last, TInflater::sStreamEnd);
    }
  }
}

TEST_F(Inflate64Test, Deflate64EntriesWrittenBy7zz) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string data = CodecKit::MixedData(1500000, 99);
  for (const char* level : {"-mx=1", "-mx=5", "-mx=9"}) {
    SCOPED_TRACE(level);
    const std::string zip = CodecKit::SevenZipArchive(dir, data, {"-mm=Deflate64", level});
    ASSERT_FALSE(zip.empty());
    const auto entries = CodecKit::WalkLocalHeaders(zip);
    ASSERT_EQ(entries.size(), 1u);
    // Method 9 is Deflate64 in ZIP, while 8 is plain Deflate. This makes sure the archive really
    // exercises the larger alphabet.
    ASSERT_EQ(entries[0].method, 9);
    const Decoded d = Decode(CodecKit::EntryData(zip, entries[0]), kInflate64);
    EXPECT_EQ(d.code, kDecodeDone);
    EXPECT_EQ(d.out, data);
    EXPECT_EQ(d.crc, entries[0].crc);
    // The same data read with a 32 KB window and the plain alphabet must not pass.
    EXPECT_NE(Decode(CodecKit::EntryData(zip, entries[0]), kInflatePlain).out, data);
  }
}

TEST_F(Inflate64Test, Deflate64LongestLengthAndFarthestDistance) {
  // 'a', then length code 285 with 16 extra bits (65,538 bytes) at distance 1,
  // then 300 bytes from 65,536 back (distance code 31 in a fixed block).
  FixedBlockWriter w;
  w.Literal('a');
  w.Literal('b');
  // In Deflate64, code 285 has base 3 and 16 extra bits, so 0xFFFF gives 3 + 65535 = 65538.
  // Distance 1 then repeats the 'b' just written.
  w.Symbol(285);
  w.bits.Put(0xFFFF, 16);
  w.Distance(0, 0, 0);
  w.Literal('c');
  w.Symbol(284);  // base 227, 5 extra bits: 227 + 31 = 258
  w.bits.Put(31, 5);
  // Distance code 31 starts at 49153; the extra value 16383 fills all 14 bits and reaches 65536.
  w.Distance(31, 65536 - 49153, 14);
  w.End();
  std::string expected = "ab";
  for (int i = 0; i < 65538; ++i) expected += expected[expected.size() - 1];
  expected += 'c';
  // By now 2 + 65538 + 1 = 65541 bytes exist, so the copy starts at index 5, inside the run of
  // 'b'.
  for (int i = 0; i < 258; ++i) expected += expected[expected.size() - 65536];
  const Decoded d = Decode(w.bits.Bytes(), kInflate64);
  EXPECT_EQ(d.code, kDecodeDone);
  EXPECT_EQ(d.out, expected);

  // In plain mode code 285 means 258 with no extra bits and code 31 is invalid.
  const Decoded plain = Decode(w.bits.Bytes(), kInflatePlain);
  // Plain mode leaves the sixteen one bits unread after code 285, so the next five are taken as
  // distance code 31 and rejected.
  EXPECT_EQ(plain.code, kDecodeBadData);
}

// The match comes before any output, so it reaches 20 bytes into history that was never written.
// The decoder must treat that history as zeros and not as bad data, unlike zlib's default.
TEST_F(Inflate64Test, DistancesBeforeTheFirstByteReadZeros) {
  FixedBlockWriter w;
  w.Symbol(259);  // length 5
  w.Distance(8, 3, 3);  // 17 + 3 = 20
  w.Literal('z');
  w.End();
  for (int mode : {kInflatePlain, kInflate64}) {
    const Decoded d = Decode(w.bits.Bytes(), mode);
    EXPECT_EQ(d.code, kDecodeDone);
    EXPECT_EQ(d.out, std::string(5, '\0') + "z");
  }
}

TEST_F(Inflate64Test, StoredBlockWithWrongComplementFails) {
  std::string stored = RawDeflate("hello, stored world", 0);
  ASSERT_EQ(Decode(stored, kInflatePlain).out, "hello, stored world");
  // Byte 0 holds the block header, bytes 1 and 2 the length and bytes 3 and 4 its complement.
  // Length 19 is 0x13, so the low complement byte 0xEC turns into 0xED. The mismatch must be found
  // before any byte is copied out.
  stored[3] = static_cast<char>(stored[3] ^ 0x01);  // NLEN's low byte
  const Decoded d = Decode(stored, kInflatePlain);
  EXPECT_EQ(d.code, kDecodeBadData);
  EXPECT_TRUE(d.out.empty());
}

// A dynamic block with one distance code of length 1: incomplete, accepted.
TEST_F(Inflate64Test, LoneDistanceCodeOfLengthOneIsAccepted) {
  std::vector<uint8_t> literalLengths(258, 9);
  literalLengths[256] = 2;
  literalLengths[257] = 2;  // with 256 nine-bit codes: 1/2 + 1/4 + 1/4
  const std::vector<uint8_t> distanceLengths = {1};
  BitWriter w;
  // The header says final block, type 2 (dynamic). The three counts that follow are stored less
  // their minimums of 257, 1 and 4.
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(258 - 257, 5);
  w.Put(1 - 1, 5);
  w.Put(19 - 4, 4);
  // Code-length code: symbols 0..15 all of length 4 (complete), 16..18 unused.
  static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (uint8_t symbol : order) w.Put(symbol < 16 ? 4 : 0, 3);
  // With sixteen symbols all of length 4, the canonical code of each symbol equals its own value,
  // so a length can be written directly as its code.
  for (uint8_t length : literalLengths) w.PutCode(length, 4);
  for (uint8_t length : distanceLengths) w.PutCode(length, 4);
  const auto literalCodes = CodecKit::CanonicalCodes(literalLengths);
  const auto distanceCodes = CodecKit::CanonicalCodes(distanceLengths);
  w.PutCode(literalCodes['x'], 9);
  w.PutCode(literalCodes[257], 2);  // length 3
  w.PutCode(distanceCodes[0], 1);   // distance 1
  w.PutCode(literalCodes[256], 2);
  const Decoded d = Decode(w.Bytes(), kInflatePlain);
  EXPECT_EQ(d.code, kDecodeDone);
  EXPECT_EQ(d.out, "xxxx");

  THuffTable table;
  const uint8_t one[1] = {1};
  THuffEntry leaves[1] = {{0, 0, 1}};
  // One code of length 1 fills half the code space, which is incomplete; three of them would need
  // 3/2 of it, which is invalid.
  EXPECT_EQ(BuildHuffTable(one, 1, 6, leaves, table), kTableIncomplete);
  const uint8_t oversubscribed[3] = {1, 1, 1};
  THuffEntry three[3] = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
  EXPECT_EQ(BuildHuffTable(oversubscribed, 3, 6, three, table), kTableInvalid);
}

TEST_F(Inflate64Test, TruncatedInputEndsWithoutHanging) {
  const std::string data = CodecKit::MixedData(200000, 3);
  const std::string packed = RawDeflate(data, 6);
  // The cuts range from no input at all to a single missing byte. Each must be reported as ended
  // input, with the output a correct prefix of the data.
  for (size_t keep : {size_t{0}, size_t{1}, packed.size() / 3, packed.size() - 1}) {
    SCOPED_TRACE(keep);
    const Decoded d = Decode(packed.substr(0, keep), kInflatePlain);
    EXPECT_EQ(d.code, kDecodeInputEnded);
    EXPECT_LE(d.out.size(), data.size());
    EXPECT_EQ(d.out, data.substr(0, d.out.size()));
  }
}

TEST_F(Inflate64Test, DamagedStreamsEndCleanly) {
  const std::string data = CodecKit::MixedData(60000, 11);
  const std::string packed = RawDeflate(data, 9);
  uint32_t noise = 1;
  for (int round = 0; round < 300; ++round) {
    std::string damaged = packed;
    noise = noise * 1103515245u + 12345u;
    // The XOR value lies between 1 and 255, never 0, so every round really changes a byte. The
    // fixed starting noise repeats the same damage on each run.
    damaged[(noise >> 8) % damaged.size()] ^= static_cast<char>(1 + (noise >> 24) % 255);
    for (int mode : {kInflatePlain, kInflate64}) {
      const Decoded d = Decode(damaged, mode);
      // Only the result code is checked, since a damaged stream may still decode to some other
      // output.
      EXPECT_TRUE(d.code == kDecodeDone || d.code == kDecodeBadData || d.code == kDecodeInputEnded) << d.code;
    }
  }
}

TEST_F(Inflate64Test, GzipMembersDecodeIntoOneOutputEachWithItsOwnCrc) {
  const std::string first = CodecKit::MixedData(50000, 21);
  const std::string second = "the second member\n" + CodecKit::MixedData(40000, 22);
  const std::string memberA = GzipMember(first, "first.txt");
  const std::string memberB = GzipMember(second, "second.txt");
  // The caller has read the first member's header (10 bytes + name).
  const size_t dataStart = 10 + std::string("first.txt").size() + 1;
  // The name has 9 characters, so 10 + 9 + 1 = 20 header bytes are cut off. The decoder starts at
  // compressed data, then has to get through the first trailer and the second header itself.
  const std::string packed = memberA.substr(dataStart) + memberB;
  TGzipMemberFields gzip;
  const Decoded d = Decode(packed, kInflatePlain, &gzip);
  EXPECT_EQ(d.code, kDecodeDone);
  EXPECT_EQ(d.out, first + second);
  EXPECT_EQ(gzip.TrailerCrc, TestKit::Crc32Of(second));
  // The CRC restarts with each member, so the value left at the end covers the second one alone,
  // not the joined output.
  EXPECT_EQ(d.crc, TestKit::Crc32Of(second));
  EXPECT_EQ(gzip.Header[0], 0x1F);
  EXPECT_EQ(gzip.Header[1], 0x8B);
}

TEST_F(Inflate64Test, WriteFailureAndCancelStopDecoding) {
  const std::string data = CodecKit::MixedData(400000, 5);
  const std::string packed = RawDeflate(data, 6);
  {
    MemoryCodec codec(packed, 40000);
    TDecodeParams params;
    params.PackedSize = static_cast<int64_t>(packed.size());
    int code = 0;
    EXPECT_FALSE(Inflate64Decode(codec.archive, codec.output, codec.io, kInflatePlain, params, nullptr, &code));
    EXPECT_EQ(code, kDecodeWriteFailed);
  }
  {
    MemoryCodec codec(packed);
    // The callback raises the cancel flag at the first progress report, and decoding must then
    // stop before the full output is written.
    codec.io.Progress = [&codec](int64_t, int64_t) { codec.cancel = true; };
    TDecodeParams params;
    params.PackedSize = static_cast<int64_t>(packed.size());
    int code = 0;
    EXPECT_FALSE(Inflate64Decode(codec.archive, codec.output, codec.io, kInflatePlain, params, nullptr, &code));
    EXPECT_EQ(code, kDecodeCancelled);
    EXPECT_LT(codec.out.size(), data.size());
  }
}

TEST_F(Inflate64Test, NeverReadsBeyondThePackedSize) {
  const std::string data = CodecKit::MixedData(100000, 8);
  const std::string packed = RawDeflate(data, 6);
  MemoryCodec codec(packed + std::string(5000, 'J'));
  TDecodeParams params;
  params.PackedSize = static_cast<int64_t>(packed.size());
  EXPECT_TRUE(Inflate64Decode(codec.archive, codec.output, codec.io, kInflatePlain, params));
  EXPECT_EQ(codec.out, data);
  // The archive must stand exactly at the end of the packed data, with the 5000 following bytes
  // unread, even if the decoder reads its input in larger blocks.
  EXPECT_EQ(codec.archive.Position(), static_cast<int64_t>(packed.size()));
  EXPECT_EQ(codec.remaining, 5000);
}

}  // namespace
