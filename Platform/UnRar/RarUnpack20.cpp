// RAR 2.0 data (versions 20 and 26): LZ coded with three Huffman tables
// (literals with length codes, distances, lengths of repeated distances),
// sent as differences to the tables before them, or a multimedia block: one
// table per audio channel coding the difference between each byte and what
// an adaptive linear predictor expected. A 1 MB window; in solid archives the
// tables, the last distances and the predictors go on to the next entry,
// whose tables may already follow the end of the entry before.
#include <cstdlib>
#include <cstring>

#include "Platform/UnRar/RarHuffman.h"
#include "Platform/UnRar/RarLzTables.h"
#include "Platform/UnRar/RarLzUnpacker.h"

namespace UnRar {
namespace {

constexpr size_t kWindowSize = 1 << 20;
constexpr unsigned kMainSymbols = 298;     // 256 literals, 14 codes, 28 lengths
constexpr unsigned kDistanceSymbols = 48;  // the first of the distance codes
constexpr unsigned kRepeatSymbols = kLengthCodes;
constexpr unsigned kAudioSymbols = 257;  // 256 differences and the new-tables code
constexpr unsigned kLevelSymbols = 19;
constexpr unsigned kMaxChannels = 4;
constexpr unsigned kLzTableBytes = kMainSymbols + kDistanceSymbols + kRepeatSymbols;
constexpr unsigned kTableBytes = kAudioSymbols * kMaxChannels;

constexpr unsigned kRepeatLast = 256;
constexpr unsigned kFirstOldDistance = 257;    // 257-260: one of the last four distances
constexpr unsigned kFirstShortDistance = 261;  // 261-268: a 2-byte match close by
constexpr unsigned kNewTables = 269;
constexpr unsigned kFirstLength = 270;
// Bytes the stream must still hold after an entry for new tables to follow it.
constexpr uint64_t kTablesAfterEntry = 5;

// The predictor of one audio channel: weights K of the last deltas, chosen
// again every 32 bytes as those that would have erred least.
struct AudioChannel {
  int k[5] = {};
  int d[4] = {};
  int lastDelta = 0;
  unsigned errors[11] = {};
  unsigned count = 0;
  int lastByte = 0;
};

enum class Event { Done, Failed };

class Unpacker20 : public LzUnpacker {
 public:
  Unpacker20() : LzUnpacker(kWindowSize) {}

 private:
  void StartStream() override;
  UnpackStatus DecodeEntry(const PackedSource& source, uint64_t size) override;
  UnpackStatus DecodeSymbols(uint64_t size);
  bool ReadTables();
  bool ReadLevels(RarHuffmanTable& levels);
  bool DecodeLz();
  bool DecodeAudioSymbol(bool& newTables);
  bool CopyString(uint32_t distance, uint32_t length);
  uint8_t DecodeAudio(int delta);
  // Extra bits of a length or distance; none for the smallest slots.
  uint32_t ExtraBits(unsigned count) { return count != 0 ? input_.Read(count) : 0; }
  void ReadTablesAfterEntry(const PackedSource& source);

  RarHuffmanTable main_, distance_, repeat_;
  RarHuffmanTable audio_[kMaxChannels];
  uint8_t oldLengths_[kTableBytes] = {};
  uint32_t oldDist_[4] = {};
  unsigned oldDistPtr_ = 0;
  uint32_t lastDist_ = 0;
  uint32_t lastLength_ = 0;
  bool audioBlock_ = false;
  unsigned channels_ = 1;
  unsigned channel_ = 0;
  int channelDelta_ = 0;
  AudioChannel channelState_[kMaxChannels];
  bool tablesRead_ = false;
};

void Unpacker20::StartStream() {
  std::memset(oldLengths_, 0, sizeof(oldLengths_));
  std::memset(oldDist_, 0, sizeof(oldDist_));
  oldDistPtr_ = 0;
  lastDist_ = lastLength_ = 0;
  audioBlock_ = false;
  channels_ = 1;
  channel_ = 0;
  channelDelta_ = 0;
  for (AudioChannel& channel : channelState_) channel = AudioChannel{};
  tablesRead_ = false;
}

// In a solid stream the entry goes on with the tables the one before left,
// and may leave new ones for the next after its end.
UnpackStatus Unpacker20::DecodeEntry(const PackedSource& source, uint64_t size) {
  if (!tablesRead_ && !ReadTables()) return UnpackStatus::BadData;
  const UnpackStatus status = DecodeSymbols(size);
  if (status == UnpackStatus::Done) ReadTablesAfterEntry(source);
  return status;
}

UnpackStatus Unpacker20::DecodeSymbols(uint64_t size) {
  for (;;) {
    if (window_.FlushDue() && !window_.Flush()) return window_.FlushFailure();
    if (window_.Produced() >= size) return UnpackStatus::Done;
    if (input_.Overrun()) return UnpackStatus::BadData;
    if (audioBlock_) {
      bool newTables = false;
      if (!DecodeAudioSymbol(newTables) || (newTables && !ReadTables())) return UnpackStatus::BadData;
      continue;
    }
    if (!DecodeLz()) return UnpackStatus::BadData;
  }
}

bool Unpacker20::DecodeAudioSymbol(bool& newTables) {
  const unsigned symbol = audio_[channel_].Decode(input_);
  if (symbol == kRepeatLast) {
    newTables = true;
    return true;
  }
  if (symbol > 0xFF) return false;
  window_.Put(DecodeAudio(static_cast<int>(symbol)));
  if (++channel_ == channels_) channel_ = 0;
  return true;
}

// One LZ symbol: a literal, a match or new tables.
bool Unpacker20::DecodeLz() {
  const unsigned symbol = main_.Decode(input_);
  if (symbol < 256) {
    window_.Put(static_cast<uint8_t>(symbol));
    return true;
  }
  if (symbol >= kFirstLength) {
    const unsigned slot = symbol - kFirstLength;
    if (slot >= kRepeatSymbols) return false;
    uint32_t length = kLengthBase[slot] + 3u + ExtraBits(kLengthBits[slot]);
    const unsigned distanceSlot = distance_.Decode(input_);
    if (distanceSlot >= kDistanceSymbols) return false;
    const uint32_t distance = kDistanceCode.base[distanceSlot] + 1 + ExtraBits(kDistanceCode.bits[distanceSlot]);
    if (distance >= 0x2000) ++length;
    if (distance >= 0x40000) ++length;
    return CopyString(distance, length);
  }
  if (symbol == kNewTables) return ReadTables();
  if (symbol == kRepeatLast) return CopyString(lastDist_, lastLength_);
  if (symbol < kFirstShortDistance) {
    const uint32_t distance = oldDist_[(oldDistPtr_ - 1 - (symbol - kFirstOldDistance)) & 3];
    const unsigned slot = repeat_.Decode(input_);
    if (slot >= kRepeatSymbols) return false;
    uint32_t length = kLengthBase[slot] + 2u + ExtraBits(kLengthBits[slot]);
    if (distance >= 0x101) ++length;
    if (distance >= 0x2000) ++length;
    if (distance >= 0x40000) ++length;
    return CopyString(distance, length);
  }
  const unsigned slot = symbol - kFirstShortDistance;
  return CopyString(kShortBase[slot] + 1u + input_.Read(kShortBits[slot]), 2);
}

bool Unpacker20::CopyString(uint32_t distance, uint32_t length) {
  oldDist_[oldDistPtr_++ & 3] = distance;
  lastDist_ = distance;
  lastLength_ = length;
  return window_.Copy(distance, length);
}

// The tables: a flag for a multimedia block (then the number of channels), a
// flag to keep the previous lengths as the base, the 19 lengths of the code
// of lengths, and the lengths themselves (differences to the previous ones,
// repeats and runs of zeros).
bool Unpacker20::ReadTables() {
  const uint32_t flags = input_.Read(2);
  audioBlock_ = (flags & 2) != 0;
  if (!(flags & 1)) std::memset(oldLengths_, 0, sizeof(oldLengths_));
  unsigned count = kLzTableBytes;
  if (audioBlock_) {
    channels_ = input_.Read(2) + 1;
    if (channel_ >= channels_) channel_ = 0;
    count = kAudioSymbols * channels_;
  }
  RarHuffmanTable levels;
  if (!ReadLevels(levels)) return false;
  uint8_t lengths[kTableBytes] = {};
  for (unsigned i = 0; i < count;) {
    if (input_.Overrun()) return false;
    const unsigned code = levels.Decode(input_);
    if (code < 16) {
      lengths[i] = static_cast<uint8_t>((code + oldLengths_[i]) & 0xF);
      ++i;
    } else if (code == 16) {
      if (i == 0) return false;
      for (unsigned n = input_.Read(2) + 3; n > 0 && i < count; --n, ++i) lengths[i] = lengths[i - 1];
    } else if (code == 17 || code == 18) {
      const unsigned n = code == 17 ? input_.Read(3) + 3 : input_.Read(7) + 11;
      for (unsigned left = n; left > 0 && i < count; --left) lengths[i++] = 0;
    } else {
      return false;
    }
  }
  if (input_.Overrun()) return false;
  bool built = true;
  if (audioBlock_) {
    for (unsigned c = 0; c < channels_; ++c)
      built = audio_[c].Build(lengths + c * kAudioSymbols, kAudioSymbols) && built;
  } else {
    built = main_.Build(lengths, kMainSymbols) && distance_.Build(lengths + kMainSymbols, kDistanceSymbols) &&
            repeat_.Build(lengths + kMainSymbols + kDistanceSymbols, kRepeatSymbols);
  }
  std::memcpy(oldLengths_, lengths, sizeof(oldLengths_));
  tablesRead_ = built;
  return built;
}

bool Unpacker20::ReadLevels(RarHuffmanTable& levels) {
  uint8_t lengths[kLevelSymbols];
  for (uint8_t& length : lengths) length = static_cast<uint8_t>(input_.Read(4));
  return levels.Build(lengths, kLevelSymbols);
}

// After an entry of a solid archive the tables of the next one may follow,
// announced by the new-tables code, when enough of the stream is left.
void Unpacker20::ReadTablesAfterEntry(const PackedSource& source) {
  const uint64_t taken = input_.BitPosition() / 8;
  if (source.TotalSize() == PackedSource::kUnknownSize || source.TotalSize() < taken + kTablesAfterEntry) return;
  const unsigned symbol = audioBlock_ ? audio_[channel_].Decode(input_) : main_.Decode(input_);
  if (symbol == (audioBlock_ ? kRepeatLast : kNewTables)) ReadTables();
}

// The byte of a multimedia block: the predicted byte less the coded delta.
uint8_t Unpacker20::DecodeAudio(int delta) {
  AudioChannel& v = channelState_[channel_];
  ++v.count;
  v.d[3] = v.d[2];
  v.d[2] = v.d[1];
  v.d[1] = v.lastDelta - v.d[0];
  v.d[0] = v.lastDelta;
  int predicted =
      8 * v.lastByte + v.k[0] * v.d[0] + v.k[1] * v.d[1] + v.k[2] * v.d[2] + v.k[3] * v.d[3] + v.k[4] * channelDelta_;
  predicted = (predicted >> 3) & 0xFF;
  const uint32_t byte = static_cast<uint32_t>(predicted) - static_cast<uint32_t>(delta);
  const int d = static_cast<int8_t>(delta) * 8;
  const int others[5] = {v.d[0], v.d[1], v.d[2], v.d[3], channelDelta_};
  v.errors[0] += static_cast<unsigned>(std::abs(d));
  for (unsigned i = 0; i < 5; ++i) {
    v.errors[1 + 2 * i] += static_cast<unsigned>(std::abs(d - others[i]));
    v.errors[2 + 2 * i] += static_cast<unsigned>(std::abs(d + others[i]));
  }
  channelDelta_ = v.lastDelta = static_cast<int8_t>(byte - static_cast<uint32_t>(v.lastByte));
  v.lastByte = static_cast<int>(byte);
  if ((v.count & 0x1F) == 0) {
    unsigned least = v.errors[0], leastIndex = 0;
    v.errors[0] = 0;
    for (unsigned i = 1; i < 11; ++i) {
      if (v.errors[i] < least) {
        least = v.errors[i];
        leastIndex = i;
      }
      v.errors[i] = 0;
    }
    // An odd index: that weight down (to -16 at least); even: up (to 16).
    if (leastIndex != 0) {
      int& k = v.k[(leastIndex - 1) / 2];
      if (leastIndex & 1) {
        if (k >= -16) --k;
      } else if (k < 16) {
        ++k;
      }
    }
  }
  return static_cast<uint8_t>(byte);
}

}  // namespace

std::unique_ptr<Unpacker> MakeUnpacker20() { return std::make_unique<Unpacker20>(); }

}  // namespace UnRar
