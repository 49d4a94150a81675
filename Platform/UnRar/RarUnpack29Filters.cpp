/*
 * Turns the filter descriptions of the compressed stream into RarFilter records that name a native
 * transform. Parse reads the bit-packed fields, picks or adds a definition slot, and has the
 * program bytes of a new slot identified by size and CRC-32. Slots, their last lengths and the
 * last slot used carry over between calls, so descriptions must be parsed in stream order until
 * Reset clears them.
 */
#include "Platform/UnRar/RarUnpack29Filters.h"

#include <zlib.h>

#include "Platform/UnRar/RarBitInput.h"

namespace UnRar {
namespace {

constexpr size_t kMaxDefinedFilters = 8192;
// The filter programs ran in a 256 KiB memory holding their block (and, for
// the transforms that write elsewhere, their output).
constexpr uint32_t kFilterMemory = 0x40000;
constexpr uint32_t kMaxDeltaChannels = 1024;
constexpr uint32_t kMaxAudioChannels = 128;

struct StandardProgram {
  size_t size;
  uint32_t crc;
  RarFilterKind kind;
};
constexpr StandardProgram kStandardPrograms[] = {
    {53, 0xAD576887, RarFilterKind::E8},       {57, 0x3CD7E57E, RarFilterKind::E8E9},
    {120, 0x3769893F, RarFilterKind::Itanium}, {29, 0x0E06077D, RarFilterKind::Delta},
    {149, 0x1C2C5DC8, RarFilterKind::Rgb},     {216, 0xBC85E701, RarFilterKind::Audio},
};

// The variable-length numbers of the descriptions: 4, 8 (or a negative
// 8-bit), 16 or 32 bits after a 2-bit tag.
uint32_t ReadNumber(RarBitInput& in) {
  const uint32_t bits = in.Peek(16);
  switch (bits & 0xC000) {
    case 0:
      in.Skip(6);
      return (bits >> 10) & 0xF;
    case 0x4000:
      // Values below 16 fit the 4-bit form, so four zero bits here mark a negative number instead:
      // 01 0000 11111110 gives 0xFFFFFFFE, which is -2.
      if ((bits & 0x3C00) == 0) {
        in.Skip(14);
        return 0xFFFFFF00u | ((bits >> 2) & 0xFF);
      }
      in.Skip(10);
      return (bits >> 6) & 0xFF;
    case 0x8000:
      in.Skip(2);
      return in.Read(16);
    default: {
      in.Skip(2);
      // Read in its own statement because the high half comes first and the operands of | have no
      // fixed evaluation order.
      const uint32_t high = in.Read(16);
      return high << 16 | in.Read(16);
    }
  }
}

// Which standard program `program` is; false for any other. The first byte
// is a check byte: the XOR of the others.
UnpackStatus RecogniseProgram(const std::vector<uint8_t>& program, RarFilterKind& kind) {
  uint8_t check = 0;
  for (size_t i = 1; i < program.size(); ++i) check ^= program[i];
  if (program.empty() || check != program[0]) return UnpackStatus::BadData;
  const uint32_t crc = static_cast<uint32_t>(crc32(0, program.data(), static_cast<uInt>(program.size())));
  for (const StandardProgram& standard : kStandardPrograms) {
    if (standard.size == program.size() && standard.crc == crc) {
      kind = standard.kind;
      return UnpackStatus::Done;
    }
  }
  return UnpackStatus::Unsupported;
}

// Delta, Audio and Rgb write their output beside the input, so their blocks may fill only half the
// memory, 0x20000 bytes.
bool FitsFilterMemory(const RarFilter& filter) {
  switch (filter.kind) {
    case RarFilterKind::Delta:
      return filter.length <= kFilterMemory / 2 && filter.channels <= kMaxDeltaChannels;
    case RarFilterKind::Audio:
      return filter.length <= kFilterMemory / 2 && filter.channels <= kMaxAudioChannels;
    case RarFilterKind::Rgb:
      return filter.length <= kFilterMemory / 2;
    default:
      return filter.length <= kFilterMemory;
  }
}

}  // namespace

void Rar29Filters::Reset() {
  defined_.clear();
  last_ = 0;
}

UnpackStatus Rar29Filters::Parse(uint8_t flags, const std::vector<uint8_t>& code, RarFilter& filter) {
  MemorySource source(code.data(), code.size());
  RarBitInput in(64);
  in.Reset(source);

  size_t index = last_;
  if (flags & 0x80) {
    index = ReadNumber(in);
    // Zero drops all definitions and starts again at slot 0; n selects slot n - 1. With three
    // slots defined, 4 adds a new one and 5 is rejected below.
    if (index == 0) {
      Reset();
    } else {
      --index;
    }
  }
  if (index > defined_.size()) return UnpackStatus::BadData;
  last_ = index;
  const bool isNew = index == defined_.size();
  if (isNew) {
    if (index >= kMaxDefinedFilters) return UnpackStatus::BadData;
    defined_.emplace_back();
  }
  // Taken only after emplace_back, which can move the elements.
  Defined& defined = defined_[index];

  uint32_t blockStart = ReadNumber(in);
  if (flags & 0x40) blockStart += 258;
  uint32_t length = defined.lastLength;
  // A description without a length reuses the slot's previous one, which is 0 for a new slot.
  if (flags & 0x20) length = defined.lastLength = ReadNumber(in);
  uint32_t registers[7] = {};
  if (flags & 0x10) {
    const uint32_t present = in.Read(7);
    // Bit i announces a value for register i; the others stay 0. A mask of 3 sets registers 0 and
    // 1, used below as channels and redPosition.
    for (unsigned i = 0; i < 7; ++i) {
      if (present & (1u << i)) registers[i] = ReadNumber(in);
    }
  }
  if (isNew) {
    const uint32_t size = ReadNumber(in);
    if (size == 0 || size >= 0x10000 || size > code.size()) return UnpackStatus::BadData;
    std::vector<uint8_t> program(size);
    for (uint8_t& byte : program) byte = in.ReadByte();
    if (in.Overrun()) return UnpackStatus::BadData;
    const UnpackStatus recognised = RecogniseProgram(program, defined.kind);
    if (recognised != UnpackStatus::Done) return recognised;
    // A slot whose program was refused stays in the list with known false, so later descriptions
    // that select it fail too.
    defined.known = true;
  }
  if (!defined.known || in.Overrun()) return UnpackStatus::BadData;

  filter = RarFilter{};
  filter.kind = defined.kind;
  filter.start = blockStart;
  filter.length = length;
  filter.channels = registers[0];
  filter.redPosition = registers[1];
  return FitsFilterMemory(filter) ? UnpackStatus::Done : UnpackStatus::BadData;
}

}  // namespace UnRar
