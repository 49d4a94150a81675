// The frame the RAR LZ decoders put around an entry: the window they keep
// between the entries of a solid stream (set up again when the stream
// starts, or when the entry before it failed), the bits of the entry's
// packed data, and the window's last bytes written out when the entry is
// decoded.
#pragma once

#include <cstddef>

#include "Platform/UnRar/RarBitInput.h"
#include "Platform/UnRar/RarUnpack.h"
#include "Platform/UnRar/RarWindow.h"

namespace UnRar {

class LzUnpacker : public Unpacker {
 public:
  UnpackStatus Unpack(PackedSource& source, UnpackSink& sink, uint64_t unpackedSize, bool solid) final;

 protected:
  explicit LzUnpacker(size_t windowSize) : windowSize_(windowSize) {}
  // The window an entry of `entrySize` bytes needs (the size given to the
  // constructor unless a decoder knows better); more than the memory can
  // give makes the entry Unsupported.
  virtual size_t WindowSize(uint64_t /*entrySize*/, bool /*solid*/) const { return windowSize_; }
  // Forgets the stream before: the window is already empty.
  virtual void StartStream() = 0;
  // Decodes the entry until `size` bytes are in the window.
  virtual UnpackStatus DecodeEntry(const PackedSource& source, uint64_t size) = 0;

  RarBitInput input_;
  RarWindow window_;

 private:
  size_t windowSize_;
  bool streamSound_ = false;  // the previous entry ended well: a solid one may follow
};

}  // namespace UnRar
