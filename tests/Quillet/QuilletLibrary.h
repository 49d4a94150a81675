// Loads the built libQuillet.so by path with dlopen, as the ALZ handler loads it
// by name, and drives a whole stream through its three exports.
#pragma once

#include "Quillet/QuilletStream.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace QuilletTest {

struct Library {
  void* handle = nullptr;
  QuilletDecompressInitFunc init = nullptr;
  QuilletDecompressFunc decompress = nullptr;
  QuilletDecompressEndFunc end = nullptr;

  // Loaded once for the whole test program and kept, as the program keeps it.
  static const Library& Get() {
    static const Library library = Load();
    return library;
  }

 private:
  // Every test needs the library: without it the program stops with the reason.
  static Library Load() {
    Library l;
    l.handle = dlopen(QUILLET_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (l.handle) {
      l.init = reinterpret_cast<QuilletDecompressInitFunc>(dlsym(l.handle, "QuilletDecompressInit"));
      l.decompress = reinterpret_cast<QuilletDecompressFunc>(dlsym(l.handle, "QuilletDecompress"));
      l.end = reinterpret_cast<QuilletDecompressEndFunc>(dlsym(l.handle, "QuilletDecompressEnd"));
    }
    if (!l.init || !l.decompress || !l.end) {
      std::fprintf(stderr, "cannot use %s: %s\n", QUILLET_LIBRARY_PATH, dlerror());
      std::abort();
    }
    return l;
  }
};

inline uint64_t TotalIn(const QuilletStream& s) { return (uint64_t{s.total_in_hi32} << 32) | s.total_in_lo32; }
inline uint64_t TotalOut(const QuilletStream& s) { return (uint64_t{s.total_out_hi32} << 32) | s.total_out_lo32; }

struct Decoded {
  int result = 0;      // the last result: 4 at a clean end
  std::string output;
  uint64_t totalIn = 0;
  uint64_t totalOut = 0;
  size_t unusedInput = 0;  // input bytes left over after the last call
  bool stalled = false;    // a call that neither consumed nor produced while it could have
};

struct Feeding {
  size_t inChunk = SIZE_MAX;  // input bytes offered per refill
  size_t outChunk = 1 << 20;  // output space per call
  int small = 0;
  size_t maxOutput = SIZE_MAX;  // stop when this much has come out
};

// Decodes `stream`, offering input and output space in the given pieces, until
// a non-zero result, the end of the input, a stall or maxOutput.
inline Decoded DecodeWith(const std::string& stream, const Feeding& feeding) {
  const Library& lib = Library::Get();
  Decoded d;
  QuilletStream s{};
  EXPECT_EQ(lib.init(&s, 0, feeding.small), QUILLET_OK);
  size_t offered = 0;
  std::vector<char> buffer(feeding.outChunk);
  for (;;) {
    if (s.avail_in == 0 && offered < stream.size()) {
      const size_t n = std::min(feeding.inChunk, stream.size() - offered);
      s.next_in = stream.data() + offered;
      s.avail_in = static_cast<unsigned int>(n);
      offered += n;
    }
    s.next_out = buffer.data();
    s.avail_out = static_cast<unsigned int>(buffer.size());
    const unsigned int inBefore = s.avail_in;
    d.result = lib.decompress(&s);
    const size_t produced = buffer.size() - s.avail_out;
    d.output.append(buffer.data(), produced);
    if (d.result != QUILLET_OK) break;
    if (s.avail_in == 0 && offered == stream.size() && produced < buffer.size()) break;  // needs more input
    if (produced == 0 && s.avail_in == inBefore) {
      d.stalled = true;
      break;
    }
    if (d.output.size() >= feeding.maxOutput) break;
  }
  d.totalIn = TotalIn(s);
  d.totalOut = TotalOut(s);
  d.unusedInput = s.avail_in + (stream.size() - offered);
  EXPECT_EQ(lib.end(&s), QUILLET_OK);
  return d;
}

inline Decoded Decode(const std::string& stream, int small = 0) {
  Feeding feeding;
  feeding.small = small;
  return DecodeWith(stream, feeding);
}

}  // namespace QuilletTest
