/*
 * Reads RAR headers straight from a file descriptor, with no state kept between calls.
 * ProbeArchive finds the signature and gives the format, the archive flags and the offset of the
 * first header; ReadFileHeaders takes that offset and steps from block to block, skipping packed
 * data, to collect the file headers. For later volumes, NextVolumeName gives the name and
 * FirstHeaderOfVolume the offset. Reads use pread, so the descriptor's own position stays
 * untouched.
 */
#include "Platform/UnRar/RarHeaders.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Platform/UnRar/UnRarApi.h"

namespace UnRar {
namespace {

constexpr size_t kSignatureSearch = 1u << 20;  // self-extracting stubs come first
// Ends each header loop after this many blocks, whatever sizes the file claims.
constexpr int kMaxHeaders = 1000000;
// Checked before the header buffer is allocated, so a damaged size cannot ask for a huge one.
constexpr uint64_t kMaxRar5HeaderSize = 2u << 20;
constexpr size_t kRar4SignatureSize = 7;
constexpr size_t kRar5SignatureSize = 8;

uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
unsigned Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// A RAR 5 variable-length number; false when it runs past the end.
bool ReadVarint(const std::vector<unsigned char>& bytes, size_t& pos, uint64_t& value) {
  // Each byte holds seven bits, lowest first, and its top bit says that another follows: 0x96 0x01
  // gives 22 + (1 << 7) = 150. At most ten bytes are read, and pos moves past those read even on
  // failure.
  value = 0;
  for (int shift = 0; pos < bytes.size() && shift < 64; shift += 7) {
    const unsigned char b = bytes[pos++];
    value |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// Main header of RAR 1.5-4: CRC (2), type 0x73 (1), flags (2).
unsigned Rar4Flags(const std::vector<unsigned char>& bytes, size_t pos) {
  if (pos + 5 > bytes.size() || bytes[pos + 2] != 0x73) return 0;
  const unsigned main = Le16(&bytes[pos + 3]);
  unsigned flags = 0;
  if (main & 0x0001) flags |= RAR_ARCHIVE_VOLUME;
  if (main & 0x0008) flags |= RAR_ARCHIVE_SOLID;
  if (main & 0x0080) flags |= RAR_ARCHIVE_ENCRYPTED_HEADERS;
  if (main & 0x0100) flags |= RAR_ARCHIVE_FIRST_VOLUME;
  return flags;
}

// First header of RAR 5: CRC (4), size, type (4: archive encryption, 1: main),
// flags, optional extra and data sizes, then the archive flags.
unsigned Rar5Flags(const std::vector<unsigned char>& bytes, size_t pos) {
  uint64_t size = 0, type = 0, headerFlags = 0, skipped = 0, archiveFlags = 0;
  // Skips the CRC, which is not checked here.
  pos += 4;
  if (!ReadVarint(bytes, pos, size) || !ReadVarint(bytes, pos, type)) return 0;
  if (type == 4) return RAR_ARCHIVE_ENCRYPTED_HEADERS;
  if (type != 1 || !ReadVarint(bytes, pos, headerFlags)) return 0;
  if ((headerFlags & 0x1) && !ReadVarint(bytes, pos, skipped)) return 0;
  if ((headerFlags & 0x2) && !ReadVarint(bytes, pos, skipped)) return 0;
  if (!ReadVarint(bytes, pos, archiveFlags)) return 0;
  unsigned flags = 0;
  if (archiveFlags & 0x1) flags |= RAR_ARCHIVE_VOLUME;
  // Bit 0x2 announces a volume number, which the first volume of a set does not carry.
  if ((archiveFlags & 0x1) && !(archiveFlags & 0x2)) flags |= RAR_ARCHIVE_FIRST_VOLUME;
  if (archiveFlags & 0x4) flags |= RAR_ARCHIVE_SOLID;
  return flags;
}

// RAR 1.5-4 blocks: CRC (2), type (1), flags (2), size (2), and for blocks
// with data (flag 0x8000) the data size (4). A file header (0x74) goes on with
// unpacked size (4), host (1), CRC (4), time (4), version (1), method (1),
// name size (2), attributes (4), and with flag 0x100 the high halves of both
// sizes (4 + 4).
std::vector<FileHeaderInfo> ReadRar4FileHeaders(int fd, int64_t pos) {
  std::vector<FileHeaderInfo> files;
  for (int i = 0; i < kMaxHeaders; ++i) {
    unsigned char head[40];
    const ssize_t got = ::pread(fd, head, sizeof head, pos);
    if (got < 7) break;
    const unsigned type = head[2];
    const unsigned flags = Le16(head + 3);
    const unsigned size = Le16(head + 5);
    // A size below 7 would not even cover the fixed fields, and with 0 the loop would stay on the
    // same block. Type 0x7B ends the archive.
    if (size < 7 || type == 0x7B) break;
    uint64_t dataSize = (flags & 0x8000) != 0 && got >= 11 ? Le32(head + 7) : 0;
    if (type == 0x74) {
      if (got < 32 || size < 32) break;
      FileHeaderInfo file;
      file.splitBefore = (flags & 0x01) != 0;
      file.splitAfter = (flags & 0x02) != 0;
      file.encrypted = (flags & 0x04) != 0;
      const bool large = (flags & 0x100) != 0 && got >= 40 && size >= 40;
      // The high half must be in before pos moves on below, or the next read would land inside
      // this file's data. High half 1 with low half 0 makes 4 GiB.
      if (large) dataSize |= static_cast<uint64_t>(Le32(head + 32)) << 32;
      file.packedSize = dataSize;
      file.unpackedSize = Le32(head + 11) | (large ? static_cast<uint64_t>(Le32(head + 36)) << 32 : 0);
      file.crc = Le32(head + 16);
      file.hasCrc = true;
      file.method = head[25];
      // Stored files (0x30) need no decoder, so they never count as old, whatever version they
      // name.
      file.oldMethod = head[25] != 0x30 && head[24] < 29;
      files.push_back(file);
    }
    // The header size covers the fixed fields too, so header and data together lead to the next
    // block.
    pos += size + static_cast<int64_t>(dataSize);
  }
  return files;
}

// A RAR 5 file header (its bytes after the size field): type, flags, extra
// and data sizes, file flags, unpacked size, attributes, time and CRC when
// flagged, compression information; the extra area's records at its end
// (type 1: file encryption).
FileHeaderInfo Rar5FileHeader(const std::vector<unsigned char>& header, uint64_t headerFlags,
                              uint64_t extraSize, uint64_t dataSize, size_t pos) {
  FileHeaderInfo file;
  file.splitBefore = (headerFlags & 0x08) != 0;
  file.splitAfter = (headerFlags & 0x10) != 0;
  file.packedSize = dataSize;
  uint64_t fileFlags = 0, attributes = 0, compression = 0;
  // A failed read leaves the remaining fields at their defaults, but the extra area is still
  // searched, since its place does not depend on pos.
  if (ReadVarint(header, pos, fileFlags) && ReadVarint(header, pos, file.unpackedSize) &&
      ReadVarint(header, pos, attributes)) {
    // This may pass the header's end; the check below and ReadVarint both cope with that.
    if (fileFlags & 0x2) pos += 4;  // time
    if ((fileFlags & 0x4) && pos + 4 <= header.size()) {
      file.crc = Le32(&header[pos]);
      file.hasCrc = true;
      pos += 4;
    }
    // Bits 7 to 9 hold the method: 0x180 gives 3, reported as 0x33 to match the numbering of the
    // older format.
    if (ReadVarint(header, pos, compression)) file.method = 0x30 + static_cast<unsigned>((compression >> 7) & 7);
  }
  if (extraSize == 0 || extraSize > header.size()) return file;
  // The extra area is found from the end: in a header of 60 bytes with 20 extra, the records start
  // at 40.
  for (size_t record = header.size() - static_cast<size_t>(extraSize); record < header.size();) {
    uint64_t size = 0, recordType = 0;
    size_t at = record;
    if (!ReadVarint(header, at, size) || size == 0) break;
    const size_t next = at + static_cast<size_t>(size);
    if (!ReadVarint(header, at, recordType)) break;
    if (recordType == 0x01) file.encrypted = true;
    record = next;
  }
  return file;
}

// RAR 5 blocks: CRC (4), header size, then that many bytes: type, flags,
// extra size (flag 0x1), data size (flag 0x2), ...; the data follows.
std::vector<FileHeaderInfo> ReadRar5FileHeaders(int fd, int64_t pos) {
  std::vector<FileHeaderInfo> files;
  for (int i = 0; i < kMaxHeaders; ++i) {
    // Room for the CRC and the longest number ReadVarint accepts, 4 + 10 bytes.
    std::vector<unsigned char> lead(14);
    const ssize_t got = ::pread(fd, lead.data(), lead.size(), pos);
    if (got < 6) break;
    // Cut to what was read, so that the zeros of the buffer are not taken for part of the size
    // near the end of the file.
    lead.resize(static_cast<size_t>(got));
    size_t at = 4;
    uint64_t size = 0;
    if (!ReadVarint(lead, at, size) || size == 0 || size > kMaxRar5HeaderSize) break;
    std::vector<unsigned char> header(static_cast<size_t>(size));
    if (::pread(fd, header.data(), header.size(), pos + static_cast<int64_t>(at)) != static_cast<ssize_t>(size))
      break;
    size_t field = 0;
    uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!ReadVarint(header, field, type) || !ReadVarint(header, field, flags)) break;
    if ((flags & 0x1) && !ReadVarint(header, field, extraSize)) break;
    if ((flags & 0x2) && !ReadVarint(header, field, dataSize)) break;
    // The field cursor now stands at the file flags, where Rar5FileHeader goes on reading.
    if (type == 2) files.push_back(Rar5FileHeader(header, flags, extraSize, dataSize, field));
    if (type == 5) break;  // end of archive
    // The size counts from after its own field, so `at` adds the CRC and that field: at 5, size 30
    // and 1000 data bytes move pos by 1035.
    pos += static_cast<int64_t>(at + size + dataSize);
  }
  return files;
}

}  // namespace

std::optional<ArchiveTraits> ProbeArchive(int fd) {
  std::vector<unsigned char> bytes(kSignatureSearch);
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
  if (got <= 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(got));
  static constexpr unsigned char kMark[] = {'R', 'a', 'r', '!', 0x1A, 0x07};
  // Stopping 8 bytes before the end keeps bytes[pos + 7] in range. A mark followed by other
  // version bytes is passed over and the search goes on.
  for (size_t pos = 0; pos + kRar5SignatureSize <= bytes.size(); ++pos) {
    if (std::memcmp(bytes.data() + pos, kMark, sizeof kMark) != 0) continue;
    const auto start = static_cast<int64_t>(pos);
    if (bytes[pos + 6] == 0x00)
      return ArchiveTraits{false, Rar4Flags(bytes, pos + kRar4SignatureSize), start + int64_t{kRar4SignatureSize}};
    if (bytes[pos + 6] == 0x01 && bytes[pos + 7] == 0x00)
      return ArchiveTraits{true, Rar5Flags(bytes, pos + kRar5SignatureSize), start + int64_t{kRar5SignatureSize}};
  }
  return std::nullopt;
}

std::vector<FileHeaderInfo> ReadFileHeaders(int fd, int64_t firstHeader, bool rar5) {
  return rar5 ? ReadRar5FileHeaders(fd, firstHeader) : ReadRar4FileHeaders(fd, firstHeader);
}

// Later volumes are taken to start with the signature itself, with no stub before it.
int64_t FirstHeaderOfVolume(bool rar5) { return rar5 ? kRar5SignatureSize : kRar4SignatureSize; }

std::string NextVolumeName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string lower = name;
  // Only comparisons use the lower-case copy; the result keeps the case of the given name.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.compare(dot, std::string::npos, ".rar") == 0) {
    // The digits of ".partNN" before ".rar", counted up keeping their width.
    size_t first = dot;
    while (first > 0 && std::isdigit(static_cast<unsigned char>(name[first - 1]))) --first;
    // Requiring five characters before the digits keeps first - 5 from wrapping below zero.
    if (first < dot && first >= 5 && lower.compare(first - 5, 5, ".part") == 0) {
      std::string next = name;
      size_t i = dot;
      while (i > first) {
        --i;
        if (next[i] != '9') {
          ++next[i];
          return next;
        }
        // A 9 turns to 0 and carries to the digit on its left: "part09" becomes "part10".
        next[i] = '0';
      }
      // All digits were 9 and are now 0, so the number grows by one digit: "part99" becomes
      // "part100".
      return next.substr(0, first) + "1" + next.substr(first);
    }
    return name.substr(0, dot) + (name[dot + 1] == 'R' ? ".R00" : ".r00");
  }
  if (name.size() == dot + 4 && std::isalpha(static_cast<unsigned char>(name[dot + 1])) &&
      std::isdigit(static_cast<unsigned char>(name[dot + 2])) && std::isdigit(static_cast<unsigned char>(name[dot + 3]))) {
    int number = (name[dot + 2] - '0') * 10 + (name[dot + 3] - '0') + 1;
    char letter = name[dot + 1];
    // After 99 the count restarts under the next letter, so "x.r99" leads to "x.s00".
    if (number == 100) {
      number = 0;
      ++letter;
    }
    std::string next = name.substr(0, dot + 1);
    next += letter;
    next += static_cast<char>('0' + number / 10);
    next += static_cast<char>('0' + number % 10);
    return next;
  }
  return {};
}

}  // namespace UnRar
