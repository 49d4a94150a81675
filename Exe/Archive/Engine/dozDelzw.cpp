// Unix compress (.Z) decoding.
#include "Exe/Archive/Engine/dozDelzw.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint8_t kMaxBitsMask = 0x1F;
constexpr uint8_t kReservedBits = 0x60;
constexpr uint8_t kBlockMode = 0x80;
constexpr unsigned kInitBits = 9;
constexpr unsigned kMinMaxBits = 9;
constexpr unsigned kMaxMaxBits = 16;
constexpr uint32_t kClearCode = 256;
constexpr size_t kOutputBlock = 16384;
constexpr size_t kInputBlock = 32768;

// The decoder's registers and tables; one instance per file.
class TLzwDecoder {
 public:
  TLzwDecoder(TPackedInput& input, TStream32*& output, const TCodecIO& io, int64_t packedSize)
      : input_(input), bits_(input), output_(output), io_(io), packedSize_(packedSize),
        prefix_(size_t{1} << kMaxMaxBits), suffix_(size_t{1} << kMaxMaxBits), stack_(size_t{1} << kMaxMaxBits) {}

  bool Run(uint8_t flags);

 private:
  void SetWidth(unsigned width);
  // Codes are read in groups of eight; a width change or a clear drops what
  // is left of the current group.
  bool SkipRestOfGroup();
  bool Emit(const uint8_t* bytes, size_t count);
  bool Flush();

  // Read directly only for its count of bytes left, for progress; the codes come through bits_,
  // which is built on the same input.
  TPackedInput& input_;
  TPackedBitReader bits_;
  TStream32*& output_;
  const TCodecIO& io_;
  int64_t packedSize_;

  unsigned maxBits_ = 0;
  unsigned width_ = kInitBits;
  uint32_t maxCode_ = 0;
  uint32_t maxMaxCode_ = 0;
  uint32_t codesInGroup_ = 0;  // codes read since the group started

  // Entry n stands for the string of code prefix_[n] followed by the byte suffix_[n]; 16 bits are
  // enough because stored codes stay below 65536.
  std::vector<uint16_t> prefix_;
  std::vector<uint8_t> suffix_;
  std::vector<uint8_t> stack_;
  std::vector<uint8_t> pending_;
};

void TLzwDecoder::SetWidth(unsigned width) {
  width_ = width;
  // At the largest width the limit is one higher, a value freeEntry reaches but never exceeds, so
  // the width stops growing. With 16 bits that is 65536, while width 9 below it gives 511.
  maxCode_ = width == maxBits_ ? maxMaxCode_ : (uint32_t{1} << width) - 1;
}

bool TLzwDecoder::SkipRestOfGroup() {
  // Uses the width the group was read with, so call this before SetWidth. After 3 codes of 9 bits,
  // 5 * 9 = 45 bits go, as 32 and then 13.
  uint32_t skip = (8 - codesInGroup_ % 8) % 8 * width_;
  codesInGroup_ = 0;
  uint32_t dropped;
  for (; skip > 0; skip -= std::min<uint32_t>(skip, 32))
    if (!bits_.Take(std::min<uint32_t>(skip, 32), dropped)) return false;
  return true;
}

bool TLzwDecoder::Emit(const uint8_t* bytes, size_t count) {
  pending_.insert(pending_.end(), bytes, bytes + count);
  return pending_.size() < kOutputBlock || Flush();
}

// The pending bytes are cleared even when the write fails, so they are not offered twice.
bool TLzwDecoder::Flush() {
  if (pending_.empty()) return true;
  if (io_.Progress) io_.Progress(packedSize_, packedSize_ - input_.Left());
  const bool ok = io_.Write(output_, pending_.data(), static_cast<int32_t>(pending_.size()));
  pending_.clear();
  return ok;
}

bool TLzwDecoder::Run(uint8_t flags) {
  maxBits_ = flags & kMaxBitsMask;
  // Wider codes than 16 bits would index past the tables.
  if ((flags & kReservedBits) != 0 || maxBits_ < kMinMaxBits || maxBits_ > kMaxMaxBits) return false;
  const bool blockMode = (flags & kBlockMode) != 0;
  maxMaxCode_ = uint32_t{1} << maxBits_;
  SetWidth(kInitBits);
  for (uint32_t i = 0; i < 256; ++i) suffix_[i] = static_cast<uint8_t>(i);
  uint32_t freeEntry = blockMode ? kClearCode + 1 : kClearCode;
  int32_t oldCode = -1;
  uint8_t finChar = 0;
  // Emit flushes from kOutputBlock bytes on, so less than a block plus one full stack is ever
  // pending and the buffer need not grow.
  pending_.reserve(kOutputBlock + stack_.size());

  for (;;) {
    if (io_.Cancelled()) return false;
    if (freeEntry > maxCode_) {
      // Input that ends here or at the next code counts as the normal end: the loop is left and
      // the pending bytes are flushed.
      if (!SkipRestOfGroup()) break;
      SetWidth(width_ + 1);
    }
    uint32_t code;
    if (!bits_.Take(width_, code)) break;
    ++codesInGroup_;
    // The first code has no predecessor, so it must be a plain byte and adds no table entry.
    if (oldCode == -1) {
      if (code >= kClearCode) return false;
      finChar = static_cast<uint8_t>(code);
      oldCode = static_cast<int32_t>(code);
      if (!Emit(&finChar, 1)) return false;
      continue;
    }
    if (code == kClearCode && blockMode) {
      // One below the first usable entry: oldCode still dates from before the clear, so the next
      // code fills slot 256 with a meaningless pair. That slot is never looked up, as 256 is the
      // clear code here; real entries resume at 257.
      freeEntry = kClearCode;
      if (!SkipRestOfGroup()) break;
      SetWidth(kInitBits);
      continue;
    }
    const uint32_t inCode = code;
    size_t top = stack_.size();
    // A code equal to freeEntry names the entry about to be made: the previous string plus its own
    // first byte, held in finChar. In block mode, codes 97, 257 give "a", then "aa".
    if (code >= freeEntry) {
      if (code > freeEntry) {
        Flush();
        return false;
      }
      stack_[--top] = finChar;
      code = static_cast<uint32_t>(oldCode);
    }
    // The chain yields the string last byte first, so the stack fills downwards from its end.
    // Stopping at top 1 leaves a slot for the first byte.
    while (code >= kClearCode) {
      if (top == 1) return false;  // only a damaged table could chain this far
      stack_[--top] = suffix_[code];
      code = prefix_[code];
    }
    finChar = suffix_[code];
    stack_[--top] = finChar;
    if (!Emit(stack_.data() + top, stack_.size() - top)) return false;
    // A full table stays as it is, and decoding goes on with it until a clear code.
    if (freeEntry < maxMaxCode_) {
      prefix_[freeEntry] = static_cast<uint16_t>(oldCode);
      suffix_[freeEntry] = finChar;
      ++freeEntry;
    }
    oldCode = static_cast<int32_t>(inCode);
  }
  return Flush();
}

}  // namespace

bool DecodeLzw(TStream32& archive, TStream32*& output, const TCodecIO& io, int64_t packedSize) {
  // Exceptions from the streams, callbacks or allocations end here as a plain failure.
  try {
    TPackedInput input(archive, io, packedSize, kInputBlock);
    uint8_t header[3];
    for (uint8_t& byte : header)
      if (!input.NextByte(byte)) return false;
    if (header[0] != (kCompressMagic & 0xFF) || header[1] != kCompressMagic >> 8) return false;
    TLzwDecoder decoder(input, output, io, packedSize);
    const bool done = decoder.Run(header[2]);
    if (done && io.Progress) io.Progress(packedSize, packedSize);
    return done;
  } catch (...) {
    return false;
  }
}
