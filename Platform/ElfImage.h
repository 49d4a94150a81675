// Where a program's own image ends. The stub programs (self-extractor and
// self-joiner) are ELF executables followed by data: an archive or the first
// piece of a split file. The data starts where the image ends, which the ELF
// headers tell without anything appended to the built program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Platform {

// The end of the ELF image in the file at path: the largest end of the ELF
// header, the program and section header tables, every program segment's
// file bytes and every section that occupies file space. std::nullopt when the
// file cannot be read or is not a well-formed little-endian ELF file (32 or
// 64-bit), or when a table it names lies beyond the end of the file.
std::optional<uint64_t> ElfImageSize(const std::string& path);

// The image size of the running program (/proc/self/exe).
std::optional<uint64_t> OwnElfImageSize();

}  // namespace Platform
