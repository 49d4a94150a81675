// The ZIP entry decoders on their own: shrink, reduce, implode, deflate (one
// stream, streams in a row, gzip members), Deflate64, bzip2 and PPMd. The
// first byte picks the decoder, the next two the entry flags, the next three
// the unpacked size; the rest is the packed data.
#include <cstdint>

#include "Exe/Archive/Engine/dozPPMDi1.h"
#include "Exe/Archive/Engine/dozUnBZip.h"
#include "Exe/Archive/Engine/dozUnZIPShrink.h"
#include "FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 6;
  if (size < kHead) return 0;
  ResetEngineContext();
  EngineContext().UseDeflateLibraries = (data[0] & 0x80) != 0;
  FuzzKit::MemoryCodec codec(data + kHead, size - kHead);
  TDecodeParams params;
  params.Flags = static_cast<uint16_t>(data[1] | data[2] << 8);
  params.UnpackedSize = data[3] | data[4] << 8 | data[5] << 16;
  params.PackedSize = static_cast<int64_t>(size - kHead);
  params.RunTotal = params.UnpackedSize;
  TGzipMemberFields gzip;
  try {
    switch (data[0] & 0x7F) {
      case 0: UnshrinkDecode(codec.archive, codec.output, codec.io, params); break;
      case 1: case 2: case 3: case 4:
        params.Method = 2u + (data[0] & 0x7F) - 1u;
        UnreduceDecode(codec.archive, codec.output, codec.io, params);
        break;
      case 5: ExplodeDecode(codec.archive, codec.output, codec.io, params); break;
      case 6: Inflate64Decode(codec.archive, codec.output, codec.io, kInflatePlain, params); break;
      case 7: Inflate64Decode(codec.archive, codec.output, codec.io, kInflatePlain, params, &gzip); break;
      case 8: Inflate64Decode(codec.archive, codec.output, codec.io, kInflate64, params); break;
      case 9: BZip2DecodeEntry(codec.archive, codec.output, codec.io, params.UnpackedSize, params.PackedSize); break;
      case 10: PPMdDecode(codec.archive, codec.output, codec.io, params); break;
      default: break;
    }
  } catch (const std::exception&) {
  }
  ResetEngineContext();
  return 0;
}
