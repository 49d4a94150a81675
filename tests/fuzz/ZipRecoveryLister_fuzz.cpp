// The ZIP lister that works without the engine (widget packages): the
// central directory or, without a readable one, the walk over the local
// headers and their data descriptors; then each entry's local header sought.
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "Exe/Archive/ArchiveClass_Zip.h"
#include "FuzzInput.h"
#include "ListerFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzKit::SilenceQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::DescriptorCheck descriptors;
  const QString path = QString::fromStdString(FuzzKit::WriteInput(data, size, "mfw"));
  try {
    TFileList list;
    FuzzKit::ListQuietly<TRecoveryZipLister>(path, list);
    QFile archive(path);
    if (!archive.open(QIODevice::ReadOnly)) return 0;
    for (int32_t i = 0; i < list.Count(); ++i) SeekLocalHeader(archive, *list.Items(i));
  } catch (const std::exception&) {
  }
  return 0;
}
