/*
 * Holds the main window: it switches between the folder browser, the archive view and a blank
 * pane, and opens and closes archives in the document. OpenMainForm creates the window, places and
 * shows it, and hands the file to OpenArchive, which closes the old archive, lists the new one and
 * fills the views through AfterOpen. The document reports its closing through two hooks, and its
 * close reason decides which pane and address follow. busyCount_ tells whether an operation is
 * running, and closing the window or opening from the drive box waits for it. Layout values are
 * loaded after the window is shown and saved when it closes.
 */
#include "Exe/UserInterface/Form_Main.h"

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/Options_Columns.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/Form_About.h"
#include "Exe/UserInterface/ImageList.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/TimerAnimate.h"
#include "Exe/UserInterface/UserInterface_Clipboard.h"
#include "Exe/UserInterface/UserInterface_DragDrop.h"
#include "Exe/UserInterface/UserInterface_ProgressControls.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "Exe/UserInterface/UserInterface_TreeViewListView.h"
#include "Exe/UserInterface/UserInterface_XPTab.h"
#include "Exe/UserInterface/ColorForm.h"
#include "Exe/UserInterface/VisualStyles.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "Platform/SafePath.h"
#include "Platform/Registry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

// ---------------------------------------------------------------------------
// Tool button

// The buttons are worked with the mouse and their own keys: Tab passes them
// by, as it passes a menu bar.
TTntToolButton::TTntToolButton(QWidget* parent) : QToolButton(parent) { setFocusPolicy(Qt::NoFocus); }

// In the steady look the button keeps the appearance it has now while its real state is held in
// logicalEnabled_. Entering it stores the current state, leaving it applies the stored one, and a
// repeated call with the same value changes nothing.
void TTntToolButton::SetSteadyLook(bool Steady) {
  if (steadyLook_ && !Steady) setEnabled(logicalEnabled_);
  if (!steadyLook_ && Steady) logicalEnabled_ = isEnabled();
  steadyLook_ = Steady;
}

// Ask this rather than isEnabled(): in the steady look the widget may be drawn enabled while the
// command is off.
bool TTntToolButton::Enabled() const { return steadyLook_ ? logicalEnabled_ : isEnabled(); }

// The state is noted in both cases, but the widget itself is left alone during the steady look;
// SetSteadyLook(false) catches up.
void TTntToolButton::SetEnabled(bool Value) {
  logicalEnabled_ = Value;
  if (!steadyLook_) setEnabled(Value);
}

// The button must already have its menu, since the connection is made to the menu it has at the
// time of the call.
void TTntToolButton::ReleaseLookWhenMenuCloses() {
  connect(menu(), &QMenu::aboutToHide, this, [this] {
    // After the menu's own closing has run.
    QTimer::singleShot(0, this, [this] {
      // While the menu was open the button got no release or leave event, so the pressed look is
      // dropped and the hover flag is set from where the mouse is now.
      setDown(false);
      setAttribute(Qt::WA_UnderMouse, rect().contains(mapFromGlobal(QCursor::pos())));
      update();
    });
  });
}

// In the steady look Qt still delivers mouse events, because the widget is enabled; this handler
// and the ones below drop them when the command is off.
void TTntToolButton::mousePressEvent(QMouseEvent* event) {
  if (Enabled()) QToolButton::mousePressEvent(event);
}

void TTntToolButton::mouseReleaseEvent(QMouseEvent* event) {
  if (Enabled()) QToolButton::mouseReleaseEvent(event);
}

void TTntToolButton::mouseMoveEvent(QMouseEvent* event) {
  if (Enabled()) QToolButton::mouseMoveEvent(event);
}

// A click that comes without the mouse handlers, such as one made by a call, must not toggle the
// button either.
void TTntToolButton::nextCheckState() {
  if (Enabled()) QToolButton::nextCheckState();
}

// ---------------------------------------------------------------------------
// Folder tree

TFolderTreeView::TFolderTreeView(QWidget* parent) : TStartDragTreeView(parent) {
  // The column is as wide as its widest row instead of being stretched to the view, so deep
  // folders can be reached by scrolling sideways.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void TFolderTreeView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  TStartDragTreeView::scrollTo(index, hint);
  if (!index.isValid()) return;
  // The column and the scroll range follow a node opened or closed only
  // later: they are fitted to the rows as they are now.
  executeDelayedItemsLayout();
  header()->resizeSections(QHeaderView::ResizeToContents);
  updateGeometries();
  // The open and close button stands one indentation left of the text, and both have to be in
  // view. With the text at 180, an indentation of 20, a text width of 100 and a view of 200, the
  // text would end at 280, so the tree scrolls by 160 and the button lands at the left edge. A
  // negative buttonLeft scrolls back the same way.
  const int textLeft = visualRect(index).left();
  const int buttonLeft = textLeft - indentation();
  if (buttonLeft >= 0 && textLeft + sizeHintForIndex(index).width() <= viewport()->width()) return;
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() + buttonLeft);
}

// ---------------------------------------------------------------------------
// Main window

void DrawTabCaption(QPainter& painter, const QTabBar& bar, int index, const QRect& rect) {
  // The caption is written downwards, one upright character below the other, each taking the full
  // font height. The painter's state is restored at the end, so the caller's font and brush
  // survive.
  painter.save();
  painter.setFont(bar.font());
  painter.setBrush(Qt::NoBrush);
  const QFontMetrics metrics(bar.font());
  int y = rect.top();
  for (const QChar character : bar.tabText(index)) {
    const int height = metrics.height();
    painter.drawText(QRect(rect.left(), y, rect.width(), height), Qt::AlignHCenter | Qt::AlignTop, QString(character));
    y += height;
  }
  painter.restore();
}

namespace {

// Sole owner of the main window. It is empty before OpenMainForm and again after CloseMainForm.
std::unique_ptr<TMain_Form>& MainFormHolder() {
  static std::unique_ptr<TMain_Form> form;
  return form;
}

// The tool bars' pictures and the blank pane's product picture, at 1x.
constexpr int kToolbarIconSize = 24;
const QSize kProductPictureSize(150, 56);

// The view class can be chosen: the archive's entry list needs one from which a drag can start,
// the other lists use a plain QTreeView.
template <typename View = QTreeView>
View* ReportList(QWidget* parent, const char* name) {
  auto* list = new View(parent);
  list->setObjectName(QLatin1String(name));
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return list;
}

QWidget* NamedPanel(QWidget* parent, const char* name) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QLatin1String(name));
  return panel;
}

// Runs a step when the scope ends, also when an exception passes.
template <typename F>
struct TFinally {
  // Guards in one scope run in the reverse order of their declaration; OpenArchive relies on this.
  F step;
  ~TFinally() { step(); }
};
// TFinally is an aggregate without a constructor, so before C++20 this guide is needed for the
// type of the lambda to be deduced.
template <typename F>
TFinally(F) -> TFinally<F>;

}  // namespace

// The steps build on one another: the bonds, the explorer pane and the painters take widgets that
// CreateControls has made, and the painters also need the document.
TMain_Form::TMain_Form(TMofra& Document, QWidget* parent) : QMainWindow(parent), document_(Document) {
  setObjectName(QStringLiteral("Main_Form"));
  setWindowTitle(QStringLiteral("Mofra 4"));
  resize(kDefaultWidth, kDefaultHeight);
  CreateControls();
  CreateViewBonds();
  CreateExplorerPane();
  CreatePainters();
  CreateActions();
  CreateMenus();
  CreateSearchPane();
  ConnectCommands();
  CreateExchangeHooks();
  document_.OnBeforeClose = [this](TMofra*) { ArchiveBeforeClose(); };
  document_.OnAfterClose = [this](TMofra*) { ArchiveAfterClose(); };
  ApplyDialogFont(this);
  // While the window is idle these two keep their look; BeginWork and EndWork switch this off and
  // on again around an operation.
  ToolButton_New->SetSteadyLook(true);
  ToolButton_Open->SetSteadyLook(true);
  busyCount_ = 0;
}

// Helpers go before what they refer to: the painter's callback uses ExplorerList, the drive helper
// points to it, and the folder bonds hold a reference to ListBond. The child widgets are still
// alive here, as the base class deletes them afterwards.
TMain_Form::~TMain_Form() {
  ExplorerPainter.reset();
  ExplorerDrives.reset();
  ExplorerList.reset();
  for (auto& bond : FolderBonds) bond.reset();
  ListBond.reset();
  // The document is not owned by the window, and its hooks capture this; left in place they would
  // call into a destroyed window.
  document_.OnBeforeClose = nullptr;
  document_.OnAfterClose = nullptr;
}

TTntToolButton* TMain_Form::AddToolButton(QToolBar* bar, const char* name, const QString& caption, int picture) {
  auto* button = new TTntToolButton(bar);
  button->setObjectName(QLatin1String(name));
  button->setText(caption);
  // A negative number means no picture, as for the menu captions.
  if (picture >= 0) {
    button->setIcon(ToolbarIcon(picture));
    button->setIconSize(bar->iconSize());
  }
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // A tool bar shows and hides an added widget through the action addWidget returns. It is kept as
  // a property of the button so that the button alone is enough to reach it.
  button->setProperty("toolBarAction", QVariant::fromValue(bar->addWidget(button)));
  return button;
}

void TMain_Form::CreateControls() {
  CoolBar = NamedPanel(this, "CoolBar");
  auto* coolLayout = new QVBoxLayout(CoolBar);
  coolLayout->setContentsMargins(0, 0, 0, 0);
  coolLayout->setSpacing(0);
  ToolBar_Menu = new QToolBar(CoolBar);
  ToolBar_Menu->setObjectName(QStringLiteral("ToolBar_Menu"));
  // These buttons get empty object names, so they can't be looked up by name.
  for (const char16_t* caption : {u"파일(&F)", u"압축(&C)", u"편집(&E)", u"스크립트", u"설정(&S)", u"도움말"})
    AddToolButton(ToolBar_Menu, "", QString::fromUtf16(caption));
  ToolBar = new QToolBar(CoolBar);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
  ToolButton_New = AddToolButton(ToolBar, "ToolButton_New", QStringLiteral("새로압축"), tpNew);
  ToolButton_Open = AddToolButton(ToolBar, "ToolButton_Open", QStringLiteral("압축열기"), tpOpen);
  ToolButton_Close = AddToolButton(ToolBar, "ToolButton_Close", QStringLiteral("압축닫기"), tpClose);
  ToolButton_Extract = AddToolButton(ToolBar, "ToolButton_Extract", QStringLiteral("압축풀기"), tpExtract);
  ToolButton_Compress = AddToolButton(ToolBar, "ToolButton_Compress", QStringLiteral("파일추가"), tpAdd);
  ToolButton_Setup = AddToolButton(ToolBar, "ToolButton_Setup", QStringLiteral("설치"), tpSetup);
  ToolButton_Setup->setToolTip(QStringLiteral("압축 파일에 들어있는 Setup.exe를 실행합니다"));
  // Shown only when an archive holds a setup program (a tool bar shows its
  // widgets through their actions).
  ToolButton_Setup->property("toolBarAction").value<QAction*>()->setVisible(false);
  ToolButton_Exit = AddToolButton(ToolBar, "ToolButton_Exit", QStringLiteral("종료"), tpExit);
  ToolBar_Addressbar = new QToolBar(CoolBar);
  ToolBar_Addressbar->setObjectName(QStringLiteral("ToolBar_Addressbar"));
  ToolBar_Addressbar->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
  ToolButton_Parent = AddToolButton(ToolBar_Addressbar, "ToolButton_Parent", QStringLiteral("위로"), tpParent);
  ToolButton_Parent->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ComboBoxEx_Drive = new TWideComboBoxEx(ToolBar_Addressbar);
  ComboBoxEx_Drive->setObjectName(QStringLiteral("ComboBoxEx_Drive"));
  ComboBoxEx_Drive->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  ToolBar_Addressbar->addWidget(ComboBoxEx_Drive);
  for (QToolBar* bar : {ToolBar_Menu, ToolBar, ToolBar_Addressbar}) coolLayout->addWidget(bar);

  Panes = new QStackedWidget(this);
  Panes->setObjectName(QStringLiteral("Panes"));
  ListView_Explorer = ReportList(Panes, "ListView_Explorer");
  Panel_Blanks = NamedPanel(Panes, "Panel_Blanks");
  Image_Mofra = new QLabel(Panel_Blanks);
  Image_Mofra->setObjectName(QStringLiteral("Image_Mofra"));
  // The blank pane has no layout for its picture; the filter places it again after each resize.
  Panel_Blanks->installEventFilter(this);
  Panel_Archive = CreateArchivePane();
  // The order in the stack differs from the pane numbers. ShowPane therefore switches by widget,
  // and an index into the stack must not be taken for a pane number.
  for (QWidget* pane : {static_cast<QWidget*>(ListView_Explorer), Panel_Blanks, Panel_Archive}) Panes->addWidget(pane);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(CoolBar);
  layout->addWidget(Panes, 1);
  setCentralWidget(central);

  // Panel 0 shows the picture of the chosen drive or folder, 1 the status text, 2 the number of
  // files and 3 their original size.
  const int widths[4] = {26, 150, 100, 150};
  for (int i = 0; i < 4; ++i) {
    statusPanels_[i] = new QLabel(statusBar());
    statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    statusPanels_[i]->setMinimumWidth(widths[i]);
    statusBar()->addWidget(statusPanels_[i]);
  }
  ProgressBar_Lister = new QProgressBar(statusBar());
  ProgressBar_Lister->setObjectName(QStringLiteral("ProgressBar_Lister"));
  ProgressBar_Lister->setFixedWidth(146);
  ProgressBar_Lister->hide();
  statusBar()->addPermanentWidget(ProgressBar_Lister);
}

QWidget* TMain_Form::CreateArchivePane() {
  QWidget* pane = NamedPanel(Panes, "Panel_Archive");
  Splitter = new QSplitter(pane);
  Splitter->setObjectName(QStringLiteral("Splitter"));

  PageControl = NamedPanel(Splitter, "PageControl");
  QWidget* pageControl = PageControl;
  TabControl = new QTabBar(pageControl);
  TabControl->setObjectName(QStringLiteral("TabControl"));
  TabControl->setShape(QTabBar::RoundedWest);
  // The order is binding: a tab's index is also the page index in the notebook and the index of
  // its folder bond.
  for (const char16_t* text : {u"전체    ", u"폴더    ", u"종류    ", u"날짜    ", u"찾기    "})
    TabControl->addTab(QString::fromUtf16(text));
  Notebook_PageControl = new QStackedWidget(pageControl);
  Notebook_PageControl->setObjectName(QStringLiteral("Notebook_PageControl"));
  TreeView_Folder = new TFolderTreeView(Notebook_PageControl);
  TreeView_Folder->setObjectName(QStringLiteral("TreeView_Folder"));
  ListView_FileType = ReportList(Notebook_PageControl, "ListView_FileType");
  ListView_Date = ReportList(Notebook_PageControl, "ListView_Date");
  Panel_Search = NamedPanel(Notebook_PageControl, "Panel_Search");
  // The first tab has nothing to show on the left, yet it needs an empty page so that the later
  // pages keep the same index as their tabs.
  Notebook_PageControl->addWidget(NamedPanel(Notebook_PageControl, "Page_All"));
  for (QWidget* page : {static_cast<QWidget*>(TreeView_Folder), static_cast<QWidget*>(ListView_FileType),
                        static_cast<QWidget*>(ListView_Date), Panel_Search})
    Notebook_PageControl->addWidget(page);
  auto* pageLayout = new QHBoxLayout(pageControl);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  pageLayout->addWidget(TabControl);
  pageLayout->addWidget(Notebook_PageControl, 1);
  TabPainter = new TXPTab(TabControl);
  TabPainter->OnDrawTab = [this](QPainter& painter, int index, const QRect& rect, bool) {
    TabControlDrawTab(painter, index, rect, true);
  };
  // Installed after the themed painter, so it sees the paint first.
  TabControl->installEventFilter(this);
  // Without this attribute Qt sends no hover events, and the filter could not repaint the tab
  // under the mouse.
  TabControl->setAttribute(Qt::WA_Hover);

  Panel_ListView = NamedPanel(Splitter, "Panel_ListView");
  // A resized window widens the entry list; the left pane keeps its width.
  Splitter->setStretchFactor(0, 0);
  Splitter->setStretchFactor(1, 1);
  Splitter->installEventFilter(this);
  // The signal comes when the user drags the handle, not from setSizes. The wanted width therefore
  // records the user's choice and not what FitLeftPane squeezed it to.
  connect(Splitter, &QSplitter::splitterMoved, this, [this] { wantedLeftWidth_ = LeftPaneWidth(); });
  auto* listSplit = new QSplitter(Qt::Vertical, Panel_ListView);
  listSplit->setObjectName(QStringLiteral("Splitter_Info"));
  Splitter_Info = listSplit;
  ListView = ReportList<TStartDragTreeView>(listSplit, "ListView");
  Panel_Comment = NamedPanel(listSplit, "Panel_Comment");
  Memo = new QPlainTextEdit(Panel_Comment);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  auto* commentLayout = new QVBoxLayout(Panel_Comment);
  commentLayout->setContentsMargins(0, 0, 0, 0);
  commentLayout->addWidget(Memo);
  Panel_Comment->hide();
  // Extra height goes to the entry list; the comment below it keeps its own.
  listSplit->setStretchFactor(0, 1);
  listSplit->setStretchFactor(1, 0);
  auto* listLayout = new QVBoxLayout(Panel_ListView);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addWidget(listSplit);
  // It floats above the list and belongs to no layout, hence the fixed position.
  BusyAnimation = new TTimerAnimate(Panel_ListView);
  BusyAnimation->move(20, 35);

  auto* paneLayout = new QVBoxLayout(pane);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  paneLayout->addWidget(Splitter);
  // The window starts on the Folder page: its tab and its page together.
  TabControl->setCurrentIndex(vkFolder);
  // The tab change is connected later, in CreateViewBonds, so nothing would carry the tab's index
  // over to the notebook here.
  Notebook_PageControl->setCurrentIndex(vkFolder);
  return pane;
}

// ListBond comes first because the folder bonds take a reference to it. The whole list and the
// search use the blank bond, as neither has a tree or list of folders on the left.
void TMain_Form::CreateViewBonds() {
  CacheFolderIconInfo();
  ListBond = std::make_unique<TFileListBondForListView>(document_, ListView, TreeView_Folder);
  ListBond->OnGetViewKind = [this] { return Notebook_PageControl->currentIndex(); };
  // As the close command, the keys that leave the archive wait for the
  // operation running on it.
  ListBond->OnCanClose = [this] { return busyCount_ == 0; };
  FolderBonds[vkAll] = std::make_unique<TFolderBondForBlank>(document_, vkAll, *ListBond, document_.AllFolder);
  FolderBonds[vkFolder] = std::make_unique<TFolderBondForTreeView>(document_, vkFolder, TreeView_Folder, *ListBond,
                                                                   document_.DirectoryFolder);
  FolderBonds[vkType] = std::make_unique<TFolderBondForListView>(document_, vkType, *ListBond, ListView_FileType,
                                                                 document_.FileTypeFolder);
  FolderBonds[vkDate] = std::make_unique<TFileDateFolderBondForListView>(document_, vkDate, *ListBond,
                                                                         ListView_Date, document_.FileDateFolder);
  FolderBonds[vkSearch] =
      std::make_unique<TFolderBondForBlank>(document_, vkSearch, *ListBond, document_.SearchFolder);
  connect(TabControl, &QTabBar::currentChanged, this, &TMain_Form::TabControlChange);
}

// Does nothing without an open archive, which lets the tab code call it freely. The guard ends the
// update after the selection has been reset, also when showing the view throws.
void TMain_Form::ShowView(int Kind) {
  if (!document_.IsOpen() || Kind < 0 || Kind >= int(FolderBonds.size())) return;
  ListBond->BeginUpdate();
  TFinally endUpdate{[this] { ListBond->EndUpdate(); }};
  FolderBonds[size_t(Kind)]->Show();
  ListBond->ResetSelection();
}

// ---------------------------------------------------------------------------

void TMain_Form::FormShow(bool OpeningFromCommandLine) {
  // The window is placed before it is shown, but LoadLayout comes after, since it measures the
  // central widget and the splitter. With an archive on the way the explorer pane is passed over,
  // so its folder is not listed for nothing.
  PlaceWindow();
  show();
  LoadLayout();
  UpdateActions();
  if (OpeningFromCommandLine)
    ShowArchivePane();
  else
    ShowExplorerPane();
  setWindowTitle(ProductName + u' ' + ProductVersion);
}

void TMain_Form::closeEvent(QCloseEvent* event) {
  // An operation may still be using the document and these widgets, so the window stays open until
  // the count is back at 0.
  if (busyCount_ > 0) {
    event->ignore();
    ShowInformation(QString::fromUtf16(kBusyCloseText));
    return;
  }
  OfferChangedCopies();
  // Saved while the panes still have their real sizes and visibility.
  SaveLayout();
  QMainWindow::closeEvent(event);
}

// Calls may be nested: an operation that starts another raises the count from 1 to 2, and the
// buttons are updated just on the way from 0 to 1. Each call needs its EndWork.
void TMain_Form::BeginWork() {
  if (busyCount_++ != 0) return;
  // The steady look is taken off first, so that the states set by UpdateActions become visible.
  ToolButton_New->SetSteadyLook(false);
  ToolButton_Open->SetSteadyLook(false);
  UpdateActions();
}

void TMain_Form::EndWork() {
  if (--busyCount_ != 0) return;
  // The reverse order of BeginWork: SetSteadyLook(true) freezes the look of that moment, so the
  // buttons must already have their idle state.
  UpdateActions();
  ToolButton_New->SetSteadyLook(true);
  ToolButton_Open->SetSteadyLook(true);
  // An opened entry saved while the window was busy was passed over then.
  if (!openedEntries_.isEmpty())
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Runs from the event loop, after the ending operation has unwound. keys() returns a
          // copy, so the handler may change the table while this loop runs.
          for (const QString& target : openedEntries_.keys()) OpenedEntryChanged(target);
        },
        Qt::QueuedConnection);
}

// Switches the parts of the window and not the window itself, which can still be moved and gets
// its close event.
void TMain_Form::SetEnabled(bool Value) {
  for (QWidget* part : {CoolBar, Panel_Archive, Panel_Blanks, static_cast<QWidget*>(ListView_Explorer),
                        static_cast<QWidget*>(statusBar())})
    part->setEnabled(Value);
  setAcceptDrops(Value);
  // May be called before drag-in support has been set up.
  if (DragIn) DragIn->SetEnabled(Value);
}

void TMain_Form::UpdateCaption() {
  const QString product = ProductName + u' ' + ProductVersion;
  if (!document_.IsOpen()) {
    setWindowTitle(product);
    // Panel 0 is left out: its picture belongs to the address box and not to the archive.
    for (int panel = 1; panel <= 3; ++panel) statusPanels_[panel]->clear();
    return;
  }
  // While the folder list is on screen the title is left as it is, although an archive may be open
  // behind it.
  if (!ListView_Explorer->isVisible())
    setWindowTitle(product + QStringLiteral(" - ") + QFileInfo(document_.GetArchiveName()).fileName());
  // Summed in 64 bits, as the sizes of many entries together can pass the range of 32 bits.
  int64_t total = 0;
  for (int32_t i = 0; i < document_.FileList.Count(); ++i) total += document_.FileList.Items(i)->Size;
  statusPanels_[2]->setText(QStringLiteral(" 파일 수  ") + FormatThousands(document_.FileList.Count()));
  // A sum of 0 counts as not known; an archive holding nothing but empty files is shown that way
  // too.
  statusPanels_[3]->setText(total == 0 ? QStringLiteral("원본 크기 (알수없음)")
                                       : QStringLiteral(" 원본 크기  ") + FormatThousands(total));
}

void TMain_Form::SetStatusText(const QString& Text) { statusPanels_[1]->setText(Text); }

QString TMain_Form::StatusText(int Panel) const { return statusPanels_[Panel]->text(); }

QWidget* TMain_Form::CurrentPane() const { return Panes->currentWidget(); }

void TMain_Form::ShowArchivePane() { ShowPane(paneArchive); }

void TMain_Form::ShowExplorerPane() {
  // With the explorer switched off the blank pane takes its place, so callers need not check the
  // option.
  if (!MainOptions().FileExplorerShow) return ShowPane(paneBlank);
  ShowPane(paneExplorer);
  if (ListView_Explorer->isEnabled()) ListView_Explorer->setFocus();
  PostRefreshExplorer();
}

// ---------------------------------------------------------------------------
// Options

void TMain_Form::ApplyDisplayOptions() {
  const TMainOptions& options = MainOptions();
  ApplyViewColours();
  // The painter is made when the explorer pane is first set up; until then there is nothing to
  // change, and SetupExplorerPane reads the same options itself.
  if (ExplorerPainter) {
    ExplorerPainter->SetListGridLines(options.FileExplorerGridLine);
    ExplorerPainter->SetListOwnerDraw(options.ListTreeSkin);
  }
  ExplorerList->SetShowHidden(options.FileExplorerShowHidden);
  UpdateAddressBar();
  UpdateReopenButton();
  // The option that shows the explorer may have changed, so the choice between the folder list and
  // the blank pane is made again. An archive on screen stays there.
  if (CurrentPane() != Panel_Archive) ShowExplorerPane();
  ToolButton_Setup->setToolTip(QStringLiteral("압축 파일에 들어있는 Setup.exe를 실행합니다"));
  ListBond->SetColumns(GetColumnSet(Notebook_PageControl->currentIndex()));
  for (QWidget* view : {static_cast<QWidget*>(ListView), static_cast<QWidget*>(TreeView_Folder),
                        static_cast<QWidget*>(ListView_Explorer)})
    view->update();
}

// ---------------------------------------------------------------------------
// Opening

bool TMain_Form::OpenArchive(const QString& FileName) {
  // Returns false when no file was chosen or the file does not exist. True means the opening was
  // tried, also when it ended with an error message.
  QString name = FileName;
  if (name.isEmpty() && !ShowOpenArchiveDialog(QStringLiteral("압축 열기"), ArchiveFilter, name)) return false;
  if (!QFileInfo(name).isFile()) {
    document_.Close(crPlain);
    return false;
  }
  // When one archive replaces another, these buttons would turn grey and back within a moment; the
  // steady look hides that. Without an open archive they are grey already and may change visibly.
  const bool replacing = document_.IsOpen();
  for (TTntToolButton* button : {ToolButton_Close, ToolButton_Extract, ToolButton_Compress})
    button->SetSteadyLook(replacing);
  // Declared before the finish guard and so run after it: the window is enabled again first, then
  // the buttons show their true state.
  TFinally steadyBack{[this] {
    for (TTntToolButton* button : {ToolButton_Close, ToolButton_Extract, ToolButton_Compress})
      button->SetSteadyLook(false);
  }};

  // The archive shown again after a change (files added, entries deleted)
  // keeps the password entered for it: the files put into it next are
  // encrypted with it too.
  const QByteArray password = document_.GetArchiveName() == name ? document_.Password : QByteArray();
  // The password above has to be read before this line. The reason crBeforeOpen keeps
  // ArchiveAfterClose from switching to the explorer pane between the two archives.
  document_.Close(crBeforeOpen);
  const QString previousAddress = addressPath_;
  addressPath_ = name;
  ShowArchivePane();
  DisableActions();
  // Lets the empty archive pane appear before the listing starts.
  QCoreApplication::processEvents();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  BusyAnimation->Start();
  SetEnabled(false);
  // From here on each way out, an exception included, stops the animation, enables the window and
  // takes back the one override cursor set above.
  TFinally finish{[this] { FinishOpening(); }};

  document_.UseSetup = MainOptions().UseSetup;
  switch (document_.Open(name, 0)) {
    case lrListed:
      // Empty for a different archive, so no password is carried from one archive to another.
      document_.Password = password;
      AfterOpen(name);
      break;
    case lrSingleFile:
      if (AskYesNo(QString::fromUtf16(kSingleFileWrapperText))) {
        // AfterOpen runs when this block ends, however OpenInnerArchive returns. It gets the
        // wrapper's own name, so the list of recent archives holds that and not the unpacked file
        // in the work folder.
        TFinally opened{[this, name] { AfterOpen(name); }};
        OpenInnerArchive();
      } else {
        AfterOpen(name);
      }
      break;
    case lrUnsupported:
      OpeningFailed(QString::fromUtf16(kUnsupportedArchiveText), previousAddress);
      break;
    case lrCannotOpen:
      OpeningFailed(QString::fromUtf16(kCannotOpenText), previousAddress);
      break;
    default:
      // Any other result ends without a message: the document is closed and the explorer pane
      // returns.
      document_.Close(crPlain);
      ShowExplorerPane();
      break;
  }
  return true;
}

// For a name that comes from elsewhere and may no longer exist: the missing file is reported, and
// the archive now open stays open, whereas OpenArchive would close it.
bool TMain_Form::OpenNamedArchive(const QString& Archive) {
  if (QFileInfo(Archive).isFile()) return OpenArchive(Archive);
  ReportMissingArchive(Archive);
  return false;
}

// The archive could not be listed: say why, and the address bar goes back
// to the place it showed before.
void TMain_Form::OpeningFailed(const QString& Text, const QString& PreviousAddress) {
  // Closing for a plain reason can set addressPath_ through ArchiveBeforeClose, so the earlier
  // address is put back after it.
  document_.Close(crPlain);
  ShowInformation(Text);
  addressPath_ = PreviousAddress;
  ShowExplorerPane();
}

// The single file of a wrapper is unpacked into the work folder and opened in
// its place. Its name comes from the archive: it goes through the safe join,
// and a name that would leave the work folder is not opened.
void TMain_Form::OpenInnerArchive() {
  // Unpacking counts as an operation of its own. The window that OpenArchive disabled is enabled
  // for its duration, and the guard disables it again, since FinishOpening is still to come.
  BeginWork();
  SetEnabled(true);
  TFinally done{[this] {
    SetEnabled(false);
    EndWork();
  }};
  const QString archive = document_.GetArchiveName();
  const TExtracterClass* extracterClass = FindExtracterClass(archive);
  if (!extracterClass) return;
  std::unique_ptr<TExtracter> extracter = extracterClass->Create();
  extracter->SetArchiveFile(archive);
  // With folders kept, the file lands under DestPath by the name it has in the archive, which is
  // the path joined below.
  extracter->KeepFolders = true;
  extracter->SubPath.clear();
  extracter->AllFiles = true;
  extracter->Names = QStringList{QStringLiteral("*.*")};
  extracter->DestPath = GetSessionTempFolder();
  // If the extraction does not succeed, the wrapper stays open as listed, and the caller shows it
  // with its one file.
  if (!extracter->Extract(false)) return;
  const auto inner = Platform::SafeJoin(QFile::encodeName(extracter->DestPath).toStdString(),
                                        document_.InnerFileName.toStdString());
  if (!inner) return;
  const uint8_t opened = document_.Open(QFile::decodeName(QByteArray::fromStdString(*inner)), 0);
  if (opened == lrUnsupported || opened == lrCannotOpen) {
    // The file inside is no archive (a plain text packed with gzip): that is
    // said, and the wrapper is shown again with its one file to extract.
    ShowInformation(QString::fromUtf16(opened == lrCannotOpen ? kCannotOpenText : kUnsupportedArchiveText));
    document_.Open(archive, 0);
    return;
  }
  // Records the wrapper, because the document's archive is now a file in the work folder.
  document_.UnpackedFrom = archive;
}

void TMain_Form::FinishOpening() {
  BusyAnimation->Stop();
  SetEnabled(true);
  // The page of the whole list is empty, so the focus goes to the entry list there. The window is
  // enabled first because a disabled widget does not take the focus.
  QWidget* page = Notebook_PageControl->currentIndex() == vkAll ? static_cast<QWidget*>(ListView)
                                                                : Notebook_PageControl->currentWidget();
  page->setFocus();
  QApplication::restoreOverrideCursor();
}

// Shared by a normal opening, a refused unpacking and an unpacked inner archive; whatever the
// document lists at this moment is shown.
void TMain_Form::AfterOpen(const QString& FileName) {
  ShowView(TabControl->currentIndex());
  UpdateActions();
  UpdateCaption();
  const QString comment = document_.FileList.Comment;
  Memo->setPlainText(comment);
  ShowCommentPane(!comment.isEmpty());
  if (!IsInInternetCache(FileName)) AddToReopen(FileName);
  // What a damaged archive still holds is shown, with the damage said.
  if (document_.Lister && document_.Lister->Damaged) {
    AddErrorLine(document_.Lister->DamageLine);
    ShowErrorList();
  }
}

void TMain_Form::ArchiveBeforeClose() {
  // The hook runs before the document lets go of the archive, so its name can still be asked for
  // below.
  ReleaseClipboardObject();
  // After a plain close the address falls back to the archive's folder. When another archive
  // follows, or the user has gone to a folder in the address box, the address is left alone.
  if (document_.CloseReason == crPlain) addressPath_ = LocalFolderPart(document_.GetArchiveName());
  ListView_FileType->scrollToTop();
  ListView_Date->scrollToTop();
}

void TMain_Form::ArchiveAfterClose() {
  // With another archive about to open, the explorer pane would flash up between the two; the
  // other reasons do lead back to it.
  if (document_.CloseReason != crBeforeOpen) {
    ShowExplorerPane();
    UpdateActions();
  }
  UpdateCaption();
  // The views are emptied for every close reason, so no row is left that refers to an entry of the
  // closed archive.
  for (auto& bond : FolderBonds) bond->Clear();
  ListBond->Model->Empty();
  ShowCommentPane(false);
  Memo->clear();
  ClearSearchCount();
  statusBar()->update();
}

// ---------------------------------------------------------------------------

TMain_Form* MainFormInstance() { return MainFormHolder().get(); }

// Covers three cases: a window that is already there opens the named file, a missing window is
// created and then opens it, and an empty name just makes sure there is a window. False is
// returned in the last case, as no archive was opened.
bool OpenMainForm(const QString& FileName) {
  auto& form = MainFormHolder();
  if (form && !FileName.isEmpty()) return form->OpenNamedArchive(FileName);
  if (!form) {
    const bool fromCommandLine = !FileName.isEmpty() && QFileInfo(FileName).isFile();
    form = std::make_unique<TMain_Form>(*Mofra);
    // Registered before it is shown, so that code asking for the main window during the first show
    // finds it.
    SetMainForm(form.get());
    form->FormShow(fromCommandLine);
    // The new window is painted before the opening of the archive takes over.
    QCoreApplication::processEvents();
  }
  // An empty name must not reach OpenArchive, which would answer it with the file dialog.
  return FileName.isEmpty() ? false : form->OpenArchive(FileName);
}

void CloseMainForm() {
  FreeAboutForm();
  auto& form = MainFormHolder();
  if (!form) return;
  // The registered pointer is cleared before the window is destroyed, so nobody can fetch a
  // dangling one in between.
  if (MainForm() == form.get()) SetMainForm(nullptr);
  form.reset();
}

// ---------------------------------------------------------------------------
// Panes, view tabs and layout

namespace {

// PlaceWindow, LoadLayout and SaveLayout share these names; renaming one drops the values users
// have stored under it.
const QString kWindowSection = QStringLiteral("Window");
const QString kToolBarSection = QStringLiteral("ToolBar");
const QString kPageControlSection = QStringLiteral("PageControl");
const QString kExplorerSection = QStringLiteral("Explorer");
const QString kStatusBarSection = QStringLiteral("StatusBar");
const QString kFileInfoSection = QStringLiteral("FileInfo");

constexpr int kMinimumCommentHeight = 25;
constexpr int kCascadeOffset = 30;
// Counted from the last move, since moveEvent restarts the timer.
constexpr int kSnapDelayMs = 150;

// The small pictures of the five view tabs: all entries, folders, types,
// dates and the search.
QPixmap LeftHeaderPicture(int Index) {
  QPixmap picture(16, 16);
  // A new pixmap holds undefined pixels, so it is cleared before anything is drawn.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setPen(QColor(60, 80, 120));
  switch (Index) {
    case 0:  // a list
      // Draws four lines, at 3, 6, 9 and 12.
      for (int y = 3; y <= 12; y += 3) painter.drawLine(2, y, 13, y);
      break;
    case 1:  // a folder
      painter.setBrush(QColor(240, 200, 90));
      painter.drawRect(1, 5, 13, 8);
      painter.drawRect(1, 3, 5, 2);
      break;
    case 2:  // three kinds
      painter.setBrush(QColor(120, 160, 220));
      painter.drawRect(1, 2, 5, 5);
      painter.drawRect(9, 2, 5, 5);
      painter.drawRect(5, 9, 5, 5);
      break;
    case 3:  // a calendar
      painter.setBrush(Qt::white);
      painter.drawRect(1, 2, 13, 12);
      painter.fillRect(2, 3, 12, 3, QColor(200, 70, 60));
      break;
    default:  // a magnifier
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(QColor(60, 80, 120), 2));
      painter.drawEllipse(2, 2, 8, 8);
      painter.drawLine(9, 9, 14, 14);
      break;
  }
  return picture;
}

QRect AvailableScreenGeometry(const QWidget& Window) {
  // No screen contains the centre of a window that lies beyond all of them; its assigned screen is
  // used then. With no screen at all the result is an invalid rectangle, which callers have to
  // test for.
  const QScreen* screen = QGuiApplication::screenAt(Window.frameGeometry().center());
  if (!screen) screen = Window.screen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

// Moves the window without resizing it. On a monitor from 0 to 1919, a window 400 wide at 1800
// ends at 2199 and is moved to 1520. If it is larger than the monitor, the first test that applies
// wins, so its size should be cut down beforehand.
QRect PullInsideMonitor(const QRect& Window, const QRect& Monitor) {
  QRect window = Window;
  if (window.right() > Monitor.right())
    window.moveRight(Monitor.right());
  else if (window.left() < Monitor.left())
    window.moveLeft(Monitor.left());
  if (window.bottom() > Monitor.bottom())
    window.moveBottom(Monitor.bottom());
  else if (window.top() < Monitor.top())
    window.moveTop(Monitor.top());
  return window;
}

// Counted wide: the values come from the settings file, which may hold any.
int CascadedPosition(int Position, int Size, int ScreenSize) {
  // On a screen 1920 wide, a window 800 wide at 100 goes to 130, as 100 + 800 + 30 still fits. At
  // 1100 the sum is 1930, so it steps back to 1070.
  const int64_t position = Position;
  const int64_t moved =
      position + Size + kCascadeOffset > ScreenSize ? position - kCascadeOffset : position + kCascadeOffset;
  // A stored position near the limits of int could leave its range by the offset, so the result is
  // held inside it.
  return static_cast<int>(std::clamp<int64_t>(moved, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QPoint SnapToEdges(const QRect& Window, const QRect& Screen, int Power) {
  // The two directions are judged separately, and the left and top edges win when both sides are
  // near. With Power 10 and a screen ending at 1919, a window 800 wide at 1113 ends at 1912, 7
  // short of the edge, and goes to 1919 - 800 + 1 = 1120. The 1 is there because QRect::right() is
  // the last pixel inside.
  QPoint place = Window.topLeft();
  if (std::abs(Window.left() - Screen.left()) <= Power)
    place.setX(Screen.left());
  else if (std::abs(Window.right() - Screen.right()) <= Power)
    place.setX(Screen.right() - Window.width() + 1);
  if (std::abs(Window.top() - Screen.top()) <= Power)
    place.setY(Screen.top());
  else if (std::abs(Window.bottom() - Screen.bottom()) <= Power)
    place.setY(Screen.bottom() - Window.height() + 1);
  return place;
}

// Connects the folder list and the address box but lists nothing yet; SetupExplorerPane does that
// when the pane is first shown.
void TMain_Form::CreateExplorerPane() {
  ExplorerList = std::make_unique<TSysFileCarpenterWithListView>(ListView_Explorer);
  ExplorerDrives = std::make_unique<TSysDriveCarpenterWithWideComboBox>(ComboBoxEx_Drive);
  ExplorerDrives->FileView = ExplorerList.get();
  ExplorerList->OnOpenFile = [this](TSysFileCarpenterWithListView*, const QString& Path, bool& Handled) {
    ExplorerOpenFile(Path, Handled);
  };
  ExplorerList->OnSelectionChange = [this] { UpdateActions(); };
  ExplorerList->OnListed = [this] {
    StatusBarDrawPanel();
    ToolButton_Parent->SetEnabled(busyCount_ == 0 && ExplorerList->CanGoUp());
  };
  // The box stays usable while an operation started in the pane runs: an
  // archive chosen there opens only when none runs, as one opened in the list.
  ExplorerDrives->OnOpenFile = [this](TSysDriveCarpenterWithWideComboBox*, const QString& Path) {
    if (busyCount_ == 0) OpenNamedArchive(Path);
  };
  ExplorerDrives->OnNavigated = [this] {
    // The user has chosen a folder while an archive is open. This close reason keeps
    // ArchiveBeforeClose from changing the address, and ArchiveAfterClose brings up the explorer
    // pane.
    if (document_.IsOpen()) document_.Close(crKeepExplorer);
  };
  connect(ToolButton_Parent, &QToolButton::clicked, this, &TMain_Form::Button_ParentClick);
  snapTimer_ = new QTimer(this);
  // Single-shot, so that a finished move leads to one snap and not to a repeating one.
  snapTimer_->setSingleShot(true);
  snapTimer_->setInterval(kSnapDelayMs);
  connect(snapTimer_, &QTimer::timeout, this, &TMain_Form::SnapToScreenEdges);
}

void TMain_Form::CreatePainters() {
  Image_Plus = MakeTreeButtonPicture(false);
  Image_Minus = MakeTreeButtonPicture(true);
  // The array has one picture per tab, in tab order.
  for (int i = 0; i < int(ImageList_LeftHeader.size()); ++i) ImageList_LeftHeader[size_t(i)] = LeftHeaderPicture(i);
  TreePainter = std::make_unique<TTreeViewCustomDraw>(TreeView_Folder);
  TreePainter->PlusPicture = Image_Plus;
  TreePainter->MinusPicture = Image_Minus;
  ListPainter = std::make_unique<TFileListViewCustomDraw>(document_, ListView);
  FileTypePainter = std::make_unique<TListViewCustomDraw>(ListView_FileType);
}

int TMain_Form::ActivePane() const {
  if (Panes->currentWidget() == Panel_Archive) return paneArchive;
  return Panes->currentWidget() == Panel_Blanks ? paneBlank : paneExplorer;
}

void TMain_Form::ShowPane(int Pane) {
  // In the order of the pane numbers, so the number serves as the index; the check below keeps it
  // within the array.
  QWidget* const panes[3] = {ListView_Explorer, Panel_Archive, Panel_Blanks};
  if (Pane < paneExplorer || Pane > paneBlank) return;
  if (Pane == paneBlank) {
    // The bar is hidden first: StatusBarDrawPanel clears its picture when it finds the bar hidden.
    ToolBar_Addressbar->hide();
    StatusBarDrawPanel();
  } else
    UpdateAddressBar();
  Panes->setCurrentWidget(panes[Pane]);
  switch (Pane) {
    case paneExplorer:
      if (ListView_Explorer->isEnabled()) ListView_Explorer->setFocus();
      break;
    case paneArchive:
      TabControlResize();  // the strip is measured once it is laid out
      FocusCurrentView();
      // If the archive pane is still showing when the posted call runs, RefreshExplorer returns at
      // once.
      PostRefreshExplorer();
      break;
    default:
      Panel_Blanks->setFocus();
      break;
  }
}

void TMain_Form::UpdateAddressBar() {
  // Both the user's wish for the bar and the option for the explorer must hold; the wish is kept
  // while the option is off.
  ToolBar_Addressbar->setVisible(addressBarWanted_ && MainOptions().FileExplorerShow);
  StatusBarDrawPanel();
}

void TMain_Form::StatusBarDrawPanel() {
  QLabel* panel = statusPanels_[0];
  const int chosen = ComboBoxEx_Drive->currentIndex();
  const auto images = ComboBoxEx_Drive->Images();
  // isHidden() tells whether the bar was hidden on purpose. isVisible() would also be false while
  // the main window itself is not yet on screen.
  if (ToolBar_Addressbar->isHidden() || chosen < 0 || !images) {
    panel->clear();
    return;
  }
  panel->setContentsMargins(2, 0, 0, 0);
  panel->setPixmap(images->Image(ComboBoxEx_Drive->ItemsEx()[size_t(chosen)].ImageIndex).pixmap(images->ImageSize()));
}

void TMain_Form::SetAddressBarWanted(bool Wanted) {
  addressBarWanted_ = Wanted;
  // On the blank pane the wish is just stored, and the next ShowPane of another pane applies it.
  if (ActivePane() != paneBlank) UpdateAddressBar();
}

void TMain_Form::PostRefreshExplorer() {
  // Queued, so that the pane change finishes before a folder is read, which may take time.
  QMetaObject::invokeMethod(this, &TMain_Form::RefreshExplorer, Qt::QueuedConnection);
}

// The pane shown again lists its folder again: what an extraction or another
// program made there meanwhile shows.
void TMain_Form::RefreshExplorer() {
  if (ActivePane() != paneExplorer) return;
  // The first time there is no listing to repeat, so the pane is set up instead.
  if (explorerReady_) return ExplorerList->Relist();
  ListView_Explorer->viewport()->update();
  SetupExplorerPane();
}

void TMain_Form::SetupExplorerPane() {
  if (explorerReady_) return;
  // Set before the work begins, so a call that arrives during the setup returns above instead of
  // starting it twice.
  explorerReady_ = true;
  const TMainOptions& options = MainOptions();
  ExplorerPainter = std::make_unique<TListViewCustomDraw>(ListView_Explorer);
  ExplorerPainter->SetListGridLines(options.FileExplorerGridLine);
  ExplorerPainter->OnGetItemAttributes = [this](QObject*, int Row) { return ExplorerList->GetItemAttributes(Row); };
  ExplorerPainter->SetListOwnerDraw(options.ListTreeSkin);
  // The path is \"?\" until a folder has been listed; SaveLayout uses the same sign to avoid
  // storing it.
  if (ExplorerList->CurrentPath == QLatin1String("?")) {
    // The folder of the last run, else the user's home.
    QString path = OpenSettings()->ReadString(kExplorerSection, QStringLiteral("Path"), QString());
    if (path.isEmpty() || !QFileInfo(path).isDir()) path = Platform::HomeFolderPath();
    ExplorerList->AttachDriveCombo(ExplorerDrives.get());
    ExplorerList->Show(path);
  }
  UpdateActions();
  StatusBarDrawPanel();
}

int TMain_Form::PageIndex() const { return Notebook_PageControl->currentIndex(); }

void TMain_Form::SelectTab(int Index) {
  if (Index < 0 || Index >= TabControl->count()) return;
  // QTabBar sends no signal when the index stays the same, so the work of a tab change is started
  // by hand.
  if (Index == TabControl->currentIndex())
    TabControlChange();
  else
    TabControl->setCurrentIndex(Index);  // runs the tab change
}

void TMain_Form::NextTab() { SelectTab((TabControl->currentIndex() + 1) % TabControl->count()); }

void TMain_Form::PrevTab() {
  // Adding the count before subtracting 1 avoids a negative remainder: from tab 0 of 5, (0 + 5 -
  // 1) % 5 gives 4.
  SelectTab((TabControl->currentIndex() + TabControl->count() - 1) % TabControl->count());
}

// Fits the strip to its widest tab. With tabs 24 wide the strip is 27 with themes and 26 without
// or on the search tab, and the minimum is one less.
void TMain_Form::TabControlResize() {
  int widest = 0;
  for (int i = 0; i < TabControl->count(); ++i) widest = std::max(widest, TabControl->tabRect(i).width());
  const bool themedStrip = ThemesEnabled() && TabControl->currentIndex() != vkSearch;
  const int strip = widest + (themedStrip ? 3 : 2);
  TabControl->setMinimumWidth(strip - 1);
  TabControl->setMaximumWidth(strip);
  // With the notebook hidden the left pane consists of the strip alone, so its width has to
  // follow.
  if (Notebook_PageControl->isHidden()) SetLeftPaneWidth(widest + 2);
}

// Stores the wish and then fits it to the room there is. The layout is activated first, so that
// the splitter already has its current width when it is measured.
void TMain_Form::SetLeftPaneWidth(int Width) {
  wantedLeftWidth_ = Width;
  if (QLayout* layout = centralWidget()->layout()) layout->activate();
  FitLeftPane();
}

// In a narrow window the left pane gives way before the entry list does,
// down to its tab strip, and takes its width back as the window widens.
void TMain_Form::FitLeftPane() {
  const QList<int> sizes = Splitter->sizes();
  int total = 0;
  for (int size : sizes) total += size;
  // Before the first layout the splitter's sizes are all 0, and its own width is used instead.
  if (total <= 0) total = Splitter->width();
  // If the list's minimum leaves 120, a wanted 200 with a strip of 30 becomes 120. If it leaves
  // less than 30, the strip's width stands. wantedLeftWidth_ itself is not touched, so the pane
  // can grow back.
  const int least = std::min(wantedLeftWidth_, TabControl->sizeHint().width());
  const int width = std::min(wantedLeftWidth_, std::max(least, total - kLeastListWidth));
  // Leaving here avoids laying the splitter out again when nothing has changed.
  if (!sizes.isEmpty() && sizes.first() == width) return;
  Splitter->setSizes({width, std::max(1, total - width)});
}

// The width on screen now, which in a narrow window is less than wantedLeftWidth_.
int TMain_Form::LeftPaneWidth() const {
  const QList<int> sizes = Splitter->sizes();
  return sizes.isEmpty() ? 0 : sizes.first();
}

// Tells whether the pane is switched on; this also holds while another pane covers the archive
// view.
bool TMain_Form::LeftPaneVisible() const { return !PageControl->isHidden(); }

// The first tab folds the left pane down to its strip and another tab unfolds it.
// SavedLeftPaneWidth above 0 marks the folded state and holds the width to return to. List updates
// are held back until the new view is in place.
void TMain_Form::TabControlChange() {
  const int index = TabControl->currentIndex();
  TabControlResize();
  ListBond->BeginUpdate();
  TFinally endUpdate{[this] { ListBond->EndUpdate(); }};
  if (index != vkAll) {
    Notebook_PageControl->setCurrentIndex(index);
    ShowCurrentView();
    // The search page is there to be typed into.
    if (index == vkSearch && Edit_Search->isEnabled()) Edit_Search->setFocus();
    // Unfolds the pane. The notebook is shown before the width is set, and the saved value is then
    // cleared so that the next tab change does not apply it again.
    if (SavedLeftPaneWidth > 0) {
      Notebook_PageControl->show();
      Splitter->handle(1)->setVisible(LeftPaneVisible());
      SetLeftPaneWidth(SavedLeftPaneWidth);
      SavedLeftPaneWidth = 0;
    }
    return;
  }
  // Once folded, the pane is no wider than the strip, so running this again does not overwrite the
  // saved width.
  if (LeftPaneVisible() && LeftPaneWidth() > TabControl->maximumWidth()) {
    // Saves the wanted width, not the current one, which a narrow window may have reduced.
    SavedLeftPaneWidth = wantedLeftWidth_;
    const int width = ThemesEnabled() ? TabControl->maximumWidth() - 1 : TabControl->maximumWidth();
    Splitter->handle(1)->hide();
    Notebook_PageControl->hide();
    SetLeftPaneWidth(width);
  }
  Notebook_PageControl->setCurrentIndex(vkAll);
  ShowCurrentView();
}

void TMain_Form::ShowCurrentView() { ShowView(PageIndex()); }

void TMain_Form::FocusCurrentView() {
  // In page order; the empty page of the whole list stands for the entry list.
  QWidget* const views[5] = {ListView, TreeView_Folder, ListView_FileType, ListView_Date, Edit_Search};
  const int page = PageIndex();
  if (page >= 0 && page < 5 && views[page]->isEnabled()) views[page]->setFocus();
}

void TMain_Form::ShowLeftPane(bool Visible) {
  PageControl->setVisible(Visible);
  // A folded pane has no handle to drag, so the handle returns just when the notebook is showing
  // too.
  if (Visible && Splitter->count() > 1) Splitter->handle(1)->setVisible(!Notebook_PageControl->isHidden());
}

void TMain_Form::ShowCommentPane(bool Visible) {
  if (!Visible) {
    // The height is taken while the pane is still showing. A second call with the pane hidden
    // already leaves the remembered one alone.
    if (!Panel_Comment->isHidden()) commentHeight_ = Panel_Comment->height();
    Panel_Comment->hide();
    return;
  }
  const int height = std::max(kMinimumCommentHeight, commentHeight_);
  // Shown before the sizes are set, because a splitter gives a hidden widget no room.
  Panel_Comment->show();
  // The total is at least one more than the comment's height, so the entry list never gets 0 and
  // is not collapsed.
  const int total = std::max(Splitter_Info->height(), height + 1);
  Splitter_Info->setSizes({total - height, height});
}

// Also run by UpdateReopenButton with the stored value, because the fixed sizes depend on the
// popup mode as well as on the captions.
void TMain_Form::ShowToolBarCaptions(bool Captions) {
  toolBarCaptions_ = Captions;
  for (TTntToolButton* button : ToolBar->findChildren<TTntToolButton*>()) {
    button->setToolButtonStyle(Captions ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    QSize size = Captions ? QSize(55, 45) : QSize(45, 35);
    // A button with a drop-down arrow beside it is wider by the arrow.
    if (button->popupMode() == QToolButton::MenuButtonPopup)
      size.rwidth() += button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
    button->setFixedSize(size);
  }
}

void TMain_Form::PlaceWindow() {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  const QRect screen = AvailableScreenGeometry(*this);
  const int width = settings->ReadInteger(kWindowSection, QStringLiteral("Width"), kDefaultWidth);
  const int height = settings->ReadInteger(kWindowSection, QStringLiteral("Height"), kDefaultHeight);
  // Without a stored place the window is centred: (1920 - 800) / 2 = 560. On a screen whose area
  // does not begin at 0, the steps below bring it inside.
  const int left = settings->ReadInteger(kWindowSection, QStringLiteral("Left"), (screen.width() - width) / 2);
  const int top = settings->ReadInteger(kWindowSection, QStringLiteral("Top"), (screen.height() - height) / 2);
  resize(width, height);
  move(left, top);
  if (screen.isValid()) {
    // A place saved on a larger screen, or beyond any screen in a damaged
    // settings file, first shrinks to this screen with its corner on it, so
    // that the title bar and the menus stay within reach.
    const QSize frame = frameGeometry().size() - size();
    resize(std::min(width, screen.width() - frame.width()), std::min(height, screen.height() - frame.height()));
    // std::clamp needs its lower bound not to exceed the upper one, which the valid screen
    // rectangle ensures. PullInsideMonitor then brings in the right and bottom edges.
    move(std::clamp(left, screen.left(), screen.right()), std::clamp(top, screen.top(), screen.bottom()));
    const QRect inside = PullInsideMonitor(QRect(pos(), frameGeometry().size()), screen);
    move(inside.topLeft());
  }
  // The window manager frames the window after it is shown, so a plain move
  // places its inside at the saved corner and the title bar above it, and
  // every start would find the window a title bar higher: the frame's corner
  // is what was saved and goes there. The request is made before the window
  // is first shown, so that the window manager places the frame when it maps
  // the window; asked of a shown window, it raced the mapping and now and
  // then placed the inside there after all.
  create();
  windowHandle()->setFramePosition(pos());
  // Written at once, so that a second window started while this one is open appears beside it.
  // SaveLayout replaces these values when the window closes, unless it is maximized.
  settings->WriteInteger(kWindowSection, QStringLiteral("Left"), CascadedPosition(left, width, screen.width()));
  settings->WriteInteger(kWindowSection, QStringLiteral("Top"), CascadedPosition(top, height, screen.height()));
}

void TMain_Form::LoadLayout() {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  ShowToolBarCaptions(settings->ReadBool(kToolBarSection, QStringLiteral("ShowCaptions"), true));
  ToolBar->setVisible(settings->ReadBool(kToolBarSection, QStringLiteral("Visible"), true));
  ShowLeftPane(settings->ReadBool(kPageControlSection, QStringLiteral("Visible"), true));
  // Comes after ShowLeftPane, so the width is fitted to a splitter that already knows whether the
  // pane takes part.
  SetLeftPaneWidth(settings->ReadInteger(kPageControlSection, QStringLiteral("Width"), kDesignLeftPaneWidth));
  // Just the wish is read here; the bar itself is switched when FormShow brings up a pane.
  addressBarWanted_ = settings->ReadBool(kExplorerSection, QStringLiteral("AddressBar"), true);
  statusBar()->setVisible(settings->ReadBool(kStatusBarSection, QStringLiteral("Visible"), true));
  // A height saved in a tall window is held to half of this one, so the comment can't crowd out
  // the entries.
  commentHeight_ = std::min(settings->ReadInteger(kFileInfoSection, QStringLiteral("Height"), kDesignCommentHeight),
                            centralWidget()->height() / 2);
  ShowCommentPane(false);
  ApplyViewColours();
  UpdateReopenButton();
  ExplorerList->SetShowHidden(MainOptions().FileExplorerShowHidden);
}

// The File menu's "다시 열기" and the open button's drop-down offer the
// recent archives while the option keeps them; without it the button is a
// plain one.
void TMain_Form::UpdateReopenButton() {
  const bool reopen = MainOptions().Reopen;
  Menu_Reopen->menuAction()->setVisible(reopen);
  ToolButton_Open->setMenu(reopen ? PopupMenu_Reopen : nullptr);
  ToolButton_Open->setPopupMode(reopen ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
  // The drop-down arrow changes the button's width, so the fixed sizes are worked out again.
  ShowToolBarCaptions(toolBarCaptions_);
}

// The colours, lines and skin of the tree and the lists from the options.
void TMain_Form::ApplyViewColours() {
  const TMainOptions& options = MainOptions();
  for (QWidget* view : {static_cast<QWidget*>(TreeView_Folder), static_cast<QWidget*>(ListView_FileType),
                        static_cast<QWidget*>(ListView_Date), Panel_Search}) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, ColorToQColor(options.TreeViewColor));
    // Item views paint with Base and Text, while the search page is a plain panel that uses Window
    // and WindowText; setting both pairs covers them all.
    palette.setColor(QPalette::Window, ColorToQColor(options.TreeViewColor));
    palette.setColor(QPalette::Text, ColorToQColor(options.TreeViewFontColor));
    palette.setColor(QPalette::WindowText, ColorToQColor(options.TreeViewFontColor));
    view->setPalette(palette);
  }
  QPalette listPalette = ListView->palette();
  listPalette.setColor(QPalette::Base, ColorToQColor(options.ListViewColor));
  listPalette.setColor(QPalette::Text, ColorToQColor(options.ListViewFontColor));
  ListView->setPalette(listPalette);
  TreePainter->SetTreeSkin(options.ListTreeSkin);
  // Lines are drawn along with the skin, so the option for lines has no effect without it.
  TreePainter->SetTreeLines(options.ListTreeSkin && options.TreeViewLine);
  ListPainter->SetFileListOptions(options.ListViewGridLines, options.RaitoIsGraph);
  ListPainter->SetListOwnerDraw(options.ListTreeSkin);
  ListView->setSelectionBehavior(options.RowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TMain_Form::SaveLayout() {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  // A maximized window would store the size of the screen; the values from before are kept
  // instead.
  if (!isMaximized()) {
    // pos() is the corner of the frame, while width() and height() measure the inside. PlaceWindow
    // reads them back in the same sense, so the window does not creep from run to run.
    settings->WriteInteger(kWindowSection, QStringLiteral("Left"), pos().x());
    settings->WriteInteger(kWindowSection, QStringLiteral("Top"), pos().y());
    settings->WriteInteger(kWindowSection, QStringLiteral("Width"), width());
    settings->WriteInteger(kWindowSection, QStringLiteral("Height"), height());
  }
  settings->WriteBool(kToolBarSection, QStringLiteral("ShowCaptions"), toolBarCaptions_);
  settings->WriteBool(kToolBarSection, QStringLiteral("Visible"), !ToolBar->isHidden());
  // In the folded state the current width is that of the strip, so the width from before the
  // folding is stored.
  settings->WriteInteger(kPageControlSection, QStringLiteral("Width"),
                         SavedLeftPaneWidth > 0 ? SavedLeftPaneWidth : wantedLeftWidth_);
  settings->WriteBool(kPageControlSection, QStringLiteral("Visible"), LeftPaneVisible());
  settings->WriteBool(kExplorerSection, QStringLiteral("AddressBar"), addressBarWanted_);
  settings->WriteBool(kStatusBarSection, QStringLiteral("Visible"), !statusBar()->isHidden());
  // A hidden pane has no current height, so the last remembered one is stored.
  settings->WriteInteger(kFileInfoSection, QStringLiteral("Height"),
                         Panel_Comment->isHidden() ? commentHeight_ : Panel_Comment->height());
  if (ExplorerList->CurrentPath != QLatin1String("?"))
    settings->WriteString(kExplorerSection, QStringLiteral("Path"), ExplorerList->CurrentPath);
}

void TMain_Form::TabControlDrawTab(QPainter& painter, int Index, const QRect& Rect, bool Themed) {
  // Asked of the mouse position at painting time, so no hover state has to be kept up to date.
  const bool hot = TabControl->tabAt(TabControl->mapFromGlobal(QCursor::pos())) == Index;
  const bool active = Index == TabControl->currentIndex();
  const QRect rect = Rect.adjusted(3, 3, -3, -4);
  const QPalette& colours = TabControl->palette();
  QColor text = colours.color(QPalette::ButtonText);
  // With themes the background has been drawn already, and just the picture and caption are added.
  if (!Themed) {
    const QColor fill = active ? TreeView_Folder->palette().color(QPalette::Base) : colours.color(QPalette::Button);
    painter.setPen(active ? colours.color(QPalette::Dark) : fill);
    painter.setBrush(fill);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    if (active) text = TreeView_Folder->palette().color(QPalette::Text);
  }
  if (hot) text = QColor(Qt::blue);
  const QPixmap& icon = ImageList_LeftHeader[size_t(std::clamp(Index, 0, 4))];
  // The picture of the active tab stands 1 pixel further left and 3 lower than that of the others,
  // and the caption follows its height.
  const int iconX = rect.left() + (rect.width() - icon.width()) / 2 + (active ? 0 : 1);
  const int iconY = rect.top() + (active ? 3 : 0);
  painter.drawPixmap(iconX, iconY, icon);
  painter.setPen(text);
  DrawTabCaption(painter, *TabControl, Index, QRect(rect.left(), iconY + icon.height() + 2, rect.width(), rect.height()));
}

// The tab strip without visual themes: a button-face strip and flat tabs.
void TMain_Form::PaintFlatTabs() {
  // Goes over the whole strip first, since the filter suppresses the tab bar's own painting,
  // background included.
  QPainter painter(TabControl);
  painter.fillRect(TabControl->rect(), TabControl->palette().color(QPalette::Button));
  for (int i = 0; i < TabControl->count(); ++i) TabControlDrawTab(painter, i, TabControl->tabRect(i), false);
}

void TMain_Form::PlaceBlankPicture() {
  static const QIcon picture = TwoScalePicture(QStringLiteral("Mofra"));
  // The picture is asked for in the screen's pixel ratio, so it stays sharp on scaled displays,
  // and the label then shrinks to it before it is placed 2 pixels from the lower right corner.
  Image_Mofra->setPixmap(picture.pixmap(kProductPictureSize, Panel_Blanks->devicePixelRatioF()));
  Image_Mofra->adjustSize();
  Image_Mofra->move(Panel_Blanks->width() - Image_Mofra->width() - 2, Panel_Blanks->height() - Image_Mofra->height() - 2);
}

bool TMain_Form::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TabControl && event->type() == QEvent::Paint && !ThemesEnabled()) {
    PaintFlatTabs();
    // True ends the event here, so neither the themed painter nor the tab bar draws over the flat
    // tabs.
    return true;
  }
  if (watched == TabControl && (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave))
    TabControl->update();
  if (watched == Panel_Blanks && event->type() == QEvent::Resize) PlaceBlankPicture();
  // After the splitter has shared out its new width.
  if (watched == Splitter && event->type() == QEvent::Resize)
    QMetaObject::invokeMethod(this, &TMain_Form::FitLeftPane, Qt::QueuedConnection);
  return QMainWindow::eventFilter(watched, event);
}

void TMain_Form::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // Move events can arrive during construction, before the timer exists. Starting it again
  // restarts the delay, so the window is not pulled while it is still being dragged.
  if (MainOptions().Magnat && snapTimer_) snapTimer_->start();
}

void TMain_Form::SnapToScreenEdges() {
  const QRect screen = AvailableScreenGeometry(*this);
  // The option is tested again because it may have been switched off during the delay.
  if (!MainOptions().Magnat || !screen.isValid()) return;
  const QPoint place = SnapToEdges(frameGeometry(), screen, MainOptions().MagnatPower);
  // Moving causes another move event and another run of the timer; that run finds the window
  // already in place and ends here.
  if (place != pos()) move(place);
}
