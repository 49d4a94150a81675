/*
 * Feeds packed bits to an LZH decoder and carries its output from a flat window to the writer.
 * RunLzhDecoder loops over Decode, refilling input on NeedInput and writing Output() after the
 * other steps. Inside the decoder, RefillBytes serves the bit buffer, while StartCopy and
 * CopyMatch extend the window until handOver_ is reached and SlideWindow makes room again. Start
 * must run first, since it sizes the window for the entry.
 */
#include "Exe/Archive/Engine/dozLzhCodec.h"

#include <algorithm>
#include <cstring>

#include "Exe/Archive/Engine/dozBase.h"

TCodecIO LzhDecoderIO(TZipCommon& component, bool decrypt, uint8_t crcWidth) {
  return CodecIOFor(component, decrypt ? 1 : 0, crcWidth);
}

TCodecIO LzhEncoderIO(TZipCommon& component, uint8_t crcWidth, bool encrypt) {
  return EncoderIOFor(component, encrypt, crcWidth);
}

// A failed call keeps the bytes it took in bitBuffer_, so the same request can be repeated once
// there is more input.
bool TLzhStreamDecoder::RefillBytes(int n) {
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

void TLzhStreamDecoder::StartOutput(size_t historySize, uint8_t fill, size_t writeIndex, int64_t unpackedSize) {
  // A piece no longer than the entry: small entries need little memory.
  const size_t piece = static_cast<size_t>(std::clamp<int64_t>(unpackedSize, 1, kOutputPiece));
  // For 100 unpacked bytes and a history of 26624 this gives 26624 + 100 + 256 + 8 = 26988 bytes.
  const size_t capacity = historySize + piece + kMatchRoom + sizeof(uint64_t);
  if (capacity > windowCapacity_) {
    window_.reset(new uint8_t[capacity]);
    windowCapacity_ = capacity;
  }
  historySize_ = historySize;
  handOver_ = historySize + piece;
  // The ring as it stands from the write position on: its bytes after the
  // write position (0), then those before it (fill).
  const size_t before = std::min(writeIndex, historySize);
  // With a history of 8 and writeIndex 3: five zeros, then three fill bytes.
  std::memset(window_.get(), 0, historySize - before);
  std::memset(window_.get() + historySize - before, fill, before);
  writeIndex_ = flushStart_ = historySize;
  size_ = unpackedSize;
  produced_ = 0;
  copyLeft_ = 0;
}

void TLzhStreamDecoder::PresetHistory(const uint8_t* ring, size_t writeIndex) {
  // The ring as it stands from the write position on, oldest byte first.
  for (size_t i = 0; i < historySize_; ++i) window_[i] = ring[(writeIndex + i) % historySize_];
}

void TLzhStreamDecoder::SlideWindow() {
  const size_t shift = writeIndex_ - historySize_;
  // The two ranges can overlap, hence memmove.
  std::memmove(window_.get(), window_.get() + shift, historySize_);
  writeIndex_ = flushStart_ = historySize_;
  copySource_ -= shift;
}

void TLzhStreamDecoder::StartCopy(size_t distance, int length) {
  copySource_ = writeIndex_ - distance - 1;
  // A match of 10 with 5 bytes left in the entry is cut to 5.
  copyLeft_ = static_cast<int>(std::min<int64_t>(length, size_ - produced_));
  produced_ += copyLeft_;
}

bool TLzhStreamDecoder::CopyMatch() {
  // Up to the end of the buffer's room for a match, in one go.
  const size_t room = windowCapacity_ - sizeof(uint64_t) - writeIndex_;
  const size_t count = std::min(static_cast<size_t>(copyLeft_), room);
  uint8_t* out = window_.get() + writeIndex_;
  const uint8_t* from = window_.get() + copySource_;
  // Must go byte by byte: source and target overlap when the distance is short, and distance 0
  // repeats the last byte.
  for (size_t i = 0; i < count; ++i) out[i] = from[i];
  writeIndex_ += count;
  copySource_ += count;
  copyLeft_ -= static_cast<int>(count);
  return writeIndex_ >= handOver_;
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
        // The decoder now owns the whole piece, so the reader counts it as used.
        input.next += input.avail;
        input.avail = 0;
      } else {
        // From here Decode turns a further NeedInput into DataError, so this branch cannot repeat
        // forever.
        decoder.InputEnded = true;
      }
      continue;
    }
    // Written before the step is judged, so bytes decoded ahead of a data error still go out.
    if (!out.Write(decoder.Output(), decoder.OutputSize())) return TLzhDecodeResult::WriteError;
    if (step == TLzhDecodeStep::Done) return TLzhDecodeResult::Ok;
    if (step == TLzhDecodeStep::DataError) return TLzhDecodeResult::DataError;
  }
}
