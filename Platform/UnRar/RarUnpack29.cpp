// RAR 2.9 to 4.x data (versions 29 and 36): LZ blocks coded with four
// Huffman tables (literals and lengths, distances, low distance bits, repeat
// lengths) that the stream sends as differences to the previous tables,
// alternating with PPMd blocks, and filters on blocks of the output. A 4 MB
// window; tables, distance caches, PPMd model and filter definitions carry
// over from one entry to the next in solid archives.
#include <cstring>
#include <vector>

#include "Platform/UnRar/RarBitInput.h"
#include "Platform/UnRar/RarHuffman.h"
#include "Platform/UnRar/RarLzTables.h"
#include "Platform/UnRar/RarLzUnpacker.h"
#include "Platform/UnRar/RarPpmd.h"
#include "Platform/UnRar/RarUnpack.h"
#include "Platform/UnRar/RarUnpack29Filters.h"
#include "Platform/UnRar/RarWindow.h"

namespace UnRar {
namespace {

constexpr size_t kWindowSize = 4 << 20;
constexpr unsigned kMainSymbols = 299;
constexpr unsigned kLowDistanceSymbols = 17;
constexpr unsigned kRepeatSymbols = 28;
constexpr unsigned kTableBytes = kMainSymbols + kDistanceCodes + kLowDistanceSymbols + kRepeatSymbols;
constexpr unsigned kLowDistanceRepeats = 16;

// Why a stretch of decoding stopped: the window wants flushing (or the
// entry is complete, or the input overran), a symbol the caller handles
// came, or the data is damaged.
enum class Event { Flush, EndOfBlock, Filter, EndOfEntry, Failed };

class Unpacker29 : public LzUnpacker {
 public:
  Unpacker29() : LzUnpacker(kWindowSize) { window_.SetFilterChaining(true); }

 private:
  void StartStream() override;
  UnpackStatus DecodeEntry(const PackedSource& source, uint64_t size) override;
  bool ReadTables();
  bool ReadEndOfBlock(bool& endOfEntry);
  Event DecodeLz(uint64_t size);
  Event DecodePpm(uint64_t size);
  bool ReadLzFilter();
  bool ReadPpmFilter(int first);
  bool AddFilter(uint8_t flags, const std::vector<uint8_t>& code);
  void TakeEndMarker();
  Event Fail(UnpackStatus status) {
    failure_ = status;
    return Event::Failed;
  }
  void RememberDistance(uint32_t distance) {
    oldDist_[3] = oldDist_[2];
    oldDist_[2] = oldDist_[1];
    oldDist_[1] = oldDist_[0];
    oldDist_[0] = distance;
  }

  RarPpmModel ppm_;
  Rar29Filters filters_;
  RarHuffmanTable mainTable_, distanceTable_, lowDistanceTable_, repeatTable_;
  uint8_t oldLengths_[kTableBytes] = {};
  uint32_t oldDist_[4] = {};
  uint32_t lastLength_ = 0;
  uint32_t prevLowDistance_ = 0;
  uint32_t lowDistanceRepeats_ = 0;
  int escape_ = 2;
  bool ppmBlock_ = false;
  bool tablesRead_ = false;
  UnpackStatus failure_ = UnpackStatus::BadData;
};

void Unpacker29::StartStream() {
  ppm_.Forget();
  filters_.Reset();
  std::memset(oldLengths_, 0, sizeof(oldLengths_));
  std::memset(oldDist_, 0, sizeof(oldDist_));
  lastLength_ = prevLowDistance_ = lowDistanceRepeats_ = 0;
  escape_ = 2;
  ppmBlock_ = false;
  tablesRead_ = false;
}

UnpackStatus Unpacker29::DecodeEntry(const PackedSource&, uint64_t size) {
  failure_ = UnpackStatus::BadData;
  if (!tablesRead_ && !ReadTables()) return UnpackStatus::BadData;
  for (;;) {
    if (window_.FlushDue() && !window_.Flush()) return window_.FlushFailure();
    if (window_.Produced() >= size) {
      TakeEndMarker();
      return UnpackStatus::Done;
    }
    if (input_.Overrun()) return UnpackStatus::BadData;
    switch (ppmBlock_ ? DecodePpm(size) : DecodeLz(size)) {
      case Event::Flush:
        break;
      case Event::EndOfBlock: {
        bool endOfEntry = false;
        if (!ReadEndOfBlock(endOfEntry)) return UnpackStatus::BadData;
        if (endOfEntry) return window_.Produced() >= size ? UnpackStatus::Done : UnpackStatus::BadData;
        break;
      }
      case Event::Filter:
        if (!ReadLzFilter()) return failure_;
        break;
      case Event::EndOfEntry:
        return window_.Produced() >= size ? UnpackStatus::Done : UnpackStatus::BadData;
      case Event::Failed:
        return failure_;
    }
  }
}

// A block's header: a PPMd block, or the LZ tables as code lengths (sent with
// a small Huffman code of their own, as differences to the last tables).
bool Unpacker29::ReadTables() {
  input_.AlignToByte();
  const uint32_t header = input_.Peek(16);
  if (header & 0x8000) {
    ppmBlock_ = true;
    return ppm_.StartBlock(input_, escape_);
  }
  ppmBlock_ = false;
  prevLowDistance_ = lowDistanceRepeats_ = 0;
  if ((header & 0x4000) == 0) std::memset(oldLengths_, 0, sizeof(oldLengths_));
  input_.Skip(2);

  uint8_t lengths[kTableBytes];
  if (!ReadCodeLengths(input_, lengths, kTableBytes, oldLengths_)) return false;
  tablesRead_ = true;
  std::memcpy(oldLengths_, lengths, sizeof(lengths));
  const uint8_t* part = lengths;
  if (!mainTable_.Build(part, kMainSymbols)) return false;
  if (!distanceTable_.Build(part += kMainSymbols, kDistanceCodes)) return false;
  if (!lowDistanceTable_.Build(part += kDistanceCodes, kLowDistanceSymbols)) return false;
  return repeatTable_.Build(part + kLowDistanceSymbols, kRepeatSymbols);
}

// Symbol 256: "1" new tables follow here; "00" the entry ends; "01" it
// ends and the next entry starts with new tables.
bool Unpacker29::ReadEndOfBlock(bool& endOfEntry) {
  const uint32_t bits = input_.Peek(2);
  const bool newTables = (bits & 2) || (bits & 1);
  endOfEntry = (bits & 2) == 0;
  input_.Skip(endOfEntry ? 2 : 1);
  tablesRead_ = !newTables;
  return endOfEntry || ReadTables();
}

Event Unpacker29::DecodeLz(uint64_t size) {
  RarBitInput::Cursor in(input_);
  RarWindow::Writer out(window_);
  while (!out.FlushDue() && out.Produced() < size && !in.Overrun()) {
    const unsigned symbol = mainTable_.Decode(in);
    if (symbol < 256) {
      out.Put(static_cast<uint8_t>(symbol));
      continue;
    }
    uint32_t length;
    uint32_t distance;
    if (symbol >= 271) {
      const unsigned slot = symbol - 271;
      if (slot >= 28) return Fail(UnpackStatus::BadData);
      length = kLengthBase[slot] + 3u;
      if (kLengthBits[slot] != 0) length += in.Read(kLengthBits[slot]);
      const unsigned distanceSlot = distanceTable_.Decode(in);
      if (distanceSlot >= kDistanceCodes) return Fail(UnpackStatus::BadData);
      distance = kDistanceCode.base[distanceSlot] + 1;
      const unsigned bits = kDistanceCode.bits[distanceSlot];
      if (distanceSlot > 9) {
        if (bits > 4) distance += in.Read(bits - 4) << 4;
        if (lowDistanceRepeats_ > 0) {
          --lowDistanceRepeats_;
          distance += prevLowDistance_;
        } else {
          const unsigned low = lowDistanceTable_.Decode(in);
          if (low == 16) {
            lowDistanceRepeats_ = kLowDistanceRepeats - 1;
            distance += prevLowDistance_;
          } else if (low < 16) {
            distance += low;
            prevLowDistance_ = low;
          } else {
            return Fail(UnpackStatus::BadData);
          }
        }
      } else if (bits != 0) {
        distance += in.Read(bits);
      }
      if (distance >= 0x2000) {
        ++length;
        if (distance >= 0x40000) ++length;
      }
      RememberDistance(distance);
    } else if (symbol == 256) {
      return Event::EndOfBlock;
    } else if (symbol == 257) {
      return Event::Filter;
    } else if (symbol == 258) {
      if (lastLength_ == 0) continue;
      length = lastLength_;
      distance = oldDist_[0];
    } else if (symbol < 263) {
      const unsigned index = symbol - 259;
      distance = oldDist_[index];
      for (unsigned i = index; i > 0; --i) oldDist_[i] = oldDist_[i - 1];
      oldDist_[0] = distance;
      const unsigned slot = repeatTable_.Decode(in);
      if (slot >= kRepeatSymbols) return Fail(UnpackStatus::BadData);
      length = kLengthBase[slot] + 2u;
      if (kLengthBits[slot] != 0) length += in.Read(kLengthBits[slot]);
    } else {
      const unsigned slot = symbol - 263;
      distance = kShortBase[slot] + 1u;
      if (kShortBits[slot] != 0) distance += in.Read(kShortBits[slot]);
      RememberDistance(distance);
      length = 2;
    }
    lastLength_ = length;
    if (!out.Copy(distance, length)) return Fail(UnpackStatus::BadData);
  }
  return Event::Flush;
}

// In PPMd blocks the escape byte introduces: 0 new tables, 2 the end of
// the entry, 3 a filter, 4 a long match, 5 a run of the last byte; any
// other value stands for the escape byte itself.
Event Unpacker29::DecodePpm(uint64_t size) {
  while (!window_.FlushDue() && window_.Produced() < size && !input_.Overrun()) {
    const int byte = ppm_.DecodeChar();
    if (byte < 0) return Fail(UnpackStatus::BadData);
    if (byte != escape_) {
      window_.Put(static_cast<uint8_t>(byte));
      continue;
    }
    const int command = ppm_.DecodeChar();
    switch (command) {
      case -1:
        return Fail(UnpackStatus::BadData);
      case 0:
        if (!ReadTables()) return Fail(UnpackStatus::BadData);
        return Event::Flush;
      case 2:
        return Event::EndOfEntry;
      case 3:
        if (!ReadPpmFilter(ppm_.DecodeChar())) return Event::Failed;
        break;
      case 4: {
        uint32_t distance = 0;
        for (int i = 0; i < 3; ++i) {
          const int part = ppm_.DecodeChar();
          if (part < 0) return Fail(UnpackStatus::BadData);
          distance = distance << 8 | static_cast<uint32_t>(part);
        }
        const int length = ppm_.DecodeChar();
        if (length < 0 || !window_.Copy(distance + 2, length + 32u)) return Fail(UnpackStatus::BadData);
        break;
      }
      case 5: {
        const int length = ppm_.DecodeChar();
        if (length < 0 || !window_.Copy(1, length + 4u)) return Fail(UnpackStatus::BadData);
        break;
      }
      default:
        window_.Put(static_cast<uint8_t>(byte));
        break;
    }
  }
  return Event::Flush;
}

// A filter description in an LZ block: its first byte gives (in its low
// three bits) the length of the rest.
bool Unpacker29::ReadLzFilter() {
  const uint8_t flags = static_cast<uint8_t>(input_.Read(8));
  uint32_t length = (flags & 7) + 1u;
  if (length == 7) {
    length = input_.Read(8) + 7;
  } else if (length == 8) {
    length = input_.Read(16);
  }
  if (length == 0) {
    failure_ = UnpackStatus::BadData;
    return false;
  }
  std::vector<uint8_t> code(length);
  for (uint8_t& byte : code) byte = static_cast<uint8_t>(input_.Read(8));
  if (input_.Overrun()) {
    failure_ = UnpackStatus::BadData;
    return false;
  }
  return AddFilter(flags, code);
}

bool Unpacker29::ReadPpmFilter(int first) {
  failure_ = UnpackStatus::BadData;
  if (first < 0) return false;
  uint32_t length = (first & 7) + 1u;
  if (length == 7) {
    const int extra = ppm_.DecodeChar();
    if (extra < 0) return false;
    length = extra + 7u;
  } else if (length == 8) {
    const int high = ppm_.DecodeChar();
    const int low = ppm_.DecodeChar();
    if (high < 0 || low < 0) return false;
    length = static_cast<uint32_t>(high) << 8 | static_cast<uint32_t>(low);
  }
  if (length == 0) return false;
  std::vector<uint8_t> code(length);
  for (uint8_t& byte : code) {
    const int value = ppm_.DecodeChar();
    if (value < 0) return false;
    byte = static_cast<uint8_t>(value);
  }
  return AddFilter(static_cast<uint8_t>(first), code);
}

bool Unpacker29::AddFilter(uint8_t flags, const std::vector<uint8_t>& code) {
  RarFilter filter;
  failure_ = filters_.Parse(flags, code, filter);
  if (failure_ != UnpackStatus::Done) return false;
  filter.start += window_.Position();
  if (!window_.AddFilter(filter)) {
    failure_ = UnpackStatus::BadData;
    return false;
  }
  return true;
}

// The entry's bytes are all there: what follows should be its end marker,
// which tells whether the next entry of a solid archive starts with new
// tables. Nothing else is taken, so the window stays as the entry left it.
void Unpacker29::TakeEndMarker() {
  for (;;) {
    if (input_.Overrun()) return;
    if (ppmBlock_) {
      if (ppm_.DecodeChar() != escape_) return;
      if (ppm_.DecodeChar() != 0 || !ReadTables()) return;
      continue;
    }
    if (mainTable_.Decode(input_) != 256) return;
    bool endOfEntry = false;
    if (!ReadEndOfBlock(endOfEntry) || endOfEntry) return;
  }
}

}  // namespace

std::unique_ptr<Unpacker> MakeUnpacker29() { return std::make_unique<Unpacker29>(); }

}  // namespace UnRar
