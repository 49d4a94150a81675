// File collection: masks grouped by folder, hidden and linked folders, store-
// folders mode and the attribute filters, checked against the files made.
#include "Exe/Archive/Engine/dozFileScan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

// Runs TdozFileScan over a small folder tree made anew for each test and compares the paths it
// found. Scan turns patterns into full paths, applies the test's settings after SetFileSpec and
// before the scan, and returns what Found makes of the file list: paths without the root, sorted,
// so that expectations hold whatever order the folders are read in. One file lies in a hidden
// folder, which the default settings leave out.
class FileScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.txt", "b.doc", "noext", "sub/c.txt", ".hidden/d.txt", "sub/deeper/e.txt"})
      TestKit::WriteFile(dir.file(std::string("tree/") + name), name);
    fs::create_directories(dir.file("tree/empty"));
  }
  // Folder-relative paths the scan found (folders end with "/").
  std::vector<std::string> Found(TdozFileScan& scan) {
    std::vector<std::string> found;
    const std::string root = dir.file("tree/");
    for (size_t i = 0; i < scan.Files.Count(); ++i)
      found.push_back((scan.Files[i].Folder + scan.Files[i].FileName).substr(root.size()));
    std::sort(found.begin(), found.end());
    return found;
  }
  std::vector<std::string> Scan(const std::vector<std::string>& patterns, const std::function<void(TdozFileScan&)>& setup = nullptr) {
    TdozFileScan scan;
    std::vector<std::string> full;
    for (const std::string& pattern : patterns) full.push_back(dir.file("tree/" + pattern));
    scan.SetFileSpec(full);
    if (setup) setup(scan);
    scan.Scan();
    return Found(scan);
  }
  TestKit::TempDir dir;
};

using Paths = std::vector<std::string>;

TEST_F(FileScanTest, StarDotStarCollectsTheSameAsStar) {
  EXPECT_EQ(Scan({"*.*"}), Scan({"*"}));
  EXPECT_EQ(Scan({"*"}), (Paths{"a.txt", "b.doc", "noext", "sub/c.txt", "sub/deeper/e.txt"}));
}

TEST_F(FileScanTest, SpecificationsOfOneFolderAreScannedOnceWithMergedMasks) {
  int groups = 0;
  const Paths found = Scan({"*.txt", "*", "a.txt"}, [&](TdozFileScan& scan) {
    scan.OnRootDirChange = [&](TdozFileScan&, const std::string&) { ++groups; };
  });
  // One root folder event for three specifications shows that they became one group; a.txt fits
  // all three masks and is still listed once.
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(found, (Paths{"a.txt", "b.doc", "noext", "sub/c.txt", "sub/deeper/e.txt"}));
  EXPECT_EQ(Scan({"*.txt"}, [](TdozFileScan& s) { s.RecurseDirs = false; }), (Paths{"a.txt"}));
}

TEST_F(FileScanTest, HiddenFoldersOnlyWhenAskedAndLinkedFoldersNever) {
  // If the scan followed the link, the files of sub would turn up a second time below link/.
  fs::create_directory_symlink(dir.file("tree/sub"), dir.file("tree/link"));
  EXPECT_EQ(Scan({"d.txt"}), Paths{});
  EXPECT_EQ(Scan({"d.txt"}, [](TdozFileScan& s) { s.IncludeHiddenDirs = true; }), (Paths{".hidden/d.txt"}));
  const Paths all = Scan({"*"});
  EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const std::string& p) { return p.rfind("link", 0) == 0; }));
}

TEST_F(FileScanTest, StoreFoldersOffersEachFolderOnceWithItsSlash) {
  std::vector<std::string> folders;
  TdozFileScan scan;
  scan.SetFileSpec({dir.file("tree/*")});
  scan.StoreFolders = true;
  scan.FileCallback = [&](const std::string& folder, void*, const TFindData& found) {
    if (found.IsFolder()) folders.push_back(folder.substr(dir.file("tree/").size()));
    return true;
  };
  scan.Scan();
  std::sort(folders.begin(), folders.end());
  // The hidden folder is left out as in the file lists, and the root itself is not offered.
  EXPECT_EQ(folders, (Paths{"empty/", "sub/", "sub/deeper/"}));
  EXPECT_EQ(scan.FilesCount, 5) << "folders are not counted";
}

TEST_F(FileScanTest, AttributeFilters) {
  EXPECT_TRUE(TdozFileScan::AttributesAccepted(0x2000, {})) << "not content indexed passes any filter";
  EXPECT_TRUE(TdozFileScan::AttributesAccepted(0x80, {fsZeroAttr}));
  EXPECT_FALSE(TdozFileScan::AttributesAccepted(0x02, {fsZeroAttr, fsArchive}));
  // 0x420 is the reparse point bit 0x400 with the archive bit 0x20: one listed attribute is enough
  // to reject, whatever else is set.
  EXPECT_TRUE(TdozFileScan::AttributesRejected(0x420, {fsReparsePoints}));
  EXPECT_FALSE(TdozFileScan::AttributesRejected(0x20, {fsReparsePoints}));
}

TEST_F(FileScanTest, BackslashIsPartOfALocalName) {
  // The C++ literal holds one backslash, so this is a single file in tree, not y.txt in a folder
  // x.
  TestKit::WriteFile(dir.file("tree/x\\y.txt"), "z");
  const Paths found = Scan({"x*"});
  EXPECT_EQ(found, (Paths{"x\\y.txt"}));
}

}  // namespace
