// The image combo box: entry data kept in step with the strings, sizes of the
// open list and where entries are drawn.
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "TestKit/UiTestKit.h"

#include <QAbstractItemView>
#include <QPainter>

using namespace UiTestKit;

namespace {

// Checks the combo box through its entry data, its measured sizes and its painted pixels. The
// images are solid colours, so one pixel in the middle of the expected place tells which image was
// drawn there. DrawRow calls DrawEntry directly on a small picture, while the last test renders
// the whole widget. The combo does not keep its image list alive, so a test must hold the
// shared_ptr for as long as it wants images.
class ComboEx : public UiTest {
 protected:
  // Three solid 16 x 16 images: red, green, blue.
  static std::shared_ptr<TImageList> SolidImages() {
    auto list = std::make_shared<TImageList>(QSize(16, 16));
    for (QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
      QPixmap picture(16, 16);
      picture.fill(colour);
      list->Add(picture);
    }
    return list;
  }
  static QImage DrawRow(const TWideComboBoxEx& combo, int index, bool editField) {
    QImage image(200, 16, QImage::Format_RGB32);
    // White is none of the three image colours, so an unpainted pixel cannot pass for an image.
    image.fill(Qt::white);
    QPainter painter(&image);
    combo.DrawEntry(painter, image.rect(), index, false, false, editField);
    return image;
  }
};

TEST_F(ComboEx, EntryDataFollowsTheStrings) {
  TWideComboBoxEx combo;
  // After the text come the image, the selected image, the overlay and the indent. 99 matches no
  // other value here, so it would show up if it were stored.
  combo.AddItem(QStringLiteral("/"), 0, 99, -1, 0);
  combo.AddItem(QStringLiteral("home"), 1, 99, 2, 1);
  combo.AddItem(QStringLiteral("문서"), 2, 99, -1, 2);
  ASSERT_EQ(combo.ItemsEx().size(), 3u);
  EXPECT_EQ(combo.ItemsEx()[1].Indent, 1);
  EXPECT_EQ(combo.ItemsEx()[1].ImageIndex, 1);
  EXPECT_EQ(combo.ItemsEx()[1].SelectedImageIndex, 1);  // the selected-image argument is not used
  EXPECT_EQ(combo.ItemsEx()[1].OverlayIndex, 2);

  combo.removeItem(0);  // the others' images move with their strings
  ASSERT_EQ(combo.ItemsEx().size(), 2u);
  EXPECT_EQ(combo.ItemsEx()[0].ImageIndex, 1);
  EXPECT_EQ(combo.ItemsEx()[1].ImageIndex, 2);

  combo.insertItem(1, QStringLiteral("new"));  // a plain insert gets a fresh entry
  ASSERT_EQ(combo.ItemsEx().size(), 3u);
  EXPECT_EQ(combo.ItemsEx()[1].ImageIndex, -1);
  EXPECT_EQ(combo.ItemsEx()[1].OverlayIndex, -1);
  EXPECT_EQ(combo.ItemsEx()[1].Indent, 0);
  EXPECT_EQ(combo.ItemsEx()[2].ImageIndex, 2);

  combo.clear();
  EXPECT_TRUE(combo.ItemsEx().empty());
}

TEST_F(ComboEx, CreationDefaults) {
  TWideComboBoxEx combo;
  EXPECT_FALSE(combo.isEditable());
  EXPECT_EQ(combo.maxVisibleItems(), 14);
  EXPECT_EQ(combo.ItemHeight(), 16);
  EXPECT_EQ(combo.IndentWidth(), 10);
  auto images = std::make_shared<TImageList>(QSize(20, 20));
  combo.SetImages(images);
  EXPECT_EQ(combo.ItemHeight(), 20);
}

TEST_F(ComboEx, ItemSizeAndDropDownWidth) {
  TWideComboBoxEx combo;
  auto images = SolidImages();
  combo.SetImages(images);
  combo.AddItem(QStringLiteral("short"), 0, 0, -1, 0);
  combo.AddItem(QStringLiteral("short"), 0, 0, -1, 5);
  const int text = QFontMetrics(combo.font()).horizontalAdvance(QStringLiteral("short"));
  // Index -1 is no entry and measures nothing.
  EXPECT_EQ(combo.ItemSize(-1, false), QSize(0, 0));
  // The selection field needs the text and the 16 of the image. A list row adds 6, and 10 for each
  // indent level, so indent 5 adds 50.
  EXPECT_EQ(combo.ItemSize(0, true).width(), text + 16);
  EXPECT_EQ(combo.ItemSize(0, false).width(), text + 16 + 6);
  EXPECT_EQ(combo.ItemSize(1, false).width(), text + 16 + 50 + 6);
  // The widest row decides, here the indented one, and the list adds 8 of its own.
  EXPECT_EQ(combo.DropDownWidth(), text + 16 + 50 + 6 + 8);

  // These make sixteen entries, more than the 14 visible at once, so the width of a scroll bar is
  // added. The 56 below is the 50 of indent and the 6 of a list row.
  for (int i = 0; i < 14; ++i) combo.AddItem(QStringLiteral("x"), 0, 0, -1, 0);
  EXPECT_EQ(combo.DropDownWidth(),
            text + 16 + 56 + 8 + combo.style()->pixelMetric(QStyle::PM_ScrollBarExtent));

  combo.showPopup();
  EXPECT_GE(combo.view()->width(), combo.DropDownWidth());
  combo.hidePopup();
}

TEST_F(ComboEx, ListRowsAreIndentedAndTheSelectionFieldIsNot) {
  TWideComboBoxEx combo;
  auto images = SolidImages();
  combo.SetImages(images);
  combo.AddItem(QStringLiteral("a"), 2, 2, -1, 3);
  const QImage row = DrawRow(combo, 0, false);
  // Indent 3 moves the image 30 to the right, it starts 2 further in, and 8 more is its middle: x
  // = 40. In the selection field the middle of the same image is at x = 10.
  EXPECT_EQ(row.pixelColor(30 + 2 + 8, 8), QColor(Qt::blue));
  EXPECT_NE(row.pixelColor(2 + 8, 8), QColor(Qt::blue));
  // The flag tells which kind of drawing the latest DrawEntry call made.
  EXPECT_FALSE(combo.DrawingEditField());
  const QImage field = DrawRow(combo, 0, true);
  EXPECT_EQ(field.pixelColor(2 + 8, 8), QColor(Qt::blue));
  EXPECT_TRUE(combo.DrawingEditField());
}

TEST_F(ComboEx, DisabledControlGreysTextAndImages) {
  TWideComboBoxEx combo;
  auto images = SolidImages();
  combo.SetImages(images);
  combo.AddItem(QStringLiteral("WWWW"), 0, 0, -1, 0);
  combo.setEnabled(false);
  const QImage row = DrawRow(combo, 0, false);
  EXPECT_NE(row.pixelColor(2 + 8, 8), QColor(Qt::red));
  const QColor shadow = combo.palette().color(QPalette::Disabled, QPalette::Dark);
  bool shadowText = false;
  // Smoothed letter edges blend with the background, so one pixel of exactly the shadow colour is
  // enough. The image ends at x = 18, so a search from 22 meets text only.
  for (int x = 22; x < 60 && !shadowText; ++x)
    for (int y = 0; y < 16 && !shadowText; ++y) shadowText = row.pixelColor(x, y) == shadow;
  EXPECT_TRUE(shadowText);
}

TEST_F(ComboEx, ADestroyedImageListIsForgotten) {
  TWideComboBoxEx combo;
  auto images = SolidImages();
  combo.SetImages(images);
  combo.AddItem(QStringLiteral("a"), 0, 0, -1, 0);
  const int withImages = combo.ItemSize(0, true).width();
  // This was the only owner, so the list is destroyed here. The combo must then report null, and
  // its entries lose the 16 of the image.
  images.reset();
  EXPECT_EQ(combo.Images(), nullptr);
  EXPECT_EQ(combo.ItemSize(0, true).width(), withImages - 16);
  const QImage row = DrawRow(combo, 0, false);
  EXPECT_NE(row.pixelColor(2 + 8, 8), QColor(Qt::red));
}

TEST_F(ComboEx, TheChosenEntrysImageStandsAtThreeThree) {
  TWideComboBoxEx combo;
  auto images = SolidImages();
  combo.SetImages(images);
  combo.AddItem(QStringLiteral("a"), 0, 0, -1, 4);
  combo.AddItem(QStringLiteral("b"), 1, 1, -1, 4);
  combo.setCurrentIndex(1);
  combo.resize(200, 24);
  const QImage shot = Render(&combo);
  // Indent 4 would move the image by 40 in the open list, but not in the closed box. Green is
  // image 1, which belongs to the chosen entry b.
  EXPECT_EQ(shot.pixelColor(3 + 8, 3 + 8), QColor(Qt::green));
}

}  // namespace
