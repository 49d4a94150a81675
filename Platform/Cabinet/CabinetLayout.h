// The file records of a cabinet as stored (CFFILE), read through libmspack's
// file callbacks: the reader needs the folder index of each record, which
// tells a file continued from or into a neighbouring cabinet.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Cabinet/Cabinet.h"

struct mspack_system;
struct mspack_file;
struct mscabd_cabinet;

// The fixed part of a cabinet's header (CFHEADER), before its optional fields.
constexpr int kCabinetHeaderSize = 36;

// The cabinet's little-endian fields.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Reads up to `count` bytes at an offset of a cabinet file opened through
// libmspack's callbacks; answers what was read, -1 when the seek fails.
int CabinetReadAt(mspack_system* system, mspack_file* file, off_t position, uint8_t* buffer, int count);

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
