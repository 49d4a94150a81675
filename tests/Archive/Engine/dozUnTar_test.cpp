// The TAR extractor over archives made at test time by GNU tar (gnu, pax and
// ustar formats, long names, a volume label, links and FIFOs) and by Python
// (hostile names, truncated data). Extracted trees are compared byte for byte
// with the files the archives were made from.
#include "Exe/Archive/Engine/dozUnTar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"

namespace fs = std::filesystem;
using EngineTest::Python;
using EngineTest::RunPeer;
using EngineTest::Tree;

namespace {

class UnTarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    // A file name that needs a long-name entry, and a folder path that needs
    // the POSIX prefix field.
    const std::string deep = std::string(70, 'd') + "/" + std::string(60, 'e');
    TestKit::WriteFile(dir.file("src/top.txt"), EngineTest::Compressible(3000));
    TestKit::WriteFile(dir.file("src/docs/" + std::string(130, 'n') + ".txt"), "long name");
    TestKit::WriteFile(dir.file("src/" + deep + "/in.bin"), EngineTest::Noise(70000, 3));
    TestKit::WriteFile(dir.file("src/docs/empty.txt"), "");
    fs::create_directories(dir.file("src/emptydir"));
  }
  void TearDown() override { ResetEngineContext(); }

  TUnTar& Prepare(const std::string& archive, const std::string& out) {
    untar = std::make_unique<TUnTar>();
    untar->SetArchiveFile(dir.file(archive));
    untar->SetArcType(atTar);
    untar->SetExtractDir(dir.file(out));
    untar->SetFileSpec({"*.*"});
    untar->CreateStoredDirs = true;
    untar->OnError = [this](TZipCommon&, const std::string& file, const std::string&, const std::string&,
                            int32_t code) { errors.push_back({code, file}); };
    errors.clear();
    return *untar;
  }

  // The source tree with only what the extractor creates: files and folders.
  std::map<std::string, std::string> SourceTree() { return Tree(dir.file("src")); }

  TestKit::TempDir dir;
  std::unique_ptr<TUnTar> untar;
  std::vector<std::pair<int32_t, std::string>> errors;
};

TEST_F(UnTarTest, GnuTarArchivesOfEveryFormatExtractIdentically) {
  MOFRA_REQUIRE_TOOL("tar");
  const auto expected = SourceTree();
  for (const char* format : {"gnu", "pax", "ustar"}) {
    const std::string name = std::string(format) + ".tar";
    std::vector<std::string> argv = {"tar", "--format=" + std::string(format), "-cf", "../" + name};
    // ustar cannot hold a file name of 130 bytes; its archive leaves that file out.
    if (std::string(format) == "ustar") argv.push_back("--exclude=nnn*");
    argv.push_back(".");
    RunPeer(argv, dir.file("src"));
    auto want = expected;
    if (std::string(format) == "ustar") want.erase("docs/" + std::string(130, 'n') + ".txt");
    const int32_t files = Prepare(name, std::string("out-") + format).Extract();
    EXPECT_TRUE(Tree(dir.file(std::string("out-") + format)) == want) << format;
    EXPECT_EQ(files, 4 - (std::string(format) == "ustar" ? 1 : 0)) << format;
    EXPECT_EQ(untar->FailedEntries(), 0) << format;
    EXPECT_TRUE(errors.empty()) << format;
  }
}

TEST_F(UnTarTest, HardLinksAreCopiedWhileLabelSymlinksAndFifosAreNotCreated) {
  MOFRA_REQUIRE_TOOL("tar");
  RunPeer({"ln", "-s", "/etc/passwd", "abs-link"}, dir.file("src"));
  RunPeer({"ln", "top.txt", "hard-link"}, dir.file("src"));
  ASSERT_EQ(::mkfifo(dir.file("src/pipe").c_str(), 0600), 0);
  // top.txt first, so that it is the regular file and hard-link the link.
  RunPeer({"tar", "--format=gnu", "-V", "MYLABEL", "-cf", "../label.tar", "top.txt", "hard-link", "abs-link", "pipe",
           "docs", "emptydir", std::string(70, 'd')},
          dir.file("src"));
  fs::remove(dir.file("src/abs-link"));
  fs::remove(dir.file("src/hard-link"));
  fs::remove(dir.file("src/pipe"));
  auto expected = SourceTree();
  expected["hard-link"] = expected["top.txt"];

  EXPECT_EQ(Prepare("label.tar", "out").Extract(), 5);
  EXPECT_TRUE(Tree(dir.file("out")) == expected);
  EXPECT_FALSE(fs::is_symlink(dir.file("out/hard-link")));
  for (const char* absent : {"out/abs-link", "out/pipe", "out/MYLABEL"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file(absent)))) << absent;
  // The symbolic link and the FIFO are each named as left out; the label is
  // no entry.
  EXPECT_EQ(errors, (std::vector<std::pair<int32_t, std::string>>{{25153, "abs-link"}, {25153, "pipe"}}));
  EXPECT_EQ(untar->FailedEntries(), 2);

  // A test passes them, as they store no data to check; so too a hard link
  // whose file tar --delete has taken out, which an extraction names.
  TUnTar& tester = Prepare("label.tar", "never");
  EXPECT_EQ(tester.Test(), 5);
  EXPECT_EQ(tester.FailedEntries(), 0);
  EXPECT_TRUE(errors.empty());
  RunPeer({"tar", "--delete", "-f", "label.tar", "top.txt"}, dir.path());
  EXPECT_EQ(Prepare("label.tar", "out-deleted").Extract(), 3);
  EXPECT_EQ(errors, (std::vector<std::pair<int32_t, std::string>>{
                        {25153, "hard-link"}, {25153, "abs-link"}, {25153, "pipe"}}));
  TUnTar& afterDelete = Prepare("label.tar", "never");
  EXPECT_EQ(afterDelete.Test(), 3);
  EXPECT_EQ(afterDelete.FailedEntries(), 0);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(Tree(dir.file("never")).empty());
}

// A hard link to a hard link to a file is a copy of that file, also when
// only the last link is selected; a hard link before the file it names is
// named as left out, as tar -x and bsdtar -x cannot make it either.
TEST_F(UnTarTest, AHardLinkToAHardLinkIsACopyEvenWhenSelectedAlone) {
  Python("import tarfile, io\n"
         "t = tarfile.open('chain.tar', 'w', format=tarfile.GNU_FORMAT)\n"
         "def link(name, target):\n"
         "  l = tarfile.TarInfo(name); l.type = tarfile.LNKTYPE; l.linkname = target; t.addfile(l)\n"
         "link('early.txt', 'd1/a.txt')\n"
         "i = tarfile.TarInfo('d1/a.txt'); i.size = 5; t.addfile(i, io.BytesIO(b'first'))\n"
         "link('d2/b.txt', 'd1/a.txt')\n"
         "link('d3/c.txt', 'd2/b.txt')\n"
         "t.close()\n",
         dir.path());
  EXPECT_EQ(Prepare("chain.tar", "out").Extract(), 3);
  EXPECT_EQ(Tree(dir.file("out")), (std::map<std::string, std::string>{{"d1", "/"},
                                                                       {"d1/a.txt", "first"},
                                                                       {"d2", "/"},
                                                                       {"d2/b.txt", "first"},
                                                                       {"d3", "/"},
                                                                       {"d3/c.txt", "first"}}));
  EXPECT_EQ(errors, (std::vector<std::pair<int32_t, std::string>>{{25153, "early.txt"}}));
  TUnTar& alone = Prepare("chain.tar", "alone");
  alone.SetFileSpec({"d3/c.txt"});
  EXPECT_EQ(alone.Extract(), 1);
  EXPECT_EQ(Tree(dir.file("alone")), (std::map<std::string, std::string>{{"d3", "/"}, {"d3/c.txt", "first"}}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(UnTarTest, TestRunCountsFilesAndWritesNothing) {
  MOFRA_REQUIRE_TOOL("tar");
  RunPeer({"tar", "--format=gnu", "-cf", "../a.tar", "."}, dir.file("src"));
  std::vector<std::string> ended;
  TUnTar& t = Prepare("a.tar", "out");
  t.OnEnd = [&](TZipCommon&, const std::string& name, bool pass) {
    if (pass) ended.push_back(name);
  };
  EXPECT_EQ(t.Test(), 4);
  EXPECT_EQ(ended.size(), 4u);
  EXPECT_TRUE(Tree(dir.file("out")).empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(UnTarTest, FolderEntriesNeedCreateStoredDirs) {
  MOFRA_REQUIRE_TOOL("tar");
  RunPeer({"tar", "--format=gnu", "-cf", "../a.tar", "emptydir", "top.txt"}, dir.file("src"));
  TUnTar& t = Prepare("a.tar", "out");
  t.CreateStoredDirs = false;
  int begun = 0;
  t.OnBegin = [&](TZipCommon&, const std::string&, int32_t, bool&) { ++begun; };
  EXPECT_EQ(t.Extract(), 1);
  EXPECT_EQ(begun, 1);
  EXPECT_FALSE(fs::exists(dir.file("out/emptydir")));
  EXPECT_TRUE(fs::exists(dir.file("out/top.txt")));
}

TEST_F(UnTarTest, FileSpecSelectsEntries) {
  MOFRA_REQUIRE_TOOL("tar");
  RunPeer({"tar", "--format=gnu", "-cf", "../a.tar", "."}, dir.file("src"));
  TUnTar& t = Prepare("a.tar", "out");
  t.SetFileSpec({"*.bin"});
  EXPECT_EQ(t.Extract(), 1);
  EXPECT_EQ(t.SelectedNames().size(), 1u);
  EXPECT_FALSE(fs::exists(dir.file("out/top.txt")));
}

TEST_F(UnTarTest, HostileNamesNeverLeaveTheDestination) {
  // A symlink entry pointing outside, then files through it, above the
  // destination and at an absolute path: the last two are refused, not
  // trimmed into the destination.
  Python("import tarfile, io\n"
         "t = tarfile.open('evil.tar', 'w', format=tarfile.GNU_FORMAT)\n"
         "l = tarfile.TarInfo('esc'); l.type = tarfile.SYMTYPE; l.linkname = '..'; t.addfile(l)\n"
         "for n in ['esc/x.txt', '../up.txt', '/tmp/abs-" + std::to_string(::getpid()) + ".txt', 'ok.txt']:\n"
         "  i = tarfile.TarInfo(n); i.size = 4; t.addfile(i, io.BytesIO(b'evil'))\n"
         "t.close()\n",
         dir.path());
  fs::create_directories(dir.file("box/out"));
  TUnTar& t = Prepare("evil.tar", "box/out");
  t.Extract();
  EXPECT_EQ(Tree(dir.file("box")), (std::map<std::string, std::string>{
                                       {"out", "/"}, {"out/esc", "/"}, {"out/esc/x.txt", "evil"},
                                       {"out/ok.txt", "evil"}}));
  EXPECT_EQ(t.FailedEntries(), 3);  // the link left out, the climbing and the absolute name
  EXPECT_FALSE(fs::exists("/tmp/abs-" + std::to_string(::getpid()) + ".txt"));
  EXPECT_FALSE(fs::exists(dir.file("up.txt")));
  EXPECT_FALSE(fs::is_symlink(dir.file("box/out/esc")));
}

// Sparse files of every form GNU tar writes come out at their real size with
// their data where it was, as tar -x and bsdtar -x give them; a hard link to
// one is a copy of it.
TEST_F(UnTarTest, SparseFilesOfEveryFormExpandToTheirRealContents) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  EngineTest::MakeSparseFiles(dir.file("sparse"));
  RunPeer({"ln", "big.img", "big-link.img"}, dir.file("sparse"));
  const auto expected = Tree(dir.file("sparse"));
  for (const auto& [form, options] : EngineTest::kSparseForms) {
    SCOPED_TRACE(form);
    const std::string archive = dir.file(form + ".tar");
    std::vector<std::string> argv = {"tar", "-cSf", archive};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(".");
    RunPeer(argv, dir.file("sparse"));
    // The holes are not stored: the archive is far smaller than its files.
    EXPECT_LT(fs::file_size(archive), 1u << 20);
    for (const auto& [peer, flag] : {std::pair{"tar", "-C"}, std::pair{"bsdtar", "-C"}}) {
      const std::string out = dir.file(form + "-" + peer);
      fs::create_directories(out);
      RunPeer({peer, "-xf", archive, flag, out}, dir.path());
      ASSERT_EQ(Tree(out), expected) << peer;
    }
    EXPECT_EQ(Prepare(form + ".tar", form + "-ours").Extract(), 5);
    EXPECT_EQ(Tree(dir.file(form + "-ours")), expected);
    EXPECT_EQ(fs::file_size(dir.file(form + "-ours/big.img")), 20u << 20);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(untar->FailedEntries(), 0);
    TUnTar& tester = Prepare(form + ".tar", form + "-never");
    EXPECT_EQ(tester.Test(), 5);
    EXPECT_EQ(tester.FailedEntries(), 0);
    EXPECT_TRUE(Tree(dir.file(form + "-never")).empty());
  }
}

// A file of 8 GiB or more whose size only a pax record holds is stepped
// over whole: the file after it extracts as tar -x gives it, and tests intact.
TEST_F(UnTarTest, PaxSizesOf8GiBAndMoreLeadToTheEntriesAfterThem) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::WriteBigPaxArchive(dir.file("big.tar"));
  fs::create_directories(dir.file("judge"));
  RunPeer({"tar", "-xf", "../big.tar", "after.txt"}, dir.file("judge"));
  TUnTar& extractor = Prepare("big.tar", "out");
  extractor.SetFileSpec({"after.txt"});
  EXPECT_EQ(extractor.Extract(), 1);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Tree(dir.file("out")), Tree(dir.file("judge")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/after.txt")), EngineTest::kAfterBigFile);
  TUnTar& tester = Prepare("big.tar", "never");
  tester.SetFileSpec({"after.txt"});
  EXPECT_EQ(tester.Test(), 1);
  EXPECT_EQ(tester.FailedEntries(), 0);
  EXPECT_TRUE(errors.empty());
}

// A pax header holds a record longer than 64 KiB (an extended attribute
// such as a resource fork) before the entry's name and time: the name, the
// time and the entries after it are read as tar -x reads them, not the
// short name of the ustar field.
TEST_F(UnTarTest, PaxRecordsAfterAHugeAttributeStillNameTheEntry) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::WriteHugeAttributeArchive(dir.file("attr.tar"));
  fs::create_directories(dir.file("judge"));
  RunPeer({"tar", "-xf", "../attr.tar"}, dir.file("judge"));
  EXPECT_EQ(Prepare("attr.tar", "out").Extract(), 3);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Tree(dir.file("out")), Tree(dir.file("judge")));
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("out/" + EngineTest::HugeAttributeFileName()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1700000000);
}

TEST_F(UnTarTest, CutArchiveKeepsTheEntriesBeforeTheCut) {
  MOFRA_REQUIRE_TOOL("tar");
  RunPeer({"tar", "--format=gnu", "-cf", "../a.tar", "top.txt", "docs/empty.txt", "emptydir", std::string(70, 'd')},
          dir.file("src"));
  const std::string archive = TestKit::ReadFile(dir.file("a.tar"));
  // top.txt (3000 bytes, 6 blocks), empty.txt, emptydir, then the deep folders
  // and in.bin, whose data is cut in the middle.
  const size_t inBinData = 512 * (1 + 6 + 1 + 1 + 1 + 1 + 1);
  TestKit::WriteFile(dir.file("cut.tar"), archive.substr(0, inBinData + 20000));
  // in.bin is taken into the run, as tar lists it, and fails there as a
  // damaged file; then the archive is said to be damaged.
  EXPECT_EQ(Prepare("cut.tar", "out").Extract(), 3);
  EXPECT_EQ(untar->FailedEntries(), 2);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].first, E_DAMAGED_FILE);
  EXPECT_TRUE(errors[0].second.ends_with("/in.bin")) << errors[0].second;
  EXPECT_EQ(errors[1], std::make_pair(E_HEADER_DAMAGED, dir.file("cut.tar")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/top.txt")), TestKit::ReadFile(dir.file("src/top.txt")));
  EXPECT_TRUE(fs::exists(dir.file("out/docs/empty.txt")));
  EXPECT_FALSE(fs::exists(dir.file("out/" + std::string(70, 'd') + "/" + std::string(60, 'e') + "/in.bin")));
}

}  // namespace
