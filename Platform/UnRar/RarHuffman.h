// Canonical Huffman codes as RAR 2.0, 2.9 and 5 store them: a code length of
// 0 to 15 bits for each symbol, codes handed out in order of length and,
// within a length, of symbol. Decoding looks the next bits up in a table
// when the code is short and walks the longer lengths otherwise.
#pragma once

#include <cstdint>

#include "Platform/UnRar/RarBitInput.h"

namespace UnRar {

class RarHuffmanTable {
 public:
  static constexpr unsigned kMaxCodeLength = 15;
  static constexpr unsigned kMaxSymbols = 512;
  // What Decode gives for bits no symbol's code starts with (a code that
  // leaves part of the code space unused).
  static constexpr unsigned kInvalidSymbol = 0xFFFF;

  RarHuffmanTable() { Build(nullptr, 0); }

  // Sets the code from `count` lengths (at most kMaxSymbols, each below 16).
  // False when the lengths ask for more codes than there are: then no symbol
  // decodes. Symbols of length 0 have no code; a table without any codes is
  // fine as long as nothing is decoded with it.
  bool Build(const uint8_t* lengths, unsigned count);

  // Takes one code from `input` (a RarBitInput or a cursor on one).
  // Always inlined: a cursor whose address left the decoder's loop would be
  // kept in memory.
  template <class Bits>
  [[gnu::always_inline]] unsigned Decode(Bits& input) const {
    const uint32_t next = input.Peek(kMaxCodeLength);
    const uint16_t entry = quick_[next >> (kMaxCodeLength - kQuickBits)];
    if (entry != 0) {
      input.Skip(entry & 0xF);
      return entry >> 4;
    }
    const unsigned length = LongCodeLength(next);
    if (length == 0) return kInvalidSymbol;
    input.Skip(length);
    return symbols_[first_[length] + ((next - limit_[length - 1]) >> (kMaxCodeLength - length))];
  }

 private:
  static constexpr unsigned kQuickBits = 10;

  // The length of a code longer than kQuickBits starting `next`; 0 when
  // no code starts so.
  unsigned LongCodeLength(uint32_t next) const {
    for (unsigned length = kQuickBits + 1; length <= kMaxCodeLength; ++length) {
      if (next < limit_[length]) return length;
    }
    return 0;
  }

  // For each kQuickBits-bit prefix: symbol << 4 | code length, or 0 when the
  // code is longer (or no code starts so).
  uint16_t quick_[1 << kQuickBits];
  // limit_[n]: the codes of n bits or fewer, left-aligned to 15 bits, are
  // below it. first_[n]: index in symbols_ of the first code of n bits.
  uint32_t limit_[kMaxCodeLength + 1];
  uint16_t first_[kMaxCodeLength + 1];
  uint16_t symbols_[kMaxSymbols];
};

// The code lengths of the tables RAR 2.9 and RAR 5 send at a block's start:
// the 20 lengths of a level code (4 bits each; 15 and a 4-bit n stand for
// n + 2 zeros, or for 15 when n is 0), then `count` lengths coded with it:
// 0 to 15 a length (with `old` lengths, added to the old one, modulo 16),
// 16 and 17 repeats of the length before, 18 and 19 runs of zeros, each
// with 3 or 7 bits of count. False on damaged data.
bool ReadCodeLengths(RarBitInput& input, uint8_t* lengths, unsigned count, const uint8_t* old);

}  // namespace UnRar
