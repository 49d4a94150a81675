/*
 * Reads a cabinet's file table into CabinetFile records through libmspack's callbacks.
 * ReadCabinetLayout opens its own handle, takes the table's place and record count from the
 * header, and walks the variable-length records in a refillable buffer. CabinetReadAt does the
 * positioned reads.
 */
#include "Platform/Cabinet/CabinetLayout.h"

#include <mspack.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kFileRecordSize = 16;
constexpr int kMaxName = 256;

}  // namespace

int CabinetReadAt(mspack_system* system, mspack_file* file, off_t position, uint8_t* buffer, int count) {
  if (system->seek(file, position, MSPACK_SYS_SEEK_START) != 0) return -1;
  int total = 0;
  while (total < count) {
    const int got = system->read(file, buffer + total, count - total);
    // End of file and a read error both end the loop, so callers must compare the count with what
    // they asked for.
    if (got <= 0) break;
    total += got;
  }
  return total;
}

bool CabinetLayout::GoesOn(const CabinetFile& record) const {
  return std::any_of(Files.begin(), Files.end(), [&](const CabinetFile& file) {
    // The folder index must say both ways: a file that ends in this cabinet does not match, even
    // with equal offset, size and name.
    return file.Folder == kFolderContinuedBothWays && file.Offset == record.Offset && file.Size == record.Size &&
           file.Name == record.Name;
  });
}

bool ReadCabinetLayout(mspack_system* system, const mscabd_cabinet* cabinet, CabinetLayout& layout) {
  layout.Files.clear();
  mspack_file* file = system->open(system, cabinet->filename, MSPACK_SYS_OPEN_READ);
  if (file == nullptr) return false;
  uint8_t header[kCabinetHeaderSize];
  bool ok = CabinetReadAt(system, file, cabinet->base_offset, header, kCabinetHeaderSize) == kCabinetHeaderSize;
  const uint32_t tableStart = ok ? Le32(header + 16) : 0;
  const uint16_t count = ok ? Le16(header + 28) : 0;
  // Records are read in blocks; a record cut by the block's end is read
  // again at the start of the next block.
  std::vector<uint8_t> block(64 * 1024);
  off_t blockStart = cabinet->base_offset + tableStart;
  int blockLength = 0;
  int used = 0;
  for (uint16_t i = 0; ok && i < count; ++i) {
    int left = blockLength - used;
    const uint8_t* at = block.data() + used;
    // A record is whole when its fixed part and the name's terminating zero lie within the bytes
    // left. The captures are references, so the second call sees the refilled block.
    auto whole = [&] {
      return left > kFileRecordSize &&
             strnlen(reinterpret_cast<const char*>(at + kFileRecordSize), static_cast<size_t>(left - kFileRecordSize)) <
                 static_cast<size_t>(left - kFileRecordSize);
    };
    if (!whole()) {
      // With 65500 of 65536 bytes used, the next read starts 65500 further on and fetches the last
      // 36 bytes again.
      blockStart += used;
      blockLength = CabinetReadAt(system, file, blockStart, block.data(), static_cast<int>(block.size()));
      used = 0;
      left = blockLength;
      at = block.data();
      // Still not whole at the start of a fresh block means the file ended or the read failed.
      ok = whole();
      if (!ok) break;
    }
    const auto* nameStart = reinterpret_cast<const char*>(at + kFileRecordSize);
    const size_t nameLength = std::strlen(nameStart);
    // A longer name is still added below, but ends the loop with false.
    ok = nameLength <= kMaxName;
    CabinetFile record;
    record.Size = Le32(at);
    record.Offset = Le32(at + 4);
    record.Folder = Le16(at + 8);
    record.Date = Le16(at + 10);
    record.Time = Le16(at + 12);
    record.Attributes = Le16(at + 14);
    record.Name.assign(nameStart, nameLength);
    layout.Files.push_back(std::move(record));
    // The name "a.txt" makes a record of 16 + 5 + 1 = 22 bytes.
    used += kFileRecordSize + static_cast<int>(nameLength) + 1;
  }
  system->close(file);
  return ok;
}
