// The bit reader every RAR decoder shares: an entry's packed bytes, read
// first bit highest, through a buffer and a 64-bit bit register. Past the end
// of the packed data it gives zero bits for a few bytes (a decoder peeks
// further than its last code reaches) and then reports an overrun, which the
// decoders take as damaged data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/UnRar/RarUnpack.h"

namespace UnRar {

class RarBitInput {
 public:
  class Cursor;

  explicit RarBitInput(size_t bufferSize = 1 << 16) : buffer_(bufferSize < 8 ? 8 : bufferSize) {}

  // Starts on the packed bytes of an entry; nothing of the previous entry's
  // bytes is kept.
  void Reset(PackedSource& source) {
    source_ = &source;
    bufferBase_ = 0;
    next_ = end_ = buffer_.data();
    padding_ = 0;
    bits_ = 0;
    count_ = 0;
    ended_ = false;
  }

  // The next `count` bits (1 to 32), first bit highest, left in place.
  inline uint32_t Peek(unsigned count);
  // Drops `count` bits; at most as many as the last Peek asked for.
  inline void Skip(unsigned count);
  inline uint32_t Read(unsigned count);
  uint8_t ReadByte() { return static_cast<uint8_t>(Read(8)); }
  // Drops the rest of a partly read byte.
  void AlignToByte() { Skip(count_ & 7); }

  // How many bits were taken since Reset.
  inline uint64_t BitPosition() const;
  // True when every packed byte is taken (or there were none).
  bool Exhausted() {
    Peek(1);
    return ended_ && BitPosition() >= EndBits();
  }
  // True once more than a few bytes past the end of the packed data were
  // taken, or when reading them failed.
  inline bool Overrun() const;

 private:
  static constexpr uint64_t kZeroTolerance = 8;

  uint64_t EndBits() const { return (bufferBase_ + static_cast<uint64_t>(end_ - buffer_.data())) * 8; }
  // Takes bytes one at a time (near the end of the buffer and past the end
  // of the data) until the register holds more than 56 bits.
  [[gnu::noinline]] void RefillByBytes() {
    while (count_ <= 56) {
      if (next_ == end_ && !FillBuffer()) {
        ++padding_;  // a zero byte past the end
        count_ += 8;
        continue;
      }
      bits_ |= static_cast<uint64_t>(*next_++) << (56 - count_);
      count_ += 8;
    }
  }
  bool FillBuffer() {
    if (ended_) return false;
    bufferBase_ += static_cast<uint64_t>(end_ - buffer_.data());
    next_ = end_ = buffer_.data();
    const size_t got = source_->Read(buffer_.data(), buffer_.size());
    if (got == 0 || got > buffer_.size()) {
      ended_ = true;
      return false;
    }
    end_ = buffer_.data() + got;
    return true;
  }

  PackedSource* source_ = nullptr;
  std::vector<uint8_t> buffer_;
  uint64_t bufferBase_ = 0;  // stream offset of buffer_[0]
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t padding_ = 0;     // zero bytes given past the end
  uint64_t bits_ = 0;        // the next bits, first one in bit 63
  unsigned count_ = 0;       // how many of them are taken from the stream
  bool ended_ = false;
};

// A copy of the reading position for a decoder's inner loop, which the
// compiler keeps in registers (the input object itself would be reloaded
// after every byte the loop writes); it goes back to the input when the
// cursor ends.
class RarBitInput::Cursor {
 public:
  explicit Cursor(RarBitInput& input) : input_(input) { Load(); }
  ~Cursor() { Store(); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  uint32_t Peek(unsigned count) {
    if (count_ < count) Refill();
    return static_cast<uint32_t>(bits_ >> (64 - count));
  }
  void Skip(unsigned count) {
    bits_ <<= count;
    count_ -= count;
  }
  uint32_t Read(unsigned count) {
    const uint32_t value = Peek(count);
    Skip(count);
    return value;
  }
  uint64_t BitPosition() const { return origin_ + reinterpret_cast<uintptr_t>(next_) * 8 - count_; }
  bool Overrun() const {
    return ended_ && (BitPosition() > endBits_ + kZeroTolerance * 8 || input_.source_->Failed());
  }

 private:
  void Load() {
    bits_ = input_.bits_;
    count_ = input_.count_;
    next_ = input_.next_;
    end_ = input_.end_;
    ended_ = input_.ended_;
    origin_ = (input_.bufferBase_ + input_.padding_) * 8 - reinterpret_cast<uintptr_t>(input_.buffer_.data()) * 8;
    endBits_ = input_.EndBits();
  }
  void Store() const {
    input_.bits_ = bits_;
    input_.count_ = count_;
    input_.next_ = next_;
  }
  // Brings the register to 56 bits or more. The bits below count_ are always
  // the stream's next bits or zero, so OR-ing the next bytes in is exact.
  // Inlined whole, so that the cursor's address never leaves the loop.
  [[gnu::always_inline]] void Refill() {
    if (end_ - next_ >= 8) {
      uint64_t word;
      std::memcpy(&word, next_, 8);
      bits_ |= __builtin_bswap64(word) >> count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    Store();
    input_.RefillByBytes();
    Load();
  }

  RarBitInput& input_;
  uint64_t bits_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t origin_;   // BitPosition() without the bytes up to next_
  uint64_t endBits_;  // where the data ends, once it has
  unsigned count_;
  bool ended_;
};

uint32_t RarBitInput::Peek(unsigned count) { return Cursor(*this).Peek(count); }
void RarBitInput::Skip(unsigned count) { Cursor(*this).Skip(count); }
uint32_t RarBitInput::Read(unsigned count) { return Cursor(*this).Read(count); }
uint64_t RarBitInput::BitPosition() const {
  return (bufferBase_ + static_cast<uint64_t>(next_ - buffer_.data()) + padding_) * 8 - count_;
}
bool RarBitInput::Overrun() const {
  return ended_ && (BitPosition() > EndBits() + kZeroTolerance * 8 || source_->Failed());
}

// Packed bytes held in memory: the filter descriptions inside RAR 2.9 data.
class MemorySource : public PackedSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(uint8_t* buffer, size_t size) override {
    const size_t count = size < size_ ? size : size_;
    if (count == 0) return 0;
    std::memcpy(buffer, data_, count);
    data_ += count;
    size_ -= count;
    return count;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace UnRar
