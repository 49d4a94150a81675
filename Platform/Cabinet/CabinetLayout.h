// The file records of a cabinet as stored (CFFILE), read through libmspack's
// file callbacks: the reader needs the folder index of each record, which
// tells a file continued from or into a neighbouring cabinet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct mspack_system;
struct mscabd_cabinet;

// Folder indexes of files that cross a cabinet border.
inline constexpr uint16_t kFolderContinuedFromPrevious = 0xFFFD;
inline constexpr uint16_t kFolderContinuedToNext = 0xFFFE;
inline constexpr uint16_t kFolderContinuedBothWays = 0xFFFF;

struct CabinetFile {
  std::string Name;  // stored bytes
  uint32_t Size = 0;
  uint32_t Offset = 0;  // in the uncompressed folder
  uint16_t Folder = 0;
  uint16_t Date = 0;
  uint16_t Time = 0;
  uint16_t Attributes = 0;

  bool ContinuesFromPrevious() const {
    return Folder == kFolderContinuedFromPrevious || Folder == kFolderContinuedBothWays;
  }
  bool ContinuesToNext() const { return Folder == kFolderContinuedToNext || Folder == kFolderContinuedBothWays; }
};

struct CabinetLayout {
  std::vector<CabinetFile> Files;

  // The file of another cabinet's record is in this one and goes on into the next.
  bool GoesOn(const CabinetFile& record) const;
};

// Reads the records of a cabinet libmspack has opened. False when the table
// cannot be read whole.
bool ReadCabinetLayout(mspack_system* system, const mscabd_cabinet* cabinet, CabinetLayout& layout);
