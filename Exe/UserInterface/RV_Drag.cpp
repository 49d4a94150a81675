/*
 * Handles both directions of file dragging for a widget. Incoming: RegisterTarget installs an
 * event filter, which passes drag events to HandleDropEvent; the accepted paths are read on entry,
 * reused while the pointer moves, and read afresh at the drop. Outgoing: Execute hands Qt a data
 * object that refers back to the component and reads SourceFiles only when a target asks for the
 * content. The component must therefore outlive the drag it started.
 */
#include "Exe/UserInterface/RV_Drag.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>
#include <QPoint>
#include <QUrl>
#include <QWidget>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// The file list of a drag, made when a target first asks for it.
class TDragData : public QMimeData {
 public:
  explicit TDragData(TRV_Drag& Owner) : owner_(Owner) {}

  // Answered without asking the owner, so a target can inspect the offered types while hovering
  // and no files are made for it.
  QStringList formats() const override { return {kUriList, QStringLiteral("x-special/gnome-copied-files")}; }
  bool hasFormat(const QString& MimeType) const override { return formats().contains(MimeType); }

 protected:
  QVariant retrieveData(const QString& MimeType, QMetaType Type) const override {
    // The type is checked first, so a request for an unsupported one never reaches OnSourceDrop.
    // The cast is needed because Qt declares this method const while Drop records its answer.
    if (!formats().contains(MimeType) || !const_cast<TDragData*>(this)->Drop()) return QVariant();
    QStringList lines;
    QVariantList urls;
    // Read after Drop, so changes the owner makes to SourceFiles in OnSourceDrop are included.
    for (const QString& path : owner_.SourceFiles) {
      urls << QUrl::fromLocalFile(path);
      lines << QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
    }
    if (MimeType == kUriList && (Type.id() == QMetaType::QVariantList || Type.id() == QMetaType::QUrl)) return urls;
    if (MimeType == kUriList) return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    return QByteArray("copy\n") + lines.join(u'\n').toUtf8();
  }

 private:
  // The button was released over a target: the owner decides once.
  bool Drop() {
    if (!asked_) {
      asked_ = true;
      // Starts as true, so a drop goes ahead when no handler is set or the handler leaves the flag
      // alone. Requests for further formats reuse the stored answer.
      continueDrop_ = true;
      if (owner_.OnSourceDrop) owner_.OnSourceDrop(&owner_, dtCopy, continueDrop_);
    }
    return continueDrop_;
  }

  TRV_Drag& owner_;
  bool asked_ = false;
  bool continueDrop_ = false;
};

// Translates the bit set to Qt's flags: dtCopy and dtMove together are 1 + 2 = 3, giving
// CopyAction and MoveAction.
Qt::DropActions AllowedActions(TDragTypes types) {
  Qt::DropActions actions;
  if (types & DragTypeBit(dtCopy)) actions |= Qt::CopyAction;
  if (types & DragTypeBit(dtMove)) actions |= Qt::MoveAction;
  if (types & DragTypeBit(dtLink)) actions |= Qt::LinkAction;
  return actions;
}

}  // namespace

TRV_Drag::TRV_Drag(QWidget* Owner) : QObject(Owner) {}

TRV_Drag::~TRV_Drag() = default;

void TRV_Drag::SetFilter(const QStringList& Extensions) {
  filter_.clear();
  for (const QString& ext : Extensions)
    if (!ext.isEmpty()) filter_ << ext.toUpper();
}

void TRV_Drag::RegisterTarget(QWidget* Window) {
  Window->setAcceptDrops(true);
  Window->removeEventFilter(this);
  Window->installEventFilter(this);
}

bool TRV_Drag::AcceptsFile(const QString& UpperName) const {
  if (AllExt) return true;
  if (filter_.isEmpty()) return false;
  const qsizetype dot = UpperName.lastIndexOf(u'.');
  // A dot before the last slash belongs to a folder: in "/A.B/README" the dot is at 2 and the
  // slash at 4, so the file has no extension. "/A/X.TAR.GZ" yields "GZ".
  if (dot < 0 || dot < UpperName.lastIndexOf(u'/')) return false;
  const QString ext = UpperName.mid(dot + 1);
  return filter_.contains(ext);
}

QStringList TRV_Drag::ReadFiles(const QMimeData* Data) const {
  QStringList files;
  if (!Data || !Data->hasUrls()) return files;
  for (const QUrl& url : Data->urls()) {
    // Remote addresses are skipped one by one, so a mixed drop still delivers its local files.
    if (!url.isLocalFile()) continue;
    const QString name = url.toLocalFile();
    if (AcceptsFile(name.toUpper())) files << name;
  }
  return files;
}

bool TRV_Drag::eventFilter(QObject* Watched, QEvent* Event) {
  auto* window = qobject_cast<QWidget*>(Watched);
  // True keeps the event from the widget's own handlers; this holds for refused drags too.
  return window && HandleDropEvent(window, Event) ? true : QObject::eventFilter(Watched, Event);
}

bool TRV_Drag::HandleDropEvent(QWidget*, QEvent* Event) {
  auto refuse = [](QEvent* event) {
    // Enter and move events derive from QDropEvent, so one cast serves all three kinds.
    static_cast<QDropEvent*>(event)->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return true;
  };
  auto take = [](QDropEvent* event) {
    // Copy is reported whatever the source proposed, so a source offering a move is not told to
    // remove its originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
  };
  switch (Event->type()) {
    case QEvent::DragEnter: {
      auto* event = static_cast<QDragEnterEvent*>(Event);
      // Entries dragged out of this program are never dropped back on it.
      if (!Enabled || event->source()) return refuse(event);
      dropFiles_ = ReadFiles(event->mimeData());
      accepted_ = !dropFiles_.isEmpty();
      if (!accepted_) return refuse(event);
      if (OnDragEnterFile) OnDragEnterFile(this, dropFiles_);
      return take(event);
    }
    case QEvent::DragMove: {
      auto* event = static_cast<QDragMoveEvent*>(Event);
      if (!Enabled || !accepted_) return refuse(event);
      if (OnDragOverFile) OnDragOverFile(this, dropFiles_);
      return take(event);
    }
    case QEvent::DragLeave:
      accepted_ = false;
      if (Enabled && OnDragLeaveFile) OnDragLeaveFile(this);
      return true;
    case QEvent::Drop: {
      auto* event = static_cast<QDropEvent*>(Event);
      if (!Enabled || event->source()) return refuse(event);
      dropFiles_ = ReadFiles(event->mimeData());
      accepted_ = !dropFiles_.isEmpty();
      if (!accepted_) return refuse(event);
      // The answer is set before the handler runs, so the handler finds the event already
      // accepted.
      take(event);
      if (OnDragDropFile) OnDragDropFile(this, dropFiles_);
      return true;
    }
    default:
      return false;
  }
}

int TRV_Drag::Execute(QWidget* Source) {
  if (SourceFiles.isEmpty()) return drNothing;
  auto* drag = new QDrag(Source);
  // QDrag takes ownership of the data object, and Qt deletes the QDrag itself after the drag.
  drag->setMimeData(new TDragData(*this));
  if (OnGetDragBitmap) {
    QPixmap bitmap;
    QPoint offset;
    OnGetDragBitmap(this, bitmap, offset);
    if (!bitmap.isNull()) {
      drag->setPixmap(bitmap);
      drag->setHotSpot(offset);
    }
  }
  const Qt::DropActions allowed = AllowedActions(SourceDragTypes);
  const Qt::DropAction done = drag->exec(allowed, Qt::CopyAction);
  // IgnoreAction is 0, so a drag that ended without a drop fails this mask, as does an action
  // outside the allowed set.
  if (!(done & allowed)) return drCancelled;
  if (done == Qt::CopyAction) return drCopied;
  if (done == Qt::MoveAction) return drMoved;
  return drLinked;
}
