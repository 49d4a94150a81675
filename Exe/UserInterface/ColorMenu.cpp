/*
 * Builds, places and runs the drop-down palette as one list of hot areas, made in the constructor
 * and then shared by painting and mouse handling. ShowColorMenu sets the colours and the callback,
 * then Popup fills the custom swatches and shows the form. A press and a release in the same area
 * lead to Pick, which reads the area's hint and either reports a colour through OnColorPicked or
 * hands that callback to one of two further forms. The palette then closes and frees itself.
 */
#include "Exe/UserInterface/ColorMenu.h"

#include "Exe/UserInterface/SystemColorForm.h"
#include "Exe/UserInterface/UserColorForm.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <array>

namespace {

// The sixteen named colours, left to right, top row then bottom row.
constexpr std::array<const char*, 16> kStandardColors = {
    "Black", "White", "Green", "Maroon", "Olive", "Navy", "Purple", "Gray",
    "Yellow", "Lime", "Aqua", "Fuchsia", "Silver", "Red", "Blue", "Teal",
};

// Swatches are 12 pixels wide and hot areas 18, the same as the step between columns and between
// rows, so neighbouring hot areas touch without overlapping. Column 7 has its swatch at x 133 and
// its hot area from 130 to 147, inside the form's 152.
constexpr int kSwatchLeft = 7;
constexpr int kSwatchStep = 18;
constexpr int kStandardRows[2] = {31, 49};
constexpr int kCustomRows[2] = {67, 85};
constexpr int kSeparatorY = 105;

const QColor kHoverPen(0x80, 0x80, 0x80);

QRect SwatchRect(int column, int top) { return QRect(kSwatchLeft + kSwatchStep * column, top, 12, 12); }
QRect HotRect(int column, int top) { return QRect(kSwatchLeft + kSwatchStep * column - 3, top - 3, 18, 18); }

TColor NamedColor(const QString& name) { return TextToColor(QStringLiteral("cl") + name).value_or(0); }

// The value part of a "name=value" line (the whole line has none).
QString LineValue(const QString& line) {
  const qsizetype equals = line.indexOf(u'=');
  return equals < 0 ? QString() : line.mid(equals + 1);
}

}  // namespace

// QRect's bottom() and right() are the last pixels inside, hence each + 1. On a 1920 by 1080
// screen a button at y 1040, 20 high, would put a 150 high palette at 1060 to 1210, so it opens at
// 890 instead; a 152 wide one starts at x 1768 at most. std::clamp needs a screen at least as wide
// as the palette.
QPoint PalettePosition(const QRect& ButtonRect, QSize PaletteSize, const QRect& Screen) {
  int y = ButtonRect.bottom() + 1;
  if (y + PaletteSize.height() > Screen.bottom() + 1) y = ButtonRect.top() - PaletteSize.height();
  const int x = std::clamp(ButtonRect.left(), Screen.left(), Screen.right() + 1 - PaletteSize.width());
  return QPoint(x, y);
}

TColorMenu_Form::TColorMenu_Form(QWidget* Owner)
    : TColorForm(Owner, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
  setObjectName(QStringLiteral("ColorMenu_Form"));
  setAttribute(Qt::WA_DeleteOnClose);
  // Without tracking, move events come only while a button is held, and hovering would frame
  // nothing.
  setMouseTracking(true);
  setFixedSize(kWidth, kHeight);
  // The order of the AddArea calls is fixed: index 0 is the default colour, 1 to 16 the standard
  // colours, 17 to 32 the custom ones, 33 and 34 the commands. SetDefaultColor and
  // FillCustomSwatch reach their areas by these positions.
  AddArea(QStringLiteral("Bevel34"), QRect(6, 3, 140, 20), QStringLiteral("Shape_Default"), QRect(10, 7, 12, 13),
          clWindow, QString());
  for (int i = 0; i < 16; ++i) {
    const QString name = QString::fromLatin1(kStandardColors[size_t(i)]);
    // For i = 9 ("Lime") this gives column 1 and top 49, so Shape10 lies at x 25 under Bevel11.
    const int column = i % 8, top = kStandardRows[i / 8];
    AddArea(QStringLiteral("Bevel%1").arg(i + 2), HotRect(column, top), QStringLiteral("Shape%1").arg(i + 1),
            SwatchRect(column, top), NamedColor(name), name);
  }
  for (int i = 0; i < 16; ++i) {
    const QString number = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    const int column = i % 8, top = kCustomRows[i / 8];
    AddArea(QStringLiteral("Bevel_Custom") + number, HotRect(column, top), QStringLiteral("Shape_Custom") + number,
            SwatchRect(column, top), 0xFFFFFF, QString());
  }
  // The null swatch rectangle keeps paintEvent from drawing a colour box for the commands.
  AddArea(QStringLiteral("Bevel35"), QRect(6, kSeparatorY + 3, 140, 20), QString(), QRect(), 0, QStringLiteral("user"));
  AddArea(QStringLiteral("Bevel36"), QRect(6, kSeparatorY + 23, 140, 20), QString(), QRect(), 0,
          QStringLiteral("system"));
}

void TColorMenu_Form::AddArea(const QString& Name, QRect Bounds, const QString& SwatchName, QRect Swatch, TColor Fill,
                              const QString& Hint) {
  // The frame starts in the window's own colour and so stays invisible until the mouse reaches the
  // area.
  areas_.push_back({Name, Bounds, SwatchName, Swatch, Fill, Hint, palette().color(QPalette::Window)});
}

const TPaletteArea* TColorMenu_Form::Area(const QString& Name) const {
  for (const TPaletteArea& area : areas_) {
    if (area.Name == Name || area.SwatchName == Name) return &area;
  }
  return nullptr;
}

// Name comes without its "cl", which NamedColor puts back when the row is picked; with an empty
// name Pick takes Fill itself.
void TColorMenu_Form::SetDefaultColor(TColor Color, const QString& Name) {
  areas_.front().Fill = Color;
  areas_.front().Hint = Name;
}

// The line's value read as "$" + hexadecimal (0 when it is not); the hint
// names it again in upper-case hexadecimal without leading zeros.
void TColorMenu_Form::FillCustomSwatch(int Line, const QString& Text) {
  // Line must be 0 to 15. "ColorB=000000FF" is read as "$000000FF", giving Fill 255 and the hint
  // "$FF", which Pick later reads back to the same colour.
  TPaletteArea& area = areas_[size_t(17 + Line)];
  area.Fill = TextToColor(u'$' + LineValue(Text)).value_or(0);
  area.Hint = u'$' + QString::number(area.Fill, 16).toUpper();
}

void TColorMenu_Form::Popup(QWidget* Control) {
  if (CustomColors) {
    // Lines past the sixteenth are ignored, and a shorter list leaves the remaining swatches as
    // the constructor made them.
    for (int line = 0; line < std::min<int>(16, int(CustomColors->size())); ++line)
      FillCustomSwatch(line, CustomColors->at(line));
  }
  const QRect button(Control->mapToGlobal(QPoint(0, 0)), Control->size());
  const QScreen* screen = Control->screen() ? Control->screen() : QGuiApplication::primaryScreen();
  move(PalettePosition(button, size(), screen->geometry()));
  show();
}

int TColorMenu_Form::AreaAt(QPoint Point) const {
  for (size_t i = 0; i < areas_.size(); ++i) {
    if (areas_[i].Bounds.contains(Point)) return int(i);
  }
  return -1;
}

void TColorMenu_Form::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));  // Shape_Border
  painter.drawLine(4, kSeparatorY, width() - 5, kSeparatorY);  // Bevel_Line
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(28, 3, 118, 20), Qt::AlignVCenter, QStringLiteral("기본색"));
  painter.drawText(QRect(28, kSeparatorY + 3, 118, 20), Qt::AlignVCenter, QStringLiteral("사용자 정의 색"));
  painter.drawText(QRect(28, kSeparatorY + 23, 118, 20), Qt::AlignVCenter, QStringLiteral("시스템 색"));
  for (const TPaletteArea& area : areas_) {
    if (!area.Swatch.isNull()) {
      painter.fillRect(area.Swatch, ColorToQColor(area.Fill));
      painter.setPen(QColor(0x80, 0x80, 0x80));
      painter.drawRect(area.Swatch.adjusted(0, 0, -1, -1));
    }
    painter.setPen(area.Pen);
    painter.drawRect(area.Bounds.adjusted(0, 0, -1, -1));
  }
}

void TColorMenu_Form::mouseMoveEvent(QMouseEvent* event) {
  const int area = AreaAt(event->position().toPoint());
  // Moves within one area change nothing, so they cost no repaint.
  if (area == hot_) return;
  if (hot_ >= 0) areas_[size_t(hot_)].Pen = palette().color(QPalette::Window);
  hot_ = area;
  if (hot_ >= 0) areas_[size_t(hot_)].Pen = kHoverPen;
  update();
}

void TColorMenu_Form::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return TColorForm::mousePressEvent(event);
  pressed_ = AreaAt(event->position().toPoint());
  // The base handler closes a popup when the press fell outside it, so such presses must be passed
  // on.
  if (pressed_ < 0) return TColorForm::mousePressEvent(event);
  areas_[size_t(pressed_)].Pen = Qt::black;
  update();
}

void TColorMenu_Form::mouseReleaseEvent(QMouseEvent* event) {
  const int area = AreaAt(event->position().toPoint());
  // Dragging off the pressed area before letting go cancels the click.
  if (event->button() != Qt::LeftButton || area < 0 || area != pressed_) return;
  areas_[size_t(area)].Pen = kHoverPen;
  // Pick comes before close, which schedules the form's deletion.
  Pick(areas_[size_t(area)]);
  close();
}

void TColorMenu_Form::Pick(const TPaletteArea& Area) {
  const QString hint = Area.Hint;
  // The next form gets the palette's parent as owner, because a child of the palette would be
  // deleted along with it.
  QWidget* owner = parentWidget();
  if (hint == QLatin1String("user")) {
    hide();
    ShowUserColorDialog(owner, SelectedColor, CustomColors, OnColorPicked);
  } else if (hint == QLatin1String("system")) {
    hide();
    ShowSystemColorForm(owner, SelectedColor, OnColorPicked);
  } else {
    if (hint.isEmpty())
      SelectedColor = areas_.front().Fill;
    else if (hint.startsWith(u'$'))
      SelectedColor = TextToColor(hint).value_or(0);
    else
      SelectedColor = NamedColor(hint);
    DoColorPicked();
  }
}

TColorMenu_Form* ShowColorMenu(QWidget* Button, TColor DefaultColor, TColor CurrentColor, TColorPickedEvent Callback,
                               QStringList* CustomColors) {
  auto* palette = new TColorMenu_Form(Button->window());
  // mid(2) cuts the "cl" prefix, as in "clWindow" to "Window". All fields are set before Popup,
  // which reads CustomColors and shows the form.
  palette->SetDefaultColor(DefaultColor, ColorToText(DefaultColor).mid(2));
  palette->SelectedColor = CurrentColor;
  palette->CustomColors = CustomColors;
  palette->OnColorPicked = std::move(Callback);
  palette->Popup(Button);
  return palette;
}
