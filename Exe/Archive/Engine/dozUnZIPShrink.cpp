/*
 * Decodes two old ZIP compression methods, an LZW variant with partial clearing and a follower-set
 * coder with back-references, into the entry's output. Both entry functions go through
 * RunWithOutput, which puts a bit reader over the packed input and a 32 KB block buffer before the
 * output, runs the decoder it is given and then flushes what is left. A decoder object holds the
 * state of one entry, so each call makes a new one. Bad data is reported as kDecodeBadData with a
 * message number, while cancelling and a failed write have codes of their own.
 */
#include "Exe/Archive/Engine/dozUnZIPShrink.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kBadBlock = 25116;
constexpr int32_t kStackOverflow = 25305;
constexpr size_t kOutputBlock = 32768;

// Decoded bytes collected into 32 KB blocks.
class TBlockOutput {
 public:
  explicit TBlockOutput(TDecodedOutput& out) : out_(out) { buffer_.reserve(kOutputBlock); }
  // False means a write failed, which shows only when a block fills or at Flush; until then up to
  // 32,767 bytes wait here.
  bool Put(uint8_t byte) {
    buffer_.push_back(byte);
    return buffer_.size() < kOutputBlock || Flush();
  }
  bool Flush() {
    const bool ok = out_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }

 private:
  TDecodedOutput& out_;
  std::vector<uint8_t> buffer_;
};

int Fail(int32_t* message, int32_t number) {
  if (message != nullptr) *message = number;
  return kDecodeBadData;
}

// Reads `count` bits; -1 when the packed bytes run out first.
int32_t ReadZipBits(TPackedBitReader& in, unsigned count) {
  uint32_t value;
  return in.Take(count, value) ? static_cast<int32_t>(value) : -1;
}

// ---------------------------------------------------------------------------
// Unshrink

constexpr int32_t kCodes = 8192;
constexpr int32_t kFirstFree = 257;
constexpr int32_t kClearCode = 256;
constexpr unsigned kMaxCodeBits = 13;

// Each defined code from 257 up holds the last byte of its string and, in parent_, the code of the
// string before that byte; a parent of -1 marks a code not defined. children_ counts the codes
// that extend each code, which PartialClear goes by, and freeList_ from nextFree_ on holds the
// codes still to be given out.
class TUnshrinker {
 public:
  TUnshrinker() : parent_(kCodes, -1), character_(kCodes, 0), children_(kCodes, 0), freeList_(kCodes, 0) {
    for (int32_t i = 0; i < 256; ++i) character_[i] = static_cast<uint8_t>(i);
    for (int32_t i = kFirstFree; i < kCodes; ++i) freeList_[i] = static_cast<uint16_t>(i);
    stack_.reserve(kCodes);
  }

  int Run(TPackedBitReader& in, TBlockOutput& out, const TCodecIO& io, int32_t* message) {
    unsigned codeSize = 9;
    int32_t previous = ReadZipBits(in, codeSize);
    if (previous < 0) return Fail(message, kBadBlock);
    uint8_t firstCharacter = static_cast<uint8_t>(previous);
    if (!out.Put(firstCharacter)) return kDecodeWriteFailed;
    for (;;) {
      if (io.Cancelled()) return kDecodeCancelled;
      const int32_t code = ReadZipBits(in, codeSize);
      // There is no end code: the data ends when too few bits are left for another code, and up to
      // 7 padding bits cannot fill one of at least 9.
      if (code < 0) return kDecodeDone;
      if (code == kClearCode) {
        // The command has the current width, and a 1 widens only the codes after it; the width
        // does not grow by itself as the table fills.
        const int32_t command = ReadZipBits(in, codeSize);
        if (command == 1) {
          // Codes wider than 13 bits would name entries past the table.
          if (++codeSize > kMaxCodeBits) return Fail(message, kBadBlock);
        } else if (command == 2) {
          PartialClear();
        } else if (command < 0) {
          return kDecodeDone;
        } else {
          return Fail(message, kBadBlock);
        }
        continue;
      }
      if (code >= kCodes) return Fail(message, kBadBlock);
      stack_.clear();
      int32_t current = code;
      // For example, after code 65 ('A') with 257 still undefined, reading 257 pushes 'A' and
      // walks from 65, so "AA" is written and 257 is then defined as 65 plus 'A'.
      if (code >= kFirstFree && parent_[code] < 0) {
        // The code being defined by this very step: previous string + its first byte.
        stack_.push_back(firstCharacter);
        current = previous;
      }
      while (current >= kFirstFree) {
        if (parent_[current] < 0) return Fail(message, kBadBlock);
        // A chain without a repeat has at most 7,935 codes, so this limit is met only when the
        // links form a loop. PartialClear can free the code in previous, and the next definition
        // may then reuse that code with itself as parent; without the limit the walk would not
        // end.
        if (stack_.size() >= static_cast<size_t>(kCodes)) {
          out.Flush();
          return Fail(message, kStackOverflow);
        }
        stack_.push_back(character_[current]);
        current = parent_[current];
      }
      // The walk ends at the string's first byte, with the others stacked last byte first, hence
      // the write of this byte and then of the stack in reverse.
      firstCharacter = character_[current];
      if (!out.Put(firstCharacter)) return kDecodeWriteFailed;
      for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
        if (!out.Put(*it)) return kDecodeWriteFailed;
      // With all codes given out, decoding goes on with the table as it is until a partial clear
      // frees some.
      if (nextFree_ < kCodes) {
        const int32_t added = freeList_[nextFree_++];
        parent_[added] = previous;
        character_[added] = firstCharacter;
        ++children_[previous];
      }
      previous = code;
    }
  }

  // Frees every code that is nobody's parent; they are handed out again
  // lowest first.
  void PartialClear() {
    // The codes are collected before any is freed, so a parent whose last child goes in this pass
    // stays defined until the next clear.
    std::vector<uint16_t> released;
    for (int32_t code = kFirstFree; code < kCodes; ++code)
      if (children_[code] == 0) released.push_back(static_cast<uint16_t>(code));
    for (auto it = released.rbegin(); it != released.rend(); ++it) {
      const int32_t code = *it;
      if (parent_[code] >= 0 && children_[parent_[code]] > 0) --children_[parent_[code]];
      parent_[code] = -1;
      character_[code] = 0;
      children_[code] = 0;
    }
    // The freed codes fill the tail of the list: 3,000 of them give nextFree_ = 5192, and slots
    // 5192 to 8191 hold them in rising order.
    nextFree_ = kCodes - static_cast<int32_t>(released.size());
    std::copy(released.begin(), released.end(), freeList_.begin() + nextFree_);
  }

 private:
  std::vector<int32_t> parent_;
  std::vector<uint8_t> character_;
  std::vector<uint16_t> children_;
  std::vector<uint16_t> freeList_;
  int32_t nextFree_ = kFirstFree;
  std::vector<uint8_t> stack_;
};

// ---------------------------------------------------------------------------
// Unreduce

constexpr uint8_t kDle = 144;
constexpr size_t kHistory = 4096;
constexpr unsigned kMaxFollowers = 32;

// Bits needed for an index into a follower set: 5 followers take 3 bits. Such an index can reach
// 7, past the count, but stays inside the 32 zero-filled slots.
unsigned IndexBits(unsigned count) {
  if (count <= 2) return 1;
  if (count <= 4) return 2;
  if (count <= 8) return 3;
  if (count <= 16) return 4;
  if (count <= 32) return 5;
  return 6;
}

// Works in two stages: Run turns bits into bytes with the help of the follower sets, and Expand
// turns those bytes into literals and copies from the last 4,096 bytes written. Expand keeps its
// place in state_ between calls, as one copy takes three or four bytes.
class TUnreducer {
 public:
  TUnreducer(unsigned factor, TBlockOutput& out, int64_t due)
      : factor_(factor), mask_(0xFFu >> factor), out_(out), due_(due), history_(kHistory, 0) {}

  int Run(TPackedBitReader& in, const TCodecIO& io, int32_t* message) {
    const int code = ReadFollowerSets(in);
    if (code != kDecodeDone) return code == kDecodeBadData ? Fail(message, kBadBlock) : code;
    uint8_t last = 0;
    while (due_ > 0) {
      if (io.Cancelled()) return kDecodeCancelled;
      int32_t byte;
      const Followers& set = followers_[last];
      if (set.count == 0) {
        byte = ReadZipBits(in, 8);
      } else {
        const int32_t plain = ReadZipBits(in, 1);
        if (plain < 0) break;
        if (plain == 1) {
          byte = ReadZipBits(in, 8);
        } else {
          const int32_t index = ReadZipBits(in, IndexBits(set.count));
          byte = index < 0 ? -1 : set.bytes[index];
        }
      }
      if (byte < 0) break;
      if (!Expand(static_cast<uint8_t>(byte))) return kDecodeWriteFailed;
      // The next set is chosen by the last byte of the first stage, including markers, lengths and
      // distances, not by the last byte written.
      last = static_cast<uint8_t>(byte);
    }
    return kDecodeDone;
  }

 private:
  struct Followers {
    uint8_t count = 0;
    uint8_t bytes[kMaxFollowers] = {};
  };

  int ReadFollowerSets(TPackedBitReader& in) {
    // The sets are stored from byte 255 down to byte 0, each as a 6-bit count and its followers of
    // 8 bits.
    for (int preceding = 255; preceding >= 0; --preceding) {
      const int32_t count = ReadZipBits(in, 6);
      if (count < 0) return kDecodeInputEnded;
      // Six bits can hold up to 63, but a set has room for 32.
      if (count > static_cast<int32_t>(kMaxFollowers)) return kDecodeBadData;
      Followers& set = followers_[preceding];
      set.count = static_cast<uint8_t>(count);
      for (int32_t i = 0; i < count; ++i) {
        const int32_t follower = ReadZipBits(in, 8);
        if (follower < 0) return kDecodeInputEnded;
        set.bytes[i] = static_cast<uint8_t>(follower);
      }
    }
    return kDecodeDone;
  }

  bool Output(uint8_t byte) {
    // A copy that runs past the entry's unpacked size is cut off here without an error.
    if (due_ <= 0) return true;
    --due_;
    history_[position_] = byte;
    position_ = (position_ + 1) & (kHistory - 1);
    return out_.Put(byte);
  }

  // The run-length / back-reference stage.
  bool Expand(uint8_t byte) {
    switch (state_) {
      case 0:
        if (byte == kDle) {
          state_ = 1;
          return true;
        }
        return Output(byte);
      case 1:
        // The marker byte followed by 0 stands for a literal 144.
        if (byte == 0) {
          state_ = 0;
          return Output(kDle);
        }
        pendingByte_ = byte;
        length_ = byte & mask_;
        // A length field with all bits set means that another byte is to be added to it.
        state_ = length_ == mask_ ? 2 : 3;
        return true;
      case 2:
        length_ += byte;
        state_ = 3;
        return true;
      default: {
        state_ = 0;
        // The high bits of the pending byte extend the distance. With factor 2, bytes 0x45 and
        // 0x10 give length 5, so 8 bytes are copied, from 256 + 16 + 1 = 273 back. Factor 4
        // reaches 4,096, exactly the history size.
        const size_t distance = ((static_cast<size_t>(pendingByte_) >> (8 - factor_)) << 8) + byte + 1;
        // Byte by byte, because a copy may overlap its own output: distance 1 repeats the last
        // byte. The mask wraps the unsigned difference, which needs kHistory to be a power of two,
        // and a distance from before the start reads zeros.
        for (unsigned i = 0; i < length_ + 3; ++i)
          if (!Output(history_[(position_ - distance) & (kHistory - 1)])) return false;
        return true;
      }
    }
  }

  const unsigned factor_;
  const unsigned mask_;
  TBlockOutput& out_;
  int64_t due_;
  std::vector<uint8_t> history_;
  size_t position_ = 0;
  Followers followers_[256];
  int state_ = 0;
  uint8_t pendingByte_ = 0;
  unsigned length_ = 0;
};

template <typename Decode>
int RunWithOutput(TStream32& archive, TStream32*& output, const TCodecIO& io, const TDecodeParams& params,
                  Decode decode) {
  TPackedInput input(archive, io, params.PackedSize);
  TPackedBitReader bits(input);
  TDecodedOutput out(output, io, params.UnpackedSize);
  TBlockOutput block(out);
  const int code = decode(bits, block);
  // The bytes decoded so far are written out also when decoding failed.
  if (!block.Flush()) return kDecodeWriteFailed;
  return code;
}

}  // namespace

int UnshrinkDecode(TStream32& archive, TStream32*& output, const TCodecIO& io, const TDecodeParams& params,
                   int32_t* message) {
  auto unshrinker = std::make_unique<TUnshrinker>();
  return RunWithOutput(archive, output, io, params, [&](TPackedBitReader& bits, TBlockOutput& block) {
    return unshrinker->Run(bits, block, io, message);
  });
}

int UnreduceDecode(TStream32& archive, TStream32*& output, const TCodecIO& io, const TDecodeParams& params,
                   int32_t* message) {
  // Methods 2 to 5 give factors 1 to 4; the clamp keeps the shifts by factor and 8 - factor in
  // range.
  const unsigned factor = std::clamp<unsigned>(params.Method, 2, 5) - 1;
  return RunWithOutput(archive, output, io, params, [&](TPackedBitReader& bits, TBlockOutput& block) {
    auto unreducer = std::make_unique<TUnreducer>(factor, block, params.UnpackedSize);
    return unreducer->Run(bits, io, message);
  });
}
