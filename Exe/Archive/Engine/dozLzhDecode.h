// The static-Huffman LZH decoder: the stream of the LHA methods -lh4- to
// -lh7-, BH methods 1 and 3, ARJ methods 1 to 3 and ZOO method 2.
//
// The stream is a run of blocks. Each block opens with its 16-bit symbol
// count and three canonical Huffman trees: the code-length tree, the
// literal/length tree (510 symbols, its lengths coded with the code-length
// tree) and the position tree. A literal/length symbol below 256 is a byte;
// symbol c from 256 on copies c - 253 bytes from a distance given by a
// position symbol j (0 for distance 0, else 2^(j-1) plus j - 1 more bits).
// Everything built from the data is checked before it is used: counts
// against their tables, lengths against 16 bits, single symbols against
// their alphabets, and every tree must be complete.
#pragma once

#include <cstdint>
#include <vector>

#include "Exe/Archive/Engine/dozLzhCodec.h"

// Input modes of the callers: what the reader does to the packed bytes.
enum : uint8_t {
  lzhInputPlain = 0,
  lzhInputBhDecrypt = 1,
  lzhInputArjGarble = 2,
  lzhInputLha = 3,      // -lh4-, -lh5-
  lzhInputLhaLarge = 5, // -lh6-
  lzhInputLha64 = 6,    // -lh7-
};

// One canonical Huffman tree with a direct table for short codes.
struct TLzhHuffTable {
  static constexpr int kMaxLength = 16;
  static constexpr uint16_t kLongCode = 0xFFFF;

  // Builds the decode tables from Length[0 .. symbols). False when the
  // lengths do not make a complete tree.
  bool Build(int symbols, int tableBits);
  // A tree of one symbol that takes no bits.
  void SetSingle(int symbol) { Single = symbol; }

  std::vector<uint8_t> Length;
  std::vector<uint16_t> Direct;     // (length << 10) | symbol, or kLongCode
  std::vector<uint16_t> Sorted;     // symbols by length, then by value
  uint32_t Start[kMaxLength + 1] = {};   // first code of each length, left-aligned to 16 bits
  uint32_t Limit[kMaxLength + 1] = {};   // one past the last code of each length
  uint16_t Offset[kMaxLength + 1] = {};  // index into Sorted of each length's first symbol
  int TableBits = 0;
  int Single = -1;
};

class TLzhStaticDecoder : public TLzhStreamDecoder {
 public:
  static constexpr int kLiteralSymbols = 510;  // NC
  static constexpr int kCodeLengthSymbols = 19;  // NT
  static constexpr int kMatchMin = 3;

  // The caller's parameters for the next entries (see the callers' table:
  // -lh5- is 16, 13, 4, lzhInputLha). Throws std::invalid_argument for window
  // bits outside 10..16 or a position-count width outside 4..5.
  void Setup(uint8_t crcKind, int dicbit, int pbit, uint8_t inputMode);
  // The set-up of an LHA method by its window bits (12 for -lh4- to 16 for
  // -lh7-, as ClassifyLzhMethod gives them). False for other values.
  bool SetupLha(int windowBits);

  void Start(int64_t unpackedSize) override;

  uint8_t CrcKind() const { return crcKind_; }
  size_t RingSize() const { return ringSize_; }
  // True for the modes whose reader decrypts (BH) or ungarbles (ARJ).
  bool DecryptsInput() const { return inputMode_ == lzhInputBhDecrypt || inputMode_ == lzhInputArjGarble; }

 private:
  TLzhDecodeStep DecodeSome() override;

  enum class Phase : uint8_t {
    Symbol, BlockCount, TreeCount, TreeSingle, TreeLength, TreeZeroRun,
    LiteralCount, LiteralSingle, LiteralLength, LiteralZeroRun,
    PositionSymbol, PositionBits, Copy, Finished, Failed,
  };

  TLzhDecodeStep Fail();
  bool StartTree();
  bool FinishTree();
  TLzhHuffTable& SmallTree() { return readingPositions_ ? positionTree_ : codeLengthTree_; }
  bool FinishLiteralTable();
  int DecodeWith(const TLzhHuffTable& table);
  // Literals and matches of the current block while the input and the
  // window have room for a whole symbol, without the state machine's steps.
  void DecodeFastSymbols();

  uint8_t crcKind_ = 16;
  int dicbit_ = 13;
  int pbit_ = 4;
  uint8_t inputMode_ = lzhInputLha;
  int positionSymbols_ = 14;
  size_t ringSize_ = 26624;

  Phase phase_ = Phase::Finished;
  uint32_t blockLeft_ = 0;
  bool readingPositions_ = false;  // the small tree being read: positions or code lengths
  int count_ = 0;              // lengths to read
  int index_ = 0;              // next length
  int zeroRunBits_ = 0;
  int matchLength_ = 0;
  int positionSymbol_ = 0;

  TLzhHuffTable codeLengthTree_;
  TLzhHuffTable literalTree_;
  TLzhHuffTable positionTree_;
};
