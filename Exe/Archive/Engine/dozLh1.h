// The -lh1- decoder: a 4096-byte sliding window, matches of 3 to 60 bytes,
// literals and match lengths coded with an adaptive Huffman tree, and match
// positions whose upper six bits have a fixed code and whose lower six bits
// are plain.
#pragma once

#include <cstdint>

#include "Exe/Archive/Engine/dozLzhCodec.h"

// The adaptive Huffman tree of 314 symbols (256 literals and 58 lengths).
// Nodes are kept in order of frequency; a symbol's leaf moves up as it grows
// more frequent, and the tree is rebuilt with halved counts when the root's
// count reaches the limit.
class TLh1Tree {
 public:
  static constexpr int kSymbols = 314;
  static constexpr int kNodes = 2 * kSymbols - 1;  // 627; child values >= this are leaves
  static constexpr int kRoot = kNodes - 1;
  static constexpr uint16_t kRebuildLimit = 0x8000;

  TLh1Tree() { Start(); }
  void Start();
  // Counts one more use of symbol c (rebuilding first when due).
  void Update(int c);

  // The child pair of a node: the children are Child(n) and Child(n) + 1;
  // a value of kNodes or more is the leaf of symbol value - kNodes.
  int Child(int node) const { return child_[node]; }
  // The parent of a node, or of the leaf of symbol s at index s + kNodes.
  int Parent(int index) const { return parent_[index]; }
  uint16_t Frequency(int node) const { return frequency_[node]; }

 private:
  void Rebuild();

  uint16_t frequency_[kNodes + 1];  // the last one is a sentinel above every count
  int16_t child_[kNodes];
  int16_t parent_[kNodes + kSymbols];
};

// The fixed code of the upper six position bits: the byte read selects
// them and the number of bits the code really had.
struct TLh1PositionCode {
  uint8_t Upper[256];
  uint8_t Bits[256];
};
const TLh1PositionCode& Lh1PositionCode();

class TLh1Decoder : public TLzhStreamDecoder {
 public:
  static constexpr int kWindow = 4096;
  static constexpr int kLongestMatch = 60;
  static constexpr int kThreshold = 2;

  void Start(int64_t unpackedSize) override;

 private:
  TLzhDecodeStep DecodeSome() override;
  enum class Phase : uint8_t { Symbol, Position, Copy, Finished };

  TLh1Tree tree_;
  Phase phase_ = Phase::Finished;
  int node_ = 0;  // where the walk down the tree stands
  int matchLength_ = 0;
};
