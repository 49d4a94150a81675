/*
 * Runs the PPMd model on packed bytes through a range decoder in 32-bit arithmetic. StartBlock
 * reads the flags, the optional memory and escape bytes and then the decoder's first four, in that
 * order, before it sets up a fresh model. For each symbol the model sets a scale, asks which part
 * was hit, takes it and normalizes; each step relies on the range the one before left.
 */
#include "Platform/UnRar/RarPpmd.h"

#include "Platform/UnRar/RarPpmdModel.h"

namespace UnRar {

// RAR's carry-less range decoder over the packed bytes, as the model's coder.
class RarPpmModel::RangeDecoder {
 public:
  void Start(RarBitInput& input) {
    input_ = &input;
    low_ = code_ = 0;
    range_ = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | input.ReadByte();
  }
  bool SetScale(uint32_t total) {
    if (total == 0) return false;
    range_ /= total;
    if (range_ == 0) return false;
    count_ = (code_ - low_) / range_;
    return count_ < total;
  }
  bool Picks(uint32_t end, uint8_t) const { return count_ < end; }
  bool BinaryHit(uint32_t probability, uint8_t) {
    range_ >>= 14;
    if (range_ == 0) return false;  // Normalize reports it
    return (code_ - low_) / range_ < probability;
  }
  void Take(uint32_t low, uint32_t high) {
    low_ += range_ * low;
    range_ *= high - low;
  }
  bool Normalize() {
    constexpr uint32_t kTop = 1 << 24;
    constexpr uint32_t kBottom = 1 << 15;
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) return true;
        // The range is too small but crosses a top-byte boundary, so it is cut at the next
        // multiple of 2^15: low 0x00FFFF00 with range 0x200 keeps 0x100.
        range_ = -low_ & (kBottom - 1);
      }
      if (range_ == 0) return false;
      code_ = code_ << 8 | input_->ReadByte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

 private:
  RarBitInput* input_ = nullptr;
  uint32_t low_ = 0;
  uint32_t code_ = 0;
  uint32_t range_ = 0;
  uint32_t count_ = 0;
};

RarPpmModel::RarPpmModel() = default;
RarPpmModel::~RarPpmModel() = default;

bool RarPpmModel::StartBlock(RarBitInput& input, int& escape) {
  const uint8_t flags = input.ReadByte();
  const bool fresh = (flags & 0x20) != 0;
  unsigned megabytes = 0;
  if (fresh) {
    megabytes = input.ReadByte() + 1u;
  } else if (!started_) {
    return false;
  }
  if (flags & 0x40) escape = input.ReadByte();
  if (!model_) {
    model_ = std::make_unique<RarPpmdModel>();
    decoder_ = std::make_unique<RangeDecoder>();
  }
  decoder_->Start(input);
  if (fresh) {
    // Cleared first, so that a failure below leaves no model for DecodeChar or a later block.
    started_ = false;
    int order = (flags & 0x1F) + 1;
    // Above 16 the order goes in steps of 3: 17 becomes 19, and 32 becomes 64.
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1 || !model_->StartHeap(megabytes)) return false;
    model_->StartModel(order);
    started_ = true;
  }
  return !input.Overrun();
}

int RarPpmModel::DecodeChar() { return started_ ? model_->CodeChar(*decoder_) : -1; }

}  // namespace UnRar
