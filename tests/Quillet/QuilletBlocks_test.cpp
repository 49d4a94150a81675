// Blocks built field by field: run expansion, block limits and every kind of
// damaged field.
#include "tests/Quillet/BlockStreamKit.h"
#include "tests/Quillet/QuilletLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

namespace {

using BlockStreamKit::BitWriter;
using BlockStreamKit::BlockFields;
using BlockStreamKit::EncodeBlock;
using BlockStreamKit::WriteStream;
using QuilletTest::Decode;

// Checks run expansion, the block size limit, damaged fields and truncated input on streams built
// from single blocks. Valid streams go through DecodeBoth, which expects fast and small mode to
// reach the end marker with equal output and returns the fast mode's bytes. Damaged ones come from
// the DamageCase table, often through Damaged, which alters a second block after a good one, and
// are fed straight to the library's calls.
std::string DecodeBoth(const std::string& stream) {
  const auto fast = Decode(stream, 0);
  const auto small = Decode(stream, 1);
  EXPECT_EQ(fast.result, QUILLET_STREAM_END);
  EXPECT_EQ(small.result, QUILLET_STREAM_END);
  EXPECT_TRUE(fast.output == small.output);
  return fast.output;
}

TEST(QuilletBlocks, FourEqualBytesAreFollowedByACount) {
  // EncodeBlock takes bytes before run expansion, so the fifth byte is a count: 0x01 gives 4 + 1 =
  // 5 letters, 0x00 gives 4, 0xff gives 4 + 255 = 259. The explicit length keeps the zero byte in
  // the string.
  EXPECT_EQ(DecodeBoth(WriteStream({EncodeBlock(std::string("bbbb\x01", 5))})), "bbbbb");
  EXPECT_EQ(DecodeBoth(WriteStream({EncodeBlock(std::string("bbbb\x00", 5))})), "bbbb");
  EXPECT_EQ(DecodeBoth(WriteStream({EncodeBlock(std::string("bbbb\xff", 5))})), std::string(259, 'b'));
  // Counting starts again after a count: the four b after it form a new run.
  EXPECT_EQ(DecodeBoth(WriteStream({EncodeBlock(std::string("bbbb\x02" "bbbb\x01", 10))})), std::string(11, 'b'));
}

TEST(QuilletBlocks, RunsDoNotContinueIntoTheNextBlock) {
  // The first block ends right after four b's. If the run carried over, 0x03 would be taken as its
  // count and give seven b's before "yz".
  const std::string stream = WriteStream({EncodeBlock("xbbbb"), EncodeBlock("\x03yz")});
  EXPECT_EQ(DecodeBoth(stream), "xbbbb\x03yz");
}

TEST(QuilletBlocks, PeriodicBlocksDecode) {
  // Only two of the eight rotations differ, so following the sorted rows from the origin loops
  // through two positions instead of all eight, and the decoder must still produce all eight
  // bytes.
  EXPECT_EQ(DecodeBoth(WriteStream({EncodeBlock("abababab")})), "abababab");
  EXPECT_EQ(DecodeBoth(WriteStream({EncodeBlock("a")})), "a");
}

// One block of `count` copies of 'a' (and a 'b' after them when `thenB`), coded as
// one zero run: a few symbols that stand for a full block.
BlockFields LongRunBlock(int32_t count, bool thenB) {
  BlockFields f = EncodeBlock(thenB ? "ab" : "a");
  f.symbols.clear();
  // Bijective base 2, lowest digit first: symbol 0 is digit 1, symbol 1 is digit 2. For 5, odd
  // gives 0 and leaves 2, even gives 1 and leaves 0: 1*1 + 2*2 = 5.
  for (int32_t n = count; n > 0;) {
    if (n & 1) {
      f.symbols.push_back(0);
      n = (n - 1) / 2;
    } else {
      f.symbols.push_back(1);
      n = (n - 2) / 2;
    }
  }
  if (thenB) f.symbols.push_back(2);
  f.symbols.push_back(f.InUseCount() + 1);
  f.origin = 0;
  f.selectors.assign((f.symbols.size() + 49) / 50, 0);
  return f;
}

TEST(QuilletBlocks, ABlockHoldsAtMost900000Bytes) {
  // 900,000 'a': every fifth one is the count 97 of four 'a' before it.
  const std::string out = DecodeBoth(WriteStream({LongRunBlock(900000, false)}));
  EXPECT_EQ(out.size(), 900000u / 5 * (4 + 97));
  EXPECT_EQ(out.find_first_not_of('a'), std::string::npos);

  // Here the run alone is one byte too long. In the next check the run just fits and the 'b' after
  // it is byte 900,001, so runs and single values both meet the limit.
  EXPECT_EQ(Decode(WriteStream({LongRunBlock(900001, false)})).result, QUILLET_DATA_ERROR);
  EXPECT_EQ(Decode(WriteStream({LongRunBlock(900000, true)})).result, QUILLET_DATA_ERROR);
}

struct DamageCase {
  const char* name;
  std::function<std::string()> stream;
};

// Names the case in test listings.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::string Damaged(const std::function<void(BlockFields&)>& damage) {
  BlockFields f = EncodeBlock("hello, hello, hello world");
  damage(f);
  return WriteStream({EncodeBlock("a first block that is fine"), f});
}

std::string HeaderWithOrigin(uint32_t origin) {
  BitWriter w;
  w.Bits(BlockStreamKit::kBlockMarker, 32);
  w.Bits(origin, 24);
  return w.Finish();
}

std::string WithInvalidCode() {
  BlockFields f = EncodeBlock("abc");  // five symbols: flat codes of 3 bits, 101..111 unused
  // With even the end-of-block symbol gone, WriteBlock stops after the code tables, and the next
  // bits written are read as the first code.
  f.symbols.clear();
  BitWriter w;
  BlockStreamKit::WriteBlock(w, f);
  w.Bits(7, 3);
  w.Bits(0, 32);
  return w.Finish();
}

// OriginEqualToBlockLength uses 25 because the damaged text has 25 bytes, with valid origins 0 to
// 24. SelectorBeyondTables names table 2 where only 0 and 1 exist.
const DamageCase kDamage[] = {
    {"FirstMarkerByte", [] { return std::string("\x00\x4c\x5a\x01", 4); }},
    {"FourthMarkerByte", [] { return std::string("\x44\x4c\x5a\x02", 4); }},
    {"BzipStreamHeader", [] { return std::string("BZh91AY&SY"); }},
    {"OriginAboveLimitAtOnce", [] { return HeaderWithOrigin(900011); }},
    {"OriginAtLimitFailsAtBlockEnd", [] { return Damaged([](BlockFields& f) { f.origin = 900010; }); }},
    {"OriginEqualToBlockLength", [] { return Damaged([](BlockFields& f) { f.origin = 25; }); }},
    {"NoByteInUse", [] { return Damaged([](BlockFields& f) { f.inUse.fill(false); }); }},
    {"OneTable", [] { return Damaged([](BlockFields& f) { f.tableCount = 1; }); }},
    {"SevenTables", [] { return Damaged([](BlockFields& f) { f.tableCount = 7; }); }},
    {"NoSelector", [] { return Damaged([](BlockFields& f) { f.selectorCountOverride = 0; }); }},
    {"TooManySelectors", [] { return Damaged([](BlockFields& f) { f.selectors.assign(18003, 0); }); }},
    {"SelectorBeyondTables", [] { return Damaged([](BlockFields& f) { f.selectors[0] = 2; }); }},
    {"TooFewSelectors",
     [] {
       return Damaged([](BlockFields& f) {
         f.symbols.insert(f.symbols.begin(), 60, 2);  // swaps the first two values back and forth
         f.selectors.assign(1, 0);
       });
     }},
    {"CodeLengthZero", [] { return Damaged([](BlockFields& f) { f.lengths[1][0] = 0; }); }},
    {"CodeLengthAbove20", [] { return Damaged([](BlockFields& f) { f.lengths[0][3] = 21; }); }},
    {"StartLengthAbove20", [] { return Damaged([](BlockFields& f) { f.lengths[0][0] = 25; }); }},
    {"UnassignedCode", WithInvalidCode},
    {"OversubscribedCode",  // every symbol of length 1: only RUNA and RUNB can be read, the run overflows
     [] {
       return Damaged([](BlockFields& f) {
         // Twenty run digits already stand for at least 2^20 - 1 = 1,048,575 bytes, more than the
         // 900,000 a block may hold.
         for (auto& lengths : f.lengths) std::fill(lengths.begin(), lengths.end(), 1);
       });
     }},
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, IsADataErrorThatStays) {
  // The padding leaves unread input even after cases of only 4 bytes; with none left, the later
  // check that avail_in stays the same would prove nothing.
  const std::string stream = GetParam().stream() + std::string(64, '\x55');
  for (int small : {0, 1}) {
    SCOPED_TRACE(small ? "small" : "fast");
    const auto& lib = QuilletTest::Library::Get();
    QuilletStream s{};
    ASSERT_EQ(lib.init(&s, 0, small), QUILLET_OK);
    std::string out(1 << 20, '\0');
    s.next_in = stream.data();
    s.avail_in = static_cast<unsigned int>(stream.size());
    s.next_out = out.data();
    s.avail_out = static_cast<unsigned int>(out.size());
    EXPECT_EQ(lib.decompress(&s), QUILLET_DATA_ERROR);
    // Nothing more is read and the answer does not change.
    const unsigned int left = s.avail_in;
    EXPECT_GT(left, 0u);
    EXPECT_EQ(lib.decompress(&s), QUILLET_DATA_ERROR);
    EXPECT_EQ(s.avail_in, left);
    EXPECT_EQ(lib.end(&s), QUILLET_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Quillet, Damage, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuilletBlocks, UndamagedControlDecodes) {
  EXPECT_EQ(DecodeBoth(Damaged([](BlockFields&) {})), "a first block that is finehello, hello, hello world");
}

TEST(QuilletBlocks, OriginAboveLimitFailsBeforeTheRestOfTheBlock) {
  const std::string tooLarge = HeaderWithOrigin(900011);
  const auto d = Decode(tooLarge);
  EXPECT_EQ(d.result, QUILLET_DATA_ERROR);
  // All 7 bytes, marker and origin, are used, and no further input is needed for the error.
  EXPECT_EQ(d.totalIn, tooLarge.size());
  // The largest accepted value waits for the rest of the block.
  EXPECT_EQ(Decode(HeaderWithOrigin(900010)).result, QUILLET_OK);
}

TEST(QuilletBlocks, EveryTruncationAsksForMoreInput) {
  const std::string stream = WriteStream({EncodeBlock("first block"), EncodeBlock("second block, a little longer")});
  // The end marker is written last and not byte-aligned, so the final byte holds at least part of
  // it and each cut is truly incomplete. Even cuts run in fast mode, odd ones in small mode.
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    const auto d = Decode(stream.substr(0, cut), static_cast<int>(cut % 2));
    EXPECT_EQ(d.result, QUILLET_OK);
    EXPECT_FALSE(d.stalled);
    EXPECT_EQ(d.totalIn, cut);
  }
}

}  // namespace
