/*
 * Calls the archive helpers with known inputs and checks their results: dates, digit grouping,
 * dialog filters, folder icons, ini files, window placement, fonts, dropped and copied files,
 * bitmaps and child programs. Many tests walk a local table of inputs and expected results in one
 * loop. Some helpers keep state for the whole process, such as the compress types, the main form
 * and the font settings, so the tests that change these put them back. Tests that need a GUI
 * application object are skipped when the process has another kind.
 */
#include "Exe/Archive/Utils.h"

#include "Exe/Archive/MFConsts.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Platform/CodePage.h"
#include "Platform/Registry.h"
#include "tests/TestKit/TestKit.h"

#include <QClipboard>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QScreen>
#include <QWindow>

#include <limits>

namespace {

// Without an hour and minute the result is midnight, which is what the tables below rely on for
// results that have lost their time of day.
TDateTime Date(int year, int month, int day, int hour = 0, int minute = 0) {
  return ComposeDateTime(QDate(year, month, day), QTime(hour, minute));
}

// The suite's application object when it has one; otherwise one made here
// for the rest of the run.
bool EnsureGuiApplication() {
  if (!QCoreApplication::instance()) {
    // The application object keeps referring to argc and argv, so they are static and outlive this
    // call.
    static int argc = 1;
    static char name[] = "model_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives until the process ends
  }
  // A process can hold only one application object. If a plain QCoreApplication already exists it
  // cannot be replaced, the cast gives null and the caller has to skip.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave only the helper and the test would run on.
#define REQUIRE_GUI_APPLICATION() \
  if (!EnsureGuiApplication()) GTEST_SKIP() << "the suite made a non-GUI application object"

// Forms are reached through their properties, so plain windows centre as well
// as widgets do, and the model needs no widget library.
TEST(CenterFormTest, CentresAWindowOverTheMainWindow) {
  // Looks for an application object but does not make one, unlike the macro above. The check comes
  // before the windows because a QWindow needs the GUI application to exist.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    GTEST_SKIP() << "no GUI application object in this suite";
  QWindow main, form;
  main.setGeometry(100, 100, 400, 300);
  form.resize(200, 100);
  SetMainForm(&main);
  CenterForm(&form);
  // x is 100 + (400 - 200) / 2 = 200 and y is 100 + (300 - 100) / 2 = 200.
  EXPECT_EQ(form.position(), QPoint(200, 200));
  // The main form itself goes to the middle of its screen.
  CenterForm(&main);
  // The available area may start away from the origin, so its x and y are added. On a free area of
  // 1920 by 1080 at the origin the window would go to (760, 390).
  const QRect area = main.screen()->availableGeometry();
  EXPECT_EQ(main.position(), QPoint(area.x() + (area.width() - 400) / 2, area.y() + (area.height() - 300) / 2));
  // The main form is a local window, so it is taken back before it goes out of scope.
  SetMainForm(nullptr);
}

TEST(SubtractMonthsTest, CalendarMonthsBack) {
  // The day is kept when the target month has it and otherwise becomes that month's last day: one
  // month before 31 March is 28 February in 2007 and 29 February in 2008. Counts over twelve also
  // step the year, so 15 months before March 2007 is December 2005.
  const struct {
    int32_t months;
    TDateTime from;
    TDateTime expected;
  } cases[] = {
      {3, Date(2007, 3, 15), Date(2006, 12, 15)},
      {15, Date(2007, 3, 15), Date(2005, 12, 15)},
      {1, Date(2007, 3, 31), Date(2007, 2, 28)},
      {1, Date(2008, 3, 31), Date(2008, 2, 29)},
      {12, Date(2007, 3, 15, 13, 30), Date(2006, 3, 15)},  // the time of day is dropped
      {14, Date(2007, 3, 15), Date(2006, 1, 15)},
      {2, Date(2007, 12, 31), Date(2007, 10, 31)},
      {10, Date(2007, 12, 31), Date(2007, 2, 28)},
      {24, Date(2000, 2, 29), Date(1998, 2, 28)},
      {0, Date(2007, 5, 31, 10, 0), Date(2007, 5, 31)},
      {-1, Date(2007, 1, 31), Date(2007, 2, 28)},  // a negative count goes forward
      {-13, Date(2007, 12, 15), Date(2009, 1, 15)},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(SubtractMonths(c.months, c.from), c.expected)
        << c.months << " months from " << DateTimeToQDateTime(c.from).toString(Qt::ISODate).toStdString();
  }
}

TEST(SubtractDaysTest, KeepsTheTimeOfDay) {
  // February 2007 has 28 days, so seven days before 3 March is 24 February. Noon survives here,
  // while SubtractMonths drops the time.
  EXPECT_DOUBLE_EQ(SubtractDays(7, Date(2007, 3, 3, 12, 0)), Date(2007, 2, 24, 12, 0));
  EXPECT_DOUBLE_EQ(SubtractDays(0, 1.5), 1.5);
}

TEST(ThousandsTest, GroupsOf64BitValues) {
  // The values sit on both sides of the first separator, with and without a sign: -999 must not
  // become "-,999". The smallest 64-bit value has no positive counterpart, so code that simply
  // negates it would overflow.
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {-1000, "-1,000"},
      {-999, "-999"},
      {123456, "123,456"},
      {4294967296LL, "4,294,967,296"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(Int64ToThousands(c.value), QString::fromLatin1(c.text));
  EXPECT_EQ(IntToThousands(std::numeric_limits<int32_t>::min()), QStringLiteral("-2,147,483,648"));
  EXPECT_EQ(IntToThousands(1234567), QStringLiteral("1,234,567"));
}

TEST(FilterTest, CompressFilterOfTheInitialTypes) {
  // The list of compress types is shared by the process, so it is reset before the exact
  // comparison and again at the end.
  ResetCompressExts();
  EXPECT_EQ(GetCompressFilter(),
            QStringLiteral("CAB 파일|*.cab|LZH 파일|*.lzh|ZIP 파일|*.zip|ISO 파일|*.iso|JAR 파일|*.jar"));
  // A new type goes to the end of the list. Its label shows the extension in capitals while the
  // pattern keeps the spelling that was passed in.
  AddCompressExt(QStringLiteral("rar"));
  EXPECT_TRUE(GetCompressFilter().endsWith(QStringLiteral("|JAR 파일|*.jar|RAR 파일|*.rar")));
  ResetCompressExts();
}

TEST(FilterTest, ArchiveFilterOfEveryKnownType) {
  // Fills the global ArchiveFilter: first one entry that joins the patterns with semicolons, then
  // an entry for each type, and last the entry for all files.
  BuildArchiveFilter();
  const QString expected = QString::fromUtf16(
      u"모든 압축 파일 |"
      u"*.001;*.ace;*.alz;*.arc;*.arj;*.b64;*.bh;*.bz2;*.cab;*.ear;*.egg;*.enc;*.gz;*.ha;*.ice;*.jar;"
      u"*.lha;*.lzh;*.mim;*.mme;*.pak;*.pk_;*.pk3;*.rar;*.tar;*.tgz;*.uu;*.uue;*.war;*.wal;*.wsz;*.xxe;"
      u"*.z;*.zip;*.zoo;*.iso;*.tbz;*.7z;*.7zip;*.exe|"
      u"001 파일|*.001|ACE 파일|*.ace|ALZ 파일|*.alz|ARC 파일|*.arc|ARJ 파일|*.arj|B64 파일|*.b64|"
      u"BH 파일|*.bh|BZ2 파일|*.bz2|CAB 파일|*.cab|EAR 파일|*.ear|EGG 파일|*.egg|ENC 파일|*.enc|"
      u"GZ 파일|*.gz|HA 파일|*.ha|ICE 파일|*.ice|JAR 파일|*.jar|LHA 파일|*.lha|LZH 파일|*.lzh|"
      u"MIM 파일|*.mim|MME 파일|*.mme|PAK 파일|*.pak|PK_ 파일|*.pk_|PK3 파일|*.pk3|RAR 파일|*.rar|"
      u"TAR 파일|*.tar|TGZ 파일|*.tgz|UU 파일|*.uu|UUE 파일|*.uue|WAR 파일|*.war|WAL 파일|*.wal|"
      u"WSZ 파일|*.wsz|XXE 파일|*.xxe|Z 파일|*.z|ZIP 파일|*.zip|ZOO 파일|*.zoo|ISO 파일|*.iso|"
      u"TBZ 파일|*.tbz|7Z 파일|*.7z|7ZIP 파일|*.7zip|EXE 파일|*.EXE|모든 파일|*.*");
  EXPECT_EQ(ArchiveFilter, expected);
}

TEST(FilterTest, QtFormOfAFilter) {
  // The first label ends in a blank and the second does not, yet both come out with exactly one
  // blank before the bracket.
  EXPECT_EQ(FilterToQtFilter(QStringLiteral("모든 압축 파일 |*.a;*.b|CAB 파일|*.cab")),
            QStringLiteral("모든 압축 파일 (*.a *.b);;CAB 파일 (*.cab)"));
  BuildArchiveFilter();
  const QString qtFilter = FilterToQtFilter(ArchiveFilter);
  // The filter has 42 entries: the joint one, 40 types and the one for all files. That makes 41
  // separators between them.
  EXPECT_EQ(qtFilter.count(QStringLiteral(";;")), 41);
  EXPECT_TRUE(qtFilter.endsWith(QStringLiteral("EXE 파일 (*.EXE);;모든 파일 (*.*)")));
}

// $TMPDIR naming a folder that is not there (a session started with a stale
// value) still gives every folder of an archive the folder's icon and type.
TEST(FolderIconInfoTest, AMissingTemporaryFolderStillGivesTheFolderLook) {
  REQUIRE_GUI_APPLICATION();
  TestKit::TempDir dir;
  const QString plainFolder = QString::fromStdString(dir.path());
  // qgetenv gives a null array for an unset variable and an empty one for a variable set to
  // nothing, so the isNull test below can restore either state exactly.
  const QByteArray saved = qgetenv("TMPDIR");
  qputenv("TMPDIR", QByteArray::fromStdString(dir.file("missing")));
  // The results stay in global variables, so TMPDIR can be put back before they are checked.
  CacheFolderIconInfo();
  if (saved.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", saved);
  EXPECT_EQ(FolderTypeName, GetFileTypeName(plainFolder, true, true));
  // The comparison above would also pass if both sides fell back to the same wrong name. This
  // rules out the plain word for a file.
  EXPECT_NE(FolderTypeName, QStringLiteral("파일"));
  EXPECT_EQ(FolderIconIndex, GetFileIconIndex(plainFolder, true, false));
  EXPECT_EQ(OpenFolderIconIndex, GetFileIconIndex(plainFolder, true, true));
}

TEST(VersionTextTest, ReleaseAndBuild) {
  // The first two numbers and the last one are shown; the third is left out.
  EXPECT_EQ(VersionTextOf(QStringLiteral("4.0.0.2270")), QStringLiteral("Version 4.0  (Build 2270)"));
  EXPECT_EQ(VersionTextOf(QString()), QString());
  EXPECT_TRUE(GetVersionText().startsWith(QStringLiteral("Version 4.0  (Build "))) << GetVersionText().toStdString();
}

TEST(FindSortedTest, FoundAndInsertPositionsWithoutCase) {
  // The list is in order only when case is ignored; by character code "Beta" and "Omega" would
  // come before "alpha".
  const QStringList list = {"alpha", "Beta", "gamma", "Omega"};
  const struct {
    const char* text;
    bool found;
    int index;
  } cases[] = {
      {"BETA", true, 1}, {"alpha", true, 0}, {"omega", true, 3}, {"a", false, 0},
      {"delta", false, 2}, {"zeta", false, 4}, {"", false, 0},
  };
  for (const auto& c : cases) {
    // Starts at -1 so that a call which leaves the index unset is noticed. For a text not found
    // the index is where it would be inserted: "delta" goes to 2, before "gamma", and "zeta" to 4,
    // the end of the list.
    int index = -1;
    EXPECT_EQ(FindSorted(list, QString::fromLatin1(c.text), index), c.found) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
  }
  int index = -1;
  EXPECT_FALSE(FindSorted({}, QStringLiteral("x"), index));
  EXPECT_EQ(index, 0);
}

class ReadIniStringTest : public ::testing::Test {
 protected:
  // Each call writes to the same desktop.ini, so a test has to read its result before it writes
  // the next text.
  QString Write(const std::string& bytes) {
    const std::string path = dir_.file("desktop.ini");
    TestKit::WriteFile(path, bytes);
    return QString::fromStdString(path);
  }
  TestKit::TempDir dir_;
};

TEST_F(ReadIniStringTest, ProfileSemantics) {
  // IconFile appears twice in its section and the section itself appears twice, differing only in
  // case. The first one counts both times, so "second.dll" and "Later" are never returned.
  const QString file = Write(
      "; a comment line\r\n"
      "[Other]\r\n"
      "IconFile=other.dll\r\n"
      "[.ShellClassInfo]\r\n"
      "  IconFile = C:\\temp\\mficons.dll ; kept\r\n"
      "Quoted=\"  padded  \"\r\n"
      "Single='x'\r\n"
      "Half=\"open\r\n"
      "Empty=\r\n"
      "IconFile=second.dll\r\n"
      "[.SHELLCLASSINFO]\r\n"
      "Later=ignored\r\n");
  // One matching pair of quotes is removed and the blanks inside it stay, but a lone quote is
  // kept. A key with nothing after the equals sign gives an empty text; the default is for keys
  // and sections that are not found.
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {".ShellClassInfo", "IconFile", "C:\\temp\\mficons.dll ; kept"},
      {".shellclassinfo", "ICONFILE", "C:\\temp\\mficons.dll ; kept"},
      {"Other", "iconfile", "other.dll"},
      {".ShellClassInfo", "Quoted", "  padded  "},
      {".ShellClassInfo", "Single", "x"},
      {".ShellClassInfo", "Half", "\"open"},
      {".ShellClassInfo", "Empty", ""},
      {".ShellClassInfo", "Later", "<default>"},
      {".ShellClassInfo", "Missing", "<default>"},
      {"NoSection", "IconFile", "<default>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadIniString(file, QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                            QStringLiteral("<default>")),
              QString::fromLatin1(c.expected))
        << c.section << "/" << c.key;
  }
  EXPECT_EQ(ReadIniString(QString::fromStdString(dir_.file("missing.ini")), QStringLiteral("A"),
                          QStringLiteral("B"), QStringLiteral("dflt")),
            QStringLiteral("dflt"));
}

TEST_F(ReadIniStringTest, TextEncodingsAndLength) {
  // The file has no byte order mark and holds legacy code page bytes, so the key must be decoded
  // as well as the value before it can match.
  const std::string korean = Platform::Utf8ToLegacy("이름=압축");
  EXPECT_EQ(ReadIniString(Write("[S]\n" + korean + "\n"), QStringLiteral("S"), QStringLiteral("이름"), QString()),
            QStringLiteral("압축"));
  // The UTF-8 mark stands directly before the bracket; if it were not removed, the first line
  // would not be recognised as a section.
  EXPECT_EQ(ReadIniString(Write("\xEF\xBB\xBF[S]\nK=값\n"), QStringLiteral("s"), QStringLiteral("k"), QString()),
            QStringLiteral("값"));
  const QString utf16Text = QStringLiteral("[S]\r\nK=유니코드\r\n");
  std::string utf16 = "\xFF\xFE";
  // The length is passed explicitly because the ASCII characters contain zero bytes in UTF-16. The
  // bytes are copied in the machine's own order, which fits the mark FF FE on little-endian
  // machines.
  utf16.append(reinterpret_cast<const char*>(utf16Text.utf16()), static_cast<size_t>(utf16Text.size()) * 2);
  EXPECT_EQ(ReadIniString(Write(utf16), QStringLiteral("S"), QStringLiteral("K"), QString()),
            QStringLiteral("유니코드"));
  const QString longValue = ReadIniString(Write("[S]\nK=" + std::string(3000, 'v') + "\n"), QStringLiteral("S"),
                                          QStringLiteral("K"), QString());
  // An overlong value is cut to its first 2047 characters rather than refused.
  EXPECT_EQ(longValue.size(), 2047);
}

TEST(CenteredPositionTest, CentresAndKeepsInsideTheMonitor) {
  const QRect monitor(0, 0, 1920, 1080);
  // In the fourth row x is first 1800 + (200 - 400) / 2 = 1700; the form would end at 2100, so x
  // becomes 1920 - 400 = 1520. In the last row the same step gives 1920 - 2500 = -580, and the
  // left edge rule, applied after it, makes that 0.
  const struct {
    QSize form;
    QRect main;
    QPoint expected;
  } cases[] = {
      {{400, 300}, {100, 100, 800, 600}, {300, 250}},
      {{400, 300}, {100, 100, 801, 601}, {300, 250}},      // halves rounded toward zero
      {{301, 201}, {500, 500, 100, 100}, {400, 450}},      // -100.5 -> -100
      {{400, 300}, {1800, 100, 200, 100}, {1520, 0}},      // right edge pulled in; top edge too
      {{400, 300}, {-300, 900, 200, 200}, {0, 780}},       // left edge pushed in; bottom edge pulled in
      {{2500, 300}, {100, 100, 800, 600}, {0, 250}},       // wider than the monitor: left edge wins
  };
  for (const auto& c : cases) EXPECT_EQ(CenteredPosition(c.form, c.main, monitor), c.expected);
  // The monitor starts at x = 1920, so the limits must be its own edges. Limits of 0 to 1280 would
  // wrongly move the form from 2100 to 1180.
  EXPECT_EQ(CenteredPosition({100, 100}, {2000, 0, 300, 300}, {1920, 0, 1280, 1024}), QPoint(2100, 100));
}

class UIFontTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetUIFontSettings(); }
  void TearDown() override { ForgetUIFontSettings(); }
  // An ASSERT that fails here leaves only this helper, and the calling test goes on.
  void StoreFont(const QString& name, const QString& size) {
    Platform::RegistryKey key(Platform::RegistryRoot::CurrentUser, QStringLiteral("Software\\Mofra\\4.0\\Font"));
    ASSERT_TRUE(key.WriteString(QStringLiteral("Name"), name));
    ASSERT_TRUE(key.WriteString(QStringLiteral("Size"), size));
  }
  // As a member it is in place before SetUp runs and until TearDown has finished.
  TestKit::ConfigDirGuard config_;
};

TEST_F(UIFontTest, BuiltInFontAndStoredOverrides) {
  REQUIRE_GUI_APPLICATION();
  const QString builtInFamily = IsKoreanCodePage() ? QStringLiteral("Tahoma") : QStringLiteral("굴림");
  const int builtInSize = IsKoreanCodePage() ? 8 : 9;

  // An empty name and a size of 0 count as no override, so the built-in font is expected.
  StoreFont(QString(), QStringLiteral("0"));
  QFont font;
  ApplyUIFont(font);
  EXPECT_EQ(font.family(), builtInFamily);
  EXPECT_EQ(font.pointSize(), builtInSize);

  // Read once per process: a change in the store shows only after forgetting.
  StoreFont(QStringLiteral("NanumGothic"), QStringLiteral("11"));
  ApplyUIFont(font);
  EXPECT_EQ(font.pointSize(), builtInSize);
  ForgetUIFontSettings();
  ApplyUIFont(font);
  EXPECT_EQ(font.family(), QStringLiteral("NanumGothic"));
  EXPECT_EQ(font.pointSize(), 11);
}

TEST_F(UIFontTest, WindowsFontNamesResolveToInstalledFonts) {
  REQUIRE_GUI_APPLICATION();
  InstallFontSubstitutions();
  const auto substitutes = [](const char16_t* family) { return QFont::substitutes(QString::fromUtf16(family)); };
  EXPECT_TRUE(substitutes(u"굴림").contains(QStringLiteral("NanumGothic"), Qt::CaseInsensitive));
  EXPECT_TRUE(substitutes(u"Tahoma").contains(QStringLiteral("DejaVu Sans"), Qt::CaseInsensitive));
  EXPECT_TRUE(substitutes(u"Verdana").contains(QStringLiteral("DejaVu Sans"), Qt::CaseInsensitive));
  // The substitution lists can be checked on any machine, but the final match only where the font
  // is installed. QFontInfo names the font really chosen, while QFont would repeat the requested
  // name.
  if (QFontDatabase::families().contains(QStringLiteral("NanumGothic"))) {
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("굴림"))).family(), QStringLiteral("NanumGothic"));
  }
}

TEST(DroppedFilesTest, LocalNamesKeptWholeOthersSkipped) {
  // The old entry shows that the list is emptied even when there is no data to read.
  QStringList list = {"stale"};
  GetDroppedFiles(nullptr, list);
  EXPECT_TRUE(list.isEmpty());

  QMimeData text;
  text.setText(QStringLiteral("/etc/passwd"));
  list = {"stale"};
  GetDroppedFiles(&text, list);
  EXPECT_TRUE(list.isEmpty());

  // 6 + 300 + 4 = 310 characters, which must come back uncut.
  const QString longName = QStringLiteral("/data/") + QString(300, QLatin1Char('n')) + QStringLiteral(".zip");
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(longName), QUrl(QStringLiteral("https://example.invalid/a.zip")),
                 QUrl::fromLocalFile(QStringLiteral("/data/한글 이름.txt"))});
  GetDroppedFiles(&files, list);
  EXPECT_EQ(list, (QStringList{longName, QStringLiteral("/data/한글 이름.txt")}));
}

TEST(ClipboardTest, FirstNameMustExist) {
  REQUIRE_GUI_APPLICATION();
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("a.txt"), "a");
  QClipboard* clipboard = QGuiApplication::clipboard();

  // The clipboard takes ownership of the data it is given, so nothing here deletes it.
  auto* present = new QMimeData;
  present->setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("a.txt")))});
  clipboard->setMimeData(present);
  if (!clipboard->mimeData() || !clipboard->mimeData()->hasUrls()) GTEST_SKIP() << "no clipboard on this platform";
  EXPECT_TRUE(ClipboardHasFiles());

  // The second file exists, so a true result would mean that more than the first name was looked
  // at.
  auto* missing = new QMimeData;
  missing->setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("gone.txt"))),
                    QUrl::fromLocalFile(QString::fromStdString(dir.file("a.txt")))});
  clipboard->setMimeData(missing);
  EXPECT_FALSE(ClipboardHasFiles());

  clipboard->clear();
  EXPECT_FALSE(ClipboardHasFiles());
}

TEST(LoadBitmapFileTest, LoadsImagesAndThrowsOnBadFiles) {
  TestKit::TempDir dir;
  // Unequal sides make swapped width and height show up in the size check.
  QImage original(7, 5, QImage::Format_RGB32);
  original.fill(Qt::red);
  const QString bmp = QString::fromStdString(dir.file("a.bmp"));
  ASSERT_TRUE(original.save(bmp, "BMP"));

  QImage loaded;
  LoadBitmapFile(loaded, bmp);
  EXPECT_EQ(loaded.size(), QSize(7, 5));

  TestKit::WriteFile(dir.file("bad.bmp"), "not an image");
  EXPECT_THROW(LoadBitmapFile(loaded, QString::fromStdString(dir.file("bad.bmp"))), EBitmapLoadError);
  EXPECT_THROW(LoadBitmapFile(loaded, QString::fromStdString(dir.file("missing.bmp"))), EBitmapLoadError);
  EXPECT_EQ(loaded.size(), QSize(7, 5));  // a failed load leaves the bitmap as it was
}

TEST(RunAndWaitTest, RunsInTheRootFolderAndWaits) {
  MOFRA_REQUIRE_TOOL("sh");
  TestKit::TempDir dir;
  const QString out = QString::fromStdString(dir.file("pwd.txt"));
  // The argument after the script text becomes $0, so the path needs no quoting inside the script.
  // The sleep delays the output file, which is therefore there to read only if the call waited.
  EXPECT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.2; pwd > \"$0\""), out}));
  EXPECT_EQ(TestKit::ReadFile(dir.file("pwd.txt")), "/\n");
  // A nonzero exit code still gives true: the result tells that the program ran, not that it
  // succeeded.
  EXPECT_TRUE(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}));
  EXPECT_FALSE(RunAndWait(QString::fromStdString(dir.file("no-such-program"))));
}

// The target is one argument however it is spelt, and the program runs in the
// target's folder; the call returns only after the program has ended.
TEST(ShellExecuteAndWaitTest, WaitsForTheProgramInTheTargetsFolder) {
  MOFRA_REQUIRE_TOOL("sh");
  TestKit::TempDir dir;
  // A shell would split this name at the blanks and the semicolon and try to run $(x), so the
  // script is found only if the name arrives as one untouched argument.
  const std::string script = dir.file("odd \"name\"; $(x).sh");
  // The result file has a relative name, so both its place and its content show the working
  // folder.
  TestKit::WriteFile(script, "sleep 0.3\npwd > result.txt\n");
  EXPECT_TRUE(ShellExecuteAndWait(QString::fromStdString(script), QStringLiteral("sh")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("result.txt")), dir.path() + "\n");
}

// A program that was moved away, or a file that is no program, is reported,
// not waited for.
TEST(ShellExecuteAndWaitTest, AProgramThatCannotStartIsReported) {
  TestKit::TempDir dir;
  const std::string target = dir.file("data.bin");
  TestKit::WriteFile(target, "payload");
  const std::string notAProgram = dir.file("notes.txt");
  TestKit::WriteFile(notAProgram, "no program");
  for (const std::string& program : {dir.file("moved-away/viewer"), notAProgram})
    EXPECT_FALSE(ShellExecuteAndWait(QString::fromStdString(target), QString::fromStdString(program))) << program;
}

}  // namespace
