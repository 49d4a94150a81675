// Draws the program's own progress-widget skin "mofra" into a folder: a
// translucent rounded body, labels, a tile bar, cancel, minimise and test
// buttons in their four states, and one small animation per progress mode.
// Usage: mkwidgetskin FOLDER
#include "Resources/Generator/Bmp32.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The body image and the preview scaling follow these two, but the groove in Body and the
// positions in kProperties are plain numbers that have to be changed by hand.
constexpr int kWidth = 320, kHeight = 112;

QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so without this fill the areas no drawing touches
  // would contain garbage instead of being see-through.
  image.fill(Qt::transparent);
  return image;
}

QImage Drawn(int w, int h, const std::function<void(QPainter&)>& draw) {
  QImage image = Blank(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return image;
}

QImage Body() {
  return Drawn(kWidth, kHeight, [](QPainter& p) {
    QLinearGradient fill(0, 0, 0, kHeight);
    fill.setColorAt(0, QColor(40, 60, 96, 235));
    fill.setColorAt(1, QColor(16, 24, 44, 215));
    QPainterPath outline;
    // The one-pixel inset leaves room for the border: half of the 1.5 pen reaches 0.75 outwards,
    // so it ends 0.25 inside the image and isn't clipped.
    outline.addRoundedRect(QRectF(1, 1, kWidth - 2, kHeight - 2), 14, 14);
    p.fillPath(outline, fill);
    p.setPen(QPen(QColor(150, 190, 255, 200), 1.5));
    p.drawPath(outline);
    // Must match Left, Top and BarCount under [Progress]: 19 tiles of 10 pixels with 2 between
    // them take 19*10 + 18*2 = 226 of the 230.
    p.fillRect(QRect(14, 70, 230, 12), QColor(0, 0, 0, 110));  // the bar's groove
  });
}

// A round button; state 1 normal, 2 under the mouse, 3 pressed outside, 4 pressed under the mouse.
QImage RoundButton(int state, const std::function<void(QPainter&)>& glyph) {
  return Drawn(16, 16, [&](QPainter& p) {
    const QColor base = state == 1 ? QColor(80, 110, 160) : state == 2 ? QColor(110, 150, 215)
                      : state == 3 ? QColor(60, 80, 120)  : QColor(150, 190, 250);
    p.setBrush(base);
    p.setPen(QPen(QColor(220, 235, 255), 1));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    // Set before the glyph runs, so the callbacks only draw lines and inherit this white pen.
    p.setPen(QPen(Qt::white, 2));
    glyph(p);
  });
}

// The numbers mean something else here than in RoundButton: even states are bright, and 3 and 4
// carry the tick. State 2 is thus bright and empty, state 3 dark and ticked.
QImage CheckBox(int state) {
  return Drawn(14, 14, [&](QPainter& p) {
    p.setBrush(state % 2 == 0 ? QColor(110, 150, 215) : QColor(60, 80, 120));
    p.setPen(QPen(QColor(220, 235, 255), 1));
    p.drawRoundedRect(QRectF(1, 1, 12, 12), 3, 3);
    if (state >= 3) {
      p.setPen(QPen(Qt::white, 2));
      p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(6, 10), QPointF(10.5, 4)}));
    }
  });
}

// As tall as the groove in Body, so a tile fills it from top to bottom.
QImage Tile() {
  return Drawn(10, 12, [](QPainter& p) {
    QLinearGradient fill(0, 0, 0, 12);
    fill.setColorAt(0, QColor(140, 230, 255));
    fill.setColorAt(1, QColor(30, 140, 220));
    p.fillRect(QRect(0, 0, 10, 12), fill);
  });
}

// Frame 0 is the whole ring of dots, frames 1.. light one dot each in turn.
QImage AnimationFrame(int frame, int count, QColor lit) {
  return Drawn(40, 40, [&](QPainter& p) {
    for (int i = 0; i < count; ++i) {
      const double angle = 2 * M_PI * i / count;
      // The y axis points down, so dots run clockwise from the right: with count 8, dot 0 sits at
      // (33, 20) and dot 2 at (20, 33). Radius 13 plus dot size 4 stays within the 40 pixels.
      const QPointF centre(20 + 13 * std::cos(angle), 20 + 13 * std::sin(angle));
      const bool on = frame == 0 || i == frame - 1;
      p.setPen(Qt::NoPen);
      // Frame 0 keeps every dot in the resting colour; frame 3 gives the lit colour to dot 2
      // alone.
      p.setBrush(on && frame != 0 ? lit : QColor(120, 140, 180, 200));
      p.drawEllipse(centre, 4, 4);
    }
  });
}

// Written to disk byte for byte, so the font name keeps the encoding the compiler gave this
// literal. The final line break matters, because WriteSkin appends the animation sections straight
// after it.
const char kProperties[] =
    "[Infomation]\r\nTitle=mofra\r\nDesigner=Mofra\r\n"
    "[Title]\r\nLeft=64\r\nTop=10\r\nWidth=180\r\nHeight=18\r\nFontName=굴림\r\nFontSize=10\r\nFontColor=#FFFFFF\r\n"
    "FontStyle=bold\r\nAlpha=255\r\n"
    "[ArchiveFileName]\r\nLeft=64\r\nTop=30\r\nWidth=180\r\nHeight=16\r\nFontColor=#C8DCFF\r\nAlpha=-1\r\n"
    "[FileName]\r\nLeft=64\r\nTop=48\r\nWidth=240\r\nHeight=16\r\nFontColor=#E0E8F8\r\nAlpha=-1\r\n"
    "[Time]\r\nLeft=146\r\nTop=86\r\nWidth=160\r\nHeight=16\r\nAlignment=right\r\nFontColor=#C8DCFF\r\nAlpha=-1\r\n"
    "[PercentText]\r\nLeft=250\r\nTop=68\r\nWidth=56\r\nHeight=16\r\nAlignment=right\r\nFontColor=#FFFFFF\r\n"
    "FontStyle=bold\r\nAlpha=-1\r\n"
    "[Progress]\r\nLeft=14\r\nTop=70\r\nBarCount=19\r\nBarSpace=2\r\n"
    "[CancelButton]\r\nLeft=294\r\nTop=10\r\n"
    "[MinimizeButton]\r\nLeft=274\r\nTop=10\r\n"
    "[TestButton]\r\nLeft=250\r\nTop=32\r\n";

struct TAnimation {
  // Serves both as the section name in Properties.ini and as the prefix of the frame files, which
  // keeps the two in step.
  const char* Section;
  QColor Lit;
};
const TAnimation kAnimations[] = {{"AnimateArchiving", QColor(120, 230, 140)},
                                  {"AnimateExtracting", QColor(255, 200, 90)},
                                  {"AnimateTesting", QColor(255, 120, 120)},
                                  {"AnimateListing", QColor(140, 200, 255)}};
// Also written as Count, which leaves out frame 0: each animation has nine files, numbered 0 to 8.
constexpr int kDots = 8;

bool Save(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A short write counts as failure too. Opening with WriteOnly empties a file that already
  // exists.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool WriteSkin(const QString& folder) {
  // Creates missing parent folders as well, and succeeds if the folder is already there.
  if (!QDir().mkpath(folder)) return false;
  bool ok = Save(folder + QStringLiteral("/Properties.ini"), QByteArray(kProperties) + [] {
    QByteArray animations;
    for (const TAnimation& a : kAnimations)
      animations += QByteArray("[") + a.Section + "]\r\nLeft=14\r\nTop=14\r\nCount=" + QByteArray::number(kDots) + "\r\n";
    return animations;
  }());
  // Save stands before "&& ok" so that later files are still attempted after a failure, while one
  // failure keeps the result false.
  const auto save = [&](const QString& name, const QImage& image) { ok = Save(folder + '/' + name, Bmp32(image)) && ok; };
  save(QStringLiteral("Body.bmp"), Body());
  save(QStringLiteral("Progress.bmp"), Tile());
  QImage preview(200, 100, QImage::Format_ARGB32_Premultiplied);
  preview.fill(Qt::white);
  // Keeps the body's proportions: 200 * 112 / 320 = 70, which leaves a margin of 15 above and
  // below.
  const int previewHeight = 200 * kHeight / kWidth;
  // The temporary painter ends with this statement, so the preview is complete before it is saved.
  QPainter(&preview).drawImage(QRect(0, (100 - previewHeight) / 2, 200, previewHeight), Body());
  save(QStringLiteral("Preview.bmp"), preview);
  for (int state = 1; state <= 4; ++state) {
    save(QStringLiteral("CancelButton%1.bmp").arg(state), RoundButton(state, [](QPainter& p) {
           p.drawLine(QPointF(5, 5), QPointF(11, 11));
           p.drawLine(QPointF(11, 5), QPointF(5, 11));
         }));
    save(QStringLiteral("MinimizeButton%1.bmp").arg(state),
         RoundButton(state, [](QPainter& p) { p.drawLine(QPointF(5, 8), QPointF(11, 8)); }));
    save(QStringLiteral("TestButton%1.bmp").arg(state), CheckBox(state));
  }
  for (const TAnimation& a : kAnimations)
    for (int frame = 0; frame <= kDots; ++frame)
      save(QString::fromLatin1(a.Section) + QString::number(frame) + QStringLiteral(".bmp"),
           AnimationFrame(frame, kDots, a.Lit));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the argument check because Qt removes the options it recognises from argc and
  // argv, leaving the folder to be counted.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkwidgetskin FOLDER\n");
    return 2;
  }
  if (!WriteSkin(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "mkwidgetskin: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
