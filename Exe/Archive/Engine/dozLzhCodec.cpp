#include "Exe/Archive/Engine/dozLzhCodec.h"

#include <algorithm>

#include "Exe/Archive/Engine/dozBase.h"

TCodecIO LzhDecoderIO(TZipCommon& component, bool decrypt, uint8_t crcWidth) {
  return CodecIOFor(component, decrypt ? 1 : 0, crcWidth);
}

TCodecIO LzhEncoderIO(TZipCommon& component, uint8_t crcWidth, bool encrypt) {
  return EncoderIOFor(component, encrypt, crcWidth);
}

bool TLzhStreamDecoder::Need(int n) {
  while (bitCount_ < n) {
    uint8_t byte = 0;
    if (AvailIn > 0) {
      byte = *NextIn++;
      --AvailIn;
    } else if (!InputEnded || endPadding_ == kEndPadding) {
      return false;
    } else {
      ++endPadding_;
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

TLzhDecodeResult RunLzhDecoder(TLzhStreamDecoder& decoder, TStream32& archive, TStream32*& output,
                               const TCodecIO& io, int64_t packedSize, int64_t unpackedSize,
                               size_t readPiece) {
  decoder.Start(unpackedSize);
  decoder.NextIn = nullptr;
  decoder.AvailIn = 0;
  decoder.InputEnded = false;
  TPackedInput input(archive, io, packedSize, std::max<size_t>(readPiece, 1));
  TDecodedOutput out(output, io, unpackedSize);
  for (;;) {
    if (io.Cancelled()) return TLzhDecodeResult::Cancelled;
    const TLzhDecodeStep step = decoder.Decode();
    if (step == TLzhDecodeStep::NeedInput) {
      // The decoder takes all it is given before it asks again.
      if (input.Refill()) {
        decoder.NextIn = input.next;
        decoder.AvailIn = input.avail;
        input.next += input.avail;
        input.avail = 0;
      } else {
        decoder.InputEnded = true;
      }
      continue;
    }
    if (!out.Write(decoder.Output(), decoder.OutputSize())) return TLzhDecodeResult::WriteError;
    if (step == TLzhDecodeStep::Done) return TLzhDecodeResult::Ok;
    if (step == TLzhDecodeStep::DataError) return TLzhDecodeResult::DataError;
  }
}
