// Draws the program's own pictures and animations into the folder given on
// the command line. Everything here is drawn from shapes; nothing is copied.
//
//   FindFolder.png  the busy animation shown while an archive opens: a
//                   magnifying glass circling over an opened folder, as a
//                   horizontal strip of equal frames.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>

namespace {

constexpr int kFindFrameWidth = 80;
constexpr int kFindFrameHeight = 50;
constexpr int kFindFrames = 12;

void DrawFolder(QPainter& p) {
  p.setPen(QPen(QColor(150, 110, 20), 1));
  p.setBrush(QColor(235, 190, 70));
  QPainterPath back;
  back.moveTo(14, 14);
  back.lineTo(28, 14);
  back.lineTo(32, 18);
  back.lineTo(58, 18);
  back.lineTo(58, 42);
  back.lineTo(14, 42);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(QColor(250, 215, 110));
  QPainterPath front;
  front.moveTo(14, 42);
  front.lineTo(20, 24);
  front.lineTo(64, 24);
  front.lineTo(58, 42);
  front.closeSubpath();
  p.drawPath(front);
}

void DrawMagnifier(QPainter& p, QPointF centre) {
  p.setPen(QPen(QColor(60, 60, 70), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(centre + QPointF(5, 5), centre + QPointF(12, 12));
  p.setPen(QPen(QColor(40, 40, 50), 2));
  p.setBrush(QColor(190, 225, 255, 200));
  p.drawEllipse(centre, 7, 7);
}

bool WriteFindFolder(const QString& folder) {
  QImage strip(kFindFrameWidth * kFindFrames, kFindFrameHeight, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (int frame = 0; frame < kFindFrames; ++frame) {
    p.save();
    p.translate(frame * kFindFrameWidth, 0);
    DrawFolder(p);
    const double angle = 2 * M_PI * frame / kFindFrames;
    DrawMagnifier(p, QPointF(38 + 14 * std::cos(angle), 26 + 8 * std::sin(angle)));
    p.restore();
  }
  p.end();
  return strip.save(folder + QStringLiteral("/FindFolder.png"), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: mkresources OUTPUT-FOLDER\n", stderr);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder) || !WriteFindFolder(folder)) {
    std::fprintf(stderr, "mkresources: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
