// The cabinet extractor: cabinets made by gcab, public samples of every
// compression, sets, a cabinet behind a program, hostile names and loops.
#include "Exe/Archive/Engine/dozUnCab.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;
using EngineTest::Tree;

// What one run returned and which events it raised. The error handler appends to both lists, so
// errors[i] and errorNames[i] belong to the same event.
struct RunResult {
  int32_t processed = 0;
  int32_t failed = 0;
  std::vector<int32_t> errors;
  std::vector<std::string> errorNames;
  std::vector<std::string> begun;
};

// Options of a run. Each member has a default, so a call names only what it changes, such as
// {.test = true}. An empty fileSpec sets no selection, and an empty onNextVolume leaves the
// extractor without a handler.
struct UnCabRun {
  std::vector<std::string> fileSpec = {};
  bool test = false;
  std::function<void(TZipCommon&, std::string&, int32_t, bool, bool&)> onNextVolume = {};
};

// Runs one extractor from start to end and records its events. The handlers write into the local
// result, so they are set before the run. The extractor is destroyed on return, so a caller sees
// the files after it has let go of the archive.
RunResult Extract(const std::string& archive, const std::string& dest, const UnCabRun& how = {}) {
  TUnCab cab;
  RunResult result;
  cab.OnError = [&](TZipCommon&, const std::string& name, const std::string&, const std::string&, int32_t code) {
    result.errors.push_back(code);
    result.errorNames.push_back(name);
  };
  cab.OnBegin = [&](TZipCommon&, const std::string& name, int32_t, bool&) { result.begun.push_back(name); };
  if (how.onNextVolume) cab.OnNextVolume = how.onNextVolume;
  cab.SetArchiveFile(archive);
  cab.SetExtractDir(dest);
  if (!how.fileSpec.empty()) cab.SetFileSpec(how.fileSpec);
  result.processed = how.test ? cab.Test() : cab.Extract();
  result.failed = cab.FailedEntries();
  return result;
}

// Joins the error codes into text for the message of a failed check.
std::string Codes(const RunResult& run) {
  std::string text;
  for (int32_t code : run.errors) text += std::to_string(code) + " ";
  return text;
}

std::string Md5(const std::string& path) {
  // The digest is the first 32 characters md5sum prints, before the file name. Shorter output
  // passes through substr unharmed and then matches no digest.
  const TestKit::ToolResult r = TestKit::RunTool({"md5sum", path});
  return r.output.substr(0, 32);
}

// Runs a check once with the fast inflate library and once with the cabinet
// library's own decoder; the check gets a folder name for each.
void OnBothDecoders(const std::function<void(const std::string& label)>& check) {
  for (const bool fastLibrary : {true, false}) {
    SCOPED_TRACE(fastLibrary ? "fast inflate library" : "cabinet library");
    EngineContext().UseDeflateLibraries = fastLibrary;
    check(fastLibrary ? "fast" : "own");
  }
  // The switch lives in the shared engine context; without this the tests that follow would run on
  // the cabinet library's decoder.
  EngineContext().UseDeflateLibraries = true;
}

// The files gcab packs: a subfolder, compressible text over several 32 KB
// blocks, incompressible bytes and an empty file.
std::map<std::string, std::string> SampleFiles() {
  // The map gives names out in sorted order, which is the order gcab gets them: a.txt, b.txt,
  // sub/deep/empty.txt, sub/noise.bin, then the Korean name. At 32,768 bytes a block, the 150,000
  // bytes of a.txt reach into a fifth one.
  return {{"a.txt", EngineTest::Compressible(150000)},
          {"sub/noise.bin", EngineTest::Noise(70000, 7)},
          {"sub/deep/empty.txt", ""},
          {"b.txt", "hello cabinet\n"},
          {"한글/문서.txt", "Korean name\n"}};
}

// Writes the sample files below src, packs them and returns the cabinet's path. The src folder
// stays in the caller's directory, where the tests compare it with what was extracted.
std::string MakeGcabArchive(const TestKit::TempDir& dir, bool mszip) {
  const std::string source = dir.file("src");
  std::vector<std::string> argv{"gcab", "-c"};
  if (mszip) argv.push_back("-z");
  argv.push_back(dir.file("made.cab"));
  for (const auto& [name, data] : SampleFiles()) {
    TestKit::WriteFile(source + "/" + name, data);
    argv.push_back(name);
  }
  // gcab runs inside src, so the relative names given to it lead to the files just written.
  EngineTest::RunPeer(argv, source);
  return dir.file("made.cab");
}

// The parameter chooses the compression: true packs with MSZIP, false stores.
class GcabArchives : public ::testing::TestWithParam<bool> {};

TEST_P(GcabArchives, ExtractByteIdenticalAndTestClean) {
  MOFRA_REQUIRE_TOOL("gcab");
  TestKit::TempDir dir;
  const std::string archive = MakeGcabArchive(dir, GetParam());
  const RunResult run = Extract(archive, dir.file("out"));
  // The empty file counts as processed too.
  EXPECT_EQ(run.processed, 5);
  EXPECT_EQ(run.failed, 0);
  EXPECT_TRUE(run.errors.empty()) << Codes(run);
  std::map<std::string, std::string> expected = Tree(dir.file("src"));
  // Tree lists folders as well as files, so a missing subfolder would fail here just like a wrong
  // byte.
  EXPECT_TRUE(Tree(dir.file("out")) == expected);

  // Testing walks the same five entries with the same counts but writes nothing to the
  // destination.
  const RunResult test = Extract(archive, dir.file("unused"), {.test = true});
  EXPECT_EQ(test.processed, 5);
  EXPECT_EQ(test.failed, 0);
  EXPECT_FALSE(fs::exists(dir.file("unused/a.txt")));
}

TEST_P(GcabArchives, BehindFortyThousandRandomBytesExtractsTheSame) {
  MOFRA_REQUIRE_TOOL("gcab");
  TestKit::TempDir dir;
  const std::string archive = MakeGcabArchive(dir, GetParam());
  // A program's stand-in: "MZ" and then random bytes, 40,000 in all.
  TestKit::WriteFile(dir.file("sfx.exe"), "MZ" + EngineTest::Noise(39998, 99) + TestKit::ReadFile(archive));
  TUnCab probe;
  probe.SetArchiveFile(dir.file("sfx.exe"));
  // Only the archive name has been set so far, so the cabinet behind the program must be
  // recognised without a run.
  EXPECT_EQ(probe.ArcType(), atCabExe);
  const RunResult run = Extract(dir.file("sfx.exe"), dir.file("out"));
  EXPECT_EQ(run.failed, 0) << Codes(run);
  EXPECT_EQ(run.processed, 5);
  EXPECT_TRUE(Tree(dir.file("out")) == Tree(dir.file("src")));
}

INSTANTIATE_TEST_SUITE_P(StoredAndMsZip, GcabArchives, ::testing::Bool());

TEST(UnCab, FileSpecSelectsOneFileAndOnlyItRaisesEvents) {
  MOFRA_REQUIRE_TOOL("gcab");
  TestKit::TempDir dir;
  const std::string archive = MakeGcabArchive(dir, true);
  // The file is selected by its name with a backslash, though it lands on disk below sub/. The
  // tree must hold only that file and its parent: sub/deep belongs to an entry that was not
  // selected.
  const RunResult run = Extract(archive, dir.file("out"), {.fileSpec = {"sub\\noise.bin"}});
  EXPECT_EQ(run.processed, 1);
  ASSERT_EQ(run.begun.size(), 1u);
  EXPECT_EQ(Tree(dir.file("out")),
            (std::map<std::string, std::string>{{"sub", "/"}, {"sub/noise.bin", SampleFiles()["sub/noise.bin"]}}));
}

TEST(UnCab, WithoutTheLibraryTheRunEndsWithItsMessage) {
  MOFRA_REQUIRE_TOOL("gcab");
  TestKit::TempDir dir;
  const std::string archive = MakeGcabArchive(dir, false);
  EngineContext().CabinetLibraryPresent = false;
  const RunResult run = Extract(archive, dir.file("out"));
  // Put back right after the run, before any check, because the context is shared with the other
  // tests.
  EngineContext().CabinetLibraryPresent = true;
  EXPECT_EQ(run.processed, 0);
  // One error for the whole run, not one for each of the five files.
  EXPECT_EQ(run.errors, std::vector<int32_t>{25261});
  EXPECT_FALSE(fs::exists(dir.file("out/a.txt")));
}

// Files that begin and end inside 32 KB MSZIP blocks, extracted all together,
// one alone from the middle of the folder, and two with a file between them
// skipped: the fast inflate library and the cabinet library's own decoder
// give the sources back alike. A changed byte in the data fails its file and
// leaves no wrong file behind.
TEST(UnCab, FilesAcrossBlockEdgesComeOutAlikeOnBothDecoders) {
  MOFRA_REQUIRE_TOOL("gcab");
  TestKit::TempDir dir;
  std::vector<std::string> argv{"gcab", "-cz", dir.file("edges.cab")};
  std::map<std::string, std::string> sources;
  for (int i = 0; i < 7; ++i) {
    const std::string name = "part" + std::to_string(i) + ".bin";
    // No size is a multiple of 32,768, so the files meet inside blocks. part0.bin has 45,000
    // bytes, so part1.bin begins 12,232 bytes into the second block; part4.bin begins at 202,000,
    // which is 5,392 bytes into the seventh.
    sources[name] = i % 3 == 2 ? EngineTest::Noise(21000 + 9000 * i, i) : EngineTest::Compressible(45000 + 7000 * i, i);
    TestKit::WriteFile(dir.file("src/" + name), sources[name]);
    argv.push_back(name);
  }
  EngineTest::RunPeer(argv, dir.file("src"));
  std::string damaged = TestKit::ReadFile(dir.file("edges.cab"));
  // One bit flipped halfway through the cabinet, far behind its headers.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x20);
  TestKit::WriteFile(dir.file("damaged.cab"), damaged);

  OnBothDecoders([&](const std::string& label) {
    const std::string out = dir.file(label);
    const RunResult all = Extract(dir.file("edges.cab"), out + "/all");
    EXPECT_EQ(all.failed, 0) << Codes(all);
    EXPECT_TRUE(Tree(out + "/all") == Tree(dir.file("src")));
    const RunResult middle = Extract(dir.file("edges.cab"), out + "/middle", {.fileSpec = {"part4.bin"}});
    EXPECT_EQ(middle.processed, 1);
    EXPECT_EQ(TestKit::ReadFile(out + "/middle/part4.bin"), sources["part4.bin"]);
    // part2.bin lies between the two, so its bytes must be passed over without shifting the start
    // of part3.bin.
    const RunResult skipping = Extract(dir.file("edges.cab"), out + "/skip", {.fileSpec = {"part1.bin", "part3.bin"}});
    EXPECT_EQ(skipping.processed, 2);
    EXPECT_EQ(Tree(out + "/skip"), (std::map<std::string, std::string>{{"part1.bin", sources["part1.bin"]},
                                                                        {"part3.bin", sources["part3.bin"]}}));

    const RunResult bad = Extract(dir.file("damaged.cab"), out + "/bad");
    EXPECT_GT(bad.failed, 0);
    // Files that decoded whole may stay, but whatever is left must match its source; a damaged
    // file must be gone, not cut short.
    for (const auto& [name, data] : Tree(out + "/bad")) EXPECT_EQ(data, sources[name]) << name;
  });
}

// ---------------------------------------------------------------------------
// Public samples made by other programs.

struct Sample {
  // The path is relative to the cab folder of the fixtures.
  std::string file;
  std::map<std::string, std::string> md5;  // output name -> MD5
};

// GoogleTest finds this by its name and prints the file for a parameter, where it would otherwise
// dump the raw bytes of the struct.
void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.file; }

class CabSamples : public ::testing::TestWithParam<Sample> {};

TEST_P(CabSamples, ExtractWithTheListedDigests) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const Sample& sample = GetParam();
  TestKit::TempDir dir;
  // No OnNextVolume handler is given, so for a cabinet that continues in another one the extractor
  // has to find the next by itself.
  const RunResult run = Extract(fixtures + "/cab/" + sample.file, dir.file("out"));
  EXPECT_EQ(run.failed, 0);
  EXPECT_TRUE(run.errors.empty()) << Codes(run);
  // The count catches a file that comes out without being listed; the digests alone would not
  // notice it.
  EXPECT_EQ(run.processed, static_cast<int32_t>(sample.md5.size()));
  for (const auto& [name, md5] : sample.md5) EXPECT_EQ(Md5(dir.file("out/" + name)), md5) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Public, CabSamples,
    ::testing::Values(
        Sample{"libmspack/mszip_lzx_qtm.cab",
               {{"mszip.txt", "940cba86658fbceb582faecd2b5975d1"},
                {"lzx.txt", "703474293b614e7110b3eb8ac2762b53"},
                {"qtm.txt", "98fcfa4962a0f169a3c7fdbcb445cf17"}}},
        Sample{"libmspack/normal_2files_2folders.cab",
               {{"mszip1.txt", "59571918d5be925ad8aec9f5d7369cf5"},
                {"mszip2.txt", "cb18e329a9effc70aa07a7061844b584"},
                {"lzx1.txt", "67c5cd73e661fa667b8de3d8a5f6f3bf"},
                {"lzx2.txt", "5182c12627058cf1afd4e6ce8f10d635"}}},
        Sample{"libmspack/normal_2files_1folder.cab",
               {{"hello.c", "c2535936b8908b1f8a28b7724a2c2045"}, {"welcome.c", "67c981a019c21f3f4bb8f92efe4d95a1"}}},
        Sample{"libmspack/cabd_multi_basic_pt1.cab",
               {{"test1.txt", "1ee6ef514d6234f79e3ef54a204901a2"},
                {"test2.txt", "8e8ca89f5c5c7b80829f05ce451bf477"},
                {"test3.txt", "e207982a9612cd1d9af933d5f00000f8"}}},
        Sample{"libarchive/test_read_format_cab_multi.p1.cab", {{"ones", "393a0fa0f348fb03871ab93726057ddc"}}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name. The stem
      // drops the folder and the last extension, and the loop replaces the rest:
      // test_read_format_cab_multi.p1.cab becomes test_read_format_cab_multi_p1. Two samples must
      // not end up with the same name.
      std::string name = fs::path(info.param.file).stem().string();
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(CabSamples, MakecabCabinetsOfEveryMethodHoldTheSameFiles) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string file1 = std::string(26, ' ') + "file 1 contents\n" + "hello\nhello\nhello\n";
  const std::string file2 = std::string(26, ' ') + "file 2 contents\n" + "hello\nhello\nhello\nhello\nhello\nhello\n";
  for (const char* number : {"1", "2", "3"}) {
    TestKit::TempDir dir;
    const RunResult run =
        Extract(fixtures + "/cab/libarchive/test_read_format_cab_" + number + ".cab", dir.file("out"));
    EXPECT_EQ(run.failed, 0) << number << ": " << Codes(run);
    auto tree = Tree(dir.file("out"));
    EXPECT_EQ(tree["dir1/file1"], file1) << number;
    EXPECT_EQ(tree["dir2/file2"], file2) << number;
    EXPECT_EQ(tree["empty"], "") << number;
    if (std::string(number) != "1") {
      // 33,000 zero bytes are 232 more than one 32,768-byte block, so this file runs on into a
      // second block.
      EXPECT_EQ(tree["zero"], std::string(33000, '\0')) << number;
    }
  }
}

TEST(CabSamples, MalformedQuantumFailsCleanly) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  const RunResult run = Extract(fixtures + "/cab/libmspack/qtm-max-size-block.cab", dir.file("out"));
  EXPECT_GT(run.failed, 0);
  EXPECT_FALSE(run.errors.empty());
  // No partial file is left looking complete.
  for (const auto& [name, data] : Tree(dir.file("out"))) EXPECT_EQ(data, "/") << name;
}

TEST(CabSamples, MissingLaterCabinetIsAskedForAndRefusalStopsCleanly) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  const std::string set = fixtures + "/cab/libmspack/";
  // Only the first cabinet is copied, so the later ones are missing beside it and the extractor
  // has to ask.
  TestKit::WriteFile(dir.file("set/cabd_multi_basic_pt1.cab"), TestKit::ReadFile(set + "cabd_multi_basic_pt1.cab"));
  std::vector<std::string> asked;
  UnCabRun how;
  how.onNextVolume = [&](TZipCommon&, std::string& name, int32_t, bool exists, bool& cancel) {
    asked.push_back(fs::path(name).filename().string());
    // The event also comes for a cabinet that is already in place; the name is then left as it is.
    if (exists) return;
    // The user finds the cabinet in another folder.
    const std::string found = set + fs::path(name).filename().string();
    // The limit of 20 questions turns an extractor that keeps asking into a cancelled run instead
    // of an endless one.
    if (fs::exists(found) && asked.size() < 20) {
      // The name is passed by reference, and changing it sends the extractor to the copy among the
      // fixtures.
      name = found;
    } else {
      cancel = true;
    }
  };
  const RunResult run = Extract(dir.file("set/cabd_multi_basic_pt1.cab"), dir.file("out"), how);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "cabd_multi_basic_pt2.cab");
  EXPECT_EQ(run.failed, 0);
  EXPECT_EQ(Md5(dir.file("out/test3.txt")), "e207982a9612cd1d9af933d5f00000f8");
}

// ---------------------------------------------------------------------------
// Cabinets written byte by byte: folders stored in one data block or MSZIP.

void PutLe(std::string& out, uint32_t value, int bytes) {
  // Appends the low bytes of the value, lowest first: 0x5A21 in two bytes becomes 21 5A. Higher
  // bytes that do not fit are dropped, so the caller must choose a width that holds the value.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// The data records of one folder: stored as one record, or MSZIP as cabinet
// makers on Windows write it, every 32 KB block a whole deflate stream whose
// matches reach back into the blocks before it (gcab starts every block
// afresh). No checksums.
std::string DataRecords(const std::string& data, bool mszip, uint16_t& count) {
  std::string records;
  // The stored form has a single record with two-byte sizes, so the data of such a folder must
  // stay below 65,536 bytes.
  if (!mszip) {
    count = 1;
    PutLe(records, 0, 4);
    PutLe(records, static_cast<uint32_t>(data.size()), 2);
    PutLe(records, static_cast<uint32_t>(data.size()), 2);
    return records + data;
  }
  std::string history;
  count = 0;
  // Cuts the data into blocks of 32,768 bytes, the last one shorter: 70,000 bytes give 32,768,
  // 32,768 and 4,464, so count ends at 3. Empty data gives no record and a count of 0.
  for (size_t at = 0; at < data.size(); at += 32768, ++count) {
    const std::string block = data.substr(at, 32768);
    z_stream z{};
    // Negative window bits ask zlib for raw deflate without its own header and checksum, since an
    // MSZIP block carries just the letters CK before the deflate data.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The dictionary is what lets matches reach into earlier blocks. It has to be set after the
    // init and before the first deflate call; the first block has nothing before it.
    if (!history.empty())
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(history.data()), static_cast<uInt>(history.size()));
    // deflateBound gives enough room to finish the block in one call, which the check for
    // Z_STREAM_END relies on.
    std::string packed(deflateBound(&z, block.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = static_cast<uInt>(block.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    PutLe(records, 0, 4);  // no checksum
    // The packed size counts the two letters CK as well as the deflate data.
    PutLe(records, static_cast<uint32_t>(packed.size() + 2), 2);
    PutLe(records, static_cast<uint32_t>(block.size()), 2);
    records += "CK" + packed;
    history += block;
    // Deflate reaches back 32,768 bytes at most, so older history is of no use and is dropped.
    if (history.size() > 32768) history.erase(0, history.size() - 32768);
  }
  return records;
}

using CabFolder = std::vector<std::pair<std::string, std::string>>;

// A cabinet of one folder after another, each with its files in order.
std::string HandMadeFolders(const std::vector<CabFolder>& folders, const std::string& prev, const std::string& next,
                            bool mszip) {
  // Builds the parts first and the header last, because the header holds offsets that depend on
  // the size of every part. The order in the file is the 36-byte header, names of neighbouring
  // cabinets, folder records, file records, data records.
  std::string names;
  // Each neighbour is a file name and a disk label, both ended by a zero byte. The previous
  // cabinet comes before the next one, in line with the flags written below.
  if (!prev.empty()) names += prev + '\0' + "disk" + '\0';
  if (!next.empty()) names += next + '\0' + "disk" + '\0';
  std::string records, dataRecords;
  std::vector<std::pair<uint32_t, uint16_t>> folderData;  // offset in the data records, block count
  size_t fileCount = 0;
  for (size_t folder = 0; folder < folders.size(); ++folder) {
    std::string data;
    for (const auto& [name, bytes] : folders[folder]) {
      PutLe(records, static_cast<uint32_t>(bytes.size()), 4);
      // The file's start within its folder's unpacked data, so it must be taken before the bytes
      // are appended below.
      PutLe(records, static_cast<uint32_t>(data.size()), 4);
      PutLe(records, static_cast<uint32_t>(folder), 2);
      PutLe(records, 0x5A21, 2);  // 2025-01-01
      PutLe(records, 0x6000, 2);  // 12:00
      // Only the archive attribute is set. Bit 0x80, which marks a UTF-8 name, stays clear, so
      // names are read in the legacy code page.
      PutLe(records, 0x20, 2);
      records += name + '\0';
      data += bytes;
      ++fileCount;
    }
    uint16_t blocks = 0;
    const std::string folderRecords = DataRecords(data, mszip, blocks);
    folderData.emplace_back(static_cast<uint32_t>(dataRecords.size()), blocks);
    dataRecords += folderRecords;
  }
  // A lone stored file one.txt of 5 bytes with no neighbours gives: folder record at 36, file
  // record at 44, data at 44 + 16 + 8 = 68, and a total of 68 + 8 + 5 = 81.
  const uint32_t folderAt = 36 + static_cast<uint32_t>(names.size());
  const uint32_t filesAt = folderAt + 8 * static_cast<uint32_t>(folders.size());
  const uint32_t dataAt = filesAt + static_cast<uint32_t>(records.size());
  const uint32_t total = dataAt + static_cast<uint32_t>(dataRecords.size());
  std::string cab = "MSCF";
  PutLe(cab, 0, 4);
  PutLe(cab, total, 4);
  PutLe(cab, 0, 4);
  PutLe(cab, filesAt, 4);
  PutLe(cab, 0, 4);
  // Format version 1.3, with the minor number first.
  cab += '\x03';
  cab += '\x01';
  PutLe(cab, static_cast<uint32_t>(folders.size()), 2);
  PutLe(cab, static_cast<uint32_t>(fileCount), 2);
  // Flag 1 says that a previous cabinet is named, flag 2 that a next one is; a reader uses them to
  // know which names follow the header.
  PutLe(cab, (prev.empty() ? 0 : 1) | (next.empty() ? 0 : 2), 2);
  PutLe(cab, 0x4D46, 2);  // set id
  PutLe(cab, prev.empty() ? 0 : 1, 2);
  cab += names;
  for (const auto& [offset, blocks] : folderData) {
    // The offsets were counted from the start of the data records; adding dataAt makes them
    // offsets in the file.
    PutLe(cab, dataAt + offset, 4);
    PutLe(cab, blocks, 2);
    PutLe(cab, mszip ? 1 : 0, 2);
  }
  return cab + records + dataRecords;
}

std::string HandMadeCabinet(const CabFolder& files, const std::string& prev, const std::string& next,
                            bool mszip = false) {
  return HandMadeFolders({files}, prev, next, mszip);
}

// Blocks that refer back into earlier blocks decode on both decoders, for the
// whole folder and for a file alone from its middle; cabextract judges the
// cabinet.
TEST(UnCab, MszipBlocksReferringToEarlierBlocksDecodeOnBothDecoders) {
  MOFRA_REQUIRE_TOOL("cabextract");
  TestKit::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"first.txt", EngineTest::Compressible(70000, 1)},
      {"noise.bin", EngineTest::Noise(20000, 5)},
      {"second.txt", EngineTest::Compressible(90000, 1)},
      {"empty.txt", ""},
      {"third.txt", EngineTest::Compressible(40000, 2)}};
  TestKit::WriteFile(dir.file("history.cab"), HandMadeCabinet(files, "", "", true));
  std::map<std::string, std::string> expected(files.begin(), files.end());
  EngineTest::RunPeer({"cabextract", "-q", "-d", dir.file("judge"), dir.file("history.cab")}, dir.path());
  // The peer is asked first: if it does not give the sources back, the hand-made cabinet is wrong
  // and comparing our decoders with it would prove nothing.
  ASSERT_TRUE(Tree(dir.file("judge")) == expected);

  OnBothDecoders([&](const std::string& label) {
    const std::string out = dir.file(label);
    const RunResult all = Extract(dir.file("history.cab"), out + "/all");
    EXPECT_EQ(all.failed, 0) << Codes(all);
    EXPECT_TRUE(Tree(out + "/all") == expected);
    // second.txt starts 90,000 bytes into the folder, which is 24,464 bytes into the third block.
    // The blocks before it must still be decoded, though nothing of them is written, because later
    // blocks refer back to them.
    const RunResult alone = Extract(dir.file("history.cab"), out + "/alone", {.fileSpec = {"second.txt"}});
    EXPECT_EQ(alone.failed, 0) << Codes(alone);
    EXPECT_EQ(TestKit::ReadFile(out + "/alone/second.txt"), expected["second.txt"]);
  });
}

// Damaged data spoils its own folder only: the files of the other folders,
// after it as well as before, come out as cabextract gives them, and each
// file of the damaged folder fails by name, none of it left behind.
TEST(UnCab, DamagedDataFailsItsFolderAndTheOtherFoldersComeOut) {
  MOFRA_REQUIRE_TOOL("cabextract");
  TestKit::TempDir dir;
  const std::vector<CabFolder> folders = {
      {{"one\\a.txt", EngineTest::Compressible(60000, 1)}, {"one\\b.txt", EngineTest::Compressible(9000, 2)}},
      {{"two\\c.txt", EngineTest::Compressible(50000, 3)}, {"two\\d.txt", EngineTest::Compressible(7000, 4)}},
      {{"three\\e.txt", EngineTest::Compressible(40000, 5)}}};
  std::string cab = HandMadeFolders(folders, "", "", true);
  // Bytes changed inside the deflate data of the second folder's first block,
  // found from that folder's record after the 36-byte header.
  size_t second = 0;
  // With no neighbour names, the folder records start right at 36 and take 8 bytes each, so the
  // second is at 44. Its first four bytes, lowest first, are the offset of that folder's data.
  for (int i = 0; i < 4; ++i) second |= static_cast<size_t>(static_cast<uint8_t>(cab[36 + 8 + i])) << (8 * i);
  // The record header takes 8 bytes and CK two, so offset 40 is 30 bytes into the deflate data.
  // The sizes and the block signature stay intact and only the compressed bytes are wrong.
  for (size_t at = second + 40; at < second + 60; ++at) cab[at] = static_cast<char>(cab[at] ^ 0x55);
  TestKit::WriteFile(dir.file("bad.cab"), cab);

  const std::map<std::string, std::string> whole = {{"one/a.txt", folders[0][0].second},
                                                    {"one/b.txt", folders[0][1].second},
                                                    {"three/e.txt", folders[2][0].second}};
  const TestKit::ToolResult judged = TestKit::RunTool({"cabextract", "-q", "-d", dir.file("judge"), dir.file("bad.cab")});
  // The peer must both report the damage and deliver the other folders, or it could not serve as
  // the measure here.
  ASSERT_NE(judged.exitCode, 0) << judged.output;
  for (const auto& [name, data] : whole) ASSERT_EQ(TestKit::ReadFile(dir.file("judge/" + name)), data) << name;

  OnBothDecoders([&](const std::string& label) {
    for (const bool test : {false, true}) {
      SCOPED_TRACE(test ? "test" : "extract");
      const std::string out = dir.file(label + (test ? "/test" : "/out"));
      const RunResult run = Extract(dir.file("bad.cab"), out, {.test = test});
      // Both files of the second folder fail and no others.
      EXPECT_EQ(run.failed, 2) << Codes(run);
      std::vector<std::string> damaged;
      for (size_t i = 0; i < run.errors.size(); ++i) {
        if (run.errors[i] != E_DAMAGED_FILE) continue;
        std::string name = run.errorNames[i].substr(run.errorNames[i].size() - 9);  // "two/c.txt" of the shown path
        // The shown path may have either kind of slash, so it is brought to one form before
        // comparing.
        std::replace(name.begin(), name.end(), '\\', '/');
        damaged.push_back(name);
      }
      EXPECT_EQ(damaged, (std::vector<std::string>{"two/c.txt", "two/d.txt"})) << Codes(run);
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), E_CORRUPT_INPUT), 0) << Codes(run);
      if (!test) {
        auto files = Tree(out);
        // Folder entries are left out of the comparison, as an empty folder for the failed files
        // may remain.
        std::erase_if(files, [](const auto& item) { return item.second == "/"; });
        EXPECT_TRUE(files == whole);
      }
    }
  });
}

TEST(UnCab, CabinetsNamingEachOtherInALoopAreWalkedOnce) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("a.cab"), HandMadeCabinet({{"one.txt", "first"}}, "", "b.cab"));
  // b.cab names a.cab as both its previous and its next cabinet, so following the names in either
  // direction leads back to where the run began.
  TestKit::WriteFile(dir.file("b.cab"), HandMadeCabinet({{"two.txt", "second"}}, "a.cab", "a.cab"));
  TestKit::WriteFile(dir.file("self.cab"), HandMadeCabinet({{"three.txt", "third"}}, "", "self.cab"));
  int asked = 0;
  UnCabRun how;
  how.onNextVolume = [&](TZipCommon&, std::string&, int32_t, bool, bool&) { ++asked; };

  const RunResult loop = Extract(dir.file("a.cab"), dir.file("loop"), how);
  EXPECT_EQ(loop.processed, 2);
  EXPECT_EQ(loop.failed, 0);
  EXPECT_EQ(Tree(dir.file("loop")), (std::map<std::string, std::string>{{"one.txt", "first"}, {"two.txt", "second"}}));

  const RunResult self = Extract(dir.file("self.cab"), dir.file("self"), how);
  EXPECT_EQ(self.processed, 1);
  EXPECT_EQ(Tree(dir.file("self")), (std::map<std::string, std::string>{{"three.txt", "third"}}));
  // The counter runs over both extractions. Only the step from a.cab to b.cab may raise the event;
  // a return to a.cab, or from self.cab to itself, must not.
  EXPECT_LE(asked, 1);
}

TEST(UnCab, NamesFromTheCabinetNeverLeaveTheDestination) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("evil.cab"), HandMadeCabinet({{"..\\..\\escaped.txt", "up"},
                                                            {"/etc/absolute.txt", "root"},
                                                            {"safe\\kept.txt", "good"}},
                                                           "", ""));
  // The destination lies two levels down, so the first name would climb exactly into the test
  // directory. The listing below covers that whole directory and would show the escaped file.
  const RunResult run = Extract(dir.file("evil.cab"), dir.file("dest/out"));
  // The climbing and the absolute name are refused and reported, not
  // trimmed into the destination; the plain one comes out.
  EXPECT_EQ(run.failed, 2) << Codes(run);
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), 25237), 2) << Codes(run);
  EXPECT_EQ(Tree(dir.path()), (std::map<std::string, std::string>{{"dest", "/"},
                                                                    {"dest/out", "/"},
                                                                    {"dest/out/safe", "/"},
                                                                    {"dest/out/safe/kept.txt", "good"},
                                                                    {"evil.cab", TestKit::ReadFile(dir.file("evil.cab"))}}));
}

// Names without the UTF-8 attribute are read in the legacy code page (CP949).
TEST(UnCab, LegacyCodePageNamesBecomeUtf8) {
  TestKit::TempDir dir;
  // The first four bytes are the two syllables of the folder name and the last four before the
  // extension those of the file name, two bytes each, with a backslash as the separator.
  TestKit::WriteFile(dir.file("names.cab"), HandMadeCabinet({{"\xC7\xD1\xB1\xDB\\\xB9\xAE\xBC\xAD.txt", "cp949"}}, "", ""));
  const RunResult run = Extract(dir.file("names.cab"), dir.file("out"));
  EXPECT_EQ(run.failed, 0) << Codes(run);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/한글/문서.txt")), "cp949");
}

TEST(UnCab, DamagedCabinetsReportAndNeverCrash) {
  MOFRA_REQUIRE_TOOL("gcab");
  TestKit::TempDir dir;
  const std::string cab = TestKit::ReadFile(MakeGcabArchive(dir, true));
  // Cuts and changed bytes through the headers and the first data blocks.
  for (size_t at = 4; at < std::min<size_t>(cab.size(), 600); at += 7) {
    std::string damaged = cab;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    TestKit::WriteFile(dir.file("bad.cab"), damaged);
    Extract(dir.file("bad.cab"), dir.file("out" + std::to_string(at)));
    // Multiplying by 97 spreads the cuts from 388 to 58,103 bytes. The 70,000 bytes of noise keep
    // the cabinet longer than that, so the remainder changes nothing here.
    TestKit::WriteFile(dir.file("cut.cab"), cab.substr(0, at * 97 % cab.size()));
    // The results are not looked at: this test asks only that each run comes back. Each run has
    // its own destination, so leftovers of one cannot affect another.
    Extract(dir.file("cut.cab"), dir.file("cut" + std::to_string(at)));
  }
}

// A folder of an unknown compression type fails its entries; the library
// then still holds the cabinet open, and closes it when the extractor goes.
TEST(UnCab, UnknownCompressionFailsAndTheExtractorGoesCleanly) {
  MOFRA_REQUIRE_TOOL("gcab");
  TestKit::TempDir dir;
  std::string cab = TestKit::ReadFile(MakeGcabArchive(dir, true));
  constexpr size_t kFirstFolderCompression = 36 + 6;  // after the header: data start, block count
  ASSERT_GT(cab.size(), kFirstFolderCompression + 1);
  // Type 14 is not among the defined ones, 0 to 3. The position holds as long as nothing stands
  // between the 36-byte header and the first folder record.
  cab[kFirstFolderCompression] = '\x0e';
  TestKit::WriteFile(dir.file("unknown.cab"), cab);
  for (bool test : {true, false}) {
    UnCabRun how;
    how.test = test;
    // Extract destroys its extractor before returning, so the closing of the still open cabinet
    // takes place once in each mode.
    const RunResult run = Extract(dir.file("unknown.cab"), dir.file("out"), how);
    EXPECT_GT(run.failed, 0) << test;
    EXPECT_FALSE(run.errors.empty()) << test;
  }
}

}  // namespace

namespace {

// The cabinets libgcab's own tests use, good and malformed: what cabextract
// extracts comes out the same; what it rejects is reported, never a crash.
TEST(CabSamples, LibgcabTestCabinetsMatchThePeerOrFailCleanly) {
  MOFRA_REQUIRE_TOOL("cabextract");
  const std::string folder = "/usr/libexec/installed-tests/libgcab-1.0";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "libgcab-tests is not installed";
  int checked = 0;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path().extension() != ".cab") continue;
    ++checked;
    TestKit::TempDir dir;
    const std::string name = item.path().filename().string();
    const TestKit::ToolResult peer = TestKit::RunTool({"cabextract", "-q", "-d", dir.file("peer"), item.path()});
    const RunResult run = Extract(item.path().string(), dir.file("ours"));
    // The peer's exit code decides what is expected: equal trees if it succeeded, some report of
    // failure if not.
    if (peer.exitCode == 0) {
      EXPECT_EQ(run.failed, 0) << name << ": " << Codes(run);
      EXPECT_TRUE(Tree(dir.file("ours")) == Tree(dir.file("peer"))) << name;
    } else {
      // Either sign will do, since a broken cabinet can be refused before any entry is counted as
      // failed.
      EXPECT_TRUE(run.failed > 0 || !run.errors.empty()) << name;
    }
  }
  // A folder without cabinets would otherwise let the test pass with nothing compared.
  EXPECT_GT(checked, 0);
}

}  // namespace
