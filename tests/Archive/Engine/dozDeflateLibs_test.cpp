// The fast deflate libraries and the zlib fallback: both paths give the same
// CRCs, write standard deflate that the other path and zlib itself decode, and
// read streams with the same results (data, errors, the bytes left after the
// end, streams one after another).
#include "Exe/Archive/Engine/dozDeflateLibs.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "CodecKit.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "TestKit/TestKit.h"

namespace {

using CodecKit::MemoryCodec;
using CodecKit::MixedData;
using CodecKit::RawDeflate;

bool Loadable(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// zlib's own inflate of a raw stream: the reference for "standard deflate".
std::string ZlibInflate(const std::string& packed, size_t expected) {
  std::string out(expected + 1, '\0');
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return result == Z_STREAM_END ? out : "<zlib: " + std::to_string(result) + ">";
}

std::string Deflate(const std::string& data, TDeflateType type, size_t piece = 100000) {
  TMemoryStream32 packed;
  {
    TCompressStream deflate(packed, type);
    for (size_t done = 0; done < data.size(); done += piece) {
      const size_t n = std::min(piece, data.size() - done);
      deflate.WriteBuffer(data.data() + done, static_cast<int32_t>(n));
    }
    deflate.Finish();
  }
  std::string out(static_cast<size_t>(packed.Size()), '\0');
  packed.SetPosition(0);
  packed.ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

// Inflates packed + trailer from a file-like stream reading chunk bytes at a
// time; answers the data and where the source stands after the stream is freed.
struct TInflated {
  std::string data;
  int32_t lastResult = 0;
  int64_t sourcePosition = 0;
};

TInflated InflateStream(const std::string& input, int32_t chunk) {
  TMemoryStream32 source;
  source.WriteBuffer(input.data(), static_cast<int32_t>(input.size()));
  source.SetPosition(0);
  TInflated result;
  {
    TDecompressStream inflate(source, -MAX_WBITS);
    std::vector<char> buffer(70000);
    for (;;) {
      const int32_t got = inflate.ReadChunked(buffer.data(), chunk, static_cast<int32_t>(buffer.size()));
      result.lastResult = got;
      if (got <= 0) break;
      result.data.append(buffer.data(), static_cast<size_t>(got));
      if (inflate.EndOfStream()) break;
    }
  }
  result.sourcePosition = source.Position();
  return result;
}

// Each test runs once with the libraries and once on zlib alone.
class DeflatePathTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ResetEngineContext();
    EngineContext().UseDeflateLibraries = GetParam();
  }
  void TearDown() override { ResetEngineContext(); }
};

INSTANTIATE_TEST_SUITE_P(Paths, DeflatePathTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Libraries" : "ZlibOnly";
                         });

}  // namespace

TEST(DeflateLibsTest, TheLibrariesOfThisMachineAreUsedUnlessSwitchedOff) {
  if (!Loadable("libisal.so.2") || !Loadable("libdeflate.so.0"))
    GTEST_SKIP() << "libisal2 or libdeflate0 is not installed";
  ResetEngineContext();
  EXPECT_TRUE(DeflateLibs::FastInflateAvailable());
  EXPECT_TRUE(DeflateLibs::WholeBufferDeflateAvailable());
  EngineContext().UseDeflateLibraries = false;
  EXPECT_FALSE(DeflateLibs::FastInflateAvailable());
  EXPECT_FALSE(DeflateLibs::WholeBufferDeflateAvailable());
  ResetEngineContext();
}

TEST_P(DeflatePathTest, Crc32MatchesZlibForEveryLengthAndAlignment) {
  // Loaded first: short sums then go through the library too.
  DeflateLibs::FastInflateAvailable();
  const std::string data = MixedData((1u << 20) + 100);
  for (size_t offset : {0u, 1u, 7u}) {
    for (size_t length : {0u, 1u, 15u, 16u, 63u, 64u, 1000u, 1u << 20}) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(data.data()) + offset;
      const uint32_t expected = static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(length)));
      EXPECT_EQ(DeflateLibs::Crc32(0, bytes, length), expected) << offset << "+" << length;
      // In two pieces, the first result carried into the second call.
      const size_t half = length / 2;
      EXPECT_EQ(DeflateLibs::Crc32(DeflateLibs::Crc32(0, bytes, half), bytes + half, length - half), expected);
    }
  }
}

TEST_P(DeflatePathTest, EveryLevelWritesStandardDeflateThatBothPathsRead) {
  const std::string data = MixedData(3u << 20);
  for (TDeflateType type : {dtDeflateF, dtDeflateN, dtDeflateX}) {
    const std::string packed = Deflate(data, type);
    EXPECT_LT(packed.size(), data.size()) << type;
    EXPECT_EQ(ZlibInflate(packed, data.size()), data) << type;
    for (bool libraries : {true, false}) {
      EngineContext().UseDeflateLibraries = libraries;
      EXPECT_EQ(InflateStream(packed, 65536).data, data) << type << " read with libraries " << libraries;
    }
    EngineContext().UseDeflateLibraries = GetParam();
  }
}

TEST_P(DeflatePathTest, EmptyInputGivesZlibsEmptyStream) {
  EXPECT_EQ(Deflate("", dtDeflateN), std::string("\x03\x00", 2));
}

TEST_P(DeflatePathTest, InputPastTheWholeBufferLimitStreamsThroughZlib) {
  // With a small limit, the libraries give zlib's very bytes: everything
  // went through zlib's stream once the input passed the limit.
  EngineContext().WholeBufferDeflateLimit = 1u << 20;
  const std::string data = MixedData(3u << 20, 99);
  const std::string packed = Deflate(data, dtDeflateN, 70000);
  EngineContext().UseDeflateLibraries = false;
  EXPECT_EQ(packed, Deflate(data, dtDeflateN, 70000));
  EXPECT_EQ(ZlibInflate(packed, data.size()), data);
}

// Entries one after another through one workspace, as a writer packs them:
// sizes told before the first byte and read straight from a file, around the
// whole-buffer limit (exactly the limit is gathered whole, one byte more goes
// to zlib from the start), an empty entry, a large one after a small one and
// a small one after a large one (no bytes of an earlier entry show through
// the reused memory), and one whose size nobody told.
TEST_P(DeflatePathTest, EntriesThroughOneWorkspaceEachPackTheirOwnBytes) {
  constexpr size_t kLimit = 65536;
  EngineContext().WholeBufferDeflateLimit = kLimit;
  TestKit::TempDir dir;
  const std::string data = MixedData(4 * kLimit, 5);
  TestKit::WriteFile(dir.file("source"), data);
  TFileStream32 source(dir.file("source"), fmOpenRead);
  TDeflateWorkspace workspace;
  struct Entry {
    size_t Size;
    bool Told;
  };
  for (const Entry entry : {Entry{kLimit, true}, Entry{0, true}, Entry{kLimit + 1, true}, Entry{1, true},
                            Entry{kLimit - 1, true}, Entry{3 * kLimit, true}, Entry{1000, true}, Entry{kLimit, false},
                            Entry{2 * kLimit + 7, false}}) {
    SCOPED_TRACE(std::to_string(entry.Size) + (entry.Told ? " told" : " not told"));
    // Each entry starts at another place of the file, so that equal sizes differ in content.
    const size_t start = (entry.Size * 7) % (data.size() - entry.Size + 1);
    const std::string expected = data.substr(start, entry.Size);
    TMemoryStream32 packed;
    uint32_t crc = 0;
    {
      TCompressStream deflate(packed, dtDeflateN, Z_DEFAULT_STRATEGY, &workspace);
      if (entry.Told) deflate.ExpectInput(static_cast<int64_t>(entry.Size));
      source.SetPosition(static_cast<int64_t>(start));
      for (size_t done = 0; done < entry.Size;) {
        const auto piece = static_cast<int32_t>(std::min<size_t>(40000, entry.Size - done));
        deflate.WriteFrom(source, piece);
        done += static_cast<size_t>(piece);
      }
      deflate.Finish();
      crc = ~deflate.ZExt.Crc;
    }
    std::string bytes(static_cast<size_t>(packed.Size()), '\0');
    packed.SetPosition(0);
    packed.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(ZlibInflate(bytes, entry.Size), expected);
    EXPECT_EQ(crc, TestKit::Crc32Of(expected));
    // Past the limit the stream is zlib's own, exactly as without the libraries.
    if (entry.Size > kLimit) {
      EngineContext().UseDeflateLibraries = false;
      EXPECT_EQ(bytes, Deflate(expected, dtDeflateN));
      EngineContext().UseDeflateLibraries = GetParam();
    }
    EXPECT_LE(workspace.Input.Capacity(), kLimit);
  }
}

TEST_P(DeflatePathTest, UnusedInputIsGivenBackWhateverTheChunkSize) {
  const std::string data = MixedData(300000, 7);
  const std::string packed = RawDeflate(data, 6);
  for (int32_t chunk : {1, 7, 4096, 65536}) {
    const TInflated result = InflateStream(packed + "TRAILER", chunk);
    EXPECT_EQ(result.data, data) << chunk;
    EXPECT_EQ(result.sourcePosition, static_cast<int64_t>(packed.size())) << chunk;
  }
}

TEST_P(DeflatePathTest, DamagedAndCutStreamsFail) {
  const std::string data = MixedData(200000, 3);
  const std::string packed = RawDeflate(data, 6);
  const TInflated cut = InflateStream(packed.substr(0, packed.size() / 2), 4096);
  EXPECT_LT(cut.data.size(), data.size());
  EXPECT_LT(cut.lastResult, 0);
  // A block type of 3 does not exist.
  const TInflated bad = InflateStream(std::string(1, '\x07') + packed.substr(1), 4096);
  EXPECT_LT(bad.lastResult, 0);
  EXPECT_TRUE(bad.data.empty());
}

TEST_P(DeflatePathTest, PlainStreamsOneAfterAnotherDecodeAsOne) {
  // Streams that end on a byte boundary at once and after a few bits, each
  // followed by the next; the decoder carries what it read past one end.
  const std::string a = MixedData(100000, 1), b = MixedData(1000, 2), c = "tail";
  MemoryCodec codec(RawDeflate(a, 6) + RawDeflate(b, 1) + RawDeflate(c, 9));
  TDecodeParams params;
  params.PackedSize = codec.remaining;
  int code = -1;
  EXPECT_TRUE(Inflate64Decode(codec.archive, codec.output, codec.io, kInflatePlain, params, nullptr, &code));
  EXPECT_EQ(code, kDecodeDone);
  EXPECT_EQ(codec.out, a + b + c);
}

namespace {

// A gzip member named "name" whose trailer gives the data's CRC-32 and the
// size sizeChange away from the data's.
std::string GzipMemberSized(const std::string& data, int sizeChange = 0) {
  const uint32_t crc = TestKit::Crc32Of(data);
  const uint32_t size = static_cast<uint32_t>(data.size() + sizeChange);
  std::string trailer(8, '\0');
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<char>(crc >> (8 * i));
    trailer[4 + i] = static_cast<char>(size >> (8 * i));
  }
  return std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03name\0", 15) + RawDeflate(data, 6) + trailer;
}

// What the decoder makes of the gzip members of File (the first member's
// 15-byte header cut off, as the gzip extractor reads it).
struct GzipMembersDecoded {
  bool decoded;
  std::string out;
  TGzipMemberFields fields;
};
GzipMembersDecoded DecodeGzipMembers(const std::string& file) {
  MemoryCodec codec(file.substr(15));
  TDecodeParams params;
  params.PackedSize = codec.remaining;
  GzipMembersDecoded result{};
  result.decoded = Inflate64Decode(codec.archive, codec.output, codec.io, kInflatePlain, params, &result.fields);
  result.out = codec.out;
  return result;
}

}  // namespace

TEST_P(DeflatePathTest, GzipMembersDecodeWithTheirTrailers) {
  const std::string a = MixedData(70000, 4), b = MixedData(5000, 5);
  const std::string file = GzipMemberSized(a) + GzipMemberSized(b);
  const GzipMembersDecoded result = DecodeGzipMembers(file);
  EXPECT_TRUE(result.decoded);
  EXPECT_EQ(result.out, a + b);
  EXPECT_EQ(result.fields.TrailerCrc, TestKit::Crc32Of(b));
  EXPECT_FALSE(result.fields.TrailerMismatch);
  EXPECT_EQ(EngineContext().Crc.Crc32 ^ 0xFFFFFFFFu, TestKit::Crc32Of(b));
}

// A trailer whose size is not that of its member's data, in the first member
// or the last, is told apart from a sound one.
TEST_P(DeflatePathTest, AGzipTrailerOfAnotherSizeIsAMismatch) {
  const std::string a = MixedData(70000, 4), b = MixedData(5000, 5);
  const std::string files[] = {GzipMemberSized(a, 1) + GzipMemberSized(b), GzipMemberSized(a) + GzipMemberSized(b, -1)};
  for (const std::string& file : files) {
    const GzipMembersDecoded result = DecodeGzipMembers(file);
    EXPECT_TRUE(result.decoded);
    EXPECT_EQ(result.out, a + b);
    EXPECT_TRUE(result.fields.TrailerMismatch);
  }
}
