// What the RAR library's suites share: the library loaded by path with dlopen
// (as the program loads it by name), a callback that records what the
// library told and answers its questions from a script, a walk over every
// header and the files below a folder.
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
#include "RarTestArchives.h"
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

inline std::string Public(const std::string& fixtures, const std::string& name) { return fixtures + "/rar/" + name; }

}  // namespace UnRarTest
