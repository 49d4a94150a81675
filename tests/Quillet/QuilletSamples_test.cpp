// The public ALZ samples with method-1 entries. Their entries carry complete
// standard bzip2 streams ("BZh9..."), not the block stream of method 1: the
// decoder must refuse them as damaged, and the same data rewritten into the block
// framing must decode to the listed contents.
#include "tests/TestKit/TestKit.h"
#include "tests/Quillet/BlockStreamKit.h"
#include "tests/Quillet/QuilletLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string name;
  unsigned method = 0;
  uint32_t crc = 0;
  uint64_t size = 0;
  std::string data;
};

uint64_t LittleEndian(const std::string& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint64_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

// Just enough of the ALZ layout to reach the entries: the 8-byte archive
// header, then file records ("BLZ" 0x01) until any other signature. Entries
// with a size width outside 1, 2, 4, 8 or with encryption are not expected here.
std::optional<std::vector<Entry>> ReadEntries(const std::string& file) {
  if (file.compare(0, 8, std::string("ALZ\x01\x0a\x00\x00\x00", 8)) != 0) return std::nullopt;
  std::vector<Entry> entries;
  size_t at = 8;
  while (at + 4 <= file.size() && file.compare(at, 4, "BLZ\x01") == 0) {
    at += 4;
    if (at + 9 > file.size()) return std::nullopt;
    const size_t nameLength = LittleEndian(file, at, 2);
    const uint64_t flags = LittleEndian(file, at + 7, 2);
    const size_t width = flags >> 4;
    if ((flags & 1) || (width != 1 && width != 2 && width != 4 && width != 8)) return std::nullopt;
    at += 9;
    if (at + 6 + 2 * width > file.size()) return std::nullopt;
    Entry e;
    e.method = static_cast<unsigned>(LittleEndian(file, at, 2));
    e.crc = static_cast<uint32_t>(LittleEndian(file, at + 2, 4));
    const uint64_t packed = LittleEndian(file, at + 6, width);
    e.size = LittleEndian(file, at + 6 + width, width);
    at += 6 + 2 * width;
    if (nameLength > file.size() - at || packed > file.size() - at - nameLength) return std::nullopt;
    e.name = file.substr(at, nameLength);
    e.data = file.substr(at + nameLength, packed);
    at += nameLength + packed;
    entries.push_back(std::move(e));
  }
  return entries;
}

struct Sample {
  const char* name;
  const char* file;
  std::vector<std::pair<std::string, uint32_t>> expected;  // name and CRC-32 from the sample list
};

// Names the case in test listings.
void PrintTo(const Sample& c, std::ostream* os) { *os << c.name; }

const Sample kSamples[] = {
    {"Text", "alz/clamav/bzip2.alz",
     {{"test.txt", 0xfa05aa4a},
      {"4/test.txt", 0x527eb81a},
      {"3/test.txt", 0x1d3f2edd},
      {"2/test.txt", 0x04241f9c},
      {"1/test.txt", 0x2f094c5f}}},
    {"Program", "alz/clamav/bzip2.bin.alz", {{"a.out", 0x0ffe8b5d}, {"test.c", 0x036f9eff}, {"cc/out", 0xb739e0d5}}},
};

class Samples : public ::testing::TestWithParam<Sample> {};

TEST_P(Samples, BzipStreamsAreRefusedAndDecodeOnceReframed) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string path = fixtures + "/" + GetParam().file;
  const auto entries = ReadEntries(TestKit::ReadFile(path));
  ASSERT_TRUE(entries.has_value()) << path;

  std::vector<std::pair<std::string, uint32_t>> seen;
  for (const Entry& e : *entries) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(e.method, 1u);
    seen.emplace_back(e.name, e.crc);
    EXPECT_EQ(QuilletTest::Decode(e.data).result, QUILLET_DATA_ERROR);
    for (int small : {0, 1}) {
      const auto d = QuilletTest::Decode(BlockStreamKit::RewriteBzip2(e.data), small);
      EXPECT_EQ(d.result, QUILLET_STREAM_END);
      EXPECT_EQ(d.output.size(), e.size);
      EXPECT_EQ(TestKit::Crc32Of(d.output), e.crc);
    }
  }
  // The names arrive with '/' as stored; compare them as a set with the list.
  std::sort(seen.begin(), seen.end());
  auto expected = GetParam().expected;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(Quillet, Samples, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
