// The ALZ handler's lister: the signature search (self-extractors too), the
// archive header and the record walk of the input into a file list, with
// entries that run past the end of the file (no further volumes are there).
#include "Exe/Archive/ArchiveClass_ALZ.h"
#include "ListerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::ListInput<TALZLister>(data, size, "alz", [](const QString&, TFileList&) {});
  return 0;
}
