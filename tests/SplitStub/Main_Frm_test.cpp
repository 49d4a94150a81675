// The joining program's window: its controls, the 64-bit progress on the
// bar, and cancel through the button or the window's close box.
#include "SplitStub/Main_Frm.h"
#include "TestKit/UiTestKit.h"

#include <QMessageBox>

#include <memory>

using namespace UiTestKit;
using SplitStub::TMain_Form;

namespace {

class SplitStubForm : public UiTest {};

// Presses the button of the next message box.
std::unique_ptr<ModalAnswerer> AnswerNextBox(QMessageBox::StandardButton button) {
  return std::make_unique<ModalAnswerer>([button](QWidget* widget) {
    if (auto* box = qobject_cast<QMessageBox*>(widget)) box->button(button)->click();
  });
}

TEST_F(SplitStubForm, ShowsTheJoinWindow) {
  TSplitJoiner* joiner = nullptr;
  TMain_Form form(joiner);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Mofra 분할 파일 합치기...."));
  EXPECT_EQ(form.size(), QSize(490, 163));
  EXPECT_EQ(form.Label1->text(), QStringLiteral("파일 합치는 중..."));
  EXPECT_EQ(form.Button1->text(), QStringLiteral("취소"));
  EXPECT_EQ(form.ProgressBar->width(), 456);
  EXPECT_TRUE(form.Edit_Homepage->isReadOnly());
  EXPECT_TRUE(form.Edit_Homepage->font().underline());
  EXPECT_EQ(form.Timer1.interval(), 1);
  form.SetMessage(QStringLiteral("movie.avi.002 파일 합치는 중..."));
  EXPECT_EQ(form.StaticText_Msg->text(), QStringLiteral("movie.avi.002 파일 합치는 중..."));
}

// Positions beyond 32 bits still fill the bar in proportion.
TEST_F(SplitStubForm, ProgressBarTakesSixtyFourBitPositions) {
  TSplitJoiner* joiner = nullptr;
  TMain_Form form(joiner);
  form.SetProgressMax(int64_t(6) << 32);
  form.SetProgressPosition(int64_t(3) << 32);
  EXPECT_EQ(form.ProgressPosition(), int64_t(3) << 32);
  EXPECT_EQ(form.ProgressBar->value(), form.ProgressBar->maximum() / 2);
  form.SetProgressPosition(int64_t(6) << 32);
  EXPECT_EQ(form.ProgressBar->value(), form.ProgressBar->maximum());
}

// "취소" asks first; only Yes stops the join.
TEST_F(SplitStubForm, CancelAsksBeforeStopping) {
  TestKit::TempDir dir;
  TSplitJoiner* joiner = nullptr;
  TMain_Form form(joiner);
  TSplitJoiner join(form, QString::fromStdString(dir.file("a.exe")), 0);
  joiner = &join;
  for (const auto& [button, stops] : {std::pair{QMessageBox::No, false}, std::pair{QMessageBox::Yes, true}}) {
    const auto answerer = AnswerNextBox(button);
    form.Button1->click();
    EXPECT_TRUE(answerer->Answered());
    EXPECT_EQ(answerer->SeenTitle(), QStringLiteral("Mofra 분할 파일 합치기..."));
    EXPECT_EQ(join.JoinAborted, stops);
  }
}

// The questions about a later piece: the three buttons give the three
// answers; the text's "\r" breaks show as line breaks.
TEST_F(SplitStubForm, PieceQuestionsMapTheirButtons) {
  TSplitJoiner* joiner = nullptr;
  TMain_Form form(joiner);
  const struct {
    QMessageBox::StandardButton button;
    TJoinAnswer answer;
  } cases[] = {{QMessageBox::Abort, TJoinAnswer::Abort},
               {QMessageBox::Retry, TJoinAnswer::Retry},
               {QMessageBox::Ignore, TJoinAnswer::Ignore}};
  for (const auto& c : cases) {
    QString text;
    const auto answerer = std::make_unique<ModalAnswerer>([&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box) return;
      text = box->text();
      box->button(c.button)->click();
    });
    EXPECT_EQ(form.AskAbortRetryIgnore(QStringLiteral("a.002 파일이 손상되었습니다.\r\r다시")), c.answer);
    EXPECT_EQ(answerer->SeenTitle(), QStringLiteral("파일 합치기..."));
    EXPECT_EQ(text, QStringLiteral("a.002 파일이 손상되었습니다.\n\n다시"));
  }
}

}  // namespace
