// The new-password and comment editors: when the two passwords count as the
// same, what OK and cancel hand back, and the comment editor's captions.
#include "Exe/UserInterface/Form_Comment.h"
#include "Exe/UserInterface/Form_NewPassword.h"
#include "TestKit/UiTestKit.h"

#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace UiTestKit;

namespace {

// Exercises the two editors in two ways: on a form object whose members are read directly, and
// through ShowNewPasswordForm and ShowCommentForm, which return whether the user confirmed and
// write the result into the caller's variable. For the second way a ModalAnswerer is built before
// the call, since its callback must work the dialog while the call is still running. Widgets are
// mostly found by object name, so renaming one in a form breaks these tests. Where a cancel is
// checked, the variable starts with a known text, so that an unwanted write shows.
class PasswordCommentDialogs : public UiTest {};

// Compared whole with what the notifier recorded, so a change of wording or punctuation in the
// dialog must be made here too.
const QString kMismatch = QStringLiteral("패스워드가 올바르지 않습니다. 패스워드를 다시 입력하십시오");

void TypePasswords(QWidget* dialog, const QString& first, const QString& second) {
  Child<QLineEdit>(dialog, QStringLiteral("Edit_Password1"))->setText(first);
  Child<QLineEdit>(dialog, QStringLiteral("Edit_Password2"))->setText(second);
}

TEST_F(PasswordCommentDialogs, PasswordsMatchTable) {
  // The rows pin an exact comparison: "Secret" and "secret" differ by case, "abc" and "abc " by
  // the trailing blank. Two empty edits match, which is what lets an empty password be confirmed.
  const struct {
    const char* first;
    const char* second;
    bool match;
  } cases[] = {{"", "", true},         {"abc", "abc", true},     {"abc", "", false},
               {"", "abc", false},     {"Secret", "secret", false}, {"비밀", "비밀", true},
               {"abc", "abc ", false}};
  for (const auto& c : cases) {
    TNewPassword_Form form;
    TypePasswords(&form, QString::fromUtf8(c.first), QString::fromUtf8(c.second));
    EXPECT_EQ(form.PasswordsMatch(), c.match) << c.first << " / " << c.second;
  }
}

TEST_F(PasswordCommentDialogs, MatchingPasswordsAreReturned) {
  // The Korean text, compared byte for byte, shows that the password comes back as UTF-8. The
  // empty one must still return true and replace "old", which tells a confirmed empty password
  // from a cancel.
  const char* texts[] = {"pa55 워드", ""};
  for (const char* text : texts) {
    QByteArray password("old");
    ModalAnswerer answer([&](QWidget* dialog) {
      TypePasswords(dialog, QString::fromUtf8(text), QString::fromUtf8(text));
      Click(dialog, QStringLiteral("Button_OK"));
    });
    EXPECT_TRUE(ShowNewPasswordForm(password));
    EXPECT_EQ(password, QByteArray(text));
    EXPECT_FALSE(answer.ForcedClose());
  }
}

// A mismatch is reported, keeps the dialog open with both edits as typed, and
// a later cancel leaves the caller's password alone.
TEST_F(PasswordCommentDialogs, MismatchKeepsDialogOpenAndCancelKeepsPassword) {
  // Lives until the test ends, so the list compared below holds every notice recorded: one for the
  // mismatch and none for the cancel.
  RecordingNotifier notifier;
  QByteArray password("old");
  bool openAfterMismatch = false;
  QString firstAfter, secondAfter;
  ModalAnswerer answer([&](QWidget* dialog) {
    TypePasswords(dialog, QStringLiteral("Secret"), QStringLiteral("secret"));
    Click(dialog, QStringLiteral("Button_OK"));
    // Visibility and texts are copied out between the refused OK and the cancel, while the dialog
    // is still open to be asked.
    openAfterMismatch = dialog->isVisible();
    firstAfter = Child<QLineEdit>(dialog, QStringLiteral("Edit_Password1"))->text();
    secondAfter = Child<QLineEdit>(dialog, QStringLiteral("Edit_Password2"))->text();
    // Button2 is this dialog's cancel button; the comment editor's is named Button_Cancel.
    Click(dialog, QStringLiteral("Button2"));
  });
  EXPECT_FALSE(ShowNewPasswordForm(password));
  EXPECT_TRUE(openAfterMismatch);
  EXPECT_EQ(firstAfter, QStringLiteral("Secret"));
  EXPECT_EQ(secondAfter, QStringLiteral("secret"));
  EXPECT_EQ(notifier.Informations, QStringList{kMismatch});
  EXPECT_EQ(password, QByteArray("old"));
}

TEST_F(PasswordCommentDialogs, ShowPasswordsUnmasksBothEdits) {
  TNewPassword_Form form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("패스워드 설정"));
  EXPECT_EQ(form.Edit_Password1->echoMode(), QLineEdit::Password);
  // setChecked does not emit clicked, so the form has to follow the box's change of state, and at
  // once, as no events are processed before the checks.
  form.CheckBox1->setChecked(true);
  EXPECT_EQ(form.Edit_Password1->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(form.Edit_Password2->echoMode(), QLineEdit::Normal);
  form.CheckBox1->setChecked(false);
  EXPECT_EQ(form.Edit_Password1->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form.Edit_Password2->echoMode(), QLineEdit::Password);
}

TEST_F(PasswordCommentDialogs, CommentOkReturnsEditedText) {
  // Two lines, so that the check of seenText covers the line break too.
  QString comment = QStringLiteral("첫 줄\n둘째 줄");
  QString seenText, seenTitle;
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* memo = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"));
    seenText = memo->toPlainText();
    seenTitle = dialog->windowTitle();
    memo->setPlainText(QStringLiteral("새 설명"));
    Click(dialog, QStringLiteral("Button_OK"));
  });
  EXPECT_TRUE(ShowCommentForm(QStringLiteral("압축 파일 설명 편집"), comment, QString()));
  EXPECT_EQ(seenText, QStringLiteral("첫 줄\n둘째 줄"));
  EXPECT_EQ(seenTitle, QStringLiteral("압축 파일 설명 편집"));
  EXPECT_EQ(comment, QStringLiteral("새 설명"));
}

TEST_F(PasswordCommentDialogs, CommentCancelledByEscapeOrButtonKeepsText) {
  const std::function<void(QWidget*)> cancels[] = {
      [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
      [](QWidget* dialog) { Click(dialog, QStringLiteral("Button_Cancel")); }};
  for (const auto& cancel : cancels) {
    QString comment = QStringLiteral("그대로");
    ModalAnswerer answer([&](QWidget* dialog) {
      // The text is changed before the cancel; otherwise a dialog that wrote its text back would
      // go unnoticed.
      Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->setPlainText(QStringLiteral("바뀜"));
      cancel(dialog);
    });
    EXPECT_FALSE(ShowCommentForm(QStringLiteral("압축 파일 설명 편집"), comment, QString()));
    EXPECT_EQ(comment, QStringLiteral("그대로"));
    EXPECT_FALSE(answer.ForcedClose());
  }
}

// Typed from the keyboard alone: Tab leaves the text for the buttons, where
// Enter takes the text typed (no tab is put into it) and Escape keeps the
// comment as it was.
TEST_F(PasswordCommentDialogs, CommentIsConfirmedOrCancelledFromTheKeyboard) {
  const struct {
    Qt::Key key;
    bool confirmed;
    const char16_t* expected;
  } cases[] = {{Qt::Key_Return, true, u"키보드로 쓴 설명"}, {Qt::Key_Escape, false, u"그대로"}};
  for (const auto& c : cases) {
    QString comment = QStringLiteral("그대로");
    QString focusedAfterTab;
    ModalAnswerer answer([&](QWidget* dialog) {
      auto* memo = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"));
      // The committed text replaces the selection; without it the new words would be added to the
      // old ones and the expected text would not match.
      memo->selectAll();
      // Korean is typed through the input method, which hands over whole
      // syllables.
      QInputMethodEvent typed;
      typed.setCommitString(QStringLiteral("키보드로 쓴 설명"));
      QApplication::sendEvent(memo, &typed);
      QTest::keyClick(memo, Qt::Key_Tab);
      QWidget* focused = dialog->focusWidget();
      focusedAfterTab = focused ? focused->objectName() : QString();
      // Without a focused widget the key goes to the dialog, which avoids a null pointer; the
      // check of focusedAfterTab then reports the failure.
      QTest::keyClick(focused ? focused : dialog, c.key);
    });
    EXPECT_EQ(ShowCommentForm(QStringLiteral("압축 파일 설명 편집"), comment, QString()), c.confirmed);
    // Holds for the Escape row as well: Escape cancels even while the OK button has the focus.
    EXPECT_EQ(focusedAfterTab, QStringLiteral("Button_OK"));
    EXPECT_EQ(comment, QString::fromUtf16(c.expected));
    EXPECT_FALSE(answer.ForcedClose());
  }
}

TEST_F(PasswordCommentDialogs, CommentWithFileNameTakesItsCaption) {
  QString comment;
  QString seenTitle;
  ModalAnswerer answer([&](QWidget* dialog) {
    seenTitle = dialog->windowTitle();
    Click(dialog, QStringLiteral("Button_Cancel"));
  });
  // A file name as third argument makes the caption, and the first argument does not appear in it;
  // with an empty one, as in CommentOkReturnsEditedText, the first argument is the caption.
  ShowCommentForm(QStringLiteral("선택된 파일 설명 편집"), comment, QStringLiteral("보고서.txt"));
  EXPECT_EQ(seenTitle, QStringLiteral("보고서.txt 파일 설명..."));
}

}  // namespace
