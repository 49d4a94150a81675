#include "Exe/Archive/Engine/dozZipLocalWalk.h"

#include <algorithm>
#include <vector>

#include "Exe/Archive/Engine/dozCrc.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozInflate64.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "Exe/Archive/Engine/dozUnBZip.h"

namespace {

constexpr uint16_t kStoredMethod = 0;
constexpr uint16_t kDeflateMethod = 8;
constexpr uint16_t kDeflate64Method = 9;
constexpr uint16_t kBzip2Method = 12;

// What decoding an entry's data from its start found: the packed bytes up to
// the end its compressed form marks, and the CRC-32 and count of the bytes
// they decode to.
struct TDecodedData {
  int64_t Packed = 0;
  int64_t Unpacked = 0;
  uint32_t Crc = 0;
};

// The file's bytes from an entry's data to the file's end, read in blocks:
// the decoding stops at the file's end whatever the data claims.
class TDataToFileEnd {
 public:
  TDataToFileEnd(TStream32& stream, int64_t dataAt) : length_(stream.Size() - dataAt), input_(stream, io_, length_) {
    io_.Read = [](TStream32& source, uint8_t* buffer, int32_t count) { return source.Read(buffer, count); };
    stream.SetPosition(dataAt);
  }
  TPackedInput& Input() { return input_; }
  // The bytes of the data up to where the decoder stopped, which holds
  // `held` bytes it took from the input without using them.
  int64_t Used(size_t held = 0) const { return length_ - input_.Left() - static_cast<int64_t>(held); }

 private:
  TCodecIO io_;
  int64_t length_;
  TPackedInput input_;
};

// The decoded bytes as they come: their CRC-32 register and their count.
struct TDecodedTally {
  uint32_t Crc = 0xFFFFFFFFu;
  int64_t Count = 0;
  void Add(const uint8_t* bytes, size_t count) {
    Crc = UpdateCrc32(Crc, bytes, count);
    Count += static_cast<int64_t>(count);
  }
  TDecodedData At(int64_t packed) const { return {packed, Count, ~Crc}; }
};

constexpr int32_t kScanBlock = 64 * 1024;

bool Cancelled(const bool* cancel) { return cancel != nullptr && *cancel; }

// Deflate and Deflate64 end with their final block; the bits after it up to
// the byte boundary are padding.
std::optional<TDecodedData> InflateToEnd(TStream32& stream, int64_t dataAt, int mode, const bool* cancel) {
  TDataToFileEnd data(stream, dataAt);
  TPackedInput& input = data.Input();
  TInflater inflater(mode);
  TDecodedTally tally;
  for (;;) {
    if (Cancelled(cancel)) return std::nullopt;
    if (input.avail == 0 && !input.Refill()) return std::nullopt;
    const TInflater::TStatus status = inflater.Decode(input.next, input.avail);
    if (status == TInflater::sBadData) return std::nullopt;
    tally.Add(inflater.Pending(), inflater.PendingSize());
    inflater.MarkWritten();
    if (status == TInflater::sStreamEnd) break;
  }
  inflater.AlignToByte();
  return tally.At(data.Used(inflater.HeldBytes()));
}

// A bzip2 stream ends with its end-of-stream mark, padded to a byte.
std::optional<TDecodedData> Bzip2ToEnd(TStream32& stream, int64_t dataAt, const bool* cancel) {
  constexpr int32_t kDecodedPiece = 64 * 1024;
  if (Cancelled(cancel)) return std::nullopt;
  const int64_t toFileEnd = stream.Size() - dataAt;
  stream.SetPosition(dataAt);
  TDecodedTally tally;
  const TBZip2Decoded decoded =
      DecodeBZip2ToEnd(stream, toFileEnd, kDecodedPiece, [&tally, cancel](const uint8_t* bytes, int32_t count) {
        tally.Add(bytes, static_cast<size_t>(count));
        return !Cancelled(cancel);
      });
  if (decoded.End != TBZip2StreamEnd::Ended) return std::nullopt;
  return tally.At(decoded.Packed);
}

// The values of the signed descriptor at `at` when its packed size is the
// distance from the data's start to it. The Zip64 form is the one followed
// by the next record's signature or by the file's end: the 32-bit form of an
// entry whose unpacked size is 0 also reads as a Zip64 packed size.
std::optional<TDecodedData> DescriptorNamingItsDistance(TStream32& stream, int64_t at, int64_t dataAt) {
  uint8_t bytes[26] = {};
  stream.SetPosition(at);
  const int32_t got = stream.Read(bytes, sizeof bytes);
  const uint64_t distance = static_cast<uint64_t>(at - dataAt);
  const bool recordFollowsZip64Form = got < 26 || (bytes[24] == 0x50 && bytes[25] == 0x4B);
  if (got >= 24 && ReadLe64(bytes + 8) == distance && recordFollowsZip64Form)
    return TDecodedData{at - dataAt, static_cast<int64_t>(ReadLe64(bytes + 16)), ReadLe32(bytes + 4)};
  if (got >= 16 && ReadLe32(bytes + 8) == distance)
    return TDecodedData{at - dataAt, ReadLe32(bytes + 12), ReadLe32(bytes + 4)};
  return std::nullopt;
}

// Data the walk does not decode (stored, encrypted, another method) carries
// no mark of its end: it ends at the first signed descriptor whose packed
// size is its distance from the data's start. Stored bytes must also give
// the descriptor's CRC and size, which sets apart a descriptor they happen
// to hold; their CRC is taken as they are scanned. Other data is checked
// when it is decoded for the extraction.
std::optional<TDecodedData> DataBeforeSignedDescriptor(TStream32& stream, int64_t dataAt, bool stored,
                                                       const bool* cancel) {
  constexpr uint8_t kSignature[4] = {0x50, 0x4B, 0x07, 0x08};
  // A signature cut by a block's end is found whole at the next one's start.
  constexpr int32_t kOverlap = 3;
  std::vector<uint8_t> block(kScanBlock);
  uint32_t crcBefore = 0xFFFFFFFFu;  // the register of the bytes before the block
  for (int64_t blockAt = dataAt;; blockAt += kScanBlock - kOverlap) {
    if (Cancelled(cancel)) return std::nullopt;
    stream.SetPosition(blockAt);
    const int32_t got = stream.Read(block.data(), kScanBlock);
    if (got < 4) return std::nullopt;
    const uint8_t* const blockEnd = block.data() + got;
    for (const uint8_t* at = block.data(); (at = std::search(at, blockEnd, kSignature, kSignature + 4)) != blockEnd;
         ++at) {
      const std::optional<TDecodedData> data = DescriptorNamingItsDistance(stream, blockAt + (at - block.data()), dataAt);
      if (!data) continue;
      if (!stored) return data;
      const uint32_t crc = ~UpdateCrc32(crcBefore, block.data(), static_cast<size_t>(at - block.data()));
      if (data->Unpacked == data->Packed && crc == data->Crc) return data;
    }
    if (got < kScanBlock) return std::nullopt;  // the file's end
    crcBefore = UpdateCrc32(crcBefore, block.data(), kScanBlock - kOverlap);
  }
}

std::optional<TDecodedData> DecodeToEnd(TStream32& stream, int64_t dataAt, uint16_t method, const bool* cancel) {
  switch (method) {
    case kStoredMethod: return DataBeforeSignedDescriptor(stream, dataAt, true, cancel);
    case kDeflateMethod: return InflateToEnd(stream, dataAt, kInflatePlain, cancel);
    case kDeflate64Method: return InflateToEnd(stream, dataAt, kInflate64, cancel);
    case kBzip2Method: return Bzip2ToEnd(stream, dataAt, cancel);
    default: return DataBeforeSignedDescriptor(stream, dataAt, false, cancel);
  }
}

}  // namespace

std::optional<TWalkedEntry> WalkLocalEntry(TStream32& stream, int64_t headerAt, const TZipLocalHeader& local,
                                           const TZipEntrySizes& sizes, const bool* cancel) {
  const int64_t dataAt = headerAt + kZipLocalHeaderSize + local.NameLength + local.ExtraLength;
  TDecodedData data{sizes.Packed, sizes.Unpacked, local.Crc32};
  if (SizesFollowTheData(local, sizes)) {
    const std::optional<TDecodedData> decoded = (local.Flags & kZipFlagEncrypted) != 0
                                                    ? DataBeforeSignedDescriptor(stream, dataAt, false, cancel)
                                                    : DecodeToEnd(stream, dataAt, local.Method, cancel);
    if (!decoded) return std::nullopt;
    data = *decoded;
  }
  const int64_t dataEnd = dataAt + data.Packed;
  const int32_t descriptor = TrailingDescriptorLength(stream, dataEnd, local.Flags, data.Crc, data.Packed, data.Unpacked);
  // Decoded, the entry is whole only when its descriptor confirms the bytes.
  if (descriptor == 0 && SizesFollowTheData(local, sizes)) return std::nullopt;
  return TWalkedEntry{data.Crc, data.Packed, data.Unpacked, dataEnd + descriptor};
}
