// The LZH codecs bound onto an engine component: reads through its ReadProc,
// writes through its WriteProc (which feeds the shared CRC register), the
// run's counter, progress, test runs that write nothing, and write errors.
#include <gtest/gtest.h>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozLh1.h"
#include "Exe/Archive/Engine/dozLzhCodec.h"
#include "Exe/Archive/Engine/dozLzhDecode.h"
#include "Exe/Archive/Engine/dozLzhEncode.h"
#include "Exe/Archive/Engine/dozUnArj.h"
#include "LzhKit.h"

namespace {

// A stream whose writes always fail, as a full disk does.
class TFailingStream : public TMemoryStream32 {
 public:
  // Answers that no bytes were taken, whatever the count asked for.
  int32_t Write(const void*, int32_t) override { return 0; }
};

// Fixture with one -lh6- stream lying in the middle of an in-memory archive, and a component whose
// callbacks record error codes and per-file progress. Decode sets up the counters and runs the
// decoder as for a run of a single entry.
class LzhCodecBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    component.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                               int32_t code) { errors.push_back(code); };
    component.OnProgress = [this](TZipCommon&, uint8_t byFile, uint8_t) { fileProgress.push_back(byFile); };
    text = LzhKit::SampleFiles()[2].Data;
    packed = LzhKit::EncodeToString(kLh6EncoderParams, text);
    // Exactly 28 characters, without the terminating zero. Decode and the position check use the
    // same number, so they must change together with this text.
    archive.WriteBuffer("leading bytes of the archive", 28);
    archive.WriteBuffer(packed.data(), static_cast<int32_t>(packed.size()));
    // Bytes behind the packed data make reading too far visible: the position would end beyond the
    // entry.
    archive.WriteBuffer("the next header", 15);
  }
  void TearDown() override { ResetEngineContext(); }

  // The stream is taken as a reference to a pointer, as the driver wants it, and may be null in a
  // test run.
  TLzhDecodeResult Decode(TStream32*& output) {
    archive.SetPosition(28);
    component.EntryUnpackedSize = static_cast<int64_t>(text.size());
    // The totals equal the sizes of this one entry, so a complete decode must bring the remaining
    // count to 0 and the file's progress to 100.
    component.TotalUnpackedSize = static_cast<int64_t>(text.size());
    component.TotalPackedSize = static_cast<int64_t>(packed.size());
    component.BytesRemaining = static_cast<int64_t>(packed.size());
    // The write side continues from whatever the shared register holds, so it must start at 0 for
    // the result to equal the CRC of the text alone.
    EngineContext().Crc.Crc16 = 0;
    TLzhStaticDecoder decoder;
    // The 15 window bits belong to the -lh6- parameters used in SetUp; a stream packed with -lh5-
    // needs 13, as in the encoding test.
    decoder.SetupLha(15);
    const TCodecIO io = LzhDecoderIO(component, false, decoder.CrcKind());
    return RunLzhDecoder(decoder, archive, output, io, static_cast<int64_t>(packed.size()),
                         static_cast<int64_t>(text.size()), decoder.RingSize());
  }

  TZipCommon component;
  TMemoryStream32 archive;
  std::string text;
  std::string packed;
  std::vector<int32_t> errors;
  std::vector<uint8_t> fileProgress;
};

TEST_F(LzhCodecBindingTest, DecodingWritesTheOutputAndFeedsTheCrcRegister) {
  ASSERT_FALSE(packed.empty());
  auto* output = new TMemoryStream32;
  // A second pointer of the base type is needed for the reference parameter; output keeps the
  // access to Memory.
  TStream32* stream = output;
  ASSERT_EQ(Decode(stream), TLzhDecodeResult::Ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(output->Memory()), static_cast<size_t>(output->Size())), text);
  EXPECT_EQ(EngineContext().Crc.Crc16, LzhKit::Crc16Of(text));
  // Only the entry's packed bytes were read.
  EXPECT_EQ(archive.Position(), 28 + static_cast<int64_t>(packed.size()));
  EXPECT_EQ(component.BytesRemaining, 0);
  ASSERT_FALSE(fileProgress.empty());
  EXPECT_EQ(fileProgress.back(), 100);
  EXPECT_TRUE(errors.empty());
  delete output;
}

TEST_F(LzhCodecBindingTest, TestRunsWriteNothingButStillCheckTheCrc) {
  component.OutputTarget = otTest;
  // With otTest no stream is needed, but the decoded bytes must still pass through the CRC.
  TStream32* none = nullptr;
  ASSERT_EQ(Decode(none), TLzhDecodeResult::Ok);
  EXPECT_EQ(EngineContext().Crc.Crc16, LzhKit::Crc16Of(text));
}

TEST_F(LzhCodecBindingTest, AFailedWriteEndsTheEntryWithTheWriteError) {
  TFailingStream failing;
  TStream32* stream = &failing;
  EXPECT_EQ(Decode(stream), TLzhDecodeResult::WriteError);
  // Comparing the whole list proves that the error is reported exactly once, with no second
  // message from the driver.
  EXPECT_EQ(errors, std::vector<int32_t>{E_WRITE_ERROR});
}

TEST_F(LzhCodecBindingTest, EncodingReadsTheSourceWithItsCrc) {
  TMemoryStream32 source;
  source.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  // Writing left the position at the end, where the encoder would find nothing to read.
  source.SetPosition(0);
  auto* target = new TMemoryStream32;
  TStream32* output = target;
  EngineContext().Crc.Crc16 = 0;
  const TCodecIO io = LzhEncoderIO(component, 16, false);
  ASSERT_EQ(LzhEncode(kLh5EncoderParams, source, output, io, static_cast<int64_t>(text.size())), TLzhEncodeResult::Ok);
  // When encoding, the register covers the bytes read, so it matches the plain text and not the
  // packed output.
  EXPECT_EQ(EngineContext().Crc.Crc16, LzhKit::Crc16Of(text));
  const std::string written(reinterpret_cast<const char*>(target->Memory()), static_cast<size_t>(target->Size()));
  TLzhDecodeStep step;
  // 13 window bits match the -lh5- parameters above, so the round trip proves the written stream
  // is complete.
  EXPECT_EQ(LzhKit::DecodeStatic(written, 13, static_cast<int64_t>(text.size()), 4096, step), text);
  delete target;
}

// Entries that claim far more than their data holds: each decoder stops with
// a data error once the input and its few padding bytes are used up, having
// produced only what that input can give, never the claimed size.
TEST(LzhDecoderInputEndTest, ClaimedSizesBeyondTheDataEndInADataError) {
  // 2147483632 bytes, just 15 below the largest signed 32-bit value.
  constexpr int64_t kClaimed = int64_t{0x7FFFFFF0};
  TArjFastDecoder arjFast;
  TLzhStaticDecoder lh5;
  ASSERT_TRUE(lh5.SetupLha(13));
  TLh1Decoder lh1;
  // The same three decoders serve all inputs, so Start must also clear what the previous data
  // error left behind.
  const std::vector<std::pair<const char*, TLzhStreamDecoder*>> decoders = {
      {"arj fast", &arjFast}, {"lh5", &lh5}, {"lh1", &lh1}};
  // For lh5 zeros mean a block of 0 symbols, while ones give a code-length count of 31, above the
  // limit of 19. The real lh5 stream is fed to the other two decoders as well, for which it is
  // foreign data.
  const std::string zeros(64, '\0');
  const std::string ones(64, '\xFF');
  const std::string text = LzhKit::EncodeToString(kLh5EncoderParams, "a short text that lh5 packs\n");
  for (const auto& [name, decoder] : decoders) {
    for (const std::string* packed : {&zeros, &ones, &text}) {
      decoder->Start(kClaimed);
      TLzhDecodeStep last;
      // Pieces of 7 bytes split the 64-byte inputs into nine full pieces and one last byte, so
      // codes are cut at piece borders.
      const std::string out = LzhKit::FeedDecoder(*decoder, *packed, 7, last);
      EXPECT_EQ(last, TLzhDecodeStep::DataError) << name;
      // A generous bound: 64 bytes are 512 bits, and even one 60-byte lh1 match per bit would give
      // 30720 bytes. A decoder running on towards the claimed 2 GiB would pass 1 MiB quickly.
      EXPECT_LT(out.size(), size_t{1} << 20) << name;
    }
  }
}

}  // namespace
