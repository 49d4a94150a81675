// The program's message boxes and error window behind the model's
// notifications.
#include "Exe/UserInterface/Form_Error.h"
#include "TestKit/UiTestKit.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>

#include <functional>
#include <iterator>

using namespace UiTestKit;

namespace {

class MessageBoxes : public UiTest {
 protected:
  MessageBoxes() { SetNotifier(&DialogNotifier()); }
  ~MessageBoxes() override { ResetNotifications(); }

  // Forty error lines far wider than the screen.
  static void AddWideLines() {
    for (int n = 0; n < 40; ++n)
      AddErrorLine(QStringLiteral("<%1 ").arg(n) + QString(400, u'깊') + QStringLiteral(".txt>\t파일을 생성할 수 없습니다."));
  }

  // Where the error window's text stood when it showed.
  struct TScrollBars {
    int Horizontal = -1, HorizontalMaximum = 0, Vertical = -1, VerticalMaximum = 0;
  };

  // Shows the error list, reads its scroll bars as it shows and closes it
  // with OK.
  static TScrollBars ShowErrorListAndReadItsScrollBars() {
    TScrollBars bars;
    ModalAnswerer answer([&](QWidget* dialog) {
      auto* memo = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"));
      bars = {memo->horizontalScrollBar()->value(), memo->horizontalScrollBar()->maximum(),
              memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum()};
      Click(dialog, QStringLiteral("Button_OK"));
    });
    ShowErrorList();
    EXPECT_TRUE(answer.Answered());
    return bars;
  }
};

TEST_F(MessageBoxes, InformationIsLaidOutWideAndAnswersComeFromTheButtons) {
  QString shown;
  {
    ModalAnswerer answer([&](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      ASSERT_NE(box, nullptr);
      shown = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    ShowInformation(QStringLiteral("파일을 열 수 없습니다."));
  }
  EXPECT_EQ(shown, FormatMessageText(QStringLiteral("파일을 열 수 없습니다.")));

  const struct {
    QMessageBox::StandardButton button;
    bool yes;
  } answers[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}};
  for (const auto& a : answers) {
    ModalAnswerer answer([&](QWidget* dialog) { qobject_cast<QMessageBox*>(dialog)->button(a.button)->click(); });
    EXPECT_EQ(AskYesNo(QStringLiteral("계속할까요?")), a.yes);
  }
  ModalAnswerer retry([](QWidget* dialog) { qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Retry)->click(); });
  EXPECT_EQ(AskAbortRetryIgnore(QStringLiteral("다음 조각이 없습니다.")), idRetry);
}

// Without the main window as main form the error window is modal; closing it
// empties the list.
TEST_F(MessageBoxes, ErrorWindowShowsTheLinesAndClosingEmptiesThem) {
  CloseErrorList();
  AddErrorLine(QStringLiteral("<a.txt> 파일을 풀던 중 오류가 발생했습니다."));
  AddErrorLine(QStringLiteral("<b.txt> 파일을 생성할 수 없습니다."));
  QString title, text;
  ModalAnswerer answer([&](QWidget* dialog) {
    title = dialog->windowTitle();
    text = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->toPlainText();
    Click(dialog, QStringLiteral("Button_OK"));
  });
  ShowErrorList();
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(title, QStringLiteral("오류"));
  EXPECT_TRUE(text.contains(QStringLiteral("<a.txt> 파일을 풀던 중 오류가 발생했습니다.")));
  EXPECT_TRUE(text.contains(QStringLiteral("<b.txt> 파일을 생성할 수 없습니다.")));
  EXPECT_TRUE(ErrorList().IsEmpty());
}

// Long lines with their folders inside the archive make the window wide
// enough for each to stand on one line; the tab is a small gap.
TEST_F(MessageBoxes, ErrorWindowIsWideEnoughForItsLines) {
  CloseErrorList();
  const QString longest = QStringLiteral("<2024년 자료/회의록/3분기/결과 보고_최종 수정본 (사본).hwp>\t파일이 손상되었습니다.");
  AddErrorLine(QStringLiteral("<a.txt>\t파일을 생성할 수 없습니다."));
  AddErrorLine(longest);
  int viewport = 0, lineWidth = 0, lineCount = 0, blockCount = 0;
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* memo = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"));
    viewport = memo->viewport()->width();
    lineWidth = int(memo->fontMetrics().horizontalAdvance(QString(longest).replace(u'\t', QStringLiteral("    "))));
    lineCount = memo->document()->lineCount();
    blockCount = memo->document()->blockCount();
    EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);
    Click(dialog, QStringLiteral("Button_OK"));
  });
  ShowErrorList();
  EXPECT_TRUE(answer.Answered());
  EXPECT_GE(viewport, lineWidth);
  EXPECT_LE(viewport, lineWidth + 60);  // no wide empty band right of the lines
  EXPECT_EQ(lineCount, blockCount);  // nothing wrapped
}

// Lines wider than the screen scroll sideways; the window opens on the last
// lines from their start, where the names stand.
TEST_F(MessageBoxes, ErrorWindowWiderThanTheScreenShowsTheStartsOfTheLastLines) {
  CloseErrorList();
  AddWideLines();
  const TScrollBars bars = ShowErrorListAndReadItsScrollBars();
  EXPECT_GT(bars.HorizontalMaximum, 0);
  EXPECT_EQ(bars.Horizontal, 0);
  EXPECT_GT(bars.VerticalMaximum, 0);
  EXPECT_EQ(bars.Vertical, bars.VerticalMaximum);
}

// The window keeps its size between two runs' errors: opened again, for
// lines that scroll sideways after lines that did not, or after such lines,
// it shows the last lines from their start as the first time.
TEST_F(MessageBoxes, ErrorWindowOpenedAgainShowsTheStartsOfTheLastLines) {
  const auto shortLines = [] { AddErrorLine(QStringLiteral("<a.txt>\t파일을 생성할 수 없습니다.")); };
  const std::function<void()> runs[] = {shortLines, AddWideLines, AddWideLines, shortLines, AddWideLines};
  CloseErrorList();
  for (size_t run = 0; run < std::size(runs); ++run) {
    SCOPED_TRACE(run);
    runs[run]();
    const TScrollBars bars = ShowErrorListAndReadItsScrollBars();
    EXPECT_EQ(bars.Horizontal, 0);
    EXPECT_EQ(bars.Vertical, bars.VerticalMaximum);
  }
}

}  // namespace
