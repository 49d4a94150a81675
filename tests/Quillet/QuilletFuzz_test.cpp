// Seeded random damage to valid streams, fed through the three exports in random
// pieces. Whatever the damage, the answer is one of the defined results, the
// decoder never stalls, and both modes give the same bytes (run this suite in the
// sanitizer build to catch reads or writes outside the buffers).
#include "tests/Quillet/BlockStreamKit.h"
#include "tests/Quillet/QuilletLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using QuilletTest::DecodeWith;
using QuilletTest::Feeding;

constexpr int kRounds = 400;
constexpr size_t kOutputCap = 1 << 20;

std::vector<std::string> BaseStreams() {
  std::string text;
  for (int i = 0; text.size() < 120000; ++i) text += "line " + std::to_string(i % 977) + " of the sample text\n";
  return {
      BlockStreamKit::MakeStream(text, 1),  // two blocks
      BlockStreamKit::MakeStream(std::string(5000, 'r') + "abcdefgh" + std::string(700, '\xfe')),
      BlockStreamKit::WriteStream({BlockStreamKit::EncodeBlock("bbbb\x05xyz"), BlockStreamKit::EncodeBlock("q")}),
  };
}

std::string Mutate(std::string s, std::mt19937& rng) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  switch (rng() % 6) {
    case 0:  // flip a few bits
      for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i) s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
      break;
    case 1:  // overwrite a few bytes
      for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) s[pick(s.size())] = static_cast<char>(rng());
      break;
    case 2:  // cut short
      s.resize(pick(s.size()));
      break;
    case 3:  // insert random bytes
      s.insert(pick(s.size()), std::string(1 + pick(16), static_cast<char>(rng())));
      break;
    case 4: {  // a marker followed by noise
      std::string noise("\x44\x4c\x5a\x01\x00", 5);
      for (size_t i = 0, n = 8 + pick(2000); i < n; ++i) noise.push_back(static_cast<char>(rng()));
      return noise;
    }
    default: {  // repeat a slice
      const size_t from = pick(s.size());
      s.insert(pick(s.size()), s.substr(from, 1 + pick(64)));
      break;
    }
  }
  return s;
}

TEST(QuilletFuzz, DamagedStreamsGiveDefinedResultsInBothModes) {
  const auto bases = BaseStreams();
  std::mt19937 rng(20240611);
  std::map<int, int> results;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string stream = Mutate(bases[round % bases.size()], rng);
    Feeding feeding;
    feeding.inChunk = rng() % 4 == 0 ? SIZE_MAX : 1 + rng() % 4096;
    feeding.outChunk = size_t{1} << (rng() % 17);
    feeding.maxOutput = kOutputCap;

    feeding.small = 0;
    const auto fast = DecodeWith(stream, feeding);
    feeding.small = 1;
    const auto small = DecodeWith(stream, feeding);

    for (const auto* d : {&fast, &small}) {
      EXPECT_TRUE(d->result == QUILLET_OK || d->result == QUILLET_STREAM_END || d->result == QUILLET_DATA_ERROR)
          << d->result;
      EXPECT_FALSE(d->stalled);
      EXPECT_LE(d->totalIn, stream.size());
    }
    EXPECT_EQ(fast.result, small.result);
    EXPECT_TRUE(fast.output == small.output);
    ++results[fast.result];
  }
  // The damage is varied enough to reach every outcome.
  EXPECT_GT(results[QUILLET_OK], 0);
  EXPECT_GT(results[QUILLET_STREAM_END], 0);
  EXPECT_GT(results[QUILLET_DATA_ERROR], 0);
}

}  // namespace
