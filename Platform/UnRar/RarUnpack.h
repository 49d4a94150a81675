// The decoders of RAR entry data, one per generation of the format, behind one
// interface: the archive reader hands each entry's packed bytes (volumes
// joined, already deciphered) to an unpacker and receives the unpacked bytes.
// An unpacker keeps its window and tables between the entries of a solid
// archive, so the reader keeps one per archive and passes `solid` for every
// entry that continues the previous one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace UnRar {

// The packed bytes of one entry, in order.
class PackedSource {
 public:
  virtual ~PackedSource() = default;
  // Fills up to `size` bytes; answers how many, 0 at the end of the entry's
  // packed data (or when reading failed: Failed() tells).
  virtual size_t Read(uint8_t* buffer, size_t size) = 0;
  virtual bool Failed() const { return false; }
  // How many packed bytes the entry has in all (deciphered ones count with
  // their padding); kUnknownSize when the source cannot tell.
  static constexpr uint64_t kUnknownSize = ~uint64_t{0};
  virtual uint64_t TotalSize() const { return kUnknownSize; }
};

// Where the unpacked bytes go, in order.
class UnpackSink {
 public:
  virtual ~UnpackSink() = default;
  // False stops decoding (cancelled by the user, or a write failed).
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

enum class UnpackStatus {
  Done,        // exactly the entry's size was produced
  BadData,     // the packed data is damaged, or ends too early
  Stopped,     // the sink refused a block
  Unsupported  // a form of data this decoder does not know
};

class Unpacker {
 public:
  virtual ~Unpacker() = default;
  // Decodes one entry of `unpackedSize` bytes. With `solid`, the window and
  // tables left by the previous entry are kept; without it they start afresh.
  virtual UnpackStatus Unpack(PackedSource& source, UnpackSink& sink, uint64_t unpackedSize, bool solid) = 0;
};

// The unpacker of a format generation, as the file headers give it: 15 (RAR
// 1.5), 20 and 26 (RAR 2.x), 29 and 36 (RAR 2.9-4.x), 50 (RAR 5; `windowSize`
// from the entry's dictionary size, the others use their fixed windows).
// Null for a generation no decoder here reads.
std::unique_ptr<Unpacker> MakeUnpacker(unsigned version, uint64_t windowSize);

// Each generation's own maker; the files that define them hold that decoder.
std::unique_ptr<Unpacker> MakeUnpacker15();
std::unique_ptr<Unpacker> MakeUnpacker20();
std::unique_ptr<Unpacker> MakeUnpacker29();
std::unique_ptr<Unpacker> MakeUnpacker50(uint64_t windowSize);

}  // namespace UnRar
