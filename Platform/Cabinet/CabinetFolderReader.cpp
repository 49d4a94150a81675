/*
 * Serves byte ranges of a cabinet folder by decoding its data records in order. Open fills the
 * folder table, Takes says which folders can be decoded, and Copy pulls blocks through NextBlock
 * and DecodeBlock and passes the wanted slices to the sink. Position, history and current block
 * persist between copies, so reading forwards continues where the last copy stopped, while going
 * back or changing folder restarts at the folder's first record.
 */
#include "Platform/Cabinet/CabinetFolderReader.h"

#include <mspack.h>

#include <algorithm>
#include <cstring>

#include "Platform/Cabinet/Cabinet.h"
#include "Platform/Cabinet/CabinetLayout.h"

namespace {

constexpr size_t kReserveFieldsSize = 4;
constexpr size_t kFolderRecordSize = 8;
constexpr size_t kDataRecordSize = 8;
constexpr uint16_t kFlagPrevious = 0x0001;
constexpr uint16_t kFlagNext = 0x0002;
constexpr uint16_t kFlagReserve = 0x0004;
constexpr size_t kMaxBlock = 32768;    // uncompressed bytes of a data record
constexpr size_t kWindow = 32768;      // what an MSZIP block may refer back to
constexpr size_t kMaxPacked = 0xFFFF;  // the record's 16-bit packed size
constexpr uint8_t kMszipMark[2] = {'C', 'K'};

// The cabinet checksum: little-endian 32-bit words XORed together, a short
// tail taken with its first byte highest.
uint32_t Checksum(const uint8_t* data, size_t length, uint32_t seed) {
  uint32_t sum = seed;
  size_t i = 0;
  for (; i + 4 <= length; i += 4) sum ^= Le32(data + i);
  uint32_t tail = 0;
  // For the bytes 01 02 03 04 05 06 and seed 0, the word 0x04030201 and the tail 0x0506 give
  // 0x04030707.
  for (; i < length; ++i) tail = tail << 8 | data[i];
  return sum ^ tail;
}

}  // namespace

CabinetFolderReader::CabinetFolderReader(mspack_system* system, CabinetBlockInflater& inflater)
    : system_(system), inflater_(inflater), window_(kWindow + kMaxBlock), packed_(kMaxPacked) {}

CabinetFolderReader::~CabinetFolderReader() {
  if (file_ != nullptr) system_->close(file_);
}

bool CabinetFolderReader::ReadAt(off_t position, uint8_t* buffer, size_t count) {
  // A short read counts as a failure, so callers can use the whole buffer after true.
  return CabinetReadAt(system_, file_, position, buffer, static_cast<int>(count)) == static_cast<int>(count);
}

bool CabinetFolderReader::Open(const char* cabinetName, off_t baseOffset) {
  file_ = system_->open(system_, cabinetName, MSPACK_SYS_OPEN_READ);
  if (file_ == nullptr) return false;
  base_ = baseOffset;
  uint8_t header[kCabinetHeaderSize + kReserveFieldsSize];
  if (!ReadAt(base_, header, kCabinetHeaderSize)) return false;
  const uint16_t folders = Le16(header + 26);
  const uint16_t flags = Le16(header + 30);
  // The previous and next flags also announce optional name fields; with both refused, only the
  // reserve fields can stand before the folder table.
  if (flags & (kFlagPrevious | kFlagNext)) return false;
  off_t position = base_ + static_cast<off_t>(kCabinetHeaderSize);
  size_t folderReserve = 0;
  if (flags & kFlagReserve) {
    if (!ReadAt(position, header + kCabinetHeaderSize, kReserveFieldsSize)) return false;
    const uint16_t headerReserve = Le16(header + kCabinetHeaderSize);
    folderReserve = header[kCabinetHeaderSize + 2];
    dataReserve_ = header[kCabinetHeaderSize + 3];
    // With 20 reserved header bytes the table starts at base_ + 36 + 4 + 20, that is 60 bytes into
    // the cabinet.
    position += static_cast<off_t>(kReserveFieldsSize + headerReserve);
  }
  const size_t recordSize = kFolderRecordSize + folderReserve;
  std::vector<uint8_t> table(recordSize * folders);
  // A cabinet without folders still opens; Takes then answers false for every index.
  if (!table.empty() && !ReadAt(position, table.data(), table.size())) return false;
  folders_.resize(folders);
  for (size_t i = 0; i < folders; ++i) {
    const uint8_t* record = table.data() + i * recordSize;
    folders_[i] = {Le32(record), Le16(record + 4), Le16(record + 6)};
  }
  return true;
}

bool CabinetFolderReader::Takes(uint16_t folder) const {
  if (folder >= folders_.size()) return false;
  const uint16_t compression = folders_[folder].Compression;
  return compression == tcompTYPE_NONE || compression == tcompTYPE_MSZIP;
}

void CabinetFolderReader::StartFolder(uint16_t folder) {
  current_ = folder;
  nextBlock_ = 0;
  nextRecordAt_ = base_ + static_cast<off_t>(folders_[folder].DataStart);
  blockStart_ = 0;
  historyLength_ = blockLength_ = 0;
}

bool CabinetFolderReader::DecodeBlock(const uint8_t* data, size_t packed, size_t unpacked) {
  uint8_t* out = window_.data() + historyLength_;
  if (folders_[static_cast<size_t>(current_)].Compression == tcompTYPE_NONE) {
    // Stored data is copied as it is, so both sizes must agree; this also keeps the copy within
    // the block limit NextBlock checked.
    if (packed != unpacked) return false;
    std::memcpy(out, data, unpacked);
    return true;
  }
  if (packed < sizeof kMszipMark || std::memcmp(data, kMszipMark, sizeof kMszipMark) != 0) return false;
  // The mark is not part of the deflate data. The output lies directly behind the history, which
  // the block may refer back to.
  const long produced = inflater_.DecodeBlock(window_.data(), historyLength_, data + sizeof kMszipMark,
                                              packed - sizeof kMszipMark, out, unpacked);
  return produced == static_cast<long>(unpacked);
}

bool CabinetFolderReader::NextBlock() {
  const Folder& folder = folders_[static_cast<size_t>(current_)];
  if (nextBlock_ >= folder.Blocks) return false;
  // The block decoded last joins the history; only a window's worth stays.
  const size_t decoded = historyLength_ + blockLength_;
  const size_t keep = std::min(decoded, kWindow);
  // With 32768 bytes of history and a block of 1000, the last 32768 of 33768 bytes move down from
  // index 1000. The ranges overlap, hence memmove. Room for a full block remains behind them.
  std::memmove(window_.data(), window_.data() + decoded - keep, keep);
  historyLength_ = keep;
  blockStart_ += blockLength_;
  blockLength_ = 0;

  const size_t headerSize = kDataRecordSize + dataReserve_;
  // 255 is the most the one-byte dataReserve_ can hold.
  uint8_t header[kDataRecordSize + 255];
  if (!ReadAt(nextRecordAt_, header, headerSize)) return false;
  const uint32_t stored = Le32(header);
  const uint16_t packed = Le16(header + 4);
  const uint16_t unpacked = Le16(header + 6);
  if (unpacked == 0 || unpacked > kMaxBlock) return false;
  // packed_ has room for the largest 16-bit size, so the packed length needs no check of its own.
  if (!ReadAt(nextRecordAt_ + static_cast<off_t>(headerSize), packed_.data(), packed)) return false;
  // A checksum of 0 means none was written.
  if (stored != 0 && Checksum(header + 4, headerSize - 4, Checksum(packed_.data(), packed, 0)) != stored) return false;
  if (!DecodeBlock(packed_.data(), packed, unpacked)) return false;
  blockLength_ = unpacked;
  // Moves on only after a successful decode; the reserved bytes count as part of the record.
  nextRecordAt_ += static_cast<off_t>(headerSize + packed);
  ++nextBlock_;
  return true;
}

// The folder must be one Takes accepts, since neither its index nor its compression is checked
// again here. A size of 0 gives Ok without decoding or calling the sink.
CabinetFolderReader::Result CabinetFolderReader::Copy(uint16_t folder, uint32_t offset, uint32_t size,
                                                      const Sink& sink) {
  if (current_ != folder || offset < blockStart_) StartFolder(folder);
  uint64_t position = offset;
  // The sum is made in 64 bits because offset plus size can exceed 32.
  const uint64_t end = uint64_t{offset} + size;
  while (position < end) {
    const uint64_t blockEnd = blockStart_ + blockLength_;
    if (position >= blockEnd) {
      if (!NextBlock()) {
        // NextBlock has already shifted the window and advanced blockStart_, so the state no
        // longer fits a retry. No folder index equals -1.
        current_ = -1;  // the next copy starts the folder again
        return Result::BadData;
      }
      continue;
    }
    const size_t take = static_cast<size_t>(std::min(end, blockEnd) - position);
    // With blockStart_ 65536, a history of 32768 and position 70000, the piece starts at window
    // index 32768 + 4464 = 37232.
    if (!sink(window_.data() + historyLength_ + (position - blockStart_), take)) return Result::WriteFailed;
    position += take;
  }
  return Result::Ok;
}
