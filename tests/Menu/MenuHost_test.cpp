// mofra-shell driving the real libMenu.so, as the file managers start it:
// from a folder of its own beside the library and a stand-in main program
// that records what it is given.
#include "Menu/FileManagerActions.h"
#include "Menu/MenuReg.h"
#include "MenuTestKit.h"
#include "TestKit/ChildTimeout.h"

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class MenuHost : public MenuTest::MenuTestBase {
 protected:
  MenuHost() {
    app_ = QString::fromStdString(appDir_.path()) + u'/';
    QFile::copy(QStringLiteral(MOFRA_SHELL_PROGRAM), app_ + u"mofra-shell"_qs);
    QFile::link(QStringLiteral(MOFRA_MENU_LIBRARY), app_ + u"libMenu.so"_qs);
    QFile::link(QStringLiteral(MOFRA_BUILD_DIR "/MfIcons"), app_ + u"MfIcons"_qs);
    // The stand-in keeps the script (the real program deletes it) and its arguments.
    TestKit::WriteFile((app_ + u"Mofra"_qs).toStdString(),
                       "#!/bin/sh\ncp -- \"$1\" \"$0.script\"\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
    chmod(QFile::encodeName(app_ + u"Mofra"_qs).constData(), 0755);
    chmod(QFile::encodeName(app_ + u"mofra-shell"_qs).constData(), 0755);
  }

  QString Host() const { return app_ + u"mofra-shell"_qs; }

  TestKit::ToolResult Run(const QStringList& arguments) const {
    std::vector<std::string> argv;
    for (const QString& argument : arguments) argv.push_back(argument.toStdString());
    return TestKit::RunTool(argv, Path(QString()).toStdString());
  }

  // The stand-in's arguments and the script it got, once it has run.
  std::pair<QStringList, QString> Received() const {
    const QString args = app_ + u"Mofra.args"_qs;
    for (int i = 0; i < 200 && !QFile::exists(args); ++i) QThread::msleep(50);
    QFile file(app_ + u"Mofra.script"_qs);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll().mid(2);
    const QString script = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    QStringList lines = QString::fromStdString(TestKit::ReadFile(args.toStdString())).split(u'\n');
    lines.removeLast();
    QFile::remove(args);
    QFile::remove(app_ + u"Mofra.script"_qs);
    return {lines, script};
  }

 private:
  TestKit::TempDir appDir_;
  QString app_;
};

TEST_F(MenuHost, MenuListsTheItemsWithTheirHelpAndBitmaps) {
  MakeFile(u"work/a.txt"_qs);
  MakeFile(u"work/b.txt"_qs);
  const auto plain = Run({Host(), u"menu"_qs, u"work/a.txt"_qs, u"work/b.txt"_qs});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(QString::fromStdString(plain.output),
            u"0\twork.zip으로 압축하기(&Q)\t선택된 파일들을 work.zip 파일로 압축합니다\tARCHIVE\n"
            u"1\tMofra으로 압축하기(&L)\t선택된 파일을 Mofra으로 압축합니다. 압축 형식과 압축 파일명을 지정할수 있습니다\tARCHIVE\n"_qs);

  SetOption("SubMenu", true);
  const auto cascade = Run({Host(), u"menu"_qs, u"work/a.txt"_qs});
  const QStringList lines = QString::fromStdString(cascade.output).split(u'\n');
  EXPECT_EQ(lines.value(0), u"-\tMofra 메뉴(&B)\t\tMOFRA"_qs);
  EXPECT_TRUE(lines.value(1).startsWith(u"  0\ta.zip으로 압축하기(&Q)\t"_qs)) << lines.value(1).toStdString();

  MakeFolder(u"target"_qs);
  const auto drop = Run({Host(), u"menu"_qs, u"--drop-folder"_qs, u"target"_qs, u"work/a.txt"_qs});
  EXPECT_EQ(QString::fromStdString(drop.output), u"0\t여기에 a.zip로 압축하기\t\tARCHIVE\n"_qs);
}

TEST_F(MenuHost, InvokeHandsTheScriptToTheMainProgramBesideTheLibrary) {
  MakeFile(u"work/a.txt"_qs);
  MakeFile(u"work/b.txt"_qs);
  EXPECT_EQ(Run({Host(), u"invoke"_qs, u"0"_qs, u"work/a.txt"_qs, u"work/b.txt"_qs}).exitCode, 0);
  const auto [arguments, script] = Received();
  ASSERT_EQ(arguments.size(), 2);
  EXPECT_EQ(arguments[1], u"/d"_qs);
  EXPECT_TRUE(arguments[0].startsWith(GetTempFolder())) << arguments[0].toStdString();
  EXPECT_EQ(script, u"MsgWindow=0\r\nMode=Compress\r\nLiteralNames=yes\r\nArchiveFile="_qs + Path(u"work/work.zip"_qs) +
                        u"\r\nFiles.RootPath="_qs + Path(u"work/"_qs) +
                        u"\r\nFiles.Count=2\r\nFiles.0=a.txt\r\nFiles.1=b.txt\r\n"_qs);
  EXPECT_EQ(Run({Host(), u"invoke"_qs, u"7"_qs, u"work/a.txt"_qs}).exitCode, 1);
}

// A link that leads nowhere stands in its folder as a file does. A folder
// whose first entry it is, or a selection that starts with it, is compressed
// into the archive the menu names, with the job's names cut at the folder:
// not handed over whole, which the program refuses as lying outside its root.
TEST_F(MenuHost, ASelectionStartingWithALinkLeadingNowhereIsCompressed) {
  MakeFolder(u"work/links"_qs);
  ASSERT_TRUE(QFile::link(Path(u"work/nowhere"_qs), Path(u"work/links/-gone"_qs)));
  MakeFile(u"work/links/b.txt"_qs);
  struct TCase {
    QStringList Selection;
    QString Archive;
    QString Names;
    bool OnlyTheLinkLeft;
  };
  const TCase cases[] = {
      {{u"work/links/-gone"_qs, u"work/links/b.txt"_qs}, u"work/links/links.zip"_qs,
       u"Files.Count=2\r\nFiles.0=-gone\r\nFiles.1=b.txt\r\n"_qs, false},
      {{u"work/links"_qs}, u"work/links.zip"_qs, u"Files.Count=1\r\nFiles.0=-gone\r\nDeleteRootPath=yes\r\n"_qs, true},
  };
  for (const TCase& c : cases) {
    if (c.OnlyTheLinkLeft) {
      ASSERT_TRUE(QFile::remove(Path(u"work/links/b.txt"_qs)));
    }
    const QString caption = QFileInfo(c.Archive).fileName() + u"으로 압축하기(&Q)"_qs;
    const auto menu = Run(QStringList{Host(), u"menu"_qs} + c.Selection);
    ASSERT_TRUE(QString::fromStdString(menu.output).startsWith(u"0\t"_qs + caption + u'\t')) << menu.output;
    ASSERT_EQ(Run(QStringList{Host(), u"invoke"_qs, u"0"_qs} + c.Selection).exitCode, 0);
    EXPECT_EQ(Received().second, u"MsgWindow=0\r\nMode=Compress\r\nLiteralNames=yes\r\nArchiveFile="_qs +
                                     Path(c.Archive) + u"\r\nFiles.RootPath="_qs + Path(u"work/links/"_qs) +
                                     u"\r\n"_qs + c.Names);
  }
}

TEST_F(MenuHost, AnEmptyFolderStartsNothing) {
  MakeFolder(u"work/empty"_qs);
  const auto run = Run({Host(), u"invoke"_qs, u"0"_qs, u"work/empty"_qs});
  EXPECT_NE(run.output.find("이 폴더에는 파일이나 폴더가 들어있지 않습니다."), std::string::npos) << run.output;
  EXPECT_TRUE(QDir(GetTempFolder()).entryList(QDir::Files).isEmpty());
}

// "invoke" runs without windows: the marked-folder item, whose dialog is a
// window, says so and changes nothing.
TEST_F(MenuHost, InvokingTheMarkedFolderItemWithoutWindowsSaysSo) {
  SetOption("ModifyMFFolder", true);
  MakeFile(u"work/dir/a.txt"_qs);
  QString item;
  for (const QString& line : QString::fromStdString(Run({Host(), u"menu"_qs, u"work/dir"_qs}).output).split(u'\n'))
    if (line.section(u'\t', 1, 1) == u"Mofra폴더로 만들기") item = line.section(u'\t', 0, 0);
  ASSERT_FALSE(item.isEmpty());
  const auto run = Run({Host(), u"invoke"_qs, item, u"work/dir"_qs});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("폴더 아이콘을 고를 수 없습니다"), std::string::npos) << run.output;
  EXPECT_EQ(QDir(Path(u"work/dir"_qs)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u"a.txt"_qs});
}

// A file named in CP949, as unzip leaves the names of old Korean archives,
// comes to the host in bytes that are not UTF-8. The archive is named after
// its folder, and the job holds every name, the undecodable one in the lossy
// form the main program reports as a file it cannot open.
TEST_F(MenuHost, AFileNamedInCp949IsCompressedUnderItsFoldersName) {
  MakeFile(u"old/ok.txt"_qs);
  const QByteArray cp949Name("\xC7\xD1\xB1\xDB.txt");  // "한글.txt"
  const std::string folder = Path(u"old"_qs).toStdString();
  const std::string cp949 = folder + '/' + cp949Name.toStdString();
  TestKit::WriteFile(cp949, "b");
  const auto one = TestKit::RunTool({Host().toStdString(), "menu", cp949});
  EXPECT_TRUE(QString::fromStdString(one.output).startsWith(u"0\told.zip으로 압축하기(&Q)\t"_qs)) << one.output;

  EXPECT_EQ(TestKit::RunTool({Host().toStdString(), "invoke", "0", cp949, folder + "/ok.txt"}).exitCode, 0);
  EXPECT_EQ(Received().second, u"MsgWindow=0\r\nMode=Compress\r\nLiteralNames=yes\r\nArchiveFile="_qs +
                                   Path(u"old/old.zip"_qs) + u"\r\nFiles.RootPath="_qs + Path(u"old/"_qs) +
                                   u"\r\nFiles.Count=2\r\nFiles.0="_qs + QFile::decodeName(cp949Name) +
                                   u"\r\nFiles.1=ok.txt\r\n"_qs);
}

// A folder compressed as a whole: the job lists every entry of it, the one
// named in CP949 in the lossy form the main program reports as a file it
// cannot take, instead of leaving it out of the archive without a word.
TEST_F(MenuHost, CompressingAFolderListsItsEntryNamedInCp949) {
  MakeFile(u"old/ok.txt"_qs);
  const QByteArray cp949Name("\xC7\xD1\xB1\xDB.txt");  // "한글.txt"
  TestKit::WriteFile(Path(u"old"_qs).toStdString() + '/' + cp949Name.toStdString(), "b");
  EXPECT_EQ(TestKit::RunTool({Host().toStdString(), "invoke", "0", Path(u"old"_qs).toStdString()}).exitCode, 0);
  EXPECT_EQ(Received().second, u"MsgWindow=0\r\nMode=Compress\r\nLiteralNames=yes\r\nArchiveFile="_qs +
                                   Path(u"old.zip"_qs) + u"\r\nFiles.RootPath="_qs + Path(u"old/"_qs) +
                                   u"\r\nFiles.Count=2\r\nFiles.0=ok.txt\r\nFiles.1="_qs +
                                   QFile::decodeName(cp949Name) + u"\r\nDeleteRootPath=yes\r\n"_qs);
}

TEST_F(MenuHost, LoadingRemovesAnOldCopyHookAndNothingElse) {
  WriteRegString(u"Directory\\shellex\\CopyHookHandlers\\MofraCopyHook"_qs, QString(), u"{x}"_qs, HKCR);
  WriteRegString(u"Directory\\shellex\\CopyHookHandlers\\Other"_qs, QString(), u"{y}"_qs, HKCR);
  MakeFile(u"a.txt"_qs);
  EXPECT_EQ(Run({Host(), u"menu"_qs, u"a.txt"_qs}).exitCode, 0);
  EXPECT_FALSE(Platform::RegistryKeyExists(Platform::RegistryRoot::ClassesRoot,
                                           u"Directory\\shellex\\CopyHookHandlers\\MofraCopyHook"_qs));
  EXPECT_EQ(ReadClassesRootString(u"Directory\\shellex\\CopyHookHandlers\\Other"_qs, QString()), u"{y}"_qs);
}

TEST_F(MenuHost, TheRealProgramMakesTheArchiveOfTwoFiles) {
  MOFRA_REQUIRE_TOOL("unzip");
  MakeFile(u"work/a.txt"_qs, "first file\n");
  MakeFile(u"work/b.txt"_qs, "second file\n");
  // The host of the build folder starts the main program beside it.
  const auto menu = Run({QStringLiteral(MOFRA_SHELL_PROGRAM), u"menu"_qs, u"work/a.txt"_qs, u"work/b.txt"_qs});
  ASSERT_TRUE(QString::fromStdString(menu.output).startsWith(u"0\twork.zip으로 압축하기(&Q)\t"_qs)) << menu.output;
  ASSERT_EQ(Run({QStringLiteral(MOFRA_SHELL_PROGRAM), u"invoke"_qs, u"0"_qs, u"work/a.txt"_qs, u"work/b.txt"_qs}).exitCode, 0);
  const std::string archive = Path(u"work/work.zip"_qs).toStdString();
  bool tested = false;
  for (int i = 0; i < 600 && !tested; ++i) {
    tested = QFile::exists(QString::fromStdString(archive)) && TestKit::RunTool({"unzip", "-tq", archive}).exitCode == 0;
    if (!tested) QThread::msleep(50);
  }
  ASSERT_TRUE(tested);
  EXPECT_EQ(TestKit::RunTool({"unzip", "-p", archive, "a.txt"}).output, "first file\n");
  EXPECT_EQ(TestKit::RunTool({"unzip", "-p", archive, "b.txt"}).output, "second file\n");
  // The program deleted the script as it started.
  EXPECT_TRUE(QDir(GetTempFolder()).entryList(QDir::Files).isEmpty());
}

// Waits for what the detached main program does, up to 30 seconds.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    QThread::msleep(50);
  }
  return false;
}

// The names in a ZIP archive as the unzip peer lists them, one a line.
std::string ZipNames(const QString& archive) {
  return TestKit::RunTool({"unzip", "-Z1", archive.toStdString()}).output;
}

bool IsCompleteZip(const QString& archive) {
  return QFile::exists(archive) && TestKit::RunTool({"unzip", "-tq", archive.toStdString()}).exitCode == 0;
}

const QString kExtractHere = u"여기에 풀기(&E)"_qs;

class MenuHostWithRealProgram : public MenuHost {
 protected:
  void SetUp() override {
    MOFRA_REQUIRE_TOOL("zip");
    MOFRA_REQUIRE_TOOL("unzip");
  }
  // Zips the named files of the data folder's sub-folder into archive there
  // and deletes them.
  void Zip(const QString& folder, const QString& archive, const QStringList& names) {
    std::vector<std::string> argv{"zip", "-qm", archive.toStdString(), "--"};
    for (const QString& name : names) argv.push_back(name.toStdString());
    ASSERT_EQ(TestKit::RunTool(argv, Path(folder).toStdString()).exitCode, 0);
  }
  // The host of the build folder, which starts the main program beside it.
  std::string Invoke(int item, const QString& file) {
    const auto run = Run({QStringLiteral(MOFRA_SHELL_PROGRAM), u"invoke"_qs, QString::number(item), Path(file)});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
  }
  QStringList MenuLines(const QString& file) {
    return QString::fromStdString(Run({QStringLiteral(MOFRA_SHELL_PROGRAM), u"menu"_qs, Path(file)}).output).split(u'\n');
  }
  QString FirstItem(const QString& file) { return MenuLines(file).value(0).section(u'\t', 1, 1); }
  // Invokes the menu item of the caption for the file.
  std::string Invoke(const QString& caption, const QString& file) {
    for (const QString& line : MenuLines(file))
      if (line.section(u'\t', 1, 1) == caption) return Invoke(line.section(u'\t', 0, 0).toInt(), file);
    ADD_FAILURE() << "no item " << caption.toStdString();
    return {};
  }
};

// A name may start with a blank or hold "<DATE>": the job makes and extracts
// the archive the menu names, and an archive of a similar name stays as it is.
TEST_F(MenuHostWithRealProgram, TheJobWorksOnTheArchiveTheMenuNames) {
  MakeFile(u"a/keep.txt"_qs, "precious\n");
  Zip(u"a"_qs, u"lead.zip"_qs, {u"keep.txt"_qs});
  MakeFile(u"a/ lead.txt"_qs, "new data\n");
  EXPECT_EQ(FirstItem(u"a/ lead.txt"_qs), u" lead.zip으로 압축하기(&Q)"_qs);
  Invoke(0, u"a/ lead.txt"_qs);
  ASSERT_TRUE(Eventually([&] { return IsCompleteZip(Path(u"a/ lead.zip"_qs)); }));
  EXPECT_EQ(TestKit::RunTool({"unzip", "-p", Path(u"a/ lead.zip"_qs).toStdString(), " lead.txt"}).output, "new data\n");
  EXPECT_EQ(ZipNames(Path(u"a/lead.zip"_qs)), "keep.txt\n");

  MakeFile(u"c/rep<DATE>.txt"_qs, "report\n");
  Invoke(0, u"c/rep<DATE>.txt"_qs);
  ASSERT_TRUE(Eventually([&] { return IsCompleteZip(Path(u"c/rep<DATE>.zip"_qs)); }));
  EXPECT_EQ(ZipNames(Path(u"c/rep<DATE>.zip"_qs)), "rep<DATE>.txt\n");
  EXPECT_EQ(QDir(Path(u"c"_qs)).entryList(QDir::Files).size(), 2);

  MakeFile(u"b/fromA.txt"_qs, "A\n");
  Zip(u"b"_qs, u" lead.zip"_qs, {u"fromA.txt"_qs});
  MakeFile(u"b/fromB.txt"_qs, "B\n");
  Zip(u"b"_qs, u"lead.zip"_qs, {u"fromB.txt"_qs});
  Invoke(kExtractHere, u"b/ lead.zip"_qs);
  ASSERT_TRUE(Eventually([&] { return QFile::exists(Path(u"b/fromA.txt"_qs)); }));
  EXPECT_FALSE(QFile::exists(Path(u"b/fromB.txt"_qs)));
}

// "Extract here" fills the archive's own folder, whatever blanks end its
// name; the folder of the name without them stays as it is.
TEST_F(MenuHostWithRealProgram, ExtractHereFillsTheArchivesOwnFolder) {
  MakeFile(u"photos/mine.txt"_qs, "mine\n");
  MakeFile(u"photos /a.txt"_qs, "a\n");
  Zip(u"photos "_qs, u"a.zip"_qs, {u"a.txt"_qs});
  Invoke(kExtractHere, u"photos /a.zip"_qs);
  ASSERT_TRUE(Eventually([&] { return QFile::exists(Path(u"photos /a.txt"_qs)); }));
  EXPECT_EQ(QDir(Path(u"photos"_qs)).entryList(QDir::Files), QStringList{u"mine.txt"_qs});
}

TEST_F(MenuHostWithRealProgram, AnArchiveWithTheLongestNameExtracts) {
  const QString longName = QString(83, u'가') + u".zip"_qs;  // 253 bytes
  MakeFile(u"long/b.txt"_qs, "b\n");
  Zip(u"long"_qs, longName, {u"b.txt"_qs});
  // The started program shares the host's output, so only the host's own
  // complaint is looked for.
  const std::string output = Invoke(kExtractHere, u"long/"_qs + longName);
  EXPECT_EQ(output.find("작업 스크립트를 임시 폴더에 쓸 수 없습니다."), std::string::npos) << output;
  EXPECT_TRUE(Eventually([&] { return QFile::exists(Path(u"long/b.txt"_qs)); }));
}

// An archive without an extension offers a folder beside it, not its own
// path, and the job fills that folder with what the unzip peer reads.
TEST_F(MenuHostWithRealProgram, AnArchiveWithoutAnExtensionExtractsIntoAFolderBesideIt) {
  SetOption("ExtractSubFolder", true);
  MakeFile(u"n/it's \"a\".txt"_qs, "first\n");
  Zip(u"n"_qs, u"backup.zip"_qs, {u"it's \"a\".txt"_qs});
  ASSERT_TRUE(QFile::rename(Path(u"n/backup.zip"_qs), Path(u"n/backup"_qs)));
  Invoke(u"backup(2)/에 풀기(&X)"_qs, u"n/backup"_qs);
  const QString extracted = Path(u"n/backup(2)/it's \"a\".txt"_qs);
  ASSERT_TRUE(Eventually([&] { return QFile::exists(extracted); }));
  EXPECT_EQ(TestKit::ReadFile(extracted.toStdString()),
            TestKit::RunTool({"unzip", "-p", Path(u"n/backup"_qs).toStdString()}).output);
}

// Several archives, each into a folder of its name: the one without an
// extension into a folder beside it as well, as unzip reads them.
TEST_F(MenuHostWithRealProgram, ArchivesWithAndWithoutAnExtensionExtractIntoFoldersOfTheirNames) {
  SetOption("ExtractFileNameFolder", true);
  MakeFile(u"m/a.txt"_qs, "A\n");
  MakeFile(u"m/b.txt"_qs, "B\n");
  Zip(u"m"_qs, u"backup.zip"_qs, {u"a.txt"_qs});
  Zip(u"m"_qs, u"x.zip"_qs, {u"b.txt"_qs});
  ASSERT_TRUE(QFile::rename(Path(u"m/backup.zip"_qs), Path(u"m/backup"_qs)));
  const QStringList host{QStringLiteral(MOFRA_SHELL_PROGRAM)};
  const QStringList files{Path(u"m/backup"_qs), Path(u"m/x.zip"_qs)};
  QString item;
  for (const QString& line : QString::fromStdString(Run(host + QStringList{u"menu"_qs} + files).output).split(u'\n'))
    if (line.section(u'\t', 1, 1) == u"파일명 폴더에 풀기(&X)") item = line.section(u'\t', 0, 0);
  ASSERT_FALSE(item.isEmpty());
  ASSERT_EQ(Run(host + QStringList{u"invoke"_qs, item} + files).exitCode, 0);
  ASSERT_TRUE(Eventually([&] { return QFile::exists(Path(u"m/x/b.txt"_qs)); }));
  EXPECT_EQ(TestKit::ReadFile(Path(u"m/backup(2)/a.txt"_qs).toStdString()),
            TestKit::RunTool({"unzip", "-p", Path(u"m/backup"_qs).toStdString(), "a.txt"}).output);
}

// All the volumes of a set selected together, as a user selects the pieces
// of a download: each set is extracted once, into one folder of its name,
// holding what the peer that made the set reads from it. A later ARJ volume
// lists the piece of the entry it holds, or nothing, and comes before the
// first volume in name order. A lone archive after them marks the end of the
// job.
TEST_F(MenuHostWithRealProgram, TheVolumesOfASetSelectedTogetherAreExtractedOnce) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("arj");
  SetOption("ExtractFileNameFolder", true);
  const QByteArray data = QCryptographicHash::hash("volume data", QCryptographicHash::Sha512).repeated(2400);
  struct TCase {
    QString Caption;
    QString Folder;
  };
  const TCase cases[] = {{u"알아서 풀기(&Z)"_qs, u"auto"_qs}, {u"파일명 폴더에 풀기(&X)"_qs, u"named"_qs}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption.toStdString());
    const QString folder = Path(c.Folder);
    MakeFile(c.Folder + u"/big.bin"_qs, data);
    const std::string cwd = folder.toStdString();
    ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-v40k", "-mx0", "s.7z", "big.bin"}, cwd).exitCode, 0);
    ASSERT_EQ(TestKit::RunTool({"zip", "-q", "-s", "64k", "-0", "sp.zip", "big.bin"}, cwd).exitCode, 0);
    ASSERT_EQ(TestKit::RunTool({"arj", "a", "-m0", "-v40k", "-y", "j.arj", "big.bin"}, cwd).exitCode, 0);
    MakeFile(c.Folder + u"/last.txt"_qs, "last\n");
    Zip(c.Folder, u"last.zip"_qs, {u"big.bin"_qs, u"last.txt"_qs});
    QStringList volumes = QDir(folder).entryList(QDir::Files, QDir::Name);
    volumes.removeOne(u"last.zip"_qs);
    ASSERT_GE(volumes.size(), 9) << volumes.join(u' ').toStdString();
    QStringList selection;
    for (const QString& name : volumes + QStringList{u"last.zip"_qs}) selection << folder + u'/' + name;

    const QStringList host{QStringLiteral(MOFRA_SHELL_PROGRAM)};
    QString item;
    for (const QString& line : QString::fromStdString(Run(host + QStringList{u"menu"_qs} + selection).output).split(u'\n'))
      if (line.section(u'\t', 1, 1) == c.Caption) item = line.section(u'\t', 0, 0);
    ASSERT_FALSE(item.isEmpty());
    ASSERT_EQ(Run(host + QStringList{u"invoke"_qs, item} + selection).exitCode, 0);
    ASSERT_TRUE(Eventually([&] { return QFile::exists(folder + u"/last/last.txt"_qs); }));

    QStringList folders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(folders, (QStringList{u"j"_qs, u"last"_qs, u"s.7z"_qs, u"sp"_qs}));
    const std::vector<std::pair<QString, std::vector<std::string>>> sets{
        {u"s.7z"_qs, {"7zz", "x", "-bd", "-y", "-o%p", "s.7z.001"}},
        {u"sp"_qs, {"7zz", "x", "-bd", "-y", "-o%p", "sp.zip"}},
        {u"j"_qs, {"arj", "x", "-v", "-y", "j.arj", "%p/"}}};
    for (auto [set, argv] : sets) {
      const std::string peer = Path(u"peer/"_qs + c.Folder + u'/' + set).toStdString();
      QDir().mkpath(QString::fromStdString(peer));
      for (std::string& argument : argv)
        if (const size_t at = argument.find("%p"); at != std::string::npos) argument.replace(at, 2, peer);
      ASSERT_EQ(TestKit::RunTool(argv, cwd).exitCode, 0) << set.toStdString();
      EXPECT_EQ(TestKit::ReadFile(peer + "/big.bin").size(), size_t(data.size()));
      EXPECT_EQ(TestKit::ReadFile((folder + u'/' + set + u"/big.bin"_qs).toStdString()), TestKit::ReadFile(peer + "/big.bin"))
          << set.toStdString();
    }
  }
}

// A folder that is a mount point (a USB stick's) holds its own archive, named
// after its volume as a drive root is: the folder above a mount point is
// seldom one the user may write in. The host runs in a mount namespace of its
// own where the folder is mounted onto itself; the program it starts shares it.
TEST_F(MenuHostWithRealProgram, AMountedFolderIsCompressedIntoItself) {
  if (TestKit::RunTool({"unshare", "-rm", "true"}).exitCode != 0) GTEST_SKIP() << "no mount namespace can be made here";
  MakeFile(u"stick/a.txt"_qs, "on the stick\n");
  MakeFile(u"stick/d/b.txt"_qs, "b\n");
  const QString stick = Path(u"stick"_qs);
  const auto onTheMountedStick = [&](const QStringList& arguments) {
    return Run(QStringList{u"unshare"_qs, u"-rm"_qs, u"sh"_qs, u"-c"_qs, u"mount --bind \"$0\" \"$0\" && exec \"$@\""_qs,
                           stick, QStringLiteral(MOFRA_SHELL_PROGRAM)} +
               arguments);
  };
  const QString menu = QString::fromStdString(onTheMountedStick({u"menu"_qs, stick}).output);
  const QString caption = QRegularExpression(u"^0\t([^\t]*)"_qs, QRegularExpression::MultilineOption).match(menu).captured(1);
  const QString suffix = u"으로 압축하기(&Q)"_qs;
  ASSERT_TRUE(caption.endsWith(u".zip"_qs + suffix)) << menu.toStdString();
  const QString archive = stick + u'/' + caption.chopped(suffix.size());
  ASSERT_EQ(onTheMountedStick({u"invoke"_qs, u"0"_qs, stick}).exitCode, 0);
  ASSERT_TRUE(Eventually([&] { return IsCompleteZip(archive); }));
  QStringList names = QString::fromStdString(ZipNames(archive)).split(u'\n', Qt::SkipEmptyParts);
  names.sort();
  EXPECT_EQ(names, (QStringList{u"a.txt"_qs, u"d/b.txt"_qs}));
  EXPECT_EQ(TestKit::RunTool({"unzip", "-p", archive.toStdString(), "a.txt"}).output, "on the stick\n");
  EXPECT_EQ(QDir(Path(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"stick"_qs});
}

// Command lines as the file managers read them.

// Splits a command line at blanks outside quotes. Inside quotes, with
// backslashEscapes, a backslash takes the next character as it is.
QStringList Words(const QString& command, QChar quote, bool backslashEscapes) {
  QStringList words;
  QString word;
  bool quoted = false;
  bool inWord = false;
  for (qsizetype i = 0; i < command.size(); ++i) {
    const QChar c = command[i];
    if (quoted && backslashEscapes && c == u'\\' && i + 1 < command.size()) {
      word += command[++i];
    } else if (c == quote) {
      quoted = !quoted;
      inWord = true;
    } else if (c == u' ' && !quoted) {
      if (inWord) words << word;
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words << word;
  return words;
}

// An Exec line of a desktop entry: string escapes first, then words with
// double-quoted parts.
QStringList DesktopExecWords(QString exec) { return Words(exec.replace(u"\\\\"_qs, u"\\"_qs), u'"', true); }

// A shell-style command with single-quoted parts.
QStringList ShellWords(const QString& command) { return Words(command, u'\'', false); }

QString Captured(const QString& text, const QString& pattern) {
  return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).captured(1);
}

QString XmlUnescaped(QString text) {
  return text.replace(u"&quot;"_qs, u"\""_qs).replace(u"&apos;"_qs, u"'"_qs).replace(u"&lt;"_qs, u"<"_qs)
      .replace(u"&gt;"_qs, u">"_qs).replace(u"&amp;"_qs, u"&"_qs);
}

// The GNOME extension, run with stand-ins for its toolkit modules, for the
// files named or (after "--background") a folder's background; the command
// it would start, as JSON.
const char kNautilusHarness[] = R"(import importlib.util, json, subprocess, sys, types
gi = types.ModuleType("gi")
repository = types.ModuleType("gi.repository")
class GObject:
    class GObject:
        pass
class MenuItem:
    def __init__(self, **fields):
        self.fields = fields
    def connect(self, signal, handler, *data):
        self.handler = (handler, data)
class Nautilus:
    MenuProvider = object
    MenuItem = MenuItem
repository.GObject = GObject
repository.Nautilus = Nautilus
gi.repository = repository
sys.modules["gi"] = gi
sys.modules["gi.repository"] = repository
started = []
subprocess.Popen = lambda argv, *a, **k: started.append(argv)
module_spec = importlib.util.spec_from_file_location("extension", sys.argv[1])
extension = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(extension)
class File:
    def __init__(self, path):
        self.path = path
    def get_location(self):
        return types.SimpleNamespace(get_path=lambda: self.path)
provider = extension.MofraMenuProvider()
if sys.argv[2] == "--background":
    items = provider.get_background_items(File(sys.argv[3]))
else:
    items = provider.get_file_items([File(p) for p in sys.argv[2:]])
handler, data = items[0].handler
handler(items[0], *data)
print(json.dumps({"label": items[0].fields["label"], "argv": started[0]}))
)";

// The GNOME extension's label and command for the arguments, through the harness.
std::pair<QString, QStringList> NautilusCommand(const QString& extension, const QStringList& arguments) {
  TestKit::TempDir harnessDir;
  const std::string harness = harnessDir.file("harness.py");
  TestKit::WriteFile(harness, kNautilusHarness);
  std::vector<std::string> argv{"python3", harness, extension.toStdString()};
  for (const QString& argument : arguments) argv.push_back(argument.toStdString());
  const auto result = TestKit::RunTool(argv);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).object();
  QStringList words;
  for (const QJsonValue& word : answer[u"argv"_qs].toArray()) words << word.toString();
  return {answer[u"label"_qs].toString(), words};
}

TEST_F(MenuHost, EachFileManagerActionRunsTheHostWithOneArgumentPerFile) {
  const QStringList names{u"a b.txt"_qs, u"q\"uote.txt"_qs, u"$(x).txt"_qs, u"a&b.txt"_qs};
  QStringList files;
  for (const QString& name : names) {
    MakeFile(u"work/"_qs + name);
    files << Path(u"work/"_qs + name);
  }
  ASSERT_EQ(Run({Host(), u"register"_qs}).exitCode, 0);
  const QStringList actionFiles = FileManagerActionFiles();
  const auto text = [](const QString& path) { return QString::fromStdString(TestKit::ReadFile(path.toStdString())); };

  QList<std::pair<QString, QStringList>> commands;  // name, words with %F
  commands.append({u"file-manager action"_qs, DesktopExecWords(Captured(text(actionFiles[2]), u"^Exec=(.*)$"_qs))});
  commands.append({u"Dolphin"_qs, DesktopExecWords(Captured(text(actionFiles[3]), u"^Exec=(.*)$"_qs))});
  commands.append({u"Nemo"_qs, DesktopExecWords(Captured(text(actionFiles[4]), u"^Exec=(.*)$"_qs))});
  commands.append({u"Thunar"_qs,
                   ShellWords(XmlUnescaped(
                       Captured(text(actionFiles[1]), u"<unique-id>mofra-menu</unique-id>\\s*<command>(.*)</command>"_qs)))});
  for (auto& [name, words] : commands) {
    const qsizetype field = words.indexOf(u"%F"_qs);
    ASSERT_GE(field, 0) << name.toStdString();
    words.removeAt(field);
    for (qsizetype i = 0; i < files.size(); ++i) words.insert(field + i, files[i]);
  }
  if (TestKit::HaveTool("python3")) {
    const auto [label, words] = NautilusCommand(actionFiles[0], files);
    EXPECT_EQ(label, u"Mofra 메뉴"_qs);
    commands.append({u"GNOME"_qs, words});
  }

  for (auto [name, words] : commands) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_EQ(words.value(0), Host());
    ASSERT_EQ(words.value(1), u"popup"_qs);
    EXPECT_EQ(words.mid(2), files);
    // The popup waits for the user; the same selection invoked at the ZIP
    // item shows what reached the host.
    words.replace(1, u"invoke"_qs);
    words.insert(2, u"0"_qs);
    ASSERT_EQ(Run(words).exitCode, 0);
    const QString script = Received().second;
    for (qsizetype i = 0; i < names.size(); ++i) {
      EXPECT_TRUE(script.contains(u"\r\nFiles."_qs + QString::number(i) + u'=' + names[i] + u"\r\n"_qs)) << script.toStdString();
    }
  }
}


// A word of an Exec line with its field codes as a launcher reads them: "%%"
// is a "%", any other code stands for what the launcher puts there (here
// "<code>").
QString FieldCodesExpanded(const QString& word) {
  QString expanded;
  for (qsizetype i = 0; i < word.size(); ++i) {
    if (word[i] != u'%' || i + 1 == word.size()) {
      expanded += word[i];
      continue;
    }
    const QChar code = word[++i];
    expanded += code == u'%' ? QString(code) : u'<' + QString(code) + u'>';
  }
  return expanded;
}

TEST_F(MenuHost, APercentInTheProgramFolderStaysPartOfTheProgramPath) {
  const QString host = Path(u"100%f dir/mofra-shell"_qs);
  WriteFileManagerActions(host);
  QStringList entries{ThumbnailerEntryText(host, {u"application/zip"_qs})};
  for (const QString& file : FileManagerActionFiles().mid(2, 6))  // the desktop entries
    entries << QString::fromStdString(TestKit::ReadFile(file.toStdString()));
  for (const QString& entry : entries) {
    SCOPED_TRACE(entry.toStdString());
    const QStringList words = DesktopExecWords(Captured(entry, u"^Exec=(.*)$"_qs));
    EXPECT_EQ(FieldCodesExpanded(words.value(0)), host);
  }
}

TEST_F(MenuHost, EachFileManagersBackgroundEntryOpensTheMenuOfTheFolderShown) {
  const QString folder = Path(u"my \"bg\" $x"_qs);
  MakeFolder(u"my \"bg\" $x"_qs);
  ASSERT_EQ(Run({Host(), u"register"_qs}).exitCode, 0);
  const QStringList actionFiles = FileManagerActionFiles();
  const auto text = [](const QString& path) { return QString::fromStdString(TestKit::ReadFile(path.toStdString())); };
  const QString dolphin = text(actionFiles[5]);
  const QString nemo = text(actionFiles[6]);
  const QString action = text(actionFiles[7]);
  EXPECT_TRUE(QFileInfo(actionFiles[5]).isExecutable());
  EXPECT_EQ(Captured(dolphin, u"^MimeType=(.*)$"_qs), u"inode/directory;"_qs);
  EXPECT_EQ(Captured(nemo, u"^Selection=(.*)$"_qs), u"none"_qs);

  struct TEntry {
    QString Name;
    QStringList Words;
    QString Field;  // the file manager's placeholder for the folder
  };
  EXPECT_EQ(Captured(action, u"^TargetLocation=(.*)$"_qs), u"true"_qs);
  QList<TEntry> entries{
      {u"Dolphin"_qs, DesktopExecWords(Captured(dolphin, u"^Exec=(.*)$"_qs)), u"%f"_qs},
      {u"PCManFM-Qt"_qs, DesktopExecWords(Captured(action, u"^Exec=(.*)$"_qs)), u"%f"_qs},
      {u"Nemo"_qs, DesktopExecWords(Captured(nemo, u"^Exec=(.*)$"_qs)), u"%P"_qs},
      {u"Thunar"_qs,
       ShellWords(XmlUnescaped(Captured(text(actionFiles[1]),
                                        u"<unique-id>mofra-background</unique-id>\\s*<command>(.*)</command>"_qs))),
       u"%f"_qs}};
  for (TEntry& entry : entries) {
    const qsizetype field = entry.Words.indexOf(entry.Field);
    ASSERT_GE(field, 0) << entry.Name.toStdString();
    entry.Words[field] = folder;
  }
  if (TestKit::HaveTool("python3")) {
    entries.append({u"GNOME"_qs, NautilusCommand(actionFiles[0], {u"--background"_qs, folder}).second, QString()});
  }
  for (TEntry& entry : entries) {
    SCOPED_TRACE(entry.Name.toStdString());
    ASSERT_EQ(entry.Words.value(0), Host());
    ASSERT_EQ(entry.Words.mid(1), (QStringList{u"popup"_qs, u"--background"_qs, folder}));
    // The popup waits for the user; the menu command lists what it shows.
    entry.Words[1] = u"menu"_qs;
    const auto result = Run(entry.Words);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(QString::fromStdString(result.output),
              u"0\t새 폴더(&N)\t새 폴더를 만듭니다\tNEWFOLDER\n"
              u"1\tMofra 폴더(&B)\tMofra 아이콘이 있는 새 폴더를 만듭니다\tARCHIVE\n"_qs);
  }

  ASSERT_EQ(Run({Host(), u"unregister"_qs}).exitCode, 0);
  EXPECT_FALSE(QFile::exists(actionFiles[5]));
  EXPECT_FALSE(QFile::exists(actionFiles[6]));
  EXPECT_FALSE(QFile::exists(actionFiles[7]));
  EXPECT_FALSE(text(actionFiles[1]).contains(u"mofra-background"_qs));
}

// What each file manager shows on a folder's background, by its own rules
// for the files registration wrote: one entry that opens the background's
// menu, and no caption twice (Thunar and Dolphin show the selection's entry
// for the folder shown as well).
TEST_F(MenuHost, EachFileManagerShowsOneBackgroundEntryWithACaptionOfItsOwn) {
  ASSERT_EQ(Run({Host(), u"register"_qs}).exitCode, 0);
  const QStringList files = FileManagerActionFiles();
  const auto text = [](const QString& path) { return QString::fromStdString(TestKit::ReadFile(path.toStdString())); };
  struct TShown {
    QString Caption;
    QString Command;
  };
  QMap<QString, QList<TShown>> shown;  // file manager: the entries on a background

  // Thunar: the actions whose kinds take a folder.
  const QString uca = text(files[1]);
  QRegularExpression thunarAction(u"<action>(.*?)</action>"_qs, QRegularExpression::DotMatchesEverythingOption);
  for (auto match = thunarAction.globalMatch(uca); match.hasNext();) {
    const QString block = match.next().captured(1);
    if (!block.contains(u"<directories/>"_qs) || !block.contains(u"<patterns>*</patterns>"_qs)) continue;
    shown[u"Thunar"_qs].append({XmlUnescaped(Captured(block, u"<name>(.*)</name>"_qs)),
                                XmlUnescaped(Captured(block, u"<command>(.*)</command>"_qs))});
  }
  // PCManFM-Qt: the actions of the folder shown, for folders (its context
  // targets); Caja: the actions that target the location.
  for (const QString& path : {files[2], files[7]}) {
    const QString action = text(path);
    const QStringList types = Captured(action, u"^MimeTypes=(.*)$"_qs).split(u';', Qt::SkipEmptyParts);
    const TShown entry{Captured(action, u"^Name=(.*)$"_qs), Captured(action, u"^Exec=(.*)$"_qs)};
    if (Captured(action, u"^TargetContext=(.*)$"_qs) != u"false" &&
        (types.contains(u"inode/directory"_qs) || types.contains(u"all/all"_qs))) {
      shown[u"PCManFM-Qt"_qs].append(entry);
    }
    if (Captured(action, u"^TargetLocation=(.*)$"_qs) == u"true") shown[u"Caja"_qs].append(entry);
  }
  // Dolphin: the service menus for folders, or for everything.
  for (const QString& path : {files[3], files[5]}) {
    const QString menu = text(path);
    const QStringList types = Captured(menu, u"^MimeType=(.*)$"_qs).split(u';', Qt::SkipEmptyParts);
    if (!types.contains(u"inode/directory"_qs) && !types.contains(u"all/all"_qs)) continue;
    shown[u"Dolphin"_qs].append({Captured(menu, u"^Name=(.*)$"_qs), Captured(menu, u"^Exec=(.*)$"_qs)});
  }
  // Nemo: the actions for an empty selection.
  for (const QString& path : {files[4], files[6]}) {
    const QString action = text(path);
    if (Captured(action, u"^Selection=(.*)$"_qs) != u"none") continue;
    shown[u"Nemo"_qs].append({Captured(action, u"^Name=(.*)$"_qs), Captured(action, u"^Exec=(.*)$"_qs)});
  }
  // GNOME Files: the extension's background items.
  if (TestKit::HaveTool("python3")) {
    MakeFolder(u"bg"_qs);
    const auto [label, words] = NautilusCommand(files[0], {u"--background"_qs, Path(u"bg"_qs)});
    shown[u"GNOME"_qs].append({label, words.join(u' ')});
  }

  ASSERT_EQ(shown.size(), TestKit::HaveTool("python3") ? 6 : 5);
  for (auto it = shown.begin(); it != shown.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    QStringList captions;
    int background = 0;
    for (const TShown& entry : it.value()) {
      captions << entry.Caption;
      if (entry.Command.contains(u"--background"_qs)) {
        ++background;
        EXPECT_EQ(entry.Caption, u"Mofra 폴더 바닥 메뉴"_qs);
      }
    }
    EXPECT_EQ(background, 1);
    EXPECT_EQ(captions.removeDuplicates(), 0) << captions.join(u", "_qs).toStdString();
  }
}

// A ZIP of two files made by the zip peer in the work folder.
bool MakeTwoFileZip(const QString& folder) {
  TestKit::WriteFile((folder + u"/one.txt"_qs).toStdString(), "1");
  TestKit::WriteFile((folder + u"/two.txt"_qs).toStdString(), "2");
  return TestKit::RunTool({"zip", "-q", "t.zip", "one.txt", "two.txt"}, folder.toStdString()).exitCode == 0;
}

QSize PngSize(const QString& path) {
  const QImage picture(path, "PNG");
  return picture.isNull() ? QSize() : picture.size();
}

TEST_F(MenuHost, ThumbnailWritesAPngOfTheSizeAskedFor) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  ASSERT_TRUE(MakeTwoFileZip(Path(QString())));
  // No display, no runtime folder and a temporary folder of its own, as in
  // a sandboxed thumbnailer; nothing is left there.
  TestKit::TempDir temporary;
  {
    MenuTest::EnvGuard noDisplay("DISPLAY", "");
    MenuTest::EnvGuard noRuntime("XDG_RUNTIME_DIR", "");
    MenuTest::EnvGuard ownTemporary("TMPDIR", temporary.path());
    const auto result = Run({Host(), u"thumbnail"_qs, u"-s"_qs, u"128"_qs, u"t.zip"_qs, u"out.png"_qs});
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  EXPECT_EQ(PngSize(Path(u"out.png"_qs)), QSize(128, 128));
  EXPECT_EQ(QDir(QString::fromStdString(temporary.path()))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());

  SetOption("ExplorerThumbnail", false);
  const auto off = Run({Host(), u"thumbnail"_qs, u"-s"_qs, u"128"_qs, u"t.zip"_qs, u"off.png"_qs});
  EXPECT_NE(off.exitCode, 0);
  EXPECT_FALSE(QFile::exists(Path(u"off.png"_qs)));
  EXPECT_NE(Run({Host(), u"thumbnail"_qs, u"-s"_qs, u"x"_qs, u"t.zip"_qs, u"o.png"_qs}).exitCode, 0);
}

// A pipe named like an archive is no archive: its thumbnail is the picture
// of an archive no lister takes, drawn at once instead of waiting on the
// pipe for a writer that never comes.
TEST_F(MenuHost, ThumbnailOfAPipeNamedLikeAnArchiveDoesNotWait) {
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path(u"사진 묶음.zip"_qs)).constData(), 0600), 0);
  const auto result = Run({u"timeout"_qs, QString::fromStdString(TestKit::kChildTimeout), Host(), u"thumbnail"_qs,
                           u"-s"_qs, u"128"_qs, u"사진 묶음.zip"_qs, u"out.png"_qs});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(PngSize(Path(u"out.png"_qs)), QSize(128, 128));
}

TEST_F(MenuHost, RegistrationWritesTheThumbnailerEntry) {
  ASSERT_EQ(Run({Host(), u"register"_qs}).exitCode, 0);
  const QString entry = FileManagerActionFiles().last();
  ASSERT_TRUE(entry.endsWith(u"/thumbnailers/mofra.thumbnailer"_qs));
  const QString text = QString::fromStdString(TestKit::ReadFile(entry.toStdString()));
  const QStringList exec = DesktopExecWords(Captured(text, u"^Exec=(.*)$"_qs));
  EXPECT_EQ(exec, QStringList({Host(), u"thumbnail"_qs, u"-s"_qs, u"%s"_qs, u"%i"_qs, u"%o"_qs}));
  EXPECT_EQ(Captured(text, u"^TryExec=(.*)$"_qs), Host());  // a plain path, no quotes
  const QStringList types = Captured(text, u"^MimeType=(.*)$"_qs).split(u';', Qt::SkipEmptyParts);
  EXPECT_TRUE(types.contains(u"application/zip"_qs)) << text.toStdString();
  EXPECT_TRUE(types.contains(u"application/x-7z-compressed"_qs)) << text.toStdString();
  ASSERT_EQ(Run({Host(), u"unregister"_qs}).exitCode, 0);
  EXPECT_FALSE(QFile::exists(entry));
}

// The desktop's thumbnail service, given our entry, asks the host for the
// thumbnail of a ZIP and stores it under the MD5 of the file's URI.
// The service is asked again until it has taken its name on the bus.
constexpr char kTumblerRun[] = R"(
"$TUMBLERD" &
for i in $(seq 1 100); do
  gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1 \
    --object-path /org/freedesktop/thumbnails/Thumbnailer1 \
    --method org.freedesktop.thumbnails.Thumbnailer1.Queue "['$URI']" "['application/zip']" normal default 0 && break
  sleep 0.1
done
for i in $(seq 1 300); do
  [ -f "$EXPECTED" ] && exit 0
  sleep 0.1
done
exit 1
)";

TEST_F(MenuHost, TheThumbnailServiceStoresOurThumbnail) {
  const QString tumblerd = u"/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd"_qs;
  if (!QFile::exists(tumblerd)) GTEST_SKIP() << "tumbler is not installed";
  if (!TestKit::HaveTool("dbus-run-session") || !TestKit::HaveTool("gdbus")) GTEST_SKIP() << "no D-Bus tools";
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  ASSERT_TRUE(MakeTwoFileZip(Path(QString())));
  ASSERT_EQ(Run({Host(), u"register"_qs}).exitCode, 0);
  TestKit::TempDir cache;
  const QString uri = QUrl::fromLocalFile(Path(u"t.zip"_qs)).toString(QUrl::FullyEncoded);
  const QString md5 = QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex());
  const QString expected = QString::fromStdString(cache.path()) + u"/thumbnails/normal/"_qs + md5 + u".png"_qs;
  MenuTest::EnvGuard cacheHome("XDG_CACHE_HOME", cache.path());
  MenuTest::EnvGuard tumbler("TUMBLERD", tumblerd.toStdString());
  MenuTest::EnvGuard uriGuard("URI", uri.toStdString());
  MenuTest::EnvGuard expectedGuard("EXPECTED", expected.toStdString());
  const auto result = TestKit::RunTool({"dbus-run-session", "--", "sh", "-c", kTumblerRun});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(PngSize(expected), QSize(128, 128));
}


// Saving a bitmap as a JPEG replaces what stands under the JPEG's name, a
// link too: the file a link leads to (or the name it names) stays as it was.
TEST_F(MenuHost, ABitmapSavedAsJpegReplacesALinkAndNeverWritesThroughIt) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  MakeFile(u"elsewhere/precious.txt"_qs, "precious\n");
  const QString precious = Path(u"elsewhere/precious.txt"_qs);
  const QString nowhere = Path(u"elsewhere/made.jpg"_qs);
  const struct {
    const char* Kind;
    std::function<bool(const QString&)> MakeLink;
  } cases[] = {
      {"symlink", [&](const QString& jpeg) { return QFile::link(precious, jpeg); }},
      {"dangling symlink", [&](const QString& jpeg) { return QFile::link(nowhere, jpeg); }},
      {"hard link", [&](const QString& jpeg) { return ::link(QFile::encodeName(precious), QFile::encodeName(jpeg)) == 0; }},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    const QString bitmap = Path(QStringLiteral("p%1/a.bmp").arg(++folder));
    MakeFolder(QStringLiteral("p%1").arg(folder));
    ASSERT_TRUE(picture.save(bitmap, "BMP"));
    const QString jpeg = bitmap.chopped(4) + u".jpg"_qs;
    ASSERT_TRUE(c.MakeLink(jpeg));
    QString item;
    for (const QString& line : QString::fromStdString(Run({Host(), u"menu"_qs, bitmap}).output).split(u'\n'))
      if (line.section(u'\t', 1, 1) == u"a.jpg 로 저장하기") item = line.section(u'\t', 0, 0);
    ASSERT_FALSE(item.isEmpty());
    EXPECT_EQ(Run({Host(), u"invoke"_qs, item, bitmap}).exitCode, 0);
    EXPECT_FALSE(QFileInfo(jpeg).isSymLink());
    EXPECT_EQ(QImage(jpeg, "JPEG").size(), QSize(8, 8));
    EXPECT_EQ(TestKit::ReadFile(precious.toStdString()), "precious\n");
    EXPECT_FALSE(QFileInfo::exists(nowhere));
  }
}

// A pipe named like a bitmap is no picture: the command passes over it, and
// the bitmaps selected with it are saved, instead of waiting on it for ever.
TEST_F(MenuHost, SavingBitmapsAsJpegsPassesOverAPipe) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  MakeFolder(u"p"_qs);
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path(u"p/a.bmp"_qs)).constData(), 0600), 0);
  ASSERT_TRUE(picture.save(Path(u"p/b.bmp"_qs), "BMP"));
  const QStringList selection{Path(u"p/a.bmp"_qs), Path(u"p/b.bmp"_qs)};
  QString item;
  for (const QString& line : QString::fromStdString(Run(QStringList{Host(), u"menu"_qs} + selection).output).split(u'\n'))
    if (line.section(u'\t', 1, 1) == u"*.jpg 로 저장하기") item = line.section(u'\t', 0, 0);
  ASSERT_FALSE(item.isEmpty());
  const QStringList invoke = QStringList{u"timeout"_qs, QString::fromStdString(TestKit::kChildTimeout), Host(),
                                         u"invoke"_qs, item} + selection;
  EXPECT_EQ(Run(invoke).exitCode, 0);
  EXPECT_FALSE(QFileInfo::exists(Path(u"p/a.jpg"_qs)));
  EXPECT_EQ(QImage(Path(u"p/b.jpg"_qs), "JPEG").size(), QSize(8, 8));
}

TEST_F(MenuHost, DropAddsTheNamesToTheArchiveAndRefusesAVanishedFirstName) {
  MakeFile(u"work/a.txt"_qs);
  MakeFolder(u"work/dir"_qs);
  EXPECT_EQ(Run({Host(), u"drop"_qs, u"a.zip"_qs, u"work/a.txt"_qs, u"work/dir"_qs}).exitCode, 0);
  const auto [arguments, script] = Received();
  ASSERT_EQ(arguments.value(1), u"/d"_qs);
  EXPECT_TRUE(script.startsWith(u"MsgWindow=0\r\nMode=Add\r\nLiteralNames=yes\r\nArchiveFile="_qs + Path(u"a.zip"_qs) +
                                u"\r\nFiles.RootPath="_qs + Path(u"work/"_qs) +
                                u"\r\nFiles.Count=2\r\nFiles.0=a.txt\r\nFiles.1=dir\r\nProgressAnimationStartPos="_qs))
      << script.toStdString();

  const auto gone = Run({Host(), u"drop"_qs, u"a.zip"_qs, u"work/gone.txt"_qs, u"work/a.txt"_qs});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_NE(gone.output.find("does not exist"), std::string::npos) << gone.output;
  EXPECT_EQ(Run({Host(), u"drop"_qs, u"a.zip"_qs}).exitCode, 2);
}


TEST_F(MenuHost, TheBackgroundMenuOfAFolderAndOfAMissingOne) {
  MakeFolder(u"bg"_qs);
  const auto result = Run({Host(), u"menu"_qs, u"--background"_qs, u"bg"_qs});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(QString::fromStdString(result.output),
            u"0\t새 폴더(&N)\t새 폴더를 만듭니다\tNEWFOLDER\n"
            u"1\tMofra 폴더(&B)\tMofra 아이콘이 있는 새 폴더를 만듭니다\tARCHIVE\n"_qs);
  const auto missing = Run({Host(), u"menu"_qs, u"--background"_qs, u"gone"_qs});
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_TRUE(missing.output.empty()) << missing.output;

  EXPECT_EQ(Run({Host(), u"invoke"_qs, u"0"_qs, u"--background"_qs, u"bg"_qs}).exitCode, 0);
  EXPECT_TRUE(QFileInfo(Path(u"bg/새 폴더"_qs)).isDir());
}

// The popup of a big archive on a display, closed with Escape while the
// preview is still listed or drawn (Escape is sent again until the popup
// has shown and gone); the host ends normally.
constexpr char kPopupAndClose[] = R"(
QT_QPA_PLATFORM=xcb "$HOST" popup "$ARCHIVE" &
pid=$!
for i in $(seq 150); do
  sleep 0.2
  xdotool key Escape 2>/dev/null
  kill -0 $pid 2>/dev/null || break
done
kill $pid 2>/dev/null
wait $pid
)";

TEST_F(MenuHost, APopupClosedWhileItsPreviewIsDrawnEndsCleanly) {
  MOFRA_REQUIRE_TOOL("xvfb-run");
  MOFRA_REQUIRE_TOOL("xdotool");
  MOFRA_REQUIRE_TOOL("python3");
  ASSERT_TRUE(MakeBigZip(40000));
  MenuTest::EnvGuard host("HOST", Host().toStdString());
  MenuTest::EnvGuard archive("ARCHIVE", Path(u"big.zip"_qs).toStdString());
  const auto result = TestKit::RunTool({"xvfb-run", "-a", "sh", "-c", kPopupAndClose});
  EXPECT_EQ(result.exitCode, 0) << result.output;
}

// A new folder made from the background menu is handed to the file manager
// to be shown selected, through dbus-send on a bus of its own; a monitor
// there records the call as the file manager would receive it.
constexpr char kNewFolderAndWatch[] = R"(
dbus-monitor --session "interface=org.freedesktop.FileManager1" > "$LOG" 2>/dev/null &
monitor=$!
for i in $(seq 100); do grep -q NameLost "$LOG" && break; sleep 0.1; done
"$HOST" invoke 0 --background "$DIR"
for i in $(seq 100); do grep -q '^   \]' "$LOG" && break; sleep 0.1; done
kill $monitor
)";

// The URIs of the ShowItems call the monitor saw, as local paths.
QStringList ShownItems(const QString& MonitorLog) {
  QStringList items;
  const QRegularExpression item(uR"re(^ {6}string "(.*)"$)re"_qs, QRegularExpression::MultilineOption);
  for (const auto& match : item.globalMatch(MonitorLog)) items << QUrl(match.captured(1)).toLocalFile();
  return items;
}

// dbus-send cuts an array's text at every comma: a folder whose name holds
// one must still reach the file manager as one item, itself.
TEST_F(MenuHost, ANewFolderIsShownByItsOwnNameWhateverItHolds) {
  if (!TestKit::HaveTool("dbus-run-session") || !TestKit::HaveTool("dbus-monitor") ||
      !TestKit::HaveTool("dbus-send")) {
    GTEST_SKIP() << "no D-Bus tools";
  }
  for (const QString& folder : {u"plain"_qs, u"Photos, 2024"_qs, u"사진,여름 $x `y` 'q' %20"_qs}) {
    SCOPED_TRACE(folder.toStdString());
    MakeFolder(folder);
    const QString log = Path(u"monitor.log"_qs);
    MenuTest::EnvGuard host("HOST", Host().toStdString());
    MenuTest::EnvGuard dir("DIR", Path(folder).toStdString());
    MenuTest::EnvGuard logFile("LOG", log.toStdString());
    const auto result = TestKit::RunTool({"dbus-run-session", "--", "sh", "-c", kNewFolderAndWatch});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const QString seen = QString::fromStdString(TestKit::ReadFile(log.toStdString()));
    EXPECT_EQ(ShownItems(seen), QStringList{Path(folder + u"/새 폴더"_qs)}) << seen.toStdString();
  }
}

// A marked folder made from the background menu shows its icon to the
// desktop's file-metadata service, which GNOME Files, Nemo and Caja read.
constexpr char kMarkAndAsk[] = R"(
set -e
"$HOST" invoke 1 --background "$DIR"
for folder in "$DIR"/*/; do gio info -a metadata::custom-icon "$folder"; done
)";

TEST_F(MenuHost, AMarkedFolderShowsItsIconInTheFileMetadata) {
  if (!TestKit::HaveTool("gio") || !TestKit::HaveTool("dbus-run-session") ||
      !QFile::exists(u"/usr/libexec/gvfsd-metadata"_qs)) {
    GTEST_SKIP() << "gio, dbus-run-session or the gvfs metadata service is missing";
  }
  MakeFolder(u"bg"_qs);
  SetOption("MofraFolderRandom", true);
  MenuTest::EnvGuard host("HOST", Host().toStdString());
  MenuTest::EnvGuard dir("DIR", Path(u"bg"_qs).toStdString());
  const auto result = TestKit::RunTool({"dbus-run-session", "--", "sh", "-c", kMarkAndAsk});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("metadata::custom-icon: file://"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("/MfIcons/FOLDER"), std::string::npos) << result.output;
}

}  // namespace
