// PPMd variant I revision 1 (ZIP method 98): the context model with its
// sub-allocator, SEE contexts and carry-less range coder, the decoder and
// encoder drivers with the two-byte parameter header of the ZIP format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Exe/Archive/Engine/dozInflate64.h"

// The parameter header of a method-98 entry: bits 0-3 order - 1, bits 4-11
// memory in MB - 1, bits 12-15 restoration method.
struct TPPMdParams {
  unsigned Order = 0;
  unsigned MemoryMB = 0;
  unsigned Restoration = 0;  // 0 restart, 1 cut off, 2 freeze

  static TPPMdParams FromHeader(uint16_t header);
  uint16_t Header() const;
  // Order 2 or more and restart or cut-off: the parameters a stream may have.
  bool Valid() const;
};

// The header value the encoder writes: order 16, 64 MB, restart.
inline constexpr uint16_t kPPMdEncoderHeader = 0x03FF;

class TPPMdModel;

// A resumable method-98 decoder for the data after the two-byte header. It
// takes packed bytes in pieces of any size and decodes a symbol only while
// the bytes one symbol can need are there, or when no more input follows.
// It never looks at input it was not given: a symbol that would need bytes
// past the end of the input ends decoding (sInputEnded).
class TPPMdDecoder {
 public:
  enum TStatus { sNeedInput, sOutputFull, sStreamEnd, sBadData, sInputEnded };

  TPPMdDecoder();
  ~TPPMdDecoder();

  // Sets up the model; false when the parameters are invalid (order below 2,
  // unknown restoration method) or the model memory cannot be had.
  bool Start(const TPPMdParams& params);
  // Decodes into out: outSize gives its room and gets the bytes produced.
  TStatus Decode(const uint8_t*& next, size_t& avail, bool inputEnds, uint8_t* out, size_t& outSize);

 private:
  size_t Staged() const { return stageEnd_ - stageStart_; }
  void Stage(const uint8_t*& next, size_t& avail);

  std::unique_ptr<TPPMdModel> model_;
  std::vector<uint8_t> stage_;
  size_t stageStart_ = 0;
  size_t stageEnd_ = 0;
  bool coderStarted_ = false;
  TStatus final_ = sNeedInput;  // how decoding ended, once it has
};

// Decodes one method-98 entry from the archive stream's position:
// params.PackedSize bytes (the header included) into at most
// params.UnpackedSize bytes of output. Decoding also stops at the end marker,
// on cancel, on damaged data and where the packed bytes run out. False when
// the header could not be read, is invalid, or the memory could not be
// allocated.
bool PPMdDecode(TStream32& archive, TStream32*& output, const TCodecIO& io,
                const TDecodeParams& params);

// Encodes the first `size` bytes of the source stream (from its start, read
// through io.Read) as method-98 data written through io.Write: the header,
// the range coder's output and the end marker. False for parameters no reader
// accepts (see TPPMdParams::Valid), when the memory could not be allocated or
// a write failed; a source that ends before `size` bytes (a file cut short
// while it is read) raises EReadError, as a short ReadBuffer does, and bytes
// past `size` (a file grown meanwhile) are not read. A component's binding: EncoderIOFor(component, encrypt,
// crcWidth) with CRC width 0 for entries encrypted with the traditional
// cipher (their CRC is taken before) and 32 otherwise; the caller inverts the
// CRC-32 register at the end.
bool PPMdEncode(TStream32& source, TStream32*& archive, const TCodecIO& io, int64_t size,
                uint16_t header = kPPMdEncoderHeader);

// Frees the model memory kept between calls.
void ReleasePPMdMemory();
