/*
 * Runs listing and extraction from a Qt dialog, on the same thread that draws it. Open shows the
 * window and lists the archive; a click on the extract button hands the typed folder and the
 * overwrite state to ExtractAll. That call comes back through TPrompts for passwords, overwrite
 * questions, messages and progress, and its StopRequested lets the window handle events while the
 * pass is busy. Two flags tie this together: runActive_ turns clicks and closing into cancel
 * requests, and cancelConfirmed_ carries a confirmed cancel back to the pass.
 */
#include "SfxStub/SfxDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace SfxStub {

namespace {

constexpr int kPasswordLength = 79;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The parent owns the button and deletes it, so callers keep the pointer without freeing it. The
// object name is read as Latin-1.
QPushButton* NamedButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

// The folder without trailing separators ("/" itself stays).
QString WithoutTrailingSeparators(QString folder) {
  while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\'))) folder.chop(1);
  // An empty text comes back empty, which Extract relies on to fall back to the current folder.
  // "/tmp/out//" becomes "/tmp/out".
  return folder;
}

// The folder a typed path names: "~" and "~/..." start at the home folder,
// any other relative path at the current folder.
QString TypedFolder(const QString& text) {
  // Dropping just the tilde keeps the slash: "~/out" becomes the home path plus "/out". A form
  // such as "~name/x" does not match and is taken as a relative path.
  if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) return QDir::homePath() + text.mid(1);
  // An absolute path passes through unchanged. The current folder is the one Browse last switched
  // to, if it was used.
  return QDir::current().absoluteFilePath(text);
}

}  // namespace

// exec runs its own event loop and returns once the box is closed, so a pass that shows a message
// waits here.
void ShowSfxMessage(QWidget* parent, const QString& text, const QString& caption, bool information) {
  QMessageBox box(information ? QMessageBox::Information : QMessageBox::Critical, caption, text, QMessageBox::Ok,
                  parent);
  box.exec();
}

// ---- the question about an existing file ------------------------------------------

TFileExistDialog::TFileExistDialog(const QString& target, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("파일 중복"));
  // Wide ends its text with line breaks, which puts the file name on a line of its own below the
  // question.
  auto* message = new QLabel(Text(Wide("파일이 이미 있습니다. 덮어 쓸까요?")) + QFileInfo(target).fileName(), this);
  message->setObjectName(QStringLiteral("Message"));
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  all_ = new QCheckBox(QStringLiteral("전부 덮어 쓰기(&A)"), this);
  all_->setObjectName(QStringLiteral("OverwriteAll"));
  QPushButton* yes = NamedButton(QStringLiteral("예(&Y)"), "YesButton", this);
  QPushButton* no = NamedButton(QStringLiteral("아니오(&N)"), "NoButton", this);
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(all_);
  buttons->addStretch();
  buttons->addWidget(yes);
  buttons->addWidget(no);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message);
  layout->addLayout(buttons);
}

// Meaningful after exec has returned. The check box counts with either button: checked with No
// gives {false, true}, which makes the pass skip every later existing file. Escape counts as No.
TOverwriteAnswer TFileExistDialog::Answer() const { return {result() == QDialog::Accepted, all_->isChecked()}; }

// ---- the password question -----------------------------------------------------------

TPasswordDialog::TPasswordDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("패스워드를 입력하십시오"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("PasswordEdit"));
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMaxLength(kPasswordLength);
  QPushButton* ok = NamedButton(QStringLiteral("확인"), "OkButton", this);
  QPushButton* cancel = NamedButton(QStringLiteral("취소"), "CancelButton", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edit_);
  layout->addLayout(buttons);
}

QString TPasswordDialog::Password() const { return edit_->text(); }

// ---- the main dialog -------------------------------------------------------------------

// The extraction's questions, answered by the main dialog's windows.
class TSfxMainDialog::TPrompts : public TSfxPrompts {
 public:
  explicit TPrompts(TSfxMainDialog& dialog) : dialog_(dialog) {}

  std::optional<std::string> AskPassword() override {
    TPasswordDialog question(&dialog_);
    // Cancelling returns nothing, which ends the pass without a verdict. OK on an empty field
    // returns an empty string instead and uses up one of the attempts.
    if (question.exec() != QDialog::Accepted) return std::nullopt;
    return question.Password().toStdString();
  }

  TOverwriteAnswer AskOverwrite(const std::string& target) override {
    TFileExistDialog question(Text(target), &dialog_);
    question.exec();
    const TOverwriteAnswer answer = question.Answer();
    // The pass stores the same mode in the shared state itself; this call also moves the radio
    // buttons so that they show it.
    if (answer.ForAll) dialog_.SetOverwriteMode(answer.Overwrite ? omOverwrite : omSkip);
    return answer;
  }

  void ShowMessage(const std::string& text, const std::string& caption, bool information) override {
    ShowSfxMessage(&dialog_, Text(text), Text(caption), information);
  }

  void ShowProgress(int percent) override { dialog_.ShowProgress(percent); }

  bool StopRequested() override {
    // The pass occupies the GUI thread, so clicks on Cancel or the close box arrive here.
    // AskCancel may run inside this call, holding the pass until it is answered, and the flag is
    // read afterwards so that a Yes counts at once.
    QCoreApplication::processEvents();
    return dialog_.cancelConfirmed_;
  }

 private:
  TSfxMainDialog& dialog_;
};

TSfxMainDialog::TSfxMainDialog(TSfxArchive& archive, const QString& programName, QWidget* parent)
    : QDialog(parent), archive_(archive) {
  setWindowTitle(QString::fromUtf8(kMainCaption));
  outputFolder_ = QDir::currentPath() + u'/' + programName;
  pathEdit_ = new QLineEdit(outputFolder_, this);
  pathEdit_->setObjectName(QStringLiteral("PathEdit"));
  browse_ = NamedButton(QStringLiteral("찾아보기"), "BrowseButton", this);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("Progress"));
  // ProgressAt never gives more than 99, so 99 is the full bar.
  progress_->setRange(0, 99);
  progress_->setVisible(false);
  ask_ = new QRadioButton(QStringLiteral("물어보고 덮어쓰기"), this);
  ask_->setObjectName(QStringLiteral("AskRadio"));
  overwrite_ = new QRadioButton(QStringLiteral("덮어 쓰기"), this);
  overwrite_->setObjectName(QStringLiteral("OverwriteRadio"));
  skip_ = new QRadioButton(QStringLiteral("통과"), this);
  skip_->setObjectName(QStringLiteral("SkipRadio"));
  extract_ = NamedButton(QStringLiteral("압축 풀기"), "ExtractButton", this);
  quit_ = NamedButton(QStringLiteral("종료"), "QuitButton", this);
  extract_->setDefault(true);

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(pathEdit_, 1);
  folderRow->addWidget(browse_);
  auto* modes = new QHBoxLayout;
  for (QRadioButton* radio : {ask_, overwrite_, skip_}) modes->addWidget(radio);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(extract_);
  buttons->addWidget(quit_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("압축풀 경로(자동 생성)"), this));
  layout->addLayout(folderRow);
  layout->addWidget(progress_);
  layout->addLayout(modes);
  layout->addLayout(buttons);
  setMinimumWidth(420);

  // clicked fires for the user's clicks but not for setChecked, so SetOverwriteMode does not
  // trigger these handlers.
  connect(ask_, &QRadioButton::clicked, this, [this] { state_.OverwriteMode = omAsk; });
  connect(overwrite_, &QRadioButton::clicked, this, [this] { state_.OverwriteMode = omOverwrite; });
  connect(skip_, &QRadioButton::clicked, this, [this] { state_.OverwriteMode = omSkip; });
  connect(browse_, &QPushButton::clicked, this, &TSfxMainDialog::Browse);
  connect(extract_, &QPushButton::clicked, this, &TSfxMainDialog::ExtractOrCancel);
  // reject is virtual, so this reaches the override below with its check for a running pass.
  connect(quit_, &QPushButton::clicked, this, &QDialog::reject);
  SetOverwriteMode(omAsk);
}

TSfxMainDialog::~TSfxMainDialog() = default;

void TSfxMainDialog::Open() {
  adjustSize();
  // Centred on the screen (the questions centre on the dialog).
  if (const QScreen* display = screen()) move(display->availableGeometry().center() - rect().center());
  show();
  TPrompts prompts(*this);
  const std::optional<std::vector<std::string>> names = ListEntries(archive_, prompts);
  // The listing walk made the bar visible through ShowProgress; it is reset and hidden until an
  // extraction reports progress.
  progress_->setValue(0);
  progress_->setVisible(false);
  entries_.clear();
  // A walk stopped by a message yields no names, and the list is then left empty.
  for (const std::string& name : names.value_or(std::vector<std::string>())) entries_ << Text(name);
  entries_.sort();
}

void TSfxMainDialog::SetOverwriteMode(TOverwriteMode mode) {
  state_.OverwriteMode = mode;
  (mode == omOverwrite ? overwrite_ : mode == omSkip ? skip_ : ask_)->setChecked(true);
}

void TSfxMainDialog::Browse() {
  const QString chosen = QFileDialog::getExistingDirectory(
      this, QStringLiteral("압축 풀어 넣을 경로를 선택하십시오."), QDir::currentPath(),
      QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (!chosen.isEmpty()) {
    outputFolder_ = chosen;
    // Later relative paths, and the next Browse, start from the chosen folder.
    QDir::setCurrent(chosen);
  }
  pathEdit_->setText(outputFolder_);
}

void TSfxMainDialog::ExtractOrCancel() {
  if (runActive_)
    AskCancel();
  else
    Extract();
}

void TSfxMainDialog::AskCancel() {
  QMessageBox question(QMessageBox::Question, QStringLiteral("Mofra"), QStringLiteral("취소하시겠습니까?"),
                       QMessageBox::Yes | QMessageBox::No, this);
  // Yes ends the program once the pass has stopped (the file being written
  // is removed).
  if (question.exec() == QMessageBox::Yes) cancelConfirmed_ = true;
}

// While a run is going, closing the window (its close box or Escape) is a
// request to cancel: the run stops first, so the program never goes on
// working with no window to show it.
void TSfxMainDialog::reject() {
  if (runActive_) {
    AskCancel();
    return;
  }
  QDialog::reject();
}

void TSfxMainDialog::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open whatever the answer; after a Yes, Extract closes it
  // once the pass has returned.
  if (runActive_) {
    event->ignore();
    AskCancel();
    return;
  }
  QDialog::closeEvent(event);
}

void TSfxMainDialog::SetRunActive(bool active) {
  runActive_ = active;
  // The extract button stays enabled because it serves as the cancel button during a run.
  for (QWidget* control : std::initializer_list<QWidget*>{pathEdit_, browse_, ask_, overwrite_, skip_, quit_})
    control->setEnabled(!active);
  extract_->setText(active ? QStringLiteral("취소") : QStringLiteral("압축 풀기"));
}

void TSfxMainDialog::ShowProgress(int percent) {
  progress_->setVisible(true);
  progress_->setValue(percent);
}

void TSfxMainDialog::Extract() {
  outputFolder_ = WithoutTrailingSeparators(pathEdit_->text());
  if (outputFolder_.isEmpty()) {
    outputFolder_ = QDir::currentPath();
    pathEdit_->setText(outputFolder_);
  }
  const std::string folder = TypedFolder(outputFolder_).toStdString();
  // Must come before ExtractAll: events handled during the pass test runActive_, and without it a
  // second click would start another extraction inside the first.
  SetRunActive(true);
  TPrompts prompts(*this);
  const TPassResult result = ExtractAll(archive_, folder, state_, prompts);
  // Must come before reject, which would otherwise ask about cancelling again instead of closing.
  SetRunActive(false);
  // A confirmed cancel outranks the result. After a failure or a pass without verdict the dialog
  // stays open for another try, with the last password and overwrite mode kept in state_.
  if (cancelConfirmed_)
    reject();
  else if (result == TPassResult::Succeeded)
    accept();
}

}  // namespace SfxStub
