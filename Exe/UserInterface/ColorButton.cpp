/*
 * Draws the colour button and links it to the drop-down palette. A click opens the palette, which
 * is lent CustomColors by address; the chosen colour comes back through ShowPalette, which stores
 * it with SetColor and then raises OnChange. The custom colours go to and from the settings as one
 * text, split and joined at the same CR LF.
 */
#include "Exe/UserInterface/ColorButton.h"

#include "Exe/UserInterface/ColorForm.h"
#include "Exe/UserInterface/ColorMenu.h"

#include <QPainter>
#include <QStyleOption>
#include <QStylePainter>

TColorButton::TColorButton(QWidget* parent) : QToolButton(parent) {
  setObjectName(QStringLiteral("ColorButton"));
  resize(90, 20);
  CustomColors = DefaultCustomColorsText().split(QStringLiteral("\r\n"));
  connect(this, &QToolButton::clicked, this, [this] { Click(); });
}

// Raises no OnChange: that is left to ShowPalette, so code may set a colour here without being
// called back.
void TColorButton::SetColor(TColor Value) {
  color_ = Value;
  update();
}

TColorMenu_Form* TColorButton::Click() {
  return ShowColorMenu(this, DefaultColor, color_, [this](TColorForm* form) { ShowPalette(form); }, &CustomColors);
}

void TColorButton::ShowPalette(TColorForm* Form) {
  SetColor(Form->SelectedColor);
  if (OnChange) OnChange(this);
}

// The swatch fills the button but for the arrow part on the right, shifted by
// a pixel while pressed; a shadow and a highlight line part it from the arrow.
void TColorButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // With text and icon cleared, the style draws only the bare button under the swatch.
  option.text.clear();
  option.icon = QIcon();
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
  QRect swatch = rect();
  if (isDown()) swatch.translate(1, 1);
  // For a button of 90 by 20, not pressed, the swatch spans x 3 to 70 and y 3 to 15; right becomes
  // 71, the two lines stand at x 73 and 74, and the arrow takes x 76 to 87.
  swatch.adjust(3, 3, -19, -4);
  if (color_ != TextToColor(QStringLiteral("clNone")).value_or(0)) painter.fillRect(swatch, ColorToQColor(color_));
  painter.setPen(Qt::black);
  painter.drawRect(swatch.adjusted(0, 0, -1, -1));
  const int right = swatch.right() + 1;
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(right + 2, 3, right + 2, height() - 4);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(right + 3, 3, right + 3, height() - 4);
  QStyleOption arrow;
  arrow.initFrom(this);
  arrow.rect = QRect(right + 5, (height() - 12) / 2 - 1, 12, 12);
  style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
}

QString DefaultCustomColorsText() {
  QStringList lines;
  for (char16_t letter = u'A'; letter <= u'P'; ++letter)
    lines << QStringLiteral("Color%1=FFFFFFFF").arg(QChar(letter));
  return lines.join(QStringLiteral("\r\n"));
}

void LoadColorButtonColors(TColorButton& Button, const QString& Key, const QString& Section, const QString& Name) {
  const TSettings settings(Key);
  Button.CustomColors = settings.ReadString(Section, Name, DefaultCustomColorsText()).split(QStringLiteral("\r\n"));
}

void SaveColorButtonColors(const TColorButton& Button, const QString& Key, const QString& Section, const QString& Name) {
  TSettings(Key).WriteString(Section, Name, Button.CustomColors.join(QStringLiteral("\r\n")));
}
