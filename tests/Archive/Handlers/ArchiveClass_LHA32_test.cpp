// LHA archives of header level 3 through our LHA library: which archives the
// handler claims, their listing, extraction of the public samples with
// their known contents, and files already at the destination.
#include "Exe/Archive/ArchiveClass_LHA32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "ExtractedFiles.h"
#include "Exe/Archive/Engine/ArchiveClass_Dozview10.h"
#include "Exe/Archive/Engine/dozCrc.h"
#include "NotificationsGuard.h"
#include "OutsideLibraryGuard.h"
#include "Platform/CodePage.h"
#include "ReplaceQuestions.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;
using namespace ExtractedFiles;

namespace {

std::string LhaSample(const std::string& fixtures, const std::string& name) { return fixtures + "/lha/" + name; }


uint8_t ListLha(const std::string& archive, TFileList& list) {
  TLHA32Lister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(QString::fromStdString(archive));
  return lister.List();
}

uint16_t Crc16Of(const std::string& data) {
  return UpdateCrc16(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

std::string LittleEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
  return out;
}

// One stored entry behind a level-3 header, its name in the Korean code page
// as LHA archivers on Korean Windows store it: the file name block, the
// folder block (names ending in 0xFF) and the block of the header's CRC-16.
std::string Level3StoredEntry(const std::string& utf8Path, const std::string& data) {
  const std::string path = Platform::Utf8ToLegacy(utf8Path, nullptr, "CP949");
  const size_t slash = path.rfind('/');
  std::string folders = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::replace(folders.begin(), folders.end(), '/', '\xFF');
  const auto block = [](char type, const std::string& body) { return LittleEndian(5 + body.size(), 4) + type + body; };
  const std::string blocks = block('\x01', path.substr(slash + 1)) + (folders.empty() ? "" : block('\x02', folders));
  const std::string crcBlock = block('\x00', std::string(2, '\0'));
  const std::string fixed = LittleEndian(4, 2) + "-lh0-" + LittleEndian(data.size(), 4) + LittleEndian(data.size(), 4) +
                            LittleEndian(1700000000, 4) + "\x20\x03" + LittleEndian(Crc16Of(data), 2) + "M";
  const size_t headerSize = fixed.size() + 4 + blocks.size() + crcBlock.size() + 4;
  std::string header = fixed + LittleEndian(headerSize, 4) + blocks + crcBlock + LittleEndian(0, 4);
  header.replace(headerSize - 6, 2, LittleEndian(Crc16Of(header), 2));
  return header + data;
}

}  // namespace

TEST(LhaHeaderLevel, ByteTwentyOfTheFirstHeader) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::vector<std::pair<std::string, int>> cases = {
      {"lhasa/lha_os2_208/h3_lh5.lzh", 3},          {"lhasa/lha_os2_208/h3_subdir.lzh", 3},
      {"libarchive/test_read_format_lha_header3.lzh", 3}, {"libarchive/test_read_format_lha_header2.lzh", 2},
      {"libarchive/test_read_format_lha_header1.lzh", 1}, {"libarchive/test_read_format_lha_header0.lzh", 0}};
  for (const auto& [name, level] : cases) {
    const QString path = QString::fromStdString(LhaSample(fixtures, name));
    EXPECT_EQ(GetLhaHeaderLevel(path), level) << name;
    EXPECT_EQ(TLHA32Lister::CanList(path), level == 3) << name;
    EXPECT_EQ(TLHA32Extracter::CanExtract(path), level == 3) << name;
  }
  // After a self-extractor's code; never for an ".iso" name or a missing file.
  TestKit::TempDir dir;
  const std::string level3 = TestKit::ReadFile(LhaSample(fixtures, "lhasa/lha_os2_208/h3_lh5.lzh"));
  TestKit::WriteFile(dir.file("sfx.exe"), std::string(3000, 'M') + level3);
  TestKit::WriteFile(dir.file("image.iso"), level3);
  EXPECT_EQ(GetLhaHeaderLevel(QString::fromStdString(dir.file("sfx.exe"))), 3);
  EXPECT_EQ(GetLhaHeaderLevel(QString::fromStdString(dir.file("image.iso"))), 0);
  EXPECT_EQ(GetLhaHeaderLevel(QString::fromStdString(dir.file("missing.lzh"))), 0);
  EXPECT_FALSE(TLHA32Lister::CanList(QString::fromStdString(dir.file("missing.lzh"))));
  // Another archive whose byte 20 happens to be 3 is not an LHA archive.
  const QString rar = QString::fromStdString(fixtures + "/rar/libarchive/test_read_format_rar_subblock.rar");
  ASSERT_EQ(TestKit::ReadFile(rar.toStdString()).at(20), 3);
  EXPECT_EQ(GetLhaHeaderLevel(rar), 0);
  EXPECT_FALSE(TLHA32Lister::CanList(rar));
}

// Sizes, CRCs and dates as lhasa -v lists them.
TEST(LhaLevel3, ListsNamesPathsFoldersPackedSizesCrcsAndDates) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TFileList list;
  ASSERT_EQ(ListLha(LhaSample(fixtures, "lhasa/lha_os2_208/h3_subdir.lzh"), list), lrListed);
  ASSERT_EQ(list.Count(), 3);
  const TFileItem* file = list.Items(2);
  EXPECT_EQ(file->FullName, "subdir\\subdir2\\HELLO.TXT");
  EXPECT_EQ(file->Name, "HELLO.TXT");
  EXPECT_EQ(file->Path, "subdir\\subdir2\\");
  EXPECT_EQ(file->Size, 14);
  EXPECT_EQ(file->PackedSize, 14);
  EXPECT_EQ(file->CRC, 0x3197u);
  EXPECT_EQ(FormatItemDate(file->DateTime).left(10), "2011-12-03");
  TFileList packed;
  ASSERT_EQ(ListLha(LhaSample(fixtures, "lhasa/lha_os2_208/h3_lh5.lzh"), packed), lrListed);
  ASSERT_EQ(packed.Count(), 1);
  EXPECT_EQ(packed.Items(0)->Size, 18092);
  EXPECT_EQ(packed.Items(0)->PackedSize, 7004);
  EXPECT_EQ(packed.Items(0)->CRC, 0xA33Au);
  EXPECT_EQ(file->Number, 2);
  const TFileItem* folder = list.Items(1);
  EXPECT_EQ(folder->Path, "subdir\\subdir2\\");
  EXPECT_TRUE(folder->Name.isEmpty());
  EXPECT_TRUE(folder->Attributes & faDirectory);
  QStringList names;
  TLHA32Lister preview;
  preview.Names = &names;
  preview.SetArchiveFile(QString::fromStdString(LhaSample(fixtures, "lhasa/lha_os2_208/h3_subdir.lzh")));
  EXPECT_EQ(preview.List(), lrListed);
  EXPECT_EQ(names, (QStringList{"subdir", "subdir\\subdir2", "subdir\\subdir2\\HELLO.TXT"}));
}

TEST(LhaLevel3, ExtractsThePublicSamplesWithTheirKnownContents) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TNotificationsGuard guard;
  const std::vector<std::pair<std::string, std::map<std::string, uint32_t>>> cases = {
      {"lhasa/lha_os2_208/h3_lh5.lzh", {{"GPL-2", 0x4e46f4a1}}},
      {"libarchive/test_read_format_lha_header3.lzh", {{"file1", 0x0fde1daa}, {"file2", 0x82049b62}}},
  };
  for (const auto& [name, files] : cases) {
    SCOPED_TRACE(name);
    TestKit::TempDir dest;
    TLHA32Extracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(LhaSample(fixtures, name)));
    extracter.DestPath = QString::fromStdString(dest.path()) + '/';
    EXPECT_TRUE(extracter.Extract(false));
    EXPECT_EQ(FilesBelow(dest.path()), files);
  }
  // Folders come out too, also empty ones.
  TestKit::TempDir dest;
  TLHA32Extracter extracter;
  extracter.SetArchiveFile(QString::fromStdString(LhaSample(fixtures, "libarchive/test_read_format_lha_header3.lzh")));
  extracter.DestPath = QString::fromStdString(dest.path()) + '/';
  EXPECT_TRUE(extracter.Extract(false));
  EXPECT_TRUE(fs::is_directory(dest.file("dir2")));
}

TEST(LhaLevel3, SelectedEntriesAreNamedInTheCommandAndAloneExtracted) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TNotificationsGuard guard;
  const std::string archive = LhaSample(fixtures, "libarchive/test_read_format_lha_header3.lzh");
  TFileList list;
  ASSERT_EQ(ListLha(archive, list), lrListed);
  int32_t file1 = -1, file2 = -1;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (list.Items(i)->FullName == "file1") file1 = i;
    if (list.Items(i)->FullName == "file2") file2 = i;
  }
  ASSERT_GE(file1, 0);
  ASSERT_GE(file2, 0);
  TestKit::TempDir dest;
  TLHA32Extracter extracter;
  extracter.SetArchiveFile(QString::fromStdString(archive));
  extracter.DestPath = QString::fromStdString(dest.path()) + '/';
  extracter.FileList = &list;
  extracter.Selection.Add(file2);
  extracter.Selection.Add(file1);
  EXPECT_EQ(extracter.Command(list), "x -gn2 -gm1 \"" + extracter.ArchiveFile + "\" \"" + extracter.DestPath +
                                         "\" \"file2\" \"file1\"");
  extracter.AllFiles = true;
  EXPECT_EQ(extracter.Command(list), "x -gn2 -gm1 \"" + extracter.ArchiveFile + "\" \"" + extracter.DestPath + "\"");
  extracter.AllFiles = false;
  extracter.Selection.Clear();
  extracter.Selection.Add(file2);
  EXPECT_TRUE(extracter.Extract(false));
  EXPECT_EQ(FilesBelow(dest.path()), (std::map<std::string, uint32_t>{{"file2", 0x82049b62}}));
}

TEST(LhaLevel3, DamagedDataFailsTheCheckAndNothingIsListedOrWritten) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TNotificationsGuard guard;
  std::string bytes = TestKit::ReadFile(LhaSample(fixtures, "lhasa/lha_os2_208/h3_lh0.lzh"));
  bytes[bytes.size() - 100] ^= 0x55;  // inside the stored data
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("bad.lzh"), bytes);
  TFileList list;
  EXPECT_EQ(ListLha(dir.file("bad.lzh"), list), lrCannotOpen);
  TLHA32Extracter extracter;
  extracter.SetArchiveFile(QString::fromStdString(dir.file("bad.lzh")));
  extracter.DestPath = QString::fromStdString(dir.file("out")) + '/';
  EXPECT_FALSE(extracter.Extract(false));
  EXPECT_FALSE(fs::exists(dir.file("out/GPL-2.gz")));
}

// Without the LHA library a preview's names say that it is missing, and no
// message box comes up; a listing the user asked for, and an extraction,
// show the box; a preview into a file list fails without one.
TEST(LhaLevel3, WithoutTheLibraryAPreviewSaysItIsMissingAndOnlyTheUsersJobsShowTheBox) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TNotificationsGuard guard;
  TestKit::TempDir dir;
  FreeUnLhaLibrary();  // loaded by an earlier test of this program
  TOutsideLibraryGuard missing(dir.path());
  const QString archive = QString::fromStdString(LhaSample(fixtures, "lhasa/lha_os2_208/h3_subdir.lzh"));
  const QString box = "libunlha32.so 파일을 찾을 수 없습니다";
  const struct {
    const char* label;
    bool namesOnly;
    bool preview;
    uint8_t result;
    QStringList names;
    QStringList shown;
  } cases[] = {
      {"preview of names", true, true, lrListed, {QString(), "libunlha32.so 파일을", "찾을 수 없습니다"}, {}},
      {"listing", false, false, lrFailed, {}, {box}},
      {"preview into a list", false, true, lrFailed, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    guard.Notifier.shown.clear();
    QStringList names;
    TFileList list;
    TLHA32Lister lister;
    if (c.namesOnly)
      lister.Names = &names;
    else
      lister.FileList = &list;
    lister.Preview = c.preview;
    lister.SetArchiveFile(archive);
    EXPECT_EQ(lister.List(), c.result);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(guard.Notifier.shown, c.shown);
  }
  guard.Notifier.shown.clear();
  TLHA32Extracter extracter;
  extracter.SetArchiveFile(archive);
  extracter.DestPath = QString::fromStdString(dir.file("out")) + '/';
  EXPECT_FALSE(extracter.Extract(false));
  EXPECT_EQ(guard.Notifier.shown, QStringList{box});
  EXPECT_FALSE(fs::exists(dir.file("out")));
}

// A level-3 archive whose paths pass 512 bytes once in UTF-8 (a few levels of
// Korean folders): the entry is listed under its whole name instead of one
// cut inside a character, and selected alone it comes out under that name.
TEST(LhaLevel3, NamesBeyondFiveHundredTwelveBytesAreListedAndExtractedWhole) {
  TNotificationsGuard guard;
  TestKit::TempDir dir;
  std::string folder, file;
  for (int i = 0; i < 10; ++i) folder += "한국어 폴더 이름";
  for (int i = 0; i < 40; ++i) file += "파일";
  const std::string longPath = folder + "/" + folder + "/" + file + ".txt";
  ASSERT_GT(longPath.size(), 512u);
  TestKit::WriteFile(dir.file("long.lzh"),
                     Level3StoredEntry("짧은.txt", "short") + Level3StoredEntry(longPath, "long") + std::string(4, '\0'));
  ASSERT_EQ(GetLhaHeaderLevel(QString::fromStdString(dir.file("long.lzh"))), 3);
  TFileList list;
  ASSERT_EQ(ListLha(dir.file("long.lzh"), list), lrListed);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1)->FullName, QString::fromStdString(longPath).replace('/', '\\'));

  TestKit::TempDir dest;
  TLHA32Extracter extracter;
  extracter.SetArchiveFile(QString::fromStdString(dir.file("long.lzh")));
  extracter.DestPath = QString::fromStdString(dest.path()) + '/';
  extracter.FileList = &list;
  extracter.Selection.Add(1);
  EXPECT_TRUE(extracter.Extract(false));
  EXPECT_EQ(TestKit::ReadFile(dest.file(longPath)), "long");
  EXPECT_FALSE(fs::exists(dest.file("짧은.txt")));
}

// Double quotes in the archive's path, the destination or an entry's name
// (all allowed on Linux) reach the library inside one quoted word each, so
// the whole archive or the one selected entry comes out where asked.
TEST(LhaLevel3, QuotesInTheArchiveDestinationOrEntryNamesExtract) {
  TNotificationsGuard guard;
  TestKit::TempDir dir;
  const std::string archive = dir.file("say \"hi\"/my \"best\" files.lzh");
  TestKit::WriteFile(archive, Level3StoredEntry("a \"quoted\" name.txt", "quoted") +
                                  Level3StoredEntry("plain.txt", "plain") + std::string(4, '\0'));
  TFileList list;
  ASSERT_EQ(ListLha(archive, list), lrListed);
  ASSERT_EQ(list.Count(), 2);
  ASSERT_EQ(list.Items(0)->FullName, "a \"quoted\" name.txt");
  const struct {
    const char* Label;
    bool All;
    std::map<std::string, std::string> Files;
  } cases[] = {
      {"every entry", true, {{"a \"quoted\" name.txt", "quoted"}, {"plain.txt", "plain"}}},
      {"the quoted entry alone", false, {{"a \"quoted\" name.txt", "quoted"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string dest = dir.file(std::string("out \"") + c.Label + "\"");
    TLHA32Extracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(archive));
    extracter.DestPath = QString::fromStdString(dest) + '/';
    if (!c.All) {
      extracter.FileList = &list;
      extracter.Selection.Add(0);
    }
    EXPECT_TRUE(extracter.Extract(false));
    std::map<std::string, std::string> files;
    if (fs::is_directory(dest))
      for (const auto& item : fs::directory_iterator(dest))
        files[item.path().filename().string()] = TestKit::ReadFile(item.path().string());
    EXPECT_EQ(files, c.Files);
  }
}

// Files already at the destination are replaced only as the overwrite mode
// says or the user answers, with the answers of the other formats: no keeps
// the file, yes to all replaces the rest without asking, cancel stops the
// run; skipping keeps them all, where the library replaced them whatever
// the mode.
TEST(LhaLevel3, ExistingFilesAreReplacedOnlyAsTheUserAnswers) {
  TNotificationsGuard guard;
  TestKit::TempDir dir;
  const std::vector<std::string> names = {"a.txt", "sub/b.txt", "c.txt"};
  std::string archive;
  for (const std::string& name : names) archive += Level3StoredEntry(name, "new " + name);
  TestKit::WriteFile(dir.file("t.lzh"), archive + std::string(4, '\0'));
  for (const ReplaceQuestions::Case& c : ReplaceQuestions::Cases(names)) {
    SCOPED_TRACE(c.label);
    TestKit::TempDir dest;
    TLHA32Extracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(dir.file("t.lzh")));
    ReplaceQuestions::Run(c, names, extracter, dest.path());
    for (const std::string& name : names)
      EXPECT_EQ(TestKit::ReadFile(dest.file(name)),
                c.replaced.count(name) ? "new " + name : ReplaceQuestions::kExisting)
          << name;
  }
}

// An archive holding two entries a.txt ("first", then "second") meets each
// overwrite choice as the other formats do, where the second replaced the
// first without a word whatever the choice; arctool, which skips without
// --overwrite, fails the run.
TEST(LhaLevel3, TheSecondEntryOfANameMeetsTheFirstAsTheOverwriteChoiceSays) {
  TNotificationsGuard guard;
  TestKit::TempDir dir;
  const std::string archive = dir.file("two.lzh");
  TestKit::WriteFile(archive, Level3StoredEntry("a.txt", "first") + Level3StoredEntry("a.txt", "second") +
                                  std::string(4, '\0'));
  for (const ReplaceQuestions::SameNameCase& c : ReplaceQuestions::SameNameCases()) {
    SCOPED_TRACE(c.label);
    TestKit::TempDir dest;
    TLHA32Extracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(archive));
    ReplaceQuestions::RunSameName(c, extracter, dest.path());
  }
  TestKit::TempDir dest;
  const TestKit::ToolResult extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", archive, "--dest", dest.path()});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_EQ(TestKit::Occurrences(extracted.output, ReplaceQuestions::kSameNameLine), 1u) << extracted.output;
  EXPECT_EQ(TestKit::ReadFile(dest.file("a.txt")), "first");
}
