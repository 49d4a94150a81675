// The fuzz input written to a file, for the readers that open archives by
// name, and a check that they close what they open.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace FuzzKit {

// The input as a file of this process, named with the format's extension.
// The file goes when the process ends normally (a crash leaves it for a look).
inline std::string WriteInput(const uint8_t* data, size_t size, const char* extension) {
  struct InputFile {
    std::string path;
    ~InputFile() { ::unlink(path.c_str()); }
  };
  static const InputFile input{"/tmp/mofra-fuzz-" + std::to_string(::getpid()) + "." + extension};
  const std::string& path = input.path;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return path;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  return path;
}

// Counts the open file descriptors of the process over one run: a reader
// that leaves a file open is a fault, even where the run ends in an error.
class DescriptorCheck {
 public:
  DescriptorCheck() : before_(Count()) {}
  ~DescriptorCheck() {
    if (Count() > before_) {
      std::fprintf(stderr, "file descriptors left open: %zu before the run, %zu after\n", before_, Count());
      std::abort();
    }
  }
  DescriptorCheck(const DescriptorCheck&) = delete;
  DescriptorCheck& operator=(const DescriptorCheck&) = delete;

 private:
  static size_t Count() {
    size_t count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
      while (::readdir(folder) != nullptr) ++count;
      ::closedir(folder);
    }
    return count;
  }
  size_t before_;
};

}  // namespace FuzzKit
