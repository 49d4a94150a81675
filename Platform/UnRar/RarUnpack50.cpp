// RAR 5 data (version 50): byte-counted blocks, each with a checked header
// that may bring new Huffman tables; LZ with length and distance slots, a
// four-distance cache, and filters (delta, x86 E8 and E8E9, ARM) on blocks
// of the output. The window is as large as the entry's dictionary needs; in
// solid archives window, tables and distance cache carry over.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Platform/UnRar/RarBitInput.h"
#include "Platform/UnRar/RarHuffman.h"
#include "Platform/UnRar/RarLzUnpacker.h"
#include "Platform/UnRar/RarUnpack.h"
#include "Platform/UnRar/RarWindow.h"

namespace UnRar {
namespace {

constexpr unsigned kMainSymbols = 306;
constexpr unsigned kDistanceSymbols = 64;
constexpr unsigned kLowDistanceSymbols = 16;
constexpr unsigned kRepeatSymbols = 44;
constexpr unsigned kTableBytes = kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kRepeatSymbols;
// The largest dictionary a RAR 5 header can name.
constexpr uint64_t kMaxDictionary = uint64_t{4} << 30;
constexpr uint32_t kMaxFilterBlock = 0x400000;

// Why a stretch of symbols stopped.
enum class Event { Stop, Filter, BadData };

class Unpacker50 : public LzUnpacker {
 public:
  explicit Unpacker50(uint64_t dictionary) : LzUnpacker(0), dictionary_(dictionary) {}

 private:
  size_t WindowSize(uint64_t entrySize, bool solid) const override;
  void StartStream() override;
  UnpackStatus DecodeEntry(const PackedSource& source, uint64_t size) override;
  bool ReadBlockHeader();
  bool ReadTables();
  Event DecodeSymbols(uint64_t size);
  static uint32_t ReadLength(RarBitInput::Cursor& in, unsigned slot);
  uint32_t ReadFilterNumber();
  UnpackStatus ReadFilter();
  void RememberDistance(uint64_t distance) {
    oldDist_[3] = oldDist_[2];
    oldDist_[2] = oldDist_[1];
    oldDist_[1] = oldDist_[0];
    oldDist_[0] = distance;
  }

  uint64_t dictionary_;
  RarHuffmanTable mainTable_, distanceTable_, lowDistanceTable_, repeatTable_;
  uint64_t oldDist_[4] = {};
  uint32_t lastLength_ = 0;
  uint64_t blockEnd_ = 0;  // bit position where the current block ends
  bool lastBlock_ = false;
  bool tablesRead_ = false;
};

void Unpacker50::StartStream() {
  std::memset(oldDist_, 0, sizeof(oldDist_));
  lastLength_ = 0;
  tablesRead_ = false;
}

// Room for what the entry can reach back to (the whole dictionary in a
// solid stream, no more than the entry itself otherwise) and for its largest
// filter block; none for a dictionary larger than RAR 5 allows.
size_t Unpacker50::WindowSize(uint64_t entrySize, bool solid) const {
  if (dictionary_ > kMaxDictionary) return SIZE_MAX;
  const uint64_t reach = solid ? dictionary_ : std::min(dictionary_, entrySize);
  const uint64_t filterBlock = std::min<uint64_t>(entrySize, kMaxFilterBlock);
  return static_cast<size_t>(std::max(reach, filterBlock) + RarWindow::kMaxMatch);
}

UnpackStatus Unpacker50::DecodeEntry(const PackedSource&, uint64_t size) {
  if (!ReadBlockHeader()) return UnpackStatus::BadData;
  for (;;) {
    if (window_.FlushDue() && !window_.Flush()) return window_.FlushFailure();
    if (window_.Produced() >= size) return UnpackStatus::Done;
    if (input_.Overrun()) return UnpackStatus::BadData;
    if (input_.BitPosition() >= blockEnd_) {
      if (lastBlock_ || !ReadBlockHeader()) return UnpackStatus::BadData;
      continue;
    }
    switch (DecodeSymbols(size)) {
      case Event::Stop:
        break;
      case Event::Filter: {
        const UnpackStatus status = ReadFilter();
        if (status != UnpackStatus::Done) return status;
        break;
      }
      case Event::BadData:
        return UnpackStatus::BadData;
    }
  }
}

// A block starts at a byte: flags (bits in the last byte, how many bytes
// give the size, last block of the entry, tables follow), a check byte and
// the size in bytes.
bool Unpacker50::ReadBlockHeader() {
  input_.AlignToByte();
  const uint8_t flags = input_.ReadByte();
  const uint8_t check = input_.ReadByte();
  const unsigned sizeBytes = ((flags >> 3) & 3) + 1u;
  if (sizeBytes == 4) return false;
  uint32_t blockSize = 0;
  for (unsigned i = 0; i < sizeBytes; ++i) blockSize |= static_cast<uint32_t>(input_.ReadByte()) << (8 * i);
  const uint8_t expected = static_cast<uint8_t>(0x5A ^ flags ^ blockSize ^ (blockSize >> 8) ^ (blockSize >> 16));
  if (check != expected || input_.Overrun()) return false;
  const uint64_t start = input_.BitPosition();
  blockEnd_ = blockSize == 0 ? start : start + (blockSize - 1) * 8ull + (flags & 7) + 1;
  lastBlock_ = (flags & 0x40) != 0;
  if (flags & 0x80) return ReadTables();
  return tablesRead_;
}

// The code lengths of the four tables.
bool Unpacker50::ReadTables() {
  uint8_t lengths[kTableBytes];
  if (!ReadCodeLengths(input_, lengths, kTableBytes, nullptr)) return false;
  const uint8_t* part = lengths;
  tablesRead_ = mainTable_.Build(part, kMainSymbols) && distanceTable_.Build(part += kMainSymbols, kDistanceSymbols) &&
                lowDistanceTable_.Build(part += kDistanceSymbols, kLowDistanceSymbols) &&
                repeatTable_.Build(part + kLowDistanceSymbols, kRepeatSymbols);
  return tablesRead_;
}

// Lengths 2 to 9 directly, then slots of growing width.
uint32_t Unpacker50::ReadLength(RarBitInput::Cursor& in, unsigned slot) {
  if (slot < 8) return 2 + slot;
  const unsigned bits = slot / 4 - 1;
  return 2 + ((4 | (slot & 3)) << bits) + in.Read(bits);
}

uint32_t Unpacker50::ReadFilterNumber() {
  const unsigned bytes = input_.Read(2) + 1;
  uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= input_.Read(8) << (8 * i);
  return value;
}

UnpackStatus Unpacker50::ReadFilter() {
  RarFilter filter;
  filter.start = window_.Position() + ReadFilterNumber();
  filter.length = ReadFilterNumber();
  const unsigned type = input_.Read(3);
  switch (type) {
    case 0:
      filter.kind = RarFilterKind::Delta;
      filter.channels = input_.Read(5) + 1;
      break;
    case 1:
      filter.kind = RarFilterKind::E8;
      break;
    case 2:
      filter.kind = RarFilterKind::E8E9;
      break;
    case 3:
      filter.kind = RarFilterKind::Arm;
      break;
    default:
      return UnpackStatus::Unsupported;
  }
  filter.offsetWraps = true;
  if (filter.length > kMaxFilterBlock) return UnpackStatus::BadData;
  return window_.AddFilter(filter) ? UnpackStatus::Done : UnpackStatus::BadData;
}

// Decodes symbols until the block ends, the window wants flushing, the
// entry is complete or a filter comes.
Event Unpacker50::DecodeSymbols(uint64_t size) {
  RarBitInput::Cursor in(input_);
  RarWindow::Writer out(window_);
  while (in.BitPosition() < blockEnd_ && !out.FlushDue() && out.Produced() < size && !in.Overrun()) {
    const unsigned symbol = mainTable_.Decode(in);
    if (symbol < 256) {
      out.Put(static_cast<uint8_t>(symbol));
      continue;
    }
    uint32_t length;
    uint64_t distance;
    if (symbol >= 262) {
      const unsigned lengthSlot = symbol - 262;
      if (lengthSlot >= kRepeatSymbols) return Event::BadData;
      length = ReadLength(in, lengthSlot);
      const unsigned slot = distanceTable_.Decode(in);
      if (slot >= kDistanceSymbols) return Event::BadData;
      if (slot < 4) {
        distance = 1 + slot;
      } else {
        const unsigned bits = slot / 2 - 1;
        distance = 1 + (static_cast<uint64_t>(2 | (slot & 1)) << bits);
        if (bits < 4) {
          distance += in.Read(bits);
        } else {
          if (bits > 4) distance += static_cast<uint64_t>(in.Read(bits - 4)) << 4;
          const unsigned low = lowDistanceTable_.Decode(in);
          if (low >= kLowDistanceSymbols) return Event::BadData;
          distance += low;
        }
      }
      if (distance > 0x100) {
        ++length;
        if (distance > 0x2000) {
          ++length;
          if (distance > 0x40000) ++length;
        }
      }
      RememberDistance(distance);
    } else if (symbol == 256) {
      return Event::Filter;
    } else if (symbol == 257) {
      if (lastLength_ == 0) continue;
      length = lastLength_;
      distance = oldDist_[0];
    } else {
      const unsigned index = symbol - 258;
      distance = oldDist_[index];
      for (unsigned i = index; i > 0; --i) oldDist_[i] = oldDist_[i - 1];
      oldDist_[0] = distance;
      const unsigned slot = repeatTable_.Decode(in);
      if (slot >= kRepeatSymbols) return Event::BadData;
      length = ReadLength(in, slot);
    }
    lastLength_ = length;
    if (!out.Copy(distance, length)) return Event::BadData;
  }
  return Event::Stop;
}

}  // namespace

std::unique_ptr<Unpacker> MakeUnpacker50(uint64_t windowSize) { return std::make_unique<Unpacker50>(windowSize); }

}  // namespace UnRar
