// The explode decoder against implode streams built here from the format
// description; peers check the streams before they are trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CodecKit.h"
#include "Exe/Archive/Engine/dozInflate64.h"

namespace {

using CodecKit::BitWriter;
using CodecKit::MemoryCodec;

// Checks ExplodeDecode by feeding it streams from a small encoder written for the test. Implode
// writes the code trees through PutTree and then a token for each literal or match, with bit codes
// from ShannonFanoCodes; Explode runs the decoder over the result and collects its output and
// return code. The stream does not say how big its dictionary is or how many trees it holds, so
// the flags from FlagsFor must describe the same variant that Implode was called with.
class ExplodeTest : public CodecKit::CodecTest {};

// Shannon-Fano codes as the format defines them: lengths sorted ascending,
// codes counted up from the longest, each taken from the top of 16 bits.
std::vector<uint16_t> ShannonFanoCodes(const std::vector<uint8_t>& lengths) {
  std::vector<size_t> order(lengths.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so symbols of equal length stay in ascending order; the walk from the back then gives
  // the highest symbol of a length the lowest code.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lengths[a] < lengths[b]; });
  std::vector<uint16_t> codes(lengths.size());
  uint32_t code = 0, increment = 0;
  unsigned last = 0;
  for (size_t i = order.size(); i-- > 0;) {
    // The step of the previous symbol is added before the length is looked at, so a new length
    // starts just past the last code of the longer one. With SixtyFourCodeLengths, symbols 63 down
    // to 32 get the 7-bit codes 0 to 31; symbol 31 then has code 16384, and 16384 >> 10 gives the
    // 6-bit code 16.
    code += increment;
    if (lengths[order[i]] != last) {
      last = lengths[order[i]];
      increment = 1u << (16 - last);
    }
    codes[order[i]] = static_cast<uint16_t>(code >> (16 - lengths[order[i]]));
  }
  return codes;
}

void PutTree(BitWriter& w, const std::vector<uint8_t>& lengths) {
  std::vector<uint8_t> runs;
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i] && run < 16) ++run;
    // The run, less one, fills the high four bits and the length, less one, the low four, hence
    // the limit of 16 for both. Sixteen codes of length 5 become 0xF4.
    runs.push_back(static_cast<uint8_t>((run - 1) << 4 | (lengths[i] - 1)));
    i += run;
  }
  w.Put(static_cast<uint32_t>(runs.size() - 1), 8);
  for (uint8_t r : runs) w.Put(r, 8);
}

// Mixed lengths, each set complete.
std::vector<uint8_t> SixtyFourCodeLengths() {
  std::vector<uint8_t> l(64);
  for (int i = 0; i < 64; ++i) l[i] = i < 16 ? 5 : i < 32 ? 6 : 7;
  return l;
}
std::vector<uint8_t> LiteralLengths() {
  std::vector<uint8_t> l(256);
  for (int i = 0; i < 256; ++i) l[i] = i < 64 ? 7 : i < 128 ? 8 : 9;
  return l;
}

struct Match {
  uint32_t distance;
  uint32_t length;
};

// Implodes data greedily; `forced` adds matches at given positions first
// (for back-references before the start).
std::string Implode(const std::string& data, bool bigDictionary, bool literalTree,
                    const std::vector<std::pair<size_t, Match>>& forced = {}) {
  const unsigned lowBits = bigDictionary ? 7 : 6;
  // The tree codes the upper six bits of a distance and lowBits are sent plain: 64 << 6 is 4096,
  // 64 << 7 is 8192.
  const uint32_t maxDistance = 64u << lowBits;
  const uint32_t minimum = literalTree ? 3 : 2;
  const uint32_t maxLength = minimum + 63 + 255;
  const auto literalLengths = LiteralLengths();
  const auto treeLengths = SixtyFourCodeLengths();
  const auto literalCodes = ShannonFanoCodes(literalLengths);
  const auto treeCodes = ShannonFanoCodes(treeLengths);
  BitWriter w;
  if (literalTree) PutTree(w, literalLengths);
  PutTree(w, treeLengths);
  PutTree(w, treeLengths);
  auto putMatch = [&](Match m) {
    w.Put(0, 1);
    const uint32_t d = m.distance - 1;
    w.Put(d & ((1u << lowBits) - 1), lowBits);
    w.PutCode(treeCodes[d >> lowBits], treeLengths[d >> lowBits]);
    const uint32_t l = m.length - minimum;
    // Code 63 always brings an extra byte, even when that byte is 0: with a minimum of 2, length
    // 65 gives l = 63 and a byte of 0, length 320 gives l = 318 and a byte of 255.
    const uint32_t lengthCode = std::min<uint32_t>(l, 63);
    w.PutCode(treeCodes[lengthCode], treeLengths[lengthCode]);
    if (lengthCode == 63) w.Put(l - 63, 8);
  };
  std::vector<int64_t> last(1 << 16, -1);
  auto hash = [&](size_t i) {
    return (static_cast<uint8_t>(data[i]) * 251u + static_cast<uint8_t>(data[i + 1]) * 31u +
            static_cast<uint8_t>(data[i + 2])) & 0xFFFF;
  };
  size_t i = 0;
  while (i < data.size()) {
    // A forced match is written without comparing it with data, so the caller must supply data
    // that equals what it will decode to. It is found only if the loop lands exactly on its
    // position.
    auto f = std::find_if(forced.begin(), forced.end(), [&](const auto& p) { return p.first == i; });
    if (f != forced.end()) {
      putMatch(f->second);
      i += f->second.length;
      continue;
    }
    Match best{0, 0};
    if (i + 3 <= data.size()) {
      // Read before the table takes position i, or the search would find itself. A hash may
      // collide, so the bytes are compared below.
      const int64_t candidate = last[hash(i)];
      last[hash(i)] = static_cast<int64_t>(i);
      if (candidate >= 0 && i - static_cast<size_t>(candidate) <= maxDistance) {
        uint32_t length = 0;
        while (i + length < data.size() && length < maxLength && data[candidate + length] == data[i + length]) ++length;
        if (length >= minimum) best = {static_cast<uint32_t>(i - candidate), length};
      }
    }
    if (best.length > 0) {
      putMatch(best);
      i += best.length;
      continue;
    }
    w.Put(1, 1);
    const uint8_t byte = static_cast<uint8_t>(data[i]);
    if (literalTree)
      w.PutCode(literalCodes[byte], literalLengths[byte]);
    else
      w.Put(byte, 8);
    ++i;
  }
  return w.Bytes();
}

struct Decoded {
  std::string out;
  int code = 99;
};

Decoded Explode(const std::string& packed, uint16_t flags, int64_t unpacked) {
  MemoryCodec codec(packed);
  TDecodeParams params;
  params.Flags = flags;
  params.Method = 6;
  params.PackedSize = static_cast<int64_t>(packed.size());
  params.UnpackedSize = unpacked;
  Decoded d;
  ExplodeDecode(codec.archive, codec.output, codec.io, params, &d.code);
  d.out = codec.out;
  return d;
}

uint16_t FlagsFor(bool bigDictionary, bool literalTree) {
  return static_cast<uint16_t>((bigDictionary ? 2 : 0) | (literalTree ? 4 : 0));
}

// Includes runs longer than the longest match and repeats up to 8 KB back.
std::string ExplodeSample() {
  std::string data = CodecKit::MixedData(90000, 31);
  data.insert(20000, std::string(1000, 'r'));
  return data;
}

TEST_F(ExplodeTest, AllFourVariantsCheckedByPeersAndDecoded) {
  const std::string data = ExplodeSample();
  for (bool big : {false, true}) {
    for (bool literalTree : {false, true}) {
      SCOPED_TRACE(std::string(big ? "8K" : "4K") + (literalTree ? " three trees" : " two trees"));
      const uint16_t flags = FlagsFor(big, literalTree);
      const std::string packed = Implode(data, big, literalTree);
      if (TestKit::HaveTool("unzip") || TestKit::HaveTool("7zz")) {
        TestKit::WriteFile(dir.file("imploded.zip"),
                           CodecKit::SingleEntryZip("data.bin", 6, flags, packed, TestKit::Crc32Of(data),
                                                    static_cast<uint32_t>(data.size())));
        if (TestKit::HaveTool("unzip")) {
          std::string said;
          EXPECT_TRUE(CodecKit::PeerAccepts({"unzip", "-t", "imploded.zip"}, dir.path(), &said)) << said;
        }
        if (TestKit::HaveTool("7zz")) {
          std::string said;
          EXPECT_TRUE(CodecKit::PeerAccepts({"7zz", "t", "imploded.zip"}, dir.path(), &said)) << said;
        }
      }
      const Decoded d = Explode(packed, flags, static_cast<int64_t>(data.size()));
      EXPECT_EQ(d.code, kDecodeDone);
      EXPECT_EQ(d.out, data);
    }
  }
}

TEST_F(ExplodeTest, MatchesBeforeTheStartGiveZeros) {
  const std::string data = std::string(9, '\0') + "tail text";
  for (bool literalTree : {false, true}) {
    // Distance 100 at position 0 reaches wholly before the output: positions -100 to -92, which
    // the decoder must supply as zeros.
    const std::string packed = Implode(data, true, literalTree, {{0, {100, 9}}});
    const Decoded d = Explode(packed, FlagsFor(true, literalTree), static_cast<int64_t>(data.size()));
    EXPECT_EQ(d.code, kDecodeDone);
    EXPECT_EQ(d.out, data);
  }
}

TEST_F(ExplodeTest, LongestMatchesAndMinimumLengths) {
  // Two trees: matches of 2 .. 65 + 255; three trees: 3 .. 66 + 255.
  for (bool literalTree : {false, true}) {
    const uint32_t minimum = literalTree ? 3 : 2;
    const uint32_t longest = minimum + 63 + 255;
    std::string data = "ab";
    data += std::string(longest, 'b');
    data += "xy";
    // Copies from two back, so "xy" continues as "xy" or "xyx", just what the forced match at
    // distance 2 decodes to. The encoder's own search hashes three bytes and never yields a match
    // of two, so the shortest one has to be forced.
    for (uint32_t i = 0; i < minimum; ++i) data += data[data.size() - 2];
    const std::string packed =
        Implode(data, false, literalTree, {{2, {1, longest}}, {2 + longest + 2, {2, minimum}}});
    const Decoded d = Explode(packed, FlagsFor(false, literalTree), static_cast<int64_t>(data.size()));
    EXPECT_EQ(d.out, data);
  }
}

TEST_F(ExplodeTest, DamagedTreesAndTruncatedDataFail) {
  const std::string data = ExplodeSample().substr(0, 30000);
  const std::string packed = Implode(data, true, true);
  {
    // The literal tree comes first in the stream: byte 0 holds its run count less one, byte 1 its
    // first run.
    std::string damaged = packed;
    damaged[0] = 0x20;  // 33 runs of the literal tree's 16: past 256 codes
    EXPECT_EQ(Explode(damaged, FlagsFor(true, true), 30000).code, kDecodeBadData);
  }
  {
    std::string damaged = packed;
    damaged[1] = static_cast<char>(0xF0);  // 16 codes of length 1: oversubscribed
    EXPECT_EQ(Explode(damaged, FlagsFor(true, true), 30000).code, kDecodeBadData);
  }
  const Decoded cut = Explode(packed.substr(0, packed.size() / 2), FlagsFor(true, true), 30000);
  EXPECT_EQ(cut.code, kDecodeInputEnded);
  EXPECT_EQ(cut.out, data.substr(0, cut.out.size()));
  // A final match longer than what is due is written whole.
  const std::string repeated(400, 'q');
  // Packed as one literal, a match of 320 and one of 79, so the 100 bytes due run out inside the
  // first match.
  const std::string packedRepeat = Implode(repeated, false, false);
  const Decoded longer = Explode(packedRepeat, FlagsFor(false, false), 100);
  EXPECT_GE(longer.out.size(), 100u);
  EXPECT_EQ(longer.out, repeated.substr(0, longer.out.size()));
}

}  // namespace
