#include "Platform/UnAce/AceDecoder.h"

#include <algorithm>
#include <cstring>

namespace UnAce {
namespace {

// Main symbols: 0-255 literals, 256-259 the cached distances (newest
// first), 260-282 a new distance by its bit count, 283 a block mode (ACE 2.0).
constexpr unsigned kFirstCached = 256;
constexpr unsigned kFirstDistance = 260;
constexpr unsigned kModeSymbol = 283;
constexpr unsigned kLastMainSymbol = 283;
constexpr unsigned kLastLengthSymbol = 255;
constexpr unsigned kCodeWidth = 11;
constexpr unsigned kWidthCodeWidth = 7;
// Distances beyond these make a match one byte longer each.
constexpr uint32_t kLongerAfter = 255;
constexpr uint32_t kLongestAfter = 8191;
// How far decoding runs ahead of the bytes handed out.
constexpr uint64_t kDecodeAhead = 32768;

enum : unsigned { kModePlain = 0, kModeDelta = 1, kModeExe = 2, kModeSound8 = 3, kModePicture = 7 };

// Orders symbols by width, widest first. Symbols of the same width end in
// the order this partition sort leaves them, which decides their codes: the
// encoder sorts the same way, so this sort must stay as it is.
void SortRange(uint8_t* width, uint16_t* symbol, int left, int right) {
  int low = left, high = right;
  const uint8_t pivot = width[right];
  do {
    while (width[low] > pivot) ++low;
    while (width[high] < pivot) --high;
    if (low <= high) {
      std::swap(width[low], width[high]);
      std::swap(symbol[low], symbol[high]);
      ++low;
      --high;
    }
  } while (low < high);
  if (left < high) {
    if (left < high - 1) {
      SortRange(width, symbol, left, high);
    } else if (width[left] < width[high]) {
      std::swap(width[left], width[high]);
      std::swap(symbol[left], symbol[high]);
    }
  }
  if (right > low) {
    if (low < right - 1) {
      SortRange(width, symbol, low, right);
    } else if (width[low] < width[right]) {
      std::swap(width[low], width[right]);
      std::swap(symbol[low], symbol[right]);
    }
  }
}

// A code's widths as stored: how many (9 bits), the smallest width less one
// (4 bits), the number of width values (4 bits), the widths of the width
// code (3 bits each), then the widths through the width code as differences
// from the one before, the last value starting a run of unused symbols.
bool ReadCode(BitReader& bits, unsigned lastAllowed, Huffman& code) {
  const unsigned last = std::min<unsigned>(bits.Read(9), lastAllowed);
  const unsigned lower = bits.Read(4);
  const unsigned values = bits.Read(4);
  uint8_t widthWidths[16] = {};
  for (unsigned i = 0; i <= values; ++i) widthWidths[i] = static_cast<uint8_t>(bits.Read(3));
  Huffman widthCode;
  if (!widthCode.Build(widthWidths, values, kWidthCodeWidth)) return false;
  uint8_t widths[Huffman::kMaxSymbols] = {};
  for (unsigned j = 0; j <= last;) {
    const unsigned value = widthCode.Decode(bits);
    if (bits.Overrun()) return false;
    if (value < values) {
      widths[j++] = static_cast<uint8_t>(value);
      continue;
    }
    for (unsigned run = bits.Read(4) + 4; run > 0 && j <= last; --run) widths[j++] = 0;
  }
  if (values != 0)
    for (unsigned i = 1; i <= last; ++i) widths[i] = static_cast<uint8_t>((widths[i] + widths[i - 1]) % values);
  for (unsigned i = 0; i <= last; ++i) {
    if (widths[i] == 0) continue;
    widths[i] = static_cast<uint8_t>(widths[i] + lower);
    if (widths[i] > kCodeWidth) return false;
  }
  return code.Build(widths, last, kCodeWidth);
}

}  // namespace

// ---- bits ----------------------------------------------------------------------------

void BitReader::Begin(PackedSource& source) {
  source_ = &source;
  position_ = end_ = 0;
  sourceOver_ = false;
  bits_ = 0;
  count_ = 0;
  zeroWords_ = 0;
}

uint32_t BitReader::NextWord() {
  uint32_t word = 0;
  unsigned got = 0;
  while (got < 4) {
    if (position_ == end_) {
      end_ = sourceOver_ ? 0 : source_->Read(buffer_.data(), buffer_.size());
      position_ = 0;
      if (end_ == 0) {
        sourceOver_ = true;
        break;
      }
    }
    word |= static_cast<uint32_t>(buffer_[position_++]) << (8 * got++);
  }
  if (got == 0) ++zeroWords_;
  return word;
}

uint32_t BitReader::Peek(unsigned count) {
  while (count_ <= 32) {
    bits_ |= static_cast<uint64_t>(NextWord()) << (32 - count_);
    count_ += 32;
  }
  return static_cast<uint32_t>(bits_ >> (64 - count));
}

void BitReader::Skip(unsigned count) {
  bits_ <<= count;
  count_ -= count;
}

// ---- codes ---------------------------------------------------------------------------

bool Huffman::Build(const uint8_t* widths, unsigned lastSymbol, unsigned tableWidth) {
  tableWidth_ = tableWidth;
  widths_.fill(0);
  std::copy(widths, widths + lastSymbol + 1, widths_.begin());
  uint8_t sorted[kMaxSymbols + 1] = {};
  uint16_t symbols[kMaxSymbols + 1] = {};
  std::copy(widths, widths + lastSymbol + 1, sorted);
  for (unsigned i = 0; i <= lastSymbol; ++i) symbols[i] = static_cast<uint16_t>(i);
  if (lastSymbol > 0) SortRange(sorted, symbols, 0, static_cast<int>(lastSymbol));
  unsigned used = 0;
  while (used <= lastSymbol && sorted[used] != 0) ++used;
  // One symbol (or none) gets a one-bit code of its own.
  if (used < 2) {
    widths_[symbols[0]] = 1;
    used = std::max(used, 1u);
  }
  const unsigned tableSize = 1u << tableWidth;
  std::fill(table_.begin(), table_.begin() + tableSize, 0);
  unsigned filled = 0;
  for (unsigned i = used; i-- > 0 && filled < tableSize;) {
    if (sorted[i] > tableWidth) return false;
    const unsigned span = 1u << (tableWidth - sorted[i]);
    if (filled + span > tableSize) return false;
    std::fill(table_.begin() + filled, table_.begin() + filled + span, symbols[i]);
    filled += span;
  }
  return true;
}

// ---- the decoder -----------------------------------------------------------------------

Decoder::Decoder() : window_(size_t{1} << kWindowBits) {}

void Decoder::BeginEntry(PackedSource& source, uint64_t size, uint32_t method, bool solid) {
  bits_.Begin(source);
  history_ = solid ? std::min<uint64_t>(history_ + produced_, kWindowMask + 1) : 0;
  base_ += produced_;
  if (!solid) distances_.fill(0);
  symbolsLeft_ = 0;
  method_ = method;
  size_ = size;
  produced_ = emitted_ = 0;
  switchPending_ = false;
  StartBlock(Block{});
}

DecodeStatus Decoder::Decode(unsigned char* out, size_t capacity, size_t& made) {
  made = 0;
  while (made < capacity) {
    if (block_.mode == Mode::Delta && !deltaReady_ && produced_ >= block_.start + block_.deltaLength) UndoDelta();
    const uint64_t limit = EmitLimit();
    if (emitted_ < limit) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(capacity - made, limit - emitted_));
      Emit(out + made, count);
      made += count;
      continue;
    }
    if (BlockDrained()) {
      if (block_.mode == Mode::Delta) {
        Block plain;
        plain.start = block_.start + block_.deltaLength;
        if (switchPending_) plain.end = next_.start;
        StartBlock(plain);
        continue;
      }
      if (switchPending_) {
        switchPending_ = false;
        StartBlock(next_);
        continue;
      }
    }
    if (emitted_ == size_) break;
    if (produced_ == size_) {
      // The last block ends with the entry; a delta block must fit in it.
      if (block_.mode == Mode::Delta || block_.end != UINT64_MAX) return DecodeStatus::Damaged;
      block_.end = size_;
      continue;
    }
    const DecodeStatus status = DecodeSymbols();
    if (status != DecodeStatus::Ok) return status;
  }
  return DecodeStatus::Ok;
}

bool Decoder::ReadTables() {
  if (!ReadCode(bits_, kLastMainSymbol, main_) || !ReadCode(bits_, kLastLengthSymbol, lengths_)) return false;
  symbolsLeft_ = bits_.Read(15);
  return !bits_.Overrun();
}

DecodeStatus Decoder::DecodeSymbols() {
  const uint64_t target = emitted_ + kDecodeAhead;
  while (!switchPending_ && produced_ < size_ && (produced_ < target || EmitLimit() <= emitted_)) {
    if (symbolsLeft_ == 0 && !ReadTables()) return DecodeStatus::Damaged;
    --symbolsLeft_;
    const unsigned symbol = main_.Decode(bits_);
    if (symbol < kFirstCached) {
      Put(static_cast<uint8_t>(symbol));
    } else if (symbol < kFirstDistance) {
      const unsigned index = symbol - kFirstCached;
      const uint32_t distance = distances_[index];
      std::copy_backward(distances_.begin(), distances_.begin() + index, distances_.begin() + index + 1);
      distances_[0] = distance;
      if (!Copy(distance, lengths_.Decode(bits_) + (index > 1 ? 3 : 2))) return DecodeStatus::Damaged;
    } else if (symbol < kModeSymbol) {
      const unsigned width = symbol - kFirstDistance;
      const uint32_t distance = width < 2 ? width : bits_.Read(width - 1) + (uint32_t{1} << (width - 1));
      std::copy_backward(distances_.begin(), distances_.end() - 1, distances_.end());
      distances_[0] = distance;
      const uint32_t length = lengths_.Decode(bits_) + 2 + (distance > kLongerAfter ? 1 : 0) +
                              (distance > kLongestAfter ? 1 : 0);
      if (!Copy(distance, length)) return DecodeStatus::Damaged;
    } else if (method_ == 2) {
      const DecodeStatus status = SwitchMode();
      if (status != DecodeStatus::Ok) return status;
    } else {
      return DecodeStatus::Damaged;
    }
    if (bits_.Overrun()) return DecodeStatus::Damaged;
  }
  return DecodeStatus::Ok;
}

// A block mode: its number (8 bits), then for delta blocks the distance
// between the bytes differenced (8 bits) and the block's length (17 bits),
// for EXE blocks whether jumps were changed besides calls (8 bits).
DecodeStatus Decoder::SwitchMode() {
  if (block_.mode == Mode::Delta && produced_ < block_.start + block_.deltaLength) return DecodeStatus::Damaged;
  Block next;
  next.start = produced_;
  const unsigned mode = bits_.Read(8);
  switch (mode) {
    case kModePlain:
      break;
    case kModeDelta:
      next.mode = Mode::Delta;
      next.deltaDistance = bits_.Read(8);
      next.deltaLength = bits_.Read(17);
      if (next.deltaDistance == 0) return DecodeStatus::Damaged;
      break;
    case kModeExe: {
      next.mode = Mode::Exe;
      const unsigned kind = bits_.Read(8);
      if (kind > 1) return DecodeStatus::UnsupportedMode;
      next.jumpsToo = kind == 1;
      break;
    }
    default:
      return mode >= kModeSound8 && mode <= kModePicture ? DecodeStatus::UnsupportedMode : DecodeStatus::Damaged;
  }
  if (bits_.Overrun()) return DecodeStatus::Damaged;
  if (block_.mode != Mode::Delta) block_.end = produced_;
  next_ = next;
  switchPending_ = true;
  return DecodeStatus::Ok;
}

void Decoder::Put(uint8_t byte) {
  window_[(base_ + produced_) & kWindowMask] = byte;
  ++produced_;
}

bool Decoder::Copy(uint32_t distance, uint32_t length) {
  const uint64_t back = uint64_t{distance} + 1;
  if (back > history_ + produced_ || back > kWindowMask + 1) return false;
  const uint64_t count = std::min<uint64_t>(length, size_ - produced_);
  for (uint64_t i = 0; i < count; ++i) Put(window_[(base_ + produced_ - back) & kWindowMask]);
  return true;
}

uint64_t Decoder::EmitLimit() const {
  switch (block_.mode) {
    case Mode::Plain:
      return std::min(produced_, block_.end);
    case Mode::Exe:
      // Until the block's end is known, the last four bytes may still be
      // the start of an operand.
      if (block_.end != UINT64_MAX) return std::min(produced_, block_.end);
      return produced_ > block_.start + 4 ? produced_ - 4 : block_.start;
    case Mode::Delta:
      return deltaReady_ ? block_.start + block_.deltaLength : block_.start;
  }
  return emitted_;
}

bool Decoder::BlockDrained() const {
  if (block_.mode == Mode::Delta) return deltaReady_ && emitted_ == block_.start + block_.deltaLength;
  return emitted_ == block_.end;
}

void Decoder::StartBlock(const Block& block) {
  block_ = block;
  exeScan_ = block.start;
  patchStart_ = patchEnd_ = 0;
  deltaReady_ = false;
}

void Decoder::Emit(unsigned char* out, size_t count) {
  if (block_.mode == Mode::Delta) {
    std::memcpy(out, delta_.data() + (emitted_ - block_.start), count);
  } else {
    const size_t at = static_cast<size_t>((base_ + emitted_) & kWindowMask);
    const size_t first = std::min(count, window_.size() - at);
    std::memcpy(out, window_.data() + at, first);
    std::memcpy(out + first, window_.data(), count - first);
    if (block_.mode == Mode::Exe) UndoExe(out, emitted_, count);
  }
  emitted_ += count;
}

// The encoder replaced the relative target of every E8 call (and, when
// asked, the 16-bit target of every E9 jump) by target + position of the
// instruction, so that calls to one place look alike; this undoes it.
void Decoder::UndoExe(unsigned char* out, uint64_t first, size_t count) {
  const uint64_t last = first + count;
  for (uint64_t p = std::max(first, patchStart_); p < std::min(patchEnd_, last); ++p)
    out[p - first] = patch_[p - patchStart_];
  uint64_t scan = std::max(exeScan_, first);
  while (scan < last) {
    const uint8_t opcode = out[scan - first];
    const unsigned operand = opcode == 0xE8 ? 4 : (opcode == 0xE9 && block_.jumpsToo ? 2 : 0);
    if (operand == 0 || scan + operand >= block_.end) {
      ++scan;
      continue;
    }
    uint32_t value = 0;
    for (unsigned k = 0; k < operand; ++k) value |= static_cast<uint32_t>(At(scan + 1 + k)) << (8 * k);
    value -= static_cast<uint32_t>(scan);
    for (unsigned k = 0; k < operand; ++k) patch_[k] = static_cast<uint8_t>(value >> (8 * k));
    patchStart_ = scan + 1;
    patchEnd_ = scan + 1 + operand;
    for (uint64_t p = patchStart_; p < std::min(patchEnd_, last); ++p) out[p - first] = patch_[p - patchStart_];
    scan = patchEnd_;
  }
  exeScan_ = scan;
}

// The encoder split a delta block into `distance` columns (every
// distance-th byte), stored one after the other, each as the differences
// between neighbours; this adds them up and puts the columns back.
void Decoder::UndoDelta() {
  const uint32_t length = block_.deltaLength, distance = block_.deltaDistance;
  delta_.resize(length);
  uint64_t from = block_.start;
  for (uint32_t column = 0; column < distance && column < length; ++column) {
    uint8_t sum = 0;
    for (uint32_t j = column; j < length; j += distance) {
      sum = static_cast<uint8_t>(sum + At(from++));
      delta_[j] = sum;
    }
  }
  deltaReady_ = true;
}

}  // namespace UnAce
