// Helpers for the image tests: a converter that makes the other sector
// layouts from a plain 2048-byte image, a tree dump of the reader's result, a
// dump of a local folder in the same form, peer image makers, and images
// built record by record.
#pragma once

#include <filesystem>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"
#include "Platform/CodePage.h"
#include "TestKit/TestKit.h"

namespace IsoKit {

namespace fs = std::filesystem;

inline std::string Utf8(const std::u16string& text) { return Platform::Utf16ToUtf8(text); }

// Sector layouts of one image, made from its plain form.
enum class Layout { Plain, Offset, Raw1, Raw1Offset, Mode2, Raw2 };

inline std::string RawFrame(const std::string& plain, size_t sector, uint8_t mode) {
  const auto bcd = [](size_t v) { return char(((v / 10) << 4) | (v % 10)); };
  const size_t lba = sector + 150;
  std::string frame;
  frame += '\0';
  frame += std::string(10, '\xff');
  frame += '\0';
  frame += bcd(lba / 4500);
  frame += bcd(lba / 75 % 60);
  frame += bcd(lba % 75);
  frame += char(mode);
  frame += plain.substr(sector * 2048, 2048);
  frame += std::string(288, '\0');  // EDC/ECC (not checked) or the rest of Mode 2 data
  return frame;
}

inline std::string ConvertLayout(const std::string& plain, Layout layout) {
  const size_t sectors = plain.size() / 2048;
  std::string out;
  const bool offset = layout == Layout::Offset || layout == Layout::Raw1Offset;
  if (offset) out.assign(307200, '\0');
  for (size_t i = 0; i < sectors; ++i) {
    switch (layout) {
      case Layout::Plain:
      case Layout::Offset: out += plain.substr(i * 2048, 2048); break;
      case Layout::Raw1:
      case Layout::Raw1Offset: out += RawFrame(plain, i, 1); break;
      case Layout::Mode2: out += plain.substr(i * 2048, 2048) + std::string(288, '\0'); break;
      case Layout::Raw2: out += RawFrame(plain, i, 2); break;
    }
  }
  return out;
}

// "path size" for every file and "path/" for every folder, "/"-separated,
// sorted.
inline void DumpFolder(const TDirectoryEntry* folder, const std::string& prefix,
                       std::vector<std::string>& out) {
  for (int i = 0; i < folder->DirectoryCount(); ++i) {
    const TDirectoryEntry* sub = folder->Directories(i);
    const std::string path = prefix + Utf8(sub->Name) + "/";
    out.push_back(path);
    DumpFolder(sub, path, out);
  }
  for (int i = 0; i < folder->FileCount(); ++i) {
    const TFileEntry* file = folder->Files(i);
    out.push_back(prefix + Utf8(file->Name) + " " +
                  std::to_string(file->DataSize()));
  }
}

inline std::vector<std::string> DumpTree(const TISOImage& image) {
  std::vector<std::string> out;
  if (image.Tree()) DumpFolder(image.Tree()->Root(), "", out);
  std::sort(out.begin(), out.end());
  return out;
}

// The same dump of a local folder.
inline std::vector<std::string> DumpLocal(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    if (entry.is_directory())
      out.push_back(rel + "/");
    else
      out.push_back(rel + " " + std::to_string(entry.file_size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Finds an entry by its "/"-separated path.
inline const TFileEntry* FindFile(const TISOImage& image, const std::string& path) {
  const TDirectoryEntry* folder = image.Tree()->Root();
  std::string rest = path;
  for (size_t slash; (slash = rest.find('/')) != std::string::npos;) {
    const std::string part = rest.substr(0, slash);
    rest.erase(0, slash + 1);
    const TDirectoryEntry* next = nullptr;
    for (int i = 0; i < folder->DirectoryCount() && !next; ++i)
      if (Utf8(folder->Directories(i)->Name) == part) next = folder->Directories(i);
    if (!next) return nullptr;
    folder = next;
  }
  for (int i = 0; i < folder->FileCount(); ++i)
    if (Utf8(folder->Files(i)->Name) == rest) return folder->Files(i);
  return nullptr;
}

// A source tree with Korean names, nested and empty folders, an empty file,
// and files of 1, 2048, 2049 and a few sectors' bytes.
inline void MakeSourceTree(const std::string& root) {
  using TestKit::WriteFile;
  WriteFile(root + "/readme.txt", "hello\n");
  WriteFile(root + "/한글 문서.txt", "가나다라마바사\n");
  WriteFile(root + "/폴더/하위/깊은 파일.bin", std::string(2049, 'x'));
  WriteFile(root + "/폴더/exact.dat", std::string(2048, 'y'));
  std::string pattern;
  for (int i = 0; i < 10000; ++i) pattern += char('a' + i * 7 % 26);
  WriteFile(root + "/폴더/pattern.bin", pattern);
  // Several megabytes, every sector different: copied in pieces of many sectors.
  std::string big((5 << 19) + 777, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i / 2048 * 31 + i % 251);
  WriteFile(root + "/폴더/big.bin", big);
  WriteFile(root + "/empty.txt", "");
  fs::create_directories(root + "/빈 폴더");
}

// Runs a peer image maker over source; "xorriso" or "genisoimage".
inline TestKit::ToolResult MakeImageWith(const std::string& tool, const std::string& source,
                                         const std::string& image) {
  if (tool == "xorriso")
    return TestKit::RunTool({"xorriso", "-as", "mkisofs", "-J", "-joliet-long", "-quiet", "-o",
                             image, source});
  return TestKit::RunTool({"genisoimage", "-J", "-joliet-long", "-input-charset", "utf-8",
                           "-quiet", "-o", image, source});
}

// A number of `bytes` bytes, little-endian, then the same big-endian.
inline void PutBothEndian(std::string& s, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    s[at + i] = char(v >> (8 * i));
    s[at + 2 * bytes - 1 - i] = char(v >> (8 * i));
  }
}

// A directory record with the given identifier (flags 2 = folder).
inline std::string Record(uint32_t location, uint32_t length, uint8_t flags, const std::string& id) {
  std::string r(33, '\0');
  r += id;
  if (id.size() % 2 == 0) r += '\0';
  r[0] = char(r.size());
  PutBothEndian(r, 2, location, 4);
  PutBothEndian(r, 10, length, 4);
  PutBothEndian(r, 28, 1, 2);  // volume sequence number
  r[18] = 100;  // 2000-01-01
  r[19] = 1;
  r[20] = 1;
  r[25] = char(flags);
  r[32] = char(id.size());
  return r;
}

// Sectors 0-15 zero, then the descriptors, then whatever the test puts.
struct Builder {
  std::vector<std::string> sectors = std::vector<std::string>(16, std::string(2048, '\0'));

  size_t Add(const std::string& content = "") {
    std::string s = content;
    s.resize(2048, '\0');
    sectors.push_back(s);
    return sectors.size() - 1;
  }
  void Descriptor(uint8_t type, uint32_t rootLocation, uint32_t rootLength) {
    std::string d(2048, '\0');
    d[0] = char(type);
    d.replace(1, 5, "CD001");
    d[6] = 1;
    if (type == 2) d.replace(88, 3, "%/E");  // Joliet, UCS-2 level 3
    PutBothEndian(d, 120, 1, 2);             // volume set size
    PutBothEndian(d, 124, 1, 2);             // volume sequence number
    PutBothEndian(d, 128, 2048, 2);          // logical block size
    d.replace(156, 34, Record(rootLocation, rootLength, 2, std::string(1, '\0')));
    Add(d);
  }
  void Terminator() {
    std::string t(2048, '\0');
    t[0] = char(255);
    t.replace(1, 5, "CD001");
    Add(t);
  }
  // Puts content (of any length) into the sectors from `sector` on, adding
  // zero sectors as needed.
  void Put(size_t sector, const std::string& content) {
    const size_t count = (content.size() + 2047) / 2048;
    if (sectors.size() < sector + count) sectors.resize(sector + count, std::string(2048, '\0'));
    for (size_t i = 0; i < count; ++i) {
      const std::string piece = content.substr(i * 2048, 2048);
      sectors[sector + i].replace(0, piece.size(), piece);
    }
  }
  // The image, with the volume space size of every descriptor set to its
  // sectors.
  std::string Bytes() const {
    std::string all;
    for (std::string s : sectors) {
      if ((s[0] == 1 || s[0] == 2) && s.compare(1, 5, "CD001") == 0)
        PutBothEndian(s, 80, uint32_t(sectors.size()), 4);
      all += s;
    }
    return all;
  }
};

// One directory record of a file in a built image: its name in the root
// folder, the extent it points at and its flags.
struct FileRecord {
  std::string name;
  uint32_t location = 0;
  uint32_t length = 0;
  uint8_t flags = 0;
};

// The two root folders of ImageWithRoots: the primary one at sector 19, the
// Joliet one behind it; file data goes from kFirstDataSector on.
inline constexpr uint32_t kPrimaryRoot = 19;
inline constexpr uint32_t kFirstDataSector = 40;

inline std::string JolietIdentifier(const std::string& ascii) {
  std::string id;
  for (const char c : ascii) id += {'\0', c};
  return id;
}

// An image whose primary and Joliet root folders hold the same file records,
// the ISO names with their ";1". Each element of rootSectors is one sector
// of each root folder (the first also holds "." and ".."). The descriptor
// written last decides the tree that the reader shows: Joliet when
// jolietLast is set, the primary tree otherwise.
inline Builder ImageWithRoots(const std::vector<std::vector<FileRecord>>& rootSectors, bool jolietLast) {
  const uint32_t rootLength = uint32_t(rootSectors.size() * 2048);
  const uint32_t jolietRoot = kPrimaryRoot + uint32_t(rootSectors.size());
  Builder b;
  b.Descriptor(jolietLast ? 1 : 2, jolietLast ? kPrimaryRoot : jolietRoot, rootLength);
  b.Descriptor(jolietLast ? 2 : 1, jolietLast ? jolietRoot : kPrimaryRoot, rootLength);
  b.Terminator();
  for (const bool joliet : {false, true}) {
    const uint32_t root = joliet ? jolietRoot : kPrimaryRoot;
    for (size_t i = 0; i < rootSectors.size(); ++i) {
      std::string sector;
      if (i == 0)
        sector = Record(root, rootLength, 2, std::string(1, '\0')) +
                 Record(root, rootLength, 2, std::string(1, '\1'));
      for (const FileRecord& file : rootSectors[i])
        sector += Record(file.location, file.length, file.flags,
                         joliet ? JolietIdentifier(file.name) : file.name + ";1");
      b.Put(root + i, sector);
    }
  }
  return b;
}

}  // namespace IsoKit
