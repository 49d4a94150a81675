/*
 * Asks whether an existing file should be replaced, showing size and date of the old and the new
 * one. ShowExchangeForm builds the form, Fill puts the texts and pictures in, and the modal run
 * returns the result that ended it. Each button passes its own mr value to done, while Escape or
 * closing the window arrives at reject, which gives mrCancel. The functions that make the label
 * texts stand outside the class and need no form.
 */
#include "Exe/UserInterface/Form_Exchange.h"

#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/UserInterface/DialogSupport.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kIconBox = 32;

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

QLabel* IconBox(QWidget* parent, const char* name) {
  QLabel* box = NamedLabel(parent, name);
  box->setFixedSize(kIconBox, kIconBox);
  return box;
}

// The icon drawn at the top-left of a box filled with the button face.
QPixmap IconPicture(const QIcon& icon, int iconSize, const QColor& face) {
  // A new QPixmap holds undefined pixels, so it is filled first. With a 16 pixel icon the rest of
  // the 32 pixel box keeps the face colour.
  QPixmap picture(kIconBox, kIconBox);
  picture.fill(face);
  QPainter painter(&picture);
  icon.paint(&painter, QRect(0, 0, iconSize, iconSize));
  return picture;
}

}  // namespace

QString ExchangeSizeText(int64_t Size) {
  if (Size == 0) return QString();
  return FormatWithString(QStringLiteral("%s Byte"), FormatThousands(Size));
}

// Short date and long time as the Korean desktop writes them:
// "yyyy-MM-dd 오전|오후 h:mm:ss".
QString ExchangeDateText(TDateTime Date) {
  if (Date == 0) return QString();
  const TDateTimeParts parts = SplitDateTime(Date);
  // A value other than 0 can still yield no valid date; the label then stays empty too.
  if (!parts.Date.isValid()) return QString();
  const int hour = parts.Time.hour();
  // The hour is written on the 12-hour clock without padding, minutes and seconds get two digits:
  // 00:05:09 becomes "오전 12:05:09" and 13:05:09 becomes "오후 1:05:09". The first arg call fills the
  // date and the half of the day together; each later call takes the lowest marker left.
  return QStringLiteral("%1 %2 %3:%4:%5")
      .arg(parts.Date.toString(QStringLiteral("yyyy-MM-dd")),
           hour < 12 ? QStringLiteral("오전") : QStringLiteral("오후"))
      .arg(hour % 12 == 0 ? 12 : hour % 12)
      .arg(parts.Time.minute(), 2, 10, QLatin1Char('0'))
      .arg(parts.Time.second(), 2, 10, QLatin1Char('0'));
}

QString ExchangeMessageText(const QString& Format, const QString& FileName) {
  return FormatWithString(Format, LocalNamePart(FileName));
}

// CustomizeWindowHint with only the title hint asks for a caption without a close box, which
// leaves the buttons and Escape as the usual ways out.
TExchange_Form::TExchange_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("Exchange_Form"));
  setWindowTitle(QStringLiteral("파일 바꾸기 확인"));
  ApplyDialogFont(this);

  Image1 = IconBox(this, "Image1");
  Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kIconBox, kIconBox));
  // The text with "%s" only holds the place until Fill sets the real message; the same goes for
  // the two size labels.
  Label_Msg = NamedLabel(this, "Label_Msg", QStringLiteral("이 압축 파일 안에 이미 '%s' 파일이 있습니다."));
  Label_Msg->setWordWrap(true);
  Label2 = NamedLabel(this, "Label2", QStringLiteral("기존 파일을"));
  Image_Icon1 = IconBox(this, "Image_Icon1");
  Label_Size1 = NamedLabel(this, "Label_Size1", QStringLiteral("%s Byte"));
  Label_Date1 = NamedLabel(this, "Label_Date1");
  Label5 = NamedLabel(this, "Label5", QStringLiteral("이 파일로 바꾸시겠습니까?"));
  Image_Icon2 = IconBox(this, "Image_Icon2");
  Label_Size2 = NamedLabel(this, "Label_Size2", QStringLiteral("%s Byte"));
  Label_Date2 = NamedLabel(this, "Label_Date2");

  auto* grid = new QGridLayout;
  grid->addWidget(Image1, 0, 0, Qt::AlignTop);
  grid->addWidget(Label_Msg, 0, 1, 1, 2);
  grid->addWidget(Label2, 1, 1, 1, 2);
  grid->addWidget(Image_Icon1, 2, 1, 2, 1, Qt::AlignTop);
  grid->addWidget(Label_Size1, 2, 2);
  grid->addWidget(Label_Date1, 3, 2);
  grid->addWidget(Label5, 4, 1, 1, 2);
  grid->addWidget(Image_Icon2, 5, 1, 2, 1, Qt::AlignTop);
  grid->addWidget(Label_Size2, 5, 2);
  grid->addWidget(Label_Date2, 6, 2);
  grid->setColumnStretch(2, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  Button_Yes = AddResultButton(QStringLiteral("예(&Y)"), mrYes);
  Button_Yes->setObjectName(QStringLiteral("Button_Yes"));
  Button1 = AddResultButton(QStringLiteral("전부 예(&A)"), mrYesToAll);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button_No = AddResultButton(QStringLiteral("아니오(&N)"), mrNo);
  Button_No->setObjectName(QStringLiteral("Button_No"));
  Button2 = AddResultButton(QStringLiteral("취소"), mrCancel);
  Button2->setObjectName(QStringLiteral("Button2"));
  for (QPushButton* button : {Button_Yes, Button1, Button_No, Button2}) buttons->addWidget(button);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(400);
  // AddResultButton turned autoDefault off, so moving the focus makes no other button the default
  // and "예" stays it.
  Button_Yes->setDefault(true);
}

QPushButton* TExchange_Form::AddResultButton(const QString& caption, int32_t result) {
  auto* button = new QPushButton(caption, this);
  button->setAutoDefault(false);
  // done closes the dialog and makes result the value that exec returns.
  connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
  return button;
}

void TExchange_Form::Fill(const QString& Format, const QString& FileName, const TSystemImageList* Images,
                          int64_t ExistingSize, TDateTime ExistingDate, int64_t NewSize,
                          TDateTime NewDate) {
  Label_Msg->setText(ExchangeMessageText(Format, FileName));
  Label_Size1->setText(ExchangeSizeText(ExistingSize));
  Label_Date1->setText(ExchangeDateText(ExistingDate));
  Label_Size2->setText(ExchangeSizeText(NewSize));
  Label_Date2->setText(ExchangeDateText(NewDate));
  // Without an image list the texts are set all the same and both icon boxes stay empty.
  if (!Images) return;
  const bool realFile = QFileInfo(FileName).isFile();
  // Both files go by the same name here, so one picture serves for both.
  const QIcon icon = Images->Icon(GetFileIconIndex(FileName, realFile, /*OpenIcon=*/false));
  const QPixmap picture = IconPicture(icon, Images->IconSize(), palette().color(QPalette::Button));
  Image_Icon1->setPixmap(picture);
  Image_Icon2->setPixmap(picture);
}

// F4 is swallowed so that Alt+F4 cannot end the question; only the buttons do.
void TExchange_Form::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F4) {
    event->accept();
    return;
  }
  // Escape goes on to QDialog, which calls the virtual reject below and so answers mrCancel.
  QDialog::keyPressEvent(event);
}

// Escape or closing the window stops the operation like "취소".
void TExchange_Form::reject() { done(mrCancel); }

int32_t ShowExchangeForm(const QString& Format, const QString& FileName, const TSystemImageList* Images,
                         int64_t ExistingSize, TDateTime ExistingDate, int64_t NewSize,
                         TDateTime NewDate) {
  TExchange_Form form;
  // Filling comes before the run, so the fixed-size layout is measured with the final texts.
  form.Fill(Format, FileName, Images, ExistingSize, ExistingDate, NewSize, NewDate);
  return ExecCentered(form);
}
