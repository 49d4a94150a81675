/*
 * Asks for a destination folder by tree or typed path, keeps a history of such paths in the
 * settings, and writes the chosen path and options into an extracter. PathText is the state the
 * parts share: typing updates it at once and moves the tree after a pause, and a tree selection
 * writes it back into the edit. Accepting takes PathText first into the history and then, trimmed,
 * into the extracter. BaseFolder and Directory have to be set before Execute, because the edit's
 * first text and the reading of relative paths depend on them.
 */
#include "Exe/UserInterface/Dialog_Extract.h"

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/DialogSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
#include <limits>

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kExtractPathList = QStringLiteral("ExtractPathList");
const QString kExtractPath = QStringLiteral("ExtractPath");
const QString kOpenExplorer = QStringLiteral("OpenExplorer");

// The second loop of each form stops at first, so a component of nothing but trimmed characters
// comes out empty. For a tab followed by "a", Extract gives "a", while Split keeps both.
QString TrimmedComponent(const QString& component, TTrimForm form) {
  if (form == TTrimForm::Extract) {
    qsizetype first = 0, last = component.size();
    while (first < last && component[first].unicode() <= u' ') ++first;
    while (last > first && component[last - 1].unicode() <= u' ') --last;
    return component.mid(first, last - first);
  }
  qsizetype first = 0, last = component.size();
  while (first < last && component[first] == u' ') ++first;
  while (last > first && component[last - 1] == u' ') --last;
  return component.mid(first, last - first);
}

// Passes a typed "/" to the dialog before the edit takes it.
class TSlashKeyFilter : public QObject {
 public:
  TSlashKeyFilter(QObject* parent, std::function<void()> onSlash) : QObject(parent), onSlash_(std::move(onSlash)) {}
  // The filter sees the key before the edit does; answering false lets the edit still insert the
  // slash.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == QLatin1String("/"))
      onSlash_();
    return false;
  }

 private:
  std::function<void()> onSlash_;
};

}  // namespace

QString GetSavedExtractPath() {
  const QString path = OpenSettings()->ReadString(kOptions, kExtractPath, QString());
  if (path.isEmpty() || path.endsWith(u'/')) return path;
  return path + u'/';
}

// The settings file keeps value names sorted as text ("10" before "2"); the
// paths are written as "0", "1", … in list order, so their numbers give that
// order back. A name that is no number (an edited file) comes last.
void LoadExtractPathList(QStringList& List) {
  TSettingValues values = OpenSettings()->ReadSectionValues(kExtractPathList);
  // The names "10", "2" and "x" get positions 10, 2 and the largest int32, so their values are
  // appended in the order 2, 10, x.
  const auto position = [](const QString& name) {
    return TextToInteger(name).value_or(std::numeric_limits<int32_t>::max());
  };
  // Stable, so that names without a number, which share one position, keep the order they were
  // read in.
  std::stable_sort(values.begin(), values.end(),
                   [&](const auto& a, const auto& b) { return position(a.first) < position(b.first); });
  for (const auto& value : values) List.append(value.second);
}

// With Extract, "/a/ b /" loses its closing slash, splits into "/a/" and " b ", and becomes
// "/a/b/". If the last component is blank, as in "/a/ /", the result is "/a/".
QString TrimFolderName(const QString& Path, TTrimForm Form) {
  if (Path.isEmpty()) return Path;
  QString path = Path;
  if (path.endsWith(u'/')) path.chop(1);
  const QString folder = LocalFolderPart(path);
  const QString last = TrimmedComponent(LocalNamePart(path), Form);
  return last.isEmpty() ? folder : folder + last + u'/';
}

// ---------------------------------------------------------------------------

// The folder tree from the top edge down to the path panel; the buttons and
// the panel's two rows end a margin above the bottom edge.
QSize TExtractDialog::GetDialogSize() { return {640, 345}; }

void TExtractDialog::CreateControls() {
  QDialog* dialog = Handle();
  PlaceControl(TreeHandle(), 4, 4, 632, 258, QString());
  PlaceControl(OKHandle(), 520, 283, 100, 23, QStringLiteral("압축 풀기"));
  PlaceControl(CancelHandle(), 520, 310, 100, 23, QStringLiteral("취소"));

  Panel = new QFrame(dialog);
  Panel->setObjectName(QStringLiteral("Panel"));
  Panel->setGeometry(10, 266, 500, 66);
  PathLabel = new QLabel(QStringLiteral("풀어 넣을 경로: (자동 생성됨)"), Panel);
  PathLabel->setObjectName(QStringLiteral("PathLabel"));
  PathLabel->setGeometry(0, 0, 300, 14);
  PathEdit = new QLineEdit(Panel);
  PathEdit->setObjectName(QStringLiteral("PathEdit"));
  PathEdit->setGeometry(0, 18, 500, 21);
  PathEdit->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  ApplyDialogFont(Panel);
  ApplyDialogFont(PathLabel);

  PathText = Directory;
  if (PathText.size() > 1 && PathText.endsWith(u'/')) PathText.chop(1);
  LoadExtractPathList(PathHistory);
  PathEdit->setText(PathText);
  const qsizetype lastLength = LocalNamePart(PathText).size();
  // The negative length selects backwards from the end: in "/home/a/docs" it covers positions 8 to
  // 12, so the first key typed replaces "docs" and keeps the folder before it.
  PathEdit->setSelection(int(PathText.size()), -int(lastLength));
  PathEdit->setFocus();

  EditTimer.setInterval(kEditDelayMs);
  EditTimer.setSingleShot(true);
  QObject::connect(&EditTimer, &QTimer::timeout, PathEdit, [this] { EditTimerTick(); });
  // textEdited reports the user's typing and not setText, so the text SelChanged writes does not
  // come back here as an edit.
  QObject::connect(PathEdit, &QLineEdit::textEdited, PathEdit, [this](const QString& text) { EditChanged(text); });
  // The slash completes a folder name, so the tree moves without waiting for the timer. The edit
  // owns the filter and deletes it.
  PathEdit->installEventFilter(new TSlashKeyFilter(PathEdit, [this] {
    EditTimer.stop();
    // The "/" is not in the text yet; the folder typed so far is complete.
    SelectFolder(PathTypedIn(PathEdit->text(), BaseFolder), true);
  }));
}

// The timer is a member and survives the controls: it is stopped and disconnected so that no tick
// reaches a destroyed edit and a later CreateControls does not connect it twice. The null pointers
// are what SelChanged and EditTimerTick test.
void TExtractDialog::DestroyControls() {
  EditTimer.stop();
  EditTimer.disconnect();
  Panel = nullptr;
  PathLabel = nullptr;
  PathEdit = nullptr;
}

void TExtractDialog::EditChanged(const QString& text) {
  // Starting a running timer begins its wait again, so the tree moves kEditDelayMs after the last
  // key. PathText does not wait, so accepting before the tick still takes the full text.
  EditTimer.start();
  PathText = PathTypedIn(text, BaseFolder);
}

void TExtractDialog::EditTimerTick() {
  EditTimer.stop();
  if (PathEdit) SelectFolder(PathText, true);
}

void TExtractDialog::SelChanged(const QString& Path) {
  TSelectDirectoryDialog::SelChanged(Path);
  if (Path.isEmpty() || !PathEdit) return;
  QString path = Path;
  if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  PathEdit->setText(path);
  PathEdit->setCursorPosition(int(path.size()));
  PathText = path;
}

// The edit names the destination, a folder that may not be there yet; the
// tree only follows it.
QString TExtractDialog::ChosenFolder() const { return PathText; }

// The history: a new path (compared without case) goes last, the oldest go
// while there are more than ExtractPathCount, and the section is rewritten.
void TExtractDialog::Accept() {
  // A path already listed keeps its place and is not moved to the end. With a limit of 3, the list
  // a, b, c and a new d become b, c, d, stored as "0" to "2". A negative limit counts as 0, which
  // empties the list and then stops.
  const bool known = std::any_of(PathHistory.begin(), PathHistory.end(), [this](const QString& path) {
    return path.compare(PathText, Qt::CaseInsensitive) == 0;
  });
  if (!known) PathHistory.append(PathText);
  while (PathHistory.size() > std::max(MainOptions().ExtractPathCount, 0)) PathHistory.removeFirst();
  const auto settings = OpenSettings();
  TSettingValues values;
  for (qsizetype i = 0; i < PathHistory.size(); ++i) values.append({QString::number(i), PathHistory[i]});
  settings->ReplaceSection(kExtractPathList, values);
}

// ---------------------------------------------------------------------------

void TExtractArcDialog::CreateControls() {
  // The base creates Panel, the parent of the controls below, so it has to run first.
  TExtractDialog::CreateControls();
  Handle()->setWindowIcon(QIcon(QStringLiteral(":/ExtractIcon.png")));
  SelectionCombo = new QComboBox(Panel);
  SelectionCombo->setObjectName(QStringLiteral("SelectionCombo"));
  SelectionCombo->addItems({QStringLiteral("선택 파일만 풀기"), QStringLiteral("전체 풀기")});
  OverwriteCombo = new QComboBox(Panel);
  OverwriteCombo->setObjectName(QStringLiteral("OverwriteCombo"));
  OverwriteCombo->addItems(
      {QStringLiteral("덮어 쓸까요?"), QStringLiteral("무조건 덮어쓰기"), QStringLiteral("중복시 건너뛰기")});
  KeepFoldersCheck = new QCheckBox(QStringLiteral("폴더 구조로 풀기"), Panel);
  KeepFoldersCheck->setObjectName(QStringLiteral("KeepFoldersCheck"));
  OpenFolderCheck = new QCheckBox(QStringLiteral("다 풀고 폴더 열기"), Panel);
  OpenFolderCheck->setObjectName(QStringLiteral("OpenFolderCheck"));
  const struct {
    QWidget* control;
    int width;
  } row[] = {{SelectionCombo, 115}, {OverwriteCombo, 115}, {KeepFoldersCheck, 110}, {OpenFolderCheck, 120}};
  int left = 0;
  for (const auto& item : row) {
    item.control->setGeometry(left, 44, item.width, 21);
    ApplyDialogFont(item.control);
    left += item.width + 5;
  }
  SelectionIndex = 0;
  OverwriteIndex = 0;
  // Connected after the lists are filled and the indexes reset, so the first entry becoming
  // current does not call the handlers.
  QObject::connect(SelectionCombo, &QComboBox::currentIndexChanged, SelectionCombo,
                   [this](int index) { SelectionChosen(index); });
  QObject::connect(OverwriteCombo, &QComboBox::currentIndexChanged, OverwriteCombo,
                   [this](int index) { OverwriteIndex = index; });
}

void TExtractArcDialog::DestroyControls() {
  TExtractDialog::DestroyControls();
  SelectionCombo = nullptr;
  OverwriteCombo = nullptr;
  KeepFoldersCheck = nullptr;
  OpenFolderCheck = nullptr;
}

void TExtractArcDialog::SelectionChosen(int Index) {
  if (Index < 0 || size_t(Index) >= keepFoldersByChoice_.size()) return;
  // The tick has to be stored under the old SelectionIndex before that index moves on. Starting
  // from {false, true}, going from 0 to 1 stores slot 0 and shows a tick; going back restores what
  // slot 0 held.
  keepFoldersByChoice_[size_t(SelectionIndex)] = KeepFoldersCheck->isChecked();
  SelectionIndex = Index;
  KeepFoldersCheck->setChecked(keepFoldersByChoice_[size_t(Index)]);
}

void TExtractArcDialog::InitControls() {
  OpenFolderCheck->setChecked(OpenSettings()->ReadBool(kOptions, kOpenExplorer, false));
  KeepFoldersCheck->setChecked(extracter_.KeepFolders);
  const bool canSelect = !extracter_.AllFiles && extracter_.SelectionMode() != smWholeArchive;
  // Everything comes out as the archive's tree whichever page asked; a
  // selection keeps its folders as the caller decided.
  keepFoldersByChoice_ = {extracter_.KeepFolders, canSelect || extracter_.KeepFolders};
  // Going to 1 runs SelectionChosen, which reads keepFoldersByChoice_, so the array is filled
  // before this. With 0 the index does not change, no signal comes, and the tick set above stands.
  SelectionCombo->setCurrentIndex(canSelect ? 0 : 1);
  SelectionCombo->setEnabled(canSelect);
  SelectionCombo->setBackgroundRole(canSelect ? QPalette::Base : QPalette::Button);
}

void TExtractArcDialog::AfterExecute() {
  OpenSettings()->WriteBool(kOptions, kOpenExplorer, OpenFolderCheck->isChecked());
}

void TExtractArcDialog::Accept() {
  TExtractDialog::Accept();
  extracter_.DestPath = TrimFolderName(PathText, TTrimForm::Extract);
  extracter_.KeepFolders = KeepFoldersCheck->isChecked();
  extracter_.DateAttribute = 0;
  // The row number is the stored mode (0 to 2), so reordering the combo's entries would change
  // what the extracter is told.
  extracter_.OverwriteMode = uint8_t(OverwriteIndex);
  extracter_.AllFiles = SelectionIndex == 1;
  extracter_.OpenFolder = OpenFolderCheck->isChecked();
  OpenSettings()->WriteString(kOptions, kExtractPath, PathText);
}

// ---------------------------------------------------------------------------

bool ShowExtractDialog(TExtracter& Extracter, const QString& PlaceName) {
  const QString place = PlaceName.isEmpty() ? Extracter.ArchiveFile : PlaceName;
  TExtractArcDialog dialog(Extracter);
  dialog.Title = QStringLiteral("압축 풀기");
  const QString saved = MainOptions().SaveExtractPath ? GetSavedExtractPath() : QString();
  dialog.BaseFolder = LocalFolderPart(place);
  // A remembered path that is relative starts at the archive's folder too.
  const QString start = saved.isEmpty() ? FolderNamedAfter(place) + u'/' : saved;
  dialog.Directory = PathTypedIn(start, dialog.BaseFolder);
  // Accept fills DestPath. An edit left empty leaves it empty after acceptance too, and that
  // counts as no choice.
  return dialog.Execute() && !Extracter.DestPath.isEmpty();
}
