// A notifier for tests: records every text it is shown and answers from a
// script; installed for its lifetime, after which the headless one is back.
#pragma once

#include "Exe/Archive/UserInterface_MsgDlg.h"

#include <QStringList>

#include <deque>

class TScriptedNotifier : public TNotifier {
 public:
  TScriptedNotifier() { SetNotifier(this); }
  ~TScriptedNotifier() override { SetNotifier(nullptr); }

  std::deque<bool> yesNoAnswers;        // AskYesNo and AskYesNoPlain; No when empty
  std::deque<int32_t> abortRetryIgnore;  // idAbort when empty
  QStringList shown;                     // every text, in order
  QList<QStringList> errorWindows;       // the lines each ShowErrorWindow showed
  int closes = 0;

  void ShowInformation(const QString& Text) override { shown << Text; }
  bool AskYesNo(const QString& Text) override {
    shown << Text;
    return Take(yesNoAnswers, false);
  }
  int32_t AskAbortRetryIgnore(const QString& Text) override {
    shown << Text;
    return Take<int32_t>(abortRetryIgnore, idAbort);
  }
  bool AskYesNoPlain(const QString& Text) override { return AskYesNo(Text); }
  void ShowErrorWindow(const TErrorList& List) override { errorWindows << List.Lines(); }
  void CloseErrorWindow() override { ++closes; }

 private:
  template <typename T>
  static T Take(std::deque<T>& answers, T otherwise) {
    if (answers.empty()) return otherwise;
    T answer = answers.front();
    answers.pop_front();
    return answer;
  }
};
