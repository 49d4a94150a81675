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
  explicit RarBitInput(size_t bufferSize = 1 << 16) : buffer_(bufferSize < 8 ? 8 : bufferSize) {}

  // Starts on the packed bytes of an entry; nothing of the previous entry's
  // bytes is kept.
  void Reset(PackedSource& source) {
    source_ = &source;
    bufferBase_ = 0;
    pos_ = end_ = 0;
    padding_ = 0;
    bits_ = 0;
    count_ = 0;
    ended_ = false;
  }

  // The next `count` bits (1 to 32), first bit highest, left in place.
  uint32_t Peek(unsigned count) {
    if (count_ < count) Refill();
    return static_cast<uint32_t>(bits_ >> (64 - count));
  }
  // Drops `count` bits; at most as many as the last Peek asked for.
  void Skip(unsigned count) {
    bits_ <<= count;
    count_ -= count;
  }
  uint32_t Read(unsigned count) {
    const uint32_t value = Peek(count);
    Skip(count);
    return value;
  }
  uint8_t ReadByte() { return static_cast<uint8_t>(Read(8)); }

  // Drops the rest of a partly read byte.
  void AlignToByte() { Skip(count_ & 7); }

  // How many bits were taken since Reset.
  uint64_t BitPosition() const { return (bufferBase_ + pos_ + padding_) * 8 - count_; }

  // True when every packed byte is taken (or there were none).
  bool Exhausted() {
    Peek(1);
    return ended_ && BitPosition() >= (bufferBase_ + end_) * 8;
  }

  // True once more than a few bytes past the end of the packed data were
  // taken, or when reading them failed.
  bool Overrun() const {
    if (!ended_) return false;
    return source_->Failed() || BitPosition() > (bufferBase_ + end_ + kZeroTolerance) * 8;
  }

 private:
  static constexpr uint64_t kZeroTolerance = 8;

  static uint64_t LoadBigEndian(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, 8);
    return __builtin_bswap64(value);
  }

  // Brings the register to 56 bits or more. The bits below count_ are always
  // the stream's next bits or zero, so OR-ing the next bytes in is exact.
  void Refill() {
    if (end_ - pos_ >= 8) {
      bits_ |= LoadBigEndian(buffer_.data() + pos_) >> count_;
      pos_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    RefillByBytes();
  }

  void RefillByBytes() {
    while (count_ <= 56) {
      if (pos_ == end_ && !FillBuffer()) {
        ++padding_;  // a zero byte past the end
        count_ += 8;
        continue;
      }
      bits_ |= static_cast<uint64_t>(buffer_[pos_++]) << (56 - count_);
      count_ += 8;
    }
  }

  bool FillBuffer() {
    if (ended_) return false;
    bufferBase_ += end_;
    pos_ = end_ = 0;
    while (end_ == 0) {
      const size_t got = source_->Read(buffer_.data(), buffer_.size());
      if (got == 0 || got > buffer_.size()) {
        ended_ = true;
        return false;
      }
      end_ = got;
    }
    return true;
  }

  PackedSource* source_ = nullptr;
  std::vector<uint8_t> buffer_;
  uint64_t bufferBase_ = 0;  // stream offset of buffer_[0]
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t padding_ = 0;     // zero bytes given past the end
  uint64_t bits_ = 0;        // the next bits, first one in bit 63
  unsigned count_ = 0;       // how many of them are taken from the stream
  bool ended_ = false;
};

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
