// The ACE decoder on its own: the bytes come out the same whatever the size
// of the pieces asked for (EXE blocks patch operands across pieces), solid
// entries continue one dictionary, and damaged input of any kind ends in an
// error without running past the entry's size.
#include "Platform/UnAce/AceDecoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Platform/UnAce/AceArchive.h"
#include "TestKit/TestKit.h"

namespace {

class MemorySource : public UnAce::PackedSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  size_t Read(unsigned char* buffer, size_t capacity) override {
    const size_t count = std::min(capacity, data_.size() - at_);
    std::copy_n(data_.data() + at_, count, buffer);
    at_ += count;
    return count;
  }

 private:
  std::string data_;
  size_t at_ = 0;
};

struct PackedEntry {
  UnAce::FileHeader header;
  std::string packed;
};

// The file entries of a one-volume sample, with their packed data.
std::vector<PackedEntry> EntriesOf(const std::string& path) {
  std::vector<PackedEntry> entries;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const auto main = UnAce::ReadMainHeader(fd, 4096);
  EXPECT_TRUE(main.has_value()) << path;
  const std::string whole = TestKit::ReadFile(path);
  for (int64_t position = main ? main->firstFileHeader : 0;;) {
    PackedEntry entry;
    if (!main || UnAce::ReadFileHeader(fd, position, entry.header) != UnAce::HeaderRead::Entry) break;
    position = entry.header.nextHeader;
    if (entry.header.attributes & 0x10) continue;
    entry.packed = whole.substr(static_cast<size_t>(entry.header.dataOffset), entry.header.packedSize);
    entries.push_back(std::move(entry));
  }
  ::close(fd);
  return entries;
}

// Decodes an entry in pieces of `piece` bytes: its CRC-32, or 0 when the
// decoder fails or gives more than the entry's size.
uint32_t DecodedCrc(UnAce::Decoder& decoder, const PackedEntry& entry, size_t piece, bool solid) {
  MemorySource source(entry.packed);
  decoder.BeginEntry(source, entry.header.size, entry.header.method, solid);
  std::vector<unsigned char> out(piece);
  uLong crc = crc32(0, nullptr, 0);
  uint64_t total = 0;
  for (size_t made = 1; made != 0;) {
    if (decoder.Decode(out.data(), out.size(), made) != UnAce::DecodeStatus::Ok) return 0;
    crc = crc32(crc, out.data(), static_cast<uInt>(made));
    total += made;
  }
  return total == entry.header.size ? static_cast<uint32_t>(crc) : 0;
}

TEST(AceDecoder, PiecesOfAnySizeGiveTheSameBytes) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Ace.method1.ace", "Ace.method2.ace"}) {
    const auto entries = EntriesOf(fixtures + "/ace/sharpcompress/" + name);
    ASSERT_EQ(entries.size(), 3u) << name;
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{4093}, size_t{1} << 20}) {
      UnAce::Decoder decoder;
      for (const PackedEntry& entry : entries)
        EXPECT_EQ(DecodedCrc(decoder, entry, piece, false), entry.header.crc) << name << " " << entry.header.rawName
                                                                               << " in pieces of " << piece;
    }
  }
}

TEST(AceDecoder, SolidEntriesContinueOneDictionary) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const auto entries = EntriesOf(fixtures + "/ace/sharpcompress/Ace.method2-solid.ace");
  ASSERT_EQ(entries.size(), 3u);
  UnAce::Decoder decoder;
  for (const PackedEntry& entry : entries) {
    EXPECT_TRUE(entry.header.flags & 0x8000);
    EXPECT_EQ(DecodedCrc(decoder, entry, 65536, true), entry.header.crc) << entry.header.rawName;
  }
  // Alone, the last entry reaches into a dictionary it does not have.
  UnAce::Decoder fresh;
  EXPECT_NE(DecodedCrc(fresh, entries.back(), 65536, false), entries.back().header.crc);
}

// Random bytes, and samples with bytes changed or cut, as packed data of
// both methods: every decode ends, with an error or the entry's size.
TEST(AceDecoder, DamagedInputEndsWithinTheEntrysSize) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  auto entries = EntriesOf(fixtures + "/ace/sharpcompress/Ace.method2.ace");
  ASSERT_FALSE(entries.empty());
  std::mt19937 random(20240611);
  UnAce::Decoder decoder;
  for (int round = 0; round < 600; ++round) {
    PackedEntry entry = entries[static_cast<size_t>(round) % entries.size()];
    switch (round % 3) {
      case 0:  // random bytes
        entry.packed.resize(random() % 4096);
        for (char& c : entry.packed) c = static_cast<char>(random());
        break;
      case 1:  // a few bytes changed
        for (int i = 0; i < 4; ++i) entry.packed[random() % entry.packed.size()] ^= static_cast<char>(1 + random() % 255);
        break;
      default:  // cut short
        entry.packed.resize(random() % entry.packed.size());
        break;
    }
    entry.header.method = 1 + static_cast<uint32_t>(round % 2);
    entry.header.size = random() % (1u << 20);
    MemorySource source(entry.packed);
    decoder.BeginEntry(source, entry.header.size, entry.header.method, round % 5 == 0);
    std::vector<unsigned char> out(65536);
    uint64_t total = 0;
    size_t made = 1;
    UnAce::DecodeStatus status = UnAce::DecodeStatus::Ok;
    while (made != 0 && status == UnAce::DecodeStatus::Ok) {
      status = decoder.Decode(out.data(), out.size(), made);
      total += made;
    }
    EXPECT_LE(total, entry.header.size) << round;
  }
}

}  // namespace
