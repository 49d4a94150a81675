// What the model's notifications look like in the program: message boxes and
// the error window that collects one line per failed entry.
#pragma once

#include "Exe/Archive/UserInterface_MsgDlg.h"

#include <QDialog>

class QPlainTextEdit;

// The stay-on-top error window "오류": the lines in a read-only text and a
// "확인" button; Escape and the button close it, closing empties the list.
class TError_Form : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 480;

  TError_Form();
  // Shows the lines and fits the window's width to the longest.
  void ShowLines(const TErrorList& List);
  QPlainTextEdit* Memo;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FitWidthToLines();
  void ShowStartsOfTheLastLines();
};

// Message boxes (laid out wide by FormatMessageText) and the error window:
// modeless when the main window is the main form, modal otherwise.
class TDialogNotifier : public TNotifier {
 public:
  void ShowInformation(const QString& Text) override;
  bool AskYesNo(const QString& Text) override;
  int32_t AskAbortRetryIgnore(const QString& Text) override;
  bool AskYesNoPlain(const QString& Text) override;
  void ShowErrorWindow(const TErrorList& List) override;
  void CloseErrorWindow() override;

 private:
  TError_Form* errorForm_ = nullptr;  // made on first use, kept to the end
};

// The program's notifier, installed at start-up.
TDialogNotifier& DialogNotifier();
