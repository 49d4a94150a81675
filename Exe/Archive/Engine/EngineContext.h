// The engine's process-wide state in one place: the shared CRC registers, the
// key sets of ZIP encryption, the hooks the adapter points at its handler
// before each run, and the callbacks through which the engine reaches the
// program (message pump, message questions). The engine runs one job at a
// time on the GUI thread, so one instance serves the whole process; tests reset
// it between cases with ResetEngineContext().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/CodePage.h"

class TStream32;
class TUnCab;

// Three 32-bit keys of traditional ZIP encryption.
struct TSeedKeyRecord {
  uint32_t Key0 = 0;
  uint32_t Key1 = 0;
  uint32_t Key2 = 0;
};

// Key sets of ZIP encryption: the data keys with their seeds and the copy
// restored for each entry, and the header keys of the encrypted-header variant
// with their seeds.
struct TEngineKeySets {
  TSeedKeyRecord DataKeys;
  TSeedKeyRecord DataSeeds;
  TSeedKeyRecord SavedDataKeys;
  TSeedKeyRecord HeaderKeys;
  TSeedKeyRecord HeaderSeeds;
  bool SeedsInitialised = false;  // the first component resets the seeds once
};

// The two shared CRC registers: CRC-16 (reflected polynomial 0xA001, ARC/LHA)
// and CRC-32 (ZIP/gzip). A decoder sets the start value; UpdateCrc adds blocks.
struct TCrcRegisters {
  uint16_t Crc16 = 0;
  uint32_t Crc32 = 0;
};

// A question the engine puts to the user.
// The program installs one; without one (tests) the default answer is taken.
struct TEngineQuestion {
  std::string Text;
  std::string Caption;
  int Buttons = 0;        // the buttons a message box would offer
  int DefaultAnswer = 0;  // what is taken when nobody answers
};

// A switch date of a time zone: a rule (Year 0: the Day-th DayOfWeek of Month,
// 5 = the last) or, with a Year, an absolute date (Day = day of the month).
struct TZoneSwitchDate {
  uint16_t Year = 0;
  uint16_t Month = 0;      // 0: the zone has no such switch
  uint16_t DayOfWeek = 0;  // 0 = Sunday
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
};

// The time-zone record the engine's date arithmetic uses (UTC = local + bias,
// all in minutes).
struct TTimeZoneRecord {
  int32_t Bias = 0;
  int32_t StandardBias = 0;
  int32_t DaylightBias = 0;
  TZoneSwitchDate StandardDate;
  TZoneSwitchDate DaylightDate;
};

// A folder where the process made rewrite files and their names' prefix.
struct TRewritePlace {
  std::string Folder;
  std::string Prefix;
  bool operator==(const TRewritePlace&) const = default;
};

struct TEngineContext {
  TCrcRegisters Crc;
  TEngineKeySets Keys;

  // The system's fast deflate libraries (ISA-L, libdeflate) take the work
  // when they are loaded; false keeps every deflate and CRC-32 on zlib.
  bool UseDeflateLibraries = true;
  // Entries up to this size are packed in one piece by the whole-buffer
  // compressor; larger ones stream through zlib. The input and the packed
  // buffer together stay below 256 MiB.
  size_t WholeBufferDeflateLimit = size_t{96} << 20;

  // The PPMd model memory, kept between entries and reused while the size
  // asked for stays the same.
  std::vector<uint8_t> PPMdMemory;

  // Build date numbers parsed once per process by the first component.
  bool VersionParsed = false;
  int32_t VersionYear = 0;
  int32_t VersionMonth = 0;
  int32_t VersionDay = 0;

  // Code pages of names stored in archives without a Unicode marker: the OEM
  // role (MS-DOS hosts) and the ANSI role (Windows hosts).
  std::string OemCodePage = Platform::kDefaultLegacyCodePage;
  std::string AnsiCodePage = Platform::kDefaultLegacyCodePage;

  // The time zone of the engine's Unix-time conversions; read from the system
  // on first use unless a test installs one.
  bool TimeZoneLoaded = false;
  TTimeZoneRecord TimeZone;

  // Hooks the adapter sets before each run; they keep pointing at the last
  // handler afterwards.
  std::string ArchiveBaseDir;  // folder prefix inside the archive (extract: stripped; update: prepended)
  // Extraction: how many bytes at the start of a stored name ("\" separated)
  // spell ArchiveBaseDir, 0 when the name lies outside it. Unset: the bytes
  // of ArchiveBaseDir itself, compared without regard to ASCII case.
  std::function<size_t(std::string_view storedName)> ArchiveBaseDirLengthHook;
  // Asked for every central-directory entry with its 0-based number. Empty
  // means every entry is selected.
  std::function<bool(int32_t index)> EntrySelectedHook;
  // Told each entry number while the ZIP extractor scans, and -1 at the end.
  std::function<void(int32_t index)> EntryProgressHook;
  std::function<void()> ExtractBeginHook;
  std::function<void()> UpdateBeginHook;
  // Called with the temporary archive when writing starts and with nullptr
  // when it ends.
  std::function<void(TStream32* tempArchive)> TempArchiveStreamHook;

  // Keeps the GUI alive during long loops; empty in tests.
  std::function<void()> MessagePump;
  // Questions the engine puts to the user (the program answers them in its
  // own dialogs); empty: the default answer is taken.
  std::function<int(const TEngineQuestion&)> AskUser;

  // The rename that puts a finished temporary archive in place of the old one
  // (rename(2) semantics: 0 or -1 with errno). Empty: Platform::RenameIntoPlace,
  // which never puts an archive made new over a file. Tests inject failures
  // here.
  std::function<int(const std::string& from, const std::string& to)> RenameFile;
  // The kernel-side copy between two open files that copies unchanged bytes
  // into a new archive (copy_file_range(2) semantics with explicit offsets:
  // the bytes copied, 0 at the end of the source, or -1 with errno). Empty:
  // the system's call. Tests make it fail to see the read and write path.
  std::function<int64_t(int inFd, int64_t* inOffset, int outFd, int64_t* outOffset, size_t count)> CopyFileRange;

  // The folder of the libraries loaded by name (OutsideLibraryFolder in
  // dozBase.h), set by a module that does not live beside the running
  // program; empty: the program's own folder.
  std::string OutsideLibraryFolder;
  // The file names of the libraries that could not be loaded, each once.
  std::vector<std::string> MissingOutsideLibraries;

  // Errors that arise where nobody can be told any more (a destructor):
  // empty writes them to standard error.
  std::function<void(const std::string& message)> UnseenError;
  // Cleared: the cabinet library counts as missing even where it could be
  // loaded (dozCabinetLibrary.h); tests clear it to see the writer and
  // extractor end their runs as without the library.
  bool CabinetLibraryPresent = true;
  // The cabinet extractors inside library calls; the library's file
  // callbacks (which carry no user pointer) serve the last one.
  std::vector<TUnCab*> CabinetExtractors;
  // Where this process made rewrite files (CreateRewriteFileFor), so that
  // the unfinished ones can be removed when the program is told to end.
  std::vector<TRewritePlace> RewritePlaces;
};

// The one instance.
TEngineContext& EngineContext();
// Back to the start state (tests).
void ResetEngineContext();

// Runs the message pump when one is installed.
void PumpMessages();
// Passes an error that no caller will see to UnseenError, or to standard error.
void ReportUnseenError(const std::string& message);
// Asks through AskUser, or answers the question's default.
int AskEngineQuestion(const TEngineQuestion& question);
