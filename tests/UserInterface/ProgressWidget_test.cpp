// The skinned progress window over skins written by the test: which parts a
// skin serves, the overall bar's percentage and title, the test button
// holding the window open, the captions, and what a grab shows.
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_Progress.h"
#include "Exe/UserInterface/Form_ProgressWidget.h"
#include "TestKit/UiTestKit.h"
#include "WidgetTestSkin.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace UiTestKit;
using namespace WidgetTestSkin;

namespace {

const QString kFullSkin = QStringLiteral(
    "[Time]\nLeft=100\nTop=40\nWidth=60\nHeight=10\n"
    "[Title]\nLeft=0\nTop=0\nWidth=100\nHeight=14\nFontColor=#ffffff\n"
    "[ArchiveFileName]\nLeft=0\nTop=14\nWidth=100\nHeight=14\n"
    "[FileName]\nLeft=0\nTop=28\nWidth=100\nHeight=14\n"
    "[PercentText]\nLeft=100\nTop=0\nWidth=40\nHeight=14\n"
    "[TestButton]\nLeft=120\nTop=30\n"
    "[CancelButton]\nLeft=140\nTop=30\n"
    "[AnimateExtracting]\nLeft=100\nTop=20\nCount=1\n"
    "[Progress]\nLeft=0\nTop=50\nBarCount=10\nBarSpace=2\n");

std::map<QString, QImage> FullPictures() {
  std::map<QString, QImage> pictures{{QStringLiteral("Body.bmp"), Solid(160, 60, 0x80202020)},
                                     {QStringLiteral("Progress.bmp"), Solid(10, 6, 0xFF00C000)},
                                     {QStringLiteral("AnimateExtracting0.bmp"), Solid(8, 8, 0xFF0000FF)},
                                     {QStringLiteral("AnimateExtracting1.bmp"), Solid(8, 8, 0xFF00FFFF)}};
  for (const char* button : {"TestButton", "CancelButton"})
    for (int n = 1; n <= 4; ++n) pictures[QStringLiteral("%1%2.bmp").arg(QLatin1String(button)).arg(n)] = Solid(10, 10, 0xFF808080u + n);
  return pictures;
}

class ProgressWidgetTest : public UiTest {
 protected:
  UserDataGuard data;

  void UseSkin(const QString& ini, const std::map<QString, QImage>& pictures) {
    WriteSkin(data.WidgetsFolder() + QStringLiteral("skin"), ini, pictures);
    MainOptions().Widget = QStringLiteral("skin");
    MainOptions().WidgetFade = false;
    ASSERT_TRUE(IsWidgetAvailable());
  }
  // The skin the build draws, as the user's skin "mofra".
  void UseShippedSkin() {
    const QString shipped = QStringLiteral(MOFRA_WIDGET_SKIN_DIR "/");
    const QString copy = data.WidgetsFolder() + QStringLiteral("mofra/");
    QDir().mkpath(copy);
    for (const QString& name : QDir(shipped).entryList(QDir::Files)) QFile::copy(shipped + name, copy + name);
    MainOptions().Widget = QStringLiteral("mofra");
    MainOptions().WidgetFade = false;
    ASSERT_TRUE(IsWidgetAvailable());
  }
  ~ProgressWidgetTest() override { SetApplicationTitle(QString()); }
};

// The user's click on a widget element: the pointer moves onto it, presses
// and lets go there.
void ClickAt(QWidget* window, QPoint at) {
  QTest::mouseMove(window, at);
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  QTest::mouseRelease(window, Qt::LeftButton, {}, at);
}

QPoint CentreOf(const TWidgetObject& element) {
  return {element.Left + element.Width / 2, element.Top + element.Height / 2};
}

// An add under way whose remaining time shows, as a job runs it.
void RunUntilTheTimeShows(TProgressWidget& window) {
  window.Start(pmAdd, QStringLiteral("big.iso"));
  window.Show();
  window.AllProgress().SetMax(1000);
  window.AllProgress().SetPosition(400);
  window.Form()->Widget->Time->Text = RemainingTimeText(42);
  window.Refresh();
}

TEST_F(ProgressWidgetTest, OverallBarNeverGoesBackAndWritesTheTitleEveryTime) {
  UseSkin(kFullSkin, FullPictures());
  TProgressWidget window;
  window.Start(pmExtract, QStringLiteral("a.txt"));
  TMofraWidget& widget = *window.Form()->Widget;
  EXPECT_EQ(window.Message().GetCaption(), QStringLiteral("a.txt"));
  TProgress& all = window.AllProgress();
  all.SetMax(1000);
  all.SetPosition(300);
  EXPECT_EQ(widget.PercentText->Text, QStringLiteral("30 %"));
  EXPECT_EQ(widget.Progress->Done, 30);
  SetApplicationTitle(QStringLiteral("changed"));
  all.SetPosition(200);
  EXPECT_EQ(widget.PercentText->Text, QStringLiteral("30 %"));
  EXPECT_EQ(all.GetPosition(), 300);
  all.SetPosition(300);  // the same percentage: the title is written again
  EXPECT_EQ(ApplicationTitle(), ProductName + QStringLiteral(" - 30%"));
  all.SetPosition(0);
  EXPECT_EQ(ApplicationTitle(), ProductName);
  EXPECT_EQ(widget.PercentText->Text, QStringLiteral("0 %"));
  EXPECT_EQ(widget.Animation->Frames.size(), 2u);  // the extracting section
  window.SetFileName(QStringLiteral("/home/user/archives/사진.zip"));
  EXPECT_EQ(widget.ArchiveFileName->Text, QStringLiteral("사진.zip"));
}

TEST_F(ProgressWidgetTest, RemainingTimeGoesIntoTheTimeLabelFromFivePercent) {
  UseSkin(kFullSkin, FullPictures());
  FakeClock clock;
  TProgressWidget window;
  window.Start(pmCompress, QString());
  TProgressWidget_Form& form = *window.Form();
  EXPECT_TRUE(form.Timer_Time.isActive());
  EXPECT_EQ(form.Timer_Time.interval(), 3000);
  TProgress& all = window.AllProgress();
  all.SetMax(1000);
  all.SetPosition(40);
  clock.Advance(4000);
  form.Timer_TimeTimer();
  EXPECT_EQ(form.Timer_Time.interval(), 500);
  EXPECT_EQ(form.Widget->Time->Text, QString());  // below 5 %
  all.SetPosition(500);
  form.Timer_TimeTimer();
  EXPECT_EQ(form.Widget->Time->Text, RemainingTimeText(EstimateRemainingSeconds(clock.Now() - 4000, INT_MAX, 500, 1000)));
  EXPECT_FALSE(form.Widget->Time->Text.isEmpty());
  window.Start(pmList, QString());  // no estimate in the list mode
  EXPECT_FALSE(form.Timer_Time.isActive());
  EXPECT_EQ(form.Widget->Time->Text, QString());
}

// The closing animation asks the file manager where the item is, as the
// classic dialog does; a stand-in answers x 300, y 200.
TEST_F(ProgressWidgetTest, ClosingAnimationAsksWhereTheItemIs) {
  UseSkin(kFullSkin, FullPictures());
  MainOptions().ShellExecAnimation = true;
  ProgressAnimationStart = QPoint(40, 50);
  ProgressAnimationWindow = 77;
  ProgressAnimationTarget = QStringLiteral("결과.zip");
  QStringList asked;
  SetItemPositionQuery([&](uintptr_t handle, const QString& target) {
    asked << QStringLiteral("%1 %2").arg(handle).arg(target);
    return (200u << 16) | 300u;
  });
  {
    TProgressWidget window;
    window.Start(pmCompress, QString());
    window.Show();
    EXPECT_TRUE(asked.isEmpty());  // opening flies from the start point
    window.Finish();
  }
  SetItemPositionQuery(nullptr);
  ProgressAnimationStart = QPoint();
  ProgressAnimationWindow = 0;
  ProgressAnimationTarget.clear();
  EXPECT_EQ(asked, QStringList{QStringLiteral("77 결과.zip")});
}

TEST_F(ProgressWidgetTest, SkinWithoutElementsServesNullParts) {
  UseSkin(QStringLiteral("[PercentText]\nWidth=30\nHeight=10\n"), {{QStringLiteral("Body.bmp"), Solid(40, 20, 0xFF000000)}});
  TProgressWidget window;
  window.Start(pmCompress, QStringLiteral("message"));
  SetApplicationTitle(ProductName);
  TProgress& all = window.AllProgress();
  all.SetMax(100);
  all.SetPosition(50);
  EXPECT_EQ(all.GetPosition(), 0);
  EXPECT_EQ(ApplicationTitle(), ProductName);
  EXPECT_EQ(window.Form()->Widget->PercentText->Text, QString());
  EXPECT_EQ(window.Message().GetCaption(), QString());
  EXPECT_EQ(window.GetCaption(), QString());
  EXPECT_FALSE(window.TestCheck().GetEnabled());
  EXPECT_EQ(window.GetWidth(), 40);
}

TEST_F(ProgressWidgetTest, TestButtonHoldsTheWindowUntilTheTestRun) {
  UseSkin(kFullSkin, FullPictures());
  TProgressWidget window;
  window.Start(pmCompress, QString());
  window.Show();
  EXPECT_TRUE(window.TestCheck().GetEnabled());
  TMofraWidget& widget = *window.Form()->Widget;
  widget.MouseMoveAt(122, 32);
  widget.LeftButtonDownAt(122, 32);
  widget.LeftButtonUp();
  EXPECT_TRUE(window.TestWhenDone());
  window.Finish();
  ASSERT_NE(window.Form(), nullptr);
  EXPECT_TRUE(window.Active);

  window.Start(pmTest, QString());  // the test mode hides the button
  EXPECT_FALSE(window.TestCheck().GetVisible());
  EXPECT_FALSE(window.TestWhenDone());
  window.Finish();
  EXPECT_EQ(window.Form(), nullptr);
  EXPECT_FALSE(window.Active);
}

TEST_F(ProgressWidgetTest, CancelButtonAborts) {
  UseSkin(kFullSkin, FullPictures());
  TProgressWidget window;
  window.Start(pmCompress, QString());
  int aborts = 0;
  TAbortBinding binding(&window, [&](TProgressWindow*) { ++aborts; });
  TMofraWidget& widget = *window.Form()->Widget;
  widget.MouseMoveAt(142, 32);
  widget.LeftButtonDownAt(142, 32);
  widget.LeftButtonUp();
  EXPECT_EQ(aborts, 1);
}

TEST_F(ProgressWidgetTest, ScriptCaptionNamesTheWindowNotTheTitleLabel) {
  UseSkin(kFullSkin, FullPictures());
  ProgressCaption = QStringLiteral("백업 작업");
  TProgressWidget window;
  window.Start(pmCompress, QString());
  EXPECT_EQ(window.Form()->windowTitle(), QStringLiteral("백업 작업"));
  EXPECT_EQ(window.GetCaption(), QString::fromUtf16(ProgressModeRow(pmCompress).Caption));
  ProgressCaption.clear();
  window.Start(pmList, QString());
  EXPECT_EQ(window.Form()->windowTitle(), QString::fromUtf16(ProgressModeRow(pmList).Caption));
}

TEST_F(ProgressWidgetTest, GrabKeepsTheSkinsAlpha) {
  UseSkin(kFullSkin, FullPictures());
  TProgressWidget window;
  window.Start(pmCompress, QStringLiteral("file.txt"));
  window.Show();
  TProgress& all = window.AllProgress();
  all.SetMax(100);
  for (const int percent : {0, 45, 100}) {
    all.SetPosition(percent);
    window.Refresh();
    const QImage grab = window.Form()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(grab.size(), QSize(160, 60));
    EXPECT_EQ(qAlpha(grab.pixel(150, 5)), 0x80) << percent;  // the half-transparent body
    const int lit = window.Form()->Widget->Progress->LitDrawn;
    EXPECT_EQ(lit, percent == 100 ? 10 : percent == 45 ? 4 : 0);
    if (lit) {
      EXPECT_EQ(grab.pixel(1, 52), 0xFF00C000u) << percent;
    }
  }
}

// The skin the program ships, drawn by the build: every element it names
// loads its pictures, each mode has its animation, and the corners are clear.
TEST_F(ProgressWidgetTest, ShippedSkinLoadsCompletely) {
  UseShippedSkin();
  TProgressWidget window;
  window.Start(pmCompress, QStringLiteral("문서/계획.hwp"));
  window.Show();
  TMofraWidget& widget = *window.Form()->Widget;
  for (TWidgetObject* element : std::initializer_list<TWidgetObject*>{
           widget.CancelButton, widget.MinimizeButton, widget.TestButton, widget.Title, widget.ArchiveFileName,
           widget.FileName, widget.Time, widget.PercentText, widget.Progress}) {
    ASSERT_NE(element, nullptr);
    EXPECT_GT(element->Width * element->Height, 0);
  }
  for (uint8_t mode = 0; mode < ProgressModeCount; ++mode) {
    window.Start(mode, QString());
    EXPECT_EQ(widget.Animation->Frames.size(), 9u) << int(mode);
  }
  TProgress& all = window.AllProgress();
  for (const int percent : {0, 45, 100}) {
    all.SetPosition(percent);
    window.Refresh();
    const QImage grab = window.Form()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(grab.pixel(0, 0)), 0) << percent;  // a rounded corner
    EXPECT_GT(qAlpha(grab.pixel(grab.width() / 2, grab.height() / 2)), 128) << percent;
  }
  EXPECT_EQ(widget.Progress->LitDrawn, widget.Progress->BarCount);
}

// Every element of the shipped skin has a place of its own on the body, so no
// text is drawn over another element or takes its clicks.
TEST_F(ProgressWidgetTest, ShippedSkinElementsDoNotOverlap) {
  UseShippedSkin();
  TProgressWidget window;
  window.Start(pmCompress, QString());
  TMofraWidget& widget = *window.Form()->Widget;
  const QRect body = widget.Background.Image.rect();
  for (size_t i = 0; i < widget.Elements.size(); ++i) {
    const TWidgetObject& element = *widget.Elements[i];
    const QRect bounds(element.Left, element.Top, element.Width, element.Height);
    EXPECT_TRUE(body.contains(bounds)) << i;
    for (size_t j = i + 1; j < widget.Elements.size(); ++j) EXPECT_FALSE(element.Overlaps(*widget.Elements[j])) << i << " " << j;
  }
}

// With the shipped skin, the remaining time showing, the cancel and minimise
// buttons are still drawn and the cancel button stops the job.
TEST_F(ProgressWidgetTest, ShippedSkinCancelButtonStopsTheJobWhileTheTimeShows) {
  UseShippedSkin();
  TProgressWidget window;
  RunUntilTheTimeShows(window);
  TMofraWidget& widget = *window.Form()->Widget;
  int aborts = 0, moves = 0;
  const TAbortBinding binding(&window, [&](TProgressWindow*) { ++aborts; });
  widget.StartMove = [&] { ++moves; };
  const QImage grab = window.Form()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (const TWidgetButton* button : {widget.CancelButton, widget.MinimizeButton}) {
    const QPoint centre = CentreOf(*button);
    EXPECT_EQ(grab.pixel(centre), button->Pictures[0].Image.pixel(centre - QPoint(button->Left, button->Top)));
  }
  ClickAt(window.Form(), CentreOf(*widget.CancelButton));
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(moves, 0);
}

// A skin whose remaining-time text lies over the test and cancel buttons:
// the buttons are drawn over the text and still take the clicks.
TEST_F(ProgressWidgetTest, ButtonsUnderTheTimeTextStayVisibleAndTakeClicks) {
  QString ini = kFullSkin;
  ini.replace(QStringLiteral("[Time]\nLeft=100\nTop=40\nWidth=60\nHeight=10\n"),
              QStringLiteral("[Time]\nLeft=100\nTop=28\nWidth=60\nHeight=14\nFontColor=#ffffff\n"));
  UseSkin(ini, FullPictures());
  TProgressWidget window;
  RunUntilTheTimeShows(window);
  TMofraWidget& widget = *window.Form()->Widget;
  ASSERT_TRUE(widget.Time->Overlaps(*widget.CancelButton));
  int aborts = 0, moves = 0;
  const TAbortBinding binding(&window, [&](TProgressWindow*) { ++aborts; });
  widget.StartMove = [&] { ++moves; };
  widget.Time->Text = RemainingTimeText(7);  // each new text is drawn again over the buttons' place
  window.Refresh();
  const QImage grab = window.Form()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (const TWidgetButton* button : std::initializer_list<const TWidgetButton*>{widget.CancelButton, widget.TestButton})
    for (int y = 0; y < button->Height; ++y)
      for (int x = 0; x < button->Width; ++x)
        ASSERT_EQ(grab.pixel(button->Left + x, button->Top + y), button->Pictures[0].Image.pixel(x, y)) << x << "," << y;
  ClickAt(window.Form(), CentreOf(*widget.TestButton));
  EXPECT_TRUE(window.TestCheck().GetChecked());
  ClickAt(window.Form(), CentreOf(*widget.CancelButton));
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(moves, 0);
  ClickAt(window.Form(), QPoint(105, 35));  // the text beside the buttons still moves the window
  EXPECT_EQ(moves, 1);
}

// The pointer's place with each button event decides what is clicked,
// whatever moves came before: a window that appeared under a still pointer
// takes a click on its button, so does a button after a late move reported
// elsewhere, and a press on a button let go away from it clicks nothing.
TEST_F(ProgressWidgetTest, APressAndReleaseOnAButtonClickItWhateverMovesCameBefore) {
  UseSkin(kFullSkin, FullPictures());
  const auto moveTo = [](QWidget* window, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
  };
  const QPoint away(-5, -5);
  const struct {
    const char* label;
    bool moveOnto, lateMoveAway, releaseAway;
    bool clicked;
  } cases[] = {
      {"no move before the press", false, false, false, true},
      {"a late move reported away from the button", true, true, false, true},
      {"released away from the button", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TProgressWidget window;
    window.Start(pmCompress, QString());
    window.Show();
    TMofraWidget& widget = *window.Form()->Widget;
    int aborts = 0;
    const TAbortBinding binding(&window, [&](TProgressWindow*) { ++aborts; });
    for (const TWidgetButton* button : {static_cast<TWidgetButton*>(widget.TestButton), widget.CancelButton}) {
      const QPoint centre = CentreOf(*button);
      if (c.moveOnto) moveTo(window.Form(), centre);
      if (c.lateMoveAway) moveTo(window.Form(), away);
      QTest::mousePress(window.Form(), Qt::LeftButton, {}, centre);
      QTest::mouseRelease(window.Form(), Qt::LeftButton, {}, c.releaseAway ? away : centre);
    }
    EXPECT_EQ(window.TestCheck().GetChecked(), c.clicked);
    EXPECT_EQ(aborts, c.clicked ? 1 : 0);
  }
}

// A mode without the test box hides it; a click at its place does not tick
// the hidden box but moves the window.
TEST_F(ProgressWidgetTest, HiddenTestButtonTakesNoClicks) {
  UseSkin(kFullSkin, FullPictures());
  TProgressWidget window;
  window.Start(pmExtract, QString());
  TMofraWidget& widget = *window.Form()->Widget;
  ASSERT_FALSE(widget.TestButton->Visible);
  int moves = 0;
  widget.StartMove = [&] { ++moves; };
  ClickAt(window.Form(), CentreOf(*widget.TestButton));
  EXPECT_FALSE(widget.TestButton->Checked);
  EXPECT_EQ(moves, 1);
}

}  // namespace
