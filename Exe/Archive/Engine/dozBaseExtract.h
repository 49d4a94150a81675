// TDecompressClass, the base of every extractor of the engine: the run
// (extract or test), its settings, and the per-entry steps each format's
// extractor calls around its own decoding, in this order: output name,
// BeginEntry, CheckPassword (encrypted entries), OpenOutputFile, decode,
// FinishOutputFile, EndEntry; a skipped entry gets SkipEntry instead.
//
// Output names are made from stored names by the output-name rule and then
// joined to ExtractDir through the platform's safe join: a name that would
// leave the destination is refused and its entry fails.
//
// An output file is written under a temporary name beside its final one and
// takes that name only once its entry passed its check (EndEntry, or
// CommitOutputFile for an extractor that gives its verdict itself): a file
// that was there is replaced, never written through, and stays as it was
// when the entry fails.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Exe/Archive/Engine/dozBase.h"
#include "Platform/FileSystem.h"
#include "Platform/SafePath.h"

enum TCpuType : uint8_t { cptAuto, cpt80286, cpt80386, cpt80486 };

// Extraction modes, held in OutputTarget.
enum : uint8_t {
  emExtractMode = 0,  // files are written
  emTestMode = 7,     // entries are decoded and checked, nothing is written
  emAppendMode = 8,   // the output is appended to (a file continued from the previous volume)
};

// The folders of stored names as output names write them (see
// BuildOutputName), kept for the folders met last: the entries of one folder
// mostly follow each other, and their folders are written out once.
class TOutputFolders {
 public:
  // Appends the "\"-separated folders as written, each followed by "/".
  void Append(std::string_view folders, std::string& out);

 private:
  std::string stored_;
  std::string written_;
};

class TDecompressClass : public TZipCommon {
 public:
  TDecompressClass();

  // Runs over the archive; both answer the number of files processed.
  int32_t Extract();
  int32_t Test();
  // The pieces of a run, in this order.
  bool OpenArchiveStream(std::unique_ptr<TStream32>& stream);
  void ResetRun();
  int32_t RunExtraction(std::unique_ptr<TStream32>& stream);
  void CloseArchiveStream(std::unique_ptr<TStream32>& stream);

  // Entries of the last run that failed: a CRC or data error, a password that
  // did not open them, an output that could not be made or written, a name
  // that would leave the destination. A run succeeded when this is 0 and it
  // was not cancelled.
  int32_t FailedEntries() const { return FFailedEntries; }

  // ---- what each format's extractor provides ----------------------------------
  virtual void ExtractArchive(TStream32& /*archive*/) {}
  // Formats read by a library of their own (no archive stream is opened for
  // them) run here instead.
  virtual void ExtractExternalArchive() {}
  // Whether the current Password opens an entry with this encryption header.
  virtual bool TestPasswordHeader(const std::array<uint8_t, 12>& /*header*/) { return false; }
  // The verdict of an entry: the CRC register of that width equals the
  // expected value, as it stands or inverted. An output file written for an
  // entry that fails is removed: no damaged file is left looking complete.
  virtual bool EndEntry(uint8_t crcWidth, uint32_t expectedCrc);

  // ---- per-entry steps ---------------------------------------------------------
  // Modes 0 and 8 write files; test mode writes nothing.
  bool WritingMode() const { return OutputTarget == emExtractMode || OutputTarget == emAppendMode; }
  bool TestingMode() const { return OutputTarget == otTest || OutputTarget == otTestToo; }
  // Sets CurrentFileName (the output name) and StoredName from a stored name.
  void BuildOutputName(std::string& storedName) override;
  bool BeginEntry(bool isFolder);
  bool CheckPassword(TStream32& archive);
  // `attributes`, when the extractor knows them before decoding, are those
  // FinishOutputFile will be given: the new file is made with its mode.
  bool OpenOutputFile(TStream32*& output, const std::string& outputName, const std::string& storedName,
                      std::optional<uint32_t> attributes = std::nullopt);
  // fileTime, when the format stores the date to the second (or finer), is
  // the file's date where the run keeps entry dates.
  void FinishOutputFile(TStream32*& output, const std::string& outputName, uint32_t attributes, uint32_t dosDate,
                        std::optional<Platform::FileTime> fileTime = std::nullopt);
  // The verdict on the output file of the entry: it takes its name (false
  // when it cannot, reported), or it goes. EndEntry runs it.
  bool CommitOutputFile(bool verdict);
  // Takes a skipped entry's unpacked size off the run's remaining bytes.
  void SkipEntry(int64_t entrySize);
  // Reports an output that could not be made (25235, or the full disk that
  // kept it from being made), takes the entry off the files processed and
  // skips it.
  void OutputFailed(const std::string& outputName, int64_t entrySize);
  // The steps of one file entry once its output name is made: the entry's
  // date noted (EntryDate, which the replace question shows), BeginEntry,
  // the output file, decode (which answers the CRC-32 the written bytes must
  // have), the file's date and attributes, and the verdict. A decode that
  // raises fails the entry. False when the entry was skipped or failed.
  bool DecodeFileEntry(int64_t entrySize, uint32_t attributes, uint32_t dosDate,
                       const std::function<uint32_t(TStream32*& output)>& decode,
                       std::optional<Platform::FileTime> fileTime = std::nullopt);
  // An expected CRC that the CRC-32 register as it stands does not match.
  static uint32_t FailingCrc();
  // The entry being handled failed (counted once per entry).
  void MarkEntryFailed() { FEntryFailed = true; }
  // The walk over the archive stopped on damage before the archive's end
  // (a damaged header, data cut short): reported for the archive and counted
  // as a failure of the run of its own, after the entries read before it.
  void ReportArchiveDamaged();
  // An entry the run selects but does not create (a link, a device, a FIFO):
  // reported, failed. A test passes it: such an entry stores no data to check.
  void ReportLeftOut(const std::string& name);
  // The current entry's output name was refused (it leads out of the
  // destination): reported under its stored name, failed.
  void ReportRefusedName();
  // A file entry whose stored name is empty (or came to nothing once the
  // format's blanks were trimmed) has nowhere to go: said, naming the
  // archive, and failed.
  void ReportNamelessEntry();
  // The same for a file entry of a walk that picks entries by fileSpec: a
  // nameless entry is reported when the lines take every name (the whole
  // archive, a test), and never taken. True when Name is empty.
  bool PassesNamelessEntry(const std::string& name, const std::vector<std::string>& fileSpec);
  // Makes the folder of the current folder entry (and those above it) when
  // the run writes stored folders; one that cannot be made (a file of its
  // name in the way, no right to write there, a name that leads out of the
  // destination) is reported and fails the entry. True when the folder
  // stands. The folder takes the entry's date (as a file would, see
  // FinishOutputFile) when the run ends, after what the run puts inside it,
  // and the permission bits of a Unix mode other than 0 at once, its owner
  // keeping full access so that what follows can be put inside.
  bool MakeStoredFolder(uint32_t dosDate, std::optional<Platform::FileTime> fileTime = std::nullopt,
                        uint32_t unixMode = 0);

  // Whether a line of fileSpec takes the stored entry and excludeSpec leaves
  // it; a line that writes its names out takes them in their own letter case
  // only (LetterCaseOfLine).
  bool IsEntryWanted(const std::string& storedName, std::vector<std::string>& fileSpec, bool recurse,
                     const std::vector<std::string>& excludeSpec);
  // IsEntryWanted over a copy of the run's FileSpec (everyFile when it is
  // empty), its recursion and its exclusions.
  bool IsWantedByFileSpec(const std::string& storedName, const std::string& everyFile);

  // The output name BuildOutputName made is the destination folder itself:
  // the stored name came to nothing once its drive, root and dots were gone.
  bool OutputIsTheDestination() const;
  // The entry's output is known not written whole: no damage is reported
  // for the data the disk did not take. A full disk ends the run (see
  // ReportFullDisk) and raises, as any failed write does.
  void ReportShortWrite(int error) override;
  // The disk (or the user's quota on it) is full: said once, naming the
  // archive, and the run ends with no files counted as processed: every
  // later entry would fail the same way.
  void ReportFullDisk();
  // Reports and marks the entry failed for the messages that mean it was not
  // extracted (or not extracted intact).
  void DoError(const std::string& fileName, const std::string& extendedMsg, const std::string& volumeID,
               int32_t eCode) override;

  // ---- settings ------------------------------------------------------------------
  bool CreateStoredDirs = false;
  bool RestoreFileAttr = true;
  TCpuType CpuType = cptAuto;

  // ---- run state -----------------------------------------------------------------
  std::string StoredName;           // the current entry's name inside the archive
  bool Encrypted = false;           // the current entry is encrypted
  bool SkipEncrypted = false;       // encrypted entries are skipped for the rest of the run
  bool OutputNameRefused = false;   // the current stored name would leave the destination
  int64_t RemainingPacked = 0;
  int64_t RemainingUnpacked = 0;

 protected:
  // Counts the failure of the entry handled last, once.
  void CountFailedEntry();
  // The current entry's output could not be written, and that was reported.
  bool OutputWriteFailed() const { return FOutputWriteFailed; }

 private:
  int32_t Run(uint8_t mode);
  // Makes the destination folder when it is missing; one that cannot be made
  // (a file or a dangling link in its place, no right to write its parent)
  // is reported and fails the run.
  bool PrepareDestination();
  bool AskOverwrite();
  // What the safe join found at `name` when it made the output name (so no
  // second look is taken); NotLooked for another name, or once the entry's
  // output was opened.
  Platform::SafeJoiner::Found FoundAtOutput(const std::string& name) const;
  // A file (or symlink) is at the output name; a folder is there (a symlink
  // to one counts).
  bool OutputFileExists();
  bool OutputIsFolder(const std::string& name) const;
  // Whether an output file finished with `attributes` takes them (the run
  // restores attributes, and they say more than the archive bit).
  bool RestoresAttributes(uint32_t attributes) const;
  // The permission bits an output file gets for the attributes it is
  // finished with.
  uint32_t OutputFileMode(uint32_t attributes) const;
  // DosDateToUnix, answered again without converting for the date converted
  // last (the files of an archive often share their date).
  std::time_t FileTimeOf(uint32_t dosDate);
  // The modification time an output gets: the entry's own time when the
  // format gives one and the run keeps file dates, else its DOS date as the
  // date setting chooses.
  Platform::FileTime OutputTimeOf(uint32_t dosDate, std::optional<Platform::FileTime> fileTime);
  // LetterCaseOfLine, worked out once per line: the same lines are matched
  // against every entry of the archive.
  TLetterCase LetterCaseOf(const std::string& line);

  int32_t FFailedEntries = 0;
  bool FEntryFailed = false;
  bool FOutputWriteFailed = false;  // this entry's output could not be written (reported)
  int FOutputOpenError = 0;         // why OpenOutputFile failed last (errno), until OutputFailed says it
  bool FOutputOpened = false;  // this entry's output file was opened (and may be removed)
  Platform::PendingFile FPendingOutput;  // the entry's new file, until its verdict
  Platform::SafeJoiner FSafeJoiner;      // the run's destination folders already checked
  std::string FJoinedName;               // the output name the safe join made last
  Platform::SafeJoiner::Found FJoinedFound = Platform::SafeJoiner::Found::NotLooked;
  std::shared_ptr<const Platform::OpenFolder> FJoinedFolder;  // the open folder that holds FJoinedName
  std::optional<std::pair<uint32_t, std::time_t>> FLastFileTime;  // a DOS date of this run and its time
  Platform::FolderTimes FStoredFolderTimes;  // the folders this run made, dated as it ends
  std::unordered_map<std::string, TLetterCase> FLetterCaseOfLines;  // LetterCaseOf's answers
  // BuildOutputName's working copy of a stored name with "/", and the
  // folders it wrote last, kept for the run.
  std::string FBackslashedName;
  TOutputFolders FOutputFolders;
};

class TUnBase : public TDecompressClass {};

// The name filter of the writers: Name matches an item of FileSpec and none of
// ExcludeSpec (a match there fires the component's OnExcludeFile).
bool MatchesFileSpec(TZipCommon& component, const std::string& name, const std::vector<std::string>& fileSpec,
                     const std::vector<std::string>& excludeSpec);
// A local DOS date-time as seconds since 1970 (the local time zone decides).
std::time_t DosDateToUnix(uint32_t dosDate);
// Adds (or subtracts) Amount to every byte of Text, modulo 256.
std::string ShiftStringBytes(bool subtract, std::string text, uint8_t amount);
