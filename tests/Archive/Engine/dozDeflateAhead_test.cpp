// Files packed ahead of the ZIP writer: each result is the raw deflate of
// its own file with that file's size and CRC, whatever order the packings
// end in; files that cannot be read give nothing; a fixed number of files
// per thread is held, always at least one; taking a file drops the ones before
// it; a run with files enough for every core packs tighter.
#include "Exe/Archive/Engine/dozDeflateAhead.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozDeflateLibs.h"

namespace {

std::string InflateWholePacking(TByteBuffer& packed, size_t size) {
  std::string output(size + 1, '\0');
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  stream.next_in = packed.Data();
  stream.avail_in = static_cast<uInt>(packed.Size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u);
  output.resize(stream.total_out);
  inflateEnd(&stream);
  return output;
}

const auto kKeepWaiting = [] { return true; };

class DeflateAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    if (!DeflateLibs::WholeBufferDeflateAvailable()) GTEST_SKIP() << "libdeflate is not installed";
  }
  std::string Place(const std::string& name, const std::string& bytes) {
    TestKit::WriteFile(dir.file(name), bytes);
    return dir.file(name);
  }
  TestKit::TempDir dir;
};

TEST_F(DeflateAheadTest, EveryFileComesBackAsItsOwnPackingInTheWritersOrder) {
  // Sizes from a byte to past a MiB, text and noise: the big ones end last.
  const std::vector<std::string> contents = {
      EngineTest::Compressible(1500000, 1), "x", EngineTest::Noise(300000, 2), EngineTest::Compressible(70000, 3),
      std::string(1 << 20, 'a'),            EngineTest::Compressible(5, 4), EngineTest::Noise(17, 5)};
  for (const int level : {1, Z_DEFAULT_COMPRESSION, 9}) {
    SCOPED_TRACE(level);
    TDeflateAhead ahead(level, static_cast<int64_t>(contents.size()), 3);
    size_t offered = 0;
      for (size_t i = 0; i < contents.size(); ++i) {
      while (offered < contents.size() &&
             ahead.Offer(static_cast<int32_t>(offered), Place("f" + std::to_string(offered), contents[offered]),
                         static_cast<int64_t>(contents[offered].size())))
        ++offered;
      auto packed = ahead.Take(static_cast<int32_t>(i), kKeepWaiting);
      ASSERT_TRUE(packed.has_value()) << i;
      EXPECT_EQ(packed->InputSize, static_cast<int64_t>(contents[i].size()));
      EXPECT_EQ(packed->Crc, crc32(0, reinterpret_cast<const Bytef*>(contents[i].data()),
                                   static_cast<uInt>(contents[i].size())));
      EXPECT_EQ(InflateWholePacking(packed->Data, contents[i].size()), contents[i]) << i;
    }
  }
}

TEST_F(DeflateAheadTest, AFileThatIsMissingOrNotOfItsOfferedSizeGivesNothing) {
  const std::string text = EngineTest::Compressible(50000, 1);
  TDeflateAhead ahead(Z_DEFAULT_COMPRESSION, 3, 4);
  ASSERT_TRUE(ahead.Offer(0, dir.file("missing"), 100));
  ASSERT_TRUE(ahead.Offer(1, Place("grown", text), static_cast<int64_t>(text.size()) - 1));
  ASSERT_TRUE(ahead.Offer(2, Place("shrunk", text), static_cast<int64_t>(text.size()) + 1));
  for (int32_t key = 0; key < 3; ++key) EXPECT_FALSE(ahead.Take(key, kKeepWaiting).has_value()) << key;
}

TEST_F(DeflateAheadTest, SoManyFilesPerThreadAreHeldAndTakingDropsTheFilesBefore) {
  const std::string text = EngineTest::Compressible(40000, 1);
  const std::string path = Place("t", text);
  const auto size = static_cast<int64_t>(text.size());
  TDeflateAhead ahead(Z_DEFAULT_COMPRESSION, 100, 2);
  const auto most = static_cast<int32_t>(2 * TDeflateAhead::kFilesPerThread);
  for (int32_t key = 0; key < most; ++key) EXPECT_TRUE(ahead.Offer(key, path, size)) << key;
  EXPECT_FALSE(ahead.Offer(most, path, size)) << "two threads hold their share of files";
  // The writer moved past file 0 (it was skipped): taking 1 drops it.
  EXPECT_TRUE(ahead.Take(1, kKeepWaiting).has_value());
  EXPECT_FALSE(ahead.Holds(0));
  EXPECT_FALSE(ahead.Take(0, kKeepWaiting).has_value());
  // New files wait until half of the most are taken, then fill up again.
  for (int32_t key = 2; key < most / 2; ++key) {
    EXPECT_FALSE(ahead.Offer(most, path, size)) << key;
    EXPECT_TRUE(ahead.Take(key, kKeepWaiting).has_value()) << key;
  }
  for (int32_t key = most; key < most + most / 2; ++key) EXPECT_TRUE(ahead.Offer(key, path, size)) << key;
  EXPECT_FALSE(ahead.Offer(most + most / 2, path, size));
  // A file past the budget is taken when nothing else is held, and then
  // nothing more.
  TDeflateAhead lone(Z_DEFAULT_COMPRESSION, 1, 8);
  EXPECT_TRUE(lone.Offer(0, path, TDeflateAhead::kInputBudget + 1));
  EXPECT_FALSE(lone.Offer(1, path, size));
  EXPECT_FALSE(lone.Take(0, kKeepWaiting).has_value()) << "not of the size offered";
}

TEST_F(DeflateAheadTest, GivingUpTheWaitGivesNothingAndTheFileIsDroppedLater) {
  const std::string text = EngineTest::Compressible(3000000, 1);
  TDeflateAhead ahead(9, 1, 1);
  ASSERT_TRUE(ahead.Offer(0, Place("big", text), static_cast<int64_t>(text.size())));
  int calls = 0;
  EXPECT_FALSE(ahead.Take(0, [&calls] { return ++calls < 0; }).has_value());
  EXPECT_EQ(calls, 1);
}

TEST_F(DeflateAheadTest, FilesEnoughForEveryCorePackTighterThanAFewFiles) {
  const std::string text = EngineTest::Compressible(400000, 1);
  const std::string path = Place("t", text);
  const auto packedSize = [&](int64_t files) {
    TDeflateAhead ahead(Z_DEFAULT_COMPRESSION, files, 8);
    EXPECT_TRUE(ahead.Offer(0, path, static_cast<int64_t>(text.size())));
    return ahead.Take(0, kKeepWaiting)->Data.Size();
  };
  EXPECT_LT(packedSize(16), packedSize(15));
}

}  // namespace
