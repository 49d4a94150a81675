// The LHA writer through the update engine: archives it writes pass the peer
// lister's test and extract identically with the peer; the stored fallback;
// updates that delete entries or add to a peer's level-2 archive keep the
// other entries byte for byte.
#include "Exe/Archive/Engine/dozLha.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/dozUnLha.h"
#include "LzhKit.h"

namespace fs = std::filesystem;
using EngineTest::RunPeer;
using EngineTest::Tree;

namespace {

// Fixture over a temporary folder with four source files. Run writes or updates an archive on
// disk, and ByPeer and Methods read it back, one through the peer and one through LzhKit. Calls
// share nothing but the archive file and the errors list, so a second Run on the same name is an
// update.
class LhaWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine context is shared beyond one engine object, so it is reset on both sides of a
    // test; otherwise state left by one test could reach the next.
    ResetEngineContext();
    TestKit::WriteFile(dir.file("src/text.txt"), EngineTest::Compressible(40000));
    TestKit::WriteFile(dir.file("src/noise.bin"), EngineTest::Noise(20000, 7));
    TestKit::WriteFile(dir.file("src/empty.txt"), "");
    TestKit::WriteFile(dir.file("src/sub/in.txt"), EngineTest::Compressible(3000, 2));
  }
  void TearDown() override { ResetEngineContext(); }

  // Answers the result of Compress, which the tests compare with the number of files added or
  // entries deleted; entries merely kept do not count.
  int32_t Run(const std::string& archive, const std::vector<std::string>& patterns,
              const std::function<void(TLha&)>& setup = nullptr) {
    // A fresh engine object for every call, so a method or switch chosen by an earlier run cannot
    // leak into this one.
    lha = std::make_unique<TLha>();
    lha->SetArchiveFile(dir.file(archive));
    lha->DeleteOptions = doFinal;
    lha->SetTempDir(dir.path());
    // Codes pile up over several runs; a test that judges its runs separately has to clear the
    // list between them.
    lha->OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                          int32_t code) { errors.push_back(code); };
    // Must come before the patterns are built, because setup may change Switch, which decides how
    // they are read: with swDelete "noise.bin" stays an entry name, otherwise it becomes a path in
    // the temporary folder.
    if (setup) setup(*lha);
    // Deletion names entries; adding names files.
    std::vector<std::string> full;
    for (const std::string& pattern : patterns) full.push_back(lha->Switch == swDelete ? pattern : dir.file(pattern));
    lha->SetFileSpec(full);
    return lha->Compress();
  }
  std::map<std::string, std::string> ByPeer(const std::string& archive, const std::string& out) {
    // The folder has to exist first, since the peer runs inside it and extracts there.
    fs::create_directories(dir.file(out));
    RunPeer({"lhasa", "xq", dir.file(archive)}, dir.file(out));
    return Tree(dir.file(out));
  }
  std::vector<std::string> Methods(const std::string& archive) {
    TLzhReadStatus last;
    std::vector<std::string> methods;
    // Gives lines such as "text.txt -lh5-" in archive order, so tests either search the list or
    // sort it before comparing.
    for (const TLzhEntry& entry : LzhKit::WalkFile(dir.file(archive), last))
      methods.push_back(entry.Name + " " + entry.Header.MethodId());
    return methods;
  }

  // Declared before lha, so it is destroyed after it and the engine object does not outlive its
  // folder.
  TestKit::TempDir dir;
  std::unique_ptr<TLha> lha;
  std::vector<int32_t> errors;
};

TEST_F(LhaWriterTest, PeerTestsAndExtractsWhatWeWriteIdentically) {
  MOFRA_REQUIRE_TOOL("lhasa");
  for (TCompressMethod method : {cmFrozen5, cmFrozen6, cmStore}) {
    // The method's number goes into both the archive name and the output folder, so the three
    // rounds start from no archive and do not mix their extracted files.
    const std::string archive = "m" + std::to_string(method) + ".lzh";
    // The four are text.txt, noise.bin, empty.txt and sub/in.txt, so the pattern has to reach into
    // the subfolder.
    EXPECT_EQ(Run(archive, {"src/*"}, [&](TLha& t) { t.SetCompressMethod(method); }), 4) << method;
    EXPECT_TRUE(errors.empty()) << method;
    const TestKit::ToolResult test = TestKit::RunTool({"lhasa", "t", dir.file(archive)});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    // Entry names are relative to src, so the extracted tree is compared with src itself.
    // Comparing inside EXPECT_TRUE keeps whole file contents out of a failure message.
    EXPECT_TRUE(ByPeer(archive, "out" + std::to_string(method)) == Tree(dir.file("src"))) << method;
  }
  const auto methods = Methods("m" + std::to_string(cmFrozen5) + ".lzh");
  EXPECT_NE(std::find(methods.begin(), methods.end(), "text.txt -lh5-"), methods.end());
  // Noise does not compress, and an empty file has nothing to compress.
  EXPECT_NE(std::find(methods.begin(), methods.end(), "noise.bin -lh0-"), methods.end());
  EXPECT_NE(std::find(methods.begin(), methods.end(), "empty.txt -lh0-"), methods.end());
}

TEST_F(LhaWriterTest, FilesOfAStoredTypeAreStoredWhateverTheirCase) {
  // Both files get the same data, so a difference in method can come from the extension alone.
  TestKit::WriteFile(dir.file("z/a.ZIP"), EngineTest::Compressible(5000));
  TestKit::WriteFile(dir.file("z/b.txt"), EngineTest::Compressible(5000));
  Run("s.lzh", {"z/*"}, [](TLha& t) { t.SetStoreFilesOfType({".zip"}); });
  auto methods = Methods("s.lzh");
  std::sort(methods.begin(), methods.end());
  // No method was set, so b.txt also shows that the default is -lh6-.
  EXPECT_EQ(methods, (std::vector<std::string>{"a.ZIP -lh0-", "b.txt -lh6-"}));
  TUnLha unlha;
  unlha.SetArchiveFile(dir.file("s.lzh"));
  unlha.SetExtractDir(dir.file("out"));
  unlha.SetFileSpec({"*.*"});
  EXPECT_EQ(unlha.Extract(), 2);
  EXPECT_TRUE(Tree(dir.file("out")) == Tree(dir.file("z")));
}

TEST_F(LhaWriterTest, DeletingAnEntryKeepsTheOthersByteForByte) {
  Run("d.lzh", {"src/*"});
  TLzhReadStatus last;
  // Offsets and bytes must be taken before the next Run, which replaces the archive they describe.
  const auto before = LzhKit::WalkFile(dir.file("d.lzh"), last);
  const std::string bytes = TestKit::ReadFile(dir.file("d.lzh"));
  Run("d.lzh", {"noise.bin"}, [](TLha& t) { t.Switch = swDelete; });
  const std::string after = TestKit::ReadFile(dir.file("d.lzh"));
  std::string expected;
  // Offset to NextOffset spans an entry's header as well as its data, so a rewritten header would
  // fail the comparison just like changed data.
  for (const TLzhEntry& entry : before)
    if (entry.Name != "noise.bin")
      expected += bytes.substr(static_cast<size_t>(entry.Offset), static_cast<size_t>(entry.NextOffset - entry.Offset));
  // The length is passed explicitly because a zero byte in the marker would end a plain C string.
  // Comparing the whole file also proves that nothing follows the marker.
  EXPECT_EQ(after, expected + std::string(kLzhEndMarker, sizeof kLzhEndMarker));
}

TEST_F(LhaWriterTest, AddingToAPeerLevel2ArchiveKeepsItsEntriesIntact) {
  MOFRA_REQUIRE_TOOL("jlha");
  MOFRA_REQUIRE_TOOL("lhasa");
  // The peer runs inside src, so "../p.lzh" lands in the temporary folder and the entries carry
  // bare names.
  RunPeer({"jlha", "a2o6", "../p.lzh", "text.txt", "noise.bin"}, dir.file("src"));
  const std::string before = TestKit::ReadFile(dir.file("p.lzh"));
  TestKit::WriteFile(dir.file("extra/added.txt"), EngineTest::Compressible(4000, 3));
  // The answer is 1 although the archive now holds three entries: the two kept ones are not
  // counted.
  EXPECT_EQ(Run("p.lzh", {"extra/added.txt"}), 1);
  const std::string after = TestKit::ReadFile(dir.file("p.lzh"));
  // The peer's archive ends with one zero byte; everything before it stays.
  EXPECT_EQ(after.substr(0, before.size() - 1), before.substr(0, before.size() - 1));
  const TestKit::ToolResult test = TestKit::RunTool({"lhasa", "t", dir.file("p.lzh")});
  EXPECT_EQ(test.exitCode, 0) << test.output;
  const auto out = ByPeer("p.lzh", "out");
  EXPECT_EQ(out.at("added.txt"), TestKit::ReadFile(dir.file("extra/added.txt")));
  // An old entry is extracted too, since equal bytes alone do not show that the peer still finds
  // its way through the enlarged archive.
  EXPECT_EQ(out.at("text.txt"), TestKit::ReadFile(dir.file("src/text.txt")));
}

TEST_F(LhaWriterTest, AnArchiveBehindA128BytePrefixKeepsItsEntriesWhenAddedToOrDeletedFrom) {
  MOFRA_REQUIRE_TOOL("lhasa");
  Run("plain.lzh", {"src/*"});
  const std::string plain = TestKit::ReadFile(dir.file("plain.lzh"));
  TestKit::WriteFile(dir.file("extra/added.txt"), EngineTest::Compressible(4000, 3));
  // One update to run on the prefixed archive. An empty Setup is skipped by Run, which then adds
  // files; Expected must be in sorted order.
  struct TCase {
    std::string Name;
    std::function<void(TLha&)> Setup;
    std::vector<std::string> Patterns;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"add", nullptr, {"extra/added.txt"}, {"added.txt", "empty.txt", "noise.bin", "sub\\in.txt", "text.txt"}},
      {"delete", [](TLha& t) { t.Switch = swDelete; }, {"noise.bin"}, {"empty.txt", "sub\\in.txt", "text.txt"}},
  };
  for (const TCase& c : cases) {
    const std::string archive = c.Name + ".lzh";
    // A zero byte where a header should start normally means the end of an LHA archive, so a
    // reader that did not look past the prefix would find no entries and the update would lose
    // them.
    TestKit::WriteFile(dir.file(archive), std::string(128, '\0') + plain);
    errors.clear();
    // Both cases answer 1, for one file added or one entry deleted.
    EXPECT_EQ(Run(archive, c.Patterns, c.Setup), 1) << c.Name;
    EXPECT_TRUE(errors.empty()) << c.Name;
    std::vector<std::string> names;
    TLzhReadStatus last;
    for (const TLzhEntry& entry : LzhKit::WalkFile(dir.file(archive), last)) names.push_back(entry.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.Expected) << c.Name;
    const TestKit::ToolResult test = TestKit::RunTool({"lhasa", "t", dir.file(archive)});
    EXPECT_EQ(test.exitCode, 0) << c.Name << test.output;
    // text.txt is in the archive before and after both updates, so its contents show that kept
    // data was copied from the right place despite the 128-byte shift.
    EXPECT_EQ(ByPeer(archive, "out-" + c.Name).at("text.txt"), TestKit::ReadFile(dir.file("src/text.txt"))) << c.Name;
  }
}

}  // namespace
