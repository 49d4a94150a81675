#include "Exe/Archive/Engine/dozMakeSfx.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <vector>

#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozZipLayout.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr int64_t kEndRecordSize = kZipEndRecordSize;
constexpr int64_t kCentralHeaderSize = kZipCentralHeaderSize;
constexpr int64_t kEndSearchSpan = 0xFFFF + kEndRecordSize;  // the longest comment and the record
constexpr uint32_t kZip64Placeholder = 0xFFFFFFFF;

// A 32-bit offset field and where it lies in the file.
struct TOffsetField {
  int64_t Position;
  uint32_t Value;
};

bool ReadAt(std::fstream& file, int64_t position, uint8_t* buffer, int64_t count) {
  file.clear();
  file.seekg(position);
  return static_cast<bool>(file.read(reinterpret_cast<char*>(buffer), count));
}

// The file position of the last end record whose comment reaches exactly to
// the end of the file, else of the last end record at all.
std::optional<int64_t> FindEndRecord(std::fstream& file, int64_t size) {
  const int64_t span = std::min(size, kEndSearchSpan);
  std::vector<uint8_t> tail(static_cast<size_t>(span));
  if (span < kEndRecordSize || !ReadAt(file, size - span, tail.data(), span)) return std::nullopt;
  for (int64_t i = span - kEndRecordSize; i >= 0; --i)
    if (ReadLe32(&tail[static_cast<size_t>(i)]) == kEndSignature) return size - span + i;
  return std::nullopt;
}

// Every offset field the slide changes, the end record's first; none when
// the directory cannot be walked or uses 64-bit placeholders.
std::optional<std::vector<TOffsetField>> CollectOffsetFields(std::fstream& file, int64_t size) {
  const std::optional<int64_t> end = FindEndRecord(file, size);
  if (!end) return std::nullopt;
  std::array<uint8_t, kEndRecordSize> record{};
  if (!ReadAt(file, *end, record.data(), kEndRecordSize)) return std::nullopt;
  const uint32_t directory = ReadLe32(&record[16]);
  const uint16_t entries = ReadLe16(&record[10]);
  if (directory == kZip64Placeholder || entries == 0xFFFF) return std::nullopt;
  std::vector<TOffsetField> fields{{*end + 16, directory}};
  // The directory as the archive had it: it ends where the end record begins.
  int64_t position = *end - ReadLe32(&record[12]);
  if (position < 0) return std::nullopt;
  for (uint16_t i = 0; i < entries; ++i) {
    std::array<uint8_t, kCentralHeaderSize> header{};
    if (position + kCentralHeaderSize > *end || !ReadAt(file, position, header.data(), kCentralHeaderSize) ||
        ReadLe32(header.data()) != kCentralSignature)
      return std::nullopt;
    const uint32_t local = ReadLe32(&header[42]);
    if (local == kZip64Placeholder) return std::nullopt;
    fields.push_back({position + 42, local});
    position += kCentralHeaderSize + ReadLe16(&header[28]) + ReadLe16(&header[30]) + ReadLe16(&header[32]);
  }
  return position == *end ? std::optional(fields) : std::nullopt;
}

}  // namespace

bool SlideZipOffsets(const std::string& FileName, uint32_t Slide) {
  std::fstream file(FileName, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const int64_t size = file.tellg();
  const std::optional<std::vector<TOffsetField>> fields = CollectOffsetFields(file, size);
  if (!fields) return false;
  for (const TOffsetField& field : *fields)
    if (field.Value > kZip64Placeholder - 1 - Slide) return false;
  for (const TOffsetField& field : *fields) {
    std::array<uint8_t, 4> bytes{};
    PutLe32(bytes.data(), field.Value + Slide);
    file.clear();
    file.seekp(field.Position);
    if (!file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size())) return false;
  }
  return static_cast<bool>(file.flush());
}
