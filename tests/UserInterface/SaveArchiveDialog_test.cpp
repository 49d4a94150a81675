// The save-archive dialog driven through its widgets: the type follows a
// typed extension, the settings follow the type, existing names are refused.
#include "Exe/Archive/MFConsts.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "TestKit/UiTestKit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace UiTestKit;

namespace {

// Drives TMFSaveDialog through its name field, its lists and accept(), then checks the state this
// leaves in CurrentExt, FileName, VolumeSize and the enabled flags. The list of creatable types
// lives outside the dialog, so the fixture resets it before and after each test, and a test that
// needs another type adds it before building its dialog. Tests that read FileName run the modal
// Execute() with a ModalAnswerer working inside it; the others show the dialog or just build it.
// Refusals are read from a RecordingNotifier that exists before accept() is called.
class SaveArchiveDialog : public UiTest {
 protected:
  SaveArchiveDialog() { ResetCompressExts(); }
  ~SaveArchiveDialog() override { ResetCompressExts(); }
  // Sends real key events after clearing the field, so the dialog sees each partial name on the
  // way, such as "archive.c" before "archive.cab". A failed ASSERT_NE leaves only this helper; the
  // calling test goes on.
  void Type(TMFSaveDialog& dialog, const QString& text) {
    QLineEdit* edit = dialog.FileNameEdit();
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  QStringList Levels(const TMFSaveDialog& dialog) {
    QStringList texts;
    for (int i = 0; i < dialog.LevelCombo->count(); ++i) texts << dialog.LevelCombo->itemText(i);
    return texts;
  }
};

TEST_F(SaveArchiveDialog, TypedExtensionSwitchesTypeAndLevels) {
  TMFSaveDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.CurrentExt, QStringLiteral(".zip"));
  EXPECT_EQ(Levels(dialog).size(), 4);
  EXPECT_TRUE(dialog.CommentButton->isEnabled());

  Type(dialog, QStringLiteral("archive.cab"));
  EXPECT_EQ(dialog.CurrentExt, QStringLiteral(".cab"));
  // The name filters stand in the same order as the creatable types, so an index from
  // IndexOfCompressExt also picks the filter.
  EXPECT_EQ(dialog.selectedNameFilter(), dialog.nameFilters().at(IndexOfCompressExt(QStringLiteral("cab"))));
  // Cab offers a single level, which leaves nothing to choose, and the list is disabled with it.
  EXPECT_EQ(Levels(dialog), QStringList{QStringLiteral("보통")});
  EXPECT_FALSE(dialog.LevelCombo->isEnabled());
  EXPECT_FALSE(dialog.PasswordButton->isEnabled());
  EXPECT_FALSE(dialog.CommentButton->isEnabled());

  // An extension no type holds puts the type list back to the current type.
  Type(dialog, QStringLiteral("archive.txt"));
  // The type before this was .cab, not the initial .zip, so the check tells "keep the current
  // type" from "go back to the default".
  EXPECT_EQ(dialog.CurrentExt, QStringLiteral(".cab"));
  EXPECT_EQ(dialog.selectedNameFilter(), dialog.nameFilters().at(IndexOfCompressExt(QStringLiteral("cab"))));

  // Upper case still finds the type, and CurrentExt takes the list's lower-case form. The four
  // levels return, so the limits cab set do not stick.
  Type(dialog, QStringLiteral("archive.ZIP"));
  EXPECT_EQ(dialog.CurrentExt, QStringLiteral(".zip"));
  EXPECT_EQ(Levels(dialog).size(), 4);
  EXPECT_TRUE(dialog.LevelCombo->isEnabled());
}

// A typed extension of any length that names a creatable type chooses it,
// and the archive keeps the name typed instead of getting ".zip" added.
TEST_F(SaveArchiveDialog, TypedExtensionsOfEveryLengthChooseTheirType) {
  // The folder starts empty, so accept() cannot refuse one of these names as already existing.
  TestKit::TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  const struct {
    const char* ext;
    const char* typed;
  } cases[] = {{"gz", "backup.gz"}, {"bh", "old.bh"}, {"tgz", "src.tgz"}, {"lzh", "a.lzh"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    AddCompressExt(QLatin1String(c.ext));
    TMFSaveDialog dialog;
    dialog.setDirectory(folder);
    // Execute() blocks until the dialog closes, so the typing and the accept() must be set up
    // before it is called.
    ModalAnswerer run([&](QWidget*) {
      Type(dialog, QLatin1String(c.typed));
      EXPECT_EQ(dialog.CurrentExt, u'.' + QLatin1String(c.ext));
      EXPECT_EQ(dialog.selectedNameFilter(), dialog.nameFilters().at(IndexOfCompressExt(QLatin1String(c.ext))));
      dialog.accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, folder + u'/' + QLatin1String(c.typed));
  }
}

TEST_F(SaveArchiveDialog, RarVolumeBoxOnlyWithControlsEnabled) {
  AddCompressExt(QStringLiteral("rar"));
  for (bool enabled : {true, false}) {
    TMFSaveDialog dialog;
    // ControlsEnabled is set before show(). With it off, the level and volume controls stay
    // disabled even for .rar, while the password button is enabled either way.
    dialog.ControlsEnabled = enabled;
    dialog.show();
    // The type is still .zip here, so the volume box is disabled in both passes.
    EXPECT_FALSE(dialog.VolumeCombo->isEnabled());
    EXPECT_EQ(dialog.LevelCombo->isEnabled(), enabled);
    Type(dialog, QStringLiteral("big.rar"));
    EXPECT_EQ(dialog.CurrentExt, QStringLiteral(".rar"));
    EXPECT_EQ(dialog.VolumeCombo->isEnabled(), enabled);
    EXPECT_EQ(dialog.VolumeLabel->isEnabled(), enabled);
    EXPECT_TRUE(dialog.PasswordButton->isEnabled());
    EXPECT_FALSE(dialog.CommentButton->isEnabled());
    dialog.VolumeCombo->setCurrentIndex(3);
    EXPECT_EQ(dialog.VolumeSize, 1457664u);
    // The size can also be typed with a unit: "100K" is 100 * 1024 = 102400 bytes. Setting the box
    // from code works in the disabled pass too.
    dialog.VolumeCombo->setEditText(QStringLiteral("100K"));
    EXPECT_EQ(dialog.VolumeSize, 102400u);
  }
}

TEST_F(SaveArchiveDialog, ExistingNameIsRefused) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.path() + "/old.zip", "x");
  RecordingNotifier notifier;
  TMFSaveDialog dialog;
  dialog.setDirectory(QString::fromStdString(dir.path()));
  dialog.show();
  // Without an extension, accept() completes the name with the current type, giving "old.zip",
  // which exists. The dialog then stays open with the completed name in the field.
  Type(dialog, QStringLiteral("old"));
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(notifier.Informations.size(), 1);
  // The message begins with the full path, which differs from run to run, so only its end is
  // compared.
  EXPECT_TRUE(notifier.Informations[0].endsWith(
      QStringLiteral("old.zip은(는) 이미 있습니다.\r다른 이름을 사용하여 주십시오")));
  EXPECT_EQ(dialog.FileNameEdit()->text(), QStringLiteral("old.zip"));
  Type(dialog, QStringLiteral("new"));
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  // Still one message: the second accept() added none.
  EXPECT_EQ(notifier.Informations.size(), 1) << notifier.Informations.join(QStringLiteral(" / ")).toStdString();
}

TEST_F(SaveArchiveDialog, CompressionLevelTable) {
  // The result depends on the type as well as the index: liStore gives 0 for .zip but 2 for .cab,
  // and liExtra gives 3 for .zip but 2 for .lzh. Index 7 on .zip gives 2, the same as liNormal.
  const struct {
    const char* ext;
    int levelIndex;
    int level;
  } cases[] = {{".zip", liExtra, 3}, {".zip", liNormal, 2}, {".zip", liFast, 1}, {".zip", liStore, 0},
               {".JAR", liStore, 0}, {".rar", liExtra, 3}, {".exe", liFast, 1}, {".cab", liStore, 2},
               {".lzh", liExtra, 2}, {".zip", 7, 2}};
  for (const auto& c : cases) {
    TMFSaveDialog dialog;
    dialog.CurrentExt = QLatin1String(c.ext);
    dialog.SetLevelIndex(c.levelIndex);
    EXPECT_EQ(dialog.GetCompressionLevel(), c.level) << c.ext << " " << c.levelIndex;
  }
}

TEST_F(SaveArchiveDialog, EnsureExtensionTable) {
  // The extension is added unless the name already ends with it in either case. A dot in a folder
  // does not count ("/d.x/a" becomes "/d.x/a.cab"), and a different extension is kept in front of
  // the new one.
  const struct {
    const char* name;
    const char* ext;
    const char* result;
  } cases[] = {{"/d/a", ".zip", "/d/a.zip"},         {"/d/a.ZIP", ".zip", "/d/a.ZIP"},
               {"/d/a.txt", ".zip", "/d/a.txt.zip"}, {"/d.x/a", ".cab", "/d.x/a.cab"},
               {"a.tar", ".tgz", "a.tar.tgz"}};
  for (const auto& c : cases)
    EXPECT_EQ(EnsureExtension(QLatin1String(c.name), QLatin1String(c.ext)), QLatin1String(c.result)) << c.name;
  EXPECT_EQ(IndexOfCompressExt(QString()), -1);
  EXPECT_EQ(IndexOfCompressExt(QStringLiteral(".")), -1);
  EXPECT_EQ(IndexOfCompressExt(QStringLiteral(".ZIP")), IndexOfCompressExt(QStringLiteral("zip")));
  // Shows that the comparison above matched two real positions and not -1 with -1.
  EXPECT_GE(IndexOfCompressExt(QStringLiteral("zip")), 0);
  EXPECT_EQ(IndexOfCompressExt(QStringLiteral("txt")), -1);
}

}  // namespace

namespace {

// The path typed is the path written: a full path keeps its folder whatever
// folder the dialog shows, and "already exists" tests that same path.
TEST_F(SaveArchiveDialog, TypedPathIsThePathWrittenAndCheckedForExistence) {
  TestKit::TempDir shown;
  TestKit::TempDir other;
  TestKit::WriteFile(shown.path() + "/자료.zip", "x");
  TestKit::WriteFile(other.path() + "/있음.zip", "x");
  const QString shownFolder = QString::fromStdString(shown.path());
  const QString otherFolder = QString::fromStdString(other.path());
  // "자료" exists only in the shown folder and "있음" only in the other one. So the same base name
  // passes as a full path into the other folder but is refused when typed bare. The last row is
  // refused because its folder does not exist.
  const struct {
    QString typed;
    QString written;  // empty: refused
  } cases[] = {
      {otherFolder + QStringLiteral("/자료"), otherFolder + QStringLiteral("/자료.zip")},
      {otherFolder + QStringLiteral("/새 압축.zip"), otherFolder + QStringLiteral("/새 압축.zip")},
      {QStringLiteral("보관"), shownFolder + QStringLiteral("/보관.zip")},
      {otherFolder + QStringLiteral("/있음"), QString()},
      {QStringLiteral("자료"), QString()},
      {otherFolder + QStringLiteral("/없는 폴더/a.zip"), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    RecordingNotifier notifier;
    TMFSaveDialog dialog;
    dialog.setDirectory(shownFolder);
    ModalAnswerer run([&](QWidget*) {
      dialog.FileNameEdit()->setText(c.typed);
      dialog.accept();
      // A refused accept() leaves the dialog open, and Execute() would not return without this
      // reject().
      if (dialog.isVisible()) dialog.reject();
    });
    const bool accepted = dialog.Execute();
    EXPECT_EQ(accepted, !c.written.isEmpty());
    if (accepted) {
      EXPECT_EQ(dialog.FileName, c.written);
      EXPECT_TRUE(notifier.Informations.isEmpty());
    } else {
      // The notifier is new for each case, so this counts one message for this refusal alone.
      ASSERT_EQ(notifier.Informations.size(), 1);
    }
  }
}


// A name typed from "~/" lies below the home folder, whatever folder the
// dialog shows, and "already exists" looks there too; "~" alone opens the
// home folder. No folder named "~" is looked for below the folder shown.
TEST_F(SaveArchiveDialog, NameTypedFromTheHomeFolderIsWrittenThere) {
  // Supplies the home folder that "~" must lead to, so the test can place a file there.
  const TestKit::DesktopFoldersGuard desktop;
  TestKit::TempDir shown;
  TestKit::WriteFile(desktop.home() + "/있음.zip", "x");
  const QString home = QString::fromStdString(desktop.home());
  const struct {
    QString typed;
    QString written;  // empty: the dialog stays
    QString folderAfter;
  } cases[] = {
      {QStringLiteral("~/보관"), home + QStringLiteral("/보관.zip"), QString()},
      {QStringLiteral("~/새 압축.zip"), home + QStringLiteral("/새 압축.zip"), QString()},
      {QStringLiteral("~/있음"), QString(), QString()},
      {QStringLiteral("~"), QString(), home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    RecordingNotifier notifier;
    TMFSaveDialog dialog;
    dialog.setDirectory(QString::fromStdString(shown.path()));
    QString folderShown;
    ModalAnswerer run([&](QWidget*) {
      dialog.FileNameEdit()->setText(c.typed);
      dialog.accept();
      // Read after accept() but before reject(), while the dialog still shows the folder that "~"
      // opened.
      folderShown = dialog.directory().absolutePath();
      if (dialog.isVisible()) dialog.reject();
    });
    EXPECT_EQ(dialog.Execute(), !c.written.isEmpty());
    if (!c.written.isEmpty()) {
      EXPECT_EQ(dialog.FileName, c.written);
      EXPECT_TRUE(notifier.Informations.isEmpty());
    } else if (!c.folderAfter.isEmpty()) {
      EXPECT_EQ(folderShown, c.folderAfter);
      // Opening a folder is not a refusal: Execute() returns false only because of the reject(),
      // and no message appears.
      EXPECT_TRUE(notifier.Informations.isEmpty());
    } else {
      ASSERT_EQ(notifier.Informations.size(), 1);
      // The message names the expanded path, which shows that the existence check looked in the
      // home folder.
      EXPECT_TRUE(notifier.Informations[0].startsWith(home + QStringLiteral("/있음.zip")))
          << notifier.Informations[0].toStdString();
    }
  }
}

}  // namespace
