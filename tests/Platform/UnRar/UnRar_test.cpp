// libunrar35.so loaded by path with dlopen, as the program loads it by name:
// listing against bsdtar, extraction and testing of the public samples,
// volume sets, encrypted entries and headers, and hand-built archives with
// hostile names, bad checksums and legacy 8-bit names.
#include "Platform/UnRar/UnRarApi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/OutsideLibraries.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;

struct UnRar {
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

  static const UnRar& Get() {
    static const UnRar library = Load();
    return library;
  }

 private:
  static UnRar Load() {
    static const TestKit::LoadedLibrary library(UNRAR_LIBRARY_PATH);
    UnRar l;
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
  std::string passwordAnswer;                          // "" refuses
  std::string volumeAnswer;                            // for missing volumes; "" refuses
  uint32_t dataCrc = 0;
  uint64_t dataBytes = 0;
  int64_t cancelAfter = -1;                            // bytes; -1 never
};

int Callback(unsigned message, intptr_t userData, intptr_t p1, intptr_t p2) {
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
    case RAR_MSG_NEED_PASSWORD:
      ++log->passwordQuestions;
      std::snprintf(reinterpret_cast<char*>(p1), static_cast<size_t>(p2), "%s", log->passwordAnswer.c_str());
      return log->passwordAnswer.empty() ? -1 : 0;
    default:
      return 0;
  }
}

struct Entry {
  std::string name;  // with "/"
  uint64_t size = 0;
  unsigned flags = 0;
  unsigned attributes = 0;
  int processed = RAR_SUCCESS;
};

struct Walk {
  unsigned openResult = RAR_SUCCESS;
  unsigned archiveFlags = 0;
  int end = RAR_SUCCESS;  // what ended the header loop
  std::vector<Entry> entries;
};

// Opens, reads every header and processes each entry with `operation`.
Walk WalkArchive(const std::string& archive, unsigned mode, int operation, CallbackLog* log,
                 const std::string& dest = "", const char* charset = nullptr) {
  const UnRar& rar = UnRar::Get();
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
    entry.flags = header->Flags;
    entry.attributes = header->FileAttr;
    entry.processed = rar.process(handle, operation, dest.empty() ? nullptr : const_cast<char*>(dest.c_str()), nullptr);
    walk.entries.push_back(entry);
  }
  EXPECT_EQ(rar.close(handle), RAR_SUCCESS);
  return walk;
}

std::string Sample(const std::string& fixtures, const std::string& name) {
  return fixtures + "/rar/sharpcompress/" + name;
}

// The payload of every sample: name -> (size, CRC-32).
const std::map<std::string, std::pair<uint64_t, uint32_t>> kPayload = {
    {"exe/test.exe", {45056, 0xcfb109c8u}},
    {"jpg/test.jpg", {40372, 0x088814e3u}},
    {"тест.txt", {15498, 0x9bd160fau}},
};

uint32_t FileCrc(const std::string& path) { return TestKit::Crc32Of(TestKit::ReadFile(path)); }

// ---- listing --------------------------------------------------------------------

// Name and size of every entry as bsdtar lists them.
std::set<std::pair<std::string, uint64_t>> BsdtarListing(const std::string& archive) {
  const auto listed = TestKit::RunTool({"bsdtar", "-tvf", archive});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  std::set<std::pair<std::string, uint64_t>> result;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string mode, links, owner, group, month, day, yearOrTime, name;
    uint64_t size = 0;
    fields >> mode >> links >> owner >> group >> size >> month >> day >> yearOrTime;
    std::getline(fields >> std::ws, name);
    while (!name.empty() && name.back() == '/') name.pop_back();
    result.insert({name, size});
  }
  return result;
}

TEST(UnRarListing, NamesAndSizesAgreeWithBsdtar) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("bsdtar");
  for (const char* name : {"Rar15.rar", "Rar2.rar", "Rar4.rar", "Rar5.rar", "Rar5.solid.rar",
                           "Rar.encrypted_filesOnly.rar"}) {
    SCOPED_TRACE(name);
    CallbackLog log;
    const Walk walk = WalkArchive(Sample(fixtures, name), RAR_OPEN_LIST, RAR_OP_SKIP, &log);
    ASSERT_EQ(walk.openResult, RAR_SUCCESS);
    EXPECT_EQ(walk.end, RAR_END_ARCHIVE);
    std::set<std::pair<std::string, uint64_t>> ours;
    for (const Entry& e : walk.entries) {
      ours.insert({e.name, e.size});
      EXPECT_EQ((e.attributes & 0x10) != 0, (e.flags & RAR_ENTRY_DIRECTORY) != 0) << e.name;
    }
    EXPECT_EQ(ours, BsdtarListing(Sample(fixtures, name)));
    EXPECT_EQ(walk.entries.size(), ours.size());
  }
}

TEST(UnRarListing, FieldsComeFromTheHeadersWhereKnown) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const UnRar& rar = UnRar::Get();
  for (const auto& [name, version] : {std::pair{"Rar4.rar", 29u}, std::pair{"Rar5.rar", 50u}}) {
    RarOpenArchiveData open{};
    const std::string path = Sample(fixtures, name);
    open.ArcName = path.c_str();
    void* handle = rar.open(&open);
    ASSERT_NE(handle, nullptr) << name;
    RarHeaderData header{};
    ASSERT_EQ(rar.readHeader(handle, &header), RAR_SUCCESS);
    EXPECT_LT(header.PackSize, 45056u);
    EXPECT_GT(header.PackSize, 0u);
    EXPECT_EQ(header.FileCRC, 0xcfb109c8u);
    EXPECT_GE(header.Method, 0x31u);  // compressed
    EXPECT_LE(header.Method, 0x35u);
    EXPECT_EQ(header.HostOS, RAR_UNKNOWN);  // FileAttr is given in the DOS form instead
    EXPECT_EQ(header.UnpVer, version);
    EXPECT_EQ(std::string(header.FileName), "exe\\test.exe");
    EXPECT_EQ(header.UnpSize, 45056u);
    EXPECT_NE(header.FileTime, 0u);
    rar.close(handle);
  }
}

TEST(UnRarListing, SplitEntryHasNoPackedSizeOrCrcBeforeItsLastVolumeIsRead) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const UnRar& rar = UnRar::Get();
  const std::string path = Sample(fixtures, "Rar4.multi.part01.rar");
  RarOpenArchiveDataEx open{};
  open.ArcName = path.c_str();
  void* handle = rar.openEx(&open);
  ASSERT_NE(handle, nullptr);
  auto header = std::make_unique<RarHeaderDataEx>();
  ASSERT_EQ(rar.readHeaderEx(handle, header.get()), RAR_SUCCESS);
  EXPECT_EQ(std::string(header->FileName), "exe\\test.exe");
  EXPECT_EQ(header->PackSize, RAR_UNKNOWN);
  EXPECT_EQ(header->PackSizeHigh, RAR_UNKNOWN);
  EXPECT_EQ(header->FileCRC, RAR_UNKNOWN);
  EXPECT_EQ(header->Flags & (RAR_ENTRY_SPLIT_BEFORE | RAR_ENTRY_SPLIT_AFTER), 0u);  // one entry
  rar.close(handle);
}

TEST(UnRarListing, WideNamesAndTheWideArchiveName) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const UnRar& rar = UnRar::Get();
  const std::string path = Sample(fixtures, "Rar5.rar");
  std::wstring widePath(path.begin(), path.end());
  RarOpenArchiveDataEx open{};
  open.ArcNameW = widePath.c_str();
  void* handle = rar.openEx(&open);
  ASSERT_NE(handle, nullptr);
  auto header = std::make_unique<RarHeaderDataEx>();
  std::vector<std::wstring> names;
  while (rar.readHeaderEx(handle, header.get()) == RAR_SUCCESS) names.push_back(header->FileNameW);
  rar.close(handle);
  EXPECT_NE(std::find(names.begin(), names.end(), L"\x0442\x0435\x0441\x0442.txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), L"jpg\\test.jpg"), names.end());
}

TEST(UnRarListing, OpenFailuresSayWhy) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("plain.rar"), "this is not an archive at all");
  CallbackLog log;
  EXPECT_EQ(WalkArchive(dir.file("missing.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log).openResult, RAR_OPEN_ERROR);
  EXPECT_EQ(WalkArchive(dir.file("plain.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log).openResult, RAR_BAD_ARCHIVE);
  EXPECT_EQ(WalkArchive(dir.path(), RAR_OPEN_LIST, RAR_OP_SKIP, &log).openResult, RAR_OPEN_ERROR);
}

// ---- extraction and testing --------------------------------------------------------

void ExpectPayloadIn(const std::string& dest) {
  for (const auto& [name, expected] : kPayload) {
    const std::string path = dest + "/" + name;
    ASSERT_TRUE(fs::exists(path)) << name;
    EXPECT_EQ(fs::file_size(path), expected.first) << name;
    EXPECT_EQ(FileCrc(path), expected.second) << name;
  }
}

TEST(UnRarExtraction, ExtractsRar4AndRar5SamplesByteForByte) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar4.rar", "Rar5.rar", "Rar5.solid.rar"}) {
    SCOPED_TRACE(name);
    TestKit::TempDir dest;
    CallbackLog log;
    const Walk walk = WalkArchive(Sample(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
    for (const Entry& e : walk.entries) EXPECT_EQ(e.processed, RAR_SUCCESS) << e.name;
    ExpectPayloadIn(dest.path());
    EXPECT_EQ(log.dataBytes, 45056u + 40372u + 15498u);  // every block went through the callback
    // No temporary file is left beside the output.
    for (const auto& item : fs::recursive_directory_iterator(dest.path()))
      EXPECT_EQ(item.path().filename().string().rfind(".MF", 0), std::string::npos) << item.path();
  }
}

// Every regular file below a folder: relative name -> contents.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) files[fs::relative(item.path(), folder).string()] = TestKit::ReadFile(item.path());
  return files;
}

TEST(UnRarExtraction, SameFilesAsBsdtarExtracts) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("bsdtar");
  for (const char* name : {"Rar4.rar", "Rar5.rar", "Rar5.solid.rar"}) {
    SCOPED_TRACE(name);
    TestKit::TempDir ours, peer;
    CallbackLog log;
    WalkArchive(Sample(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, ours.path());
    const auto extracted = TestKit::RunTool({"bsdtar", "-xf", Sample(fixtures, name), "-C", peer.path()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    const auto ourFiles = FilesBelow(ours.path());
    EXPECT_EQ(ourFiles.size(), 3u);
    EXPECT_TRUE(ourFiles == FilesBelow(peer.path()));
  }
}

TEST(UnRarExtraction, TestingPassesTheDataThroughTheCallbacks) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const UnRar& rar = UnRar::Get();
  const std::string path = Sample(fixtures, "Rar5.rar");
  RarOpenArchiveDataEx open{};
  open.ArcName = path.c_str();
  open.OpenMode = RAR_OPEN_EXTRACT;
  void* handle = rar.openEx(&open);
  ASSERT_NE(handle, nullptr);
  CallbackLog log;
  rar.setCallback(handle, &Callback, reinterpret_cast<intptr_t>(&log));
  static uint64_t processedBytes = 0;
  processedBytes = 0;
  rar.setProcessData(handle, [](unsigned char*, int length) {
    processedBytes += static_cast<uint64_t>(length);
    return 1;
  });
  auto header = std::make_unique<RarHeaderDataEx>();
  while (rar.readHeaderEx(handle, header.get()) == RAR_SUCCESS) {
    log.dataCrc = 0;
    log.dataBytes = 0;
    ASSERT_EQ(rar.processW(handle, RAR_OP_TEST, nullptr, nullptr), RAR_SUCCESS);
    std::string name = header->FileName;
    std::replace(name.begin(), name.end(), '\\', '/');
    const auto expected = kPayload.find(name);
    if (expected == kPayload.end()) continue;
    EXPECT_EQ(log.dataBytes, expected->second.first) << name;
    EXPECT_EQ(log.dataCrc, expected->second.second) << name;
  }
  rar.close(handle);
  EXPECT_EQ(processedBytes, 45056u + 40372u + 15498u);
}

TEST(UnRarExtraction, CancelledEntryLeavesNoFile) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dest;
  CallbackLog log;
  log.cancelAfter = 1000;
  const Walk walk = WalkArchive(Sample(fixtures, "Rar4.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
  ASSERT_FALSE(walk.entries.empty());
  EXPECT_EQ(walk.entries[0].processed, RAR_UNKNOWN_ERROR);
  EXPECT_FALSE(fs::exists(dest.file("exe/test.exe")));
}

TEST(UnRarExtraction, MethodsBeforeRar29AreUnsupportedNotDamaged) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar15.rar", "Rar2.rar"}) {
    TestKit::TempDir dest;
    CallbackLog log;
    const Walk walk = WalkArchive(Sample(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
    int files = 0;
    for (const Entry& e : walk.entries) {
      if (e.flags & RAR_ENTRY_DIRECTORY) continue;
      ++files;
      EXPECT_EQ(e.processed, RAR_UNKNOWN_FORMAT) << name << " " << e.name;
      EXPECT_FALSE(fs::exists(dest.path() + "/" + e.name)) << e.name;
    }
    EXPECT_EQ(files, 3) << name;
  }
}

// ---- volume sets ---------------------------------------------------------------------

TEST(UnRarVolumes, SetIsReadAcrossItsVolumesWhichAreAnnounced) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dest;
  CallbackLog log;
  const Walk walk =
      WalkArchive(Sample(fixtures, "Rar4.multi.part01.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
  EXPECT_TRUE(walk.archiveFlags & RAR_ARCHIVE_VOLUME);
  EXPECT_TRUE(walk.archiveFlags & RAR_ARCHIVE_FIRST_VOLUME);
  EXPECT_EQ(walk.end, RAR_END_ARCHIVE);
  EXPECT_EQ(walk.entries.size(), 5u);
  ExpectPayloadIn(dest.path());
  std::vector<std::pair<std::string, int>> expected;
  for (int part = 2; part <= 7; ++part)
    expected.push_back({"Rar4.multi.part0" + std::to_string(part) + ".rar", RAR_VOLUME_NOTIFY});
  EXPECT_EQ(log.volumes, expected);
}

TEST(UnRarVolumes, MissingVolumeIsAskedForAndMayBeNamedOrRefused) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  for (int part = 1; part <= 7; ++part) {
    const std::string name = "Rar4.multi.part0" + std::to_string(part) + ".rar";
    // The fourth volume is kept under another name.
    fs::copy_file(Sample(fixtures, name), dir.file(part == 4 ? "moved-volume.bin" : name));
  }
  CallbackLog refused;
  const Walk stopped = WalkArchive(dir.file("Rar4.multi.part01.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &refused);
  ASSERT_EQ(refused.volumes.size(), 3u);
  EXPECT_EQ(refused.volumes[2], std::make_pair(std::string("Rar4.multi.part04.rar"), int(RAR_VOLUME_ASK)));
  EXPECT_NE(stopped.end, RAR_SUCCESS);
  EXPECT_LT(stopped.entries.size(), 5u);

  CallbackLog named;
  named.volumeAnswer = dir.file("moved-volume.bin");
  TestKit::TempDir dest;
  const Walk walk =
      WalkArchive(dir.file("Rar4.multi.part01.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &named, dest.path());
  EXPECT_EQ(walk.end, RAR_END_ARCHIVE);
  EXPECT_EQ(walk.entries.size(), 5u);
  ExpectPayloadIn(dest.path());
}

// ---- encryption ----------------------------------------------------------------------------

TEST(UnRarEncryption, EncryptedEntriesAreFlaggedAndNotDecoded) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar.encrypted_filesOnly.rar", "Rar5.encrypted_filesOnly.rar"}) {
    SCOPED_TRACE(name);
    TestKit::TempDir dest;
    CallbackLog refusing;
    const Walk refused = WalkArchive(Sample(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &refusing, dest.path());
    int encrypted = 0;
    for (const Entry& e : refused.entries) {
      if (!(e.flags & RAR_ENTRY_ENCRYPTED)) continue;
      ++encrypted;
      EXPECT_EQ(e.processed, RAR_MISSING_PASSWORD) << e.name;
    }
    EXPECT_EQ(encrypted, 3);
    EXPECT_GE(refusing.passwordQuestions, 1);

    CallbackLog answering;
    answering.passwordAnswer = "test";
    const Walk answered = WalkArchive(Sample(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_TEST, &answering);
    for (const Entry& e : answered.entries)
      if (e.flags & RAR_ENTRY_ENCRYPTED) {
        EXPECT_EQ(e.processed, RAR_UNKNOWN_FORMAT) << e.name;
      }
    EXPECT_EQ(answering.passwordQuestions, 1);  // asked once, then kept
    for (const auto& [payload, expected] : kPayload) EXPECT_FALSE(fs::exists(dest.path() + "/" + payload));
  }
}

TEST(UnRarEncryption, EncryptedHeadersOpenButCannotBeListed) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar.encrypted_filesAndHeader.rar", "Rar5.encrypted_filesAndHeader.rar"}) {
    CallbackLog log;
    const Walk walk = WalkArchive(Sample(fixtures, name), RAR_OPEN_LIST, RAR_OP_SKIP, &log);
    EXPECT_EQ(walk.openResult, RAR_SUCCESS) << name;
    EXPECT_TRUE(walk.archiveFlags & RAR_ARCHIVE_ENCRYPTED_HEADERS) << name;
    EXPECT_EQ(walk.end, RAR_MISSING_PASSWORD) << name;
    EXPECT_TRUE(walk.entries.empty()) << name;
  }
}

// ---- hand-built archives -------------------------------------------------------------------

void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A RAR 1.5-4 block: its CRC (low half of the CRC-32 of what follows it).
std::string Block(const std::string& body) {
  std::string block;
  Put16(block, crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())) & 0xFFFF);
  return block + body;
}

struct StoredFile {
  std::string name;  // stored bytes
  std::string data;
  uint32_t crc = 0;  // 0: the right one
};

// A RAR 1.5-4 archive of stored files from a Unix host.
std::string StoredRar4(const std::vector<StoredFile>& files) {
  std::string archive("Rar!\x1A\x07\x00", 7);
  std::string main;
  main += '\x73';
  Put16(main, 0);
  Put16(main, 13);
  main += std::string(6, '\0');
  archive += Block(main);
  for (const StoredFile& file : files) {
    std::string header;
    header += '\x74';
    Put16(header, 0x8000);  // data follows
    Put16(header, static_cast<unsigned>(32 + file.name.size()));
    Put32(header, static_cast<uint32_t>(file.data.size()));
    Put32(header, static_cast<uint32_t>(file.data.size()));
    header += '\x03';       // Unix
    Put32(header, file.crc != 0 ? file.crc : TestKit::Crc32Of(file.data));
    Put32(header, (44u << 25) | (1u << 21) | (2u << 16));  // 2024-01-02
    header += '\x14';       // version 2.0
    header += '\x30';       // stored
    Put16(header, static_cast<unsigned>(file.name.size()));
    Put32(header, 0100644);
    header += file.name;
    archive += Block(header) + file.data;
  }
  std::string end;
  end += '\x7B';
  Put16(end, 0x4000);
  Put16(end, 7);
  return archive + Block(end);
}

TEST(UnRarSafety, NamesThatLeaveTheDestinationAreRefused) {
  TestKit::TempDir dir;
  const std::string outside = "mofra-unrar-escape-" + std::to_string(::getpid()) + ".txt";
  TestKit::WriteFile(dir.file("h.rar"), StoredRar4({{"../" + outside, "escaped"},
                                                    {"/tmp/" + outside, "absolute"},
                                                    {"sub/../../" + outside, "climbed"},
                                                    {"good/ok.txt", "kept"}}));
  fs::create_directories(dir.file("dest"));
  CallbackLog log;
  const Walk walk = WalkArchive(dir.file("h.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dir.file("dest"));
  ASSERT_EQ(walk.entries.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(walk.entries[i].processed, RAR_CREATE_ERROR) << walk.entries[i].name;
  EXPECT_EQ(walk.entries[3].processed, RAR_SUCCESS);
  EXPECT_EQ(TestKit::ReadFile(dir.file("dest/good/ok.txt")), "kept");
  EXPECT_FALSE(fs::exists(dir.file(outside)));
  EXPECT_FALSE(fs::exists("/tmp/" + outside));
  EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / outside));
}

TEST(UnRarSafety, ChecksumMismatchIsAnErrorAndLeavesNoFile) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("c.rar"), StoredRar4({{"bad.txt", "some stored data", 0x12345678u},
                                                    {"next.txt", "after the bad one"}}));
  CallbackLog log;
  const Walk walk = WalkArchive(dir.file("c.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dir.file("out"));
  ASSERT_EQ(walk.entries.size(), 2u);
  EXPECT_EQ(walk.entries[0].processed, RAR_BAD_DATA);
  EXPECT_FALSE(fs::exists(dir.file("out/bad.txt")));
  EXPECT_EQ(walk.entries[1].processed, RAR_SUCCESS);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/next.txt")), "after the bad one");
}

TEST(UnRarNames, EightBitNamesAreReadInTheHeaderCharset) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("k.rar"), StoredRar4({{"\xC7\xD1\xB1\xDB.txt", "korean"}}));
  CallbackLog log;
  const Walk byDefault = WalkArchive(dir.file("k.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log);
  ASSERT_EQ(byDefault.entries.size(), 1u);
  EXPECT_EQ(byDefault.entries[0].name, "한글.txt");
  const Walk latin = WalkArchive(dir.file("k.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log, "", "ISO-8859-1");
  ASSERT_EQ(latin.entries.size(), 1u);
  EXPECT_EQ(latin.entries[0].name, "\u00C7\u00D1\u00B1\u00DB.txt");
}

TEST(UnRarLibrary, ExportsOnlyItsInterface) {
  MOFRA_REQUIRE_TOOL("nm");
  EXPECT_EQ(TestKit::ExportedNames(UNRAR_LIBRARY_PATH),
            (std::set<std::string>{"RARCloseArchive", "RAROpenArchive", "RAROpenArchiveEx", "RARProcessFile",
                                   "RARProcessFileW", "RARReadHeader", "RARReadHeaderEx", "RARSetCallback",
                                   "RARSetChangeVolProc", "RARSetPassword", "RARSetProcessDataProc"}));
  EXPECT_EQ(fs::path(UNRAR_LIBRARY_PATH).filename().string(), Platform::kUnRarLibraryFile);
}

}  // namespace
