// TUnRar: the RAR listing walk and extraction run over the outside library.
#include "Exe/Archive/Engine/dozUnRar.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Platform/OutsideLibraries.h"
#include "Platform/UnRar/UnRarApi.h"

namespace {

constexpr int32_t E_UNRAR_MISSING = 25260;
constexpr unsigned kCommentBufferSize = 16384;
constexpr unsigned kOemNameFlag = 0x200;
// What JoinHalves gives when both 32-bit halves are 0xFFFFFFFF.
constexpr uint64_t kUnknownSize = ~uint64_t{0};

// ---- the bound library -----------------------------------------------------------

void* MissingOpen(RarOpenArchiveData* data) {
  // The substitutes take the place of library functions that could not be bound. They answer with
  // ordinary failure codes, so callers go through their normal error paths and need no null
  // checks.
  if (data) data->OpenResult = RAR_OPEN_ERROR;
  return nullptr;
}
void* MissingOpenEx(RarOpenArchiveDataEx* data) {
  if (data) data->OpenResult = RAR_OPEN_ERROR;
  return nullptr;
}
// Answers success because no substitute ever hands out a handle that would need closing.
int MissingClose(void*) { return RAR_SUCCESS; }
int MissingReadHeader(void*, RarHeaderData*) { return RAR_BAD_DATA; }
int MissingReadHeaderEx(void*, RarHeaderDataEx*) { return RAR_BAD_DATA; }
int MissingProcess(void*, int, char*, char*) { return RAR_BAD_ARCHIVE; }
int MissingProcessW(void*, int, wchar_t*, wchar_t*) { return RAR_BAD_ARCHIVE; }
void MissingSetCallback(void*, RarCallback, intptr_t) {}

// Bound tells that loading was tried, Present that every function was found. The pointers start at
// the substitutes and so can be called at any time, even before binding.
struct TUnRarLibrary {
  bool Bound = false;
  bool Present = false;
  void* Handle = nullptr;
  decltype(&RAROpenArchive) OpenArchive = MissingOpen;
  decltype(&RAROpenArchiveEx) OpenArchiveEx = MissingOpenEx;
  decltype(&RARCloseArchive) CloseArchive = MissingClose;
  decltype(&RARReadHeader) ReadHeader = MissingReadHeader;
  decltype(&RARReadHeaderEx) ReadHeaderEx = MissingReadHeaderEx;
  decltype(&RARProcessFile) ProcessFile = MissingProcess;
  decltype(&RARProcessFileW) ProcessFileW = MissingProcessW;
  decltype(&RARSetCallback) SetCallback = MissingSetCallback;
};

// One table for the whole process, created on first use and shared by every TUnRar.
TUnRarLibrary& Library() {
  static TUnRarLibrary library;
  return library;
}

// Binds one function by name; a missing one keeps its substitute and clears
// the presence flag.
template <typename Function>
void BindFunction(TUnRarLibrary& library, Function& target, const char* name) {
  // Clearing Present here, rather than returning a result, lets BindUnRarLibrary look up all the
  // names in a row and judge once at the end.
  void* symbol = dlsym(library.Handle, name);
  if (symbol == nullptr) {
    library.Present = false;
    return;
  }
  target = reinterpret_cast<Function>(symbol);
}

// The library takes a plain function, so the object travels as the user data OpenForRun
// registered. The TUnRar must therefore outlive the open handle.
int LibraryCallback(unsigned message, intptr_t userData, intptr_t p1, intptr_t p2) {
  return reinterpret_cast<TUnRar*>(userData)->OnLibraryMessage(message, p1, p2);
}

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. Low 5
// and high 1 give 4294967301.
uint64_t JoinHalves(unsigned low, unsigned high) { return (uint64_t{high} << 32) | low; }

}  // namespace

// Loading is tried once and the outcome kept, failures included: a library installed later is
// noticed only after ReleaseUnRarLibrary has cleared Bound.
bool BindUnRarLibrary() {
  TUnRarLibrary& library = Library();
  if (library.Bound) return library.Present;
  library = TUnRarLibrary{};
  library.Bound = true;
  library.Handle = LoadOutsideLibrary(Platform::kUnRarLibraryFile);
  if (library.Handle == nullptr) return false;
  // Assumed complete until a BindFunction call finds a name missing.
  library.Present = true;
  BindFunction(library, library.OpenArchive, "RAROpenArchive");
  BindFunction(library, library.OpenArchiveEx, "RAROpenArchiveEx");
  BindFunction(library, library.CloseArchive, "RARCloseArchive");
  BindFunction(library, library.ReadHeader, "RARReadHeader");
  BindFunction(library, library.ReadHeaderEx, "RARReadHeaderEx");
  BindFunction(library, library.ProcessFile, "RARProcessFile");
  BindFunction(library, library.ProcessFileW, "RARProcessFileW");
  BindFunction(library, library.SetCallback, "RARSetCallback");
  if (!library.Present) {
    // A library without every function is no library: all substitutes.
    dlclose(library.Handle);
    // Besides clearing the handle, this drops the pointers already bound, which would lead into
    // unloaded code. Bound is set again so that the failed attempt is not repeated on each call.
    library = TUnRarLibrary{};
    library.Bound = true;
  }
  return library.Present;
}

bool UnRarLibraryPresent() { return BindUnRarLibrary(); }

// Archives opened through the library must be closed before this, since their handles mean nothing
// once it is unloaded. The next BindUnRarLibrary loads it afresh.
void ReleaseUnRarLibrary() {
  TUnRarLibrary& library = Library();
  if (library.Handle != nullptr) dlclose(library.Handle);
  library = TUnRarLibrary{};
}

int32_t UnRarResultMessage(int code) {
  struct TCodeMessage {
    int Code;
    int32_t Message;
  };
  static constexpr TCodeMessage kTable[] = {
      {RAR_END_ARCHIVE, 25173},      {RAR_NO_MEMORY, 25253},       {RAR_BAD_DATA, 25116},
      {RAR_BAD_ARCHIVE, E_UNSUPPORTED_ARCHIVE}, {RAR_UNKNOWN_FORMAT, E_UNSUPPORTED_ARCHIVE},
      {RAR_OPEN_ERROR, E_CANNOT_OPEN}, {RAR_CREATE_ERROR, E_WRITE_ERROR}, {RAR_WRITE_ERROR, E_WRITE_ERROR},
      {RAR_CLOSE_ERROR, E_CLOSE_ERROR}, {RAR_READ_ERROR, 25236},     {RAR_UNKNOWN_ERROR, 25135},
      {RAR_MISSING_PASSWORD, E_WRONG_PASSWORD},
  };
  for (const TCodeMessage& entry : kTable)
    if (entry.Code == code) return entry.Message;
  // Codes outside the table, RAR_SUCCESS among them, give 0, which ReportResult takes as nothing
  // to report.
  return 0;
}

// ---------------------------------------------------------------------------

TUnRar::TUnRar() : FHeader(std::make_unique<RarHeaderDataEx>()) { BindUnRarLibrary(); }

TUnRar::~TUnRar() = default;

void TUnRar::ReportResult(int code, const std::string& name) {
  const int32_t message = UnRarResultMessage(code);
  if (message != 0) DoError(name, "", CurrentVolumeName, message);
}

// Opens the archive for one pass, in list or extract mode. Failures are reported here, so callers
// only test for null; a handle that is returned must be closed by the caller.
void* TUnRar::OpenForRun(unsigned openMode) {
  // The buffer serves the open call only; the archive comment is not kept.
  std::vector<char> comment(kCommentBufferSize);
  RarOpenArchiveDataEx open{};
  open.ArcName = FArchiveFile.c_str();
  open.OpenMode = openMode;
  open.CmtBuf = comment.data();
  open.CmtBufSize = kCommentBufferSize;
  open.HeaderCharset = EngineContext().OemCodePage.c_str();
  TUnRarLibrary& library = Library();
  void* handle = library.OpenArchiveEx(&open);
  if (handle == nullptr || open.OpenResult != RAR_SUCCESS) {
    // A null handle may come with a result that still says success; RAR_OPEN_ERROR is used then,
    // so that the failure does not pass in silence.
    ReportResult(open.OpenResult != RAR_SUCCESS ? static_cast<int>(open.OpenResult) : RAR_OPEN_ERROR, FArchiveFile);
    if (handle != nullptr) library.CloseArchive(handle);
    return nullptr;
  }
  // Registered before the first header is read, so that requests for a volume or a password reach
  // this object from the start.
  library.SetCallback(handle, LibraryCallback, reinterpret_cast<intptr_t>(this));
  *FHeader = RarHeaderDataEx{};
  return handle;
}

std::string TUnRar::EntryName() const {
  // Bounded by the array, so a name that fills it without a terminating zero is not read past its
  // end.
  std::string name(FHeader->FileName, strnlen(FHeader->FileName, sizeof FHeader->FileName));
  if ((FHeader->Flags & kOemNameFlag) != 0)
    name = Platform::DecodeStoredText(name, {.preferValidUtf8 = true}, EngineContext().OemCodePage.c_str());
  std::replace(name.begin(), name.end(), '/', '\\');
  // Either sign is enough, the entry flag or attribute bit 0x10. Folder names end in exactly one
  // added separator where none was stored: "docs/a" becomes "docs\a\".
  const bool folder = (FHeader->Flags & RAR_ENTRY_DIRECTORY) != 0 || (FHeader->FileAttr & 0x10) != 0;
  if (folder && (name.empty() || name.back() != '\\')) name += '\\';
  return name;
}

bool TUnRar::Wanted(const std::string& name) {
  return IsWantedByFileSpec(name, "*");
}

// Copies the current header into the object whose events are raised, either this one or the
// lister. CurrentFileName and EntryAttr are taken from this object and not from the header, so
// ListArchive must set them first.
void TUnRar::ReportEntry(TZipCommon& target, int64_t packedGathered) {
  const RarHeaderDataEx& h = *FHeader;
  const uint64_t unpacked = JoinHalves(h.UnpSize, h.UnpSizeHigh);
  target.CurrentFileName = CurrentFileName;
  target.EntryDate = DosDateToDateTime(h.FileTime);
  target.EntryVersionMadeBy = target.EntryVersionNeeded = static_cast<uint16_t>(h.UnpVer);
  target.EntryCRC = h.FileCRC;
  target.EntryEncrypted = (h.Flags & RAR_ENTRY_ENCRYPTED) != 0;
  target.CurrentHeaderIsFolder = (EntryAttr & 0x10) != 0;
  target.EntryMethod = h.Method == RAR_UNKNOWN ? 0 : static_cast<uint16_t>(h.Method);
  // An unknown method is shown with an empty name, except for folders, which get the name of
  // method 0.
  target.EntryMethodName = h.Method == RAR_UNKNOWN && !target.CurrentHeaderIsFolder
                               ? std::string()
                               : target.MethodName(target.EntryMethod, 0);
  target.EntryAttr = target.EntryAttrEx = EntryAttr;
  target.EntryPackedSize = packedGathered;
  target.EntryUnpackedSize = static_cast<int64_t>(unpacked);
  // Percentage saved: 1000 bytes packed to 250 give 75. Entries that did not shrink give 0, and as
  // an unpacked size of 0 falls under the same test, the division never meets a zero.
  target.EntryRatio = packedGathered <= 0 || static_cast<uint64_t>(packedGathered) >= unpacked
                          ? 0
                          : static_cast<uint8_t>((unpacked - static_cast<uint64_t>(packedGathered)) * 100 / unpacked);
}

// Serves both as the listing and as the counting pass before extraction. It answers the number of
// wanted entries and adds up their sizes; an E_RAISE error ends it with the count reached so far.
int32_t TUnRar::ListArchive() {
  FileCount = 0;
  int32_t wanted = 0;
  try {
    if (!UnRarLibraryPresent()) RaiseError(FArchiveFile, "", "", E_UNRAR_MISSING);
    FMode = OutputTarget == emTestMode ? kModeTest : OutputTarget == emExtractMode ? kModeExtract : kModeList;
    // In this mode an entry split over volumes is returned once for each part, which the loop
    // below joins into one.
    void* handle = OpenForRun(RAR_OPEN_LIST_SPLIT);
    if (handle == nullptr) return 0;
    TUnRarLibrary& library = Library();
    // With a Lister set, the events are raised on it and its display settings apply, while counts
    // and totals gather in this object.
    TZipCommon& target = Lister ? *Lister : *this;
    CurrentVolumeName = FArchiveFile;
    EstimatedHeaderPosition = std::max<int64_t>(ArchiveOffset, 0);
    int64_t packedGathered = 0;
    int result;
    while ((result = library.ReadHeaderEx(handle, FHeader.get())) == RAR_SUCCESS) {
      const uint64_t packed = JoinHalves(FHeader->PackSize, FHeader->PackSizeHigh);
      // A size the library cannot know adds nothing.
      if (packed != kUnknownSize) packedGathered += static_cast<int64_t>(packed);
      // The entry goes on in the next volume, so its packed size is carried over and nothing is
      // counted yet. Parts of 700, 700 and 200 bytes are reported once, on the last part, as 1600.
      if ((FHeader->Flags & RAR_ENTRY_SPLIT_AFTER) != 0) {
        if (library.ProcessFileW(handle, RAR_OP_SKIP, nullptr, nullptr) != RAR_SUCCESS) break;
        continue;
      }
      // Counts whole entries, wanted or not; the return value counts only the wanted ones.
      ++FileCount;
      if (GetCancel()) break;
      // Host 3 is Unix, where the field holds a file mode instead of DOS attributes. Mode 0x41ED,
      // a directory, has bit 0x4000 and becomes 0x10; mode 0x81A4, a regular file, becomes 0x80.
      // Other hosts keep the low 16 bits.
      EntryAttr = FHeader->HostOS == 3 ? ((FHeader->FileAttr & 0x4000) != 0 ? 0x10 : 0x80)
                                       : static_cast<uint16_t>(FHeader->FileAttr);
      CurrentFileName = EntryName();
      if (Wanted(CurrentFileName)) {
        ++wanted;
        const bool folder = (EntryAttr & 0x10) != 0;
        // Folders hidden by ShowEmptyDirs raise no event but have already been counted as wanted.
        if (target.OnRead && (!folder || target.ShowEmptyDirs)) {
          ReportEntry(target, packedGathered);
          if (target.OnReadBegin) target.OnReadBegin(target);
          target.OnRead(target, EstimatedHeaderPosition, wanted);
          if (target.OnReadEnd) target.OnReadEnd(target);
        }
        TotalPackedSize += packedGathered;
        TotalUnpackedSize += static_cast<int64_t>(JoinHalves(FHeader->UnpSize, FHeader->UnpSizeHigh));
      }
      // The headers read here give no file offset, so one is estimated from the packed size, the
      // name length and 32 bytes for the header. 1000 packed bytes and a name of 10 advance it by
      // 1042.
      EstimatedHeaderPosition += packedGathered + static_cast<int64_t>(CurrentFileName.size()) + 32;
      packedGathered = 0;
      // Reading a header does not move past its data; the skip does, and without it the next read
      // would not reach the following entry.
      const int moved = library.ProcessFileW(handle, RAR_OP_SKIP, nullptr, nullptr);
      if (moved != RAR_SUCCESS) {
        ReportResult(moved, CurrentFileName);
        break;
      }
    }
    // Bad data while reading headers means a damaged header, so it gets that message rather than
    // the general one of the result table. RAR_END_ARCHIVE is the normal end of the loop.
    if (result == RAR_BAD_DATA)
      DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
    else if (result != RAR_SUCCESS && result != RAR_END_ARCHIVE)
      ReportResult(result, FArchiveFile);
    library.CloseArchive(handle);
  } catch (const E_RAISE&) {
  }
  return wanted;
}

// ---------------------------------------------------------------------------
// The library callback

int TUnRar::OnLibraryMessage(unsigned message, intptr_t p1, intptr_t p2) {
  // Called by the library in the middle of its own calls. Answering -1 makes it stop the
  // operation, 0 lets it go on, and messages not handled here are let through.
  switch (message) {
    case RAR_MSG_CHANGE_VOLUME: {
      char* buffer = reinterpret_cast<char*>(p1);
      std::string name = buffer;
      CurrentVolumeName = name;
      // The name starts as the volume the library expects and is checked again afterwards, as the
      // answer may differ.
      if (!AskForVolume(name, VolumeNumber + 1)) return -1;
      // The first volume is refused as an answer, since it cannot be the continuation of itself.
      if (name.empty() || name == FArchiveFile) return -1;
      // The library reads the chosen name back from its own buffer, which is taken to hold 1024
      // bytes: at most 1023 characters and the terminating zero.
      std::snprintf(buffer, 1024, "%s", name.c_str());
      CurrentVolumeName = name;
      ++VolumeNumber;
      return 0;
    }
    case RAR_MSG_PROCESS_DATA: {
      // The only place where a cancel takes effect inside a large entry; the loops look at it just
      // between entries.
      if (GetCancel()) return -1;
      const auto* block = reinterpret_cast<const uint8_t*>(p1);
      const int64_t length = static_cast<int64_t>(p2);
      // Only a test compares a sum made here; when writing, ExtractEntries relies on the library's
      // own check.
      if (FMode == kModeTest) UpdateCrc(32, block, static_cast<size_t>(length));
      RemainingUnpacked -= length;
      BytesRemaining -= length;
      FEntryBytesDone += length;
      CalcProgress(TotalUnpackedSize, EntryUnpackedSize, FEntryBytesDone);
      return 0;
    }
    case RAR_MSG_NEED_PASSWORD: {
      char* buffer = reinterpret_cast<char*>(p1);
      // At least 1, so that there is room for the terminating zero.
      const size_t size = static_cast<size_t>(std::max<intptr_t>(p2, 1));
      if (!OnGetPassword) {
        DoError(CurrentFileName, "", CurrentVolumeName, E_WRONG_PASSWORD);
        return -1;
      }
      std::string password = FPassword;
      // A password set beforehand is used without asking; the user is asked only when there is
      // none.
      if (password.empty()) {
        // The event's signature asks for these keys, but the library takes only the password text,
        // so they are left unused.
        TSeedKeyRecord headerKeys, dataKeys;
        bool tryAgain = true;
        OnGetPassword(*this, EntryName(), password, headerKeys, dataKeys, tryAgain);
        if (!tryAgain || password.empty()) return -1;
      }
      std::snprintf(buffer, size, "%s", password.c_str());
      return 0;
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Extraction run

void TUnRar::ExtractExternalArchive() {
  if (!UnRarLibraryPresent()) {
    DoError(FArchiveFile, "", "", E_UNRAR_MISSING);
    return;
  }
  const uint8_t target = OutputTarget;
  // The counting pass must not raise listing events, so the handler is taken away for its duration
  // and put back afterwards.
  const TOnRead onRead = std::move(OnRead);
  OnRead = nullptr;
  const int32_t found = ListArchive();
  OnRead = onRead;
  OutputTarget = target;
  // The counting pass has left its own count here; extraction starts again from zero.
  FileCount = 0;
  // Both counters start from the unpacked total, because the callback takes the same unpacked
  // block length off each of them.
  RemainingUnpacked = BytesRemaining = TotalUnpackedSize;
  if (found == 0) return;
  // The callback reads FMode for each data block, so it must be set before extraction starts;
  // ListArchive left the value of its own pass.
  FMode = WritingMode() ? kModeExtract : kModeTest;
  void* handle = OpenForRun(RAR_OPEN_EXTRACT);
  if (handle == nullptr) return;
  ExtractEntries(handle);
  Library().CloseArchive(handle);
}

// Each header read must be followed by one ProcessFile call, whether the entry is extracted,
// tested or skipped, as that call moves the library to the next entry.
void TUnRar::ExtractEntries(void* handle) {
  TUnRarLibrary& library = Library();
  int result;
  while (!GetCancel() && (result = library.ReadHeaderEx(handle, FHeader.get())) == RAR_SUCCESS) {
    // The same rule as in ListArchive, so both passes agree on which entries are folders.
    EntryAttr = FHeader->HostOS == 3 ? ((FHeader->FileAttr & 0x4000) != 0 ? 0x10 : 0x80)
                                     : static_cast<uint16_t>(FHeader->FileAttr);
    std::string stored = EntryName();
    const bool folder = (EntryAttr & 0x10) != 0;
    int processed = RAR_SUCCESS;
    if (!Wanted(stored)) {
      processed = library.ProcessFileW(handle, RAR_OP_SKIP, nullptr, nullptr);
    } else if (folder) {
      BuildOutputName(stored);
      // Without stored paths no folder is created, but the entry still has to be skipped in the
      // library.
      if (UseStoredDirs) MakeStoredFolder(FHeader->FileTime);
      processed = library.ProcessFileW(handle, RAR_OP_SKIP, nullptr, nullptr);
    } else {
      BuildOutputName(stored);
      EntryUnpackedSize = static_cast<int64_t>(JoinHalves(FHeader->UnpSize, FHeader->UnpSizeHigh));
      FEntryBytesDone = 0;
      Encrypted = (FHeader->Flags & RAR_ENTRY_ENCRYPTED) != 0;
      // A declined entry is passed to SkipEntry with its whole size, as the callback will see none
      // of its data.
      if (!BeginEntry(false)) {
        SkipEntry(EntryUnpackedSize);
        processed = library.ProcessFileW(handle, RAR_OP_SKIP, nullptr, nullptr);
      } else {
        // Set before the library runs, since the callback adds each block to this register during
        // a test.
        EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
        if (WritingMode()) {
          std::string output = CurrentFileName;
          // The destination goes in as a full file name with no separate folder. A local copy is
          // passed because the function takes a writable pointer.
          processed = library.ProcessFile(handle, RAR_OP_EXTRACT, nullptr, output.data());
        } else {
          processed = library.ProcessFileW(handle, RAR_OP_TEST, nullptr, nullptr);
        }
        // The library checked the data itself; where it has no CRC (or wrote
        // the file), its own verdict stands.
        const uint32_t expected = FHeader->FileCRC;
        // Makes the comparison in EndEntry succeed where no sum was made here or none is stored. A
        // test with a known CRC keeps the sum of the callback's blocks and is really compared.
        if (processed == RAR_SUCCESS && (WritingMode() || expected == RAR_UNKNOWN))
          EngineContext().Crc.Crc32 = expected;
        if (processed == RAR_SUCCESS) EndEntry(32, expected);
      }
    }
    // The first failure ends the run, and EndEntry is not called for that entry. The handle stays
    // open for ExtractExternalArchive to close.
    if (processed != RAR_SUCCESS) {
      MarkEntryFailed();
      ReportResult(processed, stored);
      return;
    }
  }
}

// ---------------------------------------------------------------------------

void ListRarForLister(TZipCommon& lister) {
  TUnRar reader;
  // Sends the events to the lister; the settings copied below must all be in place before
  // ListArchive starts.
  reader.Lister = &lister;
  reader.SetArchiveFile(lister.ArchiveFile());
  reader.SetFileList(lister.FileSpec());
  reader.SetExcludeSpec(lister.ExcludeSpec());
  reader.OnGetPassword = lister.OnGetPassword;
  reader.OnElapsedTime = lister.OnElapsedTime;
  reader.ShowEmptyDirs = lister.ShowEmptyDirs;
  reader.OnNextVolume = lister.OnNextVolume;
  reader.ArchiveOffset = lister.ArchiveOffset;
  reader.OutputTarget = otStream;
  reader.ListArchive();
  // The reader counted in its own fields, so the results are handed over once the listing has
  // ended, also when it ended early.
  lister.FileCount = reader.FileCount;
  lister.TotalPackedSize = reader.TotalPackedSize;
  lister.TotalUnpackedSize = reader.TotalUnpackedSize;
}
