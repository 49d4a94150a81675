// Themed tabs standing on the left (or right) edge of a tab bar. The style's
// tab backgrounds are drawn for tabs on top, rendered once per size into
// pictures turned by a quarter, and the whole bar is then painted from them;
// tab texts and icons are left to the bar's tab drawing handler. Without
// visual styles the bar draws itself.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <array>
#include <functional>
#include <vector>

class QPainter;
class QTabBar;

// The three state pictures of one tab: 0 normal, 1 hot, 2 selected.
struct TTabBitmap {
  std::array<QImage, 3> States;
};
using TBitmapList = std::vector<TTabBitmap>;

// Copies Source into Target turned by a quarter: counter-clockwise for tabs on
// the left ((x, y) goes to (y, W - 1 - x)), clockwise for tabs on the right
// ((x, y) goes to (H - 1 - y, x)). Nothing is copied unless Target's width is
// Source's height and its height Source's width.
void RotateTabBitmap(const QImage& Source, QImage& Target, bool Left);

class TXPTab : public QObject {
  Q_OBJECT
 public:
  // Draws the text and icon of tab Index into Rect (Active: the tab is drawn
  // by the themed painting).
  using TDrawTabHandler = std::function<void(QPainter&, int Index, const QRect& Rect, bool Active)>;

  // Hooks the bar when its tabs stand on the left or right and visual styles
  // are on. The bar is not owned.
  explicit TXPTab(QTabBar* TabControl);
  ~TXPTab() override;

  void BuildTabBitmaps();
  const TBitmapList& Bitmaps() const { return bitmaps_; }
  bool Hooked() const { return hooked_; }

  TDrawTabHandler OnDrawTab;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void HookTabControl();
  TTabBitmap BuildTabBitmap(int Index) const;
  QImage RenderTabState(QSize Size, int State) const;
  bool Left() const;
  void Paint();
  void DrawSeparator(QPainter& painter) const;

  QPointer<QTabBar> tabControl_;
  TBitmapList bitmaps_;
  bool hooked_ = false;
  bool resizing_ = false;
};
