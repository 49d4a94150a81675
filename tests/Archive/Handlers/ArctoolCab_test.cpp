// arctool add writing cabinets: peers test, list and extract what it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;
using EngineTest::Tree;

class ArctoolCabTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("work/top.txt"), EngineTest::Compressible(90000, 2));
    TestKit::WriteFile(dir.file("work/tree/noise.bin"), EngineTest::Noise(40000, 9));
    TestKit::WriteFile(dir.file("work/tree/deep/한글.txt"), "Korean\n");
    TestKit::WriteFile(dir.file("work/tree/empty.txt"), "");
  }
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.file("work"));
  }
  TestKit::TempDir dir;
};

TEST_P(ArctoolCabTest, AddedCabinetPassesThePeersAndExtractsToTheSources) {
  MOFRA_REQUIRE_TOOL("cabextract");
  MOFRA_REQUIRE_TOOL("gcab");
  const TestKit::ToolResult added = Arctool({"add", dir.file("new.cab"), "top.txt", "tree", "--method", GetParam()});
  ASSERT_EQ(added.exitCode, 0) << added.output;

  const TestKit::ToolResult tested = TestKit::RunTool({"cabextract", "-t", dir.file("new.cab")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_NE(tested.output.find("All done, no errors"), std::string::npos) << tested.output;

  const TestKit::ToolResult listed = TestKit::RunTool({"gcab", "-l", dir.file("new.cab")});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  for (const char* name : {"top.txt", "tree\\noise.bin", "tree\\deep\\한글.txt", "tree\\empty.txt"})
    EXPECT_NE(listed.output.find(name), std::string::npos) << name << "\n" << listed.output;

  EngineTest::RunPeer({"cabextract", "-q", "-d", dir.file("out"), dir.file("new.cab")}, dir.path());
  EXPECT_TRUE(Tree(dir.file("out")) == Tree(dir.file("work")));
}

INSTANTIATE_TEST_SUITE_P(Methods, ArctoolCabTest, ::testing::Values("store", "mszip"));

TEST_F(ArctoolCabTest, UnknownMethodAndMissingPathsAreNoSuccess) {
  EXPECT_EQ(Arctool({"add", dir.file("lzx.cab"), "top.txt", "--method", "lzx"}).exitCode, 2);
  EXPECT_FALSE(fs::exists(dir.file("lzx.cab")));
  EXPECT_EQ(Arctool({"add", dir.file("none.cab"), "missing.txt"}).exitCode, 1);
  EXPECT_FALSE(fs::exists(dir.file("none.cab")));
}

// A cabinet is written in one go and never changed: files from a folder
// outside the current one, which arctool adds in a run of their own, are
// not added over the files the first run wrote. They are named as not
// added, the run is no success, and the cabinet holds the others.
TEST_F(ArctoolCabTest, FilesOfASecondFolderAreRefusedAndTheFirstRunsFilesKept) {
  MOFRA_REQUIRE_TOOL("cabextract");
  TestKit::WriteFile(dir.file("beside.txt"), "beside");
  const TestKit::ToolResult added = Arctool({"add", dir.file("two.cab"), "../beside.txt", "top.txt"});
  EXPECT_EQ(added.exitCode, 1) << added.output;
  EXPECT_NE(added.output.find("cannot take the files of " + dir.file("work") + " as well"), std::string::npos)
      << added.output;
  const TestKit::ToolResult listed = TestKit::RunTool({"cabextract", "-l", "two.cab"}, dir.path());
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("| beside.txt"), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find("top.txt"), std::string::npos) << listed.output;
}

// A stored name has at most 255 bytes in a cabinet. A longer one (a path of
// Korean folders reaches that soon, three bytes a letter) fails on its own
// with a line that says the name is too long, and the cabinet made of the
// others stays readable by the peers.
TEST_F(ArctoolCabTest, NameLongerThanTheCabinetHoldsFailsAloneAndTheRestIsWritten) {
  MOFRA_REQUIRE_TOOL("cabextract");
  const std::string longest = "tree/" + std::string(250, 'a');  // 255 bytes stored
  const std::string tooLong = "long/" + std::string(251, 'b');  // 256 bytes stored
  std::string korean = "long";
  for (const char* letter : {"가", "나"}) {
    korean += '/';
    for (int i = 0; i < 40; ++i) korean += letter;
  }
  const std::string koreanFile = "다다다다다다다다다다다다다다다다다다다다다다다다다다다다다다.txt";
  korean += '/' + koreanFile;  // 341 bytes stored
  TestKit::WriteFile(dir.file("work/" + longest), "fits\n");
  TestKit::WriteFile(dir.file("work/" + tooLong), "does not fit\n");
  TestKit::WriteFile(dir.file("work/" + korean), "does not fit either\n");

  const TestKit::ToolResult added = Arctool({"add", dir.file("new.cab"), "top.txt", "tree", "long"});
  EXPECT_EQ(added.exitCode, 1) << added.output;
  for (const std::string& name : {std::string(251, 'b'), koreanFile})
    EXPECT_NE(added.output.find("<" + name + ">\t이름이 너무 길어 CAB 파일에 넣을 수 없습니다."), std::string::npos)
        << added.output;
  EXPECT_EQ(added.output.find("파일에 쓰는중 오류가 발생했습니다."), std::string::npos) << added.output;

  const TestKit::ToolResult tested = TestKit::RunTool({"cabextract", "-t", dir.file("new.cab")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EngineTest::RunPeer({"cabextract", "-q", "-d", dir.file("out"), dir.file("new.cab")}, dir.path());
  fs::remove_all(dir.file("work/long"));
  EXPECT_TRUE(Tree(dir.file("out")) == Tree(dir.file("work")));
}

// The cabinet library names the cabinet it writes by a folder and a name of
// at most 255 bytes each. A cabinet made in a folder deeper than that (three
// levels of Korean names, three bytes a letter) once failed with a bare write
// error, where a ZIP in the same folder was made; now it is made and the
// peers read it back.
TEST_F(ArctoolCabTest, CabinetIsMadeInAFolderDeeperThanTheLibraryNamesAFolder) {
  MOFRA_REQUIRE_TOOL("cabextract");
  std::string deep = dir.path();
  for (int level = 0; level < 3; ++level) deep += std::string("/") + "가나다라마바사아자차카타파하가나다라마바사아자차카타파하";
  ASSERT_GE(deep.size(), 256u);
  fs::create_directories(deep);
  const TestKit::ToolResult added = Arctool({"add", deep + "/새 압축.cab", "top.txt", "tree"});
  EXPECT_EQ(added.exitCode, 0) << added.output;
  const TestKit::ToolResult tested = TestKit::RunTool({"cabextract", "-t", deep + "/새 압축.cab"});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EngineTest::RunPeer({"cabextract", "-q", "-d", dir.file("out"), deep + "/새 압축.cab"}, dir.path());
  EXPECT_TRUE(Tree(dir.file("out")) == Tree(dir.file("work")));
  // Nothing but the cabinet is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1);
}

// A cabinet gcab made of hundreds of files in nested folders (Korean names,
// empty files, text and random bytes across many MSZIP blocks): arctool tests
// it clean and extracts what cabextract extracts.
TEST_F(ArctoolCabTest, PeerCabinetOfManyFilesExtractsAsCabextractDoes) {
  MOFRA_REQUIRE_TOOL("cabextract");
  MOFRA_REQUIRE_TOOL("gcab");
  std::vector<std::string> argv{"gcab", "-cz", dir.file("many.cab")};
  for (int i = 0; i < 300; ++i) {
    const std::string name = "폴더 " + std::to_string(i % 5) + "/sub" + std::to_string(i % 3) + "/파일 " +
                             std::to_string(i) + (i % 4 == 3 ? ".bin" : ".txt");
    const std::string data = i % 25 == 0   ? std::string()
                             : i % 4 == 3 ? EngineTest::Noise(1000 + i * 97, i)
                                          : EngineTest::Compressible(500 + i * 431, i);
    TestKit::WriteFile(dir.file("many/" + name), data);
    argv.push_back(name);
  }
  EngineTest::RunPeer(argv, dir.file("many"));

  const TestKit::ToolResult tested = Arctool({"test", dir.file("many.cab")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("many.cab"), "--dest", dir.file("ours")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EngineTest::RunPeer({"cabextract", "-q", "-d", dir.file("judge"), dir.file("many.cab")}, dir.path());
  EXPECT_TRUE(Tree(dir.file("ours")) == Tree(dir.file("judge")));
  EXPECT_TRUE(Tree(dir.file("ours")) == Tree(dir.file("many")));
}

// gcab marks a name with bytes above 127 as UTF-8 even when they are the
// CP949 bytes of a file named on a Korean system: those files come out
// under the Korean names arctool lists (in UTF-8, beside a name that is
// UTF-8 already), holding what cabextract tests whole; not under the CP949
// bytes that the list never showed.
TEST_F(ArctoolCabTest, KoreanNamesGcabMarkedAsUtf8ComeOutAsTheyAreListed) {
  MOFRA_REQUIRE_TOOL("cabextract");
  MOFRA_REQUIRE_TOOL("gcab");
  const std::string report = "\xba\xb8\xb0\xed\xbc\xad.txt";               // 보고서.txt in CP949
  const std::string minutes = "\xc7\xd1\xb1\xdb/\xc8\xb8\xc0\xc7.txt";     // 한글/회의.txt in CP949
  TestKit::WriteFile(dir.file("korean/" + report), "report\n");
  TestKit::WriteFile(dir.file("korean/" + minutes), "minutes\n");
  TestKit::WriteFile(dir.file("korean/예산.txt"), "budget\n");
  EngineTest::RunPeer({"gcab", "-c", dir.file("korean.cab"), report, minutes, "예산.txt"}, dir.file("korean"));
  EngineTest::RunPeer({"cabextract", "-t", dir.file("korean.cab")}, dir.path());

  const TestKit::ToolResult listed = Arctool({"list", dir.file("korean.cab")});
  EXPECT_NE(listed.output.find("보고서.txt\t"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("한글/회의.txt\t"), std::string::npos) << listed.output;
  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("korean.cab"), "--dest", dir.file("ours")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(Tree(dir.file("ours")), (std::map<std::string, std::string>{{"보고서.txt", "report\n"},
                                                                        {"한글", "/"},
                                                                        {"한글/회의.txt", "minutes\n"},
                                                                        {"예산.txt", "budget\n"}}));
}

// A cabinet's one folder counts its 32 KiB data blocks in 16 bits, so it
// holds just under 2 GiB: the file that would pass that is named and left
// out, and what was taken reads back whole (two sparse files of 1.2 GB once
// made a cabinet nothing could extract, with success said).
TEST(ArctoolCabLimits, AFilePastWhatTheCabinetCanCountIsNamedAndTheRestReadsBack) {
  MOFRA_REQUIRE_TOOL("cabextract");
  TestKit::TempDir dir;
  for (const char* name : {"docs/a.bin", "docs/b.bin"}) {
    TestKit::WriteFile(dir.file(name), "");
    fs::resize_file(dir.file(name), 1200ull * 1024 * 1024);
  }
  TestKit::WriteFile(dir.file("docs/c.txt"), "small\n");
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", dir.file("big.cab"), "docs"}, dir.path());
  EXPECT_EQ(added.exitCode, 1) << added.output;
  EXPECT_NE(added.output.find("<b.bin>"), std::string::npos) << added.output;
  EXPECT_NE(added.output.find("파일이 너무 커서 이 형식의 압축 파일에 넣을 수 없습니다."), std::string::npos) << added.output;
  const TestKit::ToolResult tested = TestKit::RunTool({"cabextract", "-t", dir.file("big.cab")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_NE(tested.output.find("docs/a.bin  OK"), std::string::npos) << tested.output;
  EXPECT_NE(tested.output.find("docs/c.txt  OK"), std::string::npos) << tested.output;
  EXPECT_EQ(tested.output.find("b.bin"), std::string::npos) << tested.output;
}

// A cabinet counts its files in 16 bits: a folder tree of more files than
// that once gave a cabinet every peer read as holding only the files past
// the wrap (66000 files read as 464), with success said. The files past the
// count are named and left out; the cabinet holds the others whole.
TEST(ArctoolCabLimits, FilesPastWhatTheCabinetCanCountAreNamedAndTheRestReadsBack) {
  MOFRA_REQUIRE_TOOL("cabextract");
  TestKit::TempDir dir;
  constexpr int kFiles = 65537;
  EngineTest::WriteNumberedFiles(dir.file("tree"), kFiles);
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", dir.file("many.cab"), "tree"}, dir.path());
  EXPECT_EQ(added.exitCode, 1) << added.output.substr(0, 2000);
  const std::string refusal = ">\t파일이 너무 많아 CAB 파일 하나에 넣을 수 없습니다.";
  std::vector<std::string> named;
  for (size_t at = added.output.find(refusal); at != std::string::npos; at = added.output.find(refusal, at + 1)) {
    const size_t start = added.output.rfind('<', at);
    named.push_back(added.output.substr(start + 1, at - start - 1));
  }
  EXPECT_EQ(named.size(), size_t{kFiles - 65535}) << added.output.substr(0, 2000);

  EngineTest::RunPeer({"cabextract", "-q", "-d", dir.file("out"), dir.file("many.cab")}, dir.path());
  std::map<std::string, std::string> expected = Tree(dir.file("tree"));
  for (const std::string& name : named) expected.erase(name);
  EXPECT_EQ(expected.size(), 65535u);
  EXPECT_TRUE(Tree(dir.file("out/tree")) == expected);
}

}  // namespace
