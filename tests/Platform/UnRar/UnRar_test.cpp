// libunrar35.so loaded by path with dlopen, as the program loads it by name:
// every public sample of every RAR generation listed against lsar and bsdtar,
// tested and extracted against unar and bsdtar, the callbacks, volume sets,
// solid archives, links, damaged archives, the archive comment, and
// hand-built archives with hostile names, bad checksums and legacy names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/OutsideLibraries.h"
#include "UnRarTestKit.h"

namespace {

using namespace UnRarTest;

// Checks the library from three sides: public samples against other unpackers, known sizes and
// checksums, and archives assembled in memory for cases no sample offers. Most tests go through
// WalkArchive and judge the code of each entry, the code that ended the header loop and the files
// below the destination. Tests that need the open record, the short header record or a callback of
// their own call the functions of Library directly and close the handle themselves. kPublicSamples
// drives the listing, testing and peer comparisons, so a row added there takes part in all three,
// subject to its flags.
std::string Sample(const std::string& fixtures, const std::string& name) {
  return fixtures + "/rar/sharpcompress/" + name;
}

// The payload of the sharpcompress samples: name -> (size, CRC-32).
const std::map<std::string, std::pair<uint64_t, uint32_t>> kPayload = {
    {"exe/test.exe", {45056, 0xcfb109c8u}},
    {"jpg/test.jpg", {40372, 0x088814e3u}},
    {"тест.txt", {15498, 0x9bd160fau}},
};

// Reads the file back from disk, so the value covers what was written and not what the callback
// was handed.
uint32_t FileCrc(const std::string& path) { return TestKit::Crc32Of(TestKit::ReadFile(path)); }

// A public sample (its first volume) and the passwords its entries need, in
// the order they are asked for.
struct PublicSample {
  // Relative to the folder that Public() puts in front, with the source's own subfolder included.
  const char* path;
  // Copied into CallbackLog::passwords, where the last one is repeated. An empty list means that a
  // question is refused; the peer comparison also reads it as "not encrypted".
  std::vector<std::string> passwords;
  // Chooses the peer: bsdtar for RAR 5, lsar and unar for the older formats.
  bool rar5 = false;
  // Whether the peer's files are compared with ours: bsdtar reads a RAR 5
  // volume set from its first file only and takes an archive holding a ZIP
  // archive for the ZIP; the two samples of 230 MiB are left to their CRCs.
  bool comparedWithPeer = true;
};

// Rows are filled by position: path, passwords, rar5, comparedWithPeer. A row ending in `{},
// false, false` is thus an older format left out of the peer comparison, and members not given
// keep their defaults. Encrypted samples need "ncrypted" in their path as well as their passwords,
// because the listing test goes by the path.
const PublicSample kPublicSamples[] = {
    {"sharpcompress/Rar15.rar", {}},
    {"sharpcompress/Rar2.rar", {}},
    {"sharpcompress/Rar4.rar", {}},
    {"sharpcompress/Rar4.multi.part01.rar", {}},
    {"sharpcompress/Rar.encrypted_filesOnly.rar", {"test"}},
    {"sharpcompress/Rar.encrypted_filesAndHeader.rar", {"test"}},
    {"sharpcompress/Rar5.rar", {}, true},
    {"sharpcompress/Rar5.solid.rar", {}, true},
    {"sharpcompress/Rar5.encrypted_filesOnly.rar", {"test"}, true},
    {"sharpcompress/Rar5.encrypted_filesAndHeader.rar", {"test"}, true},
    {"libarchive/test_read_format_rar.rar", {}},
    {"libarchive/test_read_format_rar_subblock.rar", {}},
    {"libarchive/test_read_format_rar_noeof.rar", {}},
    {"libarchive/test_read_format_rar_unicode.rar", {}},
    {"libarchive/test_read_format_rar_windows.rar", {}},
    {"libarchive/test_read_format_rar_compress_normal.rar", {}},
    {"libarchive/test_read_format_rar_compress_best.rar", {}},
    {"libarchive/test_read_format_rar_multi_lzss_blocks.rar", {}},
    {"libarchive/test_read_format_rar_binary_data.rar", {}},
    {"libarchive/test_read_format_rar_ppmd_lzss_conversion.rar", {}, false, false},
    {"libarchive/test_read_format_rar_filter.rar", {}},
    {"libarchive/test_read_format_rar3_lowdist_reset.rar", {}},
    {"libarchive/test_read_format_rar_sfx.exe", {}},
    {"libarchive/test_read_format_rar_multivolume.part0001.rar", {}, false, false},
    {"libarchive/test_rar_multivolume_multiple_files.part1.rar", {}},
    {"libarchive/test_rar_multivolume_single_file.part1.rar", {}},
    {"libarchive/test_read_format_rar4_encrypted.rar", {"password", "password2"}},
    {"libarchive/test_read_format_rar4_encrypted_filenames.rar", {"password"}},
    {"libarchive/test_read_format_rar4_solid_encrypted.rar", {"password"}},
    {"libarchive/test_read_format_rar5_compressed.rar", {}, true},
    {"libarchive/test_read_format_rar5_stored.rar", {}, true},
    {"libarchive/test_read_format_rar5_stored_manyfiles.rar", {}, true},
    {"libarchive/test_read_format_rar5_multiple_files.rar", {}, true},
    {"libarchive/test_read_format_rar5_multiple_files_solid.rar", {}, true},
    {"libarchive/test_read_format_rar5_solid.rar", {}, true},
    {"libarchive/test_read_format_rar5_unicode.rar", {}, true},
    {"libarchive/test_read_format_rar5_win32.rar", {}, true},
    {"libarchive/test_read_format_rar5_fileattr.rar", {}, true},
    {"libarchive/test_read_format_rar5_owner.rar", {}, true},
    {"libarchive/test_read_format_rar5_extra_field_version.rar", {}, true},
    {"libarchive/test_read_format_rar5_zip_in_rar.rar", {}, true, false},
    {"libarchive/test_read_format_rar5_arm.rar", {}, true},
    {"libarchive/test_read_format_rar5_hardlink.rar", {}, true},
    {"libarchive/test_read_format_rar5_symlink.rar", {}, true},
    {"libarchive/test_read_format_rar5_multiarchive.part01.rar", {}, true, false},
    {"libarchive/test_read_format_rar5_encrypted.rar", {"password", "password2"}, true},
    {"libarchive/test_read_format_rar5_encrypted_filenames.rar", {"password"}, true},
    {"libarchive/test_read_format_rar5_solid_encrypted.rar", {"password"}, true},
};

// ---- listing --------------------------------------------------------------------

// The names a peer lists, folders without their trailing "/". lsar's first
// line names the archive, and its runtime logs to standard error: only the
// standard output is read.
std::set<std::string> PeerNames(const std::vector<std::string>& argv) {
  // The shell is there for the redirection. The last "sh" becomes $0, so the peer's command starts
  // at $1 and loses no word, and the quoted "$@" keeps paths with spaces whole.
  std::vector<std::string> command{"sh", "-c", "\"$@\" 2>/dev/null", "sh"};
  command.insert(command.end(), argv.begin(), argv.end());
  const auto listed = TestKit::RunTool(command);
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  std::set<std::string> names;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    // The archive's path is the last argument, so a line that starts with it and a colon is the
    // heading of lsar and not a name.
    if (line.rfind(argv.back() + ": ", 0) == 0) continue;
    while (!line.empty() && line.back() == '/') line.pop_back();
    // A line made of slashes alone is empty by now and is dropped.
    if (!line.empty()) names.insert(line);
  }
  return names;
}

TEST(UnRarListing, EveryPublicSampleListsTheNamesItsPeerLists) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("lsar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  for (const PublicSample& sample : kPublicSamples) {
    // The peers cannot list encrypted headers, nor read RAR 5 encryption.
    const std::string path = sample.path;
    // Searching without the first letter matches "encrypted" and "Encrypted". An older sample that
    // is not compared on extraction is still listed here, because the second condition drops RAR 5
    // samples only.
    if (path.find("ncrypted") != std::string::npos || (sample.rar5 && !sample.comparedWithPeer)) continue;
    SCOPED_TRACE(path);
    CallbackLog log;
    const Walk walk = WalkArchive(Public(fixtures, path), RAR_OPEN_LIST, RAR_OP_SKIP, &log);
    ASSERT_EQ(walk.openResult, RAR_SUCCESS);
    EXPECT_EQ(walk.end, RAR_END_ARCHIVE);
    std::set<std::string> ours;
    for (const Entry& e : walk.entries) {
      ours.insert(e.name);
      // 0x10 is the directory bit of DOS attributes; it and the library's own flag must agree in
      // both directions.
      EXPECT_EQ((e.attributes & 0x10) != 0, (e.flags & RAR_ENTRY_DIRECTORY) != 0) << e.name;
    }
    // A set swallows duplicates, so equal sizes mean that no name was given twice, as would happen
    // if a split file were listed once for each volume.
    EXPECT_EQ(walk.entries.size(), ours.size());
    EXPECT_EQ(ours, sample.rar5 ? PeerNames({"bsdtar", "-tf", Public(fixtures, path)})
                                : PeerNames({"lsar", Public(fixtures, path)}));
  }
}

TEST(UnRarListing, FieldsComeFromTheHeaders) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const Library& rar = Library::Get();
  // Expected header values for the same file in each generation. RAR 5 is reported on the scale of
  // the older formats: version 50 and method 0x33.
  struct Case {
    const char* name;
    unsigned version;
    unsigned method;
  } cases[] = {{"Rar15.rar", 15, 0x33}, {"Rar2.rar", 20, 0x35}, {"Rar4.rar", 29, 0x33}, {"Rar5.rar", 50, 0x33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RarOpenArchiveData open{};
    const std::string path = Sample(fixtures, c.name);
    open.ArcName = path.c_str();
    void* handle = rar.open(&open);
    ASSERT_NE(handle, nullptr);
    RarHeaderData header{};
    // Looks for exe/test.exe by its size, because its name is in upper case in one of the samples.
    // Reading on without processing must itself pass over an entry's data. The ASSERT also ends
    // the loop, since the end of the archive is not RAR_SUCCESS.
    do {
      ASSERT_EQ(rar.readHeader(handle, &header), RAR_SUCCESS);
    } while (header.UnpSize != 45056);
    EXPECT_LT(header.PackSize, 45056u);
    EXPECT_GT(header.PackSize, 0u);
    EXPECT_EQ(header.FileCRC, 0xcfb109c8u);
    EXPECT_EQ(header.Method, c.method);
    EXPECT_EQ(header.HostOS, RAR_UNKNOWN);  // FileAttr is given in the DOS form instead
    EXPECT_EQ(header.FileAttr, 0x20u);
    EXPECT_EQ(header.UnpVer, c.version);
    // The library gives names with backslashes; WalkArchive turns them into "/", but this test
    // reads the record directly.
    EXPECT_EQ(std::string(header.FileName), c.version == 15 ? "EXE\\TEST.EXE" : "exe\\test.exe");
    EXPECT_NE(header.FileTime, 0u);
    rar.close(handle);
  }
}

// Follows one entry through a volume set that is only listed. The library has to join the parts
// itself, since the caller sees one header for each file.
TEST(UnRarListing, SplitEntryIsOneEntryWithThePackedSizeAndCrcOfAllItsParts) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  CallbackLog log;
  const Walk walk = WalkArchive(Sample(fixtures, "Rar4.multi.part01.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log);
  ASSERT_EQ(walk.entries.size(), 5u);
  const Entry& exe = walk.entries[0];
  EXPECT_EQ(exe.name, "exe/test.exe");
  // 9911 bytes in the first volume, 8126 in the second.
  EXPECT_EQ(exe.packedSize, 9911u + 8126u);
  EXPECT_EQ(exe.crc, 0xcfb109c8u);  // the whole file's, from its last part
  // Both flags are clear because the entry given out stands for the joined file, although each of
  // its parts is marked as split in its own volume.
  EXPECT_EQ(exe.flags & (RAR_ENTRY_SPLIT_BEFORE | RAR_ENTRY_SPLIT_AFTER), 0u);
  const Entry* jpg = walk.Find("jpg/test.jpg");
  ASSERT_NE(jpg, nullptr);
  // One part of 1736 bytes, three of 9911 and one of 7504 make 38973 bytes over five volumes, less
  // than the 40372 bytes of the unpacked file.
  EXPECT_EQ(jpg->packedSize, 1736u + 3 * 9911u + 7504u);  // parts in volumes 2 to 6
  EXPECT_EQ(jpg->crc, 0x088814e3u);
}

// Starts at the sixth volume, as a user may by opening the wrong file of a set. The start of
// jpg/test.jpg lies in earlier volumes that are not looked for.
TEST(UnRarListing, AVolumeOpenedFirstThatContinuesAFileGivesItsPieceAsSplit) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dest;
  CallbackLog log;
  const Walk walk =
      WalkArchive(Sample(fixtures, "Rar4.multi.part06.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
  EXPECT_FALSE(walk.archiveFlags & RAR_ARCHIVE_FIRST_VOLUME);
  ASSERT_GE(walk.entries.size(), 2u);
  EXPECT_EQ(walk.entries[0].name, "jpg/test.jpg");
  EXPECT_TRUE(walk.entries[0].flags & RAR_ENTRY_SPLIT_BEFORE);
  // The exact code is left open; what counts is that a file without its beginning is not reported
  // as sound.
  EXPECT_NE(walk.entries[0].processed, RAR_SUCCESS);
  // The file that starts in it goes on into the next volume and comes out whole.
  EXPECT_EQ(walk.entries[1].name, "тест.txt");
  EXPECT_EQ(walk.entries[1].processed, RAR_SUCCESS);
  EXPECT_EQ(FileCrc(dest.file("тест.txt")), 0x9bd160fau);
  EXPECT_FALSE(fs::exists(dest.file("jpg/test.jpg")));
}

TEST(UnRarListing, WideNamesAndTheWideArchiveName) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const Library& rar = Library::Get();
  for (const char* name : {"Rar5.rar", "Rar4.rar", "Rar2.rar"}) {
    SCOPED_TRACE(name);
    const std::string path = Sample(fixtures, name);
    // Widens byte by byte, which holds as long as the path to the fixtures is plain ASCII.
    std::wstring widePath(path.begin(), path.end());
    RarOpenArchiveDataEx open{};
    // ArcName stays null from the `{}` above, so the library has to open the archive by the wide
    // name.
    open.ArcNameW = widePath.c_str();
    void* handle = rar.openEx(&open);
    ASSERT_NE(handle, nullptr);
    auto header = std::make_unique<RarHeaderDataEx>();
    std::vector<std::wstring> names;
    while (rar.readHeaderEx(handle, header.get()) == RAR_SUCCESS) names.push_back(header->FileNameW);
    rar.close(handle);
    // The escapes are the four Cyrillic letters of "тест". They are spelled as code points so that
    // the comparison does not depend on how the name was converted.
    EXPECT_NE(std::find(names.begin(), names.end(), L"\x0442\x0435\x0441\x0442.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), L"jpg\\test.jpg"), names.end());
  }
}

TEST(UnRarListing, OpenFailuresSayWhy) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("plain.rar"), "this is not an archive at all");
  // The signature alone, with no archive header after it, is no archive.
  TestKit::WriteFile(dir.file("mark.rar"), std::string("Rar!\x1A\x07\x00", 7) + std::string(40, 'x'));
  CallbackLog log;
  // Distinguishes what cannot be opened as a file, a missing path or a folder, from what opens but
  // holds no archive.
  EXPECT_EQ(WalkArchive(dir.file("missing.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log).openResult, RAR_OPEN_ERROR);
  EXPECT_EQ(WalkArchive(dir.file("plain.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log).openResult, RAR_BAD_ARCHIVE);
  EXPECT_EQ(WalkArchive(dir.file("mark.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log).openResult, RAR_BAD_ARCHIVE);
  EXPECT_EQ(WalkArchive(dir.path(), RAR_OPEN_LIST, RAR_OP_SKIP, &log).openResult, RAR_OPEN_ERROR);
}

// Goes through four states of the comment: it fits, it is cut, it sits in an old main header with
// a right or a wrong checksum, and there is none. The record is filled by the open call, before
// any header is read.
TEST(UnRarListing, TheArchiveCommentFillsTheOpenRecord) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const Library& rar = Library::Get();
  const std::string path = Public(fixtures, "libarchive/test_read_format_rar_subblock.rar");
  const std::string text = "test rar with archive comment";
  // The text has 29 characters and needs 30 bytes with its terminator, so the first buffer holds
  // it and the second does not.
  for (unsigned size : {16384u, 10u}) {
    // Filled with 'x' so that a missing terminator shows up as trailing characters in the string
    // read back.
    std::vector<char> buffer(size, 'x');
    RarOpenArchiveDataEx open{};
    open.ArcName = path.c_str();
    open.CmtBuf = buffer.data();
    open.CmtBufSize = size;
    void* handle = rar.openEx(&open);
    ASSERT_NE(handle, nullptr);
    if (size > text.size()) {
      EXPECT_EQ(open.CmtState, 1u);
      EXPECT_EQ(std::string(buffer.data()), text);
      // The size reported counts the terminator: 30 for 29 characters.
      EXPECT_EQ(open.CmtSize, text.size() + 1);
    } else {
      EXPECT_EQ(open.CmtState, unsigned{RAR_SMALL_BUFFER});
      // Ten bytes hold the nine characters "test rar " and a terminator; the cut text is still a
      // proper string.
      EXPECT_EQ(std::string(buffer.data()), text.substr(0, size - 1));
    }
    // The comment is no entry.
    RarHeaderDataEx* header = new RarHeaderDataEx{};
    ASSERT_EQ(rar.readHeaderEx(handle, header), RAR_SUCCESS);
    EXPECT_EQ(std::string(header->FileName), "test.txt");
    delete header;
    rar.close(handle);
  }
  // Archives before RAR 2.9 keep a comment inside the main header, here in CP949.
  for (const bool sound : {true, false}) {
    const std::string text = "\xC7\xD1\xB1\xDB \xC1\xD6\xBC\xAE";  // "한글 주석"
    std::string comment;
    comment += '\x75';
    Put16(comment, 0);
    // The size counts the whole comment block: two bytes of checksum that Block4 puts in front,
    // eleven bytes of fields and the text. For these nine bytes of CP949 that is 22.
    Put16(comment, static_cast<unsigned>(13 + text.size()));
    Put16(comment, static_cast<unsigned>(text.size()));
    comment += '\x14';  // version 2.0
    comment += '\x30';  // stored
    // Holds the low 16 bits of the text's CRC-32. The unsound round flips the lowest bit before
    // Block4 wraps the block, so the header around the text stays valid and only the text fails
    // its check.
    Put16(comment, (Crc(text) & 0xFFFF) ^ (sound ? 0 : 1));
    comment += text;
    std::string main;
    main += '\x73';
    Put16(main, 0x0002);
    // The main header counts the nested block as its own: 13 bytes for itself, 2 for the checksum
    // of the comment block and the 20 bytes of `comment`, 35 in all. With a smaller value the next
    // header would be looked for inside the comment.
    Put16(main, static_cast<unsigned>(13 + 2 + comment.size()));
    main += std::string(6, '\0');
    main += Block4(comment);
    TestKit::TempDir dir;
    TestKit::WriteFile(dir.file("old.rar"), std::string("Rar!\x1A\x07\x00", 7) + Block4(main) +
                                                FileBlock4({"file.txt", "data"}) + EndHeader4());
    std::vector<char> buffer(256, 'x');
    RarOpenArchiveDataEx open{};
    const std::string path = dir.file("old.rar");
    open.ArcName = path.c_str();
    open.CmtBuf = buffer.data();
    open.CmtBufSize = static_cast<unsigned>(buffer.size());
    void* handle = rar.openEx(&open);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(open.CmtState, sound ? 1u : 0u);  // a comment that does not match its CRC is not shown
    // A rejected comment leaves an empty string, not the 'x' bytes the buffer was filled with.
    EXPECT_EQ(std::string(buffer.data()), sound ? "한글 주석" : "");
    auto header = std::make_unique<RarHeaderDataEx>();
    // The file must be found in both rounds, so a bad comment costs the comment and not the
    // archive.
    EXPECT_EQ(rar.readHeaderEx(handle, header.get()), RAR_SUCCESS);
    EXPECT_EQ(std::string(header->FileName), "file.txt");
    rar.close(handle);
  }
  // An archive without a comment says so.
  char buffer[64] = "stale";
  RarOpenArchiveData open{};
  const std::string plain = Sample(fixtures, "Rar4.rar");
  open.ArcName = plain.c_str();
  open.CmtBuf = buffer;
  open.CmtBufSize = sizeof buffer;
  void* handle = rar.open(&open);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(open.CmtState, 0u);
  // The buffer came in with text in it. A caller that prints it without looking at CmtState must
  // not show that old text.
  EXPECT_EQ(buffer[0], '\0');
  rar.close(handle);
}

// ---- testing and extraction -------------------------------------------------------------

TEST(UnRarExtraction, EveryEntryOfEveryPublicSampleTestsSound) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const PublicSample& sample : kPublicSamples) {
    SCOPED_TRACE(sample.path);
    CallbackLog log;
    // The answers go in as listed. For a sample without passwords a question would be refused, so
    // an entry wrongly taken for encrypted fails.
    log.passwords = sample.passwords;
    const Walk walk = WalkArchive(Public(fixtures, sample.path), RAR_OPEN_EXTRACT, RAR_OP_TEST, &log);
    ASSERT_EQ(walk.openResult, RAR_SUCCESS);
    EXPECT_EQ(walk.end, RAR_END_ARCHIVE);
    // Without this an archive that lists nothing would pass the loop below.
    EXPECT_FALSE(walk.entries.empty());
    for (const Entry& e : walk.entries) EXPECT_EQ(e.processed, RAR_SUCCESS) << e.name;
  }
}

TEST(UnRarExtraction, ExtractsTheSamplesOfEveryGenerationByteForByte) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  // Rar15.rar is left out because it stores its names in upper case, where the keys of kPayload
  // would not find the files.
  for (const char* name : {"Rar2.rar", "Rar4.rar", "Rar5.rar", "Rar5.solid.rar", "Rar4.multi.part01.rar"}) {
    SCOPED_TRACE(name);
    TestKit::TempDir dest;
    CallbackLog log;
    const Walk walk = WalkArchive(Sample(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
    for (const Entry& e : walk.entries) EXPECT_EQ(e.processed, RAR_SUCCESS) << e.name;
    for (const auto& [file, expected] : kPayload) {
      EXPECT_EQ(fs::file_size(dest.file(file)), expected.first) << file;
      EXPECT_EQ(FileCrc(dest.file(file)), expected.second) << file;
    }
    // The sum is 100926 bytes. Equality also rules out a block passed twice, for instance where a
    // file goes on into the next volume.
    EXPECT_EQ(log.dataBytes, 45056u + 40372u + 15498u);  // every block went through the callback
    // No temporary file is left beside the output.
    for (const auto& item : fs::recursive_directory_iterator(dest.path()))
      EXPECT_EQ(item.path().filename().string().rfind(".MF", 0), std::string::npos) << item.path();
  }
}

// What a peer extracts into a fresh folder.
std::map<std::string, std::string> PeerFiles(const std::vector<std::string>& argv, const std::string& dest) {
  // The command must already name `dest` as its target; this function only runs it and collects
  // the result in the same form as our own output.
  const auto extracted = TestKit::RunTool(argv);
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  return FilesBelow(dest);
}

TEST(UnRarExtraction, SameFilesAsThePeersExtract) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("unar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  for (const PublicSample& sample : kPublicSamples) {
    // unar reads neither RAR 5 nor the encryption of these samples; bsdtar no encryption.
    const std::string path = sample.path;
    // Passwords mark the encrypted samples here, and the flag marks those whose peer result cannot
    // serve as a reference.
    if (!sample.passwords.empty() || !sample.comparedWithPeer) continue;
    SCOPED_TRACE(path);
    TestKit::TempDir ours, peer;
    CallbackLog log;
    const Walk walk = WalkArchive(Public(fixtures, path), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, ours.path());
    for (const Entry& e : walk.entries)
      EXPECT_TRUE(e.processed == RAR_SUCCESS || e.processed == RAR_LINK_SKIPPED) << e.name << " " << e.processed;
    const auto expected = sample.rar5
                              ? PeerFiles({"bsdtar", "-xf", Public(fixtures, path), "-C", peer.path()}, peer.path())
                              : PeerFiles({"unar", "-q", "-D", "-o", peer.path(), Public(fixtures, path)}, peer.path());
    const auto extracted = FilesBelow(ours.path());
    // Two empty maps would compare equal, so an extraction that writes nothing is caught first.
    EXPECT_FALSE(extracted.empty());
    // The maps hold whole files. Comparing them inside EXPECT_TRUE keeps a mismatch from printing
    // all that data; the two counts are given instead.
    EXPECT_TRUE(extracted == expected) << extracted.size() << " files, the peer " << expected.size();
  }
}

// Builds both archives from one tree, so the result can be held against the source as well as
// against the peer.
TEST(UnRarExtraction, AUserTreeComesOutAsThePeersExtractIt) {
  MOFRA_REQUIRE_TOOL("unar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  MOFRA_REQUIRE_TOOL("diff");
  TestKit::TempDir dir;
  MakeUserTree(dir.file("tree"));
  for (const bool rar5 : {false, true}) {
    SCOPED_TRACE(rar5 ? "RAR 5" : "RAR 4");
    const std::string archive = dir.file(rar5 ? "tree5.rar" : "tree4.rar");
    TestKit::WriteFile(archive, StoredRarOfTree(dir.file("tree"), rar5));
    // Not created here: the library has to make the destination itself. The peer's folder is
    // created below, since bsdtar must be able to change into it.
    const std::string ours = dir.file(rar5 ? "ours5" : "ours4");
    const std::string peer = dir.file(rar5 ? "peer5" : "peer4");
    fs::create_directories(peer);
    CallbackLog log;
    const Walk walk = WalkArchive(archive, RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, ours);
    EXPECT_GT(walk.entries.size(), 250u);
    for (const Entry& e : walk.entries) EXPECT_EQ(e.processed, RAR_SUCCESS) << e.name;
    const auto extracted = rar5 ? TestKit::RunTool({"bsdtar", "-xf", archive, "-C", peer})
                                : TestKit::RunTool({"unar", "-q", "-D", "-o", peer, archive});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    // Empty folders and empty files included, byte for byte.
    for (const std::string& other : {peer, dir.file("tree")}) {
      // A recursive diff also fails on a name that exists on one side alone, which covers empty
      // folders that a map of file contents does not show.
      const auto diff = TestKit::RunTool({"diff", "-r", ours, other});
      EXPECT_EQ(diff.exitCode, 0) << diff.output;
    }
  }
}

TEST(UnRarExtraction, TestingPassesTheDataThroughTheCallbacks) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const Library& rar = Library::Get();
  CallbackLog log;
  void* handle = OpenForExtraction(Sample(fixtures, "Rar15.rar"), &log);
  ASSERT_NE(handle, nullptr);
  // A lambda turns into a plain function pointer only when it captures nothing, so the counter has
  // to be static.
  static uint64_t processedBytes = 0;
  // The static outlives one run of the test; without the reset a repeated run would start from the
  // old total.
  processedBytes = 0;
  rar.setProcessData(handle, [](unsigned char*, int length) {
    processedBytes += static_cast<uint64_t>(length);
    return 1;
  });
  auto header = std::make_unique<RarHeaderDataEx>();
  int files = 0;
  while (rar.readHeaderEx(handle, header.get()) == RAR_SUCCESS) {
    // Cleared for each entry, so that the sum and the length can be compared with that entry's
    // header. Zero is also the start value zlib's crc32 expects.
    log.dataCrc = 0;
    log.dataBytes = 0;
    // Takes the wide variant with no paths, which testing does not need.
    ASSERT_EQ(rar.processW(handle, RAR_OP_TEST, nullptr, nullptr), RAR_SUCCESS);
    if (header->Flags & RAR_ENTRY_DIRECTORY) continue;
    ++files;
    EXPECT_EQ(log.dataBytes, header->UnpSize) << header->FileName;
    EXPECT_EQ(log.dataCrc, header->FileCRC) << header->FileName;
  }
  rar.close(handle);
  EXPECT_EQ(files, 3);
  // The older data function must see the same bytes as the callback: all three files, 100926 in
  // total.
  EXPECT_EQ(processedBytes, 45056u + 40372u + 15498u);
}

TEST(UnRarExtraction, CancelledEntryLeavesNoFile) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar4.rar", "Rar15.rar"}) {
    TestKit::TempDir dest;
    CallbackLog log;
    // Callback cancels with the first block that takes the total past 1000 bytes. The total is not
    // reset between entries, so the later files are cancelled at their first block, and the
    // destination must end up empty and not just without the first file.
    log.cancelAfter = 1000;
    const Walk walk = WalkArchive(Sample(fixtures, name), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
    const Entry* exe = walk.Find(name == std::string("Rar15.rar") ? "EXE/TEST.EXE" : "exe/test.exe");
    ASSERT_NE(exe, nullptr);
    // A cancelled entry has no code of its own and is reported as RAR_UNKNOWN_ERROR.
    EXPECT_EQ(exe->processed, RAR_UNKNOWN_ERROR);
    EXPECT_TRUE(FilesBelow(dest.path()).empty()) << name;
  }
}

// Extracts everything once as the reference, then walks the archive again for each entry with all
// others skipped. In a solid set the data of an entry builds on those before it, so skipping
// cannot simply mean jumping ahead.
TEST(UnRarExtraction, AnEntryOfASolidArchiveComesOutAloneWhateverWasPassedOver) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  // Each entry alone: the ones before it are decoded only as far as it needs.
  const std::string archive = Public(fixtures, "libarchive/test_read_format_rar5_solid.rar");
  TestKit::TempDir all;
  CallbackLog log;
  const Walk walk = WalkArchive(archive, RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, all.path());
  ASSERT_EQ(walk.entries.size(), 7u);
  const auto everything = FilesBelow(all.path());
  for (const Entry& e : walk.entries) {
    SCOPED_TRACE(e.name);
    TestKit::TempDir one;
    CallbackLog alone;
    WalkArchive(archive, RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &alone, one.path(), nullptr, {e.name});
    // One file is expected and no more: the entries decoded on the way must not reach the disk.
    // The reference is looked up with at(), which throws if the full walk did not write that name.
    EXPECT_EQ(FilesBelow(one.path()), (std::map<std::string, std::string>{{e.name, everything.at(e.name)}}));
    EXPECT_EQ(alone.dataBytes, e.size);  // the entries passed over go to no callback
  }
  // Testing the last entry alone is as sound.
  CallbackLog last;
  const Walk tested = WalkArchive(archive, RAR_OPEN_EXTRACT, RAR_OP_TEST, &last, "", nullptr, {"test6.bin"});
  EXPECT_EQ(tested.Find("test6.bin")->processed, RAR_SUCCESS);
}

// The mode given at opening outranks the operation: extraction is asked for, yet each call only
// steps to the next entry and reports success.
TEST(UnRarExtraction, ListModeMovesOnWithoutDecoding) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dest;
  CallbackLog log;
  const Walk walk = WalkArchive(Sample(fixtures, "Rar5.solid.rar"), RAR_OPEN_LIST, RAR_OP_EXTRACT, &log, dest.path());
  EXPECT_EQ(walk.entries.size(), 6u);
  for (const Entry& e : walk.entries) EXPECT_EQ(e.processed, RAR_SUCCESS);
  EXPECT_EQ(log.dataBytes, 0u);
  EXPECT_TRUE(FilesBelow(dest.path()).empty());
}

// ---- links ---------------------------------------------------------------------------------

TEST(UnRarLinks, HardLinksGetTheirTargetsDataAndSymbolicLinksAreNeverMade) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string hard = Public(fixtures, "libarchive/test_read_format_rar5_hardlink.rar");
  TestKit::TempDir both;
  CallbackLog log;
  const Walk walk = WalkArchive(hard, RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, both.path());
  ASSERT_EQ(walk.entries.size(), 2u);
  for (const Entry& e : walk.entries) EXPECT_EQ(e.processed, RAR_SUCCESS) << e.name;
  // The reference for both names is read from the target file, and its text is then pinned so that
  // two equally wrong files would not pass.
  const std::string text = TestKit::ReadFile(both.file("file.txt"));
  EXPECT_EQ(text, "1234\n");
  EXPECT_EQ(FilesBelow(both.path()), (std::map<std::string, std::string>{{"file.txt", text}, {"hardlink.txt", text}}));
  // A copy of its own, not a second name of the target.
  struct stat st {};
  ASSERT_EQ(::stat(both.file("hardlink.txt").c_str(), &st), 0);
  // A real hard link would share the file of its target and show a count of 2.
  EXPECT_EQ(st.st_nlink, 1u);

  // The link alone: its target's data comes from the archive.
  TestKit::TempDir alone;
  CallbackLog aloneLog;
  // file.txt is passed over here, so its data cannot be copied from the destination and has to be
  // decoded for the link.
  WalkArchive(hard, RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &aloneLog, alone.path(), nullptr, {"hardlink.txt"});
  EXPECT_EQ(FilesBelow(alone.path()), (std::map<std::string, std::string>{{"hardlink.txt", text}}));

  TestKit::TempDir links;
  CallbackLog linkLog;
  const Walk symbolic = WalkArchive(Public(fixtures, "libarchive/test_read_format_rar5_symlink.rar"), RAR_OPEN_EXTRACT,
                                    RAR_OP_EXTRACT, &linkLog, links.path());
  EXPECT_EQ(symbolic.Find("file.txt")->processed, RAR_SUCCESS);
  EXPECT_EQ(symbolic.Find("symlink.txt")->processed, RAR_LINK_SKIPPED);
  EXPECT_EQ(symbolic.Find("dirlink")->processed, RAR_LINK_SKIPPED);
  // symlink_status looks at the link itself. A plain exists() follows it and would report a
  // dangling link as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(links.file("symlink.txt"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(links.file("dirlink"))));
  EXPECT_TRUE(fs::is_directory(links.file("dir")));
}

TEST(UnRarLinks, AUnixSymlinkOfRar4IsSkippedAndItsDataTested) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = Public(fixtures, "libarchive/test_read_format_rar.rar");
  TestKit::TempDir dest;
  CallbackLog log;
  const Walk walk = WalkArchive(archive, RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
  EXPECT_EQ(walk.Find("testlink")->processed, RAR_LINK_SKIPPED);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest.file("testlink"))));
  EXPECT_EQ(TestKit::ReadFile(dest.file("testdir/test.txt")), TestKit::ReadFile(dest.file("test.txt")));
  CallbackLog tested;
  // Testing writes nothing, so there is no link to refuse and the same entry succeeds.
  EXPECT_EQ(WalkArchive(archive, RAR_OPEN_EXTRACT, RAR_OP_TEST, &tested).Find("testlink")->processed, RAR_SUCCESS);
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
  for (const auto& [file, expected] : kPayload) EXPECT_EQ(FileCrc(dest.file(file)), expected.second) << file;
  // Six notices are expected, for parts 2 to 7 in order. Part 1 is not announced because the
  // caller opened it, and RAR_VOLUME_NOTIFY in each shows that none had to be asked for.
  std::vector<std::pair<std::string, int>> expected;
  for (int part = 2; part <= 7; ++part)
    expected.push_back({"Rar4.multi.part0" + std::to_string(part) + ".rar", RAR_VOLUME_NOTIFY});
  EXPECT_EQ(log.volumes, expected);
}

// Copies the set with the fourth volume renamed, then walks it twice: once with the question
// refused and once with the new path as the answer.
TEST(UnRarVolumes, MissingVolumeIsAskedForAndMayBeNamedOrRefused) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  for (int part = 1; part <= 7; ++part) {
    const std::string name = "Rar4.multi.part0" + std::to_string(part) + ".rar";
    // The fourth volume is kept under another name.
    fs::copy_file(Sample(fixtures, name), dir.file(part == 4 ? "moved-volume.bin" : name));
  }
  // volumeAnswer is empty, so Callback records the question and returns -1.
  CallbackLog refused;
  TestKit::TempDir partial;
  const Walk stopped =
      WalkArchive(dir.file("Rar4.multi.part01.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &refused, partial.path());
  // Parts 2 and 3 are announced and part 4 is asked for. The walk must stop there and not go on to
  // ask for part 5.
  ASSERT_EQ(refused.volumes.size(), 3u);
  EXPECT_EQ(refused.volumes[2], std::make_pair(std::string("Rar4.multi.part04.rar"), int(RAR_VOLUME_ASK)));
  EXPECT_EQ(stopped.end, RAR_OPEN_ERROR);
  // The file that needed the volume is listed with the packed size of its
  // parts in the second and third volumes (as their headers give them), no
  // CRC, and not written.
  ASSERT_EQ(stopped.entries.size(), 2u);
  EXPECT_EQ(stopped.entries[1].packedSize, 1736u + 9911u);
  // The CRC of the whole file comes with its last part, which is never reached.
  EXPECT_EQ(stopped.entries[1].crc, RAR_UNKNOWN);
  EXPECT_NE(stopped.entries[1].processed, RAR_SUCCESS);
  EXPECT_EQ(FilesBelow(partial.path()).count("jpg/test.jpg"), 0u);

  CallbackLog named;
  // A single answer serves each question. The volumes after the renamed one must therefore be
  // found under their own names, or they would be answered with this file again.
  named.volumeAnswer = dir.file("moved-volume.bin");
  TestKit::TempDir dest;
  const Walk walk =
      WalkArchive(dir.file("Rar4.multi.part01.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &named, dest.path());
  EXPECT_EQ(walk.end, RAR_END_ARCHIVE);
  EXPECT_EQ(walk.entries.size(), 5u);
  for (const auto& [file, expected] : kPayload) EXPECT_EQ(FileCrc(dest.file(file)), expected.second) << file;
}

TEST(UnRarVolumes, OldStyleVolumeNamesFollowRarR00R01) {
  // A stored file over three volumes named x.rar, x.r00, x.r01.
  TestKit::TempDir dir;
  const std::string data = "the first part|the second part|the end";
  // Cuts the 38 bytes into pieces of 15, 16 and 7, each ending with its "|" except the last.
  const std::vector<std::string> parts = {data.substr(0, 15), data.substr(15, 16), data.substr(31)};
  const char* names[] = {"x.rar", "x.r00", "x.r01"};
  for (size_t i = 0; i < parts.size(); ++i) {
    StoredFile piece{"file.txt", parts[i]};
    // Bit 0x01 says that the piece continues one from the volume before, bit 0x02 that it goes on
    // in the next. The three pieces get 0x02, 0x03 and 0x01.
    piece.flags = (i > 0 ? 0x01 : 0) | (i + 1 < parts.size() ? 0x02 : 0);
    // Each piece states the size of the whole file, 38, and not its own length.
    piece.unpackedSize = data.size();
    // A piece that goes on carries the checksum of its own bytes; the last one carries that of the
    // joined file.
    piece.crc = i + 1 < parts.size() ? Crc(parts[i]) : Crc(data);
    // 0x0001 is set in the main header of all three volumes and 0x0100 in the first alone. The end
    // header is flagged where another volume follows, which tells the reader to look for the next
    // name.
    const std::string volume =
        MainHeader4(0x0001 | (i == 0 ? 0x0100 : 0)) + FileBlock4(piece) + EndHeader4(i + 1 < parts.size() ? 0x0001 : 0);
    TestKit::WriteFile(dir.file(names[i]), volume);
  }
  TestKit::TempDir dest;
  CallbackLog log;
  const Walk walk = WalkArchive(dir.file("x.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dest.path());
  ASSERT_EQ(walk.entries.size(), 1u);
  EXPECT_EQ(walk.entries[0].processed, RAR_SUCCESS);
  // Stored data has the same size packed and unpacked, so the parts add up to 15 + 16 + 7 = 38.
  EXPECT_EQ(walk.entries[0].packedSize, data.size());
  EXPECT_EQ(TestKit::ReadFile(dest.file("file.txt")), data);
  EXPECT_EQ(log.volumes,
            (std::vector<std::pair<std::string, int>>{{"x.r00", RAR_VOLUME_NOTIFY}, {"x.r01", RAR_VOLUME_NOTIFY}}));
}

// ---- damaged archives -------------------------------------------------------------------

TEST(UnRarDamage, DamagedSamplesFailCleanlyAndWriteNothingOutside) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  // Counted so that an empty or incomplete folder of samples cannot pass as success.
  int seen = 0;
  for (const auto& item : fs::directory_iterator(Public(fixtures, "libarchive/damaged"))) {
    ++seen;
    const std::string name = item.path().filename().string();
    SCOPED_TRACE(name);
    TestKit::TempDir work;
    // The destination lies one level inside the temporary folder, so a file that climbs out of it
    // by one step is still found by the search below.
    fs::create_directories(work.file("dest"));
    CallbackLog log;
    log.passwords = {"password"};
    const Walk walk = WalkArchive(item.path().string(), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, work.file("dest"));
    // Refused at the start, or a header or an entry fails: never all sound.
    bool failed = walk.openResult != RAR_SUCCESS || (walk.end != RAR_END_ARCHIVE && walk.end != RAR_SUCCESS);
    // One failing entry is enough. Which one fails, and with what code, depends on the damage and
    // is not pinned.
    for (const Entry& e : walk.entries) failed = failed || e.processed != RAR_SUCCESS;
    EXPECT_TRUE(failed);
    // Searches the whole work folder, not just the destination; each path found must begin with
    // that of the destination.
    for (const auto& written : fs::recursive_directory_iterator(work.path()))
      EXPECT_EQ(written.path().string().rfind(work.file("dest"), 0), 0u) << written.path();
  }
  EXPECT_EQ(seen, 10);
}

TEST(UnRarDamage, CutArchivesFailWithoutWritingTheCutEntry) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"Rar15.rar", "Rar2.rar", "Rar4.rar", "Rar5.rar"}) {
    SCOPED_TRACE(name);
    const std::string whole = TestKit::ReadFile(Sample(fixtures, name));
    TestKit::TempDir dir;
    // Cut in the middle of the first file's data.
    TestKit::WriteFile(dir.file("cut.rar"), whole.substr(0, 10000));
    CallbackLog log;
    const Walk walk = WalkArchive(dir.file("cut.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dir.file("out"));
    // The cut lies behind the first file's header, so that entry must still be listed. An empty
    // walk would leave the loop below with nothing to check.
    ASSERT_FALSE(walk.entries.empty());
    for (const Entry& e : walk.entries)
      if (!(e.flags & RAR_ENTRY_DIRECTORY)) {
        EXPECT_EQ(e.processed, RAR_BAD_DATA) << e.name;
      }
    EXPECT_TRUE(FilesBelow(dir.file("out")).empty());
    EXPECT_NE(walk.end, RAR_SUCCESS);
  }
}

// ---- hand-built archives -------------------------------------------------------------------

TEST(UnRarSafety, NamesThatLeaveTheDestinationAreRefused) {
  TestKit::TempDir dir;
  // The process number keeps runs at the same time apart, and keeps a file in /tmp from another
  // run from failing the checks below.
  const std::string outside = "mofra-unrar-escape-" + std::to_string(::getpid()) + ".txt";
  // Three ways out: a leading "..", an absolute path, and a path that enters "sub" and then climbs
  // two levels, which ends one above the destination. The harmless entry stands last, since the
  // loop below expects all but the last to be refused.
  TestKit::WriteFile(dir.file("h.rar"), StoredRar4({{"../" + outside, "escaped"},
                                                    {"/tmp/" + outside, "absolute"},
                                                    {"sub/../../" + outside, "climbed"},
                                                    {"good/ok.txt", "kept"}}));
  TestKit::WriteFile(dir.file("h5.rar"), StoredRar5({{"../" + outside, "escaped", ""},
                                                     {"/tmp/" + outside, "absolute", ""},
                                                     {"good/ok5.txt", "kept", ""}}));
  fs::create_directories(dir.file("dest"));
  for (const char* archive : {"h.rar", "h5.rar"}) {
    SCOPED_TRACE(archive);
    CallbackLog log;
    const Walk walk = WalkArchive(dir.file(archive), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dir.file("dest"));
    ASSERT_GE(walk.entries.size(), 3u);
    for (size_t i = 0; i + 1 < walk.entries.size(); ++i)
      EXPECT_EQ(walk.entries[i].processed, RAR_CREATE_ERROR) << walk.entries[i].name;
    // A refused name costs its own entry only; the walk goes on and the next one is written.
    EXPECT_EQ(walk.entries.back().processed, RAR_SUCCESS);
  }
  EXPECT_EQ(TestKit::ReadFile(dir.file("dest/good/ok.txt")), "kept");
  EXPECT_EQ(TestKit::ReadFile(dir.file("dest/good/ok5.txt")), "kept");
  // The destination is the "dest" folder in here, so this is where a single ".." would have put
  // the file. The checks after it cover the absolute path and one level further up.
  EXPECT_FALSE(fs::exists(dir.file(outside)));
  EXPECT_FALSE(fs::exists("/tmp/" + outside));
  EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / outside));
}

TEST(UnRarSafety, ChecksumMismatchIsAnErrorAndLeavesNoFile) {
  TestKit::TempDir dir;
  // The third value replaces the checksum that belongs to the data, while the header around it is
  // still valid. The entry is therefore read normally and fails only once its data is compared.
  TestKit::WriteFile(dir.file("c.rar"),
                     StoredRar4({{"bad.txt", "some stored data", 0x12345678u}, {"next.txt", "after the bad one"}}));
  StoredFile5 bad5{"bad5.txt", "some stored data", ""};
  bad5.crc = 0x12345678u;
  TestKit::WriteFile(dir.file("c5.rar"), StoredRar5({bad5, {"next5.txt", "after the bad one", ""}}));
  for (const char* archive : {"c.rar", "c5.rar"}) {
    SCOPED_TRACE(archive);
    CallbackLog log;
    const Walk walk = WalkArchive(dir.file(archive), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dir.file("out"));
    ASSERT_EQ(walk.entries.size(), 2u);
    EXPECT_EQ(walk.entries[0].processed, RAR_BAD_DATA);
    // The second entry is sound and must not suffer from the first: the reader has to stand at the
    // right place after a failure.
    EXPECT_EQ(walk.entries[1].processed, RAR_SUCCESS);
  }
  // Both archives went to one folder, and neither bad file may appear in it, not even in part.
  EXPECT_EQ(FilesBelow(dir.file("out")), (std::map<std::string, std::string>{{"next.txt", "after the bad one"},
                                                                             {"next5.txt", "after the bad one"}}));
}

TEST(UnRarSafety, ADamagedHeaderEndsTheWalk) {
  TestKit::TempDir dir;
  // The name occurs first in the file header, so the search finds the header's copy, and the data
  // "two" stays as it was.
  std::string archive = StoredRar4({{"first.txt", "one"}, {"second.txt", "two"}});
  // A byte of the second file header's name changed: its CRC no longer matches.
  archive[archive.find("second.txt")] = 'S';
  TestKit::WriteFile(dir.file("d.rar"), archive);
  CallbackLog log;
  const Walk walk = WalkArchive(dir.file("d.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dir.file("out"));
  ASSERT_EQ(walk.entries.size(), 1u);
  // The walk ends with an error and not with RAR_END_ARCHIVE, so a caller can tell a damaged
  // archive from one that is simply finished. What came before the damage is kept.
  EXPECT_EQ(walk.end, RAR_BAD_DATA);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/first.txt")), "one");
}

TEST(UnRarNames, EightBitNamesAreReadInTheHeaderCharsetAndUnicodeNamesAsStored) {
  TestKit::TempDir dir;
  // The bytes are "한글" in UTF-8. With the flag below and no zero byte in the name, the whole of it
  // is to be read as UTF-8.
  StoredFile utf8{"\xED\x95\x9C\xEA\xB8\x80/utf8.txt", "unicode flag, no zero"};
  utf8.flags = 0x0200;
  utf8.host = 2;  // Windows
  // The first name holds CP949 bytes without the flag, so its reading depends on the charset; the
  // second must not.
  TestKit::WriteFile(dir.file("k.rar"), StoredRar4({{"\xC7\xD1\xB1\xDB.txt", "korean"}, utf8}));
  CallbackLog log;
  const Walk byDefault = WalkArchive(dir.file("k.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log);
  ASSERT_EQ(byDefault.entries.size(), 2u);
  EXPECT_EQ(byDefault.entries[0].name, "한글.txt");
  EXPECT_EQ(byDefault.entries[1].name, "한글/utf8.txt");
  // The empty destination is passed just to reach the charset, which WalkArchive hands over in the
  // open record.
  const Walk latin = WalkArchive(dir.file("k.rar"), RAR_OPEN_LIST, RAR_OP_SKIP, &log, "", "ISO-8859-1");
  ASSERT_EQ(latin.entries.size(), 2u);
  // In ISO-8859-1 each byte is one character of the same number, so 0xC7 becomes U+00C7. The
  // default reading took the same four bytes as two Korean letters.
  EXPECT_EQ(latin.entries[0].name, "\u00C7\u00D1\u00B1\u00DB.txt");
  EXPECT_EQ(latin.entries[1].name, "한글/utf8.txt");
}

TEST(UnRarSizes, SizesPast4GiBAreReadWithTheirHighHalves) {
  TestKit::TempDir dir;
  StoredFile huge{"huge.bin", "only a few bytes of it"};
  huge.flags = 0x0100;
  // The high half is 5 and the low half 7, together 21474836487. A reader that drops the high half
  // would report 7.
  huge.unpackedSize = (uint64_t{5} << 32) + 7;
  huge.method = 0x33;
  TestKit::WriteFile(dir.file("l.rar"), StoredRar4({huge}));
  // The fields follow one another without names, so their order matters. The packed size 5 must
  // equal the length of the "12345" written after the header, and the 8 that of "huge.bin". The
  // unpacked size is 25769803777, with 6 in its high half and 1 in its low half.
  const std::string fields = Vint(2) + Vint(0x02) + Vint(5) + Vint(0) + Vint((uint64_t{6} << 32) + 1) + Vint(0100644) +
                             Vint(3 << 7) + Vint(1) + Vint(8) + "huge.bin";
  TestKit::WriteFile(dir.file("l5.rar"), MainHeader5() + Header5(fields) + "12345" + EndHeader5());
  const Library& rar = Library::Get();
  for (const auto& [archive, expected] :
       {std::pair{"l.rar", (uint64_t{5} << 32) + 7}, std::pair{"l5.rar", (uint64_t{6} << 32) + 1}}) {
    SCOPED_TRACE(archive);
    CallbackLog log;
    const Walk walk = WalkArchive(dir.file(archive), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dir.file("out"));
    ASSERT_EQ(walk.entries.size(), 1u);
    EXPECT_EQ(walk.entries[0].size, expected);
    EXPECT_EQ(walk.entries[0].processed, RAR_BAD_DATA);  // the data is not there
    EXPECT_TRUE(FilesBelow(dir.file("out")).empty());
    // The short record cannot hold the size.
    const std::string path = dir.file(archive);
    RarOpenArchiveData open{};
    open.ArcName = path.c_str();
    void* handle = rar.open(&open);
    ASSERT_NE(handle, nullptr);
    RarHeaderData header{};
    ASSERT_EQ(rar.readHeader(handle, &header), RAR_SUCCESS);
    // The old record has no field for a high half. It must say that the size is unknown instead of
    // giving the low half, 7 or 1, as if it were the size.
    EXPECT_EQ(header.UnpSize, RAR_UNKNOWN);
    rar.close(handle);
  }
}

// The BLAKE2sp digest of data, from Python's BLAKE2s in tree mode: eight
// leaves over interleaved 64-byte blocks, under one root.
std::string PythonBlake2sp(const std::string& dataFile) {
  // Blocks are dealt out in turn: bytes 0 to 63 go to leaf 0, 64 to 127 to leaf 1, and 512 to 575
  // to leaf 0 again. The last leaf and the root are marked as last nodes, which changes their
  // digests, and the root takes the eight leaf digests in order.
  const TestKit::ToolResult run = TestKit::RunTool(
      {"python3", "-c",
       "import hashlib,sys\n"
       "d=open(sys.argv[1],'rb').read()\n"
       "leaf=[hashlib.blake2s(digest_size=32,fanout=8,depth=2,node_offset=i,node_depth=0,inner_size=32,"
       "last_node=(i==7)) for i in range(8)]\n"
       "for k in range(0,len(d),64): leaf[(k//64)%8].update(d[k:k+64])\n"
       "root=hashlib.blake2s(digest_size=32,fanout=8,depth=2,node_offset=0,node_depth=1,inner_size=32,"
       "last_node=True)\n"
       "for l in leaf: root.update(l.digest())\n"
       "sys.stdout.buffer.write(root.digest())\n",
       dataFile});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // These are the 32 raw bytes and not hex text; the caller checks the length, so other output
  // would not pass for a digest.
  return run.output;
}

TEST(UnRarChecksums, Blake2spDigestsAreChecked) {
  MOFRA_REQUIRE_TOOL("python3");
  TestKit::TempDir dir;
  std::vector<StoredFile5> files;
  int n = 0;
  // The sizes cover no data at all, less than one block, three full rounds over the eight leaves
  // with 17 bytes more (1553), and a long file that ends in the middle of a block.
  for (size_t size : {size_t{0}, size_t{63}, size_t{64 * 8 * 3 + 17}, size_t{100000}}) {
    std::string data(size, '\0');
    // The first term repeats every 256 bytes, which is four blocks; the second breaks that up.
    // Bytes 0 and 256 come out as 0 and 1, so blocks given to the wrong leaf change the digest.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    const std::string name = "b" + std::to_string(n++) + ".bin";
    TestKit::WriteFile(dir.file(name), data);
    const std::string digest = PythonBlake2sp(dir.file(name));
    ASSERT_EQ(digest.size(), 32u);
    // The final `false` leaves the CRC out, so the digest in the extra record is the only thing
    // that can expose bad data.
    StoredFile5 file{name, data, Record5(2, Vint(0) + digest), false};
    files.push_back(file);
    // The same data with a digest one bit off.
    std::string wrong = digest;
    wrong[5] = static_cast<char>(wrong[5] ^ 0x10);
    // Each size gets a good and a bad entry with the same data. The verdict can thus differ only
    // through the digest, for the empty file too.
    files.push_back({"bad-" + name, data, Record5(2, Vint(0) + wrong), false});
  }
  TestKit::WriteFile(dir.file("h.rar"), StoredRar5(files));
  CallbackLog log;
  const Walk walk = WalkArchive(dir.file("h.rar"), RAR_OPEN_EXTRACT, RAR_OP_EXTRACT, &log, dir.file("out"));
  ASSERT_EQ(walk.entries.size(), files.size());
  for (const Entry& e : walk.entries) {
    EXPECT_EQ(e.crc, RAR_UNKNOWN) << e.name;  // no CRC stored
    // The expected result follows from the prefix of the name given when the entry was built.
    EXPECT_EQ(e.processed, e.name.rfind("bad-", 0) == 0 ? RAR_BAD_DATA : RAR_SUCCESS) << e.name;
  }
  for (const StoredFile5& file : files)
    if (file.name.rfind("bad-", 0) != 0) {
      EXPECT_EQ(TestKit::ReadFile(dir.file("out/" + file.name)), file.data);
    }
  // Eight entries went in, two for each of the four sizes, and the four bad ones must leave no
  // file.
  EXPECT_EQ(FilesBelow(dir.file("out")).size(), files.size() / 2);
}

TEST(UnRarLibrary, ExportsOnlyItsInterface) {
  MOFRA_REQUIRE_TOOL("nm");
  // Compares the whole set, so a symbol that leaks out fails as surely as one that is missing.
  // RARSetChangeVolProc is part of the interface although Library does not bind it.
  EXPECT_EQ(TestKit::ExportedNames(UNRAR_LIBRARY_PATH),
            (std::set<std::string>{"RARCloseArchive", "RAROpenArchive", "RAROpenArchiveEx", "RARProcessFile",
                                   "RARProcessFileW", "RARReadHeader", "RARReadHeaderEx", "RARSetCallback",
                                   "RARSetChangeVolProc", "RARSetPassword", "RARSetProcessDataProc"}));
  // The tests load the library by path and the program by name; this ties the file tested to the
  // name the program uses.
  EXPECT_EQ(fs::path(UNRAR_LIBRARY_PATH).filename().string(), Platform::kUnRarLibraryFile);
}

}  // namespace
