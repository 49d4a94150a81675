// The main window's exchange with the desktop: entries copied to the
// clipboard and dragged out (extracted when a client asks for them), files
// pasted or dropped on the window, the clipboard watcher, the Explorer
// pane's archive commands and the "위로" button.
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/MFUnicode.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_DropQuery.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/Form_ScriptWizard.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_Clipboard.h"
#include "Exe/UserInterface/UserInterface_DragDrop.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"

#include "Platform/WorkFolder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTreeView>

#include <unistd.h>

namespace {

// The level of files added by a drop or a paste (normal).
constexpr uint8_t kDropLevel = 2;

// The picture of a view's rows in Rows as the view shows them, and where
// the pointer holds it.
QPixmap RowsPicture(QAbstractItemView& View, const QModelIndexList& Rows, QPoint& HotSpot) {
  QRect area;
  for (const QModelIndex& row : Rows) area |= View.visualRect(row);
  area &= View.viewport()->rect();
  HotSpot = View.viewport()->mapFromGlobal(QCursor::pos()) - area.topLeft();
  return area.isEmpty() ? QPixmap() : View.viewport()->grab(area);
}

// The folder part of an archive path, up to and including its last "\".
QString ArchiveFolderPart(const QString& Path) { return Path.left(Path.lastIndexOf(u'\\') + 1); }

}  // namespace

void TStartDragTreeView::startDrag(Qt::DropActions) {
  if (OnStartDrag) OnStartDrag();
}

void TMain_Form::CreateExchangeHooks() {
  if (!OnOpenScript) OnOpenScript = [](const QString& Path) { ShowScriptWizard(Path); };
  if (!StartProgram) StartProgram = [](const QString& Program, const QStringList& Arguments) {
    return QProcess::startDetached(Program, Arguments);
  };
  DragIn = std::make_unique<TDragIn>(this);
  DragIn->OnFilesDropped = [this](QObject*, const QStringList& Files) { FilesDropped(Files); };
  ListDrag = std::make_unique<TDragOut>(this);
  ListDrag->OnDropped = [this](QObject*, const QString& Folder) { ListDragDropped(Folder); };
  TreeDrag = std::make_unique<TDragOut>(this);
  TreeDrag->OnDropped = [this](QObject*, const QString& Folder) { TreeDragDropped(Folder); };
  treeDragIndex_ = std::make_unique<TIndex>();
  ListView->OnStartDrag = [this] { ListViewStartDrag(); };
  TreeView_Folder->OnStartDrag = [this] { TreeView_FolderStartDrag(); };
  TreeView_Folder->setDragEnabled(true);
  ClipboardWatcher = std::make_unique<TFileClipboardEvent>();
  ClipboardWatcher->SetOnFileChange([this](QObject*, bool HasFiles) { ClipboardFilesChanged(HasFiles); });
}

void TMain_Form::AddDroppedFiles(const QStringList& Files) {
  TBusyScope busy(*this);
  AddOrCompress(true, Files, CurrentArchivePath(), false, kDropLevel, document_.Password);
}

void TMain_Form::FilesDropped(const QStringList& Files) {
  raise();
  activateWindow();
  // A running operation works on the archive open: nothing dropped replaces
  // it or is added to it meanwhile.
  if (busyCount_ != 0) return;
  const bool open = document_.IsOpen();
  const bool modifiable = open && document_.CanCompressArchive() && document_.CanModifyArchive();
  if (Files.size() == 1 && IsArchiveFile(Files.first())) {
    if (!modifiable) {
      OpenArchive(Files.first());
      return;
    }
    switch (ShowDropQuery()) {
      case dqOpen: OpenArchive(Files.first()); return;
      case dqAdd: AddDroppedFiles(Files); return;
      default: return;
    }
  }
  if (Files.size() == 1 && IsScriptFile(Files.first())) {
    if (OnOpenScript) OnOpenScript(Files.first());
    return;
  }
  if (Files.isEmpty()) return;
  if (modifiable) return AddDroppedFiles(Files);
  if (open) {
    if (!AskYesNo(QStringLiteral("이 압축파일은 파일 추가를 지원하지 않습니다.\r\n\r\n새로 압축하시겠습니까?"))) return;
    document_.Close(crPlain);
  }
  TBusyScope busy(*this);
  AddOrCompress(false, Files, CurrentArchivePath(), false, kDropLevel, QByteArray());
}

void TMain_Form::Button_ParentClick() {
  if (!document_.IsOpen()) {
    if (ExplorerList) ExplorerList->GoUpFolder();
    return;
  }
  if (PageIndex() == vkFolder) {
    const QModelIndex parent = TreeView_Folder->currentIndex().parent();
    if (parent.isValid()) {
      TreeView_Folder->setCurrentIndex(parent);
      return;
    }
  }
  // Leaving the archive: the Explorer pane stays in the archive's folder.
  const QString folder = LocalFolderPart(document_.GetArchiveName());
  if (ExplorerList && !folder.isEmpty()) ExplorerList->Show(folder);
  document_.Close(crPlain);
}

void TMain_Form::RemoveWorkCopies(const QStringList& Paths) {
  const QString work = GetSessionTempFolder();
  for (const QString& path : Paths)
    if (PathInsideFolder(path, work)) Platform::RemoveTree(NameToBytes(path).toStdString());
}

void TMain_Form::ClipboardPasted(TDataObject* Object) { RemoveWorkCopies(Object->TempPaths); }

void TMain_Form::ReleaseClipboardObject() {
  if (ClipboardObject) TDataObject::ClearClipboard();
  ClipboardObject = nullptr;
}

// ---------------------------------------------------------------------------
// Clipboard

void TMain_Form::CopyEntries() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto normalCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
  ReleaseClipboardObject();
  auto object = std::make_unique<TDataObject>();
  // The clipboard may keep the object after this window is gone.
  const QPointer<TMain_Form> self(this);
  object->OnExtract = [self](TDataObject* Sender) {
    if (self) self->ClipboardExtract(Sender);
  };
  object->OnPasted = [self](TDataObject* Sender) {
    if (self) self->ClipboardPasted(Sender);
  };
  object->OnPasteTo = [self](TDataObject* Sender, const QString& Folder) {
    if (self) self->ClipboardPasteTo(Sender, Folder);
  };
  object->KeepPaths = KeepFolders();
  object->BasePath = CurrentFolderPath();
  object->FileList = &document_.FileList;
  object->Writer = OpenArchiveExtracterClass();
  CollectSelection(false, &object->Indexes, &object->SourceNames);
  if (!object->Prepare(KeepFolders())) {
    if (!object->Refused.isEmpty()) ReportRefusedEntries(object->Refused);
    return;
  }
  ClipboardObject = object.get();
  object.release()->SetToClipboard();
}

void TMain_Form::ClipboardExtract(TDataObject* Object) {
  if (busyCount_ != 0) {
    // Not extracted: the next request for the files tries again.
    Object->Extracted = false;
    return;
  }
  TBusyScope busy(*this);
  // Copies that an earlier copy left at these paths would ask to be replaced.
  RemoveWorkCopies(Object->TempPaths);
  ExtractCopiedEntries(Object, GetSessionTempFolder());
  MoveCopiesToShownNames(Object->Indexes, Object->BasePath, Object->KeepPaths);
}

void TMain_Form::ClipboardPasteTo(TDataObject* Object, const QString& Folder) {
  // Only a whole folder path is taken (an empty one would open the dialog).
  if (busyCount_ != 0 || !QDir::isAbsolutePath(Folder)) return;
  TBusyScope busy(*this);
  ExtractCopiedEntries(Object, Folder.endsWith(u'/') ? Folder : Folder + u'/');
}

void TMain_Form::ExtractCopiedEntries(TDataObject* Object, const QString& Folder) {
  Extract(Folder, Object->BasePath, 0, Object->KeepPaths ? 1 : 0, &Object->Indexes, &Object->SourceNames);
}

void TMain_Form::ClipboardFilesChanged(bool HasFiles) {
  // Files copied while an operation runs wait for its end (the busy guard's
  // end updates the commands): pasted now, they would change the archive
  // the operation works on.
  Action_Paste->setEnabled(HasFiles && busyCount_ == 0 && document_.CanCompressArchive() &&
                           document_.CanModifyArchive());
}

void TMain_Form::PasteFiles() {
  QStringList files;
  if (QGuiApplication* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    GetDroppedFiles(app->clipboard()->mimeData(), files);
  if (files.isEmpty()) return;
  TBusyScope busy(*this);
  AddOrCompress(document_.IsOpen(), files, CurrentArchivePath(), false, kDropLevel, document_.Password);
}

// ---------------------------------------------------------------------------
// Dragging entries out

bool TMain_Form::CanDragEntries() const {
  return document_.IsOpen() && document_.CanExtractArchive() && document_.CanExtractEntries && busyCount_ == 0;
}

void TMain_Form::ListViewStartDrag() {
  if (!CanDragEntries()) return;
  QStringList names;
  CollectSelection(false, nullptr, &names);
  ListDrag->DragBitmap = RowsPicture(*ListView, ListView->selectionModel()->selectedRows(), ListDrag->DragOffset);
  ListDrag->Writer = OpenArchiveExtracterClass();
  ListDrag->StartDrag(CurrentFolderPath(), GetSessionTempFolder(), names, KeepFolders());
}

void TMain_Form::TreeView_FolderStartDrag() {
  const QModelIndex node = TreeView_Folder->currentIndex();
  TFolder* folder = TFolderTreeModel::FolderOf(node);
  if (!folder || !CanDragEntries()) return;
  QPoint hotSpot;
  TreeDrag->DragBitmap = RowsPicture(*TreeView_Folder, {node}, hotSpot);
  TreeDrag->DragOffset = QPoint(0, 0);
  QString path = folder->Path;
  if (path.endsWith(u'\\')) path.chop(1);
  QStringList names;
  QString basePath;
  if (!path.isEmpty()) {
    names = WholeFolderNames(*folder);
    basePath = ArchiveFolderPart(path);
  } else {
    // The archive's top folder: its folders and files, each a path a target
    // can read ("*.*" would name no file).
    for (int32_t i = 0; i < folder->SubFolderCount(); ++i) names << WholeFolderNames(*folder->SubFolders(i));
    for (int32_t i = 0; i < folder->FileCount(); ++i) {
      const TFileItem* file = folder->Files(i);
      names << file->Path + file->Name;
    }
  }
  treeDragIndex_->Assign(folder->AllEntries);
  TreeDrag->Writer = OpenArchiveExtracterClass();
  TreeDrag->StartDrag(basePath, GetSessionTempFolder(), names, KeepFolders());
}

void TMain_Form::ListDragDropped(const QString& Folder) { ExtractDraggedEntries(*ListDrag, nullptr, Folder); }

void TMain_Form::TreeDragDropped(const QString& Folder) {
  ExtractDraggedEntries(*TreeDrag, treeDragIndex_.get(), Folder);
}

void TMain_Form::ExtractDraggedEntries(TDragOut& Drag, TIndex* Indexes, const QString& Folder) {
  RemoveWorkCopies(Drag.Drag().SourceFiles);
  TIndex selected;
  if (!Indexes) CollectSelection(false, &selected, nullptr);
  Extract(Folder, Drag.BasePath, 0, 2, Indexes, &Drag.Names);
  MoveCopiesToShownNames(Indexes ? *Indexes : selected, Drag.BasePath, KeepFolders());
  QCoreApplication::processEvents();
}

// Files stored under names that are no UTF-8 are written under their bytes,
// which no file list handed out as text can name: the copies in the work
// folder go to the paths promised for them, under the names shown. A stored
// name below BasePath loses as many folders as BasePath has, as the
// extraction cuts it.
void TMain_Form::MoveCopiesToShownNames(const TIndex& Entries, const QString& BasePath, bool KeepPaths) {
  const QString work = GetSessionTempFolder();
  const TExtracterClass* writer = OpenArchiveExtracterClass();
  const qsizetype baseLevels = BasePath.count(u'\\');
  for (int32_t i = 0; i < Entries.Count(); ++i) {
    const TFileItem& file = *document_.FileList.Items(Entries.Items(i));
    if (file.StoredName().isEmpty() || (file.Attributes & faDirectory) != 0) continue;
    QString stored = BytesToName(file.StoredName());
    if (baseLevels > 0 && file.FullName.startsWith(BasePath, Qt::CaseInsensitive))
      stored = stored.section(u'\\', int(baseLevels));
    const QString written = PromisedPath(work, QString(), stored, KeepPaths, writer);
    const QString shown = PromisedPath(work, BasePath, file.FullName, KeepPaths, writer);
    if (written.isEmpty() || shown.isEmpty() || written == shown || !MoveWorkCopy(written, shown)) continue;
    // The folders of the bytes, left empty, go too.
    for (QString parent = QFileInfo(written).path(); PathInsideFolder(parent, work);
         parent = QFileInfo(parent).path())
      if (::rmdir(NameToBytes(parent).constData()) != 0) break;
  }
}

// ---------------------------------------------------------------------------
// The Explorer pane's archive commands

void TMain_Form::ExplorerOpenFile(const QString& Path, bool& Handled) {
  if (IsArchiveFile(Path)) {
    Handled = true;
    if (busyCount_ == 0) OpenArchive(Path);
  } else if (IsScriptFile(Path) && OnOpenScript) {
    Handled = true;
    OnOpenScript(Path);
  }
}

QString TMain_Form::ExplorerSelectedArchive() const {
  if (!ExplorerList) return QString();
  QStringList selected;
  ExplorerList->GetSelectedPaths(selected, false);
  const bool one = selected.size() == 1 && QFileInfo(selected.first()).isFile() && IsArchiveFile(selected.first());
  return one ? selected.first() : QString();
}

void TMain_Form::Action_SysOpenExecute() {
  const QString archive = ExplorerSelectedArchive();
  if (!archive.isEmpty()) OpenArchive(archive);
}

void TMain_Form::Action_SysExtractExecute() {
  const QString archive = ExplorerSelectedArchive();
  if (archive.isEmpty()) return;
  TBusyScope busy(*this);
  ExtractArchive(archive, QString(), QString());
  RefreshExplorer();
}

void TMain_Form::Action_SysOpenNewWindowExecute() {
  const QString archive = ExplorerSelectedArchive();
  if (!archive.isEmpty()) StartProgram(QCoreApplication::applicationFilePath(), {archive});
}
