/*
 * Builds the decoding tables of a canonical Huffman code and reads the packed code lengths that
 * such tables are built from. Build counts the symbols of each length, derives the code limits,
 * sorts the symbols by code and fills the quick table for short codes. ReadCodeLengths builds a
 * temporary level table first and decodes the real lengths with it; its caller then passes them to
 * Build.
 */
#include "Platform/UnRar/RarHuffman.h"

#include <cstring>

namespace UnRar {

bool RarHuffmanTable::Build(const uint8_t* lengths, unsigned count) {
  // Cleared before any check, so that after a failure no code is found in either table.
  std::memset(quick_, 0, sizeof(quick_));
  std::memset(limit_, 0, sizeof(limit_));
  std::memset(first_, 0, sizeof(first_));
  if (count > kMaxSymbols) return false;

  unsigned perLength[kMaxCodeLength + 1] = {};
  for (unsigned symbol = 0; symbol < count; ++symbol) {
    if (lengths[symbol] > kMaxCodeLength) return false;
    ++perLength[lengths[symbol]];
  }
  // Codes of each length follow those of the length before, left-aligned.
  uint32_t code = 0;
  unsigned index = 0;
  for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
    first_[length] = static_cast<uint16_t>(index);
    index += perLength[length];
    // Lengths 1, 2, 2 give limits 0x4000 for one bit and 0x8000 for two, which uses up the whole
    // code space.
    code += perLength[length] << (kMaxCodeLength - length);
    if (code > (1u << kMaxCodeLength)) {
      std::memset(limit_, 0, sizeof(limit_));
      return false;
    }
    limit_[length] = code;
  }

  uint16_t next[kMaxCodeLength + 1];
  // Filling advances a copy, because Decode needs first_ unchanged.
  std::memcpy(next, first_, sizeof(next));
  for (unsigned symbol = 0; symbol < count; ++symbol) {
    if (lengths[symbol] != 0) symbols_[next[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  }

  for (unsigned length = 1; length <= kQuickBits; ++length) {
    const unsigned span = 1u << (kQuickBits - length);
    // A short code owns every prefix that begins with it: one of 3 bits fills 128 neighbouring
    // entries. Entries are never 0, as the length is at least 1.
    uint32_t prefix = limit_[length - 1] >> (kMaxCodeLength - kQuickBits);
    for (unsigned i = first_[length]; i < first_[length] + perLength[length]; ++i) {
      const uint16_t entry = static_cast<uint16_t>(symbols_[i] << 4 | length);
      for (unsigned j = 0; j < span; ++j) quick_[prefix++] = entry;
    }
  }
  return true;
}

bool ReadCodeLengths(RarBitInput& input, uint8_t* lengths, unsigned count, const uint8_t* old) {
  constexpr unsigned kLevelSymbols = 20;
  uint8_t levelLengths[kLevelSymbols];
  for (unsigned i = 0; i < kLevelSymbols;) {
    const uint8_t length = static_cast<uint8_t>(input.Read(4));
    if (length != 15) {
      levelLengths[i++] = length;
      continue;
    }
    unsigned zeros = input.Read(4);
    if (zeros == 0) {
      levelLengths[i++] = 15;
      continue;
    }
    for (zeros += 2; zeros > 0 && i < kLevelSymbols; --zeros) levelLengths[i++] = 0;
  }
  RarHuffmanTable level;
  if (!level.Build(levelLengths, kLevelSymbols)) return false;

  for (unsigned i = 0; i < count;) {
    const unsigned symbol = level.Decode(input);
    if (symbol < 16) {
      // An old length of 14 and a symbol of 3 give 17, stored as 1.
      lengths[i] = static_cast<uint8_t>((symbol + (old ? old[i] : 0)) & 0xF);
      ++i;
    } else if (symbol < 20) {
      const bool shortRun = symbol == 16 || symbol == 18;
      // Short runs cover 3 to 10 lengths, long ones 11 to 138; the loop below cuts a run off at
      // count.
      unsigned run = shortRun ? input.Read(3) + 3 : input.Read(7) + 11;
      if (symbol < 18 && i == 0) return false;  // nothing to repeat
      for (; run > 0 && i < count; --run, ++i) lengths[i] = symbol < 18 ? lengths[i - 1] : 0;
    } else {
      // kInvalidSymbol also ends up here.
      return false;
    }
  }
  return !input.Overrun();
}

}  // namespace UnRar
