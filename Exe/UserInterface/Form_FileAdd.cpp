/*
 * Lets the user pick files and folders for an archive and hands the choices back through getters.
 * The constructor builds the widgets, restores the saved size and then puts the list and drive
 * helpers on top of those widgets. The folder is listed at the first show, because ArchiveName is
 * a plain member that a caller can set only after construction. From then on a selection change in
 * the list runs UpdateButtons, which asks GetSelectedFiles whether OK may be pressed. The getters
 * read the live widgets, so they need the dialog object to exist still; its destructor saves the
 * size and the last folder.
 */
#include "Exe/UserInterface/Form_FileAdd.h"

#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_NewPassword.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "Exe/UserInterface/UserInterface_TreeViewListView.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "Platform/Registry.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kDefaultWidth = 600;
constexpr int kDefaultHeight = 400;

// The rows of the level box, strongest first, and the level each stands for.
constexpr struct {
  const char16_t* Caption;
  uint8_t Level;
} kLevelRows[] = {
    {u"최대 압축", 3},
    {u"보통", 2},
    {u"빠른 압축", 1},
    {u"압축 안함", 0},
};
// An index into kLevelRows, not a level: row 1 is the entry whose level is 2, the value of
// kNormalLevel. Reordering the table means changing this too.
constexpr int kNormalLevelRow = 1;
constexpr uint8_t kNormalLevel = 2;

// Converted once and kept in a function static, so the returned reference stays valid between
// calls.
const QString& SizeSection() {
  static const QString section = QString::fromUtf16(kAddDialogSection);
  return section;
}

// The label belongs to the parent widget, which deletes it. The colour is changed in the label's
// own palette, so the parent keeps its colours.
QLabel* GreyHint(QWidget* parent, const char16_t* text) {
  auto* label = new QLabel(QString::fromUtf16(text), parent);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::gray);
  label->setPalette(palette);
  return label;
}

}  // namespace

// The order of the steps matters: the minimum size is set before RestoreSize so that a saved width
// of 200 still comes out as 450, and the helpers come after CreateControls because they take its
// widgets.
TFileAdd_Form::TFileAdd_Form(bool SelectOnly, QWidget* parent) : QDialog(parent), SelectOnly(SelectOnly) {
  setObjectName(QStringLiteral("FileAdd_Form"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  CreateControls();
  setMinimumSize(kMinimumClientWidth, kMinimumClientHeight);
  RestoreSize();
  FileList = std::make_unique<TSysFileCarpenterWithListView>(ListView);
  DriveCombo = std::make_unique<TSysDriveCarpenterWithWideComboBox>(ComboBox);
  // A plain pointer without ownership: the drive box steers the list through it, so the list
  // helper has to outlive the drive helper.
  DriveCombo->FileView = FileList.get();
  FileList->OnSelectionChange = [this] { UpdateButtons(); };
  FileList->OnListed = [] {};
  listPainter_ = std::make_unique<TListViewCustomDraw>(ListView);
  ApplyDialogFont(this);
  ComboBox_DeflateType->setCurrentIndex(kNormalLevelRow);
  ApplyMode();
}

// SaveSize reads FileList->CurrentPath and so runs first. The helpers then go before the base
// class deletes the child widgets they work on, and the drive helper goes before the list helper
// it points to.
TFileAdd_Form::~TFileAdd_Form() {
  SaveSize();
  listPainter_.reset();
  DriveCombo.reset();
  FileList.reset();
}

void TFileAdd_Form::CreateControls() {
  Label4 = new QLabel(QStringLiteral("압축 할 파일들"), this);
  Label4->setObjectName(QStringLiteral("Label4"));
  ToolBar_SysFile = new QToolBar(this);
  ToolBar_SysFile->setObjectName(QStringLiteral("ToolBar_SysFile"));
  ToolButton_Parent = new QToolButton(ToolBar_SysFile);
  ToolButton_Parent->setObjectName(QStringLiteral("ToolButton_Parent"));
  ToolButton_Parent->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  ToolButton_Parent->setAutoRaise(true);
  ToolBar_SysFile->addWidget(ToolButton_Parent);
  ComboBox = new TWideComboBoxEx(this);
  ComboBox->setObjectName(QStringLiteral("ComboBox"));
  ComboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  ListView = new QTreeView(this);
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setRootIsDecorated(false);
  ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);

  Label_DeflateType = new QLabel(QStringLiteral("압축율:"), this);
  Label_DeflateType->setObjectName(QStringLiteral("Label_DeflateType"));
  ComboBox_DeflateType = new QComboBox(this);
  ComboBox_DeflateType->setObjectName(QStringLiteral("ComboBox_DeflateType"));
  // The rows are added in table order, so the box's current index can be used directly as an index
  // into kLevelRows.
  for (const auto& row : kLevelRows) ComboBox_DeflateType->addItem(QString::fromUtf16(row.Caption));
  Label_Delete = new QLabel(QStringLiteral("압축한 파일:"), this);
  Label_Delete->setObjectName(QStringLiteral("Label_Delete"));
  ComboBox_Delete = new QComboBox(this);
  ComboBox_Delete->setObjectName(QStringLiteral("ComboBox_Delete"));
  // The second entry, index 1, is the one RecyclesSources tests for; the order of the two must not
  // change alone.
  ComboBox_Delete->addItems({QStringLiteral("그냥 냅두기"), QStringLiteral("휴지통으로")});
  ComboBox_Delete->setCurrentIndex(0);
  Button_Password = new QPushButton(QStringLiteral("패스워드"), this);
  Button_Password->setObjectName(QStringLiteral("Button_Password"));
  // Push buttons in a QDialog are auto-default; switched off here, Enter keeps going to OK and
  // does not open the password prompt.
  Button_Password->setAutoDefault(false);

  Panel_Info = new QWidget(this);
  Panel_Info->setObjectName(QStringLiteral("Panel_Info"));
  auto* infoLayout = new QVBoxLayout(Panel_Info);
  infoLayout->setContentsMargins(0, 0, 0, 0);
  for (const char16_t* hint :
       {u"압축할 파일을 선택하십시오.", u"파일을 여러 개 선택할 수 있습니다.", u"폴더도 선택할 수 있습니다."})
    infoLayout->addWidget(GreyHint(Panel_Info, hint));

  // Made without a caption: ApplyMode gives it the one that fits the mode.
  Button_OK = new QPushButton(this);
  Button_OK->setObjectName(QStringLiteral("Button_OK"));
  Button_OK->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("취소"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setAutoDefault(false);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  // The dialog has its own size grip from the constructor, so the status bar shows no second one.
  StatusBar1->setSizeGripEnabled(false);
  auto* panel = new QLabel(StatusBar1);
  panel->setFixedWidth(50);
  StatusBar1->addWidget(panel);

  auto* browse = new QHBoxLayout;
  browse->addWidget(ToolBar_SysFile);
  browse->addWidget(ComboBox, 1);
  auto* options = new QGridLayout;
  options->addWidget(Label_DeflateType, 0, 0);
  options->addWidget(ComboBox_DeflateType, 0, 1);
  options->addWidget(Label_Delete, 1, 0);
  options->addWidget(ComboBox_Delete, 1, 1);
  options->addWidget(Button_Password, 2, 1);
  options->setRowStretch(3, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button2);
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(options);
  bottom->addWidget(Panel_Info, 1);
  bottom->addStretch(1);
  bottom->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 0);
  layout->addWidget(Label4);
  layout->addLayout(browse);
  layout->addWidget(ListView, 1);
  layout->addLayout(bottom);
  layout->addWidget(StatusBar1);

  connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button_Password, &QPushButton::clicked, this, &TFileAdd_Form::Button_PasswordClick);
  // FileList does not exist yet at this point. The lambda reads the member when the button is
  // clicked, after the constructor has filled it.
  connect(ToolButton_Parent, &QToolButton::clicked, this, [this] { FileList->GoUpFolder(); });
}

// Both modes share one set of widgets. The options and the hint panel exclude each other, and
// since hidden widgets take no room in a layout, neither leaves a gap.
void TFileAdd_Form::ApplyMode() {
  for (QWidget* option : {static_cast<QWidget*>(Label_DeflateType), static_cast<QWidget*>(ComboBox_DeflateType),
                          static_cast<QWidget*>(Label_Delete), static_cast<QWidget*>(ComboBox_Delete),
                          static_cast<QWidget*>(Button_Password)})
    option->setVisible(!SelectOnly);
  Panel_Info->setVisible(SelectOnly);
  Button_OK->setText(SelectOnly ? QStringLiteral("확인") : QStringLiteral("압축(&O)"));
  setWindowTitle(SelectOnly ? QStringLiteral("압축할 파일들 선택...") : QStringLiteral("파일 추가..."));
}

void TFileAdd_Form::RestoreSize() {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  resize(settings->ReadInteger(SizeSection(), QStringLiteral("Width"), kDefaultWidth),
         settings->ReadInteger(SizeSection(), QStringLiteral("Height"), kDefaultHeight));
}

void TFileAdd_Form::SaveSize() {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  settings->WriteInteger(SizeSection(), QStringLiteral("Width"), width());
  settings->WriteInteger(SizeSection(), QStringLiteral("Height"), height());
  // Before the first show nothing has been listed, so a dialog that was never shown leaves the
  // stored folder as it is.
  if (shown_ && !FileList->CurrentPath.isEmpty())
    settings->WriteString(SizeSection(), QStringLiteral("Path"), FileList->CurrentPath);
}

// The archive's folder, else the folder the dialog showed last, else home.
QString TFileAdd_Form::StartFolder() const {
  // Each candidate must still be an existing folder, since the archive may be new and the
  // remembered folder may have been deleted since.
  const QString archiveFolder = LocalFolderPart(ArchiveName);
  if (!archiveFolder.isEmpty() && QFileInfo(archiveFolder).isDir()) return archiveFolder;
  const QString last = OpenSettings()->ReadString(SizeSection(), QStringLiteral("Path"), QString());
  return !last.isEmpty() && QFileInfo(last).isDir() ? last : Platform::HomeFolderPath();
}

void TFileAdd_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog gets a show event again when it is hidden and shown once more; the folder and the
  // selection of the first showing are then kept.
  if (shown_) return;
  shown_ = true;
  // ArchiveName is known by now, so the password button gets its proper state, and OK starts
  // disabled while nothing is picked.
  UpdateButtons();
  FileList->AttachDriveCombo(DriveCombo.get());
  FileList->Show(StartFolder());
  CenterForm(this);
}

// Level and password apply to the archive types whose compressors take them.
bool TFileAdd_Form::TakesOptions() const {
  for (const char* ext : {".zip", ".jar", ".rar"})
    if (HasExt(ArchiveName, QLatin1String(ext))) return true;
  return false;
}

// Runs at the first show and after selection changes. It builds the full pick list just to see
// whether it is empty, so a selected \"..\" row alone does not enable OK.
void TFileAdd_Form::UpdateButtons() {
  QStringList picks;
  GetSelectedFiles(picks);
  Button_OK->setEnabled(!picks.isEmpty());
  Button_Password->setEnabled(TakesOptions());
}

void TFileAdd_Form::GetSelectedFiles(QStringList& List) const {
  QList<int> rows;
  for (const QModelIndex& index : ListView->selectionModel()->selectedRows()) rows << index.row();
  // The selection model returns rows in the order they were selected; sorted, the files come out
  // in the order the list shows them.
  std::sort(rows.begin(), rows.end());
  for (int row : rows) {
    // A selected row beyond the current listing is skipped instead of being read past the end.
    if (row >= FileList->Files.Count()) continue;
    const TSystemFileInfo& item = *FileList->Files.Items(row);
    if (item.Name == QLatin1String("..") || item.Path.isEmpty()) continue;
    // Added to what the caller's list already holds; it is not cleared first.
    List << item.Path;
  }
}

uint8_t TFileAdd_Form::GetCompressionLevel() const {
  const int row = ComboBox_DeflateType->currentIndex();
  // The box may stand at -1 with no row chosen, and its choice counts just for the types
  // TakesOptions names: row 0 gives level 3 for a .zip but level 2 for an archive of another type.
  if (!TakesOptions() || row < 0 || row >= int(std::size(kLevelRows))) return kNormalLevel;
  return kLevelRows[row].Level;
}

// In select-only mode the box is hidden and its value is ignored.
bool TFileAdd_Form::RecyclesSources() const { return !SelectOnly && ComboBox_Delete->currentIndex() == 1; }

QString TFileAdd_Form::GetCurrentFolder() const { return FileList->CurrentPath; }

void TFileAdd_Form::Button_PasswordClick() {
  QByteArray typed;
  // The prompt writes to a local copy, so a cancelled prompt leaves the earlier password in place.
  if (ShowNewPasswordForm(typed)) Password = typed;
}
