#include "Platform/UnRar/RarHuffman.h"

#include <cstring>

namespace UnRar {

bool RarHuffmanTable::Build(const uint8_t* lengths, unsigned count) {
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
    code += perLength[length] << (kMaxCodeLength - length);
    if (code > (1u << kMaxCodeLength)) {
      std::memset(limit_, 0, sizeof(limit_));
      return false;
    }
    limit_[length] = code;
  }

  uint16_t next[kMaxCodeLength + 1];
  std::memcpy(next, first_, sizeof(next));
  for (unsigned symbol = 0; symbol < count; ++symbol) {
    if (lengths[symbol] != 0) symbols_[next[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  }

  for (unsigned length = 1; length <= kQuickBits; ++length) {
    const unsigned span = 1u << (kQuickBits - length);
    uint32_t prefix = limit_[length - 1] >> (kMaxCodeLength - kQuickBits);
    for (unsigned i = first_[length]; i < first_[length] + perLength[length]; ++i) {
      const uint16_t entry = static_cast<uint16_t>(symbols_[i] << 4 | length);
      for (unsigned j = 0; j < span; ++j) quick_[prefix++] = entry;
    }
  }
  return true;
}

}  // namespace UnRar
