// Helpers of the LZH tests: sample files, archives made by the peer archiver
// at test time, the peer lister's view of an archive, and walks over our own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozLzh.h"
#include "Exe/Archive/Engine/dozLzhDecode.h"
#include "Exe/Archive/Engine/dozLzhEncode.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "TestKit/TestKit.h"

namespace LzhKit {

// The files every peer archive holds, relative to the source folder.
struct SampleFile {
  std::string Name;  // with "/"
  std::string Data;
};

// An entry as the peer lister shows it.
struct PeerEntry {
  std::string Name;  // with "/"
  std::string Method;
  long long Packed = 0;
  long long Size = 0;
  std::string Crc;  // four lower-case hex digits
};


// A small reproducible source of the tests' random choices.
struct Lcg {
  uint32_t Seed;
  uint32_t Next() {
    Seed = Seed * 1103515245u + 12345u;
    return Seed >> 8;
  }
};

namespace detail {

// Text with long-range repeats, so that matches reach far back.
inline std::string LongText() {
  std::string text;
  for (int i = 0; i < 12000; ++i) {
    text += "line " + std::to_string(i * 7919 % 10007) + " of the sample text";
    text += (i % 13 == 0) ? " with a longer tail that repeats now and then\n" : "\n";
  }
  return text;
}

inline std::string NoiseBytes(size_t size, uint32_t seed) {
  Lcg rng{seed};
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(rng.Next() >> 15);
  return data;
}

}  // namespace detail

inline const std::vector<SampleFile>& SampleFiles() {
  static const std::vector<SampleFile> files = {
      {"a.txt", "hello\n"},
      {"text.txt", std::string(3000, 'x') + "The quick brown fox jumps over the lazy dog.\n"},
      {"big.txt", detail::LongText()},
      {"rand.bin", detail::NoiseBytes(7000, 17)},
      {"sub/deep/in.txt", "inside a folder, inside a folder, inside a folder\n"},
      // Noise repeated 30000 bytes back: matches far beyond an 8 KB window.
      {"far.bin", detail::NoiseBytes(30000, 5) + detail::NoiseBytes(30000, 5) + detail::NoiseBytes(30000, 5)},
  };
  return files;
}

inline void WriteSampleFiles(const std::string& dir) {
  for (const SampleFile& file : SampleFiles()) TestKit::WriteFile(dir + "/" + file.Name, file.Data);
}

inline std::vector<PeerEntry> PeerListing(const std::string& archive) {
  const TestKit::ToolResult result = TestKit::RunTool({"lhasa", "v", archive});
  std::vector<PeerEntry> entries;
  // [generic]   6   6 100.0% -lh0- 5a34 Dec 12 20:05 a.txt (the date may be blank)
  static const std::regex line(
      R"(^\S.*?\s(\d+)\s+(\d+)\s+\S+%?\s+(-l..-)\s+([0-9a-f]{4})\s+(?:\S+\s+\S+\s+\S+\s+)?(.*)$)");
  std::istringstream lines(result.output);
  std::string text;
  std::smatch m;
  while (std::getline(lines, text)) {
    if (!std::regex_match(text, m, line)) continue;
    entries.push_back({m[5], m[3], std::stoll(m[1]), std::stoll(m[2]), m[4]});
  }
  return entries;
}

inline std::vector<TLzhEntry> WalkFile(const std::string& archive, TLzhReadStatus& last) {
  TFileStream32 stream(archive, fmOpenRead);
  TLzhWalker walker(stream, 0);
  std::vector<TLzhEntry> entries;
  TLzhEntry entry;
  while ((last = walker.Next(entry)) == TLzhReadStatus::Ok) entries.push_back(entry);
  return entries;
}

inline std::string EntryData(const std::string& archive, const TLzhEntry& entry) {
  return TestKit::ReadFile(archive).substr(static_cast<size_t>(entry.DataOffset),
                                           static_cast<size_t>(entry.DataSize));
}

inline bool MakePeerArchive(const std::string& dir, const std::string& archive, int level, int method) {
  std::vector<std::string> argv = {"jlha",
                                   "a" + std::to_string(level) + "o" + std::to_string(method), archive};
  for (const SampleFile& file : SampleFiles()) argv.push_back(file.Name);
  return TestKit::RunTool(argv, dir).exitCode == 0;
}

inline std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
  return text;
}


// The folder of the peer archives t<level><method>.lzh (levels 0 to 2,
// methods 5 to 7) over the sample files, and d.lzh with folder entries, made
// once per test program; "" when the peer archiver is missing or fails.
inline const std::string& PeerArchives() {
  static TestKit::TempDir dir;
  static const std::string path = [] {
    if (!TestKit::HaveTool("jlha")) return std::string();
    WriteSampleFiles(dir.file("src"));
    for (int level = 0; level <= 2; ++level)
      for (int method = 5; method <= 7; ++method)
        if (!MakePeerArchive(dir.file("src"), dir.file("t" + std::to_string(level) +
                                                       std::to_string(method) + ".lzh"),
                             level, method))
          return std::string();
    if (TestKit::RunTool({"jlha", "a1", dir.file("d.lzh"), "sub"}, dir.file("src")).exitCode != 0)
      return std::string();
    return dir.path();
  }();
  return path;
}


// Feeds `packed` to a started decoder in pieces of `piece` bytes and collects
// its output; the last step (Done or DataError) comes back in `last`.
inline std::string FeedDecoder(TLzhStreamDecoder& decoder, const std::string& packed, size_t piece,
                               TLzhDecodeStep& last) {
  std::string out;
  size_t at = 0;
  decoder.AvailIn = 0;
  decoder.InputEnded = false;
  for (;;) {
    last = decoder.Decode();
    if (last == TLzhDecodeStep::NeedInput) {
      if (at >= packed.size()) {
        decoder.InputEnded = true;
        continue;
      }
      const size_t n = std::min(piece, packed.size() - at);
      decoder.NextIn = reinterpret_cast<const uint8_t*>(packed.data()) + at;
      decoder.AvailIn = n;
      at += n;
      continue;
    }
    out.append(reinterpret_cast<const char*>(decoder.Output()), decoder.OutputSize());
    if (last != TLzhDecodeStep::OutputReady) return out;
  }
}

// Decodes the static-Huffman data of an LHA method of `windowBits`.
inline std::string DecodeStatic(const std::string& packed, int windowBits, int64_t size, size_t piece,
                                TLzhDecodeStep& last) {
  TLzhStaticDecoder decoder;
  if (!decoder.SetupLha(windowBits)) {
    last = TLzhDecodeStep::DataError;
    return std::string();
  }
  decoder.Start(size);
  return FeedDecoder(decoder, packed, piece, last);
}

inline uint16_t Crc16Of(const std::string& data) {
  return UpdateCrc16(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// Our encoder's stream of `data` ("" when it did not compress).
inline std::string EncodeToString(const TLzhEncoderParams& params, const std::string& data) {
  size_t at = 0;
  std::string packed;
  TCodecIO io;
  io.Read = [&](TStream32&, uint8_t* buffer, int32_t count) {
    const size_t n = std::min(static_cast<size_t>(count), data.size() - at);
    std::copy_n(data.data() + at, n, buffer);
    at += n;
    return static_cast<int32_t>(n);
  };
  io.Write = [&](TStream32*&, const uint8_t* buffer, int32_t count) {
    packed.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
    return true;
  };
  TMemoryStream32 unused;
  TStream32* output = nullptr;
  return LzhEncode(params, unused, output, io, static_cast<int64_t>(data.size())) == TLzhEncodeResult::Ok
             ? packed
             : std::string();
}

// Bits, most significant first, as the stream holds them.
class BitWriter {
 public:
  BitWriter& Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
      if (++used_ == 8) {
        bytes_.push_back(static_cast<char>(acc_));
        used_ = 0;
        acc_ = 0;
      }
    }
    return *this;
  }
  std::string Bytes() const {
    std::string out = bytes_;
    if (used_ > 0) out.push_back(static_cast<char>(acc_ << (8 - used_)));
    return out;
  }

 private:
  std::string bytes_;
  uint8_t acc_ = 0;
  int used_ = 0;
};

// The older plain LZSS methods, encoded greedily for tests: "-lzs-" (2 KB
// ring of blanks, bit stream) or "-lz5-" (4 KB ring with its start pattern
// and zeros where the first bytes go, flag bytes). Matches name absolute ring
// positions; a match may run into the bytes it writes. Slow: for a few
// kilobytes of data.
inline std::string EncodeLzss(const std::string& data, bool lz5) {
  const size_t ringSize = lz5 ? 4096 : 2048;
  const size_t longest = lz5 ? 18 : 17;
  const size_t shortest = lz5 ? 3 : 2;
  std::string ring(ringSize, ' ');
  if (lz5) {
    size_t at = 0;
    for (int value = 0; value < 256; ++value) ring.replace(at, 13, 13, static_cast<char>(value)), at += 13;
    for (int value = 0; value < 256; ++value) ring[at++] = static_cast<char>(value);
    for (int value = 255; value >= 0; --value) ring[at++] = static_cast<char>(value);
    ring.replace(at, 128, 128, '\0');
    ring.replace(ringSize - longest, longest, longest, '\0');
  }
  size_t write = ringSize - longest;
  struct Item { bool Literal; uint32_t Value; size_t Length; };
  std::vector<Item> items;
  for (size_t pos = 0; pos < data.size();) {
    const size_t most = std::min(longest, data.size() - pos);
    size_t bestLength = 0, bestFrom = 0;
    for (size_t from = 0; from < ringSize && bestLength < most; ++from) {
      size_t length = 0;
      for (; length < most; ++length) {
        const size_t q = (from + length) % ringSize;
        const size_t written = (q + ringSize - write) % ringSize;
        if ((written < length ? data[pos + written] : ring[q]) != data[pos + length]) break;
      }
      if (length > bestLength) bestLength = length, bestFrom = from;
    }
    const size_t taken = bestLength >= shortest ? bestLength : 1;
    items.push_back(taken > 1 ? Item{false, static_cast<uint32_t>(bestFrom), taken}
                              : Item{true, static_cast<uint8_t>(data[pos]), 1});
    for (size_t i = 0; i < taken; ++i) ring[(write + i) % ringSize] = data[pos + i];
    write = (write + taken) % ringSize;
    pos += taken;
  }
  if (!lz5) {
    BitWriter bits;
    for (const Item& item : items)
      item.Literal ? bits.Put(1, 1).Put(item.Value, 8)
                   : bits.Put(0, 1).Put(item.Value, 11).Put(static_cast<uint32_t>(item.Length - shortest), 4);
    return bits.Bytes();
  }
  std::string out;
  for (size_t group = 0; group < items.size(); group += 8) {
    uint8_t flags = 0;
    std::string body;
    for (size_t i = group; i < std::min(group + 8, items.size()); ++i) {
      const Item& item = items[i];
      if (item.Literal) {
        flags |= static_cast<uint8_t>(1u << (i - group));
        body.push_back(static_cast<char>(item.Value));
      } else {
        body.push_back(static_cast<char>(item.Value & 0xFF));
        body.push_back(static_cast<char>(((item.Value >> 4) & 0xF0) | (item.Length - shortest)));
      }
    }
    out.push_back(static_cast<char>(flags));
    out += body;
  }
  return out;
}

}  // namespace LzhKit
