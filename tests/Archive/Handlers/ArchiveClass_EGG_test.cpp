// The EGG handler over our EGG library (copied beside the test program): the
// public samples listed and extracted with their known contents, the
// callback's password and replace protocol, damaged data, and what is not
// taken for EGG.
#include "Exe/Archive/ArchiveClass_EGG.h"
#include "Platform/UnEgg/EggArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ALZTestArchive.h"
#include "EggTestArchive.h"
#include "ExtractedFiles.h"
#include "NotificationsGuard.h"
#include "OutsideLibraryGuard.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;
using namespace ExtractedFiles;

namespace {

std::string EggSample(const std::string& fixtures, const std::string& name) {
  return fixtures + "/egg/eggdotnet/" + name;
}


// The destination gets a trailing "/" here, so callers pass a plain directory path. It need not
// exist yet: some tests name a directory that the run has to create, or that must still be absent
// after a test-only run.
struct TEggRun {
  TEGGExtracter extracter;
  TEggRun(const std::string& archive, const std::string& dest) {
    extracter.SetArchiveFile(QString::fromStdString(archive));
    extracter.DestPath = QString::fromStdString(dest) + '/';
    extracter.KeepFolders = true;
  }
};

// Opens both encrypted samples, the ZIP-encrypted and the AES-256 one, so the tests can run the
// same steps over the two ciphers.
const char* kPassword = "password12345!";

}  // namespace

class EggHandler : public ::testing::Test {
 protected:
  // Releases the library after each test, so one test's loaded library does not carry over into
  // the next. A test that needs it gone earlier, as the missing-library one does, calls the same
  // function in its body.
  void TearDown() override { FreeEggLibrary(); }
  TNotificationsGuard guard;
};

TEST_F(EggHandler, PublicSamplesExtractTheirKnownContents) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  // Each sample maps the path of a file below the destination to the CRC-32 of its content. The
  // whole map is compared, so an extra file fails the test as much as a missing one. The two
  // encrypted samples hold the same text, and both ciphers must therefore end in 0x61df3eee.
  const std::vector<std::pair<std::string, std::map<std::string, uint32_t>>> cases = {
      {"globalcomment.egg", {{"test.txt", 0x54b33bff}}},
      {"lzma_simple.egg", {{"test.txt", 0xc6c3c95d}, {"lorem_ipsum.txt", 0x80fe8573}}},
      {"lorem_short_readonlyhidden.egg",
       {{"lorem_ipsum_short_readonly.txt", 0xf700ae3a}, {"lorem_ipsum_short_hidden.txt", 0xf700ae3a}}},
      {"extattr.egg",
       {{"Somehiddenfile.txt", 0xc99c0189}, {"ReadonlyFile.txt", 0xc99c0189}, {"test.txt", 0xec6afe47},
        {"testlink", 0xec6afe47}}},
      {"lorem_long_zipEnc.egg", {{"lorem_ipsum_long.txt", 0x61df3eee}}},
      {"lorem_long_aes256.egg", {{"lorem_ipsum_long.txt", 0x61df3eee}}},
  };
  // One answer serves the whole loop. It fills in the password and returns pqOK whatever entry is
  // named, and samples without encryption are unaffected by it.
  PasswordQueryProc = [](const QString&, const QString&, QByteArray& password, QChar, bool) {
    password = kPassword;
    return uint8_t(pqOK);
  };
  for (const auto& [name, files] : cases) {
    SCOPED_TRACE(name);
    const QString archive = QString::fromStdString(EggSample(fixtures, name));
    ASSERT_TRUE(TEGGLister::CanList(archive));
    EXPECT_TRUE(TEGGExtracter::CanExtract(archive));
    TestKit::TempDir dest;
    TEggRun run(EggSample(fixtures, name), dest.path());
    EXPECT_TRUE(run.extracter.Extract(false));
    EXPECT_EQ(FilesBelow(dest.path()), files);
    // Extract(true) only tests the archive. Its destination is a directory nobody has made, so
    // finding it afterwards would mean that the test run had written something. It lies inside the
    // first run's destination, which is why that run's files are compared before this point.
    TEggRun test(EggSample(fixtures, name), dest.file("tested"));
    EXPECT_TRUE(test.extracter.Extract(true));
    EXPECT_FALSE(fs::exists(dest.file("tested")));
  }
  // extattr.egg also holds a folder, which the file map above does not show because it covers
  // files alone. The folder is checked by a separate extraction.
  TestKit::TempDir dest;
  TEggRun run(EggSample(fixtures, "extattr.egg"), dest.path());
  EXPECT_TRUE(run.extracter.Extract(false));
  EXPECT_TRUE(fs::is_directory(dest.file("Some folder")));
}

TEST_F(EggHandler, ListingGivesNamesSizesAttributesCommentsAndDates) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TFileList list;
  TEGGLister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(QString::fromStdString(EggSample(fixtures, "extattr.egg")));
  ASSERT_EQ(lister.List(), lrListed);
  std::map<QString, const TFileItem*> byName;
  for (int32_t i = 0; i < list.Count(); ++i) {
    // Number has to equal the position in the list, since a selection picks entries by that
    // number.
    EXPECT_EQ(list.Items(i)->Number, i);
    // The map borrows pointers to items owned by the list, so it must not be used after the list
    // is gone or changed.
    byName[list.Items(i)->FullName] = list.Items(i);
  }
  // operator[] on the map would insert a null pointer for a missing name and the checks below
  // would dereference it. This assertion ends the test first.
  ASSERT_TRUE(byName.count("Somehiddenfile.txt") && byName.count("ReadonlyFile.txt") && byName.count("Some folder"));
  EXPECT_TRUE(byName["Somehiddenfile.txt"]->Attributes & faHidden);
  EXPECT_TRUE(byName["ReadonlyFile.txt"]->Attributes & faReadOnly);
  EXPECT_EQ(byName["ReadonlyFile.txt"]->Size, 18);
  EXPECT_EQ(byName["ReadonlyFile.txt"]->CRC, 0xc99c0189u);
  const TFileItem* folder = byName["Some folder"];
  EXPECT_TRUE(folder->Attributes & faDirectory);
  // A folder carries its whole name in Path, with a closing "\", and leaves Name empty. That
  // differs from a file, where Name holds the last part.
  EXPECT_TRUE(folder->Name.isEmpty());
  EXPECT_EQ(folder->Path, "Some folder\\");
  EXPECT_EQ(folder->Ratio, 0);  // size 0
  // Dates are whole days since 1899-12-30 from the stored time.
  EXPECT_GT(byName["ReadonlyFile.txt"]->DateTime, 45000.0);

  // An encrypted archive is listed without a password: no answer is set up in this test, yet the
  // size, the comment and the Encrypted flag are all there.
  TFileList encrypted;
  TEGGLister second;
  second.FileList = &encrypted;
  second.SetArchiveFile(QString::fromStdString(EggSample(fixtures, "lorem_long_zipEnc.egg")));
  ASSERT_EQ(second.List(), lrListed);
  ASSERT_EQ(encrypted.Count(), 1);
  EXPECT_TRUE(encrypted.Items(0)->Encrypted);
  EXPECT_EQ(encrypted.Items(0)->Comment(), "This file is encrypted using ZIP.");
  EXPECT_EQ(encrypted.Items(0)->Size, 15238);

  // The lister can also fill a plain list of names. With Names set and no FileList given, List()
  // still reports lrListed and gives the names in archive order.
  QStringList names;
  TEGGLister preview;
  preview.Names = &names;
  preview.SetArchiveFile(QString::fromStdString(EggSample(fixtures, "lzma_simple.egg")));
  EXPECT_EQ(preview.List(), lrListed);
  EXPECT_EQ(names, (QStringList{"test.txt", "lorem_ipsum.txt"}));
}

TEST_F(EggHandler, AWrongPasswordIsAskedAgainForTheSameEntryAndCancelStops) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* name : {"lorem_long_zipEnc.egg", "lorem_long_aes256.egg"}) {
    SCOPED_TRACE(name);
    QStringList prompts;
    // The first answer is wrong and the second right, so a successful run needs exactly two
    // questions.
    std::vector<QByteArray> answers = {"wrong", kPassword};
    PasswordQueryProc = [&](const QString&, const QString& prompt, QByteArray& password, QChar, bool) {
      prompts << prompt;
      // The prompt is appended first, so the first question reads answers[0] and the second
      // answers[1]. A third question makes at() throw, which fails the test instead of letting it
      // ask forever.
      password = answers.at(size_t(prompts.size() - 1));
      return uint8_t(pqOK);
    };
    TestKit::TempDir dest;
    TEggRun run(EggSample(fixtures, name), dest.path());
    EXPECT_TRUE(run.extracter.Extract(false));
    // Two identical prompts show that the second question was about the same entry, not a later
    // one.
    EXPECT_EQ(prompts, QStringList(2, "패스워드를 입력하세요.\r\n\r\n<lorem_ipsum_long.txt>"));
    EXPECT_EQ(FilesBelow(dest.path()), (std::map<std::string, uint32_t>{{"lorem_ipsum_long.txt", 0x61df3eee}}));

    // Replacing the callback here also drops the one above, which holds references to prompts and
    // answers. Those end with this pass of the loop, so it must not outlive them.
    PasswordQueryProc = [](const QString&, const QString&, QByteArray&, QChar, bool) { return uint8_t(pqCancel); };
    TestKit::TempDir cancelled;
    TEggRun refused(EggSample(fixtures, name), cancelled.path());
    // Cancelling makes the run fail, unlike a skipped entry, and no partly decoded file may
    // remain.
    EXPECT_FALSE(refused.extracter.Extract(false));
    EXPECT_TRUE(FilesBelow(cancelled.path()).empty());
  }
}

TEST_F(EggHandler, ReplaceQuestionSkipsOnNoAndStopsOnCancel) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dest;
  TestKit::WriteFile(dest.file("test.txt"), "mine");
  int asked = 0;
  int32_t answer = mrNo;
  // The callback reads answer by reference, so changing that variable between the runs changes the
  // reply without installing a new callback. The existing size is 4, the length of "mine", and the
  // new size 15 is that of the archived test.txt. The message arrives with its %s still in place.
  ExchangeQueryProc = [&](const QString& message, const QString&, const TSystemImageList*, int64_t existingSize,
                          TDateTime, int64_t newSize, TDateTime) {
    ++asked;
    EXPECT_EQ(message, "이 폴더에 이미 '%s' 파일이 있습니다.");
    EXPECT_EQ(existingSize, 4);
    EXPECT_EQ(newSize, 15);
    return answer;
  };
  const std::string archive = EggSample(fixtures, "lzma_simple.egg");
  TEggRun no(archive, dest.path());
  // Answering No skips the entry but does not make the run fail. One question is enough, because
  // lorem_ipsum.txt has no file in its way yet and is written without asking.
  EXPECT_TRUE(no.extracter.Extract(false));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(TestKit::ReadFile(dest.file("test.txt")), "mine");
  EXPECT_TRUE(fs::exists(dest.file("lorem_ipsum.txt")));

  // The file from the first run is removed so that its absence after the cancelled run proves the
  // second entry was never reached.
  fs::remove(dest.file("lorem_ipsum.txt"));
  answer = mrCancel;
  TEggRun cancel(archive, dest.path());
  EXPECT_FALSE(cancel.extracter.Extract(false));
  EXPECT_EQ(TestKit::ReadFile(dest.file("test.txt")), "mine");
  EXPECT_FALSE(fs::exists(dest.file("lorem_ipsum.txt")));  // the run stopped at the first entry

  // test.txt still holds "mine" from the start, since neither earlier run touched it. Only a real
  // replacement can give the archived CRC now.
  answer = mrYes;
  TEggRun yes(archive, dest.path());
  EXPECT_TRUE(yes.extracter.Extract(false));
  EXPECT_EQ(TestKit::Crc32Of(TestKit::ReadFile(dest.file("test.txt"))), 0xc6c3c95du);
}

TEST_F(EggHandler, OnlySelectedEntriesAreWritten) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = EggSample(fixtures, "lzma_simple.egg");
  TFileList list;
  TEGGLister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(QString::fromStdString(archive));
  ASSERT_EQ(lister.List(), lrListed);
  TestKit::TempDir dest;
  TEggRun run(archive, dest.path());
  // The selection holds entry numbers from the listing, so the extracter is given the same list.
  // Number 1 is the second entry, lorem_ipsum.txt, as numbering starts at 0.
  run.extracter.FileList = &list;
  run.extracter.Selection.Add(1);
  EXPECT_TRUE(run.extracter.Extract(false));
  EXPECT_EQ(FilesBelow(dest.path()), (std::map<std::string, uint32_t>{{"lorem_ipsum.txt", 0x80fe8573}}));
}

TEST_F(EggHandler, DamagedDataFailsAndLeavesNoFile) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  std::string bytes = TestKit::ReadFile(EggSample(fixtures, "lzma_simple.egg"));
  // Flips a single bit 200 bytes before the end, which falls in the data of the last entry,
  // lorem_ipsum.txt. The headers stay readable, so the fault shows only when that entry is
  // unpacked.
  bytes[bytes.size() - 200] ^= 0x40;
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("bad.egg"), bytes);
  TEggRun run(dir.file("bad.egg"), dir.file("out"));
  EXPECT_FALSE(run.extracter.Extract(false));
  EXPECT_FALSE(fs::exists(dir.file("out/lorem_ipsum.txt")));
  EXPECT_FALSE(ErrorList().Lines().isEmpty());  // the failed entry is reported
}

// Each LZMA block's header asks for a 4 GiB dictionary; the entries are a
// few kilobytes, and that is all the decoder takes, within an address space
// far smaller than the dictionary asked for.
TEST_F(EggHandler, AnLzmaDictionaryBeyondItsBlockTakesOnlyTheBlocksSize) {
  MOFRA_REQUIRE_ADDRESS_SPACE_LIMIT();
  MOFRA_REQUIRE_FIXTURES(fixtures);
  std::string bytes = TestKit::ReadFile(EggSample(fixtures, "lzma_simple.egg"));
  // A block's data follows its end mark: the 2-byte version, the properties'
  // size (5), the properties byte and the dictionary size.
  const std::string endMark("\x22\x82\xe2\x08", 4), lzmaStart("\x05\x00\x5d", 3);
  int blocks = 0;
  // The end mark also closes headers that are not block headers, so each match has to be checked
  // before it is patched. Searching on from at + 1 is valid after a patch because the replacement
  // has the same length and shifts nothing.
  for (size_t at = bytes.find(endMark); at != std::string::npos; at = bytes.find(endMark, at + 1)) {
    // Counting from the mark, its 4 bytes are followed by the version at +4, the properties' size
    // at +6, the properties byte 0x5d at +8 and the dictionary size at +9 to +12. The size check
    // comes first so that the comparison and the patch stay inside the buffer.
    if (bytes.size() <= at + 13 || bytes.compare(at + 6, lzmaStart.size(), lzmaStart) != 0) continue;
    bytes.replace(at + 9, 4, "\xff\xff\xff\xff");
    ++blocks;
  }
  // One block for each of the two entries. Without this check, a pattern that matched nothing
  // would leave the sample unchanged and the test would pass without testing anything.
  ASSERT_EQ(blocks, 2);
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("big-dictionary.egg"), bytes);

  // The limit is 1 GiB, a quarter of the dictionary asked for, so reserving the dictionary as
  // stated could not succeed. The contents are then checked from the files on disk.
  EXPECT_TRUE(TestKit::SucceedsWithinAddressSpace(uint64_t{1} << 30, [&] {
    TEggRun run(dir.file("big-dictionary.egg"), dir.file("out"));
    return run.extracter.Extract(false);
  }));
  EXPECT_EQ(FilesBelow(dir.file("out")),
            (std::map<std::string, uint32_t>{{"test.txt", 0xc6c3c95d}, {"lorem_ipsum.txt", 0x80fe8573}}));
}

TEST_F(EggHandler, ZipFilesNamedEggAndAMissingLibraryAreNotTaken) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("pkg/module.py"), "print(1)\n");
  // Python packages also use the .egg extension but are ZIP files. Building a real one shows that
  // the extension alone does not make a file count as EGG.
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("example-py3.6.egg"), "pkg"}, dir.path()).exitCode, 0);
  EXPECT_FALSE(TEGGLister::CanList(QString::fromStdString(dir.file("example-py3.6.egg"))));
  EXPECT_FALSE(TEGGExtracter::CanExtract(QString::fromStdString(dir.file("example-py3.6.egg"))));

  // The checks above may have left the library loaded. It is released before the lookup is pointed
  // at a directory that does not contain it, otherwise the calls below could go on using the
  // loaded copy.
  FreeEggLibrary();
  TOutsideLibraryGuard missing(dir.path());
  const QString sample = QString::fromStdString(EggSample(fixtures, "globalcomment.egg"));
  EXPECT_FALSE(TEGGLister::CanList(sample));
  EXPECT_FALSE(TEGGExtracter::CanTest(sample));
  TEGGLister lister;
  TFileList list;
  lister.FileList = &list;
  lister.SetArchiveFile(sample);
  EXPECT_EQ(lister.List(), lrFailed);
  // A missing library is answered by return values alone: List() gives lrFailed and the user sees
  // no message.
  EXPECT_TRUE(guard.Notifier.shown.isEmpty());
}

TEST_F(EggHandler, NamesLeavingTheDestinationAreRefusedAndReported) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("h.egg"),
                     EggTest::EggOf({{"../evil.txt", "evil"}, {"/abs.txt", "abs"}, {"ok/good.txt", "good"}}));
  const QString archive = QString::fromStdString(dir.file("h.egg"));
  ASSERT_TRUE(TEGGLister::CanList(archive));
  TEggRun run(dir.file("h.egg"), dir.file("dest"));
  fs::create_directories(dir.file("dest"));
  // One refused entry fails the run, but the acceptable entries around it are still written.
  EXPECT_FALSE(run.extracter.Extract(false));
  // A leading "\" is dropped from an archive path, so "/abs.txt" lands inside.
  EXPECT_EQ(FilesBelow(dir.file("dest")), (std::map<std::string, uint32_t>{{"ok/good.txt", TestKit::Crc32Of("good")},
                                                                          {"abs.txt", TestKit::Crc32Of("abs")}}));
  // This is where "../evil.txt" would land, one level above dest.
  EXPECT_FALSE(fs::exists(dir.file("evil.txt")));
  const QStringList lines = ErrorList().Lines();
  EXPECT_EQ(lines.filter("evil.txt").size(), 1);
  EXPECT_TRUE(lines.filter("good.txt").isEmpty() && lines.filter("abs.txt").isEmpty());
}

// An entry whose name header is damaged is left without a name: opening the
// archive says its header is damaged, and extracting writes nothing for that
// entry (neither a nameless file nor anything in the destination itself),
// says the same, and fails; the other entries come out.
TEST_F(EggHandler, AnEntryWithoutANameIsReportedAsADamagedHeader) {
  const std::string kDamaged = "<damaged.egg>\t파일의 헤더가 손상되었습니다.";
  // The damaged entry stands first in two cases and last in the other, so the good entry must come
  // out whether it follows or precedes the damage.
  const struct {
    const char* what;
    std::string egg;
  } cases[] = {
      {"an empty name", EggTest::EggOf({{"", "nameless data"}, {"ok.txt", "good"}})},
      {"a name of separators only", EggTest::EggOf({{"ok.txt", "good"}, {"///", "nameless data"}})},
      // The name field's signature damaged: the field is skipped as unknown.
      {"no name field", [] {
         std::string egg = EggTest::EggOf({{"nameless", "nameless data"}, {"ok.txt", "good"}});
         // The first match is the name itself, because an entry's header comes before its data
         // "nameless data". The signature starts 7 bytes before the name, and changing its lowest
         // bit is enough to make the field unknown.
         egg[egg.find("nameless") - 7] ^= 0x01;
         return egg;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestKit::TempDir dir;
    TestKit::WriteFile(dir.file("damaged.egg"), c.egg);
    const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file("damaged.egg")});
    EXPECT_EQ(listed.exitCode, 1) << listed.output;
    EXPECT_NE(listed.output.find(kDamaged), std::string::npos) << listed.output;
    // The list prints the name, a tab and the size: 4 for "good". The readable entry must be
    // listed even though the exit code is 1.
    EXPECT_NE(listed.output.find("ok.txt\t4\t"), std::string::npos) << listed.output;
    const TestKit::ToolResult extracted =
        TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file("damaged.egg"), "--dest", dir.file("out")});
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find(kDamaged), std::string::npos) << extracted.output;
    // "<>" would be an error line naming the entry by its empty name. The damage has to be
    // reported against the archive instead.
    EXPECT_EQ(extracted.output.find("<>"), std::string::npos) << extracted.output;
    EXPECT_EQ(FilesBelow(dir.file("out")), (std::map<std::string, uint32_t>{{"ok.txt", TestKit::Crc32Of("good")}}));
  }
}

// The overwrite mode chosen for the run decides about a file already at the
// destination without a question: 1 replaces it, 2 keeps it. A folder entry
// where a file of its name stands is not asked about: it fails, the run
// fails, and the other entries are written.
TEST_F(EggHandler, TheOverwriteModeDecidesAndAFileInAFoldersPlaceFailsIt) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("t.egg"), EggTest::EggOf({{"a.txt", "new"}, {"box/", ""}, {"b.txt", "bee"}}));
  int asked = 0;
  // Counts the questions and would answer No. If mode 1 asked anyway, both the count and the kept
  // "old" content would show it.
  ExchangeQueryProc = [&](const QString&, const QString&, const TSystemImageList*, int64_t, TDateTime, int64_t,
                          TDateTime) {
    ++asked;
    return int32_t(mrNo);
  };
  const struct {
    uint8_t mode;
    std::string expected;
  } cases[] = {{1, "new"}, {2, "old"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    // The error list is shared by both passes. It is cleared so that exactly one "box" line can be
    // expected each time.
    ErrorList().Clear();
    TestKit::TempDir dest;
    TestKit::WriteFile(dest.file("a.txt"), "old");
    // Puts a file where the archive has the folder "box/". It must survive in both modes:
    // overwriting applies to files, not to a file standing in a folder's place.
    TestKit::WriteFile(dest.file("box"), "a file");
    TEggRun run(dir.file("t.egg"), dest.path());
    run.extracter.OverwriteMode = c.mode;
    EXPECT_FALSE(run.extracter.Extract(false));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(TestKit::ReadFile(dest.file("a.txt")), c.expected);
    EXPECT_EQ(TestKit::ReadFile(dest.file("box")), "a file");
    EXPECT_EQ(TestKit::ReadFile(dest.file("b.txt")), "bee");
    EXPECT_EQ(ErrorList().Lines().filter("box").size(), 1) << ErrorList().Lines().join('\n').toStdString();
  }
  ExchangeQueryProc = nullptr;

  // The command line option is tried on a fresh destination with no file named "box". Nothing
  // blocks the folder this time, so the exit code is 0.
  TestKit::TempDir dest;
  TestKit::WriteFile(dest.file("a.txt"), "old");
  const TestKit::ToolResult replaced =
      TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file("t.egg"), "--dest", dest.path(), "--overwrite"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.output;
  EXPECT_EQ(TestKit::ReadFile(dest.file("a.txt")), "new");
}

// An archive cut short is opened with the entries read before the cut, as a
// cut ALZ archive is, and said to be damaged by list, test and extract alike:
// whole entries come out byte for byte, an entry whose data was cut fails by
// its name and leaves no file, and the run fails. A file too short to hold
// the archive header is not taken for EGG.
TEST_F(EggHandler, ACutArchiveListsAndExtractsWhatItHoldsAndSaysItIsDamaged) {
  const std::string kDamaged = "<t.egg>\t파일의 헤더가 손상되었습니다.";
  const std::string first(3000, 'a'), second = "둘째 파일의 내용\n", third(5000, 'c');
  const std::string egg =
      EggTest::EggOf({{"문서/첫째.txt", first}, {"빈 파일.txt", ""}, {"둘째.txt", second}, {"셋째.bin", third}});
  // The cuts are measured from where the last entry's data begins. The run of 5000 'c' occurs only
  // there, so the search finds the data itself.
  const size_t thirdData = egg.find(third);
  const uint32_t crcFirst = TestKit::Crc32Of(first), crcSecond = TestKit::Crc32Of(second);
  // listed holds bare names, as the list output prints them, while extracted uses paths with
  // folders. failed names entries that must appear in the error output. An entry cut inside its
  // name is in none of the three, since it never became an entry. A cut at 20 bytes leaves the
  // archive header alone: still taken for EGG, but with nothing in it.
  const struct {
    const char* where;
    size_t length;
    std::vector<std::string> listed;
    std::map<std::string, uint32_t> extracted;
    std::vector<std::string> failed;
  } cases[] = {
      {"before the end record", egg.size() - 4, {"첫째.txt", "빈 파일.txt", "둘째.txt", "셋째.bin"},
       {{"문서/첫째.txt", crcFirst}, {"빈 파일.txt", 0}, {"둘째.txt", crcSecond}, {"셋째.bin", TestKit::Crc32Of(third)}},
       {}},
      {"inside the last entry's data", thirdData + 100, {"첫째.txt", "빈 파일.txt", "둘째.txt", "셋째.bin"},
       {{"문서/첫째.txt", crcFirst}, {"빈 파일.txt", 0}, {"둘째.txt", crcSecond}}, {"셋째.bin"}},
      {"inside the last entry's block header", thirdData - 10, {"첫째.txt", "빈 파일.txt", "둘째.txt", "셋째.bin"},
       {{"문서/첫째.txt", crcFirst}, {"빈 파일.txt", 0}, {"둘째.txt", crcSecond}}, {"셋째.bin"}},
      {"inside the last entry's name", egg.find("셋째.bin") + 3, {"첫째.txt", "빈 파일.txt", "둘째.txt"},
       {{"문서/첫째.txt", crcFirst}, {"빈 파일.txt", 0}, {"둘째.txt", crcSecond}}, {}},
      {"after the archive header", 20, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    TestKit::TempDir dir;
    TestKit::WriteFile(dir.file("t.egg"), egg.substr(0, c.length));
    const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file("t.egg")});
    EXPECT_EQ(listed.exitCode, 1) << listed.output;
    EXPECT_NE(listed.output.find(kDamaged), std::string::npos) << listed.output;
    for (const std::string name : {"첫째.txt", "빈 파일.txt", "둘째.txt", "셋째.bin"}) {
      const bool expected = std::find(c.listed.begin(), c.listed.end(), name) != c.listed.end();
      // Presence and absence are both checked for every name, so an entry that should have been
      // lost in the cut fails the test if it is listed. The tab ties the match to the name column.
      EXPECT_EQ(listed.output.find(name + "\t") != std::string::npos, expected) << name << "\n" << listed.output;
    }

    const TestKit::ToolResult tested = TestKit::RunTool({ARCTOOL_PATH, "test", dir.file("t.egg")});
    // Even the cut that removes just the last 4 bytes must fail, although every entry in it is
    // whole.
    EXPECT_EQ(tested.exitCode, 1) << tested.output;
    EXPECT_NE(tested.output.find(kDamaged), std::string::npos) << tested.output;

    const TestKit::ToolResult extracted =
        TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file("t.egg"), "--dest", dir.file("out")});
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find(kDamaged), std::string::npos) << extracted.output;
    EXPECT_EQ(FilesBelow(dir.file("out")), c.extracted);
    for (const std::string& name : c.failed) EXPECT_NE(extracted.output.find("<" + name + ">"), std::string::npos) << name;
  }
  for (const size_t length : {size_t(3), size_t(10)}) {
    TestKit::TempDir dir;
    TestKit::WriteFile(dir.file("t.egg"), egg.substr(0, length));
    EXPECT_FALSE(TEGGLister::CanList(QString::fromStdString(dir.file("t.egg")))) << length;
  }
}

// A public sample cut inside its second entry: the first comes out as it
// was stored, the second is named as failed, and nothing else is written.
TEST_F(EggHandler, ACutSampleGivesItsWholeEntry) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string bytes = TestKit::ReadFile(EggSample(fixtures, "lzma_simple.egg"));
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("cut.egg"), bytes.substr(0, bytes.size() / 2));
  const TestKit::ToolResult extracted =
      TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file("cut.egg"), "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_NE(extracted.output.find("<cut.egg>\t파일의 헤더가 손상되었습니다."), std::string::npos) << extracted.output;
  EXPECT_NE(extracted.output.find("<lorem_ipsum.txt>"), std::string::npos) << extracted.output;
  EXPECT_EQ(FilesBelow(dir.file("out")), (std::map<std::string, uint32_t>{{"test.txt", 0xc6c3c95d}}));
}

// Calls the callback directly, in the order a library might, with a hand-made list in place of an
// opened archive. This allows repeated password requests for chosen entries, which a sample could
// not easily produce.
TEST_F(EggHandler, CallbackRemembersThePasswordForOtherEntriesAndSkipsUnselectedOnes) {
  TFileList list;
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_unique<TFileItem>();
    item->Number = i;
    item->FullName = item->Name = QString("f%1.txt").arg(i);
    list.Add(std::move(item));
  }
  TEGGExtracter extracter;
  extracter.EntryList = &list;
  extracter.FileList = &list;
  extracter.Selection.Add(1);
  TestKit::TempDir dest;
  extracter.DestPath = QString::fromStdString(dest.path()) + '/';
  TEggCaller caller{nullptr, &extracter};
  int asked = 0;
  // Every question yields a new password, pw1, pw2 and so on. The text returned by a call
  // therefore tells whether the user was asked or an earlier password was reused.
  PasswordQueryProc = [&](const QString&, const QString&, QByteArray& password, QChar, bool) {
    password = "pw" + QByteArray::number(++asked);
    return uint8_t(pqOK);
  };
  // The data starts zeroed for each call, so text left by an earlier call cannot be mistaken for a
  // new answer.
  const auto call = [&](int message, int index) {
    EggCallbackData data{};
    data.Index = index;
    const int answer = EggCallback(&caller, message, &data);
    return std::make_pair(answer, QString::fromUtf16(data.Text));
  };
  EXPECT_EQ(call(EGG_MSG_OUTPUT_NAME, 0).first, EGG_SKIP);  // not selected
  const auto [answer, path] = call(EGG_MSG_OUTPUT_NAME, 1);
  EXPECT_EQ(answer, EGG_GO_ON);
  EXPECT_EQ(path, QString::fromStdString(dest.file("f1.txt")));
  EXPECT_EQ(call(EGG_MSG_PASSWORD, 1), std::make_pair(int(EGG_GO_ON), QString("pw1")));
  EXPECT_EQ(call(EGG_MSG_PASSWORD, 2), std::make_pair(int(EGG_GO_ON), QString("pw1")));  // remembered
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(call(EGG_MSG_PASSWORD, 2), std::make_pair(int(EGG_GO_ON), QString("pw2")));  // it did not fit: asked
  // Entry 1 had only been given pw1, so the newer pw2 is offered to it without a question. Entry 2
  // has already had pw2, so its next request must ask and gets pw3.
  EXPECT_EQ(call(EGG_MSG_PASSWORD, 1), std::make_pair(int(EGG_GO_ON), QString("pw2")));  // the new one remembered
  EXPECT_EQ(call(EGG_MSG_PASSWORD, 2), std::make_pair(int(EGG_GO_ON), QString("pw3")));  // same entry: asked again
  EXPECT_EQ(call(8, 0).first, EGG_STOP);
  // An abort takes priority over the usual answers: the name request for entry 1, which was told
  // to go on before, is now told to stop.
  extracter.Aborted = true;
  EXPECT_EQ(call(EGG_MSG_PROGRESS, 0).first, EGG_STOP);
  EXPECT_EQ(call(EGG_MSG_OUTPUT_NAME, 1).first, EGG_STOP);
}

TEST_F(EggHandler, AnEntryWithoutTimeIsDatedAtTheUnixEpoch) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("t.egg"), EggTest::EggOf({{"folder/a.txt", "abc"}, {"empty.txt", ""}}));
  TFileList list;
  TEGGLister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(QString::fromStdString(dir.file("t.egg")));
  ASSERT_EQ(lister.List(), lrListed);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0)->DateTime, 25569.0);  // 1970-01-01 00:00
  // The archive's "/" is listed as "\", while the extracted file below is found under
  // folder/a.txt. The folder is part of the path only and adds no item, hence the count of 2.
  EXPECT_EQ(list.Items(0)->FullName, "folder\\a.txt");
  EXPECT_EQ(list.Items(0)->Path, "folder\\");
  EXPECT_EQ(list.Items(0)->CRC, TestKit::Crc32Of("abc"));
  EXPECT_EQ(list.Items(0)->Ratio, 0);  // stored: packed and size equal
  EXPECT_EQ(list.Items(1)->Ratio, 0);  // size 0
  TestKit::TempDir dest;
  TEggRun run(dir.file("t.egg"), dest.path());
  EXPECT_TRUE(run.extracter.Extract(false));
  EXPECT_EQ(FilesBelow(dest.path()), (std::map<std::string, uint32_t>{{"folder/a.txt", TestKit::Crc32Of("abc")},
                                                                     {"empty.txt", TestKit::Crc32Of("")}}));
}

// Deflated entries whose last packed bytes unfold into more than one buffer
// of output (long runs of one byte) come out whole through test and extract,
// as do the entries after them.
TEST_F(EggHandler, DeflatedLongRunsComeOutWhole) {
  // 65,537 is one byte more than 64 KiB and 5 << 20 is 5 MiB. The mixed entry ends its run with
  // other text, so losing the tail would change its CRC. The last entry is small and shows that
  // reading continues at the right place after the long runs.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"한 줄.bin", std::string(65'537, 'A')},
      {"긴 줄/zeros.bin", std::string(5 << 20, '\0')},
      {"mixed.txt", std::string(70'000, 'x') + "끝\n"},
      {"after.txt", "after the runs\n"},
  };
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("runs.egg"), EggTest::EggOf(entries, Egg::kDeflate));
  const TestKit::ToolResult tested = TestKit::RunTool({ARCTOOL_PATH, "test", dir.file("runs.egg")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  const TestKit::ToolResult extracted =
      TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file("runs.egg"), "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  std::map<std::string, uint32_t> expected;
  for (const auto& [name, data] : entries) expected[name] = TestKit::Crc32Of(data);
  EXPECT_EQ(FilesBelow(dir.file("out")), expected);
}
