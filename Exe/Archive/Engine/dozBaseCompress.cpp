/*
 * Runs one archive update, from the settings to the finished file. Files from a scan or a plain
 * list pass through ScanCallback and AddFoundFile, which append or re-mark records in HeaderList;
 * ProcessArchive then carries out each record's Action while writing a temporary archive.
 * FinishRun puts that archive in the old one's place or gives it up, and a move deletes its source
 * files only after that. HeaderList and FNameIndex are tied together: the index maps a stored name
 * to a record number, so a change of name or record must reach both. Old headers must be read
 * before files are collected, since finding duplicates depends on them.
 */
#include "Exe/Archive/Engine/dozBaseCompress.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Platform/FileSystem.h"

namespace {

constexpr int32_t E_SPECIAL_FILE = 25109;
constexpr int32_t E_INVALID_DIRECTORY = 25158;
constexpr int32_t E_DELETE_FAILED = 25180;
constexpr int32_t E_INVALID_FILE_NAME = 25245;
constexpr int32_t E_NOTHING_TO_DO = 25272;
constexpr int32_t E_PROPERTY_NOT_ASSIGNED = 25278;
constexpr int32_t E_ARCHIVE_MISSING = 26859;

bool StartsWithText(const std::string& text, const std::string& prefix) {
  // An empty prefix matches nothing, so a root or default folder that is not set never counts as
  // the start of a path.
  return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// The longest common folder of the file patterns' folders.
std::string CommonFolder(const std::vector<std::string>& patterns) {
  if (patterns.empty()) return {};
  std::string common = ExtractPath(patterns.front());
  for (const std::string& pattern : patterns) {
    const std::string folder = ExtractPath(pattern);
    size_t n = 0;
    while (n < common.size() && n < folder.size() && common[n] == folder[n]) ++n;
    // The common part only ever shrinks. It is compared by characters, so it can end inside a
    // folder name: "/a/bc/" and "/a/bd/" leave "/a/b".
    common.resize(n);
  }
  // Cutting back to the last slash turns "/a/b" into "/a/"; with no slash left there is no common
  // folder.
  const size_t slash = common.rfind('/');
  return slash == std::string::npos ? std::string() : common.substr(0, slash + 1);
}

// A folder that is there and cannot be listed (no right to read it).
bool IsUnreadableFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir != nullptr) {
    ::closedir(dir);
    return false;
  }
  // errno still holds the reason opendir failed, so no other call may come between.
  return IsListingRefused(errno);
}

// A DOS time holds even seconds: a file written at an odd second is stored
// rounded down by us and rounded up by other packers, and both stand for the
// same file.
bool SameDosTime(uint32_t stored, const TFindData& found) {
  // The second comparison covers rounding up: a file of 10:00:05 has 10:00:04 as its own DOS time,
  // and one second more gives 10:00:06. For an even time the added second is rounded away again
  // and changes nothing.
  return stored == found.DosDateTime || stored == FileTimeToDosTime(static_cast<std::time_t>(found.ModifyTime + 1));
}

// The attributes a file here has of its own are read-only and folder: the
// archive bit is given to every file and "hidden" comes from the name, and
// other programs on Unix (zip, Python's zipfile) store neither. An entry that
// differs from the file in those alone holds the same file.
bool SameOwnAttributes(uint32_t stored, uint32_t file) {
  constexpr uint32_t kOwnAttributes = Platform::kAttrReadOnly | Platform::kAttrDirectory;
  return (stored & kOwnAttributes) == (file & kOwnAttributes);
}

}  // namespace

TCompressClass::TCompressClass() = default;
TCompressClass::~TCompressClass() = default;

// ---------------------------------------------------------------------------
// Settings

void TCompressClass::SetArchiveFile(const std::string& value) {
  FArchiveFile = value;
  // The default extension is added only to a name that has none.
  if (!FArchiveFile.empty() && ExtractExt(FArchiveFile).empty()) FArchiveFile += FDefaultExt;
  ArchiveDidNotExist = !FileExists(FArchiveFile);
  *CancelFlag = false;
}

void TCompressClass::SetDefaultExt(const std::string& value) {
  if (value.empty() || value == ".") {
    FDefaultExt = FOwnDefaultExt;
  } else {
    // The extension is kept with its dot, in lower case and at most three characters long: "HTML"
    // becomes ".htm".
    std::string ext = value.front() == '.' ? value : "." + value;
    FDefaultExt = LowerCaseText(ext.substr(0, 4));
  }
  if (FArchiveFile.empty()) return;
  // A name set earlier takes the new extension as well, so the order of the setters matters:
  // "a.zip" followed by the extension "exe" gives "a.exe", while the reverse order leaves "a.zip".
  FArchiveFile = WithExtension(FArchiveFile, FDefaultExt);
}

void TCompressClass::SetRootDir(const std::string& dir) {
  // The root ends in a slash either way, so cutting its length off a path leaves a relative name
  // with no slash in front.
  FRootDir = dir.empty() ? AppendSlash(GetCurrentDir()) : AppendSlash(dir);
}

// ---------------------------------------------------------------------------
// Stored names

std::string TCompressClass::MakeStoredName(const std::string& path) {
  std::string name;
  switch (StoredDirNames) {
    case sdNone: {
      // A folder's path ends in a slash. Without directory names nothing of it is left to store,
      // while a file keeps its bare name.
      const bool folder = !path.empty() && path.back() == '/';
      name = folder ? std::string() : ExtractName(path);
      break;
    }
    case sdAbsolute:
    case sdAbsoluteNoDrv:  // no drive letters here: the path as it is
      name = path;
      break;
    case sdAbsoluteNoRoot:
      name = StripLeadingSlash(path);
      break;
    case sdRelative:
      name = StartsWithText(path, FRootDir) ? path.substr(FRootDir.size()) : path;
      break;
    case sdRelativeStoreStart: {
      // Keeps the root's own last folder in the name. With root "/home/u/docs/", keep is 12 - 4 =
      // 8, so "/home/u/docs/a.txt" is stored as "docs/a.txt". The cut goes by length alone and
      // relies on the path lying under the root.
      const std::string root = RemoveSlash(FRootDir);
      const size_t keep = root.size() - ExtractName(root).size();
      name = path.size() > keep ? path.substr(keep) : path;
      break;
    }
    case sdExplorer_Auto:
    case sdExplorer_UserDefineDefaultDir: {
      const std::string defaultDir = DefaultDir.empty() ? std::string() : AppendSlash(DefaultDir);
      // A root that differs from the default folder is tried first, then the default folder, then
      // the root again for the cases the first test shut out. With root "/a/b/" and default "/a/",
      // "/a/b/c.txt" becomes "c.txt" and "/a/d.txt" becomes "d.txt".
      if (!FRootDir.empty() && !defaultDir.empty() && FRootDir != defaultDir && StartsWithText(path, FRootDir))
        name = path.substr(FRootDir.size());
      else if (StartsWithText(path, defaultDir))
        name = path.substr(defaultDir.size());
      else
        name = StartsWithText(path, FRootDir) ? path.substr(FRootDir.size()) : path;
      break;
    }
  }
  // "\" separates folders inside an archive; in a local name it is a plain
  // character, stored as "_" so that the entry keeps its place.
  if (name.find('\\') != std::string::npos) {
    name = StoredFormOfLocalName(std::move(name));
    ChangedNames.push_back(path);
    // The change is reported, but the file is still stored under the changed name.
    DoError(path, name, "", E_INVALID_FILE_NAME);
  }
  // Whatever the path held ("..", a leading "/"), the entry's name keeps it
  // inside the folder it is added to, and that inside the folder any reader
  // extracts to.
  const std::string confined = ConfinedArchivePath(ToBackslashes(name));
  // Confining happens twice on purpose: first the entry's own name, before the base folder stands
  // in front of it, so that a ".." cannot climb out of that folder; then the joined path, which
  // covers the base folder too.
  return ConfinedArchivePath(ToBackslashes(EngineContext().ArchiveBaseDir) + confined);
}

// ---------------------------------------------------------------------------
// The run

bool TCompressClass::PrepareArchiveFolder() {
  // Makes FArchiveFile a folder plus a name, which the later steps rely on. False means there is
  // no file name to write to.
  std::string folder = ExtractPath(FArchiveFile);
  const std::string name = ExtractName(FArchiveFile);
  if (!name.empty() && !folder.empty() && !DirectoryExists(folder)) {
    if (OnCreateDirectory) OnCreateDirectory(*this, folder, true);
    if (!ForceDirs(folder)) {
      DoError(folder, "ArchiveFile Property", "", E_CREATE_DIR);
      // A folder that cannot be made does not end the run: after the report the archive goes to
      // the current folder under the same name.
      folder = AppendSlash(GetCurrentDir());
    }
  }
  if (folder.empty()) folder = AppendSlash(GetCurrentDir());
  if (name.empty()) {
    DoError(FArchiveFile, "ArchiveFile Property", "", E_INVALID_FILE_NAME);
    return false;
  }
  FArchiveFile = folder + name;
  return true;
}

void TCompressClass::ChooseRootFolder() {
  const std::string shallowest = ShallowestFolder(FFileSpec);
  const bool relative = StoredDirNames == sdRelative || StoredDirNames == sdRelativeStoreStart;
  // With byList the root comes from the file list itself, replacing any root set before.
  if (relative && RelativeDir == byList) SetRootDir(shallowest);
  // In this mode DefaultDir is worked out afresh from the patterns on each run, so a value set by
  // the caller does not last.
  if (StoredDirNames == sdExplorer_Auto && !FFileSpec.empty()) DefaultDir = CommonFolder(FFileSpec);
}

int32_t TCompressClass::Compress() {
  if (FEncryptionMethod < emZip_V2) FEncryptionMethod = emZip_V2;
  if (!PrepareArchiveFolder()) return 0;
  // Must come before ChooseRootFolder, which reads RelativeDir: a plain list has no scan to report
  // root folders. RecurseDirs being off also makes ScanCallback check listed folders for being
  // readable.
  if (!UseFileScan) {
    RecurseDirs = false;
    RelativeDir = byList;
  }
  ChooseRootFolder();
  FilesCompressed = EntriesDeleted = EntriesSelectedForDeletion = 0;
  TotalBytes = 0;
  MaxFileDate = 0;
  SomethingToDo = false;
  ChangedNames.clear();
  *CancelFlag = false;
  // Checked again because PrepareArchiveFolder may have changed the path, and the file may have
  // come or gone since SetArchiveFile.
  ArchiveDidNotExist = !FileExists(FArchiveFile);
  if (!FFileSpec.empty() && Switch == swDelete) DefaultDir.clear();
  if (StoredDirNames == sdExplorer_UserDefineDefaultDir && Switch != swDelete) {
    if (DefaultDir.empty()) {
      DoError("", "DefaultDir", "", E_PROPERTY_NOT_ASSIGNED);
      return 0;
    }
    DefaultDir = AppendSlash(DefaultDir);
  }
  if (!DirectoryExists(ExtractPath(FArchiveFile))) {
    DoError(ExtractPath(FArchiveFile), "", "", E_INVALID_DIRECTORY);
    return 0;
  }
  HeaderList.InitList();
  // Record numbers from an earlier run mean nothing once HeaderList is reset, so the index is
  // emptied along with it.
  FNameIndex.clear();
  MoveList.clear();
  if (!GetCancel()) UpdateArchive();
  if (Switch == swMove && LastReplaceSucceeded()) DeleteMovedFiles();
  if (GetCancel()) return 0;
  return Switch == swDelete ? EntriesDeleted : FilesCompressed;
}

bool TCompressClass::OldArchiveWritable() {
  if (::access(FArchiveFile.c_str(), W_OK) == 0) return true;
  // On a file system mounted read-only no answer makes the archive writable.
  if (errno == EROFS) {
    DoError(FArchiveFile, "", "", E_WRITE_PROTECTED);
    return false;
  }
  bool writeToFile = false;
  // EROFS was dealt with above; for other refusals the handler decides, and writeToFile stays
  // false unless it says otherwise.
  if (!OnNonWriteableArchive) {
    // Nobody to ask whether to write it anyway: a read-only archive stays.
    DoError(FArchiveFile, "OnNonWriteableArchive", "", E_READ_ONLY_FILE);
    return false;
  }
  OnNonWriteableArchive(*this, FArchiveFile, writeToFile);
  if (!writeToFile) return false;
  struct stat info {};
  // The handler's yes only permits the attempt. The added bit is the owner's alone, so a chmod
  // that works does not prove the archive writable by this process; access has the last word.
  if (::stat(FArchiveFile.c_str(), &info) == 0 && ::chmod(FArchiveFile.c_str(), info.st_mode | S_IWUSR) == 0 &&
      ::access(FArchiveFile.c_str(), W_OK) == 0)
    return true;
  // The chain above stops at the first call that fails, so errno belongs to that call.
  DoError(FArchiveFile, "", "", WriteFailureCode(errno));
  return false;
}

void TCompressClass::UpdateArchive() {
  // These two switches work only on entries that exist already, so without an archive there is
  // nothing to do.
  if (ArchiveDidNotExist && (Switch == swDelete || Switch == swRefresh)) {
    DoError(FArchiveFile, "", "", E_ARCHIVE_MISSING);
    return;
  }
  if (!ArchiveDidNotExist && WriteAfresh) {
    // The old archive is not opened here, so FOldArchive stays null and none of its entries are
    // carried over.
    RememberReplacedArchive(FArchiveFile);
  } else if (!ArchiveDidNotExist) {
    auto old = std::make_unique<TFileStream32>(FArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (old->Handle() < 0) {
      DoError(FArchiveFile, "", "", E_CANNOT_OPEN);
      return;
    }
    RememberRewrittenArchive(old->Handle());
    FOldType = DetectArcType(*old);
    old->LetGoOfCopiedPages();
    FOldArchive = std::move(old);
    // The order counts: OldArchiveWritable may ask the handler and change the file's mode, so it
    // runs only when the run is neither cancelled nor set to skip existing archives.
    if (GetCancel() || OverwriteMode == omSkip || !OldArchiveWritable()) {
      FOldArchive.reset();
      return;
    }
  }
  // From here on each return is matched by OnDeactivate, called either directly or through
  // FinishRun.
  if (OnActivate) OnActivate(*this);
  if (GetCancel()) {
    if (OnDeactivate) OnDeactivate(*this);
    FOldArchive.reset();
    return;
  }
  bool commit = false;
  try {
    FTempArchive = MakeTempArchive();
    if (FTempArchive->Handle() < 0) RaiseError(FArchiveFile, GetTempDir(), "", WriteFailureCode(FTempArchive->LastError()));
    FTempArchive->CancelFlag = CancelFlag;
    PrepareTempArchive();
    if (Switch == swDelete) SetExcludeSpec({});
    // Must come before CollectFiles: AddFoundFile can only recognise a name already in the archive
    // if the old entries are known.
    if (FOldArchive && !ReadArchiveHeaders(*FOldArchive)) {
      FinishRun(false);
      return;
    }
    CollectFiles();
    commit = FilesCompressed > 0 || EntriesDeleted > 0;
    if (commit) {
      // When every record was deleted there is no entry left to copy, so an empty archive is
      // written.
      if (Switch == swDelete && EntriesDeleted == static_cast<int32_t>(HeaderList.RecordCount))
        WriteEmptyArchive(*FTempArchive);
      // A false from WriteCentralDirectory stops the commit, except for a deletion that removed
      // something and was not cancelled.
      commit = WriteCentralDirectory() || (Switch == swDelete && EntriesDeleted > 0 && !GetCancel());
    }
  } catch (const E_RAISE&) {
    commit = false;
  } catch (const EStreamError& failure) {
    DoError(FArchiveFile, failure.what(), "", WriteFailureCode(failure.Errno()));
    commit = false;
  }
  // Compress returns these counters, so a run that is not committed must report zero.
  if (!commit) FilesCompressed = EntriesDeleted = 0;
  FinishRun(commit);
}

// Puts the temporary archive in place (commit) or gives it up; the old
// archive is closed first either way.
void TCompressClass::FinishRun(bool commit) {
  FOldArchive.reset();
  if (FTempArchive) {
    if (commit && !GetCancel()) {
      try {
        FTempArchive->Release();
      } catch (const std::exception& failure) {
        // Caught here so that the temporary archive is still released and OnDeactivate still
        // called.
        DoError(FArchiveFile, failure.what(), "", E_WRITE_ERROR);
      }
      // An archive that did not reach its place (a spanned archive has no
      // target: it went out volume by volume) wrote nothing the run can count.
      if (!LastReplaceSucceeded() && !FTempArchive->TargetName.empty()) FilesCompressed = EntriesDeleted = 0;
      // Entries are reported only once the archive stands in its place.
      if (LastReplaceSucceeded() && FilesCompressed > 0) ReportEntries();
    } else {
      FTempArchive->Abandon();
    }
    FTempArchive.reset();
  }
  if (OnDeactivate) OnDeactivate(*this);
}

// ---------------------------------------------------------------------------
// Writing every entry

void TCompressClass::CutBackAfterCancel(int32_t index, int64_t entryStart) {
  // This record and those after it are left out, and the file is cut back to where the entry
  // began, so no half-written entry stays. A cancel at index 3 of 10 drops 3 to 9 and keeps what
  // was done for 0 to 2.
  for (uint32_t i = static_cast<uint32_t>(index); i < HeaderList.RecordCount; ++i)
    HeaderList.GetRecord(static_cast<int32_t>(i))->Action = kActionLeaveOut;
  FTempArchive->SetSize(entryStart);
  FTempArchive->SetPosition(entryStart);
}

void TCompressClass::ProcessArchive() {
  if (EngineContext().UpdateBeginHook) EngineContext().UpdateBeginHook();
  const bool hookTemp = Switch == swDelete || (Switch == swAdd && HeaderList.RecordCount > 0);
  if (hookTemp && EngineContext().TempArchiveStreamHook) EngineContext().TempArchiveStreamHook(FTempArchive.get());
  if (OnElapsedTime) ZipTimer.Start();
  EntriesDeleted = 0;
  BytesRemaining = TotalBytes;
  for (uint32_t i = 0; i < HeaderList.RecordCount && !GetCancel(); ++i) {
    const auto index = static_cast<int32_t>(i);
    CurrentEntry = index;
    TCompressFileInfo& record = *HeaderList.GetRecord(index);
    switch (record.Action) {
      case kActionCopy:
        CopyOldEntry(index);
        break;
      case kActionLeaveOut:
        // Only a deletion counts these. In other runs the same action marks an old entry that a
        // new file replaces.
        if (Switch == swDelete) {
          ++EntriesDeleted;
          if (OnDeleteFile) OnDeleteFile(*this, HeaderList.NameList[i], EntriesDeleted, EntriesSelectedForDeletion);
        }
        break;
      case kActionRename:
        CopyRenamedEntry(index);
        break;
      case kActionCompress: {
        const bool folder = !record.SourcePath.empty() && record.SourcePath.back() == '/';
        if (folder && !StoreEmptySubDirs) {
          record.Action = kActionLeaveOut;
          break;
        }
        // Noted before anything is written, as this is where the archive is cut back to if the
        // entry fails.
        const int64_t entryStart = FTempArchive->Position();
        if (CompressEntry(index)) {
          ++FilesCompressed;
          // Only files that were stored are remembered for deletion; folders stay on disk after a
          // move.
          if (Switch == swMove && !folder) MoveList.push_back(record.SourcePath);
        } else {
          record.Action = kActionLeaveOut;
          if (GetCancel())
            CutBackAfterCancel(index, entryStart);
          else
            KeepReplacedEntry(record.ReplacesEntry, entryStart);
        }
        break;
      }
      default:
        break;
    }
    PumpMessages();
  }
  // FinishRun destroys the stream handed to the hook above, so null takes its place here.
  if (hookTemp && EngineContext().TempArchiveStreamHook) EngineContext().TempArchiveStreamHook(nullptr);
  if (OnElapsedTime) {
    ZipTimer.Stop();
    OnElapsedTime(*this, ZipTimer.ElapsedSeconds);
  }
}

// ---------------------------------------------------------------------------
// Collecting the files

int32_t TCompressClass::FindEntry(const std::string& storedName) const {
  const auto found = FNameIndex.find(storedName);
  return found == FNameIndex.end() ? -1 : found->second;
}

bool TCompressClass::IsNamedForDeletion(const std::string& Name, bool Folder) const {
  // An exclusion wins over a match in the file list.
  return FileSpecNamesEntry(Name, Folder) && !ExcludeSpecNamesEntry(Name, Folder);
}

void TCompressClass::ReportUnreadableFolder(const std::string& folder) {
  DoError(RemoveSlash(folder), "", "", E_CANNOT_OPEN);
}

void TCompressClass::KeepReplacedEntry(int32_t index, int64_t failedStart) {
  // A negative index means that the new entry replaced nothing.
  if (index < 0) return;
  FTempArchive->SetSize(failedStart);
  FTempArchive->SetPosition(failedStart);
  HeaderList.GetRecord(index)->Action = kActionCopy;
  // The loop in ProcessArchive has already passed the old entry, since its replacement was
  // appended after it. Setting the action alone would come too late, so the copy is made here. If
  // record 7 fails to replace record 2, record 2 is written now and its name leads to 2 again.
  CopyOldEntry(index);
  IndexEntryName(index);
}

void TCompressClass::IndexEntryName(int32_t index) {
  // A name leads to the last record indexed under it; an earlier number is overwritten.
  FNameIndex[HeaderList.NameList[static_cast<size_t>(index)]] = index;
}

void TCompressClass::RememberArchiveFile() {
  struct stat info {};
  // Cleared first, so that a missing archive or one that is not a regular file matches nothing.
  FArchiveId = {};
  if (::stat(FArchiveFile.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    FArchiveId = {true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool TCompressClass::IsArchiveItself(const TFindData& found) const {
  // Compared by device and inode, not by name, so the archive is recognised under any path that
  // leads to it and is not packed into itself.
  return FArchiveId.Exists && !found.IsFolder() && found.Device == FArchiveId.Device &&
         found.Inode == FArchiveId.Inode;
}

void TCompressClass::CollectFiles() {
  // A deletion names entries, not files on disk, so it skips the search and goes straight to
  // ProcessArchive.
  if (Switch != swDelete) {
    RememberArchiveFile();
    if (UseFileScan) {
      TdozFileScan scan;
      scan.SetFileSpec(FFileSpec);
      scan.Attributes = Attributes;
      // Empty folders can be stored only if the scan reports folders at all.
      if (StoreEmptySubDirs) scan.Attributes.Include(fsDirectory);
      scan.AttributesEx = AttributesEx;
      scan.RecurseDirs = RecurseDirs;
      scan.IncludeHiddenDirs = IncludeHiddenDirs;
      scan.RootDir = RelativeDir == byList ? FRootDir : std::string();
      scan.StoreFolders = StoreEmptySubDirs;
      scan.CancelFlag = CancelFlag;
      scan.FileCallback = [this](const std::string& folder, void*, const TFindData& found) {
        return ScanCallback(folder, found);
      };
      // MakeStoredName reads FRootDir as each file arrives, so a root reported by the scan has to
      // take effect at once.
      scan.OnRootDirChange = [this](TdozFileScan&, const std::string& dir) { SetRootDir(dir); };
      scan.OnUnreadableDir = [this](TdozFileScan&, const std::string& dir) { ReportUnreadableFolder(dir); };
      if (OnRecurseDir) scan.OnRecurseDir = [this](TdozFileScan&, const std::string& dir) { OnRecurseDir(*this, dir); };
      if (OnFileScanStatus)
        scan.OnScanFile = [this](TdozFileScan&, const std::string& name, int32_t count, int64_t size) {
          OnFileScanStatus(*this, name, count, size);
        };
      scan.Scan();
    } else {
      TakeListedFiles([this](const std::string& folder, const TFindData& found) { return ScanCallback(folder, found); });
    }
  }
  // Without ProcessArchive both counters stay at zero, so UpdateArchive does not commit and the
  // old archive is left as it was.
  if (GetCancel() || (!SomethingToDo && Switch != swDelete)) {
    DoError(FArchiveFile, "", "", E_NOTHING_TO_DO);
    return;
  }
  ProcessArchive();
}

void TCompressClass::TakeListedFiles(const std::function<bool(const std::string&, const TFindData&)>& Take) {
  for (const std::string& line : FFileSpec) {
    TFindData found;
    if (!ReadFindData(Platform::WithoutTrailingSlashes(line), found)) {
      DoError(line, "", "", E_FILE_NOT_FOUND);
      // One missing file is reported and the rest of the list still goes in.
      continue;
    }
    const std::string folder = ExtractPath(Platform::WithoutTrailingSlashes(line));
    // A folder is passed as its own path with a slash, a file as the folder that holds it:
    // "/w/docs/" arrives as "/w/docs/", "/w/a.txt" as "/w/". ScanCallback builds its path on this.
    Take(found.IsFolder() ? folder + found.Name + "/" : folder, found);
  }
}

bool TCompressClass::ScanCallback(const std::string& folder, const TFindData& found) {
  // A folder named in the list (not entered by the scan, which names those
  // itself) that cannot be listed: what it holds is not stored.
  if (found.IsFolder() && !RecurseDirs && IsUnreadableFolder(folder)) {
    ReportUnreadableFolder(folder);
    return false;
  }
  // Only a folder tree without files needs an entry of its own; the others show up in the names of
  // the files they hold.
  if (found.IsFolder() && !(StoreEmptySubDirs && IsFolderTreeEmpty(folder))) return false;
  const std::string path = found.IsFolder() ? folder : folder + found.Name;
  if (IsArchiveItself(found)) return false;
  if (MatchesExcludeSpec(false, ExtractPath(path), found.Name, found.Attributes)) {
    if (OnExcludeFile) OnExcludeFile(*this, path);
    return false;
  }
  // A FIFO, socket or device has no data to store, and opening it could
  // stop the run for good: it is named and left out.
  if (found.Special) {
    DoError(path, "", "", E_SPECIAL_FILE);
    return false;
  }
  AddFoundFile(path, MakeStoredName(path), found);
  return true;
}

bool TCompressClass::IsSameFile(const std::string& taken, const std::string& path, const TFindData& found) {
  // The cheap test comes first. Otherwise device and inode decide, and stat follows links, so a
  // link to a file already taken counts as that file.
  if (taken == path) return true;
  struct stat info {};
  return ::stat(taken.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_dev) == found.Device &&
         static_cast<uint64_t>(info.st_ino) == found.Inode;
}

void TCompressClass::AddFoundFile(const std::string& path, const std::string& storedName, const TFindData& found) {
  TotalBytes += found.Size;
  if (!found.IsFolder() && found.DosDateTime > MaxFileDate) MaxFileDate = found.DosDateTime;
  // Names are compared as this file system does: A.txt and a.txt are two files.
  const int32_t index = ArchiveDidNotExist && HeaderList.RecordCount == 0 ? -1 : FindEntry(storedName);
  if (index < 0) {
    // A refresh updates entries that exist and never adds new ones.
    if (Switch != swRefresh) AppendNewEntry(path, storedName, found);
    return;
  }
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  if (record.Action == kActionCompress) {
    // Another file of this run took the name first (a "\" in a name is
    // stored as "_"): this one is named, never passed over. The same file
    // named twice is simply taken once.
    if (!IsSameFile(record.SourcePath, path, found)) DoError(path, storedName, "", E_SAME_FILE_NAME);
    return;
  }
  const TEntryFileInfo entry = GetFileInfo(index);
  const uint32_t fileAttributes = found.Attributes & kStoredAttributeMask;
  // Size, time and own attributes stand for the content, which is not read: a file that agrees in
  // all three is passed over without asking.
  if (entry.UnpackedSize == found.Size && SameDosTime(entry.DosDateTime, found) &&
      SameOwnAttributes(entry.Attributes, fileAttributes))
    return;
  if (Switch == swRefresh) {
    // DOS times hold the year in their top bits, so they can be compared as plain numbers. Only a
    // newer file refreshes its entry.
    if (entry.DosDateTime >= found.DosDateTime) return;
    record.Action = kActionCompress;
    record.SourcePath = path;
    // A refresh reuses the old record, so the entry keeps its number and name.
    PutFileInfo(HeaderList.ExtraList[static_cast<size_t>(index)],
                {found.Size, 0, found.DosDateTime, fileAttributes, found.ModifyTime});
    // Holds the part of the size above 32 bits: for 5368709120 bytes (5 GiB) it is 1.
    record.HighUnpackedSize = static_cast<uint16_t>(found.Size >> 32);
    record.EncryptionMethod = FEncryptionMethod;
    SomethingToDo = true;
    return;
  }
  bool replace = false;
  if (OnReplaceFile)
    OnReplaceFile(*this, HeaderList.NameList[static_cast<size_t>(index)], path, DosTimeToDateTime(entry.DosDateTime),
                  DosTimeToDateTime(found.DosDateTime), entry.UnpackedSize, found.Size,
                  static_cast<int32_t>(entry.Attributes & kStoredAttributeMask), static_cast<int32_t>(fileAttributes),
                  replace);
  else
    DoError(path, "OnReplaceFile", "", E_EVENT_NOT_ASSIGNED);
  if (replace) {
    // The old entry is left out and the new one appended under the same name. ReplacesEntry
    // remembers the old number, so that KeepReplacedEntry can bring it back if the new file cannot
    // be stored.
    record.Action = kActionLeaveOut;
    FNameIndex.erase(storedName);
    AppendNewEntry(path, storedName, found);
    HeaderList.GetRecord(static_cast<int32_t>(HeaderList.RecordCount) - 1)->ReplacesEntry = index;
  } else if (AskRename(index, storedName)) {
    AppendNewEntry(path, storedName, found);
  }
}

// The old entry of a name that a new file takes gets another name when the
// handler gives one; false keeps the old entry and leaves the file out.
bool TCompressClass::AskRename(int32_t index, const std::string& storedName) {
  if (!OnRenameDupeFile) return false;
  std::string proposal = storedName;
  for (int asked = 0;; ++asked) {
    bool rename = true;
    std::string answer = proposal;
    OnRenameDupeFile(*this, storedName, answer, rename);
    if (!rename) return false;
    // An answer without a file name is ignored and the earlier proposal stands.
    if (!ExtractName(ToForwardSlashes(answer)).empty()) proposal = answer;
    // The unchanged name is let through once, so the handler is asked again; if it is still
    // unchanged the second time, the file is left out.
    if (asked > 0 && proposal == storedName) return false;
    if (FindEntry(proposal) < 0 && proposal != storedName) break;
    // Ends the loop for a handler that keeps giving names already taken, at the latest after 102
    // questions (asked runs from 0 to 101).
    if (asked > 100) return false;
  }
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  record.Action = kActionRename;
  // The old name is freed and the new one indexed in the same step, so the caller can append the
  // new file under storedName without finding this entry again.
  FNameIndex.erase(storedName);
  HeaderList.NameList[static_cast<size_t>(index)] = proposal;
  IndexEntryName(index);
  return true;
}

void TCompressClass::AppendNewEntry(const std::string& path, const std::string& storedName, const TFindData& found) {
  SomethingToDo = true;
  TCompressFileInfo record;
  record.SourcePath = path;
  record.Action = kActionCompress;
  record.HighUnpackedSize = static_cast<uint16_t>(found.Size >> 32);
  record.EncryptionMethod = FEncryptionMethod == emZip_V2 ? emZip_V2 : emNone;
  std::vector<uint8_t> headerCopy(static_cast<size_t>(GetHeadSize()), 0);
  PutFileInfo(headerCopy, {found.Size, 0, found.DosDateTime, found.Attributes & kStoredAttributeMask, found.ModifyTime});
  HeaderList.AddEntry(record, static_cast<uint16_t>(headerCopy.size()), 0, headerCopy.data(), storedName);
  IndexEntryName(static_cast<int32_t>(HeaderList.RecordCount) - 1);
}

void TCompressClass::CopyOldBytes(int64_t from, int64_t count) {
  FOldArchive->SetPosition(from);
  // A short copy means the old archive ended before the entry did. After a cancel it is expected
  // and raises nothing.
  if (count > 0 && FTempArchive->CopyFrom(*FOldArchive, count) != count && !GetCancel())
    RaiseError(FArchiveFile, "", "", E_CORRUPT_INPUT);
}

// ---------------------------------------------------------------------------
// Moved files go only once the new archive has replaced the old one.

std::vector<bool> TCompressClass::VerifyMovedFiles() {
  std::vector<bool> verified;
  // A file passes if the name it is stored under is in the index; the flags keep the order of
  // MoveList.
  for (const std::string& path : MoveList) verified.push_back(FindEntry(MakeStoredName(path)) >= 0);
  return verified;
}

void TCompressClass::DeleteMovedFiles() {
  const auto total = static_cast<int32_t>(MoveList.size());
  const std::vector<bool> verified = VerifyBeforeDelete ? VerifyMovedFiles() : std::vector<bool>(MoveList.size(), true);
  int32_t position = 0;
  for (const std::string& path : MoveList) {
    if (GetCancel()) break;
    // Counted before any file is skipped, so that position - 1 stays in step with the flags.
    ++position;
    if (!verified[static_cast<size_t>(position - 1)]) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0) ::chmod(path.c_str(), info.st_mode | S_IWUSR);
    if (!EraseFile(path, DeleteOptions == doAllowUndo ? 1 : 0)) {
      // A file that cannot be deleted stays on disk and the others still go; the archive is in
      // place already.
      DoError(path, "", "", E_DELETE_FAILED);
      continue;
    }
    if (OnDeleteFile) OnDeleteFile(*this, path, position, total);
  }
}

void TCompressClass::RaiseTempWriteFailure(const EWriteError& failure) {
  DoError(FArchiveFile, failure.what(), "", WriteFailureCode(failure.Errno()));
  // The cause has been reported by now, so UpdateArchive catches this quietly and gives up the
  // run.
  throw E_RAISE(LoadStr(E_WRITE_ERROR), E_WRITE_ERROR);
}

bool TCompressClass::AbandonUnreadableEntry(const std::string& sourcePath, int64_t start, const std::string& shown) {
  constexpr int32_t kSourceReadError = 25236;
  DoError(sourcePath, "", "", kSourceReadError);
  // Drops whatever was already written of the entry, so the next one starts where this one did.
  FTempArchive->SetSize(start);
  FTempArchive->SetPosition(start);
  if (OnEnd) OnEnd(*this, shown, false);
  return false;
}

bool TCompressClass::BeginNewEntry(int32_t index) {
  const TCompressFileInfo& record = *HeaderList.GetRecord(index);
  // A scan that covers the temporary folder can come upon the archive being written, which must
  // not be packed into itself.
  if (record.SourcePath == FTempArchive->TempFileName()) return false;
  CurrentFileName = HeaderList.NameList[static_cast<size_t>(index)];
  bool extract = true;
  // The handler gets a number counted from 1. Without a handler the entry goes ahead.
  if (OnBegin) OnBegin(*this, CurrentFileName, index + 1, extract);
  return extract;
}

bool TCompressClass::WritesSelfExtractor() const {
  if (!ExtensionIn(FArchiveFile, {".exe"})) return false;
  try {
    TResourceStream32 stub("ZIPSFX", "EXE");
    // The name alone is not enough: without a stub, or with an empty one, an ".exe" target is
    // written as a plain archive.
    return stub.Size() > 0;
  } catch (const EResNotFound&) {
    return false;
  }
}

// An ".exe" target starts with the self-extractor stub, when the program
// carries one; positions in it count from the stub's end.
std::unique_ptr<TTempFileStream> TCompressClass::MakeTempArchive() {
  if (WritesSelfExtractor()) return std::make_unique<TExeFileStream>(this, fmCreate, FArchiveFile, GetTempDir());
  return std::make_unique<TTempFileStream>(this, fmCreate, FArchiveFile, GetTempDir());
}
