// What the library reads of RAR headers itself, beside libarchive: whether a
// file is a RAR archive (and which), its archive flags, the file headers of
// each volume (checksum, packed size, method, split and encryption flags,
// which libarchive does not tell) and the names of the volumes of a set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace UnRar {

// One file header of a volume.
struct FileHeaderInfo {
  bool splitBefore = false;  // continues a file of the previous volume
  bool splitAfter = false;   // continues in the next volume
  bool encrypted = false;
  bool hasCrc = false;
  uint32_t crc = 0;          // of the whole file in its last part
  uint64_t packedSize = 0;   // of this part
  uint64_t unpackedSize = 0;
  unsigned method = 0;       // 0x30 stored ... 0x35
  bool oldMethod = false;    // compressed by a method before RAR 2.9
};

struct ArchiveTraits {
  bool rar5 = false;
  unsigned flags = 0;        // RAR_ARCHIVE_* of UnRarApi.h
  int64_t firstHeader = 0;   // the first header after the signature
};

// The traits of the RAR archive open as fd (a self-extracting stub may come
// first), or nothing when it has no RAR signature.
std::optional<ArchiveTraits> ProbeArchive(int fd);

// The file headers of a volume, in order, from its first header on. Stops
// quietly at the first header it cannot read.
std::vector<FileHeaderInfo> ReadFileHeaders(int fd, int64_t firstHeader, bool rar5);

// Where the first header of a later volume of a set starts.
int64_t FirstHeaderOfVolume(bool rar5);

// The name of the volume after `name`: "x.part01.rar" -> "x.part02.rar",
// "x.rar" -> "x.r00", "x.r00" -> "x.r01", "x.r99" -> "x.s00"; "" when the
// name follows neither pattern.
std::string NextVolumeName(const std::string& name);

}  // namespace UnRar
