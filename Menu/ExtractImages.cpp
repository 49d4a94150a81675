#include "Menu/ExtractImages.h"

#include "Exe/Archive/MFArchiveExtList.h"
#include "Menu/ComServer.h"
#include "Menu/MofraMenu.h"
#include "Menu/MenuReg.h"

namespace {

// The file type's key under which the thumbnail handler is named.
const QString kThumbnailHandlerKey = u"\\shellex\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}"_qs;

class TThumbnailFactory final : public TComObjectFactory {
 public:
  // The thumbnail objects are not served by this build yet.
  TThumbnailFactory() : TComObjectFactory(CLSID_ExtractImage, nullptr) {}

  // No approval list is kept: that list exists only on the other platform
  // family, and nothing here reads it.
  void UpdateRegistry(bool Register) override {
    if (Register) {
      TComObjectFactory::UpdateRegistry(true);
      for (const TExtInfo& info : ExtInfos) {
        WriteRegString(u"Mofra2"_qs + info.Ext + kThumbnailHandlerKey, QString(), ClassName(), HKCR);
      }
      return;
    }
    for (const TExtInfo& info : ExtInfos) RegDeleteKey(u"Mofra2"_qs + info.Ext + kThumbnailHandlerKey);
    TComObjectFactory::UpdateRegistry(false);
  }
};

}  // namespace

void CreateThumbnailFactory() { AddComClassFactory(new TThumbnailFactory); }
