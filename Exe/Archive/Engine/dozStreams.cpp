/*
 * Implements the engine's streams: files with read-ahead and kernel-side copies, growable memory,
 * filters that deflate, inflate, store or checksum data around another stream, and temporary
 * archives that replace their target on release. The file streams keep failed system calls as a
 * last error and answer with a short count, which ReadBuffer and WriteBuffer turn into exceptions.
 * The copy loops pump messages and look at a cancel flag between pieces. The deflate and inflate
 * filters note where they left the underlying stream and seek back there, so others may move it
 * between calls. Compression ends with Finish and a temporary stream with Release; their
 * destructors make that call when the owner has not.
 */
#include "Exe/Archive/Engine/dozStreams.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozCrypt.h"
#include "Exe/Archive/Engine/dozGbls.h"

namespace {

constexpr int32_t kCopyBufferSize = 131072;
constexpr int32_t kStoreBufferSize = 102400;
constexpr int32_t kDiscardBufferSize = 4096;
// Memory blocks grow to a multiple of this, so that many small writes cost few reallocations.
constexpr int32_t kMemoryDelta = 8192;

// Refuses an offset that would not survive narrowing to the 32-bit positions the memory streams
// keep.
void CheckInt32Offset(int64_t offset) {
  if (offset < INT32_MIN || offset > INT32_MAX) throw ERangeError();
}

// Limits a 64-bit count to one piece: 300000 bytes with a limit of 131072 go as 131072, 131072 and
// 37856.
int32_t ToChunk(int64_t count, int32_t limit) {
  return static_cast<int32_t>(std::min<int64_t>(count, limit));
}

}  // namespace

// Asks the kernel how many pages of the byte range are in its cache and in what state. A kernel
// without this call, or another failure, gives no value, so callers must be ready to do without
// the answer.
std::optional<TCachedPages> CachedPagesOf(int handle, int64_t offset, int64_t length) {
#ifdef SYS_cachestat
  constexpr long kCachestatCall = SYS_cachestat;
#else
  // Used when the system headers do not name the call; a kernel that lacks it fails it, which ends
  // as no value.
  constexpr long kCachestatCall = 451;
#endif
  // Both structs mirror the layout the kernel expects for this call, so the order and width of
  // their fields must stay as they are.
  struct {
    uint64_t Offset, Length;
  } range{static_cast<uint64_t>(offset), static_cast<uint64_t>(length)};
  struct {
    uint64_t Cached, Dirty, UnderWriteBack, Evicted, RecentlyEvicted;
  } state{};
  if (::syscall(kCachestatCall, handle, &range, &state, 0) != 0) return std::nullopt;
  return TCachedPages{state.Cached, state.Dirty, state.UnderWriteBack};
}

// ---- TStream32 --------------------------------------------------------------

int64_t TStream32::GetSize() {
  // Measures by seeking to the end and back, so a stream with its own Seek gets the size as that
  // Seek sees it: TExeFileStream reports its size without the stub.
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream32::SetSize(int64_t) {}

// errno is cleared first: a short read at the end of a file sets none, and an
// old value (a full disk long ago) must not be taken as the reason.
void TStream32::ReadBuffer(void* buffer, int32_t count) {
  if (count == 0) return;
  errno = 0;
  if (Read(buffer, count) != count) throw EReadError("Stream read error", errno);
}

void TStream32::WriteBuffer(const void* buffer, int32_t count) {
  if (count == 0) return;
  errno = 0;
  // A short write counts as a failure of the whole, though the bytes that did go out stay written.
  if (Write(buffer, count) != count) throw EWriteError("Stream write error", errno);
}

// Calls the target's own callback with the target as argument. This lets a filter report through
// another stream, as TStoreStream does with its source.
void TStream32::DoProgress(TStream32& target) {
  if (target.ProgressProc) target.ProgressProc(target);
}

int64_t TStream32::CopyFrom(TStream32& source, int64_t count) {
  return CopyInChunks(source, count, /*stopAtShortRead=*/false);
}

// Copies count bytes from the source's position, where 0 stands for the whole source from its
// start; a caller with a true length of zero must not come here. CopyDirectly goes first and the
// buffered loop moves what it left. The answer is the number of bytes moved, which is below count
// after a cancel or, with stopAtShortRead, when the source ends early.
int64_t TStream32::CopyInChunks(TStream32& source, int64_t count, bool stopAtShortRead) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  if (count <= 0) return 0;
  // FCopyCancel points to this local when the stream has no flag of its own, so the loops need no
  // null test. It is cleared on each way out, since the local dies with this call.
  bool noCancel = false;
  FCopyCancel = CancelFlag != nullptr ? CancelFlag : &noCancel;
  int64_t copied = 0;
  try {
    copied = CopyDirectly(source, count);
    // The direct copy has moved both positions, so the loop below goes on from there with the
    // rest.
    count -= copied;
    std::vector<uint8_t> buffer(count > 0 ? static_cast<size_t>(ToChunk(count, kCopyBufferSize)) : 0);
    while (count > 0 && !*FCopyCancel) {
      PumpMessages();
      // Looked at again because pumping messages can be what sets the flag.
      if (*FCopyCancel) break;
      int32_t piece = ToChunk(count, static_cast<int32_t>(buffer.size()));
      // Here a short piece is written as it is and the first empty one ends the copy; without the
      // flag a missing byte raises EReadError from ReadBuffer.
      if (stopAtShortRead) {
        piece = source.Read(buffer.data(), piece);
        if (piece <= 0) break;
      } else {
        source.ReadBuffer(buffer.data(), piece);
      }
      WriteBuffer(buffer.data(), piece);
      count -= piece;
      copied += piece;
    }
  } catch (...) {
    FCopyCancel = nullptr;
    throw;
  }
  FCopyCancel = nullptr;
  return copied;
}

// The base stream knows no shortcut and copies nothing, which leaves the whole count to the
// buffered loop.
int64_t TStream32::CopyDirectly(TStream32&, int64_t) { return 0; }

// ---- THandleStream32, TFileStream32 -------------------------------------------

THandleStream32::THandleStream32(int handle) : FHandle(handle) {
  CancelFlag = nullptr;
  ProgressProc = nullptr;
}

// Marks both offsets as unknown, so that KnowPosition asks the system next time, and drops the
// read-ahead block, whose bytes may belong to another file once the handle changes.
void THandleStream32::ForgetPosition() {
  FPosition = FFileOffset = -1;
  FReadAheadLength = 0;
  FReadAheadChunk = kSmallestReadAhead;
}

// FPosition is where the stream stands and FFileOffset where the descriptor stands; they part
// after a seek, a write, a kernel-side copy or a buffered read. The system is asked just while
// FPosition is negative. For a descriptor that cannot seek, such as a pipe, this fails and Read
// and Write do nothing.
bool THandleStream32::KnowPosition() {
  if (FPosition >= 0) return true;
  const off_t offset = ::lseek(FHandle, 0, SEEK_CUR);
  if (offset < 0) {
    FLastError = errno;
    return false;
  }
  FPosition = FFileOffset = offset;
  return true;
}

// Brings the descriptor to the stream's position before a plain read; the system call is spared
// when the two agree.
bool THandleStream32::SettleFileOffset() {
  if (!KnowPosition()) return false;
  if (FFileOffset == FPosition) return true;
  if (::lseek(FHandle, static_cast<off_t>(FPosition), SEEK_SET) < 0) {
    FLastError = errno;
    // The unknown offset differs from each valid position, so the next read tries the seek again.
    FFileOffset = -1;
    return false;
  }
  FFileOffset = FPosition;
  return true;
}

// Reads once at the descriptor's offset and starts again when a signal interrupts. An error and
// the end of the file both give 0, but an error leaves its errno in FLastError. It moves
// FFileOffset alone; FPosition is the caller's affair.
ssize_t THandleStream32::ReadOnce(void* buffer, size_t count) {
  ssize_t got;
  do {
    got = ::read(FHandle, buffer, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    FLastError = errno;
    return 0;
  }
  FFileOffset += got;
  return got;
}

// Goes around the read-ahead block, straight into the caller's memory. It makes one read, so it
// may give less than asked before the file ends.
int32_t THandleStream32::SystemRead(void* buffer, int32_t count) {
  if (count <= 0 || !SettleFileOffset()) return 0;
  const auto got = static_cast<int32_t>(ReadOnce(buffer, static_cast<size_t>(count)));
  FPosition += got;
  return got;
}

// Serves what the read-ahead block holds at the stream's position. With a block of 8192 bytes from
// offset 1000 and the position at 9000, skip is 8000 and at most 192 bytes are given. A position
// outside the block gives 0.
int32_t THandleStream32::ReadFromBuffer(uint8_t* out, int32_t count) {
  const int64_t skip = FPosition - FReadAheadStart;
  if (FReadAheadLength == 0 || skip < 0 || skip >= FReadAheadLength) return 0;
  const int32_t take = std::min<int32_t>(count, FReadAheadLength - static_cast<int32_t>(skip));
  std::memcpy(out, FReadAhead.get() + skip, static_cast<size_t>(take));
  FPosition += take;
  return take;
}

// Reads on where the last piece ended double the next piece; a jump starts
// small again, so that looking at scattered headers reads little.
bool THandleStream32::FillBuffer(int32_t needed) {
  // Must be worked out before FReadAheadLength is cleared below.
  const bool onward = FReadAheadLength > 0 && FPosition == FReadAheadStart + FReadAheadLength;
  FReadAheadChunk = onward ? std::min(FReadAheadChunk * 2, kLargestReadAhead) : kSmallestReadAhead;
  // The block is at least as large as the request, so one full read can satisfy it.
  FReadAheadChunk = std::max(FReadAheadChunk, needed);
  // Cleared before the seek and the read, so that a failure leaves an empty block and not an old
  // one.
  FReadAheadLength = 0;
  if (!SettleFileOffset()) return false;
  // The block is replaced just when it is too small; its old bytes need no copy, as the length is
  // already 0.
  if (FReadAheadRoom < FReadAheadChunk) {
    FReadAhead = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(FReadAheadChunk));
    FReadAheadRoom = FReadAheadChunk;
  }
  FReadAheadStart = FPosition;
  FReadAheadLength = static_cast<int32_t>(ReadOnce(FReadAhead.get(), static_cast<size_t>(FReadAheadChunk)));
  return FReadAheadLength > 0;
}

// Gives first what the block holds, then gets the rest directly or through a refilled block. The
// result can be short, so a caller that needs the full count uses ReadBuffer, which throws
// instead.
int32_t THandleStream32::Read(void* buffer, int32_t count) {
  if (count <= 0 || !KnowPosition()) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t got = ReadFromBuffer(out, count);
  if (got < count) {
    // Large reads go straight into the caller's buffer.
    if (count - got >= kLargestReadAhead / 4)
      got += SystemRead(out + got, count - got);
    else if (FillBuffer(count - got))
      got += ReadFromBuffer(out + got, count - got);
  }
  if (got > 0) NotifyRead(count);
  return got;
}

// Without a callback the remaining total stays as it is. With one it is lowered first, so that the
// callback finds this read already taken off.
void THandleStream32::NotifyRead(int64_t count) {
  if (!OnRead) return;
  LowerRemaining(count);
  OnRead(*this);
}

namespace {

// The offsets go through locals because loff_t need not be the same type as int64_t. Passing
// offsets at all makes the kernel leave both descriptors' own offsets alone.
int64_t SystemCopyFileRange(int inFd, int64_t* inOffset, int outFd, int64_t* outOffset, size_t count) {
  loff_t in = *inOffset;
  loff_t out = *outOffset;
  const ssize_t copied = ::copy_file_range(inFd, &in, outFd, &out, count, 0);
  *inOffset = in;
  *outOffset = out;
  return copied;
}

// One kernel-side copy through the engine context's hook, or the system's;
// retried when a signal interrupts it.
int64_t CopyFileRange(int inFd, int64_t& inOffset, int outFd, int64_t& outOffset, size_t count) {
  const auto& hook = EngineContext().CopyFileRange;
  int64_t copied;
  do {
    copied = hook ? hook(inFd, &inOffset, outFd, &outOffset, count)
                  : SystemCopyFileRange(inFd, &inOffset, outFd, &outOffset, count);
  } while (copied < 0 && errno == EINTR);
  return copied;
}

// The kernel cannot copy between these two files at all.
bool CopyRefusedForTheseFiles(int error) {
  // Such errors come from the files or the kernel and would come again with the next piece.
  // Others, such as a full disk, are not taken as a refusal.
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EBADF;
}

}  // namespace

// Lets the kernel move bytes between two handle streams without passing them through this process.
// It gives 0 for another kind of source, after an earlier refusal or when a position is unknown.
// Whatever it leaves undone, CopyInChunks copies through its buffer.
int64_t THandleStream32::CopyDirectly(TStream32& source, int64_t count) {
  auto* from = dynamic_cast<THandleStream32*>(&source);
  if (from == nullptr || FDirectCopyRefused || !KnowPosition() || !from->KnowPosition()) return 0;
  // The copy writes at this stream's position and leaves both files'
  // offsets alone: only the streams' positions move.
  FReadAheadLength = 0;
  int64_t copied = 0;
  while (copied < count) {
    PumpMessages();
    if (*FCopyCancel) break;
    // The limit per call brings the message pump and the cancel flag round again during a long
    // copy.
    const auto piece = static_cast<size_t>(std::min(count - copied, kDirectCopyPiece));
    int64_t in = from->FPosition;
    int64_t out = FPosition;
    const int64_t moved = CopyFileRange(from->FHandle, in, FHandle, out, piece);
    // Zero means that the source gave nothing more. After an error the flag remembers whether this
    // way is closed for good; a passing error ends this call alone, and the buffered loop then
    // meets it or gets past it.
    if (moved <= 0) {
      if (moved < 0) FDirectCopyRefused = CopyRefusedForTheseFiles(errno);
      break;
    }
    from->FPosition += moved;
    FPosition += moved;
    copied += moved;
    StartWriteBackBehind();
    from->LetGoOfPagesBehind();
    from->NotifyRead(moved);
  }
  return copied;
}

namespace {

// Sends up to count bytes of the file from position to the null device;
// answers the bytes sent, with error the errno of a failed call (else 0).
int64_t SendToNullDevice(int handle, int64_t position, int64_t count, int& error) {
  const int device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // A missing null device is reported as ENOSYS, one of the errors that send ReadThrough to its
  // buffer.
  error = device < 0 ? ENOSYS : 0;
  int64_t sent = 0;
  while (sent < count && error == 0) {
    // The call moves this copy of the offset and not the descriptor's, so each piece starts from
    // position plus what was sent.
    off_t from = static_cast<off_t>(position + sent);
    const auto piece = static_cast<size_t>(std::min(count - sent, THandleStream32::kDirectCopyPiece));
    const ssize_t moved = ::sendfile(device, handle, &from, piece);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) error = errno;
    if (moved <= 0) break;
    sent += moved;
  }
  if (device >= 0) ::close(device);
  return sent;
}

}  // namespace

// Runs through count bytes from the position and discards them, so that the file is read and
// progress reported without the data reaching this process. The answer is below count at the end
// of the file or after an error. The slower way through a buffer is taken just when nothing was
// sent and the error says the kernel cannot do it.
int64_t THandleStream32::ReadThrough(int64_t count) {
  if (count <= 0 || !KnowPosition()) return 0;
  int error = 0;
  int64_t done = SendToNullDevice(FHandle, FPosition, count, error);
  if (error != 0) FLastError = error;
  FPosition += done;
  if (done > 0) NotifyRead(done);
  if (done > 0 || !CopyRefusedForTheseFiles(error)) return done;
  // Where the kernel cannot send from this file, the bytes pass through a
  // small buffer.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kLargestReadAhead)));
  while (done < count) {
    const int32_t n = Read(buffer.data(), static_cast<int32_t>(std::min<int64_t>(count - done, buffer.size())));
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int32_t THandleStream32::Write(const void* buffer, int32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // The read-ahead block may hold old bytes of the range written now, so it is dropped.
  FReadAheadLength = 0;
  if (count <= 0 || !KnowPosition()) return 0;
  // Written at the stream's position: going back to finish a header and on
  // again costs no seek. The file's offset stays where it was.
  int32_t written = 0;
  // One call may take just a part, so the loop goes on until all is out, an error comes or nothing
  // more is taken. The position then moves by what was really written, and a short result tells
  // the caller how far it got.
  while (written < count) {
    const ssize_t put =
        ::pwrite(FHandle, bytes + written, static_cast<size_t>(count - written), static_cast<off_t>(FPosition + written));
    if (put < 0) {
      if (errno == EINTR) continue;
      FLastError = errno;
      break;
    }
    if (put == 0) break;
    written += static_cast<int32_t>(put);
  }
  FPosition += written;
  StartWriteBackBehind();
  return written;
}

// Turns on StartWriteBackBehind, counting from the file's start; a negative FWriteBackFrom keeps
// it off.
void THandleStream32::WriteBackAsWritten() { FWriteBackFrom = 0; }

// The same kind of switch for LetGoOfPagesBehind, set on the stream that is copied from.
void THandleStream32::LetGoOfCopiedPages() { FLetGoFrom = 0; }

// Drops copied pages from the page cache a piece at a time, so that a long copy need not fill the
// cache with data nobody reads again.
void THandleStream32::LetGoOfPagesBehind() {
  if (FLetGoFrom < 0) return;
  // Copies go forward; after a jump back the pages are let go from there on.
  if (FPosition < FLetGoFrom) FLetGoFrom = FPosition;
  const int64_t length = FPosition - FLetGoFrom;
  if (length < kWriteBackPiece) return;
  const std::optional<TCachedPages> pages = CachedPagesOf(FHandle, FLetGoFrom, length);
  // Pages go just when the kernel reports none in the range as dirty or on its way to the disk;
  // without an answer they stay. The start moves on in both cases, so the next call looks at the
  // bytes after this range.
  if (pages && pages->Dirty == 0 && pages->UnderWriteBack == 0)
    ::posix_fadvise(FHandle, static_cast<off_t>(FLetGoFrom), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
  FLetGoFrom = FPosition;
}

// Starts writing out what has come since the last call, once a full piece has gathered, and does
// not wait for it to reach the disk. This spreads the disk's work over the whole write instead of
// leaving it all to the end.
void THandleStream32::StartWriteBackBehind() {
  if (FWriteBackFrom < 0 || FPosition - FWriteBackFrom < kWriteBackPiece) return;
  // The page the position is in may still be filled: it goes with the next piece.
  static const int64_t pageSize = ::sysconf(_SC_PAGESIZE);
  // Rounds down to a page: with pages of 4096 bytes a position of 10000 gives 8192, and the last
  // 1808 bytes wait.
  const int64_t end = FPosition / pageSize * pageSize;
  ::sync_file_range(FHandle, static_cast<off_t>(FWriteBackFrom), static_cast<off_t>(end - FWriteBackFrom),
                    SYNC_FILE_RANGE_WRITE);
  FWriteBackFrom = end;
}

// From the start or the known position this just sets FPosition; the next plain read moves the
// descriptor. The end has to be asked from the system, as no size is kept here. The read-ahead
// block survives a seek, so going back into it costs no read. A failure gives -1 and leaves the
// position unchanged.
int64_t THandleStream32::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == soEnd) {
    const off_t position = ::lseek(FHandle, static_cast<off_t>(offset), SEEK_END);
    if (position < 0) {
      FLastError = errno;
      return -1;
    }
    FPosition = FFileOffset = position;
    return position;
  }
  if (origin == soCurrent && !KnowPosition()) return -1;
  const int64_t position = origin == soBeginning ? offset : FPosition + offset;
  if (position < 0) {
    FLastError = EINVAL;
    return -1;
  }
  FPosition = position;
  return position;
}

// Leaves the position at the new end of the file, unlike the memory stream, which keeps its
// position where it can.
void THandleStream32::SetSize(int64_t newSize) {
  // The file ends where the (possibly overridden) Seek puts the position, so
  // a stream that hides a leading part of its file cuts after it.
  Seek(newSize, soBeginning);
  FReadAheadLength = 0;
  if (!KnowPosition() || ::ftruncate(FHandle, static_cast<off_t>(FPosition)) != 0) {
    FLastError = errno;
    throw EStreamError(std::string("Cannot set the file size: ") + std::strerror(errno), errno);
  }
}

// Does not throw when the file cannot be opened: the handle is then -1 and FLastError holds the
// reason, so callers must look at the handle.
TFileStream32::TFileStream32(const std::string& fileName, uint16_t mode) : THandleStream32(-1) {
  Open(fileName, mode);
}

// A file opened for reading is opened without waiting and must be a plain
// file: a FIFO put where a file was would otherwise hold the run until some
// writer comes, and a socket or device has no file's data.
void TFileStream32::Open(const std::string& fileName, uint16_t mode) {
  FFileName = fileName;
  // The lowest two bits of a mode are the access; others, such as fmShareDenyWrite, play no part
  // here. fmCreate has to be compared as a whole value first, because masked with 3 it would pass
  // for an access.
  const bool reading = mode != fmCreate && (mode & 3) == fmOpenRead;
  int flags = O_CLOEXEC;
  if (mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    static constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDWR};
    flags |= kAccess[mode & 3];
  }
  if (reading) flags |= O_NONBLOCK;  // changes nothing for a plain file
  FHandle = ::open(fileName.c_str(), flags, 0666);
  ForgetPosition();
  if (FHandle < 0) {
    FLastError = errno;
    return;
  }
  // A folder opens for reading on Linux, but it is not a file.
  struct stat& st = FOpenedStatus;
  // Cleared here and again on refusal, so that a status is kept for an accepted file alone.
  st = {};
  if (::fstat(FHandle, &st) == 0 && (S_ISDIR(st.st_mode) || (reading && !S_ISREG(st.st_mode)))) {
    ::close(FHandle);
    FHandle = -1;
    FLastError = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    st = {};
    return;
  }
  // A newly opened file stands at offset 0, which spares asking the system for it.
  KnowOffset(0);
}

TFileStream32::~TFileStream32() { CloseHandle(); }

// May be called repeatedly: after the first call the handle is -1 and nothing is closed twice.
void TFileStream32::CloseHandle() {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  ForgetPosition();
}

// ---- memory streams -----------------------------------------------------------

void TCustomMemoryStream32::SetPointer(uint8_t* memory, int32_t size) {
  FMemory = memory;
  FSize = size;
}

int32_t TCustomMemoryStream32::Read(void* buffer, int32_t count) {
  if (FPosition < 0 || count <= 0) return 0;
  // A position past the end reads nothing: with a size of 10 and a position of 12 this is -2.
  const int32_t available = std::min(count, FSize - FPosition);
  if (available <= 0) return 0;
  std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(available));
  FPosition += available;
  return available;
}

// The position may land before the start or past the end. Read gives nothing in either place;
// TMemoryStream32::Write refuses the first and fills the gap left by the second with zeros.
int64_t TCustomMemoryStream32::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize;
  const int64_t position = base + offset;
  CheckInt32Offset(position);
  FPosition = static_cast<int32_t>(position);
  return FPosition;
}

TMemoryStream32::~TMemoryStream32() { Clear(); }

void TMemoryStream32::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

// Rounds the wanted capacity up and hands it back through the reference: 10000 becomes 16384. A
// value equal to the current size is taken as it stands. A capacity of 0 frees the block and gives
// null.
uint8_t* TMemoryStream32::Realloc(int32_t& newCapacity) {
  if (newCapacity > 0 && newCapacity != FSize) {
    // Worked out in 64 bits, since rounding up near the 32-bit limit would overflow.
    const int64_t rounded = (static_cast<int64_t>(newCapacity) + kMemoryDelta - 1) /
                            kMemoryDelta * kMemoryDelta;
    if (rounded > INT32_MAX) throw EStreamError("Out of memory while expanding memory stream");
    newCapacity = static_cast<int32_t>(rounded);
  }
  if (newCapacity == FCapacity) return FMemory;
  if (newCapacity <= 0) {
    std::free(FMemory);
    return nullptr;
  }
  auto* memory = static_cast<uint8_t*>(std::realloc(FMemory, static_cast<size_t>(newCapacity)));
  // A failed realloc leaves the old block valid. SetCapacity has assigned nothing yet when this
  // throws, so the stream keeps its data.
  if (memory == nullptr) throw EStreamError("Out of memory while expanding memory stream");
  return memory;
}

void TMemoryStream32::SetCapacity(int32_t newCapacity) {
  // Has to come before the capacity is stored, because Realloc changes newCapacity to the rounded
  // value.
  FMemory = Realloc(newCapacity);
  FCapacity = newCapacity;
}

int32_t TMemoryStream32::Write(const void* buffer, int32_t count) {
  if (FPosition < 0 || count <= 0) return 0;
  // Compared by subtraction, as the sum of position and count could overflow before it is tested.
  if (count > INT32_MAX - FPosition) throw EStreamError("Out of memory while expanding memory stream");
  const int32_t end = FPosition + count;
  if (end > FSize) {
    if (end > FCapacity) SetCapacity(end);
    // A gap left by seeking past the end reads as zeros.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

// Bytes gained are zeroed, including those that lay unused in the block before. A position beyond
// a smaller size is pulled back to the new end; otherwise it stays.
void TMemoryStream32::SetSize(int64_t newSize) {
  CheckInt32Offset(newSize);
  if (newSize < 0) throw ERangeError();
  const int32_t oldPosition = FPosition;
  const int32_t oldSize = FSize;
  SetCapacity(static_cast<int32_t>(newSize));
  FSize = static_cast<int32_t>(newSize);
  if (FSize > oldSize) std::memset(FMemory + oldSize, 0, static_cast<size_t>(FSize - oldSize));
  if (oldPosition > FSize) Seek(0, soEnd);
}

// Replaces the content by the whole of the other stream. A size that does not fit 32 bits raises
// ERangeError in SetSize, before a byte is read.
void TMemoryStream32::LoadFromStream(TStream32& stream) {
  stream.SetPosition(0);
  const int64_t count = stream.GetSize();
  SetSize(count);
  if (count != 0) stream.ReadBuffer(FMemory, static_cast<int32_t>(count));
}

// When the file cannot be opened the stream keeps what it had and no error is raised.
void TMemoryStream32::LoadFromFile(const std::string& fileName) {
  TFileStream32 file(fileName, fmOpenRead | fmShareDenyWrite);
  if (file.Handle() >= 0) LoadFromStream(file);
}

// ---- TMainCommentStream ---------------------------------------------------------

int64_t TMainCommentStream::LoadFrom(const std::string& archiveName, TStream32& stream,
                                     int64_t count) {
  SetSize(0);
  ArchiveName = archiveName;
  // Noted before the copy moves the source on.
  CommentPos = stream.Position();
  // An empty comment copies nothing (CopyFrom would take 0 as "everything").
  const int64_t copied = count > 0 ? CopyFrom(stream, count) : 0;
  // The copy comes in through Write, which sets the flag, so it is cleared afterwards: a comment
  // just loaded is not a changed one.
  Modified = false;
  SetPosition(0);
  return copied;
}

// The string gets all the bytes, but the length returned is cut to 65535, the largest value the
// two-byte comment length of a ZIP archive can hold.
uint16_t TMainCommentStream::ReadComment(std::string& comment) {
  comment.assign(reinterpret_cast<const char*>(FMemory), static_cast<size_t>(FSize));
  FPosition = 0;
  return static_cast<uint16_t>(std::min<int32_t>(FSize, 0xFFFF));
}

int32_t TMainCommentStream::Read(void* buffer, int32_t count) {
  // The comment is always read whole, from its start.
  FPosition = 0;
  return TMemoryStream32::Read(buffer, count);
}

int32_t TMainCommentStream::Write(const void* buffer, int32_t count) {
  const int32_t written = TMemoryStream32::Write(buffer, count);
  if (written > 0) Modified = true;
  return written;
}

// ---- TCustomStream -----------------------------------------------------------------

TCustomStream::TCustomStream(TStream32& strm)
    : FStrm(strm), FStrmPos(strm.Position()) {
  // zlib takes the memory for its state through these two; calloc hands it out zeroed.
  FZRec.zalloc = [](voidpf, uInt items, uInt size) -> voidpf { return std::calloc(items, size); };
  FZRec.zfree = [](voidpf, voidpf address) { std::free(address); };
  FZRec.opaque = nullptr;
}

// The block is made at the first use, so a filter that never needs it costs no memory. Its bytes
// are undefined until something is read or packed into it.
uint8_t* TCustomStream::Buffer() {
  if (!FBuffer) FBuffer = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
  return FBuffer.get();
}

// The register holds the raw running value. The filters below start it with 0xFFFFFFFF for 32 bits
// and with 0 for 16, and the 32-bit value has to be inverted at the end to give the usual CRC-32.
void TCustomStream::StartCrc(uint32_t startCrc, uint8_t width) {
  ZExt.CrcWidth = width;
  ZExt.Crc = startCrc;
}

void TCustomStream::UpdateCrc(const uint8_t* data, size_t length) {
  if (ZExt.CrcWidth == 16)
    ZExt.Crc = UpdateCrc16(static_cast<uint16_t>(ZExt.Crc), data, length);
  else
    ZExt.Crc = UpdateCrc32(ZExt.Crc, data, length);
}

// ---- TByteBuffer, TDeflateWorkspace -------------------------------------------------

void TByteBuffer::Reserve(size_t capacity) {
  // A smaller wish changes nothing, so a shared workspace keeps its block from one stream to the
  // next. When the block is replaced the held bytes move along, and pointers taken from it earlier
  // become invalid.
  if (capacity <= FCapacity) return;
  std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
  if (FSize > 0) std::memcpy(block.get(), FData.get(), FSize);
  FData = std::move(block);
  FCapacity = capacity;
}

// Keeps one compressor and makes a new one when the level changes. The reference is good until a
// call with another level.
TWholeBufferDeflater& TDeflateWorkspace::CompressorFor(int zlibLevel) {
  if (!FCompressor || FCompressorLevel != zlibLevel) {
    FCompressor = std::make_unique<TWholeBufferDeflater>(zlibLevel);
    FCompressorLevel = zlibLevel;
  }
  return *FCompressor;
}

// ---- TCompressStream ---------------------------------------------------------------

int DeflateLevel(TDeflateType type) {
  switch (type) {
    // Level 0 wraps the data in stored blocks, and a stream with it does not gather its input.
    case dtDeflateS: return 0;
    case dtDeflateF: return 1;
    case dtDeflateX: return 9;
    case dtDeflateN:
    default: return Z_DEFAULT_COMPRESSION;
  }
}

TCompressStream::TCompressStream(TStream32& target, TDeflateType deflateType, int strategy,
                                 TDeflateWorkspace* workspace)
    : TCustomStream(target),
      FOwnWork(workspace != nullptr ? nullptr : std::make_unique<TDeflateWorkspace>()),
      FWork(workspace != nullptr ? workspace : FOwnWork.get()) {
  StartCrc(0xFFFFFFFFu, 32);
  ZExt.Cancel = &FOwnCancel;
  ZExt.Encryption = emNone;
  FLevel = DeflateLevel(deflateType);
  FStrategy = strategy;
  // Gathering holds the input in memory so that the whole-buffer compressor can pack it in one
  // call. It needs a real level, the default strategy and the library; otherwise zlib takes the
  // input from the first byte.
  FGathering = FLevel != 0 && strategy == Z_DEFAULT_STRATEGY && DeflateLibs::WholeBufferDeflateAvailable();
  // Input packed in one piece never needs zlib's state: it is made when
  // zlib takes the input.
  if (!FGathering) InitDeflate(FLevel, FStrategy);
  // A shared workspace may still hold input from the stream before.
  FWork->Input.Clear();
}

TCompressStream::~TCompressStream() {
  // Writers call Finish themselves and see its error; one that nobody saw
  // (the stream freed without Finish) is reported here rather than lost.
  try {
    Finish();
  } catch (const std::exception& error) {
    ReportUnseenError(std::string("Deflate stream: ") + error.what());
  } catch (...) {
    ReportUnseenError("Deflate stream: the last block could not be written");
  }
  FWork->Input.Clear();
}

void TCompressStream::InitDeflate(int level, int strategy) {
  EndDeflate();
  // Negative window bits ask zlib for raw deflate data without a header and checksum of its own,
  // the form ZIP entries use.
  if (deflateInit2(&FZRec, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK)
    throw EStreamError("Cannot start the deflate stream");
  FInitialised = true;
  FZRec.next_out = Buffer();
  FZRec.avail_out = kBufferSize;
}

void TCompressStream::EndDeflate() {
  if (FInitialised) deflateEnd(&FZRec);
  FInitialised = false;
}

// Writes out the packed bytes, enciphered in place first for an encrypted entry, and gives zlib
// the emptied buffer. With a length of 0 it just resets the buffer and reports progress.
void TCompressStream::FlushBuffer(size_t length) {
  if (length > 0) {
    if (ZExt.Encryption == emZip_V2) EncipherBuffer(TKeySetKind::Data, Buffer(), length);
    FStrm.WriteBuffer(Buffer(), static_cast<int32_t>(length));
    // Lets DeflateInput and Finish find the way back when somebody else has moved the target
    // meanwhile.
    FStrmPos = FStrm.Position();
  }
  FZRec.next_out = Buffer();
  FZRec.avail_out = kBufferSize;
  DoProgress(*this);
}

// A hint that counts before the first byte has come: input within the limit gets its block in one
// go, and larger input goes to zlib at once instead of being gathered and then spilled.
void TCompressStream::ExpectInput(int64_t size) {
  if (!FGathering || FFinished || FWork->Input.Size() > 0 || size <= 0) return;
  if (static_cast<uint64_t>(size) > EngineContext().WholeBufferDeflateLimit)
    SpillToZlib();
  else
    FWork->Input.Reserve(static_cast<size_t>(size));
}

// Keeps the bytes for the whole-buffer compressor or feeds them to zlib; RoomToGather may switch
// from the first to the second on the way. The answer is count even when a cancel stopped the
// packing, so WriteBuffer does not take a cancel for a write error.
int32_t TCompressStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FFinished) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const auto length = static_cast<size_t>(count);
  if (FGathering && RoomToGather(length)) {
    std::memcpy(FWork->Input.End(), bytes, length);
    CountGathered(bytes, length);
  } else {
    UpdateCrc(bytes, length);
    DeflateInput(bytes, length);
  }
  return count;
}

// Like Write, but reads the source straight into the gathering block and so saves a copy. The
// bytes are counted after the read, so a short read that throws leaves the gathered input as it
// was.
void TCompressStream::WriteFrom(TStream32& source, int32_t count) {
  if (count <= 0 || FFinished) return;
  const auto length = static_cast<size_t>(count);
  if (FGathering && RoomToGather(length)) {
    source.ReadBuffer(FWork->Input.End(), count);
    CountGathered(FWork->Input.End(), length);
    return;
  }
  // Not gathering: the workspace's input block serves as the read buffer.
  TByteBuffer& scratch = FWork->Input;
  scratch.Reserve(length);
  source.ReadBuffer(scratch.Data(), count);
  UpdateCrc(scratch.Data(), length);
  DeflateInput(scratch.Data(), length);
}

// Makes room for count more bytes at the end of Input. When the total would pass the limit, zlib
// gets all that was gathered and the answer is false. With a limit of 700 and a capacity of 400, a
// need of 500 asks for 800 and gets 700; a need of 701 spills.
bool TCompressStream::RoomToGather(size_t count) {
  TByteBuffer& input = FWork->Input;
  const size_t limit = EngineContext().WholeBufferDeflateLimit;
  const size_t needed = input.Size() + count;
  if (needed > limit) {
    SpillToZlib();
    return false;
  }
  // Input of a size nobody told grows by doubling, but never past the
  // limit: the block's capacity is what the bound on memory counts.
  if (needed > input.Capacity()) input.Reserve(std::min(std::max(needed, 2 * input.Capacity()), limit));
  return true;
}

void TCompressStream::CountGathered(const uint8_t* data, size_t length) {
  UpdateCrc(data, length);
  FWork->Input.Commit(length);
  // Gathered bytes count as done at once, although they are packed later; SpillToZlib takes this
  // back.
  if (ZExt.Remaining != nullptr) *ZExt.Remaining -= static_cast<int64_t>(length);
}

// Changes from gathering to zlib for the rest of the stream and packs what was gathered as its
// first input. The CRC is left alone, because it already covers these bytes.
void TCompressStream::SpillToZlib() {
  FGathering = false;
  if (!FInitialised) InitDeflate(FLevel, FStrategy);
  TByteBuffer& input = FWork->Input;
  // DeflateInput counts these bytes off the remaining total once more.
  if (ZExt.Remaining != nullptr) *ZExt.Remaining += static_cast<int64_t>(input.Size());
  DeflateInput(input.Data(), input.Size());
  input.Clear();
}

void TCompressStream::DeflateInput(const uint8_t* data, size_t length) {
  if (FStrm.Position() != FStrmPos) FStrm.Seek(FStrmPos, soBeginning);
  FZRec.next_in = const_cast<Bytef*>(data);
  FZRec.avail_in = static_cast<uInt>(length);
  while (FZRec.avail_in > 0 && !ZCancelled()) {
    // All input is counted off before the call, and what zlib left is added back when the output
    // fills, so that the progress report in FlushBuffer sees the right total. With 1000 bytes of
    // which 300 are left, 1000 go off and 300 come back, to be counted off again in the next
    // round.
    if (ZExt.Remaining != nullptr) *ZExt.Remaining -= FZRec.avail_in;
    if (deflate(&FZRec, Z_NO_FLUSH) == Z_STREAM_ERROR) throw EStreamError("Deflate error");
    if (FZRec.avail_out == 0) {
      if (ZExt.Remaining != nullptr) *ZExt.Remaining += FZRec.avail_in;
      FlushBuffer(kBufferSize);
    }
  }
}

// Packs the gathered input in one call and writes it. False means that the compressor gave no
// result; Finish then passes the same bytes to zlib, which is why Input is cleared after success
// and not before.
bool TCompressStream::WriteWholeBuffer() {
  TByteBuffer& input = FWork->Input;
  TByteBuffer& packed = FWork->Packed;
  TWholeBufferDeflater& compressor = FWork->CompressorFor(FLevel);
  packed.Clear();
  packed.Reserve(compressor.Bound(input.Size()));
  const size_t size = compressor.Compress(input.Data(), input.Size(), packed.Data(), packed.Capacity());
  if (size == 0) return false;
  // Set by hand, as zlib took no part, so that the totals read as they would after a zlib run.
  FZRec.total_in = static_cast<uLong>(input.Size());
  input.Clear();
  WritePacked(packed.Data(), size);
  FZRec.total_out = static_cast<uLong>(size);
  return true;
}

// Takes data packed elsewhere as the whole content of this stream, in place of input written to
// it. The buffer is enciphered in place when the entry is encrypted, so the caller's bytes change.
// Later writes are ignored, as the stream then counts as finished.
void TCompressStream::TakePacked(uint8_t* packed, size_t size, int64_t inputSize, uint32_t crc) {
  if (FFinished) return;
  FFinished = true;
  FGathering = false;
  FWork->Input.Clear();
  // The finished CRC-32 is inverted back into the raw form the register holds.
  ZExt.Crc = ~crc;
  if (ZExt.Remaining != nullptr) *ZExt.Remaining -= inputSize;
  try {
    WritePacked(packed, size);
  } catch (...) {
    EndDeflate();
    throw;
  }
  EndDeflate();
  FZRec.total_in = static_cast<uLong>(inputSize);
  FZRec.total_out = static_cast<uLong>(size);
}

void TCompressStream::WritePacked(uint8_t* packed, size_t size) {
  // Pieces large enough to cost few system calls, small enough to show
  // progress and see a cancel.
  constexpr size_t kPiece = size_t{1} << 20;
  if (FStrm.Position() != FStrmPos) FStrm.Seek(FStrmPos, soBeginning);
  for (size_t done = 0; done < size && !ZCancelled();) {
    const size_t piece = std::min(kPiece, size - done);
    // The keys run on with the bytes enciphered, so the pieces must pass here in order and each of
    // them once.
    if (ZExt.Encryption == emZip_V2) EncipherBuffer(TKeySetKind::Data, packed + done, piece);
    FStrm.WriteBuffer(packed + done, static_cast<int32_t>(piece));
    FStrmPos = FStrm.Position();
    DoProgress(*this);
    done += piece;
  }
}

// Packs and writes what is still held. The flag is set first, so that a second call, such as the
// destructor's, does nothing even when the first one threw.
void TCompressStream::Finish() {
  if (FFinished) return;
  FFinished = true;
  try {
    // No input at all keeps zlib's two-byte empty stream.
    if (FGathering && FWork->Input.Size() > 0 && !ZCancelled() && WriteWholeBuffer()) {
      EndDeflate();
      return;
    }
    // Reached without input, after a cancel or when the whole-buffer compressor gave no result.
    if (FGathering) SpillToZlib();
    if (!FInitialised) return;
    if (FStrm.Position() != FStrmPos) FStrm.Seek(FStrmPos, soBeginning);
    FZRec.next_in = nullptr;
    FZRec.avail_in = 0;
    while (!ZCancelled()) {
      const int result = deflate(&FZRec, Z_FINISH);
      if (FZRec.avail_out == 0) FlushBuffer(kBufferSize);
      // Z_BUF_ERROR just means that zlib lacked room, so the loop goes on with the emptied buffer
      // until the end is reported; other errors stop it.
      if (result == Z_STREAM_END || (result < 0 && result != Z_BUF_ERROR)) break;
    }
    // Writes the last, partly filled buffer: with 100 bytes of room left, all but 100 of its bytes
    // go out.
    FlushBuffer(kBufferSize - FZRec.avail_out);
  } catch (...) {
    EndDeflate();
    throw;
  }
  EndDeflate();
}

int32_t TCompressStream::Read(void*, int32_t) { return -1; }

// Answers the question for the position with the count of input taken; a real move is refused with
// -1.
int64_t TCompressStream::Seek(int64_t offset, TSeekOrigin origin) {
  CheckInt32Offset(offset);
  if (offset == 0 && origin == soCurrent) return TotalIn();
  return -1;
}

// ---- TDecompressStream -------------------------------------------------------------

TDecompressStream::TDecompressStream(TStream32& source, int windowBits,
                                     TEncryptionMethod encryption)
    : TCustomStream(source), FWindowBits(windowBits), FStartPos(FStrmPos) {
  FMode = encryption;
  ZExt.Encryption = encryption;
  // Decryption goes on from the keys the encryption header left, which a
  // restart from the beginning needs again.
  if (encryption == emZip_V2) FStartKeys = WorkingKeys(TKeySetKind::Data);
  // zlib looks at these fields while it sets up its state, so they are cleared before InflateInit.
  FZRec.next_in = nullptr;
  FZRec.avail_in = 0;
  InflateInit(windowBits);
}

TDecompressStream::~TDecompressStream() {
  try {
    // Give back the input read ahead but not used, so that the source stands
    // right after the deflate data.
    const int64_t unused = static_cast<int64_t>(FZRec.avail_in) + (FFast ? static_cast<int64_t>(FFast->HeldBytes()) : 0);
    if (unused > 0) FStrm.Seek(FStrmPos - unused, soBeginning);
  } catch (...) {
  }
  InflateEnd();
}

// From here on FFast decides which decoder works. With it zlib's state is not set up, so the reset
// and the end must ask for it too.
void TDecompressStream::InflateInit(int windowBits) {
  InflateEnd();
  // Raw deflate goes through the fast decoder when the system has it.
  if (windowBits == -MAX_WBITS && DeflateLibs::FastInflateAvailable())
    FFast = std::make_unique<TFastInflater>();
  else if (inflateInit2(&FZRec, windowBits) != Z_OK)
    throw EStreamError("Cannot start the inflate stream");
  FWindowBits = windowBits;
  FInitialised = true;
  FEnded = false;
}

void TDecompressStream::InflateReset() {
  if (FFast)
    FFast->Reset();
  else if (FInitialised)
    inflateReset(&FZRec);
  FEnded = false;
}

void TDecompressStream::InflateEnd() {
  // Has to be decided before FFast is released: zlib has a state to free just when there is no
  // fast decoder.
  if (FInitialised && !FFast) inflateEnd(&FZRec);
  FFast.reset();
  FInitialised = false;
}

int32_t TDecompressStream::Read(void* buffer, int32_t count) { return Inflate(buffer, count, kBufferSize); }

// Lets the caller set how much packed input is read at a time, held between 1 and the size of the
// buffer.
int32_t TDecompressStream::ReadChunked(void* buffer, int32_t chunkSize, int32_t count) {
  return Inflate(buffer, count, std::clamp(chunkSize, 1, kBufferSize));
}

// Decodes until the caller's buffer is full, the deflate data ends, the source runs dry or a
// cancel comes. The answer is the number of bytes, 0 once the data has ended, or a negative zlib
// code, so callers must look at its sign.
int32_t TDecompressStream::Inflate(void* buffer, int32_t count, int32_t chunkSize) {
  if (count <= 0 || FEnded || !FInitialised) return 0;
  if (FStrm.Position() != FStrmPos) FStrm.Seek(FStrmPos, soBeginning);
  FZRec.next_out = static_cast<Bytef*>(buffer);
  FZRec.avail_out = static_cast<uInt>(count);
  // total_out counts over the whole entry; the difference to this mark is what the present call
  // produced.
  const uLong before = FZRec.total_out;
  while (FZRec.avail_out > 0 && !ZCancelled()) {
    if (FZRec.avail_in == 0) {
      // A small request also reads little packed input, and a negative answer from the source
      // counts as its end.
      const int32_t got = std::max(FStrm.Read(Buffer(), std::min(count, chunkSize)), 0);
      FStrmPos = FStrm.Position();
      FLastChunk = got;
      FZRec.next_in = Buffer();
      FZRec.avail_in = static_cast<uInt>(got);
      // The fast decoder may still hold decoded bytes when the source ends.
      if (got == 0 && !FFast) return SourceEnded(before);
      if (got > 0) {
        // Deciphered once, on its way in; input left over for the next call already lies in the
        // buffer in plain form.
        if (ZExt.Encryption == emZip_V2) DecipherBuffer(TKeySetKind::Data, Buffer(), got);
        DoProgress(*this);
      }
    }
    const int result = FFast ? FFast->Inflate(FZRec) : inflate(&FZRec, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      FEnded = true;
      break;
    }
    if (result == Z_BUF_ERROR && FZRec.avail_in == 0 && FFast) return SourceEnded(before);
    // No preset dictionary can be supplied here, so a demand for one counts as damaged data.
    if (result == Z_NEED_DICT) return Z_DATA_ERROR;
    if (result < 0 && result != Z_BUF_ERROR) return result;
  }
  return static_cast<int32_t>(FZRec.total_out - before);
}

// The source ended inside the deflate data: what was decoded up to there, or
// Z_BUF_ERROR when nothing was.
int32_t TDecompressStream::SourceEnded(uLong totalOutBefore) const {
  const uLong produced = FZRec.total_out - totalOutBefore;
  return produced > 0 ? static_cast<int32_t>(produced) : Z_BUF_ERROR;
}

int32_t TDecompressStream::Write(const void*, int32_t) { return -1; }

// Goes to the start by beginning anew and forward by decoding and discarding; other moves change
// nothing. The answer is the position really reached, so a caller has to compare it with the one
// it wanted.
int64_t TDecompressStream::Seek(int64_t offset, TSeekOrigin origin) {
  CheckInt32Offset(offset);
  if (offset == 0 && origin == soBeginning) {
    InflateReset();
    // Input read ahead is dropped and the keys go back to their start, because the packed bytes
    // are read and deciphered again from FStartPos.
    FZRec.avail_in = 0;
    FZRec.next_in = nullptr;
    if (ZExt.Encryption == emZip_V2) WorkingKeys(TKeySetKind::Data) = FStartKeys;
    FZRec.total_out = 0;
    FZRec.total_in = 0;
    FStrmPos = FStartPos;
    FStrm.Seek(FStrmPos, soBeginning);
    return 0;
  }
  int64_t target = -1;
  // With 100 bytes decoded, 50 from here and 150 from the start both aim at 150.
  if (origin == soCurrent && offset > 0) target = TotalOut() + offset;
  if (origin == soBeginning && offset > TotalOut()) target = offset;
  if (target >= 0) {
    uint8_t discard[kDiscardBufferSize];
    while (TotalOut() < target && !FEnded) {
      // The last piece is cut to end at the target, as bytes decoded beyond it could not be given
      // back.
      const int32_t got = Read(discard, ToChunk(target - TotalOut(), kDiscardBufferSize));
      if (got <= 0) break;
    }
  }
  return TotalOut();
}

// ---- TStoreStream ------------------------------------------------------------------

TStoreStream::TStoreStream(TStream32& target, const TStreamInfo& info, uint8_t crcWidth)
    : TCustomStream(target) {
  // The total and the cancel flag are shared with the owner through pointers, so both must outlive
  // this stream.
  ZExt.Remaining = info.BytesRemaining;
  ZExt.Cancel = info.Cancel;
  ZExt.Encryption = info.EncryptionMethod;
  if (info.EncryptionMethod == emNone) {
    StartCrc(crcWidth == 16 ? 0u : 0xFFFFFFFFu, crcWidth);
  } else {
    // The CRC was computed before (the encryption header needs it): keep it.
    const TCrcRegisters& shared = EngineContext().Crc;
    StartCrc(crcWidth == 16 ? shared.Crc16 : shared.Crc32, crcWidth);
  }
}

int32_t TStoreStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Enciphering works in place and the caller's data is const, so an encrypted entry passes
  // through the stream's own buffer piece by piece.
  if (ZExt.Encryption == emZip_V2) {
    for (int32_t done = 0; done < count;) {
      const int32_t piece = std::min(count - done, kBufferSize);
      std::memcpy(Buffer(), bytes + done, static_cast<size_t>(piece));
      EncipherBuffer(TKeySetKind::Data, Buffer(), static_cast<size_t>(piece));
      FStrm.WriteBuffer(Buffer(), piece);
      done += piece;
    }
  } else {
    if (ZExt.Encryption == emNone) UpdateCrc(bytes, static_cast<size_t>(count));
    FStrm.WriteBuffer(bytes, count);
  }
  if (ZExt.Remaining != nullptr) *ZExt.Remaining -= count;
  FStrmPos = FStrm.Position();
  // During StoreFrom the callback is given the source being read; for a direct write it is given
  // this stream.
  DoProgress(FSource != nullptr ? *FSource : *this);
  return count;
}

// Stores count bytes from the source's position, or the whole source from its start when count is
// 0. The answer is the count asked for, even after a cancel, so the caller must look at the cancel
// flag itself. A source that ends too early raises EReadError.
int64_t TStoreStream::StoreFrom(TStream32& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  const int64_t asked = count;
  FSource = &source;
  // While it is stored, the source reports progress to this stream's owner.
  const TScopedProgress progress(source, ProgressProc);
  // At least one byte, which keeps the size valid when there is nothing to store.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(ToChunk(count, kStoreBufferSize), 1)));
  const auto cancelled = [this] { return ZCancelled() || Cancelled(); };
  try {
    while (count > 0) {
      PumpMessages();
      if (cancelled()) break;
      const int32_t piece = ToChunk(count, static_cast<int32_t>(buffer.size()));
      source.ReadBuffer(buffer.data(), piece);
      Write(buffer.data(), piece);
      count -= piece;
    }
  } catch (...) {
    // A later write must not report through a source that may be gone by then.
    FSource = nullptr;
    throw;
  }
  FSource = nullptr;
  return asked;
}

int32_t TStoreStream::Read(void*, int32_t) { return -1; }

// The position given is the target's, not the count of bytes stored.
int64_t TStoreStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return FStrm.Position();
  return -1;
}

// ---- TCalcStreamCRC ----------------------------------------------------------------

TCalcStreamCRC::TCalcStreamCRC(TStream32& source, TStreamNotify progressProc, bool* cancelFlag,
                               const TStreamInfo& info, uint8_t crcWidth, int64_t count)
    : TCustomStream(source) {
  ZExt.Remaining = info.BytesRemaining;
  ZExt.Cancel = info.Cancel;
  ZExt.Encryption = info.EncryptionMethod;
  StartCrc(crcWidth == 16 ? 0u : 0xFFFFFFFFu, crcWidth);
  CancelFlag = cancelFlag;
  ProgressProc = std::move(progressProc);
  // The whole work is done here: CopyFrom reads the source and hands each piece to Write, which
  // adds it to the CRC and keeps nothing. The register, the cancel flag and the callback must
  // therefore be set before. A count of 0 takes the whole source from its start.
  CopyFrom(source, count);
}

int32_t TCalcStreamCRC::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  UpdateCrc(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
  // Progress goes through the source's callback, after the total has been lowered by this piece.
  if (FStrm.ProgressProc) {
    if (ZExt.Remaining != nullptr) *ZExt.Remaining -= count;
    DoProgress(FStrm);
  }
  return count;
}

int32_t TCalcStreamCRC::Read(void*, int32_t) { return -1; }

int64_t TCalcStreamCRC::Seek(int64_t, TSeekOrigin) { return -1; }

// ---- TTempFileStream -----------------------------------------------------------------

TTempFileStream::TTempFileStream(TTempArchiveOwner* owner, uint16_t mode, const std::string& name,
                                 const std::string& folder)
    : Owner(owner), Mode(mode) {
  if (mode == fmCreate) {
    // The temporary file is made and opened in one step (mkstemp), so no one
    // can put anything in its place between naming and opening it.
    FHandle = CreateRewriteFileFor(name, folder, FFileName);
    if (FHandle < 0) FLastError = errno;
    // Made durable before it replaces its target.
    WriteBackAsWritten();
    TargetName = name;
    IsTemp = true;
  } else {
    Open(name, mode);
  }
  // The owner is kept as a bare pointer, also in the callback, and Release calls it, so it must
  // outlive this stream.
  if (owner != nullptr) {
    CancelFlag = owner->TempCancelFlag();
    BytesRemaining = owner->TempBytesRemaining();
    OnRead = [owner](TStream32& stream) { owner->DoTmpFileProgress(stream); };
  }
}

TTempFileStream::~TTempFileStream() {
  try {
    Release();
  } catch (...) {
    // The owner has reported the failure; the old archive stays.
  }
}

// Ends the stream once. A temporary file with an owner and a target is handed over to replace the
// archive, another temporary file is deleted, and the handle is closed. The flag is set before the
// work, so that the destructor does not try again after a throw.
void TTempFileStream::Release() {
  if (FReleased) return;
  FReleased = true;
  if (Owner != nullptr) Owner->TempReleaseStarts();
  if (IsTemp && Owner != nullptr && !TargetName.empty()) {
    Owner->ReplaceArchiveByTemp(*this);
  } else if (IsTemp) {
    Abandon();
  }
  CloseHandle();
}

// Gives up the temporary file, so that nothing is replaced by it. Marking it released also keeps a
// later Release from handing it to the owner.
void TTempFileStream::Abandon() {
  FReleased = true;
  CloseHandle();
  if (IsTemp && !FFileName.empty()) ::unlink(FFileName.c_str());
  IsTemp = false;
}

// Reads from the file each time, without the read-ahead block.
int32_t TTempFileStream::Read(void* buffer, int32_t count) {
  const int32_t got = SystemRead(buffer, count);
  NotifyRead(count);
  return got;
}

// Reports nothing when there is no remaining total or once it is used up.
void TTempFileStream::NotifyRead(int64_t count) {
  if (BytesRemaining != nullptr && *BytesRemaining > 0) THandleStream32::NotifyRead(count);
}

// A source shorter than count ends the copy with a smaller result instead of raising EReadError.
int64_t TTempFileStream::CopyFrom(TStream32& source, int64_t count) {
  return CopyInChunks(source, count, /*stopAtShortRead=*/true);
}

// ---- TTempMemStream ------------------------------------------------------------------

TTempMemStream::TTempMemStream(TTempArchiveOwner* owner, uint16_t mode, const std::string& name)
    : Owner(owner), Mode(mode) {
  // A new archive grows in memory and has just the name of its target; an existing one is loaded
  // whole.
  if (mode == fmCreate) {
    TargetName = name;
    IsTemp = true;
  } else {
    FileName = name;
    LoadFromFile(name);
  }
  if (owner != nullptr) {
    CancelFlag = owner->TempCancelFlag();
    BytesRemaining = owner->TempBytesRemaining();
  }
}

TTempMemStream::~TTempMemStream() {
  try {
    Release();
  } catch (...) {
  }
}

// Puts the whole content into a new temporary file and gives its name; the caller then answers for
// the file. After a failed write the file is removed and EWriteError carries the errno.
std::string TTempMemStream::WriteToTempFile() {
  std::string name;
  const int fd = CreateRewriteFileFor(TargetName, ExtractDir(ExpandName(TargetName)), name);
  if (fd < 0) throw EFOpenError(LoadStr(E_CANNOT_OPEN) + TargetName, errno);
  THandleStream32 file(fd);
  const bool written = file.Write(FMemory, FSize) == FSize;
  // Picked up before the file is closed and removed, as those calls may change errno.
  const int error = written ? 0 : (file.LastError() != 0 ? file.LastError() : errno);
  ::close(fd);
  if (!written) {
    ::unlink(name.c_str());
    throw EWriteError(LoadStr(E_WRITE_ERROR), error);
  }
  return name;
}

// Writes the new archive to disk at this point; until then it lives in memory alone. The owner can
// still call the move off through cancel. DoTmpFileMoveEnd follows a move that went well as well
// as one that failed with a stream error.
void TTempMemStream::Release() {
  if (FReleased) return;
  FReleased = true;
  if (Owner != nullptr) Owner->TempReleaseStarts();
  if (!IsTemp || Owner == nullptr || Cancelled() || Mode == 0 || TargetName.empty()) return;
  bool cancel = Cancelled();
  try {
    Owner->DoTmpFileMoveBegin(*this, TargetName, FileName, cancel);
    if (!cancel) {
      const std::string tempName = WriteToTempFile();
      // The owner removes the temporary file after a failed move; a throw
      // on the way leaves it to this stream.
      try {
        Owner->MoveTempArchive(*this, TargetName, tempName);
      } catch (...) {
        ::unlink(tempName.c_str());
        throw;
      }
    }
  } catch (const EStreamError& error) {
    // Reported here, so that the failure reaches the user also when the
    // stream is freed (the destructor cannot pass it on).
    Owner->DoTmpFileMoveEnd(*this);
    Owner->ReportTempError(WriteFailureCode(error.Errno()));
    throw;
  }
  Owner->DoTmpFileMoveEnd(*this);
}

// ---- resources -------------------------------------------------------------------------

namespace {

using TResourceKey = std::pair<std::string, std::string>;

// A map inside a function exists from its first use, so resources can be registered from other
// static objects whatever their order. It holds pointers, not copies, so registered data must
// outlive its entry.
std::map<TResourceKey, std::pair<const void*, size_t>>& Resources() {
  static std::map<TResourceKey, std::pair<const void*, size_t>> resources;
  return resources;
}

// Registers the resources once, before the first look for one; a look from
// another thread meanwhile waits for the registration to end.
struct TPendingRegistrar {
  std::mutex Lock;
  std::function<void()> Registrar;
};

TPendingRegistrar& PendingRegistrar() {
  static TPendingRegistrar pending;
  return pending;
}

void RunPendingRegistrar() {
  TPendingRegistrar& pending = PendingRegistrar();
  // Held while the registrar runs. The mutex is not recursive, so the registrar must neither open
  // a resource nor set another registrar.
  const std::lock_guard<std::mutex> lock(pending.Lock);
  // The slot is emptied before the call, so a registrar runs once even if it throws.
  if (pending.Registrar) std::exchange(pending.Registrar, nullptr)();
}

// Resource names and types are found without regard to case.
TResourceKey KeyOf(const std::string& name, const std::string& type) {
  return {UpperCaseText(name), UpperCaseText(type)};
}

}  // namespace

void RegisterResource(const std::string& name, const std::string& type, const void* data,
                      size_t size) {
  // Registering the same name and type again replaces the earlier data.
  Resources()[KeyOf(name, type)] = {data, size};
}

void UnregisterResource(const std::string& name, const std::string& type) {
  Resources().erase(KeyOf(name, type));
}

// The registrar waits until a resource is next opened; setting another one before that replaces
// it.
void SetResourceRegistrar(std::function<void()> registrar) {
  TPendingRegistrar& pending = PendingRegistrar();
  const std::lock_guard<std::mutex> lock(pending.Lock);
  pending.Registrar = std::move(registrar);
}

TResourceStream32::TResourceStream32(const std::string& name, const std::string& type) {
  RunPendingRegistrar();
  const auto found = Resources().find(KeyOf(name, type));
  // A size beyond 32 bits counts as not found, since the stream could not hold it.
  if (found == Resources().end() || found->second.second > INT32_MAX) throw EResNotFound();
  // The const is dropped just to fit the shared base; Write below takes nothing, so the data stays
  // unchanged.
  SetPointer(static_cast<uint8_t*>(const_cast<void*>(found->second.first)),
             static_cast<int32_t>(found->second.second));
}

int32_t TResourceStream32::Write(const void*, int32_t) { return 0; }

// ---- TExeFileStream ----------------------------------------------------------------------

TExeFileStream::TExeFileStream(TTempArchiveOwner* owner, uint16_t mode, const std::string& name,
                               const std::string& folder)
    : TTempFileStream(owner, mode, name, folder) {
  if (FHandle < 0) return;
  try {
    TResourceStream32 stub("ZIPSFX", "EXE");
    const int64_t size = stub.GetSize();
    if (size > 0) WriteBuffer(stub.Memory(), static_cast<int32_t>(size));
    // From now on a seek to 0 lands right after the stub.
    FStubSize = static_cast<uint32_t>(size);
  } catch (...) {
    // Without its stub the archive must not replace anything.
    Abandon();
    throw;
  }
}

// With a stub of 50000 bytes a seek to 100 from the start goes to 50100 in the file. For the other
// two origins the stub is taken off the result, so the end of a file of 80000 bytes is given as
// 30000. A failed seek stays negative.
int64_t TExeFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == soBeginning) return THandleStream32::Seek(offset + FStubSize, soBeginning);
  const int64_t position = THandleStream32::Seek(offset, origin);
  return position < 0 ? position : position - FStubSize;
}
