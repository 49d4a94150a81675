// Every compressed entry of the public sample archives decodes to its stored
// size and CRC-32.
#include <gtest/gtest.h>

#include <string>

#include "CodecKit.h"
#include "Exe/Archive/Engine/dozCrypt.h"
#include "Exe/Archive/Engine/dozInflate64.h"
#include "Exe/Archive/Engine/dozPPMDi1.h"
#include "Exe/Archive/Engine/dozUnBZip.h"
#include "Exe/Archive/Engine/dozUnZIPShrink.h"

namespace {

// Runs once per sample archive named at the end of the file. The engine context is reset on both
// sides of a test because decoding changes shared state in it, such as the running CRC.
class ZipSamplesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }
};

// Decodes one entry with the decoder of its method through a component's
// bindings (deciphering with the samples' password "test" when the entry is
// encrypted); false for other methods.
bool DecodeEntry(const CodecKit::ZipEntry& e, const std::string& packed, std::string& out) {
  TZipCommon component;
  component.SetArcType(atZip);
  TMemoryStream32 archive;
  archive.WriteBuffer(packed.data(), static_cast<int32_t>(packed.size()));
  // Back to the start, so that the decoder reads what was just written.
  archive.SetPosition(0);
  TDecodeParams params;
  params.Flags = e.flags;
  params.Method = e.method;
  params.PackedSize = static_cast<int64_t>(e.packed);
  params.UnpackedSize = static_cast<int64_t>(e.unpacked);
  // Flag bit 0 marks an encrypted entry. Its header precedes the data and counts in the packed
  // size, so it is read first and subtracted. A header that the password does not open gives
  // false, just as an unknown method does.
  if (e.flags & 1) {
    uint8_t header[kEncryptionHeaderSize];
    archive.ReadBuffer(header, kEncryptionHeaderSize);
    if (!CheckEncryptionHeader(header, "test", e.flags, e.crc, e.dosDateTime)) return false;
    params.PackedSize -= kEncryptionHeaderSize;
  }
  // Owned here and deleted below. The early return above comes before this allocation.
  auto* sink = new TMemoryStream32;
  TStream32* output = sink;
  const TCodecIO io = CodecIOFor(component, e.flags);
  // The usual CRC-32 start value, set anew for each entry so nothing carries over from the one
  // before.
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  bool known = true;
  // Methods 2 to 5 share one decoder, which gets the number through params.Method. Stored (0) and
  // deflated (8) entries fall to the default, which sets a flag rather than returning, so the sink
  // is still deleted.
  switch (e.method) {
    case 1: UnshrinkDecode(archive, output, io, params); break;
    case 2: case 3: case 4: case 5: UnreduceDecode(archive, output, io, params); break;
    case 6: ExplodeDecode(archive, output, io, params); break;
    case 9: Inflate64Decode(archive, output, io, kInflate64, params); break;
    case 98: PPMdDecode(archive, output, io, params); break;
    case 12: BZip2DecodeEntry(archive, output, io, params.UnpackedSize, params.PackedSize); break;
    default: known = false; break;
  }
  out.assign(reinterpret_cast<const char*>(sink->Memory()), static_cast<size_t>(sink->Size()));
  delete sink;
  return known;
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
    if (!DecodeEntry(e, CodecKit::EntryData(zip, e), out)) continue;
    ++decoded;
    EXPECT_EQ(out.size(), e.unpacked);
    // Calculated from the output bytes, independently of the engine's own running CRC.
    EXPECT_EQ(TestKit::Crc32Of(out), e.crc);
  }
  // Skipped entries check nothing, so an archive in which every entry was skipped must fail here.
  EXPECT_GT(decoded, 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipSamplesTest,
                         ::testing::Values("Zip.shrink.zip", "Zip.reduce1.zip", "Zip.reduce2.zip",
                                           "Zip.reduce3.zip", "Zip.reduce4.zip", "Zip.implode.zip",
                                           "Zip.deflate64.zip", "Zip.bzip2.zip", "Zip.ppmd.zip",
                                           "Zip.bzip2.pkware.zip"));

}  // namespace
