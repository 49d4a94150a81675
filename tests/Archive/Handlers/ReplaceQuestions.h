// The replace question as extraction tests answer it: a table of cases, each
// with the overwrite mode, the answers by file name and what should follow,
// and a scripted ExchangeQueryProc that checks what every question shows;
// and the table for an archive that holds two entries of one name.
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

// An archive holding two entries a.txt, "first" and then "second", meets each
// overwrite choice as the engine's formats meet it: skipping keeps the first
// and names the second in the error window; overwriting gives the second
// without a word; asking asks about the second, and its answer holds
// without a word.
struct SameNameCase {
  const char* label;
  uint8_t overwriteMode;
  int32_t answer;  // to the question about a.txt
  const char* comesOut;
  bool named;  // the error window names the second
  int questions;
};

inline const std::vector<SameNameCase>& SameNameCases() {
  static const std::vector<SameNameCase> cases = {
      {"skip", 2, mrYes, "first", true, 0},
      {"overwrite", 1, mrNo, "second", false, 0},
      {"ask, no", 0, mrNo, "first", false, 1},
      {"ask, yes", 0, mrYes, "second", false, 1},
  };
  return cases;
}

// The error window's line for an entry a.txt kept from what an earlier
// entry of its name wrote.
inline const std::string kSameNameLine = "<a.txt>\t같은 파일명 입니다.";

// Runs Extracter into the empty folder Dest with the case's overwrite mode,
// answering the question about a.txt as the case says; the run succeeds,
// and what a.txt holds, the error window and the questions are the case's.
inline void RunSameName(const SameNameCase& C, TExtracter& Extracter, const std::string& Dest) {
  ErrorList().Clear();
  int questions = 0;
  ExchangeQueryProc = [&C, &questions](const QString&, const QString& file, const TSystemImageList*, int64_t,
                                       TDateTime, int64_t, TDateTime) {
    ++questions;
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("a.txt"));
    return C.answer;
  };
  Extracter.DestPath = QString::fromStdString(Dest) + '/';
  Extracter.OverwriteMode = C.overwriteMode;
  EXPECT_TRUE(Extracter.Extract(false));
  ExchangeQueryProc = nullptr;
  EXPECT_EQ(TestKit::ReadFile(Dest + "/a.txt"), C.comesOut);
  EXPECT_EQ(ErrorList().Lines().join(u'\n').trimmed().toStdString(), C.named ? kSameNameLine : "");
  EXPECT_EQ(questions, C.questions);
}

}  // namespace ReplaceQuestions
