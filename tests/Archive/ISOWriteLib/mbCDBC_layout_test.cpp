// Where the writer puts every structure of an image.
#include <gtest/gtest.h>

#include "Archive/ISOWriteLib/IsoWriterKit.h"
#include "Exe/Archive/ISOWriteLib/mbCDBC.h"
#include "TestKit/TestKit.h"

namespace {

using IsoWriterKit::RecordsAt;
using TestKit::TempDir;
using TestKit::WriteFile;

const IsoWriterKit::Record* Named(const std::vector<IsoWriterKit::Record>& records,
                                  const std::string& id) {
  for (const auto& r : records)
    if (r.id == id) return &r;
  return nullptr;
}

TEST(ISOLayout, OneSmallFile) {
  TempDir dir;
  WriteFile(dir.file("a.txt"), "1");
  TMCDBurner burner;
  burner.InsertFile("\\", dir.file("a.txt"), false);
  burner.Prepare();
  // 16 PVD, 17 Joliet, 18 terminator, 19/20 ISO path tables, 21/22 Joliet ones.
  EXPECT_EQ(burner.IsoDirectoryArea(), 23);
  EXPECT_EQ(burner.JolietDirectoryArea(), 24);
  EXPECT_EQ(burner.FirstFileSector(), 150);
  EXPECT_EQ(burner.VolumeSpaceSize(), 151);
  EXPECT_EQ(burner.ImageSize(), 300) << "the post-gap counts at least 300 sectors";
  burner.WritePostGap = false;
  EXPECT_EQ(burner.ImageSize(), 151);
  EXPECT_EQ(burner.SystemArea().size(), 150u * 2048);
  const auto root = RecordsAt(burner.SystemArea(), 23, 2048);
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[2].id, "A.TXT;1");
  EXPECT_EQ(root[2].extent, 150u);
  EXPECT_EQ(root[2].length, 1u);
  const auto joliet = RecordsAt(burner.SystemArea(), 24, 2048);
  ASSERT_EQ(joliet.size(), 3u);
  EXPECT_EQ(joliet[2].id, std::string("\0a\0.\0t\0x\0t\0;\0" "1", 14));
  EXPECT_EQ(joliet[2].extent, 150u);

  ASSERT_EQ(burner.WriteImage(dir.file("x.iso")), 1);
  const std::string image = TestKit::ReadFile(dir.file("x.iso"));
  ASSERT_EQ(image.size(), 151u * 2048);
  EXPECT_EQ(image.substr(150 * 2048), "1" + std::string(2047, '\0'));
}

TEST(ISOLayout, FileSizesTakeWholeSectorsAndEmptyFilesNone) {
  TempDir dir;
  WriteFile(dir.file("s/a2048"), std::string(2048, 'a'));
  WriteFile(dir.file("s/b2049"), std::string(2049, 'b'));
  WriteFile(dir.file("s/c0"), "");
  WriteFile(dir.file("s/d1"), "d");
  TMCDBurner burner;
  IsoWriterKit::AddSources(burner, {dir.file("s")});
  burner.Prepare();
  const int64_t first = burner.FirstFileSector();
  EXPECT_EQ(burner.VolumeSpaceSize(), first + 1 + 2 + 1);
  const TDEntry* folder = burner.FindDir("\\s");
  ASSERT_NE(folder, nullptr);
  const auto records = RecordsAt(burner.SystemArea(), burner.IsoDirectoryArea() + folder->IsoSector,
                                 uint32_t(folder->IsoExtentSize));
  ASSERT_NE(Named(records, "A2048.;1"), nullptr);
  EXPECT_EQ(Named(records, "A2048.;1")->extent, first);
  EXPECT_EQ(Named(records, "B2049.;1")->extent, first + 1);
  EXPECT_EQ(Named(records, "C0.;1")->extent, 0u);
  EXPECT_EQ(Named(records, "C0.;1")->length, 0u);
  EXPECT_EQ(Named(records, "D1.;1")->extent, first + 3);
  // The folder's own record in the root points at its extent.
  const auto root = RecordsAt(burner.SystemArea(), burner.IsoDirectoryArea(), 2048);
  EXPECT_EQ(Named(root, "S")->extent, burner.IsoDirectoryArea() + folder->IsoSector);
  EXPECT_EQ(Named(root, "S")->flags, 2);
}

TEST(ISOLayout, FolderExtentGrowsBySectorsAsRecordsFill) {
  // ISO records of "Annnn.TXT;1" take 44 bytes: "." and ".." plus 45 of them
  // fill 2048 bytes exactly.
  for (const int count : {45, 46}) {
    TempDir dir;
    for (int i = 0; i < count; ++i) WriteFile(dir.file("s/A" + std::to_string(1000 + i) + ".TXT"), "x");
    TMCDBurner burner;
    IsoWriterKit::AddSources(burner, {dir.file("s")});
    burner.Prepare();
    const TDEntry* folder = burner.FindDir("\\s");
    EXPECT_EQ(folder->IsoExtentSize, count == 45 ? 2048 : 4096) << count;
    const auto records = RecordsAt(burner.SystemArea(), burner.IsoDirectoryArea() + folder->IsoSector,
                                   uint32_t(folder->IsoExtentSize));
    EXPECT_EQ(records.size(), size_t(count + 2));
    if (count == 46) {
      EXPECT_EQ(records.back().offset, 2048u) << "the record that does not fit starts the next sector";
    }
  }
}

TEST(ISOLayout, PathTableOfTwoWholeSectors) {
  // 10 + 6 * (8 + 8) + 285 * (8 + 6) = 4096 bytes.
  TMCDBurner burner;
  for (int i = 0; i < 6; ++i) ASSERT_NE(burner.ForceDir("\\D" + std::to_string(1000000 + i)), nullptr);
  for (int i = 0; i < 285; ++i) ASSERT_NE(burner.ForceDir("\\E" + std::to_string(10000 + i)), nullptr);
  burner.Prepare();
  EXPECT_EQ(burner.IsoPathTableSize(), 4096);
  const int64_t isoTables = 2 * 2;
  const int64_t jolietTables = 2 * ((burner.JolietPathTableSize() + 2047) / 2048);
  EXPECT_EQ(burner.IsoDirectoryArea(), 19 + isoTables + jolietTables);
  const std::string& area = burner.SystemArea();
  // The big-endian table starts two sectors after the little-endian one.
  const uint32_t lSector = IsoWriterKit::Le32(area, 16 * 2048 + 140);
  EXPECT_EQ(lSector, 19u);
  EXPECT_EQ(uint8_t(area[16 * 2048 + 151]), 21u);
}

TEST(ISOLayout, FoldersAreNumberedByParentNumberAsNumbers) {
  TMCDBurner burner;
  burner.Clear(600000, 20000);
  for (int i = 0; i < 10010; ++i) ASSERT_NE(burner.ForceDir("\\F" + std::to_string(100000 + i)), nullptr);
  // Sub-folders of folders whose numbers pass 10,000, added in reverse.
  for (int i = 10009; i >= 9990; --i)
    ASSERT_NE(burner.ForceDir("\\F" + std::to_string(100000 + i) + "\\SUB"), nullptr);
  burner.Prepare();
  const auto& order = burner.PathTableOrder();
  ASSERT_EQ(order.size(), 10011u + 20u);
  for (size_t i = 1; i < order.size(); ++i) {
    EXPECT_EQ(order[i]->Number, int32_t(i + 1));
    EXPECT_LT(order[i]->Parent->Number, order[i]->Number);
    EXPECT_LE(order[i - 1]->Parent->Number, order[i]->Parent->Number) << i;
  }
  // Within one parent, by ISO name.
  EXPECT_EQ(order[1]->IsoName, "F100000");
  EXPECT_EQ(order[10010]->IsoName, "F110009");
}

TEST(ISOLayout, KoreanFolderNameIsTwoBytesPerCharacterInJolietRecords) {
  TempDir dir;
  WriteFile(dir.file("s/한글폴더/a.txt"), "a");
  TMCDBurner burner;
  IsoWriterKit::AddSources(burner, {dir.file("s")});
  burner.Prepare();
  const TDEntry* s = burner.FindDir("\\s");
  const auto records = RecordsAt(burner.SystemArea(), burner.JolietDirectoryArea() + s->JolietSector,
                                 uint32_t(s->JolietExtentSize));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].id, std::string("\xD5\x5C\xAE\x00\xD3\xF4\xB3\x54", 8));
  EXPECT_EQ(records[2].flags, 2);
}

TEST(ISOLayout, DescriptorsCarryTheirFields) {
  TMCDBurner burner;
  burner.IdVolume = "Backup";
  burner.Prepare();
  const std::string& area = burner.SystemArea();
  const std::string pvd = area.substr(16 * 2048, 2048), svd = area.substr(17 * 2048, 2048);
  EXPECT_EQ(pvd.substr(0, 7), std::string("\1CD001\1"));
  EXPECT_EQ(svd.substr(0, 7), std::string("\2CD001\1"));
  EXPECT_EQ(area.substr(18 * 2048, 7), std::string("\xff" "CD001\1"));
  EXPECT_EQ(pvd.substr(40, 32), "BACKUP" + std::string(26, ' '));
  EXPECT_EQ(svd.substr(40, 12), std::string("\0B\0a\0c\0k\0u\0p", 12));
  EXPECT_EQ(svd.substr(52, 4), std::string("\0 \0 ", 4));
  EXPECT_EQ(svd.substr(88, 3), "%/@");
  EXPECT_EQ(pvd.substr(813, 17), std::string("1899123000000000\0", 17));
  EXPECT_EQ(pvd.substr(847, 16), std::string(16, '0'));
  EXPECT_EQ(pvd[881], 1);
  EXPECT_EQ(IsoWriterKit::Le32(pvd, 80), uint32_t(burner.VolumeSpaceSize()));
}

}  // namespace
