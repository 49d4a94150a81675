// The checksum of the split-file set: every piece ends with it, computed over
// that piece's bytes. It runs like a reflected CRC-32 without the final
// inversion, from its own start value and with the table's entries in an
// order of its own, so that a piece is checked only by a program that knows
// this format.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kSplitChecksumStart = 0x4E537;

// The 256 entries: the reflected CRC-32 table (polynomial 0xEDB88320) taken as
// 51 blocks of five entries in a fixed block order, then entry 255.
const std::array<uint32_t, 256>& SplitChecksumTable();

// One running checksum, started at kSplitChecksumStart.
class TSplitChecksum {
 public:
  void Restart() { Value = kSplitChecksumStart; }
  void Update(const char* Buffer, int64_t Length);

  uint32_t Value = kSplitChecksumStart;
};
