/*
 * Checks how the program's options, recent archive list and viewer links travel between global
 * state in memory and registry sections below one root key. Most tests plant texts with Store,
 * call a load or save function, then compare the fields of MainOptions() or the stored texts.
 * Because that state is shared, a test that wants to prove a value came from storage resets the
 * options before loading. The recent list is different: AddToReopen works on the stored slots, and
 * a replaceable drive probe decides which paths it accepts. Conversions of colours, flags and
 * deflate names are checked by tables.
 */
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"

#include "Platform/Registry.h"
#include "tests/TestKit/TestKit.h"

#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <cstdlib>

namespace {

using Platform::RegistryKey;
using Platform::RegistryRoot;

QString SectionKey(const QString& section) { return QStringLiteral("Software\\Mofra\\4.0\\") + section; }

// The assertion returns from this helper only: a failed write marks the test as failed, but the
// calling test runs on.
void Store(const QString& section, const QString& name, const QString& text) {
  ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, SectionKey(section)).WriteString(name, text));
}

// An empty optional means there is no such value, which keeps a missing value apart from one
// stored as empty text.
std::optional<QString> Stored(const QString& section, const QString& name) {
  return RegistryKey(RegistryRoot::CurrentUser, SectionKey(section)).ReadString(name);
}

QStringList StoredNames(const QString& section) {
  return RegistryKey(RegistryRoot::CurrentUser, SectionKey(section)).ValueNames();
}

// Every test starts from a fresh profile and the built-in option values.
class OptionsMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMainOptions();
    ViewerList().clear();
    // Paths such as /data/a.zip need not exist on the test machine; this probe calls each of them
    // fixed, so AddToReopen accepts them.
    SetDriveKindProbe([](const QString&) { return TDriveKind::Fixed; });
  }
  void TearDown() override {
    // A null probe brings the built-in one back, so no later test inherits the fake.
    SetDriveKindProbe(nullptr);
    ResetMainOptions();
    ViewerList().clear();
  }
  TestKit::ConfigDirGuard config_;
};

// Points the settings at a folder below a regular file, which nobody (not
// even root) can create, for as long as the object lives.
class UnwritableConfig {
 public:
  explicit UnwritableConfig(const TestKit::TempDir& dir) {
    TestKit::WriteFile(dir.file("plain-file"), "x");
    setenv("MOFRA_CONFIG_DIR", dir.file("plain-file/config").c_str(), 1);
  }
};

TEST_F(OptionsMainTest, FreshProfileKeepsEveryDefaultAndCreatesTheRoot) {
  // Part 0 loads both option groups, 1 only group A and 2 only group B.
  LoadOptions(0);
  const TMainOptions& o = MainOptions();
  EXPECT_TRUE(o.ExtractCurrentFolder);
  EXPECT_FALSE(o.ExtractSubFolder);
  EXPECT_EQ(o.MagnatPower, 10);
  EXPECT_EQ(o.TreeViewColor, clWindow);
  EXPECT_EQ(o.ListViewFontColor, clWindowText);
  EXPECT_EQ(o.PreviewBackColor, 0x00FFFFD9u);
  EXPECT_EQ(o.PreviewFontColor, clMenuText);
  EXPECT_EQ(o.PreviewCommentColor, clInfoBk);
  EXPECT_EQ(o.PreviewHeight4, 103);
  EXPECT_EQ(o.JpegCompressionQuality, 70);
  EXPECT_EQ(o.DefaultDeflateType, QStringLiteral("normal"));
  EXPECT_EQ(o.ReopenCount, 10);
  EXPECT_EQ(o.Widget, QStringLiteral("default"));
  EXPECT_TRUE(o.ExplorerMenu);
  EXPECT_EQ(o.ExplorerThumbnailBackColor, clMenu);
  EXPECT_EQ(o.ExplorerThumbnailInfoBackColor, clInfoBk);
  EXPECT_EQ(o.ExtractPathCount, 10);
  // Loading alone creates the root key, even though nothing has been saved yet.
  EXPECT_TRUE(Platform::RegistryKeyExists(RegistryRoot::CurrentUser, QStringLiteral("Software\\Mofra\\4.0")));
}

TEST_F(OptionsMainTest, SavedDefaultsAreTheDocumentedTexts) {
  SaveOptions();
  // A new option raises this number, and the same 74 is expected again after the save in
  // EveryValueSurvivesLoadAndSave.
  EXPECT_EQ(MainOptionCount(), 74);
  EXPECT_EQ(StoredNames(QStringLiteral("Options")).size(), 74);
  const struct {
    const char16_t* name;
    const char16_t* text;
  } cases[] = {
      {u"ExtractCurrentFolder", u"1"},   {u"ExtractSubFolder", u"0"},
      {u"MagnatPower", u"10"},           {u"TreeViewColor", u"clWindow"},
      {u"TreeViewFontColor", u"clWindowText"}, {u"PreviewBackColor", u"$00FFFFD9"},
      {u"PreviewFontColor", u"clMenuText"},    {u"PreviewCommentColor", u"clInfoBk"},
      {u"DefaultDeflateType", u"normal"},      {u"Widget", u"default"},
      {u"ExplorerThumbnailBackColor", u"clMenu"}, {u"ExplorerThumbnailInfoBackColor", u"clInfoBk"},
      {u"ReopenCount", u"10"},           {u"JpegCompressionQuality", u"70"},
  };
  for (const auto& c : cases) {
    const QString name = QString::fromUtf16(c.name);
    EXPECT_EQ(Stored(QStringLiteral("Options"), name), QString::fromUtf16(c.text)) << name.toStdString();
  }
}

// A stored text changed so that it parses to another value of the same type.
QString Altered(const QString& text) {
  // Flags come first, since they need a flip: "1" raised by 3 would be "4", which loads as true
  // and would be saved as "1" again.
  if (text == QLatin1String("0")) return QStringLiteral("1");
  if (text == QLatin1String("1")) return QStringLiteral("0");
  // Must precede the colour check, because TextToColor accepts plain decimals too and would turn
  // "10" into a colour. Adding 3 also keeps the limited options in range: ReopenCount goes from 10
  // to 13 and JpegCompressionQuality from 70 to 73, so clamping does not change them.
  if (const std::optional<int32_t> number = TextToInteger(text)) return QString::number(*number + 3);
  if (TextToColor(text)) return QStringLiteral("$00123456");
  // Plain words get a lower-case letter, so "default" becomes "defaultx" and the lower-casing of
  // Widget leaves it alone.
  return text + QStringLiteral("x");
}

TEST_F(OptionsMainTest, EveryValueSurvivesLoadAndSave) {
  SaveOptions();
  const QString options = QStringLiteral("Options");
  QMap<QString, QString> altered;
  // The names come from what was just saved, so a new option is covered without being listed here.
  for (const QString& name : StoredNames(options)) {
    altered[name] = Altered(Stored(options, name).value_or(QString()));
    Store(options, name, altered[name]);
  }
  // Puts the defaults back in memory, so that the altered values can only come from the load.
  ResetMainOptions();
  LoadOptions(0);
  EXPECT_FALSE(MainOptions().ExtractCurrentFolder);
  EXPECT_EQ(MainOptions().ReopenCount, 13);
  EXPECT_EQ(MainOptions().TreeViewColor, 0x00123456u);
  EXPECT_EQ(MainOptions().ExplorerDeflateType, QStringLiteral("normalx"));

  // With the section gone, the texts compared below must have been written by the second save and
  // cannot be left over from Store.
  ASSERT_TRUE(Platform::DeleteRegistryKey(RegistryRoot::CurrentUser, SectionKey(options)));
  SaveOptions();
  ASSERT_EQ(StoredNames(options).size(), 74);
  for (auto it = altered.cbegin(); it != altered.cend(); ++it)
    EXPECT_EQ(Stored(options, it.key()), it.value()) << it.key().toStdString();
}

// The two limits work differently. ReopenCount moves to the nearer end of 5 to 30, so 3 gives 5
// and 99 gives 30. JpegCompressionQuality becomes 100 whenever it is outside 1 to 100, so 0 and -5
// give 100 as well. Text that is no number leaves the current value.
TEST_F(OptionsMainTest, LoadClampsReopenCountAndJpegQuality) {
  const struct {
    const char* name;
    const char* stored;
    int32_t current;
    int32_t expected;
  } cases[] = {
      {"ReopenCount", "3", 10, 5},           {"ReopenCount", "99", 10, 30},
      {"ReopenCount", "abc", 12, 12},        {"ReopenCount", "5", 10, 5},
      {"ReopenCount", "30", 10, 30},         {"ReopenCount", "-4", 10, 5},
      {"JpegCompressionQuality", "0", 70, 100},  {"JpegCompressionQuality", "101", 70, 100},
      {"JpegCompressionQuality", "1", 70, 1},    {"JpegCompressionQuality", "-5", 70, 100},
      {"JpegCompressionQuality", "100", 70, 100}, {"JpegCompressionQuality", "x", 55, 55},
  };
  for (const auto& c : cases) {
    const bool reopen = std::string(c.name) == "ReopenCount";
    // A reference into the shared options, so it shows what LoadOptions writes. The current values
    // 12 and 55 differ from the defaults 10 and 70, which proves that unreadable text keeps the
    // value in memory and does not bring the default back.
    int32_t& field = reopen ? MainOptions().ReopenCount : MainOptions().JpegCompressionQuality;
    field = c.current;
    Store(QStringLiteral("Options"), QString::fromLatin1(c.name), QString::fromLatin1(c.stored));
    LoadOptions(1);
    EXPECT_EQ(field, c.expected) << c.name << " stored as " << c.stored;
  }
}

TEST_F(OptionsMainTest, WidgetIsLowerCasedAndPartsReadTheirOwnGroup) {
  Store(QStringLiteral("Options"), QStringLiteral("Widget"), QStringLiteral("Aqua Blue"));
  Store(QStringLiteral("Options"), QStringLiteral("Magnat"), QStringLiteral("0"));        // group A
  Store(QStringLiteral("Options"), QStringLiteral("ExplorerMenu"), QStringLiteral("0"));  // group B

  // Magnat is stored as "0" but belongs to the other group, so it keeps its default of true;
  // Widget stays unread for the same reason.
  LoadOptions(2);
  EXPECT_TRUE(MainOptions().Magnat);
  EXPECT_FALSE(MainOptions().ExplorerMenu);
  EXPECT_EQ(MainOptions().Widget, QStringLiteral("default"));

  // Returns ExplorerMenu to true; otherwise the false from the first load would remain and hide
  // whether part 1 leaves it alone.
  ResetMainOptions();
  LoadOptions(1);
  EXPECT_FALSE(MainOptions().Magnat);
  EXPECT_TRUE(MainOptions().ExplorerMenu);
  EXPECT_EQ(MainOptions().Widget, QStringLiteral("aqua blue"));
}

// A whole number other than zero counts as true, with spaces around it allowed. Other text gives
// the caller's default, which is why "yes" appears with both. "1.0" is no whole number and
// 99999999999 does not fit 32 bits, so both end as the default false.
TEST_F(OptionsMainTest, FlagTexts) {
  const struct {
    const char* stored;
    bool defaultValue;
    bool expected;
  } cases[] = {
      {"1", false, true},   {"0", true, false},   {"2", false, true},  {"-1", false, true},
      {" 1 ", false, true}, {"yes", true, true},  {"yes", false, false}, {"", true, true},
      {"1.0", false, false}, {"99999999999", false, false},
  };
  const std::unique_ptr<TSettings> settings = OpenSettings();
  for (const auto& c : cases) {
    Store(QStringLiteral("Test"), QStringLiteral("Flag"), QString::fromLatin1(c.stored));
    EXPECT_EQ(settings->ReadBool(QStringLiteral("Test"), QStringLiteral("Flag"), c.defaultValue), c.expected)
        << "'" << c.stored << "' with default " << c.defaultValue;
  }
  // A missing section behaves like unreadable text and yields the default.
  EXPECT_TRUE(settings->ReadBool(QStringLiteral("Missing"), QStringLiteral("Flag"), true));
  settings->WriteBool(QStringLiteral("Test"), QStringLiteral("Flag"), true);
  EXPECT_EQ(Stored(QStringLiteral("Test"), QStringLiteral("Flag")), QStringLiteral("1"));
}

// Names match in any case and with spaces around them. After "$" come hexadecimal digits only, at
// most eight, so a sign, "0x" or a ninth digit is refused. Decimals may be negative and are taken
// as 32-bit patterns: -16777211 is 4294967296 - 16777211 = 4278190085, or 0xFF000005, the same as
// clWindow.
TEST(ColorTextTest, ReadsNamesHexAndDecimal) {
  const struct {
    const char* text;
    std::optional<TColor> expected;
  } cases[] = {
      {"clWindow", 0xFF000005u},     {"CLWINDOW", 0xFF000005u},   {"clInfoBk", 0xFF000018u},
      {"clMenu", 0xFF000004u},       {"clWhite", 0x00FFFFFFu},    {"clBlack", 0x0u},
      {"$00FFFFD9", 0x00FFFFD9u},    {"$ff000018", 0xFF000018u},  {"16777215", 0x00FFFFFFu},
      {" clMenuText ", 0xFF000007u}, {"-16777211", 0xFF000005u},  {"junk", std::nullopt},
      {"$", std::nullopt},           {"$123456789", std::nullopt}, {"$-1", std::nullopt},
      {"", std::nullopt},            {"$00GG0000", std::nullopt},  {"$0x12", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToColor(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// A colour with a known name is written as that name, even if it was given as a number: 0x00FFFFFF
// becomes "clWhite". Others get "$" and eight digits, leading zeros included.
TEST(ColorTextTest, WritesNamesWhereTheyExistAndHexOtherwise) {
  const struct {
    TColor color;
    const char* text;
  } cases[] = {
      {clWindow, "clWindow"},       {clWindowText, "clWindowText"}, {clMenu, "clMenu"},
      {clMenuText, "clMenuText"},   {clInfoBk, "clInfoBk"},         {0x00FFFFFF, "clWhite"},
      {0x00FFFFD9, "$00FFFFD9"},    {0x00ABCDEF, "$00ABCDEF"},      {0xFF000019, "$FF000019"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorToText(c.color), QString::fromLatin1(c.text));
    // Whichever form is written must read back as the same colour, or saving and loading would
    // change it.
    EXPECT_EQ(TextToColor(ColorToText(c.color)), c.color) << c.text;
  }
}

TEST_F(OptionsMainTest, UnreadableColourKeepsTheDefault) {
  Store(QStringLiteral("Options"), QStringLiteral("ListViewColor"), QStringLiteral("purple-ish"));
  Store(QStringLiteral("Options"), QStringLiteral("TreeViewColor"), QStringLiteral("clInfoBk"));
  // One bad text does not stop the load: ListViewColor keeps its default while TreeViewColor still
  // takes its stored name.
  LoadOptions(0);
  EXPECT_EQ(MainOptions().ListViewColor, clWindow);
  EXPECT_EQ(MainOptions().TreeViewColor, clInfoBk);
}

// Slot numbers are padded to four digits, not cut to four: 29 gives "0029" and 12345 stays whole.
TEST(ReopenValueNameTest, FourDigitsAtLeast) {
  EXPECT_EQ(ReopenValueName(0), QStringLiteral("0000"));
  EXPECT_EQ(ReopenValueName(29), QStringLiteral("0029"));
  EXPECT_EQ(ReopenValueName(12345), QStringLiteral("12345"));
}

class ReopenTest : public OptionsMainTest {
 protected:
  void Fill(const QStringList& texts) {
    for (int i = 0; i < texts.size(); ++i) Store(QStringLiteral("Reopen"), ReopenValueName(i), texts[i]);
  }
  // The marker separates a slot that was not written from one holding empty text; a plain empty
  // string would hide the difference.
  QStringList Slots(int count) {
    QStringList result;
    for (int i = 0; i < count; ++i)
      result.append(Stored(QStringLiteral("Reopen"), ReopenValueName(i)).value_or(QStringLiteral("<missing>")));
    return result;
  }
};

// One path fills slot 0, and the other nine of the default ReopenCount of 10 are written as empty
// texts.
TEST_F(ReopenTest, FirstAdditionCreatesEverySlot) {
  AddToReopen(QStringLiteral("/data/a.zip"));
  EXPECT_EQ(StoredNames(QStringLiteral("Reopen")).size(), 10);
  EXPECT_EQ(Slots(3), (QStringList{QStringLiteral("/data/a.zip"), QString(), QString()}));
}

TEST_F(ReopenTest, KnownPathMovesToTheTopAsStored) {
  Fill({"/p/0.zip", "/p/1.zip", "/p/2.zip", "/d/A.ZIP", "/p/4.zip", "/p/5.zip"});
  AddToReopen(QStringLiteral("/d/A.ZIP"));
  // The path was in slot 3, so slots 0 to 2 each move down by one and close that gap. Slots 4 and
  // 5 stay where they are.
  EXPECT_EQ(Slots(6), (QStringList{"/d/A.ZIP", "/p/0.zip", "/p/1.zip", "/p/2.zip", "/p/4.zip", "/p/5.zip"}));
  EXPECT_EQ(StoredNames(QStringLiteral("Reopen")).size(), 6);  // slots after the found one untouched
}

TEST_F(ReopenTest, PathAlreadyOnTopChangesNothing) {
  Fill({"/p/0.zip", "/p/1.zip"});
  AddToReopen(QStringLiteral("/p/0.zip"));
  EXPECT_EQ(Slots(2), (QStringList{"/p/0.zip", "/p/1.zip"}));
  // Still two values: a path found in slot 0 causes no writing of the empty slots up to
  // ReopenCount.
  EXPECT_EQ(StoredNames(QStringLiteral("Reopen")).size(), 2);
}

// Local names tell case apart: a path differing only in case is another archive.
TEST_F(ReopenTest, NewPathPushesTheLastSlotOut) {
  // Five slots, all filled below, leave no free place: the new path takes slot 0, the others move
  // down and /p/4.zip drops out.
  MainOptions().ReopenCount = 5;
  Fill({"/p/0.zip", "/p/1.zip", "/p/2.zip", "/p/3.zip", "/p/4.zip"});
  AddToReopen(QStringLiteral("/P/1.ZIP"));
  EXPECT_EQ(Slots(5), (QStringList{"/P/1.ZIP", "/p/0.zip", "/p/1.zip", "/p/2.zip", "/p/3.zip"}));
  EXPECT_EQ(StoredNames(QStringLiteral("Reopen")).size(), 5);
}

TEST_F(ReopenTest, EmptyPathsAndPathsOffFixedDisksAreIgnored) {
  AddToReopen(QString());
  // The second path is well formed, so only the drive kind can be the reason it is refused.
  SetDriveKindProbe([](const QString&) { return TDriveKind::Removable; });
  AddToReopen(QStringLiteral("/media/usb/a.zip"));
  EXPECT_TRUE(StoredNames(QStringLiteral("Reopen")).isEmpty());
}

TEST_F(ReopenTest, BuiltInProbeRefusesRelativeAndNetworkPaths) {
  // Replaces the fixture's probe, which would call these paths fixed as well. Two leading slashes
  // mark a network path in either direction.
  SetDriveKindProbe(nullptr);
  AddToReopen(QStringLiteral("relative/a.zip"));
  AddToReopen(QStringLiteral("//server/share/a.zip"));
  AddToReopen(QStringLiteral("\\\\server\\share\\a.zip"));
  EXPECT_TRUE(StoredNames(QStringLiteral("Reopen")).isEmpty());
}

TEST_F(ReopenTest, ClearingErasesTheSections) {
  Fill({"/p/0.zip"});
  Store(QStringLiteral("ExtractPathList"), QStringLiteral("0"), QStringLiteral("/out"));
  ClearReopen();
  ClearExtractPathList();
  EXPECT_FALSE(Platform::RegistryKeyExists(RegistryRoot::CurrentUser, SectionKey(QStringLiteral("Reopen"))));
  EXPECT_FALSE(Platform::RegistryKeyExists(RegistryRoot::CurrentUser, SectionKey(QStringLiteral("ExtractPathList"))));
  ClearReopen();  // erasing a missing section is no error
}

TEST_F(OptionsMainTest, ViewersAreSortedFoundWithoutCaseAndKeptWhole) {
  // 612 characters in all, to show that a long viewer path comes back uncut.
  const QString longPath = QStringLiteral("/opt/") + QString(600, QLatin1Char('v')) + QStringLiteral("/viewer");
  Store(QStringLiteral("Viewers"), QStringLiteral("ZIP"), QStringLiteral("/usr/bin/zipview"));
  Store(QStringLiteral("Viewers"), QStringLiteral("txt"), longPath);
  Store(QStringLiteral("Viewers"), QStringLiteral("BMP"), QStringLiteral("/usr/bin/paint"));
  Store(QStringLiteral("Viewers"), QString(), QStringLiteral("/usr/bin/nameless"));  // line "=..."
  LoadViewers();

  QStringList order;
  for (const TViewer& viewer : ViewerList()) order.append(viewer.Ext);
  // The order ignores case; by character code "ZIP" would come before "txt". The entry without a
  // name is dropped, so it cannot answer for files that have no extension.
  EXPECT_EQ(order, (QStringList{"BMP", "txt", "ZIP"}));
  EXPECT_EQ(GetViewer(QStringLiteral("/home/u/a.TXT")), longPath);
  EXPECT_EQ(GetViewer(QStringLiteral("b.zip")), QStringLiteral("/usr/bin/zipview"));
  // A dot in a folder name is no extension. Both slash and backslash end a folder name, so neither
  // u.txt here nor x.bmp in the next check finds a viewer.
  EXPECT_EQ(GetViewer(QStringLiteral("/home/u.txt/readme")), QString());
  EXPECT_EQ(GetViewer(QStringLiteral("archive\\x.bmp\\readme")), QString());
  EXPECT_EQ(GetViewer(QStringLiteral("noext")), QString());
  EXPECT_EQ(GetViewer(QStringLiteral("dot.")), QString());
}

TEST_F(OptionsMainTest, SavingViewersReplacesTheSectionWithUpperCaseNames) {
  Store(QStringLiteral("Viewers"), QStringLiteral("OLD"), QStringLiteral("/usr/bin/old"));
  ViewerList() = {{QStringLiteral("txt"), QStringLiteral("/usr/bin/editor")},
                  {QStringLiteral("Jpg"), QStringLiteral("/usr/bin/photos")}};
  // The section is replaced, not merged: OLD is missing from the list in memory and so disappears
  // from the store.
  SaveViewers();
  QStringList names = StoredNames(QStringLiteral("Viewers"));
  names.sort();
  EXPECT_EQ(names, (QStringList{"JPG", "TXT"}));
  EXPECT_EQ(Stored(QStringLiteral("Viewers"), QStringLiteral("TXT")), QStringLiteral("/usr/bin/editor"));
}

// The disk fills while the options dialog's viewers are written: the links
// stored before are all still there, not an emptied section; with room
// again the new list is stored.
TEST_F(OptionsMainTest, ViewersWrittenOnAFullDiskKeepTheOnesStoredBefore) {
  for (int i = 0; i < 30; ++i)
    Store(QStringLiteral("Viewers"), QStringLiteral("EXT%1").arg(i),
          QStringLiteral("/opt/보기 프로그램 %1/bin/viewer-%1").arg(i));
  LoadViewers();
  // Makes the list in memory differ from the stored one, so a save that went through would show up
  // in the names.
  ViewerList().append({QStringLiteral("new"), QStringLiteral("/usr/bin/new-viewer")});
  const QStringList before = StoredNames(QStringLiteral("Viewers"));
  ASSERT_EQ(before.size(), 30);
  {
    // The limit is half of what the settings file takes now, too little for the thirty links. It
    // holds only inside this block, so the later save has room again.
    const TestKit::TFileSizeLimit full(
        QFileInfo(Platform::RegistryFilePath(RegistryRoot::CurrentUser)).size() / 2);
    SaveViewers();
  }
  EXPECT_EQ(StoredNames(QStringLiteral("Viewers")), before);
  EXPECT_EQ(Stored(QStringLiteral("Viewers"), QStringLiteral("EXT7")), QStringLiteral("/opt/보기 프로그램 7/bin/viewer-7"));
  // The list in memory survived the failed save, so saving again is enough to store the thirty old
  // links and the new one.
  SaveViewers();
  EXPECT_EQ(Stored(QStringLiteral("Viewers"), QStringLiteral("NEW")), QStringLiteral("/usr/bin/new-viewer"));
  EXPECT_EQ(StoredNames(QStringLiteral("Viewers")).size(), 31);
}

TEST_F(OptionsMainTest, SaveDeflateTypeWritesOnlyItsTwoValues) {
  MainOptions().DefaultDeflateType = QStringLiteral("extra");
  MainOptions().LastDeflateType = true;
  // Saves these two options without touching the rest, so on a fresh profile the section holds
  // just two names.
  SaveDeflateType();
  QStringList names = StoredNames(QStringLiteral("Options"));
  names.sort();
  EXPECT_EQ(names, (QStringList{"DefaultDeflateType", "LastDeflateType"}));
  EXPECT_EQ(Stored(QStringLiteral("Options"), QStringLiteral("DefaultDeflateType")), QStringLiteral("extra"));
  EXPECT_EQ(Stored(QStringLiteral("Options"), QStringLiteral("LastDeflateType")), QStringLiteral("1"));
}

TEST_F(OptionsMainTest, FailedWritesAreSilentAndLoadingStillWorks) {
  TestKit::TempDir dir;
  UnwritableConfig unwritable(dir);  // ConfigDirGuard restores the variable afterwards
  EXPECT_NO_THROW(SaveOptions());
  EXPECT_NO_THROW(SaveDeflateType());
  EXPECT_NO_THROW(AddToReopen(QStringLiteral("/data/a.zip")));
  EXPECT_NO_THROW(ClearReopen());
  // Gives the list an entry that only a reload can remove; see the last check.
  ViewerList() = {{QStringLiteral("txt"), QStringLiteral("/usr/bin/editor")}};
  EXPECT_NO_THROW(SaveViewers());
  EXPECT_NO_THROW(OpenSettings()->DeleteKey(QStringLiteral("Options"), QStringLiteral("Widget")));
  EXPECT_NO_THROW(LoadOptions(0));
  EXPECT_EQ(MainOptions().ReopenCount, 10);
  // LoadOptions(0) reloads the viewers as well, and with no readable settings the list ends up
  // empty.
  EXPECT_TRUE(ViewerList().isEmpty());
}

// Unknown input falls back to normal in both directions: 7 gives "normal", and empty or
// differently cased text gives 2. "Normal" therefore only seems to match; "Extra" shows that case
// counts, as it gives 2 and not 3.
TEST(DeflateTypeTextTest, BothDirections) {
  EXPECT_EQ(DeflateTypeToStr(0), QStringLiteral("store"));
  EXPECT_EQ(DeflateTypeToStr(1), QStringLiteral("fast"));
  EXPECT_EQ(DeflateTypeToStr(2), QStringLiteral("normal"));
  EXPECT_EQ(DeflateTypeToStr(3), QStringLiteral("extra"));
  EXPECT_EQ(DeflateTypeToStr(7), QStringLiteral("normal"));
  EXPECT_EQ(StrToDeflateType(QStringLiteral("store")), 0);
  EXPECT_EQ(StrToDeflateType(QStringLiteral("fast")), 1);
  EXPECT_EQ(StrToDeflateType(QStringLiteral("normal")), 2);
  EXPECT_EQ(StrToDeflateType(QStringLiteral("extra")), 3);
  EXPECT_EQ(StrToDeflateType(QStringLiteral("Extra")), 2);  // exact comparison
  EXPECT_EQ(StrToDeflateType(QStringLiteral("Normal")), 2);
  EXPECT_EQ(StrToDeflateType(QString()), 2);
}

}  // namespace
