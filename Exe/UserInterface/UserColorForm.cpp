/*
 * Runs Qt's colour dialog around a list of custom colour lines. The lines are loaded into
 * QColorDialog's custom slots, which are static and so shared by all colour dialogs of the
 * process. Callback runs only for a confirmed colour, but the slots are written back after a
 * cancel too.
 */
#include "Exe/UserInterface/UserColorForm.h"

#include <QApplication>
#include <QColorDialog>

#include <algorithm>

namespace {

constexpr int kCustomSlots = 16;

// A line without "=" is read whole, since indexOf gives -1 and mid then starts at 0. Text that is
// no colour gives 0.
TColor LineColor(const QString& line) {
  const qsizetype equals = line.indexOf(u'=');
  return TextToColor(u'$' + line.mid(equals + 1)).value_or(0);
}

}  // namespace

QStringList CustomColorLines(const QList<TColor>& Colors) {
  QStringList lines;
  // The index picks the letter and the value is padded to eight digits: 0xFF at index 2 becomes
  // "ColorC=000000FF".
  for (int i = 0; i < Colors.size(); ++i)
    lines << QStringLiteral("Color%1=%2").arg(QChar(u'A' + i)).arg(
                 QStringLiteral("%1").arg(Colors[i], 8, 16, QLatin1Char('0')).toUpper());
  return lines;
}

TUserColorForm::TUserColorForm(QWidget* Owner) : TColorForm(Owner) {
  setObjectName(QStringLiteral("UserColorForm"));
  setWindowTitle(QStringLiteral("색"));
  ColorDialog = new QColorDialog(Owner);
  ColorDialog->setObjectName(QStringLiteral("ColorDialog"));
  ColorDialog->setOption(QColorDialog::DontUseNativeDialog);
  // The flags are passed along because setParent without them would turn the dialog into an
  // embedded child widget.
  ColorDialog->setParent(this, ColorDialog->windowFlags());
}

void ShowUserColorDialog(QWidget* Owner, TColor Color, QStringList* CustomColors, const TColorPickedEvent& Callback) {
  TUserColorForm form(Owner);
  if (QWidget* active = QApplication::activeWindow()) form.ColorDialog->move(active->pos());
  if (CustomColors) {
    for (int i = 0; i < std::min<int>(kCustomSlots, int(CustomColors->size())); ++i)
      QColorDialog::setCustomColor(i, ColorToQColor(LineColor(CustomColors->at(i))));
  }
  form.ColorDialog->setCurrentColor(ColorToQColor(Color));
  form.SelectedColor = Color;
  if (form.ColorDialog->exec() == QDialog::Accepted) {
    form.SelectedColor = QColorToColor(form.ColorDialog->selectedColor());
    if (Callback) Callback(&form);
  }
  if (CustomColors) {
    QList<TColor> colors;
    for (int i = 0; i < kCustomSlots; ++i) colors << QColorToColor(QColorDialog::customColor(i));
    *CustomColors = CustomColorLines(colors);
  }
}
