// Job scripts: the file format in its encodings, the placeholders with a
// fixed clock, the destinations of the extract forms, the "auto" destination
// on archives made by zip, and whole runs in this process with the fake
// handlers (the save and open dialogs answered through their widgets).
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/JobScript.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/JobScriptRunner.h"
#include "Platform/CodePage.h"
#include "Platform/WorkFolder.h"
#include "TestKit/UiTestKit.h"
#include "WidgetTestSkin.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringEncoder>

using namespace UiTestKit;
using WidgetTestSkin::UserDataGuard;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool Exists(const std::string& path) { return QFileInfo::exists(Q(path)); }

const QString kScriptText = QStringLiteral(
    ";Mofra Script Version 2\r\n"
    "mode=ADD\r\n"
    "ArchiveFile=/tmp/Out/백업 <DATE>.zip\r"
    "ARCHIVEFILE=/second/wins/not.zip\n"
    ";Files.Count=9\r\n"
    "Files.Count=2\r\n"
    "Files.0=a b.txt\r\n"
    "Files.1=\r\n"
    "Progress.Text= 하나 = 둘 \r\n"
    "no key here\r\n"
    "Unknown=ignored");

// Without a mark, bytes that are no UTF-8 are the legacy Korean code page, as
// an editor on a Korean system saves them.
TEST(JobScriptFile, TheThreeMarksAndNoMarkReadAlike) {
  QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
  QStringEncoder be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
  QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::WriteBom);
  const QByteArray cp949 = QByteArray::fromStdString(Platform::Utf8ToLegacy(kScriptText.toStdString()));
  const QByteArray encodings[] = {le(kScriptText), be(kScriptText), utf8(kScriptText), kScriptText.toUtf8(), cp949};
  for (const QByteArray& bytes : encodings) {
    SCOPED_TRACE(bytes.left(4).toHex().toStdString());
    TJobScript script;
    script.Parse(TJobScript::DecodeText(bytes));
    EXPECT_EQ(script.LowerValue(QStringLiteral("Mode")), QStringLiteral("add"));
    EXPECT_EQ(script.Value(QStringLiteral("archivefile")), QStringLiteral("/tmp/Out/백업 <DATE>.zip"));
    EXPECT_EQ(script.Files(), (QStringList{QStringLiteral("a b.txt"), QString()}));
    EXPECT_EQ(script.Value(QStringLiteral("Progress.Text")), QStringLiteral(" 하나 = 둘 "));
    EXPECT_EQ(script.Value(QStringLiteral("Extract.Path")), QString());
    EXPECT_EQ(script.Value(QStringLiteral(";Files.Count")), QStringLiteral("9"));  // a comment is no key of ours
  }
}

TEST(JobScriptFile, NumbersAndFlags) {
  TJobScript script;
  script.Parse(QStringLiteral("Files.Count=x\nMsgWindow= 1234\nMail=YES\nDeleteRootPath=yes please\n"));
  EXPECT_EQ(script.Integer(QStringLiteral("Files.Count")), 0);
  EXPECT_TRUE(script.Files().isEmpty());
  EXPECT_EQ(script.Integer(QStringLiteral("MsgWindow")), 1234);
  EXPECT_TRUE(script.Flag(QStringLiteral("Mail")));
  EXPECT_FALSE(script.Flag(QStringLiteral("DeleteRootPath")));
  // A count far beyond the lines reads no more names than there are lines.
  script.Parse(QStringLiteral("Files.Count=2000000000\nFiles.0=a\n"));
  EXPECT_EQ(script.Files(), (QStringList{QStringLiteral("a"), QString()}));
}

TEST(JobScriptFile, WritersSaveUtf16WithMarkAndCrLf) {
  const QByteArray bytes = EncodeJobScript({QStringLiteral(";c"), QStringLiteral("Mode=Extract")});
  EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
  EXPECT_EQ(bytes.mid(2), QByteArray(";\0c\0\r\0\n\0M\0o\0d\0e\0=\0E\0x\0t\0r\0a\0c\0t\0\r\0\n\0", 36));
  TJobScript script;
  script.Parse(TJobScript::DecodeText(bytes));
  EXPECT_EQ(script.Value(QStringLiteral("mode")), QStringLiteral("Extract"));
}

TEST(JobScriptFile, SourcesStayBelowTheRoot) {
  const struct {
    const char* root;
    const char* name;
    const char* source;  // empty: refused
  } cases[] = {
      {"/w/", "a.txt", "/w/a.txt"},
      {"/w", "/sub/a.txt", "/w/sub/a.txt"},
      {"/w/", "./sub//a.txt/", "/w/sub/a.txt"},
      {"/w/", "sub/../a.txt", "/w/a.txt"},
      {"/w/", "../a.txt", ""},
      {"/w/", "sub/../../w/a.txt", ""},
      {"/w/", ".", ""},
      {"/w", "a.txt", ""},  // "/wa" lies beside the root
      {"", "/etc/passwd", ""},
      {"/w/", "..data/a", "/w/..data/a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SourceBelowRoot(QString::fromUtf8(c.root), QString::fromUtf8(c.name)), QString::fromUtf8(c.source))
        << c.root << " + " << c.name;
}

class JobScripts : public UiTest {
 protected:
  JobScripts() {
    if (!Mofra) InitializeMFClasses();
  }
  ~JobScripts() override {
    ProgressCaption.clear();
    ProgressText.clear();
    ProgressAnimationStart = QPoint();
    ProgressAnimationWindow = 0;
    ProgressAnimationTarget.clear();
    ScriptRunning = false;
    // A script that opened an archive leaves no archive name to later tests.
    CloseMainForm();
    Mofra->Close(crPlain);
  }
  // Writes the lines as a script (UTF-16 LE) and runs it with "/d".
  bool Run(const QStringList& lines) {
    const std::string path = dir.file("job.mfs");
    QFile file(Q(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(EncodeJobScript(lines));
    file.close();
    const bool endsAtOnce = RunScript(Q(path), {Q(path), QStringLiteral("/D")});
    EXPECT_FALSE(Exists(path));
    return endsAtOnce;
  }
  TestKit::TempDir dir;
};

// 2 March 2024, 09:05.
const QDateTime kNow(QDate(2024, 3, 2), QTime(9, 5, 30));

TEST_F(JobScripts, Placeholders) {
  TestKit::WriteFile(dir.file("out/data.zip"), "x");
  TestKit::WriteFile(dir.file("out/(2)data.zip"), "x");
  QDir().mkpath(Q(dir.file("out/(3)data.zip")));  // folders do not count
  const QString out = Q(dir.file("out/"));
  struct Case {
    QString given;
    QString expected;
  };
  const Case cases[] = {
      {out + QStringLiteral("backup<DATE><TIME>.zip"), out + QStringLiteral("backup 2024-03-02 09-05.zip")},
      {out + QStringLiteral("backup<date>_<Time>.zip"), out + QStringLiteral("backup 2024-03-02_ 09-05.zip")},
      {out + QStringLiteral("   <DATE>x.zip"), out + QStringLiteral("2024-03-02x.zip")},
      {out + QStringLiteral("<TIME>.zip"), out + QStringLiteral("09-05.zip")},
      {out + QStringLiteral("<INDEX>data.zip"), out + QStringLiteral("(3)data.zip")},
      {out + QStringLiteral("<index>new.zip"), out + QStringLiteral("new.zip")},
      {out + QStringLiteral("<DATE>-<DATE>.zip"), out + QStringLiteral("2024-03-02- 2024-03-02.zip")},
      {QStringLiteral("/Keep Case/ <DATE>.zip"), QStringLiteral("/Keep Case/2024-03-02.zip")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.toStdString());
    EXPECT_EQ(ExpandPlaceholders(c.given, kNow), c.expected);
  }
}

TEST_F(JobScripts, StartPoints) {
  struct Case {
    const char* text;
    QPoint expected;
  };
  const Case cases[] = {
      {"120 , 40", {120, 40}}, {" 1,2", {1, 2}}, {"x,7", {0, 7}}, {"5,", {5, 0}}, {"3,4,5", {3, 0}}, {"99", {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QPoint point(-1, -1);
    ParseStartPoint(QString::fromUtf8(c.text), point);
    EXPECT_EQ(point, c.expected);
  }
}

TEST_F(JobScripts, NormalizedExtractPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"/", "/"},
      {"/data/out", "/data/out/"},
      {"/data/ out /", "/data/out/"},
      {"/data/  /", "/data/"},
      {"/Data/Out/", "/Data/Out/"},
  };
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given);
    QString path = QString::fromUtf8(given);
    NormalizeExtractPath(path);
    EXPECT_EQ(path, QString::fromUtf8(expected));
  }
}

// Keywords match without case; the folder after a prefix keeps its case. An
// archive without an extension is never extracted into its own path.
TEST_F(JobScripts, MultiDestinations) {
  struct Case {
    const char* archive;
    const char* extractPath;
    const char* expected;
  };
  const Case cases[] = {
      {"/d/Set/x.tar.zip", "folder", "/d/Set/x.tar/"},
      {"/d/Set/x.tar.zip", "FOLDER", "/d/Set/x.tar/"},
      {"/d/Set/x.tar.zip", "folder:/Out/Here", "/Out/Here/x.tar/"},
      {"/d/Set/x.tar.zip", "Folder:/Out/Here/", "/Out/Here/x.tar/"},
      {"/d/Set/x.tar.zip", "/Fixed/Place/", "/Fixed/Place/"},
      {"/d/Set/x.tar.zip", "folders", "folders"},
      {"/d/Set/backup", "folder", "/d/Set/backup(2)/"},
      {"/d/Set/.zip", "folder", "/d/Set/.zip(2)/"},
      {"/d/Set/backup", "folder:/d/Set/", "/d/Set/backup(2)/"},
      {"/d/Set/backup", "folder:/Out/", "/Out/backup/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.extractPath);
    const QString archive = QString::fromUtf8(c.archive);
    const QString path = QString::fromUtf8(c.extractPath);
    QString target, made;
    EXPECT_EQ(MultiExtractDestination(ParseExtractForm(path), path, archive, target, made),
              QString::fromUtf8(c.expected));
    EXPECT_EQ(made, QString());
  }
  const TExtractForm autoIn = ParseExtractForm(QStringLiteral("AUTO:/Mixed/Case/"));
  EXPECT_EQ(autoIn.Kind, TExtractForm::AutoIn);
  EXPECT_EQ(autoIn.Place, QStringLiteral("/Mixed/Case/"));
}

class JobScriptsOnZip : public JobScripts {
 protected:
  void SetUp() override {
    if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "peer tool 'zip' is not installed";
    RegisterHandlers();
  }
  void TearDown() override { ResetHandlerRegistries(); }
  // Zips the listed paths of the folder "src" into dir/NAME.
  QString Zip(const std::string& name, const std::vector<std::string>& paths) {
    std::vector<std::string> argv{"zip", "-qr", dir.file(name)};
    argv.insert(argv.end(), paths.begin(), paths.end());
    EXPECT_EQ(TestKit::RunTool(argv, dir.file("src")).exitCode, 0);
    return Q(dir.file(name));
  }
};

TEST_F(JobScriptsOnZip, SingleRootFolderAndAutoDestination) {
  TestKit::WriteFile(dir.file("src/pics/a.jpg"), "a");
  TestKit::WriteFile(dir.file("src/pics/sub/b.jpg"), "b");
  TestKit::WriteFile(dir.file("src/top.txt"), "t");
  const QString pics = Zip("pics.zip", {"pics"});
  const QString mixed = Zip("mixed.zip", {"pics", "top.txt"});
  QString root;
  EXPECT_TRUE(GetSingleRootFolder(pics, root));
  EXPECT_EQ(root, QStringLiteral("pics/"));
  EXPECT_FALSE(GetSingleRootFolder(mixed, root));
  EXPECT_TRUE(GetSingleRootFolder(Q(dir.file("missing.zip")), root));
  EXPECT_EQ(root, QString());

  const QString base = Q(dir.path()) + u'/';
  QString target, path;
  EXPECT_EQ(GetAutoExtractPath(pics, target, QString(), path), base + QStringLiteral("pics"));  // the folder made
  EXPECT_EQ(path, base);
  EXPECT_EQ(target, QStringLiteral("pics/"));
  GetAutoExtractPath(mixed, target, QString(), path);
  EXPECT_EQ(path, base + QStringLiteral("mixed"));
  EXPECT_EQ(target, QStringLiteral("mixed"));

  QDir().mkpath(Q(dir.file("pics")));
  EXPECT_EQ(GetAutoExtractPath(pics, target, QString(), path), base + QStringLiteral("pics(2)"));  // the folder made
  EXPECT_EQ(path, base + QStringLiteral("pics(2)"));
  EXPECT_EQ(target, QStringLiteral("pics(2)"));
  GetAutoExtractPath(pics, target, Q(dir.file("Other")), path);  // a base folder keeps its case
  EXPECT_EQ(path, Q(dir.file("Other/")));
  EXPECT_EQ(target, QStringLiteral("pics/"));
}

// Two "auto" jobs of one archive started at the same moment each name their
// destination before either extracts: each gets a folder of its own, and
// both write the whole archive without a question about the other's files.
TEST_F(JobScriptsOnZip, AutoJobsStartedTogetherGetAFolderEach) {
  TestKit::WriteFile(dir.file("src/pics/a.jpg"), "a");
  TestKit::WriteFile(dir.file("src/pics/sub/b.jpg"), "b");
  TestKit::WriteFile(dir.file("src/top.txt"), "t");
  const struct {
    const char* archive;
    std::vector<std::string> paths;
    std::vector<std::string> written;  // below each job's destination
  } cases[] = {{"pics.zip", {"pics"}, {"pics/a.jpg", "pics/sub/b.jpg"}},
               {"mixed.zip", {"pics", "top.txt"}, {"pics/a.jpg", "pics/sub/b.jpg", "top.txt"}}};
  int questions = 0;
  ExchangeQueryProc = [&questions](const QString&, const QString&, const TSystemImageList*, int64_t, TDateTime,
                                   int64_t, TDateTime) {
    ++questions;
    return mrNo;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const QString archive = Zip(c.archive, c.paths);
    QString firstTarget, firstPath, secondTarget, secondPath;
    GetAutoExtractPath(archive, firstTarget, QString(), firstPath);
    GetAutoExtractPath(archive, secondTarget, QString(), secondPath);
    const QString first = QDir::cleanPath(firstPath + u'/' + firstTarget);
    const QString second = QDir::cleanPath(secondPath + u'/' + secondTarget);
    EXPECT_NE(first, second);
    ExtractArchive(archive, firstPath, QString());
    ExtractArchive(archive, secondPath, QString());
    for (const QString& destination : {firstPath, secondPath})
      for (const std::string& path : c.written)
        EXPECT_TRUE(QFileInfo(destination + u'/' + QString::fromStdString(path)).isFile())
            << destination.toStdString() << " " << path;
  }
  EXPECT_EQ(questions, 0);
  ExchangeQueryProc = nullptr;
}

// A file no handler extracts gets no folder made for it.
TEST_F(JobScriptsOnZip, AnAutoDestinationForAFileThatIsNoArchiveMakesNoFolder) {
  TestKit::WriteFile(dir.file("page.zip"), "<html>404</html>\n");
  QString target, path;
  EXPECT_EQ(GetAutoExtractPath(Q(dir.file("page.zip")), target, QString(), path), QString());
  EXPECT_EQ(path, Q(dir.file("page")));
  EXPECT_FALSE(QFileInfo::exists(path));
}

// Runs with the program's own handlers, the messages recorded.
class JobScriptRunsOnFiles : public JobScripts {
 protected:
  void SetUp() override { RegisterHandlers(); }
  void TearDown() override {
    ExchangeQueryProc = nullptr;
    ResetHandlerRegistries();
  }
  // The file manager's "add to archive": the named files of the folder go
  // into the archive.
  void AddToArchive(const std::string& archive, const QStringList& files) {
    RunCompressJob(QStringLiteral("Add"), archive, files);
  }
  // A job of that mode ("Compress" or "Add") on the named files of the folder.
  void RunCompressJob(const QString& mode, const std::string& archive, const QStringList& files) {
    QStringList lines{QStringLiteral("Mode=") + mode, QStringLiteral("ArchiveFile=") + Q(dir.file(archive)),
                      QStringLiteral("Files.RootPath=") + Q(dir.path()) + u'/',
                      QStringLiteral("Files.Count=%1").arg(files.size())};
    for (qsizetype n = 0; n < files.size(); ++n) lines << QStringLiteral("Files.%1=%2").arg(n).arg(files[n]);
    EXPECT_TRUE(Run(lines));
  }
  RecordingNotifier notifier;
};

// An extract job on a file no handler opens (a web page saved under an
// archive's name, a .tar.xz) or on a file that is not there says so as the
// main window says it, once per file and with the file's name, writes nothing
// for it, and goes on with the job's other archives.
TEST_F(JobScriptRunsOnFiles, AFileNoHandlerOpensIsToldWithItsNameAsTheMainWindowTellsIt) {
  TestKit::WriteFile(dir.file("page.zip"), "<!DOCTYPE html>\n<html><body><h1>404 Not Found</h1></body></html>\n");
  TestKit::WriteFile(dir.file("src/a.txt"), "a\n");
  const TestKit::ToolResult packed =
      TestKit::RunTool({"python3", "-c",
                        "import tarfile, zipfile\n"
                        "with tarfile.open('backup.tar.xz', 'w:xz') as t: t.add('src')\n"
                        "with zipfile.ZipFile('first.zip', 'w') as z: z.write('src/a.txt', 'a.txt')"},
                       dir.path());
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  const QStringList archives{Q(dir.file("first.zip")), Q(dir.file("page.zip")), Q(dir.file("gone.zip")),
                             Q(dir.file("backup.tar.xz"))};
  QStringList lines{QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=multi"),
                    QStringLiteral("Extract.Path=folder:") + Q(dir.file("out")),
                    QStringLiteral("Files.Count=%1").arg(archives.size())};
  for (qsizetype i = 0; i < archives.size(); ++i) lines << QStringLiteral("Files.%1=").arg(i) + archives[i];
  EXPECT_TRUE(Run(lines));
  const QString unsupported = QString::fromUtf16(kUnsupportedArchiveText) + QStringLiteral("\r\r");
  EXPECT_EQ(notifier.Informations,
            (QStringList{unsupported + archives[1], QString::fromUtf16(kCannotOpenText) + QStringLiteral("\r\r") +
                                                         archives[2],
                         unsupported + archives[3]}));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/first/a.txt")), "a\n");
  EXPECT_EQ(QDir(Q(dir.file("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("first")});
}

// A failed "auto" extraction (a damaged entry, a wrong password, the password
// question cancelled) takes the folder it made for itself away again when
// nothing was written into it, for one archive as for each of "multi". A
// folder that was there before stays, and so does one that holds the entries
// that came out.
TEST_F(JobScriptRunsOnFiles, AFailedAutoExtractionLeavesNoEmptyFolderOfItsOwn) {
  for (const char* tool : {"zip", "python3"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("src/a.txt"), "locked away\n");
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", "-P", "secret", dir.file("locked.zip"), "a.txt"}, dir.file("src")).exitCode,
            0);
  // Stored entries whose data no longer matches their CRC.
  const TestKit::ToolResult made = TestKit::RunTool(
      {"python3", "-c",
       "import zipfile\n"
       "def damaged(name, entries):\n"
       "  with zipfile.ZipFile(name, 'w') as z:\n"
       "    for entry, text in entries: z.writestr(entry, text)\n"
       "  data = open(name, 'rb').read().replace(b'spoilt', b'SPOILT')\n"
       "  open(name, 'wb').write(data)\n"
       "damaged('damaged.zip', [('a.txt', 'spoilt text\\n')])\n"
       "damaged('docs.zip', [('docs/a.txt', 'spoilt text\\n')])\n"
       "damaged('partial.zip', [('good.txt', 'good\\n'), ('bad.txt', 'spoilt text\\n')])\n"},
      dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const struct {
    const char* archive;
    uint8_t passwordAnswer;
    std::vector<std::string> folders;  // made beside the archive, or there before
    std::map<std::string, std::string> left;  // the files below them afterwards
  } cases[] = {
      {"damaged.zip", pqOK, {}, {}},
      {"locked.zip", pqOK, {}, {}},
      {"locked.zip", pqCancel, {}, {}},
      {"docs.zip", pqOK, {"docs"}, {}},
      {"partial.zip", pqOK, {"partial"}, {{"partial/good.txt", "good\n"}}},
  };
  const TPasswordQueryProc typedPassword = PasswordQueryProc;
  // The folders beside the archives but the sources.
  const auto folders = [&] {
    QStringList names = QDir(Q(dir.path())).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QStringLiteral("src"));
    return names;
  };
  for (const bool multi : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.archive) + (multi ? " in multi" : " alone") +
                   (c.passwordAnswer == pqCancel ? ", password question cancelled" : ""));
      for (const QString& folder : folders()) QDir(Q(dir.path()) + u'/' + folder).removeRecursively();
      if (std::string(c.archive) == "docs.zip") QDir().mkpath(Q(dir.file("docs")));
      int asked = 0;
      PasswordQueryProc = [&](const QString&, const QString&, QByteArray& Password, QChar, bool) {
        Password = "wrong";
        return ++asked > 3 ? uint8_t(pqCancel) : c.passwordAnswer;
      };
      const QString archive = Q(dir.file(c.archive));
      EXPECT_TRUE(Run(multi ? QStringList{QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=multi"),
                                          QStringLiteral("Extract.Path=auto"), QStringLiteral("Files.Count=1"),
                                          QStringLiteral("Files.0=") + archive}
                            : QStringList{QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=") + archive,
                                          QStringLiteral("Extract.Path=Auto")}));
      QStringList expected;
      for (const std::string& folder : c.folders) expected << Q(folder);
      EXPECT_EQ(folders().join(u' ').toStdString(), expected.join(u' ').toStdString());
      std::map<std::string, std::string> left;
      for (QDirIterator it(Q(dir.path()), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const std::string path = QDir(Q(dir.path())).relativeFilePath(it.next()).toStdString();
        if (path.find('/') != std::string::npos && path.rfind("src/", 0) != 0)
          left[path] = TestKit::ReadFile(dir.file(path));
      }
      EXPECT_EQ(left, c.left);
    }
  }
  PasswordQueryProc = typedPassword;
}

// Two archives with the same names extracted one after the other into a
// folder the user made under /tmp: each file already there is asked about and
// "no" keeps it byte for byte. The program's own work folder, where entries
// are extracted to be viewed, is replaced without a question.
TEST_F(JobScriptRunsOnFiles, ExtractingOverAUserFolderInTheTemporaryFolderAsksFirst) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::vector<std::string> names = {"문서/보고서 1.txt", "문서/sub/'quoted'.txt", "empty.txt"};
  for (const std::string version : {"first", "second"}) {
    for (const std::string& name : names)
      TestKit::WriteFile(dir.file(version + "/" + name), name == "empty.txt" ? "" : version + " " + name);
    ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file(version + ".zip"), "."}, dir.file(version)).exitCode, 0);
  }
  QStringList asked;
  ExchangeQueryProc = [&](const QString&, const QString& fileName, const TSystemImageList*, int64_t, TDateTime,
                          int64_t, TDateTime) {
    asked << QFileInfo(fileName).fileName();
    return mrNo;
  };
  const QString out = Q(dir.file("out"));
  ASSERT_TRUE(ExtractArchive(Q(dir.file("first.zip")), out, QString()));
  EXPECT_TRUE(asked.isEmpty());
  ExtractArchive(Q(dir.file("second.zip")), out, QString());
  asked.sort();
  EXPECT_EQ(asked.join(u'|').toStdString(), "'quoted'.txt|empty.txt|보고서 1.txt");
  for (const std::string& name : names)
    EXPECT_EQ(TestKit::ReadFile(dir.file("out/" + name)), TestKit::ReadFile(dir.file("first/" + name))) << name;

  asked.clear();
  const QString view = GetSessionTempFolder() + QStringLiteral("view");
  for (const std::string version : {"first", "second"})
    ASSERT_TRUE(ExtractArchive(Q(dir.file(version + ".zip")), view, QString()));
  EXPECT_TRUE(asked.isEmpty());
  for (const std::string& name : names)
    EXPECT_EQ(TestKit::ReadFile(view.toStdString() + "/" + name), TestKit::ReadFile(dir.file("second/" + name)))
        << name;
  Platform::RemoveWorkFolder();
}

namespace {

// The entries of Archive as its handler lists them for the main window.
std::map<QString, TDateTime> ListedDates(const QString& Archive) {
  TFileList list;
  const TListerClass* listerClass = FindListerClass(Archive);
  if (listerClass == nullptr) return {};
  const std::unique_ptr<TLister> lister = listerClass->Create(&list);
  lister->SetArchiveFile(Archive);
  EXPECT_EQ(lister->List(), lrListed);
  std::map<QString, TDateTime> dates;
  for (int32_t i = 0; i < list.Count(); ++i) dates[list.Items(i)->FullName] = list.Items(i)->DateTime;
  return dates;
}

std::time_t ModifiedSeconds(const std::string& Path) { return QFileInfo(Q(Path)).lastModified().toSecsSinceEpoch(); }

}  // namespace

// An extract job over a file already there asks about it with the date the
// list shows for the entry, to the second: a 7z entry's own time, on an odd
// second that its DOS form would give a second early.
TEST_F(JobScriptRunsOnFiles, ExtractingOverAFileAsksWithTheDateTheListShows) {
  constexpr std::time_t kOddSecond = 1626356727;  // 2021-07-15 13:45:27 UTC
  const TDateTime listedOddSecond = QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(kOddSecond));
  TestKit::WriteFile(dir.file("src/odd.txt"), "odd\n");
  ASSERT_EQ(TestKit::RunTool({"touch", "-d", "@" + std::to_string(kOddSecond), "odd.txt"}, dir.file("src")).exitCode,
            0);
  const struct {
    const char* archive;
    const char* tool;  // that makes it
    std::vector<std::string> undated;
  } cases[] = {{"odd.7z", "7zz", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    if (c.tool != nullptr && !TestKit::HaveTool(c.tool)) continue;
    if (c.tool != nullptr) {
      ASSERT_EQ(TestKit::RunTool({c.tool, "a", "-bd", dir.file(c.archive), "odd.txt"}, dir.file("src")).exitCode, 0);
    }
    const std::string out = dir.file(std::string("out/") + c.archive);
    TestKit::WriteFile(out + "/odd.txt", "a file there before\n");
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    const std::map<QString, TDateTime> listed = ListedDates(Q(dir.file(c.archive)));
    EXPECT_EQ(listed.at(QStringLiteral("odd.txt")), listedOddSecond);
    for (const std::string& name : c.undated) EXPECT_GE(DateTimeToQDateTime(listed.at(Q(name))), started) << name;
    std::vector<TDateTime> asked;
    ExchangeQueryProc = [&](const QString&, const QString& fileName, const TSystemImageList*, int64_t, TDateTime,
                            int64_t, TDateTime newDate) {
      EXPECT_EQ(fileName, Q(out + "/odd.txt"));
      asked.push_back(newDate);
      return mrYes;
    };
    EXPECT_TRUE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=") + Q(dir.file(c.archive)),
                     QStringLiteral("Extract.Path=") + Q(out)}));
    EXPECT_EQ(asked, std::vector<TDateTime>{listedOddSecond});
    EXPECT_EQ(TestKit::ReadFile(out + "/odd.txt"), "odd\n");
    EXPECT_EQ(ModifiedSeconds(out + "/odd.txt"), kOddSecond);
    for (const std::string& name : c.undated) EXPECT_GE(ModifiedSeconds(out + "/" + name), started.toSecsSinceEpoch());
  }
}

// Another program's ZIP of a folder, the folder added again: the files that
// did not change are left alone without a question, whatever attributes that
// program stored (zip and Python's zipfile on Unix store no archive bit, nor
// "hidden" for a dot file), and a changed file is asked about and replaced.
TEST_F(JobScriptRunsOnFiles, AddingAFolderAgainToAPeersZipAsksOnlyAboutTheChangedFile) {
  for (const char* tool : {"zip", "unzip", "python3"}) MOFRA_REQUIRE_TOOL(tool);
  for (const char* name : {"src/top.txt", "src/.settings", "src/sub/one.txt", "src/sub/two.txt"})
    TestKit::WriteFile(dir.file(name), std::string("contents of ") + name + "\n");
  const auto setTime = [&](const char* name, const char* when) {
    ASSERT_EQ(TestKit::RunTool({"touch", "-d", when, dir.file(name)}, dir.path()).exitCode, 0);
  };
  for (const char* name : {"src/top.txt", "src/.settings", "src/sub/one.txt", "src/sub/two.txt"})
    setTime(name, "2024-03-01 10:00:00");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", "zip.zip", "src"}, dir.path()).exitCode, 0);
  const TestKit::ToolResult python = TestKit::RunTool(
      {"python3", "-c",
       "import os, zipfile\n"
       "with zipfile.ZipFile('python.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "  for folder, folders, files in os.walk('src'):\n"
       "    for name in folders + files: z.write(os.path.join(folder, name))\n"},
      dir.path());
  ASSERT_EQ(python.exitCode, 0) << python.output;

  QStringList asked;
  ExchangeQueryProc = [&](const QString&, const QString& fileName, const TSystemImageList*, int64_t, TDateTime,
                          int64_t, TDateTime) {
    asked << QFileInfo(fileName).fileName();
    return mrYes;
  };
  for (const std::string archive : {"zip.zip", "python.zip"}) {
    SCOPED_TRACE(archive);
    const std::string before = TestKit::ReadFile(dir.file(archive));
    AddToArchive(archive, {QStringLiteral("src")});
    EXPECT_EQ(asked.join(u' ').toStdString(), "");
    EXPECT_TRUE(TestKit::ReadFile(dir.file(archive)) == before) << "the archive was written again";
  }

  TestKit::WriteFile(dir.file("src/sub/two.txt"), "changed: same size\n");
  setTime("src/sub/two.txt", "2024-03-02 10:00:00");
  for (const std::string archive : {"zip.zip", "python.zip"}) {
    SCOPED_TRACE(archive);
    asked.clear();
    AddToArchive(archive, {QStringLiteral("src")});
    EXPECT_EQ(asked.join(u' ').toStdString(), "two.txt");
    EXPECT_EQ(TestKit::RunTool({"unzip", "-tq", archive}, dir.path()).exitCode, 0);
    const TestKit::ToolResult replaced = TestKit::RunTool({"unzip", "-p", archive, "src/sub/two.txt"}, dir.path());
    EXPECT_EQ(replaced.output, "changed: same size\n");
  }
}

// Adding to a TAR or BH archive, which the program writes only afresh: the
// user is told that files cannot be added to it, as for a cabinet, and the
// archive stays as it was.
TEST_F(JobScriptRunsOnFiles, AddingToATarOrBhArchiveIsRefusedAsAddingToACabinetIs) {
  TestKit::WriteFile(dir.file("a.txt"), "a\n");
  TestKit::WriteFile(dir.file("b.txt"), "b\n");
  for (const std::string archive : {"made.tar", "made.bh", "made.cab"}) {
    SCOPED_TRACE(archive);
    AddToArchive(archive, {QStringLiteral("a.txt")});
    ASSERT_TRUE(Exists(dir.file(archive)));
    ASSERT_TRUE(IsArchiveFile(Q(dir.file(archive))));
    const std::string before = TestKit::ReadFile(dir.file(archive));
    notifier.Informations.clear();
    AddToArchive(archive, {QStringLiteral("b.txt")});
    EXPECT_EQ(notifier.Informations.join(u'\n').toStdString(), "이 압축 파일에는 파일을 추가할 수 없습니다.");
    EXPECT_TRUE(TestKit::ReadFile(dir.file(archive)) == before) << "the archive was written again";
  }
  EXPECT_EQ(QDir(Q(dir.path())).entryList(QDir::Files, QDir::Name),
            (QStringList{"a.txt", "b.txt", "made.bh", "made.cab", "made.tar"}));
}

// A compression onto an existing archive that no writer of its name owns:
// a ".tgz" made by tar or by the program is replaced by one of the new files
// (gzip and tar read it), a ZIP named "x.dat" gets them added (or is replaced
// by them), a GZIP file named ".zip" is replaced by a ZIP, and a GZIP file
// under its own name, which holds one file, is refused with a message and
// stays as it was. Adding to a ".tgz" is refused as adding to a cabinet
// is. No job ends in silence with nothing written (a ".zoo" name, which no
// writer makes, is told in the error lines), and nothing is left beside the
// archive.
TEST_F(JobScriptRunsOnFiles, CompressingOntoAnArchiveWhoseNameSelectsNoWriter) {
  for (const char* tool : {"tar", "gzip", "zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("docs/a.txt"), "first file\n");
  TestKit::WriteFile(dir.file("docs/하위/b.txt"), std::string(5000, 'b'));
  TestKit::WriteFile(dir.file("old/old.txt"), "old\n");
  ASSERT_EQ(TestKit::RunTool({"tar", "-czf", "../by-tar.tgz", "old.txt"}, dir.file("old")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", "../zip.dat", "old.txt"}, dir.file("old")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"gzip", "-k", "old.txt"}, dir.file("old")).exitCode, 0);
  TestKit::WriteFile(dir.file("one.gz"), TestKit::ReadFile(dir.file("old/old.txt.gz")));
  TestKit::WriteFile(dir.file("gzip.zip"), TestKit::ReadFile(dir.file("old/old.txt.gz")));
  TestKit::WriteFile(dir.file("zip-again.dat"), TestKit::ReadFile(dir.file("zip.dat")));
  RunCompressJob(QStringLiteral("Compress"), "by-program.tgz", {QStringLiteral("old/old.txt")});
  const QStringList folderBefore = QDir(Q(dir.path())).entryList(QDir::Files, QDir::Name);
  const std::string docs = "docs/a.txt\ndocs/하위/b.txt\n";
  const struct {
    const char* Mode;
    const char* Archive;
    std::vector<std::string> Lister;  // the peer listing the entries; none: refused
    std::string Entries;
  } cases[] = {{"Compress", "by-tar.tgz", {"tar", "-tzf"}, docs},
               {"Compress", "by-program.tgz", {"tar", "-tzf"}, docs},
               {"Add", "by-tar.tgz", {}, ""},
               {"Add", "zip.dat", {"unzip", "-Z1"}, "old.txt\n" + docs},
               {"Compress", "zip-again.dat", {"unzip", "-Z1"}, docs},
               {"Compress", "gzip.zip", {"unzip", "-Z1"}, docs},
               {"Compress", "one.gz", {}, ""},
               {"Add", "one.gz", {}, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " " + c.Archive);
    const std::string before = TestKit::ReadFile(dir.file(c.Archive));
    notifier.Informations.clear();
    RunCompressJob(QLatin1String(c.Mode), c.Archive, {QStringLiteral("docs")});
    const bool refused = c.Lister.empty();
    EXPECT_EQ(notifier.Informations.join(u'\n').toStdString(),
              refused ? "이 압축 파일에는 파일을 추가할 수 없습니다." : "");
    EXPECT_EQ(TestKit::ReadFile(dir.file(c.Archive)) == before, refused);
    EXPECT_EQ(QDir(Q(dir.path())).entryList(QDir::Files, QDir::Name), folderBefore);
    if (refused) continue;
    std::vector<std::string> list = c.Lister;
    list.push_back(c.Archive);
    const TestKit::ToolResult listed = TestKit::RunTool(list, dir.path());
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output, c.Entries);
  }
  ASSERT_EQ(TestKit::RunTool({"tar", "-xzf", "by-tar.tgz", "-C", "old"}, dir.path()).exitCode, 0);
  EXPECT_EQ(TestKit::RunTool({"diff", "-r", "docs", "old/docs"}, dir.path()).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"unzip", "-q", "zip.dat", "-d", "unzipped"}, dir.path()).exitCode, 0);
  EXPECT_EQ(TestKit::RunTool({"diff", "-r", "docs", "unzipped/docs"}, dir.path()).exitCode, 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("unzipped/old.txt")), "old\n");

  // A name that no writer makes an archive of is told too.
  RunCompressJob(QStringLiteral("Compress"), "new.zoo", {QStringLiteral("docs")});
  EXPECT_FALSE(Exists(dir.file("new.zoo")));
  EXPECT_TRUE(ErrorList().Lines().contains(QStringLiteral("<new.zoo>\t이 형식의 압축 파일은 만들 수 없습니다.")))
      << ErrorList().Lines().join(u'\n').toStdString();
}

// The volumes of a GNU tar multi-volume set (-M) extracted by a job each:
// the first ends inside big.bin, the second starts with the rest of it. The
// file before the cut and the one after the rest come out whole; big.bin is
// named in the run's error lines for each volume, and no part of it is
// written, where tar -x writes the first part and fails.
TEST_F(JobScriptRunsOnFiles, TheVolumesOfAMultiVolumeTarNameTheFileTheyCut) {
  MOFRA_REQUIRE_TOOL("tar");
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  TestKit::WriteFile(dir.file("src/first.txt"), "first\n");
  TestKit::WriteFile(dir.file("src/big.bin"), big);
  TestKit::WriteFile(dir.file("src/last.txt"), "last\n");
  const TestKit::ToolResult made = TestKit::RunTool(
      {"tar", "-c", "-M", "-L", "200", "-f", "../vol1.tar", "-f", "../vol2.tar", "first.txt", "big.bin", "last.txt"},
      dir.file("src"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const struct {
    const char* volume;
    const char* file;  // the one file that comes out
    const char* bigLine;  // what the error lines say of big.bin
  } cases[] = {
      {"vol1", "first.txt", "<big.bin>\t손상된 파일입니다."},
      {"vol2", "last.txt", "<big.bin>\t압축 풀기를 할 수 없습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    const std::string out = dir.file(std::string("out-") + c.volume);
    EXPECT_TRUE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=") + Q(dir.file(c.volume) + ".tar"),
                     QStringLiteral("Extract.Path=") + Q(out)}));
    EXPECT_EQ(QDir(Q(out)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{Q(c.file)});
    EXPECT_EQ(TestKit::ReadFile(out + "/" + c.file), TestKit::ReadFile(dir.file(std::string("src/") + c.file)));
    const QString lines = ErrorList().Lines().join(u'\n');
    EXPECT_TRUE(lines.contains(QString::fromUtf8(c.bigLine))) << lines.toStdString();
  }
}

// "Each folder's name.zip" of a folder holding a file whose name is not
// UTF-8 (copied from an old Korean disk): the archive holds the other files,
// and the job names the one it could not take instead of leaving it out of
// the archive without a word.
TEST_F(JobScriptRunsOnFiles, FolderNamesNameTheFileWhoseNameIsNotUtf8) {
  MOFRA_REQUIRE_TOOL("unzip");
  TestKit::WriteFile(dir.file("w/docs/a.txt"), "a\n");
  TestKit::WriteFile(dir.file("w/docs/\xC7\xD1\xB1\xDB.txt"), "legacy name\n");
  EXPECT_TRUE(Run({QStringLiteral("Mode=Compress"), QStringLiteral("ArchiveFile=foldernames"),
                   QStringLiteral("Files.RootPath=") + Q(dir.file("w/")), QStringLiteral("Files.Count=1"),
                   QStringLiteral("Files.0=docs")}));
  EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", dir.file("w/docs.zip")}).output, "a.txt\n");
  const QString lossy = QFile::decodeName("\xC7\xD1\xB1\xDB.txt");
  const QString errors = ErrorList().Lines().join(u'\n');
  EXPECT_TRUE(errors.contains(lossy)) << errors.toStdString();
  CloseErrorList();
}

// A name that leads out of the root folder would put an entry that points
// outside into the archive: the job says which names and writes nothing, for
// a new archive as for one that is added to.
TEST_F(JobScriptRunsOnFiles, NamesThatLeadOutOfTheRootAreRefused) {
  TestKit::WriteFile(dir.file("secret.txt"), "not to be taken\n");
  TestKit::WriteFile(dir.file("w/a.txt"), "a\n");
  AddToArchive("kept.zip", {QStringLiteral("w/a.txt")});
  const std::string kept = TestKit::ReadFile(dir.file("kept.zip"));
  const struct {
    const char* mode;
    const char* archive;
    QStringList names;
  } cases[] = {
      {"Compress", "new.zip", {QStringLiteral("../secret.txt")}},
      {"Compress", "new.zip", {QStringLiteral("a.txt"), QStringLiteral("sub/../../secret.txt")}},
      {"Add", "kept.zip", {QStringLiteral("a.txt"), QStringLiteral("../secret.txt")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.join(u' ').toStdString());
    notifier.Informations.clear();
    QStringList lines{QStringLiteral("Mode=") + QLatin1String(c.mode),
                      QStringLiteral("ArchiveFile=") + Q(dir.file(c.archive)),
                      QStringLiteral("Files.RootPath=") + Q(dir.file("w/")),
                      QStringLiteral("Files.Count=%1").arg(c.names.size())};
    for (qsizetype n = 0; n < c.names.size(); ++n) lines << QStringLiteral("Files.%1=").arg(n) + c.names[n];
    EXPECT_TRUE(Run(lines));
    const QStringList outside = c.names.filter(QStringLiteral(".."));
    EXPECT_EQ(notifier.Informations,
              QStringList{QStringLiteral("다음 파일은 기본 폴더 밖에 있어서 압축할 수 없습니다.\r\r") + outside.join(u'\r')});
  }
  EXPECT_FALSE(Exists(dir.file("new.zip")));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("kept.zip")) == kept) << "the archive was written again";
}

// Runs with the fake handlers: ".zip" names fake archives here.
class JobScriptRuns : public JobScripts {
 protected:
  JobScriptRuns() { FakeArchives::Extensions << QStringLiteral(".zip"); }
  FakeHandlers handlers;
  RecordingNotifier notifier;
};

TEST_F(JobScriptRuns, FolderNamesMakeOneArchivePerFolderWithItsContent) {
  TestKit::WriteFile(dir.file("w/docs/a.txt"), "a");
  TestKit::WriteFile(dir.file("w/docs.zip"), "taken");
  TestKit::WriteFile(dir.file("w/pics/b.txt"), "b");
  EXPECT_TRUE(Run({QStringLiteral("Mode=Compress"), QStringLiteral("ArchiveFile=FolderNames"),
                   QStringLiteral("Files.RootPath=") + Q(dir.file("w/")), QStringLiteral("Files.Count=2"),
                   QStringLiteral("Files.0=docs"), QStringLiteral("Files.1=pics")}));
  const auto call = [&](const char* archive, const char* file) {
    return QStringLiteral("compress %1 %2").arg(Q(dir.file(archive)), Q(dir.file(file)));
  };
  EXPECT_EQ(FakeArchives::CompressorCalls,
            (QStringList{call("w/docs(2).zip", "w/docs/a.txt"), call("w/pics.zip", "w/pics/b.txt")}));
  EXPECT_TRUE(ScriptRunning);
}

// A folder whose name starts with a blank gets an archive of its own name
// without the blank, made unique: the archive of the folder "docs" stays.
TEST_F(JobScriptRuns, FolderNamesNeverReplaceAnArchiveOfTheTrimmedName) {
  TestKit::WriteFile(dir.file("w/ docs/a.txt"), "a");
  TestKit::WriteFile(dir.file("w/docs.zip"), "taken");
  EXPECT_TRUE(Run({QStringLiteral("Mode=Compress"), QStringLiteral("ArchiveFile=foldernames"),
                   QStringLiteral("Files.RootPath=") + Q(dir.file("w/")), QStringLiteral("Files.Count=1"),
                   QStringLiteral("Files.0= docs")}));
  EXPECT_EQ(FakeArchives::CompressorCalls,
            QStringList{
                QStringLiteral("compress %1 %2").arg(Q(dir.file("w/docs(2).zip")), Q(dir.file("w/ docs/a.txt")))});
}

// The file manager's names are the files' own: a leading blank, a trailing
// blank of a folder and "<DATE>" all stay.
TEST_F(JobScriptRuns, LiteralNamesStayAsTheyStand) {
  TestKit::WriteFile(dir.file("w/ lead.txt"), "a");
  TestKit::WriteFile(dir.file("w/lead.zip"), "other");
  EXPECT_TRUE(Run({QStringLiteral("Mode=Compress"), QStringLiteral("LiteralNames=yes"),
                   QStringLiteral("ArchiveFile=") + Q(dir.file("w/ lead<DATE>.zip")),
                   QStringLiteral("Files.RootPath=") + Q(dir.file("w/")), QStringLiteral("Files.Count=1"),
                   QStringLiteral("Files.0= lead.txt")}));
  TestKit::WriteFile(dir.file("f/ docs/a.txt"), "a");
  EXPECT_TRUE(Run({QStringLiteral("Mode=Compress"), QStringLiteral("LiteralNames=yes"),
                   QStringLiteral("ArchiveFile=FolderNames"), QStringLiteral("Files.RootPath=") + Q(dir.file("f/")),
                   QStringLiteral("Files.Count=1"), QStringLiteral("Files.0= docs")}));
  const auto call = [&](const char* archive, const char* file) {
    return QStringLiteral("compress %1 %2").arg(Q(dir.file(archive)), Q(dir.file(file)));
  };
  EXPECT_EQ(FakeArchives::CompressorCalls,
            (QStringList{call("w/ lead<DATE>.zip", "w/ lead.txt"), call("f/ docs.zip", "f/ docs/a.txt")}));

  TestKit::WriteFile(dir.file("photos / lead.zip"), "x");
  EXPECT_TRUE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("LiteralNames=yes"),
                   QStringLiteral("ArchiveFile=") + Q(dir.file("photos / lead.zip")),
                   QStringLiteral("Extract.Path=") + Q(dir.file("photos /"))}));
  EXPECT_TRUE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("LiteralNames=yes"),
                   QStringLiteral("ArchiveFile=multi"), QStringLiteral("Extract.Path=folder"),
                   QStringLiteral("Files.Count=1"),
                   QStringLiteral("Files.0=") + Q(dir.file("photos / lead.zip"))}));
  EXPECT_EQ(FakeArchives::ExtractedInto, (QStringList{Q(dir.file("photos /")), Q(dir.file("photos / lead/"))}));
}

TEST_F(JobScriptRuns, CompressWithANamedArchiveUsesTheSettingsAndProgressKeys) {
  TestKit::WriteFile(dir.file("w/a.txt"), "a");
  FakeArchives::OnCompress = [&](TCompressor& compressor) {
    EXPECT_EQ(compressor.Level, 3);  // ExplorerDeflateType
    EXPECT_EQ(compressor.RootPath, Q(dir.file("w/")));
  };
  MainOptions().ExplorerDeflateType = QStringLiteral("extra");
  EXPECT_TRUE(Run({QStringLiteral("Mode=compress"), QStringLiteral("ArchiveFile=") + Q(dir.file("w/  new.zip")),
                   QStringLiteral("Files.RootPath=") + Q(dir.file("w/")), QStringLiteral("Files.Count=2"),
                   QStringLiteral("Files.0=a.txt"), QStringLiteral("Files.1="),
                   QStringLiteral("Progress.Caption=묶는 중"), QStringLiteral("ProgressAnimationStartPos=10, 20")}));
  EXPECT_EQ(FakeArchives::CompressorCalls,
            QStringList{QStringLiteral("compress %1 %2").arg(Q(dir.file("w/new.zip")), Q(dir.file("w/a.txt")))});
  EXPECT_EQ(ProgressCaption, QStringLiteral("묶는 중"));
  EXPECT_EQ(ProgressAnimationStart, QPoint(10, 20));
}

TEST_F(JobScriptRuns, CancelledSaveDialogMakesNothingAndStillEnds) {
  TestKit::WriteFile(dir.file("w/a.txt"), "a");
  ModalAnswerer cancel([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  EXPECT_TRUE(Run({QStringLiteral("Mode=Compress"), QStringLiteral("Files.RootPath=") + Q(dir.file("w/")),
                   QStringLiteral("Files.Count=1"), QStringLiteral("Files.0=a.txt"), QStringLiteral("Mail=yes")}));
  EXPECT_TRUE(cancel.Answered());
  EXPECT_EQ(cancel.SeenTitle(), QStringLiteral("Mofra으로 압축하기"));
  EXPECT_TRUE(FakeArchives::CompressorCalls.isEmpty());
}

// The user saves the archive inside the folder whose sources go to the trash:
// the archive stays, the rest goes.
TEST_F(JobScriptRuns, ArchiveSavedInsideTheRecycledFolderSurvives) {
  UserDataGuard trash;
  TestKit::WriteFile(dir.file("w/a.txt"), "a");
  TestKit::WriteFile(dir.file("w/sub/b.txt"), "b");
  FakeArchives::OnCompress = [](TCompressor& c) { TestKit::WriteFile(c.ArchiveFile.toStdString(), "archive"); };
  QString proposed;
  ModalAnswerer save([&](QWidget* widget) {
    auto* dialog = static_cast<TMFSaveDialog*>(widget);
    proposed = dialog->FileNameEdit()->text();
    dialog->AfterCombo->setCurrentIndex(1);
    emit dialog->AfterCombo->activated(1);
    dialog->FileNameEdit()->setText(QStringLiteral("pack.zip"));
    dialog->accept();
  });
  EXPECT_TRUE(Run({QStringLiteral("Mode=Compress"), QStringLiteral("Files.RootPath=") + Q(dir.file("w/")),
                   QStringLiteral("Files.Count=2"), QStringLiteral("Files.0=a.txt"), QStringLiteral("Files.1=sub"),
                   QStringLiteral("DeleteRootPath=Yes")}));
  EXPECT_EQ(proposed, QStringLiteral("w.zip"));
  EXPECT_EQ(TestKit::ReadFile(dir.file("w/pack.zip")), "archive");
  EXPECT_FALSE(Exists(dir.file("w/a.txt")));
  EXPECT_FALSE(Exists(dir.file("w/sub")));
}

TEST_F(JobScriptRuns, NoRecyclingWhenTheJobMadeNoArchive) {
  UserDataGuard trash;
  TestKit::WriteFile(dir.file("w/a.txt"), "a");
  FakeArchives::OnCompress = [](TCompressor& c) { c.Abort(); };
  ModalAnswerer save([&](QWidget* widget) {
    auto* dialog = static_cast<TMFSaveDialog*>(widget);
    dialog->AfterCombo->setCurrentIndex(1);
    emit dialog->AfterCombo->activated(1);
    dialog->FileNameEdit()->setText(QStringLiteral("pack.zip"));
    dialog->accept();
  });
  EXPECT_TRUE(Run({QStringLiteral("Mode=Compress"), QStringLiteral("Files.RootPath=") + Q(dir.file("w/")),
                   QStringLiteral("Files.Count=1"), QStringLiteral("Files.0=a.txt")}));
  EXPECT_TRUE(Exists(dir.file("w/a.txt")));
}

TEST_F(JobScriptRuns, ExtractOneArchiveAndMany) {
  TestKit::WriteFile(dir.file("a/One.zip"), "x");
  TestKit::WriteFile(dir.file("b/two.zip"), "x");
  EXPECT_TRUE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=") + Q(dir.file("a/One.zip")),
                   QStringLiteral("Extract.Path=") + Q(dir.file("Dest ")), QStringLiteral("MsgWindow=77")}));
  EXPECT_EQ(FakeArchives::ExtractedInto, QStringList{Q(dir.file("Dest/"))});
  EXPECT_EQ(ProgressAnimationWindow, 77u);
  EXPECT_EQ(ProgressAnimationTarget, QStringLiteral("Dest "));

  FakeArchives::ExtractedInto.clear();
  EXPECT_TRUE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=MULTI"),
                   QStringLiteral("Extract.Path=Folder:") + Q(dir.file("Out")), QStringLiteral("Files.Count=2"),
                   QStringLiteral("Files.0=") + Q(dir.file("a/One.zip")),
                   QStringLiteral("Files.1=") + Q(dir.file("b/two.zip")),
                   QStringLiteral("ProgressAnimationStartPos=5,5"), QStringLiteral("MsgWindow=9")}));
  EXPECT_EQ(FakeArchives::ExtractedInto, (QStringList{Q(dir.file("Out/One/")), Q(dir.file("Out/two/"))}));
  EXPECT_EQ(ProgressAnimationStart, QPoint(0, 0));
  EXPECT_EQ(ProgressAnimationWindow, 0u);
}

// Without an archive the open dialog asks: its cancel ends the run normally,
// and a chosen archive gets the "auto" destination beside it.
TEST_F(JobScriptRuns, ExtractWithoutArchiveAsksForOne) {
  {
    ModalAnswerer cancel([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    EXPECT_FALSE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("Extract.Path=auto")}));
    EXPECT_TRUE(cancel.Answered());
  }
  TestKit::WriteFile(dir.file("a/Pick.zip"), "x");
  ArchiveFilter = QStringLiteral("압축 파일|*.zip");
  ModalAnswerer choose([&](QWidget* widget) {
    auto* dialog = static_cast<QFileDialog*>(widget);
    dialog->setDirectory(Q(dir.file("a")));
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("Pick.zip"));
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_TRUE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("Extract.Path=Auto")}));
  EXPECT_TRUE(choose.Answered());
  EXPECT_EQ(FakeArchives::ExtractedInto, QStringList{Q(dir.file("a/Pick/"))});
}

TEST_F(JobScriptRuns, OtherModesOpenTheArchiveInTheMainWindow) {
  EXPECT_FALSE(Run({QStringLiteral("Mode=View"), QStringLiteral("ArchiveFile=") + Q(dir.file("none.zip"))}));
  EXPECT_EQ(MainFormInstance(), nullptr);
  TestKit::WriteFile(dir.file("there.zip"), "x");
  EXPECT_FALSE(Run({QStringLiteral("ArchiveFile=") + Q(dir.file("there.zip"))}));
  ASSERT_NE(MainFormInstance(), nullptr);
  EXPECT_EQ(Mofra->GetArchiveName(), Q(dir.file("there.zip")));
}

TEST_F(JobScriptRuns, MissingScriptDoesNothing) {
  EXPECT_FALSE(RunScript(Q(dir.file("gone.mfs")), {Q(dir.file("gone.mfs")), QStringLiteral("/d")}));
  EXPECT_TRUE(ScriptRunning);
  EXPECT_TRUE(FakeArchives::CompressorCalls.isEmpty());
}

// A mail program that writes its arguments, one a line, beside the script.
class RecordedMail {
 public:
  explicit RecordedMail(const TestKit::TempDir& dir) : log_(dir.file("mail.log")), script_(dir.file("mail.sh")) {
    TestKit::WriteFile(script_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log_ + "'\n");
    QFile::setPermissions(Q(script_), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetMailProgram(Q(script_));
  }
  ~RecordedMail() { SetMailProgram(QString()); }
  std::string Arguments() const { return Exists(log_) ? TestKit::ReadFile(log_) : std::string(); }

 private:
  std::string log_;
  std::string script_;
};

// The mail client reads its attachment after it has started: the archive
// stays even with SendMailAndDelete on.
TEST_F(JobScriptRuns, MailedArchiveStaysWhereItIs) {
  TestKit::WriteFile(dir.file("w/a.txt"), "a");
  FakeArchives::OnCompress = [](TCompressor& c) { TestKit::WriteFile(c.ArchiveFile.toStdString(), "archive"); };
  MainOptions().SendMailAndDelete = true;
  RecordedMail mail(dir);
  EXPECT_TRUE(Run({QStringLiteral("Mode=Add"), QStringLiteral("ArchiveFile=") + Q(dir.file("w/m.zip")),
                   QStringLiteral("Files.RootPath=") + Q(dir.file("w/")), QStringLiteral("Files.Count=1"),
                   QStringLiteral("Files.0=a.txt"), QStringLiteral("Mail=YES")}));
  EXPECT_EQ(mail.Arguments(), "--utf8\n--attach\n" + dir.file("w/m.zip") + "\n");
  EXPECT_EQ(TestKit::ReadFile(dir.file("w/m.zip")), "archive");
}

// A compress-and-mail job that is cancelled mails nothing: not the archive
// it did not make, nor an older archive of that name that it left as it was.
TEST_F(JobScriptRuns, CancelledCompressionMailsNoArchive) {
  TestKit::WriteFile(dir.file("w/a.txt"), "a");
  FakeArchives::OnCompress = [](TCompressor& c) { c.Abort(); };
  const struct {
    const char* mode;
    const char* older;  // the archive of that name before the job, or none
  } cases[] = {{"Compress", nullptr}, {"Compress", "older archive"}, {"Add", "older archive"}};
  for (const auto& c : cases) {
    const std::string archive = dir.file("w/m.zip");
    QFile::remove(Q(archive));
    if (c.older) TestKit::WriteFile(archive, c.older);
    RecordedMail mail(dir);
    EXPECT_TRUE(Run({QStringLiteral("Mode=") + QLatin1String(c.mode), QStringLiteral("ArchiveFile=") + Q(archive),
                     QStringLiteral("Files.RootPath=") + Q(dir.file("w/")), QStringLiteral("Files.Count=1"),
                     QStringLiteral("Files.0=a.txt"), QStringLiteral("Mail=yes")}));
    EXPECT_EQ(mail.Arguments(), "") << c.mode << (c.older ? " over an older archive" : "");
    EXPECT_EQ(Exists(archive) ? TestKit::ReadFile(archive) : std::string("none"), c.older ? c.older : "none");
    EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'|').toStdString();
  }
}

TEST_F(JobScriptRuns, EMailAttachesEveryListedFile) {
  RecordedMail mail(dir);
  EXPECT_TRUE(Run({QStringLiteral("Mode=EMail"), QStringLiteral("Files.Count=2"), QStringLiteral("Files.0=/x/a b.txt"),
                   QStringLiteral("Files.1=/y/c.zip")}));
  EXPECT_EQ(mail.Arguments(), "--utf8\n--attach\n/x/a b.txt\n--attach\n/y/c.zip\n");
}

// After.Run is opened by the desktop with its name as written: a lower-cased
// name would be another file here.
TEST_F(JobScriptRuns, AfterRunOpensTheFileAsWritten) {
  TestKit::WriteFile(dir.file("Done/ReadMe.TXT"), "x");
  OpenedUrls opened;
  EXPECT_TRUE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=multi"),
                   QStringLiteral("After.Run=") + Q(dir.file("Done/ReadMe.TXT"))}));
  EXPECT_EQ(opened.Paths(), QStringList{Q(dir.file("Done/ReadMe.TXT"))});
  opened.Clear();
  EXPECT_TRUE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=multi"),
                   QStringLiteral("After.Run=") + Q(dir.file("Done/missing.txt"))}));
  EXPECT_TRUE(opened.Paths().isEmpty());
}

// After.Run named from the folder the program runs in is handed to the
// desktop by its full path, a file the opener finds.
TEST_F(JobScriptRuns, AfterRunNamedFromTheCurrentFolderIsOpenedByItsFullPath) {
  TestKit::WriteFile(dir.file("Done/ReadMe.TXT"), "x");
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Q(dir.file("Done"))));
  OpenedUrls opened;
  EXPECT_TRUE(Run({QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=multi"),
                   QStringLiteral("After.Run=ReadMe.TXT")}));
  QDir::setCurrent(before);
  EXPECT_EQ(opened.Paths(), QStringList{Q(dir.file("Done/ReadMe.TXT"))});
}

// After.Run typed as a path starts at the home folder with "~/", as the
// destination does, at the end of every job; a "~" further on in a path is
// part of a name.
TEST_F(JobScriptRuns, AfterRunStartsAtTheHomeFolder) {
  TestKit::DesktopFoldersGuard desktop;
  TestKit::WriteFile(desktop.home() + "/Done/ReadMe.TXT", "in the home folder");
  TestKit::WriteFile(dir.file("~/Done/ReadMe.TXT"), "in a folder named ~");
  const struct {
    QString afterRun;
    QString opened;
  } cases[] = {
      {QStringLiteral("~/Done/ReadMe.TXT"), Q(desktop.home() + "/Done/ReadMe.TXT")},
      {Q(dir.file("~/Done/ReadMe.TXT")), Q(dir.file("~/Done/ReadMe.TXT"))},
  };
  const QStringList jobs[] = {
      {QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=multi")},
      {QStringLiteral("Mode=Compress"), QStringLiteral("ArchiveFile=FolderNames")},
  };
  for (const auto& c : cases) {
    for (const QStringList& job : jobs) {
      SCOPED_TRACE((job.join(u' ') + u' ' + c.afterRun).toStdString());
      OpenedUrls opened;
      EXPECT_TRUE(Run(job + QStringList{QStringLiteral("After.Run=") + c.afterRun}));
      EXPECT_EQ(opened.Paths(), QStringList{c.opened});
    }
  }
}

// Self-extractors through the registry of self-extractor classes.
struct FakeSFX : TSFX {
  static inline QStringList Made;
  static bool CanMakeSFX(const QString& name) { return name.endsWith(QStringLiteral(".zip")); }
  void Abort() override {}
  void MakeSFX(const QString& name, const QString&) override { Made << name; }
  void MakeSFXFiles(const QStringList&) override {}
};

TEST_F(JobScriptRuns, MakeExeMakesOneSelfExtractorPerAcceptedArchive) {
  RegisterSFX(SFXClassOf<FakeSFX>());
  FakeSFX::Made.clear();
  EXPECT_TRUE(Run({QStringLiteral("Mode=MakeExe"), QStringLiteral("Files.Count=3"), QStringLiteral("Files.0=/x/a.zip"),
                   QStringLiteral("Files.1=/x/b.lzh"), QStringLiteral("Files.2=/x/c.zip")}));
  EXPECT_EQ(FakeSFX::Made, (QStringList{QStringLiteral("/x/a.zip"), QStringLiteral("/x/c.zip")}));
}

// The archives of a "MakeExe" job, named from the home folder with "~/".
TEST_F(JobScriptRuns, MakeExeNamesStartAtTheHomeFolder) {
  TestKit::DesktopFoldersGuard desktop;
  RegisterSFX(SFXClassOf<FakeSFX>());
  FakeSFX::Made.clear();
  EXPECT_TRUE(Run({QStringLiteral("Mode=MakeExe"), QStringLiteral("Files.Count=2"), QStringLiteral("Files.0=~/x/a.zip"),
                   QStringLiteral("Files.1=/x/~/b.zip")}));
  EXPECT_EQ(FakeSFX::Made, (QStringList{Q(desktop.home() + "/x/a.zip"), QStringLiteral("/x/~/b.zip")}));
}

TEST_F(JobScriptRuns, ReadOnlyScriptIsDeletedBeforeTheJob) {
  const std::string path = dir.file("ro.mfs");
  TestKit::WriteFile(path, "Mode=Extract\r\nArchiveFile=multi\r\n");
  QFile::setPermissions(Q(path), QFile::ReadOwner);
  const bool ran = TestKit::RunAsOrdinaryUser(
      [&] {
        EXPECT_TRUE(RunScript(Q(path), {Q(path), QStringLiteral("/d")}));
        EXPECT_FALSE(Exists(path));
      },
      {dir.path(), path});
  EXPECT_TRUE(ran);
}

// A script given as a link: "/d" removes the link, and the file it names
// keeps its permissions and its text.
TEST_F(JobScriptRuns, AScriptGivenAsALinkIsRemovedAndTheFileItNamesLeftAsItWas) {
  const std::string target = dir.file("kept/job.mfs");
  const std::string text = "Mode=Extract\r\nArchiveFile=multi\r\n";
  TestKit::WriteFile(target, text);
  const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                        std::filesystem::perms::others_read;
  std::filesystem::permissions(target, readOnly);
  const std::string link = dir.file("link.mfs");
  std::filesystem::create_symlink(target, link);
  EXPECT_TRUE(RunScript(Q(link), {Q(link), QStringLiteral("/d")}));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::status(target).permissions(), readOnly);
  EXPECT_EQ(TestKit::ReadFile(target), text);
}

}  // namespace

