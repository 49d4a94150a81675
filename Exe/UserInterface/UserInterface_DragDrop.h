// The main window's two halves of drag and drop: TDragIn takes files dropped
// on the window and hands them over after the drop has returned; TDragOut
// drags archive entries out, promising them as files in the work folder and
// having them extracted when the target asks for them.
#pragma once

#include "Exe/UserInterface/RV_Drag.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TExtracterClass;

class TDragIn : public QObject {
  Q_OBJECT
 public:
  explicit TDragIn(QWidget* MainForm);

  void SetEnabled(bool Flag) { drag_.Enabled = Flag; }
  TRV_Drag& Drag() { return drag_; }

  QStringList Files;
  // Runs from the event loop after the drop has returned.
  std::function<void(QObject* Sender, const QStringList& Files)> OnFilesDropped;

 private:
  void FilesDropped();
  TRV_Drag drag_;
};

class TDragOut : public QObject {
  Q_OBJECT
 public:
  explicit TDragOut(QWidget* MainForm);

  QString BasePath;
  QString TempFolder;  // ends in "/"
  QStringList Names;
  const TExtracterClass* Writer = nullptr;  // extracts the entries; none: names as stored
  QPixmap DragBitmap;
  QPoint DragOffset;
  // The target asked for the files: extract the dragged entries into Folder.
  std::function<void(QObject* Sender, const QString& Folder)> OnDropped;

  TRV_Drag& Drag() { return drag_; }

  // Offers the entries Names (archive paths; "path\*.*" for a folder) as
  // paths below TempFolder, where Writer extracts them, and runs the drag;
  // entries whose names would leave TempFolder are not offered.
  void StartDrag(const QString& BasePath, const QString& TempFolder, const QStringList& Names, bool KeepPaths);

 private:
  void SourceDrop(bool& ContinueDrop);
  QWidget* mainForm_;
  TRV_Drag drag_;
};
