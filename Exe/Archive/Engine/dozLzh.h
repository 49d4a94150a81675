// The LHA/LZH archive layout: headers of levels 0, 1 and 2 with their
// extended headers, the method identifiers, the checksum, the date rule, the
// walk from header to header and the writing of headers.
//
// An archive is a run of entries, each a header followed by its packed data,
// ended by a zero byte where the next header would start. Numbers are
// little-endian. Names come back in UTF-8 with "\" as the separator.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "Exe/Archive/Engine/dozConsts.h"

class TStream32;

inline constexpr int kLzhFixedSize = 22;          // offsets 0..21 of every header
inline constexpr int kLzhLevel2FixedSize = 26;    // level 2 up to the first extended-header size
inline constexpr uint8_t kLzhDirAttribute = 0x10;
inline constexpr uint8_t kLzhReservedAttribute = 0x20;  // the attribute byte of level 1 and 2 headers
inline constexpr uint8_t kLzhExtCommon = 0x00;    // level-2 header CRC
inline constexpr uint8_t kLzhExtFileName = 0x01;
inline constexpr uint8_t kLzhExtDirName = 0x02;
inline constexpr uint8_t kLzhExtAttributes = 0x40;  // MS-DOS attributes, 16 bits
inline constexpr uint8_t kLzhExtUnixTime = 0x54;  // Unix seconds of the entry

// What the method identifier asks for. A symbolic link is a "-lhd-" entry
// named "link|target".
enum class TLzhMethod : uint8_t { Stored, Lh1, StaticHuffman, Lzs, Lz5, Directory, Symlink, Unsupported };

// The in-memory image of one header, shared by the readers and the writer.
struct TLzh {
  uint8_t Head[kLzhFixedSize] = {};  // offsets 0..21 exactly as stored
  std::string RawName;               // the name bytes of the fixed part (levels 0 and 1)
  uint16_t Crc = 0;                  // CRC-16 of the uncompressed data
  uint8_t OsId = 0;                  // levels 1 and 2
  std::optional<uint8_t> ExtAttributes;  // of an attributes extended header (levels 1 and 2)

  uint8_t Level() const { return Head[20]; }
  std::string MethodId() const { return std::string(reinterpret_cast<const char*>(Head + 2), 5); }
  uint32_t PackedField() const;      // the stored packed-size field
  uint32_t UnpackedSize() const;
  uint32_t TimeStamp() const;        // the stored time field, raw
  uint8_t Attributes() const { return ExtAttributes.value_or(Head[19]); }
};

// One header as a walk reads it, with the positions that follow from it.
struct TLzhEntry {
  TLzh Header;
  int64_t Offset = 0;       // of the header
  int64_t DataOffset = 0;   // of the packed data
  int64_t DataSize = 0;     // packed bytes of data (level-1 extended headers not counted)
  int64_t NextOffset = 0;   // of the next header
  std::string Name;         // UTF-8, "\" separators, folder prefix of extended headers included
  std::string LinkTarget;   // of a symbolic link, as stored ("\" separators)
  uint32_t DosTime = 0;     // local DOS date-time after the date rule
  // Unix seconds when the header holds them (level 2, or the Unix time of a
  // level-0 or level-1 header from a Unix host); they also hold dates before
  // 1980, which a DOS date-time cannot.
  std::optional<std::time_t> UnixTime;
  TLzhMethod Method = TLzhMethod::Unsupported;
  // The window bits of a static-Huffman method (12 for -lh4- ... 16 for -lh7-).
  int WindowBits = 0;
};

enum class TLzhReadStatus : uint8_t {
  Ok,        // Entry holds the header
  End,       // the end marker, or nothing left to read
  Damaged,   // a header that cannot be read or fails its checksum: error 25114
  Level3,    // a header of level 3: not read further
};

// The sum modulo 256 of the bytes: the checksum of level-0 and level-1 headers.
uint8_t LzhHeaderChecksum(const uint8_t* bytes, size_t count);

// Classifies a method identifier such as "-lh5-" or "-lzs-"; sets windowBits
// for the static-Huffman methods.
TLzhMethod ClassifyLzhMethod(const std::string& methodId, int& windowBits);

// Reads the header at `position`. Every size read is checked against the
// header and the archive before it is used.
TLzhReadStatus ReadLzhHeader(TStream32& archive, int64_t position, TArcType arcType,
                             TLzhEntry& entry);

// Steps from header to header. A header whose data reaches past the end of
// the archive is still returned; the step after it reports the damage.
class TLzhWalker {
 public:
  TLzhWalker(TStream32& archive, int64_t start, TArcType arcType = atLzh);
  TLzhReadStatus Next(TLzhEntry& entry);
  int64_t Position() const { return position_; }

 private:
  TStream32& archive_;
  int64_t position_;
  TArcType arcType_;
  bool finished_ = false;
};

// The fields of a header to write.
struct TLzhHeaderInfo {
  std::string MethodId = "-lh5-";
  uint32_t PackedSize = 0;      // data bytes only
  uint32_t UnpackedSize = 0;
  uint32_t DosTime = 0;         // local DOS date-time
  uint8_t Attributes = 0x20;
  uint16_t Crc = 0;
  std::string Name;             // UTF-8; "\" or "/" separators
};

// Builds a header of level 0, 1 or 2. A name too long for the level's fixed
// part goes into extended headers: level 0 becomes level 1 then. A name the
// legacy code page cannot hold is stored in UTF-8 under the Unix OS id, which
// level 0 lacks: level 0 becomes level 1 for it too. False when no level can
// hold the name (or the level is not 0 to 2); `out` is empty then.
bool BuildLzhHeader(const TLzhHeaderInfo& info, int level, std::string& out);

// The bytes that end an archive.
inline constexpr char kLzhEndMarker[2] = {0, 0};
