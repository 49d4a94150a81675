// The engine's streams: 64-bit positions, a shared cancel flag, a progress
// notification and a shared counter of remaining bytes; files through POSIX
// calls; memory; raw deflate and inflate on the fly (zlib) with CRC and
// traditional ZIP encryption; stored data with CRC; a CRC sink; the temporary
// archive that replaces the real archive when it is freed; resources linked
// into the program and the temporary archive that starts with the
// self-extractor stub.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozConsts.h"
#include "Exe/Archive/Engine/dozDeflateLibs.h"

class TStream32;
class TTempFileStream;

enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// File open modes: access in the low two bits, sharing in bits 4-7 (sharing
// has no meaning here and is ignored). fmCreate creates or truncates.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFFFF,
};

// Stream errors. Read and write errors keep the errno of the failed call when
// there was one (ENOSPC: the disk is full).
class EStreamError : public std::runtime_error {
 public:
  explicit EStreamError(const std::string& message, int error = 0)
      : std::runtime_error(message), errno_(error) {}
  int Errno() const { return errno_; }

 private:
  int errno_;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class ERangeError : public std::runtime_error {
 public:
  ERangeError() : std::runtime_error("Range check error") {}
};
class EResNotFound : public std::runtime_error {
 public:
  EResNotFound() : std::runtime_error("Resource Not Found") {}
};

// What the kernel tells of a file's cached pages in a range (cachestat,
// Linux 6.5 on): how many are cached, dirty (not yet on their way to the
// disk) and being written; nothing where it cannot tell.
struct TCachedPages {
  uint64_t Cached = 0;
  uint64_t Dirty = 0;
  uint64_t UnderWriteBack = 0;
};
std::optional<TCachedPages> CachedPagesOf(int handle, int64_t offset, int64_t length);

using TStreamNotify = std::function<void(TStream32& sender)>;

class TStream32 {
 public:
  TStream32() = default;
  virtual ~TStream32() = default;
  TStream32(const TStream32&) = delete;
  TStream32& operator=(const TStream32&) = delete;

  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);
  // Read and Write answer the bytes moved; -1 where the stream does not go
  // that way.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Count 0 copies the whole source from its position 0. Stops early when the
  // cancel flag is set; answers the bytes copied. A short read raises
  // EReadError, a short write EWriteError.
  virtual int64_t CopyFrom(TStream32& source, int64_t count);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  int64_t Size() { return GetSize(); }
  void ReadBuffer(void* buffer, int32_t count);         // EReadError when short
  void WriteBuffer(const void* buffer, int32_t count);  // EWriteError when short

  // Calls Target's progress procedure.
  static void DoProgress(TStream32& target);

  TStreamNotify ProgressProc;        // set by the owner
  bool* CancelFlag = nullptr;        // the owner's cancel flag; nullptr = none
  int64_t* BytesRemaining = nullptr; // shared remaining-bytes counter; nullptr = none
  TStreamNotify OnRead;              // called after reads of file streams

 protected:
  bool Cancelled() const { return CancelFlag != nullptr && *CancelFlag; }
  void LowerRemaining(int64_t count) const {
    if (BytesRemaining != nullptr) *BytesRemaining -= count;
  }

  // The copy loop of CopyFrom; with stopAtShortRead a short read ends the
  // copy instead of raising EReadError. What CopyDirectly copies first does
  // not pass through the loop.
  int64_t CopyInChunks(TStream32& source, int64_t count, bool stopAtShortRead);
  // Copies up to count bytes from source's position to this stream's position
  // without passing them through the process; answers the bytes copied (0
  // where the two streams cannot). Stops at the copy's cancel flag.
  virtual int64_t CopyDirectly(TStream32& source, int64_t count);

  bool* FCopyCancel = nullptr;  // the cancel flag in use during a copy
};

// Puts a progress procedure on a stream for the lifetime of the guard and the
// previous one back afterwards, also when the call that needed it fails: a
// stream that reads another for its own owner never leaves its procedure
// behind on that stream.
class TScopedProgress {
 public:
  TScopedProgress(TStream32& stream, TStreamNotify progress)
      : stream_(stream), previous_(std::exchange(stream.ProgressProc, std::move(progress))) {}
  ~TScopedProgress() { stream_.ProgressProc = std::move(previous_); }
  TScopedProgress(const TScopedProgress&) = delete;
  TScopedProgress& operator=(const TScopedProgress&) = delete;

 private:
  TStream32& stream_;
  TStreamNotify previous_;
};

// ---- files ---------------------------------------------------------------

// A file handle as a stream. The stream keeps its position itself, so that
// moving it costs no system call (writes go to the position directly, and
// the file's own offset follows only when data is read), and small reads
// come from a read-ahead buffer: walking many small headers reads the file
// in large pieces. The buffer grows while reads go on where the last one
// ended and shrinks again after a jump. Whoever uses the handle directly
// besides the stream must not rely on the file's offset.
class THandleStream32 : public TStream32 {
 public:
  explicit THandleStream32(int handle);

  int Handle() const { return FHandle; }
  // errno of the last failed system call of this stream (0 = none).
  int LastError() const { return FLastError; }

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;  // EStreamError on failure
  // Reads count bytes on from the stream's position and keeps none of them:
  // the kernel brings them in from the disk (or finds them in its cache)
  // without copying them out to this process. Answers the bytes read, fewer
  // at the end of the file or on a read error; the position moves by them.
  int64_t ReadThrough(int64_t count);

  // From now on, what is written or copied into this file goes on its way to
  // the disk while the writing goes on, in whole pages a large piece at a
  // time behind the furthest byte written: a new archive that is made
  // durable before it replaces the old one then has little left to write at
  // that moment, and no page is sent twice because a later write filled it.
  void WriteBackAsWritten();
  // For a file that is about to go (the old archive a rewrite replaces, a
  // temporary archive moved elsewhere): the cached pages of what was copied
  // out of it are let go behind the copies, a piece at a time, so that
  // removing the file at the end has fewer to free and the cache keeps room.
  // Pieces with pages not yet on the disk stay cached: letting them go would
  // write them first.
  void LetGoOfCopiedPages();

  static constexpr int32_t kSmallestReadAhead = 4096;
  static constexpr int32_t kLargestReadAhead = 131072;
  // The most one kernel-side copy call moves: between calls the copy looks
  // at its cancel flag and the source reports its progress.
  static constexpr int64_t kDirectCopyPiece = int64_t{8} << 20;
  // How much is written before its write-back is started (WriteBackAsWritten).
  static constexpr int64_t kWriteBackPiece = int64_t{8} << 20;

 protected:
  // From one file to another inside the kernel (copy_file_range). Where the
  // kernel cannot copy between the two files (another file system, a kernel
  // without the call, a file it does not support), this stream stops
  // trying and the caller's read and write loop copies; any other failure
  // also leaves the rest to that loop, which reports it as a read or write
  // error.
  int64_t CopyDirectly(TStream32& source, int64_t count) override;
  // The system read alone, at the stream's position and past the read-ahead
  // buffer: -1 becomes 0, no notification.
  int32_t SystemRead(void* buffer, int32_t count);
  // The handle changed (opened, closed): nothing is known of its offset.
  void ForgetPosition();
  // After count bytes were read (or copied out directly): OnRead, with the
  // remaining-bytes counter lowered.
  virtual void NotifyRead(int64_t count);
  // The handle was just opened at this offset (a new file's is 0): nobody
  // needs to ask the system for it.
  void KnowOffset(int64_t offset) { FPosition = FFileOffset = offset; }

  int FHandle = -1;
  int FLastError = 0;

 private:
  // Learns the file's offset when it is not known yet; false on failure.
  bool KnowPosition();
  // Puts the file's offset at the stream's position.
  bool SettleFileOffset();
  int32_t ReadFromBuffer(uint8_t* out, int32_t count);
  // Reads a piece of at least `needed` bytes (fewer at the end of the file).
  bool FillBuffer(int32_t needed);
  ssize_t ReadOnce(void* buffer, size_t count);
  // After a write or copy moved the position on: starts the write-back of
  // the whole pages written since the last start, once they make a piece.
  void StartWriteBackBehind();
  // After a copy out of this file moved the position on: lets go of the
  // cached pages behind it once they make a piece (LetGoOfCopiedPages).
  void LetGoOfPagesBehind();


  int64_t FPosition = -1;    // the stream's position; -1: not known yet
  int64_t FFileOffset = -1;  // the file's offset as the system keeps it; -1: not known
  // Filled only by reads: never zeroed, and dropped rather than copied when
  // a larger piece needs more room.
  std::unique_ptr<uint8_t[]> FReadAhead;
  int32_t FReadAheadRoom = 0;   // bytes FReadAhead can hold
  int64_t FReadAheadStart = 0;  // file position of FReadAhead[0]
  int32_t FReadAheadLength = 0; // valid bytes in FReadAhead
  int32_t FReadAheadChunk = kSmallestReadAhead;
  bool FDirectCopyRefused = false;  // the kernel refused a copy into this file
  int64_t FWriteBackFrom = -1;  // where the next write-back starts; -1: none is started
  int64_t FLetGoFrom = -1;      // where the cached pages still held start; -1: all are kept
};

class TFileStream32 : public THandleStream32 {
 public:
  // A failed open leaves Handle() negative (LastError() says why); the
  // constructor does not raise.
  TFileStream32(const std::string& fileName, uint16_t mode);
  ~TFileStream32() override;

  const std::string& FileName() const { return FFileName; }
  // The file as the open found it (zeros when the open failed): its type,
  // mode, size and identity without asking the system again.
  const struct stat& OpenedStatus() const { return FOpenedStatus; }
  void CloseHandle();

 protected:
  TFileStream32() : THandleStream32(-1) {}
  void Open(const std::string& fileName, uint16_t mode);

  std::string FFileName;
  struct stat FOpenedStatus {};
};

// ---- memory --------------------------------------------------------------

class TCustomMemoryStream32 : public TStream32 {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }
  const uint8_t* Memory() const { return FMemory; }

 protected:
  void SetPointer(uint8_t* memory, int32_t size);

  uint8_t* FMemory = nullptr;
  int32_t FSize = 0;
  int32_t FPosition = 0;
};

class TMemoryStream32 : public TCustomMemoryStream32 {
 public:
  TMemoryStream32() = default;
  ~TMemoryStream32() override;

  int32_t Write(const void* buffer, int32_t count) override;
  void SetSize(int64_t newSize) override;
  void Clear();
  int32_t Capacity() const { return FCapacity; }

  virtual void LoadFromStream(TStream32& stream);
  virtual void LoadFromFile(const std::string& fileName);

 protected:
  // Rounds up to a multiple of 8192 (except when equal to the size); frees at
  // 0; raises EStreamError when memory runs out.
  virtual uint8_t* Realloc(int32_t& newCapacity);
  void SetCapacity(int32_t newCapacity);

  int32_t FCapacity = 0;
};

// The archive comment of a ZIP, filled by the directory search.
class TMainCommentStream : public TMemoryStream32 {
 public:
  int64_t LoadFrom(const std::string& archiveName, TStream32& stream, int64_t count);
  // The whole comment; position stays 0.
  uint16_t ReadComment(std::string& comment);

  // Delivers the comment from position 0, at most count bytes.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  void LoadFromStream(TStream32&) override {}
  void LoadFromFile(const std::string&) override {}

  bool Modified = false;
  std::string ArchiveName;
  uint32_t EndSignature = 0;
  int64_t EndRecordPos = 0;
  int64_t DirectoryPos = 0;
  int64_t CommentPos = 0;
};

// ---- zlib and CRC streams --------------------------------------------------

// What writers hand to the store, CRC and deflate streams.
struct TStreamInfo {
  int64_t* BytesRemaining = nullptr;
  bool* Cancel = nullptr;
  TEncryptionMethod EncryptionMethod = emNone;
};

// The values the engine keeps beside zlib's stream record.
struct TZRecExtension {
  uint32_t Crc = 0xFFFFFFFFu;         // running register, not inverted
  int64_t* Remaining = nullptr;       // shared remaining-bytes counter
  bool* Cancel = nullptr;             // cancel Boolean
  uint8_t CrcWidth = 32;              // 16 or 32
  TEncryptionMethod Encryption = emNone;
};

class TCustomStream : public TStream32 {
 public:
  static constexpr int32_t kBufferSize = 65536;
  ~TCustomStream() override = default;

  TZRecExtension ZExt;
  const z_stream& ZRec() const { return FZRec; }
  int64_t TotalIn() const { return static_cast<int64_t>(FZRec.total_in); }
  int64_t TotalOut() const { return static_cast<int64_t>(FZRec.total_out); }
  bool HasBuffer() const { return FBuffer != nullptr; }

 protected:
  explicit TCustomStream(TStream32& strm);
  bool ZCancelled() const { return ZExt.Cancel != nullptr && *ZExt.Cancel; }
  // The work buffer, made on first use (a CRC sink or a plain store never
  // needs one) and not cleared: every use fills what it reads.
  uint8_t* Buffer();
  void UpdateCrc(const uint8_t* data, size_t length);
  void StartCrc(uint32_t startCrc, uint8_t width);

  uint8_t FMode = 0;
  TStream32& FStrm;
  int64_t FStrmPos = 0;
  z_stream FZRec{};
  bool FOwnCancel = false;

 private:
  std::unique_ptr<uint8_t[]> FBuffer;
};

// zlib's level for a deflate type: store 0, fast 1, normal the zlib default,
// extra 9.
int DeflateLevel(TDeflateType type);

// Bytes in one block that is kept while its size changes and reused: no
// byte is set before it is written, and growing past the capacity makes a new
// block with the bytes held copied over.
class TByteBuffer {
 public:
  uint8_t* Data() { return FData.get(); }
  size_t Size() const { return FSize; }
  size_t Capacity() const { return FCapacity; }
  // Room for at least capacity bytes, keeping the bytes held.
  void Reserve(size_t capacity);
  // The place of the next bytes; Reserve made the room first.
  uint8_t* End() { return FData.get() + FSize; }
  // The count bytes written at End() belong to the buffer now.
  void Commit(size_t count) { FSize += count; }
  // Empty again; the block stays for the next use.
  void Clear() { FSize = 0; }

 private:
  std::unique_ptr<uint8_t[]> FData;
  size_t FSize = 0;
  size_t FCapacity = 0;
};

// What packing whole entries in one piece keeps from one entry to the next:
// the gathered input, its packed form and the compressor of the level. A
// writer keeps one for its run, so that the memory is taken once.
class TDeflateWorkspace {
 public:
  TByteBuffer Input;
  TByteBuffer Packed;
  TWholeBufferDeflater& CompressorFor(int zlibLevel);

 private:
  std::unique_ptr<TWholeBufferDeflater> FCompressor;
  int FCompressorLevel = 0;
};

// Raw deflate while writing. Level by TDeflateType: store 0, fast 1, normal the
// zlib default, extra 9. Where the whole-buffer compressor is loaded, the input
// is gathered and packed in one piece at Finish, up to the engine context's
// WholeBufferDeflateLimit; from there on (or without the library) zlib packs
// it as it comes. The workspace (a writer's, or the stream's own when none is
// given) holds the gathered input.
class TCompressStream : public TCustomStream {
 public:
  TCompressStream(TStream32& target, TDeflateType deflateType, int strategy = Z_DEFAULT_STRATEGY,
                  TDeflateWorkspace* workspace = nullptr);
  ~TCompressStream() override;

  // The size of the whole input, told before the first byte: the input is
  // gathered in one block of that size, or goes to zlib from the start when
  // it is larger than the whole-buffer limit.
  void ExpectInput(int64_t size);
  // Reads count bytes of source and takes them as input, as Write would;
  // gathered input is read straight into its place.
  void WriteFrom(TStream32& source, int32_t count);

  // Takes input packed elsewhere in one piece (inputSize bytes whose CRC-32
  // is crc) in place of all Write calls, and writes the packed bytes as the
  // stream's output (enciphered in place first when the entry is encrypted).
  // The stream is finished then.
  void TakePacked(uint8_t* packed, size_t size, int64_t inputSize, uint32_t crc);

  virtual void InitDeflate(int level, int strategy);
  // Ends the deflate stream and writes what is left; runs once. Writers call
  // it and see its errors; the destructor runs it when nobody did and reports
  // an error there through ReportUnseenError.
  virtual void Finish();

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Only Seek(0, soCurrent): the input bytes consumed. Others answer -1;
  // offsets outside 32 bits raise ERangeError.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  void FlushBuffer(size_t length);
  void EndDeflate();
  // zlib's deflate over data already counted in the CRC.
  void DeflateInput(const uint8_t* data, size_t length);
  // Room for count more gathered bytes at FWork->Input.End(); false (and
  // zlib takes the input from here on) when they would pass the limit.
  bool RoomToGather(size_t count);
  void CountGathered(const uint8_t* data, size_t length);
  // Hands what was gathered to zlib; from then on zlib packs everything.
  void SpillToZlib();
  // Packs the gathered input in one piece and writes it; false when the
  // compressor failed (zlib then takes the input).
  bool WriteWholeBuffer();
  // Writes packed bytes (enciphered in place first when the entry is
  // encrypted).
  void WritePacked(uint8_t* packed, size_t size);
  bool FFinished = false;
  bool FInitialised = false;
  int FLevel = Z_DEFAULT_COMPRESSION;
  int FStrategy = Z_DEFAULT_STRATEGY;
  bool FGathering = false;  // the input goes into FWork->Input
  std::unique_ptr<TDeflateWorkspace> FOwnWork;
  TDeflateWorkspace* FWork;
};

// Raw (or zlib, by window bits) inflate while reading.
class TDecompressStream : public TCustomStream {
 public:
  TDecompressStream(TStream32& source, int windowBits, TEncryptionMethod encryption = emNone);
  ~TDecompressStream() override;

  virtual void InflateReset();
  virtual void InflateEnd();
  virtual void InflateInit(int windowBits);

  // Answers the bytes produced (fewer than Count only at the end of the deflate
  // data), or zlib's negative result on bad data.
  int32_t Read(void* buffer, int32_t count) override;
  // Reads the input in pieces of chunkSize bytes.
  int32_t ReadChunked(void* buffer, int32_t chunkSize, int32_t count);
  int32_t LastChunkSize() const { return FLastChunk; }
  bool EndOfStream() const { return FEnded; }

  int32_t Write(const void* buffer, int32_t count) override;
  // Seek(0, soBeginning) restarts from position 0 of the source (with the
  // decryption keys of that point); forward seeks decode and discard. Answers the output produced so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  int32_t Inflate(void* buffer, int32_t count, int32_t chunkSize);
  int32_t SourceEnded(uLong totalOutBefore) const;
  int FWindowBits;
  std::unique_ptr<TFastInflater> FFast;  // raw deflate through the fast library, when loaded
  int64_t FStartPos;  // where the deflate data begins in the source
  TSeedKeyRecord FStartKeys;  // decryption keys at FStartPos
  bool FEnded = false;
  bool FInitialised = false;
  int32_t FLastChunk = 0;
};

// Stored data with CRC (or traditional encryption) for writers.
class TStoreStream : public TCustomStream {
 public:
  TStoreStream(TStream32& target, const TStreamInfo& info, uint8_t crcWidth);

  virtual int64_t StoreFrom(TStream32& source, int64_t count);
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  TStream32* FSource = nullptr;
};

// A sink that only computes a CRC of what is copied into it.
class TCalcStreamCRC : public TCustomStream {
 public:
  TCalcStreamCRC(TStream32& source, TStreamNotify progressProc, bool* cancelFlag,
                 const TStreamInfo& info, uint8_t crcWidth, int64_t count);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
};

// ---- temporary archives ----------------------------------------------------

// What a temporary archive needs of the component that owns it (TZipCommon).
class TTempArchiveOwner {
 public:
  virtual ~TTempArchiveOwner() = default;
  virtual bool* TempCancelFlag() = 0;         // the component's CancelFlag
  virtual int64_t* TempBytesRemaining() = 0;  // the component's BytesRemaining
  // Puts a finished temporary archive in place of its target; runs when the
  // stream is freed. The stream's file is still open.
  virtual void ReplaceArchiveByTemp(TTempFileStream& tempStream) = 0;
  // Renames the temporary archive over its target, copying it into the
  // target's folder first when it lies on another file system.
  virtual void MoveTempArchive(TStream32& tempStream, const std::string& archiveName,
                               const std::string& tempFileName) = 0;
  virtual void DoTmpFileMoveBegin(TStream32& tempStream, const std::string& archiveName,
                                  const std::string& tempFileName, bool& cancel) = 0;
  virtual void DoTmpFileMoveEnd(TStream32& tempStream) = 0;
  virtual void DoTmpFileProgress(TStream32& stream) = 0;
  // Reports an engine message (DoError with the archive name).
  virtual void ReportTempError(int32_t code) = 0;
  // A temporary archive starts its release: whatever an earlier one achieved
  // no longer describes this one.
  virtual void TempReleaseStarts() {}
};

class TTempFileStream : public TFileStream32 {
 public:
  // Mode fmCreate: a new rewrite file for name (CreateRewriteFileFor) in
  // folder (the system temporary folder when empty or missing), target =
  // name, IsTemp. Other modes: the
  // file name itself, no target.
  TTempFileStream(TTempArchiveOwner* owner, uint16_t mode, const std::string& name,
                  const std::string& folder);
  // Runs Release unless it ran; errors there are the owner's to report.
  ~TTempFileStream() override;

  // Finishes a temporary archive: the owner puts it in place of its target.
  // May raise. Runs once.
  void Release();
  // Gives a temporary archive up: closes and deletes the temporary file; the
  // target stays as it was.
  void Abandon();

  int32_t Read(void* buffer, int32_t count) override;
  int64_t CopyFrom(TStream32& source, int64_t count) override;

  bool IsTemp = false;
  std::string TargetName;
  TTempArchiveOwner* Owner = nullptr;
  uint16_t Mode = 0;
  const std::string& TempFileName() const { return FFileName; }

 protected:
  // Only while bytes remain to be counted.
  void NotifyRead(int64_t count) override;

 private:
  bool FReleased = false;
};

// A temporary archive in memory. On release its bytes go to a temporary file in
// the target's folder, which the owner then moves over the target.
class TTempMemStream : public TMemoryStream32 {
 public:
  TTempMemStream(TTempArchiveOwner* owner, uint16_t mode, const std::string& name);
  ~TTempMemStream() override;

  // Writes the memory archive to its target through the owner (when IsTemp,
  // not cancelled and a target is set). May raise; runs once.
  void Release();

  bool IsTemp = false;
  std::string TargetName;
  std::string FileName = "NoName";
  TTempArchiveOwner* Owner = nullptr;
  uint16_t Mode = 0;

 private:
  std::string WriteToTempFile();
  bool FReleased = false;
};

// ---- resources ---------------------------------------------------------------

// Byte blobs linked into the program, found by name and type (the self-extractor
// stub is "ZIPSFX" of type "EXE"). The program registers them at start-up, or
// names a registrar that runs when a resource is first looked for (most runs
// never look for one).
void RegisterResource(const std::string& name, const std::string& type, const void* data,
                      size_t size);
void UnregisterResource(const std::string& name, const std::string& type);
void SetResourceRegistrar(std::function<void()> registrar);

class TResourceStream32 : public TCustomMemoryStream32 {
 public:
  // Raises EResNotFound when no such resource is registered.
  TResourceStream32(const std::string& name, const std::string& type);
  int32_t Write(const void* buffer, int32_t count) override;
};

// A temporary archive that starts with the self-extractor stub; positions and
// size read without the stub.
class TExeFileStream : public TTempFileStream {
 public:
  TExeFileStream(TTempArchiveOwner* owner, uint16_t mode, const std::string& name,
                 const std::string& folder);
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  uint32_t StubSize() const { return FStubSize; }

 private:
  uint32_t FStubSize = 0;
};
