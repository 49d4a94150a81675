// Draws the program's own pictures and animations into the folder given on
// the command line. Everything here is drawn from shapes; nothing is copied.
//
//   FindFolder.png  the busy animation shown while an archive opens: a
//                   magnifying glass circling over an opened folder, as a
//                   horizontal strip of equal frames.
//   ExtractIcon.png the extract dialog's window icon: an open box with an
//                   arrow rising out of it.
//   SplitIcon.png   the file splitter's window icon: a page cut in two
//                   along a dashed line, its halves drawn apart.
//   Progress*.png   the progress dialog's seven animations, one horizontal
//                   strip of 272 x 60 frames each: ARCHIVE (a page flying
//                   from a folder into a box), UNARCHIVE (the other way),
//                   TEST (a magnifier passing over a box), DELETE (a page
//                   dropping into a bin), SPLIT (a page cut in two), SFX (a
//                   box turning into a program window), SCANLIST (list lines
//                   appearing one by one).
//   TaskIcon.png    24 frames of 32 x 32 for the taskbar while work runs:
//                   an arrow turning once round a box in 12 steps, twice.
//   Options*.png    the options dialog's pictures: a context menu with its
//                   archive preview, a file list with thumbnail captions,
//                   the main window without and with its Explorer pane, and
//                   the gallery's checked and unchecked boxes.
//
// With a second folder, the type icons of the archive extensions go there:
// "B" + two-digit icon number + ".png" (48 x 48, a box lettered with the
// extension), plus B40 and B42 for the generic archive and folder types.
//
// With a third folder, the marked folders' icon set goes there: coloured
// folders "FOLDER03.png" to "FOLDER12.png" (32 x 32), "Strings.txt" with one
// "number=text" line each (60001 the first icon number, 60002 the last,
// 60000 + n the caption of icon n) and "MfIconsXP.qrc" listing them, from
// which the build packs the set into one resource file.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "Exe/Archive/MFArchiveExtList.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr int kFindFrameWidth = 80;
constexpr int kFindFrameHeight = 50;
constexpr int kFindFrames = 12;

// A folder seen from the front: its back, its open flap and their outline.
void DrawFolder(QPainter& p, QColor backColour = QColor(235, 190, 70), QColor flapColour = QColor(250, 215, 110),
                QColor edgeColour = QColor(150, 110, 20)) {
  p.setPen(QPen(edgeColour, 1));
  p.setBrush(backColour);
  QPainterPath back;
  back.moveTo(14, 14);
  back.lineTo(28, 14);
  back.lineTo(32, 18);
  back.lineTo(58, 18);
  back.lineTo(58, 42);
  back.lineTo(14, 42);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(flapColour);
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

bool WriteSplitIcon(const QString& folder) {
  QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  for (const double left : {3.5, 17.5}) {
    p.setPen(QPen(QColor(80, 80, 90), 1.2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(left, 4.5, 11, 23));
    p.setPen(QPen(QColor(90, 110, 160), 1));
    for (int line = 0; line < 5; ++line) p.drawLine(QPointF(left + 2, 9 + 4 * line), QPointF(left + 9, 9 + 4 * line));
  }
  p.setPen(QPen(QColor(200, 40, 40), 1.5, Qt::DashLine));
  p.drawLine(QPointF(16, 1), QPointF(16, 31));
  p.end();
  return icon.save(folder + QStringLiteral("/SplitIcon.png"), "PNG");
}

// ---------------------------------------------------------------------------
// Progress animations

constexpr int kProgressFrameWidth = 272;
constexpr int kProgressFrameHeight = 60;
constexpr int kProgressFrames = 8;

void DrawBox(QPainter& p, QPointF at) {
  p.setPen(QPen(QColor(120, 80, 30), 1.5));
  p.setBrush(QColor(205, 150, 80));
  p.drawRect(QRectF(at.x(), at.y() + 10, 40, 26));
  p.setBrush(QColor(230, 180, 110));
  p.drawPolygon(QPolygonF({at + QPointF(0, 10), at + QPointF(-6, 2), at + QPointF(16, 2), at + QPointF(20, 10)}));
  p.drawPolygon(QPolygonF({at + QPointF(40, 10), at + QPointF(46, 2), at + QPointF(24, 2), at + QPointF(20, 10)}));
}

void DrawPage(QPainter& p, QPointF at, QColor ink = QColor(90, 110, 160)) {
  p.setPen(QPen(QColor(80, 80, 90), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(at.x(), at.y(), 16, 20));
  p.setPen(QPen(ink, 1));
  for (int line = 0; line < 4; ++line) p.drawLine(at + QPointF(3, 5 + 4 * line), at + QPointF(13, 5 + 4 * line));
}

void DrawBin(QPainter& p, QPointF at) {
  p.setPen(QPen(QColor(70, 70, 80), 1.5));
  p.setBrush(QColor(170, 175, 185));
  p.drawPolygon(QPolygonF({at, at + QPointF(34, 0), at + QPointF(30, 34), at + QPointF(4, 34)}));
  for (int x = 9; x <= 25; x += 8) p.drawLine(at + QPointF(x, 5), at + QPointF(x, 29));
}

void DrawWindow(QPainter& p, QPointF at, double openness) {
  p.setPen(QPen(QColor(40, 60, 110), 1.5));
  p.setBrush(QColor(230, 238, 250));
  p.drawRect(QRectF(at.x(), at.y(), 44 * openness + 8, 34));
  p.setBrush(QColor(60, 110, 200));
  p.drawRect(QRectF(at.x(), at.y(), 44 * openness + 8, 7));
}

// t runs from 0 to 1 over the strip.
using FrameDrawer = void (*)(QPainter&, double t);

void DrawArchiving(QPainter& p, double t) {
  DrawFolder(p);
  DrawBox(p, {200, 14});
  DrawPage(p, {60 + 150 * t, 22 - 18 * std::sin(M_PI * t)});
}

void DrawUnarchiving(QPainter& p, double t) {
  DrawFolder(p);
  DrawBox(p, {200, 14});
  DrawPage(p, {210 - 150 * t, 22 - 18 * std::sin(M_PI * t)});
}

void DrawTesting(QPainter& p, double t) {
  DrawBox(p, {116, 14});
  DrawMagnifier(p, QPointF(90 + 90 * t, 26));
}

void DrawDeleting(QPainter& p, double t) {
  DrawPage(p, {40, 16});
  DrawBin(p, {190, 20});
  DrawPage(p, {64 + 134 * t, 2 + 20 * t * t}, QColor(200, 80, 70));
}

void DrawSplitting(QPainter& p, double t) {
  const double gap = 24 * t;
  p.save();
  p.setClipRect(QRectF(0, 0, 136, 60));
  p.translate(-gap, 0);
  DrawPage(p, {118, 16});
  p.restore();
  p.save();
  p.setClipRect(QRectF(136, 0, 136, 60));
  p.translate(gap, 0);
  DrawPage(p, {118, 16});
  p.restore();
  p.setPen(QPen(QColor(180, 40, 40), 1, Qt::DashLine));
  p.drawLine(QPointF(136, 6), QPointF(136, 54));
}

void DrawMakingProgram(QPainter& p, double t) {
  DrawBox(p, {60, 14});
  DrawWindow(p, {170, 14}, t);
  p.setPen(QPen(QColor(60, 110, 200), 2));
  p.drawLine(QPointF(112, 30), QPointF(112 + 50 * t, 30));
}

void DrawListing(QPainter& p, double t) {
  DrawBox(p, {40, 14});
  const int lines = 1 + int(t * 6.99);
  p.setPen(QPen(QColor(90, 110, 160), 2));
  for (int line = 0; line < lines; ++line) p.drawLine(QPointF(120, 8 + 7 * line), QPointF(230, 8 + 7 * line));
}

bool WriteProgressStrip(const QString& folder, const char* name, FrameDrawer draw) {
  QImage strip(kProgressFrameWidth * kProgressFrames, kProgressFrameHeight, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (int frame = 0; frame < kProgressFrames; ++frame) {
    p.save();
    p.setClipRect(frame * kProgressFrameWidth, 0, kProgressFrameWidth, kProgressFrameHeight);
    p.translate(frame * kProgressFrameWidth, 0);
    draw(p, double(frame) / (kProgressFrames - 1));
    p.restore();
  }
  p.end();
  return strip.save(folder + QStringLiteral("/Progress%1.png").arg(QLatin1String(name)), "PNG");
}

bool WriteProgressStrips(const QString& folder) {
  const struct {
    const char* name;
    FrameDrawer draw;
  } strips[] = {
      {"ARCHIVE", DrawArchiving}, {"UNARCHIVE", DrawUnarchiving}, {"TEST", DrawTesting},
      {"DELETE", DrawDeleting},   {"SPLIT", DrawSplitting},       {"SFX", DrawMakingProgram},
      {"SCANLIST", DrawListing},
  };
  for (const auto& strip : strips)
    if (!WriteProgressStrip(folder, strip.name, strip.draw)) return false;
  return true;
}

bool WriteTaskIcons(const QString& folder) {
  constexpr int kSize = 32;
  constexpr int kFrames = 24;
  QImage strip(kSize * kFrames, kSize, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (int frame = 0; frame < kFrames; ++frame) {
    p.save();
    p.translate(frame * kSize, 0);
    p.setPen(QPen(QColor(120, 80, 30), 1.5));
    p.setBrush(QColor(205, 150, 80));
    p.drawRect(QRectF(8.5, 12.5, 15, 11));
    const double angle = 2 * M_PI * (frame % 12) / 12;
    const QPointF tip(16 + 13 * std::cos(angle), 16 + 13 * std::sin(angle));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 120, 220));
    p.drawEllipse(tip, 3.5, 3.5);
    p.restore();
  }
  p.end();
  return strip.save(folder + QStringLiteral("/TaskIcon.png"), "PNG");
}

// Options dialog pictures

void DrawWindowFrame(QPainter& p, QRectF r, const QString& title) {
  p.setPen(QPen(QColor(90, 100, 120), 1));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.fillRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 0.5, 12), QColor(70, 110, 180));
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setPixelSize(9);
  p.setFont(font);
  p.drawText(QRectF(r.left() + 4, r.top(), r.width() - 8, 12), Qt::AlignVCenter, title);
}

void DrawListRows(QPainter& p, QRectF r, int rows, bool gridLines) {
  for (int row = 0; row < rows; ++row) {
    const double y = r.top() + 4 + row * 11;
    p.fillRect(QRectF(r.left() + 4, y + 2, 7, 7), QColor(205, 150, 80));
    p.fillRect(QRectF(r.left() + 14, y + 4, r.width() * 0.4, 3), QColor(120, 120, 130));
    p.fillRect(QRectF(r.left() + r.width() * 0.6, y + 4, r.width() * 0.25, 3), QColor(170, 170, 180));
    if (gridLines) {
      p.setPen(QColor(225, 225, 230));
      p.drawLine(QPointF(r.left() + 2, y + 10.5), QPointF(r.right() - 2, y + 10.5));
    }
  }
}

QImage NewPicture(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(240, 240, 240));
  return image;
}

bool WriteContextPreview(const QString& folder) {
  QImage image = NewPicture(180, 120);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(120, 120, 130));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 8.5, 70, 100));
  for (int row = 0; row < 8; ++row) p.fillRect(QRectF(12, 15 + row * 11, 50, 3), QColor(110, 110, 120));
  p.fillRect(QRectF(7, 68, 70, 11), QColor(70, 110, 180));
  p.setBrush(QColor(255, 255, 217));
  p.drawRect(QRectF(80.5, 40.5, 92, 70));
  p.setPen(QColor(150, 150, 160));
  for (int row = 0; row < 4; ++row) {
    p.drawLine(QPointF(88, 52 + row * 12), QPointF(88, 58 + row * 12));
    p.drawLine(QPointF(88, 58 + row * 12), QPointF(94, 58 + row * 12));
    p.fillRect(QRectF(97, 55 + row * 12, 50, 3), QColor(110, 110, 120));
  }
  p.end();
  return image.save(folder + QStringLiteral("/OptionsPreview1.png"), "PNG");
}

bool WriteThumbnailPreview(const QString& folder) {
  QImage image = NewPicture(180, 120);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  DrawWindowFrame(p, QRectF(4.5, 4.5, 170, 110), QStringLiteral("Archive"));
  DrawListRows(p, QRectF(6, 18, 166, 60), 3, false);
  p.setPen(QColor(120, 120, 130));
  p.setBrush(QColor(240, 240, 240));
  p.drawRect(QRectF(60.5, 50.5, 100, 56));
  DrawListRows(p, QRectF(62, 52, 96, 40), 3, false);
  p.fillRect(QRectF(61, 94, 99, 12), QColor(255, 255, 225));
  p.end();
  return image.save(folder + QStringLiteral("/OptionsPreview2.png"), "PNG");
}

bool WriteMainWindowPicture(const QString& folder, const char* name, bool explorerPane) {
  QImage image = NewPicture(200, 130);
  QPainter p(&image);
  DrawWindowFrame(p, QRectF(4.5, 4.5, 190, 120), QStringLiteral("Mofra 4"));
  p.fillRect(QRectF(5, 17, 190, 14), QColor(225, 228, 235));
  for (int button = 0; button < 6; ++button) p.fillRect(QRectF(9 + button * 16, 19, 11, 10), QColor(205, 150, 80));
  if (explorerPane) {
    p.fillRect(QRectF(5, 32, 190, 8), QColor(250, 250, 250));
    DrawListRows(p, QRectF(6, 41, 187, 80), 7, true);
  } else {
    p.setPen(QColor(200, 200, 205));
    p.setBrush(QColor(248, 248, 250));
    p.drawRect(QRectF(60.5, 55.5, 80, 40));
    p.fillRect(QRectF(88, 66, 24, 18), QColor(205, 150, 80));
  }
  p.end();
  return image.save(folder + QLatin1Char('/') + QLatin1String(name), "PNG");
}

bool WriteGalleryCheckBox(const QString& folder, const char* name, bool checked) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(80, 90, 110), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(1.5, 1.5, 12, 12));
  if (checked) {
    p.setPen(QPen(QColor(30, 120, 40), 2.2));
    p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(7, 11), QPointF(12, 4)}));
  }
  p.end();
  return image.save(folder + QLatin1Char('/') + QLatin1String(name), "PNG");
}

bool WriteOptionsPictures(const QString& folder) {
  return WriteContextPreview(folder) && WriteThumbnailPreview(folder) &&
         WriteMainWindowPicture(folder, "OptionsExplorer.png", true) &&
         WriteMainWindowPicture(folder, "OptionsExplorerHide.png", false) &&
         WriteMainWindowPicture(folder, "OptionsExplorerShow.png", true) &&
         WriteGalleryCheckBox(folder, "CheckBoxTrue.png", true) &&
         WriteGalleryCheckBox(folder, "CheckBoxFalse.png", false);
}

// Type icons

QColor TypeColour(int number) { return QColor::fromHsv((number * 47) % 360, 150, 200); }

bool WriteTypeIcon(const QString& folder, int number, const QString& label) {
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  DrawBox(p, QPointF(4, 6));
  p.setPen(QPen(TypeColour(number).darker(150), 1));
  p.setBrush(TypeColour(number));
  p.drawRoundedRect(QRectF(2.5, 26.5, 43, 17), 3, 3);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(label.size() > 3 ? 10 : 12);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(2, 26, 44, 18), Qt::AlignCenter, label);
  p.end();
  return image.save(folder + QStringLiteral("/B%1.png").arg(number, 2, 10, QLatin1Char('0')), "PNG");
}

bool WriteTypeIcons(const QString& folder) {
  if (!QDir().mkpath(folder)) return false;
  for (const TExtInfo& info : ExtInfos) {
    if (!WriteTypeIcon(folder, info.IconNo.toInt(), info.Ext.mid(1).toUpper())) return false;
  }
  return WriteTypeIcon(folder, 40, QStringLiteral("ARC")) && WriteTypeIcon(folder, 42, QStringLiteral("DIR"));
}

// Marked-folder icons

struct TFolderIcon {
  int hue;
  int saturation;
  const char* caption;
};
constexpr int kFirstFolderIcon = 3;
constexpr TFolderIcon kFolderIcons[] = {
    {0, 190, "빨간 폴더"},   {28, 200, "주황 폴더"},  {52, 190, "노란 폴더"},   {120, 150, "초록 폴더"},
    {195, 150, "하늘색 폴더"}, {220, 170, "파란 폴더"}, {275, 140, "보라 폴더"}, {330, 110, "분홍 폴더"},
    {25, 170, "갈색 폴더"},  {0, 0, "회색 폴더"},
};

bool WriteFolderIcon(const QString& file, QColor colour) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(0.5, 6);
  p.scale(0.62, 0.62);
  p.translate(-13.5, -13.5);
  DrawFolder(p, colour, colour.lighter(118), colour.darker(170));
  p.end();
  return image.save(file, "PNG");
}

bool WriteFolderIcons(const QString& folder) {
  if (!QDir().mkpath(folder)) return false;
  const int last = kFirstFolderIcon + int(std::size(kFolderIcons)) - 1;
  QString strings = QStringLiteral("60001=%1\n60002=%2\n").arg(kFirstFolderIcon).arg(last);
  QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/\">\n    <file>Strings.txt</file>\n");
  int number = kFirstFolderIcon;
  for (const TFolderIcon& icon : kFolderIcons) {
    const QString name = QStringLiteral("FOLDER%1.png").arg(number, 2, 10, QLatin1Char('0'));
    const int value = icon.saturation == 0 ? 170 : 235;
    if (!WriteFolderIcon(folder + QLatin1Char('/') + name, QColor::fromHsv(icon.hue, icon.saturation, value)))
      return false;
    strings += QStringLiteral("%1=%2\n").arg(60000 + number).arg(QString::fromUtf8(icon.caption));
    qrc += QStringLiteral("    <file>%1</file>\n").arg(name);
    ++number;
  }
  qrc += QStringLiteral("  </qresource>\n</RCC>\n");
  QFile stringsFile(folder + QStringLiteral("/Strings.txt"));
  QFile qrcFile(folder + QStringLiteral("/MfIconsXP.qrc"));
  return stringsFile.open(QIODevice::WriteOnly) && stringsFile.write(strings.toUtf8()) >= 0 &&
         qrcFile.open(QIODevice::WriteOnly) && qrcFile.write(qrc.toUtf8()) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2 || argc > 4) {
    std::fputs("usage: mkresources OUTPUT-FOLDER [TYPE-ICONS-FOLDER [FOLDER-ICONS-FOLDER]]\n", stderr);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder) || !WriteFindFolder(folder) || !WriteExtractIcon(folder) || !WriteSplitIcon(folder) ||
      !WriteProgressStrips(folder) || !WriteTaskIcons(folder) || !WriteOptionsPictures(folder)) {
    std::fprintf(stderr, "mkresources: cannot write into %s\n", argv[1]);
    return 1;
  }
  if (argc >= 3 && !WriteTypeIcons(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "mkresources: cannot write into %s\n", argv[2]);
    return 1;
  }
  if (argc == 4 && !WriteFolderIcons(QString::fromLocal8Bit(argv[3]))) {
    std::fprintf(stderr, "mkresources: cannot write into %s\n", argv[3]);
    return 1;
  }
  return 0;
}
