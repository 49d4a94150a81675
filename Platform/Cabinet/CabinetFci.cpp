// Writing cabinets over libgcab. Each added file is read through the
// caller's callbacks, into memory while it is small and the files held so far
// leave room, otherwise into a temporary file of its own (a cabinet of many
// small files makes no temporary file for each); FCIFlushCabinet lays the
// cabinet out with libgcab in one more temporary file and copies it, through
// the callbacks, to the cabinet's name. libgcab reads and compresses every
// file in that one write, so the write reports its progress through the
// status callback and stops when the callback asks it to.
#include <gio/gio.h>
#include <libgcab.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Platform/Cabinet/Cabinet.h"

namespace {

constexpr unsigned kCopyBlock = 32 * 1024;
constexpr unsigned kCallbackFailed = static_cast<unsigned>(-1);
// Files up to this size are held in memory, up to the total below.
constexpr size_t kHeldFileLimit = 256 * 1024;
constexpr size_t kHeldTotalLimit = 64 * 1024 * 1024;
// The cabinet is laid out as one folder, which counts its data blocks (32 KiB
// of data each) in 16 bits: no more data than that fits.
constexpr uint64_t kFolderDataLimit = 65535ull * 32768;
// The write reports its progress after every this many bytes of cabinet.
constexpr uint64_t kStatusEvery = 32 * 1024;
// The cabinet's output is buffered in pieces that hold a whole data block.
constexpr guint kOutputBuffer = 64 * 1024;

struct PendingFile {
  std::string TempName;  // empty: the data is held in Bytes
  std::vector<char> Bytes;
  std::string NameInCab;
  unsigned short Date = 0;
  unsigned short Time = 0;
  unsigned short Attributes = 0;
  TCOMP Compression = tcompTYPE_NONE;
};

struct FciContext {
  ERF* erf;
  PFNFREE free;
  PFNFCIOPEN open;
  PFNFCIREAD read;
  PFNFCIWRITE write;
  PFNFCICLOSE close;
  PFNFCIDELETE remove;
  PFNFCIGETTEMPFILE tempFile;
  CCAB ccab;
  void* pv;
  std::vector<PendingFile> files;
  size_t heldBytes = 0;   // data of the files held in memory
  uint64_t dataBytes = 0;  // data of every file taken
};

BOOL Fail(FciContext& c, int oper, int type = 0) {
  if (c.erf != nullptr) *c.erf = ERF{oper, type, 1};
  return 0;
}

template <typename T>
struct GUnref {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

bool NewTempName(FciContext& c, std::string& name) {
  // Room for a whole path: the temporary folder may lie deeper than a
  // cabinet's name field reaches.
  char buffer[PATH_MAX] = {};
  if (!c.tempFile(buffer, sizeof buffer, c.pv)) return false;
  buffer[sizeof buffer - 1] = '\0';
  name = buffer;
  return !name.empty();
}

// Copies everything readable from one handle to the other; false on a read
// or write failure (`readFailed` says which).
bool CopyHandle(FciContext& c, intptr_t from, intptr_t to, unsigned long& copied, bool& readFailed) {
  std::vector<char> block(kCopyBlock);
  copied = 0;
  for (;;) {
    int err = 0;
    const unsigned got = c.read(from, block.data(), kCopyBlock, &err, c.pv);
    if (got == kCallbackFailed || err != 0) {
      readFailed = true;
      return false;
    }
    if (got == 0) return true;
    if (c.write(to, block.data(), got, &err, c.pv) != got || err != 0) {
      readFailed = false;
      return false;
    }
    copied += got;
  }
}

void DeleteFile(FciContext& c, const std::string& name) {
  int err = 0;
  std::string copy = name;
  c.remove(copy.data(), &err, c.pv);
}

GDateTime* DosDateTime(unsigned short date, unsigned short time) {
  const int year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  const int hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  GDateTime* when = g_date_time_new_utc(year, month, day, hour, minute, second);
  return when != nullptr ? when : g_date_time_new_utc(1980, 1, 1, 0, 0, 0);
}

GCabFile* SourceOf(const PendingFile& pending) {
  if (pending.TempName.empty()) {
    GBytes* bytes = g_bytes_new(pending.Bytes.data(), pending.Bytes.size());
    GCabFile* file = gcab_file_new_with_bytes(pending.NameInCab.c_str(), bytes);
    g_bytes_unref(bytes);
    return file;
  }
  GPtr<GFile> source(g_file_new_for_path(pending.TempName.c_str()));
  return gcab_file_new_with_file(pending.NameInCab.c_str(), source.get());
}

// The cabinet as libgcab lays it out: one folder per run of files with the
// same compression.
bool BuildCabinet(FciContext& c, GCabCabinet* cabinet) {
  GCabFolder* folder = nullptr;
  TCOMP folderType = 0xFFFF;
  for (const PendingFile& pending : c.files) {
    const TCOMP type = pending.Compression & tcompMASK_TYPE;
    if (folder == nullptr || type != folderType) {
      folder = gcab_folder_new(type == tcompTYPE_MSZIP ? GCAB_COMPRESSION_MSZIP : GCAB_COMPRESSION_NONE);
      folderType = type;
      g_autoptr(GError) error = nullptr;
      const gboolean added = gcab_cabinet_add_folder(cabinet, folder, &error);
      g_object_unref(folder);  // the cabinet holds it
      if (!added) return false;
    }
    GPtr<GCabFile> file(SourceOf(pending));
    GDateTime* when = DosDateTime(pending.Date, pending.Time);
    gcab_file_set_date_time(file.get(), when);
    g_date_time_unref(when);
    gcab_file_set_attributes(file.get(), pending.Attributes);
    g_autoptr(GError) error = nullptr;
    if (!gcab_folder_add_file(folder, file.get(), FALSE, nullptr, &error)) return false;
  }
  return true;
}

// What the cabinet write has done, told to the caller's status callback as
// statusFile (cb1: cabinet bytes written, cb2: file bytes compressed, both
// since the last report) when each file's data begins and after every
// kStatusEvery bytes of cabinet. libgcab does not say how far into a file it
// is: the bytes written since the file began stand for that, up to the file's
// size. An answer of -1 cancels the write.
class WriteProgress {
 public:
  WriteProgress(PFNFCISTATUS status, void* pv) : status_(status), pv_(pv) {}
  GCancellable* Cancellable() const { return cancellable_.get(); }
  bool Stopped() const { return stopped_; }

  void FileBegins(uint64_t size) {
    filesDone_ += fileSize_;
    fileSize_ = size;
    fileBegan_ = written_;
    Report();
  }
  void Wrote(uint64_t bytes) {
    written_ += bytes;
    if (written_ - reportedWritten_ >= kStatusEvery) Report();
  }
  void Finished() { FileBegins(0); }

 private:
  void Report() {
    if (status_ == nullptr || stopped_) return;
    const uint64_t fileBytes = filesDone_ + std::min(fileSize_, written_ - fileBegan_);
    const long answer = status_(statusFile, written_ - reportedWritten_, fileBytes - reportedFileBytes_, pv_);
    reportedWritten_ = written_;
    reportedFileBytes_ = fileBytes;
    if (answer != -1) return;
    stopped_ = true;
    g_cancellable_cancel(cancellable_.get());
  }

  PFNFCISTATUS status_;
  void* pv_;
  GPtr<GCancellable> cancellable_{g_cancellable_new()};
  bool stopped_ = false;
  uint64_t written_ = 0, reportedWritten_ = 0;  // cabinet bytes
  uint64_t filesDone_ = 0, fileSize_ = 0, fileBegan_ = 0, reportedFileBytes_ = 0;
};

gboolean NoteFileBegins(GCabFile* file, gpointer progress) {
  static_cast<WriteProgress*>(progress)->FileBegins(gcab_file_get_size(file));
  return TRUE;
}

}  // namespace

// The cabinet's output: a buffered stream onto the temporary file (libgcab
// seeks back to complete the headers) that counts what goes through it.
// libgcab takes every write as complete, so each one is.
struct CabinetOutput {
  GBufferedOutputStream parent;
  WriteProgress* progress;
};
struct CabinetOutputClass {
  GBufferedOutputStreamClass parent;
};
G_DEFINE_TYPE(CabinetOutput, cabinet_output, G_TYPE_BUFFERED_OUTPUT_STREAM)

static gssize cabinet_output_write(GOutputStream* stream, const void* buffer, gsize count, GCancellable* cancellable,
                                   GError** error) {
  const auto write = G_OUTPUT_STREAM_CLASS(cabinet_output_parent_class)->write_fn;
  gsize written = 0;
  while (written < count) {
    const gssize part = write(stream, static_cast<const char*>(buffer) + written, count - written, cancellable, error);
    if (part < 0) return -1;
    written += static_cast<gsize>(part);
  }
  reinterpret_cast<CabinetOutput*>(stream)->progress->Wrote(written);
  return static_cast<gssize>(written);
}

static void cabinet_output_class_init(CabinetOutputClass* type) {
  G_OUTPUT_STREAM_CLASS(type)->write_fn = cabinet_output_write;
}

static void cabinet_output_init(CabinetOutput* output) { output->progress = nullptr; }

namespace {

GOutputStream* NewCabinetOutput(GOutputStream* file, WriteProgress& progress) {
  auto* output = static_cast<CabinetOutput*>(g_object_new(cabinet_output_get_type(), "base-stream", file,
                                                                  "buffer-size", kOutputBuffer, nullptr));
  output->progress = &progress;
  return G_OUTPUT_STREAM(output);
}

// The system error of a failed write that libgcab or GIO gives back: a full
// disk is told as such, whatever else failed is 0.
int WriteErrorType(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE) ? ENOSPC : 0;
}

// Writes the cabinet into a temporary file; false with the error kind and,
// for a full disk, the system error.
bool WriteCabinet(FciContext& c, const std::string& tempName, PFNFCISTATUS status, int& oper, int& type) {
  GPtr<GCabCabinet> cabinet(gcab_cabinet_new());
  if (!BuildCabinet(c, cabinet.get())) {
    oper = FCIERR_MCI_FAIL;
    return false;
  }
  // The temporary file is written where it stands: replacing it would lay
  // the cabinet out in a file of the library's own naming beside it first.
  GPtr<GFile> target(g_file_new_for_path(tempName.c_str()));
  g_autoptr(GError) error = nullptr;
  GPtr<GFileIOStream> file(g_file_open_readwrite(target.get(), nullptr, &error));
  if (!file) {
    oper = FCIERR_TEMP_FILE;
    return false;
  }
  WriteProgress progress(status, c.pv);
  GPtr<GOutputStream> out(NewCabinetOutput(g_io_stream_get_output_stream(G_IO_STREAM(file.get())), progress));
  const gboolean written = gcab_cabinet_write(cabinet.get(), out.get(), NoteFileBegins, nullptr, &progress,
                                              progress.Cancellable(), &error);
  if (written) progress.Finished();
  g_autoptr(GError) closeError = nullptr;
  const gboolean closed = g_output_stream_close(out.get(), nullptr, &closeError);
  if (progress.Stopped()) {
    oper = FCIERR_USER_ABORT;
    return false;
  }
  type = WriteErrorType(written ? closeError : error);
  if (!written && type == 0) {
    oper = error != nullptr && error->domain == G_IO_ERROR ? FCIERR_READ_SRC : FCIERR_MCI_FAIL;
    return false;
  }
  if (!written || !closed) {
    oper = FCIERR_TEMP_FILE;
    return false;
  }
  return true;
}

// Copies the laid-out cabinet to szCabPath + szCab through the callbacks.
bool DeliverCabinet(FciContext& c, const std::string& tempName, unsigned long& size) {
  std::string cabName = std::string(c.ccab.szCabPath) + c.ccab.szCab;
  int err = 0;
  const intptr_t from = c.open(const_cast<char*>(tempName.c_str()), kCabOpenBinary | kCabOpenRead, 0, &err, c.pv);
  if (from == -1) return false;
  const intptr_t to = c.open(cabName.data(), kCabOpenBinary | kCabOpenReadWrite | kCabOpenCreate | kCabOpenTruncate,
                             0600, &err, c.pv);
  if (to == -1) {
    c.close(from, &err, c.pv);
    return false;
  }
  bool readFailed = false;
  const bool copied = CopyHandle(c, from, to, size, readFailed);
  c.close(from, &err, c.pv);
  err = 0;
  c.close(to, &err, c.pv);
  return copied && err == 0;
}

void DropPendingFiles(FciContext& c) {
  for (const PendingFile& pending : c.files)
    if (!pending.TempName.empty()) DeleteFile(c, pending.TempName);
  c.files.clear();
  c.heldBytes = 0;
  c.dataBytes = 0;
}

enum class THeldRead { Whole, TooLarge, Failed };

// Reads the source into memory while it stays within what may be held.
THeldRead ReadIntoMemory(FciContext& c, intptr_t source, PendingFile& pending) {
  const size_t room = std::min(kHeldFileLimit, kHeldTotalLimit - std::min(c.heldBytes, kHeldTotalLimit));
  std::vector<char> block(kCopyBlock);
  for (;;) {
    int err = 0;
    const unsigned got = c.read(source, block.data(), kCopyBlock, &err, c.pv);
    if (got == kCallbackFailed || err != 0) return THeldRead::Failed;
    if (got == 0) return THeldRead::Whole;
    pending.Bytes.insert(pending.Bytes.end(), block.data(), block.data() + got);
    if (pending.Bytes.size() > room) return THeldRead::TooLarge;
  }
}

// Writes what was read so far and the rest of the source to a new temporary
// file; false with the error kind.
bool SpillToTempFile(FciContext& c, intptr_t source, PendingFile& pending, unsigned long& copied, int& oper) {
  int err = 0;
  if (!NewTempName(c, pending.TempName)) {
    oper = FCIERR_TEMP_FILE;
    return false;
  }
  const intptr_t temp = c.open(pending.TempName.data(),
                               kCabOpenBinary | kCabOpenReadWrite | kCabOpenCreate | kCabOpenExclusive, 0600, &err, c.pv);
  if (temp == -1) {
    pending.TempName.clear();
    oper = FCIERR_TEMP_FILE;
    return false;
  }
  const auto held = static_cast<unsigned>(pending.Bytes.size());
  bool readFailed = false;
  bool ok = held == 0 || (c.write(temp, pending.Bytes.data(), held, &err, c.pv) == held && err == 0);
  if (ok) ok = CopyHandle(c, source, temp, copied, readFailed);
  copied += held;
  pending.Bytes.clear();
  int closeErr = 0;
  c.close(temp, &closeErr, c.pv);
  if (!ok) {
    DeleteFile(c, pending.TempName);
    oper = readFailed ? FCIERR_READ_SRC : FCIERR_TEMP_FILE;
  }
  return ok;
}

}  // namespace

extern "C" {

HFCI FCICreate(ERF* erf, PFNFCIFILEPLACED /*filePlaced*/, PFNALLOC alloc, PFNFREE free, PFNFCIOPEN open,
               PFNFCIREAD read, PFNFCIWRITE write, PFNFCICLOSE close, PFNFCISEEK seek, PFNFCIDELETE remove,
               PFNFCIGETTEMPFILE tempFile, CCAB* ccab, void* pv) {
  if (!alloc || !free || !open || !read || !write || !close || !seek || !remove || !tempFile || ccab == nullptr) {
    if (erf != nullptr) *erf = ERF{FCIERR_ALLOC_FAIL, 0, 1};
    return nullptr;
  }
  if (ccab->cbReserveCFHeader != 0 || ccab->cbReserveCFFolder != 0 || ccab->cbReserveCFData != 0) {
    if (erf != nullptr) *erf = ERF{FCIERR_MCI_FAIL, 0, 1};
    return nullptr;
  }
  void* memory = alloc(sizeof(FciContext));
  if (memory == nullptr) {
    if (erf != nullptr) *erf = ERF{FCIERR_ALLOC_FAIL, 0, 1};
    return nullptr;
  }
  auto* context = new (memory) FciContext{erf, free, open, read, write, close, remove, tempFile, *ccab, pv, {}};
  context->ccab.szCab[kCabNameFieldSize - 1] = context->ccab.szCabPath[kCabNameFieldSize - 1] = '\0';
  if (erf != nullptr) *erf = ERF{FCIERR_NONE, 0, 0};
  return context;
}

BOOL FCIAddFile(HFCI hfci, char* sourceFile, char* nameInCab, BOOL /*execute*/,
                PFNFCIGETNEXTCABINET /*nextCabinet*/, PFNFCISTATUS /*status*/, PFNFCIGETOPENINFO openInfo,
                TCOMP compression) {
  if (hfci == nullptr) return 0;
  FciContext& c = *static_cast<FciContext*>(hfci);
  const TCOMP type = compression & tcompMASK_TYPE;
  if (type != tcompTYPE_NONE && type != tcompTYPE_MSZIP) return Fail(c, FCIERR_BAD_COMPR_TYPE);
  if (sourceFile == nullptr || nameInCab == nullptr || openInfo == nullptr) return Fail(c, FCIERR_OPEN_SRC);
  // A stored name and its terminating zero fit in one name field; a longer
  // name would make the whole cabinet unreadable.
  if (std::strlen(nameInCab) >= kCabNameFieldSize) return Fail(c, FCIERR_CAB_FORMAT_LIMIT);
  // Past the count the cabinet's header can hold, the count would wrap and
  // every reader would see only what lies beyond the wrap.
  if (c.files.size() >= kCabFileCountLimit) return Fail(c, FCIERR_CAB_FORMAT_LIMIT);
  PendingFile pending;
  pending.NameInCab = nameInCab;
  pending.Compression = compression;
  int err = 0;
  const intptr_t source = openInfo(sourceFile, &pending.Date, &pending.Time, &pending.Attributes, &err, c.pv);
  if (source == -1) return Fail(c, FCIERR_OPEN_SRC, err);
  unsigned long copied = pending.Bytes.size();
  int oper = FCIERR_READ_SRC;
  bool ok = true;
  switch (ReadIntoMemory(c, source, pending)) {
    case THeldRead::Whole:
      copied = pending.Bytes.size();
      c.heldBytes += pending.Bytes.size();
      break;
    case THeldRead::TooLarge: ok = SpillToTempFile(c, source, pending, copied, oper); break;
    case THeldRead::Failed: ok = false; break;
  }
  int closeErr = 0;
  c.close(source, &closeErr, c.pv);
  // A file that would take the cabinet past what its folder can count is
  // refused (the rest stays); written, its block count would wrap and the
  // cabinet could not be read back.
  if (ok && c.dataBytes + copied > kFolderDataLimit) {
    if (pending.TempName.empty()) c.heldBytes -= pending.Bytes.size();
    DeleteFile(c, pending.TempName);
    ok = false;
    oper = FCIERR_CAB_FORMAT_LIMIT;
  }
  if (!ok) return Fail(c, oper);
  c.dataBytes += copied;
  c.files.push_back(std::move(pending));
  return 1;
}

BOOL FCIFlushFolder(HFCI hfci, PFNFCIGETNEXTCABINET /*nextCabinet*/, PFNFCISTATUS /*status*/) {
  // Folders are laid out when the cabinet is flushed.
  return hfci != nullptr ? 1 : 0;
}

BOOL FCIFlushCabinet(HFCI hfci, BOOL /*getNextCab*/, PFNFCIGETNEXTCABINET /*nextCabinet*/, PFNFCISTATUS status) {
  if (hfci == nullptr) return 0;
  FciContext& c = *static_cast<FciContext*>(hfci);
  std::string tempName;
  if (!NewTempName(c, tempName)) {
    DropPendingFiles(c);
    return Fail(c, FCIERR_TEMP_FILE);
  }
  int oper = FCIERR_NONE;
  int type = 0;
  unsigned long size = 0;
  bool ok = WriteCabinet(c, tempName, status, oper, type);
  if (ok && !DeliverCabinet(c, tempName, size)) {
    ok = false;
    oper = FCIERR_CAB_FILE;
  }
  DeleteFile(c, tempName);
  DropPendingFiles(c);
  if (!ok) return Fail(c, oper, type);
  if (status != nullptr && status(statusCabinet, size, size, c.pv) == -1) return Fail(c, FCIERR_USER_ABORT);
  if (c.erf != nullptr) *c.erf = ERF{FCIERR_NONE, 0, 0};
  return 1;
}

BOOL FCIDestroy(HFCI hfci) {
  if (hfci == nullptr) return 0;
  auto* context = static_cast<FciContext*>(hfci);
  DropPendingFiles(*context);
  PFNFREE free = context->free;
  context->~FciContext();
  free(context);
  return 1;
}

}  // extern "C"
