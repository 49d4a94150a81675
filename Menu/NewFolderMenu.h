// The menu of a folder's background: paste the clipboard's files as a new
// ZIP archive, extract entries copied in the main program, make a new
// folder, make a marked folder, and open a terminal in the folder.
#pragma once

#include "Exe/UserInterface/UserInterface_Clipboard.h"
#include "Menu/ComServer.h"
#include "Platform/ShellInterfaces.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class TNewFolderMenu final : public TComObject, public IContextMenu3, public IShellExtInit {
 public:
  ~TNewFolderMenu() override;
  MOFRA_COM_OBJECT_METHODS
  void* InterfaceFor(const GUID& iid) override;

  // E_ABORT without a folder.
  HRESULT Initialize(const TItemIdList* folder, IDataObject* dataObject, void* progIdKey) override;
  HRESULT QueryContextMenu(HMENU menu, uint32_t indexMenu, uint32_t idCmdFirst, uint32_t idCmdLast,
                           uint32_t flags) override;
  HRESULT InvokeCommand(const TCmInvokeCommandInfo& info) override;
  HRESULT GetCommandString(uintptr_t idCmd, uint32_t flags, uint32_t* reserved, char* name,
                           uint32_t maxLen) override;
  HRESULT HandleMenuMsg(uint32_t, uintptr_t, intptr_t) override { return S_OK; }
  HRESULT HandleMenuMsg2(uint32_t, uintptr_t, intptr_t, intptr_t*) override { return S_OK; }

  struct TItem {
    QString HelpText;
    std::function<void()> Handler;
  };

  QString Folder;  // ends with "/"
  bool FolderExists = false;
  bool LocalFolder = false;
  QList<TItem> Items;
  HMENU ShellMenu = nullptr;

 private:
  void AddItem(const QString& Caption, const QString& HelpText, HBITMAP Bitmap, std::function<void()> Handler);
  void DoPasteCompressed();
  void DoNewFolder();
  void DoNewMofraFolder();

  uint32_t idCmdFirst_ = 0;
};

// The id of the main program's message window in the clipboard's "Mofra
// Files" format (entries copied there), or 0 when the clipboard has none
// (or text that is no number).
intptr_t ClipboardMofraWindow();
bool ClipboardHasMofraWindow();
// Asks the main program that holds copied entries to extract them into
// Folder: the folder in UTF-16 with a closing null, sent to its message
// window. Nothing is sent when the clipboard has no such window.
void SendExtractHere(const QString& Folder);

// True for the file systems of network shares (NFS, SMB, SSH and others),
// where no terminal item is offered.
bool IsNetworkFileSystemType(const QByteArray& Type);

// Adds the background menu's factory to the server: its class keys and its
// handler key under "Directory\Background".
void CreateNewFolderMenuFactory();
