#include "Exe/UserInterface/Form_Comment.h"

#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/UserInterface/DialogSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

constexpr int kResultOK = 1;
constexpr int kResultCancel = 2;
constexpr int kPanelWidth = 90;
constexpr int kStatusPanelWidth = 50;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

// The memo ends its lines with "\n" alone. A comment whose lines ended with
// "\r\n", as archives made on Windows keep them, gets that line end back, so
// that a comment left as it was is the same text and its archive keeps it.
QString WithLineEndsOf(const QString& original, QString edited) {
  if (original.contains(QStringLiteral("\r\n"))) edited.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return edited;
}

}  // namespace

TComment_Form::TComment_Form(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Comment_Form"));
  setWindowTitle(QStringLiteral("파일 설명...."));
  ApplyDialogFont(this);
  resize(460, 260);

  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  // Enter starts a new line of the comment; Tab goes on to the buttons, so
  // the dialog can be confirmed from the keyboard.
  Memo->setTabChangesFocus(true);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedWidth(kPanelWidth);
  Button_OK = MakeButton(Panel1, "Button_OK", QStringLiteral("확인"));
  Button_OK->setDefault(true);
  Button_Cancel = MakeButton(Panel1, "Button_Cancel", QStringLiteral("취소"));
  connect(Button_OK, &QPushButton::clicked, this, [this] { done(kResultOK); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { done(kResultCancel); });
  StatusBar = new QStatusBar(Panel1);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  auto* statusPanel = new QLabel(StatusBar);
  statusPanel->setFixedWidth(kStatusPanelWidth);
  StatusBar->addWidget(statusPanel);

  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(Button_OK);
  panelLayout->addWidget(Button_Cancel);
  panelLayout->addStretch();
  panelLayout->addWidget(StatusBar);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(Memo, 1);
  layout->addWidget(Panel1);
}

bool ShowCommentForm(const QString& Caption, QString& Comment, const QString& FileName) {
  TComment_Form form;
  if (FileName.isEmpty()) {
    form.setWindowTitle(Caption);
  } else {
    form.setWindowTitle(FileName + QStringLiteral(" 파일 설명..."));
    form.setWindowIcon(GetFileIcon(FileName, false, false));
  }
  form.Memo->setPlainText(Comment);
  form.Memo->setFocus();
  if (ExecCentered(form) != kResultOK) return false;
  Comment = WithLineEndsOf(Comment, form.Memo->toPlainText());
  return true;
}
