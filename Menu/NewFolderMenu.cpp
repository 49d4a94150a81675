#include "Menu/NewFolderMenu.h"

#include "Menu/ComServer.h"
#include "Menu/MofraMenu.h"
#include "Menu/MenuReg.h"

namespace {

class TNewFolderMenuFactory final : public TComObjectFactory {
 public:
  // The background menu's objects are not served by this build yet.
  TNewFolderMenuFactory() : TComObjectFactory(CLSID_NewFolderMenu, nullptr) {}

  void UpdateRegistry(bool Register) override {
    TComObjectFactory::UpdateRegistry(Register);
    const QString key = u"Directory\\Background\\shellex\\ContextMenuHandlers\\"_qs + ClassName();
    if (Register) {
      WriteRegString(key, QString(), ClassName(), HKCR);
    } else {
      DeleteRegKeyTree(key);
    }
  }
};

}  // namespace

void CreateNewFolderMenuFactory() { AddComClassFactory(new TNewFolderMenuFactory); }
