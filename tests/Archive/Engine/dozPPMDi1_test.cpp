/*
 * Round-trips and stress-tests the PPMd codec for zip entries, method 98. Encode and Decode wrap
 * PPMdEncode and PPMdDecode around an in-memory codec, and the tests compare their results with
 * the source data, with 7zz archives and with each other. A packed entry starts with a two-byte
 * little-endian parameter word, which TPPMdParams converts to and from order, memory size in MB
 * and restoration method. The running CRC and the model memory live in EngineContext(), so the CRC
 * has to be seeded before a coding run whose checksum is read afterwards.
 */
#include "Exe/Archive/Engine/dozPPMDi1.h"

#include <gtest/gtest.h>

#include <string>

#include "CodecKit.h"
#include "Exe/Archive/Engine/dozCrypt.h"

namespace {

using CodecKit::MemoryCodec;

class PPMdTest : public CodecKit::CodecTest {};

// Result of one decoding run. When ok is false, out still holds whatever was written before the
// failure, and crc is the finished value, already inverted.
struct Decoded {
  std::string out;
  bool ok = false;
  uint32_t crc = 0;
};

// Decodes packed and reports success, output and CRC together. A negative packedSize means the
// real length; a larger value than that declares bytes that are absent, which is how the
// truncation test imitates a cut-off archive.
Decoded Decode(const std::string& packed, int64_t unpacked, int64_t packedSize = -1) {
  MemoryCodec codec(packed);
  TDecodeParams params;
  params.Method = 98;
  params.PackedSize = packedSize < 0 ? static_cast<int64_t>(packed.size()) : packedSize;
  params.UnpackedSize = unpacked;
  // The engine keeps the raw CRC-32 register, so it starts at all ones here and is inverted once
  // decoding is over.
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  Decoded d;
  d.ok = PPMdDecode(codec.archive, codec.output, codec.io, params);
  d.out = codec.out;
  d.crc = EngineContext().Crc.Crc32 ^ 0xFFFFFFFFu;
  return d;
}

// Compresses data and returns the entry with its parameter word in front. A failed encode is
// recorded without ending the test, so the caller still gets the bytes written so far.
std::string Encode(const std::string& data, uint16_t header = kPPMdEncoderHeader) {
  MemoryCodec codec(data);
  EXPECT_TRUE(PPMdEncode(codec.archive, codec.output, codec.io, static_cast<int64_t>(data.size()), header));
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
    // The parameters 7zz chose are read back from the entry itself, so a failure trace shows the
    // real order and memory and not just the last switch.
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

TEST_F(PPMdTest, OwnEntriesAreReadBy7zzAndByTheDecoder) {
  // The run of 100000 equal bytes adds a long, highly predictable stretch after the mixed data.
  const std::string data = CodecKit::MixedData(1500000, 43) + std::string(100000, 'z');
  for (uint16_t header : {kPPMdEncoderHeader, TPPMdParams{6, 1, 1}.Header(), TPPMdParams{3, 1, 0}.Header()}) {
    SCOPED_TRACE(header);
    const std::string packed = Encode(data, header);
    EXPECT_EQ(CodecKit::Le16(packed, 0), header);
    // The input is 1600000 bytes, so the packed entry must stay below 800000.
    EXPECT_LT(packed.size(), data.size() / 2);
    // Without 7zz only this outside check is left out; the decoder's own round trip below still
    // runs.
    if (TestKit::HaveTool("7zz")) {
      TestKit::WriteFile(dir.file("own.zip"),
                         CodecKit::SingleEntryZip("data.bin", 98, 0, packed, TestKit::Crc32Of(data),
                                                  static_cast<uint32_t>(data.size())));
      std::string said;
      EXPECT_TRUE(CodecKit::PeerAccepts({"7zz", "t", "own.zip"}, dir.path(), &said)) << said;
    }
    const Decoded d = Decode(packed, static_cast<int64_t>(data.size()));
    EXPECT_TRUE(d.ok);
    EXPECT_TRUE(d.out == data);
    // The stream ends with the end marker: asking for more gives nothing more.
    EXPECT_TRUE(Decode(packed, static_cast<int64_t>(data.size()) + 10).out == data);
  }
  EXPECT_EQ(TPPMdParams::FromHeader(kPPMdEncoderHeader).Order, 16u);
  EXPECT_EQ(TPPMdParams::FromHeader(kPPMdEncoderHeader).MemoryMB, 64u);
  EXPECT_EQ(TPPMdParams::FromHeader(kPPMdEncoderHeader).Restoration, 0u);
}

// Through a component: plain entries feed the CRC while encoding; encrypted
// ones are enciphered as written and read back through the decrypting reads.
TEST_F(PPMdTest, EncodesAndDecodesThroughAComponent) {
  const std::string data = CodecKit::MixedData(100000, 29);
  for (bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt);
    TZipCommon component;
    component.SetArcType(atZip);
    component.SetEncryptionMethod(encrypt ? emZip_V2 : emNone);
    std::string packed;
    TEncryptionHeader header{};
    if (encrypt) header = MakeEncryptionHeader("pw", TestKit::Crc32Of(data));
    {
      TMemoryStream32 source;
      source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
      auto* archive = new TMemoryStream32;
      TStream32* target = archive;
      EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
      // The last argument of EncoderIOFor is 32 for a plain entry and 0 for an encrypted one; with
      // 0 the encoder leaves the shared CRC at its seed, which inverts to 0 in the next check.
      ASSERT_TRUE(PPMdEncode(source, target, EncoderIOFor(component, encrypt, encrypt ? 0 : 32),
                             static_cast<int64_t>(data.size()), TPPMdParams{8, 2, 0}.Header()));
      EXPECT_EQ(EngineContext().Crc.Crc32 ^ 0xFFFFFFFFu, encrypt ? 0u : TestKit::Crc32Of(data));
      packed.assign(reinterpret_cast<const char*>(archive->Memory()), static_cast<size_t>(archive->Size()));
      delete archive;
    }
    const uint16_t plainHeader = TPPMdParams{8, 2, 0}.Header();
    // The parameter word is enciphered along with the data, so it is readable at the front of a
    // plain entry only.
    EXPECT_EQ(CodecKit::Le16(packed, 0) == plainHeader, !encrypt);
    if (encrypt) {
      uint8_t check[kEncryptionHeaderSize];
      std::copy(header.begin(), header.end(), check);
      // Encoding moved the cipher keys on, so the header goes through the check again to bring
      // them back to the state in which the first data byte was enciphered. The header was never
      // written to packed.
      ASSERT_TRUE(CheckEncryptionHeader(check, "pw", 0, TestKit::Crc32Of(data), 0));
    }
    TMemoryStream32 archive;
    archive.WriteBuffer(packed.data(), static_cast<int32_t>(packed.size()));
    archive.SetPosition(0);
    auto* output = new TMemoryStream32;
    TStream32* target = output;
    TDecodeParams params;
    params.Flags = encrypt ? 1 : 0;
    params.PackedSize = static_cast<int64_t>(packed.size());
    params.UnpackedSize = static_cast<int64_t>(data.size());
    EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
    EXPECT_TRUE(PPMdDecode(archive, target, CodecIOFor(component, params.Flags), params));
    // Unlike encoding, decoding computes the CRC of the plain data in both cases.
    EXPECT_EQ(EngineContext().Crc.Crc32 ^ 0xFFFFFFFFu, TestKit::Crc32Of(data));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(output->Memory()), static_cast<size_t>(output->Size())), data);
    delete output;
  }
}

TEST_F(PPMdTest, ResumesAtAnyInputAndOutputBoundary) {
  const std::string data = CodecKit::MixedData(200000, 19);
  const std::string packed = Encode(data, TPPMdParams{8, 2, 0}.Header());
  for (size_t piece : {size_t{1}, size_t{5}, size_t{1000}}) {
    for (size_t room : {size_t{1}, size_t{777}}) {
      SCOPED_TRACE("piece " + std::to_string(piece) + " room " + std::to_string(room));
      TPPMdDecoder decoder;
      ASSERT_TRUE(decoder.Start(TPPMdParams::FromHeader(CodecKit::Le16(packed, 0))));
      std::string out;
      std::vector<uint8_t> buffer(room);
      // Decoding starts behind the two-byte parameter word, which Start has already been given.
      size_t offset = 2;
      TPPMdDecoder::TStatus status = TPPMdDecoder::sNeedInput;
      while (status != TPPMdDecoder::sStreamEnd && status != TPPMdDecoder::sBadData) {
        const size_t size = std::min(piece, packed.size() - offset);
        const uint8_t* next = reinterpret_cast<const uint8_t*>(packed.data()) + offset;
        size_t avail = size;
        size_t produced = room;
        // avail and produced go both ways: avail enters as the bytes offered and returns as those
        // left unused, produced enters as the room and returns as the bytes written. With 5
        // offered and 2 left, offset moves on by 3. The third argument tells the decoder that this
        // piece reaches the end of the packed data.
        status = decoder.Decode(next, avail, offset + size == packed.size(), buffer.data(), produced);
        offset += size - avail;
        out.append(reinterpret_cast<const char*>(buffer.data()), produced);
        ASSERT_LE(out.size(), data.size());
      }
      // The decoder is never told the unpacked size, so it can only get here through the end
      // marker in the stream.
      EXPECT_EQ(status, TPPMdDecoder::sStreamEnd);
      EXPECT_TRUE(out == data);
      EXPECT_EQ(offset, packed.size());
    }
  }
}

TEST_F(PPMdTest, ModelMemoryIsReusedForTheSameSizeOnly) {
  const std::string data = CodecKit::MixedData(20000, 2);
  const std::string packedA = Encode(data, TPPMdParams{6, 2, 0}.Header());
  const std::string packedB = Encode(data, TPPMdParams{6, 3, 0}.Header());
  ASSERT_TRUE(Decode(packedA, 20000).ok);
  const uint8_t* block = EngineContext().PPMdMemory.data();
  // The block is the model size plus 4 bytes: 2097156 for 2 MB, and 3145732 for the 3 MB entry
  // below.
  EXPECT_EQ(EngineContext().PPMdMemory.size(), (2u << 20) + 4);
  const Decoded again = Decode(packedA, 20000);
  EXPECT_TRUE(again.out == data);
  // An unchanged address shows that the second decode kept the block instead of allocating
  // another.
  EXPECT_EQ(EngineContext().PPMdMemory.data(), block);
  const Decoded other = Decode(packedB, 20000);
  EXPECT_TRUE(other.out == data);
  EXPECT_EQ(EngineContext().PPMdMemory.size(), (3u << 20) + 4);
  ReleasePPMdMemory();
  EXPECT_TRUE(EngineContext().PPMdMemory.empty());
}

TEST_F(PPMdTest, DecodingStopsAtTheUnpackedSizeOnCancelAndOnTruncatedInput) {
  const std::string data = CodecKit::MixedData(300000, 8);
  const std::string packed = Encode(data, TPPMdParams{8, 4, 0}.Header());
  // No end marker: the unpacked size ends decoding, even with bytes left.
  EXPECT_TRUE(Decode(packed, 1000).out == data.substr(0, 1000));
  // Truncated: decoding ends where the packed bytes do, with what they held.
  for (size_t keep : {size_t{1}, size_t{2}, size_t{6}, packed.size() / 2}) {
    SCOPED_TRACE(keep);
    const Decoded d = Decode(packed.substr(0, keep), static_cast<int64_t>(data.size()),
                             static_cast<int64_t>(packed.size()));
    EXPECT_LT(d.out.size(), data.size());
    EXPECT_TRUE(d.out == data.substr(0, d.out.size()));
  }
  // Half of the input must yield more than 30000 of the 300000 bytes, so a decoder that dropped
  // its output on truncation would fail here.
  EXPECT_GT(Decode(packed.substr(0, packed.size() / 2), static_cast<int64_t>(data.size()),
                   static_cast<int64_t>(packed.size())).out.size(), data.size() / 10);
  // One byte cannot hold the two-byte parameter word, so this fails outright.
  EXPECT_FALSE(Decode(packed.substr(0, 1), 10).ok);
  MemoryCodec codec(packed);
  // The first progress report raises the cancel flag. Both sizes below are the true ones, so only
  // the cancel can cut the output short.
  codec.io.Progress = [&codec](int64_t, int64_t) { codec.cancel = true; };
  TDecodeParams params;
  params.PackedSize = static_cast<int64_t>(packed.size());
  params.UnpackedSize = static_cast<int64_t>(data.size());
  PPMdDecode(codec.archive, codec.output, codec.io, params);
  EXPECT_LT(codec.out.size(), data.size());
}

TEST_F(PPMdTest, DamagedDataNeverCrashesOrOverruns) {
  const std::string data = CodecKit::MixedData(30000, 23);
  const std::string packed = Encode(data, TPPMdParams{6, 1, 1}.Header());
  uint32_t noise = 7;
  for (int round = 0; round < 200; ++round) {
    std::string damaged = packed;
    noise = noise * 1103515245u + 12345u;
    // The index skips the parameter word, so only coded data is hit. The XOR value lies between 1
    // and 255 and therefore always changes the byte; in the first round noise >> 24 is 204, which
    // gives 205.
    damaged[2 + (noise >> 8) % (damaged.size() - 2)] ^= static_cast<char>(1 + (noise >> 24) % 255);
    const Decoded d = Decode(damaged, static_cast<int64_t>(data.size()));
    // Damaged data may still decode to something, so success is not checked, only that the output
    // stays within the unpacked size.
    EXPECT_LE(d.out.size(), data.size());
  }
}

TEST_F(PPMdTest, InvalidHeadersDecodeNothing) {
  const std::string data = "abcabcabc";
  std::string packed = Encode(data, TPPMdParams{4, 1, 0}.Header());
  // The low four bits hold the order minus one: 3 for order 4, and 0 after the mask.
  packed[0] = static_cast<char>(packed[0] & 0xF0);  // order 1
  EXPECT_FALSE(Decode(packed, 9).ok);
  EXPECT_TRUE(Decode(packed, 9).out.empty());
  // With no bytes expected, an empty entry succeeds although it has no parameter word.
  EXPECT_TRUE(Decode("", 0).ok);
}

// The encoder writes nothing for parameters the decoder would refuse.
TEST_F(PPMdTest, InvalidParametersEncodeNothing) {
  for (const TPPMdParams& params : {TPPMdParams{1, 1, 0}, TPPMdParams{6, 1, 2}, TPPMdParams{6, 1, 3}}) {
    SCOPED_TRACE(params.Header());
    MemoryCodec codec(std::string("abcabcabc"));
    EXPECT_FALSE(PPMdEncode(codec.archive, codec.output, codec.io, 9, params.Header()));
    EXPECT_TRUE(codec.out.empty());
  }
}

TEST_F(PPMdTest, MemoryThatCannotBeHadFailsTheEntry) {
  MOFRA_REQUIRE_ADDRESS_SPACE_LIMIT();
  const std::string packed = Encode("some text", TPPMdParams{4, 1, 0}.Header());
  std::string huge = packed;
  // Together the two bytes form 0x0FF3: the low 3 keeps order 4, the middle 0xFF is the memory
  // size minus one, and the top 0 is the restoration method.
  huge[1] = static_cast<char>(0x0F);  // 256 MB
  huge[0] = static_cast<char>(0xF3);
  // The 128 MB limit is half of what the changed entry asks for, so the allocation must fail,
  // leaving no output and no block in the context.
  EXPECT_TRUE(TestKit::SucceedsWithinAddressSpace(uint64_t{128} << 20, [&] {
    const Decoded d = Decode(huge, 9);
    return !d.ok && d.out.empty() && EngineContext().PPMdMemory.empty();
  }));
}

}  // namespace
