// The .Z decoder against files made by the compress program and by a small
// encoder of our own for the forms that program does not make (no block mode,
// 9-bit codes), and against damaged files.
#include "Exe/Archive/Engine/dozDelzw.h"

#include <gtest/gtest.h>

#include <map>

#include "CodecKit.h"
#include "EngineTestArchives.h"

namespace {

class DelzwTest : public CodecKit::CodecTest {};

struct Decoded {
  bool ok = false;
  std::string out;
};

// Takes the whole file, its 3-byte header included, and hands the decoder the full size as the
// packed size. The output is copied even when decoding fails, so a test can check what was written
// before the failure.
Decoded Decode(const std::string& packed) {
  CodecKit::MemoryCodec codec(packed);
  Decoded result;
  result.ok = DecodeLzw(codec.archive, codec.output, codec.io, static_cast<int64_t>(packed.size()));
  result.out = codec.out;
  return result;
}

// LZW as the compress program writes it: codes grow from 9 bits and every
// growth pads the current group of eight codes.
std::string EncodeLzw(const std::string& data, unsigned maxBits, bool blockMode) {
  // Mirrors the decoder's timing: a code is written first and its table entry made after, so the
  // width must change at the same code on both sides. An empty input returns the header alone,
  // with no codes.
  CodecKit::BitWriter bits;
  std::string header = "\x1F\x9D";
  header += static_cast<char>(maxBits | (blockMode ? 0x80 : 0));
  const uint32_t maxMaxCode = 1u << maxBits;
  unsigned width = 9;
  // At the last width the limit is 1 << maxBits instead of one less. freeEntry stops at that value
  // and so never exceeds it, which keeps the width from growing past maxBits.
  auto maxCodeFor = [&](unsigned w) { return w == maxBits ? maxMaxCode : (1u << w) - 1; };
  uint32_t maxCode = maxCodeFor(width);
  // In block mode 256 is reserved as the clear code, so the first entry is 257. This encoder never
  // sends a clear.
  uint32_t freeEntry = blockMode ? 257 : 256;
  unsigned codesInGroup = 0;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  // The check runs before the caller adds its next entry. Adding entry 511 makes freeEntry 512,
  // the next code still goes out in 9 bits, and only then does the width become 10.
  auto emit = [&](uint32_t code) {
    bits.Put(code, width);
    ++codesInGroup;
    if (freeEntry > maxCode) {
      // The padding uses the old width, so it must come before ++width. Three 9-bit codes in the
      // group give 5 * 9 = 45 zero bits; a full group of eight gives none.
      for (unsigned pad = (8 - codesInGroup % 8) % 8 * width; pad > 0; --pad) bits.Put(0, 1);
      codesInGroup = 0;
      maxCode = maxCodeFor(++width);
    }
  };
  if (data.empty()) return header;
  // Going through uint8_t keeps bytes from 0x80 up from being sign-extended into huge codes.
  uint32_t prefix = static_cast<uint8_t>(data[0]);
  for (size_t i = 1; i < data.size(); ++i) {
    const auto c = static_cast<uint8_t>(data[i]);
    const auto found = table.find({prefix, c});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    emit(prefix);
    // Once the table is full it is frozen: later strings are coded with the entries already there.
    if (freeEntry < maxMaxCode) table[{prefix, c}] = freeEntry++;
    prefix = c;
  }
  // The loop leaves the last match unsent, so it is written here.
  emit(prefix);
  return header + bits.Bytes();
}

TEST_F(DelzwTest, CompressProgramOutputForEveryCodeWidthDecodesIdentically) {
  MOFRA_REQUIRE_TOOL("compress");
  // Large and varied enough that the narrow widths fill their tables and clear.
  const std::string data = CodecKit::MixedData(600000);
  TestKit::WriteFile(dir.file("big.bin"), data);
  for (int width = 10; width <= 16; ++width) {
    const std::string packed =
        EngineTest::RunPeer({"compress", "-c", "-b" + std::to_string(width), "big.bin"}, dir.path());
    // The header takes three bytes, so a larger file holds at least some codes.
    ASSERT_GT(packed.size(), 3u);
    const Decoded decoded = Decode(packed);
    EXPECT_TRUE(decoded.ok) << "-b" << width;
    // Comparing inside EXPECT_TRUE keeps a failure from printing 600000 bytes; the size is shown
    // instead.
    EXPECT_TRUE(decoded.out == data) << "-b" << width << ": " << decoded.out.size() << " bytes";
  }
}

TEST_F(DelzwTest, OwnEncoderFormsRoundTrip) {
  const std::string data = CodecKit::MixedData(200000, 7);
  // With 9 bits the width never grows and the table soon freezes; 12 and 16 also take the growth
  // and padding path.
  for (unsigned maxBits : {9u, 12u, 16u})
    for (bool blockMode : {false, true}) {
      const Decoded decoded = Decode(EncodeLzw(data, maxBits, blockMode));
      EXPECT_TRUE(decoded.ok) << maxBits << " " << blockMode;
      EXPECT_TRUE(decoded.out == data) << maxBits << " " << blockMode;
    }
}

TEST_F(DelzwTest, WithoutBlockModeCode256IsTheFirstDictionaryEntry) {
  // a, b, 256 ("ab") and 258, the entry the code itself makes ("ab" + "a").
  CodecKit::BitWriter bits;
  // 'b' makes 256 = "ab", and 256 makes 257 = "ba". Code 258 is then not in the table yet, so it
  // stands for the previous string plus its own first byte, "aba". Together: a, b, ab, aba.
  for (uint32_t code : {uint32_t{'a'}, uint32_t{'b'}, 256u, 258u}) bits.Put(code, 9);
  const Decoded decoded = Decode(std::string("\x1F\x9D\x10", 3) + bits.Bytes());
  EXPECT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.out, "abababa");
}

TEST_F(DelzwTest, HeaderOnlyFileDecodesToNothing) {
  const Decoded decoded = Decode(std::string("\x1F\x9D\x90", 3));
  EXPECT_TRUE(decoded.ok);
  EXPECT_TRUE(decoded.out.empty());
}

TEST_F(DelzwTest, DamagedFilesFailWithoutReadingOrWritingOutOfBounds) {
  auto withCodes = [](uint8_t flags, std::initializer_list<uint32_t> codes) {
    CodecKit::BitWriter bits;
    for (uint32_t code : codes) bits.Put(code, 9);
    return std::string("\x1F\x9D", 2) + static_cast<char>(flags) + bits.Bytes();
  };
  // The low five bits of the flags byte give the widest code, so 0x91 asks for 17 and 0x88 for 8.
  // After a, b and c the dictionary reaches 258 and only 259 could come next, so 400 fails with
  // "abc" already written.
  const struct {
    const char* what;
    std::string packed;
    std::string writtenBefore;
  } cases[] = {
      {"first code 300", withCodes(0x90, {300, 'a'}), ""},
      {"code beyond the dictionary", withCodes(0x90, {'a', 'b', 'c', 400}), "abc"},
      {"reserved flag bit", withCodes(0xB0, {'a'}), ""},
      {"17-bit codes", withCodes(0x91, {'a', 'b'}), ""},
      {"31-bit codes", withCodes(0x9F, {'a', 'b'}), ""},
      {"8-bit codes", withCodes(0x88, {'a', 'b'}), ""},
      {"wrong magic", std::string("\x1F\x8B\x90", 3), ""},
      {"short header", std::string("\x1F\x9D", 2), ""},
  };
  for (const auto& c : cases) {
    const Decoded decoded = Decode(c.packed);
    EXPECT_FALSE(decoded.ok) << c.what;
    EXPECT_EQ(decoded.out, c.writtenBefore) << c.what;
  }
}

// Only the output is checked, not the result flag: whatever comes out must be a shorter, exact
// beginning of the data.
TEST_F(DelzwTest, TruncatedFileEndsWithWhatItHolds) {
  MOFRA_REQUIRE_TOOL("compress");
  const std::string data = EngineTest::Compressible(50000);
  TestKit::WriteFile(dir.file("t.txt"), data);
  const std::string packed = EngineTest::RunPeer({"compress", "-c", "t.txt"}, dir.path());
  const Decoded decoded = Decode(packed.substr(0, packed.size() / 2));
  EXPECT_TRUE(decoded.out.size() < data.size());
  EXPECT_EQ(decoded.out, data.substr(0, decoded.out.size()));
}

TEST_F(DelzwTest, CancelStopsDecoding) {
  const std::string packed = EncodeLzw(CodecKit::MixedData(100000), 16, true);
  CodecKit::MemoryCodec codec(packed);
  // Set before decoding starts, so a well-formed stream has to fail through the cancel alone.
  codec.cancel = true;
  EXPECT_FALSE(DecodeLzw(codec.archive, codec.output, codec.io, static_cast<int64_t>(packed.size())));
}

}  // namespace
