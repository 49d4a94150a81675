/*
 * Checks the folder views built over one flat list of archive entries: the directory tree, the
 * list of all files, the groups by extension and by date, and the search result. A test fills a
 * TFileList, makes a folder object that points to it, and calls Update, Build or Search; helpers
 * then turn the outcome into plain name lists to compare. In the directory tree, Update fills the
 * root, while a sub-folder needs its own Build before its contents are read. The list must outlive
 * the folders, so it is declared before them.
 */
#include "Exe/Archive/MFFolders.h"

#include "tests/Archive/ShellInfoFake.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

// Adds an entry "Path\Name" (Name empty for a folder entry).
TFileItem* AddEntry(TFileList& list, const QString& path, const QString& name, int64_t size = 0,
                    TDateTime date = 0) {
  auto item = std::make_unique<TFileItem>();
  item->Path = path;
  item->Name = name;
  item->FullName = path + name;
  item->Size = size;
  item->DateTime = date;
  // The list takes ownership; the returned pointer is only for further changes by the caller.
  return list.Add(std::move(item));
}

QStringList SubFolderNames(TFolder& folder) {
  QStringList names;
  // Keeps the folder's current order and includes the ".." link of a built sub-folder, so both are
  // part of what the tests compare.
  for (int32_t i = 0; i < folder.SubFolderCount(); ++i) names << folder.SubFolders(i)->Name;
  return names;
}

QStringList FileNames(TFolder& folder) {
  QStringList names;
  // The path is joined in front because the same name can occur in several folders, as "a.txt"
  // does in the sort tests.
  for (int32_t i = 0; i < folder.FileCount(); ++i) names << folder.Files(i)->Path + folder.Files(i)->Name;
  return names;
}

TEST(DirectoryFolderTest, TreeOfFoldersAndFolderEntries) {
  TFileList list;
  // No entry names "a\" or "a\b\" itself; both folders must arise from the path of this one file.
  AddEntry(list, QStringLiteral("a\\b\\"), QStringLiteral("c.txt"));
  AddEntry(list, QStringLiteral("d\\"), QString());
  TDirectoryFolder root(&list);
  root.Update();

  EXPECT_EQ(SubFolderNames(root), (QStringList{"a\\", "d\\"}));
  EXPECT_EQ(root.FileCount(), 0);
  EXPECT_FALSE(root.HasParent());
  TFolder* a = root.SubFolders(0);
  EXPECT_TRUE(a->HasSubFolders);  // known before a is built
  EXPECT_EQ(a->GetCaption(), QStringLiteral("a"));
  EXPECT_EQ(a->Path, QStringLiteral("a\\"));

  TFolder* d = root.SubFolders(1);
  EXPECT_FALSE(d->HasSubFolders);
  d->Build();
  EXPECT_EQ(SubFolderNames(*d), (QStringList{".."}));
  EXPECT_EQ(d->FileCount(), 0);
  EXPECT_TRUE(d->HasParent());

  a->Build();
  // Build puts the ".." link at position 0, so the first real sub-folder is at 1. The root has no
  // such link and starts at 0.
  TFolder* b = a->SubFolders(1);
  EXPECT_EQ(SubFolderNames(*a), (QStringList{"..", "b\\"}));
  b->Build();
  EXPECT_EQ(b->Path, QStringLiteral("a\\b\\"));
  EXPECT_EQ(FileNames(*b), (QStringList{"a\\b\\c.txt"}));
  b->Build();  // a second build changes nothing
  EXPECT_EQ(b->FileCount(), 1);
}

// Entries whose names leave any destination lie in the root under their
// whole names, as listers split them (a leading "\" taken off the path):
// no ".." folder that passes for the way up, no folder without a name, no
// "c:"; a folder entry of such a name shows nowhere. Names that only hold
// dots stay in their folders.
TEST(DirectoryFolderTest, NamesLeavingTheDestinationLieInTheRootUnderTheirWholeNames) {
  // The three parts are given separately because the path is not always the start of the full
  // name: "\etc\x" has the path "etc\". AddEntry would join path and name and lose the leading
  // backslash.
  const struct {
    const char16_t *fullName, *path, *name;
  } entries[] = {
      {u"..\\x", u"..\\", u"x"},
      {u"\\etc\\x", u"etc\\", u"x"},
      {u"a\\..\\..\\y", u"a\\..\\..\\", u"y"},
      {u"c:\\z", u"c:\\", u"z"},
      {u"\\\\server\\share\\w", u"\\server\\share\\", u"w"},
      {u"up\\..\\", u"up\\..\\", u""},
      {u"a..b\\c.txt", u"a..b\\", u"c.txt"},
      {u"d\\...\\e.txt", u"d\\...\\", u"e.txt"},
  };
  TFileList list;
  for (const auto& entry : entries) {
    auto item = std::make_unique<TFileItem>();
    item->FullName = QString::fromUtf16(entry.fullName);
    item->Path = QString::fromUtf16(entry.path);
    item->Name = QString::fromUtf16(entry.name);
    list.Add(std::move(item));
  }
  TDirectoryFolder root(&list);
  root.Update();
  EXPECT_EQ(SubFolderNames(root), (QStringList{"a..b\\", "d\\"}));
  // FileNames joins Path and Name, so "\etc\x" can only appear if the entry shown no longer has
  // the parts "etc\" and "x" it was given. The folder entry "up\..\" is missing here and among the
  // sub-folders.
  EXPECT_EQ(FileNames(root), (QStringList{"..\\x", "\\etc\\x", "a\\..\\..\\y", "c:\\z", "\\\\server\\share\\w"}));
  root.SubFolders(1)->Build();
  EXPECT_EQ(SubFolderNames(*root.SubFolders(1)), (QStringList{"..", "...\\"}));
}

TEST(DirectoryFolderTest, RootBarShowsTheSecondHalfAndHides) {
  struct Bar : TProgress {
    int64_t GetMax() override { return max; }
    int64_t GetPosition() override { return position; }
    bool GetVisible() override { return visible; }
    void SetMax(int64_t v) override { max = v; }
    void SetPosition(int64_t v) override { position = v; }
    void SetVisible(bool v) override { visible = v; }
    int64_t max = 0, position = 0;
    // Starts as true, so the false at the end can only come from a SetVisible call made during
    // Update.
    bool visible = true;
  } bar;
  TFileList list;
  for (int i = 0; i < 5; ++i) AddEntry(list, QStringLiteral("x\\"), QStringLiteral("f%1").arg(i));
  TDirectoryFolder root(&list);
  root.Progress = &bar;
  root.Update();
  // The maximum is twice the five entries, and the root must finish with the bar full.
  EXPECT_EQ(bar.max, 10);
  EXPECT_EQ(bar.position, 10);
  EXPECT_FALSE(bar.visible);
}

// Names of every case and script land in one sub-folder each, and the list
// stays in the order the binary search expects.
TEST(DirectoryFolderTest, MixedCaseAndHangulNamesStayUniqueAndSorted) {
  const QStringList pool = {"alpha", "ALPHA", "Beta", "beta", "가나", "가다", "Zeta", "zeta", "éclair", "Éclair"};
  TFileList list;
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  QRandomGenerator random(7);
  for (int i = 0; i < 300; ++i)
    AddEntry(list, pool[random.bounded(int(pool.size()))] + QLatin1Char('\\'), QStringLiteral("f%1").arg(i));
  TDirectoryFolder root(&list);
  root.Update();
  const QStringList names = SubFolderNames(root);
  // Strictly less checks two rules at once: the names are in order, and no two neighbours compare
  // as equal.
  for (qsizetype i = 1; i < names.size(); ++i) EXPECT_LT(CompareFolderText(names[i - 1], names[i]), 0) << i;
  int32_t total = 0;
  for (int32_t i = 0; i < root.SubFolderCount(); ++i) {
    int32_t position = -1;
    // The lookup must ignore case and report the same position that SubFolders uses.
    EXPECT_TRUE(root.FindSubFolder(names[i].toUpper(), position));
    EXPECT_EQ(position, i);
    total += root.SubFolders(i)->AllEntries.Count();
  }
  // The entries of the sub-folders add up to the whole list, so none was lost when spellings were
  // merged.
  EXPECT_EQ(total, 300);
  // The ten spellings fold into six names, as alpha, beta, zeta and éclair each occur in two
  // cases.
  EXPECT_EQ(root.SubFolderCount(), 6);
}

// A folder stored composed (NFC) in some entries and decomposed (NFD, as
// archives made on macOS hold it) in others is one folder, and so are its
// sub-folders, though the two spellings differ in length.
TEST(DirectoryFolderTest, AFolderSpeltComposedAndDecomposedIsOneWithItsSubFolders) {
  const QString composed = QStringLiteral("보고서\\");
  const QString decomposed = composed.normalized(QString::NormalizationForm_D);
  // Guards the premise of the test: each of the three syllables splits in two, so the lengths are
  // 4 and 7 with the backslash. With equal lengths, cutting a path by the wrong spelling's length
  // would go unnoticed.
  ASSERT_NE(composed.size(), decomposed.size());
  TFileList list;
  AddEntry(list, decomposed + QStringLiteral("sub\\"), QStringLiteral("a.txt"));
  AddEntry(list, composed + QStringLiteral("sub\\"), QStringLiteral("b.txt"));
  AddEntry(list, composed, QStringLiteral("c.txt"));
  TDirectoryFolder root(&list);
  root.Update();
  ASSERT_EQ(root.SubFolderCount(), 1);
  TFolder* report = root.SubFolders(0);
  // Both spellings are kept, in the order in which the list first holds them, because entries
  // still carry their paths as stored.
  EXPECT_EQ(report->StoredPaths(), (QStringList{decomposed, composed}));
  report->Build();
  EXPECT_EQ(SubFolderNames(*report), (QStringList{"..", "sub\\"}));
  EXPECT_EQ(FileNames(*report), QStringList{composed + QStringLiteral("c.txt")});
  TFolder* sub = report->SubFolders(1);
  EXPECT_FALSE(sub->HasSubFolders);
  EXPECT_EQ(sub->StoredPaths(),
            (QStringList{decomposed + QStringLiteral("sub\\"), composed + QStringLiteral("sub\\")}));
  sub->Build();
  EXPECT_EQ(FileNames(*sub),
            (QStringList{decomposed + QStringLiteral("sub\\a.txt"), composed + QStringLiteral("sub\\b.txt")}));
}

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values are chosen to collide: both "a.txt" files have size 20, and "q\" is added before
    // "p\", so the build order differs from the order that breaks a tie. The capital in "C.txt"
    // would put it first if case counted.
    AddEntry(list, QStringLiteral("p\\"), QStringLiteral("b.txt"), 10);
    AddEntry(list, QStringLiteral("q\\"), QStringLiteral("a.txt"), 20);
    AddEntry(list, QStringLiteral("p\\"), QStringLiteral("a.txt"), 20);
    AddEntry(list, QStringLiteral("p\\"), QStringLiteral("C.txt"), 5);
    all.Update();
  }
  TFileList list;
  // Must stay below list, whose address it takes: members are built in this order and destroyed in
  // reverse.
  TAllFolder all{&list};
};

TEST_F(SortTest, SameKeyTogglesOtherKeyAscendsAndKeyNineRestores) {
  const QStringList built = FileNames(all);
  all.Sort(0);
  EXPECT_EQ(FileNames(all), (QStringList{"p\\a.txt", "q\\a.txt", "p\\b.txt", "p\\C.txt"}));
  all.Sort(0);
  EXPECT_TRUE(all.Descending);
  // The tie is reversed along with the names, so "q\a.txt" now comes before "p\a.txt".
  EXPECT_EQ(FileNames(all), (QStringList{"p\\C.txt", "p\\b.txt", "q\\a.txt", "p\\a.txt"}));
  all.Sort(0);
  EXPECT_FALSE(all.Descending);
  EXPECT_EQ(FileNames(all), (QStringList{"p\\a.txt", "q\\a.txt", "p\\b.txt", "p\\C.txt"}));
  all.Sort(1);  // equal sizes tie by name, then path
  EXPECT_FALSE(all.Descending);
  // By size this is 5, 10, 20, 20.
  EXPECT_EQ(FileNames(all), (QStringList{"p\\C.txt", "p\\b.txt", "p\\a.txt", "q\\a.txt"}));
  all.Sort(9);
  EXPECT_EQ(FileNames(all), built);
  // Key 9 brings back the build order but still counts as a sort; Unsort below gives the same
  // order and clears the flag.
  EXPECT_TRUE(all.Sorted);
  all.Sort(7);
  all.Unsort();
  EXPECT_FALSE(all.Sorted);
  EXPECT_EQ(FileNames(all), built);
}

TEST(SortSubFoldersTest, ParentLinkStaysFirstInBothDirections) {
  TFileList list;
  for (const char* path : {"top\\b\\", "top\\a\\", "top\\c\\"}) AddEntry(list, path, QStringLiteral("f"));
  TDirectoryFolder root(&list);
  root.Update();
  TFolder* top = root.SubFolders(0);
  top->Build();
  top->Sort(0);
  EXPECT_EQ(SubFolderNames(*top), (QStringList{"..", "a\\", "b\\", "c\\"}));
  top->Sort(0);
  // Only the real folders change direction. Simply reversing the whole list would move ".." to the
  // end.
  EXPECT_EQ(SubFolderNames(*top), (QStringList{"..", "c\\", "b\\", "a\\"}));
}

TEST(TypeAndDateFoldersTest, GroupByExtensionAndByDate) {
  FakeShellInfo shell;
  TFileList list;
  const TDateTime day1 = ComposeDateTime(QDate(2024, 1, 5), QTime(10, 0));
  const TDateTime day2 = ComposeDateTime(QDate(2024, 2, 1), QTime(9, 0));
  AddEntry(list, QString(), QStringLiteral("a.TXT"), 1, day1);
  AddEntry(list, QString(), QStringLiteral("b.txt"), 1, day2);
  AddEntry(list, QString(), QStringLiteral("README"), 1, day1);
  AddEntry(list, QStringLiteral("dir\\"), QString(), 0, day2);  // folder entries are never files
  TFileTypeFolder types(&list);
  types.Update();
  ASSERT_EQ(types.SubFolderCount(), 2);
  // Files without an extension form a group with an empty name, which sorts before the others.
  EXPECT_EQ(types.SubFolders(0)->Name, QString());
  EXPECT_EQ(FileNames(*types.SubFolders(0)), (QStringList{"README"}));
  EXPECT_EQ(FileNames(*types.SubFolders(1)), (QStringList{"a.TXT", "b.txt"}));
  // The flag stays false although two groups exist, so it does not tell whether SubFolderCount is
  // above zero.
  EXPECT_FALSE(types.HasSubFolders);

  TFileDateFolder dates(&list);
  dates.Update();
  ASSERT_EQ(dates.SubFolderCount(), 2);
  int32_t position = -1;
  // The group is found through the function that makes its name, so the test does not depend on
  // how dates are written.
  ASSERT_TRUE(dates.FindSubFolder(TFileDateFolder::DateGroupName(day1), position));
  EXPECT_EQ(FileNames(*dates.SubFolders(position)), (QStringList{"a.TXT", "README"}));
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddEntry(list, QStringLiteral("docs\\"), QStringLiteral("Report.TXT"), 100, Date(2024, 3, 1));
    // The cast comes before the shift because 5 << 30 does not fit in a 32-bit int.
    AddEntry(list, QStringLiteral("report\\"), QStringLiteral("data.bin"), int64_t(5) << 30, Date(2024, 3, 10));
    AddEntry(list, QString(), QStringLiteral("x.txt"), 3, Date(2024, 3, 31, 23));
    // A folder entry of size 0 passes an "at most" size limit, yet it must not turn up among the
    // files found.
    AddEntry(list, QStringLiteral("empty\\"), QString(), 0, Date(2024, 3, 5));
  }
  static TDateTime Date(int y, int m, int d, int h = 0) { return ComposeDateTime(QDate(y, m, d), QTime(h, 0)); }
  QStringList Found() {
    // Each call searches the list afresh with the criteria set at that moment. They stay set
    // between calls, so a test turns one off before it tries the next.
    EXPECT_TRUE(search.Search());
    return FileNames(search);
  }
  TFileList list;
  TSearchFolder search{&list};
};

TEST_F(SearchTest, TextInNameOrPathAndCase) {
  search.UseText = true;
  search.Text = QStringLiteral("report");
  EXPECT_EQ(Found(), (QStringList{"docs\\Report.TXT"}));
  search.TextInPath = true;
  EXPECT_EQ(Found(), (QStringList{"docs\\Report.TXT", "report\\data.bin"}));
  search.CaseSensitive = true;
  search.Text = QStringLiteral("Report");
  // "report\data.bin" drops out because its path has a small "r"; the path is still being
  // searched.
  EXPECT_EQ(Found(), (QStringList{"docs\\Report.TXT"}));
  search.Text.clear();  // an empty text occurs nowhere
  EXPECT_EQ(Found(), QStringList());
}

// Names stored decomposed (NFD) hold the composed text typed, and the other
// way round, with and without regard to case.
TEST_F(SearchTest, TextFindsNamesStoredInEitherUnicodeForm) {
  const QString decomposed = QStringLiteral("회의록.txt").normalized(QString::NormalizationForm_D);
  AddEntry(list, QStringLiteral("docs\\"), decomposed);
  AddEntry(list, QStringLiteral("Café\\").normalized(QString::NormalizationForm_D), QStringLiteral("menu.txt"));
  search.UseText = true;
  search.TextInPath = true;
  for (const bool caseSensitive : {false, true}) {
    search.CaseSensitive = caseSensitive;
    search.Text = QStringLiteral("회의");
    EXPECT_EQ(Found(), QStringList{"docs\\" + decomposed}) << caseSensitive;
    search.Text = QStringLiteral("회의록").normalized(QString::NormalizationForm_D);
    EXPECT_EQ(Found(), QStringList{"docs\\" + decomposed}) << caseSensitive;
  }
  search.CaseSensitive = false;
  // The stored folder name differs from this text in case and in Unicode form, so both have to be
  // evened out for a match.
  search.Text = QStringLiteral("CAFÉ");
  EXPECT_EQ(Found().size(), 1);
  search.CaseSensitive = true;
  // Evening out the Unicode form must not blur the case as well.
  EXPECT_EQ(Found(), QStringList());
}

TEST_F(SearchTest, ExtensionDatesAndSizesOverFourGiB) {
  search.UseExtension = true;
  search.SetExtension(QStringLiteral("TXT"));
  // The missing dot is put in front, while the case is kept as typed; the match with "x.txt" shows
  // that the comparison ignores case.
  EXPECT_EQ(search.Extension, QStringLiteral(".TXT"));
  EXPECT_EQ(Found(), (QStringList{"docs\\Report.TXT", "x.txt"}));
  search.UseExtension = false;

  search.UseDate = true;  // both bounds included
  // Both bounds equal the exact time of a file, "data.bin" here and "x.txt" below, so treating
  // either bound as exclusive would lose one.
  search.DateFrom = Date(2024, 3, 10);
  search.DateTo = Date(2024, 3, 31, 23);
  EXPECT_EQ(Found(), (QStringList{"report\\data.bin", "x.txt"}));
  search.UseDate = false;

  search.UseSize = true;
  // Exactly 2 to the power of 32, which would become 0 if the limit were cut to 32 bits.
  search.SizeLimit = int64_t(4) << 30;
  search.SizeAtMost = false;
  EXPECT_EQ(Found(), (QStringList{"report\\data.bin"}));
  search.SizeAtMost = true;
  EXPECT_EQ(Found(), (QStringList{"docs\\Report.TXT", "x.txt"}));
  // "Report.TXT" has exactly 100 bytes, so the limit itself counts as "at most".
  search.SizeLimit = 100;
  EXPECT_EQ(Found(), (QStringList{"docs\\Report.TXT", "x.txt"}));
}

TEST_F(SearchTest, AbortEmptiesTheResultAndSortKeyReturnsToName) {
  struct AbortingBar : TProgressForNull {
    TSearchFolder* search = nullptr;
    void SetPosition(int64_t position) override {
      // The abort is raised from inside the running search, after it has moved past the start, so
      // anything found by then must be thrown away.
      if (position > 0) search->Aborted = true;
    }
  } bar;
  bar.search = &search;
  search.Progress = &bar;
  // A value other than 0, so the check at the end proves that Search resets the key even when it
  // is aborted.
  search.SortKey = 5;
  search.UseSize = true;  // every named entry passes
  search.SizeLimit = 0;
  EXPECT_FALSE(search.Search());
  EXPECT_EQ(search.FileCount(), 0);
  EXPECT_EQ(search.SortKey, 0);
}

}  // namespace
