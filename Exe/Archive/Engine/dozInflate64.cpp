/*
 * Decodes raw deflate, deflate64, gzip members and imploded data from an archive stream. Packed
 * bytes arrive in blocks through TPackedInput, Huffman codes are looked up in tables made by
 * BuildHuffTable, and the output collects in a window that TDecodedOutput hands to the caller's
 * write callback. The inflater keeps its whole state in fields, so Decode can stop when input runs
 * out or the window is full and later go on from there. A full window has to be written and then
 * acknowledged with MarkWritten before Decode can continue. In plain mode the engine's shared CRC
 * register restarts with each stream, because gzip trailers are checked against it.
 */
#include "Exe/Archive/Engine/dozInflate64.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozDeflateLibs.h"

namespace {

// Both window sizes are powers of two because DecodeCodes wraps match sources with a mask. They
// equal the farthest distances the tables give: 24577 + 8191 = 32768, and 49153 + 16383 = 65536.
constexpr size_t kPlainWindow = 32768;
constexpr size_t kWindow64 = 65536;

// Indexed by symbol - 257 and added to the extra bits: symbol 265 is index 8, base 11 with 1 extra
// bit, so it covers lengths 11 and 12.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last two entries lie beyond the 32 KiB window and are used for deflate64 only.
constexpr uint16_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block sends the lengths of its code-length code. A block may stop
// early, and the symbols it leaves out keep length 0.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Lookup widths of the first-level tables.
constexpr unsigned kLiteralRoot = 9;
constexpr unsigned kDistanceRoot = 6;
// Fixed distance codes are all 5 bits long, so this table needs no sub-tables.
constexpr unsigned kFixedDistanceRoot = 5;
// Code-length codes have 3-bit lengths, at most 7, so one level is enough here too.
constexpr unsigned kCodeLengthRoot = 7;

// Count must be below 64, since shifting by the full width is undefined; a count of 0 gives 0.
constexpr uint64_t LowBits(uint64_t value, unsigned count) {
  return value & ((uint64_t{1} << count) - 1);
}

// Canonical codes are built with their first bit on top, while the bit buffer has the first bit
// lowest, so table indexes need the reversed form: 110 becomes 011.
uint32_t ReverseBits(uint32_t code, unsigned length) {
  uint32_t reversed = 0;
  for (unsigned i = 0; i < length; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}

// The entry for the code in the low bits of `code` (sub-tables followed).
inline const THuffEntry& LookupCode(const THuffEntry* entries, unsigned rootBits, uint64_t code) {
  // A link entry holds the sub-table's start in Value and its index width in Op above kOpSubTable.
  // The entry found there counts the whole code in Bits, root part included, so callers drop Bits
  // once.
  const THuffEntry* entry = &entries[LowBits(code, rootBits)];
  if (entry->Op > kOpSubTable && entry->Op != kOpInvalid)
    entry = &entries[entry->Value + LowBits(code >> rootBits, entry->Op - kOpSubTable)];
  return *entry;
}

// Each code-length symbol decodes to itself, and the meaning of 16 to 18 is applied in Decode.
// Bits stays 0 here because BuildHuffTable fills it in.
struct TCodeLengthLeaves {
  THuffEntry Entries[19];
  constexpr TCodeLengthLeaves() : Entries{} {
    for (uint16_t i = 0; i < 19; ++i) Entries[i] = {kOpLiteral, 0, i};
  }
};
constexpr TCodeLengthLeaves kCodeLengthLeaves;

}  // namespace

// ---------------------------------------------------------------------------
// Caller binding, input and output

TCodecIO CodecIOFor(TZipCommon& component, uint16_t entryFlags, uint8_t crcWidth) {
  // Bit 0 of a ZIP entry's flags marks it as encrypted. The callbacks below capture the component
  // by reference, so it must outlive the returned TCodecIO.
  const bool decrypt = (entryFlags & 1) != 0;
  TCodecIO io;
  // The checksum width is 0 on this side and goes to Write instead, because the CRC covers the
  // unpacked bytes.
  io.Read = [&component, decrypt](TStream32& stream, uint8_t* buffer, int32_t count) {
    return component.ReadProc(stream, buffer, decrypt, 0, count, 0);
  };
  io.Write = [&component, crcWidth](TStream32*& stream, const uint8_t* buffer, int32_t count) {
    // Not encrypted: the write path leaves the bytes as they are.
    return component.WriteProc(stream, const_cast<uint8_t*>(buffer), false, crcWidth, count, 1) == count;
  };
  io.Progress = [&component](int64_t entryTotal, int64_t entryDone) {
    component.CalcProgress(component.TotalPackedSize, entryTotal, entryDone);
  };
  // This points at the component's own counter, so what the decoder takes off is seen there
  // directly.
  io.Remaining = &component.BytesRemaining;
  io.Cancel = component.CancelFlag;
  return io;
}

// Starts from the decoder's binding, keeps its progress, remaining count and cancel flag, and
// replaces both transfer callbacks. When packing, the plain bytes are the ones read, so the
// checksum moves to Read and encryption to Write.
TCodecIO EncoderIOFor(TZipCommon& component, bool encrypt, uint8_t crcWidth) {
  TCodecIO io = CodecIOFor(component, 0);
  io.Read = [&component, crcWidth](TStream32& stream, uint8_t* buffer, int32_t count) {
    return component.ReadProc(stream, buffer, false, crcWidth, count, 0);
  };
  io.Write = [&component, encrypt](TStream32*& stream, const uint8_t* buffer, int32_t count) {
    // The encoder's own block, enciphered in place before it is written.
    return component.EncodeWriteProc(stream, const_cast<uint8_t*>(buffer), encrypt, 0, count, 1) == count;
  };
  return io;
}

// A negative packedSize counts as 0, so the first Refill then reports the end without calling
// Read.
TPackedInput::TPackedInput(TStream32& archive, const TCodecIO& io, int64_t packedSize,
                           size_t blockSize)
    : archive_(archive), io_(io), unread_(std::max<int64_t>(packedSize, 0)), buffer_(blockSize) {}

// Does nothing while bytes are left, so unread input is not overwritten. After the first read that
// brings nothing, the end is remembered and Read is not called again.
bool TPackedInput::Refill() {
  if (avail > 0) return true;
  if (ended_) return false;
  const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(unread_, static_cast<int64_t>(buffer_.size())));
  const int32_t got = wanted > 0 ? io_.Read(archive_, buffer_.data(), wanted) : 0;
  // A negative result, a read of nothing and a used-up packed size all count as the end of input;
  // callers see kDecodeInputEnded if the data was not finished.
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  // Counts what was really read, so a short read just leads to another Refill later.
  unread_ -= got;
  io_.TakeRemaining(got);
  next = buffer_.data();
  avail = static_cast<size_t>(got);
  return true;
}

bool TPackedInput::NextByte(uint8_t& byte) {
  if (avail == 0 && !Refill()) return false;
  byte = *next++;
  --avail;
  return true;
}

bool TDecodedOutput::Write(const uint8_t* data, size_t count) {
  // Lets callers flush at the end without checking whether anything is pending.
  if (count == 0) return true;
  const bool ok = io_.Write(output_, data, static_cast<int32_t>(count));
  // Counted even if the write failed. Written() also serves to work out the size of a gzip member.
  written_ += static_cast<int64_t>(count);
  if (io_.Progress) io_.Progress(total_, written_);
  return ok;
}

// ---------------------------------------------------------------------------
// Table builder

int BuildHuffTable(const uint8_t* lengths, unsigned count, unsigned rootBits,
                   const THuffEntry* leaves, THuffTable& table) {
  constexpr unsigned kMaxBits = 16;  // implode trees reach 16 bits
  unsigned perLength[kMaxBits + 1] = {};
  for (unsigned i = 0; i < count; ++i) {
    if (lengths[i] > kMaxBits) return kTableInvalid;
    ++perLength[lengths[i]];
  }
  // Length 0 marks an unused symbol and must not count as a code.
  perLength[0] = 0;
  int left = 1;
  unsigned maxLength = 0;
  for (unsigned length = 1; length <= kMaxBits; ++length) {
    // The number of codes still free at this length: each extra bit doubles it and the codes used
    // are taken off. Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 = 0, which is complete. Below 0
    // there are more codes than bit patterns.
    left = (left << 1) - static_cast<int>(perLength[length]);
    if (left < 0) return kTableInvalid;
    if (perLength[length] > 0) maxLength = length;
  }
  table.RootBits = rootBits;
  // Unassigned slots are invalid but still carry a bit count. Callers compare Bits with the bits
  // they hold before looking at Op, so missing input is not mistaken for bad data.
  table.Entries.assign(size_t{1} << rootBits, THuffEntry{kOpInvalid, static_cast<uint8_t>(rootBits), 0});
  // With no codes at all the table stays usable and answers each lookup as invalid, which suits a
  // block without matches.
  if (maxLength == 0) return kTableIncomplete;

  // Symbols in code order: by length, then by symbol.
  unsigned offset[kMaxBits + 2] = {};
  // Where each length starts in the sorted list: one code of length 1 and two of length 2 give
  // offset[2] = 1 and offset[3] = 3.
  for (unsigned length = 1; length <= kMaxBits; ++length) offset[length + 1] = offset[length] + perLength[length];
  std::vector<uint16_t> sorted(offset[kMaxBits + 1]);
  // Each placement moves its offset on, so symbols of equal length stay in ascending order, as
  // canonical codes require.
  for (unsigned i = 0; i < count; ++i)
    if (lengths[i] != 0) sorted[offset[lengths[i]]++] = static_cast<uint16_t>(i);

  unsigned remaining[kMaxBits + 1];
  // Codes of each length not yet placed; used below to size sub-tables.
  std::copy(std::begin(perLength), std::end(perLength), remaining);
  uint32_t code = 0;  // canonical code, most significant bit first
  unsigned length = 1;
  for (uint16_t symbol : sorted) {
    // Moving to a longer length appends a 0 bit to the next free code. Symbols 0, 1, 2 with
    // lengths 2, 1, 2 sort as 1, 0, 2 and get the codes 0, 10 and 11.
    while (lengths[symbol] != length) {
      code <<= 1;
      ++length;
    }
    THuffEntry leaf = leaves[symbol];
    // The full code length, also for entries that end up in a sub-table.
    leaf.Bits = static_cast<uint8_t>(length);
    const uint32_t reversed = ReverseBits(code, length);
    if (length <= rootBits) {
      // A short code owns each slot whose low bits match it: 3 bits in a 9-bit root fill every 8th
      // slot, 64 in all. The table still has only its root part here, because shorter codes come
      // first and sub-tables are appended later.
      for (uint32_t i = reversed; i < table.Entries.size(); i += 1u << length) table.Entries[i] = leaf;
    } else {
      const uint32_t low = static_cast<uint32_t>(LowBits(reversed, rootBits));
      // The first long code with these root bits creates the sub-table; later ones find the link
      // already in place.
      if (table.Entries[low].Op <= kOpSubTable || table.Entries[low].Op == kOpInvalid) {
        // A new sub-table, wide enough for the codes that share this prefix.
        unsigned subBits = length - rootBits;
        int room = 1 << subBits;
        // Widens the sub-table until the codes still to come could fill it. With a 9-bit root, a
        // first code of 10 bits, one 10-bit and two 11-bit codes remaining, room goes 2 - 1 = 1,
        // doubles to 2, and the table gets 2 index bits.
        while (subBits + rootBits < maxLength) {
          room -= static_cast<int>(remaining[subBits + rootBits]);
          if (room <= 0) break;
          ++subBits;
          room <<= 1;
        }
        const size_t base = table.Entries.size();
        // Growing may move the entries, so links are kept as indexes and not as pointers.
        table.Entries.resize(base + (size_t{1} << subBits),
                             THuffEntry{kOpInvalid, static_cast<uint8_t>(rootBits + subBits), 0});
        table.Entries[low] = {static_cast<uint8_t>(kOpSubTable + subBits), static_cast<uint8_t>(rootBits),
                              static_cast<uint16_t>(base)};
      }
      const THuffEntry sub = table.Entries[low];
      const uint32_t span = 1u << (sub.Op - kOpSubTable);
      // The root bits are already used up, so the index is the rest of the code. A 10-bit code
      // under a 9-bit root steps by 2 and fills half of a four-slot sub-table.
      for (uint32_t i = reversed >> rootBits; i < span; i += 1u << (length - rootBits))
        table.Entries[sub.Value + i] = leaf;
    }
    // Keeps the count right for the next sub-table, which must be sized by the codes that are
    // still unplaced.
    --remaining[length];
    ++code;
  }
  // An incomplete code is reported but the table is built, so each caller decides whether to
  // accept it.
  return left == 0 ? kTableComplete : kTableIncomplete;
}

// ---------------------------------------------------------------------------
// Resumable inflater

TInflater::TInflater(int mode)
    : mode_(mode), window_(mode == kInflate64 ? kWindow64 : kPlainWindow, 0) {
  // The leaves set up here are shared by the fixed tables and those of each dynamic block; only
  // the code lengths differ.
  const bool wide = mode == kInflate64;
  for (uint16_t i = 0; i < 256; ++i) literalLeaves_[i] = {kOpLiteral, 0, i};
  literalLeaves_[256] = {kOpEndOfBlock, 0, 0};
  for (unsigned i = 0; i < 29; ++i) literalLeaves_[257 + i] = {kLengthExtra[i], 0, kLengthBase[i]};
  // Deflate64 turns the single length 258 into base 3 with 16 extra bits, for lengths from 3 to
  // 65538.
  if (wide) literalLeaves_[285] = {16, 0, 3};
  // These two symbols take part in the fixed code but stand for nothing, so meeting one in the
  // data is an error.
  literalLeaves_[286] = literalLeaves_[287] = {kOpInvalid, 0, 0};
  const unsigned distanceCodes = wide ? 32 : 30;
  for (unsigned i = 0; i < 32; ++i)
    distanceLeaves_[i] = i < distanceCodes ? THuffEntry{kDistanceExtra[i], 0, kDistanceBase[i]}
                                           : THuffEntry{kOpInvalid, 0, 0};

  // The fixed code's lengths as the deflate format defines them. Symbols 286 and 287 are included
  // because the canonical codes of the others depend on them.
  uint8_t fixed[288];
  std::fill(fixed, fixed + 144, 8);
  std::fill(fixed + 144, fixed + 256, 9);
  std::fill(fixed + 256, fixed + 280, 7);
  std::fill(fixed + 280, fixed + 288, 8);
  BuildHuffTable(fixed, 288, kLiteralRoot, literalLeaves_, fixedLiterals_);
  std::fill(fixed, fixed + 32, 5);
  // With 30 distance codes of 5 bits, two patterns remain unassigned and decode as invalid; the
  // incomplete result is expected and not checked.
  BuildHuffTable(fixed, distanceCodes, kFixedDistanceRoot, distanceLeaves_, fixedDistances_);
}

// Leaves the window and the held bits alone, as the next stream may begin in bytes that were
// already taken from the input.
void TInflater::Start() {
  phase_ = TPhase::BlockHeader;
  finalBlock_ = false;
}

// Call this once the pending bytes are written. The position returns to 0 only when the window is
// full; until then it stays, so later matches still find their source.
void TInflater::MarkWritten() {
  flushed_ = position_;
  if (position_ == window_.size()) position_ = flushed_ = 0;
}

void TInflater::AlignToByte() {
  // Input is loaded in whole bytes, so the odd bits are the rest of a partly used byte: of 13 held
  // bits, 5 are dropped. The buffer is shifted first because the next line changes the count.
  hold_ >>= bits_ & 7;
  bits_ -= bits_ & 7;
}

// Hands back input that was loaded ahead. The bytes are the true ones only when the buffer is
// byte-aligned, hence AlignToByte before it.
bool TInflater::TakeHeldByte(uint8_t& byte) {
  if (bits_ < 8) return false;
  byte = static_cast<uint8_t>(hold_);
  hold_ >>= 8;
  bits_ -= 8;
  return true;
}

// Takes input bytes one at a time until n bits are held (n <= 56).
bool TInflater::Need(unsigned n, const uint8_t*& next, size_t& avail) {
  while (bits_ < n) {
    // Bytes taken so far stay held, so the caller can return and ask for the same n again with
    // more input.
    if (avail == 0) return false;
    hold_ |= static_cast<uint64_t>(*next++) << bits_;
    --avail;
    bits_ += 8;
  }
  return true;
}

TInflater::TStatus TInflater::Fail() {
  // The phase is kept, so further calls to Decode go on returning sBadData.
  phase_ = TPhase::Failed;
  return sBadData;
}

// Needs 3 held bits: the final-block flag and then the two-bit type. Type 3 is reserved and gives
// false.
bool TInflater::ReadBlockHeader() {
  finalBlock_ = (hold_ & 1) != 0;
  const unsigned type = static_cast<unsigned>((hold_ >> 1) & 3);
  hold_ >>= 3;
  bits_ -= 3;
  switch (type) {
    case 0: phase_ = TPhase::StoredLength; return true;
    case 1:
      literals_ = &fixedLiterals_;
      distances_ = &fixedDistances_;
      phase_ = TPhase::Codes;
      return true;
    case 2: phase_ = TPhase::TableCounts; return true;
    default: return false;
  }
}

bool TInflater::BuildDynamicTables() {
  // The two sets of lengths were read as one run, so the distance lengths start right after the
  // literal ones.
  if (BuildHuffTable(lengths_, literalCount_, kLiteralRoot, literalLeaves_, dynamicLiterals_) !=
      kTableComplete)
    return false;
  // An incomplete distance code is allowed (a block may use one distance or none).
  if (BuildHuffTable(lengths_ + literalCount_, distanceCount_, kDistanceRoot, distanceLeaves_,
                     dynamicDistances_) == kTableInvalid)
    return false;
  literals_ = &dynamicLiterals_;
  distances_ = &dynamicDistances_;
  return true;
}

TInflater::TStatus TInflater::CopyStored(const uint8_t*& next, size_t& avail) {
  // An empty stored block skips the loop and only moves the phase on.
  while (storedLeft_ > 0) {
    if (position_ == window_.size()) return sWindowFull;
    uint8_t byte;
    // Bytes already in the bit buffer come before the input in the stream, so they go first; after
    // that whole runs can be copied directly.
    if (TakeHeldByte(byte)) {
      window_[position_++] = byte;
      --storedLeft_;
      continue;
    }
    if (avail == 0) return sNeedInput;
    const size_t run = std::min({static_cast<size_t>(storedLeft_), avail, window_.size() - position_});
    std::memcpy(window_.data() + position_, next, run);
    next += run;
    avail -= run;
    position_ += run;
    storedLeft_ -= static_cast<uint32_t>(run);
  }
  phase_ = finalBlock_ ? TPhase::StreamEnd : TPhase::BlockHeader;
  return sNeedInput;  // not returned to the caller: the block is done
}

TInflater::TStatus TInflater::Decode(const uint8_t*& next, size_t& avail) {
  for (;;) {
    switch (phase_) {
      case TPhase::BlockHeader:
        if (!Need(3, next, avail)) return sNeedInput;
        if (!ReadBlockHeader()) return Fail();
        break;
      case TPhase::StoredLength: {
        // Harmless when this phase is resumed: once aligned, the buffer gains whole bytes only.
        AlignToByte();
        if (!Need(32, next, avail)) return sNeedInput;
        const uint32_t length = static_cast<uint32_t>(hold_ & 0xFFFF);
        const uint32_t complement = static_cast<uint32_t>((hold_ >> 16) & 0xFFFF);
        hold_ >>= 32;
        bits_ -= 32;
        // The length is followed by its complement, for example 0x0005 and 0xFFFA; any other pair
        // is bad data.
        if (length != (~complement & 0xFFFF)) return Fail();
        storedLeft_ = length;
        phase_ = TPhase::StoredCopy;
        break;
      }
      case TPhase::StoredCopy: {
        const TStatus status = CopyStored(next, avail);
        // An unchanged phase means the copy stopped for room or input; otherwise the block is
        // finished and the loop goes on.
        if (phase_ == TPhase::StoredCopy) return status;
        break;
      }
      case TPhase::TableCounts:
        // Three counts in 5, 5 and 4 bits, stored less their minimums of 257, 1 and 4.
        if (!Need(14, next, avail)) return sNeedInput;
        literalCount_ = static_cast<unsigned>(hold_ & 31) + 257;
        distanceCount_ = static_cast<unsigned>((hold_ >> 5) & 31) + 1;
        codeLengthCount_ = static_cast<unsigned>((hold_ >> 10) & 15) + 4;
        hold_ >>= 14;
        bits_ -= 14;
        if (literalCount_ > 288 || distanceCount_ > 32) return Fail();
        std::fill(std::begin(lengths_), std::end(lengths_), 0);
        lengthIndex_ = 0;
        phase_ = TPhase::CodeLengthLengths;
        break;
      case TPhase::CodeLengthLengths:
        // The index is a field, so running out of input here resumes at the same length.
        while (lengthIndex_ < codeLengthCount_) {
          if (!Need(3, next, avail)) return sNeedInput;
          lengths_[kCodeLengthOrder[lengthIndex_++]] = static_cast<uint8_t>(hold_ & 7);
          hold_ >>= 3;
          bits_ -= 3;
        }
        if (BuildHuffTable(lengths_, 19, kCodeLengthRoot, kCodeLengthLeaves.Entries, codeLengthTable_) !=
            kTableComplete)
          return Fail();
        // The same array now receives the literal and distance lengths, so the code-length lengths
        // must be cleared once their table is built.
        std::fill(std::begin(lengths_), std::end(lengths_), 0);
        lengthIndex_ = 0;
        phase_ = TPhase::CodeLengths;
        break;
      case TPhase::CodeLengths: {
        const unsigned total = literalCount_ + distanceCount_;
        while (lengthIndex_ < total) {
          // 14 bits cover the longest case, a 7-bit code with 7 extra bits. The result is ignored
          // because the last codes may need fewer than that; the checks below decide.
          Need(14, next, avail);
          const THuffEntry& entry =
              LookupCode(codeLengthTable_.Entries.data(), codeLengthTable_.RootBits, hold_);
          if (entry.Bits > bits_) return sNeedInput;
          if (entry.Op == kOpInvalid) return Fail();
          const unsigned symbol = entry.Value;
          const unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
          // Nothing is consumed until the code and its extra bits are both held, so a resumed call
          // decodes the same symbol again.
          if (entry.Bits + extra > bits_) return sNeedInput;
          const unsigned repeat = static_cast<unsigned>(LowBits(hold_ >> entry.Bits, extra));
          hold_ >>= entry.Bits + extra;
          bits_ -= entry.Bits + extra;
          if (symbol < 16) {
            lengths_[lengthIndex_++] = static_cast<uint8_t>(symbol);
            continue;
          }
          uint8_t value = 0;
          unsigned count = 0;
          if (symbol == 16) {
            // Symbol 16 repeats the previous length, and at the start there is none.
            if (lengthIndex_ == 0) return Fail();
            value = lengths_[lengthIndex_ - 1];
            count = 3 + repeat;
          } else {
            // Symbol 17 gives 3 to 10 zeros, symbol 18 gives 11 to 138.
            count = (symbol == 17 ? 3 : 11) + repeat;
          }
          // A repeat may cross from the literal lengths into the distance lengths, but not past
          // the end of both.
          if (lengthIndex_ + count > total) return Fail();
          std::fill_n(lengths_ + lengthIndex_, count, value);
          lengthIndex_ += count;
        }
        if (!BuildDynamicTables()) return Fail();
        phase_ = TPhase::Codes;
        break;
      }
      case TPhase::Codes:
      case TPhase::Distance:
      case TPhase::Copy: {
        const TStatus status = DecodeCodes(next, avail);
        // In these phases the loop stopped for input, room or bad data, and the caller must act.
        // Any other phase means the block ended, so decoding continues with the next header or the
        // stream's end.
        if (phase_ == TPhase::Codes || phase_ == TPhase::Distance || phase_ == TPhase::Copy ||
            phase_ == TPhase::Failed)
          return status;
        break;
      }
      case TPhase::StreamEnd: return sStreamEnd;
      case TPhase::Failed: return sBadData;
    }
  }
}

// The symbol loop. Runs on local copies of the hot fields and stores them back
// on every way out. Between refills the bit buffer may hold, above its counted
// bits, the input bytes that follow: they are the true next bits, and they are
// masked off before the buffer is stored.
TInflater::TStatus TInflater::DecodeCodes(const uint8_t*& next, size_t& avail) {
  uint64_t hold = hold_;
  unsigned bits = bits_;
  const uint8_t* in = next;
  size_t left = avail;
  uint8_t* const window = window_.data();
  const size_t windowSize = window_.size();
  const size_t windowMask = windowSize - 1;
  size_t position = position_;
  const THuffEntry* const literalEntries = literals_->Entries.data();
  const unsigned literalRoot = literals_->RootBits;
  const THuffEntry* const distanceEntries = distances_->Entries.data();
  const unsigned distanceRoot = distances_->RootBits;
  uint32_t length = copyLength_;
  uint32_t distance = copyDistance_;
  TPhase phase = phase_;
  // A break that sets no status of its own means that too few bits are left, or that the block
  // ended.
  TStatus status = sNeedInput;

  auto refill = [&] {
    if (left >= 8) {
      uint64_t word;
      std::memcpy(&word, in, 8);
      hold |= word << bits;
      // Counts only whole bytes that fit: with 20 bits held, (63 - 20) >> 3 = 5 bytes are taken,
      // and 20 | 56 = 60 is the new count. Loading the word this way relies on little-endian byte
      // order.
      const size_t taken = (63 - bits) >> 3;
      in += taken;
      left -= taken;
      bits |= 56;
    } else {
      while (bits <= 56 && left > 0) {
        hold |= static_cast<uint64_t>(*in++) << bits;
        --left;
        bits += 8;
      }
    }
  };

  for (;;) {
    if (phase == TPhase::Codes) {
      // Checked before a symbol is read, so a literal always has a free place.
      if (position == windowSize) {
        status = sWindowFull;
        break;
      }
      // The longest need is a 15-bit code plus the 16 extra bits of deflate64's symbol 285.
      if (bits < 31) refill();
      const THuffEntry& entry = LookupCode(literalEntries, literalRoot, hold);
      // Refill has taken all the input there was, so more must come; the symbol is not consumed
      // yet.
      if (entry.Bits > bits) break;
      if (entry.Op == kOpLiteral) {
        window[position++] = static_cast<uint8_t>(entry.Value);
        hold >>= entry.Bits;
        bits -= entry.Bits;
        continue;
      }
      if (entry.Op == kOpEndOfBlock) {
        hold >>= entry.Bits;
        bits -= entry.Bits;
        phase = finalBlock_ ? TPhase::StreamEnd : TPhase::BlockHeader;
        break;
      }
      if (entry.Op == kOpInvalid) {
        phase = TPhase::Failed;
        status = sBadData;
        break;
      }
      const unsigned used = entry.Bits + entry.Op;
      if (used > bits) break;
      length = entry.Value + static_cast<uint32_t>(LowBits(hold >> entry.Bits, entry.Op));
      hold >>= used;
      bits -= used;
      // From here the length is kept, so running short of bits for the distance resumes there and
      // does not read the length again.
      phase = TPhase::Distance;
    }
    if (phase == TPhase::Distance) {
      // A 15-bit code plus at most 14 extra bits.
      if (bits < 29) refill();
      const THuffEntry& entry = LookupCode(distanceEntries, distanceRoot, hold);
      if (entry.Bits > bits) break;
      // Real distances carry 0 to 14 extra bits in Op, so a larger value is a code that stands for
      // no distance.
      if (entry.Op > 16) {
        phase = TPhase::Failed;
        status = sBadData;
        break;
      }
      const unsigned used = entry.Bits + entry.Op;
      if (used > bits) break;
      distance = entry.Value + static_cast<uint32_t>(LowBits(hold >> entry.Bits, entry.Op));
      hold >>= used;
      bits -= used;
      phase = TPhase::Copy;
    }
    // Copy: runs that stop at the window's end or at the source's end; an
    // overlapping run repeats its pattern byte by byte. Bytes before the
    // first output come from the zeroed window.
    while (length > 0) {
      if (position == windowSize) break;
      // Wraps backwards past the start of the window: position 10 and distance 20 in 32768 bytes
      // give 32758.
      const size_t source = (position - distance) & windowMask;
      const size_t run = std::min<size_t>({length, windowSize - position, windowSize - source});
      // The source must be read again as it is written here: distance 2 and length 5 after "ab"
      // gives "ababa". A wrapped source lies at or after the destination, and there memmove gives
      // the same bytes as copying in order.
      if (source < position && distance < run) {
        for (size_t i = 0; i < run; ++i) window[position + i] = window[source + i];
      } else {
        std::memmove(window + position, window + source, run);
      }
      position += run;
      length -= static_cast<uint32_t>(run);
    }
    // Only a full window leaves part of a match over; the phase is still Copy, so the rest follows
    // after MarkWritten.
    if (length > 0) {
      status = sWindowFull;
      break;
    }
    phase = TPhase::Codes;
  }

  hold_ = LowBits(hold, bits);
  bits_ = bits;
  next = in;
  avail = left;
  position_ = position;
  copyLength_ = length;
  copyDistance_ = distance;
  phase_ = phase;
  return status;
}

// ---------------------------------------------------------------------------
// Driver

namespace {

// Blocks until the final one ends (or an error / cancel), writing the window
// out whenever it is full and at the end.
int InflateBlocks(TInflater& inflater, TPackedInput& input, TDecodedOutput& out, const TCodecIO& io) {
  int code = kDecodeDone;
  for (;;) {
    if (io.Cancelled()) {
      // Leaves the loop rather than the function, so the bytes decoded so far are still written
      // below.
      code = kDecodeCancelled;
      break;
    }
    if (input.avail == 0) input.Refill();
    const TInflater::TStatus status = inflater.Decode(input.next, input.avail);
    if (status == TInflater::sWindowFull) {
      if (!out.Write(inflater.Pending(), inflater.PendingSize())) return kDecodeWriteFailed;
      inflater.MarkWritten();
      continue;
    }
    if (status == TInflater::sNeedInput) {
      // Refill marks the end only when a read brings nothing, so the decoder gets one more turn
      // with the bits it still holds before the input counts as cut short.
      if (input.avail == 0 && input.Ended()) {
        code = kDecodeInputEnded;
        break;
      }
      continue;
    }
    code = status == TInflater::sStreamEnd ? kDecodeDone : kDecodeBadData;
    break;
  }
  if (!out.Write(inflater.Pending(), inflater.PendingSize())) return kDecodeWriteFailed;
  inflater.MarkWritten();
  return code;
}

// Bytes after the final block: first those still held by the decoder (either
// inflater), then the input.
template <typename Decoder>
class TTrailingBytes {
 public:
  TTrailingBytes(Decoder& decoder, TPackedInput& input) : decoder_(decoder), input_(input) {}
  // The order matters: bytes held by the decoder precede those still in the input.
  bool Take(uint8_t& byte) { return decoder_.TakeHeldByte(byte) || input_.NextByte(byte); }
  bool Take(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (!Take(bytes[i])) return false;
    return true;
  }
  bool SkipZeroTerminated() {
    // Any value but 0 will do, so that the first byte is read.
    uint8_t byte = 1;
    while (byte != 0)
      if (!Take(byte)) return false;
    return true;
  }

 private:
  Decoder& decoder_;
  TPackedInput& input_;
};

// After a member's final block: its trailer, checked against the CRC-32 and
// the count (modulo 4 GiB) of the member's decoded bytes, then the next
// member's header. Nothing when a further member follows; otherwise the
// result of the whole decoding: done when the file ends after the trailer or
// goes on with bytes that start no member (zero padding), input ended when
// it ends inside the trailer or inside the next member's header, as a file
// cut short there does.
template <typename Decoder>
std::optional<int> EndOfGzipMembers(TTrailingBytes<Decoder> bytes, int64_t memberSize, TGzipMemberFields& gzip) {
  constexpr uint8_t kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
  constexpr uint8_t kSignatureStart = 0x1F;
  uint8_t trailer[8];
  if (!bytes.Take(trailer, sizeof trailer)) return kDecodeInputEnded;
  gzip.TrailerCrc = ReadLe32(trailer);
  // The register is kept uninverted, starting at all ones, so its complement is the CRC-32. A
  // mismatch is only recorded, and decoding goes on to further members.
  if (gzip.TrailerCrc != ~EngineContext().Crc.Crc32 || ReadLe32(trailer + 4) != static_cast<uint32_t>(memberSize))
    gzip.TrailerMismatch = true;
  uint8_t* const header = gzip.Header;
  if (!bytes.Take(header[0]) || header[0] != kSignatureStart) return kDecodeDone;
  if (!bytes.Take(header[1])) return kDecodeInputEnded;
  // The first byte may match by chance, so the second is needed to tell a member from trailing
  // bytes.
  if (!IsCompressSignature(ReadLe16(header))) return kDecodeDone;
  if (!bytes.Take(header + 2, sizeof gzip.Header - 2)) return kDecodeInputEnded;
  const uint8_t flags = header[3];
  if (flags & kExtra) {
    uint8_t size[2];
    if (!bytes.Take(size, 2)) return kDecodeInputEnded;
    // The length is read once before the loop starts, so its first byte can then serve as scratch
    // space for the skipped bytes.
    for (unsigned i = ReadLe16(size); i > 0; --i)
      if (!bytes.Take(size[0])) return kDecodeInputEnded;
  }
  // Name, comment and header CRC are skipped in the order in which they are stored; the CRC is not
  // compared.
  if ((flags & kName) && !bytes.SkipZeroTerminated()) return kDecodeInputEnded;
  if ((flags & kComment) && !bytes.SkipZeroTerminated()) return kDecodeInputEnded;
  uint8_t headerCrc[2];
  if ((flags & kHeaderCrc) && !bytes.Take(headerCrc, 2)) return kDecodeInputEnded;
  // The input now stands at the next member's deflate data.
  return std::nullopt;
}

// The bytes the fast decoder held past one stream, fed to it before the input
// when the next stream starts.
struct TCarriedBytes {
  uint8_t Bytes[8] = {};
  size_t Count = 0;
  size_t Next = 0;
  void TakeFrom(TFastInflater& inflater) {
    // Replaces whatever was left from before and stops at 8 bytes or when the decoder has none
    // left.
    Count = Next = 0;
    while (Count < sizeof Bytes && inflater.TakeHeldByte(Bytes[Count])) ++Count;
  }
};

// One plain deflate stream through the fast decoder, decoded into a buffer of
// its own and written out as it fills.
int FastInflateBlocks(TFastInflater& inflater, TPackedInput& input, TDecodedOutput& out, const TCodecIO& io,
                      TCarriedBytes& carried, std::vector<uint8_t>& decoded) {
  z_stream stream{};
  for (;;) {
    if (io.Cancelled()) return kDecodeCancelled;
    // Carried bytes must be used up before the input, since they come first in the stream.
    const bool fromCarried = carried.Next < carried.Count;
    if (fromCarried) {
      stream.next_in = carried.Bytes + carried.Next;
      stream.avail_in = static_cast<uInt>(carried.Count - carried.Next);
    } else {
      if (input.avail == 0) input.Refill();
      stream.next_in = const_cast<Bytef*>(input.next);
      stream.avail_in = static_cast<uInt>(input.avail);
    }
    stream.next_out = decoded.data();
    stream.avail_out = static_cast<uInt>(decoded.size());
    const int result = inflater.Inflate(stream);
    if (fromCarried) {
      // The decoder reports what it left over: with 5 carried bytes and 2 left, Next becomes 3.
      carried.Next = carried.Count - stream.avail_in;
    } else {
      input.next = stream.next_in;
      input.avail = stream.avail_in;
    }
    // Written before the result is looked at, so bytes decoded ahead of an error or the stream's
    // end are not lost.
    if (!out.Write(decoded.data(), decoded.size() - stream.avail_out)) return kDecodeWriteFailed;
    if (result == Z_STREAM_END) return kDecodeDone;
    if (result == Z_DATA_ERROR) return kDecodeBadData;
    // No progress is final only when the input itself has ended; after carried bytes or an empty
    // buffer the loop tries again with more.
    if (result == Z_BUF_ERROR && !fromCarried && input.avail == 0 && input.Ended()) return kDecodeInputEnded;
  }
}

// Plain deflate (streams one after another, or gzip members) through the
// fast decoder; the same results as the resumable decoder below.
bool FastInflateDecode(TPackedInput& input, TDecodedOutput& out, const TCodecIO& io,
                       TGzipMemberFields* gzip, int* lastCode) {
  constexpr size_t kDecodedPiece = 256 * 1024;
  // Distances before the first byte read zeros, as in the resumable decoder.
  TFastInflater inflater(TFastInflater::TStartWindow::Zeros);
  TCarriedBytes carried;
  std::vector<uint8_t> decoded(kDecodedPiece);
  int code = kDecodeDone;
  for (;;) {
    // Restarted for each stream, because a gzip trailer covers its own member only.
    EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
    const int64_t memberStart = out.Written();
    code = FastInflateBlocks(inflater, input, out, io, carried, decoded);
    if (code != kDecodeDone) break;
    if (gzip != nullptr) {
      const int64_t memberSize = out.Written() - memberStart;
      if (const std::optional<int> end = EndOfGzipMembers(TTrailingBytes<TFastInflater>(inflater, input), memberSize, *gzip)) {
        code = *end;
        break;
      }
    } else if (inflater.HeldBytes() == 0 && input.Left() == 0) {
      // Without gzip, streams are decoded until neither the decoder nor the input has a byte left.
      break;
    }
    // The held bytes are the start of the next stream and must be saved before the decoder is
    // reset.
    carried.TakeFrom(inflater);
    inflater.Reset();
  }
  if (lastCode != nullptr) *lastCode = code;
  return code == kDecodeDone;
}

}  // namespace

bool Inflate64Decode(TStream32& archive, TStream32*& output, const TCodecIO& io, int mode,
                     const TDecodeParams& params, TGzipMemberFields* gzip, int* lastCode) {
  TPackedInput input(archive, io, params.PackedSize);
  TDecodedOutput out(output, io, params.UnpackedSize);
  // The fast path serves plain deflate only; deflate64 goes through the resumable decoder in any
  // case.
  if (mode == kInflatePlain && DeflateLibs::FastInflateAvailable())
    return FastInflateDecode(input, out, io, gzip, lastCode);
  TInflater inflater(mode);
  int code = kDecodeDone;
  for (;;) {
    if (mode == kInflatePlain) EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
    const int64_t memberStart = out.Written();
    code = InflateBlocks(inflater, input, out, io);
    if (code != kDecodeDone) break;
    // The next stream or the gzip trailer starts on a byte boundary, so the rest of the last byte
    // is dropped before held bytes are counted or taken.
    inflater.AlignToByte();
    if (gzip != nullptr) {
      const int64_t memberSize = out.Written() - memberStart;
      if (const std::optional<int> end = EndOfGzipMembers(TTrailingBytes<TInflater>(inflater, input), memberSize, *gzip)) {
        code = *end;
        break;
      }
    } else if (inflater.HeldBytes() == 0 && input.Left() == 0) {
      break;
    }
    inflater.Start();
  }
  if (lastCode != nullptr) *lastCode = code;
  return code == kDecodeDone;
}

// ---------------------------------------------------------------------------
// Explode

unsigned TPackedBitReader::Fill(unsigned n) {
  uint8_t byte;
  // May return fewer than n bits at the end of the input. That is no error in itself, as the last
  // codes can be shorter than the amount asked for.
  while (bits_ < n && input_.NextByte(byte)) {
    hold_ |= static_cast<uint64_t>(byte) << bits_;
    bits_ += 8;
  }
  return bits_;
}

bool TPackedBitReader::Take(unsigned n, uint32_t& value) {
  // All or nothing: on a shortage value is not set and the bits stay held.
  if (Fill(n) < n) return false;
  value = static_cast<uint32_t>(LowBits(hold_, n));
  Drop(n);
  return true;
}

namespace {

// A power of two for the mask in DecodeData, and more than the farthest distance, 127 + (63 << 7)
// + 1 = 8192.
constexpr size_t kExplodeWindow = 32768;

// A tree stored as runs: a byte of (run bytes - 1), then per run (codes - 1)
// in the high nibble and (bit length - 1) in the low one.
int ReadExplodeTree(TPackedBitReader& in, unsigned codes, uint8_t* lengths) {
  uint32_t runBytes;
  if (!in.Take(8, runBytes)) return kDecodeInputEnded;
  unsigned filled = 0;
  for (uint32_t i = 0; i <= runBytes; ++i) {
    uint32_t run;
    if (!in.Take(8, run)) return kDecodeInputEnded;
    // The byte 0x35 means 4 codes of 6 bits each.
    const unsigned count = (run >> 4) + 1;
    // Checked before filling, as a longer run would write past the caller's array.
    if (filled + count > codes) return kDecodeBadData;
    std::fill_n(lengths + filled, count, static_cast<uint8_t>((run & 15) + 1));
    filled += count;
  }
  return filled == codes ? kDecodeDone : kDecodeBadData;
}

int BuildExplodeTree(TPackedBitReader& in, unsigned codes, unsigned rootBits, const THuffEntry* leaves,
                     THuffTable& table) {
  // Large enough for the literal tree, the biggest of the three.
  uint8_t lengths[256];
  const int code = ReadExplodeTree(in, codes, lengths);
  if (code != kDecodeDone) return code;
  // Incomplete trees are accepted; a code without a symbol is reported when it turns up in the
  // data.
  return BuildHuffTable(lengths, codes, rootBits, leaves, table) == kTableInvalid ? kDecodeBadData
                                                                                   : kDecodeDone;
}

// Codes of the implode trees are stored with their bits inverted.
int DecodeInverted(TPackedBitReader& in, const THuffTable& table, THuffEntry& entry) {
  // 16 is the longest code. The count is checked against the code found, since near the end fewer
  // bits may be enough.
  in.Fill(16);
  entry = LookupCode(table.Entries.data(), table.RootBits, ~in.Bits());
  if (entry.Bits > in.Count()) return kDecodeInputEnded;
  if (entry.Op == kOpInvalid) return kDecodeBadData;
  in.Drop(entry.Bits);
  return kDecodeDone;
}

class TExploder {
 public:
  TExploder(TPackedInput& input, TDecodedOutput& out, const TCodecIO& io, const TDecodeParams& params)
      : in_(input), out_(out), io_(io), params_(params), window_(kExplodeWindow, 0) {}

  int Run() {
    // The trees come before the data. If one cannot be read, nothing is in the window and the
    // final write is empty.
    int code = ReadTrees();
    if (code == kDecodeDone) code = DecodeData();
    if (!out_.Write(window_.data(), position_)) return kDecodeWriteFailed;
    return code;
  }

 private:
  // For imploded entries, flag bit 1 selects the 8 KiB dictionary and bit 2 the presence of a
  // literal tree.
  bool BigDictionary() const { return (params_.Flags & 2) != 0; }
  bool LiteralTree() const { return (params_.Flags & 4) != 0; }

  int ReadTrees() {
    THuffEntry leaves[256];
    int code = kDecodeDone;
    if (LiteralTree()) {
      for (uint16_t i = 0; i < 256; ++i) leaves[i] = {kOpLiteral, 0, i};
      code = BuildExplodeTree(in_, 256, 9, leaves, literals_);
    }
    // With a literal tree the shortest match is 3 bytes, without one it is 2.
    const uint16_t minimum = LiteralTree() ? 3 : 2;
    // Only the last length code has extra bits, 8 of them: with a literal tree it covers 66 to
    // 321.
    for (uint16_t i = 0; i < 64; ++i) leaves[i] = {static_cast<uint8_t>(i == 63 ? 8 : 0), 0, static_cast<uint16_t>(i + minimum)};
    if (code == kDecodeDone) code = BuildExplodeTree(in_, 64, 7, leaves, lengths_);
    const unsigned lowBits = BigDictionary() ? 7 : 6;
    // The tree gives the upper part of distance - 1. With 6 low bits, symbol 2 stands for 129, and
    // the low bits extend that to 192.
    for (uint16_t i = 0; i < 64; ++i) leaves[i] = {0, 0, static_cast<uint16_t>((i << lowBits) + 1)};
    // The root width changes only the table's layout, not what is decoded.
    const unsigned distanceRoot = params_.PackedSize > 200000 ? 8 : 7;
    if (code == kDecodeDone) code = BuildExplodeTree(in_, 64, distanceRoot, leaves, distances_);
    return code;
  }

  bool Put(uint8_t byte) {
    window_[position_++] = byte;
    if (position_ < kExplodeWindow) return true;
    // Wraps as soon as the window is full and written, so position_ counts just the unwritten
    // bytes, which Run flushes. The old contents stay for later matches.
    position_ = 0;
    return out_.Write(window_.data(), kExplodeWindow);
  }

  int DecodeData() {
    const unsigned lowBits = BigDictionary() ? 7 : 6;
    // The data has no end mark, so the unpacked size decides when to stop.
    int64_t due = params_.UnpackedSize;
    while (due > 0) {
      if (io_.Cancelled()) return kDecodeCancelled;
      uint32_t isLiteral;
      if (!in_.Take(1, isLiteral)) return kDecodeInputEnded;
      THuffEntry entry;
      int code;
      if (isLiteral) {
        uint32_t byte;
        if (LiteralTree()) {
          if ((code = DecodeInverted(in_, literals_, entry)) != kDecodeDone) return code;
          byte = entry.Value;
        } else if (!in_.Take(8, byte)) {
          return kDecodeInputEnded;
        }
        if (!Put(static_cast<uint8_t>(byte))) return kDecodeWriteFailed;
        --due;
        continue;
      }
      uint32_t low;
      // The low distance bits are stored plainly ahead of the tree code for the upper part, and
      // the length comes last.
      if (!in_.Take(lowBits, low)) return kDecodeInputEnded;
      if ((code = DecodeInverted(in_, distances_, entry)) != kDecodeDone) return code;
      const uint32_t distance = low + entry.Value;
      if ((code = DecodeInverted(in_, lengths_, entry)) != kDecodeDone) return code;
      uint32_t length = entry.Value, extra = 0;
      if (entry.Op != 0 && !in_.Take(entry.Op, extra)) return kDecodeInputEnded;
      length += extra;
      // The whole match is copied; bytes before the entry's start are zeros.
      for (uint32_t i = 0; i < length; ++i)
        if (!Put(window_[(position_ - distance) & (kExplodeWindow - 1)])) return kDecodeWriteFailed;
      // Can drop below 0 when the last match is longer than what was due, which ends the loop as
      // well.
      due -= length;
    }
    return kDecodeDone;
  }

  TPackedBitReader in_;
  TDecodedOutput& out_;
  const TCodecIO& io_;
  const TDecodeParams& params_;
  std::vector<uint8_t> window_;
  size_t position_ = 0;
  THuffTable literals_, lengths_, distances_;
};

}  // namespace

bool ExplodeDecode(TStream32& archive, TStream32*& output, const TCodecIO& io, const TDecodeParams& params,
                   int* lastCode) {
  TPackedInput input(archive, io, params.PackedSize);
  TDecodedOutput out(output, io, params.UnpackedSize);
  const int code = TExploder(input, out, io, params).Run();
  if (lastCode != nullptr) *lastCode = code;
  return code == kDecodeDone;
}
