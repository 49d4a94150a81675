// Draws the program's own pictures and animations into the folder given on
// the command line. Everything here is drawn from shapes; nothing is copied.
//
//   FindFolder.png  the busy animation shown while an archive opens: a
//                   magnifying glass circling over an opened folder, as a
//                   horizontal strip of equal frames.
//   ExtractIcon.png the extract dialog's window icon: an open box with an
//                   arrow rising out of it.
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

bool WriteExtractIcon(const QString& folder) {
  QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 80, 30), 1.5));
  p.setBrush(QColor(205, 150, 80));
  p.drawRect(QRectF(4.5, 16.5, 23, 13));
  p.setBrush(QColor(230, 180, 110));
  p.drawPolygon(QPolygonF({QPointF(4.5, 16.5), QPointF(1.5, 11.5), QPointF(12, 11.5), QPointF(16, 16.5)}));
  p.drawPolygon(QPolygonF({QPointF(27.5, 16.5), QPointF(30.5, 11.5), QPointF(20, 11.5), QPointF(16, 16.5)}));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 120, 220));
  p.drawPolygon(QPolygonF({QPointF(16, 1), QPointF(24, 9), QPointF(19, 9), QPointF(19, 20), QPointF(13, 20),
                           QPointF(13, 9), QPointF(8, 9)}));
  p.end();
  return icon.save(folder + QStringLiteral("/ExtractIcon.png"), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: mkresources OUTPUT-FOLDER\n", stderr);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder) || !WriteFindFolder(folder) || !WriteExtractIcon(folder)) {
    std::fprintf(stderr, "mkresources: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
