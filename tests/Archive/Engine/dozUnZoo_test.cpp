// The ZOO extractor over archives written here by a small generator (stored,
// LZW and -lh5- entries), each first checked by lsar; the public sample;
// damaged chains and codes.
#include "Exe/Archive/Engine/dozUnZoo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "LzhKit.h"

using EngineTest::Tree;

namespace {

// Opens the archive header at offset 20 and every entry, the closing one included. PutLe stores it
// as the bytes DC A7 C4 FD, so a test can break an entry by changing its first byte.
constexpr uint32_t kTag = 0xFDC4A7DCu;

// Low byte first: PutLe(out, 0x5A21, 2) appends 21 5A. The cast keeps the low 8 bits of each
// shifted value. `bytes` may be at most 4, since shifting a 32-bit value by 32 or more is
// undefined.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// ZOO's LZW: codes of 9 to 13 bits, least significant bit first, 256 clears
// the table, 257 ends. `clearEvery` > 0 sends a clear after that many codes.
std::string ZooLzw(const std::string& data, int clearEvery = 0) {
  std::string out;
  uint64_t acc = 0;
  int held = 0;
  int width = 9;
  // New bits go in above those still held, and whole bytes leave from the bottom. At most 7 bits
  // stay behind between calls.
  auto put = [&](uint32_t code) {
    acc |= static_cast<uint64_t>(code) << held;
    held += width;
    while (held >= 8) {
      out += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      held -= 8;
    }
  };
  std::map<std::pair<int, uint8_t>, int> table;
  int next = 258;
  int codes = 0;
  auto reset = [&] {
    // The clear goes out at the width in force before it; the codes after it are 9 bits again.
    // Setting the width first would put every later bit out of step.
    put(256);
    width = 9;
    table.clear();
    next = 258;
    codes = 0;
  };
  reset();
  // -1 means no string is pending, as at the start and after a forced clear.
  int current = -1;
  for (unsigned char c : data) {
    if (current < 0) {
      current = c;
      continue;
    }
    const auto found = table.find({current, c});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    put(static_cast<uint32_t>(current));
    ++codes;
    // At 8192 the table is full: no more strings are added, and coding goes on with the existing
    // ones at 13 bits.
    if (next < 8192) {
      table[{current, c}] = next++;
      // A decoder adds each string one code later than this encoder. Once 512 is assigned here,
      // next is 513 while the decoder's is 512, and both move to 10 bits for the following code.
      if (next > (1 << width) && width < 13) ++width;
    }
    current = c;
    // The pending byte goes out before the clear, so 1001 codes stand between clears when
    // clearEvery is 1000. By then next is 258 + 1000 = 1258 and the clear itself takes 11 bits.
    if (clearEvery > 0 && codes == clearEvery) {
      put(static_cast<uint32_t>(current));
      reset();
      current = -1;
    }
  }
  if (current >= 0) {
    put(static_cast<uint32_t>(current));
    // The last code adds no string here, but a decoder still adds one for it. With next at 512 the
    // decoder has therefore reached 10 bits, and the end code has to follow.
    if (next >= (1 << width) && width < 13) ++width;
  }
  put(257);
  // The last bits go out as one byte filled up with zeros.
  if (held > 0) out += static_cast<char>(acc & 0xFF);
  return out;
}

// Packed is written as given and is not derived from Plain, which lets a test pair a plain text
// with damaged data. Method is 0 for stored, 1 for LZW and 2 for -lh5-.
struct ZooMember {
  std::string Name;
  uint8_t Method;
  std::string Plain;
  std::string Packed;
};

// The archive header (42 bytes, first entry right behind it), one 58-byte
// entry and its data per member, and the closing entry whose next is 0.
std::string ZooArchive(const std::vector<ZooMember>& members) {
  std::string out = "ZOO 2.10 Archive.\x1A";
  out.resize(20, '\0');
  PutLe(out, kTag, 4);
  // The offset of the first entry, then its negative as a check. The pair lies at offsets 24 and
  // 28, and a reader can compare them before trusting the header.
  PutLe(out, 42, 4);
  PutLe(out, static_cast<uint32_t>(-42), 4);
  // The explicit length keeps the zero byte; a plain literal would end there.
  out += std::string("\x02\x00\x01", 3);
  out += std::string(7, '\0');
  for (const ZooMember& m : members) {
    // Taken before anything of the entry is written, so it is the entry's start plus 58. For a
    // first member of 3 bytes, data is 42 + 58 = 100 and next is 103.
    const uint32_t data = static_cast<uint32_t>(out.size()) + 58;
    PutLe(out, kTag, 4);
    out += '\x02';
    out += static_cast<char>(m.Method);
    PutLe(out, data + static_cast<uint32_t>(m.Packed.size()), 4);
    PutLe(out, data, 4);
    PutLe(out, 0x5A21, 2);
    PutLe(out, 0x6000, 2);
    // The CRC covers the unpacked bytes, so a wrong decoding shows even when the packed data is
    // intact.
    PutLe(out, LzhKit::Crc16Of(m.Plain), 2);
    PutLe(out, static_cast<uint32_t>(m.Plain.size()), 4);
    PutLe(out, static_cast<uint32_t>(m.Packed.size()), 4);
    out += std::string("\x02\x01\x00\x00", 4);
    out += std::string(6, '\0');
    std::string name = m.Name;
    // A fixed field of 13 bytes. Names of up to 12 characters keep a closing zero; longer ones are
    // cut.
    name.resize(13, '\0');
    out += name;
    out += std::string("\x00\x00\x7F\x00\x00\x00\x00", 7);
    out += m.Packed;
  }
  PutLe(out, kTag, 4);
  out += std::string("\x02\x00", 2);
  out += std::string(52, '\0');
  return out;
}

class UnZooTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }

  // A path that starts with '/' is used as it is; other names lie in the temporary directory.
  // `archive` must not be empty. Each call replaces the extractor, so a reference from an earlier
  // call is dead afterwards.
  TUnZoo& Prepare(const std::string& archive, const std::string& out) {
    zoo = EngineTest::MakeExtractor<TUnZoo>(archive.front() == '/' ? archive : dir.file(archive), atZoo, dir.file(out), errors);
    return *zoo;
  }
  // Writes the archive and has lsar test it first, when it is there.
  void Write(const std::string& name, const std::vector<ZooMember>& members) {
    TestKit::WriteFile(dir.file(name), ZooArchive(members));
    if (!TestKit::HaveTool("lsar")) return;
    const auto checked = TestKit::RunTool({"lsar", "-t", dir.file(name)});
    // A second reader confirms the generator, so that an error shared by generator and extractor
    // does not pass unseen. The damaged archives are written with WriteFile directly, as this
    // check would reject them.
    EXPECT_NE(checked.output.find(std::to_string(members.size()) + " passed, 0 failed"), std::string::npos)
        << name << ": " << checked.output;
  }

  TestKit::TempDir dir;
  std::unique_ptr<TUnZoo> zoo;
  std::vector<int32_t> errors;
};

TEST_F(UnZooTest, StoredLzwAndLh5MembersExtractIdentically) {
  const std::string text = EngineTest::Compressible(60000);
  const std::string noise = EngineTest::Noise(5000, 4);
  const std::string lh5 = LzhKit::EncodeToString(kLh5EncoderParams, text);
  ASSERT_FALSE(lh5.empty());
  // The same text goes through LZW with and without forced clears, and noise makes the table fill
  // with short strings. The empty member has no data, so its next equals its data offset.
  const std::vector<ZooMember> members = {{"stored.txt", 0, "stored bytes\n", "stored bytes\n"},
                                          {"lzw.txt", 1, text, ZooLzw(text)},
                                          {"noise.bin", 1, noise, ZooLzw(noise)},
                                          {"cleared.txt", 1, text, ZooLzw(text, 1000)},
                                          {"lh5.txt", 2, text, lh5},
                                          {"empty.txt", 0, "", ""}};
  Write("g.zoo", members);
  TUnZoo& extractor = Prepare("g.zoo", "out");
  EXPECT_EQ(extractor.Extract(), 6);
  EXPECT_EQ(extractor.FailedEntries(), 0);
  const auto out = Tree(dir.file("out"));
  // Compared inside EXPECT_TRUE so that a failure prints the member's name and not 60000 bytes.
  for (const ZooMember& m : members) EXPECT_TRUE(out.count(m.Name) && out.at(m.Name) == m.Plain) << m.Name;
  TUnZoo& tester = Prepare("g.zoo", "never");
  EXPECT_EQ(tester.Test(), 6);
  EXPECT_EQ(tester.FailedEntries(), 0);
}

// Strings of one byte grow past any small stack: 2.2 MB of 'z' makes strings
// of more than 2000 bytes.
TEST_F(UnZooTest, LongRunsOfOneByteDecode) {
  // Each code stands for a string one byte longer than the one before, so n codes cover n(n+1)/2
  // bytes: 2097 codes cover 2199753. From the second code on, each names the string the decoder is
  // just about to add.
  const std::string run(2200000, 'z');
  TestKit::WriteFile(dir.file("run.zoo"), ZooArchive({{"run.txt", 1, run, ZooLzw(run)}}));
  TUnZoo& extractor = Prepare("run.zoo", "out");
  EXPECT_EQ(extractor.Extract(), 1);
  EXPECT_EQ(extractor.FailedEntries(), 0);
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/run.txt")) == run);
}

TEST_F(UnZooTest, PublicSampleExtractsItsListedContents) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TUnZoo& extractor = Prepare(fixtures + "/zoo/patool/t.zoo", "out");
  EXPECT_EQ(extractor.Extract(), 2);
  EXPECT_EQ(extractor.FailedEntries(), 0);
  EXPECT_EQ(Tree(dir.file("out")), (std::map<std::string, std::string>{{"t.txt", "42"}, {"t2.txt", "42"}}));
}

TEST_F(UnZooTest, HeaderWhoseCopiesDisagreeListsNothingAndSaysNothing) {
  std::string archive = ZooArchive({{"a.txt", 0, "abc", "abc"}});
  // Byte 28 is the low byte of -42, 0xD6. Zeroed, the field reads -256 and no longer matches the
  // 42 at offset 24.
  archive[28] = '\0';
  TestKit::WriteFile(dir.file("bad.zoo"), archive);
  TUnZoo& extractor = Prepare("bad.zoo", "out");
  EXPECT_EQ(extractor.Extract(), 0);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(Tree(dir.file("out")).empty());
}

TEST_F(UnZooTest, ChainThatPointsBackEndsTheWalk) {
  std::string archive = ZooArchive({{"a.txt", 0, "abc", "abc"}, {"b.txt", 0, "def", "def"}});
  // The second entry's next points at the first entry again.
  const size_t second = 42 + 58 + 3;
  // The second entry starts at 103 and its next field lies 6 bytes in; 0x2A is 42, the first
  // entry's offset. Both members are extracted before the backward step is reported, once, where
  // following it would loop forever.
  archive.replace(second + 6, 4, std::string("\x2A\x00\x00\x00", 4));
  TestKit::WriteFile(dir.file("loop.zoo"), archive);
  TUnZoo& extractor = Prepare("loop.zoo", "out");
  EXPECT_EQ(extractor.Extract(), 2);
  EXPECT_EQ(Tree(dir.file("out")), (std::map<std::string, std::string>{{"a.txt", "abc"}, {"b.txt", "def"}}));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), E_HEADER_DAMAGED), 1);
}

// The entries before the damage are extracted; the damage is reported once
// and fails the run.
TEST_F(UnZooTest, WrongTagStopsTheWalkAfterTheEntriesBeforeIt) {
  std::string archive = ZooArchive({{"a.txt", 0, "abc", "abc"}, {"b.txt", 0, "def", "def"}});
  // Offset 103, where the first entry's next points. The first entry itself is untouched.
  archive[42 + 58 + 3] = 'X';
  TestKit::WriteFile(dir.file("tag.zoo"), archive);
  TUnZoo& extractor = Prepare("tag.zoo", "out");
  EXPECT_EQ(extractor.Extract(), 1);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), E_HEADER_DAMAGED), 1);
  EXPECT_GT(extractor.FailedEntries(), 0);
  EXPECT_EQ(Tree(dir.file("out")), (std::map<std::string, std::string>{{"a.txt", "abc"}}));
}

TEST_F(UnZooTest, LzwCodeBeyondTheTableFailsItsEntryOnly) {
  // After the clear: 'A' (9 bits), then 511, far past the next free code.
  std::string packed;
  // Lowest bits first: the clear in bits 0 to 8, 'A' in 9 to 17, 511 in 18 to 26. The next free
  // code is 258 at that point, so 511 has no string.
  const uint32_t bits = 256 | 'A' << 9 | 511u << 18;
  PutLe(packed, bits, 4);
  TestKit::WriteFile(dir.file("code.zoo"),
                     ZooArchive({{"bad.txt", 1, "whatever", packed}, {"good.txt", 0, "fine", "fine"}}));
  TUnZoo& extractor = Prepare("code.zoo", "out");
  extractor.Extract();
  EXPECT_EQ(extractor.FailedEntries(), 1);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), E_CORRUPT_INPUT), 1);
  // The 'A' decoded before the bad code leaves no file behind, and the member after the damaged
  // one still comes out.
  EXPECT_EQ(Tree(dir.file("out")), (std::map<std::string, std::string>{{"good.txt", "fine"}}));
}

}  // namespace
