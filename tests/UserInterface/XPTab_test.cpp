// Vertical themed tabs: the quarter turn, the pictures per tab and state, and
// the painting order with the tab drawing handler.
#include "Exe/UserInterface/UserInterface_XPTab.h"
#include "Exe/UserInterface/VisualStyles.h"
#include "TestKit/UiTestKit.h"

#include <QPainter>
#include <QTabBar>

using namespace UiTestKit;

namespace {

// Checks the quarter-turn copy on small images, then drives TXPTab over a real five-tab bar
// standing on the west edge. The fixture forces themes on before a test body constructs its
// TXPTab, because whether the tab hooks the bar depends on the theme setting and the bar's shape.
// Painting tests render the bar and read back the handler's calls, the picture sets and the
// resulting pixels. Each TXPTab is a local of its test, so it is destroyed before the fixture's
// bar.
class XPTab : public UiTest {
 protected:
  XPTab() {
    SetThemesEnabled(true);
    bar.setShape(QTabBar::RoundedWest);
    for (const char16_t* text : {u"전체    ", u"폴더    ", u"종류    ", u"날짜    ", u"찾기    "})
      bar.addTab(QString::fromUtf16(text));
    // No layout manages the bar, so it takes its size by hand.
    bar.resize(bar.sizeHint());
  }
  ~XPTab() override { SetThemesEnabled(std::nullopt); }
  QTabBar bar;
};

// Red and green hold the pixel's own coordinates, so a misplaced pixel is recognisable; the
// nonzero blue keeps even (0, 0) distinct from black.
QImage Numbered(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x, y, 7));
  return image;
}

TEST(RotateTabBitmap, QuarterTurnsAndMismatchedSizes) {
  const QImage source = Numbered(3, 2);  // W 3, H 2
  QImage left(2, 3, QImage::Format_RGB32);
  RotateTabBitmap(source, left, true);
  QImage right(2, 3, QImage::Format_RGB32);
  RotateTabBitmap(source, right, false);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // For example, source (2, 0) lands at (0, 0) turned left and at (1, 2) turned right.
      EXPECT_EQ(left.pixel(y, 3 - 1 - x), source.pixel(x, y)) << x << "," << y;
      EXPECT_EQ(right.pixel(2 - 1 - y, x), source.pixel(x, y)) << x << "," << y;
    }
  }
  // The top-left source pixel ends bottom-left on the left, top-right on the right.
  EXPECT_EQ(left.pixel(0, 2), source.pixel(0, 0));
  EXPECT_EQ(right.pixel(1, 0), source.pixel(0, 0));

  // The target keeps the source's shape instead of swapping width and height, so the call must
  // leave its black fill untouched.
  QImage wrong(3, 2, QImage::Format_RGB32);
  wrong.fill(Qt::black);
  RotateTabBitmap(source, wrong, true);
  EXPECT_EQ(wrong.pixel(1, 1), qRgb(0, 0, 0));
}

TEST_F(XPTab, OnePictureSetPerTabWithTheSelectedOneLarger) {
  TXPTab tabs(&bar);
  ASSERT_TRUE(tabs.Hooked());
  tabs.BuildTabBitmaps();
  ASSERT_EQ(tabs.Bitmaps().size(), 5u);
  const QSize size = bar.tabRect(2).size();
  EXPECT_EQ(tabs.Bitmaps()[2].States[0].size(), size);
  EXPECT_EQ(tabs.Bitmaps()[2].States[1].size(), size);
  // The extra 4 by 3 pixels match the selected tab's grown rectangle: 2 + 2 across, 1 + 2 down.
  EXPECT_EQ(tabs.Bitmaps()[2].States[2].size(), size + QSize(4, 3));
}

TEST_F(XPTab, PaintsEveryTabThenTheSelectedOneGrown) {
  TXPTab tabs(&bar);
  bar.setCurrentIndex(1);
  std::vector<std::pair<int, QRect>> drawn;
  tabs.OnDrawTab = [&](QPainter&, int index, const QRect& rect, bool active) {
    EXPECT_TRUE(active);
    drawn.emplace_back(index, rect);
  };
  const QImage shot = Render(&bar);
  ASSERT_EQ(drawn.size(), 5u);
  EXPECT_EQ(drawn[0].first, 0);
  // The selected tab 1 is skipped here and comes last, giving the order 0, 2, 3, 4, 1, so its
  // grown edges overlap its neighbours.
  EXPECT_EQ(drawn[1].first, 2);
  EXPECT_EQ(drawn[3].first, 4);
  EXPECT_EQ(drawn[4].first, 1);
  EXPECT_EQ(drawn[4].second, bar.tabRect(1).adjusted(-2, -1, 2, 2));
  EXPECT_EQ(drawn[0].second, bar.tabRect(0));

  // The separator runs down the bar's last column, covered by the selected tab.
  const QRgb shadow = bar.palette().color(QPalette::Dark).rgb();
  EXPECT_EQ(shot.pixel(shot.width() - 1, bar.tabRect(3).center().y()), shadow);
  EXPECT_NE(shot.pixel(shot.width() - 1, bar.tabRect(1).center().y()), shadow);
}

TEST_F(XPTab, AnAddedTabGetsItsPicturesBeforeItIsDrawn) {
  TXPTab tabs(&bar);
  Render(&bar);
  ASSERT_EQ(tabs.Bitmaps().size(), 5u);
  bar.addTab(QStringLiteral("새 탭"));
  bar.resize(bar.sizeHint());
  int drawnTabs = 0;
  // Set after the first render, so only the second one is counted.
  tabs.OnDrawTab = [&](QPainter&, int, const QRect&, bool) { ++drawnTabs; };
  Render(&bar);
  EXPECT_EQ(tabs.Bitmaps().size(), 6u);
  EXPECT_EQ(drawnTabs, 6);
}

TEST_F(XPTab, WithoutVisualStylesTheBarDrawsItself) {
  // Must come before the constructor below, undoing the fixture's setting.
  SetThemesEnabled(false);
  TXPTab tabs(&bar);
  EXPECT_FALSE(tabs.Hooked());
  bool called = false;
  tabs.OnDrawTab = [&](QPainter&, int, const QRect&, bool) { called = true; };
  Render(&bar);
  EXPECT_FALSE(called);
  EXPECT_TRUE(tabs.Bitmaps().empty());
}

TEST_F(XPTab, TabsOnTopAreLeftAlone) {
  // A new QTabBar has its tabs on top; themes are still on, so the shape alone prevents hooking.
  QTabBar top;
  top.addTab(QStringLiteral("a"));
  TXPTab tabs(&top);
  EXPECT_FALSE(tabs.Hooked());
}

}  // namespace
