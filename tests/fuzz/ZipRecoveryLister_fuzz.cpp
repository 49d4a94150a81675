// The ZIP lister that works without the engine (widget packages): the
// central directory or, without a readable one, the walk over the local
// headers and their data descriptors; then each entry's local header sought.
#include <QFile>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "Exe/Archive/ArchiveClass_Zip.h"
#include "Exe/Archive/MFFileList.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Qt's warnings about seeks to offsets read from damaged headers.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::DescriptorCheck descriptors;
  const QString path = QString::fromStdString(FuzzKit::WriteInput(data, size, "mfw"));
  try {
    TFileList list;
    TRecoveryZipLister lister;
    lister.Preview = true;
    lister.FileList = &list;
    lister.SetArchiveFile(path);
    lister.List();
    QFile archive(path);
    if (!archive.open(QIODevice::ReadOnly)) return 0;
    for (int32_t i = 0; i < list.Count(); ++i) SeekLocalHeader(archive, *list.Items(i));
  } catch (const std::exception&) {
  }
  return 0;
}
