// Unshrink and unreduce against streams built here from the format
// description (shrink streams are checked by peers first).
#include "Exe/Archive/Engine/dozUnZIPShrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CodecKit.h"

namespace {

using CodecKit::BitWriter;
using CodecKit::MemoryCodec;

// Runs UnshrinkDecode and UnreduceDecode on streams packed in memory and compares the output, the
// result code and the message number with what each stream should give. Round trips go through
// Shrinker for method 1, or through DleCode and then Reduce for methods 2 to 5, where the method
// is the factor plus one. Edge cases and damaged streams are written code by code with BitWriter,
// because the encoders would not produce them. Every decode passes through DecodeWith, which
// builds a new codec, so no state is carried from one decode to the next.
class UnShrinkTest : public CodecKit::CodecTest {};

struct Decoded {
  std::string out;
  int code = 99;
  int32_t message = 0;
};

// Both decoders share this signature, so one helper serves them. The output is copied whatever the
// result code is, which lets a test check what was written before a failure.
Decoded DecodeWith(int (*decoder)(TStream32&, TStream32*&, const TCodecIO&, const TDecodeParams&, int32_t*),
            const std::string& packed, uint32_t method, int64_t unpacked) {
  MemoryCodec codec(packed);
  TDecodeParams params;
  params.Method = method;
  params.PackedSize = static_cast<int64_t>(packed.size());
  params.UnpackedSize = unpacked;
  Decoded d;
  d.code = decoder(codec.archive, codec.output, codec.io, params, &d.message);
  d.out = codec.out;
  return d;
}

// ---------------------------------------------------------------------------
// A shrinker: LZW whose dictionary mirrors the decoder's (an entry is added
// when the next code goes out), growing the code size when a code needs it
// and clearing partially every `clearEvery` codes and when the table is full.
class Shrinker {
 public:
  // Greedy longest match. An object makes one stream only, since the dictionary, code size and
  // free list are not reset here. clearEvery must not be zero; a value above the number of codes
  // leaves only the clears forced by a full table.
  std::string Shrink(const std::string& data, size_t clearEvery) {
    for (int i = 257; i < 8192; ++i) freeList_[i] = i;
    int previous = -1;
    size_t emitted = 0;
    for (size_t i = 0; i < data.size();) {
      int code = static_cast<uint8_t>(data[i]);
      size_t length = 1;
      while (i + length < data.size()) {
        auto it = dictionary_.find({code, static_cast<uint8_t>(data[i + length])});
        if (it == dictionary_.end()) break;
        code = it->second;
        ++length;
      }
      // The entry is added after the match was searched, so a code is never sent in the step that
      // defines it. That case needs the hand-made stream in CodeUsedInTheStepThatDefinesIt.
      if (previous >= 0 && nextFree_ < 8192) Add(previous, static_cast<uint8_t>(data[i]));
      Emit(code);
      previous = code;
      i += length;
      if (++emitted % clearEvery == 0 || nextFree_ >= 8192) PartialClear();
    }
    return bits_.Bytes();
  }
  unsigned CodeSize() const { return codeSize_; }
  int Clears() const { return clears_; }

 private:
  void Emit(int code) {
    // Each 256, 1 pair goes out at the old width and widens the codes by one bit. Code 511 still
    // fits 9 bits; code 1100 sent at width 9 needs two pairs and goes out in 11 bits.
    while (code >= (1 << codeSize_)) {
      bits_.Put(256, codeSize_);
      bits_.Put(1, codeSize_);
      ++codeSize_;
    }
    bits_.Put(static_cast<uint32_t>(code), codeSize_);
  }
  // Needs nextFree_ below 8192, which the caller checks. The parent may be a plain byte or an
  // earlier code, and its child count keeps it from being freed by the next clear.
  void Add(int parent, uint8_t byte) {
    const int code = freeList_[nextFree_++];
    dictionary_[{parent, byte}] = code;
    parent_[code] = parent;
    byte_[code] = byte;
    ++children_[parent];
  }
  void PartialClear() {
    bits_.Put(256, codeSize_);
    bits_.Put(2, codeSize_);
    ++clears_;
    // The list is complete before any child count drops, so a parent that loses its last child in
    // this clear stays until the next one. Codes never handed out have no children either and are
    // collected too.
    std::vector<int> released;
    for (int code = 257; code < 8192; ++code)
      if (children_[code] == 0) released.push_back(code);
    for (auto it = released.rbegin(); it != released.rend(); ++it) {
      const int code = *it;
      // A parent of -1 marks a code that holds no entry, so there is nothing to unlink.
      if (parent_[code] >= 0) {
        --children_[parent_[code]];
        auto entry = dictionary_.find({parent_[code], byte_[code]});
        if (entry != dictionary_.end() && entry->second == code) dictionary_.erase(entry);
      }
      parent_[code] = -1;
    }
    // The freed codes fill the tail of the free list in ascending order, so the lowest is handed
    // out first. If all 7935 codes are free, nextFree_ returns to 257; if none is, it stays at
    // 8192 and nothing can be added.
    nextFree_ = 8192 - static_cast<int>(released.size());
    std::copy(released.begin(), released.end(), freeList_.begin() + nextFree_);
  }

  BitWriter bits_;
  unsigned codeSize_ = 9;
  // Maps a parent code and the byte after it to the code of the longer string.
  std::map<std::pair<int, int>, int> dictionary_;
  std::vector<int> parent_ = std::vector<int>(8192, -1);
  std::vector<uint8_t> byte_ = std::vector<uint8_t>(8192, 0);
  std::vector<int> children_ = std::vector<int>(8192, 0);
  // Codes in the order they are handed out; those from index nextFree_ on are still free.
  std::vector<int> freeList_ = std::vector<int>(8192, 0);
  int nextFree_ = 257;
  int clears_ = 0;
};

// Partial clears when the table is full are read alike by every peer; 7zz
// also reads the earlier clears that an encoder may send (Info-ZIP's unzip
// refuses those), and so does this decoder.
TEST_F(UnShrinkTest, ShrunkStreamsWithGrowthAndPartialClearsCheckedByPeers) {
  const std::string data = CodecKit::MixedData(400000, 77);
  for (size_t clearEvery : {size_t{1000000}, size_t{1500}}) {
    SCOPED_TRACE(clearEvery);
    Shrinker shrinker;
    const std::string packed = shrinker.Shrink(data, clearEvery);
    // Twelve bits are reached only once a code of 2048 or more is sent, so this shows that the
    // data really exercised the growth.
    EXPECT_GE(shrinker.CodeSize(), 12u);
    EXPECT_GT(shrinker.Clears(), 0);
    TestKit::WriteFile(dir.file("shrunk.zip"),
                       CodecKit::SingleEntryZip("data.bin", 1, 0, packed, TestKit::Crc32Of(data),
                                                static_cast<uint32_t>(data.size())));
    std::string said;
    if (TestKit::HaveTool("7zz")) {
      EXPECT_TRUE(CodecKit::PeerAccepts({"7zz", "t", "shrunk.zip"}, dir.path(), &said)) << said;
    }
    // Only the run whose clears all come from a full table goes to unzip.
    if (TestKit::HaveTool("unzip") && clearEvery > data.size()) {
      EXPECT_TRUE(CodecKit::PeerAccepts({"unzip", "-t", "shrunk.zip"}, dir.path(), &said)) << said;
    }
    const Decoded d = DecodeWith(UnshrinkDecode, packed, 1, static_cast<int64_t>(data.size()));
    EXPECT_EQ(d.code, kDecodeDone);
    EXPECT_EQ(d.out, data);
  }
}

TEST_F(UnShrinkTest, CodeUsedInTheStepThatDefinesIt) {
  // 'a', then 257 before it exists: "a" + "aa" (the previous string plus its first byte).
  BitWriter w;
  w.Put('a', 9);
  w.Put(257, 9);
  w.Put('b', 9);
  EXPECT_EQ(DecodeWith(UnshrinkDecode, w.Bytes(), 1, 4).out, "aaab");
}

TEST_F(UnShrinkTest, PartialClearHandsOutTheLowestFreedCodesFirst) {
  // "ab" -> 257 = "ab" (parent 'a'), "b" + "c" -> 258 = "bc". Clear: 257 and
  // 258 are nobody's parent and are freed; the next entry gets 257 again.
  BitWriter w;
  w.Put('a', 9);
  w.Put('b', 9);   // adds 257 = "ab"
  w.Put('c', 9);   // adds 258 = "bc"
  w.Put(256, 9);
  w.Put(2, 9);     // partial clear: 257 and 258 free
  // The clear leaves 'c' as the previous code, so this step still has a string to extend.
  w.Put('d', 9);   // adds 257 = "cd"
  w.Put(257, 9);   // "cd"
  EXPECT_EQ(DecodeWith(UnshrinkDecode, w.Bytes(), 1, 6).out, "abcdcd");
}

TEST_F(UnShrinkTest, DamagedShrinkStreamsRaiseBadBlock) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, unsigned>> codes;
  };
  // Every request is written at the width then in force; the fifth, at 13 bits, asks for 14.
  std::vector<std::pair<uint32_t, unsigned>> growPast13 = {{'a', 9}};
  for (unsigned size = 9; size <= 13; ++size) {
    growPast13.push_back({256, size});
    growPast13.push_back({1, size});
  }
  const Case cases[] = {
      {"no first code", {}},
      {"unknown special code", {{'a', 9}, {256, 9}, {3, 9}}},
      {"code size past 13 bits", growPast13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w;
    for (auto [value, size] : c.codes) w.Put(value, size);
    const Decoded d = DecodeWith(UnshrinkDecode, w.Bytes(), 1, 10);
    EXPECT_EQ(d.code, kDecodeBadData);
    EXPECT_EQ(d.message, 25116);
  }
}

// ---------------------------------------------------------------------------
// A reducer: follower sets of the most frequent next bytes, then each byte of
// the DLE-coded first stage sent as a follower index or as 8 plain bits.
struct FirstStage {
  std::vector<uint8_t> bytes;
};

// DLE coding with the factor's length/distance split: literal runs, 144 as
// 144 0, and back-references (length >= 3).
FirstStage DleCode(const std::string& data, unsigned factor) {
  // The low 8 - factor bits of the byte after 144 hold the length, the upper ones the high part of
  // the distance. Factor 1 gives mask 127 and distances to 512, factor 4 gives mask 15 and
  // distances to 4096.
  const unsigned mask = 0xFFu >> factor;
  const size_t maxDistance = (size_t{0xFF} >> (8 - factor) << 8) + 256;
  FirstStage s;
  for (size_t i = 0; i < data.size();) {
    size_t bestLength = 0, bestDistance = 0;
    // Near distances are all tried, then every 37th to save time. A missed match only makes the
    // stream longer. The source may overlap the bytes being matched, so a run is found at distance
    // 1.
    for (size_t distance = 1; distance <= std::min(i, std::min<size_t>(maxDistance, 4096)); distance += (distance < 64 ? 1 : 37)) {
      size_t length = 0;
      while (i + length < data.size() && length < mask + 255 + 3 && data[i + length] == data[i + length - distance]) ++length;
      if (length > bestLength) bestLength = length, bestDistance = distance;
    }
    // A match of 3 at a distance up to 256 would put 0 after the 144, which reads as a plain 144,
    // so references start at 4.
    if (bestLength >= 4) {
      const unsigned length = static_cast<unsigned>(bestLength - 3);
      const unsigned d = static_cast<unsigned>(bestDistance - 1);
      s.bytes.push_back(144);
      // Factor 2, length 70 at distance 300: 67 and 299 are stored, giving 144, then 1 << 6 | 63 =
      // 127, then 67 - 63 = 4, then 299 - 256 = 43.
      s.bytes.push_back(static_cast<uint8_t>((d >> 8) << (8 - factor) | std::min(length, mask)));
      // A length equal to the mask also needs this byte, as 0. The search limit of mask + 258
      // keeps it within 255.
      if (length >= mask) s.bytes.push_back(static_cast<uint8_t>(length - mask));
      s.bytes.push_back(static_cast<uint8_t>(d & 0xFF));
      i += bestLength;
      continue;
    }
    const uint8_t byte = static_cast<uint8_t>(data[i++]);
    s.bytes.push_back(byte);
    if (byte == 144) s.bytes.push_back(0);
  }
  return s;
}

// At least one bit, even for a single follower: 1 and 2 take 1 bit, 5 takes 3, 32 takes 5.
unsigned IndexBitsFor(size_t count) {
  unsigned bits = 1;
  while ((size_t{1} << bits) < count) ++bits;
  return bits;
}

std::string Reduce(const FirstStage& stage, size_t followersPerByte) {
  std::vector<std::vector<uint8_t>> followers(256);
  std::map<std::pair<uint8_t, uint8_t>, int> pairs;
  uint8_t last = 0;
  for (uint8_t b : stage.bytes) {
    ++pairs[{last, b}];
    last = b;
  }
  for (int preceding = 0; preceding < 256; ++preceding) {
    // Counts are negated so that the sort puts the most frequent follower first and breaks ties by
    // the lower byte.
    std::vector<std::pair<int, uint8_t>> ranked;
    for (const auto& [key, count] : pairs)
      if (key.first == preceding) ranked.push_back({-count, key.second});
    std::sort(ranked.begin(), ranked.end());
    for (size_t i = 0; i < ranked.size() && i < followersPerByte; ++i) followers[preceding].push_back(ranked[i].second);
  }
  BitWriter w;
  // The sets go out from byte 255 down to byte 0, each with a 6-bit count, before any data.
  for (int preceding = 255; preceding >= 0; --preceding) {
    w.Put(static_cast<uint32_t>(followers[preceding].size()), 6);
    for (uint8_t f : followers[preceding]) w.Put(f, 8);
  }
  // Counting and coding must both start from a preceding byte of 0, or the first byte would be
  // looked up in the wrong set.
  last = 0;
  for (uint8_t b : stage.bytes) {
    const auto& set = followers[last];
    // With no followers the byte goes out without a flag bit; otherwise 1 announces 8 plain bits
    // and 0 an index.
    if (set.empty()) {
      w.Put(b, 8);
    } else {
      auto it = std::find(set.begin(), set.end(), b);
      if (it == set.end()) {
        w.Put(1, 1);
        w.Put(b, 8);
      } else {
        w.Put(0, 1);
        w.Put(static_cast<uint32_t>(it - set.begin()), IndexBitsFor(set.size()));
      }
    }
    last = b;
  }
  return w.Bytes();
}

TEST_F(UnShrinkTest, ReducedStreamsOfEveryFactor) {
  std::string data = CodecKit::MixedData(60000, 5);
  // The run exceeds the longest reference of every factor, 385 bytes at factor 1, so it takes
  // several.
  data += std::string(700, static_cast<char>(144));  // escapes and a long run
  for (unsigned factor = 1; factor <= 4; ++factor) {
    for (size_t followers : {size_t{0}, size_t{1}, size_t{5}, size_t{32}}) {
      SCOPED_TRACE("factor " + std::to_string(factor) + " followers " + std::to_string(followers));
      const std::string packed = Reduce(DleCode(data, factor), followers);
      const Decoded d = DecodeWith(UnreduceDecode, packed, factor + 1, static_cast<int64_t>(data.size()));
      EXPECT_EQ(d.code, kDecodeDone);
      EXPECT_EQ(d.out, data);
    }
  }
}

TEST_F(UnShrinkTest, ReduceEscapesAndReferencesBeforeTheStart) {
  // First stage: 144 0 (a plain 144), then a reference 100 back of length 3 + 2.
  FirstStage stage;
  stage.bytes = {144, 0, 'x', 144, 2, 99};
  // Method 2 is factor 1. The distance is 99 + 1 = 100 with only two bytes written, so the
  // reference yields five zeros, and 1 + 1 + 5 makes the 7 bytes.
  const Decoded d = DecodeWith(UnreduceDecode, Reduce(stage, 0), 2, 7);
  EXPECT_EQ(d.code, kDecodeDone);
  EXPECT_EQ(d.out, std::string("\x90x") + std::string(5, '\0'));
}

TEST_F(UnShrinkTest, FollowerSetLargerThanItsTableFailsTheEntry) {
  BitWriter w;
  w.Put(33, 6);  // the set of byte 255
  for (int i = 0; i < 33; ++i) w.Put(static_cast<uint32_t>(i), 8);
  // The rest is well formed, with empty sets and one plain byte, so only the count of 33 can cause
  // the failure.
  for (int i = 0; i < 255; ++i) w.Put(0, 6);
  w.Put('a', 8);
  const Decoded d = DecodeWith(UnreduceDecode, w.Bytes(), 2, 1);
  EXPECT_EQ(d.code, kDecodeBadData);
  EXPECT_EQ(d.message, 25116);
  EXPECT_TRUE(d.out.empty());
}

TEST_F(UnShrinkTest, TruncatedReduceAndShrinkDataEndWithinTheUnpackedSize) {
  const std::string data = CodecKit::MixedData(50000, 12);
  const std::string reduced = Reduce(DleCode(data, 2), 8);
  const Decoded r = DecodeWith(UnreduceDecode, reduced.substr(0, reduced.size() / 2), 3, static_cast<int64_t>(data.size()));
  // The result code is left open here; what counts is that the output is a shorter, correct
  // beginning of the data.
  EXPECT_LT(r.out.size(), data.size());
  EXPECT_EQ(r.out, data.substr(0, r.out.size()));
  Shrinker shrinker;
  const std::string shrunk = shrinker.Shrink(data, 100000);
  const Decoded s = DecodeWith(UnshrinkDecode, shrunk.substr(0, shrunk.size() / 2), 1, static_cast<int64_t>(data.size()));
  EXPECT_LT(s.out.size(), data.size());
  EXPECT_EQ(s.out, data.substr(0, s.out.size()));
}

}  // namespace
