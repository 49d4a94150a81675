// Small RAR archives of stored files written by the tests themselves, in
// both header formats (no program here makes RAR archives): RAR 1.5-4 blocks
// and RAR 5 headers, volumes, and whole folder trees; and the files found
// below a folder, to compare what came out of them.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestKit/TestKit.h"

namespace UnRarTest {

// Every regular file below a folder (links not followed): relative name -> contents.
inline std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file() && !item.is_symlink())
      files[fs::relative(item.path(), folder).string()] = TestKit::ReadFile(item.path());
  return files;
}

inline void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

inline uint32_t Crc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A RAR 1.5-4 block: its CRC (low half of the CRC-32 of what follows it).
inline std::string Block4(const std::string& body) {
  std::string block;
  Put16(block, Crc(body) & 0xFFFF);
  return block + body;
}

inline std::string MainHeader4(unsigned flags = 0) {
  std::string main;
  main += '\x73';
  Put16(main, flags);
  Put16(main, 13);
  main += std::string(6, '\0');
  return std::string("Rar!\x1A\x07\x00", 7) + Block4(main);
}

inline std::string EndHeader4(unsigned flags = 0) {
  std::string end;
  end += '\x7B';
  Put16(end, 0x4000 | flags);
  Put16(end, 7);
  return Block4(end);
}

struct StoredFile {
  std::string name;    // stored bytes
  std::string data;    // the bytes of this part
  uint32_t crc = 0;    // 0: the CRC-32 of data
  unsigned flags = 0;  // added to 0x8000
  unsigned host = 3;   // Unix
  uint32_t attributes = 0100644;
  uint64_t unpackedSize = UINT64_MAX;  // UINT64_MAX: data's size
  unsigned method = 0x30;
};

// A folder entry of RAR 1.5-4: the dictionary bits all set.
inline StoredFile Folder4(const std::string& name) {
  StoredFile folder{name, ""};
  folder.flags = 0x00E0;
  folder.attributes = 040755;
  return folder;
}

// A RAR 1.5-4 file header (with flag 0x100 the high halves of the sizes) and its data.
inline std::string FileBlock4(const StoredFile& file) {
  const bool large = (file.flags & 0x100) != 0;
  const uint64_t unpacked = file.unpackedSize == UINT64_MAX ? file.data.size() : file.unpackedSize;
  std::string header;
  header += '\x74';
  Put16(header, 0x8000 | file.flags);
  Put16(header, static_cast<unsigned>((large ? 40 : 32) + file.name.size()));
  Put32(header, static_cast<uint32_t>(file.data.size()));
  Put32(header, static_cast<uint32_t>(unpacked));
  header += static_cast<char>(file.host);
  Put32(header, file.crc != 0 ? file.crc : Crc(file.data));
  Put32(header, (44u << 25) | (1u << 21) | (2u << 16));  // 2024-01-02
  header += '\x14';                                      // version 2.0
  header += static_cast<char>(file.method);
  Put16(header, static_cast<unsigned>(file.name.size()));
  Put32(header, file.attributes);
  if (large) {
    Put32(header, static_cast<uint32_t>(file.data.size() >> 32));
    Put32(header, static_cast<uint32_t>(unpacked >> 32));
  }
  header += file.name;
  return Block4(header) + file.data;
}

// The packed size that a RAR 1.5-4 volume's file header (without the high
// halves of flag 0x100) gives for its part of the entry StoredName: the field
// 7 bytes into the header, which holds the name from byte 32 on.
inline uint32_t PartPackedSize4(const std::string& Volume, const std::string& StoredName) {
  const size_t name = Volume.find(StoredName);
  if (name == std::string::npos || name < 32) return 0;
  const auto byte = [&](size_t at) { return uint32_t(uint8_t(Volume[name - 32 + 7 + at])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// A RAR 1.5-4 archive of stored files from a Unix host.
inline std::string StoredRar4(const std::vector<StoredFile>& files) {
  std::string archive = MainHeader4();
  for (const StoredFile& file : files) archive += FileBlock4(file);
  return archive + EndHeader4();
}

// RAR 5: a number in 7-bit groups, low first.
inline std::string Vint(uint64_t value) {
  std::string s;
  do {
    s += static_cast<char>((value & 0x7F) | (value > 0x7F ? 0x80 : 0));
    value >>= 7;
  } while (value != 0);
  return s;
}

// A RAR 5 header: CRC-32 of the size and the fields, the size, the fields.
inline std::string Header5(const std::string& fields) {
  const std::string sized = Vint(fields.size()) + fields;
  std::string header;
  Put32(header, Crc(sized));
  return header + sized;
}

inline std::string Record5(uint64_t type, const std::string& data) {
  const std::string body = Vint(type) + data;
  return Vint(body.size()) + body;
}

struct StoredFile5 {
  std::string name;
  std::string data;
  std::string extra;  // records
  bool withCrc = true;
  uint32_t crc = 0;          // 0: the CRC-32 of data
  uint64_t headerFlags = 0;  // added to 0x02 (data) and 0x01 (extra)
  bool directory = false;
};

inline std::string FileHeader5(const StoredFile5& file) {
  std::string fields;
  fields += Vint(2);  // file header
  fields += Vint(0x02 | (file.extra.empty() ? 0 : 0x01) | file.headerFlags);
  if (!file.extra.empty()) fields += Vint(file.extra.size());
  fields += Vint(file.data.size());
  fields += Vint((file.withCrc ? 0x04 : 0) | (file.directory ? 0x01 : 0));  // file flags
  fields += Vint(file.data.size());
  fields += Vint(file.directory ? 040755 : 0100644);  // attributes
  if (file.withCrc) Put32(fields, file.crc != 0 ? file.crc : Crc(file.data));
  fields += Vint(0);  // stored, version 0
  fields += Vint(1);  // Unix
  fields += Vint(file.name.size()) + file.name;
  fields += file.extra;
  return Header5(fields) + file.data;
}

inline std::string MainHeader5(uint64_t archiveFlags = 0, uint64_t volume = 0) {
  std::string fields = Vint(1) + Vint(0) + Vint(archiveFlags);
  if (archiveFlags & 0x02) fields += Vint(volume);
  return std::string("Rar!\x1A\x07\x01\x00", 8) + Header5(fields);
}

inline std::string EndHeader5(bool moreVolumes = false) {
  return Header5(Vint(5) + Vint(0) + Vint(moreVolumes ? 1 : 0));
}

inline std::string StoredRar5(const std::vector<StoredFile5>& files) {
  std::string archive = MainHeader5();
  for (const StoredFile5& file : files) archive += FileHeader5(file);
  return archive + EndHeader5();
}

// A tree as users keep them: some hundreds of files in nested folders,
// Korean names, empty files and empty folders, text and binary data.
inline void MakeUserTree(const std::string& root) {
  namespace fs = std::filesystem;
  const char* folders[] = {"문서", "문서/2024 보고서", "사진/여행", "src/lib/detail", "빈 폴더 안/깊은 곳"};
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  int n = 0;
  for (const char* folder : folders) {
    for (int i = 0; i < 60; ++i, ++n) {
      std::string data;
      const size_t size = n % 17 == 0 ? 0 : (next() >> 8) % 9000 + (n % 50 == 0 ? 70000 : 0);
      for (size_t k = 0; k < size; ++k)
        data += n % 3 == 0 ? static_cast<char>(next() >> 24) : "가나다 라마 바사\n"[k % 22];
      const std::string name = std::string(folder) + (i % 2 ? "/파일 " : "/file-") + std::to_string(i) + ".txt";
      if (std::string(folder).rfind("빈 폴더 안", 0) != 0) TestKit::WriteFile(root + "/" + name, data);
    }
  }
  fs::create_directories(root + "/빈 폴더 안/깊은 곳");
  fs::create_directories(root + "/empty");
  TestKit::WriteFile(root + "/한글 이름.txt", "한글\n");
  TestKit::WriteFile(root + "/zero", "");
}

// A stored archive of everything below `root` (folders too, names in UTF-8),
// in the RAR 1.5-4 format (Unicode names flagged) or RAR 5.
inline std::string StoredRarOfTree(const std::string& root, bool rar5) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  for (const auto& item : fs::recursive_directory_iterator(root)) paths.push_back(item.path());
  std::sort(paths.begin(), paths.end());
  std::vector<StoredFile> files4;
  std::vector<StoredFile5> files5;
  for (const fs::path& path : paths) {
    const std::string name = fs::relative(path, root).string();
    const bool folder = fs::is_directory(path);
    const std::string data = folder ? std::string() : TestKit::ReadFile(path.string());
    // RAR 1.5-4 keeps "\\" between folders, whatever the system.
    std::string name4 = name;
    std::replace(name4.begin(), name4.end(), '/', '\\');
    StoredFile file4 = folder ? Folder4(name4) : StoredFile{name4, data};
    file4.flags |= 0x0200;  // the name is UTF-8
    files4.push_back(file4);
    StoredFile5 file5{name, data, ""};
    file5.directory = folder;
    file5.withCrc = !folder;
    files5.push_back(file5);
  }
  return rar5 ? StoredRar5(files5) : StoredRar4(files4);
}

}  // namespace UnRarTest
