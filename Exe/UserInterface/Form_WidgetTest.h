// The skin preview: a borderless window running a skin on demonstration
// data, with a context menu that switches between the looks of four progress
// modes. At most one preview is open; while it is, the program's other
// windows (the main window, the options dialog) are hidden.
#pragma once

#include "Exe/UserInterface/Widget.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <climits>
#include <cstdint>
#include <memory>

class QAction;
class QMenu;

class TWidgetTest_Form : public QWidget {
 public:
  // Throws when the skin's body picture cannot be read.
  TWidgetTest_Form(const QString& SkinFolder, bool Fade);
  ~TWidgetTest_Form() override;

  bool Fade;
  std::unique_ptr<TTestWidget> Widget;
  QTimer Timer_Time;
  uint32_t StartTick = 0;
  int32_t PreviousEstimate = INT_MAX;
  int64_t LastDone = 0;
  QMenu* PopupMenu;
  QAction* Menu_Test1;
  QAction* Menu_Test2;
  QAction* Menu_Test3;
  QAction* Menu_Test4;
  QAction* Menu_Close;

  void ShowTest();
  void RestartTimer();
  void StopTimer() { Timer_Time.stop(); }
  // The four looks, by menu item (0 archiving ... 3 error test).
  void ShowMode(int Item);
  void Timer_TimeTimer();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  QList<QPointer<QWidget>> hiddenWindows_;
};

// Opens the preview of the named skin (closing an open one first), or tells
// "위젯 데이터를 찾을 수 없습니다." when there is no such skin.
void ShowWidgetTest(const QString& SkinName, bool Fade);
// Closes the open preview, if any.
void CloseWidgetTest();
// The open preview, or nullptr.
TWidgetTest_Form* WidgetTestForm();
