// Reading cabinets over libmspack. libmspack parses and decodes; every byte it
// reads or writes goes through the caller's callbacks, and the caller decides
// per file (copy-file notification) where the data goes.
#include <fcntl.h>
#include <mspack.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Cabinet/Cabinet.h"
#include "Platform/Cabinet/CabinetFolderReader.h"
#include "Platform/Cabinet/CabinetLayout.h"

namespace {

// A name handed to libmspack's open that stands for a handle of the caller
// (a cabinet handed to FDIIsCabinet, or a copy-file target): such a handle is
// used as it is and never closed here.
constexpr char kHandleToken = '\x01';

std::string HandleToken(intptr_t hf) { return std::string(1, kHandleToken) + std::to_string(hf); }

struct FdiContext;

// What libmspack holds as an open file.
struct CabFile {
  FdiContext* context;
  intptr_t hf;
  bool owned;
};

struct FdiContext {
  mspack_system system;  // first: libmspack's callbacks get this pointer back
  PFNALLOC alloc;
  PFNFREE free;
  PFNOPEN open;
  PFNREAD read;
  PFNWRITE write;
  PFNCLOSE close;
  PFNSEEK seek;
  ERF* erf;
  mscab_decompressor* decompressor;
  CabinetBlockInflater* inflater;  // lent by the caller, or none
};

FdiContext* ContextOf(mspack_system* system) { return reinterpret_cast<FdiContext*>(system); }
CabFile* FileOf(mspack_file* file) { return reinterpret_cast<CabFile*>(file); }

mspack_file* SysOpen(mspack_system* system, const char* filename, int mode) {
  FdiContext* context = ContextOf(system);
  intptr_t hf;
  bool owned = true;
  if (filename[0] == kHandleToken) {
    hf = static_cast<intptr_t>(std::strtoll(filename + 1, nullptr, 10));
    owned = false;
  } else {
    if (mode != MSPACK_SYS_OPEN_READ) return nullptr;  // only cabinets are opened by name
    hf = context->open(const_cast<char*>(filename), kCabOpenBinary | kCabOpenRead, 0);
    if (hf == -1) return nullptr;
  }
  auto* file = new (std::nothrow) CabFile{context, hf, owned};
  if (file == nullptr && owned) context->close(hf);
  return reinterpret_cast<mspack_file*>(file);
}

void SysClose(mspack_file* file) {
  CabFile* cab = FileOf(file);
  if (cab == nullptr) return;
  if (cab->owned) cab->context->close(cab->hf);
  delete cab;
}

int SysRead(mspack_file* file, void* buffer, int bytes) {
  CabFile* cab = FileOf(file);
  if (bytes < 0) return -1;
  const unsigned got = cab->context->read(cab->hf, buffer, static_cast<unsigned>(bytes));
  return got == static_cast<unsigned>(-1) ? -1 : static_cast<int>(got);
}

int SysWrite(mspack_file* file, void* buffer, int bytes) {
  CabFile* cab = FileOf(file);
  if (bytes < 0) return -1;
  const unsigned put = cab->context->write(cab->hf, buffer, static_cast<unsigned>(bytes));
  return put == static_cast<unsigned>(-1) ? -1 : static_cast<int>(put);
}

int SysSeek(mspack_file* file, off_t offset, int mode) {
  CabFile* cab = FileOf(file);
  const int whence = mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : mode == MSPACK_SYS_SEEK_END ? SEEK_END : SEEK_SET;
  return cab->context->seek(cab->hf, static_cast<long>(offset), whence) == -1 ? -1 : 0;
}

off_t SysTell(mspack_file* file) {
  CabFile* cab = FileOf(file);
  return static_cast<off_t>(cab->context->seek(cab->hf, 0, SEEK_CUR));
}

void SysMessage(mspack_file*, const char*, ...) {}
void* SysAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void SysFree(void* memory) { std::free(memory); }
void SysCopy(void* source, void* target, size_t bytes) { std::memmove(target, source, bytes); }

void SetError(ERF* erf, int oper) {
  if (erf == nullptr) return;
  erf->erfOper = oper;
  erf->erfType = 0;
  erf->fError = oper != FDIERROR_NONE;
}

int FdiErrorOf(int mspackError) {
  switch (mspackError) {
    case MSPACK_ERR_OK: return FDIERROR_NONE;
    case MSPACK_ERR_OPEN: return FDIERROR_CABINET_NOT_FOUND;
    case MSPACK_ERR_SIGNATURE: return FDIERROR_NOT_A_CABINET;
    case MSPACK_ERR_NOMEMORY: return FDIERROR_ALLOC_FAIL;
    case MSPACK_ERR_WRITE: return FDIERROR_TARGET_FILE;
    default: return FDIERROR_CORRUPT_CABINET;
  }
}

// ---------------------------------------------------------------------------
// One FDICopy: the cabinet asked for, and the cabinets of its set read so far.

class CopyRun {
 public:
  CopyRun(FdiContext& context, std::string path, std::string name, PFNFDINOTIFY notify, void* pv)
      : c_(context), path_(std::move(path)), name_(std::move(name)), notify_(notify), pv_(pv) {}
  ~CopyRun() {
    for (mscabd_cabinet* cab : opened_) c_.decompressor->close(c_.decompressor, cab);
  }
  bool Run();

 private:
  intptr_t Notify(FDINOTIFICATIONTYPE type, FDINOTIFICATION& n) {
    n.pv = pv_;
    return notify_(type, &n);
  }
  bool Fail(int oper) {
    SetError(c_.erf, oper);
    return false;
  }
  mscabd_cabinet* OpenCabinet(const std::string& fullName, CabinetLayout* layout);
  bool CopyFile(const CabinetFile& record);
  // The file began in an earlier cabinet, or its folder did.
  bool NeedsPrevious(const CabinetFile& record) const {
    return record.ContinuesFromPrevious() || (record.Folder == 0 && (asked_->flags & MSCAB_HDR_PREVCAB));
  }
  bool NotifyPartial(const CabinetFile& record, const mscabd_cabinet& cab);
  int JoinPrevious();
  bool JoinNext(const CabinetFile& record);
  mscabd_file* FindFile(const CabinetFile& record) const;
  bool CopyWithLibrary(const CabinetFile& record, intptr_t hf);
  bool CopyWithFolderReader(const CabinetFile& record, intptr_t hf);
  void Joined(mscabd_cabinet* cab) { opened_.erase(std::remove(opened_.begin(), opened_.end(), cab), opened_.end()); }

  FdiContext& c_;
  std::string path_;
  std::string name_;
  PFNFDINOTIFY notify_;
  void* pv_;
  mscabd_cabinet* asked_ = nullptr;  // the cabinet this copy was asked for
  mscabd_cabinet* first_ = nullptr;  // the first cabinet of the joined set
  mscabd_cabinet* last_ = nullptr;   // the last one
  std::string lastPath_;             // the folder the last one was found in
  CabinetLayout lastLayout_;
  std::optional<int> previousProblem_;  // set once the earlier cabinets were sought
  // Cabinets to close: one of each joined set (closing it frees the set).
  std::vector<mscabd_cabinet*> opened_;
  std::list<std::string> names_;
  std::set<std::string> visited_;
  // Decodes the stored and MSZIP folders of a cabinet that stands alone when
  // the caller lent an inflater.
  std::unique_ptr<CabinetFolderReader> folderReader_;
};

mscabd_cabinet* CopyRun::OpenCabinet(const std::string& fullName, CabinetLayout* layout) {
  // libmspack keeps the name it was given for the cabinet's lifetime.
  const std::string& kept = names_.emplace_back(fullName);
  mscabd_cabinet* cab = c_.decompressor->open(c_.decompressor, kept.c_str());
  if (cab == nullptr) return nullptr;
  opened_.push_back(cab);
  if (layout != nullptr && !ReadCabinetLayout(&c_.system, cab, *layout)) return nullptr;
  return cab;
}

bool CopyRun::Run() {
  const std::string fullName = path_ + name_;
  CabinetLayout layout;
  mscabd_cabinet* cab = OpenCabinet(fullName, &layout);
  if (cab == nullptr) {
    // A cabinet whose file table cannot be read whole is damaged.
    const int error = FdiErrorOf(c_.decompressor->last_error(c_.decompressor));
    return Fail(error == FDIERROR_NONE ? FDIERROR_CORRUPT_CABINET : error);
  }
  asked_ = first_ = last_ = cab;
  lastPath_ = path_;
  lastLayout_ = layout;
  visited_.insert(fullName);
  if (c_.inflater != nullptr) {
    folderReader_ = std::make_unique<CabinetFolderReader>(&c_.system, *c_.inflater);
    if (!folderReader_->Open(cab->filename, cab->base_offset)) folderReader_.reset();
  }

  std::string next = cab->nextname ? cab->nextname : "";
  std::string nextDisk = cab->nextinfo ? cab->nextinfo : "";
  FDINOTIFICATION info{};
  info.psz1 = next.data();
  info.psz2 = nextDisk.data();
  info.psz3 = path_.data();
  info.setID = cab->set_id;
  info.iCabinet = cab->set_index;
  if (Notify(fdintCABINET_INFO, info) == -1) return Fail(FDIERROR_USER_ABORT);

  for (const CabinetFile& record : layout.Files) {
    // A file whose data begins in an earlier cabinet is copied when that
    // cabinet is found beside this one; otherwise it is announced as partial.
    if (NeedsPrevious(record) && JoinPrevious() != FDIERROR_NONE) {
      if (!NotifyPartial(record, *cab)) return Fail(FDIERROR_USER_ABORT);
      continue;
    }
    if (!CopyFile(record)) return false;
  }
  SetError(c_.erf, FDIERROR_NONE);
  return true;
}

bool CopyRun::NotifyPartial(const CabinetFile& record, const mscabd_cabinet& cab) {
  FDINOTIFICATION partial{};
  std::string name = record.Name;
  partial.psz1 = name.data();
  partial.psz2 = cab.prevname ? cab.prevname : const_cast<char*>("");
  partial.psz3 = cab.previnfo ? cab.previnfo : const_cast<char*>("");
  partial.attribs = record.Attributes;
  partial.iFolder = record.Folder;
  return Notify(fdintPARTIAL_FILE, partial) != -1;
}

bool CopyRun::CopyFile(const CabinetFile& record) {
  FDINOTIFICATION n{};
  std::string name = record.Name;
  n.cb = static_cast<long>(record.Size);
  n.psz1 = name.data();
  n.date = record.Date;
  n.time = record.Time;
  n.attribs = record.Attributes;
  n.iFolder = record.Folder;
  const intptr_t hf = Notify(fdintCOPY_FILE, n);
  if (hf == -1) return Fail(FDIERROR_USER_ABORT);
  if (hf == 0) return true;
  if (folderReader_ != nullptr && folderReader_->Takes(record.Folder)) {
    if (!CopyWithFolderReader(record, hf)) return false;
  } else if (!CopyWithLibrary(record, hf)) {
    return false;
  }
  FDINOTIFICATION done{};
  done.psz1 = name.data();
  done.hf = hf;
  done.date = record.Date;
  done.time = record.Time;
  done.attribs = record.Attributes;
  done.cb = 0;  // not to be run after extraction
  if (Notify(fdintCLOSE_FILE_INFO, done) == -1) return Fail(FDIERROR_USER_ABORT);
  return true;
}

// libmspack decodes the file, joining the cabinets its folder spans.
bool CopyRun::CopyWithLibrary(const CabinetFile& record, intptr_t hf) {
  if (record.ContinuesToNext() && !JoinNext(record)) return false;
  mscabd_file* file = FindFile(record);
  if (file == nullptr) return Fail(FDIERROR_CORRUPT_CABINET);
  const int result = c_.decompressor->extract(c_.decompressor, file, HandleToken(hf).c_str());
  if (result != MSPACK_ERR_OK) return Fail(FdiErrorOf(result));
  return true;
}

bool CopyRun::CopyWithFolderReader(const CabinetFile& record, intptr_t hf) {
  const auto write = [&](const uint8_t* data, size_t length) {
    return c_.write(hf, const_cast<uint8_t*>(data), static_cast<unsigned>(length)) == length;
  };
  switch (folderReader_->Copy(record.Folder, record.Offset, record.Size, write)) {
    case CabinetFolderReader::Result::Ok: return true;
    case CabinetFolderReader::Result::WriteFailed: return Fail(FDIERROR_TARGET_FILE);
    case CabinetFolderReader::Result::BadData: break;
  }
  return Fail(FDIERROR_CORRUPT_CABINET);
}

// The cabinets before the first one, found by the names they record in the
// same folder, so that a folder begun there can be decoded. Tried once a
// copy; answers the problem met (FDIERROR_NONE when joined).
int CopyRun::JoinPrevious() {
  if (previousProblem_) return *previousProblem_;
  previousProblem_ = FDIERROR_NONE;
  while (first_->flags & MSCAB_HDR_PREVCAB) {
    const std::string fullName = path_ + (first_->prevname ? first_->prevname : "");
    if (!visited_.insert(fullName).second) return *previousProblem_ = FDIERROR_WRONG_CABINET;
    mscabd_cabinet* previous = OpenCabinet(fullName, nullptr);
    if (previous == nullptr) return *previousProblem_ = FDIERROR_CABINET_NOT_FOUND;
    if (c_.decompressor->prepend(c_.decompressor, first_, previous) != MSPACK_ERR_OK)
      return *previousProblem_ = FDIERROR_WRONG_CABINET;
    Joined(previous);
    first_ = previous;
  }
  return *previousProblem_;
}

// The cabinets after the last one until the file ends in one of them; each is
// announced (fdintNEXT_CABINET), and the caller may name another folder.
bool CopyRun::JoinNext(const CabinetFile& record) {
  for (;;) {
    // Joined already as far as the file goes.
    if (last_ != asked_ && !lastLayout_.GoesOn(record)) return true;
    if (!(last_->flags & MSCAB_HDR_NEXTCAB)) return Fail(FDIERROR_CORRUPT_CABINET);
    char nextName[kCabNameFieldSize] = {};
    char nextDisk[kCabNameFieldSize] = {};
    // The folder goes out whole, however deep; the callback may write a
    // folder of its own of up to kCabNameFieldSize bytes.
    std::vector<char> nextPath(std::max<size_t>(kCabNameFieldSize, lastPath_.size() + 1), '\0');
    std::snprintf(nextName, sizeof nextName, "%s", last_->nextname ? last_->nextname : "");
    std::snprintf(nextDisk, sizeof nextDisk, "%s", last_->nextinfo ? last_->nextinfo : "");
    lastPath_.copy(nextPath.data(), lastPath_.size());
    mscabd_cabinet* next = nullptr;
    CabinetLayout nextLayout;
    std::string fullName;
    int problem = FDIERROR_NONE;
    for (int attempt = 0; next == nullptr; ++attempt) {
      FDINOTIFICATION n{};
      n.psz1 = nextName;
      n.psz2 = nextDisk;
      n.psz3 = nextPath.data();
      n.setID = last_->set_id;
      n.iCabinet = static_cast<unsigned short>(last_->set_index + 1);
      n.fdie = problem;
      if (Notify(fdintNEXT_CABINET, n) == -1 || attempt >= 8) return Fail(FDIERROR_USER_ABORT);
      nextName[kCabNameFieldSize - 1] = nextPath.back() = '\0';
      fullName = std::string(nextPath.data()) + nextName;
      // A cabinet met before in this walk means the set loops.
      if (visited_.count(fullName) != 0) return Fail(FDIERROR_WRONG_CABINET);
      next = OpenCabinet(fullName, &nextLayout);
      if (next == nullptr) problem = FDIERROR_CABINET_NOT_FOUND;
    }
    visited_.insert(fullName);
    if (c_.decompressor->append(c_.decompressor, last_, next) != MSPACK_ERR_OK) return Fail(FDIERROR_WRONG_CABINET);
    Joined(next);
    last_ = next;
    lastPath_ = nextPath.data();
    lastLayout_ = nextLayout;
  }
}

// libmspack's record of a file of the set: same offset and size in its folder,
// the same name when one matches (files with equal offset and size hold the
// same bytes).
mscabd_file* CopyRun::FindFile(const CabinetFile& record) const {
  mscabd_file* candidate = nullptr;
  for (mscabd_file* file = first_->files; file != nullptr; file = file->next) {
    if (file->offset != record.Offset || file->length != record.Size) continue;
    if (record.Name == file->filename) return file;
    if (candidate == nullptr) candidate = file;
  }
  return candidate;
}

}  // namespace

extern "C" {

HFDI FDICreate(PFNALLOC alloc, PFNFREE free, PFNOPEN open, PFNREAD read, PFNWRITE write, PFNCLOSE close,
               PFNSEEK seek, int /*cpuType*/, ERF* erf) {
  if (!alloc || !free || !open || !read || !write || !close || !seek) {
    SetError(erf, FDIERROR_ALLOC_FAIL);
    return nullptr;
  }
  void* memory = alloc(sizeof(FdiContext));
  if (memory == nullptr) {
    SetError(erf, FDIERROR_ALLOC_FAIL);
    return nullptr;
  }
  auto* context = new (memory) FdiContext{};
  context->system = mspack_system{SysOpen, SysClose, SysRead,  SysWrite, SysSeek, SysTell,
                                  SysMessage, SysAlloc, SysFree, SysCopy, nullptr};
  context->alloc = alloc;
  context->free = free;
  context->open = open;
  context->read = read;
  context->write = write;
  context->close = close;
  context->seek = seek;
  context->erf = erf;
  context->decompressor = mspack_create_cab_decompressor(&context->system);
  if (context->decompressor == nullptr) {
    free(memory);
    SetError(erf, FDIERROR_ALLOC_FAIL);
    return nullptr;
  }
  SetError(erf, FDIERROR_NONE);
  return context;
}

BOOL FDIIsCabinet(HFDI hfdi, intptr_t hf, FDICABINETINFO* info) {
  if (hfdi == nullptr) return 0;
  auto* context = static_cast<FdiContext*>(hfdi);
  mscab_decompressor* cabd = context->decompressor;
  mscabd_cabinet* cab = cabd->open(cabd, HandleToken(hf).c_str());
  if (cab == nullptr) {
    const int error = cabd->last_error(cabd);
    // No signature: not a cabinet, which is no error. A cabinet that cannot
    // be read whole is a damaged one.
    SetError(context->erf, error == MSPACK_ERR_SIGNATURE ? FDIERROR_NONE : FdiErrorOf(error));
    return 0;
  }
  if (info != nullptr) {
    *info = FDICABINETINFO{};
    info->cbCabinet = static_cast<long>(cab->length);
    for (mscabd_folder* folder = cab->folders; folder != nullptr; folder = folder->next) ++info->cFolders;
    for (mscabd_file* file = cab->files; file != nullptr; file = file->next) ++info->cFiles;
    info->setID = cab->set_id;
    info->iCabinet = cab->set_index;
    info->fReserve = (cab->flags & MSCAB_HDR_RESV) != 0;
    info->hasprev = (cab->flags & MSCAB_HDR_PREVCAB) != 0;
    info->hasnext = (cab->flags & MSCAB_HDR_NEXTCAB) != 0;
  }
  cabd->close(cabd, cab);
  SetError(context->erf, FDIERROR_NONE);
  return 1;
}

BOOL FDICopy(HFDI hfdi, char* cabinetName, char* cabinetPath, int /*flags*/, PFNFDINOTIFY notify,
             PFNFDIDECRYPT /*decrypt*/, void* pvUser) {
  if (hfdi == nullptr || cabinetName == nullptr || notify == nullptr) return 0;
  auto* context = static_cast<FdiContext*>(hfdi);
  CopyRun run(*context, cabinetPath ? cabinetPath : "", cabinetName, notify, pvUser);
  return run.Run() ? 1 : 0;
}

BOOL FDIDestroy(HFDI hfdi) {
  if (hfdi == nullptr) return 0;
  auto* context = static_cast<FdiContext*>(hfdi);
  mspack_destroy_cab_decompressor(context->decompressor);
  PFNFREE free = context->free;
  context->~FdiContext();
  free(context);
  return 1;
}

}  // extern "C"

void FDISetBlockInflater(HFDI hfdi, CabinetBlockInflater* inflater) {
  if (hfdi != nullptr) static_cast<FdiContext*>(hfdi)->inflater = inflater;
}
