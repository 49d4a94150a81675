/*
 * Reverses the transforms a RAR packer applies to blocks of data before compressing them.
 * RunFilter chooses the routine: the x86, ARM and Itanium ones rewrite branch addresses inside
 * block, while delta, image and audio read block from front to back and write to spare. The
 * pointer it returns says which buffer holds the result, or is null when the parameters do not
 * fit, so both buffers need room for filter.length bytes. Nothing is kept between calls; the
 * address filters learn their place in the file from fileOffset.
 */
#include "Platform/UnRar/RarFilters.h"

#include <cstdlib>
#include <cstring>

namespace UnRar {
namespace {

// Built byte by byte, so the address may be unaligned and the host's byte order does not matter.
uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// x86 CALL (E8) and JMP (E9) operands were turned from relative into absolute
// addresses within a 16 MiB space; this turns them back.
void UndoCallAddresses(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumpsToo, bool offsetWraps) {
  constexpr uint32_t kAddressSpace = 0x1000000;
  // Without jumps both values are E8, and the second comparison below adds nothing.
  const uint8_t second = jumpsToo ? 0xE9 : 0xE8;
  // The bound leaves room for the four operand bytes after the opcode.
  for (uint32_t pos = 0; pos + 4 < size;) {
    const uint8_t opcode = data[pos++];
    if (opcode != 0xE8 && opcode != second) continue;
    // pos is already past the opcode, so the offset is that of the operand.
    uint32_t offset = pos + fileOffset;
    if (offsetWraps) offset %= kAddressSpace;
    const uint32_t address = Load32(data + pos);
    // Addresses from 0 up to 16 MiB get the offset taken off: at offset 0x1000, 0x1500 becomes
    // 0x500. Negative ones that the offset would lift to 0 or more wrap around the space:
    // 0xFFFFFF00 becomes 0x00FFFF00. Others were not converted and stay.
    if (address & 0x80000000u) {
      if (((address + offset) & 0x80000000u) == 0) Store32(data + pos, address + kAddressSpace);
    } else if ((address - kAddressSpace) & 0x80000000u) {
      Store32(data + pos, address - offset);
    }
    // The operand is stepped over, so that an E8 byte inside it is not taken for an opcode.
    pos += 4;
  }
}

// ARM BL instructions: 24-bit word offsets made absolute.
void UndoArmBranches(uint8_t* data, uint32_t size, uint32_t fileOffset) {
  for (uint32_t pos = 0; pos + 3 < size; pos += 4) {
    uint8_t* op = data + pos;
    // The top byte of a little-endian BL that runs unconditionally.
    if (op[3] != 0xEB) continue;
    uint32_t offset = op[0] | static_cast<uint32_t>(op[1]) << 8 | static_cast<uint32_t>(op[2]) << 16;
    // Position 0x100 is word 0x40, so a stored 0x50 becomes 0x10. Writing back three bytes makes
    // the result wrap at 24 bits.
    offset -= (fileOffset + pos) / 4;
    op[0] = static_cast<uint8_t>(offset);
    op[1] = static_cast<uint8_t>(offset >> 8);
    op[2] = static_cast<uint8_t>(offset >> 16);
  }
}

uint32_t BundleBits(const uint8_t* bundle, unsigned bitPos, unsigned count) {
  // count must be 1 to 32: a count of 0 would shift by 32, which is undefined.
  return (Load32(bundle + bitPos / 8) >> (bitPos & 7)) & (0xFFFFFFFFu >> (32 - count));
}

// Fields are at most 20 bits at a bit offset below 8: four bytes hold them.
void SetBundleBits(uint8_t* bundle, uint32_t value, unsigned bitPos, unsigned count) {
  uint8_t* p = bundle + bitPos / 8;
  const unsigned shift = bitPos & 7;
  const uint32_t mask = (0xFFFFFFFFu >> (32 - count)) << shift;
  // Bits of the four bytes outside the field keep their values.
  Store32(p, (Load32(p) & ~mask) | ((value << shift) & mask));
}

// Itanium bundles: the 20-bit targets of IP-relative branches made absolute
// (in 16-byte units).
void UndoItaniumBranches(uint8_t* data, uint32_t size, uint32_t fileOffset) {
  // Indexed by the low five bits of the bundle less 0x10; bit n of an entry has slot n examined.
  static constexpr uint8_t kBranchSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  uint32_t bundleIndex = fileOffset >> 4;
  // For slot 2 the opcode field starts at bit 124, so Load32 reads bytes 15 to 18, beyond the
  // 16-byte bundle. The bound keeps that read inside the block.
  for (uint32_t pos = 0; pos + 21 < size; pos += 16, ++bundleIndex) {
    uint8_t* bundle = data + pos;
    const int kind = (bundle[0] & 0x1F) - 0x10;
    if (kind < 0) continue;
    const uint8_t slots = kBranchSlots[kind];
    for (unsigned slot = 0; slot < 3; ++slot) {
      if ((slots & (1u << slot)) == 0) continue;
      // Five template bits come first, then three slots of 41 bits, which start at bits 5, 46 and
      // 87.
      const unsigned start = slot * 41 + 5;
      if (BundleBits(bundle, start + 37, 4) != 5) continue;
      const uint32_t target = BundleBits(bundle, start + 13, 20);
      // The mask lets a target below the bundle's own index wrap within 20 bits.
      SetBundleBits(bundle, (target - bundleIndex) & 0xFFFFF, start + 13, 20);
    }
  }
}

// Each channel's bytes were stored together as differences.
void UndoDelta(const uint8_t* source, uint8_t* out, uint32_t size, uint32_t channels) {
  for (uint32_t channel = 0; channel < channels; ++channel) {
    uint8_t previous = 0;
    // The source is read straight through while out is filled in strides: with 2 channels and 5
    // bytes, the first three go to 0, 2 and 4, the next two to 1 and 3. A stored byte is the
    // previous value minus the current one, so FF after 0 gives 1.
    for (uint32_t pos = channel; pos < size; pos += channels) out[pos] = previous -= *source++;
  }
}

// 24-bit images: each byte predicted from its left, upper and upper-left
// neighbours (the Paeth predictor), then green added back to red and blue.
bool UndoRgb(const uint8_t* source, uint8_t* out, uint32_t size, uint32_t lineBytes, uint32_t redPosition) {
  if (size < 3 || lineBytes < 3 || lineBytes - 3 > size || redPosition > 2) return false;
  // With lineBytes 33, the byte above lies 30 back in out and the upper-left one 33 back.
  const uint32_t width = lineBytes - 3;
  for (uint32_t channel = 0; channel < 3; ++channel) {
    unsigned previous = 0;
    for (uint32_t pos = channel; pos < size; pos += 3) {
      unsigned predicted = previous;
      // Before this point there is no upper-left neighbour, and the left one alone predicts.
      if (pos >= width + 3) {
        const unsigned upper = out[pos - width];
        const unsigned upperLeft = out[pos - width - 3];
        // Left 10, upper 20 and upper-left 15 give a guess of 15, so upper-left is the closest. On
        // a tie left wins, then upper. The unsigned differences may wrap; the casts to int restore
        // their sign.
        const unsigned guess = previous + upper - upperLeft;
        const int toLeft = std::abs(static_cast<int>(guess - previous));
        const int toUpper = std::abs(static_cast<int>(guess - upper));
        const int toUpperLeft = std::abs(static_cast<int>(guess - upperLeft));
        if (toLeft <= toUpper && toLeft <= toUpperLeft) {
          predicted = previous;
        } else if (toUpper <= toUpperLeft) {
          predicted = upper;
        } else {
          predicted = upperLeft;
        }
      }
      previous = out[pos] = static_cast<uint8_t>(predicted - *source++);
    }
  }
  // Has to wait until all three channels are done, as the predictions above work on red and blue
  // with green still taken out.
  for (uint32_t pos = redPosition; pos + 2 < size; pos += 3) {
    const uint8_t green = out[pos + 1];
    out[pos] = static_cast<uint8_t>(out[pos] + green);
    out[pos + 2] = static_cast<uint8_t>(out[pos + 2] + green);
  }
  return true;
}

// Audio samples: an adaptive linear predictor per channel whose three
// weights follow the smallest of seven error sums every 32 bytes.
void UndoAudio(const uint8_t* source, uint8_t* out, uint32_t size, uint32_t channels) {
  for (uint32_t channel = 0; channel < channels; ++channel) {
    unsigned previousByte = 0;
    int previousDelta = 0;
    int d1 = 0, d2 = 0, d3 = 0;
    int k1 = 0, k2 = 0, k3 = 0;
    unsigned errors[7] = {};
    unsigned count = 0;
    for (uint32_t pos = channel; pos < size; pos += channels, ++count) {
      // d1 is the last change between output bytes, d2 how much that change itself changed, and d3
      // the d2 of the step before.
      d3 = d2;
      d2 = previousDelta - d1;
      d1 = previousDelta;
      // The weights count in eighths: previous byte 100, k1 4 and d1 6 give 824, and 824 >> 3 is
      // 103.
      unsigned predicted = 8 * previousByte + k1 * d1 + k2 * d2 + k3 * d3;
      predicted = (predicted >> 3) & 0xFF;
      const unsigned packed = *source++;
      predicted -= packed;
      out[pos] = static_cast<uint8_t>(predicted);
      previousDelta = static_cast<int8_t>(predicted - previousByte);
      previousByte = predicted & 0xFF;

      const int error = static_cast<int8_t>(packed) * 8;
      // Sum 0 stands for leaving the weights alone. Each later pair tries one of d1, d2 and d3,
      // subtracted and then added.
      errors[0] += std::abs(error);
      errors[1] += std::abs(error - d1);
      errors[2] += std::abs(error + d1);
      errors[3] += std::abs(error - d2);
      errors[4] += std::abs(error + d2);
      errors[5] += std::abs(error - d3);
      errors[6] += std::abs(error + d3);
      // Also passes on a channel's first byte, where the three deltas are 0, all sums are equal
      // and no weight changes.
      if ((count & 0x1F) != 0) continue;
      unsigned smallest = errors[0], best = 0;
      errors[0] = 0;
      for (unsigned i = 1; i < 7; ++i) {
        // The strict comparison lets the earlier sum win a tie, so equal sums favour no change.
        if (errors[i] < smallest) {
          smallest = errors[i];
          best = i;
        }
        errors[i] = 0;
      }
      int* weights[3] = {&k1, &k2, &k3};
      if (best == 0) continue;
      // Sums 1 and 2 steer k1, 3 and 4 k2, 5 and 6 k3; the odd one lowers the weight, the even one
      // raises it. The tests keep a weight between -17 and 16.
      int& weight = *weights[(best - 1) / 2];
      if (best % 2 == 1) {
        if (weight >= -16) --weight;
      } else if (weight < 16) {
        ++weight;
      }
    }
  }
}

}  // namespace

uint8_t* RunFilter(const RarFilter& filter, uint8_t* block, uint8_t* spare, uint32_t fileOffset) {
  const uint32_t size = filter.length;
  switch (filter.kind) {
    case RarFilterKind::E8:
    case RarFilterKind::E8E9:
      UndoCallAddresses(block, size, fileOffset, filter.kind == RarFilterKind::E8E9, filter.offsetWraps);
      return block;
    case RarFilterKind::Arm:
      UndoArmBranches(block, size, fileOffset);
      return block;
    case RarFilterKind::Itanium:
      UndoItaniumBranches(block, size, fileOffset);
      return block;
    case RarFilterKind::Delta:
      // The stride of the output loop is the channel count, so 0 would never advance.
      if (filter.channels == 0) return nullptr;
      UndoDelta(block, spare, size, filter.channels);
      return spare;
    case RarFilterKind::Rgb:
      // For this kind filter.channels holds the length of an image line in bytes, not a number of
      // channels.
      return UndoRgb(block, spare, size, filter.channels, filter.redPosition) ? spare : nullptr;
    case RarFilterKind::Audio:
      if (filter.channels == 0) return nullptr;
      UndoAudio(block, spare, size, filter.channels);
      return spare;
  }
  return nullptr;
}

}  // namespace UnRar
