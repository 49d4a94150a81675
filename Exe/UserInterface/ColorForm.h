// What the colour-choosing forms share: the colour being chosen, the event
// that reports it back to the colour button, and the drawing colour of a
// stored colour value (standard colours 00BBGGRR, system colours FF0000nn
// read from the application's palette).
#pragma once

#include "Exe/Archive/Options_Main.h"

#include <QColor>
#include <QDialog>

#include <functional>

class TColorForm;
using TColorPickedEvent = std::function<void(TColorForm* Form)>;

// The colour a stored value draws with: a system colour through the palette
// role that plays its part here, any other value from its low 24 bits.
QColor ColorToQColor(TColor Color);
// The stored value of a drawn colour (00BBGGRR).
TColor QColorToColor(const QColor& Color);

class TColorForm : public QDialog {
  Q_OBJECT
 public:
  explicit TColorForm(QWidget* Owner, Qt::WindowFlags Flags = Qt::WindowFlags());

  TColor SelectedColor = 0;
  TColorPickedEvent OnColorPicked;

  // Raises OnColorPicked with this form.
  virtual void DoColorPicked();
  // Shows the form for Control; nothing here.
  virtual void Popup(QWidget* Control);
};
