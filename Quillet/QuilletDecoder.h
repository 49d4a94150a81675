// The resumable block decoder behind the exports: block format, decoder state,
// block decoding and the output of decoded blocks.
//
// The stream is a run of blocks, each opened by the marker "DLZ" 0x01 and a 24-bit
// origin pointer and coded like a classic Burrows-Wheeler block (symbol map,
// selectors, canonical Huffman tables, move-to-front with zero runs), then the byte
// 0x17 where the next marker would stand. Every field read is all-or-nothing: when
// the input runs out in the middle of a field, the bits taken so far stay in the
// bit buffer and the same field is read again on the next call.
#pragma once

#include "Quillet/QuilletStream.h"

#include <cstdint>

namespace Quillet {

constexpr int32_t kBlockSizeMax = 900000;  // bytes in a block, before run expansion
constexpr int32_t kOriginMax = 900010;     // largest origin pointer the header accepts
constexpr int kGroupSize = 50;             // symbols coded with one selector
constexpr int kMinTables = 2;
constexpr int kMaxTables = 6;
constexpr int kMaxSelectors = 18002;
constexpr int kMaxAlphabet = 258;          // 256 byte positions, RUNA/RUNB, end of block
constexpr int kMaxCodeLength = 20;
constexpr int kLookupBits = 10;            // codes this short are decoded by one table look-up

// Internal results of the block decoder besides the exported codes.
constexpr int kNeedInput = 0;
constexpr int kBlockDecoded = 1;

enum class Phase : uint8_t {
  Marker1,
  Marker2,
  Marker3,
  Marker4,
  Allocate,
  Origin,
  RangeFlags,
  ByteFlags,
  GroupCount,
  SelectorCount,
  Selectors,
  TableStart,
  CodeLengths,
  Symbols,
  Output,
  Idle,    // after the end marker
  Failed,  // after a data error
};

// One coding table with its decode tables.
struct CodingTable {
  uint8_t length[kMaxAlphabet];
  int32_t limit[kMaxCodeLength + 1];  // largest code of each length
  int32_t base[kMaxCodeLength + 1];   // code - base = index into order
  uint16_t order[kMaxAlphabet];       // symbols by increasing length, ascending within a length
  // Indexed by the next kLookupBits bits: (code length << 9) | symbol, or 0 when
  // the code is longer or invalid and must be decoded bit by bit.
  uint16_t lookup[1 << kLookupBits];
  int minLength;
  int maxLength;
  int symbolCount;
};

struct DecoderState {
  QuilletStream* owner;  // the record this state belongs to
  Phase phase;
  bool small;

  uint64_t bitBuffer;  // the low bitCount bits are unread, oldest first
  int bitCount;

  // Block header.
  int32_t origin;
  uint16_t rangeFlags;
  int rangeIndex;
  bool inUse[256];
  int inUseCount;
  uint8_t symbolMap[256];  // i-th byte value in use
  int tableCount;
  int selectorCount;
  int selectorIndex;
  int selectorDigits;      // 1-bits read of the current selector
  uint8_t tableMtf[kMaxTables];
  uint8_t selectors[kMaxSelectors];
  int tableIndex;
  int symbolIndex;
  int currentLength;
  CodingTable tables[kMaxTables];

  // Symbol loop.
  int32_t counts[256];
  int32_t cumulative[257];
  uint8_t mtf[256];
  int32_t blockLength;
  int groupNumber;
  int groupRemaining;
  int32_t runLength;
  int32_t runWeight;

  // Block vector, allocated at the first block and kept to the end of the stream.
  uint32_t* tt;    // fast: byte in the low 8 bits, next position in the high 24
  uint16_t* ll16;  // small: low 16 bits of the next position
  uint8_t* ll4;    // small: high 4 bits, two positions a byte

  // Output of the decoded block.
  int32_t outNext;    // next position of the chain
  int32_t outUsed;    // positions already taken from the chain
  int32_t outCopies;  // copies of outByte still to write
  uint8_t outByte;
  int outEqual;       // equal bytes in a row so far, 0..4
};

// Decodes from the phase where the last call stopped. Returns kNeedInput,
// kBlockDecoded (the phase is then Output), QUILLET_STREAM_END,
// QUILLET_DATA_ERROR or QUILLET_MEM_ERROR.
int DecodeBlock(DecoderState& s);

// Write the decoded block into the record's output space. True when the whole
// block has been written.
bool WriteBlockOutputFast(DecoderState& s);
bool WriteBlockOutputSmall(DecoderState& s);

void BuildDecodeTables(CodingTable& table, int symbolCount);
void MakeSymbolMap(DecoderState& s);
int IndexIntoCumulative(int32_t position, const int32_t* cumulative);

// Releases the block vector through the record's callback.
void ReleaseWorkBuffers(DecoderState& s);

// Adds n to a 64-bit count kept as two 32-bit halves.
void AddToCount(unsigned int& lo32, unsigned int& hi32, uint64_t n);

}  // namespace Quillet
