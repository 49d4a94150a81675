// The names the menu commands share: the new archive's, the extraction
// folder's, the JPEG beside a bitmap.
#include "Menu/MenuCommands.h"
#include "Menu/MofraMenu.h"
#include "MenuTestKit.h"

#include <QImage>
#include <QThread>

namespace {

// Both suites use the base fixture unchanged; the separate names only group the tests.
class ArchiveNaming : public MenuTest::MenuTestBase {};
class MenuCommands : public MenuTest::MenuTestBase {};

TEST_F(ArchiveNaming, BuildArchiveNameCases) {
  MakeFile(u"w/report.txt"_qs);
  MakeFile(u"w/other.txt"_qs);
  MakeFile(u"w/.profile"_qs);
  MakeFolder(u"w/docs"_qs);
  MakeFolder(u"w/pics"_qs);
  MakeFolder(u"target"_qs);
  const QString w = Path(u"w/"_qs);
  const QString target = Path(u"target/"_qs);
  // An empty drop folder means the archive goes beside the selection. An empty expected name means
  // that no name can be made.
  struct Case {
    QString drop;
    QString ext;
    QStringList files;
    QString expected;
  };
  // A single item lends its own name, several lend that of the folder they lie in, even when the
  // archive goes to the drop folder. The leading dot of ".profile" starts no extension, so ".zip"
  // is appended, and a closing slash on a folder changes nothing. A first name that has vanished
  // gives an empty result although the second still exists.
  const Case cases[] = {
      {QString(), u".zip"_qs, {w + u"report.txt"_qs}, w + u"report.zip"_qs},
      {QString(), u".cab"_qs, {w + u"report.txt"_qs}, w + u"report.cab"_qs},
      {QString(), u".zip"_qs, {w + u".profile"_qs}, w + u".profile.zip"_qs},
      {target, u".zip"_qs, {w + u"report.txt"_qs}, target + u"report.zip"_qs},
      {QString(), u".zip"_qs, {w + u"docs"_qs}, w + u"docs.zip"_qs},
      {QString(), u".zip"_qs, {w + u"docs/"_qs}, w + u"docs.zip"_qs},
      {target, u".iso"_qs, {w + u"docs"_qs}, target + u"docs.iso"_qs},
      {QString(), u".zip"_qs, {w + u"report.txt"_qs, w + u"other.txt"_qs}, w + u"w.zip"_qs},
      {QString(), u".zip"_qs, {w + u"docs"_qs, w + u"pics"_qs}, w + u"w.zip"_qs},
      {target, u".zip"_qs, {w + u"report.txt"_qs, w + u"other.txt"_qs}, target + u"w.zip"_qs},
      {QString(), u".zip"_qs, {w + u"gone.txt"_qs}, QString()},
      {QString(), u".zip"_qs, {w + u"gone.txt"_qs, w + u"report.txt"_qs}, QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildArchiveName(c.drop, c.ext, c.files), c.expected) << c.files.join(u' ').toStdString();
  }
}

TEST_F(ArchiveNaming, TakenNamesGetACounter) {
  MakeFile(u"w/report.txt"_qs);
  MakeFile(u"w/other.txt"_qs);
  MakeFile(u"w/report.zip"_qs);   // a file of that name
  MakeFolder(u"w/report(2).zip"_qs);  // and a folder
  MakeFolder(u"w/w.zip"_qs);
  const QString w = Path(u"w/"_qs);
  // The counter starts at 2 and passes over files and folders alike: report.zip is a file and
  // report(2).zip a folder, so 3 is the first free number.
  EXPECT_EQ(BuildArchiveName(QString(), u".zip"_qs, {w + u"report.txt"_qs}), w + u"report(3).zip"_qs);
  EXPECT_EQ(BuildArchiveName(QString(), u".zip"_qs, {w + u"report.txt"_qs, w + u"other.txt"_qs}), w + u"w(2).zip"_qs);
}

TEST_F(ArchiveNaming, RootFolderIsNamedAfterItsVolume) {
  const QString name = BuildArchiveName(QString(), u".zip"_qs, {u"/"_qs});
  // The slash and ".zip" alone make 5 characters; more than that means a volume name stands
  // between them.
  EXPECT_TRUE(name.startsWith(u'/') && name.endsWith(u".zip"_qs) && name.size() > 5) << name.toStdString();
  // A single slash shows that the archive lies directly in the root and that the volume's name
  // brought in no further one.
  EXPECT_EQ(name.count(u'/'), 1);
}

TEST_F(ArchiveNaming, ExtractFolderCountsOnlyFolders) {
  MakeFile(u"a/pics.zip"_qs);
  EXPECT_EQ(MakeExtractFolderName(Path(u"a/pics.zip"_qs), QString()), Path(u"a/pics/"_qs));
  MakeFile(u"a/pics"_qs);  // a file of that name does not count
  EXPECT_EQ(MakeExtractFolderName(Path(u"a/pics.zip"_qs), QString()), Path(u"a/pics/"_qs));
  MakeFolder(u"b/pics"_qs);
  MakeFolder(u"b/pics(2)"_qs);
  // This pics.zip is never created: the name is worked out from the path, and only the folders
  // beside it are looked up.
  EXPECT_EQ(MakeExtractFolderName(Path(u"b/pics.zip"_qs), QString()), Path(u"b/pics(3)/"_qs));
  // With a drop folder the counter looks there: "pics" is free as a folder in a, but taken twice
  // in b.
  EXPECT_EQ(MakeExtractFolderName(Path(u"a/pics.zip"_qs), Path(u"b/"_qs)), Path(u"b/pics(3)/"_qs));
}

// An archive without an extension, or named only by one (".zip"), would be
// extracted into a folder of its own path: the next name is taken instead.
TEST_F(ArchiveNaming, ExtractFolderIsNeverTheArchiveItself) {
  MakeFile(u"c/backup"_qs);
  MakeFile(u"c/.zip"_qs);
  MakeFolder(u"d"_qs);
  EXPECT_EQ(MakeExtractFolderName(Path(u"c/backup"_qs), QString()), Path(u"c/backup(2)/"_qs));
  EXPECT_EQ(MakeExtractFolderName(Path(u"c/.zip"_qs), QString()), Path(u"c/.zip(2)/"_qs));
  // Naming the archive's own folder as the drop folder leads to the same clash and the same
  // counter.
  EXPECT_EQ(MakeExtractFolderName(Path(u"c/backup"_qs), Path(u"c/"_qs)), Path(u"c/backup(2)/"_qs));
  // In another folder the plain name cannot be the archive itself, so no counter is added.
  EXPECT_EQ(MakeExtractFolderName(Path(u"c/backup"_qs), Path(u"d/"_qs)), Path(u"d/backup/"_qs));
}

TEST_F(MenuCommands, BitmapBecomesAJpegBesideItOrInTheDropFolder) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  MakeFolder(u"p"_qs);
  MakeFolder(u"target"_qs);
  ASSERT_TRUE(picture.save(Path(u"p/a.bmp"_qs), "BMP"));
  // An older file under the JPEG's name is replaced, not avoided with a counter as archive names
  // are.
  MakeFile(u"p/a.jpg"_qs, "older");
  MakeFile(u"p/not.bmp"_qs, "no picture");
  TContextMenu menu;
  EXPECT_TRUE(SaveBitmapAsJpeg(menu, Path(u"p/a.bmp"_qs)));
  // FF D8 are the bytes every JPEG starts with, so the text written before is gone.
  EXPECT_EQ(TestKit::ReadFile(Path(u"p/a.jpg"_qs).toStdString()).substr(0, 2), "\xFF\xD8");
  EXPECT_FALSE(SaveBitmapAsJpeg(menu, Path(u"p/not.bmp"_qs)));
  // A bitmap that cannot be read must not leave an empty or partial JPEG behind.
  EXPECT_FALSE(QFile::exists(Path(u"p/not.jpg"_qs)));
  menu.DropFolder = Path(u"target/"_qs);
  EXPECT_TRUE(SaveBitmapAsJpeg(menu, Path(u"p/a.bmp"_qs)));
  EXPECT_EQ(QImage(Path(u"target/a.jpg"_qs)).size(), QSize(8, 8));
}

TEST_F(MenuCommands, PromptOpensTheTerminalInTheFolderWithoutACommandLine) {
  SetOption("Cmd", true);
  MakeFolder(u"a&b $(x)"_qs);
  const QString record = Path(u"terminal.txt"_qs);
  const QString terminal = Path(u"terminal.sh"_qs);
  MakeFile(u"terminal.sh"_qs, ("#!/bin/sh\necho \"$#:$(pwd)\" > '" + record + "'\n").toUtf8());
  QFile::setPermissions(terminal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  MenuTest::EnvGuard guard("TERMINAL", terminal.toStdString());
  auto run = MenuTest::RunMenu({Path(u"a&b $(x)"_qs)});
  const QStringList captions = MenuTest::Captions(*run);
  ASSERT_EQ(captions.last(), u"명령 프롬프트(&M)"_qs);
  // The prompt is the last item and numbers count from 0, so its command is the number of captions
  // less one.
  ASSERT_EQ(run->Invoke(static_cast<uint32_t>(captions.size() - 1)), S_OK);
  // The terminal runs on its own after Invoke returns, so its record is awaited for up to 200
  // times 50 ms, 10 seconds.
  for (int i = 0; i < 200 && !QFile::exists(record); ++i) QThread::msleep(50);
  // "0:" means no arguments. The folder's name arrives whole although a shell would act on its
  // "&", blank and "$(x)".
  EXPECT_EQ(TestKit::ReadFile(record.toStdString()), "0:" + Path(u"a&b $(x)"_qs).toStdString() + "\n");
}

}  // namespace
