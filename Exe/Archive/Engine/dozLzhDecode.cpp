/*
 * Decodes blocks of Huffman-coded literals and matches as a state machine that can stop wherever
 * input runs short. DecodeSome switches on phase_; a phase asks Need for its bits before it
 * consumes them, so after NeedInput the same phase simply starts again. A block passes through its
 * symbol count, the code-length tree, the literal lengths coded with that tree and the position
 * tree, and then its symbols until blockLeft_ is 0. The two small trees share their phases, and
 * readingPositions_ tells which one is being read. Setup or SetupLha must come before Start, which
 * sizes the window and the length arrays from their values.
 */
#include "Exe/Archive/Engine/dozLzhDecode.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int kCodeLengthCountBits = 5;  // TBIT
constexpr int kLiteralCountBits = 9;     // CBIT
// Literal codes of 13 to 16 bits miss the direct table and take the search in DecodeWith.
constexpr int kLiteralTableBits = 12;
constexpr int kSmallTableBits = 8;
constexpr int kSpecialIndex = 3;         // two bits of zero lengths follow length 2 of the code-length tree
constexpr int kPeekBits = 16;            // the longest code
// A whole match: its length and position codes and up to 15 more position bits.
constexpr int kSymbolBits = 2 * kPeekBits + 15;
constexpr size_t kSmallRing = 26624;
constexpr size_t kLargeRing = 65536;
// Encoders of the LHA family write position trees of at least 14 symbols.
constexpr int kMinPositionSymbols = 14;

struct TLhaSetup {
  int WindowBits;
  int PositionCountBits;
  uint8_t InputMode;
};
// The count width follows the position alphabet: 4 bits can count 14 symbols, while the 16 and 17
// symbols of the last two rows need 5.
constexpr TLhaSetup kLhaSetups[] = {
    {12, 4, lzhInputLha},       // -lh4-
    {13, 4, lzhInputLha},       // -lh5-
    {15, 5, lzhInputLhaLarge},  // -lh6-
    {16, 5, lzhInputLha64},     // -lh7-
};

}  // namespace

// ---- canonical trees ------------------------------------------------------------

bool TLzhHuffTable::Build(int symbols, int tableBits) {
  // Forgets a one-symbol tree of an earlier block, which DecodeWith would otherwise prefer to the
  // new tables.
  Single = -1;
  TableBits = tableBits;
  uint32_t count[kMaxLength + 1] = {};
  for (int s = 0; s < symbols; ++s) ++count[Length[s]];
  count[0] = 0;
  uint32_t code = 0;
  uint16_t offset = 0;
  for (int length = 1; length <= kMaxLength; ++length) {
    Start[length] = code;
    Offset[length] = offset;
    code += count[length] << (kMaxLength - length);
    Limit[length] = code;
    offset = static_cast<uint16_t>(offset + count[length]);
  }
  // The codes must fill the 16-bit space exactly. Lengths {1, 2} stop at 0xC000 and are refused,
  // as are too many short codes or no lengths at all; DecodeWith relies on this to find a symbol
  // for any bits.
  if (code != (1u << kMaxLength)) return false;
  Sorted.resize(offset);
  Direct.assign(size_t{1} << tableBits, kLongCode);
  uint16_t next[kMaxLength + 1];
  std::copy(Offset, Offset + kMaxLength + 1, next);
  for (int s = 0; s < symbols; ++s) {
    const int length = Length[s];
    if (length == 0) continue;
    const uint16_t rank = static_cast<uint16_t>(next[length]++);
    Sorted[rank] = static_cast<uint16_t>(s);
    if (length > tableBits) continue;
    const uint32_t first = (Start[length] + (static_cast<uint32_t>(rank - Offset[length]) << (kMaxLength - length))) >>
                           (kMaxLength - tableBits);
    // A short code owns every table slot that begins with it. With lengths {1, 2, 2} and 8 table
    // bits, symbol 1 has first = 0x8000 >> 8 = 128 and fills 64 slots, 128 to 191. Symbols stay
    // below 1024, so they fit under the length in the low 10 bits.
    std::fill_n(Direct.begin() + first, size_t{1} << (tableBits - length),
                static_cast<uint16_t>((length << 10) | s));
  }
  return true;
}

// ---- set-up -----------------------------------------------------------------------

void TLzhStaticDecoder::Setup(uint8_t crcKind, int dicbit, int pbit, uint8_t inputMode) {
  if (dicbit < 10 || dicbit > 16 || pbit < 4 || pbit > 5)
    throw std::invalid_argument("LZH decoder parameters out of range");
  crcKind_ = crcKind;
  dicbit_ = dicbit;
  pbit_ = pbit;
  inputMode_ = inputMode;
  positionSymbols_ = std::max(dicbit + 1, kMinPositionSymbols);
  // The ring holds every distance a position symbol can give.
  const size_t ring = inputMode >= lzhInputLhaLarge ? kLargeRing : kSmallRing;
  // Window bits 13 give 14 position symbols and distances up to 8191, so the small ring stands;
  // window bits 16 give 17 symbols and need 65536 bytes.
  ringSize_ = std::max(ring, size_t{1} << (positionSymbols_ - 1));
}

// On False the earlier set-up stays in force.
bool TLzhStaticDecoder::SetupLha(int windowBits) {
  for (const TLhaSetup& row : kLhaSetups) {
    if (row.WindowBits == windowBits) {
      Setup(16, row.WindowBits, row.PositionCountBits, row.InputMode);
      return true;
    }
  }
  return false;
}

void TLzhStaticDecoder::Start(int64_t unpackedSize) {
  ResetBits();
  StartOutput(ringSize_, 0, 0, unpackedSize);
  // With no block open, the first symbol phase goes to BlockCount, so trees left from an earlier
  // entry are replaced before they are used.
  blockLeft_ = 0;
  phase_ = Phase::Symbol;
  codeLengthTree_.Length.assign(kCodeLengthSymbols, 0);
  positionTree_.Length.assign(static_cast<size_t>(positionSymbols_), 0);
  literalTree_.Length.assign(kLiteralSymbols, 0);
}

// ---- decoding -----------------------------------------------------------------------

TLzhDecodeStep TLzhStaticDecoder::Fail() {
  // The failure is kept: further calls return DataError until Start is called again.
  phase_ = Phase::Failed;
  return TLzhDecodeStep::DataError;
}

// Unless the tree is a single symbol, 16 bits must be buffered already, even if the code turns out
// shorter; only the code's own bits are consumed.
inline int TLzhStaticDecoder::DecodeWith(const TLzhHuffTable& table) {
  if (table.Single >= 0) return table.Single;
  const uint32_t bits = Peek(kPeekBits);
  const uint16_t entry = table.Direct[bits >> (kPeekBits - table.TableBits)];
  if (entry != TLzhHuffTable::kLongCode) {
    Skip(entry >> 10);
    return entry & 0x3FF;
  }
  for (int length = table.TableBits + 1; length <= TLzhHuffTable::kMaxLength; ++length) {
    if (bits < table.Limit[length]) {
      Skip(length);
      // The distance from the first code of this length, in steps of one code, is the rank within
      // it. If Start[9] is 0xFF00, bits 0xFF9A give 0x9A >> 7 = 1, the second symbol of length 9.
      return table.Sorted[table.Offset[length] + ((bits - table.Start[length]) >> (kPeekBits - length))];
    }
  }
  return -1;  // not reached: a built tree is complete
}

void TLzhStaticDecoder::DecodeFastSymbols() {
  while (blockLeft_ > 0 && PlentyOfInput() && FastRoom()) {
    // One request covers the longest symbol, 16 + 16 + 15 = 47 bits, so the decoding below needs
    // no further checks.
    Need(kSymbolBits);  // with plenty of input, a refill never fails
    const int c = DecodeWith(literalTree_);
    --blockLeft_;
    if (c < 256) {
      PutFast(static_cast<uint8_t>(c));
      continue;
    }
    const int position = DecodeWith(positionTree_);
    size_t distance = static_cast<size_t>(position);
    if (position > 1) distance = (size_t{1} << (position - 1)) + Take(position - 1);
    CopyFast(distance, c - 256 + kMatchMin);
  }
}

// Reads the count of a small tree; False for a count its alphabet cannot hold.
bool TLzhStaticDecoder::StartTree() {
  TLzhHuffTable& tree = SmallTree();
  count_ = static_cast<int>(Take(readingPositions_ ? pbit_ : kCodeLengthCountBits));
  // The count field can exceed the alphabet: 4 bits reach 15 where there are 14 position symbols,
  // and 5 bits reach 31 where there are 19 code lengths.
  if (count_ > static_cast<int>(tree.Length.size())) return false;
  // Symbols past the stored count thus have length 0, meaning no code.
  std::fill(tree.Length.begin(), tree.Length.end(), 0);
  index_ = 0;
  // A count of 0 announces a tree of one symbol, whose number follows in a field of the same
  // width.
  phase_ = count_ == 0 ? Phase::TreeSingle : Phase::TreeLength;
  return true;
}

bool TLzhStaticDecoder::FinishTree() {
  TLzhHuffTable& tree = SmallTree();
  if (!tree.Build(static_cast<int>(tree.Length.size()), kSmallTableBits)) return false;
  phase_ = readingPositions_ ? Phase::Symbol : Phase::LiteralCount;
  return true;
}

bool TLzhStaticDecoder::FinishLiteralTable() {
  if (!literalTree_.Build(kLiteralSymbols, kLiteralTableBits)) return false;
  // Sends the shared small-tree phases to the position tree, the last one of the block.
  readingPositions_ = true;
  phase_ = Phase::TreeCount;
  return true;
}

TLzhDecodeStep TLzhStaticDecoder::DecodeSome() {
  WrapWindow();
  for (;;) {
    switch (phase_) {
      case Phase::Symbol: {
        // Checked before the block count, so an empty entry ends without reading a bit and symbols
        // left over in the last block are ignored.
        if (AllProduced()) {
          phase_ = Phase::Finished;
          return TLzhDecodeStep::Done;
        }
        if (blockLeft_ == 0) {
          phase_ = Phase::BlockCount;
          break;
        }
        // The conditions match those of the fast loop and blockLeft_ is above 0, so at least one
        // symbol is decoded per visit.
        if (PlentyOfInput() && FastRoom()) {
          DecodeFastSymbols();
          break;
        }
        if (!Need(kPeekBits)) return TLzhDecodeStep::NeedInput;
        const int c = DecodeWith(literalTree_);
        --blockLeft_;
        if (c < 256) {
          if (PutByte(static_cast<uint8_t>(c))) return TLzhDecodeStep::OutputReady;
        } else {
          // Symbols 256 to 509 give lengths 3 to 256, the most that kMatchRoom allows for.
          matchLength_ = c - 256 + kMatchMin;
          phase_ = Phase::PositionSymbol;
        }
        break;
      }
      case Phase::BlockCount:
        if (!Need(16)) return TLzhDecodeStep::NeedInput;
        blockLeft_ = Take(16);
        if (blockLeft_ == 0) return Fail();
        readingPositions_ = false;
        phase_ = Phase::TreeCount;
        break;
      case Phase::TreeCount:
        if (!Need(readingPositions_ ? pbit_ : kCodeLengthCountBits)) return TLzhDecodeStep::NeedInput;
        if (!StartTree()) return Fail();
        break;
      case Phase::TreeSingle: {
        const int bits = readingPositions_ ? pbit_ : kCodeLengthCountBits;
        if (!Need(bits)) return TLzhDecodeStep::NeedInput;
        TLzhHuffTable& tree = SmallTree();
        const int symbol = static_cast<int>(Take(bits));
        if (symbol >= static_cast<int>(tree.Length.size())) return Fail();
        tree.SetSingle(symbol);
        phase_ = readingPositions_ ? Phase::Symbol : Phase::LiteralCount;
        break;
      }
      case Phase::TreeLength: {
        TLzhHuffTable& tree = SmallTree();
        // The zero run can carry index_ past count_, so the test is not for equality.
        if (index_ >= count_) {
          if (!FinishTree()) return Fail();
          break;
        }
        if (!Need(kPeekBits)) return TLzhDecodeStep::NeedInput;
        const uint32_t bits = Peek(kPeekBits);
        int length = static_cast<int>(bits >> 13);
        if (length == 7) {
          // Lengths up to 6 take three bits; from 7 on, each further 1 bit adds one and a 0 ends
          // it. Bits 11110 mean length 8 and use 8 - 3 = 5 bits.
          for (uint32_t mask = 1u << 12; (bits & mask) != 0; mask >>= 1) ++length;
          if (length > TLzhHuffTable::kMaxLength) return Fail();
        }
        Skip(length < 7 ? 3 : length - 3);
        tree.Length[static_cast<size_t>(index_++)] = static_cast<uint8_t>(length);
        if (!readingPositions_ && index_ == kSpecialIndex) phase_ = Phase::TreeZeroRun;
        break;
      }
      case Phase::TreeZeroRun: {
        if (!Need(2)) return TLzhDecodeStep::NeedInput;
        const int zeros = static_cast<int>(Take(2));
        index_ += zeros;  // the lengths are 0 already; index_ stays below 19
        phase_ = Phase::TreeLength;
        break;
      }
      case Phase::LiteralCount:
        if (!Need(kLiteralCountBits)) return TLzhDecodeStep::NeedInput;
        count_ = static_cast<int>(Take(kLiteralCountBits));
        // Nine bits reach 511, one more than the alphabet holds.
        if (count_ > kLiteralSymbols) return Fail();
        std::fill(literalTree_.Length.begin(), literalTree_.Length.end(), 0);
        index_ = 0;
        phase_ = count_ == 0 ? Phase::LiteralSingle : Phase::LiteralLength;
        break;
      case Phase::LiteralSingle: {
        if (!Need(kLiteralCountBits)) return TLzhDecodeStep::NeedInput;
        const int symbol = static_cast<int>(Take(kLiteralCountBits));
        if (symbol >= kLiteralSymbols) return Fail();
        literalTree_.SetSingle(symbol);
        readingPositions_ = true;
        phase_ = Phase::TreeCount;
        break;
      }
      case Phase::LiteralLength: {
        if (index_ >= count_) {
          if (!FinishLiteralTable()) return Fail();
          break;
        }
        if (!Need(kPeekBits)) return TLzhDecodeStep::NeedInput;
        const int c = DecodeWith(codeLengthTree_);
        if (c == 0) {
          ++index_;  // the lengths are 0 already
        } else if (c <= 2) {
          // The width is kept in a member so that the run can wait for input without decoding its
          // symbol again.
          zeroRunBits_ = c == 1 ? 4 : 9;
          phase_ = Phase::LiteralZeroRun;
        } else {
          // Symbols 3 to 18 stand for lengths 1 to 16, so kMaxLength cannot be exceeded here.
          literalTree_.Length[static_cast<size_t>(index_++)] = static_cast<uint8_t>(c - 2);
        }
        break;
      }
      case Phase::LiteralZeroRun: {
        if (!Need(zeroRunBits_)) return TLzhDecodeStep::NeedInput;
        // Symbol 1 gives runs of 3 to 18 zeros and symbol 2 runs of 20 to 531, hence the check
        // against the alphabet before index_ moves.
        const int zeros = static_cast<int>(Take(zeroRunBits_)) + (zeroRunBits_ == 4 ? 3 : 20);
        if (index_ + zeros > kLiteralSymbols) return Fail();
        index_ += zeros;
        phase_ = Phase::LiteralLength;
        break;
      }
      case Phase::PositionSymbol: {
        if (!Need(kPeekBits)) return TLzhDecodeStep::NeedInput;
        positionSymbol_ = DecodeWith(positionTree_);
        if (positionSymbol_ <= 1) {
          // distance < 2^(positionSymbols_ - 1) <= the ring's size
          StartCopy(static_cast<size_t>(positionSymbol_), matchLength_);
          phase_ = Phase::Copy;
        } else {
          phase_ = Phase::PositionBits;
        }
        break;
      }
      case Phase::PositionBits: {
        const int extra = positionSymbol_ - 1;
        if (!Need(extra)) return TLzhDecodeStep::NeedInput;
        // Symbol 5 has 4 extra bits: if they read 9, the distance is 16 + 9 = 25, which copies
        // from 26 bytes back.
        StartCopy((size_t{1} << extra) + Take(extra), matchLength_);
        phase_ = Phase::Copy;
        break;
      }
      case Phase::Copy:
        // The phase stays at Copy when a piece fills up; the next call copies what is left,
        // possibly nothing, and then goes on to the next symbol.
        if (CopyMatch()) return TLzhDecodeStep::OutputReady;
        phase_ = Phase::Symbol;
        break;
      // Also the state before the first Start, so an early Decode reports Done.
      case Phase::Finished:
        return TLzhDecodeStep::Done;
      case Phase::Failed:
        return TLzhDecodeStep::DataError;
    }
  }
}
