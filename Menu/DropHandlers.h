// The drop handler of ZIP archives: names dropped onto an archive are added
// to it by the main program, whose progress animates from the point where
// the drag first entered the archive.
#pragma once

#include "Menu/ComServer.h"
#include "Platform/ShellInterfaces.h"

#include <QPoint>
#include <QString>

class TDropHandlers final : public TComObject, public IDropTarget, public IPersistFile {
 public:
  MOFRA_COM_OBJECT_METHODS
  void Initialize() override { DropPoint = QPoint(-1, -1); }
  void* InterfaceFor(const GUID& iid) override;

  HRESULT Load(const QString& fileName, uint32_t) override {
    ArchiveName = fileName;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Save(const QString&, bool) override { return S_OK; }
  HRESULT SaveCompleted(const QString&) override { return S_OK; }
  HRESULT GetClassID(GUID&) override { return E_NOTIMPL; }
  HRESULT GetCurFile(QString&) override { return E_NOTIMPL; }

  // Refuses (no effect) a drop whose first name no longer exists; keeps the
  // point of the first entry.
  HRESULT DragEnter(IDataObject* dataObject, uint32_t keyState, QPoint point, uint32_t& effect) override;
  HRESULT DragOver(uint32_t, QPoint, uint32_t&) override { return S_OK; }
  HRESULT DragLeave() override { return S_OK; }
  // Writes the add job of the dropped names; the effect stays.
  HRESULT Drop(IDataObject* dataObject, uint32_t keyState, QPoint point, uint32_t& effect) override;

  QString ArchiveName;
  QPoint DropPoint{-1, -1};
};

// True when the data object has a file list whose first name exists.
bool FirstDroppedItemExists(IDataObject* DataObject);

// Adds the drop handler's factory to the server: its class keys and the drop
// handler of the program's ZIP file type.
void CreateDropHandlersFactory();
