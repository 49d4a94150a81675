// TZipCommon: settings, cancel flag, error reporting, the archive file and the
// replacement of an archive by its finished temporary archive.
#include "Exe/Archive/Engine/dozBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Platform/FileSystem.h"

namespace {

constexpr size_t kMaxSpecLines = 100;
constexpr int64_t kMoveEndThreshold = 65536;
bool IsExistingFile(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string FolderOf(const std::string& path) {
  const std::string folder = ExtractPath(path);
  return folder.empty() ? std::string("./") : folder;
}

// An archive reached through a symbolic link is the file the link leads to:
// that file is replaced and the link stays.
std::string ArchiveBehindLinks(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  return error ? path : target.string();
}

bool SameFileSystem(const std::string& a, const std::string& b) {
  struct stat first{}, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev;
}

// An archive that was there is replaced; a new one never takes the place of
// a file that got its name while it was written.
int RenameThroughContext(const std::string& from, const std::string& to, bool replace) {
  const auto& hook = EngineContext().RenameFile;
  if (hook) return hook(from, to);
  return Platform::RenameIntoPlace(from, to, replace);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TZipCommon::TZipCommon() : CancelFlag(&FCancel) {
  InitialiseSeedsOnce();
  SetEncryptionMethod(emNone);
  const TEngineContext& context = EngineContext();
  VersionYear = static_cast<uint16_t>(context.VersionYear);
  VersionMonth = static_cast<uint8_t>(context.VersionMonth);
  ReadProc = [this](TStream32& stream, uint8_t* buffer, bool decrypt, uint8_t crcWidth,
                    int32_t count, uint8_t spare) {
    return ReadAndDecrypt(stream, buffer, decrypt, crcWidth, count, spare);
  };
  WriteProc = [this](TStream32*& stream, uint8_t* buffer, bool encrypted, uint8_t crcWidth,
                     int32_t count, uint8_t mode) {
    return DecryptAndWrite(stream, buffer, encrypted, crcWidth, count, mode);
  };
  EncodeWriteProc = [this](TStream32*& stream, uint8_t* buffer, bool encrypt, uint8_t crcWidth,
                           int32_t count, uint8_t mode) {
    return EncryptAndWrite(stream, buffer, encrypt, crcWidth, count, mode);
  };
  ProgressProc = [this](uint8_t byFile, uint8_t byArchive) { ReportProgress(byFile, byArchive); };
}

TZipCommon::~TZipCommon() = default;

// ---------------------------------------------------------------------------
// Cancel and errors

void TZipCommon::WithTimerPaused(const std::function<void()>& report) {
  if (!OnElapsedTime) {
    report();
    return;
  }
  // The stopwatch runs on also when the handler throws.
  struct Resumer {
    TZipTimer& timer;
    ~Resumer() { timer.Resume(); }
  } resumer{ZipTimer};
  ZipTimer.Pause();
  report();
}

void TZipCommon::SetCancel(bool value) {
  *CancelFlag = value;
  if (value) DoError(CurrentFileName, "", CurrentVolumeName, E_USER_CANCELLED);
}

void TZipCommon::DoError(const std::string& fileName, const std::string& extendedMsg,
                         const std::string& volumeID, int32_t eCode) {
  WithTimerPaused([&] {
    if (eCode != 25274 && eCode != 25275 && GetCancel()) eCode = E_USER_CANCELLED;
    if (OnError) OnError(*this, fileName, extendedMsg, volumeID, eCode);
  });
}

void TZipCommon::RaiseError(const std::string& fileName, const std::string& extendedMsg,
                            const std::string& volumeID, int32_t eCode) {
  WithTimerPaused([&] {
    if (GetCancel()) eCode = E_USER_CANCELLED;
    if (OnError) OnError(*this, fileName, extendedMsg, volumeID, eCode);
  });
  if (!GetCancel()) throw E_RAISE(LoadStr(eCode), eCode);
}

// ---------------------------------------------------------------------------
// Settings

void TZipCommon::SetArchiveFile(const std::string& value) {
  if (value.empty() || !IsExistingFile(value)) {
    FArcType = atNA;
    FArchiveFile.clear();
    return;
  }
  FArchiveFile = value;
  TFileStream32 stream(FArchiveFile, fmOpenRead | fmShareDenyNone);
  if (stream.Handle() < 0) {
    FArcType = atNA;
    if (OnError) DoError(FArchiveFile, "", "0", E_CANNOT_OPEN);
    return;
  }
  FArcType = DetectArcType(stream);
  if (IsValidArcType(FArcType)) {
    try {
      VolumeInfo(FArchiveFile, FArcType, VolumeLetter, VolumeNumber);
    } catch (const std::invalid_argument&) {
      // An extension that names no volume: the archive is a single file.
      VolumeLetter.clear();
      VolumeNumber = 0;
    }
  }
}

void TZipCommon::SetArcType(TArcType value) {
  if (FArchiveFile.empty()) {
    FArcType = value;
    return;
  }
  TFileStream32 stream(FArchiveFile, fmOpenRead | fmShareDenyWrite);
  FArcType = stream.Handle() < 0 ? atFileOpenErr : DetectArcType(stream);
}

void TZipCommon::SetPassword(const std::string& value) {
  FPassword = value;
  if (value.empty())
    SetEncryptionMethod(emNone);
  else if (FEncryptionMethod == emNone)
    SetEncryptionMethod(emZip_V2);
}

void TZipCommon::SetEncryptionMethod(TEncryptionMethod value) { FEncryptionMethod = value; }

void TZipCommon::SetTempDir(const std::string& value) {
  FTempDirSource = nullptr;
  FTempDir = AppendSlash(DirectoryExists(value) ? value : GetSystemTempDir());
}

void TZipCommon::SetTempDirSource(std::function<std::string()> source) {
  FTempDir.clear();
  FTempDirSource = std::move(source);
}

std::string TZipCommon::GetTempDir() {
  if (FTempDirSource) SetTempDir(FTempDirSource());
  if (FTempDir.empty() || !DirectoryExists(FTempDir)) FTempDir = GetSystemTempDir();
  return FTempDir;
}

namespace {
std::vector<std::string> FirstSpecLines(const std::vector<std::string>& list) {
  return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), kMaxSpecLines))};
}
}  // namespace

void TZipCommon::SetFileSpec(const std::vector<std::string>& list) { SetFileList(FirstSpecLines(list)); }

void TZipCommon::SetFileList(const std::vector<std::string>& list) {
  FFileSpec = list;
  FFileSpecMatcher = TFileSpecMatcher(FFileSpec);
}

void TZipCommon::SetExcludeSpec(const std::vector<std::string>& list) {
  FExcludeSpec = FirstSpecLines(list);
  FExcludeSpecMatcher = TFileSpecMatcher(FExcludeSpec);
}

void TZipCommon::SetExtractDir(const std::string& value) {
  if (value.empty()) {
    FExtractDir = FArchiveFile.empty() ? std::string() : ExtractPath(FArchiveFile);
    return;
  }
  // A folder that cannot be made stays the destination: the run that
  // extracts into it fails, and nothing goes anywhere else in its place.
  FExtractDir = AppendSlash(value);
  if (!DirectoryExists(FExtractDir) && !ForceDirs(FExtractDir)) DoError(FExtractDir, "ExtractDir", "", E_CREATE_DIR);
}

void TZipCommon::SetCompressMethod(TCompressMethod value) {
  if (IsMethodAllowed(value)) FCompressMethod = value;
}

void TZipCommon::SetAllowedMethod(TCompressMethod method, bool allowed) {
  if (method > 15) return;
  const uint32_t bit = 1u << method;
  FAllowedMethods = allowed ? (FAllowedMethods | bit) : (FAllowedMethods & ~bit);
}

bool TZipCommon::IsMethodAllowed(TCompressMethod method) const {
  return method <= 31 && ((FAllowedMethods >> method) & 1u) != 0;
}

void TZipCommon::SetZipCmntBufSize(int32_t value) {
  FZipCmntBufSize = std::clamp(value, 2000, 32767);
}

// ---------------------------------------------------------------------------
// Per-entry start of the writers

void TZipCommon::BuildOutputName(std::string& /*storedName*/) {}

bool TZipCommon::DoBegin(std::string& fileName, int32_t count, TCompressHeaderObj* headerList) {
  BuildOutputName(fileName);
  if (headerList == nullptr) return false;
  bool extract = true;
  if (OnBegin) OnBegin(*this, fileName, count, extract);
  if (extract) DoRenameFile(CurrentFileName, headerList);
  return extract;
}

void TZipCommon::DoRenameFile(std::string& name, TCompressHeaderObj* headerList) {
  if (!OnRenameFile || headerList == nullptr) return;
  auto isTaken = [headerList](const std::string& candidate) {
    return std::any_of(headerList->NameList.begin(), headerList->NameList.end(),
                       [&](const std::string& n) { return CompareStrNoCase(n, candidate) == 0; });
  };
  // The handler is asked again while its answer is taken; an answer that
  // repeats the one before counts as no rename, so a handler that always
  // answers the same cannot keep the loop going.
  std::string newName, previous;
  for (;;) {
    newName.clear();
    OnRenameFile(*this, name, newName);
    if (newName.empty() || ExtractName(ToForwardSlashes(newName)).empty() || CompareStrNoCase(newName, name) == 0 ||
        newName == previous) {
      newName.clear();
      break;
    }
    if (!isTaken(newName)) break;
    previous = newName;
  }
  if (newName.empty()) return;
  name = newName;
  constexpr uint8_t kRenameAction = 3;
  if (CurrentEntry >= 0 && static_cast<uint32_t>(CurrentEntry) < headerList->RecordCount)
    headerList->GetRecord(CurrentEntry)->Action = kRenameAction;
}

// ---------------------------------------------------------------------------
// Replacing an archive by its temporary archive.
//
// The new archive is put in place with one rename in the archive's own folder,
// so at every moment either the old or the complete new archive is there. An
// archive made new (ArchiveIsNew) never replaces a file that took its name
// meanwhile, another run's archive for one: that is reported as a name
// already taken. An archive rewritten from the old one replaces only that
// very file: when another run put its archive there meanwhile, that archive
// stays and the run fails, so that neither run's change is lost without a
// word. Whatever happens, no temporary file stays behind: after a failure
// the file there is left as it was and the failure is reported.

void TZipCommon::ReplaceArchiveByTemp(TTempFileStream& tempStream) {
  FReplaced = false;
  const std::string archiveName = tempStream.TargetName;
  const std::string tempFileName = tempStream.TempFileName();
  tempStream.CloseHandle();
  if (GetCancel()) {
    ::unlink(tempFileName.c_str());
    return;
  }
  DoTmpFileMoveBegin(tempStream, archiveName, tempFileName, FCancel);
  if (!GetCancel()) MoveTempArchive(tempStream, archiveName, tempFileName);
  if (ArchiveSize > kMoveEndThreshold) DoTmpFileMoveEnd(tempStream);
  if (GetCancel() && !FReplaced) ::unlink(tempFileName.c_str());
}

void TZipCommon::MoveTempArchive(TStream32& tempStream, const std::string& namedArchive,
                                 const std::string& tempFileName) {
  const std::string archiveName = ArchiveBehindLinks(namedArchive);
  // A self-extractor starts with the stub program: it is made runnable.
  const bool runnable = dynamic_cast<TExeFileStream*>(&tempStream) != nullptr;
  FReplaced = false;
  std::string source = tempFileName;
  const bool copied = !SameFileSystem(tempFileName, FolderOf(archiveName));
  if (copied && !CopyIntoFolderOf(tempFileName, archiveName, source)) {
    ::unlink(tempFileName.c_str());
    return;
  }
  FReplaced = !GetCancel() && ReplaceFile(source, archiveName, runnable);
  if (!FReplaced) ::unlink(source.c_str());
  if (copied) ::unlink(tempFileName.c_str());
}

void TZipCommon::RememberRewrittenArchive(int handle) {
  FRewrittenArchive = Platform::FileIdentityOf(handle);
}

void TZipCommon::RememberReplacedArchive(const std::string& name) {
  FRewrittenArchive = Platform::FileIdentityAt(name);
}

bool TZipCommon::ArchiveChangedSinceRead(const std::string& archiveName) const {
  return !ArchiveIsNew() && FRewrittenArchive && Platform::FileIdentityAt(archiveName) != FRewrittenArchive;
}

int TZipCommon::RenameOverReadArchive(const std::string& source, const std::string& archiveName, bool& changed) const {
  // Held while the run checks that the file is still the archive it read and
  // puts its new archive there: two runs that read the same archive then take
  // turns, and the second finds the first one's archive at the name. A file
  // that cannot be locked is checked unlocked.
  const Platform::LockOfFileAt lock(archiveName);
  changed = ArchiveChangedSinceRead(archiveName);
  return changed ? -1 : RenameThroughContext(source, archiveName, !ArchiveIsNew());
}

bool TZipCommon::ReplaceFile(const std::string& source, const std::string& archiveName, bool runnable) {
  ::chmod(source.c_str(), ModeForReplacement(archiveName, runnable));
  bool changed = false;
  if (SyncFile(source) && RenameOverReadArchive(source, archiveName, changed) == 0) return true;
  if (changed) {
    DoError(archiveName, "", "0", E_ARCHIVE_CHANGED);
    return false;
  }
  const int error = errno;
  DoError(archiveName, "", "0", error == EEXIST ? E_SAME_FILE_NAME : WriteFailureCode(error));
  return false;
}

// Copies the temporary archive next to the archive (another file system), so
// that the final step is still a rename. copyName gets the copy's name. A
// short read of the temporary archive fails the copy like a write error.
bool TZipCommon::CopyIntoFolderOf(const std::string& tempFileName, const std::string& archiveName,
                                  std::string& copyName) {
  TFileStream32 source(tempFileName, fmOpenRead | fmShareDenyWrite);
  if (source.Handle() < 0) {
    DoError(tempFileName, "", "0", E_CANNOT_OPEN);
    return false;
  }
  const std::string folder = FolderOf(archiveName);
  const int fd = DirectoryExists(folder) ? CreateRewriteFileFor(archiveName, folder, copyName) : (errno = ENOENT, -1);
  if (fd < 0) {
    DoError(archiveName, tempFileName, "0", WriteFailureCode(errno));
    return false;
  }
  source.LetGoOfCopiedPages();
  TotalUnpackedSize = EntryUnpackedSize = BytesRemaining = source.Size();
  source.BytesRemaining = &BytesRemaining;
  source.OnRead = [this](TStream32& stream) { DoTmpFileProgress(stream); };
  int error = 0;
  {
    THandleStream32 copy(fd);
    copy.CancelFlag = CancelFlag;
    copy.WriteBackAsWritten();
    try {
      copy.CopyFrom(source, 0);
    } catch (const EStreamError& failure) {
      error = failure.Errno() != 0 ? failure.Errno() : EIO;
    }
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0 || GetCancel()) {
    ::unlink(copyName.c_str());
    if (error != 0) DoError(archiveName, tempFileName, "0", WriteFailureCode(error));
    return false;
  }
  return true;
}

void TZipCommon::DoTmpFileMoveBegin(TStream32& tempStream, const std::string& archiveName,
                                    const std::string& tempFileName, bool& cancel) {
  if (OnTmpFileMoveBegin) OnTmpFileMoveBegin(tempStream, archiveName, tempFileName, cancel);
}

void TZipCommon::DoTmpFileMoveEnd(TStream32& tempStream) {
  if (OnTmpFileMoveEnd) OnTmpFileMoveEnd(tempStream);
}

void TZipCommon::ReportTempError(int32_t code) { DoError(FArchiveFile, "", "0", code); }

bool ExtensionIn(const std::string& path, const std::vector<std::string>& extensions) {
  const std::string ext = LowerCaseText(ExtractExt(path));
  return !ext.empty() && std::any_of(extensions.begin(), extensions.end(),
                                     [&](const std::string& e) { return LowerCaseText(e) == ext; });
}
