// Raw deflate through the stream the ZIP extractor reads with, once through
// the fast library and once through zlib: neither may fault, and where both
// reach the end of the data they give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzKit.h"

namespace {

struct TResult {
  std::string data;
  bool ended = false;
};

TResult Inflate(const uint8_t* data, size_t size, bool libraries, int32_t chunk) {
  EngineContext().UseDeflateLibraries = libraries;
  TMemoryStream32 source;
  if (size > 0) source.WriteBuffer(data, static_cast<int32_t>(size));
  source.SetPosition(0);
  TResult result;
  TDecompressStream inflate(source, -15);
  std::vector<char> buffer(32768);
  while (result.data.size() < (size_t{16} << 20)) {
    const int32_t got = inflate.ReadChunked(buffer.data(), chunk, static_cast<int32_t>(buffer.size()));
    if (got <= 0) break;
    result.data.append(buffer.data(), static_cast<size_t>(got));
    if (inflate.EndOfStream()) break;
  }
  result.ended = inflate.EndOfStream();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ResetEngineContext();
  // The first byte picks the size of the input pieces.
  const int32_t chunk = 1 + data[0] * 257;
  const TResult fast = Inflate(data + 1, size - 1, true, chunk);
  const TResult zlib = Inflate(data + 1, size - 1, false, chunk);
  if (fast.ended && zlib.ended && fast.data != zlib.data) std::abort();
  ResetEngineContext();
  return 0;
}
