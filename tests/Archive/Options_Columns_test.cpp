/*
 * Checks which list columns each view shows and how those choices are stored. The sets are global
 * arrays of nine flags, picked by a kind number and written as one registry value per flag, named
 * by set and index. The tests change the globals or the stored values, run a load or save, and
 * look at the other side.
 */
#include "Exe/Archive/Options_Columns.h"

#include "Exe/Archive/Options_Main.h"
#include "Platform/Registry.h"
#include "tests/TestKit/TestKit.h"

#include <QStringList>

#include <cstdlib>

namespace {

using Platform::RegistryKey;
using Platform::RegistryRoot;

RegistryKey Section(const char* name) {
  return RegistryKey(RegistryRoot::CurrentUser, QStringLiteral("Software\\Mofra\\4.0\\") + QLatin1String(name));
}

// The sets outlive a test, so they are reset on both sides of it. config_ is a member and
// therefore exists before SetUp and until after TearDown.
class ColumnSetsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetColumnSets(); }
  void TearDown() override { ResetColumnSets(); }
  TestKit::ConfigDirGuard config_;
};

TEST_F(ColumnSetsTest, FreshProfileShowsTheDefaultSets) {
  LoadColumnSets();
  EXPECT_FALSE(CommonColumns);
  // By type: every column but the packed size and the type.
  EXPECT_EQ(GetColumnSet(2), (TColumnSet{true, true, false, true, false, true, true, true, true}));
  EXPECT_EQ(GetColumnSet(0), (TColumnSet{true, true, true, true, true, true, true, true, true}));
  EXPECT_EQ(GetColumnSet(1), (TColumnSet{true, true, false, true, true, true, true, false, true}));
  EXPECT_EQ(GetColumnSet(3), (TColumnSet{true, true, false, true, true, false, true, true, true}));
  EXPECT_EQ(GetColumnSet(4), (TColumnSet{true, true, true, true, true, true, true, true, true}));
  // Kind 9 is not a listed one, so this reads the common set.
  EXPECT_EQ(GetColumnSetOfKind(9), (TColumnSet{true, true, false, true, true, true, true, true, true}));
}

TEST_F(ColumnSetsTest, LoadingForcesTheNameColumnOn) {
  ASSERT_TRUE(Section("Columns").WriteString(QStringLiteral("Folder0"), QStringLiteral("0")));
  // Column 7 is off by default in this set, so only the stored "1" can turn it on.
  ASSERT_TRUE(Section("Columns").WriteString(QStringLiteral("Folder7"), QStringLiteral("1")));
  ASSERT_TRUE(Section("Columns").WriteString(QStringLiteral("Folder8"), QStringLiteral("off")));
  LoadColumnSets();
  EXPECT_TRUE(FolderColumnSet[0]);
  EXPECT_TRUE(FolderColumnSet[7]);
  EXPECT_TRUE(FolderColumnSet[8]);  // unreadable: keeps its value

  // Starts with all flags off and finds nothing stored under its name: index 0 is forced on, the
  // other eight stay as they were.
  TColumnSet set{};
  LoadColumnSet(set, QStringLiteral("Nothing"));
  EXPECT_EQ(set, (TColumnSet{true, false, false, false, false, false, false, false, false}));
}

TEST_F(ColumnSetsTest, CommonSetReplacesEveryViewButNotTheOptionsDialogKinds) {
  CommonColumns = true;
  // Addresses are compared because different sets can hold equal flags, as the defaults for kinds
  // 0 and 4 do.
  for (int kind : {-1, 0, 1, 2, 3, 4, 5, 100}) EXPECT_EQ(&GetColumnSet(kind), &CommonColumnSet) << kind;
  EXPECT_EQ(&GetColumnSetOfKind(0), &AllColumnSet);
  EXPECT_EQ(&GetColumnSetOfKind(4), &SearchColumnSet);
}

// For 5 and -1 the two lookups part: the view falls back to the search set, the dialog to the
// common set.
TEST_F(ColumnSetsTest, KindsOutsideTheListedOnes) {
  const struct {
    int kind;
    TColumnSet* view;
    TColumnSet* dialog;
  } cases[] = {
      {0, &AllColumnSet, &AllColumnSet},           {1, &FolderColumnSet, &FolderColumnSet},
      {2, &FileTypeColumnSet, &FileTypeColumnSet}, {3, &FileDateColumnSet, &FileDateColumnSet},
      {4, &SearchColumnSet, &SearchColumnSet},     {5, &SearchColumnSet, &CommonColumnSet},
      {-1, &SearchColumnSet, &CommonColumnSet},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(&GetColumnSet(c.kind), c.view) << c.kind;
    EXPECT_EQ(&GetColumnSetOfKind(c.kind), c.dialog) << c.kind;
  }
}

TEST_F(ColumnSetsTest, SaveAndLoadRoundTrip) {
  GetColumnSetOfKind(3)[5] = true;
  GetColumnSetOfKind(4)[2] = false;
  GetColumnSetOfKind(9)[8] = false;
  CommonColumns = true;
  SaveColumnSets();

  // Six sets of nine flags make 54. The CommonColumns switch is kept under Options and does not
  // count here.
  EXPECT_EQ(Section("Columns").ValueNames().size(), 54);
  EXPECT_EQ(Section("Columns").ReadString(QStringLiteral("Common0")), QStringLiteral("1"));
  EXPECT_EQ(Section("Columns").ReadString(QStringLiteral("Common8")), QStringLiteral("0"));
  EXPECT_EQ(Section("Columns").ReadString(QStringLiteral("Search2")), QStringLiteral("0"));
  EXPECT_EQ(Section("Options").ReadString(QStringLiteral("CommonColumns")), QStringLiteral("1"));

  // Without this reset the checks below would pass on values still in memory.
  ResetColumnSets();
  LoadColumnSets();
  EXPECT_TRUE(CommonColumns);
  EXPECT_TRUE(FileDateColumnSet[5]);
  EXPECT_FALSE(SearchColumnSet[2]);
  EXPECT_FALSE(CommonColumnSet[8]);
  EXPECT_EQ(AllColumnSet, (TColumnSet{true, true, true, true, true, true, true, true, true}));
}

TEST_F(ColumnSetsTest, SingleSetWritesItsNineValues) {
  SaveColumnSet(FolderColumnSet, QStringLiteral("Folder"));
  QStringList names = Section("Columns").ValueNames();
  // Sorted so that the check does not depend on the order in which names are listed.
  names.sort();
  EXPECT_EQ(names, (QStringList{"Folder0", "Folder1", "Folder2", "Folder3", "Folder4", "Folder5", "Folder6",
                                "Folder7", "Folder8"}));
  EXPECT_EQ(Section("Columns").ReadString(QStringLiteral("Folder2")), QStringLiteral("0"));
}

TEST_F(ColumnSetsTest, FailedSaveIsSilent) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("plain-file"), "x");
  // A folder cannot be created below a regular file, so the save has nowhere to write.
  setenv("MOFRA_CONFIG_DIR", dir.file("plain-file/config").c_str(), 1);  // restored by the guard
  EXPECT_NO_THROW(SaveColumnSets());
  EXPECT_NO_THROW(LoadColumnSets());
}

}  // namespace
