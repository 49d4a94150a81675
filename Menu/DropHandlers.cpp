/*
 * Carries a drag from the file manager through to an add job. Load stores the archive's path,
 * DragEnter checks the drag and fixes the start point, and Drop passes both on with the dropped
 * names, so Load must come before Drop.
 */
#include "Menu/DropHandlers.h"

#include "Menu/MenuJobs.h"
#include "Menu/MenuReg.h"
#include "Menu/MofraMenu.h"

#include <QFileInfo>

namespace {

QStringList DroppedFiles(IDataObject* dataObject) {
  TStgMedium medium;
  // A null object and a failed request both give an empty list.
  if (!dataObject || !Succeeded(dataObject->GetData(CF_HDROP, medium))) return {};
  return medium.Files;
}

class TDropHandlersFactory final : public TComObjectFactory {
 public:
  TDropHandlersFactory() : TComObjectFactory(CLSID_DropHandlers, [] { return new TDropHandlers; }) {}

  void UpdateRegistry(bool Register) override {
    TComObjectFactory::UpdateRegistry(Register);
    // Unregistering empties the value; the key stays.
    WriteRegString(u"Mofra2.zip\\ShellEx\\DropHandler"_qs, QString(), Register ? ClassName() : QString(), HKCR);
  }
};

}  // namespace

bool FirstDroppedItemExists(IDataObject* DataObject) {
  const QStringList files = DroppedFiles(DataObject);
  if (files.isEmpty() || files.front().isEmpty()) return false;
  return QFileInfo::exists(files.front());
}

void* TDropHandlers::InterfaceFor(const GUID& iid) {
  // The casts matter: each interface base has its own address, which void* would lose.
  if (iid == IID_IUnknown || iid == IID_IDropTarget) return static_cast<IDropTarget*>(this);
  if (iid == IID_IPersistFile || iid == IID_IPersist) return static_cast<IPersistFile*>(this);
  return nullptr;
}

HRESULT TDropHandlers::DragEnter(IDataObject* dataObject, uint32_t, QPoint point, uint32_t& effect) {
  if (!FirstDroppedItemExists(dataObject)) effect = DROPEFFECT_NONE;
  // Entering at (40, 60), leaving and re-entering at (200, 10) keeps (40, 60), as DragLeave resets
  // nothing.
  if (DropPoint == QPoint(-1, -1)) DropPoint = point;
  return S_OK;
}

HRESULT TDropHandlers::Drop(IDataObject* dataObject, uint32_t, QPoint, uint32_t&) {
  QStringList names = DroppedFiles(dataObject);
  RunCompressJob(ArchiveName, names, true, DropPoint.x(), DropPoint.y(), true, false);
  return S_OK;
}

void CreateDropHandlersFactory() { AddComClassFactory(new TDropHandlersFactory); }
