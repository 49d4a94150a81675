// What the whole-path tests of the libraries loaded by name share: a folder
// tree as users have them, an ALZ archive past the ALZ handler's size limit,
// the public samples' known contents, and a library folder with one library
// left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Platform/OutsideLibraries.h"
#include "TestKit/TestKit.h"
#include "tests/Archive/Handlers/ALZTestArchive.h"
#include "tests/Archive/Handlers/HandlerTestData.h"

namespace LibraryArchives {

namespace fs = std::filesystem;

// 300 files in three Korean-named folders, each with a nested folder, some of
// them empty, and an empty folder.
inline void MakeTree(const std::string& root) {
  int n = 0;
  for (const char* top : {"가", "나", "다"}) {
    for (int i = 0; i < 50; ++i, ++n) {
      TestKit::WriteFile(root + "/" + top + "/파일 " + std::to_string(i) + ".txt",
                         HandlerTestData::RandomText(size_t(40 + 37 * i), unsigned(n)));
      TestKit::WriteFile(root + "/" + top + "/깊은 곳/" + std::to_string(i) + ".bin",
                         i % 10 == 0 ? std::string() : HandlerTestData::RandomBytes(size_t(11 * i), unsigned(n)));
    }
  }
  fs::create_directories(root + "/빈 폴더");
}

// Every file below root (paths with "/") with its contents.
inline std::map<std::string, std::string> FilesBelow(const std::string& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file()) files[fs::relative(item.path(), root).string()] = TestKit::ReadFile(item.path().string());
  return files;
}

// Every file below root with its CRC-32.
inline std::map<std::string, uint32_t> CrcsBelow(const std::string& root) {
  std::map<std::string, uint32_t> crcs;
  for (const auto& [name, data] : FilesBelow(root)) crcs[name] = TestKit::Crc32Of(data);
  return crcs;
}

// diff -r of two folders: empty when their trees are equal, empty folders too.
inline std::string Differences(const std::string& a, const std::string& b) {
  const TestKit::ToolResult run = TestKit::RunTool({"diff", "-r", a, b});
  return run.exitCode == 0 ? std::string() : run.output + " (exit " + std::to_string(run.exitCode) + ")";
}

// The entries of the large ALZ archive: every method (the block stream also
// as plain bzip2 and with spare bytes after its end), Korean names, nested
// folders, an empty read-only file and a folder entry.
inline std::vector<ALZTest::Entry> LargeAlzEntries() {
  using ALZTest::Entry;
  return {
      {.name = "읽어보기.txt", .data = "plain text\r\n"},
      {.name = "문서/한글 문서.txt", .data = HandlerTestData::RandomText(40000, 1), .method = ALZTest::Deflate},
      {.name = "문서/깊은 곳/data.bin", .data = HandlerTestData::RandomBytes(70000, 2), .method = ALZTest::Deflate},
      {.name = "blocks/text.txt", .data = HandlerTestData::RandomText(120000, 3), .method = ALZTest::BlockStream},
      {.name = "blocks/plain-bzip2.txt", .data = HandlerTestData::RandomText(5000, 4), .method = ALZTest::BlockStream,
       .plainBzip2 = true},
      {.name = "blocks/spare bytes.txt", .data = HandlerTestData::RandomText(3000, 16), .method = ALZTest::BlockStream,
       .spare = std::string(5000, '\x55')},
      {.name = "empty.txt", .data = "", .attributes = 0x21},
      {.name = "빈 폴더/", .data = "", .width = 0, .attributes = 0x10},
  };
}

// The files ALZ entries hold, by path (folder entries hold none).
inline std::map<std::string, std::string> FilesOf(const std::vector<ALZTest::Entry>& entries) {
  std::map<std::string, std::string> files;
  for (const ALZTest::Entry& e : entries)
    if (e.name.back() != '/') files[e.name] = e.data;
  return files;
}

inline std::map<std::string, std::string> LargeAlzFiles() { return FilesOf(LargeAlzEntries()); }

// Writes the large ALZ archive at path (or one of other entries): its
// records, then a hole up to one byte more than the ALZ handler takes.
inline void WriteLargeAlz(const std::string& path, const std::vector<ALZTest::Entry>& entries = LargeAlzEntries()) {
  TestKit::WriteFile(path, ALZTest::Archive(entries));
  fs::resize_file(path, 1024000001);
}

// The public samples' file below the fixtures folder and its files' CRCs.
struct Sample {
  const char* file;
  std::map<std::string, uint32_t> crcs;
};

inline const std::vector<Sample>& PublicSamples() {
  static const std::vector<Sample> samples = {
      {"egg/eggdotnet/lzma_simple.egg", {{"test.txt", 0xc6c3c95d}, {"lorem_ipsum.txt", 0x80fe8573}}},
      {"egg/eggdotnet/lorem_short_readonlyhidden.egg",
       {{"lorem_ipsum_short_readonly.txt", 0xf700ae3a}, {"lorem_ipsum_short_hidden.txt", 0xf700ae3a}}},
      {"alz/clamav/bzip2.alz",
       {{"test.txt", 0xfa05aa4a}, {"1/test.txt", 0x2f094c5f}, {"2/test.txt", 0x04241f9c},
        {"3/test.txt", 0x1d3f2edd}, {"4/test.txt", 0x527eb81a}}},
      {"alz/clamav/deflate.alz",
       {{"test.txt", 0x283792d0}, {"1/test.txt", 0xd087d9ae}, {"2/test.txt", 0x9727a37e},
        {"3/test.txt", 0xaa478ace}, {"4/test.txt", 0x186756de}}},
  };
  return samples;
}

// A folder at folder holding links to every library loaded by name in
// programFolder but hidden: MOFRA_LIBRARY_DIR set to it hides that one.
inline void LibraryFolderWithout(const std::string& folder, const std::string& programFolder, const char* hidden) {
  fs::create_directories(folder);
  for (const char* library : Platform::kLibraryFiles)
    if (std::string(library) != hidden) fs::create_symlink(programFolder + "/" + library, folder + "/" + library);
}

// The libraries that only cabinet, level-3 LHA and other jobs through outside
// libraries need: GLib's object and I/O libraries with the cabinet readers, and
// libarchive, the network libraries never. A run that needs none of them
// names none of them in its loader's trace (LD_DEBUG=files).
inline const std::vector<std::string>& LibrariesLoadedOnDemand() {
  static const std::vector<std::string> names = {"libcabinet.so", "libgcab-1.0.so", "libgio-2.0.so", "libmspack.so",
                                                 "libunlha32.so", "libarchive.so", "libQt6Network.so"};
  return names;
}

// The libraries of LibrariesLoadedOnDemand that a loader trace names.
inline std::vector<std::string> LoadedOnDemand(const std::string& trace) {
  std::vector<std::string> loaded;
  for (const std::string& name : LibrariesLoadedOnDemand())
    if (trace.find("file=" + name) != std::string::npos || trace.find("/" + name) != std::string::npos)
      loaded.push_back(name);
  return loaded;
}

}  // namespace LibraryArchives
