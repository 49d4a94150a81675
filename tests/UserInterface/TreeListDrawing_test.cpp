// The flat drawing of the tree and the lists, checked on grabbed pixels: the
// row frame and fill table, the ".." row, grid lines, ratio bars, attribute
// colours and the tree's dotted lines while scrolled sideways.
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_TreeViewListView.h"
#include "TestKit/UiTestKit.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace UiTestKit;

namespace {

using TreeListDrawing = UiTest;

// Draws into images and compares single pixels with the expected colours. The first tests call the
// colour and ratio functions directly; the two fixtures build a real view on a small model, attach
// the drawing object to it and grab the viewport after a change. Their helpers turn rows, nodes
// and offsets into pixel positions, which is why the view must be shown and exposed before
// anything is measured. Clearing the keyboard focus picks the unfocused greys of the colour table.
QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(RowColours, TableOfStates) {
  const QColor list(Qt::white);
  struct Case {
    bool selected, focusRow, plain, focused;
    int pen, fill;  // grey levels; -1 the list colour
  };
  // A selected plain row is dark, 91 with the keyboard focus and 128 without. A selected row that
  // isn't plain stays light at 240. The focus row has its own frame: when selected and plain, its
  // pen is 38 or 88 rather than the fill colour.
  const Case cases[] = {
      {true, true, true, true, 38, 91},      {true, true, true, false, 88, 128},
      {true, true, false, true, 127, 240},   {true, true, false, false, 127, 240},
      {true, false, true, true, 91, 91},     {true, false, true, false, 128, 128},
      {true, false, false, true, 91, 240},   {true, false, false, false, 128, 240},
      {false, true, true, true, 38, -1},     {false, true, true, false, 88, -1},
      {false, true, false, true, -1, 240},   {false, false, true, true, -1, -1},
      {false, false, false, false, -1, -1},
  };
  for (const Case& c : cases) {
    const TRowColors colours = ListRowColors(c.selected, c.focusRow, c.plain, c.focused, list);
    const auto expected = [&](int level) { return level < 0 ? list : Grey(level); };
    EXPECT_EQ(colours.Pen, expected(c.pen)) << c.selected << c.focusRow << c.plain << c.focused;
    EXPECT_EQ(colours.Fill, expected(c.fill)) << c.selected << c.focusRow << c.plain << c.focused;
  }
}

TEST(RowColours, AttributesChooseTheTextColourInOrder) {
  struct Case {
    int32_t attributes;
    QColor selected, other;
  };
  // The cases fix the order of the rules: hidden or system together with compressed comes first,
  // then compressed, then hidden, then encrypted. So hidden and encrypted is grey, not green. The
  // first colour of a case is the lighter one for a selected row.
  const Case cases[] = {
      {faHidden | faCompressed, QColor(200, 200, 255), QColor(128, 128, 255)},
      {faSysFile | faCompressed | faEncrypted, QColor(200, 200, 255), QColor(128, 128, 255)},
      {faCompressed | faEncrypted, QColor(159, 175, 255), QColor(0, 0, 255)},
      {faHidden | faEncrypted, Grey(208), Grey(128)},
      {faEncrypted, QColor(191, 255, 189), QColor(0, 128, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttributeTextColor(c.attributes, true), c.selected) << c.attributes;
    EXPECT_EQ(AttributeTextColor(c.attributes, false), c.other) << c.attributes;
  }
  EXPECT_FALSE(AttributeTextColor(faReadOnly | faDirectory, false).has_value());
}

TEST(RatioBar, PercentTextsAndFilledLength) {
  EXPECT_EQ(RatioPercent(QStringLiteral("45%")), 45);
  // Reading keeps values above 100 and the cap comes later, in RatioBarFill; -1 stands for a text
  // with no number.
  EXPECT_EQ(RatioPercent(QStringLiteral("130 %")), 130);
  EXPECT_EQ(RatioPercent(QString()), -1);
  EXPECT_EQ(RatioPercent(QStringLiteral("-")), -1);
  EXPECT_EQ(RatioBarFill(100, 45), 45);
  EXPECT_EQ(RatioBarFill(100, 130), 100);
  EXPECT_EQ(RatioBarFill(50, 1), 0);  // 0.5 goes to the even neighbour
  EXPECT_EQ(RatioBarFill(50, 3), 2);  // 1.5 too
  EXPECT_EQ(RatioBarFill(50, 5), 2);  // 2.5 too
}

QImage BarCell(int percent, bool selected) {
  // A cell 114 pixels wide leaves a bar of 100, so that one percent is one pixel in the checks on
  // it.
  QImage image(114, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  DrawRatioBar(painter, image.rect(), percent, selected, Qt::white);
  return image;
}

TEST(RatioBar, DrawnPixels) {
  // The box runs from 6 to 114 - 8 = 106 (100 pixels), rows 8 to 12.
  const QImage half = BarCell(45, false);
  EXPECT_EQ(At(half, 6, 8), Grey(208));
  EXPECT_EQ(At(half, 105, 12), Grey(208));
  EXPECT_EQ(At(half, 106, 10), QColor(Qt::white));
  EXPECT_EQ(At(half, 6, 9), Grey(168));
  // 45 pixels from 6 on end at 6 + 44 = 50, so 50 is the last filled column and 51 the first empty
  // one. The filled rows have different greys: 168, 128 and 154.
  EXPECT_EQ(At(half, 50, 10), Grey(128));
  EXPECT_EQ(At(half, 50, 11), Grey(154));
  EXPECT_EQ(At(half, 51, 10), QColor(Qt::white));
  const QImage over = BarCell(130, true);
  EXPECT_EQ(At(over, 105, 10), Grey(128));
  // Ten percent ends at column 15, so column 60 shows the empty part, which is tinted on a
  // selected row and white on another.
  EXPECT_EQ(At(BarCell(10, true), 60, 10), QColor(232, 237, 248));
  const QImage blank = BarCell(-1, false);
  for (int x = 0; x < blank.width(); ++x) ASSERT_EQ(At(blank, x, 10), QColor(Qt::white)) << x;
}

// A list of five rows; row 0 is the ".." row.
class ListDrawing : public TreeListDrawing {
 protected:
  ListDrawing() : model_(5, 3) {
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 3; ++column)
        model_.setItem(row, column, new QStandardItem(row == 0 && column == 0 ? QStringLiteral("..")
                                                                            : QStringLiteral("WWWW")));
      // The 1 in RowDataRole sets row 0 apart from the ordinary rows, which hold 0.
      model_.setData(model_.index(row, 0), row == 0 ? 1 : 0, RowDataRole);
    }
    view_.setModel(&model_);
    view_.setRootIsDecorated(false);
    view_.setSelectionBehavior(QAbstractItemView::SelectRows);
    view_.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_.resize(400, 200);
    for (int column = 0; column < 3; ++column) view_.setColumnWidth(column, 100);
    drawing_ = std::make_unique<TListViewCustomDraw>(&view_);
    drawing_->SetListGridLines(true);
    view_.show();
    // Row positions and grabbed pixels count on a view that is laid out and exposed. Clearing the
    // focus afterwards gives the unfocused greys even if showing the window has focused the list.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view_));
    view_.clearFocus();
  }
  QImage Grab() { return view_.viewport()->grab().toImage(); }
  QRect Row(int row) const {
    const QRect first = view_.visualRect(model_.index(row, 0));
    return QRect(first.left(), first.top(), 300, first.height());
  }
  void Select(int row) {
    view_.selectionModel()->select(model_.index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  QStandardItemModel model_;
  QTreeView view_;
  // Declared last so that it is destroyed first, while the view it was made on still exists.
  std::unique_ptr<TListViewCustomDraw> drawing_;
};

TEST_F(ListDrawing, SelectedRowsGetTheFlatBoxAndTheParentRowIsNeverDark) {
  view_.selectionModel()->setCurrentIndex(model_.index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
  // Adds row 2 to the selection without moving the current index, so row 0 remains the focus row
  // and row 2 is selected only.
  Select(2);
  const QImage image = Grab();
  const QRect parentRow = Row(0);
  EXPECT_EQ(At(image, parentRow.left(), parentRow.top()), Grey(127));   // frame
  EXPECT_EQ(At(image, parentRow.left() + 250, parentRow.top() + 2), Grey(240));  // fill
  const QRect selected = Row(2);
  EXPECT_EQ(At(image, selected.left(), selected.top()), Grey(128));  // unfocused: grey 128 both
  EXPECT_EQ(At(image, selected.left() + 250, selected.top() + 2), Grey(128));
  // Selected plain rows write in white: some white pixel in the text.
  bool white = false;
  for (int x = selected.left() + 5; x < selected.left() + 90 && !white; ++x)
    for (int y = selected.top() + 1; y < selected.bottom() && !white; ++y)
      white = At(image, x, y) == QColor(Qt::white);
  EXPECT_TRUE(white);
}

TEST_F(ListDrawing, DottedGridLinesExceptOnTheFocusRow) {
  // NoUpdate moves the current index without selecting, which makes row 3 the focus row with no
  // dark fill.
  view_.selectionModel()->setCurrentIndex(model_.index(3, 0), QItemSelectionModel::NoUpdate);
  const QImage image = Grab();
  const QRect row = Row(1);
  const QColor background = view_.palette().color(QPalette::Base);
  // The dots sit at even offsets from the row's left edge on its lowest pixel line: 10 is set, 11
  // is background.
  for (int x = row.left() + 10; x < row.left() + 20; ++x) {
    EXPECT_EQ(At(image, x, row.bottom()), (x - row.left()) % 2 == 0 ? kDottedLineColor : background) << x;
  }
  // The focus row is framed (its fill is grey 240 as it is plain and not
  // selected: the list colour) and has no dotted line.
  const QRect focusRow = Row(3);
  for (int x = focusRow.left() + 10; x < focusRow.left() + 20; ++x)
    EXPECT_NE(At(image, x, focusRow.bottom()), kDottedLineColor) << x;
  EXPECT_EQ(At(image, focusRow.left(), focusRow.top() + 3), Grey(88));
  drawing_->SetListGridLines(false);
  EXPECT_EQ(At(Grab(), row.left() + 10, row.bottom()), background);
}

TEST_F(ListDrawing, AttributesColourTheTextWhenTheOptionIsOn) {
  drawing_->OnGetItemAttributes = [](QObject*, int row) { return row == 1 ? faHidden | faCompressed : 0; };
  const auto rowHasColour = [&](const QImage& image, int row, const QColor& colour) {
    const QRect r = Row(row);
    // Looks for one exact colour, as smoothed letter edges have mixed colours and only solid
    // strokes carry the full one.
    for (int x = r.left(); x < r.left() + 300; ++x)
      for (int y = r.top(); y <= r.bottom(); ++y)
        if (At(image, x, y) == colour) return true;
    return false;
  };
  MainOptions().FileExplorerColorItem = false;
  EXPECT_FALSE(rowHasColour(Grab(), 1, QColor(128, 128, 255)));
  // The option takes effect at the next drawing: this grab shows the colour without a new drawing
  // object.
  MainOptions().FileExplorerColorItem = true;
  const QImage image = Grab();
  EXPECT_TRUE(rowHasColour(image, 1, QColor(128, 128, 255)));
  EXPECT_FALSE(rowHasColour(image, 2, QColor(128, 128, 255)));
}

TEST_F(ListDrawing, OwnerDrawingCanBeSwitchedOff) {
  EXPECT_TRUE(drawing_->OwnerDraw());
  drawing_->SetListOwnerDraw(false);
  EXPECT_FALSE(drawing_->OwnerDraw());
  // The drawing object is itself the view's item delegate, so after switching it off the view must
  // no longer hold it.
  EXPECT_NE(view_.itemDelegate(), drawing_.get());
  drawing_->SetListOwnerDraw(true);
  EXPECT_EQ(view_.itemDelegate(), drawing_.get());
}

// A tree: a root with three folders, the first two with a child each.
class TreeDrawing : public TreeListDrawing {
 protected:
  TreeDrawing() {
    auto* root = new QStandardItem(QStringLiteral("archive"));
    for (int i = 0; i < 3; ++i) {
      auto* folder = new QStandardItem(QStringLiteral("folder %1").arg(i));
      if (i < 2) folder->appendRow(new QStandardItem(QStringLiteral("child")));
      root->appendRow(folder);
    }
    model_.appendRow(root);
    tree_.setModel(&model_);
    tree_.setHeaderHidden(true);
    // A stretched last column would follow the viewport's width. With stretching off, 600 pixels
    // in a view 200 wide leave room to scroll sideways.
    tree_.header()->setStretchLastSection(false);
    tree_.setColumnWidth(0, 600);
    tree_.resize(200, 200);
    drawing_ = std::make_unique<TTreeViewCustomDraw>(&tree_);
    drawing_->PlusPicture = MakeTreeButtonPicture(false);
    drawing_->MinusPicture = MakeTreeButtonPicture(true);
    drawing_->SetTreeLines(true);
    tree_.expandAll();
    tree_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&tree_));
  }
  QImage Grab() { return tree_.viewport()->grab().toImage(); }
  QModelIndex Folder(int i) const { return model_.index(i, 0, model_.index(0, 0)); }
  // Columns left of the node's cell holding dotted-line pixels in rows Y1
  // to Y2, as offsets from the cell's left edge.
  QList<int> LineOffsets(const QImage& image, const QModelIndex& node, int y1, int y2) const {
    // Offsets are measured from the cell, not the viewport, so they stay equal when the view
    // scrolls. 60 pixels reach over three levels of 19 (57), and one dotted pixel is enough for a
    // column to count.
    const int cellLeft = tree_.visualRect(node).left();
    QList<int> offsets;
    for (int x = std::max(0, cellLeft - 60); x < cellLeft; ++x) {
      for (int y = y1; y <= y2; ++y) {
        if (At(image, x, y) != kDottedLineColor) continue;
        offsets << x - cellLeft;
        break;
      }
    }
    return offsets;
  }

  QStandardItemModel model_;
  QTreeView tree_;
  std::unique_ptr<TTreeViewCustomDraw> drawing_;
};

TEST_F(TreeDrawing, DottedLinesStayWithTheNodesWhenScrolledSideways) {
  EXPECT_EQ(tree_.indentation(), 19);
  const QModelIndex child = model_.index(0, 0, Folder(0));
  const QRect cell = tree_.visualRect(child);
  const int ym = cell.top() + cell.height() / 2;
  const QImage before = Grab();
  // The rows tested end one above the middle, since the horizontal line at ym would otherwise add
  // its own columns. The root's level, at -46, has no line because the root has no next sibling.
  const QList<int> offsets = LineOffsets(before, child, cell.top(), ym - 1);
  // Above the middle: the child's own line up to its parent, and the
  // parent's line on to its next sibling.
  EXPECT_EQ(offsets, (QList<int>{-19 - 8, -8}));
  // Dotted: no two neighbouring pixels of a vertical line are set.
  for (int y = cell.top(); y < cell.bottom(); ++y)
    EXPECT_FALSE(At(before, cell.left() - 27, y) == kDottedLineColor &&
                 At(before, cell.left() - 27, y + 1) == kDottedLineColor) << y;
  // The horizontal line from the middle of the child's level sets every
  // second pixel from its start.
  const int xm = cell.left() - 8;
  EXPECT_EQ(At(before, xm, ym), kDottedLineColor);
  EXPECT_EQ(At(before, xm + 1, ym), tree_.palette().color(QPalette::Base));
  EXPECT_EQ(At(before, xm + 2, ym), kDottedLineColor);
  // Odd shifts show whether the dots belong to the node: a pattern counted from the viewport's
  // edge would put a gap where xm - shift expects a dot.
  for (int shift : {1, 3}) {
    tree_.horizontalScrollBar()->setValue(shift);
    const QImage after = Grab();
    EXPECT_EQ(tree_.visualRect(child).left(), cell.left() - shift);
    EXPECT_EQ(LineOffsets(after, child, cell.top(), ym - 1), offsets) << shift;
    EXPECT_EQ(At(after, xm - shift, ym), kDottedLineColor) << shift;
  }
}

TEST_F(TreeDrawing, SelectedNodeGetsTheGreyBoxAndButtonsShowTheState) {
  const QModelIndex node = Folder(0);
  tree_.selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
  tree_.clearFocus();
  tree_.collapse(Folder(1));
  const QImage image = Grab();
  const QRect cell = tree_.visualRect(node);
  EXPECT_EQ(At(image, cell.left(), cell.top()), Grey(88));
  EXPECT_EQ(At(image, cell.left() + 1, cell.top() + 1), Grey(128));
  // The button of an expanded node is a minus, of a collapsed one a plus:
  // the middle column of the 9 x 9 picture differs above the bar.
  const auto buttonMiddle = [&](const QModelIndex& index) {
    const QRect r = tree_.visualRect(index);
    // The picture's left edge is at 3 - 9 - 6 = -12 from the cell and its middle column 4 further,
    // at -8, the same column as the dotted line. The row read is two below the picture's top,
    // where only the upright of a plus is met.
    const int x = r.left() + 3 - 9 - 6 + 4;
    const int y = r.top() + (r.height() - 9) / 2 + 2;
    return At(image, x, y);
  };
  EXPECT_EQ(buttonMiddle(Folder(0)), QColor(Qt::white));
  EXPECT_EQ(buttonMiddle(Folder(1)), Grey(64));
  drawing_->SetTreeSkin(false);
  EXPECT_NE(At(Grab(), cell.left(), cell.top()), Grey(88));
}

}  // namespace
