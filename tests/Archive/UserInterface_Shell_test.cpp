/*
 * Exercises the icon and type-name lookups, first against a FakeShellInfo that counts questions,
 * then against the desktop's own answers. A lookup turns the extension into a cache slot when it
 * can and asks the installed provider otherwise, so the question count tells whether the cache was
 * used. Provider, caches and icon list are shared by the whole process. Each fake therefore
 * installs itself for its own lifetime, and the desktop tests first put the built-in provider back
 * with SetShellInfoProvider(nullptr).
 */
#include "Exe/Archive/UserInterface_Shell.h"

#include "ShellInfoFake.h"
#include "TestKit/TestKit.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>

#include <memory>

namespace {

// Icons are made through the GUI; one application object serves the program.
class GuiApplicationEnvironment : public ::testing::Environment {
 public:
  // Qt allows one application object per process, so an existing one is left alone and app_ stays
  // empty. The offscreen platform lets the tests run without a display, and a platform chosen in
  // the environment wins.
  void SetUp() override {
    if (QCoreApplication::instance() != nullptr) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both are
  // members declared before app_ and destroyed after it.
  int argc_ = 1;
  char name_[16] = "model_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

// Initialising this variable registers the environment before main runs the tests. GoogleTest owns
// the object and deletes it, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

TEST(ShellKeysTest, ThreeLetterExtensionsHaveSlots) {
  struct Case {
    const char* ext;
    int imageKey;
    int typeKey;
  } cases[] = {
      {".aaa", 0, -1},
      {".zzz", 17575, -1},
      {".txt", 19 * 676 + 23 * 26 + 19, -1},
      {".TXT", -1, 19 * 676 + 23 * 26 + 19},
      {".ZZZ", -1, 17575},
      {"xabc", 28, -1},  // the first character is not examined
      {".Txt", -1, -1},
      {".tx", -1, -1},
      {".html", -1, -1},
      {".t1t", -1, -1},
      {".7z", -1, -1},
      {"", -1, -1},
      {".\xC3\xA0" "bc", -1, -1},  // a non-ASCII letter
  };
  // A slot is the extension's three letters read as a base-26 number with a = 0: .txt gives 19 *
  // 676 + 23 * 26 + 19 = 13461, and .zzz gives 17575, the highest. ImageIndexKey accepts only
  // lower case and FileTypeKey only upper case, so mixed case has no slot in either until the
  // caller has folded it.
  for (const Case& c : cases) {
    const QString ext = QString::fromUtf8(c.ext);
    EXPECT_EQ(ImageIndexKey(ext), c.imageKey) << c.ext;
    EXPECT_EQ(FileTypeKey(ext), c.typeKey) << c.ext;
  }
}

TEST(ShellKeysTest, ExtractUpperExtTakesTheLastDotOfTheName) {
  struct Case {
    const char* name;
    const char* ext;
  } cases[] = {
      {"a.txt", ".TXT"},     {"a.tar.gz", ".GZ"},   {"noext", ""},
      {"dir.x\\file", ""},   {"c:name", ""},        {"a.", "."},
      {"x.t\xC3\xA4", ".T\xC3\xA4"},  // only a to z change
      {"dir\\sub.d\\f.7z", ".7Z"},
  };
  // A dot counts only in the last part of the name: dir.x\file has no extension, while a lone
  // final dot is returned as one.
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractUpperExt(QString::fromUtf8(c.name)), QString::fromUtf8(c.ext)) << c.name;
  }
}

TEST(IconCacheTest, TxtAndUpperTxtShareOneSlot) {
  FakeShellInfo shell;
  // The fake hands out a new number for each question, from 100 up, so an equal index means the
  // answer came from the cache.
  const int32_t first = GetFileIconIndex("a.txt", false, false);
  EXPECT_EQ(GetFileIconIndex("B.TXT", false, false), first);
  EXPECT_EQ(GetFileIconIndex("dir\\c.Txt", false, false), first);
  EXPECT_EQ(shell.iconQuestions, 1);
  EXPECT_EQ(shell.lastIconQuestion.name, "a.txt");
  EXPECT_NE(GetFileIconIndex("a.doc", false, false), first);
  EXPECT_EQ(shell.iconQuestions, 2);
}

TEST(IconCacheTest, NamesWithoutASlotAreAskedEveryTime) {
  for (const char* name : {"page.html", "a.7z", "noext", "a.t1t", "archive.tar.gz"}) {
    // A fresh fake for each name starts the count at zero. The last name fails to get a slot
    // because only .gz counts, which is two letters.
    FakeShellInfo shell;
    const int32_t first = GetFileIconIndex(name, false, false);
    EXPECT_NE(GetFileIconIndex(name, false, false), first) << name;
    EXPECT_EQ(shell.iconQuestions, 2) << name;
  }
}

TEST(IconCacheTest, RealFilesAndOpenIconsBypassTheCache) {
  FakeShellInfo shell;
  GetFileIconIndex("a.txt", false, false);
  GetFileIconIndex("a.txt", true, false);
  EXPECT_TRUE(shell.lastIconQuestion.realFile);
  GetFileIconIndex("a.txt", false, true);
  EXPECT_TRUE(shell.lastIconQuestion.openIcon);
  EXPECT_FALSE(shell.lastIconQuestion.realFile);
  GetFileIconIndex("a.txt", true, true);
  // One question filled the .txt slot, and the three calls with a flag set each asked again.
  EXPECT_EQ(shell.iconQuestions, 4);
  GetFileIconIndex("b.txt", false, false);  // still cached from the first call
  EXPECT_EQ(shell.iconQuestions, 4);
}

TEST(TypeNameCacheTest, TxtAndUpperTxtShareOneSlotWhateverTheRealFileFlag) {
  FakeShellInfo shell;
  shell.typeAnswer = "Text document";
  EXPECT_EQ(GetFileTypeName("a.txt", false, false), "Text document");
  shell.typeAnswer = "changed";
  EXPECT_EQ(GetFileTypeName("B.TXT", false, false), "Text document");
  // The last argument marks a real file. Unlike the icon cache, the type-name cache answers even
  // then, so the count stays at 1.
  EXPECT_EQ(GetFileTypeName("c.TxT", false, true), "Text document");
  EXPECT_EQ(shell.typeQuestions, 1);
}

TEST(TypeNameCacheTest, NoCacheAsksAgainAndLeavesTheSlotAlone) {
  FakeShellInfo shell;
  shell.typeAnswer = "first";
  GetFileTypeName("a.txt", false, false);
  shell.typeAnswer = "second";
  // The second argument here is NoCache, whereas in GetFileIconIndex that position holds the
  // real-file flag.
  EXPECT_EQ(GetFileTypeName("a.txt", true, false), "second");
  EXPECT_EQ(GetFileTypeName("a.txt", false, false), "first");
  EXPECT_EQ(shell.typeQuestions, 2);
  // NoCache on an extension not yet cached does not fill its slot either.
  GetFileTypeName("a.doc", true, false);
  shell.typeAnswer = "third";
  // Had the NoCache call filled the .doc slot, this would answer second.
  EXPECT_EQ(GetFileTypeName("a.doc", false, false), "third");
}

TEST(TypeNameCacheTest, NamesWithoutASlotAreAskedEveryTime) {
  FakeShellInfo shell;
  shell.typeAnswer = "known";
  for (const char* name : {"page.html", "a.7z", "noext", "a.t1t"}) {
    const int before = shell.typeQuestions;
    GetFileTypeName(name, false, false);
    GetFileTypeName(name, false, false);
    EXPECT_EQ(shell.typeQuestions, before + 2) << name;
  }
  GetFileTypeName("a.txt", false, true);
  EXPECT_TRUE(shell.lastTypeQuestion.realFile);
}

TEST(TypeNameCacheTest, UnknownTypesFallBackToTheExtension) {
  FakeShellInfo shell;  // knows no type
  struct Case {
    const char* name;
    const char* typeName;
  } cases[] = {
      {"x.xyz", "XYZ 파일"},  {"x.XyZ", "XYZ 파일"}, {"page.html", "HTML 파일"},
      {"a.7z", "7Z 파일"},    {"noext", "파일"},     {"dot.", "파일"},
      {"", "파일"},
  };
  // The fallback is the extension in upper case without its dot, followed by the word for file.
  // With no extension or a bare dot, the word stands alone.
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileTypeName(c.name, false, false), QString::fromUtf8(c.typeName)) << c.name;
  }
  // The fallback is what the slot keeps.
  const int before = shell.typeQuestions;
  shell.typeAnswer = "now known";
  EXPECT_EQ(GetFileTypeName("y.xyz", false, false), QString::fromUtf8("XYZ 파일"));
  EXPECT_EQ(shell.typeQuestions, before);
}

TEST(TypeNameCacheTest, InstallingAProviderStartsWithEmptyCaches) {
  {
    FakeShellInfo shell;
    shell.typeAnswer = "old";
    GetFileTypeName("a.txt", false, false);
  }
  // Without emptied caches the .txt slot would still hold old from the previous provider.
  FakeShellInfo shell;
  shell.typeAnswer = "new";
  EXPECT_EQ(GetFileTypeName("a.txt", false, false), "new");
  FreeShellCaches();
  shell.typeAnswer = "after free";
  EXPECT_EQ(GetFileTypeName("a.txt", false, false), "after free");
}

TEST(LargeIconTest, AskedWithTheCallersFlags) {
  FakeShellInfo shell;
  GetFileIcon("a.txt", false, true);
  GetFileIcon("a.txt", false, true);
  EXPECT_EQ(shell.iconQuestions, 2);  // never from the cache
  EXPECT_TRUE(shell.lastIconQuestion.openIcon);
  EXPECT_FALSE(shell.lastIconQuestion.realFile);
}

// --- the desktop's own answers ------------------------------------------------

TEST(DesktopShellTest, TypeNamesComeFromTheMimeDatabase) {
  SetShellInfoProvider(nullptr);
  const QMimeDatabase mime;
  EXPECT_EQ(GetFileTypeName("x.zip", false, false),
            mime.mimeTypeForName("application/zip").comment());
  EXPECT_EQ(GetFileTypeName("x.ZIP", true, false),  // cached; the name is not examined
            mime.mimeTypeForName("application/zip").comment());
  // The database's catch-all type counts as no answer.
  EXPECT_EQ(GetFileTypeName("x.qqq", false, false), QString::fromUtf8("QQQ 파일"));
  EXPECT_EQ(GetFileTypeName("x.qqqzz", false, false), QString::fromUtf8("QQQZZ 파일"));
}

TEST(DesktopShellTest, RealFilesAreExamined) {
  SetShellInfoProvider(nullptr);
  TestKit::TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  const QMimeDatabase mime;
  EXPECT_EQ(GetFileTypeName(folder, false, true),
            mime.mimeTypeForName("inode/directory").comment());
  // For an existing folder the open flag selects a different icon, and asking again gives the same
  // index.
  const int32_t closed = GetFileIconIndex(folder, true, false);
  const int32_t open = GetFileIconIndex(folder, true, true);
  EXPECT_NE(closed, open);
  EXPECT_EQ(GetFileIconIndex(folder, true, true), open);
}

TEST(DesktopShellTest, IconIndexesStayStableForTheRun) {
  SetShellInfoProvider(nullptr);
  const int32_t text = GetFileIconIndex("a.txt", false, false);
  const int32_t zip = GetFileIconIndex("a.zip", false, false);
  EXPECT_NE(text, zip);
  FreeShellCaches();  // the caches go, the icon list stays
  // The slot is empty now, so the provider is asked again; it finds the icon already in the list
  // and returns the old index. Indexes kept by callers thus outlive FreeShellCaches.
  EXPECT_EQ(GetFileIconIndex("b.txt", false, false), text);
  EXPECT_EQ(GetFileIconIndex("notes,v", false, false), text);  // same type, no slot
  EXPECT_EQ(GetFileIconIndex("b.zip", true, false), zip);  // missing file: judged by name
  EXPECT_LT(std::max(text, zip), SystemIconCount());
}

TEST(SystemImageListTest, ViewsShareTheProcessWideIcons) {
  // The cast gives null both for a missing application and for a plain QCoreApplication, and icons
  // need the GUI one.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    GTEST_SKIP() << "another suite made a non-GUI application object";
  SetShellInfoProvider(nullptr);
  const int32_t text = GetFileIconIndex("a.txt", false, false);
  auto large = CreateSystemImageList();
  auto small = CreateSmallSystemImageList();
  EXPECT_EQ(large->IconSize(), 32);
  EXPECT_EQ(small->IconSize(), 16);
  EXPECT_TRUE(large->ShareImages());
  EXPECT_EQ(large->Count(), SystemIconCount());
  // An index means the same icon in both lists; only the size differs.
  EXPECT_EQ(small->Icon(text).name(), large->Icon(text).name());
  EXPECT_FALSE(large->Icon(text).isNull());  // the theme's, or the platform theme's own
  EXPECT_TRUE(large->Icon(-1).isNull());
  EXPECT_TRUE(large->Icon(SystemIconCount()).isNull());
  // The count is taken while both lists exist, to show that destroying them removes no icon and
  // shifts no index.
  const int32_t count = SystemIconCount();
  large.reset();
  small.reset();
  EXPECT_EQ(SystemIconCount(), count);
  EXPECT_EQ(GetFileIconIndex("c.txt", false, false), text);
  // Looking up a name a second time finds the first entry and does not append another.
  EXPECT_EQ(SystemIconIndexOf("folder"), SystemIconIndexOf("folder"));
}

}  // namespace
