// The list of the 24 system colours, each drawn as a swatch with its name; a
// click or Enter picks the selected row's colour.
#pragma once

#include "Exe/UserInterface/ColorForm.h"

#include <array>

class QListWidget;
class QPushButton;

struct TSystemColorRow {
  TColor Color;  // kSystemColorBase + index
  const char* Name;
};
extern const std::array<TSystemColorRow, 24> SystemColorMap;

class TSystemColorForm : public TColorForm {
  Q_OBJECT
 public:
  explicit TSystemColorForm(QWidget* Owner);

  // Adds the 24 rows and selects the one whose colour is Current (none when
  // no row has it).
  void FillList(TColor Current);
  // SelectedColor := the selected row's colour; the form closes with result 1.
  void Choose();

  QListWidget* ListBox;
  QPushButton* Button1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// Shows the list modally over Owner starting at Color; when a row is chosen
// Callback receives the form.
void ShowSystemColorForm(QWidget* Owner, TColor Color, const TColorPickedEvent& Callback);
