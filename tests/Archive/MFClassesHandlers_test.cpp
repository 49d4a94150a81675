// Handler bases and registries.
#include "Exe/Archive/MFClasses.h"

#include "Exe/Archive/MFConsts.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "tests/Archive/FakeHandlers.h"
#include "tests/TestKit/TestKit.h"

#include <QDir>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

using ListerA = TFakeLister<'a'>;
using ListerB = TFakeLister<'b'>;
using ExtracterA = TFakeExtracter<'a'>;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ResetHandlerRegistries();
    ListerA::Reset();
    ListerB::Reset();
    ExtracterA::Tests = nullptr;
    ResetCompressExts();
  }
};

TEST_F(RegistryTest, LookupsBeforeAnyRegistrationAnswerNone) {
  EXPECT_EQ(FindListerClass(QStringLiteral("x.a")), nullptr);
  EXPECT_EQ(FindExtracterClass(QStringLiteral("x.a")), nullptr);
  EXPECT_EQ(FindTestClass(QStringLiteral("x.a")), nullptr);
  EXPECT_EQ(FindCompressorClass(QStringLiteral("x.a")), nullptr);
  EXPECT_EQ(FindCommentClass(QStringLiteral("x.a")), nullptr);
  EXPECT_EQ(FindSFXClass(QStringLiteral("x.a")), nullptr);
  EXPECT_FALSE(IsArchiveFile(QStringLiteral("x.a")));
}

TEST_F(RegistryTest, FirstRegisteredWinsUnlessInsertedFirst) {
  ListerA::Accepts = ListerB::Accepts = [](const QString&) { return true; };
  RegisterLister(ListerA::Class());
  RegisterLister(ListerB::Class());
  EXPECT_EQ(FindListerClass(QStringLiteral("any")), ListerA::Class());
  EXPECT_NE(ListerA::Class(), ListerB::Class());

  ResetHandlerRegistries();
  RegisterLister(ListerA::Class());
  RegisterLister(ListerB::Class(), /*InsertFirst=*/true);
  EXPECT_EQ(FindListerClass(QStringLiteral("any")), ListerB::Class());
}

TEST_F(RegistryTest, ExtracterComesFromTheListerNotFromTheTestRegistry) {
  RegisterExtracter(ExtracterA::Class());
  EXPECT_EQ(FindTestClass(QStringLiteral("x.zzz")), ExtracterA::Class());
  EXPECT_EQ(FindExtracterClass(QStringLiteral("x.zzz")), nullptr);  // no lister accepts it

  ListerA::Extracter = ExtracterA::Class();
  RegisterLister(ListerA::Class());
  EXPECT_EQ(FindExtracterClass(QStringLiteral("x.a")), ExtracterA::Class());
}

TEST_F(RegistryTest, AnExceptionInAClassTestIsNoArchiveForIsArchiveFile) {
  ListerA::Accepts = [](const QString&) -> bool { throw std::runtime_error("unreadable"); };
  RegisterLister(ListerA::Class());
  EXPECT_FALSE(IsArchiveFile(QStringLiteral("x.a")));
  EXPECT_THROW(FindListerClass(QStringLiteral("x.a")), std::runtime_error);
}

struct CompressorWithExt : TCompressor {
  static bool CanCompress(const QString& n) { return n.endsWith(QStringLiteral(".rar")); }
  static bool CanModify(const QString&) { return false; }
  static QString CreatableExt() { return QStringLiteral("RAR"); }
  void Compress() override {}
  void Delete() override {}
  void Abort() override { Aborted = true; }
};

struct CompressorWithoutExt : CompressorWithExt {
  static bool CanCompress(const QString&) { return true; }
  static QString CreatableExt() { return QString(); }
};

TEST_F(RegistryTest, CompressorsAddTheirNonEmptyCreatableExtension) {
  const int32_t before = CompressExtCount;
  RegisterCompressor(CompressorClassOf<CompressorWithoutExt>());
  EXPECT_EQ(CompressExtCount, before);
  RegisterCompressor(CompressorClassOf<CompressorWithExt>());
  EXPECT_EQ(CompressExtCount, before + 1);
  EXPECT_EQ(CompressExts[size_t(before)], QStringLiteral("rar"));
  // Registration order decides: the catch-all came first.
  EXPECT_EQ(FindCompressorClass(QStringLiteral("a.rar")), CompressorClassOf<CompressorWithoutExt>());
}

// ---------------------------------------------------------------------------
// GetFileList

TEST_F(RegistryTest, GetFileListSharedBuiltNextClassAndFailure) {
  ExtracterA extracter;
  extracter.SetArchiveFile(QStringLiteral("x.a"));
  TFileList* list = nullptr;
  std::unique_ptr<TFileList> built;

  TFileList shared;
  extracter.FileList = &shared;
  EXPECT_TRUE(extracter.GetFileList(list, built, *ListerA::Class()));
  EXPECT_EQ(list, &shared);
  EXPECT_EQ(built, nullptr);

  extracter.FileList = nullptr;
  extracter.Selection.Add(42);
  EXPECT_FALSE(extracter.GetFileList(list, built, *ListerA::Class()));
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(list, built.get());
  EXPECT_EQ(extracter.Selection.Count(), 1);
  EXPECT_EQ(extracter.Selection.Items(0), 0);

  ListerA::Behaviour = [](ListerA& lister) {
    lister.NextClass = ListerB::Class();
    return uint8_t(lrTryNextClass);
  };
  EXPECT_FALSE(extracter.GetFileList(list, built, *ListerA::Class()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ListerB::Created, 1);

  ListerB::Behaviour = [](ListerB&) { return uint8_t(lrUnsupported); };
  EXPECT_FALSE(extracter.GetFileList(list, built, *ListerA::Class()));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(built, nullptr);
}

// ---------------------------------------------------------------------------
// Output names, file information, error lines

class ExtracterOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNotifications();
    extracter.DestPath = QString::fromStdString(dest.path()) + QLatin1Char('/');
  }
  void TearDown() override { ResetNotifications(); }
  static TFileItem Entry(const QString& path, const QString& name) {
    TFileItem item;
    item.Path = path;
    item.Name = name;
    item.FullName = path + name;
    return item;
  }
  TestKit::TempDir dest;
  TFakeExtracter<'o'> extracter;
};

TEST_F(ExtracterOutputTest, KeepFoldersAndSubPath) {
  const QString d = extracter.DestPath;
  EXPECT_EQ(extracter.GetOutputFileName(Entry("a\\b\\", "x.txt")), d + "x.txt");
  extracter.KeepFolders = true;
  EXPECT_EQ(extracter.GetOutputFileName(Entry("a\\b\\", "x.txt")), d + "a/b/x.txt");
  extracter.SubPath = QStringLiteral("a\\");
  EXPECT_EQ(extracter.GetOutputFileName(Entry("a\\b\\", "x.txt")), d + "b/x.txt");
  EXPECT_EQ(extracter.GetOutputFileName(Entry("A\\b\\", "x.txt")), d + "b/x.txt");
  // A path outside SubPath keeps its whole path rather than losing characters.
  EXPECT_EQ(extracter.GetOutputFileName(Entry("zz\\", "y.txt")), d + "zz/y.txt");
  EXPECT_TRUE(ErrorList().IsEmpty());
}

TEST_F(ExtracterOutputTest, HostileNamesAreRefusedAndReported) {
  extracter.KeepFolders = true;
  const TFileItem hostile[] = {
      Entry("..\\..\\", "evil.txt"), Entry("a\\..\\..\\", "evil.txt"), Entry("\\etc\\", "evil.txt"),
      Entry("C:\\", "evil.txt"),     Entry("", "../evil.txt"),         Entry("", QStringLiteral("nul") + QChar(0) + "x"),
  };
  for (const TFileItem& entry : hostile) {
    SCOPED_TRACE(entry.FullName.toStdString());
    EXPECT_EQ(extracter.GetOutputFileName(entry), std::nullopt);
  }
  ASSERT_EQ(ErrorList().Lines().size(), 2 * qsizetype(std::size(hostile)));
  EXPECT_EQ(ErrorList().Lines()[1], QStringLiteral("<..\\..\\evil.txt> 파일을 생성할 수 없습니다."));

  // A link inside the destination that leads outside is not followed.
  TestKit::TempDir outside;
  fs::create_symlink(outside.path(), dest.file("link"));
  EXPECT_EQ(extracter.GetOutputFileName(Entry("link\\", "evil.txt")), std::nullopt);
}

TEST_F(ExtracterOutputTest, ReportErrorKinds) {
  for (int32_t kind = 0; kind <= 6; ++kind) TExtracter::ReportError(kind, QStringLiteral("a.txt"));
  EXPECT_EQ(ErrorList().Lines(), (QStringList{QString(), "<a.txt> 파일을 풀던 중 오류가 발생했습니다.", QString(),
                                              "<a.txt> 파일을 생성할 수 없습니다.", QString(),
                                              "<a.txt> 파일은 지원하지 않는 압축 형식입니다.", QString(),
                                              "<a.txt> 파일 오프셋이 잘 못되었습니다."}));
}

TEST_F(ExtracterOutputTest, SetFileInfoGivesReadOnlyFilesTheirDate) {
  const std::string file = dest.file("ro.txt");
  TestKit::WriteFile(file, "x");
  TFileItem item = Entry("", "ro.txt");
  item.DateTime = ComposeDateTime(QDate(2020, 2, 29), QTime(13, 14, 16));
  item.Attributes = faReadOnly;
  // As the file's owner without root's rights, a file made read-only first
  // could no longer be opened to set its date.
  ASSERT_EQ(chmod(dest.path().c_str(), 0755), 0);
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser([&] { extracter.SetFileInfo(item, QString::fromStdString(file)); },
                                         {file}));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, DateTimeToQDateTime(item.DateTime).toSecsSinceEpoch());
  EXPECT_EQ(st.st_mode & 0222, 0u);

  // An entry without a date leaves the file's time alone; folders and
  // missing files are not touched.
  TestKit::WriteFile(dest.file("undated.txt"), "x");
  struct stat before {};
  ASSERT_EQ(stat(dest.file("undated.txt").c_str(), &before), 0);
  TFileItem undated = Entry("", "undated.txt");
  extracter.SetFileInfo(undated, QString::fromStdString(dest.file("undated.txt")));
  ASSERT_EQ(stat(dest.file("undated.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, before.st_mtime);
  extracter.SetFileInfo(item, QString::fromStdString(dest.path()));
  ASSERT_EQ(stat(dest.path().c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST(SelectedSizeTest, SumsSixtyFourBitSizesOfTheSelection) {
  TFileList list;
  for (const int64_t size : {int64_t(3) << 30, int64_t(2) << 30, int64_t(7)}) {
    auto item = std::make_unique<TFileItem>();
    item->Size = size;
    list.Add(std::move(item));
  }
  TFakeExtracter<'s'> extracter;
  extracter.Selection.Add(0);
  extracter.Selection.Add(1);
  EXPECT_EQ(extracter.SelectedSize(list), int64_t(5) << 30);
}

// ---------------------------------------------------------------------------
// Folder expansion

QStringList Relative(const QStringList& paths, const std::string& base) {
  QStringList out;
  for (const QString& path : paths) out << QDir(QString::fromStdString(base)).relativeFilePath(path);
  out.sort();
  return out;
}

TEST(ExpandFoldersTest, FilesEmptyFoldersAndFoldersOfFolders) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("loose.txt"), "x");
  fs::create_directories(dir.file("empty"));
  TestKit::WriteFile(dir.file("outer/inner/deep.txt"), "x");
  fs::create_directories(dir.file("outer/void"));
  QStringList list = {QString::fromStdString(dir.file("loose.txt")), QString::fromStdString(dir.file("empty")),
                      QString::fromStdString(dir.file("outer/"))};
  const bool abort = false;
  ExpandFolders(list, abort);
  EXPECT_EQ(Relative(list, dir.path()),
            (QStringList{"empty", "loose.txt", "outer", "outer/inner/deep.txt", "outer/void"}));
}

// A symlinked folder is walked as a symlinked file is taken, under the
// link's name; links that lead back into the walk (to the folder itself, to
// a parent of it) end there, so the walk ends and lists each file once.
TEST(ExpandFoldersTest, LinkedFoldersAreWalkedAndLinkLoopsEnd) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("tree/a.txt"), "x");
  TestKit::WriteFile(dir.file("tree/sub/b.txt"), "x");
  TestKit::WriteFile(dir.file("elsewhere/c.txt"), "x");
  fs::create_directories(dir.file("hollow"));
  fs::create_directory_symlink(dir.file("tree"), dir.file("tree/loop"));
  fs::create_directory_symlink("..", dir.file("tree/sub/up"));
  fs::create_directory_symlink(dir.file("elsewhere"), dir.file("tree/sub/across"));
  fs::create_directory_symlink(dir.file("hollow"), dir.file("tree/void"));
  fs::create_symlink("a.txt", dir.file("tree/same.txt"));
  fs::create_symlink("nowhere", dir.file("tree/dangling"));
  QStringList list = {QString::fromStdString(dir.file("tree"))};
  const bool abort = false;
  ExpandFolders(list, abort);
  EXPECT_EQ(Relative(list, dir.path()), (QStringList{"tree/a.txt", "tree/dangling", "tree/same.txt",
                                                     "tree/sub/across/c.txt", "tree/sub/b.txt", "tree/void"}));
}

TEST(ExpandFoldersTest, AbortLeavesTheListAsItWas) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("tree/a.txt"), "x");
  const QStringList original = {QString::fromStdString(dir.file("tree")), QStringLiteral("/missing/file")};
  QStringList list = original;
  const bool abort = true;
  ExpandFolders(list, abort);
  EXPECT_EQ(list, original);
}

TEST(CompressorPrepareTest, ListModeCancelBindingAndExpansion) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("tree/a.txt"), "x");
  auto compressor = std::make_unique<CompressorWithExt>();
  compressor->Files = {QString::fromStdString(dir.file("tree"))};
  compressor->Prepare();
  EXPECT_EQ(Relative(compressor->Files, dir.path()), (QStringList{"tree/a.txt"}));
  EXPECT_TRUE(ProgressWindow()->Active);
  ProgressWindow()->DoAbort();
  EXPECT_TRUE(compressor->Aborted);
  compressor.reset();
  ProgressWindow()->DoAbort();  // the compressor is gone: nothing happens
  FinalizeProgress();
}

}  // namespace
