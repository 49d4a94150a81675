// Hand-built images: the reader must end damaged ones with an exception,
// never with a read outside its buffers or a walk that does not end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <random>

#include "Archive/ISOReadLib/IsoImageKit.h"
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"
#include "TestKit/TestKit.h"

namespace {

using IsoKit::Builder;
using IsoKit::Record;
using TestKit::TempDir;

std::string Write(const TempDir& dir, const Builder& b) {
  const std::string path = dir.file("crafted.iso");
  TestKit::WriteFile(path, b.Bytes());
  return path;
}

std::string OpenError(const std::string& path) {
  try {
    TISOImage image(path);
    image.Open();
  } catch (const EISOError& e) {
    return e.what();
  }
  return "";
}

// Root at sector 18 (PVD 16, terminator 17) holding the given records.
Builder WithRoot(const std::string& rootRecords, uint32_t rootLength = 2048) {
  Builder b;
  b.Descriptor(1, 18, rootLength);
  b.Terminator();
  b.Add(Record(18, 2048, 2, std::string(1, '\0')) + Record(18, 2048, 2, std::string(1, '\1')) +
        rootRecords);
  return b;
}

struct Case {
  const char* what;
  Builder image;
  const char* error;
};

TEST(DamagedImage, EachEndsInAnException) {
  TempDir dir;
  // "." and ".." take 68 bytes, seven records of 254 bytes follow: the next
  // record starts at 1846, and its identifier runs past the sector.
  std::string chain;
  for (int i = 0; i < 7; ++i) chain += Record(30, 1, 0, std::string(221, char('A' + i)));
  Builder nameOverRun = WithRoot(chain);
  nameOverRun.sectors[18].replace(1846, 33, Record(0, 0, 0, "").substr(0, 33));
  nameOverRun.sectors[18][1846 + 32] = char(255);

  Builder noDescriptor;
  noDescriptor.Terminator();
  noDescriptor.Add();

  Builder noTerminator;
  noTerminator.Descriptor(1, 18, 2048);

  const Case cases[] = {
      {"identifier runs past the sector", nameOverRun,
       "directory record runs past the end of its sector"},
      {"folder leads back to the root", WithRoot(Record(18, 2048, 2, "LOOP")),
       "folder extent is used twice"},
      {"two folders share one extent",
       [] {
         Builder b = WithRoot(Record(19, 2048, 2, "A") + Record(19, 2048, 2, "B"));
         b.Add(Record(19, 2048, 2, std::string(1, '\0')));
         return b;
       }(),
       "folder extent is used twice"},
      {"neither primary nor supplementary descriptor", noDescriptor,
       "no primary volume descriptor found!"},
      {"descriptor set without terminator", noTerminator, "Stream read error"},
      {"root extent past the end of the image", WithRoot(Record(900, 2048, 2, "FAR")),
       "Stream read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OpenError(Write(dir, c.image)), c.error);
  }
}

size_t OpenDescriptors() {
  return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                              std::filesystem::directory_iterator()));
}

// Files that are no image, or too short to be one, are refused without
// keeping their file open.
TEST(DamagedImage, RefusedFilesAreClosed) {
  TempDir dir;
  const std::string notAnImage = dir.file("text.iso");
  TestKit::WriteFile(notAnImage, std::string(40000, 'x'));
  const std::string tooShort = dir.file("short.iso");
  TestKit::WriteFile(tooShort, "CD001");
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 20; ++i) {
    EXPECT_NE(OpenError(notAnImage), "");
    EXPECT_EQ(OpenError(tooShort), "unkown image format!");
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// A record with Rock Ridge entries after its identifier.
std::string WithSystemUse(std::string record, const std::string& systemUse) {
  record += systemUse;
  record[0] = char(record.size());
  return record;
}

std::string Continuation(uint32_t sector, uint32_t offset, uint32_t length) {
  std::string entry = std::string("CE") + char(28) + char(1) + std::string(24, '\0');
  IsoKit::PutBothEndian(entry, 4, sector, 4);
  IsoKit::PutBothEndian(entry, 12, offset, 4);
  IsoKit::PutBothEndian(entry, 20, length, 4);
  return entry;
}

std::string ChildLink(uint32_t sector) {
  std::string entry = std::string("CL") + char(12) + char(1) + std::string(8, '\0');
  IsoKit::PutBothEndian(entry, 4, sector, 4);
  return entry;
}

// Root at sector 18 whose "." record says that records carry Rock Ridge
// entries; sector 19 holds `aside` (continuation areas, a folder).
Builder WithRockRidgeRoot(const std::string& rootRecords, const std::string& aside) {
  Builder b;
  b.Descriptor(1, 18, 2048);
  b.Terminator();
  const std::string sharing = std::string("SP") + char(7) + char(1) + "\xBE\xEF" + char(0);
  b.Add(WithSystemUse(Record(18, 2048, 2, std::string(1, '\0')), sharing) +
        Record(18, 2048, 2, std::string(1, '\1')) + rootRecords);
  b.Add(aside);
  return b;
}

TEST(DamagedImage, DamagedRockRidgeEntriesEndInAnException) {
  TempDir dir;
  const std::string name = std::string("NM") + char(6) + char(1) + char(0) + "x";
  const std::string file = Record(40, 0, 0, "F.TXT;1");
  const Case cases[] = {
      {"continuation area past the end of the image",
       WithRockRidgeRoot(WithSystemUse(file, name + Continuation(900, 0, 100)), ""), "Stream read error"},
      {"continuation area runs past its sector",
       WithRockRidgeRoot(WithSystemUse(file, name + Continuation(19, 2000, 100)), ""),
       "Rock Ridge continuation area is damaged"},
      {"continuation areas lead round in a loop",
       WithRockRidgeRoot(WithSystemUse(file, name + Continuation(19, 0, 28)), Continuation(19, 0, 28)),
       "Rock Ridge continuation area is damaged"},
      {"child link leads to no folder", WithRockRidgeRoot(WithSystemUse(file, ChildLink(19)), ""),
       "Rock Ridge child link leads to no folder"},
      {"child link leads back to the root", WithRockRidgeRoot(WithSystemUse(file, ChildLink(18)), ""),
       "folder extent is used twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OpenError(Write(dir, c.image)), c.error);
  }
}

TEST(DamagedImage, DeeplyNestedFoldersEndInAnException) {
  TempDir dir;
  Builder b;
  b.Descriptor(1, 18, 2048);
  b.Terminator();
  const uint32_t levels = TISOImage::kMaxFolderDepth + 2;
  for (uint32_t i = 0; i < levels; ++i) b.Add(Record(18 + i + 1, 2048, 2, "D"));
  EXPECT_EQ(OpenError(Write(dir, b)), "folders are nested too deeply");
}

TEST(DamagedImage, FileDataPastTheEndFailsAndLeavesNoOutput) {
  TempDir dir;
  const std::string path = Write(dir, WithRoot(Record(19, 10000, 0, "F.TXT;1")));
  TISOImage image(path);
  ASSERT_TRUE(image.Open());
  const TFileEntry* file = IsoKit::FindFile(image, "F.TXT");
  ASSERT_NE(file, nullptr);
  EXPECT_THROW(image.ExtractFile(file, dir.file("out")), EISOReadError);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST(DamagedImage, ZeroPaddedExtentOfSeveralSectorsListsEachRecordOnce) {
  TempDir dir;
  // Three sectors of root records, each sector ending in zero bytes.
  Builder b;
  b.Descriptor(1, 18, 3 * 2048);
  b.Terminator();
  std::string first = Record(18, 6144, 2, std::string(1, '\0')) +
                      Record(18, 6144, 2, std::string(1, '\1'));
  for (int i = 0; i < 20; ++i) first += Record(30, 1, 0, "A" + std::to_string(10 + i) + ".;1");
  b.Add(first);
  b.Add(Record(30, 1, 0, "B.;1") + Record(21, 0, 2, "EMPTYDIR"));
  b.Add(Record(30, 1, 0, "C.;1") + Record(30, 0, 0, "ZERO.;1"));
  for (int i = 0; i < 10; ++i) b.Add("x");
  TISOImage image(Write(dir, b));
  ASSERT_TRUE(image.Open());
  const auto tree = IsoKit::DumpTree(image);
  EXPECT_EQ(tree.size(), 24u);
  EXPECT_EQ(std::count(tree.begin(), tree.end(), "B. 1"), 1);
  EXPECT_EQ(std::count(tree.begin(), tree.end(), "ZERO. 0"), 1);
  EXPECT_EQ(std::count(tree.begin(), tree.end(), "EMPTYDIR/"), 1);
  EXPECT_EQ(std::count(tree.begin(), tree.end(), "C. 1"), 1);
}

// A record length of zero ends the sector's records: what the maker left
// in the rest of the sector is no record, even where it looks like one.
TEST(DamagedImage, LeftoversInTheUnusedTailOfASectorAreNoRecords) {
  TempDir dir;
  Builder b = WithRoot(Record(30, 1, 0, "A.;1"));
  // The records end at 106; a walk in steps of 33 through the tail would meet 436.
  b.sectors[18].replace(436, 44, Record(30, 1, 0, "STRAY.TXT;1"));
  for (int i = 0; i < 12; ++i) b.Add("x");
  TISOImage image(Write(dir, b));
  ASSERT_TRUE(image.Open());
  EXPECT_EQ(IsoKit::DumpTree(image), std::vector<std::string>{"A. 1"});
}

// A file whose last record says that another follows, where the next record
// is another file's or the folder ends: it lists with the extents it has,
// but extracting it fails and leaves nothing, while its neighbour comes out.
TEST(DamagedImage, FileWhoseRecordsEndBeforeItsLastExtentFailsAlone) {
  TempDir dir;
  const uint32_t at = IsoKit::kFirstDataSector;
  Builder b = IsoKit::ImageWithRoots(
      {{{"CUT.BIN", at, 2048, 0x80}, {"NEXT.TXT", at + 1, 4, 0}, {"END.BIN", at, 2048, 0x80}}}, true);
  b.Put(at, std::string(2048, 'c'));
  b.Put(at + 1, "next");
  TISOImage image(Write(dir, b));
  ASSERT_TRUE(image.Open());
  EXPECT_EQ(IsoKit::DumpTree(image), (std::vector<std::string>{"CUT.BIN 2048", "END.BIN 2048", "NEXT.TXT 4"}));
  for (const char* name : {"CUT.BIN", "END.BIN"}) {
    SCOPED_TRACE(name);
    try {
      image.ExtractFile(IsoKit::FindFile(image, name), dir.file("out"));
      ADD_FAILURE() << "no exception";
    } catch (const EISOError& e) {
      EXPECT_STREQ(e.what(), "file's last extent is missing");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  }
  ASSERT_TRUE(image.ExtractFile(IsoKit::FindFile(image, "NEXT.TXT"), dir.file("out")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out")), "next");
}

// An extent that runs past the end of the image, even by one byte, fails
// its file before any of the file's data is written.
TEST(DamagedImage, FileWithAnExtentPastTheEndFailsBeforeWriting) {
  TempDir dir;
  const uint32_t at = IsoKit::kFirstDataSector;
  // The image ends with the second extent's one sector.
  const auto withSecondExtentOf = [&](uint32_t length) {
    Builder b = IsoKit::ImageWithRoots({{{"BIG.BIN", at, 4096, 0x80}, {"BIG.BIN", at + 2, length, 0}}}, true);
    b.Put(at, std::string(4096, 'a') + std::string(2048, 'b'));
    return Write(dir, b);
  };
  {
    TISOImage image(withSecondExtentOf(2048));
    ASSERT_TRUE(image.Open());
    ASSERT_TRUE(image.ExtractFile(IsoKit::FindFile(image, "BIG.BIN"), dir.file("whole")));
    EXPECT_EQ(TestKit::ReadFile(dir.file("whole")), std::string(4096, 'a') + std::string(2048, 'b'));
  }
  TISOImage image(withSecondExtentOf(2049));
  ASSERT_TRUE(image.Open());
  EXPECT_EQ(IsoKit::DumpTree(image), std::vector<std::string>{"BIG.BIN 6145"});
  const TFileEntry* file = IsoKit::FindFile(image, "BIG.BIN");
  const int fd = ::open(dir.file("written").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_THROW(image.CopyFile(*file, fd), EISOReadError);
  ::close(fd);
  EXPECT_EQ(std::filesystem::file_size(dir.file("written")), 0u);
  EXPECT_THROW(image.ExtractFile(file, dir.file("out")), EISOReadError);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

// Extracts every file of the tree; damaged data may raise.
void ExtractAll(TISOImage& image, const TDirectoryEntry* folder, const std::string& out) {
  for (int i = 0; i < folder->DirectoryCount(); ++i) ExtractAll(image, folder->Directories(i), out);
  for (int i = 0; i < folder->FileCount(); ++i) image.ExtractFile(folder->Files(i), out);
}

TEST(DamagedImage, RandomlyDamagedImagesOnlyRaiseReaderErrors) {
  TempDir dir;
  Builder good = WithRoot(Record(19, 2048, 2, "SUB") + Record(21, 3000, 0, "A.TXT;1") +
                          Record(23, 10, 0, "B.;1"));
  good.Add(Record(19, 2048, 2, std::string(1, '\0')) + Record(18, 2048, 2, std::string(1, '\1')) +
           Record(20, 2048, 2, "DEEP") + Record(23, 5, 0, "C.;1"));
  good.Add(Record(20, 2048, 2, std::string(1, '\0')) + Record(19, 2048, 2, std::string(1, '\1')) +
           Record(23, 1, 0, "D.;1"));
  for (int i = 0; i < 6; ++i) good.Add(std::string(2048, char('a' + i)));
  const std::string bytes = good.Bytes();
  std::mt19937 random(22);
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = bytes;
    const int changes = 1 + round % 8;
    for (int c = 0; c < changes; ++c) {
      const size_t at = 16 * 2048 + random() % (damaged.size() - 16 * 2048);
      damaged[at] = char(random());
    }
    if (round % 10 == 0) damaged.resize(random() % damaged.size());
    const std::string path = dir.file("damaged.iso");
    TestKit::WriteFile(path, damaged);
    try {
      TISOImage image(path);
      if (image.Open()) ExtractAll(image, image.Tree()->Root(), dir.file("out"));
    } catch (const EISOError&) {
    }
  }
}

}  // namespace
