/*
 * Draws a combo box whose rows, selection field and leading image come from one entry-drawing
 * routine. The model's row signals keep itemsEx_ as long as the list of strings, and the drawing
 * and measuring code indexes both with the same number. Images are held weakly and locked for each
 * use, so text is still measured and drawn after the image list is gone.
 */
#include "Exe/UserInterface/WideComboBoxEx.h"

#include "Exe/UserInterface/UserInterface_TNT.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {

// Draws the open list's rows through the control's own entry drawing.
class TComboRowDelegate : public QStyledItemDelegate {
 public:
  // The combo is also the parent, so it deletes the delegate.
  explicit TComboRowDelegate(TWideComboBoxEx* combo) : QStyledItemDelegate(combo), combo_(combo) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The highlighted row counts as selected and focused at once, which gives it the highlight
    // colours, the selected image and the focus frame.
    const bool selected = option.state & QStyle::State_Selected;
    combo_->DrawEntry(*painter, option.rect, index.row(), selected, selected, false);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return {combo_->ItemSize(index.row(), false).width(), combo_->ItemHeight()};
  }

 private:
  TWideComboBoxEx* combo_;
};

}  // namespace

TWideComboBoxEx::TWideComboBoxEx(QWidget* parent) : QComboBox(parent) {
  SetWindowClass(this, InterposerWindowClass("TWideComboBoxEx"));
  setEditable(false);
  setMaxVisibleItems(kDropDownCount);
  setItemDelegate(new TComboRowDelegate(this));
  // These connections belong to the model the box has at construction; a model set later would
  // change its rows without itemsEx_ following.
  connect(model(), &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { RowsInserted(first, last); });
  connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { RowsAboutToBeRemoved(first, last); });
  // A reset announces no removed rows, so the extra data has to be dropped here.
  connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { itemsEx_.clear(); });
}

void TWideComboBoxEx::AcceptTypedText() {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  // The field lets the chosen entry's image, drawn by the box, show through
  // in front of the text.
  QLineEdit* field = lineEdit();
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  field->setPalette(palette);
  const auto images = images_.lock();
  // The margin is worked out once: image width + 4, or 16 + 4 = 20 without images. Images of
  // another width set afterwards do not move the text.
  field->setTextMargins((images ? images->ImageSize().width() : kDefaultItemHeight) + 4, 0, 0, 0);
}

void TWideComboBoxEx::RowsInserted(int first, int last) {
  // Rows 2 to 4 put three default entries before index 2; the entries behind them move up with
  // their strings.
  itemsEx_.insert(itemsEx_.begin() + first, size_t(last - first + 1), TComboItemEx{});
}

void TWideComboBoxEx::RowsAboutToBeRemoved(int first, int last) {
  // The end of an erased range is exclusive, hence the + 1 for the last row.
  itemsEx_.erase(itemsEx_.begin() + first, itemsEx_.begin() + last + 1);
}

void TWideComboBoxEx::SetImages(const std::shared_ptr<const TImageSource>& Images) {
  images_ = Images;
  // A null list keeps the row height set before.
  if (Images) itemHeight_ = Images->ImageSize().height();
  update();
}

void TWideComboBoxEx::AddItem(const QString& Caption, int32_t ImageIndex, int32_t /*SelectedImage*/,
                              int32_t OverlayIndex, int32_t Indent) {
  // addItem emits rowsInserted before it returns, so RowsInserted has already appended the entry
  // that back() then fills.
  addItem(Caption);
  TComboItemEx& item = itemsEx_.back();
  item.Indent = Indent;
  item.ImageIndex = ImageIndex;
  item.SelectedImageIndex = ImageIndex;
  item.OverlayIndex = OverlayIndex;
}

QSize TWideComboBoxEx::ItemSize(int Index, bool NoIndent) const {
  if (Index < 0 || Index >= count()) return {0, 0};
  const QFontMetrics metrics(font());
  QSize size(metrics.horizontalAdvance(itemText(Index)), metrics.height());
  if (const auto images = images_.lock()) size.rwidth() += images->ImageSize().width();
  // With a text 50 wide, images 16 wide and indent 2, the width is 50 + 16 + 2 * 10 + 6 = 92.
  if (!NoIndent) size.rwidth() += itemsEx_[size_t(Index)].Indent * indentWidth_ + 6;
  return size;
}

int TWideComboBoxEx::DropDownWidth() const {
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, ItemSize(i, false).width());
  int width = widest + 8;
  if (count() > maxVisibleItems()) width += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return width;
}

void TWideComboBoxEx::showPopup() {
  // A minimum width on the view lets the open list grow wider than the box itself.
  view()->setMinimumWidth(DropDownWidth());
  QComboBox::showPopup();
}

void TWideComboBoxEx::DrawEntry(QPainter& painter, const QRect& Rect, int Index, bool Selected,
                                bool Focused, bool EditField) const {
  drawingEditField_ = EditField;
  const QPalette& colours = palette();
  QColor brush = colours.color(QPalette::Base);
  QColor text = colours.color(QPalette::Text);
  // The whole rectangle gets the plain background first, because the highlight below covers no
  // more than the text part.
  painter.fillRect(Rect, brush);
  if (Index < 0 || Index >= count()) return;
  if (Selected) {
    brush = colours.color(QPalette::Highlight);
    text = colours.color(QPalette::HighlightedText);
  }
  const TComboItemEx& item = itemsEx_[size_t(Index)];
  QRect r = Rect;
  if (!EditField) r.setLeft(r.left() + item.Indent * indentWidth_);
  if (const auto images = images_.lock()) {
    const QSize imageSize = images->ImageSize();
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : Focused ? QIcon::Selected : QIcon::Normal;
    const int image = Focused ? item.SelectedImageIndex : item.ImageIndex;
    const QRect place(QPoint(r.left() + 2, r.top()), imageSize);
    images->Image(image).paint(&painter, place, Qt::AlignCenter, mode);
    if (item.OverlayIndex != -1) images->Image(item.OverlayIndex).paint(&painter, place, Qt::AlignCenter, mode);
    r.setLeft(r.left() + imageSize.width() + 4);
  }
  const QFontMetrics metrics(font());
  // The highlight ends 4 pixels after the text but stays inside Rect, so a long text cannot paint
  // over its neighbour.
  r.setRight(std::min(r.left() + metrics.horizontalAdvance(itemText(Index)) + 4, Rect.right()));
  // A disabled box skips the fill, so its chosen entry shows no highlight.
  if (isEnabled()) {
    painter.fillRect(r, brush);
  } else {
    text = colours.color(QPalette::Dark);  // the button-shadow colour
  }
  painter.setPen(text);
  painter.setFont(font());
  painter.drawText(r.adjusted(3, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, itemText(Index));
  if (Focused) {
    QStyleOptionFocusRect focus;
    focus.rect = r;
    focus.palette = colours;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

// The frame and arrow come from the style; the selection field shows the
// chosen entry without indent.
void TWideComboBoxEx::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  if (isEditable()) return DrawSelectedIcon(painter);  // the field draws the text
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  DrawEntry(painter, field, currentIndex(), hasFocus(), hasFocus(), true);
  DrawSelectedIcon(painter);
}

// The chosen entry's normal image at (3, 3) on the control colour.
void TWideComboBoxEx::DrawSelectedIcon(QPainter& painter) const {
  const auto images = images_.lock();
  if (!images || currentIndex() < 0) return;
  const QRect place(QPoint(3, 3), images->ImageSize());
  // The fill clears what lies under the image, so its transparent parts show the control colour
  // and not earlier drawing.
  painter.fillRect(place, palette().color(isEditable() ? QPalette::Base : QPalette::Button));
  images->Image(itemsEx_[size_t(currentIndex())].ImageIndex)
      .paint(&painter, place, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
