// The image reader: volume descriptors and the folder tree of the input, then
// the data of its files copied out to a scratch file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOTree.h"
#include "FuzzInput.h"

namespace {

// Copying stops past this much data: many entries may share one extent.
constexpr uint64_t kCopyLimit = uint64_t{16} << 20;

void CopyFiles(TISOImage& image, const TDirectoryEntry& folder, const std::string& scratch, uint64_t& copied) {
  for (int i = 0; i < folder.FileCount() && copied < kCopyLimit; ++i) {
    const TFileEntry* file = folder.Files(i);
    copied += uint64_t(file->DataSize());
    // A file whose data runs past the image raises the reader's exception.
    try {
      image.ExtractFile(file, scratch);
    } catch (const std::exception&) {
    }
  }
  for (int i = 0; i < folder.DirectoryCount() && copied < kCopyLimit; ++i)
    CopyFiles(image, *folder.Directories(i), scratch, copied);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::DescriptorCheck descriptors;
  const std::string path = FuzzKit::WriteInput(data, size, "iso");
  static const std::string scratch = path + ".out";
  // Damaged images raise the reader's exceptions: answers, not faults.
  try {
    TISOImage image(path);
    if (image.Open() && image.Tree() != nullptr) {
      uint64_t copied = 0;
      CopyFiles(image, *image.Tree()->Root(), scratch, copied);
    }
  } catch (const std::exception&) {
  }
  ::unlink(scratch.c_str());
  return 0;
}
