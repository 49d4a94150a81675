// The ALZ stream decoder of libQuillet, fed in pieces: the first byte picks
// the input piece size, the second the output room per call and the decoding
// mode; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Quillet/QuilletStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned inputPiece = 1u + data[0] * 64u;
  const unsigned outputRoom = 1u + (data[1] & 0x7F) * 1024u;
  const int small = data[1] >> 7;
  QuilletStream stream{};
  if (QuilletDecompressInit(&stream, 0, small) != QUILLET_OK) return 0;
  std::vector<char> output(outputRoom);
  const char* next = reinterpret_cast<const char*>(data + 2);
  size_t left = size - 2;
  uint64_t produced = 0;
  for (int calls = 0; calls < 1 << 20 && produced < (uint64_t{64} << 20); ++calls) {
    if (stream.avail_in == 0 && left > 0) {
      stream.next_in = next;
      stream.avail_in = static_cast<unsigned>(left < inputPiece ? left : inputPiece);
      next += stream.avail_in;
      left -= stream.avail_in;
    }
    stream.next_out = output.data();
    stream.avail_out = outputRoom;
    const unsigned inBefore = stream.avail_in;
    const int result = QuilletDecompress(&stream);
    produced += outputRoom - stream.avail_out;
    if (result != QUILLET_OK) break;
    if (stream.avail_out == outputRoom && stream.avail_in == inBefore && left == 0) break;
  }
  QuilletDecompressEnd(&stream);
  return 0;
}
