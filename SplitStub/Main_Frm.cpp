/*
 * Shows the joining window and runs the join from inside the event loop. When Timer1 fires,
 * Timer1Timer calls JoinFiles on the GUI thread, and the join calls back into this form for
 * messages, questions and progress. Its calls to ProcessMessages are what let clicks and repaints
 * through while it works. A confirmed cancel only sets JoinAborted, which the join reads between
 * chunks. When JoinFiles returns, the form closes itself.
 */
#include "SplitStub/Main_Frm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QUrl>

namespace {

// QProgressBar counts in int while the join counts bytes in 64 bits, so ShowBar scales positions
// to this many steps.
constexpr int kBarSteps = 10000;

// The program's emblem: a box cut in two, drawn at 32 x 32.
QPixmap Emblem() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(90, 60, 20), 1.5));
  painter.setBrush(QColor(230, 180, 90));
  painter.drawRoundedRect(QRectF(3, 6, 12, 20), 2, 2);
  painter.drawRoundedRect(QRectF(17, 6, 12, 20), 2, 2);
  painter.setPen(QPen(QColor(40, 90, 190), 2));
  painter.drawLine(QPointF(9, 16), QPointF(23, 16));
  painter.drawLine(QPointF(19, 12), QPointF(23, 16));
  painter.drawLine(QPointF(19, 20), QPointF(23, 16));
  return pixmap;
}

}  // namespace

namespace SplitStub {

QString BoxText(const QString& Text) {
  QString text = Text;
  return text.replace(u'\r', u'\n');
}

// The pointer is taken by reference because the joiner is built after the form, which it needs as
// its user interface. Main sets the pointer later and joiner_ then sees the new value.
TMain_Form::TMain_Form(TSplitJoiner*& Joiner)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      joiner_(Joiner) {
  setObjectName(QStringLiteral("Main_Form"));
  setWindowTitle(kFormCaption);
  setFixedSize(490, 163);
  setWindowIcon(Emblem());

  Image = new QLabel(this);
  Image->setObjectName(QStringLiteral("Image"));
  Image->setGeometry(16, 14, 32, 32);
  Image->setPixmap(Emblem());
  Label1 = new QLabel(QStringLiteral("파일 합치는 중..."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(60, 14, 400, 16);
  StaticText_Msg = new QLabel(this);
  StaticText_Msg->setObjectName(QStringLiteral("StaticText_Msg"));
  StaticText_Msg->setGeometry(60, 34, 410, 16);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setGeometry(16, 62, 456, 18);
  ProgressBar->setRange(0, kBarSteps);
  ProgressBar->setTextVisible(false);
  Button1 = new QPushButton(QStringLiteral("취소"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(392, 120, 80, 25);
  Edit_Homepage = new QLineEdit(kHomepage, this);
  Edit_Homepage->setObjectName(QStringLiteral("Edit_Homepage"));
  Edit_Homepage->setGeometry(16, 126, 250, 16);
  Edit_Homepage->setReadOnly(true);
  Edit_Homepage->setFrame(false);
  Edit_Homepage->setCursor(Qt::PointingHandCursor);
  QFont link = Edit_Homepage->font();
  link.setUnderline(true);
  Edit_Homepage->setFont(link);
  QPalette palette = Edit_Homepage->palette();
  palette.setColor(QPalette::Text, Qt::blue);
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  Edit_Homepage->setPalette(palette);
  // QLineEdit has no clicked signal, so eventFilter picks up the mouse release instead.
  Edit_Homepage->installEventFilter(this);

  connect(Button1, &QPushButton::clicked, this, &TMain_Form::Button1Click);
  Timer1.setInterval(1);
  Timer1.setSingleShot(true);
  connect(&Timer1, &QTimer::timeout, this, &TMain_Form::Timer1Timer);

  // On a 1920 x 1080 screen at the origin the centres are (959, 539) and, for the 490 x 163 form,
  // (244, 81), so the form goes to (715, 458).
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

void TMain_Form::Timer1Timer() {
  Timer1.stop();
  if (joiner_) {
    joining_ = true;
    joiner_->JoinFiles();
    // Must be false again before close(), or closeEvent would take the close for a cancel and keep
    // the window open.
    joining_ = false;
  }
  close();
}

void TMain_Form::Button1Click() {
  // The box runs its own event loop inside the join's ProcessMessages call, so copying stands
  // still until it is answered. Yes only sets the flag; the join stops at its next check.
  if (QMessageBox::question(this, kJoinTitle, QStringLiteral("취소하시겠습니까?"),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes &&
      joiner_)
    joiner_->JoinAborted = true;
}

void TMain_Form::Edit_HomepageClick() { QDesktopServices::openUrl(QUrl(Edit_Homepage->text())); }

bool TMain_Form::eventFilter(QObject* watched, QEvent* event) {
  // The release is still passed on, so the field handles it as usual.
  if (watched == Edit_Homepage && event->type() == QEvent::MouseButtonRelease) Edit_HomepageClick();
  return QWidget::eventFilter(watched, event);
}

// Closing the window while the join runs is a cancel; the join closes the
// window when it has stopped.
void TMain_Form::closeEvent(QCloseEvent* event) {
  if (!joining_) return QWidget::closeEvent(event);
  event->ignore();
  Button1Click();
}

void TMain_Form::ShowJoinMessage(const QString& Text) { QMessageBox::information(this, kJoinCaption, BoxText(Text)); }

void TMain_Form::ShowWarning(const QString& Text) { QMessageBox::warning(this, kJoinCaption, BoxText(Text)); }

void TMain_Form::ShowError(const QString& Text) {
  QMessageBox box(QMessageBox::NoIcon, kJoinTitle, BoxText(Text), QMessageBox::Ok, this);
  box.exec();
}

TJoinAnswer TMain_Form::AskAbortRetryIgnore(const QString& Text) {
  const auto answer = QMessageBox::warning(this, kJoinCaption, BoxText(Text),
                                           QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
  if (answer == QMessageBox::Retry) return TJoinAnswer::Retry;
  if (answer == QMessageBox::Ignore) return TJoinAnswer::Ignore;
  // Whatever ends the box other than Retry or Ignore counts as Abort.
  return TJoinAnswer::Abort;
}

void TMain_Form::SetMessage(const QString& Text) { StaticText_Msg->setText(Text); }

void TMain_Form::SetProgressMax(int64_t Max) {
  max_ = Max;
  ShowBar();
}

void TMain_Form::SetProgressPosition(int64_t Position) {
  position_ = Position;
  ShowBar();
}

void TMain_Form::ShowBar() {
  // Position 1,500,000,000 of 3,000,000,000 gives 0.5 and so step 5000. A maximum of 0 shows an
  // empty bar instead of dividing by zero.
  const double part = max_ > 0 ? double(std::clamp<int64_t>(position_, 0, max_)) / double(max_) : 0.0;
  ProgressBar->setValue(int(part * kBarSteps));
}

void TMain_Form::ProcessMessages() { QCoreApplication::processEvents(); }

void TMain_Form::Pause(int Milliseconds) {
  // The sleep blocks the GUI thread; events that arrive meanwhile are handled right after it.
  QThread::msleep(Milliseconds);
  ProcessMessages();
}

}  // namespace SplitStub
