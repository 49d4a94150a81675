// Test-side helpers for the RAR decoders: packed bytes handed out in pieces,
// a sink that keeps what it gets, and a bit writer with the canonical code
// assignment the format uses, to make packed streams by hand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/UnRar/RarUnpack.h"

namespace RarTest {

class PieceSource : public UnRar::PackedSource {
 public:
  PieceSource(std::vector<uint8_t> bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  size_t Read(uint8_t* buffer, size_t size) override {
    size_t count = std::min({size, piece_, bytes_.size() - pos_});
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + count), buffer);
    pos_ += count;
    return count;
  }
  bool Failed() const override { return failAtEnd && pos_ == bytes_.size(); }
  bool failAtEnd = false;

 private:
  std::vector<uint8_t> bytes_;
  size_t piece_;
  size_t pos_ = 0;
};

struct CollectSink : UnRar::UnpackSink {
  bool Write(const uint8_t* data, size_t size) override {
    ++writes;
    if (refuse) return false;
    this->data.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string data;
  size_t writes = 0;
  bool refuse = false;
};

// Bits first-highest into bytes; Finish pads the last byte with zeros.
class BitWriter {
 public:
  void Put(uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      current_ = static_cast<uint8_t>(current_ << 1 | ((value >> i) & 1));
      if (++bits_ == 8) {
        bytes_.push_back(current_);
        bits_ = 0;
        current_ = 0;
      }
    }
  }
  void PutByte(uint8_t byte) { Put(byte, 8); }
  void AlignToByte() {
    while (bits_ != 0) Put(0, 1);
  }
  size_t BitCount() const { return bytes_.size() * 8 + bits_; }
  std::vector<uint8_t> Finish() {
    AlignToByte();
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  unsigned bits_ = 0;
};

// The codes of a canonical Huffman code: shorter codes first, symbols in
// order within a length, each code the next number after the one before.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size(), 0);
  uint32_t code = 0;
  for (unsigned length = 1; length <= 15; ++length) {
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] == length) codes[symbol] = code++;
    }
    code <<= 1;
  }
  return codes;
}

}  // namespace RarTest
