// arctool end to end over ARJ archives made at test time by Debian's arj:
// single archives and sets spread over volumes, with arj's own extraction as
// the judge; Korean names from Unix and from DOS hosts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

class ArctoolArjTest : public ::testing::Test {
 protected:
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  // arj itself extracts the archive into folder: the expected tree.
  std::map<std::string, std::string> ArjTree(const std::string& archive, const std::string& folder) {
    fs::create_directories(dir.file(folder));
    EngineTest::RunPeer({"arj", "x", "-v", "-y", dir.file(archive)}, dir.file(folder));
    return EngineTest::Tree(dir.file(folder));
  }
  // The names arctool lists, "/" as separator, sorted.
  std::vector<std::string> ListedNames(const std::string& archive) {
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    std::vector<std::string> names;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.find('\t') == std::string::npos) continue;
      std::string name = line.substr(0, line.find('\t'));
      std::replace(name.begin(), name.end(), '\\', '/');
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  TestKit::TempDir dir;
};

// An entry spread over three volumes comes out whole: each continuing piece
// is appended to the file this run began, without a replace question that
// nobody answers (arctool keeps existing files).
TEST_F(ArctoolArjTest, EntrySpreadOverVolumesExtractsWhole) {
  MOFRA_REQUIRE_TOOL("arj");
  const std::string big = EngineTest::Noise(3000000, 43);
  TestKit::WriteFile(dir.file("in/big.bin"), big);
  TestKit::WriteFile(dir.file("in/small.txt"), EngineTest::Compressible(20000, 3));
  EngineTest::RunPeer({"arj", "a", "-y", "-v1000000", "-m1", "../v.arj", "big.bin", "small.txt"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("v.a02")));

  const TestKit::ToolResult list = Arctool({"list", dir.file("v.arj")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("big.bin\t3000000\t"), std::string::npos) << list.output;

  const TestKit::ToolResult extract = Arctool({"extract", dir.file("v.arj"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/big.bin")) == big);
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == ArjTree("v.arj", "judge"));
  const TestKit::ToolResult test = Arctool({"test", dir.file("v.arj")});
  EXPECT_EQ(test.exitCode, 0) << test.output;
}

// arj ends a volume between two whole files when the next header would not
// fit: only the volume's main header says that the set goes on. Every file of
// every volume is listed, tested and extracted as arj itself extracts it.
TEST_F(ArctoolArjTest, VolumeEndingBetweenWholeFilesIsFollowedToTheNext) {
  MOFRA_REQUIRE_TOOL("arj");
  TestKit::WriteFile(dir.file("in/b.bin"), EngineTest::Noise(3000, 5));
  TestKit::WriteFile(dir.file("in/c.txt"), EngineTest::Compressible(70000, 6));
  // The size of a.bin that leaves too little room in the first volume for
  // b.bin's header: found by arj itself, since it depends on header sizes.
  bool betweenFiles = false;
  for (int size = 50900; size <= 51100 && !betweenFiles; size += 50) {
    TestKit::WriteFile(dir.file("in/a.bin"), EngineTest::Noise(size, 4));
    for (const char* old : {"v.arj", "v.a01", "v.a02"}) fs::remove(dir.file(old));
    EngineTest::RunPeer({"arj", "a", "-y", "-v52K", "-m0", "../v.arj", "a.bin", "b.bin", "c.txt"}, dir.file("in"));
    const std::string first = TestKit::RunTool({"arj", "l", dir.file("v.arj")}).output;
    betweenFiles = fs::exists(dir.file("v.a01")) && first.find("a.bin") != std::string::npos &&
                   first.find("b.bin") == std::string::npos;
  }
  ASSERT_TRUE(betweenFiles) << "arj split no set between two whole files";

  EXPECT_EQ(ListedNames("v.arj"), (std::vector<std::string>{"a.bin", "b.bin", "c.txt"}));
  const TestKit::ToolResult test = Arctool({"test", dir.file("v.arj")});
  EXPECT_EQ(test.exitCode, 0) << test.output;
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("v.arj"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  const auto judged = ArjTree("v.arj", "judge");
  EXPECT_EQ(judged.size(), 3u);
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == judged);
}

// A set whose first continuation volume is missing: list, test and extract
// stop there with one line that names the volume, and fail; the files of the
// first volume are extracted whole.
TEST_F(ArctoolArjTest, AMissingVolumeIsNamedAndFailsTheRun) {
  MOFRA_REQUIRE_TOOL("arj");
  for (int i = 1; i <= 8; ++i)
    TestKit::WriteFile(dir.file("in/f" + std::to_string(i) + ".bin"), EngineTest::Noise(30000, i));
  EngineTest::RunPeer({"arj", "a", "-y", "-v100K", "-m0", "../v.arj", "*"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("v.a02")));
  fs::remove(dir.file("v.a01"));
  const std::string line = "<v.a01>\t파일을 열 수 없습니다.";

  for (const char* command : {"list", "test"}) {
    const TestKit::ToolResult run = Arctool({command, dir.file("v.arj")});
    EXPECT_EQ(run.exitCode, 1) << command << ": " << run.output;
    EXPECT_EQ(TestKit::Occurrences(run.output, line), 1u) << command << ": " << run.output;
  }
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("v.arj"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_EQ(TestKit::Occurrences(extract.output, line), 1u) << extract.output;
  const auto out = EngineTest::Tree(dir.file("out"));
  EXPECT_FALSE(out.empty());
  EXPECT_LT(out.size(), 8u);
  for (const auto& [name, data] : out) EXPECT_EQ(data, TestKit::ReadFile(dir.file("in/" + name))) << name;
}

// A set copied from a system that ignores letter case may spell its volumes
// in capitals ("V.ARJ", "V.A01"): list, test and extract follow the volumes
// as they are spelled on disk, and the files come out as arj extracts them.
TEST_F(ArctoolArjTest, VolumesSpelledInCapitalsAreFollowed) {
  MOFRA_REQUIRE_TOOL("arj");
  for (int i = 1; i <= 6; ++i)
    TestKit::WriteFile(dir.file("in/f" + std::to_string(i) + ".bin"), EngineTest::Noise(30000, i));
  EngineTest::RunPeer({"arj", "a", "-y", "-v60K", "-m0", "../v.arj", "*"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("v.a02")));
  const auto judged = ArjTree("v.arj", "judge");
  ASSERT_EQ(judged.size(), 6u);
  const struct {
    const char* label;
    bool wholeName;  // the whole name in capitals, else its extension only
  } spellings[] = {{"V.ARJ", true}, {"v.ARJ", false}};
  for (const auto& spelling : spellings) {
    const std::string set = std::string("set-") + (spelling.wholeName ? "whole" : "ext");
    fs::create_directories(dir.file(set));
    for (const auto& volume : fs::directory_iterator(dir.path())) {
      const std::string name = volume.path().filename().string();
      if (name.rfind("v.", 0) != 0) continue;
      std::string spelled = name;
      std::transform(spelled.begin() + (spelling.wholeName ? 0 : 2), spelled.end(), spelled.begin() +
                     (spelling.wholeName ? 0 : 2), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      fs::copy_file(volume.path(), dir.file(set + "/" + spelled));
    }
    const std::string archive = set + "/" + spelling.label;
    ASSERT_TRUE(fs::exists(dir.file(archive))) << archive;
    EXPECT_EQ(ListedNames(archive).size(), 6u) << spelling.label;
    const TestKit::ToolResult test = Arctool({"test", dir.file(archive)});
    EXPECT_EQ(test.exitCode, 0) << spelling.label << ": " << test.output;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", dir.file(set + "-out")});
    EXPECT_EQ(extract.exitCode, 0) << spelling.label << ": " << extract.output;
    EXPECT_TRUE(EngineTest::Tree(dir.file(set + "-out")) == judged) << spelling.label;
  }
}

// A set opened at a later volume is read from that volume on: a file begun
// in a volume before it is said to be damaged and nothing of it is written,
// and test and extract fail; the files that begin in the opened volume or
// after it come out whole, also one that goes on over the next volumes.
TEST_F(ArctoolArjTest, ASetOpenedAtALaterVolumeWritesNoPieceOfAFileBegunBefore) {
  MOFRA_REQUIRE_TOOL("arj");
  const std::map<std::string, std::string> sources = {{"f1.bin", EngineTest::Noise(150000, 11)},
                                                      {"f2.txt", EngineTest::Compressible(30000, 12)},
                                                      {"f3.bin", EngineTest::Noise(250000, 13)},
                                                      {"f4.txt", EngineTest::Compressible(20000, 14)}};
  for (const auto& [name, data] : sources) TestKit::WriteFile(dir.file("in/" + name), data);
  // f1 goes from v.arj into v.a01, f3 from v.a01 over v.a02 and v.a03 into v.a04.
  EngineTest::RunPeer({"arj", "a", "-y", "-v100K", "-m1", "../v.arj", "f1.bin", "f2.txt", "f3.bin", "f4.txt"},
                      dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("v.a04")));
  const auto without = [&](std::vector<std::string> names) {
    auto expected = sources;
    for (const std::string& name : names) expected.erase(name);
    return expected;
  };
  const struct {
    std::string volume, begunBefore;
    std::map<std::string, std::string> whole;
  } cases[] = {{"v.a01", "f1.bin", without({"f1.bin"})}, {"v.a02", "f3.bin", without({"f1.bin", "f2.txt", "f3.bin"})}};
  for (const auto& [volume, begunBefore, whole] : cases) {
    SCOPED_TRACE(volume);
    const std::string line = "<" + begunBefore + ">\t손상된 파일입니다.";
    const std::string out = "out-" + volume;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(volume), "--dest", dir.file(out)});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_EQ(TestKit::Occurrences(extract.output, line), 1u) << extract.output;
    EXPECT_TRUE(EngineTest::Tree(dir.file(out)) == whole) << extract.output;
    const TestKit::ToolResult test = Arctool({"test", dir.file(volume)});
    EXPECT_EQ(test.exitCode, 1) << test.output;
    EXPECT_EQ(TestKit::Occurrences(test.output, line), 1u) << test.output;
  }
}

// arj on Unix stamps entries with Unix time: the listing and the extracted
// files carry the source's modification time.
TEST_F(ArctoolArjTest, UnixStampedEntriesKeepTheirDates) {
  MOFRA_REQUIRE_TOOL("arj");
  TestKit::WriteFile(dir.file("in/dated.txt"), "dated\n");
  const timespec times[2] = {{1262349296, 0}, {1262349296, 0}};  // 2010-01-01 12:34:56 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("in/dated.txt").c_str(), times, 0), 0);
  EngineTest::RunPeer({"arj", "a", "-y", "../d.arj", "dated.txt"}, dir.file("in"));
  const TestKit::ToolResult list = Arctool({"list", dir.file("d.arj")});
  EXPECT_NE(list.output.find("dated.txt\t6\t"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("2010-01-01 "), std::string::npos) << list.output;
  ASSERT_EQ(Arctool({"extract", dir.file("d.arj"), "--dest", dir.file("out")}).exitCode, 0);
  struct stat status {};
  ASSERT_EQ(::stat(dir.file("out/dated.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1262349296);
}

// arj on Linux stores names as they are on disk, in UTF-8, under the Unix
// host: they are listed and extracted as arj and lsar give them, in nested
// folders and over hundreds of entries.
TEST_F(ArctoolArjTest, NamesFromAUnixHostAreReadAsUtf8) {
  MOFRA_REQUIRE_TOOL("arj");
  MOFRA_REQUIRE_TOOL("lsar");
  std::vector<std::string> names = {"메모 1.txt", "체크.txt", "ünïcödé.txt", "plain.txt"};
  for (int i = 0; i < 300; ++i) {
    const std::string folder = i % 2 ? "문서/보고서 " : "사진/여름 휴가/";
    names.push_back(folder + std::to_string(i % 7) + "/파일 " + std::to_string(i) + ".txt");
  }
  for (const std::string& name : names) TestKit::WriteFile(dir.file("in/" + name), "data of " + name);
  std::sort(names.begin(), names.end());
  EngineTest::RunPeer({"arj", "a", "-y", "-r", "../k.arj", "*"}, dir.file("in"));

  std::istringstream peerLines(EngineTest::RunPeer({"lsar", dir.file("k.arj")}, dir.path()));
  std::vector<std::string> byLsar;
  for (std::string line; std::getline(peerLines, line);)
    if (line.find(": ARJ") == std::string::npos) byLsar.push_back(line);
  std::sort(byLsar.begin(), byLsar.end());
  EXPECT_EQ(byLsar, names);
  EXPECT_EQ(ListedNames("k.arj"), names);

  const TestKit::ToolResult extract = Arctool({"extract", dir.file("k.arj"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("in")));
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == ArjTree("k.arj", "judge"));
}

// Under a Unix host the access-mode field holds the file's mode: files of
// modes 0775 and 0666, whose bits look like the DOS folder bit, are listed
// as files, and stored empty folders are folders, not empty files.
TEST_F(ArctoolArjTest, UnixModesListFilesAsFilesAndFoldersAsFolders) {
  MOFRA_REQUIRE_TOOL("arj");
  const std::vector<std::pair<std::string, fs::perms>> files = {
      {"폴더/그룹 쓰기.txt", fs::perms(0775)}, {"폴더/모두 쓰기.txt", fs::perms(0666)},
      {"폴더/보통.txt", fs::perms(0644)}, {"실행.sh", fs::perms(0755)}};
  for (const auto& [name, mode] : files) {
    TestKit::WriteFile(dir.file("in/" + name), "data of " + name);
    fs::permissions(dir.file("in/" + name), mode);
  }
  EngineTest::RunPeer({"arj", "a", "-y", "-r", "../m.arj", "*"}, dir.file("in"));
  EXPECT_EQ(ListedNames("m.arj"),
            (std::vector<std::string>{"실행.sh", "폴더/그룹 쓰기.txt", "폴더/모두 쓰기.txt", "폴더/보통.txt"}));

  fs::create_directories(dir.file("empty/빈 폴더/안쪽"));
  fs::create_directories(dir.file("empty/비어 있음"));
  EngineTest::RunPeer({"arj", "a", "-y", "-r", "-hbd", "../e.arj", "*"}, dir.file("empty"));
  const TestKit::ToolResult list = Arctool({"list", dir.file("e.arj")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output.find('\t'), std::string::npos) << list.output;
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("e.arj"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(fs::is_directory(dir.file("out/빈 폴더/안쪽")));
  EXPECT_TRUE(fs::is_directory(dir.file("out/비어 있음")));
}

// A DOS host (arj -2d) keeps its names read in CP949, also "체크", whose
// CP949 bytes C3 BC C5 A9 are valid UTF-8 ("üũ"); arj extracts those bytes.
TEST_F(ArctoolArjTest, NamesFromADosHostStayCp949) {
  MOFRA_REQUIRE_TOOL("arj");
  const std::vector<std::pair<std::string, std::string>> names = {
      {"체크.txt", "\xC3\xBC\xC5\xA9.txt"}, {"한글/메모.txt", "\xC7\xD1\xB1\xDB/\xB8\xDE\xB8\xF0.txt"}};
  for (const auto& [name, bytes] : names) TestKit::WriteFile(dir.file("in/" + bytes), "data of " + name);
  EngineTest::RunPeer({"arj", "a", "-y", "-r", "-2d", "../d.arj", "*"}, dir.file("in"));

  EXPECT_EQ(ListedNames("d.arj"), (std::vector<std::string>{"체크.txt", "한글/메모.txt"}));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("d.arj"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  const auto byArj = ArjTree("d.arj", "judge");
  for (const auto& [name, bytes] : names) {
    EXPECT_EQ(TestKit::ReadFile(dir.file("out/" + name)), "data of " + name);
    EXPECT_TRUE(byArj.count(bytes) == 1 && byArj.at(bytes) == "data of " + name) << name;
  }
}

// A hard link stored by arj on Unix (file type 6, the linked file's name in
// an extended header) extracts as a copy of the file it links to, as arj
// extracts it, instead of failing as a version error.
TEST_F(ArctoolArjTest, HardLinksExtractAsCopiesOfTheirFile) {
  MOFRA_REQUIRE_TOOL("arj");
  TestKit::WriteFile(dir.file("in/d/file.txt"), "linked data\n");
  fs::create_hard_link(dir.file("in/d/file.txt"), dir.file("in/link.txt"));
  fs::create_hard_link(dir.file("in/d/file.txt"), dir.file("in/d/a_long_name_of_a_link_beside_its_file.txt"));
  EngineTest::RunPeer({"arj", "a", "-y", "../links.arj", "d/file.txt", "link.txt",
                       "d/a_long_name_of_a_link_beside_its_file.txt"},
                      dir.file("in"));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("links.arj"), "--dest", dir.file("ours")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_EQ(EngineTest::Tree(dir.file("ours")), ArjTree("links.arj", "peer"));
  EXPECT_EQ(TestKit::ReadFile(dir.file("ours/link.txt")), "linked data\n");
  EXPECT_EQ(Arctool({"test", dir.file("links.arj")}).exitCode, 0);
}


// arj garbles with the password's bytes as given: on Linux the UTF-8 bytes of
// a Korean password, on Korean DOS and Windows its CP949 bytes. The password
// typed in UTF-8 opens both, and a wrong one writes nothing over the file an
// entry would replace.
class ArctoolArjGarbleTest : public ArctoolArjTest {
 protected:
  const std::string text = EngineTest::Compressible(40000, 21);
  const std::string noise = EngineTest::Noise(30000, 22);
  // Garbles text.txt and noise.bin with the password bytes into name and
  // lets arj test it with the same bytes.
  void Garble(const std::string& name, const std::string& bytes, std::vector<std::string> options = {}) {
    TestKit::WriteFile(dir.file("in/text.txt"), text);
    TestKit::WriteFile(dir.file("in/noise.bin"), noise);
    std::vector<std::string> argv{"arj", "a", "-y", "-g" + bytes};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"../" + name, "text.txt", "noise.bin"});
    EngineTest::RunPeer(argv, dir.file("in"));
    EngineTest::RunPeer({"arj", "t", "-g" + bytes, dir.file(name)}, dir.path());
  }
  void ExpectExtractedWhole(const std::string& archive, const std::string& typed) {
    const std::string out = "out-" + archive;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", dir.file(out), "--password", typed});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/text.txt")) == text);
    EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/noise.bin")) == noise);
    const TestKit::ToolResult test = Arctool({"test", dir.file(archive), "--password", typed});
    EXPECT_EQ(test.exitCode, 0) << test.output;
  }
};

TEST_F(ArctoolArjGarbleTest, EveryByteFormOfThePasswordOpensItsArchive) {
  MOFRA_REQUIRE_TOOL("arj");
  const struct {
    std::string archive, garbledWith, typed;
  } cases[] = {{"ascii.arj", "secret", "secret"},
               {"utf8.arj", "비밀번호", "비밀번호"},
               {"cp949.arj", "\xBA\xF1\xB9\xD0\xB9\xF8\xC8\xA3", "비밀번호"},
               {"mixed.arj", "pw-한글", "pw-한글"}};
  for (const auto& [archive, garbledWith, typed] : cases) {
    SCOPED_TRACE(archive);
    Garble(archive, garbledWith);
    ExpectExtractedWhole(archive, typed);
  }
}

// An entry garbled with the UTF-8 bytes that goes on over volumes comes out
// whole: each continuing piece opens with the form that opened its start.
TEST_F(ArctoolArjGarbleTest, AKoreanPasswordOpensEntriesSpreadOverVolumes) {
  MOFRA_REQUIRE_TOOL("arj");
  Garble("v.arj", "비밀번호", {"-v10K", "-m1"});
  ASSERT_TRUE(fs::exists(dir.file("v.a02")));
  ExpectExtractedWhole("v.arj", "비밀번호");
}

TEST_F(ArctoolArjGarbleTest, AWrongKoreanPasswordFailsAndKeepsTheFilesThere) {
  MOFRA_REQUIRE_TOOL("arj");
  Garble("k.arj", "비밀번호");
  TestKit::WriteFile(dir.file("out/text.txt"), "kept");
  const TestKit::ToolResult extract =
      Arctool({"extract", dir.file("k.arj"), "--dest", dir.file("out"), "--password", "비밀번", "--overwrite"});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_EQ(EngineTest::Tree(dir.file("out")), (std::map<std::string, std::string>{{"text.txt", "kept"}}));
  // Garbling has no check: the line names the password as a cause, not
  // damage alone.
  EXPECT_NE(extract.output.find("<text.txt>\t패스워드가 일치하지 않거나 손상된 파일입니다."), std::string::npos)
      << extract.output;
  EXPECT_EQ(extract.output.find("\t손상된 파일입니다."), std::string::npos) << extract.output;
}

}  // namespace
