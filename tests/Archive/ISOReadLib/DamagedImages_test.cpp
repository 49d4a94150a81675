// Hand-built images: the reader must end damaged ones with an exception,
// never with a read outside its buffers or a walk that does not end.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <random>

#include "Archive/ISOReadLib/IsoImageKit.h"
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"
#include "TestKit/TestKit.h"

namespace {

using TestKit::TempDir;

void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// A directory record with the given identifier (flags 2 = folder).
std::string Record(uint32_t location, uint32_t length, uint8_t flags, const std::string& id) {
  std::string r(33, '\0');
  r += id;
  if (id.size() % 2 == 0) r += '\0';
  r[0] = char(r.size());
  PutLe32(r, 2, location);
  PutLe32(r, 10, length);
  r[18] = 100;  // 2000-01-01
  r[19] = 1;
  r[20] = 1;
  r[25] = char(flags);
  r[32] = char(id.size());
  return r;
}

// Sectors 0-15 zero, then the descriptors, then whatever the test puts.
struct Builder {
  std::vector<std::string> sectors = std::vector<std::string>(16, std::string(2048, '\0'));

  size_t Add(const std::string& content = "") {
    std::string s = content;
    s.resize(2048, '\0');
    sectors.push_back(s);
    return sectors.size() - 1;
  }
  void Descriptor(uint8_t type, uint32_t rootLocation, uint32_t rootLength) {
    std::string d(2048, '\0');
    d[0] = char(type);
    d.replace(1, 5, "CD001");
    d[6] = 1;
    d.replace(156, 34, Record(rootLocation, rootLength, 2, std::string(1, '\0')));
    Add(d);
  }
  void Terminator() {
    std::string t(2048, '\0');
    t[0] = char(255);
    t.replace(1, 5, "CD001");
    Add(t);
  }
  std::string Bytes() const {
    std::string all;
    for (const auto& s : sectors) all += s;
    return all;
  }
};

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

TEST(DamagedImage, EachEndsInAnException) {
  TempDir dir;
  struct Case {
    const char* what;
    Builder image;
    const char* error;
  };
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
