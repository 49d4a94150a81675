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
//   Toolbar.png, ToolbarHot.png and their @2x forms: the main tool bar's
//                   pictures, one strip of 24 x 24 frames (48 x 48 at twice
//                   the scale, drawn at that size, not enlarged): new, open,
//                   close, extract, add, setup, exit and the address bar's
//                   "up". The hot strip is the full-colour one the pointer
//                   brings out; the other is its quieter, paler form.
//   Mofra.png and Mofra@2x.png: the product picture of the blank pane, a
//                   parcel tied with a band beside the program's name.
//
// With a second folder, the type icons of the archive extensions go there:
// "B" + two-digit icon number + ".png" (48 x 48, a box lettered with the
// extension), plus B40 and B42 for the generic archive and folder types.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "Exe/Archive/MFArchiveExtList.h"

#include <zlib.h>

#include <cstdio>
#include <iterator>
#include <utility>

namespace {

// Puts the most significant byte first, the order PNG uses for its numbers. The cast to char keeps
// the low eight bits of each shifted value, so 960 (0x3C0) is appended as 00 00 03 C0.
void AppendBigEndian(QByteArray& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char(value >> shift));
}

// Appends length, type, data and checksum. The length counts the data alone, while the CRC covers
// the type as well, which is why both are joined in typed first. type must hold at least four
// characters. With empty data, as for IEND, the length is 0 and the CRC is that of the four type
// letters.
void AppendPngChunk(QByteArray& out, const char* type, const QByteArray& data) {
  AppendBigEndian(out, uint32_t(data.size()));
  const QByteArray typed = QByteArray(type, 4) + data;
  out.append(typed);
  AppendBigEndian(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// Writes a strip the program cuts into frames as an RGBA PNG with unfiltered
// rows. The program decodes its strips whenever a window that shows them
// opens; unfiltered rows of drawings like ours decode in well under half the
// time of the adaptive filters QImage::save picks, at about the same size.
bool SaveStrip(const QImage& strip, const QString& path) {
  // The strips are painted premultiplied, but PNG stores plain alpha. RGBA8888 also fixes the byte
  // order in memory as R, G, B, A on any machine, so the scan lines can be copied out as they are.
  const QImage rgba = strip.convertToFormat(QImage::Format_RGBA8888);
  QByteArray rows;
  // Each row becomes one filter byte and width * 4 pixel bytes. A FindFolder strip of 960 x 50
  // gives rows of 3841 bytes, 192050 in all.
  for (int y = 0; y < rgba.height(); ++y) {
    rows.append('\0');  // filter type "none"
    rows.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rgba.width() * 4);
  }
  // compressBound gives the largest size the packed data can take, so the buffer cannot be too
  // small. packedSize goes in as the capacity and comes back as the bytes really used, to which
  // packed is then cut.
  QByteArray packed(int(compressBound(uLong(rows.size()))), '\0');
  uLongf packedSize = uLongf(packed.size());
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.constData()),
                uLong(rows.size()), Z_BEST_COMPRESSION) != Z_OK)
    return false;
  packed.resize(int(packedSize));
  // IHDR must be exactly 13 bytes: width and height of four bytes each, then five single bytes for
  // depth, colour type, compression, filter method and interlace.
  QByteArray header;
  AppendBigEndian(header, uint32_t(rgba.width()));
  AppendBigEndian(header, uint32_t(rgba.height()));
  header.append(char(8)).append(char(6)).append(3, '\0');  // 8-bit RGBA, deflate, no interlace
  // The eight-byte PNG signature. The escape \x89 ends before the P because P is no hexadecimal
  // digit; a letter from A to F there would be swallowed by it.
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  // The order is fixed by the format: IHDR first, the pixel data next, IEND last.
  AppendPngChunk(png, "IHDR", header);
  AppendPngChunk(png, "IDAT", packed);
  AppendPngChunk(png, "IEND", QByteArray());
  QFile file(path);
  // write may only fill QFile's buffer, so a full disk can show up as late as flush. Without flush
  // in the condition such a failure would be reported as success.
  return file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.flush();
}

constexpr int kFindFrameWidth = 80;
constexpr int kFindFrameHeight = 50;
constexpr int kFindFrames = 12;

// Paints at fixed coordinates, about x 14 to 64 and y 14 to 42, so the caller places the folder by
// translating the painter. The pen and brush stay changed afterwards. The busy animation and two
// of the progress strips use it, and a change here shows in all three.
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
  // The front shares the bottom edge y = 42 with the back, and its top edge is shifted right,
  // which makes the folder look open. It has to be painted after the back to cover it.
  p.setBrush(QColor(250, 215, 110));
  QPainterPath front;
  front.moveTo(14, 42);
  front.lineTo(20, 24);
  front.lineTo(64, 24);
  front.lineTo(58, 42);
  front.closeSubpath();
  p.drawPath(front);
}

// centre is the middle of the lens, not of the whole shape: the handle reaches 12 further right
// and down. It starts at (5, 5), about 7.07 from the centre, right at the rim of the radius 7
// lens, which is painted over it. The lens has alpha 200, so what lies below shines through.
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
    // Without save and restore the translations would add up: frame 2 would land at 80 + 160 = 240
    // instead of 160.
    p.save();
    p.translate(frame * kFindFrameWidth, 0);
    DrawFolder(p);
    // Divided by the number of frames, not by one less, so the last frame stands at 330 degrees
    // and the loop runs into frame 0 without showing one position twice. Frame 3 is at 90 degrees,
    // with the lens at (38, 34). The handle then ends at y 46, still inside the frame's height of
    // 50.
    const double angle = 2 * M_PI * frame / kFindFrames;
    DrawMagnifier(p, QPointF(38 + 14 * std::cos(angle), 26 + 8 * std::sin(angle)));
    p.restore();
  }
  // Painting is finished before the pixels are read for saving.
  p.end();
  return SaveStrip(strip, folder + QStringLiteral("/FindFolder.png"));
}

// A single 32 x 32 picture, so it goes through QImage::save and not SaveStrip. Most coordinates
// end in .5 to put the middle of a thin pen line on the middle of a pixel, which keeps upright and
// level edges crisp under antialiasing.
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
  // The arrow comes last because its shaft reaches down to y 20, past the box's top edge at 16.5,
  // and has to cover the box and its flaps.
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
  // The halves span x 3.5 to 14.5 and 17.5 to 28.5. The gap between them is centred on x 16, where
  // the dashed cut is drawn.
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
// The strip is 8 * 272 = 2176 pixels wide. The drawers know nothing of this number; they get their
// position in time as t. It must be at least 2, because t is computed by dividing by
// kProgressFrames - 1.
constexpr int kProgressFrames = 8;

// at is the reference corner, not the corner of the body: the body covers (0, 10) to (40, 36)
// relative to it, and the flaps reach from x -6 to 46 at y 2. Leave that margin when placing a
// box.
void DrawBox(QPainter& p, QPointF at) {
  p.setPen(QPen(QColor(120, 80, 30), 1.5));
  p.setBrush(QColor(205, 150, 80));
  p.drawRect(QRectF(at.x(), at.y() + 10, 40, 26));
  p.setBrush(QColor(230, 180, 110));
  p.drawPolygon(QPolygonF({at + QPointF(0, 10), at + QPointF(-6, 2), at + QPointF(16, 2), at + QPointF(20, 10)}));
  p.drawPolygon(QPolygonF({at + QPointF(40, 10), at + QPointF(46, 2), at + QPointF(24, 2), at + QPointF(20, 10)}));
}

// Draws a page of 16 x 20 with its top left corner at the given point. ink colours the text lines
// only; the outline and the white paper stay the same.
void DrawPage(QPainter& p, QPointF at, QColor ink = QColor(90, 110, 160)) {
  p.setPen(QPen(QColor(80, 80, 90), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(at.x(), at.y(), 16, 20));
  p.setPen(QPen(ink, 1));
  for (int line = 0; line < 4; ++line) p.drawLine(at + QPointF(3, 5 + 4 * line), at + QPointF(13, 5 + 4 * line));
}

// The bin narrows from 34 at the top to 26 at the bottom, with ribs at x 9, 17 and 25.
void DrawBin(QPainter& p, QPointF at) {
  p.setPen(QPen(QColor(70, 70, 80), 1.5));
  p.setBrush(QColor(170, 175, 185));
  p.drawPolygon(QPolygonF({at, at + QPointF(34, 0), at + QPointF(30, 34), at + QPointF(4, 34)}));
  for (int x = 9; x <= 25; x += 8) p.drawLine(at + QPointF(x, 5), at + QPointF(x, 29));
}

// openness runs from 0 to 1 and changes the width alone, from 8 to 52, so a narrow window is
// visible even at 0.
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
  // The page goes from x 60 to 210 while the half sine lifts it from y 22 towards 4 in the middle
  // and lowers it again. It is drawn last, in front of folder and box.
  DrawPage(p, {60 + 150 * t, 22 - 18 * std::sin(M_PI * t)});
}

void DrawUnarchiving(QPainter& p, double t) {
  DrawFolder(p);
  DrawBox(p, {200, 14});
  // 210 - 150t is the archiving path at 1 - t, and the half sine is symmetric, so frame k here
  // shows what frame 7 - k shows there. Keep both formulas in step when changing either.
  DrawPage(p, {210 - 150 * t, 22 - 18 * std::sin(M_PI * t)});
}

void DrawTesting(QPainter& p, double t) {
  DrawBox(p, {116, 14});
  // The lens moves from x 90 to 180 and so passes right over the box body at 116 to 156. It is
  // drawn after the box, which shows through the glass.
  DrawMagnifier(p, QPointF(90 + 90 * t, 26));
}

void DrawDeleting(QPainter& p, double t) {
  DrawPage(p, {40, 16});
  DrawBin(p, {190, 20});
  // x moves evenly but y grows with t squared, so the page falls faster and faster: it has dropped
  // 20 * 16 / 49, about 6.5, at t = 4/7 and the full 20 at t = 1. The red ink sets it apart from
  // the page that stays.
  DrawPage(p, {64 + 134 * t, 2 + 20 * t * t}, QColor(200, 80, 70));
}

void DrawSplitting(QPainter& p, double t) {
  const double gap = 24 * t;
  p.save();
  // Set before the translation, so the clip edge stays at x 136 while the page moves by gap. It
  // replaces the clip of the whole frame until restore brings that back; both rectangles used here
  // lie within the frame.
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
  // The line grows with the window and ends at x 162 at most, 8 short of the window's left edge at
  // 170.
  p.drawLine(QPointF(112, 30), QPointF(112 + 50 * t, 30));
}

void DrawListing(QPainter& p, double t) {
  DrawBox(p, {40, 14});
  // The factor lies just under 7 so that t = 1 gives 7 lines and not 8. With t = k / 7, frames 0
  // and 1 show one line, frame 2 shows two and frame 7 shows seven.
  const int lines = 1 + int(t * 6.99);
  p.setPen(QPen(QColor(90, 110, 160), 2));
  for (int line = 0; line < lines; ++line) p.drawLine(QPointF(120, 8 + 7 * line), QPointF(230, 8 + 7 * line));
}

// name becomes part of the file name, as in ProgressTEST.png. draw is called once for each frame,
// with the origin at that frame's top left corner.
bool WriteProgressStrip(const QString& folder, const char* name, FrameDrawer draw) {
  QImage strip(kProgressFrameWidth * kProgressFrames, kProgressFrameHeight, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (int frame = 0; frame < kProgressFrames; ++frame) {
    p.save();
    // Keeps a drawing from spilling into the neighbouring frame. The rectangle is in strip
    // coordinates, so it must be set before the translation.
    p.setClipRect(frame * kProgressFrameWidth, 0, kProgressFrameWidth, kProgressFrameHeight);
    p.translate(frame * kProgressFrameWidth, 0);
    // Divided by 7, not 8, so the last frame reaches t = 1 exactly and shows the finished action.
    // This differs from the circling magnifier, whose end position is its start again.
    draw(p, double(frame) / (kProgressFrames - 1));
    p.restore();
  }
  p.end();
  return SaveStrip(strip, folder + QStringLiteral("/Progress%1.png").arg(QLatin1String(name)));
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
  // Stops at the first strip that fails; the ones written before it stay in the folder.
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
    // The remainder makes frame 12 equal to frame 0, so the 24 frames hold the same turn twice.
    // One step is 30 degrees, starting at the right and going clockwise, because y grows
    // downwards.
    const double angle = 2 * M_PI * (frame % 12) / 12;
    const QPointF tip(16 + 13 * std::cos(angle), 16 + 13 * std::sin(angle));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 120, 220));
    p.drawEllipse(tip, 3.5, 3.5);
    p.restore();
  }
  p.end();
  return SaveStrip(strip, folder + QStringLiteral("/TaskIcon.png"));
}

// Options dialog pictures

void DrawWindowFrame(QPainter& p, QRectF r, const QString& title) {
  p.setPen(QPen(QColor(90, 100, 120), 1));
  p.setBrush(Qt::white);
  p.drawRect(r);
  // The title bar starts half a pixel inside r, so the left and top border lines stay visible.
  // Callers pass corners ending in .5, which puts the bar on whole pixels.
  p.fillRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 0.5, 12), QColor(70, 110, 180));
  p.setPen(Qt::white);
  // The 9 pixel font and the white pen stay set on the painter after the call, so later strokes
  // need a pen of their own.
  QFont font = p.font();
  font.setPixelSize(9);
  p.setFont(font);
  p.drawText(QRectF(r.left() + 4, r.top(), r.width() - 8, 12), Qt::AlignVCenter, title);
}

// Rows follow at a fixed distance of 11 from r's top, and r's height is not looked at: the caller
// has to pick a count that fits. Seven rows from y 41 end at about 121. The two bars of a row
// scale with r's width, at 40 and 25 percent.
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

// A fresh QImage has undefined pixels, so it must be filled before painting. These pictures get an
// opaque light grey, while the icons start out transparent.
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
  // One step per tree entry: a short line down, a short line right, then the bar standing for the
  // name, 12 pixels apart.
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
  // This panel is painted over the first list and hides part of it, so it has to come after it;
  // its own rows and the pale caption strip follow on top.
  p.drawRect(QRectF(60.5, 50.5, 100, 56));
  DrawListRows(p, QRectF(62, 52, 96, 40), 3, false);
  p.fillRect(QRectF(61, 94, 99, 12), QColor(255, 255, 225));
  p.end();
  return image.save(folder + QStringLiteral("/OptionsPreview2.png"), "PNG");
}

// name carries its extension, unlike the name given to WriteProgressStrip. explorerPane chooses
// between an address strip with a ruled list and a blank pane with a small placeholder in the
// middle.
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

// OptionsExplorer.png and OptionsExplorerShow.png get the same drawing under two names. The chain
// stops at the first picture that cannot be saved.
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

// The box shows above a coloured label plate, whose hue is number * 47 modulo 360: 80 for icon 40
// and 174 for icon 42. As 47 shares no factor with 360, numbers less than 360 apart get different
// hues.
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
  // Labels of more than three letters get a smaller font to fit the 44 pixel wide plate.
  font.setPixelSize(label.size() > 3 ? 10 : 12);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(2, 26, 44, 18), Qt::AlignCenter, label);
  p.end();
  // The number is padded to two digits with zeros, so 7 gives B07.png.
  return image.save(folder + QStringLiteral("/B%1.png").arg(number, 2, 10, QLatin1Char('0')), "PNG");
}

bool WriteTypeIcons(const QString& folder) {
  if (!QDir().mkpath(folder)) return false;
  // mid(1) drops the extension's first character, so ".zip" becomes the label "ZIP". Entries
  // sharing a number write the same file, and the last one stays.
  for (const TExtInfo& info : ExtInfos) {
    if (!WriteTypeIcon(folder, info.IconNo.toInt(), info.Ext.mid(1).toUpper())) return false;
  }
  // Written after the table's icons, so these two replace any table icon numbered 40 or 42.
  return WriteTypeIcon(folder, 40, QStringLiteral("ARC")) && WriteTypeIcon(folder, 42, QStringLiteral("DIR"));
}

// Folder icons of marked folders: "FOLDERnn.png" with nn from 03, each a
// folder in its own colour with a sign of its caption, and "MfIcons.ini"
// with the first and last numbers (60001, 60002) and the captions (60000 + n).

const char* const kFolderCaptions[] = {
    "문서", "사진", "음악", "동영상", "다운로드", "프로젝트", "백업", "게임", "업무", "개인",
    "중요", "공유", "압축파일", "프로그램", "학교", "여행", "가족", "친구", "메일", "보관함",
    "임시", "작업중", "완료", "설정", "소스", "디자인", "영수증", "계약서", "보고서", "발표자료",
    "책", "요리", "운동", "자동차", "집", "가계부", "즐겨찾기", "정리할것", "비밀", "기타"};

// The tab is painted first and the body over its lower part. The hue steps by 37 per number for
// the same reason as the type icons' 47: no two of these folders share one.
bool WriteFolderIcon(const QString& folder, int number, const QString& caption) {
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = QColor::fromHsv((number * 37) % 360, 120, 235);
  p.setPen(QPen(colour.darker(160), 2));
  p.setBrush(colour.darker(115));
  p.drawRoundedRect(QRectF(4, 10, 24, 10), 3, 3);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(4, 16, 56, 40), 4, 4);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(22);
  p.setFont(font);
  p.setPen(colour.darker(220));
  // left(1) takes one UTF-16 unit. That is a whole syllable for the Hangul captions in the table,
  // but a character outside the basic plane, such as an emoji, would be cut in half.
  p.drawText(QRectF(4, 18, 56, 36), Qt::AlignCenter, caption.left(1));
  p.end();
  return image.save(folder + QStringLiteral("/FOLDER%1.png").arg(number, 2, 10, QLatin1Char('0')), "PNG");
}

// The numbers start at 3: the strings 60001 and 60002 hold the first and
// the last number, so captions (60000 + n) can only begin at 60003.
constexpr int kFirstFolderIcon = 3;

bool WriteFolderIcons(const QString& folder) {
  if (!QDir().mkpath(folder)) return false;
  // With 40 captions this is 3 + 40 - 1 = 42, so the files run from FOLDER03.png to FOLDER42.png
  // and the captions from 60003 to 60042. A caption's place in the table decides its number:
  // append new ones at the end, or the later folders are renumbered.
  const int last = kFirstFolderIcon + int(std::size(kFolderCaptions)) - 1;
  QString strings = QStringLiteral("[Strings]\n60001=%1\n60002=%2\n").arg(kFirstFolderIcon).arg(last);
  for (int n = kFirstFolderIcon; n <= last; ++n) {
    const QString caption = QString::fromUtf8(kFolderCaptions[n - kFirstFolderIcon]);
    if (!WriteFolderIcon(folder, n, caption)) return false;
    // The caption is filled in last, so a percent sign in it could not be taken for a placeholder.
    strings += QStringLiteral("%1=%2\n").arg(60000 + n).arg(caption);
  }
  // The list is written after the icons, so a failed icon leaves no new MfIcons.ini announcing it.
  QFile file(folder + QStringLiteral("/MfIcons.ini"));
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(strings.toUtf8()) >= 0;
}

// ---------------------------------------------------------------------------
// Tool bar pictures, drawn on a 24-unit grid at the given scale

constexpr int kToolbarUnits = 24;
// Must equal the number of entries in kToolbarDrawers. Fewer entries would leave null function
// pointers that WriteToolbarStrip then calls; more would not compile.
constexpr int kToolbarPictures = 8;

struct TInk {
  QColor line;
  QColor fill;
};

const TInk kBoxInk{QColor(120, 80, 30), QColor(214, 160, 88)};
const TInk kLidInk{QColor(120, 80, 30), QColor(236, 190, 120)};
const TInk kPaperInk{QColor(85, 90, 105), QColor(255, 255, 255)};
const TInk kFolderInk{QColor(160, 115, 20), QColor(245, 200, 80)};

// Draws nothing by itself: it sets the pen and brush for the shapes that follow, until either is
// changed again.
void Outlined(QPainter& p, const TInk& ink, double width = 1.0) {
  p.setPen(QPen(ink.line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(ink.fill);
}

// A parcel seen from the front with its two flaps open, in the lower half.
void ToolbarBox(QPainter& p, double top = 12.5) {
  // The bottom is fixed at 22.5, so a larger top gives a flatter box: 10 high by default, 6 high
  // with 16.5. The flaps rise 3 above top and meet at x 12.
  Outlined(p, kBoxInk);
  p.drawRect(QRectF(4.5, top, 15, 22.5 - top));
  Outlined(p, kLidInk);
  p.drawPolygon(QPolygonF({QPointF(4.5, top), QPointF(2.5, top - 3), QPointF(10.5, top - 3), QPointF(12, top)}));
  p.drawPolygon(QPolygonF({QPointF(19.5, top), QPointF(21.5, top - 3), QPointF(13.5, top - 3), QPointF(12, top)}));
  p.setPen(QPen(QColor(150, 100, 40), 1));
  p.drawLine(QPointF(8.5, top + 3.5), QPointF(15.5, top + 3.5));
}

// An arrow of the given colour from (x, y0) to (x, y1), head at y1.
void ToolbarArrow(QPainter& p, double x, double y0, double y1, QColor colour) {
  // y grows downwards, so an arrow pointing up has direction -1 and its head starts 4 below the
  // tip. From 10 to 1.5 the head's base lies at 5.5. The distance from y0 to y1 must be more than
  // 4, or no shaft is left.
  const double direction = y1 > y0 ? 1 : -1;
  p.setPen(QPen(colour.darker(140), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour);
  p.drawPolygon(QPolygonF({QPointF(x - 2, y0), QPointF(x + 2, y0), QPointF(x + 2, y1 - direction * 4),
                           QPointF(x + 5, y1 - direction * 4), QPointF(x, y1), QPointF(x - 5, y1 - direction * 4),
                           QPointF(x - 2, y1 - direction * 4)}));
}

void ToolbarPage(QPainter& p, QRectF page) {
  Outlined(p, kPaperInk);
  const double fold = 5;
  p.drawPolygon(QPolygonF({page.topLeft(), QPointF(page.right() - fold, page.top()),
                           QPointF(page.right(), page.top() + fold), page.bottomRight(), page.bottomLeft()}));
  // The small triangle fills the corner cut from the page outline and looks like the paper folded
  // over.
  p.setBrush(QColor(220, 224, 232));
  p.drawPolygon(QPolygonF({QPointF(page.right() - fold, page.top()), QPointF(page.right() - fold, page.top() + fold),
                           QPointF(page.right(), page.top() + fold)}));
  p.setPen(QPen(QColor(120, 140, 190), 1));
  // The lines start below the fold and stop 2 short of the bottom edge. A page from y 2.5 to 20.5
  // gets them at 10, 13 and 16; the next, at 19, would be past 18.5.
  for (double y = page.top() + 7.5; y < page.bottom() - 2; y += 3)
    p.drawLine(QPointF(page.left() + 2.5, y), QPointF(page.right() - 2.5, y));
}

void ToolbarFolder(QPainter& p, bool open) {
  Outlined(p, kFolderInk);
  p.drawPolygon(QPolygonF({QPointF(2.5, 6.5), QPointF(9.5, 6.5), QPointF(11.5, 8.5), QPointF(21.5, 8.5),
                           QPointF(21.5, 20.5), QPointF(2.5, 20.5)}));
  p.setBrush(kFolderInk.fill.lighter(115));
  // An open folder has a slanted front reaching out to the right, a closed one a plain rectangle.
  // Both cover the lower part of the back drawn before.
  if (open)
    p.drawPolygon(QPolygonF({QPointF(2.5, 20.5), QPointF(5.5, 11.5), QPointF(23.5, 11.5), QPointF(21.5, 20.5)}));
  else
    p.drawRect(QRectF(2.5, 10.5, 19, 10));
}

void DrawToolbarNew(QPainter& p) {
  ToolbarPage(p, QRectF(5.5, 2.5, 13, 18));
  // Drawn after the page and lower than usual, so the page seems to stand in the parcel.
  ToolbarBox(p, 16.5);
  // A star of the new thing.
  p.setPen(QPen(QColor(40, 150, 60), 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(19, 2), QPointF(19, 9));
  p.drawLine(QPointF(15.5, 5.5), QPointF(22.5, 5.5));
}

void DrawToolbarOpen(QPainter& p) {
  ToolbarFolder(p, true);
  ToolbarArrow(p, 16, 10, 1.5, QColor(60, 130, 220));
}

void DrawToolbarClose(QPainter& p) {
  ToolbarBox(p);
  p.setPen(QPen(QColor(200, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(14, 1.5), QPointF(21.5, 9));
  p.drawLine(QPointF(21.5, 1.5), QPointF(14, 9));
}

void DrawToolbarExtract(QPainter& p) {
  ToolbarBox(p);
  // The same arrow as in the add picture with its two ends swapped: here it leaves the parcel,
  // there it enters.
  ToolbarArrow(p, 12, 16, 1, QColor(50, 120, 220));
}

void DrawToolbarAdd(QPainter& p) {
  ToolbarBox(p);
  ToolbarArrow(p, 12, 1, 16, QColor(40, 160, 70));
}

void DrawToolbarSetup(QPainter& p) {
  ToolbarBox(p);
  // A gear over the parcel.
  const QPointF centre(15.5, 7.5);
  // One outline runs round all eight teeth. Each tooth adds four points: root at radius 4.6, tip
  // corners at 6.4, root again. The root points lie about 20.6 degrees either side of the tooth's
  // middle, less than half the 45 degree spacing, so neighbouring teeth do not overlap.
  QPainterPath gear;
  for (int tooth = 0; tooth < 8; ++tooth) {
    const double angle = tooth * M_PI / 4;
    const double half = M_PI / 14;
    for (const auto& [a, r] : {std::pair{angle - half * 1.6, 4.6}, std::pair{angle - half, 6.4},
                               std::pair{angle + half, 6.4}, std::pair{angle + half * 1.6, 4.6}}) {
      const QPointF point = centre + QPointF(r * std::cos(a), r * std::sin(a));
      // The first point must open the path. A lineTo on an empty path starts at (0, 0) and would
      // draw a stray edge from the picture's corner.
      if (gear.elementCount() == 0)
        gear.moveTo(point);
      else
        gear.lineTo(point);
    }
  }
  gear.closeSubpath();
  // This circle lies inside the gear's outline, so the odd-even rule turns it into a hole through
  // which the background shows.
  gear.addEllipse(centre, 1.8, 1.8);
  gear.setFillRule(Qt::OddEvenFill);
  p.setPen(QPen(QColor(70, 75, 90), 1));
  p.setBrush(QColor(160, 170, 190));
  p.drawPath(gear);
}

void DrawToolbarExit(QPainter& p) {
  // An open door and an arrow leaving through it.
  p.setPen(QPen(QColor(90, 60, 40), 1));
  p.setBrush(QColor(245, 240, 230));
  p.drawRect(QRectF(3.5, 2.5, 11, 19));
  p.setBrush(QColor(170, 110, 60));
  p.drawPolygon(QPolygonF({QPointF(3.5, 2.5), QPointF(9.5, 5.5), QPointF(9.5, 23.5), QPointF(3.5, 21.5)}));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(240, 200, 80));
  p.drawEllipse(QPointF(8, 13), 0.9, 0.9);
  p.setPen(QPen(QColor(200, 70, 40).darker(140), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(225, 80, 45));
  // Written out by hand because ToolbarArrow can point only up or down.
  p.drawPolygon(QPolygonF({QPointF(11.5, 10.5), QPointF(17.5, 10.5), QPointF(17.5, 7), QPointF(23, 12),
                           QPointF(17.5, 17), QPointF(17.5, 13.5), QPointF(11.5, 13.5)}));
}

void DrawToolbarParent(QPainter& p) {
  ToolbarFolder(p, false);
  ToolbarArrow(p, 12, 19, 5, QColor(40, 160, 70));
}

using PictureDrawer = void (*)(QPainter&);

// In the order of the image list's indexes.
constexpr PictureDrawer kToolbarDrawers[kToolbarPictures] = {
    DrawToolbarNew, DrawToolbarOpen,  DrawToolbarClose, DrawToolbarExtract,
    DrawToolbarAdd, DrawToolbarSetup, DrawToolbarExit,  DrawToolbarParent,
};

// The quiet form of a picture: colours drawn halfway to their own grey and
// lightened, so that the hot form stands out under the pointer.
void Quieten(QImage& image) {
  // Needs a 32-bit premultiplied image, as the strips are: the cast to QRgb relies on the pixel
  // size, and the mixing on the premultiplied values.
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = line[x];
      const int alpha = qAlpha(pixel);
      if (alpha == 0) continue;
      const int grey = qGray(pixel);
      // Averages the channel with the grey, then goes a sixth of the way towards alpha, which is
      // white in premultiplied form; the result therefore stays within alpha. An opaque (200, 40,
      // 40) has grey 95: red becomes 147 + 108 / 6 = 165, green and blue 67 + 188 / 6 = 98.
      const auto mix = [&](int channel) { return (channel + grey) / 2 + (alpha - (channel + grey) / 2) / 6; };
      line[x] = qRgba(mix(qRed(pixel)), mix(qGreen(pixel)), mix(qBlue(pixel)), alpha);
    }
  }
}

bool WriteToolbarStrip(const QString& folder, int scale, bool hot) {
  const int size = kToolbarUnits * scale;
  QImage strip(size * kToolbarPictures, size, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (int picture = 0; picture < kToolbarPictures; ++picture) {
    p.save();
    // The translation comes before the scaling, so it counts real pixels. In the other order the
    // offset would be scaled too, and at scale 2 picture 1 would start at 96 instead of 48.
    p.translate(picture * size, 0);
    p.scale(scale, scale);
    kToolbarDrawers[picture](p);
    p.restore();
  }
  p.end();
  // Works on the finished pixels, so it has to follow the end of painting and come before saving.
  if (!hot) Quieten(strip);
  const QString name = QLatin1String(hot ? "ToolbarHot" : "Toolbar") +
                       (scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale)) + QStringLiteral(".png");
  return SaveStrip(strip, folder + QLatin1Char('/') + name);
}

bool WriteToolbarPictures(const QString& folder) {
  for (int scale : {1, 2})
    for (bool hot : {false, true})
      if (!WriteToolbarStrip(folder, scale, hot)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// The product picture

constexpr int kProductWidth = 150;
// In units at scale 1; the @2x picture is 300 x 112 pixels.
constexpr int kProductHeight = 56;

void DrawProduct(QPainter& p) {
  // The parcel: front, side and top faces, tied with a red band.
  const QColor band(200, 50, 50);
  p.setPen(QPen(QColor(110, 70, 25), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(214, 160, 88));
  p.drawPolygon(QPolygonF({QPointF(6, 20), QPointF(32, 20), QPointF(32, 50), QPointF(6, 50)}));
  p.setBrush(QColor(186, 134, 66));
  p.drawPolygon(QPolygonF({QPointF(32, 20), QPointF(44, 12), QPointF(44, 42), QPointF(32, 50)}));
  p.setBrush(QColor(236, 190, 120));
  p.drawPolygon(QPolygonF({QPointF(6, 20), QPointF(18, 12), QPointF(44, 12), QPointF(32, 20)}));
  // Flat caps end the band exactly at the parcel's edges, where round ones would stick out. Its
  // three parts run through the middle of the front, top and side faces and meet where they share
  // an edge: (19, 20) to (19, 50) halves the front from x 6 to 32.
  p.setPen(QPen(band, 3, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(19, 20), QPointF(19, 50));
  p.drawLine(QPointF(12, 16), QPointF(38, 16));
  p.drawLine(QPointF(38, 16), QPointF(38, 46));
  p.setPen(QPen(band, 2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(20, 6, 7, 6));
  p.drawEllipse(QRectF(28, 6, 7, 6));
  // The name beside it.
  QFont font(QStringLiteral("DejaVu Sans"));
  // The size is in the painter's units, so the scaled picture gets letters twice as large, drawn
  // at that size. If the font is not installed, Qt picks another and the text's width may change.
  font.setPixelSize(26);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(70, 80, 100));
  p.drawText(QRectF(52, 8, kProductWidth - 52, 34), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Mofra"));
  font.setPixelSize(10);
  font.setBold(false);
  // The painter keeps its own copy of a font, so the smaller size and normal weight count only
  // once the font is set again.
  p.setFont(font);
  p.setPen(QColor(120, 125, 140));
  p.drawText(QRectF(54, 38, kProductWidth - 54, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("압축 관리 프로그램"));
}

bool WriteProductPicture(const QString& folder) {
  for (int scale : {1, 2}) {
    QImage image(kProductWidth * scale, kProductHeight * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Scales the drawing commands, not finished pixels, so the larger picture has sharp edges and
    // text.
    p.scale(scale, scale);
    DrawProduct(p);
    p.end();
    const QString name = scale == 1 ? QStringLiteral("Mofra.png") : QStringLiteral("Mofra@2x.png");
    if (!image.save(folder + QLatin1Char('/') + name, "PNG")) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before text is drawn, since Qt's fonts depend on it. It also takes the options Qt
  // knows, such as -platform, out of argc and argv, so the count below sees just our own
  // arguments.
  QGuiApplication app(argc, argv);
  if (argc < 2 || argc > 4) {
    std::fputs("usage: mkresources OUTPUT-FOLDER [TYPE-ICONS-FOLDER [FOLDER-ICONS-FOLDER]]\n", stderr);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // The folder is made first, then the pictures are written until one fails. Those already written
  // stay in place, and the exit code 1 tells the build that the set is incomplete.
  if (!QDir().mkpath(folder) || !WriteFindFolder(folder) || !WriteExtractIcon(folder) || !WriteSplitIcon(folder) ||
      !WriteProgressStrips(folder) || !WriteTaskIcons(folder) || !WriteOptionsPictures(folder) ||
      !WriteToolbarPictures(folder) || !WriteProductPicture(folder)) {
    std::fprintf(stderr, "mkresources: cannot write into %s\n", argv[1]);
    return 1;
  }
  // The optional sets come after the main pictures. Folder icons need all three arguments, so they
  // cannot be asked for without the type icons.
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
