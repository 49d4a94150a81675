// Round trips: data -> libbzip2 -> block stream -> libQuillet.so, in both modes
// and with input and output offered in pieces of every size down to one byte.
#include "tests/Quillet/BlockStreamKit.h"
#include "tests/Quillet/QuilletLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>

namespace {

using BlockStreamKit::MakeStream;
using QuilletTest::Decode;
using QuilletTest::DecodeWith;
using QuilletTest::Feeding;

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on every run and
// platform. Each byte is the low 8 bits of one 32-bit draw.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Words with repeats and runs: compresses well, uses every stage of the coding.
std::string Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"압축 ", "archive ", "block ", "\n", "zzzzzzzzzzzz", "the ", "0123456789 "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += kWords[rng() % std::size(kWords)];
  // The last word may overshoot n. The cut can fall inside a Korean character, which does no harm
  // because the data is compared as bytes.
  s.resize(n);
  return s;
}

std::string AllByteValues() {
  std::string s;
  // Rounds append 1, 2 and 3 copies of each value: 256 * (1 + 2 + 3) = 1536 bytes. No run reaches
  // 4, the length at which bzip2's first run-length step begins.
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) s.append(static_cast<size_t>(round + 1), static_cast<char>(b));
  return s;
}

struct RoundTripCase {
  const char* name;
  // A function rather than a string, so the large inputs are built when a test runs, not while the
  // table is initialised.
  std::function<std::string()> make;
  int level;  // bzip2 block size in units of 100,000 bytes
};

// Names the case in test listings.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// bzip2 first turns a run of 4 to 255 equal bytes into four bytes and a count of the rest: "bbbbb"
// becomes "bbbb" and 1, "abbbb" ends with a count of 0. A run of 259 is split into 255 + 4, so it
// needs two counts.
const RoundTripCase kCases[] = {
    {"Empty", [] { return std::string(); }, 9},
    {"OneByte", [] { return std::string("a"); }, 9},
    {"FiveEqualBytes", [] { return std::string("bbbbb"); }, 9},
    {"FourEqualBytesAtEnd", [] { return std::string("abbbb"); }, 9},
    {"LongRuns", [] { return std::string(1000, 'x') + "y" + std::string(300, '\0') + std::string(259, 'x'); }, 9},
    {"AllByteValues", AllByteValues, 9},
    {"RandomBytes", [] { return RandomBytes(200000, 1); }, 9},
    {"TextManyBlocks", [] { return Text(450000, 2); }, 1},
    {"OneFullBlock", [] { return RandomBytes(900000, 3); }, 9},
    {"OneBlockAndOneByte", [] { return RandomBytes(900001, 4); }, 9},
    {"LongZeroRunManyBlocks", [] { return std::string(2500000, '\0'); }, 9},
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, BothModesGiveTheOriginalBytes) {
  const std::string data = GetParam().make();
  const std::string stream = MakeStream(data, GetParam().level);
  for (int small : {0, 1}) {
    SCOPED_TRACE(small ? "small" : "fast");
    const auto d = Decode(stream, small);
    EXPECT_EQ(d.result, QUILLET_STREAM_END);
    EXPECT_EQ(d.output.size(), data.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both strings, which can be
    // megabytes long.
    EXPECT_TRUE(d.output == data);
    EXPECT_EQ(d.totalOut, data.size());
    EXPECT_EQ(d.totalIn, stream.size());
    // Together with totalIn this shows that the decoder reads up to the very end of the stream.
    EXPECT_EQ(d.unusedInput, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Quillet, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several blocks: their boundaries fall inside bytes.
class Pieces : public ::testing::TestWithParam<std::tuple<size_t, size_t, int>> {};

TEST_P(Pieces, AnyFeedingGivesTheSameBytes) {
  const auto [inChunk, outChunk, small] = GetParam();
  // The final run of 700 is far longer than the small output pieces, so the decoder has to pause
  // in the middle of a run and resume there on the next call.
  const std::string data = Text(230000, 7) + std::string(700, 'q');
  const std::string stream = MakeStream(data, 1);
  Feeding feeding;
  feeding.inChunk = inChunk;
  feeding.outChunk = outChunk;
  feeding.small = small;
  const auto d = DecodeWith(stream, feeding);
  EXPECT_EQ(d.result, QUILLET_STREAM_END);
  EXPECT_FALSE(d.stalled);
  EXPECT_TRUE(d.output == data);
  EXPECT_EQ(d.totalIn, stream.size());
}

// Pairs of input and output piece, then the mode. SIZE_MAX is clipped to the stream's size, so the
// whole input is offered at once.
INSTANTIATE_TEST_SUITE_P(Quillet, Pieces,
                         ::testing::Values(std::make_tuple(1, 1 << 16, 0), std::make_tuple(1, 1 << 16, 1),
                                           std::make_tuple(SIZE_MAX, 1, 0), std::make_tuple(SIZE_MAX, 1, 1),
                                           std::make_tuple(3, 7, 0), std::make_tuple(5, 3, 1),
                                           std::make_tuple(4096, 32768, 0)));

// The count starts 256 below 2^32, so the 256th output byte carries into the high half. After 5000
// bytes the low half is 4744 and the high half 1.
TEST(QuilletCounts, TotalsCountInSixtyFourBits) {
  const auto& lib = QuilletTest::Library::Get();
  const std::string data = Text(5000, 9);
  const std::string stream = MakeStream(data);
  QuilletStream s{};
  ASSERT_EQ(lib.init(&s, 0, 0), QUILLET_OK);
  // The caller may reset the output count between calls; the library only adds.
  s.total_out_lo32 = 0xFFFFFF00u;
  s.next_in = stream.data();
  s.avail_in = static_cast<unsigned int>(stream.size());
  std::string out;
  int result = QUILLET_OK;
  while (result == QUILLET_OK) {
    char byte;
    s.next_out = &byte;
    s.avail_out = 1;
    result = lib.decompress(&s);
    // avail_out is 0 after a call that gave a byte and 1 otherwise, so a call without output
    // appends nothing.
    out.append(&byte, 1 - s.avail_out);
  }
  EXPECT_EQ(result, QUILLET_STREAM_END);
  EXPECT_TRUE(out == data);
  EXPECT_EQ(QuilletTest::TotalOut(s), 0xFFFFFF00ull + data.size());
  EXPECT_EQ(s.total_out_hi32, 1u);
  EXPECT_EQ(QuilletTest::TotalIn(s), stream.size());
  EXPECT_EQ(lib.end(&s), QUILLET_OK);
}

}  // namespace
