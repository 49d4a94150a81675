// The Rock Ridge entries of a directory record's system use area: the
// record's full name, and where a folder moved away for its depth stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Where the entries of a record go on: `Length` bytes from byte `Offset` of
// sector `Sector`.
struct TRockRidgeContinuation {
  uint32_t Sector = 0;
  uint32_t Offset = 0;
  uint32_t Length = 0;
};

struct TRockRidgeEntries {
  // The parts of the record's name, joined; empty when it names none.
  std::string Name;
  // The folder lies under the folder of moved folders and is shown where
  // its child link stands instead.
  bool Relocated = false;
  // The record stands for the folder whose extent begins at this sector.
  std::optional<uint32_t> ChildLink;
  // The record is a symbolic link, a device, a FIFO or a socket: no file
  // of data.
  bool NoRegularFile = false;
  // The file's type and permission bits; 0 when the record gives none.
  uint32_t Mode = 0;
};

// Whether the system use area of an image's root "." record says that the
// records carry Rock Ridge entries; `skip` is then how many bytes of each
// system use area come before them.
bool HasRockRidgeEntries(const uint8_t* area, size_t length, uint8_t& skip);

// Adds the entries of one system use area (or continuation area) to
// entries; answers the continuation that the area points at, if any.
std::optional<TRockRidgeContinuation> ReadRockRidgeEntries(const uint8_t* area, size_t length,
                                                           TRockRidgeEntries& entries);
