#include "Exe/Archive/MFFileList.h"

#include "Exe/Archive/MFUnicode.h"

#include "ShellInfoFake.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>
#include <stdexcept>

namespace {

TDateTime At(int year, int month, int day, int hour, int minute, int second = 0, int msec = 0) {
  return ComposeDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

std::unique_ptr<TFileItem> Entry(const QString& fullName) {
  auto item = std::make_unique<TFileItem>();
  item->FullName = fullName;
  const qsizetype slash = fullName.lastIndexOf('\\');
  item->Name = fullName.mid(slash + 1);
  item->Path = fullName.left(slash + 1);
  return item;
}

// --- TFileList -------------------------------------------------------------

TEST(FileListTest, AddNumbersEntriesByPosition) {
  TFileList list;
  for (const char* name : {"a.txt", "d\\b.txt", "d\\e\\c.txt"}) list.Add(Entry(name));
  ASSERT_EQ(list.Count(), 3);
  for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Items(i)->Index, i);
  EXPECT_EQ(list.Items(2)->FullName, "d\\e\\c.txt");
  EXPECT_EQ(list.Items(2)->Path, "d\\e\\");
}

// A name shares its full name's memory and a folder path is held once, yet
// each stays a string of its own: changing one, or dropping the list, leaves
// the others as they were.
TEST(FileListTest, NamesAndFolderPathsAreSharedYetIndependent) {
  TFileList list;
  TFileItem* first = list.Add(Entry(QString::fromUtf8("문서\\보고서 1.txt")));
  TFileItem* second = list.Add(Entry(QString::fromUtf8("문서\\보고서 2.txt")));
  TFileItem* other = list.Add(Entry("other\\x.bin"));

  const auto inside = [](const QString& part, const QString& whole) {
    return part.constData() >= whole.constData() && part.constData() < whole.constData() + whole.size();
  };
  EXPECT_TRUE(inside(first->Name, first->FullName));
  EXPECT_EQ(first->Name, QString::fromUtf8("보고서 1.txt"));
  EXPECT_EQ(first->Name.utf16()[first->Name.size()], 0);  // still ends in a zero for C interfaces
  EXPECT_EQ(first->Path.constData(), second->Path.constData());
  EXPECT_EQ(second->Path, QString::fromUtf8("문서\\"));
  EXPECT_NE(other->Path.constData(), first->Path.constData());

  first->Name += QStringLiteral(".bak");
  EXPECT_EQ(first->FullName, QString::fromUtf8("문서\\보고서 1.txt"));
  second->FullName[0] = QLatin1Char('X');
  EXPECT_EQ(second->Name, QString::fromUtf8("보고서 2.txt"));
  second->Path.append(QLatin1Char('y'));
  EXPECT_EQ(first->Path, QString::fromUtf8("문서\\"));

  const QString kept = other->Name;
  list.Clear();
  EXPECT_EQ(kept, "x.bin");
  // The list forgets its folder paths with its entries.
  EXPECT_EQ(list.Add(Entry("other\\y.bin"))->Path, "other\\");
}

// Full names lie side by side in shared blocks, each ending in a zero; a
// name taken out of the list outlives it, and changing one (also the last
// holder of a block) never touches another.
TEST(FileListTest, FullNamesShareBlocksYetStayIndependent) {
  TFileList list;
  std::vector<QString> names;
  for (int i = 0; i < 3000; ++i)  // more than one block
    names.push_back(QStringLiteral("폴더 %1\\하위\\파일 %2.txt").arg(i % 13).arg(i));
  names.push_back(QString(5000, QLatin1Char('x')));  // a long name keeps its own memory
  for (const QString& name : names) list.Add(Entry(name));

  const TFileItem& first = *list.Items(0);
  const TFileItem& second = *list.Items(1);
  EXPECT_EQ(second.FullName.constData(), first.FullName.constData() + first.FullName.size() + 1);
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TFileItem& item = *list.Items(i);
    ASSERT_EQ(item.FullName, names[size_t(i)]) << i;
    EXPECT_EQ(item.FullName.utf16()[item.FullName.size()], 0) << i;
    EXPECT_TRUE(item.FullName.endsWith(item.Name)) << i;
    EXPECT_EQ(item.Name.constData(), item.FullName.constData() + item.Path.size()) << i;
  }

  QString kept = list.Items(1)->FullName;
  QString changed = list.Items(2)->FullName;
  changed.append(QStringLiteral(".bak"));
  EXPECT_EQ(list.Items(3)->FullName, names[3]);
  list.Clear();
  EXPECT_EQ(kept, names[1]);
  // Now the only holder of its block: it grows in place without harm.
  kept.append(QStringLiteral("-더 긴 이름"));
  EXPECT_EQ(kept, names[1] + QStringLiteral("-더 긴 이름"));
  EXPECT_EQ(changed, names[2] + QStringLiteral(".bak"));
}

// A comment, stored name or handler text that an entry leaves empty takes no
// memory of its own; a copy of the entry shares what it holds, and a new
// value leaves the copy as it was. The comment and the stored name share one
// pointer: setting one keeps the other.
TEST(FileListTest, RareValuesReadAsTheirValueAndCopiesStayApart) {
  TFileItem item;
  EXPECT_TRUE(item.Comment().isEmpty());
  EXPECT_TRUE(item.StoredName().isEmpty());
  EXPECT_EQ(AnsiToWide(item.Comment()), QString());
  item.SetComment("note");
  item.SetStoredName("caf\xe9.txt");
  item.HandlerText = QStringLiteral("Deflate");
  TFileItem copy = item;
  EXPECT_EQ(copy.Comment(), QByteArray("note"));
  EXPECT_EQ(AnsiToWide(copy.Comment()), QStringLiteral("note"));
  EXPECT_EQ(copy.StoredName(), QByteArray("caf\xe9.txt"));
  EXPECT_EQ(copy.HandlerText, QStringLiteral("Deflate"));
  item.SetComment(QByteArray());
  item.HandlerText = QStringLiteral("Stored");
  EXPECT_TRUE(item.Comment().isEmpty());
  EXPECT_EQ(item.StoredName(), QByteArray("caf\xe9.txt"));
  EXPECT_EQ(copy.Comment(), QByteArray("note"));
  EXPECT_EQ(copy.HandlerText, QStringLiteral("Deflate"));
  copy.SetStoredName(QByteArray());
  EXPECT_TRUE(copy.StoredName().isEmpty());
  EXPECT_EQ(copy.Comment(), QByteArray("note"));
  EXPECT_EQ(item.StoredName(), QByteArray("caf\xe9.txt"));
}

TEST(FileListTest, TailOfGivesTheEndOfAText) {
  const QString text = QStringLiteral("folder\\name.txt").toUpper();  // a text that owns its memory
  const struct {
    qsizetype from;
    const char* tail;
  } cases[] = {{-1, "FOLDER\\NAME.TXT"}, {0, "FOLDER\\NAME.TXT"}, {7, "NAME.TXT"}, {14, "T"}, {15, ""}, {40, ""}};
  for (const auto& c : cases) EXPECT_EQ(TailOf(text, c.from), QString::fromLatin1(c.tail)) << c.from;
  // Text that does not own its characters gives a copy.
  const QString literal = QStringLiteral("a\\b");
  const QString tail = TailOf(literal, 2);
  EXPECT_EQ(tail, "b");
  EXPECT_EQ(tail.utf16()[1], 0);
}

TEST(FileListTest, ClearEmptiesTheListAndTheCommentAndNumberingRestarts) {
  TFileList list;
  list.Add(Entry("a"));
  list.Add(Entry("b"));
  list.Comment = "archive comment";
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Comment.isEmpty());
  EXPECT_EQ(list.Add(Entry("c"))->Index, 0);
}

TEST(FileListTest, DeleteKeepsTheNumbersOfLaterEntries) {
  TFileList list;
  for (const char* name : {"a", "b", "c"}) list.Add(Entry(name));
  list.Delete(0);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0)->Name, "b");
  EXPECT_EQ(list.Items(0)->Index, 1);
}

TEST(FileListTest, PositionsOutsideTheListThrow) {
  TFileList list;
  list.Add(Entry("a"));
  EXPECT_THROW(list.Items(1), std::out_of_range);
  EXPECT_THROW(list.Items(-1), std::out_of_range);
  EXPECT_THROW(list.Delete(1), std::out_of_range);
  EXPECT_THROW(list.FillDisplayStrings(5), std::out_of_range);
  EXPECT_THROW(list.Add(nullptr), std::invalid_argument);
  EXPECT_EQ(list.Count(), 1);
}

TEST(FileListTest, FillDisplayStringsMakesEveryText) {
  FakeShellInfo shell;
  shell.typeAnswer = "Plain text";
  shell.nextIconIndex = 7;
  TFileList list;
  list.Add(Entry("x"));
  TFileItem* item = list.Add(Entry("docs\\readme.txt"));
  item->Size = 1234567;
  item->PackedSize = 4321;
  item->Ratio = 42;
  item->DateTime = At(2024, 1, 5, 15, 7);
  item->Attributes = faReadOnly | faArchive | faDirectory;
  item->SetComment("first line\r\nsecond\rthird\nfourth");

  list.FillDisplayStrings(1);

  const TFileItemString& texts = *item->Strings;
  EXPECT_TRUE(item->Filled);
  EXPECT_EQ(item->IconIndex, 7);
  EXPECT_EQ(texts.IndexText, "1");
  EXPECT_EQ(texts.SizeText, "1,234,567");
  EXPECT_EQ(texts.PackedText, "4,321");
  EXPECT_EQ(texts.RatioText, "42");
  EXPECT_EQ(texts.TypeName, "Plain text");
  EXPECT_EQ(texts.DateText, QString::fromUtf8("2024-01-05 오후 3:07"));
  EXPECT_EQ(texts.AttributesText, "RA");
  EXPECT_EQ(texts.CommentText, "first line  second third fourth");
  EXPECT_TRUE(texts.Spare1.isEmpty());
  EXPECT_TRUE(texts.Spare2.isEmpty());
  // The icon and type are asked by name only: entries are not real files.
  EXPECT_EQ(shell.lastIconQuestion.name, "readme.txt");
  EXPECT_FALSE(shell.lastIconQuestion.realFile);
  EXPECT_FALSE(shell.lastIconQuestion.openIcon);
  EXPECT_FALSE(shell.lastTypeQuestion.realFile);
  EXPECT_FALSE(list.Items(0)->Filled);  // only the asked entry
  EXPECT_FALSE(list.Items(0)->Strings.Made());
}

TEST(FileListTest, ShownPackedSizeLeavesOutOnlyTheZipEncryptionHeader) {
  struct Case {
    int64_t packed;
    bool encrypted;
    bool zipCryptoHeader;
    const char* shown;
  } cases[] = {
      {112, true, true, "100"},     // traditional ZIP encryption: 12-byte header left out
      {112, true, false, "112"},    // other encryption has no such header
      {112, false, true, "112"},    // not encrypted at all
      {5, true, true, "0"},         // a damaged size never shows below 0
      {0, true, true, "0"},
      {5000000012LL, true, true, "5,000,000,000"},
  };
  FakeShellInfo shell;
  TFileList list;
  for (const Case& c : cases) {
    TFileItem* item = list.Add(Entry("f.bin"));
    item->PackedSize = c.packed;
    item->Encrypted = c.encrypted;
    item->ZipCryptoHeader = c.zipCryptoHeader;
    list.FillDisplayStrings(item->Index);
    EXPECT_EQ(item->Strings->PackedText, c.shown) << c.packed << " " << c.encrypted;
  }
}

TEST(FileListTest, FolderEntryGetsTheNamelessTypeFallback) {
  FakeShellInfo shell;  // answers no type name
  TFileList list;
  TFileItem* folder = list.Add(Entry("dir\\"));
  folder->Attributes = faDirectory;
  list.FillDisplayStrings(0);
  EXPECT_EQ(folder->Strings->TypeName, QString::fromUtf8("파일"));
  EXPECT_EQ(folder->Strings->SizeText, "0");
  EXPECT_TRUE(folder->Strings->DateText.isEmpty());
}

// --- TIndex ------------------------------------------------------------------

TIndex Numbers(std::initializer_list<int32_t> numbers) {
  TIndex index;
  for (int32_t n : numbers) index.Add(n);
  return index;
}

std::vector<int32_t> Contents(const TIndex& index) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < index.Count(); ++i) numbers.push_back(index.Items(i));
  return numbers;
}

int Ascending(int32_t a, int32_t b) { return a - b; }
int Descending(int32_t a, int32_t b) { return b - a; }

TEST(IndexTest, RestoreOrderAfterTwoSortsGivesTheBuildOrder) {
  TIndex index = Numbers({3, 1, 4, 0, 2});
  index.Sort(Ascending);
  EXPECT_EQ(Contents(index), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  index.Sort(Descending);
  EXPECT_EQ(Contents(index), (std::vector<int32_t>{4, 3, 2, 1, 0}));
  index.RestoreOrder();
  EXPECT_EQ(Contents(index), (std::vector<int32_t>{3, 1, 4, 0, 2}));
  EXPECT_FALSE(index.HasSavedOrder());
}

TEST(IndexTest, RestoreOrderIsANoOpWithoutASort) {
  TIndex index = Numbers({2, 0, 1});
  index.RestoreOrder();
  EXPECT_EQ(Contents(index), (std::vector<int32_t>{2, 0, 1}));

  index.Sort(Ascending);
  index.Clear();  // drops the saved order
  EXPECT_FALSE(index.HasSavedOrder());
  index.Add(5);
  index.Add(4);
  index.RestoreOrder();
  EXPECT_EQ(Contents(index), (std::vector<int32_t>{5, 4}));
}

TEST(IndexTest, ANumberAddedAfterSortingSurvivesRestoreOrder) {
  TIndex index = Numbers({2, 0});
  index.Sort(Ascending);
  index.Add(1);
  index.RestoreOrder();
  EXPECT_EQ(Contents(index), (std::vector<int32_t>{2, 0, 1}));
}

TEST(IndexTest, SortKeepsEqualEntriesInTheirOrder) {
  // Entries compared by a key that ties: 10 and 12 share key 1, 11 and 13 key 0.
  TIndex index = Numbers({10, 11, 12, 13});
  index.Sort([](int32_t a, int32_t b) { return (a % 2) - (b % 2); });
  EXPECT_EQ(Contents(index), (std::vector<int32_t>{10, 12, 11, 13}));
}

TEST(IndexTest, AddIndexAssignAndContains) {
  TIndex a = Numbers({1, 2});
  TIndex b = Numbers({7});
  b.AddIndex(a);
  EXPECT_EQ(Contents(b), (std::vector<int32_t>{7, 1, 2}));
  b.AddIndex(b);
  EXPECT_EQ(Contents(b), (std::vector<int32_t>{7, 1, 2, 7, 1, 2}));

  b.Sort(Ascending);
  b.Assign(a);  // a fresh copy: no saved order carried over
  EXPECT_EQ(Contents(b), (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(b.HasSavedOrder());
  b.Assign(b);
  EXPECT_EQ(Contents(b), (std::vector<int32_t>{1, 2}));

  EXPECT_TRUE(b.Contains(2));
  EXPECT_FALSE(b.Contains(7));
  EXPECT_THROW(b.Items(2), std::out_of_range);
}

// An index of 0, 1, 2, ... keeps only its count until a number breaks the
// run; every operation answers as for the stored numbers.
TEST(IndexTest, ARunOfEveryNumberAnswersAsStoredNumbers) {
  TIndex run = Numbers({0, 1, 2, 3});
  EXPECT_EQ(run.Count(), 4);
  EXPECT_TRUE(run.Contains(3));
  EXPECT_FALSE(run.Contains(4));
  EXPECT_FALSE(run.Contains(-1));
  EXPECT_THROW(run.Items(4), std::out_of_range);
  EXPECT_THROW(run.Items(-1), std::out_of_range);

  TIndex broken = Numbers({0, 1, 2, 3});
  broken.Reserve(6);
  broken.Add(7);
  broken.Add(4);
  EXPECT_EQ(Contents(broken), (std::vector<int32_t>{0, 1, 2, 3, 7, 4}));
  EXPECT_TRUE(broken.Contains(7));
  EXPECT_FALSE(broken.Contains(5));

  TIndex sorted = Numbers({0, 1, 2});
  sorted.Sort(Descending);
  EXPECT_EQ(Contents(sorted), (std::vector<int32_t>{2, 1, 0}));
  sorted.Add(3);  // after a sort: stored, and kept by RestoreOrder
  sorted.RestoreOrder();
  EXPECT_EQ(Contents(sorted), (std::vector<int32_t>{0, 1, 2, 3}));

  TIndex doubled = Numbers({0, 1});
  doubled.AddIndex(doubled);
  EXPECT_EQ(Contents(doubled), (std::vector<int32_t>{0, 1, 0, 1}));
  TIndex copy;
  copy.Assign(run);
  copy.Add(4);
  EXPECT_EQ(Contents(copy), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  copy.Clear();
  copy.Add(1);
  EXPECT_EQ(Contents(copy), (std::vector<int32_t>{1}));
}

// --- Formatters ----------------------------------------------------------------

TEST(FormatTest, ItemDateUsesKoreanHalvesOfTheDay) {
  struct Case {
    TDateTime value;
    const char* text;
  } cases[] = {
      {0, ""},
      {At(2024, 1, 5, 15, 7), "2024-01-05 오후 3:07"},
      {At(2024, 1, 5, 0, 30), "2024-01-05 오전 12:30"},
      {At(2024, 1, 5, 12, 0), "2024-01-05 오후 12:00"},
      {At(2024, 1, 5, 11, 59, 59), "2024-01-05 오전 11:59"},
      {At(2024, 12, 31, 23, 59), "2024-12-31 오후 11:59"},
      {At(1980, 1, 1, 0, 0), "1980-01-01 오전 12:00"},
      // Rounded to the millisecond before it is split, as the value is stored.
      {At(2024, 1, 5, 0, 0) - 0.0000000001, "2024-01-05 오전 12:00"},
      {1.0, "1899-12-31 오전 12:00"},
      {-1.25, "1899-12-29 오전 6:00"},
      {kMaxDateTime, "9999-12-31 오후 11:59"},
      {kMinDateTime, "0001-01-01 오전 12:00"},
      // Damaged values show no date rather than a made-up one.
      {kMaxDateTime + 1, ""},
      {kMinDateTime - 1, ""},
      {-1e300, ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
  };
  for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::Korean)}) {
    QLocale::setDefault(locale);
    for (const Case& c : cases) {
      EXPECT_EQ(FormatItemDate(c.value), QString::fromUtf8(c.text)) << c.text;
    }
  }
  QLocale::setDefault(QLocale::c());
}

TEST(FormatTest, DateTimeConvertsBothWays) {
  const QDateTime moment(QDate(2024, 1, 5), QTime(15, 7, 30, 250));
  const TDateTime value = QDateTimeToDateTime(moment);
  EXPECT_DOUBLE_EQ(value, 45296.0 + (15 * 3600 + 7 * 60 + 30.25) / 86400.0);
  EXPECT_EQ(DateTimeToQDateTime(value), moment);
  EXPECT_EQ(DateTimeToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
  EXPECT_DOUBLE_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
  EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0.0);
  EXPECT_FALSE(DateTimeToQDateTime(1e20).isValid());
}

TEST(FormatTest, AttributesInTheirFixedOrder) {
  struct Case {
    int32_t attributes;
    const char* text;
  } cases[] = {
      {0, ""},
      {faDirectory, ""},
      {faEncrypted | faReadOnly, "RE"},
      {faArchive | faCompressed | faHidden, "HAC"},
      {faReadOnly | faHidden | faSysFile | faArchive | faCompressed | faEncrypted | faDirectory,
       "RHSACE"},
      {-1, "RHSACE"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatAttributes(c.attributes), c.text) << c.attributes;
}

TEST(FormatTest, ThousandsGroupsEverySixtyFourBitValue) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {123, "123"},
      {1234, "1,234"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {5000000000LL, "5,000,000,000"},
      {-123, "-123"},
      {-1234, "-1,234"},
      {-123456, "-123,456"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  QLocale::setDefault(QLocale(QLocale::German));  // "." would group there; not here
  for (const Case& c : cases) EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
  QLocale::setDefault(QLocale::c());
}

TEST(FormatTest, Int64ToWideStrAndReplaceChars) {
  EXPECT_EQ(Int64ToWideStr(-9876543210LL), "-9876543210");
  EXPECT_EQ(Int64ToWideStr(0), "0");
  EXPECT_EQ(ReplaceChars("a\r\nb\n\nc", '\r', '\n', ' '), QByteArray("a  b  c"));
  EXPECT_EQ(ReplaceChars("a/b\\c", '/', '/', '\\'), QByteArray("a\\b\\c"));
  EXPECT_EQ(ReplaceChars("", 'a', 'b', 'c'), QByteArray());
}

}  // namespace
