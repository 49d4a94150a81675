// The add-files dialog (its two modes, the picks it returns, the level and
// password rules by archive type, its kept size) and the About box (one
// window at a time, its link).
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Form_About.h"
#include "Exe/UserInterface/Form_FileAdd.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "Exe/UserInterface/Widget.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "TestKit/UiTestKit.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace UiTestKit;

namespace {

// Fixture for the dialog tests. googletest builds a new one for each test, so every test starts
// from its own folder holding a.txt, b.txt and an empty sub.
class FileAddDialog : public UiTest {
 protected:
  FileAddDialog() {
    for (const char* name : {"a.txt", "b.txt"}) {
      QFile file(folder_.filePath(QLatin1String(name)));
      // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot
      // be used in a constructor. The QFile closes itself at the end of each pass.
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("data");
    }
    QDir(folder_.path()).mkdir(QStringLiteral("sub"));
  }

  QString Path(const char* name) const { return folder_.filePath(QLatin1String(name)); }

  // The dialog for an archive in the test folder, shown and listed.
  std::unique_ptr<TFileAdd_Form> Shown(bool SelectOnly, const char* archive) {
    auto form = std::make_unique<TFileAdd_Form>(SelectOnly);
    // Set before show(), so the dialog already knows the archive when it appears. A null archive
    // leaves ArchiveName as the constructor made it.
    if (archive) form->ArchiveName = Path(archive);
    form->show();
    // Handles the events that show() queued, so that callers get a dialog they can read at once.
    QCoreApplication::processEvents();
    return form;
  }

  // Selects the rows whose names are given (".." included).
  static void Pick(TFileAdd_Form& form, const QStringList& names) {
    // The same row number indexes both FileList->Files and the view's model, so the two must stay
    // in the same order. A name that isn't listed is skipped without an error, and the old
    // selection is always dropped first.
    QItemSelectionModel* selection = form.ListView->selectionModel();
    selection->clearSelection();
    for (int row = 0; row < form.FileList->Files.Count(); ++row)
      if (names.contains(form.FileList->Files.Items(row)->Name))
        selection->select(form.ListView->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Brings the buttons in line with the new selection, so a test can check Button_OK as soon as
    // Pick returns.
    form.UpdateButtons();
  }

  // Deletes the folder and its contents when the fixture goes, which is after the dialogs held by
  // the test body are destroyed.
  QTemporaryDir folder_;
};

TEST_F(FileAddDialog, ModesShowTheirOwnControlsAndCaptions) {
  auto add = Shown(false, "data.zip");
  EXPECT_EQ(add->windowTitle(), QStringLiteral("파일 추가..."));
  EXPECT_EQ(add->Button_OK->text(), QStringLiteral("압축(&O)"));
  EXPECT_TRUE(add->ComboBox_DeflateType->isVisible());
  EXPECT_TRUE(add->Button_Password->isVisible());
  EXPECT_FALSE(add->Panel_Info->isVisible());
  EXPECT_EQ(add->ComboBox_DeflateType->currentText(), QStringLiteral("보통"));
  EXPECT_EQ(add->GetCurrentFolder(), QDir(folder_.path()).absolutePath() + u'/');

  auto select = Shown(true, nullptr);
  EXPECT_EQ(select->windowTitle(), QStringLiteral("압축할 파일들 선택..."));
  EXPECT_EQ(select->Button_OK->text(), QStringLiteral("확인"));
  EXPECT_FALSE(select->ComboBox_DeflateType->isVisible());
  EXPECT_FALSE(select->Button_Password->isVisible());
  EXPECT_TRUE(select->Panel_Info->isVisible());
}

TEST_F(FileAddDialog, OkNeedsAPickOtherThanTheParentRow) {
  auto form = Shown(false, "data.zip");
  EXPECT_FALSE(form->Button_OK->isEnabled());
  Pick(*form, {QStringLiteral("..")});
  EXPECT_FALSE(form->Button_OK->isEnabled());
  Pick(*form, {QStringLiteral(".."), QStringLiteral("a.txt")});
  EXPECT_TRUE(form->Button_OK->isEnabled());
  // The parent row with a file never adds the whole parent folder.
  QStringList picks;
  form->GetSelectedFiles(picks);
  EXPECT_EQ(picks, QStringList{Path("a.txt")});
}

TEST_F(FileAddDialog, PicksAreFullPathsOfFilesAndFolders) {
  auto form = Shown(true, "data.zip");
  Pick(*form, {QStringLiteral("sub"), QStringLiteral("b.txt")});
  QStringList picks;
  form->GetSelectedFiles(picks);
  // The order of the picks is not part of the rule, so they are sorted before comparing.
  picks.sort();
  EXPECT_EQ(picks, (QStringList{Path("b.txt"), Path("sub")}));
}

TEST_F(FileAddDialog, LevelAndPasswordFollowTheArchiveType) {
  // options tells whether the type takes a level and a password. DATA.JAR also checks that an
  // upper-case extension is recognised.
  const struct {
    const char* archive;
    bool options;
  } cases[] = {{"data.zip", true}, {"DATA.JAR", true}, {"x.rar", true}, {"data.tar", false}, {"data.lzh", false}};
  for (const auto& c : cases) {
    auto form = Shown(false, c.archive);
    EXPECT_EQ(form->Button_Password->isEnabled(), c.options) << c.archive;
    // Expected level for each combo row: row 0 gives 3 and row 3 gives 0. For types without
    // options the row is ignored and the level is 2, so data.tar with row 0 still gives 2.
    const uint8_t levels[] = {3, 2, 1, 0};
    for (int row = 0; row < 4; ++row) {
      form->ComboBox_DeflateType->setCurrentIndex(row);
      EXPECT_EQ(form->GetCompressionLevel(), c.options ? levels[row] : 2) << c.archive << " row " << row;
    }
  }
}

TEST_F(FileAddDialog, SizeIsKeptAndNeverBelowTheMinimum) {
  {
    auto form = Shown(false, "data.zip");
    EXPECT_EQ(form->size(), QSize(600, 400));
    form->resize(100, 100);
    // Both sides are raised to the minimum: 100 x 100 becomes 450 x 330.
    EXPECT_EQ(form->size(), QSize(450, 330));
    form->resize(640, 480);
  }
  // Read only after the block has destroyed the first dialog. The default of 0 makes a missing key
  // fail the checks below.
  const auto settings = OpenSettings();
  EXPECT_EQ(settings->ReadInteger(QStringLiteral("Add Dialog"), QStringLiteral("Width"), 0), 640);
  EXPECT_EQ(settings->ReadInteger(QStringLiteral("Add Dialog"), QStringLiteral("Height"), 0), 480);
  // Opened in the other mode, which shows that both modes share one kept size.
  auto again = Shown(true, nullptr);
  EXPECT_EQ(again->size(), QSize(640, 480));
}

// Without an archive the picker opens at home the first time, then where
// the user left it; an archive's own folder comes first.
TEST_F(FileAddDialog, StartsAtHomeThenWhereTheUserLeftIt) {
  TestKit::DesktopFoldersGuard home;
  const QString homeFolder = QDir::homePath() + u'/';
  {
    auto first = Shown(true, nullptr);
    EXPECT_EQ(first->GetCurrentFolder(), homeFolder);
    // The path box shows the folder without the trailing slash that GetCurrentFolder adds.
    EXPECT_EQ(first->ComboBox->currentText(), QDir::homePath());
    first->FileList->Show(Path("sub"));
  }
  // The temporary dialog is gone at the end of the statement. The next line then shows that an
  // archive's folder wins over the remembered sub.
  EXPECT_EQ(Shown(true, nullptr)->GetCurrentFolder(), Path("sub") + u'/');
  EXPECT_EQ(Shown(false, "data.zip")->GetCurrentFolder(), QDir(folder_.path()).absolutePath() + u'/');
  // A remembered folder that is gone gives home again.
  OpenSettings()->WriteString(QStringLiteral("Add Dialog"), QStringLiteral("Path"), Path("gone"));
  EXPECT_EQ(Shown(true, nullptr)->GetCurrentFolder(), homeFolder);
}

// A folder path typed into the path box and confirmed with Enter is shown,
// as a user types it: the keys go to the box, and the dialog's default
// button, on because a file is picked, does not take the Enter.
TEST_F(FileAddDialog, EnterInThePathBoxShowsTheTypedFolder) {
  // Gives sub an entry of its own, so the final check proves that the list was refilled and not
  // just the path changed.
  QFile inner(Path("sub/inner.txt"));
  ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
  inner.close();
  auto form = Shown(false, "data.zip");
  Pick(*form, {QStringLiteral("a.txt")});
  // Precondition of the test: with OK disabled, Enter could not trigger it and the checks below
  // would prove nothing.
  ASSERT_TRUE(form->Button_OK->isEnabled());
  form->ComboBox->setFocus();
  // With the old path selected, the typed keys replace it instead of being added to it.
  form->ComboBox->lineEdit()->selectAll();
  QTest::keyClicks(form->ComboBox, Path("sub"));
  QTest::keyClick(form->ComboBox, Qt::Key_Return);
  EXPECT_TRUE(form->isVisible());
  // Accepting would hide the dialog and set the result to 1, so visible with 0 means that Enter
  // stayed in the path box.
  EXPECT_EQ(form->result(), 0);
  EXPECT_EQ(form->GetCurrentFolder(), Path("sub") + u'/');
  EXPECT_EQ(form->ComboBox->currentText(), Path("sub"));
  QStringList listed;
  for (int row = 0; row < form->FileList->Files.Count(); ++row) listed << form->FileList->Files.Items(row)->Name;
  EXPECT_TRUE(listed.contains(QStringLiteral("inner.txt"))) << listed.join(u',').toStdString();
}

TEST_F(FileAddDialog, PasswordButtonReplacesThePassword) {
  auto form = Shown(false, "data.zip");
  form->Password = "old";
  {
    // Created before the click, since the answer must be ready when the modal dialog opens.
    // Rejecting it has to leave the old password in place.
    ModalAnswerer cancel([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    form->Button_PasswordClick();
  }
  EXPECT_EQ(form->Password, QByteArray("old"));
  {
    ModalAnswerer confirm([](QWidget* dialog) {
      for (const char* edit : {"Edit_Password1", "Edit_Password2"})
        Child<QLineEdit>(dialog, QLatin1String(edit))->setText(QStringLiteral("new"));
      Click(dialog, QStringLiteral("Button_OK"));
    });
    form->Button_PasswordClick();
  }
  EXPECT_EQ(form->Password, QByteArray("new"));
}

class AboutBox : public UiTest {
 protected:
  // Runs even when an ASSERT ends a test early. The window and the opener outlive a single test,
  // and the opener may hold a lambda that refers to a local of the test body, so both are reset
  // here.
  ~AboutBox() override {
    FreeAboutForm();
    SetHomepageOpener(nullptr);
  }
};

TEST_F(AboutBox, OneWindowAtATimeAndClosingForgetsIt) {
  ShowAboutForm();
  TAbout_Form* first = AboutFormInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(first->isModal());
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(first->windowTitle(), QStringLiteral("Mofra 4"));
  EXPECT_EQ(first->Label_Version->text(), GetVersionText());
  // Hiding is not closing: the instance remains, and the next ShowAboutForm must bring back the
  // same window.
  first->hide();
  ShowAboutForm();
  EXPECT_EQ(AboutFormInstance(), first);
  EXPECT_TRUE(first->isVisible());
  QTest::mouseClick(first->Button, Qt::LeftButton);
  // The closed window is deleted through a deferred delete, which plain event processing outside
  // an event loop doesn't carry out, so it is sent explicitly. After this, first must not be used.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(AboutFormInstance(), nullptr);
}

TEST_F(AboutBox, LinkOpensTheHomePage) {
  QStringList opened;
  SetHomepageOpener([&](const QString& url) { opened << url; });
  ShowAboutForm();
  QTest::mouseClick(AboutFormInstance()->Label_Homepage, Qt::LeftButton);
  // Comparing the whole list also checks that one click opens the address exactly once.
  EXPECT_EQ(opened, QStringList{QString::fromUtf16(kHomepageAddress)});
}

}  // namespace
