#include "Menu/DropHandlers.h"

#include "Menu/ComServer.h"
#include "Menu/MofraMenu.h"
#include "Menu/MenuReg.h"

namespace {

class TDropHandlersFactory final : public TComObjectFactory {
 public:
  // The drop handler's objects are not served by this build yet.
  TDropHandlersFactory() : TComObjectFactory(CLSID_DropHandlers, nullptr) {}

  void UpdateRegistry(bool Register) override {
    TComObjectFactory::UpdateRegistry(Register);
    // Unregistering empties the value; the key stays.
    WriteRegString(u"Mofra2.zip\\ShellEx\\DropHandler"_qs, QString(), Register ? ClassName() : QString(), HKCR);
  }
};

}  // namespace

void CreateDropHandlersFactory() { AddComClassFactory(new TDropHandlersFactory); }
