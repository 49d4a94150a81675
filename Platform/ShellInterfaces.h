// The file-manager interfaces that the extension's classes answer and that
// the host drives: selection hand-over (IShellExtInit with a data object that
// carries the file list), the context menu (IContextMenu and IContextMenu3 with
// the owner-draw messages). Declared by us; their identifiers are ours.
#pragma once

#include "Platform/ComObjects.h"
#include "Platform/ShellMenu.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <functional>

class QPainter;

inline constexpr GUID IID_IShellExtInit{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x53, 0x48, 0x4C, 0x00, 0x00, 0x01}};
inline constexpr GUID IID_IDataObject{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x53, 0x48, 0x4C, 0x00, 0x00, 0x02}};
inline constexpr GUID IID_IContextMenu{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x53, 0x48, 0x4C, 0x00, 0x00, 0x03}};
inline constexpr GUID IID_IContextMenu2{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x53, 0x48, 0x4C, 0x00, 0x00, 0x04}};
inline constexpr GUID IID_IContextMenu3{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x53, 0x48, 0x4C, 0x00, 0x00, 0x05}};
inline constexpr GUID IID_IPersist{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x53, 0x48, 0x4C, 0x00, 0x00, 0x06}};
inline constexpr GUID IID_IPersistFile{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x53, 0x48, 0x4C, 0x00, 0x00, 0x07}};
inline constexpr GUID IID_IDropTarget{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x53, 0x48, 0x4C, 0x00, 0x00, 0x09}};
inline constexpr GUID IID_IExtractImage{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x53, 0x48, 0x4C, 0x00, 0x00, 0x08}};

// The clipboard format of a file list.
inline constexpr uint32_t CF_HDROP = 15;

// What a data object hands out: a file list for CF_HDROP.
struct TStgMedium {
  QStringList Files;
};

class IDataObject : public IUnknown {
 public:
  virtual HRESULT GetData(uint32_t format, TStgMedium& medium) = 0;

 protected:
  ~IDataObject() = default;
};

// A selection of files as a host hands it over: answers CF_HDROP with its
// list. Lives as long as its owner; the counts are not kept.
class TFileListDataObject final : public IDataObject {
 public:
  explicit TFileListDataObject(QStringList files) : files_(std::move(files)) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = (iid == IID_IUnknown || iid == IID_IDataObject) ? static_cast<IDataObject*>(this) : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT GetData(uint32_t format, TStgMedium& medium) override {
    if (format != CF_HDROP) return E_FAIL;
    medium.Files = files_;
    return S_OK;
  }

 private:
  QStringList files_;
};

// A folder as the file manager names it; the path is a local path.
struct TItemIdList {
  QString Path;
};
// The folder's path, empty for none.
inline QString SHGetPathFromIDList(const TItemIdList* folder) { return folder ? folder->Path : QString(); }

class IShellExtInit : public IUnknown {
 public:
  // folder: the folder dropped onto for a drag menu, else null.
  virtual HRESULT Initialize(const TItemIdList* folder, IDataObject* dataObject, void* progIdKey) = 0;

 protected:
  ~IShellExtInit() = default;
};

// Flags of QueryContextMenu.
inline constexpr uint32_t CMF_NORMAL = 0x0;
inline constexpr uint32_t CMF_DEFAULTONLY = 0x1;
inline constexpr uint32_t CMF_VERBSONLY = 0x2;
inline constexpr uint32_t CMF_EXPLORE = 0x4;

// Request kinds of GetCommandString.
inline constexpr uint32_t GCS_HELPTEXTA = 0x1;

// A command the user picked: its offset in the low word of Verb (the high
// word 0), the window token of the file manager and the pointer position.
struct TCmInvokeCommandInfo {
  uintptr_t Verb = 0;
  intptr_t Window = 0;
  QPoint Point;
};

class IContextMenu : public IUnknown {
 public:
  virtual HRESULT QueryContextMenu(HMENU menu, uint32_t indexMenu, uint32_t idCmdFirst, uint32_t idCmdLast,
                                   uint32_t flags) = 0;
  virtual HRESULT InvokeCommand(const TCmInvokeCommandInfo& info) = 0;
  // Copies the text with its terminating null into name when it fits maxLen.
  virtual HRESULT GetCommandString(uintptr_t idCmd, uint32_t flags, uint32_t* reserved, char* name,
                                   uint32_t maxLen) = 0;

 protected:
  ~IContextMenu() = default;
};

// Owner-draw messages routed to the menu handler.
inline constexpr uint32_t WM_MEASUREITEM = 0x002C;
inline constexpr uint32_t WM_DRAWITEM = 0x002B;
inline constexpr uint32_t ODS_SELECTED = 0x0001;

// lParam of WM_MEASUREITEM: the handler fills the size.
struct TMeasureItemStruct {
  uint32_t ItemWidth = 0;
  uint32_t ItemHeight = 0;
};
// lParam of WM_DRAWITEM: where and how to draw, and how to ask the menu to
// paint the item again (callable from any thread, also after the menu has
// closed; empty when the host offers none).
struct TDrawItemStruct {
  QPainter* Painter = nullptr;
  QRect ItemRect;
  uint32_t ItemState = 0;
  std::function<void()> Invalidate;
};

class IContextMenu2 : public IContextMenu {
 public:
  virtual HRESULT HandleMenuMsg(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;

 protected:
  ~IContextMenu2() = default;
};

class IContextMenu3 : public IContextMenu2 {
 public:
  virtual HRESULT HandleMenuMsg2(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) = 0;

 protected:
  ~IContextMenu3() = default;
};

// The file an object works on, as the file manager names it.
class IPersist : public IUnknown {
 public:
  virtual HRESULT GetClassID(GUID& classId) = 0;

 protected:
  ~IPersist() = default;
};

class IPersistFile : public IPersist {
 public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(const QString& fileName, uint32_t mode) = 0;
  virtual HRESULT Save(const QString& fileName, bool remember) = 0;
  virtual HRESULT SaveCompleted(const QString& fileName) = 0;
  virtual HRESULT GetCurFile(QString& fileName) = 0;

 protected:
  ~IPersistFile() = default;
};

// The answer of GetLocation that asks the caller to call Extract later.
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);

// A thumbnail extractor: GetLocation takes the size wanted, Extract hands
// over a picture that the caller then owns.
class IExtractImage : public IUnknown {
 public:
  virtual HRESULT GetLocation(QString& path, uint32_t& priority, const QSize& size, uint32_t colourDepth,
                              uint32_t& flags) = 0;
  virtual HRESULT Extract(QImage*& bitmap) = 0;

 protected:
  ~IExtractImage() = default;
};

// Drop effects.
inline constexpr uint32_t DROPEFFECT_NONE = 0;
inline constexpr uint32_t DROPEFFECT_COPY = 1;
inline constexpr uint32_t DROPEFFECT_MOVE = 2;

// A target of drag and drop: point is the pointer's position on the screen;
// effect comes in as the host proposes it and goes back as the target takes it.
class IDropTarget : public IUnknown {
 public:
  virtual HRESULT DragEnter(IDataObject* dataObject, uint32_t keyState, QPoint point, uint32_t& effect) = 0;
  virtual HRESULT DragOver(uint32_t keyState, QPoint point, uint32_t& effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* dataObject, uint32_t keyState, QPoint point, uint32_t& effect) = 0;

 protected:
  ~IDropTarget() = default;
};
