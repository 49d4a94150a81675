// bzip2 blocks decoded on two threads (the engine's block decoder, libbzip2
// for the blocks it does not take) against libbzip2 alone: neither may fault
// or hang, and the threads call the first stream whole exactly when libbzip2
// does, with the same bytes.
#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozUnBZipBlocks.h"

namespace {

constexpr size_t kOutputLimit = size_t{32} << 20;

struct TResult {
  std::string data;
  bool whole = false;
  bool tooLong = false;
};

TResult OnThreads(const uint8_t* data, size_t size) {
  TResult result;
  size_t at = 0;
  TBZip2BlocksIO io;
  io.Read = [&](uint8_t* buffer, size_t want) {
    const size_t n = std::min({want, size - at, size_t{5000}});
    std::copy_n(data + at, n, buffer);
    at += n;
    return n;
  };
  io.Write = [&](const uint8_t* bytes, size_t count) {
    if (result.data.size() + count > kOutputLimit) {
      result.tooLong = true;
      return false;
    }
    result.data.append(reinterpret_cast<const char*>(bytes), count);
    return true;
  };
  result.whole = DecodeBZip2Blocks(io, 2, false) == TBZip2BlocksResult::Done;
  return result;
}

TResult Library(const uint8_t* data, size_t size) {
  TResult result;
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return result;
  stream.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
  stream.avail_in = static_cast<unsigned>(size);
  std::vector<char> piece(65536);
  for (;;) {
    stream.next_out = piece.data();
    stream.avail_out = static_cast<unsigned>(piece.size());
    const int code = BZ2_bzDecompress(&stream);
    const size_t produced = piece.size() - stream.avail_out;
    if (result.data.size() + produced > kOutputLimit) {
      result.tooLong = true;
      break;
    }
    result.data.append(piece.data(), produced);
    if (code == BZ_STREAM_END) result.whole = true;
    if (code != BZ_OK || (produced == 0 && stream.avail_in == 0)) break;
  }
  BZ2_bzDecompressEnd(&stream);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TResult library = Library(data, size);
  const TResult threads = OnThreads(data, size);
  if (library.tooLong || threads.tooLong) return 0;
  if (library.whole != threads.whole || (library.whole && threads.data != library.data)) std::abort();
  return 0;
}
