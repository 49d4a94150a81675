/*
 * Builds the open and save dialogs for archives on Qt's own file dialog, each with a panel added
 * to its grid. In the open dialog a selection change records the name and restarts a short timer,
 * whose tick draws the preview. The save dialog keeps the type list, the extension in the name box
 * and the settings panel in step: CurrentExt is the chosen type, AppliedExt the one the panel was
 * last set up for. Its controls are made at the first show, and its accept checks the name before
 * FileName is set. Callers read the result fields after Execute.
 */
#include "Exe/UserInterface/Dialog_OpenSave.h"

#include "Exe/Archive/MFConsts.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_Comment.h"
#include "Exe/UserInterface/Form_NewPassword.h"
#include "Exe/UserInterface/SplitSizes.h"
#include "Exe/UserInterface/UserInterface_DrawArcFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>

namespace {

constexpr int kPreviewRestMs = 100;
constexpr int kPreviewTop = 32;

QIcon OpenIcon() { return QIcon(QPixmap::fromImage(PreviewBitmap(QStringLiteral("TREEARCHIVE")))); }

}  // namespace

TMFOpenDialog::TMFOpenDialog(QWidget* parent) : QFileDialog(parent) {
  // Qt's widget version of the dialog is needed because a native one has no layout for the panel
  // to join; the cast to a grid below depends on it.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setWindowTitle(QStringLiteral("압축 열기"));
  setNameFilter(FilterToQtFilter(ArchiveFilter));
  setWindowIcon(OpenIcon());

  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel1"));
  Panel->setFixedWidth(kOpenPreviewWidth);
  Panel->setFocusPolicy(Qt::NoFocus);
  Image = new QLabel(Panel);
  Image->setObjectName(QStringLiteral("Image"));
  Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image->setGeometry(0, 0, kOpenPreviewWidth, PreviewHeight + kPreviewTop + 40);
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(Panel, 0, grid->columnCount(), grid->rowCount(), 1);

  PreviewTimer.setInterval(kPreviewRestMs);
  PreviewTimer.setSingleShot(true);
  connect(&PreviewTimer, &QTimer::timeout, this, &TMFOpenDialog::PreviewTimerTick);
  connect(this, &QFileDialog::currentChanged, this, &TMFOpenDialog::SelectionChanged);
}

void TMFOpenDialog::showEvent(QShowEvent* event) {
  // Forgetting the last name makes a new show draw afresh, except when no file is selected: two
  // empty names match and nothing is drawn. currentChanged need not have fired yet, so a
  // preselected file is fetched here.
  LastPreviewName.clear();
  if (currentName_.isEmpty()) currentName_ = selectedFiles().value(0);
  PreviewTimerTick();
  QFileDialog::showEvent(event);
}

// The preview follows a selection once it has rested for the timer's time.
void TMFOpenDialog::SelectionChanged(const QString& path) {
  currentName_ = path;
  // Restarting the timer drops the wait of the previous selection: moving through ten files faster
  // than 100 ms each draws just the last.
  PreviewTimer.start();
}

void TMFOpenDialog::PreviewTimerTick() {
  PreviewFileName() = currentName_;
  PreviewTimer.stop();
  if (currentName_ == LastPreviewName) return;
  LastPreviewName = currentName_;
  QImage picture(Panel->width(), Image->height(), QImage::Format_RGB32);
  picture.fill(QApplication::palette().color(QPalette::Button));
  {
    // The inner block ends the painter before the picture is turned into a pixmap.
    QPainter painter(&picture);
    PaintArchivePreview(painter, 0, kPreviewTop, Panel->width() - 5, currentName_);
  }
  Image->setPixmap(QPixmap::fromImage(picture));
  ++PreviewCount;
}

void TMFOpenDialog::accept() {
  AbortPreview();
  QFileDialog::accept();
}

bool ShowOpenArchiveDialog(const QString& /*Title*/, const QString& /*Filter*/, QString& FileName) {
  TMFOpenDialog dialog(MainWidget());
  // first() needs a non-empty list, so acceptance without a file is answered like cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = dialog.selectedFiles().first();
  return true;
}

// ---------------------------------------------------------------------------
// Save dialog

namespace {

constexpr int kComboWidth = 100;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 23;
// In the order of liExtra to liStore, because the list's row is used as the level index.
const QString kLevelTexts[] = {QStringLiteral("최대 압축"), QStringLiteral("보통"), QStringLiteral("빠른 압축"),
                               QStringLiteral("압축 안함")};

// Looks at the name part alone, so the dot in "/a.b/c" starts no extension. "x.tar.GZ" gives
// ".gz", with the dot.
QString LowerExtension(const QString& name) {
  const QString part = LocalNamePart(name);
  const qsizetype dot = part.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : part.mid(dot).toLower();
}

// The level list's index for the option DefaultDeflateType.
int DefaultLevelIndex() {
  const QString type = MainOptions().DefaultDeflateType.toLower();
  if (type == QLatin1String("extra")) return liExtra;
  if (type == QLatin1String("fast")) return liFast;
  if (type == QLatin1String("store")) return liStore;
  return liNormal;
}

void EnableColoured(QWidget* control, bool enabled) {
  control->setEnabled(enabled);
  control->setBackgroundRole(enabled ? QPalette::Base : QPalette::Button);
}

template <typename T>
T* Named(const char* name, T* control) {
  control->setObjectName(QLatin1String(name));
  ApplyDialogFont(control);
  return control;
}

}  // namespace

// Nothing is replaced: "a.txt" with ".zip" becomes "a.txt.zip", and "a.ZIP" stays as it is.
QString EnsureExtension(const QString& Name, const QString& Ext) {
  return LowerExtension(Name) == Ext.toLower() ? Name : Name + Ext;
}

// The index serves for the type list as well: SelectType and TypeChanged take row i of the name
// filters for CompressExts[i], so both have to be in the same order.
int IndexOfCompressExt(const QString& Ext) {
  QString ext = Ext.startsWith(QLatin1Char('.')) ? Ext.mid(1) : Ext;
  if (ext.isEmpty()) return -1;
  ext = ext.toLower();
  for (int i = 0; i < CompressExtCount; ++i)
    if (CompressExts[i] == ext) return i;
  return -1;
}

TMFSaveDialog::TMFSaveDialog(QWidget* parent) : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog);
  // accept refuses an existing name itself, so Qt's overwrite question is turned off.
  setOption(QFileDialog::DontConfirmOverwrite);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setNameFilters(FilterToQtFilter(GetCompressFilter()).split(QStringLiteral(";;")));
  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel1"));
  Panel->setFocusPolicy(Qt::NoFocus);
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(Panel, grid->rowCount(), 0, 1, grid->columnCount());
  connect(this, &QFileDialog::filterSelected, this, &TMFSaveDialog::TypeChanged);
  // textEdited comes from the user's editing alone, so the name TypeChanged writes with setText
  // does not start SyncTypeFromName.
  if (QLineEdit* edit = FileNameEdit())
    connect(edit, &QLineEdit::textEdited, this, &TMFSaveDialog::SyncTypeFromName);
}

// Found by the object name Qt gives its own name box. The result can be null, and the callers here
// test for it.
QLineEdit* TMFSaveDialog::FileNameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

void TMFSaveDialog::showEvent(QShowEvent* event) {
  setWindowIcon(QIcon(QPixmap::fromImage(PreviewBitmap(QStringLiteral("NEWFOLDER")))));
  BuildControls();
  // On the first show BuildControls has just laid the panel out for ".zip", so both start there
  // and UpdateControls has no work until the type changes.
  CurrentExt = QStringLiteral(".zip");
  AppliedExt = CurrentExt;
  const QStringList filters = nameFilters();
  if (DefaultCompressFilterIndex - 1 < filters.size()) selectNameFilter(filters[DefaultCompressFilterIndex - 1]);
  QFileDialog::showEvent(event);
}

// Reached from each show event, but built_ lets it make the widgets once. ControlsEnabled is read
// here, so it has to be set before the first show.
void TMFSaveDialog::BuildControls() {
  if (built_) return;
  built_ = true;
  constexpr int kLabelX = 2, kComboX = 112;
  LevelLabel = Named("LevelLabel", new QLabel(QStringLiteral("압축률:"), Panel));
  LevelLabel->move(kLabelX, 4);
  LevelLabel->setEnabled(ControlsEnabled);
  LevelCombo = Named("LevelCombo", new QComboBox(Panel));
  LevelCombo->setGeometry(kComboX, 0, kComboWidth, LevelCombo->sizeHint().height());
  FillLevels(true);
  LevelIndex = LevelCombo->currentIndex();
  EnableColoured(LevelCombo, ControlsEnabled);
  // activated reports the user's choice and not setCurrentIndex, so LevelIndex is copied by hand
  // after each full refill of the list.
  connect(LevelCombo, &QComboBox::activated, this, [this](int index) { LevelIndex = index; });
  int y = LevelCombo->geometry().bottom() + 5;

  AfterLabel = Named("AfterLabel", new QLabel(QStringLiteral("압축한 파일:"), Panel));
  AfterLabel->move(kLabelX, y + 3);
  AfterLabel->setEnabled(ControlsEnabled);
  AfterCombo = Named("AfterCombo", new QComboBox(Panel));
  AfterCombo->addItems({QStringLiteral("그냥 냅두기"), QStringLiteral("휴지통으로")});
  AfterCombo->setGeometry(kComboX, y, kComboWidth, AfterCombo->sizeHint().height());
  EnableColoured(AfterCombo, ControlsEnabled);
  connect(AfterCombo, &QComboBox::activated, this, [this](int index) { AfterAction = index; });
  AfterAction = 0;
  y = AfterCombo->geometry().bottom() + 5;

  VolumeLabel = Named("VolumeLabel", new QLabel(QStringLiteral("분할압축(RAR전용):"), Panel));
  VolumeLabel->move(kLabelX, y + 3);
  VolumeLabel->setEnabled(false);
  VolumeCombo = Named("VolumeCombo", new QComboBox(Panel));
  VolumeCombo->setEditable(true);
  AddSplitSizes(VolumeCombo);
  // Nothing is selected before the signal is connected, so VolumeSize keeps its value until the
  // user picks or types a size.
  VolumeCombo->setCurrentIndex(-1);
  VolumeCombo->setMaxVisibleItems(9);
  VolumeCombo->setGeometry(kComboX, y, kComboWidth, VolumeCombo->sizeHint().height());
  EnableColoured(VolumeCombo, false);
  connect(VolumeCombo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    // findText answers -1 for a size typed by hand that is not in the list; ParseSplitSize gets
    // both the row and the text to cover the two cases.
    const int index = VolumeCombo->findText(text);
    VolumeSize = static_cast<uint32_t>(ParseSplitSize(index, text));
  });

  const int buttonLeft = 460 - kButtonWidth;
  PasswordButton = Named("PasswordButton", new QPushButton(QStringLiteral("패스워드"), Panel));
  PasswordButton->setGeometry(buttonLeft, LevelCombo->y() + 3, kButtonWidth, kButtonHeight);
  PasswordButton->setEnabled(ControlsEnabled);
  connect(PasswordButton, &QPushButton::clicked, this, &TMFSaveDialog::PasswordClick);
  CommentButton = Named("CommentButton", new QPushButton(QStringLiteral("파일설명"), Panel));
  CommentButton->setGeometry(buttonLeft, PasswordButton->geometry().bottom() + 3, kButtonWidth, kButtonHeight);
  CommentButton->setEnabled(ControlsEnabled);
  connect(CommentButton, &QPushButton::clicked, this, &TMFSaveDialog::CommentClick);
  Panel->setMinimumSize(buttonLeft + kButtonWidth, y + VolumeCombo->height() + 4);
  // The controls are created during the show event, and children added to a visible parent stay
  // hidden until they are shown explicitly.
  for (QWidget* control : Panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) control->show();
}

void TMFSaveDialog::FillLevels(bool allLevels) {
  LevelCombo->clear();
  if (allLevels) {
    for (const QString& text : kLevelTexts) LevelCombo->addItem(text);
    LevelCombo->setCurrentIndex(DefaultLevelIndex());
  }
}

// A new type from the type list: the name box takes its extension.
void TMFSaveDialog::TypeChanged(const QString& filter) {
  const int index = nameFilters().indexOf(filter);
  if (index < 0 || index >= CompressExtCount) return;
  const QString newExt = QLatin1Char('.') + CompressExts[index].toLower();
  if (QLineEdit* edit = FileNameEdit()) {
    const QString text = edit->text();
    if (LowerExtension(text) != newExt) {
      // The dot counts if it comes after the last slash: going to ".zip", "a.tar.gz" becomes
      // "a.tar.zip", while "/x.d/name" becomes "/x.d/name.zip". Without dot or slash both
      // positions are -1 and the whole text is the stem.
      const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
      const QString stem = dot > text.lastIndexOf(QLatin1Char('/')) ? text.left(dot) : text;
      edit->setText(stem + newExt);
    }
  }
  CurrentExt = newExt;
  UpdateControls();
}

// Changes CurrentExt and the type list but leaves the panel as it is; SyncTypeFromName follows a
// success with UpdateControls.
bool TMFSaveDialog::SelectType(const QString& Ext) {
  const int index = IndexOfCompressExt(Ext);
  if (index < 0) return false;
  CurrentExt = QLatin1Char('.') + CompressExts[index];
  // Choosing the filter here must not rewrite the name the user is typing.
  QLineEdit* edit = FileNameEdit();
  const QString typed = edit ? edit->text() : QString();
  const QStringList filters = nameFilters();
  if (index < filters.size()) selectNameFilter(filters[index]);
  if (edit && edit->text() != typed) edit->setText(typed);
  return true;
}

void TMFSaveDialog::SyncTypeFromName() {
  QLineEdit* edit = FileNameEdit();
  if (!edit) return;
  // Every creatable type follows the name, ".gz" and ".bh" as well as
  // ".zip": a name the type list ignored would be saved as "x.gz.zip".
  const QString ext = LowerExtension(edit->text());
  // A name without an extension keeps the type. With ".gz" current, typing "a.", "a.z" and "a.zi"
  // puts ".gz" back each time, and "a.zip" switches to ".zip".
  if (ext.isEmpty()) return;
  if (SelectType(ext))
    UpdateControls();
  else
    SelectType(CurrentExt);
}

void TMFSaveDialog::UpdateControls() {
  // Before the first show the controls are null. For an unchanged type a refill would throw away
  // the level the user picked; a real change, even from ".zip" to ".jar", does set it back to the
  // default.
  if (!built_ || CurrentExt == AppliedExt) return;
  const QString ext = CurrentExt.toLower();
  const bool zipFamily = ext == QLatin1String(".zip") || ext == QLatin1String(".jar") || ext == QLatin1String(".exe");
  const bool rar = ext == QLatin1String(".rar");
  const bool ownFormats = QStringList{".bh", ".cab", ".lzh", ".tgz", ".gz"}.contains(ext);
  if (zipFamily || rar) {
    FillLevels(true);
    LevelIndex = LevelCombo->currentIndex();
    EnableColoured(LevelCombo, ControlsEnabled);
  } else {
    // These types offer one level, shown in a disabled list. LevelIndex keeps its old value, which
    // GetCompressionLevel ignores for them.
    FillLevels(false);
    LevelCombo->addItem(ownFormats ? QStringLiteral("보통") : QStringLiteral("압축하지 않음"));
    LevelCombo->setCurrentIndex(0);
    EnableColoured(LevelCombo, false);
  }
  PasswordButton->setEnabled(zipFamily || rar || ext == QLatin1String(".bh"));
  CommentButton->setEnabled(zipFamily);
  VolumeLabel->setEnabled(rar && ControlsEnabled);
  EnableColoured(VolumeCombo, rar && ControlsEnabled);
  AppliedExt = CurrentExt;
}

// The two scales run in opposite directions: rows 0, 1, 2, 3 answer 3, 2, 1, 0. A type without a
// choice of levels answers 2 whatever row was picked before.
int TMFSaveDialog::GetCompressionLevel() const {
  static const QStringList kLevelled = {".zip", ".jar", ".rar", ".exe"};
  if (!kLevelled.contains(CurrentExt.toLower())) return 2;
  switch (LevelIndex) {
    case liExtra: return 3;
    case liFast: return 1;
    case liStore: return 0;
    default: return 2;
  }
}

// Save pressed: an existing name is refused and the dialog stays.
// The name box decides; the list's selection only when the box is empty.
// A name typed from "~/" lies below the home folder, as in the other
// dialogs' path boxes; any other relative name below the folder shown.
QString TMFSaveDialog::ChosenName() const {
  const QLineEdit* edit = FileNameEdit();
  if (edit && !edit->text().isEmpty()) return PathTypedIn(edit->text(), directory().absolutePath());
  return selectedFiles().value(0);
}

// The name written is the name typed: a full path keeps its folder, a bare
// name goes into the folder shown; the "already exists" check looks at that
// same path. A typed folder is opened instead.
void TMFSaveDialog::accept() {
  const QString chosen = ChosenName();
  if (chosen.isEmpty()) return;
  QLineEdit* edit = FileNameEdit();
  // Tested before the extension is added, or a typed folder "docs" would be taken as the file
  // "docs.zip".
  if (QFileInfo(chosen).isDir()) {
    setDirectory(chosen);
    if (edit) edit->clear();
    return;
  }
  const QString name = EnsureExtension(chosen, CurrentExt);
  // The box gets the extension too, so after a refusal it shows the name that was checked.
  if (edit && !edit->text().isEmpty()) edit->setText(EnsureExtension(edit->text(), CurrentExt));
  if (QFileInfo::exists(name)) {
    ShowInformation(name + QStringLiteral("은(는) 이미 있습니다.\r다른 이름을 사용하여 주십시오"));
    return;
  }
  if (!QFileInfo(LocalFolderPart(name)).isDir()) {
    ShowInformation(LocalFolderPart(name) + QStringLiteral(" 폴더가 없습니다."));
    return;
  }
  FileName = name;
  // The toolkit's own acceptance would take the name again relative to the
  // folder shown and lose the typed folder.
  QDialog::accept();
}

bool TMFSaveDialog::Execute() { return exec() == QDialog::Accepted; }

void TMFSaveDialog::PasswordClick() {
  // The form fills a local copy, so cancelling it keeps the password entered before.
  QByteArray password;
  if (ShowNewPasswordForm(password)) Password = password;
}

void TMFSaveDialog::CommentClick() { ShowCommentForm(QStringLiteral("압축 파일 설명 편집"), Comment, QString()); }
