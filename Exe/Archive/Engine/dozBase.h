// The base of every engine component (TZipCommon): its settings and events,
// the shared cancel flag, error reporting, the archive file and its type, the
// temporary folder and the replacement of an archive by a finished temporary
// archive; block I/O with CRC, decryption and progress; ZIP record signatures,
// encrypted headers and stored-name code pages; Unix times, time zones, octal
// fields and the stopwatch.
//
// The implementation is split by subject: dozBase.cpp (component, settings,
// errors, archive replacement), dozBaseIO.cpp (block I/O, CRC, progress, extra
// fields, name tests), dozBaseZip.cpp (signatures, encrypted headers, stored
// names), dozBaseTime.cpp (times, octal fields, stopwatch) and
// dozBaseDetect.cpp (type detection).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozCrc.h"
#include "Exe/Archive/Engine/dozConsts.h"
#include "Exe/Archive/Engine/dozCrypt.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozHeaders.h"
#include "Exe/Archive/Engine/dozRegister.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "Platform/CodePage.h"
#include "Platform/FileSystem.h"

class TZipCommon;

// Which ZIP records the last search found.
enum THeaderType : uint8_t { htLocal, htCentral, htEnding, htLocator, htEnding64, htSfx, htNone };
class THeaderTypeState {
 public:
  constexpr THeaderTypeState() = default;
  constexpr THeaderTypeState(std::initializer_list<THeaderType> members) {
    for (THeaderType m : members) Include(m);
  }
  constexpr void Include(THeaderType m) { bits_ |= static_cast<uint8_t>(1u << m); }
  constexpr void Exclude(THeaderType m) { bits_ &= static_cast<uint8_t>(~(1u << m)); }
  constexpr bool Contains(THeaderType m) const { return (bits_ >> m) & 1u; }
  constexpr void Clear() { bits_ = 0; }
  constexpr bool operator==(const THeaderTypeState&) const = default;

 private:
  uint8_t bits_ = 0;
};

// ---------------------------------------------------------------------------
// Events (Sender is the component unless noted)

using TNotifyEvent = std::function<void(TZipCommon& sender)>;
using TOnError = std::function<void(TZipCommon& sender, const std::string& fileName,
                                    const std::string& extendedMsg, const std::string& volumeID,
                                    int32_t eCode)>;
using TOnElapsedTime = std::function<void(TZipCommon& sender, float elapsedSeconds)>;
using TOnLimitedUser = std::function<void(TZipCommon& sender, const std::string& protectedDir,
                                          std::string& userDir, bool& cancel)>;
using TOnProgress = std::function<void(TZipCommon& sender, uint8_t byFile, uint8_t byArchive)>;
using TOnBegin = std::function<void(TZipCommon& sender, const std::string& fileName, int32_t count,
                                    bool& extract)>;
using TOnEnd = std::function<void(TZipCommon& sender, const std::string& fileName, bool crcPass)>;
using TOnRead = std::function<void(TZipCommon& sender, int64_t offset, int32_t fileNum)>;
using TOnActivate = TNotifyEvent;
using TOnRenameFile = std::function<void(TZipCommon& sender, const std::string& fileName,
                                         std::string& newFileName)>;
using TOnNextVolume = std::function<void(TZipCommon& sender, std::string& volumeName,
                                         int32_t volumeID, bool fExists, bool& cancel)>;
using TOnGetZipDisk = std::function<void(TZipCommon& sender, bool& cancel)>;
using TOnInsertDisk = std::function<void(TZipCommon& sender, const std::string& volumeName,
                                         bool& cancel)>;
using TOnDiskError = std::function<void(TZipCommon& sender, bool& abort)>;
using TOnCorruptZipHeader = std::function<void(TZipCommon& sender, THeaderTypeState headFlag,
                                               bool& cancel)>;
using TOnExcludeFile = std::function<void(TZipCommon& sender, const std::string& fileName)>;
using TOnGetPassword = std::function<void(TZipCommon& sender, const std::string& fileName,
                                          std::string& password, TSeedKeyRecord& headerKeys,
                                          TSeedKeyRecord& dataKeys, bool& tryAgain)>;
using TOnFileExists = std::function<void(TZipCommon& sender, const std::string& fileName,
                                         TDateTime fileDate, TOverwriteMode& overwriteMode)>;
using TUnBase_OnFileExists = std::function<void(TZipCommon& sender, const std::string& fileName,
                                                std::string& newFileName,
                                                TOverwriteMode& overwriteMode)>;
using TOnReplaceFile = std::function<void(
    TZipCommon& sender, const std::string& fileName, const std::string& newFileName,
    TDateTime date, TDateTime newDate, int64_t fileSize, int64_t newFileSize, int32_t attr,
    int32_t newAttr, bool& replace)>;
using TOnRenameDupeFile = std::function<void(TZipCommon& sender, const std::string& fileName,
                                             std::string& newFileName, bool& rename)>;
// Sender is the temporary archive stream.
using TTmpFileMoveBegin = std::function<void(TStream32& sender, const std::string& archive,
                                             const std::string& tempFileName, bool& cancel)>;
using TTmpFileMoveEnd = std::function<void(TStream32& sender)>;
using TOnDeleteFile = std::function<void(TZipCommon& sender, const std::string& fileName,
                                         int32_t count, int32_t maxCount)>;
using TOnNonWriteableArchive = std::function<void(TZipCommon& sender,
                                                  const std::string& archiveFile,
                                                  bool& writeToFile)>;
using TOnRecurseDir = std::function<void(TZipCommon& sender, const std::string& directory)>;
using TOnCreateDirectory = std::function<void(TZipCommon& sender, const std::string& directory,
                                              bool createDirectory)>;
using TOnClearDisk = std::function<void(TZipCommon& sender, const std::string& drive,
                                        int64_t requiredSpace, int64_t freeSpace,
                                        int64_t totalSpace, bool& cancel)>;
using TOnScanFileEvent = std::function<void(TZipCommon& sender, const std::string& fileName,
                                            int32_t filesCount, int64_t filesSize)>;
using TOnNestedTarFile = std::function<void(TZipCommon& sender, const std::string& fileName,
                                            bool& doUnTar)>;
using TOnChangeArchive = std::function<void(TZipCommon& sender, const std::string& archiveName,
                                            TArcType arcType)>;
using TOnTotals = std::function<void(TZipCommon& sender, int64_t unpackSize, int64_t packSize,
                                     int32_t ratio, int32_t numFiles)>;
using TOnReadFile = std::function<void(TZipCommon& sender, const std::string& fileName)>;
using TProgressEvent = std::function<void(TZipCommon& sender, int32_t progressValue)>;

// ---------------------------------------------------------------------------
// Stopwatch behind OnElapsedTime

class TZipTimer {
 public:
  void Start();
  void Stop();
  void Pause();
  void Resume();
  float ElapsedSeconds = 0;

 private:
  uint32_t startTick_ = 0;
  uint32_t stopTick_ = 0;
  uint32_t pauseTick_ = 0;
  bool running_ = false;
  bool paused_ = false;
};

// Where a set's directory begins and the disk of its end records.
struct TZipDirectoryDisks {
  int64_t First = 0;
  int64_t Last = 0;
};

// ---------------------------------------------------------------------------
// Records filled by ReadExtraField

// Upper parts of sizes and offset from a Zip64 (0x0001) or 0x0064 block.
struct THighParts {
  uint16_t Id = 0;
  uint16_t Size = 0;
  uint16_t HighPackedSize = 0;
  uint16_t HighUnpackedSize = 0;
  uint16_t HighOffset = 0;
  uint16_t Spare = 0;
};

// An AES (0x9901) block: id, size and its 7 data bytes.
struct TAesExtra {
  uint16_t Id = 0;
  uint16_t Size = 0;
  std::array<uint8_t, 7> Data{};  // vendor version, vendor id, strength, actual method
  uint16_t ActualMethod() const { return static_cast<uint16_t>(Data[5] | (Data[6] << 8)); }
  uint8_t Strength() const { return Data[4]; }
};

// A strong-encryption (0x0017) block: id, size and at most 8 data bytes.
struct TStrongEncryptionExtra {
  uint16_t Id = 0;
  uint16_t Size = 0;
  std::array<uint8_t, 8> Data{};
};

// The modification times an entry's extra field holds, as seconds since
// 1970 UTC (the NTFS time with its fraction): to the second (or finer) and
// before 1980 or after 2107 as well, where the header's DOS date-time is
// local, even-second and 1980-2107 only.
struct TExtraFieldTimes {
  std::optional<Platform::FileTime> Ntfs;  // 0x000A, tag 1: 100 ns units since 1601
  std::optional<int64_t> Extended;     // 0x5455 with its modification-time flag
  std::optional<int64_t> OldUnix;      // 0x5855: access time, then modification time
  // The finest the field holds, as other ZIP readers choose it. The 32-bit
  // seconds are signed (dates before 1970), except where the header's DOS
  // date (date in the high word) is of 2038 or later: writers store the low
  // 32 bits of later times, which read signed would go back before 1970.
  // (The fields are read by value: read whole, just after the field's
  // blocks set them, they cost the processor a stall per entry.)
  std::optional<Platform::FileTime> Modified(uint32_t dosDate) const {
    if (Ntfs) return *Ntfs;
    const std::optional<int64_t>& unixTime = Extended ? Extended : OldUnix;
    if (!unixTime) return std::nullopt;
    const int64_t seconds = *unixTime;
    constexpr int kFirstUnsignedYear = 2038;
    if (seconds < 0 && static_cast<int>(dosDate >> 25) + 1980 >= kFirstUnsignedYear)
      return seconds + (int64_t{1} << 32);
    return seconds;
  }
};

// The 32-bit size and offset fields of the ZIP header being read, which a Zip64
// block completes: the reader puts the header's values here before
// ReadExtraField and takes the low parts back after it.
struct TZipSizeFields {
  uint32_t UnpackedSize = 0;
  uint32_t PackedSize = 0;
  uint32_t LocalHeaderOffset = 0;
};

// Output targets of WriteOutput.
enum : uint8_t {
  otStream = 0,        // the stream given to the write (10 as well)
  otAlternate1 = 1,    // 1..3: the component's alternate outputs
  otAlternate3 = 3,
  otMemory = 4,        // the memory buffer at OutputBuffer
  otTest = 7,          // nothing written (testing); 9 as well
  otTestToo = 9,
  otStreamToo = 10,
};

// ---------------------------------------------------------------------------

class TZipCommon : public TRegisterDozView, public TTempArchiveOwner {
 public:
  TZipCommon();
  ~TZipCommon() override;

  // ---- settings --------------------------------------------------------
  const std::string& ArchiveFile() const { return FArchiveFile; }
  virtual void SetArchiveFile(const std::string& value);
  TArcType ArcType() const { return FArcType; }
  virtual void SetArcType(TArcType value);
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value);
  TEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
  virtual void SetEncryptionMethod(TEncryptionMethod value);
  std::string GetTempDir();
  void SetTempDir(const std::string& value);
  // The temporary folder named by source when a file is first put there: a
  // run that puts none there never asks (nor makes the folder it names).
  void SetTempDirSource(std::function<std::string()> source);
  const std::vector<std::string>& FileSpec() const { return FFileSpec; }
  // Names or masks typed by a user: the first 100 lines are kept.
  void SetFileSpec(const std::vector<std::string>& list);
  // Names a caller expanded from a selection (files to add, entries to
  // extract or delete): every line is kept, however many there are.
  void SetFileList(const std::vector<std::string>& list);
  const std::vector<std::string>& ExcludeSpec() const { return FExcludeSpec; }
  void SetExcludeSpec(const std::vector<std::string>& list);
  const std::string& ExtractDir() const { return FExtractDir; }
  void SetExtractDir(const std::string& value);
  TCompressMethod CompressMethod() const { return FCompressMethod; }
  // Writers with their own choice of methods override it.
  virtual void SetCompressMethod(TCompressMethod value);
  void SetAllowedMethod(TCompressMethod method, bool allowed);
  bool IsMethodAllowed(TCompressMethod method) const;
  const std::vector<std::string>& Passwords() const { return FPasswords; }
  void SetPasswords(const std::vector<std::string>& list) { FPasswords = list; }
  const std::vector<std::string>& StoreFilesOfType() const { return FStoreFilesOfType; }
  void SetStoreFilesOfType(const std::vector<std::string>& list) { FStoreFilesOfType = list; }
  int32_t ZipCmntBufSize() const { return FZipCmntBufSize; }
  void SetZipCmntBufSize(int32_t value);

  bool UseStoredDirs = true;
  bool RecurseDirs = true;
  bool ShowEmptyDirs = false;
  TOverwriteMode OverwriteMode = omOverwrite;
  bool ConfirmOverwrites = false;
  TDateAttribute DateAttribute = daFileDate;
  bool TranslateOemChar = false;
  bool AsciiTranslation = false;
  int32_t PasswordAttempts = 3;
  TDeflateType DeflateType = dtDeflateN;
  TStreamType StreamType = stFile;
  TStoredDirNames StoredDirNames = sdRelative;
  TDeleteOptions DeleteOptions = doAllowUndo;
  TdozFileAttributes Attributes{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted};
  TdozFileAttributes AttributesEx{fsReparsePoints};
  bool IncludeHiddenDirs = false;
  bool NamesAreAnsi = false;  // stored names taken as ANSI without the OEM step
  bool CheckProtectedDirs = true;

  // ---- events ------------------------------------------------------------
  TOnError OnError;
  TOnElapsedTime OnElapsedTime;
  TOnLimitedUser OnLimitedUser;
  TOnProgress OnProgress;
  TOnProgress OnTmpFileProgress;
  TOnBegin OnBegin;
  TOnEnd OnEnd;
  TOnRead OnRead;
  TOnActivate OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnReadBegin;
  TNotifyEvent OnReadEnd;
  TOnRenameFile OnRenameFile;
  TOnNextVolume OnNextVolume;
  TOnGetZipDisk OnGetZipFirstDisk;
  TOnGetZipDisk OnGetZipLastDisk;
  TOnInsertDisk OnGetZipNextDisk;
  TOnInsertDisk OnInsertDisk;
  TOnDiskError OnDiskInDrvErr;
  TOnDiskError OnDiskWriteProtectErr;
  TOnCorruptZipHeader OnCorruptZipHeader;
  TOnExcludeFile OnExcludeFile;
  TOnGetPassword OnGetPassword;
  TOnFileExists OnFileExists;
  TUnBase_OnFileExists OnUnBaseFileExists;
  TOnReplaceFile OnReplaceFile;
  TOnRenameDupeFile OnRenameDupeFile;
  TTmpFileMoveBegin OnTmpFileMoveBegin;
  TTmpFileMoveEnd OnTmpFileMoveEnd;
  TOnDeleteFile OnDeleteFile;
  TOnNonWriteableArchive OnNonWriteableArchive;
  TOnRecurseDir OnRecurseDir;
  TOnCreateDirectory OnCreateDirectory;
  TOnClearDisk OnClearDisk;
  TOnScanFileEvent OnFileScanStatus;
  TOnNestedTarFile OnNestedTarFile;
  TOnChangeArchive OnChangeArchive;
  TOnTotals OnTotals;
  TOnReadFile OnReadFile;
  TProgressEvent OnSfxProgress;

  // ---- shared state --------------------------------------------------------
  bool* CancelFlag;  // points at FCancel; streams copy the pointer
  THeaderTypeState HeaderTypeState;
  int64_t ArchiveSize = 0;
  int64_t ArchiveOffset = -1;
  int32_t ZipOffsetAdjust = 0;
  int32_t VolumeNumber = 0;
  std::string VolumeLetter;
  std::string CurrentVolumeName;
  std::string CurrentFileName;
  int32_t FileCount = 0;
  int64_t TotalPackedSize = 0;
  int64_t TotalUnpackedSize = 0;
  int64_t EntryUnpackedSize = 0;
  int64_t EntryPackedRemaining = 0;
  int64_t BytesRemaining = 0;
  uint8_t ProgressByFile = 0;
  uint8_t ProgressByArchive = 0;
  uint8_t OutputTarget = otStream;
  uint16_t VersionYear = 0;
  uint8_t VersionMonth = 0;
  std::string LongFileName;
  uint32_t LongFileNameCrc = 0;  // a ZIP Unicode path block's CRC of the stored name
  // LongFileName when the Unicode path block read last belongs to the stored
  // name rawName (its CRC is rawName's); empty for a block left stale by a
  // tool that changed the name. A view, until the next extra field is read.
  std::string_view UnicodePathFor(std::string_view rawName) const;
  // The host of the entry whose extra field was read last as far as the
  // field shows it: 3 (Unix) when it holds a block that only Unix hosts
  // write, otherwise 0. A local header carries no host of its own.
  uint8_t ExtraFieldHost = 0;
  // The times in the extra field read last.
  TExtraFieldTimes ExtraFieldTimes;
  uint32_t MaxFileDate = 0;       // newest entry date of the run (daMaxFileDate)
  int32_t CurrentEntry = -1;      // entry of the update engine's header list being handled
  uint16_t ArjPasswordPos = 1;    // 1-based, kept between blocks
  std::array<TStream32*, 3> AlternateOutputs{};  // targets 1..3 (not owned)
  uint8_t* OutputBuffer = nullptr;               // target 4: write pointer
  uint8_t* OutputBufferEnd = nullptr;            //           and the end of its room
  THighParts HighParts;
  TAesExtra AesExtra;
  TStrongEncryptionExtra StrongEncryptionExtra;
  TZipSizeFields ZipSizes;
  std::vector<std::string> InternalList;
  TZipTimer ZipTimer;

  // Method pointers the decoders call; bound to this component's own
  // operations by the constructor, redirectable by derived classes.
  std::function<int32_t(TStream32& stream, uint8_t* buffer, bool decrypt, uint8_t crcWidth,
                        int32_t count, uint8_t spare)>
      ReadProc;
  std::function<int32_t(TStream32*& stream, uint8_t* buffer, bool encrypted, uint8_t crcWidth,
                        int32_t count, uint8_t mode)>
      WriteProc;
  std::function<int32_t(TStream32*& stream, uint8_t* buffer, bool encrypt, uint8_t crcWidth,
                        int32_t count, uint8_t mode)>
      EncodeWriteProc;
  std::function<void(uint8_t byFile, uint8_t byArchive)> ProgressProc;

  // ---- cancel and errors ----------------------------------------------------
  bool GetCancel() const { return *CancelFlag; }
  virtual void SetCancel(bool value);
  virtual void DoError(const std::string& fileName, const std::string& extendedMsg,
                       const std::string& volumeID, int32_t eCode);
  // Reports, then (unless cancelled) throws E_RAISE with the message's text.
  void RaiseError(const std::string& fileName, const std::string& extendedMsg,
                  const std::string& volumeID, int32_t eCode);

  // ---- per-entry start of the writers ----------------------------------------
  virtual void BuildOutputName(std::string& storedName);
  bool DoBegin(std::string& fileName, int32_t count, TCompressHeaderObj* headerList);
  void DoRenameFile(std::string& name, TCompressHeaderObj* headerList);

  // ---- type detection (dozBaseDetect.cpp) ----------------------------------
  virtual TArcType DetectArcType(TStream32& stream);
  // Mode 1: Value is the first 4 bytes of a plain file; 0: found in a program.
  TArcType GetArcTypeBySignature(int mode, uint32_t value, TStream32& stream);
  // The central directory's position; 0 when no end record was found, -1
  // when one was found but neither a directory nor a local header.
  int64_t LocateZipDirectory(TStream32& stream, int64_t endPos, int64_t lowerBound);
  TArcType ProbeMzOffsets(TStream32& stream);
  int64_t ScanForSignature(TStream32& stream, TArcType& type, int64_t startPos);
  TArcType DiskSpanCheck();
  TArcType IsTarHeader(TStream32& stream);
  // ZIP records the directory search found: the end record (22 bytes, or 46
  // for the engine's own 64-bit record), the standard Zip64 locator and end
  // record, the first central and the first local header.
  std::array<uint8_t, 46> EndRecord{};
  std::array<uint8_t, 20> Zip64Locator{};
  std::array<uint8_t, 56> Zip64EndRecord{};
  std::array<uint8_t, 46> FirstCentralHeader{};
  std::array<uint8_t, 30> FirstLocalHeader{};
  int64_t EndRecordPos = 0;
  // The directory of a set of volumes that begins in a piece before the last
  // one, read whole from the pieces, with the end record after it; empty
  // when the directory lies in the archive's own file.
  std::string SpannedDirectory;
  // A stream holding SpannedDirectory, to walk as the archive's own
  // directory; null when there is none.
  std::unique_ptr<TStream32> SpannedDirectoryStream() const;
  // The disks of a set's directory, from the end records found: where it
  // begins and the disk that holds the end records. A set with a Zip64
  // locator keeps them in its Zip64 end record (the 22-byte record may hold
  // only markers there); without that record, or with the engine's own
  // 64-bit record, none.
  std::optional<TZipDirectoryDisks> ZipDirectoryDisks() const;
  // Receives the archive comment during the search when a component keeps one.
  TMainCommentStream* CommentStream = nullptr;

  // ---- volumes (dozBaseVolumes.cpp) -----------------------------------------
  virtual std::string BuildVolumeName(const std::string& name, int32_t number);
  bool AskForVolume(std::string& volumeName, int32_t volumeID);
  bool OpenNextVolume(std::unique_ptr<TStream32>& stream, std::string& volumeName);
  bool OpenNextReadVolume(std::unique_ptr<TStream32>& stream, int32_t number, int32_t lastNumber);
  // The update engine's step to the next volume of a split set while it
  // copies entries out of it; Number is the caller's.
  virtual bool NextVolumeForUpdate(std::unique_ptr<TStream32>& stream, int32_t& number, int32_t lastNumber);
  // Opens an existing file for reading; ArchiveSize := its size (0 when it
  // did not open).
  bool OpenFileHandle(int& handle, const std::string& fileName);
  // OnNextVolume until CurrentVolumeName exists or the user gives up.
  bool AskForNextZipVolume(int32_t volumeID, bool& cancel);
  int64_t HeaderPosition = 0;  // where the lister's next header starts
  int64_t ScanEnd = 0;         // the lister's stop position

  // ---- the current entry (filled by the lister and the extractors; an
  // extractor notes EntryUnpackedSize and EntryDate before it begins an entry,
  // for the question whether it replaces a file of its name) -----------------
  std::string MethodName(uint16_t method, uint16_t options);  // dozBaseMethods.cpp
  int64_t EntryPackedSize = 0;
  uint8_t EntryRatio = 0;
  TDateTime EntryDate = kInvalidDosDateTime;
  uint16_t EntryAttr = 0;
  uint16_t EntryAttrEx = 0;
  uint32_t EntryCRC = 0;
  bool EntryEncrypted = false;
  uint16_t EntryMethod = 0;
  std::string EntryMethodName;
  uint16_t EntryVersionMadeBy = 0;
  uint16_t EntryVersionNeeded = 0;
  // What the method names read of the header being handled: its folder mark
  // (ZIP external attributes, ARC method 30, ARJ file type 3, RAR attributes)
  // and, for gzip, its first two bytes.
  bool CurrentHeaderIsFolder = false;
  uint16_t CurrentHeaderMagic = 0;

  // ---- the temporary archive (TTempArchiveOwner) -----------------------------
  bool* TempCancelFlag() override { return CancelFlag; }
  int64_t* TempBytesRemaining() override { return &BytesRemaining; }
  void ReplaceArchiveByTemp(TTempFileStream& tempStream) override;
  void MoveTempArchive(TStream32& tempStream, const std::string& archiveName,
                       const std::string& tempFileName) override;
  void DoTmpFileMoveBegin(TStream32& tempStream, const std::string& archiveName,
                          const std::string& tempFileName, bool& cancel) override;
  void DoTmpFileMoveEnd(TStream32& tempStream) override;
  void DoTmpFileProgress(TStream32& stream) override;
  void ReportTempError(int32_t code) override;
  void TempReleaseStarts() override { FReplaced = false; }
  // True after a replacement that put the new archive in place.
  bool LastReplaceSucceeded() const { return FReplaced; }
  // The archive being written was not there when the run began.
  virtual bool ArchiveIsNew() const { return false; }
  // The old archive a rewrite reads from, as it is when opened (handle: the
  // open file): the new archive then takes its place only over that very
  // file. A run that makes a new archive has none (ArchiveIsNew).
  void RememberRewrittenArchive(int handle);
  // The same for an archive the run replaces without reading it, by its name.
  void RememberReplacedArchive(const std::string& name);

  // ---- block I/O, CRC, progress (dozBaseIO.cpp) -----------------------------
  virtual int32_t ReadAndDecrypt(TStream32& stream, uint8_t* buffer, bool decrypt,
                                 uint8_t crcWidth, int32_t count, uint8_t spare);
  virtual int32_t DecryptAndWrite(TStream32*& stream, uint8_t* buffer, bool encrypted,
                                  uint8_t crcWidth, int32_t count, uint8_t mode);
  virtual int32_t EncryptAndWrite(TStream32*& stream, uint8_t* buffer, bool encrypt,
                                  uint8_t crcWidth, int32_t count, uint8_t mode);
  int32_t WriteOutput(TStream32* stream, const uint8_t* buffer, uint8_t crcWidth, int32_t count,
                      uint8_t mode);
  void DecryptBlock(bool decrypt, uint8_t* buffer, int32_t count);
  // Stored entries: answers the packed bytes not copied (0 when complete).
  // entryFlags is the entry's flag word (bit 0: encrypted).
  int64_t CopyStored(TStream32& stream, TStream32*& outStream, uint16_t entryFlags,
                     int64_t entryUnpackedSize, uint8_t crcWidth);
  bool OutputIsFile() const { return OutputTarget == otStream || OutputTarget == otStreamToo; }
  void RaiseWriteError();
  // A write that put fewer bytes than asked: a full disk ends the run, any
  // other failure the entry.
  virtual void ReportShortWrite(int error);
  // Targets 0 and 10 delete the stream (and set it to nullptr).
  bool CloseOutput(TStream32*& stream);
  void CalcProgress(int64_t archiveTotal, int64_t fileTotal, int64_t fileDone);
  void ReportProgress(uint8_t byFile, uint8_t byArchive);
  void ReportStreamProgress(TStream32& stream);
  uint32_t CalcStreamCrc(TStream32& stream);
  virtual TDateTime DosDateToDateTime(uint32_t dosDate);
  // The exact time an archive keeps beside the DOS date-time, to the second,
  // where it keeps one; else the DOS date-time.
  TDateTime ExactOrDosDateTime(std::optional<Platform::FileTime> time, uint32_t dosDate);
  // A ZIP entry's local date-time: the time of the extra field read last
  // (ExtraFieldTimes), else its DOS date-time.
  TDateTime ZipEntryDate(uint32_t dosDate);
  uint32_t DateForAttribute(uint32_t dosDate);
  // kind 0 local header, 1 central header. Leaves the stream at the end of
  // the extra field.
  virtual void ReadExtraField(TStream32& stream, uint16_t length, bool notify, uint8_t kind);
  // The same for a field already in memory: `end` of its bytes are there
  // (fewer than its length where the file ends), the first at file position
  // `start`.
  void TakeExtraField(const uint8_t* field, size_t end, int64_t start, bool notify, uint8_t kind);
  virtual void ExtraFieldHook(uint8_t /*kind*/, uint16_t /*size*/, int64_t /*position*/) {}
  bool CheckProtectedDir(std::string& dir);
  // Name tests against a list compiled for this call, and against FileSpec
  // and ExcludeSpec, compiled once when they are set.
  bool MatchFileSpec(const std::vector<std::string>& list, bool contains,
                     const std::string& pathName, const std::string& fileName,
                     uint32_t attr) const;
  bool MatchesExcludeSpec(bool contains, const std::string& pathName,
                          const std::string& fileName, uint32_t attr) const;
  // The same lists naming an entry stored in the archive (TFileSpecMatcher::NamesStoredEntry).
  bool FileSpecNamesEntry(const std::string& storedName, bool folder) const;
  bool ExcludeSpecNamesEntry(const std::string& storedName, bool folder) const;

 protected:
  // The next write starts a new output: no CR of an earlier write pairs with
  // its first LF.
  void ForgetTranslatedEnd() { FTranslateTarget = nullptr; }

  std::string FArchiveFile;
  TArcType FArcType = atNA;
  std::string FPassword;
  TEncryptionMethod FEncryptionMethod = emNone;
  std::string FTempDir;
  std::function<std::string()> FTempDirSource;
  std::vector<std::string> FFileSpec;
  std::vector<std::string> FExcludeSpec;
  TFileSpecMatcher FFileSpecMatcher;
  TFileSpecMatcher FExcludeSpecMatcher;
  std::string FExtractDir;
  TCompressMethod FCompressMethod = cmStore;
  uint32_t FAllowedMethods = 0;
  std::vector<std::string> FPasswords;
  std::vector<std::string> FStoreFilesOfType;
  int32_t FZipCmntBufSize = 32767;

 private:
  void WithTimerPaused(const std::function<void()>& report);
  // Renames source over archiveName; a failure is reported. runnable: a new
  // archive is made executable.
  bool ReplaceFile(const std::string& source, const std::string& archiveName, bool runnable);
  bool CopyIntoFolderOf(const std::string& tempFileName, const std::string& archiveName,
                        std::string& copyName);
  // Stored data that needs no checksum and no change on its way: the kernel
  // copies it from the archive into the output file, or, with no output
  // (testing), reads it without handing it out. Answers the bytes left.
  int64_t CopyStoredInKernel(THandleStream32& stream, TStream32* outStream, int64_t entryUnpackedSize);
  // Copies count bytes at the streams' positions; answers the bytes copied,
  // -1 after a failed write (reported), 0 when the archive ended early.
  int64_t CopyPieceToFile(TStream32& stream, TStream32& outStream, int64_t count);
  int32_t WriteTranslated(TStream32& target, const uint8_t* buffer, int32_t count,
                          int32_t& written);
  int32_t WriteRaw(TStream32* stream, const uint8_t* buffer, int32_t count);

  // Whether the file at archiveName is no longer the old archive the rewrite
  // read: another run (or program) put its own archive there meanwhile.
  bool ArchiveChangedSinceRead(const std::string& archiveName) const;
  // Puts source at archiveName (answers as rename(2)) under the lock of the
  // file there, unless that file is no longer the archive the rewrite read:
  // then changed is set and nothing is renamed.
  int RenameOverReadArchive(const std::string& source, const std::string& archiveName, bool& changed) const;

  bool FCancel = false;
  bool FReplaced = false;
  std::optional<Platform::TFileIdentity> FRewrittenArchive;
  // Line-end translation: the target of the last block and whether that block
  // ended with CR.
  const TStream32* FTranslateTarget = nullptr;
  bool FTranslateEndedWithCr = false;
};

// ---------------------------------------------------------------------------
// CRC registers (engine-wide, in the context; the updates in dozCrc.h).

// Whether the path's extension is one of the list (ignoring case; the items
// carry their dot, as ".zip").
bool ExtensionIn(const std::string& path, const std::vector<std::string>& extensions);
// Adds a block to the context's register of that width (16 or 32; others: none).
void UpdateCrc(uint8_t crcWidth, const uint8_t* data, size_t length);

// ---------------------------------------------------------------------------
// ZIP record signatures and the encrypted-header variant

inline constexpr uint32_t kLocalSignature = 0x04034B50u;
inline constexpr uint32_t kCentralSignature = 0x02014B50u;
inline constexpr uint32_t kEndSignature = 0x06054B50u;
inline constexpr uint32_t kEnd64Signature = 0x06055B50u;  // the engine's own 64-bit end record
inline constexpr uint32_t kDataDescriptorSignature = 0x08074B50u;
inline constexpr uint32_t kLocalSignatureEncrypted = 0x04034C50u;
inline constexpr uint32_t kCentralSignatureEncrypted = 0x02014C50u;
inline constexpr uint32_t kEndSignatureEncrypted = 0x06054C50u;
inline constexpr uint32_t kEnd64SignatureEncrypted = 0x06055C50u;

enum : uint8_t { skLocal = 0, skCentral = 1, skEnd = 2, skDataDescriptor = 3, skOther = 6 };

// Expected (0 local, 1 central, 2 end) when the signature is of that kind
// (for 2 also the 64-bit end record), with Encrypted for the "PL" forms; else 6.
uint8_t GetZipSignatureKind(uint32_t signature, uint8_t expected, bool& encrypted);
uint32_t ZipSignatureFor(uint8_t kind, bool encrypted);
bool IsEncryptedHeaderSignature(uint32_t signature);
bool IsLocalOrCentralSignature(uint32_t signature);
// The records that follow the last central header: the end record (plain,
// 64-bit or header-encrypted), the Zip64 end record and locator, the
// directory's digital signature.
bool EndsZipDirectory(uint32_t signature);
// Bytes after the signature that header encryption covers; record starts with
// its 4-byte signature (needed for kind 2).
uint32_t ZipHeaderFixedSize(const uint8_t* record, uint8_t kind);
// Header keys := header seeds, then the fixed part after the signature is
// deciphered / enciphered in place. The record holds `length` bytes; one too
// short for its kind (or of another kind) is refused: false, nothing touched.
bool DecryptZipHeader(uint8_t* record, size_t length, uint8_t kind);
bool EncryptZipHeader(uint8_t* record, size_t length, uint8_t kind);
// A name after a record, with the header keys as they stand.
void DecryptHeaderBlock(uint8_t* bytes, size_t length);
void EncryptHeaderBlock(uint8_t* bytes, size_t length);
// Copies the data keys to the saved copy restored for each entry.
void SaveDataKeys();
// The update engine's encryption set-up: nothing to do for the traditional
// method; answers 0.
int32_t EncryptionSetup(TStream32& tempArchive, TEncryptionMethod method);

// ---------------------------------------------------------------------------
// Stored names

inline constexpr uint16_t kZipFlagUtf8 = 0x0800;  // general-purpose flag bit 11
inline constexpr uint8_t kZipUnixHost = 3;        // Unix in the host byte of "version made by"

// The stored name of a ZIP entry in UTF-8, with "\" as separator.
//   centralHeader: the entry's 46-byte central header (signature first), or
//   nullptr for a name from a local header, whose flags are then `localFlags`
//   and whose host `localHost` (what its extra field shows, ExtraFieldHost).
//   unicodePath: the name of a 0x7075 block when one was read (LongFileName).
// Rules: flag bit 11 or a Unicode-path name -> UTF-8; a ZIP-family entry
// from a host other than 0 (or NamesAreAnsi) -> the ANSI code page, where a
// Unix host (3) has valid UTF-8 read as it is; otherwise the OEM code page.
// Leading ".\" parts are left out (LeadingCurrentFolderLength).
std::string OemToAnsiName(TArcType arcType, const uint8_t* centralHeader, std::string_view rawName,
                          bool namesAreAnsi, uint16_t localFlags = 0,
                          std::string_view unicodePath = {}, uint8_t localHost = 0);
// The same name appended to `out`; answers its length.
size_t AppendAnsiName(std::string& out, TArcType arcType, const uint8_t* centralHeader, std::string_view rawName,
                      bool namesAreAnsi, uint16_t localFlags = 0, std::string_view unicodePath = {},
                      uint8_t localHost = 0);
// A name from a format without a Unicode marker (TAR, GZIP): valid UTF-8 as
// it is, otherwise the OEM code page; "/" becomes "\"; leading ".\" parts are
// left out.
std::string StoredNameToAnsi(std::string_view raw);
// True when the OEM code page holds every character of the UTF-8 name.
bool IsOemRepresentable(std::string_view name);
// The bytes to store for a name and whether flag bit 11 must be set: OEM
// bytes when the OEM code page holds the name, otherwise UTF-8 with the flag.
Platform::EncodedStoredText AnsiToOemName(std::string_view name);
// Version-made-by for a name: 20 (MS-DOS host, OEM name) when Mode is 2 or the
// name is OEM-representable, otherwise 0x0B14.
uint16_t HostOsFor(std::string_view name, int mode);

// ---------------------------------------------------------------------------
// Unix time, time zones, octal fields

// The zone record of the system's current zone for this year, or of a named
// zone ("Asia/Seoul", "UTC") for a year (0 = this year). Switches are given as
// month rules (n-th or last weekday), so they hold for other years too.
TTimeZoneRecord CurrentTimeZoneRecord();
TTimeZoneRecord TimeZoneRecordFor(const std::string& zoneName, int year = 0);
// Installs the zone the conversions below use (tests; the system's otherwise).
void SetEngineTimeZone(const TTimeZoneRecord& zone);

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second);
TDateTime IncMonths(int months, TDateTime value);
bool IsDaylightTime(TDateTime value);
TDateTime LocalToUniversal(TDateTime value);
TDateTime UniversalToLocal(TDateTime value);
TDateTime UnixTimeToDateTime(int64_t seconds);
// The instant to the second as a local date-time, before 1970 and at
// 1970-01-01 00:00:00 UTC as well (UnixTimeToDateTime keeps the rules of the
// formats that use it: 0 for no date, whole days a second on).
TDateTime ExactUnixTimeToDateTime(int64_t seconds);
uint32_t DateTimeToUnixTime(TDateTime local);

uint32_t OctalStrToInt(std::string_view text);
void IntToOctalField(uint32_t value, int width, bool zeroEnd, uint8_t fill, uint8_t* buffer);

// dlopen; nullptr when the library cannot be loaded.
void* LoadLibraryQuiet(const std::string& name);
// The folder every library loaded by name comes from, ending in "/": the
// folder MOFRA_LIBRARY_DIR names when it is set, else the context's
// OutsideLibraryFolder (a module that lives apart from the running program
// sets it), else the real folder of the running program (links resolved).
std::string OutsideLibraryFolder();
std::string OutsideLibraryPath(const std::string& fileName);
// Loads the library of that file name from OutsideLibraryFolder; a library
// that cannot be loaded answers nullptr and is remembered in the context's
// MissingOutsideLibraries.
void* LoadOutsideLibrary(const std::string& fileName);
// The function of that name in a library LoadOutsideLibrary loaded; nullptr
// when there is no library or no such name.
void* OutsideLibrarySymbol(void* library, const char* name);
// Binds target to that function; true when it was found.
template <typename Function>
bool BindOutsideFunction(void* library, Function& target, const char* name) {
  target = reinterpret_cast<Function>(OutsideLibrarySymbol(library, name));
  return target != nullptr;
}
