// The busy animation appears only after its delay and never after an early
// Stop; the interposer controls carry their window classes.
#include "Exe/UserInterface/TimerAnimate.h"
#include "Exe/UserInterface/UserInterface_TNT.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "TestKit/UiTestKit.h"

#include <QTest>

using namespace UiTestKit;

namespace {

// Checks the busy animation through its waiting, playing and stopped states, using a real timer
// with a shortened interval, and then the window class names that the controls carry. Start only
// begins the wait; the widget shows itself once the delay has passed, and Stop ends either state.
class BusyAnimation : public UiTest {
 protected:
  QWidget list;
  // Members are built in order of declaration, so list already exists when the animation is made
  // on it.
  TTimerAnimate* animate = new TTimerAnimate(&list);
  BusyAnimation() { list.show(); }
};

TEST_F(BusyAnimation, FramesComeFromOurStrip) {
  const QList<QPixmap> frames = FindFolderFrames();
  ASSERT_GE(frames.size(), 8);
  EXPECT_EQ(animate->FrameCount(), frames.size());
  EXPECT_NE(frames[0].toImage(), frames[frames.size() / 2].toImage());  // it moves
  EXPECT_FALSE(frames[0].toImage().allGray());                           // and is drawn in colour
}

TEST_F(BusyAnimation, HiddenAtRestWaitingAfterStartShownAfterTheDelay) {
  EXPECT_FALSE(animate->isVisible());
  EXPECT_EQ(animate->Timer.interval(), 3000);
  EXPECT_FALSE(animate->Waiting());
  animate->Start();
  EXPECT_TRUE(animate->Waiting());
  EXPECT_FALSE(animate->isVisible());

  animate->Timer.setInterval(5);  // let the delay pass at once
  animate->Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return animate->isVisible(); }, 2000));
  EXPECT_FALSE(animate->Waiting());
  EXPECT_TRUE(animate->Playing());
  // Remembering one frame and waiting for a different one avoids counting on a fixed frame rate.
  const int first = animate->CurrentFrame();
  EXPECT_TRUE(QTest::qWaitFor([&] { return animate->CurrentFrame() != first; }, 2000));

  animate->Stop();
  EXPECT_FALSE(animate->isVisible());
  EXPECT_FALSE(animate->Playing());
}

// An archive that opens within the delay never shows the animation.
TEST_F(BusyAnimation, StopWhileWaitingNeverShows) {
  animate->Timer.setInterval(20);
  animate->Start();
  animate->Stop();
  // Four times the 20 ms delay: a timer that Stop had left running would have fired by now.
  QTest::qWait(80);
  EXPECT_FALSE(animate->isVisible());
  EXPECT_FALSE(animate->Playing());
}

TEST(Interposers, EachControlCarriesItsWindowClass) {
  // Widgets need an application object first, and this test has no UiTest fixture.
  EnsureApplication();
  const struct {
    std::unique_ptr<QWidget> widget;
    const char* windowClass;
  } cases[] = {
      {std::make_unique<TTntButton>(), "TButton"},
      {std::make_unique<TTntListView>(), "TListView"},
      {std::make_unique<TTntTabControl>(), "TTabControl"},
      {std::make_unique<TTntCheckListBox>(), "TCheckListBox"},
      {std::make_unique<TWideComboBoxEx>(), "TComboBoxEx"},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowClass(c.widget.get()), QLatin1String(c.windowClass));
  // A control without a window class gives an empty string here, while the lookup by control name
  // gives nullptr.
  EXPECT_EQ(WindowClass(std::make_unique<TPanel>().get()), QString());
  EXPECT_STREQ(InterposerWindowClass("TTntDateTimePicker"), "TDateTimePicker");
  EXPECT_EQ(InterposerWindowClass("TNoSuchControl"), nullptr);
  const auto button = std::make_unique<TTntButton>(QStringLiteral("확인"));
  EXPECT_EQ(button->text(), QStringLiteral("확인"));
}

}  // namespace
