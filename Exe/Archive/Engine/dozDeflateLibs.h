// The fast deflate libraries of the system, used when they are there: ISA-L
// for streaming inflate and for CRC-32, libdeflate for whole-buffer
// compression. Both are loaded by name at run time, so the program runs (on
// zlib alone) where a library is missing; MOFRA_DEFLATE_LIBS=off in the
// environment keeps them unloaded, and the engine context can switch them off
// for a run (tests compare both paths).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace DeflateLibs {

// The library can be used now: loaded, and not switched off in the engine context.
bool FastInflateAvailable();
bool WholeBufferDeflateAvailable();
bool WholeBufferInflateAvailable();

// CRC-32 with zlib's convention (crc 0 starts, the result is final) through
// the fastest routine loaded; a run's first MiB goes through zlib unless the
// libraries are loaded already.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t length);

}  // namespace DeflateLibs

struct inflate_state;

// Raw deflate decoding over ISA-L, driven through a zlib stream record so that
// callers keep one loop for both decoders. Construct only when
// DeflateLibs::FastInflateAvailable().
class TFastInflater {
 public:
  // What distances reaching before the first decoded byte see: nothing (the
  // data is refused, as zlib does) or the zeros of an empty window.
  enum class TStartWindow { Refused, Zeros };

  explicit TFastInflater(TStartWindow startWindow = TStartWindow::Refused);
  ~TFastInflater();
  TFastInflater(const TFastInflater&) = delete;
  TFastInflater& operator=(const TFastInflater&) = delete;

  void Reset();
  // Starts a new stream whose distances may reach back into `length` bytes
  // of history decoded before it.
  void ResetWithHistory(const uint8_t* history, size_t length);
  // Decodes from stream.next_in/avail_in into next_out/avail_out and moves
  // them and the totals as zlib's inflate(Z_NO_FLUSH) would. Answers Z_OK,
  // Z_STREAM_END, Z_BUF_ERROR (no progress possible) or Z_DATA_ERROR. The
  // decoder takes input ahead of what it decodes: call it with no input
  // until it makes no progress before deciding that the data was cut short.
  int Inflate(z_stream& stream);

  // After the final block: the whole bytes the decoder had taken beyond it
  // (not counted in total_in). They come before what is left in avail_in.
  size_t HeldBytes() const { return FHeldCount - FHeldNext; }
  bool TakeHeldByte(uint8_t& byte);

 private:
  void Start();
  void KeepBytesAfterEnd();
  TStartWindow FStartWindow;
  uint8_t FHeld[8] = {};
  size_t FHeldCount = 0;
  size_t FHeldNext = 0;
  bool FEnded = false;
  struct TStateDeleter {
    void operator()(inflate_state* state) const;
  };
  std::unique_ptr<inflate_state, TStateDeleter> FState;
};

// Raw deflate of a whole buffer over libdeflate at a zlib level (1-9).
// Cores: how many buffers are packed side by side on as many cores; the time
// they save buys a tighter packing at the default level. Construct only when
// DeflateLibs::WholeBufferDeflateAvailable().
class TWholeBufferDeflater {
 public:
  explicit TWholeBufferDeflater(int zlibLevel, int cores = 1);
  ~TWholeBufferDeflater();
  TWholeBufferDeflater(const TWholeBufferDeflater&) = delete;
  TWholeBufferDeflater& operator=(const TWholeBufferDeflater&) = delete;

  // The most bytes the packed form of length bytes can take.
  size_t Bound(size_t length) const;
  // Packs data into out, which has room for capacity bytes; answers the
  // packed size, 0 when the compressor could not be made or the room was
  // too small.
  size_t Compress(const uint8_t* data, size_t length, uint8_t* out, size_t capacity);

 private:
  void* FCompressor = nullptr;
};

// Raw deflate of a whole buffer decoded in one call over libdeflate: for
// small entries, where setting up a streaming decoder (ISA-L copies its
// fixed-code tables for every stream) costs more than the decoding itself.
// Construct only when DeflateLibs::WholeBufferInflateAvailable().
class TWholeBufferInflater {
 public:
  TWholeBufferInflater();
  ~TWholeBufferInflater();
  TWholeBufferInflater(const TWholeBufferInflater&) = delete;
  TWholeBufferInflater& operator=(const TWholeBufferInflater&) = delete;

  // Decodes the deflate data at the start of packed into out, which must
  // come out exactly length bytes long; answers the packed bytes the data
  // took, 0 when it is damaged or decodes to any other length (a caller
  // then decodes it the streaming way, which tells what went wrong).
  size_t Inflate(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t length);

 private:
  void* FDecompressor = nullptr;
};
