// Asks for a new archive password twice.
#pragma once

#include <QByteArray>
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TNewPassword_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TNewPassword_Form(QWidget* parent = nullptr);

  // Both edits empty, or both the same text (case counts).
  bool PasswordsMatch() const;

  QLabel* Label1;
  QLabel* Label4;
  QLabel* Label2;
  QLabel* Label3;
  QLineEdit* Edit_Password1;
  QLineEdit* Edit_Password2;
  QCheckBox* CheckBox1;
  QPushButton* Button_OK;
  QPushButton* Button2;

 private:
  void OkClicked();
  void ShowPasswordsToggled(bool show);
};

// Shows the dialog modally; true with Password set to the typed text once the
// two edits agree and OK is pressed (an empty text means no password), false
// with Password untouched after cancel. Password is 8-bit text in the system
// code page (UTF-8 here).
bool ShowNewPasswordForm(QByteArray& Password);
