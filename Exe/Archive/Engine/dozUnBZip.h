// bzip2 entry decoding over libbzip2: a read-only decoding stream over an
// entry's packed bytes and the driver that decodes one entry into an output.
#pragma once

#include <bzlib.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "Exe/Archive/Engine/dozInflate64.h"
#include "Exe/Archive/Engine/dozStreams.h"

class Ebz2libError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class Ebz2MEMError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class Ebz2USERError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The base of the module's streams: the caller's I/O, the source stream, the
// packed size and what has been read of it, and the end flag.
class Tbz2Stream : public TStream32 {
 public:
  Tbz2Stream(TStream32& source, const TCodecIO& io, int64_t packedSize);

 protected:
  TStream32& source_;
  const TCodecIO& io_;
  int64_t packedSize_;
  int64_t packedRead_ = 0;
  bool end_ = false;
};

// Decodes the packed bytes of one entry as they are read. Packed bytes are
// taken in blocks of 16,384 through io.Read (which deciphers encrypted
// entries); each block is taken off the run's remaining bytes and reported as
// progress against the packed size.
class TBzDecompressStream : public Tbz2Stream {
 public:
  // Raises Ebz2MEMError or Ebz2libError when the library cannot start.
  TBzDecompressStream(TStream32& source, const TCodecIO& io, int64_t unpackedSize,
                      int64_t packedSize);
  ~TBzDecompressStream() override;

  // Answers the bytes delivered: fewer than asked at the end of the bzip2
  // stream, on damaged data (DataError() then) and when the source gives no
  // more. Raises Ebz2MEMError / Ebz2libError on library failures.
  int32_t Read(void* buffer, int32_t count) override;
  // Raises Ebz2libError: the stream only reads.
  int32_t Write(const void* buffer, int32_t count) override;
  // Forward moves only (by reading); answers the bytes delivered so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  bool DataError() const { return dataError_; }
  bool Ended() const { return end_; }
  // The packed bytes the decoding took so far: once the bzip2 stream ended,
  // its length, whatever was read after it.
  int64_t PackedUsed() const { return packedRead_ - library_.avail_in; }

 private:
  bool TakeInput();
  void EndLibrary();

  bz_stream library_{};
  int64_t remaining_;
  int64_t unpackedSize_;
  int64_t delivered_ = 0;
  bool dataError_ = false;
  uint8_t input_[16384];
};

// Decodes one bzip2 entry into the output through io.Write (which feeds the
// CRC-32 register); stops at the unpacked size, on cancel, at the end of the
// bzip2 stream and when the source gives nothing more. Answers the CRC-32
// register, or 0xFFFFFFFF for a packed size of 0, damaged data or a library
// failure. A library that cannot start raises out of the call.
uint32_t BZip2DecodeEntry(TStream32& source, TStream32*& output, const TCodecIO& io,
                          int64_t unpackedSize, int64_t packedSize);

// How decoding a bzip2 stream up to its end mark went.
enum class TBZip2StreamEnd : uint8_t {
  Ended,    // the end mark was reached
  Damaged,  // damaged data, data cut short before the end mark, or a library failure
  Stopped,  // the taker of the decoded bytes stopped it
};
struct TBZip2Decoded {
  TBZip2StreamEnd End = TBZip2StreamEnd::Damaged;
  int64_t Packed = 0;  // once Ended: the packed bytes of the stream
};

// Decodes the bzip2 stream at the source's position, reading at most
// packedSize bytes as they stand, up to its end mark. The decoded bytes go to
// `take` in pieces of pieceSize (the last one shorter), and false from it
// stops the decoding; a piece the data turns out damaged in is not handed on.
TBZip2Decoded DecodeBZip2ToEnd(TStream32& source, int64_t packedSize, int32_t pieceSize,
                               const std::function<bool(const uint8_t* data, int32_t size)>& take);
