/*
 * Asks what to do with a dropped archive by three tool buttons in a dialog of fixed size. Each
 * button carries one dq value as its tag; a click stores the tag and ends the dialog, and
 * ShowDropQuery then reads it from the form before the form goes away.
 */
#include "Exe/UserInterface/Form_DropQuery.h"

#include "Exe/UserInterface/DialogSupport.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kPanelHeight = 71;
constexpr QSize kButtonSize(123, 20);
// Room left of and right of the tool bar, together.
constexpr int kSideRoom = 40;

}  // namespace

TDropQuery_Form::TDropQuery_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DropQuery_Form"));
  setWindowTitle(QStringLiteral("파일 떨궈놓기"));
  ApplyDialogFont(this);

  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  Panel->setFixedHeight(kPanelHeight);
  ToolBar = new QToolBar(Panel);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolBar->setMovable(false);
  ToolButton1 = AddButton("ToolButton1", QStringLiteral("압축 열기"), QStyle::SP_DialogOpenButton, dqOpen);
  ToolButton2 = AddButton("ToolButton2", QStringLiteral("현재 파일에 추가하기"), QStyle::SP_FileDialogNewFolder, dqAdd);
  ToolButton3 = AddButton("ToolButton3", QStringLiteral("취소"), QStyle::SP_DialogCancelButton, dqCancel);

  // The tool bar sits centred in the panel with 20 pixels on either side.
  auto* row = new QHBoxLayout(Panel);
  row->setContentsMargins(kSideRoom / 2, 0, kSideRoom / 2, 0);
  row->addWidget(ToolBar, 0, Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QToolButton* TDropQuery_Form::AddButton(const char* name, const QString& caption, int icon, uint8_t tag) {
  auto* button = new QToolButton(ToolBar);
  button->setObjectName(QLatin1String(name));
  button->setText(caption);
  button->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setMinimumSize(kButtonSize);
  // tag is captured by value, since the click comes after this call has returned.
  connect(button, &QToolButton::clicked, this, [this, tag] { Button_AddClick(tag); });
  ToolBar->addWidget(button);
  return button;
}

void TDropQuery_Form::Button_AddClick(uint8_t Tag) {
  answer_ = Tag;
  // The result says only that a button was clicked, the answer itself travels in answer_: as a
  // dialog result dqOpen, which is 0, could not be told from QDialog::Rejected.
  done(1);
}

uint8_t ShowDropQuery() {
  TDropQuery_Form form(MainWidget());
  // Escape ends with 0 and gives dqCancel here; the "취소" button ends with 1 and gives dqCancel
  // through its tag.
  return ExecCentered(form) == 1 ? form.Answer() : uint8_t{dqCancel};
}
