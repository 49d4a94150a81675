// TUnACE: the ACE run over the outside library, its header pre-scan and the
// library's callbacks.
#include "Exe/Archive/Engine/dozUnACE2.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Platform/FileSystem.h"
#include "Platform/OutsideLibraries.h"
#include "Platform/SafePath.h"
#include "Platform/UnAce/UnAceApi.h"

namespace {

constexpr int32_t E_UNACE_LOADING = 25103;
constexpr int32_t E_BROKEN_VOLUME_CHAIN = 25135;
constexpr int32_t E_PASSWORD_FAILED = 26522;
constexpr uint32_t kMaxArchiveTestBytes = 0x1FFFF;
// The buffer made from this in RunLibrary is one byte longer, so a zero byte remains past the size
// the library is told.
constexpr uint32_t kGlobalBufferSize = 8191;
constexpr uint32_t kFolderAttribute = 0x10;
constexpr uint32_t kNormalAttribute = 0x80;
constexpr uint16_t kContinuedFromPrevious = 0x1000;
// Compared with the size field of a file header, which leaves out the header's first four bytes.
constexpr uint16_t kMaxFileHeaderSize = 253;

// The component of the ACE run under way: the library's callbacks carry no
// object. One ACE run at a time.
TUnACE* RunningAce = nullptr;

// The callbacks dereference RunningAce unchecked, so the library may call them only while
// ExtractExternalArchive has its scope object alive.
int InfoCallback(AceGlobalRecord* record) { return RunningAce->OnInfo(*record); }
// Errors of the library: what went wrong with an entry is reported by the
// component (see OnLibraryError); the run goes on unless it was cancelled.
int ErrorCallback(AceGlobalRecord* record);
int StateCallback(AceStateRecord* record) { return RunningAce->OnState(*record); }
int RequestCallback(AceRequestRecord* record) { return RunningAce->OnRequest(*record); }

// The pointer types are taken from the API header's declarations, so a changed signature there
// shows up when this is compiled. Each pointer stays null until it is bound, which is what
// Complete looks at.
struct TAceFunctions {
  decltype(&ACEInitDll) InitDll = nullptr;
  decltype(&ACEReadArchiveData) ReadArchiveData = nullptr;
  decltype(&ACEList) List = nullptr;
  decltype(&ACETest) Test = nullptr;
  decltype(&ACEExtract) Extract = nullptr;
};

// The library for one run: loaded by name, unloaded when the run ends.
class TAceLibrary {
 public:
  // A library that cannot be loaded is not reported here: the handle stays null, Complete gives
  // false and the caller reports it.
  TAceLibrary() : FHandle(LoadOutsideLibrary(Platform::kUnAceLibraryFile)) {
    if (FHandle == nullptr) return;
    BindOutsideFunction(FHandle, F.InitDll, "ACEInitDll");
    BindOutsideFunction(FHandle, F.ReadArchiveData, "ACEReadArchiveData");
    BindOutsideFunction(FHandle, F.List, "ACEList");
    BindOutsideFunction(FHandle, F.Test, "ACETest");
    BindOutsideFunction(FHandle, F.Extract, "ACEExtract");
  }
  // The pointers in F lead into the loaded library and are dead after this, so the object must
  // outlive every call made through them.
  ~TAceLibrary() {
    if (FHandle != nullptr) dlclose(FHandle);
  }
  // A copy would close the same handle a second time.
  TAceLibrary(const TAceLibrary&) = delete;
  TAceLibrary& operator=(const TAceLibrary&) = delete;

  bool Complete() const { return FHandle != nullptr && F.InitDll && F.ReadArchiveData && F.List && F.Test && F.Extract; }
  TAceFunctions F;

 private:
  void* FHandle;
};

// Reads at an absolute position without moving the handle's file offset. A short read counts as a
// failure, so the callers never parse a partly filled buffer.
bool ReadAt(int handle, int64_t position, void* buffer, size_t length) {
  return ::pread(handle, buffer, length, position) == static_cast<ssize_t>(length);
}

// The library's error codes as engine messages; CRC failures come with the
// entry's verdict and are reported there.
int32_t MessageOfLibraryError(uint32_t code) {
  // Zero means that there is nothing to report: ErrorCallback then neither shows a message nor
  // marks the entry as failed.
  switch (code) {
    case ACE_ERROR_UNSUPPORTED_METHOD: return E_UNSUPPORTED_METHOD;
    case ACE_ERROR_CRC: return 0;
    case ACE_ERROR_HEADER: return E_HEADER_DAMAGED;
    case ACE_ERROR_OPEN: return E_CANNOT_OPEN;
    case ACE_ERROR_READ: return E_READ_ERROR;
    case ACE_ERROR_WRITE:
    case ACE_ERROR_CREATE: return E_WRITE_ERROR;
    case ACE_ERROR_VOLUME: return E_BROKEN_VOLUME_CHAIN;
    case ACE_ERROR_PASSWORD: return E_WRONG_PASSWORD;
    case ACE_ERROR_USER: return 0;
    default: return E_UNACE_LOADING;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Headers

std::string AceEntryName(const std::string& raw, uint8_t host) {
  // The host system noted in the main header decides how the bytes are read: for hosts that store
  // code page names, valid UTF-8 gets no preference over the OEM code page.
  std::string name = Platform::DecodeStoredText(raw, {.preferValidUtf8 = !AceHostStoresCodePageNames(host)},
                                                EngineContext().OemCodePage.c_str());
  // PreScan splits names at backslashes only, so both separators have to become one here.
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Needs kAceFileHeaderFixedSize readable bytes at fixed. The size field counts from byte 4 on,
// hence the 4 added for the next header: at position 100 with a header size of 40 and 1000 packed
// bytes it lies at 1144. The name check subtracts the fixed part from the header size, which is
// sound only because the smaller sizes were refused just before it. After End only the size and
// type are filled in.
TAceHeaderRead ParseAceFileHeader(const uint8_t* fixed, int64_t position, TAceFileHeader& header,
                                  uint16_t& nameLength) {
  header.HeaderSize = ReadLe16(fixed + 2);
  header.HeaderType = fixed[4];
  // Any block that is not a file header ends the walk; it is not stepped over.
  if (header.HeaderType != 1) return TAceHeaderRead::End;
  header.Flags = ReadLe16(fixed + 5);
  header.PackedSize = ReadLe32(fixed + 7);
  header.UnpackedSize = ReadLe32(fixed + 11);
  header.DosDateTime = ReadLe32(fixed + 15);
  header.Attributes = ReadLe32(fixed + 19);
  header.Crc32 = ReadLe32(fixed + 23);
  header.Method = fixed[27];
  header.Quality = fixed[28];
  nameLength = ReadLe16(fixed + 33);
  // 64-bit and strictly forward, so that no header leads back to itself.
  header.NextHeader = position + 4 + header.HeaderSize + static_cast<int64_t>(header.PackedSize);
  // The name must lie inside its header.
  if (header.HeaderSize > kMaxFileHeaderSize || header.HeaderSize < kAceFileHeaderFixedSize - 4 ||
      nameLength > header.HeaderSize - (kAceFileHeaderFixedSize - 4))
    return TAceHeaderRead::Damaged;
  return TAceHeaderRead::Entry;
}

TAceHeaderRead ReadAceFileHeader(int handle, int64_t position, int64_t fileSize, TAceFileHeader& header) {
  uint8_t fixed[kAceFileHeaderFixedSize];
  // The bounds are checked before the read, so a header cut off by the end of the file ends the
  // walk quietly and is not called damaged.
  if (position < 0 || position + kAceFileHeaderFixedSize > fileSize ||
      !ReadAt(handle, position, fixed, sizeof fixed))
    return TAceHeaderRead::End;
  uint16_t nameLength = 0;
  const TAceHeaderRead read = ParseAceFileHeader(fixed, position, header, nameLength);
  if (read != TAceHeaderRead::Entry) return read;
  // The parser has already bounded the length by the header size, so this allocates 253 bytes at
  // the very most.
  header.Name.assign(nameLength, '\0');
  if (nameLength > 0 && !ReadAt(handle, position + kAceFileHeaderFixedSize, header.Name.data(), nameLength))
    return TAceHeaderRead::End;
  return TAceHeaderRead::Entry;
}

// Gives -1 when the signature is not at byte 7 of the main header. Otherwise the first file header
// follows directly: with the main header at offset 0 and a size field of 49 it is at 53.
int64_t AceFirstFileHeader(const uint8_t* main, int64_t offset) {
  if (std::memcmp(main + 7, "**ACE**", 7) != 0) return -1;
  return offset + 4 + ReadLe16(main + 2);
}

uint8_t AceHost(const uint8_t* main) { return main[16]; }

int64_t AceFirstFileHeader(int handle, int64_t offset, int64_t fileSize, uint8_t& host) {
  uint8_t main[kAceMainHeaderReadSize];
  if (offset < 0 || offset + kAceMainHeaderReadSize > fileSize || !ReadAt(handle, offset, main, sizeof main))
    return -1;
  // Set before the signature is checked, so host can be filled in although the result is -1; it is
  // left alone only when the header could not be read.
  host = AceHost(main);
  return AceFirstFileHeader(main, offset);
}

// ---------------------------------------------------------------------------
// The run

std::string TUnACE::BuildNameList(const std::vector<std::string>& fileSpec) {
  // With no file given the library is asked for everything.
  if (fileSpec.empty()) return "*";
  std::string list;
  for (const std::string& name : fileSpec) {
    // Each name takes its length plus one for the carriage return, and one byte of kNameListSize
    // is kept for the terminating zero. "a.txt" and "b" make 8 bytes. The list ends before the
    // first name that does not fit.
    if (list.size() + name.size() + 1 > kNameListSize - 1) break;
    list += name;
    list += '\r';
  }
  return list;
}

void TUnACE::ExtractExternalArchive() {
  // Clears RunningAce on every way out, exceptions included. It is declared before the library
  // object and so destroyed after it: the pointer is still valid while the library is unloaded.
  struct TRunningScope {
    explicit TRunningScope(TUnACE* run) { RunningAce = run; }
    ~TRunningScope() { RunningAce = nullptr; }
  } running(this);
  CurrentVolumeName = FArchiveFile;
  FRenameAfter = FSelected = false;
  ReportProgress(0, 0);
  TAceLibrary library;
  if (!library.Complete()) {
    DoError(FArchiveFile, "", "0", E_UNACE_LOADING);
    return;
  }
  // Kept in a member because RunLibrary hands the library a bare pointer to its text; it may be
  // cleared only after the run.
  FNameList = BuildNameList(FFileSpec);
  if (!RunLibrary(&library)) DoError(FArchiveFile, "", "0", E_UNACE_LOADING);
  FNameList.clear();
}

// TAceLibrary is local to this source file and cannot be named in the class declaration, so it
// comes in as an untyped pointer. The argument must be a TAceLibrary whose Complete was true.
bool TUnACE::RunLibrary(void* libraryObject) {
  TAceLibrary& library = *static_cast<TAceLibrary*>(libraryObject);
  // The library gets pointers to this buffer, to tempDir and to global itself, so all three have
  // to live until Extract or Test has returned.
  std::vector<char> globalBuffer(kGlobalBufferSize + 1);
  const std::string tempDir = GetSystemTempDir().substr(0, 255);
  AceGlobalData global{};
  global.MaxArchiveTestBytes = kMaxArchiveTestBytes;
  global.MaxFileListSize = static_cast<uint32_t>(kNameListSize);
  global.CommentBuffer = globalBuffer.data();
  global.CommentBufferSize = kGlobalBufferSize;
  global.TempDir = tempDir.c_str();
  global.InfoCallback = InfoCallback;
  global.ErrorCallback = ErrorCallback;
  global.StateCallback = StateCallback;
  global.RequestCallback = RequestCallback;
  // The order counts: the headers are scanned only once the library has accepted its setup, and
  // the totals must be there before the first progress callback subtracts from them.
  if (library.F.InitDll(&global) != 0 || !PreScan(FArchiveFile)) return false;
  const AceFilesToProcess files{"", FNameList.c_str(), "", -1};
  if (WritingMode()) {
    const std::string destination = FExtractDir.substr(0, 255);
    const std::string password = FPassword.substr(0, 255);
    // The flag is passed the other way round: -1 when stored folders are not used, 0 when they
    // are.
    AceExtractData extract{files, destination.c_str(), UseStoredDirs ? 0 : -1, password.c_str()};
    library.F.Extract(FArchiveFile.c_str(), &extract);
  } else {
    AceTestData test{files, FPassword.c_str()};
    library.F.Test(FArchiveFile.c_str(), &test);
  }
  // The outcome is what the callbacks recorded.
  return true;
}

bool TUnACE::Wanted(const std::string& storedName) {
  return IsWantedByFileSpec(storedName, "*");
}

void TUnACE::AddToTotals(uint64_t packed, uint64_t unpacked, uint32_t dosDate) {
  TotalPackedSize += static_cast<int64_t>(packed);
  TotalUnpackedSize += static_cast<int64_t>(unpacked);
  // Both counters go back to the full total at each call, so the totals have to be complete before
  // the blocks of data are counted down.
  RemainingUnpacked = BytesRemaining = TotalUnpackedSize;
  // Packed DOS dates hold the year in the highest bits and the seconds in the lowest, so the
  // larger number is the later date.
  if (dosDate > MaxFileDate) MaxFileDate = dosDate;
}

// Walks the file headers without unpacking anything, to add up the sizes of the wanted files and
// to make the folders that would otherwise be missing because no file lies in them. It runs for
// the first archive and again for each volume that AskNextVolume finds. Only a file that cannot be
// opened gives false; an archive with no readable header gives true and totals of zero.
bool TUnACE::PreScan(const std::string& archiveName) {
  int handle = -1;
  if (!OpenFileHandle(handle, archiveName)) {
    DoError(archiveName, "", CurrentVolumeName, E_CANNOT_OPEN);
    return false;
  }
  struct TCloser {
    int handle;
    ~TCloser() { ::close(handle); }
  } closer{handle};
  // The totals start afresh with each volume, so progress after a volume change is measured
  // against that volume's headers.
  TotalPackedSize = TotalUnpackedSize = 0;
  std::vector<std::string> emptyFolders;
  const int64_t size = ArchiveSize;
  // Only the archive the run began with can start at an offset inside its file; a following volume
  // is read from its first byte.
  const int64_t mainOffset = archiveName == FArchiveFile ? std::max<int64_t>(ArchiveOffset, 0) : 0;
  uint8_t host = 0;
  int64_t position = AceFirstFileHeader(handle, mainOffset, size, host);
  const bool makeFolders = WritingMode() && CreateStoredDirs;
  TAceFileHeader header;
  // Each header lies at least four bytes after the one before it, so the loop ends even on a
  // damaged chain. An unreadable or damaged header stops the scan, and what was added up so far
  // stands.
  while (position >= 0 && position < size && ReadAceFileHeader(handle, position, size, header) == TAceHeaderRead::Entry) {
    const std::string name = AceEntryName(header.Name, host);
    if ((header.Attributes & kFolderAttribute) != 0) {
      // The closing backslash goes so that the name compares equal to the folder part cut from a
      // file's name below.
      if (makeFolders) emptyFolders.push_back(name.ends_with('\\') ? name.substr(0, name.size() - 1) : name);
    } else {
      const size_t split = name.rfind('\\');
      if (split != std::string::npos) {
        const std::string folder = name.substr(0, split);
        // A folder that holds a file is made when that file is written. Given the entries "docs"
        // and then "docs\a.txt", "docs" is dropped from the list again.
        std::erase(emptyFolders, folder);
      }
      if (Wanted(name)) AddToTotals(header.PackedSize, header.UnpackedSize, header.DosDateTime);
    }
    position = header.NextHeader;
  }
  for (const std::string& folder : emptyFolders) {
    // Stored names never leave the destination.
    if (const auto joined = Platform::SafeJoin(RemoveSlash(FExtractDir), folder)) CreateDirectories(*joined);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Callbacks

int TUnACE::OnInfo(const AceGlobalRecord& record) {
  if (GetCancel()) return ACE_ANSWER_CANCEL;
  switch (record.Code) {
    case ACE_INFO_ARCHIVE_START:
    case ACE_INFO_ARCHIVE_END:
    case ACE_INFO_VOLUME_START: return ACE_ANSWER_OK;
    // Kinds of information not named above are answered with skip, not with cancel, so they do not
    // end the run.
    default: return ACE_ANSWER_SKIP;
  }
}

namespace {
int ErrorCallback(AceGlobalRecord* record) {
  TUnACE& run = *RunningAce;
  const int32_t message = MessageOfLibraryError(record->Code);
  if (message != 0) {
    // FinishEntry empties StoredName, so an error that comes between two entries is reported under
    // the archive's name and not under that of the entry before.
    const std::string name = run.StoredName.empty() ? run.ArchiveFile() : run.StoredName;
    run.DoError(name, record->Text != nullptr ? record->Text : "", run.CurrentVolumeName, message);
    run.MarkEntryFailed();
  }
  return run.GetCancel() ? ACE_ANSWER_CANCEL : ACE_ANSWER_OK;
}
}  // namespace

int TUnACE::OnState(AceStateRecord& record) {
  if (GetCancel()) return ACE_ANSWER_CANCEL;
  switch (record.Kind) {
    case ACE_KIND_FILE:
      // StartEntry dereferences FileData, so a start without it is passed over here.
      if (record.Code == ACE_STATE_FILE_START && record.FileData != nullptr) return StartEntry(record);
      return ACE_ANSWER_OK;
    case ACE_KIND_PROGRESS: ProgressBlock(record); return ACE_ANSWER_OK;
    case ACE_KIND_CRC_CHECK: CheckEntry(record); return ACE_ANSWER_OK;
    default: return ACE_ANSWER_OK;
  }
}

int TUnACE::StartEntry(AceStateRecord& record) {
  const AceFileData& file = *record.FileData;
  std::string stored = ToBackslashes(file.SourceFileName != nullptr ? file.SourceFileName : "");
  const bool folder = (file.Attributes & kFolderAttribute) != 0;
  // A failed verdict of an encrypted entry may be the password's.
  Encrypted = (file.Flags & ACE_FILE_ENCRYPTED) != 0;
  switch (record.Operation) {
    case ACE_OP_LIST:
      if (Wanted(stored)) AddToTotals(file.CompressedSize, file.Size, file.Time);
      return ACE_ANSWER_OK;
    case ACE_OP_TEST:
      // An entry that is not wanted is still answered with OK; the cleared FSelected makes
      // ProgressBlock and CheckEntry ignore its data and its verdict.
      FSelected = Wanted(stored);
      if (FSelected) {
        BuildOutputName(stored);
        FSelected = BeginEntry(folder);
        FEntryBytesDone = 0;
        FEntryAttributes = file.Attributes;
        FEntryDate = file.Time;
        EntryUnpackedSize = static_cast<int64_t>(file.Size);
        // The usual start value of a CRC-32; ProgressBlock carries the sum on from here block by
        // block.
        EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
      }
      return ACE_ANSWER_OK;
    case ACE_OP_EXTRACT: {
      BuildOutputName(stored);
      // Taken before BeginEntry, after which CurrentFileName may differ. The library writes under
      // this name, and a difference sets FRenameAfter so that the file is moved once it is
      // finished.
      FLibraryName = CurrentFileName;
      FRenameAfter = false;
      FEntryDate = file.Time;
      FEntryAttributes = file.Attributes;
      EntryDate = DosDateToDateTime(file.Time);
      EntryPackedSize = static_cast<int64_t>(file.CompressedSize);
      EntryUnpackedSize = static_cast<int64_t>(file.Size);
      EntryAttr = static_cast<uint16_t>(file.Attributes);
      // Has to be asked before the library writes: afterwards the folder is there in either case,
      // and MoveRenamedOutput could not tell whether it was made for this entry.
      FFolderExisted = DirectoryExists(ExtractPath(FLibraryName));
      FEntryBytesDone = 0;
      FSelected = BeginEntry(folder);
      if (!FSelected) return ACE_ANSWER_SKIP;  // declined or refused: the library does not write it
      FRenameAfter = CurrentFileName != FLibraryName;
      return ACE_ANSWER_OK;
    }
    default: return ACE_ANSWER_OK;
  }
}

void TUnACE::ProgressBlock(const AceStateRecord& record) {
  const AceProgressData* progress = record.ProgressData;
  if (progress == nullptr || progress->Address == nullptr) return;
  if (record.Operation == ACE_OP_TEST) {
    // Blocks of entries left out of a test must not be counted, as PreScan did not add their sizes
    // to the totals.
    if (!FSelected) return;
    UpdateCrc(32, progress->Address, progress->Size);
  } else if (record.Operation != ACE_OP_EXTRACT) {
    return;
  }
  // With 1000 bytes in all, a first block of 400 leaves 600 remaining and puts 400 on the entry's
  // own count.
  RemainingUnpacked -= progress->Size;
  BytesRemaining -= progress->Size;
  FEntryBytesDone += progress->Size;
  CalcProgress(TotalUnpackedSize, EntryUnpackedSize, FEntryBytesDone);
}

void TUnACE::CheckEntry(const AceStateRecord& record) {
  const bool verdict = record.CrcOk != 0;
  if (record.Operation == ACE_OP_TEST) {
    // A test writes no file, so the attribute passed is the one for which FinishEntry applies
    // nothing.
    if (FSelected) FinishEntry(verdict, kNormalAttribute);
    FSelected = false;
    return;
  }
  if (record.Operation != ACE_OP_EXTRACT || !FSelected) return;
  // Cleared first, so that a second verdict for the same entry does not finish it twice.
  FSelected = false;
  const bool folder = (FEntryAttributes & kFolderAttribute) != 0;
  if (!folder) {
    // The file the library wrote, where it says so.
    if (record.FileData != nullptr && record.FileData->DestinationFileName != nullptr)
      FLibraryName = record.FileData->DestinationFileName;
    // Must come before the attributes and FinishEntry, which both look for the file under
    // CurrentFileName. The second condition covers a library that reports a destination other than
    // the one expected.
    if (FRenameAfter || FLibraryName != CurrentFileName) MoveRenamedOutput();
    if (verdict && FileExists(CurrentFileName))
      Platform::ApplyAttributes(CurrentFileName, RestoreFileAttr ? FEntryAttributes : kNormalAttribute);
  }
  FinishEntry(verdict, FEntryAttributes);
}

void TUnACE::MoveRenamedOutput() {
  // Without a file under the library's name nothing is moved, and a file already at
  // CurrentFileName is not deleted.
  if (FileExists(FLibraryName)) {
    // The target is removed first to make room for the move. The last delete clears what may still
    // be left under the library's name.
    DeleteFileRaw(CurrentFileName);
    MoveFileRaw(FLibraryName, CurrentFileName);
    DeleteFileRaw(FLibraryName);
  }
  if (FFolderExisted) return;
  // Folders made for the library's name alone go again, up to ExtractDir.
  const std::string stop = RemoveSlash(FExtractDir);
  // With "/out" as ExtractDir and "/out/a/b/f.txt" as the library's name, "/out/a/b" and then
  // "/out/a" are tried; "/out" is no longer than stop and ends the loop.
  for (std::string folder = RemoveSlash(ExtractPath(FLibraryName));
       folder.size() > stop.size() && folder.compare(0, stop.size(), stop) == 0;
       folder = RemoveSlash(ExtractPath(folder))) {
    // The first folder that holds something, or cannot be removed, ends the climb, since its
    // parents are then not empty either.
    if (!IsFolderTreeEmpty(folder) || !RemoveDir(folder)) break;
  }
}

void TUnACE::FinishEntry(bool verdict, uint32_t attributes) {
  const bool writing = WritingMode();
  // A reference, not a copy: StoredName may be emptied only after OnEnd and DoError have used it.
  const std::string& name = writing ? CurrentFileName : StoredName;
  if (!verdict) MarkEntryFailed();
  if (OnEnd) {
    if (writing && FileExists(CurrentFileName)) {
      Platform::SetFileTimeByName(CurrentFileName, DosDateToUnix(DateForAttribute(FEntryDate)));
      if (RestoreFileAttr && attributes != kNormalAttribute) Platform::ApplyAttributes(CurrentFileName, attributes);
    }
    // The handler gets good and bad verdicts alike; only when none is assigned is a bad one
    // reported as an error.
    OnEnd(*this, name, verdict);
  } else if (!verdict) {
    DoError(name, "", CurrentVolumeName, E_DAMAGED_FILE);
  }
  // What the library reports before the next entry starts is not this entry's.
  StoredName.clear();
}

int TUnACE::OnRequest(AceRequestRecord& record) {
  if (GetCancel()) return ACE_ANSWER_CANCEL;
  if (record.Kind == ACE_KIND_ARCHIVE && record.Code == ACE_REQUEST_NEXT_VOLUME && record.VolumeData != nullptr)
    return AskNextVolume(record);
  if (record.Kind == ACE_KIND_FILE && record.Code == ACE_REQUEST_OVERWRITE) {
    if (OverwriteMode == omSkip) return ACE_ANSWER_SKIP;
    // A read-only attribute on the existing file could keep the library from overwriting it, so it
    // is reset before the answer.
    if (record.FileData != nullptr && record.FileData->DestinationFileName != nullptr)
      Platform::ApplyAttributes(record.FileData->DestinationFileName, kNormalAttribute);
    return ACE_ANSWER_OK;
  }
  if (record.Kind == ACE_KIND_FILE && record.Code == ACE_REQUEST_PASSWORD && record.GlobalData != nullptr)
    return AskPassword(record);
  // Requests of an unknown kind, and known ones that come without the record they need, end the
  // run.
  return ACE_ANSWER_CANCEL;
}

// The library asks for an entry's password when it has none or the one it
// tried did not open the entry. A password declined leaves that entry only
// (the library reports it); a cancelled run ends.
int TUnACE::AskPassword(AceRequestRecord& record) {
  const std::string stored =
      ToBackslashes(record.FileData != nullptr && record.FileData->SourceFileName != nullptr
                        ? record.FileData->SourceFileName
                        : "");
  if (!OnGetPassword) {
    DoError(stored, "OnGetPassword", CurrentVolumeName, E_EVENT_NOT_ASSIGNED);
    return ACE_ANSWER_CANCEL;
  }
  try {
    TEngineKeySets& keys = EngineContext().Keys;
    // The handler is asked at least once, even when PasswordAttempts is zero or negative.
    const int32_t attempts = std::max(PasswordAttempts, 1);
    for (int32_t attempt = 1; attempt <= attempts; ++attempt) {
      std::string password;
      // Set anew for each call; the handler clears it to decline, which skips the entry without a
      // message from here.
      bool tryAgain = true;
      OnGetPassword(*this, stored, password, keys.HeaderSeeds, keys.DataSeeds, tryAgain);
      if (GetCancel()) {
        DoError(stored, "", CurrentVolumeName, E_WRONG_PASSWORD);
        return ACE_ANSWER_CANCEL;
      }
      if (!tryAgain) return ACE_ANSWER_SKIP;
      if (!password.empty()) {
        // The library gets only a pointer, which it uses after this method has returned, so the
        // text has to be in a member and not in the local string.
        FLibraryPassword = password;
        record.GlobalData->DecryptPassword = FLibraryPassword.c_str();
        return ACE_ANSWER_OK;
      }
      // An empty password uses up an attempt. With three attempts the first two pass silently; the
      // third reports the failure, and the entry is skipped.
      if (attempt == attempts) DoError(stored, "", CurrentVolumeName, E_PASSWORD_FAILED);
    }
    return ACE_ANSWER_SKIP;
  } catch (...) {
    // An exception from the handler must not pass through the library's own frames, so it becomes
    // a skip. The pointer is set again because the member's buffer may have changed.
    FLibraryPassword.clear();
    record.GlobalData->DecryptPassword = FLibraryPassword.c_str();
    return ACE_ANSWER_SKIP;
  }
}

int TUnACE::AskNextVolume(AceRequestRecord& record) {
  if (!OnNextVolume) {
    DoError(FArchiveFile, "OnNextVolume", CurrentVolumeName, E_EVENT_NOT_ASSIGNED);
    return ACE_ANSWER_CANCEL;
  }
  // NextVolumeName is a buffer of fixed size, used both ways: it brings the name the library
  // expects and takes back the one to open. It is read with a length limit in case no terminating
  // zero is in it.
  AceVolumeData& volume = *record.VolumeData;
  // BuildVolumeName is given a number one lower than the library's: for its volume 2 the argument
  // is 1.
  std::string name = BuildVolumeName(CurrentVolumeName, static_cast<int32_t>(volume.VolumeNumber) - 1);
  // Volume names differ in case between archivers; the library's own
  // expectation is taken when the built name is not there.
  const std::string expected(volume.NextVolumeName, strnlen(volume.NextVolumeName, ACE_VOLUME_NAME_SIZE));
  if (!FileExists(name) && !expected.empty() && FileExists(expected)) name = expected;
  // Set before the question, so that anything reported meanwhile names the new volume, and again
  // after it in case the name was changed by the call.
  CurrentVolumeName = name;
  if (!AskForVolume(name, static_cast<int32_t>(volume.VolumeNumber))) return ACE_ANSWER_CANCEL;
  CurrentVolumeName = name;
  // Cuts a longer name to the size of the buffer and always ends it with a zero.
  std::snprintf(volume.NextVolumeName, ACE_VOLUME_NAME_SIZE, "%s", name.c_str());
  VolumeNumber = static_cast<int32_t>(volume.VolumeNumber);
  if (!FileExists(name)) return ACE_ANSWER_SKIP;
  // The new volume's headers are scanned before the library goes on, so the totals are ready for
  // its first block; a volume that cannot be opened ends the run.
  return PreScan(name) ? ACE_ANSWER_OK : ACE_ANSWER_CANCEL;
}
