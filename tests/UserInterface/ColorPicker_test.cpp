// The colour button, its palette, the system-colour list and the custom
// colours kept per button.
#include "Exe/Archive/Options_Main.h"
#include "Exe/UserInterface/ColorButton.h"
#include "Exe/UserInterface/ColorMenu.h"
#include "Exe/UserInterface/SystemColorForm.h"
#include "Exe/UserInterface/UserColorForm.h"
#include "TestKit/UiTestKit.h"

#include <QApplication>
#include <QColorDialog>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QTest>

using namespace UiTestKit;

namespace {

// Exercises colour choice from the button down to the stored settings. Clicking the button opens a
// palette of named areas, and a choice there, made directly or through the system-colour list or
// the colour dialog, ends up in the button's colour and raises OnChange. The button also carries
// its custom colours as "ColorA=hex" lines, which the palette shows and the load and save
// functions exchange with the settings. Colour values hold blue in the high byte and red in the
// low one, while system colours are numbers counted from a base. Position and conversion functions
// are checked on their own as well.
class ColorPicker : public UiTest {
 protected:
  // Declared before the button, whose initialiser takes its address. As the Qt parent, the window
  // also deletes the button.
  QWidget window;
  TColorButton* button = new TColorButton(&window);
  // Counts OnChange calls, so a test can tell a confirmed choice from a cancelled one.
  int changes = 0;

  ColorPicker() {
    window.resize(300, 200);
    window.move(100, 100);
    button->OnChange = [this](TColorButton*) { ++changes; };
    window.show();
  }

  // Opens the palette and clicks the hot area with that name.
  void Pick(const QString& area) {
    // Held in a QPointer because the palette deletes itself, and a plain pointer would dangle in
    // the last check.
    QPointer<TColorMenu_Form> palette = button->Click();
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // line.
    ASSERT_NE(palette, nullptr);
    // Points into the palette, so it must not be used once the palette has been freed.
    const TPaletteArea* hot = palette->Area(area);
    ASSERT_NE(hot, nullptr) << area.toStdString();
    QTest::mouseMove(palette, hot->Bounds.center());
    QTest::mousePress(palette, Qt::LeftButton, {}, hot->Bounds.center());
    QTest::mouseRelease(palette, Qt::LeftButton, {}, hot->Bounds.center());
    // Deletion through deleteLater is only queued, and ordinary event processing may leave it
    // pending at this loop level, so deferred deletes are delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(palette.isNull()) << "the palette frees itself after a choice";
  }
};

TEST_F(ColorPicker, DefaultCustomLinesHintTheirValueAndPickIt) {
  // Nothing has been saved under this name, so loading falls back to the sixteen default lines,
  // ColorA to ColorP.
  LoadColorButtonColors(*button, QString::fromUtf16(kSettingsRoot), QStringLiteral("ColorButtonCustomColors"),
                        QStringLiteral("PreviewColor"));
  ASSERT_EQ(button->CustomColors.size(), 16);
  EXPECT_EQ(button->CustomColors.front(), QStringLiteral("ColorA=FFFFFFFF"));
  EXPECT_EQ(button->CustomColors.back(), QStringLiteral("ColorP=FFFFFFFF"));
  QPointer<TColorMenu_Form> palette = button->Click();
  // Area names count from 01 with two digits, so line i - 1 of CustomColors belongs to
  // Bevel_Custom followed by i: ColorA is 01 and ColorP is 16.
  for (int i = 1; i <= 16; ++i)
    EXPECT_EQ(palette->Area(QStringLiteral("Bevel_Custom%1").arg(i, 2, 10, QLatin1Char('0')))->Hint,
              QStringLiteral("$FFFFFFFF"));
  palette->close();
  Pick(QStringLiteral("Bevel_Custom05"));
  // The default value is picked literally and not swapped for DefaultColor; that replacement
  // applies to areas without a line.
  EXPECT_EQ(button->Color(), 0xFFFFFFFFu);
  EXPECT_EQ(changes, 1);
}

TEST_F(ColorPicker, UnreadableLineGivesBlackAndAMissingLinePicksTheDefault) {
  // DefaultColor serves twice here: it names the default row, Bevel34, and it is what an area
  // without a custom line yields.
  button->DefaultColor = clInfoBk;
  button->SetColor(0x123456);
  // Covers a readable value, a value that is not hex, and a line with no value. There is no fourth
  // line, which makes area 04 the missing one.
  button->CustomColors = {QStringLiteral("ColorA=00FF00"), QStringLiteral("ColorB=nonsense"), QStringLiteral("ColorC")};
  QPointer<TColorMenu_Form> palette = button->Click();
  // Hints are hex without leading zeros, so 00FF00 becomes $FF00 and the unreadable line becomes
  // $0.
  EXPECT_EQ(palette->Area(QStringLiteral("Bevel_Custom01"))->Hint, QStringLiteral("$FF00"));
  EXPECT_EQ(palette->Area(QStringLiteral("Bevel_Custom02"))->Hint, QStringLiteral("$0"));
  EXPECT_EQ(palette->Area(QStringLiteral("Shape_Custom02"))->Fill, 0u);
  // An empty hint tells a missing line apart from an unreadable one, which shows $0.
  EXPECT_EQ(palette->Area(QStringLiteral("Bevel_Custom04"))->Hint, QString());
  EXPECT_EQ(palette->Area(QStringLiteral("Bevel34"))->Hint, QStringLiteral("InfoBk"));
  // The palette starts from the button's current colour, not from its default.
  EXPECT_EQ(palette->SelectedColor, 0x123456u);
  palette->close();

  Pick(QStringLiteral("Bevel_Custom02"));
  EXPECT_EQ(button->Color(), 0u);
  Pick(QStringLiteral("Bevel_Custom04"));
  EXPECT_EQ(button->Color(), clInfoBk);
  Pick(QStringLiteral("Bevel_Custom01"));
  EXPECT_EQ(button->Color(), 0xFF00u);
}

TEST_F(ColorPicker, StandardSwatchesAndTheDefaultRowPickNamedColours) {
  const struct {
    const char* area;
    const char* hint;
    // Written as blue, green, red: 0x0000FF is red, and teal, which is equal green and blue, is
    // 0x808000. Bevel34 is no fixed swatch but the default row, which gives clWindow as long as
    // DefaultColor is untouched.
    TColor color;
  } cases[] = {{"Bevel2", "Black", 0x000000}, {"Bevel3", "White", 0xFFFFFF}, {"Bevel9", "Gray", 0x808080},
               {"Bevel15", "Red", 0x0000FF}, {"Bevel17", "Teal", 0x808000}, {"Bevel34", "Window", clWindow}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    // Opened once just to read the hint, then closed, because Pick opens a palette of its own.
    QPointer<TColorMenu_Form> palette = button->Click();
    EXPECT_EQ(palette->Area(QLatin1String(c.area))->Hint, QLatin1String(c.hint));
    palette->close();
    Pick(QLatin1String(c.area));
    EXPECT_EQ(button->Color(), c.color);
  }
}

TEST_F(ColorPicker, HoverFramesTheHotArea) {
  QPointer<TColorMenu_Form> palette = button->Click();
  QTest::mouseMove(palette, palette->Area(QStringLiteral("Bevel2"))->Bounds.center());
  ASSERT_NE(palette->HotShape(), nullptr);
  EXPECT_EQ(palette->HotShape()->Name, QStringLiteral("Bevel2"));
  // The grey pen is the hover frame. It has to leave the old area when the mouse moves on, which
  // the last check verifies for Bevel2.
  EXPECT_EQ(palette->HotShape()->Pen, QColor(0x80, 0x80, 0x80));
  QTest::mouseMove(palette, palette->Area(QStringLiteral("Bevel36"))->Bounds.center());
  EXPECT_EQ(palette->HotShape()->Name, QStringLiteral("Bevel36"));
  EXPECT_NE(palette->Area(QStringLiteral("Bevel2"))->Pen, QColor(0x80, 0x80, 0x80));
  palette->close();
}

TEST(PalettePositionTest, OpensBelowOrAboveAndStaysOnTheScreen) {
  const QRect screen(0, 0, 800, 600);
  // The expected points imply a palette 152 wide and 150 high, so changing either constant means
  // recalculating the table.
  const QSize size(TColorMenu_Form::kWidth, TColorMenu_Form::kHeight);
  const struct {
    QRect button;
    // Below means the button's top plus its height: 100 + 20 = 120. At 430 the palette spans 450
    // to 600 and just fits, but at 500 it would reach 670, so it moves up to 500 - 150 = 350.
    // Sideways it is shifted instead: -30 becomes 0, and 760 becomes 800 - 152 = 648.
    QPoint expected;
  } cases[] = {
      {QRect(100, 100, 90, 20), QPoint(100, 120)},  // below the button
      {QRect(100, 500, 90, 20), QPoint(100, 350)},  // near the bottom: above it
      {QRect(100, 430, 90, 20), QPoint(100, 450)},  // just fits below
      {QRect(-30, 100, 90, 20), QPoint(0, 120)},    // left edge kept on the screen
      {QRect(760, 100, 90, 20), QPoint(648, 120)},  // right edge kept on the screen
  };
  for (const auto& c : cases) EXPECT_EQ(PalettePosition(c.button, size, screen), c.expected) << c.button.y();
}

TEST_F(ColorPicker, PaletteOfAButtonNearTheScreenBottomOpensAboveIt) {
  const QRect screen = window.screen()->geometry();
  // Leaves roughly forty pixels below the button's top edge, far less than the palette's height,
  // which forces it to open upwards.
  window.move(screen.left() + 10, screen.bottom() - 60);
  button->move(0, 20);
  // Lets the moves take effect before Click works out the button's place on the screen.
  QCoreApplication::processEvents();
  QPointer<TColorMenu_Form> palette = button->Click();
  // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge that
  // touches the button's top.
  EXPECT_EQ(palette->geometry().bottom() + 1, button->mapToGlobal(QPoint(0, 0)).y());
  palette->close();
}

TEST_F(ColorPicker, PalettesRoundTripThroughTheSettings) {
  const QString key = QString::fromUtf16(kSettingsRoot);
  const QString section = QStringLiteral("ColorButtonCustomColors");
  // The three values are lettered in order and written with eight hex digits, so 0x0000FF is
  // stored as ColorA=000000FF.
  button->CustomColors = CustomColorLines({0x0000FF, 0x00FF00, 0xFF0000});
  SaveColorButtonColors(*button, key, section, QStringLiteral("PreviewFontColor"));
  // Reads the stored text directly, which pins the format itself; a round trip alone would also
  // pass if saving and loading changed together.
  EXPECT_EQ(OpenSettings()->ReadString(section, QStringLiteral("PreviewFontColor"), QString()),
            QStringLiteral("ColorA=000000FF\r\nColorB=0000FF00\r\nColorC=00FF0000"));
  TColorButton other;
  LoadColorButtonColors(other, key, section, QStringLiteral("PreviewFontColor"));
  EXPECT_EQ(other.CustomColors, button->CustomColors);
  // Loading replaces the lines already in the button, so the colours from the previous load must
  // not remain.
  LoadColorButtonColors(other, key, section, QStringLiteral("PreviewColor"));  // never saved: the defaults
  EXPECT_EQ(other.CustomColors.join(QStringLiteral("\r\n")), DefaultCustomColorsText());
}

TEST_F(ColorPicker, SystemColourListSelectsTheCurrentColourOnly) {
  ASSERT_EQ(SystemColorMap.size(), 24u);
  // The table starts at base + 1, so a list row r stands for kSystemColorBase + r + 1 in the rows
  // tested here.
  EXPECT_EQ(SystemColorMap.front().Color, kSystemColorBase + 1);
  EXPECT_STREQ(SystemColorMap.back().Name, "InfoBackground");
  TSystemColorForm form(&window);
  form.FillList(clWindow);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("시스템 색"));
  EXPECT_EQ(form.ListBox->count(), 24);
  EXPECT_EQ(form.ListBox->currentItem()->text(), QStringLiteral("Window"));
  // A plain RGB value has no entry, so refilling must also drop the earlier selection; row -1 is
  // how the list says that nothing is current.
  form.FillList(0x123456);
  EXPECT_EQ(form.ListBox->currentRow(), -1);
  form.ListBox->setCurrentRow(23);
  form.Choose();
  // A result of 1 is QDialog::Accepted, which sets a choice apart from a cancelled dialog.
  EXPECT_EQ(form.result(), 1);
  EXPECT_EQ(form.SelectedColor, clInfoBk);
}

TEST_F(ColorPicker, ChoosingASystemColourFromThePaletteSetsIt) {
  // Set up before Pick, because the dialog opens during that call and has to be answered from
  // within it.
  ModalAnswerer answer([](QWidget* dialog) {
    auto* form = qobject_cast<TSystemColorForm*>(dialog);
    ASSERT_NE(form, nullptr);
    form->ListBox->setCurrentRow(12);  // "Highlight"
    QTest::keyClick(form, Qt::Key_Return);
  });
  Pick(QStringLiteral("Bevel36"));
  EXPECT_TRUE(answer.Answered());
  // Row 12 counts from zero while the colours start at base + 1, hence base + 13.
  EXPECT_EQ(button->Color(), kSystemColorBase + 13);
  EXPECT_EQ(changes, 1);
}

TEST_F(ColorPicker, CancelledColourDialogKeepsTheColourButStoresEditedCustomColours) {
  button->SetColor(0x445566);
  ModalAnswerer answer([](QWidget* dialog) {
    auto* colours = qobject_cast<QColorDialog*>(dialog);
    ASSERT_NE(colours, nullptr);
    // Custom colours are static in QColorDialog and shared by its instances, so this edit survives
    // the reject and can still be collected afterwards.
    QColorDialog::setCustomColor(0, QColor(1, 2, 3));
    colours->reject();
  });
  Pick(QStringLiteral("Bevel35"));
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(button->Color(), 0x445566u);
  // Storing edited custom colours is not a colour change, so OnChange stays silent.
  EXPECT_EQ(changes, 0);
  ASSERT_EQ(button->CustomColors.size(), 16);
  // QColor(1, 2, 3) is red, green, blue; with blue in the high byte it is stored as 00030201. The
  // other slots are stored too, which gives sixteen lines.
  EXPECT_EQ(button->CustomColors.front(), QStringLiteral("ColorA=00030201"));
}

TEST_F(ColorPicker, StoredColoursDrawWithTheirPaletteRoleOrTheirRgb) {
  EXPECT_EQ(ColorToQColor(0x0000FF), QColor(255, 0, 0));
  // Unequal channels expose a swapped order: 0xFF8000 has blue FF, green 80 and red 00.
  EXPECT_EQ(ColorToQColor(0xFF8000), QColor(0, 0x80, 0xFF));
  // System colours are looked up in the application palette rather than held as fixed RGB, so the
  // comparison uses the palette role and holds under different themes.
  EXPECT_EQ(ColorToQColor(clWindow), QApplication::palette().color(QPalette::Base));
  EXPECT_EQ(ColorToQColor(clInfoBk), QApplication::palette().color(QPalette::ToolTipBase));
  EXPECT_EQ(QColorToColor(QColor(0x11, 0x22, 0x33)), 0x332211u);
}

}  // namespace
