// The LHA/LZH extractor over archives made at test time by the peer archiver
// (levels 0 to 2, methods 5 to 7, folder entries), the public samples of other
// archivers (-lh1-, -lh4-, hostile names, a cut archive, rare methods) and
// hand-built headers. Extracted trees are compared byte for byte.
#include "Exe/Archive/Engine/dozUnLha.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "LzhKit.h"

namespace fs = std::filesystem;
using EngineTest::Tree;

namespace {

// Holds the extractor, its temporary folder and the error codes of the latest run. Archives come
// from three places: the peer archiver's folder, the public samples, and HandBuilt, which writes
// headers field by field for cases that an archiver would not produce.
class UnLhaTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }

  // Both arguments are full paths, since many archives lie outside dir. Each call makes a new
  // engine and clears the errors, so counts read through unlha afterwards are those of the latest
  // run.
  TUnLha& Prepare(const std::string& archive, const std::string& out) {
    unlha = std::make_unique<TUnLha>();
    unlha->SetArchiveFile(archive);
    unlha->SetExtractDir(out);
    unlha->SetFileSpec({"*.*"});
    unlha->RecurseDirs = true;
    unlha->CreateStoredDirs = true;
    unlha->OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                            int32_t code) { errors.push_back(code); };
    errors.clear();
    return *unlha;
  }

  // For tests where one code must appear but others may come with it.
  bool HasError(int32_t code) const { return std::find(errors.begin(), errors.end(), code) != errors.end(); }

  // An archive of level-0 headers over the given (header, data) pairs.
  std::string HandBuilt(const std::vector<std::pair<TLzhHeaderInfo, std::string>>& entries) {
    std::string bytes;
    for (const auto& [info, data] : entries) {
      std::string header;
      EXPECT_TRUE(BuildLzhHeader(info, 0, header));
      // The data is appended as given, whatever PackedSize says. A caller has to keep the two
      // equal, or the next header will not be where the extractor looks for it.
      bytes += header + data;
    }
    // A zero where the next header's size would stand marks the end of the archive.
    bytes.push_back('\0');
    // The file name is fixed, so a second call in one test overwrites the first archive.
    const std::string path = dir.file("hand.lzh");
    TestKit::WriteFile(path, bytes);
    return path;
  }

  TestKit::TempDir dir;
  std::unique_ptr<TUnLha> unlha;
  std::vector<int32_t> errors;
};

TEST_F(UnLhaTest, PeerArchivesOfEveryLevelAndMethodExtractIdentically) {
  const std::string& peers = LzhKit::PeerArchives();
  if (peers.empty()) GTEST_SKIP() << "peer tool 'jlha' is not installed or failed";
  const auto expected = Tree(peers + "/src");
  for (int level = 0; level <= 2; ++level) {
    for (int method = 5; method <= 7; ++method) {
      // The name is "t", the level and the method: level 1 with method 5 is t15.lzh.
      const std::string name = "t" + std::to_string(level) + std::to_string(method);
      const std::string out = dir.file(name);
      const int32_t files = Prepare(peers + "/" + name + ".lzh", out).Extract();
      EXPECT_TRUE(Tree(out) == expected) << name;
      EXPECT_EQ(files, static_cast<int32_t>(LzhKit::SampleFiles().size())) << name;
      EXPECT_EQ(unlha->FailedEntries(), 0) << name;
      EXPECT_TRUE(errors.empty()) << name;
      // A test run has to count the same files as the extraction did. Prepare has replaced the
      // engine, so the failure count on the next line is that of the test run.
      EXPECT_EQ(Prepare(peers + "/" + name + ".lzh", out).Test(), files) << name;
      EXPECT_EQ(unlha->FailedEntries(), 0) << name;
    }
  }
}

TEST_F(UnLhaTest, FolderEntriesBecomeFolders) {
  const std::string& peers = LzhKit::PeerArchives();
  if (peers.empty()) GTEST_SKIP() << "peer tool 'jlha' is not installed or failed";
  Prepare(peers + "/d.lzh", dir.file("out")).Extract();
  // Entry names use "\" as separator, and a trailing "\" marks a folder. The list keeps the
  // folders before the file in them.
  EXPECT_EQ(unlha->SelectedNames(), (std::vector<std::string>{"sub\\", "sub\\deep\\", "sub\\deep\\in.txt"}));
  const std::map<std::string, std::string> want = {
      {"sub", "/"}, {"sub/deep", "/"}, {"sub/deep/in.txt", TestKit::ReadFile(peers + "/src/sub/deep/in.txt")}};
  EXPECT_TRUE(Tree(dir.file("out")) == want);
  EXPECT_EQ(unlha->FailedEntries(), 0);
}

TEST_F(UnLhaTest, PublicSamplesOfOtherArchiversExtractWithGoodCrcs) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  struct Case {
    const char* Archive;
    const char* File;  // as extracted
    size_t Size;
  };
  const Case cases[] = {
      {"lhasa/lharc113/lh0.lzh", "GPL-2.GZ", 6829},
      {"lhasa/lharc113/lh1.lzh", "GPL-2", 18092},
      {"lhasa/lha_amiga_122/lh4.lzh", "gpl-2", 18092},
      {"lhasa/lha213/lh5.lzh", "GPL-2", 18092},
      {"lhasa/lharc113/subdir.lzh", "SUBDIR/SUBDIR2/HELLO.TXT", 12},
      {"lhasa/explzh_723/h0_lh5.lzh", "gpl-2", 18092},
      {"lhasa/explzh_723/h1_lh5.lzh", "gpl-2", 18092},
      {"lhasa/explzh_723/h2_lh6.lzh", "gpl-2", 18092},
      {"lhasa/explzh_723/h2_lh7.lzh", "gpl-2", 18092},
      {"lhasa/explzh_723/h2_subdir.lzh", "subdir/subdir2/hello.txt", 12},
      {"lhasa/lha_unix114i/h0_lh6.lzh", "gpl-2", 18092},
      {"lhasa/lha_unix114i/h1_lh7.lzh", "gpl-2", 18092},
      {"lhasa/regression/unixsep.lzh", "SUBDIR/SUBDIR2/HELLO.TXT", 12},
  };
  for (const Case& c : cases) {
    const std::string archive = fixtures + "/lha/" + c.Archive;
    // Samples are skipped one by one, so an incomplete set still checks those it has.
    if (!fs::exists(archive)) continue;
    // The sample's own path becomes part of the output folder, because many samples hold a file of
    // the same name.
    const std::string out = dir.file(std::string("out/") + c.Archive);
    Prepare(archive, out).Extract();
    EXPECT_EQ(unlha->FailedEntries(), 0) << c.Archive;
    EXPECT_TRUE(errors.empty()) << c.Archive;
    const std::string file = out + "/" + c.File;
    // This has to stop the test, as file_size on the next line throws for a missing file.
    ASSERT_TRUE(fs::exists(file)) << c.Archive;
    EXPECT_EQ(fs::file_size(file), c.Size) << c.Archive;
  }
}

// Symbolic links ("-lhd-" entries named "link|target") are reported as left
// out and never created; the files beside them extract.
TEST_F(UnLhaTest, SymbolicLinksOfPublicSamplesAreLeftOut) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* level : {"header0", "header1", "header2"}) {
    const std::string archive = fixtures + "/lha/libarchive/test_read_format_lha_" + level + ".lzh";
    const std::string out = dir.file(std::string("out-") + level);
    Prepare(archive, out).Extract();
    // Each sample holds two links, and each counts as one failed entry with one report.
    EXPECT_EQ(unlha->FailedEntries(), 2) << level;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), 25153), 2) << level;
    EXPECT_EQ(fs::file_size(out + "/file1"), 60u) << level;
    // No file may appear under the raw "link|target" name either.
    for (const auto& [name, data] : Tree(out)) EXPECT_EQ(name.find('|'), std::string::npos) << level;
    EXPECT_FALSE(fs::exists(out + "/dir2/symlink1")) << level;
    // A test run creates nothing, so the links are no failure there: it counts the two files and
    // reports no failed entry.
    EXPECT_EQ(Prepare(archive, out).Test(), 2) << level;
    EXPECT_EQ(unlha->FailedEntries(), 0) << level;
  }
  // A link that points out of the destination leads nothing there: the file
  // stored "under" it lands in a folder of the link's name.
  const std::string out = dir.file("out-escape");
  Prepare(fixtures + "/lha/lhasa/regression/symlink2.lzh", out).Extract();
  EXPECT_EQ(unlha->FailedEntries(), 1);
  // is_directory follows links, so it would also be true for a link to a folder. Only the second
  // condition rules that out.
  EXPECT_TRUE(fs::is_directory(out + "/etc") && !fs::is_symlink(out + "/etc"));
  EXPECT_EQ(fs::file_size(out + "/etc/passwd"), 12u);
}

TEST_F(UnLhaTest, HostileSamplesWriteNothingOutsideTheDestination) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"dotdot.lzh", "abspath.lzh", "symlink2.lzh", "truncated.lzh"}) {
    const std::string archive = fixtures + "/lha/lhasa/regression/" + name;
    if (!fs::exists(archive)) continue;
    const std::string root = dir.file(std::string("jail-") + name);
    // The destination is one level inside root, so a file that climbs out by one step still lands
    // where Tree(root) finds it.
    fs::create_directories(root + "/dest");
    Prepare(archive, root + "/dest").Extract();
    // rfind from position 0 can match only at the start, so it tests that the path begins with
    // "dest".
    for (const auto& [path, data] : Tree(root))
      EXPECT_EQ(path.rfind("dest", 0), 0u) << name << " wrote " << path;
  }
}

// Names that climb out of the destination or start at the root are refused
// and reported, each entry on its own; they are not trimmed into the
// destination.
TEST_F(UnLhaTest, ClimbingAndAbsoluteSampleNamesAreRefused) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  // The number is how many entries the sample holds, and every one of them must be counted as
  // failed.
  for (const auto& [name, entries] : {std::pair{"dotdot.lzh", 2}, std::pair{"abspath.lzh", 1}}) {
    const std::string archive = fixtures + "/lha/lhasa/regression/" + name;
    if (!fs::exists(archive)) continue;
    const std::string out = dir.file(std::string("out-") + name);
    // Made beforehand because is_empty throws when the folder does not exist, and a run that
    // refuses all entries may not create it.
    fs::create_directories(out);
    Prepare(archive, out).Extract();
    EXPECT_EQ(unlha->FailedEntries(), entries) << name;
    EXPECT_TRUE(fs::is_empty(out)) << name;
  }
}

TEST_F(UnLhaTest, CutArchiveFailsAndLeavesNoFileBehind) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = fixtures + "/lha/lhasa/regression/truncated.lzh";
  if (!fs::exists(archive)) GTEST_SKIP() << "sample missing";
  Prepare(archive, dir.file("out")).Extract();
  EXPECT_GT(unlha->FailedEntries(), 0);
  EXPECT_TRUE(HasError(E_DAMAGED_FILE));
  // Folders, whose content Tree gives as "/", may stay behind. A file, even a partly written one,
  // may not.
  for (const auto& [path, data] : Tree(dir.file("out"))) EXPECT_EQ(data, "/") << path;
}

TEST_F(UnLhaTest, RareMethodIsReportedAndTheNextEntryStillExtracts) {
  TLzhHeaderInfo rare;
  rare.MethodId = "-lh2-";
  rare.Name = "rare.bin";
  // The size matches the four bytes "abcd". The extractor cannot decode them but can step over
  // them by this number to reach the next header.
  rare.PackedSize = rare.UnpackedSize = 4;
  rare.Crc = 0;  // even a zero CRC does not pass an entry that was never decoded
  TLzhHeaderInfo plain;
  plain.MethodId = "-lh0-";
  plain.Name = "plain.txt";
  plain.PackedSize = plain.UnpackedSize = 5;
  plain.Crc = LzhKit::Crc16Of("hello");
  const std::string archive = HandBuilt({{rare, "abcd"}, {plain, "hello"}});
  Prepare(archive, dir.file("out")).Extract();
  EXPECT_TRUE(HasError(E_UNSUPPORTED_METHOD));
  // Only the rare entry fails, which shows that the refusal did not end the run.
  EXPECT_EQ(unlha->FailedEntries(), 1);
  const std::map<std::string, std::string> want = {{"plain.txt", "hello"}};
  EXPECT_TRUE(Tree(dir.file("out")) == want);
}

TEST_F(UnLhaTest, StoredEntryWithLargerPackedFieldGivesExactlyItsSize) {
  TLzhHeaderInfo stored;
  stored.MethodId = "-lh0-";
  stored.Name = "a.txt";
  stored.UnpackedSize = 5;
  // Four bytes more than the file has. The output must stop after the 5 bytes of "hello", which is
  // also all that the CRC covers, while "1234" is stepped over as part of the packed data.
  stored.PackedSize = 9;
  stored.Crc = LzhKit::Crc16Of("hello");
  const std::string archive = HandBuilt({{stored, "hello1234"}});
  Prepare(archive, dir.file("out")).Extract();
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/a.txt")), "hello");
  EXPECT_EQ(unlha->FailedEntries(), 0);
}

TEST_F(UnLhaTest, DamagedHeaderIsReportedAfterTheEntriesBeforeIt) {
  TLzhHeaderInfo good;
  good.MethodId = "-lh0-";
  good.Name = "good.txt";
  good.PackedSize = good.UnpackedSize = 5;
  good.Crc = LzhKit::Crc16Of("hello");
  std::string bytes = TestKit::ReadFile(HandBuilt({{good, "hello"}}));
  // Removes the end mark. With the zero left in place, reading would stop there and never meet the
  // damaged header.
  bytes.pop_back();
  // A header that claims more name than the archive holds.
  bytes += std::string("\x30\x00-lh0-", 7) + std::string(8, '\0');
  // The added piece starts with 0x30, a header size of 48, but is only 15 bytes long. Its first
  // part is built with an explicit length of 7 because it contains a zero byte.
  TestKit::WriteFile(dir.file("damaged.lzh"), bytes);
  Prepare(dir.file("damaged.lzh"), dir.file("out")).Extract();
  EXPECT_TRUE(HasError(E_HEADER_DAMAGED));
  // The entry before the damage is still written in full.
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/good.txt")), "hello");
}

TEST_F(UnLhaTest, FileSpecSelectsEntries) {
  const std::string& peers = LzhKit::PeerArchives();
  if (peers.empty()) GTEST_SKIP() << "peer tool 'jlha' is not installed or failed";
  TUnLha& engine = Prepare(peers + "/t15.lzh", dir.file("out"));
  // Replaces the "*.*" that Prepare has set, so it must come after Prepare and before Extract.
  engine.SetFileSpec({"*.bin"});
  // The return value counts the selected files only, here rand.bin and far.bin.
  EXPECT_EQ(engine.Extract(), 2);
  EXPECT_TRUE(fs::exists(dir.file("out/rand.bin")));
  EXPECT_TRUE(fs::exists(dir.file("out/far.bin")));
  EXPECT_FALSE(fs::exists(dir.file("out/a.txt")));
}

}  // namespace
