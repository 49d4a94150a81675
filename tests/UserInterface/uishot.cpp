// Renders one of the program's windows, filled with sample values, to a PNG
// for review:  uishot NAME -o FILE.png   (uishot --list names the windows).
// Run under xvfb-run for the desktop's fonts, or with QT_QPA_PLATFORM=offscreen.
// Settings go to a fresh folder unless MOFRA_CONFIG_DIR names one.
#include "Exe/Archive/MFDateTime.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/Utils.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/UserInterface/Dialog_Extract.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/Dialog_Split.h"
#include "Exe/UserInterface/Form_Comment.h"
#include "Exe/UserInterface/Form_Error.h"
#include "Exe/UserInterface/Form_DropQuery.h"
#include "Exe/UserInterface/Form_ScriptWizard.h"
#include "Exe/UserInterface/Form_Exchange.h"
#include "Exe/UserInterface/ColorButton.h"
#include "Exe/UserInterface/ColorMenu.h"
#include "Exe/UserInterface/Form_About.h"
#include "Exe/UserInterface/Form_FileAdd.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/Form_Options.h"
#include "Exe/UserInterface/Form_NewPassword.h"
#include "Exe/UserInterface/Form_Input.h"
#include "Exe/UserInterface/Form_NextVolume.h"
#include "Exe/UserInterface/Form_Progress.h"
#include "Exe/UserInterface/UserInterface_ProgressControls.h"
#include "Exe/UserInterface/TimerAnimate.h"
#include "Exe/UserInterface/UserInterface_XPTab.h"
#include "Exe/UserInterface/VisualStyles.h"
#include "Exe/UserInterface/Widget.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "SplitStub/Main_Frm.h"
#include "Platform/FileSystem.h"
#include "Platform/KoreanTexts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QCheckBox>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QComboBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QPainter>
#include <QTabBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct TShot {
  const char* name;
  // Makes the window; null for windows that only exist inside a modal run.
  std::function<std::unique_ptr<QWidget>()> make;
  // Runs the modal flow whose dialog is shot.
  std::function<void()> runModal = nullptr;
};

class TShotExtracter : public TExtracter {
 public:
  uint8_t SelectionMode() override { return smByNumber; }
  bool Extract(bool) override { return false; }
};

TDateTime SampleDate(int day, int hour);

// A lister that lists any file as a few entries in folders over some dates,
// one of them locked and one with a comment, for the main-window shots.
class TShotLister : public TLister {
 public:
  static bool CanList(const QString&) { return true; }
  uint8_t List() override {
    const struct {
      const char16_t* fullName;
      int64_t size;
      int month;
      int day;
      bool locked;
      const char* comment;
      int ratio;
    } entries[] = {
        {u"보고서.hwp", 123456, 3, 2, false, "", 45},
        {u"사진.jpg", 2345678, 3, 2, true, "", 3},
        {u"readme.txt", 1234, 3, 9, false, "read me first", 130},
        {u"문서\\계획.hwp", 45678, 4, 1, false, "", 62},
        {u"문서\\회의록.txt", 3456, 4, 17, false, "", 88},
        {u"사진\\2024\\바다.jpg", 987654, 5, 5, false, "", 0},
    };
    for (const auto& entry : entries) {
      if (Names) {
        *Names << QString::fromUtf16(entry.fullName);
        continue;
      }
      auto item = std::make_unique<TFileItem>();
      item->FullName = QString::fromUtf16(entry.fullName);
      const qsizetype slash = item->FullName.lastIndexOf(u'\\');
      item->Path = item->FullName.left(slash + 1);
      item->Name = item->FullName.mid(slash + 1);
      item->Size = entry.size;
      item->PackedSize = entry.size * 3 / 5;
      item->Ratio = entry.ratio;
      item->Encrypted = entry.locked;
      item->SetComment(entry.comment);
      item->Attributes = 0x20;
      item->DateTime = ComposeDateTime(QDate(2024, entry.month, entry.day), QTime(14, 30));
      FileList->Add(std::move(item));
    }
    return lrListed;
  }
};

std::unique_ptr<QWidget> MakeMain(bool withArchive, int tab = TMain_Form::vkFolder) {
  static TMofra document;
  auto form = std::make_unique<TMain_Form>(document);
  form->show();
  form->FormShow(false);
  if (withArchive) {
    ResetHandlerRegistries();
    RegisterLister(ListerClassOf<TShotLister>());
    static const QString archive = QDir::tempPath() + QStringLiteral("/sample.fake");
    QFile file(archive);
    if (file.open(QIODevice::WriteOnly)) file.write("x");
    file.close();
    form->OpenArchive(archive);
    form->SelectTab(tab);
    QFile::remove(archive);
  }
  return form;
}

// The archive window at a size of its own: wide, or small enough that the
// left pane gives way to the list.
std::unique_ptr<QWidget> MakeMainSized(QSize size, int tab) {
  auto window = MakeMain(true, tab);
  window->resize(size);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  return window;
}

// A picture of the window with a popup (a window of its own) drawn over it
// at a point of the window.
std::unique_ptr<QWidget> PictureWithPopup(QWidget& window, QWidget& popup, QPoint at) {
  QPixmap picture = window.grab();
  {
    QPainter painter(&picture);
    painter.drawPixmap(at, popup.grab());
  }
  auto label = std::make_unique<QLabel>();
  label->setPixmap(picture);
  label->resize(picture.size());
  return label;
}

// The main window over the file system: a folder of a few files listed, and
// with Places the places box opened over it.
std::unique_ptr<QWidget> MakeExplorer(bool Places) {
  static QTemporaryDir folder;
  for (const char* name : {"보고서.hwp", "사진.jpg", "자료.zip", ".숨김"}) {
    QFile file(folder.filePath(QString::fromUtf8(name)));
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(1500, 'x'));
  }
  QDir(folder.path()).mkdir(QStringLiteral("문서"));
  OpenSettings()->WriteString(QStringLiteral("Explorer"), QStringLiteral("Path"), folder.path());
  MainOptions().FileExplorerShow = true;
  MainOptions().FileExplorerShowHidden = true;
  static TMofra document;
  auto form = std::make_unique<TMain_Form>(document);
  form->show();
  form->FormShow(false);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  if (!Places) return form;
  // The open list is a window of its own: drawn over the window's picture.
  form->ComboBoxEx_Drive->showPopup();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QWidget* popup = form->ComboBoxEx_Drive->view()->window();
  return PictureWithPopup(*form, *popup, form->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))));
}

// The archive window with the flat look off (or the tabs without themes).
std::unique_ptr<QWidget> MakeMainPlain(int tab, bool skin, bool themes) {
  MainOptions().ListTreeSkin = skin;
  SetThemesEnabled(themes);
  return MakeMain(true, tab);
}

// The extract dialog over an archive in one of a few folders, made in an
// order other than their sorted one.
void RunExtractDialog() {
  static QTemporaryDir folder;
  for (const char* name : {"사진", "Backup", "문서", "받은 파일", "음악", "2024 결산"})
    QDir(folder.path()).mkdir(QString::fromUtf8(name));
  TShotExtracter extracter;
  extracter.ArchiveFile = folder.filePath(QStringLiteral("받은 파일/자료 모음.zip"));
  ShowExtractDialog(extracter);
}

// The split dialog over a 12 MB file at the default size: three pieces.
void RunSplitDialog() {
  static QTemporaryDir folder;
  const QString source = folder.path() + QStringLiteral("/여름 휴가.mp4");
  QFile file(source);
  if (file.open(QIODevice::WriteOnly)) file.resize(12 * 1048576);
  file.close();
  TExtractSplitDialog dialog;
  dialog.Title = QStringLiteral("파일 분할하기");
  dialog.Directory = folder.path() + QStringLiteral("/여름 휴가/");
  dialog.SourceFileName = source;
  dialog.Execute();
}

// The joining program's window part way through the second piece.
std::unique_ptr<QWidget> MakeSplitStub() {
  static TSplitJoiner* joiner = nullptr;
  auto form = std::make_unique<SplitStub::TMain_Form>(joiner);
  form->SetMessage(QStringLiteral("여름 휴가.mp4.002 파일 합치는 중..."));
  form->SetProgressMax(3 * 1048576);
  form->SetProgressPosition(1400000);
  return form;
}

// Saves the active modal dialog once it has been painted, then closes it. A
// dialog showing folders waits until they have been read and sorted in the
// background: no change to its folder model for half a second.
void ShootModal(const std::function<void()>& run, const QString& file, bool& saved) {
  QTimer poll;
  poll.setInterval(200);
  QTimer quiet;
  quiet.setSingleShot(true);
  quiet.setInterval(500);
  QObject::connect(&quiet, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    saved = modal && modal->grab().save(file, "PNG");
    if (modal) modal->close();
  });
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    poll.stop();
    if (auto* folders = modal->findChild<QFileSystemModel*>()) {
      const auto restart = [&] { quiet.start(); };
      QObject::connect(folders, &QFileSystemModel::directoryLoaded, &quiet, restart);
      QObject::connect(folders, &QFileSystemModel::layoutChanged, &quiet, restart);
      QObject::connect(folders, &QFileSystemModel::rowsInserted, &quiet, restart);
    }
    quiet.start();
  });
  poll.start();
  run();
}

TDateTime SampleDate(int day, int hour) {
  return ComposeDateTime(QDate(2024, 3, day), QTime(hour, 5, 30));
}

std::unique_ptr<QWidget> MakeExchange() {
  auto form = std::make_unique<TExchange_Form>();
  static auto images = CreateSystemImageList();
  form->Fill(QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."), QStringLiteral("/tmp/out/보고서.txt"),
             images.get(), 1234567, SampleDate(2, 9), 7654321, SampleDate(3, 15));
  return form;
}

std::unique_ptr<QWidget> MakePassword(bool skip) {
  auto form = std::make_unique<TPassword_Form>();
  form->Fill(QStringLiteral("패스워드"), QStringLiteral("패스워드를 입력하세요.\r\n\r\n<문서/계획.hwp>"),
             QByteArray("secret"), kPasswordMaskChar, skip);
  return form;
}

std::unique_ptr<QWidget> MakeNextVolume() {
  auto form = std::make_unique<TNextVolume_Form>();
  form->Fill(QStringLiteral("/tmp/자료.zip"), 2, QStringLiteral("/tmp/자료.z02"));
  return form;
}

std::unique_ptr<QWidget> MakeDropQuery() {
  auto form = std::make_unique<TDropQuery_Form>();
  form->adjustSize();
  return form;
}

// The script wizard on its first page, or on the file page of a compress job.
std::unique_ptr<QWidget> MakeScriptWizard(int page) {
  auto form = std::make_unique<TScriptWizard_Form>();
  form->ComboBox_Mode->setCurrentIndex(0);
  form->RadioButton_Mode1Click();
  form->Edit_ArchiveFilePath->setText(QStringLiteral("/home/user/문서/"));
  form->ListBox_ArchiveFileList->addItems({QStringLiteral("보고서.hwp"), QStringLiteral("사진"), QStringLiteral("자료.txt")});
  form->ShowPage(page);
  return form;
}

// The places box opened: indented entries with the folder icon.
std::unique_ptr<QWidget> MakeCombo() {
  auto window = std::make_unique<QWidget>();
  auto* combo = new TWideComboBoxEx(window.get());
  auto images = std::make_shared<TImageList>(QSize(16, 16));
  QPixmap folder(16, 16);
  folder.fill(QColor(235, 190, 70));
  images->Add(folder);
  static std::shared_ptr<TImageList> keep = images;
  combo->SetImages(images);
  const char16_t* names[] = {u"/", u"home", u"사용자", u"문서", u"사진"};
  for (int i = 0; i < 5; ++i) combo->AddItem(QString::fromUtf16(names[i]), 0, 0, -1, i);
  combo->setCurrentIndex(3);
  auto* layout = new QVBoxLayout(window.get());
  layout->addWidget(combo);
  window->resize(220, 40);
  return window;
}

// The five view tabs on the left edge, texts drawn by the handler.
std::unique_ptr<QWidget> MakeTabs() {
  auto bar = std::make_unique<QTabBar>();
  bar->setShape(QTabBar::RoundedWest);
  for (const char16_t* text : {u"전체    ", u"폴더    ", u"종류    ", u"날짜    ", u"찾기    "})
    bar->addTab(QString::fromUtf16(text));
  bar->setCurrentIndex(1);
  auto* tabs = new TXPTab(bar.get());
  QTabBar* raw = bar.get();
  tabs->OnDrawTab = [raw](QPainter& painter, int index, const QRect& rect, bool) {
    DrawTabCaption(painter, *raw, index, rect);
  };
  bar->resize(bar->sizeHint());
  return bar;
}

std::unique_ptr<QWidget> MakeBusy() {
  auto list = std::make_unique<QWidget>();
  list->resize(160, 110);
  auto* animate = new TTimerAnimate(list.get());
  animate->move(20, 35);
  animate->Timer.setInterval(0);
  animate->Start();
  return list;
}

// Our own skin at a percentage: the collection over a bare translucent host,
// which the widget owns for as long as the shot lives.
std::unique_ptr<QWidget> MakeWidget(int percent) {
  auto host = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
  auto* widget = new TMofraWidget(host.get(), false, QStringLiteral(MOFRA_WIDGET_SKIN_DIR "/"));
  widget->setParent(host.get());
  if (widget->Title) widget->Title->Text = QStringLiteral("압축 푸는 중");
  if (widget->ArchiveFileName) widget->ArchiveFileName->Text = QStringLiteral("자료 모음.zip");
  if (widget->FileName) widget->FileName->Text = QStringLiteral("문서/계획.hwp");
  widget->SetPercent(percent);
  if (widget->Progress) widget->Progress->Done = percent;
  widget->TimerTick();
  return host;
}

// The classic progress dialog in one mode, Done % through after Seconds; in
// the modes that estimate, the remaining time as the dialog's timer works it out.
std::unique_ptr<QWidget> MakeProgress(uint8_t mode, int done = 62, int seconds = 100) {
  static TProgressForm owner;
  auto form = std::make_unique<TProgress_Form>(&owner, false);
  form->SetArchiveName(QStringLiteral("/home/사용자/자료 모음.zip"));
  form->StartMode(mode, QStringLiteral("문서/계획.hwp"));
  form->AllPart->SetPosition(done);
  form->FilePart->SetPosition(35);
  form->AddPart->SetPosition(80);
  form->StartTick = Platform::TickCount() - uint32_t(seconds) * 1000;
  if (form->Timer_Time.isActive()) form->Timer_TimeTimer();
  return form;
}

// A question in a message box, its text laid out wide.
void RunMessageBox() {
  DialogNotifier().AskYesNo(QStringLiteral(
      "'자료 모음.zip' 파일이 이미 있습니다.\n\n기존 압축 파일에 파일을 추가하시겠습니까? "
      "'아니요'를 누르면 새 압축 파일을 만듭니다."));
}

// The error window after an extraction where a few entries in folders failed.
void RunErrorWindow() {
  ErrorList().Clear();
  TExtracter::ReportError(reExtractError, QStringLiteral("문서/2024/회의록/3월 정기 회의록.hwp"));
  TExtracter::ReportError(reCannotCreate, QStringLiteral("사진/2024/바다/해운대 일출.jpg"));
  TExtracter::ReportError(reUnsupportedMethod, QStringLiteral("자료/설치 파일/setup.dat"));
  TExtracter::ReportError(reExtractError, QStringLiteral("readme.txt"));
  DialogNotifier().ShowErrorWindow(ErrorList());
}

std::unique_ptr<QWidget> MakeNewPassword() {
  auto form = std::make_unique<TNewPassword_Form>();
  form->Edit_Password1->setText(QStringLiteral("secret"));
  return form;
}

std::unique_ptr<QWidget> MakeComment() {
  auto form = std::make_unique<TComment_Form>();
  form->setWindowTitle(QStringLiteral("압축 파일 설명 편집"));
  form->Memo->setPlainText(QStringLiteral("2024년 자료 모음\n문서와 사진"));
  return form;
}

// The open dialog resting on an archive with folders and root files.
std::unique_ptr<QWidget> MakeOpen() {
  ResetHandlerRegistries();
  RegisterLister(ListerClassOf<TShotLister>());
  static QTemporaryDir folder;
  const QString archive = folder.path() + QStringLiteral("/자료 모음.fake");
  QFile file(archive);
  if (file.open(QIODevice::WriteOnly)) file.write("x");
  file.close();
  ArchiveFilter = QStringLiteral("압축 파일|*.fake;*.zip|모든 파일|*.*");
  auto dialog = std::make_unique<TMFOpenDialog>();
  dialog->setDirectory(folder.path());
  dialog->resize(840, 420);
  dialog->show();
  emit dialog->currentChanged(archive);
  dialog->PreviewTimerTick();
  return dialog;
}

std::unique_ptr<QWidget> MakeSave() {
  static QTemporaryDir folder;
  auto dialog = std::make_unique<TMFSaveDialog>();
  dialog->setDirectory(folder.path());
  dialog->resize(760, 480);
  dialog->show();
  dialog->FileNameEdit()->setText(QStringLiteral("자료 모음.zip"));
  return dialog;
}

// The options dialog on one page, with two viewer links and a few
// associations checked.
std::unique_ptr<QWidget> MakeOptions(int page) {
  // The gallery shows our skin as a skin of the user's.
  static QTemporaryDir data;
  qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
  QDir().mkpath(data.path() + QStringLiteral("/Mofra/Widgets"));
  QFile::link(QStringLiteral(MOFRA_WIDGET_SKIN_DIR), data.path() + QStringLiteral("/Mofra/Widgets/mofra"));
  ViewerList() = {{QStringLiteral("TXT"), QStringLiteral("/usr/bin/gedit")},
                  {QStringLiteral("JPG"), QStringLiteral("/usr/bin/eog")}};
  SaveViewers();
  auto form = std::make_unique<TOptions_Form>();
  auto* icons = form->findChild<QListWidget*>(QStringLiteral("ListView_Icons"));
  for (int row : {2, 23, 33, 37}) icons->item(row)->setCheckState(Qt::Checked);
  // The page is chosen when the dialog is shown; this runs right after.
  QTimer::singleShot(0, form.get(), [dialog = form.get(), page] { dialog->PageControl->setCurrentIndex(page); });
  return form;
}

// The colour palette as it drops down from its button, with a few custom
// colours and the pointer over a standard swatch.
std::unique_ptr<QWidget> MakePalette() {
  QWidget host;
  auto* button = new TColorButton(&host);
  button->DefaultColor = clWindow;
  button->SetColor(0x00FFFFD9);
  button->CustomColors = {QStringLiteral("ColorA=000080FF"), QStringLiteral("ColorB=00FF8000"),
                          QStringLiteral("ColorC=0000C000"), QStringLiteral("ColorD=FFFFFFFF")};
  host.show();
  TColorMenu_Form* palette = button->Click();
  palette->setAttribute(Qt::WA_DeleteOnClose, false);
  palette->setParent(nullptr, palette->windowFlags());  // outlives its button here
  QMouseEvent hover(QEvent::MouseMove, QPointF(palette->Area(QStringLiteral("Bevel15"))->Bounds.center()),
                    QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(palette, &hover);
  return std::unique_ptr<QWidget>(palette);
}

// The window with one of its menus dropped down at a point of the window.
std::unique_ptr<QWidget> WithMenu(std::unique_ptr<QWidget> window, QMenu* menu, QPoint at) {
  menu->popup(window->mapToGlobal(at));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  auto label = PictureWithPopup(*window, *menu, at);
  menu->hide();
  // The picture owns the window, which goes with it.
  window->hide();
  window.release()->setParent(label.get());
  return label;
}

std::unique_ptr<QWidget> MakeFileMenu() {
  auto window = MakeMain(true);
  auto* form = static_cast<TMain_Form*>(window.get());
  QMenu* menu = form->Menu_File;
  const QPoint at = form->ToolBar_Menu->mapTo(form, QPoint(0, form->ToolBar_Menu->height()));
  return WithMenu(std::move(window), menu, at);
}

std::unique_ptr<QWidget> MakeExtractMenu() {
  const auto settings = OpenSettings();
  settings->WriteString(QStringLiteral("ExtractPathList"), QStringLiteral("0"), QStringLiteral("/home/사용자/받은 파일"));
  settings->WriteString(QStringLiteral("ExtractPathList"), QStringLiteral("1"), QStringLiteral("/tmp/R&D 자료"));
  auto window = MakeMain(true, TMain_Form::vkAll);
  auto* form = static_cast<TMain_Form*>(window.get());
  form->ListView->selectionModel()->select(form->ListView->model()->index(1, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QPoint at = form->ToolButton_Extract->mapTo(form, QPoint(0, form->ToolButton_Extract->height()));
  return WithMenu(std::move(window), form->PopupMenu_Extract, at);
}

// The add-files dialog over a folder of a few files, in either mode.
std::unique_ptr<QWidget> MakeFileAdd(bool SelectOnly) {
  static QTemporaryDir folder;
  for (const char* name : {"보고서.hwp", "사진.jpg", "자료.zip"}) {
    QFile file(folder.filePath(QString::fromUtf8(name)));
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(2500, 'x'));
  }
  QDir(folder.path()).mkdir(QStringLiteral("문서"));
  auto form = std::make_unique<TFileAdd_Form>(SelectOnly);
  form->ArchiveName = folder.filePath(QStringLiteral("자료.zip"));
  form->show();
  QCoreApplication::processEvents();
  form->ListView->selectionModel()->select(form->ListView->model()->index(2, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form->UpdateButtons();
  return form;
}

// The search page with both option panels open.
std::unique_ptr<QWidget> MakeSearch() {
  auto window = MakeMain(true, TMain_Form::vkSearch);
  auto* form = static_cast<TMain_Form*>(window.get());
  form->resize(760, 640);
  form->Edit_Search->setText(QStringLiteral("보고서"));
  form->CheckBox_SearchOption1->setChecked(true);
  form->CheckBox_SearchOption2->setChecked(true);
  form->RunSearch();
  return window;
}

std::unique_ptr<QWidget> MakeAbout() {
  ShowAboutForm();
  return std::unique_ptr<QWidget>(AboutFormInstance());
}

const TShot kShots[] = {
    {"main-file-menu", MakeFileMenu},
    {"main-extract-menu", MakeExtractMenu},
    {"file-add", [] { return MakeFileAdd(false); }},
    {"file-add-select", [] { return MakeFileAdd(true); }},
    {"main-search", MakeSearch},
    {"about", MakeAbout},
    {"options-0", [] { return MakeOptions(0); }},
    {"options-1", [] { return MakeOptions(1); }},
    {"options-2", [] { return MakeOptions(2); }},
    {"options-3", [] { return MakeOptions(3); }},
    {"options-4", [] { return MakeOptions(4); }},
    {"options-5", [] { return MakeOptions(5); }},
    {"options-6", [] { return MakeOptions(6); }},
    {"options-7", [] { return MakeOptions(7); }},
    {"options-8", [] { return MakeOptions(8); }},
    {"options-9", [] { return MakeOptions(9); }},
    {"palette", MakePalette},
    {"widget-0", [] { return MakeWidget(0); }},
    {"widget-45", [] { return MakeWidget(45); }},
    {"widget-100", [] { return MakeWidget(100); }},
    {"combo", MakeCombo},
    {"tabs", MakeTabs},
    {"busy", MakeBusy},
    {"exchange", MakeExchange},
    {"password", [] { return MakePassword(true); }},
    {"password-noskip", [] { return MakePassword(false); }},
    {"nextvolume", MakeNextVolume},
    {"newpassword", MakeNewPassword},
    {"open", MakeOpen},
    {"save", MakeSave},
    {"comment", MakeComment},
    {"dropquery", MakeDropQuery},
    {"wizard-0", [] { return MakeScriptWizard(swMode); }},
    {"wizard-3", [] { return MakeScriptWizard(swAddFiles); }},
    {"extract", nullptr, RunExtractDialog},
    {"messagebox", nullptr, RunMessageBox},
    {"error", nullptr, RunErrorWindow},
    {"split", nullptr, RunSplitDialog},
    {"splitstub", MakeSplitStub},
    {"main", [] { return MakeMain(false); }},
    {"main-archive", [] { return MakeMain(true); }},
    {"main-list", [] { return MakeMain(true, TMain_Form::vkAll); }},
    {"main-wide", [] { return MakeMainSized(QSize(1000, 560), TMain_Form::vkFolder); }},
    {"main-small", [] { return MakeMainSized(QSize(460, 340), TMain_Form::vkFolder); }},
    {"main-date", [] { return MakeMain(true, TMain_Form::vkDate); }},
    {"main-list-noskin", [] { return MakeMainPlain(TMain_Form::vkAll, false, true); }},
    {"main-tree-noskin", [] { return MakeMainPlain(TMain_Form::vkFolder, false, true); }},
    {"main-tabs-flat", [] { return MakeMainPlain(TMain_Form::vkFolder, true, false); }},
    {"explorer", [] { return MakeExplorer(false); }},
    {"explorer-places", [] { return MakeExplorer(true); }},
    {"progress0", [] { return MakeProgress(pmCompress); }},
    {"progress2", [] { return MakeProgress(pmExtract); }},
    {"progress3", [] { return MakeProgress(pmTest); }},
    {"progress7", [] { return MakeProgress(pmList); }},
    {"progress-40", [] { return MakeProgress(pmExtract, 40, 20); }},
};

int Usage() {
  std::fputs("usage: uishot NAME -o FILE.png | uishot --list\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The windows read and write settings: keep them away from the user's own.
  QTemporaryDir config;
  if (qEnvironmentVariableIsEmpty("MOFRA_CONFIG_DIR")) qputenv("MOFRA_CONFIG_DIR", QFile::encodeName(config.path()));
  QApplication app(argc, argv);
  Platform::UseKoreanTexts();
  ResetMainOptions();
  const QStringList args = app.arguments();
  if (args.size() == 2 && args[1] == QLatin1String("--list")) {
    for (const TShot& shot : kShots) std::puts(shot.name);
    return 0;
  }
  if (args.size() != 4 || args[2] != QLatin1String("-o")) return Usage();
  for (const TShot& shot : kShots) {
    if (args[1] != QLatin1String(shot.name)) continue;
    if (shot.runModal) {
      bool saved = false;
      ShootModal(shot.runModal, args[3], saved);
      if (saved) return 0;
      std::fprintf(stderr, "uishot: cannot write %s\n", qPrintable(args[3]));
      return 1;
    }
    std::unique_ptr<QWidget> window = shot.make();
    window->show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (!window->grab().save(args[3], "PNG")) {
      std::fprintf(stderr, "uishot: cannot write %s\n", qPrintable(args[3]));
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "uishot: no window named %s\n", qPrintable(args[1]));
  return Usage();
}
