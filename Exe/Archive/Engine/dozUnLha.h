// TUnLha, the LHA/LZH extractor: scans the headers (levels 0 to 2), then
// extracts or tests the selected entries in archive order: -lh0- and -lz4-
// copied, -lh1-, -lh4- to -lh7-, -lzs- and -lz5- decoded, -lhd- folders
// created, symbolic links reported as left out, other methods reported as
// unsupported. Every entry's data is checked against the header's CRC-16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseExtract.h"
#include "Exe/Archive/Engine/dozLzh.h"

class TUnLha : public TUnBase {
 public:
  void ExtractArchive(TStream32& archive) override;

  // The stored names of the entries the last scan selected.
  const std::vector<std::string>& SelectedNames() const { return FNames; }

 private:
  int32_t Scan(TStream32& archive);
  void ExtractEntry(TStream32& archive, int64_t headerOffset);
  void ExtractFolder(const TLzhEntry& entry);
  // Decodes the entry's data to the output; answers whether it came out
  // whole with the header's CRC-16.
  bool DecodeData(TStream32& archive, TStream32*& output, const TLzhEntry& entry);

  std::vector<int64_t> FOffsets;
  std::vector<std::string> FNames;
};
