/*
 * Decodes bzip2 data through libbzip2 or, for entries that get more than one thread, through the
 * block decoder. TBzDecompressStream pulls packed blocks from the caller's I/O whenever the
 * library has used up its input, and two drivers read from it. BZip2DecodeEntry stops at the
 * entry's known size and answers with the CRC-32 register that io.Write feeds. DecodeBZip2ToEnd
 * knows no size and runs to the end mark. Both must ask DataError() right after a Read, because
 * damage also sets the end flag.
 */
#include "Exe/Archive/Engine/dozUnBZip.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozUnBZipBlocks.h"

namespace {

// Must not exceed the stream's input_ array, which TakeInput fills with up to this many bytes.
constexpr int32_t kBlock = 16384;
constexpr uint32_t kFailedCrc = 0xFFFFFFFFu;

const char* const kInitMemoryText = "The bz2 engine have not enough memory to initialize !";
const char* const kInitFailedText = "The bz2 engine reports a fatal error during initialization process !";
const char* const kDecodeFailedText = "The bz2 engine reports a fatal error during decompression process.";
const char* const kInvalidOperationText = "Invalid stream operation";

void* HeapAlloc(void*, int items, int size) {
  // Widened before multiplying, so the product is not formed in int. A null result comes back from
  // the library as BZ_MEM_ERROR.
  return std::malloc(static_cast<size_t>(items) * static_cast<size_t>(size));
}
void HeapFree(void*, void* block) { std::free(block); }

}  // namespace

Tbz2Stream::Tbz2Stream(TStream32& source, const TCodecIO& io, int64_t packedSize)
    : source_(source), io_(io), packedSize_(std::max<int64_t>(packedSize, 0)) {}

TBzDecompressStream::TBzDecompressStream(TStream32& source, const TCodecIO& io, int64_t unpackedSize,
                                         int64_t packedSize)
    : Tbz2Stream(source, io, packedSize), remaining_(packedSize_), unpackedSize_(unpackedSize) {
  library_.bzalloc = HeapAlloc;
  library_.bzfree = HeapFree;
  // If this fails, the constructor throws and the destructor does not run, so there is no end call
  // for a library that never started.
  const int result = BZ2_bzDecompressInit(&library_, 0, 0);
  if (result == BZ_MEM_ERROR) throw Ebz2MEMError(kInitMemoryText);
  if (result != BZ_OK) throw Ebz2libError(kInitFailedText);
}

TBzDecompressStream::~TBzDecompressStream() {
  if (!end_) BZ2_bzDecompressEnd(&library_);
}

void TBzDecompressStream::EndLibrary() {
  BZ2_bzDecompressEnd(&library_);
  // Keeps the destructor from ending the library twice. Set after damage as well as after a proper
  // end; avail_in stays readable for PackedUsed().
  end_ = true;
}

// Reads the next packed block; false when the source gives nothing.
bool TBzDecompressStream::TakeInput() {
  // Call it only with avail_in at 0, since input_ is overwritten. A packed size of 40,000 is taken
  // as 16,384, 16,384 and 7,232 bytes.
  const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(remaining_, kBlock));
  const int32_t got = wanted > 0 ? io_.Read(source_, input_, wanted) : 0;
  if (got <= 0) return false;
  remaining_ -= got;
  packedRead_ += got;
  io_.TakeRemaining(got);
  if (io_.Progress) io_.Progress(packedSize_, packedRead_);
  library_.next_in = reinterpret_cast<char*>(input_);
  library_.avail_in = static_cast<unsigned>(got);
  return true;
}

int32_t TBzDecompressStream::Read(void* buffer, int32_t count) {
  // The flag speaks of the latest call only: after damage, a further Read returns 0 with it
  // cleared.
  dataError_ = false;
  if (end_ || count <= 0) return 0;
  library_.next_out = static_cast<char*>(buffer);
  library_.avail_out = static_cast<unsigned>(count);
  while (library_.avail_out > 0) {
    // The library is called even without new input, since it may still hold decoded bytes to hand
    // out.
    const bool fed = library_.avail_in > 0 || TakeInput();
    const unsigned outBefore = library_.avail_out;
    const int result = BZ2_bzDecompress(&library_);
    if (result == BZ_DATA_ERROR || result == BZ_DATA_ERROR_MAGIC) {
      EndLibrary();
      dataError_ = true;
      break;
    }
    if (result == BZ_MEM_ERROR) {
      EndLibrary();
      throw Ebz2MEMError(kInitMemoryText);
    }
    if (result == BZ_STREAM_END) {
      // Decoding ends with the first bzip2 stream; input behind it stays counted in avail_in.
      EndLibrary();
      break;
    }
    // The end flag stays unset here, so the destructor still frees the library.
    if (result != BZ_OK) throw Ebz2libError(kDecodeFailedText);
    // No input left and nothing more came out: the packed data is cut short.
    if (!fed && library_.avail_out == outBefore) break;
  }
  const int32_t delivered = count - static_cast<int32_t>(library_.avail_out);
  delivered_ += delivered;
  return delivered;
}

int32_t TBzDecompressStream::Write(const void*, int32_t) { throw Ebz2libError(kInvalidOperationText); }

int64_t TBzDecompressStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target;
  // With 1,000 bytes delivered, 200 from the current place leads to 1,200, while 900 from the
  // beginning throws. An offset of 0 from the current place just answers the position.
  if (origin == soCurrent && offset >= 0)
    target = delivered_ + offset;
  else if (origin == soBeginning && offset >= delivered_)
    target = offset;
  else
    throw Ebz2libError(kInvalidOperationText);
  uint8_t scratch[kBlock];
  while (delivered_ < target) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(target - delivered_, kBlock));
    // The data may end before the target; the answer is then the place really reached.
    if (Read(scratch, piece) <= 0) break;
  }
  return delivered_;
}

TBZip2Decoded DecodeBZip2ToEnd(TStream32& source, int64_t packedSize, int32_t pieceSize,
                               const std::function<bool(const uint8_t* data, int32_t size)>& take) {
  TCodecIO io;
  io.Read = [](TStream32& stream, uint8_t* buffer, int32_t count) { return stream.Read(buffer, count); };
  // pieceSize must be above 0: a Read of 0 bytes returns 0 without reaching the end, and the loop
  // below would not finish.
  std::vector<uint8_t> piece(static_cast<size_t>(pieceSize));
  try {
    // The unpacked size is what the decoding finds.
    TBzDecompressStream stream(source, io, 0, packedSize);
    while (!stream.Ended()) {
      const int32_t got = stream.Read(piece.data(), pieceSize);
      // Tested before Ended(), which is true after damage too.
      if (stream.DataError()) return {TBZip2StreamEnd::Damaged};
      if (got > 0 && !take(piece.data(), got)) return {TBZip2StreamEnd::Stopped};
      // The input ran out before the end mark.
      if (got < pieceSize && !stream.Ended()) return {TBZip2StreamEnd::Damaged};
    }
    // With 16,384 bytes read and 84 of them unused, the stream's length is 16,300.
    return {TBZip2StreamEnd::Ended, stream.PackedUsed()};
  } catch (const std::exception&) {  // the library could not start or failed
    return {TBZip2StreamEnd::Damaged};
  }
}

namespace {

// The entry's blocks decoded on several threads; the same reads, progress and
// answers as the one-thread loop below.
uint32_t DecodeEntryOnThreads(TStream32& source, TStream32*& output, const TCodecIO& io, int64_t unpackedSize,
                              int64_t packedSize, int threads) {
  int64_t remaining = packedSize;
  int64_t due = unpackedSize;
  TBZip2BlocksIO blocks;
  blocks.Read = [&](uint8_t* buffer, size_t size) {
    const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(remaining, static_cast<int64_t>(size)));
    const int32_t got = wanted > 0 ? io.Read(source, buffer, wanted) : 0;
    if (got <= 0) return size_t{0};
    remaining -= got;
    io.TakeRemaining(got);
    if (io.Progress) io.Progress(packedSize, packedSize - remaining);
    return static_cast<size_t>(got);
  };
  blocks.Write = [&](const uint8_t* data, size_t size) {
    if (io.Cancelled()) return false;
    // Output is cut at the entry's size: with 500 bytes due, a piece of 900 writes 500, and the
    // false answer then stops the decoder.
    const auto count = static_cast<int32_t>(std::min<int64_t>(due, static_cast<int64_t>(size)));
    if (!io.Write(output, data, count)) return false;
    due -= count;
    return due > 0;
  };
  if (DecodeBZip2Blocks(blocks, threads, false) == TBZip2BlocksResult::DataError) {
    EngineContext().Crc.Crc32 = kFailedCrc;
    return kFailedCrc;
  }
  // A cancel or a failed write ends here as well, with the register covering what was written so
  // far.
  return EngineContext().Crc.Crc32;
}

}  // namespace

uint32_t BZip2DecodeEntry(TStream32& source, TStream32*& output, const TCodecIO& io, int64_t unpackedSize,
                          int64_t packedSize) {
  if (packedSize <= 0) return kFailedCrc;
  const int threads = BZip2DecodeThreads(packedSize);
  // Without a size due there is nothing to write, so such entries take the loop below, which then
  // does not run.
  if (threads > 1 && unpackedSize > 0)
    return DecodeEntryOnThreads(source, output, io, unpackedSize, packedSize, threads);
  // Built outside the try block, so a library that cannot start raises to the caller instead of
  // giving the failed CRC.
  auto stream = std::make_unique<TBzDecompressStream>(source, io, unpackedSize, packedSize);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBlock]);
  int64_t due = std::max<int64_t>(unpackedSize, 0);
  try {
    while (due > 0 && !io.Cancelled()) {
      const int32_t got = stream->Read(buffer.get(), static_cast<int32_t>(std::min<int64_t>(due, kBlock)));
      // Checked before writing, so bytes decoded in the damaged call are dropped.
      if (stream->DataError()) {
        EngineContext().Crc.Crc32 = kFailedCrc;
        break;
      }
      if (got <= 0) break;
      due -= got;
      if (!io.Write(output, buffer.get(), got)) break;
      if (stream->Ended()) break;
    }
  } catch (const std::exception&) {
    return kFailedCrc;
  }
  return EngineContext().Crc.Crc32;
}
