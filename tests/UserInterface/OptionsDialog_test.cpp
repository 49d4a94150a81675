// The options dialog: what its pages show, what OK stores, what Cancel keeps,
// the handlers of its pages and the push into a running main window.
#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/FileAssociations.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/Options_Columns.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/UserInterface/ColorButton.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/Form_Options.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_TreeViewListView.h"
#include "Exe/UserInterface/Widget.h"
#include "Exe/Archive/Utils.h"
#include "Platform/Registry.h"
#include "TestKit/UiTestKit.h"
#include "WidgetTestSkin.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <sys/stat.h>

#include <algorithm>

using namespace UiTestKit;

namespace {

// Drives the options form through its real controls and checks each result in the global options,
// the settings file, the file associations or a running main window. A test usually prepares the
// stored or in-memory state, builds a TOptions_Form, changes controls found by object name, and
// leaves by OK, Cancel or a direct ApplyOptions call. State has to be in place before the form is
// built, since the controls are filled from it by then. The fixture puts back the globals it
// redirects, and a derived fixture adds an open main window. The last test stands apart and checks
// only how a shape widget computes its rectangle.
class OptionsDialog : public UiTest {
 protected:
  // Keeps the texts of messages in Informations and of questions in Questions, and replies to
  // questions from Answers, so a test can both steer the dialog and read what it said.
  RecordingNotifier notifier;
  TestKit::DesktopFoldersGuard desktop;
  TestKit::TempDir programDir;
  // Counts association change notices. Tests use it to show that merely ticking boxes announces
  // nothing and that one OK announces once.
  int notices = 0;

  OptionsDialog() {
    // The callback captures this fixture, so the destructor has to clear it; a notice arriving
    // later would otherwise increment a counter that no longer exists.
    SetAssociationChangeNotice([this] { ++notices; });
    // Associations made by these tests point at this one-line script, marked executable, so they
    // do not depend on an installed program.
    TestKit::WriteFile(programDir.file("Mofra"), "#!/bin/sh\n");
    chmod(programDir.file("Mofra").c_str(), 0755);
    SetAssociationProgram(QString::fromStdString(programDir.file("Mofra")));
    // The column sets are globals that outlive a form, so a choice applied by one test would
    // otherwise show up in the next.
    ResetColumnSets();
  }
  ~OptionsDialog() override {
    // Reset here and not in the test that sets it, so the flag is cleared even when a failed
    // ASSERT leaves that test early.
    InstallMode = false;
    SetAssociationChangeNotice(nullptr);
    SetAssociationProgram(QString());
  }

  // The name has to match the form's object name letter for letter, including spellings such as
  // CheckBox_Preveiw.
  template <typename T>
  static T* Find(QWidget* form, const char* name) {
    return Child<T>(form, QLatin1String(name));
  }
  static QString StoredOption(const char* name) {
    return OpenSettings()->ReadString(QStringLiteral("Options"), QLatin1String(name), QStringLiteral("<none>"));
  }
  // A click on the text of a check-list item.
  static void ClickItemText(QListWidget* box, int row) {
    // The rectangle is in viewport coordinates, which is why the click goes to the viewport. Sixty
    // pixels from the left edge lies past the check mark, so the list's own check handling is not
    // what toggles the item. The page must be shown first for the layout to be real.
    const QRect rect = box->visualItemRect(box->item(row));
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 60, rect.center().y()));
  }
  static bool Checked(QListWidget* box, int row) { return box->item(row)->checkState() == Qt::Checked; }
};

// The order matters beyond looks: other tests pass constants such as opWidget straight to
// setCurrentIndex, so a moved page would send them to the wrong tab.
TEST_F(OptionsDialog, FrameHasTenPagesInOrder) {
  TOptions_Form form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Mofra 환경 설정"));
  EXPECT_EQ(form.size(), QSize(632, 453));
  const char16_t* captions[] = {u"탐색기 메뉴", u"아이콘 연결", u"미리 보기", u"위젯", u"압축",
                                u"도구 모음", u"탐색창", u"파일 목록", u"뷰어 연결", u"기타 설정"};
  const char* names[] = {"TabSheet_ExplorerMenu", "TabSheet_ShellLink", "TabSheet_Preview", "TabSheet_Widget",
                         "TabSheet_Archive", "TabSheet_Toolbars", "TabSheet_ExplorerWindow", "TntTabSheet1",
                         "TabSheet_ViewerLink", "TabSheet_ETC"};
  ASSERT_EQ(form.PageControl->count(), 10);
  for (int page = 0; page < 10; ++page) {
    EXPECT_EQ(form.PageControl->tabText(page), QString::fromUtf16(captions[page]));
    EXPECT_EQ(form.PageControl->widget(page)->objectName(), QLatin1String(names[page]));
  }
  // One row for each extension entry. Later tests rely on this and use a row number as an index
  // into ExtInfos.
  EXPECT_EQ(Find<QListWidget>(&form, "ListView_Icons")->count(), ExtInfoCount);
}

TEST_F(OptionsDialog, CancelAndEscapeChangeNothingButThePalettes) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Esc" : "Cancel");
    // Each pass starts from the same defaults, so the Esc pass cannot inherit anything from the
    // Cancel pass.
    ResetMainOptions();
    const TMainOptions before = MainOptions();
    {
      // The inner scope destroys the form before the checks, so anything written while it closes
      // or is destroyed is caught too.
      TOptions_Form form;
      form.show();
      Find<QCheckBox>(&form, "CheckBox_TaskAnimation")->setChecked(false);
      Find<QRadioButton>(&form, "RadioButton_DeflateType0")->setChecked(true);
      Find<QListWidget>(&form, "ListView_Icons")->item(0)->setCheckState(Qt::Checked);
      form.ColorButtons[0]->CustomColors[0] = QStringLiteral("ColorA=00123456");
      if (escape)
        QTest::keyClick(&form, Qt::Key_Escape);
      else
        form.Button_Cancel->click();
      EXPECT_EQ(form.result(), QDialog::Rejected);
    }
    EXPECT_EQ(MainOptions().TaskAnimation, before.TaskAnimation);
    EXPECT_EQ(MainOptions().DefaultDeflateType, before.DefaultDeflateType);
    EXPECT_EQ(StoredOption("TaskAnimation"), QStringLiteral("<none>"));
    EXPECT_FALSE(IsAssociated(ExtInfos[0].Ext));
    // Palette edits survive a rejected dialog. The edited ColorA comes first and the untouched
    // ColorB follows with its initial value, separated by a carriage return and line feed.
    EXPECT_TRUE(OpenSettings()
                    ->ReadString(QStringLiteral("ColorButtonCustomColors"), QStringLiteral("PreviewColor"), QString())
                    .startsWith(QStringLiteral("ColorA=00123456\r\nColorB=FFFFFFFF")));
    // Six palettes are stored although one was edited, and the second pass still finds six, so the
    // same keys are written again and none are added.
    EXPECT_EQ(OpenSettings()->ReadSection(QStringLiteral("ColorButtonCustomColors")).size(), 6);
  }
  EXPECT_EQ(notices, 0);
}

TEST_F(OptionsDialog, LastUsedLevelStoresTrueAndNormal) {
  // Set in memory only. With nothing stored under that name the form still shows it, and "fast"
  // selects button 1.
  MainOptions().DefaultDeflateType = QStringLiteral("fast");
  TOptions_Form form;
  EXPECT_TRUE(Find<QRadioButton>(&form, "RadioButton_DeflateType1")->isChecked());
  Find<QRadioButton>(&form, "RadioButton_DeflateTypeLast")->setChecked(true);
  form.ApplyOptions();
  // Choosing the last-used level sets its own flag and also replaces the fixed level: the earlier
  // "fast" is not kept, "normal" is stored in its place.
  EXPECT_TRUE(MainOptions().LastDeflateType);
  EXPECT_EQ(StoredOption("LastDeflateType"), QStringLiteral("1"));
  EXPECT_EQ(StoredOption("DefaultDeflateType"), QStringLiteral("normal"));
}

// The two pages do not offer the same levels. "store" has a button on the archive page, but on the
// explorer page it falls back to button 2, the normal one, just as "bogus" does on both pages.
TEST_F(OptionsDialog, LevelWordsSelectTheirButtonsAndAnyOtherShowsNormal) {
  const struct {
    const char* word;
    const char* button;
    const char* explorerButton;
  } cases[] = {{"extra", "RadioButton_DeflateType3", "RadioButton_ExplorerDeflateType3"},
               {"store", "RadioButton_DeflateType0", "RadioButton_ExplorerDeflateType2"},
               {"bogus", "RadioButton_DeflateType2", "RadioButton_ExplorerDeflateType2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // LastDeflateType is stored as 0 so that the level word, and not the last-used choice, decides
    // which button is checked.
    OpenSettings()->WriteValues(QStringLiteral("Options"), {{QStringLiteral("DefaultDeflateType"), QLatin1String(c.word)},
                                                            {QStringLiteral("ExplorerDeflateType"), QLatin1String(c.word)},
                                                            {QStringLiteral("LastDeflateType"), QStringLiteral("0")}});
    TOptions_Form form;
    EXPECT_TRUE(Find<QRadioButton>(&form, c.button)->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(&form, c.explorerButton)->isChecked());
    form.ApplyOptions();
    // A known word is stored back unchanged, while "bogus" becomes "normal". Wrapping one side in
    // std::string compares the text; two plain pointers would compare addresses.
    EXPECT_EQ(StoredOption("DefaultDeflateType"), QLatin1String(c.word == std::string("bogus") ? "normal" : c.word));
  }
  EXPECT_EQ(StoredOption("ExplorerDeflateType"), QStringLiteral("normal"));
}

// "없는 파일은" shows the stored choice; a value the list does not hold
// (an edited or damaged settings file) shows as "그냥 보이기", what the
// recent-archives menu does with it, and OK stores that choice.
TEST_F(OptionsDialog, MissingFileChoiceOutsideTheListShowsAsShownEnabled) {
  // The list holds choices 0 to 2. The numbers 7 and -1 lie outside it and show as 2, whereas "x"
  // is no number at all, reads as 0 and shows the first choice.
  const struct {
    const char* stored;
    int shown;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"7", 2}, {"-1", 2}, {"x", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    OpenSettings()->WriteString(QStringLiteral("Options"), QStringLiteral("ReopenStatus"), QLatin1String(c.stored));
    TOptions_Form form;
    auto* combo = Find<QComboBox>(&form, "ComboBox_ReopenStatus");
    EXPECT_EQ(combo->currentIndex(), c.shown);
    EXPECT_FALSE(combo->currentText().isEmpty());
    form.Button_OK->click();
    EXPECT_EQ(StoredOption("ReopenStatus"), QString::number(c.shown));
    // OK left its choice in the global options, so they are reset before the next stored value is
    // tried.
    ResetMainOptions();
  }
}

// Row 6 of the archive list and the preview check box stand for one option, so a change on either
// side must reach the other. Row 6 of the normal-files list is a different option and must leave
// the preview box alone.
TEST_F(OptionsDialog, PreviewItemAndPreviewBoxMirrorEachOther) {
  TOptions_Form form;
  form.show();
  form.PageControl->setCurrentIndex(opExplorerMenu);
  auto* archive = Find<QListWidget>(&form, "CheckListBox_Archive");
  auto* normal = Find<QListWidget>(&form, "CheckListBox_NormalFiles");
  auto* preview = Find<QCheckBox>(&form, "CheckBox_Preveiw");
  ASSERT_TRUE(Checked(archive, 6));
  ASSERT_TRUE(preview->isChecked());

  ClickItemText(archive, 6);
  EXPECT_FALSE(Checked(archive, 6));
  EXPECT_FALSE(preview->isChecked());
  archive->item(6)->setCheckState(Qt::Checked);  // the box's own check mark
  EXPECT_TRUE(preview->isChecked());
  preview->click();
  EXPECT_FALSE(Checked(archive, 6));

  // The starting state is remembered instead of assumed. The single click below flips it, so
  // ArchiveAndEMail must end up as the opposite of this value.
  const bool before = Checked(normal, 6);
  ClickItemText(normal, 6);
  EXPECT_NE(Checked(normal, 6), before);
  EXPECT_FALSE(preview->isChecked());

  // Row 0 of each check list cannot be checked. An invalid check-state value means that no box is
  // drawn at all, and a click on its text must not give it one.
  for (QListWidget* box : form.findChildren<QListWidget*>()) {
    if (!box->objectName().startsWith(QLatin1String("CheckListBox_"))) continue;
    ClickItemText(box, 0);
    EXPECT_EQ(box->item(0)->data(Qt::CheckStateRole), QVariant()) << box->objectName().toStdString();
    EXPECT_FALSE(box->item(0)->flags() & Qt::ItemIsUserCheckable);
  }
  form.ApplyOptions();
  EXPECT_FALSE(MainOptions().Preview);
  EXPECT_EQ(MainOptions().ArchiveAndEMail, !before);
}

TEST_F(OptionsDialog, CountsOutsideTheirRangeFallBackToTen) {
  TOptions_Form form;
  form.show();
  form.PageControl->setCurrentIndex(opToolbars);
  // Each counter has two names: the spin box that holds the range, and the line edit inside it
  // that receives the typing.
  for (const auto& [name, editName] : {std::pair{"UpDown_ReopenCount", "Edit_ReopenCount"},
                                       std::pair{"UpDown_ExtractPathCount", "TntEdit1"}}) {
    auto* upDown = Find<QSpinBox>(&form, name);
    auto* edit = Find<QLineEdit>(&form, editName);
    const struct {
      const char* typed;
      const char* left;
    } cases[] = {{"3", "10"}, {"99", "10"}, {"25", "25"}, {"", "10"}, {"x7", "7"}};
    // A number out of range goes to 10, not to the nearest limit: 3 is below 5 and 99 is above 30,
    // yet both leave 10. An empty field does the same. In "x7" the letter is refused on typing, so
    // 7 remains and is in range.
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.typed);
      upDown->setFocus();
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Backspace);
      QTest::keyClicks(edit, QLatin1String(c.typed));
      // The correction happens when the field loses focus, so the event is sent directly to the
      // spin box. Without it the typed text would still stand.
      QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
      QCoreApplication::sendEvent(upDown, &leave);
      EXPECT_EQ(edit->text(), QLatin1String(c.left));
    }
  }
  EXPECT_EQ(Find<QSpinBox>(&form, "UpDown_ReopenCount")->minimum(), 5);
  EXPECT_EQ(Find<QSpinBox>(&form, "UpDown_ReopenCount")->maximum(), 30);
}

// With no window running, the settings are both the source and the target of the layout boxes. The
// status bar is left untouched and keeps its stored 0, while the left pane and the captions, which
// had no stored value, are written as 1.
TEST_F(OptionsDialog, WithoutAMainWindowTheLayoutBoxesUseTheSettings) {
  OpenSettings()->WriteValues(QStringLiteral("ToolBar"), {{QStringLiteral("Visible"), QStringLiteral("0")}});
  OpenSettings()->WriteValues(QStringLiteral("StatusBar"), {{QStringLiteral("Visible"), QStringLiteral("0")}});
  TOptions_Form form;
  EXPECT_FALSE(Find<QCheckBox>(&form, "CheckBox_Toolbar")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(&form, "CheckBox_Statusbar")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(&form, "CheckBox_LeftWindow")->isChecked());
  Find<QCheckBox>(&form, "CheckBox_Toolbar")->setChecked(true);
  Find<QCheckBox>(&form, "CheckBox_Addressbar")->setChecked(false);
  form.ApplyOptions();
  const std::unique_ptr<TSettings> settings = OpenSettings();
  EXPECT_EQ(settings->ReadString(QStringLiteral("ToolBar"), QStringLiteral("Visible"), QString()), QStringLiteral("1"));
  EXPECT_EQ(settings->ReadString(QStringLiteral("StatusBar"), QStringLiteral("Visible"), QString()), QStringLiteral("0"));
  EXPECT_EQ(settings->ReadString(QStringLiteral("Explorer"), QStringLiteral("AddressBar"), QString()), QStringLiteral("0"));
  EXPECT_EQ(settings->ReadString(QStringLiteral("PageControl"), QStringLiteral("Visible"), QString()), QStringLiteral("1"));
  EXPECT_EQ(settings->ReadString(QStringLiteral("ToolBar"), QStringLiteral("ShowCaptions"), QString()), QStringLiteral("1"));
}

TEST_F(OptionsDialog, InstallModeOpensOnTheWidgetPageWithEveryExtensionChecked) {
  // Must be set before the form is built, as the checks below look at its starting page and check
  // marks.
  InstallMode = true;
  TOptions_Form form;
  form.show();
  EXPECT_EQ(form.PageControl->currentIndex(), opWidget);
  auto* icons = Find<QListWidget>(&form, "ListView_Icons");
  ASSERT_EQ(icons->count(), 39);
  for (int row = 0; row < icons->count(); ++row) EXPECT_TRUE(Checked(icons, row)) << row;
  EXPECT_FALSE(IsAssociated(QStringLiteral(".zip")));  // nothing written before OK
}

TEST_F(OptionsDialog, AllMofraOnlyChecksAndOkAssociates) {
  TOptions_Form form;
  Find<QPushButton>(&form, "Button_AllMofra")->click();
  auto* icons = Find<QListWidget>(&form, "ListView_Icons");
  for (int row = 0; row < icons->count(); ++row) EXPECT_TRUE(Checked(icons, row));
  // The classes file does not exist yet, which shows that the button only ticked rows and wrote no
  // association.
  EXPECT_FALSE(QFile::exists(Platform::RegistryFilePath(Platform::RegistryRoot::ClassesRoot)));
  EXPECT_EQ(notices, 0);
  icons->item(1)->setCheckState(Qt::Unchecked);  // .ace
  form.Button_OK->click();
  for (const TExtInfo& info : ExtInfos) EXPECT_EQ(IsAssociated(info.Ext), info.Ext != QLatin1String(".ace"));
  // One notice covers the whole batch of associations, not one for each extension.
  EXPECT_EQ(notices, 1);
  TOptions_Form again;
  EXPECT_FALSE(Checked(Find<QListWidget>(&again, "ListView_Icons"), 1));
  EXPECT_TRUE(Checked(Find<QListWidget>(&again, "ListView_Icons"), 33));
}

// The page shows what the desktop opens each type with: a type another
// program took since shows unchecked, OK then leaves it to that program, and
// checking it again takes it back.
TEST_F(OptionsDialog, AssociationPageShowsWhatTheDesktopOpensWith) {
  MOFRA_REQUIRE_TOOL("xdg-mime");
  // The rival entry names application/zip among its types, so xdg-mime can make it the default for
  // that type.
  TestKit::WriteFile(desktop.dataHome() + "/applications/other.desktop",
                     "[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\nMimeType=application/zip;\n");
  {
    TOptions_Form form;
    Find<QPushButton>(&form, "Button_AllMofra")->click();
    form.Button_OK->click();
  }
  ASSERT_EQ(TestKit::RunTool({"xdg-mime", "default", "other.desktop", "application/zip"}).exitCode, 0);
  // The list rows follow the order of ExtInfos, so the position found there is also the row of
  // .zip.
  const int zipRow = int(std::find_if(ExtInfos.begin(), ExtInfos.end(),
                                      [](const TExtInfo& info) { return info.Ext == QLatin1String(".zip"); }) -
                         ExtInfos.begin());
  const auto xdgDefault = [] { return TestKit::RunTool({"xdg-mime", "query", "default", "application/zip"}).output; };
  {
    TOptions_Form form;
    auto* icons = Find<QListWidget>(&form, "ListView_Icons");
    for (int row = 0; row < icons->count(); ++row) EXPECT_EQ(Checked(icons, row), row != zipRow) << row;
    // The .zip row is unchecked here only because another program owns the type. OK must not read
    // that as a request to change or clear the owner.
    form.Button_OK->click();
  }
  EXPECT_EQ(xdgDefault(), "other.desktop\n");
  EXPECT_FALSE(IsAssociated(QStringLiteral(".zip")));
  {
    TOptions_Form form;
    auto* icons = Find<QListWidget>(&form, "ListView_Icons");
    EXPECT_FALSE(Checked(icons, zipRow));
    icons->item(zipRow)->setCheckState(Qt::Checked);
    form.Button_OK->click();
  }
  EXPECT_EQ(xdgDefault(), "mofra.desktop\n");
  TOptions_Form again;
  EXPECT_TRUE(Checked(Find<QListWidget>(&again, "ListView_Icons"), zipRow));
}

// The highlighted row and the chosen skin are separate. The gallery needs a current row and takes
// the first, but SelectedWidget keeps the stored name, so Apply does not swap it for the name of
// row 0.
TEST_F(OptionsDialog, UnknownWidgetSelectsTheFirstItemButKeepsItsName) {
  MainOptions().Widget = QStringLiteral("gone-skin");
  OpenSettings()->WriteValues(QStringLiteral("Options"), {{QStringLiteral("Widget"), QStringLiteral("gone-skin")}});
  TOptions_Form form;
  EXPECT_EQ(Find<QListWidget>(&form, "ListBox_Widget")->currentRow(), 0);
  EXPECT_EQ(form.SelectedWidget, QStringLiteral("gone-skin"));
  form.ApplyOptions();
  EXPECT_EQ(StoredOption("Widget"), QStringLiteral("gone-skin"));
}

TEST_F(OptionsDialog, CheckAreaOfAGalleryItemChoosesItsSkin) {
  TOptions_Form form;
  form.show();
  form.PageControl->setCurrentIndex(opWidget);
  auto* gallery = Find<QListWidget>(&form, "ListBox_Widget");
  ASSERT_GE(gallery->count(), 1);
  // A name that matches no click target, so a change of SelectedWidget can only come from the
  // clicks below.
  form.SelectedWidget = QStringLiteral("other");
  const QRect item = gallery->visualItemRect(gallery->item(0));
  QTest::mouseClick(gallery->viewport(), Qt::LeftButton, {}, item.topLeft() + QPoint(100, 50));
  EXPECT_EQ(form.SelectedWidget, QStringLiteral("other"));  // outside the check area
  // The check area lies near the item's upper right: an offset of (230, 12) hits it, while (100,
  // 50) above only lands on the item's body.
  QTest::mouseClick(gallery->viewport(), Qt::LeftButton, {}, item.topLeft() + QPoint(230, 12));
  EXPECT_EQ(form.SelectedWidget, QStringLiteral("default"));
}

// An installed skin's folder is named as its title is written, capitals and
// all; the stored option is lower-cased when read back. After a restart the
// skin is still the one in use and the one the gallery shows chosen.
TEST_F(OptionsDialog, ASkinWhoseFolderHasCapitalsStaysChosenAfterARestart) {
  WidgetTestSkin::UserDataGuard data;
  const QString folder = data.WidgetsFolder() + QStringLiteral("Blue Sky");
  WidgetTestSkin::WriteSkin(folder, QStringLiteral("[Title]\n"),
                            {{QStringLiteral("Body.bmp"), WidgetTestSkin::Solid(40, 20, 0xFF000000)}});
  {
    TOptions_Form form;
    form.show();
    form.PageControl->setCurrentIndex(opWidget);
    auto* gallery = Find<QListWidget>(&form, "ListBox_Widget");
    const auto items = gallery->findItems(QStringLiteral("Blue Sky"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    const QRect item = gallery->visualItemRect(items[0]);
    QTest::mouseClick(gallery->viewport(), Qt::LeftButton, {}, item.topLeft() + QPoint(230, 12));
    form.Button_OK->click();
  }
  // Clearing the options and loading them again plays the restart: what is found afterwards can
  // only come from the settings file.
  ResetMainOptions();
  LoadOptions(0);
  EXPECT_EQ(MainOptions().Widget, QStringLiteral("blue sky"));
  EXPECT_TRUE(IsWidgetAvailable());
  // The option now reads "blue sky" while the folder is "Blue Sky", so the lookup has to ignore
  // case and still return the folder's real spelling, with a closing slash.
  EXPECT_EQ(FindWidgetFolder(MainOptions().Widget), folder + QLatin1Char('/'));
  TOptions_Form reopened;
  EXPECT_EQ(Find<QListWidget>(&reopened, "ListBox_Widget")->currentItem()->text(), QStringLiteral("Blue Sky"));
}

TEST_F(OptionsDialog, ApplyStoresThePagesAndClearsPreviewSetup) {
  MainOptions().PreviewSetup = true;
  TOptions_Form form;
  Find<QCheckBox>(&form, "CheckBox_ColumnsCommon")->setChecked(true);
  // Common columns replace the sets kept for each tab, so the tabs that edit those sets are
  // hidden.
  EXPECT_TRUE(Find<QTabWidget>(&form, "PageControl_Columns")->isHidden());
  Find<QCheckBox>(&form, "CheckBox_ColumnCommonPath")->setChecked(false);
  Find<QCheckBox>(&form, "CheckBox_ColumnDateComment")->setChecked(true);
  EXPECT_FALSE(Find<QCheckBox>(&form, "CheckBox_ColumnAllName")->isEnabled());
  Find<QSpinBox>(&form, "UpDown_JpegCompressionQuality")->setValue(55);
  Find<QRadioButton>(&form, "RadioButton_Open")->setChecked(true);
  Find<QRadioButton>(&form, "RadioButton_FileExplorerShow")->setChecked(true);
  form.ColorButtons[3]->SetColor(0x123456);
  form.ApplyOptions();
  EXPECT_FALSE(MainOptions().PreviewSetup);
  EXPECT_TRUE(CommonColumns);
  // The column boxes map to positions in the sets: the common path column is index 7 and the date
  // tab's comment column is index 8.
  EXPECT_FALSE(CommonColumnSet[7]);
  EXPECT_TRUE(FileDateColumnSet[8]);
  EXPECT_EQ(StoredOption("PreviewSetup"), QStringLiteral("0"));
  EXPECT_EQ(StoredOption("JpegCompressionQuality"), QStringLiteral("55"));
  EXPECT_EQ(StoredOption("PreviewAutoExtract"), QStringLiteral("0"));
  EXPECT_EQ(StoredOption("FileExplorerShow"), QStringLiteral("1"));
  // A colour is stored as a dollar sign and eight hex digits, so 0x123456 is padded to $00123456.
  EXPECT_EQ(StoredOption("ExplorerThumbnailBackColor"), QStringLiteral("$00123456"));
}

// OK with a settings file that can be written stores the options without
// a word; with one that cannot (a folder stands in its place) the options
// hold for this run, the dialog closes and the user is told the file.
TEST_F(OptionsDialog, OkTellsWhenTheOptionsCannotBeStored) {
  const QString file = Platform::RegistryFilePath(Platform::RegistryRoot::CurrentUser);
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable" : "a folder in place of the file");
    notifier.Informations.clear();
    if (!writable) {
      // The first pass has stored its options, so the file exists and its removal must succeed. A
      // folder of the same name then makes writing fail.
      ASSERT_TRUE(QFile::remove(file));
      ASSERT_TRUE(QDir().mkpath(file));
    }
    TOptions_Form form;
    // The two passes use different values, so the second cannot succeed on the 55 left in memory
    // by the first.
    Find<QSpinBox>(&form, "UpDown_JpegCompressionQuality")->setValue(writable ? 55 : 66);
    form.Button_OK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(MainOptions().JpegCompressionQuality, writable ? 55 : 66);
    if (writable) {
      EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'\n').toStdString();
      EXPECT_EQ(StoredOption("JpegCompressionQuality"), QStringLiteral("55"));
    } else {
      EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("설정을 저장할 수 없습니다.\r\r") + file});
    }
  }
}

TEST_F(OptionsDialog, PageHandlersOfTheExplorerPage) {
  TOptions_Form form;
  form.show();
  form.PageControl->setCurrentIndex(opExplorerWindow);
  // The pictures act as labels for the radio buttons beside them. The second is clicked first, so
  // both clicks have to change the selection whatever it was at the start.
  QTest::mouseClick(Find<QWidget>(&form, "Image_PreviewExplorer2"), Qt::LeftButton);
  EXPECT_TRUE(Find<QRadioButton>(&form, "RadioButton_FileExplorerShow")->isChecked());
  QTest::mouseClick(Find<QWidget>(&form, "Image_PreviewExplorer1"), Qt::LeftButton);
  EXPECT_TRUE(Find<QRadioButton>(&form, "RadioButton_FileExplorerHide")->isChecked());
  auto* colour = Find<QCheckBox>(&form, "CheckBox_FileExplorerColorItem");
  const bool before = colour->isChecked();
  QTest::mouseClick(Find<QWidget>(&form, "TntLabel18"), Qt::LeftButton);
  EXPECT_NE(colour->isChecked(), before);
}

TEST_F(OptionsDialog, DeletingTheRecentListAsksFirst) {
  OpenSettings()->WriteValues(QStringLiteral("Reopen"), {{QStringLiteral("0000"), QStringLiteral("/a.zip")}});
  TOptions_Form form;
  auto* button = Find<QPushButton>(&form, "Button_DeleteReopenItmes");
  // Answers are used in order: the first click is refused and must leave the list and the button
  // as they were, the second is accepted, empties the list and disables the button.
  notifier.Answers = {false, true};
  button->click();
  EXPECT_EQ(OpenSettings()->ReadSection(QStringLiteral("Reopen")).size(), 1);
  EXPECT_TRUE(button->isEnabled());
  button->click();
  EXPECT_EQ(notifier.Questions.size(), 2);
  EXPECT_EQ(notifier.Questions.front(), QStringLiteral("이전에 열었던 압축 파일의 목록을 삭제하시겠습니까?"));
  EXPECT_TRUE(OpenSettings()->ReadSection(QStringLiteral("Reopen")).isEmpty());
  EXPECT_FALSE(button->isEnabled());
}

// Adds an open main window, so that applying the options has something to push into. The base
// fixture is built first and destroyed last, so its settings and notifier are there for the
// window's whole life.
class OptionsWithMainWindow : public OptionsDialog {
 protected:
  TMain_Form& main;
  OptionsWithMainWindow() : main(OpenedMainForm()) {}
  ~OptionsWithMainWindow() override {
    CloseMainForm();
    FinalizeMFClasses();
  }
  static TMain_Form& OpenedMainForm() {
    // The shared classes come up before the window and go down after it; the destructor runs the
    // same steps in reverse.
    InitializeMFClasses();
    OpenMainForm(QString());
    return *MainFormInstance();
  }
};

TEST_F(OptionsWithMainWindow, ApplyPushesGridLinesSkinAndColumnsIntoTheWindow) {
  // The size column is switched off in the set for this tab, so the tab must be the current one
  // for the list to lose that column.
  main.TabControl->setCurrentIndex(TMain_Form::vkAll);
  {
    TOptions_Form form;
    EXPECT_TRUE(Find<QCheckBox>(&form, "CheckBox_ToolbarCaptions")->isChecked());
    Find<QCheckBox>(&form, "CheckBox_ListViewLines")->setChecked(false);
    Find<QCheckBox>(&form, "CheckBox_TreeViewLine")->setChecked(true);
    Find<QCheckBox>(&form, "CheckBox_ColumnAllSize")->setChecked(false);
    Find<QCheckBox>(&form, "CheckBox_ToolbarCaptions")->setChecked(false);
    Find<QCheckBox>(&form, "CheckBox_Statusbar")->setChecked(false);
    Find<QCheckBox>(&form, "CheckBox_LeftWindow")->setChecked(false);
    Find<QCheckBox>(&form, "CheckBox_Magnat")->setChecked(false);
    form.ApplyOptions();
  }
  EXPECT_TRUE(main.ListPainter->OwnerDraw());
  EXPECT_FALSE(main.ListPainter->GridLines);
  EXPECT_TRUE(main.TreePainter->TreeSkin());
  EXPECT_TRUE(main.TreePainter->ShowLines);
  EXPECT_FALSE(main.ToolbarCaptions());
  EXPECT_EQ(main.ToolButton_New->size(), QSize(45, 35));
  EXPECT_TRUE(main.statusBar()->isHidden());
  EXPECT_FALSE(main.LeftPaneVisible());
  EXPECT_FALSE(MainOptions().Magnat);  // the window reads it when it comes to rest
  EXPECT_FALSE(AllColumnSet[1]);
  EXPECT_EQ(main.ListView->model()->columnCount(), 8);  // "원본 크기" is gone from the entry list
  // The window's layout is not written into the settings while it runs.
  EXPECT_EQ(OpenSettings()->ReadString(QStringLiteral("StatusBar"), QStringLiteral("Visible"), QStringLiteral("<none>")),
            QStringLiteral("<none>"));

  // Changed in memory only, while the settings keep their earlier value. The next dialog therefore
  // turns the skin on again, and only the stored 0 written further down really switches it off.
  MainOptions().ListTreeSkin = false;
  {
    TOptions_Form form;
    EXPECT_FALSE(Find<QCheckBox>(&form, "CheckBox_ToolbarCaptions")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(&form, "CheckBox_Statusbar")->isChecked());
    form.ApplyOptions();  // LoadOptions gave the stored value back: the skin is on again
  }
  EXPECT_TRUE(main.ListPainter->OwnerDraw());
  OpenSettings()->WriteValues(QStringLiteral("Options"), {{QStringLiteral("ListTreeSkin"), QStringLiteral("0")}});
  {
    TOptions_Form form;
    Find<QCheckBox>(&form, "CheckBox_ListViewLines")->setChecked(true);
    form.ApplyOptions();
  }
  EXPECT_FALSE(main.ListPainter->OwnerDraw());
  EXPECT_TRUE(main.ListPainter->GridLines);
  EXPECT_FALSE(main.TreePainter->TreeSkin());
  // The tree lines were switched on in the first dialog, but without the skin the painter does not
  // show them.
  EXPECT_FALSE(main.TreePainter->ShowLines);
}

}  // namespace

namespace {

// "default" has no picture: every skin shows its own, none its neighbour's.
TEST_F(OptionsDialog, GalleryItemsShowTheirOwnSkinPicture) {
  QTemporaryDir data;
  // Points the data folder at an empty temporary one, so the skin made here is the only installed
  // one and lands in row 1, after "default".
  qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
  const QString skin = data.path() + QStringLiteral("/Mofra/Widgets/red");
  QDir().mkpath(skin);
  QImage preview(200, 100, QImage::Format_RGB32);
  preview.fill(Qt::red);
  ASSERT_TRUE(preview.save(skin + QStringLiteral("/Preview.bmp"), "BMP"));
  TOptions_Form form;
  form.show();
  form.PageControl->setCurrentIndex(opWidget);
  auto* gallery = Find<QListWidget>(&form, "ListBox_Widget");
  ASSERT_EQ(gallery->item(1)->text(), QStringLiteral("red"));
  const QImage shot = Render(gallery->viewport());
  // A point inside the picture area of an item. The same offset is read in both rows, so a picture
  // drawn in the wrong row would show as red in the first.
  const QPoint inPicture(60, 40);
  EXPECT_EQ(QColor(shot.pixel(gallery->visualItemRect(gallery->item(0)).topLeft() + inPicture)), QColor(Qt::white));
  EXPECT_EQ(QColor(shot.pixel(gallery->visualItemRect(gallery->item(1)).topLeft() + inPicture)), QColor(Qt::red));
  // The temporary folder is deleted at the end of the test, so the variable goes back to the
  // fixture's own data folder.
  qputenv("XDG_DATA_HOME", QFile::encodeName(QString::fromStdString(desktop.dataHome())));
}

}  // namespace

namespace {

TEST(ShapeTest, SquaresAndCirclesTakeTheShorterSideCentredInsideThePen) {
  // This test has no fixture, and a widget cannot be created without an application object.
  UiTestKit::EnsureApplication();
  TShape shape(nullptr, TShape::stCircle);
  shape.resize(60, 20);
  shape.Pen = QPen(Qt::black, 4);
  // Half the pen of 4 is taken off each side, leaving 56 by 16. The circle takes the shorter side,
  // 16, and is centred: (60 - 16) / 2 = 22 across and 2 down. The rounded rectangle below keeps
  // the full 56 by 16.
  EXPECT_EQ(shape.ShapeRect(), QRectF(22, 2, 16, 16));
  shape.Shape = TShape::stRoundRect;
  EXPECT_EQ(shape.ShapeRect(), QRectF(2, 2, 56, 16));
  shape.Shape = TShape::stSquare;
  shape.resize(20, 60);
  EXPECT_EQ(shape.ShapeRect(), QRectF(2, 22, 16, 16));

  shape.Shape = TShape::stCircle;
  shape.Pen = QPen(Qt::black, 1);
  shape.Brush = QBrush(Qt::red);
  // Odd sizes give an exact middle pixel, (20, 10). The circle is about 20 wide and centred, so it
  // spans roughly x 10 to 31, and the pixels near the two corners stay outside it.
  shape.resize(41, 21);
  const QImage image = UiTestKit::Render(&shape);
  EXPECT_EQ(QColor(image.pixel(20, 10)), QColor(Qt::red));  // inside the circle
  EXPECT_NE(QColor(image.pixel(2, 2)), QColor(Qt::red));    // beside it
  EXPECT_NE(QColor(image.pixel(38, 18)), QColor(Qt::red));
}

}  // namespace
