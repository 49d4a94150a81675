// New folder names, the marked folder's "Desktop.ini" and the icon set for
// the file managers, and the test that recognises a marked folder.
#include "Menu/DllConsts.h"
#include "Menu/NewFolders.h"
#include "MenuTestKit.h"

#include <sys/stat.h>

namespace {

// Checks the functions below the menu and the dialog directly, by the exact bytes they leave on
// disk. The icon library is a fixed path that is written into the files as text, so the expected
// contents can spell it out. CreateFolderInExplorer is the widest of them: it makes the folder,
// marks it if asked and reports it to the revealer, which here adds the path to revealed.
class NewFolders : public MenuTest::MenuTestBase {
 protected:
  NewFolders() {
    FolderIconLibraryPath() = u"/opt/mofra/MfIcons"_qs;
    SetFolderRevealer([this](const QString& path) { revealed << path; });
  }
  // The revealer points into this fixture and has to be removed before the fixture is gone.
  ~NewFolders() override { SetFolderRevealer(nullptr); }

  // Builds the expected bytes independently of the code under test: the mark FF FE, then each unit
  // with its low byte first, so "A" becomes 41 00.
  static QByteArray Utf16(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
  }
  QByteArray Read(const QString& relative) const {
    return QByteArray::fromStdString(TestKit::ReadFile(Path(relative).toStdString()));
  }

  QStringList revealed;
};

TEST_F(NewFolders, TheNameTakesTheFirstNumberNoFolderHas) {
  MakeFolder(u"p"_qs);
  EXPECT_EQ(MakeNewFolderName(Path(u"p"_qs)), u"새 폴더"_qs);
  MakeFolder(u"p/새 폴더"_qs);
  MakeFolder(u"p/새 폴더 (2)"_qs);
  MakeFolder(u"p/새 폴더 (4)"_qs);
  // Numbers 1 and 2 are taken and 4 is too, but the gap at 3 is used first. The path may end in a
  // slash or not.
  EXPECT_EQ(MakeNewFolderName(Path(u"p/"_qs)), u"새 폴더 (3)"_qs);
  // A file of that name does not count.
  MakeFile(u"q/새 폴더"_qs);
  EXPECT_EQ(MakeNewFolderName(Path(u"q"_qs)), u"새 폴더"_qs);
}

TEST_F(NewFolders, DesktopIniHasTheFiveLinesInUtf16) {
  EXPECT_EQ(DesktopIniBytes(u"설명 tip"_qs, 7, true),
            Utf16(u"[.ShellClassInfo]\r\nInfoTip=설명 tip\r\nIconFile=/opt/mofra/MfIcons\r\nIconIndex=7\r\n"
                  u"ConfirmFileOp=1\r\n"_qs));
  // mid(2) drops the byte order mark, which stands only at the start of the file and not before
  // these last lines.
  EXPECT_TRUE(DesktopIniBytes(QString(), 12, false).endsWith(Utf16(u"IconIndex=12\r\nConfirmFileOp=0\r\n"_qs).mid(2)));
}

TEST_F(NewFolders, MarkingReplacesAnOldIniKeepsDolphinsKeysAndThePermissions) {
  // The old file's IconResource line must not survive: Desktop.ini is written anew, whereas
  // .directory is merged and changes in its Icon line alone.
  MakeFile(u"f/Desktop.ini"_qs, "[.ShellClassInfo]\r\nIconResource=other.dll,3\r\n");
  MakeFile(u"f/.directory"_qs, "[Dolphin]\nViewMode=1\nTimestamp=2024\n\n[Desktop Entry]\nIcon=old\nName=x\n");
  // An unusual mode, so that a marking that resets the folder's permissions would show below.
  chmod(QFile::encodeName(Path(u"f"_qs)).constData(), 0750);
  WriteDesktopIni(Path(u"f"_qs), u"tip"_qs, 3, false);
  EXPECT_EQ(Read(u"f/Desktop.ini"_qs), DesktopIniBytes(u"tip"_qs, 3, false));
  EXPECT_EQ(Read(u"f/.directory"_qs), "[Dolphin]\nViewMode=1\nTimestamp=2024\n\n[Desktop Entry]\nIcon=" +
                                          FolderIconFile(3).toUtf8() + "\nName=x\n");
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(Path(u"f"_qs)).constData(), &info), 0);
  // st_mode also holds the file type, which the mask removes.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  // The icon number has at least two digits in the file name: 3 becomes 03.
  EXPECT_EQ(FolderIconFile(3), u"/opt/mofra/MfIcons/FOLDER03.png"_qs);
}

// A folder unpacked from someone else's archive may hold links under the two
// names: marking it replaces the links and leaves what they lead to alone.
TEST_F(NewFolders, MarkingAFolderReplacesLinksAndWritesNothingOutsideIt) {
  MakeFile(u"victim"_qs, "secret\n");
  MakeFolder(u"ext"_qs);
  // This link leads to an existing file, so writing through it would overwrite "victim". The next
  // one leads to nothing, and writing through it would create "outside.ini".
  ASSERT_TRUE(QFile::link(u"../victim"_qs, Path(u"ext/.directory"_qs)));
  ASSERT_TRUE(QFile::link(u"../outside.ini"_qs, Path(u"ext/Desktop.ini"_qs)));
  // The folder is already there; it is marked all the same. The last argument asks for the mark,
  // and the false before the tip is the confirmation.
  CreateFolderInExplorer(Path(QString()), u"ext"_qs, false, u"tip"_qs, 3, true);
  EXPECT_EQ(Read(u"victim"_qs), "secret\n");
  EXPECT_FALSE(QFileInfo(Path(u"outside.ini"_qs)).exists());
  const QFileInfo ini(Path(u"ext/Desktop.ini"_qs));
  const QFileInfo directory(Path(u"ext/.directory"_qs));
  EXPECT_FALSE(ini.isSymLink());
  EXPECT_FALSE(directory.isSymLink());
  EXPECT_EQ(Read(u"ext/Desktop.ini"_qs), DesktopIniBytes(u"tip"_qs, 3, false));
  EXPECT_EQ(Read(u"ext/.directory"_qs), "[Desktop Entry]\nIcon=" + FolderIconFile(3).toUtf8() + "\n");
  // Hidden entries are listed too, so a leftover temporary file next to the folder would be
  // noticed.
  EXPECT_EQ(QDir(Path(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({u"ext"_qs, u"victim"_qs}));
}

TEST_F(NewFolders, ADirectoryFileIsMadeOrGainsItsGroup) {
  const QString made = Path(u"made.directory"_qs);
  ASSERT_TRUE(MergeDirectoryIcon(made, u"/i.png"_qs));
  EXPECT_EQ(Read(u"made.directory"_qs), "[Desktop Entry]\nIcon=/i.png\n");
  MakeFile(u"other.directory"_qs, "[Dolphin]\nVisibleRoles=Details_text\n");
  ASSERT_TRUE(MergeDirectoryIcon(Path(u"other.directory"_qs), u"/i.png"_qs));
  // The new group goes in front, followed by a blank line, and the old text stays as it was.
  EXPECT_EQ(Read(u"other.directory"_qs), "[Desktop Entry]\nIcon=/i.png\n\n[Dolphin]\nVisibleRoles=Details_text\n");
}

TEST_F(NewFolders, AMarkedFolderIsRecognisedByTheLibrarysNameAlone) {
  // Only the last part of the path counts, in any letter case, after slashes or backslashes and
  // with a closing slash allowed. "MfIcons.dll" is another name and does not match.
  const struct {
    const char* iconFile;
    bool marked;
  } cases[] = {{"/opt/mofra/MfIcons", true},  {"/elsewhere/MFICONS/", true}, {"D:\\\\Tools\\\\mficons", true},
               {"/opt/mofra/MfIcons.dll", false}, {"/opt/other", false},     {"", false}};
  for (const auto& c : cases) {
    // This file is plain 8-bit text, while WriteDesktopIni below writes UTF-16: both forms must be
    // recognised.
    MakeFile(u"m/Desktop.ini"_qs, QByteArray("[.ShellClassInfo]\r\nIconFile=") + c.iconFile + "\r\n");
    EXPECT_EQ(IsMarkedFolderIni(Path(u"m/Desktop.ini"_qs)), c.marked) << c.iconFile;
  }
  WriteDesktopIni(Path(u"m"_qs), QString(), 1, false);
  EXPECT_TRUE(IsMarkedFolderIni(Path(u"m/Desktop.ini"_qs)));
  EXPECT_FALSE(IsMarkedFolderIni(Path(u"none/Desktop.ini"_qs)));
  // A link to a marked folder's file is no mark of the folder holding the link.
  MakeFolder(u"l"_qs);
  ASSERT_TRUE(QFile::link(u"../m/Desktop.ini"_qs, Path(u"l/Desktop.ini"_qs)));
  EXPECT_FALSE(IsMarkedFolderIni(Path(u"l/Desktop.ini"_qs)));
}

TEST_F(NewFolders, CreatingMakesMarksAndShowsTheFolder) {
  MakeFolder(u"base"_qs);
  // The missing parent "a" is made on the way, and only the innermost folder is marked and
  // revealed.
  CreateFolderInExplorer(Path(u"base"_qs), u"a/b"_qs, true, u"t"_qs, 2, true);
  EXPECT_TRUE(QFileInfo(Path(u"base/a/b"_qs)).isDir());
  EXPECT_EQ(Read(u"base/a/b/Desktop.ini"_qs), DesktopIniBytes(u"t"_qs, 2, true));
  EXPECT_EQ(revealed, QStringList({Path(u"base/a/b"_qs)}));

  CreateFolderInExplorer(Path(u"base"_qs), u"plain"_qs, false, QString(), 0, false);
  EXPECT_TRUE(QFileInfo(Path(u"base/plain"_qs)).isDir());
  EXPECT_FALSE(QFile::exists(Path(u"base/plain/Desktop.ini"_qs)));
  // An empty name or an empty parent makes no folder to show, so the count stays at the two
  // revealed above.
  CreateFolderInExplorer(Path(u"base"_qs), QString(), false, QString(), 0, false);
  CreateFolderInExplorer(QString(), u"x"_qs, false, QString(), 0, false);
  EXPECT_EQ(revealed.size(), 2);
}

}  // namespace
