/*
 * Paints trees and list rows by hand over Qt's item views. For a tree, an event filter on the
 * viewport takes over paint events and draws the visible nodes one after another. For a list, an
 * item delegate paints cell by cell, and two overridable methods let a subclass replace a cell's
 * content or its font. Either drawing can be switched off, which hands painting back to the view,
 * and the destructors do so too.
 */
#include "Exe/UserInterface/UserInterface_TreeViewListView.h"

#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/Options_Columns.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/UserInterface/ImageList.h"
#include "Exe/UserInterface/MFClassesUIBond.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdlib>

TRowColors ListRowColors(bool Selected, bool FocusRow, bool Plain, bool Focused, const QColor& ListColor) {
  const QColor darkPen = Grey(Focused ? 38 : 88);
  const QColor darkFill = Grey(Focused ? 91 : 128);
  // The row that is both selected and current is settled first, so the tests below see at most one
  // of the two. Where pen and fill are equal no frame shows: a selected plain row that is not
  // current gets 91 for both while the list has focus.
  if (Selected && FocusRow) return Plain ? TRowColors{darkPen, darkFill} : TRowColors{Grey(127), Grey(240)};
  if (Selected) return {darkFill, Plain ? darkFill : Grey(240)};
  if (FocusRow) return Plain ? TRowColors{darkPen, ListColor} : TRowColors{ListColor, Grey(240)};
  return {ListColor, ListColor};
}

// The combined case is tested before its two parts, or a hidden compressed file would look like
// any compressed one. Encryption comes last and colours only files that are neither compressed nor
// hidden nor system. An empty result leaves the caller's colour in place.
std::optional<QColor> AttributeTextColor(int32_t Attributes, bool Selected) {
  const bool hiddenOrSystem = Attributes & (faHidden | faSysFile);
  const bool compressed = Attributes & faCompressed;
  const bool encrypted = Attributes & faEncrypted;
  if (hiddenOrSystem && compressed) return Selected ? QColor(200, 200, 255) : QColor(128, 128, 255);
  if (compressed) return Selected ? QColor(159, 175, 255) : QColor(0, 0, 255);
  if (hiddenOrSystem) return Selected ? Grey(208) : Grey(128);
  if (encrypted) return Selected ? QColor(191, 255, 189) : QColor(0, 128, 0);
  return std::nullopt;
}

int RatioPercent(QString Text) {
  // The percent sign goes first because a space may stand before it: "47 %" becomes "47 " and then
  // "47". Text that is no number gives -1, for which DrawRatioBar draws nothing.
  if (Text.endsWith(QLatin1Char('%'))) Text.chop(1);
  if (Text.endsWith(QLatin1Char(' '))) Text.chop(1);
  bool ok = false;
  const int value = Text.toInt(&ok);
  return ok ? value : -1;
}

int RatioBarFill(int Width, int Percent) {
  // Percentages above 100 fill the bar and no more: a width of 50 at 130 gives 50. In the default
  // rounding mode halves go to the even number, so 33 percent of 50, which is 16.5, gives 16.
  return int(std::nearbyint(double(Width) / 100.0 * std::min(Percent, 100)));
}

void DrawRatioBar(QPainter& painter, const QRect& Cell, int Percent, bool Selected, const QColor& WindowColor) {
  if (Percent < 0) return;
  const int middle = Cell.top() + Cell.height() / 2;
  // Left and top inclusive, right and bottom exclusive, as the box is measured.
  const int left = Cell.left() + 6;
  // A cell 60 wide starting at 0 gives a box from 6 up to but excluding 52. A cell of 14 or less
  // leaves no room, and the check below skips it.
  const int right = Cell.left() + Cell.width() - 8;
  const int top = middle - 2;
  const int bottom = middle + 3;
  if (left >= right) return;
  painter.save();
  painter.setPen(Grey(208));
  painter.setBrush(Selected ? QColor(232, 237, 248) : WindowColor);
  // A one-pixel pen outlines one pixel beyond the given width and height, hence the extra -1. The
  // box is 5 pixels high with its border, which leaves three rows inside for the shaded lines.
  painter.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
  const int filled = RatioBarFill(right - left, Percent);
  const QColor shades[3] = {Grey(168), Grey(128), Grey(154)};
  // Without the test for an empty fill, a line would run from left to left - 1 and mark a bar of 0
  // percent.
  for (int line = 0; line < 3 && filled > 0; ++line) {
    painter.setPen(shades[line]);
    painter.drawLine(left, top + 1 + line, left + filled - 1, top + 1 + line);
  }
  painter.restore();
}

namespace {

// Every second pixel from From towards To along one axis, To included when
// it falls on the pattern.
void DrawDots(QPainter& painter, QPoint From, QPoint To, const QColor& Colour) {
  const QPoint delta = To - From;
  const QPoint step(delta.x() > 0 ? 2 : delta.x() < 0 ? -2 : 0, delta.y() > 0 ? 2 : delta.y() < 0 ? -2 : 0);
  // A distance of 5 gives 3 dots at 0, 2 and 4; a distance of 6 gives 4 dots and reaches the end.
  // Equal ends give a single dot. The pattern is anchored at From, so swapping ends an odd
  // distance apart shifts it by one pixel.
  const int count = std::max(std::abs(delta.x()), std::abs(delta.y())) / 2 + 1;
  painter.save();
  painter.setPen(Colour);
  for (int i = 0; i < count; ++i) painter.drawPoint(From + step * i);
  painter.restore();
}

}  // namespace

void DrawDottedHLine(QPainter& painter, int X1, int X2, int Y, const QColor& Colour) {
  DrawDots(painter, QPoint(X1, Y), QPoint(X2, Y), Colour);
}

void DrawDottedVLine(QPainter& painter, int X, int Y1, int Y2, const QColor& Colour) {
  DrawDots(painter, QPoint(X, Y1), QPoint(X, Y2), Colour);
}

QPixmap MakeTreeButtonPicture(bool Expanded) {
  QImage image(9, 9, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Grey(145));
  painter.drawRect(0, 0, 8, 8);
  painter.setPen(Grey(64));
  painter.drawLine(2, 4, 6, 4);
  // Only the upright stroke tells the plus of a collapsed node from the minus of an expanded one.
  // Both cross at pixel 4, the middle of the 9-pixel square.
  if (!Expanded) painter.drawLine(4, 2, 4, 6);
  painter.end();
  return QPixmap::fromImage(image);
}

// ---------------------------------------------------------------------------
// Tree

namespace {

// Counts the parents above a node, so a top-level node is level 0. Index is taken by value because
// the loop walks it upwards.
int LevelOf(QModelIndex Index) {
  int level = 0;
  while ((Index = Index.parent()).isValid()) ++level;
  return level;
}

QSize SmallIconSize(const QAbstractItemView& View) {
  if (View.iconSize().isValid()) return View.iconSize();
  const int side = View.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &View);
  return {side, side};
}

bool HasNextSibling(const QModelIndex& Index) {
  // Relies on the model returning an invalid index for a row past the last one.
  return Index.model()->index(Index.row() + 1, 0, Index.parent()).isValid();
}

}  // namespace

TTreeViewCustomDraw::TTreeViewCustomDraw(QTreeView* Tree) : TreeView(Tree) {
  TreeView->setIndentation(kIndent);
  TreeView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  SetTreeSkin(true);
}

TTreeViewCustomDraw::~TTreeViewCustomDraw() { SetTreeSkin(false); }

void TTreeViewCustomDraw::SetTreeSkin(bool On) {
  // Leaving early when nothing changes keeps installing and removing the filter paired.
  if (!TreeView || On == skin_) return;
  skin_ = On;
  if (On)
    TreeView->viewport()->installEventFilter(this);
  else
    TreeView->viewport()->removeEventFilter(this);
  TreeView->viewport()->update();
}

void TTreeViewCustomDraw::SetTreeLines(bool On) {
  ShowLines = On;
  if (TreeView) TreeView->viewport()->update();
}

// Returning true keeps the paint event from the tree, so nothing of Qt's own drawing appears
// beneath. PaintTree therefore has to cover the whole viewport, background included.
bool TTreeViewCustomDraw::eventFilter(QObject* watched, QEvent* event) {
  if (TreeView && watched == TreeView->viewport() && event->type() == QEvent::Paint) {
    PaintTree();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

int TTreeViewCustomDraw::TextLeft(const QModelIndex& Node) const {
  // The button, its gap and the icon stand in the row before the text.
  return TreeView->visualRect(Node).left() + SmallIconSize(*TreeView).width() + 6;
}

void TTreeViewCustomDraw::PaintTree() {
  QWidget* viewport = TreeView->viewport();
  QPainter painter(viewport);
  // The background is filled before the model is checked, so a tree without a model is still
  // cleared.
  painter.fillRect(viewport->rect(), TreeView->palette().color(QPalette::Base));
  if (!TreeView->model()) return;
  HScroll = TreeView->horizontalScrollBar()->value();
  // Finds the topmost visible node by probing the top edge at the first column. That column starts
  // at a negative x once scrolled, and max brings the probe back into the viewport.
  QModelIndex node = TreeView->indexAt(QPoint(std::max(0, TreeView->header()->sectionViewportPosition(0)), 0));
  for (; node.isValid(); node = TreeView->indexBelow(node)) {
    // indexBelow would go on through every expanded node down to the end of the tree; rows under
    // the viewport need no drawing.
    if (TreeView->visualRect(node).top() > viewport->height()) break;
    TreeDrawItem(painter, node);
  }
}

void TTreeViewCustomDraw::TreeDrawItem(QPainter& painter, const QModelIndex& Node) {
  const QRect cell = TreeView->visualRect(Node);
  const QSize imageSize = SmallIconSize(*TreeView);
  const QString text = Node.data(Qt::DisplayRole).toString();
  const QFontMetrics metrics(TreeView->font());
  const int textLeft = TextLeft(Node);
  // Of the 5 extra pixels, 2 go to the text's left inset, which leaves 3 on the right before the
  // clip cuts in.
  const QRect textRect(textLeft, cell.top(), metrics.horizontalAdvance(text) + 5, cell.height());
  const QRect box = textRect.adjusted(-(imageSize.width() + 6), 0, 0, 0);
  const bool selected = TreeView->selectionModel() && TreeView->selectionModel()->isSelected(Node);
  const bool focused = TreeView->hasFocus();
  const QColor treeColour = TreeView->palette().color(QPalette::Base);
  const QColor pen = selected ? Grey(focused ? 38 : 88) : treeColour;
  const QColor fill = selected ? Grey(focused ? 91 : 128) : treeColour;
  painter.setPen(pen);
  painter.setBrush(fill);
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  // The lines can run into the box, so they are drawn after the background and, for a selected
  // node, the box is painted once more over them. Icon, button and text follow on top.
  DrawTreeLines(painter, Node);
  if (selected) {
    painter.setPen(pen);
    painter.setBrush(fill);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (focused) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(Grey(38));
      painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
  }
  const int iconX = textLeft - imageSize.width() - 3;
  const QIcon icon = Node.data(Qt::DecorationRole).value<QIcon>();
  const QRect iconRect(QPoint(iconX, textRect.top() + (textRect.height() - imageSize.height()) / 2), imageSize);
  icon.paint(&painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
  const bool showsButton = TreeView->model()->hasChildren(Node) && TreeView->itemsExpandable() &&
                           !MinusPicture.isNull() && !PlusPicture.isNull() &&
                           (Node.parent().isValid() || TreeView->rootIsDecorated());
  if (showsButton) {
    // The position uses the width of one picture and the height of the other whichever is drawn,
    // so both need the same size or the button would shift when a node is expanded.
    const QPixmap& picture = TreeView->isExpanded(Node) ? MinusPicture : PlusPicture;
    painter.drawPixmap(iconX - MinusPicture.width() - 6, textRect.top() + (textRect.height() - PlusPicture.height()) / 2,
                       picture);
  }
  painter.save();
  painter.setClipRect(textRect);
  painter.setFont(TreeView->font());
  painter.setPen(selected ? QColor(Qt::white) : TreeView->palette().color(QPalette::Text));
  painter.drawText(textRect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  painter.restore();
}

void TTreeViewCustomDraw::DrawTreeLines(QPainter& painter, const QModelIndex& Node) {
  if (!ShowLines) return;
  const bool rootShown = TreeView->rootIsDecorated();
  const int level = LevelOf(Node);
  if (level == 0 && !rootShown) return;
  // Computed once and then kept: a 9-pixel picture gives 5. While PlusPicture is null the result
  // is 0 and is worked out again for the next node.
  if (HalfButton == 0) HalfButton = (PlusPicture.width() + 1) / 2;
  const int indent = TreeView->indentation();
  const QRect cell = TreeView->visualRect(Node);
  // The row starts at the first column's left edge, which moves with the
  // horizontal scroll position.
  const int rowLeft = cell.left() - (level + (rootShown ? 1 : 0)) * indent;
  // With the root shown, an indent of 20 and a level 1 cell starting at 40, rowLeft is 0, x0 is 22
  // and xm is 32, so the upright line runs 8 pixels left of the cell. With the root hidden that
  // cell starts at 20 and xm is 12, the same 8 pixels away.
  const int x0 = rowLeft + (level - (rootShown ? 0 : 1)) * indent + 2;
  const int xm = x0 + indent / 2;
  const int ym = cell.top() + cell.height() / 2;
  const bool hasChildren = TreeView->model()->hasChildren(Node);
  // A node with children starts its line to the right of xm by half a button, which leaves the
  // space for the button free.
  DrawDottedHLine(painter, hasChildren ? xm + HalfButton : xm, x0 + indent + HalfButton, ym, kDottedLineColor);
  if (Node.parent().isValid()) DrawDottedVLine(painter, xm, ym, cell.top(), kDottedLineColor);
  const QModelIndex below = TreeView->indexBelow(Node);
  if (HasNextSibling(Node) || (below.isValid() && LevelOf(below) == level))
    DrawDottedVLine(painter, xm, ym, cell.bottom(), kDottedLineColor);
  int x = xm;
  int ancestorLevel = level;
  // Each step up moves one indent to the left, from 52 to 32 to 12 with an indent of 20. A line
  // passes through this row only where that ancestor has a later sibling to connect to. A hidden
  // root level has no column of its own, so the walk stops there.
  for (QModelIndex ancestor = Node.parent(); ancestor.isValid(); ancestor = ancestor.parent()) {
    x -= indent;
    if (--ancestorLevel == 0 && !rootShown) break;
    if (HasNextSibling(ancestor)) DrawDottedVLine(painter, x, cell.top(), cell.bottom(), kDottedLineColor);
  }
}

// ---------------------------------------------------------------------------
// Lists

TListRowDrawing::TListRowDrawing(QTreeView* View) : ListView(View) {
  // The view's delegate and focus setting are saved before SetListOwnerDraw replaces them;
  // afterwards this object would be recorded as its own predecessor.
  previous_ = View->itemDelegate();
  previousAllColumnsShowFocus_ = View->allColumnsShowFocus();
  SetListOwnerDraw(true);
}

// Puts the earlier delegate back, because the view does not own this one and would otherwise keep
// pointing to a destroyed object.
TListRowDrawing::~TListRowDrawing() { SetListOwnerDraw(false); }

// Asks the view instead of keeping a flag. If other code has set a different delegate, this counts
// as off, and switching off leaves that delegate alone.
bool TListRowDrawing::OwnerDraw() const { return ListView && ListView->itemDelegate() == this; }

void TListRowDrawing::SetListGridLines(bool On) {
  GridLines = On;
  if (ListView) ListView->viewport()->update();
}

void TListRowDrawing::SetListOwnerDraw(bool On) {
  if (!ListView || On == OwnerDraw()) return;
  // The row's own focus frame would cover the flat frame.
  ListView->setAllColumnsShowFocus(On ? false : previousAllColumnsShowFocus_);
  ListView->setItemDelegate(On ? this : previous_.data());
  ListView->viewport()->update();
}

QFont TListRowDrawing::CellFont(const QModelIndex&) const { return ListView->font(); }

void TListRowDrawing::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QHeaderView* header = ListView->header();
  // Asks for the columns at the first and last visual positions, so the row's ends stay right
  // after the user has moved columns.
  const int first = header->logicalIndex(0);
  const int last = header->logicalIndex(header->count() - 1);
  const int rowLeft = header->sectionViewportPosition(first);
  const int rowRight = header->sectionViewportPosition(last) + header->sectionSize(last);
  const QRect row(rowLeft, option.rect.top(), rowRight - rowLeft, option.rect.height());
  const bool selected = option.state & QStyle::State_Selected;
  const QModelIndex current = ListView->currentIndex();
  const bool focusRow = current.isValid() && current.row() == index.row();
  // The value is read from column 0 whichever cell is being painted. A row without one gives 0 and
  // counts as plain.
  const bool plain = index.siblingAtColumn(0).data(RowDataRole).toInt() == 0;
  const TRowColors colours =
      ListRowColors(selected, focusRow, plain, ListView->hasFocus(), ListView->palette().color(QPalette::Base));

  painter->save();
  painter->setClipRect(option.rect);
  painter->fillRect(option.rect, colours.Fill);
  painter->setPen(colours.Pen);
  painter->setBrush(Qt::NoBrush);
  // Every cell draws the frame of the whole row, clipped to itself, and the pieces join up. With
  // columns of 100 and 50 pixels, the second cell adds its part of the top and bottom edges and
  // the right edge, but no left edge.
  painter->drawRect(row.adjusted(0, 0, -1, -1));
  // The dots start at the row's left edge, not the cell's, so the pattern runs on unbroken across
  // columns of odd width. The current row is left out because the dots would fall on the bottom
  // edge of its frame.
  if (GridLines && !focusRow) DrawDottedHLine(*painter, row.left(), row.right(), row.bottom(), kDottedLineColor);

  QRect textArea = option.rect.adjusted(kListCellTextMargin, 0, -kListCellTextMargin, 0);
  if (index.column() == 0) {
    const QSize iconSize = SmallIconSize(*ListView);
    const QRect iconRect(QPoint(option.rect.left() + 1, option.rect.top() + (option.rect.height() - iconSize.height()) / 2),
                         iconSize);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) icon.paint(painter, iconRect);
    const QVariant state = index.data(StateImageRole);
    // State images outside 0 to 2 are ignored. The 10-pixel image is laid over the icon, flush
    // with its lower left corner.
    if (state.isValid() && state.toInt() >= 0 && state.toInt() <= 2)
      StateImageList()->Image(state.toInt()).paint(painter, QRect(iconRect.left(), iconRect.bottom() - 9, 10, 10));
    // For a cell at 0 with a 16-pixel icon, the icon covers 1 to 16 and the text starts at 21. The
    // space is kept even when there is no icon, so names stay aligned.
    textArea = option.rect.adjusted(iconRect.right() + 3 - option.rect.left() + 2, 0, 0, 0);
  }

  // A true result means the cell's content is finished, and the text is skipped.
  if (!DrawCellContent(*painter, option.rect, index, selected)) {
    // White is used only on the dark fill of a selected plain row; other selected rows have a
    // light fill of 240 and keep the normal text colour. A colour from the file's attributes takes
    // precedence over both.
    QColor textColour = selected && plain ? QColor(Qt::white) : ListView->palette().color(QPalette::Text);
    if (MainOptions().FileExplorerColorItem && OnGetItemAttributes) {
      const auto byAttributes = AttributeTextColor(OnGetItemAttributes(ListView, index.row()), selected);
      if (byAttributes) textColour = *byAttributes;
    }
    const QFont font = CellFont(index);
    painter->setFont(font);
    painter->setPen(textColour);
    // Only the horizontal part of the model's alignment is used, as the text is centred vertically
    // below.
    const int alignment = index.data(Qt::TextAlignmentRole).isValid()
                              ? index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask
                              : Qt::AlignLeft;
    // Measures with the font set on the painter above, so the shortened text fits the area it is
    // drawn in.
    const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       textArea.width());
    painter->drawText(textArea, alignment | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
  painter->restore();
}

TFileListViewCustomDraw::TFileListViewCustomDraw(TMofra& Document, QTreeView* View)
    : TListRowDrawing(View), Mofra(Document) {}

void TFileListViewCustomDraw::SetFileListOptions(bool Lines, bool Graph) {
  GridLines = Lines;
  RatioGraph = Graph;
  if (ListView) ListView->viewport()->update();
}

namespace {

constexpr uint8_t kRatioColumn = 3;
constexpr uint8_t kPathColumn = 7;

int ColumnKind(const QModelIndex& Index) {
  const auto* model = qobject_cast<const TArchiveListModel*>(Index.model());
  // Another kind of model or a column beyond the known kinds gives -1, which matches neither
  // constant, so such cells fall back to ordinary text and the list's font.
  if (!model || Index.column() >= int(model->Kinds().size())) return -1;
  return model->Kinds()[size_t(Index.column())];
}

}  // namespace

bool TFileListViewCustomDraw::DrawCellContent(QPainter& painter, const QRect& Cell, const QModelIndex& Index,
                                              bool Selected) const {
  if (!RatioGraph || ColumnKind(Index) != kRatioColumn) return false;
  DrawRatioBar(painter, Cell, RatioPercent(Index.data(Qt::DisplayRole).toString()), Selected,
               ListView->palette().color(QPalette::Base));
  // Reports the cell as done even when the text held no number and no bar was drawn, so that cell
  // shows neither bar nor text.
  return true;
}

QFont TFileListViewCustomDraw::CellFont(const QModelIndex& Index) const {
  if (ColumnKind(Index) != kPathColumn) return ListView->font();
  // The base class uses this font for both shortening and drawing, so the override needs no change
  // there.
  QFont font(QStringLiteral("Verdana"));
  font.setPointSize(8);
  return font;
}
