// TCompressClass, the update engine every archive writer shares: one call of
// Compress turns a request (archive, file specifications, switch) into a new
// version of the archive. It reads the old archive's directory into a header
// list, collects the files to add, decides per file whether it is added,
// replaces, refreshes or renames an entry or is skipped, writes every entry
// into a temporary archive and lets the finished temporary archive replace the
// archive. Moved files are deleted only after the new archive is in place.
//
// What depends on the format is done by the virtual operations a writer
// overrides (TZipBase for ZIP and JAR).
//
// Names: local paths use "/" only. An entry's name in the header list uses "\"
// (the archive's own separator); a "\" inside a local file name is stored as
// "_" and reported, since inside an archive it would separate folders.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozFileScan.h"

// Entry actions of the header list.
enum : uint8_t {
  kActionCompress = 0,  // compress the file at the source path
  kActionCopy = 1,      // copy the entry unchanged from the old archive
  kActionLeaveOut = 2,  // deleted, replaced, skipped or failed
  kActionRename = 3,    // copy the old entry under a new name
};

// Sizes, date and attributes of an entry (the header copy's view of them).
struct TEntryFileInfo {
  int64_t UnpackedSize = 0;
  int64_t PackedSize = 0;
  uint32_t DosDateTime = 0;
  uint32_t Attributes = 0;
  // The last write as seconds since 1970-01-01 UTC, to the second and before
  // 1980 too, when known: formats that store Unix times keep it.
  std::optional<int64_t> UnixTime;
};

inline constexpr uint32_t kStoredAttributeMask = 0x40BF;

class TCompressClass : public TZipCommon {
 public:
  TCompressClass();
  ~TCompressClass() override;

  // The run; answers the number of files compressed (entries deleted under
  // swDelete), 0 when cancelled or failed.
  virtual int32_t Compress();

  // ---- settings ------------------------------------------------------------
  void SetArchiveFile(const std::string& value) override;
  const std::string& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& value);
  void SetRootDir(const std::string& dir);
  const std::string& RootDir() const { return FRootDir; }

  TSwitch Switch = swAdd;
  bool StoreEmptySubDirs = false;
  TRelativeDir RelativeDir = byItem;
  bool VerifyBeforeDelete = false;
  bool UseFileScan = true;
  // An archive under the name is not read: the new archive holds the added
  // files alone and takes the place of that very file with one rename once it
  // is complete, so that until then the name keeps the old archive.
  bool WriteAfresh = false;
  std::string DefaultDir;

  // ---- run state -------------------------------------------------------------
  int32_t FilesCompressed = 0;
  int32_t EntriesDeleted = 0;
  int32_t EntriesSelectedForDeletion = 0;
  int64_t TotalBytes = 0;
  bool ArchiveDidNotExist = false;
  bool ArchiveIsNew() const override { return ArchiveDidNotExist; }
  bool SomethingToDo = false;
  TCompressHeaderObj HeaderList;
  std::vector<std::string> MoveList;
  // Stored names changed on the way in ("\" in a local name), for the caller.
  std::vector<std::string> ChangedNames;

  // The stored name of a local path by StoredDirNames (with ArchiveBaseDir in
  // front), "\" separated.
  std::string MakeStoredName(const std::string& path);

 protected:
  // ---- what a writer supplies -----------------------------------------------
  virtual int32_t GetHeadSize() const = 0;
  // Reads the old archive's directory into the header list; false when it
  // cannot be read (the run ends without writing).
  virtual bool ReadArchiveHeaders(TStream32& archive) = 0;
  virtual void PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) = 0;
  virtual TEntryFileInfo GetFileInfo(int32_t index) = 0;
  // Copies an old entry (action 1) into the new archive.
  virtual void CopyOldEntry(int32_t index) = 0;
  virtual void CopyRenamedEntry(int32_t index) = 0;
  // Writes one new entry (action 0); false when it was skipped or failed.
  virtual bool CompressEntry(int32_t index) = 0;
  virtual void WriteEmptyArchive(TStream32& stream) = 0;
  virtual bool WriteCentralDirectory() = 0;
  virtual void ReportEntries() {}
  // Anything a writer must do after the old archive was opened (before the
  // directory is read).
  virtual void PrepareTempArchive() {}

  // Under swDelete: the stored entry Name (a folder when Folder) is named by
  // FileSpec and not by ExcludeSpec, as TFileSpecMatcher::NamesStoredEntry
  // reads them.
  bool IsNamedForDeletion(const std::string& Name, bool Folder) const;

  // ---- the run's pieces ------------------------------------------------------
  virtual void UpdateArchive();
  void ProcessArchive();
  void CollectFiles();
  bool ScanCallback(const std::string& folder, const TFindData& found);
  // Without UseFileScan: every FileSpec line is the path of one file or
  // folder, taken as written (no pattern, letter case counting). Take gets
  // the folder it is in (a folder: itself), with "/", and what was found; a
  // line that names nothing is reported as not found.
  void TakeListedFiles(const std::function<bool(const std::string& folder, const TFindData& found)>& Take);
  // The archive being rewritten is never its own source: a folder that
  // holds it is added without it (the same file, found by device and inode).
  void RememberArchiveFile();
  bool IsArchiveItself(const TFindData& found) const;
  void AddFoundFile(const std::string& path, const std::string& storedName, const TFindData& found);
  // Whether the file this run took under a name (taken) is the one found at
  // path: the same path, or the same device and inode.
  static bool IsSameFile(const std::string& taken, const std::string& path, const TFindData& found);
  void AppendNewEntry(const std::string& path, const std::string& storedName, const TFindData& found);
  void DeleteMovedFiles();
  // With VerifyBeforeDelete: which files of MoveList may go, in its order.
  // The update engine lets those go whose stored name its header list holds;
  // a writer that reads its archive back checks their entries too.
  virtual std::vector<bool> VerifyMovedFiles();
  // Copies count bytes of the old archive from an offset to the end of the
  // temporary archive; a short copy raises (unless cancelled).
  void CopyOldBytes(int64_t from, int64_t count);
  int32_t FindEntry(const std::string& storedName) const;
  void IndexEntryName(int32_t index);
  // A folder of the run that cannot be listed: named, since nothing in it is
  // stored.
  void ReportUnreadableFolder(const std::string& folder);
  // A file that was to replace the old entry index was not stored: whatever
  // it left from failedStart on goes, and the old entry is copied into the
  // new archive after all (none: -1).
  void KeepReplacedEntry(int32_t index, int64_t failedStart);
  bool AskRename(int32_t index, const std::string& storedName);
  // The common start of writing a new entry: it is not the temporary archive
  // itself and OnBegin lets it go. CurrentFileName is the entry's name then.
  bool BeginNewEntry(int32_t index);
  // A write to the temporary archive failed: reported (disk full or write
  // error), then the run stops.
  [[noreturn]] void RaiseTempWriteFailure(const EWriteError& failure);
  // The source of a new entry could not be read: reported, the temporary
  // archive cut back to start, and the entry ends unwritten; answers false.
  bool AbandonUnreadableEntry(const std::string& sourcePath, int64_t start, const std::string& shown);
  // A new entry for a folder: its source path ends in "/".
  static bool IsFolderSource(const TCompressFileInfo& record) {
    return !record.SourcePath.empty() && record.SourcePath.back() == '/';
  }

  // The archive may be rewritten: it is writable, or OnNonWriteableArchive
  // allowed writing it anyway; otherwise the refusal is reported.
  bool OldArchiveWritable();

  std::unique_ptr<TStream32> FOldArchive;
  std::unique_ptr<TTempFileStream> FTempArchive;
  // The target is an ".exe" name and the program carries the stub: the
  // temporary archive starts with the stub.
  bool WritesSelfExtractor() const;
  std::unique_ptr<TTempFileStream> MakeTempArchive();
  TArcType FOldType = atNA;
  std::string FRootDir;
  std::string FDefaultExt = ".zip";
  std::string FOwnDefaultExt = ".zip";

 private:
  bool PrepareArchiveFolder();
  void ChooseRootFolder();
  void FinishRun(bool commit);
  void CutBackAfterCancel(int32_t index, int64_t entryStart);

  struct TArchiveFileId {
    bool Exists = false;  // no such file yet when false
    uint64_t Device = 0;
    uint64_t Inode = 0;
  };
  TArchiveFileId FArchiveId;
  std::unordered_map<std::string, int32_t> FNameIndex;
};
