// The byte layout of the ZIP records the engine reads and writes: local and
// central headers, the end of the central directory, the engine's own 64-bit
// end record, the standard Zip64 records, and the extra block 0x0064 that
// carries the high parts of sizes and offsets. All values are little-endian;
// each record is read from and written to its bytes field by field.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozConsts.h"

inline constexpr int32_t kZipLocalHeaderSize = 30;
inline constexpr int32_t kZipCentralHeaderSize = 46;
inline constexpr int32_t kZipEndRecordSize = 22;
inline constexpr int32_t kZipEnd64RecordSize = 46;  // the engine's own
// Archive and entry comments carry their length in 16 bits.
inline constexpr int32_t kZipMaxCommentLength = 0xFFFF;
// How far from a file's end its last end record can lie: the engine's own
// record followed by the longest comment.
inline constexpr int32_t kZipEndRecordSearchSpan = kZipEnd64RecordSize + kZipMaxCommentLength;
inline constexpr int32_t kZip64LocatorSize = 20;
inline constexpr int32_t kZip64EndRecordSize = 56;
inline constexpr int32_t kZipEncryptionHeaderSize = 12;
inline constexpr uint16_t kZipVersionNeeded = 20;
inline constexpr uint16_t kZipMadeByOem = 0x0014;   // MS-DOS host, OEM name
inline constexpr uint16_t kZipMadeByAnsi = 0x0B14;  // host 11, name in the system code page
inline constexpr uint32_t kZipStoredAttributeMask = 0x40BF;
inline constexpr uint16_t kHighPartsExtraId = 0x0064;
inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kUnicodePathExtraId = 0x7075;
inline constexpr uint16_t kZipMadeByUnix = 0x0314;  // Unix host: the mode in the external attributes' high word
inline constexpr uint32_t kZip64EndRecordSignature = 0x06064B50u;
inline constexpr uint32_t kZip64LocatorRecordSignature = 0x07064B50u;
inline constexpr uint16_t kZip64VersionNeeded = 45;
// A 32-bit field whose value is in the Zip64 block.
inline constexpr uint32_t kZip64Marker = 0xFFFFFFFFu;

// General-purpose flag bits.
enum : uint16_t {
  kZipFlagEncrypted = 0x0001,
  kZipFlagDescriptor = 0x0008,
  kZipFlagStrongEncryption = 0x0040,
};

struct TZipLocalHeader {
  uint32_t Signature = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;  // time in the low word, date in the high word
  uint32_t Crc32 = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  static TZipLocalHeader Read(const uint8_t* bytes);
  void Write(uint8_t* bytes) const;
};

struct TZipCentralHeader {
  uint32_t Signature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;
  uint32_t Crc32 = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskNumber = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;

  static TZipCentralHeader Read(const uint8_t* bytes);
  void Write(uint8_t* bytes) const;
  // Where the next central header starts, counted from this one's start.
  int64_t RecordLength() const {
    return kZipCentralHeaderSize + int64_t{NameLength} + ExtraLength + CommentLength;
  }
};

struct TZipEndRecord {
  uint32_t Signature = 0;
  uint16_t ThisDisk = 0;
  uint16_t DirectoryDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirectorySize = 0;
  uint32_t DirectoryOffset = 0;
  uint16_t CommentLength = 0;

  static TZipEndRecord Read(const uint8_t* bytes);
  void Write(uint8_t* bytes) const;
};

// The engine's own 64-bit end record ("P[" 05 06).
struct TZipEnd64Record {
  uint32_t Signature = 0;
  uint32_t ThisDisk = 0;
  uint32_t DirectoryDisk = 0;
  uint64_t EntriesOnDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t DirectorySize = 0;
  uint64_t DirectoryOffset = 0;
  uint16_t CommentLength = 0;

  static TZipEnd64Record Read(const uint8_t* bytes);
  void Write(uint8_t* bytes) const;
};

// The high parts block 0x0064 (12 bytes with its header): the upper halves of
// the packed size, the unpacked size and the local header's offset.
struct THighPartsBlock {
  uint16_t HighPackedSize = 0;
  uint16_t HighUnpackedSize = 0;
  uint32_t HighOffset = 0;
};
// The block is written exactly when the unpacked size or the offset needs
// more than 32 bits.
bool NeedsHighPartsBlock(int64_t unpackedSize, int64_t localHeaderOffset);
std::array<uint8_t, 12> MakeHighPartsBlock(int64_t packedSize, int64_t unpackedSize, int64_t localHeaderOffset);

// The standard Zip64 block 0x0001 of a central header: every value that does
// not fit in its 32-bit field goes into the block (unpacked size, packed size,
// local header offset, in that order) and the field reads 0xFFFFFFFF. Empty
// when every value fits.
std::string Zip64CentralBlock(TZipCentralHeader& header, int64_t unpacked, int64_t packed, int64_t offset);
// A local header's sizes reach the 32-bit limit (or may, once compressed):
// the header then carries both sizes in a Zip64 block.
bool NeedsZip64LocalBlock(int64_t unpacked);
// The local block with both sizes; the header's size fields read 0xFFFFFFFF.
std::string Zip64LocalBlock(int64_t unpacked, int64_t packed);
// An extra field without its size blocks (0x0001 and 0x0064), which are made
// anew whenever an entry is written at a new place.
std::string WithoutSizeBlocks(const std::string& extra);
// The Info-ZIP Unicode path block (0x7075) of a name stored in a legacy code
// page: version 1, the CRC-32 of the stored bytes and the name in UTF-8, for
// the tools that do not read the legacy code page. Empty when the stored
// bytes are plain ASCII or the UTF-8 name itself.
std::string UnicodePathBlock(const std::string& storedBytes, const std::string& utf8Name);
// The same block whatever the stored bytes are: for a format with no flag
// that marks a stored name as UTF-8 (BH), the block is that mark.
std::string UnicodeNameBlock(const std::string& storedBytes, const std::string& utf8Name);
// An extra field without any Unicode path block (the name changes).
std::string WithoutUnicodePath(const std::string& extra);
// An extra field without the Unicode path blocks whose CRC is not that of the
// stored name: such a block names another entry (the name was changed by a
// tool that left the block) and readers must not take it.
std::string WithoutStaleUnicodePath(const std::string& extra, const std::string& storedBytes);
// The standard Zip64 end record and its locator (76 bytes) for a directory;
// recordOffset is where the Zip64 end record itself starts, on disk (the
// last volume of a set, whose directory lies on it too; 0 for one file).
std::string Zip64EndRecords(int64_t entries, int64_t directorySize, int64_t directoryOffset, int64_t recordOffset,
                            uint32_t disk = 0);
// Whether the 22-byte end record cannot hold these values as they are: a
// field at its marker (0xFFFF entries, a size or offset of 0xFFFFFFFF) tells
// readers that the standard Zip64 records carry the value.
bool NeedsZip64EndRecords(int64_t entries, int64_t directorySize, int64_t directoryOffset);

// Little-endian values into record bytes (ReadLe16/32/64 read them).
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, static_cast<uint16_t>(v));
  PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  PutLe32(p, static_cast<uint32_t>(v));
  PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The 64-bit sizes and offset of the record whose 32-bit fields a component
// put into ZipSizes and ReadExtraField then completed.
struct TZipEntrySizes {
  int64_t Packed = 0;
  int64_t Unpacked = 0;
  int64_t LocalHeaderOffset = 0;
};
TZipEntrySizes CompletedSizes(const TZipCommon& component);
// A local header whose sizes were deferred to a data descriptor after the
// data (a ZIP written to a pipe): read without the directory, the entry's
// end is where its compressed data ends (WalkLocalEntry).
inline bool SizesFollowTheData(const TZipLocalHeader& local, const TZipEntrySizes& sizes) {
  return (local.Flags & kZipFlagDescriptor) != 0 && sizes.Packed == 0;
}
// The data descriptor that follows the data of an entry whose local flags
// have bit 3 set repeats the entry's CRC-32 and sizes: 32-bit sizes (12
// bytes) or, for an entry with Zip64 sizes, 64-bit ones (20 bytes), with or
// without the signature 0x08074B50 in front (4 bytes more). Its length is
// that of the form whose values are the entry's (crc, packed, unpacked); 0
// when the flags announce no descriptor or the bytes at `at` of the stream
// are none of this entry's.
int32_t TrailingDescriptorLength(TStream32& stream, int64_t at, uint16_t flags, uint32_t crc, int64_t packed,
                                 int64_t unpacked);
// A directory record at recordAt of a single file whose name, extra field or
// comment leaves no room for the end record after it (lengths damaged, the
// file cut): it is no entry, and the directory is damaged there.
inline bool CentralRecordRunsPast(int64_t recordAt, const TZipCentralHeader& central, int64_t fileSize) {
  return recordAt + central.RecordLength() + kZipEndRecordSize > fileSize;
}
// A local header at headerAt whose name or extra field runs past the end of
// the file (an archive cut inside them): the name read is not the entry's
// whole name, and a host the extra field would show may be missing.
inline bool LocalFieldsCutShort(int64_t headerAt, const TZipLocalHeader& local, int64_t fileSize) {
  return headerAt + kZipLocalHeaderSize + local.NameLength + local.ExtraLength > fileSize;
}

// Flag bits 1-2 of a deflated entry by level (entries written at the store
// level are stored and carry none).
uint16_t DeflateLevelBits(TDeflateType level);
