// Every compressed entry of the public sample archives decodes to its stored
// size and CRC-32.
#include <gtest/gtest.h>

#include <string>

#include "CodecKit.h"
#include "Exe/Archive/Engine/dozInflate64.h"
#include "Exe/Archive/Engine/dozPPMDi1.h"
#include "Exe/Archive/Engine/dozUnBZip.h"
#include "Exe/Archive/Engine/dozUnZIPShrink.h"

namespace {

using CodecKit::MemoryCodec;

class ZipSamplesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }
};

// Decodes one entry with the decoder of its method; false for other methods.
bool DecodeEntry(const CodecKit::ZipEntry& e, const std::string& packed, std::string& out) {
  MemoryCodec codec(packed);
  TDecodeParams params;
  params.Flags = e.flags;
  params.Method = e.method;
  params.PackedSize = static_cast<int64_t>(e.packed);
  params.UnpackedSize = static_cast<int64_t>(e.unpacked);
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  switch (e.method) {
    case 1: UnshrinkDecode(codec.archive, codec.output, codec.io, params); break;
    case 2: case 3: case 4: case 5: UnreduceDecode(codec.archive, codec.output, codec.io, params); break;
    case 6: ExplodeDecode(codec.archive, codec.output, codec.io, params); break;
    case 9: Inflate64Decode(codec.archive, codec.output, codec.io, kInflate64, params); break;
    case 98: PPMdDecode(codec.archive, codec.output, codec.io, params); break;
    case 12: BZip2DecodeEntry(codec.archive, codec.output, codec.io, params.UnpackedSize, params.PackedSize); break;
    default: return false;
  }
  out = codec.out;
  return true;
}

TEST_P(ZipSamplesTest, EntriesDecodeToTheirStoredCrc) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string path = fixtures + "/zip/sharpcompress/" + GetParam();
  const std::string zip = TestKit::ReadFile(path);
  ASSERT_FALSE(zip.empty()) << path;
  int decoded = 0;
  for (const auto& e : CodecKit::WalkLocalHeaders(zip)) {
    SCOPED_TRACE(e.name);
    std::string out;
    if ((e.flags & 1) || !DecodeEntry(e, CodecKit::EntryData(zip, e), out)) continue;
    ++decoded;
    EXPECT_EQ(out.size(), e.unpacked);
    EXPECT_EQ(TestKit::Crc32Of(out), e.crc);
  }
  EXPECT_GT(decoded, 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipSamplesTest,
                         ::testing::Values("Zip.shrink.zip", "Zip.reduce1.zip", "Zip.reduce2.zip",
                                           "Zip.reduce3.zip", "Zip.reduce4.zip", "Zip.implode.zip",
                                           "Zip.deflate64.zip", "Zip.bzip2.zip", "Zip.ppmd.zip"));

}  // namespace
