/*
 * Builds a tabbed dialog whose pages collect the values of a job script, and converts between
 * those controls and the script's Key=Value lines. Loading runs from LoadScript through
 * ParseScript, which keeps the parsed script in loaded_ and fills the controls. Saving runs from
 * Button_SaveClick through SaveScript to BuildScript, which reads the controls page by page and
 * then adds the lines of loaded_ that no page edits. Tab visibility is shared state: the chosen
 * mode hides either the add-files or the extract page, and navigation, BuildScript and KeptLines
 * all act on what is visible.
 */
#include "Exe/UserInterface/Form_ScriptWizard.h"

#include "Exe/Archive/JobScript.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/Form_FileAdd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Upper bound for navigation; it has to stay the highest page index, because Button_NextPrevClick
// stops there and PageControlChange disables the forward button on it.
constexpr int kLastPage = swSave;

// The name markers of "ArchiveFile", in the order they are written.
const char16_t* const kDateMarker = u"<DATE>";
const char16_t* const kTimeMarker = u"<TIME>";
const char16_t* const kIndexMarker = u"<INDEX>";

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setWordWrap(true);
  return label;
}

QLineEdit* NamedEdit(QWidget* parent, const char* name, bool readOnly = false) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(readOnly);
  return edit;
}

// Auto-default is turned off because a push button in a QDialog has it on by default and could
// then take the Enter key. This leaves Button_Next, the explicit default, as the button that Enter
// presses.
QPushButton* NamedButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

QCheckBox* NamedCheckBox(QWidget* parent, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

// A row of a caption over an edit with an optional button beside it.
void AddEditRow(QVBoxLayout* layout, const QString& caption, QLineEdit* edit, QPushButton* button = nullptr) {
  // The caption label borrows the edit's parent, so the edit must already have been created on its
  // page.
  layout->addWidget(new QLabel(caption, edit->parentWidget()));
  auto* row = new QHBoxLayout;
  // The stretch of 1 gives the edit all the spare width, while the button keeps its natural size.
  row->addWidget(edit, 1);
  if (button) row->addWidget(button);
  layout->addLayout(row);
}

// The extension of a local path's name part, with its dot; empty without one.
QString ExtensionOf(const QString& path) {
  // Cuts off as many characters as the extensionless path has, which works because that path is
  // the leading part of the full one: "D:/x/backup.zip" loses the 11 characters of "D:/x/backup"
  // and leaves ".zip".
  return path.mid(LocalPathWithoutExtension(path).size());
}

// Removes every occurrence of Marker (any case); true when there was one.
bool TakeMarker(QString& text, const QString& marker) {
  // The text is changed in place, wherever the marker stands in it: "a<date>.zip" becomes "a.zip"
  // and the result is true. Without the marker the text is left untouched.
  if (!text.contains(marker, Qt::CaseInsensitive)) return false;
  text.remove(marker, Qt::CaseInsensitive);
  return true;
}

}  // namespace

QString ScriptArchiveNamePreview(const QString& ArchiveFile, bool Date, bool Time, bool Index) {
  // The folder is dropped and the extension held back, so that the options land between the two:
  // "D:/x/backup.zip" with Date and Index gives "backup 2004-12-25 (2).zip".
  QString base = LocalNamePart(LocalPathWithoutExtension(ArchiveFile));
  QString ext = ExtensionOf(ArchiveFile);
  if (ArchiveFile.isEmpty()) {
    base = QStringLiteral("파일명");
    ext = QStringLiteral(".zip");
  }
  // Date, time and number are fixed sample texts that show the form of the name; the clock is not
  // read and no folder is searched for duplicates.
  if (Date) base += QStringLiteral(" 2004-12-25");
  if (Time) base += QStringLiteral(" 12-00");
  if (Index) base += QStringLiteral(" (2)");
  return base + ext;
}

TScriptWizard_Form::TScriptWizard_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ScriptWizard_Form"));
  setWindowTitle(QStringLiteral("%1 스크립트 마법사").arg(ProductName));
  ApplyDialogFont(this);
  CreateControls();
  resize(581, 334);
  // Goes through ShowPage so that the back and forward buttons are set even though the first page
  // is already current.
  ShowPage(swMode);
  // Until a mode is chosen the wizard is laid out as for compressing, so only the extract page is
  // hidden.
  PageControl->setTabVisible(swExtractFiles, false);
}

void TScriptWizard_Form::CreateControls() {
  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  // The rows must stand in the order of the sw... page constants, since a tab's index is its
  // position here and the rest of the class addresses pages by those constants. The pages are
  // created without a parent; addTab hands them to the tab widget.
  const struct {
    QWidget* page;
    const char* name;
    const char16_t* caption;
  } pages[] = {
      {CreateModePage(), "TabSheet_Mode", u" 작업 선택 "},
      {CreateArchivePage(), "TabSheet2", u" 압축 파일 "},
      {CreateProgressPage(), "TabSheet_Progressbar", u"진행율 표시"},
      {CreateAddFilesPage(), "TabSheet_AddFiles", u" 압축하기"},
      {CreateExtractPage(), "TabSheet_ExtractFiles", u"압축 풀기"},
      {CreateAfterPage(), "TabSheet_After", u"마친 후..."},
      {CreateSavePage(), "TabSheet6", u"저장"},
  };
  for (const auto& p : pages) {
    p.page->setObjectName(QLatin1String(p.name));
    PageControl->addTab(p.page, QString::fromUtf16(p.caption));
  }
  // Connected only after the tabs are in. Adding the first tab to an empty QTabWidget already
  // changes the current index, and PageControlChange uses Button_Prev and Button_Next, which are
  // created just below.
  connect(PageControl, &QTabWidget::currentChanged, this, [this] { PageControlChange(); });

  Button_Prev = NamedButton(this, "Button_Prev", QStringLiteral("<< 이전"));
  Button_Prev->setEnabled(false);
  Button_Next = NamedButton(this, "Button_Next", QStringLiteral("다음 >>"));
  Button_Next->setDefault(true);
  Button3 = NamedButton(this, "Button3", QStringLiteral("취소"));
  connect(Button_Prev, &QPushButton::clicked, this, [this] { Button_NextPrevClick(1); });
  connect(Button_Next, &QPushButton::clicked, this, [this] { Button_NextPrevClick(2); });
  connect(Button3, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {Button_Prev, Button_Next, Button3}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl, 1);
  layout->addLayout(buttons);
}

QWidget* TScriptWizard_Form::CreateModePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("이 스크립트에서 어떤 작업을 하시겠습니까?"), page));
  ComboBox_Mode = new QComboBox(page);
  ComboBox_Mode->setObjectName(QStringLiteral("ComboBox_Mode"));
  ComboBox_Mode->addItems({QStringLiteral("압축하기"), QStringLiteral("압축풀기")});
  // No entry is preselected; the index -1 is what BuildScript recognizes as a mode that was never
  // chosen.
  ComboBox_Mode->setCurrentIndex(-1);
  // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
  // ParseScript has to call the handler itself after setting the mode.
  connect(ComboBox_Mode, &QComboBox::activated, this, [this] { RadioButton_Mode1Click(); });
  layout->addWidget(ComboBox_Mode);
  layout->addStretch();
  return page;
}

QWidget* TScriptWizard_Form::CreateArchivePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  Label_000 = NamedLabel(page, "Label_000", QStringLiteral("새로 만들 압축 파일명을 입력하십시오."));
  layout->addWidget(Label_000);
  Edit_ArchiveFile = NamedEdit(page, "Edit_ArchiveFile");
  Button_ArchiveFileName = NamedButton(page, "Button_ArchiveFileName", QStringLiteral("..."));
  AddEditRow(layout, QStringLiteral("압축 파일명"), Edit_ArchiveFile, Button_ArchiveFileName);
  Label_Option = NamedLabel(page, "Label_Option", QStringLiteral("파일명 옵션"));
  layout->addWidget(Label_Option);
  Panel_Option = new QWidget(page);
  Panel_Option->setObjectName(QStringLiteral("Panel_Option"));
  auto* options = new QVBoxLayout(Panel_Option);
  CheckBox_Date = NamedCheckBox(Panel_Option, "CheckBox_Date", QStringLiteral("파일명 뒤에 날짜 붙이기"));
  CheckBox_Time = NamedCheckBox(Panel_Option, "CheckBox_Time", QStringLiteral("파일명 뒤에 시간 붙이기"));
  CheckBox_Index = NamedCheckBox(Panel_Option, "CheckBox_Index", QStringLiteral("중복시 파일명 뒤에 번호 붙이기"));
  // All three boxes share one handler, which reads their states afresh. The clicked signal is not
  // sent by setChecked, so loading a script does not run it.
  for (QCheckBox* box : {CheckBox_Date, CheckBox_Time, CheckBox_Index}) {
    options->addWidget(box);
    connect(box, &QCheckBox::clicked, this, [this] { CheckBox_DateClick(); });
  }
  Label_FileName = NamedLabel(Panel_Option, "Label_FileName", QString());
  // There is nothing to preview yet; CheckBox_DateClick fills the label and shows it.
  Label_FileName->hide();
  options->addWidget(Label_FileName);
  layout->addWidget(Panel_Option);
  layout->addStretch();
  connect(Button_ArchiveFileName, &QPushButton::clicked, this, [this] { Button_ArchiveFileNameClick(); });
  return page;
}

QWidget* TScriptWizard_Form::CreateProgressPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("진행율 표시 창의 속성을 설정합니다."), page));
  layout->addWidget(new QLabel(QStringLiteral("공란으로 두면 기본값으로 설정됩니다."), page));
  ComboBox_ProgressWindowCaption = NamedEdit(page, "ComboBox_ProgressWindowCaption");
  AddEditRow(layout, QStringLiteral("타이틀 캡션"), ComboBox_ProgressWindowCaption);
  // The message edit is kept but not offered.
  auto* textLabel = new QLabel(QStringLiteral("메세지"), page);
  textLabel->hide();
  // Although hidden, this edit carries the Progress.Text value of a loaded script: ParseScript
  // puts it here and BuildScript writes it back. KeptLines leaves that key out, so without the
  // edit the value would be lost on saving.
  ComboBox_ProgressWindowText = NamedEdit(page, "ComboBox_ProgressWindowText");
  ComboBox_ProgressWindowText->hide();
  layout->addWidget(textLabel);
  layout->addWidget(ComboBox_ProgressWindowText);
  layout->addStretch();
  return page;
}

QWidget* TScriptWizard_Form::CreateAddFilesPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("압축할 파일들을 추가하십시오."), page));
  layout->addWidget(new QLabel(QStringLiteral("추가 버튼을 클릭하면 파일 추가 대화상자가 열립니다."), page));
  // Read-only because the folder belongs together with the names in the list below: both are
  // filled from the same add-files dialog or the same loaded script.
  Edit_ArchiveFilePath = NamedEdit(page, "Edit_ArchiveFilePath", true);
  AddEditRow(layout, QStringLiteral("기본 폴더"), Edit_ArchiveFilePath);
  layout->addWidget(new QLabel(QStringLiteral("압축할 파일, 폴더"), page));
  ListBox_ArchiveFileList = new QListWidget(page);
  ListBox_ArchiveFileList->setObjectName(QStringLiteral("ListBox_ArchiveFileList"));
  // Several rows can be selected at once, and Button_ArchiveFileRemoveClick removes them all in
  // one pass.
  ListBox_ArchiveFileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Button_ArchiveFileAdd = NamedButton(page, "Button_ArchiveFileAdd", QStringLiteral("추가"));
  Button_ArchiveFileRemove = NamedButton(page, "Button_ArchiveFileRemove", QStringLiteral("제거"));
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(Button_ArchiveFileAdd);
  buttons->addWidget(Button_ArchiveFileRemove);
  buttons->addStretch();
  auto* row = new QHBoxLayout;
  row->addWidget(ListBox_ArchiveFileList, 1);
  row->addLayout(buttons);
  layout->addLayout(row, 1);
  connect(Button_ArchiveFileAdd, &QPushButton::clicked, this, [this] { Button_ArchiveFileAddClick(); });
  connect(Button_ArchiveFileRemove, &QPushButton::clicked, this, [this] { Button_ArchiveFileRemoveClick(); });
  return page;
}

QWidget* TScriptWizard_Form::CreateExtractPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("다음 파일들은 이 압축 파일안에 있는 파일들입니다."), page));
  layout->addWidget(new QLabel(QStringLiteral("압축을 풀 파일들을 선택하십시오"), page));
  // Read-only, so a path gets here through the folder dialog or a loaded script rather than by
  // typing.
  Edit_ExtractPath = NamedEdit(page, "Edit_ExtractPath", true);
  Button_ExtractPathSelect = NamedButton(page, "Button_ExtractPathSelect", QStringLiteral("..."));
  AddEditRow(layout, QStringLiteral("압축 풀어 넣을 경로"), Edit_ExtractPath, Button_ExtractPathSelect);
  layout->addStretch();
  connect(Button_ExtractPathSelect, &QPushButton::clicked, this, [this] { Button_ExtractPathSelectClick(); });
  return page;
}

QWidget* TScriptWizard_Form::CreateAfterPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(
      NamedLabel(page, "", QStringLiteral("스크립트 실행을 마친후 다른 파일이나 다른 스크립트를 실행할 수 있습니다.")));
  Edit_AfterRun = NamedEdit(page, "Edit_AfterRun");
  Button_RunFileName = NamedButton(page, "Button_RunFileName", QStringLiteral("..."));
  AddEditRow(layout, QStringLiteral("실행할 파일"), Edit_AfterRun, Button_RunFileName);
  layout->addStretch();
  connect(Button_RunFileName, &QPushButton::clicked, this, [this] { Button_RunFileNameClick(); });
  return page;
}

QWidget* TScriptWizard_Form::CreateSavePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(
      NamedLabel(page, "", QStringLiteral("스크립트 파일명을 입력하고 \"저장\" 버튼을 클릭하십시오")));
  Edit_SaveFileName = NamedEdit(page, "Edit_SaveFileName");
  Button_SaveFileDialog = NamedButton(page, "Button_SaveFileDialog", QStringLiteral("..."));
  AddEditRow(layout, QStringLiteral("스크립트 파일명"), Edit_SaveFileName, Button_SaveFileDialog);
  Button_Save = NamedButton(page, "Button_Save", QStringLiteral("저장"));
  // Disabled to match the empty file name; from here on Edit_SaveFileNameChange keeps the two in
  // step.
  Button_Save->setEnabled(false);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(Button_Save);
  layout->addLayout(row);
  layout->addStretch();
  // Unlike textEdited, textChanged is also sent for setText, so a name set by LoadScript or by the
  // save dialog enables the button as typing does.
  connect(Edit_SaveFileName, &QLineEdit::textChanged, this, [this] { Edit_SaveFileNameChange(); });
  connect(Button_SaveFileDialog, &QPushButton::clicked, this, [this] { Button_SaveFileDialogClick(); });
  connect(Button_Save, &QPushButton::clicked, this, [this] { Button_SaveClick(); });
  return page;
}

bool TScriptWizard_Form::PageVisible(int Index) const { return PageControl->isTabVisible(Index); }

int TScriptWizard_Form::PageIndex() const { return PageControl->currentIndex(); }

// The explicit call is needed because setCurrentIndex sends no signal when the page is already
// current. When the page does change, PageControlChange runs twice, which is harmless as it only
// derives button states from the index.
void TScriptWizard_Form::ShowPage(int Index) {
  PageControl->setCurrentIndex(Index);
  PageControlChange();
}

// Index 1 means extraction; any other index, including -1 for no choice, is treated as
// compressing. Afterwards exactly one of the add-files and extract pages is visible, which
// BuildScript relies on to write the lines of one job only.
void TScriptWizard_Form::RadioButton_Mode1Click() {
  const bool extract = ComboBox_Mode->currentIndex() == 1;
  for (int page : {swProgress, swAfter}) PageControl->setTabVisible(page, true);
  PageControl->setTabVisible(swAddFiles, !extract);
  PageControl->setTabVisible(swExtractFiles, extract);
  Label_000->setText(extract ? QStringLiteral("압축을 풀 압축 파일명을 입력하십시오.")
                             : QStringLiteral("새로 만들 압축 파일명을 입력하십시오."));
  // The name options apply to an archive being created, so they disappear when an existing one is
  // to be extracted. The casts give the list one element type.
  for (QWidget* option : {static_cast<QWidget*>(Label_Option), Panel_Option, static_cast<QWidget*>(Label_FileName)})
    option->setVisible(!extract);
}

void TScriptWizard_Form::Button_NextPrevClick(int Tag) {
  const int step = Tag == 1 ? -1 : 1;
  int index = PageIndex();
  // Steps at least once, then on over hidden pages. When compressing, going forward from
  // swAddFiles (3) tries 4, finds it hidden and stops at 5. The loop also ends at 0 and at
  // kLastPage without checking visibility, so those two pages must stay visible.
  do index += step;
  while (index > 0 && index < kLastPage && !PageVisible(index));
  // A step back from page 0 gives -1 and a step forward from the last page gives 7; both are
  // dropped and the current page stays.
  if (index >= 0 && index <= kLastPage) PageControl->setCurrentIndex(index);
  PageControlChange();
}

// Depends on nothing but the current index, so it may be called at any time once both buttons
// exist.
void TScriptWizard_Form::PageControlChange() {
  Button_Prev->setEnabled(PageIndex() > 0);
  Button_Next->setEnabled(PageIndex() < kLastPage);
}

void TScriptWizard_Form::CheckBox_DateClick() {
  Label_FileName->setText(ScriptArchiveNamePreview(Edit_ArchiveFile->text(), CheckBox_Date->isChecked(),
                                                   CheckBox_Time->isChecked(), CheckBox_Index->isChecked()));
  Label_FileName->show();
}

void TScriptWizard_Form::Button_ArchiveFileNameClick() {
  QString name = Edit_ArchiveFile->text();
  // Extraction needs an archive that exists, so it gets an open dialog; compressing names a new
  // one through the save dialog below. The name already entered is passed to either dialog.
  if (ComboBox_Mode->currentIndex() == 1) {
    if (ShowOpenArchiveDialog(QStringLiteral("압축 열기"), ArchiveFilter, name)) Edit_ArchiveFile->setText(name);
    return;
  }
  TMFSaveDialog dialog(this);
  dialog.ControlsEnabled = false;
  dialog.FileName = name;
  if (!dialog.Execute()) return;
  Edit_ArchiveFile->setText(dialog.FileName);
  // Setting the edit does not run the checkbox handler, so the preview is rebuilt here from the
  // new name.
  CheckBox_DateClick();
}

// The program's own add-files dialog, which picks folders as well as files;
// the list takes the names of the picks, the base folder the dialog's folder.
void TScriptWizard_Form::Button_ArchiveFileAddClick() {
  TFileAdd_Form dialog(true, this);
  // Cancelling leaves the folder and the list from an earlier pick as they were.
  if (dialog.exec() != QDialog::Accepted) return;
  QStringList picks;
  dialog.GetSelectedFiles(picks);
  // A new pick replaces the old list instead of extending it. The script has a single
  // Files.RootPath for all its entries, so folder and names have to be exchanged together.
  Edit_ArchiveFilePath->setText(dialog.GetCurrentFolder());
  ListBox_ArchiveFileList->clear();
  for (const QString& pick : picks) ListBox_ArchiveFileList->addItem(LocalNamePart(pick));
}

void TScriptWizard_Form::Button_ArchiveFileRemoveClick() {
  // Runs from the last row up, because taking a row moves the ones below it and would shift
  // indexes still to be visited. takeItem hands ownership to the caller, hence the delete.
  for (int row = ListBox_ArchiveFileList->count() - 1; row >= 0; --row)
    if (ListBox_ArchiveFileList->item(row)->isSelected()) delete ListBox_ArchiveFileList->takeItem(row);
}

void TScriptWizard_Form::Button_ExtractPathSelectClick() {
  // Starts in the present folder only while it exists; with an empty start path Qt opens the
  // working directory.
  const QString start = QFileInfo(Edit_ExtractPath->text()).isDir() ? Edit_ExtractPath->text() : QString();
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("골라~"), start,
                                                           QFileDialog::DontUseNativeDialog);
  // An empty result means the dialog was cancelled, and the old path is kept.
  if (!folder.isEmpty()) Edit_ExtractPath->setText(folder);
}

void TScriptWizard_Form::Button_RunFileNameClick() {
  const QString file = QFileDialog::getOpenFileName(this, QString(), Edit_AfterRun->text(), QStringLiteral("*.*"),
                                                    nullptr, QFileDialog::DontUseNativeDialog);
  if (!file.isEmpty()) Edit_AfterRun->setText(file);
}

void TScriptWizard_Form::Button_SaveFileDialogClick() {
  const QString filter = FilterToQtFilter(ProductName + QStringLiteral(" 스크립트 파일|*.mfs"));
  const QString file = QFileDialog::getSaveFileName(this, QString(), Edit_SaveFileName->text(), filter, nullptr,
                                                    QFileDialog::DontUseNativeDialog);
  // Whatever extension was typed gives way to ".mfs": both "job" and "job.txt" become "job.mfs". A
  // name typed straight into the edit does not pass through here and is used as entered.
  if (!file.isEmpty()) Edit_SaveFileName->setText(LocalPathWithoutExtension(file) + QStringLiteral(".mfs"));
}

void TScriptWizard_Form::Edit_SaveFileNameChange() { Button_Save->setEnabled(!Edit_SaveFileName->text().isEmpty()); }

void TScriptWizard_Form::Button_SaveClick() {
  // The dialog closes only after a successful save; a declined overwrite, a missing input or a
  // write error leaves it open with the values intact.
  if (SaveScript(Edit_SaveFileName->text())) accept();
}

// Always returns false, so that BuildScript can report the problem, switch to the page and fail in
// a single return statement.
bool TScriptWizard_Form::Missing(const QString& Message, int Page) {
  ShowInformation(Message);
  ShowPage(Page);
  return false;
}

// The counterpart of the marker removal in ParseScript. Markers go between name and extension, so
// "D:/x/backup.zip" with date and number checked is written as "D:/x/backup<DATE><INDEX>.zip".
QString TScriptWizard_Form::ArchiveFileValue() const {
  const QString name = Edit_ArchiveFile->text();
  QString value = LocalPathWithoutExtension(name);
  if (CheckBox_Date->isChecked()) value += QString::fromUtf16(kDateMarker);
  if (CheckBox_Time->isChecked()) value += QString::fromUtf16(kTimeMarker);
  if (CheckBox_Index->isChecked()) value += QString::fromUtf16(kIndexMarker);
  return value + ExtensionOf(name);
}

// A loaded "add" script saved as a compress job stays an add script.
QString TScriptWizard_Form::ModeLine() const {
  // BuildScript has already rejected an unset mode, so every index other than 1 is a compress job
  // here.
  if (ComboBox_Mode->currentIndex() == 1) return QStringLiteral("Mode=Extract");
  const bool add = loaded_.LowerValue(QStringLiteral("Mode")) == QLatin1String("add");
  return add ? QStringLiteral("Mode=Add") : QStringLiteral("Mode=Compress");
}

// The loaded script's lines of keys that no page edits: the archives of a
// "multi" extraction, the mail and recycle switches, the start point and
// the like.
QStringList TScriptWizard_Form::KeptLines() const {
  // These keys are left out because BuildScript writes them from the controls; keeping them too
  // would repeat them and bring back values the user has cleared. They are in lower case since
  // each key is lowered before the comparison.
  static const QStringList edited = {QStringLiteral("mode"),          QStringLiteral("archivefile"),
                                     QStringLiteral("progress.caption"), QStringLiteral("progress.text"),
                                     QStringLiteral("extract.path"),  QStringLiteral("after.run")};
  QStringList lines;
  for (const QString& key : loaded_.Keys()) {
    const QString lower = key.toLower();
    // File entries are dropped only while the add-files page is visible, because BuildScript then
    // writes its own. A list cut from five names to two would otherwise keep the old Files.2 to
    // Files.4. For an extraction they pass through unchanged.
    const bool fileList = lower.startsWith(QLatin1String("files."));
    if (edited.contains(lower) || (fileList && PageVisible(swAddFiles))) continue;
    lines << key + u'=' + loaded_.Value(key);
  }
  return lines;
}

bool TScriptWizard_Form::BuildScript(QStringList& List) {
  // Assigning discards whatever the caller had in List. The lines are collected as the checks
  // proceed, so after a false result List holds only a part of the script and must not be used.
  List = {QStringLiteral(";Mofra Script Version 2")};
  // The required inputs are checked in page order, so the user is taken to the first page that
  // lacks something.
  if (ComboBox_Mode->currentIndex() < 0) return Missing(QStringLiteral("작업이 선택되지 않았습니다."), swMode);
  List << ModeLine();
  if (Edit_ArchiveFile->text().isEmpty()) return Missing(QStringLiteral("압축 파일명을 입력하지 않았습니다."), swArchive);
  List << QStringLiteral("ArchiveFile=") + ArchiveFileValue();
  // An empty edit writes no line at all, which is how a blank value stands for the default, as the
  // page tells the user.
  if (PageVisible(swProgress)) {
    if (!ComboBox_ProgressWindowCaption->text().isEmpty())
      List << QStringLiteral("Progress.Caption=") + ComboBox_ProgressWindowCaption->text();
    if (!ComboBox_ProgressWindowText->text().isEmpty())
      List << QStringLiteral("Progress.Text=") + ComboBox_ProgressWindowText->text();
  }
  if (PageVisible(swAddFiles)) {
    const int count = ListBox_ArchiveFileList->count();
    if (Edit_ArchiveFilePath->text().isEmpty() || count == 0)
      return Missing(QStringLiteral("압축할 파일을 추가하지 않았습니다."), swAddFiles);
    // Entries are numbered from 0, so two names give Files.Count=2, Files.0 and Files.1. The names
    // are relative to Files.RootPath.
    List << QStringLiteral("Files.RootPath=") + Edit_ArchiveFilePath->text()
         << QStringLiteral("Files.Count=%1").arg(count);
    for (int n = 0; n < count; ++n)
      List << QStringLiteral("Files.%1=").arg(n) + ListBox_ArchiveFileList->item(n)->text();
  }
  if (PageVisible(swExtractFiles)) {
    if (Edit_ExtractPath->text().isEmpty())
      return Missing(QStringLiteral("압축 풀어넣을 경로를 지정하지 않았습니다"), swExtractFiles);
    List << QStringLiteral("Extract.Path=") + Edit_ExtractPath->text();
  }
  // The program to run afterwards is optional, so an empty edit is no error.
  if (!Edit_AfterRun->text().isEmpty()) List << QStringLiteral("After.Run=") + Edit_AfterRun->text();
  List << KeptLines();
  // The format holds one key per line, so a break inside a value would split it and the remainder
  // would be read as a line of its own. The check comes last in order to cover the kept lines as
  // well.
  if (HasLineBreak(List)) {
    ShowInformation(QStringLiteral("이름이나 경로에 줄 바꿈 문자가 들어 있어서 스크립트에 쓸 수 없습니다."));
    return false;
  }
  return true;
}

bool TScriptWizard_Form::SaveScript(const QString& FileName) {
  // The overwrite question comes before the inputs are checked; declining it ends the save without
  // any page being switched.
  if (QFileInfo::exists(FileName) &&
      !AskYesNo(QStringLiteral("다음 파일이 이미 있습니다.\r파일을 덮어 쓰시겠습니까?\r\r") + FileName))
    return false;
  QStringList lines;
  if (!BuildScript(lines)) return false;
  // The old script stays whole until the new one is written out.
  QSaveFile file(FileName);
  // The steps run left to right and stop at the first failure; write returns -1 on error. Only
  // commit puts the new content under the final name, so when any step fails the existing file
  // remains as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(EncodeJobScript(lines)) < 0 || !file.commit()) {
    ShowInformation(QStringLiteral("파일을 저장할 수 없습니다.\r\r") + FileName);
    return false;
  }
  return true;
}

void TScriptWizard_Form::LoadScript(const QString& FileName) {
  QFile file(FileName);
  if (!file.exists()) {
    ShowInformation(QStringLiteral("파일이 없습니다."));
    return;
  }
  if (!file.open(QIODevice::ReadOnly)) return;
  ParseScript(TJobScript::DecodeText(file.readAll()));
  // Set after parsing; the change enables the save button, and saving then targets the same file
  // after the overwrite question.
  Edit_SaveFileName->setText(FileName);
}

void TScriptWizard_Form::ParseScript(const QString& Text) {
  // Kept beyond this call, because ModeLine and KeptLines consult the loaded script again when
  // saving.
  loaded_.Parse(Text);
  const TJobScript& script = loaded_;
  const QString mode = script.LowerValue(QStringLiteral("Mode"));
  // Only these two modes select an entry. Any other value leaves the combo as it was, and if
  // nothing is selected BuildScript asks for a choice.
  if (mode == QLatin1String("compress")) ComboBox_Mode->setCurrentIndex(0);
  if (mode == QLatin1String("extract")) ComboBox_Mode->setCurrentIndex(1);
  // Called by hand because setCurrentIndex does not send activated; without it the pages and texts
  // would not match the loaded mode.
  RadioButton_Mode1Click();

  QString archive = script.Value(QStringLiteral("ArchiveFile"));
  // Each call strips its marker and checks the box accordingly, so the edit receives the plain
  // name only after all three. Markers left in the name would be written twice by
  // ArchiveFileValue.
  CheckBox_Date->setChecked(TakeMarker(archive, QString::fromUtf16(kDateMarker)));
  CheckBox_Time->setChecked(TakeMarker(archive, QString::fromUtf16(kTimeMarker)));
  CheckBox_Index->setChecked(TakeMarker(archive, QString::fromUtf16(kIndexMarker)));
  Edit_ArchiveFile->setText(archive);

  ComboBox_ProgressWindowCaption->setText(script.Value(QStringLiteral("Progress.Caption")));
  ComboBox_ProgressWindowText->setText(script.Value(QStringLiteral("Progress.Text")));
  Edit_ArchiveFilePath->setText(script.Value(QStringLiteral("Files.RootPath")));
  // For an extraction the list stays unfilled; file entries of such a script are carried over by
  // KeptLines.
  if (ComboBox_Mode->currentIndex() != 1)
    for (const QString& name : script.Files())
      if (!name.isEmpty()) ListBox_ArchiveFileList->addItem(name);
  Edit_ExtractPath->setText(script.Value(QStringLiteral("Extract.Path")));
  Edit_AfterRun->setText(script.Value(QStringLiteral("After.Run")));
}

void ShowScriptWizard(const QString& FileName) {
  TScriptWizard_Form form(MainWidget());
  // Loading comes before the dialog runs, so it opens with the script's values in place. If the
  // file does not exist, the message appears first and the wizard then opens empty.
  if (!FileName.isEmpty()) form.LoadScript(FileName);
  ExecCentered(form);
}
