// The pieces every RAR decoder stands on: the bit input, the canonical
// Huffman tables, the window with its filter queue, and the filters.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "Platform/UnRar/RarBitInput.h"
#include "Platform/UnRar/RarFilters.h"
#include "Platform/UnRar/RarHuffman.h"
#include "Platform/UnRar/RarWindow.h"
#include "RarTestStreams.h"

namespace UnRar {
namespace {

using RarTest::BitWriter;
using RarTest::CanonicalCodes;
using RarTest::CollectSink;
using RarTest::PieceSource;

// ---- bit input -------------------------------------------------------------

TEST(RarBitInput, ReadsFirstBitHighestWhateverPiecesTheSourceGives) {
  std::vector<uint8_t> bytes(300);
  std::mt19937 random(7);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  // Bit i counts from the top of byte i / 8, so bit 10 is bit 5 of byte 1. This reference reader
  // shares no code with the input under test.
  auto bitAt = [&](uint64_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1u; };

  for (size_t piece : {1, 3, 7, 64, 1000}) {
    PieceSource source(bytes, piece);
    RarBitInput input(16);  // a small buffer, so refills happen often
    input.Reset(source);
    uint64_t position = 0;
    unsigned width = 1;
    // Stops once fewer than 32 bits are left. The widest read therefore never passes the end of
    // the data, and Overrun must still be false afterwards.
    while (position + 32 <= bytes.size() * 8) {
      uint32_t expected = 0;
      for (unsigned i = 0; i < width; ++i) expected = expected << 1 | bitAt(position + i);
      ASSERT_EQ(input.Read(width), expected) << "piece " << piece << " at bit " << position;
      position += width;
      ASSERT_EQ(input.BitPosition(), position);
      // Widths run 1, 2, ..., 32 and then start again at 1, so reads begin at many different bit
      // offsets and often straddle bytes and refills.
      width = width % 32 + 1;
    }
    EXPECT_FALSE(input.Overrun());
  }
}

TEST(RarBitInput, AlignsToBytesAndReadsThem) {
  const std::vector<uint8_t> bytes = {0xA5, 0x3C, 0xFF, 0x01};
  PieceSource source(bytes, 2);
  RarBitInput input;
  input.Reset(source);
  // 0xA5 is 10100101, so its first three bits are 101, which is 5. The align that follows drops
  // the other five bits and leaves the position at 8.
  EXPECT_EQ(input.Read(3), 0x5u);
  input.AlignToByte();
  EXPECT_EQ(input.BitPosition(), 8u);
  EXPECT_EQ(input.ReadByte(), 0x3C);
  input.AlignToByte();  // already aligned: nothing dropped
  EXPECT_EQ(input.ReadByte(), 0xFF);
}

TEST(RarBitInput, GivesZerosPastTheEndAndThenReportsOverrun) {
  const std::vector<uint8_t> bytes = {0xFF, 0xFF};
  PieceSource source(bytes, 1);
  RarBitInput input;
  input.Reset(source);
  EXPECT_EQ(input.Read(16), 0xFFFFu);
  // Peek takes no bits. The position stays at 16, and the loop below starts exactly at the end of
  // the data.
  EXPECT_EQ(input.Peek(32), 0u);
  EXPECT_FALSE(input.Overrun()) << "peeking past the end is no overrun";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(input.Read(8), 0u);
  EXPECT_FALSE(input.Overrun()) << "a few zero bytes are allowed";
  // This is the ninth zero byte past the end. The eight read in the loop are still tolerated, so
  // the limit lies between 64 and 72 bits past the data.
  input.Read(8);
  EXPECT_TRUE(input.Overrun());
}

TEST(RarBitInput, AFailedSourceOverrunsAtItsEnd) {
  const std::vector<uint8_t> bytes = {1, 2, 3};
  PieceSource source(bytes, 3);
  source.failAtEnd = true;
  RarBitInput input;
  input.Reset(source);
  EXPECT_EQ(input.Read(24), 0x010203u);
  // After a source failure, a mere peek past the end already counts as an overrun. With a source
  // that just ends, the same peek is tolerated.
  input.Peek(8);
  EXPECT_TRUE(input.Overrun());
}

// ---- Huffman tables --------------------------------------------------------

// Encodes `symbols` with the canonical code of `lengths` and decodes them back.
void ExpectRoundTrip(const std::vector<uint8_t>& lengths, const std::vector<unsigned>& symbols) {
  RarHuffmanTable table;
  // ASSERT macros leave only this helper, not the test that called it, so a failed Build skips the
  // decoding but the caller goes on with its next case.
  ASSERT_TRUE(table.Build(lengths.data(), static_cast<unsigned>(lengths.size())));
  const auto codes = CanonicalCodes(lengths);
  BitWriter writer;
  for (unsigned symbol : symbols) writer.Put(codes[symbol], lengths[symbol]);
  const std::vector<uint8_t> bytes = writer.Finish();
  PieceSource source(bytes, 5);
  RarBitInput input;
  input.Reset(source);
  for (unsigned symbol : symbols) ASSERT_EQ(table.Decode(input), symbol);
  EXPECT_FALSE(input.Overrun());
}

TEST(RarHuffmanTable, DecodesCanonicalCodesOfEveryLength) {
  struct Case {
    const char* what;
    std::vector<uint8_t> lengths;
  };
  // The code space is filled exactly: 1/2 + 1/4 + ... + 1/2^15 makes 1 - 1/2^15, and the second
  // 15-bit code supplies the missing 1/2^15.
  std::vector<uint8_t> deep(16);  // lengths 1, 2, ..., 15, 15: a complete code
  for (unsigned i = 0; i < 15; ++i) deep[i] = static_cast<uint8_t>(i + 1);
  deep[15] = 15;
  std::vector<uint8_t> flat(306, 0);  // a main table: 256 codes of 8 bits and 50 unused
  std::fill(flat.begin(), flat.begin() + 256, 8);
  std::vector<uint8_t> mixed(306, 0);
  std::mt19937 random(3);
  // The same index may be drawn twice, so there are at most 200 codes. Each has at least 9 bits,
  // and 200/512 of the code space is less than half, so Build has no reason to refuse them
  // whatever the generator gives.
  for (unsigned i = 0; i < 200; ++i) mixed[random() % 306] = static_cast<uint8_t>(9 + random() % 7);
  const Case cases[] = {
      {"codes of 1 to 15 bits", deep},
      {"a full byte table with gaps", flat},
      {"sparse long codes only (incomplete)", mixed},
      {"two codes", {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned> symbols;
    for (unsigned round = 0; round < 3; ++round) {
      for (unsigned s = 0; s < c.lengths.size(); ++s) {
        // Symbols of length 0 have no code and cannot be encoded. The others enter the list once
        // per round, three times in all, before the shuffle mixes short and long codes.
        if (c.lengths[s] != 0) symbols.push_back(s);
      }
    }
    std::shuffle(symbols.begin(), symbols.end(), random);
    ExpectRoundTrip(c.lengths, symbols);
  }
}

TEST(RarHuffmanTable, ASingleCodeDecodesOnlyItsOwnBits) {
  const std::vector<uint8_t> lengths = {0, 0, 1, 0};
  RarHuffmanTable table;
  ASSERT_TRUE(table.Build(lengths.data(), 4));
  const std::vector<uint8_t> bytes = {0x7F, 0xFF, 0xFF, 0xFF};  // one 0 bit, then ones
  PieceSource source(bytes, 4);
  RarBitInput input;
  input.Reset(source);
  // The one code is a single 0 bit and belongs to symbol 2. The next bit is a 1, which begins no
  // code at all.
  EXPECT_EQ(table.Decode(input), 2u);
  EXPECT_EQ(table.Decode(input), RarHuffmanTable::kInvalidSymbol);
  EXPECT_EQ(input.BitPosition(), 1u) << "an invalid code takes no bits";
}

TEST(RarHuffmanTable, RefusesLengthsThatOverfillTheCodeSpace) {
  RarHuffmanTable table;
  const std::vector<uint8_t> threeOfOne = {1, 1, 1};
  EXPECT_FALSE(table.Build(threeOfOne.data(), 3));
  // 32769 / 2048 is 16 in integers, plus 1 makes 17. Sixteen 4-bit codes fill the space exactly,
  // so the seventeenth is the smallest possible excess at this length.
  std::vector<uint8_t> justOver(32769 / 2048 + 1, 4);  // 17 codes of 4 bits
  EXPECT_FALSE(table.Build(justOver.data(), static_cast<unsigned>(justOver.size())));
  // These two lengths leave almost half of the code space free, so only the 16 itself can be the
  // reason for the refusal.
  const std::vector<uint8_t> tooLong = {16, 1};
  EXPECT_FALSE(table.Build(tooLong.data(), 2));

  // A refused table decodes nothing, whatever the bits.
  const std::vector<uint8_t> bytes(8, 0);
  PieceSource source(bytes, 8);
  RarBitInput input;
  input.Reset(source);
  // In a canonical code the first code is made of zeros, so zero bits would expose entries left
  // over from a refused Build.
  EXPECT_EQ(table.Decode(input), RarHuffmanTable::kInvalidSymbol);

  const std::vector<uint8_t> none(20, 0);
  ASSERT_TRUE(table.Build(none.data(), 20)) << "a table without codes is fine until it is used";
  EXPECT_EQ(table.Decode(input), RarHuffmanTable::kInvalidSymbol);
}

// ---- window ------------------------------------------------------------------

TEST(RarWindow, CopiesOverlappingRunsAndRefusesDistancesBeforeTheData) {
  RarWindow window;
  ASSERT_TRUE(window.Reserve(1 << 16));
  CollectSink sink;
  // The entry size is the sum of the steps below: three bytes put, then copies of 5, 7 and 20.
  window.StartEntry(sink, 3 + 5 + 7 + 20);
  for (char c : std::string("abc")) window.Put(static_cast<uint8_t>(c));
  // Distance 0 points at no earlier byte, and distance 4 reaches one byte before the three
  // written. Neither refused copy may add output, which the final comparison confirms.
  EXPECT_FALSE(window.Copy(0, 1));
  EXPECT_FALSE(window.Copy(4, 1));
  EXPECT_TRUE(window.Copy(1, 5));   // ccccc
  EXPECT_TRUE(window.Copy(3, 7));   // ccccccc
  // Fifteen bytes exist by now. The copy repeats all of them and then takes the first five of its
  // own output to reach 20.
  EXPECT_TRUE(window.Copy(15, 20));  // the whole of it again, overlapping
  EXPECT_EQ(window.Finish(), UnpackStatus::Done);
  const std::string decoded = "abc" + std::string(12, 'c');
  EXPECT_EQ(sink.data, decoded + decoded + decoded.substr(0, 5));
}

TEST(RarWindow, WritesLargeBlocksAndWrapsAroundTheRing) {
  RarWindow window;
  ASSERT_TRUE(window.Reserve(1 << 16));
  CollectSink sink;
  const size_t total = 1 << 20;
  window.StartEntry(sink, total);
  std::string expected;
  uint32_t seed = 1;
  while (expected.size() < total) {
    // FlushDue is asked before each Put or Copy, so pending output goes to the sink during the
    // entry and not only in Finish. The entry is sixteen times the reserved size.
    if (window.FlushDue()) {
      ASSERT_TRUE(window.Flush());
    }
    if (expected.size() > 1000 && seed % 3 == 0) {
      // The distance lies between 1 and the smaller of 40000 and the bytes written so far, so it
      // stays below the reserved 65536 and Copy must accept it.
      const size_t distance = 1 + seed % 40000 % expected.size();
      const size_t length = std::min<size_t>(2 + seed % 300, total - expected.size());
      ASSERT_TRUE(window.Copy(distance, length));
      // Appending one byte at a time moves the source along with the end of the string, so a
      // distance shorter than the length repeats its own output, as Copy must.
      for (size_t i = 0; i < length; ++i) expected += expected[expected.size() - distance];
    } else {
      const char c = static_cast<char>(seed >> 24);
      window.Put(static_cast<uint8_t>(c));
      expected += c;
    }
    // Unsigned arithmetic wraps modulo 2^32, which gives the same sequence on each run. Literals
    // come from the top byte because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245 + 12345;
  }
  EXPECT_EQ(window.Finish(), UnpackStatus::Done);
  EXPECT_EQ(sink.data, expected);
  EXPECT_LT(sink.writes, 60u) << "blocks, not bytes";
}

TEST(RarWindow, ClipsToTheEntrySizeAndFailsShortEntries) {
  RarWindow window;
  ASSERT_TRUE(window.Reserve(1 << 16));
  CollectSink sink;
  window.StartEntry(sink, 4);
  // Two bytes more than the entry holds: they must be dropped without turning the result into an
  // error.
  for (int i = 0; i < 6; ++i) window.Put('x');
  EXPECT_EQ(window.Finish(), UnpackStatus::Done);
  EXPECT_EQ(sink.data, "xxxx");

  CollectSink shortSink;
  window.StartEntry(shortSink, 10);
  window.Put('y');
  EXPECT_EQ(window.Finish(), UnpackStatus::BadData);

  CollectSink refusing;
  // The single byte completes the entry, so a refusal by the sink is the one thing that can go
  // wrong, and it must come back as Stopped and not as BadData.
  refusing.refuse = true;
  window.StartEntry(refusing, 1);
  window.Put('z');
  EXPECT_EQ(window.Finish(), UnpackStatus::Stopped);
}

TEST(RarWindow, KeepsItsDataForTheNextEntryOfASolidStream) {
  RarWindow window;
  ASSERT_TRUE(window.Reserve(1 << 16));
  CollectSink first, second;
  window.StartEntry(first, 3);
  for (char c : std::string("abc")) window.Put(static_cast<uint8_t>(c));
  ASSERT_EQ(window.Finish(), UnpackStatus::Done);
  window.StartEntry(second, 6);
  EXPECT_EQ(window.Produced(), 0u);
  // Produced has gone back to 0, yet the copy reaches the three bytes of the entry before.
  // StartEntry restarts the count but keeps the history; only Reset drops it.
  ASSERT_TRUE(window.Copy(3, 6));
  ASSERT_EQ(window.Finish(), UnpackStatus::Done);
  EXPECT_EQ(second.data, "abcabc");
  window.Reset();
  window.StartEntry(second, 1);
  EXPECT_FALSE(window.Copy(1, 1)) << "after a reset nothing is behind";
}

RarFilter DeltaFilter(uint64_t start, uint32_t length, uint32_t channels) {
  RarFilter filter;
  filter.kind = RarFilterKind::Delta;
  filter.start = start;
  filter.length = length;
  filter.channels = channels;
  return filter;
}

TEST(RarWindow, FiltersTheirBlocksOnlyOnceTheBlocksAreComplete) {
  RarWindow window;
  ASSERT_TRUE(window.Reserve(1 << 16));
  CollectSink sink;
  window.StartEntry(sink, 12);
  // The filter covers bytes 4 to 7. Six bytes put before the flush end in the middle of that
  // block, so only bytes 0 to 3 may leave.
  ASSERT_TRUE(window.AddFilter(DeltaFilter(4, 4, 1)));
  for (int i = 0; i < 6; ++i) window.Put(static_cast<uint8_t>(0xFF));  // -1: counts up by one
  ASSERT_TRUE(window.Flush());
  EXPECT_EQ(sink.data.size(), 4u) << "raw bytes before the block, then waiting for it";
  for (int i = 0; i < 6; ++i) window.Put(static_cast<uint8_t>(0xFF));
  EXPECT_EQ(window.Finish(), UnpackStatus::Done);
  // Delta subtracts each packed byte from the previous result, starting at 0: 0 - (-1) is 1, then
  // 2, 3 and 4. The bytes on both sides of the block pass through unchanged.
  EXPECT_EQ(sink.data, std::string("\xFF\xFF\xFF\xFF\x01\x02\x03\x04\xFF\xFF\xFF\xFF", 12));
}

TEST(RarWindow, ChainsFiltersOnTheSameBlockOnlyWhenAsked) {
  for (bool chaining : {true, false}) {
    RarWindow window;
    ASSERT_TRUE(window.Reserve(1 << 16));
    window.SetFilterChaining(chaining);
    CollectSink sink;
    window.StartEntry(sink, 4);
    ASSERT_TRUE(window.AddFilter(DeltaFilter(0, 4, 1)));
    // The second filter has the same start and length as the first. AddFilter accepts it in both
    // modes, and only the output shows whether it ran.
    ASSERT_TRUE(window.AddFilter(DeltaFilter(0, 4, 1)));
    for (int i = 0; i < 4; ++i) window.Put(static_cast<uint8_t>(0xFF));
    EXPECT_EQ(window.Finish(), UnpackStatus::Done);
    // Once: 1 2 3 4; twice: the differences of that, -1 -3 -6 -10.
    EXPECT_EQ(sink.data, chaining ? std::string("\xFF\xFD\xFA\xF6") : std::string("\x01\x02\x03\x04"));
  }
}

TEST(RarWindow, FailsAFilterBlockLargerThanItCanHold) {
  RarWindow window;
  ASSERT_TRUE(window.Reserve(1 << 16));
  CollectSink sink;
  window.StartEntry(sink, 1 << 20);
  // The block is 131072 bytes, twice the reserved size. AddFilter takes it all the same, and the
  // error appears later in Flush, when the block cannot be collected.
  ASSERT_TRUE(window.AddFilter(DeltaFilter(0, 1 << 17, 1)));
  bool failed = false;
  for (int i = 0; i < (1 << 17) && !failed; ++i) {
    if (window.FlushDue()) failed = !window.Flush();
    window.Put(0);
  }
  EXPECT_TRUE(failed);
  // Flush returns only a bool, so the reason for the failure is asked for separately.
  EXPECT_EQ(window.FlushFailure(), UnpackStatus::BadData);
}

// ---- filters -----------------------------------------------------------------

// What the packer did: CALL targets made absolute.
void MakeCallsAbsolute(std::vector<uint8_t>& data, uint32_t fileOffset, bool jumpsToo) {
  // An opcode needs four address bytes after it, so the scan ends when fewer than five bytes
  // remain.
  for (uint32_t pos = 0; pos + 4 < data.size();) {
    const uint8_t opcode = data[pos++];
    if (opcode != 0xE8 && !(jumpsToo && opcode == 0xE9)) continue;
    // pos has already moved past the opcode, so the offset is that of the address field, not of
    // the opcode.
    const int32_t offset = static_cast<int32_t>(pos + fileOffset);
    int32_t address;
    std::memcpy(&address, &data[pos], 4);
    if (address >= -offset && address < 0x1000000 - offset) {
      const int32_t absolute = address + offset;
      const int32_t stored = absolute >= 0x1000000 ? absolute - 0x1000000 : absolute;
      std::memcpy(&data[pos], &stored, 4);
    }
    // The address bytes are skipped even if they were left unchanged. An 0xE8 inside them is no
    // opcode, and the decoder has to step the same way or lose its place.
    pos += 4;
  }
}

TEST(RarFilters, CallAndJumpAddressesComeBack) {
  std::vector<uint8_t> code(4096);
  std::mt19937 random(11);
  for (size_t i = 0; i < code.size(); ++i) {
    // Opcodes fall inside the address fields of others on purpose: the one at 7 is followed by an
    // 0xE9 at 11, which is the last byte of its address.
    code[i] = i % 7 == 0 ? 0xE8 : i % 11 == 0 ? 0xE9 : static_cast<uint8_t>(random() % 64);
  }
  for (bool jumpsToo : {false, true}) {
    for (uint32_t fileOffset : {0u, 5000u}) {
      std::vector<uint8_t> packed = code;
      MakeCallsAbsolute(packed, fileOffset, jumpsToo);
      // If packing had changed nothing, the comparison after the filter would prove nothing.
      ASSERT_NE(packed, code);
      RarFilter filter;
      filter.kind = jumpsToo ? RarFilterKind::E8E9 : RarFilterKind::E8;
      filter.length = static_cast<uint32_t>(packed.size());
      // The call filters work in place: no second buffer is passed, and the result is the input
      // pointer.
      EXPECT_EQ(RunFilter(filter, packed.data(), nullptr, fileOffset), packed.data());
      EXPECT_EQ(packed, code) << "jumps " << jumpsToo << " offset " << fileOffset;
    }
  }
}

TEST(RarFilters, ArmBranchTargetsComeBack) {
  std::vector<uint8_t> code(64, 0);
  for (uint32_t pos = 0; pos < code.size(); pos += 8) {
    const uint32_t relative = 0x100 + pos;
    // Branches count in words of four bytes. At pos 8 the relative target 264 becomes 264 + 1008 /
    // 4 = 516. The 1000 must match the file offset given to RunFilter below.
    const uint32_t absolute = relative + (1000 + pos) / 4;
    code[pos] = static_cast<uint8_t>(absolute);
    code[pos + 1] = static_cast<uint8_t>(absolute >> 8);
    code[pos + 2] = static_cast<uint8_t>(absolute >> 16);
    code[pos + 3] = 0xEB;
  }
  RarFilter filter;
  filter.kind = RarFilterKind::Arm;
  filter.length = static_cast<uint32_t>(code.size());
  RunFilter(filter, code.data(), nullptr, 1000);
  for (uint32_t pos = 0; pos < code.size(); pos += 8) {
    EXPECT_EQ(code[pos] | code[pos + 1] << 8 | code[pos + 2] << 16, static_cast<int>(0x100 + pos));
  }
}

TEST(RarFilters, DeltaRestoresInterleavedChannelsAndRefusesNone) {
  const std::vector<uint8_t> original = {10, 100, 12, 90, 15, 80, 15, 85};
  std::vector<uint8_t> packed;  // channel by channel, as differences
  for (unsigned channel = 0; channel < 2; ++channel) {
    uint8_t previous = 0;
    for (size_t i = channel; i < original.size(); i += 2) {
      // Each channel starts from 0. The first gives 246, 254, 253, 0 and the second 156, 10, 10,
      // 251, modulo 256, one after the other in the packed block.
      packed.push_back(static_cast<uint8_t>(previous - original[i]));
      previous = original[i];
    }
  }
  std::vector<uint8_t> out(original.size());
  RarFilter filter = DeltaFilter(0, static_cast<uint32_t>(packed.size()), 2);
  // Delta spreads the channels apart again, so it needs a second buffer and returns that one.
  EXPECT_EQ(RunFilter(filter, packed.data(), out.data(), 0), out.data());
  EXPECT_EQ(out, original);
  filter.channels = 0;
  EXPECT_EQ(RunFilter(filter, packed.data(), out.data(), 0), nullptr);
}

TEST(RarFilters, ImageSettingsThatDoNotFitTheBlockAreRefused) {
  std::vector<uint8_t> block(30), spare(30);
  RarFilter filter;
  filter.kind = RarFilterKind::Rgb;
  filter.length = 30;
  // The three cases are a line too short for a three-byte pixel, a line longer than the block of
  // 30, and a red position beyond the last byte of a pixel.
  for (auto [lineBytes, red] : {std::pair<uint32_t, uint32_t>{2, 0}, {40, 0}, {9, 3}}) {
    filter.channels = lineBytes;
    filter.redPosition = red;
    EXPECT_EQ(RunFilter(filter, block.data(), spare.data(), 0), nullptr) << lineBytes << " " << red;
  }
  filter.channels = 9;
  filter.redPosition = 2;
  EXPECT_EQ(RunFilter(filter, block.data(), spare.data(), 0), spare.data());
}

}  // namespace
}  // namespace UnRar
