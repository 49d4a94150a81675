// The marked-folder dialog: its two modes and saved size, the random pick,
// unique names, and the answers of a single click and of change mode.
#include "Menu/DllConsts.h"
#include "Menu/MofraFolder_Frm.h"
#include "Menu/NewFolders.h"
#include "MenuTestKit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

namespace {

using UiTestKit::ModalAnswerer;

// Runs the marked-folder dialog either as a bare form or through Show, which hands it a set of
// fields and gives back what the user left in them. Settings link the forms of one test: a form
// that goes away leaves its mode and height for the next one. The icon library comes from the
// build folder, so the icon count, captions and numbers expected below are those of that library.
class MofraFolderDialog : public MenuTest::DrawingTest {
 protected:
  MofraFolderDialog() { FolderIconLibraryPath() = QStringLiteral(MOFRA_BUILD_DIR "/MfIcons"); }
  // A test may install a picker whose lambda holds a reference to a local of its body. That local
  // is gone by now, so the picker has to go as well.
  ~MofraFolderDialog() override { SetFolderIconRandom(nullptr); }

  // What the dialog is given and answers.
  struct Fields {
    // The tests fill these by position: name, tip, icon, confirm. ShowMofraFolderDialog takes them
    // in another order, which Show sorts out.
    QString name;
    QString tip;
    int icon = 0;
    bool confirm = false;
  };
  // Returns whether the dialog was accepted; the answers come back in f, which a cancelled dialog
  // must leave as it was.
  bool Show(bool changeMode, Fields& f) {
    return ShowMofraFolderDialog(nullptr, Path(u"parent/"_qs), f.icon, changeMode, f.confirm, f.tip, f.name);
  }
};

TEST_F(MofraFolderDialog, TheLibraryGivesTheIconsAndCaptions) {
  TMofraFolder_Form form;
  // An icon's number is its row plus this 3: row 2 gives icon 5 and row 4 gives icon 7 in the
  // tests below.
  EXPECT_EQ(form.FirstIconNumber, 3);
  ASSERT_EQ(form.ListView->count(), 40);
  EXPECT_EQ(form.ListView->item(0)->text(), u"문서"_qs);
  EXPECT_EQ(form.windowTitle(), u"Mofra 폴더 만들기"_qs);
  EXPECT_FALSE(form.DetailMode());
  EXPECT_EQ(form.Button_Detail->text(), u"자세히 >>"_qs);
}

TEST_F(MofraFolderDialog, DetailModeAddsThePanelAndTheSavedHeightStaysCompact) {
  int compact = 0;
  {
    TMofraFolder_Form form;
    compact = form.height();
    form.Button_DetailClick();
    EXPECT_TRUE(form.DetailMode());
    EXPECT_EQ(form.Button_Detail->text(), u"자세히 <<"_qs);
    EXPECT_EQ(form.height(), compact + 80);
  }
  // One round would not do: if the height with the panel were saved, every new form would add
  // another 80 to it, so a later round would exceed compact + 80.
  for (int round = 0; round < 3; ++round) {
    TMofraFolder_Form form;
    EXPECT_TRUE(form.DetailMode());
    EXPECT_EQ(form.height(), compact + 80) << round;
  }
  EXPECT_EQ(OpenSettings()->ReadInteger(u"MofraFolderWindow"_qs, u"Height"_qs, 0), compact);
  EXPECT_TRUE(OpenSettings()->ReadBool(u"MofraFolderWindow"_qs, u"Detail"_qs, false));
}

TEST_F(MofraFolderDialog, RandomPicksSpareTheLastFiveIcons) {
  // Five icons are held back only where at least one is left to pick: 6 gives 1, but 5 stays 5
  // instead of dropping to 0.
  const struct {
    int icons;
    int candidates;
  } cases[] = {{40, 35}, {6, 1}, {5, 5}, {1, 1}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(RandomIconCandidates(c.icons), c.candidates) << c.icons;

  MainOptions().MofraFolderRandom = true;
  MakeFolder(u"parent/사진"_qs);
  int bound = -1;
  // Stands in for the random number: it notes the bound it was asked for and picks row 1, so the
  // icon is 1 + 3 = 4.
  SetFolderIconRandom([&bound](int b) {
    bound = b;
    return 1;
  });
  // Every field starts with a value the random pick has to replace, the tip and the confirmation
  // included.
  Fields f{u"새 폴더"_qs, u"old"_qs, 0, true};
  ASSERT_TRUE(Show(false, f));
  EXPECT_EQ(bound, 35);
  EXPECT_EQ(f.name, u"사진 (2)"_qs);
  EXPECT_EQ(f.icon, 4);
  EXPECT_TRUE(f.tip.isEmpty());
  EXPECT_FALSE(f.confirm);
}

TEST_F(MofraFolderDialog, UniqueNamesSkipFoldersAndFiles) {
  MakeFolder(u"u/x"_qs);
  MakeFile(u"u/x (2)"_qs);
  QString name = u"x"_qs;
  // The folder takes "x" and the file takes "x (2)", so the first free name is "x (3)". With true
  // as the last argument the name stays, taken or not.
  MakeUniqueFolderName(Path(u"u/"_qs), name, false);
  EXPECT_EQ(name, u"x (3)"_qs);
  name = u"x"_qs;
  MakeUniqueFolderName(Path(u"u/"_qs), name, true);
  EXPECT_EQ(name, u"x"_qs);
  name = u"free"_qs;
  MakeUniqueFolderName(Path(u"u/"_qs), name, false);
  EXPECT_EQ(name, u"free"_qs);
}

TEST_F(MofraFolderDialog, ASingleClickInCompactModeNamesTheFolderAfterTheIcon) {
  MakeFolder(u"parent/음악"_qs);
  ModalAnswerer answer([](QWidget* dialog) {
    auto* list = UiTestKit::Child<QListWidget>(dialog, u"ListView"_qs);
    // Selecting a row by code does not emit itemClicked, so the click is sent by hand. No button
    // is pressed: the click alone must accept the dialog.
    list->setCurrentRow(2);
    emit list->itemClicked(list->currentItem());
  });
  Fields f{u"새 폴더"_qs, QString(), 0, false};
  ASSERT_TRUE(Show(false, f));
  EXPECT_EQ(f.name, u"음악 (2)"_qs);
  EXPECT_EQ(f.icon, 5);
  EXPECT_NE(AnimationStartPoint(), QPoint(-1, -1));
}

TEST_F(MofraFolderDialog, ChangeModeKeepsTheNameAndTakesTheOtherFields) {
  ModalAnswerer answer([](QWidget* dialog) {
    EXPECT_FALSE(UiTestKit::Child<QLineEdit>(dialog, u"Edit_FolderName"_qs)->isEnabled());
    UiTestKit::Click(dialog, u"Button_Detail"_qs);
    // In detail mode a selected row neither closes the dialog nor renames the folder; the OK
    // button below ends it.
    UiTestKit::Child<QListWidget>(dialog, u"ListView"_qs)->setCurrentRow(4);
    UiTestKit::Child<QLineEdit>(dialog, u"Edit_FolderHint"_qs)->setText(u"새 설명"_qs);
    UiTestKit::Child<QCheckBox>(dialog, u"CheckBox_ConfDelete"_qs)->setChecked(true);
    UiTestKit::Click(dialog, u"Button_OK"_qs);
  });
  Fields f{u"내 폴더"_qs, QString(), 0, false};
  ASSERT_TRUE(Show(true, f));
  EXPECT_EQ(f.name, u"내 폴더"_qs);
  EXPECT_EQ(f.icon, 7);
  EXPECT_EQ(f.tip, u"새 설명"_qs);
  EXPECT_TRUE(f.confirm);
}

TEST_F(MofraFolderDialog, CancelChangesNothing) {
  // Whatever host loaded the library, the toolkit's own texts of the dialog
  // (its edit boxes' context menus, its question boxes) are Korean.
  QString ok;
  ModalAnswerer answer([&](QWidget* dialog) {
    // The box is never shown. It is built while the dialog is open, just to read the caption the
    // toolkit gives its OK button.
    ok = QMessageBox(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok, dialog).button(QMessageBox::Ok)->text();
    UiTestKit::Click(dialog, u"Button_Cancel"_qs);
  });
  Fields f{u"n"_qs, u"t"_qs, 9, false};
  EXPECT_FALSE(Show(false, f));
  EXPECT_EQ(f.name, u"n"_qs);
  EXPECT_EQ(f.icon, 9);
  EXPECT_EQ(f.tip, u"t"_qs);
  EXPECT_EQ(ok, u"확인"_qs);
}

}  // namespace
