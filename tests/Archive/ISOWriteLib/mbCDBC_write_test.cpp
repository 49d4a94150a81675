// Images written to files: read back by our reader and by peers, and what
// happens when a source changes or the user cancels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "Archive/ISOReadLib/IsoImageKit.h"
#include "Archive/ISOWriteLib/IsoWriterKit.h"
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"
#include "Exe/Archive/ISOWriteLib/mbCDBC.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;
using TestKit::ReadFile;
using TestKit::RunTool;
using TestKit::TempDir;
using TestKit::WriteFile;

// The source tree below dir/src/tree, written as an image with the folder
// "tree" at its root.
std::string WriteTreeImage(const TempDir& dir) {
  IsoKit::MakeSourceTree(dir.file("src/tree"));
  WriteFile(dir.file("src/tree/README"), "no extension");
  const std::string iso = dir.file("x.iso");
  EXPECT_EQ(IsoWriterKit::WriteImageOf({dir.file("src/tree")}, iso), 1);
  return iso;
}

TEST(ISOWrite, OurReaderReadsTheImageBack) {
  TempDir dir;
  const std::string iso = WriteTreeImage(dir);
  TISOImage image(iso);
  ASSERT_TRUE(image.Open());
  EXPECT_EQ(IsoKit::DumpTree(image), IsoKit::DumpLocal(dir.file("src")));
  for (const std::string path : {"tree/폴더/하위/깊은 파일.bin", "tree/폴더/pattern.bin", "tree/한글 문서.txt"}) {
    ASSERT_TRUE(image.ExtractFile(IsoKit::FindFile(image, path), dir.file("out"))) << path;
    EXPECT_EQ(ReadFile(dir.file("out")), ReadFile(dir.file("src/") + path)) << path;
  }
}

TEST(ISOWrite, PeersReadBothTrees) {
  MOFRA_REQUIRE_TOOL("xorriso");
  TempDir dir;
  const std::string iso = WriteTreeImage(dir);
  const auto joliet = RunTool({"xorriso", "-indev", iso, "-find", "/", "-type", "f"});
  ASSERT_EQ(joliet.exitCode, 0) << joliet.output;
  for (const char* name : {"'/tree/폴더/하위/깊은 파일.bin'", "'/tree/한글 문서.txt'", "'/tree/empty.txt'",
                           "'/tree/README'"})
    EXPECT_NE(joliet.output.find(name), std::string::npos) << name << "\n" << joliet.output;
  const auto iso9660 = RunTool({"xorriso", "-read_fs", "ecma119", "-indev", iso, "-find", "/"});
  ASSERT_EQ(iso9660.exitCode, 0) << iso9660.output;
  for (const char* name : {"'/TREE/README'", "'/TREE/README.TXT'", "'/TREE/EMPTY.TXT'"})
    EXPECT_NE(iso9660.output.find(name), std::string::npos) << name << "\n" << iso9660.output;
  EXPECT_EQ(iso9660.output.find("WARNING"), std::string::npos) << iso9660.output;
}

TEST(ISOWrite, BsdtarExtractsTheSameBytes) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  TempDir dir;
  const std::string iso = WriteTreeImage(dir);
  fs::create_directory(dir.file("out"));
  const auto run = RunTool({"bsdtar", "-xf", iso, "-C", dir.file("out")});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(IsoKit::DumpLocal(dir.file("out")), IsoKit::DumpLocal(dir.file("src")));
  for (const auto& entry : fs::recursive_directory_iterator(dir.file("src"))) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), dir.file("src")).string();
    EXPECT_EQ(ReadFile(dir.file("out/") + relative), ReadFile(entry.path())) << relative;
  }
}

TEST(ISOWrite, IsoinfoFindsJolietAndTheVolumeSize) {
  MOFRA_REQUIRE_TOOL("isoinfo");
  TempDir dir;
  const std::string iso = WriteTreeImage(dir);
  const auto run = RunTool({"isoinfo", "-d", "-i", iso});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Joliet with UCS level 1 found"), std::string::npos) << run.output;
  const auto sectors = fs::file_size(iso) / 2048;
  EXPECT_NE(run.output.find("Volume size is: " + std::to_string(sectors)), std::string::npos) << run.output;
}

TEST(ISOWrite, SevenZipTestsItAndIsoReadExtracts) {
  TempDir dir;
  const std::string iso = WriteTreeImage(dir);
  if (TestKit::HaveTool("7zz")) {
    const auto run = RunTool({"7zz", "t", iso});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Everything is Ok"), std::string::npos) << run.output;
  }
  // iso-read cuts non-ASCII Joliet names, so an ASCII path is asked for.
  MOFRA_REQUIRE_TOOL("iso-read");
  const auto run = RunTool({"iso-read", "-i", iso, "-e", "/tree/readme.txt", "-o", dir.file("out.txt")});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(dir.file("out.txt")), ReadFile(dir.file("src/tree/readme.txt")));
}

TEST(ISOWrite, ProgressCountsEveryDataSectorOnce) {
  TempDir dir;
  WriteFile(dir.file("s/big.bin"), std::string(300000, 'b'));
  WriteFile(dir.file("s/small.txt"), "s");
  TMCDBurner burner;
  IsoWriterKit::AddSources(burner, {dir.file("s")});
  burner.Prepare();
  int64_t sectors = 0;
  std::vector<std::string> files;
  bool done = false;
  burner.OnISOWriteProgress = [&](TMCDBurner&, int32_t count) { sectors += count; };
  burner.OnISOWriteFileEvent = [&](TMCDBurner&, const std::string& name) { files.push_back(name); };
  burner.OnWriteDone = [&](TMCDBurner&, const std::string&) { done = true; };
  ASSERT_EQ(burner.WriteImage(dir.file("x.iso")), 1);
  EXPECT_EQ(sectors, burner.VolumeSpaceSize() - burner.FirstFileSector());
  EXPECT_EQ(files, (std::vector<std::string>{dir.file("s/big.bin"), dir.file("s/small.txt")}));
  EXPECT_TRUE(done);
  EXPECT_EQ(fs::file_size(dir.file("x.iso")), uint64_t(burner.VolumeSpaceSize()) * 2048);
}

TEST(ISOWrite, ASourceWhoseSizeChangedFailsAndLeavesTheOldImage) {
  for (const std::string& changed : {std::string(), std::string(2047, 's'), std::string(5000, 'g')}) {
    TempDir dir;
    WriteFile(dir.file("s/a.bin"), std::string(3000, 'a'));
    WriteFile(dir.file("s/b.bin"), "b");
    WriteFile(dir.file("x.iso"), "old image");
    TMCDBurner burner;
    IsoWriterKit::AddSources(burner, {dir.file("s")});
    burner.Prepare();
    WriteFile(dir.file("s/a.bin"), changed);
    EXPECT_THROW(burner.WriteImage(dir.file("x.iso")), EISOWriteError) << changed.size();
    EXPECT_EQ(ReadFile(dir.file("x.iso")), "old image");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "no temporary file is left";
  }
}

TEST(ISOWrite, MissingSourceOrFolderFails) {
  TempDir dir;
  WriteFile(dir.file("a.txt"), "a");
  TMCDBurner burner;
  burner.InsertFile("\\", dir.file("a.txt"), false);
  burner.Prepare();
  EXPECT_THROW(burner.WriteImage(dir.file("no/such/x.iso")), EISOWriteError);
  fs::remove(dir.file("a.txt"));
  EXPECT_THROW(burner.WriteImage(dir.file("x.iso")), EISOWriteError);
  EXPECT_FALSE(fs::exists(dir.file("x.iso")));
}

TEST(ISOWrite, AbortEndsAfterTheBlockAndLeavesNoImage) {
  TempDir dir;
  WriteFile(dir.file("s/big.bin"), std::string(3 * TMCDBurner::kCopyBlockSize, 'b'));
  TMCDBurner burner;
  IsoWriterKit::AddSources(burner, {dir.file("s")});
  burner.Prepare();
  int blocks = 0;
  burner.OnISOWriteProgress = [&](TMCDBurner& sender, int32_t) {
    ++blocks;
    sender.Abort();
  };
  EXPECT_EQ(burner.WriteImage(dir.file("x.iso")), 0);
  EXPECT_EQ(blocks, 1);
  EXPECT_FALSE(fs::exists(dir.file("x.iso")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "only the source folder is left";
}

}  // namespace
