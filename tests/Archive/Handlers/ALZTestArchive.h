// Writes small ALZ archives for the handler tests: stored, deflate and
// method-1 entries (the block stream, or a plain bzip2 stream), every size
// width, traditional encryption, comment records, sets cut into volumes and
// self-extractors.
#pragma once

#include "Exe/Archive/ArchiveFuncs_Deflate.h"
#include "Exe/Archive/Engine/dozCrypt.h"
#include "Platform/CodePage.h"
#include "tests/Quillet/BlockStreamKit.h"

#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ALZTest {

// 2024-05-17 13:45:30 as a packed DOS date-time.
inline constexpr uint32_t kDosDateTime =
    ((2024u - 1980) << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 15u;

inline const std::string kArchiveHeader("ALZ\x01\x0a\x00\x00\x00", 8);
// The end record with the trailer of the last volume, as archivers write it.
inline const std::string kEnd = std::string("CLZ\x01", 4) + std::string(8, '\0') + "CLZ\x02";

enum Method : uint16_t { Stored = 0, BlockStream = 1, Deflate = 2 };

struct Entry {
  std::string name{};  // UTF-8; stored in CP949 unless rawName is set
  std::string data{};
  uint16_t method = Stored;
  int width = 4;             // of the size fields; 0 writes none
  std::string password{};    // empty: not encrypted
  bool plainBzip2 = false;   // method 1 as a standard bzip2 stream
  uint8_t attributes = 0x20;
  std::string rawName{};     // stored as is when not empty
  std::string spare{};       // bytes after the packed data, counted in its size
  // Overrides of what the header says (damage).
  int64_t sizeOverride = -1;
  int64_t crcOverride = -1;
};

inline void Put(std::string& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += char(value >> (8 * i));
}

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline uint32_t Crc32(const std::string& data) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// Traditional ZIP encryption of the 12-byte header (check byte CRC >> 24) and
// the packed bytes.
inline std::string Encrypt(const std::string& password, uint32_t crc, const std::string& packed) {
  std::mt19937 random(crc);
  std::string plain;
  for (int i = 0; i < 11; ++i) plain += char(random());
  plain += char(crc >> 24);
  plain += packed;
  TZipCryptKeys keys;
  ZipCryptInitKeys(keys, QByteArrayView(password.data(), qsizetype(password.size())));
  std::string out;
  for (const char c : plain) {
    out += char(uint8_t(c) ^ KeyStreamByte(keys));
    UpdateKeys(keys, uint8_t(c));
  }
  return out;
}

inline std::string Packed(const Entry& e) {
  switch (e.method) {
    case Deflate: return RawDeflate(e.data);
    case BlockStream:
      return e.plainBzip2 ? BlockStreamKit::CompressBzip2(e.data, 9) : BlockStreamKit::MakeStream(e.data);
    default: return e.data;
  }
}

inline std::string FileRecord(const Entry& e) {
  const std::string name = e.rawName.empty() ? Platform::Utf8ToLegacy(e.name) : e.rawName;
  const uint32_t crc = e.crcOverride >= 0 ? uint32_t(e.crcOverride) : Crc32(e.data);
  const std::string packed = Packed(e) + e.spare;
  const uint64_t size = e.sizeOverride >= 0 ? uint64_t(e.sizeOverride) : e.data.size();
  std::string out = "BLZ\x01";
  Put(out, name.size(), 2);
  Put(out, e.attributes, 1);
  Put(out, kDosDateTime, 4);
  Put(out, uint64_t(e.width) << 4 | (e.password.empty() ? 0 : 1), 2);
  if (e.width > 0) {
    Put(out, e.method, 2);
    Put(out, crc, 4);
    Put(out, packed.size(), e.width);
    Put(out, size, e.width);
  }
  out += name;
  return out + (e.password.empty() ? packed : Encrypt(e.password, crc, packed));
}

inline std::string CommentRecord(int32_t index, const std::string& text) {
  std::string out = "ELZ\x01";
  Put(out, uint32_t(index), 4);
  Put(out, text.size(), 2);
  return out + text;
}

inline std::string Archive(const std::vector<std::string>& records) {
  std::string out = kArchiveHeader;
  for (const std::string& r : records) out += r;
  return out + kEnd;
}

inline std::string Archive(const std::vector<Entry>& entries) {
  std::vector<std::string> records;
  for (const Entry& e : entries) records.push_back(FileRecord(e));
  return Archive(records);
}

// Cuts an archive into volumes at the given offsets of the archive: the
// first volume keeps the start, every later
// one begins with an 8-byte header, and every volume but the last ends with a
// 16-byte trailer whose last bytes "CLZ" 0x03 say that the set goes on (the
// last one ends with the archive's own end).
inline std::vector<std::string> SplitVolumes(const std::string& archive, const std::vector<size_t>& cuts) {
  std::vector<std::string> volumes;
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : archive.size();
    std::string volume;
    if (i > 0) {
      volume = std::string("ALZ\x01\x0a\x00", 6);
      Put(volume, i, 2);
    }
    volume += archive.substr(from, to - from);
    if (i < cuts.size()) volume += std::string(12, '\0') + "CLZ\x03";
    volumes.push_back(volume);
    from = to;
  }
  return volumes;
}

// A self-extractor: a program image starting "MZP" with the archive after it.
inline std::string SelfExtractor(const std::string& archive, size_t stubSize = 1000) {
  std::string stub = "MZP";
  stub.resize(stubSize, '\x90');
  return stub + archive;
}

}  // namespace ALZTest
