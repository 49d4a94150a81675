// Data for the RAR tests: text (Korean too), noise, code-like bytes, slowly
// changing samples, and a user's tree of them to pack.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RarTestEncoder.h"

namespace RarTest {

inline Bytes Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"압축", "archive", "window", "table", "filter", "block", "stream",
                                       "the", "of", "and", "파일", "entry", "solid", "data", "\n"};
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    const std::string word = kWords[random() % 15];
    out.insert(out.end(), word.begin(), word.end());
    out.push_back(' ');
  }
  out.resize(size);
  return out;
}

inline Bytes Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// Code-like bytes: calls and jumps with nearby targets, ARM branches, and
// text between them.
inline Bytes Machine(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    switch (random() % 4) {
      case 0:
      case 1: {
        out.push_back(random() % 2 ? 0xE8 : 0xE9);
        const int32_t target = static_cast<int32_t>(random() % 200000) - 100000;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(target >> (8 * i)));
        break;
      }
      case 2:
        while (out.size() % 4) out.push_back(0);
        for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(random()));
        out.push_back(0xEB);
        break;
      default:
        for (int i = 0; i < 6; ++i) out.push_back(static_cast<uint8_t>("mov eax"[random() % 7]));
    }
  }
  out.resize(size);
  return out;
}

// Interleaved samples that change slowly (the delta filter's kind of data).
inline Bytes Samples(size_t size, unsigned channels, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  std::vector<int> level(channels, 128);
  for (size_t i = 0; i < size; ++i) {
    int& v = level[i % channels];
    v = (v + static_cast<int>(random() % 7) - 3) & 0xFF;
    out[i] = static_cast<uint8_t>(v);
  }
  return out;
}

// Stretches of noise, of a few letters and of counting bytes: varied
// enough to fill a PPMd model's memory quickly.
inline Bytes Mixed(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    const unsigned kind = random() % 3;
    const unsigned length = 1 + random() % 3000;
    for (unsigned i = 0; i < length; ++i) {
      out.push_back(kind == 0 ? static_cast<uint8_t>(random()) : kind == 1 ? "abcdefgh"[random() % 8] : static_cast<uint8_t>(i * 7));
    }
  }
  out.resize(size);
  return out;
}

// Hundreds of files in nested folders, Korean names, empty files and an
// empty folder; text, code and noise.
inline std::vector<ArchiveEntry> UserTree(bool asciiNames) {
  std::vector<ArchiveEntry> entries;
  std::mt19937 random(60);
  const std::string korean = asciiNames ? "docs" : "문서";
  entries.push_back({korean, {}, true});
  entries.push_back({"empty folder", {}, true});
  for (int i = 0; i < 240; ++i) {
    const std::string folder = i % 3 == 0 ? korean + "/" : i % 3 == 1 ? "src/lib/" : "";
    const std::string name = folder + (asciiNames ? "file" : "파일") + std::to_string(i) + ".txt";
    Bytes data;
    switch (i % 5) {
      case 0:
        data = Text(random() % 20000, static_cast<uint32_t>(i));
        break;
      case 1:
        data = Machine(random() % 30000, static_cast<uint32_t>(i));
        break;
      case 2:
        data = Noise(random() % 3000, static_cast<uint32_t>(i));
        break;
      case 3:
        break;  // empty
      default:
        data = Text(100 + random() % 500, 7);  // alike: solid archives gain
    }
    entries.push_back({name, data});
  }
  entries.push_back({"src/lib/stored.bin", Noise(5000, 61), false, true});
  Bytes code = Machine(100000, 62);
  entries.push_back({"src/app.exe", code, false, false, {{UnRar::RarFilterKind::E8E9, 0, code.size()}}});
  Bytes audio = Samples(50000, 2, 63);
  entries.push_back({"src/sound.raw", audio, false, false, {{UnRar::RarFilterKind::Delta, 0, audio.size(), 2}}});
  return entries;
}

}  // namespace RarTest
