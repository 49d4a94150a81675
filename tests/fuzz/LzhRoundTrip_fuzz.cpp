// The LZH encoder against its decoder: the input, after a first byte that
// picks the method (-lh5-, -lh6- or BH's) and the size of the encoder's
// reads, is encoded and, when it compressed, decoded again; anything but the
// same bytes is a fault.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "Exe/Archive/Engine/dozLzhDecode.h"
#include "Exe/Archive/Engine/dozLzhEncode.h"
#include "Exe/Archive/Engine/dozStreams.h"

namespace {

struct Method {
  TLzhEncoderParams params;
  int lhaBits;  // the window bits of the LHA method's decoder; 0 for the BH method
};
constexpr Method kMethods[] = {{kLh5EncoderParams, 13}, {kLh6EncoderParams, 15}, {kBh3EncoderParams, 0}};

std::string Encode(const Method& method, const uint8_t* data, size_t size, size_t piece) {
  size_t at = 0;
  std::string packed;
  int64_t remaining = int64_t{1} << 40;
  bool cancel = false;
  TCodecIO io;
  io.Read = [&](TStream32&, uint8_t* buffer, int32_t count) {
    const size_t n = std::min({static_cast<size_t>(count), piece, size - at});
    std::copy_n(data + at, n, buffer);
    at += n;
    return static_cast<int32_t>(n);
  };
  io.Write = [&](TStream32*&, const uint8_t* buffer, int32_t count) {
    packed.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
    return true;
  };
  io.Remaining = &remaining;
  io.Cancel = &cancel;
  TMemoryStream32 unused;
  TStream32* output = nullptr;
  const TLzhEncodeResult result = LzhEncode(method.params, unused, output, io, static_cast<int64_t>(size));
  return result == TLzhEncodeResult::Ok ? packed : std::string();
}

std::string Decode(const Method& method, const std::string& packed, size_t size) {
  TLzhStaticDecoder decoder;
  if (method.lhaBits != 0)
    decoder.SetupLha(method.lhaBits);
  else
    decoder.Setup(32, method.params.DictBits, method.params.PositionCountBits, lzhInputPlain);
  decoder.Start(static_cast<int64_t>(size));
  decoder.NextIn = reinterpret_cast<const uint8_t*>(packed.data());
  decoder.AvailIn = packed.size();
  decoder.InputEnded = true;
  std::string out;
  for (;;) {
    const TLzhDecodeStep step = decoder.Decode();
    out.append(reinterpret_cast<const char*>(decoder.Output()), decoder.OutputSize());
    if (step == TLzhDecodeStep::Done) return out;
    if (step != TLzhDecodeStep::OutputReady) std::abort();  // our own stream does not decode
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Method& method = kMethods[(data[0] & 0x0F) % std::size(kMethods)];
  const size_t piece = size_t{1} << (data[0] >> 4);  // 1 byte to 32 KiB reads
  const std::string packed = Encode(method, data + 1, size - 1, piece);
  if (packed.empty()) return 0;
  const std::string decoded = Decode(method, packed, size - 1);
  if (decoded.size() != size - 1 || std::memcmp(decoded.data(), data + 1, size - 1) != 0) std::abort();
  return 0;
}
