// TUnTar, the TAR extractor: scans the headers, then extracts or tests the
// regular files and folders in archive order; a hard link becomes a copy of
// the file it names, a sparse file is expanded to its real size. Symbolic links, devices and FIFOs are reported as left
// out by an extraction and pass a test: nothing but plain files and folders is ever created. TAR carries no checksum
// of the data; an entry whose data could not be read in full fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseExtract.h"
#include "Exe/Archive/Engine/dozTar.h"

class TUnTar : public TUnBase {
 public:
  void ExtractArchive(TStream32& archive) override;

  // The stored names of the entries the last scan selected.
  const std::vector<std::string>& SelectedNames() const { return FNames; }

 private:
  // What the scan keeps of each selected entry.
  struct TEntryRecord {
    uint16_t Attributes = 0;   // 128 a file, 16 a folder
    uint16_t Permissions = 0;  // the mode field's permission bits
    int32_t TimeFraction = 0;  // nanoseconds after Time
    int64_t Time = 0;          // mtime, seconds since 1970-01-01 UTC
    int64_t DataPos = 0;
  };
  static_assert(sizeof(TEntryRecord) <= sizeof(TUnBaseRecord));

  // Lists the wanted entries; answers how the walk ended (Damaged: before
  // the archive's end).
  TTarWalker::TStep Scan(TStream32& archive);
  void ExtractEntry(TStream32& archive, int32_t index);
  // Copies the entry's data through the write path; false when it could not
  // all be read.
  bool CopyData(TStream32& archive, TStream32*& output, int64_t size);
  // The map and real size of a sparse file.
  struct TSparseFile {
    std::vector<TTarSparseChunk> Map;
    int64_t RealSize = 0;
  };
  bool CopySparseData(TStream32& archive, TStream32*& output, const TSparseFile& sparse);

  TUnBaseHeaderObj FList;
  std::vector<int64_t> FSizes;
  std::vector<std::string> FNames;
  std::vector<std::optional<TSparseFile>> FSparse;
};
