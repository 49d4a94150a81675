/*
 * Decodes two LZSS formats that differ in ring size, match lengths and the way literals are
 * flagged. Start sets the ring up for an entry; DecodeSome then takes items from the bit reader
 * until the output piece is full, input runs short or the entry is complete. Matches name absolute
 * ring positions, which the shared base turns into backward distances for the inherited window.
 * The write position and an unfinished match are kept between calls, so decoding resumes where it
 * paused.
 */
#include "Exe/Archive/Engine/dozLzss.h"

#include <algorithm>
#include <array>

namespace {

constexpr TLzssShape kLzsShape{11, 17, 2};
constexpr TLzssShape kLz5Shape{12, 18, 3};

constexpr int kLzsLiteralBits = 8;
constexpr int kLzsPositionBits = 11;
constexpr int kLzsLengthBits = 4;
constexpr int kLzsLongestItem = 1 + kLzsPositionBits + kLzsLengthBits;

// The "-lz5-" ring at the start: thirteen copies of every byte value, the
// values up, the values down, 128 zeros, blanks, and zeros again where the
// first bytes will be written (the longest match from the end).
const std::array<uint8_t, 4096>& Lz5StartRing() {
  static const std::array<uint8_t, 4096> ring = [] {
    std::array<uint8_t, 4096> bytes;
    // 3328 + 256 + 256 + 128 bytes are set below, so these blanks survive at 3968 to 4077, ahead
    // of the 18 closing zeros.
    bytes.fill(' ');
    size_t at = 0;
    for (int value = 0; value < 256; ++value)
      for (int copy = 0; copy < 13; ++copy) bytes[at++] = static_cast<uint8_t>(value);
    for (int value = 0; value < 256; ++value) bytes[at++] = static_cast<uint8_t>(value);
    for (int value = 255; value >= 0; --value) bytes[at++] = static_cast<uint8_t>(value);
    for (int zero = 0; zero < 128; ++zero) bytes[at++] = 0;
    std::fill(bytes.end() - kLz5Shape.LongestMatch, bytes.end(), uint8_t{0});
    return bytes;
  }();
  return ring;
}

}  // namespace

// ---------------------------------------------------------------------------
// The ring shared by both methods

void TLzssDecoder::StartRing(const uint8_t* ring, int64_t unpackedSize) {
  ResetBits();
  ringPosition_ = RingSize() - static_cast<size_t>(shape_.LongestMatch);
  StartOutput(RingSize(), ' ', RingSize(), unpackedSize);
  if (ring != nullptr) PresetHistory(ring, ringPosition_);
  copying_ = false;
}

bool TLzssDecoder::PutLiteral(uint8_t byte) {
  ringPosition_ = (ringPosition_ + 1) & (RingSize() - 1);
  return PutByte(byte);
}

// The distance is zero-based: with the write position at 2031, ring position 2030 gives 0, the
// byte just written. The write position moves past the whole match at once, even if the copy is
// finished in later calls.
void TLzssDecoder::StartRingCopy(uint32_t ringPosition, uint32_t lengthCode) {
  const int length = static_cast<int>(lengthCode) + shape_.ShortestMatch;
  // A match that starts at the write position reaches a whole ring back.
  StartCopy((ringPosition_ - ringPosition - 1) & (RingSize() - 1), length);
  ringPosition_ = (ringPosition_ + static_cast<size_t>(length)) & (RingSize() - 1);
  copying_ = true;
}

bool TLzssDecoder::GoOnCopying() {
  if (!copying_) return false;
  // A full piece leaves copying_ set, so the next DecodeSome resumes this match before reading
  // another item.
  if (CopyMatch()) return true;
  copying_ = false;
  return false;
}

// ---------------------------------------------------------------------------
// "-lzs-"

TLzsDecoder::TLzsDecoder() : TLzssDecoder(kLzsShape) {}

void TLzsDecoder::Start(int64_t unpackedSize) { StartRing(nullptr, unpackedSize); }

TLzhDecodeStep TLzsDecoder::DecodeSome() {
  WrapWindow();
  for (;;) {
    if (GoOnCopying()) return TLzhDecodeStep::OutputReady;
    if (AllProduced()) return TLzhDecodeStep::Done;
    if (!Need(kLzsLongestItem)) return TLzhDecodeStep::NeedInput;
    if (Take(1) != 0) {
      if (PutLiteral(static_cast<uint8_t>(Take(kLzsLiteralBits)))) return TLzhDecodeStep::OutputReady;
      continue;
    }
    // Taken in its own statement because C++ does not fix the order in which arguments are
    // evaluated.
    const uint32_t position = Take(kLzsPositionBits);
    StartRingCopy(position, Take(kLzsLengthBits));
  }
}

// ---------------------------------------------------------------------------
// "-lz5-"

TLz5Decoder::TLz5Decoder() : TLzssDecoder(kLz5Shape) {}

void TLz5Decoder::Start(int64_t unpackedSize) {
  StartRing(Lz5StartRing().data(), unpackedSize);
  flags_ = 1;
}

TLzhDecodeStep TLz5Decoder::DecodeSome() {
  WrapWindow();
  for (;;) {
    if (GoOnCopying()) return TLzhDecodeStep::OutputReady;
    if (AllProduced()) return TLzhDecodeStep::Done;
    if (flags_ == 1) {
      if (!Need(8)) return TLzhDecodeStep::NeedInput;
      // The marker at bit 8 reaches bit 0 after eight shifts, leaving exactly 1.
      flags_ = Take(8) | 0x100;
    }
    const bool literal = (flags_ & 1) != 0;
    // Checked before the shift, so a return for more input leaves this item's flag in place.
    if (!Need(literal ? 8 : 16)) return TLzhDecodeStep::NeedInput;
    flags_ >>= 1;
    if (literal) {
      if (PutLiteral(static_cast<uint8_t>(Take(8)))) return TLzhDecodeStep::OutputReady;
      continue;
    }
    const uint32_t low = Take(8);
    const uint32_t high = Take(8);
    // Bytes 0x34 and 0x12 give position 0x134 and length code 2, a match of 5 bytes.
    StartRingCopy(low | (high & 0xF0) << 4, high & 0x0F);
  }
}

std::unique_ptr<TLzssDecoder> CreateLzssDecoder(bool lz5) {
  if (lz5) return std::make_unique<TLz5Decoder>();
  return std::make_unique<TLzsDecoder>();
}
