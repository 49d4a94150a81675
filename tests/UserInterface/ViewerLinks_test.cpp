// The viewer-link dialog and the options dialog's page of links.
#include "Exe/Archive/Options_Main.h"
#include "Exe/UserInterface/Form_AddViewer.h"
#include "Exe/UserInterface/Form_Options.h"
#include "TestKit/UiTestKit.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace UiTestKit;

namespace {

using ViewerLinks = UiTest;

// Fills the next viewer dialog and presses OK.
ModalAnswerer* AnswerViewer(const QString& ext, const QString& program) {
  // The caller owns the answerer, and the tests here hold it in a unique_ptr across the call that
  // opens the dialog. The texts are captured by value because the lambda runs after this function
  // has returned.
  return new ModalAnswerer([ext, program](QWidget* dialog) {
    auto* form = qobject_cast<TAddViewer_Form*>(dialog);
    // A failed ASSERT leaves only the lambda; the test that opened the dialog goes on.
    ASSERT_NE(form, nullptr);
    // setText changes even a disabled field, so this check keeps the answer to what a user could
    // enter.
    if (form->Edit_Ext->isEnabled()) form->Edit_Ext->setText(ext);
    form->Edit_Exe->setText(program);
    // click() does nothing on a disabled button, so both fields must hold text by now.
    form->Button_OK->click();
  });
}

TEST_F(ViewerLinks, TypedExtensionsAreUpperCaseWithoutRefusedCharacters) {
  TAddViewer_Form form;
  form.show();
  QTest::keyClicks(form.Edit_Ext, QStringLiteral("zip"));
  EXPECT_EQ(form.Edit_Ext->text(), QStringLiteral("ZIP"));
  // Of these twelve keystrokes only the x gets through, as X. The eleven before it, the space
  // included, leave the text as it was.
  QTest::keyClicks(form.Edit_Ext, QStringLiteral(". */:<>?\\|\"x"));
  EXPECT_EQ(form.Edit_Ext->text(), QStringLiteral("ZIPX"));
  // Refusing characters must not swallow editing keys.
  QTest::keyClick(form.Edit_Ext, Qt::Key_Backspace);
  EXPECT_EQ(form.Edit_Ext->text(), QStringLiteral("ZIP"));
}

TEST_F(ViewerLinks, OkIsEnabledWhileBothFieldsHoldText) {
  TAddViewer_Form form;
  EXPECT_FALSE(form.Button_OK->isEnabled());
  // The button has to follow setText as well as typing, because AnswerViewer clicks OK straight
  // after filling the fields that way.
  form.Edit_Ext->setText(QStringLiteral("TXT"));
  EXPECT_FALSE(form.Button_OK->isEnabled());
  form.Edit_Exe->setText(QStringLiteral("/usr/bin/true"));
  EXPECT_TRUE(form.Button_OK->isEnabled());
  form.Edit_Ext->clear();
  EXPECT_FALSE(form.Button_OK->isEnabled());
}

TEST_F(ViewerLinks, PastedExtensionLosesItsDotAndIsUpperCased) {
  // setText sends no key events, so the dot and the lower case reach the field in a way that
  // typing does not; they must be gone by the time AddViewer returns.
  std::unique_ptr<ModalAnswerer> answer(AnswerViewer(QStringLiteral(".zip"), QStringLiteral("/usr/bin/unzip")));
  QString ext, program;
  ASSERT_TRUE(AddViewer(ext, program));
  EXPECT_EQ(answer->SeenTitle(), QStringLiteral("새 뷰어 연결"));
  EXPECT_EQ(ext, QStringLiteral("ZIP"));
  EXPECT_EQ(program, QStringLiteral("/usr/bin/unzip"));
}

TEST_F(ViewerLinks, EditKeepsTheExtension) {
  std::unique_ptr<ModalAnswerer> answer(AnswerViewer(QStringLiteral("OTHER"), QStringLiteral("/usr/bin/new")));
  QString ext = QStringLiteral("TXT"), program = QStringLiteral("/usr/bin/old");
  ASSERT_TRUE(EditViewer(ext, program));
  EXPECT_EQ(answer->SeenTitle(), QStringLiteral("뷰어 연결 편집"));
  EXPECT_EQ(ext, QStringLiteral("TXT"));
  EXPECT_EQ(program, QStringLiteral("/usr/bin/new"));
}

// Programs have no extension here: the chooser offers every file and takes an
// executable one, whatever the length of its path.
TEST_F(ViewerLinks, ProgramChooserOffersEveryFileAndTakesAnExecutable) {
  TestKit::TempDir dir;
  // Each name stays under the usual limit of 255 bytes for one name, while the path passes 200 + 1
  // + 120 = 321 characters even before the temporary folder is counted.
  const std::string folder = dir.file(std::string(200, 'd'));
  const std::string program = folder + "/" + std::string(120, 'p');
  TestKit::WriteFile(program, "#!/bin/sh\n");
  chmod(program.c_str(), 0755);
  TAddViewer_Form form;
  QStringList filters;
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* chooser = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(chooser, nullptr);
    // Copied out because the checks run after the chooser has closed.
    filters = chooser->nameFilters();
    ChooseFile(chooser, QString::fromStdString(program));
    // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(chooser, "accept");
  });
  form.Button_BrowseClick();
  EXPECT_EQ(filters, QStringList{QStringLiteral("프로그램(*.exe) (*)")});
  EXPECT_EQ(form.Edit_Exe->text(), QString::fromStdString(program));
}

// Opens the options dialog over one stored link, so row 0 is TXT when a test starts. form is
// declared after notifier and desktop and is therefore destroyed before them, while both are still
// in place.
class ViewerPage : public UiTest {
 protected:
  RecordingNotifier notifier;
  TestKit::DesktopFoldersGuard desktop;
  std::unique_ptr<TOptions_Form> form;

  ViewerPage() {
    // The link goes into memory and into storage before the dialog is built, so the page shows it
    // and a later LoadViewers can bring it back.
    ViewerList() = {{QStringLiteral("TXT"), QStringLiteral("/usr/bin/editor")}};
    SaveViewers();
    form = std::make_unique<TOptions_Form>();
  }
  // findChild looks children up by object name and returns null when none matches, so the names
  // used with these two helpers must stay equal to the dialog's.
  QTreeWidget* List() { return form->findChild<QTreeWidget*>(QStringLiteral("ListView_Viewers")); }
  QPushButton* Button(const char* name) { return form->findChild<QPushButton*>(QLatin1String(name)); }
};

TEST_F(ViewerPage, ListsTheLinksWithTheirTypeNames) {
  QTreeWidget* list = List();
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("확장명"));
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("TXT"));
  EXPECT_FALSE(list->topLevelItem(0)->text(1).isEmpty());
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("/usr/bin/editor"));
  // No row is selected yet, so there is no link to edit or delete.
  EXPECT_FALSE(Button("Button_EditViewer")->isEnabled());
  EXPECT_FALSE(Button("Button_DeleteViewer")->isEnabled());
}

TEST_F(ViewerPage, DuplicateExtensionIsRefusedExactly) {
  {
    // The block ends this answerer before the next one is made, so only one waits for a dialog at
    // a time.
    std::unique_ptr<ModalAnswerer> answer(AnswerViewer(QStringLiteral("TXT"), QStringLiteral("/bin/other")));
    Button("Button_AddViewer")->click();
  }
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("이미 등록된 확장명입니다.")});
  EXPECT_EQ(List()->topLevelItemCount(), 1);
  {
    std::unique_ptr<ModalAnswerer> answer(AnswerViewer(QStringLiteral("zip"), QStringLiteral("/bin/unzip")));
    Button("Button_AddViewer")->click();
  }
  EXPECT_EQ(List()->topLevelItemCount(), 2);
  EXPECT_EQ(List()->topLevelItem(1)->text(0), QStringLiteral("ZIP"));
}

TEST_F(ViewerPage, EditingChangesOnlyTheProgramAndDeletingTheLastDisablesTheButtons) {
  List()->topLevelItem(0)->setSelected(true);
  List()->setCurrentItem(List()->topLevelItem(0));
  EXPECT_TRUE(Button("Button_EditViewer")->isEnabled());
  {
    // The empty extension must not reach the dialog, where it would disable OK. AnswerViewer skips
    // the disabled field, and the row keeps TXT.
    std::unique_ptr<ModalAnswerer> answer(AnswerViewer(QString(), QStringLiteral("/usr/bin/viewer")));
    Button("Button_EditViewer")->click();
  }
  EXPECT_EQ(List()->topLevelItem(0)->text(0), QStringLiteral("TXT"));
  EXPECT_EQ(List()->topLevelItem(0)->text(2), QStringLiteral("/usr/bin/viewer"));
  Button("Button_DeleteViewer")->click();
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  EXPECT_FALSE(Button("Button_EditViewer")->isEnabled());
  EXPECT_FALSE(Button("Button_DeleteViewer")->isEnabled());
}

TEST_F(ViewerPage, OkStoresTheLinksAndCancelDiscardsThem) {
  {
    std::unique_ptr<ModalAnswerer> answer(AnswerViewer(QStringLiteral("7z"), QStringLiteral("/bin/seven")));
    Button("Button_AddViewer")->click();
  }
  form->reject();
  form.reset();
  // If a.7z had a program after this reload, the rejected dialog would have stored its link.
  LoadViewers();
  EXPECT_EQ(GetViewer(QStringLiteral("a.7z")), QString());

  form = std::make_unique<TOptions_Form>();
  {
    std::unique_ptr<ModalAnswerer> answer(AnswerViewer(QStringLiteral("7z"), QStringLiteral("/bin/seven")));
    Button("Button_AddViewer")->click();
  }
  form->ApplyOptions();
  form.reset();
  // Emptying the list first proves that the links found below came from storage and not from
  // memory.
  ViewerList().clear();
  LoadViewers();
  EXPECT_EQ(GetViewer(QStringLiteral("a.7z")), QStringLiteral("/bin/seven"));
  // The link is held as TXT, so the lookup ignores the case of the file's extension.
  EXPECT_EQ(GetViewer(QStringLiteral("b.txt")), QStringLiteral("/usr/bin/editor"));
}

// "=" is no refused character of an extension: a link whose extension holds
// one comes back after a restart as it was stored, and no other extension
// takes its program.
TEST_F(ViewerPage, AnExtensionHoldingAnEqualsSignComesBackAsStored) {
  {
    std::unique_ptr<ModalAnswerer> answer(AnswerViewer(QStringLiteral("t=x"), QStringLiteral("/bin/prog")));
    Button("Button_AddViewer")->click();
  }
  EXPECT_EQ(List()->topLevelItem(1)->text(0), QStringLiteral("T=X"));
  form->Button_OK->click();
  form.reset();
  ViewerList().clear();
  // Dropping the dialog and the list and then loading the options plays the restart.
  LoadOptions(0);
  ASSERT_EQ(ViewerList().size(), 2);
  // T=X comes first now although the page showed it in row 1: the order of adding does not survive
  // the reload.
  EXPECT_EQ(ViewerList()[0].Ext, QStringLiteral("T=X"));
  EXPECT_EQ(ViewerList()[0].Program, QStringLiteral("/bin/prog"));
  EXPECT_EQ(GetViewer(QStringLiteral("a.t=x")), QStringLiteral("/bin/prog"));
  // If a stored line T=X=/bin/prog were split at its first equals sign, extension T would get the
  // program X=/bin/prog, and this lookup would find it.
  EXPECT_EQ(GetViewer(QStringLiteral("a.t")), QString());
  EXPECT_EQ(GetViewer(QStringLiteral("b.txt")), QStringLiteral("/usr/bin/editor"));
}

}  // namespace
