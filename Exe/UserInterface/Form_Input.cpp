/*
 * Asks for an archive password in a modal dialog and notices when the same question comes back.
 * ShowPasswordForm compares the caption and message with a static record of the last question,
 * fills a fresh TPassword_Form, runs it and turns its modal result into pqOK, pqSkip or pqCancel.
 * The record outlives the call, so ForgetPasswordQuestion has to run between jobs; otherwise a
 * later job asking in the same words would be told its password was wrong. Masking goes through
 * ApplyPasswordChar, which puts a small style object on the edit.
 */
#include "Exe/UserInterface/Form_Input.h"

#include "Exe/UserInterface/DialogSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>

namespace {

constexpr int kClientWidth = 400;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
constexpr int kButtonTop = 128;
// Left edges of OK, cancel and pass with three buttons, and of OK and cancel
// alone (centred).
constexpr int kThreeButtonLefts[] = {38, 150, 262};
// Two buttons of 100 with a gap of 12: 94 + 100 + 12 = 206, and 206 + 100 = 306 leaves 94 free at
// the right of the 400 wide window.
constexpr int kOkLeftAlone = 94;
constexpr int kCancelLeftAlone = 206;

// Draws the edit's mask with the chosen character. Code 7 (what every handler
// passes) is shown as the black circle the desktop uses for passwords.
class TMaskStyle : public QProxyStyle {
 public:
  explicit TMaskStyle(QChar mask) : mask_(mask) {}
  QChar Mask() const { return mask_; }
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Qt asks the style for the code point to draw in place of the typed characters; other hints
    // go on to the base style unchanged.
    if (hint == SH_LineEdit_PasswordCharacter)
      return mask_ == kPasswordMaskChar ? 0x25CF : mask_.unicode();
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

 private:
  QChar mask_;
};

}  // namespace

TPassword_Form::TPassword_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Password_Form"));
  ApplyDialogFont(this);
  if (QWidget* main = MainWidget()) setWindowIcon(main->windowIcon());
  // The height follows from the buttons: 128 + 25 + 12 below them = 165.
  setFixedSize(kClientWidth, kButtonTop + kButtonHeight + 12);

  Memo_Msg = new QPlainTextEdit(this);
  Memo_Msg->setObjectName(QStringLiteral("Memo_Msg"));
  Memo_Msg->setReadOnly(true);
  Memo_Msg->setFrameShape(QFrame::NoFrame);
  // The message is for reading, so neither a click nor Tab takes the focus away from the edit.
  Memo_Msg->setFocusPolicy(Qt::NoFocus);
  Memo_Msg->setBackgroundRole(QPalette::Window);
  Memo_Msg->viewport()->setAutoFillBackground(false);
  Memo_Msg->setGeometry(12, 10, kClientWidth - 24, 60);

  Edit = new QLineEdit(this);
  Edit->setObjectName(QStringLiteral("Edit"));
  Edit->setGeometry(12, 74, kClientWidth - 24, 22);

  CheckBox = new QCheckBox(QStringLiteral("패스워드 보이기"), this);
  CheckBox->setObjectName(QStringLiteral("CheckBox"));
  CheckBox->setGeometry(12, 100, kClientWidth - 24, 20);
  connect(CheckBox, &QCheckBox::toggled, this, &TPassword_Form::ShowPasswordToggled);

  // The table holds the addresses of the button members, so the loop below can both create a
  // button and store it in its member.
  const struct {
    QPushButton** button;
    const char* name;
    const char16_t* caption;
    int result;
  } buttons[] = {{&Button_OK, "Button_OK", u"확인(&O)", mrPasswordOK},
                 {&Button_Cancel, "Button_Cancel", u"취소", mrPasswordCancel},
                 {&Button_Pass, "Button_Pass", u"통과", mrPasswordPass}};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QPushButton(QString::fromUtf16(buttons[i].caption), this);
    button->setObjectName(QLatin1String(buttons[i].name));
    button->setGeometry(kThreeButtonLefts[i], kButtonTop, kButtonWidth, kButtonHeight);
    // The result is copied into the lambda, because the table is a local that is gone when the
    // button is clicked.
    connect(button, &QPushButton::clicked, this, [this, r = buttons[i].result] { done(r); });
    *buttons[i].button = button;
  }
  Button_OK->setDefault(true);
  SetPasswordChar(kPasswordMaskChar);
}

void TPassword_Form::Fill(const QString& Caption, const QString& Message,
                          const QByteArray& Password, QChar PasswordChar, bool ShowSkip) {
  setWindowTitle(Caption);
  Memo_Msg->setPlainText(Message);
  SetPasswordChar(PasswordChar);
  Edit->setText(QString::fromUtf8(Password));
  // This works one way: nothing shows the third button again or moves the other two back, so a
  // form filled without skip stays that way.
  if (!ShowSkip) {
    Button_Pass->hide();
    Button_OK->move(kOkLeftAlone, kButtonTop);
    Button_Cancel->move(kCancelLeftAlone, kButtonTop);
  }
}

void TPassword_Form::SetPasswordChar(QChar PasswordChar) { ApplyPasswordChar(Edit, PasswordChar); }

void ApplyPasswordChar(QLineEdit* edit, QChar PasswordChar) {
  // The mask style stays on the edit; the normal echo mode alone makes the text readable, and
  // masking again can reuse the style.
  if (PasswordChar.isNull()) {
    edit->setEchoMode(QLineEdit::Normal);
    return;
  }
  // An edit without a style of its own returns the application's style here. The cast then gives
  // null, and that shared style is left alone.
  auto* current = dynamic_cast<TMaskStyle*>(edit->style());
  if (!current || current->Mask() != PasswordChar) {
    auto* style = new TMaskStyle(PasswordChar);
    // setStyle does not take ownership, so the edit is made the parent and deletes the style with
    // itself.
    style->setParent(edit);
    edit->setStyle(style);
    // Deleted after the new style is in place, so the edit never points to a freed one. With no
    // earlier mask style this is a delete of null, which does nothing.
    delete current;
  }
  edit->setEchoMode(QLineEdit::Password);
}

// Checked shows the text, unchecked masks it again with code 7; the caret goes
// to the end with nothing selected and the edit takes the focus back.
void TPassword_Form::ShowPasswordToggled(bool show) {
  SetPasswordChar(show ? QChar() : kPasswordMaskChar);
  Edit->deselect();
  Edit->setCursorPosition(Edit->text().size());
  Edit->setFocus();
}

namespace {

// The last question answered with a password during the running job: the
// same question asked again means that password did not open the entry.
struct TLastPasswordQuestion {
  QString Caption;
  QString Message;
  // Set after OK and cleared when a question is put, so a question that was cancelled or skipped
  // does not count as a wrong password next time.
  bool Answered = false;
};

TLastPasswordQuestion& LastPasswordQuestion() {
  static TLastPasswordQuestion question;
  return question;
}

}  // namespace

void ForgetPasswordQuestion() { LastPasswordQuestion() = {}; }

uint8_t ShowPasswordForm(const QString& Caption, const QString& Message, QByteArray& Password,
                         QChar PasswordChar, bool ShowSkip) {
  TLastPasswordQuestion& last = LastPasswordQuestion();
  const bool repeated = last.Answered && last.Caption == Caption && last.Message == Message;
  // The record is overwritten before the dialog runs, which is why the comparison above has to
  // come first.
  last = {Caption, Message, false};
  TPassword_Form form;
  // The wrong-password line takes the place of the prompt's first line.
  const qsizetype firstLineEnd = Message.indexOf(QStringLiteral("\r\n"));
  // For a repeated \"A\\r\\nB\" the line break and B stay below the new first line; a message
  // without a break is replaced whole.
  const QString shown =
      repeated ? QString::fromUtf16(kWrongPasswordText) + (firstLineEnd < 0 ? QString() : Message.mid(firstLineEnd))
               : Message;
  form.Fill(Caption, shown, Password, PasswordChar, ShowSkip);
  form.Edit->setFocus();
  // With the old text selected, the first key typed replaces it.
  if (repeated) form.Edit->selectAll();
  switch (ExecCentered(form)) {
    case mrPasswordOK:
      Password = form.Edit->text().toUtf8();
      last.Answered = true;
      return pqOK;
    case mrPasswordPass:
      return pqSkip;
    // Esc and the window's close button end a QDialog with 0, which is none of the three button
    // results and so counts as cancel.
    default:
      return pqCancel;
  }
}
