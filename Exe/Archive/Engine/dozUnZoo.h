// TUnZoo, the ZOO extractor: the directory chain of 58-byte entries and
// methods 0 (stored), 1 (LZW with 9 to 13-bit codes) and 2 (the -lh5-
// static-Huffman stream).
#pragma once

#include <cstdint>
#include <vector>

#include "Exe/Archive/Engine/dozBaseExtract.h"
#include "Exe/Archive/Engine/dozInflate64.h"

// One directory entry as the extractor reads it.
struct TZooEntry {
  static constexpr int kSize = 58;
  // The fields read, up to the end of the short name: the directory's last
  // entry, which only ends it, may be no longer.
  static constexpr int kReadSize = 51;
  uint8_t Type = 0;
  uint8_t Method = 0;
  int64_t Next = 0;
  int64_t DataPosition = 0;
  uint32_t DosDate = 0;  // date in the high half, time in the low half
  uint16_t Crc16 = 0;
  uint32_t UnpackedSize = 0;
  uint32_t PackedSize = 0;
  bool Deleted = false;
  std::string Name;  // the short name
};

// The position of the first directory entry, or -1 when the archive header
// is not there or its two copies of that position disagree.
int64_t ZooFirstEntryPosition(TStream32& stream);
// Reads the entry at `position`; false when it cannot be read whole or its
// tag is wrong (`badTag` then).
bool ReadZooEntry(TStream32& stream, int64_t position, TZooEntry& entry, bool& badTag);

// Method 1: codes of 9 to 13 bits, least significant bit first; 256 clears
// the table, 257 ends the data. A code beyond the next free one is damaged
// data: EZooData with E_CORRUPT_INPUT; a failed write: EZooData with
// E_WRITE_ERROR.
struct EZooData {
  int32_t Code;
};
void ZooLzwDecode(TPackedInput& input, TDecodedOutput& output);

class TUnZoo : public TUnBase {
 public:
  void ExtractArchive(TStream32& archive) override;

 private:
  // Lists the wanted entries; false when the archive header is not valid
  // (nothing is extracted then). Damaged: the walk stopped before the end.
  bool Scan(TStream32& archive, bool& damaged);
  void ExtractEntry(TStream32& archive, const TZooEntry& entry);

  std::vector<int64_t> FListed;
};
