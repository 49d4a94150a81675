/*
 * Exercises message layout, the error list and the question functions, both with no notifier
 * installed and with a TScriptedNotifier that records what reaches it. Error lines collect in the
 * shared ErrorList() until ShowErrorList passes them to the notifier, and CloseErrorList empties
 * them. That list and the query procedures outlive a single test, so the NotificationTest fixture
 * resets them before and after each of its tests.
 */
#include "Exe/Archive/UserInterface_MsgDlg.h"

#include "tests/Archive/ScriptedNotifier.h"

#include <gtest/gtest.h>

namespace {

class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetNotifications(); }
  void TearDown() override { ResetNotifications(); }
};

QString Blanks(int count) { return QString(count, QLatin1Char(' ')); }

TEST(FormatMessageTextTest, PadsTheFirstLineAndMakesThreeLines) {
  // The first line is filled with blanks to 81 characters: two Korean characters get 79, 80
  // letters get one, and 81 or 100 letters get none and are not cut. A missing second or third
  // line becomes a single blank, while a fourth line is kept.
  const QString hundred(100, QLatin1Char('x'));
  const QString eighty(80, QLatin1Char('y'));
  const QString eightyOne(81, QLatin1Char('z'));
  const struct {
    QString text;
    QString expected;
  } cases[] = {
      {QString(), QString()},
      {QStringLiteral("확인"), QStringLiteral("확인") + Blanks(79) + "\r\n \r\n \r\n"},
      {hundred, hundred + "\r\n \r\n \r\n"},
      {eighty, eighty + " \r\n \r\n \r\n"},
      {eightyOne, eightyOne + "\r\n \r\n \r\n"},
      // Every kind of line break splits; only the first line is padded.
      {QStringLiteral("a\r\nb\rc\nd"), "a" + Blanks(80) + "\r\nb\r\nc\r\nd\r\n"},
      {QStringLiteral("a\nb"), "a" + Blanks(80) + "\r\nb\r\n \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(FormatMessageText(c.text), c.expected);
  }
}

TEST_F(NotificationTest, ErrorLinesKeepTheirOrderWithAnEmptyLineBeforeEach) {
  AddErrorLine(QStringLiteral("<a.txt>\tCRC 오류"));
  AddErrorLine(QStringLiteral("<b.txt>\t패스워드가 틀립니다"));
  EXPECT_EQ(ErrorList().Lines(),
            (QStringList{QString(), "<a.txt>\tCRC 오류", QString(), "<b.txt>\t패스워드가 틀립니다"}));
}

TEST_F(NotificationTest, ErrorWindowShowsOnlyWhenItHoldsLines) {
  TScriptedNotifier notifier;
  ShowErrorList();
  EXPECT_TRUE(notifier.errorWindows.isEmpty());

  AddErrorLine(QStringLiteral("first"));
  ShowErrorList();
  ASSERT_EQ(notifier.errorWindows.size(), 1);
  EXPECT_EQ(notifier.errorWindows[0], (QStringList{QString(), "first"}));

  // Closing empties the list, so the next ShowErrorList has nothing to show and the window count
  // stays at 1.
  CloseErrorList();
  EXPECT_EQ(notifier.closes, 1);
  EXPECT_TRUE(ErrorList().IsEmpty());
  ShowErrorList();
  EXPECT_EQ(notifier.errorWindows.size(), 1);
}

TEST_F(NotificationTest, ErrorListTellsItsWindowAboutEveryChange) {
  int changes = 0;
  ErrorList().OnChange = [&changes] { ++changes; };
  AddErrorLine(QStringLiteral("x"));
  CloseErrorList();
  // The callback refers to the local counter, so it is cleared before the test body returns;
  // TearDown runs only after that.
  ErrorList().OnChange = nullptr;
  EXPECT_EQ(changes, 2);
}

TEST_F(NotificationTest, HeadlessAnswersAreTheSafeOnes) {
  // With no notifier to answer, a question comes back as false or idAbort.
  EXPECT_FALSE(AskYesNo(QStringLiteral("덮어쓸까요?")));
  EXPECT_FALSE(AskYesNoPlain(QStringLiteral("지울까요?")));
  EXPECT_EQ(AskAbortRetryIgnore(QStringLiteral("다음 조각이 없습니다")), idAbort);
}

TEST_F(NotificationTest, MessageBoxesReachTheInstalledNotifier) {
  TScriptedNotifier notifier;
  // Answers stand in the order of the questions: true for AskYesNo, then false for AskYesNoPlain.
  notifier.yesNoAnswers = {true, false};
  notifier.abortRetryIgnore = {idRetry};
  ShowInformation(QStringLiteral("정보"));
  EXPECT_TRUE(AskYesNo(QStringLiteral("하나")));
  EXPECT_FALSE(AskYesNoPlain(QStringLiteral("둘")));
  EXPECT_EQ(AskAbortRetryIgnore(QStringLiteral("셋")), idRetry);
  EXPECT_EQ(notifier.shown, (QStringList{"정보", "하나", "둘", "셋"}));
}

TEST_F(NotificationTest, QuestionProceduresStayEmptyUntilFilledAndResetEmptiesThem) {
  EXPECT_FALSE(ExchangeQueryProc);
  EXPECT_FALSE(PasswordQueryProc);
  EXPECT_FALSE(NextVolumeQueryProc);

  PasswordQueryProc = [](const QString&, const QString&, QByteArray& password, QChar, bool) -> uint8_t {
    password = "secret";
    return pqOK;
  };
  // Starting from another value shows that the procedure writes into the caller's array through
  // the reference.
  QByteArray password = "old";
  EXPECT_EQ(PasswordQueryProc(QStringLiteral("패스워드"), QString(), password, QChar(7), false), pqOK);
  EXPECT_EQ(password, "secret");

  ResetNotifications();
  EXPECT_FALSE(PasswordQueryProc);
}

}  // namespace
