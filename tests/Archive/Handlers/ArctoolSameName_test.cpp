// arctool extract over archives with two entries of one name (a 7z also
// three and four, with and without a password), made by the
// peers (Python's zipfile writes them as asked, tar appends one with -r, arj
// stores two files of one name when told to leave their folders out, 7zz
// renames an entry onto another's name, and the test renames a record of an
// image onto another's name) or, for ALZ and RAR, which no program here
// makes, written by the tests: what comes out is what the peer's own
// extraction gives when it replaces files (--overwrite) and when it keeps
// them (without), and what the test expects for ALZ, which no program here
// reads; an entry kept from replacing what an earlier entry of the run wrote
// is named in the error window, so that it is not lost without a word.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../Platform/UnRar/RarTestArchives.h"
#include "../Engine/EngineTestArchives.h"
#include "ALZTestArchive.h"
#include "LibraryArchives.h"
#include "TestKit/TestKit.h"

namespace {

// What the entries of one name hold, in the archive's order.
const char* const kCopyTexts[] = {"first", "second", "third", "fourth"};

struct TSameNameCase {
  const char* Archive;
  std::vector<const char*> Tools;  // needed to make it and to extract it
  // Makes the archive in the source folder: the entry Shown holding "first",
  // another file holding "other", then Shown again holding "second" (and
  // "third" and "fourth", up to Copies entries of the name).
  std::function<void(const std::string& Source, const std::string& Archive)> Make;
  const char* Shown;                        // the entry's path in the archive
  // The peer's extraction, run in the destination; none where no peer
  // here reads the format, whose archive holds docs/a.txt and docs/b.txt.
  std::vector<std::string> PeerReplacing;
  std::vector<std::string> PeerKeeping;     // likewise, keeping files that are there
  const char* Password = "";                // that arctool extracts with
  size_t Copies = 2;                        // entries named Shown
  const char* LastCopy() const { return kCopyTexts[Copies - 1]; }
};

// A 7z made by 7zz (under Password unless it is empty) that holds Copies
// entries docs/a.txt: 7zz refuses to add two files of one name, and renames
// each entry after docs/b.txt onto the first one's name.
void MakeSame7z(const std::string& Source, const std::string& Archive, const std::string& Password, size_t Copies) {
  TestKit::WriteFile(Source + "/docs/a.txt", kCopyTexts[0]);
  TestKit::WriteFile(Source + "/docs/b.txt", "other");
  std::vector<std::string> add{"7zz", "a", "-bd", Archive, "docs/a.txt", "docs/b.txt"};
  std::vector<std::vector<std::string>> renames;
  for (size_t copy = 1; copy < Copies; ++copy) {
    const std::string name = "docs/c" + std::to_string(copy) + ".txt";
    TestKit::WriteFile(Source + "/" + name, kCopyTexts[copy]);
    add.push_back(name);
    renames.push_back({"7zz", "rn", "-bd", Archive, name, "docs/a.txt"});
  }
  if (!Password.empty()) add.push_back("-p" + Password);
  EngineTest::RunPeer(add, Source);
  for (std::vector<std::string>& rename : renames) {
    if (!Password.empty()) rename.push_back("-p" + Password);
    EngineTest::RunPeer(rename, Source);
  }
}

// The entries of an ALZ archive holding docs/a.txt twice.
std::vector<ALZTest::Entry> TwoAlzEntries() {
  return {{"docs/a.txt", "first"}, {"docs/b.txt", "other"}, {"docs/a.txt", "second"}};
}

const std::vector<TSameNameCase>& Cases() {
  static const std::vector<TSameNameCase> cases = {
      {"two.zip",
       {"python3", "unzip"},
       [](const std::string& Source, const std::string& Archive) {
         EngineTest::Python(R"(
import warnings, zipfile
warnings.simplefilter('ignore')  # zipfile warns of the name given twice
with zipfile.ZipFile(')" + Archive + R"(', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('docs/a.txt', 'first')
    z.writestr('docs/b.txt', 'other')
    z.writestr('docs/a.txt', 'second')
)",
                            Source);
       },
       "docs/a.txt",
       {"unzip", "-q", "-o"},
       {"unzip", "-q", "-n"}},
      {"two.tar",
       {"tar"},
       [](const std::string& Source, const std::string& Archive) {
         TestKit::WriteFile(Source + "/docs/a.txt", "first");
         TestKit::WriteFile(Source + "/docs/b.txt", "other");
         EngineTest::RunPeer({"tar", "-cf", Archive, "docs/a.txt", "docs/b.txt"}, Source);
         TestKit::WriteFile(Source + "/docs/a.txt", "second");
         EngineTest::RunPeer({"tar", "-rf", Archive, "docs/a.txt"}, Source);
       },
       "docs/a.txt",
       {"tar", "-xf"},
       {"tar", "--skip-old-files", "-xf"}},
      {"two.arj",
       {"arj"},
       [](const std::string& Source, const std::string& Archive) {
         TestKit::WriteFile(Source + "/1/a.txt", "first");
         TestKit::WriteFile(Source + "/b.txt", "other");
         TestKit::WriteFile(Source + "/2/a.txt", "second");
         EngineTest::RunPeer({"arj", "a", "-e", "-y", Archive, "1/a.txt", "b.txt", "2/a.txt"}, Source);
       },
       "a.txt",
       {"arj", "x", "-y"},
       {"arj", "x", "-y", "-n"}},
      // Extracted by our library itself, and with a password by the 7zz
      // program into a folder of its own, from which the files are moved:
      // each entry after the first meets what the one before it left.
      {"two.7z",
       {"7zz"},
       [](const std::string& Source, const std::string& Archive) { MakeSame7z(Source, Archive, "", 2); },
       "docs/a.txt",
       {"7zz", "x", "-aoa"},
       {"7zz", "x", "-aos"}},
      {"two-encrypted.7z",
       {"7zz"},
       [](const std::string& Source, const std::string& Archive) { MakeSame7z(Source, Archive, "pw", 2); },
       "docs/a.txt",
       {"7zz", "x", "-aoa", "-ppw"},
       {"7zz", "x", "-aos", "-ppw"},
       "pw"},
      {"three.7z",
       {"7zz"},
       [](const std::string& Source, const std::string& Archive) { MakeSame7z(Source, Archive, "", 3); },
       "docs/a.txt",
       {"7zz", "x", "-aoa"},
       {"7zz", "x", "-aos"},
       "",
       3},
      {"three-encrypted.7z",
       {"7zz"},
       [](const std::string& Source, const std::string& Archive) { MakeSame7z(Source, Archive, "pw", 3); },
       "docs/a.txt",
       {"7zz", "x", "-aoa", "-ppw"},
       {"7zz", "x", "-aos", "-ppw"},
       "pw",
       3},
      {"four-encrypted.7z",
       {"7zz"},
       [](const std::string& Source, const std::string& Archive) { MakeSame7z(Source, Archive, "pw", 4); },
       "docs/a.txt",
       {"7zz", "x", "-aoa", "-ppw"},
       {"7zz", "x", "-aos", "-ppw"},
       "pw",
       4},
      {"two.alz",
       {},
       [](const std::string&, const std::string& Archive) {
         TestKit::WriteFile(Archive, ALZTest::Archive(TwoAlzEntries()));
       },
       "docs/a.txt",
       {},
       {}},
      // Past the ALZ handler's size limit the EGG library reads it.
      {"two-large.alz",
       {},
       [](const std::string&, const std::string& Archive) { LibraryArchives::WriteLargeAlz(Archive, TwoAlzEntries()); },
       "docs/a.txt",
       {},
       {}},
      {"two.rar",
       {"bsdtar"},
       [](const std::string&, const std::string& Archive) {
         TestKit::WriteFile(Archive, UnRarTest::StoredRar4({{"docs/a.txt", "first"},
                                                            {"docs/b.txt", "other"},
                                                            {"docs/a.txt", "second"}}));
       },
       "docs/a.txt",
       {"bsdtar", "-xf"},
       {"bsdtar", "-xkf"}},
      // An image of a.txt, b.txt and c.txt whose c.txt is renamed a.txt in
      // both trees: the names of its records are not checked by any sum.
      {"two.iso",
       {"genisoimage", "python3", "bsdtar"},
       [](const std::string& Source, const std::string& Archive) {
         TestKit::WriteFile(Source + "/files/a.txt", "first");
         TestKit::WriteFile(Source + "/files/b.txt", "other");
         TestKit::WriteFile(Source + "/files/c.txt", "second");
         EngineTest::RunPeer({"genisoimage", "-quiet", "-J", "-o", Archive, "files"}, Source);
         EngineTest::Python(R"(
image = open(')" + Archive + R"(', 'rb').read()
for old, new in ((b'C.TXT;1', b'A.TXT;1'), ('c.txt'.encode('utf-16-be'), 'a.txt'.encode('utf-16-be'))):
    assert image.count(old) == 1
    image = image.replace(old, new)
open(')" + Archive + R"(', 'wb').write(image)
)",
                            Source);
       },
       "a.txt",
       {"bsdtar", "-xf"},
       {"bsdtar", "-xkf"}},
  };
  return cases;
}

class ArctoolSameNameTest : public ::testing::Test {
 protected:
  TestKit::ToolResult Extract(const std::string& Archive, const std::string& Dest, bool Overwrite,
                              const std::string& Password) {
    std::vector<std::string> argv{ARCTOOL_PATH, "extract", Archive, "--dest", Dest};
    if (Overwrite) argv.push_back("--overwrite");
    if (!Password.empty()) argv.insert(argv.end(), {"--password", Password});
    return TestKit::RunTool(argv, dir.path());
  }
  // The tree the peer's extraction (Command, the archive put last) leaves in
  // Dest, after the files Present were put there.
  std::map<std::string, std::string> PeerTree(std::vector<std::string> Command, const std::string& Archive,
                                               const std::string& Dest,
                                               const std::map<std::string, std::string>& Present) {
    std::filesystem::create_directories(Dest);
    for (const auto& [name, bytes] : Present) TestKit::WriteFile(Dest + "/" + name, bytes);
    Command.push_back(Archive);
    EngineTest::RunPeer(Command, Dest);
    return EngineTest::Tree(Dest);
  }
  // What an archive of docs/a.txt and docs/b.txt that no peer reads leaves:
  // the entry Shown holding ComesOut beside docs/b.txt.
  static std::map<std::string, std::string> TreeWithoutPeer(const char* Shown, const char* ComesOut) {
    return {{"docs", "/"}, {"docs/b.txt", "other"}, {Shown, ComesOut}};
  }
  TestKit::TempDir dir;
};

// Without --overwrite the first entry of the name comes out and each later
// one, which nothing replaced, is named and fails the run, where the run said
// success; with --overwrite the last replaces the others without a word. A
// file that was at the destination before the run is kept from every entry
// without a word: the user chose to keep it.
TEST_F(ArctoolSameNameTest, AnEntryKeptFromWhatAnEarlierOneOfItsNameWroteIsNamed) {
  for (const TSameNameCase& c : Cases()) {
    SCOPED_TRACE(c.Archive);
    bool tools = true;
    for (const char* tool : c.Tools) tools = tools && TestKit::HaveTool(tool);
    if (!tools) continue;
    const std::string base = dir.file(c.Archive) + ".d";
    const std::string archive = base + "/" + c.Archive;
    std::filesystem::create_directories(base + "/src");
    c.Make(base + "/src", archive);
    const std::string sameName = "<" + std::string(c.Shown) + ">\t같은 파일명 입니다.";
    const std::map<std::string, std::string> users{{c.Shown, "the user's own"}};
    const struct {
      const char* label;
      bool overwrite;
      std::map<std::string, std::string> present;
      const std::vector<std::string>& peer;
      int exitCode;
      size_t named;  // lines naming the entry
      const char* comesOut;  // what the entry's file holds afterwards
    } runs[] = {
        {"keeping", false, {}, c.PeerKeeping, 1, c.Copies - 1, "first"},
        {"replacing", true, {}, c.PeerReplacing, 0, 0, c.LastCopy()},
        {"keeping the user's file", false, users, c.PeerKeeping, 0, 0, "the user's own"},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(run.label);
      const std::string dest = base + "/out-" + run.label;
      const std::map<std::string, std::string> expected =
          run.peer.empty() ? TreeWithoutPeer(c.Shown, run.comesOut)
                           : PeerTree(run.peer, archive, base + "/peer-" + run.label, run.present);
      for (const auto& [name, bytes] : run.present) TestKit::WriteFile(dest + "/" + name, bytes);
      const TestKit::ToolResult extracted = Extract(archive, dest, run.overwrite, c.Password);
      EXPECT_EQ(extracted.exitCode, run.exitCode) << extracted.output;
      EXPECT_EQ(TestKit::Occurrences(extracted.output, sameName), run.named) << extracted.output;
      EXPECT_EQ(EngineTest::Tree(dest), expected);
      EXPECT_EQ(TestKit::ReadFile(dest + "/" + c.Shown), run.comesOut);
    }
  }
}

}  // namespace
