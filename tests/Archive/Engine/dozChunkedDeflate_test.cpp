// The chunked deflater: whatever the sizes of the input and of the pieces it
// comes in, the level and the number of threads, its output is one raw
// deflate stream that zlib inflates to the input, ending where it ends.
#include "Exe/Archive/Engine/dozChunkedDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "EngineTestArchives.h"

namespace {

// Inflates a raw deflate stream; fails the test unless the stream ends
// exactly at the end of the data.
std::string Inflate(const std::string& packed) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  std::string output;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  char buffer[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    output.append(buffer, sizeof buffer - stream.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u);
  inflateEnd(&stream);
  return output;
}

std::string Deflate(const std::string& input, int level, int threads, size_t piece) {
  std::string packed;
  const auto append = [&packed](const uint8_t* data, size_t length) {
    packed.append(reinterpret_cast<const char*>(data), length);
  };
  TChunkedDeflater deflater(level, append, threads);
  for (size_t at = 0; at < input.size(); at += piece) {
    const std::string part = input.substr(at, piece);
    deflater.Write(reinterpret_cast<const uint8_t*>(part.data()), part.size());
  }
  deflater.Finish();
  return packed;
}

TEST(ChunkedDeflater, EveryInputInflatesToItselfAcrossChunkBorders) {
  constexpr size_t kChunk = TChunkedDeflater::kChunkSize;
  // Text that repeats across chunk borders (the dictionary carries it over),
  // then noise.
  const std::string corpus = EngineTest::Compressible(3 * kChunk, 7) + EngineTest::Noise(kChunk / 2, 8);
  struct Case {
    size_t size;
    int level;
    int threads;
    size_t piece;
  };
  const Case cases[] = {
      {0, Z_DEFAULT_COMPRESSION, 0, 4096},
      {1, 6, 2, 1},
      {32767, 1, 1, 1000},
      {kChunk - 1, 6, 3, 65536},
      {kChunk, 9, 2, kChunk},
      {kChunk + 1, 0, 2, 7777},
      {3 * kChunk + 12345, 6, 0, 65536},
      {3 * kChunk + 12345, 1, 1, 3 * kChunk + 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " level " << c.level << " threads " << c.threads);
    const std::string input = corpus.substr(0, c.size);
    const std::string packed = Deflate(input, c.level, c.threads, c.piece);
    EXPECT_TRUE(Inflate(packed) == input);
    if (c.level != 0 && c.size > kChunk) {
      EXPECT_LT(packed.size(), input.size() * 3 / 4);
    }
  }
}

TEST(ChunkedDeflater, AnEmptyInputIsOneEmptyFinalBlock) {
  EXPECT_EQ(Deflate("", Z_DEFAULT_COMPRESSION, 0, 1), std::string("\x03\x00", 2));
}

}  // namespace
