// The ARC extractor over archives made at test time by arc (checked by
// nomarch too), the public samples of every method, and hand-made entries
// for the run-length rule and for damaged trees and codes.
#include "Exe/Archive/Engine/dozUnArc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"

using EngineTest::RunPeer;
using EngineTest::Tree;

namespace {

// CRC-16 (polynomial 0xA001, start 0) of the format.
uint16_t Crc16(const std::string& data) {
  // Works from the low bit up. The single byte 0x41 gives 0x30C0, and empty data leaves 0, which
  // is what the empty entries below store.
  uint16_t crc = 0;
  // The bytes are taken as unsigned: a negative char, such as 0x90 where char is signed, would
  // spread its sign into the upper half of the CRC.
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

void PutLe(std::string& out, uint32_t value, int bytes) {
  // Low byte first, and what does not fit in the given number of bytes is dropped: 0x5A21 in two
  // bytes goes out as 21 5A.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// One entry: header and packed bytes.
std::string ArcEntry(uint8_t method, const std::string& name, const std::string& packed, const std::string& plain) {
  // The header comes to 29 bytes: marker, method, 13 of name, 4 of packed size, 2 each of date,
  // time and CRC, and 4 of plain size. CRC and plain size come from plain and not from packed, so
  // a test can pair them with packed bytes that do not decode to it.
  std::string out = "\x1A";
  out += static_cast<char>(method);
  std::string field = name;
  // Pads with zeros or cuts to the fixed width; a name of up to 12 characters keeps a closing
  // zero.
  field.resize(13, '\0');
  out += field;
  PutLe(out, static_cast<uint32_t>(packed.size()), 4);
  PutLe(out, 0x5A21, 2);  // 2025-01-01
  PutLe(out, 0x6000, 2);
  PutLe(out, Crc16(plain), 2);
  PutLe(out, static_cast<uint32_t>(plain.size()), 4);
  return out + packed;
}
// The length is given because a plain C string would end at the zero byte.
const std::string kArcEnd("\x1A\x00", 2);

class UnArcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    std::string runs;
    // Runs of 1 to 40 equal bytes. Every seventh run is made of 0x90, the run-length marker
    // itself, so the packer has to escape it and the extractor has to undo that.
    for (int i = 0; i < 300; ++i) runs += std::string(static_cast<size_t>(i % 40 + 1), static_cast<char>(i % 7 ? 'x' : 0x90));
    sources = {{"TEXT.TXT", EngineTest::Compressible(90000)},
               {"NOISE.BIN", EngineTest::Noise(20000, 9)},
               {"RUNS.DAT", runs},
               {"SMALL.TXT", "hello arc\n"}};
    for (const auto& [name, data] : sources) TestKit::WriteFile(dir.file("in/" + name), data);
  }
  void TearDown() override { ResetEngineContext(); }

  TUnArc& Prepare(const std::string& archive, const std::string& out) {
    // A path from the root, as the fixtures have, is taken as it is; other names lie in the test's
    // folder. The assignment destroys the extractor of the call before, so a reference returned
    // earlier must not be used again.
    arc = EngineTest::MakeExtractor<TUnArc>(archive.front() == '/' ? archive : dir.file(archive), atArc, dir.file(out), errors);
    return *arc;
  }
  // Upper-cased names: arc stores them so; the samples differ.
  static std::map<std::string, std::string> UpperTree(const std::string& root) {
    // Names that differ in case alone would fall together here, and the later one would win.
    std::map<std::string, std::string> files;
    for (const auto& [path, data] : Tree(root)) {
      std::string upper = path;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      files[upper] = data;
    }
    return files;
  }
  int Count(int32_t code) const { return static_cast<int>(std::count(errors.begin(), errors.end(), code)); }

  TestKit::TempDir dir;
  std::map<std::string, std::string> sources;
  std::unique_ptr<TUnArc> arc;
  std::vector<int32_t> errors;
};

TEST_F(UnArcTest, ArchivesOfArcExtractIdenticallyAndAgreeWithNomarch) {
  MOFRA_REQUIRE_TOOL("arc");
  for (const char* command : {"a", "aq", "as"}) {
    const std::string archive = std::string(command) + ".arc";
    std::vector<std::string> argv = {"arc", command, "../" + archive};
    for (const auto& [name, data] : sources) argv.push_back(name);
    // arc runs inside the source folder, so the names it is given carry no path, and the archive
    // goes one level up, where Prepare looks for it.
    RunPeer(argv, dir.file("in"));
    TUnArc& extractor = Prepare(archive, std::string("out-") + command);
    EXPECT_EQ(extractor.Extract(), 4) << command;
    EXPECT_EQ(extractor.FailedEntries(), 0) << command;
    // Compares names and contents at once, so a missing or extra file fails too; a mismatch prints
    // no file contents.
    EXPECT_TRUE(UpperTree(dir.file(std::string("out-") + command)) == sources) << command;
    TUnArc& tester = Prepare(archive, "never");
    EXPECT_EQ(tester.Test(), 4) << command;
    EXPECT_EQ(tester.FailedEntries(), 0) << command;
    if (TestKit::HaveTool("nomarch")) {
      const auto checked = TestKit::RunTool({"nomarch", "-t", dir.file(archive)});
      EXPECT_EQ(checked.exitCode, 0) << command << checked.output;
    }
  }
}

TEST_F(UnArcTest, PublicSamplesOfEveryMethodExtractTheirListedContents) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  // The CRC-32 values of the unpacked files, the same as the ACE samples give for theirs.
  const std::map<std::string, uint32_t> sc = {{"TECT.TXT", 0x9bd160fa}, {"TEST.EXE", 0xcfb109c8}, {"TEST.JPG", 0x088814e3}};
  const std::map<std::string, uint32_t> tiny = {{"T.TXT", 0x3224b088}, {"T2.TXT", 0x3224b088}};
  const std::vector<std::pair<std::string, std::map<std::string, uint32_t>>> samples = {
      {"sharpcompress/Arc.uncompressed.arc", sc}, {"sharpcompress/Arc.squeezed.arc", sc},
      {"sharpcompress/Arc.crunched.arc", sc},     {"sharpcompress/Arc.squashed.arc", sc},
      {"patool/t.arc", tiny}};
  int index = 0;
  for (const auto& [sample, expected] : samples) {
    // A folder for each sample keeps the files of one from showing up in the tree of the next.
    const std::string out = "out" + std::to_string(index++);
    TUnArc& extractor = Prepare(fixtures + "/arc/" + sample, out);
    EXPECT_EQ(extractor.Extract(), static_cast<int>(expected.size())) << sample;
    EXPECT_EQ(extractor.FailedEntries(), 0) << sample;
    std::map<std::string, uint32_t> got;
    for (const auto& [name, data] : UpperTree(dir.file(out))) got[name] = TestKit::Crc32Of(data);
    EXPECT_EQ(got, expected) << sample;
  }
}

TEST_F(UnArcTest, RunLengthMarkerAndRepeatCount) {
  // 0x90 0x00 is the marker byte itself; 'A' 0x90 0x04 is four 'A's.
  const std::string packed("\x90\x00" "A\x90\x04" "B", 6);
  // The marker stands after the byte it repeats, and the count includes that byte: the A already
  // written gets three more. The literals are split because a hex escape would otherwise swallow
  // the A that follows it.
  const std::string plain = "\x90" "AAAAB";
  TestKit::WriteFile(dir.file("rle.arc"), ArcEntry(3, "RLE.BIN", packed, plain) + kArcEnd);
  TUnArc& extractor = Prepare("rle.arc", "out");
  EXPECT_EQ(extractor.Extract(), 1);
  EXPECT_EQ(extractor.FailedEntries(), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/RLE.BIN")), plain);
}

TEST_F(UnArcTest, EmptySqueezedEntryWithNoNodesDecodesToNothing) {
  // The two bytes are the node count, zero. The CRC and plain size of empty data are zero as well,
  // so the entry passes its check.
  TestKit::WriteFile(dir.file("sq.arc"), ArcEntry(4, "EMPTY.TXT", std::string("\0\0", 2), "") + kArcEnd);
  TUnArc& extractor = Prepare("sq.arc", "out");
  EXPECT_EQ(extractor.Extract(), 1);
  EXPECT_EQ(extractor.FailedEntries(), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/EMPTY.TXT")), "");
}

// Damaged tables and codes end their entry as failed, leave no file and do
// not stop the entries after them.
TEST_F(UnArcTest, DamagedTreesAndCodesFailTheirEntryOnly) {
  struct Case {
    const char* name;
    uint8_t method;
    std::string packed;
    int32_t code;
  };
  // Filler behind the damage, so that the input does not simply run out before the bad value is
  // met.
  const std::string sixteen(16, '\xAB');
  // Squeezed data starts with a 16-bit node count, low byte first: 01 01 is 257, 01 00 is one node
  // with two 16-bit children. Child 5 lies past that single node; FE FE is -258 as a signed
  // number, one below the end mark -257. Squashed codes start 9 bits wide, low bits first: 41 FE
  // 03 gives 0x41 and then 511, past a table just begun, and 00 03 gives 256, which is no byte.
  const std::vector<Case> cases = {
      {"width 13", 8, std::string("\x0D", 1) + sixteen, 25134},
      {"257 nodes", 4, std::string("\x01\x01", 2) + sixteen, 25152},
      {"child past the nodes", 4, std::string("\x01\x00\x05\x00\x00\xFF", 6) + sixteen, 25152},
      {"child below the end", 4, std::string("\x01\x00\xFE\xFE\x00\xFF", 6) + sixteen, 25152},
      {"code past the table", 9, std::string("\x41\xFE\x03", 3) + sixteen, E_CORRUPT_INPUT},
      {"first code not a byte", 9, std::string("\x00\x03", 2) + sixteen, E_CORRUPT_INPUT},
  };
  for (const Case& c : cases) {
    const std::string plain = "whatever it was";
    TestKit::WriteFile(dir.file("bad.arc"),
                       ArcEntry(c.method, "BAD.BIN", c.packed, plain) + ArcEntry(2, "GOOD.TXT", "fine", "fine") + kArcEnd);
    const std::string out = std::string("out-") + c.name;
    TUnArc& extractor = Prepare("bad.arc", out);
    extractor.Extract();
    // The packed size in the header still leads to the next entry, however early the decoding
    // stopped.
    EXPECT_EQ(extractor.FailedEntries(), 1) << c.name;
    EXPECT_EQ(Count(c.code), 1) << c.name;
    const auto files = Tree(dir.file(out));
    EXPECT_EQ(files.count("BAD.BIN"), 0u) << c.name;
    EXPECT_EQ(files.count("GOOD.TXT"), 1u) << c.name;
  }
}

TEST_F(UnArcTest, DirectoryHeadersNameTheEntriesInside) {
  // Method 30 opens a folder and the entries after it belong inside.
  std::string archive = ArcEntry(30, "DOCS", "", "");
  archive += ArcEntry(2, "A.TXT", "inside", "inside");
  // Method 31 closes the folder; it is just the marker and the method byte, with no name or sizes.
  archive += std::string("\x1A\x1F", 2);
  archive += ArcEntry(2, "B.TXT", "outside", "outside") + kArcEnd;
  TestKit::WriteFile(dir.file("dirs.arc"), archive);
  TUnArc& extractor = Prepare("dirs.arc", "out");
  extractor.Extract();
  EXPECT_EQ(extractor.FailedEntries(), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/DOCS/A.TXT")), "inside");
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/B.TXT")), "outside");
}

// The entry fails its check, and the archive, cut short, is reported damaged.
// Another program cuts the archive short while its first entry is written:
// the entries walked before that are not in it any more. That is damage, not
// a run that took everything.
TEST_F(UnArcTest, AnArchiveCutShortDuringTheRunFailsTheEntriesItLost) {
  const std::string large = EngineTest::Noise(1 << 20, 5);
  // 29 bytes of header and 1048576 of stored data, so the second entry begins at 1048605, the size
  // handed to the helper below.
  const std::string first = ArcEntry(2, "A.BIN", large, large);
  TestKit::WriteFile(dir.file("cut.arc"), first + ArcEntry(2, "NEXT.TXT", "second", "second") + kArcEnd);
  EngineTest::ExpectACutShortRunToFailTheEntriesItLost(Prepare("cut.arc", "out"), errors, dir.file("cut.arc"),
                                                       first.size(), dir.file("out"), "A.BIN", large);
}

TEST_F(UnArcTest, TruncatedEntryFailsItsCheck) {
  const std::string full = ArcEntry(2, "CUT.TXT", "0123456789", "0123456789");
  // Of 39 bytes 35 remain: the whole header, still promising 10 bytes of data, and 6 of them.
  // There is no end mark either.
  TestKit::WriteFile(dir.file("cut.arc"), full.substr(0, full.size() - 4));
  TUnArc& extractor = Prepare("cut.arc", "out");
  extractor.Extract();
  // One for the entry and one for the archive itself.
  EXPECT_EQ(extractor.FailedEntries(), 2);
  EXPECT_TRUE(Tree(dir.file("out")).empty());
}

}  // namespace

namespace {

// Garbled entries: their packed bytes XORed with the password in capitals,
// from each entry's first byte on. ARC headers say nothing of it, so an entry
// that fails read as stored is read again through the password.
class GarbledArcTest : public UnArcTest {
 protected:
  // An extractor whose password question is answered from answers in turn
  // ("" declines).
  TUnArc& WithAnswers(const std::string& archive, const std::string& out, std::vector<std::string> answers) {
    TUnArc& extractor = Prepare(archive, out);
    // Limits the questions for one entry, so a third answer in the list is not reached while the
    // first entry is being tried.
    extractor.PasswordAttempts = 2;
    asked = 0;
    // answers is captured by value because the handler runs during Extract, after this method has
    // returned. The count lives in the fixture, where the tests read it.
    extractor.OnGetPassword = [this, answers](TZipCommon&, const std::string&, std::string& password, TSeedKeyRecord&,
                                              TSeedKeyRecord&, bool& tryAgain) {
      // Past the end of the list the answer is empty, which clears tryAgain below and so declines.
      const std::string answer = asked < static_cast<int>(answers.size()) ? answers[asked] : "";
      ++asked;
      password = answer;
      tryAgain = !answer.empty();
    };
    return extractor;
  }
  int asked = 0;
};

TEST_F(GarbledArcTest, ArchivesGarbledByArcExtractWithThePasswordAskedOnce) {
  MOFRA_REQUIRE_TOOL("arc");
  // The password follows the g inside the command word itself.
  for (const char* command : {"agsecret", "aqgsecret"}) {
    // arc keeps archive names to eight characters.
    const std::string archive = std::string(command).substr(0, 2) + ".arc";
    std::vector<std::string> argv = {"arc", command, "../" + archive};
    for (const auto& [name, data] : sources) argv.push_back(name);
    RunPeer(argv, dir.file("in"));
    // arc itself reads them back with the password.
    EXPECT_EQ(TestKit::RunTool({"arc", std::string("tgsecret"), archive}, dir.path()).exitCode, 0);
    const std::string out = std::string("out-") + command;
    // The answer is in small letters here and in capitals for the test run below; both fit, as the
    // key is made of capitals.
    TUnArc& extractor = WithAnswers(archive, out, {"secret"});
    EXPECT_EQ(extractor.Extract(), 4) << command;
    EXPECT_EQ(extractor.FailedEntries(), 0) << command;
    // One question for four entries: a password that has worked is kept for the rest.
    EXPECT_EQ(asked, 1) << command;
    EXPECT_TRUE(UpperTree(dir.file(out)) == sources) << command;
    // The first attempt to read an entry as stored fails here, but it is not reported once the
    // password succeeds.
    EXPECT_TRUE(errors.empty()) << command;
    TUnArc& tester = WithAnswers(archive, "never", {"SECRET"});
    EXPECT_EQ(tester.Test(), 4) << command;
    EXPECT_EQ(tester.FailedEntries(), 0) << command;
  }
}

TEST_F(GarbledArcTest, GarbledAndPlainEntriesSideBySide) {
  // The key restarts with every entry; the plain entry needs no key.
  const std::string key = "PASSKEY";
  auto garble = [&key](const std::string& data) {
    std::string out = data;
    // XOR is its own inverse, so garbling and reading back are the same step. With the seven
    // letters of the key, bytes 0 and 7 both meet P.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    return out;
  };
  const std::string first = EngineTest::Noise(1000, 3), second = "second entry, stored plainly\n";
  // Five A's, one B and the marker byte itself. The key is laid over the packed bytes, so it has
  // to come off before the runs are expanded.
  const std::string packed("A\x90\x05" "B\x90\x00", 6), runs = "AAAAAB\x90";
  TestKit::WriteFile(dir.file("mixed.arc"), ArcEntry(2, "ONE.BIN", garble(first), first) +
                                                ArcEntry(2, "TWO.TXT", second, second) +
                                                ArcEntry(3, "RUNS.BIN", garble(packed), runs) + kArcEnd);
  TUnArc& extractor = Prepare("mixed.arc", "out");
  // Set beforehand, so no password event is needed; the small letters have to become the capitals
  // of the key above.
  extractor.SetPassword("passkey");
  EXPECT_EQ(extractor.Extract(), 3);
  EXPECT_EQ(extractor.FailedEntries(), 0);
  EXPECT_EQ(Tree(dir.file("out")),
            (std::map<std::string, std::string>{{"ONE.BIN", first}, {"RUNS.BIN", runs}, {"TWO.TXT", second}}));
}

TEST_F(GarbledArcTest, WrongOrMissingPasswordFailsTheEntriesAndLeavesNoFiles) {
  MOFRA_REQUIRE_TOOL("arc");
  RunPeer({"arc", "agsecret", "../g.arc", "TEXT.TXT", "NOISE.BIN"}, dir.file("in"));
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    int asks, wrong;
  } cases[] = {
      // Two wrong answers for the first entry; the second is tried with the
      // last one and not asked about.
      {"wrong", {"guess", "other", "secret"}, 2, 3},
      {"declined", {}, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string out = std::string("out-") + c.name;
    TUnArc& extractor = WithAnswers("g.arc", out, c.answers);
    extractor.Extract();
    EXPECT_EQ(extractor.FailedEntries(), 2) << c.name;
    EXPECT_EQ(asked, c.asks) << c.name;
    // In the wrong case two reports come from the first entry and one from the second, tried with
    // the last answer. Declining gives no such report, yet both entries still count as failed.
    EXPECT_EQ(Count(E_WRONG_PASSWORD), c.wrong) << c.name;
    EXPECT_TRUE(Tree(dir.file(out)).empty()) << c.name;
  }
}

}  // namespace
