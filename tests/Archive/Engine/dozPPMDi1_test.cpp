#include "Exe/Archive/Engine/dozPPMDi1.h"

#include <gtest/gtest.h>

#include <string>

#include "CodecKit.h"

namespace {

using CodecKit::MemoryCodec;

class PPMdTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }
  TestKit::TempDir dir;
};

struct Decoded {
  std::string out;
  bool ok = false;
  uint32_t crc = 0;
};

Decoded Decode(const std::string& packed, int64_t unpacked, int64_t packedSize = -1) {
  MemoryCodec codec(packed);
  TDecodeParams params;
  params.Method = 98;
  params.PackedSize = packedSize < 0 ? static_cast<int64_t>(packed.size()) : packedSize;
  params.UnpackedSize = unpacked;
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  Decoded d;
  d.ok = PPMdDecode(codec.archive, codec.output, codec.io, params);
  d.out = codec.out;
  d.crc = EngineContext().Crc.Crc32 ^ 0xFFFFFFFFu;
  return d;
}

std::string Encode(const std::string& data, uint16_t header = kPPMdEncoderHeader) {
  MemoryCodec codec(data);
  EXPECT_TRUE(PPMdEncode(codec.archive, codec.output, codec.io, header));
  return codec.out;
}

TEST_F(PPMdTest, EntriesWrittenBy7zzAtEveryLevel) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string data = CodecKit::MixedData(3000000, 41);
  const std::vector<std::vector<std::string>> switches = {
      {"-mx=1"}, {"-mx=5"}, {"-mx=9"}, {"-mo=16", "-mmem=64m"}, {"-mo=2", "-mmem=1m"}, {"-mo=8", "-mmem=1m", "-mx=9"}};
  for (const auto& extra : switches) {
    std::vector<std::string> args = {"-mm=PPMd"};
    args.insert(args.end(), extra.begin(), extra.end());
    SCOPED_TRACE(extra.back());
    const std::string zip = CodecKit::SevenZipArchive(dir, data, args);
    const auto entries = CodecKit::WalkLocalHeaders(zip);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].method, 98);
    const std::string packed = CodecKit::EntryData(zip, entries[0]);
    const TPPMdParams p = TPPMdParams::FromHeader(CodecKit::Le16(packed, 0));
    SCOPED_TRACE("order " + std::to_string(p.Order) + " memory " + std::to_string(p.MemoryMB) +
                 " restoration " + std::to_string(p.Restoration));
    const Decoded d = Decode(packed, static_cast<int64_t>(entries[0].unpacked));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.out.size(), data.size());
    EXPECT_TRUE(d.out == data);
    EXPECT_EQ(d.crc, entries[0].crc);
  }
}

}  // namespace
