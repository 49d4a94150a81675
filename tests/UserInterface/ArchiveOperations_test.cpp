// The archive jobs with the test kit's fake handlers: a replaced archive is
// kept under its backup name and comes back whenever the job leaves no
// complete new archive; appending makes no backup; the proposed archive names;
// recycling the sources never takes the new archive.
#include "Exe/Archive/MFClasses.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/Form_Main.h"
#include "TestKit/UiTestKit.h"
#include "WidgetTestSkin.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

using namespace UiTestKit;
using WidgetTestSkin::UserDataGuard;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool Exists(const std::string& path) { return QFileInfo::exists(Q(path)); }

// A progress window whose test-when-finished box is ticked.
class TestTickedWindow : public TProgressWindow {
 public:
  bool TestWhenDone() override { return true; }
};

class ArchiveOperations : public UiTest {
 protected:
  ArchiveOperations() {
    if (!Mofra) InitializeMFClasses();
  }
  ~ArchiveOperations() override { SetProgressWindow(nullptr); }

  std::string Archive() const { return dir.file("data.fake"); }
  // Replaces Archive() with the fake compressor's work unless the test says
  // otherwise.
  bool Compress(bool append = false) {
    return CompressFiles(Q(Archive()), Q(dir.path()), {Q(dir.file("a.txt"))}, append, QByteArray(), 2, 0, false,
                         QString());
  }
  QStringList FolderEntries() const {
    return QDir(Q(dir.path())).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  }

  // One way for a job to end without a complete new archive.
  struct EndCase {
    const char* name;
    std::function<void(TCompressor&)> onPrepare;
    std::function<void(TCompressor&)> onCompress;
    bool errorMessage;
  };
  // Each job answers false and leaves the old archive byte for byte and no
  // backup, with the unknown error's message only where it says so.
  void ExpectEachKeepsTheOldArchive(const std::vector<EndCase>& cases) {
    const std::string old("PK\x03\x04 old archive \x00\xff", 20);
    for (const EndCase& c : cases) {
      SCOPED_TRACE(c.name);
      TestKit::WriteFile(Archive(), old);
      TestKit::WriteFile(dir.file("a.txt"), "a");
      FakeArchives::OnPrepare = c.onPrepare;
      FakeArchives::OnCompress = c.onCompress;
      notifier.Informations.clear();
      EXPECT_FALSE(Compress());
      EXPECT_EQ(TestKit::ReadFile(Archive()), old);
      EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("data.fake")}));
      EXPECT_EQ(notifier.Informations,
                c.errorMessage ? QStringList{QStringLiteral("알 수 없는 오류가 발생하였습니다.")} : QStringList{});
    }
  }

  FakeHandlers handlers;
  RecordingNotifier notifier;
  TestKit::TempDir dir;
};

void WriteNewArchive(TCompressor& compressor) { TestKit::WriteFile(compressor.ArchiveFile.toStdString(), "new"); }

TEST_F(ArchiveOperations, BackupNamesCountPastExistingBackups) {
  const QString archive = Q(dir.file("data.zip"));
  EXPECT_EQ(BackupFileName(archive), archive + QStringLiteral(".bak"));
  TestKit::WriteFile(dir.file("data.zip.bak"), "older");
  EXPECT_EQ(BackupFileName(archive), archive + QStringLiteral("(2).bak"));
  TestKit::WriteFile(dir.file("data.zip(2).bak"), "older");
  EXPECT_EQ(BackupFileName(archive), archive + QStringLiteral("(3).bak"));
}

TEST_F(ArchiveOperations, ReplacedArchiveWaitsUnderItsBackupNameUntilTheNewOneIsComplete) {
  TestKit::WriteFile(Archive(), "old");
  TestKit::WriteFile(Archive() + ".bak", "someone else's backup");
  TestKit::WriteFile(dir.file("a.txt"), "a");
  std::string seenBackup;
  FakeArchives::OnCompress = [&](TCompressor& compressor) {
    EXPECT_FALSE(Exists(Archive()));
    seenBackup = TestKit::ReadFile(Archive() + "(2).bak");
    WriteNewArchive(compressor);
  };
  EXPECT_TRUE(Compress());
  EXPECT_EQ(seenBackup, "old");
  EXPECT_EQ(TestKit::ReadFile(Archive()), "new");
  EXPECT_EQ(TestKit::ReadFile(Archive() + ".bak"), "someone else's backup");
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("data.fake"),
                                          QStringLiteral("data.fake.bak")}));
  EXPECT_EQ(FakeArchives::CompressorCalls,
            QStringList{QStringLiteral("compress ") + Q(Archive()) + u' ' + Q(dir.file("a.txt"))});
}

// Every way a job can end without a complete new archive leaves the old one
// byte for byte and no backup behind.
TEST_F(ArchiveOperations, JobsThatMakeNoNewArchiveKeepTheOldOne) {
  ExpectEachKeepsTheOldArchive({
      {"abort before Compress", [](TCompressor& c) { c.Abort(); }, nullptr, false},
      {"abort during Compress after a partial write", nullptr,
       [](TCompressor& c) {
         WriteNewArchive(c);
         c.Abort();
       },
       false},
      {"exception during Compress", nullptr,
       [](TCompressor& c) {
         WriteNewArchive(c);
         throw std::runtime_error("disk full");
       },
       true},
      {"compressor that writes nothing", nullptr, nullptr, false},
  });
}

// A new archive written as a writer that writes afresh writes it: whole under
// a work name, then in the archive's place with one rename.
void RenameNewArchiveIntoPlace(TCompressor& compressor) {
  const std::string archive = compressor.ArchiveFile.toStdString();
  TestKit::WriteFile(archive + ".work", "new");
  ASSERT_EQ(std::rename((archive + ".work").c_str(), archive.c_str()), 0);
}

// With a writer that writes afresh the archive keeps its name while the new
// one is made, its backup a second name of the same file; the new archive
// takes the name, and another name of the old archive still leads to it.
TEST_F(ArchiveOperations, ArchiveWrittenAfreshKeepsItsNameUntilTheNewOneTakesIt) {
  FakeArchives::WritesAfresh = true;
  TestKit::WriteFile(Archive(), "old");
  std::filesystem::create_hard_link(Archive(), dir.file("other name.fake"));
  TestKit::WriteFile(Archive() + ".bak", "someone else's backup");
  TestKit::WriteFile(dir.file("a.txt"), "a");
  bool afresh = false;
  std::string underItsName;
  bool backupIsTheArchive = false;
  FakeArchives::OnCompress = [&](TCompressor& compressor) {
    afresh = compressor.Afresh;
    underItsName = TestKit::ReadFile(Archive());
    backupIsTheArchive = std::filesystem::equivalent(Archive(), Archive() + "(2).bak");
    RenameNewArchiveIntoPlace(compressor);
  };
  EXPECT_TRUE(Compress());
  EXPECT_TRUE(afresh);
  EXPECT_EQ(underItsName, "old");
  EXPECT_TRUE(backupIsTheArchive);
  EXPECT_EQ(TestKit::ReadFile(Archive()), "new");
  EXPECT_EQ(TestKit::ReadFile(dir.file("other name.fake")), "old");
  EXPECT_EQ(TestKit::ReadFile(Archive() + ".bak"), "someone else's backup");
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("data.fake"),
                                          QStringLiteral("data.fake.bak"), QStringLiteral("other name.fake")}));
}

// A job written afresh that leaves no complete new archive, or whose new
// archive took the name before an abort or an error, ends with the old
// archive under its name byte for byte and no backup; only a job that made
// a new archive answers true.
TEST_F(ArchiveOperations, JobsWrittenAfreshThatEndWithoutANewArchiveKeepTheOldOne) {
  FakeArchives::WritesAfresh = true;
  ExpectEachKeepsTheOldArchive({
      {"abort before Compress", [](TCompressor& c) { c.Abort(); }, nullptr, false},
      {"compressor that writes nothing", nullptr, nullptr, false},
      {"abort after the new archive took the name", nullptr,
       [](TCompressor& c) {
         RenameNewArchiveIntoPlace(c);
         c.Abort();
       },
       false},
      {"exception after the new archive took the name", nullptr,
       [](TCompressor& c) {
         RenameNewArchiveIntoPlace(c);
         throw std::runtime_error("disk full");
       },
       true},
  });
}

// In a folder the user may not write to, no backup can be made: the job is
// refused with a message before anything is written, and the archive stays.
TEST_F(ArchiveOperations, AnArchiveInAFolderThatMayNotBeWrittenStaysAsItWas) {
  FakeArchives::WritesAfresh = true;
  TestKit::WriteFile(Archive(), "old");
  TestKit::WriteFile(dir.file("a.txt"), "a");
  const bool ran = TestKit::RunAsOrdinaryUser(
      [&] {
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
        EXPECT_FALSE(Compress());
        ::chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("알 수 없는 오류가 발생하였습니다.")});
        EXPECT_TRUE(FakeArchives::CompressorCalls.isEmpty());
      },
      {dir.path(), Archive(), dir.file("a.txt")});
  EXPECT_TRUE(ran);
  EXPECT_EQ(TestKit::ReadFile(Archive()), "old");
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("data.fake")}));
}

TEST_F(ArchiveOperations, AbortOfANewArchiveLeavesNoBackupToRestore) {
  TestKit::WriteFile(dir.file("a.txt"), "a");
  FakeArchives::OnPrepare = [](TCompressor& c) { c.Abort(); };
  EXPECT_FALSE(Compress());
  EXPECT_TRUE(FakeArchives::CompressorCalls.isEmpty());
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("a.txt")});
}

TEST_F(ArchiveOperations, AppendUpdatesInPlaceWithoutBackup) {
  TestKit::WriteFile(Archive(), "old");
  TestKit::WriteFile(dir.file("more/b.txt"), "b");
  bool sawOldArchive = false;
  FakeArchives::OnCompress = [&](TCompressor& compressor) {
    sawOldArchive = TestKit::ReadFile(Archive()) == "old";
    TestKit::WriteFile(Archive(), "old+b");
    EXPECT_EQ(compressor.Files, QStringList{Q(dir.file("more/b.txt"))});  // expanded against the archive
    EXPECT_EQ(compressor.RootPath, Q(dir.path()) + u'/');
  };
  EXPECT_TRUE(CompressFiles(Q(Archive()), Q(dir.path()), {Q(dir.file("more"))}, true, QByteArray(), 2, 0, false,
                            QString()));
  EXPECT_TRUE(sawOldArchive);
  EXPECT_EQ(TestKit::ReadFile(Archive()), "old+b");
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("data.fake"), QStringLiteral("more")}));
  EXPECT_FALSE(Mofra->IsOpen());
}

TEST_F(ArchiveOperations, TickedTestBoxTestsTheNewArchive) {
  SetProgressWindow(std::make_unique<TestTickedWindow>());
  TestKit::WriteFile(dir.file("a.txt"), "a");
  FakeArchives::OnCompress = WriteNewArchive;
  EXPECT_TRUE(Compress());
  EXPECT_EQ(FakeArchives::ExtractedInto, QStringList{QString()});  // one test run, nothing written
  FakeArchives::ExtractedInto.clear();
  FakeArchives::OnCompress = [](TCompressor& c) { c.Abort(); };
  EXPECT_FALSE(Compress());
  EXPECT_TRUE(FakeArchives::ExtractedInto.isEmpty());
}

TEST_F(ArchiveOperations, NoCompressorForTheNameDoesNothingAndSaysSo) {
  TestKit::WriteFile(dir.file("data.zip"), "old");
  EXPECT_FALSE(CompressFiles(Q(dir.file("data.zip")), Q(dir.path()), {}, false, QByteArray(), 2, 0, false, QString()));
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("data.zip")});
  EXPECT_TRUE(FakeArchives::CompressorCalls.isEmpty());
  EXPECT_EQ(notifier.Informations, QStringList{QString::fromUtf16(kUnsupportedArchiveText)});
}

// An archive of that name this user may not read is named as a file that
// cannot be opened, as an extraction names it, and stays as it was.
TEST_F(ArchiveOperations, AnArchiveThisUserMayNotReadIsNamedAsOneThatCannotBeOpened) {
  const std::string archive = dir.file("data.zip");
  TestKit::WriteFile(archive, "old");
  ASSERT_EQ(::chmod(archive.c_str(), 0200), 0);
  const bool ran = TestKit::RunAsOrdinaryUser(
      [&] {
        for (const bool append : {true, false}) {
          notifier.Informations.clear();
          EXPECT_FALSE(CompressFiles(Q(archive), Q(dir.path()), {}, append, QByteArray(), 2, 0, false, QString()));
          EXPECT_EQ(notifier.Informations,
                    QStringList{QString::fromUtf16(kCannotOpenText) + QStringLiteral("\r\r") + Q(archive)});
        }
        EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("data.zip")});
        EXPECT_TRUE(FakeArchives::CompressorCalls.isEmpty());
      },
      {dir.path(), archive});
  EXPECT_TRUE(ran);
  EXPECT_EQ(TestKit::ReadFile(archive), "old");
}

// A writer that can only write an archive afresh (a cabinet, an image) would
// lose what the archive holds: adding to it is refused with a message and
// the archive stays; making a new one over it still works.
TEST_F(ArchiveOperations, AddingToAnArchiveItsWriterCannotChangeIsRefused) {
  TestKit::WriteFile(Archive(), "old");
  TestKit::WriteFile(dir.file("a.txt"), "a");
  FakeArchives::Modifiable = false;
  FakeArchives::OnCompress = WriteNewArchive;
  EXPECT_FALSE(Compress(true));
  EXPECT_EQ(TestKit::ReadFile(Archive()), "old");
  EXPECT_TRUE(FakeArchives::CompressorCalls.isEmpty());
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("이 압축 파일에는 파일을 추가할 수 없습니다.")});
  EXPECT_TRUE(Compress(false));
  EXPECT_EQ(TestKit::ReadFile(Archive()), "new");
}

TEST_F(ArchiveOperations, ExtractArchiveGoesToTheGivenFolderOrAsks) {
  TestKit::WriteFile(Archive(), "x");
  ExtractArchive(Q(Archive()), Q(dir.file("out")), QString());
  EXPECT_EQ(FakeArchives::ExtractedInto, QStringList{Q(dir.file("out/"))});
  EXPECT_TRUE(Exists(dir.file("out/inner.fake")));

  // Without a destination the extract dialog asks; its cancel extracts nothing.
  FakeArchives::ExtractedInto.clear();
  ModalAnswerer cancel([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  ExtractArchive(Q(Archive()), QString(), QString());
  EXPECT_TRUE(cancel.Answered());
  EXPECT_TRUE(FakeArchives::ExtractedInto.isEmpty());
}

// The save dialog names the new archive: the job shows it in the main window
// when done, and removes what a cancelled compressor left of it.
TEST_F(ArchiveOperations, CompressWithDialogMakesTheChosenArchive) {
  FakeArchives::Extensions << QStringLiteral(".zip");
  TestKit::WriteFile(dir.file("w/a.txt"), "a");
  TestKit::WriteFile(dir.file("w/b.txt"), "b");
  const QStringList files{Q(dir.file("w/a.txt")), Q(dir.file("w/b.txt"))};
  QString title, proposed;
  const auto saveAs = [&](const QString& name) {
    return [&, name](QWidget* widget) {
      auto* dialog = static_cast<TMFSaveDialog*>(widget);
      title = dialog->windowTitle();
      proposed = dialog->FileNameEdit()->text();
      dialog->FileNameEdit()->setText(name);
      dialog->accept();
    };
  };
  FakeArchives::OnCompress = [&](TCompressor& c) {
    EXPECT_EQ(c.RootPath, Q(dir.file("w/")));
    EXPECT_EQ(c.TargetFolder, QStringLiteral("docs\\"));
    c.Abort();
    WriteNewArchive(c);
  };
  {
    ModalAnswerer answer(saveAs(QStringLiteral("cancelled.zip")));
    CompressWithDialog(files, QStringLiteral("docs\\"));
  }
  EXPECT_EQ(title, QStringLiteral("압축하기"));
  EXPECT_EQ(proposed, QStringLiteral("w.zip"));
  EXPECT_FALSE(Exists(dir.file("w/cancelled.zip")));
  EXPECT_EQ(MainFormInstance(), nullptr);

  FakeArchives::OnCompress = WriteNewArchive;
  {
    ModalAnswerer answer(saveAs(QStringLiteral("made.zip")));
    CompressWithDialog(files, QString());
  }
  EXPECT_EQ(TestKit::ReadFile(dir.file("w/made.zip")), "new");
  ASSERT_NE(MainFormInstance(), nullptr);
  EXPECT_EQ(Mofra->GetArchiveName(), Q(dir.file("w/made.zip")));
  CloseMainForm();
}

TEST_F(ArchiveOperations, AddToTheOpenArchiveReopensIt) {
  TestKit::WriteFile(Archive(), "old");
  TestKit::WriteFile(dir.file("in/more/c.txt"), "c");
  ASSERT_EQ(Mofra->Open(Q(Archive()), 0), lrListed);
  FakeArchives::OnCompress = [&](TCompressor& c) {
    EXPECT_EQ(c.RootPath, Q(dir.file("in/")));
    EXPECT_EQ(c.TargetFolder, QStringLiteral("sub\\"));
    EXPECT_TRUE(c.ReplaceAll);
    EXPECT_EQ(c.Level, 1);
  };
  AddOrCompress(true, {Q(dir.file("in/more"))}, QStringLiteral("sub\\"), true, 1, QByteArray());
  EXPECT_EQ(FakeArchives::CompressorCalls,
            QStringList{QStringLiteral("compress %1 %2").arg(Q(Archive()), Q(dir.file("in/more/c.txt")))});
  ASSERT_NE(MainFormInstance(), nullptr);
  EXPECT_EQ(Mofra->GetArchiveName(), Q(Archive()));
  CloseMainForm();
  Mofra->Close(crPlain);
}

TEST_F(ArchiveOperations, UniqueNamesCountBetweenNameAndExtension) {
  TestKit::WriteFile(dir.file("data.zip"), "x");
  QDir().mkpath(Q(dir.file("data(2).zip")));
  TestKit::WriteFile(dir.file("(2)data.zip"), "x");
  struct Case {
    const char* name;
    bool foldersCount;
    const char* expected;
  };
  const Case cases[] = {
      {"free.zip", true, "free.zip"},
      {"data.zip", true, "data(3).zip"},  // a folder takes a name too
      {"data.zip", false, "data(2).zip"},
      {"(2)data.zip", true, "(2)data(2).zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MakeUniqueFileName(Q(dir.file(c.name)), c.foldersCount), Q(dir.file(c.expected)));
  }
  TestKit::WriteFile(dir.file("noext"), "x");
  EXPECT_EQ(MakeUniqueFileName(Q(dir.file("noext"))), Q(dir.file("noext(2)")));
}

TEST_F(ArchiveOperations, DefaultArchiveNames) {
  TestKit::WriteFile(dir.file("a/x.tar.gz"), "x");
  TestKit::WriteFile(dir.file("a/y.txt"), "y");
  QDir().mkpath(Q(dir.file("a/b")));
  QDir().mkpath(Q(dir.file("a/c")));
  TestKit::WriteFile(dir.file("a/c.zip"), "taken");
  const auto files = [&](std::initializer_list<const char*> names) {
    QStringList list;
    for (const char* name : names) list << Q(dir.file(name));
    return list;
  };
  struct Case {
    QStringList files;
    QString expected;
  };
  const Case cases[] = {
      {files({"a/x.tar.gz"}), Q(dir.file("a/x.tar.zip"))},
      {files({"a/b"}), Q(dir.file("a/b.zip"))},
      {files({"a/b/"}), Q(dir.file("a/b.zip"))},
      {files({"a/c"}), Q(dir.file("a/c(2).zip"))},
      {files({"a/x.tar.gz", "a/y.txt"}), Q(dir.file("a/a.zip"))},
      {files({"a/b", "a/c"}), Q(dir.file("a/a.zip"))},
      {files({"a/missing", "a/b"}), QString()},
      {{}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.join(u' ').toStdString());
    EXPECT_EQ(DefaultArchiveName(c.files), c.expected);
  }
  TestKit::WriteFile(dir.file("a/a.zip"), "taken");
  EXPECT_EQ(DefaultArchiveName(files({"a/b", "a/c"})), Q(dir.file("a/a(2).zip")));
}

TEST_F(ArchiveOperations, MountRootsNameTheirArchivesByTheirLabel) {
  EXPECT_TRUE(IsMountRoot(QStringLiteral("/")));
  QDir().mkpath(Q(dir.file("sub")));
  EXPECT_FALSE(IsMountRoot(Q(dir.file("sub"))));
  EXPECT_EQ(GetDriveDisplayName(QString()), QString());
  const QString rootName = GetDriveDisplayName(QStringLiteral("/"));
  EXPECT_FALSE(rootName.isEmpty());
  EXPECT_FALSE(rootName.contains(u'/'));
}

// The sources go to the trash only around the archive: an archive saved
// inside a recycled folder stays, with the folders above it.
TEST_F(ArchiveOperations, RecyclingTheSourcesNeverTakesTheArchive) {
  UserDataGuard trash;
  TestKit::WriteFile(dir.file("w/docs/a.txt"), "a");
  TestKit::WriteFile(dir.file("w/docs/keep/archive.zip"), "archive");
  TestKit::WriteFile(dir.file("w/docs/keep/other.txt"), "o");
  TestKit::WriteFile(dir.file("w/b.txt"), "b");
  TestKit::WriteFile(dir.file("w/c.txt"), "c");
  const TSourceMove move;
  move.RecycleAllBut({Q(dir.file("w/docs")), Q(dir.file("w/b.txt")), Q(dir.file("w/docs/keep/archive.zip"))},
                     Q(dir.file("w/docs/keep/archive.zip")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("w/docs/keep/archive.zip")), "archive");
  EXPECT_FALSE(Exists(dir.file("w/docs/a.txt")));
  EXPECT_FALSE(Exists(dir.file("w/docs/keep/other.txt")));
  EXPECT_FALSE(Exists(dir.file("w/b.txt")));
  EXPECT_TRUE(Exists(dir.file("w/c.txt")));  // not listed
}

// A run that reported a problem moves nothing to the trash (a source it left
// out would lose its only copy); after a clean run a file changed since the
// run began stays, in a folder whose other files go.
TEST_F(ArchiveOperations, OnlySourcesACleanRunLeftUnchangedGoToTheTrash) {
  UserDataGuard trash;
  TestKit::WriteFile(dir.file("w/docs/a.txt"), "a");
  TestKit::WriteFile(dir.file("w/docs/log.txt"), "log");
  TestKit::WriteFile(dir.file("w/b.txt"), "b");
  const QStringList sources = {Q(dir.file("w/docs")), Q(dir.file("w/b.txt"))};
  {
    const TSourceMove move;
    AddErrorLine(QStringLiteral("<b.txt>\t파일을 열 수 없습니다."));
    move.RecycleAllBut(sources, Q(dir.file("w/x.zip")));
  }
  EXPECT_TRUE(Exists(dir.file("w/docs/a.txt")) && Exists(dir.file("w/docs/log.txt")) && Exists(dir.file("w/b.txt")));
  CloseErrorList();

  const TSourceMove move;
  // Written to during the run: newer than its start.
  std::filesystem::last_write_time(dir.file("w/docs/log.txt"),
                                   std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  move.RecycleAllBut(sources, Q(dir.file("w/x.zip")));
  EXPECT_FALSE(Exists(dir.file("w/docs/a.txt")));
  EXPECT_FALSE(Exists(dir.file("w/b.txt")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("w/docs/log.txt")), "log");
}

}  // namespace
