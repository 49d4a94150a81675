// The skin preview: one at a time, the looks of its four menu items, the
// other windows hidden while it is open, and its stored position.
#include "Exe/Archive/Options_Main.h"
#include "Exe/UserInterface/Form_WidgetTest.h"
#include "TestKit/UiTestKit.h"
#include "WidgetTestSkin.h"

#include <QAction>
#include <QTest>

using namespace UiTestKit;
using namespace WidgetTestSkin;

namespace {

// Opens skin previews through ShowWidgetTest and inspects the window and its TTestWidget by direct
// calls. The fixture points the user's data folder at a temporary one, then writes two skins
// there: "full", with sections for the elements the menu items switch, and "bare", with nothing
// but a body. WidgetTestForm() gives the preview now open, or null, so a reference taken from it
// ends with the next ShowWidgetTest call. A window that closes itself is deleted by a deferred
// event, which the tests deliver by hand because no event loop runs.
class WidgetPreview : public UiTest {
 protected:
  UserDataGuard data;
  RecordingNotifier notifier;

  WidgetPreview() {
    std::map<QString, QImage> pictures{{QStringLiteral("Body.bmp"), Solid(120, 40, 0xC0303030)},
                                       {QStringLiteral("Progress.bmp"), Solid(8, 4, 0xFF00FF00)}};
    for (int n = 1; n <= 4; ++n) pictures[QStringLiteral("TestButton%1.bmp").arg(n)] = Solid(8, 8, 0xFF808080);
    for (const char* section : {"AnimateArchiving", "AnimateListing"})
      for (int n = 0; n <= 1; ++n) pictures[QStringLiteral("%1%2.bmp").arg(QLatin1String(section)).arg(n)] = Solid(6, 6, 0xFF0000FF);
    // Count=1 in both animation sections means two pictures, numbered 0 and 1; that is where the
    // frame count of 2 in the menu test comes from.
    WriteSkin(data.WidgetsFolder() + QStringLiteral("full"),
              QStringLiteral("[Title]\nWidth=60\nHeight=12\n[Time]\nTop=12\nWidth=60\nHeight=12\n"
                             "[FileName]\nTop=24\nWidth=60\nHeight=12\n[PercentText]\nLeft=60\nWidth=30\nHeight=12\n"
                             "[TestButton]\nLeft=100\n[Progress]\nTop=36\nBarCount=10\n"
                             "[AnimateArchiving]\nLeft=90\nCount=1\n[AnimateListing]\nLeft=90\nCount=1\n"),
              pictures);
    // An empty Properties.ini gives a widget without elements, so code that runs on this skin must
    // cope with null element pointers such as Time.
    WriteSkin(data.WidgetsFolder() + QStringLiteral("bare"), QString(),
              {{QStringLiteral("Body.bmp"), Solid(50, 20, 0xFF000000)}});
  }
  // A destructor body runs before the members are destroyed, so the preview closes while its skin
  // folder and the notifier still exist.
  ~WidgetPreview() override { CloseWidgetTest(); }
};

TEST_F(WidgetPreview, SecondPreviewClosesTheFirst) {
  ShowWidgetTest(QStringLiteral("full"), false);
  // A QPointer turns null when its object is deleted, so the later comparison proves that the
  // first form is gone and not merely hidden.
  QPointer<TWidgetTest_Form> first = WidgetTestForm();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  ShowWidgetTest(QStringLiteral("bare"), false);
  EXPECT_EQ(first, nullptr);
  ASSERT_NE(WidgetTestForm(), nullptr);
  EXPECT_EQ(WidgetTestForm()->size(), QSize(50, 20));
  // An unknown skin still closes the preview that was open; the user gets one notice and no new
  // window.
  ShowWidgetTest(QStringLiteral("no-such-skin"), false);
  EXPECT_EQ(WidgetTestForm(), nullptr);
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("위젯 데이터를 찾을 수 없습니다.")});
}

TEST_F(WidgetPreview, EachMenuItemShowsItsLook) {
  ShowWidgetTest(QStringLiteral("full"), false);
  TWidgetTest_Form& form = *WidgetTestForm();
  TTestWidget& widget = *form.Widget;
  struct Case {
    QAction* item;
    const char16_t* title;
    bool progress, fileName, percent, testButton, timerRuns;
    // Frames left after the switch: 2 for a loaded animation, 0 for one that was emptied. Item 1
    // comes last, so its 2 shows that frames are loaded again after two items without them.
    size_t frames;
  } cases[] = {
      {form.Menu_Test3, u"목록 작성중", false, false, false, false, false, 2},
      {form.Menu_Test4, u"오류 테스트 중", true, false, true, false, true, 0},
      {form.Menu_Test2, u"압축 푸는 중", true, true, true, true, true, 0},
      {form.Menu_Test1, u"압축하는 중", true, true, true, true, true, 2},
  };
  for (const Case& c : cases) {
    // Both start away from zero before each trigger; otherwise a restart could not be told from a
    // value that was 0 already.
    widget.DemoCounter = 40;
    widget.Progress->Done = 40;
    c.item->trigger();
    const QString title = QString::fromUtf16(c.title);
    EXPECT_TRUE(c.item->isChecked()) << title.toStdString();
    EXPECT_EQ(widget.Title->Text, title);
    EXPECT_TRUE(widget.Title->Visible);
    EXPECT_FALSE(widget.Time->Visible);
    EXPECT_EQ(widget.Progress->Visible, c.progress) << title.toStdString();
    EXPECT_EQ(widget.FileName->Visible, c.fileName) << title.toStdString();
    EXPECT_EQ(widget.PercentText->Visible, c.percent) << title.toStdString();
    EXPECT_EQ(widget.TestButton->Visible, c.testButton) << title.toStdString();
    EXPECT_EQ(form.Timer_Time.isActive(), c.timerRuns) << title.toStdString();
    EXPECT_EQ(widget.Animation->Frames.size(), c.frames) << title.toStdString();
    // The counter restarts with the bar in items 1 and 4, with the title in item 2.
    EXPECT_EQ(widget.DemoCounter, c.progress ? 0 : 40) << title.toStdString();
    if (c.progress) {
      EXPECT_EQ(widget.Progress->Done, 0);
    }
  }
}

TEST_F(WidgetPreview, EstimateShowsOnlyWithTimeAndProgress) {
  // The fake clock is in place before the preview opens, so that the 5000 advanced below lies
  // between the opening and the estimate.
  FakeClock clock;
  ShowWidgetTest(QStringLiteral("full"), false);
  TWidgetTest_Form& form = *WidgetTestForm();
  TTestWidget& widget = *form.Widget;
  clock.Advance(5000);
  widget.Progress->Done = 50;
  // The timer's handler is called directly, so the test does not wait for real ticks. With time
  // passed and 50 of the work done an estimate appears, and the interval becomes 500.
  form.Timer_TimeTimer();
  EXPECT_EQ(form.Timer_Time.interval(), 500);
  EXPECT_TRUE(widget.Time->Visible);
  EXPECT_FALSE(widget.Time->Text.isEmpty());
  widget.Progress->Done = 2;  // the demonstration counter wrapped
  // Progress fell from 50 to 2, so the old estimate no longer holds: the label is emptied and
  // hidden, and the interval goes to 3000.
  form.Timer_TimeTimer();
  EXPECT_FALSE(widget.Time->Visible);
  EXPECT_EQ(widget.Time->Text, QString());
  EXPECT_EQ(form.Timer_Time.interval(), 3000);

  // This closes the "full" preview, so form and widget above now refer to deleted objects; the
  // lines below ask WidgetTestForm() again.
  ShowWidgetTest(QStringLiteral("bare"), false);
  WidgetTestForm()->Timer_TimeTimer();  // nothing to show it in, nothing to estimate
  EXPECT_EQ(WidgetTestForm()->Widget->Time, nullptr);
}

TEST_F(WidgetPreview, OtherWindowsHideWhileItIsOpen) {
  QWidget main;
  main.show();
  ShowWidgetTest(QStringLiteral("bare"), false);
  EXPECT_FALSE(main.isVisible());
  QTest::keyClick(WidgetTestForm(), Qt::Key_Escape);
  // Escape leaves the form waiting for its deferred deletion. Without this call it would still
  // exist at the checks below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(WidgetTestForm(), nullptr);
  EXPECT_TRUE(main.isVisible());
}

TEST_F(WidgetPreview, PositionIsKeptInSectionOption) {
  ShowWidgetTest(QStringLiteral("bare"), true);
  WidgetTestForm()->move(123, 77);
  WidgetTestForm()->close();  // fades out, stores the position
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The fallback 0 differs from 123 and 77, so a position that was not stored fails here.
  EXPECT_EQ(OpenSettings()->ReadInteger(QStringLiteral("Option"), QStringLiteral("WidgetTestWindowLeft"), 0), 123);
  EXPECT_EQ(OpenSettings()->ReadInteger(QStringLiteral("Option"), QStringLiteral("WidgetTestWindowTop"), 0), 77);
  // A different skin opens at the stored place: the position belongs to the preview window, not to
  // one skin.
  ShowWidgetTest(QStringLiteral("full"), false);
  EXPECT_EQ(WidgetTestForm()->pos(), QPoint(123, 77));
}

// Skins come from outside: numbers far beyond any picture place the bar, the
// animation frames and the digits where nothing shows, and the preview runs
// its demonstration to the end drawing only what lies on the body.
TEST_F(WidgetPreview, HugeNumbersOfASkinDrawOnlyInsideTheBody) {
  std::map<QString, QImage> pictures{{QStringLiteral("Body.bmp"), Solid(300, 100, 0xFF102030)},
                                     {QStringLiteral("Progress.bmp"), Solid(8, 10, 0xFF00FF00)}};
  for (int n = 0; n <= 2; ++n) pictures[QStringLiteral("AnimateArchiving%1.bmp").arg(n)] = Solid(6, 6, 0xFF0000FF);
  pictures[QStringLiteral("Percent%.bmp")] = Solid(6, 6, 0xFF202020);
  pictures[QStringLiteral("Percent100.bmp")] = Solid(6, 6, 0xFF303030);
  for (int i = 0; i < 10; ++i) {
    // Padding to two digits gives the tens pictures, Percent00 to Percent90; the next line gives
    // the units, Percent0 to Percent9. So "00" and "0" are separate files.
    pictures[QStringLiteral("Percent%1.bmp").arg(i * 10, 2, 10, QLatin1Char('0'))] = Solid(6, 6, 0xFF404040);
    pictures[QStringLiteral("Percent%1.bmp").arg(i)] = Solid(6, 6, 0xFF505050);
  }
  WriteSkin(data.WidgetsFolder() + QStringLiteral("huge"),
            QStringLiteral("[Progress]\nLeft=10\nTop=70\nBarCount=2000000000\nBarSpace=2\n"
                           "[AnimateArchiving]\nLeft=2147483000\nTop=5\nCount=2\n1.X=2147483647\n2.Y=-2147483647\n"
                           "[PercentImage]\nLeft=-2147483648\nTop=40\n1.X=0x7FFFFFFF\n10.X=-5\n"
                           "[FileName]\nLeft=2147483600\nTop=-2147483600\nWidth=2147483647\nHeight=2147483647\n"),
            pictures);
  ShowWidgetTest(QStringLiteral("huge"), false);
  ASSERT_NE(WidgetTestForm(), nullptr);
  TTestWidget& widget = *WidgetTestForm()->Widget;
  ASSERT_NE(widget.Progress, nullptr);
  // BarCount was given as 2000000000 and is held at 16384. A tile takes 8 pixels plus BarSpace 2,
  // hence the factor 10 in the width.
  EXPECT_EQ(widget.Progress->BarCount, 16384);
  EXPECT_EQ(widget.Progress->Width, 10 * 16384);
  // 101 ticks, since the demonstration counts both 0 and 100; one more would start again at 0.
  for (int tick = 0; tick <= 100; ++tick) widget.TimerTick();  // 0 % to 100 %
  // The count covers tiles beyond the body too, although their pixels are clipped.
  EXPECT_EQ(widget.Progress->LitDrawn, 16384);
  EXPECT_EQ(widget.Working.Image.size(), QSize(300, 100));
  EXPECT_EQ(widget.Working.Image.pixel(10, 70), 0xFF00FF00u);   // the first tile
  // Tiles start at 10, 20 and so on. The one at 290 covers columns 290 to 297, and the next would
  // start at 300, just outside a body 300 wide.
  EXPECT_EQ(widget.Working.Image.pixel(297, 79), 0xFF00FF00u);  // the last tile the body shows
  EXPECT_EQ(widget.Working.Image.pixel(5, 5), 0xFF102030u);
}

TEST_F(WidgetPreview, SkinWithoutBodyOpensNothingAndHidesNothing) {
  QWidget main;
  main.show();
  // The folder and its Properties.ini exist, so the skin is found; it is loading the body that
  // fails.
  WriteSkin(data.WidgetsFolder() + QStringLiteral("broken"), QString(), {});
  EXPECT_ANY_THROW(ShowWidgetTest(QStringLiteral("broken"), false));
  EXPECT_EQ(WidgetTestForm(), nullptr);
  EXPECT_TRUE(main.isVisible());
}

}  // namespace
