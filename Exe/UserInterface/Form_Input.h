// The password prompt of the format handlers, reached through the model's
// password procedure.
#pragma once

#include "Exe/Archive/UserInterface_MsgDlg.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Modal results of the dialog's buttons.
inline constexpr int mrPasswordOK = 1;
inline constexpr int mrPasswordCancel = 2;
inline constexpr int mrPasswordPass = 3;

// The mask character every caller passes.
inline constexpr QChar kPasswordMaskChar = QChar(7);

class TPassword_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TPassword_Form(QWidget* parent = nullptr);

  // Caption, message, starting text and mask; without skip the "통과" button
  // is hidden and the other two stand centred.
  void Fill(const QString& Caption, const QString& Message, const QByteArray& Password,
            QChar PasswordChar, bool ShowSkip);
  // Masks the edit with the character, or shows the text for character 0.
  void SetPasswordChar(QChar PasswordChar);

  QPlainTextEdit* Memo_Msg;
  QLineEdit* Edit;
  QCheckBox* CheckBox;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;
  QPushButton* Button_Pass;

 private:
  void ShowPasswordToggled(bool show);
};

// Masks a password edit with the character (code 7 draws the desktop's
// password bullet), or shows its text for character 0.
void ApplyPasswordChar(QLineEdit* edit, QChar PasswordChar);

// Said above a password question asked again with the same words: the
// password given the last time did not fit.
inline constexpr char16_t kWrongPasswordText[] = u"패스워드가 틀렸습니다. 다시 입력하세요.";
// A job has ended: its password questions are forgotten.
void ForgetPasswordQuestion();

// Shows the prompt modally: pqOK with Password set to the typed text, pqCancel
// after cancel or closing, pqSkip after "통과"; the procedure the model's
// PasswordQueryProc holds. Password is 8-bit text in the system code page
// (UTF-8 here).
uint8_t ShowPasswordForm(const QString& Caption, const QString& Message, QByteArray& Password,
                         QChar PasswordChar, bool ShowSkip);
