// Makes ALZ method-1 block streams for the tests and the benchmark.
//
// Two ways: RewriteBzip2 turns a standard bzip2 stream made by libbzip2 into the
// block stream (the coding inside a block is the same; only the framing
// differs), and EncodeBlock/WriteBlock build a block field by field from a few
// bytes, so that a test can damage exactly one field.
#pragma once

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace BlockStreamKit {

constexpr uint32_t kBlockMarker = 0x444C5A01;  // "DLZ" 0x01
constexpr uint32_t kEndMarker = 0x17;

class BitWriter {
 public:
  void Bits(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) Bit(static_cast<int>((value >> i) & 1));
  }
  void Bit(int bit) {
    pending_ = static_cast<uint8_t>((pending_ << 1) | (bit & 1));
    if (++pendingCount_ == 8) {
      bytes_.push_back(static_cast<char>(pending_));
      pending_ = 0;
      pendingCount_ = 0;
    }
  }
  // The bytes written, the last one padded with zero bits.
  std::string Finish() const {
    std::string out = bytes_;
    if (pendingCount_ > 0) out.push_back(static_cast<char>(pending_ << (8 - pendingCount_)));
    return out;
  }

 private:
  std::string bytes_;
  uint8_t pending_ = 0;
  int pendingCount_ = 0;
};

inline std::string CompressBzip2(const std::string& data, int level) {
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 50 + 1024);
  std::string out(size, '\0');
  const int rc = BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                          static_cast<unsigned int>(data.size()), level, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  out.resize(size);
  return out;
}

// Rewrites a bzip2 stream into the block stream: each block's 48-bit magic,
// 32-bit checksum and randomisation bit become the marker "DLZ" 0x01; the
// stream's end magic and checksum become the end marker byte. The rest of every
// block (origin pointer onwards) is copied bit for bit.
inline std::string RewriteBzip2(const std::string& bz) {
  constexpr uint64_t kBlockMagic = 0x314159265359;
  constexpr uint64_t kEndMagic = 0x177245385090;
  constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1;
  if (bz.size() < 4 || bz.compare(0, 3, "BZh") != 0) throw std::invalid_argument("not a bzip2 stream");
  auto bit = [&](size_t i) { return (static_cast<uint8_t>(bz[i >> 3]) >> (7 - (i & 7))) & 1; };
  const size_t bitCount = bz.size() * 8;

  std::vector<size_t> blocks;  // bit positions of block magics
  size_t end = 0;              // bit position of the end magic
  uint64_t window = 0;
  size_t earliest = 32;
  for (size_t i = 32; i < bitCount && end == 0; ++i) {
    window = ((window << 1) | bit(i)) & kMask48;
    if (i < 32 + 47) continue;
    const size_t start = i - 47;
    if (start < earliest) continue;
    if (window == kBlockMagic) {
      blocks.push_back(start);
      earliest = start + 48;
    } else if (window == kEndMagic) {
      end = start;
    }
  }
  if (end == 0) throw std::invalid_argument("bzip2 stream without end");

  BitWriter out;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const size_t from = blocks[b] + 48 + 32;
    if (bit(from)) throw std::invalid_argument("randomised bzip2 block");
    const size_t to = b + 1 < blocks.size() ? blocks[b + 1] : end;
    out.Bits(kBlockMarker, 32);
    for (size_t i = from + 1; i < to; ++i) out.Bit(bit(i));
  }
  out.Bits(kEndMarker, 8);
  return out.Finish();
}

inline std::string MakeStream(const std::string& data, int level = 9) {
  return RewriteBzip2(CompressBzip2(data, level));
}

// Every field of one block, as the decoder reads them.
struct BlockFields {
  uint32_t origin = 0;             // 24 bits
  std::array<bool, 256> inUse{};
  int tableCount = 2;              // 3 bits
  int selectorCountOverride = -1;  // written instead of selectors.size() when >= 0
  std::vector<int> selectors;      // table of each group of 50 symbols
  std::vector<std::vector<int>> lengths;  // code length of each symbol, per table
  std::vector<int> symbols;        // ends with the end-of-block symbol

  int InUseCount() const { return static_cast<int>(std::count(inUse.begin(), inUse.end(), true)); }
};

// Canonical codes of a table: lengths in increasing order, symbols ascending
// within a length.
inline std::vector<uint64_t> CanonicalCodes(const std::vector<int>& lengths) {
  std::vector<uint64_t> codes(lengths.size(), 0);
  uint64_t code = 0;
  for (int length = 1; length <= 31; ++length) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == length) codes[s] = code++;
    code <<= 1;
  }
  return codes;
}

// Block bytes (before run expansion) -> fields: sorted rotations, move-to-front
// with zero runs in bijective base 2, flat code tables, all groups on table 0.
inline BlockFields EncodeBlock(const std::string& bytes) {
  const size_t n = bytes.size();
  if (n == 0) throw std::invalid_argument("empty block");
  std::vector<size_t> rotation(n);
  std::iota(rotation.begin(), rotation.end(), 0);
  auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i % n]); };
  std::stable_sort(rotation.begin(), rotation.end(), [&](size_t a, size_t b) {
    for (size_t k = 0; k < n; ++k)
      if (at(a + k) != at(b + k)) return at(a + k) < at(b + k);
    return false;
  });

  BlockFields f;
  for (size_t j = 0; j < n; ++j) {
    if (rotation[j] == 0) f.origin = static_cast<uint32_t>(j);
    f.inUse[at(j)] = true;
  }
  std::vector<int> mtf;  // indices into the values in use
  std::vector<int> indexOf(256, -1);
  for (int b = 0, k = 0; b < 256; ++b)
    if (f.inUse[b]) {
      indexOf[b] = k;
      mtf.push_back(k++);
    }

  size_t zeros = 0;
  auto flushZeros = [&] {
    while (zeros > 0) {  // digit 1 = RUNA, digit 2 = RUNB, least significant first
      if (zeros & 1) {
        f.symbols.push_back(0);
        zeros = (zeros - 1) / 2;
      } else {
        f.symbols.push_back(1);
        zeros = (zeros - 2) / 2;
      }
    }
  };
  for (size_t j = 0; j < n; ++j) {
    const int value = indexOf[at(rotation[j] + n - 1)];
    const auto pos = std::find(mtf.begin(), mtf.end(), value) - mtf.begin();
    if (pos == 0) {
      ++zeros;
      continue;
    }
    flushZeros();
    f.symbols.push_back(static_cast<int>(pos) + 1);
    mtf.erase(mtf.begin() + pos);
    mtf.insert(mtf.begin(), value);
  }
  flushZeros();
  const int alphabet = f.InUseCount() + 2;
  f.symbols.push_back(alphabet - 1);

  int flat = 1;
  while ((1 << flat) < alphabet) ++flat;
  f.lengths.assign(static_cast<size_t>(f.tableCount), std::vector<int>(static_cast<size_t>(alphabet), flat));
  f.selectors.assign((f.symbols.size() + 49) / 50, 0);
  return f;
}

// Writes the marker and the fields of one block.
inline void WriteBlock(BitWriter& w, const BlockFields& f) {
  w.Bits(kBlockMarker, 32);
  w.Bits(f.origin, 24);
  uint32_t ranges = 0;
  for (int r = 0; r < 16; ++r)
    for (int j = 0; j < 16; ++j)
      if (f.inUse[r * 16 + j]) ranges |= 0x8000u >> r;
  w.Bits(ranges, 16);
  for (int r = 0; r < 16; ++r) {
    if (!(ranges & (0x8000u >> r))) continue;
    for (int j = 0; j < 16; ++j) w.Bit(f.inUse[r * 16 + j]);
  }
  w.Bits(static_cast<uint32_t>(f.tableCount), 3);
  w.Bits(f.selectorCountOverride >= 0 ? static_cast<uint32_t>(f.selectorCountOverride) : f.selectors.size(), 15);
  std::vector<int> tableMtf = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int selector : f.selectors) {
    const auto pos = std::find(tableMtf.begin(), tableMtf.end(), selector) - tableMtf.begin();
    for (int k = 0; k < pos; ++k) w.Bit(1);
    w.Bit(0);
    tableMtf.erase(tableMtf.begin() + pos);
    tableMtf.insert(tableMtf.begin(), selector);
  }
  for (const auto& lengths : f.lengths) {
    int current = lengths.empty() ? 1 : lengths[0];
    w.Bits(static_cast<uint32_t>(current), 5);
    for (int length : lengths) {
      for (; current < length; ++current) w.Bits(2, 2);
      for (; current > length; --current) w.Bits(3, 2);
      w.Bit(0);
    }
  }
  std::vector<std::vector<uint64_t>> codes;
  for (const auto& lengths : f.lengths) codes.push_back(CanonicalCodes(lengths));
  for (size_t i = 0; i < f.symbols.size(); ++i) {
    const size_t group = i / 50;
    const int table = group < f.selectors.size() ? f.selectors[group] : 0;
    if (table >= static_cast<int>(codes.size())) break;
    const auto symbol = static_cast<size_t>(f.symbols[i]);
    if (symbol >= codes[table].size()) break;
    w.Bits(codes[table][symbol], f.lengths[table][symbol]);
  }
}

// A whole stream of the given blocks followed by the end marker.
inline std::string WriteStream(const std::vector<BlockFields>& blocks) {
  BitWriter w;
  for (const auto& block : blocks) WriteBlock(w, block);
  w.Bits(kEndMarker, 8);
  return w.Finish();
}

}  // namespace BlockStreamKit
