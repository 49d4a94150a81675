// How the LZH codecs reach their caller, the shape every LZH decoder shares,
// and the driver that runs a decoder over one entry.
//
// A decoder is a resumable state machine in the manner of zlib's inflate: the
// caller hands it packed bytes (NextIn/AvailIn) and says when no more will
// come (InputEnded); the decoder takes what it needs, stops when it needs
// more, and produces its output in its own window, which the caller takes in
// pieces. It never reads past what it was given; once the input has ended,
// missing bits read as 0, so damaged or cut data gives wrong bytes (which the
// CRC check then reports) and never a hang, since decoding stops at the
// entry's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TStream32;
class TZipCommon;

// The block I/O, progress, remaining-bytes counter and cancel flag that an
// LZH codec is given for one entry.
struct TLzhCodecIO {
  // Reads up to `count` bytes (decrypting them when the entry is encrypted,
  // feeding the CRC the binding was made with); 0 at the end of the input.
  std::function<int32_t(uint8_t* buffer, int32_t count)> Read;
  // Writes `count` bytes and feeds them to the CRC register of `crcWidth`
  // (16, 32, or 0 for none); False when not everything was written.
  std::function<bool(const uint8_t* buffer, int32_t count, uint8_t crcWidth)> Write;
  // The entry's progress: its total and the bytes done.
  std::function<void(int64_t entryTotal, int64_t entryDone)> Progress;
  int64_t* BytesRemaining = nullptr;  // the run's counter, lowered by the bytes handed over
  const bool* Cancel = nullptr;
};

// The binding of a decoder onto an engine component: reads from the archive
// through its ReadProc (decrypting when asked, no CRC), writes through its
// WriteProc (which feeds the CRC register), progress through CalcProgress.
TLzhCodecIO MakeLzhDecoderIO(TZipCommon& component, TStream32& archive, TStream32*& output,
                             bool decrypt);
// The binding of the encoder: reads the source through ReadProc feeding the
// CRC register of `crcWidth`, writes through EncodeWriteProc (which encrypts
// when asked).
TLzhCodecIO MakeLzhEncoderIO(TZipCommon& component, TStream32& source, TStream32*& output,
                             uint8_t crcWidth, bool encrypt);

enum class TLzhDecodeStep : uint8_t {
  NeedInput,    // give more input (or set InputEnded)
  OutputReady,  // take Output() before calling again
  Done,         // the entry's size is produced; take Output()
  DataError,    // the data cannot be decoded further; Output() holds what came before
};

class TLzhStreamDecoder {
 public:
  virtual ~TLzhStreamDecoder() = default;

  // Starts an entry of `unpackedSize` bytes.
  virtual void Start(int64_t unpackedSize) = 0;
  virtual TLzhDecodeStep Decode() = 0;

  // The bytes produced since the last hand-over, valid after OutputReady,
  // Done and DataError.
  const uint8_t* Output() const { return window_.data() + flushStart_; }
  size_t OutputSize() const { return writeIndex_ - flushStart_; }

  const uint8_t* NextIn = nullptr;
  size_t AvailIn = 0;
  bool InputEnded = false;

 protected:
  // Bit input, most significant bit first. Need(n) makes n bits available:
  // False when the input ran out before that (the bytes taken stay buffered);
  // after the input has ended, zero bytes are supplied instead.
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
  int64_t size_ = 0;      // of the entry
  int64_t produced_ = 0;  // bytes decoded, matches counted when they start
  int copyLeft_ = 0;
  size_t copySource_ = 0;
};

enum class TLzhDecodeResult : uint8_t { Ok, DataError, WriteError, Cancelled };

// Decodes one entry: reads at most `packedSize` bytes through io.Read in
// pieces of at most `readPiece` bytes, hands the output to io.Write with the
// CRC of `crcWidth`, lowers the run's counter and reports progress after
// each hand-over. Output stops at `unpackedSize` bytes.
TLzhDecodeResult RunLzhDecoder(TLzhStreamDecoder& decoder, TLzhCodecIO& io, int64_t packedSize,
                               int64_t unpackedSize, uint8_t crcWidth, size_t readPiece);
