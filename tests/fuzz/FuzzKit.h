// What the engine's fuzz targets share: its decoders fed from memory.
#pragma once

#include <cstdint>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozInflate64.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "FuzzInput.h"

namespace FuzzKit {

// Packed bytes in a memory stream; decoded bytes are counted and fed to the
// CRC-32 register as the extractor's write path does, never kept.
class MemoryCodec {
 public:
  MemoryCodec(const uint8_t* data, size_t size) {
    if (size > 0) archive.WriteBuffer(data, static_cast<int32_t>(size));
    archive.SetPosition(0);
    io.Read = [](TStream32& stream, uint8_t* buffer, int32_t count) { return stream.Read(buffer, count); };
    io.Write = [this](TStream32*&, const uint8_t* buffer, int32_t count) {
      written += count;
      UpdateCrc(32, buffer, static_cast<size_t>(count));
      return written <= kOutputLimit;
    };
    io.Remaining = &remaining;
    io.Cancel = &cancel;
    remaining = static_cast<int64_t>(size);
  }
  // Decoding stops past this much output: bombs are not what is looked for.
  static constexpr int64_t kOutputLimit = int64_t{64} << 20;

  TMemoryStream32 archive;
  TMemoryStream32 sink;
  TStream32* output = &sink;
  TCodecIO io;
  int64_t remaining = 0;
  int64_t written = 0;
  bool cancel = false;
};

}  // namespace FuzzKit
