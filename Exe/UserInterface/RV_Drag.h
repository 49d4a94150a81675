// Dragging files in and out: TRV_Drag makes widgets drop targets that report
// the dropped local file names it accepts, and starts drags of a list of
// local paths that other programs receive as a file list. The paths of a
// drag need not exist when it starts: OnSourceDrop runs when a target first
// asks for the file list (the drop), so the owner can make them then.
#pragma once

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>

class QDropEvent;
class QMimeData;
class QPixmap;
class QPoint;
class QWidget;

enum TDragType : uint8_t { dtCopy = 0, dtMove = 1, dtLink = 2 };
// A set of drag types: bit t for type t (the drop-effect bits).
using TDragTypes = uint8_t;
inline constexpr TDragTypes DragTypeBit(TDragType Type) { return TDragTypes(1u << Type); }

// Results of Execute.
enum : int { drCopied = 0, drMoved = 1, drLinked = 2, drCancelled = 3, drOutOfMemory = 4, drNothing = 5 };

class TRV_Drag : public QObject {
  Q_OBJECT
 public:
  explicit TRV_Drag(QWidget* Owner = nullptr);
  ~TRV_Drag() override;

  bool AllExt = false;
  bool Enabled = true;
  TDragTypes SourceDragTypes = DragTypeBit(dtCopy);
  QStringList SourceFiles;

  // Accepted extensions without the dot; kept upper-cased, empty ones left out.
  const QStringList& Filter() const { return filter_; }
  void SetFilter(const QStringList& Extensions);

  std::function<void(QObject* Sender, const QStringList& Files)> OnDragEnterFile;
  std::function<void(QObject* Sender, const QStringList& Files)> OnDragOverFile;
  std::function<void(QObject* Sender, const QStringList& Files)> OnDragDropFile;
  std::function<void(QObject* Sender)> OnDragLeaveFile;
  // Once per drag, when a target asks for the files; clearing ContinueDrop
  // refuses the drop (the target then gets no files).
  std::function<void(QObject* Sender, TDragType Type, bool& ContinueDrop)> OnSourceDrop;
  std::function<void(QObject* Sender, QPixmap& Bitmap, QPoint& Offset)> OnGetDragBitmap;

  // Makes the window a drop target of this component.
  void RegisterTarget(QWidget* Window);
  // Drags SourceFiles from Source; one of the results above.
  int Execute(QWidget* Source);

  // The upper-cased name is accepted: every name with AllExt, else one whose
  // extension is in Filter.
  bool AcceptsFile(const QString& UpperName) const;
  // The accepted local file names of a drop, each whole: a path cut short
  // would name another file or one of the dropped file's folders.
  QStringList ReadFiles(const QMimeData* Data) const;
  // The drop events of a registered window (answered as they would be);
  // true when the event was taken.
  bool HandleDropEvent(QWidget* Window, QEvent* Event);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QStringList filter_;
  QStringList dropFiles_;
  bool accepted_ = false;
};
