// What the RAR library's suites share: the library loaded by path with dlopen
// (as the program loads it by name), a callback that records what the
// library told and answers its questions from a script, a walk over every
// header, the files below a folder, and builders of small RAR archives.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UnRar/UnRarApi.h"
#include "TestKit/TestKit.h"

namespace UnRarTest {

namespace fs = std::filesystem;

struct Library {
  decltype(&RAROpenArchiveEx) openEx = nullptr;
  decltype(&RAROpenArchive) open = nullptr;
  decltype(&RARCloseArchive) close = nullptr;
  decltype(&RARReadHeaderEx) readHeaderEx = nullptr;
  decltype(&RARReadHeader) readHeader = nullptr;
  decltype(&RARProcessFile) process = nullptr;
  decltype(&RARProcessFileW) processW = nullptr;
  decltype(&RARSetCallback) setCallback = nullptr;
  decltype(&RARSetProcessDataProc) setProcessData = nullptr;
  decltype(&RARSetPassword) setPassword = nullptr;

  static const Library& Get() {
    static const Library library = Load();
    return library;
  }

 private:
  static Library Load() {
    static const TestKit::LoadedLibrary library(UNRAR_LIBRARY_PATH);
    Library l;
    library.Bind(l.openEx, "RAROpenArchiveEx");
    library.Bind(l.open, "RAROpenArchive");
    library.Bind(l.close, "RARCloseArchive");
    library.Bind(l.readHeaderEx, "RARReadHeaderEx");
    library.Bind(l.readHeader, "RARReadHeader");
    library.Bind(l.process, "RARProcessFile");
    library.Bind(l.processW, "RARProcessFileW");
    library.Bind(l.setCallback, "RARSetCallback");
    library.Bind(l.setProcessData, "RARSetProcessDataProc");
    library.Bind(l.setPassword, "RARSetPassword");
    return l;
  }
};

// What the callback saw; the tests answer through its fields.
struct CallbackLog {
  std::vector<std::pair<std::string, int>> volumes;  // name, mode
  int passwordQuestions = 0;
  std::vector<std::string> passwords;  // answers in turn, the last one repeated; none refuses
  std::string volumeAnswer;            // for missing volumes; "" refuses
  uint32_t dataCrc = 0;
  uint64_t dataBytes = 0;
  int64_t cancelAfter = -1;  // bytes; -1 never
};

inline int Callback(unsigned message, intptr_t userData, intptr_t p1, intptr_t p2) {
  auto* log = reinterpret_cast<CallbackLog*>(userData);
  switch (message) {
    case RAR_MSG_CHANGE_VOLUME: {
      auto* name = reinterpret_cast<char*>(p1);
      log->volumes.emplace_back(fs::path(name).filename().string(), static_cast<int>(p2));
      if (p2 == RAR_VOLUME_ASK) {
        if (log->volumeAnswer.empty()) return -1;
        std::snprintf(name, 1024, "%s", log->volumeAnswer.c_str());
      }
      return 0;
    }
    case RAR_MSG_PROCESS_DATA:
      log->dataCrc = crc32(log->dataCrc, reinterpret_cast<const Bytef*>(p1), static_cast<uInt>(p2));
      log->dataBytes += static_cast<uint64_t>(p2);
      return log->cancelAfter >= 0 && log->dataBytes > static_cast<uint64_t>(log->cancelAfter) ? -1 : 0;
    case RAR_MSG_NEED_PASSWORD: {
      const size_t turn = static_cast<size_t>(log->passwordQuestions++);
      if (log->passwords.empty()) return -1;
      const std::string& answer = log->passwords[std::min(turn, log->passwords.size() - 1)];
      std::snprintf(reinterpret_cast<char*>(p1), static_cast<size_t>(p2), "%s", answer.c_str());
      return 0;
    }
    default:
      return 0;
  }
}

// Opens an archive for extraction and hands the callback over afterwards,
// with RARSetCallback, as the program does.
inline void* OpenForExtraction(const std::string& path, CallbackLog* log) {
  const Library& rar = Library::Get();
  RarOpenArchiveDataEx open{};
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OPEN_EXTRACT;
  void* handle = rar.openEx(&open);
  EXPECT_EQ(open.OpenResult, RAR_SUCCESS) << path;
  if (handle != nullptr) rar.setCallback(handle, &Callback, reinterpret_cast<intptr_t>(log));
  return handle;
}

struct Entry {
  std::string name;  // with "/"
  uint64_t size = 0;
  uint64_t packedSize = 0;
  unsigned crc = 0;
  unsigned flags = 0;
  unsigned attributes = 0;
  int processed = RAR_SUCCESS;
};

struct Walk {
  unsigned openResult = RAR_SUCCESS;
  unsigned archiveFlags = 0;
  int end = RAR_SUCCESS;  // what ended the header loop
  std::vector<Entry> entries;

  const Entry* Find(const std::string& name) const {
    for (const Entry& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  }
};

// Opens, reads every header and processes each entry with `operation`
// (those `only` does not name are skipped, when it is given).
inline Walk WalkArchive(const std::string& archive, unsigned mode, int operation, CallbackLog* log,
                        const std::string& dest = "", const char* charset = nullptr,
                        const std::vector<std::string>& only = {}) {
  const Library& rar = Library::Get();
  Walk walk;
  RarOpenArchiveDataEx open{};
  open.ArcName = archive.c_str();
  open.OpenMode = mode;
  open.Callback = &Callback;
  open.UserData = reinterpret_cast<intptr_t>(log);
  open.HeaderCharset = charset;
  void* handle = rar.openEx(&open);
  walk.openResult = open.OpenResult;
  walk.archiveFlags = open.Flags;
  if (handle == nullptr) return walk;
  auto header = std::make_unique<RarHeaderDataEx>();
  while ((walk.end = rar.readHeaderEx(handle, header.get())) == RAR_SUCCESS) {
    Entry entry;
    entry.name = header->FileName;
    std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
    entry.size = header->UnpSize | (uint64_t{header->UnpSizeHigh} << 32);
    entry.packedSize = header->PackSize | (uint64_t{header->PackSizeHigh} << 32);
    entry.crc = header->FileCRC;
    entry.flags = header->Flags;
    entry.attributes = header->FileAttr;
    const bool wanted = only.empty() || std::find(only.begin(), only.end(), entry.name) != only.end();
    entry.processed = rar.process(handle, wanted ? operation : RAR_OP_SKIP,
                                  dest.empty() ? nullptr : const_cast<char*>(dest.c_str()), nullptr);
    walk.entries.push_back(entry);
  }
  EXPECT_EQ(rar.close(handle), RAR_SUCCESS);
  return walk;
}

// Every regular file below a folder (links not followed): relative name -> contents.
inline std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file() && !item.is_symlink())
      files[fs::relative(item.path(), folder).string()] = TestKit::ReadFile(item.path());
  return files;
}

inline std::string Public(const std::string& fixtures, const std::string& name) { return fixtures + "/rar/" + name; }

// ---- archives built here --------------------------------------------------------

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
};

inline std::string FileHeader5(const StoredFile5& file) {
  std::string fields;
  fields += Vint(2);  // file header
  fields += Vint(0x02 | (file.extra.empty() ? 0 : 0x01) | file.headerFlags);
  if (!file.extra.empty()) fields += Vint(file.extra.size());
  fields += Vint(file.data.size());
  fields += Vint(file.withCrc ? 0x04 : 0);  // file flags
  fields += Vint(file.data.size());
  fields += Vint(0100644);  // attributes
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

}  // namespace UnRarTest
