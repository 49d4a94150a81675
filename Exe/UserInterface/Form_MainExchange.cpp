// The main window's exchange with the desktop: files dropped on it, the
// clipboard watcher and the "위로" button.
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_DropQuery.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/Form_ScriptWizard.h"
#include "Exe/UserInterface/UserInterface_Clipboard.h"
#include "Exe/UserInterface/UserInterface_DragDrop.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"

#include "Platform/WorkFolder.h"

#include <QFile>
#include <QTreeView>

namespace {

// The level of files added by a drop (normal).
constexpr uint8_t kDropLevel = 2;

}  // namespace

void TMain_Form::CreateExchangeHooks() {
  if (!OnOpenScript) OnOpenScript = [](const QString& Path) { ShowScriptWizard(Path); };
  DragIn = std::make_unique<TDragIn>(this);
  DragIn->OnFilesDropped = [this](QObject*, const QStringList& Files) { FilesDropped(Files); };
  ClipboardWatcher = std::make_unique<TFileClipboardEvent>();
}

void TMain_Form::AddDroppedFiles(const QStringList& Files) {
  const QString subPath =
      PageIndex() == vkFolder && document_.CurrentFolder ? document_.CurrentFolder->Path : QString();
  BeginWork();
  AddOrCompress(true, Files, subPath, false, kDropLevel, document_.Password);
  EndWork();
}

void TMain_Form::FilesDropped(const QStringList& Files) {
  raise();
  activateWindow();
  const bool open = document_.IsOpen();
  const bool modifiable = open && document_.CanCompressArchive() && document_.CanModifyArchive();
  const bool idle = busyCount_ == 0;
  if (Files.size() == 1 && IsArchiveFile(Files.first())) {
    if (!open || !modifiable || !idle) {
      OpenArchive(Files.first());
      return;
    }
    switch (ShowDropQuery()) {
      case dqOpen: OpenArchive(Files.first()); return;
      case dqAdd: AddDroppedFiles(Files); return;
      default: return;
    }
  }
  if (!idle) return;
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
  BeginWork();
  AddOrCompress(false, Files, QString(), false, kDropLevel, QByteArray());
  EndWork();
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

void TMain_Form::ClipboardPasted(TDataObject* Object) {
  const QString work = GetSessionTempFolder();
  for (const QString& path : Object->TempPaths)
    if (PathInsideFolder(path, work)) Platform::RemoveTree(QFile::encodeName(path).toStdString());
}

void TMain_Form::ReleaseClipboardObject() {
  if (ClipboardObject) TDataObject::ClearClipboard();
  ClipboardObject = nullptr;
}
