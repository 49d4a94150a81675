// The text decoder over what uuencode and uuenview write (UU, XX, Base64
// blocks and MIME attachments), text split over volumes, and hand-made
// lines for the count, alphabet and end-line rules.
#include "Exe/Archive/Engine/dozUUDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"

using EngineTest::Tree;

namespace {

// Writes a peer's standard output (only) to a file in cwd.
void PeerToFile(const std::vector<std::string>& argv, const std::string& cwd, const std::string& file,
                const std::string& input = "") {
  std::string script = "import subprocess,sys\nargs=[";
  for (const std::string& a : argv) script += "'" + a + "',";
  script += "]\nr=subprocess.run(args,input=b'" + input + "',stdout=open('" + file +
            "','wb'))\nsys.exit(r.returncode)\n";
  EngineTest::Python(script, cwd);
}

class UUDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    payload = EngineTest::Noise(10000, 11);
    TestKit::WriteFile(dir.file("f.bin"), payload);
  }
  void TearDown() override { ResetEngineContext(); }

  TUUDecode& Prepare(const std::string& text, const std::string& out) {
    uu = EngineTest::MakeExtractor<TUUDecode>(dir.file(text), atUUE, dir.file(out), errors);
    return *uu;
  }
  int Count(int32_t code) const { return static_cast<int>(std::count(errors.begin(), errors.end(), code)); }

  TestKit::TempDir dir;
  std::string payload;
  std::unique_ptr<TUUDecode> uu;
  std::vector<int32_t> errors;
};

TEST_F(UUDecodeTest, PeerEncodingsDecodeToIdenticalBytes) {
  struct Case {
    const char* tool;
    std::vector<std::string> argv;
  };
  const std::vector<Case> cases = {{"uuencode", {"uuencode", "f.bin", "f.bin"}},
                                   {"uuencode", {"uuencode", "-m", "f.bin", "f.bin"}},
                                   {"uuenview", {"uuenview", "-x", "f.bin"}},
                                   {"uuenview", {"uuenview", "-u", "f.bin"}}};
  int index = 0;
  for (const Case& c : cases) {
    if (!TestKit::HaveTool(c.tool)) continue;
    const std::string text = "t" + std::to_string(index) + ".txt";
    const std::string out = "out" + std::to_string(index++);
    PeerToFile(c.argv, dir.path(), text);
    TUUDecode& decoder = Prepare(text, out);
    EXPECT_EQ(decoder.Extract(), 1) << c.argv[1];
    EXPECT_EQ(decoder.FailedEntries(), 0) << c.argv[1];
    EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/f.bin")) == payload) << c.argv[1];
  }
}

TEST_F(UUDecodeTest, MailWithTwoBase64AttachmentsGivesTwoFiles) {
  MOFRA_REQUIRE_TOOL("uuenview");
  TestKit::WriteFile(dir.file("g.txt"), "second file\n");
  PeerToFile({"uuenview", "-a", "-b", "f.bin", "g.txt"}, dir.path(), "mail.eml", "body\\n");
  TUUDecode& decoder = Prepare("mail.eml", "out");
  EXPECT_EQ(decoder.Extract(), 2);
  EXPECT_EQ(decoder.FailedEntries(), 0);
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/f.bin")) == payload);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/g.txt")), "second file\n");
}

TEST_F(UUDecodeTest, TextSplitOverVolumesContinuesIntoOneOutput) {
  MOFRA_REQUIRE_TOOL("uuencode");
  PeerToFile({"uuencode", "f.bin", "f.bin"}, dir.path(), "whole.uue");
  std::string text = TestKit::ReadFile(dir.file("whole.uue"));
  // Three volumes, cut at line ends: name.uue, name.uu2, name.uu3.
  std::vector<std::string> parts;
  size_t at = 0;
  for (int i = 0; i < 2; ++i) {
    const size_t cut = text.find('\n', at + text.size() / 3) + 1;
    parts.push_back(text.substr(at, cut - at));
    at = cut;
  }
  parts.push_back(text.substr(at));
  TestKit::WriteFile(dir.file("name.uue"), parts[0]);
  TestKit::WriteFile(dir.file("name.uu2"), parts[1]);
  TestKit::WriteFile(dir.file("name.uu3"), parts[2]);
  TUUDecode& decoder = Prepare("name.uue", "out");
  std::vector<int32_t> asked;
  decoder.OnNextVolume = [&](TZipCommon&, std::string&, int32_t id, bool, bool& cancel) {
    asked.push_back(id);
    cancel = false;
  };
  EXPECT_EQ(decoder.Extract(), 1);
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/f.bin")) == payload);
  EXPECT_EQ(asked, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Count(25178), 0);
}

TEST_F(UUDecodeTest, VolumeNames) {
  struct Case {
    const char* archive;
    TNextVolumeName rule;
    bool longNames;
    int32_t number;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"name.uue", nvChangeExt, false, 2, "name.uu2"},   {"name.uue", nvChangeExt, false, 10, "name.u10"},
      {"name.uue", nvChangeExt, false, 100, "name.100"}, {"name", nvChangeExt, false, 3, "name3"},
      {"part.uue", nvChangeFilename, false, 1, "par1.uue"},
      {"longname.uue", nvChangeFilename, true, 12, "longna12.uue"},
  };
  for (const Case& c : cases) {
    TestKit::WriteFile(dir.file(c.archive), "");
    TUUDecode decoder;
    decoder.SetArchiveFile(dir.file(c.archive));
    decoder.NextVolumeName = c.rule;
    decoder.VolumeLongFilenames = c.longNames;
    EXPECT_EQ(decoder.UUVolumeName(c.number), dir.file(c.expected)) << c.archive << " " << c.number;
  }
}

TEST_F(UUDecodeTest, HundredByteUuFileDecodesToHundredBytes) {
  const std::string hundred = payload.substr(0, 100);
  TestKit::WriteFile(dir.file("h.bin"), hundred);
  if (!TestKit::HaveTool("uuencode")) GTEST_SKIP() << "peer tool 'uuencode' is not installed";
  PeerToFile({"uuencode", "h.bin", "h.bin"}, dir.path(), "h.uue");
  TUUDecode& decoder = Prepare("h.uue", "out");
  EXPECT_EQ(decoder.Extract(), 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/h.bin")), hundred);
}

// A count larger than the line's groups writes only the bytes the groups hold.
TEST_F(UUDecodeTest, CountBeyondTheLineWritesOnlyWhatIsThere) {
  // "M" says 45 bytes; two groups carry "Cat" and "Dog".
  TestKit::WriteFile(dir.file("short.uue"), "begin 644 s.txt\nM0V%T1&]G\n`\nend\n");
  TUUDecode& decoder = Prepare("short.uue", "out");
  EXPECT_EQ(decoder.Extract(), 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/s.txt")), "CatDog");
}

TEST_F(UUDecodeTest, ShortFirstLineChoosesItsAlphabetOnlyWhenUnambiguous) {
  // '&' (6 bytes) exists only in the UU alphabet.
  TestKit::WriteFile(dir.file("uu.uue"), "begin 644 a.txt\n&0V%T1&]G\n`\nend\n");
  TUUDecode& decoder = Prepare("uu.uue", "out");
  EXPECT_EQ(decoder.Extract(), 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/a.txt")), "CatDog");
  // 'A' counts 33 bytes in UU and 12 in XX: refused.
  TestKit::WriteFile(dir.file("both.uue"), "begin 644 b.txt\nA0V%T1&]G\n`\nend\n");
  TUUDecode& refused = Prepare("both.uue", "out2");
  EXPECT_EQ(refused.Extract(), 0);
  EXPECT_EQ(Count(E_UNSUPPORTED_METHOD), 1);
  EXPECT_TRUE(Tree(dir.file("out2")).empty());
}

// A Base64 data line may begin with the letters "End".
TEST_F(UUDecodeTest, DataLineStartingWithEndIsDecoded) {
  const std::string text = "begin-base64 644 e.bin\nEndx\nQUJD\n====\n";
  TestKit::WriteFile(dir.file("e.b64"), text);
  TUUDecode& decoder = Prepare("e.b64", "out");
  EXPECT_EQ(decoder.Extract(), 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/e.bin")), std::string("\x12\x77\x71", 3) + "ABC");
}

// Without an end line, a text that ends as a volume does (after a data line
// of the full length) asks for the next volume; refused, the file keeps what
// was decoded. A text that ends otherwise (after the file's short last
// line, or inside a line) was cut short: nobody is asked for a volume, the
// file keeps what was decoded and is said to be damaged.
TEST_F(UUDecodeTest, MissingEndLineKeepsWhatWasDecoded) {
  const std::string full = "M0V%T1&]G0V%T1&]G0V%T1&]G0V%T1&]G0V%T1&]G0V%T1&]G0V%T1&]G0V%T\n";
  const std::string fullBytes = "CatDogCatDogCatDogCatDogCatDogCatDogCatDogCat";
  const struct {
    std::string text;
    int asked;
    int damaged;
    std::string kept;
  } cases[] = {{"begin 644 c.txt\n" + full, 1, 0, fullBytes},
               {"begin 644 c.txt\n&0V%T1&]G\n", 0, 1, "CatDog"},
               {"begin 644 c.txt\n" + full + full.substr(0, 29), 0, 1, fullBytes + "CatDogCatDogCatDogCat"}};
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string out = "out" + std::to_string(++number);
    TestKit::WriteFile(dir.file("cut.uue"), c.text);
    TUUDecode& decoder = Prepare("cut.uue", out);
    int asked = 0;
    decoder.OnNextVolume = [&](TZipCommon&, std::string& name, int32_t, bool, bool& cancel) {
      ++asked;
      EXPECT_EQ(name, dir.file("cut.uu2"));
      cancel = true;
    };
    decoder.Extract();
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(Count(E_DAMAGED_FILE), c.damaged);
    EXPECT_EQ(decoder.FailedEntries(), c.damaged);
    EXPECT_EQ(TestKit::ReadFile(dir.file(out + "/c.txt")), c.kept);
  }
}

// A text holding several files one after another, with notes between them:
// each file comes out, a file whose lines are neither UU nor XX is reported
// and passed over, and a run that names one file takes that file alone.
TEST_F(UUDecodeTest, EveryFileOfTheTextComesOutAndANamedOneAlone) {
  TestKit::WriteFile(dir.file("several.uue"),
                     "Three files follow.\n"
                     "begin 644 one.txt\n&0V%T1&]G\n`\nend\n"
                     "not a file:\n"
                     "begin 644 bad.txt\nA0V%T1&]G\n`\nend\n"
                     "begin-base64 644 two.bin\nQUJD\n====\n"
                     "end of the second\n\n"
                     "begin 644 three.txt\n&1&]G0V%T\n`\nend\n");
  TUUDecode& every = Prepare("several.uue", "every");
  EXPECT_EQ(every.Extract(), 3);
  EXPECT_EQ(Count(E_UNSUPPORTED_METHOD), 1);
  EXPECT_TRUE(Tree(dir.file("every")) == (std::map<std::string, std::string>{
                                               {"one.txt", "CatDog"}, {"two.bin", "ABC"}, {"three.txt", "DogCat"}}));
  for (const std::string name : {"two.bin", "three.txt"}) {
    TUUDecode& one = Prepare("several.uue", "only-" + name);
    one.SetFileSpec({name});
    EXPECT_EQ(one.Extract(), 1) << name;
    EXPECT_EQ(Tree(dir.file("only-" + name)).size(), 1u) << name;
    EXPECT_TRUE(Tree(dir.file("only-" + name)).count(name)) << name;
    EXPECT_EQ(Count(E_UNSUPPORTED_METHOD), 0) << name;
  }
}

// A name that is a hard link to another file: the decoded file takes the
// name and the other file keeps its bytes.
TEST_F(UUDecodeTest, AHardLinkAtTheNameIsReplacedNotWrittenThrough) {
  MOFRA_REQUIRE_TOOL("uuencode");
  PeerToFile({"uuencode", "f.bin", "f.bin"}, dir.path(), "t.uue");
  TestKit::WriteFile(dir.file("victim"), "keep");
  std::filesystem::create_directories(dir.file("out"));
  std::filesystem::create_hard_link(dir.file("victim"), dir.file("out/f.bin"));
  TUUDecode& decoder = Prepare("t.uue", "out");
  decoder.OverwriteMode = omOverwrite;
  EXPECT_EQ(decoder.Extract(), 1);
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/f.bin")) == payload);
  EXPECT_EQ(TestKit::ReadFile(dir.file("victim")), "keep");
  EXPECT_EQ(Tree(dir.file("out")).size(), 1u);  // no temporary file left
}

}  // namespace
