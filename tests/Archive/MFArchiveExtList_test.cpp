#include "Exe/Archive/MFArchiveExtList.h"

#include <gtest/gtest.h>

#include <QImage>

#include <vector>

namespace {

TEST(ExtInfosTest, HoldsTheThirtyNineRowsInOrder) {
  const char* expected[ExtInfoCount][2] = {
      {".001", "1"},  {".ace", "2"},  {".alz", "3"},  {".arc", "4"},  {".arj", "5"},
      {".b64", "6"},  {".bh", "7"},   {".bz2", "8"},  {".cab", "9"},  {".ear", "10"},
      {".egg", "39"}, {".enc", "11"}, {".gz", "12"},  {".ha", "13"},  {".ice", "14"},
      {".jar", "15"}, {".lha", "16"}, {".lzh", "17"}, {".mim", "18"}, {".mme", "19"},
      {".pak", "20"}, {".pk_", "21"}, {".pk3", "22"}, {".rar", "23"}, {".tar", "24"},
      {".tgz", "25"}, {".uu", "26"},  {".uue", "27"}, {".war", "28"}, {".wal", "29"},
      {".wsz", "30"}, {".xxe", "31"}, {".z", "32"},   {".zip", "33"}, {".zoo", "34"},
      {".iso", "35"}, {".tbz", "36"}, {".7z", "37"},  {".7zip", "38"}};
  for (int i = 0; i < ExtInfoCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ExtInfos[i].Ext, QString::fromLatin1(expected[i][0]));
    EXPECT_EQ(ExtInfos[i].IconNo, QString::fromLatin1(expected[i][1]));
  }
}

TEST(ExtInfosTest, EveryIconNumberFromOneToThirtyNineOnce) {
  std::vector<int> seen(ExtInfoCount + 1, 0);
  for (const TExtInfo& row : ExtInfos) {
    const int number = row.IconNo.toInt();
    ASSERT_GE(number, 1);
    ASSERT_LE(number, ExtInfoCount);
    ++seen[number];
  }
  for (int n = 1; n <= ExtInfoCount; ++n) EXPECT_EQ(seen[n], 1) << n;
}

TEST(ExtInfosTest, FreeExtInfoObjectsDropsCachedPictures) {
  ExtInfos[3].Cache = std::make_unique<QImage>(48, 48, QImage::Format_ARGB32);
  ExtInfos[38].Cache = std::make_unique<QImage>(48, 48, QImage::Format_ARGB32);
  FreeExtInfoObjects();
  for (const TExtInfo& row : ExtInfos) EXPECT_EQ(row.Cache, nullptr);
  EXPECT_EQ(ExtInfos[3].Ext, ".arc");  // the rows themselves stay
}

TEST(ExtInfosTest, ShellExtensionKeyPrefixes) {
  EXPECT_EQ(FileContextMenuHandlersKey, "*\\shellex\\ContextMenuHandlers\\");
  EXPECT_EQ(FolderContextMenuHandlersKey, "Folder\\shellex\\ContextMenuHandlers\\");
}

}  // namespace
