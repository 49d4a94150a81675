// How the LZH codecs reach an engine component, the shape every LZH decoder
// shares, and the driver that runs a decoder over one entry.
//
// A decoder is a resumable state machine in the manner of zlib's inflate: the
// caller hands it packed bytes (NextIn/AvailIn) and says when no more will
// come (InputEnded); the decoder takes what it needs, stops when it needs
// more, and produces its output in its own window, which the caller takes in
// pieces. It never reads past what it was given. Once the input has ended, a
// few missing bits read as 0 (a symbol's look-ahead may reach past the last
// byte); a decoder that wants more than kEndPadding bytes past the end stops
// with DataError. Damaged or cut data so gives wrong or fewer bytes (which the
// CRC check then reports) and never a hang: without that bound, an entry that
// claims gigabytes would be decoded from zero bits to its full size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Exe/Archive/Engine/dozInflate64.h"

// The LZH codecs reach their caller through the engine's TCodecIO. These
// bindings onto a component differ from the ZIP one in the CRC they feed.
//
// Decoding: reads through ReadProc (decrypting when asked), writes through
// WriteProc feeding the CRC register of `crcWidth`.
TCodecIO LzhDecoderIO(TZipCommon& component, bool decrypt, uint8_t crcWidth);
// Encoding: reads the source through ReadProc feeding the CRC register of
// `crcWidth`, writes through EncodeWriteProc (which encrypts when asked).
TCodecIO LzhEncoderIO(TZipCommon& component, uint8_t crcWidth, bool encrypt);

enum class TLzhDecodeStep : uint8_t {
  NeedInput,    // give more input (or set InputEnded)
  OutputReady,  // take Output() before calling again
  Done,         // the entry's size is produced; take Output()
  DataError,    // the data cannot be decoded further; Output() holds what came before
};

class TLzhStreamDecoder {
 public:
  virtual ~TLzhStreamDecoder() = default;

  // Zero bytes supplied past the end of the input before decoding gives up.
  static constexpr int kEndPadding = 16;

  // Starts an entry of `unpackedSize` bytes.
  virtual void Start(int64_t unpackedSize) = 0;
  // Never NeedInput once InputEnded is set: a decoder that still wants input
  // then has run out of its padding, and the step is DataError.
  TLzhDecodeStep Decode() {
    const TLzhDecodeStep step = DecodeSome();
    return step == TLzhDecodeStep::NeedInput && InputEnded ? TLzhDecodeStep::DataError : step;
  }

  // The bytes produced since the last hand-over, valid after OutputReady,
  // Done and DataError.
  const uint8_t* Output() const { return window_.data() + flushStart_; }
  size_t OutputSize() const { return writeIndex_ - flushStart_; }

  const uint8_t* NextIn = nullptr;
  size_t AvailIn = 0;
  bool InputEnded = false;

 protected:
  // One run of the decoder's state machine, as Decode describes it.
  virtual TLzhDecodeStep DecodeSome() = 0;

  // Bit input, most significant bit first. Need(n) makes n bits available:
  // False when the input ran out before that (the bytes taken stay buffered);
  // after the input has ended, up to kEndPadding zero bytes are supplied
  // instead, and False once they are used up.
  bool Need(int n);
  uint32_t Peek(int n) const { return static_cast<uint32_t>(bitBuffer_ >> (bitCount_ - n)) & ((1u << n) - 1); }
  void Skip(int n) { bitCount_ -= n; }
  uint32_t Take(int n) {
    const uint32_t value = Peek(n);
    Skip(n);
    return value;
  }
  void ResetBits() {
    bitBuffer_ = 0;
    bitCount_ = 0;
    endPadding_ = 0;
  }

  // The window and its hand-over: bytes go in at writeIndex_; when the
  // window is full its part from flushStart_ on becomes the output. An entry
  // starts writing at `writeIndex`, the bytes before it set to `fill` and
  // those after it to 0.
  void StartOutput(size_t windowSize, uint8_t fill, size_t writeIndex, int64_t unpackedSize);
  bool AllProduced() const { return produced_ >= size_; }
  // Stores a byte; True when the window is full and must be handed over.
  bool PutByte(uint8_t byte) {
    ++produced_;
    return Put(byte);
  }
  // A match: `length` bytes from `distance` + 1 bytes back in the window, cut
  // at the entry's size. The distance must be below the window size.
  void StartCopy(size_t distance, int length);
  // Goes on with the match; True when the window filled up before its end.
  bool CopyMatch();
  // Every Decode starts here: after a hand-over of the full window, writing
  // starts again at 0.
  void WrapWindow() {
    if (writeIndex_ == window_.size()) writeIndex_ = flushStart_ = 0;
  }

 private:
  bool Put(uint8_t byte) {
    window_[writeIndex_++] = byte;
    return writeIndex_ == window_.size();
  }

  std::vector<uint8_t> window_;
  size_t writeIndex_ = 0;
  size_t flushStart_ = 0;
  uint64_t bitBuffer_ = 0;  // the low bitCount_ bits are unread, oldest first
  int bitCount_ = 0;
  int endPadding_ = 0;    // zero bytes supplied past the end of the input
  int64_t size_ = 0;      // of the entry
  int64_t produced_ = 0;  // bytes decoded, matches counted when they start
  int copyLeft_ = 0;
  size_t copySource_ = 0;
};

enum class TLzhDecodeResult : uint8_t { Ok, DataError, WriteError, Cancelled };

// Decodes one entry from the archive's position: reads at most `packedSize`
// bytes in pieces of at most `readPiece` bytes (each taken off the run's
// remaining packed bytes), hands the output to io.Write and reports progress
// after each hand-over. Output stops at `unpackedSize` bytes.
TLzhDecodeResult RunLzhDecoder(TLzhStreamDecoder& decoder, TStream32& archive, TStream32*& output,
                               const TCodecIO& io, int64_t packedSize, int64_t unpackedSize,
                               size_t readPiece);
