/*
 * Runs a small modal dialog of fixed size that takes a new password twice and hands it back as
 * UTF-8 bytes. ShowNewPasswordForm keeps the form on the stack, runs it, and reads the first edit
 * only when the result code says OK. OkClicked ends the dialog with that code only while
 * PasswordsMatch holds, so both edits agree by the time the text is read. The check box changes
 * how the two edits display their text, not the text itself.
 */
#include "Exe/UserInterface/Form_NewPassword.h"

#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_Input.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kClientWidth = 360;
constexpr int kButtonTop = 150;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 25;
// kResultOK equals QDialog::Accepted, while Esc and the title bar's close button go through
// reject() and give 0, not kResultCancel. Test for kResultOK and treat any other value as a
// cancel.
constexpr int kResultOK = 1;
constexpr int kResultCancel = 2;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(geometry);
  return label;
}

QLineEdit* MakePasswordEdit(QWidget* parent, const char* name, QRect geometry) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setGeometry(geometry);
  ApplyPasswordChar(edit, kPasswordMaskChar);
  return edit;
}

}  // namespace

TNewPassword_Form::TNewPassword_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("NewPassword_Form"));
  setWindowTitle(QStringLiteral("패스워드 설정"));
  ApplyDialogFont(this);
  // The height follows the button row: 150 + 25 + 12 = 187, which leaves 12 pixels under the
  // buttons.
  setFixedSize(kClientWidth, kButtonTop + kButtonHeight + 12);

  Label1 = MakeLabel(this, "Label1", QStringLiteral("새 패스워드를 입력하십시오."),
                     QRect(12, 10, kClientWidth - 24, 18));
  Label4 = MakeLabel(this, "Label4",
                     QStringLiteral("현재 압축파일에서 이 후에 추가되는 파일에 이 패스워드가 적용됩니다."),
                     QRect(12, 30, kClientWidth - 24, 34));
  Label4->setWordWrap(true);
  Label2 = MakeLabel(this, "Label2", QStringLiteral("새 패스워드"), QRect(12, 72, 80, 22));
  Edit_Password1 = MakePasswordEdit(this, "Edit_Password1", QRect(96, 72, kClientWidth - 108, 22));
  Label3 = MakeLabel(this, "Label3", QStringLiteral("한번 더"), QRect(12, 100, 80, 22));
  Edit_Password2 = MakePasswordEdit(this, "Edit_Password2", QRect(96, 100, kClientWidth - 108, 22));

  CheckBox1 = new QCheckBox(QStringLiteral("패스워드 보이기"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setGeometry(96, 126, kClientWidth - 108, 20);
  connect(CheckBox1, &QCheckBox::toggled, this, &TNewPassword_Form::ShowPasswordsToggled);

  Button_OK = new QPushButton(QStringLiteral("확인(&O)"), this);
  Button_OK->setObjectName(QStringLiteral("Button_OK"));
  // The buttons stand 6 pixels to either side of the middle: at a width of 360, OK starts at 180 -
  // 90 - 6 = 84 and the other button at 186.
  Button_OK->setGeometry(kClientWidth / 2 - kButtonWidth - 6, kButtonTop, kButtonWidth, kButtonHeight);
  Button_OK->setDefault(true);
  connect(Button_OK, &QPushButton::clicked, this, &TNewPassword_Form::OkClicked);
  Button2 = new QPushButton(QStringLiteral("취소"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(kClientWidth / 2 + 6, kButtonTop, kButtonWidth, kButtonHeight);
  connect(Button2, &QPushButton::clicked, this, [this] { done(kResultCancel); });
}

bool TNewPassword_Form::PasswordsMatch() const {
  return Edit_Password1->text() == Edit_Password2->text();
}

void TNewPassword_Form::OkClicked() {
  if (PasswordsMatch())
    done(kResultOK);
  else
    ShowInformation(QStringLiteral("패스워드가 올바르지 않습니다. 패스워드를 다시 입력하십시오"));
}

void TNewPassword_Form::ShowPasswordsToggled(bool show) {
  // Both edits get the same mask value, so they switch between hidden and readable together.
  const QChar mask = show ? QChar() : kPasswordMaskChar;
  ApplyPasswordChar(Edit_Password1, mask);
  ApplyPasswordChar(Edit_Password2, mask);
}

bool ShowNewPasswordForm(QByteArray& Password) {
  TNewPassword_Form form;
  form.Edit_Password1->setFocus();
  if (ExecCentered(form) != kResultOK) return false;
  Password = form.Edit_Password1->text().toUtf8();
  return true;
}
