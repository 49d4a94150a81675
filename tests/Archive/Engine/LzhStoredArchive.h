// An LHA archive whose files are stored as they are, written by the tests
// themselves, for names no peer here stores.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Exe/Archive/Engine/dozCrc.h"
#include "Exe/Archive/Engine/dozLzh.h"

namespace LzhKit {

// The archive of the files given (name bytes as they stand, "/" between
// parts; content), each stored by -lh0- under a level-0 header of our
// writer: no peer here stores a name that is no UTF-8.
inline std::string StoredArchive(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string bytes;
  for (const auto& [path, content] : files) {
    TLzhHeaderInfo info;
    info.MethodId = "-lh0-";
    info.Name = path;
    info.PackedSize = info.UnpackedSize = static_cast<uint32_t>(content.size());
    info.DosTime = 0x5A2C6000;
    info.Crc = UpdateCrc16(0, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    std::string header;
    EXPECT_TRUE(BuildLzhHeader(info, 0, header));
    bytes += header + content;
  }
  return bytes + '\0';
}

}  // namespace LzhKit
