// The decoders of the two oldest ZIP methods, used by the ZIP extractor:
// method 1, shrink (dynamic LZW, 9 to 13 bits, with partial clearing), and
// methods 2 to 5, reduce (follower sets and a run-length / back-reference
// stage with compression factors 1 to 4).
#pragma once

#include <cstdint>

#include "Exe/Archive/Engine/dozInflate64.h"

// Both answer a decoder result code (kDecodeDone, kDecodeWriteFailed,
// kDecodeBadData, kDecodeCancelled). On kDecodeBadData, *message (when given)
// gets the number of the message to raise: 25116 for a damaged block, 25305
// for a code chain longer than the decoder's stack.

// Decodes a shrunk entry until its packed bytes are used up.
int UnshrinkDecode(TStream32& archive, TStream32*& output, const TCodecIO& io,
                   const TDecodeParams& params, int32_t* message = nullptr);

// Decodes a reduced entry with factor params.Method - 1 until its unpacked
// size is out or its packed bytes are used up. A follower set of more than 32
// bytes is damaged data.
int UnreduceDecode(TStream32& archive, TStream32*& output, const TCodecIO& io,
                   const TDecodeParams& params, int32_t* message = nullptr);
