// The colour dialog for a colour of the user's own, with the button's sixteen
// custom colours in its custom-colour slots.
#pragma once

#include "Exe/UserInterface/ColorForm.h"

#include <QStringList>

class QColorDialog;

class TUserColorForm : public TColorForm {
  Q_OBJECT
 public:
  explicit TUserColorForm(QWidget* Owner);
  QColorDialog* ColorDialog;
};

// The colour dialog starting at Color with CustomColors ("ColorA=FFFFFFFF"
// lines) in its slots; when the user confirms, Callback receives the form
// with the chosen colour. The slots, edited or not, go back into the list.
void ShowUserColorDialog(QWidget* Owner, TColor Color, QStringList* CustomColors, const TColorPickedEvent& Callback);

// The sixteen "ColorA=..." to "ColorP=..." lines of the custom colours,
// hexadecimal as the palette reads them.
QStringList CustomColorLines(const QList<TColor>& Colors);
