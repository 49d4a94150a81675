// What an extraction left in a folder, and the contents the public sample
// archives of several formats share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "TestKit/TestKit.h"

namespace ExtractedFiles {

// The files below dest (relative paths with "/") and their CRC-32s.
inline std::map<std::string, uint32_t> FilesBelow(const std::string& dest) {
  namespace fs = std::filesystem;
  std::map<std::string, uint32_t> files;
  for (const auto& e : fs::recursive_directory_iterator(dest))
    if (e.is_regular_file())
      files[fs::relative(e.path(), dest).string()] = TestKit::Crc32Of(TestKit::ReadFile(e.path().string()));
  return files;
}

// The three files most public RAR and 7z samples hold.
inline const std::map<std::string, uint32_t> kSampleSetCrcs = {
    {"exe/test.exe", 0xcfb109c8}, {"jpg/test.jpg", 0x088814e3}, {"тест.txt", 0x9bd160fa}};

}  // namespace ExtractedFiles
