#include "Menu/ExtractImages.h"

#include "Exe/Archive/FileAssociations.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/Options_Main.h"
#include "Menu/ComServer.h"
#include "Menu/DllConsts.h"
#include "Menu/DrawArcFiles.h"
#include "Menu/FileManagerActions.h"
#include "Menu/MenuReg.h"
#include "Menu/MofraMenu.h"

#include <QFile>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The file type's key under which the thumbnail handler is named.
const QString kThumbnailHandlerKey = u"\\shellex\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}"_qs;

// Opened without waiting: a pipe under an archive's name would otherwise
// hold the file manager's thumbnail run until something writes to it.
bool CanReadFile(const QString& fileName) {
  const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

class TThumbnailFactory final : public TComObjectFactory {
 public:
  TThumbnailFactory() : TComObjectFactory(CLSID_ExtractImage, [] { return new TExtractImage; }) {}

  // No approval list is kept: that list exists only on the other platform
  // family, and nothing here reads it.
  void UpdateRegistry(bool Register) override {
    if (Register) {
      TComObjectFactory::UpdateRegistry(true);
      for (const TExtInfo& info : ExtInfos) {
        WriteRegString(u"Mofra2"_qs + info.Ext + kThumbnailHandlerKey, QString(), ClassName(), HKCR);
      }
      WriteThumbnailer(LibraryFolder() + u"mofra-shell"_qs, ArchiveMimeTypes());
      return;
    }
    for (const TExtInfo& info : ExtInfos) RegDeleteKey(u"Mofra2"_qs + info.Ext + kThumbnailHandlerKey);
    RemoveThumbnailer();
    TComObjectFactory::UpdateRegistry(false);
  }
};

}  // namespace

void TExtractImage::Initialize() {
  LoadOptions(0);
  RequestedSize = QSize(0, 0);
  Bitmap.reset();
}

void* TExtractImage::InterfaceFor(const GUID& iid) {
  if (iid == IID_IUnknown || iid == IID_IExtractImage) return static_cast<IExtractImage*>(this);
  if (iid == IID_IPersistFile || iid == IID_IPersist) return static_cast<IPersistFile*>(this);
  return nullptr;
}

void TExtractImage::PrepareBitmap() {
  if (!Bitmap) Bitmap = std::make_unique<QImage>(PrepareThumbnail(RequestedSize));
}

HRESULT TExtractImage::Load(const QString& fileName, uint32_t) {
  FileName = fileName;
  if (CanReadFile(FileName) && MainOptions().ExplorerThumbnail) PrepareBitmap();
  return S_OK;
}

HRESULT TExtractImage::GetLocation(QString&, uint32_t&, const QSize& size, uint32_t, uint32_t&) {
  RequestedSize = size;
  if (MainOptions().ExplorerThumbnail) {
    PrepareBitmap();
    if (Bitmap->size() != size && !size.isEmpty()) *Bitmap = Bitmap->copy(0, 0, size.width(), size.height());
  }
  return E_PENDING;
}

HRESULT TExtractImage::Extract(QImage*& bitmap) {
  bitmap = nullptr;
  // With thumbnails off nothing is made, and nothing is reported as made.
  if (!MainOptions().ExplorerThumbnail) return E_FAIL;
  PrepareBitmap();
  DrawArchiveThumbnail(*Bitmap, FileName);
  bitmap = Bitmap.release();
  return S_OK;
}

void CreateThumbnailFactory() { AddComClassFactory(new TThumbnailFactory); }
