/*
 * Works out how many leading bytes of a file belong to its ELF image. ElfImageSize learns the file
 * size, checks the identification bytes, picks the field offsets for the file's class and sends
 * both header tables through TableEnd. That function loads a table with ReadRange, decodes its
 * fields with ReadLE and keeps the furthest end. A failure at any step gives std::nullopt instead
 * of a partial size.
 */
#include "Platform/ElfImage.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace Platform {

namespace {

constexpr uint32_t kSectionNoBits = 8;  // SHT_NOBITS: no file space

// Layout of the fields we read, for the 32-bit and the 64-bit class.
struct ElfLayout {
  size_t headerSize;
  size_t phOff, shOff, phEntSize, phNum, shEntSize, shNum;  // in the ELF header
  size_t pOffset, pFileSz, pFieldSize;                      // in a program header
  size_t shType, shOffset, shSize, shFieldSize;             // in a section header
};

// Byte offsets in the order of the fields above: the program table's offset is the 4 bytes at 28
// in kElf32 and the 8 bytes at 32 in kElf64.
constexpr ElfLayout kElf32{52, 28, 32, 42, 44, 46, 48, 4, 16, 4, 4, 16, 20, 4};
constexpr ElfLayout kElf64{64, 32, 40, 54, 56, 58, 60, 8, 32, 8, 4, 24, 32, 8};

// Goes from the last byte down, so bytes 34 12 give 0x1234. Nothing is checked here: the caller
// ensures that at + width stays within data.
uint64_t ReadLE(const std::vector<uint8_t>& data, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = (value << 8) | data[at + i];
  return value;
}

std::optional<std::vector<uint8_t>> ReadRange(std::ifstream& file, uint64_t fileSize, uint64_t offset,
                                              uint64_t length) {
  // Subtracting avoids a sum that could wrap. With 100 bytes, offset 90 and length 20 fail because
  // 20 > 10. This also bounds the allocation below.
  if (offset > fileSize || length > fileSize - offset) return std::nullopt;
  std::vector<uint8_t> data(length);
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length)))
    return std::nullopt;
  return data;
}

// The largest end over a table of entries, each entry giving (offset, size).
// skip answers true for entries that take no file space.
template <typename Skip>
std::optional<uint64_t> TableEnd(std::ifstream& file, uint64_t fileSize, uint64_t tableOffset, uint64_t count,
                                 uint64_t entrySize, size_t offsetField, size_t sizeField, size_t fieldWidth,
                                 Skip skip) {
  if (count == 0) return 0;
  // The size field lies after the other fields read in both layouts, so an entry that holds it
  // whole keeps every read inside the table.
  if (entrySize < sizeField + fieldWidth) return std::nullopt;
  auto table = ReadRange(file, fileSize, tableOffset, count * entrySize);
  if (!table) return std::nullopt;
  uint64_t end = tableOffset + count * entrySize;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t base = static_cast<size_t>(i * entrySize);
    // Skipped before the range check, because a section without file space may state a size beyond
    // the file's end.
    if (skip(*table, base)) continue;
    const uint64_t offset = ReadLE(*table, base + offsetField, fieldWidth);
    const uint64_t size = ReadLE(*table, base + sizeField, fieldWidth);
    if (offset > fileSize || size > fileSize - offset) return std::nullopt;
    end = std::max(end, offset + size);
  }
  return end;
}

}  // namespace

std::optional<uint64_t> ElfImageSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  const uint64_t fileSize = static_cast<uint64_t>(file.tellg());
  auto ident = ReadRange(file, fileSize, 0, 16);
  if (!ident || (*ident)[0] != 0x7F || (*ident)[1] != 'E' || (*ident)[2] != 'L' || (*ident)[3] != 'F')
    return std::nullopt;
  if ((*ident)[5] != 1) return std::nullopt;  // little-endian only
  const ElfLayout* layout = (*ident)[4] == 1 ? &kElf32 : (*ident)[4] == 2 ? &kElf64 : nullptr;
  if (!layout) return std::nullopt;
  auto header = ReadRange(file, fileSize, 0, layout->headerSize);
  if (!header) return std::nullopt;
  const size_t width = layout->pFieldSize;
  const auto field16 = [&](size_t at) { return ReadLE(*header, at, 2); };

  auto segments = TableEnd(file, fileSize, ReadLE(*header, layout->phOff, width), field16(layout->phNum),
                           field16(layout->phEntSize), layout->pOffset, layout->pFileSz, width,
                           [](const std::vector<uint8_t>&, size_t) { return false; });
  auto sections = TableEnd(file, fileSize, ReadLE(*header, layout->shOff, width), field16(layout->shNum),
                           field16(layout->shEntSize), layout->shOffset, layout->shSize, layout->shFieldSize,
                           [&](const std::vector<uint8_t>& table, size_t base) {
                             return ReadLE(table, base + layout->shType, 4) == kSectionNoBits;
                           });
  if (!segments || !sections) return std::nullopt;
  // With segments ending at 5000 and ten 64-byte section headers at 6000, the answer is 6640.
  return std::max<uint64_t>({layout->headerSize, *segments, *sections});
}

std::optional<uint64_t> OwnElfImageSize() { return ElfImageSize("/proc/self/exe"); }

}  // namespace Platform
