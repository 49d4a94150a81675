/*
 * Tests the ALZ handler from signature detection and volume naming through listing to extraction,
 * ending with published sample archives. Most tests build archive bytes with the ALZTest helpers,
 * write them to a temporary folder through the fixture, run a lister or extracter on the path, and
 * compare the list or the files on disk with the entries they began from. Prompts, remembered
 * passwords, the error list, the progress window and the handler registries are global, so what
 * one test or loop pass leaves there can reach the next. Where the unar tool is present, some
 * tests also compare its output with the handler's.
 */
#include "Exe/Archive/ArchiveClass_ALZ.h"
#include "Exe/Archive/ArchiveClass_EGG.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ALZTestArchive.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "HandlerTestData.h"
#include "NotificationsGuard.h"
#include "OutsideLibraryGuard.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;
using namespace HandlerTestData;
using ALZTest::Entry;

namespace {

// QString::fromStdString decodes UTF-8, so Korean names and messages keep their characters on the
// way to the handlers.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Every file below Folder by its path relative to Folder, with its contents.
std::map<std::string, std::string> FilesBelow(const std::string& Folder) {
  std::map<std::string, std::string> files;
  // A folder that was never made counts as empty, so a test can check that nothing was extracted
  // even when the run stopped before creating its destination. The iterator below would throw on
  // such a path.
  if (!fs::exists(Folder)) return files;
  // Folders are skipped, so an empty one left behind by a run does not show up in a comparison.
  for (const auto& item : fs::recursive_directory_iterator(Folder))
    if (item.is_regular_file())
      files[fs::relative(item.path(), Folder).string()] = TestKit::ReadFile(item.path().string());
  return files;
}

// Per-test state around one temporary folder. A lister or extracter is made anew for each call, so
// what has to outlive it, such as the listing's comment, is copied into the fields.
struct TALZFixture {
  TestKit::TempDir dir;
  TNotificationsGuard notifications;

  // Accepted passwords are remembered in a global list. Left there, they would open a later test's
  // entries without the question that test counts.
  ~TALZFixture() { PasswordList().Clear(); }

  std::string Write(const std::string& name, const std::string& bytes) {
    TestKit::WriteFile(dir.file(name), bytes);
    return dir.file(name);
  }

  // An openFlag of 1 opens the archive as a job script does: a volume that is not there then fails
  // the listing without a question.
  uint8_t List(const std::string& archive, TFileList& list, uint8_t openFlag = 0) {
    TALZLister lister;
    lister.FileList = &list;
    lister.OpenFlag = openFlag;
    lister.SetArchiveFile(Q(archive));
    const uint8_t result = lister.List();
    // Copied out here because the lister is gone when this function returns.
    comment = lister.Comment;
    volumeOfASet = lister.VolumeOfASet;
    return result;
  }

  // No file list or selection is given, so the extracter walks the archive itself and the tests
  // expect all its entries. Mode 0 leaves files that already exist to ExchangeQueryProc, and mode
  // 1 replaces them.
  bool Extract(const std::string& archive, const std::string& dest, uint8_t overwriteMode = 0) {
    TALZExtracter extracter;
    extracter.SetArchiveFile(Q(archive));
    extracter.DestPath = Q(dest);
    extracter.KeepFolders = true;
    extracter.OverwriteMode = overwriteMode;
    return extracter.Extract(false);
  }

  // Answers every password question with the given passwords in turn, then
  // cancels.
  void AnswerPasswords(std::vector<std::string> passwords) {
    // The closure owns its copy of the passwords and its position in them, hence mutable. The
    // question count goes through this, so the fixture has to be alive whenever the query is
    // called.
    PasswordQueryProc = [this, passwords, next = size_t(0)](const QString&, const QString&, QByteArray& password,
                                                             QChar, bool) mutable {
      // Counted before the check for cancelling, so the question that gets cancelled is included:
      // with the single password "wrong", a run that asks again ends with a count of 2.
      ++passwordQuestions;
      if (next == passwords.size()) return uint8_t(pqCancel);
      password = QByteArray::fromStdString(passwords[next++]);
      return uint8_t(pqOK);
    };
  }

  QStringList Errors() const { return ErrorList().Lines(); }

  QString comment;
  bool volumeOfASet = false;  // of the last listing
  // Adds up over several Extract calls, so a test has to set it to 0 before counting a second run.
  int passwordQuestions = 0;
};

// A mix of every method, names in folders and a Korean name.
std::vector<Entry> MixedEntries() {
  // An entry that names no method is stored. The attributes 0x21 on empty.txt are the DOS
  // read-only bit 0x01 and archive bit 0x20, and ExtractsEveryMethod looks for the first as an
  // absent owner-write permission. Random bytes hardly shrink, so bin/random.dat takes deflate
  // through data it cannot compress.
  return {
      {.name = "readme.txt", .data = "plain text\r\n"},
      {.name = "docs/한글 문서.txt", .data = RandomText(40000, 1), .method = ALZTest::Deflate},
      {.name = "bin/random.dat", .data = RandomBytes(70000, 2), .method = ALZTest::Deflate},
      {.name = "blocks/text.txt", .data = RandomText(120000, 3), .method = ALZTest::BlockStream},
      {.name = "blocks/plain-bzip2.txt", .data = RandomText(5000, 4), .method = ALZTest::BlockStream,
       .plainBzip2 = true},
      {.name = "blocks/spare bytes.txt", .data = RandomText(3000, 16), .method = ALZTest::BlockStream,
       .spare = std::string(5000, '\x55')},
      {.name = "empty.txt", .data = "", .attributes = 0x21},
  };
}

// The record with another method in its header (the bytes stay as they are).
std::string WithMethod(std::string Record, uint16_t Method) {
  // The method follows the signature (4 bytes), name length (2), attributes (1), date (4) and
  // flags (2), which puts it at offset 13, low byte first. Method 3 is therefore written as the
  // bytes 3 and 0.
  Record[13] = char(Method);
  Record[14] = char(Method >> 8);
  return Record;
}

std::map<std::string, std::string> Expected(const std::vector<Entry>& entries) {
  // Has the same shape as the result of FilesBelow, so the two compare directly. This fits entries
  // whose names are the relative output paths. Of two entries with one name, the later one would
  // win.
  std::map<std::string, std::string> files;
  for (const Entry& e : entries) files[e.name] = e.data;
  return files;
}

}  // namespace

// ---- format ----------------------------------------------------------------

TEST(ALZFormat, NextVolumeNames) {
  // The number runs from 00 to 99 and then moves on to the next letter, so x.a99 leads to x.b00,
  // and the extension keeps its letter case. An empty result means there is no next volume.
  // "/d.v/x" makes sure that a dot in a folder's name is not taken for the start of an extension.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/d/x.alz", "/d/x.a00"}, {"/d/x.a00", "/d/x.a01"}, {"/d/x.a09", "/d/x.a10"},
      {"/d/x.a99", "/d/x.b00"}, {"/d/x.exe", "/d/x.a00"}, {"/d/x.zip", "/d/x.a00"},
      {"/d/X.ALZ", "/d/X.A00"}, {"/d/X.A41", "/d/X.A42"}, {"/d/x.b07", "/d/x.b08"},
      {"/d/x.bin", ""},         {"/d/x", ""},             {"/d.v/x", ""},
  };
  for (const auto& [name, next] : cases) EXPECT_EQ(NextALZVolumeName(name), next) << name;
}

TEST(ALZFormat, RecognisesArchivesAndSelfExtractors) {
  TALZFixture f;
  // The same archive bytes serve the plain file and the self-extractors below, so the answers
  // differ by what surrounds the archive.
  const std::string archive = ALZTest::Archive({Entry{.name = "a.txt", .data = "abc"}});
  const auto sfx = f.Write("setup.exe", ALZTest::SelfExtractor(archive));
  EXPECT_TRUE(IsALZFile(Q(f.Write("a.alz", archive))));
  EXPECT_TRUE(IsALZFile(Q(sfx)));
  // An archive header followed directly by an end signature is enough, even with no entry and no
  // .alz extension, so recognition goes by content and not by name.
  EXPECT_TRUE(IsALZFile(Q(f.Write("header-only", ALZTest::kArchiveHeader + "CLZ\x01"))));
  // A program without the end mark, or with its archive too far in, is not one.
  EXPECT_FALSE(IsALZFile(Q(f.Write("other.exe", ALZTest::SelfExtractor(archive) + "tail"))));
  // The archive starts 50000 bytes into this program, against 1000 in setup.exe, whose offset is
  // checked further down.
  EXPECT_FALSE(IsALZFile(Q(f.Write("far.exe", ALZTest::SelfExtractor(archive, 50000)))));
  // A record signature at the start of a file does not stand in for the archive header.
  EXPECT_FALSE(IsALZFile(Q(f.Write("plain.txt", "BLZ\x01 not an archive"))));
  EXPECT_FALSE(IsALZFile(Q(f.dir.file("missing.alz"))));
  // A folder can carry the extension too, and has to be turned down like a path that does not
  // exist.
  fs::create_directory(f.dir.file("folder.alz"));
  EXPECT_FALSE(IsALZFile(Q(f.dir.file("folder.alz"))));

  QFile file(Q(sfx));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The search leaves the file positioned on the first byte of the archive, 1000 bytes into the
  // program, and the header check is then called with the file at that place.
  ASSERT_TRUE(LocateALZSignature(file));
  EXPECT_EQ(file.pos(), 1000);
  EXPECT_TRUE(CheckALZArchiveHeader(file));
}

TEST(ALZFormat, LargerFilesAreLeftToTheEggHandler) {
  TALZFixture f;
  // The limit is inclusive: a file of exactly kALZSizeLimit bytes is still taken, and one byte
  // more is not. Both files begin with the same valid header, so the size alone makes the
  // difference.
  for (const int64_t size : {kALZSizeLimit, kALZSizeLimit + 1}) {
    const std::string path = f.Write("big.alz", ALZTest::kArchiveHeader);
    fs::resize_file(path, uint64_t(size));  // sparse
    EXPECT_EQ(IsALZFile(Q(path)), size <= kALZSizeLimit) << size;
  }
}

// ---- lister ----------------------------------------------------------------

TEST(ALZLister, ListsEntriesWithTheirFields) {
  TALZFixture f;
  // The width is the number of bytes in each of the two size fields: 3000 fits in 2 and a single
  // byte in 1. A width of 0 leaves the sizes out, and the entry counts as empty. Entries that set
  // no width use 4.
  std::vector<Entry> entries = {
      {.name = "/top.txt", .data = "top level", .attributes = 0x21},
      {.name = "dir/sub/한글.txt", .data = RandomText(3000, 5), .method = ALZTest::Deflate, .width = 2},
      {.name = "dir/", .data = "", .width = 0},  // a folder: not listed
      {.name = "secret.bin", .data = RandomText(2000, 6), .method = ALZTest::Deflate, .width = 8,
       .password = "pw"},
      {.name = "zero", .data = "", .width = 0},
      {.name = "tiny", .data = "x", .width = 1},
  };
  const std::string archive = ALZTest::Archive(entries);
  const auto path = f.Write("list.alz", archive);
  TFileList list;
  ASSERT_EQ(f.List(path, list), lrListed);
  // Six entries were written and the folder takes no place in the list, so indexes shift after it:
  // entries[3] is list item 2.
  ASSERT_EQ(list.Count(), 5);

  const TFileItem& top = *list.Items(0);
  EXPECT_EQ(top.FullName, "top.txt");  // one leading separator removed
  EXPECT_EQ(top.Name, "top.txt");
  EXPECT_EQ(top.Path, "");
  EXPECT_EQ(top.Size, 9);
  EXPECT_EQ(top.PackedSize, 9);
  EXPECT_EQ(top.Ratio, 0);
  EXPECT_EQ(top.Attributes, 0x21);
  EXPECT_EQ(top.CRC, ALZTest::Crc32("top level"));
  EXPECT_EQ(top.HandlerWord, ALZTest::Stored);
  EXPECT_EQ(top.HandlerText, Q(path));
  // These two positions are 12 and 43. Between the signature and the data lie 9 fixed bytes (name
  // length 2, attributes 1, date 4, flags 2), then method and CRC (6), two 4-byte sizes (8) and
  // the 8 bytes of "/top.txt". The leading slash still counts here, although the listed name drops
  // it.
  EXPECT_EQ(top.HandlerValue2, 8 + 4);                       // just after the signature
  EXPECT_EQ(top.HandlerValue1, 8 + 4 + 9 + 6 + 8 + 8);       // after the name
  EXPECT_FALSE(top.Encrypted);
  EXPECT_DOUBLE_EQ(top.DateTime, DosTimeToDateTime(ALZTest::kDosDateTime));

  const TFileItem& korean = *list.Items(1);
  // The list uses backslashes as separators whatever the archive holds, and Path keeps its
  // trailing one, so Path and Name joined give FullName again.
  EXPECT_EQ(korean.FullName, QStringLiteral("dir\\sub\\한글.txt"));
  EXPECT_EQ(korean.Path, QStringLiteral("dir\\sub\\"));
  EXPECT_EQ(korean.Name, QStringLiteral("한글.txt"));
  const int64_t packed = int64_t(ALZTest::RawDeflate(entries[1].data).size());
  EXPECT_EQ(korean.PackedSize, packed);
  // The ratio is the percentage saved, with the packed share rounded first: 750 packed bytes out
  // of 3000 would give 100 - 25 = 75.
  EXPECT_EQ(korean.Ratio, 100 - int(std::nearbyint(double(packed) / 3000 * 100)));

  const TFileItem& secret = *list.Items(2);
  const int64_t secretPacked = int64_t(ALZTest::RawDeflate(entries[3].data).size());
  EXPECT_TRUE(secret.Encrypted);
  EXPECT_TRUE(secret.ZipCryptoHeader);
  // The 12-byte encryption header counts towards the packed size but not towards the ratio, which
  // is worked out below from the compressed data alone.
  EXPECT_EQ(secret.PackedSize, secretPacked + 12);
  EXPECT_EQ(secret.Ratio, 100 - int(std::nearbyint(double(secretPacked) / 2000 * 100)));

  const TFileItem& zero = *list.Items(3);
  EXPECT_EQ(zero.Size, 0);
  EXPECT_EQ(zero.PackedSize, 0);
  EXPECT_EQ(zero.CRC, 0u);
  EXPECT_EQ(list.Items(4)->Size, 1);
}

TEST(ALZLister, OddSizeWidthsReadNoSizeFields) {
  TALZFixture f;
  // Flags 0x31: width 3, encrypted. Method and CRC are read, no sizes: both
  // count as 4, and the encryption header adds 12.
  std::string record = "BLZ\x01";
  // The fields go in the order of the header: name length, attributes, date, flags, method, CRC.
  // In the flags the high half of the low byte is the size width and bit 0 marks encryption, so
  // 0x31 reads as width 3, encrypted.
  ALZTest::Put(record, 1, 2);
  ALZTest::Put(record, 0x20, 1);
  ALZTest::Put(record, ALZTest::kDosDateTime, 4);
  ALZTest::Put(record, 0x31, 2);
  ALZTest::Put(record, 0, 2);
  ALZTest::Put(record, 0x12345678, 4);
  // One byte of name, then 16 bytes of data: the 4 assumed for the packed size and the 12 of the
  // encryption header. The walk has to step over exactly these to land on the end record.
  record += "w" + std::string(16, 'e');
  const auto path = f.Write("odd.alz", ALZTest::Archive(std::vector<std::string>{record}));
  TFileList list;
  ASSERT_EQ(f.List(path, list), lrListed);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->Size, 4);
  EXPECT_EQ(list.Items(0)->PackedSize, 16);
  EXPECT_EQ(list.Items(0)->CRC, 0x12345678u);
}

TEST(ALZLister, CommentsNameEntriesByListPosition) {
  TALZFixture f;
  // A comment names its entry by index from 0. Index 1 is b.txt, since a.txt is 0 and the folder
  // has no place. Index 5 matches nothing and is dropped without ending the walk, as the listing
  // of c.txt after it shows. Index -1 means the archive itself, and its Korean text is stored in
  // the legacy code page.
  const std::string archive = ALZTest::Archive(std::vector<std::string>{
      ALZTest::FileRecord({.name = "a.txt", .data = "a"}),
      ALZTest::FileRecord({.name = "folder/", .data = "", .width = 0}),
      ALZTest::FileRecord({.name = "b.txt", .data = "b"}),
      ALZTest::CommentRecord(1, "note on b"),          // the folder does not count
      ALZTest::CommentRecord(5, "no such entry"),
      ALZTest::CommentRecord(-1, Platform::Utf8ToLegacy("보관 설명")),
      ALZTest::FileRecord({.name = "c.txt", .data = "c"}),
  });
  const auto path = f.Write("comments.alz", archive);
  TFileList list;
  ASSERT_EQ(f.List(path, list), lrListed);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0)->Comment(), "");
  EXPECT_EQ(list.Items(1)->Comment(), "note on b");
  EXPECT_EQ(list.Items(2)->Comment(), "");
  EXPECT_EQ(list.Comment, QStringLiteral("보관 설명"));
  EXPECT_EQ(f.comment, QStringLiteral("보관 설명"));

  QStringList names;
  TALZLister preview;
  // A preview collects names into a string list and needs no file list, yet it still reads the
  // archive comment.
  preview.Names = &names;
  preview.Preview = true;
  preview.SetArchiveFile(Q(path));
  EXPECT_EQ(preview.List(), lrListed);
  EXPECT_EQ(names, (QStringList{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(preview.Comment, QStringLiteral("보관 설명"));

  TALZLister neither;
  // With neither a file list nor a name list to fill, reading is refused even though the archive
  // itself is good.
  EXPECT_FALSE(neither.ReadArchive(Q(path), nullptr, nullptr));
}

// A file that ends before the end record (also inside a record) is cut
// short, and bytes that are no record where one should start are damage:
// what comes before is listed and the listing marked damaged.
TEST(ALZLister, EndsAtTheEndRecordOrAnyUnknownRecord) {
  TALZFixture f;
  const std::string one = ALZTest::FileRecord({.name = "one", .data = "1"});
  const std::string two = ALZTest::FileRecord({.name = "two", .data = "2"});
  struct Case {
    const char* label;
    std::string bytes;
    uint8_t result;
    int count;
    bool damaged;
  };
  // Damage is reported beside the result: the listing still returns lrListed with what came
  // before, and only a wrong archive header gives lrFailed. In the cut cases, 10 bytes end within
  // the fixed fields. 28 bytes hold the 27 that precede a name (4 + 9 + 6 + 8) and one letter of
  // "two". The wrong header is built with an explicit length because a plain C string would stop
  // at its first NUL.
  const std::vector<Case> cases = {
      {"header and end only", ALZTest::kArchiveHeader + "CLZ\x01", lrListed, 0, false},
      {"end record before an entry", ALZTest::kArchiveHeader + one + ALZTest::kEnd + two, lrListed, 1, false},
      {"unknown record", ALZTest::kArchiveHeader + one + "XYZ\x01" + two, lrListed, 1, true},
      {"damaged signature", ALZTest::kArchiveHeader + one + "BLZ\x09" + two.substr(4) + ALZTest::kEnd, lrListed, 1,
       true},
      {"file ends after an entry", ALZTest::kArchiveHeader + one + two, lrListed, 2, true},
      {"file ends after the archive header", ALZTest::kArchiveHeader, lrListed, 0, true},
      {"wrong archive header", std::string("ALZ\x01\x0b\x00\x00\x00", 8) + one + ALZTest::kEnd, lrFailed, 0, false},
      {"header cut short", ALZTest::kArchiveHeader + one + two.substr(0, 10), lrListed, 1, true},
      {"name cut short", ALZTest::kArchiveHeader + one + two.substr(0, 28), lrListed, 1, true},
      {"comment cut short", ALZTest::kArchiveHeader + one + ALZTest::CommentRecord(-1, "comment").substr(0, 9),
       lrListed, 1, true},
  };
  for (const Case& c : cases) {
    TFileList list;
    // The fixture's List does not hand back the Damaged flag, so the lister is driven directly
    // here.
    TALZLister lister;
    lister.FileList = &list;
    lister.SetArchiveFile(Q(f.Write("case.alz", c.bytes)));
    EXPECT_EQ(lister.List(), c.result) << c.label;
    EXPECT_EQ(list.Count(), c.count) << c.label;
    EXPECT_EQ(lister.Damaged, c.damaged) << c.label;
  }
}

// A file entry stored without a name is listed, and extracted, under the
// archive's name; a folder entry without a name is still passed over.
TEST(ALZLister, FilesStoredWithoutANameAreNamedAfterTheArchive) {
  TALZFixture f;
  // The name comes from the archive's file name without its last extension, so the ".v2" stays.
  // The second nameless file gets " (2)" and not " (3)", because the folder between them uses up
  // no number.
  const std::vector<Entry> entries = {
      {.name = "", .data = "first nameless"},
      {.name = "", .data = "", .width = 0, .attributes = 0x10},  // a folder
      {.name = "", .data = RandomText(3000, 7), .method = ALZTest::Deflate},
      {.name = "named.txt", .data = "named"},
  };
  const auto path = f.Write("묶음.v2.alz", ALZTest::Archive(entries));
  TFileList list;
  ASSERT_EQ(f.List(path, list), lrListed);
  QStringList listed;
  for (int32_t i = 0; i < list.Count(); ++i) listed << list.Items(i)->Path + list.Items(i)->Name;
  EXPECT_EQ(listed, (QStringList{QStringLiteral("묶음.v2"), QStringLiteral("묶음.v2 (2)"), "named.txt"}));

  const std::string dest = f.dir.file("out");
  // This run gets no file list, so the extracter has to arrive at the same replacement names and
  // numbers as the lister did.
  EXPECT_TRUE(f.Extract(path, dest));
  EXPECT_TRUE(f.Errors().isEmpty()) << f.Errors().join('\n').toStdString();
  EXPECT_EQ(FilesBelow(dest), (std::map<std::string, std::string>{{"묶음.v2", "first nameless"},
                                                                  {"묶음.v2 (2)", entries[2].data},
                                                                  {"named.txt", "named"}}));
}

TEST(ALZLister, HugeSizesAreDamageNotArithmetic) {
  TALZFixture f;
  // Width 8 with a packed size near the top of the 64-bit range: the data
  // position plus that size does not fit a signed 64-bit offset.
  for (const uint64_t packed : {~uint64_t(0), uint64_t(INT64_MAX) - 20, uint64_t(INT64_MAX)}) {
    std::string record = "BLZ\x01";
    ALZTest::Put(record, 1, 2);
    ALZTest::Put(record, 0x20, 1);
    ALZTest::Put(record, ALZTest::kDosDateTime, 4);
    ALZTest::Put(record, 0x81, 2);  // width 8, encrypted
    ALZTest::Put(record, 0, 2);
    ALZTest::Put(record, 0, 4);
    ALZTest::Put(record, packed, 8);
    ALZTest::Put(record, 1, 8);
    record += "h";
    TFileList list;
    // An answer is kept ready in case the walk asks for a further volume. Whether it asks or not,
    // the listing has to end as damaged.
    f.notifications.Notifier.abortRetryIgnore = {idIgnore};
    TALZLister lister;
    lister.FileList = &list;
    lister.SetArchiveFile(Q(f.Write("huge.alz", ALZTest::kArchiveHeader + record + ALZTest::kEnd)));
    EXPECT_EQ(lister.List(), lrListed) << packed;
    EXPECT_TRUE(lister.Damaged) << packed;
    // The entry is left out altogether, although its header and name could be read.
    EXPECT_EQ(list.Count(), 0);
  }
}

namespace {

// A set of three volumes whose middle entry runs through all of them.
struct TVolumeSet {
  std::vector<Entry> entries = {
      {.name = "first.txt", .data = "before the cut"},
      {.name = "spans/random.dat", .data = RandomBytes(50000, 7), .method = ALZTest::Deflate},
      {.name = "after.txt", .data = RandomText(3000, 8), .method = ALZTest::BlockStream},
      {.name = "last.txt", .data = "after the cut"},
  };
  std::vector<std::string> names;

  explicit TVolumeSet(TALZFixture& f, const std::string& base = "set") {
    const std::string archive = ALZTest::Archive(entries);
    // Offset of the second entry's packed data: the end of its record minus the packed length,
    // since the data comes last in a record. Its 50000 random bytes hardly shrink, so the cuts
    // 20000 and 40000 bytes further on both fall inside them.
    const size_t dataStart = ALZTest::kArchiveHeader.size() + ALZTest::FileRecord(entries[0]).size() +
                             ALZTest::FileRecord(entries[1]).size() - ALZTest::RawDeflate(entries[1].data).size();
    const auto volumes = ALZTest::SplitVolumes(archive, {dataStart + 20000, dataStart + 40000});
    // Two cuts give three volumes, one for each extension here. Another cut would need another
    // extension, or the loop below would read past the array.
    const char* extensions[] = {".alz", ".a00", ".a01"};
    for (size_t i = 0; i < volumes.size(); ++i) names.push_back(f.Write(base + extensions[i], volumes[i]));
  }
};

}  // namespace

TEST(ALZLister, FollowsEntryDataIntoLaterVolumes) {
  TALZFixture f;
  TVolumeSet set(f);
  TFileList list;
  ASSERT_EQ(f.List(set.names[0], list), lrListed);
  ASSERT_EQ(list.Count(), 4);
  // HandlerText names the volume in which an entry's record begins. The spanning entry starts in
  // the first volume, while the entry after it starts where that data ends, in the third.
  EXPECT_EQ(list.Items(1)->HandlerText, Q(set.names[0]));
  EXPECT_EQ(list.Items(2)->HandlerText, Q(set.names[2]));  // read from the last volume
  EXPECT_EQ(list.Items(3)->FullName, "last.txt");
  // With the volumes in place under the expected names, nothing is asked.
  EXPECT_TRUE(f.notifications.Notifier.shown.isEmpty());
}

// The first volume of a set is listed as a volume of a set; a whole archive
// is not, also with a file of a next volume's name beside it.
TEST(ALZLister, SaysWhetherTheArchiveIsAVolumeOfASet) {
  TALZFixture f;
  TVolumeSet set(f);
  TFileList volume;
  ASSERT_EQ(f.List(set.names[0], volume), lrListed);
  EXPECT_TRUE(f.volumeOfASet);

  const std::string whole = f.Write("whole.alz", ALZTest::Archive(set.entries));
  // The same archive is listed first alone and then with a neighbour called whole.a00. It is
  // complete in itself, so that file must not change the answer.
  for (bool strayBeside : {false, true}) {
    if (strayBeside) f.Write("whole.a00", "not a volume of it");
    TFileList list;
    ASSERT_EQ(f.List(whole, list), lrListed);
    EXPECT_FALSE(f.volumeOfASet) << strayBeside;
  }
}

TEST(ALZLister, AsksAboutAMissingVolume) {
  TALZFixture f;
  TVolumeSet set(f);
  const std::string middle = TestKit::ReadFile(set.names[1]);
  fs::remove(set.names[1]);
  auto& notifier = f.notifications.Notifier;

  // Abort fails the listing, and the message names the volume that is wanted, here the middle one.
  TFileList aborted;
  notifier.abortRetryIgnore = {idAbort};
  EXPECT_EQ(f.List(set.names[0], aborted), lrFailed);
  ASSERT_EQ(notifier.shown.size(), 1);
  EXPECT_EQ(notifier.shown[0], Q(set.names[1]) + QStringLiteral(" 파일이 없습니다.\r\r어찌하오리까?"));

  TFileList ignored;
  notifier.abortRetryIgnore = {idIgnore};
  EXPECT_EQ(f.List(set.names[0], ignored), lrListed);
  // The spanning entry is one of the two: its header and name lie in the first volume, so it is
  // listed although the rest of its data cannot be reached.
  EXPECT_EQ(ignored.Count(), 2);  // the entries read so far

  // Retry once the volume is back goes on with the walk.
  TFileList retried;
  int asked = 0;
  // Runs onAsk before it returns the scripted Retry. The volume is therefore back on disk when the
  // lister looks for it again, and one question is enough.
  struct TRestoring : TScriptedNotifier {
    std::function<void()> onAsk;
    int32_t AskAbortRetryIgnore(const QString& Text) override {
      onAsk();
      return TScriptedNotifier::AskAbortRetryIgnore(Text);
    }
  } restoring;
  restoring.abortRetryIgnore = {idRetry};
  restoring.onAsk = [&] {
    ++asked;
    TestKit::WriteFile(set.names[1], middle);
  };
  EXPECT_EQ(f.List(set.names[0], retried), lrListed);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(retried.Count(), 4);

  // Opened by a job script: nobody is asked.
  fs::remove(set.names[1]);
  TFileList scripted;
  EXPECT_EQ(f.List(set.names[0], scripted, 1), lrFailed);
  // Still 1 from the retry above, so the scripted opening put no question.
  EXPECT_EQ(asked, 1);
}

// A download cut inside an entry's data, wherever in the data: the volume that
// would hold the rest is asked for, and Ignore lists what the file holds.
TEST(ALZLister, AnArchiveCutInsideAnEntrysDataAsksForTheRest) {
  TALZFixture f;
  const std::vector<Entry> entries = {{.name = "first.txt", .data = "whole"},
                                      {.name = "한글/cut.dat", .data = RandomBytes(3000, 9)}};
  const std::string archive = ALZTest::Archive(entries);
  // The entry is stored uncompressed, so its bytes appear unchanged in the archive and a search
  // finds where they begin.
  const size_t dataStart = archive.find(entries[1].data);
  auto& notifier = f.notifications.Notifier;
  // The counts run from a file that ends right after the entry's name (0) to one with 2000 of the
  // 3000 data bytes, with values on both sides of 16. The outcome has to be the same at every one
  // of them: both entries listed and a single question.
  for (const size_t kept : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(2000)}) {
    SCOPED_TRACE(kept);
    const std::string path = f.Write("cut.alz", archive.substr(0, dataStart + kept));
    notifier.shown.clear();
    notifier.abortRetryIgnore = {idIgnore};
    TFileList list;
    EXPECT_EQ(f.List(path, list), lrListed);
    EXPECT_EQ(list.Count(), 2);
    // EXPECT_EQ does not stop the test, so this check keeps the index below inside the list when
    // the count is wrong.
    if (list.Count() == 2) {
      EXPECT_EQ(list.Items(1)->FullName, QStringLiteral("한글\\cut.dat"));
    }
    EXPECT_EQ(notifier.shown, QStringList{Q(f.dir.file("cut.a00")) + QStringLiteral(" 파일이 없습니다.\r\r어찌하오리까?")});
  }
}

// Names are stored in the Korean code page, and some of its names are UTF-8
// byte for byte as well ("책" is C3 A5, "å" in UTF-8): they are read in the
// code page all the same, as the peer reads them.
TEST(ALZLister, KoreanNamesThatAreAlsoUtf8AreReadInTheCodePage) {
  TALZFixture f;
  const std::vector<Entry> entries = {{.name = "책.txt", .data = "one syllable"},
                                      {.name = "체크/치킨.txt", .data = "a folder and a file"},
                                      {.name = "카드.txt", .data = "not UTF-8 in the code page"},
                                      {.name = "plain.txt", .data = "ASCII"}};
  const auto path = f.Write("names.alz", ALZTest::Archive(entries));
  const std::map<std::string, std::string> expected = Expected(entries);

  const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", path});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  // The tab that follows a name in the tool's output is part of the search, so a longer name that
  // merely begins with this one does not match.
  for (const auto& [name, data] : expected) EXPECT_NE(listed.output.find(name + "\t"), std::string::npos) << name;

  const TestKit::ToolResult extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", path, "--dest", f.dir.file("ours")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(FilesBelow(f.dir.file("ours")), expected);

  // The peer is optional here: without it the test ends having checked the handler's own output.
  // Its -e option names the code page of the stored names, and -D keeps it from adding an
  // enclosing folder.
  if (!TestKit::HaveTool("unar")) return;
  TestKit::RunTool({"unar", "-q", "-D", "-e", "cp949", "-o", f.dir.file("theirs"), path});
  EXPECT_EQ(FilesBelow(f.dir.file("theirs")), expected);
}

TEST(ALZLister, OpensAndExtractsThroughTheDocument) {
  TALZFixture f;
  // The registries are global. The handlers have to be registered before a class can be looked up
  // or a document opened, and ResetHandlerRegistries at the end takes them out again for other
  // tests.
  RegisterHandlers();
  const auto path = f.Write("x.alz", ALZTest::Archive(std::vector<std::string>{
                                          ALZTest::FileRecord({.name = "docs/a.txt", .data = "a"}),
                                          ALZTest::FileRecord({.name = "docs/sub/b.txt", .data = "b"}),
                                          ALZTest::FileRecord({.name = "c.txt", .data = "c"}),
                                          ALZTest::CommentRecord(-1, "archive note"),
                                      }));
  EXPECT_EQ(FindListerClass(Q(path)), TALZLister::Class());
  // The ALZ handler does not test; the EGG library, which reads ALZ too, does.
  EXPECT_EQ(FindTestClass(Q(path)), ExtracterClassOf<TEGGExtracter>());
  TMofra document;
  ASSERT_EQ(document.Open(Q(path), 0), lrListed);
  ASSERT_EQ(document.FileList.Count(), 3);
  EXPECT_EQ(document.FileList.Comment, "archive note");

  // The selection of one folder view, its folder cut from the output paths.
  const std::unique_ptr<TExtracter> extracter = FindExtracterClass(document.GetArchiveName())->Create();
  extracter->SetArchiveFile(document.GetArchiveName());
  extracter->FileList = &document.FileList;
  // Index 1 is docs/sub/b.txt. With SubPath cutting "docs\" off, it comes out as sub/b.txt, and
  // the two entries that are not selected stay out.
  extracter->Selection.Add(1);
  extracter->KeepFolders = true;
  extracter->SubPath = QStringLiteral("docs\\");
  extracter->DestPath = Q(f.dir.file("out"));
  EXPECT_TRUE(extracter->Extract(false));
  EXPECT_EQ(FilesBelow(f.dir.file("out")), (std::map<std::string, std::string>{{"sub/b.txt", "b"}}));
  document.Close(crPlain);
  ResetHandlerRegistries();
}

// ---- extracter -------------------------------------------------------------

TEST(ALZExtracter, ExtractsEveryMethod) {
  TALZFixture f;
  const auto entries = MixedEntries();
  const auto path = f.Write("mixed.alz", ALZTest::Archive(entries));
  ASSERT_TRUE(f.Extract(path, f.dir.file("out")));
  // Compared as a bool, so a mismatch does not print file contents of 100 KB and more.
  EXPECT_TRUE(FilesBelow(f.dir.file("out")) == Expected(entries));
  EXPECT_TRUE(f.Errors().isEmpty()) << f.Errors().join('\n').toStdString();
  // The entry's date and attributes.
  for (const char* name : {"out/readme.txt", "out/empty.txt"}) {
    // One date serves both files, including the read-only one, so the date has to reach the file
    // even where the attributes end up forbidding writes.
    const QDateTime written = QFileInfo(Q(f.dir.file(name))).lastModified();
    EXPECT_NEAR(QDateTimeToDateTime(written), DosTimeToDateTime(ALZTest::kDosDateTime), 1e-6) << name;
  }
  EXPECT_TRUE(QFileInfo(Q(f.dir.file("out/readme.txt"))).isWritable());
  // The permission bit is read directly, because isWritable can answer true for the root user
  // whatever the mode says.
  EXPECT_EQ(fs::status(f.dir.file("out/empty.txt")).permissions() & fs::perms::owner_write, fs::perms::none);

  // A self-extractor extracts the same way.
  const auto sfx = f.Write("mixed.exe", ALZTest::SelfExtractor(ALZTest::Archive(entries)));
  ASSERT_TRUE(f.Extract(sfx, f.dir.file("sfx")));
  EXPECT_TRUE(FilesBelow(f.dir.file("sfx")) == Expected(entries));
}

TEST(ALZExtracter, AgreesWithUnar) {
  MOFRA_REQUIRE_TOOL("unar");
  TALZFixture f;
  const auto entries = MixedEntries();
  const auto path = f.Write("peer.alz", ALZTest::Archive(entries));
  ASSERT_TRUE(f.Extract(path, f.dir.file("ours")));
  const auto run = TestKit::RunTool({"unar", "-q", "-D", "-e", "cp949", "-o", f.dir.file("theirs"), path});
  // The peer reads stored, deflate and plain bzip2 entries, not the block stream.
  auto ours = FilesBelow(f.dir.file("ours"));
  auto theirs = FilesBelow(f.dir.file("theirs"));
  size_t blockStreams = 0;
  for (const Entry& e : entries) {
    // Entries the peer cannot read are taken out of both maps, whether or not it wrote something
    // under their names. That applies to blocks/text.txt and blocks/spare bytes.txt.
    if (e.method != ALZTest::BlockStream || e.plainBzip2) continue;
    ours.erase(e.name);
    theirs.erase(e.name);
    ++blockStreams;
  }
  EXPECT_TRUE(ours == theirs) << run.output;
  // Equal maps alone could both lack an entry. The count rules that out: 7 entries less 2 block
  // streams leave 5.
  EXPECT_EQ(theirs.size(), entries.size() - blockStreams);
}

TEST(ALZExtracter, ExtractsAcrossVolumes) {
  TALZFixture f;
  TVolumeSet set(f);
  ASSERT_TRUE(f.Extract(set.names[0], f.dir.file("out")));
  EXPECT_TRUE(FilesBelow(f.dir.file("out")) == Expected(set.entries));

  // Stored data across the cuts too, one of them a byte before the end.
  std::vector<Entry> plain = {{.name = "big.bin", .data = RandomBytes(30000, 9)}, {.name = "tail", .data = "t"}};
  const std::string archive = ALZTest::Archive(plain);
  // A stored entry's packed length is its plain length, so 30000 back from the end of the record
  // is where its data starts. The cuts then put 10 data bytes in the first volume, 29989 in the
  // second and 1 in the third, which also holds the record of "tail".
  const size_t dataStart = ALZTest::kArchiveHeader.size() + ALZTest::FileRecord(plain[0]).size() - 30000;
  const auto volumes = ALZTest::SplitVolumes(archive, {dataStart + 10, dataStart + 29999});
  const std::string first = f.Write("plain.alz", volumes[0]);
  f.Write("plain.a00", volumes[1]);
  f.Write("plain.a01", volumes[2]);
  ASSERT_TRUE(f.Extract(first, f.dir.file("plain")));
  EXPECT_TRUE(FilesBelow(f.dir.file("plain")) == Expected(plain));

  // A self-extractor as the first volume goes on in x.a00.
  const std::string sfx = f.Write("sfxset.exe", ALZTest::SelfExtractor(volumes[0]));
  f.Write("sfxset.a00", volumes[1]);
  f.Write("sfxset.a01", volumes[2]);
  ASSERT_TRUE(IsALZFile(Q(sfx)));
  ASSERT_TRUE(f.Extract(sfx, f.dir.file("sfx")));
  EXPECT_TRUE(FilesBelow(f.dir.file("sfx")) == Expected(plain));

  if (TestKit::HaveTool("unar")) {
    TestKit::RunTool({"unar", "-q", "-D", "-e", "cp949", "-o", f.dir.file("theirs"), set.names[0]});
    auto theirs = FilesBelow(f.dir.file("theirs"));
    theirs.erase("after.txt");  // block stream
    auto expected = Expected(set.entries);
    expected.erase("after.txt");
    EXPECT_TRUE(theirs == expected);
  }
}

TEST(ALZExtracter, MissingVolumeStopsTheRun) {
  TALZFixture f;
  TVolumeSet set(f);
  // Listed while the set is complete, so the list holds all four entries and the gap is met only
  // during extraction.
  TFileList list;
  ASSERT_EQ(f.List(set.names[0], list), lrListed);
  fs::remove(set.names[2]);
  TALZExtracter extracter;
  extracter.SetArchiveFile(Q(set.names[0]));
  extracter.FileList = &list;
  // Given a file list, the extracter takes its work from the selection, so each item is added by
  // its index.
  for (int i = 0; i < list.Count(); ++i) extracter.Selection.Add(i);
  extracter.DestPath = Q(f.dir.file("out"));
  EXPECT_FALSE(extracter.Extract(false));
  // The spanning entry had begun before the gap was met, so its partial file has to be gone again
  // by the end of the run.
  EXPECT_EQ(FilesBelow(f.dir.file("out")).size(), 1u);  // only the entry before the gap
  // Unlike the lister's question, this is a plain notice: the run stops without offering a retry.
  ASSERT_EQ(f.notifications.Notifier.shown.size(), 1);
  EXPECT_EQ(f.notifications.Notifier.shown[0],
            Q(set.names[2]) + QStringLiteral(" 파일이 없어서 압축풀기를 더 진행 할 수 없습니다."));
}

// A set is cut at a fixed size whatever lies there: the cut may fall inside a
// record's header or name, at a record's start, or a few bytes after an
// entry's data ends. Each such set lists, tests and extracts whole in
// arctool, as unar reads it.
TEST(ALZExtracter, SetCutAnywhereListsAndExtractsWhole) {
  TALZFixture f;
  const std::vector<Entry> entries = {
      {.name = "first.txt", .data = "before the cut"},
      {.name = "문서/한글 이름.txt", .data = RandomText(3000, 21), .method = ALZTest::Deflate},
      {.name = "empty.txt", .data = ""},
      {.name = "folder/middle.dat", .data = RandomBytes(200, 22)},
      {.name = "last.txt", .data = "after the cut"},
  };
  const std::string archive = ALZTest::Archive(entries);
  // Where the records of the middle entries start, and how long their
  // headers (signature to name) are.
  std::vector<size_t> starts = {ALZTest::kArchiveHeader.size()};
  for (const Entry& e : entries) starts.push_back(starts.back() + ALZTest::FileRecord(e).size());
  const auto headerLength = [&](size_t i) {
    // Signature 4, fixed fields 9, method and CRC 6, and two 4-byte sizes, then the name. For
    // folder/middle.dat that is 27 + 17 = 44. The name is measured in the legacy code page, where
    // a Hangul syllable takes 2 bytes instead of the 3 of UTF-8.
    return 4 + 9 + 6 + 2 * 4 + Platform::Utf8ToLegacy(entries[i].name).size();
  };
  // The cuts are offsets into the whole archive. starts[3] + 2 splits a 4-byte signature in half,
  // and starts[1] + 10 falls 6 bytes into the 9 fixed ones.
  const struct {
    const char* where;
    size_t cut;
  } cases[] = {
      {"in a signature", starts[3] + 2},
      {"in a header's fixed fields", starts[1] + 10},
      {"in a name", starts[1] + headerLength(1) - 3},
      {"at a record's start", starts[2]},
      {"at an entry's data", starts[3] + headerLength(3)},
      {"a byte after an entry's data", starts[4] - 1},
      {"16 bytes after an entry's data", starts[4] - 16},
      {"in the end record", archive.size() - ALZTest::kEnd.size() + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // Each case gets a folder named after its cut, so the volumes and output of one case cannot
    // mix with those of another.
    const std::string folder = f.dir.file(std::to_string(c.cut));
    fs::create_directories(folder);
    const auto volumes = ALZTest::SplitVolumes(archive, {c.cut});
    TestKit::WriteFile(folder + "/set.alz", volumes[0]);
    TestKit::WriteFile(folder + "/set.a00", volumes[1]);
    // The arguments are taken by value so that the program path can go in front. The tool runs
    // inside the case's folder, which is why "set.alz" and "ours" are given as relative names.
    const auto arctool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), ARCTOOL_PATH);
      return TestKit::RunTool(args, folder);
    };
    const TestKit::ToolResult listed = arctool({"list", "set.alz"});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    for (const Entry& e : entries) EXPECT_NE(listed.output.find(e.name + "\t"), std::string::npos) << e.name;
    const TestKit::ToolResult tested = arctool({"test", "set.alz"});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const TestKit::ToolResult extracted = arctool({"extract", "set.alz", "--dest", "ours"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(FilesBelow(folder + "/ours") == Expected(entries));
    if (TestKit::HaveTool("unar")) {
      TestKit::RunTool({"unar", "-q", "-D", "-e", "cp949", "-o", folder + "/theirs", folder + "/set.alz"});
      EXPECT_TRUE(FilesBelow(folder + "/theirs") == Expected(entries));
    }
  }

  // A whole archive, which ends as the last volume of a set does, takes
  // nothing from a file of its next volume's name beside it.
  const std::string whole = f.Write("whole/set.alz", archive);
  const std::vector<Entry> stray = {{.name = "stray.txt", .data = "not here"}};
  // Cut right after the 8-byte archive header, so the stray file begins with a proper entry
  // record. A walk that went on into it would find stray.txt and list it.
  const auto other = ALZTest::SplitVolumes(ALZTest::Archive(stray), {ALZTest::kArchiveHeader.size()});
  f.Write("whole/set.a00", other[1]);
  const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", whole});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  // The listing has one line per entry, so an entry taken from the stray volume would show as a
  // sixth line.
  EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'), std::ptrdiff_t(entries.size()))
      << listed.output;
  ASSERT_TRUE(f.Extract(whole, f.dir.file("whole/out")));
  EXPECT_TRUE(FilesBelow(f.dir.file("whole/out")) == Expected(entries));
}

TEST(ALZExtracter, EncryptedEntriesAskForThePassword) {
  TALZFixture f;
  const std::vector<Entry> entries = {
      {.name = "stored.txt", .data = RandomText(5000, 10), .password = "열쇠"},
      {.name = "deflate.txt", .data = RandomText(8000, 11), .method = ALZTest::Deflate, .password = "열쇠"},
      {.name = "blocks.txt", .data = RandomText(9000, 12), .method = ALZTest::BlockStream, .password = "열쇠"},
      {.name = "bzip2.txt", .data = RandomText(7000, 13), .method = ALZTest::BlockStream, .password = "열쇠",
       .plainBzip2 = true},
      // 40 packed bytes or fewer: the password is still checked first.
      {.name = "short.txt", .data = "short", .method = ALZTest::BlockStream, .password = "열쇠"},
  };
  // The password is keyed with its CP949 bytes, as on Korean systems.
  std::vector<Entry> keyed = entries;
  for (Entry& e : keyed) e.password = Platform::PasswordBytes(e.password);
  const auto path = f.Write("secret.alz", ALZTest::Archive(keyed));

  // The first entry takes both answers, one refused and one accepted. The four after it have to
  // open with the remembered password, or the query would run out of answers and cancel.
  f.AnswerPasswords({"wrong", "열쇠"});
  ASSERT_TRUE(f.Extract(path, f.dir.file("out")));
  EXPECT_TRUE(FilesBelow(f.dir.file("out")) == Expected(entries));
  EXPECT_EQ(f.passwordQuestions, 2);  // asked once; the accepted password is remembered

  // Cancelling the question stops the run and leaves no file.
  PasswordList().Clear();
  f.passwordQuestions = 0;
  f.AnswerPasswords({"wrong"});
  EXPECT_FALSE(f.Extract(path, f.dir.file("cancelled")));
  // The wrong password is one question, and the one that gets cancelled is the second.
  EXPECT_EQ(f.passwordQuestions, 2);
  EXPECT_TRUE(FilesBelow(f.dir.file("cancelled")).empty());
}

TEST(ALZExtracter, AsksBeforeReplacing) {
  TALZFixture f;
  const std::vector<Entry> entries = {{.name = "a.txt", .data = "new a"},
                                      {.name = "b.txt", .data = "new b"},
                                      {.name = "c.txt", .data = "new c"}};
  const auto path = f.Write("replace.alz", ALZTest::Archive(entries));
  struct Case {
    const char* label;
    std::vector<int32_t> answers;
    bool result;
    std::vector<std::string> contents;  // of a, b, c afterwards
    int questions;
  };
  // In the last case a.txt is replaced, the question about b.txt is cancelled and c.txt is not
  // reached, so b and c keep their old contents after 2 questions.
  const std::vector<Case> cases = {
      {"no skips one entry", {mrNo, mrYes, mrYes}, true, {"old a", "new b", "new c"}, 3},
      {"yes to all asks once", {mrYesToAll}, true, {"new a", "new b", "new c"}, 1},
      {"cancel ends the run", {mrYes, mrCancel}, false, {"new a", "old b", "old c"}, 2},
  };
  for (const Case& c : cases) {
    const std::string dest = f.dir.file(std::string("dest-") + c.label);
    // "old a" and "new a" are both 5 bytes long, which is the size the query below expects for the
    // existing file and for its replacement.
    for (const char* name : {"a", "b", "c"}) TestKit::WriteFile(dest + "/" + name + ".txt", std::string("old ") + name);
    std::vector<int32_t> answers = c.answers;
    int questions = 0;
    QString lastMessage;
    // The query refers to variables of this loop pass, so it must not be called after the pass
    // ends. The next pass replaces it, and it is set to null after the loop.
    ExchangeQueryProc = [&](const QString& message, const QString&, const TSystemImageList*, int64_t existingSize,
                            TDateTime, int64_t newSize, TDateTime) {
      lastMessage = message;
      EXPECT_EQ(existingSize, 5);
      EXPECT_EQ(newSize, 5);
      // at() throws when there are more questions than answers, so one question too many shows up
      // as an error rather than as a read past the end.
      return answers.at(size_t(questions++));
    };
    EXPECT_EQ(f.Extract(path, dest), c.result) << c.label;
    EXPECT_EQ(questions, c.questions) << c.label;
    // The message arrives with its %s still in place; the handler does not fill in the file name.
    EXPECT_EQ(lastMessage, QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."));
    EXPECT_EQ(TestKit::ReadFile(dest + "/a.txt"), c.contents[0]) << c.label;
    EXPECT_EQ(TestKit::ReadFile(dest + "/b.txt"), c.contents[1]) << c.label;
    EXPECT_EQ(TestKit::ReadFile(dest + "/c.txt"), c.contents[2]) << c.label;
  }
  ExchangeQueryProc = nullptr;
  // Without anyone to ask, nothing is replaced; told to overwrite, everything is.
  const std::string dest = f.dir.file("dest-cancel ends the run");
  // Leaving existing files alone does not count as a failure, so the run still succeeds.
  EXPECT_TRUE(f.Extract(path, dest));
  EXPECT_EQ(TestKit::ReadFile(dest + "/b.txt"), "old b");
  EXPECT_TRUE(f.Extract(path, dest, 1));
  EXPECT_EQ(TestKit::ReadFile(dest + "/b.txt"), "new b");
}

TEST(ALZExtracter, DamagedEntriesAreReportedAndLeaveNoFile) {
  TALZFixture f;
  const std::string text = RandomText(20000, 14);
  std::string damagedBlocks = ALZTest::FileRecord({.name = "blocks", .data = text, .method = ALZTest::BlockStream});
  // A record ends with its data, so 200 bytes from the end lies inside the compressed stream. XOR
  // with a nonzero value is certain to change the byte.
  damagedBlocks[damagedBlocks.size() - 200] ^= 0x5A;
  std::string damagedDeflate = ALZTest::FileRecord({.name = "deflate", .data = text, .method = ALZTest::Deflate});
  damagedDeflate[damagedDeflate.size() / 2] ^= 0x5A;
  // The bytes are stored text, but the header now claims method 1, so the decoder is handed
  // something that is no stream at all.
  const std::string notBzip2 =
      WithMethod(ALZTest::FileRecord({.name = "garbage", .data = "not a bzip2 stream at all"}), 1);
  struct Case {
    const char* label;
    std::string record;
    QString message;
  };
  const QString dataError = QStringLiteral("> 파일을 풀던 중 오류가 발생했습니다.");
  // The size cases miss the real length on both sides: 2000000 bytes unpack where the header says
  // 100, and 20000 where it says 30000. In the CRC case the data is intact and only the recorded
  // checksum disagrees, so the error can be found only once everything is unpacked.
  const std::vector<Case> cases = {
      {"wrong CRC", ALZTest::FileRecord({.name = "stored", .data = text, .crcOverride = 1234}), dataError},
      {"damaged deflate", damagedDeflate, dataError},
      {"damaged block stream", damagedBlocks, dataError},
      {"method 1 that is neither stream", notBzip2, dataError},
      {"block stream longer than its size",
       ALZTest::FileRecord({.name = "bomb", .data = std::string(2000000, 'z'), .method = ALZTest::BlockStream,
                            .sizeOverride = 100}),
       dataError},
      {"data ends before the size",
       ALZTest::FileRecord({.name = "short", .data = text, .method = ALZTest::Deflate, .sizeOverride = 30000}),
       dataError},
      {"unknown method", WithMethod(ALZTest::FileRecord({.name = "method3", .data = text}), 3),
       QStringLiteral("> 파일은 지원하지 않는 압축 형식입니다.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The error list is global and would grow from case to case, while the check below expects the
    // lines of one run.
    ErrorList().Clear();
    const std::string dest = f.dir.file(std::string("out-") + c.label);
    const auto path = f.Write("damaged.alz", ALZTest::Archive(std::vector<std::string>{c.record}));
    EXPECT_FALSE(f.Extract(path, dest));
    EXPECT_TRUE(FilesBelow(dest).empty());
    // Stops the test here if the count is wrong, since the checks below index the second line. One
    // failed entry makes two lines, and the second holds the output path between < and > followed
    // by the reason.
    ASSERT_EQ(f.Errors().size(), 2);
    EXPECT_TRUE(f.Errors()[1].endsWith(c.message)) << f.Errors()[1].toStdString();
    EXPECT_TRUE(f.Errors()[1].startsWith('<' + Q(dest))) << f.Errors()[1].toStdString();
  }
  // One good entry among failed ones is extracted, and the run still fails:
  // the failed entry is named in the error list.
  ErrorList().Clear();
  // The failing entry comes first, so the good one is extracted only if the run goes on after a
  // failure.
  const auto mixed = f.Write("mixed.alz", ALZTest::Archive(std::vector<std::string>{
                                              cases[0].record, ALZTest::FileRecord({.name = "good", .data = "ok"})}));
  EXPECT_FALSE(f.Extract(mixed, f.dir.file("mixed")));
  EXPECT_EQ(FilesBelow(f.dir.file("mixed")).size(), 1u);
  EXPECT_EQ(f.Errors().size(), 2);
}

namespace {

// A progress window whose bars keep their values; the overall bar can press
// cancel once it passes a position.
class TRecordingWindow : public TProgressWindow {
 public:
  struct TBar : TProgressForNull {
    int64_t max = 0, position = 0;
    std::function<void(int64_t)> onMove;
    int64_t GetMax() override { return max; }
    int64_t GetPosition() override { return position; }
    void SetMax(int64_t value) override { max = value; }
    // The position is stored before onMove is called, so a callback that reads the bar or cancels
    // the run sees the new value.
    void SetPosition(int64_t value) override {
      position = value;
      if (onMove) onMove(value);
    }
  };
  TProgress& AllProgress() override { return all; }
  TProgress& FileProgress() override { return file; }
  TBar all, file;
};

// SetProgressWindow takes ownership of the window. The raw pointer is kept for reading the bars
// and is good until the destructor sets the window back to null.
struct TWindowGuard {
  TRecordingWindow* window;
  TWindowGuard() {
    auto made = std::make_unique<TRecordingWindow>();
    window = made.get();
    SetProgressWindow(std::move(made));
  }
  ~TWindowGuard() { SetProgressWindow(nullptr); }
};

}  // namespace

TEST(ALZExtracter, BarsFollowTheEntriesAndCancelRemovesThePartialFile) {
  TALZFixture f;
  const std::vector<Entry> entries = {
      {.name = "small.txt", .data = "small"},
      {.name = "large.txt", .data = RandomText(1000000, 15), .method = ALZTest::Deflate},
      {.name = "after.txt", .data = "after"},
  };
  const auto path = f.Write("bars.alz", ALZTest::Archive(entries));
  {
    // The enclosing block ends this guard before the second one is made. That way its destructor
    // cannot remove the later window, and the second run begins with fresh bars.
    TWindowGuard guard;
    ASSERT_TRUE(f.Extract(path, f.dir.file("all")));
    // The overall bar counts unpacked bytes: 5 for "small", 1000000 for the large text and 5 for
    // "after".
    EXPECT_EQ(guard.window->all.max, 1000010);
    EXPECT_EQ(guard.window->all.position, 1000010);
    EXPECT_EQ(guard.window->file.max, 5);  // the last entry's
  }
  TWindowGuard guard;
  guard.window->all.onMove = [&](int64_t position) {
    // small.txt accounts for the first 5 bytes and large.txt for the next million, so passing
    // 300000 cancels in the middle of large.txt.
    if (position > 300000) guard.window->DoAbort();
  };
  EXPECT_FALSE(f.Extract(path, f.dir.file("cancelled")));
  // A finished file stays, the partial large.txt is removed and after.txt is not started.
  // Cancelling also adds nothing to the error list, as the next check shows.
  EXPECT_EQ(FilesBelow(f.dir.file("cancelled")), (std::map<std::string, std::string>{{"small.txt", "small"}}));
  EXPECT_TRUE(f.Errors().isEmpty());
}

TEST(ALZExtracter, NamesThatLeaveTheDestinationAreRefused) {
  TALZFixture f;
  // Seen from nested/dest, both names lead to the folder above it: the first goes up at once, the
  // second enters "a" and then goes up twice. Only looking at how a name begins would miss the
  // second.
  const std::vector<Entry> entries = {
      {.name = "../escape.txt", .data = "out"},
      {.name = "a/../../escape2.txt", .data = "out"},
      {.name = "inside.txt", .data = "in"},
  };
  const auto path = f.Write("evil.alz", ALZTest::Archive(entries));
  const std::string dest = f.dir.file("nested/dest");
  // The refused entries fail the run; the others are extracted.
  EXPECT_FALSE(f.Extract(path, dest));
  EXPECT_FALSE(fs::exists(f.dir.file("nested/escape.txt")));
  EXPECT_FALSE(fs::exists(f.dir.file("escape2.txt")));
  // The whole of nested is compared, so a file written beside dest would show here too.
  EXPECT_EQ(FilesBelow(f.dir.file("nested")), (std::map<std::string, std::string>{{"dest/inside.txt", "in"}}));
  // Two lines for each of the two refused entries.
  EXPECT_EQ(f.Errors().size(), 4);
}

// A name is read up to its first NUL byte, as a C string is: one stored with
// its terminator, or with bytes after a NUL, is listed and extracted under
// what comes before the NUL.
TEST(ALZExtracter, NamesEndAtTheirFirstNul) {
  TALZFixture f;
  // The lengths are given because a plain C string would end at the first NUL. The first name is 4
  // bytes, 4 NULs and "xt", 10 in all; the second is the 10 letters of readme.txt and its
  // terminator.
  const std::vector<Entry> entries = {
      {.data = RandomText(3000, 21), .method = ALZTest::Deflate, .rawName = std::string("1\\te\0\0\0\0xt", 10)},
      {.data = "terminated\n", .rawName = std::string("readme.txt\0", 11)},
      {.name = "plain.txt", .data = "plain\n"},
  };
  const auto path = f.Write("nul.alz", ALZTest::Archive(entries));
  TFileList list;
  ASSERT_EQ(f.List(path, list), lrListed);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0)->FullName, QStringLiteral("1\\te"));
  EXPECT_EQ(list.Items(1)->FullName, QStringLiteral("readme.txt"));
  EXPECT_TRUE(f.Extract(path, f.dir.file("out")));
  EXPECT_TRUE(f.Errors().isEmpty()) << f.Errors().join(u'\n').toStdString();
  // The backslash in "1\te" is a separator, so the entry becomes the file te in folder 1.
  EXPECT_EQ(FilesBelow(f.dir.file("out")),
            (std::map<std::string, std::string>{
                {"1/te", entries[0].data}, {"readme.txt", entries[1].data}, {"plain.txt", entries[2].data}}));
}

TEST(ALZExtracter, WithoutTheDecoderLibraryNothingIsExtracted) {
  TALZFixture f;
  const auto path = f.Write("plain.alz", ALZTest::Archive({Entry{.name = "stored.txt", .data = "stored"}}));
  // An earlier test may have loaded the decoder. Released here, it has to be looked up again, and
  // the guard below sends that lookup to a folder that does not exist.
  ReleaseQuilletLibrary();
  {
    TOutsideLibraryGuard missing(f.dir.file("no-library-here"));
    try {
      f.Extract(path, f.dir.file("out"));
      // Without this a run that throws nothing would pass unnoticed. The entry is merely stored,
      // so the library is required even where nothing needs decompressing.
      ADD_FAILURE() << "no exception";
    } catch (const EALZLibraryError& error) {
      EXPECT_STREQ(error.what(), "libQuillet.so 파일을 찾을 수 없습니다.");
    }
  }
  EXPECT_FALSE(fs::exists(f.dir.file("out/stored.txt")));
  // The guard is gone by now, and extraction works again: the failed lookup is not remembered.
  EXPECT_TRUE(f.Extract(path, f.dir.file("out")));
  EXPECT_EQ(TestKit::ReadFile(f.dir.file("out/stored.txt")), "stored");
}

// ---- public samples --------------------------------------------------------

namespace {

struct TSample {
  const char* file;
  std::map<std::string, uint32_t> crcs;  // by output path
};

// The uncompressed and bzip2 samples expect the same checksums, pair by pair, so both methods have
// to unpack to the same data.
const TSample kSamples[] = {
    {"alz/clamav/uncompressed.alz",
     {{"test.txt", 0xfa05aa4a}, {"1/test.txt", 0x2f094c5f}, {"2/test.txt", 0x04241f9c},
      {"3/test.txt", 0x1d3f2edd}, {"4/test.txt", 0x527eb81a}}},
    {"alz/clamav/bzip2.alz",
     {{"test.txt", 0xfa05aa4a}, {"1/test.txt", 0x2f094c5f}, {"2/test.txt", 0x04241f9c},
      {"3/test.txt", 0x1d3f2edd}, {"4/test.txt", 0x527eb81a}}},
    {"alz/clamav/uncompressed.bin.alz", {{"a.out", 0x0ffe8b5d}, {"test.c", 0x036f9eff}, {"cc/out", 0xb739e0d5}}},
    {"alz/clamav/bzip2.bin.alz", {{"a.out", 0x0ffe8b5d}, {"test.c", 0x036f9eff}, {"cc/out", 0xb739e0d5}}},
    {"alz/clamav/deflate.alz",
     {{"test.txt", 0x283792d0}, {"1/test.txt", 0xd087d9ae}, {"2/test.txt", 0x9727a37e},
      {"3/test.txt", 0xaa478ace}, {"4/test.txt", 0x186756de}}},
    {"alz/patool/t.alz", {{"t/t.txt", 0x3224b088}}},
};

}  // namespace

TEST(ALZSamples, ExtractWithTheListedChecksums) {
  // Also supplies the fixtures variable, the folder under which the sample paths are looked up.
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TALZFixture f;
  for (const TSample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    const std::string path = fixtures + "/" + sample.file;
    ASSERT_TRUE(IsALZFile(Q(path)));
    // The sample's own path is part of the destination, so every sample unpacks into a separate
    // folder.
    const std::string dest = f.dir.file(sample.file);
    ASSERT_TRUE(f.Extract(path, dest));
    EXPECT_TRUE(f.Errors().isEmpty()) << f.Errors().join('\n').toStdString();
    std::map<std::string, uint32_t> crcs;
    const auto files = FilesBelow(dest);
    // The checksums are computed from the files on disk, not taken from the archive's headers.
    // Comparing whole maps also catches a file too many or too few.
    for (const auto& [name, data] : files) crcs[name] = TestKit::Crc32Of(data);
    EXPECT_EQ(crcs, sample.crcs);

    if (TestKit::HaveTool("unar")) {
      const std::string theirs = f.dir.file(std::string("unar/") + sample.file);
      const auto run = TestKit::RunTool({"unar", "-q", "-D", "-e", "cp949", "-o", theirs, path});
      // Here the peer's exit code is checked as well, so it has to read these samples without an
      // error.
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_TRUE(FilesBelow(theirs) == files);
    }
  }
}
