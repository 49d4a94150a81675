#include "Exe/Archive/Engine/dozMakeCab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozCabinetLibrary.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "Platform/FileSystem.h"

namespace {

constexpr int32_t kLibraryMissing = 25261;
constexpr int32_t kNameTooLongForCabinet = 25111;
constexpr int32_t kTooManyFilesForCabinet = 25118;
constexpr uint32_t kCabAttributeMask = 0x27;  // read-only, hidden, system, archive
constexpr uint32_t kCallbackFailed = static_cast<uint32_t>(-1);

TMakeCab& Writer(void* pv) { return *static_cast<TMakeCab*>(pv); }

int FilePlaced(CCAB*, char*, long, BOOL, void*) { return 0; }
intptr_t CabOpen(char* file, int flags, int mode, int* err, void* pv) { return Writer(pv).FileOpen(file, flags, mode, *err); }
unsigned CabRead(intptr_t hf, void* buffer, unsigned count, int* err, void* pv) {
  return Writer(pv).FileRead(hf, buffer, count, *err);
}
unsigned CabWrite(intptr_t hf, void* buffer, unsigned count, int* err, void* pv) {
  return Writer(pv).FileWrite(hf, buffer, count, *err);
}
int CabClose(intptr_t hf, int* err, void* pv) { return Writer(pv).FileClose(hf, *err); }
long CabSeek(intptr_t hf, long distance, int origin, int* err, void* pv) {
  return Writer(pv).FileSeek(hf, distance, origin, *err);
}
int CabDelete(char* file, int* err, void* pv) { return Writer(pv).FileDelete(file, *err); }
BOOL CabTempFile(char* name, int size, void* pv) { return Writer(pv).TempFileName(name, size) ? 1 : 0; }
long CabStatus(unsigned type, unsigned long /*cabinetBytes*/, unsigned long fileBytes, void* pv) {
  return Writer(pv).WriteStatus(type, static_cast<int64_t>(fileBytes));
}
intptr_t CabOpenInfo(char* name, unsigned short* date, unsigned short* time, unsigned short* attributes, int* err,
                     void* pv) {
  return Writer(pv).OpenInfo(name, *date, *time, *attributes, *err);
}
BOOL CabNextCabinet(CCAB* parameters, unsigned long previousSize, void* pv) {
  return Writer(pv).NextCabinet(*parameters, static_cast<uint32_t>(previousSize)) ? 1 : 0;
}

bool CopyName(char (&field)[kCabNameFieldSize], const std::string& text) {
  if (text.size() >= kCabNameFieldSize) return false;
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), text.size());
  return true;
}

void PutLe64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t GetLe64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

}  // namespace

TMakeCab::TMakeCab() {
  FOwnDefaultExt = FDefaultExt = ".cab";
  FCompressMethod = cmMsZip;
  FArcType = atCab;
}

TMakeCab::~TMakeCab() { DestroyContext(); }

void TMakeCab::SetArcType(TArcType) { FArcType = atCab; }

void TMakeCab::SetCompressMethod(TCompressMethod method) {
  if (method == cmStore || method == cmMsZip || method == cmLzx || method == cmQuantum) FCompressMethod = method;
}

void TMakeCab::SetLzxLevel(int32_t value) { FLzxLevel = std::clamp(value, 15, 21); }
void TMakeCab::SetQuantumLevel(int32_t value) { FQuantumLevel = std::clamp(value, 1, 7); }
void TMakeCab::SetQuantumMemory(int32_t value) { FQuantumMemory = std::clamp(value, 10, 21); }

TCOMP TMakeCab::CompressionType() const {
  switch (FCompressMethod) {
    case cmStore: return tcompTYPE_NONE;
    case cmMsZip: return tcompTYPE_MSZIP;
    case cmLzx: return static_cast<TCOMP>(FLzxLevel * 256 + tcompTYPE_LZX);
    case cmQuantum: {
      const int type = QuantumType == ctStore ? 0 : QuantumType == ctMsZip ? 1 : 3;
      return static_cast<TCOMP>(FQuantumMemory * 256 + FQuantumLevel * 16 + type);
    }
    default: return tcompTYPE_NONE;
  }
}

std::string TMakeCab::MethodText() const {
  switch (FCompressMethod) {
    case cmStore: return "Stored";
    case cmMsZip: return "MsZIP";
    case cmLzx: return "Lzx";
    case cmQuantum: return "Quantum";
    default: return EntryMethodName;
  }
}

// ---------------------------------------------------------------------------
// The run

void TMakeCab::UpdateArchive() {
  if (!CabinetLibraryLoaded()) {
    DoError(FArchiveFile, "", "", kLibraryMissing);
    return;
  }
  if (Switch == swDelete) {
    DoError(FArchiveFile, "", "", E_UNSUPPORTED_ARCHIVE);
    return;
  }
  StoreEmptySubDirs = false;
  TCompressClass::UpdateArchive();
  DestroyContext();
}

bool TMakeCab::ReadArchiveHeaders(TStream32&) {
  // The cabinet is written afresh whatever existed.
  return true;
}

// The cabinet is laid out into the temporary archive, which replaces the
// archive once complete.
void TMakeCab::PrepareTempArchive() {
  DestroyContext();
  const std::string cabinet = FTempArchive->TempFileName();
  FParameters = CCAB{};
  FParameters.cb = 0x7FFFFFFF;
  FParameters.cbFolderThresh = 0x7FFFFFFF;
  FParameters.fFailOnIncompressible = FailOnIncompressible ? 1 : 0;
  if (!CopyName(FParameters.szCab, ExtractName(cabinet))) RaiseError(FArchiveFile, cabinet, "", E_WRITE_ERROR);
  // The library names the cabinet by a folder and a name of at most 255
  // bytes each; a deeper folder (a few levels of Korean names) is left out,
  // and FileOpen takes the bare name back to the temporary archive.
  CopyName(FParameters.szCabPath, ExtractPath(cabinet));
  FLibraryCabinetName = std::string(FParameters.szCabPath) + FParameters.szCab;
  FError = ERF{};
  FTakenSizes.clear();
  FWriteFailed = false;
  FContext = FCICreate(&FError, FilePlaced, CabinetAlloc, CabinetFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek,
                       CabDelete, CabTempFile, &FParameters, this);
  if (FContext == nullptr) RaiseError(FArchiveFile, ECabinetError(FError.erfOper, FError.erfType).what(), "",
                                      E_WRITE_ERROR);
}

void TMakeCab::DestroyContext() {
  if (FContext != nullptr) FCIDestroy(FContext);
  FContext = nullptr;
}

bool TMakeCab::CompressEntry(int32_t index) {
  const TCompressFileInfo& record = *HeaderList.GetRecord(index);
  if (record.SourcePath == FTempArchive->TempFileName()) return false;
  std::string source = record.SourcePath;
  std::string stored = HeaderList.NameList[static_cast<size_t>(index)];
  // A cabinet stores a name of at most 255 bytes; the library would refuse a
  // longer one without saying why. The file is left out and named.
  if (stored.size() >= kCabNameFieldSize) {
    DoError(source, "", "", kNameTooLongForCabinet);
    return false;
  }
  // The cabinet counts its files in 16 bits: the files past that count are
  // left out and named, and the cabinet holds the others whole.
  if (FTakenSizes.size() >= kCabFileCountLimit) {
    DoError(source, "", "", kTooManyFilesForCabinet);
    return false;
  }
  const TEntryFileInfo info = GetFileInfo(index);
  EntryUnpackedSize = FEntryRemaining = info.UnpackedSize;
  CurrentFileName = source;
  bool go = true;
  if (OnBegin) OnBegin(*this, source, index + 1, go);
  if (!go) return false;
  try {
    FEntryReported = false;
    const bool added = FCIAddFile(FContext, source.data(), stored.data(), 0, CabNextCabinet, CabStatus,
                                  CabOpenInfo, CompressionType()) != 0;
    FSourceHandle = -1;
    if (added) FTakenSizes.push_back(EntryUnpackedSize - FEntryRemaining);
    EntryMethodName = MethodText();
    if (!GetCancel() && OnRead) OnRead(*this, 0, 0);
    // A file the library did not take is not in the cabinet: the entry failed.
    if (!added && !GetCancel() && !FEntryReported) ReportLibraryFailure(source);
    const bool verdict = added && !GetCancel();
    if (OnEnd) OnEnd(*this, source, verdict);
    return verdict;
  } catch (...) {
    FSourceHandle = -1;
    if (OnEnd) OnEnd(*this, source, false);
    throw;
  }
}

void TMakeCab::ReportLibraryFailure(const std::string& name) {
  if (FError.erfOper == FCIERR_BAD_COMPR_TYPE)
    DoError(name, MethodText(), "", E_UNSUPPORTED_METHOD);
  else if (FError.erfOper == FCIERR_CAB_FORMAT_LIMIT)
    DoError(name, "", "", E_FILE_TOO_BIG);
  else if (Platform::IsDiskFull(FError.erfType))
    DoError(name, "", "", E_DISK_FULL);
  else
    DoError(name, ECabinetError(FError.erfOper, FError.erfType).what(), "", E_WRITE_ERROR);
}

bool TMakeCab::WriteCentralDirectory() {
  // A file that could not be written is missing: the run has failed, and no
  // cabinet of the others takes the archive's place.
  if (FWriteFailed) return false;
  BeginWriteProgress();
  const bool flushed = FCIFlushCabinet(FContext, 0, CabNextCabinet, CabStatus) != 0;
  if (!flushed && !GetCancel() && !FWriteFailed) ReportLibraryFailure(FArchiveFile);
  return flushed && !GetCancel();
}

// The library compresses the files while it writes the cabinet: the run's
// progress counts the bytes it reports from there, file by file in the order
// they were taken.
void TMakeCab::BeginWriteProgress() {
  FWriteTotal = BytesRemaining = std::accumulate(FTakenSizes.begin(), FTakenSizes.end(), int64_t{0});
  FWritingEntry = 0;
  FWrittenOfEntry = 0;
}

void TMakeCab::ShowWriteProgress(int64_t fileBytes) {
  BytesRemaining -= fileBytes;
  FWrittenOfEntry += fileBytes;
  while (FWritingEntry + 1 < FTakenSizes.size() && FWrittenOfEntry >= FTakenSizes[FWritingEntry])
    FWrittenOfEntry -= FTakenSizes[FWritingEntry++];
  const int64_t entrySize = FWritingEntry < FTakenSizes.size() ? FTakenSizes[FWritingEntry] : 0;
  CalcProgress(FWriteTotal, entrySize, FWrittenOfEntry);
}

void TMakeCab::PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) {
  headerCopy.resize(std::max<size_t>(headerCopy.size(), kCabHeadSize));
  PutLe64(headerCopy.data(), static_cast<uint64_t>(info.UnpackedSize));
  PutLe64(headerCopy.data() + 8, static_cast<uint64_t>(info.PackedSize));
  PutLe64(headerCopy.data() + 16, info.DosDateTime);
  PutLe64(headerCopy.data() + 24, info.Attributes);
}

TEntryFileInfo TMakeCab::GetFileInfo(int32_t index) {
  const std::vector<uint8_t>& headerCopy = HeaderList.ExtraList[static_cast<size_t>(index)];
  TEntryFileInfo info;
  if (headerCopy.size() < kCabHeadSize) return info;
  info.UnpackedSize = static_cast<int64_t>(GetLe64(headerCopy.data()));
  info.PackedSize = static_cast<int64_t>(GetLe64(headerCopy.data() + 8));
  info.DosDateTime = static_cast<uint32_t>(GetLe64(headerCopy.data() + 16));
  info.Attributes = static_cast<uint32_t>(GetLe64(headerCopy.data() + 24));
  return info;
}

// ---------------------------------------------------------------------------
// Callbacks

intptr_t TMakeCab::FileOpen(const std::string& name, int flags, int mode, int& err) {
  return FHandler.Open(name == FLibraryCabinetName ? FTempArchive->TempFileName() : name, flags, mode, err);
}

uint32_t TMakeCab::FileRead(intptr_t handle, void* buffer, uint32_t count, int& err) {
  if (GetCancel()) {
    err = -1;
    FEntryRemaining = 0;
    return 0;
  }
  const uint32_t got = FHandler.Read(handle, buffer, count, err);
  if (handle == FSourceHandle && got == 0 && count > 0 && FEntryRemaining > 0) return SourceEndedEarly(err);
  // Reading a source only hands it to the library; the run's bytes are
  // counted when the library compresses them (ShowWriteProgress).
  if (handle == FSourceHandle && got > 0) {
    FEntryRemaining -= got;
    CalcProgress(TotalBytes, EntryUnpackedSize, EntryUnpackedSize - FEntryRemaining);
  }
  PumpMessages();
  return got;
}

// A source that ends before the size it was listed with was cut while it was
// read: what was read so far is neither the file as it was nor as it is, so
// the file fails as one that could not be read, as in the other writers.
uint32_t TMakeCab::SourceEndedEarly(int& err) {
  DoError(CurrentFileName, "", "", E_READ_ERROR);
  FEntryReported = true;
  err = EIO;
  return kCallbackFailed;
}

uint32_t TMakeCab::FileWrite(intptr_t handle, const void* buffer, uint32_t count, int& err) {
  if (GetCancel()) {
    err = -1;
    return 0;
  }
  const uint32_t put = FHandler.Write(handle, buffer, count, err);
  if (put < count) {
    // The disk is full, or the file grew past what may be written (a limit
    // on file sizes): the cabinet cannot be whole.
    DoError(FArchiveFile, "", "", WriteFailureCode(err));
    FilesCompressed = 0;
    FEntryReported = true;
    FWriteFailed = true;
  }
  return put;
}

long TMakeCab::WriteStatus(unsigned type, int64_t fileBytes) {
  if (type != statusFile && type != statusFolder && type != statusCabinet) return -1;
  if (type == statusFile) ShowWriteProgress(fileBytes);
  return GetCancel() ? -1 : 0;
}

int TMakeCab::FileClose(intptr_t handle, int& err) { return FHandler.Close(handle, err); }

long TMakeCab::FileSeek(intptr_t handle, long distance, int origin, int& err) {
  if (GetCancel()) {
    err = -1;
    return 0;
  }
  return static_cast<long>(FHandler.Seek(handle, distance, origin, err));
}

int TMakeCab::FileDelete(const std::string& name, int& err) { return FHandler.Delete(name, err); }

// The library's work files (copies of the sources, the cabinet laid out)
// are named as this run's work files for the cabinet: a run ended by a
// signal leaves them under names that the next run for it clears away.
bool TMakeCab::TempFileName(char* buffer, int size) {
  const std::string folder = RemoveSlash(GetTempDir());
  if (!folder.empty() && !DirectoryExists(folder)) ForceDirs(folder);
  std::string name;
  const int fd = CreateRewriteFileFor(FArchiveFile, folder, name);
  if (fd < 0) return false;
  ::close(fd);
  if (static_cast<int>(name.size()) >= size) {
    ::unlink(name.c_str());
    return false;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return true;
}

intptr_t TMakeCab::OpenInfo(const std::string& name, uint16_t& date, uint16_t& time, uint16_t& attributes, int& err) {
  uint32_t found = 0;
  if (!FileExistsAttr(name, found)) {
    err = errno != 0 ? errno : ENOENT;
    DoError(name, "", "", E_CANNOT_OPEN);
    FEntryReported = true;
    return -1;
  }
  const intptr_t hf = FHandler.Open(name, kCabOpenBinary | kCabOpenRead, 0, err);
  if (hf == -1) {
    DoError(name, "", "", E_CANNOT_OPEN);
    FEntryReported = true;
    return -1;
  }
  const uint32_t dosDate = DateForAttribute(FileAgeOf(name));
  date = static_cast<uint16_t>(dosDate >> 16);
  time = static_cast<uint16_t>(dosDate & 0xFFFF);
  attributes = static_cast<uint16_t>(found & kCabAttributeMask);
  if (OnRead) {
    EntryDate = DosTimeToDateTime(dosDate);
    EntryAttr = attributes;
  }
  FSourceHandle = hf;
  err = 0;
  return hf;
}

bool TMakeCab::NextCabinet(CCAB& parameters, uint32_t previousSize) {
  std::string newName;
  bool abortCreation = true;
  if (OnGetNextCabinet) OnGetNextCabinet(*this, parameters, newName, previousSize, abortCreation);
  if (abortCreation || !CopyName(parameters.szCab, ExtractName(newName)) ||
      !CopyName(parameters.szCabPath, ExtractPath(newName))) {
    parameters.szCab[0] = parameters.szCabPath[0] = '\0';
    return false;
  }
  return true;
}
