/*
 * Asks for one viewer link, an extension and the program that opens it, through one modal form
 * used in two ways. AddViewer starts with both fields empty, EditViewer with both filled and the
 * extension locked. Each runs a form of its own on the stack, reads the fields back only after OK,
 * and leaves the caller's strings alone otherwise. Typed extension characters pass through the
 * event filter, while text that is set or pasted does not, so AddViewer tidies the extension
 * again.
 */
#include "Exe/UserInterface/Form_AddViewer.h"

#include "Exe/UserInterface/DialogSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Characters an extension cannot hold: they end a name or are no name part.
bool IsRefusedExtChar(QChar c) {
  // The "\r" is in the list because Enter arrives as that character: in the extension field it
  // beeps and goes no further, so it does not press the default button.
  return QStringView(u"\r \"*./:<>?\\|").contains(c);
}

// Runs the form with its caption; answers whether OK closed it.
bool RunViewerForm(TAddViewer_Form& form, const QString& caption) {
  form.setWindowTitle(caption);
  return ExecCentered(form) == QDialog::Accepted;
}

}  // namespace

TAddViewer_Form::TAddViewer_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AddViewer_Form"));
  resize(608, 142);
  Edit_Ext = new QLineEdit(this);
  Edit_Ext->setObjectName(QStringLiteral("Edit_Ext"));
  Edit_Ext->installEventFilter(this);
  Edit_Exe = new QLineEdit(this);
  Edit_Exe->setObjectName(QStringLiteral("Edit_Exe"));
  Button_Browse = new QPushButton(QStringLiteral("찾아보기"), this);
  Button_Browse->setObjectName(QStringLiteral("Button_Browse"));
  Button_OK = new QPushButton(QStringLiteral("확인(&O)"), this);
  Button_OK->setObjectName(QStringLiteral("Button_OK"));
  Button_OK->setDefault(true);
  // textChanged comes only with a change, so the state for two empty fields has to be set by hand.
  Button_OK->setEnabled(false);
  Button_Cancel = new QPushButton(QStringLiteral("취소"), this);
  Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("확장명"), this), 0, 0);
  layout->addWidget(Edit_Ext, 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("연결 프로그램"), this), 1, 0);
  layout->addWidget(Edit_Exe, 1, 1);
  layout->addWidget(Button_Browse, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button_Cancel);
  layout->addLayout(buttons, 2, 0, 1, 3);

  connect(Edit_Ext, &QLineEdit::textChanged, this, &TAddViewer_Form::Edit_ExtChange);
  connect(Edit_Exe, &QLineEdit::textChanged, this, &TAddViewer_Form::Edit_ExtChange);
  connect(Button_Browse, &QPushButton::clicked, this, &TAddViewer_Form::Button_BrowseClick);
  connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  ApplyDialogFont(this);
}

void TAddViewer_Form::Edit_ExtChange() {
  // Both fields share this slot, so whichever changes, both are tested; EditViewer's setText calls
  // come through here too and enable OK before the form shows, if neither text is empty.
  Button_OK->setEnabled(!Edit_Ext->text().isEmpty() && !Edit_Exe->text().isEmpty());
}

// Typed characters: the refused ones beep, a-z arrive upper case.
bool TAddViewer_Form::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Edit_Ext || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  // Arrow keys and the like carry no text and go on to the line edit; so does Backspace, whose
  // text is one control character.
  if (text.size() != 1 || key->key() == Qt::Key_Backspace) return false;
  const QChar c = text.front();
  if (IsRefusedExtChar(c)) {
    QApplication::beep();
    return true;
  }
  if (c >= u'a' && c <= u'z') {
    // insert puts the capital at the cursor, over any selection; returning true then keeps the
    // line edit from adding the small letter as well.
    Edit_Ext->insert(c.toUpper());
    return true;
  }
  return false;
}

// Programs carry no extension here, so the chooser offers every file and
// takes only one that can be run; another choice asks again.
void TAddViewer_Form::Button_BrowseClick() {
  QString start = Edit_Exe->text();
  for (;;) {
    QFileDialog dialog(this, QString(), QFileInfo(start).absolutePath());
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromUtf16(kViewerProgramFilter));
    if (!start.isEmpty()) dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString chosen = dialog.selectedFiles().front();
    const QFileInfo info(chosen);
    if (info.isFile() && info.isExecutable()) {
      Edit_Exe->setText(chosen);
      return;
    }
    QApplication::beep();
    // The next round opens in the refused file's folder with that file selected.
    start = chosen;
  }
}

bool AddViewer(QString& Ext, QString& Program) {
  TAddViewer_Form form(MainWidget());
  if (!RunViewerForm(form, QStringLiteral("새 뷰어 연결"))) return false;
  // A pasted ".txt" has not been through the event filter; these two steps turn it into "TXT".
  Ext = form.Edit_Ext->text().toUpper();
  if (Ext.startsWith(u'.')) Ext.remove(0, 1);
  Program = form.Edit_Exe->text();
  return true;
}

bool EditViewer(QString& Ext, QString& Program) {
  TAddViewer_Form form(MainWidget());
  form.Edit_Ext->setText(Ext);
  form.Edit_Ext->setEnabled(false);
  form.Edit_Exe->setText(Program);
  if (!RunViewerForm(form, QStringLiteral("뷰어 연결 편집"))) return false;
  Ext = form.Edit_Ext->text();
  Program = form.Edit_Exe->text();
  return true;
}
