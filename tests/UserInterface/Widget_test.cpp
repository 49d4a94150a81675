// The widget engine: the skin reader's value kinds, the BMP reader, the
// surface's copies and text, the collection's fades and mouse routing, and
// what each element draws.
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Widget.h"
#include "TestKit/UiTestKit.h"
#include "WidgetTestSkin.h"

#include <QWidget>

using namespace UiTestKit;
using namespace WidgetTestSkin;

namespace {

// Tests the widget engine from the bottom up: values read from a skin's ini, BMP bytes, clipping
// and text on plain pixel surfaces, then whole collections built on a host widget from a skin in a
// temporary folder. Pictures are solid colours, often with the picture's number in the low bits,
// so one pixel tells which picture was drawn. Mouse and timer input come as direct calls. Painting
// goes into Working, so a tick or a Paint must come between a change of state and a look at its
// pixels. Hooks for the compositor and the homepage opener are global and are put back by the test
// that sets them.
QString TempPath(const TestKit::TempDir& dir) { return QString::fromStdString(dir.path()) + QLatin1Char('/'); }

TEST(WidgetConfig, ValueKinds) {
  TestKit::TempDir dir;
  // Section and key names are written in mixed case and some values carry spaces, because the
  // reader ignores case in names and trims around numbers and words.
  WriteSkin(QString::fromStdString(dir.path()),
            QStringLiteral("[Label]\nLeft=0x10\nTop=0x\nWidth=12abc\nHeight= 7 \nFontColor=#ff0000\n"
                           "Plain=ff0000\nShort=#f00\nBadPair=#zz00ff\nAlpha=300\nFontStyle=unbolded Underline\n"
                           "FontName=\"Dotum\"\nHuge=2000000000\nHugeBelow=-2147483648\nHugeHex=0x7FFFFFFF\n"
                           "AllOnes=0xFFFFFFFF\n[other]\nALPHA=-5\nalignment= Right \n[Third]\nAlignment=CENTER\n"),
            {});
  TWidgetIniConfig config(TempPath(dir));
  EXPECT_TRUE(config.SectionExists(QStringLiteral("LABEL")));
  EXPECT_TRUE(config.SectionExists(QStringLiteral("Other")));
  EXPECT_FALSE(config.SectionExists(QStringLiteral("Logo")));
  EXPECT_EQ(config.ReadLeft(QStringLiteral("label")), 16);
  EXPECT_EQ(config.ReadTop(QStringLiteral("Label")), 0);     // "0x" alone is no number
  EXPECT_EQ(config.ReadWidth(QStringLiteral("Label")), 0);   // nor is "12abc"
  EXPECT_EQ(config.ReadHeight(QStringLiteral("Label")), 7);
  // Beyond the longest side a widget can have, numbers are held at it.
  EXPECT_EQ(config.ReadInteger(QStringLiteral("Label"), QStringLiteral("Huge"), 0), 16384);
  // The limit works on both sides: the lowest 32-bit value becomes -16384.
  EXPECT_EQ(config.ReadInteger(QStringLiteral("Label"), QStringLiteral("HugeBelow"), 0), -16384);
  EXPECT_EQ(config.ReadInteger(QStringLiteral("Label"), QStringLiteral("HugeHex"), 0), 16384);
  // Eight hex digits are taken as a 32-bit pattern, so all ones is -1. Read as a large positive
  // number it would have been held at 16384 instead.
  EXPECT_EQ(config.ReadInteger(QStringLiteral("Label"), QStringLiteral("AllOnes"), 0), -1);
  const QColor fallback(1, 2, 3);
  // A colour needs "#" and six digits, otherwise the fallback is returned. A pair that is not hex
  // counts as 0 while the others are kept: #zz00ff gives red 0, green 0, blue 255.
  struct Case {
    const char* key;
    QColor expected;
  } colours[] = {{"FontColor", QColor(255, 0, 0)}, {"Plain", fallback}, {"Short", fallback},
                 {"BadPair", QColor(0, 0, 255)}, {"Missing", fallback}};
  for (const Case& c : colours)
    EXPECT_EQ(config.ReadColor(QStringLiteral("Label"), QString::fromLatin1(c.key), fallback), c.expected) << c.key;
  EXPECT_EQ(config.ReadAlpha(QStringLiteral("Label")), 255);
  // -5 is raised to -1, not to 0. -1 is a value of its own: DrawText then takes the alpha of the
  // body beneath the text.
  EXPECT_EQ(config.ReadAlpha(QStringLiteral("Other")), -1);
  EXPECT_EQ(config.ReadAlpha(QStringLiteral("Third")), 255);  // the default
  // Alignment is 0 when the key is absent, 1 for centre and 2 for right, whatever the case of the
  // word.
  EXPECT_EQ(config.ReadAlignment(QStringLiteral("Other")), 2);
  EXPECT_EQ(config.ReadAlignment(QStringLiteral("Third")), 1);
  EXPECT_EQ(config.ReadAlignment(QStringLiteral("Label")), 0);
  QString name;
  uint8_t style = 0;
  QColor color;
  int32_t size = 0;
  config.ReadFont(QStringLiteral("Label"), name, style, color, size);
  EXPECT_EQ(name, QStringLiteral("Dotum"));
  // Style words are looked for anywhere in the value, ignoring case, so "unbolded" counts as bold.
  EXPECT_EQ(style, fsBold | fsUnderline);
  EXPECT_EQ(color, QColor(255, 0, 0));
  EXPECT_EQ(size, 9);
  // The variables still hold the values of Label. Third has no font keys, so each output must be
  // overwritten with its default rather than left alone.
  config.ReadFont(QStringLiteral("Third"), name, style, color, size);
  EXPECT_EQ(name, QStringLiteral("굴림"));
  EXPECT_EQ(style, 0);
  EXPECT_EQ(color, QColor(Qt::black));
}

TEST(WidgetConfig, ColourNotation) {
  // Hex digits are written in upper case but read in either case.
  EXPECT_EQ(ColorToHtml(QColor(0x12, 0xAB, 0x0F)), QStringLiteral("#12AB0F"));
  EXPECT_EQ(HtmlToColor(QStringLiteral("#12ab0f"), Qt::white), QColor(0x12, 0xAB, 0x0F));
}

TEST(WidgetBitmap, ReaderKeepsTheFourthByte) {
  QImage two(2, 1, QImage::Format_ARGB32_Premultiplied);
  // A premultiplied pixel with alpha 0x80. The comparison is on the whole 32-bit value, so a
  // reader that dropped alpha or multiplied again would fail.
  two.setPixel(0, 0, 0x80402010);
  two.setPixel(1, 0, 0x00000000);
  const QImage read = ReadWidgetBmp(Bmp32(two));
  ASSERT_EQ(read.size(), QSize(2, 1));
  EXPECT_EQ(read.pixel(0, 0), 0x80402010u);
  EXPECT_EQ(read.pixel(1, 0), 0x00000000u);
}

TEST(WidgetBitmap, TopDownRowsAndDamagedFiles) {
  QImage image(1, 2, QImage::Format_ARGB32_Premultiplied);
  image.setPixel(0, 0, 0xFF0000FF);
  image.setPixel(0, 1, 0xFFFF0000);
  QByteArray data = Bmp32(image);
  // BMP rows are normally stored bottom-up, so the reader has to turn them over to put the blue
  // row on top.
  EXPECT_EQ(ReadWidgetBmp(data).pixel(0, 0), 0xFF0000FFu);
  // The same rows stored top-down (negative height) read the other way up.
  qToLittleEndian<int32_t>(-2, data.data() + 22);
  EXPECT_EQ(ReadWidgetBmp(data).pixel(0, 0), 0xFFFF0000u);
  EXPECT_TRUE(ReadWidgetBmp(data.left(data.size() - 1)).isNull());  // a row cut short
  QByteArray huge = Bmp32(image);
  // Byte 18 holds the width. At four bytes a pixel, 2^30 pixels make a row of 2^32 bytes, which is
  // 0 in 32-bit arithmetic; the size must be refused, not wrapped.
  qToLittleEndian<int32_t>(1 << 30, huge.data() + 18);
  EXPECT_TRUE(ReadWidgetBmp(huge).isNull());
  TWidgetBitmap bitmap;
  // A file that cannot be opened throws, while damaged bytes given to ReadWidgetBmp yield a null
  // image.
  EXPECT_THROW(bitmap.LoadFromFile(QStringLiteral("/nonexistent/Body.bmp")), EBitmapLoadError);
}

TWidgetBitmap Filled(int w, int h, uint32_t pixel) {
  TWidgetBitmap bitmap;
  bitmap.Image = Solid(w, h, pixel);
  return bitmap;
}

// Compares all 32 bits, so a pixel of the right colour but another alpha is not counted.
int CountPixels(const QImage& image, uint32_t pixel) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == pixel;
  return n;
}

TEST(WidgetBitmap, CopiesClipAtEveryEdge) {
  const uint32_t red = 0xFFFF0000;
  // Expected is the area left inside the 10x10 target: a 4x4 copy at -2,-2 keeps 2x2 = 4 pixels,
  // and 20x1 at -5,3 keeps one row of 10. The source is larger than the target, so it is the
  // target's edges that cut here. No width, or a start at column 10, copies nothing.
  struct Case {
    int x, y, w, h, expected;
  } copies[] = {{-2, -2, 4, 4, 4}, {8, 8, 4, 4, 4}, {-5, 3, 20, 1, 10}, {3, -5, 1, 20, 10},
                {0, 0, 0, 5, 0},   {10, 0, 3, 3, 0}, {0, 0, 10, 10, 100}};
  for (const Case& c : copies) {
    TWidgetBitmap target = Filled(10, 10, 0);
    const TWidgetBitmap source = Filled(20, 20, red);
    target.CopyRect(source, c.x, c.y, c.w, c.h);
    EXPECT_EQ(CountPixels(target.Image, red), c.expected) << c.x << "," << c.y;
  }
  // The picture's own offset is added before clipping: x -4 with offset 4 lands at 0 and shows all
  // 16 pixels. The result is false when no pixel falls on the target.
  struct DrawCase {
    int x, y, offsetX, expected;
    bool drawn;
  } draws[] = {{-2, -2, 0, 4, true}, {8, 8, 0, 4, true}, {10, 0, 0, 0, false}, {0, -4, 0, 0, false},
               {-4, 0, 4, 16, true}, {2, 9, 0, 4, true}};
  for (const DrawCase& c : draws) {
    TWidgetBitmap target = Filled(10, 10, 0);
    TWidgetBitmap source = Filled(4, 4, red);
    source.OffsetX = c.offsetX;
    EXPECT_EQ(target.DrawBitmap(c.x, c.y, source), c.drawn) << c.x << "," << c.y;
    EXPECT_EQ(CountPixels(target.Image, red), c.expected) << c.x << "," << c.y;
  }
}

// Positions and sizes near the ends of the 32-bit range are clipped without
// wrapping around: nothing is drawn and nothing outside the picture is touched.
TEST(WidgetBitmap, PositionsAtTheIntegerLimitsDrawNothing) {
  // Text drawing needs fonts, and Qt needs an application object for those; plain TEST cases have
  // no fixture to make one.
  EnsureApplication();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const uint32_t red = 0xFFFF0000;
  // Each sum leaves the picture, but would wrap in 32 bits: kMax - 2 plus a width of 8 turns
  // negative, as does 2 plus an offset of kMax, and a wrapped edge could pass the clipping test.
  struct Case {
    int32_t x, y, offsetX, offsetY;
  } draws[] = {{kMax - 2, 0, 0, 0}, {0, kMax - 2, 0, 0},  {kMax, kMax, kMax, kMax},
               {kMin, kMin, kMin, kMin}, {2, 2, kMax, 0}, {-kMax, 0, -kMax, 0}};
  for (const Case& c : draws) {
    TWidgetBitmap target = Filled(10, 10, 0);
    TWidgetBitmap source = Filled(8, 8, red);
    source.OffsetX = c.offsetX;
    source.OffsetY = c.offsetY;
    EXPECT_FALSE(target.DrawBitmap(c.x, c.y, source)) << c.x << "," << c.y << "," << c.offsetX;
    EXPECT_EQ(CountPixels(target.Image, 0), 100) << c.x << "," << c.y << "," << c.offsetX;
  }
  TWidgetBitmap target = Filled(10, 10, 0);
  TWidgetBitmap source = Filled(8, 8, red);
  // Neither number alone is near the picture; their sum is. Clipping must therefore work on the
  // full sum and not limit position and offset separately.
  source.OffsetX = kMin;
  EXPECT_TRUE(target.DrawBitmap(kMax, 0, source));  // -1 in all: seven columns show
  EXPECT_EQ(CountPixels(target.Image, red), 7 * 8);

  // At kMin a size of kMax ends at -1, still left of the picture; at kMax the far edge does not
  // fit in 32 bits at all.
  for (const int32_t at : {kMax - 2, kMax, kMin}) {
    TWidgetBitmap area = Filled(10, 10, 0);
    area.CopyRect(Filled(20, 20, red), at, at, kMax, kMax);
    EXPECT_FALSE(area.DrawText(at, at, 255, 0, QStringLiteral("x"), kMax, kMax));
    EXPECT_EQ(CountPixels(area.Image, 0), 100) << at;
  }
}

TEST(WidgetBitmap, TextTakesTheBodyAlphaAndIsPremultiplied) {
  EnsureApplication();
  TWidgetBitmap bitmap = Filled(80, 20, 0x80000000);  // half-transparent black
  bitmap.Font = QFont(QStringLiteral("DejaVu Sans"));
  bitmap.Font.setPixelSize(14);
  bitmap.FontColor = Qt::white;
  // The arguments after the position are alpha and alignment, and the size after the text is
  // height first, then width. Alpha -1 asks for the body's own alpha.
  ASSERT_TRUE(bitmap.DrawText(0, 0, -1, 0, QStringLiteral("W&W"), 20, 80));
  int changed = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 80; ++x) {
      const QRgb p = bitmap.Image.pixel(x, y);
      if (p == 0x80000000) continue;
      ++changed;
      EXPECT_EQ(qAlpha(p), 0x80);
      // In a premultiplied pixel no colour may exceed alpha, so white text on this body is at most
      // 0x80 in each channel.
      EXPECT_LE(qRed(p), qAlpha(p));
      EXPECT_LE(qGreen(p), qAlpha(p));
      EXPECT_LE(qBlue(p), qAlpha(p));
    }
  // Without this the loop would also pass when no text was drawn. The bound is loose because the
  // glyphs depend on the font.
  EXPECT_GT(changed, 10);
  // A fixed alpha, and a rectangle outside the picture.
  TWidgetBitmap opaque = Filled(80, 20, 0x00000000);
  opaque.FontColor = Qt::white;
  ASSERT_TRUE(opaque.DrawText(0, 0, 255, 1, QStringLiteral("text"), 20, 80));
  // The body here is fully transparent, so solid white can come only from the fixed alpha of 255.
  EXPECT_GT(CountPixels(opaque.Image, 0xFFFFFFFF), 0);
  EXPECT_FALSE(opaque.DrawText(80, 0, 255, 0, QStringLiteral("x"), 20, 10));
  EXPECT_FALSE(opaque.DrawText(0, 20, 255, 0, QStringLiteral("x"), 20, 10));
}

// A skin in a folder of the test; the pictures are solid colours.
class WidgetSkin : public UiTest {
 protected:
  TestKit::TempDir dir;
  // Declared after dir, because members are initialised in order of declaration and this one reads
  // the path of dir.
  QString folder = TempPath(dir);
  QWidget host;

  void Write(const QString& ini, std::map<QString, QImage> pictures) {
    // emplace leaves an entry that exists, so a test can pass its own Body.bmp and still use this
    // function.
    pictures.emplace(QStringLiteral("Body.bmp"), Solid(100, 50, 0xFF101010));
    WriteSkin(folder, ini, pictures);
  }
};

// Records enter, leave and down calls of a plain element.
class Probe : public TWidgetObject {
 public:
  Probe(TWidgetCollection* owner, QString name, QStringList* log, bool handles)
      : TWidgetObject(owner), name_(std::move(name)), log_(log), handles_(handles) {}
  void MouseEnter() override { *log_ << QStringLiteral("enter ") + name_; }
  void MouseLeave() override { *log_ << QStringLiteral("leave ") + name_; }
  // The answer decides what the collection does with a press: true captures the mouse for this
  // element, false lets the window be moved.
  bool MouseDown() override {
    *log_ << QStringLiteral("down ") + name_;
    return handles_;
  }

 private:
  QString name_;
  // Not owned. Probes share one list, which keeps the order of calls across elements.
  QStringList* log_;
  bool handles_;
};

TEST_F(WidgetSkin, FadeInTakesTenTicksAndFadeOutTwentySixSteps) {
  Write(QString(), {});
  TWidgetCollection widget(&host, true, folder);
  EXPECT_EQ(host.size(), QSize(100, 50));
  std::vector<int> alphas{widget.Alpha};
  // Alpha starts at 5 and grows by 25 a tick: the tenth tick reaches 255, and the eleventh shows
  // that it stays there.
  for (int tick = 0; tick < 11; ++tick) {
    widget.TimerTick();
    alphas.push_back(widget.Alpha);
  }
  EXPECT_EQ(alphas, (std::vector<int>{5, 30, 55, 80, 105, 130, 155, 180, 205, 230, 255, 255}));
  const int before = widget.LayeredUpdates;
  widget.TimerTick();  // nothing changed, fully shown: no update
  EXPECT_EQ(widget.LayeredUpdates, before);
  // The fade runs to its end inside the call, so Alpha is 0 as soon as it returns.
  widget.FadeOut();
  EXPECT_EQ(widget.Alpha, 0);
  EXPECT_EQ(widget.LayeredUpdates - before, 26);

  // Made without fading, a collection starts fully shown, and FadeOut leaves both its alpha and
  // its update count alone.
  TWidgetCollection plain(&host, false, folder);
  EXPECT_EQ(plain.Alpha, 255);
  const int plainBefore = plain.LayeredUpdates;
  plain.FadeOut();
  EXPECT_EQ(plain.Alpha, 255);
  EXPECT_EQ(plain.LayeredUpdates, plainBefore);
}

TEST_F(WidgetSkin, WithoutCompositorTheWindowIsCutFromAlphaAndNeverFades) {
  QImage body = Solid(100, 50, 0x00000000);
  // The strip is opaque in columns 0 to 14 and has alpha 0x40, that is 64, in columns 15 to 29.
  // The mask is all or nothing, so the second half is cut off with the transparent rest.
  for (int y = 10; y < 20; ++y)
    for (int x = 0; x < 30; ++x) body.setPixel(x, y, x < 15 ? 0xFF102030 : 0x40000000);
  WriteSkin(folder, QString(), {{QStringLiteral("Body.bmp"), body}});
  // The answer matters while the collection is built: the probe is put back right after, and the
  // widget still does not fade although fading was asked for.
  SetCompositorProbe([] { return false; });
  TWidgetCollection widget(&host, true, folder);
  SetCompositorProbe(nullptr);
  EXPECT_TRUE(widget.MaskFromAlpha);
  EXPECT_EQ(widget.Alpha, 255);
  EXPECT_FALSE(widget.Fade);
  EXPECT_EQ(host.mask(), QRegion(0, 10, 15, 10));  // alpha below 128 is cut away
  const int before = widget.LayeredUpdates;
  widget.FadeOut();
  EXPECT_EQ(widget.LayeredUpdates, before);
}

TEST_F(WidgetSkin, MissingBodyFailsTheCollection) {
  // Written directly because Write would add a body.
  WriteBytes(folder + QStringLiteral("Properties.ini"), "[Title]\n");
  EXPECT_THROW(TWidgetCollection(&host, false, folder), EBitmapLoadError);
}

TEST_F(WidgetSkin, LaterElementWinsAndLeaveComesBeforeEnter) {
  Write(QString(), {});
  TWidgetCollection widget(&host, false, folder);
  QStringList log;
  // The constructor enters the element into the collection, whose Elements hold it by smart
  // pointer, so the test does not delete it.
  auto* first = new Probe(&widget, QStringLiteral("first"), &log, false);
  first->Left = 0, first->Top = 0, first->Width = 40, first->Height = 40;
  auto* second = new Probe(&widget, QStringLiteral("second"), &log, true);
  second->Left = 20, second->Top = 0, second->Width = 40, second->Height = 40;
  // The two overlap in columns 20 to 39, and there the element made later is found.
  EXPECT_EQ(widget.ElementAt(30, 10), second);
  EXPECT_EQ(widget.ElementAt(10, 10), first);
  EXPECT_EQ(widget.ElementAt(70, 10), nullptr);

  widget.MouseMoveAt(10, 10);
  widget.MouseMoveAt(12, 10);  // still on it: nothing new
  widget.MouseMoveAt(30, 10);
  // Moving onto the bare body leaves the second element without entering another one.
  widget.MouseMoveAt(90, 45);
  EXPECT_EQ(log, (QStringList{"enter first", "leave first", "enter second", "leave second"}));
  EXPECT_FALSE(first->Hover || second->Hover);
  EXPECT_EQ(host.cursor().shape(), Qt::ArrowCursor);

  int moves = 0;
  // Stands in for the real window move, so the test can count how often one would begin.
  widget.StartMove = [&] { ++moves; };
  widget.LeftButtonDownAt(5, 5);  // the first does not handle a press: the window moves
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(widget.Captured, nullptr);
  // A press that is handled captures the mouse until the button is released, and the window stays
  // where it is.
  widget.LeftButtonDownAt(30, 5);
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(widget.Captured, second);
  widget.LeftButtonUp();
  EXPECT_EQ(widget.Captured, nullptr);
  widget.LeftButtonDownAt(95, 45);  // the body
  EXPECT_EQ(moves, 2);
}

// A number before .X or .Y picks a frame or a digit place: 10.X is the tens, 1.X the units.
// Sections left out here are the elements expected to be null. The tests below rely on these
// coordinates, so a change here shifts the pixels they read.
const QString kElementsIni = QStringLiteral(
    "[AnimateArchiving]\nLeft=1\nTop=2\nCount=3\n2.X=5\n2.Y=0x3\n"
    "[AnimateListing]\nCount=0\n"
    "[CancelButton]\nLeft=60\nTop=5\n"
    "[TestButton]\nLeft=80\nTop=5\n"
    "[Title]\nLeft=0\nTop=30\nWidth=60\nHeight=16\n"
    "[Logo]\nLeft=0\nTop=40\n"
    "[PercentImage]\nLeft=40\nTop=30\n10.X=6\n1.X=12\n"
    "[Progress]\nLeft=0\nTop=46\nBarCount=10\nBarSpace=1\n");

std::map<QString, QImage> ElementPictures() {
  std::map<QString, QImage> pictures;
  // Frame 0 is 20 wide and the others 4, which shows that the animation takes its width from frame
  // 0.
  for (int n = 0; n <= 3; ++n)
    pictures[QStringLiteral("AnimateArchiving%1.bmp").arg(n)] = Solid(n == 0 ? 20 : 4, 4, 0xFF000000u + n);
  for (const char* button : {"CancelButton", "TestButton"})
    for (int n = 1; n <= 4; ++n) pictures[QStringLiteral("%1%2.bmp").arg(QLatin1String(button)).arg(n)] = Solid(10, 10, 0xFF00FF00u + n);
  pictures[QStringLiteral("LogoDeactivate.bmp")] = Solid(8, 8, 0xFF0000AA);
  pictures[QStringLiteral("LogoActivate.bmp")] = Solid(8, 8, 0xFF0000BB);
  pictures[QStringLiteral("Percent%.bmp")] = Solid(20, 10, 0xFF202020);
  pictures[QStringLiteral("Percent100.bmp")] = Solid(6, 10, 0xFF303030);
  // Tens and units use different base colours, with the digit in the low bits: 0xFF400003 is the
  // tens picture "30", 0xFF500003 the units picture "3".
  for (int i = 0; i < 10; ++i) {
    pictures[QStringLiteral("Percent%1.bmp").arg(i * 10, 2, 10, QLatin1Char('0'))] = Solid(6, 10, 0xFF400000u + i);
    pictures[QStringLiteral("Percent%1.bmp").arg(i)] = Solid(6, 10, 0xFF500000u + i);
  }
  pictures[QStringLiteral("Progress.bmp")] = Solid(8, 4, 0xFFFFFF00);
  return pictures;
}

class WidgetElements : public WidgetSkin {
 protected:
  WidgetElements() { Write(kElementsIni, ElementPictures()); }
};

TEST_F(WidgetElements, SetIsMadeFromTheSectionsThatExist) {
  TMofraWidget widget(&host, false, folder);
  EXPECT_NE(widget.Logo, nullptr);
  EXPECT_NE(widget.Animation, nullptr);
  EXPECT_NE(widget.CancelButton, nullptr);
  EXPECT_EQ(widget.MinimizeButton, nullptr);
  EXPECT_NE(widget.TestButton, nullptr);
  EXPECT_NE(widget.Title, nullptr);
  EXPECT_EQ(widget.FileName, nullptr);
  EXPECT_EQ(widget.PercentText, nullptr);
  ASSERT_NE(widget.Progress, nullptr);
  EXPECT_EQ(widget.Progress->Total, 100);
  // A tile is 8 wide and BarSpace adds 1, so ten tiles take 90. The gap after the last tile is
  // included.
  EXPECT_EQ(widget.Progress->Width, 9 * 10);
  // Painting order is making order: the logo first, the bar last.
  EXPECT_EQ(widget.Elements.front().get(), widget.Logo);
  EXPECT_EQ(widget.Elements.back().get(), widget.Progress);
}

TEST_F(WidgetElements, AnimationShowsFrameZeroOnceThenCycles) {
  TMofraWidget widget(&host, false, folder);
  TWidgetAnimate& animation = *widget.Animation;
  EXPECT_EQ(animation.Left, 1);
  EXPECT_EQ(animation.Width, 20);
  ASSERT_EQ(animation.Frames.size(), 4u);
  EXPECT_EQ(animation.Frames[2]->OffsetX, 5);
  EXPECT_EQ(animation.Frames[2]->OffsetY, 3);
  std::vector<int> drawn;
  animation.OnFrameDrawn = [&](int frame) { drawn.push_back(frame); };
  for (int i = 0; i < 7; ++i) animation.Paint();
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2, 3, 1, 2, 3}));
  // Frame 3 was painted last, but it covers columns 1 to 4 only, so the pixel of frame 2 at 6,5 is
  // still there.
  EXPECT_EQ(widget.Working.Image.pixel(1 + 5, 2 + 3), 0xFF000002u);  // frame 2 at its offset

  // Loading another section replaces the frames inside the same object, so the reference animation
  // stays valid.
  widget.LoadAnimation(QStringLiteral("AnimateListing"));  // Count 0: no frames
  EXPECT_TRUE(animation.Frames.empty());
  EXPECT_FALSE(animation.Paint());
  // A negative count is treated like 0: the section exists, so the animation is made, but it has
  // no frames.
  WriteBytes(folder + QStringLiteral("Properties.ini"), "[AnimateArchiving]\nCount=-2\n");
  TMofraWidget negative(&host, false, folder);
  EXPECT_TRUE(negative.Animation->Frames.empty());
}

TEST_F(WidgetElements, ButtonDraggedOffShowsPictureThreeAndDoesNotClick) {
  TMofraWidget widget(&host, false, folder);
  int clicks = 0;
  widget.CancelButton->OnClick = [&](TWidgetObject*) { ++clicks; };
  int moves = 0;
  widget.StartMove = [&] { ++moves; };
  // The pictures are coloured 0xFF00FF01 to 0xFF00FF04, so the difference is the number of the
  // picture now drawn: 1 at rest, 2 under the mouse, 4 pressed, 3 pressed with the mouse
  // elsewhere.
  const auto shown = [&] { return widget.Working.Image.pixel(62, 7) - 0xFF00FF00u; };
  widget.TimerTick();
  EXPECT_EQ(shown(), 1u);
  widget.MouseMoveAt(62, 7);
  widget.TimerTick();
  EXPECT_EQ(shown(), 2u);
  EXPECT_EQ(host.cursor().shape(), Qt::PointingHandCursor);
  widget.LeftButtonDownAt(62, 7);
  widget.TimerTick();
  EXPECT_EQ(shown(), 4u);
  widget.MouseMoveAt(5, 45);  // dragged off onto the logo area's edge
  widget.MouseMoveAt(99, 49);
  widget.TimerTick();
  EXPECT_EQ(shown(), 3u);
  // The button still has the mouse, so it receives the release; the mouse is not over it, so there
  // is no click. The drag did not move the window either.
  widget.LeftButtonUp();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(moves, 0);
  widget.LeftButtonDownAt(62, 7);
  widget.MouseMoveAt(62, 7);
  widget.LeftButtonUp();
  widget.TimerTick();
  EXPECT_EQ(clicks, 1);
  // After the click the mouse is still over the button, so it shows picture 2 and not 1.
  EXPECT_EQ(shown(), 2u);
}

TEST_F(WidgetElements, CheckBoxTogglesOnlyWhenReleasedOverIt) {
  TMofraWidget widget(&host, false, folder);
  TWidgetCheckBox& box = *widget.TestButton;
  widget.MouseMoveAt(82, 7);
  widget.LeftButtonDownAt(82, 7);
  widget.MouseMoveAt(99, 49);
  // Released away from the box, the press is dropped and the state stays unchecked.
  widget.LeftButtonUp();
  EXPECT_FALSE(box.IsChecked());
  widget.MouseMoveAt(82, 7);
  widget.LeftButtonDownAt(82, 7);
  widget.LeftButtonUp();
  EXPECT_TRUE(box.IsChecked());
  widget.TimerTick();
  // A check box uses the four pictures differently from a plain button: once checked, 4 is the
  // look under the mouse and 3 the look away from it.
  EXPECT_EQ(widget.Working.Image.pixel(82, 7), 0xFF00FF04u);  // checked under the mouse
  widget.MouseMoveAt(99, 49);
  widget.TimerTick();
  EXPECT_EQ(widget.Working.Image.pixel(82, 7), 0xFF00FF03u);
}

TEST_F(WidgetElements, PercentDrawsOnlyTheDigitsThatChanged) {
  TMofraWidget widget(&host, false, folder);
  TWidgetPercent& percent = *widget.PercentImage;
  QStringList drawn;
  percent.OnPictureDrawn = [&](const QString& name) { drawn << name; };
  // From 9 to 10 both places change, so units "0" and tens "10" are drawn. When the value falls,
  // as from 50 to 20, "%" is drawn twice before the digit that changed. An equal value draws
  // nothing.
  struct Case {
    int from, to;
    QStringList expected;
  } cases[] = {{9, 10, {"0", "10"}},
               {99, 100, {"0", "00", "100", "00"}},
               {50, 20, {"%", "%", "20"}},
               {0, 0, {}},
               {7, 3, {"%", "%", "3"}}};
  for (const Case& c : cases) {
    percent.Value = c.from;
    percent.Paint();
    // The first Paint only sets the starting state; its pictures are dropped so that the list
    // holds the transition alone.
    drawn.clear();
    percent.Value = c.to;
    percent.Paint();
    EXPECT_EQ(drawn, c.expected) << c.from << " -> " << c.to;
  }
  // Hundreds is a single digit: 1234 has 12 hundreds, of which the 2 is kept.
  EXPECT_EQ(SplitPercent(1234).Hundreds, 2);
  EXPECT_EQ(widget.Working.Image.pixel(40 + 12, 30), 0xFF500003u);  // units at their offset
}

TEST_F(WidgetElements, TileBarLightsTheLastTileOnlyAtCompletion) {
  TMofraWidget widget(&host, false, folder);
  TWidgetProgressBar& bar = *widget.Progress;
  // With ten tiles for 100 the share is rounded, halves to the even number: 85 gives 8.5 and so 8,
  // 15 gives 1.5 and so 2, 5 gives 0. 95 and 96 would round to 10 but are held at 9, because the
  // last tile waits for completion.
  struct Case {
    int64_t done;
    int lit;
  } cases[] = {{0, 0}, {96, 9}, {100, 10}, {94, 9}, {85, 8}, {95, 9}, {5, 0}, {15, 2}};
  for (const Case& c : cases) {
    bar.Done = c.done;
    EXPECT_EQ(bar.LitCount(), c.lit) << c.done;
  }
  bar.Done = 50;
  EXPECT_TRUE(bar.Paint());
  // Done 50 lights tiles 0 to 4. Tile 4 starts at column 36 and is lit; tile 5 starts at 45 and is
  // not.
  EXPECT_EQ(widget.Working.Image.pixel(4 * 9 + 1, 47), 0xFFFFFF00u);
  EXPECT_NE(widget.Working.Image.pixel(5 * 9 + 1, 47), 0xFFFFFF00u);
  EXPECT_FALSE(bar.Paint());
  bar.Done = 20;  // fewer tiles: erased and drawn from the start
  EXPECT_TRUE(bar.Paint());
  EXPECT_NE(widget.Working.Image.pixel(4 * 9 + 1, 47), 0xFFFFFF00u);
  // A total of 0 must give no tiles rather than divide by it.
  bar.Total = 0;
  EXPECT_EQ(bar.LitCount(), 0);
}

TEST_F(WidgetElements, LogoWithoutHomepageAndLabelsDragTheWindow) {
  TMofraWidget widget(&host, false, folder);
  int moves = 0;
  widget.StartMove = [&] { ++moves; };
  // This logo has no Homepage, so it does not take the press and the window moves, as it would on
  // the body.
  widget.LeftButtonDownAt(2, 42);
  EXPECT_EQ(moves, 1);
  widget.LeftButtonDownAt(5, 35);  // the title label does not take presses either
  EXPECT_EQ(moves, 2);
  widget.LeftButtonDownAt(62, 7);  // the cancel button does
  EXPECT_EQ(moves, 2);
  widget.SetActive(true);
  // The logo changes its picture on screen at the next paint, so the tick is needed before the
  // pixel is read.
  widget.TimerTick();
  EXPECT_EQ(widget.Working.Image.pixel(2, 42), 0xFF0000BBu);
}

// A skin may lay text over a button: the button still takes the press and
// is drawn again over whatever the text drew or erased; hidden elements take
// nothing.
TEST_F(WidgetElements, ButtonUnderALabelTakesThePressAndStaysDrawn) {
  TMofraWidget widget(&host, false, folder);
  TWidgetLabel& title = *widget.Title;
  TWidgetButton& cancel = *widget.CancelButton;
  // The label now covers columns 50 to 89, rows 0 to 19, and with them the whole button at 60,5.
  // It is made after the button, so going by order alone the label would win.
  title.Left = 50, title.Top = 0, title.Width = 40, title.Height = 20;
  title.FontColor = Qt::white;
  title.Text = QStringLiteral("12초 남았습니다.");
  const QPoint onCancel(cancel.Left + 5, cancel.Top + 5);
  const uint32_t cancelPicture = cancel.Pictures[0].Image.pixel(5, 5);
  widget.TimerTick();
  EXPECT_EQ(widget.Working.Image.pixel(onCancel), cancelPicture);
  EXPECT_EQ(widget.ElementAt(onCancel.x(), onCancel.y()), &cancel);
  EXPECT_EQ(widget.ElementAt(52, 2), &title);

  title.SetVisible(false);  // shows the body there again, until the next tick draws the button
  widget.TimerTick();
  EXPECT_EQ(widget.Working.Image.pixel(onCancel), cancelPicture);
  EXPECT_EQ(widget.ElementAt(52, 2), nullptr);

  // With the button hidden the label beneath the mouse is found instead; as a label takes no
  // presses, the press moves the window.
  cancel.SetVisible(false);
  title.SetVisible(true);
  EXPECT_EQ(widget.ElementAt(onCancel.x(), onCancel.y()), &title);
  int moves = 0;
  widget.StartMove = [&] { ++moves; };
  widget.LeftButtonDownAt(onCancel.x(), onCancel.y());
  EXPECT_EQ(moves, 1);
}

TEST_F(WidgetElements, LabelRedrawsOnlyWhenItsTextChanged) {
  TMofraWidget widget(&host, false, folder);
  TWidgetLabel& title = *widget.Title;
  title.FontColor = Qt::white;
  title.Text = QStringLiteral("압축하는 중");
  EXPECT_TRUE(title.Paint());
  EXPECT_FALSE(title.Paint());
  // copy() makes an independent image, so later drawing into Working does not change it.
  const QImage drawn = widget.Working.Image.copy(0, 30, 60, 16);
  EXPECT_NE(drawn, widget.Background.Image.copy(0, 30, 60, 16));
  // Background holds the body without elements, and hiding copies that area back at once, without
  // waiting for a tick.
  title.SetVisible(false);  // hiding shows the body again
  EXPECT_EQ(widget.Working.Image.copy(0, 30, 60, 16), widget.Background.Image.copy(0, 30, 60, 16));
  EXPECT_FALSE(title.Paint());
  title.SetVisible(true);
  // The text is the same as before, yet it must be drawn: hiding erased it, so showing the label
  // has to cancel the unchanged state.
  EXPECT_TRUE(title.Paint());
}

TEST_F(WidgetSkin, LogoClickOpensOnlyAWebHomepage) {
  QStringList opened;
  // Replaces the real opener, so no browser starts.
  SetHomepageOpener([&](const QString& url) { opened << url; });
  for (const char* homepage : {"https://example.com/skins", "file:///etc/passwd"}) {
    Write(QStringLiteral("[Logo]\nLeft=10\nTop=10\nHomepage=%1\n").arg(QLatin1String(homepage)),
          {{QStringLiteral("LogoDeactivate.bmp"), Solid(8, 8, 0xFF0000AA)},
           {QStringLiteral("LogoActivate.bmp"), Solid(8, 8, 0xFF0000BB)}});
    TMofraWidget widget(&host, false, folder);
    int moves = 0;
    widget.StartMove = [&] { ++moves; };
    widget.MouseMoveAt(12, 12);
    EXPECT_EQ(host.cursor().shape(), Qt::PointingHandCursor);
    widget.LeftButtonDownAt(12, 12);
    widget.LeftButtonUp();
    // Both logos show the hand and take the press; whether the address may be opened is decided
    // only at the click.
    EXPECT_EQ(moves, 0);
  }
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.com/skins")});
  // The opener refers to the local list opened, so it must be removed before that list goes out of
  // scope.
  SetHomepageOpener(nullptr);
}

TEST(WidgetHomepage, OnlyWebAddressesAreOpened) {
  QStringList opened;
  SetHomepageOpener([&](const QString& url) { opened << url; });
  // The scheme decides, in either case of letters. An address without one is refused too, even if
  // it names a web host.
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {{"http://example.com/skin", true},  {"HTTPS://example.com", true}, {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},     {"", false},                     {"example.com", false},
               {"ftp://example.com", false}};
  for (const Case& c : cases) EXPECT_EQ(OpenHomepage(QString::fromLatin1(c.url)), c.opens) << c.url;
  EXPECT_EQ(opened.size(), 2);
  SetHomepageOpener(nullptr);
}

TEST_F(WidgetSkin, DemonstrationDataFeedTheElements) {
  Write(QStringLiteral("[FileName]\nWidth=50\nHeight=12\n[PercentText]\nWidth=20\nHeight=12\n[Title]\n[ArchiveFileName]\n"),
        {});
  TTestWidget widget(&host, false, folder);
  EXPECT_EQ(widget.Title->Text, QStringLiteral("압축하는 중..."));
  EXPECT_EQ(widget.ArchiveFileName->Text, QStringLiteral("압축파일명.zip"));
  bool changed = false;
  // The call writes the current count into the labels and then advances it, so the first one shows
  // 0 %.
  widget.HasChanges(changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(widget.PercentText->Text, QStringLiteral("0 %"));
  // The list of demonstration files can be empty, and front() is not allowed on an empty list.
  if (!widget.DemoFiles.isEmpty()) {
    EXPECT_EQ(widget.FileName->Text, widget.DemoFiles.front());
  }
  // With the call above that makes 101, one for each value from 0 to 100; the last shows 100 % and
  // sets the counter back to 0.
  for (int i = 0; i < 100; ++i) widget.HasChanges(changed);
  EXPECT_EQ(widget.PercentText->Text, QStringLiteral("100 %"));
  EXPECT_EQ(widget.DemoCounter, 0);  // wraps after 100
}

}  // namespace
