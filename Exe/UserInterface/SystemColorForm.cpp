/*
 * Shows a modal list of system colours and hands the chosen one to a callback. One table drives
 * it: FillList adds its entries in table order, so a row number serves as the table index both
 * when the delegate paints and when Choose reads the colour. A mouse release in the list's
 * viewport, or an Enter key that reaches the form, calls Choose, which stores the colour and ends
 * the dialog with the result ShowSystemColorForm tests for.
 */
#include "Exe/UserInterface/SystemColorForm.h"

#include "Exe/UserInterface/DialogSupport.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

// The position here is the row on screen, and rows index this array directly, so the list must
// hold exactly these entries in this order. The numbers start at 1: index 0 holds base | 1.
const std::array<TSystemColorRow, 24> SystemColorMap = {{
    {kSystemColorBase | 1, "Background"},       {kSystemColorBase | 2, "ActiveCaption"},
    {kSystemColorBase | 3, "InactiveCaption"},  {kSystemColorBase | 4, "Menu"},
    {kSystemColorBase | 5, "Window"},           {kSystemColorBase | 6, "WindowFrame"},
    {kSystemColorBase | 7, "MenuText"},         {kSystemColorBase | 8, "WindowText"},
    {kSystemColorBase | 9, "CaptionText"},      {kSystemColorBase | 10, "ActiveBorder"},
    {kSystemColorBase | 11, "InactiveBorder"},  {kSystemColorBase | 12, "AppWorkSpace"},
    {kSystemColorBase | 13, "Highlight"},       {kSystemColorBase | 14, "HighlightText"},
    {kSystemColorBase | 15, "ButtonFace"},      {kSystemColorBase | 16, "ButtonShadow"},
    {kSystemColorBase | 17, "GrayText"},        {kSystemColorBase | 18, "ButtonText"},
    {kSystemColorBase | 19, "InactiveCaptionText"}, {kSystemColorBase | 20, "ButtonHighlight"},
    {kSystemColorBase | 21, "3DDkShadow"},      {kSystemColorBase | 22, "3DLight"},
    {kSystemColorBase | 23, "InfoText"},        {kSystemColorBase | 24, "InfoBackground"},
}};

namespace {

constexpr int kRowHeight = 20;

// A square swatch of the text's height, centred in the row and framed black
// (white on the selected row), then the name beside it.
class TSystemColorDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->fillRect(option.rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Button));
    const int h = option.fontMetrics.height();
    // With a font 14 pixels high the margin is (20 - 14) / 2 = 3, which leaves a 14-pixel square 3
    // pixels in from the left and the top.
    const int m = (option.rect.height() - h) / 2;
    const QRect swatch(option.rect.left() + m, option.rect.top() + m, h, h);
    painter->fillRect(swatch, ColorToQColor(SystemColorMap[size_t(index.row())].Color));
    painter->setPen(selected ? Qt::white : Qt::black);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the frame is
    // shrunk by 1 to stay on the swatch.
    painter->drawRect(swatch.adjusted(0, 0, -1, -1));
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::ButtonText));
    // QRect::right() is the last column inside the swatch, hence the + 1 before the gap. The point
    // given is the text's baseline, so the ascent is added to the top.
    painter->drawText(QPoint(swatch.right() + 1 + m, swatch.top() + option.fontMetrics.ascent()),
                      index.data().toString());
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
  }
};

}  // namespace

TSystemColorForm::TSystemColorForm(QWidget* Owner) : TColorForm(Owner) {
  setObjectName(QStringLiteral("SystemColorForm"));
  setWindowTitle(QStringLiteral("시스템 색"));
  ListBox = new QListWidget(this);
  ListBox->setObjectName(QStringLiteral("ListBox"));
  ListBox->setFrameShape(QFrame::NoFrame);
  ListBox->setFocusPolicy(Qt::NoFocus);
  ListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListBox->setItemDelegate(new TSystemColorDelegate(ListBox));
  // Mouse events over the rows go to the viewport, not to the list itself, so the filter has to
  // sit there.
  ListBox->viewport()->installEventFilter(this);
  ListBox->setMinimumSize(220, 12 * kRowHeight);
  Button1 = new QPushButton(QStringLiteral("취소"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListBox);
  layout->addWidget(Button1, 0, Qt::AlignRight);
  ApplyDialogFont(this);
}

void TSystemColorForm::FillList(TColor Current) {
  ListBox->clear();
  for (const TSystemColorRow& row : SystemColorMap) {
    ListBox->addItem(QString::fromLatin1(row.Name));
    if (row.Color == Current) ListBox->setCurrentRow(ListBox->count() - 1);
  }
}

void TSystemColorForm::Choose() {
  const int row = ListBox->currentRow();
  // The current row is -1 when none is selected; the form then stays open.
  if (row < 0) return;
  SelectedColor = SystemColorMap[size_t(row)].Color;
  done(1);
}

bool TSystemColorForm::eventFilter(QObject* watched, QEvent* event) {
  // By the release the list has already handled the press and made the clicked row current, which
  // Choose relies on.
  if (watched == ListBox->viewport() && event->type() == QEvent::MouseButtonRelease) {
    Choose();
    return true;
  }
  return TColorForm::eventFilter(watched, event);
}

// Enter is not passed on, because QDialog would answer it by clicking its default button.
void TSystemColorForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Choose();
    return;
  }
  TColorForm::keyPressEvent(event);  // Escape cancels
}

void ShowSystemColorForm(QWidget* Owner, TColor Color, const TColorPickedEvent& Callback) {
  TSystemColorForm form(Owner);
  form.FillList(Color);
  form.SelectedColor = Color;
  // The form lives on the stack, so Callback must take what it needs before it returns and not
  // keep the pointer.
  if (ExecCentered(form) == 1 && Callback) Callback(&form);
}
