// RAR archives listed by the lister through the outside RAR library: the
// public samples against bsdtar's listing, the lister without the library,
// the library's result codes, encrypted headers and a test run.
#include "Exe/Archive/Engine/dozUnRar.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozDozView.h"
#include "Platform/UnRar/UnRarApi.h"
#include "TestKit/TestKit.h"

namespace {

// Gathers what one run reported through its handlers, so a test can check it after the view is
// gone. Names are map keys, so an entry reported twice under one name takes one place in sizes,
// while count comes separately from the totals event.
struct Listing {
  std::map<std::string, int64_t> sizes;  // name ("/" between folders) -> unpacked size
  // Codes in the order they were reported; a code reported twice appears twice.
  std::vector<int32_t> errors;
  // Stays 0 when the totals event never fires, so 0 means either an empty total or no total at
  // all.
  int32_t count = 0;
  bool activated = false;
};

// Each test starts with the library folder set to UNRAR_LIBRARY_FOLDER and ends with the library
// released and the engine context reset, since both outlive a single test and would otherwise
// carry over into the next one.
class UnRarTest : public ::testing::Test {
 protected:
  void SetUp() override { UseLibraryFolder(UNRAR_LIBRARY_FOLDER); }
  void TearDown() override {
    ReleaseUnRarLibrary();
    ResetEngineContext();
  }

  // The order matters: the library is released first so that one loaded from an earlier folder
  // does not go on serving, and the folder is set last so that the reset cannot undo it. Tests may
  // call this again after SetUp to switch folders.
  static void UseLibraryFolder(const std::string& folder) {
    ReleaseUnRarLibrary();
    ResetEngineContext();
    EngineContext().OutsideLibraryFolder = folder;
  }

  // Runs a view over the archive with handlers that fill the local listing by reference. They stay
  // valid because the view lives no longer than this call and the listing is declared before it.
  static Listing List(const std::string& archive, bool showDirs = true) {
    Listing listing;
    TDozView view;
    view.ShowEmptyDirs = showDirs;
    view.SetArchiveFile(archive);
    view.OnRead = [&listing](TZipCommon& sender, int64_t, int32_t) {
      std::string name = sender.CurrentFileName;
      // Brings the name to bsdtar's form so both listings share keys: "exe\test.exe" becomes
      // "exe/test.exe", and a folder loses its closing slash. The empty check comes first because
      // back() on an empty string is undefined.
      std::replace(name.begin(), name.end(), '\\', '/');
      if (!name.empty() && name.back() == '/') name.pop_back();
      listing.sizes[name] = sender.EntryUnpackedSize;
    };
    view.OnError = [&listing](TZipCommon&, const std::string&, const std::string&, const std::string&,
                              int32_t code) { listing.errors.push_back(code); };
    view.OnTotals = [&listing](TZipCommon&, int64_t, int64_t, int32_t, int32_t count) { listing.count = count; };
    listing.activated = view.Activate();
    return listing;
  }

  // bsdtar's names and sizes (folders with size 0).
  static std::map<std::string, int64_t> PeerListing(const std::string& archive) {
    // EXPECT is used because gtest's ASSERT macros cannot return from a function with a result;
    // after a failed run the output is still parsed, and the test is already marked as failed.
    const TestKit::ToolResult peer = TestKit::RunTool({"bsdtar", "-tvf", archive});
    EXPECT_EQ(peer.exitCode, 0) << peer.output;
    std::map<std::string, int64_t> sizes;
    std::istringstream lines(peer.output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      // The last date column may hold a year or a time of day, so the date parts are read as text
      // and only the size as a number.
      std::string mode, links, owner, group, month, day, year, name;
      int64_t size = 0;
      fields >> mode >> links >> owner >> group >> size >> month >> day >> year;
      // Takes the rest of the line rather than one more word, so a name with spaces stays whole;
      // std::ws first drops the padding before it.
      std::getline(fields >> std::ws, name);
      if (!name.empty() && name.back() == '/') name.pop_back();
      sizes[name] = size;
    }
    return sizes;
  }
};

TEST_F(UnRarTest, PublicSamplesListWithThePeersNamesAndSizes) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("bsdtar");
  for (const char* sample : {"Rar15.rar", "Rar2.rar", "Rar4.rar", "Rar5.rar", "Rar5.solid.rar"}) {
    SCOPED_TRACE(sample);
    const std::string archive = fixtures + "/rar/sharpcompress/" + sample;
    const Listing listing = List(archive);
    EXPECT_TRUE(listing.activated);
    EXPECT_TRUE(listing.errors.empty());
    // Comparing whole maps catches a missing entry, an extra one and a wrong size alike.
    EXPECT_EQ(listing.sizes, PeerListing(archive));
    // The map merges repeated names but the total does not, so equality also shows that no entry
    // was counted twice.
    EXPECT_EQ(listing.count, static_cast<int32_t>(listing.sizes.size()));
  }
}

TEST_F(UnRarTest, FoldersAreListedOnlyWhenEmptyFoldersAreShown) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const Listing listing = List(fixtures + "/rar/sharpcompress/Rar5.rar", false);
  // The folder "exe" must be absent even though a file inside it is listed under its full path.
  EXPECT_EQ(listing.sizes.count("Empty"), 0u);
  EXPECT_EQ(listing.sizes.count("exe"), 0u);
  // at() throws for a missing name, which gtest reports as a failure of this test.
  EXPECT_EQ(listing.sizes.at("exe/test.exe"), 45056);
  EXPECT_EQ(listing.sizes.at("тест.txt"), 15498);
}

TEST_F(UnRarTest, AVolumeSetListsEachFileOnceWithItsWholeSize) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("bsdtar");
  const std::string first = fixtures + "/rar/sharpcompress/Rar4.multi.part01.rar";
  TDozView view;
  view.SetArchiveFile(first);
  std::map<std::string, int64_t> sizes;
  // Folder names keep a closing slash here, unlike in List. The peer map holds only entries with a
  // size above 0, so a reported folder would break the comparison.
  view.OnRead = [&sizes](TZipCommon& sender, int64_t, int32_t) {
    std::string name = sender.CurrentFileName;
    std::replace(name.begin(), name.end(), '\\', '/');
    sizes[name] = sender.EntryUnpackedSize;
  };
  std::vector<std::string> asked;
  // Leaves the cancel flag untouched, so the walk goes on into each following part.
  view.OnNextVolume = [&asked](TZipCommon&, std::string& name, int32_t, bool, bool&) { asked.push_back(name); };
  EXPECT_TRUE(view.Activate());
  // bsdtar reads one part at a time; the single-file sample holds the same files.
  std::map<std::string, int64_t> peer;
  for (const auto& [name, size] : PeerListing(fixtures + "/rar/sharpcompress/Rar4.rar"))
    if (size > 0) peer[name] = size;
  EXPECT_EQ(sizes, peer);
  EXPECT_FALSE(asked.empty());  // the following parts were announced through the volume event
}

TEST_F(UnRarTest, AMissingPartIsAskedForAndRefusingEndsTheWalk) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir dir;
  // Only the first three parts are copied, so the walk must run out of files at part04.
  for (const char* part : {"part01", "part02", "part03"}) {
    const std::string name = std::string("Rar4.multi.") + part + ".rar";
    TestKit::WriteFile(dir.file(name), TestKit::ReadFile(fixtures + "/rar/sharpcompress/" + name));
  }
  TDozView view;
  view.SetArchiveFile(dir.file("Rar4.multi.part01.rar"));
  int listed = 0;
  view.OnRead = [&listed](TZipCommon&, int64_t, int32_t) { ++listed; };
  std::vector<std::pair<std::string, bool>> asked;
  view.OnNextVolume = [&asked](TZipCommon&, std::string& name, int32_t, bool exists, bool& cancel) {
    // Keeps the bare file name, as the temporary folder differs on each run. Without a slash,
    // rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    asked.emplace_back(name.substr(name.rfind('/') + 1), exists);
    // Parts that exist are accepted and the first missing one is refused.
    cancel = !exists;
  };
  // Activate still returns true after a refusal, so the early end shows only in the asked names
  // and the number listed.
  EXPECT_TRUE(view.Activate());
  // Must stop the test when empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), std::make_pair(std::string("Rar4.multi.part04.rar"), false));
  EXPECT_LT(listed, 3);
}

TEST_F(UnRarTest, WithoutTheLibraryNothingIsListedAndNoErrorAppears) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TestKit::TempDir empty;
  // Replaces the folder from SetUp with an empty one, which has to happen before the presence
  // check and the listing.
  UseLibraryFolder(empty.path());
  EXPECT_FALSE(UnRarLibraryPresent());
  const Listing listing = List(fixtures + "/rar/sharpcompress/Rar4.rar");
  EXPECT_TRUE(listing.activated);
  EXPECT_TRUE(listing.sizes.empty());
  EXPECT_TRUE(listing.errors.empty());
  EXPECT_EQ(listing.count, 0);

  // The reader itself reports the missing library on a run.
  TUnRar reader;
  reader.SetArchiveFile(fixtures + "/rar/sharpcompress/Rar4.rar");
  std::vector<int32_t> errors;
  reader.OnError = [&errors](TZipCommon&, const std::string&, const std::string&, const std::string&,
                             int32_t code) { errors.push_back(code); };
  // The view stays silent about the absent library, whereas a test run returns 0 and reports 25260
  // exactly once.
  EXPECT_EQ(reader.Test(), 0);
  EXPECT_EQ(errors, std::vector<int32_t>{25260});
}

TEST_F(UnRarTest, LibraryResultCodesBecomeEngineMessages) {
  // Several codes share a message: 13 and 14 both give 25244, 16 and 19 both give 25136. Codes 0
  // and 20 give 0, meaning no message.
  const std::vector<std::pair<int, int32_t>> table = {
      {10, 25173}, {11, 25253}, {12, 25116}, {13, 25244}, {14, 25244}, {15, 25235}, {16, 25136},
      {17, 25142}, {18, 25236}, {19, 25136}, {21, 25135}, {22, 26517}, {0, 0},     {20, 0}};
  for (const auto& [code, message] : table) EXPECT_EQ(UnRarResultMessage(code), message) << code;
}

TEST_F(UnRarTest, EncryptedHeadersEndTheWalkWithAReportedError) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TUnRar reader;
  reader.SetArchiveFile(fixtures + "/rar/sharpcompress/Rar5.encrypted_filesAndHeader.rar");
  std::vector<int32_t> errors;
  reader.OnError = [&errors](TZipCommon&, const std::string&, const std::string&, const std::string&,
                             int32_t code) { errors.push_back(code); };
  int listed = 0;
  reader.OnRead = [&listed](TZipCommon&, int64_t, int32_t) { ++listed; };
  EXPECT_EQ(reader.ListArchive(), 0);
  EXPECT_EQ(listed, 0);
  // The library asks for the password, which no handler gives (reported),
  // and the header read then fails for want of it (reported too).
  EXPECT_EQ(errors, (std::vector<int32_t>{E_WRONG_PASSWORD, E_WRONG_PASSWORD}));
}

TEST_F(UnRarTest, EncryptedEntriesAreListedWithTheirFlag) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TUnRar reader;
  reader.SetArchiveFile(fixtures + "/rar/sharpcompress/Rar5.encrypted_filesOnly.rar");
  int encrypted = 0, files = 0;
  reader.OnRead = [&](TZipCommon& sender, int64_t, int32_t) {
    // 0x10 is the Windows directory attribute; folders are skipped so that the two counters
    // compare files only.
    if (sender.EntryAttr & 0x10) return;
    ++files;
    if (sender.EntryEncrypted) ++encrypted;
  };
  EXPECT_GT(reader.ListArchive(), 0);
  // Without this check, a run that saw no files would pass the next comparison as 0 equal to 0.
  EXPECT_GT(files, 0);
  EXPECT_EQ(encrypted, files);
}

TEST_F(UnRarTest, ATestRunChecksEveryFileAgainstItsCrc) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  TUnRar reader;
  reader.SetArchiveFile(fixtures + "/rar/sharpcompress/Rar5.rar");
  std::vector<std::pair<std::string, bool>> ends;
  // Records the verdict given at the end of each entry, so a failed check can be traced to its
  // name.
  reader.OnEnd = [&ends](TZipCommon&, const std::string& name, bool ok) { ends.emplace_back(name, ok); };
  std::vector<int32_t> errors;
  reader.OnError = [&errors](TZipCommon&, const std::string&, const std::string&, const std::string&,
                             int32_t code) { errors.push_back(code); };
  EXPECT_EQ(reader.Test(), 3);
  EXPECT_TRUE(errors.empty());
  // The count is asserted first, because the loop below would pass without checking anything if no
  // end event had come.
  ASSERT_EQ(ends.size(), 3u);
  for (const auto& [name, ok] : ends) EXPECT_TRUE(ok) << name;
  EXPECT_EQ(reader.FailedEntries(), 0);
}

TEST_F(UnRarTest, AnExtractRunWritesTheWantedFiles) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::TempDir out, peer;
  const std::string archive = fixtures + "/rar/sharpcompress/Rar4.rar";
  // bsdtar's own extraction supplies the expected bytes, so the test stops here if it fails.
  ASSERT_EQ(TestKit::RunTool({"bsdtar", "-xf", archive}, peer.path()).exitCode, 0);
  TUnRar reader;
  reader.SetArchiveFile(archive);
  reader.SetExtractDir(out.path());
  // The pattern has no folder part yet must match "jpg/test.jpg" inside a subfolder, giving a
  // result of 1.
  reader.SetFileSpec({"*.jpg"});
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_EQ(TestKit::ReadFile(out.file("jpg/test.jpg")), TestKit::ReadFile(peer.file("jpg/test.jpg")));
  // Shows that an entry outside the pattern was left unwritten, not merely uncounted.
  EXPECT_FALSE(FileExists(out.file("exe/test.exe")));
}

}  // namespace
