// The mark that starts a RAR archive, shared by the library's reader and by
// the program's quick check of whether a file is worth loading the library
// for: RAR 1.5-4 ("Rar!" 1A 07 00) and RAR 5 ("Rar!" 1A 07 01 00).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace UnRar {

// A self-extracting program comes before the archive: the signature is
// looked for this far into the file.
inline constexpr uint64_t kSignatureSearch = 4u << 20;
inline constexpr uint8_t kSignatureMark[] = {'R', 'a', 'r', '!', 0x1A, 0x07};
inline constexpr size_t kLongestSignature = 8;

enum class Signature { None, Rar4, Rar5 };

// The signature starting at bytes, of which `available` can be read.
inline Signature SignatureAt(const uint8_t* bytes, size_t available) {
  if (available < sizeof kSignatureMark + 1 || std::memcmp(bytes, kSignatureMark, sizeof kSignatureMark) != 0)
    return Signature::None;
  if (bytes[6] == 0x00) return Signature::Rar4;
  if (available >= kLongestSignature && bytes[6] == 0x01 && bytes[7] == 0x00) return Signature::Rar5;
  return Signature::None;
}

}  // namespace UnRar
