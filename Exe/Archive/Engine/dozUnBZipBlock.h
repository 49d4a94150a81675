// One bzip2 block decoded on its own, faster than libbzip2 does it: the
// Huffman codes through lookup tables, the move-to-front and zero-run stages
// straight into the block's bytes, the inverse Burrows-Wheeler transform
// walked from both ends of the block at once (two independent chains of
// memory reads instead of one), and the final run-length stage with the
// block's CRC checked over the output.
//
// A block is taken only when everything in it is what a bzip2 encoder
// writes: any value out of range, a code no symbol has, bits beyond the
// block's stretch, and the old "randomised" blocks answer false from Read,
// and the caller leaves such a block to libbzip2 (which then decides whether
// it is damaged), as does a block there is no memory for. A wrong CRC shows
// when the output is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class TBZip2BlockDecoder {
 public:
  TBZip2BlockDecoder();
  ~TBZip2BlockDecoder();
  TBZip2BlockDecoder(const TBZip2BlockDecoder&) = delete;
  TBZip2BlockDecoder& operator=(const TBZip2BlockDecoder&) = delete;

  // Decodes the block whose 48-bit magic is at bit `start` of `data`
  // (`bits` bits hold the block; the eight bytes after them must be
  // readable) in a stream of block size `level` ('1' to '9'), up to the run-
  // length stage. False when the block is not one this decoder takes.
  bool Read(const uint8_t* data, uint64_t bits, uint64_t start, uint8_t level);
  // The bit just past the block's end-of-block symbol (after a true Read).
  uint64_t End() const { return end_; }

  enum class TEmit : uint8_t { More, Done, BadCrc };
  // Writes the next output bytes of the block read last into `buffer`
  // (`room` bytes, at least 1), `written` of them; Done once the whole block
  // is out and its CRC matches, BadCrc when it does not.
  TEmit Emit(uint8_t* buffer, size_t room, size_t& written);

 private:
  struct TTables;
  struct TFree {
    void operator()(void* block) const { std::free(block); }
  };

  bool ReadSymbols(const uint8_t* data, uint64_t bits, uint64_t position, uint32_t blockMax);
  void UndoSort();
  // Room for blocks of up to `blockMax` bytes, taken when the first such
  // block comes; False when there is no memory for it.
  bool MakeRoom(uint32_t blockMax);

  std::unique_ptr<TTables> tables_;
  uint32_t capacity_ = 0;             // bytes a block may have in the arrays below
  std::unique_ptr<uint8_t[]> bytes_;  // the block's bytes, then the sort undone
  // By row of the sorted rotations: the next row and its byte (count_
  // entries), then the previous row and its byte; a small block touches only
  // the start of it.
  std::unique_ptr<uint32_t[], TFree> rows_;
  uint32_t count_ = 0;  // bytes in the block before the run-length stage
  uint32_t origin_ = 0;
  uint32_t storedCrc_ = 0;
  uint64_t end_ = 0;

  // The run-length stage, resumable between calls of Emit.
  uint32_t next_ = 0;     // next byte of bytes_ to take
  uint32_t runFrom_ = 0;  // where a run of four may begin: after the last count
  uint32_t repeat_ = 0;   // copies of last_ still to write
  uint8_t last_ = 0;
  uint32_t crc_ = 0;
};
