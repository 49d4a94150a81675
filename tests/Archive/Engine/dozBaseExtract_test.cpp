// The extraction engine base, driven by a small extractor whose entries are
// given by the test: output names, the overwrite decision, passwords, output
// files with their dates and attributes, and the CRC verdict.
#include "Exe/Archive/Engine/dozBaseExtract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

// Attributes follow the archive's own layout: DOS flags in the low byte, or a Unix mode in the
// upper 16 bits, as in 0100755u << 16. The default dosDate packs year, month and day in its upper
// half: 0x5A8C is 45 << 9 | 4 << 5 | 12, with years counted from 1980, and 0x6000 is hour 12 <<
// 11.
struct FakeEntry {
  FakeEntry(std::string name, std::string data, bool badCrc = false, uint32_t attributes = 0x20,
            std::string password = "", uint32_t dosDate = 0x5A8C6000u)  // 2025-04-12 12:00:00
      : name(std::move(name)), data(std::move(data)), badCrc(badCrc), attributes(attributes),
        password(std::move(password)), dosDate(dosDate) {}
  std::string name;
  std::string data;
  bool badCrc;
  uint32_t attributes;
  std::string password;  // non-empty: the entry is encrypted with it
  uint32_t dosDate;
  // Not a constructor argument, so an entry is a file unless the test sets this afterwards.
  bool folder = false;
};

// Entries whose data the test gives; an encrypted entry's "encryption
// header" is its password, padded to 12 bytes, in the archive file.
class TFakeExtractor : public TUnBase {
 public:
  // Writes an archive file that holds only the password headers, 12 bytes per entry, and remembers
  // where each starts. The data of the entries stays in the list, where ExtractArchive takes it
  // from. Three entries give headers at 0, 12 and 24 and a file of 36 + 64 = 100 bytes.
  void UseArchive(const std::string& path, const std::vector<FakeEntry>& list) {
    entries = list;
    std::string bytes;
    for (FakeEntry& e : entries) {
      headerPos.push_back(static_cast<int64_t>(bytes.size()));
      std::string header = e.password;
      // A shorter password is padded with zero bytes and a longer one is cut. TestPasswordHeader
      // does the same to its side, so both have to change together.
      header.resize(12, '\0');
      bytes += header;
    }
    TestKit::WriteFile(path, bytes + std::string(64, '-'));
    FArchiveFile = path;
    FArcType = atZip;
  }
  // Called with the 12 header bytes while FPassword holds the password being tried. An empty
  // password is turned down first, because padded to 12 zero bytes it would match the header of an
  // entry without encryption.
  bool TestPasswordHeader(const std::array<uint8_t, 12>& header) override {
    std::string expected = FPassword;
    expected.resize(12, '\0');
    return !FPassword.empty() && std::equal(header.begin(), header.end(), expected.begin());
  }
  // Takes each entry through the engine's steps in their order: output name, BeginEntry, password,
  // output file, data, dates and attributes, EndEntry. An entry that cannot be opened ends in
  // OutputFailed instead of EndEntry. A wrong password still goes to EndEntry, but no output file
  // is opened for it.
  void ExtractArchive(TStream32& archive) override {
    // The newest date is known from the directory before anything is extracted.
    for (const FakeEntry& e : entries) MaxFileDate = std::max(MaxFileDate, e.dosDate);
    // Cancelling takes effect between entries: the one in progress is completed first.
    for (size_t i = 0; i < entries.size() && !GetCancel(); ++i) {
      // Runs after the previous entry is finished and before this one's name is built, so a test
      // can change the disk at a moment when no output file is being written.
      if (i > 0 && betweenEntries) betweenEntries(i);
      const FakeEntry& e = entries[i];
      std::string stored = e.name;
      BuildOutputName(stored);
      // Keeps the low 16 bits only, so a Unix mode such as 0100755u << 16 leaves 0 here. The full
      // value goes to FinishOutputFile further down.
      EntryAttr = static_cast<uint16_t>(e.attributes);
      Encrypted = !e.password.empty();
      // A false result drops the entry here, without an output file and without EndEntry.
      if (!BeginEntry(e.folder)) continue;
      if (e.folder) continue;
      // Once SkipEncrypted is set no header is read and no password tried, but the entry still
      // runs through the steps below.
      if (Encrypted && !SkipEncrypted) {
        // Each entry seeks to its own header, so it does not matter whether earlier entries read
        // theirs.
        archive.SetPosition(headerPos[i]);
        if (!CheckPassword(archive)) {
          // No data has been written, but the entry is still closed with its expected CRC, so that
          // the engine can give its verdict on it.
          EndEntry(32, Crc(e));
          continue;
        }
      }
      TStream32* output = nullptr;
      if (!OpenOutputFile(output, CurrentFileName, StoredName)) {
        // OutputFailed takes the place of EndEntry for this entry, and the run goes on with the
        // next.
        OutputFailed(CurrentFileName, static_cast<int64_t>(e.data.size()));
        continue;
      }
      // WriteProc adds to a register shared through the engine context. Without this start value
      // the CRC of one entry would run on into the next.
      EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
      // For a skipped entry nothing is written, so the register keeps its start value, which
      // stands for the CRC of no data, 0, instead of Crc(e).
      if (!(Encrypted && SkipEncrypted)) {
        // WriteProc takes a pointer to writable bytes, so it gets a copy and the entry keeps its
        // data.
        std::string data = e.data;
        WriteProc(output, reinterpret_cast<uint8_t*>(data.data()), false, 32, static_cast<int32_t>(data.size()), 1);
      }
      std::string name = CurrentFileName;
      // Comes after the last write, since writing to the file later would move its modification
      // time again.
      FinishOutputFile(output, name, e.attributes, e.dosDate);
      EndEntry(32, Crc(e));
    }
  }
  // Flipping the lowest bit makes a CRC that is certain to differ from that of the data.
  static uint32_t Crc(const FakeEntry& e) { return TestKit::Crc32Of(e.data) ^ (e.badCrc ? 1u : 0u); }

  std::vector<FakeEntry> entries;
  std::vector<int64_t> headerPos;
  std::function<void(size_t next)> betweenEntries;  // runs before each entry but the first
};

// Gives each test a fresh folder, extractor and engine context. dest is only a name at first: a
// test creates the folder itself or leaves that to the run. Errors arrive through OnError as codes
// and as "file|extended" lines.
class ExtractBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    dest = dir.file("out");
    extractor.OnError = [this](TZipCommon&, const std::string& file, const std::string& extended,
                               const std::string&, int32_t code) {
      errors.push_back(code);
      errorTexts += file + "|" + extended + "\n";
    };
  }
  void TearDown() override { ResetEngineContext(); }

  // Returns what the engine's Extract returns. The codes are cleared first, so Count speaks of the
  // latest run only, while errorTexts keeps growing over all runs of a test.
  int32_t Extract(const std::vector<FakeEntry>& entries) {
    extractor.UseArchive(dir.file("fake.arc"), entries);
    extractor.SetExtractDir(dest);
    errors.clear();
    return extractor.Extract();
  }
  std::string Out(const std::string& relative) { return TestKit::ReadFile(dest + "/" + relative); }
  int Count(int32_t code) const { return static_cast<int>(std::count(errors.begin(), errors.end(), code)); }

  // Declared first and therefore destroyed last, after the extractor that works inside it.
  TestKit::TempDir dir;
  std::string dest;
  TFakeExtractor extractor;
  std::vector<int32_t> errors;
  std::string errorTexts;
};

// Runs one extractor through all names, so a result left over from the case before would show up
// as a mismatch.
TEST_F(ExtractBaseTest, OutputNames) {
  ::mkdir(dest.c_str(), 0755);
  extractor.SetExtractDir(dest);
  struct Case {
    const char* stored;
    const char* expected;  // relative to dest; nullptr: refused
  };
  const Case cases[] = {
      {"a/b/c.txt", "a/b/c.txt"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      // Names that climb out or start from a root or a drive are refused
      // rather than trimmed into the destination, where they would pass
      // for ordinary entries.
      {"../../x.txt", nullptr},
      {"a/../../x.txt", nullptr},
      {"a\\..\\x.txt", nullptr},
      {"C:\\win\\y.txt", nullptr},
      {"c:y.txt", nullptr},
      {"\\\\server\\share\\d\\z.txt", nullptr},
      {"/etc/passwd", nullptr},
      {"\\etc\\passwd", nullptr},
      {"a/./b.txt", "a/b.txt"},
      {"..a/b..", "..a/b.."},
      {"a. /b.txt", "a/b.txt"},
      {"ab:c/d", "ab_c/d"},
      {"a//b\\\\c:d.txt", "a/b/c:d.txt"},  // empty folders dropped; the file keeps its ":"
      {" . /a.txt", "a.txt"},
      {"xa:b. \\c:. \\ . \\d.txt", "xa_b/c_/d.txt"},  // every folder trimmed, each ":" replaced
      {"폴더. /하위:폴더/파일:1.txt", "폴더/하위_폴더/파일:1.txt"},
      {"sub/", "sub/"},
      {"x/..", nullptr},
      {"..", nullptr},
  };
  for (const Case& c : cases) {
    std::string stored = c.stored;
    extractor.BuildOutputName(stored);
    // The program finds the file where the run writes it.
    const std::optional<std::string> written = WrittenEntryName(c.stored);
    if (c.expected == nullptr) {
      EXPECT_TRUE(extractor.OutputNameRefused) << c.stored;
      // A refusal also empties the name, so the path of the previous case cannot be used by
      // mistake.
      EXPECT_EQ(extractor.CurrentFileName, "") << c.stored;
      EXPECT_FALSE(written.has_value()) << c.stored;
    } else {
      EXPECT_FALSE(extractor.OutputNameRefused) << c.stored;
      EXPECT_EQ(extractor.CurrentFileName, dest + "/" + c.expected) << c.stored;
      EXPECT_EQ(written.value_or("(refused)"), c.expected) << c.stored;
    }
  }
  // Without stored folders only the file part is kept, whatever folders or
  // drive came before it; the base folder of the caller is taken off first.
  extractor.UseStoredDirs = false;
  // Three of these names are refused when folders are kept. Here they pass, because nothing before
  // the last separator reaches the output path.
  for (const char* name : {"a/b/c.txt", "../../c.txt", "C:\\win\\c.txt", "/etc/c.txt"}) {
    std::string stored = name;
    extractor.BuildOutputName(stored);
    EXPECT_FALSE(extractor.OutputNameRefused) << name;
    EXPECT_EQ(extractor.CurrentFileName, dest + "/c.txt") << name;
  }
  std::string stored;
  // With folders dropped, "in" would vanish as well and the removal of the base folder could not
  // be seen.
  extractor.UseStoredDirs = true;
  // The base is written "Base\" and the stored name starts with "base\": the comparison ignores
  // case, and "in\x.txt" remains.
  EngineContext().ArchiveBaseDir = "Base\\";
  stored = "base\\in\\x.txt";
  extractor.BuildOutputName(stored);
  EXPECT_EQ(extractor.CurrentFileName, dest + "/in/x.txt");
}

TEST_F(ExtractBaseTest, HostileNamesWriteNothingOutsideTheDestination) {
  const std::string outside = dir.file("outside");
  ::mkdir(outside.c_str(), 0755);
  ::mkdir(dest.c_str(), 0755);
  // The link has to exist before the run. Otherwise "link/evil" would simply create an ordinary
  // folder and prove nothing.
  ASSERT_EQ(::symlink(outside.c_str(), (dest + "/link").c_str()), 0);
  const int32_t count = Extract({{"../x", "1"}, {"/abs/x", "2"}, {"C:\\x", "3"}, {"link/evil", "4"},
                                 {"x/..", "5"}, {"good.txt", "6"}});
  EXPECT_TRUE(fs::is_empty(outside));
  // Looks one level above the destination, where "../x" would land if the name were followed.
  for (const auto& item : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(item.path().filename() == "out" || item.path().filename() == "outside" ||
                item.path().filename() == "fake.arc")
        << item.path();
  // Only the plain name comes out: the others are each refused and reported.
  std::set<std::string> made;
  // The listing would also show an "abs", "C:" or "x" made by trimming a bad name into the
  // destination. "link" is the link the test itself put there.
  for (const auto& item : fs::directory_iterator(dest)) made.insert(item.path().filename().string());
  EXPECT_EQ(made, (std::set<std::string>{"good.txt", "link"}));
  EXPECT_EQ(Out("good.txt"), "6");
  // The count and the failures add up to the six entries: 1 extracted, 5 refused, each of these
  // reported once.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(extractor.FailedEntries(), 5);
  EXPECT_EQ(Count(25237), 5);
}

TEST_F(ExtractBaseTest, DatesAndAttributesAreApplied) {
  EXPECT_EQ(Extract({{"plain.txt", "p"},
                     {"ro.txt", "r", false, 0x01},
                     {"tool", "t", false, 0100755u << 16},
                     {"setuid", "s", false, 0104755u << 16},
                     {"nothing", "n", false, 0x20}}),
            5);
  struct stat status{};
  ASSERT_EQ(::stat((dest + "/plain.txt").c_str(), &status), 0);
  // The stored date carries no zone and is read as local time, so this value holds where the local
  // zone is UTC.
  EXPECT_EQ(status.st_mtime, 1744459200);  // 2025-04-12 12:00:00 UTC
  ::stat((dest + "/ro.txt").c_str(), &status);
  // The DOS read-only flag 0x01 takes the write permission from owner, group and others alike.
  EXPECT_EQ(status.st_mode & 0222, 0u);
  ::stat((dest + "/tool").c_str(), &status);
  // The mask 07777 includes the setuid, setgid and sticky bits, so the comparison fails if one of
  // them slips through.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  ::stat((dest + "/setuid").c_str(), &status);
  EXPECT_EQ(status.st_mode & 07777, 0755u);  // never setuid
  EXPECT_EQ(extractor.FailedEntries(), 0);
}

// A folder the run made for an earlier entry, replaced by a link that leads
// outside before the next entry, takes nothing: the run checks each folder
// once, but sees the folder it remembers changed.
TEST_F(ExtractBaseTest, AFolderReplacedByALinkBetweenEntriesIsRefused) {
  const std::string outside = dir.file("outside");
  ::mkdir(outside.c_str(), 0755);
  extractor.betweenEntries = [&](size_t next) {
    // Entry 2 is "sub/c.txt". By then "sub" and "sub/deep" have both been made and used by the
    // run.
    if (next != 2) return;
    // The real folder is moved away, not deleted, so that the files already extracted can still be
    // checked below.
    ASSERT_EQ(::rename((dest + "/sub").c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (dest + "/sub").c_str()), 0);
  };
  // Entries 0, 1 and 4 come out. "sub/deep/d.txt" is refused along with "sub/c.txt", because its
  // path also leads through the replaced "sub".
  EXPECT_EQ(Extract({{"sub/a.txt", "1"}, {"sub/deep/b.txt", "2"}, {"sub/c.txt", "3"}, {"sub/deep/d.txt", "4"},
                     {"other/e.txt", "5"}}),
            3);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(TestKit::ReadFile(dir.file("moved/a.txt")), "1");
  EXPECT_EQ(TestKit::ReadFile(dir.file("moved/deep/b.txt")), "2");
  EXPECT_EQ(Out("other/e.txt"), "5");
  EXPECT_EQ(extractor.FailedEntries(), 2);
  EXPECT_EQ(Count(25237), 2);
}

// File dates are local wall-clock times: on both sides of a change of clock
// each file gets the moment that local time names.
TEST_F(ExtractBaseTest, DatesOnBothSidesOfAChangeOfClock) {
  const char* oldZone = std::getenv("TZ");
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::optional<std::string> restore = oldZone ? std::optional<std::string>(oldZone) : std::nullopt;
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // The low half of each value is the time: 0x0BC0 is 1 << 11 | 30 << 5, or 01:30, and 0x1BC0 is
  // 03:30. The first two are two hours apart on the clock but only 3600 seconds in real time. None
  // falls between 02:00 and 03:00, which is skipped in March and repeated in October.
  const std::vector<std::pair<uint32_t, std::time_t>> dates = {
      {0x567A0BC0u, 1679790600},  // 2023-03-26 01:30 CET, before the clocks go forward
      {0x567A1BC0u, 1679794200},  // 03:30 CEST, after
      {0x56E16000u, 1688205600},  // 2023-07-01 12:00 CEST
      {0x575D1BC0u, 1698546600},  // 2023-10-29 03:30 CET, after the clocks go back
      {0x57816000u, 1701428400},  // 2023-12-01 12:00 CET
  };
  std::vector<FakeEntry> entries;
  for (size_t i = 0; i < dates.size(); ++i)
    entries.emplace_back("d" + std::to_string(i) + ".txt", "x", false, 0x20, "", dates[i].first);
  EXPECT_EQ(Extract(entries), static_cast<int32_t>(dates.size()));
  // The zone is put back before the checks, since a failing ASSERT leaves the test and would pass
  // Berlin time on to later tests. A variable that was not set is removed, because an empty TZ
  // does not mean the same as none.
  if (restore)
    setenv("TZ", restore->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  for (size_t i = 0; i < dates.size(); ++i) {
    struct stat status{};
    ASSERT_EQ(::stat((dest + "/d" + std::to_string(i) + ".txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, dates[i].second) << i;
  }
}

TEST_F(ExtractBaseTest, NewestDateForEveryFile) {
  extractor.DateAttribute = daMaxFileDate;
  // 0x2121 is 1996-09-01. That file is extracted first and still gets the date of the second,
  // which works because ExtractArchive finds MaxFileDate over all entries before it starts.
  Extract({{"old.txt", "o", false, 0x20, "", 0x21210000u}, {"new.txt", "n", false, 0x20, "", 0x5A8C6000u}});
  struct stat status{};
  ::stat((dest + "/old.txt").c_str(), &status);
  EXPECT_EQ(status.st_mtime, 1744459200);
}

TEST_F(ExtractBaseTest, CrcFailureIsAFailedEntry) {
  std::vector<std::pair<std::string, bool>> ends;
  extractor.OnEnd = [&](TZipCommon&, const std::string& name, bool pass) { ends.push_back({name, pass}); };
  // A damaged entry still counts as processed, so the result is 2 and only FailedEntries tells the
  // difference.
  EXPECT_EQ(Extract({{"good.txt", "g"}, {"bad.txt", "b", true}}), 2);
  EXPECT_EQ(Count(E_DAMAGED_FILE), 1);
  EXPECT_EQ(extractor.FailedEntries(), 1);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[1], std::make_pair(dest + "/bad.txt", false));
  EXPECT_FALSE(fs::exists(dest + "/bad.txt"));  // no damaged file is left behind
}

TEST_F(ExtractBaseTest, TestModeWritesNothingAndReportsStoredNames) {
  std::vector<std::string> begun, ended;
  extractor.OnBegin = [&](TZipCommon&, const std::string& name, int32_t, bool&) { begun.push_back(name); };
  extractor.OnEnd = [&](TZipCommon&, const std::string& name, bool) { ended.push_back(name); };
  // Set up by hand, because the fixture's Extract would start an extraction instead of a test.
  extractor.UseArchive(dir.file("fake.arc"), {{"a/b.txt", "x"}, {"c.txt", "y", true}, {"../up", "z"}});
  extractor.SetExtractDir(dest);
  // Makes sure the folder is absent beforehand, so that finding it afterwards could only be the
  // work of the run.
  fs::remove(dest);
  EXPECT_EQ(extractor.Test(), 3);
  EXPECT_FALSE(fs::exists(dest));
  // "../up" is not refused: names are passed on as stored, and nothing is going to be written
  // under them.
  EXPECT_EQ(begun, (std::vector<std::string>{"a/b.txt", "c.txt", "../up"}));
  EXPECT_EQ(ended, begun);
  // Only the entry with the bad CRC fails.
  EXPECT_EQ(extractor.FailedEntries(), 1) << errorTexts;
}

TEST_F(ExtractBaseTest, ExistingFilesBySettings) {
  TestKit::WriteFile(dest + "/a.txt", "old");
  extractor.OverwriteMode = omSkip;
  // A skipped file is not counted as extracted, nor is it a failure.
  EXPECT_EQ(Extract({{"a.txt", "new"}}), 0);
  EXPECT_EQ(Out("a.txt"), "old");
  extractor.OverwriteMode = omOverwrite;
  EXPECT_EQ(Extract({{"a.txt", "new"}}), 1);
  EXPECT_EQ(Out("a.txt"), "new");
  // Asked without a handler: reported, and skipped for the rest of the run.
  extractor.ConfirmOverwrites = true;
  TestKit::WriteFile(dest + "/b.txt", "old");
  EXPECT_EQ(Extract({{"a.txt", "1"}, {"b.txt", "2"}}), 0);
  EXPECT_EQ(Count(E_EVENT_NOT_ASSIGNED), 2);  // each existing target is reported
  // The setting was omOverwrite until here. The missing handler turns it into omSkip, and it stays
  // that way after the run.
  EXPECT_EQ(extractor.OverwriteMode, omSkip);
  EXPECT_EQ(extractor.FailedEntries(), 0);
}

TEST_F(ExtractBaseTest, FileExistsHandlerIsAskedAgainForANameThatExists) {
  TestKit::WriteFile(dest + "/a.txt", "old");
  TestKit::WriteFile(dest + "/a (1).txt", "older");
  extractor.ConfirmOverwrites = true;
  std::vector<std::string> asked;
  extractor.OnUnBaseFileExists = [&](TZipCommon& sender, const std::string& name, std::string& newName,
                                     TOverwriteMode& mode) {
    asked.push_back(name);
    // The first answer names a file that exists too, which brings a second question, this time
    // about "a (1).txt". The second answer is free and ends the asking. The names are given
    // without a folder and land in the destination.
    newName = asked.size() == 1 ? "a (1).txt" : "a (2).txt";
    mode = omSkip;  // skip, but with another name: extracted there
    // The extractor's own setting is put on skip as well, and the new name still has to win.
    static_cast<TFakeExtractor&>(sender).OverwriteMode = mode;
  };
  EXPECT_EQ(Extract({{"a.txt", "new"}}), 1);
  EXPECT_EQ(asked, (std::vector<std::string>{dest + "/a.txt", dest + "/a (1).txt"}));
  EXPECT_EQ(Out("a.txt"), "old");
  EXPECT_EQ(Out("a (1).txt"), "older");
  EXPECT_EQ(Out("a (2).txt"), "new");
}

TEST_F(ExtractBaseTest, OutputThatIsAFolderFails) {
  ::mkdir(dest.c_str(), 0755);
  ::mkdir((dest + "/taken").c_str(), 0755);
  EXPECT_EQ(Extract({{"taken", "x"}, {"fine", "y"}}), 1);
  // One failed entry gives two reports, this code and E_CANNOT_OPEN, but counts once in
  // FailedEntries.
  EXPECT_EQ(Count(25110), 1);
  EXPECT_EQ(Count(E_CANNOT_OPEN), 1);
  EXPECT_EQ(extractor.FailedEntries(), 1);
}

TEST_F(ExtractBaseTest, PasswordsFromTheListFirstThenTheUser) {
  extractor.SetPasswords({"wrong", "second"});
  std::vector<std::string> prompts;
  extractor.OnGetPassword = [&](TZipCommon&, const std::string& name, std::string& password, TSeedKeyRecord&,
                                TSeedKeyRecord&, bool& tryAgain) {
    prompts.push_back(name);
    // Wrong at the first prompt and right at the second, so the default PasswordAttempts has to
    // allow at least two.
    password = prompts.size() == 1 ? "nope" : "third";
    tryAgain = true;
  };
  // The first entry opens with "second" from the list, without a prompt. The second matches
  // nothing there and takes both prompts.
  EXPECT_EQ(Extract({{"1.txt", "a", false, 0x20, "second"}, {"2.txt", "b", false, 0x20, "third"},
                     {"3.txt", "c", false, 0x20, "third"}}),
            3);
  EXPECT_EQ(prompts.size(), 2u);  // the third entry opens with the password the user gave
  EXPECT_EQ(extractor.Passwords().front(), "third");
  // Only "nope", typed at the prompt, is reported. Passwords from the list that do not fit are
  // passed over silently.
  EXPECT_EQ(Count(E_WRONG_PASSWORD), 1);
  EXPECT_EQ(errorTexts.find("nope"), std::string::npos);  // a tried password is never shown
  EXPECT_EQ(Out("3.txt"), "c");
  EXPECT_EQ(extractor.FailedEntries(), 0) << errorTexts;
}

TEST_F(ExtractBaseTest, NoPromptsWithZeroAttemptsAndLaterEntriesAreSkipped) {
  int prompts = 0;
  extractor.OnGetPassword = [&](TZipCommon&, const std::string&, std::string&, TSeedKeyRecord&,
                                TSeedKeyRecord&, bool&) { ++prompts; };
  // With no attempts allowed the handler is not called at all. The first encrypted entry fails,
  // and the next one is skipped without a look at its header.
  extractor.PasswordAttempts = 0;
  TestKit::WriteFile(dest + "/2.txt", "mine");  // a skipped entry leaves the user's file alone
  // The skipped second entry still counts as processed; the failures tell.
  EXPECT_EQ(Extract({{"1.txt", "a", false, 0x20, "pw"}, {"2.txt", "b", false, 0x20, "pw"}, {"3.txt", "c"}}), 2);
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(Count(E_WRONG_PASSWORD), 0);
  // Both encrypted entries end as damaged, one after the failed password check and one because no
  // data was written for it.
  EXPECT_EQ(Count(E_DAMAGED_FILE), 2);
  EXPECT_EQ(extractor.FailedEntries(), 2);
  EXPECT_FALSE(fs::exists(dest + "/1.txt"));
  EXPECT_EQ(Out("2.txt"), "mine");
  EXPECT_EQ(Out("3.txt"), "c");
}

TEST_F(ExtractBaseTest, GivingUpAtThePasswordPrompt) {
  extractor.OnGetPassword = [&](TZipCommon&, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                                bool& tryAgain) { tryAgain = false; };
  // The failed entry is not counted. The report carries the wrong-password code, with the user's
  // cancelling in its extended text.
  EXPECT_EQ(Extract({{"1.txt", "a", false, 0x20, "pw"}}), 0);
  EXPECT_EQ(Count(E_WRONG_PASSWORD), 1);
  EXPECT_NE(errorTexts.find(LoadStr(E_USER_CANCELLED)), std::string::npos);
  EXPECT_EQ(extractor.FailedEntries(), 1);
}

TEST_F(ExtractBaseTest, EntryFilterAndSmallHelpers) {
  std::vector<std::string> pattern = {"docs\\*.txt"};
  const std::vector<std::string> none;
  // The third argument turns recursion on and the last lists the masks to exclude.
  EXPECT_TRUE(extractor.IsEntryWanted("docs\\a.txt", pattern, false, none));
  EXPECT_FALSE(extractor.IsEntryWanted("other\\a.txt", pattern, false, none));
  EXPECT_FALSE(extractor.IsEntryWanted("docs\\a.bin", pattern, false, none));
  std::vector<std::string> any = {"*.txt"};
  EXPECT_TRUE(extractor.IsEntryWanted("deep\\er\\a.txt", any, true, none));
  std::vector<std::string> excluded;
  extractor.OnExcludeFile = [&](TZipCommon&, const std::string& name) { excluded.push_back(name); };
  // The exclusion wins over the matching pattern. Its mask has no folder and still hits "a.txt"
  // inside "deep", and OnExcludeFile receives the full stored name.
  EXPECT_FALSE(extractor.IsEntryWanted("deep\\a.txt", any, true, {"a.*"}));
  EXPECT_EQ(excluded, std::vector<std::string>{"deep\\a.txt"});
  EXPECT_FALSE(extractor.IsEntryWanted("", any, true, none));

  // "*.*" also takes names without a dot.
  EXPECT_TRUE(MatchesFileSpec(extractor, "readme", {"*.*"}, {}));
  EXPECT_FALSE(MatchesFileSpec(extractor, "a.bak", {"*.*"}, {"*.bak"}));
  // Each byte moves by the given amount and wraps at 256: 0xFF + 2 gives 0x01. Passing true shifts
  // back.
  EXPECT_EQ(ShiftStringBytes(false, "ab\xFF", 2), "cd\x01");
  EXPECT_EQ(ShiftStringBytes(true, "cd\x01", 2), "ab\xFF");
}

// A line written out in full names one file in its own folder, with the
// recursion of a selection's run; a folder's line still takes its whole tree.
TEST_F(ExtractBaseTest, AWrittenOutLineNamesOneFileInItsOwnFolder) {
  const std::vector<std::string> none;
  // The recursion flag is on for all cases. A line without wildcards keeps to its exact folder all
  // the same, so "a.txt" does not reach into "docs", while "docs\*.txt" does go down into
  // "docs\sub". Slash direction and a leading slash make no difference.
  const struct {
    const char* line;
    const char* stored;
    bool wanted;
  } cases[] = {
      {"docs\\a.txt", "docs\\a.txt", true},
      {"docs\\a.txt", "/docs/a.txt", true},
      {"docs\\a.txt", "docs\\sub\\a.txt", false},
      {"docs\\a.txt", "old\\docs\\a.txt", false},
      {"docs\\a.txt", "a.txt", false},
      {"a.txt", "docs\\a.txt", false},
      {"docs\\*.*", "docs\\sub\\a.txt", true},
      {"docs\\*.txt", "docs\\sub\\a.txt", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {c.line};
    EXPECT_EQ(extractor.IsEntryWanted(c.stored, lines, true, none), c.wanted) << c.line << " / " << c.stored;
  }
}

TEST_F(ExtractBaseTest, NoArchiveNameEndsTheRunAtOnce) {
  int activations = 0;
  extractor.OnActivate = [&](TZipCommon&) { ++activations; };
  // Called directly, since the fixture's Extract would set an archive name first. The run ends
  // before OnActivate is raised.
  EXPECT_EQ(extractor.Extract(), 0);
  EXPECT_EQ(errors, std::vector<int32_t>{E_FILE_NOT_FOUND});
  EXPECT_EQ(activations, 0);
}

}  // namespace
