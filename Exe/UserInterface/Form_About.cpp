/*
 * Shows a single about window with a painted picture, the version and a clickable homepage
 * address. ShowAboutForm creates the form on demand and keeps it in a static QPointer; closing the
 * form deletes it, which nulls that pointer, so the next call builds a new one while a call during
 * its life only brings it forward. The other two functions reach the form through the same holder.
 */
#include "Exe/UserInterface/Form_About.h"

#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Widget.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {

QPointer<TAbout_Form>& AboutHolder() {
  static QPointer<TAbout_Form> form;
  return form;
}

// The program's picture: its name over a soft band.
QPixmap ProgramPicture(const QSize& Size) {
  QPixmap picture(Size);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, Size.width(), Size.height());
  band.setColorAt(0, QColor(222, 236, 250));
  band.setColorAt(1, QColor(180, 210, 240));
  painter.setPen(Qt::NoPen);
  painter.setBrush(band);
  // The inset of 2 leaves a white rim, so a 453 by 198 picture holds a band of 449 by 194.
  painter.drawRoundedRect(QRect(QPoint(0, 0), Size).adjusted(2, 2, -2, -2), 18, 18);
  QFont font = painter.font();
  font.setPixelSize(Size.height() / 3);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(40, 80, 140));
  painter.drawText(picture.rect(), Qt::AlignCenter, ProductName + u' ' + ProductVersion);
  return picture;
}

QLabel* GreyLabel(QWidget* parent, const char* name, const QPoint& place) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  // Only the position is set here; the caller has to call adjustSize once font and text are in
  // place.
  label->move(place);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::gray);
  label->setPalette(palette);
  return label;
}

}  // namespace

TAbout_Form::TAbout_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("About_Form"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  // Closing deletes the form, so it must be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(600, 400);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::gray);
  setPalette(palette);
  setAutoFillBackground(true);
  ApplyDialogFont(this);
  setWindowTitle(ProductName + u' ' + ProductVersion);

  Image = new QLabel(this);
  Image->setObjectName(QStringLiteral("Image"));
  Image->setGeometry(74, 48, 453, 198);
  Image->setPixmap(ProgramPicture(Image->size()));

  QFont tahoma = font();
  tahoma.setFamily(QStringLiteral("Tahoma"));
  const QString address = QString::fromUtf16(kHomepageAddress);
  Label_Homepage = GreyLabel(this, "Label_Homepage", QPoint(64, 286));
  Label_Homepage->setFont(tahoma);
  Label_Homepage->setText(address);
  // Label_HomepageClick opens the tool tip's text, so the tip must stay the bare address.
  Label_Homepage->setToolTip(address);
  Label_Homepage->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so eventFilter watches for the mouse release instead.
  Label_Homepage->installEventFilter(this);
  Label_Version = GreyLabel(this, "Label_Version", QPoint(64, 305));
  Label_Version->setFont(tahoma);
  Label_Version->setText(GetVersionText());
  Label_Info = GreyLabel(this, "Label_Info", QPoint(64, 328));
  Label_Info->setText(QStringLiteral("이 프로그램은 개인과 회사 모두 무료로 사용할 수 있습니다."));
  for (QLabel* label : {Label_Homepage, Label_Version, Label_Info}) label->adjustSize();

  Button = new QPushButton(QStringLiteral("확인"), this);
  Button->setObjectName(QStringLiteral("Button"));
  Button->setDefault(true);
  Button->move(250, 355);
  connect(Button, &QPushButton::clicked, this, &QWidget::close);
  CenterForm(this);
}

TAbout_Form::~TAbout_Form() = default;

void TAbout_Form::Label_HomepageClick() { OpenHomepage(Label_Homepage->toolTip()); }

bool TAbout_Form::eventFilter(QObject* watched, QEvent* event) {
  // A release of any mouse button counts, and the event still goes on to the base filter.
  if (watched == Label_Homepage && event->type() == QEvent::MouseButtonRelease) Label_HomepageClick();
  return QDialog::eventFilter(watched, event);
}

void ShowAboutForm() {
  QPointer<TAbout_Form>& form = AboutHolder();
  if (!form) form = new TAbout_Form(MainWidget());
  form->show();
  form->raise();
  form->activateWindow();
}

// Null before the first show and again after the form has been closed.
TAbout_Form* AboutFormInstance() { return AboutHolder().data(); }

// Deleting null does nothing, so this may be called when no form is open, and more than once.
void FreeAboutForm() { delete AboutHolder().data(); }
