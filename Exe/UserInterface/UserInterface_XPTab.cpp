#include "Exe/UserInterface/UserInterface_XPTab.h"

#include "Exe/UserInterface/VisualStyles.h"

#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>

namespace {

enum TabState { tsNormal = 0, tsHot = 1, tsSelected = 2 };

bool TabsOnLeft(QTabBar::Shape shape) {
  return shape == QTabBar::RoundedWest || shape == QTabBar::TriangularWest;
}
bool TabsOnRight(QTabBar::Shape shape) {
  return shape == QTabBar::RoundedEast || shape == QTabBar::TriangularEast;
}

// Makes sure a failure while handling the message still clears the flag.
struct TFlagGuard {
  bool& flag;
  explicit TFlagGuard(bool& f) : flag(f) { flag = true; }
  ~TFlagGuard() { flag = false; }
};

}  // namespace

void RotateTabBitmap(const QImage& Source, QImage& Target, bool Left) {
  const int w = Source.width();
  const int h = Source.height();
  if (Target.width() != h || Target.height() != w) return;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const QRgb pixel = Source.pixel(x, y);
      if (Left)
        Target.setPixel(y, w - 1 - x, pixel);
      else
        Target.setPixel(h - 1 - y, x, pixel);
    }
  }
}

TXPTab::TXPTab(QTabBar* TabControl) : QObject(TabControl), tabControl_(TabControl) {
  const QTabBar::Shape shape = TabControl->shape();
  if (TabsOnLeft(shape) || TabsOnRight(shape)) HookTabControl();
}

TXPTab::~TXPTab() {
  if (hooked_ && tabControl_) tabControl_->removeEventFilter(this);
}

void TXPTab::HookTabControl() {
  if (!ThemesEnabled() || hooked_) return;
  tabControl_->installEventFilter(this);
  tabControl_->setAttribute(Qt::WA_Hover);
  hooked_ = true;
}

bool TXPTab::Left() const { return TabsOnLeft(tabControl_->shape()); }

void TXPTab::BuildTabBitmaps() {
  bitmaps_.clear();
  for (int i = 0; i < tabControl_->count(); ++i) bitmaps_.push_back(BuildTabBitmap(i));
}

TTabBitmap TXPTab::BuildTabBitmap(int Index) const {
  const QSize size = tabControl_->tabRect(Index).size();
  TTabBitmap bitmap;
  bitmap.States[tsNormal] = RenderTabState(size, tsNormal);
  bitmap.States[tsHot] = RenderTabState(size, tsHot);
  bitmap.States[tsSelected] = RenderTabState(size + QSize(4, 3), tsSelected);
  return bitmap;
}

// The style's tab item for a tab on top, drawn over a picture with width and
// height exchanged, then turned into place.
QImage TXPTab::RenderTabState(QSize Size, int State) const {
  QImage upright(Size.height(), Size.width(), QImage::Format_RGB16);
  upright.fill(tabControl_->palette().color(QPalette::Button));
  QStyleOptionTab option;
  option.initFrom(tabControl_);
  option.shape = QTabBar::RoundedNorth;
  option.rect = upright.rect();
  option.position = QStyleOptionTab::Middle;
  option.state = QStyle::State_Enabled;
  if (State == tsHot) option.state |= QStyle::State_MouseOver;
  if (State == tsSelected) option.state |= QStyle::State_Selected;
  {
    QPainter painter(&upright);
    tabControl_->style()->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, tabControl_);
  }
  QImage turned(Size, QImage::Format_RGB16);
  RotateTabBitmap(upright, turned, Left());
  return turned;
}

bool TXPTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched != tabControl_) return false;
  switch (event->type()) {
    case QEvent::Resize: {
      TFlagGuard guard(resizing_);
      static_cast<QObject*>(tabControl_.data())->event(event);
      BuildTabBitmaps();
      return true;
    }
    case QEvent::Paint:
      if (!ThemesEnabled()) return false;
      if (!resizing_) Paint();  // while resizing the bar is painted later
      return true;
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
      tabControl_->update();
      return false;
    default:
      return false;
  }
}

// The line between the tabs and the page, right of the widest tab. Tabs here
// reach the bar's right edge, so the line is drawn over them on the bar's last
// column, after them and before the selected tab, which covers it as a tab
// joined to its page.
void TXPTab::DrawSeparator(QPainter& painter) const {
  const QTabBar& bar = *tabControl_;
  int separator = 0;
  for (int i = 0; i < bar.count(); ++i) separator = std::max(separator, bar.tabRect(i).right() + 1);
  separator = std::min(separator, bar.width() - 1);
  painter.setPen(bar.palette().color(QPalette::Dark));  // the button-shadow colour
  painter.drawLine(separator, 0, separator, bar.height() - 1);
}

void TXPTab::Paint() {
  QTabBar& bar = *tabControl_;
  if (int(bitmaps_.size()) != bar.count()) BuildTabBitmaps();
  QPainter painter(&bar);
  painter.fillRect(bar.rect(), bar.palette().color(QPalette::Button));
  const QPoint mouse = bar.mapFromGlobal(QCursor::pos());
  const int selected = bar.currentIndex();
  for (int i = 0; i < bar.count(); ++i) {
    if (i == selected) continue;
    const QRect rect = bar.tabRect(i);
    painter.drawImage(rect.topLeft(), bitmaps_[size_t(i)].States[rect.contains(mouse) ? tsHot : tsNormal]);
    if (OnDrawTab) OnDrawTab(painter, i, rect, true);
  }
  if (Left()) DrawSeparator(painter);
  if (selected < 0) return;
  const QRect rect = bar.tabRect(selected).adjusted(-2, -1, 2, 2);
  painter.drawImage(rect.topLeft(), bitmaps_[size_t(selected)].States[tsSelected]);
  if (OnDrawTab) OnDrawTab(painter, selected, rect, true);
}
