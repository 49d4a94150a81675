// The job scripts handed to the main program: their bytes, key order, names,
// the private folder they are made in, and the jobs that are refused.
#include "Menu/MenuCommands.h"
#include "Menu/MenuJobs.h"
#include "Menu/MofraMenu.h"
#include "MenuTestKit.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using MenuTest::RunMenu;

// Jobs run for real up to the point of launch. The starter installed by MenuTestBase records the
// program and its arguments in started instead of running anything, so each script stays on disk,
// where ScriptText and ScriptPath can find it by the order of the starts.
class JobScripts : public MenuTest::MenuTestBase {
 protected:
  // Every line, the last included, ends in CR LF, so comparing a whole script also catches a
  // missing final line break.
  static QString Text(const QStringList& lines) { return lines.join(u"\r\n"_qs) + u"\r\n"_qs; }
  // The script's path is the first argument given to the program. n must be below started.size(),
  // so tests where the start itself is in doubt assert the size first.
  QString ScriptPath(int n = 0) const { return started.at(n).second.at(0); }
};

TEST_F(JobScripts, BytesAreUtf16LittleEndianWithMarkAndCrLf) {
  RunMakeExeJob({u"/가"_qs});
  // The raw bytes are read here because ScriptText skips the mark and decodes the rest, which
  // would hide the encoding under test.
  const std::string bytes = TestKit::ReadFile(ScriptPath().toStdString());
  // 가 is U+AC00, so little endian gives 00 AC. The literals are split before the digits 1 and 0
  // because "\0" followed by an octal digit would be read as one longer escape: "\01" is a single
  // byte of value 1.
  const char expected[] =
      "\xFF\xFE"
      "M\0o\0d\0e\0=\0M\0a\0k\0e\0E\0x\0e\0\r\0\n\0"
      "F\0i\0l\0e\0s\0.\0C\0o\0u\0n\0t\0=\0" "1\0\r\0\n\0"
      "F\0i\0l\0e\0s\0.\0" "0\0=\0/\0\x00\xAC\r\0\n\0";
  // The length is passed because the text is full of zero bytes; built from the pointer alone, the
  // string would end after FF FE 'M'. The 1 taken off is the literal's own terminator.
  EXPECT_EQ(bytes, std::string(expected, sizeof expected - 1));
}

TEST_F(JobScripts, ExtractingTwoArchivesToFolders) {
  const QStringList files{Path(u"x.zip"_qs), Path(u"y.zip"_qs)};
  // Neither archive exists on disk, and the job starts all the same. The true makes the position
  // 300,200 part of the script; with false the line is left out, as the next test shows.
  EXPECT_EQ(RunExtractJob(files, u"folder"_qs, true, 300, 200), TJobResult::Started);
  ASSERT_EQ(started.size(), 1);
  EXPECT_TRUE(started[0].first.endsWith(u"/Mofra"_qs));
  EXPECT_EQ(started[0].second.at(1), u"/d"_qs);
  EXPECT_EQ(QFileInfo(ScriptPath()).fileName(), u"x.zip.mfs"_qs);
  // Several archives are written as "multi" plus a counted list. A single one goes straight into
  // ArchiveFile, with no Files lines.
  EXPECT_EQ(ScriptText(), Text({u"MsgWindow=0"_qs, u"Mode=Extract"_qs, u"LiteralNames=yes"_qs,
                                u"Extract.Path=folder"_qs,
                                u"ArchiveFile=multi"_qs, u"Files.Count=2"_qs, u"Files.0="_qs + files[0],
                                u"Files.1="_qs + files[1], u"ProgressAnimationStartPos=300,200"_qs}));
}

TEST_F(JobScripts, ScriptsLieInThePrivateFolderUnderNewNames) {
  const QStringList files{Path(u"x.zip"_qs)};
  RunExtractJob(files, u"auto"_qs, false, 0, 0);
  // The first script is still in the folder, so the same archive name now needs a counter:
  // x.zip.mfs is followed by x.zip1.mfs.
  RunExtractJob(files, u"auto"_qs, false, 0, 0);
  // A link planted under the next name is not written through.
  const QString folder = GetTempFolder();
  const QString victim = Path(u"victim"_qs);
  MakeFile(u"victim"_qs, "keep");
  // The link takes the name with counter 2, so the third job has to move on to 3. If the script
  // were opened through the link instead, "keep" in the victim file would be overwritten.
  ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), QFile::encodeName(folder + u"x.zip2.mfs"_qs).constData()), 0);
  RunExtractJob(files, u"auto"_qs, false, 0, 0);
  ASSERT_EQ(started.size(), 3);
  EXPECT_EQ(ScriptPath(0), folder + u"x.zip.mfs"_qs);
  EXPECT_EQ(ScriptPath(1), folder + u"x.zip1.mfs"_qs);
  EXPECT_EQ(ScriptPath(2), folder + u"x.zip3.mfs"_qs);
  EXPECT_EQ(TestKit::ReadFile(victim.toStdString()), "keep");
  EXPECT_EQ(ScriptText(1), Text({u"MsgWindow=0"_qs, u"Mode=Extract"_qs, u"LiteralNames=yes"_qs, u"Extract.Path=auto"_qs,
                                 u"ArchiveFile="_qs + files[0]}));

  // The mask 0777 drops the file type bits of st_mode and leaves the permissions: only the owner
  // may enter the folder or read a script in it.
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(QFile::encodeName(ScriptPath(0)).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An archive's name may be as long as a file name can be: the script's name
// is cut at a character's end to leave room for the counter and ".mfs".
TEST_F(JobScripts, AnArchiveWithTheLongestNameIsHandedOver) {
  // Each 가 takes 3 bytes in UTF-8: 84 * 3 + 3 = 255.
  const QString name = QString(84, u'가') + u"abc"_qs;  // 255 bytes
  const QStringList files{Path(name)};
  EXPECT_EQ(RunExtractJob(files, u"auto"_qs, false, 0, 0), TJobResult::Started);
  EXPECT_EQ(RunExtractJob(files, u"auto"_qs, false, 0, 0), TJobResult::Started);
  ASSERT_EQ(started.size(), 2);
  // 82 * 3 = 246, and ".mfs" brings it to 250, leaving 5 bytes for a counter. One more 가 would
  // leave only 2.
  const QString stem = QString(82, u'가');  // 246 bytes, the most that leaves room
  EXPECT_EQ(ScriptPath(0), GetTempFolder() + stem + u".mfs"_qs);
  EXPECT_EQ(ScriptPath(1), GetTempFolder() + stem + u"1.mfs"_qs);
  // Only the script's own file name is shortened; the archive's name inside it stays whole, or the
  // program would look for a file that is not there.
  EXPECT_TRUE(ScriptText(1).contains(u"\r\nArchiveFile="_qs + files[0] + u"\r\n"_qs));
}

TEST_F(JobScripts, AFolderOpenToOthersIsRefused) {
  const QString folder = GetTempFolder();
  // The folder already exists when its mode is loosened, so the throw below shows that an existing
  // folder is checked too, not just a new one.
  ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
  EXPECT_THROW(GetTempFolder(), std::runtime_error);
  // The job turns the same condition into a result, so its caller needs no handler for the
  // exception.
  EXPECT_EQ(RunEMailJob({Path(u"a.txt"_qs)}), TJobResult::WriteFailed);
  EXPECT_TRUE(started.isEmpty());
}

TEST_F(JobScripts, CompressingOneFolderCompressesItsEntries) {
  MakeFile(u"w/docs/a.txt"_qs);
  MakeFolder(u"w/docs/sub"_qs);
  // The list is not const because RunCompressJob replaces the one folder with its entries;
  // files[0] below is read after the call for that reason.
  QStringList files{Path(u"w/docs"_qs)};
  EXPECT_EQ(RunCompressJob(Path(u"w/docs.zip"_qs), files, false, -1, -1, false, false), TJobResult::Started);
  EXPECT_EQ(QFileInfo(ScriptPath()).fileName(), u"MfScript.mfs"_qs);
  // The root comes from whichever entry the folder listing gives first.
  const bool fileFirst = files[0].endsWith(u"a.txt"_qs);
  // A file in front gives a root with the closing slash and bare names, a folder in front gives a
  // root without it and names that begin with one. Root and name join to the same path either way:
  // "w/docs/" + "a.txt" or "w/docs" + "/a.txt".
  const QString root = fileFirst ? Path(u"w/docs/"_qs) : Path(u"w/docs"_qs);
  const QString first = fileFirst ? u"a.txt"_qs : u"/sub"_qs;
  const QString second = fileFirst ? u"sub"_qs : u"/a.txt"_qs;
  EXPECT_EQ(ScriptText(), Text({u"MsgWindow=0"_qs, u"Mode=Compress"_qs, u"LiteralNames=yes"_qs,
                                u"ArchiveFile="_qs + Path(u"w/docs.zip"_qs),
                                u"Files.RootPath="_qs + root, u"Files.Count=2"_qs, u"Files.0="_qs + first,
                                u"Files.1="_qs + second, u"DeleteRootPath=yes"_qs}));
}

TEST_F(JobScripts, CompressingTwoFoldersCutsAtTheirParent) {
  MakeFolder(u"w/a"_qs);
  MakeFolder(u"w/b"_qs);
  QStringList files{Path(u"w/a"_qs), Path(u"w/b"_qs)};
  // Two selected folders are not opened up as a single one is, so there is no DeleteRootPath line.
  // The last argument adds Mail=yes.
  RunCompressJob(Path(u"w/w.zip"_qs), files, true, 5, 7, false, true);
  EXPECT_EQ(ScriptText(), Text({u"MsgWindow=0"_qs, u"Mode=Compress"_qs, u"LiteralNames=yes"_qs,
                                u"ArchiveFile="_qs + Path(u"w/w.zip"_qs),
                                u"Files.RootPath="_qs + Path(u"w"_qs), u"Files.Count=2"_qs, u"Files.0=/a"_qs,
                                u"Files.1=/b"_qs, u"ProgressAnimationStartPos=5,7"_qs, u"Mail=yes"_qs}));
}

TEST_F(JobScripts, AddingAFolderKeepsItWhole) {
  MakeFile(u"w/docs/a.txt"_qs);
  QStringList files{Path(u"w/docs"_qs)};
  // The sixth argument turns the mode into Add. A single folder is then not replaced by its
  // entries: the root is its parent and the name is /docs.
  RunCompressJob(Path(u"w/old.zip"_qs), files, false, 0, 0, true, false);
  EXPECT_EQ(ScriptText(), Text({u"MsgWindow=0"_qs, u"Mode=Add"_qs, u"LiteralNames=yes"_qs,
                                u"ArchiveFile="_qs + Path(u"w/old.zip"_qs),
                                u"Files.RootPath="_qs + Path(u"w"_qs), u"Files.Count=1"_qs, u"Files.0=/docs"_qs}));
}

TEST_F(JobScripts, NamesFromSeveralFoldersAreCutAtTheirCommonFolder) {
  MakeFile(u"w/a/f1.txt"_qs);
  MakeFile(u"w/b/f2.txt"_qs);
  // The first file alone would give the root w/a/. The second does not lie under it, so the root
  // shrinks to w/ and the names keep their folders.
  QStringList files{Path(u"w/a/f1.txt"_qs), Path(u"w/b/f2.txt"_qs)};
  RunCompressJob(Path(u"w/p.zip"_qs), files, false, 0, 0, false, false);
  EXPECT_EQ(ScriptText(), Text({u"MsgWindow=0"_qs, u"Mode=Compress"_qs, u"LiteralNames=yes"_qs,
                                u"ArchiveFile="_qs + Path(u"w/p.zip"_qs),
                                u"Files.RootPath="_qs + Path(u"w/"_qs), u"Files.Count=2"_qs, u"Files.0=a/f1.txt"_qs,
                                u"Files.1=b/f2.txt"_qs}));
}

// A link that leads nowhere is an entry of its folder as a file is: the names
// are cut at that folder, whether the link is selected first or is the first
// entry of a folder selected alone.
TEST_F(JobScripts, ALinkLeadingNowhereFirstCutsTheNamesAtItsFolder) {
  MakeFile(u"w/sel/b.txt"_qs);
  MakeFolder(u"w/only"_qs);
  for (const QString& link : {u"w/sel/-gone"_qs, u"w/only/-gone"_qs}) {
    // The target w/nowhere is never made, so both links dangle.
    ASSERT_TRUE(QFile::link(Path(u"w/nowhere"_qs), Path(link)));
  }
  struct TCase {
    QStringList Selection;
    QString Root;
    QStringList Names;
    bool WholeFolder;
  };
  // Both roots end in a slash, as they do for a file in front. A link taken for a folder would
  // give the root w/sel and the name /-gone.
  const TCase cases[] = {
      {{Path(u"w/sel/-gone"_qs), Path(u"w/sel/b.txt"_qs)}, Path(u"w/sel/"_qs), {u"-gone"_qs, u"b.txt"_qs}, false},
      {{Path(u"w/only"_qs)}, Path(u"w/only/"_qs), {u"-gone"_qs}, true},
  };
  for (const TCase& c : cases) {
    // Clearing the record makes index 0, the default of ScriptText and ScriptPath, mean the script
    // of this case.
    started.clear();
    QStringList files = c.Selection;
    ASSERT_EQ(RunCompressJob(Path(u"w/x.zip"_qs), files, false, 0, 0, false, false), TJobResult::Started);
    QStringList lines{u"MsgWindow=0"_qs, u"Mode=Compress"_qs, u"LiteralNames=yes"_qs,
                      u"ArchiveFile="_qs + Path(u"w/x.zip"_qs), u"Files.RootPath="_qs + c.Root,
                      u"Files.Count="_qs + QString::number(c.Names.size())};
    for (qsizetype i = 0; i < c.Names.size(); ++i) lines << u"Files."_qs + QString::number(i) + u'=' + c.Names[i];
    if (c.WholeFolder) lines << u"DeleteRootPath=yes"_qs;
    EXPECT_EQ(ScriptText(), Text(lines)) << c.Selection.join(u' ').toStdString();
    QFile::remove(ScriptPath());
  }
}

TEST_F(JobScripts, AnEmptyFolderWritesNoScript) {
  MakeFolder(u"w/empty"_qs);
  QStringList files{Path(u"w/empty"_qs)};
  EXPECT_EQ(RunCompressJob(Path(u"w/empty.zip"_qs), files, false, -1, -1, false, false), TJobResult::EmptyFolder);
  EXPECT_TRUE(started.isEmpty());
  EXPECT_EQ(notifier.shown, QStringList({u"이 폴더에는 파일이나 폴더가 들어있지 않습니다."_qs}));
  // A refused job leaves nothing behind, not even a script without a reader.
  EXPECT_TRUE(QDir(GetTempFolder()).entryList(QDir::Files).isEmpty());
}

// A folder this user may not read is not taken for an empty one: the job
// gets the folder itself, so that the program names it as a folder it cannot
// open, and nothing of it is to go to the trash.
TEST_F(JobScripts, AFolderThatCannotBeReadIsHandedOverWhole) {
  MakeFile(u"w/locked/secret.txt"_qs);
  const QString locked = Path(u"w/locked"_qs);
  ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0700), 0);  // closed to the user of the step
  const bool ran = TestKit::RunAsOrdinaryUser(
      [&] {
        QStringList files{locked};
        EXPECT_EQ(RunCompressJob(Path(u"w/locked.zip"_qs), files, false, -1, -1, false, false),
                  TJobResult::Started);
        // An empty folder would have brought up a notice and no start, so silence here tells the
        // two cases apart.
        EXPECT_TRUE(notifier.shown.isEmpty()) << notifier.shown.join(u'\n').toStdString();
        ASSERT_EQ(started.size(), 1);
        EXPECT_EQ(ScriptText(), Text({u"MsgWindow=0"_qs, u"Mode=Compress"_qs, u"LiteralNames=yes"_qs,
                                      u"ArchiveFile="_qs + Path(u"w/locked.zip"_qs),
                                      u"Files.RootPath="_qs + Path(u"w"_qs), u"Files.Count=1"_qs,
                                      u"Files.0=/locked"_qs}));
      },
      {qgetenv("TMPDIR").toStdString(), Path(QString()).toStdString(), Path(u"w"_qs).toStdString()});
  EXPECT_TRUE(ran);
}

TEST_F(JobScripts, NamesWithLineBreaksAreNotHandedOver) {
  // A script holds one setting per line. Written as it is, the first name would end its Files.0
  // line early and turn the rest into a setting of its own, After.Run=/bin/x. A lone CR is refused
  // as well as LF.
  for (const QString& name : {u"evil\nAfter.Run=/bin/x"_qs, u"evil\r.zip"_qs}) {
    MakeFile(name);
    EXPECT_EQ(RunEMailJob({Path(name)}), TJobResult::UnsafeName);
    QStringList files{Path(name)};
    EXPECT_EQ(RunCompressJob(Path(u"p.zip"_qs), files, false, 0, 0, false, false), TJobResult::UnsafeName);
  }
  EXPECT_TRUE(started.isEmpty());
  // Two names, each refused by two jobs, and each refusal shows one notice.
  EXPECT_EQ(notifier.shown.size(), 4);
  EXPECT_TRUE(QDir(GetTempFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(JobScripts, MailAndSelfExtractorListsCarryNoWindow) {
  const QStringList files{Path(u"a.zip"_qs), Path(u"b.zip"_qs)};
  RunEMailJob(files);
  RunMakeExeJob(files);
  // These scripts begin at Mode: the MsgWindow and LiteralNames lines of the compress and extract
  // jobs are absent.
  EXPECT_EQ(ScriptText(0), Text({u"Mode=EMail"_qs, u"Files.Count=2"_qs, u"Files.0="_qs + files[0],
                                 u"Files.1="_qs + files[1]}));
  EXPECT_EQ(ScriptText(1), Text({u"Mode=MakeExe"_qs, u"Files.Count=2"_qs, u"Files.0="_qs + files[0],
                                 u"Files.1="_qs + files[1]}));
}

// Once a window system runs in the process (the preview and folder dialog
// tests make one), the jobs' refusals still go to the installed notifier
// instead of a message box nobody answers.
class JobScriptsBesideWindows : public MenuTest::DrawingTest {};

TEST_F(JobScriptsBesideWindows, RefusalsReachTheInstalledNotifier) {
  const UiTestKit::ModalScript noMessageBox({});
  MakeFolder(u"w/empty"_qs);
  QStringList empty{Path(u"w/empty"_qs)};
  EXPECT_EQ(RunCompressJob(Path(u"w/empty.zip"_qs), empty, false, -1, -1, false, false), TJobResult::EmptyFolder);
  EXPECT_EQ(RunEMailJob({Path(u"evil\nname"_qs)}), TJobResult::UnsafeName);
  // GetTempFolder has to come first so that there is a folder whose mode can be loosened. From
  // here on a script can no longer be written.
  ASSERT_EQ(chmod(QFile::encodeName(GetTempFolder()).constData(), 0755), 0);
  EXPECT_EQ(RunEMailJob({Path(u"a.txt"_qs)}), TJobResult::WriteFailed);
  // The notices are compared in order, so this list has to follow the order of the calls above.
  EXPECT_EQ(notifier.shown, (QStringList{u"이 폴더에는 파일이나 폴더가 들어있지 않습니다."_qs,
                                         u"선택된 이름에 줄 바꿈 문자가 들어 있어서 작업을 넘기지 않습니다."_qs,
                                         u"작업 스크립트를 임시 폴더에 쓸 수 없습니다."_qs}));
  EXPECT_TRUE(started.isEmpty());
}

// The commands, run from the menu as the user picks them.
TEST_F(JobScripts, MenuCommandsHandTheirJobsOver) {
  MakeFile(u"work/a.txt"_qs);
  MakeFile(u"work/b.txt"_qs);
  auto run = RunMenu({Path(u"work/a.txt"_qs), Path(u"work/b.txt"_qs)});
  // Invoke takes an offset counted from 0, while the menu's ids start at 1. The archive is named
  // after the folder that holds the files: work gives work.zip.
  ASSERT_EQ(run->Invoke(0), S_OK);  // work.zip으로 압축하기(&Q)
  EXPECT_EQ(ScriptText(), Text({u"MsgWindow=0"_qs, u"Mode=Compress"_qs, u"LiteralNames=yes"_qs,
                                u"ArchiveFile="_qs + Path(u"work/work.zip"_qs),
                                u"Files.RootPath="_qs + Path(u"work/"_qs), u"Files.Count=2"_qs, u"Files.0=a.txt"_qs,
                                u"Files.1=b.txt"_qs}));
  ASSERT_EQ(run->Invoke(1), S_OK);  // Mofra으로 압축하기(&L): the folder, so the program asks
  // The line breaks on both sides make this a match of the whole line, so a path that went on
  // after work/ would fail.
  EXPECT_TRUE(ScriptText(1).contains(u"\r\nArchiveFile="_qs + Path(u"work/"_qs) + u"\r\n"_qs));
}

TEST_F(JobScripts, ExtractCommandsOfADrag) {
  // An end of central directory record with all counts zero, 4 + 18 = 22 bytes, is the smallest
  // valid zip: an archive without entries.
  MakeFile(u"t.zip"_qs, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
  MakeFolder(u"target"_qs);
  // The option has to be stored before RunMenu, since the menu reads the options when it is filled
  // for a selection.
  SetOption("ExtractSubFolder", true);
  auto run = RunMenu({Path(u"t.zip"_qs)}, Path(u"target"_qs), CMF_NORMAL);
  const QStringList captions = MenuTest::Captions(*run);
  // Captions leaves out the cascade headings, so an index in it serves as the command's offset as
  // long as the offsets run from 0 in menu order.
  const int here = static_cast<int>(captions.indexOf(u"여기에 풀기"_qs));
  // A missing caption gives -1, which Invoke would turn into a huge unsigned offset.
  ASSERT_GE(here, 0);
  run->Invoke(here);
  run->Invoke(here + 1);
  run->Invoke(here + 2);
  const QString archive = u"ArchiveFile="_qs + Path(u"t.zip"_qs);
  EXPECT_EQ(ScriptText(0), Text({u"MsgWindow=0"_qs, u"Mode=Extract"_qs, u"LiteralNames=yes"_qs,
                                 u"Extract.Path="_qs + Path(u"target/"_qs), archive}));
  // The second command adds a sub-folder named after the archive without its ending: t.zip goes to
  // target/t/. Unlike the first, it also writes a start position, 0,0 here because Invoke fills in
  // nothing but the verb.
  EXPECT_EQ(ScriptText(1), Text({u"MsgWindow=0"_qs, u"Mode=Extract"_qs, u"LiteralNames=yes"_qs,
                                 u"Extract.Path="_qs + Path(u"target/t/"_qs),
                                 archive, u"ProgressAnimationStartPos=0,0"_qs}));
  // The third passes the bare target folder behind "auto:" and names no sub-folder itself.
  EXPECT_EQ(ScriptText(2), Text({u"MsgWindow=0"_qs, u"Mode=Extract"_qs, u"LiteralNames=yes"_qs,
                                 u"Extract.Path=auto:"_qs + Path(u"target/"_qs),
                                 archive, u"ProgressAnimationStartPos=0,0"_qs}));
}

}  // namespace
