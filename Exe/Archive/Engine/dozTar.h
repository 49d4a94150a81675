// The TAR layout as the engine reads and writes it: 512-byte "ustar" header
// blocks with octal fields, the GNU long-name entry ("././@LongLink", type
// "L") and the walk over the headers that every reader shares (the lister,
// the extractor, type detection).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Exe/Archive/Engine/dozBaseCompress.h"

class TStream32;

inline constexpr int32_t kTarBlockSize = 512;
inline constexpr int32_t kTarNameFieldSize = 100;
// Long names are read up to this many bytes, far past any path a file
// system takes; a longer one is damage, never cut to a different name.
inline constexpr int32_t kTarMaxLongName = 65536;

// Header field offsets and widths.
enum : int32_t {
  kTarNameOffset = 0,
  kTarModeOffset = 100,
  kTarSizeOffset = 124,
  kTarSizeWidth = 12,
  kTarTimeOffset = 136,
  kTarTimeWidth = 12,
  kTarChecksumOffset = 148,
  kTarChecksumWidth = 8,
  kTarTypeOffset = 156,
  kTarLinkNameOffset = 157,
  kTarMagicOffset = 257,
  kTarPrefixOffset = 345,  // POSIX ustar: the folder part of a long name
  kTarPrefixSize = 155,
};

inline constexpr char kTarTypeFile = '0';
inline constexpr char kTarTypeFolder = '5';
inline constexpr char kTarTypeLongName = 'L';
inline constexpr char kTarTypeLongLink = 'K';
inline constexpr char kTarTypeHardLink = '1';
inline constexpr char kTarTypeVolumeLabel = 'V';
inline constexpr char kTarTypePaxHeader = 'x';
inline constexpr char kTarTypeGnuSparse = 'S';
inline constexpr char kTarTypeContiguous = '7';
// The rest of a file begun in the volume before (GNU tar -M).
inline constexpr char kTarTypeContinued = 'M';
// A folder of a GNU incremental archive; its data lists the folder's files.
inline constexpr char kTarTypeDumpDir = 'D';

inline bool IsTarFolderType(char type) { return type == kTarTypeFolder || type == kTarTypeDumpDir; }
// Old tars (the v7 layout) have no folder type: a folder is an entry of the
// plain-file type whose stored name ends with "/".
inline bool IsTarFolderEntry(char type, std::string_view rawName) {
  return IsTarFolderType(type) || ((type == 0 || type == kTarTypeFile) && rawName.ends_with('/'));
}
// The types whose data is the file itself: plain, contiguous (a plain file
// to every reader) and GNU sparse.
inline bool IsTarFileType(char type) {
  return type == 0 || type == kTarTypeFile || type == kTarTypeContiguous || type == kTarTypeGnuSparse;
}

// The sum of the 512 header bytes with the 8 checksum bytes counted as blanks.
uint32_t TarHeaderSum(const uint8_t* header);
// The octal checksum field equals the header sum, or the sum of the bytes
// taken as signed values, which older tars wrote and tar readers accept (an
// all-zero block never matches).
bool TarHeaderChecksumOk(const uint8_t* header);
// A numeric field: octal digits up to the first zero byte (other characters
// skipped), or the base-256 form (first byte with bit 7 set) for values that
// do not fit in octal digits. Never negative.
int64_t TarNumericField(const uint8_t* field, int32_t width);
// A time field: as TarNumericField, and a negative base-256 value (a date
// before 1970, first byte 0xFF) read as GNU tar writes it.
int64_t TarTimeField(const uint8_t* field, int32_t width);
// Writes a numeric field as GNU tar does: octal digits with leading zeros and
// a zero byte when the value fits them, else base-256 (big-endian two's
// complement with bit 7 of the first byte set).
void PutTarNumericField(int64_t value, int32_t width, uint8_t* field);
// Data length rounded up to whole blocks.
inline int64_t TarPaddedSize(int64_t size) {
  return (size + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize;
}

// What the writer puts into an entry's header.
struct TTarHeaderFields {
  std::string StoredName;  // stored bytes, "/" separated; a folder's ends with "/"
  bool Folder = false;
  uint32_t Mode = 0644;  // permission bits
  int64_t Size = 0;  // octal up to 8 GiB - 1, base-256 beyond
  int64_t Time = 0;  // seconds since 1970-01-01 UTC
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  std::string UName;
  std::string GName;
};

// The stored bytes of a name: UTF-8 (what tar readers here expect), "\"
// becomes "/", and a folder's name ends with one "/".
std::string TarStoredName(const std::string& name, bool folder);
// The header blocks of one entry: for a name longer than 100 bytes a
// long-name entry (its header, the name and zero padding) first, then the
// entry's own header. The entry's data and its padding follow them.
std::string MakeTarHeaders(const TTarHeaderFields& fields);
// Zero bytes that bring an archive of this length to a multiple of 10,240.
int64_t TarEndPadding(int64_t archiveLength);

// One stored piece of a sparse file: its bytes go to Offset in the file.
struct TTarSparseChunk {
  int64_t Offset = 0;
  int64_t Length = 0;
  bool operator==(const TTarSparseChunk&) const = default;
};

// One entry found by the walk. RawName holds the stored bytes (a long name
// when one applies); the reader converts it.
struct TTarEntry {
  std::string RawName;
  std::string RawLinkName;  // the file a link names (stored bytes)
  char TypeFlag = 0;
  int64_t Size = 0;         // the bytes stored at DataPos
  bool DataCut = false;     // the file ends before those bytes do
  // A sparse file (GNU 'S' entries and the pax forms 0.0, 0.1 and 1.0): its
  // stored bytes are the pieces of the map, one after the other, and the
  // rest of its RealSize bytes are zero. Else RealSize equals Size.
  bool Sparse = false;
  std::vector<TTarSparseChunk> SparseMap;
  int64_t RealSize = 0;
  int64_t Time = 0;        // seconds since 1970-01-01 UTC
  int32_t TimeFraction = 0;  // nanoseconds after Time, where a pax record gives them
  uint32_t Permissions = 0;  // the mode field's permission bits
  uint32_t Checksum = 0;   // the header's octal checksum field
  int64_t HeaderPos = 0;
  int64_t DataPos = 0;
};

// Walks the headers of a tar archive one entry at a time. Long-name entries
// are taken in and give their name to the entry that follows them (only when
// that entry's name field holds the long name's start, unless MatchLongNames
// is off). Names longer than the name field that other tools store are read
// too: the "path" record of a pax extended header, and the prefix field of a
// POSIX ustar header; so are the "size" and "mtime" records that stand in
// for the header's fields. Sparse files come with their map and real size
// (and, for the pax forms, their real name).
class TTarWalker {
 public:
  enum class TStep { Entry, End, Damaged };

  explicit TTarWalker(bool matchLongNames = true) : FMatchLongNames(matchLongNames) {}

  // Reads headers from Position on until an entry is found (Entry, with
  // Position moved to the header that follows it) or the walk ends: End at
  // the end of the file or an all-zero block (the end-of-archive mark) or an
  // entry with an empty name and size 0; Damaged at a block cut short, a
  // block whose checksum fails, a long name or pax header that cannot be
  // read whole, or a sparse map that does not fit its data. An entry whose
  // data would reach beyond ArchiveSize is given with DataCut set, and the
  // walk is Damaged after it. Entries of every type except "L" and "x" are
  // given to the caller, which decides what to list.
  TStep Next(TStream32& stream, int64_t& position, int64_t archiveSize, TTarEntry& entry);
  void Reset() {
    FLongName.clear();
    FLongLink.clear();
    FPaxPath.clear();
    FPaxLink.clear();
    FPaxSize.reset();
    FPaxTime.reset();
    FPaxSparse = {};
  }

 private:
  // What the GNU.sparse records of a pax header say of the entry after it.
  struct TPaxSparse {
    bool Present = false;
    int Major = 0;             // 1: the map is at the start of the data
    std::string Name;          // the file's real name
    int64_t RealSize = 0;
    int64_t PendingOffset = -1;  // an offset record waiting for its length
    std::vector<TTarSparseChunk> Map;
  };

  bool ReadLongName(TStream32& stream, int64_t dataPos, int64_t size, std::string& name);
  bool ReadPaxRecords(TStream32& stream, int64_t dataPos, int64_t size);
  void TakePaxRecord(std::string_view record);
  void TakePaxSparseRecord(std::string_view key, std::string_view value);
  // Fills the entry's sparse fields from an old GNU header (and the extension
  // blocks after it, which move dataPos) or the pax records; false on damage.
  bool ReadGnuSparseHeader(TStream32& stream, const uint8_t* header, int64_t archiveSize, int64_t& dataPos,
                           TTarEntry& entry);
  bool TakePaxSparse(TStream32& stream, int64_t& dataPos, TTarEntry& entry);

  bool FMatchLongNames;
  std::string FLongName;
  std::string FLongLink;
  std::string FPaxPath;
  std::string FPaxLink;
  std::optional<int64_t> FPaxSize;
  std::optional<Platform::FileTime> FPaxTime;
  TPaxSparse FPaxSparse;
};

// ---------------------------------------------------------------------------
// TTar, the TAR writer of the update engine: every file uncompressed behind
// its header, with its own permission bits, old entries copied byte for byte (with the long-name and pax
// headers in front of them, so an entry and its long name stay together),
// and the archive closed by two zero blocks and padded to 10,240 bytes.

class TTar : public TCompressClass {
 public:
  TTar();

  void SetArcType(TArcType value) override;
  // Cut to 32 characters; the property keeps the cut value.
  void SetUnixUName(const std::string& value) { FUnixUName = value.substr(0, 32); }
  void SetUnixGName(const std::string& value) { FUnixGName = value.substr(0, 32); }
  const std::string& UnixUName() const { return FUnixUName; }
  const std::string& UnixGName() const { return FUnixGName; }

  uint8_t UnixUID = 2;
  uint8_t UnixGID = 2;

 protected:
  int32_t GetHeadSize() const override { return kTarBlockSize; }
  bool ReadArchiveHeaders(TStream32& archive) override;
  void PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) override;
  TEntryFileInfo GetFileInfo(int32_t index) override;
  void CopyOldEntry(int32_t index) override;
  void CopyRenamedEntry(int32_t index) override;
  bool CompressEntry(int32_t index) override;
  void WriteEmptyArchive(TStream32& stream) override;
  bool WriteCentralDirectory() override;

 private:
  // Where an old entry lies: from its first header (a long-name or pax header
  // when it has one) to the end of its padded data.
  struct TOldSpan {
    int64_t Start = 0;
    int64_t Length = 0;
    int64_t DataPos = 0;
    int64_t DataSize = 0;
  };
  TTarHeaderFields FieldsFor(const std::string& name, bool folder, uint32_t mode, int64_t size, int64_t time) const;
  // The time a new entry's header gets: the file's own when the run keeps
  // file dates, else the one DateAttribute chooses.
  int64_t NewEntryTime(int32_t index);
  // Source: the file's data, none for a folder (size 0).
  bool WriteEntry(const std::string& headers, TStream32* source, int64_t size);

  std::string FUnixUName = "root";
  std::string FUnixGName = "root";
  std::vector<TOldSpan> FOldSpans;  // by header-list index, old entries only
};
