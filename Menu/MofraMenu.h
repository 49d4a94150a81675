// The context menu of files and folders and of a right-button drag onto a
// folder: the selection handed over by the file manager, the items that fit
// it (by the user's menu options), and the command each item runs.
#pragma once

#include "Menu/ComServer.h"
#include "Menu/DrawArcFiles.h"
#include "Menu/MenuClassIds.h"
#include "Platform/ShellInterfaces.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TContextMenu;

// One command of a shell menu: its help text and what it runs.
class TMenuItem {
 public:
  TMenuItem(const QString& HelpText, std::function<void(TContextMenu&)> Handler, TContextMenu* Data)
      : HelpText(HelpText), Handler(std::move(Handler)), Data(Data) {}
  QString HelpText;
  std::function<void(TContextMenu&)> Handler;
  TContextMenu* Data;
};

// The command identifier of the cascade item.
inline constexpr uint32_t kCascadeCommandId = 2620640;

class TContextMenu final : public TComObject, public IContextMenu3, public IShellExtInit {
 public:
  ~TContextMenu() override;
  MOFRA_COM_OBJECT_METHODS
  void* InterfaceFor(const GUID& iid) override;

  HRESULT Initialize(const TItemIdList* folder, IDataObject* dataObject, void* progIdKey) override;
  HRESULT QueryContextMenu(HMENU menu, uint32_t indexMenu, uint32_t idCmdFirst, uint32_t idCmdLast,
                           uint32_t flags) override;
  HRESULT InvokeCommand(const TCmInvokeCommandInfo& info) override;
  HRESULT GetCommandString(uintptr_t idCmd, uint32_t flags, uint32_t* reserved, char* name,
                           uint32_t maxLen) override;
  HRESULT HandleMenuMsg(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  HRESULT HandleMenuMsg2(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;

  QStringList Files;
  QList<TMenuItem*> Items;
  QString DropFolder;  // ends with "/"; empty for the ordinary context menu
  QPoint CursorPos;
  QString CurrentExt;
  HMENU ShellMenu = nullptr;
  HMENU CascadeMenu = nullptr;
  TPreviewLayout PreviewLayout;
  // The preview item's picture; made at its first paint.
  std::unique_ptr<TArchivePreview> Preview;

 private:
  void AddMenuItem(const QString& Caption, const QString& HelpText, HBITMAP Bitmap, bool OwnerDraw,
                   std::function<void(TContextMenu&)> Handler);
  void CreateCascadeMenu();
  void AddArchiveItems();        // one archive
  void AddFileItems();           // one other file
  void AddFolderItems();         // one folder
  void AddMarkedFolderItem();    // make or change a marked folder
  void AddSelectionItems();      // two or more names
  // The four compress items (ZIP, CAB, ISO, EXE) in the form of case B
  // (fileForm) or of cases C and E.
  void AddCompressItems(bool fileForm);
  void AddCompressDialogItem();
  // The ZIP-and-mail item; its help text only in the menu of several names.
  void AddCompressAndMailItem(bool withHelp);
  void HandleOwnerDrawMsg(uint32_t msg, intptr_t lParam);
  bool Drop() const { return !DropFolder.isEmpty(); }

  uint32_t idCmdFirst_ = 0;
  uint32_t position_ = 0;
};

// Adds the context menu's factory to the server.
void CreateContextMenuFactory();

// Copies a help text into the buffer of GetCommandString when it fits.
void CopyHelpText(const QString& HelpText, char* Name, uint32_t MaxLen);

// Selection tests, on the disk as it is now.
bool IsMenuArchiveFile(const QString& Name);
