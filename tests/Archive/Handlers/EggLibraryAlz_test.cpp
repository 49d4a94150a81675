// ALZ archives read by our EGG library through the EGG handler: the files
// larger than the ALZ handler takes (here the end record comes first and the
// rest is a hole of a sparse file) are listed, extracted and tested with the
// contents they were written with: every method, Korean names, nested and
// empty folders, empty files, comments, passwords, damage and sets of
// volumes.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ALZTestArchive.h"
#include "Exe/Archive/ArchiveClass_ALZ.h"
#include "Exe/Archive/ArchiveClass_EGG.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "HandlerTestData.h"
#include "LibraryArchives.h"
#include "NotificationsGuard.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;
using ALZTest::Entry;
using LibraryArchives::FilesBelow;
using LibraryArchives::FilesOf;
using HandlerTestData::RandomBytes;
using HandlerTestData::RandomText;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

class EggLibraryAlz : public ::testing::Test {
 protected:
  void TearDown() override {
    PasswordQueryProc = nullptr;
    FreeEggLibrary();
  }

  // The archive, made one byte longer than the ALZ handler takes.
  std::string WriteLarge(const std::string& name, const std::string& archive) {
    const std::string path = dir.file(name);
    TestKit::WriteFile(path, archive);
    fs::resize_file(path, uint64_t(kALZSizeLimit) + 1);
    return path;
  }

  bool Extract(const std::string& archive, const std::string& dest, bool test = false) {
    TEGGExtracter extracter;
    extracter.SetArchiveFile(Q(archive));
    extracter.DestPath = Q(dest) + '/';
    extracter.KeepFolders = true;
    extracter.AllFiles = true;
    return extracter.Extract(test);
  }

  uint8_t List(const std::string& archive, TFileList& list) {
    TEGGLister lister;
    lister.FileList = &list;
    lister.SetArchiveFile(Q(archive));
    return lister.List();
  }

  TNotificationsGuard guard;
  TestKit::TempDir dir;
};

}  // namespace

TEST_F(EggLibraryAlz, LargeArchivesAreListedExtractedAndTestedThroughTheEggHandler) {
  const auto entries = LibraryArchives::LargeAlzEntries();
  std::vector<std::string> records;
  for (const Entry& entry : entries) records.push_back(ALZTest::FileRecord(entry));
  records.push_back(ALZTest::CommentRecord(1, "문서 설명"));
  records.push_back(ALZTest::CommentRecord(-1, "archive note"));
  const std::string archive = ALZTest::Archive(records);
  const std::string large = WriteLarge("large.alz", archive);
  TestKit::WriteFile(dir.file("small.alz"), archive);

  RegisterHandlers();
  EXPECT_EQ(FindListerClass(Q(large)), ListerClassOf<TEGGLister>());
  EXPECT_EQ(FindExtracterClass(Q(large)), ExtracterClassOf<TEGGExtracter>());
  EXPECT_EQ(FindListerClass(Q(dir.file("small.alz"))), TALZLister::Class());
  EXPECT_EQ(FindExtracterClass(Q(dir.file("small.alz"))), TALZExtracter::Class());
  TMofra document;
  ASSERT_EQ(document.Open(Q(large), 0), lrListed);
  std::map<QString, const TFileItem*> byName;
  for (int32_t i = 0; i < document.FileList.Count(); ++i) {
    byName[document.FileList.Items(i)->FullName] = document.FileList.Items(i);
  }
  ASSERT_EQ(byName.size(), entries.size());
  const TFileItem& korean = *byName["문서\\한글 문서.txt"];
  EXPECT_EQ(korean.Name, "한글 문서.txt");
  EXPECT_EQ(korean.Path, "문서\\");
  EXPECT_EQ(korean.Size, 40000);
  EXPECT_EQ(korean.CRC, ALZTest::Crc32(entries[1].data));
  EXPECT_EQ(korean.Comment(), "문서 설명");
  EXPECT_NEAR(korean.DateTime, DosTimeToDateTime(ALZTest::kDosDateTime), 1.0 / 86400);
  EXPECT_TRUE(byName["빈 폴더"]->Attributes & faDirectory);
  EXPECT_EQ(byName["empty.txt"]->Attributes & faReadOnly, faReadOnly);
  document.Close(crPlain);
  ResetHandlerRegistries();

  ASSERT_TRUE(Extract(large, dir.file("out")));
  EXPECT_TRUE(ErrorList().IsEmpty()) << ErrorList().Lines().join('\n').toStdString();
  EXPECT_TRUE(FilesBelow(dir.file("out")) == FilesOf(entries));
  EXPECT_TRUE(fs::is_directory(dir.file("out/빈 폴더")));
  EXPECT_EQ(fs::status(dir.file("out/empty.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
  const QDateTime written = QFileInfo(Q(dir.file("out/문서/깊은 곳/data.bin"))).lastModified();
  EXPECT_NEAR(QDateTimeToDateTime(written), DosTimeToDateTime(ALZTest::kDosDateTime), 1.0 / 86400);

  // The ALZ handler writes the same files from the same archive.
  TALZExtracter alz;
  alz.SetArchiveFile(Q(dir.file("small.alz")));
  alz.DestPath = Q(dir.file("alz")) + '/';
  alz.KeepFolders = true;
  ASSERT_TRUE(alz.Extract(false));
  EXPECT_TRUE(FilesBelow(dir.file("alz")) == FilesBelow(dir.file("out")));

  EXPECT_TRUE(Extract(large, dir.file("tested"), true));
  EXPECT_FALSE(fs::exists(dir.file("tested")));
}

TEST_F(EggLibraryAlz, SmallArchivesStayWithTheAlzHandlerButCanBeTested) {
  const std::string path = dir.file("small.alz");
  TestKit::WriteFile(path, ALZTest::Archive({Entry{.name = "a.txt", .data = "abc"}}));
  EXPECT_FALSE(TEGGLister::CanList(Q(path)));
  EXPECT_FALSE(TEGGExtracter::CanExtract(Q(path)));
  EXPECT_TRUE(TEGGExtracter::CanTest(Q(path)));
  const std::string sfx = dir.file("setup.exe");
  TestKit::WriteFile(sfx, ALZTest::SelfExtractor(ALZTest::Archive({Entry{.name = "a.txt", .data = "abc"}})));
  EXPECT_TRUE(TEGGExtracter::CanTest(Q(sfx)));
  EXPECT_TRUE(Extract(sfx, dir.file("sfx"), true));
}

TEST_F(EggLibraryAlz, EncryptedEntriesTakeThePasswordAskedForUntilItIsRight) {
  const std::vector<Entry> entries = {
      {.name = "secret/one.txt", .data = RandomText(20000, 5), .method = ALZTest::Deflate, .password = "secret pw"},
      {.name = "secret/two.txt", .data = RandomText(9000, 6), .method = ALZTest::BlockStream, .password = "secret pw"},
      {.name = "open.txt", .data = "open"},
  };
  const std::string large = WriteLarge("locked.alz", ALZTest::Archive(entries));
  TFileList list;
  ASSERT_EQ(List(large, list), lrListed);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Items(0)->Encrypted);
  EXPECT_EQ(list.Items(0)->PackedSize, int64_t(ALZTest::RawDeflate(entries[0].data).size()));
  EXPECT_FALSE(list.Items(2)->Encrypted);

  int asked = 0;
  PasswordQueryProc = [&asked](const QString&, const QString&, QByteArray& password, QChar, bool) {
    password = ++asked == 1 ? "wrong" : "secret pw";
    return uint8_t(pqOK);
  };
  ASSERT_TRUE(Extract(large, dir.file("out")));
  EXPECT_EQ(asked, 2);  // wrong once, then remembered for the second entry
  EXPECT_TRUE(FilesBelow(dir.file("out")) == FilesOf(entries));

  PasswordQueryProc = [](const QString&, const QString&, QByteArray&, QChar, bool) { return uint8_t(pqCancel); };
  EXPECT_FALSE(Extract(large, dir.file("cancelled")));
  EXPECT_FALSE(fs::exists(dir.file("cancelled/secret/one.txt")));
}

// The password remembered from the first entry does not open the second:
// the user is asked for it (the remembered one was once handed back for ever
// and the run never ended).
TEST_F(EggLibraryAlz, AnEntryTheRememberedPasswordDoesNotOpenAsksForItsOwn) {
  const std::vector<Entry> entries = {
      {.name = "alpha.txt", .data = RandomText(5000, 11), .method = ALZTest::Deflate, .password = "alpha"},
      {.name = "beta.txt", .data = RandomText(6000, 12), .method = ALZTest::Deflate, .password = "beta"},
  };
  const std::string large = WriteLarge("two keys.alz", ALZTest::Archive(entries));
  EXPECT_TRUE(TestKit::SucceedsWithinSeconds(300, [&] {
    int asked = 0;
    PasswordQueryProc = [&asked](const QString&, const QString&, QByteArray& password, QChar, bool) {
      password = ++asked == 1 ? "alpha" : "beta";
      return uint8_t(pqOK);
    };
    return Extract(large, dir.file("out")) && asked == 2 && FilesBelow(dir.file("out")) == FilesOf(entries);
  }));
}

TEST_F(EggLibraryAlz, DamagedEntriesFailAndAreReportedWhileTheOthersAreWritten) {
  const std::vector<Entry> entries = {
      {.name = "good.txt", .data = RandomText(4000, 7), .method = ALZTest::Deflate},
      {.name = "bad crc.txt", .data = RandomText(4000, 8), .method = ALZTest::Deflate, .crcOverride = 0x12345678},
      {.name = "unknown method.txt", .data = "x", .method = 3},
      {.name = "last.txt", .data = RandomText(3000, 9), .method = ALZTest::BlockStream},
  };
  const std::string large = WriteLarge("damaged.alz", ALZTest::Archive(entries));
  EXPECT_FALSE(Extract(large, dir.file("out")));
  EXPECT_EQ(FilesBelow(dir.file("out")),
            (std::map<std::string, std::string>{{"good.txt", entries[0].data}, {"last.txt", entries[3].data}}));
  const QStringList errors = ErrorList().Lines();
  EXPECT_EQ(errors.filter("bad crc.txt").size(), 1);
  EXPECT_EQ(errors.filter("unknown method.txt").size(), 1);
}

TEST_F(EggLibraryAlz, SetsOfVolumesAreReadAcrossVolumesAndAMissingOneStopsTheOpen) {
  const std::vector<Entry> entries = {
      {.name = "first.txt", .data = "before the cut"},
      {.name = "spans/random.dat", .data = RandomBytes(50000, 7), .method = ALZTest::Deflate},
      {.name = "after.txt", .data = RandomText(3000, 8), .method = ALZTest::BlockStream},
      {.name = "last.txt", .data = "after the cut"},
  };
  const std::string archive = ALZTest::Archive(entries);
  const size_t dataStart = ALZTest::kArchiveHeader.size() + ALZTest::FileRecord(entries[0]).size() +
                           ALZTest::FileRecord(entries[1]).size() - ALZTest::RawDeflate(entries[1].data).size();
  const auto volumes = ALZTest::SplitVolumes(archive, {dataStart + 20000, dataStart + 40000});
  const char* extensions[] = {".alz", ".a00", ".a01"};
  for (size_t i = 0; i < volumes.size(); ++i) TestKit::WriteFile(dir.file(std::string("set") + extensions[i]), volumes[i]);

  TFileList list;
  ASSERT_EQ(List(dir.file("set.alz"), list), lrListed);
  EXPECT_EQ(list.Count(), 4);
  ASSERT_TRUE(Extract(dir.file("set.alz"), dir.file("out")));
  EXPECT_TRUE(FilesBelow(dir.file("out")) == FilesOf(entries));

  fs::remove(dir.file("set.a00"));
  TFileList missing;
  EXPECT_EQ(List(dir.file("set.alz"), missing), lrCannotOpen);
  EXPECT_EQ(missing.Count(), 0);
}

// An archive cut short or damaged before its end record does not open: it
// was listed up to the damage, and extracting or testing it answered success
// with the entries after the damage left out without a word.
TEST_F(EggLibraryAlz, AnArchiveCutOrDamagedBeforeItsEndRecordDoesNotOpen) {
  const std::vector<Entry> entries = {
      {.name = "first.txt", .data = RandomText(3000, 21), .method = ALZTest::Deflate},
      {.name = "second.txt", .data = RandomText(2000, 22)},
  };
  const std::string whole = ALZTest::Archive(entries);
  const size_t second = ALZTest::kArchiveHeader.size() + ALZTest::FileRecord(entries[0]).size();
  std::string badSignature = whole;
  badSignature[second] = 'X';
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut inside a file header", whole.substr(0, second + 10)},
      {"cut before the end record", whole.substr(0, whole.size() - ALZTest::kEnd.size())},
      {"a record signature damaged", badSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // As the EGG handler meets it (larger than the ALZ handler takes) and as
    // a test of an archive of any size reaches the library.
    const std::string large = WriteLarge(std::string(c.name) + ".alz", c.bytes);
    TFileList list;
    EXPECT_EQ(List(large, list), lrCannotOpen);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(Extract(large, dir.file(std::string("out/") + c.name)));
    EXPECT_FALSE(fs::exists(dir.file(std::string("out/") + c.name + "/first.txt")));
    const std::string small = dir.file(std::string(c.name) + " small.alz");
    TestKit::WriteFile(small, c.bytes);
    ASSERT_TRUE(TEGGExtracter::CanTest(Q(small)));
    EXPECT_FALSE(Extract(small, dir.file("tested"), true));
  }
  // The whole archive still opens.
  TFileList list;
  EXPECT_EQ(List(WriteLarge("whole.alz", whole), list), lrListed);
  EXPECT_EQ(list.Count(), 2);
}

// A test of an archive the ALZ handler listed (its entries carry no library
// numbers, and its folder entries are not listed) names each entry that
// fails: the errors named none ("<>") and were said once for all.
TEST_F(EggLibraryAlz, ATestOfAnArchiveListedByTheAlzHandlerNamesEachDamagedEntry) {
  const std::vector<Entry> entries = {
      {.name = "빈 폴더/", .data = "", .width = 0, .attributes = 0x10},
      {.name = "good.txt", .data = RandomText(2000, 41), .method = ALZTest::Deflate},
      {.name = "문서/bad one.txt", .data = RandomText(2000, 42), .method = ALZTest::Deflate, .crcOverride = 0x1234},
      {.name = "bad two.txt", .data = RandomText(2000, 43), .crcOverride = 0x5678},
  };
  const std::string small = dir.file("small.alz");
  TestKit::WriteFile(small, ALZTest::Archive(entries));
  // A self-extractor is the ALZ handler's at any size: this one ends past
  // the size limit, its trailer after a hole.
  const std::string sfx = dir.file("large setup.exe");
  TestKit::WriteFile(sfx, ALZTest::SelfExtractor(ALZTest::Archive(entries)));
  fs::resize_file(sfx, uint64_t(kALZSizeLimit) + 1);
  std::ofstream(sfx, std::ios::binary | std::ios::app) << std::string("CLZ\x02", 4);
  for (const std::string& path : {small, sfx}) {
    SCOPED_TRACE(path);
    ErrorList().Clear();
    TFileList list;
    TALZLister lister;
    lister.FileList = &list;
    lister.SetArchiveFile(Q(path));
    ASSERT_EQ(lister.List(), lrListed);
    ASSERT_EQ(list.Count(), 3);

    ASSERT_TRUE(TEGGExtracter::CanTest(Q(path)));
    TEGGExtracter tester;
    tester.SetArchiveFile(Q(path));
    tester.FileList = &list;
    tester.AllFiles = true;
    EXPECT_FALSE(tester.Extract(true));
    const QStringList errors = ErrorList().Lines();
    EXPECT_EQ(errors.filter("파일을 풀던 중 오류가 발생했습니다").size(), 2) << errors.join('\n').toStdString();
    EXPECT_EQ(errors.filter("문서\\bad one.txt").size(), 1);
    EXPECT_EQ(errors.filter("bad two.txt").size(), 1);
    EXPECT_EQ(list.Count(), 3);  // the shared list stays as it was
  }
}
