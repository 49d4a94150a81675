// The file-system pane's item list: kind order, the sort comparator, the size,
// attribute and date texts, parent paths and the case lookup of typed paths.
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "TestKit/TestKit.h"
#include "TestKit/UiTestKit.h"

#include <QDir>
#include <QFileInfo>

#include <string>
#include <vector>

using namespace UiTestKit;

namespace {

// Checks the records behind the file-system pane, from single texts up to whole folder listings.
// Items made by hand go through Add, Append or InsertFirst and then Sort, and the order is read
// back as names; folder and drive items come from the real file system. The browsing tests drive a
// TSysFileCarpenter, whose Show and GoUpFolder change Files, CurrentPath and SelectedRow together.
// The sort direction is one global, SysSortDescending, shared by lists and panes, so a test that
// turns it needs the fixture's reset.
TSystemFileInfo Item(const char* name, uint8_t kind, int64_t size = 0) {
  TSystemFileInfo item;
  item.Name = QString::fromUtf8(name);
  item.Kind = kind;
  item.Size = size;
  return item;
}

std::vector<QString> Names(const TSystemFileList& list) {
  std::vector<QString> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Items(i)->Name);
  return names;
}

class SystemFileList : public UiTest {
 protected:
  void TearDown() override { SysSortDescending = false; }
};

TEST(SystemFileTexts, FileSizes) {
  // Sizes below the GB range round up: 1500 bytes are 1.46 KB and give 2KB, and 1048577 bytes in
  // the short form give 2MB. Only the short form uses MB, from 1048576 bytes on; one byte less is
  // still 1,024KB. From 1073741824 bytes both forms change to GB with two decimals, rounded to the
  // nearest: 5000000000 / 1073741824 = 4.657 gives 4.66GB.
  const struct {
    bool ShortForm;
    int64_t Size;
    const char* Text;
  } kCases[] = {
      {false, 0, "0KB"},
      {false, 1, "1KB"},
      {false, 1500, "2KB"},
      {false, 1048576, "1,024KB"},
      {true, 1048576, "1MB"},
      {true, 1048575, "1,024KB"},
      {true, 1048577, "2MB"},
      {false, 1073741823, "1,048,576KB"},
      {false, 5000000000, "4.66GB"},
      {true, 1500000000, "1.40GB"},
      {true, 1073741824, "1.00GB"},
      {false, 2199023255552, "2,048.00GB"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatFileSize(c.ShortForm, c.Size), QString::fromUtf8(c.Text))
        << c.Size << (c.ShortForm ? " short" : " long");
  }
}

TEST(SystemFileTexts, AttributesAndDates) {
  EXPECT_EQ(FormatSysAttributes(0x2 | 0x4 | 0x20), QStringLiteral("HSA"));
  // Each bit adds one letter: 0x1 is R, 0x800 is C and 0x4000 is E. The folder bit 0x10 adds none,
  // so a plain folder has an empty text.
  EXPECT_EQ(FormatSysAttributes(0x1 | 0x800 | 0x4000 | 0x10), QStringLiteral("RCE"));
  EXPECT_EQ(FormatSysAttributes(0x10), QString());
  // A date of 0 means no date and gives an empty text. The last check of this test closes the
  // chain: an invalid QDateTime converts to 0.0, so it is shown as nothing.
  EXPECT_EQ(FormatSysDate(0), QString());
  const TDateTime morning = ComposeDateTime(QDate(2024, 3, 5), QTime(9, 7));
  const TDateTime afternoon = ComposeDateTime(QDate(2024, 12, 31), QTime(12, 30));
  const TDateTime midnight = ComposeDateTime(QDate(2024, 1, 1), QTime(0, 5));
  EXPECT_EQ(FormatSysDate(morning), QString::fromUtf8("2024-03-05 오전 9:07"));
  EXPECT_EQ(FormatSysDate(afternoon), QString::fromUtf8("2024-12-31 오후 12:30"));
  EXPECT_EQ(FormatSysDate(midnight), QString::fromUtf8("2024-01-01 오전 12:05"));
  EXPECT_EQ(FileTimeToLocalDateTime(QDateTime()), 0.0);
}

TEST(SystemFileTexts, ParentPaths) {
  const struct {
    const char* Path;
    const char* Parent;
  } kCases[] = {
      {"/a/b/", "/a/"}, {"/a/b", "/a/"}, {"/a", "/"}, {"/a/", "/"}, {"/", ""}, {"", ""}, {"a", ""},
  };
  // A slash at the end makes no difference to the parent, which itself ends in one. "/" and a name
  // with no slash have an empty parent, and the pane takes an empty path as the list of mounts.
  for (const auto& c : kCases) {
    EXPECT_EQ(GetParentPath(QString::fromUtf8(c.Path)), QString::fromUtf8(c.Parent)) << c.Path;
  }
}

TEST(SystemFileTexts, RealPathCaseFollowsTheFileSystem) {
  TestKit::TempDir temp;
  const QString root = QString::fromStdString(temp.path());
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Program Files/X")));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Same/same")));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Same/SAME")));
  EXPECT_EQ(GetRealPathCase(root + QStringLiteral("/program files/x")),
            root + QStringLiteral("/Program Files/X/"));
  // The walk stops at the first part that isn't there: "missing" and the "x" below it are dropped,
  // and the part found comes back without an end slash. That slash tells a full match from a
  // partial one.
  EXPECT_EQ(GetRealPathCase(root + QStringLiteral("/PROGRAM FILES/missing/x/")),
            root + QStringLiteral("/Program Files"));
  // An exact match wins over one that differs only in case.
  EXPECT_EQ(GetRealPathCase(root + QStringLiteral("/same/SAME")), root + QStringLiteral("/Same/SAME/"));
  EXPECT_EQ(GetRealPathCase(QStringLiteral("relative/path")), QString());
  EXPECT_EQ(GetRealPathCase(QStringLiteral("/")), QStringLiteral("/"));
}

TEST_F(SystemFileList, AddKeepsKindGroupsInArrivalOrder) {
  TSystemFileList list;
  // The kinds arrive mixed: Add puts an item at the end of its own group, and the groups run
  // special folders, drives, folders, files.
  list.Add(Item("f1", kSysKindFile));
  list.Add(Item("d1", kSysKindFolder));
  list.Add(Item("drive1", kSysKindDrive));
  list.Add(Item("special1", kSysKindSpecialFolder));
  list.Add(Item("f2", kSysKindFile));
  list.Add(Item("d2", kSysKindFolder));
  list.Add(Item("drive2", kSysKindDrive));
  list.Add(Item("special2", kSysKindSpecialFolder));
  EXPECT_EQ(Names(list), (std::vector<QString>{"special1", "special2", "drive1", "drive2", "d1", "d2",
                                               "f1", "f2"}));
  list.InsertFirst(Item("..", kSysKindFolder));
  list.Append(Item("last", kSysKindSpecialFolder));
  EXPECT_EQ(list.Items(0)->Name, QStringLiteral(".."));
  EXPECT_EQ(list.Items(list.Count() - 1)->Name, QStringLiteral("last"));
  // Append and InsertFirst leave the counters alone: the next folder goes
  // after the folders added with Add, counted from the front.
  list.Add(Item("d3", kSysKindFolder));
  // Two special folders, two drives and two folders were counted, so the new folder goes to index
  // 2 + 2 + 2 = 6. The ".." row has moved the others down by one, which makes that the place
  // between d1 and d2.
  EXPECT_EQ(list.Items(6)->Name, QStringLiteral("d3"));
  list.Delete(0);
  EXPECT_EQ(list.Items(0)->Name, QStringLiteral("special1"));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clear must also zero the group counters. With the old counts these items would be placed past
  // the end of the empty list.
  list.Add(Item("d4", kSysKindFolder));
  list.Add(Item("s", kSysKindSpecialFolder));
  EXPECT_EQ(Names(list), (std::vector<QString>{"s", "d4"}));
}

TEST_F(SystemFileList, SortKeepsParentAndKindsWhateverTheDirection) {
  TSystemFileList list;
  list.Append(Item("b.txt", kSysKindFile, 10));
  list.Append(Item("Zeta", kSysKindFolder));
  list.Append(Item("a.txt", kSysKindFile, 10));
  list.Append(Item("big", kSysKindFile, 500));
  list.Append(Item("..", kSysKindFolder));
  list.Append(Item("alpha", kSysKindFolder));
  // a.txt and b.txt are both 10 bytes, so the name decides between them. Names compare without
  // case: alpha comes before Zeta, though "Z" has the lower character code. ".." and the folders
  // stay ahead of the files by kind, not by size.
  list.Sort(kSysSortSize);
  EXPECT_EQ(Names(list), (std::vector<QString>{"..", "alpha", "Zeta", "a.txt", "b.txt", "big"}));
  SysSortDescending = true;
  list.Sort(kSysSortSize);
  // Turning the direction also turns the tie-break, so b.txt now precedes a.txt, while ".." stays
  // first and folders stay before files.
  EXPECT_EQ(Names(list), (std::vector<QString>{"..", "Zeta", "alpha", "big", "b.txt", "a.txt"}));
  list.Sort(kSysSortName);
  EXPECT_EQ(Names(list), (std::vector<QString>{"..", "Zeta", "alpha", "big", "b.txt", "a.txt"}));
  SysSortDescending = false;
  list.Sort(kSysSortName);
  EXPECT_EQ(Names(list), (std::vector<QString>{"..", "alpha", "Zeta", "a.txt", "b.txt", "big"}));
  // Keys outside the table leave the order as it is.
  const std::vector<QString> before = Names(list);
  // With the direction still upward, an accidental sort by name would give the same list; downward
  // it would show.
  SysSortDescending = true;
  list.Sort(7);
  EXPECT_EQ(Names(list), before);
}

TEST_F(SystemFileList, FillingMakesTheTextsOfEachKind) {
  TestKit::TempDir temp;
  TestKit::WriteFile(temp.file("data.bin"), std::string(1500, 'x'));
  TSystemFileInfo file = Item("data.bin", kSysKindFile, 1500);
  file.Path = QString::fromStdString(temp.file("data.bin"));
  file.Attributes = 0x1;
  file.DateTime = ComposeDateTime(QDate(2023, 7, 1), QTime(15, 4));
  TSystemFileList::FillInfo(file);
  EXPECT_TRUE(file.Filled);
  EXPECT_EQ(file.Strings.SizeText, QStringLiteral("2KB"));
  EXPECT_EQ(file.Strings.AttributesText, QStringLiteral("R"));
  EXPECT_EQ(file.Strings.DateText, QString::fromUtf8("2023-07-01 오후 3:04"));
  EXPECT_FALSE(file.Strings.TypeName.isEmpty());

  TSystemFileInfo folder = Item("sub", kSysKindFolder);
  folder.Path = QString::fromStdString(temp.path());
  TSystemFileList::FillInfo(folder);
  EXPECT_TRUE(folder.Strings.SizeText.isEmpty());

  TSystemFileInfo drive = Item("/", kSysKindDrive);
  drive.Path = QStringLiteral("/");
  drive.TotalSpace = 1073741824;
  drive.FreeSpace = 1500;
  TSystemFileList::FillInfo(drive);
  EXPECT_EQ(drive.Strings.TotalText, QStringLiteral("1.00GB"));
  EXPECT_EQ(drive.Strings.FreeText, QStringLiteral("2KB"));
  // No TotalSpace is set for this drive; its free space is then not written, even though it is 5.
  TSystemFileInfo emptyDrive = Item("/mnt", kSysKindDrive);
  emptyDrive.FreeSpace = 5;
  TSystemFileList::FillInfo(emptyDrive);
  EXPECT_TRUE(emptyDrive.Strings.FreeText.isEmpty());
}

TEST_F(SystemFileList, PlacesAndDiskSpace) {
  // Both start at 7 so that the zeros below can only have been written by the call: a missing
  // folder sets them instead of leaving old values.
  int64_t total = 7, free = 7;
  GetDiskSpace(QStringLiteral("/no/such/folder"), total, free);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(free, 0);
  GetDiskSpace(QStringLiteral("/"), total, free);
  EXPECT_GT(total, 0);
  EXPECT_LE(free, total);

  QString name = QStringLiteral("unchanged"), path = QStringLiteral("unchanged");
  int32_t icon = -1, selected = -1;
  // An unknown id does the reverse of GetDiskSpace and leaves the name and icon as the caller set
  // them.
  GetSpecialFolderInfo(0x7777, name, icon, path, selected);
  EXPECT_EQ(name, QStringLiteral("unchanged"));
  EXPECT_EQ(icon, -1);
  GetSpecialFolderInfo(kCsidlDrives, name, icon, path, selected);
  EXPECT_EQ(name, GetMyComputerName());
  EXPECT_TRUE(path.isEmpty());
  EXPECT_TRUE(GetDesktopPath().endsWith(QLatin1Char('/')));
  EXPECT_EQ(GetShellDisplayName(QString()), QString());
  EXPECT_EQ(GetShellDisplayName(QStringLiteral("/usr/share/")), QStringLiteral("share"));
}

TEST_F(SystemFileList, FolderItemsHonourShowHidden) {
  TestKit::TempDir temp;
  TestKit::WriteFile(temp.file("a.txt"), "abc");
  TestKit::WriteFile(temp.file(".secret"), "x");
  TestKit::WriteFile(temp.file("sub/inner"), "x");
  TestKit::WriteFile(temp.file(".cache/inner"), "x");
  const QString folder = QString::fromStdString(temp.path());
  TSystemFileList list;
  // The folder is given without an end slash here and with one further down; the item paths have a
  // single slash in both cases.
  AddFolderItems(list, folder, false);
  list.Sort(kSysSortName);
  EXPECT_EQ(Names(list), (std::vector<QString>{"sub", "a.txt"}));
  EXPECT_EQ(list.Items(0)->Kind, kSysKindFolder);
  EXPECT_EQ(list.Items(1)->Size, 3);
  EXPECT_EQ(list.Items(1)->Path, folder + QStringLiteral("/a.txt"));
  EXPECT_GT(list.Items(1)->DateTime, 0.0);
  EXPECT_EQ(list.Items(1)->Attributes & 0x24, 0);  // no archive or system bit
  list.Clear();
  AddFolderItems(list, folder + QLatin1Char('/'), true);
  list.Sort(kSysSortName);
  EXPECT_EQ(Names(list), (std::vector<QString>{".cache", "sub", ".secret", "a.txt"}));
  EXPECT_EQ(list.Items(0)->Path, folder + QStringLiteral("/.cache"));
  // Index 2 is ".secret": folders come first, and the leading dot is enough to give the hidden bit
  // and so the H.
  TSystemFileList::FillInfo(*list.Items(2));
  EXPECT_EQ(list.Items(2)->Strings.AttributesText, QStringLiteral("H"));
}

TEST_F(SystemFileList, DriveItemsStartAtTheRoot) {
  TSystemFileList list;
  AddDriveItems(list);
  ASSERT_GE(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->Path, QStringLiteral("/"));
  for (int i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list.Items(i)->Kind, kSysKindDrive);
    EXPECT_TRUE(list.Items(i)->Path.endsWith(QLatin1Char('/')));
    EXPECT_FALSE(list.Items(i)->Path.startsWith(QStringLiteral("/proc")));
  }
}

class ExplorerBrowsing : public SystemFileList {
 protected:
  static QString SelectedName(const TSysFileCarpenter& pane) {
    return pane.SelectedRow < 0 ? QString() : pane.Files.Items(pane.SelectedRow)->Name;
  }
};

TEST_F(ExplorerBrowsing, GoingUpSelectsTheFolderLeft) {
  TestKit::TempDir temp;
  TestKit::WriteFile(temp.file("a/b/c/file.txt"), "x");
  TestKit::WriteFile(temp.file("a/b/zz.txt"), "x");
  const QString root = QString::fromStdString(temp.path());
  TSysFileCarpenter pane;
  int listed = 0;
  pane.OnListed = [&] { ++listed; };
  EXPECT_TRUE(pane.CanGoUp());
  pane.Show(root + QStringLiteral("/a/b/c"));
  EXPECT_EQ(pane.CurrentPath, root + QStringLiteral("/a/b/c/"));
  EXPECT_EQ(Names(pane.Files), (std::vector<QString>{"..", "file.txt"}));
  EXPECT_EQ(pane.Files.Items(0)->Path, root + QStringLiteral("/a/b/"));
  EXPECT_EQ(SelectedName(pane), QStringLiteral(".."));
  // The end slash makes no difference to the comparison with CurrentPath, so both spellings are
  // the same folder and OnListed stays at one call.
  pane.Show(root + QStringLiteral("/a/b/c/"));  // already listed
  EXPECT_EQ(listed, 1);
  // The folder left behind becomes the selected row, so opening the selection would lead straight
  // back. A folder opened by Show, as above, selects ".." instead.
  pane.GoUpFolder();
  EXPECT_EQ(pane.CurrentPath, root + QStringLiteral("/a/b/"));
  EXPECT_EQ(SelectedName(pane), QStringLiteral("c"));
  EXPECT_EQ(listed, 2);
  pane.EnterFolder(QStringLiteral("c"));
  EXPECT_EQ(pane.CurrentPath, root + QStringLiteral("/a/b/c/"));
  pane.EnterFolder(QStringLiteral(".."));
  EXPECT_EQ(pane.CurrentPath, root + QStringLiteral("/a/b/"));
  pane.EnterFolder(QStringLiteral("missing"));
  EXPECT_EQ(pane.CurrentPath, root + QStringLiteral("/a/b/"));
}

TEST_F(ExplorerBrowsing, UpFromTheRootListsTheMountsThenTheDesktop) {
  const TestKit::DesktopFoldersGuard home;
  TSysFileCarpenter pane;
  pane.Show(QStringLiteral("/"));
  // The way up runs from "/" to the mounts, whose path is empty, then to the desktop, where it
  // ends. Each step selects the place just left: the "/" drive among the mounts, then the
  // computer's item on the desktop.
  pane.GoUpFolder();
  EXPECT_TRUE(pane.CurrentPath.isEmpty());
  ASSERT_GE(pane.Files.Count(), 2);
  EXPECT_EQ(pane.Files.Items(0)->Name, QStringLiteral(".."));
  EXPECT_TRUE(pane.Files.Items(0)->Path.isEmpty());
  EXPECT_EQ(SelectedName(pane), QStringLiteral("/"));
  EXPECT_EQ(pane.Files.Items(pane.SelectedRow)->Kind, kSysKindDrive);
  const FolderIfMissing desktop(GetDesktopPath());
  pane.GoUpFolder();
  EXPECT_EQ(pane.CurrentPath, GetDesktopPath());
  EXPECT_FALSE(pane.CanGoUp());
  EXPECT_EQ(SelectedName(pane), GetMyComputerName());
  EXPECT_NE(pane.Files.Items(0)->Name, QStringLiteral(".."));
  pane.GoUpFolder();
  EXPECT_EQ(pane.CurrentPath, GetDesktopPath());
}

TEST_F(ExplorerBrowsing, MissingFolderListsTheMountsAndHiddenFilesFollowTheSwitch) {
  TestKit::TempDir temp;
  TestKit::WriteFile(temp.file(".dot"), "x");
  TSysFileCarpenter pane;
  pane.SetShowHidden(false);  // before any listing: nothing is listed
  // "?" marks a pane with no listing yet. It has to differ from the empty path, which stands for
  // the mounts.
  EXPECT_EQ(pane.CurrentPath, QStringLiteral("?"));
  pane.Show(QString::fromStdString(temp.file("gone")));
  EXPECT_TRUE(pane.CurrentPath.isEmpty());
  pane.Show(QString::fromStdString(temp.path()));
  EXPECT_EQ(Names(pane.Files), (std::vector<QString>{".."}));
  pane.SetShowHidden(true);
  EXPECT_EQ(Names(pane.Files), (std::vector<QString>{"..", ".dot"}));
  pane.SetShowHidden(false);
  EXPECT_EQ(Names(pane.Files), (std::vector<QString>{".."}));
}

TEST_F(ExplorerBrowsing, HeaderClicksSortUpThenDownAndListingsKeepTheOrder) {
  TestKit::TempDir temp;
  TestKit::WriteFile(temp.file("small"), "1");
  TestKit::WriteFile(temp.file("large"), "12345");
  TestKit::WriteFile(temp.file("sub/x"), "1");
  TestKit::WriteFile(temp.file("가나다"), "123");
  TestKit::WriteFile(temp.file("Apple"), "1234");
  TSysFileCarpenter pane;
  pane.Show(QString::fromStdString(temp.path()));
  // A first listing is in name order, Korean names first as in the archive list.
  EXPECT_EQ(Names(pane.Files), (std::vector<QString>{"..", "sub", "가나다", "Apple", "large", "small"}));
  // The sizes are 1, 3, 4 and 5 bytes for small, 가나다, Apple and large; the ".." row and the folder
  // keep their places in both directions.
  const std::vector<QString> upwards{"..", "sub", "small", "가나다", "Apple", "large"};
  const std::vector<QString> downwards{"..", "sub", "large", "Apple", "가나다", "small"};
  pane.SortByColumn(kSysSortSize);
  EXPECT_EQ(Names(pane.Files), upwards);
  pane.SortByColumn(kSysSortSize);
  EXPECT_TRUE(SysSortDescending);
  EXPECT_EQ(Names(pane.Files), downwards);
  pane.SortByColumn(kSysSortName);  // another key sorts upwards
  EXPECT_FALSE(SysSortDescending);
  pane.SortByColumn(kSysSortSize);
  pane.SortByColumn(kSysSortSize);
  EXPECT_EQ(Names(pane.Files), downwards);
  // A new listing keeps the order; the next click on its column turns it.
  pane.Refresh();
  EXPECT_EQ(Names(pane.Files), downwards);
  pane.SortByColumn(kSysSortSize);
  EXPECT_FALSE(SysSortDescending);
  EXPECT_EQ(Names(pane.Files), upwards);
}

}  // namespace
