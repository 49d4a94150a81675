// The ZIP lister that works without the engine (widget packages): the
// central directory or, without a readable one, the walk over the local
// headers and their data descriptors; then each entry's local header sought.
#include <QFile>

#include "Exe/Archive/ArchiveClass_Zip.h"
#include "ListerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::ListInput<TRecoveryZipLister>(data, size, "mfw", [](const QString& path, TFileList& list) {
    QFile archive(path);
    if (!archive.open(QIODevice::ReadOnly)) return;
    for (int32_t i = 0; i < list.Count(); ++i) SeekLocalHeader(archive, *list.Items(i));
  });
  return 0;
}
