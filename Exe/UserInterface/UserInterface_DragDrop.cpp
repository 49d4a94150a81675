/*
 * Links the main window to drag and drop in both directions. Dropped files are stored and reported
 * by a queued call once the drop has returned. For a drag out, StartDrag turns entry names into
 * the paths they will have in the temp folder and runs the drag; OnDropped is called when the drop
 * falls outside the main window.
 */
#include "Exe/UserInterface/UserInterface_DragDrop.h"

#include "Exe/UserInterface/UserInterface_Clipboard.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

TDragIn::TDragIn(QWidget* MainForm) : QObject(MainForm), drag_(nullptr) {
  drag_.AllExt = true;
  drag_.SourceDragTypes = DragTypeBit(dtCopy) | DragTypeBit(dtMove);
  drag_.OnDragDropFile = [this](QObject*, const QStringList& files) {
    Files = files;
    // The drop returns at once; the files are handled afterwards.
    QMetaObject::invokeMethod(this, &TDragIn::FilesDropped, Qt::QueuedConnection);
  };
  drag_.RegisterTarget(MainForm);
  drag_.Enabled = MainForm->isEnabled();
}

void TDragIn::FilesDropped() {
  if (OnFilesDropped) OnFilesDropped(this, Files);
}

TDragOut::TDragOut(QWidget* MainForm) : QObject(MainForm), mainForm_(MainForm), drag_(nullptr) {
  drag_.SourceDragTypes = DragTypeBit(dtCopy) | DragTypeBit(dtMove);
  drag_.OnSourceDrop = [this](QObject*, TDragType, bool& continueDrop) { SourceDrop(continueDrop); };
  drag_.OnGetDragBitmap = [this](QObject*, QPixmap& bitmap, QPoint& offset) {
    bitmap = DragBitmap;
    offset = DragOffset;
  };
}

void TDragOut::StartDrag(const QString& BasePath_, const QString& TempFolder_, const QStringList& Names_,
                         bool KeepPaths) {
  Names = Names_;
  BasePath = BasePath_;
  // PromisedPath expects the folder to end in a slash.
  TempFolder = TempFolder_.endsWith(u'/') ? TempFolder_ : TempFolder_ + u'/';
  drag_.SourceFiles.clear();
  for (const QString& name : Names) {
    const QString path = PromisedPath(TempFolder, BasePath, name, KeepPaths, Writer);
    // Names that promise no path are left out, and a path already listed is not added twice.
    if (!path.isEmpty()) InsertSortedPath(drag_.SourceFiles, path);
  }
  drag_.Execute(mainForm_);
}

void TDragOut::SourceDrop(bool& ContinueDrop) {
  // Nothing is extracted for a drop on the program's own window.
  QWidget* under = QApplication::widgetAt(QCursor::pos());
  // widgetAt gives null over other programs, which counts as outside. isAncestorOf does not
  // include the window itself, so that is compared separately.
  if (under && (under == mainForm_ || mainForm_->isAncestorOf(under))) {
    ContinueDrop = false;
    return;
  }
  if (OnDropped) OnDropped(this, TempFolder);
}
