// The fuzz input written to a file, for the readers that open archives by name.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace FuzzKit {

// The input as a file of this process, named with the format's extension.
inline std::string WriteInput(const uint8_t* data, size_t size, const char* extension) {
  static const std::string path = "/tmp/mofra-fuzz-" + std::to_string(::getpid()) + "." + extension;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return path;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  return path;
}

}  // namespace FuzzKit
