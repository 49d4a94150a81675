// ACE archive headers as the library reads them: the main header (found
// after a self-extractor's stub), the file headers with their CRC-16 checked,
// and the names of the volumes of a set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace UnAce {

struct MainHeader {
  uint32_t flags = 0;
  uint32_t versionExtract = 0;
  uint32_t versionCreated = 0;
  uint32_t host = 0;
  uint32_t volumeNumber = 0;
  uint32_t timeCreated = 0;
  int64_t firstFileHeader = 0;  // right after the main header
};

struct FileHeader {
  uint32_t flags = 0;
  uint64_t packedSize = 0;  // of this part
  uint64_t size = 0;
  uint32_t time = 0;        // DOS date-time
  uint32_t attributes = 0;
  uint32_t crc = 0;         // CRC-32 of the whole entry (the field holds it inverted)
  uint32_t method = 0;
  uint32_t quality = 0;
  std::string rawName;      // as stored, "\" between folders
  int64_t dataOffset = 0;
  int64_t nextHeader = 0;   // after the data
};

enum class HeaderRead { Entry, End, Damaged };

// The main header of the archive open as fd, searched for in its first
// `searchBytes` bytes; nothing when there is none or it is damaged.
std::optional<MainHeader> ReadMainHeader(int fd, uint32_t searchBytes);

// The file header at `position`. End: the end of the file or a header of
// another type (a recovery record ends the entries). Damaged: a CRC-16 that
// does not match, sizes that do not fit the header or the file.
HeaderRead ReadFileHeader(int fd, int64_t position, FileHeader& header);

// The volume after `name`: "x.ace" -> "x.c00", "x.c00" -> "x.c01", ...,
// "x.c99" -> "x.100"; "" when the name has no extension or its number does
// not fit an int.
std::string NextVolumeName(const std::string& name);

}  // namespace UnAce
