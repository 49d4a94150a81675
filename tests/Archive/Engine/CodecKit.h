// Helpers for the decoder tests: an in-memory TCodecIO, a walk over the local
// headers of a ZIP file, an LSB-first bit writer for hand-built streams,
// sample data and peer archives made at test time.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozInflate64.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "TestKit/TestKit.h"

namespace CodecKit {

// Data deflated by zlib without a header (the raw stream of ZIP method 8).
inline std::string RawDeflate(const std::string& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A fresh engine context around each test, and a temporary folder.
class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }
  TestKit::TempDir dir;
};

// Packed bytes in a memory stream and the decoded bytes in a string; the
// writes feed the engine's CRC-32 register as the component's write path does.
class MemoryCodec {
 public:
  explicit MemoryCodec(const std::string& packed, size_t writeLimit = SIZE_MAX) {
    archive.WriteBuffer(packed.data(), static_cast<int32_t>(packed.size()));
    archive.SetPosition(0);
    io.Read = [this](TStream32& stream, uint8_t* buffer, int32_t count) {
      ++reads;
      return stream.Read(buffer, count);
    };
    io.Write = [this, writeLimit](TStream32*&, const uint8_t* buffer, int32_t count) {
      if (out.size() + static_cast<size_t>(count) > writeLimit) return false;
      out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
      UpdateCrc(32, buffer, static_cast<size_t>(count));
      return true;
    };
    io.Progress = [this](int64_t, int64_t done) { lastProgress = done; };
    io.Remaining = &remaining;
    io.Cancel = &cancel;
    remaining = static_cast<int64_t>(packed.size());
  }

  TMemoryStream32 archive;
  TMemoryStream32 sink;
  TStream32* output = &sink;
  std::string out;
  TCodecIO io;
  int64_t remaining = 0;
  int64_t lastProgress = 0;
  bool cancel = false;
  int reads = 0;
};

struct ZipEntry {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosDateTime = 0;
  uint32_t crc = 0;
  uint64_t packed = 0;
  uint64_t unpacked = 0;
  size_t dataOffset = 0;
};

inline uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
inline uint32_t Le32(const std::string& s, size_t at) {
  return Le16(s, at) | static_cast<uint32_t>(Le16(s, at + 2)) << 16;
}

// The entries of a ZIP file written with sizes in its local headers.
inline std::vector<ZipEntry> WalkLocalHeaders(const std::string& zip) {
  std::vector<ZipEntry> entries;
  size_t at = 0;
  while (at + 30 <= zip.size() && Le32(zip, at) == 0x04034B50u) {
    ZipEntry e;
    e.flags = Le16(zip, at + 6);
    e.method = Le16(zip, at + 8);
    e.dosDateTime = Le32(zip, at + 10);
    e.crc = Le32(zip, at + 14);
    e.packed = Le32(zip, at + 18);
    e.unpacked = Le32(zip, at + 22);
    const size_t nameLength = Le16(zip, at + 26);
    const size_t extraLength = Le16(zip, at + 28);
    e.name = zip.substr(at + 30, nameLength);
    e.dataOffset = at + 30 + nameLength + extraLength;
    at = e.dataOffset + e.packed;
    entries.push_back(e);
  }
  return entries;
}

inline std::string EntryData(const std::string& zip, const ZipEntry& e) {
  return zip.substr(e.dataOffset, e.packed);
}

// Bits least significant first, as DEFLATE, implode, shrink and reduce send them.
class BitWriter {
 public:
  void Put(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      if (bit_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() = static_cast<char>(bytes_.back() | (1 << bit_));
      bit_ = (bit_ + 1) & 7;
    }
  }
  // A prefix code, most significant bit first.
  void PutCode(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Put((code >> i) & 1, 1);
  }
  void AlignToByte() { bit_ = 0; }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  unsigned bit_ = 0;
};

// Canonical codes (most significant bit first) for code lengths.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (unsigned length = 1; length <= 15; ++length) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == length) codes[s] = code++;
    code <<= 1;
  }
  return codes;
}

// Text with repetition at short and long distances and some noise.
inline std::string MixedData(size_t size, uint32_t seed = 12345) {
  std::string data;
  data.reserve(size);
  uint32_t noise = seed;
  auto next = [&] { return noise = noise * 1103515245u + 12345u; };
  while (data.size() < size) {
    const uint32_t pick = next() >> 28;
    if (pick < 6) {
      data += "record " + std::to_string((next() >> 16) % 5000) + " holds value " +
              std::to_string(next() >> 20) + ";\n";
    } else if (pick < 9 && data.size() > 70000) {
      // A long-distance repeat, beyond a 32 KB window.
      const size_t from = data.size() - 40000 - (next() >> 20) % 25000;
      data += data.substr(from, 200 + (next() >> 24));
    } else {
      for (int i = 0; i < 24; ++i) data += static_cast<char>(next() >> 24);
    }
  }
  data.resize(size);
  return data;
}

// Makes a ZIP of one file with 7zz and the given switches; "" when 7zz fails.
inline std::string SevenZipArchive(const TestKit::TempDir& dir, const std::string& data,
                                   const std::vector<std::string>& switches,
                                   const std::string& name = "data.bin") {
  TestKit::WriteFile(dir.file(name), data);
  std::vector<std::string> argv = {"7zz", "a", "-tzip", "-bd", "-mmt=1"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  argv.push_back("out.zip");
  argv.push_back(name);
  std::remove(dir.file("out.zip").c_str());
  if (TestKit::RunTool(argv, dir.path()).exitCode != 0) return "";
  return TestKit::ReadFile(dir.file("out.zip"));
}

// A ZIP of one entry with the given method, flags and packed data, CRC and
// unpacked size; stored sizes in the local and central headers.
inline std::string SingleEntryZip(const std::string& name, uint16_t method, uint16_t flags,
                                  const std::string& packed, uint32_t crc, uint32_t unpacked) {
  auto le16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto le32 = [&](std::string& s, uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
  };
  std::string zip;
  le32(zip, 0x04034B50u);
  le16(zip, 20);
  le16(zip, flags);
  le16(zip, method);
  le32(zip, 0x00210000u);  // 1980-01-01 00:00
  le32(zip, crc);
  le32(zip, static_cast<uint32_t>(packed.size()));
  le32(zip, unpacked);
  le16(zip, static_cast<uint32_t>(name.size()));
  le16(zip, 0);
  zip += name + packed;
  const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
  std::string central;
  le32(central, 0x02014B50u);
  le16(central, 20);
  le16(central, 20);
  le16(central, flags);
  le16(central, method);
  le32(central, 0x00210000u);
  le32(central, crc);
  le32(central, static_cast<uint32_t>(packed.size()));
  le32(central, unpacked);
  le16(central, static_cast<uint32_t>(name.size()));
  le16(central, 0);
  le16(central, 0);
  le16(central, 0);
  le16(central, 0);
  le32(central, 0);
  le32(central, 0);
  central += name;
  zip += central;
  le32(zip, 0x06054B50u);
  le16(zip, 0);
  le16(zip, 0);
  le16(zip, 1);
  le16(zip, 1);
  le32(zip, static_cast<uint32_t>(central.size()));
  le32(zip, centralOffset);
  le16(zip, 0);
  return zip;
}

// Runs a peer's test command on an archive file; true when it reports success.
inline bool PeerAccepts(const std::vector<std::string>& argv, const std::string& cwd,
                        std::string* output = nullptr) {
  const auto result = TestKit::RunTool(argv, cwd);
  if (output != nullptr) *output = result.output;
  return result.exitCode == 0;
}

}  // namespace CodecKit
