// The -lh1- decoder: the public sample made by an old DOS archiver, and
// streams of a small encoder written here on the same adaptive tree (long
// enough to rebuild the tree and to cross many window hand-overs).
#include <gtest/gtest.h>

#include "Exe/Archive/Engine/dozLh1.h"
#include "LzhKit.h"
#include "TestKit/TestKit.h"

namespace {

using LzhKit::BitWriter;

// A greedy -lh1- encoder: literals, and matches of 3 to 60 bytes found among
// the last `reach` bytes.
class Lh1TestEncoder {
 public:
  std::string Encode(const std::string& data, int reach) {
    for (size_t i = 0; i < data.size();) {
      int bestLength = 0;
      int bestDistance = 0;
      for (int d = 1; d <= reach && static_cast<size_t>(d) <= i; ++d) {
        int length = 0;
        while (length < TLh1Decoder::kLongestMatch && i + length < data.size() &&
               data[i + length] == data[i - d + length])
          ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = d;
        }
      }
      if (bestLength >= 3) {
        Match(bestLength, bestDistance - 1);
        i += static_cast<size_t>(bestLength);
      } else {
        Symbol(static_cast<uint8_t>(data[i++]));
      }
    }
    return bits_.Bytes();
  }
  void Match(int length, int position) {
    Symbol(length + 253);
    // The upper six bits: the first byte value that decodes to them, cut to
    // the bits their code really has; then the lower six bits.
    const TLh1PositionCode& code = Lh1PositionCode();
    const int upper = position >> 6;
    int first = 0;
    while (code.Upper[first] != upper) ++first;
    const int bits = code.Bits[first];
    bits_.Put(static_cast<uint32_t>(first >> (8 - bits)), bits);
    bits_.Put(static_cast<uint32_t>(position & 0x3F), 6);
  }
  void Symbol(int c) {
    // Each node on the way from the leaf up to the root is the even or the
    // odd member of its pair: the bits, sent from the root down.
    std::vector<int> path;
    for (int node = tree_.Parent(c + TLh1Tree::kNodes); node != TLh1Tree::kRoot; node = tree_.Parent(node))
      path.push_back(node & 1);
    for (auto it = path.rbegin(); it != path.rend(); ++it) bits_.Put(static_cast<uint32_t>(*it), 1);
    tree_.Update(c);
    ++symbols_;
  }
  std::string Bytes() const { return bits_.Bytes(); }
  int Symbols() const { return symbols_; }

 private:
  TLh1Tree tree_;
  BitWriter bits_;
  int symbols_ = 0;
};

std::string DecodeLh1(const std::string& packed, int64_t size, size_t piece, TLzhDecodeStep& step) {
  TLh1Decoder decoder;
  decoder.Start(size);
  return LzhKit::FeedDecoder(decoder, packed, piece, step);
}

TEST(Lh1DecoderTest, PublicSampleDecodesWithAGoodCrc) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = fixtures + "/lha/lhasa/lharc113/lh1.lzh";
  TLzhReadStatus last;
  const std::vector<TLzhEntry> entries = LzhKit::WalkFile(archive, last);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].Method, TLzhMethod::Lh1);
  EXPECT_EQ(entries[0].Header.UnpackedSize(), 18092u);
  for (size_t piece : {size_t{1}, size_t{100}, size_t{1} << 20}) {
    TLzhDecodeStep step;
    const std::string out = DecodeLh1(LzhKit::EntryData(archive, entries[0]), 18092, piece, step);
    EXPECT_EQ(step, TLzhDecodeStep::Done);
    EXPECT_EQ(out.size(), 18092u);
    EXPECT_EQ(LzhKit::Crc16Of(out), 0xA33A);
  }
}

TEST(Lh1DecoderTest, FirstMatchCopiesTheBlankPrefill) {
  Lh1TestEncoder encoder;
  encoder.Match(3, 0);
  encoder.Symbol('!');
  TLzhDecodeStep step;
  EXPECT_EQ(DecodeLh1(encoder.Bytes(), 4, 1, step), "   !");
  EXPECT_EQ(step, TLzhDecodeStep::Done);
}

TEST(Lh1DecoderTest, LongStreamsRebuildTheTreeAndStayInStep) {
  // More than 32455 symbols make the root's count reach the rebuild limit;
  // 120000 bytes cross the window hand-over many times.
  std::string data;
  LzhKit::Lcg rng{5};
  while (data.size() < 120000) {
    const uint32_t pick = rng.Next();
    if ((pick >> 18) == 0)
      data += "repeated words here and there ";
    else
      data.push_back(static_cast<char>('a' + (pick >> 8) % 26));
  }
  Lh1TestEncoder encoder;
  const std::string packed = encoder.Encode(data, 300);
  ASSERT_GT(encoder.Symbols(), 2 * 32455);
  for (size_t piece : {size_t{1}, size_t{4097}}) {
    TLzhDecodeStep step;
    EXPECT_EQ(DecodeLh1(packed, static_cast<int64_t>(data.size()), piece, step), data);
    EXPECT_EQ(step, TLzhDecodeStep::Done);
  }
  // Cut data decodes up to the cut, then ends in a data error.
  TLzhDecodeStep step;
  const std::string cut = DecodeLh1(packed.substr(0, packed.size() / 2), static_cast<int64_t>(data.size()), 64, step);
  EXPECT_EQ(step, TLzhDecodeStep::DataError);
  EXPECT_GT(cut.size(), data.size() / 4);
  EXPECT_LT(cut.size(), data.size());
  EXPECT_EQ(cut.substr(0, data.size() / 4), data.substr(0, data.size() / 4));
}

}  // namespace
