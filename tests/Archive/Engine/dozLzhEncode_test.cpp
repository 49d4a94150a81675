// The LZH encoder: round trips through our decoder, archives of its output
// that the peer tester accepts, incompressible data, cancel and write errors.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Exe/Archive/Engine/dozLzhEncode.h"
#include "LzhKit.h"
#include "TestKit/TestKit.h"

namespace {

// Runs the encoder entirely in memory: callbacks feed it a string, collect its output and record
// its counters, and the tests judge the snapshot that comes back. A packed stream is then either
// decoded and compared with its input, or put behind an archive header and handed to outside
// tools. Most tests loop over one table that pairs each method's encoder parameters with its
// decoder's window size, so both methods face the same checks. Input is generated by fixed
// arithmetic or taken from shared samples.
struct EncodeRun {
  TLzhEncodeResult result;
  std::string packed;
  int64_t remaining;
  int64_t lastProgress;
};

// Encodes `data`, handing it over in reads of at most `piece` bytes.
EncodeRun Encode(const TLzhEncoderParams& params, const std::string& data, size_t piece = 5000,
                 bool cancel = false, bool failWrites = false) {
  size_t at = 0;
  // Progress starts at -1 so that a first report of 0 bytes still counts as an advance. The
  // remaining count starts far above any input here, so a test can read off exactly how much was
  // subtracted.
  EncodeRun run{TLzhEncodeResult::Ok, "", 1 << 30, -1};
  TCodecIO io;
  io.Read = [&](TStream32&, uint8_t* buffer, int32_t count) {
    // The smallest of three limits: the room offered, the piece size and what is left of the data.
    // Once the data is used up this gives 0, which is how the encoder sees the end of input.
    const size_t n = std::min({static_cast<size_t>(count), piece, data.size() - at});
    std::copy_n(data.data() + at, n, buffer);
    at += n;
    return static_cast<int32_t>(n);
  };
  io.Write = [&](TStream32*&, const uint8_t* buffer, int32_t count) {
    // Fails before appending, so a refused block never shows up in the packed bytes.
    if (failWrites) return false;
    run.packed.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
    return true;
  };
  io.Progress = [&](int64_t total, int64_t done) {
    EXPECT_EQ(total, static_cast<int64_t>(data.size()));
    // Strictly greater: reporting the same position twice fails the test, as does going backwards.
    EXPECT_GT(done, run.lastProgress);
    run.lastProgress = done;
  };
  io.Remaining = &run.remaining;
  io.Cancel = &cancel;
  TMemoryStream32 unused;
  // Stays null because the Write callback takes the packed bytes.
  TStream32* output = nullptr;
  run.result = LzhEncode(params, unused, output, io, static_cast<int64_t>(data.size()));
  return run;
}

// Decodes in input pieces of 777 bytes and in one piece: the decoder's
// symbol-at-a-time steps near each piece's end and its whole-symbol loop
// give the same bytes.
std::string Decode(const std::string& packed, int windowBits, size_t size) {
  TLzhDecodeStep step;
  std::string out = LzhKit::DecodeStatic(packed, windowBits, static_cast<int64_t>(size), 777, step);
  EXPECT_EQ(step, TLzhDecodeStep::Done);
  EXPECT_EQ(LzhKit::DecodeStatic(packed, windowBits, static_cast<int64_t>(size), packed.size(), step), out);
  EXPECT_EQ(step, TLzhDecodeStep::Done);
  return out;
}

// Structured data: records with counters, some repeated far back.
std::string Records(size_t size) {
  std::string data;
  for (uint32_t i = 0; data.size() < size; ++i) {
    // The product wraps modulo 2^32, which scatters the values while keeping them repeatable. For
    // i = 1 the top 12 bits are 2531, so the record reads "record 1:2531;".
    const uint32_t v = i * 2654435761u;
    data += "record " + std::to_string(i % 977) + ':' + std::to_string(v >> 20) + ';';
    // Every fifth record also carries the four raw bytes of v, so the data is not pure text.
    if (i % 5 == 0) data.append(reinterpret_cast<const char*>(&v), 4);
  }
  // The loop stops at or past the size; this cuts the last record to the exact length.
  data.resize(size);
  return data;
}

struct Method {
  const char* id;
  TLzhEncoderParams params;
  int decoderBits;  // the window bits of the method's decoder
};
const Method kMethods[] = {{"-lh5-", kLh5EncoderParams, 13}, {"-lh6-", kLh6EncoderParams, 15}};

TEST(LzhEncoderTest, RoundTripsThroughTheDecoder) {
  const std::vector<std::pair<const char*, std::string>> corpus = {
      {"equal bytes", std::string(1000, 'e')},
      {"text", LzhKit::SampleFiles()[2].Data},
      {"records", Records(300000)},
      {"text then its copy", LzhKit::SampleFiles()[1].Data + LzhKit::SampleFiles()[1].Data},
      {"one megabyte", Records(600000) + LzhKit::SampleFiles()[2].Data + Records(250000)},
  };
  for (const Method& method : kMethods) {
    for (const auto& [name, data] : corpus) {
      SCOPED_TRACE(std::string(method.id) + " " + name);
      const EncodeRun run = Encode(method.params, data);
      ASSERT_EQ(run.result, TLzhEncodeResult::Ok);
      EXPECT_LT(run.packed.size(), data.size());
      EXPECT_EQ(Decode(run.packed, method.decoderBits, data.size()), data);
      // The count must drop by the bytes read, not by the smaller number written.
      EXPECT_EQ(run.remaining, (1 << 30) - static_cast<int64_t>(data.size()));
      EXPECT_EQ(run.lastProgress, static_cast<int64_t>(data.size()));
    }
  }
  // 1000 equal bytes: a literal and matches of up to 256 bytes take a few bytes.
  EXPECT_LT(Encode(kLh5EncoderParams, std::string(1000, 'e')).packed.size(), 40u);
}

TEST(LzhEncoderTest, DataThatDoesNotShrinkIsReportedIncompressible) {
  for (const Method& method : kMethods) {
    SCOPED_TRACE(method.id);
    // Empty input can't get any smaller, so it counts as incompressible and leaves no output.
    EXPECT_EQ(Encode(method.params, "").result, TLzhEncodeResult::Incompressible);
    EXPECT_TRUE(Encode(method.params, "").packed.empty());
    EXPECT_EQ(Encode(method.params, "x").result, TLzhEncodeResult::Incompressible);
    const EncodeRun noise = Encode(method.params, LzhKit::SampleFiles()[3].Data + LzhKit::SampleFiles()[3].Data.substr(0, 10));
    EXPECT_EQ(noise.result, TLzhEncodeResult::Incompressible);
    // It stops once the output has reached the input: it never writes more.
    EXPECT_LE(noise.packed.size(), LzhKit::SampleFiles()[3].Data.size() + 10);
  }
}

TEST(LzhEncoderTest, CancelAndWriteFailuresStopTheRun) {
  const std::string data = Records(200000);
  EXPECT_EQ(Encode(kLh6EncoderParams, data, 5000, /*cancel=*/true).result, TLzhEncodeResult::Cancelled);
  EXPECT_EQ(Encode(kLh6EncoderParams, data, 5000, false, /*failWrites=*/true).result, TLzhEncodeResult::WriteFailed);
  // Changes a copy, so the shared parameters stay intact for the other tests.
  TLzhEncoderParams wide = kLh6EncoderParams;
  wide.PositionCodes = 17;
  EXPECT_THROW(Encode(wide, data), std::invalid_argument);
}

TEST(LzhEncoderTest, ArchivesOfOurStreamsPassThePeerTester) {
  MOFRA_REQUIRE_TOOL("lhasa");
  TestKit::TempDir dir;
  std::vector<LzhKit::SampleFile> files = LzhKit::SampleFiles();
  files.push_back({"long/records.bin", Records(400000)});
  for (const Method& method : kMethods) {
    for (int level = 0; level <= 2; ++level) {
      SCOPED_TRACE(std::string(method.id) + " level " + std::to_string(level));
      std::string archive;
      int compressed = 0;
      for (const LzhKit::SampleFile& file : files) {
        const EncodeRun run = Encode(method.params, file.Data);
        TLzhHeaderInfo info;
        // Data that did not shrink goes in raw under the stored method, so the id, the body and
        // the packed size must all follow the same result.
        info.MethodId = run.result == TLzhEncodeResult::Ok ? method.id : "-lh0-";
        const std::string& body = run.result == TLzhEncodeResult::Ok ? run.packed : file.Data;
        compressed += run.result == TLzhEncodeResult::Ok;
        info.PackedSize = static_cast<uint32_t>(body.size());
        info.UnpackedSize = static_cast<uint32_t>(file.Data.size());
        // As a DOS date and time this is 2025-04-12 20:05:18.
        info.DosTime = 0x5A8CA0A9u;
        // The checksum covers the unpacked data, whichever body is stored.
        info.Crc = LzhKit::Crc16Of(file.Data);
        info.Name = file.Name;
        std::string header;
        ASSERT_TRUE(BuildLzhHeader(info, level, header));
        archive += header + body;
      }
      // Without this minimum, an archive holding only stored files would pass and prove nothing
      // about the encoder.
      EXPECT_GE(compressed, 4);
      archive.append(kLzhEndMarker, 2);
      // Skips the leading dash of the id: "-lh5-" at level 0 gives "lh50.lzh".
      const std::string path = dir.file(std::string(method.id + 1, 3) + std::to_string(level) + ".lzh");
      TestKit::WriteFile(path, archive);
      const TestKit::ToolResult tested = TestKit::RunTool({"lhasa", "t", path});
      EXPECT_EQ(tested.exitCode, 0) << tested.output;
      if (TestKit::HaveTool("7zz")) {
        const TestKit::ToolResult second = TestKit::RunTool({"7zz", "t", path});
        EXPECT_EQ(second.exitCode, 0) << second.output;
      }
      const std::string out = dir.file("x" + std::string(method.id + 1, 3) + std::to_string(level));
      // Writing a placeholder makes the folder exist before the tool is run in it.
      TestKit::WriteFile(out + "/.keep", "");
      ASSERT_EQ(TestKit::RunTool({"lhasa", "xq", path}, out).exitCode, 0);
      for (const LzhKit::SampleFile& file : files) EXPECT_EQ(TestKit::ReadFile(out + "/" + file.Name), file.Data) << file.Name;
    }
  }
}

}  // namespace
