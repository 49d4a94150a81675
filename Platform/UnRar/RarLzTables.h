// The length and distance codes RAR 2.0 brought and RAR 2.9 kept: a code
// stands for a base value and the number of extra bits that are added to it.
#pragma once

#include <cstdint>

namespace UnRar {

inline constexpr unsigned kLengthCodes = 28;
inline constexpr uint8_t kLengthBase[kLengthCodes] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Two-byte matches close by.
inline constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance codes: four of 0 extra bits, two each of 1 to 15, fourteen of 16
// (RAR 2.0 ends there, at 48) and twelve of 18 (RAR 2.9).
inline constexpr unsigned kDistanceCodes = 60;
struct DistanceCodes {
  uint32_t base[kDistanceCodes];
  uint8_t bits[kDistanceCodes];
  constexpr DistanceCodes() : base(), bits() {
    constexpr uint8_t perWidth[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t distance = 0;
    unsigned code = 0;
    for (unsigned width = 0; width < 19; ++width) {
      for (unsigned i = 0; i < perWidth[width]; ++i, ++code) {
        base[code] = distance;
        bits[code] = static_cast<uint8_t>(width);
        distance += 1u << width;
      }
    }
  }
};
inline constexpr DistanceCodes kDistanceCode;

}  // namespace UnRar
