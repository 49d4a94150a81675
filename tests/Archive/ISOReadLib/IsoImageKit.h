// Helpers for the image tests: a converter that makes the other sector
// layouts from a plain 2048-byte image, a tree dump of the reader's result, a
// dump of a local folder in the same form, and peer image makers.
#pragma once

#include <filesystem>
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
                  std::to_string(file->RecordHeader.DataLength()));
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

}  // namespace IsoKit
