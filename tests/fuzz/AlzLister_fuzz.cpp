// The ALZ handler's lister: the signature search (self-extractors too), the
// archive header and the record walk of the input into a file list, with
// entries that run past the end of the file (no further volumes are there).
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "Exe/Archive/ArchiveClass_ALZ.h"
#include "Exe/Archive/MFFileList.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Qt's warnings about seeks to offsets read from damaged headers.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::DescriptorCheck descriptors;
  const QString path = QString::fromStdString(FuzzKit::WriteInput(data, size, "alz"));
  try {
    TFileList list;
    TALZLister lister;
    lister.Preview = true;  // no questions about missing volumes
    lister.FileList = &list;
    lister.SetArchiveFile(path);
    lister.List();
  } catch (const std::exception&) {
  }
  return 0;
}
