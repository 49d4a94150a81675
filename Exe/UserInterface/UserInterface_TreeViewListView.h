// The flat look of the main window's folder tree and lists: dark grey
// selection boxes in place of the system highlight, dotted connector lines
// and picture buttons in the tree, dotted grid lines between rows, a small
// bar for the compression ratio, and text colours for hidden, compressed and
// encrypted files. The objects attach to a view and never own it.
#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <optional>

class QTreeView;
class QPainter;
class TMofra;

// Grey with red, green and blue all equal to Level.
inline QColor Grey(int Level) { return QColor(Level, Level, Level); }

// The colour of dotted lines.
inline const QColor kDottedLineColor = Grey(190);

// Frame and fill of one list row.
struct TRowColors {
  QColor Pen;
  QColor Fill;
};
// Plain: a row that stands for an entry (not ".." and not a place without a
// path); Focused: the list has the keyboard focus.
TRowColors ListRowColors(bool Selected, bool FocusRow, bool Plain, bool Focused, const QColor& ListColor);
// The text colour that the attributes choose; none when they choose nothing.
std::optional<QColor> AttributeTextColor(int32_t Attributes, bool Selected);

// The percentage a ratio cell shows ("45%" gives 45); -1 when it holds none.
int RatioPercent(QString Text);
// Pixels of the bar filled for Percent over a box Width wide (rounded to
// nearest, a half to even; above 100 fills the box).
int RatioBarFill(int Width, int Percent);
// The ratio bar in a cell: a frame and three shaded lines over the part
// filled. Nothing for a negative percent.
void DrawRatioBar(QPainter& painter, const QRect& Cell, int Percent, bool Selected, const QColor& WindowColor);

// Dotted lines of one pixel: a horizontal one sets the pixels at an even
// distance from its start; a vertical one those whose y has the parity of Y1.
void DrawDottedHLine(QPainter& painter, int X1, int X2, int Y, const QColor& Colour);
void DrawDottedVLine(QPainter& painter, int X, int Y1, int Y2, const QColor& Colour);

// The 9 x 9 pictures of the tree's expanded and collapsed buttons.
QPixmap MakeTreeButtonPicture(bool Expanded);

// The folder tree drawn by us: the tree's own painting is replaced while the
// skin is on.
class TTreeViewCustomDraw : public QObject {
  Q_OBJECT
 public:
  static constexpr int kIndent = 19;

  explicit TTreeViewCustomDraw(QTreeView* Tree);
  ~TTreeViewCustomDraw() override;

  QPointer<QTreeView> TreeView;
  QPixmap MinusPicture;
  QPixmap PlusPicture;
  int HalfButton = 0;
  bool ShowLines = false;
  int HScroll = 0;

  void SetTreeSkin(bool On);
  bool TreeSkin() const { return skin_; }
  void SetTreeLines(bool On);

  // The left edge of a node's text.
  int TextLeft(const QModelIndex& Node) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PaintTree();
  void TreeDrawItem(QPainter& painter, const QModelIndex& Node);
  void DrawTreeLines(QPainter& painter, const QModelIndex& Node);
  bool skin_ = false;
};

// The room a list cell leaves on each side of a text drawn without an icon.
inline constexpr int kListCellTextMargin = 6;

// The row drawing both lists share: each cell draws its part of the row's
// frame and fill, the dotted grid line, the icon and the text.
class TListRowDrawing : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TListRowDrawing(QTreeView* View);
  ~TListRowDrawing() override;

  QPointer<QTreeView> ListView;
  bool GridLines = false;
  // The file attributes of a row's item; the colours by attributes need it.
  std::function<int32_t(QObject* Sender, int Row)> OnGetItemAttributes;

  void SetListGridLines(bool On);
  // On: the rows are drawn by this object; off: the list draws itself.
  void SetListOwnerDraw(bool On);
  bool OwnerDraw() const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  // Draws a cell's content in place of the text; false leaves it to the text.
  virtual bool DrawCellContent(QPainter&, const QRect&, const QModelIndex&, bool /*Selected*/) const { return false; }
  // The font of a column's text.
  virtual QFont CellFont(const QModelIndex& Index) const;

 private:
  QPointer<QAbstractItemDelegate> previous_;
  bool previousAllColumnsShowFocus_ = false;
};

// The explorer list and the type list.
class TListViewCustomDraw : public TListRowDrawing {
  Q_OBJECT
 public:
  using TListRowDrawing::TListRowDrawing;
};

// The archive list: the path column in its own small font and the ratio as a
// bar when RatioGraph is on.
class TFileListViewCustomDraw : public TListRowDrawing {
  Q_OBJECT
 public:
  TFileListViewCustomDraw(TMofra& Document, QTreeView* View);
  TMofra& Mofra;
  bool RatioGraph = false;
  void SetFileListOptions(bool Lines, bool Graph);

 protected:
  bool DrawCellContent(QPainter& painter, const QRect& Cell, const QModelIndex& Index, bool Selected) const override;
  QFont CellFont(const QModelIndex& Index) const override;
};
