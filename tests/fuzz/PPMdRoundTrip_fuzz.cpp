// The PPMd encoder against its decoder: two bytes pick the order (2 to 16),
// the model memory (1 to 4 MB, so that longer inputs fill it) and the
// restoration method (restart or cut-off); the rest is encoded and decoded again. Anything but the
// same bytes is a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Exe/Archive/Engine/dozPPMDi1.h"
#include "FuzzKit.h"

namespace {

// Bytes in a memory stream and what the codec writes, kept.
struct Pass {
  Pass(const uint8_t* data, size_t size) {
    if (size > 0) source.WriteBuffer(data, static_cast<int32_t>(size));
    source.SetPosition(0);
    io.Read = [](TStream32& stream, uint8_t* buffer, int32_t count) { return stream.Read(buffer, count); };
    io.Write = [this](TStream32*&, const uint8_t* buffer, int32_t count) {
      out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
      return true;
    };
    io.Remaining = &remaining;
    io.Cancel = &cancel;
    remaining = static_cast<int64_t>(size);
  }
  TMemoryStream32 source;
  TMemoryStream32 sink;
  TStream32* output = &sink;
  TCodecIO io;
  std::string out;
  int64_t remaining = 0;
  bool cancel = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  ResetEngineContext();
  TPPMdParams params;
  params.Order = 2 + (data[0] & 0x0F) % 15;
  params.MemoryMB = 1 + (data[1] & 3);
  params.Restoration = (data[1] >> 2) & 1;
  const uint8_t* plain = data + 2;
  const size_t plainSize = size - 2;

  Pass encode(plain, plainSize);
  if (!PPMdEncode(encode.source, encode.output, encode.io, static_cast<int64_t>(plainSize), params.Header()))
    std::abort();
  Pass decode(reinterpret_cast<const uint8_t*>(encode.out.data()), encode.out.size());
  TDecodeParams entry;
  entry.Method = 98;
  entry.PackedSize = static_cast<int64_t>(encode.out.size());
  entry.UnpackedSize = entry.RunTotal = static_cast<int64_t>(plainSize);
  if (!PPMdDecode(decode.source, decode.output, decode.io, entry)) std::abort();
  if (decode.out.size() != plainSize || std::memcmp(decode.out.data(), plain, plainSize) != 0) std::abort();
  ResetEngineContext();
  return 0;
}
