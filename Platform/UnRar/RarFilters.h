// The transforms RAR applies to blocks of unpacked data after decoding them:
// the x86 call and jump address filters, Itanium and ARM branch filters, the
// byte-plane delta filter, and RAR 2.9's image and audio predictors.
#pragma once

#include <cstdint>

namespace UnRar {

enum class RarFilterKind : uint8_t { Delta, E8, E8E9, Arm, Itanium, Rgb, Audio };

// A filter on a block of the window: which transform, where and its settings.
struct RarFilter {
  RarFilterKind kind = RarFilterKind::Delta;
  uint64_t start = 0;    // window position of the block's first byte
  uint32_t length = 0;
  uint32_t channels = 0;     // Delta and Audio: interleaved channels; Rgb: bytes per line
  uint32_t redPosition = 0;  // Rgb: which byte of a pixel is red (0 to 2)
  bool offsetWraps = false;  // E8, E8E9: positions count modulo 16 MiB (RAR 5)
};

// Runs `filter` on its block (filter.length bytes at `block`); `fileOffset`
// is the block's position in the entry's output. Transforms that work in
// place answer `block`, the others write to `spare` (as large) and answer it.
// Null when the settings do not fit the block (damaged data).
uint8_t* RunFilter(const RarFilter& filter, uint8_t* block, uint8_t* spare, uint32_t fileOffset);

}  // namespace UnRar
