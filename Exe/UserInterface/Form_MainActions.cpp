// The main window's action table, its menus and the rules that enable the
// commands from the document, the pane shown, the selection and the busy
// guard.
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/Options_Columns.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Dialog_Split.h"
#include "Exe/UserInterface/Form_About.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/Form_NewPassword.h"
#include "Exe/UserInterface/Form_Options.h"
#include "Exe/UserInterface/Form_ScriptWizard.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_Clipboard.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "Exe/UserInterface/Widget.h"

#include <QAction>
#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

namespace {

// One row of the action table: the field, its name and category, caption,
// shortcut and whether it starts disabled.
struct TActionRow {
  // A pointer to member names the form's field, not an object, so the constant table can stand
  // before a form exists. CreateActions stores each new action through it.
  QAction* TMain_Form::*Field;
  const char* Name;
  const char16_t* Category;
  const char16_t* Caption;
  // Null leaves the action without keys.
  const char* Shortcut;
  // This is the state at start only; UpdateActions works out most of these states anew from the
  // document, the pane and the busy count.
  bool Disabled;
};

// Each action here also has a row in kActionEffects. CreateActions creates the actions in this
// order and appends them to ActionList in the same order. An action added here without a row there
// can be triggered but does nothing.
const TActionRow kActionRows[] = {
    {&TMain_Form::Action_New, "Action_New", u"파일", u"새로압축", "Ctrl+N", false},
    {&TMain_Form::Action_Open, "Action_Open", u"파일", u"압축열기", "Ctrl+O", false},
    {&TMain_Form::Action_SaveAs, "Action_SaveAs", u"파일", u"다른 이름으로 저장...", nullptr, false},
    {&TMain_Form::Action_Close, "Action_Close", u"파일", u"압축닫기", nullptr, true},
    {&TMain_Form::Action_Exe, "Action_Exe", u"파일", u"EXE로 만들기", nullptr, false},
    {&TMain_Form::Action_AttachMail, "Action_AttachMail", u"파일", u"메일에 첨부하기(&M)", nullptr, true},
    {&TMain_Form::Action_FileSplitWithOpen, "Action_FileSplitWithOpen", u"파일", u"다른 파일을 열어서 분할하기",
     nullptr, false},
    {&TMain_Form::Action_FileSplitWithCurrent, "Action_FileSplitWithCurrent", u"파일", u"현재 압축 파일을 분할하기",
     nullptr, true},
    {&TMain_Form::Action_Password, "Action_Password", u"파일", u"패스워드 설정", nullptr, true},
    {&TMain_Form::Action_Setup, "Action_Setup", u"파일", u"설치", nullptr, false},
    {&TMain_Form::Action_Exit, "Action_Exit", u"파일", u"종료", nullptr, false},
    {&TMain_Form::Action_Extract, "Action_Extract", u"압축", u"압축풀기", "Ctrl+E", true},
    {&TMain_Form::Action_AddFile, "Action_AddFile", u"압축", u"파일추가", "Ctrl+R", true},
    {&TMain_Form::Action_Test, "Action_Test", u"압축", u"오류 테스트", nullptr, false},
    {&TMain_Form::Action_EditComment, "Action_EditComment", u"압축", u"압축 파일 설명 편집", nullptr, false},
    {&TMain_Form::Action_Copy, "Action_Copy", u"편집", u"복사", "Ctrl+C", true},
    {&TMain_Form::Action_Paste, "Action_Paste", u"편집", u"붙여넣기", "Ctrl+V", false},
    {&TMain_Form::Action_DeleteFile, "Action_DeleteFile", u"편집", u"삭제", "Del", true},
    {&TMain_Form::Action_SelectAll, "Action_SelectAll", u"편집", u"모두 선택", "Ctrl+A", false},
    {&TMain_Form::Action_SelFileComment, "Action_SelFileComment", u"편집", u"파일 설명 편집", nullptr, true},
    {&TMain_Form::Action_NextTab, "Action_NextTab", u"Tab", u"", "Ctrl+Tab", false},
    {&TMain_Form::Action_PrevTab, "Action_PrevTab", u"Tab", u"Action_PrevTab", "Ctrl+Shift+Tab", false},
    {&TMain_Form::Action_ExplorerRefresh, "Action_ExplorerRefresh", u"Tab", u"탐색창 새로 고침", "F5", false},
    {&TMain_Form::Action_ScriptWizard, "Action_ScriptWizard", u"스크립트", u"스크립트 작성 마법사", nullptr, false},
    {&TMain_Form::Action_ScriptEdit, "Action_ScriptEdit", u"스크립트", u"스크립트 편집", nullptr, false},
    {&TMain_Form::Action_Config, "Action_Config", u"설정", u"환경설정", nullptr, false},
    {&TMain_Form::Action_ShowToolbarConfig, "Action_ShowToolbarConfig", u"설정", u"도구 모음 설정", nullptr, false},
    {&TMain_Form::Action_LeftWindow, "Action_LeftWindow", u"설정", u"왼쪽 창", nullptr, false},
    {&TMain_Form::Action_Toolbar, "Action_Toolbar", u"설정", u"도구 모음", nullptr, false},
    {&TMain_Form::Action_Status, "Action_Status", u"설정", u"상태 표시줄", nullptr, false},
    {&TMain_Form::Action_DriveComboBox, "Action_DriveComboBox", u"설정", u"주소 표시줄", nullptr, false},
    {&TMain_Form::Action_FileComment, "Action_FileComment", u"설정", u"파일 설명", nullptr, true},
    {&TMain_Form::Action_Help, "Action_Help", u"도움말", u"도움말", "F1", false},
    {&TMain_Form::Action_Homepage, "Action_Homepage", u"도움말", u"Mofra 홈페이지", nullptr, false},
    {&TMain_Form::Action_About, "Action_About", u"도움말", u"Mofra은...", nullptr, false},
    {&TMain_Form::Action_SysOpen, "Action_SysOpen", u"탐색기", u"이 압축 파일 열기", nullptr, false},
    {&TMain_Form::Action_SysExtract, "Action_SysExtract", u"탐색기", u"이 압축 파일 풀기", nullptr, false},
    {&TMain_Form::Action_SysOpenNewWindow, "Action_SysOpenNewWindow", u"탐색기", u"이 압축 파일 새 창으로 열기",
     nullptr, false},
};

// What an action does, for the actions whose work is one call.
struct TActionEffect {
  QAction* TMain_Form::*Field;
  // The table's lambdas capture nothing, so they convert to a plain function pointer, and the form
  // has to come in as the argument.
  void (*Execute)(TMain_Form& Form);
};

const TActionEffect kActionEffects[] = {
    {&TMain_Form::Action_New, [](TMain_Form& f) { f.Action_NewExecute(); }},
    {&TMain_Form::Action_Open, [](TMain_Form& f) { f.OpenArchive(QString()); }},
    {&TMain_Form::Action_SaveAs, [](TMain_Form& f) { f.SaveAs(); }},
    {&TMain_Form::Action_Close, [](TMain_Form& f) { f.Document().Close(crPlain); }},
    {&TMain_Form::Action_Exe, [](TMain_Form& f) { f.MakeSFX(); }},
    {&TMain_Form::Action_AttachMail, [](TMain_Form& f) { f.ActionAttachMailExecute(); }},
    {&TMain_Form::Action_FileSplitWithOpen,
     [](TMain_Form& f) {
       // The scope object lives until the lambda returns, so the window counts as busy for the
       // whole split.
       TBusyScope busy(f);
       SplitFile(QString());
     }},
    {&TMain_Form::Action_FileSplitWithCurrent,
     [](TMain_Form& f) {
       TBusyScope busy(f);
       SplitFile(f.Document().GetArchiveName(), f.NameOutsideWorkFolder());
     }},
    {&TMain_Form::Action_Password, [](TMain_Form& f) { f.ActionPasswordExecute(); }},
    {&TMain_Form::Action_Setup, [](TMain_Form& f) { f.Action_SetupExecute(); }},
    {&TMain_Form::Action_Exit, [](TMain_Form& f) { f.close(); }},
    {&TMain_Form::Action_Extract, [](TMain_Form& f) { f.ActionExtractExecute(); }},
    {&TMain_Form::Action_AddFile, [](TMain_Form& f) { f.AddFiles(); }},
    {&TMain_Form::Action_Test, [](TMain_Form& f) { f.ActionTestExecute(); }},
    {&TMain_Form::Action_EditComment, [](TMain_Form& f) { f.EditArchiveComment(); }},
    {&TMain_Form::Action_Copy, [](TMain_Form& f) { f.ActionCopyExecute(); }},
    {&TMain_Form::Action_Paste, [](TMain_Form& f) { f.ActionPasteExecute(); }},
    {&TMain_Form::Action_DeleteFile, [](TMain_Form& f) { f.ActionDeleteFileExecute(); }},
    {&TMain_Form::Action_SelectAll, [](TMain_Form& f) { f.ActionSelectAllExecute(); }},
    {&TMain_Form::Action_SelFileComment, [](TMain_Form& f) { f.EditFileComment(); }},
    {&TMain_Form::Action_NextTab, [](TMain_Form& f) { f.NextTab(); }},
    {&TMain_Form::Action_PrevTab, [](TMain_Form& f) { f.PrevTab(); }},
    {&TMain_Form::Action_ExplorerRefresh,
     [](TMain_Form& f) {
       // The key works whichever pane is shown, so both the pane and the list are checked first;
       // elsewhere F5 does nothing.
       if (f.ActivePane() == TMain_Form::paneExplorer && f.ExplorerList) f.ExplorerList->Refresh();
     }},
    {&TMain_Form::Action_ScriptWizard, [](TMain_Form&) { ShowScriptWizard(QString()); }},
    {&TMain_Form::Action_ScriptEdit,
     [](TMain_Form& f) {
       const QString script = QFileDialog::getOpenFileName(
           &f, QString(), QString(), FilterToQtFilter(ProductName + QStringLiteral(" 스크립트 파일|*.mfs")), nullptr,
           QFileDialog::DontUseNativeDialog);
       // A cancelled dialog returns an empty name. That must stop here, because ShowScriptWizard
       // with an empty name is what Action_ScriptWizard calls to start the wizard without a
       // script.
       if (!script.isEmpty()) ShowScriptWizard(script);
     }},
    {&TMain_Form::Action_Config, [](TMain_Form& f) { f.ActionConfigExecute(false); }},
    {&TMain_Form::Action_ShowToolbarConfig, [](TMain_Form& f) { f.ActionConfigExecute(true); }},
    // The tab change lays the pane out for the tab shown: on the All tab it
    // is the tab strip alone.
    {&TMain_Form::Action_LeftWindow,
     [](TMain_Form& f) {
       f.ShowLeftPane(!f.LeftPaneVisible());
       f.TabControlChange();
     }},
    {&TMain_Form::Action_Toolbar, [](TMain_Form& f) { f.ToolBar->setVisible(f.ToolBar->isHidden()); }},
    {&TMain_Form::Action_Status, [](TMain_Form& f) { f.statusBar()->setVisible(f.statusBar()->isHidden()); }},
    {&TMain_Form::Action_DriveComboBox, [](TMain_Form& f) { f.SetAddressBarWanted(!f.AddressBarWanted()); }},
    {&TMain_Form::Action_FileComment, [](TMain_Form& f) { f.ShowCommentPane(f.Panel_Comment->isHidden()); }},
    {&TMain_Form::Action_Help, [](TMain_Form& f) { f.ActionHelpExecute(); }},
    {&TMain_Form::Action_Homepage, [](TMain_Form&) { OpenHomepage(QString::fromUtf16(kHomepageAddress)); }},
    {&TMain_Form::Action_About, [](TMain_Form&) { ShowAboutForm(); }},
    {&TMain_Form::Action_SysOpen, [](TMain_Form& f) { f.Action_SysOpenExecute(); }},
    {&TMain_Form::Action_SysExtract, [](TMain_Form& f) { f.Action_SysExtractExecute(); }},
    {&TMain_Form::Action_SysOpenNewWindow, [](TMain_Form& f) { f.Action_SysOpenNewWindowExecute(); }},
};

// The tool-bar buttons and the actions whose state they show.
struct TButtonAction {
  TTntToolButton* TMain_Form::*Button;
  QAction* TMain_Form::*Action;
};

// CreateActions connects each button's click to its action, UpdateActions copies the action's
// enabled state to the button, and DisableActions turns all these buttons off. A button missing
// here gets none of the three.
const TButtonAction kButtonActions[] = {
    {&TMain_Form::ToolButton_New, &TMain_Form::Action_New},
    {&TMain_Form::ToolButton_Open, &TMain_Form::Action_Open},
    {&TMain_Form::ToolButton_Close, &TMain_Form::Action_Close},
    {&TMain_Form::ToolButton_Extract, &TMain_Form::Action_Extract},
    {&TMain_Form::ToolButton_Compress, &TMain_Form::Action_AddFile},
    {&TMain_Form::ToolButton_Setup, &TMain_Form::Action_Setup},
    {&TMain_Form::ToolButton_Exit, &TMain_Form::Action_Exit},
};

// The entries of PopupMenu carry a tag that says what they are: -1 for a command, the column
// number itself for showing or hiding a column, 100 plus the column number for sorting by it, and
// 200 for no sorting. Column 3 has the tags 3 and 103. The ranges are told apart by comparison
// alone, so ColumnCount may not go past 100.
constexpr int kCommandTag = -1;
constexpr int kSortTagBase = 100;
constexpr int kUnsortTag = 200;

// Our help page, written into the work folder when it is asked for.
const char kHelpPage[] = R"(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>Mofra 도움말</title></head>
<body>
<h1>Mofra 도움말</h1>
<p><b>압축열기</b> (Ctrl+O): 압축 파일을 열어 내용을 봅니다. 다섯 개의 탭으로 전체, 폴더, 파일 종류, 파일 날짜별로
보거나 찾을 수 있습니다.</p>
<p><b>압축풀기</b> (Ctrl+E): 선택한 파일을, 선택이 없으면 모든 파일을 풉니다. 단추의 화살표로 최근에 푼 폴더를 고를 수 있습니다.</p>
<p><b>새로압축</b> (Ctrl+N), <b>파일추가</b> (Ctrl+R): 파일과 폴더를 골라 새 압축 파일을 만들거나 열린 압축 파일에 더합니다.</p>
<p><b>삭제</b> (Del): 선택한 파일을 압축 파일에서 지웁니다.</p>
<p>압축 파일 안의 파일을 두 번 누르면 연결된 프로그램으로 열립니다. 고친 파일은 압축 파일에 다시 넣을 수 있습니다.</p>
</body></html>
)";

}  // namespace

// Builds the actions from the table, then connects them to their work and to the tool-bar buttons.
// The buttons must exist by now, since their clicks are connected here, and CreateMenus must come
// later because it puts these actions into the menus.
void TMain_Form::CreateActions() {
  for (const TActionRow& row : kActionRows) {
    auto* action = new QAction(QString::fromUtf16(row.Caption), this);
    action->setObjectName(QLatin1String(row.Name));
    action->setData(QString::fromUtf16(row.Category));
    if (row.Shortcut) action->setShortcut(QKeySequence(QLatin1String(row.Shortcut)));
    action->setEnabled(!row.Disabled);
    // Adding the action to the window makes its shortcut work without a menu. Action_NextTab,
    // Action_PrevTab and Action_ExplorerRefresh are put in no menu by CreateMenus and depend on
    // this for their keys.
    addAction(action);
    this->*row.Field = action;
    ActionList << action;
  }
  // Setup is offered only for an open archive that has a setup file; UpdateActions shows it then.
  Action_Setup->setVisible(false);
  // Qt flips the check mark itself when such an action is triggered. The effects ignore the mark
  // and toggle the real state of the window, and PopupMenu_WindowPopup and Menu_TabsClick set the
  // marks again from the window before a menu shows them.
  for (QAction* toggle : {Action_LeftWindow, Action_Toolbar, Action_Status, Action_DriveComboBox, Action_FileComment})
    toggle->setCheckable(true);
  for (const TActionEffect& effect : kActionEffects) {
    // The function pointer is copied so that the connected lambda holds its own value and not the
    // loop's reference.
    const auto execute = effect.Execute;
    connect(this->*effect.Field, &QAction::triggered, this, [this, execute] { execute(*this); });
  }
  for (const TButtonAction& pair : kButtonActions) {
    QAction* action = this->*pair.Action;
    // The click goes through trigger() and not straight to the work, so an action that has been
    // disabled ignores it even if the button still looks enabled.
    connect(this->*pair.Button, &QToolButton::clicked, action, &QAction::trigger);
  }
  // A widget placed in a tool bar is shown and hidden through the action the bar keeps for it, not
  // through the widget. The button carries that action in a property, which is read at each change
  // of visibility.
  connect(Action_Setup, &QAction::visibleChanged, this, [this] {
    ToolButton_Setup->property("toolBarAction").value<QAction*>()->setVisible(Action_Setup->isVisible());
  });
}

namespace {

// The parent owns the menu. The title matters for the six main menus, which CreateMenus matches to
// their buttons by text; the popup menus get an empty one.
QMenu* AddMenu(QWidget* parent, const char* name, const QString& title) {
  auto* menu = new QMenu(title, parent);
  menu->setObjectName(QLatin1String(name));
  return menu;
}

// A menu entry of its own that stands for an action: it shows the action's
// caption, keys and state and runs it. Such an entry can be hidden in its
// menu alone, where hiding the action would take it out of every menu and
// tool bar and switch its keys off.
void AddActionItem(QMenu* menu, QAction* action) {
  // The entry belongs to the menu and goes with it; its two connections end then too.
  auto* item = new QAction(menu);
  const auto follow = [item, action] {
    const QString keys = action->shortcut().toString(QKeySequence::NativeText);
    // Qt menus draw the text after a tab in the shortcut column. The keys are shown as text only,
    // because a real shortcut on the entry would compete with the action's own and make the keys
    // ambiguous.
    item->setText(keys.isEmpty() ? action->text() : action->text() + u'\t' + keys);
    item->setIcon(action->icon());
    item->setEnabled(action->isEnabled());
  };
  // The signal reports later changes only, so the first copy of caption, icon and state is made by
  // hand.
  follow();
  QObject::connect(action, &QAction::changed, item, follow);
  QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
  menu->addAction(item);
}

// Adds the actions to the menu, a null for a separator; with OwnEntries each
// action gets an entry of its own (AddActionItem).
void AddItems(QMenu* menu, std::initializer_list<QAction*> items, bool OwnEntries = false) {
  // Without OwnEntries the action itself goes into the menu, so one action may stand in several
  // menus, and hiding it hides it in all of them.
  for (QAction* item : items) {
    if (!item)
      menu->addSeparator();
    else if (OwnEntries)
      AddActionItem(menu, item);
    else
      menu->addAction(item);
  }
}

}  // namespace

// Builds the main menus, the drop-down menus of the buttons and the right-click menus, and
// connects the signals that refresh them just before they open. It needs the actions from
// CreateActions as well as the bars, lists and tree already in place.
void TMain_Form::CreateMenus() {
  Menu_File = AddMenu(this, "Menu_File", QStringLiteral("파일(&F)"));
  Menu_Reopen = AddMenu(Menu_File, "Menu_Reopen", QStringLiteral("다시 열기"));
  AddItems(Menu_File, {Action_New, Action_Open, Action_SaveAs, Action_Close, nullptr});
  Menu_File->addMenu(Menu_Reopen);
  AddItems(Menu_File, {nullptr, Action_AttachMail, nullptr, Action_Exit});
  connect(Menu_File, &QMenu::aboutToShow, this, &TMain_Form::UpdateActions);
  // The list is built again at each opening, so it need not be kept up to date in between. The
  // Open button's drop-down menu below is filled the same way.
  connect(Menu_Reopen, &QMenu::aboutToShow, this, [this] { BuildReopenMenu(Menu_Reopen); });
  // The menu of the splitter's two commands is hidden, as is the main menu's
  // self-extractor item; both stay reachable through their actions.
  Menu_Split = AddMenu(Menu_File, "Menu_Split", QStringLiteral("파일 분할"));
  AddItems(Menu_Split, {Action_FileSplitWithOpen, Action_FileSplitWithCurrent});

  QMenu* archive = AddMenu(this, "Menu_Archive", QStringLiteral("압축(&C)"));
  AddItems(archive, {Action_Extract, Action_AddFile, nullptr, Action_Test, nullptr, Action_Password, Action_EditComment});
  QMenu* edit = AddMenu(this, "Menu_Edit", QStringLiteral("편집(&E)"));
  AddItems(edit, {Action_Copy, Action_Paste, Action_DeleteFile, Action_SelFileComment, nullptr, Action_SelectAll});
  // Once the menu has closed and the command chosen has run, the commands
  // follow the window again, unless the menu is open once more.
  connect(edit, &QMenu::aboutToShow, this, [this] {
    // The flag is set before the update because UpdateTextActions, which UpdateActions calls last,
    // returns at once while it is false.
    editMenuOpen_ = true;
    UpdateActions();
  });
  connect(edit, &QMenu::aboutToHide, this, [this] {
    editMenuOpen_ = false;
    // The menu announces that it is hiding before the chosen action is triggered. Updating right
    // here could disable Copy or Paste, just enabled for a text box, and the trigger would then be
    // ignored. A zero timer runs the update after the current event has been handled.
    QTimer::singleShot(0, this, [this] {
      if (!editMenuOpen_) UpdateActions();
    });
  });
  QMenu* script = AddMenu(this, "Menu_Script", QStringLiteral("스크립트"));
  AddItems(script, {Action_ScriptWizard, Action_ScriptEdit});
  QMenu* setup = AddMenu(this, "Menu_Setup", QStringLiteral("설정(&S)"));
  AddItems(setup, {Action_Config, nullptr, Action_LeftWindow, Action_Toolbar, Action_DriveComboBox, Action_Status,
                   Action_FileComment, nullptr});
  Menu_Tabs = AddMenu(setup, "Menu_Tabs", QStringLiteral("탭"));
  setup->addMenu(Menu_Tabs);
  // The group is exclusive, so checking one tab's entry unchecks the one before.
  auto* tabGroup = new QActionGroup(Menu_Tabs);
  const char16_t* tabCaptions[] = {u"전체", u"폴더", u"파일 종류", u"파일 날짜", u"찾기"};
  // The tag is the tab's index: SelectTab receives it and Menu_TabsClick compares it with the tab
  // control's current index. The captions above must therefore stay in the order of the tabs.
  for (int tag = 0; tag < 5; ++tag) {
    QAction* item = Menu_Tabs->addAction(QString::fromUtf16(tabCaptions[tag]));
    item->setCheckable(true);
    item->setData(tag);
    tabGroup->addAction(item);
    connect(item, &QAction::triggered, this, [this, tag] { SelectTab(tag); });
  }
  connect(setup, &QMenu::aboutToShow, this, [this] {
    // Both refreshes are needed here: the first sets the marks of the window parts, the second
    // those of the tabs and of Action_FileComment, which is also in this menu.
    PopupMenu_WindowPopup();
    Menu_TabsClick();
  });
  connect(Menu_Tabs, &QMenu::aboutToShow, this, &TMain_Form::Menu_TabsClick);
  QMenu* help = AddMenu(this, "Menu_Help", QStringLiteral("도움말"));
  // This is an entry with a caption of its own that only triggers Action_Help; the action's
  // caption and keys do not appear on it.
  help->addAction(QStringLiteral("Mofra 도움말"), Action_Help, &QAction::trigger);
  AddItems(help, {Action_Homepage, nullptr, Action_About});

  // The menu bar is a tool bar of six menu buttons.
  const QList<QMenu*> menus = {Menu_File, archive, edit, script, setup, help};
  // Each button finds its menu by comparing its text with the menu's title, ampersand included. If
  // a caption is changed on one side only, the button is left without a menu.
  const QList<TTntToolButton*> buttons = ToolBar_Menu->findChildren<TTntToolButton*>(Qt::FindDirectChildrenOnly);
  for (TTntToolButton* button : buttons) {
    for (QMenu* menu : menus)
      if (menu->title() == button->text()) {
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
      }
  }

  PopupMenu_Reopen = AddMenu(this, "PopupMenu_Reopen", QString());
  connect(PopupMenu_Reopen, &QMenu::aboutToShow, this, [this] { BuildReopenMenu(PopupMenu_Reopen); });
  ToolButton_Open->setMenu(PopupMenu_Reopen);
  PopupMenu_Extract = AddMenu(this, "PopupMenu_Extract", QString());
  connect(PopupMenu_Extract, &QMenu::aboutToShow, this, &TMain_Form::PopupMenu_ExtractPopup);
  ToolButton_Extract->setMenu(PopupMenu_Extract);
  // The button is split: a click on its face extracts, and only the arrow opens the menu.
  ToolButton_Extract->setPopupMode(QToolButton::MenuButtonPopup);
  // This has to follow the setMenu calls above, since it picks out the buttons that have a menu by
  // then.
  for (QToolBar* bar : {ToolBar_Menu, ToolBar})
    for (TTntToolButton* button : bar->findChildren<TTntToolButton*>())
      if (button->menu()) button->ReleaseLookWhenMenuCloses();
  UpdateReopenButton();
  // Menu names stand as a menu bar does, without drop-down arrows.
  ToolBar_Menu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));

  // One menu serves both the list and its header: the commands come first, then the column
  // entries, and PopupMenuPopup shows one group or the other.
  PopupMenu = AddMenu(this, "PopupMenu", QString());
  // The header's right click hides these entries: they stand for the
  // actions, which stay in the other menus and on their keys.
  AddItems(PopupMenu, {Action_Extract, Action_AddFile, nullptr, Action_Copy, Action_Paste, Action_DeleteFile,
                       Action_SelFileComment, nullptr, Action_SelectAll},
           true);
  // At this point the menu holds only the commands and their separators, and all of them get the
  // command tag. Run after the column entries are added, the loop would overwrite their tags.
  for (QAction* item : PopupMenu->actions()) item->setProperty("tag", kCommandTag);
  auto addColumnItem = [this](const QString& caption, int tag) {
    QAction* item = PopupMenu->addAction(caption);
    item->setProperty("tag", tag);
    connect(item, &QAction::triggered, this, [this, item] { Menu_ColumnsClick(item); });
    columnItems_ << item;
    return item;
  };
  for (int kind = 0; kind < ColumnCount; ++kind) {
    QAction* item = addColumnItem(QString::fromUtf16(ColumnInfos[size_t(kind)].Caption), kind);
    item->setCheckable(true);
    // The first column's entry is disabled so that the column cannot be switched off;
    // Menu_ColumnsClick ignores its tag as well.
    item->setEnabled(kind != 0);
  }
  // The separator is tagged so that it shows with the column entries. It shares the tag 100 with
  // the sort entry of column 0, so PopupMenuPopup has to skip separators before it looks at tags.
  columnItems_ << PopupMenu->addSeparator();
  columnItems_.last()->setProperty("tag", kSortTagBase);
  for (int kind = 0; kind < ColumnCount; ++kind)
    addColumnItem(QString::fromUtf16(ColumnInfos[size_t(kind)].Caption), kSortTagBase + kind);
  addColumnItem(QStringLiteral("정렬 안함"), kUnsortTag)->setCheckable(true);

  PopupMenu_TreeView = AddMenu(this, "PopupMenu_TreeView", QString());
  AddItems(PopupMenu_TreeView, {Action_Extract, Action_AddFile});
  PopupMenu_Sys = AddMenu(this, "PopupMenu_Sys", QString());
  AddItems(PopupMenu_Sys, {Action_New, nullptr, Action_SysOpen, Action_SysExtract, nullptr, Action_SysOpenNewWindow,
                           nullptr, Action_Paste});
  // The explorer commands depend on what is selected there, so they are worked out at the moment
  // the menu opens.
  connect(PopupMenu_Sys, &QMenu::aboutToShow, this, &TMain_Form::UpdateExplorerActions);
  PopupMenu_Window = AddMenu(this, "PopupMenu_Window", QString());
  AddItems(PopupMenu_Window, {Action_LeftWindow, Action_Toolbar, Action_DriveComboBox, Action_Status, nullptr,
                              Action_ShowToolbarConfig});
  connect(PopupMenu_Window, &QMenu::aboutToShow, this, &TMain_Form::PopupMenu_WindowPopup);

  ListView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowPopupAt(PopupMenu, false, ListView->viewport()->mapToGlobal(at)); });
  ListView->header()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView->header(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowPopupAt(PopupMenu, true, ListView->header()->mapToGlobal(at)); });
  TreeView_Folder->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TreeView_Folder, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex node = TreeView_Folder->indexAt(at);
    // The node under the pointer becomes current before the menu opens, so the menu belongs to the
    // folder that was clicked. A click beside the nodes leaves the current one as it is.
    if (node.isValid()) TreeView_Folder->setCurrentIndex(node);
    TreeView_Folder->setFocus();
    PopupMenu_TreeView->popup(TreeView_Folder->viewport()->mapToGlobal(at));
  });
  ListView_Explorer->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView_Explorer, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu_Sys->popup(ListView_Explorer->viewport()->mapToGlobal(at)); });
  for (QWidget* place : {static_cast<QWidget*>(CoolBar), static_cast<QWidget*>(statusBar()),
                         static_cast<QWidget*>(TabControl)}) {
    place->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(place, &QWidget::customContextMenuRequested, this,
            [this, place](const QPoint& at) { PopupMenu_Window->popup(place->mapToGlobal(at)); });
  }
}

// The entries are chosen before the menu is shown, so that it opens at the right size. It is done
// here and not on aboutToShow because that signal does not tell whether the click was on the
// header.
void TMain_Form::ShowPopupAt(QMenu* Menu, bool OverHeader, const QPoint& GlobalPos) {
  PopupMenuPopup(OverHeader);
  Menu->popup(GlobalPos);
}

void TMain_Form::PopupMenuPopup(bool OverHeader) {
  for (QAction* item : PopupMenu->actions()) {
    const bool command = item->property("tag").toInt() == kCommandTag;
    // An entry is visible when exactly one of the two holds: it is a command, or the click was on
    // the header. Over the header, tag -1 gives true != true and is hidden, while tag 3 gives
    // false != true and is shown; over the list it is the other way round.
    item->setVisible(command != OverHeader);
  }
  if (!OverHeader) return;
  const TColumnSet& set = GetColumnSet(PageIndex());
  TFolder* folder = document_.CurrentFolder;
  // Without a current folder the list counts as unsorted, and the short-circuit below keeps the
  // null folder from being read.
  const bool sorted = folder && folder->Sorted;
  for (QAction* item : columnItems_) {
    if (item->isSeparator()) continue;
    const int tag = item->property("tag").toInt();
    if (tag < kSortTagBase) {
      item->setChecked(set[size_t(tag)]);
    } else if (tag < kUnsortTag) {
      const int kind = tag - kSortTagBase;
      const bool sortedByIt = sorted && folder->SortKey == kind;
      // The arrow marks the column sorted by, down for descending and up for ascending. The other
      // columns get an empty icon, which also clears the arrow left from an earlier opening.
      item->setIcon(sortedByIt ? style()->standardIcon(folder->Descending ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp)
                               : QIcon());
      // Sorting is offered only by a column that the page shows.
      item->setEnabled(set[size_t(kind)]);
    } else {
      item->setChecked(!sorted);
    }
  }
}

// Carries out a click on a column entry, reading the tag from the highest range down: 200 removes
// the sorting, 103 sorts by column 3, and 3 shows or hides column 3. Testing the lower bound first
// would take 200 for a sort column.
void TMain_Form::Menu_ColumnsClick(QAction* Item) {
  const int tag = Item->property("tag").toInt();
  if (tag == kUnsortTag) return ListBond->Unsort();
  if (tag >= kSortTagBase) return ListBond->SortByColumn(uint8_t(tag - kSortTagBase));
  if (tag <= 0) return;
  TColumnSet& set = GetColumnSet(PageIndex());
  // The set is a reference to the page's own, so the change is kept for that page. Qt has already
  // flipped the mark when the click is reported, so isChecked() gives the state wanted.
  set[size_t(tag)] = Item->isChecked();
  ListBond->SetColumns(set);
}

void TMain_Form::PopupMenu_WindowPopup() {
  Action_LeftWindow->setChecked(LeftPaneVisible());
  // isHidden() tells whether the bar itself was hidden. isVisible() would also be false while the
  // window around it is not shown.
  Action_Toolbar->setChecked(!ToolBar->isHidden());
  Action_Status->setChecked(!statusBar()->isHidden());
  Action_DriveComboBox->setChecked(AddressBarWanted());
  // The address bar can be switched only while the option to show the file explorer is on.
  Action_DriveComboBox->setEnabled(MainOptions().FileExplorerShow);
}

void TMain_Form::Menu_TabsClick() {
  for (QAction* item : Menu_Tabs->actions()) item->setChecked(item->data().toInt() == TabControl->currentIndex());
  Action_FileComment->setChecked(!Panel_Comment->isHidden());
}

// ---------------------------------------------------------------------------
// Command state

void TMain_Form::DisableActions() {
  // Turns the document commands off in one go, without asking for any state; UpdateActions is what
  // brings them back. Commands such as exit, help and settings are not in the list and still run
  // from the menus, although the button for exit is turned off with the others below.
  for (QAction* action : {Action_New, Action_Open, Action_Close, Action_SaveAs, Action_AddFile, Action_Extract,
                          Action_Test, Action_SelFileComment, Action_Password, Action_EditComment,
                          Action_FileSplitWithCurrent, Action_FileSplitWithOpen, Action_Exe, Action_AttachMail,
                          Action_FileComment, Action_Copy, Action_Paste, Action_DeleteFile, Action_SelectAll})
    action->setEnabled(false);
  Menu_Reopen->setEnabled(false);
  EnableSearchControls(false);
  Action_Setup->setVisible(false);
  for (const TButtonAction& pair : kButtonActions) (this->*pair.Button)->SetEnabled(false);
  ToolButton_Parent->SetEnabled(false);
}

// Works out the commands from the document, the busy count and the pane shown. The order matters:
// the general rules come first, then the selection or explorer rules narrow them, then the buttons
// copy the result, and a focused text box has the last word while the Edit menu is open.
void TMain_Form::UpdateActions() {
  const bool open = document_.IsOpen();
  const bool busy = busyCount_ != 0;
  const bool openIdle = open && !busy;
  Action_New->setEnabled(!busy);
  Action_Open->setEnabled(!busy);
  Action_Close->setEnabled(openIdle);
  Action_SaveAs->setEnabled(openIdle);
  Menu_Reopen->setEnabled(!busy);
  // Changing the archive takes both abilities of the document, as well as an open archive and an
  // idle window.
  const bool modifiable = openIdle && document_.CanCompressArchive() && document_.CanModifyArchive();
  Action_AddFile->setEnabled(modifiable);
  Action_SelFileComment->setEnabled(modifiable);
  Action_Extract->setEnabled(openIdle && document_.CanExtractArchive());
  Action_Test->setEnabled(openIdle && document_.CanTestArchive());
  EnableSearchControls(open);
  // The archive's comment follows the value just set, which depends on the archive alone.
  // UpdateSelectionActions later narrows Action_SelFileComment by the selection, so this line must
  // stay ahead of that call.
  Action_EditComment->setEnabled(Action_SelFileComment->isEnabled());
  Action_FileSplitWithCurrent->setEnabled(openIdle);
  Action_FileSplitWithOpen->setEnabled(!busy);
  Action_Exe->setEnabled(openIdle && document_.CanMakeSFXArchive());
  Action_Password->setEnabled(open && document_.GetArchiveExt() == QLatin1String(".zip"));
  // With an archive open, the archive itself is what gets mailed. Otherwise the explorer's
  // selection must be a file; a folder, or the empty path used when there is no explorer list,
  // gives false.
  Action_AttachMail->setEnabled(open ? !busy : QFileInfo(ExplorerList ? ExplorerList->GetSelectedPath() : QString()).isFile());
  Action_FileComment->setEnabled(openIdle);
  // Changing the visibility here also shows or hides the tool-bar button, through the connection
  // made in CreateActions.
  Action_Setup->setVisible(openIdle && document_.CanExtractEntries && !document_.SetupFile.isEmpty());
  if (open) {
    ToolButton_Parent->SetEnabled(!busy);
    ComboBoxEx_Drive->setEnabled(!busy);
  } else {
    ToolButton_Parent->SetEnabled(ExplorerList && ExplorerList->CanGoUp());
  }
  if (open && ActivePane() == paneArchive) {
    Action_Paste->setEnabled(ClipboardOffersFiles() && modifiable);
    Action_SelectAll->setEnabled(true);
    UpdateSelectionActions();
  } else {
    // Outside the archive pane these four have no archive entries to work on. Extract is not among
    // them because UpdateExplorerActions decides it there from the archive selected in the
    // explorer.
    for (QAction* action : {Action_Copy, Action_Paste, Action_DeleteFile, Action_SelFileComment})
      action->setEnabled(false);
    Action_SelectAll->setEnabled(ActivePane() != paneBlank);
    UpdateExplorerActions();
  }
  // The buttons copy their actions only now, when the rules above have settled them; copied
  // earlier, the Extract button could show a state that was then changed.
  for (const TButtonAction& pair : kButtonActions) (this->*pair.Button)->SetEnabled((this->*pair.Action)->isEnabled());
  UpdateTextActions();
}

// Counts the selected rows without the special first row, which the model marks with the value 1.
// Rows 0, 2 and 3 selected count as 2 if row 0 is marked, and row 0 alone counts as 0. Only the
// first element is tested, so the rows must come in ascending order.
int TMain_Form::SelectedRowCount() const {
  const QList<int> rows = ListBond->SelectedRows();
  int count = int(rows.size());
  if (!rows.isEmpty() && rows.first() == 0 &&
      ListBond->Model->index(0, 0).data(RowDataRole).toInt() == 1)
    --count;
  return count;
}

bool TMain_Form::OnlyFileRowSelected() const {
  const QList<int> rows = ListBond->SelectedRows();
  // FileAt gives null for a row that stands for no file, so one such row selected does not
  // qualify, nor do two files.
  return rows.size() == 1 && ListBond->Model->FileAt(rows.first()) != nullptr;
}

// Sets the selection text in the status bar and the commands that need selected entries. It checks
// the document, pane and busy count itself, so it does not rely on UpdateActions having run. It
// leaves the buttons alone, since none of them stands for Copy, Delete or the file comment.
void TMain_Form::UpdateSelectionActions() {
  const int selected = SelectedRowCount();
  // An empty selection clears the text.
  SetStatusText(selected > 0 ? QStringLiteral(" %1 개체가 선택됨").arg(selected) : QString());
  const bool busy = busyCount_ != 0;
  const bool has = document_.IsOpen() && ActivePane() == paneArchive && selected > 0;
  const bool modifiable = document_.CanCompressArchive() && document_.CanModifyArchive();
  Action_DeleteFile->setEnabled(has && modifiable && !busy);
  // Copying takes the entries out of the archive first, so both extraction conditions must hold.
  Action_Copy->setEnabled(has && document_.CanExtractArchive() && document_.CanExtractEntries && !busy);
  // The single-file rule applies on the folder page alone. Two rows selected there give false,
  // while on another page the same selection gives true.
  const bool oneFileOnFolderPage = PageIndex() != vkFolder || OnlyFileRowSelected();
  Action_SelFileComment->setEnabled(has && oneFileOnFolderPage && modifiable && !busy);
  UpdateTextActions();
}

void TMain_Form::UpdateExplorerActions() {
  const bool ok = ActivePane() == paneExplorer && !ExplorerSelectedArchive().isEmpty();
  const bool idle = busyCount_ == 0;
  Action_SysOpen->setEnabled(ok && idle);
  Action_SysExtract->setEnabled(ok && idle);
  // In the archive pane Extract belongs to the open document and was set by UpdateActions; in the
  // other panes it stands for extracting the archive selected in the explorer.
  if (ActivePane() != paneArchive) Action_Extract->setEnabled(ok && idle);
  Action_SysOpenNewWindow->setEnabled(ok);
  // The button is set here too, because this method also runs alone when the explorer's menu
  // opens.
  ToolButton_Extract->SetEnabled(Action_Extract->isEnabled());
}

namespace {

// The one-line text box that has the focus: a line edit, or the field of an
// editable combo box (the address bar) or of a number box, which keep the
// focus themselves for their field. Null when the focus is elsewhere.
QLineEdit* FocusedLineEdit() {
  QWidget* focus = QApplication::focusWidget();
  if (auto* edit = qobject_cast<QLineEdit*>(focus)) return edit;
  // lineEdit() is null for a combo box that cannot be edited, so such a box counts as no text box.
  if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->lineEdit();
  // A number box does not give its field to outside code, since its lineEdit() is protected, so
  // the field is looked up as a direct child.
  if (qobject_cast<QAbstractSpinBox*>(focus))
    return focus->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
  return nullptr;
}

// The text pane that has the focus (the comment pane), or null.
QPlainTextEdit* FocusedMemo() { return qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()); }

}  // namespace

// Lets the Edit menu's commands follow the focused text box in place of the archive selection. It
// works only while that menu is open, so that the states set for the lists stand the rest of the
// time, and it does not turn anything back on while the window is busy.
void TMain_Form::UpdateTextActions() {
  if (!editMenuOpen_ || busyCount_ != 0) return;
  bool selected = false;
  bool editable = false;
  if (QLineEdit* box = FocusedLineEdit()) {
    selected = box->hasSelectedText();
    editable = !box->isReadOnly();
  } else if (QPlainTextEdit* memo = FocusedMemo()) {
    selected = memo->textCursor().hasSelection();
    editable = !memo->isReadOnly();
  } else {
    // With the focus elsewhere, the states worked out for the lists are kept.
    return;
  }
  Action_Copy->setEnabled(selected);
  Action_DeleteFile->setEnabled(selected && editable);
  // A text box takes text only, so files on the clipboard alone do not enable Paste here.
  Action_Paste->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
  Action_SelectAll->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Action handlers

void TMain_Form::ActionExtractExecute() {
  // Outside the archive pane the command is passed to the explorer's action. As it is triggered
  // and not called directly, it does nothing when no archive is selected there.
  if (ActivePane() != paneArchive) return Action_SysExtract->trigger();
  const bool listHadFocus = ListView->hasFocus();
  Extract(QString(), CurrentFolderPath(), 2, 2);
  // The focus goes back to the list only if it was there before, so a command started from
  // elsewhere does not pull it over.
  if (listHadFocus) ListView->setFocus();
}

void TMain_Form::ActionTestExecute() {
  if (ActivePane() == paneArchive && document_.IsOpen()) Test(document_.GetArchiveName());
}

void TMain_Form::ActionCopyExecute() {
  // A focused text box or comment pane copies its own text; only with the focus elsewhere are
  // archive entries copied.
  if (QLineEdit* box = FocusedLineEdit()) return box->copy();
  if (QPlainTextEdit* memo = FocusedMemo()) return memo->copy();
  CopyEntries();
}

// The files on the clipboard go into the archive only from the lists: in a
// text box, the comment pane among them, the paste is the box's own.
void TMain_Form::ActionPasteExecute() {
  if (QPlainTextEdit* memo = FocusedMemo()) return memo->paste();
  QLineEdit* box = FocusedLineEdit();
  if (!box) return PasteFiles();
  // The busy window switches the address bar off, which takes its focus.
  QWidget* focus = QApplication::focusWidget();
  {
    // The inner block ends the busy state before the focus is given back; a box that is still
    // disabled could not take it.
    TBusyScope busy(*this);
    box->paste();
  }
  focus->setFocus();
}

void TMain_Form::ActionDeleteFileExecute() {
  if (QLineEdit* box = FocusedLineEdit()) return box->del();
  // Files are deleted only with the focus in the file list, so pressing Del in the folder tree
  // does not remove the files selected in the list.
  if (!ListView->hasFocus()) return;
  // The command follows the selection a moment late: a list just refilled
  // (a folder entered) has nothing selected while Delete is still on.
  if (SelectedRowCount() == 0) return;
  if (AskYesNoPlain(QStringLiteral("선택한 파일을 삭제하시겠습니까?"))) DeleteFiles();
}

void TMain_Form::ActionSelectAllExecute() {
  QWidget* focus = QApplication::focusWidget();
  // In the folder tree and the type and date lists, the command selects the rows of the file list
  // and not the nodes of the view itself. These must be tested before the last line, which would
  // match them as item views too.
  if (focus == ListView || focus == TreeView_Folder || focus == ListView_FileType || focus == ListView_Date)
    return ListBond->SelectAll();
  if (QLineEdit* box = FocusedLineEdit()) return box->selectAll();
  if (QPlainTextEdit* memo = FocusedMemo()) return memo->selectAll();
  if (auto* view = qobject_cast<QAbstractItemView*>(focus)) view->selectAll();
}

void TMain_Form::ActionPasswordExecute() {
  QByteArray password;
  // The form fills a local variable, and the document's password is replaced only when the form
  // returns true, so cancelling keeps the old one.
  if (ShowNewPasswordForm(password)) document_.Password = password;
}

// The mail client's compose window may stay open for long: the window takes
// no other command until it is done.
void TMain_Form::ActionAttachMailExecute() {
  TBusyScope busy(*this);
  if (document_.IsOpen()) {
    SendFileByMail(document_.GetArchiveName());
    return;
  }
  QStringList files;
  // Without an explorer list the file list stays empty, and no mail is started.
  if (ExplorerList) ExplorerList->GetSelectedPaths(files, true);
  if (!files.isEmpty()) SendFilesByMail(files);
}

void TMain_Form::ActionConfigExecute(bool ToolbarPage) {
  TOptions_Form options(this);
  // The page has to be chosen before exec(), which returns only when the dialog has closed.
  options.OpenToolbarPage = ToolbarPage;
  options.exec();
}

void TMain_Form::ActionHelpExecute() {
  // The name is joined straight to the folder, so the folder's path must end in a separator.
  const QString page = GetSessionTempFolder() + QStringLiteral("help.html");
  QFile file(page);
  // The page is written anew each time, over the earlier copy. If the file cannot be created, the
  // command ends without a message.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.write(kHelpPage);
  // Closing writes out what is still buffered, so the browser finds the whole page when it opens
  // the file.
  file.close();
  QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}
