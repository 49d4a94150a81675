#include "Exe/UserInterface/Form_Main.h"

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/Options_Columns.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/TimerAnimate.h"
#include "Exe/UserInterface/UserInterface_XPTab.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "Platform/SafePath.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

// ---------------------------------------------------------------------------
// Tool button

TTntToolButton::TTntToolButton(QWidget* parent) : QToolButton(parent) {}

void TTntToolButton::SetSteadyLook(bool Steady) {
  if (steadyLook_ && !Steady) setEnabled(logicalEnabled_);
  if (!steadyLook_ && Steady) logicalEnabled_ = isEnabled();
  steadyLook_ = Steady;
}

bool TTntToolButton::Enabled() const { return steadyLook_ ? logicalEnabled_ : isEnabled(); }

void TTntToolButton::SetEnabled(bool Value) {
  logicalEnabled_ = Value;
  if (!steadyLook_) setEnabled(Value);
}

void TTntToolButton::mousePressEvent(QMouseEvent* event) {
  if (Enabled()) QToolButton::mousePressEvent(event);
}

void TTntToolButton::mouseReleaseEvent(QMouseEvent* event) {
  if (Enabled()) QToolButton::mouseReleaseEvent(event);
}

void TTntToolButton::mouseMoveEvent(QMouseEvent* event) {
  if (Enabled()) QToolButton::mouseMoveEvent(event);
}

void TTntToolButton::nextCheckState() {
  if (Enabled()) QToolButton::nextCheckState();
}

// ---------------------------------------------------------------------------
// Main window

void DrawTabCaption(QPainter& painter, const QTabBar& bar, int index, const QRect& rect) {
  painter.save();
  painter.setPen(bar.palette().color(QPalette::ButtonText));
  painter.setFont(bar.font());
  painter.translate(rect.center() + QPointF(0.5, 0.5));
  painter.rotate(-90);
  painter.drawText(QRect(-rect.height() / 2, -rect.width() / 2, rect.height(), rect.width()), Qt::AlignCenter,
                   bar.tabText(index).trimmed());
  painter.restore();
}

namespace {

std::unique_ptr<TMain_Form>& MainFormHolder() {
  static std::unique_ptr<TMain_Form> form;
  return form;
}

QTreeView* ReportList(QWidget* parent, const char* name) {
  auto* list = new QTreeView(parent);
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
  F step;
  ~TFinally() { step(); }
};
template <typename F>
TFinally(F) -> TFinally<F>;

}  // namespace

TMain_Form::TMain_Form(TMofra& Document, QWidget* parent) : QMainWindow(parent), document_(Document) {
  setObjectName(QStringLiteral("Main_Form"));
  setWindowTitle(QStringLiteral("Mofra 4"));
  resize(kDefaultWidth, kDefaultHeight);
  CreateControls();
  CreateViewBonds();
  document_.OnBeforeClose = [this](TMofra*) { ArchiveBeforeClose(); };
  document_.OnAfterClose = [this](TMofra*) { ArchiveAfterClose(); };
  ApplyDialogFont(this);
  ToolButton_New->SetSteadyLook(true);
  ToolButton_Open->SetSteadyLook(true);
  busyCount_ = 0;
}

TMain_Form::~TMain_Form() {
  for (auto& bond : FolderBonds) bond.reset();
  ListBond.reset();
  document_.OnBeforeClose = nullptr;
  document_.OnAfterClose = nullptr;
}

TTntToolButton* TMain_Form::AddToolButton(QToolBar* bar, const char* name, const QString& caption) {
  auto* button = new TTntToolButton(bar);
  button->setObjectName(QLatin1String(name));
  button->setText(caption);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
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
  for (const char16_t* caption : {u"파일(&F)", u"편집(&E)", u"압축(&C)", u"스크립트", u"설정(&S)", u"도움말"})
    AddToolButton(ToolBar_Menu, "", QString::fromUtf16(caption));
  ToolBar = new QToolBar(CoolBar);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolButton_New = AddToolButton(ToolBar, "ToolButton_New", QStringLiteral("새로압축"));
  ToolButton_Open = AddToolButton(ToolBar, "ToolButton_Open", QStringLiteral("압축열기"));
  ToolButton_Close = AddToolButton(ToolBar, "ToolButton_Close", QStringLiteral("압축닫기"));
  ToolButton_Extract = AddToolButton(ToolBar, "ToolButton_Extract", QStringLiteral("압축풀기"));
  ToolButton_Compress = AddToolButton(ToolBar, "ToolButton_Compress", QStringLiteral("파일추가"));
  ToolButton_Setup = AddToolButton(ToolBar, "ToolButton_Setup", QStringLiteral("설치"));
  ToolButton_Setup->setToolTip(QStringLiteral("압축 파일에 들어있는 Setup.exe를 실행합니다"));
  // Shown only when an archive holds a setup program (a tool bar shows its
  // widgets through their actions).
  ToolButton_Setup->property("toolBarAction").value<QAction*>()->setVisible(false);
  ToolButton_Exit = AddToolButton(ToolBar, "ToolButton_Exit", QStringLiteral("종료"));
  ToolBar_Addressbar = new QToolBar(CoolBar);
  ToolBar_Addressbar->setObjectName(QStringLiteral("ToolBar_Addressbar"));
  ToolButton_Parent = AddToolButton(ToolBar_Addressbar, "ToolButton_Parent", QStringLiteral("위로"));
  ToolButton_Parent->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ComboBoxEx_Drive = new TWideComboBoxEx(ToolBar_Addressbar);
  ComboBoxEx_Drive->setObjectName(QStringLiteral("ComboBoxEx_Drive"));
  ComboBoxEx_Drive->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  ToolBar_Addressbar->addWidget(ComboBoxEx_Drive);
  for (QToolBar* bar : {ToolBar_Menu, ToolBar, ToolBar_Addressbar}) coolLayout->addWidget(bar);
  connect(ToolButton_Open, &QToolButton::clicked, this, [this] { OpenArchive(QString()); });
  connect(ToolButton_Close, &QToolButton::clicked, this, [this] { document_.Close(crPlain); });
  connect(ToolButton_Exit, &QToolButton::clicked, this, &QWidget::close);

  Panes = new QStackedWidget(this);
  Panes->setObjectName(QStringLiteral("Panes"));
  ListView_Explorer = ReportList(Panes, "ListView_Explorer");
  Panel_Blanks = NamedPanel(Panes, "Panel_Blanks");
  Image_Mofra = new QLabel(Panel_Blanks);
  Image_Mofra->setObjectName(QStringLiteral("Image_Mofra"));
  Panel_Archive = CreateArchivePane();
  for (QWidget* pane : {static_cast<QWidget*>(ListView_Explorer), Panel_Blanks, Panel_Archive}) Panes->addWidget(pane);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(CoolBar);
  layout->addWidget(Panes, 1);
  setCentralWidget(central);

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

  QWidget* pageControl = NamedPanel(Splitter, "PageControl");
  TabControl = new QTabBar(pageControl);
  TabControl->setObjectName(QStringLiteral("TabControl"));
  TabControl->setShape(QTabBar::RoundedWest);
  for (const char16_t* text : {u"전체    ", u"폴더    ", u"종류    ", u"날짜    ", u"찾기    "})
    TabControl->addTab(QString::fromUtf16(text));
  Notebook_PageControl = new QStackedWidget(pageControl);
  Notebook_PageControl->setObjectName(QStringLiteral("Notebook_PageControl"));
  TreeView_Folder = new QTreeView(Notebook_PageControl);
  TreeView_Folder->setObjectName(QStringLiteral("TreeView_Folder"));
  ListView_FileType = ReportList(Notebook_PageControl, "ListView_FileType");
  ListView_Date = ReportList(Notebook_PageControl, "ListView_Date");
  Panel_Search = NamedPanel(Notebook_PageControl, "Panel_Search");
  Notebook_PageControl->addWidget(NamedPanel(Notebook_PageControl, "Page_All"));
  for (QWidget* page : {static_cast<QWidget*>(TreeView_Folder), static_cast<QWidget*>(ListView_FileType),
                        static_cast<QWidget*>(ListView_Date), Panel_Search})
    Notebook_PageControl->addWidget(page);
  auto* pageLayout = new QHBoxLayout(pageControl);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  pageLayout->addWidget(TabControl);
  pageLayout->addWidget(Notebook_PageControl, 1);
  connect(TabControl, &QTabBar::currentChanged, Notebook_PageControl, &QStackedWidget::setCurrentIndex);
  TabPainter = new TXPTab(TabControl);
  TabPainter->OnDrawTab = [this](QPainter& painter, int index, const QRect& rect, bool) {
    DrawTabCaption(painter, *TabControl, index, rect);
  };

  Panel_ListView = NamedPanel(Splitter, "Panel_ListView");
  auto* listSplit = new QSplitter(Qt::Vertical, Panel_ListView);
  listSplit->setObjectName(QStringLiteral("Splitter_Info"));
  ListView = ReportList(listSplit, "ListView");
  Panel_Comment = NamedPanel(listSplit, "Panel_Comment");
  Memo = new QPlainTextEdit(Panel_Comment);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  auto* commentLayout = new QVBoxLayout(Panel_Comment);
  commentLayout->setContentsMargins(0, 0, 0, 0);
  commentLayout->addWidget(Memo);
  Panel_Comment->hide();
  auto* listLayout = new QVBoxLayout(Panel_ListView);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addWidget(listSplit);
  BusyAnimation = new TTimerAnimate(Panel_ListView);
  BusyAnimation->move(20, 35);

  auto* paneLayout = new QVBoxLayout(pane);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  paneLayout->addWidget(Splitter);
  TabControl->setCurrentIndex(vkFolder);
  return pane;
}

void TMain_Form::CreateViewBonds() {
  CacheFolderIconInfo();
  ListBond = std::make_unique<TFileListBondForListView>(document_, ListView, TreeView_Folder);
  ListBond->OnGetViewKind = [this] { return Notebook_PageControl->currentIndex(); };
  FolderBonds[vkAll] = std::make_unique<TFolderBondForBlank>(document_, vkAll, *ListBond, document_.AllFolder);
  FolderBonds[vkFolder] = std::make_unique<TFolderBondForTreeView>(document_, vkFolder, TreeView_Folder, *ListBond,
                                                                   document_.DirectoryFolder);
  FolderBonds[vkType] = std::make_unique<TFolderBondForListView>(document_, vkType, *ListBond, ListView_FileType,
                                                                 document_.FileTypeFolder);
  FolderBonds[vkDate] = std::make_unique<TFileDateFolderBondForListView>(document_, vkDate, *ListBond,
                                                                         ListView_Date, document_.FileDateFolder);
  FolderBonds[vkSearch] =
      std::make_unique<TFolderBondForBlank>(document_, vkSearch, *ListBond, document_.SearchFolder);
  connect(TabControl, &QTabBar::currentChanged, this, &TMain_Form::ShowView);
}

void TMain_Form::ShowView(int Kind) {
  if (!document_.IsOpen() || Kind < 0 || Kind >= int(FolderBonds.size())) return;
  ListBond->BeginUpdate();
  TFinally endUpdate{[this] { ListBond->EndUpdate(); }};
  FolderBonds[size_t(Kind)]->Show();
  ListBond->ResetSelection();
}

// ---------------------------------------------------------------------------

void TMain_Form::FormShow(bool OpeningFromCommandLine) {
  UpdateActions();
  if (OpeningFromCommandLine)
    ShowArchivePane();
  else
    ShowExplorerPane();
  setWindowTitle(ProductName + u' ' + ProductVersion);
}

void TMain_Form::closeEvent(QCloseEvent* event) {
  if (busyCount_ > 0) {
    event->ignore();
    ShowInformation(QString::fromUtf16(kBusyCloseText));
    return;
  }
  QMainWindow::closeEvent(event);
}

void TMain_Form::BeginWork() {
  if (busyCount_++ != 0) return;
  ToolButton_New->SetSteadyLook(false);
  ToolButton_Open->SetSteadyLook(false);
  UpdateActions();
}

void TMain_Form::EndWork() {
  if (--busyCount_ != 0) return;
  UpdateActions();
  ToolButton_New->SetSteadyLook(true);
  ToolButton_Open->SetSteadyLook(true);
}

void TMain_Form::SetEnabled(bool Value) {
  for (QWidget* part : {CoolBar, Panel_Archive, Panel_Blanks, static_cast<QWidget*>(ListView_Explorer),
                        static_cast<QWidget*>(statusBar())})
    part->setEnabled(Value);
  setAcceptDrops(Value);
}

void TMain_Form::DisableActions() {
  for (TTntToolButton* button : {ToolButton_New, ToolButton_Open, ToolButton_Close, ToolButton_Extract,
                                 ToolButton_Compress, ToolButton_Setup, ToolButton_Parent})
    button->SetEnabled(false);
}

// The buttons of this window from the document's capabilities and the busy
// guard; the full action table joins them when the actions exist.
void TMain_Form::UpdateActions() {
  const bool idle = busyCount_ == 0;
  const bool open = document_.IsOpen();
  ToolButton_New->SetEnabled(idle);
  ToolButton_Open->SetEnabled(idle);
  ToolButton_Close->SetEnabled(idle && open);
  ToolButton_Extract->SetEnabled(idle && open && document_.CanExtractArchive());
  ToolButton_Compress->SetEnabled(idle && open && document_.CanCompressArchive());
  ToolButton_Setup->SetEnabled(idle && open && !document_.SetupFile.isEmpty());
  ToolButton_Parent->SetEnabled(idle);
}

void TMain_Form::UpdateCaption() {
  const QString product = ProductName + u' ' + ProductVersion;
  if (!document_.IsOpen()) {
    setWindowTitle(product);
    for (int panel = 1; panel <= 3; ++panel) statusPanels_[panel]->clear();
    return;
  }
  if (!ListView_Explorer->isVisible())
    setWindowTitle(product + QStringLiteral(" - ") + QFileInfo(document_.GetArchiveName()).fileName());
  int64_t total = 0;
  for (int32_t i = 0; i < document_.FileList.Count(); ++i) total += document_.FileList.Items(i)->Size;
  statusPanels_[2]->setText(QStringLiteral(" 파일 수  ") + FormatThousands(document_.FileList.Count()));
  statusPanels_[3]->setText(total == 0 ? QStringLiteral("원본 크기 (알수없음)")
                                       : QStringLiteral(" 원본 크기  ") + FormatThousands(total));
}

void TMain_Form::SetStatusText(const QString& Text) { statusPanels_[1]->setText(Text); }

QString TMain_Form::StatusText(int Panel) const { return statusPanels_[Panel]->text(); }

QWidget* TMain_Form::CurrentPane() const { return Panes->currentWidget(); }

void TMain_Form::ShowArchivePane() { Panes->setCurrentWidget(Panel_Archive); }

void TMain_Form::ShowExplorerPane() {
  Panes->setCurrentWidget(MainOptions().FileExplorerShow ? static_cast<QWidget*>(ListView_Explorer) : Panel_Blanks);
}

// ---------------------------------------------------------------------------
// Options

bool TMain_Form::ToolbarCaptions() const { return ToolButton_New->toolButtonStyle() != Qt::ToolButtonIconOnly; }

void TMain_Form::SetToolbarCaptions(bool Show) {
  for (QToolButton* button : {ToolButton_New, ToolButton_Open, ToolButton_Close, ToolButton_Extract,
                              ToolButton_Compress, ToolButton_Setup, ToolButton_Exit}) {
    button->setToolButtonStyle(Show ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    button->setFixedSize(Show ? QSize(55, 45) : QSize(45, 35));
  }
}

bool TMain_Form::FolderPaneShown() const { return !Notebook_PageControl->parentWidget()->isHidden(); }

void TMain_Form::SetFolderPaneShown(bool Show) { Notebook_PageControl->parentWidget()->setHidden(!Show); }

void TMain_Form::UpdateAddressBar() {
  ToolBar_Addressbar->setVisible(AddressBarShown && MainOptions().FileExplorerShow);
}

void TMain_Form::ApplyDisplayOptions() {
  const TMainOptions& options = MainOptions();
  const bool skin = options.ListTreeSkin;
  ListDraw = {skin, skin && options.ListViewGridLines, options.RaitoIsGraph, false};
  TreeDraw = {skin, false, false, skin && options.TreeViewLine};
  ExplorerDraw = {skin, options.FileExplorerGridLine, false, false};
  ListPlainGridLines = !skin && options.ListViewGridLines;
  ExplorerPlainGridLines = !skin && options.FileExplorerGridLine;
  TreePlainLines = !skin && options.TreeViewLine;
  SnapToEdges = options.Magnat;
  SnapDistance = options.MagnatPower;
  ExplorerShowHidden = options.FileExplorerShowHidden;
  UpdateAddressBar();
  ToolButton_Open->setPopupMode(options.Reopen ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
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
  QString name = FileName;
  if (name.isEmpty()) {
    name = QFileDialog::getOpenFileName(this, QStringLiteral("압축 열기"), QString(), FilterToQtFilter(ArchiveFilter),
                                        nullptr, QFileDialog::DontUseNativeDialog);
    if (name.isEmpty()) return false;
  }
  if (!QFileInfo(name).isFile()) {
    document_.Close(crPlain);
    return false;
  }
  const bool replacing = document_.IsOpen();
  for (TTntToolButton* button : {ToolButton_Close, ToolButton_Extract, ToolButton_Compress})
    button->SetSteadyLook(replacing);
  TFinally steadyBack{[this] {
    for (TTntToolButton* button : {ToolButton_Close, ToolButton_Extract, ToolButton_Compress})
      button->SetSteadyLook(false);
  }};

  document_.Close(crBeforeOpen);
  const QString previousAddress = addressPath_;
  addressPath_ = name;
  ShowArchivePane();
  DisableActions();
  QCoreApplication::processEvents();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  BusyAnimation->Start();
  SetEnabled(false);
  TFinally finish{[this] { FinishOpening(); }};

  document_.UseSetup = MainOptions().UseSetup;
  switch (document_.Open(name, 0)) {
    case lrListed:
      AfterOpen(name);
      break;
    case lrSingleFile:
      if (AskYesNo(QString::fromUtf16(kSingleFileWrapperText))) {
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
      document_.Close(crPlain);
      ShowExplorerPane();
      break;
  }
  return true;
}

// The archive could not be listed: say why, and the address bar goes back
// to the place it showed before.
void TMain_Form::OpeningFailed(const QString& Text, const QString& PreviousAddress) {
  document_.Close(crPlain);
  ShowInformation(Text);
  addressPath_ = PreviousAddress;
  ShowExplorerPane();
}

// The single file of a wrapper is unpacked into the work folder and opened in
// its place. Its name comes from the archive: it goes through the safe join,
// and a name that would leave the work folder is not opened.
void TMain_Form::OpenInnerArchive() {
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
  extracter->KeepFolders = true;
  extracter->SubPath.clear();
  extracter->AllFiles = true;
  extracter->Names = QStringList{QStringLiteral("*.*")};
  extracter->DestPath = GetSessionTempFolder();
  if (!extracter->Extract(false)) return;
  const auto inner = Platform::SafeJoin(QFile::encodeName(extracter->DestPath).toStdString(),
                                        document_.InnerFileName.toStdString());
  if (inner) document_.Open(QFile::decodeName(QByteArray::fromStdString(*inner)), 0);
}

void TMain_Form::FinishOpening() {
  BusyAnimation->Stop();
  SetEnabled(true);
  QWidget* page = Notebook_PageControl->currentIndex() == vkAll ? static_cast<QWidget*>(ListView)
                                                                : Notebook_PageControl->currentWidget();
  page->setFocus();
  QApplication::restoreOverrideCursor();
}

void TMain_Form::AfterOpen(const QString& FileName) {
  ShowView(TabControl->currentIndex());
  UpdateActions();
  UpdateCaption();
  const QString comment = document_.FileList.Comment;
  Memo->setPlainText(comment);
  Panel_Comment->setVisible(!comment.isEmpty());
  if (!IsInInternetCache(FileName)) AddToReopen(FileName);
}

void TMain_Form::ArchiveBeforeClose() {
  if (document_.CloseReason == crPlain) addressPath_ = LocalFolderPart(document_.GetArchiveName());
  ListView_FileType->scrollToTop();
  ListView_Date->scrollToTop();
}

void TMain_Form::ArchiveAfterClose() {
  if (document_.CloseReason != crBeforeOpen) {
    ShowExplorerPane();
    UpdateActions();
  }
  UpdateCaption();
  for (auto& bond : FolderBonds) bond->Clear();
  ListBond->Model->Empty();
  Panel_Comment->hide();
  Memo->clear();
  statusBar()->update();
}

// ---------------------------------------------------------------------------

TMain_Form* MainFormInstance() { return MainFormHolder().get(); }

bool OpenMainForm(const QString& FileName) {
  auto& form = MainFormHolder();
  if (!form) {
    const bool fromCommandLine = !FileName.isEmpty() && QFileInfo(FileName).isFile();
    form = std::make_unique<TMain_Form>(*Mofra);
    SetMainForm(form.get());
    form->show();
    form->FormShow(fromCommandLine);
    QCoreApplication::processEvents();
  }
  return FileName.isEmpty() ? false : form->OpenArchive(FileName);
}

void CloseMainForm() {
  auto& form = MainFormHolder();
  if (!form) return;
  if (MainForm() == form.get()) SetMainForm(nullptr);
  form.reset();
}
