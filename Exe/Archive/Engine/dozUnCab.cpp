#include "Exe/Archive/Engine/dozUnCab.h"

#include <cstdio>
#include <cstdlib>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozCabinetLibrary.h"
#include "Exe/Archive/Engine/dozCabGbls.h"
#include "Exe/Archive/Engine/dozDeflateLibs.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozStreams.h"

namespace {

constexpr int32_t kLibraryMissing = 25261;
constexpr uint16_t kFolderAttribute = 0x10;

TUnCab& Top() { return *EngineContext().CabinetExtractors.back(); }

intptr_t CabOpen(char* file, int flags, int mode) { return Top().FileOpen(file, flags, mode); }
unsigned CabRead(intptr_t hf, void* buffer, unsigned count) { return Top().FileRead(hf, buffer, count); }
unsigned CabWrite(intptr_t, void* buffer, unsigned count) { return Top().FileWrite(buffer, count); }
int CabClose(intptr_t hf) { return Top().FileClose(hf); }
long CabSeek(intptr_t hf, long distance, int origin) { return Top().FileSeek(hf, distance, origin); }
intptr_t CountNotifyCallback(FDINOTIFICATIONTYPE type, FDINOTIFICATION* n) { return Top().CountNotify(type, *n); }
intptr_t ExtractNotifyCallback(FDINOTIFICATIONTYPE type, FDINOTIFICATION* n) {
  return Top().ExtractNotify(type, *n);
}

// Keeps this extractor on the stack the library's callbacks serve while it
// is inside library calls.
class TStackEntry {
 public:
  explicit TStackEntry(TUnCab* extractor) { EngineContext().CabinetExtractors.push_back(extractor); }
  ~TStackEntry() { EngineContext().CabinetExtractors.pop_back(); }
  TStackEntry(const TStackEntry&) = delete;
  TStackEntry& operator=(const TStackEntry&) = delete;
};

// MSZIP blocks through the fast inflate library: each block a whole raw
// deflate stream that may refer back into the blocks before it.
class TMszipBlockInflater : public CabinetBlockInflater {
 public:
  long DecodeBlock(const uint8_t* history, size_t historyLength, const uint8_t* in, size_t inLength, uint8_t* out,
                   size_t outCapacity) override {
    FInflater.ResetWithHistory(history, historyLength);
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(inLength);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(outCapacity);
    for (;;) {
      const int result = FInflater.Inflate(stream);
      if (result == Z_STREAM_END) break;
      // A block whose data fills the output without a final mark ends there.
      if (result == Z_BUF_ERROR && stream.avail_out == 0) break;
      if (result != Z_OK) return -1;
    }
    return static_cast<long>(outCapacity - stream.avail_out);
  }

 private:
  TFastInflater FInflater;
};

}  // namespace

TUnCab::TUnCab() = default;

TUnCab::~TUnCab() {
  if (FContext == nullptr) return;
  // The library closes the files a failed run left open through the file
  // callbacks, which serve the extractor on top of the stack.
  TStackEntry onStack(this);
  FDIDestroy(FContext);
}

template <typename Step, typename Answer>
Answer TUnCab::Guarded(Step step, Answer failed) {
  if (FCallbackFailure) return failed;
  try {
    return step();
  } catch (...) {
    FCallbackFailure = std::current_exception();
    return failed;
  }
}

// ---------------------------------------------------------------------------
// Files the library reads; the archive file is seen from its start offset.

intptr_t TUnCab::FileOpen(const std::string& name, int flags, int mode) {
  return Guarded(
      [&]() -> intptr_t {
        int err = 0;
        const intptr_t hf = FHandler->Open(name, flags, mode, err);
        if (hf != -1 && FStartOffset > 0 && name == FFirstCabinet) {
          FOffsetHandles.insert(hf);
          FHandler->Seek(hf, FStartOffset, SEEK_SET, err);
        }
        return hf;
      },
      intptr_t(-1));
}

uint32_t TUnCab::FileRead(intptr_t handle, void* buffer, uint32_t count) {
  return Guarded(
      [&]() -> uint32_t {
        int err = 0;
        const uint32_t got = FHandler->Read(handle, buffer, count, err);
        return got == 0 && err > 0 ? static_cast<uint32_t>(-1) : got;
      },
      static_cast<uint32_t>(-1));
}

long TUnCab::FileSeek(intptr_t handle, long distance, int origin) {
  return Guarded(
      [&]() -> long {
        const int64_t base = FOffsetHandles.count(handle) != 0 ? FStartOffset : 0;
        int err = 0;
        const int64_t position = FHandler->Seek(handle, origin == SEEK_SET ? distance + base : distance, origin, err);
        if (position < base || err != 0) return -1;
        return static_cast<long>(position - base);
      },
      -1L);
}

int TUnCab::FileClose(intptr_t handle) {
  FOffsetHandles.erase(handle);
  int err = 0;
  return FHandler ? FHandler->Close(handle, err) : -1;
}

// The decoded bytes of the current entry: written (or only counted when
// testing) whatever handle the library names.
uint32_t TUnCab::FileWrite(const void* buffer, uint32_t count) {
  return Guarded(
      [&]() -> uint32_t {
        if (GetCancel() || FAction != kActionExtract) return static_cast<uint32_t>(-1);
        auto* bytes = static_cast<uint8_t*>(const_cast<void*>(buffer));
        const int32_t written = WriteProc(FOutput, bytes, false, 32, static_cast<int32_t>(count), 1);
        FEntryRemaining -= written;
        RemainingUnpacked -= written;
        BytesRemaining -= written;
        CalcProgress(TotalUnpackedSize, FEntrySize, FEntrySize - FEntryRemaining);
        PumpMessages();
        return written == static_cast<int32_t>(count) ? count : static_cast<uint32_t>(-1);
      },
      static_cast<uint32_t>(-1));
}

// ---------------------------------------------------------------------------
// Runs

void TUnCab::ExtractExternalArchive() {
  if (!CabinetLibraryLoaded()) RaiseError(FArchiveFile, "", "", kLibraryMissing);
  TStackEntry onStack(this);
  FHandler = std::make_unique<TStreamCabinetFileHandler>();
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  FFirstCabinet = FArchiveFile;
  FStartOffset = FArcType == atCabExe && ArchiveOffset > 0 ? ArchiveOffset : 0;
  FOffsetHandles.clear();
  try {
    std::string current = FArchiveFile;
    if (FileExists(current) && IsCabinetFile(current)) {
      // Cabinets already walked: a set whose cabinets name each other in a
      // loop ends instead of going round.
      std::set<std::string> walked{current};
      FLaterCabinet = false;
      CopyCabinet(current, true);
      RemainingUnpacked = BytesRemaining = TotalUnpackedSize;
      for (int32_t volume = 1;; ++volume) {
        FTakeAnnouncement = true;
        FNextCabinet.clear();
        if (!CopyCabinet(current, false)) {
          HandleLibraryError();
          *CancelFlag = true;
        }
        if (GetCancel() || FNextCabinet.empty()) break;
        std::string next = ExtractPath(current) + FNextCabinet;
        if (walked.count(next) != 0 || !AskForVolume(next, volume) || !walked.insert(next).second) break;
        TotalPackedSize = TotalUnpackedSize = 0;
        FLaterCabinet = true;
        CopyCabinet(next, true);
        RemainingUnpacked = BytesRemaining = TotalUnpackedSize;
        current = next;
      }
    }
  } catch (...) {
    ReleaseLibrary();
    throw;
  }
  ReleaseLibrary();
}

// Ends the library's context while its file callbacks still reach this
// extractor and its file handler: a failed run leaves cabinets open that the
// library closes then.
void TUnCab::ReleaseLibrary() {
  if (FContext != nullptr) FDIDestroy(FContext);
  FContext = nullptr;
  FHandler.reset();
}

bool TUnCab::IsCabinetFile(const std::string& name) {
  if (FContext == nullptr) {
    FContext = FDICreate(CabinetAlloc, CabinetFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek, CpuType, &FError);
    if (FContext == nullptr) {
      HandleLibraryError();
      return false;
    }
    if (DeflateLibs::FastInflateAvailable()) {
      FBlockInflater = std::make_unique<TMszipBlockInflater>();
      FDISetBlockInflater(FContext, FBlockInflater.get());
    }
  }
  const intptr_t hf = FileOpen(name, kCabOpenBinary | kCabOpenRead, 0);
  if (hf == -1) RaiseError(name, "", "", E_CANNOT_OPEN);
  FDICABINETINFO info{};
  const bool cabinet = FDIIsCabinet(FContext, hf, &info) != 0;
  if (FileClose(hf) != 0) RaiseError(name, "", "", E_CLOSE_ERROR);
  if (!cabinet && FError.fError) HandleLibraryError();
  return cabinet;
}

bool TUnCab::CopyCabinet(const std::string& cabinet, bool counting) {
  std::string folder = ExtractPath(cabinet);
  std::string name = ExtractName(cabinet);
  FResumeAfter = 0;
  FDamagedFolders.clear();
  for (;;) {
    FAction = kActionNone;
    FStopAsked = false;
    FCopyIndex = 0;
    const bool ok = FDICopy(FContext, name.data(), folder.data(), 0,
                            counting ? CountNotifyCallback : ExtractNotifyCallback, nullptr, this) != 0;
    // Data that does not decode spoils its own folder only.
    const bool damagedFolder = !ok && FAction == kActionExtract && FError.erfOper == FDIERROR_CORRUPT_CABINET &&
                               FEntryFolder < kFolderContinuedFromPrevious && !GetCancel();
    // An entry the library left open failed.
    if (FAction == kActionExtract) EndCabEntry(false);
    if (FCallbackFailure) {
      std::exception_ptr failure = FCallbackFailure;
      FCallbackFailure = nullptr;
      std::rethrow_exception(failure);
    }
    if (!damagedFolder) return ok;
    // The library stops at damaged data: the copy runs again for the files
    // after the one that failed, the rest of its folder failing undecoded.
    FDamagedFolders.insert(FEntryFolder);
    FResumeAfter = FCopyIndex;
  }
}

void TUnCab::HandleLibraryError() {
  if (!FError.fError) return;
  if (FError.erfOper == FDIERROR_USER_ABORT || GetCancel()) return;
  if (FError.erfOper == FDIERROR_CORRUPT_CABINET) {
    DoError(FArchiveFile, FEntryStoredName, "", E_CORRUPT_INPUT);
    return;
  }
  const ECabinetError failure(FError.erfOper, FError.erfType);
  // A refused write of the output is named by the write path as a file that
  // could not be written: the cabinet itself is whole.
  if (FError.erfOper != FDIERROR_TARGET_FILE) DoError(FArchiveFile, failure.what(), "", E_CORRUPT_INPUT);
  throw failure;
}

// ---------------------------------------------------------------------------
// Notifications

intptr_t TUnCab::CountNotify(int type, FDINOTIFICATION& n) {
  return Guarded(
      [&]() -> intptr_t {
        if (GetCancel()) return -1;
        if (type != fdintCOPY_FILE || ExtractedWithEarlierCabinet(n)) return 0;
        if (IsWantedByFileSpec(EntryName(n.psz1), "*.*")) {
          TotalPackedSize += n.cb;
          TotalUnpackedSize += n.cb;
          const uint32_t dosDate = static_cast<uint32_t>(n.date) << 16 | n.time;
          if (dosDate > MaxFileDate) MaxFileDate = dosDate;
        }
        return 0;
      },
      intptr_t(-1));
}

intptr_t TUnCab::ExtractNotify(int type, FDINOTIFICATION& n) {
  return Guarded(
      [&]() -> intptr_t {
        intptr_t answer = 0;
        switch (type) {
          case fdintCABINET_INFO:
            if (FTakeAnnouncement) {
              FNextCabinet = n.psz1 != nullptr ? n.psz1 : "";
              FTakeAnnouncement = false;
            }
            break;
          case fdintCOPY_FILE:
            if (!PassedOnResumedCopy(n) && !ExtractedWithEarlierCabinet(n)) answer = BeginCabEntry(n);
            break;
          case fdintPARTIAL_FILE:
            if (!PassedOnResumedCopy(n) && !ExtractedWithEarlierCabinet(n)) RefusePartialEntry(n);
            break;
          case fdintCLOSE_FILE_INFO:
            EndCabEntry(true);
            answer = 1;
            break;
          case fdintNEXT_CABINET:
            if (!AskNextCabinet(n)) FStopAsked = true;
            break;
          default: break;
        }
        if (FStopAsked || GetCancel()) {
          if (FAction != kActionNone) EndCabEntry(false);
          answer = -1;
        }
        return answer;
      },
      intptr_t(-1));
}

// An entry's name as the list shows it, so that a selection finds it and
// the file is written under the name the list showed: UTF-8 when the bytes
// are UTF-8, else CP949. The UTF-8 mark is not taken on trust: gcab sets it
// on every name with bytes above 127, also on the CP949 bytes of a name
// made on a Korean system.
std::string TUnCab::EntryName(const char* raw) const { return StoredNameToAnsi(raw != nullptr ? raw : ""); }

// A file begun in the cabinet before this one of the run was written with
// that cabinet.
bool TUnCab::ExtractedWithEarlierCabinet(const FDINOTIFICATION& n) const {
  return FLaterCabinet && (n.iFolder == kFolderContinuedFromPrevious || n.iFolder == kFolderContinuedBothWays);
}

// A file whose data begins in an earlier cabinet that is not at hand fails:
// the cabinet opened is not the first of its set.
void TUnCab::RefusePartialEntry(const FDINOTIFICATION& n) {
  const std::string name = EntryName(n.psz1);
  if (GetCancel() || !IsWantedByFileSpec(name, "*.*")) return;
  const std::string previous = n.psz2 != nullptr ? n.psz2 : "";
  DoError(name, "", previous, E_NEEDS_EARLIER_CABINET);
  MarkEntryFailed();
}

// A copy run again after damaged data passes over the files the copy before
// it reached, and fails the files of the damaged folders without decoding.
bool TUnCab::PassedOnResumedCopy(const FDINOTIFICATION& n) {
  if (FCopyIndex++ < FResumeAfter) return true;
  if (FDamagedFolders.count(n.iFolder) == 0) return false;
  std::string name = EntryName(n.psz1);
  if (GetCancel() || !IsWantedByFileSpec(name, "*.*")) return true;
  BuildOutputName(name);
  CountFailedEntry();  // the entry before it
  DoError(WritingMode() ? CurrentFileName : name, "", CurrentVolumeName, E_DAMAGED_FILE);
  CountFailedEntry();
  return true;
}

intptr_t TUnCab::BeginCabEntry(FDINOTIFICATION& n) {
  std::string name = EntryName(n.psz1);
  FEntryStoredName = name;
  FEntryFolder = n.iFolder;
  FEntrySize = FEntryRemaining = n.cb;
  FEntryDosDate = static_cast<uint32_t>(n.date) << 16 | n.time;
  FEntryAttributes = n.attribs & ~kCabAttribNameIsUtf;
  FAction = kActionNone;
  if (GetCancel() || !IsWantedByFileSpec(name, "*.*")) return 0;
  EntryUnpackedSize = n.cb;
  EntryDate = DosDateToDateTime(FEntryDosDate);
  EntryAttr = static_cast<uint16_t>(FEntryAttributes);
  BuildOutputName(name);
  if (WritingMode() && !OutputNameRefused) ForceDirs(ExtractPath(CurrentFileName));
  if (!BeginEntry((n.attribs & kFolderAttribute) != 0)) {
    SkipEntry(n.cb);
    return 0;
  }
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  FOutput = nullptr;
  if (!OpenOutputFile(FOutput, CurrentFileName, FEntryStoredName)) {
    OutputFailed(CurrentFileName, n.cb);
    MarkEntryFailed();
    *CancelFlag = true;
    return 0;
  }
  FAction = kActionExtract;
  return 1;
}

void TUnCab::EndCabEntry(bool completed) {
  const bool verdict = completed && FAction == kActionExtract && FEntryRemaining == 0 && !GetCancel();
  const std::string shown = WritingMode() ? CurrentFileName : FEntryStoredName;
  if (OnEnd) OnEnd(*this, shown, verdict);
  if (!verdict) {
    // Output the disk did not take is said already: the cabinet is not damaged.
    if (!OnEnd && !OutputWriteFailed()) DoError(shown, "", CurrentVolumeName, E_DAMAGED_FILE);
    MarkEntryFailed();
  }
  if (FAction == kActionExtract) {
    FinishOutputFile(FOutput, shown, FEntryAttributes, FEntryDosDate);
    // No damaged or partial file is left looking complete.
    if (!CommitOutputFile(verdict) && verdict) MarkEntryFailed();
  }
  FOutput = nullptr;
  FAction = kActionNone;
}

// The next cabinet of a set: the volume name from the folder and name the
// library gives, asked for until found or refused; the answer goes back to
// the library as folder and name.
bool TUnCab::AskNextCabinet(FDINOTIFICATION& n) {
  const std::string givenFolder = n.psz3 != nullptr ? n.psz3 : "";
  std::string volume = givenFolder + (n.psz1 != nullptr ? n.psz1 : "");
  if (!AskForVolume(volume, n.iCabinet)) return false;
  const std::string folder = ExtractPath(volume);
  const std::string name = ExtractName(volume);
  if (name.size() >= kCabNameFieldSize) return false;
  // The folder the library gave stays in its place whatever its length
  // (a set deep in Korean folders); another folder has the field's room.
  if (folder != givenFolder) {
    if (folder.size() >= kCabNameFieldSize) return false;
    std::snprintf(n.psz3, kCabNameFieldSize, "%s", folder.c_str());
  }
  std::snprintf(n.psz1, kCabNameFieldSize, "%s", name.c_str());
  return true;
}
