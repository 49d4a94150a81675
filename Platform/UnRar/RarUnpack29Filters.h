// The filters of RAR 2.9-4.x data. Each arrives as a short description:
// which filter of those defined so far (or a new one, with its program),
// where its block starts, its length and register values. RAR only ever
// writes the standard programs, which are recognised here by their size
// and CRC-32 and run natively; there is no virtual machine for others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/UnRar/RarFilters.h"
#include "Platform/UnRar/RarUnpack.h"

namespace UnRar {

class Rar29Filters {
 public:
  // Forgets the filters defined so far (a new stream).
  void Reset();
  // Reads a description: `flags` is its first byte, `code` the rest. On
  // success `filter` holds the transform, its settings and its block, which
  // starts `filter.start` bytes after the decoder's current position.
  // BadData for a malformed description, Unsupported for a program that is
  // none of the standard ones.
  UnpackStatus Parse(uint8_t flags, const std::vector<uint8_t>& code, RarFilter& filter);

 private:
  struct Defined {
    bool known = false;
    RarFilterKind kind = RarFilterKind::Delta;
    uint32_t lastLength = 0;
  };
  std::vector<Defined> defined_;
  size_t last_ = 0;
};

}  // namespace UnRar
