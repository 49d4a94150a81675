// bzip2 blocks decoded on several threads: libbzip2's own output for
// streams of many blocks, any thread count and input piece, damaged and cut
// streams, a block magic inside a block's data, and the walk that finds a
// block's end. The block decoder alone: every block the encoders of this
// machine write is taken and decodes to their input; damaged blocks never
// pass.
#include "Exe/Archive/Engine/dozUnBZipBlocks.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Exe/Archive/Engine/dozUnBZipBlock.h"
#include "TestKit/TestKit.h"

namespace {

constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;

std::string Compress(const std::string& data, int level) {
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 700);
  std::string out(size, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                     static_cast<unsigned int>(data.size()), level, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

// libbzip2's own reading of a single stream.
bool LibraryDecodes(const std::string& packed, size_t size, std::string& out) {
  out.assign(size + 1, '\0');
  unsigned int length = static_cast<unsigned int>(out.size());
  const int result = BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(packed.data()),
                                                static_cast<unsigned int>(packed.size()), 0, 0);
  out.resize(length);
  return result == BZ_OK;
}

std::string Text(size_t size, uint32_t seed) {
  static const char* const words[] = {"block", "stream", "자료", "magic", "symbol", "tree", "압축", "run", "of", "the"};
  std::string out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    out += words[(seed >> 16) % 10];
    out += (seed >> 8) % 7 == 0 ? '\n' : ' ';
  }
  out.resize(size);
  return out;
}

std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

struct Decoded {
  TBZip2BlocksResult result;
  std::string out;
  int writes = 0;
};

// Decodes with reads of at most `piece` bytes; the writer stops after
// `stopAfter` writes when that is not 0.
Decoded Decode(const std::string& packed, int threads, size_t piece = 1 << 20, bool allStreams = false,
               int stopAfter = 0) {
  Decoded decoded;
  size_t at = 0;
  TBZip2BlocksIO io;
  io.Read = [&](uint8_t* buffer, size_t size) {
    const size_t n = std::min({size, piece, packed.size() - at});
    std::memcpy(buffer, packed.data() + at, n);
    at += n;
    return n;
  };
  io.Write = [&](const uint8_t* data, size_t size) {
    decoded.out.append(reinterpret_cast<const char*>(data), size);
    return ++decoded.writes != stopAfter;
  };
  decoded.result = DecodeBZip2Blocks(io, threads, allStreams);
  return decoded;
}

uint64_t BitsAt(const std::string& data, uint64_t position, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i, ++position)
    value = (value << 1) | ((static_cast<uint8_t>(data[position / 8]) >> (7 - position % 8)) & 1);
  return value;
}

// Every bit position where `magic` stands.
std::vector<uint64_t> MagicPositions(const std::string& data, uint64_t magic) {
  std::vector<uint64_t> found;
  uint64_t window = 0;
  for (uint64_t bit = 0; bit < data.size() * 8; ++bit) {
    window = ((window << 1) | ((static_cast<uint8_t>(data[bit / 8]) >> (7 - bit % 8)) & 1)) & 0xFFFFFFFFFFFFull;
    if (bit >= 47 && window == magic) found.push_back(bit - 47);
  }
  return found;
}

TEST(BZip2BlocksTest, StreamsOfManyBlocksDecodeAsTheLibraryDoesOnAnyThreadCount) {
  // Text, noise, and runs long enough that one block expands past what a
  // worker holds (100 KB blocks of zeros decode to some 5 MB each).
  const std::string data = Text(700000, 1) + Noise(300000, 2) + std::string(12 << 20, '\0') + Text(50000, 3);
  for (int level : {1, 9}) {
    const std::string packed = Compress(data, level);
    for (int threads : {1, 2, 8}) {
      for (size_t piece : {size_t{777}, size_t{1} << 20}) {
        SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(threads) + " threads, reads of " +
                     std::to_string(piece));
        const Decoded decoded = Decode(packed, threads, piece);
        EXPECT_EQ(decoded.result, TBZip2BlocksResult::Done);
        EXPECT_TRUE(decoded.out == data) << decoded.out.size() << " of " << data.size() << " bytes";
      }
    }
  }
}

TEST(BZip2BlocksTest, DamagedAndCutStreamsAreDataErrorsAfterTheGoodBlocks) {
  const std::string data = Text(650000, 4);
  const std::string packed = Compress(data, 1);  // seven blocks
  const std::vector<uint64_t> blocks = MagicPositions(packed, kBlockMagic);
  ASSERT_EQ(blocks.size(), 7u);
  struct Case {
    const char* name;
    std::string packed;
    size_t atLeast;  // bytes of good blocks decoded before the damage
  };
  std::string damaged = packed;
  damaged[blocks[3] / 8 + 5000] ^= 0x10;  // inside the fourth block
  std::string badStreamCrc = packed;
  badStreamCrc[packed.size() - 2] ^= 0x01;
  std::string noHeader = packed;
  noHeader[2] = 'x';
  // 900 KB blocks under a header that allows 100 KB: libbzip2 refuses them.
  std::string oversized = Compress(data, 9);
  oversized[3] = '1';
  const Case cases[] = {
      {"a flipped bit in the fourth block", damaged, 3 * 99000},
      {"cut inside the sixth block", packed.substr(0, blocks[5] / 8 + 3000), 5 * 99000},
      {"cut before the end mark's CRC", packed.substr(0, packed.size() - 3), 650000},
      {"a wrong stream CRC", badStreamCrc, 650000},
      {"no header", noHeader, 0},
      {"a block larger than its header allows", oversized, 0},
      {"nothing", "", 0},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      const Decoded decoded = Decode(c.packed, threads, 4096);
      EXPECT_EQ(decoded.result, TBZip2BlocksResult::DataError);
      EXPECT_TRUE(data.starts_with(decoded.out));
      EXPECT_GE(decoded.out.size(), c.atLeast);
    }
  }
}

// The block at bit `start` with one more coding table, never selected, whose
// code-length bits spell the block magic: the stream stays valid and means
// the same, but the magic now stands inside the block.
std::string WithMagicInsideBlock(const std::string& packed, uint64_t start) {
  uint64_t at = start + 48 + 32 + 1 + 24;
  const uint64_t ranges = BitsAt(packed, at, 16);
  at += 16;
  int used = 0;
  for (int range = 0; range < 16; ++range) {
    if (!(ranges & (0x8000u >> range))) continue;
    used += __builtin_popcountll(BitsAt(packed, at, 16));
    at += 16;
  }
  const int alphabet = used + 2;
  const uint64_t groupsAt = at;
  const int groups = static_cast<int>(BitsAt(packed, at, 3));
  EXPECT_LT(groups, 6);
  const uint64_t selectors = BitsAt(packed, at + 3, 15);
  at += 3 + 15;
  for (uint64_t i = 0; i < selectors; ++i)
    while (BitsAt(packed, at++, 1) != 0) {
    }
  for (int g = 0; g < groups; ++g) {
    at += 5;
    for (int s = 0; s < alphabet; ++s)
      while (BitsAt(packed, at++, 1) != 0) ++at;
  }
  // The new table: length 10, the magic's 48 bits (nineteen lengths between 9
  // and 15, the last bit starting a "+1"), its "0", then the other lengths.
  std::vector<bool> bits;
  auto put = [&bits](uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  auto copy = [&](uint64_t from, uint64_t to) {
    for (uint64_t bit = from; bit < to; ++bit) bits.push_back(BitsAt(packed, bit, 1) != 0);
  };
  copy(0, groupsAt);
  put(static_cast<uint64_t>(groups + 1), 3);
  copy(groupsAt + 3, at);
  put(10, 5);
  put(kBlockMagic, 48);
  put(0, 1);
  for (int s = 19; s < alphabet; ++s) put(0, 1);
  copy(at, packed.size() * 8);
  std::string out((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

TEST(BZip2BlocksTest, BlockMagicInsideABlockIsNotTakenForABoundary) {
  // Three blocks, the last a small one (few coding tables).
  const std::string data = Text(200000, 5) + Noise(1500, 6) + Text(300, 7);
  const std::string packed = Compress(data, 1);
  const std::vector<uint64_t> blocks = MagicPositions(packed, kBlockMagic);
  ASSERT_EQ(blocks.size(), 3u);
  const std::string crafted = WithMagicInsideBlock(packed, blocks[2]);
  std::string reference;
  ASSERT_TRUE(LibraryDecodes(crafted, data.size(), reference)) << "the crafted stream is valid";
  ASSERT_TRUE(reference == data);
  ASSERT_EQ(MagicPositions(crafted, kBlockMagic).size(), 4u) << "one magic more than blocks";
  for (int threads : {1, 3}) {
    const Decoded decoded = Decode(crafted, threads, 5000);
    EXPECT_EQ(decoded.result, TBZip2BlocksResult::Done) << threads;
    EXPECT_TRUE(decoded.out == data) << threads;
  }
}

TEST(BZip2BlocksTest, WalkFindsEachBlockEndAndRefusesCutBlocks) {
  const std::string data = Text(450000, 8) + Noise(120000, 9);
  for (int level : {1, 5}) {
    const std::string packed = Compress(data, level);
    std::vector<uint64_t> ends = MagicPositions(packed, kBlockMagic);
    const std::vector<uint64_t> endMark = MagicPositions(packed, kEndMagic);
    ASSERT_EQ(endMark.size(), 1u);
    ASSERT_GE(ends.size(), 2u);
    const std::vector<uint64_t> starts = ends;
    ends.erase(ends.begin());
    ends.push_back(endMark[0]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(packed.data());
    for (size_t i = 0; i < starts.size(); ++i) {
      uint64_t end = 0;
      EXPECT_TRUE(FindBZip2BlockEnd(bytes, packed.size() * 8, starts[i], end)) << i;
      EXPECT_EQ(end, ends[i]) << i;
      EXPECT_FALSE(FindBZip2BlockEnd(bytes, ends[i] - 1, starts[i], end)) << i;
    }
  }
}

TEST(BZip2BlocksTest, FollowingStreamsAreReadOnlyWhenAskedAndTheWriterCanStop) {
  // Streams of other block sizes: the blocks read ahead of a header are
  // decoded under the size of the stream before.
  const std::string a = Text(250000, 10), b = Noise(40000, 11) + Text(400000, 12), c = "tail";
  const std::string packed = Compress(a, 1) + Compress(b, 9) + Compress(c, 3) + "not another stream";
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Decoded decoded = Decode(packed, threads, 3000, true);
    EXPECT_EQ(decoded.result, TBZip2BlocksResult::Done);
    EXPECT_TRUE(decoded.out == a + b + c);
    decoded = Decode(packed, threads, 3000, false);
    EXPECT_EQ(decoded.result, TBZip2BlocksResult::Done);
    EXPECT_TRUE(decoded.out == a);
    decoded = Decode(packed, threads, 3000, true, 2);
    EXPECT_EQ(decoded.result, TBZip2BlocksResult::Stopped);
    EXPECT_EQ(decoded.writes, 2);
    EXPECT_TRUE(a.starts_with(decoded.out));
  }
}

// The process's peak resident memory in KB since the last reset of it.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `copies` copies of a stream's only block, one after the other at bit
// level, under one header and an end mark with the right stream CRC.
std::string RepeatedBlock(const std::string& packed, int copies) {
  const std::vector<uint64_t> start = MagicPositions(packed, kBlockMagic);
  const std::vector<uint64_t> end = MagicPositions(packed, kEndMagic);
  EXPECT_EQ(start.size(), 1u);
  const uint32_t blockCrc = static_cast<uint32_t>(BitsAt(packed, start[0] + 48, 32));
  std::vector<bool> bits;
  auto put = [&bits](uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  uint32_t streamCrc = 0;
  for (int i = 0; i < 32; ++i) bits.push_back(BitsAt(packed, static_cast<uint64_t>(i), 1) != 0);
  for (int copy = 0; copy < copies; ++copy) {
    for (uint64_t bit = start[0]; bit < end[0]; ++bit) bits.push_back(BitsAt(packed, bit, 1) != 0);
    streamCrc = ((streamCrc << 1) | (streamCrc >> 31)) ^ blockCrc;
  }
  put(kEndMagic, 48);
  put(streamCrc, 32);
  std::string out((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

// Thousands of blocks that pack to a few dozen bytes each and decode to most
// of a megabyte: a slow writer does not let the decoded blocks pile up.
TEST(BZip2BlocksTest, DecodedBlocksWaitingForASlowWriterStayFew) {
  std::string pattern;
  while (pattern.size() < 850000) pattern += "abcdefg";
  pattern.resize(850000);
  const int copies = 800;
  const std::string packed = RepeatedBlock(Compress(pattern, 9), copies);
  ASSERT_LT(packed.size(), size_t{1} << 20) << "the whole stream fits one read";
  ResetPeakResident();
  const long before = PeakResidentKb();
  size_t at = 0;
  uint64_t written = 0;
  bool same = true;
  TBZip2BlocksIO io;
  io.Read = [&](uint8_t* buffer, size_t size) {
    const size_t n = std::min(size, packed.size() - at);
    std::memcpy(buffer, packed.data() + at, n);
    at += n;
    return n;
  };
  io.Write = [&](const uint8_t* data, size_t size) {
    same = same && std::memcmp(data, pattern.data() + written % pattern.size(), std::min<size_t>(size, 64)) == 0;
    written += size;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    return true;
  };
  EXPECT_EQ(DecodeBZip2Blocks(io, 4, false), TBZip2BlocksResult::Done);
  EXPECT_EQ(written, uint64_t{copies} * pattern.size());
  EXPECT_TRUE(same);
  // 680 MB decoded; what waits for the writer is a few blocks per thread.
  EXPECT_LT(PeakResidentKb() - before, 150 * 1024);
}

// ---- the block decoder alone ------------------------------------------------------

// The bit spans of a single stream's blocks, from each magic to the next.
std::vector<std::pair<uint64_t, uint64_t>> BlockSpans(const std::string& packed) {
  const std::vector<uint64_t> starts = MagicPositions(packed, kBlockMagic);
  const std::vector<uint64_t> endMark = MagicPositions(packed, kEndMagic);
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  if (endMark.empty()) return spans;
  for (size_t i = 0; i < starts.size(); ++i)
    spans.emplace_back(starts[i], i + 1 < starts.size() ? starts[i + 1] : endMark.back());
  return spans;
}

enum class BlockVerdict { Taken, Refused, BadCrc };

// One block through the block decoder, its output taken in small pieces so
// that runs and the CRC go on across calls.
BlockVerdict DecodeOneBlock(TBZip2BlockDecoder& decoder, const std::string& packed, uint64_t start, uint64_t end,
                            std::string& out) {
  std::vector<uint8_t> bytes(packed.begin(), packed.end());
  bytes.resize(bytes.size() + 8, 0);
  if (!decoder.Read(bytes.data(), end, start, static_cast<uint8_t>(packed[3])) || decoder.End() != end)
    return BlockVerdict::Refused;
  uint8_t piece[4099];
  for (;;) {
    size_t written = 0;
    const TBZip2BlockDecoder::TEmit emitted = decoder.Emit(piece, sizeof piece, written);
    out.append(reinterpret_cast<const char*>(piece), written);
    if (emitted == TBZip2BlockDecoder::TEmit::BadCrc) return BlockVerdict::BadCrc;
    if (emitted == TBZip2BlockDecoder::TEmit::Done) return BlockVerdict::Taken;
  }
}

// Runs of every length that matters to the run-length stages (four equal
// bytes and a count, counts up to 255, runs over several counts), every byte
// value, and four equal bytes at the very end.
std::string RunsOfEveryLength() {
  std::string out;
  int value = 0;
  for (size_t length : {1, 2, 3, 4, 5, 6, 7, 8, 250, 255, 256, 258, 259, 260, 1000, 70000})
    out += std::string(length, static_cast<char>(value++ * 37));
  for (int b = 0; b < 256; ++b) out += std::string(static_cast<size_t>(b % 9 + 1), static_cast<char>(b));
  return out + Noise(20000, 13) + "endxxxx";
}

struct BlockSample {
  std::string name;
  std::string data;
};

std::vector<BlockSample> BlockSamples() {
  return {
      {"text", Text(700000, 21)},
      {"noise", Noise(250000, 22)},
      {"runs", RunsOfEveryLength()},
      {"zeros that expand a block to megabytes", std::string(6 << 20, '\0') + "z"},
      {"one byte", "x"},
      {"four equal bytes", "abcdxxxx"},
  };
}

void ExpectEveryBlockTaken(const std::string& packed, const std::string& data, const std::string& label) {
  SCOPED_TRACE(label);
  const auto spans = BlockSpans(packed);
  ASSERT_FALSE(spans.empty());
  TBZip2BlockDecoder decoder;
  std::string out;
  for (size_t i = 0; i < spans.size(); ++i)
    ASSERT_EQ(DecodeOneBlock(decoder, packed, spans[i].first, spans[i].second, out), BlockVerdict::Taken)
        << "block " << i << " of " << spans.size();
  EXPECT_TRUE(out == data) << out.size() << " of " << data.size() << " bytes";
}

TEST(BZip2BlockDecoderTest, EveryBlockOfLibbzip2StreamsDecodesToTheInput) {
  for (const BlockSample& sample : BlockSamples())
    for (int level : {1, 9})
      ExpectEveryBlockTaken(Compress(sample.data, level), sample.data, sample.name + ", level " + std::to_string(level));
}

// The other encoders of this machine choose their trees, selectors and block
// sizes their own ways.
TEST(BZip2BlockDecoderTest, EveryBlockOfThePeersStreamsDecodesToTheInput) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("lbzip2");
  TestKit::TempDir dir;
  for (const BlockSample& sample : BlockSamples()) {
    TestKit::WriteFile(dir.file("in.bin"), sample.data);
    const std::vector<std::vector<std::string>> packers = {
        {"7zz", "a", "-bd", "-tbzip2", "-mx=9", "-mmt=1", "out.bz2", "in.bin"},
        {"7zz", "a", "-bd", "-tbzip2", "-mx=1", "-mmt=1", "out.bz2", "in.bin"},
        {"lbzip2", "-9", "-n2", "-c", "in.bin"},
        {"lbzip2", "-1", "-n2", "-c", "in.bin"},
    };
    for (const auto& packer : packers) {
      std::filesystem::remove(dir.file("out.bz2"));
      const TestKit::ToolResult made = TestKit::RunTool(packer, dir.path());
      ASSERT_EQ(made.exitCode, 0) << made.output;
      const std::string packed = packer[0] == "7zz" ? TestKit::ReadFile(dir.file("out.bz2")) : made.output;
      ExpectEveryBlockTaken(packed, sample.data, sample.name + ", " + packer[0] + " " + packer[1]);
    }
  }
}

// Any single flipped bit of a block is refused or fails its CRC; a block
// cut short, an old randomised block, and a block larger than its stream's
// size are refused (libbzip2 decides about those).
TEST(BZip2BlockDecoderTest, DamagedBlocksNeverPass) {
  const std::string data = Text(300000, 23) + RunsOfEveryLength();
  const std::string packed = Compress(data, 2);
  const auto spans = BlockSpans(packed);
  ASSERT_EQ(spans.size(), 2u);
  TBZip2BlockDecoder decoder;
  const auto [start, end] = spans[0];
  int flips = 0;
  for (uint64_t bit = start + 48; bit < end; bit += (end - start) / 397 + 1, ++flips) {
    std::string damaged = packed;
    damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (0x80 >> (bit % 8)));
    std::string out;
    EXPECT_NE(DecodeOneBlock(decoder, damaged, start, end, out), BlockVerdict::Taken) << "bit " << bit - start;
  }
  EXPECT_GT(flips, 390);
  std::string out;
  EXPECT_EQ(DecodeOneBlock(decoder, packed, start, end - 9, out), BlockVerdict::Refused);
  std::string randomised = packed;
  const uint64_t flag = start + 48 + 32;
  randomised[flag / 8] = static_cast<char>(randomised[flag / 8] | (0x80 >> (flag % 8)));
  EXPECT_EQ(DecodeOneBlock(decoder, randomised, start, end, out), BlockVerdict::Refused);
  std::string smaller = packed;
  smaller[3] = '1';
  EXPECT_EQ(DecodeOneBlock(decoder, smaller, start, end, out), BlockVerdict::Refused);
  // And the decoder is whole again for the next good block.
  out.clear();
  EXPECT_EQ(DecodeOneBlock(decoder, packed, spans[1].first, spans[1].second, out), BlockVerdict::Taken);
  EXPECT_TRUE(data.ends_with(out));
}

}  // namespace
