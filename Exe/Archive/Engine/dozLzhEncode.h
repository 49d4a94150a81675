// The LZH encoder: LZ77 over a sliding window with one-step lazy matching,
// and blocks of static-Huffman codes in the stream the static-Huffman
// decoder reads (-lh5-, -lh6- and BH method 3).
#pragma once

#include <cstdint>

#include "Exe/Archive/Engine/dozLzhCodec.h"

struct TLzhEncoderParams {
  int DictBits;           // window of 2^DictBits bytes
  int PositionCodes;      // symbols of the position tree: DictBits + 1
  int PositionCountBits;  // width of the position tree's count
  uint8_t CrcKind;        // CRC the reads feed: 16 or 32
};

inline constexpr TLzhEncoderParams kLh5EncoderParams{13, 14, 4, 16};
// -lh6- is written with a 16 KB window, which every -lh6- decoder reads.
inline constexpr TLzhEncoderParams kLh6EncoderParams{14, 15, 5, 16};
inline constexpr TLzhEncoderParams kBh3EncoderParams{14, 15, 5, 32};

enum class TLzhEncodeResult : uint8_t {
  Ok,              // the whole source is encoded and written
  Incompressible,  // the output reached the input's size (or the source was empty): store instead
  Cancelled,
  WriteFailed,
  SourceEnded,  // the source ended before sourceSize bytes were read
};

// Encodes `sourceSize` bytes of the source from its position (fewer when it
// ends before), read through io.Read (each read taken off the run's
// remaining bytes), and writes the stream to `output` through io.Write;
// `sourceSize` is also the whole of the progress report. Throws
// std::invalid_argument for parameters the decoder could not read.
TLzhEncodeResult LzhEncode(const TLzhEncoderParams& params, TStream32& source, TStream32*& output,
                           const TCodecIO& io, int64_t sourceSize);
