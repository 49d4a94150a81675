// The question asked when one archive is dropped on the main window while
// another archive that takes additions is open: open the dropped archive,
// add it to the open one, or do nothing.
#pragma once

#include <QDialog>

#include <cstdint>

class QToolBar;
class QToolButton;
class QWidget;

// Answers of ShowDropQuery.
enum : uint8_t { dqOpen = 0, dqAdd = 1, dqCancel = 2 };

class TDropQuery_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TDropQuery_Form(QWidget* parent = nullptr);

  // The clicked button's answer; dqCancel until a button is clicked.
  uint8_t Answer() const { return answer_; }

  QWidget* Panel;
  QToolBar* ToolBar;
  QToolButton* ToolButton1;
  QToolButton* ToolButton2;
  QToolButton* ToolButton3;

 private:
  QToolButton* AddButton(const char* name, const QString& caption, int icon, uint8_t tag);
  void Button_AddClick(uint8_t Tag);

  uint8_t answer_ = dqCancel;
};

// Shows the question modally over the main window; the clicked button's
// answer, dqCancel when the dialog was closed otherwise (Escape, close box).
uint8_t ShowDropQuery();
