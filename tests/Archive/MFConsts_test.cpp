/*
 * Checks the table of compress extensions, of which only the first CompressExtCount entries are in
 * use. Table and count are global state that AddCompressExt changes, so the fixture resets them
 * before and after each test to keep the tests independent of their order.
 */
#include "Exe/Archive/MFConsts.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

QStringList UsedCompressExts() {
  QStringList used;
  for (int32_t i = 0; i < CompressExtCount; ++i) used << CompressExts[i];
  return used;
}

class CompressExtsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCompressExts(); }
  void TearDown() override { ResetCompressExts(); }
};

TEST_F(CompressExtsTest, StartsWithTheFiveCreatableTypes) {
  EXPECT_EQ(UsedCompressExts(), (QStringList{"cab", "lzh", "zip", "iso", "jar"}));
}

TEST_F(CompressExtsTest, AddingLowerCasesAndDropsOneDot) {
  AddCompressExt("RAR");
  AddCompressExt(".Tgz");
  EXPECT_EQ(UsedCompressExts(), (QStringList{"cab", "lzh", "zip", "iso", "jar", "rar", "tgz"}));
}

TEST_F(CompressExtsTest, DuplicatesAndEmptyTextsAddNothing) {
  // The comparison sees the cleaned text: ".zip" and "ZIP" both become "zip", and "." becomes
  // empty.
  for (const char* ext : {".zip", "ZIP", "", ".", "cab"}) AddCompressExt(ext);
  EXPECT_EQ(CompressExtCount, 5);
  // Only one leading dot is dropped, so "..x" is kept as ".x".
  AddCompressExt("..x");
  EXPECT_EQ(UsedCompressExts().last(), ".x");
}

TEST_F(CompressExtsTest, StopsAtEightEntries) {
  // The five starting types leave three places, so "a3" and "a4" are dropped without an error.
  for (const char* ext : {"rar", "a1", "a2", "a3", "a4"}) AddCompressExt(ext);
  EXPECT_EQ(CompressExtCount, MaxCompressExts);
  EXPECT_EQ(UsedCompressExts(),
            (QStringList{"cab", "lzh", "zip", "iso", "jar", "rar", "a1", "a2"}));
}

}  // namespace
