#include "Exe/UserInterface/TimerAnimate.h"

#include <QImageReader>
#include <QPainter>

namespace {
constexpr int kFrameWidth = 80;  // the strip holds square-cornered frames of this width
}

QList<QPixmap> FindFolderFrames() { return StripFrames(QStringLiteral(":/FindFolder.png"), kFrameWidth); }

QList<QPixmap> StripFrames(const QString& Resource, int frameWidth) {
  // Our pictures are PNG: read as such at once, without first asking every
  // installed image plugin whether it reads them (which loads each plugin).
  QImageReader reader(Resource, "png");
  reader.setAutoDetectImageFormat(false);
  const QImage strip = reader.read();
  QList<QPixmap> frames;
  for (int x = 0; x + frameWidth <= strip.width(); x += frameWidth)
    frames.append(QPixmap::fromImage(strip.copy(x, 0, frameWidth, strip.height())));
  return frames;
}

TTimerAnimate::TTimerAnimate(QWidget* parent) : QWidget(parent), frames_(FindFolderFrames()) {
  setObjectName(QStringLiteral("TimerAnimate"));
  Timer.setInterval(kDelayMs);
  Timer.setSingleShot(true);
  connect(&Timer, &QTimer::timeout, this, &TTimerAnimate::Appear);
  frameTimer_.setInterval(kFrameMs);
  connect(&frameTimer_, &QTimer::timeout, this, &TTimerAnimate::NextFrame);
  resize(sizeHint());
  hide();
}

QSize TTimerAnimate::sizeHint() const {
  return frames_.isEmpty() ? QSize(kFrameWidth, kFrameWidth) : frames_.first().size();
}

void TTimerAnimate::Start() { Timer.start(); }

void TTimerAnimate::Stop() {
  Timer.stop();
  frameTimer_.stop();
  hide();
}

// The delay has passed: play on the window colour, above the list.
void TTimerAnimate::Appear() {
  Timer.stop();
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  frame_ = 0;
  frameTimer_.start();
  show();
  raise();
}

void TTimerAnimate::NextFrame() {
  if (frames_.isEmpty()) return;
  frame_ = (frame_ + 1) % int(frames_.size());
  update();
}

void TTimerAnimate::paintEvent(QPaintEvent*) {
  if (frames_.isEmpty()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, frames_[frame_]);
}
