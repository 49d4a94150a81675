// The readers of our EGG library: the record walk of the input (an EGG
// archive, or an ALZ archive through the program's ALZ reader), then every
// entry decoded (stored, deflate, bzip2, LZMA, the ALZ block stream;
// deciphered with a password).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/UnEgg/AlzArchive.h"
#include "Platform/UnEgg/EggArchive.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzKit::DescriptorCheck descriptors;
  const std::string path = FuzzKit::WriteInput(data, size, "egg");
  const std::optional<Egg::Archive> archive =
      Egg::HasEggSignature(path) ? Egg::ReadArchive(path) : Egg::ReadAlzArchive(path);
  if (!archive) return 0;
  for (const Egg::Entry& entry : archive->entries) {
    size_t decoded = 0;
    Egg::DecodeEntry(path, entry, "password", [&decoded](const char*, size_t length) {
      decoded += length;
      return decoded < (size_t{64} << 20);
    });
  }
  return 0;
}
