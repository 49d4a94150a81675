// How the LZH codecs reach an engine component, the shape every LZH decoder
// shares, and the driver that runs a decoder over one entry.
//
// A decoder is a resumable state machine in the manner of zlib's inflate: the
// caller hands it packed bytes (NextIn/AvailIn) and says when no more will
// come (InputEnded); the decoder takes what it needs, stops when it needs
// more, and produces its output in its own window, which the caller takes in
// pieces of about kOutputPiece bytes. It never reads past what it was given.
// Once the input has ended, a few missing bits read as 0 (a symbol's
// look-ahead may reach past the last byte); a decoder that wants more than
// kEndPadding bytes past the end stops with DataError. Damaged or cut data so
// gives wrong or fewer bytes (which the CRC check then reports) and never a
// hang: without that bound, an entry that claims gigabytes would be decoded
// from zero bits to its full size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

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
  const uint8_t* Output() const { return window_.get() + flushStart_; }
  size_t OutputSize() const { return writeIndex_ - flushStart_; }

  const uint8_t* NextIn = nullptr;
  size_t AvailIn = 0;
  bool InputEnded = false;

 protected:
  // One run of the decoder's state machine, as Decode describes it.
  virtual TLzhDecodeStep DecodeSome() = 0;

  // Bit input, most significant bit first. Need(n) (n <= 56) makes n bits
  // available: False when the input ran out before that (the bytes taken stay
  // buffered); after the input has ended, up to kEndPadding zero bytes are
  // supplied instead, and False once they are used up. Peek and Take read at
  // most 31 bits at a time.
  bool Need(int n) {
    if (bitCount_ >= n) return true;
    if (AvailIn < kFastInput) return RefillBytes(n);
    RefillWord();
    return true;
  }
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
  // True while at least kFastInput bytes of input are left: Need() then never
  // fails and refills a whole word at a time.
  static constexpr size_t kFastInput = 8;
  bool PlentyOfInput() const { return AvailIn >= kFastInput; }

  // The window: the last `historySize` bytes written stay readable behind the
  // write position, and output goes out once kOutputPiece bytes (or the
  // entry's size, when smaller) are written after them; a match that crosses
  // that mark finishes first.
  // The bytes go into one flat buffer, the history first and the new bytes
  // after it, so that a match is one block copy; once a piece is full and
  // handed over, the history slides back to the buffer's start. An entry
  // starts as if written into a ring of `historySize` bytes at `writeIndex`,
  // the ring's bytes before it set to `fill` and those after it to 0.
  static constexpr size_t kOutputPiece = size_t{256} << 10;
  static constexpr int kMatchRoom = 256;  // the longest match of the decoders
  void StartOutput(size_t historySize, uint8_t fill, size_t writeIndex, int64_t unpackedSize);
  // After StartOutput: the history becomes the ring `ring` of historySize
  // bytes, for decoders whose ring starts with more than one fill byte.
  void PresetHistory(const uint8_t* ring, size_t writeIndex);
  bool AllProduced() const { return produced_ >= size_; }
  // Stores a byte; True when the piece is full and must be handed over.
  bool PutByte(uint8_t byte) {
    ++produced_;
    window_[writeIndex_++] = byte;
    return writeIndex_ >= handOver_;
  }
  // A match: `length` bytes from `distance` + 1 bytes back in the window, cut
  // at the entry's size. The distance must be below the history size.
  void StartCopy(size_t distance, int length);
  // Goes on with the match; True when the piece filled up before its end.
  bool CopyMatch();
  // Every Decode starts here: after a hand-over of a full piece, the history
  // moves to the buffer's start and the next piece begins behind it.
  void WrapWindow() {
    if (writeIndex_ >= handOver_) SlideWindow();
  }

  // For the decoders' inner loops: while FastRoom() holds, a literal or a
  // whole match of up to kMatchRoom bytes fits in the piece and in the
  // entry without any check.
  bool FastRoom() const {
    return writeIndex_ + kMatchRoom <= handOver_ && size_ - produced_ >= kMatchRoom;
  }
  void PutFast(uint8_t byte) {
    ++produced_;
    window_[writeIndex_++] = byte;
  }
  void CopyFast(size_t distance, int length) {
    uint8_t* out = window_.get() + writeIndex_;
    const uint8_t* from = out - distance - 1;
    if (distance + 1 >= sizeof(uint64_t)) {
      // Whole words: each one reads bytes written before it; the last may
      // write a few bytes past the match, into room no one reads yet.
      for (int i = 0; i < length; i += static_cast<int>(sizeof(uint64_t)))
        std::memcpy(out + i, from + i, sizeof(uint64_t));
    } else {
      for (int i = 0; i < length; ++i) out[i] = from[i];
    }
    writeIndex_ += static_cast<size_t>(length);
    produced_ += length;
  }

 private:
  // As many whole bytes as the bit buffer takes (at least 56 bits are then
  // held), from at least kFastInput bytes of input.
  void RefillWord() {
    uint64_t word;
    std::memcpy(&word, NextIn, sizeof word);
    const int bytes = (63 - bitCount_) >> 3;
    const int bits = bytes * 8;
    bitBuffer_ = (bitBuffer_ << bits) | (__builtin_bswap64(word) >> (64 - bits));
    NextIn += bytes;
    AvailIn -= static_cast<size_t>(bytes);
    bitCount_ += bits;
  }
  // A byte at a time near the input's end, then the padding.
  bool RefillBytes(int n);
  void SlideWindow();

  // history, the piece being filled and room for a match and a word beyond it
  std::unique_ptr<uint8_t[]> window_;
  size_t windowCapacity_ = 0;
  size_t historySize_ = 0;
  size_t handOver_ = 0;   // a piece is full when the write position reaches this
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
