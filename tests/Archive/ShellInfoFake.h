// A stand-in for the desktop's file-type answers that counts every question,
// installed for the lifetime of the object.
#pragma once

#include "Exe/Archive/UserInterface_Shell.h"

#include <QHash>
#include <QString>

class FakeShellInfo final : public TShellInfoProvider {
 public:
  struct Question {
    QString name;
    bool realFile = false;
    bool openIcon = false;
  };

  FakeShellInfo() { SetShellInfoProvider(this); }
  ~FakeShellInfo() override { SetShellInfoProvider(nullptr); }
  FakeShellInfo(const FakeShellInfo&) = delete;
  FakeShellInfo& operator=(const FakeShellInfo&) = delete;

  int32_t IconIndex(const QString& Name, bool RealFile, bool OpenIcon) override {
    ++iconQuestions;
    lastIconQuestion = {Name, RealFile, OpenIcon};
    return nextIconIndex++;
  }
  QString TypeName(const QString& Name, bool RealFile) override {
    ++typeQuestions;
    lastTypeQuestion = {Name, RealFile, false};
    return typeAnswer;
  }

  QString typeAnswer;  // what TypeName answers; empty = unknown type
  int32_t nextIconIndex = 100;
  int iconQuestions = 0;
  int typeQuestions = 0;
  Question lastIconQuestion;
  Question lastTypeQuestion;
};
