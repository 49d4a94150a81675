// The work folder, file and path utilities and mail sending of Utils.
#include "Exe/Archive/Utils.h"

#include "Exe/Archive/ArchiveFuncs_Deflate.h"
#include "Platform/WorkFolder.h"
#include "tests/Archive/ScriptedNotifier.h"
#include "tests/TestKit/TestKit.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

QString Q(const std::string& path) { return QString::fromStdString(path); }

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

TEST(SessionTempFolderTest, SamePathEveryCallMadeAgainAfterDeletion) {
  const QString first = GetSessionTempFolder();
  ASSERT_TRUE(first.endsWith(QLatin1Char('/')));
  EXPECT_EQ(GetSessionTempFolder(), first);
  EXPECT_TRUE(IsInTempFolder(first));

  ASSERT_TRUE(QDir(first).removeRecursively());
  EXPECT_EQ(GetSessionTempFolder(), first);
  struct stat st {};
  ASSERT_EQ(lstat(first.toStdString().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  Platform::RemoveWorkFolder();
}

TEST(IsInTempFolderTest, OnlyExistingFoldersInsideTheProgramsWorkFolders) {
  const QString work = GetSessionTempFolder();
  ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("view/sub")));
  EXPECT_TRUE(IsInTempFolder(work + QStringLiteral("view/sub")));
  // Another instance's work folder: private, named "MF...", directly inside.
  const std::string temp = Platform::TemporaryFolder();
  std::string other = temp + "/MFXXXXXX";
  ASSERT_NE(::mkdtemp(other.data()), nullptr);
  EXPECT_TRUE(IsInTempFolder(Q(other)));

  TestKit::TempDir dir;  // a user's folder under the temporary folder
  TestKit::WriteFile(dir.file("out/file.txt"), "x");
  std::string shared = temp + "/MFXXXXXX";
  ASSERT_NE(::mkdtemp(shared.data()), nullptr);
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);  // not private: the user's, not ours
  const std::string link = temp + "/MF" + fs::path(dir.path()).filename().string();
  ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0);  // a link leading to a work folder
  for (const std::string& path : {dir.path(), dir.file("out"), shared, link, temp})
    EXPECT_FALSE(IsInTempFolder(Q(path))) << path;
  EXPECT_FALSE(IsInTempFolder(Q(dir.file("out/file.txt"))));
  EXPECT_FALSE(IsInTempFolder(work + QStringLiteral("missing")));
  EXPECT_FALSE(IsInTempFolder(QStringLiteral("/")));
  ::unlink(link.c_str());
  ::rmdir(shared.c_str());
  ::rmdir(other.c_str());
  Platform::RemoveWorkFolder();
}

TEST(DriveKindTest, NetworkPathsAreNeverFixedAndTheProbeCanBeReplaced) {
  EXPECT_EQ(GetDriveKind(QStringLiteral("//server/share/a.zip")), TDriveKind::Network);
  EXPECT_FALSE(IsOnFixedDrive(QStringLiteral("\\\\server\\share\\a.zip")));
  EXPECT_FALSE(IsOnFixedDrive(QStringLiteral("relative/a.zip")));
  SetDriveKindProbe([](const QString& path) {
    return path.startsWith(QStringLiteral("/usb")) ? TDriveKind::Removable : TDriveKind::Fixed;
  });
  EXPECT_TRUE(IsOnFixedDrive(QStringLiteral("/home/a.zip")));
  EXPECT_FALSE(IsOnFixedDrive(QStringLiteral("/usb/a.zip")));
  SetDriveKindProbe(nullptr);
}

TEST(PathTest, SplitLastNameAndExtensions) {
  QString folder, name;
  SplitPath(QStringLiteral("/home/u/a.txt"), folder, name);
  EXPECT_EQ(folder, QStringLiteral("/home/u/"));
  EXPECT_EQ(name, QStringLiteral("a.txt"));
  SplitPath(QStringLiteral("plain"), folder, name);
  EXPECT_TRUE(folder.isEmpty());
  EXPECT_EQ(name, QStringLiteral("plain"));

  EXPECT_EQ(ExtractLastName(QStringLiteral("/home/u/data/")), QStringLiteral("data"));
  EXPECT_EQ(ExtractLastName(QStringLiteral("/")), QString());

  EXPECT_TRUE(HasExt(QStringLiteral("A.ZIP"), QStringLiteral(".zip")));
  EXPECT_FALSE(HasExt(QStringLiteral("a.zip.txt"), QStringLiteral(".zip")));
  EXPECT_FALSE(HasExt(QStringLiteral("dir.zip/file"), QStringLiteral(".zip")));
  EXPECT_TRUE(IsScriptFile(QStringLiteral("job.MFS")));
  EXPECT_TRUE(IsWidgetFile(QStringLiteral("/w/skin.mfw")));
  EXPECT_EQ(LowerCopy(QStringLiteral("ABCDEF"), 1, 3), QStringLiteral("bcd"));
}

TEST(PathTest, ReplaceCharacters) {
  QString entry = QStringLiteral("a/b/c.txt");
  WideReplaceChar(entry, QLatin1Char('/'), QLatin1Char('\\'));
  EXPECT_EQ(entry, QStringLiteral("a\\b\\c.txt"));

  QString comment = QStringLiteral("첫 줄\r\n둘째 줄");
  WideReplaceChars(comment, QLatin1Char('\r'), QLatin1Char('\n'), QLatin1Char(' '));
  EXPECT_EQ(comment, QStringLiteral("첫 줄  둘째 줄"));
  // Only characters below 256 can match: U+010D is not U+000D.
  QString wide = QString(QChar(0x010D)) + QLatin1Char('\r');
  WideReplaceChars(wide, QChar(0x010D), QLatin1Char('\r'), QLatin1Char('-'));
  EXPECT_EQ(wide, QString(QChar(0x010D)) + QLatin1Char('-'));
}

TEST(DefaultArchiveNameTest, OneSeveralAndRootFiles) {
  const struct {
    QStringList paths;
    QString expected;
  } cases[] = {
      {{}, QString()},
      {{"/home/u/report.txt"}, "/home/u/report.zip"},
      {{"/home/u/README"}, "/home/u/README.zip"},
      {{"/home/u/data"}, "/home/u/data.zip"},
      {{"/home/u/.profile"}, "/home/u/.profile.zip"},
      {{"/home/u/data/a.txt", "/home/u/data/b.txt"}, "/home/u/data/data.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.join(QLatin1Char(',')).toStdString());
    EXPECT_EQ(GetDefaultArchiveName(c.paths), c.expected);
  }
  // Files in a root folder give a file in that root, never the root itself.
  const QString rootName = GetDefaultArchiveName({QStringLiteral("/a.txt"), QStringLiteral("/b.txt")});
  EXPECT_TRUE(rootName.startsWith(QLatin1Char('/')));
  EXPECT_TRUE(rootName.endsWith(QStringLiteral(".zip")));
  EXPECT_GT(rootName.size(), 5);
  EXPECT_EQ(rootName.count(QLatin1Char('/')), 1);
}

TEST(ListFolderTest, EveryEntryNotRecursive) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("a.txt"), "a");
  TestKit::WriteFile(dir.file(".hidden"), "h");
  TestKit::WriteFile(dir.file("sub/inner.txt"), "i");
  QStringList list{QStringLiteral("kept")};
  ListFolder(Q(dir.path()), list);
  list.sort();
  EXPECT_EQ(list, (QStringList{Q(dir.file(".hidden")), Q(dir.file("a.txt")), Q(dir.file("sub")), "kept"}));
  ListFolder(QString(), list);
  EXPECT_EQ(list.size(), 4);
  EXPECT_EQ(GetFileSize64(Q(dir.file("a.txt"))), 1);
  EXPECT_EQ(GetFileSize64(Q(dir.file("missing"))), 0);
}

TEST(DeleteFolderTest, ReadOnlyFilesAndFoldersGo) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("tree/readonly.txt"), "x");
  TestKit::WriteFile(dir.file("tree/locked/inner.txt"), "y");
  ASSERT_EQ(chmod(dir.file("tree/readonly.txt").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.file("tree/locked").c_str(), 0555), 0);
  EXPECT_TRUE(DeleteFolder(Q(dir.file("tree")), true));
  EXPECT_FALSE(Exists(dir.file("tree")));
  EXPECT_FALSE(DeleteFolder(Q(dir.file("tree")), true));  // missing now
}

TEST(DeleteFolderTest, WithoutRemoveSelfTheEmptyFoldersStay) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("tree/a.txt"), "a");
  TestKit::WriteFile(dir.file("tree/sub/deeper/b.txt"), "b");
  EXPECT_TRUE(DeleteFolder(Q(dir.file("tree/")), false));
  EXPECT_TRUE(fs::is_directory(dir.file("tree/sub/deeper")));
  EXPECT_FALSE(Exists(dir.file("tree/a.txt")));
  EXPECT_FALSE(Exists(dir.file("tree/sub/deeper/b.txt")));
}

// A link inside the tree to a folder outside is removed; the folder it
// points at and its files stay.
TEST(DeleteFolderTest, LinksAreRemovedNotFollowed) {
  TestKit::TempDir dir, outside;
  TestKit::WriteFile(outside.file("precious/file.txt"), "keep");
  TestKit::WriteFile(dir.file("tree/own.txt"), "own");
  fs::create_symlink(outside.file("precious"), dir.file("tree/link"));
  for (const bool removeSelf : {false, true}) {
    if (!Exists(dir.file("tree/link"))) fs::create_symlink(outside.file("precious"), dir.file("tree/link"));
    EXPECT_TRUE(DeleteFolder(Q(dir.file("tree")), removeSelf));
    EXPECT_FALSE(Exists(dir.file("tree/link")));
    EXPECT_EQ(TestKit::ReadFile(outside.file("precious/file.txt")), "keep");
  }
  // A link given as the folder itself is not a folder to empty.
  fs::create_symlink(outside.file("precious"), dir.file("alias"));
  EXPECT_FALSE(DeleteFolder(Q(dir.file("alias")), false));
  EXPECT_EQ(TestKit::ReadFile(outside.file("precious/file.txt")), "keep");
}

TEST(DeleteFolderTest, DoesNotChangeTheCurrentFolder) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("tree/a.txt"), "a");
  const QString before = QDir::currentPath();
  DeleteFolder(Q(dir.file("tree")), true);
  EXPECT_EQ(QDir::currentPath(), before);
}

// The file goes to the trash of a private data folder, with its record there.
TEST(RecycleFileTest, MovesIntoTheTrash) {
  TestKit::TempDir dir;
  TestKit::DesktopFoldersGuard desktop;
  TestKit::WriteFile(dir.file("victim.txt"), "x");
  EXPECT_TRUE(RecycleFile(Q(dir.file("victim.txt"))));
  EXPECT_FALSE(Exists(dir.file("victim.txt")));
  EXPECT_EQ(TestKit::ReadFile(desktop.dataHome() + "/Trash/files/victim.txt"), "x");
  EXPECT_TRUE(Exists(desktop.dataHome() + "/Trash/info/victim.txt.trashinfo"));
  EXPECT_FALSE(RecycleFile(Q(dir.file("missing.txt"))));
}

// A user whose data folder does not exist yet: the trash is made there, and
// nothing lands below the current folder.
TEST(RecycleFileTest, MakesTheTrashWhenTheDataFolderIsMissing) {
  TestKit::TempDir dir;
  TestKit::DesktopFoldersGuard desktop;
  const std::string dataHome = dir.file("no such data");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome));
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Q(dir.file("."))));
  TestKit::WriteFile(dir.file("victim.txt"), "x");
  const bool moved = RecycleFile(Q(dir.file("victim.txt")));
  QDir::setCurrent(before);
  EXPECT_TRUE(moved);
  EXPECT_EQ(TestKit::ReadFile(dataHome + "/Trash/files/victim.txt"), "x");
  EXPECT_FALSE(Exists(dir.file("files")));
}

// Started without an absolute $HOME and without $XDG_DATA_HOME, a file sent
// to the trash goes to the trash of the home folder the user database gives,
// as the settings and the engine find it, and never into files/ and info/
// below the current folder. The step runs as an ordinary user whose home
// folder cannot be written, so no real trash is touched: the file stays.
TEST(RecycleFileTest, WithoutAnAbsoluteHomeNothingLandsBelowTheCurrentFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the step as a user without a home folder";
  TestKit::TempDir dir;
  const std::string work = dir.file("work");
  std::filesystem::create_directories(work);
  // Elsewhere the file would rightly go to the trash of its own file system.
  if (!TestKit::OnRootFileSystem(work)) GTEST_SKIP() << "the temporary folder is not on the root file system";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser(
      [&] {
        ASSERT_TRUE(QDir::setCurrent(Q(work)));
        unsetenv("XDG_DATA_HOME");
        for (const char* home : {static_cast<const char*>(nullptr), "relative-home"}) {
          const std::string label = home ? home : "(unset)";
          if (home)
            setenv("HOME", home, 1);
          else
            unsetenv("HOME");
          TestKit::WriteFile(work + "/victim.txt", "x");
          EXPECT_FALSE(RecycleFile(Q(work + "/victim.txt"))) << label;
          EXPECT_EQ(TestKit::ReadFile(work + "/victim.txt"), "x") << label;
          EXPECT_EQ(QDir(Q(work)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                    QStringList{QStringLiteral("victim.txt")})
              << label;
        }
      },
      {work}));
}

// 2021-06-15 12:34:56 as a packed DOS value.
constexpr uint32_t kDosTime = ((2021 - 1980) << 25) | (6 << 21) | (15 << 16) | (12 << 11) | (34 << 5) | (56 / 2);

std::time_t ModifiedTime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// The date is set without opening the file for writing, so a read-only file
// takes it too. As root (who may write any file) the step runs as an ordinary
// user that owns the file.
TEST(SetFileDateTest, ReadOnlyFilesTakeTheirDate) {
  TestKit::TempDir dir;
  const std::string file = dir.file("readonly.txt");
  TestKit::WriteFile(file, "x");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  const std::time_t expected = DateTimeToQDateTime(DosTimeToDateTime(kDosTime)).toSecsSinceEpoch();

  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser([&] { EXPECT_EQ(SetFileDate(Q(file), kDosTime), 0); }, {file}));
  EXPECT_EQ(ModifiedTime(file), expected);
  EXPECT_NE(SetFileDate(Q(dir.file("missing")), kDosTime), 0);
}

// ---------------------------------------------------------------------------
// Mail

TEST(MailArgumentsTest, EveryValueIsOneArgument) {
  const QStringList params = {
      "to=kim@example.com", "subject=보고서 \"최종\"", "body=첫 줄, 둘째",
      "attachmentcount=2",  "attachment0=/tmp/a b.zip", "attachment1=/tmp/it's \"x\",y.zip"};
  EXPECT_EQ(MailArguments(params),
            (QStringList{"--utf8", "--subject", "보고서 \"최종\"", "--body", "첫 줄, 둘째", "--attach", "/tmp/a b.zip",
                         "--attach", "/tmp/it's \"x\",y.zip", "kim@example.com"}));
}

TEST(MailArgumentsTest, MissingOrBadCountMeansNoAttachments) {
  const QStringList none{"--utf8"};
  EXPECT_EQ(MailArguments({"attachment0=/tmp/a.zip"}), none);
  EXPECT_EQ(MailArguments({"attachmentcount=two", "attachment0=/tmp/a.zip"}), none);
  EXPECT_EQ(MailArguments({}), none);
}

// A stand-in mail program that writes each argument on its own line.
class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = dir_.file("mailer.sh");
    TestKit::WriteFile(script_,
                       "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir_.file("args") +
                           "\"\nexit ${MAILER_EXIT:-0}\n");
    chmod(script_.c_str(), 0755);
    SetMailProgram(Q(script_));
  }
  void TearDown() override {
    SetMailProgram(QString());
    qunsetenv("MAILER_EXIT");
  }
  TestKit::TempDir dir_;
  std::string script_;
};

TEST_F(MailTest, FilesAreHandedOverWholeAndKept) {
  TestKit::WriteFile(dir_.file("a b.zip"), "zip");
  TestKit::WriteFile(dir_.file("c\"d.zip"), "zip");
  TScriptedNotifier notifier;
  EXPECT_TRUE(SendFilesByMail({Q(dir_.file("a b.zip")), Q(dir_.file("c\"d.zip"))}));
  EXPECT_EQ(TestKit::ReadFile(dir_.file("args")),
            "--utf8\n--attach\n" + dir_.file("a b.zip") + "\n--attach\n" + dir_.file("c\"d.zip") + "\n");
  EXPECT_TRUE(Exists(dir_.file("a b.zip")));
  EXPECT_TRUE(notifier.shown.isEmpty());
}

TEST_F(MailTest, AFailingOrMissingMailProgramIsReported) {
  TScriptedNotifier notifier;
  qputenv("MAILER_EXIT", "3");
  EXPECT_FALSE(SendFileByMail(QStringLiteral("/tmp/x.zip")));
  SetMailProgram(Q(dir_.file("no-such-program")));
  EXPECT_FALSE(SendFileByMail(QStringLiteral("/tmp/x.zip")));
  EXPECT_EQ(notifier.shown, (QStringList{"메일을 보낼 수 없습니다", "메일을 보낼 수 없습니다"}));
}

}  // namespace
