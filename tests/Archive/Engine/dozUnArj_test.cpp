// The ARJ extractor over archives made at test time by arj: every method,
// garbled entries, multi-volume sets; the public samples; damaged headers.
#include "Exe/Archive/Engine/dozUnArj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"

using EngineTest::RunPeer;
using EngineTest::Tree;

namespace {

size_t Le16At(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes.at(at)) | static_cast<size_t>(static_cast<uint8_t>(bytes.at(at + 1))) << 8;
}

// Gives the header with the id at `entry` the CRC-32 of its edited bytes,
// when its basic size leaves room for one in the archive.
void RefreshHeaderCrc(std::string& bytes, size_t entry) {
  const size_t basic = Le16At(bytes, entry + 2);
  if (entry + 8 + basic > bytes.size()) return;
  const uint32_t crc =
      UpdateCrc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(bytes.data()) + entry + 4, basic) ^ 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) bytes[entry + 4 + basic + i] = static_cast<char>(crc >> (8 * i));
}

// Where the first entry's header starts: after the main header, its CRC and
// its (empty) chain of extended headers. Found by the sizes, not by the
// header id, whose two bytes the main header's times and CRC can hold too.
size_t FirstEntryHeader(const std::string& bytes) {
  size_t at = 4 + Le16At(bytes, 2) + 4;
  while (const size_t extended = Le16At(bytes, at)) at += 2 + extended + 4;
  return at + 2;
}

class UnArjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    sources = {{"text.txt", EngineTest::Compressible(120000)},
               {"noise.bin", EngineTest::Noise(70000, 3)},
               {"small.txt", "hello arj\n"},
               {"empty.txt", ""}};
    for (const auto& [name, data] : sources) TestKit::WriteFile(dir.file("in/" + name), data);
  }
  void TearDown() override { ResetEngineContext(); }

  void MakeArj(const std::vector<std::string>& options, const std::string& archive) {
    std::vector<std::string> argv = {"arj", "a", "-y"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("../" + archive);
    for (const auto& [name, data] : sources) argv.push_back(name);
    RunPeer(argv, dir.file("in"));
  }

  TUnARJ& Prepare(const std::string& archive, const std::string& out) {
    arj = EngineTest::MakeExtractor<TUnARJ>(archive.front() == '/' ? archive : dir.file(archive), atArj, dir.file(out), errors);
    return *arj;
  }
  int Count(int32_t code) const { return static_cast<int>(std::count(errors.begin(), errors.end(), code)); }

  TestKit::TempDir dir;
  std::map<std::string, std::string> sources;
  std::unique_ptr<TUnARJ> arj;
  std::vector<int32_t> errors;
};

TEST_F(UnArjTest, EveryMethodExtractsAndTestsIdentically) {
  MOFRA_REQUIRE_TOOL("arj");
  for (int method = 0; method <= 4; ++method) {
    const std::string archive = "m" + std::to_string(method) + ".arj";
    MakeArj({"-m" + std::to_string(method)}, archive);
    TUnARJ& extractor = Prepare(archive, "out" + std::to_string(method));
    EXPECT_EQ(extractor.Extract(), 4) << archive;
    EXPECT_EQ(extractor.FailedEntries(), 0) << archive;
    EXPECT_TRUE(Tree(dir.file("out" + std::to_string(method))) == sources) << archive;
    TUnARJ& tester = Prepare(archive, "never");
    EXPECT_EQ(tester.Test(), 4) << archive;
    EXPECT_EQ(tester.FailedEntries(), 0) << archive;
    EXPECT_TRUE(errors.empty()) << archive;
  }
}

TEST_F(UnArjTest, GarbledEntriesOpenWithThePassword) {
  MOFRA_REQUIRE_TOOL("arj");
  for (const char* method : {"-m1", "-m4", "-m0"}) {
    MakeArj({"-gsecret", method}, std::string("g") + method + ".arj");
    TUnARJ& extractor = Prepare(std::string("g") + method + ".arj", std::string("out") + method);
    extractor.SetPassword("secret");
    EXPECT_EQ(extractor.Extract(), 4) << method;
    EXPECT_EQ(extractor.FailedEntries(), 0) << method;
    EXPECT_TRUE(Tree(dir.file(std::string("out") + method)) == sources) << method;
  }
}

// Files the entries would replace are kept when the password is wrong.
TEST_F(UnArjTest, WrongPasswordIsAskedAgainThenLaterGarbledEntriesAreSkipped) {
  MOFRA_REQUIRE_TOOL("arj");
  MakeArj({"-gsecret", "-m4"}, "g.arj");
  std::map<std::string, std::string> existing;
  for (const char* name : {"text.txt", "noise.bin", "small.txt"}) existing[name] = std::string("kept ") + name;
  for (const auto& [name, data] : existing) TestKit::WriteFile(dir.file("out/" + name), data);
  TUnARJ& extractor = Prepare("g.arj", "out");
  extractor.OverwriteMode = omOverwrite;
  extractor.ConfirmOverwrites = false;
  extractor.PasswordAttempts = 2;
  int asked = 0;
  extractor.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& password, TSeedKeyRecord&,
                                TSeedKeyRecord&, bool& tryAgain) {
    ++asked;
    password = "wrong";
    tryAgain = true;
  };
  EXPECT_EQ(extractor.Extract(), 1);  // the empty file is not garbled
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(extractor.FailedEntries(), 3);
  existing["empty.txt"] = "";
  EXPECT_TRUE(Tree(dir.file("out")) == existing);
}

TEST_F(UnArjTest, VolumeSetExtractsAcrossVolumes) {
  MOFRA_REQUIRE_TOOL("arj");
  MakeArj({"-v50K", "-m1"}, "vol.arj");
  ASSERT_TRUE(TestKit::HaveTool("arj") && !TestKit::ReadFile(dir.file("vol.a01")).empty());
  TUnARJ& extractor = Prepare("vol.arj", "out");
  int asked = 0;
  extractor.OnNextVolume = [&](TZipCommon&, std::string&, int32_t, bool, bool& cancel) {
    ++asked;
    cancel = false;
  };
  EXPECT_EQ(extractor.Extract(), 4);
  EXPECT_EQ(extractor.FailedEntries(), 0);
  EXPECT_TRUE(Tree(dir.file("out")) == sources);
  EXPECT_GE(asked, 1);
}

// The continued entry's first part was refused: its rest in the next volume
// is not appended to a file of the same name that is already there.
TEST_F(UnArjTest, ContinuationIsAppendedOnlyToTheEntryThatContinues) {
  MOFRA_REQUIRE_TOOL("arj");
  MakeArj({"-v50K", "-m0"}, "vol.arj");
  TUnARJ& extractor = Prepare("vol.arj", "out");
  extractor.OnNextVolume = [](TZipCommon&, std::string&, int32_t, bool, bool& cancel) { cancel = false; };
  TestKit::WriteFile(dir.file("out/noise.bin"), "keep");
  bool refused = false;
  extractor.OnBegin = [&](TZipCommon&, const std::string& name, int32_t, bool& extract) {
    if (name.ends_with("noise.bin") && !refused) extract = !(refused = true);
  };
  extractor.Extract();
  EXPECT_TRUE(refused);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/noise.bin")), "keep");
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/text.txt")) == sources["text.txt"]);
}

TEST_F(UnArjTest, MissingVolumeEndsTheRunAfterWhatWasExtracted) {
  MOFRA_REQUIRE_TOOL("arj");
  MakeArj({"-v50K", "-m0"}, "vol.arj");
  TUnARJ& extractor = Prepare("vol.arj", "out");
  extractor.OnNextVolume = [](TZipCommon&, std::string&, int32_t, bool, bool& cancel) { cancel = true; };
  extractor.Extract();
  // What was extracted is whole; the file whose rest was not there is gone.
  const auto out = Tree(dir.file("out"));
  EXPECT_GE(out.size(), 1u);
  for (const auto& [name, data] : out) EXPECT_TRUE(data == sources[name]) << name;
  EXPECT_EQ(out.count("noise.bin"), 0u);
  EXPECT_EQ(extractor.FailedEntries(), 1);
}

// Header fields edited in place: the id of the first entry moved on by the
// offsets the format fixes.
TEST_F(UnArjTest, UnsupportedVersionAndDamagedSizesAreReportedNotExtracted) {
  MOFRA_REQUIRE_TOOL("arj");
  sources = {{"small.txt", "hello arj\n"}};
  TestKit::WriteFile(dir.file("in/small.txt"), sources["small.txt"]);
  MakeArj({"-m1"}, "one.arj");
  std::string bytes = TestKit::ReadFile(dir.file("one.arj"));
  const size_t entry = FirstEntryHeader(bytes);
  ASSERT_EQ(bytes.substr(entry, 2), "\x60\xEA");
  struct Case {
    const char* name;
    size_t offset;
    std::string value;
    int32_t code;
  };
  for (const Case& c : {Case{"version", entry + 6, "\x04", 25402},
                        Case{"method", entry + 9, "\x07", E_UNSUPPORTED_METHOD},
                        Case{"basic size", entry + 2, std::string("\xFF\xFF", 2), 0},
                        Case{"first size", entry + 4, "\xF0", 0}}) {
    std::string edited = bytes;
    edited.replace(c.offset, c.value.size(), c.value);
    RefreshHeaderCrc(edited, entry);
    TestKit::WriteFile(dir.file(std::string("e-") + c.name + ".arj"), edited);
    TUnARJ& extractor = Prepare(std::string("e-") + c.name + ".arj", std::string("o-") + c.name);
    EXPECT_EQ(extractor.Extract(), 0) << c.name;
    EXPECT_TRUE(Tree(dir.file(std::string("o-") + c.name)).empty()) << c.name;
    if (c.code != 0) { EXPECT_EQ(Count(c.code), 1) << c.name; }
  }
}

// An entry whose original size claims about 2 GB over a few packed bytes:
// decoding stops once its data is used up, in a moment, and the entry fails
// its check instead of being decoded from zero bits to the claimed size.
TEST_F(UnArjTest, ASizeFarBeyondThePackedDataEndsTheEntryAtItsData) {
  MOFRA_REQUIRE_TOOL("arj");
  // Compressible, so that both methods pack it.
  sources = {{"packed.txt", EngineTest::Compressible(4000)}, {"after.txt", "the entry after\n"}};
  for (const auto& [name, data] : sources) TestKit::WriteFile(dir.file("in/" + name), data);
  for (const char* method : {"-m1", "-m4"}) {
    const std::string archive = std::string("huge") + method + ".arj";
    std::vector<std::string> argv = {"arj", "a", "-y", method, "../" + archive, "packed.txt", "after.txt"};
    RunPeer(argv, dir.file("in"));
    std::string bytes = TestKit::ReadFile(dir.file(archive));
    const size_t entry = FirstEntryHeader(bytes);
    ASSERT_EQ(bytes.substr(entry, 2), "\x60\xEA") << method;
    bytes.replace(entry + 4 + 16, 4, std::string("\xF0\xFF\xFF\x7F", 4));  // the original size
    RefreshHeaderCrc(bytes, entry);
    TestKit::WriteFile(dir.file(archive), bytes);
    errors.clear();
    TUnARJ& tester = Prepare(archive, std::string("t") + method);
    tester.Test();
    EXPECT_EQ(tester.FailedEntries(), 1) << method;
    EXPECT_EQ(Count(E_DAMAGED_FILE), 1) << method;
    TUnARJ& extractor = Prepare(archive, std::string("out") + method);
    extractor.Extract();
    EXPECT_EQ(extractor.FailedEntries(), 1) << method;
    const auto out = Tree(dir.file(std::string("out") + method));
    EXPECT_EQ(out.count("packed.txt"), 0u) << method;
    EXPECT_TRUE(out.count("after.txt") == 1 && out.at("after.txt") == sources["after.txt"]) << method;
  }
}

const std::map<std::string, uint32_t> kPublicSampleCrcs = {
    {"EXE/TEST.EXE", 0xcfb109c8}, {"JPG/TEST.JPG", 0x088814e3}, {"TECT.TXT", 0x9bd160fa}};

// The files below folder by upper-case path, with their CRC-32.
std::map<std::string, uint32_t> FileCrcs(const std::string& folder) {
  std::map<std::string, uint32_t> got;
  for (const auto& [path, data] : Tree(folder)) {
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    if (data != "/") got[upper] = TestKit::Crc32Of(data);
  }
  return got;
}

TEST_F(UnArjTest, PublicSamplesExtractTheirListedContents) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string folder = fixtures + "/arj/sharpcompress/";
  for (const char* name : {"Arj.store.arj", "Arj.method1.arj", "Arj.method2.arj", "Arj.method3.arj",
                           "Arj.method4.arj", "Arj.encrypted.arj", "Arj.store.split.arj"}) {
    const std::string out = std::string("out-") + name;
    TUnARJ& extractor = Prepare(folder + name, out);
    extractor.SetPassword("test");
    extractor.OnNextVolume = [](TZipCommon&, std::string&, int32_t, bool, bool& cancel) { cancel = false; };
    extractor.Extract();
    EXPECT_EQ(extractor.FailedEntries(), 0) << name;
    EXPECT_EQ(FileCrcs(dir.file(out)), kPublicSampleCrcs) << name;
  }
}

// The public set opened at each of its later volumes, every one of which
// begins with the rest of a file: that file fails as damaged and is not
// written; every file written is whole.
TEST_F(UnArjTest, PublicSetOpenedAtALaterVolumeWritesOnlyWholeFiles) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* volume : {"a01", "a02", "a03", "a04", "a05"}) {
    const std::string out = std::string("out-") + volume;
    TUnARJ& extractor = Prepare(fixtures + "/arj/sharpcompress/Arj.store.split." + volume, out);
    extractor.OnNextVolume = [](TZipCommon&, std::string&, int32_t, bool, bool& cancel) { cancel = false; };
    extractor.Extract();
    EXPECT_EQ(extractor.FailedEntries(), 1) << volume;
    EXPECT_EQ(Count(E_DAMAGED_FILE), 1) << volume;
    for (const auto& [path, crc] : FileCrcs(dir.file(out)))
      EXPECT_TRUE(kPublicSampleCrcs.count(path) == 1 && kPublicSampleCrcs.at(path) == crc) << volume << " " << path;
  }
}

}  // namespace
