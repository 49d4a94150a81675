// The bzip2 compression stream: output that libbzip2 reads back, pieces of
// any size, and nothing at all for no input.
#include "Exe/Archive/Engine/dozBZip.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include "TestKit/TestKit.h"

namespace {

std::string Decompressed(const std::string& packed, size_t size) {
  // The 16 spare bytes let output slightly longer than expected show up as a difference in the
  // data instead of a full-buffer error.
  std::string out(size + 16, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  auto length = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(packed.data()),
                                       static_cast<unsigned>(packed.size()), 0, 0),
            BZ_OK);
  out.resize(length);
  return out;
}

// The piece size must be positive, or the loop never advances. Empty data skips the loop, leaving
// only Finish.
std::string Compressed(const std::string& data, int pieceSize) {
  TMemoryStream32 target;
  {
    TBZCompressStream stream(target, BZip2BlockSize(dtDeflateN), false);
    for (size_t done = 0; done < data.size(); done += static_cast<size_t>(pieceSize))
      stream.Write(data.data() + done, static_cast<int32_t>(std::min(data.size() - done, size_t(pieceSize))));
    stream.Finish();
  }
  // Read after the inner scope has destroyed the stream, so nothing can still be written to the
  // target.
  return std::string(reinterpret_cast<const char*>(target.Memory()), static_cast<size_t>(target.GetSize()));
}

TEST(BZCompressStreamTest, OutputDecompressesToTheInputWhateverThePieces) {
  std::string data;
  for (int i = 0; data.size() < 16385; ++i) data += "piece " + std::to_string(i * 7 % 301) + "\n";
  // One byte over 16384, so the first piece size ends with a one-byte write; pieces of 5000 end
  // with 1385.
  data.resize(16385);
  for (int piece : {16384, 1, 5000}) EXPECT_EQ(Decompressed(Compressed(data, piece), data.size()), data) << piece;
}

TEST(BZCompressStreamTest, NoInputWritesNothing) { EXPECT_EQ(Compressed("", 100), ""); }

// libbzip2 counts blocks in units of 100,000 bytes, from 1 to 9, so 6 means 600,000.
TEST(BZCompressStreamTest, BlockSizeByLevel) {
  EXPECT_EQ(BZip2BlockSize(dtDeflateF), 2);
  EXPECT_EQ(BZip2BlockSize(dtDeflateN), 6);
  EXPECT_EQ(BZip2BlockSize(dtDeflateX), 9);
  EXPECT_EQ(BZip2BlockSize(dtDeflateS), 9);
}

}  // namespace
