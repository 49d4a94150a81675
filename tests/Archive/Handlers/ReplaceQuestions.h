// The replace question as extraction tests answer it: a table of cases, each
// with the overwrite mode, the answers by file name and what should follow,
// and a scripted ExchangeQueryProc that checks what every question shows.
#pragma once

#include <gtest/gtest.h>

#include <QFileInfo>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "TestKit/TestKit.h"

namespace ReplaceQuestions {

// The files waiting at the destination hold these bytes.
inline const std::string kExisting = "old";

struct Case {
  const char* label;
  uint8_t overwriteMode;
  std::map<std::string, int32_t> answers;  // by file name; absent: no question expected
  bool result;
  std::set<std::string> replaced;  // relative paths
  int questions;
};

// The same table for any archive of the files Names (relative paths); the
// cancel and yes-to-all cases answer every question alike, whatever the
// order the extraction asks in.
inline std::vector<Case> Cases(const std::vector<std::string>& Names) {
  const auto every = [&](int32_t answer) {
    std::map<std::string, int32_t> answers;
    for (const std::string& name : Names) answers[QFileInfo(QString::fromStdString(name)).fileName().toStdString()] = answer;
    return answers;
  };
  std::map<std::string, int32_t> noToFirst = every(mrYes);
  noToFirst[QFileInfo(QString::fromStdString(Names.front())).fileName().toStdString()] = mrNo;
  const std::set<std::string> all(Names.begin(), Names.end());
  std::set<std::string> allButFirst = all;
  allButFirst.erase(Names.front());
  return {
      {"no keeps that file", 0, noToFirst, true, allButFirst, int(Names.size())},
      {"yes to all asks once", 0, every(mrYesToAll), true, all, 1},
      {"cancel stops the run", 0, every(mrCancel), false, {}, 1},
      {"overwrite mode asks nothing", 1, {}, true, all, 0},
      {"skip mode asks nothing", 2, {}, true, {}, 0},
  };
}

// Puts the files Names (holding kExisting) into Dest and runs Extracter into
// it with the case's overwrite mode, answering each question about a file by
// its name as the case says. Every question must show the program's text,
// the existing file and a larger, dated entry; the run's answer and the
// number of questions must be the case's.
inline void Run(const Case& C, const std::vector<std::string>& Names, TExtracter& Extracter, const std::string& Dest) {
  for (const std::string& name : Names) TestKit::WriteFile(Dest + "/" + name, kExisting);
  int questions = 0;
  ExchangeQueryProc = [&C, &questions](const QString& message, const QString& file, const TSystemImageList*,
                                       int64_t existingSize, TDateTime, int64_t newSize, TDateTime newDate) {
    ++questions;
    EXPECT_EQ(message, QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."));
    EXPECT_EQ(existingSize, int64_t(kExisting.size()));
    EXPECT_GT(newSize, int64_t(kExisting.size()));
    EXPECT_GT(newDate, 0);
    return C.answers.at(QFileInfo(file).fileName().toStdString());
  };
  Extracter.DestPath = QString::fromStdString(Dest) + '/';
  Extracter.OverwriteMode = C.overwriteMode;
  EXPECT_EQ(Extracter.Extract(false), C.result);
  EXPECT_EQ(questions, C.questions);
  ExchangeQueryProc = nullptr;
}

}  // namespace ReplaceQuestions
