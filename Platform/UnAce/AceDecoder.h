// The decoder of ACE's compressed entries: LZ77 with Huffman-coded symbols
// and a cache of the last four distances (ACE 1.0, method 1), and the same
// stream with block modes (ACE 2.0, method 2): EXE blocks, whose call and
// jump targets were made absolute, and delta blocks, whose bytes were stored
// as differences. The dictionary outlives an entry, so the entries of a solid
// archive continue it; memory stays the same whatever the entry's size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace UnAce {

// Where a decoder takes an entry's packed bytes from, piece by piece.
class PackedSource {
 public:
  virtual ~PackedSource() = default;
  // Up to `capacity` bytes; 0 once the entry's data is over.
  virtual size_t Read(unsigned char* buffer, size_t capacity) = 0;
};

enum class DecodeStatus {
  Ok,
  Damaged,          // the data breaks the format or ends early
  UnsupportedMode,  // a block mode this decoder does not have (sound, picture)
};

// The bits of the packed data: 32-bit little-endian words read from their
// highest bit down. Past the end of the data it reads zeros, for a few words
// only (a stream still reading then is damaged).
class BitReader {
 public:
  void Begin(PackedSource& source);
  uint32_t Peek(unsigned count);  // count 1..32
  void Skip(unsigned count);
  uint32_t Read(unsigned count) {
    const uint32_t value = Peek(count);
    Skip(count);
    return value;
  }
  bool Overrun() const { return zeroWords_ > kZeroWordsAllowed; }

 private:
  static constexpr unsigned kZeroWordsAllowed = 4;
  uint32_t NextWord();

  PackedSource* source_ = nullptr;
  std::array<unsigned char, 16384> buffer_{};
  size_t position_ = 0, end_ = 0;
  bool sourceOver_ = false;
  uint64_t bits_ = 0;  // the next `count_` bits, from the top
  unsigned count_ = 0;
  unsigned zeroWords_ = 0;
};

// A prefix code read through a table of 2^width entries.
class Huffman {
 public:
  static constexpr unsigned kMaxSymbols = 284;
  // Builds the code of symbols 0..lastSymbol from their widths (0: unused);
  // false when the widths do not make a code.
  bool Build(const uint8_t* widths, unsigned lastSymbol, unsigned tableWidth);
  unsigned Decode(BitReader& bits) {
    const unsigned symbol = table_[bits.Peek(tableWidth_)];
    bits.Skip(widths_[symbol]);
    return symbol;
  }

 private:
  std::array<uint8_t, kMaxSymbols> widths_{};
  std::array<uint16_t, 1u << 11> table_{};
  unsigned tableWidth_ = 1;
};

class Decoder {
 public:
  Decoder();

  // Starts an entry of `size` bytes packed by `method` (1 or 2). A solid
  // entry continues the dictionary and distances of the entry before it.
  void BeginEntry(PackedSource& source, uint64_t size, uint32_t method, bool solid);
  // The next decoded bytes of the entry, at most `capacity`; `made` is 0
  // once the entry is complete.
  DecodeStatus Decode(unsigned char* out, size_t capacity, size_t& made);

 private:
  enum class Mode : uint8_t { Plain, Exe, Delta };
  struct Block {
    Mode mode = Mode::Plain;
    uint64_t start = 0;
    uint64_t end = UINT64_MAX;  // known once the next block starts
    bool jumpsToo = false;      // EXE blocks: E9 jumps besides E8 calls
    uint32_t deltaDistance = 0, deltaLength = 0;
  };

  bool ReadTables();
  DecodeStatus DecodeSymbols();
  DecodeStatus SwitchMode();
  void Put(uint8_t byte);
  bool Copy(uint32_t distance, uint32_t length);
  uint64_t EmitLimit() const;
  bool BlockDrained() const;
  void StartBlock(const Block& block);
  void Emit(unsigned char* out, size_t count);
  void UndoExe(unsigned char* out, uint64_t first, size_t count);
  void UndoDelta();
  uint8_t At(uint64_t position) const { return window_[(base_ + position) & kWindowMask]; }

  static constexpr unsigned kWindowBits = 22;
  static constexpr uint64_t kWindowMask = (uint64_t{1} << kWindowBits) - 1;

  std::vector<uint8_t> window_;
  uint64_t base_ = 0;     // stream position of the entry's first byte
  uint64_t history_ = 0;  // bytes of the stream before the entry that a distance may reach
  std::array<uint32_t, 4> distances_{};  // newest first
  BitReader bits_;
  Huffman main_, lengths_;
  uint32_t symbolsLeft_ = 0;
  uint32_t method_ = 1;
  uint64_t size_ = 0, produced_ = 0, emitted_ = 0;
  Block block_;
  Block next_;
  bool switchPending_ = false;
  // EXE blocks: where the search for the next call goes on, and the operand
  // of the last one found with its target made relative again.
  uint64_t exeScan_ = 0;
  uint64_t patchStart_ = 0, patchEnd_ = 0;
  std::array<uint8_t, 4> patch_{};
  // Delta blocks: the block's bytes restored, once all are there.
  std::vector<uint8_t> delta_;
  bool deltaReady_ = false;
};

}  // namespace UnAce
