// The drop question: each button's answer, and Escape or the close box
// answering "cancel".
#include "Exe/UserInterface/Form_DropQuery.h"
#include "TestKit/UiTestKit.h"

#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace UiTestKit;

namespace {

// Runs the drop question both as a modal dialog and as a bare form. ShowDropQuery blocks until the
// dialog closes, so a ModalAnswerer has to exist before the call; its function then clicks,
// presses Escape or closes from inside.
class DropQuery : public UiTest {};

TEST_F(DropQuery, EachButtonGivesItsAnswer) {
  const struct {
    const char* button;
    uint8_t answer;
  } cases[] = {{"ToolButton1", dqOpen}, {"ToolButton2", dqAdd}, {"ToolButton3", dqCancel}};
  for (const auto& c : cases) {
    QString caption;
    ModalAnswerer answer([&](QWidget* dialog) {
      auto* button = Child<QToolButton>(dialog, QLatin1String(c.button));
      // Read before the click, which ends the dialog.
      caption = button->text();
      button->click();
    });
    EXPECT_EQ(ShowDropQuery(), c.answer) << c.button;
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(answer.SeenTitle(), QStringLiteral("파일 떨궈놓기"));
    EXPECT_FALSE(caption.isEmpty());
  }
}

TEST_F(DropQuery, EscapeAndCloseBoxCancel) {
  for (bool escape : {true, false}) {
    ModalAnswerer answer([&](QWidget* dialog) {
      if (escape)
        QTest::keyClick(dialog, Qt::Key_Escape);
      else
        dialog->close();
    });
    EXPECT_EQ(ShowDropQuery(), dqCancel) << (escape ? "Escape" : "close box");
    // Shows that the cancel came from a dialog that really opened, not from a call that returned
    // early.
    EXPECT_TRUE(answer.Answered());
  }
}

TEST_F(DropQuery, ButtonsCarryTheirCaptionsInOrder) {
  TDropQuery_Form form;
  EXPECT_EQ(form.ToolButton1->text(), QStringLiteral("압축 열기"));
  EXPECT_EQ(form.ToolButton2->text(), QStringLiteral("현재 파일에 추가하기"));
  EXPECT_EQ(form.ToolButton3->text(), QStringLiteral("취소"));
  // Cancel is the answer before any button is pressed.
  EXPECT_EQ(form.Answer(), dqCancel);
  form.adjustSize();
  EXPECT_EQ(form.height(), 71);
  // The tool bar stands centred with 20 pixels beside it.
  EXPECT_GE(form.width(), form.ToolBar->sizeHint().width() + 40);
}

}  // namespace
