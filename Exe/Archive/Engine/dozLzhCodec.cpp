#include "Exe/Archive/Engine/dozLzhCodec.h"

#include <algorithm>

#include "Exe/Archive/Engine/dozBase.h"

namespace {

void BindCommon(TZipCommon& component, TLzhCodecIO& io) {
  io.Progress = [&component](int64_t entryTotal, int64_t entryDone) {
    PumpMessages();
    component.CalcProgress(component.TotalUnpackedSize, entryTotal, entryDone);
  };
  io.BytesRemaining = &component.BytesRemaining;
  io.Cancel = component.CancelFlag;
}

}  // namespace

TLzhCodecIO MakeLzhDecoderIO(TZipCommon& component, TStream32& archive, TStream32*& output,
                             bool decrypt) {
  TLzhCodecIO io;
  io.Read = [&component, &archive, decrypt](uint8_t* buffer, int32_t count) {
    return component.ReadProc(archive, buffer, decrypt, 0, count, 0);
  };
  io.Write = [&component, &output](const uint8_t* buffer, int32_t count, uint8_t crcWidth) {
    return component.WriteProc(output, const_cast<uint8_t*>(buffer), false, crcWidth, count, 1) == count;
  };
  BindCommon(component, io);
  return io;
}

TLzhCodecIO MakeLzhEncoderIO(TZipCommon& component, TStream32& source, TStream32*& output,
                             uint8_t crcWidth, bool encrypt) {
  TLzhCodecIO io;
  io.Read = [&component, &source, crcWidth](uint8_t* buffer, int32_t count) {
    return component.ReadProc(source, buffer, false, crcWidth, count, 0);
  };
  io.Write = [&component, &output, encrypt](const uint8_t* buffer, int32_t count, uint8_t crcWidth) {
    return component.EncodeWriteProc(output, const_cast<uint8_t*>(buffer), encrypt, crcWidth, count, 1) ==
           count;
  };
  BindCommon(component, io);
  return io;
}

bool TLzhStreamDecoder::Need(int n) {
  while (bitCount_ < n) {
    uint8_t byte = 0;
    if (AvailIn > 0) {
      byte = *NextIn++;
      --AvailIn;
    } else if (!InputEnded) {
      return false;
    }
    bitBuffer_ = (bitBuffer_ << 8) | byte;
    bitCount_ += 8;
  }
  return true;
}

void TLzhStreamDecoder::StartOutput(size_t windowSize, uint8_t fill, size_t writeIndex, int64_t unpackedSize) {
  window_.assign(windowSize, 0);
  std::fill_n(window_.begin(), std::min(writeIndex, windowSize), fill);
  writeIndex_ = flushStart_ = writeIndex;
  size_ = unpackedSize;
  produced_ = 0;
  copyLeft_ = 0;
}

void TLzhStreamDecoder::StartCopy(size_t distance, int length) {
  copySource_ = (writeIndex_ + window_.size() - distance - 1) % window_.size();
  copyLeft_ = static_cast<int>(std::min<int64_t>(length, size_ - produced_));
  produced_ += copyLeft_;
}

bool TLzhStreamDecoder::CopyMatch() {
  while (copyLeft_ > 0) {
    const uint8_t byte = window_[copySource_];
    copySource_ = copySource_ + 1 == window_.size() ? 0 : copySource_ + 1;
    --copyLeft_;
    if (Put(byte)) return true;
  }
  return false;
}

TLzhDecodeResult RunLzhDecoder(TLzhStreamDecoder& decoder, TLzhCodecIO& io, int64_t packedSize,
                               int64_t unpackedSize, uint8_t crcWidth, size_t readPiece) {
  decoder.Start(unpackedSize);
  decoder.NextIn = nullptr;
  decoder.AvailIn = 0;
  decoder.InputEnded = false;
  std::vector<uint8_t> input(std::max<size_t>(readPiece, 1));
  int64_t packedLeft = packedSize;
  int64_t done = 0;
  for (;;) {
    if (io.Cancel != nullptr && *io.Cancel) return TLzhDecodeResult::Cancelled;
    const TLzhDecodeStep step = decoder.Decode();
    if (step == TLzhDecodeStep::NeedInput) {
      const int32_t piece = static_cast<int32_t>(std::min<int64_t>(packedLeft, static_cast<int64_t>(input.size())));
      const int32_t got = piece > 0 ? io.Read(input.data(), piece) : 0;
      if (got <= 0) {
        decoder.InputEnded = true;
        packedLeft = 0;
      } else {
        packedLeft -= got;
        decoder.NextIn = input.data();
        decoder.AvailIn = static_cast<size_t>(got);
      }
      continue;
    }
    const int32_t size = static_cast<int32_t>(decoder.OutputSize());
    if (size > 0) {
      if (!io.Write(decoder.Output(), size, crcWidth)) return TLzhDecodeResult::WriteError;
      if (io.BytesRemaining != nullptr) *io.BytesRemaining -= size;
      done += size;
      if (io.Progress) io.Progress(unpackedSize, done);
    }
    if (step == TLzhDecodeStep::Done) return TLzhDecodeResult::Ok;
    if (step == TLzhDecodeStep::DataError) return TLzhDecodeResult::DataError;
  }
}
