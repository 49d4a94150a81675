// bzip2 decoding on several threads. The blocks of a bzip2 stream are
// independent: each starts with a 48-bit magic at any bit position, and the
// stream ends with a 48-bit end magic and the CRC of the whole stream. The
// reader finds every place those magics appear, each stretch from one block
// magic to the next magic goes to a worker as a stream of its own (a header,
// the block's bits and an end mark with the block's CRC) that the engine's
// block decoder decodes (libbzip2 the blocks it does not take), and the
// output goes out in the stream's order.
//
// A magic may also appear inside a block's data by chance. A stretch is only
// taken as a block when it starts where the previous block ended and decodes
// with its CRC; when it does not, the block's real end is found by walking its
// Huffman-coded symbols, and that block is decoded again on its own. The
// stream's CRC is checked against the blocks' CRCs at its end.
//
// Memory stays bounded: at most two stretches per thread are in flight (the
// search for magics waits while they are), and a block whose output would
// exceed kBlockOutputCap (long runs expand a block to tens of megabytes) is
// decoded again, in order, straight into the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

enum class TBZip2BlocksResult : uint8_t {
  Done,       // every stream decoded and checked
  DataError,  // damaged or cut data: the output holds the good blocks before it
  Stopped,    // the writer asked to stop
};

struct TBZip2BlocksIO {
  // Fills up to `size` bytes; 0 at the end of the input.
  std::function<size_t(uint8_t* buffer, size_t size)> Read;
  // Takes the next decoded bytes; False stops the decoding.
  std::function<bool(const uint8_t* data, size_t size)> Write;
};

// The threads that pay for a packed size: one per core, fewer for small
// input (one block of level 9 packs to some 200-300 KB).
int BZip2DecodeThreads(int64_t packedSize);

// Decodes the bzip2 stream read through io.Read on `threads` threads, and
// the streams that follow it when `allStreams` is set (a .bz2 file may hold
// several, each starting with its "BZh" header; anything else after a stream
// ends the input).
TBZip2BlocksResult DecodeBZip2Blocks(const TBZip2BlocksIO& io, int threads, bool allStreams);

// The bit position just past the block whose magic is at bit `start` of
// `data` (`bits` bits long), found by walking its trees and symbols; False
// when the block is damaged or cut short.
bool FindBZip2BlockEnd(const uint8_t* data, uint64_t bits, uint64_t start, uint64_t& end);

constexpr size_t kBlockOutputCap = size_t{4} << 20;
