/*
 * Keeps the product names and the menu pictures in function-local statics, one set for the
 * process. The names are empty until SetProductNames runs and the pictures are undrawn until
 * LoadMenuBitmaps runs, so both must come before a menu uses them. The getters return references
 * to these statics, so pointers that menus take to a picture stay valid.
 */
#include "Menu/Resources.h"

#include "Exe/Archive/MFCommonConsts.h"

#include <QPainter>

namespace {

struct TProductNames {
  QString Stem;
  QString Name;
};

TProductNames& ProductNames() {
  static TProductNames names;
  return names;
}

TMenuBitmaps& Bitmaps() {
  static TMenuBitmaps bitmaps;
  return bitmaps;
}

// A 16 x 16 picture on a transparent ground, drawn by paint: it shows
// right on a highlighted menu item and on the preview's selected header.
template <typename Paint>
TMenuBitmap DrawBitmap(const QString& name, Paint paint) {
  QImage image(16, 16, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it must be cleared before anything is painted.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paint(painter);
  // Qt makes a full copy of an image that still has an active painter; ending it first lets the
  // result share the pixels.
  painter.end();
  return TMenuBitmap{name, image};
}

// A box (the archive) with an arrow into it (down) or out of it (up).
void PaintBoxWithArrow(QPainter& painter, bool arrowDown) {
  painter.setPen(QColor(0x80, 0x50, 0x10));
  painter.setBrush(QColor(0xE8, 0xB0, 0x50));
  painter.drawRect(2, 8, 11, 6);
  painter.setPen(QPen(QColor(0x20, 0x60, 0xC0), 2));
  painter.drawLine(8, 1, 8, 7);
  // Y grows downward. The down arrow's tip is at 7, just above the box's top edge at 8, and the up
  // arrow's at 1; both heads spread back to y = 4.
  const int tip = arrowDown ? 7 : 1;
  const int back = 4;
  painter.drawLine(8, tip, 5, back);
  painter.drawLine(8, tip, 11, back);
}

}  // namespace

const QString& ProductStem() { return ProductNames().Stem; }
const QString& MenuProductName() { return ProductNames().Name; }

void SetProductNames() {
  ProductNames().Stem = ProductName;
  ProductNames().Name = ProductName;
}

const TMenuBitmaps& MenuBitmaps() { return Bitmaps(); }

void LoadMenuBitmaps() {
  TMenuBitmaps& bitmaps = Bitmaps();
  bitmaps.Archive = DrawBitmap(u"ARCHIVE"_qs, [](QPainter& p) { PaintBoxWithArrow(p, true); });
  bitmaps.Unarchive = DrawBitmap(u"UNARCHIVE"_qs, [](QPainter& p) { PaintBoxWithArrow(p, false); });
  bitmaps.Mofra = DrawBitmap(u"MOFRA"_qs, [](QPainter& p) {
    p.setPen(QColor(0x10, 0x40, 0x90));
    p.setBrush(QColor(0x40, 0x90, 0xE0));
    p.drawEllipse(1, 1, 13, 13);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(4, 11, 4, 5);
    p.drawLine(4, 5, 8, 9);
    p.drawLine(8, 9, 11, 5);
    p.drawLine(11, 5, 11, 11);
  });
  bitmaps.Etc = DrawBitmap(u"ETC"_qs, [](QPainter& p) {
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0xF0, 0xE0, 0x90));
    // An outline one pixel wide covers width + 1 pixels: from x = 1 with width 13 it ends at 14,
    // where the second flap line begins.
    p.drawRect(1, 3, 13, 10);
    p.drawLine(1, 3, 8, 9);
    p.drawLine(14, 3, 8, 9);
  });
  bitmaps.Cmd = DrawBitmap(u"CMD"_qs, [](QPainter& p) {
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(Qt::black);
    p.drawRect(1, 2, 13, 11);
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
    p.drawLine(3, 5, 6, 8);
    p.drawLine(6, 8, 3, 11);
    p.drawLine(8, 11, 12, 11);
  });
}
