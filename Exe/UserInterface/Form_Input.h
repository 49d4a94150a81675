// The password prompt of the format handlers, reached through the model's
// password procedure.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Modal results of the dialog's buttons.
inline constexpr int mrPasswordOK = 1;
inline constexpr int mrPasswordCancel = 2;
inline constexpr int mrPasswordPass = 3;

// Answers of ShowPasswordForm.
inline constexpr uint8_t pqrConfirmed = 0;
inline constexpr uint8_t pqrCancelled = 1;
inline constexpr uint8_t pqrSkipped = 2;

// The mask character every caller passes.
inline constexpr char kPasswordMaskChar = 7;

class TPassword_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TPassword_Form(QWidget* parent = nullptr);

  // Caption, message, starting text and mask; without skip the "통과" button
  // is hidden and the other two stand centred.
  void Fill(const QString& Caption, const QString& Message, const std::string& Password,
            char PasswordChar, bool ShowSkip);
  // Masks the edit with the character, or shows the text for character 0.
  void SetPasswordChar(char PasswordChar);

  QPlainTextEdit* Memo_Msg;
  QLineEdit* Edit;
  QCheckBox* CheckBox;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;
  QPushButton* Button_Pass;

 private:
  void ShowPasswordToggled(bool show);
  char maskChar_ = 0;
  QObject* maskStyle_ = nullptr;  // the edit's mask style, owned by the edit
};

// Shows the prompt modally: 0 with Password set to the typed text, 1 after
// cancel or closing, 2 after "통과". Password is UTF-8 (the system code page).
uint8_t ShowPasswordForm(const QString& Caption, const QString& Message, std::string& Password,
                         char PasswordChar, bool ShowSkip);
