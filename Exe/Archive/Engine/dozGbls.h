// Routines every part of the engine shares: wildcard masks, path and name
// handling, folders and temporary files, DOS date-times, percentages, option
// names, volume numbers, small signature tests, attribute conversions and
// readers of texts from streams.
//
// Engine paths are UTF-8 with "/" as the separator (kDirDelim). Routines for
// names stored in archives also accept "\", which names from Windows archives
// carry; in a local name "\" is a plain character.
#pragma once

#include <bitset>
#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Exe/Archive/Engine/dozConsts.h"

class TStream32;

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

inline constexpr char kDirDelim = '/';

// ---- masks ----------------------------------------------------------------

// Raised for a mask that cannot be compiled.
class EMaskException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a mask tells "A" from "a": names on disk are matched without case
// (masks typed by users), names of entries in an archive with it, where
// README and readme are two entries.
enum class TLetterCase : uint8_t { Ignored, Counts };

// A compiled wildcard mask: "*", "?", "[set]", "[!set]", "[a-z]"; ASCII letters
// match without case unless asked; one UTF-8 sequence is one character.
class TInternalMask {
 public:
  static constexpr int kMaxSkipStates = 30;

  explicit TInternalMask(std::string_view mask);  // throws EMaskException
  // A name without "." is matched as if it ended with ".".
  bool Matches(std::string_view name, TLetterCase letterCase = TLetterCase::Ignored) const;
  // Every character of the mask stands for itself: no "*" or "?", and each
  // set holds one character ("a[*].txt" names the file "a*.txt").
  bool IsWrittenOut() const;

 private:
  enum class Kind : uint8_t { Literal, AnyChar, Set, MultiByte };
  // Small and without allocations of its own: a list of many thousand file
  // names becomes as many masks.
  struct State {
    bool skipTo = false;
    Kind kind = Kind::Literal;
    bool negate = false;
    char literal = 0;     // Literal: as written; NUL = end of name
    uint32_t index = 0;   // Set: its members in sets_; MultiByte: where its bytes start in multiBytes_
    uint8_t length = 0;   // MultiByte: the length of the UTF-8 sequence
  };
  static State MakeState(Kind kind);
  static State MakeLiteral(char literal);
  // dotAdded: the name's last "." was added by Matches; the end of the name
  // also matches there.
  struct Subject {
    std::string_view name;
    bool dotAdded;
    TLetterCase letterCase;
  };
  bool MatchesAt(const State& state, const Subject& subject, size_t pos) const;
  size_t FindFrom(const State& state, const Subject& subject, size_t pos) const;
  bool TryStates(const Subject& subject, size_t pos, size_t first, std::vector<std::pair<size_t, size_t>>& stack) const;

  std::vector<State> states_;
  // A set's members as written, and with letters upper-cased.
  struct Members {
    std::bitset<256> written;
    std::bitset<256> upper;
  };
  std::vector<Members> sets_;
  std::string multiBytes_;
};

// An empty mask matches every name.
bool MatchesMask(std::string_view name, std::string_view mask, TLetterCase letterCase = TLetterCase::Ignored);
// "", "*" and "*.*": the masks that take every name, and so a folder whole.
bool MasksEveryName(std::string_view mask);
// How a file-pattern line over names stored in an archive ("docs/A.txt",
// "docs/*.*") matches them: a line that writes its names out, as the program
// writes a selection, names those entries alone, letter case counting
// (README and readme are two entries); its folder may be taken whole
// ("Docs/*.*" is Docs/ and not docs/). A line with wildcards picks names
// without regard to case.
TLetterCase LetterCaseOfLine(const std::string& line);

// A list of file-pattern lines ("*.txt", "docs/*.doc", "c:/x/") compiled once.
// A mask that cannot be compiled raises EMaskException when it is reached.
class TFileSpecMatcher {
 public:
  TFileSpecMatcher() = default;
  explicit TFileSpecMatcher(const std::vector<std::string>& lines);
  // Paths on disk: a line without a folder matches the name; a line with one
  // matches entries whose path ends with (or, with `contains`, holds) that
  // folder and whose name matches the rest (folders, attribute 0x10, need
  // only the folder).
  bool Matches(bool contains, const std::string& pathName, const std::string& fileName,
               uint32_t attr) const;
  // Entries stored in an archive, named from the archive's root (a folder's
  // name may end with a separator), letter case counting. A line's folder is
  // a path from the root, each folder of it a name or a mask ("src/d1*/"):
  // its mask picks the files right in that folder, and a mask of every name
  // ("", "*", "*.*") names the folder itself with everything below it. A line
  // without a folder picks files by name in every folder, or, with a mask of
  // every name, the whole archive. A file never takes its folders with it.
  bool NamesStoredEntry(const std::string& storedName, bool folder) const;
  // Every line that takes the stored entry, by its place in the list given,
  // for a caller that wants to know which lines took nothing.
  std::vector<size_t> LinesNamingStoredEntry(const std::string& storedName, bool folder) const;

 private:
  struct Line {
    bool hasFolder = false;
    bool wholeFolder = false;           // the mask matches every name
    std::string folder;                 // lower case, "/" separators, leading "/"
    std::string folderAsWritten;        // the same in its own letter case
    std::optional<TInternalMask> mask;  // none: the empty mask (matches all)
    std::string maskError;              // set when the mask did not compile
  };
  bool MatchesName(const Line& line, const std::string& fileName, TLetterCase letterCase) const;
  bool LineNamesStoredEntry(const Line& line, const std::string& path, bool folder) const;
  static size_t StoredFolderPrefix(const std::string& lineFolder, const std::string& path);
  std::vector<Line> lines_;
  // For stored entries: the lines without a mask character, which name one
  // file by its path from the root ("/a/b.txt") or by its name in every
  // folder ("b.txt"), are looked up instead of matched one by one, so that
  // thousands of names against thousands of entries take no longer than
  // reading both. The other lines are matched in their order. A list with a
  // mask that did not compile keeps every line in order, so that the error
  // comes where it came before.
  // Each literal path or name with the lines that give it.
  std::unordered_map<std::string, std::vector<size_t>> filePaths_;
  std::unordered_map<std::string, std::vector<size_t>> fileNames_;
  std::vector<size_t> maskedLines_;
};
// Path and Mask both end with the separator; answers the matched part.
std::string MatchPathMask(std::string path, std::string mask, bool partial,
                          TLetterCase letterCase = TLetterCase::Ignored);
// Both lose one leading separator and get a trailing one; True when the match
// is not empty and not longer than the normalised folder.
bool MatchDirMask(const std::string& dir, const std::string& mask, std::string& matched, bool partial,
                  TLetterCase letterCase = TLetterCase::Ignored);

// ---- paths and names ------------------------------------------------------

inline bool IsDirDelim(char c) { return c == '/' || c == '\\'; }

std::string AppendSlash(const std::string& path);
std::string RemoveSlash(const std::string& path);
std::string AppendPath(const std::string& dir, const std::string& name);
std::string StripLeadingSlash(const std::string& path);
// "\" and the byte 0xFF become "/"; blanks and control characters are trimmed
// at both ends.
std::string NormalizeSeparators(const std::string& name);
std::string ToForwardSlashes(std::string name);
std::string ToBackslashes(std::string name);
// A path inside an archive ("\" separated) that no reader can take out of
// the folder it extracts to: no leading "\", no empty or "." part, and each
// ".." takes back the folder before it (with none before it, it is dropped).
// A folder's trailing "\" stays.
std::string ConfinedArchivePath(std::string_view path);
// The bytes of the ".\" parts that a stored name ("\" separated) starts
// with, short of the whole name. Unix tools store the folder they were
// started in that way: "./docs/a.txt" means "docs\a.txt", and "./" itself
// (the folder the archive holds) keeps its name.
size_t LeadingCurrentFolderLength(std::string_view name);
// A local name where a name stored in an archive is wanted: "\" would
// separate folders there, so each becomes "_", as the writers store it.
std::string StoredFormOfLocalName(std::string name);
// Every `from` in [first, last) becomes `to`; the bytes between are skipped
// a run at a time (names of many thousand entries pass here).
void ReplaceChar(char* first, char* last, char from, char to);
// Trailing blanks and dots go from each component; each component is followed
// by "/"; empty components are dropped.
std::string CleanPath(const std::string& path);
// Whether a "\"-separated stored name would climb out of the destination
// or start over from a root: a ".." part, a leading "\" (a root, or a
// server-and-share) or a drive letter. No extraction writes such an entry.
bool LeavesTheDestination(std::string_view name);
// Where an extraction with stored folders writes the entry of storedName ("\"
// or "/" separated; a folder's name ends in one), below the destination and
// "/" separated: each folder loses its trailing blanks and dots and has ":"
// turned into "_", the last part stays as stored. std::nullopt for a name the
// extraction refuses to write (one that would leave the destination).
// (Made by the extraction's own output-name rule, in dozBaseExtract.)
std::optional<std::string> WrittenEntryName(std::string_view storedName);
// First := text before the first Separator; Text keeps what follows it.
void SplitFirst(std::string& text, std::string_view separator, std::string& first);
// The "/" in a local path.
uint8_t CountSeparators(std::string_view path);
// The folder of the shallowest local name (the last of equally shallow ones).
std::string ShallowestFolder(const std::vector<std::string>& names);
bool IsUNCPath(std::string_view path);
char LastChar(std::string_view text);
char UpCaseAscii(char c);
std::string LowerCaseText(std::string text);
std::string UpperCaseText(std::string text);
int CompareStrCase(std::string_view a, std::string_view b);
int CompareStrNoCase(std::string_view a, std::string_view b);
// Text begins with Prefix, ASCII letters compared without case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// The length of the "begin " or "begin-base64 " (in any case) that starts
// the begin line of a uuencoded file, when a mode of three or four octal
// digits and a blank follow it, as encoders write any file's mode ("644",
// "444" for a read-only file, "0644"), or the mode 999 of a set with a file
// in each volume; 0 for any other text.
size_t UuBeginPrefixLength(std::string_view line);

// The platform's file-name parts, split only at "/" ("\" is part of a local
// name): folder with its trailing "/", folder without it, name, extension
// with its dot ("" without one). A stored name goes through
// ToForwardSlashes first.
std::string ExtractPath(const std::string& fileName);
std::string ExtractDir(const std::string& fileName);
std::string ExtractName(const std::string& fileName);
std::string ExtractExt(const std::string& fileName);
std::string ExtractDrive(const std::string& fileName);  // always "" here
std::string ChangeExt(const std::string& fileName, const std::string& ext);
// The name with the extension ext; a name whose extension is ext in other
// letters ("BACKUP.TGZ" for ".tgz") keeps its own, which names the same
// kind of file: changed, it would name another file here.
std::string WithExtension(const std::string& fileName, const std::string& ext);
// The name of the one file a single-file wrapper (GZIP, .Z, bzip2) holds,
// kept apart from the wrapper's own file name given in the same form: a
// wrapper without an extension, or one whose stored name is its own, would
// name its file after itself, and extracting beside it would replace it.
// Such a name takes "(2)" before its extension.
std::string NameApartFromWrapper(const std::string& name, const std::string& wrapperName);
// An absolute, lexically normalised form of the name.
std::string ExpandName(const std::string& fileName);
std::string GetCurrentDir();

// ---- folders and files ----------------------------------------------------

// Makes a local folder and the folders above it; "\" is part of a name there.
// False, errno saying why, when no folder stands there afterwards.
bool ForceDirs(std::string path);  // throws std::runtime_error(25157) for ""
bool CreateDirectories(const std::string& path);
bool CreateDir(const std::string& path);
bool RemoveDir(const std::string& path);
void RemoveDirs(std::string path);
bool DirectoryExists(const std::string& path);
// True for an existing entry that is not a folder; Attributes get its
// Windows-style attributes, else 0.
bool FileExistsAttr(const std::string& name, uint32_t& attributes);
bool FileExists(const std::string& name);
// Moves a file or folder into the desktop's trash (the home trash, or the
// trash of its own file system) by a rename, keeping its name there unique (a
// number is added on collision); false, with it left in place, when no trash
// on its own file system can take it.
bool MoveToTrash(const std::string& name);
// Mode 1 moves the file to the trash (MoveToTrash). Any other mode deletes it.
bool EraseFile(const std::string& name, int mode);
bool DeleteFileRaw(const std::string& name);
bool MoveFileRaw(const std::string& from, const std::string& to);
bool IsPlainFile(const std::string& name);
bool IsFolderTreeEmpty(const std::string& dir);
// The system temporary folder, with a trailing "/".
std::string GetSystemTempDir();
// Makes a new empty file "MFxxxxxx" (mkstemp) in Dir or, when Dir is empty or
// missing, in the system temporary folder; "" on failure.
std::string GetTempFileNameIn(const std::string& dir);
// The same, keeping the file open: answers its descriptor (-1 on failure) and
// sets name.
int CreateTempFileIn(const std::string& dir, std::string& name);
bool CanCreateIn(const std::string& fileName);
// The temporary file a rewrite writes before it takes the place of target:
// "MF-<target's name>-<process id>-xxxxxx" in folder (or the system temporary
// folder), made and opened in one step; answers its descriptor (-1 on
// failure) and sets name. Such files that an ended process of this user left
// for the same target are removed first, so that a rewrite that was killed
// leaves nothing that piles up; nobody else's file is touched.
int CreateRewriteFileFor(const std::string& target, const std::string& folder, std::string& name);
// Removes the rewrite files this process made that are still there, those of
// rewrites it has not finished: a program told to end leaves none behind.
void RemoveUnfinishedRewriteFiles();
// The mode a file that replaces target gets: target's permission bits, or
// what a newly created file (a program when runnable) gets under the
// process's file-creation mask.
uint32_t ModeForReplacement(const std::string& target, bool runnable = false);
// Puts the file's data on the disk before it takes an archive's name, so a
// crash cannot leave an empty archive behind. False (errno set) when the data
// did not reach the disk: a late write error shows here.
bool SyncFile(const std::string& path);
// No short names here: the name itself.
std::string GetShortPath(const std::string& name);
// The full path with symlinks resolved; throws std::runtime_error when the
// path cannot be resolved.
std::string GetLongPath(const std::string& name);
// Modification time in DOS form; 0xFFFFFFFF when missing.
uint32_t FileAgeOf(const std::string& name);
// Modification time in seconds since 1970; nothing when missing.
std::optional<std::time_t> FileModifiedTimeOf(const std::string& name);

// ---- dates ----------------------------------------------------------------

// 1980-01-01 00:01:00, the date-time taken for a missing or damaged DOS date.
inline constexpr TDateTime kInvalidDosDateTime = 29221.0 + 60.0 / 86400.0;
// The same instant as a packed DOS date-time (date in the high word).
inline constexpr uint32_t kDefaultPackedDosTime = 0x00210020u;
// 1980-01-01 00:00:00, the first instant a packed DOS date-time can hold:
// every value below it has day 0 or month 0.
inline constexpr uint32_t kFirstPackedDosTime = 0x00210000u;

// The proleptic Gregorian calendar. A serial counts days since 1899-12-30
// (negative before it).
struct TCivilDate {
  int Year, Month, Day;
};
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // month 1 to 12
int64_t SerialOfDate(int year, int month, int day);
TCivilDate DateOfSerial(int64_t serial);

// A UTC time to local time to packed DOS date-time (date in the high word).
uint32_t FileTimeToDosTime(std::time_t fileTime);
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
TDateTime EncodeDateOrDefault(int year, int month, int day);
TDateTime DosTimeToDateTime(uint32_t packed);

// ---- arithmetic, names and tests ------------------------------------------

uint8_t Percent(int64_t total, int64_t part);
int32_t SavedPercent(int64_t size, int64_t packed);
void CompressionOptionName(TArcType arcType, uint32_t options, std::string& name);
// The Deflate64 name of the option bits ("DFLT-64N" ...), laid out like the
// Deflate names.
std::string Deflate64OptionName(uint32_t options);
// Volume letter and number from an archive's extension; throws
// std::invalid_argument for an extension like "a1x".
void VolumeInfo(const std::string& name, TArcType arcType, std::string& letter,
                int32_t& number);
void LoadExtensionList(std::vector<std::string>& list);
bool IsKnownArcType(TArcType arcType);
bool IsBZip2Header(const uint8_t bytes[10]);
// The first bytes of a 7z archive, a format the engine leaves to the 7z
// handler.
inline constexpr std::string_view k7zSignature{"7z\xBC\xAF\x27\x1C", 6};
bool IsCompressSignature(uint16_t value);
bool IsEndOfCentralSignature(uint32_t value);
bool SameBytes(const void* a, const void* b, size_t count);
// The cores this process may run on (a process held to fewer than the
// machine's has fewer to spread work over); at least one.
size_t UsableCores();
// Little-endian values as archive records store them.
inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ReadLe32(const uint8_t* p) { return ReadLe16(p) | static_cast<uint32_t>(ReadLe16(p + 2)) << 16; }
inline uint64_t ReadLe64(const uint8_t* p) { return ReadLe32(p) | static_cast<uint64_t>(ReadLe32(p + 4)) << 32; }
uint32_t SwapWords(uint32_t value);
uint32_t AttributeSetToWin(const TdozFileAttributes& set);
uint32_t KeepFileAttributes(uint32_t attributes);

// ---- texts from streams ---------------------------------------------------

void ReadZString(TStream32& stream, int64_t& offset, std::string& text);
void ReadFixedString(TStream32& stream, int32_t length, std::string& text);
void ReadFixedStringAt(TStream32& stream, int64_t& offset, int32_t length, std::string& text);
void ReadToken(const char* chars, size_t end, size_t& pos, std::string& text);
