// Header lists of the extractors and of the update engine.
#include <gtest/gtest.h>

#include <cstring>

#include "Exe/Archive/Engine/dozHeaders.h"

namespace {

// Lists take records in a layout the caller defines, so ReadRecord has to name the same struct
// that AddRecordAs or WriteRecord stored.
struct ZipEntryRecord {  // the ZIP extractor's layout of a list record
  uint32_t Attributes;
  uint16_t Disk;
  int64_t Offset;
};

TEST(HeaderListTest, NewAndClearedListsAreEmpty) {
  TUnBaseHeaderObj list;
  list.InitList();
  EXPECT_EQ(list.RecordCount, 0u);
  EXPECT_FALSE(list.HasExtras());
  const uint8_t header[46] = {1, 2, 3};
  ASSERT_TRUE(list.AddRecordAs(ZipEntryRecord{0x20, 1, 100}, header, sizeof header));
  ASSERT_TRUE(list.AddRecordAs(ZipEntryRecord{0x10, 1, 200}, header, sizeof header));
  EXPECT_EQ(list.RecordCount, 2u);
  // ClearList must drop the extra blocks along with the records. Afterwards index 0 is out of
  // range, and GetRecord reports that by throwing, not by returning null.
  list.ClearList();
  EXPECT_EQ(list.RecordCount, 0u);
  EXPECT_FALSE(list.HasExtras());
  EXPECT_THROW(list.GetRecord(0), std::out_of_range);
}

TEST(HeaderListTest, ExtraBlocksOnlyWithALength) {
  TUnBaseHeaderObj list;
  list.InitList();
  const uint8_t header[4] = {9, 8, 7, 6};
  // An extra block is stored only when there is both a pointer and a non-zero length. These two
  // calls each lack one of them, yet both still add their record.
  ASSERT_TRUE(list.AddRecordAs(ZipEntryRecord{}, header, 0));
  ASSERT_TRUE(list.AddRecordAs(ZipEntryRecord{}, nullptr, 4));
  EXPECT_EQ(list.RecordCount, 2u);
  EXPECT_FALSE(list.HasExtras());
  ASSERT_TRUE(list.AddRecordAs(ZipEntryRecord{}, header, 4));
  ASSERT_EQ(list.ExtraList.size(), 1u);
  // GetExtra counts stored blocks, not records: block 0 here came with the third record.
  EXPECT_EQ(list.GetExtra(0), std::vector<uint8_t>(header, header + 4));
}

TEST(HeaderListTest, RecordsChangedThroughGetRecordStayChangedAndInPlace) {
  TUnBaseHeaderObj list;
  list.InitList();
  ASSERT_TRUE(list.AddRecordAs(ZipEntryRecord{0x20, 1, 42}));
  // This pointer is taken before 10,000 further records are added, so the later comparison fails
  // if growth relocates existing records.
  TUnBaseRecord* first = list.GetRecord(0);
  list.WriteRecord(0, ZipEntryRecord{0x21, 3, 4242});
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(list.AddRecordAs(ZipEntryRecord{0, 0, i}));
  EXPECT_EQ(list.GetRecord(0), first);  // no move while the list grows
  const auto back = list.ReadRecord<ZipEntryRecord>(0);
  EXPECT_EQ(back.Attributes, 0x21u);
  EXPECT_EQ(back.Disk, 3);
  EXPECT_EQ(back.Offset, 4242);
  // Record 0 was there before the loop, so the record added with i sits at index i + 1, and index
  // 10000 holds 9999.
  EXPECT_EQ(list.ReadRecord<ZipEntryRecord>(10000).Offset, 9999);
}

TEST(HeaderListTest, AppendCopyAddsToACollector) {
  TUnBaseHeaderObj source, collector;
  source.InitList();
  collector.InitList();
  ASSERT_TRUE(source.AddRecordAs(ZipEntryRecord{7, 7, 7}));
  EXPECT_TRUE(AppendCopy(collector, *source.GetRecord(0)));
  EXPECT_EQ(collector.RecordCount, 1u);
  EXPECT_EQ(collector.ReadRecord<ZipEntryRecord>(0).Offset, 7);
  source.WriteRecord(0, ZipEntryRecord{1, 1, 1});
  EXPECT_EQ(collector.ReadRecord<ZipEntryRecord>(0).Offset, 7);  // a copy
}

TEST(CompressHeaderListTest, NamesRootLengthsAndRecordsBelongTogether) {
  TCompressHeaderObj list;
  list.InitList();
  TCompressFileInfo info;
  info.SourcePath = "/home/u/a.txt";
  info.Comment = "first";
  const uint8_t central[46] = {0x50, 0x4B, 1, 2};
  // The root length 8 is the length of "/home/u/", the part of SourcePath that precedes the stored
  // name "a.txt".
  ASSERT_TRUE(list.AddEntry(info, sizeof central, 8, central, "a.txt"));
  info.SourcePath = "/home/u/b.txt";
  // The same info object is reused, so record 0 keeps its comment "first" only if AddEntry copied
  // it.
  info.Comment.clear();
  ASSERT_TRUE(list.AddEntry(info, sizeof central, 8, central, "b.txt"));
  // Set by hand so that the check after ClearList can show the flag being reset.
  list.ListChanged = true;

  ASSERT_EQ(list.RecordCount, 2u);
  EXPECT_EQ(list.NameList[1], "b.txt");
  EXPECT_EQ(list.RootLengthList[1], 8);
  EXPECT_EQ(list.GetRecord(0)->Comment, "first");
  EXPECT_EQ(list.GetRecord(1)->SourcePath, "/home/u/b.txt");
  EXPECT_EQ(list.GetExtra(1).size(), 46u);

  list.ClearList();
  EXPECT_EQ(list.RecordCount, 0u);
  EXPECT_TRUE(list.NameList.empty());
  EXPECT_TRUE(list.RootLengthList.empty());
  EXPECT_FALSE(list.HasExtras());
  EXPECT_FALSE(list.ListChanged);
}

TEST(EngineExceptionTest, CarriesTextAndNumber) {
  try {
    throw E_RAISE("disk full", 25160);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "disk full");
    // The cast to a reference throws std::bad_cast if the caught object is not an E_RAISE, which
    // fails the test.
    EXPECT_EQ(dynamic_cast<const E_RAISE&>(e).ECode(), 25160);
  }
}

}  // namespace
