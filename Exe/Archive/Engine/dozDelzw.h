// The decoder of files made by the Unix compress program (.Z): adaptive LZW
// whose codes grow from 9 bits up to the largest width the file names, with a
// code that clears the dictionary in block mode.
#pragma once

#include <cstdint>

#include "Exe/Archive/Engine/dozInflate64.h"

class TStream32;

inline constexpr uint16_t kCompressMagic = 0x9D1F;  // 1F 9D, read little-endian

// Decodes the whole .Z file from the archive's position (its three header
// bytes first) into the output through io; packedSize is the file's size and
// the base of the progress reports. Answers true when the file decoded to its
// end; false for reserved flag bits, a largest code width outside 9..16, a
// first code that is not a byte, a code beyond the dictionary, a failed write
// or a cancel. What was written before a failure stays written.
bool DecodeLzw(TStream32& archive, TStream32*& output, const TCodecIO& io, int64_t packedSize);
