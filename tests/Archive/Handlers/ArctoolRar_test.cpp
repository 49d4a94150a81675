// arctool over RAR archives, the way a user meets them: the public samples of
// every RAR generation listed and extracted with their passwords (unar and
// bsdtar as judges where they read them, the samples' known contents where
// they cannot), a tree of a user's files in both header formats, wrong and
// missing passwords, and damaged archives. arctool finds the RAR library
// that the build copied beside this test program.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../../Platform/RarUnpack/RarTestData.h"
#include "../../Platform/UnRar/RarTestArchives.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;
using UnRarTest::FilesBelow;

// Runs arctool with the library folder it is to load the RAR library from.
TestKit::ToolResult Arctool(std::vector<std::string> arguments) {
  const std::string libraries = fs::read_symlink("/proc/self/exe").parent_path().string();
  std::vector<std::string> argv{"env", "MOFRA_LIBRARY_DIR=" + libraries, "timeout", "300", ARCTOOL_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return TestKit::RunTool(argv);
}

// The CRC-32 of every regular file below a folder (links not followed), by
// relative name; read in pieces, as some samples hold files of hundreds of MB.
std::map<std::string, uint32_t> CrcsBelow(const std::string& folder) {
  std::map<std::string, uint32_t> crcs;
  std::vector<char> buffer(1 << 20);
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file() || item.is_symlink()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    uLong crc = crc32(0, nullptr, 0);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(in.gcount()));
    crcs[fs::relative(item.path(), folder).string()] = static_cast<uint32_t>(crc);
  }
  return crcs;
}

const std::map<std::string, uint32_t> kPayloadCrcs = {
    {"exe/test.exe", 0xcfb109c8}, {"jpg/test.jpg", 0x088814e3}, {"тест.txt", 0x9bd160fa}};

// The small files a.txt, b.txt ... of the encrypted samples, one a letter.
std::map<std::string, std::string> SmallFiles(const std::string& letters) {
  std::map<std::string, std::string> files;
  for (const char letter : letters) {
    const std::string name = std::string(1, letter) + ".txt";
    files[name] = "This is from " + name;
  }
  return files;
}

// The CRCs `arctool list` shows for the entries that have one (folders and
// keyed checksums have none), by path.
std::map<std::string, uint32_t> ListedCrcs(const std::string& listing) {
  std::map<std::string, uint32_t> crcs;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() < 4 || fields[3] == "ffffffff") continue;
    crcs[fields[0]] = static_cast<uint32_t>(std::stoul(fields[3], nullptr, 16));
  }
  return crcs;
}

// Unar or Bsdtar: the peer that reads the format extracts the same files.
// StoredCrcs: where no peer reads the archive as RAR (a RAR 5 volume set
// bsdtar stops in; a ZIP stored inside, which bsdtar takes for the archive),
// the files that come out carry the CRCs the headers list.
enum class Judge { Unar, Bsdtar, StoredCrcs, Payload, SmallFiles };

struct Sample {
  const char* path;
  const char* password;
  Judge judge;
  int exitCode = 0;  // 1: an entry is reported (a link not made, a second password)
  const char* smallFiles = "abcd";  // the files SmallFiles expects
};

const Sample kSamples[] = {
    {"sharpcompress/Rar15.rar", "", Judge::Unar},
    {"sharpcompress/Rar2.rar", "", Judge::Unar},
    {"sharpcompress/Rar4.rar", "", Judge::Unar},
    {"sharpcompress/Rar4.multi.part01.rar", "", Judge::Unar},
    {"sharpcompress/Rar5.rar", "", Judge::Bsdtar},
    {"sharpcompress/Rar5.solid.rar", "", Judge::Bsdtar},
    {"sharpcompress/Rar.encrypted_filesOnly.rar", "test", Judge::Payload},
    {"sharpcompress/Rar.encrypted_filesAndHeader.rar", "test", Judge::Payload},
    {"sharpcompress/Rar5.encrypted_filesOnly.rar", "test", Judge::Payload},
    {"sharpcompress/Rar5.encrypted_filesAndHeader.rar", "test", Judge::Payload},
    {"libarchive/test_read_format_rar.rar", "", Judge::Unar, 1},  // a symbolic link
    {"libarchive/test_read_format_rar_unicode.rar", "", Judge::Unar, 1},  // a symbolic link
    {"libarchive/test_read_format_rar_windows.rar", "", Judge::Unar},
    {"libarchive/test_read_format_rar_subblock.rar", "", Judge::Unar},
    {"libarchive/test_read_format_rar_compress_best.rar", "", Judge::Unar, 1},
    {"libarchive/test_read_format_rar_filter.rar", "", Judge::Unar},
    {"libarchive/test_read_format_rar_binary_data.rar", "", Judge::Unar},
    {"libarchive/test_read_format_rar_sfx.exe", "", Judge::Unar},
    {"libarchive/test_rar_multivolume_multiple_files.part1.rar", "", Judge::Unar},
    {"libarchive/test_rar_multivolume_single_file.part1.rar", "", Judge::Unar},
    {"libarchive/test_read_format_rar_multivolume.part0001.rar", "", Judge::Unar, 1},  // a symbolic link
    {"libarchive/test_read_format_rar_noeof.rar", "", Judge::Unar},
    {"libarchive/test_read_format_rar_compress_normal.rar", "", Judge::Unar, 1},  // a symbolic link
    {"libarchive/test_read_format_rar_multi_lzss_blocks.rar", "", Judge::Unar},
    {"libarchive/test_read_format_rar_ppmd_lzss_conversion.rar", "", Judge::Unar},
    {"libarchive/test_read_format_rar3_lowdist_reset.rar", "", Judge::Unar},
    // d.txt has a password of its own, which arctool cannot give.
    {"libarchive/test_read_format_rar4_encrypted.rar", "password", Judge::SmallFiles, 1, "abc"},
    {"libarchive/test_read_format_rar5_encrypted.rar", "password", Judge::SmallFiles, 1, "abc"},
    {"libarchive/test_read_format_rar4_encrypted_filenames.rar", "password", Judge::SmallFiles},
    {"libarchive/test_read_format_rar4_solid_encrypted.rar", "password", Judge::SmallFiles},
    {"libarchive/test_read_format_rar5_encrypted_filenames.rar", "password", Judge::SmallFiles},
    {"libarchive/test_read_format_rar5_solid_encrypted.rar", "password", Judge::SmallFiles},
    {"libarchive/test_read_format_rar5_compressed.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_multiple_files_solid.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_win32.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_arm.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_hardlink.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_unicode.rar", "", Judge::Bsdtar, 1},  // a symbolic link
    {"libarchive/test_read_format_rar5_symlink.rar", "", Judge::Bsdtar, 1},
    {"libarchive/test_read_format_rar5_multiple_files.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_solid.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_stored.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_stored_manyfiles.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_extra_field_version.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_fileattr.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_owner.rar", "", Judge::Bsdtar},
    {"libarchive/test_read_format_rar5_multiarchive.part01.rar", "", Judge::StoredCrcs},
    {"libarchive/test_read_format_rar5_zip_in_rar.rar", "", Judge::StoredCrcs},
};

// One case a sample, so that they run side by side.
class ArctoolRarSample : public ::testing::TestWithParam<Sample> {};

TEST_P(ArctoolRarSample, ExtractsWithItsPasswordAsThePeersDo) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const Sample& sample = GetParam();
  const std::string archive = fixtures + "/rar/" + sample.path;
  TestKit::TempDir ours, peer;
  std::vector<std::string> arguments{"extract", archive, "--dest", ours.path()};
  if (*sample.password != '\0') arguments.insert(arguments.end(), {"--password", sample.password});
  const TestKit::ToolResult run = Arctool(arguments);
  EXPECT_EQ(run.exitCode, sample.exitCode) << run.output;
  switch (sample.judge) {
    case Judge::Unar:
    case Judge::Bsdtar: {
      MOFRA_REQUIRE_TOOL(sample.judge == Judge::Unar ? "unar" : "bsdtar");
      const TestKit::ToolResult peerRun =
          sample.judge == Judge::Unar ? TestKit::RunTool({"unar", "-q", "-D", "-o", peer.path(), archive})
                                      : TestKit::RunTool({"bsdtar", "-xf", archive, "-C", peer.path()});
      ASSERT_EQ(peerRun.exitCode, 0) << peerRun.output;
      EXPECT_FALSE(CrcsBelow(ours.path()).empty());
      EXPECT_EQ(CrcsBelow(ours.path()), CrcsBelow(peer.path()));
      break;
    }
    case Judge::StoredCrcs: {
      const TestKit::ToolResult listed = Arctool({"list", archive});
      ASSERT_EQ(listed.exitCode, 0) << listed.output;
      EXPECT_FALSE(CrcsBelow(ours.path()).empty());
      EXPECT_EQ(CrcsBelow(ours.path()), ListedCrcs(listed.output));
      break;
    }
    case Judge::Payload:
      EXPECT_EQ(CrcsBelow(ours.path()), kPayloadCrcs);
      break;
    case Judge::SmallFiles:
      EXPECT_EQ(FilesBelow(ours.path()), SmallFiles(sample.smallFiles));
      break;
  }
}

// The case's name: the sample's file name in letters, digits and '_'.
std::string SampleName(const ::testing::TestParamInfo<Sample>& info) {
  std::string name = fs::path(info.param.path).filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(PublicSamples, ArctoolRarSample, ::testing::ValuesIn(kSamples), SampleName);

TEST(ArctoolRar, ListingShowsTheStoredSizesAndCrcs) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar15.rar", "Rar2.rar", "Rar4.rar", "Rar5.rar", "Rar4.multi.part01.rar"}) {
    SCOPED_TRACE(name);
    const TestKit::ToolResult listed = Arctool({"list", fixtures + "/rar/sharpcompress/" + name});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    const bool old = std::string(name) == "Rar15.rar";
    EXPECT_NE(listed.output.find(old ? "EXE/TEST.EXE\t45056\t" : "exe/test.exe\t45056\t"), std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("\tcfb109c8\t"), std::string::npos);
    EXPECT_NE(listed.output.find("\t088814e3\t"), std::string::npos);
    EXPECT_NE(listed.output.find("\t9bd160fa\t"), std::string::npos);
  }
}

TEST(ArctoolRar, AUserTreeComesBackWholeFromBothFormats) {
  MOFRA_REQUIRE_TOOL("diff");
  TestKit::TempDir dir;
  UnRarTest::MakeUserTree(dir.file("tree"));
  for (const bool rar5 : {false, true}) {
    SCOPED_TRACE(rar5 ? "RAR 5" : "RAR 4");
    const std::string archive = dir.file(rar5 ? "사용자 파일5.rar" : "사용자 파일4.rar");
    TestKit::WriteFile(archive, UnRarTest::StoredRarOfTree(dir.file("tree"), rar5));
    const std::string out = dir.file(rar5 ? "out5" : "out4");
    const TestKit::ToolResult run = Arctool({"extract", archive, "--dest", out});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const TestKit::ToolResult diff = TestKit::RunTool({"diff", "-r", dir.file("tree"), out});
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
  }
}

TEST(ArctoolRar, WrongAndMissingPasswordsFailTheirEntriesAndLeaveNothing) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar.encrypted_filesOnly.rar", "Rar5.encrypted_filesOnly.rar"}) {
    SCOPED_TRACE(name);
    const std::string archive = fixtures + "/rar/sharpcompress/" + name;
    TestKit::TempDir wrong, missing;
    const TestKit::ToolResult wrongRun = Arctool({"extract", archive, "--dest", wrong.path(), "--password", "wrong"});
    EXPECT_EQ(wrongRun.exitCode, 1) << wrongRun.output;
    EXPECT_TRUE(FilesBelow(wrong.path()).empty());
    const TestKit::ToolResult missingRun = Arctool({"extract", archive, "--dest", missing.path()});
    EXPECT_EQ(missingRun.exitCode, 1) << missingRun.output;
    EXPECT_NE(missingRun.output.find("no password to give"), std::string::npos) << missingRun.output;
    EXPECT_TRUE(FilesBelow(missing.path()).empty());
  }
  // Samples whose password is not known: the plain entries come out, the
  // enciphered ones fail and leave nothing.
  const std::pair<const char*, std::map<std::string, std::string>> unknownPassword[] = {
      {"test_read_format_rar_encryption_data.rar", {}},
      {"test_read_format_rar_encryption_partially.rar", {{"bar.txt", "data of bar.txt\n"}}}};
  for (const auto& [name, plain] : unknownPassword) {
    SCOPED_TRACE(name);
    TestKit::TempDir out;
    const TestKit::ToolResult run =
        Arctool({"extract", fixtures + "/rar/libarchive/" + name, "--dest", out.path(), "--password", "unknown"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(FilesBelow(out.path()), plain);
  }
  // Encrypted headers: without the password, or with a wrong one, nothing is
  // listed, and that is the password's failure (1), not a damaged archive (2).
  for (const char* name : {"sharpcompress/Rar.encrypted_filesAndHeader.rar", "sharpcompress/Rar5.encrypted_filesAndHeader.rar",
                           "libarchive/test_read_format_rar4_encrypted_filenames.rar",
                           "libarchive/test_read_format_rar5_encrypted_filenames.rar",
                           "libarchive/test_read_format_rar_encryption_header.rar"}) {
    SCOPED_TRACE(name);
    const std::string archive = fixtures + "/rar/" + name;
    const TestKit::ToolResult missingRun = Arctool({"list", archive});
    EXPECT_EQ(missingRun.exitCode, 1) << missingRun.output;
    EXPECT_NE(missingRun.output.find("no password to give"), std::string::npos) << missingRun.output;
    const TestKit::ToolResult wrongRun = Arctool({"list", archive, "--password", "wrong"});
    EXPECT_EQ(wrongRun.exitCode, 1) << wrongRun.output;
    EXPECT_EQ(wrongRun.output.find('\t'), std::string::npos) << wrongRun.output;  // no entry line
  }
}

TEST(ArctoolRar, DamagedArchivesFailWithoutWritingOutsideTheDestination) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const auto& item : fs::directory_iterator(fixtures + "/rar/libarchive/damaged")) {
    SCOPED_TRACE(item.path().filename().string());
    TestKit::TempDir work;
    const TestKit::ToolResult run = Arctool({"extract", item.path().string(), "--dest", work.file("dest")});
    EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 2) << run.exitCode << " " << run.output;
    for (const auto& written : fs::recursive_directory_iterator(work.path()))
      EXPECT_EQ(written.path().string().rfind(work.file("dest"), 0), 0u) << written.path();
  }
}

// A RAR 5 archive cut inside the header of its third file, and a volume set
// without its third volume: list and extract answer failure and say the
// damage, and the entries before it are still listed and extracted.
TEST(ArctoolRar, HeadersCutShortOrInAMissingVolumeFailButKeepTheEntriesBefore) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string samples = fixtures + "/rar/sharpcompress/";
  TestKit::TempDir dir;
  const std::string whole = TestKit::ReadFile(samples + "Rar5.rar");
  TestKit::WriteFile(dir.file("cut.rar"), whole.substr(0, whole.find(".txt")));
  for (const char* part : {"01", "02", "04", "05", "06", "07"}) {
    const std::string name = std::string("Rar4.multi.part") + part + ".rar";
    fs::copy_file(samples + name, dir.file(name));
  }
  // The volume set loses jpg/test.jpg too: it runs on into the missing volume.
  const std::pair<std::string, std::map<std::string, uint32_t>> cases[] = {
      {"cut.rar", {{"exe/test.exe", 0xcfb109c8}, {"jpg/test.jpg", 0x088814e3}}},
      {"Rar4.multi.part01.rar", {{"exe/test.exe", 0xcfb109c8}}}};
  for (const auto& [name, extracted] : cases) {
    SCOPED_TRACE(name);
    const std::string damage = "<" + name + ">\t파일의 헤더가 손상되었습니다.";
    const TestKit::ToolResult listed = Arctool({"list", dir.file(name)});
    EXPECT_EQ(listed.exitCode, 1) << listed.output;
    EXPECT_NE(listed.output.find("exe/test.exe\t45056\t"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("jpg/test.jpg\t40372\t"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find(damage), std::string::npos) << listed.output;
    const TestKit::ToolResult run = Arctool({"extract", dir.file(name), "--dest", dir.file("out-" + name)});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(damage), std::string::npos) << run.output;
    EXPECT_EQ(CrcsBelow(dir.file("out-" + name)), extracted);
  }
  // The file cut by the missing volume is listed with the packed size of its
  // part in the second volume, as that volume's header gives it.
  const uint32_t secondPart =
      UnRarTest::PartPackedSize4(TestKit::ReadFile(dir.file("Rar4.multi.part02.rar")), "jpg\\test.jpg");
  ASSERT_GT(secondPart, 0u);
  const TestKit::ToolResult listed = Arctool({"list", dir.file("Rar4.multi.part01.rar")});
  EXPECT_NE(listed.output.find("jpg/test.jpg\t40372\t" + std::to_string(secondPart) + "\t"), std::string::npos)
      << listed.output;
}

// A first volume cut inside the file that goes on into the next volume:
// the rest of the set no longer joins on, so the file is listed with the
// part found and the listing says the archive is damaged, where it was
// listed whole with success; extraction fails and leaves nothing (bsdtar
// and lsar fail such a copy too).
TEST(ArctoolRar, AFirstVolumeCutInsideItsDataListsAsDamaged) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string samples = fixtures + "/rar/libarchive/";
  struct TSet {
    std::string Stem;
    std::vector<std::string> Parts;
    std::string FirstEntry;  // the file that goes on into the second volume
  };
  const TSet sets[] = {
      {"test_rar_multivolume_single_file.part", {"1", "2", "3"}, "LibarchiveAddingTest.html"},
      {"test_read_format_rar5_multiarchive.part",
       {"01", "02", "03", "04", "05", "06", "07", "08"},
       "home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test"}};
  for (const auto& [stem, parts, firstEntry] : sets) {
    SCOPED_TRACE(stem);
    TestKit::TempDir dir;
    for (const std::string& part : parts) fs::copy_file(samples + stem + part + ".rar", dir.file(stem + part + ".rar"));
    const std::string first = dir.file(stem + parts.front() + ".rar");
    ASSERT_EQ(Arctool({"list", first}).exitCode, 0);
    const std::string whole = TestKit::ReadFile(first);
    fs::permissions(first, fs::perms::owner_write, fs::perm_options::add);
    TestKit::WriteFile(first, whole.substr(0, whole.size() / 2));
    const std::string damage = "<" + stem + parts.front() + ".rar>\t파일의 헤더가 손상되었습니다.";
    const TestKit::ToolResult listed = Arctool({"list", first});
    EXPECT_EQ(listed.exitCode, 1) << listed.output;
    EXPECT_NE(listed.output.find(firstEntry + "\t"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find(damage), std::string::npos) << listed.output;
    const TestKit::ToolResult run = Arctool({"extract", first, "--dest", dir.file("out")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(!fs::exists(dir.file("out")) || CrcsBelow(dir.file("out")).empty()) << run.output;
  }
}

// Sizes past 4 GiB, which RAR 4 keeps in two halves and RAR 5 whole, are
// listed whole (the data is only a few bytes): as lsar gives the RAR 4 one;
// of the RAR 5 one, lsar shows only the low 32 bits.
TEST(ArctoolRar, SizesPast4GiBAreListedWhole) {
  MOFRA_REQUIRE_TOOL("lsar");
  const uint64_t size = (uint64_t{5} << 32) + 7;
  UnRarTest::StoredFile huge{"big\\huge.bin", "only a few bytes of it"};
  huge.flags = 0x0100;
  huge.unpackedSize = size;
  const std::string fields5 = UnRarTest::Vint(2) + UnRarTest::Vint(0x02) + UnRarTest::Vint(5) + UnRarTest::Vint(0) +
                              UnRarTest::Vint(size) + UnRarTest::Vint(0100644) + UnRarTest::Vint(3 << 7) +
                              UnRarTest::Vint(1) + UnRarTest::Vint(12) + "big/huge.bin";
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("four.rar"), UnRarTest::StoredRar4({huge}));
  TestKit::WriteFile(dir.file("five.rar"), UnRarTest::MainHeader5() + UnRarTest::Header5(fields5) + "12345" +
                                               UnRarTest::EndHeader5());
  const TestKit::ToolResult peer = TestKit::RunTool({"lsar", "-l", dir.file("four.rar")});
  EXPECT_NE(peer.output.find(std::to_string(size)), std::string::npos) << peer.output;
  for (const char* name : {"four.rar", "five.rar"}) {
    SCOPED_TRACE(name);
    const TestKit::ToolResult listed = Arctool({"list", dir.file(name)});
    EXPECT_NE(listed.output.find("big/huge.bin\t" + std::to_string(size) + "\t"), std::string::npos)
        << listed.output;
  }
}

// The lines of entries that fail, in folders, name them with "/" between the
// folders, as the window and the other formats' lines do (the RAR library
// gives "\"): a wrong password and a missing volume on the public samples;
// damaged data in the test below.
TEST(ArctoolRar, WrongPasswordsAndMissingVolumesNameEntriesWithSlashes) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string samples = fixtures + "/rar/sharpcompress/";
  TestKit::TempDir dir;
  for (const char* part : {"01", "02", "04", "05", "06", "07"}) {
    const std::string name = std::string("Rar4.multi.part") + part + ".rar";
    fs::copy_file(samples + name, dir.file(name));
  }
  const std::string failed = "> 파일을 풀던 중 오류가 발생했습니다.";
  const struct {
    std::string archive;
    std::vector<std::string> extraArguments;
    std::vector<std::string> named;
  } cases[] = {
      {samples + "Rar.encrypted_filesOnly.rar", {"--password", "wrong"}, {"exe/test.exe", "jpg/test.jpg"}},
      {samples + "Rar5.encrypted_filesOnly.rar", {"--password", "wrong"}, {"exe/test.exe", "jpg/test.jpg"}},
      {dir.file("Rar4.multi.part01.rar"), {}, {"jpg/test.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    TestKit::TempDir out;
    std::vector<std::string> arguments = {"extract", c.archive, "--dest", out.path()};
    arguments.insert(arguments.end(), c.extraArguments.begin(), c.extraArguments.end());
    const TestKit::ToolResult run = Arctool(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const std::string& name : c.named)
      EXPECT_NE(run.output.find("<" + name + failed), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\\'), std::string::npos) << run.output;
  }
}

// A byte of the first entry's packed data flipped, in RAR 4 (which stores
// "\" between folders) and RAR 5 (which stores "/"): that entry fails its
// check and is named with "/" between its folders, and the entries after it,
// whose data the damage does not touch, still come out whole, as unar gives
// them. The first failure once ended the run without a word about the others.
TEST(ArctoolRar, AnEntryFailingItsCheckLeavesTheEntriesAfterItToComeOut) {
  MOFRA_REQUIRE_TOOL("unar");
  const std::vector<RarTest::ArchiveEntry> entries = {{"docs/first.txt", RarTest::Text(30000, 1)},
                                                      {"second.bin", RarTest::Noise(20000, 2)},
                                                      {"docs/more/third.txt", RarTest::Text(10000, 3)}};
  for (const bool rar5 : {false, true}) {
    SCOPED_TRACE(rar5 ? "RAR 5" : "RAR 4");
    std::vector<RarTest::PackedEntry> layout;
    RarTest::Bytes bytes = rar5 ? RarTest::WriteRar5Archive(entries, false, {}, &layout)
                                : RarTest::WriteRar4Archive(entries, false, {}, &layout);
    bytes[layout[0].offset + layout[0].packedSize / 2] ^= 0xFF;
    TestKit::TempDir dir;
    const std::string archive = dir.file("flipped.rar");
    TestKit::WriteFile(archive, std::string(bytes.begin(), bytes.end()));
    const TestKit::ToolResult peer = TestKit::RunTool({"unar", "-q", "-D", "-o", dir.file("peer"), archive});
    EXPECT_NE(peer.exitCode, 0) << peer.output;
    const TestKit::ToolResult run = Arctool({"extract", archive, "--dest", dir.file("out")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("<docs/first.txt> 파일을 풀던 중 오류가 발생했습니다."), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find('\\'), std::string::npos) << run.output;
    for (const auto& later : {entries[1], entries[2]}) {
      SCOPED_TRACE(later.name);
      const std::string data(later.data.begin(), later.data.end());
      EXPECT_TRUE(TestKit::ReadFile(dir.file("peer/" + later.name)) == data);
      EXPECT_TRUE(TestKit::ReadFile(dir.file("out/" + later.name)) == data);
    }
    EXPECT_FALSE(fs::exists(dir.file("out/docs/first.txt")));
  }
}

// Extracting onto a file system that fills up with the second entry, in
// both formats: the run names that entry saying the disk is full, where it
// said only that the entry could not be extracted, leaves no part of it and
// fails; the entry before it is whole.
TEST(ArctoolRar, AFullDiskNamesTheEntryAndSaysTheDiskIsFull) {
  MOFRA_REQUIRE_TOOL("unshare");
  const std::vector<RarTest::ArchiveEntry> entries = {{"docs/first.txt", RarTest::Text(20000, 1)},
                                                      {"big.bin", RarTest::Noise(600000, 2)},
                                                      {"after.txt", RarTest::Text(5000, 3)}};
  for (const bool rar5 : {false, true}) {
    SCOPED_TRACE(rar5 ? "RAR 5" : "RAR 4");
    const RarTest::Bytes bytes =
        rar5 ? RarTest::WriteRar5Archive(entries, false) : RarTest::WriteRar4Archive(entries, false);
    TestKit::TempDir dir;
    const std::string archive = dir.file("a.rar");
    TestKit::WriteFile(archive, std::string(bytes.begin(), bytes.end()));
    TestKit::WriteFile(dir.file("first.txt"), std::string(entries[0].data.begin(), entries[0].data.end()));
    fs::create_directories(dir.file("small"));
    const std::optional<TestKit::ToolResult> run =
        TestKit::RunOnSmallFileSystem(dir.file("small"), "256k",
                                      "\"$2\" extract \"$3\" --dest \"$1\" 2>&1; echo \"exit $?\"; "
                                      "ls -A \"$1\"; cmp \"$1/docs/first.txt\" \"$4\" && echo whole\n",
                                      {ARCTOOL_PATH, archive, dir.file("first.txt")});
    if (!run) GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_NE(run->output.find("<big.bin>\t디스크가 꽉 찾습니다.\n"), std::string::npos) << run->output;
    EXPECT_TRUE(run->output.ends_with("exit 1\ndocs\nwhole\n")) << run->output;
  }
}

// Packed archives (RAR 5 with its filters, solid or not; solid RAR 2.9 with
// PPMd and LZ blocks in turns) of a user's tree: hundreds of files in nested
// folders, Korean names in RAR 5, empty files and folders. No RAR packer is
// on this machine: the tests' own packs them, and the peer that reads each
// format is the judge of what arctool writes.
TEST(ArctoolRar, PackedArchivesOfAUserTreeExtractAsThePeersDo) {
  MOFRA_REQUIRE_TOOL("diff");
  struct Case {
    const char* name;
    bool rar5;
    bool solid;
    RarTest::PackOptions options;
  };
  RarTest::PackOptions ppmd;
  ppmd.ppmdOrder = 6;
  ppmd.ppmdMegabytes = 1;
  ppmd.ppmdAlternating = true;
  ppmd.blockBytes = 50000;
  const Case cases[] = {{"파일5.rar", true, false, {}}, {"파일5 solid.rar", true, true, {}}, {"files4.rar", false, true, ppmd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* peer = c.rar5 ? "bsdtar" : "unar";
    if (!TestKit::HaveTool(peer)) {
      std::printf("skipped: %s is not installed\n", peer);
      continue;
    }
    TestKit::TempDir dir;
    const RarTest::Bytes bytes = c.rar5 ? RarTest::WriteRar5Archive(RarTest::UserTree(false), c.solid, c.options)
                                        : RarTest::WriteRar4Archive(RarTest::UserTree(true), c.solid, c.options);
    const std::string archive = dir.file(c.name);
    TestKit::WriteFile(archive, std::string(bytes.begin(), bytes.end()));
    fs::create_directories(dir.file("peer"));
    const TestKit::ToolResult judged =
        c.rar5 ? TestKit::RunTool({"bsdtar", "-x", "-f", archive, "-C", dir.file("peer")})
               : TestKit::RunTool({"unar", "-q", "-f", "-D", "-o", dir.file("peer"), archive});
    ASSERT_EQ(judged.exitCode, 0) << judged.output;
    const TestKit::ToolResult run = Arctool({"extract", archive, "--dest", dir.file("ours")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const TestKit::ToolResult diff = TestKit::RunTool({"diff", "-r", dir.file("peer"), dir.file("ours")});
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
  }
}

}  // namespace

// Links are never made: each one selected is named with the line TAR gives
// for the links it leaves out, not with the general extraction error, and the
// files beside it come out.
TEST(ArctoolRar, LinksThatAreNotMadeAreNamed) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const struct {
    const char* archive;
    std::vector<std::string> links;
    std::map<std::string, uint32_t> files;
  } cases[] = {
      {"test_read_format_rar.rar", {"testlink"}, {{"test.txt", 0}, {"testdir/test.txt", 0}}},
      {"test_read_format_rar5_symlink.rar", {"symlink.txt", "dirlink"}, {{"file.txt", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    TestKit::TempDir out;
    const TestKit::ToolResult run = Arctool({"extract", fixtures + "/rar/libarchive/" + c.archive, "--dest", out.path()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const std::string& link : c.links) {
      EXPECT_NE(run.output.find("<" + link + ">\t압축 풀기를 할 수 없습니다."), std::string::npos) << run.output;
      EXPECT_FALSE(fs::exists(fs::symlink_status(out.path() + "/" + link))) << link;
    }
    EXPECT_EQ(run.output.find("파일을 풀던 중 오류가 발생했습니다"), std::string::npos) << run.output;
    std::map<std::string, uint32_t> names;
    for (const auto& [name, crc] : CrcsBelow(out.path())) names[name] = 0;
    EXPECT_EQ(names, c.files);
  }
}
