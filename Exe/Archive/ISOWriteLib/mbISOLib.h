// Routines of the image writer: the folder and file entries, how their ISO
// and Joliet names are made, and the byte layouts of descriptors, path tables
// and directory records.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Exe/Archive/MFDateTime.h"

// A failure while writing an image (the image file is not left behind):
// what failed, the path of the source whose data could not be taken (empty
// when the image failed) and the system's error number (0 when a source's
// size changed while the image was written).
class EISOWriteError : public std::runtime_error {
 public:
  enum class TFailure { CreateImage, WriteImage, OpenSource, ReadSource };
  EISOWriteError(TFailure Failure, const std::string& Path, int Errno, const std::string& What)
      : std::runtime_error(What), Failure(Failure), Path(Path), Errno(Errno) {}

  TFailure Failure;
  std::string Path;
  int Errno;
};

// A local date and time as directory records store it.
// A local date and time with its own offset from GMT in 15-minute units,
// summer time included where it was in force on that date.
struct TRecordTime {
  int Year = 1980, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
  int8_t ZoneOffset = 0;
};
TRecordTime RecordTimeOf(int64_t unixSeconds);  // local time
TRecordTime RecordTimeNow();

struct TDEntry;

// One child of a folder: a file, or a sub-folder as its parent lists it.
struct TFEntry {
  std::string IsoName;
  std::string JolietName;  // UTF-8
  std::string SourcePath;  // files only
  TRecordTime Date;
  int64_t IsoSize = 0;
  int64_t JolietSize = 0;
  int64_t IsoSector = 0;     // relative to the first file sector or the folder's area
  int64_t JolietSector = 0;
  uint32_t Attributes = 0;
  TDEntry* Directory = nullptr;  // sub-folders only
};

// One folder.
struct TDEntry {
  std::string IsoName;
  std::string JolietName;
  int64_t IsoExtentSize = 0;
  int64_t JolietExtentSize = 0;
  int64_t IsoSector = 0;  // relative to the start of its directory area
  int64_t JolietSector = 0;
  int32_t Number = 0;     // 1-based place in the path tables
  TDEntry* Parent = nullptr;
  TFEntry* Entry = nullptr;  // its entry in the parent's children (none for the root)
  std::vector<TFEntry*> Children;
  // Lookups over Children: Joliet names (letter case counts: "README" and
  // "readme" are two entries, as they are two files here) and ISO names in
  // use, and the next "~n" tail per shortened name.
  std::unordered_map<std::string, TFEntry*> ByJolietName;
  std::unordered_set<std::string> IsoNamesInUse;
  std::unordered_map<std::string, int> NextTail;

  void AddChild(TFEntry* child);
  TFEntry* FindChild(const std::string& jolietName) const;
};

// ASCII letters upper-cased; other bytes kept.
std::string UpperAscii(std::string text);

// Joliet names hold at most this many UCS-2 units (a file's ";1" not
// counted): the longest that other image makers write and that every reader
// gives back whole; some readers cut longer names there.
inline constexpr size_t kMaxJolietUnits = 103;
// A local file name (bytes) as the image names it, in UTF-8: the name itself
// when it is UTF-8, else read in the legacy code page (names of files made
// on Korean systems), else byte by byte as Latin-1.
std::string ImageNameOf(std::string_view localName);
size_t JolietUnits(std::string_view utf8);
std::string JolietBytes(std::string_view utf8);  // UCS-2 big-endian

// The ISO name of a source entry: the name upper-cased when it is a valid
// 8.3 name of d-characters (A-Z, 0-9, "_"; no extension for folders);
// otherwise a short form "BASE~n.EXT" that no sibling uses. Files get a "."
// when their name has none.
std::string IsoNameFor(const std::string& longName, bool folder, TDEntry& parent);
// The ISO name of a folder made from an image path: the first 13 bytes,
// upper-cased, bytes outside 33-122 and "\" as "_"; a "~n" tail when a
// sibling holds the name already.
std::string ForcedIsoName(const std::string& name, TDEntry& parent);

// Descriptor and record fields.
void PutBothEndian32(std::string& out, size_t at, uint32_t value);
void PutBothEndian16(std::string& out, size_t at, uint16_t value);
// "yyyymmddhhnnss" + milliseconds of at least two digits, cut or blank-filled to 16.
std::string DescriptorDateText(TDateTime value);
// The identifier of a child in one of the two trees.
std::string ChildIdentifier(const TFEntry& child, bool joliet);
// The identifier of a folder in a path table.
std::string FolderIdentifier(const TDEntry& folder, bool joliet);
// 33 + identifier + one zero byte when the identifier's length is even.
size_t RecordLength(size_t identifierLength);
std::string DirectoryRecord(uint32_t extent, uint32_t length, const TRecordTime& date, uint8_t flags,
                            const std::string& identifier);
