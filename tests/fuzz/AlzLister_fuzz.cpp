// The ALZ handler's lister: the signature search (self-extractors too), the
// archive header and the record walk of the input into a file list, with
// entries that run past the end of the file (no further volumes are there).
#include <cstddef>
#include <cstdint>
#include <exception>

#include "Exe/Archive/ArchiveClass_ALZ.h"
#include "FuzzInput.h"
#include "ListerFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzKit::SilenceQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::DescriptorCheck descriptors;
  const QString path = QString::fromStdString(FuzzKit::WriteInput(data, size, "alz"));
  try {
    TFileList list;
    FuzzKit::ListQuietly<TALZLister>(path, list);
  } catch (const std::exception&) {
  }
  return 0;
}
