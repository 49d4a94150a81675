// ACE archives: the lister's walk over the public samples and hand-built
// headers, and extract and test runs through the outside ACE library, with
// compressed and encrypted samples, the password event, the library missing,
// renamed outputs, skipped existing files and empty stored folders.
#include "Exe/Archive/Engine/dozUnACE2.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozDozView.h"
#include "TestKit/TestKit.h"

namespace {

// List fills this by position, so the order of the fields has to match the order of the sender
// values there.
struct Listed {
  int64_t unpacked = 0;
  int64_t packed = 0;
  uint32_t crc = 0;
  bool encrypted = false;
};

// The map is keyed by name, so an entry announced twice would collapse into one; count comes from
// the totals event and would show the difference.
struct Listing {
  std::map<std::string, Listed> entries;
  std::vector<int32_t> errors;
  int32_t count = 0;
  int64_t totalPacked = 0;
};

// Runs one whole listing and returns what the events gathered. The handlers write into the local
// listing by reference and have to be set before Activate, which does the walk.
Listing List(const std::string& archive, bool showDirs = true) {
  Listing listing;
  TDozView view;
  view.ShowEmptyDirs = showDirs;
  view.SetArchiveFile(archive);
  view.OnRead = [&listing](TZipCommon& sender, int64_t, int32_t) {
    listing.entries[sender.CurrentFileName] = {sender.EntryUnpackedSize, sender.EntryPackedSize, sender.EntryCRC,
                                               sender.EntryEncrypted};
  };
  view.OnError = [&listing](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
    listing.errors.push_back(code);
  };
  view.OnTotals = [&listing](TZipCommon&, int64_t, int64_t packed, int32_t, int32_t count) {
    listing.count = count;
    listing.totalPacked = packed;
  };
  view.Activate();
  return listing;
}

// Engine settings live in a shared context, so it is reset on both sides of a test: a folder
// changed inside one, as in the missing-library test, does not reach the next. The listing tests
// do without the fixture and reset the context themselves.
class UnAceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    EngineContext().OutsideLibraryFolder = UNACE_LIBRARY_FOLDER;
  }
  void TearDown() override { ResetEngineContext(); }

  // The handlers capture the fixture, so the results of several runs in one test add up unless the
  // test clears errors and ends in between. The extract folder is left to the caller, since a test
  // run needs none.
  void Prepare(TUnACE& run, const std::string& archive) {
    run.SetArchiveFile(archive);
    run.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
      errors.push_back(code);
    };
    run.OnEnd = [this](TZipCommon&, const std::string& name, bool ok) { ends[name] = ok; };
  }

  std::vector<int32_t> errors;
  // Keyed by the name OnEnd gives: a test run passes the name in the archive, such as
  // exe\test.exe, an extract run the path of the output file.
  std::map<std::string, bool> ends;
};

// A tiny ACE archive: a main header and the given file headers with stored data.
struct HandEntry {
  std::string name;
  std::string data;
  // DOS attribute bits: 0x20 for an ordinary file, 0x10 for a folder.
  uint32_t attributes = 0x20;
  // Zero means the real length of the name; another value is written in its place while the name
  // bytes stay as they are.
  uint16_t nameLengthOverride = 0;
  uint8_t method = 0;  // the data is stored whatever this says
};
// For a.txt with the data alpha the header is 31 fixed bytes plus 5 of name, so its size field
// says 36. With 4 bytes in front and 5 of data behind, the next header starts 45 bytes on.
std::string HandBuiltAce(const std::vector<HandEntry>& entries) {
  auto le16 = [](std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); };
  // Low half first, and low byte first within it: 0x5A8C6B2A goes out as 2A 6B 8C 5A.
  auto le32 = [&](std::string& s, uint32_t v) { le16(s, uint16_t(v)), le16(s, uint16_t(v >> 16)); };
  // Each header is preceded by the low half of its inverted CRC-32 and its size.
  auto put = [&](std::string& out, const std::string& header) {
    // The check covers the header without these four leading bytes, so the header must be complete
    // before put is called.
    le16(out, uint16_t(~TestKit::Crc32Of(header)));
    le16(out, uint16_t(header.size()));
    out += header;
  };
  std::string out;
  std::string main;
  main += char(0);  // type
  le16(main, 0);    // flags
  main += "**ACE**";
  // The third of these bytes, 2, is the host value that the last test expects back.
  main += char(20), main += char(20), main += char(2), main += char(0), main += char(0);
  le32(main, 0), le32(main, 0);
  main += std::string(8, '\0');
  main += char(0);  // no advertisement
  put(out, main);
  for (const HandEntry& e : entries) {
    std::string h;
    h += char(1);
    le16(h, 0x0001);  // sizes follow
    // Both sizes are equal because the data is stored. A reader also needs the size to step over
    // the data to the next header.
    le32(h, uint32_t(e.data.size()));
    le32(h, uint32_t(e.data.size()));
    le32(h, 0x5A8C6B2Au);  // 2025-04-12 13:25:20
    le32(h, e.attributes);
    le32(h, ~TestKit::Crc32Of(e.data));
    h += char(e.method), h += char(0);
    le16(h, 0), le16(h, 0);
    // The override goes in before put computes the check, so a header with a false name length
    // still has a matching CRC and the reader has to notice the length itself.
    le16(h, e.nameLengthOverride ? e.nameLengthOverride : uint16_t(e.name.size()));
    h += e.name;
    put(out, h);
    out += e.data;
  }
  return out;
}

// Folders are listed as entries with a trailing backslash: two of them and three files make the
// five.
TEST(AceListerTest, PublicSamplesListTheirEntries) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  ResetEngineContext();
  for (const char* sample : {"Ace.store.ace", "Ace.method1.ace", "Ace.method2.ace", "Ace.method1-solid.ace"}) {
    SCOPED_TRACE(sample);
    const Listing listing = List(fixtures + "/ace/sharpcompress/" + sample);
    EXPECT_TRUE(listing.errors.empty());
    ASSERT_EQ(listing.entries.size(), 5u);
    EXPECT_EQ(listing.entries.count("exe\\"), 1u);
    EXPECT_EQ(listing.entries.count("jpg\\"), 1u);
    EXPECT_EQ(listing.entries.at("exe\\test.exe").unpacked, 45056);
    EXPECT_EQ(listing.entries.at("jpg\\test.jpg").unpacked, 40372);
    EXPECT_EQ(listing.entries.count("Tect.txt.txt"), 1u);
    EXPECT_EQ(listing.count, 5);
  }
  const Listing tiny = List(fixtures + "/ace/patool/t.ace");
  ASSERT_EQ(tiny.entries.count("t\\t.txt"), 1u);
  EXPECT_EQ(tiny.entries.at("t\\t.txt").unpacked, 2);
  EXPECT_EQ(tiny.entries.at("t\\t.txt").crc, 0x3224b088u);
}

TEST(AceListerTest, EncryptedEntriesCarryTheirFlag) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  ResetEngineContext();
  const Listing listing = List(fixtures + "/ace/sharpcompress/Ace.encrypted.ace", false);
  // Without this an empty listing would pass, as the loop below would check nothing.
  ASSERT_FALSE(listing.entries.empty());
  for (const auto& [name, entry] : listing.entries) EXPECT_TRUE(entry.encrypted) << name;
}

TEST(AceListerTest, ASplitEntryIsListedOnceAndTheTotalsHoldEveryPart) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  ResetEngineContext();
  const std::string first = fixtures + "/ace/sharpcompress/Ace.store.split.ace";
  const Listing listing = List(first, false);
  EXPECT_TRUE(listing.errors.empty()) << ::testing::PrintToString(listing.errors);
  ASSERT_EQ(listing.entries.count("jpg\\test.jpg"), 1u);
  EXPECT_EQ(listing.entries.at("jpg\\test.jpg").unpacked, 40372);
  // The split file lies in two volumes but adds one to the count.
  EXPECT_EQ(listing.count, 3);
  // Stored data: every byte of every part is counted once.
  int64_t unpacked = 0;
  for (const auto& [name, entry] : listing.entries) unpacked += entry.unpacked;
  // Counting just the first part of the split file would give less than this sum, counting a part
  // twice would give more.
  EXPECT_EQ(listing.totalPacked, unpacked);
}

TEST(AceListerTest, ADamagedHeaderIsReportedAndTheWalkGoesOn) {
  TestKit::TempDir dir;
  ResetEngineContext();
  // The second entry's name claims more than its header holds.
  const std::string archive = dir.file("damaged.ace");
  // bad.txt has 7 name bytes and claims 250. Its header size, 38, is still right, so the walk can
  // step over the header and its 4 data bytes to c.txt.
  std::string bytes = HandBuiltAce({{"a.txt", "alpha"}, {"bad.txt", "beta", 0x20, 250}, {"c.txt", "gamma"}});
  TestKit::WriteFile(archive, bytes);
  const Listing listing = List(archive);
  EXPECT_EQ(listing.errors, std::vector<int32_t>{E_HEADER_DAMAGED});
  EXPECT_EQ(listing.entries.count("a.txt"), 1u);
  EXPECT_EQ(listing.entries.count("bad.txt"), 0u);
  EXPECT_EQ(listing.entries.count("c.txt"), 1u);
}

TEST_F(UnAceTest, NameListsTakeEveryNameWithACarriageReturn) {
  EXPECT_EQ(TUnACE::BuildNameList({}), "*");
  EXPECT_EQ(TUnACE::BuildNameList({"a.txt", "b\\c.txt"}), "a.txt\rb\\c.txt\r");
  const std::string longName(100000, 'n');
  // Two such names with their carriage returns would make 200002 characters. The expected 100001
  // is one name and its return, so the second is not in the list.
  EXPECT_EQ(TUnACE::BuildNameList({longName, longName}).size(), longName.size() + 1);
}

// Every sample without a password: stored, LZ77 (ACE 1.0) and ACE 2.0,
// solid or not, byte for byte.
TEST_F(UnAceTest, SamplesExtractWithGoodCrcs) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* sample : {"sharpcompress/Ace.store.ace", "sharpcompress/Ace.method1.ace",
                             "sharpcompress/Ace.method1-solid.ace", "sharpcompress/Ace.method2.ace",
                             "sharpcompress/Ace.method2-solid.ace", "patool/t.ace"}) {
    SCOPED_TRACE(sample);
    // The samples hold files of the same names, so a folder of its own keeps the output of one
    // from satisfying the checks of the next.
    TestKit::TempDir out;
    TUnACE run;
    errors.clear();
    ends.clear();
    Prepare(run, fixtures + "/ace/" + sample);
    run.SetExtractDir(out.path());
    // The result counts files, not folders: three for archives that list five entries.
    const int32_t files = run.Extract();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(run.FailedEntries(), 0);
    for (const auto& [name, ok] : ends) EXPECT_TRUE(ok) << name;
    if (std::string(sample) == "patool/t.ace") {
      EXPECT_EQ(files, 1);
      EXPECT_EQ(TestKit::ReadFile(out.file("t/t.txt")), "42");
    } else {
      EXPECT_EQ(files, 3);
      EXPECT_EQ(TestKit::Crc32Of(TestKit::ReadFile(out.file("exe/test.exe"))), 0xcfb109c8u);
      EXPECT_EQ(TestKit::Crc32Of(TestKit::ReadFile(out.file("jpg/test.jpg"))), 0x088814e3u);
      EXPECT_EQ(TestKit::Crc32Of(TestKit::ReadFile(out.file("Tect.txt.txt"))), 0x9bd160fau);
    }
  }
}

TEST_F(UnAceTest, ATestRunChecksTheDecodedBytesAndReportsUnsupportedMethods) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TUnACE packed;
  Prepare(packed, fixtures + "/ace/sharpcompress/Ace.method2-solid.ace");
  EXPECT_EQ(packed.Test(), 3);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(ends.at("exe\\test.exe"));

  errors.clear();
  ends.clear();
  TestKit::TempDir dir;
  // odd.bin claims method 7 under a correct header and CRC, so the method alone makes it fail;
  // plain.txt behind it shows that the run goes on.
  TestKit::WriteFile(dir.file("odd.ace"), HandBuiltAce({{"odd.bin", "data", 0x20, 0, 7}, {"plain.txt", "plain"}}));
  TUnACE odd;
  Prepare(odd, dir.file("odd.ace"));
  odd.Test();
  EXPECT_NE(std::find(errors.begin(), errors.end(), E_UNSUPPORTED_METHOD), errors.end());
  EXPECT_FALSE(ends.at("odd.bin"));
  EXPECT_TRUE(ends.at("plain.txt"));
  EXPECT_EQ(odd.FailedEntries(), 1);
}

// The library asks for a password through the password event: without one,
// with one declined, with a wrong one given again and again.
TEST_F(UnAceTest, EncryptedEntriesAskThroughThePasswordEvent) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = fixtures + "/ace/sharpcompress/Ace.encrypted.ace";
  {
    TestKit::TempDir out;
    TUnACE run;
    Prepare(run, archive);
    run.SetExtractDir(out.path());
    run.Extract();
    EXPECT_NE(std::find(errors.begin(), errors.end(), E_EVENT_NOT_ASSIGNED), errors.end());
    EXPECT_FALSE(FileExists(out.file("exe/test.exe")));
  }
  for (const bool decline : {true, false}) {
    SCOPED_TRACE(decline ? "declined" : "wrong");
    errors.clear();
    ends.clear();
    TestKit::TempDir out;
    TUnACE run;
    Prepare(run, archive);
    run.SetExtractDir(out.path());
    // The password set beforehand is wrong too, so both rounds still come to the event.
    run.SetPassword("wrong");
    std::vector<std::string> asked;
    run.OnGetPassword = [&](TZipCommon&, const std::string& name, std::string& password, TSeedKeyRecord&,
                            TSeedKeyRecord&, bool& tryAgain) {
      asked.push_back(name);
      // The push comes first, so the size includes the present question: questions 1 to 4 are
      // answered and the fifth is declined. The size stays above 4 from then on, which declines
      // the later entries at once.
      if (decline || asked.size() > 4) {
        tryAgain = false;
        return;
      }
      password = "still wrong";
    };
    run.Extract();
    // Each entry asks until the event declines: the first one five times
    // when wrong passwords come, the later ones once more each.
    EXPECT_EQ(asked.size(), decline ? 3u : 7u);
    EXPECT_EQ(asked.front(), "exe\\test.exe");
    // One report for each failed entry, not for each try: three, whether three or seven questions
    // were asked.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), E_WRONG_PASSWORD), 3);
    EXPECT_EQ(run.FailedEntries(), 3);
    EXPECT_FALSE(FileExists(out.file("exe/test.exe")));
    EXPECT_FALSE(FileExists(out.file("jpg/test.jpg")));
    EXPECT_FALSE(FileExists(out.file("Tect.txt")));
  }
}

TEST_F(UnAceTest, AVolumeSetExtractsThroughTheVolumeEvent) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string first = fixtures + "/ace/sharpcompress/Ace.store.split.ace";
  {
    TestKit::TempDir out;
    TUnACE run;
    Prepare(run, first);
    run.SetExtractDir(out.path());
    std::vector<std::string> asked;
    // The handler leaves the suggested name as it is, which accepts it.
    run.OnNextVolume = [&asked](TZipCommon&, std::string& name, int32_t, bool, bool&) { asked.push_back(name); };
    EXPECT_EQ(run.Extract(), 3);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].ends_with("Ace.store.split.c00")) << asked[0];
    EXPECT_EQ(TestKit::ReadFile(out.file("jpg/test.jpg")).size(), 40372u);
    EXPECT_TRUE(ends.at(out.file("jpg/test.jpg")));
  }
  {
    // Without a volume event the request is refused and reported.
    TestKit::TempDir out;
    // ends is not cleared and still holds the results of the first block; the checks below do not
    // read it.
    errors.clear();
    TUnACE run;
    Prepare(run, first);
    run.SetExtractDir(out.path());
    run.Extract();
    EXPECT_NE(std::find(errors.begin(), errors.end(), E_EVENT_NOT_ASSIGNED), errors.end());
    EXPECT_FALSE(FileExists(out.file("jpg/test.jpg")));
  }
}

TEST_F(UnAceTest, AMissingLibraryReportsAndExtractsNothing) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir empty, out;
  // Replaces the folder from SetUp, and has to do so before the run looks for the library.
  EngineContext().OutsideLibraryFolder = empty.path();
  TUnACE run;
  Prepare(run, fixtures + "/ace/patool/t.ace");
  run.SetExtractDir(out.path());
  EXPECT_EQ(run.Extract(), 0);
  EXPECT_EQ(errors, std::vector<int32_t>{25103});
  EXPECT_FALSE(FileExists(out.file("t/t.txt")));
}

TEST_F(UnAceTest, ARenamedEntryIsMovedAndTheLibrarysEmptyFolderRemoved) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir out;
  TUnACE run;
  Prepare(run, fixtures + "/ace/patool/t.ace");
  run.SetExtractDir(out.path());
  // Leaves the extract flag untouched, so the entry goes ahead.
  run.OnBegin = [](TZipCommon&, const std::string&, int32_t, bool&) {};
  const std::string renamed = out.file("elsewhere.txt");
  // The new name is a full path outside the entry's own folder t, and OnEnd then reports this
  // path.
  run.OnRenameFile = [&renamed](TZipCommon&, const std::string&, std::string& newName) { newName = renamed; };
  EXPECT_EQ(run.Extract(), 1);
  EXPECT_EQ(TestKit::ReadFile(renamed), "42");
  EXPECT_FALSE(FileExists(out.file("t/t.txt")));
  EXPECT_TRUE(ends.at(renamed));
}

TEST_F(UnAceTest, AnEntryDeclinedAtItsStartIsNotWritten) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir out;
  TUnACE run;
  Prepare(run, fixtures + "/ace/sharpcompress/Ace.store.ace");
  run.SetExtractDir(out.path());
  // Clearing the flag is a choice and not a failure: the count drops from three to two and no
  // error is reported.
  run.OnBegin = [](TZipCommon&, const std::string& name, int32_t, bool& extract) {
    extract = name.find("test.jpg") == std::string::npos;
  };
  EXPECT_EQ(run.Extract(), 2);
  EXPECT_FALSE(FileExists(out.file("jpg/test.jpg")));
  EXPECT_EQ(TestKit::ReadFile(out.file("exe/test.exe")).size(), 45056u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(UnAceTest, AnExistingFileIsLeftAloneWhenSkipping) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir out;
  TestKit::WriteFile(out.file("t/t.txt"), "mine");
  TUnACE run;
  Prepare(run, fixtures + "/ace/patool/t.ace");
  run.SetExtractDir(out.path());
  run.OverwriteMode = omSkip;
  // A skipped file is not counted. The content tells the outcome apart, since the entry itself
  // holds 42.
  EXPECT_EQ(run.Extract(), 0);
  EXPECT_EQ(TestKit::ReadFile(out.file("t/t.txt")), "mine");
}

TEST_F(UnAceTest, EmptyStoredFoldersAreCreatedOnlyWhenExtractingWithStoredFolders) {
  TestKit::TempDir dir;
  const std::string archive = dir.file("folders.ace");
  TestKit::WriteFile(archive, HandBuiltAce({{"empty", "", 0x10}, {"full", "", 0x10}, {"full\\f.txt", "data"}}));
  struct Case {
    bool extract, createStoredDirs, emptyMade;
  };
  // The first two cases differ in the setting alone; the third shows that a test run makes no
  // folder even with the setting on.
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    SCOPED_TRACE(::testing::Message() << "extract " << c.extract << " create " << c.createStoredDirs);
    TestKit::TempDir out;
    TUnACE run;
    Prepare(run, archive);
    run.SetExtractDir(out.path());
    run.CreateStoredDirs = c.createStoredDirs;
    // Only the file is asked for: the library itself makes no folder entry.
    run.SetFileSpec({"full\\f.txt"});
    EXPECT_EQ(c.extract ? run.Extract() : run.Test(), 1);
    EXPECT_EQ(DirectoryExists(out.file("empty")), c.emptyMade);
    // In an extract run this holds whatever the disk shows, because full is needed there for
    // f.txt; the check bears on the test run.
    EXPECT_FALSE(DirectoryExists(out.file("full")) && !c.extract);
    if (c.extract) { EXPECT_EQ(TestKit::ReadFile(out.file("full/f.txt")), "data"); }
  }
}

TEST_F(UnAceTest, FileHeadersAreReadOneAfterAnotherToTheEnd) {
  TestKit::TempDir dir;
  const std::string archive = dir.file("loop.ace");
  TestKit::WriteFile(archive, HandBuiltAce({{"a.txt", "alpha"}}));
  const int handle = ::open(archive.c_str(), O_RDONLY);
  ASSERT_GE(handle, 0);
  // The seek leaves the handle at the end of the file, so the readers below have to go by the
  // offsets they are given.
  const int64_t size = ::lseek(handle, 0, SEEK_END);
  // A start value other than 2, so that the 2 expected below must have been read from the header.
  uint8_t host = 0xFF;
  const int64_t first = AceFirstFileHeader(handle, 0, size, host);
  ASSERT_GT(first, 0);
  EXPECT_EQ(host, 2);  // Win32, as HandBuiltAce writes it
  TAceFileHeader header;
  ASSERT_EQ(ReadAceFileHeader(handle, first, size, header), TAceHeaderRead::Entry);
  EXPECT_EQ(header.Name, "a.txt");
  EXPECT_GT(header.NextHeader, first);
  // The main header takes 36 bytes and the entry 45, so the file is 81 bytes long and the next
  // position is its end, which is an answer of its own and not an error.
  EXPECT_EQ(ReadAceFileHeader(handle, header.NextHeader, size, header), TAceHeaderRead::End);
  ::close(handle);
}

}  // namespace
