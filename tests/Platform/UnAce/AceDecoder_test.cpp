// The ACE decoder on its own: the bytes come out the same whatever the size
// of the pieces asked for (EXE blocks patch operands across pieces), solid
// entries continue one dictionary, and damaged input of any kind ends in an
// error without running past the entry's size.
#include "Platform/UnAce/AceDecoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "AceTestEncoder.h"
#include "Platform/UnAce/AceArchive.h"
#include "TestKit/TestKit.h"

namespace {

using AceTestEncoder::MemorySource;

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

// Decodes `packed` in pieces of `piece` bytes; a text saying so when the
// decoder fails or gives more than `size`.
std::string Decoded(UnAce::Decoder& decoder, const std::string& packed, uint64_t size, uint32_t method, bool solid,
                    size_t piece) {
  MemorySource source(packed);
  decoder.BeginEntry(source, size, method, solid);
  std::string out;
  std::vector<unsigned char> buffer(piece);
  for (size_t made = 1; made != 0;) {
    if (decoder.Decode(buffer.data(), buffer.size(), made) != UnAce::DecodeStatus::Ok) return "decoder failed";
    out.append(reinterpret_cast<const char*>(buffer.data()), made);
    if (out.size() > size) return "too long";
  }
  return out;
}

// The CRC-32 of a sample's entry decoded in pieces of `piece` bytes.
uint32_t DecodedCrc(UnAce::Decoder& decoder, const PackedEntry& entry, size_t piece, bool solid) {
  return TestKit::Crc32Of(Decoded(decoder, entry.packed, entry.header.size, entry.header.method, solid, piece));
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

// Text-like bytes: words from a small vocabulary with some noise.
std::string Texty(size_t size, uint32_t seed) {
  static const char* const words[] = {"archive ", "압축 ", "folder ", "entry\r\n", "0x1F ", "data ", "한글 "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += words[random() % 7];
    if (random() % 5 == 0) text += static_cast<char>(random());
  }
  text.resize(size);
  return text;
}

// An entry larger than the dictionary, whose second half (random bytes)
// repeats its first from 2.25 MB back: copies over the longest distances run
// across the end of the dictionary's ring, and the tables change every 32767
// symbols.
TEST(AceDecoder, EntryLargerThanTheDictionaryRoundTrips) {
  std::mt19937 random(7);
  std::string half(9u << 18, '\0');  // 2.25 MB
  for (char& c : half) c = static_cast<char>(random());
  const std::string data = half + half;
  AceTestEncoder::Encoder encoder;
  const std::string packed = encoder.Entry(data, false);
  EXPECT_LT(packed.size(), data.size() * 6 / 10);
  UnAce::Decoder decoder;
  for (const size_t piece : {size_t{65536}, size_t{4093}}) {
    const std::string decoded = Decoded(decoder, packed, data.size(), 1, false, piece);
    EXPECT_EQ(decoded.size(), data.size()) << piece;
    EXPECT_TRUE(decoded == data) << piece;
  }
}

// Solid entries reach back into the ones before them, and continue the
// distance cache.
TEST(AceDecoder, SolidEntriesRoundTripOnlyInTheirOrder) {
  const std::string common = Texty(20000, 3);
  std::vector<std::string> entries;
  for (uint32_t i = 0; i < 30; ++i) entries.push_back(Texty(i * 97, i) + common.substr(i * 300, 3000) + Texty(50, 99));
  for (const uint32_t method : {1u, 2u}) {
    AceTestEncoder::Encoder encoder;
    std::vector<std::string> packed;
    for (const std::string& entry : entries) packed.push_back(encoder.Entry(entry, true));
    UnAce::Decoder decoder;
    for (size_t i = 0; i < entries.size(); ++i)
      EXPECT_TRUE(Decoded(decoder, packed[i], entries[i].size(), method, true, 1000) == entries[i]) << i;
    UnAce::Decoder fresh;
    EXPECT_FALSE(Decoded(fresh, packed.back(), entries.back().size(), method, false, 1000) == entries.back());
  }
}

// ACE 2.0 blocks: EXE blocks with calls and jumps (also at the block's
// edges), delta blocks of several column counts, plain bytes between them,
// handed out in pieces of any size.
TEST(AceDecoder, ExeAndDeltaBlocksRoundTrip) {
  std::mt19937 random(11);
  std::string code(70000, '\0');
  for (char& c : code) c = static_cast<char>(random() % 3 == 0 ? 0xE8 + random() % 2 : random() % 16);
  std::string samples;
  for (int i = 0; samples.size() < 140000; ++i) {
    const int16_t value = static_cast<int16_t>(8000 * std::sin(i / 30.0));
    samples += static_cast<char>(value & 0xFF);
    samples += static_cast<char>(value >> 8);
  }
  const std::string data = Texty(5000, 1) + code + samples + Texty(3000, 2) + std::string(300, '\xE8');
  const uint64_t codeAt = 5000, samplesAt = codeAt + code.size(), tailAt = samplesAt + samples.size() + 3000;
  const std::vector<AceTestEncoder::Block> blocks = {
      {AceTestEncoder::Block::Exe, codeAt, 40000, 0, false},
      {AceTestEncoder::Block::Exe, codeAt + 40000, 30000, 0, true},
      {AceTestEncoder::Block::Delta, samplesAt, 131071, 2},
      {AceTestEncoder::Block::Delta, samplesAt + 131071, static_cast<uint32_t>(samples.size() - 131071), 3},
      {AceTestEncoder::Block::Delta, samplesAt + samples.size(), 1000, 1},
      {AceTestEncoder::Block::Exe, tailAt, 300, 0, true},
  };
  AceTestEncoder::Encoder encoder;
  const std::string packed = encoder.Entry(data, false, blocks);
  UnAce::Decoder decoder;
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{5}, size_t{4096}, size_t{1} << 20})
    EXPECT_TRUE(Decoded(decoder, packed, data.size(), 2, false, piece) == data) << piece;
  // A delta block reaching past the entry's end breaks it.
  EXPECT_EQ(Decoded(decoder, packed, samplesAt + 100, 2, false, 4096), "decoder failed");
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
        for (int i = 0; i < 4; ++i)
          entry.packed[random() % entry.packed.size()] ^= static_cast<char>(1 + random() % 255);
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
