#include "Platform/UnAce/AceArchive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

namespace UnAce {
namespace {

// Header layout: CRC-16 (2), size of the rest (2), then from offset 4 the
// type (1) and flags (2). Main header: "**ACE**" at 7, versions at 14 and 15,
// host at 16, volume number at 17, creation time at 18. File header: packed
// size at 7, size at 11, time at 15, attributes at 19, CRC-32 at 23, method
// at 27, quality at 28, name length at 33, the name at 35.
constexpr size_t kPrefix = 4;
constexpr size_t kMainFixed = 31;
constexpr size_t kFileFixed = 35;
constexpr uint32_t kAddSizeFlag = 0x0001;
constexpr char kMark[] = "**ACE**";

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadAt(int fd, int64_t position, void* buffer, size_t length) {
  return ::pread(fd, buffer, length, position) == static_cast<ssize_t>(length);
}

int64_t FileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The header at `position` whole (prefix included), or empty when its CRC-16
// (the low half of the inverted CRC-32 of the bytes after the prefix) fails.
std::vector<unsigned char> CheckedHeader(int fd, int64_t position) {
  unsigned char prefix[kPrefix];
  if (!ReadAt(fd, position, prefix, sizeof prefix)) return {};
  const size_t size = Le16(prefix + 2);
  std::vector<unsigned char> header(kPrefix + size);
  if (size == 0 || !ReadAt(fd, position, header.data(), header.size())) return {};
  const uLong crc = crc32(0, header.data() + kPrefix, static_cast<uInt>(size));
  if ((~crc & 0xFFFF) != Le16(header.data())) return {};
  return header;
}

}  // namespace

std::optional<MainHeader> ReadMainHeader(int fd, uint32_t searchBytes) {
  std::vector<unsigned char> start(std::max<uint32_t>(searchBytes, kMainFixed));
  const ssize_t got = ::pread(fd, start.data(), start.size(), 0);
  if (got < static_cast<ssize_t>(kMainFixed)) return std::nullopt;
  for (size_t mark = 7; mark + 7 <= static_cast<size_t>(got); ++mark) {
    if (std::memcmp(start.data() + mark, kMark, 7) != 0) continue;
    const int64_t position = static_cast<int64_t>(mark) - 7;
    const std::vector<unsigned char> header = CheckedHeader(fd, position);
    if (header.size() < kMainFixed || header[4] != 0) continue;
    MainHeader main;
    main.flags = Le16(&header[5]);
    main.versionExtract = header[14];
    main.versionCreated = header[15];
    main.host = header[16];
    main.volumeNumber = header[17];
    main.timeCreated = Le32(&header[18]);
    main.firstFileHeader = position + static_cast<int64_t>(header.size());
    return main;
  }
  return std::nullopt;
}

HeaderRead ReadFileHeader(int fd, int64_t position, FileHeader& file) {
  const int64_t fileSize = FileSize(fd);
  if (position + static_cast<int64_t>(kPrefix) > fileSize) return HeaderRead::End;
  unsigned char lead[kPrefix + 1];
  if (!ReadAt(fd, position, lead, sizeof lead)) return HeaderRead::End;
  if (lead[4] != 1) return HeaderRead::End;
  const std::vector<unsigned char> header = CheckedHeader(fd, position);
  if (header.size() < kFileFixed) return HeaderRead::Damaged;
  file.flags = Le16(&header[5]);
  if ((file.flags & kAddSizeFlag) == 0) return HeaderRead::Damaged;
  const size_t nameLength = Le16(&header[33]);
  if (kFileFixed + nameLength > header.size()) return HeaderRead::Damaged;
  file.packedSize = Le32(&header[7]);
  file.size = Le32(&header[11]);
  file.time = Le32(&header[15]);
  file.attributes = Le32(&header[19]);
  file.crc = ~Le32(&header[23]);
  file.method = header[27];
  file.quality = header[28];
  file.rawName.assign(reinterpret_cast<const char*>(&header[kFileFixed]), nameLength);
  file.dataOffset = position + static_cast<int64_t>(header.size());
  file.nextHeader = file.dataOffset + static_cast<int64_t>(file.packedSize);
  if (file.nextHeader > fileSize) return HeaderRead::Damaged;
  return HeaderRead::Entry;
}

std::string NextVolumeName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return {};
  const std::string extension = name.substr(dot + 1);
  int number = 0;  // of the next volume
  if (extension.size() >= 2 && std::isdigit(static_cast<unsigned char>(extension.back()))) {
    size_t digits = 0;
    while (digits < extension.size() && std::isdigit(static_cast<unsigned char>(extension[extension.size() - 1 - digits])))
      ++digits;
    const char* const last = extension.data() + extension.size();
    const auto [end, error] = std::from_chars(last - digits, last, number);
    // A number too long for a volume number makes no volume name.
    if (error != std::errc() || end != last || number == std::numeric_limits<int>::max()) return {};
    ++number;
  }
  const bool upper = !extension.empty() && std::isupper(static_cast<unsigned char>(extension[0]));
  char next[16];
  if (number < 100)
    std::snprintf(next, sizeof next, "%c%02d", upper ? 'C' : 'c', number);
  else
    std::snprintf(next, sizeof next, "%d", number);
  return name.substr(0, dot + 1) + next;
}

}  // namespace UnAce
