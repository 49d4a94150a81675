// A button that shows a colour and drops down the colour palette when
// clicked; its sixteen custom colours are kept in the settings per button.
#pragma once

#include "Exe/Archive/Options_Main.h"

#include <QStringList>
#include <QToolButton>

#include <functional>

class TColorForm;
class TColorMenu_Form;

class TColorButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TColorButton(QWidget* parent = nullptr);

  TColor Color() const { return color_; }
  void SetColor(TColor Value);
  TColor DefaultColor = clWindow;
  std::function<void(TColorButton*)> OnChange;
  // Sixteen "ColorA=FFFFFFFF" ... "ColorP=..." lines.
  QStringList CustomColors;

  // Opens the palette for this button (a click does the same).
  TColorMenu_Form* Click();
  // Called back by a colour form: takes its SelectedColor and raises OnChange.
  void ShowPalette(TColorForm* Form);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TColor color_ = clWindow;
};

// The sixteen lines every palette starts with.
QString DefaultCustomColorsText();
// Reads the custom colours of a button from value Name of sub-key Section of
// the per-user key Key (created when missing); lines are joined with CR LF.
void LoadColorButtonColors(TColorButton& Button, const QString& Key, const QString& Section, const QString& Name);
// Writes them back; a value that cannot be written is left as it was.
void SaveColorButtonColors(const TColorButton& Button, const QString& Key, const QString& Section, const QString& Name);
