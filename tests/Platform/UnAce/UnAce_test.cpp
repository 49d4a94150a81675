// libunacev2.so loaded by path with dlopen, as the program loads it by name:
// the public samples (stored, split over two volumes, compressed and
// encrypted ones), the callback protocol, the name lists, and hand-built
// archives with hostile names, bad checksums and damaged headers.
#include "Platform/UnAce/UnAceApi.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/OutsideLibraries.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;

struct UnAce {
  decltype(&ACEInitDll) init = nullptr;
  decltype(&ACEReadArchiveData) readArchiveData = nullptr;
  decltype(&ACEList) list = nullptr;
  decltype(&ACETest) test = nullptr;
  decltype(&ACEExtract) extract = nullptr;

  static const UnAce& Get() {
    static const UnAce library = Load();
    return library;
  }

 private:
  static UnAce Load() {
    static const TestKit::LoadedLibrary library(UNACE_LIBRARY_PATH);
    UnAce l;
    library.Bind(l.init, "ACEInitDll");
    library.Bind(l.readArchiveData, "ACEReadArchiveData");
    library.Bind(l.list, "ACEList");
    library.Bind(l.test, "ACETest");
    library.Bind(l.extract, "ACEExtract");
    return l;
  }
};

// What the callbacks saw in one run, and how they answer.
struct Recorder {
  struct EntryRecord {
    std::string name;
    uint32_t method = 0;
    uint64_t size = 0;
    uint32_t dataCrc = 0;  // of the blocks passed
    uint64_t dataBytes = 0;
    int verdict = -1;      // -1: no check record
  };
  std::vector<EntryRecord> entries;
  std::vector<std::pair<int, std::string>> errors;
  std::vector<std::pair<std::string, uint32_t>> volumeRequests;  // expected name, number
  std::vector<std::string> overwriteRequests;
  std::vector<uint32_t> infos;
  int errorAnswer = ACE_ANSWER_SKIP;
  int overwriteAnswer = ACE_ANSWER_OK;
  std::string volumeAnswer;   // empty: take the expected name; "-": not there
  int startAnswer = ACE_ANSWER_OK;
};

Recorder* recorder = nullptr;

int OnInfo(AceGlobalRecord* record) {
  recorder->infos.push_back(record->Code);
  return ACE_ANSWER_OK;
}

int OnError(AceGlobalRecord* record) {
  recorder->errors.emplace_back(static_cast<int>(record->Code), record->Text != nullptr ? record->Text : "");
  return recorder->errorAnswer;
}

int OnState(AceStateRecord* record) {
  auto& entries = recorder->entries;
  switch (record->Kind) {
    case ACE_KIND_FILE:
      EXPECT_EQ(record->Code, ACE_STATE_FILE_START);
      entries.push_back({record->FileData->SourceFileName, record->FileData->Method, record->FileData->Size});
      return recorder->startAnswer;
    case ACE_KIND_PROGRESS:
      EXPECT_FALSE(entries.empty());
      entries.back().dataCrc = crc32(entries.back().dataCrc, record->ProgressData->Address, record->ProgressData->Size);
      entries.back().dataBytes += record->ProgressData->Size;
      EXPECT_EQ(record->ProgressData->FileProcessedSize, entries.back().dataBytes);
      return ACE_ANSWER_OK;
    case ACE_KIND_CRC_CHECK:
      EXPECT_FALSE(entries.empty());
      entries.back().verdict = record->CrcOk != 0 ? 1 : 0;
      return ACE_ANSWER_OK;
    default:
      return ACE_ANSWER_OK;
  }
}

int OnRequest(AceRequestRecord* record) {
  if (record->Kind == ACE_KIND_ARCHIVE && record->Code == ACE_REQUEST_NEXT_VOLUME) {
    recorder->volumeRequests.emplace_back(fs::path(record->VolumeData->NextVolumeName).filename().string(),
                                          record->VolumeData->VolumeNumber);
    if (recorder->volumeAnswer == "-") return ACE_ANSWER_SKIP;
    if (!recorder->volumeAnswer.empty())
      std::snprintf(record->VolumeData->NextVolumeName, ACE_VOLUME_NAME_SIZE, "%s", recorder->volumeAnswer.c_str());
    return ACE_ANSWER_OK;
  }
  if (record->Kind == ACE_KIND_FILE && record->Code == ACE_REQUEST_OVERWRITE) {
    recorder->overwriteRequests.push_back(record->FileData->DestinationFileName);
    return recorder->overwriteAnswer;
  }
  return ACE_ANSWER_CANCEL;
}

class UnAceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder = &log;
    AceGlobalData global{};
    global.MaxArchiveTestBytes = 0x1FFFF;
    global.MaxFileListSize = 0x2FFFF;
    global.InfoCallback = &OnInfo;
    global.ErrorCallback = &OnError;
    global.StateCallback = &OnState;
    global.RequestCallback = &OnRequest;
    ASSERT_EQ(UnAce::Get().init(&global), ACE_ERROR_NONE);
  }
  void TearDown() override { recorder = nullptr; }

  int Extract(const std::string& archive, const std::string& dest, const char* files = "*",
              bool excludePath = false, const char* exclude = "") {
    AceExtractData data{};
    data.Files = {"", files, exclude, -1};
    data.DestinationDir = dest.c_str();
    data.ExcludePath = excludePath ? -1 : 0;
    return UnAce::Get().extract(archive.c_str(), &data);
  }
  int Test(const std::string& archive, const char* files = "*", int32_t fullMatch = -1) {
    AceTestData data{};
    data.Files = {"", files, "", fullMatch};
    return UnAce::Get().test(archive.c_str(), &data);
  }
  std::map<std::string, Recorder::EntryRecord> EntriesByName() const {
    std::map<std::string, Recorder::EntryRecord> byName;
    for (const auto& e : log.entries) byName[e.name] = e;
    return byName;
  }

  Recorder log;
};

// The payload of the samples: name -> (size, CRC-32).
const std::map<std::string, std::pair<uint64_t, uint32_t>> kPayload = {
    {"exe\\test.exe", {45056, 0xcfb109c8u}},
    {"jpg\\test.jpg", {40372, 0x088814e3u}},
};
constexpr uint32_t kTextCrc = 0x9bd160fau;
constexpr uint64_t kTextSize = 15498;

std::string Sample(const std::string& fixtures, const std::string& name) { return fixtures + "/ace/" + name; }
uint32_t FileCrc(const std::string& path) { return TestKit::Crc32Of(TestKit::ReadFile(path)); }

// ---- the public samples ---------------------------------------------------------------

TEST_F(UnAceTest, ExtractsStoredEntriesByteForByte) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dest;
  EXPECT_EQ(Extract(Sample(fixtures, "sharpcompress/Ace.store.ace"), dest.path()), ACE_ERROR_NONE);
  EXPECT_TRUE(log.errors.empty());
  ASSERT_EQ(log.entries.size(), 5u);  // two folders, three files
  for (const auto& e : log.entries) EXPECT_EQ(e.verdict, 1) << e.name;
  for (const auto& [name, expected] : kPayload) {
    std::string local = name;
    std::replace(local.begin(), local.end(), '\\', '/');
    EXPECT_EQ(fs::file_size(dest.path() + "/" + local), expected.first) << name;
    EXPECT_EQ(FileCrc(dest.path() + "/" + local), expected.second) << name;
  }
  EXPECT_EQ(FileCrc(dest.file("Tect.txt.txt")), kTextCrc);
  EXPECT_EQ(log.infos.front(), ACE_INFO_ARCHIVE_START);
  EXPECT_EQ(log.infos.back(), ACE_INFO_ARCHIVE_END);
  for (const auto& item : fs::recursive_directory_iterator(dest.path()))
    EXPECT_EQ(item.path().filename().string().rfind(".MF", 0), std::string::npos) << item.path();
}

TEST_F(UnAceTest, SmallArchiveWithAFolderEntry) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dest;
  EXPECT_EQ(Extract(Sample(fixtures, "patool/t.ace"), dest.path()), ACE_ERROR_NONE);
  EXPECT_EQ(TestKit::ReadFile(dest.file("t/t.txt")), "42");
  // Without stored folders the file lands in the destination itself.
  TestKit::TempDir flat;
  EXPECT_EQ(Extract(Sample(fixtures, "patool/t.ace"), flat.path(), "*", /*excludePath=*/true), ACE_ERROR_NONE);
  EXPECT_EQ(TestKit::ReadFile(flat.file("t.txt")), "42");
  EXPECT_FALSE(fs::exists(flat.file("t")));
}

TEST_F(UnAceTest, TestingPassesEveryBlockThroughTheProgressCallback) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  EXPECT_EQ(Test(Sample(fixtures, "sharpcompress/Ace.store.ace")), ACE_ERROR_NONE);
  const auto byName = EntriesByName();
  for (const auto& [name, expected] : kPayload) {
    ASSERT_TRUE(byName.count(name)) << name;
    EXPECT_EQ(byName.at(name).dataBytes, expected.first) << name;
    EXPECT_EQ(byName.at(name).dataCrc, expected.second) << name;
    EXPECT_EQ(byName.at(name).verdict, 1) << name;
  }
}

TEST_F(UnAceTest, ArchiveDataOfEachVolume) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  AceArchiveData first{}, second{};
  ASSERT_EQ(UnAce::Get().readArchiveData(Sample(fixtures, "sharpcompress/Ace.store.split.ace").c_str(), &first),
            ACE_ERROR_NONE);
  ASSERT_EQ(UnAce::Get().readArchiveData(Sample(fixtures, "sharpcompress/Ace.store.split.c00").c_str(), &second),
            ACE_ERROR_NONE);
  EXPECT_TRUE(first.Flags & ACE_ARCHIVE_MULTIVOLUME);
  EXPECT_EQ(first.VolumeNumber, 0u);
  EXPECT_EQ(second.VolumeNumber, 1u);
  EXPECT_EQ(first.VersionExtract, 20u);
  AceArchiveData none{};
  EXPECT_EQ(UnAce::Get().readArchiveData("/nonexistent/x.ace", &none), ACE_ERROR_OPEN);
}

TEST_F(UnAceTest, SplitEntryIsReadAcrossTheVolumeTheCallbackNames) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dest;
  EXPECT_EQ(Extract(Sample(fixtures, "sharpcompress/Ace.store.split.ace"), dest.path()), ACE_ERROR_NONE);
  EXPECT_EQ(log.volumeRequests, (std::vector<std::pair<std::string, uint32_t>>{{"Ace.store.split.c00", 1}}));
  EXPECT_EQ(FileCrc(dest.file("jpg/test.jpg")), 0x088814e3u);
  EXPECT_EQ(FileCrc(dest.file("exe/test.exe")), 0xcfb109c8u);
  EXPECT_EQ(FileCrc(dest.file("Tect.txt")), kTextCrc);  // in the second volume
  EXPECT_EQ(log.entries.size(), 5u);
  for (const auto& e : log.entries) EXPECT_EQ(e.verdict, 1) << e.name;
}

TEST_F(UnAceTest, MissingVolumeFailsTheSplitEntryOnly) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  fs::copy_file(Sample(fixtures, "sharpcompress/Ace.store.split.ace"), dir.file("set.ace"));
  fs::copy_file(Sample(fixtures, "sharpcompress/Ace.store.split.c00"), dir.file("elsewhere.bin"));
  log.volumeAnswer = "-";
  TestKit::TempDir dest;
  EXPECT_EQ(Extract(dir.file("set.ace"), dest.path()), ACE_ERROR_VOLUME);
  EXPECT_EQ(log.volumeRequests.size(), 1u);
  EXPECT_EQ(log.volumeRequests[0].first, "set.c00");
  EXPECT_FALSE(fs::exists(dest.file("jpg/test.jpg")));
  EXPECT_EQ(FileCrc(dest.file("exe/test.exe")), 0xcfb109c8u);
  EXPECT_EQ(EntriesByName().at("jpg\\test.jpg").verdict, 0);

  // Named by the callback, the volume is found under any name.
  Recorder named;
  recorder = &named;
  named.volumeAnswer = dir.file("elsewhere.bin");
  TestKit::TempDir dest2;
  EXPECT_EQ(Extract(dir.file("set.ace"), dest2.path()), ACE_ERROR_NONE);
  EXPECT_EQ(FileCrc(dest2.file("jpg/test.jpg")), 0x088814e3u);
  EXPECT_EQ(FileCrc(dest2.file("Tect.txt")), kTextCrc);
}

TEST_F(UnAceTest, VolumeNumberTooLongForANumberNamesNoNextVolume) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  fs::copy_file(Sample(fixtures, "sharpcompress/Ace.store.split.ace"), dir.file("set.99999999999"));
  log.volumeAnswer = "-";
  EXPECT_EQ(Test(dir.file("set.99999999999")), ACE_ERROR_VOLUME);
  ASSERT_EQ(log.volumeRequests.size(), 1u);
  EXPECT_EQ(log.volumeRequests[0].first, "");
}

TEST_F(UnAceTest, CompressedAndEncryptedEntriesReportMethodNotSupported) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Ace.method1.ace", "Ace.method2.ace", "Ace.method1-solid.ace", "Ace.method2-solid.ace",
                           "Ace.encrypted.ace"}) {
    SCOPED_TRACE(name);
    Recorder run;
    recorder = &run;
    TestKit::TempDir dest;
    EXPECT_EQ(Extract(Sample(fixtures, std::string("sharpcompress/") + name), dest.path()),
              ACE_ERROR_UNSUPPORTED_METHOD);
    ASSERT_EQ(run.errors.size(), 3u);
    for (const auto& [code, text] : run.errors) {
      EXPECT_EQ(code, ACE_ERROR_UNSUPPORTED_METHOD);
      EXPECT_NE(text.find("not supported"), std::string::npos) << text;
    }
    for (const auto& e : run.entries) {
      const bool folder = e.name == "exe" || e.name == "jpg";
      EXPECT_EQ(e.verdict, folder ? 1 : 0) << e.name;
    }
    EXPECT_TRUE(fs::is_directory(dest.file("exe")));
    EXPECT_FALSE(fs::exists(dest.file("exe/test.exe")));
  }
}

TEST_F(UnAceTest, ErrorCallbackCanCancelTheRun) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  log.errorAnswer = ACE_ANSWER_CANCEL;
  EXPECT_EQ(Test(Sample(fixtures, "sharpcompress/Ace.method2.ace")), ACE_ERROR_USER);
  EXPECT_EQ(log.errors.size(), 1u);
}

TEST_F(UnAceTest, NameListsSelectEntries) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = Sample(fixtures, "sharpcompress/Ace.store.ace");
  struct Case {
    const char* files;
    int32_t fullMatch;
    std::set<std::string> started;
  } const cases[] = {
      {"jpg\\*", -1, {"jpg\\test.jpg"}},
      {"JPG\\TEST.JPG\rexe", -1, {"jpg\\test.jpg", "exe"}},
      {"test.exe", -1, {}},
      {"test.exe", 0, {"exe\\test.exe"}},
      {"*.txt\n*.exe", -1, {"Tect.txt.txt", "exe\\test.exe"}},
  };
  for (const Case& c : cases) {
    Recorder run;
    recorder = &run;
    EXPECT_EQ(Test(archive, c.files, c.fullMatch), ACE_ERROR_NONE) << c.files;
    std::set<std::string> started;
    for (const auto& e : run.entries) started.insert(e.name);
    EXPECT_EQ(started, c.started) << c.files;
  }
  Recorder excluded;
  recorder = &excluded;
  TestKit::TempDir dest;
  EXPECT_EQ(Extract(archive, dest.path(), "*", false, "*.exe\r*.jpg"), ACE_ERROR_NONE);
  EXPECT_FALSE(fs::exists(dest.file("exe/test.exe")));
  EXPECT_FALSE(fs::exists(dest.file("jpg/test.jpg")));
  EXPECT_TRUE(fs::exists(dest.file("Tect.txt.txt")));
}

TEST_F(UnAceTest, ListingReportsEntriesWithoutData) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  AceListData data{};
  data.Files = {"", "*", "", -1};
  EXPECT_EQ(UnAce::Get().list(Sample(fixtures, "sharpcompress/Ace.method2.ace").c_str(), &data), ACE_ERROR_NONE);
  ASSERT_EQ(log.entries.size(), 5u);
  EXPECT_TRUE(log.errors.empty());  // listing does not decode
  const auto byName = EntriesByName();
  EXPECT_EQ(byName.at("exe\\test.exe").size, 45056u);
  EXPECT_EQ(byName.at("exe\\test.exe").method, 2u);
  EXPECT_EQ(byName.at("exe\\test.exe").dataBytes, 0u);
}

// ---- hand-built archives ------------------------------------------------------------

void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A header: its CRC-16 (the low half of the inverted CRC-32 of the body),
// the body's size, the body.
std::string Header(const std::string& body) {
  std::string header;
  Put16(header, ~crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())) & 0xFFFF);
  Put16(header, static_cast<unsigned>(body.size()));
  return header + body;
}

struct StoredFile {
  std::string name;
  std::string data;
  uint32_t attributes = 0x20;
  bool wrongCrc = false;
};

std::string StoredAce(const std::vector<StoredFile>& files) {
  std::string main;
  main += '\0';
  Put16(main, 0);
  main += "**ACE**";
  main += '\x14';
  main += '\x14';
  main += '\x02';
  main += '\0';
  Put32(main, (44u << 25) | (1u << 21) | (2u << 16));
  main += std::string(8, '\0');
  main += '\0';  // no creator text
  std::string archive = Header(main);
  for (const StoredFile& file : files) {
    std::string body;
    body += '\x01';
    Put16(body, 0x0001);
    Put32(body, static_cast<uint32_t>(file.data.size()));
    Put32(body, static_cast<uint32_t>(file.data.size()));
    Put32(body, (44u << 25) | (1u << 21) | (2u << 16));
    Put32(body, file.attributes);
    const uint32_t crc = TestKit::Crc32Of(file.data) ^ (file.wrongCrc ? 0x1u : 0u);
    Put32(body, ~crc);
    body += std::string(6, '\0');  // stored, quality, parameter, reserved
    Put16(body, static_cast<unsigned>(file.name.size()));
    body += file.name;
    archive += Header(body) + file.data;
  }
  return archive;
}

TEST_F(UnAceTest, NamesThatLeaveTheDestinationAreRefused) {
  TestKit::TempDir dir;
  const std::string outside = "mofra-unace-escape-" + std::to_string(::getpid()) + ".txt";
  TestKit::WriteFile(dir.file("h.ace"), StoredAce({{"..\\" + outside, "escaped"},
                                                  {"/tmp/" + outside, "absolute"},
                                                  {"sub\\..\\..\\" + outside, "climbed"},
                                                  {"..", "", 0x10},
                                                  {"good\\ok.txt", "kept"}}));
  fs::create_directories(dir.file("dest"));
  EXPECT_EQ(Extract(dir.file("h.ace"), dir.file("dest")), ACE_ERROR_CREATE);
  ASSERT_EQ(log.entries.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(log.entries[i].verdict, 0) << log.entries[i].name;
  EXPECT_EQ(log.errors.size(), 4u);
  for (const auto& [code, text] : log.errors) EXPECT_EQ(code, ACE_ERROR_CREATE) << text;
  EXPECT_EQ(TestKit::ReadFile(dir.file("dest/good/ok.txt")), "kept");
  EXPECT_FALSE(fs::exists(dir.file(outside)));
  EXPECT_FALSE(fs::exists("/tmp/" + outside));
}

TEST_F(UnAceTest, ChecksumMismatchFailsTheEntryAndLeavesNoFile) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("c.ace"), StoredAce({{"bad.txt", "some stored data", 0x20, true},
                                                  {"next.txt", "after the bad one"}}));
  EXPECT_EQ(Extract(dir.file("c.ace"), dir.file("out")), ACE_ERROR_CRC);
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].verdict, 0);
  EXPECT_EQ(log.errors, (std::vector<std::pair<int, std::string>>{{ACE_ERROR_CRC, "the entry fails its CRC check"}}));
  EXPECT_FALSE(fs::exists(dir.file("out/bad.txt")));
  EXPECT_EQ(log.entries[1].verdict, 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/next.txt")), "after the bad one");
}

TEST_F(UnAceTest, DamagedOrTruncatedArchivesAreReported) {
  TestKit::TempDir dir;
  std::string archive = StoredAce({{"a.txt", "first entry"}, {"b.txt", "second entry"}});
  std::string damaged = archive;
  damaged[damaged.size() - 20] ^= 0x40;  // inside the second entry's header
  TestKit::WriteFile(dir.file("d.ace"), damaged);
  EXPECT_EQ(Test(dir.file("d.ace")), ACE_ERROR_HEADER);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].verdict, 1);

  Recorder truncated;
  recorder = &truncated;
  TestKit::WriteFile(dir.file("t.ace"), archive.substr(0, archive.size() - 4));
  EXPECT_EQ(Test(dir.file("t.ace")), ACE_ERROR_HEADER);  // its sizes run past the file
  EXPECT_EQ(truncated.entries.size(), 1u);

  Recorder plain;
  recorder = &plain;
  TestKit::WriteFile(dir.file("p.ace"), "no archive here");
  EXPECT_EQ(Test(dir.file("p.ace")), ACE_ERROR_NOT_ACE);
  EXPECT_EQ(Test(dir.file("missing.ace")), ACE_ERROR_OPEN);
}

TEST_F(UnAceTest, ExistingOutputIsReplacedOnlyWhenTheRequestAllows) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("o.ace"), StoredAce({{"same.txt", "from the archive"}}));
  TestKit::WriteFile(dir.file("out/same.txt"), "already there");
  log.overwriteAnswer = ACE_ANSWER_SKIP;
  EXPECT_EQ(Extract(dir.file("o.ace"), dir.file("out")), ACE_ERROR_NONE);
  EXPECT_EQ(log.overwriteRequests, std::vector<std::string>{dir.file("out/same.txt")});
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/same.txt")), "already there");
  log.overwriteAnswer = ACE_ANSWER_OK;
  EXPECT_EQ(Extract(dir.file("o.ace"), dir.file("out")), ACE_ERROR_NONE);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/same.txt")), "from the archive");
}

TEST_F(UnAceTest, SkippedEntryIsNotRead) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("s.ace"), StoredAce({{"a.txt", "first"}, {"b.txt", "second"}}));
  log.startAnswer = ACE_ANSWER_SKIP;
  EXPECT_EQ(Extract(dir.file("s.ace"), dir.file("out")), ACE_ERROR_NONE);
  EXPECT_EQ(log.entries.size(), 2u);
  for (const auto& e : log.entries) EXPECT_EQ(e.dataBytes, 0u);
  EXPECT_FALSE(fs::exists(dir.file("out/a.txt")));
}

TEST(UnAceLibrary, ExportsOnlyItsInterface) {
  MOFRA_REQUIRE_TOOL("nm");
  EXPECT_EQ(TestKit::ExportedNames(UNACE_LIBRARY_PATH),
            (std::set<std::string>{"ACEExtract", "ACEInitDll", "ACEList", "ACEReadArchiveData", "ACETest"}));
  EXPECT_EQ(fs::path(UNACE_LIBRARY_PATH).filename().string(), Platform::kUnAceLibraryFile);
}

}  // namespace
