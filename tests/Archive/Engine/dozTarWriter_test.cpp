// The TAR writer through the update engine: archives it writes are listed and
// extracted by GNU tar and compared with their sources byte for byte; the
// byte layout of one entry; updates that copy, delete and rename entries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozTar.h"
#include "Exe/Archive/Engine/dozUnTar.h"

namespace fs = std::filesystem;
using EngineTest::RunPeer;
using EngineTest::Tree;

namespace {

// Each test gets its own folder with four source files, makes an archive through Add or Writer,
// and checks it with GNU tar, TUnTar or the raw bytes. Writer hands out a fresh TTar for each
// operation, so options and handlers never carry over from one update to the next, while errors
// gathers codes across all of them until a test clears it.
class TarWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    // Neither size is a multiple of 512 (20000 = 39 * 512 + 32, 40000 = 78 * 512 + 64), so both
    // files need padding after their data; the empty file below is a header with no data blocks.
    TestKit::WriteFile(dir.file("src/text.txt"), EngineTest::Compressible(20000));
    TestKit::WriteFile(dir.file("src/noise.bin"), EngineTest::Noise(40000, 7));
    TestKit::WriteFile(dir.file("src/empty.txt"), "");
    // The stored name "sub/" + 120 letters + ".txt" has 128 bytes, more than the 100-byte name
    // field of a tar header, so it takes a long-name record.
    TestKit::WriteFile(dir.file("src/sub/" + std::string(120, 'L') + ".txt"), "a long name");
  }
  void TearDown() override { ResetEngineContext(); }

  // Replaces the TTar in the fixture, so a reference from an earlier call is dead once this
  // returns. Tests that delete set Switch and the file spec on the result themselves, then call
  // Compress.
  TTar& Writer(const std::string& archive) {
    tar = std::make_unique<TTar>();
    tar->SetArchiveFile(dir.file(archive));
    tar->DeleteOptions = doFinal;
    tar->SetTempDir(dir.path());
    tar->OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
      errors.push_back(code);
    };
    return *tar;
  }
  // Patterns are relative to the test folder and made absolute here. setup runs after the archive
  // and file spec are set and just before Compress, so it can add handlers or override anything
  // set so far. Returns the count from Compress.
  int32_t Add(const std::string& archive, const std::vector<std::string>& patterns,
              const std::function<void(TTar&)>& setup = nullptr) {
    TTar& t = Writer(archive);
    std::vector<std::string> full;
    for (const std::string& pattern : patterns) full.push_back(dir.file(pattern));
    t.SetFileSpec(full);
    if (setup) setup(t);
    return t.Compress();
  }
  // The output folder must exist before tar runs, as -C does not create it. Use a new folder name
  // for each extraction in a test: files left from an earlier one would show up in the returned
  // tree.
  std::map<std::string, std::string> ByGnuTar(const std::string& archive, const std::string& out) {
    fs::create_directories(dir.file(out));
    RunPeer({"tar", "-xf", dir.file(archive), "-C", dir.file(out)}, dir.path());
    return Tree(dir.file(out));
  }
  // Gives names and sizes only, for failure messages. The tests compare trees with EXPECT_TRUE(a
  // == b) and print this, as EXPECT_EQ would dump the tens of thousands of content bytes.
  static std::string Keys(const std::map<std::string, std::string>& tree) {
    std::string keys;
    for (const auto& [name, bytes] : tree) keys += name + " (" + std::to_string(bytes.size()) + ")\n";
    return keys;
  }

  // Declared first and so destroyed last, after the TTar that works on files inside it.
  TestKit::TempDir dir;
  std::unique_ptr<TTar> tar;
  std::vector<int32_t> errors;
};

TEST_F(TarWriterTest, GnuTarReadsWhatWeWriteIdentically) {
  MOFRA_REQUIRE_TOOL("tar");
  // Four counts the files alone, the one in src/sub included: the wildcard goes down into
  // subfolders, and the folder itself adds nothing to the count.
  EXPECT_EQ(Add("new.tar", {"src/*"}), 4);
  EXPECT_TRUE(errors.empty());
  const std::string listing = RunPeer({"tar", "-tvf", "new.tar"}, dir.path());
  EXPECT_NE(listing.find("root/root"), std::string::npos) << listing;
  const auto byGnuTar = ByGnuTar("new.tar", "out");
  EXPECT_TRUE(byGnuTar == Tree(dir.file("src"))) << Keys(byGnuTar);
  // Our own extractor reads it back the same way.
  TUnTar untar;
  untar.SetArchiveFile(dir.file("new.tar"));
  untar.SetExtractDir(dir.file("own"));
  untar.SetFileSpec({"*.*"});
  EXPECT_EQ(untar.Extract(), 4);
  EXPECT_TRUE(Tree(dir.file("own")) == Tree(dir.file("src")));
}

TEST_F(TarWriterTest, OneFileLayout) {
  TestKit::WriteFile(dir.file("one/f.bin"), std::string(1000, 'x'));
  ASSERT_EQ(::chmod(dir.file("one/f.bin").c_str(), 0750), 0);
  // The 40 letters are cut to 32, the full width of the header's user name field, which then has
  // no closing zero byte.
  Add("one.tar", {"one/f.bin"}, [](TTar& t) { t.SetUnixUName(std::string(40, 'u')); });
  EXPECT_EQ(tar->UnixUName().size(), 32u);
  const std::string bytes = TestKit::ReadFile(dir.file("one.tar"));
  // One header block, two data blocks for 1000 bytes, then zeros up to a full record of 20 * 512 =
  // 10240 bytes.
  ASSERT_EQ(bytes.size(), 10240u);
  // The explicit length keeps the zero byte in the expected string; without it the literal would
  // end at that byte and the terminator would go unchecked.
  EXPECT_EQ(bytes.substr(0, 6), std::string("f.bin\0", 6));
  EXPECT_EQ(bytes.substr(100, 8), std::string("0000750\0", 8));  // the file's own permission bits
  EXPECT_EQ(bytes[156], '0');
  // The size is in octal: 1750 is 512 + 7 * 64 + 5 * 8 = 1000.
  EXPECT_EQ(bytes.substr(124, 12), std::string("00000001750\0", 12));
  EXPECT_EQ(bytes.substr(265, 32), std::string(32, 'u'));
  EXPECT_EQ(bytes.substr(297, 5), std::string("root\0", 5));
  EXPECT_TRUE(TarHeaderChecksumOk(reinterpret_cast<const uint8_t*>(bytes.data())));
  EXPECT_EQ(bytes.substr(512, 1000), std::string(1000, 'x'));
  // 8728 zero bytes: 24 that fill up the second data block, then 17 empty blocks that end the
  // archive.
  EXPECT_EQ(bytes.substr(1512), std::string(10240 - 1512, '\0'));
}

TEST_F(TarWriterTest, DeletingAnEntryTakesItsLongNameWithIt) {
  MOFRA_REQUIRE_TOOL("tar");
  Add("d.tar", {"src/*"});
  TTar& t = Writer("d.tar");
  t.Switch = swDelete;
  // Matched against names stored in the archive, so no dir.file here. The pattern has no folder
  // part, yet finds the entry inside sub/.
  t.SetFileSpec({"L*.txt"});
  EXPECT_EQ(t.Compress(), 1);
  const std::string listing = RunPeer({"tar", "-tf", "d.tar"}, dir.path());
  // A long-name record left behind would give its name to the entry that follows it, so no trace
  // of the letters may remain in the listing.
  EXPECT_EQ(listing.find("LLLL"), std::string::npos) << listing;
  EXPECT_NE(listing.find("noise.bin"), std::string::npos) << listing;
  auto expected = Tree(dir.file("src"));
  expected.erase("sub/" + std::string(120, 'L') + ".txt");
  // The writer stored no entry for the folder, so once its only file is gone tar has no reason to
  // create it.
  expected.erase("sub");
  const auto byGnuTar = ByGnuTar("d.tar", "out");
  EXPECT_TRUE(byGnuTar == expected) << Keys(byGnuTar);
}

// GNU tar stores every folder as an entry: deleting files leaves their
// folders (an emptied one too) and a same-named file elsewhere; a folder
// named whole goes with everything below it.
TEST_F(TarWriterTest, DeletingFilesKeepsTheirFoldersAndAFolderGoesWhole) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::WriteFile(dir.file("tree/자료/small.txt"), "small");
  TestKit::WriteFile(dir.file("tree/자료/sub/b.txt"), "b");
  TestKit::WriteFile(dir.file("tree/lib/자료/small.txt"), "another");
  RunPeer({"tar", "-cf", "../peer.tar", "자료", "lib"}, dir.file("tree"));
  const std::string all = "lib/\nlib/자료/\nlib/자료/small.txt\n자료/\n자료/small.txt\n자료/sub/\n자료/sub/b.txt\n";
  const auto sortedListing = [&](const std::string& archive) {
    // Sorting by bytes makes the result independent of entry order and locale: "lib" comes before
    // the Korean names, though it was archived after them. The archive name goes into the shell
    // command unquoted, so keep it plain.
    return RunPeer({"sh", "-c", "tar -tf " + archive + " | LC_ALL=C sort"}, dir.path());
  };
  ASSERT_EQ(sortedListing("peer.tar"), all);
  struct Case {
    std::vector<std::string> names;
    int32_t deleted;
    std::string left;
  };
  const Case cases[] = {
      {{"자료/small.txt"}, 1, "lib/\nlib/자료/\nlib/자료/small.txt\n자료/\n자료/sub/\n자료/sub/b.txt\n"},
      {{"자료\\sub\\b.txt"}, 1, "lib/\nlib/자료/\nlib/자료/small.txt\n자료/\n자료/small.txt\n자료/sub/\n"},
      {{"자료/*.*"}, 4, "lib/\nlib/자료/\nlib/자료/small.txt\n"},
      {{"*.txt"}, 3, "lib/\nlib/자료/\n자료/\n자료/sub/\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    // Every case starts from the untouched archive, as the previous one has changed d.tar. Without
    // overwrite_existing the second copy would throw.
    fs::copy_file(dir.file("peer.tar"), dir.file("d.tar"), fs::copy_options::overwrite_existing);
    TTar& t = Writer("d.tar");
    t.Switch = swDelete;
    t.SetFileSpec(c.names);
    EXPECT_EQ(t.Compress(), c.deleted);
    EXPECT_EQ(sortedListing("d.tar"), c.left);
  }
}

// Deleting a file of 8 GiB or more whose size only a pax record holds steps
// over its data and keeps the entry after it, which tar extracts as it was.
TEST_F(TarWriterTest, DeletingAFileSizedByAPaxRecordKeepsTheEntriesAfterIt) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::WriteBigPaxArchive(dir.file("big.tar"));
  TTar& t = Writer("big.tar");
  t.Switch = swDelete;
  t.SetFileSpec({"big.bin"});
  EXPECT_EQ(t.Compress(), 1);
  EXPECT_TRUE(errors.empty());
  // A result below 1 MiB shows that the data of the deleted file was not carried over.
  EXPECT_LT(fs::file_size(dir.file("big.tar")), 1u << 20);
  EXPECT_EQ(ByGnuTar("big.tar", "out"), (std::map<std::string, std::string>{{"after.txt", EngineTest::kAfterBigFile}}));
}

TEST_F(TarWriterTest, AddingToAGnuTarArchiveCopiesItsEntriesByteForByte) {
  MOFRA_REQUIRE_TOOL("tar");
  RunPeer({"ln", "-s", "text.txt", "link"}, dir.file("src"));
  RunPeer({"tar", "--format=gnu", "-cf", "../g.tar", "."}, dir.file("src"));
  const std::string before = TestKit::ReadFile(dir.file("g.tar"));
  TestKit::WriteFile(dir.file("extra/added.txt"), "added");
  EXPECT_EQ(Add("g.tar", {"extra/added.txt"}), 1);
  const std::string after = TestKit::ReadFile(dir.file("g.tar"));
  // The old entries come first as they were (the end blocks of GNU tar aside).
  size_t oldEntries = before.size();
  while (oldEntries >= 512 && before.substr(oldEntries - 512, 512) == std::string(512, '\0')) oldEntries -= 512;
  // Compared only up to the last block that is not all zeros, because the new entry takes the
  // place of the old end blocks.
  EXPECT_EQ(after.substr(0, oldEntries), before.substr(0, oldEntries));
  const std::string listing = RunPeer({"tar", "-tvf", "g.tar"}, dir.path());
  EXPECT_NE(listing.find("link -> text.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("added.txt"), std::string::npos) << listing;
}

TEST_F(TarWriterTest, AddingUnchangedFilesAgainLeavesTheArchiveAsItWas) {
  Add("same.tar", {"src/*"});
  const std::string before = TestKit::ReadFile(dir.file("same.tar"));
  // The vector still holds whatever the first run reported; only the second run is of interest.
  errors.clear();
  EXPECT_EQ(Add("same.tar", {"src/*"}), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("same.tar")), before);
  // No OnReplaceFile handler is set here, so this expects unchanged files to be skipped without
  // the replace question coming up.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), E_EVENT_NOT_ASSIGNED), 0);
}

TEST_F(TarWriterTest, AChangedFileReplacesItsEntry) {
  MOFRA_REQUIRE_TOOL("tar");
  Add("r.tar", {"src/*"});
  TestKit::WriteFile(dir.file("src/text.txt"), "changed");
  EXPECT_EQ(Add("r.tar", {"src/text.txt"},
                [](TTar& t) {
                  t.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime,
                                       int64_t, int64_t, int32_t, int32_t, bool& replace) { replace = true; };
                }),
            1);
  const std::string listing = RunPeer({"tar", "-tf", "r.tar"}, dir.path());
  // First and last match at the same place means the name is not listed twice. Both would also be
  // equal if it were missing, which the tree comparison below rules out.
  EXPECT_EQ(listing.find("text.txt"), listing.rfind("text.txt")) << listing;
  EXPECT_TRUE(ByGnuTar("r.tar", "out") == Tree(dir.file("src")));
}

TEST_F(TarWriterTest, AnotherFormatUnderTheNameIsNotRewritten) {
  // Over 600 bytes, so there is a full 512-byte block to read as a header, and the refusal does
  // not come from the file being too short.
  TestKit::WriteFile(dir.file("z.tar"), "PK\x03\x04 this is no tar archive at all" + std::string(600, 'z'));
  const std::string before = TestKit::ReadFile(dir.file("z.tar"));
  EXPECT_EQ(Add("z.tar", {"src/text.txt"}), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("z.tar")), before);
  EXPECT_NE(std::find(errors.begin(), errors.end(), E_UNSUPPORTED_ARCHIVE), errors.end());
}

// The replace question for an entry of 8 GiB or more, whose size only its
// pax record gives (the header's field holds 0), shows that size; declined,
// the archive is left as it was (not rewritten).
TEST_F(TarWriterTest, TheReplaceQuestionShowsTheSizeOfAPaxRecord) {
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::WriteBigPaxArchive(dir.file("big.tar"));
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("big.tar").c_str(), &before), 0);
  // Files are stored relative to the folder of their pattern, so this one becomes "big.bin" and
  // meets the entry of that name.
  TestKit::WriteFile(dir.file("upd/big.bin"), "a small file of the same name");
  // -1 is no possible size, so the check below also fails if the question was never asked.
  int64_t shownOldSize = -1;
  EXPECT_EQ(Add("big.tar", {"upd/big.bin"},
                [&](TTar& t) {
                  t.OnReplaceFile = [&](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime,
                                        int64_t oldSize, int64_t, int32_t, int32_t, bool& replace) {
                    shownOldSize = oldSize;
                    replace = false;
                  };
                }),
            0);
  EXPECT_EQ(shownOldSize, EngineTest::kBigPaxFileSize);
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("big.tar").c_str(), &after), 0);
  // Size alone would not reveal a rewrite with equal content; a new file put in place of the old
  // one would normally have another inode, and writing in place would change the modification
  // time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(TarWriterTest, KoreanNamesAreStoredInUtf8AndReadBack) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::WriteFile(dir.file("k/한글 이름.txt"), "korean");
  EXPECT_EQ(Add("k.tar", {"k/*"}), 1);
  const std::string bytes = TestKit::ReadFile(dir.file("k.tar"));
  // 18 bytes: four Korean syllables of 3 bytes each in UTF-8, a space, ".txt" and the closing
  // zero.
  EXPECT_EQ(bytes.substr(0, 18), std::string("한글 이름.txt\0", 18));
  EXPECT_EQ(RunPeer({"tar", "-tf", "k.tar"}, dir.path()), "한글 이름.txt\n");
  TUnTar untar;
  untar.SetArchiveFile(dir.file("k.tar"));
  untar.SetExtractDir(dir.file("out"));
  untar.SetFileSpec({"*.*"});
  EXPECT_EQ(untar.Extract(), 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/한글 이름.txt")), "korean");
}

}  // namespace
