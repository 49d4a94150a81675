// Helpers for the writer tests: an image written the way the image handler
// drives the writer, and a parser of the directory records it laid out.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "Exe/Archive/ISOWriteLib/mbCDBC.h"

namespace IsoWriterKit {

// Adds folders (kept under their own name at the root) and files (at the
// root) as the image handler does.
inline void AddSources(TMCDBurner& burner, const std::vector<std::string>& sources) {
  for (const std::string& source : sources) {
    burner.KeepLastFolderOnly = true;
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      burner.InsertDir(burner.Root(), source + "/", "*.*", 63, true, true, false);
    else
      burner.InsertFile("\\", source, false);
  }
}

inline int WriteImageOf(const std::vector<std::string>& sources, const std::string& image) {
  TMCDBurner burner;
  burner.Clear(600000, 20000);
  AddSources(burner, sources);
  burner.Prepare();
  return burner.WriteImage(image);
}

struct Record {
  std::string id;
  uint32_t extent = 0;
  uint32_t length = 0;
  uint8_t flags = 0;
  size_t offset = 0;  // within the folder's extent
};

inline uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// The records of the folder extent at sector (as laid out in bytes), "." and
// ".." included.
inline std::vector<Record> RecordsAt(const std::string& bytes, int64_t sector, uint32_t length) {
  std::vector<Record> records;
  const size_t start = size_t(sector) * 2048;
  for (size_t pos = 0; pos < length;) {
    const uint8_t recordLength = uint8_t(bytes[start + pos]);
    if (recordLength == 0) {
      pos = (pos / 2048 + 1) * 2048;
      continue;
    }
    Record r;
    r.extent = Le32(bytes, start + pos + 2);
    r.length = Le32(bytes, start + pos + 10);
    r.flags = uint8_t(bytes[start + pos + 25]);
    r.id = bytes.substr(start + pos + 33, uint8_t(bytes[start + pos + 32]));
    r.offset = pos;
    records.push_back(r);
    pos += recordLength;
  }
  return records;
}

}  // namespace IsoWriterKit
