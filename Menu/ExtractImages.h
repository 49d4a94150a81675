// The thumbnail extractor of archives: the file manager loads it with an
// archive, asks for a size and then for the picture.
#pragma once

#include "Menu/ComServer.h"
#include "Platform/ShellInterfaces.h"

#include <QImage>
#include <QSize>

#include <memory>

class TExtractImage final : public TComObject, public IExtractImage, public IPersistFile {
 public:
  MOFRA_COM_OBJECT_METHODS
  void Initialize() override;
  void* InterfaceFor(const GUID& iid) override;

  // Keeps the file; makes the placeholder picture when the file can be read
  // and thumbnails are on. Always S_OK.
  HRESULT Load(const QString& fileName, uint32_t mode) override;
  // Keeps the size and sizes the picture to it; always E_PENDING (the picture
  // comes from Extract).
  HRESULT GetLocation(QString& path, uint32_t& priority, const QSize& size, uint32_t colourDepth,
                      uint32_t& flags) override;
  // Draws the thumbnail and hands it over; E_FAIL and no picture when
  // thumbnails are off.
  HRESULT Extract(QImage*& bitmap) override;

  HRESULT GetClassID(GUID&) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return E_NOTIMPL; }
  HRESULT Save(const QString&, bool) override { return E_NOTIMPL; }
  HRESULT SaveCompleted(const QString&) override { return E_NOTIMPL; }
  HRESULT GetCurFile(QString&) override { return E_NOTIMPL; }

  QString FileName;
  std::unique_ptr<QImage> Bitmap;
  QSize RequestedSize{0, 0};

 private:
  void PrepareBitmap();
};

// Adds the thumbnail factory to the server: its class keys and the thumbnail
// handler key of every archive file type.
void CreateThumbnailFactory();
