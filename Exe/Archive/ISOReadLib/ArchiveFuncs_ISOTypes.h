// Types shared by the image reader: the exceptions it raises and the fixed
// part of a directory record as it is kept for every folder and file.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>


// Every failure of the image reader.
class EISOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A read that runs past the end of the image file.
class EISOReadError : public EISOError {
 public:
  EISOReadError() : EISOError("Stream read error") {}
};

// A write of a file's data that failed; Errno is why (ENOSPC: the disk is full).
class EISOOutputError : public EISOError {
 public:
  explicit EISOOutputError(int error) : EISOError("Stream write error"), Errno(error) {}
  int Errno;
};

// Directory records hold every number twice; the reader takes the
// little-endian copy.
inline uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline constexpr int32_t kISOSectorSize = 2048;
inline constexpr int32_t kISOMode2SectorSize = 2336;
inline constexpr int32_t kISORawSectorSize = 2352;
inline constexpr int32_t kISORawHeaderSize = 16;  // 12 sync bytes, 3 address bytes, mode byte
inline constexpr int64_t kISOImageOffset = 307200;
inline constexpr int32_t kISODescriptorStart = 16;

// The first 33 bytes of a directory record; the file identifier follows them.
struct TDirectoryRecordHeader {
  static constexpr size_t kSize = 33;
  uint8_t Bytes[kSize] = {};

  static TDirectoryRecordHeader From(const uint8_t* record) {
    TDirectoryRecordHeader header;
    std::memcpy(header.Bytes, record, kSize);
    return header;
  }
  uint8_t RecordLength() const { return Bytes[0]; }
  uint32_t Location() const { return ReadLe32(Bytes + 2); }
  uint32_t DataLength() const { return ReadLe32(Bytes + 10); }
  int Year() const { return 1900 + Bytes[18]; }
  int Month() const { return Bytes[19]; }
  int Day() const { return Bytes[20]; }
  int Hour() const { return Bytes[21]; }
  int Minute() const { return Bytes[22]; }
  int Second() const { return Bytes[23]; }
  // The recording zone's offset from UTC in quarter hours.
  int UtcOffsetQuarters() const { return static_cast<int8_t>(Bytes[24]); }
  uint8_t Flags() const { return Bytes[25]; }
  bool IsHidden() const { return (Bytes[25] & 0x01) != 0; }
  bool IsDirectory() const { return (Bytes[25] & 0x02) != 0; }
  // A file past 4 GiB takes several records of one name; every one but the
  // last has this flag, and the next record carries the following extent.
  bool HasMoreExtents() const { return (Bytes[25] & 0x80) != 0; }
  uint8_t IdentifierLength() const { return Bytes[32]; }
};
