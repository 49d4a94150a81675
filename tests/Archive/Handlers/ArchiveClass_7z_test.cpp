// The 7z handler over our 7z library (copied beside the test program): the
// public samples and archives made by 7zz, plain and encrypted, listed and
// extracted byte for byte; the command text; the missing-library messages.
#include "Exe/Archive/ArchiveClass_7z.h"
#include "Exe/Archive/ArchiveClass_RzJoin.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/OutsideLibrary.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "HandlerTestData.h"
#include "Platform/FileSystem.h"
#include "Platform/OutsideLibraries.h"
#include "ExtractedFiles.h"
#include "NotificationsGuard.h"
#include "OutsideLibraryGuard.h"
#include "ReplaceQuestions.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;
using namespace ExtractedFiles;

namespace {



bool Extract7z(const std::string& archive, const std::string& dest, const QByteArray& password = {}) {
  T7zExtracter extracter;
  extracter.SetArchiveFile(QString::fromStdString(archive));
  extracter.DestPath = QString::fromStdString(dest) + '/';
  extracter.Password = password;
  return extracter.Extract(false);
}

uint8_t List7z(const std::string& archive, TFileList& list) {
  T7zLister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(QString::fromStdString(archive));
  return lister.List();
}

std::string LittleEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
  return out;
}

// A 7z archive of one stored entry named big.bin that claims Size bytes; its
// 16 bytes of data are never read by a listing. Numbers take their nine-byte
// form: 0xFF, then eight bytes.
std::string SevenZipClaiming(uint64_t size) {
  const auto number = [](uint64_t value) { return '\xFF' + LittleEndian(value, 8); };
  const std::string packed(16, '\0');
  std::string name;
  for (const char c : std::string("big.bin")) name += std::string{c, '\0'};
  name += std::string(2, '\0');
  using namespace std::string_literals;
  const std::string header = "\x01\x04"s +                                            // header, main streams
                             "\x06"s + number(0) + "\x01\x09"s + number(packed.size()) + "\0"s +  // one packed stream
                             "\x07\x0B\x01\0\x01\x01\0\x0C"s + number(size) + "\0"s +      // one folder, copied
                             "\0"s +                                                    // end of streams
                             "\x05\x01\x11"s + number(name.size() + 1) + "\0"s + name + "\0"s +  // one file's name
                             "\0"s;                                                     // end of header
  const std::string start = LittleEndian(packed.size(), 8) + LittleEndian(header.size(), 8) +
                            LittleEndian(TestKit::Crc32Of(header), 4);
  return "7z\xBC\xAF\x27\x1C\0\x04"s + LittleEndian(TestKit::Crc32Of(start), 4) + start + packed + header;
}

}  // namespace

class SevenZipHandler7z : public ::testing::Test {
 protected:
  void SetUp() override { Free7zLibrary(); }
  void TearDown() override { Free7zLibrary(); }
  TNotificationsGuard guard;
};

TEST_F(SevenZipHandler7z, PublicSamplesListAndExtractTheKnownContents) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"7Zip.LZMA.7z", "7Zip.LZMA2.7z", "7Zip.PPMd.7z", "7Zip.BZip2.7z"}) {
    SCOPED_TRACE(name);
    // libarchive cannot decode this PPMd stream; the 7zz program does it.
    if (std::string(name) == "7Zip.PPMd.7z" && !TestKit::HaveTool("7zz")) continue;
    const std::string archive = fixtures + "/7z/sharpcompress/" + name;
    TFileList list;
    T7zLister lister;
    lister.FileList = &list;
    lister.SetArchiveFile(QString::fromStdString(archive));
    ASSERT_EQ(lister.List(), lrListed);
    std::map<QString, const TFileItem*> byName;
    for (int32_t i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(list.Items(i)->Number, i);
      byName[list.Items(i)->FullName] = list.Items(i);
    }
    ASSERT_TRUE(byName.count("exe\\test.exe"));
    EXPECT_EQ(byName["exe\\test.exe"]->Size, 45056);
    EXPECT_EQ(byName["exe\\test.exe"]->Name, "test.exe");
    EXPECT_EQ(byName["exe\\test.exe"]->Path, "exe\\");
    EXPECT_TRUE(byName["exe\\test.exe"]->Attributes & faArchive);
    ASSERT_TRUE(byName.count("exe"));
    EXPECT_TRUE(byName["exe"]->Attributes & faDirectory);
    EXPECT_TRUE(byName["exe"]->Name.isEmpty());
    EXPECT_EQ(byName["exe"]->Path, "exe\\");
    TestKit::TempDir dest;
    EXPECT_TRUE(Extract7z(archive, dest.path()));
    EXPECT_EQ(FilesBelow(dest.path()), kSampleSetCrcs);
  }
}

TEST_F(SevenZipHandler7z, EncryptedPublicSampleNeedsItsPassword) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string archive = fixtures + "/7z/sharpcompress/7Zip.LZMA.Aes.7z";
  TestKit::TempDir wrong;
  EXPECT_FALSE(Extract7z(archive, wrong.path(), "not it"));
  EXPECT_TRUE(FilesBelow(wrong.path()).empty());  // nothing damaged is left behind
  TestKit::TempDir dest;
  EXPECT_TRUE(Extract7z(archive, dest.path(), "testpassword"));
  EXPECT_EQ(FilesBelow(dest.path()), kSampleSetCrcs);
}

// The PPMd sample's first two files decode in process and its third goes to
// the 7zz program, which leaves out the files already written: the replace
// question is asked once about a file that was at the destination before
// the run, never about one the run wrote itself.
TEST_F(SevenZipHandler7z, FilesWrittenBeforeTheProgramTakesOverAreNotAskedAbout) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string archive = fixtures + "/7z/sharpcompress/7Zip.PPMd.7z";
  // The files at the destination before the run.
  for (const std::vector<std::string>& present : {std::vector<std::string>{}, std::vector<std::string>{"jpg/test.jpg"}}) {
    SCOPED_TRACE(present.size());
    TestKit::TempDir dest;
    for (const std::string& name : present) TestKit::WriteFile(dest.file(name), "old");
    std::vector<std::string> asked;
    ExchangeQueryProc = [&asked](const QString&, const QString& file, const TSystemImageList*, int64_t, TDateTime,
                                 int64_t, TDateTime) {
      asked.push_back(QFileInfo(file).fileName().toStdString());
      return mrYes;
    };
    T7zExtracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(archive));
    extracter.DestPath = QString::fromStdString(dest.path()) + '/';
    EXPECT_TRUE(extracter.Extract(false));
    ExchangeQueryProc = nullptr;
    std::vector<std::string> expected;
    for (const std::string& name : present) expected.push_back(fs::path(name).filename().string());
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(FilesBelow(dest.path()), kSampleSetCrcs);
  }
}

class SevenZipMade : public SevenZipHandler7z {
 protected:
  void SetUp() override {
    SevenZipHandler7z::SetUp();
    TestKit::WriteFile(src.file("a.txt"), HandlerTestData::RandomText(30000, 1));
    TestKit::WriteFile(src.file("한글 폴더/b.bin"), HandlerTestData::RandomBytes(70000, 2));
    TestKit::WriteFile(src.file("empty.txt"), "");
    fs::create_directories(src.file("empty folder"));
  }
  std::string Make(const std::vector<std::string>& switches) {
    const std::string archive = out.file("t.7z");
    std::vector<std::string> argv = {"7zz", "a", "-bd"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.insert(argv.end(), {archive, "a.txt", "한글 폴더", "empty.txt", "empty folder"});
    EXPECT_EQ(TestKit::RunTool(argv, src.path()).exitCode, 0);
    return archive;
  }
  void ExpectSameAsSource(const std::string& dest) {
    for (const char* name : {"a.txt", "한글 폴더/b.bin", "empty.txt"})
      EXPECT_EQ(TestKit::ReadFile(dest + "/" + name), TestKit::ReadFile(src.file(name))) << name;
    EXPECT_TRUE(fs::is_directory(dest + "/empty folder"));
  }
  TestKit::TempDir src, out;
};

TEST_F(SevenZipMade, PlainArchiveExtractsByteIdentically) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string archive = Make({});
  TFileList list;
  ASSERT_EQ(List7z(archive, list), lrListed);
  bool sawKorean = false;
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.Items(i)->FullName == "한글 폴더\\b.bin") sawKorean = list.Items(i)->Size == 70000;
  EXPECT_TRUE(sawKorean);
  TestKit::TempDir dest;
  ASSERT_TRUE(Extract7z(archive, dest.path()));
  ExpectSameAsSource(dest.path());
}

// A folder entry where the destination holds a file of its name fails the
// run and is named, on both paths (the library without a password, the 7zz
// program with one); the file stays and the other entries are written.
TEST_F(SevenZipMade, AFileInAFoldersPlaceFailsTheRunOnBothPaths) {
  MOFRA_REQUIRE_TOOL("7zz");
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "library" : "program");
    ErrorList().Clear();
    const std::string archive = Make(password.empty() ? std::vector<std::string>{} : std::vector{"-p" + password});
    TestKit::TempDir dest;
    TestKit::WriteFile(dest.file("empty folder"), "a file");
    EXPECT_FALSE(Extract7z(archive, dest.path(), QByteArray::fromStdString(password)));
    EXPECT_EQ(TestKit::ReadFile(dest.file("empty folder")), "a file");
    for (const char* name : {"a.txt", "한글 폴더/b.bin", "empty.txt"})
      EXPECT_EQ(TestKit::ReadFile(dest.file(name)), TestKit::ReadFile(src.file(name))) << name;
    EXPECT_EQ(ErrorList().Lines().filter("empty folder").size(), 1) << ErrorList().Lines().join('\n').toStdString();
    fs::remove(archive);
  }
}

// A 7z archive cut into volumes opens at its first piece (name.7z.001), in the
// handler and through arctool, and extracts whole; a .7z.001 that does not
// start as a 7z archive is another splitter's piece, not taken here.
TEST_F(SevenZipMade, AVolumeSetOpensAtItsFirstPiece) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string first = Make({"-v20k"}) + ".001";
  ASSERT_TRUE(fs::exists(out.file("t.7z.003")));
  ASSERT_TRUE(Is7zFile(QString::fromStdString(first)));
  TFileList list;
  ASSERT_EQ(List7z(first, list), lrListed);
  std::set<QString> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.insert(list.Items(i)->FullName);
  EXPECT_EQ(names, (std::set<QString>{"a.txt", "한글 폴더", "한글 폴더\\b.bin", "empty.txt", "empty folder"}));
  TestKit::TempDir dest;
  const TestKit::ToolResult extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", first, "--dest", dest.path()});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  ExpectSameAsSource(dest.path());

  TestKit::WriteFile(out.file("other.7z.001"), "other.7z/        12");
  TestKit::WriteFile(out.file("renamed.7z.001"), "x");
  EXPECT_FALSE(Is7zFile(QString::fromStdString(out.file("other.7z.001"))));
  EXPECT_FALSE(Is7zFile(QString::fromStdString(out.file("renamed.7z.001"))));
}

// The names and sizes a listing gives, as a set.
std::set<std::pair<QString, int64_t>> ListedEntries(const std::string& archive) {
  TFileList list;
  EXPECT_EQ(List7z(archive, list), lrListed) << archive;
  std::set<std::pair<QString, int64_t>> entries;
  for (int32_t i = 0; i < list.Count(); ++i) entries.insert({list.Items(i)->FullName, list.Items(i)->Size});
  return entries;
}

// Any later volume of a 7z archive cut into volumes (name.7z.002 ...) opens
// the whole archive as its first volume does, in the handler and through
// arctool, and extracts what 7zz extracts from the set, byte for byte. A
// volume after a missing one belongs to no set it could be read with, nor
// does a later piece beside a .7z.001 that is no 7z archive.
TEST_F(SevenZipMade, ALaterVolumeOpensTheWholeSet) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string first = Make({"-v20k"}) + ".001";
  ASSERT_TRUE(fs::exists(out.file("t.7z.005")));
  TestKit::TempDir peer;
  ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-bd", "-o" + peer.path(), first}).exitCode, 0);
  const auto entries = ListedEntries(first);
  ASSERT_EQ(entries.size(), 5u);
  const TestKit::ToolResult firstListed = TestKit::RunTool({ARCTOOL_PATH, "list", first});
  ASSERT_EQ(firstListed.exitCode, 0) << firstListed.output;
  for (const char* volume : {"t.7z.002", "t.7z.005"}) {
    SCOPED_TRACE(volume);
    const std::string piece = out.file(volume);
    EXPECT_TRUE(Is7zFile(QString::fromStdString(piece)));
    EXPECT_EQ(ListedEntries(piece), entries);
    const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", piece});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output, firstListed.output);
    TestKit::TempDir dest;
    const TestKit::ToolResult extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", piece, "--dest", dest.path()});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(FilesBelow(dest.path()), FilesBelow(peer.path()));
    EXPECT_TRUE(fs::is_directory(dest.file("empty folder")));
  }

  fs::rename(out.file("t.7z.003"), out.file("kept"));
  EXPECT_TRUE(Is7zFile(QString::fromStdString(out.file("t.7z.002"))));
  EXPECT_FALSE(Is7zFile(QString::fromStdString(out.file("t.7z.004"))));
  fs::rename(out.file("kept"), out.file("t.7z.003"));
  TestKit::WriteFile(out.file("other.7z.001"), "other.7z/        12");
  fs::copy_file(out.file("t.7z.002"), out.file("other.7z.002"));
  EXPECT_FALSE(Is7zFile(QString::fromStdString(out.file("other.7z.002"))));
}

// A 7z set renamed from name.7z.001 ... to name.001 ... (as a download or a
// copy names the volumes) still starts with the 7z signature: it opens from
// its first volume and from a later one, in the handler and through
// arctool, and extracts what 7zz extracts from the renamed set, byte for
// byte; it is no split set to join. Without its first volume a later one is
// no part of a set.
TEST_F(SevenZipMade, ASetRenamedWithoutThe7zExtensionOpensFromAnyVolume) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string set = Make({"-v20k"});
  ASSERT_TRUE(fs::exists(set + ".005"));
  std::vector<std::string> volumes;
  for (const auto& item : fs::directory_iterator(out.path())) volumes.push_back(item.path().filename().string());
  for (const std::string& volume : volumes) fs::rename(out.file(volume), out.file("t." + volume.substr(5)));
  TestKit::TempDir peer;
  ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-bd", "-o" + peer.path(), out.file("t.001")}).exitCode, 0);
  ExpectSameAsSource(peer.path());
  for (const char* volume : {"t.001", "t.003", "t.005"}) {
    SCOPED_TRACE(volume);
    const std::string piece = out.file(volume);
    EXPECT_TRUE(Is7zFile(QString::fromStdString(piece)));
    EXPECT_FALSE(IsSplitSetPiece(piece));
    EXPECT_EQ(ListedEntries(piece).size(), 5u);
    const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", piece});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("한글 폴더/b.bin\t70000\t"), std::string::npos) << listed.output;
    TestKit::TempDir dest;
    const TestKit::ToolResult extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", piece, "--dest", dest.path()});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(FilesBelow(dest.path()), FilesBelow(peer.path()));
    ExpectSameAsSource(dest.path());
  }
  fs::rename(out.file("t.001"), out.file("kept"));
  EXPECT_FALSE(Is7zFile(QString::fromStdString(out.file("t.003"))));
  const TestKit::ToolResult alone = TestKit::RunTool({ARCTOOL_PATH, "list", out.file("t.003")});
  EXPECT_EQ(alone.exitCode, 2) << alone.output;
}

// A 7z archive stored without compression into volumes, whose last volume
// holds the end of a ZIP file it packs: arctool reads that volume as the 7z
// archive it belongs to, never as a damaged ZIP of the files the stored
// bytes name.
TEST(SevenZipVolumes, AVolumeHoldingTheEndOfAZipIsReadAsItsSet) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("zipped/a.bin"), HandlerTestData::RandomBytes(30000, 4));
  TestKit::WriteFile(dir.file("src/a first.bin"), HandlerTestData::RandomBytes(50000, 5));
  ASSERT_EQ(TestKit::RunTool({"zip", "-q0", dir.file("src/inner.zip"), "a.bin"}, dir.file("zipped")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-mx0", "-v20k", dir.file("set.7z"), "a first.bin", "inner.zip"},
                             dir.file("src"))
                .exitCode,
            0);
  ASSERT_TRUE(fs::exists(dir.file("set.7z.004")));
  ASSERT_FALSE(fs::exists(dir.file("set.7z.005")));
  const std::string last = dir.file("set.7z.004");
  const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", last});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_EQ(listed.output.find("a.bin"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("a first.bin\t50000\t"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("inner.zip\t"), std::string::npos) << listed.output;
  const TestKit::ToolResult extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", last, "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(FilesBelow(dir.file("out")), FilesBelow(dir.file("src")));
}

TEST_F(SevenZipHandler7z, SizesOfFourGibibytesAndMoreAreListedWhole) {
  TestKit::TempDir dir;
  const uint64_t size = (uint64_t{5} << 30) + 7;
  TestKit::WriteFile(dir.file("big.7z"), SevenZipClaiming(size));
  TFileList list;
  ASSERT_EQ(List7z(dir.file("big.7z"), list), lrListed);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->FullName, "big.bin");
  EXPECT_EQ(list.Items(0)->Size, int64_t(size));
}

// Folders named in Thai, Chinese and Korean pass 512 bytes of UTF-8 within a
// few levels: every entry is listed under the whole name 7zz gives, in the
// window's list and by arctool, never cut inside a character, and the file
// comes out under that name.
TEST_F(SevenZipHandler7z, NamesBeyondFiveHundredTwelveBytesAreListedWhole) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir src, out;
  const auto repeated = [](const std::string& text, int times) {
    std::string joined;
    for (int i = 0; i < times; ++i) joined += text;
    return joined;
  };
  const std::vector<std::string> files = {
      repeated("ภาษาไทยยาวมาก", 5) + "/" + repeated("ภาษาไทยยาวมาก", 5) + "/" + repeated("漢字", 30) + ".txt",
      repeated("简体中文目录", 13) + "/" + repeated("繁體中文目錄", 13) + "/" + repeated("日本語", 10) + "/😀.txt",
      repeated("한국어 폴더", 12) + "/" + repeated("Кириллица", 10) + "/" + repeated("한글", 40) + ".txt"};
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_GT(files[i].size(), 512u) << files[i];
    TestKit::WriteFile(src.file(files[i]), "file " + std::to_string(i));
  }
  const std::string archive = out.file("long.7z");
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", archive, "."}, src.path()).exitCode, 0);

  std::set<std::string> peerNames;
  std::istringstream technical(TestKit::RunTool({"7zz", "l", "-slt", archive}, out.path()).output);
  const std::string pathKey = "Path = ";
  for (std::string line; std::getline(technical, line);)
    if (line.rfind(pathKey, 0) == 0 && line.substr(pathKey.size()) != archive)
      peerNames.insert(line.substr(pathKey.size()));
  for (const std::string& file : files) EXPECT_EQ(peerNames.count(file), 1u) << file;

  TFileList list;
  ASSERT_EQ(List7z(archive, list), lrListed);
  std::set<std::string> listed;
  for (int32_t i = 0; i < list.Count(); ++i)
    listed.insert(QString(list.Items(i)->FullName).replace('\\', '/').toStdString());
  EXPECT_EQ(listed, peerNames);

  const TestKit::ToolResult shown = TestKit::RunTool({ARCTOOL_PATH, "list", archive});
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  std::set<std::string> shownNames;
  std::istringstream lines(shown.output);
  for (std::string line; std::getline(lines, line);) shownNames.insert(line.substr(0, line.find('\t')));
  EXPECT_EQ(shownNames, peerNames);

  ASSERT_TRUE(Extract7z(archive, out.file("dest")));
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(TestKit::ReadFile(out.file("dest/" + files[i])), "file " + std::to_string(i)) << files[i];
}

TEST_F(SevenZipMade, ReadOnlyFilesAreListedAndExtractedReadOnly) {
  MOFRA_REQUIRE_TOOL("7zz");
  fs::permissions(src.file("a.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string archive = Make({});
  TFileList list;
  ASSERT_EQ(List7z(archive, list), lrListed);
  std::map<QString, int32_t> attributes;
  for (int32_t i = 0; i < list.Count(); ++i) attributes[list.Items(i)->FullName] = list.Items(i)->Attributes;
  EXPECT_EQ(attributes["a.txt"], faArchive | faReadOnly);
  EXPECT_EQ(attributes["empty.txt"], faArchive);
  EXPECT_EQ(attributes["empty folder"], faDirectory);
  TestKit::TempDir dest;
  ASSERT_TRUE(Extract7z(archive, dest.path()));
  EXPECT_EQ(fs::status(dest.file("a.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(TestKit::ReadFile(dest.file("a.txt")), TestKit::ReadFile(src.file("a.txt")));
}

namespace {

// Packs Names from Folder into Archive with 7zz, under Password unless it
// is empty; 7zz's exit code.
int Pack7z(const std::string& folder, const std::string& archive, const std::vector<std::string>& names,
           const std::string& password) {
  std::vector<std::string> argv = {"7zz", "a", "-bd", archive};
  argv.insert(argv.end(), names.begin(), names.end());
  if (!password.empty()) argv.push_back("-p" + password);
  return TestKit::RunTool(argv, folder).exitCode;
}

std::string Octal(unsigned mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

}  // namespace

// Files keep the permission bits 7zz stored, as ZIP and TAR entries do: a
// private file stays private and a script stays runnable, within the
// file-creation mask; setuid is never given.
TEST_F(SevenZipMade, PermissionBitsStoredByTheArchiverAreKept) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::map<std::string, unsigned> modes = {{"a.txt", 0600}, {"empty.txt", 0644}, {"한글 폴더/b.bin", 04755}};
  for (const auto& [name, mode] : modes) fs::permissions(src.file(name), fs::perms(mode));
  const std::string archive = Make({});
  TestKit::TempDir dest;
  ASSERT_TRUE(Extract7z(archive, dest.path()));
  const unsigned allowed = 0777 & ~Platform::FileCreationMask();
  for (const auto& [name, mode] : modes)
    EXPECT_EQ(Octal(unsigned(fs::status(dest.file(name)).permissions())), Octal(mode & allowed)) << name;
  ExpectSameAsSource(dest.path());
}

// Folders keep the permission bits 7zz stored too, on both paths (the
// library without a password, the 7zz program with one), as `7zz x` gives
// them: a private folder stays private, within the file-creation mask;
// setgid and sticky are never given, and the owner keeps full access, so
// that a folder stored read-only still takes its files. The extraction runs
// as an ordinary user.
TEST_F(SevenZipHandler7z, FolderPermissionBitsStoredByTheArchiverAreKept) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir src, out;
  const std::map<std::string, unsigned> modes = {
      {"비공개", 0700},     {"비공개/깊은 폴더", 0750}, {"group only", 0750}, {"shared", 02775},
      {"sticky", 01777}, {"read only", 0555},         {"pass through", 0711}};
  for (const auto& [name, mode] : modes) TestKit::WriteFile(src.file(name + "/file.txt"), name);
  // Deepest first: a folder closed to others is closed last.
  for (auto it = modes.rbegin(); it != modes.rend(); ++it) fs::permissions(src.file(it->first), fs::perms(it->second));
  // Loaded before the user changes: the build folder may be closed to others.
  ASSERT_TRUE(Load7zLibrary());
  for (const std::string password : {"", "열쇠"}) {
    SCOPED_TRACE(password.empty() ? "library" : "program");
    const std::string archive = out.file((password.empty() ? "plain" : "locked") + std::string(".7z"));
    std::vector<std::string> add = {"7zz", "a", "-bd", archive, "."};
    if (!password.empty()) add.push_back("-p" + password);
    ASSERT_EQ(TestKit::RunTool(add, src.path()).exitCode, 0);
    const std::string peer = archive + "-peer", dest = archive + "-dest";
    ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-bd", "-p" + password, "-o" + peer, archive}).exitCode, 0);
    EXPECT_TRUE(TestKit::RunAsOrdinaryUser(
        [&] { EXPECT_TRUE(Extract7z(archive, dest, QByteArray::fromStdString(password))); }, {out.path()}));
    for (const auto& [name, mode] : modes) {
      EXPECT_EQ(Octal(unsigned(fs::status(dest + "/" + name).permissions())),
                Octal(unsigned(fs::status(peer + "/" + name).permissions())))
          << name;
      EXPECT_EQ(TestKit::ReadFile(dest + "/" + name + "/file.txt"), name);
    }
    EXPECT_EQ(Octal(unsigned(fs::status(dest + "/비공개").permissions())), "0700");
  }
}

TEST_F(SevenZipMade, EncryptedArchivesExtractWithThePasswordGivenOrAskedFor) {
  MOFRA_REQUIRE_TOOL("7zz");
  const QByteArray password = "pass word \"quoted\"";
  for (bool encryptedHeaders : {false, true}) {
    SCOPED_TRACE(encryptedHeaders);
    fs::remove(out.file("t.7z"));
    const std::string archive =
        Make({"-p" + password.toStdString(), encryptedHeaders ? "-mhe=on" : "-mhe=off"});
    TestKit::TempDir given;
    ASSERT_TRUE(Extract7z(archive, given.path(), password));
    ExpectSameAsSource(given.path());

    int asked = 0;
    PasswordQueryProc = [&](const QString&, const QString&, QByteArray& typed, QChar, bool) {
      ++asked;
      typed = password;
      return uint8_t(pqOK);
    };
    TestKit::TempDir prompted;
    EXPECT_TRUE(Extract7z(archive, prompted.path()));
    EXPECT_EQ(asked, 1);
    ExpectSameAsSource(prompted.path());
    PasswordQueryProc = nullptr;

    // No password to give: the run fails and writes nothing.
    TestKit::TempDir refused;
    EXPECT_FALSE(Extract7z(archive, refused.path()));
    EXPECT_TRUE(FilesBelow(refused.path()).empty());
  }
}

// A damaged archive that is not encrypted fails without a password question,
// also when an entry's name holds the word.
TEST_F(SevenZipMade, ADamagedPlainArchiveAsksForNoPasswordWhateverItsEntriesAreNamed) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(src.file("password.txt"), HandlerTestData::RandomText(30000, 3));
  const std::string archive = out.file("p.7z");
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-m0=Copy", archive, "password.txt"}, src.path()).exitCode, 0);
  std::string bytes = TestKit::ReadFile(archive);
  bytes[1000] = static_cast<char>(bytes[1000] ^ 0x55);
  TestKit::WriteFile(archive, bytes);
  int asked = 0;
  PasswordQueryProc = [&asked](const QString&, const QString&, QByteArray&, QChar, bool) {
    ++asked;
    return uint8_t(pqCancel);
  };
  TestKit::TempDir dest;
  EXPECT_FALSE(Extract7z(archive, dest.path()));
  EXPECT_EQ(asked, 0);
  PasswordQueryProc = nullptr;
}

// Headers encrypted: the list itself needs the password. It is asked for
// until it opens the archive (the program's question, 7zz reading it from
// its standard input), and the extraction that follows takes it.
TEST_F(SevenZipMade, EncryptedHeadersListWithThePasswordAskedFor) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string archive = Make({"-pSECRET 비밀", "-mhe=on"});
  const auto answer = [](std::vector<QByteArray> passwords, int& asked) {
    PasswordQueryProc = [passwords, &asked](const QString&, const QString&, QByteArray& typed, QChar, bool) {
      if (size_t(asked) == passwords.size()) return uint8_t(pqCancel);
      typed = passwords[size_t(asked++)];
      return uint8_t(pqOK);
    };
  };

  int asked = 0;
  answer({}, asked);
  TFileList refused;
  EXPECT_EQ(List7z(archive, refused), lrFailed);
  EXPECT_EQ(refused.Count(), 0);

  answer({"wrong", "SECRET 비밀"}, asked);
  TFileList list;
  ASSERT_EQ(List7z(archive, list), lrListed);
  EXPECT_EQ(asked, 2);
  std::map<QString, TFileItem> entries;
  for (int32_t i = 0; i < list.Count(); ++i) entries[list.Items(i)->FullName] = *list.Items(i);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries["한글 폴더\\b.bin"].Size, 70000);
  EXPECT_EQ(entries["한글 폴더\\b.bin"].Name, "b.bin");
  EXPECT_EQ(entries["a.txt"].Size, 30000);
  EXPECT_EQ(entries["empty.txt"].Size, 0);
  EXPECT_TRUE(entries["empty folder"].Attributes & faDirectory);
  EXPECT_TRUE(entries["한글 폴더"].Attributes & faDirectory);
  // Written just now: its date is today's (or yesterday's, past midnight).
  EXPECT_LE(std::abs(DateTimeToQDateTime(entries["a.txt"].DateTime).date().daysTo(QDate::currentDate())), 1);
  PasswordQueryProc = nullptr;

  TestKit::TempDir dest;
  ASSERT_TRUE(Extract7z(archive, dest.path()));
  ExpectSameAsSource(dest.path());
}

// A 7zz archive cut short, or with its end header overwritten, cannot be
// listed: the listing answers as the engine answers a damaged archive, so
// that the window says so, instead of failing without a word.
TEST_F(SevenZipMade, AnArchiveThatCannotBeReadIsAnsweredAsUnreadable) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string whole = TestKit::ReadFile(Make({}));
  std::string overwritten = whole;
  std::fill(overwritten.end() - 64, overwritten.end(), '\xA5');
  for (const std::string& damaged : {whole.substr(0, whole.size() / 2), overwritten}) {
    TestKit::WriteFile(out.file("damaged.7z"), damaged);
    TFileList list;
    EXPECT_EQ(List7z(out.file("damaged.7z"), list), lrUnsupported);
    EXPECT_EQ(list.Count(), 0);
  }
  EXPECT_TRUE(guard.Notifier.shown.isEmpty());
}

TEST(SevenZipCommand, TextOfTheExtractCommand) {
  EXPECT_EQ(Format7zExtractCommand("/a/t.7z", "*.*", true, false, "/d/", true, {}, true),
            "x \"/a/t.7z\" -o\"/d/\" \"*.*\" -r -hide");
  EXPECT_EQ(Format7zExtractCommand("/a/t.7z", "*.*", true, false, "/d/", true, "p", true),
            "x \"/a/t.7z\" -o\"/d/\" \"*.*\" -r -p\"p\" -hide");
  EXPECT_EQ(Format7zExtractCommand("/a/t.7z", "\"x.txt\",y z,\"w\"", false, true, "/d/", false, "a\"b", false),
            "e \"/a/t.7z\" -o\"/d/\" \"x.txt\" -i!\"y z\" -i!\"w\" -p\"a\"\"b\"");
  EXPECT_EQ(Unquote7zName("\"a b\""), "a b");
  EXPECT_EQ(Unquote7zName("\"a"), "\"a");
}

TEST_F(SevenZipHandler7z, RecognitionByExtensionAndPreviewLines) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("a.7zip"), "anything");
  EXPECT_TRUE(Is7zFile(QString::fromStdString(dir.file("a.7zip"))));
  EXPECT_FALSE(Is7zFile(QString::fromStdString(dir.file("a.7z"))));  // does not exist
  EXPECT_FALSE(Is7zFile(QString::fromStdString(dir.path())));
  QStringList names;
  T7zLister preview;
  preview.Names = &names;
  preview.SetArchiveFile(QString::fromStdString(dir.file("a.7zip")));
  EXPECT_EQ(preview.List(), lrListed);
  EXPECT_EQ(names, (QStringList{QString(), "7z은 미리보기를", "지원하지 않습니다."}));
  // Not a 7z archive: listing answers so, for the caller to tell, and shows nothing itself.
  TFileList list;
  T7zLister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(QString::fromStdString(dir.file("a.7zip")));
  EXPECT_EQ(lister.List(), lrUnsupported);
  EXPECT_TRUE(guard.Notifier.shown.isEmpty());
}

TEST_F(SevenZipHandler7z, WithoutTheLibraryListingAndExtractingSayItIsMissing) {
  TestKit::TempDir dir;
  TOutsideLibraryGuard missing(dir.path());
  TestKit::WriteFile(dir.file("t.7z"), "x");
  const QString archive = QString::fromStdString(dir.file("t.7z"));
  EXPECT_TRUE(Is7zFile(archive));
  TFileList list;
  T7zLister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(archive);
  EXPECT_EQ(lister.List(), lrFailed);
  EXPECT_FALSE(Extract7z(dir.file("t.7z"), dir.file("out")));
  EXPECT_EQ(guard.Notifier.shown, (QStringList{"lib7z.so 파일을 찾을 수 없습니다", "lib7z.so 파일을 찾을 수 없습니다"}));
}

TEST_F(SevenZipHandler7z, NamesLeavingTheDestinationAreRefusedAndTheRunFails) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::TempDir src, out;
  TestKit::WriteFile(src.file("e.txt"), "evil");
  TestKit::WriteFile(src.file("g.txt"), "good");
  const std::string archive = out.file("h.7z");
  ASSERT_EQ(TestKit::RunTool({"bsdtar", "--format", "7zip", "-cf", archive, "-s", ",^e.txt$,../evil.txt,", "e.txt",
                              "g.txt"},
                             src.path())
                .exitCode,
            0);
  fs::create_directories(out.file("dest"));
  EXPECT_FALSE(Extract7z(archive, out.file("dest")));
  EXPECT_EQ(TestKit::ReadFile(out.file("dest/g.txt")), "good");
  EXPECT_FALSE(fs::exists(out.file("evil.txt")));
}

// Without a password the library extracts; with one the 7zz program does,
// into a staging folder: on both paths a name the destination cannot take
// fails the run, and the other files are written.
TEST_F(SevenZipHandler7z, ANameTheDestinationCannotTakeFailsTheRunOnBothPaths) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir src, out;
  TestKit::WriteFile(src.file("..."), "dots");
  TestKit::WriteFile(src.file("g.txt"), "good");
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "library" : "program");
    const std::string archive = out.file("t" + password + ".7z");
    ASSERT_EQ(Pack7z(src.path(), archive, {"...", "g.txt"}, password), 0);
    const std::string dest = out.file("dest" + password);
    fs::create_directories(dest);
    EXPECT_FALSE(Extract7z(archive, dest, QByteArray::fromStdString(password)));
    EXPECT_EQ(TestKit::ReadFile(dest + "/g.txt"), "good");
  }
}

// An entry named longer than the file system takes (7zz stores its standard
// input under the name -si gives) fails alone and is named as the entry, on
// both paths (the library without a password, the 7zz program with one),
// not by where the program wrote; the other file is written.
TEST_F(SevenZipHandler7z, ANameTooLongForTheFileSystemIsNamedAsTheEntryOnBothPaths) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir src, out;
  TestKit::WriteFile(src.file("g.txt"), "good");
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "가";
  longName += ".txt";
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "library" : "program");
    const std::string archive = out.file("t" + password + ".7z");
    const auto add = [&](std::vector<std::string> argv, const std::string& input) {
      if (!password.empty()) argv.push_back("-p" + password);
      ASSERT_EQ(TestKit::RunTool(argv, src.path(), input).exitCode, 0);
    };
    add({"7zz", "a", "-bd", "-si" + longName, archive}, "data");
    add({"7zz", "a", "-bd", archive, "g.txt"}, "");
    const std::string dest = out.file("dest" + password);
    fs::create_directories(dest);
    ErrorList().Clear();
    EXPECT_FALSE(Extract7z(archive, dest, QByteArray::fromStdString(password)));
    EXPECT_EQ(TestKit::ReadFile(dest + "/g.txt"), "good");
    EXPECT_EQ(FilesBelow(dest).size(), 1u);
    const QStringList lines = ErrorList().Lines();
    EXPECT_EQ(lines.filter(QString::fromStdString("<" + longName + ">")).size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("errno")).size(), 0) << lines.join('\n').toStdString();
  }
}

// Files already at the destination are replaced only as the overwrite mode
// says or the user answers, on both paths (the library without a password,
// the 7zz program with one), with the answers of the ZIP path: no keeps the
// file, yes to all replaces the rest without asking, cancel stops the run.
TEST_F(SevenZipHandler7z, ExistingFilesAreReplacedOnlyAsTheUserAnswers) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir src, out;
  const std::vector<std::string> names = {"a.txt", "sub/b.txt", "c.txt"};
  for (const std::string& name : names) TestKit::WriteFile(src.file(name), "new " + name);
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "library" : "program");
    const std::string archive = out.file("t" + password + ".7z");
    ASSERT_EQ(Pack7z(src.path(), archive, {"a.txt", "sub", "c.txt"}, password), 0);
    for (const ReplaceQuestions::Case& c : ReplaceQuestions::Cases(names)) {
      SCOPED_TRACE(c.label);
      TestKit::TempDir dest;
      T7zExtracter extracter;
      extracter.SetArchiveFile(QString::fromStdString(archive));
      extracter.Password = QByteArray::fromStdString(password);
      ReplaceQuestions::Run(c, names, extracter, dest.path());
      for (const std::string& name : names)
        EXPECT_EQ(TestKit::ReadFile(dest.file(name)), c.replaced.count(name) ? "new " + name : ReplaceQuestions::kExisting)
            << name;
      EXPECT_EQ(FilesBelow(dest.path()).size(), names.size());  // nothing staged is left behind
    }
  }
}

// An archive holding two entries a.txt ("first", then "second"; 7zz renames
// an entry onto the other's name) meets each overwrite choice as the other
// formats do, on both paths (the library without a password, the 7zz
// program with one): skipping names the second in the error window, where
// the run said nothing, and the program's path gave the second in every
// mode without asking.
TEST_F(SevenZipHandler7z, TheSecondEntryOfANameMeetsTheFirstAsTheOverwriteChoiceSays) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir src, out;
  TestKit::WriteFile(src.file("a.txt"), "first");
  TestKit::WriteFile(src.file("b.txt"), "second");
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "library" : "program");
    const std::string archive = out.file("t" + password + ".7z");
    ASSERT_EQ(Pack7z(src.path(), archive, {"a.txt", "b.txt"}, password), 0);
    std::vector<std::string> rename = {"7zz", "rn", "-bd", archive, "b.txt", "a.txt"};
    if (!password.empty()) rename.push_back("-p" + password);
    ASSERT_EQ(TestKit::RunTool(rename, out.path()).exitCode, 0);
    for (const ReplaceQuestions::SameNameCase& c : ReplaceQuestions::SameNameCases()) {
      SCOPED_TRACE(c.label);
      TestKit::TempDir dest;
      T7zExtracter extracter;
      extracter.SetArchiveFile(QString::fromStdString(archive));
      extracter.Password = QByteArray::fromStdString(password);
      ReplaceQuestions::RunSameName(c, extracter, dest.path());
      EXPECT_EQ(FilesBelow(dest.path()).size(), 1u);  // nothing staged is left behind
    }
  }
}

// The replace question gives the entry's date as the list shows it, to the
// second, on both paths: an odd second, which the DOS form gives a second
// early, and a date before 1980, which the DOS form cannot hold.
TEST_F(SevenZipHandler7z, TheReplaceQuestionGivesTheDateTheListShows) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir src, out;
  const std::map<std::string, std::time_t> times = {{"odd.txt", 1626356727}, {"old.txt", 315360001}};
  for (const auto& [name, time] : times) {
    TestKit::WriteFile(src.file(name), "new " + name);
    ASSERT_TRUE(Platform::SetFileTimeByName(src.file(name), time));
  }
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "library" : "program");
    const std::string archive = out.file("t" + password + ".7z");
    ASSERT_EQ(Pack7z(src.path(), archive, {"odd.txt", "old.txt"}, password), 0);
    TFileList list;
    ASSERT_EQ(List7z(archive, list), lrListed);
    std::map<QString, TDateTime> listed;
    for (int32_t i = 0; i < list.Count(); ++i) listed[list.Items(i)->FullName] = list.Items(i)->DateTime;
    for (const auto& [name, time] : times)
      EXPECT_EQ(listed[QString::fromStdString(name)], QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(time)));
    TestKit::TempDir dest;
    std::map<QString, TDateTime> asked;
    for (const auto& [name, time] : times) TestKit::WriteFile(dest.file(name), ReplaceQuestions::kExisting);
    ExchangeQueryProc = [&asked](const QString&, const QString& file, const TSystemImageList*, int64_t, TDateTime,
                                 int64_t, TDateTime newDate) {
      asked[QFileInfo(file).fileName()] = newDate;
      return mrYes;
    };
    EXPECT_TRUE(Extract7z(archive, dest.path(), QByteArray::fromStdString(password)));
    ExchangeQueryProc = nullptr;
    EXPECT_EQ(asked, listed);
  }
}

namespace {

struct TFirstQuestionAsked {
  std::string path;
  uint16_t date = 0;
  uint16_t time = 0;
};
TFirstQuestionAsked firstQuestionAsked;

int KeepAfterTheFirstQuestion(void*, const char* path, uint64_t, uint16_t date, uint16_t time) {
  firstQuestionAsked = {path, date, time};
  return SEVENZIP_KEEP;
}

}  // namespace

// A caller of the library's first replace question, which takes the DOS
// date and time alone, is still asked with them; and a question set later
// of the other kind takes its place.
TEST_F(SevenZipHandler7z, TheFirstReplaceQuestionIsStillAskedWithTheDosDate) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir src, dest;
  TestKit::WriteFile(src.file("odd.txt"), "new");
  ASSERT_TRUE(Platform::SetFileTimeByName(src.file("odd.txt"), 1626356727));
  ASSERT_EQ(Pack7z(src.path(), src.file("t.7z"), {"odd.txt"}, ""), 0);
  TestKit::WriteFile(dest.file("odd.txt"), ReplaceQuestions::kExisting);
  TOutsideLibrary library(Platform::kSevenZipLibraryFile);
  decltype(&SevenZip) run = nullptr;
  decltype(&SevenZipSetOverwriteProc) setFirstQuestion = nullptr;
  decltype(&SevenZipSetOverwriteTimeProc) setTimeQuestion = nullptr;
  ASSERT_TRUE(library.Load(std::pair{&run, "SevenZip"}, std::pair{&setFirstQuestion, "SevenZipSetOverwriteProc"},
                           std::pair{&setTimeQuestion, "SevenZipSetOverwriteTimeProc"}));
  const QByteArray command = Format7zExtractCommand(QString::fromStdString(src.file("t.7z")), QStringLiteral("*.*"),
                                                    false, false, QString::fromStdString(dest.path()), true, {}, true,
                                                    false)
                                 .toUtf8();
  char output[4096] = {};
  for (const bool replacedByTimeQuestion : {false, true}) {
    SCOPED_TRACE(replacedByTimeQuestion);
    firstQuestionAsked = {};
    setFirstQuestion(KeepAfterTheFirstQuestion);
    if (replacedByTimeQuestion) setTimeQuestion(nullptr);
    EXPECT_EQ(run(nullptr, command.constData(), output, sizeof output - 1), 0) << output;
    EXPECT_EQ(TestKit::ReadFile(dest.file("odd.txt")), replacedByTimeQuestion ? "new" : ReplaceQuestions::kExisting);
    if (replacedByTimeQuestion) {
      EXPECT_EQ(firstQuestionAsked.path, "");
      continue;
    }
    EXPECT_EQ(firstQuestionAsked.path, dest.file("odd.txt"));
    EXPECT_EQ(uint32_t(firstQuestionAsked.date) << 16 | firstQuestionAsked.time, Platform::DosDateTime(1626356727));
  }
  setTimeQuestion(nullptr);
}

namespace {

// A small file system of its own, mounted for one test and unmounted after.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& size) {
    mounted_ = TestKit::RunTool({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", dir_.path()}).exitCode == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) TestKit::RunTool({"umount", dir_.path()});
  }
  bool Mounted() const { return mounted_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  TestKit::TempDir dir_;
  bool mounted_ = false;
};

// Extracts a 7z of big.bin (600,000 bytes) and small.txt, packed in Work
// under Password, into Dest, under a file-size limit of 100,000 bytes when
// LimitFileSize: the error lines said. Nothing of big.bin may be left.
QStringList ExtractionLinesOfBigFile(const std::string& work, const std::string& dest, const std::string& password,
                                     bool limitFileSize) {
  const std::string src = work + "/src" + password, archive = work + "/t" + password + ".7z";
  TestKit::WriteFile(src + "/big.bin", HandlerTestData::RandomBytes(600000, 9));
  TestKit::WriteFile(src + "/small.txt", "small");
  EXPECT_EQ(Pack7z(src, archive, {"big.bin", "small.txt"}, password), 0);
  fs::create_directories(dest);
  ErrorList().Clear();
  {
    std::optional<TestKit::TFileSizeLimit> limit;
    if (limitFileSize) limit.emplace(100000);
    EXPECT_FALSE(Extract7z(archive, dest, QByteArray::fromStdString(password)));
  }
  EXPECT_FALSE(fs::exists(dest + "/big.bin"));
  return ErrorList().Lines();
}

}  // namespace

// A full disk is said as such, naming the file that did not fit, on both
// paths (the library without a password, the 7zz program with one); the
// program's own system error lines do not reach the user.
TEST_F(SevenZipHandler7z, AFullDiskNamesTheFileThatDidNotFit) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir out;
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "library" : "program");
    SmallFileSystem disk("256k");
    if (!disk.Mounted()) GTEST_SKIP() << "no small file system can be mounted here (mount needs privileges)";
    const QStringList errors = ExtractionLinesOfBigFile(out.path(), disk.file("dest"), password, false);
    EXPECT_TRUE(errors.contains(QStringLiteral("<big.bin>\t디스크가 꽉 찾습니다."))) << errors.join('\n').toStdString();
    EXPECT_FALSE(errors.join('\n').contains(QStringLiteral("System ERROR"), Qt::CaseInsensitive))
        << errors.join('\n').toStdString();
  }
}

// A file-size limit (ulimit -f) reached inside a file is said as a failed
// write of that file, on both paths; the program's words for the system's
// refusal do not stand in for its name.
TEST_F(SevenZipHandler7z, AFileSizeLimitNamesTheFileThatDidNotFit) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir out;
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password.empty() ? "library" : "program");
    const QStringList errors = ExtractionLinesOfBigFile(out.path(), out.file("dest" + password), password, true);
    EXPECT_TRUE(errors.contains(QStringLiteral("<big.bin>\t파일에 쓰는중 오류가 발생했습니다.")))
        << errors.join('\n').toStdString();
    EXPECT_FALSE(errors.join('\n').contains(QStringLiteral("too large"), Qt::CaseInsensitive))
        << errors.join('\n').toStdString();
  }
}

TEST(OutsideLibraries, EachExportsOnlyItsInterface) {
  MOFRA_REQUIRE_TOOL("nm");
  const std::vector<std::pair<const char*, std::set<std::string>>> libraries = {
      {Platform::kSevenZipLibraryFile,
       {"SevenZip", "SevenZipCloseArchive", "SevenZipFindFirst", "SevenZipFindNext", "SevenZipGetArchiveType",
        "SevenZipOpenArchive", "SevenZipSetOverwriteProc", "SevenZipSetOverwriteTimeProc", "SevenZipSetOwnerWindowEx",
        "SevenZipSetPasswordProc"}},
      {Platform::kUnEggLibraryFile,
       {"EGG_CloseArchive", "EGG_CreateEgg", "EGG_DestroyEgg", "EGG_Extract", "EGG_GetFileCount", "EGG_GetFileHeader",
        "EGG_IsValidArchive", "EGG_OpenArchive", "EGG_Test"}},
      {Platform::kUnLhaLibraryFile,
       {"Unlha", "UnlhaCheckArchive", "UnlhaCloseArchive", "UnlhaFindFirst", "UnlhaFindNext", "UnlhaOpenArchive",
        "UnlhaSetCursorMode", "UnlhaSetOverwriteProc", "UnlhaSetProgressCallback", "UnlhaSetSettledCallback"}},
      {Platform::kCabinetLibraryFile,
       {"FCIAddFile", "FCICreate", "FCIDestroy", "FCIFlushCabinet", "FCIFlushFolder", "FDICopy", "FDICreate",
        "FDIDestroy", "FDIIsCabinet", "FDISetBlockInflater"}},
  };
  for (const auto& [file, names] : libraries)
    EXPECT_EQ(TestKit::ExportedNames(TOutsideLibrary(file).Path().toStdString()), names) << file;
}

// A command the 7z or LHA library does not know fails, and what it says
// reaches the error window in the program's own words, naming the archive.
TEST(OutsideLibraryCommand, AnUnknownCommandIsReportedInTheProgramsWords) {
  for (const auto& [file, function] : {std::pair{Platform::kSevenZipLibraryFile, "SevenZip"},
                                       std::pair{Platform::kUnLhaLibraryFile, "Unlha"}}) {
    SCOPED_TRACE(file);
    TOutsideLibrary library(file);
    int (*run)(void*, const char*, char*, uint32_t) = nullptr;
    ASSERT_TRUE(library.Load(std::pair{&run, function}));
    std::vector<char> output(4096, '\0');
    EXPECT_NE(run(nullptr, "d \"/tmp/a.7z\"", output.data(), static_cast<uint32_t>(output.size())), 0);
    const QStringList lines = LibraryErrorLines(QString::fromUtf8(output.data()));
    ASSERT_FALSE(lines.isEmpty()) << output.data();
    for (const QString& line : lines)
      EXPECT_EQ(ErrorWindowLine(line, QStringLiteral("/tmp/a.7z")), QStringLiteral("<a.7z>\t압축 풀기를 할 수 없습니다."));
  }
}
