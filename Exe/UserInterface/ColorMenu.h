// The colour button's drop-down palette: a default-colour row, sixteen
// standard colours, sixteen custom colours and the two commands that open the
// colour dialog or the list of system colours. Each swatch lies under a hot
// area whose hint names what a click picks: a colour name ("Black"), a "$"
// colour, "user", "system", or nothing (the default colour).
#pragma once

#include "Exe/UserInterface/ColorForm.h"

#include <QRect>
#include <QStringList>

#include <vector>

// One shape of the palette: a hot area (with its hint) over a swatch.
struct TPaletteArea {
  QString Name;       // the hot area's name ("Bevel2", "Bevel_Custom01", "Bevel35")
  QRect Bounds;       // the hot area
  QString SwatchName; // the swatch under it ("Shape1"); empty for the commands
  QRect Swatch;
  TColor Fill = 0;
  QString Hint;
  QColor Pen;         // hover and press frame
};

// Where a palette of PaletteSize opens for a button at ButtonRect (screen
// coordinates) on a screen Screen: below the button, above it when it would
// pass the screen's bottom, its left edge kept inside the screen.
QPoint PalettePosition(const QRect& ButtonRect, QSize PaletteSize, const QRect& Screen);

class TColorMenu_Form : public TColorForm {
  Q_OBJECT
 public:
  static constexpr int kWidth = 152;
  static constexpr int kHeight = 150;

  explicit TColorMenu_Form(QWidget* Owner);

  QStringList* CustomColors = nullptr;  // the button's list, borrowed
  // The default colour's swatch and hint.
  void SetDefaultColor(TColor Color, const QString& Name);
  // Fills the custom swatches from CustomColors and shows the palette under
  // (or above) Control, not modally.
  void Popup(QWidget* Control) override;

  const std::vector<TPaletteArea>& Areas() const { return areas_; }
  const TPaletteArea* Area(const QString& Name) const;
  const TPaletteArea* HotShape() const { return hot_ < 0 ? nullptr : &areas_[size_t(hot_)]; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void AddArea(const QString& Name, QRect Bounds, const QString& SwatchName, QRect Swatch, TColor Fill,
               const QString& Hint);
  void FillCustomSwatch(int Line, const QString& Text);
  int AreaAt(QPoint Point) const;
  void Pick(const TPaletteArea& Area);

  std::vector<TPaletteArea> areas_;
  int hot_ = -1;
  int pressed_ = -1;
};

// Opens the palette for Button: its default row shows DefaultColor (a named
// colour), the current colour is CurrentColor, and Callback receives the
// form once a colour is chosen. Answers the palette (it frees itself when it
// closes).
TColorMenu_Form* ShowColorMenu(QWidget* Button, TColor DefaultColor, TColor CurrentColor, TColorPickedEvent Callback,
                               QStringList* CustomColors);
