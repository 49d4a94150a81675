// The main window's commands on the open archive, its action table and enable
// rules, the recent-archive and destination menus and the search page, over
// handler classes whose capabilities and entries each test chooses; and
// entries of ZIP archives made by zip edited with the program's own handlers.
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/MFUnicode.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "Platform/CodePage.h"
#include "Platform/Registry.h"
#include "Platform/WorkFolder.h"
#include "TestKit/UiTestKit.h"
#include "../Archive/Engine/LzhStoredArchive.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

using namespace UiTestKit;
namespace fs = std::filesystem;

namespace {

// What the handler classes of these tests can do, chosen per test.
struct Caps {
  static inline bool Compress = true;
  static inline bool Modify = true;
  static inline bool Extract = true;
  static inline bool Test = true;
  static inline bool SFX = false;
  static inline bool SingleEntries = true;
  static inline uint8_t Selection = smByNumber;
  static inline QStringList Entries;
  static void Reset() {
    Compress = Modify = Extract = Test = SingleEntries = true;
    SFX = false;
    Selection = smByNumber;
    Entries = {QStringLiteral("a.txt"), QStringLiteral("dir\\b.txt"), QStringLiteral("dir\\sub\\c.txt")};
  }
};

// What the last extraction was asked to do.
struct LastExtract {
  static inline int Calls = 0;
  static inline QString DestPath;
  static inline QString SubPath;
  static inline bool AllFiles = false;
  static inline bool KeepFolders = false;
  static inline QList<int> Selection;
  static inline QStringList Names;
  // Runs while the extraction runs, as a user clicking meanwhile.
  static inline std::function<void()> Meanwhile;
};

class TestExtracter : public TExtracter {
 public:
  static bool CanExtract(const QString&) { return Caps::Extract; }
  static bool CanTest(const QString&) { return Caps::Test; }
  uint8_t SelectionMode() override { return Caps::Selection; }
  // Records the request and writes each chosen entry (its name as content).
  bool Extract(bool) override {
    ++LastExtract::Calls;
    LastExtract::DestPath = DestPath;
    LastExtract::SubPath = SubPath;
    LastExtract::AllFiles = AllFiles;
    LastExtract::KeepFolders = KeepFolders;
    LastExtract::Selection.clear();
    for (int i = 0; i < Selection.Count(); ++i) LastExtract::Selection << Selection.Items(i);
    LastExtract::Names = Names;
    if (LastExtract::Meanwhile) LastExtract::Meanwhile();
    for (int i = 0; FileList && i < FileList->Count(); ++i) {
      if (!AllFiles && !Selection.Contains(i)) continue;
      if (const auto target = GetOutputFileName(*FileList->Items(i)))
        TestKit::WriteFile(target->toStdString(), FileList->Items(i)->FullName.toStdString());
    }
    return true;
  }
};

class TestLister : public TLister {
 public:
  static bool CanList(const QString&) { return true; }
  static const TExtracterClass* ExtracterClass() {
    return Caps::Extract ? ExtracterClassOf<TestExtracter>() : nullptr;
  }
  bool CanExtractEntries() override { return Caps::SingleEntries; }
  uint8_t List() override {
    for (const QString& name : Caps::Entries) {
      auto item = std::make_unique<TFileItem>();
      item->FullName = name;
      const qsizetype slash = name.lastIndexOf(u'\\');
      item->Path = name.left(slash + 1);
      item->Name = name.mid(slash + 1);
      item->Size = 4000;
      item->DateTime = ComposeDateTime(QDate::currentDate(), QTime(14, 0));
      item->Number = FileList->Count();
      CheckSetupFile(name);
      FileList->Add(std::move(item));
    }
    return lrListed;
  }
};

struct CompressorLog {
  static inline QStringList Calls;
  static inline QString TargetFolder;
  static inline QByteArray Password;
  static inline bool ReplaceAll = false;
};

class TestCompressor : public TCompressor {
 public:
  static bool CanCompress(const QString&) { return Caps::Compress; }
  static bool CanModify(const QString&) { return Caps::Modify; }
  void Prepare() override {}
  void Compress() override {
    CompressorLog::Calls << QStringLiteral("add ") + Files.join(u' ');
    CompressorLog::TargetFolder = TargetFolder;
    CompressorLog::Password = Password;
    CompressorLog::ReplaceAll = ReplaceAll;
  }
  // The named entries leave the archive, so a new listing no longer has them
  // (a line that begins with "/" names an entry in the root).
  void Delete() override {
    CompressorLog::Calls << QStringLiteral("delete ") + Files.join(u' ');
    for (const QString& name : Files) Caps::Entries.removeAll(name.startsWith(u'/') ? name.mid(1) : name);
  }
  void Abort() override { Aborted = true; }
};

struct CommentLog {
  static inline QList<std::pair<int32_t, QString>> FileComments;
  static inline QStringList ArchiveComments;
};

class TestComment : public TComment {
 public:
  static bool CanComment(const QString&) { return true; }
  QString GetComment() override { return QString(); }
  bool SetComment(const QString& Text) override {
    CommentLog::ArchiveComments << Text;
    return true;
  }
  bool SetFileComment(int32_t EntryNumber, const QString& Text) override {
    CommentLog::FileComments.append({EntryNumber, Text});
    return true;
  }
};

class TestSFX : public TSFX {
 public:
  static bool CanMakeSFX(const QString&) { return Caps::SFX; }
  void Abort() override {}
  void MakeSFX(const QString&, const QString&) override {}
  void MakeSFXFiles(const QStringList&) override {}
};

class MainCommands : public UiTest {
 protected:
  TestKit::TempDir dir;
  RecordingNotifier notifier;
  TMain_Form* form = nullptr;

  MainCommands() {
    Caps::Reset();
    LastExtract::Calls = 0;
    LastExtract::Meanwhile = nullptr;
    CompressorLog::Calls.clear();
    SetDriveKindProbe([](const QString&) { return TDriveKind::Fixed; });
    ResetHandlerRegistries();
    RegisterLister(ListerClassOf<TestLister>());
    RegisterExtracter(ExtracterClassOf<TestExtracter>());
    RegisterCompressor(CompressorClassOf<TestCompressor>());
    RegisterSFX(SFXClassOf<TestSFX>());
    RegisterComment(CommentClassOf<TestComment>());
    CommentLog::FileComments.clear();
    CommentLog::ArchiveComments.clear();
    InitializeMFClasses();
    OpenMainForm(QString());
    form = MainFormInstance();
  }
  ~MainCommands() override {
    Mofra->Close(crPlain);
    CloseMainForm();
    ResetHandlerRegistries();
    ViewerList().clear();
    SetDriveKindProbe({});
  }

  QString Archive(const char* name) {
    TestKit::WriteFile(dir.file(name), "archive bytes");
    return QString::fromStdString(dir.file(name));
  }
  void Open(const char* name, int tab = TMain_Form::vkAll) {
    ASSERT_TRUE(form->OpenArchive(Archive(name)));
    ASSERT_TRUE(Mofra->IsOpen());
    form->SelectTab(tab);
  }
  // Selects the entry-list rows whose captions are given.
  void SelectRows(const QStringList& captions) {
    QTreeView* list = form->ListView;
    list->selectionModel()->clearSelection();
    for (int row = 0; row < list->model()->rowCount(); ++row)
      if (captions.contains(list->model()->index(row, 0).data().toString()))
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Shows the top-level folder of that name on the Folder page, as a click on
  // its node in the folder tree does.
  void Enter(const QString& caption) {
    QTreeView* tree = form->TreeView_Folder;
    QAbstractItemModel* model = tree->model();
    const QModelIndex root = model->index(0, 0);
    if (model->canFetchMore(root)) model->fetchMore(root);
    tree->expand(root);
    for (int child = 0; child < model->rowCount(root); ++child)
      if (model->index(child, 0, root).data().toString() == caption) tree->setCurrentIndex(model->index(child, 0, root));
    static_cast<TFolderBondForTreeView*>(form->FolderBonds[TMain_Form::vkFolder].get())->TreeViewChange();
    ASSERT_GT(form->ListView->model()->rowCount(), 0);
    ASSERT_EQ(form->ListView->model()->index(0, 0).data().toString(), QStringLiteral(".."));
  }
};

// ---------------------------------------------------------------------------
// Command state

TEST_F(MainCommands, UpdateActionsFollowsOpenBusyAndCapabilities) {
  struct Row {
    const char* archive;  // nullptr: nothing open
    bool busy, compress, modify, extract, test, sfx;
    // expected: new/open, close/saveas, add, extract, test, exe, password
    bool newOpen, closeSave, add, extractOn, testOn, exe, password;
  };
  const Row rows[] = {
      {nullptr, false, true, true, true, true, true, true, false, false, false, false, false, false},
      {"a.zip", false, true, true, true, true, false, true, true, true, true, true, false, true},
      {"a.zip", true, true, true, true, true, true, false, false, false, false, false, false, true},
      {"DATA.ZIP", false, true, true, true, true, true, true, true, true, true, true, true, true},
      {"a.rar", false, true, false, true, true, false, true, true, false, true, true, false, false},
      {"a.tar", false, false, false, false, false, false, true, true, false, false, false, false, false},
      {"a.zip.txt", false, true, true, true, true, false, true, true, true, true, true, false, false},
  };
  for (const Row& r : rows) {
    Caps::Compress = r.compress;
    Caps::Modify = r.modify;
    Caps::Extract = r.extract;
    Caps::Test = r.test;
    Caps::SFX = r.sfx;
    if (r.archive)
      Open(r.archive);
    else
      Mofra->Close(crPlain);
    if (r.busy) form->BeginWork();
    form->UpdateActions();
    const std::string at = r.archive ? r.archive : "(none)";
    EXPECT_EQ(form->Action_New->isEnabled(), r.newOpen) << at;
    EXPECT_EQ(form->Action_Open->isEnabled(), r.newOpen) << at;
    EXPECT_EQ(form->ToolButton_Open->Enabled(), r.newOpen) << at;
    EXPECT_EQ(form->Action_Close->isEnabled(), r.closeSave) << at;
    EXPECT_EQ(form->Action_SaveAs->isEnabled(), r.closeSave) << at;
    EXPECT_EQ(form->Action_AddFile->isEnabled(), r.add) << at;
    EXPECT_EQ(form->Action_EditComment->isEnabled(), r.add) << at;
    EXPECT_EQ(form->ToolButton_Compress->Enabled(), r.add) << at;
    EXPECT_EQ(form->Action_Extract->isEnabled(), r.extractOn) << at;
    EXPECT_EQ(form->Action_Test->isEnabled(), r.testOn) << at;
    EXPECT_EQ(form->Action_Exe->isEnabled(), r.exe) << at;
    EXPECT_EQ(form->Action_Password->isEnabled(), r.password) << at;
    if (r.busy) form->EndWork();
  }
}

TEST_F(MainCommands, NestedWorkKeepsCommandsOffUntilTheOutermostEnds) {
  Open("a.zip");
  form->BeginWork();
  form->BeginWork();
  form->EndWork();
  EXPECT_FALSE(form->Action_New->isEnabled());
  EXPECT_FALSE(form->Menu_Reopen->isEnabled());
  form->EndWork();
  EXPECT_TRUE(form->Action_New->isEnabled());
  EXPECT_TRUE(form->Menu_Reopen->isEnabled());
}

TEST_F(MainCommands, SelectionActionsLeaveTheParentRowOut) {
  Open("a.zip", TMain_Form::vkFolder);
  Enter(QStringLiteral("dir"));
  SelectRows({QStringLiteral("..")});
  form->UpdateSelectionActions();
  EXPECT_FALSE(form->Action_DeleteFile->isEnabled());
  EXPECT_EQ(form->StatusText(1), QString());
  SelectRows({QStringLiteral(".."), QStringLiteral("b.txt")});
  form->UpdateSelectionActions();
  EXPECT_TRUE(form->Action_DeleteFile->isEnabled());
  EXPECT_EQ(form->StatusText(1), QStringLiteral(" 1 개체가 선택됨"));
  // On the Folder page the file comment needs exactly one file row.
  EXPECT_FALSE(form->Action_SelFileComment->isEnabled());
  SelectRows({QStringLiteral("b.txt")});
  form->UpdateSelectionActions();
  EXPECT_TRUE(form->Action_SelFileComment->isEnabled());
}

// Another page shows another list: the selection of the one left behind is
// no longer counted, and the commands on a selection are off.
TEST_F(MainCommands, TheSelectionCountFollowsTheListShown) {
  Open("a.zip", TMain_Form::vkFolder);
  Enter(QStringLiteral("dir"));
  SelectRows({QStringLiteral("b.txt")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusText(1) == QStringLiteral(" 1 개체가 선택됨"); }, 5000));
  form->SelectTab(TMain_Form::vkSearch);
  form->SelectTab(TMain_Form::vkFolder);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusText(1).isEmpty(); }, 5000)) << form->StatusText(1).toStdString();
  EXPECT_FALSE(form->Action_DeleteFile->isEnabled());
}

TEST_F(MainCommands, ActionTableCaptionsAndShortcuts) {
  const struct {
    QAction* TMain_Form::*action;
    const char16_t* caption;
    const char* shortcut;
  } rows[] = {
      {&TMain_Form::Action_New, u"새로압축", "Ctrl+N"},
      {&TMain_Form::Action_Extract, u"압축풀기", "Ctrl+E"},
      {&TMain_Form::Action_AddFile, u"파일추가", "Ctrl+R"},
      {&TMain_Form::Action_DeleteFile, u"삭제", "Del"},
      {&TMain_Form::Action_PrevTab, u"Action_PrevTab", "Ctrl+Shift+Tab"},
      {&TMain_Form::Action_Help, u"도움말", "F1"},
      {&TMain_Form::Action_About, u"Mofra은...", ""},
  };
  for (const auto& row : rows) {
    QAction* action = form->*row.action;
    EXPECT_EQ(action->text(), QString::fromUtf16(row.caption));
    EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(row.shortcut))) << action->objectName().toStdString();
  }
  EXPECT_EQ(form->ActionList.size(), 38);
  EXPECT_FALSE(form->Action_Setup->isVisible());
}

TEST_F(MainCommands, HeaderPopupShowsOnlyColumnItemsAndRowsOnlyCommands) {
  Open("a.zip");
  auto visibleTags = [this] {
    QList<int> tags;
    for (QAction* item : form->PopupMenu->actions())
      if (item->isVisible() && !item->isSeparator()) tags << item->property("tag").toInt();
    return tags;
  };
  form->PopupMenuPopup(true);
  const QList<int> header = visibleTags();
  EXPECT_EQ(header.size(), 19);
  EXPECT_FALSE(header.contains(-1));
  form->PopupMenuPopup(false);
  const QList<int> rows = visibleTags();
  EXPECT_EQ(rows, QList<int>(7, -1));
  // The name column cannot be switched off.
  for (QAction* item : form->PopupMenu->actions())
    if (item->property("tag").toInt() == 0) { EXPECT_FALSE(item->isEnabled()); }
}

// The column menu of a right click on the header leaves the commands where
// they are: the main menu, the tool bar, the folder tree's menu and the keys
// still offer them afterwards.
TEST_F(MainCommands, TheHeaderPopupLeavesTheCommandsInTheMenusAndOnTheirKeys) {
  Open("a.zip");
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  form->PopupMenuPopup(true);
  form->UpdateActions();
  for (QAction* action : {form->Action_Extract, form->Action_AddFile, form->Action_Copy, form->Action_Paste,
                          form->Action_DeleteFile, form->Action_SelFileComment, form->Action_SelectAll})
    EXPECT_TRUE(action->isVisible()) << action->objectName().toStdString();
  EXPECT_TRUE(form->Action_Extract->isEnabled());
  EXPECT_TRUE(form->ToolButton_Extract->isEnabled());
  EXPECT_TRUE(form->ToolButton_Compress->isEnabled());
  SelectRows({QStringLiteral("a.txt")});
  form->UpdateSelectionActions();
  form->ListView->setFocus();
  notifier.Answers = {true};
  QTest::keyClick(form->ListView, Qt::Key_Delete);
  EXPECT_EQ(notifier.Questions, QStringList{QStringLiteral("선택한 파일을 삭제하시겠습니까?")});
  EXPECT_EQ(CompressorLog::Calls, QStringList{QStringLiteral("delete /a.txt")});
}

// Enter on a folder row shows the folder with nothing selected; Delete
// pressed at once, before the commands have followed the new selection, asks
// nothing and rewrites nothing (the folder was not deleted either).
TEST_F(MainCommands, DeleteRightAfterEnteringAFolderAsksNothingAndDeletesNothing) {
  Open("a.zip", TMain_Form::vkFolder);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  SelectRows({QStringLiteral("dir")});
  form->UpdateSelectionActions();
  ASSERT_TRUE(form->Action_DeleteFile->isEnabled());
  form->ListView->setFocus();
  notifier.Answers = {true};
  QTest::keyClick(form->ListView, Qt::Key_Return);
  QTest::keyClick(form->ListView, Qt::Key_Delete);
  EXPECT_TRUE(notifier.Questions.isEmpty()) << notifier.Questions.join(u'|').toStdString();
  EXPECT_TRUE(CompressorLog::Calls.isEmpty()) << CompressorLog::Calls.join(u'|').toStdString();
  QTest::qWait(200);
  EXPECT_EQ(form->ListView->model()->index(0, 0).data().toString(), QStringLiteral(".."));
  EXPECT_FALSE(form->Action_DeleteFile->isEnabled());
}

TEST_F(MainCommands, CtrlTabWrapsBetweenAllAndSearchFromTheList) {
  Open("a.zip", TMain_Form::vkSearch);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  form->ListView->setFocus();
  QTest::keyClick(form->ListView, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(form->TabControl->currentIndex(), TMain_Form::vkAll);
  form->ListView->setFocus();
  QTest::keyClick(form->ListView, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(form->TabControl->currentIndex(), TMain_Form::vkSearch);
}

// ---------------------------------------------------------------------------
// Keys

// Presses Tab from the entry list until the focus is back on it, and gives
// the widgets the focus passed through.
static QList<QWidget*> TabWalkFromTheList(TMain_Form* form, Qt::Key key) {
  form->ListView->setFocus();
  QList<QWidget*> walked;
  for (int press = 0; press < 60; ++press) {
    QTest::keyClick(QApplication::focusWidget(), key);
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == form->ListView) break;
    walked << focus;
  }
  return walked;
}

static std::string WidgetNames(const QList<QWidget*>& widgets) {
  QStringList names;
  for (QWidget* widget : widgets)
    names << (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                             : widget->objectName());
  return names.join(u' ').toStdString();
}

// Tab walks the page shown, the tabs and the entry list, each once, and
// Shift+Tab the same way back: the menu names, the tool-bar buttons, the
// search page's frame and the size box's arrows take no focus.
TEST_F(MainCommands, TabWalksThePageTheTabsAndTheEntryListOnly) {
  Open("a.zip");
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  form->SelectTab(TMain_Form::vkSearch);
  form->CheckBox_SearchOption1->setChecked(true);
  form->CheckBox_SearchOption2->setChecked(true);
  const struct {
    int tab;
    QList<QWidget*> page;
  } rows[] = {
      {TMain_Form::vkAll, {}},
      {TMain_Form::vkFolder, {form->TreeView_Folder}},
      {TMain_Form::vkType, {form->ListView_FileType}},
      {TMain_Form::vkSearch,
       {form->Edit_Search, form->Button_SearchStart, form->Edit_SearchExtName, form->CheckBox_SearchOption1,
        form->RadioButton_SearchDate1, form->UpDown_SearchDate1, form->CheckBox_SearchOption2,
        form->ComboBox_SearchSize, form->Edit_SizeSize, form->CheckBox_SearchOption3, form->CheckBox_SearchOption4}},
  };
  for (const auto& row : rows) {
    form->SelectTab(row.tab);
    const QList<QWidget*> forward = TabWalkFromTheList(form, Qt::Key_Tab);
    QList<QWidget*> expected = row.page;
    expected << form->TabControl;
    QList<QWidget*> walked = forward;
    std::sort(walked.begin(), walked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected) << "tab " << row.tab << ": " << WidgetNames(forward);
    QList<QWidget*> back = TabWalkFromTheList(form, Qt::Key_Backtab);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, forward) << "tab " << row.tab << ": " << WidgetNames(back);
  }
}

// Puts the local file Path onto the clipboard, as a file manager's copy does.
static void PutFileOnClipboard(const std::string& Path) {
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile(QString::fromStdString(Path))});
  QGuiApplication::clipboard()->setMimeData(files);
}

// Ctrl+V in the comment pane puts none of the files on the clipboard into the
// archive, and the comment, which is only shown there, stays as it was. In
// the entry list the same keys add the files.
TEST_F(MainCommands, CtrlVInTheCommentPaneAddsNoFiles) {
  Open("a.zip");
  {
    ModalAnswerer edit([](QWidget* dialog) {
      Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(QStringLiteral("설명 notes"));
      static_cast<QDialog*>(dialog)->accept();
    });
    form->EditArchiveComment();
  }
  TestKit::WriteFile(dir.file("new.txt"), "new\n");
  PutFileOnClipboard(dir.file("new.txt"));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Action_Paste->isEnabled(); }, 5000));
  form->Memo->setFocus();
  QTest::keyClick(form->Memo, Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(CompressorLog::Calls.isEmpty()) << CompressorLog::Calls.join(u'|').toStdString();
  EXPECT_EQ(form->Memo->toPlainText(), QStringLiteral("설명 notes"));
  EXPECT_EQ(QApplication::focusWidget(), form->Memo);

  form->ListView->setFocus();
  QTest::keyClick(form->ListView, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(CompressorLog::Calls, QStringList{QStringLiteral("add ") + QString::fromStdString(dir.file("new.txt"))});
}

// Chooses the item of the Edit menu whose caption begins with Caption, with
// the mouse: the menu drops down from its name in the menu bar. False when
// the menu did not show the item enabled.
static bool ChooseFromEditMenu(TMain_Form* form, const QString& Caption) {
  auto* menu = form->findChild<QMenu*>(QStringLiteral("Menu_Edit"));
  QToolButton* name = nullptr;
  for (auto* button : form->ToolBar_Menu->findChildren<QToolButton*>())
    if (button->menu() == menu) name = button;
  // The window takes the keys again a moment after a menu has closed.
  form->activateWindow();
  if (!name || !QTest::qWaitFor([&] { return QApplication::activeWindow() == form; }, 5000)) return false;
  bool chosen = false;
  QTimer poll;
  int polls = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QApplication::activePopupWidget() != menu) return;
    for (QAction* item : menu->actions())
      if (item->text().startsWith(Caption) && item->isEnabled()) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        chosen = true;
        return;
      }
    if (++polls > 50) menu->close();
  });
  poll.start(20);
  QTest::mouseClick(name, Qt::LeftButton);
  return QTest::qWaitFor([&] { return chosen || !menu->isVisible(); }, 5000) && chosen;
}

// With the address bar, a number box of the search page or the size box in
// focus, the Edit menu's commands work on the box's text: select all, copy,
// delete and paste, where they did nothing or took the entries of the list.
// The box keeps the focus, and the archive is neither asked about nor
// changed.
TEST_F(MainCommands, EditMenuCommandsInTheAddressBarAndANumberBoxWorkOnTheirText) {
  const auto restore =
      qScopeGuard([shown = MainOptions().FileExplorerShow] { MainOptions().FileExplorerShow = shown; });
  MainOptions().FileExplorerShow = true;
  form->ShowExplorerPane();
  form->SetupExplorerPane();
  form->ExplorerList->Show(QString::fromStdString(dir.path()));
  Open("a.zip", TMain_Form::vkSearch);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  form->CheckBox_SearchOption1->setChecked(true);
  form->CheckBox_SearchOption2->setChecked(true);
  SelectRows({QStringLiteral("a.txt")});
  auto* monthBox = Child<QSpinBox>(form, QStringLiteral("UpDown_SearchDate1"));
  const struct {
    QWidget* box;
    QLineEdit* text;
    QString pasted;
  } rows[] = {
      {form->ComboBoxEx_Drive, form->ComboBoxEx_Drive->lineEdit(), QString::fromStdString(dir.file("다른 폴더"))},
      {monthBox, monthBox->findChild<QLineEdit*>(), QStringLiteral("12")},
      {form->Edit_SizeSize, form->Edit_SizeSize, QStringLiteral("345")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.box->objectName().toStdString());
    ASSERT_NE(row.text, nullptr);
    const QString shown = row.text->text();
    ASSERT_FALSE(shown.isEmpty());
    row.box->setFocus();
    row.text->deselect();

    ASSERT_TRUE(ChooseFromEditMenu(form, QStringLiteral("모두 선택")));
    EXPECT_EQ(row.text->selectedText(), shown);
    ASSERT_TRUE(ChooseFromEditMenu(form, QStringLiteral("복사")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
    ASSERT_TRUE(ChooseFromEditMenu(form, QStringLiteral("삭제")));
    EXPECT_EQ(row.text->text(), QString());
    // A number box puts its number back once the menu takes the focus: the
    // paste replaces what the box shows.
    QGuiApplication::clipboard()->setText(row.pasted);
    ASSERT_TRUE(ChooseFromEditMenu(form, QStringLiteral("모두 선택")));
    ASSERT_TRUE(ChooseFromEditMenu(form, QStringLiteral("붙여넣기")));
    EXPECT_EQ(row.text->text(), row.pasted);
    EXPECT_EQ(QApplication::focusWidget(), row.box);
  }
  EXPECT_TRUE(notifier.Questions.isEmpty()) << notifier.Questions.join(u'|').toStdString();
  EXPECT_TRUE(CompressorLog::Calls.isEmpty()) << CompressorLog::Calls.join(u'|').toStdString();
  EXPECT_TRUE(Mofra->IsOpen());
}

// A path typed into the address bar that leads nowhere is said, and the
// window keeps what it showed: the Explorer pane's folder, or the open
// archive with the place the bar showed.
TEST_F(MainCommands, AnAddressThatLeadsNowhereIsSaidAndTheWindowKeepsItsView) {
  const bool explorerShown = MainOptions().FileExplorerShow;
  MainOptions().FileExplorerShow = true;
  const QString folder = QString::fromStdString(dir.path());
  const QString typed = folder + QStringLiteral("/no such place");
  for (const bool archiveOpen : {false, true}) {
    SCOPED_TRACE(archiveOpen ? "archive open" : "folder shown");
    form->ShowExplorerPane();
    form->SetupExplorerPane();
    form->ExplorerList->Show(folder);
    if (archiveOpen) Open("a.zip");
    const int pane = form->ActivePane();
    const QString shown = form->ComboBoxEx_Drive->currentText();
    notifier.Informations.clear();
    QLineEdit* address = form->ComboBoxEx_Drive->lineEdit();
    address->selectAll();
    QTest::keyClicks(address, typed);
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_EQ(notifier.Informations, QStringList{u'<' + typed + QStringLiteral("> 경로를 찾을 수 없습니다.")});
    EXPECT_EQ(form->ComboBoxEx_Drive->currentText(), shown);
    EXPECT_EQ(form->ActivePane(), pane);
    EXPECT_EQ(form->ExplorerList->CurrentPath, folder + u'/');
    EXPECT_EQ(Mofra->IsOpen(), archiveOpen);
  }
  MainOptions().FileExplorerShow = explorerShown;
}

// ---------------------------------------------------------------------------
// Extraction and the selection

TEST_F(MainCommands, ExtractModesAndTheSelection) {
  Open("a.zip", TMain_Form::vkFolder);
  Enter(QStringLiteral("dir"));
  const QString dest = QString::fromStdString(dir.file("out")) + u'/';
  // The folder shown is cut from a selection's paths only: everything comes
  // out with the archive's whole tree.
  struct Row {
    QStringList selected;
    int selectionMode, folderMode;
    bool allFiles, keepFolders;
    QString subPath;
  };
  const QString shown = QStringLiteral("dir\\");
  const Row rows[] = {
      {{}, 2, 2, true, true, QString()},
      {{QStringLiteral("..")}, 2, 2, true, true, QString()},
      {{QStringLiteral("b.txt")}, 2, 0, false, false, shown},
      {{QStringLiteral("b.txt")}, 1, 1, true, true, QString()},
      {{QStringLiteral("b.txt")}, 0, 2, false, true, shown},
  };
  for (const Row& row : rows) {
    SelectRows(row.selected);
    form->Extract(dest, shown, row.selectionMode, row.folderMode);
    EXPECT_EQ(LastExtract::AllFiles, row.allFiles) << row.selected.join(u',').toStdString();
    EXPECT_EQ(LastExtract::KeepFolders, row.keepFolders) << row.selected.join(u',').toStdString();
    EXPECT_EQ(LastExtract::DestPath, dest);
    EXPECT_EQ(LastExtract::SubPath, row.subPath) << row.selected.join(u',').toStdString();
  }
}

// Ctrl+E on a selected file inside a folder, and the user turns the dialog's
// choice to everything: every entry comes out under its whole path.
TEST_F(MainCommands, EverythingChosenInTheExtractDialogTakesTheWholeTree) {
  Caps::Selection = smByName;
  Open("a.zip", TMain_Form::vkFolder);
  Enter(QStringLiteral("dir"));
  SelectRows({QStringLiteral("b.txt")});
  const QString dest = QString::fromStdString(dir.file("out"));
  ModalAnswerer answer([&](QWidget* dialog) {
    TypeInto(Child<QLineEdit>(dialog, QStringLiteral("PathEdit")), dest);
    Child<QCheckBox>(dialog, QStringLiteral("KeepFoldersCheck"))->setChecked(true);
    Child<QComboBox>(dialog, QStringLiteral("SelectionCombo"))->setCurrentIndex(1);
    Click(dialog, QStringLiteral("OKButton"));
  });
  form->Action_Extract->trigger();
  ASSERT_TRUE(answer.Answered());
  EXPECT_TRUE(LastExtract::AllFiles);
  EXPECT_EQ(LastExtract::Names, QStringList{QStringLiteral("*.*")});
  EXPECT_TRUE(LastExtract::SubPath.isEmpty());
  for (const char* path : {"out/a.txt", "out/dir/b.txt", "out/dir/sub/c.txt"})
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.file(path)))) << path;
}

// Ctrl+E runs inside the busy guard: while the entries come out, closing
// the archive is off and Exit is refused with its message.
TEST_F(MainCommands, CtrlEExtractionKeepsTheWindowBusy) {
  Open("a.zip", TMain_Form::vkAll);
  SelectRows({QStringLiteral("a.txt")});
  form->UpdateSelectionActions();
  ASSERT_TRUE(form->Action_DeleteFile->isEnabled());
  bool closeOn = true, deleteOn = true, shownAfterExit = false;
  LastExtract::Meanwhile = [&] {
    closeOn = form->Action_Close->isEnabled();
    deleteOn = form->Action_DeleteFile->isEnabled();
    form->Action_Exit->trigger();
    shownAfterExit = form->isVisible();
  };
  ModalAnswerer answer([&](QWidget* dialog) {
    TypeInto(Child<QLineEdit>(dialog, QStringLiteral("PathEdit")), QString::fromStdString(dir.file("out")));
    Click(dialog, QStringLiteral("OKButton"));
  });
  form->Action_Extract->trigger();
  ASSERT_TRUE(answer.Answered());
  ASSERT_EQ(LastExtract::Calls, 1);
  EXPECT_FALSE(closeOn);
  EXPECT_FALSE(deleteOn);
  EXPECT_TRUE(shownAfterExit);
  EXPECT_TRUE(notifier.Informations.contains(QString::fromUtf16(kBusyCloseText)));
  EXPECT_EQ(form->BusyCount(), 0);
  EXPECT_TRUE(form->Action_Close->isEnabled());
}

// The keys that leave the archive at the top of each view close it as the
// close command does: never while an extraction runs on it, whose entries
// all arrive; afterwards the same key closes it.
TEST_F(MainCommands, KeysThatLeaveTheArchiveWaitForTheExtractionRunningOnIt) {
  const struct {
    int tab;
    QTreeView* (*view)(TMain_Form&);
    Qt::Key key;
  } cases[] = {
      {TMain_Form::vkAll, [](TMain_Form& f) -> QTreeView* { return f.ListView; }, Qt::Key_Backspace},
      {TMain_Form::vkFolder, [](TMain_Form& f) -> QTreeView* { return f.ListView; }, Qt::Key_Left},
      {TMain_Form::vkFolder, [](TMain_Form& f) -> QTreeView* { return f.TreeView_Folder; }, Qt::Key_Backspace},
      {TMain_Form::vkType, [](TMain_Form& f) { return f.ListView_FileType; }, Qt::Key_Left},
      {TMain_Form::vkDate, [](TMain_Form& f) { return f.ListView_Date; }, Qt::Key_Backspace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    Open("a.zip", c.tab);
    QTreeView* view = c.view(*form);
    if (view == form->TreeView_Folder) view->setCurrentIndex(view->model()->index(0, 0));
    const std::string out = dir.file("out" + std::to_string(c.tab) + std::to_string(int(c.key)));
    bool openAfterKey = false;
    LastExtract::Meanwhile = [&] {
      QTest::keyClick(view, c.key);
      openAfterKey = Mofra->IsOpen();
    };
    ModalAnswerer answer([&](QWidget* dialog) {
      TypeInto(Child<QLineEdit>(dialog, QStringLiteral("PathEdit")), QString::fromStdString(out));
      Click(dialog, QStringLiteral("OKButton"));
    });
    form->Action_Extract->trigger();
    ASSERT_TRUE(answer.Answered());
    EXPECT_TRUE(openAfterKey);
    EXPECT_TRUE(fs::exists(out + "/dir/sub/c.txt"));
    LastExtract::Meanwhile = nullptr;
    QTest::keyClick(view, c.key);
    EXPECT_FALSE(Mofra->IsOpen());
  }
}

TEST_F(MainCommands, CollectSelectionTakesFolderAndFileRowsButNotTheParentRow) {
  Open("a.zip", TMain_Form::vkFolder);
  Enter(QStringLiteral("dir"));
  SelectRows({QStringLiteral(".."), QStringLiteral("sub"), QStringLiteral("b.txt")});
  TIndex index;
  QStringList names;
  form->CollectSelection(false, &index, &names);
  EXPECT_EQ(names, (QStringList{QStringLiteral("dir\\sub\\*.*"), QStringLiteral("dir\\b.txt")}));
  ASSERT_EQ(index.Count(), 2);
  EXPECT_TRUE(index.Contains(1));
  EXPECT_TRUE(index.Contains(2));
  names.clear();
  form->CollectSelection(true, nullptr, &names);
  EXPECT_EQ(names, QStringList{QStringLiteral("*.*")});

  Caps::Selection = smByName;
  form->Extract(QString::fromStdString(dir.file("o")) + u'/', QString(), 0, 1);
  EXPECT_EQ(LastExtract::Names, (QStringList{QStringLiteral("dir\\sub\\*.*"), QStringLiteral("dir\\b.txt")}));
}

// ---------------------------------------------------------------------------
// Opening an entry in its program

class OpenEntryTest : public MainCommands {
 protected:
  // A viewer for ".txt" files that appends to the file it gets (or leaves it
  // alone), and leaves a mark that it ran.
  void Viewer(bool edits) {
    const std::string script = dir.file("viewer.sh");
    TestKit::WriteFile(script, std::string("#!/bin/sh\necho ran > '") + dir.file("ran") + "'\n" +
                                   (edits ? "sleep 0.05\necho edited >> \"$1\"\n" : ""));
    QFile::setPermissions(QString::fromStdString(script), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ExeOwner);
    ViewerList().append(TViewer{QStringLiteral("TXT"), QString::fromStdString(script)});
  }
  bool ViewerRan() const { return QFileInfo::exists(QString::fromStdString(dir.file("ran"))); }
};

TEST_F(OpenEntryTest, YesPutsTheEditedFileBackIntoItsFolderWithThePassword) {
  Viewer(true);
  Open("a.zip", TMain_Form::vkAll);
  Mofra->Password = "pw";
  SelectRows({QStringLiteral("b.txt")});
  notifier.Answers = {true};
  form->OpenEntry();
  ASSERT_TRUE(ViewerRan());
  ASSERT_EQ(notifier.Questions.size(), 1);
  EXPECT_TRUE(notifier.Questions.first().startsWith(QStringLiteral("b.txt 파일이 업데이트 되었습니다.")));
  ASSERT_EQ(CompressorLog::Calls.size(), 1);
  EXPECT_TRUE(CompressorLog::Calls.first().endsWith(QStringLiteral("/dir/b.txt")));
  EXPECT_EQ(CompressorLog::TargetFolder, QStringLiteral("dir\\"));
  EXPECT_TRUE(CompressorLog::ReplaceAll);
  EXPECT_EQ(CompressorLog::Password, QByteArray("pw"));
}

TEST_F(OpenEntryTest, NoLeavesTheArchiveAndAnUnchangedFileAsksNothing) {
  Viewer(true);
  Open("a.zip", TMain_Form::vkAll);
  SelectRows({QStringLiteral("b.txt")});
  notifier.Answers = {false};
  form->OpenEntry();
  EXPECT_EQ(notifier.Questions.size(), 1);
  EXPECT_TRUE(CompressorLog::Calls.isEmpty());

  ViewerList().clear();
  Viewer(false);
  notifier.Questions.clear();
  form->OpenEntry();
  EXPECT_TRUE(notifier.Questions.isEmpty());
  EXPECT_TRUE(CompressorLog::Calls.isEmpty());
}

// The window goes out of the way while the viewer runs and comes back as it
// was: a maximised window maximised, a normal one normal.
TEST_F(OpenEntryTest, TheWindowComesBackInTheStateItHadBeforeTheViewer) {
  Viewer(false);
  Open("a.zip", TMain_Form::vkAll);
  SelectRows({QStringLiteral("b.txt")});
  for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowNoState}) {
    form->setWindowState(state);
    form->OpenEntry();
    ASSERT_TRUE(ViewerRan());
    EXPECT_FALSE(form->isMinimized()) << state;
    EXPECT_EQ(form->isMaximized(), state == Qt::WindowMaximized) << state;
  }
}

TEST_F(OpenEntryTest, AViewerThatCannotStartIsNamedToTheUser) {
  const QString missing = QString::fromStdString(dir.file("moved-away/viewer"));
  ViewerList().append(TViewer{QStringLiteral("TXT"), missing});
  Open("a.zip", TMain_Form::vkAll);
  SelectRows({QStringLiteral("b.txt")});
  form->OpenEntry();
  EXPECT_EQ(LastExtract::Calls, 1);
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("프로그램을 실행할 수 없습니다.\r\r") + missing});
  EXPECT_TRUE(notifier.Questions.isEmpty());
}

TEST_F(OpenEntryTest, AnEntryNamedOutsideTheWorkFolderOpensNothing) {
  Caps::Entries = {QStringLiteral("..\\..\\x.txt")};
  Viewer(true);
  Open("a.zip", TMain_Form::vkAll);
  // Listed under its whole name: no extraction writes it below a folder.
  SelectRows({QStringLiteral("..\\..\\x.txt")});
  form->OpenEntry();
  EXPECT_EQ(LastExtract::Calls, 0);
  EXPECT_FALSE(ViewerRan());
  EXPECT_TRUE(notifier.Questions.isEmpty());
  // The double-click is answered: the error window names the entry refused.
  ASSERT_EQ(notifier.ErrorWindows.size(), 1);
  EXPECT_TRUE(notifier.ErrorWindows.first().join(u'\n').contains(
      QStringLiteral("<..\\..\\x.txt> 파일을 생성할 수 없습니다.")))
      << notifier.ErrorWindows.first().join(u'\n').toStdString();
}

TEST_F(OpenEntryTest, AFormatWithoutSingleEntriesSaysSo) {
  Caps::SingleEntries = false;
  Open("a.zip", TMain_Form::vkAll);
  SelectRows({QStringLiteral("a.txt")});
  form->OpenEntry();
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("이 압축 형식은 이 기능을 지원하지 않습니다.")});
}

TEST_F(OpenEntryTest, ASetupProgramNamedOutsideTheWorkFolderIsNotExtracted) {
  Caps::Entries = {QStringLiteral("..\\..\\setup.exe")};
  MainOptions().UseSetup = true;
  Open("a.zip");
  ASSERT_EQ(Mofra->SetupFile, QStringLiteral("..\\..\\setup.exe"));
  form->Action_SetupExecute();
  EXPECT_EQ(LastExtract::Calls, 0);
  ASSERT_EQ(notifier.ErrorWindows.size(), 1);
  EXPECT_TRUE(notifier.ErrorWindows.first().join(u'\n').contains(
      QStringLiteral("<..\\..\\setup.exe> 파일을 생성할 수 없습니다.")))
      << notifier.ErrorWindows.first().join(u'\n').toStdString();
}

// ---------------------------------------------------------------------------
// Editing entries of ZIP archives made by zip, judged by unzip

class EditedZipEntries : public MainCommands {
 protected:
  EditedZipEntries() {
    ResetHandlerRegistries();
    RegisterHandlers();
  }
  ~EditedZipEntries() override {
    PasswordQueryProc = savedPasswordQuery_;
    Platform::RemoveWorkFolder();
  }

  // Makes Name with zip from the files given (path below src/, content),
  // encrypted when Password is not empty.
  std::string Zip(const std::string& Name, const std::vector<std::pair<std::string, std::string>>& Files,
                  const std::string& Password = std::string()) {
    std::vector<std::string> argv = {"zip", "-q"};
    if (!Password.empty()) argv.insert(argv.end(), {"-P", Password});
    argv.push_back(dir.file(Name));
    for (const auto& [path, content] : Files) {
      TestKit::WriteFile(dir.file("src/" + Name + "/" + path), content);
      argv.push_back(path);
    }
    EXPECT_EQ(TestKit::RunTool(argv, dir.file("src/" + Name)).exitCode, 0);
    return dir.file(Name);
  }
  static TestKit::ToolResult Unzip(const std::string& Archive, const std::string& Entry,
                                   const std::string& Password = "none") {
    return TestKit::RunTool({"unzip", "-p", "-P", Password, Archive, Entry});
  }
  // The program registered for ".txt" files: a shell script of these lines.
  void Viewer(const std::string& Lines) {
    const std::string script = dir.file("viewer.sh");
    TestKit::WriteFile(script, "#!/bin/sh\n" + Lines);
    QFile::setPermissions(QString::fromStdString(script), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ExeOwner);
    ViewerList().append(TViewer{QStringLiteral("TXT"), QString::fromStdString(script)});
  }
  // The password prompt is answered with Typed.
  void TypeAtPasswordPrompt(const QByteArray& Typed) {
    PasswordQueryProc = [Typed](const QString&, const QString&, QByteArray& Password, QChar, bool) {
      Password = Typed;
      return uint8_t(pqOK);
    };
  }
  // Edits the selected entry's comment, or the archive's, in the form.
  void EditComment(bool ForEntry) {
    if (ForEntry)
      form->EditFileComment();
    else
      form->EditArchiveComment();
  }
  // The comment the program now holds for the first entry, or the archive's.
  static QString HeldComment(bool ForEntry) {
    return ForEntry ? AnsiToWide(Mofra->FileList.Items(0)->Comment()) : Mofra->FileList.Comment;
  }
  void OpenAndSelect(const std::string& Archive, const QString& Entry) {
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(Archive)));
    form->SelectTab(TMain_Form::vkAll);
    SelectRows({Entry});
    ASSERT_EQ(form->ListBond->SelectedRows().size(), 1);
  }

  // Pumps events until Done holds, for at most five seconds.
  static bool WaitFor(const std::function<bool()>& Done) {
    QElapsedTimer timer;
    timer.start();
    while (!Done() && timer.elapsed() < 5000) QTest::qWait(20);
    return Done();
  }
  // The files below Folder (paths relative to it) and what they hold.
  static std::map<std::string, std::string> FilesUnder(const QString& Folder) {
    std::map<std::string, std::string> found;
    for (QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      const QString path = it.next();
      found[QDir(Folder).relativeFilePath(path).toStdString()] = TestKit::ReadFile(path.toStdString());
    }
    return found;
  }
  // The file Name (below pasted/, holding its name and a line end) goes
  // onto the clipboard and is pasted into the archive shown.
  void Paste(const std::string& Name) {
    TestKit::WriteFile(dir.file("pasted/" + Name), Name + "\n");
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("pasted/" + Name)))});
    QGuiApplication::clipboard()->setMimeData(files);
    form->PasteFiles();
  }
  static void Append(const QString& File, const QByteArray& Line) {
    QFile file(File);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(Line);
  }

 private:
  TPasswordQueryProc savedPasswordQuery_ = PasswordQueryProc;
};

// The entry changed in its viewer stays encrypted with the password typed
// when it was opened; the other entries are left as they were.
TEST_F(EditedZipEntries, AnEntryOfAPasswordZipGoesBackEncryptedWithThePasswordTyped) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string archive =
      Zip("p.zip", {{"a.txt", "secret text\n"}, {"c.txt", "c\n"}, {"sub/b.txt", "inner secret\n"}}, "secret");
  Viewer("echo EDITED BY VIEWER >> \"$1\"\n");
  TypeAtPasswordPrompt("secret");
  OpenAndSelect(archive, QStringLiteral("a.txt"));
  notifier.Answers = {true};
  form->OpenEntry();
  ASSERT_EQ(notifier.Questions.size(), 1);

  const TestKit::ToolResult edited = Unzip(archive, "a.txt", "secret");
  EXPECT_EQ(edited.exitCode, 0) << edited.output;
  EXPECT_EQ(edited.output, "secret text\nEDITED BY VIEWER\n");
  EXPECT_NE(Unzip(archive, "a.txt", "wrong").exitCode, 0) << "the changed entry is stored unencrypted";
  EXPECT_EQ(Unzip(archive, "sub/b.txt", "secret").output, "inner secret\n");
  const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", "-P", "secret", archive});
  EXPECT_EQ(test.exitCode, 0) << test.output;
}

// The password set for the open archive applies to every file put into it
// from then on, as its dialog says: the archive is listed again after each
// change (files pasted in, an entry deleted), and the next files pasted go in
// encrypted with it too.
TEST_F(EditedZipEntries, ThePasswordSetForTheArchiveOutlastsItsListingAfterAChange) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const struct {
    std::string archiveName;
    std::function<void()> change;
  } cases[] = {{"pasted.zip", [this] { Paste("first.txt"); }},
               {"deleted.zip", [this] {
                  SelectRows({QStringLiteral("old.txt")});
                  form->DeleteFiles();
                }}};
  for (const auto& [archiveName, change] : cases) {
    SCOPED_TRACE(archiveName);
    const std::string archive = Zip(archiveName, {{"old.txt", "old\n"}, {"kept.txt", "kept\n"}});
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
    form->SelectTab(TMain_Form::vkAll);
    ModalAnswerer answer([](QWidget* dialog) {
      Child<QLineEdit>(dialog, QStringLiteral("Edit_Password1"))->setText(QStringLiteral("new pw"));
      Child<QLineEdit>(dialog, QStringLiteral("Edit_Password2"))->setText(QStringLiteral("new pw"));
      Click(dialog, QStringLiteral("Button_OK"));
    });
    form->Action_Password->trigger();
    ASSERT_TRUE(answer.Answered());
    change();
    ASSERT_TRUE(Mofra->IsOpen());

    Paste("second.txt");
    const TestKit::ToolResult second = Unzip(archive, "second.txt", "new pw");
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.output, "second.txt\n");
    EXPECT_NE(Unzip(archive, "second.txt", "wrong").exitCode, 0) << "the file pasted last is stored unencrypted";
    EXPECT_EQ(Unzip(archive, "kept.txt").output, "kept\n");
  }
}

// The user opens another archive while the viewer still runs: the change goes
// back into the archive the entry came from, which the question names, and
// the archive shown stays as it was.
TEST_F(EditedZipEntries, AChangeMadeWhileAnotherArchiveIsShownGoesBackIntoItsOwnArchive) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string first = Zip("A.zip", {{"report.txt", "A secret\n"}});
  const std::string second = Zip("B.zip", {{"other.txt", "B\n"}});
  Viewer("sleep 1\necho EDITED LATE >> \"$1\"\n");
  OpenAndSelect(first, QStringLiteral("report.txt"));
  bool openedSecond = false;
  QTimer::singleShot(100, form, [&] { openedSecond = form->OpenArchive(QString::fromStdString(second)); });
  notifier.Answers = {true};
  form->OpenEntry();
  ASSERT_TRUE(openedSecond);
  EXPECT_EQ(Mofra->GetArchiveName(), QString::fromStdString(second));
  ASSERT_EQ(notifier.Questions.size(), 1);
  EXPECT_TRUE(notifier.Questions.first().contains(QStringLiteral("A.zip 압축 파일에 적용하시겠습니까?")))
      << notifier.Questions.first().toStdString();

  EXPECT_EQ(Unzip(first, "report.txt").output, "A secret\nEDITED LATE\n");
  EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", second}).output, "other.txt\n");
}

// The archive the entry came from is gone when the viewer ends: nothing is
// offered, and the archive shown gets nothing.
TEST_F(EditedZipEntries, AChangeWhoseArchiveIsGoneIsNotOffered) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string first = Zip("A.zip", {{"report.txt", "A secret\n"}});
  const std::string second = Zip("B.zip", {{"other.txt", "B\n"}});
  Viewer("sleep 1\necho EDITED LATE >> \"$1\"\n");
  OpenAndSelect(first, QStringLiteral("report.txt"));
  QTimer::singleShot(100, form, [&] {
    form->OpenArchive(QString::fromStdString(second));
    QFile::remove(QString::fromStdString(first));
  });
  notifier.Answers = {true};
  form->OpenEntry();
  EXPECT_TRUE(notifier.Questions.isEmpty());
  EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", second}).output, "other.txt\n");
}

// An entry of the same name was opened from another archive before; this
// one's password is not given. The copy the other archive left in the work
// folder is neither shown in the viewer nor offered back into this archive.
TEST_F(EditedZipEntries, AnEntryNotExtractedOpensNoCopyLeftByAnotherArchive) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string plain = Zip("plain.zip", {{"report.txt", "plain text\n"}});
  const std::string locked = Zip("locked.zip", {{"report.txt", "locked text\n"}}, "secret");
  const std::string seen = dir.file("seen");
  Viewer("cat \"$1\" >> '" + seen + "'\necho EDITED BY VIEWER >> \"$1\"\n");
  for (const uint8_t answer : {pqCancel, pqSkip}) {
    std::remove(seen.c_str());
    notifier.Answers = {false};  // the plain archive's change is not put back
    OpenAndSelect(plain, QStringLiteral("report.txt"));
    form->OpenEntry();
    ASSERT_EQ(TestKit::ReadFile(seen), "plain text\n");
    PasswordQueryProc = [answer](const QString&, const QString&, QByteArray&, QChar, bool) { return answer; };
    notifier.Questions.clear();
    notifier.Answers = {true};
    OpenAndSelect(locked, QStringLiteral("report.txt"));
    form->OpenEntry();
    EXPECT_EQ(TestKit::ReadFile(seen), "plain text\n") << "answer " << int(answer);
    EXPECT_TRUE(notifier.Questions.isEmpty()) << notifier.Questions.join(u'\n').toStdString();
    EXPECT_EQ(Unzip(locked, "report.txt", "secret").output, "locked text\n");
  }
}

// Folders whose stored names end in a dot or a blank or hold a ":" are
// written trimmed (with "_" for ":"): their entries still open in the viewer,
// and the change goes back into the entry under its stored name.
TEST_F(EditedZipEntries, AnEntryBelowAFolderWrittenUnderAnotherNameOpensAndGoesBack) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string seen = dir.file("seen");
  Viewer("cat \"$1\" > '" + seen + "'\necho EDITED BY VIEWER >> \"$1\"\n");
  int number = 0;
  for (const char* folder : {"Company Inc.", "notes ", "Q1:Q2", "v1. /Q3.."}) {
    const std::string entry = std::string(folder) + "/report.txt";
    const std::string archive = Zip("trim" + std::to_string(number++) + ".zip", {{entry, "text of " + entry + "\n"}});
    std::remove(seen.c_str());
    notifier.Questions.clear();
    notifier.Answers = {true};
    OpenAndSelect(archive, QStringLiteral("report.txt"));
    form->OpenEntry();
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(seen))) << entry << ": the viewer was not started";
    EXPECT_EQ(TestKit::ReadFile(seen), "text of " + entry + "\n");
    EXPECT_EQ(notifier.Questions.size(), 1) << entry;
    EXPECT_EQ(Unzip(archive, entry).output, "text of " + entry + "\nEDITED BY VIEWER\n");
    EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", archive}).output, entry + "\n");
  }
}

// A ZIP whose names climb out of any destination, as Python's zipfile
// writes them when asked: the Folder page shows each such entry in the root
// under its whole name, where its folder parts made a ".." row that passed
// for the way up, a folder without a name and folders "c:" and "a". Chosen
// and extracted, or opened in its program, such an entry writes nothing
// anywhere and is named; the sound entry beside it comes out as unzip
// gives it.
TEST_F(EditedZipEntries, NamesLeavingTheDestinationShowWholeInTheRootAndComeOutNowhere) {
  for (const char* tool : {"python3", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  ASSERT_EQ(TestKit::RunTool({"python3", "-c",
                              "import zipfile\n"
                              "with zipfile.ZipFile('climb.zip', 'w') as z:\n"
                              "  for n in ('../x.txt', '/etc/mofra-x.txt', 'a/../../y.txt', 'c:\\\\z.txt', '\\\\\\\\server\\\\share\\\\w.txt',\n"
                              "            'ok/sound.txt'):\n"
                              "    z.writestr(n, 'data of ' + n)\n"},
                             dir.path())
                .exitCode,
            0);
  const QStringList climbing = {QStringLiteral("..\\x.txt"), QStringLiteral("\\etc\\mofra-x.txt"),
                                QStringLiteral("a\\..\\..\\y.txt"), QStringLiteral("c:\\z.txt"),
                                QStringLiteral("\\\\server\\share\\w.txt")};
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(dir.file("climb.zip"))));
  form->SelectTab(TMain_Form::vkFolder);
  QStringList rows;
  for (int row = 0; row < form->ListView->model()->rowCount(); ++row)
    rows << form->ListView->model()->index(row, 0).data().toString();
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_EQ(rows.first(), QStringLiteral("ok"));
  rows.sort();
  QStringList expected = climbing + QStringList{QStringLiteral("ok")};
  expected.sort();
  EXPECT_EQ(rows, expected);

  const QString dest = QString::fromStdString(dir.file("deep/out"));
  const auto extractSelection = [&](const QStringList& Rows) {
    SelectRows(Rows);
    ASSERT_EQ(form->ListBond->SelectedRows().size(), Rows.size());
    ModalAnswerer answer([&](QWidget* dialog) {
      TypeInto(Child<QLineEdit>(dialog, QStringLiteral("PathEdit")), dest);
      Click(dialog, QStringLiteral("OKButton"));
    });
    form->Action_Extract->trigger();
    EXPECT_TRUE(answer.Answered());
  };
  // The files anywhere below the test's folder, by name.
  const auto filesMade = [&] {
    std::set<std::string> names;
    for (const auto& [name, data] : FilesUnder(QString::fromStdString(dir.path()))) names.insert(name);
    return names;
  };
  const std::set<std::string> before = filesMade();
  ErrorList().Clear();
  extractSelection(climbing);
  EXPECT_EQ(filesMade(), before);
  EXPECT_FALSE(fs::exists("/etc/mofra-x.txt"));
  const QString said = ErrorList().Lines().join(u'\n');
  for (const QString& name : climbing) {
    const QString named = u'<' + QString(name).replace(u'\\', u'/') + QStringLiteral(">\t파일 생성중 오류가 발생했습니다.");
    EXPECT_TRUE(said.contains(named)) << named.toStdString() << "\n" << said.toStdString();
  }

  extractSelection({QStringLiteral("ok")});
  EXPECT_EQ(FilesUnder(dest), (std::map<std::string, std::string>{{"ok/sound.txt", "data of ok/sound.txt"}}));
  EXPECT_EQ(Unzip(dir.file("climb.zip"), "ok/sound.txt").output, "data of ok/sound.txt");

  const std::string seen = dir.file("seen");
  Viewer("cat \"$1\" > '" + seen + "'\n");
  const std::set<std::string> beforeOpening = filesMade();
  for (const QString& name : climbing) {
    SelectRows({name});
    form->OpenEntry();
    EXPECT_FALSE(fs::exists(seen)) << name.toStdString();
  }
  EXPECT_EQ(filesMade(), beforeOpening);
}

// A ZIP opened from inside a .gz is a copy in the work folder: a change made
// in the viewer is not offered back, and the .gz stays as it was.
TEST_F(EditedZipEntries, AChangeToAnEntryOfAZipInsideAGzipIsNotOffered) {
  for (const char* tool : {"zip", "unzip", "gzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string archive = Zip("w.zip", {{"note.txt", "first\n"}});
  ASSERT_EQ(TestKit::RunTool({"gzip", archive}).exitCode, 0);
  const std::string wrapper = archive + ".gz";
  const std::string before = TestKit::ReadFile(wrapper);
  Viewer("echo EDITED BY VIEWER >> \"$1\"\n");
  notifier.Answers = {true};  // open the ZIP inside
  OpenAndSelect(wrapper, QStringLiteral("note.txt"));
  notifier.Questions.clear();
  notifier.Answers = {true};
  form->OpenEntry();
  EXPECT_TRUE(notifier.Questions.isEmpty()) << notifier.Questions.join(u'\n').toStdString();
  EXPECT_EQ(TestKit::ReadFile(wrapper), before);
}

// The user drops another archive on the window while "extract all" of a
// password ZIP runs (the password typed, the progress shown): the running
// extraction keeps its archive, and the dropped one is not opened.
TEST_F(EditedZipEntries, AnArchiveDroppedWhileAnExtractionRunsIsNotOpened) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string first = Zip("A.zip", {{"report.txt", "A secret\n"}}, "secret");
  const std::string second = Zip("B.zip", {{"other.txt", "B\n"}});
  PasswordQueryProc = [&](const QString&, const QString&, QByteArray& Password, QChar, bool) {
    form->FilesDropped({QString::fromStdString(second)});
    Password = "secret";
    return uint8_t(pqOK);
  };
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(first)));
  form->PopupMenu_ExtractPopup();
  form->PopupMenu_Extract->actions().at(1)->trigger();
  EXPECT_EQ(TestKit::ReadFile(dir.file("A/report.txt")), "A secret\n");
  EXPECT_EQ(Mofra->GetArchiveName(), QString::fromStdString(first));
  EXPECT_EQ(Mofra->Password, QByteArray("secret"));
}

// Another archive is open when the extraction of a password ZIP ends: the
// password typed stays with the archive it was typed for, and a file dropped
// on the window goes into the other archive unencrypted.
TEST_F(EditedZipEntries, ThePasswordTypedGoesOnlyToItsOwnArchive) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string first = Zip("A.zip", {{"report.txt", "A secret\n"}}, "secret");
  const std::string second = Zip("B.zip", {{"other.txt", "B\n"}});
  PasswordQueryProc = [&](const QString&, const QString&, QByteArray& Password, QChar, bool) {
    form->OpenArchive(QString::fromStdString(second));
    Password = "secret";
    return uint8_t(pqOK);
  };
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(first)));
  form->PopupMenu_ExtractPopup();
  form->PopupMenu_Extract->actions().at(1)->trigger();
  ASSERT_EQ(Mofra->GetArchiveName(), QString::fromStdString(second));
  EXPECT_TRUE(Mofra->Password.isEmpty());
  TestKit::WriteFile(dir.file("plain/added.txt"), "plain\n");
  form->FilesDropped({QString::fromStdString(dir.file("plain/added.txt"))});
  const TestKit::ToolResult added = Unzip(second, "added.txt");
  EXPECT_EQ(added.exitCode, 0) << "the added file is encrypted: " << added.output;
  EXPECT_EQ(added.output, "plain\n");
}

// With no viewer registered the desktop opens the entry and the program
// watches it: each later save is offered once, also after a write-back
// reopened the archive, and each goes back encrypted with the password typed.
TEST_F(EditedZipEntries, EverySaveOfAnEntryTheDesktopOpenedIsOfferedOnce) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string archive = Zip("n.zip", {{"note.txt", "first\n"}}, "secret");
  TypeAtPasswordPrompt("secret");
  OpenedUrls opened;
  OpenAndSelect(archive, QStringLiteral("note.txt"));
  form->OpenEntry();
  ASSERT_EQ(opened.Paths().size(), 1);
  const QString copy = opened.Paths().first();
  notifier.Answers = {true, true};

  Append(copy, "EDIT1\n");
  ASSERT_TRUE(WaitFor([&] { return notifier.Questions.size() == 1; }));
  EXPECT_EQ(Unzip(archive, "note.txt", "secret").output, "first\nEDIT1\n");
  QTest::qWait(300);
  EXPECT_EQ(notifier.Questions.size(), 1);

  Append(copy, "EDIT2\n");
  ASSERT_TRUE(WaitFor([&] { return notifier.Questions.size() == 2; })) << "the second save was not offered";
  EXPECT_EQ(Unzip(archive, "note.txt", "secret").output, "first\nEDIT1\nEDIT2\n");
  EXPECT_NE(Unzip(archive, "note.txt", "wrong").exitCode, 0) << "the second save is stored unencrypted";
  QTest::qWait(300);
  EXPECT_EQ(notifier.Questions.size(), 2);
}

// An entry with no linked viewer goes to the desktop's opener as its own one
// argument, however its name reads to a shell; when the opener finds no
// program for it, or the program fails, the user is told which file it was.
TEST_F(EditedZipEntries, AnEntryTheDesktopCannotOpenIsNamedToTheUser) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string name = "-rf; $(touch x) `id` 한글 문서.txt";
  // "./" keeps zip from reading the leading dash as an option; it is not stored.
  const std::string archive = Zip("odd.zip", {{"./" + name, "text\n"}});
  const QString told = QString::fromStdString(name) + QStringLiteral(" 파일을 열 수 있는 프로그램이 없습니다.");
  const struct {
    int openerExitCode;
    QStringList informations;
  } cases[] = {{0, {}}, {3, {told}}, {4, {told}}};
  for (const auto& [openerExitCode, informations] : cases) {
    SCOPED_TRACE(openerExitCode);
    notifier.Informations.clear();
    OpenedUrls opened(openerExitCode);
    OpenAndSelect(archive, QString::fromStdString(name));
    form->OpenEntry();
    ASSERT_EQ(opened.Paths().size(), 1);
    EXPECT_TRUE(opened.Paths().first().endsWith(u'/' + QString::fromStdString(name)));
    EXPECT_EQ(TestKit::ReadFile(opened.Paths().first().toStdString()), "text\n");
    EXPECT_EQ(notifier.Informations, informations);
  }
  EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("x"))));
}

// The linked viewer hands the entry to an editor already running and ends at
// once, before or after a save of its own: what the editor saves later, once
// the window is back, is offered too and goes back into the archive.
TEST_F(EditedZipEntries, SavesMadeAfterTheLinkedViewerEndedAreOffered) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string go = dir.file("go");
  // The running editor: it saves once the test says go, then ends.
  const std::string handOver = "(i=0; while [ ! -e '" + go + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); " +
                               "done; echo LATER >> \"$1\") >/dev/null 2>&1 &\n";
  const struct {
    std::string archiveName;
    std::string viewer;
    qsizetype questions;
    std::string content;
  } cases[] = {{"handed.zip", handOver, 1, "first\nLATER\n"},
               {"saved-then-handed.zip", "echo NOW >> \"$1\"\n" + handOver, 2, "first\nNOW\nLATER\n"}};
  for (const auto& [archiveName, viewer, questions, content] : cases) {
    SCOPED_TRACE(archiveName);
    fs::remove(go);
    ViewerList().clear();
    Viewer(viewer);
    const std::string archive = Zip(archiveName, {{"note.txt", "first\n"}});
    notifier.Questions.clear();
    notifier.Answers = {true, true};
    OpenAndSelect(archive, QStringLiteral("note.txt"));
    form->OpenEntry();
    EXPECT_EQ(notifier.Questions.size(), questions - 1);
    TestKit::WriteFile(go, "");
    ASSERT_TRUE(WaitFor([&] { return notifier.Questions.size() == questions; })) << "the later save was not offered";
    EXPECT_TRUE(notifier.Questions.last().startsWith(QStringLiteral("note.txt 파일이 업데이트 되었습니다.")));
    EXPECT_EQ(Unzip(archive, "note.txt").output, content);
    QTest::qWait(300);
    EXPECT_EQ(notifier.Questions.size(), questions);
  }
}

// An entry opened again in its linked viewer, which leaves it as it was, is
// a new copy of the entry: nothing is asked about it, then or later.
TEST_F(EditedZipEntries, AnEntryOpenedAgainInItsLinkedViewerUnchangedAsksNothing) {
  MOFRA_REQUIRE_TOOL("zip");
  Viewer("echo viewed > /dev/null\n");
  const std::string archive = Zip("again.zip", {{"note.txt", "first\n"}});
  OpenAndSelect(archive, QStringLiteral("note.txt"));
  for (int opening = 0; opening < 2; ++opening) form->OpenEntry();
  QTest::qWait(500);
  EXPECT_TRUE(notifier.Questions.isEmpty()) << notifier.Questions.first().toStdString();
}

// A ZIP holding inner.zip (kept.txt and gone.txt) below a Korean folder, and
// the program linked to ZIP files: run first, it deletes gone.txt from the
// copy it gets and stays open until Release is called; run again, it writes
// the names the copy then holds to Seen.
class InnerZipEdits : public EditedZipEntries {
 protected:
  InnerZipEdits() {
    const std::string inner = Zip("inner.zip", {{"kept.txt", "kept\n"}, {"gone.txt", "gone\n"}});
    outer = Zip("outer.zip", {{"내부/inner.zip", TestKit::ReadFile(inner)}});
    const std::string script = dir.file("zip-viewer.sh");
    TestKit::WriteFile(script, "#!/bin/sh\nif [ ! -e '" + edited + "' ]; then\n  zip -qd \"$1\" gone.txt\n  touch '" +
                                   edited + "'\n  i=0\n  while [ ! -e '" + release +
                                   "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\nelse\n  unzip -Z1 \"$1\" > '" +
                                   seen + "'\nfi\n");
    QFile::setPermissions(QString::fromStdString(script),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ViewerList().append(TViewer{QStringLiteral("ZIP"), QString::fromStdString(script)});
  }
  // While the first run waits: once it has changed the copy, Meanwhile runs,
  // then the program ends.
  void WhileTheFirstRunWaits(const std::function<void()>& Meanwhile) {
    QTimer::singleShot(0, form, [this, Meanwhile] {
      ASSERT_TRUE(WaitFor([&] { return fs::exists(edited); })) << "the first program made no change";
      Meanwhile();
      TestKit::WriteFile(release, "");
    });
  }
  // The change went back once: outer.zip is whole and its inner.zip holds
  // kept.txt alone.
  void ExpectTheChangeBackOnce() {
    ASSERT_EQ(notifier.Questions.size(), 1) << notifier.Questions.join(u'\n').toStdString();
    EXPECT_TRUE(notifier.Questions.first().startsWith(QStringLiteral("inner.zip 파일이 업데이트 되었습니다.")));
    const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", outer});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", outer}).output, "내부/inner.zip\n");
    TestKit::WriteFile(dir.file("inner-back.zip"), Unzip(outer, "내부/inner.zip").output);
    EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", dir.file("inner-back.zip")}).output, "kept.txt\n");
    EXPECT_EQ(Unzip(dir.file("inner-back.zip"), "kept.txt").output, "kept\n");
  }

  std::string outer;
  const std::string edited = dir.file("edited"), release = dir.file("release"), seen = dir.file("seen");
};

// The user opens the inner ZIP again while the first program still runs:
// the second program gets the changed copy, not a new one in its place, and
// once the first ends the change is asked about once and goes back into the
// outer archive.
TEST_F(InnerZipEdits, OpenedAgainWhileItsChangedCopyIsStillOpenItKeepsTheChange) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  OpenAndSelect(outer, QStringLiteral("inner.zip"));
  WhileTheFirstRunWaits([this] { form->OpenEntry(); });
  notifier.Answers = {true};
  form->OpenEntry();
  EXPECT_EQ(TestKit::ReadFile(seen), "kept.txt\n");
  ExpectTheChangeBackOnce();
}

// The user closes the main window while the program still runs: the change
// made so far is offered as the window closes, not lost with the work folder,
// and not asked about again when the program ends (a question asked then
// would be answered No).
TEST_F(InnerZipEdits, AChangeMadeBeforeTheWindowClosesIsOfferedAsItCloses) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  OpenAndSelect(outer, QStringLiteral("inner.zip"));
  bool closed = false;
  WhileTheFirstRunWaits([&] {
    closed = form->close();
    notifier.Answers.clear();
  });
  notifier.Answers = {true};
  form->OpenEntry();
  EXPECT_TRUE(closed);
  ExpectTheChangeBackOnce();
}

// The user closes the main window while the program on the inner ZIP still
// runs and goes on changing the copy there: the run lasts until that program
// ends, so that what it changed after the close is offered too, and ends once
// it was. The run is the program's own message loop, which a closing window
// ends when nothing holds it.
class InnerZipChangedAfterTheClose : public InnerZipEdits {
 protected:
  void CloseTheWindowThenChangeTheCopy() {
    OpenAndSelect(outer, QStringLiteral("inner.zip"));
    bool closed = false;
    int loopAfterClose = 0;
    // The entry is opened from the run, and the window closed from the
    // program's wait.
    QTimer::singleShot(0, form, [this] { form->OpenEntry(); });
    WhileTheFirstRunWaits([&] {
      closed = form->close();
      // A loop started now runs only when the run is not ending: every
      // question the user is asked from here on is one.
      QEventLoop loop;
      QTimer::singleShot(50, &loop, [&loop] { loop.exit(7); });
      loopAfterClose = loop.exec();
      QDirIterator copies(GetSessionTempFolder(), {QStringLiteral("inner.zip")}, QDir::Files,
                          QDirIterator::Subdirectories);
      ASSERT_TRUE(copies.hasNext());
      const QString copy = copies.next();
      TestKit::WriteFile(dir.file("added/new.txt"), "new\n");
      EXPECT_EQ(TestKit::RunTool({"zip", "-q", copy.toStdString(), "new.txt"}, dir.file("added")).exitCode, 0);
    });
    notifier.Answers = {true, true};
    // Should the run never end, the test fails rather than waits for ever.
    QTimer hung;
    hung.setSingleShot(true);
    QObject::connect(&hung, &QTimer::timeout, qApp, &QCoreApplication::quit);
    hung.start(120000);
    QApplication::exec();
    EXPECT_TRUE(hung.isActive()) << "the run did not end when the program did";
    EXPECT_TRUE(closed);
    EXPECT_EQ(loopAfterClose, 7);
    ASSERT_EQ(notifier.Questions.size(), 2) << notifier.Questions.join(u'\n').toStdString();
    for (const QString& question : notifier.Questions)
      EXPECT_TRUE(question.startsWith(QStringLiteral("inner.zip 파일이 업데이트 되었습니다."))) << question.toStdString();
    const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", outer});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    TestKit::WriteFile(dir.file("inner-back.zip"), Unzip(outer, "내부/inner.zip").output);
    EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", dir.file("inner-back.zip")}).output, "kept.txt\nnew.txt\n");
    EXPECT_EQ(Unzip(dir.file("inner-back.zip"), "new.txt").output, "new\n");
  }
};

TEST_F(InnerZipChangedAfterTheClose, InTheProgramLinkedToZipFiles) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  CloseTheWindowThenChangeTheCopy();
}

// No program is linked: the desktop's opener starts the program for ZIP files
// and, as it does on some desktops, waits for it to end.
TEST_F(InnerZipChangedAfterTheClose, InTheProgramTheDesktopOpenerWaitsFor) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  ViewerList().clear();
  TestKit::TempDir opener;
  TestKit::WriteFile(opener.file("xdg-open"), "#!/bin/sh\n'" + dir.file("zip-viewer.sh") + "' \"$1\"\n");
  QFile::setPermissions(QString::fromStdString(opener.file("xdg-open")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(opener.path()) + ':' + path);
  CloseTheWindowThenChangeTheCopy();
  qputenv("PATH", path);
}

// The entry is saved while the window works on something else (writing an
// earlier save back, an extraction): the save is offered once that work ends,
// though the program that made it was closed meanwhile.
TEST_F(EditedZipEntries, ASaveMadeWhileTheWindowIsBusyIsOfferedWhenItsWorkEnds) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string archive = Zip("n.zip", {{"note.txt", "first\n"}});
  OpenedUrls opened;
  OpenAndSelect(archive, QStringLiteral("note.txt"));
  form->OpenEntry();
  ASSERT_EQ(opened.Paths().size(), 1);
  notifier.Answers = {true};
  {
    TBusyScope busy(*form);
    Append(opened.Paths().first(), "SAVED WHILE BUSY\n");
    QTest::qWait(500);
    EXPECT_TRUE(notifier.Questions.isEmpty());
  }
  ASSERT_TRUE(WaitFor([&] { return notifier.Questions.size() == 1; })) << "the save was never offered";
  EXPECT_EQ(Unzip(archive, "note.txt").output, "first\nSAVED WHILE BUSY\n");
  QTest::qWait(300);
  EXPECT_EQ(notifier.Questions.size(), 1);
}

// The entry is saved again while the question about its first save is open:
// answered Yes, the file goes back once with both saves and nothing more is
// asked; answered No, the later save is asked about once the answer is given.
// The second save falls within the same tick of the file system's clock as
// the first, as quick saves do, and is told apart all the same.
TEST_F(EditedZipEntries, ASaveMadeWhileItsQuestionIsOpenIsAskedAboutOnlyWhenNotYetTaken) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  // Saves the copy again while the first question is open, then answers.
  class SavingDuringQuestion : public RecordingNotifier {
   public:
    bool AskYesNo(const QString& Text) override {
      if (Questions.isEmpty()) {
        const fs::path copy = Copy.toStdString();
        const auto firstSave = fs::last_write_time(copy);
        Append(Copy, "SECOND\n");
        fs::last_write_time(copy, firstSave);
        QTest::qWait(500);
      }
      return RecordingNotifier::AskYesNo(Text);
    }
    QString Copy;
  };
  const struct {
    std::string archiveName;
    QList<bool> answers;
    qsizetype questions;
    std::string content;
  } cases[] = {{"yes.zip", {true}, 1, "first\nONE\nSECOND\n"}, {"no.zip", {false, true}, 2, "first\nONE\nSECOND\n"}};
  for (const auto& [archiveName, answers, questions, content] : cases) {
    SCOPED_TRACE(archiveName);
    const std::string archive = Zip(archiveName, {{"note.txt", "first\n"}});
    OpenedUrls opened;
    OpenAndSelect(archive, QStringLiteral("note.txt"));
    form->OpenEntry();
    ASSERT_EQ(opened.Paths().size(), 1);
    {
      SavingDuringQuestion asking;
      asking.Copy = opened.Paths().first();
      asking.Answers = answers;
      Append(asking.Copy, "ONE\n");
      ASSERT_TRUE(WaitFor([&] { return asking.Questions.size() == questions; }));
      QTest::qWait(500);
      EXPECT_EQ(asking.Questions.size(), questions);
      EXPECT_TRUE(asking.ErrorWindows.isEmpty()) << asking.ErrorWindows.first().join(u'\n').toStdString();
    }
    SetNotifier(&notifier);
    EXPECT_EQ(Unzip(archive, "note.txt").output, content);
  }
}

// The desktop opens report.txt of A.zip, then, with A.zip's still open,
// report.txt of B.zip: each is a file of its own, and each save goes back
// into the archive its file came from, also while the other archive is shown.
TEST_F(EditedZipEntries, EntriesOfOneNameFromTwoArchivesOpenAtOnceGoBackEachIntoItsOwn) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string first = Zip("A.zip", {{"report.txt", "A text\n"}});
  const std::string second = Zip("B.zip", {{"report.txt", "B text\n"}});
  OpenedUrls opened;
  OpenAndSelect(first, QStringLiteral("report.txt"));
  form->OpenEntry();
  OpenAndSelect(second, QStringLiteral("report.txt"));
  form->OpenEntry();
  ASSERT_EQ(opened.Paths().size(), 2);
  ASSERT_NE(opened.Paths()[0], opened.Paths()[1]);
  EXPECT_EQ(TestKit::ReadFile(opened.Paths()[0].toStdString()), "A text\n");
  EXPECT_EQ(TestKit::ReadFile(opened.Paths()[1].toStdString()), "B text\n");
  notifier.Answers = {true, true};

  const struct {
    QString copy;
    QByteArray edit;
    QString archiveName;
  } saves[] = {{opened.Paths()[0], "EDIT A\n", QStringLiteral("A.zip")},
               {opened.Paths()[1], "EDIT B\n", QStringLiteral("B.zip")}};
  for (const auto& [copy, edit, archiveName] : saves) {
    const qsizetype asked = notifier.Questions.size();
    Append(copy, edit);
    ASSERT_TRUE(WaitFor([&] { return notifier.Questions.size() == asked + 1; })) << archiveName.toStdString();
    EXPECT_TRUE(notifier.Questions.last().contains(archiveName + QStringLiteral(" 압축 파일에 적용하시겠습니까?")))
        << notifier.Questions.last().toStdString();
  }
  EXPECT_EQ(Unzip(first, "report.txt").output, "A text\nEDIT A\n");
  EXPECT_EQ(Unzip(second, "report.txt").output, "B text\nEDIT B\n");
  EXPECT_EQ(Mofra->GetArchiveName(), QString::fromStdString(second));
}

// Another program changes the open archive after it was listed: it puts a
// ZIP of the same files in another order in its place, or deletes the
// selected entry from it. Ctrl+E then writes nothing, says the archive
// changed and lists it again; the entry chosen again from the new listing is
// the one that comes out.
TEST_F(EditedZipEntries, ExtractingFromAnArchiveChangedSinceItWasListedSaysSoAndListsItAgain) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"x/a.txt", "x-a\n"}, {"x/b.txt", "x-b\n"}, {"y/a.txt", "y-a\n"}, {"y/b.txt", "y-b\n"}};
  const std::string reordered = Zip("reordered.zip", {files.rbegin(), files.rend()});
  struct TChange {
    const char* Archive;
    std::function<void(const std::string&)> Make;
    bool EntryStays;
  };
  const TChange changes[] = {
      {"replaced.zip",
       [&](const std::string& archive) {
         fs::copy_file(reordered, archive, fs::copy_options::overwrite_existing);
       },
       true},
      {"deleted.zip",
       [](const std::string& archive) {
         EXPECT_EQ(TestKit::RunTool({"zip", "-qd", archive, "x/a.txt"}).exitCode, 0);
       },
       false},
  };
  for (const TChange& change : changes) {
    const std::string archive = Zip(change.Archive, files);
    // Made an hour ago, so that the change shows in its time however quick.
    fs::last_write_time(archive, fs::last_write_time(archive) - std::chrono::hours(1));
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
    form->SelectTab(TMain_Form::vkFolder);
    Enter(QStringLiteral("x"));
    SelectRows({QStringLiteral("a.txt")});
    change.Make(archive);
    const QString dest = QString::fromStdString(dir.file(std::string("out-") + change.Archive));
    const auto extractSelection = [&] {
      ModalAnswerer answer([&](QWidget* dialog) {
        TypeInto(Child<QLineEdit>(dialog, QStringLiteral("PathEdit")), dest);
        Click(dialog, QStringLiteral("OKButton"));
      });
      form->Action_Extract->trigger();
      EXPECT_TRUE(answer.Answered());
    };
    notifier.Informations.clear();
    extractSelection();
    EXPECT_TRUE(FilesUnder(dest).empty()) << change.Archive;
    EXPECT_EQ(notifier.Informations.join(u'|').toStdString(),
              FormatWithString(QString::fromUtf16(kArchiveChangedText), QLatin1String(change.Archive)).toStdString());
    QCoreApplication::processEvents();
    ASSERT_TRUE(Mofra->IsOpen()) << change.Archive;
    EXPECT_TRUE(Mofra->ArchiveIsAsListed()) << change.Archive;
    if (!change.EntryStays) {
      for (int32_t i = 0; i < Mofra->FileList.Count(); ++i)
        EXPECT_NE(Mofra->FileList.Items(i)->FullName.toStdString(), "x\\a.txt");
      continue;
    }
    Enter(QStringLiteral("x"));
    SelectRows({QStringLiteral("a.txt")});
    extractSelection();
    EXPECT_EQ(FilesUnder(dest), (std::map<std::string, std::string>{{"a.txt", "x-a\n"}}));
  }
}

// Another program puts a ZIP whose folder "x" holds one more file in the
// place of the open archive. Deleting the folder "x" as it was listed then
// deletes nothing (the file the user never saw stays), says the archive
// changed and lists it again; chosen again from the new listing, the folder
// goes whole. An archive deleted meanwhile is said to be missing.
TEST_F(EditedZipEntries, DeletingFromAnArchiveChangedSinceItWasListedSaysSoAndListsItAgain) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string archive = Zip("shown.zip", {{"x/a.txt", "a\n"}, {"y.txt", "y\n"}});
  const std::string grown = Zip("grown.zip", {{"x/a.txt", "a\n"}, {"x/new.txt", "new\n"}, {"y.txt", "y\n"}});
  const auto names = [&] { return TestKit::RunTool({"unzip", "-Z1", archive}).output; };
  // Made an hour ago, so that the change shows in its time however quick.
  fs::last_write_time(archive, fs::last_write_time(archive) - std::chrono::hours(1));
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
  form->SelectTab(TMain_Form::vkFolder);
  SelectRows({QStringLiteral("x")});
  fs::copy_file(grown, archive, fs::copy_options::overwrite_existing);
  notifier.Informations.clear();
  form->DeleteFiles();
  EXPECT_EQ(names(), "x/a.txt\nx/new.txt\ny.txt\n");
  EXPECT_EQ(notifier.Informations.join(u'|').toStdString(),
            FormatWithString(QString::fromUtf16(kArchiveChangedText), QStringLiteral("shown.zip")).toStdString());
  QCoreApplication::processEvents();
  ASSERT_TRUE(Mofra->IsOpen());
  EXPECT_TRUE(Mofra->ArchiveIsAsListed());
  EXPECT_EQ(Mofra->FileList.Count(), 3);

  form->SelectTab(TMain_Form::vkFolder);
  SelectRows({QStringLiteral("x")});
  form->DeleteFiles();
  EXPECT_EQ(names(), "y.txt\n");

  SelectRows({QStringLiteral("y.txt")});
  fs::remove(archive);
  notifier.ErrorWindows.clear();
  form->DeleteFiles();
  EXPECT_FALSE(fs::exists(archive));
  ASSERT_EQ(notifier.ErrorWindows.size(), 1);
  EXPECT_TRUE(notifier.ErrorWindows.first().contains(QStringLiteral("<shown.zip>\t파일을 찾을 수 없습니다.")))
      << notifier.ErrorWindows.first().join(u'|').toStdString();
}

// Another program moves the open archive away, or removes the folder that
// holds it. Files pasted into the archive still shown then go nowhere: the
// archive is said to be missing, no archive of the pasted file alone is made
// under its name (nor its folder again), and the archive moved away keeps
// its entries.
TEST_F(EditedZipEntries, AddingToAnArchiveGoneSinceItWasOpenedSaysItIsMissingAndMakesNothing) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  struct TLoss {
    const char* Name;
    std::function<void(const std::string& Folder)> Make;
    bool FolderStays;
  };
  const TLoss losses[] = {
      {"moved", [&](const std::string& Folder) { fs::rename(Folder + "/shown.zip", dir.file("moved.zip")); }, true},
      {"folder removed", [](const std::string& Folder) { fs::remove_all(Folder); }, false},
  };
  for (const TLoss& loss : losses) {
    SCOPED_TRACE(loss.Name);
    const std::string folder = dir.file(std::string("box ") + loss.Name);
    fs::create_directories(folder);
    fs::rename(Zip("shown.zip", {{"x/a.txt", "a\n"}, {"y.txt", "y\n"}}), folder + "/shown.zip");
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(folder + "/shown.zip")));
    loss.Make(folder);
    notifier.ErrorWindows.clear();
    Paste("added.txt");
    EXPECT_FALSE(fs::exists(folder + "/shown.zip"));
    EXPECT_EQ(fs::exists(folder), loss.FolderStays);
    ASSERT_EQ(notifier.ErrorWindows.size(), 1);
    EXPECT_TRUE(notifier.ErrorWindows.first().join(u'|').contains(QStringLiteral("shown.zip>\t파일을 찾을 수 없습니다.")))
        << notifier.ErrorWindows.first().join(u'|').toStdString();
  }
  EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", dir.file("moved.zip")}).output, "x/a.txt\ny.txt\n");
}

// Another program removes the open archive, moves it away or puts a named
// pipe in its place. 오류 테스트, still offered for the archive shown, then
// says the archive is missing instead of doing nothing without a word.
TEST_F(EditedZipEntries, TestingAnArchiveGoneSinceItWasOpenedSaysItIsMissing) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::pair<const char*, std::function<void(const std::string&)>> losses[] = {
      {"removed", [](const std::string& Archive) { fs::remove(Archive); }},
      {"moved", [&](const std::string& Archive) { fs::rename(Archive, dir.file("moved.zip")); }},
      {"pipe", [](const std::string& Archive) {
         fs::remove(Archive);
         ASSERT_EQ(::mkfifo(Archive.c_str(), 0600), 0);
       }},
  };
  for (const auto& [name, lose] : losses) {
    SCOPED_TRACE(name);
    const std::string archive = Zip(std::string("tested ") + name + ".zip", {{"x/a.txt", "a\n"}, {"y.txt", "y\n"}});
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
    ASSERT_TRUE(form->Action_Test->isEnabled());
    lose(archive);
    notifier.ErrorWindows.clear();
    form->Action_Test->trigger();
    ASSERT_EQ(notifier.ErrorWindows.size(), 1);
    EXPECT_TRUE(notifier.ErrorWindows.first().join(u'|').contains(
        QStringLiteral("<tested %1.zip>\t파일을 찾을 수 없습니다.").arg(QLatin1String(name))))
        << notifier.ErrorWindows.first().join(u'|').toStdString();
  }
}

// ---------------------------------------------------------------------------
// Comments

TEST_F(MainCommands, FileCommentIsWrittenAndShownOnOneLine) {
  Open("a.zip", TMain_Form::vkAll);
  SelectRows({QStringLiteral("a.txt")});
  ModalAnswerer answer([](QWidget* dialog) {
    Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(QStringLiteral("first\nsecond"));
    static_cast<QDialog*>(dialog)->accept();
  });
  form->EditFileComment();
  ASSERT_EQ(CommentLog::FileComments.size(), 1);
  EXPECT_EQ(CommentLog::FileComments.first().second, QStringLiteral("first\nsecond"));
  TFileItem* entry = Mofra->FileList.Items(0);
  EXPECT_EQ(entry->Comment(), QByteArray("first\nsecond"));
  EXPECT_EQ(entry->Strings->CommentText, QStringLiteral("first second"));
}

TEST_F(MainCommands, ArchiveCommentShowsThePaneAndAnUnchangedTextWritesNothing) {
  Open("a.zip");
  {
    ModalAnswerer keep([](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
    form->EditArchiveComment();
  }
  EXPECT_TRUE(CommentLog::ArchiveComments.isEmpty());
  {
    ModalAnswerer edit([](QWidget* dialog) {
      Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(QStringLiteral("notes"));
      static_cast<QDialog*>(dialog)->accept();
    });
    form->EditArchiveComment();
  }
  EXPECT_EQ(CommentLog::ArchiveComments, QStringList{QStringLiteral("notes")});
  EXPECT_EQ(Mofra->FileList.Comment, QStringLiteral("notes"));
  EXPECT_FALSE(form->Panel_Comment->isHidden());
  EXPECT_EQ(form->Memo->toPlainText(), QStringLiteral("notes"));
}

// Ctrl+A in the comment pane selects the comment's text, as in any other
// text box of the window; in the entry list it selects the entries.
TEST_F(MainCommands, CtrlASelectsTheTextOfTheCommentPaneItIsIn) {
  Open("a.zip");
  {
    ModalAnswerer edit([](QWidget* dialog) {
      Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(QStringLiteral("첫 줄\nsecond line"));
      static_cast<QDialog*>(dialog)->accept();
    });
    form->EditArchiveComment();
  }
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  form->Memo->setFocus();
  QTest::keyClick(form->Memo, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(form->Memo->textCursor().selectedText(), QStringLiteral("첫 줄\u2029second line"));
  EXPECT_TRUE(form->ListView->selectionModel()->selectedRows().isEmpty());
  form->ListView->setFocus();
  QTest::keyClick(form->ListView, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(form->ListView->selectionModel()->selectedRows().size(), form->ListView->model()->rowCount());
}

// Ctrl+V pressed in the comment pane of a ZIP made by zip, with a file on the
// clipboard, leaves the archive byte for byte as it was; in the entry list
// the same keys add the file, as unzip lists.
TEST_F(EditedZipEntries, CtrlVInTheCommentPaneLeavesTheZipAsItWas) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string archive = Zip("commented.zip", {{"a.txt", "a\n"}});
  ASSERT_EQ(TestKit::RunTool({"zip", "-qz", archive}, ".", "archive notes\n").exitCode, 0);
  const std::string before = TestKit::ReadFile(archive);
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
  ASSERT_FALSE(form->Panel_Comment->isHidden());
  TestKit::WriteFile(dir.file("pasted/new.txt"), "new\n");
  PutFileOnClipboard(dir.file("pasted/new.txt"));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  ASSERT_TRUE(WaitFor([&] { return form->Action_Paste->isEnabled(); }));

  form->Memo->setFocus();
  QTest::keyClick(form->Memo, Qt::Key_V, Qt::ControlModifier);
  QTest::qWait(100);
  EXPECT_TRUE(TestKit::ReadFile(archive) == before) << "the archive was rewritten";
  EXPECT_EQ(form->Memo->toPlainText(), QStringLiteral("archive notes"));

  form->ListView->setFocus();
  QTest::keyClick(form->ListView, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Unzip(archive, "new.txt").output, "new\n");
  EXPECT_EQ(Unzip(archive, "a.txt").output, "a\n");
}

// ---------------------------------------------------------------------------
// Save as and delete

// Another program damaged the archive's central directory after it was
// opened, in place and keeping its time, so that the listing still looks
// current: the entry comment cannot be written, the error window says why,
// the form comes back with the typed text, and once it is cancelled neither
// the archive nor the entry shown changes.
TEST_F(EditedZipEntries, AnEntryCommentForAnArchiveDamagedSinceItWasOpenedIsRefusedWithTheReason) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = Zip("A.zip", {{"report.txt", "A\n"}});
  OpenAndSelect(archive, QStringLiteral("report.txt"));
  std::string bytes = TestKit::ReadFile(archive);
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  bytes.replace(central, 4, "XXXX");
  const auto listedTime = fs::last_write_time(archive);
  TestKit::WriteFile(archive, bytes);
  fs::last_write_time(archive, listedTime);
  ModalScript answers({[](QWidget* dialog) {
                         Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(QStringLiteral("설명"));
                         static_cast<QDialog*>(dialog)->accept();
                       },
                       [](QWidget* dialog) {
                         EXPECT_EQ(Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->toPlainText(),
                                   QStringLiteral("설명"));
                         static_cast<QDialog*>(dialog)->reject();
                       }});
  form->EditFileComment();
  EXPECT_EQ(answers.Answered(), 2);
  ASSERT_EQ(notifier.ErrorWindows.size(), 1);
  EXPECT_TRUE(notifier.ErrorWindows.first().contains(QStringLiteral("<A.zip>\t파일의 헤더가 손상되었습니다.")))
      << notifier.ErrorWindows.first().join(u'|').toStdString();
  EXPECT_TRUE(TestKit::ReadFile(archive) == bytes);
  const TFileItem* entry = Mofra->FileList.Items(0);
  EXPECT_TRUE(entry->Comment().isEmpty());
  EXPECT_TRUE(entry->Strings->CommentText.isEmpty());
}

// The archive was moved away after it was opened: either comment edit says
// the archive is missing instead of ending without a word.
TEST_F(EditedZipEntries, ACommentEditOnAnArchiveMovedAwaySinceItWasOpenedSaysItIsMissing) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = Zip("B.zip", {{"report.txt", "B\n"}});
  OpenAndSelect(archive, QStringLiteral("report.txt"));
  ASSERT_TRUE(QFile::rename(QString::fromStdString(archive), QString::fromStdString(dir.file("moved.zip"))));
  ModalAnswerer answer([](QWidget* dialog) {
    Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(QStringLiteral("설명"));
    static_cast<QDialog*>(dialog)->accept();
  });
  form->EditFileComment();
  form->EditArchiveComment();
  ASSERT_EQ(notifier.ErrorWindows.size(), 2);
  for (const QStringList& window : notifier.ErrorWindows)
    EXPECT_TRUE(window.contains(QStringLiteral("<B.zip>\t파일을 찾을 수 없습니다."))) << window.join(u'|').toStdString();
  EXPECT_TRUE(Mofra->FileList.Comment.isEmpty());
}

// Comments written on Windows end their lines with "\r\n". Either comment
// left as it was in the dialog leaves the archive as it was; a line added to
// it ends as the others do, as unzip and python's zipfile read back.
TEST_F(EditedZipEntries, CommentsWithWindowsLineEndsKeepThem) {
  for (const char* tool : {"python3", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string archive = dir.file("W.zip");
  const char* kMake = R"(
import zipfile
with zipfile.ZipFile("W.zip", "w") as z:
    z.comment = b"first line\r\nsecond line\r\n"
    info = zipfile.ZipInfo("report.txt")
    info.comment = b"one\r\ntwo"
    z.writestr(info, "A\n")
)";
  ASSERT_EQ(TestKit::RunTool({"python3", "-c", kMake}, dir.path()).exitCode, 0);
  OpenAndSelect(archive, QStringLiteral("report.txt"));
  const std::string made = TestKit::ReadFile(archive);
  const std::function<void()> edits[] = {[this] { form->EditArchiveComment(); }, [this] { form->EditFileComment(); }};
  for (const auto& edit : edits) {
    ModalAnswerer keep([](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
    edit();
    EXPECT_TRUE(TestKit::ReadFile(archive) == made);
  }
  for (const auto& edit : edits) {
    ModalAnswerer addLine([](QWidget* dialog) {
      auto* memo = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"));
      memo->setPlainText(memo->toPlainText() + QStringLiteral("added"));
      static_cast<QDialog*>(dialog)->accept();
    });
    edit();
  }
  EXPECT_TRUE(notifier.ErrorWindows.isEmpty());
  const char* kCheck = R"(
import zipfile
z = zipfile.ZipFile("W.zip")
assert z.comment == b"first line\r\nsecond line\r\nadded\x00", z.comment
assert z.getinfo("report.txt").comment == b"one\r\ntwoadded", z.getinfo("report.txt").comment
)";
  const TestKit::ToolResult checked = TestKit::RunTool({"python3", "-c", kCheck}, dir.path());
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
  EXPECT_EQ(TestKit::RunTool({"unzip", "-tq", archive}).exitCode, 0);
}

// A Korean archive comment of 32,768 syllables needs 65,537 bytes with its
// zero byte, more than the format holds: the error window says so, the form
// comes back with the typed text, and when it is cancelled the archive and
// the comment pane keep the comment zip gave it.
TEST_F(EditedZipEntries, AnArchiveCommentLongerThanTheFormatHoldsIsRefusedAndTheOldOneStays) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string archive = Zip("C.zip", {{"a.txt", "a\n"}});
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", "-z", archive}, dir.path(), "old words\n").exitCode, 0);
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
  const QString opened = Mofra->FileList.Comment;
  ASSERT_TRUE(opened.startsWith(QStringLiteral("old words")));
  const std::string before = TestKit::ReadFile(archive);
  const QString typed(32768, QChar(0xD55C));
  ModalScript answers({[&](QWidget* dialog) {
                         Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(typed);
                         static_cast<QDialog*>(dialog)->accept();
                       },
                       [&](QWidget* dialog) {
                         EXPECT_TRUE(Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->toPlainText() == typed);
                         static_cast<QDialog*>(dialog)->reject();
                       }});
  form->EditArchiveComment();
  EXPECT_EQ(answers.Answered(), 2);
  ASSERT_EQ(notifier.ErrorWindows.size(), 1);
  EXPECT_TRUE(notifier.ErrorWindows.first().join(u'|').contains(QStringLiteral("<C.zip>\t설명이 너무 깁니다.")))
      << notifier.ErrorWindows.first().join(u'|').toStdString();
  EXPECT_TRUE(TestKit::ReadFile(archive) == before);
  EXPECT_EQ(Mofra->FileList.Comment, opened);
  EXPECT_EQ(form->Memo->toPlainText(), opened);
  const TestKit::ToolResult shown = TestKit::RunTool({"unzip", "-z", archive});
  EXPECT_NE(shown.output.find("old words"), std::string::npos) << shown.output;
}

// A comment typed past what the format holds (70,000 letters; 40,000
// Hangul syllables) is not lost when it is refused: the error window says
// why, the form comes back holding the typed text, and the text shortened
// there is written, as unzip and zipnote read it.
TEST_F(EditedZipEntries, ACommentRefusedAsTooLongComesBackInTheFormToBeShortened) {
  for (const char* tool : {"zip", "unzip", "zipnote"}) MOFRA_REQUIRE_TOOL(tool);
  struct Case {
    const char* Archive;
    bool ForEntry;
    QString Typed;
    std::vector<std::string> PeerCall;
  };
  const Case cases[] = {
      {"long-archive.zip", false, QString(70000, u'x'), {"unzip", "-z"}},
      {"long-entry.zip", true, QString(40000, QChar(0xAC00)), {"zipnote"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Archive);
    notifier.ErrorWindows.clear();
    const std::string archive = Zip(c.Archive, {{"report.txt", "A\n"}, {"sub/notes.txt", "B\n"}});
    OpenAndSelect(archive, QStringLiteral("report.txt"));
    ModalScript answers({[&](QWidget* dialog) {
                           Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(c.Typed);
                           static_cast<QDialog*>(dialog)->accept();
                         },
                         [&](QWidget* dialog) {
                           auto* memo = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"));
                           EXPECT_TRUE(memo->toPlainText() == c.Typed);
                           memo->setPlainText(memo->toPlainText().left(5) + QStringLiteral(" shortened"));
                           static_cast<QDialog*>(dialog)->accept();
                         }});
    EditComment(c.ForEntry);
    EXPECT_EQ(answers.Answered(), 2);
    ASSERT_EQ(notifier.ErrorWindows.size(), 1);
    EXPECT_TRUE(notifier.ErrorWindows.first().join(u'|').contains(QStringLiteral("설명이 너무 깁니다.")))
        << notifier.ErrorWindows.first().join(u'|').toStdString();
    const QString written = c.Typed.left(5) + QStringLiteral(" shortened");
    EXPECT_EQ(HeldComment(c.ForEntry), written);
    std::vector<std::string> peer = c.PeerCall;
    peer.push_back(archive);
    const TestKit::ToolResult shown = TestKit::RunTool(peer);
    EXPECT_NE(shown.output.find(" shortened"), std::string::npos) << shown.output;
    EXPECT_EQ(TestKit::RunTool({"unzip", "-tq", archive}).exitCode, 0);
  }
}

// The archive may not be written (made immutable, which binds root as
// well): either comment typed in the form cannot be written, the error
// window says why, and the form comes back holding the typed text. Written
// again once the archive may be written, it is stored as typed, as unzip
// and zipnote read it.
TEST_F(EditedZipEntries, ACommentThatCouldNotBeWrittenComesBackInTheFormToBeWrittenAgain) {
  for (const char* tool : {"zip", "unzip", "zipnote", "chattr"}) MOFRA_REQUIRE_TOOL(tool);
  struct Case {
    const char* Archive;
    bool ForEntry;
    std::vector<std::string> PeerCall;
  };
  const Case cases[] = {
      {"locked-archive.zip", false, {"unzip", "-z"}},
      {"locked-entry.zip", true, {"zipnote"}},
  };
  const QString typed = QStringLiteral("길게 적은 설명 ") + QString(3000, u'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Archive);
    notifier.ErrorWindows.clear();
    const std::string archive = Zip(c.Archive, {{"report.txt", "A\n"}});
    OpenAndSelect(archive, QStringLiteral("report.txt"));
    const std::string before = TestKit::ReadFile(archive);
    if (TestKit::RunTool({"chattr", "+i", archive}).exitCode != 0)
      GTEST_SKIP() << "this file system or user cannot make a file immutable";
    struct TUnlock {
      const std::string& Archive;
      ~TUnlock() { TestKit::RunTool({"chattr", "-i", Archive}); }
    } unlock{archive};
    ModalScript answers({[&](QWidget* dialog) {
                           Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(typed);
                           static_cast<QDialog*>(dialog)->accept();
                         },
                         [&](QWidget* dialog) {
                           EXPECT_TRUE(Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->toPlainText() == typed);
                           EXPECT_TRUE(TestKit::ReadFile(archive) == before);
                           EXPECT_EQ(TestKit::RunTool({"chattr", "-i", archive}).exitCode, 0);
                           static_cast<QDialog*>(dialog)->accept();
                         }});
    EditComment(c.ForEntry);
    EXPECT_EQ(answers.Answered(), 2);
    ASSERT_EQ(notifier.ErrorWindows.size(), 1);
    EXPECT_TRUE(notifier.ErrorWindows.first().contains(QStringLiteral("<%1>\t읽기 전용 파일입니다").arg(c.Archive)))
        << notifier.ErrorWindows.first().join(u'|').toStdString();
    EXPECT_EQ(HeldComment(c.ForEntry), typed);
    std::vector<std::string> peer = c.PeerCall;
    peer.push_back(archive);
    const TestKit::ToolResult shown = TestKit::RunTool(peer);
    EXPECT_NE(shown.output.find(std::string(3000, 'x')), std::string::npos) << shown.output;
    EXPECT_EQ(TestKit::RunTool({"unzip", "-tq", archive}).exitCode, 0);
  }
}

// What python's zipfile reads from Archive: the archive comment (without
// its closing zero byte) or Entry's, decoded from Encoding; then the
// archive's entry names, one a line.
static TestKit::ToolResult PeerCommentAndNames(const std::string& Archive, const std::string& Entry,
                                               const std::string& Encoding = "cp949") {
  const char* kRead = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
raw = z.getinfo(sys.argv[2]).comment if sys.argv[2] else z.comment.rstrip(b"\0")
sys.stdout.buffer.write(raw.decode(sys.argv[3]).encode() + b"\n")
print("\n".join(z.namelist()))
)";
  return TestKit::RunTool({"python3", "-c", kRead, Archive, Entry, Encoding});
}

// Another program moves the archive away, adds a file to it or puts another
// archive in its place while the comment form is open. OK says why nothing
// was written (the archive missing in the error window; a changed archive in
// a message, and it is listed again), and the form comes back holding the
// typed text. OK there, once the archive is back, writes the text into the
// archive as it now stands: the entries the other program put in stay, as
// python's zipfile and unzip read it.
TEST_F(EditedZipEntries, ACommentTypedWhileAnotherProgramChangesTheArchiveComesBackInTheForm) {
  for (const char* tool : {"zip", "unzip", "python3"}) MOFRA_REQUIRE_TOOL(tool);
  enum TMeddling { kMovedAway, kFileAdded, kReplaced };
  struct Case {
    const char* Archive;
    bool ForEntry;
    TMeddling Meddling;
  };
  const Case cases[] = {
      {"moved-archive.zip", false, kMovedAway}, {"moved-entry.zip", true, kMovedAway},
      {"added-archive.zip", false, kFileAdded}, {"added-entry.zip", true, kFileAdded},
      {"replaced-archive.zip", false, kReplaced}, {"replaced-entry.zip", true, kReplaced},
  };
  const QString typed = QStringLiteral("다른 프로그램이 바꾼 압축 파일에 쓰는 설명");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Archive);
    notifier.ErrorWindows.clear();
    notifier.Informations.clear();
    const std::string archive = Zip(c.Archive, {{"report.txt", "A\n"}, {"sub/notes.txt", "B\n"}});
    const std::string moved = dir.file(std::string("away-") + c.Archive);
    OpenAndSelect(archive, QStringLiteral("report.txt"));
    const auto meddle = [&] {
      switch (c.Meddling) {
        case kMovedAway:
          ASSERT_EQ(std::rename(archive.c_str(), moved.c_str()), 0);
          break;
        case kFileAdded:
          TestKit::WriteFile(dir.file("added.txt"), "added\n");
          ASSERT_EQ(TestKit::RunTool({"zip", "-q", archive, "added.txt"}, dir.path()).exitCode, 0);
          break;
        case kReplaced:
          ASSERT_EQ(std::rename(Zip(std::string("other-") + c.Archive, {{"report.txt", "new\n"}, {"added.txt", "C\n"}})
                                    .c_str(),
                                archive.c_str()),
                    0);
          break;
      }
    };
    ModalScript answers({[&](QWidget* dialog) {
                           Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(typed);
                           meddle();
                           static_cast<QDialog*>(dialog)->accept();
                         },
                         [&](QWidget* dialog) {
                           EXPECT_EQ(Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->toPlainText(), typed);
                           if (c.Meddling == kMovedAway) {
                             EXPECT_EQ(std::rename(moved.c_str(), archive.c_str()), 0);
                           }
                           static_cast<QDialog*>(dialog)->accept();
                         }});
    EditComment(c.ForEntry);
    EXPECT_EQ(answers.Answered(), 2);
    if (c.Meddling == kMovedAway) {
      ASSERT_EQ(notifier.ErrorWindows.size(), 1);
      EXPECT_TRUE(notifier.ErrorWindows.first().contains(QStringLiteral("<%1>\t파일을 찾을 수 없습니다.").arg(c.Archive)))
          << notifier.ErrorWindows.first().join(u'|').toStdString();
    } else {
      EXPECT_TRUE(notifier.ErrorWindows.isEmpty());
      EXPECT_EQ(notifier.Informations.join(u'|').toStdString(),
                FormatWithString(QString::fromUtf16(kArchiveChangedCommentText), QLatin1String(c.Archive)).toStdString());
    }
    const TestKit::ToolResult peer = PeerCommentAndNames(archive, c.ForEntry ? "report.txt" : "");
    ASSERT_EQ(peer.exitCode, 0) << peer.output;
    const std::string expected = typed.toStdString() + "\n" +
                                 (c.Meddling == kMovedAway  ? "report.txt\nsub/notes.txt\n"
                                  : c.Meddling == kFileAdded ? "report.txt\nsub/notes.txt\nadded.txt\n"
                                                             : "report.txt\nadded.txt\n");
    EXPECT_EQ(peer.output, expected);
    EXPECT_EQ(TestKit::RunTool({"unzip", "-tq", archive}).exitCode, 0);
    ASSERT_EQ(Mofra->GetArchiveName(), QString::fromStdString(archive));
    EXPECT_TRUE(Mofra->ArchiveIsAsListed());
    EXPECT_EQ(HeldComment(c.ForEntry), typed);
  }
}

// Another program deletes the entry while its comment form is open: OK says
// the archive changed and lists it again, the form comes back with the typed
// text, and OK there says the entry is missing and brings it back once more;
// cancelled, the archive stays as the other program left it.
TEST_F(EditedZipEntries, AnEntryCommentForAnEntryDeletedMeanwhileSaysTheEntryIsMissing) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = Zip("D.zip", {{"report.txt", "A\n"}, {"sub/notes.txt", "B\n"}});
  OpenAndSelect(archive, QStringLiteral("report.txt"));
  const QString typed = QStringLiteral("지워진 파일의 설명");
  std::string afterDeletion;
  const auto typeAndAccept = [&](QWidget* dialog) {
    Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(typed);
    static_cast<QDialog*>(dialog)->accept();
  };
  ModalScript answers({[&](QWidget* dialog) {
                         ASSERT_EQ(TestKit::RunTool({"zip", "-q", "-d", archive, "report.txt"}).exitCode, 0);
                         afterDeletion = TestKit::ReadFile(archive);
                         typeAndAccept(dialog);
                       },
                       [&](QWidget* dialog) {
                         EXPECT_TRUE(notifier.ErrorWindows.isEmpty());
                         typeAndAccept(dialog);
                       },
                       [&](QWidget* dialog) {
                         EXPECT_EQ(Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->toPlainText(), typed);
                         static_cast<QDialog*>(dialog)->reject();
                       }});
  form->EditFileComment();
  EXPECT_EQ(answers.Answered(), 3);
  EXPECT_EQ(notifier.Informations.join(u'|').toStdString(),
            FormatWithString(QString::fromUtf16(kArchiveChangedCommentText), QStringLiteral("D.zip")).toStdString());
  ASSERT_EQ(notifier.ErrorWindows.size(), 1);
  EXPECT_TRUE(notifier.ErrorWindows.first().contains(QStringLiteral("<report.txt>\t파일을 찾을 수 없습니다.")))
      << notifier.ErrorWindows.first().join(u'|').toStdString();
  EXPECT_TRUE(TestKit::ReadFile(archive) == afterDeletion);
  EXPECT_TRUE(Mofra->ArchiveIsAsListed());
}

// A comment that the Korean code page cannot hold whole is stored in UTF-8,
// and so is every comment of an entry whose name is marked as UTF-8 (python's
// zipfile marks a Korean name so): there a Hangul syllable takes three bytes,
// where the code page gives it two. A comment refused as too long is said to
// be refused in the bytes of the storage it would have, and the form comes
// back with the typed text; shortened there to the most that the message
// allows, it is written whole, as python's zipfile reads it.
TEST_F(EditedZipEntries, ACommentRefusedAsTooLongIsCountedInTheBytesItIsStoredIn) {
  MOFRA_REQUIRE_TOOL("python3");
  const char* kMake = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(sys.argv[2], "A\n")
)";
  struct Case {
    const char* Archive;
    const char* Entry;  // the entry commented, or the only one for an archive comment
    bool ForEntry;
    QString Tail;  // typed after the syllables
    int Typed;     // Hangul syllables typed first
    int Fitting;   // the most syllables the message allows before Tail
    const char* Said;
    const char* Encoding;
  };
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  const Case cases[] = {
      {"utf8-archive.zip", "report.txt", false, emoji, 22000, 21843,
       "설명이 너무 깁니다. ZIP 파일의 설명은 65,534바이트(UTF-8로 저장되어 한글은 한 글자에 3바이트)까지", "utf-8"},
      {"utf8-entry.zip", "보고서.txt", true, QString(), 22000, 21845,
       "설명이 너무 깁니다. ZIP 파일 안의 파일 설명은 65,535바이트(UTF-8로 저장되어 한글은 한 글자에 3바이트)까지",
       "utf-8"},
      {"cp949-archive.zip", "report.txt", false, QString(), 32768, 32767,
       "설명이 너무 깁니다. ZIP 파일의 설명은 65,534바이트(한글은 한 글자에 2바이트)까지", "cp949"},
      {"cp949-entry.zip", "report.txt", true, QString(), 33000, 32767,
       "설명이 너무 깁니다. ZIP 파일 안의 파일 설명은 65,535바이트(한글은 한 글자에 2바이트)까지", "cp949"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Archive);
    notifier.ErrorWindows.clear();
    const std::string archive = dir.file(c.Archive);
    ASSERT_EQ(TestKit::RunTool({"python3", "-c", kMake, archive, c.Entry}).exitCode, 0);
    OpenAndSelect(archive, QString::fromUtf8(c.Entry));
    const std::string before = TestKit::ReadFile(archive);
    const QString typed = QString(c.Typed, QChar(0xD55C)) + c.Tail;
    const QString fitting = QString(c.Fitting, QChar(0xD55C)) + c.Tail;
    ModalScript answers({[&](QWidget* dialog) {
                           Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(typed);
                           static_cast<QDialog*>(dialog)->accept();
                         },
                         [&](QWidget* dialog) {
                           auto* memo = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"));
                           EXPECT_TRUE(memo->toPlainText() == typed);
                           EXPECT_TRUE(TestKit::ReadFile(archive) == before);
                           memo->setPlainText(fitting);
                           static_cast<QDialog*>(dialog)->accept();
                         }});
    EditComment(c.ForEntry);
    EXPECT_EQ(answers.Answered(), 2);
    ASSERT_EQ(notifier.ErrorWindows.size(), 1);
    const QString shown = notifier.ErrorWindows.first().join(u'|');
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.Said))) << shown.toStdString();
    EXPECT_TRUE(HeldComment(c.ForEntry) == fitting);
    const TestKit::ToolResult peer = PeerCommentAndNames(archive, c.ForEntry ? c.Entry : "", c.Encoding);
    ASSERT_EQ(peer.exitCode, 0) << peer.output.substr(0, 300);
    EXPECT_TRUE(peer.output == fitting.toStdString() + "\n" + c.Entry + "\n");
  }
}

TEST_F(MainCommands, SaveAsForcesTheArchiveExtension) {
  Open("a.zip");
  const QString copy = QString::fromStdString(dir.file("copy.txt"));
  ModalAnswerer answer([&](QWidget* dialog) {
    ChooseFile(dialog, copy);
    static_cast<QDialog*>(dialog)->accept();
  });
  form->SaveAs();
  const QString written = QString::fromStdString(dir.file("copy.zip"));
  EXPECT_EQ(TestKit::ReadFile(written.toStdString()), "archive bytes");
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_EQ(Mofra->GetArchiveName(), written);
}

// An archive named without an extension has none to force: the copy takes
// the name as typed, with or without an extension of its own.
TEST_F(MainCommands, SaveAsOfAnArchiveWithoutExtensionKeepsTheTypedName) {
  Open("noext");
  const struct {
    const char* typed;
    const char* bareDot;
  } cases[] = {{"copy1", "copy1."}, {"copy2.zip", "copy2."}};
  for (const auto& c : cases) {
    const QString copy = QString::fromStdString(dir.file(c.typed));
    ModalAnswerer answer([&](QWidget* dialog) {
      ChooseFile(dialog, copy);
      static_cast<QDialog*>(dialog)->accept();
    });
    form->SaveAs();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file(c.bareDot)))) << c.typed;
    ASSERT_TRUE(QFileInfo::exists(copy)) << c.typed;
    EXPECT_EQ(TestKit::ReadFile(dir.file(c.typed)), "archive bytes") << c.typed;
    EXPECT_EQ(Mofra->GetArchiveName(), copy);
  }
}

TEST_F(MainCommands, SaveAsOverAnotherFileAsksAndOntoItselfKeepsTheArchive) {
  Open("a.zip");
  TestKit::WriteFile(dir.file("old.zip"), "old");
  const QString old = QString::fromStdString(dir.file("old.zip"));
  {
    notifier.Answers = {false};
    ModalAnswerer answer([&](QWidget* dialog) {
      ChooseFile(dialog, old);
      static_cast<QDialog*>(dialog)->accept();
    });
    form->SaveAs();
  }
  EXPECT_EQ(notifier.Questions.size(), 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("old.zip")), "old");
  {
    ModalAnswerer answer([&](QWidget* dialog) {
      ChooseFile(dialog, QString::fromStdString(dir.file("a.zip")));
      static_cast<QDialog*>(dialog)->accept();
    });
    form->SaveAs();
  }
  EXPECT_EQ(notifier.Questions.size(), 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("a.zip")), "archive bytes");
  EXPECT_TRUE(Mofra->IsOpen());
}

// A copy that cannot be written (here its temporary name is taken by a
// folder) is said, and the open archive stays the one shown.
// A folder of the copy's name (typed without its extension) cannot be
// replaced by the copy: the failure is said, the folder keeps what it holds
// and no work file is left beside it.
TEST_F(MainCommands, SaveAsThatCannotWriteTheCopySaysSo) {
  Open("a.zip");
  TestKit::WriteFile(dir.file("copy.zip/held.txt"), "held");
  const QString copy = QString::fromStdString(dir.file("copy.zip"));
  notifier.Answers = {true};
  ModalAnswerer answer([&](QWidget* dialog) {
    ChooseFile(dialog, QString::fromStdString(dir.file("copy")));
    static_cast<QDialog*>(dialog)->accept();
  });
  form->SaveAs();
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("<%1> 파일에 쓸 수 없습니다.").arg(copy)});
  EXPECT_EQ(TestKit::ReadFile(dir.file("copy.zip/held.txt")), "held");
  EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("a.zip"), QStringLiteral("copy.zip")}));
  EXPECT_EQ(Mofra->GetArchiveName(), QString::fromStdString(dir.file("a.zip")));
}

// Files beside the copy's name are the user's own, whatever they are called
// (a download still going on ends in ".part"): the copy leaves them alone.
TEST_F(MainCommands, SaveAsLeavesFilesBesideTheCopyAsTheyWere) {
  Open("a.zip");
  fs::permissions(dir.file("a.zip"), fs::perms::owner_read | fs::perms::owner_write);
  TestKit::WriteFile(dir.file("copy.zip.part"), "a download not yet finished");
  const QString copy = QString::fromStdString(dir.file("copy.zip"));
  ModalAnswerer answer([&](QWidget* dialog) {
    ChooseFile(dialog, copy);
    static_cast<QDialog*>(dialog)->accept();
  });
  form->SaveAs();
  EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'|').toStdString();
  EXPECT_EQ(TestKit::ReadFile(dir.file("copy.zip.part")), "a download not yet finished");
  EXPECT_EQ(TestKit::ReadFile(dir.file("copy.zip")), TestKit::ReadFile(dir.file("a.zip")));
  // A private archive's copy stays private.
  EXPECT_EQ(fs::status(dir.file("copy.zip")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Mofra->GetArchiveName(), copy);
}

// The archive is moved away by another program while the save dialog is
// open: it is said to be missing (not that the copy's name cannot be
// written), and the file chosen to be replaced stays as it was.
TEST_F(MainCommands, SaveAsOfAnArchiveGoneMeanwhileSaysItIsMissing) {
  Open("a.zip");
  TestKit::WriteFile(dir.file("old.zip"), "old");
  notifier.Answers = {true};
  ModalAnswerer answer([&](QWidget* dialog) {
    ChooseFile(dialog, QString::fromStdString(dir.file("old.zip")));
    fs::rename(dir.file("a.zip"), dir.file("moved.zip"));
    static_cast<QDialog*>(dialog)->accept();
  });
  form->SaveAs();
  EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'|').toStdString();
  ASSERT_EQ(notifier.ErrorWindows.size(), 1);
  EXPECT_TRUE(notifier.ErrorWindows.first().join(u'|').contains(QStringLiteral("a.zip>\t파일을 찾을 수 없습니다.")))
      << notifier.ErrorWindows.first().join(u'|').toStdString();
  EXPECT_EQ(TestKit::ReadFile(dir.file("old.zip")), "old");
  EXPECT_EQ(Mofra->GetArchiveName(), QString::fromStdString(dir.file("a.zip")));
}

TEST_F(MainCommands, DeleteFilesReopensWithTheNewContent) {
  Open("a.zip");
  ASSERT_EQ(Mofra->FileList.Count(), 3);
  SelectRows({QStringLiteral("a.txt")});
  form->DeleteFiles();
  EXPECT_EQ(CompressorLog::Calls, QStringList{QStringLiteral("delete /a.txt")});  // the root's a.txt alone
  EXPECT_TRUE(Mofra->IsOpen());
  EXPECT_EQ(Mofra->FileList.Count(), 2);
}

// ---------------------------------------------------------------------------
// Folders the Folder page shows as one though their entries spell them apart

class MergedFolders : public EditedZipEntries {
 protected:
  // Docs/, docs/ and DOCS/: one folder "Docs" of five files on the Folder page.
  const std::vector<std::pair<std::string, std::string>> caseFolders = {
      {"Docs/readme.txt", "1\n"}, {"docs/README.txt", "22\n"}, {"Docs/Readme.txt", "333\n"},
      {"a.txt", "4444\n"},        {"docs/sub/x.txt", "6\n"},   {"DOCS/y.txt", "7\n"}};

  // Makes Name with tar from the files given (path below src/, content).
  std::string Tar(const std::string& Name, const std::vector<std::pair<std::string, std::string>>& Files) {
    std::vector<std::string> argv = {"tar", "cf", dir.file(Name), "-C", dir.file("src/" + Name)};
    for (const auto& [path, content] : Files) {
      TestKit::WriteFile(dir.file("src/" + Name + "/" + path), content);
      argv.push_back(path);
    }
    EXPECT_EQ(TestKit::RunTool(argv).exitCode, 0);
    return dir.file(Name);
  }
  // Makes Name with a peer's command (what comes before the archive's name)
  // from the files given (path below src/, content), run in that folder.
  std::string Packed(const std::string& Name, std::vector<std::string> Command,
                     const std::vector<std::pair<std::string, std::string>>& Files) {
    Command.push_back(dir.file(Name));
    for (const auto& [path, content] : Files) {
      TestKit::WriteFile(dir.file("src/" + Name + "/" + path), content);
      Command.push_back(path);
    }
    EXPECT_EQ(TestKit::RunTool(Command, dir.file("src/" + Name)).exitCode, 0);
    return dir.file(Name);
  }
  void OpenOnFolderPage(const std::string& Archive) {
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(Archive)));
    form->SelectTab(TMain_Form::vkFolder);
  }
  // Selects the file row of the entry that stores the name Stored ("\"
  // between parts): rows of names that show alike are told apart so.
  void SelectStored(const QByteArray& Stored) {
    form->ListView->selectionModel()->clearSelection();
    for (int row = 0; row < form->ListView->model()->rowCount(); ++row)
      if (const TFileItem* file = form->ListBond->Model->FileAt(row); file && file->StoredName() == Stored)
        form->ListView->selectionModel()->select(form->ListView->model()->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The files below Folder by their bytes: names that are no UTF-8 are no text.
  static std::map<std::string, std::string> FilesBelow(const std::string& Folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(Folder))
      if (entry.is_regular_file())
        found[entry.path().lexically_relative(Folder).native()] = TestKit::ReadFile(entry.path().native());
    return found;
  }
  // Selects every row of the list but "..".
  void SelectAllButParent() {
    QStringList captions;
    for (int row = 0; row < form->ListView->model()->rowCount(); ++row)
      captions << form->ListView->model()->index(row, 0).data().toString();
    captions.removeAll(QStringLiteral(".."));
    SelectRows(captions);
  }
  // Extracts the selection with its folders, as "선택 파일만 풀기" of the
  // destination menu does, and answers what was written.
  std::map<std::string, std::string> ExtractSelection() {
    const QString dest = QString::fromStdString(dir.file("out")) + u'/';
    EXPECT_TRUE(form->Extract(dest, form->CurrentFolderPath(), 0, 2));
    return FilesUnder(dest);
  }
  // What tar itself writes for the archive, below "peer".
  std::map<std::string, std::string> PeerExtraction(const std::string& Archive) {
    const std::string peer = dir.file("peer");
    fs::create_directories(peer);
    EXPECT_EQ(TestKit::RunTool({"tar", "xf", Archive, "-C", peer}).exitCode, 0);
    return FilesUnder(QString::fromStdString(peer));
  }
  static std::string ZipNames(const std::string& Archive) {
    return TestKit::RunTool({"unzip", "-Z1", Archive}).output;
  }
};

TEST_F(MergedFolders, DeletingAFolderOfCaseVariantsDeletesEveryEntryShownInIt) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string archive = Zip("case.zip", caseFolders);
  OpenOnFolderPage(archive);
  ASSERT_EQ(form->ListView->model()->rowCount(), 2);  // the folder "Docs" and a.txt
  SelectRows({QStringLiteral("Docs")});
  form->DeleteFiles();
  EXPECT_EQ(ZipNames(archive), "a.txt\n");
  EXPECT_EQ(Mofra->FileList.Count(), 1);
}

// One file of a merged folder is still that file alone: readme.txt goes,
// Readme.txt and README.txt stay.
TEST_F(MergedFolders, DeletingAFileInAMergedFolderDeletesThatFileAlone) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string archive = Zip("case.zip", caseFolders);
  OpenOnFolderPage(archive);
  Enter(QStringLiteral("Docs"));
  SelectRows({QStringLiteral("readme.txt")});
  ASSERT_EQ(form->ListBond->SelectedRows().size(), 1);
  form->DeleteFiles();
  EXPECT_EQ(ZipNames(archive), "docs/README.txt\nDocs/Readme.txt\na.txt\ndocs/sub/x.txt\nDOCS/y.txt\n");
}

// A Korean folder stored decomposed (as archives made on macOS hold it) and
// composed is one folder; deleting it deletes both spellings' entries.
TEST_F(MergedFolders, DeletingAFolderStoredInBothUnicodeFormsDeletesEveryEntryShownInIt) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string decomposed = QStringLiteral("보고서").normalized(QString::NormalizationForm_D).toStdString();
  const std::string archive = Zip("nfd.zip", {{decomposed + "/회의록.txt", "x\n"},
                                              {decomposed + "/예산.txt", "y\n"},
                                              {"보고서/최종.txt", "z\n"},
                                              {"a.txt", "a\n"}});
  OpenOnFolderPage(archive);
  ASSERT_EQ(form->ListView->model()->rowCount(), 2);  // the folder "보고서" and a.txt
  SelectRows({form->ListView->model()->index(0, 0).data().toString()});
  form->DeleteFiles();
  EXPECT_EQ(ZipNames(archive), "a.txt\n");
}

// Names made on a system with another code page (ISO 8859-1 "café.txt" and
// "cafè.txt", both shown as "caf\uFFFD.txt", and the folder "résumés"): the
// file row selected goes, it alone, and the folder row with everything in it,
// in every format the program deletes from; the peer extracts what is left
// under the bytes stored.
TEST_F(MergedFolders, DeletingNamesMadeInAnotherCodePageDeletesWhatIsSelected) {
  const std::vector<std::pair<std::string, std::string>> files = {{"caf\xe9.txt", "e9\n"},
                                                                  {"caf\xe8.txt", "e8\n"},
                                                                  {"r\xe9sum\xe9s/cv.txt", "cv\n"},
                                                                  {"r\xe9sum\xe9s/\xe9t\xe9/na\xefve", "n\n"},
                                                                  {"a.txt", "a\n"}};
  const struct {
    const char* tool;
    const char* peer;
    std::function<std::string()> make;
    std::function<TestKit::ToolResult(const std::string&, const std::string&)> peerExtract;
  } formats[] = {
      {"zip", "bsdtar", [&] { return Zip("latin.zip", files); },
       [](const std::string& Archive, const std::string& Dest) {
         return TestKit::RunTool({"bsdtar", "-xf", Archive, "-C", Dest});
       }},
      {"lhasa", "lhasa",
       [&] {
         TestKit::WriteFile(dir.file("latin.lzh"), LzhKit::StoredArchive(files));
         return dir.file("latin.lzh");
       },
       [](const std::string& Archive, const std::string& Dest) { return TestKit::RunTool({"lhasa", "x", Archive}, Dest); }},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.tool);
    if (!TestKit::HaveTool(format.tool) || !TestKit::HaveTool(format.peer)) continue;
    const std::string archive = format.make();
    const auto leftByPeer = [&] {
      const std::string peer = dir.file("peer");
      fs::remove_all(peer);
      fs::create_directories(peer);
      EXPECT_EQ(format.peerExtract(archive, peer).exitCode, 0);
      return FilesBelow(peer);
    };
    OpenOnFolderPage(archive);
    SelectStored("caf\xe9.txt");
    ASSERT_EQ(form->ListBond->SelectedRows().size(), 1);
    form->DeleteFiles();
    EXPECT_EQ(leftByPeer(), (std::map<std::string, std::string>{{"caf\xe8.txt", "e8\n"},
                                                                {"r\xe9sum\xe9s/cv.txt", "cv\n"},
                                                                {"r\xe9sum\xe9s/\xe9t\xe9/na\xefve", "n\n"},
                                                                {"a.txt", "a\n"}}));
    SelectRows({QStringLiteral("r\uFFFDsum\uFFFDs")});
    ASSERT_EQ(form->ListBond->SelectedRows().size(), 1);
    form->DeleteFiles();
    EXPECT_EQ(leftByPeer(), (std::map<std::string, std::string>{{"caf\xe8.txt", "e8\n"}, {"a.txt", "a\n"}}));
    EXPECT_EQ(Mofra->FileList.Count(), 2);
    EXPECT_TRUE(notifier.ErrorWindows.isEmpty()) << notifier.ErrorWindows.value(0).join(u'|').toStdString();
  }
}

// An entry whose name was made on a system with another code page (ISO
// 8859-1 "résumés/café.txt", shown with replacement characters) opens in its
// viewer with what it holds, and in a format the program changes the change
// made there goes back into that entry: the peer extracts it changed under
// the bytes stored, beside no new entry of the name shown (ZIP, LHA). A TAR
// is offered no change, as for any of its entries.
TEST_F(MergedFolders, AnEntryNamedInAnotherCodePageOpensAndItsChangeReplacesIt) {
  const std::vector<std::pair<std::string, std::string>> files = {{"r\xe9sum\xe9s/caf\xe9.txt", "cafe\n"},
                                                                  {"a.txt", "a\n"}};
  const auto bsdtar = [](const std::string& Archive, const std::string& Dest) {
    return TestKit::RunTool({"bsdtar", "-xf", Archive, "-C", Dest});
  };
  const struct {
    const char* tool;
    const char* peer;
    std::function<std::string()> make;
    std::function<TestKit::ToolResult(const std::string&, const std::string&)> peerExtract;
    bool changes;
  } formats[] = {
      {"zip", "bsdtar", [&] { return Zip("latin.zip", files); }, bsdtar, true},
      {"tar", "bsdtar", [&] { return Tar("latin.tar", files); }, bsdtar, false},
      {"lhasa", "lhasa",
       [&] {
         TestKit::WriteFile(dir.file("latin.lzh"), LzhKit::StoredArchive(files));
         return dir.file("latin.lzh");
       },
       [](const std::string& Archive, const std::string& Dest) { return TestKit::RunTool({"lhasa", "x", Archive}, Dest); },
       true},
  };
  const std::string seen = dir.file("seen");
  // The viewer also takes away the work folder's empty folder of the stored
  // bytes (the folder of the name shown holds the copy and stays).
  Viewer("cat \"$1\" > '" + seen + "'\necho EDITED BY VIEWER >> \"$1\"\n" +
         "rmdir \"$(dirname \"$(dirname \"$1\")\")\"/r*sum*s 2>/dev/null\nexit 0\n");
  for (const auto& format : formats) {
    SCOPED_TRACE(format.tool);
    if (!TestKit::HaveTool(format.tool) || !TestKit::HaveTool(format.peer)) continue;
    const std::string archive = format.make();
    std::remove(seen.c_str());
    notifier.Questions.clear();
    notifier.Answers = {true};
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
    form->SelectTab(TMain_Form::vkAll);
    SelectStored("r\xe9sum\xe9s\\caf\xe9.txt");
    ASSERT_EQ(form->ListBond->SelectedRows().size(), 1);
    form->OpenEntry();
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(seen))) << "the viewer was not started";
    EXPECT_EQ(TestKit::ReadFile(seen), "cafe\n");
    EXPECT_EQ(notifier.Questions.size(), format.changes ? 1 : 0);
    const std::string peer = dir.file("peer");
    fs::create_directories(peer);
    ASSERT_EQ(format.peerExtract(archive, peer).exitCode, 0);
    const std::string content = format.changes ? "cafe\nEDITED BY VIEWER\n" : "cafe\n";
    EXPECT_EQ(FilesBelow(peer),
              (std::map<std::string, std::string>{{"r\xe9sum\xe9s/caf\xe9.txt", content}, {"a.txt", "a\n"}}));
    EXPECT_TRUE(notifier.ErrorWindows.isEmpty()) << notifier.ErrorWindows.value(0).join(u'|').toStdString();
    fs::remove_all(peer);
  }
}

// The setup program of an archive whose folder was named on a system with
// another code page (ISO 8859-1 "résumés", shown with replacement
// characters; CP949 "설치", shown as it reads) runs from the work folder with
// the files beside it: the desktop is handed the file the extraction wrote,
// under the name shown, and no folder of the stored bytes is left beside it.
TEST_F(MergedFolders, ASetupProgramInAFolderNamedInAnotherCodePageRunsWithItsFiles) {
  struct TUseSetup {
    TUseSetup() : used(MainOptions().UseSetup) { MainOptions().UseSetup = true; }
    ~TUseSetup() { MainOptions().UseSetup = used; }
    bool used;
  } useSetup;
  const std::string korean = Platform::Utf8ToLegacy("설치");
  const struct {
    const char* archive;
    const char* tool;
    std::string folder;  // as stored
    QString shown;
  } cases[] = {{"latin.zip", "zip", "r\xe9sum\xe9s", QStringLiteral("r\uFFFDsum\uFFFDs")},
               {"korean.zip", "zip", korean, QStringLiteral("설치")},
               {"latin.tar", "tar", "r\xe9sum\xe9s", QStringLiteral("r\uFFFDsum\uFFFDs")}};
  OpenedUrls opened;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    if (!TestKit::HaveTool(c.tool)) continue;
    const std::vector<std::pair<std::string, std::string>> files = {{c.folder + "/setup.exe", "MZ setup\n"},
                                                                    {c.folder + "/data.cab", "data\n"}};
    const std::string archive = std::string(c.tool) == "zip" ? Zip(c.archive, files) : Tar(c.archive, files);
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
    ASSERT_EQ(Mofra->SetupFile, c.shown + QStringLiteral("\\setup.exe"));
    opened.Clear();
    form->Action_SetupExecute();
    const QStringList paths = opened.Paths();
    ASSERT_EQ(paths.size(), 1) << paths.join(u'|').toStdString();
    const QFileInfo setup(paths.first());
    EXPECT_EQ(setup.fileName(), QStringLiteral("setup.exe"));
    EXPECT_EQ(setup.dir().dirName(), c.shown);
    EXPECT_EQ(TestKit::ReadFile(setup.filePath().toStdString()), "MZ setup\n");
    EXPECT_EQ(TestKit::ReadFile(setup.dir().filePath(QStringLiteral("data.cab")).toStdString()), "data\n");
    EXPECT_FALSE(fs::exists(QFileInfo(setup.path()).path().toStdString() + "/" + c.folder));
    EXPECT_TRUE(notifier.ErrorWindows.isEmpty()) << notifier.ErrorWindows.value(0).join(u'|').toStdString();
  }
}

// TAR extraction picks entries by name: the folder row takes every spelling.
TEST_F(MergedFolders, ExtractingAMergedFolderFromATarWritesEveryFileShownInIt) {
  MOFRA_REQUIRE_TOOL("tar");
  const std::string archive = Tar("case.tar", caseFolders);
  OpenOnFolderPage(archive);
  SelectRows({QStringLiteral("Docs")});
  std::map<std::string, std::string> expected = PeerExtraction(archive);
  expected.erase("a.txt");
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(ExtractSelection(), expected);
}

// Inside the merged folder, its files and the sub-folder "sub" (stored as
// docs/sub/) come out from the folder shown down.
TEST_F(MergedFolders, ExtractingWhatIsSelectedInsideAMergedFolderFromATarWritesAllOfIt) {
  MOFRA_REQUIRE_TOOL("tar");
  const std::string archive = Tar("case.tar", caseFolders);
  OpenOnFolderPage(archive);
  Enter(QStringLiteral("Docs"));
  SelectAllButParent();
  ASSERT_EQ(form->ListBond->SelectedRows().size(), 5);  // sub and four files
  std::map<std::string, std::string> expected;
  for (const auto& [path, content] : PeerExtraction(archive))
    if (path != "a.txt") expected[path.substr(path.find('/') + 1)] = content;
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(ExtractSelection(), expected);
}

// A Korean folder stored composed in one entry and decomposed in others is
// one folder; what is selected inside it comes out from that folder down,
// whichever spelling its entries use.
TEST_F(MergedFolders, ExtractingWhatIsSelectedInsideAFolderOfBothUnicodeFormsWritesItRelative) {
  const std::string decomposed = QStringLiteral("보고서").normalized(QString::NormalizationForm_D).toStdString();
  const std::vector<std::pair<std::string, std::string>> files = {{"보고서/최종.txt", "z\n"},
                                                                  {decomposed + "/회의록.txt", "x\n"},
                                                                  {decomposed + "/예산/표.txt", "y\n"},
                                                                  {"a.txt", "a\n"}};
  const std::map<std::string, std::string> expected = {
      {"최종.txt", "z\n"}, {"회의록.txt", "x\n"}, {"예산/표.txt", "y\n"}};
  const struct {
    const char* tool;
    std::function<std::string()> make;
  } formats[] = {{"zip", [&] { return Zip("nfd.zip", files); }}, {"tar", [&] { return Tar("nfd.tar", files); }}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.tool);
    if (!TestKit::HaveTool(format.tool)) continue;
    OpenOnFolderPage(format.make());
    Enter(QStringLiteral("보고서"));
    SelectAllButParent();
    ASSERT_EQ(form->ListBond->SelectedRows().size(), 3);  // 예산 and two files
    EXPECT_EQ(ExtractSelection(), expected);
    fs::remove_all(dir.file("out"));
  }
}

// A folder whose name was made on a system with another code page (ISO
// 8859-1 "résumés", shown with a replacement character): what is selected
// inside it comes out from that folder down under the names the peer gives
// its files, none lost and none cut short.
TEST_F(MergedFolders, ExtractingWhatIsSelectedInsideAFolderNamedInAnotherCodePageWritesItRelative) {
  const std::vector<std::pair<std::string, std::string>> files = {{"r\xe9sum\xe9s/cv.txt", "cv\n"},
                                                                  {"r\xe9sum\xe9s/caf\xe9.txt", "cafe\n"},
                                                                  {"r\xe9sum\xe9s/\xe9t\xe9/na\xefve", "n\n"},
                                                                  {"a.txt", "a\n"}};
  const std::map<std::string, std::string> expected = {
      {"cv.txt", "cv\n"}, {"caf\xe9.txt", "cafe\n"}, {"\xe9t\xe9/na\xefve", "n\n"}};
  const auto bsdtar = [](const std::string& Archive, const std::string& Dest) {
    return std::vector<std::string>{"bsdtar", "-xf", Archive, "-C", Dest};
  };
  const struct {
    const char* tool;
    const char* peer;
    std::function<std::string()> make;
    std::function<std::vector<std::string>(const std::string&, const std::string&)> peerExtract;
  } formats[] = {
      {"zip", "bsdtar", [&] { return Zip("latin.zip", files); }, bsdtar},
      {"tar", "bsdtar", [&] { return Tar("latin.tar", files); }, bsdtar},
      {"arj", "arj", [&] { return Packed("latin.arj", {"arj", "a"}, files); },
       [](const std::string& Archive, const std::string& Dest) {
         return std::vector<std::string>{"arj", "x", "-y", Archive, Dest + "/"};
       }},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.tool);
    if (!TestKit::HaveTool(format.tool) || !TestKit::HaveTool(format.peer)) continue;
    const std::string archive = format.make();
    OpenOnFolderPage(archive);
    Enter(QStringLiteral("r\uFFFDsum\uFFFDs"));
    SelectAllButParent();
    ASSERT_EQ(form->ListBond->SelectedRows().size(), 3);  // the folder and two files
    const std::string peer = dir.file("peer");
    fs::create_directories(peer);
    ASSERT_EQ(TestKit::RunTool(format.peerExtract(archive, peer)).exitCode, 0);
    EXPECT_EQ(FilesBelow(peer + "/r\xe9sum\xe9s"), expected);
    EXPECT_TRUE(form->Extract(QString::fromStdString(dir.file("out")) + u'/', form->CurrentFolderPath(), 0, 2));
    EXPECT_EQ(FilesBelow(dir.file("out")), expected);
    fs::remove_all(dir.file("out"));
    fs::remove_all(peer);
  }
}

// A file selected in a format whose entries are picked by name comes out
// alone, as the peer gives that one entry: not the files of its name in a
// folder below ("docs/sub/a.txt") or below a folder of the same name
// elsewhere ("old/docs/a.txt"), which kept with their folders were files
// nobody chose and flattened took the selected file's place.
TEST_F(MergedFolders, ASelectedFileComesOutAloneNotTheFilesOfItsNameInOtherFolders) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"docs/a.txt", "top\n"}, {"docs/sub/a.txt", "below\n"}, {"old/docs/a.txt", "elsewhere\n"}, {"b.txt", "b\n"}};
  const struct {
    const char* name;
    std::vector<std::string> make;
    std::vector<std::string> peer;  // the archive, the folder and the entry follow
  } formats[] = {
      {"t.tar", {"tar", "cf"}, {"tar", "xf"}},
      {"t.arj", {"arj", "a"}, {"arj", "x", "-y"}},
      {"t.cab", {"gcab", "-c"}, {"bsdtar", "xf"}},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    if (!TestKit::HaveTool(format.make.front()) || !TestKit::HaveTool(format.peer.front())) continue;
    const std::string archive = Packed(format.name, format.make, files);
    const std::string peer = dir.file(std::string("peer-") + format.name);
    fs::create_directories(peer);
    std::vector<std::string> peerRun = format.peer;
    if (peerRun.front() == "arj")
      peerRun.insert(peerRun.end(), {archive, peer + "/", "docs/a.txt"});
    else
      peerRun.insert(peerRun.end(), {archive, "-C", peer, "docs/a.txt"});
    ASSERT_EQ(TestKit::RunTool(peerRun).exitCode, 0);
    const std::map<std::string, std::string> expected = FilesUnder(QString::fromStdString(peer));
    ASSERT_EQ(expected, (std::map<std::string, std::string>{{"docs/a.txt", "top\n"}}));
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
    form->SelectTab(TMain_Form::vkAll);
    QStringList shown;
    for (int row = 0; row < form->ListView->model()->rowCount(); ++row)
      if (form->ListBond->Model->FileAt(row)->FullName == QStringLiteral("docs\\a.txt"))
        form->ListView->selectionModel()->select(form->ListView->model()->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(form->ListBond->SelectedRows().size(), 1);
    const QString kept = QString::fromStdString(dir.file(std::string("kept-") + format.name)) + u'/';
    EXPECT_TRUE(form->Extract(kept, QString(), 0, 1));
    EXPECT_EQ(FilesUnder(kept), expected);
    const QString flat = QString::fromStdString(dir.file(std::string("flat-") + format.name)) + u'/';
    EXPECT_TRUE(form->Extract(flat, QString(), 0, 0));
    EXPECT_EQ(FilesUnder(flat), (std::map<std::string, std::string>{{"a.txt", "top\n"}}));
  }
}

// gcab marks every name with bytes above 127 as UTF-8, also the CP949 bytes
// of a file named on a Korean system, which the list shows as Korean: a
// selection of such a file writes it under that name, as the whole
// extraction does, with no error.
TEST_F(MergedFolders, ASelectedKoreanNameGcabMarkedAsUtf8IsExtractedUnderTheNameShown) {
  for (const char* tool : {"gcab", "cabextract"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string cp949 = "\xba\xb8\xb0\xed\xbc\xad";  // 보고서
  const std::string archive = Packed("k.cab", {"gcab", "-c"}, {{cp949 + ".txt", "report\n"}, {"a.txt", "a\n"}});
  ASSERT_EQ(TestKit::RunTool({"cabextract", "-t", archive}).exitCode, 0);
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
  form->SelectTab(TMain_Form::vkAll);
  SelectRows({QStringLiteral("보고서.txt")});
  ASSERT_EQ(form->ListBond->SelectedRows().size(), 1);
  ErrorList().Clear();
  const QString dest = QString::fromStdString(dir.file("out")) + u'/';
  EXPECT_TRUE(form->Extract(dest, QString(), 0, 1));
  EXPECT_EQ(FilesUnder(dest), (std::map<std::string, std::string>{{"보고서.txt", "report\n"}}));
  EXPECT_TRUE(ErrorList().Lines().join(QString()).isEmpty()) << ErrorList().Lines().join(u'\n').toStdString();
}

// Everything comes out as the archive's tree on every page, from the
// destination menu and from Ctrl+E, as unzip writes it.
class WholeArchiveExtraction : public MergedFolders {
 protected:
  std::string MakeArchive() {
    return Zip("tree.zip", {{"a.txt", "a\n"},
                            {"docs/b.txt", "b\n"},
                            {"docs/sub/c.txt", "c\n"},
                            {"보고서/d.txt", "d\n"},
                            {"보고서/e.txt", "e\n"}});
  }
  std::map<std::string, std::string> Unzipped(const std::string& Archive) {
    EXPECT_EQ(TestKit::RunTool({"unzip", "-q", Archive, "-d", dir.file("peer")}).exitCode, 0);
    return FilesUnder(QString::fromStdString(dir.file("peer")));
  }
  // Opens the tree's ZIP in the window and answers what unzip writes of it.
  std::map<std::string, std::string> OpenTree() {
    const std::string archive = MakeArchive();
    std::map<std::string, std::string> expected = Unzipped(archive);
    EXPECT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
    return expected;
  }
  struct TPage {
    int page;
    const char* name;
  };
  static inline const TPage kPages[] = {{TMain_Form::vkAll, "all"},
                                        {TMain_Form::vkFolder, "folder"},
                                        {TMain_Form::vkType, "type"},
                                        {TMain_Form::vkDate, "date"},
                                        {TMain_Form::vkSearch, "search"}};
};

TEST_F(WholeArchiveExtraction, EveryPageGivesTheStoredTree) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::map<std::string, std::string> expected = OpenTree();
  ASSERT_EQ(expected.size(), 5u);
  ASSERT_TRUE(Mofra->IsOpen());
  for (const TPage& page : kPages) {
    SCOPED_TRACE(page.name);
    form->SelectTab(page.page);
    form->ListView->selectionModel()->clearSelection();
    const QString fromMenu = QString::fromStdString(dir.file(std::string("menu-") + page.name));
    form->ExtractMenuItemClick(fromMenu, 0);
    EXPECT_EQ(FilesUnder(fromMenu), expected);
    const QString fromCtrlE = QString::fromStdString(dir.file(std::string("ctrl-e-") + page.name));
    ModalAnswerer answer([&](QWidget* dialog) {
      EXPECT_TRUE(Child<QCheckBox>(dialog, QStringLiteral("KeepFoldersCheck"))->isChecked());
      TypeInto(Child<QLineEdit>(dialog, QStringLiteral("PathEdit")), fromCtrlE);
      Click(dialog, QStringLiteral("OKButton"));
    });
    form->Action_Extract->trigger();
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(FilesUnder(fromCtrlE), expected);
  }
}

// A file picked on a page without folders, and the user turns the dialog's
// choice to everything: the tick of "폴더 구조로 풀기" follows the choice
// (on for everything, off again for the selection), and everything comes
// out as unzip writes it.
TEST_F(WholeArchiveExtraction, EverythingChosenOnAFlatPageTicksTheFoldersAndGivesTheStoredTree) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::map<std::string, std::string> expected = OpenTree();
  ASSERT_TRUE(Mofra->IsOpen());
  for (const TPage& page : kPages) {
    if (page.page == TMain_Form::vkFolder) continue;
    SCOPED_TRACE(page.name);
    form->SelectTab(page.page);
    if (page.page == TMain_Form::vkSearch) {
      form->Edit_Search->setText(QStringLiteral("txt"));
      form->RunSearch();
    }
    QStringList captions;
    for (int row = 0; row < form->ListView->model()->rowCount(); ++row)
      captions << form->ListView->model()->index(row, 0).data().toString();
    captions.removeAll(QStringLiteral(".."));
    ASSERT_FALSE(captions.isEmpty());
    SelectRows({captions.first()});
    ASSERT_EQ(form->ListBond->SelectedRows().size(), 1);
    const QString dest = QString::fromStdString(dir.file(std::string("flat-") + page.name));
    bool tickedForSelection = true, tickedForEverything = false, tickedBack = true;
    ModalAnswerer answer([&](QWidget* dialog) {
      auto* keepFolders = Child<QCheckBox>(dialog, QStringLiteral("KeepFoldersCheck"));
      auto* choice = Child<QComboBox>(dialog, QStringLiteral("SelectionCombo"));
      tickedForSelection = keepFolders->isChecked();
      choice->setCurrentIndex(1);
      tickedForEverything = keepFolders->isChecked();
      choice->setCurrentIndex(0);
      tickedBack = keepFolders->isChecked();
      choice->setCurrentIndex(1);
      TypeInto(Child<QLineEdit>(dialog, QStringLiteral("PathEdit")), dest);
      Click(dialog, QStringLiteral("OKButton"));
    });
    form->Action_Extract->trigger();
    ASSERT_TRUE(answer.Answered());
    EXPECT_FALSE(tickedForSelection);
    EXPECT_TRUE(tickedForEverything);
    EXPECT_FALSE(tickedBack);
    EXPECT_EQ(FilesUnder(dest), expected);
  }
}

// The destination menu's first place is the folder named after the archive,
// as the extract dialog offers it: for an archive without an extension that
// folder cannot take the archive's own name, so it is "name(2)".
TEST_F(WholeArchiveExtraction, TheMenusFolderNamedAfterAnArchiveWithoutExtensionIsBesideIt) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string zipped = MakeArchive();
  const std::map<std::string, std::string> expected = Unzipped(zipped);
  const QString archive = QString::fromStdString(dir.file("download"));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(zipped), archive));
  ASSERT_TRUE(form->OpenArchive(archive));
  form->PopupMenu_ExtractPopup();
  QAction* first = form->PopupMenu_Extract->actions().at(1);
  EXPECT_EQ(first->data().toString(), archive + QStringLiteral("(2)"));
  first->trigger();
  EXPECT_EQ(FilesUnder(archive + QStringLiteral("(2)")), expected);
  EXPECT_TRUE(QFileInfo(archive).isFile());
}

// The ".." row alone is no selection: the destination menu offers no
// selection block for it, and extracting the selection says there is none
// and makes no folder.
TEST_F(WholeArchiveExtraction, TheParentRowAloneExtractsNothingAndSaysSo) {
  MOFRA_REQUIRE_TOOL("zip");
  OpenOnFolderPage(MakeArchive());
  Enter(QStringLiteral("docs"));
  SelectRows({QStringLiteral("..")});
  form->PopupMenu_ExtractPopup();
  QStringList texts;
  for (QAction* item : form->PopupMenu_Extract->actions()) texts << item->text();
  EXPECT_FALSE(texts.contains(QStringLiteral("- 선택 파일만 풀기 -"))) << texts.join(u'|').toStdString();
  const QString dest = QString::fromStdString(dir.file("out")) + u'/';
  EXPECT_FALSE(form->Extract(dest, form->CurrentFolderPath(), 0, 2));
  EXPECT_FALSE(QFileInfo::exists(dest));
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("압축을 풀 파일을 선택하십시오")});
}

// The Explorer pane lists the folder an extraction from it wrote into at
// once, with the archive still selected; Korean names come first as in the
// archive list.
TEST_F(WholeArchiveExtraction, TheExplorerPaneShowsWhatItsExtractionMade) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string archive = MakeArchive();
  TestKit::WriteFile(dir.file("가나.txt"), "k\n");
  const bool explorerShown = MainOptions().FileExplorerShow;
  MainOptions().FileExplorerShow = true;
  form->ShowExplorerPane();
  form->SetupExplorerPane();
  form->ExplorerList->Show(QString::fromStdString(dir.path()));
  const auto rowNames = [this] {
    QStringList names;
    for (int row = 0; row < form->ListView_Explorer->model()->rowCount(); ++row)
      names << form->ListView_Explorer->model()->index(row, 0).data().toString();
    return names;
  };
  const auto selectRow = [&](const QString& Name) {
    const QAbstractItemModel* model = form->ListView_Explorer->model();
    form->ListView_Explorer->selectionModel()->setCurrentIndex(model->index(int(rowNames().indexOf(Name)), 0),
                                                               QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
  };
  EXPECT_EQ(rowNames(), (QStringList{"..", "src", "가나.txt", "tree.zip"}));
  selectRow(QStringLiteral("tree.zip"));
  form->ExtractMenuItemClick(QString::fromStdString(dir.file("from-menu")), 0);
  EXPECT_EQ(rowNames(), (QStringList{"..", "from-menu", "src", "가나.txt", "tree.zip"}));
  EXPECT_EQ(form->ExplorerSelectedArchive(), QString::fromStdString(archive));
  ModalAnswerer answer([&](QWidget* dialog) {
    TypeInto(Child<QLineEdit>(dialog, QStringLiteral("PathEdit")), QString::fromStdString(dir.file("tree")));
    Click(dialog, QStringLiteral("OKButton"));
  });
  form->Action_SysExtractExecute();
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(rowNames(), (QStringList{"..", "from-menu", "src", "tree", "가나.txt", "tree.zip"}));
  EXPECT_EQ(form->ExplorerSelectedArchive(), QString::fromStdString(archive));
  MainOptions().FileExplorerShow = explorerShown;
}

// ---------------------------------------------------------------------------
// Recent archives and destinations

class RecentMenus : public MainCommands {
 protected:
  void WriteReopen(const QStringList& paths) {
    auto settings = OpenSettings();
    settings->EraseSection(QStringLiteral("Reopen"));
    for (int i = 0; i < paths.size(); ++i) settings->WriteString(QStringLiteral("Reopen"), ReopenValueName(i), paths[i]);
  }
  QString Existing(const char* name) { return Archive(name); }
  QString Missing(const char* name) { return QString::fromStdString(dir.file(name)); }
  // The archive items: caption and whether enabled.
  QList<std::pair<QString, bool>> Items(QMenu& menu) {
    QList<std::pair<QString, bool>> items;
    for (QAction* item : menu.actions()) {
      if (item->isSeparator()) break;
      items.append({item->text(), item->isEnabled()});
    }
    return items;
  }
};

TEST_F(RecentMenus, MissingArchivesAreDroppedAndTheRestRenumbered) {
  MainOptions().ReopenStatus = 0;
  WriteReopen({Existing("one.zip"), Missing("gone.zip"), Existing("two.zip")});
  QMenu menu;
  form->BuildReopenMenu(&menu);
  auto settings = OpenSettings();
  EXPECT_EQ(settings->ReadSection(QStringLiteral("Reopen")), (QStringList{QStringLiteral("0000"), QStringLiteral("0001")}));
  EXPECT_EQ(settings->ReadString(QStringLiteral("Reopen"), QStringLiteral("0001"), QString()), Existing("two.zip"));
  EXPECT_EQ(Items(menu).size(), 2);
  QStringList tail;
  for (QAction* item : menu.actions()) tail << item->text();
  EXPECT_EQ(tail.mid(3), (QStringList{QStringLiteral("전체 경로명 보이기"), QStringLiteral("목록 지우기")}));
}

TEST_F(RecentMenus, StatusOneShowsMissingArchivesDisabledCountedAndSortedFirst) {
  MainOptions().ReopenStatus = 1;
  MainOptions().ReopenCount = 2;
  MainOptions().ReopenSort = false;
  WriteReopen({Existing("b.zip"), Missing("a-gone.zip"), Existing("c.zip")});
  QMenu menu;
  form->BuildReopenMenu(&menu);
  EXPECT_EQ(Items(menu), (QList<std::pair<QString, bool>>{{QStringLiteral("b.zip"), true},
                                                          {QStringLiteral("a-gone.zip"), false}}));
  MainOptions().ReopenSort = true;
  form->BuildReopenMenu(&menu);
  EXPECT_EQ(Items(menu), (QList<std::pair<QString, bool>>{{QStringLiteral("a-gone.zip"), false},
                                                          {QStringLiteral("b.zip"), true}}));
}

// The disk fills while the menu drops an archive that is gone and numbers
// the list again: the stored list is still the whole old one, not an empty
// section; with room again it is renumbered without the missing archive.
TEST_F(RecentMenus, RenumberingTheListOnAFullDiskKeepsTheWholeList) {
  MainOptions().ReopenStatus = 0;
  MainOptions().ReopenCount = 30;
  QStringList paths;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "최근 보관함 " + std::to_string(i) + ".zip";
    paths << (i == 1 ? Missing(name.c_str()) : Existing(name.c_str()));
  }
  WriteReopen(paths);
  auto storedList = [] {
    auto settings = OpenSettings();
    QStringList names = settings->ReadSection(QStringLiteral("Reopen")), stored;
    names.sort();
    for (const QString& name : names) stored << settings->ReadString(QStringLiteral("Reopen"), name, QString());
    return stored;
  };
  ASSERT_EQ(storedList(), paths);
  // The cap lies halfway into the list's own bytes: the file without the
  // list fits, the list without one archive does not.
  const qint64 listBytes = paths.join(QString()).toUtf8().size();
  QMenu menu;
  {
    const TestKit::TFileSizeLimit full(
        QFileInfo(Platform::RegistryFilePath(Platform::RegistryRoot::CurrentUser)).size() - listBytes / 2);
    form->BuildReopenMenu(&menu);
  }
  EXPECT_EQ(storedList(), paths);
  form->BuildReopenMenu(&menu);
  QStringList renumbered = paths;
  renumbered.removeAt(1);
  EXPECT_EQ(storedList(), renumbered);
  EXPECT_EQ(Items(menu).size(), 29);
}

// "다시 열기 사용하기" off takes the recent archives out of the File menu and
// off the open button, which becomes a plain one; on brings both back. The
// window made with the option off starts so.
TEST_F(RecentMenus, TheRecentListOptionShowsOrHidesTheMenuItemAndTheOpenButtonsDropDown) {
  WriteReopen({Existing("one.zip")});
  auto offered = [](TMain_Form& window) {
    return std::pair{window.Menu_Reopen->menuAction()->isVisible(), window.ToolButton_Open->menu() != nullptr};
  };
  MainOptions().Reopen = false;
  form->ApplyDisplayOptions();
  EXPECT_EQ(offered(*form), std::pair(false, false));
  EXPECT_NE(form->ToolButton_Open->popupMode(), QToolButton::MenuButtonPopup);
  MainOptions().Reopen = true;
  form->ApplyDisplayOptions();
  EXPECT_EQ(offered(*form), std::pair(true, true));
  EXPECT_EQ(form->ToolButton_Open->menu(), form->PopupMenu_Reopen);
  EXPECT_EQ(form->ToolButton_Open->popupMode(), QToolButton::MenuButtonPopup);

  CloseMainForm();
  MainOptions().Reopen = false;
  OpenMainForm(QString());
  EXPECT_EQ(offered(*MainFormInstance()), std::pair(false, false));
  form = MainFormInstance();
}

TEST_F(RecentMenus, AmpersandsAreShownAndTheOpenArchiveIsChecked) {
  WriteReopen({Existing("x&y.zip")});
  Open("x&y.zip");
  QMenu menu;
  form->BuildReopenMenu(&menu);
  ASSERT_FALSE(menu.actions().isEmpty());
  EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("x&&y.zip"));
  EXPECT_TRUE(menu.actions().first()->isChecked());
}

// The recent list was shown while the archive was still there; it is gone
// when the user chooses it: it is said not to be found, and the archive open
// stays open.
TEST_F(RecentMenus, ChoosingAnArchiveThatIsGoneSaysSoAndKeepsTheOpenArchive) {
  MainOptions().ReopenStatus = 0;
  const QString gone = Existing("gone.zip");
  WriteReopen({gone});
  Open("current.zip");
  const QString current = Mofra->GetArchiveName();
  QMenu menu;
  form->BuildReopenMenu(&menu);
  ASSERT_EQ(Items(menu), (QList<std::pair<QString, bool>>{{QStringLiteral("current.zip"), true},
                                                          {QStringLiteral("gone.zip"), true}}));
  ASSERT_TRUE(QFile::remove(gone));
  menu.actions().at(1)->trigger();
  EXPECT_EQ(Mofra->GetArchiveName(), current);
  ASSERT_EQ(notifier.ErrorWindows.size(), 1);
  EXPECT_TRUE(notifier.ErrorWindows.first().contains(QStringLiteral("<gone.zip>\t파일을 찾을 수 없습니다.")))
      << notifier.ErrorWindows.first().join(u'|').toStdString();
}

// An archive named to the running program or picked in the address bar
// that is gone meanwhile is said not to be found; the archive open stays.
TEST_F(RecentMenus, AnArchiveNamedElsewhereThatIsGoneSaysSoAndKeepsTheOpenArchive) {
  const struct {
    const char* road;
    std::function<bool(TMain_Form&, const QString&)> open;
  } roads[] = {
      {"command line", [](TMain_Form&, const QString& Path) { return OpenMainForm(Path); }},
      {"address bar",
       [](TMain_Form& Form, const QString& Path) {
         Form.ExplorerDrives->OnOpenFile(Form.ExplorerDrives.get(), Path);
         return Mofra->GetArchiveName() == Path;
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    notifier.ErrorWindows.clear();
    Open("current.zip");
    const QString current = Mofra->GetArchiveName();
    EXPECT_FALSE(road.open(*form, Missing("gone.zip")));
    EXPECT_EQ(Mofra->GetArchiveName(), current);
    ASSERT_EQ(notifier.ErrorWindows.size(), 1);
    EXPECT_TRUE(notifier.ErrorWindows.first().contains(QStringLiteral("<gone.zip>\t파일을 찾을 수 없습니다.")))
        << notifier.ErrorWindows.first().join(u'|').toStdString();
    EXPECT_TRUE(road.open(*form, Existing("other.zip")));
    EXPECT_EQ(Mofra->GetArchiveName(), Existing("other.zip"));
  }
}

TEST_F(RecentMenus, DestinationsOfferTheArchiveNamedFolderAndTheSelectionBlockOnlyWithASelection) {
  Open("pics.zip");
  form->ListView->selectionModel()->clearSelection();
  form->PopupMenu_ExtractPopup();
  QStringList texts;
  for (QAction* item : form->PopupMenu_Extract->actions()) texts << item->text();
  const QString named = QString::fromStdString(dir.file("pics"));
  EXPECT_EQ(texts, (QStringList{QStringLiteral("- 전체 풀기 -"), named, QString(), QStringLiteral("목록 지우기")}));
  QAction* item = form->PopupMenu_Extract->actions().at(1);
  EXPECT_EQ(form->PopupMenu_Extract->defaultAction(), item);
  item->trigger();
  EXPECT_EQ(LastExtract::DestPath, named + u'/');
  EXPECT_TRUE(LastExtract::AllFiles);

  SelectRows({QStringLiteral("a.txt")});
  form->PopupMenu_ExtractPopup();
  texts.clear();
  for (QAction* entry : form->PopupMenu_Extract->actions()) texts << entry->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("- 선택 파일만 풀기 -")));
  form->PopupMenu_Extract->actions().at(3)->trigger();
  EXPECT_FALSE(LastExtract::AllFiles);
  EXPECT_EQ(LastExtract::Selection, QList<int>{0});
}

// ---------------------------------------------------------------------------
// Search page

TEST_F(MainCommands, SearchControlsAreOffAndEmptyWithoutAnArchive) {
  Open("a.zip");
  form->Edit_Search->setText(QStringLiteral("abc"));
  Mofra->Close(crPlain);
  EXPECT_FALSE(form->Edit_Search->isEnabled());
  EXPECT_TRUE(form->Edit_Search->text().isEmpty());
  EXPECT_FALSE(form->Button_SearchStart->isEnabled());
  EXPECT_FALSE(form->CheckBox_SearchOption1->isEnabled());
  EXPECT_FALSE(form->UpDown_SearchDate1->isEnabled());
}

// The first click on the 찾기 tab puts the caret in the search box.
TEST_F(MainCommands, SearchTabFocusesTheSearchBox) {
  Open("a.zip");
  form->activateWindow();
  form->ListView->setFocus();
  QTest::mouseClick(form->TabControl, Qt::LeftButton, Qt::NoModifier,
                    form->TabControl->tabRect(TMain_Form::vkSearch).center());
  QCoreApplication::processEvents();
  EXPECT_EQ(form->TabControl->currentIndex(), TMain_Form::vkSearch);
  EXPECT_EQ(QApplication::focusWidget(), form->Edit_Search);
}

// With the dates open, every control of the period is whole inside the
// pane at the left pane's usual width.
TEST_F(MainCommands, PeriodDatesFitInsideThePane) {
  Open("a.zip", TMain_Form::vkSearch);
  form->CheckBox_SearchOption1->setChecked(true);
  form->RadioButton_SearchDate3->setChecked(true);
  QCoreApplication::processEvents();
  QWidget* pane = form->Panel_Search;
  for (QWidget* date : {static_cast<QWidget*>(form->DateTimePicker_SearchDate1),
                        static_cast<QWidget*>(form->DateTimePicker_SearchDate2)}) {
    const QRect inPane(date->mapTo(pane, QPoint(0, 0)), date->size());
    EXPECT_TRUE(pane->rect().contains(inPane)) << inPane.x() << "," << inPane.y() << " " << inPane.width();
    const QRect inPanel(date->pos(), date->size());
    EXPECT_TRUE(form->Panel_SearchOption1->rect().contains(inPanel));
  }
}

TEST_F(MainCommands, StartButtonNeedsAText) {
  Open("a.zip");
  struct Row {
    const char* text;
    const char* ext;
    bool date, size, start;
  } rows[] = {{"", "", false, false, false}, {"a", "", false, false, true}, {"", "txt", false, false, true},
              {"", "", true, false, true},   {"", "", false, true, true}};
  for (const Row& row : rows) {
    form->Edit_Search->setText(QLatin1String(row.text));
    form->Edit_SearchExtName->setText(QLatin1String(row.ext));
    form->CheckBox_SearchOption1->setChecked(row.date);
    form->CheckBox_SearchOption2->setChecked(row.size);
    EXPECT_EQ(form->Button_SearchStart->isEnabled(), row.start) << row.text << "|" << row.ext << row.date << row.size;
  }
  form->CheckBox_SearchOption2->setChecked(true);
  EXPECT_EQ(form->Panel_SearchOption2->height(), 50);
}

TEST_F(MainCommands, OneMonthBackFromTheLastOfMarch) {
  Open("a.zip");
  form->RadioButton_SearchDate1->setChecked(true);
  form->UpDown_SearchDate1->setValue(1);
  const TDateTime from = form->SearchDateFrom(ComposeDateTime(QDate(2025, 3, 31), QTime(0, 0)));
  EXPECT_EQ(DateTimeToQDateTime(from).date(), QDate(2025, 2, 28));
  form->RadioButton_SearchDate2->setChecked(true);
  form->UpDown_SearchDate2->setValue(3);
  EXPECT_EQ(DateTimeToQDateTime(form->SearchDateFrom(ComposeDateTime(QDate(2025, 3, 31), QTime(0, 0)))).date(),
            QDate(2025, 3, 28));
}

TEST_F(MainCommands, SizeArrowsStopAtZeroAndATypedSizeReachesTheSearch) {
  Open("a.zip", TMain_Form::vkSearch);
  form->Edit_SizeSize->setText(QStringLiteral("0"));
  QTest::mouseClick(form->UpDown_SizeSize->DownButton, Qt::LeftButton);
  EXPECT_EQ(form->Edit_SizeSize->text(), QStringLiteral("0"));
  QTest::mouseClick(form->UpDown_SizeSize->UpButton, Qt::LeftButton);
  EXPECT_EQ(form->Edit_SizeSize->text(), QStringLiteral("1"));

  const struct {
    const char* typed;
    int64_t bytes;
  } sizes[] = {{"5", 5120}, {"40000", int64_t(40000) * 1024}, {"x", 0}};
  form->CheckBox_SearchOption2->setChecked(true);
  for (const auto& size : sizes) {
    form->Edit_SizeSize->setText(QLatin1String(size.typed));
    form->RunSearch();
    EXPECT_EQ(Mofra->SearchFolder.SizeLimit, size.bytes) << size.typed;
  }
  // "최소" 4 KB finds all three 4,000-byte entries; "최대" 3 KB none.
  form->Edit_SizeSize->setText(QStringLiteral("3"));
  form->RunSearch();
  EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 3"));
  form->ComboBox_SearchSize->setCurrentIndex(1);
  form->RunSearch();
  EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 0"));
}

// The conditions that outlast the opening of another archive (the extension
// box and the date and size boxes; the text box is emptied) keep Start
// enabled, and Enter searches the archive opened.
TEST_F(MainCommands, StartFollowsTheConditionsKeptWhenAnotherArchiveOpens) {
  const struct {
    const char* kept;
    const char* ext;
    bool size;
  } rows[] = {{"extension", "txt", false}, {"size", "", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kept);
    Open("a.zip", TMain_Form::vkSearch);
    form->Edit_SearchExtName->setText(QLatin1String(row.ext));
    form->CheckBox_SearchOption2->setChecked(row.size);
    form->Edit_SizeSize->setText(QStringLiteral("0"));
    ASSERT_TRUE(form->Button_SearchStart->isEnabled());
    Open("b.zip", TMain_Form::vkSearch);
    EXPECT_TRUE(form->Button_SearchStart->isEnabled());
    form->Label_SearchCount->clear();
    QTest::keyClick(form->Edit_SearchExtName, Qt::Key_Return);
    EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 3"));
    form->Edit_SearchExtName->clear();
    form->CheckBox_SearchOption2->setChecked(false);
  }
}

// Start is the search page's default button: Enter in the extension box or
// in the size box starts the search as in the text box.
TEST_F(MainCommands, EnterInAnyBoxOfTheSearchPageStartsTheSearch) {
  Open("a.zip", TMain_Form::vkSearch);
  const struct {
    const char* box;
    QLineEdit* TMain_Form::*edit;
    const char* typed;
    bool bySize;
  } boxes[] = {{"text", &TMain_Form::Edit_Search, "txt", false},
               {"extension", &TMain_Form::Edit_SearchExtName, "txt", false},
               {"size", &TMain_Form::Edit_SizeSize, "3", true}};
  for (const auto& row : boxes) {
    SCOPED_TRACE(row.box);
    form->Edit_Search->clear();
    form->Edit_SearchExtName->clear();
    form->ListBond->Model->Empty();
    form->Label_SearchCount->clear();
    form->CheckBox_SearchOption2->setChecked(row.bySize);
    QLineEdit* edit = form->*row.edit;
    TypeInto(edit, QLatin1String(row.typed));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 3"));
    EXPECT_EQ(form->ListView->model()->rowCount(), 3);
  }
}

// Archives made on macOS hold Korean names decomposed (NFD): the text typed,
// composed, finds them.
TEST_F(MainCommands, SearchTextFindsNamesStoredDecomposed) {
  Caps::Entries = {QStringLiteral("보고서\\회의록.txt").normalized(QString::NormalizationForm_D),
                   QStringLiteral("보고서\\최종.txt")};
  Open("nfd.zip", TMain_Form::vkSearch);
  form->Edit_Search->setText(QStringLiteral("회의"));
  form->RunSearch();
  EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 1"));
  form->CheckBox_SearchOption3->setChecked(true);  // case counts
  form->RunSearch();
  EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 1"));
  form->Edit_Search->setText(QStringLiteral("보고서"));
  form->CheckBox_SearchOption4->setChecked(true);  // in paths too
  form->RunSearch();
  EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 2"));
}

TEST_F(MainCommands, ALastDaysSearchFindsEntriesOfToday) {
  Open("a.zip", TMain_Form::vkSearch);
  form->CheckBox_SearchOption1->setChecked(true);
  form->RadioButton_SearchDate2->setChecked(true);
  form->RunSearch();
  EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 3"));
  EXPECT_EQ(form->ListView->model()->rowCount(), 3);
}

// The user closes the archive from the tool bar while a search runs: the
// search ends without a word, and its count goes with the archive.
TEST_F(MainCommands, ClosingTheArchiveEndsARunningSearchQuietly) {
  Caps::Entries.clear();
  for (int i = 0; i < 3000; ++i) Caps::Entries << QStringLiteral("f%1.txt").arg(i);
  Open("a.zip", TMain_Form::vkSearch);
  TypeInto(form->Edit_Search, QStringLiteral("f"));
  QTimer close;
  close.setInterval(0);
  QObject::connect(&close, &QTimer::timeout, [&] {
    if (Mofra->SearchFolder.FileCount() < 10) return;
    close.stop();
    QTest::mouseClick(form->ToolButton_Close, Qt::LeftButton);
  });
  close.start();
  EXPECT_NO_THROW(QTest::mouseClick(form->Button_SearchStart, Qt::LeftButton));
  EXPECT_FALSE(close.isActive());
  EXPECT_FALSE(Mofra->IsOpen());
  EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'\n').toStdString();
  EXPECT_TRUE(form->Label_SearchCount->text().isEmpty()) << form->Label_SearchCount->text().toStdString();
  EXPECT_FALSE(form->Button_SearchStop->isEnabled());
  EXPECT_FALSE(form->Button_SearchStart->isEnabled());
}

// Another archive opened while a search runs ends that search too; a search
// typed meanwhile waits for it to end.
TEST_F(MainCommands, OpeningAnotherArchiveEndsARunningSearch) {
  Caps::Entries.clear();
  for (int i = 0; i < 3000; ++i) Caps::Entries << QStringLiteral("f%1.txt").arg(i);
  Open("a.zip", TMain_Form::vkSearch);
  TypeInto(form->Edit_Search, QStringLiteral("f"));
  bool startWhileRunning = true;
  QTimer open;
  open.setInterval(0);
  QObject::connect(&open, &QTimer::timeout, [&] {
    if (Mofra->SearchFolder.FileCount() < 10) return;
    open.stop();
    Caps::Entries = {QStringLiteral("one.txt")};
    form->OpenArchive(Archive("small.zip"));
    TypeInto(form->Edit_Search, QStringLiteral("one"));
    startWhileRunning = form->Button_SearchStart->isEnabled();
  });
  open.start();
  EXPECT_NO_THROW(QTest::mouseClick(form->Button_SearchStart, Qt::LeftButton));
  EXPECT_FALSE(startWhileRunning);
  EXPECT_EQ(Mofra->GetArchiveName(), QString::fromStdString(dir.file("small.zip")));
  EXPECT_TRUE(form->Label_SearchCount->text().isEmpty()) << form->Label_SearchCount->text().toStdString();
  EXPECT_TRUE(form->Button_SearchStart->isEnabled());
  QTest::mouseClick(form->Button_SearchStart, Qt::LeftButton);
  EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 1"));
}

// The user goes to another tab while a search runs: when the search ends,
// the entries of that tab stay in the list, and the results are there on
// going back to the Search tab.
TEST_F(MainCommands, ASearchEndingBehindAnotherTabLeavesThatTabsList) {
  Caps::Entries.clear();
  for (int i = 0; i < 3000; ++i) Caps::Entries << QStringLiteral("f%1.txt").arg(i);
  Open("a.zip", TMain_Form::vkSearch);
  TypeInto(form->Edit_Search, QStringLiteral("f1"));
  const struct {
    const char* name;
    int tab;
  } tabs[] = {{"all", TMain_Form::vkAll}, {"folder", TMain_Form::vkFolder}, {"type", TMain_Form::vkType}};
  for (const auto& row : tabs) {
    SCOPED_TRACE(row.name);
    form->SelectTab(TMain_Form::vkSearch);
    int shownThere = -1;
    QTimer leave;
    leave.setInterval(0);
    QObject::connect(&leave, &QTimer::timeout, [&] {
      if (Mofra->SearchFolder.FileCount() < 10) return;
      leave.stop();
      QTest::mouseClick(form->TabControl, Qt::LeftButton, Qt::NoModifier, form->TabControl->tabRect(row.tab).center());
      shownThere = form->ListView->model()->rowCount();
    });
    leave.start();
    QTest::mouseClick(form->Button_SearchStart, Qt::LeftButton);
    ASSERT_FALSE(leave.isActive());
    EXPECT_EQ(form->TabControl->currentIndex(), row.tab);
    EXPECT_GT(shownThere, 0);
    EXPECT_EQ(form->ListView->model()->rowCount(), shownThere);
    EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 1,111"));
    form->SelectTab(TMain_Form::vkSearch);
    EXPECT_EQ(form->ListView->model()->rowCount(), 1111);
  }
}

TEST_F(MainCommands, TheSearchCountGoesWhenTheArchiveClosesOrAnotherOpens) {
  Open("a.zip", TMain_Form::vkSearch);
  TypeInto(form->Edit_SearchExtName, QStringLiteral("txt"));
  QTest::mouseClick(form->Button_SearchStart, Qt::LeftButton);
  EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 3"));
  Open("b.zip", TMain_Form::vkSearch);
  EXPECT_TRUE(form->Label_SearchCount->text().isEmpty()) << form->Label_SearchCount->text().toStdString();
  TypeInto(form->Edit_SearchExtName, QStringLiteral("txt"));
  QTest::mouseClick(form->Button_SearchStart, Qt::LeftButton);
  EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : 3"));
  QTest::mouseClick(form->ToolButton_Close, Qt::LeftButton);
  EXPECT_FALSE(Mofra->IsOpen());
  EXPECT_TRUE(form->Label_SearchCount->text().isEmpty()) << form->Label_SearchCount->text().toStdString();
}

TEST_F(MainCommands, StopKeepsThePartialCount) {
  Caps::Entries.clear();
  for (int i = 0; i < 3000; ++i) Caps::Entries << QStringLiteral("f%1.txt").arg(i);
  Open("a.zip", TMain_Form::vkSearch);
  form->Edit_SearchExtName->setText(QStringLiteral("txt"));
  int seen = 0;
  QTimer stop;
  stop.setInterval(0);
  QObject::connect(&stop, &QTimer::timeout, [&] {
    if (Mofra->SearchFolder.FileCount() < 10) return;
    seen = Mofra->SearchFolder.FileCount();
    form->Button_SearchStopClick();
    stop.stop();
  });
  stop.start();
  form->RunSearch();
  ASSERT_GT(seen, 0);
  EXPECT_LT(seen, 3000);
  EXPECT_EQ(form->Label_SearchCount->text(), QStringLiteral("발견된 파일 : ") + IntToThousands(seen));
  EXPECT_FALSE(form->Button_SearchStop->isEnabled());
  EXPECT_TRUE(form->Button_SearchStart->isEnabled());
}

}  // namespace

// ---------------------------------------------------------------------------
// Mail

// The mail client may hold its compose window open for as long as the user
// writes: until it is done the window takes no other command, so the archive
// being mailed is not closed, changed or mailed a second time meanwhile, and
// the window is not closed under it.
TEST_F(MainCommands, TheWindowIsBusyWhileTheMailClientRuns) {
  Open("보낼 파일 (1).zip");
  const std::string log = dir.file("mail.log");
  const std::string release = dir.file("release");
  const std::string script = dir.file("mail.sh");
  // Waits for the test to let it go; gives up after ten minutes so that a
  // broken run cannot hang.
  TestKit::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log + "'\nn=0\nwhile [ ! -e '" + release +
                                 "' ] && [ $n -lt 6000 ]; do sleep 0.1; n=$((n+1)); done\n");
  QFile::setPermissions(QString::fromStdString(script), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  SetMailProgram(QString::fromStdString(script));
  bool checked = false;
  QTimer::singleShot(0, [&] {
    checked = true;
    EXPECT_FALSE(form->Action_AttachMail->isEnabled());
    EXPECT_FALSE(form->Action_Close->isEnabled());
    EXPECT_FALSE(form->Action_Extract->isEnabled());
    EXPECT_FALSE(form->close());
    TestKit::WriteFile(release, "");
  });
  form->Action_AttachMail->trigger();
  SetMailProgram(QString());
  EXPECT_TRUE(checked);
  EXPECT_EQ(TestKit::ReadFile(log), "--utf8\n--attach\n" + dir.file("보낼 파일 (1).zip") + "\n");
  EXPECT_TRUE(form->Action_AttachMail->isEnabled());
  EXPECT_TRUE(form->Action_Close->isEnabled());
  EXPECT_TRUE(Mofra->IsOpen());
}
