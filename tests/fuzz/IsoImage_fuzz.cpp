// The image reader: volume descriptors and the folder tree of the input.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzKit::WriteInput(data, size, "iso");
  // Damaged images raise the reader's exceptions: answers, not faults.
  try {
    TISOImage image(path);
    image.Open();
  } catch (const std::exception&) {
  }
  return 0;
}
