// The extraction engine base: runs, output names, the overwrite decision,
// passwords, output files and the CRC verdict.
#include "Exe/Archive/Engine/dozBaseExtract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <ctime>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozFileIo.h"
#include "Platform/FileSystem.h"
#include "Platform/SafePath.h"

namespace {

constexpr int32_t kDamagedBlock = 25116;
constexpr int32_t kUnsupportedAttribute = 25137;
constexpr int32_t kCannotExtract = 25153;
constexpr int32_t kCannotCreateFile = 25237;
constexpr int32_t kUnknownFileName = 25245;
constexpr int32_t kUnsupportedEncryption = 25327;
constexpr uint32_t kArchiveBitOnly = 0x20;

// Messages that mean the entry was not extracted, or not intact.
bool IsEntryFailure(int32_t code) {
  switch (code) {
    case E_FILE_IS_DIRECTORY:
    case E_HEADER_DAMAGED:
    case kDamagedBlock:
    case E_WRITE_ERROR:
    case kUnsupportedAttribute:
    case E_CLOSE_ERROR:
    case E_CORRUPT_INPUT:
    case E_DAMAGED_FILE:
    case kCannotExtract:
    case E_DISK_FULL:
    case E_CANNOT_OPEN:
    case kCannotCreateFile:
    case E_NAME_TOO_LONG_FOR_SYSTEM:
    case E_UNSUPPORTED_METHOD:
    case kUnsupportedEncryption: return true;
    default: return false;
  }
}

// The new output file of an entry, written under its temporary name; the
// extractor's pending file owns the descriptor.
class TPendingOutputStream : public THandleStream32 {
 public:
  explicit TPendingOutputStream(int handle) : THandleStream32(handle) { KnowOffset(0); }
};

// An output file a continued entry appends to; closing reports failure.
class TOutputFileStream : public THandleStream32 {
 public:
  explicit TOutputFileStream(int handle) : THandleStream32(handle) {}
  ~TOutputFileStream() override { Close(); }
  bool Close() {
    if (FHandle < 0) return true;
    const bool closed = ::close(FHandle) == 0;
    FHandle = -1;
    return closed;
  }
  int Descriptor() const { return FHandle; }
};


// A file, or a symlink (one that leaves the destination never gets this
// far): the new file takes the name by a rename, so a link is replaced
// itself and what it leads to stays as it is.
bool IsReplaceableOrMissing(const std::string& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISLNK(status.st_mode);
}

// Each folder of a "\"-separated path, followed by "/": trailing blanks and
// dots go, so that "." becomes empty and is dropped, and ":" becomes "_".
// (A name with a ".." folder is refused before it is written; a test run
// still names its entries this way.)
void AppendTrimmedFolders(std::string_view folders, std::string& out) {
  // One pass over the bytes, written in place (the names of many thousand
  // entries come here): each folder takes at most its bytes and a "/".
  const size_t start = out.size();
  out.resize(start + folders.size() + 1);
  char* write = out.data() + start;
  char* folderStart = write;
  const auto endFolder = [&] {
    while (write > folderStart && (write[-1] == ' ' || write[-1] == '.')) --write;
    if (write == folderStart) return;
    *write++ = kDirDelim;
    folderStart = write;
  };
  for (const char c : folders) {
    if (c == '\\')
      endFolder();
    else
      *write++ = c == ':' ? '_' : c;
  }
  endFolder();
  out.resize(static_cast<size_t>(write - out.data()));
}

// A drive letter and its colon at the start of a name.
bool HasDrivePrefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

// A drive letter with its colon, or a server-and-share prefix.
std::string_view WithoutDrive(std::string_view name) {
  if (HasDrivePrefix(name)) return name.substr(2);
  if (name.starts_with("\\\\")) {
    size_t slashes = 0, i = 2;
    for (; i < name.size(); ++i)
      if (name[i] == '\\' && ++slashes == 2) break;
    return i < name.size() ? name.substr(i) : std::string_view();
  }
  return name;
}

// A "\"-separated name below the destination as it is written: its folders
// (kept only withFolders) trimmed, its last part as stored.
void AppendRelativeOutputName(std::string_view name, bool withFolders, TOutputFolders& folders, std::string& out) {
  const size_t split = name.rfind('\\');
  if (withFolders && split != std::string_view::npos) folders.Append(name.substr(0, split), out);
  out += split == std::string_view::npos ? name : name.substr(split + 1);
}

// Types whose outside library opens the archive itself: the run opens no
// stream for them.
bool ReadByOutsideLibrary(TArcType type) {
  return type == atAce || type == atAceExe || type == atCab || type == atCabExe || type == atRar ||
         type == atRarExe;
}

// Two names, or two folders, the same: with their letter case or without it.
bool SameName(const std::string& a, const std::string& b, TLetterCase letterCase) {
  return letterCase == TLetterCase::Counts ? a == b : CompareStrNoCase(a, b) == 0;
}

// A line written out in full that ends in a file name (no mask for every
// name): it stands for one entry, as a selection names it.
bool NamesOneFile(const std::string& line, TLetterCase letterCase) {
  return letterCase == TLetterCase::Counts && !MasksEveryName(ExtractName(line));
}

// The bytes at the start of a stored name that the extraction's base folder
// takes away.
size_t BaseDirLength(std::string_view name) {
  const TEngineContext& context = EngineContext();
  const std::string& baseDir = context.ArchiveBaseDir;
  if (baseDir.empty()) return 0;
  if (context.ArchiveBaseDirLengthHook) return context.ArchiveBaseDirLengthHook(name);
  const bool inside =
      name.size() >= baseDir.size() && CompareStrNoCase(name.substr(0, baseDir.size()), ToBackslashes(baseDir)) == 0;
  return inside ? baseDir.size() : 0;
}

// A path the file system cannot take for its length: a part longer than it
// allows (255 bytes), or the whole path as long as the system's limit
// (4096 bytes) or longer.
bool TooLongForTheSystem(std::string_view path) {
  if (path.size() >= PATH_MAX) return true;
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find_first_of("/\\", start), path.size());
    if (end - start > NAME_MAX) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool LeavesTheDestination(std::string_view name) {
  if (name.starts_with('\\') || HasDrivePrefix(name)) return true;
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('\\', start), name.size());
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

void TOutputFolders::Append(std::string_view folders, std::string& out) {
  if (folders != stored_) {
    stored_.assign(folders);
    written_.clear();
    AppendTrimmedFolders(folders, written_);
  }
  out += written_;
}

std::optional<std::string> WrittenEntryName(std::string_view storedName) {
  const std::string name = ToBackslashes(std::string(storedName));
  if (LeavesTheDestination(name)) return std::nullopt;
  std::string relative;
  TOutputFolders folders;
  AppendRelativeOutputName(WithoutDrive(name), true, folders, relative);
  return relative;
}

// A local DOS date-time as seconds since 1970 (the local time zone decides).
std::time_t DosDateToUnix(uint32_t dosDate) {
  int year, month, day, hour, minute, second;
  DecodeDateTime(DosTimeToDateTime(dosDate), year, month, day, hour, minute, second);
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return Platform::LocalTimeToUnix(parts);
}

TDecompressClass::TDecompressClass() = default;

// ---------------------------------------------------------------------------
// Runs

int32_t TDecompressClass::Extract() { return Run(emExtractMode); }
int32_t TDecompressClass::Test() { return Run(emTestMode); }

int32_t TDecompressClass::Run(uint8_t mode) {
  OutputTarget = mode;
  std::unique_ptr<TStream32> stream;
  if (!OpenArchiveStream(stream)) return 0;
  const int32_t result = RunExtraction(stream);
  CloseArchiveStream(stream);
  return result;
}

bool TDecompressClass::OpenArchiveStream(std::unique_ptr<TStream32>& stream) {
  if (FArchiveFile.empty()) {
    TZipCommon::DoError("", "", "", E_FILE_NOT_FOUND);
    return false;
  }
  if (IsZipSetArcType(FArcType)) {
    TDiskManager disks;
    if (!disks.CheckDrive(FArchiveFile, DiskEventsOf(*this))) return false;
  }
  if (ReadByOutsideLibrary(FArcType)) return true;
  auto file = std::make_unique<TFileStream32>(FArchiveFile, fmOpenRead | fmShareDenyWrite);
  if (file->Handle() < 0) {
    TZipCommon::DoError(FArchiveFile, "", "", E_CANNOT_OPEN);
    return false;
  }
  ArchiveSize = file->Size();
  stream = std::move(file);
  return true;
}

void TDecompressClass::ResetRun() {
  *CancelFlag = false;
  FileCount = 0;
  Encrypted = SkipEncrypted = false;
  MaxFileDate = 0;
  TotalPackedSize = TotalUnpackedSize = 0;
  RemainingPacked = RemainingUnpacked = BytesRemaining = 0;
  VolumeNumber = -1;
  CurrentVolumeName = FArchiveFile;
  if (CpuType == cpt80486) CpuType = cptAuto;
  FFailedEntries = 0;
  FEntryFailed = false;
  FSafeJoiner = {};
  FJoinedName.clear();
  FJoinedFound = Platform::SafeJoiner::Found::NotLooked;
  FJoinedFolder.reset();
  // File dates are local times; a zone changed since the last run counts.
  tzset();
  FLastFileTime.reset();
  FStoredFolderTimes.Clear();
}

int32_t TDecompressClass::RunExtraction(std::unique_ptr<TStream32>& stream) {
  const std::string archiveFile = FArchiveFile;
  try {
    ResetRun();
    if (OnActivate) OnActivate(*this);
    if (OnElapsedTime) ZipTimer.Start();
    CurrentFileName.clear();
    if (FArcType != atGZip && FArcType != atMsGZ) AsciiTranslation = false;
    if (FExtractDir.empty()) FExtractDir = GetCurrentDir();
    FExtractDir = AppendSlash(FExtractDir);
    bool destinationOk = true;
    if (OutputTarget == emExtractMode) destinationOk = PrepareDestination();
    if (destinationOk && stream)
      ExtractArchive(*stream);
    else if (destinationOk)
      ExtractExternalArchive();
  } catch (...) {
    // What was counted stands; the error was reported where it happened, and
    // the entry it stopped did not finish.
    MarkEntryFailed();
  }
  FStoredFolderTimes.Apply();
  if (OnElapsedTime) {
    ZipTimer.Stop();
    OnElapsedTime(*this, ZipTimer.ElapsedSeconds);
  }
  CountFailedEntry();
  const int32_t result = FileCount;
  if (OnDeactivate) OnDeactivate(*this);
  FArchiveFile = archiveFile;
  return result;
}

bool TDecompressClass::PrepareDestination() {
  if (!DirectoryExists(FExtractDir) && !ForceDirs(FExtractDir)) {
    if (Platform::IsDiskFull(errno))
      ReportFullDisk();
    else
      DoError(FExtractDir, "", "", E_CREATE_DIR);
    MarkEntryFailed();
    return false;
  }
  std::string dir = FExtractDir;
  const bool allowed = CheckProtectedDir(dir);
  FExtractDir = AppendSlash(dir);
  return allowed;
}

void TDecompressClass::CloseArchiveStream(std::unique_ptr<TStream32>& stream) { stream.reset(); }

void TDecompressClass::ReportArchiveDamaged() {
  CountFailedEntry();
  DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
  CountFailedEntry();
}

void TDecompressClass::ReportLeftOut(const std::string& name) {
  if (TestingMode()) return;
  // A scan reports such entries before any of them is begun: the entry the
  // report is about becomes the current one, so that the line names it by
  // its whole stored path, not by the last part alone.
  StoredName = name;
  DoError(name, "", CurrentVolumeName, kCannotExtract);
  CountFailedEntry();
}

void TDecompressClass::ReportNamelessEntry() {
  TZipCommon::DoError(FArchiveFile, "", CurrentVolumeName, kUnknownFileName);
  MarkEntryFailed();
  CountFailedEntry();
}

bool TDecompressClass::PassesNamelessEntry(const std::string& name, const std::vector<std::string>& fileSpec) {
  if (!name.empty()) return false;
  const bool everyName =
      fileSpec.empty() || std::any_of(fileSpec.begin(), fileSpec.end(), [](const std::string& line) {
        return MasksEveryName(line);
      });
  if (everyName) ReportNamelessEntry();
  return true;
}

bool TDecompressClass::MakeStoredFolder(uint32_t dosDate, std::optional<Platform::FileTime> fileTime,
                                        uint32_t unixMode) {
  if (!WritingMode() || !CreateStoredDirs) return false;
  // Formats whose folders are made without beginning an entry (TAR, RAR)
  // come here with a name that leads out of the destination: it is refused
  // as a file's is, not passed over as if the folder had been made.
  if (OutputNameRefused) {
    ReportRefusedName();
    return false;
  }
  if (CurrentFileName.empty()) return false;
  if (ForceDirs(CurrentFileName)) {
    FStoredFolderTimes.Remember(RemoveSlash(CurrentFileName), OutputTimeOf(dosDate, fileTime));
    if (unixMode != 0) Platform::ApplyUnixMode(CurrentFileName, unixMode | 0700);
    return true;
  }
  if (Platform::IsDiskFull(errno))
    ReportFullDisk();
  else
    DoError(RemoveSlash(CurrentFileName), "", CurrentVolumeName, E_CANNOT_CREATE_DIR);
  MarkEntryFailed();
  return false;
}

void TDecompressClass::CountFailedEntry() {
  if (FEntryFailed) ++FFailedEntries;
  FEntryFailed = false;
  FOutputWriteFailed = false;
}

void TDecompressClass::ReportRefusedName() {
  const bool tooLong = TooLongForTheSystem(FExtractDir + StoredName);
  DoError(StoredName, StoredName, CurrentVolumeName, tooLong ? E_NAME_TOO_LONG_FOR_SYSTEM : kCannotCreateFile);
}

void TDecompressClass::ReportShortWrite(int error) {
  FOutputWriteFailed = true;
  if (!Platform::IsDiskFull(error)) return TZipCommon::ReportShortWrite(error);
  ReportFullDisk();
  throw E_RAISE(LoadStr(E_DISK_FULL), E_DISK_FULL);
}

void TDecompressClass::ReportFullDisk() {
  FileCount = 0;
  DoError(FArchiveFile, CurrentFileName, "0", E_DISK_FULL);
  // Said once: the run ends as a missing volume ends it, with no word of a
  // cancel, and the entries after this one are not tried.
  *CancelFlag = true;
}

void TDecompressClass::DoError(const std::string& fileName, const std::string& extendedMsg,
                               const std::string& volumeID, int32_t eCode) {
  if (IsEntryFailure(eCode)) FEntryFailed = true;
  TZipCommon::DoError(fileName, extendedMsg, volumeID, eCode);
}

// ---------------------------------------------------------------------------
// Output names

void TDecompressClass::BuildOutputName(std::string& storedName) {
  StoredName = storedName;
  OutputNameRefused = false;
  CurrentFileName.clear();
  if (storedName.empty()) return;
  // The name's pieces go through buffers kept from one entry to the next;
  // a name with "\" alone (as the ZIP reader gives them) is taken as it is.
  std::string_view name = storedName;
  if (name.find('/') != std::string_view::npos) {
    std::string& backslashed = FBackslashedName;
    backslashed.assign(storedName);
    ReplaceChar(backslashed.data(), backslashed.data() + backslashed.size(), '/', '\\');
    name = backslashed;
  }
  name.remove_prefix(BaseDirLength(name));
  // No file system holds a name with a NUL byte: a test run refuses it as
  // well, as the fault every extraction of the entry meets.
  if (name.find('\0') != std::string_view::npos) {
    OutputNameRefused = true;
    return;
  }
  // Written with its folders, a name that would leave the destination is
  // refused (the entry is skipped and reported); a test run writes nothing
  // and still checks its data.
  if (OutputTarget != emTestMode && UseStoredDirs && LeavesTheDestination(name)) {
    OutputNameRefused = true;
    return;
  }
  if (FExtractDir.empty()) {
    const std::string archiveFolder = ExtractPath(FArchiveFile);
    FExtractDir = AppendSlash(archiveFolder.empty() ? GetCurrentDir() : archiveFolder);
  }
  // The destination with the name below it, made in place: that is the
  // output name of a test and of a name that came to nothing; any other
  // goes through the safe join.
  CurrentFileName = FExtractDir;
  if (!CurrentFileName.empty() && !IsDirDelim(CurrentFileName.back())) CurrentFileName += kDirDelim;
  const size_t relativeStart = CurrentFileName.size();
  AppendRelativeOutputName(WithoutDrive(name), UseStoredDirs, FOutputFolders, CurrentFileName);
  const std::string_view relative = std::string_view(CurrentFileName).substr(relativeStart);
  if (relative.empty() || OutputTarget == emTestMode) return;
  const bool folderEntry = relative.back() == kDirDelim;
  auto joined = FSafeJoiner.Join(FExtractDir, relative);
  if (!joined) {
    CurrentFileName.clear();
    OutputNameRefused = true;
    return;
  }
  CurrentFileName = std::move(*joined);
  if (folderEntry) CurrentFileName += kDirDelim;
  FJoinedName = CurrentFileName;
  FJoinedFound = FSafeJoiner.FoundAtJoinedPath();
  FJoinedFolder = FSafeJoiner.JoinedFolder();
}

bool TDecompressClass::OutputIsTheDestination() const {
  return !CurrentFileName.empty() && CurrentFileName == AppendSlash(FExtractDir);
}

Platform::SafeJoiner::Found TDecompressClass::FoundAtOutput(const std::string& name) const {
  return name == FJoinedName ? FJoinedFound : Platform::SafeJoiner::Found::NotLooked;
}

bool TDecompressClass::OutputFileExists() {
  using Found = Platform::SafeJoiner::Found;
  switch (FoundAtOutput(CurrentFileName)) {
    case Found::Missing:
    case Found::Folder: return false;
    case Found::Link:
    case Found::Other: return true;
    case Found::NotLooked: break;
  }
  return FileExists(CurrentFileName);
}

bool TDecompressClass::OutputIsFolder(const std::string& name) const {
  using Found = Platform::SafeJoiner::Found;
  switch (FoundAtOutput(name)) {
    case Found::Missing:
    case Found::Other: return false;
    case Found::Folder: return true;
    case Found::Link:
    case Found::NotLooked: break;
  }
  return DirectoryExists(name);
}

// ---------------------------------------------------------------------------
// Entry steps

bool TDecompressClass::BeginEntry(bool isFolder) {
  CountFailedEntry();
  FOutputOpened = false;
  FPendingOutput.Discard();  // an entry before that never got its verdict
  if (OutputNameRefused) {
    ReportRefusedName();
    return false;
  }
  const bool writing = WritingMode();
  if (isFolder) {
    if (!OnBegin) return true;
    bool extract = true;
    if (writing && UseStoredDirs) {
      const bool folderBit = (EntryAttr & 0x10) != 0;
      if (OnRenameFile && (!folderBit || CreateStoredDirs)) {
        std::string newName;
        OnRenameFile(*this, CurrentFileName, newName);
        if (!newName.empty()) CurrentFileName = folderBit ? AppendSlash(newName) : newName;
      }
      OnBegin(*this, CurrentFileName, FileCount + 1, extract);
    } else if (!writing) {
      OnBegin(*this, StoredName, FileCount + 1, extract);
    }
    return true;
  }

  const bool timed = static_cast<bool>(OnElapsedTime);
  if (timed) ZipTimer.Pause();
  bool extract = true;
  if (OnBegin) {
    if (writing) {
      if (OnRenameFile) {
        std::string newName;
        OnRenameFile(*this, CurrentFileName, newName);
        if (!newName.empty()) {
          ForceDirs(ExtractPath(newName));
          CurrentFileName = newName;
        }
      }
      OnBegin(*this, CurrentFileName, FileCount + 1, extract);
    } else {
      OnBegin(*this, StoredName, FileCount + 1, extract);
    }
  }
  bool result;
  if (GetCancel() || !extract)
    result = false;
  else if (!writing || !OutputFileExists())
    result = true;
  else if (!ConfirmOverwrites)
    result = OverwriteMode == omOverwrite;
  else if (!OnUnBaseFileExists) {
    DoError(CurrentFileName, "OnFileExists", CurrentVolumeName, E_EVENT_NOT_ASSIGNED);
    OverwriteMode = omSkip;
    result = false;
  } else {
    result = AskOverwrite();
  }
  if (timed) ZipTimer.Resume();
  if (result) ++FileCount;
  return result;
}

// The output file exists and the user is asked what to do, again while the
// name answered exists too.
bool TDecompressClass::AskOverwrite() {
  const std::string firstTarget = CurrentFileName;
  do {
    std::string newName;
    OnUnBaseFileExists(*this, CurrentFileName, newName, OverwriteMode);
    if (GetCancel()) break;
    if (newName.empty())
      newName = CurrentFileName;
    else if (ExtractPath(newName).empty())
      newName = ExtractPath(CurrentFileName) + newName;
    if (OverwriteMode == omSkip && newName != CurrentFileName) OverwriteMode = omOverwrite;
    if (OverwriteMode == omOverwrite) ForceDirs(ExtractPath(newName));
    // Names that differ only in case are different files here.
    if (newName == CurrentFileName) break;
    CurrentFileName = newName;
  } while (!GetCancel() && OverwriteMode != omSkip && FileExists(CurrentFileName));
  if (GetCancel() || OverwriteMode == omSkip) return false;
  if (!IsReplaceableOrMissing(firstTarget)) {
    DoError(firstTarget, "", CurrentVolumeName, kUnsupportedAttribute);
    return false;
  }
  return !CurrentFileName.empty();
}

bool TDecompressClass::CheckPassword(TStream32& archive) {
  bool found = false;
  if (AesExtra.Id == 0) {
    const bool timed = static_cast<bool>(OnElapsedTime);
    if (timed) ZipTimer.Pause();
    std::array<uint8_t, 12> header{};
    const int32_t n = ReadProc(archive, header.data(), false, 0, 12, 0);
    auto test = [&] { return n == 12 && TestPasswordHeader(header); };
    found = test();
    for (size_t i = 0; !found && i < FPasswords.size(); ++i) {
      SetPassword(FPasswords[i]);
      found = test();
    }
    if (!found && OnGetPassword) {
      TEngineKeySets& keys = EngineContext().Keys;
      bool tryAgain = true;
      for (int32_t attempt = 0; attempt < PasswordAttempts && !found && !GetCancel(); ++attempt) {
        std::string password = FPassword;
        OnGetPassword(*this, CurrentFileName, password, keys.HeaderSeeds, keys.DataSeeds, tryAgain);
        if (!tryAgain) {
          TZipCommon::DoError(CurrentFileName, LoadStr(E_USER_CANCELLED), CurrentVolumeName, E_WRONG_PASSWORD);
          break;
        }
        SetPassword(password);
        found = test();
        if (found) {
          FPasswords.insert(FPasswords.begin(), FPassword);
        } else {
          // The password tried is never shown.
          EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
          TZipCommon::DoError(CurrentFileName, "", CurrentVolumeName, E_WRONG_PASSWORD);
          SetPassword("");
        }
      }
    } else if (!found) {
      TZipCommon::DoError(CurrentFileName, "OnGetPassword", CurrentVolumeName, E_EVENT_NOT_ASSIGNED);
    }
    if (timed) ZipTimer.Resume();
  }
  if (!found) {
    FileCount = std::max(FileCount - 1, 0);
    SkipEncrypted = true;
    MarkEntryFailed();
  }
  return found;
}

bool TDecompressClass::OpenOutputFile(TStream32*& output, const std::string& outputName,
                                      const std::string& /*storedName*/, std::optional<uint32_t> attributes) {
  if (Encrypted && SkipEncrypted) return true;
  if (!WritingMode()) return true;
  // The folders above are made by the pending file when they are missing.
  const bool folder = OutputIsFolder(outputName);
  auto joinedFolder = outputName == FJoinedName ? std::move(FJoinedFolder) : nullptr;
  FJoinedFound = Platform::SafeJoiner::Found::NotLooked;
  FJoinedFolder.reset();
  if (folder) {
    DoError(outputName, "", CurrentVolumeName, E_FILE_IS_DIRECTORY);
    return false;
  }
  if (OutputTarget != emAppendMode) {
    // Kept to its owner until its mode is known when that is not known yet.
    const uint32_t mode = attributes ? OutputFileMode(*attributes) : S_IRUSR | S_IWUSR;
    if (!FPendingOutput.Open(outputName, mode, std::move(joinedFolder))) {
      FOutputOpenError = errno;
      return false;
    }
    output = new TPendingOutputStream(FPendingOutput.Descriptor());
    FOutputOpened = true;
    return true;
  }
  // The rest of a file this run began: the last part is never followed, a
  // link there would send the data elsewhere.
  const int handle = ::open(outputName.c_str(), O_CLOEXEC | O_NOFOLLOW | O_RDWR);
  if (handle < 0) {
    FOutputOpenError = errno;
    return false;
  }
  auto* file = new TOutputFileStream(handle);
  file->Seek(0, soEnd);
  output = file;
  FOutputOpened = true;
  return true;
}

void TDecompressClass::OutputFailed(const std::string& outputName, int64_t entrySize) {
  if (Platform::IsDiskFull(std::exchange(FOutputOpenError, 0)))
    ReportFullDisk();
  else
    DoError(outputName, "", CurrentVolumeName,
            TooLongForTheSystem(outputName) ? E_NAME_TOO_LONG_FOR_SYSTEM : E_CANNOT_OPEN);
  FileCount = std::max(FileCount - 1, 0);
  SkipEntry(entrySize);
}

void TDecompressClass::FinishOutputFile(TStream32*& output, const std::string& outputName, uint32_t attributes,
                                        uint32_t dosDate, std::optional<Platform::FileTime> fileTime) {
  if (!WritingMode()) return;
  const bool pending = dynamic_cast<TPendingOutputStream*>(output) != nullptr;
  auto* appended = dynamic_cast<TOutputFileStream*>(output);
  if (!pending && appended == nullptr) return;
  // The stream goes before the date is set: nothing it still holds may be
  // written after it.
  const int descriptor = pending ? FPendingOutput.Descriptor() : appended->Descriptor();
  if (pending) {
    delete output;
    output = nullptr;
  }
  Platform::SetFileTimeByDescriptor(descriptor, OutputTimeOf(dosDate, fileTime));
  // A mode from a Unix host travels in the upper half of the attributes. A
  // new file gets its mode as it is closed.
  const bool restore = RestoresAttributes(attributes);
  bool closed;
  if (pending)
    closed = FPendingOutput.Close(OutputFileMode(attributes));
  else
    closed = appended->Close();
  if (!closed) DoError(outputName, "", CurrentVolumeName, E_CLOSE_ERROR);
  delete output;
  output = nullptr;
  if (!restore || pending) return;
  if ((attributes >> 16) != 0)
    Platform::ApplyUnixMode(outputName, attributes >> 16);
  else
    Platform::ApplyAttributes(outputName, attributes & 0xFF);
}

std::time_t TDecompressClass::FileTimeOf(uint32_t dosDate) {
  if (!FLastFileTime || FLastFileTime->first != dosDate) FLastFileTime.emplace(dosDate, DosDateToUnix(dosDate));
  return FLastFileTime->second;
}

Platform::FileTime TDecompressClass::OutputTimeOf(uint32_t dosDate, std::optional<Platform::FileTime> fileTime) {
  return fileTime && DateAttribute == daFileDate ? *fileTime : FileTimeOf(DateForAttribute(dosDate));
}

bool TDecompressClass::RestoresAttributes(uint32_t attributes) const {
  return RestoreFileAttr && attributes != kArchiveBitOnly;
}

uint32_t TDecompressClass::OutputFileMode(uint32_t attributes) const {
  return RestoresAttributes(attributes) ? Platform::NewFileMode(attributes) : Platform::DefaultNewFileMode();
}

bool TDecompressClass::CommitOutputFile(bool verdict) {
  const bool opened = FOutputOpened;
  FOutputOpened = false;
  if (!opened) return verdict;
  if (!FPendingOutput.IsPending()) {
    // An appended file: what this run wrote of it goes with a failed entry.
    if (!verdict) ::unlink(CurrentFileName.c_str());
    return verdict;
  }
  if (!verdict) {
    FPendingOutput.Discard();
    return false;
  }
  if (FPendingOutput.Rename()) return true;
  DoError(CurrentFileName, "", CurrentVolumeName, kCannotCreateFile);
  return false;
}

bool TDecompressClass::EndEntry(uint8_t crcWidth, uint32_t expectedCrc) {
  bool verdict = false;
  // Output the disk did not take all of is short, whatever its checksum says
  // (a TAR entry has none to say it).
  if (!GetCancel() && !OutputWriteFailed()) {
    const TCrcRegisters& registers = EngineContext().Crc;
    const uint32_t value = crcWidth == 16 ? registers.Crc16 : registers.Crc32;
    verdict = value == expectedCrc || (value ^ 0xFFFFFFFFu) == expectedCrc;
  }
  const std::string& name = WritingMode() ? CurrentFileName : StoredName;
  if (OnEnd) OnEnd(*this, name, verdict);
  // Output the disk did not take is said already: the archive is not damaged.
  if (!verdict && !OutputWriteFailed()) DoError(name, "", CurrentVolumeName, E_DAMAGED_FILE);
  return CommitOutputFile(verdict);
}

bool TDecompressClass::DecodeFileEntry(int64_t entrySize, uint32_t attributes, uint32_t dosDate,
                                       const std::function<uint32_t(TStream32*& output)>& decode,
                                       std::optional<Platform::FileTime> fileTime) {
  EntryDate = ExactOrDosDateTime(fileTime, dosDate);
  if (!BeginEntry(false)) {
    SkipEntry(entrySize);
    return false;
  }
  TStream32* output = nullptr;
  if (!OpenOutputFile(output, CurrentFileName, StoredName, attributes)) {
    OutputFailed(CurrentFileName, entrySize);
    return false;
  }
  uint32_t expected = 0;
  try {
    expected = decode(output);
  } catch (...) {
    expected = FailingCrc();
  }
  try {
    FinishOutputFile(output, CurrentFileName, attributes, dosDate, fileTime);
  } catch (...) {
  }
  delete output;
  return EndEntry(32, expected);
}

// Neither the register nor its inverse.
uint32_t TDecompressClass::FailingCrc() { return EngineContext().Crc.Crc32 ^ 1u; }

void TDecompressClass::SkipEntry(int64_t entrySize) {
  RemainingUnpacked -= entrySize;
  BytesRemaining -= entrySize;
  CalcProgress(TotalUnpackedSize, entrySize, entrySize);
}

// ---------------------------------------------------------------------------
// Name filters

bool TDecompressClass::IsWantedByFileSpec(const std::string& storedName, const std::string& everyFile) {
  std::vector<std::string> patterns = FFileSpec.empty() ? std::vector<std::string>{everyFile} : FFileSpec;
  return IsEntryWanted(storedName, patterns, RecurseDirs, FExcludeSpec);
}

bool TDecompressClass::IsEntryWanted(const std::string& storedName, std::vector<std::string>& fileSpec,
                                     bool recurse, const std::vector<std::string>& excludeSpec) {
  if (storedName.empty()) return false;
  const std::string name = ToForwardSlashes(storedName);
  const std::string nameFolder = ExtractPath(name);
  const std::string nameFile = ExtractName(name);
  for (std::string& item : fileSpec) {
    if (item.empty()) continue;
    const bool excluded = recurse ? MatchFileSpec(excludeSpec, false, nameFolder, nameFile, 0)
                                  : MatchFileSpec(excludeSpec, false, "", name, 0);
    if (excluded) {
      if (OnExcludeFile) OnExcludeFile(*this, storedName);
      return false;
    }
    const std::string pattern = ToForwardSlashes(item);
    // A selected entry's line names it alone: "A.txt" is not "a.txt".
    const TLetterCase letterCase = LetterCaseOf(pattern);
    if (SameName(pattern, name, letterCase)) return true;
    const std::string itemFolder = ExtractPath(pattern);
    std::string candidate = name;
    bool folderOk;
    if (itemFolder.size() >= nameFolder.size()) {
      folderOk = SameName(itemFolder, nameFolder, letterCase);
    } else {
      std::string matched;
      folderOk = MatchDirMask(nameFolder, itemFolder, matched, true, letterCase);
      // One file is named in its own folder: a file of that name further
      // down ("docs/sub/a.txt" for "docs/a.txt") or below a folder of the
      // same name elsewhere ("old/docs/a.txt") is another entry.
      if (folderOk && NamesOneFile(pattern, letterCase)) folderOk = matched == StripLeadingSlash(nameFolder);
      if (folderOk) candidate = matched + nameFile;
    }
    if (!folderOk && !recurse) continue;
    // A line naming one entry names neither "noext." for "noext" nor the
    // reverse: here they are two files.
    if (letterCase == TLetterCase::Counts) {
      if (MatchesMask(candidate, pattern, letterCase) &&
          !(candidate.find('.') == std::string::npos && pattern.back() == '.'))
        return true;
      continue;
    }
    if (MatchesMask(candidate, pattern, letterCase)) return true;
    if (candidate.find('.') == std::string::npos) candidate += '.';
    if (pattern.find('.') == std::string::npos) item += '.';
    if (MatchesMask(candidate, ToForwardSlashes(item), letterCase)) return true;
  }
  return false;
}

TLetterCase TDecompressClass::LetterCaseOf(const std::string& line) {
  const auto known = FLetterCaseOfLines.find(line);
  if (known != FLetterCaseOfLines.end()) return known->second;
  return FLetterCaseOfLines.emplace(line, LetterCaseOfLine(line)).first->second;
}

bool MatchesFileSpec(TZipCommon& component, const std::string& name, const std::vector<std::string>& fileSpec,
                     const std::vector<std::string>& excludeSpec) {
  if (name.empty()) return false;
  std::string adjusted = name;
  bool matched = false;
  for (const std::string& item : fileSpec) {
    adjusted = name;
    if (name.find('.') == std::string::npos && item.find('.') != std::string::npos) adjusted += '.';
    if (MatchesMask(adjusted, item)) {
      matched = true;
      break;
    }
  }
  if (!matched) return false;
  for (const std::string& item : excludeSpec) {
    if (MatchesMask(adjusted, item)) {
      if (component.OnExcludeFile) component.OnExcludeFile(component, name);
      return false;
    }
  }
  return true;
}

std::string ShiftStringBytes(bool subtract, std::string text, uint8_t amount) {
  if (text.size() > 255) text.resize(255);
  for (char& c : text)
    c = static_cast<char>(static_cast<uint8_t>(c) + (subtract ? -amount : amount));
  return text;
}
