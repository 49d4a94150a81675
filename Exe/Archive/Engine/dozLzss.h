// The two plain LZSS methods of older LZH archives. Both copy from absolute
// positions in a ring of their own that starts with known contents, and have
// no Huffman coding:
// - "-lzs-": a 2 KB ring of blanks; in the bit stream, a 1 bit and 8 bits are
//   a literal, a 0 bit, 11 bits of position and 4 bits of length a match of
//   2 to 17 bytes.
// - "-lz5-": a 4 KB ring; a flag byte tells, lowest bit first, whether each
//   of the next eight items is a literal byte (1) or a match of two bytes
//   (0): 12 bits of position, 4 bits of length, 3 to 18 bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "Exe/Archive/Engine/dozLzhCodec.h"

// What tells the two apart: the ring, the longest match (which sets where the
// first byte goes in the ring) and the shortest one.
struct TLzssShape {
  int RingBits;
  int LongestMatch;
  int ShortestMatch;
};

class TLzssDecoder : public TLzhStreamDecoder {
 public:
  explicit TLzssDecoder(const TLzssShape& shape) : shape_(shape) {}
  size_t RingSize() const { return size_t{1} << shape_.RingBits; }

 protected:
  // Starts an entry whose ring holds `ring` (RingSize() bytes), or blanks
  // throughout when that is null.
  void StartRing(const uint8_t* ring, int64_t unpackedSize);
  // Puts a literal into the window; True when the piece is full.
  bool PutLiteral(uint8_t byte);
  // Starts a match of the stored length code from an absolute ring position.
  void StartRingCopy(uint32_t ringPosition, uint32_t lengthCode);
  // Goes on with the current match; True when the piece filled up first.
  bool GoOnCopying();

 private:
  TLzssShape shape_;
  size_t ringPosition_ = 0;  // where the next byte goes in the ring
  bool copying_ = false;
};

class TLzsDecoder : public TLzssDecoder {
 public:
  TLzsDecoder();
  void Start(int64_t unpackedSize) override;

 private:
  TLzhDecodeStep DecodeSome() override;
};

class TLz5Decoder : public TLzssDecoder {
 public:
  TLz5Decoder();
  void Start(int64_t unpackedSize) override;

 private:
  TLzhDecodeStep DecodeSome() override;
  // The flag byte's bits not yet used, above a marker bit: 1 when a new flag
  // byte is due.
  uint32_t flags_ = 1;
};

// The decoder of "-lz5-" (lz5) or of "-lzs-".
std::unique_ptr<TLzssDecoder> CreateLzssDecoder(bool lz5);
