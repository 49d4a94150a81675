// The static-Huffman LZH decoder: peer streams of -lh4- to -lh7-, input in
// pieces of any size, hostile trees and counts, and the driver's I/O.
#include <gtest/gtest.h>

#include "Exe/Archive/Engine/dozLzhDecode.h"
#include "LzhKit.h"
#include "TestKit/TestKit.h"

namespace {

using LzhKit::BitWriter;
using LzhKit::Crc16Of;
using LzhKit::DecodeStatic;

// The data of every compressed entry of an archive decodes to its size and CRC.
// Answers the number of entries decoded.
int DecodeEveryEntry(const std::string& archive, size_t piece) {
  TLzhReadStatus last;
  const std::vector<TLzhEntry> entries = LzhKit::WalkFile(archive, last);
  int decoded = 0;
  for (const TLzhEntry& entry : entries) {
    if (entry.Method != TLzhMethod::StaticHuffman) continue;
    SCOPED_TRACE(entry.Name);
    TLzhDecodeStep step;
    const std::string out =
        DecodeStatic(LzhKit::EntryData(archive, entry), entry.WindowBits, entry.Header.UnpackedSize(), piece, step);
    EXPECT_EQ(step, TLzhDecodeStep::Done);
    EXPECT_EQ(out.size(), entry.Header.UnpackedSize());
    EXPECT_EQ(Crc16Of(out), entry.Header.Crc);
    ++decoded;
  }
  return decoded;
}

TEST(LzhStaticDecoderTest, PeerStreamsDecodeInPiecesOfAnySize) {
  if (LzhKit::PeerArchives().empty()) GTEST_SKIP() << "peer archiver 'jlha' is not installed";
  for (const std::string name : {"t05", "t06", "t07", "t15", "t16", "t17", "t25", "t26", "t27"}) {
    SCOPED_TRACE(name);
    const std::string archive = LzhKit::PeerArchives() + "/" + name + ".lzh";
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) EXPECT_GE(DecodeEveryEntry(archive, piece), 2);
  }
  // far.bin is coded with matches 30000 bytes back where the window allows it.
  for (const std::string name : {"t06", "t07", "t16", "t17", "t26", "t27"}) {
    TLzhReadStatus last;
    for (const TLzhEntry& entry : LzhKit::WalkFile(LzhKit::PeerArchives() + "/" + name + ".lzh", last))
      if (entry.Name == "far.bin") { EXPECT_LT(entry.DataSize, 40000) << name; }
  }
  // The decoded files are the sample files themselves.
  TLzhReadStatus last;
  const std::string archive = LzhKit::PeerArchives() + "/t26.lzh";
  for (const TLzhEntry& entry : LzhKit::WalkFile(archive, last)) {
    if (entry.Name != "big.txt") continue;
    TLzhDecodeStep step;
    EXPECT_EQ(DecodeStatic(LzhKit::EntryData(archive, entry), entry.WindowBits, entry.Header.UnpackedSize(), 999, step),
              LzhKit::SampleFiles()[2].Data);
  }
}

TEST(LzhStaticDecoderTest, PublicSamplesDecodeWithGoodCrcs) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  struct Row {
    const char* file;
    int entries;  // compressed entries in it
  };
  const Row rows[] = {
      {"lha/lhasa/lha_amiga_122/lh4.lzh", 1},     {"lha/lhasa/lha213/lh5.lzh", 1},
      {"lha/lhasa/explzh_723/h0_lh5.lzh", 1},     {"lha/lhasa/explzh_723/h1_lh5.lzh", 1},
      {"lha/lhasa/explzh_723/h2_lh5.lzh", 1},     {"lha/lhasa/explzh_723/h2_lh6.lzh", 1},
      {"lha/lhasa/explzh_723/h2_lh7.lzh", 1},     {"lha/lhasa/lha_unix114i/h0_lh6.lzh", 1},
      {"lha/lhasa/lha_unix114i/h1_lh7.lzh", 1},   {"lha/libarchive/test_read_format_lha_header0.lzh", 2},
      {"lha/libarchive/test_read_format_lha_header1.lzh", 2}, {"lha/libarchive/test_read_format_lha_header2.lzh", 2},
      {"lha/libarchive/test_read_format_lha_lh6.lzh", 2},     {"lha/libarchive/test_read_format_lha_lh7.lzh", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(DecodeEveryEntry(fixtures + "/" + row.file, 333), row.entries);
  }
}

TEST(LzhStaticDecoderTest, CutDataFailsTheCrcWithoutHanging) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = fixtures + "/lha/lhasa/regression/truncated.lzh";
  TLzhReadStatus last;
  const std::vector<TLzhEntry> entries = LzhKit::WalkFile(archive, last);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(last, TLzhReadStatus::Damaged);  // its data runs past the end
  const std::string data = TestKit::ReadFile(archive).substr(static_cast<size_t>(entries[0].DataOffset));
  ASSERT_LT(data.size(), static_cast<size_t>(entries[0].DataSize));
  TLzhDecodeStep step;
  const std::string out = DecodeStatic(data, entries[0].WindowBits, entries[0].Header.UnpackedSize(), 512, step);
  EXPECT_LE(out.size(), entries[0].Header.UnpackedSize());
  EXPECT_TRUE(step == TLzhDecodeStep::DataError || Crc16Of(out) != entries[0].Header.Crc);
}

// The first file of an ARJ archive: its method, sizes, CRC-32 and data.
struct ArjFile {
  int method = -1;
  uint32_t size = 0;
  uint32_t crc = 0;
  std::string data;
};
ArjFile FirstArjFile(const std::string& archive) {
  ArjFile file;
  size_t at = 0;
  for (int header = 0; header < 2; ++header) {
    if (at + 4 > archive.size() || archive.compare(at, 2, "\x60\xEA") != 0) return file;
    const auto* p = reinterpret_cast<const uint8_t*>(archive.data());
    const size_t size = ReadLe16(p + at + 2);
    const size_t body = at + 4;
    at = body + size + 4;  // the header's CRC-32
    while (at + 2 <= archive.size() && ReadLe16(p + at) != 0) at += 2 + ReadLe16(p + at) + 4;
    at += 2;
    if (header == 1 && body + 24 <= archive.size()) {
      file.method = p[body + 5];
      file.size = ReadLe32(p + body + 16);
      file.crc = ReadLe32(p + body + 20);
      file.data = archive.substr(at, ReadLe32(p + body + 12));
    }
  }
  return file;
}

TEST(LzhStaticDecoderTest, ArjStreamsDecodeWithTheirSettings) {
  MOFRA_REQUIRE_TOOL("arj");
  TestKit::TempDir dir;
  const std::string& text = LzhKit::SampleFiles()[2].Data;
  TestKit::WriteFile(dir.file("big.txt"), text);
  for (int method = 1; method <= 3; ++method) {
    SCOPED_TRACE(method);
    const std::string archive = dir.file("m" + std::to_string(method) + ".arj");
    ASSERT_EQ(TestKit::RunTool({"arj", "a", "-m" + std::to_string(method), "-y", archive, "big.txt"}, dir.path()).exitCode, 0);
    const ArjFile file = FirstArjFile(TestKit::ReadFile(archive));
    ASSERT_EQ(file.method, method);
    ASSERT_EQ(file.size, text.size());
    TLzhStaticDecoder decoder;
    decoder.Setup(32, 16, 5, lzhInputPlain);
    decoder.Start(file.size);
    TLzhDecodeStep step;
    const std::string out = LzhKit::FeedDecoder(decoder, file.data, 4000, step);
    EXPECT_EQ(step, TLzhDecodeStep::Done);
    EXPECT_EQ(TestKit::Crc32Of(out), file.crc);
    EXPECT_EQ(out, text);
  }
}

// A block of `count` symbols whose only literal is `literal`: one-symbol trees
// take no bits per symbol.
std::string SingleLiteralBlock(uint32_t count, uint32_t literal) {
  return BitWriter()
      .Put(count, 16)
      .Put(0, 5).Put(0, 5)        // code-length tree: one symbol
      .Put(0, 9).Put(literal, 9)  // literal/length tree: one symbol
      .Put(0, 4).Put(0, 4)        // position tree: one symbol
      .Bytes();
}

TEST(LzhStaticDecoderTest, SingleSymbolBlocksAndEmptyEntries) {
  TLzhDecodeStep step;
  EXPECT_EQ(DecodeStatic(SingleLiteralBlock(100, 65), 13, 100, 1, step), std::string(100, 'A'));
  EXPECT_EQ(step, TLzhDecodeStep::Done);
  // The block holds more symbols than the entry needs: output stops at its size.
  EXPECT_EQ(DecodeStatic(SingleLiteralBlock(100, 65), 13, 60, 3, step), std::string(60, 'A'));
  EXPECT_EQ(step, TLzhDecodeStep::Done);
  // Size 0 reads no block.
  TLzhStaticDecoder decoder;
  ASSERT_TRUE(decoder.SetupLha(13));
  decoder.Start(0);
  EXPECT_EQ(decoder.Decode(), TLzhDecodeStep::Done);
  EXPECT_EQ(decoder.OutputSize(), 0u);
  // A literal, then a block whose one symbol is a match of length 7 at
  // distance 0: the last match is cut at the entry's size.
  const std::string joined = BitWriter()
                                 .Put(1, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put('x', 9).Put(0, 4).Put(0, 4)
                                 .Put(1, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put(256 + 7 - 3, 9).Put(0, 4).Put(0, 4)
                                 .Bytes();
  EXPECT_EQ(DecodeStatic(joined, 13, 6, 2, step), std::string(6, 'x'));
  EXPECT_EQ(step, TLzhDecodeStep::Done);
}

TEST(LzhStaticDecoderTest, MutatedStreamsEndCleanly) {
  // Real streams with bytes flipped all over them: damaged trees, counts,
  // codes and distances of every kind.
  const std::string text = LzhKit::SampleFiles()[2].Data.substr(0, 20000);
  const std::string base = LzhKit::EncodeToString(kLh5EncoderParams, text) +
                           LzhKit::EncodeToString(kLh6EncoderParams, text);
  ASSERT_GT(base.size(), 1000u);
  LzhKit::Lcg rng{99};
  for (int round = 0; round < 300; ++round) {
    std::string stream = base;
    for (int flips = 1 + round % 20; flips > 0; --flips) stream[rng.Next() % stream.size()] = static_cast<char>(rng.Next());
    for (int bits : {12, 13, 15, 16}) {
      TLzhDecodeStep step;
      const std::string out = DecodeStatic(stream, bits, 20000, 1 + round % 50, step);
      EXPECT_TRUE(step == TLzhDecodeStep::Done || step == TLzhDecodeStep::DataError);
      EXPECT_LE(out.size(), 20000u);
    }
  }
}

TEST(LzhStaticDecoderTest, HostileTreesAndCountsAreDataErrors) {
  const auto codeLengthSingle = [](uint32_t symbol) {
    return BitWriter().Put(1, 16).Put(0, 5).Put(symbol, 5);
  };
  struct Row {
    const char* what;
    std::string bytes;
  };
  BitWriter zeroRun = codeLengthSingle(2);
  zeroRun.Put(510, 9);
  for (int i = 0; i < 2; ++i) zeroRun.Put(491, 9);  // 20 + 491 zero lengths, twice: past 510
  const Row rows[] = {
      {"block of 0 symbols", BitWriter().Put(0, 16).Bytes()},
      {"code-length count above 19", BitWriter().Put(1, 16).Put(31, 5).Bytes()},
      {"single code-length symbol above 18", codeLengthSingle(25).Bytes()},
      {"code length above 16", BitWriter().Put(1, 16).Put(1, 5).Put(7, 3).Put(0x3FFF, 14).Bytes()},
      {"incomplete code-length tree", BitWriter().Put(1, 16).Put(2, 5).Put(1, 3).Put(2, 3).Bytes()},
      {"literal count above 510", codeLengthSingle(0).Put(511, 9).Bytes()},
      {"single literal above 509", codeLengthSingle(0).Put(0, 9).Put(510, 9).Bytes()},
      {"zero run past 510 lengths", zeroRun.Bytes()},
      {"position count above the tree", codeLengthSingle(0).Put(0, 9).Put(65, 9).Put(15, 4).Bytes()},
      {"single position above the tree", codeLengthSingle(0).Put(0, 9).Put(65, 9).Put(0, 4).Put(15, 4).Bytes()},
  };
  for (const Row& row : rows) {
    for (size_t piece : {size_t{1}, size_t{64}}) {
      TLzhDecodeStep step;
      const std::string out = DecodeStatic(row.bytes, 13, 1000, piece, step);
      EXPECT_EQ(step, TLzhDecodeStep::DataError) << row.what;
      EXPECT_TRUE(out.empty()) << row.what;
    }
  }
}

TEST(LzhStaticDecoderTest, FarMatchesStayInsideTheRing) {
  for (int bits : {12, 13, 15, 16}) {
    TLzhStaticDecoder decoder;
    ASSERT_TRUE(decoder.SetupLha(bits));
    EXPECT_GE(decoder.RingSize(), size_t{1} << bits);
  }
  // 'z', then a match of 256 bytes at the largest distance -lh7- can code
  // (position symbol 16 and 15 one bits: 65535), before anything was written
  // there: the ring's initial zero bytes.
  BitWriter bits;
  bits.Put(2, 16);
  bits.Put(4, 5).Put(0, 3).Put(0, 3).Put(1, 3).Put(0, 2).Put(1, 3);  // code-length tree: symbols 2 and 3
  bits.Put(510, 9);
  bits.Put(0, 1).Put('z' - 20, 9);        // 122 zero lengths
  bits.Put(1, 1);                         // 'z': length 1
  bits.Put(0, 1).Put(509 - 123 - 20, 9);  // zero lengths up to symbol 508
  bits.Put(1, 1);                         // symbol 509 (match of 256): length 1
  bits.Put(0, 5).Put(16, 5);              // position tree: symbol 16 only
  bits.Put(0, 1);                         // 'z'
  bits.Put(1, 1).Put(0x7FFF, 15);         // the match
  TLzhDecodeStep step;
  EXPECT_EQ(DecodeStatic(bits.Bytes(), 16, 257, 3, step), "z" + std::string(256, '\0'));
  EXPECT_EQ(step, TLzhDecodeStep::Done);
}

// The driver over strings: what it reads, writes and reports.
struct StringIO {
  std::string input;
  size_t readAt = 0;
  std::string output;
  std::vector<int64_t> progress;
  int64_t remaining = 1000000;
  bool cancel = false;
  bool failWrites = false;
  TCodecIO Make() {
    TCodecIO io;
    io.Read = [this](TStream32&, uint8_t* buffer, int32_t count) {
      const size_t n = std::min(static_cast<size_t>(count), input.size() - readAt);
      std::copy_n(input.data() + readAt, n, buffer);
      readAt += n;
      return static_cast<int32_t>(n);
    };
    io.Write = [this](TStream32*&, const uint8_t* buffer, int32_t count) {
      if (failWrites) return false;
      output.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
      return true;
    };
    io.Progress = [this](int64_t total, int64_t done) {
      EXPECT_EQ(total, 200000);
      progress.push_back(done);
    };
    io.Remaining = &remaining;
    io.Cancel = &cancel;
    return io;
  }
  TLzhDecodeResult Run(TLzhStreamDecoder& decoder, int64_t packedSize) {
    TMemoryStream32 unused;
    TStream32* out = nullptr;
    return RunLzhDecoder(decoder, unused, out, Make(), packedSize, 200000, 5);
  }
};

TEST(LzhStaticDecoderTest, DriverReadsOnlyThePackedBytesAndReportsEachHandOver) {
  BitWriter bits;
  for (uint32_t literal : {'q', 'r', 's', 't'})
    bits.Put(65535, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put(literal, 9).Put(0, 4).Put(0, 4);
  const std::string stream = bits.Bytes();
  std::string expected = std::string(65535, 'q') + std::string(65535, 'r') + std::string(65535, 's');
  expected += std::string(200000 - expected.size(), 't');
  const auto packedSize = static_cast<int64_t>(stream.size());
  StringIO io;
  io.input = stream + "garbage that belongs to the next entry";
  TLzhStaticDecoder decoder;
  ASSERT_TRUE(decoder.SetupLha(13));
  EXPECT_EQ(io.Run(decoder, packedSize), TLzhDecodeResult::Ok);
  EXPECT_EQ(io.output, expected);
  EXPECT_EQ(io.readAt, stream.size());
  // The run's remaining bytes count packed bytes.
  EXPECT_EQ(io.remaining, 1000000 - packedSize);
  ASSERT_FALSE(io.progress.empty());
  EXPECT_EQ(io.progress.back(), 200000);
  EXPECT_TRUE(std::is_sorted(io.progress.begin(), io.progress.end()));

  StringIO failing;
  failing.input = stream;
  failing.failWrites = true;
  EXPECT_EQ(failing.Run(decoder, packedSize), TLzhDecodeResult::WriteError);

  StringIO cancelled;
  cancelled.input = stream;
  cancelled.cancel = true;
  EXPECT_EQ(cancelled.Run(decoder, packedSize), TLzhDecodeResult::Cancelled);
  EXPECT_TRUE(cancelled.output.empty());
}

}  // namespace
