// The RAR 2.9 and RAR 5 decoders on streams made by the tests' packer:
// whole entries back byte for byte, solid chains, filters, and damaged or
// unusual streams ending cleanly. The packer itself is judged by the peers
// (bsdtar for RAR 5, unar for RAR 4), so the format the decoders expect is
// the one other programs read.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Platform/UnRar/RarUnpack.h"
#include "RarTestData.h"
#include "RarTestEncoder.h"
#include "RarTestStreams.h"
#include "TestKit/TestKit.h"

namespace UnRar {
namespace {

using RarTest::ArchiveEntry;
using RarTest::Bytes;
using RarTest::Machine;
using RarTest::Mixed;
using RarTest::Noise;
using RarTest::Samples;
using RarTest::Text;
using RarTest::CollectSink;
using RarTest::FilterSpec;
using RarTest::PackOptions;
using RarTest::PieceSource;
using RarTest::RarStreamPacker;

// ---- data ------------------------------------------------------------------------

PackOptions Ppmd(unsigned order, unsigned megabytes, bool alternating = false, int escape = -1, size_t blockBytes = 1 << 17) {
  PackOptions options;
  options.ppmdOrder = order;
  options.ppmdMegabytes = megabytes;
  options.ppmdAlternating = alternating;
  options.ppmdEscape = escape;
  options.blockBytes = blockBytes;
  return options;
}

// The bytes are kept whatever the status is, so after a failure data holds what the sink had taken
// by then. Look at status before trusting data to be the entry.
struct Decoded {
  UnpackStatus status;
  Bytes data;
};

// Source and sink are new for each call, but the unpacker belongs to the caller and keeps its
// state. A chain of solid entries is therefore decoded by calling this in archive order on one
// unpacker, with solid false for the first entry and true for those after it. piece is handed to
// the source as its piece size.
Decoded Decode(Unpacker& unpacker, const Bytes& packed, uint64_t size, bool solid, size_t piece = 4096) {
  PieceSource source(packed, piece);
  CollectSink sink;
  Decoded result;
  result.status = unpacker.Unpack(source, sink, size, solid);
  result.data.assign(sink.data.begin(), sink.data.end());
  return result;
}

// Any version other than 50 gets the RAR 2.9 decoder, which takes no size. The RAR 5 one is given
// 4 << 20 = 4,194,304 bytes; the sizes in StreamCases are chosen around that number, so change
// them together.
std::unique_ptr<Unpacker> MakeDecoder(unsigned version) {
  return version == 50 ? MakeUnpacker50(4 << 20) : MakeUnpacker29();
}

// ---- whole streams -------------------------------------------------------------

struct StreamCase {
  const char* what;
  Bytes data;
  PackOptions options;
  std::vector<FilterSpec> filters;  // RAR 5 only
};

// Cases that suit both formats come first, then those a single format has: PPMd blocks for 29,
// shared tables and filters for 50. The filter cases depend on a version 50 packer and decoder, so
// they must stay in that branch.
std::vector<StreamCase> StreamCases(unsigned version) {
  PackOptions small;
  small.blockBytes = 5000;
  PackOptions shared = small;
  shared.tablesEveryBlock = false;
  // The distance limit equals the dictionary size MakeDecoder passes for RAR 5. A larger one would
  // let the packer refer to bytes that such a decoder need not hold any more.
  PackOptions far;
  far.maxDistance = 4 << 20;
  far.chainDepth = 2;
  Bytes repeated = Text(300000, 1);
  const Bytes tail = Noise(200000, 2);
  repeated.insert(repeated.end(), tail.begin(), tail.end());
  repeated.insert(repeated.end(), repeated.begin(), repeated.begin() + 300000);  // far matches
  // 4,194,304 + 300,000 bytes is more than the dictionary, so the decoder has to reuse window
  // space before the entry ends.
  Bytes wide = Noise((4 << 20) + 300000, 3);  // wraps a 4 MB window
  wide.insert(wide.end(), wide.begin() + 1000, wide.begin() + 1200);
  std::vector<StreamCase> cases = {
      {"a single byte", {'x'}, {}, {}},
      {"text", Text(100000, 4), {}, {}},
      {"text in small blocks", Text(100000, 5), small, {}},
      {"noise", Noise(70000, 6), {}, {}},
      {"runs", Bytes(50000, 'a'), {}, {}},
      {"machine code", Machine(80000, 7), small, {}},
      {"far and repeated matches", repeated, far, {}},
      {"more than the window", wide, far, {}},
  };
  if (version == 29) {
    Bytes repeats = Text(100000, 12);
    repeats.insert(repeats.end(), repeats.begin(), repeats.end());
    repeats.insert(repeats.end(), 3000, 'z');
    cases.push_back({"PPMd of order 2", Text(200000, 13), Ppmd(2, 1), {}});
    cases.push_back({"PPMd of order 64 with its own escape byte", Text(300000, 14), Ppmd(64, 8, false, 7), {}});
    // The input is 3,145,728 bytes against a model limited to 1 MB, which is what makes the model
    // run full in mid-stream.
    cases.push_back({"PPMd in 1 MB running out of memory", Mixed(3 << 20, 15), Ppmd(16, 1), {}});
    cases.push_back({"PPMd and LZ blocks in turns", Mixed(700000, 16), Ppmd(6, 2, true, 0, 90000), {}});
    cases.push_back({"PPMd with long matches and runs", repeats, Ppmd(4, 1), {}});
  }
  if (version == 50) {
    cases.push_back({"blocks sharing tables", Text(60000, 8), shared, {}});
    const Bytes code = Machine(300000, 9);
    const size_t n = code.size();
    // A filter is given as kind, start and length. Here it spans the whole entry; the ARM case
    // below starts at n - 4096 with length 4096 and so ends exactly on the last byte.
    cases.push_back({"E8 filter", code, small, {{RarFilterKind::E8, 0, n}}});
    // The two ranges are 100 to 5,099 and 7,000 to 206,999. The bytes before, between and behind
    // them must come through unfiltered and in the right order.
    cases.push_back({"E8E9 filters on parts", code, {}, {{RarFilterKind::E8E9, 100, 5000}, {RarFilterKind::E8E9, 7000, 200000}}});
    cases.push_back({"ARM filter at the end", code, {}, {{RarFilterKind::Arm, n - 4096, 4096}}});
    // The ranges touch: the first ends at 30,000 where the second starts, and the second ends with
    // the data at 90,000. The last number is the channel count, 3 for the first range as in the
    // samples themselves and 32 for the second.
    cases.push_back({"delta filters", Samples(90000, 3, 10), small,
                     {{RarFilterKind::Delta, 0, 30000, 3}, {RarFilterKind::Delta, 30000, 60000, 32}}});
    // The data is 5,442,880 bytes long. The E8 range runs from 1,048,576 to 5,242,880 and so
    // crosses the 4 MiB mark, and the delta range starts 10 bytes behind it. Those 10 bytes and
    // the last 99,990 are unfiltered.
    Bytes large = Machine((5 << 20) + 200000, 11);
    cases.push_back({"filter blocks of 4 MiB across a flush", large, far,
                     {{RarFilterKind::E8, 1 << 20, 4 << 20}, {RarFilterKind::Delta, (5 << 20) + 10, 100000, 4}}});
  }
  return cases;
}

TEST(RarDecoders, StreamsComeBackWhole) {
  for (unsigned version : {29u, 50u}) {
    for (const StreamCase& c : StreamCases(version)) {
      SCOPED_TRACE(std::string("RAR ") + std::to_string(version) + ": " + c.what);
      RarStreamPacker packer(version, c.options);
      const Bytes packed = packer.Pack(c.data, false, c.filters);
      auto decoder = MakeDecoder(version);
      // One decoder unpacks the stream at both piece sizes. As neither call is solid, the second
      // must start afresh and not lean on what the first left behind.
      for (size_t piece : {size_t{1} << 20, size_t{7}}) {
        // At 7 bytes a piece, 200,000 packed bytes already take over 28,000 pieces, so longer
        // streams are run with the large piece alone.
        if (piece == 7 && packed.size() > 200000) continue;
        const Decoded out = Decode(*decoder, packed, c.data.size(), false, piece);
        ASSERT_EQ(out.status, UnpackStatus::Done);
        ASSERT_TRUE(out.data == c.data) << "piece " << piece;
      }
    }
  }
}

TEST(RarDecoders, SolidEntriesReachBackIntoTheOnesBefore) {
  const Bytes first = Noise(200000, 20);
  Bytes second(first.begin() + 1000, first.begin() + 150000);  // all of it matches the first entry
  const Bytes third = Machine(30000, 21);
  const Bytes empty;
  for (unsigned version : {29u, 50u}) {
    // Bit 0 of the variant chooses new tables and the upper half chooses PPMd: 0 is plain, 1 new
    // tables, 2 PPMd, 3 both. RAR 5 stops after 1 because it has no PPMd blocks.
    for (int variant = 0; variant < (version == 29 ? 4 : 2); ++variant) {
      const bool newTables = variant % 2 == 1;
      const bool ppmd = variant >= 2;
      SCOPED_TRACE("RAR " + std::to_string(version) + (newTables ? " with new tables" : "") + (ppmd ? " and PPMd" : ""));
      PackOptions options = ppmd ? Ppmd(8, 4, true, -1, 60000) : PackOptions{};
      options.tablesEveryBlock = !newTables;
      RarStreamPacker packer(version, options);
      // The second entry comes back at the end, behind an empty and an unrelated one, so the
      // history has to survive both of them.
      const std::vector<const Bytes*> entries = {&first, &second, &empty, &third, &second};
      std::vector<Bytes> packed;
      // The packer carries its history from one call to the next just as the decoder does, so
      // entries must be packed in the order they are later unpacked.
      for (size_t i = 0; i < entries.size(); ++i) packed.push_back(packer.Pack(*entries[i], i > 0, {}, newTables));
      if (!ppmd) {
        // The second entry is 149,000 bytes, which puts the limit at 7,450. Staying below it shows
        // that the packer did reach back into the first entry; without that the solid decoding
        // below would prove little.
        EXPECT_LT(packed[1].size(), second.size() / 20) << "the second entry is made of matches";
      }

      auto decoder = MakeDecoder(version);
      for (size_t i = 0; i < entries.size(); ++i) {
        const Decoded out = Decode(*decoder, packed[i], entries[i]->size(), i > 0);
        ASSERT_EQ(out.status, UnpackStatus::Done) << "entry " << i;
        ASSERT_TRUE(out.data == *entries[i]) << "entry " << i;
      }
      // The second entry alone reaches before its own start.
      auto fresh = MakeDecoder(version);
      // With solid false there is no history, so a match that points before the first output byte
      // has to be refused and not filled with leftover bytes.
      EXPECT_EQ(Decode(*fresh, packed[1], second.size(), false).status, UnpackStatus::BadData);
      // After a damaged entry, a solid one cannot go on.
      auto broken = MakeDecoder(version);
      const Bytes cut(packed[0].begin(), packed[0].begin() + packed[0].size() / 2);
      // Which failure a cut stream gives is left open here; what matters is that the decoder does
      // not count the entry as finished.
      EXPECT_NE(Decode(*broken, cut, first.size(), false).status, UnpackStatus::Done);
      // This packed entry is sound and decodes in the chain above. It is refused because the
      // history it builds on is incomplete.
      EXPECT_EQ(Decode(*broken, packed[1], second.size(), true).status, UnpackStatus::BadData);
    }
  }
}

// ---- refusals ----------------------------------------------------------------------

TEST(RarDecoders, UnknownFiltersAreUnsupportedAndBrokenDescriptionsBadData) {
  const Bytes data = Machine(20000, 30);
  for (int type : {4, 7}) {
    RarStreamPacker packer(50);
    FilterSpec filter{RarFilterKind::E8, 100, 1000};
    // The type code decides the outcome: the same E8 kind without it is decoded in StreamCases.
    filter.typeCode = type;
    const Bytes packed = packer.Pack(data, false, {filter});
    auto decoder = MakeUnpacker50(1 << 20);
    EXPECT_EQ(Decode(*decoder, packed, data.size(), false).status, UnpackStatus::Unsupported) << type;
  }
  // RAR 2.9 programs: a sound one that is none of the standard ones, and one
  // whose check byte is wrong.
  Bytes program = Noise(40, 31);
  // The first byte becomes the XOR of the other 39, so all 40 together XOR to zero. It is cleared
  // first, or its old value would be mixed into the sum. With just 0x12 and 0x30 behind it, it
  // would be 0x22.
  program[0] = 0;
  for (size_t i = 1; i < program.size(); ++i) program[0] ^= program[i];
  for (bool sound : {true, false}) {
    FilterSpec filter{RarFilterKind::E8, 100, 1000};
    filter.program = program;
    // Flipping one bit makes the XOR of the whole program 1 instead of 0, which turns the expected
    // answer from Unsupported into BadData.
    if (!sound) filter.program[0] ^= 1;
    RarStreamPacker packer(29);
    const Bytes packed = packer.Pack(data, false, {filter});
    auto decoder = MakeUnpacker29();
    EXPECT_EQ(Decode(*decoder, packed, data.size(), false).status,
              sound ? UnpackStatus::Unsupported : UnpackStatus::BadData);
  }
}

TEST(RarDecoders, Rar5RefusesDictionariesLargerThanTheFormatAllows) {
  const Bytes data = Text(1000, 40);
  RarStreamPacker packer(50);
  const Bytes packed = packer.Pack(data, false);
  // The factory still returns a decoder for 8 GiB; the refusal comes from Unpack. The uint64_t
  // matters, as 8 << 30 does not fit an int.
  EXPECT_EQ(Decode(*MakeUnpacker50(uint64_t{8} << 30), packed, data.size(), false).status, UnpackStatus::Unsupported);
  const Decoded large = Decode(*MakeUnpacker50(uint64_t{4} << 30), packed, data.size(), false);
  EXPECT_EQ(large.status, UnpackStatus::Done) << "a 4 GB dictionary for a small entry takes a small window";
}

TEST(RarDecoders, EmptyEntriesNeedNoDataAndRefusingSinksStop) {
  for (unsigned version : {29u, 50u}) {
    auto decoder = MakeDecoder(version);
    EXPECT_EQ(Decode(*decoder, {}, 0, false).status, UnpackStatus::Done);
    // The empty input that was fine for size 0 is an error once 10 bytes are expected.
    EXPECT_EQ(Decode(*decoder, {}, 10, false).status, UnpackStatus::BadData);

    const Bytes data = Text(50000, 41);
    RarStreamPacker packer(version);
    const Bytes packed = packer.Pack(data, false);
    PieceSource source(packed, 1000);
    CollectSink refusing;
    refusing.refuse = true;
    // Unpack is called directly because Decode makes its own accepting sink. A sink that refuses
    // must be reported as Stopped, apart from damage in the data.
    EXPECT_EQ(decoder->Unpack(source, refusing, data.size(), false), UnpackStatus::Stopped);
  }
}

// Cut short, bit-flipped or given the wrong size, a stream never crashes or
// hangs, and it is Done only with the entry's bytes.
TEST(RarDecoders, DamagedStreamsEndCleanly) {
  // The fixed seed gives the same flips on each run, so a failing round can be repeated.
  std::mt19937 random(50);
  for (unsigned variant : {29u, 50u, 0u}) {
    const unsigned version = variant == 0 ? 29 : variant;  // 0: RAR 2.9 with PPMd blocks
    SCOPED_TRACE(variant);
    Bytes data = Text(30000, 51);
    const Bytes code = Machine(20000, 52);
    data.insert(data.end(), code.begin(), code.end());
    PackOptions options = variant == 0 ? Ppmd(6, 1, true) : PackOptions{};
    // This also replaces the 131,072 that Ppmd sets by default, which is more than the 50,000
    // bytes of data and would leave no second block to alternate with.
    options.blockBytes = 8000;
    RarStreamPacker packer(version, options);
    std::vector<FilterSpec> filters;
    if (version == 50) filters = {{RarFilterKind::E8E9, 10000, 20000}};
    const Bytes packed = packer.Pack(data, false, filters);
    auto decoder = MakeDecoder(version);
    // Short of more than the few zero bytes the input gives past its end.
    for (size_t cut = 0; cut + 16 < packed.size(); cut += 1 + packed.size() / 300) {
      // The step grows with the stream: 9,000 packed bytes give a step of 31 and 290 cuts,
      // beginning with an empty stream.
      const Decoded out = Decode(*decoder, Bytes(packed.begin(), packed.begin() + cut), data.size(), false);
      ASSERT_NE(out.status, UnpackStatus::Done) << "cut at " << cut;
    }
    for (int round = 0; round < 400; ++round) {
      Bytes damaged = packed;
      // Rounds flip one, two or three bits in turn. Two flips may hit the same bit and cancel out,
      // so a round can end up with the undamaged stream.
      for (int flips = 1 + round % 3; flips > 0; --flips) damaged[random() % damaged.size()] ^= 1 << (random() % 8);
      const Decoded out = Decode(*decoder, damaged, data.size(), false);
      if (out.status == UnpackStatus::Done) {
        // A flipped bit can still leave a well-formed stream, so Done is allowed here and the
        // length is what gets compared.
        ASSERT_EQ(out.data.size(), data.size());
      }
    }
    EXPECT_EQ(Decode(*decoder, packed, data.size() + 1, false).status, UnpackStatus::BadData);
    // Asking for less than the stream holds is no error: the decoder stops at the given size and
    // leaves the rest unused.
    const Decoded shorter = Decode(*decoder, packed, data.size() - 100, false);
    EXPECT_EQ(shorter.status, UnpackStatus::Done);
    EXPECT_TRUE(shorter.data == Bytes(data.begin(), data.end() - 100));
  }
}

// ---- the packer against the peers ---------------------------------------------------

std::map<std::string, Bytes> ReadTree(const std::string& root) {
  std::map<std::string, Bytes> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(item.path(), root).string();
    if (item.is_directory()) {
      // The trailing slash keeps a folder apart from an empty file of the same name, since both
      // have no data.
      files[relative + "/"] = {};
    } else {
      const std::string content = TestKit::ReadFile(item.path().string());
      files[relative] = Bytes(content.begin(), content.end());
    }
  }
  return files;
}

void ExpectTreeMatches(const std::vector<ArchiveEntry>& entries, const std::string& root) {
  std::map<std::string, Bytes> expected;
  for (const ArchiveEntry& e : entries) {
    std::string path;
    // Parent folders are expected even if the archive has no entry for them, since extraction
    // creates them: "a/b/c.txt" adds "a/" and "a/b/".
    for (size_t at = e.name.find('/'); at != std::string::npos; at = e.name.find('/', at + 1)) {
      expected[e.name.substr(0, at) + "/"] = {};
    }
    expected[e.directory ? e.name + "/" : e.name] = e.data;
  }
  const auto actual = ReadTree(root);
  // Equal counts, together with each expected name being found below, rule out extra files. A
  // failed ASSERT leaves this helper but not the test that called it.
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [name, data] : expected) {
    ASSERT_TRUE(actual.count(name)) << name;
    EXPECT_TRUE(actual.at(name) == data) << name;
  }
}

TEST(RarPackerJudgedByPeers, Rar5ArchivesExtractAlikeWithBsdtar) {
  if (!TestKit::HaveTool("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
  const auto entries = RarTest::UserTree(false);
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    TestKit::TempDir dir;
    const Bytes archive = RarTest::WriteRar5Archive(entries, solid);
    TestKit::WriteFile(dir.file("tree.rar"), std::string(archive.begin(), archive.end()));
    // bsdtar changes into the folder named by -C, so it has to exist beforehand.
    std::filesystem::create_directory(dir.file("out"));
    const auto result = TestKit::RunTool({"bsdtar", "-x", "-f", dir.file("tree.rar"), "-C", dir.file("out")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ExpectTreeMatches(entries, dir.file("out"));
  }
}

TEST(RarPackerJudgedByPeers, Rar4ArchivesExtractAlikeWithUnar) {
  if (!TestKit::HaveTool("unar")) GTEST_SKIP() << "unar is not installed";
  auto entries = RarTest::UserTree(true);
  for (auto& e : entries) e.filters.clear();  // RAR 2.9 filters need programs the packer does not have
  for (int variant = 0; variant < 3; ++variant) {
    const bool solid = variant != 0;
    SCOPED_TRACE(variant == 0 ? "not solid" : variant == 1 ? "solid" : "solid, PPMd and LZ in turns");
    TestKit::TempDir dir;
    const Bytes archive = RarTest::WriteRar4Archive(entries, solid, variant == 2 ? Ppmd(6, 1, true, -1, 50000) : PackOptions{});
    TestKit::WriteFile(dir.file("tree.rar"), std::string(archive.begin(), archive.end()));
    // The -D option keeps unar from wrapping the files in a folder of its own, which would shift
    // each path that ExpectTreeMatches compares.
    const auto result =
        TestKit::RunTool({"unar", "-q", "-f", "-D", "-o", dir.file("out"), dir.file("tree.rar")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ExpectTreeMatches(entries, dir.file("out"));
  }
}

}  // namespace
}  // namespace UnRar
