#include "Exe/UserInterface/Form_Error.h"

#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_Main.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QMessageBox::StandardButton Ask(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
  QApplication::beep();
  QMessageBox box(icon, ProductName, FormatMessageText(text), buttons);
  OwnToQuestionOwner(box);
  ApplyDialogFont(&box);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

TError_Form::TError_Form() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Error_Form"));
  setWindowTitle(QStringLiteral("오류"));
  ApplyDialogFont(this);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // One line per failed entry, never wrapped; the tab between the name and
  // the message is a small gap.
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setTabStopDistance(Memo->fontMetrics().horizontalAdvance(QStringLiteral("    ")));
  auto* ok = new QPushButton(QStringLiteral("확인"), this);
  ok->setObjectName(QStringLiteral("Button_OK"));
  connect(ok, &QPushButton::clicked, this, &QDialog::close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo, 1);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  resize(kMinimumWidth, 240);
  connect(this, &QDialog::finished, this, [] { ErrorList().Clear(); });
}

void TError_Form::ShowLines(const TErrorList& List) {
  Memo->setPlainText(List.Lines().join(u'\n'));
  FitWidthToLines();
  ShowStartsOfTheLastLines();
}

// A hidden window is laid out at its size only as it shows (a window shown
// before keeps its last size until then): the text is placed again there.
void TError_Form::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  ShowStartsOfTheLastLines();
}

// The last lines show, each from its start, where the entry's name stands.
void TError_Form::ShowStartsOfTheLastLines() {
  Memo->moveCursor(QTextCursor::End);
  Memo->moveCursor(QTextCursor::StartOfBlock);
  Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
  Memo->horizontalScrollBar()->setValue(0);
}

// As wide as the longest line (at least the first size, at most most of
// the screen; a longer line scrolls).
void TError_Form::FitWidthToLines() {
  const QFontMetrics metrics = Memo->fontMetrics();
  const qreal tab = Memo->tabStopDistance();
  int widest = 0;
  for (QTextBlock block = Memo->document()->begin(); block.isValid(); block = block.next()) {
    int width = 0;
    for (const QString& part : block.text().split(u'\t')) {
      if (width > 0) width = int((int(width / tab) + 1) * tab);
      width += metrics.horizontalAdvance(part);
    }
    widest = std::max(widest, width);
  }
  // The text's frame and scroll bar as the window lays them out (its
  // viewport is sized only once the window is shown).
  layout()->activate();
  const int chrome = width() - Memo->contentsRect().width() + Memo->verticalScrollBar()->sizeHint().width();
  int wanted = std::max(kMinimumWidth, widest + chrome + 2 * int(Memo->document()->documentMargin()) + 8);
  const int largest = this->screen() ? this->screen()->availableGeometry().width() * 9 / 10 : wanted;
  // Lines wider than that scroll sideways: the scroll bar stands from the
  // start, so that the text is placed for the height it leaves.
  Memo->setHorizontalScrollBarPolicy(wanted > largest ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  resize(std::min(wanted, largest), height());
}

void TDialogNotifier::ShowInformation(const QString& Text) {
  Ask(QMessageBox::Information, Text, QMessageBox::Ok);
}

bool TDialogNotifier::AskYesNo(const QString& Text) {
  return Ask(QMessageBox::Question, Text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

int32_t TDialogNotifier::AskAbortRetryIgnore(const QString& Text) {
  switch (Ask(QMessageBox::Critical, Text, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore)) {
    case QMessageBox::Retry:
      return idRetry;
    case QMessageBox::Ignore:
      return idIgnore;
    default:
      return idAbort;
  }
}

bool TDialogNotifier::AskYesNoPlain(const QString& Text) {
  return Ask(QMessageBox::NoIcon, Text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TDialogNotifier::ShowErrorWindow(const TErrorList& List) {
  if (!errorForm_) errorForm_ = new TError_Form;
  errorForm_->ShowLines(List);
  CenterForm(errorForm_);
  if (MainForm() && MainForm() == MainFormInstance())
    errorForm_->show();
  else
    errorForm_->exec();
}

void TDialogNotifier::CloseErrorWindow() {
  if (errorForm_) errorForm_->close();
}

TDialogNotifier& DialogNotifier() {
  static TDialogNotifier notifier;
  return notifier;
}
