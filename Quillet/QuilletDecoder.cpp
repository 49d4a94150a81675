/*
 * Decodes a stream of blocks packed with prefix codes, move-to-front, zero-run coding and a
 * Burrows-Wheeler transform, and writes the bytes out with their runs expanded. The work is a
 * state machine: each step reads its bits, stores what it learned in the decoder state and names
 * the next phase. Input may stop anywhere, so progress lives in that state and a step that lacks
 * bits is simply entered again. A finished block is linked into a chain of positions, which the
 * output functions follow as far as the caller's space allows. The small mode keeps the chain in
 * 20 bits per position, the fast mode in 32-bit words.
 */
#include "Quillet/QuilletDecoder.h"

#include <algorithm>
#include <cstring>

namespace Quillet {
namespace {

// Tested where a block's first marker byte may stand, so it has to differ from that byte.
constexpr uint32_t kEndMarker = 0x17;
constexpr uint8_t kBlockMarker[4] = {0x44, 0x4C, 0x5A, 0x01};
// The symbol loop tops the bit buffer up to more than this many bits, so that a
// whole code (at most kMaxCodeLength bits) is there while the input lasts.
constexpr int kRefillLimit = 56;

// ---- bit supply ----------------------------------------------------------------

// Takes input bytes into the bit buffer until n bits are there. False when the
// input runs out first; the bytes taken stay buffered for the next call.
bool Fill(DecoderState& s, int n) {
  QuilletStream& in = *s.owner;
  // New bytes enter at the low end, so the next unread bit is the highest of the low bitCount
  // bits. Bits already used remain above them until they are shifted out; readers must mask them
  // off.
  while (s.bitCount < n) {
    if (in.avail_in == 0) return false;
    s.bitBuffer = (s.bitBuffer << 8) | static_cast<uint8_t>(*in.next_in++);
    --in.avail_in;
    s.bitCount += 8;
  }
  return true;
}

// Needs n bits already in the buffer and n below 32. With 10 bits held and n = 3, the shift by 7
// brings the three oldest bits down and the mask drops the used ones above.
uint32_t Peek(const DecoderState& s, int n) {
  return static_cast<uint32_t>(s.bitBuffer >> (s.bitCount - n)) & ((1u << n) - 1);
}

uint32_t Take(DecoderState& s, int n) {
  const uint32_t value = Peek(s, n);
  s.bitCount -= n;
  return value;
}

// The failed phase is final: a later call on the same state gets the data error again without
// reading more input.
int Fail(DecoderState& s) {
  s.phase = Phase::Failed;
  return QUILLET_DATA_ERROR;
}

// ---- symbols ---------------------------------------------------------------------

constexpr int kSymbolNeedsInput = -1;
constexpr int kSymbolInvalid = -2;

// Canonical decoding one bit at a time from the `available` buffered bits:
// start with the smallest length and lengthen the code while it exceeds the
// largest code of its length. Sets `used` to the code length when a symbol is found.
int DecodeSymbolSlowly(const CodingTable& t, uint64_t buffer, int available, int& used) {
  // With code lengths 1, 2, 2 the limits are 0 and 3 and the bases 0 and 1. For the bits 11, the
  // one-bit code 1 exceeds 0, so the code grows to 3, which fits its limit; 3 - 1 = 2 gives the
  // third symbol in code order.
  int length = t.minLength;
  if (length > available) return kSymbolNeedsInput;
  int32_t code = static_cast<int32_t>((buffer >> (available - length)) & ((1u << length) - 1));
  while (code > t.limit[length]) {
    if (length >= t.maxLength) return kSymbolInvalid;
    ++length;
    if (length > available) return kSymbolNeedsInput;
    code = static_cast<int32_t>((buffer >> (available - length)) & ((1u << length) - 1));
  }
  const int32_t index = code - t.base[length];
  // Lengths from a damaged stream need not form a proper code, so the index is checked before it
  // is used on the order array.
  if (index < 0 || index >= t.symbolCount) return kSymbolInvalid;
  used = length;
  return t.order[index];
}

// The whole word is written, not just its low byte. The buffer is reused from block to block, and
// LinkBlockFast later ORs positions into the upper 24 bits, which must be zero by then; small mode
// uses the whole stored value as an index.
void StoreByte(DecoderState& s, int32_t position, uint8_t byte) {
  if (s.small)
    s.ll16[position] = byte;
  else
    s.tt[position] = byte;
}

void StoreRun(DecoderState& s, int32_t position, int32_t count, uint8_t byte) {
  if (s.small)
    std::fill_n(s.ll16 + position, count, static_cast<uint16_t>(byte));
  else
    std::fill_n(s.tt + position, count, static_cast<uint32_t>(byte));
}

// The symbol loop. Runs on local copies of the hot fields; stores them back on
// every way out so that a call can resume at the next symbol.
int DecodeSymbols(DecoderState& s) {
  QuilletStream& in = *s.owner;
  const uint8_t* next = reinterpret_cast<const uint8_t*>(in.next_in);
  uint32_t avail = in.avail_in;
  uint64_t buffer = s.bitBuffer;
  int bits = s.bitCount;
  int32_t length = s.blockLength;
  int group = s.groupNumber;
  int remaining = s.groupRemaining;
  int32_t run = s.runLength;
  int32_t weight = s.runWeight;
  const int endOfBlock = s.inUseCount + 1;
  // At the start of a block the group is -1 and no table is chosen yet; the zero in remaining
  // makes the loop below pick the first one. A resumed call finds its table again through the
  // saved group number.
  const CodingTable* table = group >= 0 ? &s.tables[s.selectors[group]] : nullptr;
  int result;

  for (;;) {
    if (remaining == 0) {
      if (++group >= s.selectorCount) {
        result = Fail(s);
        break;
      }
      table = &s.tables[s.selectors[group]];
      remaining = kGroupSize;
    }
    // A byte is added at 56 bits or fewer, so the buffer reaches 64 at most and no unread bit is
    // pushed out. This can take bytes beyond the end of the block; QuilletDecompress hands whole
    // unread bytes of the current call back.
    while (bits <= kRefillLimit && avail > 0) {
      buffer = (buffer << 8) | *next++;
      --avail;
      bits += 8;
    }
    int symbol;
    int used = 0;
    // An entry holds the code length above the low 9 bits and the symbol in them: length 3 and
    // symbol 5 are stored as 1541. Lengths start at 1, so 0 can mean that the slow way must
    // decide. With fewer than kLookupBits bits left, the slow way also serves short codes at the
    // end of the input.
    const uint16_t entry =
        bits >= kLookupBits ? table->lookup[(buffer >> (bits - kLookupBits)) & ((1u << kLookupBits) - 1)] : 0;
    if (entry != 0) {
      symbol = entry & 0x1FF;
      used = entry >> 9;
    } else {
      symbol = DecodeSymbolSlowly(*table, buffer, bits, used);
      if (symbol == kSymbolNeedsInput) {
        // No bit of the unfinished code has been used up, so the next call decodes this symbol
        // from its first bit.
        result = kNeedInput;
        break;
      }
      if (symbol == kSymbolInvalid) {
        result = Fail(s);
        break;
      }
    }
    bits -= used;
    --remaining;

    if (symbol <= 1) {  // RUNA adds the weight, RUNB twice the weight
      // Run lengths are numbers with the digits 1 and 2, lowest first. Symbol 1 followed by symbol
      // 0 adds 2 and then 2, a run of 4.
      run += weight << symbol;
      weight <<= 1;
      // Checked after every digit. The weight is never more than run + 1, so stopping here also
      // keeps both numbers from overflowing.
      if (run > kBlockSizeMax) {
        result = Fail(s);
        break;
      }
      continue;
    }
    if (run > 0) {
      // The run is compared with the room left, which avoids an overflowing sum and keeps StoreRun
      // inside the buffer.
      if (run > kBlockSizeMax - length) {
        result = Fail(s);
        break;
      }
      const uint8_t byte = s.symbolMap[s.mtf[0]];
      s.counts[byte] += run;
      StoreRun(s, length, run, byte);
      length += run;
      run = 0;
      weight = 1;
    }
    if (symbol == endOfBlock) {
      // The origin is an index into the block, so it can be checked only now that the length is
      // known. An empty block fails too, since no origin is below zero.
      result = s.origin < length ? kBlockDecoded : Fail(s);
      break;
    }
    if (length >= kBlockSizeMax) {
      result = Fail(s);
      break;
    }
    // Symbols 0 and 1 are run digits, so symbol 2 means list position 1. Position 0 needs no
    // symbol, because repeats of the front byte are coded as runs. The largest symbol left here is
    // inUseCount, which keeps the position inside the used part of the list.
    const int position = symbol - 1;
    const uint8_t index = s.mtf[position];
    std::memmove(s.mtf + 1, s.mtf, position);
    s.mtf[0] = index;
    const uint8_t byte = s.symbolMap[index];
    ++s.counts[byte];
    StoreByte(s, length, byte);
    ++length;
  }

  in.next_in = reinterpret_cast<const char*>(next);
  in.avail_in = avail;
  s.bitBuffer = buffer;
  s.bitCount = bits;
  s.blockLength = length;
  s.groupNumber = group;
  s.groupRemaining = remaining;
  s.runLength = run;
  s.runWeight = weight;
  return result;
}

// ---- the block vector ----------------------------------------------------------------

int32_t Get20(const DecoderState& s, int32_t i) {
  // Two positions share one byte of ll4, the even one in the low half. The value 0x2ABCD at
  // position 5 is 0xABCD in ll16[5] and 2 in the high half of ll4[2].
  const uint32_t high = (s.ll4[i >> 1] >> ((i & 1) << 2)) & 0xF;
  return static_cast<int32_t>(s.ll16[i] | (high << 16));
}

void Set20(DecoderState& s, int32_t i, int32_t value) {
  s.ll16[i] = static_cast<uint16_t>(value);
  const int shift = (i & 1) << 2;
  uint8_t& pair = s.ll4[i >> 1];
  // Only this position's half is replaced; the other half belongs to its neighbour.
  pair = static_cast<uint8_t>((pair & ~(0xF << shift)) | (((value >> 16) & 0xF) << shift));
}

bool AllocateWorkBuffers(DecoderState& s) {
  // The buffers are kept for later blocks of the stream. If an allocation fails, the phase does
  // not move on, so a further call tries again.
  if (s.tt || s.ll16) return true;
  QuilletStream& strm = *s.owner;
  if (!s.small) {
    s.tt = static_cast<uint32_t*>(strm.bzalloc(strm.opaque, kBlockSizeMax, sizeof(uint32_t)));
    return s.tt != nullptr;
  }
  s.ll16 = static_cast<uint16_t*>(strm.bzalloc(strm.opaque, kBlockSizeMax, sizeof(uint16_t)));
  s.ll4 = static_cast<uint8_t*>(strm.bzalloc(strm.opaque, (kBlockSizeMax + 1) / 2, 1));
  if (s.ll16 && s.ll4) return true;
  ReleaseWorkBuffers(s);
  return false;
}

// Links each position of the sorted block to the position of the block that
// follows it in the output: the i-th byte of value b takes the next free slot
// of b, and that slot leads to i.
void LinkBlockFast(DecoderState& s) {
  int32_t slot[256];
  std::copy_n(s.cumulative, 256, slot);
  // For the sorted block b, a, a with origin 0, the slots start at 0 for a and 2 for b. Slots 0, 1
  // and 2 receive the positions 1, 2 and 0, output starts at position 1, and following the links
  // gives a, a, b.
  for (int32_t i = 0; i < s.blockLength; ++i) s.tt[slot[s.tt[i] & 0xFF]++] |= static_cast<uint32_t>(i) << 8;
  s.outNext = static_cast<int32_t>(s.tt[s.origin] >> 8);
}

// Small mode stores the opposite direction (position i -> its slot), which can
// be written in place over the block bytes, and then turns the cycle through the
// origin around so that it can be followed forwards.
void LinkBlockSmall(DecoderState& s) {
  int32_t slot[256];
  std::copy_n(s.cumulative, 256, slot);
  // The byte is read as the argument before its place is overwritten. From here on the block's
  // bytes survive only through the cumulative counts, from which the output function finds them
  // again.
  for (int32_t i = 0; i < s.blockLength; ++i) Set20(s, i, slot[s.ll16[i]]++);
  int32_t previous = s.origin;
  int32_t current = Get20(s, s.origin);
  // Positions and slots pair up one to one, so the walk must come back to the origin. The next
  // link is fetched before the current one is overwritten, or the rest of the cycle would be lost.
  while (current != s.origin) {
    const int32_t following = Get20(s, current);
    Set20(s, current, previous);
    previous = current;
    current = following;
  }
  Set20(s, s.origin, previous);
  s.outNext = s.origin;
}

void FinishBlock(DecoderState& s) {
  s.cumulative[0] = 0;
  // Entry b becomes the number of block bytes smaller than b, which is the first sorted position
  // of b; entry 256 is the block length.
  for (int b = 0; b < 256; ++b) s.cumulative[b + 1] = s.cumulative[b] + s.counts[b];
  if (s.small)
    LinkBlockSmall(s);
  else
    LinkBlockFast(s);
  s.outUsed = 0;
  // Run state starts afresh, so equal bytes at the end of one block do not count towards a run in
  // the next.
  s.outCopies = 0;
  s.outEqual = 0;
  s.outByte = 0;
  s.phase = Phase::Output;
}

void StartSymbols(DecoderState& s) {
  std::fill_n(s.counts, 256, 0);
  for (int i = 0; i < 256; ++i) s.mtf[i] = static_cast<uint8_t>(i);
  s.blockLength = 0;
  // Group -1 with nothing remaining makes the first pass of DecodeSymbols advance to selector 0.
  s.groupNumber = -1;
  s.groupRemaining = 0;
  s.runLength = 0;
  s.runWeight = 1;
  s.phase = Phase::Symbols;
}

// ---- header steps: each returns kContinue to go on with the next phase, or the
// result to stop with (kNeedInput, a data error, ...).

constexpr int kContinue = -100;

int ReadMarker(DecoderState& s, int index) {
  if (!Fill(s, 8)) return kNeedInput;
  const uint32_t byte = Take(s, 8);
  if (index == 0 && byte == kEndMarker) {
    s.phase = Phase::Idle;
    return QUILLET_STREAM_END;
  }
  if (byte != kBlockMarker[index]) return Fail(s);
  // The sum relies on the marker phases being consecutive, with the phase to follow the last
  // marker right behind them.
  s.phase = static_cast<Phase>(static_cast<int>(Phase::Marker1) + index + 1);
  return kContinue;
}

int ReadByteFlags(DecoderState& s) {
  // Each set range flag is followed by 16 flags for its bytes: range 4, flag 1 stands for byte 4 *
  // 16 + 1 = 65. The range index is part of the state, so a resumed call does not read finished
  // ranges again.
  for (; s.rangeIndex < 16; ++s.rangeIndex) {
    if (!(s.rangeFlags & (0x8000u >> s.rangeIndex))) continue;
    if (!Fill(s, 16)) return kNeedInput;
    const uint32_t flags = Take(s, 16);
    for (int j = 0; j < 16; ++j) s.inUse[s.rangeIndex * 16 + j] = flags & (0x8000u >> j);
  }
  MakeSymbolMap(s);
  if (s.inUseCount == 0) return Fail(s);
  s.phase = Phase::GroupCount;
  return kContinue;
}

int ReadSelectors(DecoderState& s) {
  while (s.selectorIndex < s.selectorCount) {
    if (!Fill(s, 1)) return kNeedInput;
    // The selector is a count of 1 bits closed by a 0, taken as a position in a move-to-front
    // list. With the list 0, 1, 2 the bits 110 choose table 2 and leave 2, 0, 1. The count is kept
    // in the state, because input can end between two bits.
    if (Take(s, 1)) {
      if (++s.selectorDigits >= s.tableCount) return Fail(s);
      continue;
    }
    const uint8_t table = s.tableMtf[s.selectorDigits];
    std::memmove(s.tableMtf + 1, s.tableMtf, s.selectorDigits);
    s.tableMtf[0] = table;
    s.selectors[s.selectorIndex++] = table;
    s.selectorDigits = 0;
  }
  s.tableIndex = 0;
  s.phase = Phase::TableStart;
  return kContinue;
}

int ReadCodeLengths(DecoderState& s) {
  CodingTable& table = s.tables[s.tableIndex];
  const int alphabet = s.inUseCount + 2;
  while (s.symbolIndex < alphabet) {
    // Runs before each bit, so it covers the 5-bit starting value as well as every later change.
    // It keeps stored lengths within the arrays that BuildDecodeTables indexes by length.
    if (s.currentLength < 1 || s.currentLength > kMaxCodeLength) return Fail(s);
    if (!Fill(s, 1)) return kNeedInput;
    // The first bit is only looked at. If it is 1 and the second bit has not arrived, both are
    // still unread when the next call comes back here.
    if (Peek(s, 1) == 0) {
      Take(s, 1);
      table.length[s.symbolIndex++] = static_cast<uint8_t>(s.currentLength);
      continue;
    }
    if (!Fill(s, 2)) return kNeedInput;
    // Each symbol starts from the length of the one before: from 5, the bits 10 and then 0 store
    // 6.
    s.currentLength += Take(s, 2) == 2 ? 1 : -1;  // 10: longer, 11: shorter
  }
  BuildDecodeTables(table, alphabet);
  if (++s.tableIndex < s.tableCount)
    s.phase = Phase::TableStart;
  else
    StartSymbols(s);
  return kContinue;
}

int DecodeStep(DecoderState& s) {
  switch (s.phase) {
    case Phase::Marker1:
    case Phase::Marker2:
    case Phase::Marker3:
    case Phase::Marker4:
      return ReadMarker(s, static_cast<int>(s.phase) - static_cast<int>(Phase::Marker1));
    case Phase::Allocate:
      if (!AllocateWorkBuffers(s)) return QUILLET_MEM_ERROR;
      s.origin = 0;
      s.phase = Phase::Origin;
      return kContinue;
    case Phase::Origin:
      if (!Fill(s, 24)) return kNeedInput;
      s.origin = static_cast<int32_t>(Take(s, 24));
      // A first bound from the header alone; the exact test against the block length follows in
      // DecodeSymbols.
      if (s.origin > kOriginMax) return Fail(s);
      s.phase = Phase::RangeFlags;
      return kContinue;
    case Phase::RangeFlags:
      if (!Fill(s, 16)) return kNeedInput;
      s.rangeFlags = static_cast<uint16_t>(Take(s, 16));
      std::fill_n(s.inUse, 256, false);
      s.rangeIndex = 0;
      s.phase = Phase::ByteFlags;
      return kContinue;
    case Phase::ByteFlags:
      return ReadByteFlags(s);
    case Phase::GroupCount:
      if (!Fill(s, 3)) return kNeedInput;
      s.tableCount = static_cast<int>(Take(s, 3));
      if (s.tableCount < kMinTables || s.tableCount > kMaxTables) return Fail(s);
      s.phase = Phase::SelectorCount;
      return kContinue;
    case Phase::SelectorCount:
      if (!Fill(s, 15)) return kNeedInput;
      s.selectorCount = static_cast<int>(Take(s, 15));
      if (s.selectorCount == 0 || s.selectorCount > kMaxSelectors) return Fail(s);
      // The selector list starts in plain order for each block, so no block depends on the
      // selectors of an earlier one.
      for (int i = 0; i < kMaxTables; ++i) s.tableMtf[i] = static_cast<uint8_t>(i);
      s.selectorIndex = 0;
      s.selectorDigits = 0;
      s.phase = Phase::Selectors;
      return kContinue;
    case Phase::Selectors:
      return ReadSelectors(s);
    case Phase::TableStart:
      if (!Fill(s, 5)) return kNeedInput;
      s.currentLength = static_cast<int>(Take(s, 5));
      s.symbolIndex = 0;
      s.phase = Phase::CodeLengths;
      return kContinue;
    case Phase::CodeLengths:
      return ReadCodeLengths(s);
    case Phase::Symbols: {
      const int result = DecodeSymbols(s);
      if (result != kBlockDecoded) return result;
      FinishBlock(s);
      return kBlockDecoded;
    }
    case Phase::Output:
      return kBlockDecoded;
    case Phase::Idle:
      return QUILLET_STREAM_END;
    case Phase::Failed:
      return QUILLET_DATA_ERROR;
  }
  // A phase outside the machine: the state has been overwritten.
  return QUILLET_PARAM_ERROR;
}

// ---- output ---------------------------------------------------------------------------------

// Writes reconstructed bytes, expanding runs: after four equal bytes the next
// reconstructed byte is a count of further copies.
template <typename NextByte>
bool WriteBlockOutput(DecoderState& s, NextByte nextByte) {
  QuilletStream& strm = *s.owner;
  uint8_t* out = reinterpret_cast<uint8_t*>(strm.next_out);
  uint8_t* const start = out;
  uint32_t space = strm.avail_out;
  int32_t used = s.outUsed;
  int32_t copies = s.outCopies;
  uint8_t current = s.outByte;
  int equal = s.outEqual;
  const int32_t length = s.blockLength;

  while (space > 0) {
    // Copies left over from a full output buffer are written before another byte is taken.
    if (copies > 0) {
      const uint32_t n = std::min(static_cast<uint32_t>(copies), space);
      std::memset(out, current, n);
      out += n;
      space -= n;
      copies -= static_cast<int32_t>(n);
      continue;
    }
    if (used == length) break;
    const uint8_t byte = nextByte();
    ++used;
    // The count byte itself is not written: a, a, a, a, 3 gives seven a, and a count of 0 leaves
    // four. Clearing the tally makes the next byte start a new run even if it has the same value.
    if (equal == 4) {
      copies = byte;
      equal = 0;
      continue;
    }
    // A tally of zero means that current is no real predecessor, at the start of a block or after
    // a count, so the values must not be compared then.
    if (equal > 0 && byte == current) {
      ++equal;
    } else {
      current = byte;
      equal = 1;
    }
    *out++ = byte;
    --space;
  }

  const auto written = static_cast<uint32_t>(out - start);
  strm.next_out += written;
  strm.avail_out = space;
  AddToCount(strm.total_out_lo32, strm.total_out_hi32, written);
  s.outUsed = used;
  s.outCopies = copies;
  s.outByte = current;
  s.outEqual = equal;
  // A count byte still unread when the space runs out keeps the block incomplete, even if it would
  // add nothing.
  return used == length && copies == 0;
}

}  // namespace

// ---- interface ----------------------------------------------------------------------------------

void AddToCount(unsigned int& lo32, unsigned int& hi32, uint64_t n) {
  // Joining the halves lets the carry pass: 0xFFFFFFFF in lo32 plus 1 leaves 0 there and adds 1 to
  // hi32.
  const uint64_t total = ((static_cast<uint64_t>(hi32) << 32) | lo32) + n;
  lo32 = static_cast<unsigned int>(total);
  hi32 = static_cast<unsigned int>(total >> 32);
}

void MakeSymbolMap(DecoderState& s) {
  s.inUseCount = 0;
  for (int b = 0; b < 256; ++b)
    if (s.inUse[b]) s.symbolMap[s.inUseCount++] = static_cast<uint8_t>(b);
}

// The position must lie from 0 to below cumulative[256]. With two a and one b, positions 0 and 1
// give a and position 2 gives b. Values that do not occur share their start with the next one, and
// the search passes over them to the value that owns the position.
int IndexIntoCumulative(int32_t position, const int32_t* cumulative) {
  int low = 0;
  int high = 256;
  while (high - low > 1) {  // cumulative[low] <= position < cumulative[high]
    const int middle = (low + high) >> 1;
    if (position >= cumulative[middle])
      low = middle;
    else
      high = middle;
  }
  return low;
}

void BuildDecodeTables(CodingTable& t, int symbolCount) {
  t.symbolCount = symbolCount;
  t.minLength = kMaxCodeLength;
  t.maxLength = 0;
  int countOfLength[kMaxCodeLength + 1] = {};
  for (int i = 0; i < symbolCount; ++i) {
    t.minLength = std::min<int>(t.minLength, t.length[i]);
    t.maxLength = std::max<int>(t.maxLength, t.length[i]);
    ++countOfLength[t.length[i]];
  }

  int placed = 0;
  for (int length = t.minLength; length <= t.maxLength; ++length)
    for (int i = 0; i < symbolCount; ++i)
      if (t.length[i] == length) t.order[placed++] = static_cast<uint16_t>(i);

  std::fill_n(t.limit, kMaxCodeLength + 1, -1);
  std::fill_n(t.base, kMaxCodeLength + 1, 0);
  int32_t code = 0;
  int32_t index = 0;
  for (int length = t.minLength; length <= t.maxLength; ++length) {
    // Subtracting the base turns a code of this length into its index in the order array. For
    // lengths 1, 2, 2 the two-bit codes start at 2 and their symbols at index 1, so the base is 1.
    t.base[length] = code - index;
    code += countOfLength[length];
    index += countOfLength[length];
    t.limit[length] = code - 1;
    code <<= 1;
  }

  // Short codes by look-up. A prefix p of kLookupBits bits stops at the first
  // length whose limit it does not exceed; those prefixes form consecutive ranges.
  std::fill_n(t.lookup, 1 << kLookupBits, uint16_t{0});
  int covered = 0;
  for (int length = t.minLength; length <= std::min(t.maxLength, kLookupBits); ++length) {
    const int shift = kLookupBits - length;
    // For lengths 1, 2, 2 the code 0 fills the lower half of the table, and 10 and 11 a quarter
    // each. The wide shift and the cap keep the range inside the table when damaged lengths claim
    // more codes than exist.
    const int end = std::min<int64_t>(static_cast<int64_t>(t.limit[length] + 1) << shift, 1 << kLookupBits);
    for (int prefix = covered; prefix < end; ++prefix) {
      const int32_t position = (prefix >> shift) - t.base[length];
      if (position >= 0 && position < symbolCount)
        t.lookup[prefix] = static_cast<uint16_t>((length << 9) | t.order[position]);
    }
    covered = std::max(covered, end);
  }
}

// Stops with the block ready for output, at the end marker, when input is short, or on an error.
// The phase in the state tells the next call where to go on.
int DecodeBlock(DecoderState& s) {
  for (;;) {
    const int result = DecodeStep(s);
    if (result != kContinue) return result;
  }
}

bool WriteBlockOutputFast(DecoderState& s) {
  const uint32_t* tt = s.tt;
  int32_t next = s.outNext;
  const bool complete = WriteBlockOutput(s, [&] {
    // A word holds its own byte in the low 8 bits and the position of the next word above them.
    // The links form a cycle with no end mark; the count of bytes used ends the block.
    const uint32_t word = tt[next];
    next = static_cast<int32_t>(word >> 8);
    return static_cast<uint8_t>(word);
  });
  s.outNext = next;
  return complete;
}

bool WriteBlockOutputSmall(DecoderState& s) {
  int32_t next = s.outNext;
  const bool complete = WriteBlockOutput(s, [&] {
    // The byte must be found before next moves on, since it depends on the current position. This
    // search for each byte is the price of storing 20 bits instead of 32.
    const auto byte = static_cast<uint8_t>(IndexIntoCumulative(next, s.cumulative));
    next = Get20(s, next);
    return byte;
  });
  s.outNext = next;
  return complete;
}

void ReleaseWorkBuffers(DecoderState& s) {
  QuilletStream& strm = *s.owner;
  if (s.tt) strm.bzfree(strm.opaque, s.tt);
  if (s.ll16) strm.bzfree(strm.opaque, s.ll16);
  if (s.ll4) strm.bzfree(strm.opaque, s.ll4);
  // Cleared pointers make a second call harmless and let AllocateWorkBuffers see that it has to
  // start again.
  s.tt = nullptr;
  s.ll16 = nullptr;
  s.ll4 = nullptr;
}

}  // namespace Quillet
