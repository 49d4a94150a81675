// What the fuzz targets of the model's listers share: Qt kept quiet, and the
// input listed into a file list without questions to the user. Included by
// one source of each such target (it defines the fuzzer's set-up).
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "Exe/Archive/MFFileList.h"
#include "FuzzInput.h"

// Qt's warnings about seeks to offsets read from damaged headers are dropped.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

namespace FuzzKit {

// Lists the input, written as a file with `extension`, as a preview (no
// message pumping, no questions about missing volumes); then hands the file
// and the list to `then`. The handlers' exceptions are answers, not faults.
template <class Lister, class Then>
void ListInput(const uint8_t* data, size_t size, const char* extension, Then&& then) {
  DescriptorCheck descriptors;
  const QString path = QString::fromStdString(WriteInput(data, size, extension));
  try {
    TFileList list;
    Lister lister;
    lister.Preview = true;
    lister.FileList = &list;
    lister.SetArchiveFile(path);
    lister.List();
    then(path, list);
  } catch (const std::exception&) {
  }
}

}  // namespace FuzzKit
