// arctool over ISO images made at test time by genisoimage or xorriso, or
// built record by record, with a peer's extraction as the judge: empty files
// and empty folders are listed and extracted with their dates like every
// other entry, and a file of several extents as one file. Images arctool
// writes come back whole from every reader, or name what they left out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <chrono>
#include <iterator>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "../Engine/EngineTestArchives.h"
#include "Archive/ISOReadLib/IsoImageKit.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

class ArctoolIsoTest : public ::testing::Test {
 protected:
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  // Each listed path with its size; a path listed twice fails.
  static std::map<std::string, std::string> ListedSizes(const std::string& output) {
    std::map<std::string, std::string> listed;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string size = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
      EXPECT_TRUE(listed.emplace(line.substr(0, tab), size).second) << line;
    }
    return listed;
  }
  // Extracts image with arctool, 7zz and bsdtar, each into a folder of its
  // own, and compares every tree with expected, bytes included.
  void ExpectEveryExtractionIs(const std::string& image, const std::string& expected) {
    const TestKit::ToolResult extract = Arctool({"extract", image, "--dest", dir.file("by arctool")});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_EQ(EngineTest::Tree(dir.file("by arctool")), EngineTest::Tree(expected));
    EngineTest::RunPeer({"7zz", "x", "-bd", "-y", "-o" + dir.file("by 7zz"), image}, dir.path());
    EXPECT_EQ(EngineTest::Tree(dir.file("by 7zz")), EngineTest::Tree(expected));
    fs::create_directories(dir.file("by bsdtar"));
    EngineTest::RunPeer({"bsdtar", "-xf", image}, dir.file("by bsdtar"));
    EXPECT_EQ(EngineTest::Tree(dir.file("by bsdtar")), EngineTest::Tree(expected));
  }
  // Writes the files (path under in/s -> bytes) and adds the folder s to t.iso.
  void AddFolderOf(const std::map<std::string, std::string>& files) {
    for (const auto& [name, data] : files) TestKit::WriteFile(dir.file("in/s/" + name), data);
    const TestKit::ToolResult added = Arctool({"add", dir.file("t.iso"), dir.file("in/s")});
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }
  static std::time_t ModifiedTime(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : 0;
  }
  TestKit::TempDir dir;
};

TEST_F(ArctoolIsoTest, EmptyFilesAndFoldersComeOutWithTheirDates) {
  MOFRA_REQUIRE_TOOL("genisoimage");
  MOFRA_REQUIRE_TOOL("bsdtar");
  for (int i = 0; i < 120; ++i)
    TestKit::WriteFile(dir.file("in/폴더 " + std::to_string(i % 4) + "/sub/file" + std::to_string(i) + ".txt"),
                       EngineTest::Compressible(100 + i * 37, i));
  TestKit::WriteFile(dir.file("in/zero.txt"), "");
  TestKit::WriteFile(dir.file("in/폴더 1/빈 파일.txt"), "");
  fs::create_directories(dir.file("in/empty folder"));
  const timespec times[2] = {{1433664550, 0}, {1433664550, 0}};  // 2015-06-07 08:09:10 UTC
  for (const char* path : {"in/zero.txt", "in/empty folder"})
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(path).c_str(), times, 0), 0);
  EngineTest::RunPeer({"genisoimage", "-quiet", "-J", "-R", "-o", "t.iso", "in"}, dir.path());

  const TestKit::ToolResult list = Arctool({"list", dir.file("t.iso")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("zero.txt\t0\t"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("폴더 1/빈 파일.txt\t0\t"), std::string::npos) << list.output;
  EXPECT_EQ(list.output.find("1899-12-30"), std::string::npos) << list.output;

  const TestKit::ToolResult extract = Arctool({"extract", dir.file("t.iso"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  fs::create_directories(dir.file("judge"));
  EngineTest::RunPeer({"bsdtar", "-xf", dir.file("t.iso")}, dir.file("judge"));
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("in")));
  EXPECT_EQ(ModifiedTime(dir.file("out/zero.txt")), 1433664550);
  EXPECT_EQ(ModifiedTime(dir.file("out/empty folder")), 1433664550);
}

// Files of several megabytes among small ones, in nested Korean folders,
// extracted over a destination that already holds some of their names: a
// file there is replaced, a link there is replaced without writing through
// it, and every file comes out as 7zz extracts it, with the date its source
// had and the mode of a new file.
TEST_F(ArctoolIsoTest, ExtractionReplacesWhatIsThereAndMatchesThePeerByteForByte) {
  MOFRA_REQUIRE_TOOL("xorriso");
  MOFRA_REQUIRE_TOOL("7zz");
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "폴더 " + std::to_string(i % 5) + "/하위 " + std::to_string(i % 3) + "/파일 " +
                             std::to_string(i) + (i % 50 == 7 ? ".big" : ".txt");
    // A few files of megabytes, every 2048-byte sector of them different.
    std::string data = EngineTest::Compressible(i % 50 == 7 ? (3 << 20) + 4097 * i : 31 * i, i);
    for (size_t at = 0; at < data.size(); at += 2048) data[at] = char(at / 2048 + i);
    TestKit::WriteFile(dir.file("in/" + name), data);
    names.push_back(name);
  }
  const std::time_t modified = 1433664550;  // 2015-06-07 08:09:10 UTC
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  for (const std::string& name : names) ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("in/" + name).c_str(), times, 0), 0);
  EngineTest::RunPeer({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", "t.iso", "in"}, dir.path());

  // A file of an entry's name, and a link (to a file inside the destination)
  // at another's.
  TestKit::WriteFile(dir.file("out/" + names[0]), "an older file of that name");
  TestKit::WriteFile(dir.file("out/linked.txt"), "keep");
  fs::create_directories(fs::path(dir.file("out/" + names[7])).parent_path());
  fs::create_symlink(dir.file("out/linked.txt"), dir.file("out/" + names[7]));
  const TestKit::ToolResult extract =
      Arctool({"extract", dir.file("t.iso"), "--dest", dir.file("out"), "--overwrite"});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/linked.txt")), "keep");
  EXPECT_FALSE(fs::is_symlink(dir.file("out/" + names[7])));
  fs::remove(dir.file("out/linked.txt"));
  EngineTest::RunPeer({"7zz", "x", "-bd", "-y", "-o" + dir.file("judge"), dir.file("t.iso")}, dir.path());
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("in")));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t newFileMode = 0666 & ~mask;
  for (const std::string& name : names) {
    struct stat status {};
    ASSERT_EQ(::lstat(dir.file("out/" + name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_mtime, modified) << name;
    EXPECT_EQ(status.st_mode & 07777, newFileMode) << name;
  }
}

// An image extracted over a folder that already holds files named as two of
// its entries: without --overwrite those files stay as the user had them and the
// other entries come out; with it every file is the image's, as 7zz
// extracts it.
TEST_F(ArctoolIsoTest, ExtractionKeepsTheFilesThereUnlessToldToOverwrite) {
  MOFRA_REQUIRE_TOOL("xorriso");
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(dir.file("in/문서/보고서.txt"), EngineTest::Compressible(5000, 1));
  TestKit::WriteFile(dir.file("in/문서/표.csv"), EngineTest::Compressible(7000, 2));
  TestKit::WriteFile(dir.file("in/사진.bin"), EngineTest::Compressible(9000, 3));
  EngineTest::RunPeer({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", "t.iso", "in"}, dir.path());
  const std::string dest = dir.file("받은 파일");
  TestKit::WriteFile(dest + "/문서/보고서.txt", "the user's report");
  TestKit::WriteFile(dest + "/사진.bin", "the user's photo");

  const TestKit::ToolResult kept = Arctool({"extract", dir.file("t.iso"), "--dest", dest});
  EXPECT_EQ(kept.exitCode, 0) << kept.output;
  EXPECT_EQ(TestKit::ReadFile(dest + "/문서/보고서.txt"), "the user's report");
  EXPECT_EQ(TestKit::ReadFile(dest + "/사진.bin"), "the user's photo");
  EXPECT_TRUE(TestKit::ReadFile(dest + "/문서/표.csv") == TestKit::ReadFile(dir.file("in/문서/표.csv")));
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dest), fs::recursive_directory_iterator()), 4);

  const TestKit::ToolResult replaced = Arctool({"extract", dir.file("t.iso"), "--dest", dest, "--overwrite"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.output;
  EngineTest::RunPeer({"7zz", "x", "-bd", "-y", "-o" + dir.file("judge"), dir.file("t.iso")}, dir.path());
  EXPECT_TRUE(EngineTest::Tree(dest) == EngineTest::Tree(dir.file("judge")));
}

// Folders whose records fill several sectors (long Korean names), listed
// from images of both peer makers: every file once with its size, every
// empty folder once, nothing else.
TEST_F(ArctoolIsoTest, FoldersOfManySectorsListEveryEntryOnce) {
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string name = (i % 2 == 0 ? "큰 폴더/" : "큰 폴더/안쪽/") + std::string(20, 'n') + "_한글_이름_" +
                             std::to_string(1000 + i) + ".txt";
    TestKit::WriteFile(dir.file("in/" + name), std::string(size_t(i * 13), char('a' + i % 26)));
    expected[name] = std::to_string(i * 13);
  }
  fs::create_directories(dir.file("in/빈 폴더"));
  expected["빈 폴더/"] = "0";
  for (const char* maker : {"genisoimage", "xorriso"}) {
    if (!TestKit::HaveTool(maker)) continue;
    SCOPED_TRACE(maker);
    std::vector<std::string> argv = {maker, "-quiet", "-J", "-joliet-long", "-R", "-o", "t.iso", "in"};
    if (std::string(maker) == "xorriso") argv.insert(argv.begin() + 1, {"-as", "mkisofs"});
    fs::remove(dir.file("t.iso"));
    EngineTest::RunPeer(argv, dir.path());
    const TestKit::ToolResult list = Arctool({"list", dir.file("t.iso")});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(ListedSizes(list.output), expected);
  }
}

// A file stored in several extents (as files past 4 GiB are) lists as one
// entry of their summed size and comes out whole, as 7zz extracts it; a file
// whose records end before its last extent is named as failed and leaves
// nothing behind, and the run ends with a failure.
TEST_F(ArctoolIsoTest, FileOfSeveralExtentsListsOnceAndComesOutWhole) {
  const std::string first = EngineTest::Noise(3 * 2048, 1), last = EngineTest::Noise(777, 2);
  const uint32_t at = IsoKit::kFirstDataSector;
  IsoKit::Builder built = IsoKit::ImageWithRoots({{{"BIG.BIN", at + 1, 3 * 2048, 0x80},
                                                   {"BIG.BIN", at, 777, 0},
                                                   {"CUT.BIN", at + 4, 2048, 0x80},
                                                   {"NEXT.TXT", at + 5, 4, 0}}},
                                                 true);
  built.Put(at, last);
  built.Put(at + 1, first);
  built.Put(at + 4, std::string(2048, 'c'));
  built.Put(at + 5, "next");
  TestKit::WriteFile(dir.file("t.iso"), built.Bytes());

  const TestKit::ToolResult list = Arctool({"list", dir.file("t.iso")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(ListedSizes(list.output),
            (std::map<std::string, std::string>{{"BIG.BIN", "6921"}, {"CUT.BIN", "2048"}, {"NEXT.TXT", "4"}}));

  const TestKit::ToolResult extract = Arctool({"extract", dir.file("t.iso"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_NE(extract.output.find("CUT.BIN"), std::string::npos) << extract.output;
  EXPECT_FALSE(fs::exists(dir.file("out/CUT.BIN")));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/BIG.BIN")) == first + last);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/NEXT.TXT")), "next");
  if (!TestKit::HaveTool("7zz")) return;
  const TestKit::ToolResult judged =
      TestKit::RunTool({"7zz", "x", "-bd", "-y", "-o" + dir.file("judge"), dir.file("t.iso"), "BIG.BIN"});
  ASSERT_EQ(judged.exitCode, 0) << judged.output;
  EXPECT_TRUE(TestKit::ReadFile(dir.file("judge/BIG.BIN")) == first + last);
}

// An image with the long ISO names of an enhanced descriptor (alone, or
// written after a Joliet one) shows them as they were given, in 8-bit text
// and not read as Joliet's UCS-2, and every file comes out under its own
// name, as the peers extract it.
TEST_F(ArctoolIsoTest, LongIsoNamesOfAnEnhancedDescriptorComeOutAsGiven) {
  MOFRA_REQUIRE_TOOL("xorriso");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("in/폴더/한글 이름.txt"), "한글");
  TestKit::WriteFile(dir.file("in/Mixed Case name.Txt"), "mixed");
  TestKit::WriteFile(dir.file("in/빈 파일.txt"), "");
  const std::vector<std::vector<std::string>> makers = {{"-iso-level", "4"}, {"-iso-level", "4", "-J"}};
  for (const std::vector<std::string>& options : makers) {
    SCOPED_TRACE(options.back());
    fs::remove_all(dir.file("t.iso"));
    for (const char* judged : {"by arctool", "by 7zz", "by bsdtar"}) fs::remove_all(dir.file(judged));
    std::vector<std::string> make = {"xorriso", "-as", "mkisofs", "-quiet", "-o", "t.iso"};
    make.insert(make.end(), options.begin(), options.end());
    make.push_back("in");
    EngineTest::RunPeer(make, dir.path());
    const TestKit::ToolResult list = Arctool({"list", dir.file("t.iso")});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(ListedSizes(list.output), (std::map<std::string, std::string>{{"Mixed Case name.Txt", "5"},
                                                                            {"빈 파일.txt", "0"},
                                                                            {"폴더/한글 이름.txt", "6"}}));
    ExpectEveryExtractionIs(dir.file("t.iso"), dir.file("in"));
  }
}

// Images of a user's tree with Rock Ridge names and no Joliet tree, as both
// peer makers write them with and without options: every name comes out
// whole (Korean, mixed case, without an extension, longer than a record
// holds), with the folders nested past eight levels where they were, and
// bsdtar extracts the same. genisoimage moves the deepest folders to a
// folder of its own and links them back; that folder stays, empty, as
// xorriso shows it.
TEST_F(ArctoolIsoTest, RockRidgeNamesComeOutWhereTheImageHasNoJolietTree) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  std::string deep = "in/깊은 폴더";
  for (int level = 1; level <= 10; ++level) deep += "/level " + std::to_string(level);
  TestKit::WriteFile(dir.file(deep + "/맨 아래.txt"), EngineTest::Compressible(3000, 1));
  for (int i = 0; i < 40; ++i)
    TestKit::WriteFile(dir.file("in/문서 " + std::to_string(i % 3) + "/파일 " + std::to_string(i) + ".txt"),
                       EngineTest::Compressible(100 + 211 * i, i));
  TestKit::WriteFile(dir.file("in/" + std::string(200, 'n') + ".name"), "a name longer than a record holds");
  TestKit::WriteFile(dir.file("in/README"), "readme");
  TestKit::WriteFile(dir.file("in/Mixed.Case.tar.gz"), "mixed");
  TestKit::WriteFile(dir.file("in/빈 파일.txt"), "");
  fs::create_directories(dir.file("in/빈 폴더"));
  struct Maker {
    std::vector<std::string> argv;
    bool movesDeepFolders;
  };
  const Maker makers[] = {
      {{"xorriso", "-outdev", "t.iso", "-map", "in", "/", "-commit"}, false},
      {{"xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", "t.iso", "in"}, false},
      {{"xorriso", "-as", "mkisofs", "-quiet", "-r", "-iso-level", "3", "-o", "t.iso", "in"}, false},
      {{"genisoimage", "-quiet", "-R", "-input-charset", "utf-8", "-o", "t.iso", "in"}, true},
      {{"genisoimage", "-quiet", "-r", "-D", "-input-charset", "utf-8", "-o", "t.iso", "in"}, false},
  };
  for (const Maker& maker : makers) {
    if (!TestKit::HaveTool(maker.argv[0])) continue;
    SCOPED_TRACE(maker.argv[0] + " " + maker.argv[2] + " " + maker.argv[3]);
    for (const char* made : {"t.iso", "out", "judge"}) fs::remove_all(dir.file(made));
    EngineTest::RunPeer(maker.argv, dir.path());
    const TestKit::ToolResult extract = Arctool({"extract", dir.file("t.iso"), "--dest", dir.file("out")});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    std::map<std::string, std::string> expected = EngineTest::Tree(dir.file("in"));
    fs::create_directories(dir.file("judge"));
    EngineTest::RunPeer({"bsdtar", "-xf", dir.file("t.iso")}, dir.file("judge"));
    EXPECT_TRUE(EngineTest::Tree(dir.file("judge")) == expected);
    if (maker.movesDeepFolders) expected["rr_moved"] = "/";
    EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == expected);
  }
}

// Symbolic links (to a file, to a folder, leading nowhere or out of the
// destination) and a FIFO of an image with Rock Ridge entries: each one
// bsdtar lists as a link or FIFO is named as left out (with "/" between
// folders, as bsdtar names it) and the run fails,
// no empty file stands in its place, and the files come out whole.
TEST_F(ArctoolIsoTest, LinksAndFifosOfARockRidgeImageAreNamedAsLeftOut) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("in/문서.txt"), EngineTest::Compressible(5000, 1));
  TestKit::WriteFile(dir.file("in/폴더/안.txt"), "inside");
  fs::create_symlink("문서.txt", dir.file("in/문서 링크.txt"));
  fs::create_symlink("폴더", dir.file("in/폴더 링크"));
  fs::create_symlink("안.txt", dir.file("in/폴더/안 링크"));
  fs::create_symlink("없는 파일", dir.file("in/끊긴 링크"));
  fs::create_symlink("../../../etc/passwd", dir.file("in/바깥 링크"));
  ASSERT_EQ(::mkfifo(dir.file("in/fifo").c_str(), 0644), 0);
  const std::vector<std::vector<std::string>> makers = {
      {"xorriso", "-outdev", "t.iso", "-map", "in", "/", "-commit"},
      {"genisoimage", "-quiet", "-R", "-input-charset", "utf-8", "-o", "t.iso", "in"},
  };
  for (const std::vector<std::string>& maker : makers) {
    if (!TestKit::HaveTool(maker[0])) continue;
    SCOPED_TRACE(maker[0]);
    for (const char* made : {"t.iso", "out"}) fs::remove_all(dir.file(made));
    EngineTest::RunPeer(maker, dir.path());
    const std::string listing = EngineTest::RunPeer({"bsdtar", "-tvf", dir.file("t.iso")}, dir.path());
    std::istringstream lines(listing);
    int special = 0;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file("t.iso"), "--dest", dir.file("out")});
    EXPECT_NE(extract.exitCode, 0) << extract.output;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || (line[0] != 'l' && line[0] != 'p')) continue;
      ++special;
      // "name -> target" after the date.
      std::string name = line.substr(line.find(':') + 4);
      name = name.substr(0, name.find(" -> "));
      EXPECT_NE(extract.output.find("<" + name + ">\t압축 풀기를 할 수 없습니다."), std::string::npos)
          << name << "\n" << extract.output;
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("out/" + name)))) << name;
    }
    EXPECT_EQ(special, 6) << listing;
    EXPECT_TRUE(EngineTest::Tree(dir.file("out")) ==
                (std::map<std::string, std::string>{{"문서.txt", TestKit::ReadFile(dir.file("in/문서.txt"))},
                                                    {"폴더", "/"},
                                                    {"폴더/안.txt", "inside"}}));
  }
}

// Images with a Joliet tree beside Rock Ridge entries, as the peer makers'
// usual switches write them: every name comes out whole, as bsdtar gives it
// (the Joliet tree cuts a long one, extension and all), and a symbolic link
// is named as left out instead of coming out as the empty file a Joliet tree
// shows in its place.
TEST_F(ArctoolIsoTest, RockRidgeNamesWinOverTheJolietTreeBesideThem) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  const std::string longName = "아주 긴 이름의 보고서 " + std::string(90, 'x') + ".txt";
  const std::map<std::string, std::string> files{{longName, "long"},
                                                 {"문서/짧은 이름.txt", EngineTest::Compressible(5000, 2)},
                                                 {"문서/" + std::string(70, 'y') + ".tar.gz", "gz"}};
  for (const auto& [name, data] : files) TestKit::WriteFile(dir.file("in/" + name), data);
  fs::create_symlink("문서/짧은 이름.txt", dir.file("in/링크.txt"));
  const std::vector<std::vector<std::string>> makers = {
      {"genisoimage", "-quiet", "-J", "-R", "-input-charset", "utf-8", "-o", "t.iso", "in"},
      {"genisoimage", "-quiet", "-J", "-joliet-long", "-r", "-input-charset", "utf-8", "-o", "t.iso", "in"},
      {"genisoimage", "-quiet", "-J", "-R", "-udf", "-input-charset", "utf-8", "-o", "t.iso", "in"},
      {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", "t.iso", "in"},
      {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-r", "-o", "t.iso", "in"},
  };
  for (const std::vector<std::string>& maker : makers) {
    if (!TestKit::HaveTool(maker[0])) continue;
    SCOPED_TRACE(maker[0] + " " + maker[3] + " " + maker[4] + " " + maker[5]);
    for (const char* made : {"t.iso", "out", "judge"}) fs::remove_all(dir.file(made));
    EngineTest::RunPeer(maker, dir.path());
    const TestKit::ToolResult list = Arctool({"list", dir.file("t.iso")});
    EXPECT_NE(list.output.find(longName + "\t4\t"), std::string::npos) << list.output;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file("t.iso"), "--dest", dir.file("out")});
    EXPECT_NE(extract.exitCode, 0) << extract.output;
    EXPECT_NE(extract.output.find("<링크.txt>\t압축 풀기를 할 수 없습니다."), std::string::npos) << extract.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("out/링크.txt"))));
    fs::create_directories(dir.file("judge"));
    EngineTest::RunPeer({"bsdtar", "-xf", dir.file("t.iso")}, dir.file("judge"));
    ASSERT_TRUE(fs::is_symlink(dir.file("judge/링크.txt")));
    fs::remove(dir.file("judge/링크.txt"));
    EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
    std::map<std::string, std::string> expected{{"문서", "/"}};
    expected.insert(files.begin(), files.end());
    EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == expected);
  }
}

// Files of an image with Rock Ridge entries come out with the permission
// bits the entries give, as bsdtar gives them: a private file stays
// private, a script stays runnable, and a tree the maker made readable to
// everyone comes out so. A Joliet tree beside them changes nothing.
TEST_F(ArctoolIsoTest, FilesKeepThePermissionBitsOfTheirRockRidgeEntries) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  const std::map<std::string, mode_t> modes{
      {"비밀.txt", 0600}, {"script.sh", 0755}, {"폴더/group.txt", 0640}, {"폴더/보통.txt", 0644}};
  for (const auto& [name, mode] : modes) {
    TestKit::WriteFile(dir.file("in/" + name), "data of " + name);
    ASSERT_EQ(::chmod(dir.file("in/" + name).c_str(), mode), 0);
  }
  const std::vector<std::vector<std::string>> makers = {
      {"xorriso", "-outdev", "t.iso", "-map", "in", "/", "-commit"},
      {"genisoimage", "-quiet", "-R", "-input-charset", "utf-8", "-o", "t.iso", "in"},
      {"genisoimage", "-quiet", "-J", "-R", "-input-charset", "utf-8", "-o", "t.iso", "in"},
      {"genisoimage", "-quiet", "-J", "-r", "-input-charset", "utf-8", "-o", "t.iso", "in"},
      {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", "t.iso", "in"},
  };
  const auto modeOf = [](const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : ~mode_t{0};
  };
  for (const std::vector<std::string>& maker : makers) {
    if (!TestKit::HaveTool(maker[0])) continue;
    SCOPED_TRACE(maker[0] + " " + maker[2] + " " + maker[3]);
    for (const char* made : {"t.iso", "out", "judge"}) fs::remove_all(dir.file(made));
    EngineTest::RunPeer(maker, dir.path());
    const TestKit::ToolResult extract = Arctool({"extract", dir.file("t.iso"), "--dest", dir.file("out")});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    fs::create_directories(dir.file("judge"));
    EngineTest::RunPeer({"bsdtar", "-xf", dir.file("t.iso")}, dir.file("judge"));
    for (const auto& [name, mode] : modes) {
      EXPECT_EQ(modeOf(dir.file("out/" + name)), modeOf(dir.file("judge/" + name))) << name;
      // -r gives every file read bits for all and takes write bits away.
      if (maker[3] != "-r") {
        EXPECT_EQ(modeOf(dir.file("out/" + name)), mode) << name;
      }
    }
  }
}

// A Joliet descriptor whose tree holds nothing: the primary tree is read.
TEST_F(ArctoolIsoTest, ImageWithAnEmptyJolietTreeShowsItsPrimaryTree) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string image = fixtures + "/iso/clamav/iso_no_joliet.logo.iso";
  const TestKit::ToolResult list = Arctool({"list", image});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output.rfind("EICAR.PNG\t25476\t", 0), 0u) << list.output;
  ASSERT_EQ(Arctool({"extract", image, "--dest", dir.file("out")}).exitCode, 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/EICAR.PNG")).size(), 25476u);
}

// Names of up to 103 characters, the longest other image makers write, are
// stored whole and come back whole from every reader; a longer file or
// folder name is left out with everything below it and named in an error
// line by its path from the source on, and the run fails.
TEST_F(ArctoolIsoTest, AddingNamesWhatTheImageCannotHoldAndKeepsTheRestWhole) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  const std::string longest = std::string(99, 'n') + ".txt", tooLong = std::string(100, 'm') + ".txt";
  const std::string longestFolder(103, 'd'), tooLongFolder(104, 'e');
  TestKit::WriteFile(dir.file("in/s/short.txt"), "short");
  TestKit::WriteFile(dir.file("in/s/" + longest), "longest");
  TestKit::WriteFile(dir.file("in/s/" + longestFolder + "/inner.txt"), "inner");
  TestKit::WriteFile(dir.file("in/s/" + tooLong), "too long");
  TestKit::WriteFile(dir.file("in/s/" + tooLongFolder + "/below.txt"), "below a long name");

  const TestKit::ToolResult added = Arctool({"add", dir.file("t.iso"), dir.file("in/s")});
  EXPECT_EQ(added.exitCode, 1) << added.output;
  for (const std::string& name : {tooLong, tooLongFolder})
    EXPECT_NE(added.output.find("<s/" + name + ">\t이름이 너무 길어"), std::string::npos) << added.output;
  EXPECT_EQ(added.output.find("below.txt"), std::string::npos) << "the folder is named, not each file below it";

  fs::remove(dir.file("in/s/" + tooLong));
  fs::remove_all(dir.file("in/s/" + tooLongFolder));
  ExpectEveryExtractionIs(dir.file("t.iso"), dir.file("in"));
}

// Files and folders whose names differ only in letter case are all stored,
// each with its own name and content.
TEST_F(ArctoolIsoTest, NamesDifferingOnlyInCaseAreAllStored) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("in/s/Notes.txt"), "Notes");
  TestKit::WriteFile(dir.file("in/s/notes.txt"), "notes");
  TestKit::WriteFile(dir.file("in/s/NOTES.TXT"), "NOTES");
  TestKit::WriteFile(dir.file("in/s/Docs/one.txt"), "one");
  TestKit::WriteFile(dir.file("in/s/docs/two.txt"), "two");
  TestKit::WriteFile(dir.file("in/s/docs/Sub/x.txt"), "Sub");
  TestKit::WriteFile(dir.file("in/s/docs/sub/x.txt"), "sub");
  const TestKit::ToolResult added = Arctool({"add", dir.file("t.iso"), dir.file("in/s")});
  EXPECT_EQ(added.exitCode, 0) << added.output;
  ExpectEveryExtractionIs(dir.file("t.iso"), dir.file("in"));
}

// A name without an extension comes back as it was, from arctool's listing
// and from every reader: no "." is added to it.
TEST_F(ArctoolIsoTest, NamesWithoutAnExtensionComeBackUnchanged) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("in/s/README"), "read me");
  TestKit::WriteFile(dir.file("in/s/bin/run"), "#!/bin/sh\n");
  TestKit::WriteFile(dir.file("in/s/Makefile"), "all:\n");
  const TestKit::ToolResult added = Arctool({"add", dir.file("t.iso"), dir.file("in/s")});
  EXPECT_EQ(added.exitCode, 0) << added.output;
  const TestKit::ToolResult list = Arctool({"list", dir.file("t.iso")});
  EXPECT_EQ(ListedSizes(list.output),
            (std::map<std::string, std::string>{{"s/Makefile", "5"}, {"s/README", "7"}, {"s/bin/run", "10"}}));
  ExpectEveryExtractionIs(dir.file("t.iso"), dir.file("in"));
}

// A file and a folder of one name from two sources cannot both be held: the
// later one is named, and the earlier one stays whole.
TEST_F(ArctoolIsoTest, AFolderNamedAsAFileBesideItIsNamedAndLeftOut) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("a/s/tool"), "a file");
  TestKit::WriteFile(dir.file("b/s/tool/inside.txt"), "in a folder");
  const TestKit::ToolResult added = Arctool({"add", dir.file("t.iso"), dir.file("a/s"), dir.file("b/s")});
  EXPECT_EQ(added.exitCode, 1) << added.output;
  EXPECT_NE(added.output.find("<s/tool>\t같은 이름이"), std::string::npos) << added.output;
  ExpectEveryExtractionIs(dir.file("t.iso"), dir.file("a"));
}

// A tree of more folders than an image holds (19,999 besides its root) is
// not cut short in silence: the run fails naming the limit, and no image,
// not even a partial one, is left.
TEST_F(ArctoolIsoTest, MoreFoldersThanAnImageHoldsFailsAndWritesNoImage) {
  // s, 200 folders in it and 99 in each of those: 20,001 folders.
  for (int i = 0; i < 200; ++i)
    for (int j = 0; j < 99; ++j) fs::create_directories(dir.file("in/s/d" + std::to_string(i) + "/e" + std::to_string(j)));
  TestKit::WriteFile(dir.file("in/s/zz_last.txt"), "last");
  fs::create_directories(dir.file("out"));
  const TestKit::ToolResult added = Arctool({"add", dir.file("out/t.iso"), dir.file("in/s")});
  EXPECT_NE(added.exitCode, 0) << added.output;
  EXPECT_NE(added.output.find("<t.iso>\t폴더가 19999개를 넘어 이미지를 만들 수 없습니다."), std::string::npos)
      << added.output;
  EXPECT_TRUE(fs::is_empty(dir.file("out"))) << "neither the image nor a temporary file of it";
}

// An image that does not fit on its file system fails saying the disk is
// full, in the program's words, and leaves nothing there.
TEST_F(ArctoolIsoTest, AFullDiskFailsTheImageSayingSoAndLeavesNothing) {
  MOFRA_REQUIRE_TOOL("unshare");
  TestKit::WriteFile(dir.file("in/s/big.bin"), EngineTest::Noise(600000, 5));
  fs::create_directories(dir.file("small"));
  // A private mount namespace holds a small file system for the image.
  const std::optional<TestKit::ToolResult> run = TestKit::RunOnSmallFileSystem(
      dir.file("small"), "256k", "\"$2\" add \"$1/t.iso\" \"$3\" 2>&1; echo \"exit $?\"; ls -A \"$1\"\n",
      {ARCTOOL_PATH, dir.file("in/s")});
  if (!run) GTEST_SKIP() << "no small file system can be mounted here";
  ASSERT_EQ(run->exitCode, 0) << run->output;
  EXPECT_NE(run->output.find("<t.iso>\t디스크가 꽉 찾습니다.\n"), std::string::npos) << run->output;
  EXPECT_EQ(run->output.find("cannot"), std::string::npos) << run->output;
  EXPECT_EQ(run->output.substr(run->output.rfind("exit ")), "exit 2\n") << "something was left: " << run->output;
}

// A folder whose name holds a "\" (a name of its own here) stays apart from
// the folder that name would spell as a path, and the image names it as it
// names such a file: every reader gives each file back from its own folder.
TEST_F(ArctoolIsoTest, AFolderWithABackslashInItsNameStaysApart) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("in/s/x/y/f.txt"), "real");
  TestKit::WriteFile(dir.file("in/s/x\\y/f.txt"), "backslash");
  TestKit::WriteFile(dir.file("in/s/x\\y/g.txt"), "other");
  TestKit::WriteFile(dir.file("in/s/back\\slash.txt"), "a file");
  const TestKit::ToolResult added = Arctool({"add", dir.file("t.iso"), dir.file("in/s")});
  EXPECT_EQ(added.exitCode, 0) << added.output;
  EngineTest::RunPeer({"7zz", "x", "-bd", "-y", "-o" + dir.file("by 7zz"), dir.file("t.iso")}, dir.path());
  EXPECT_EQ(EngineTest::Tree(dir.file("by 7zz")), EngineTest::Tree(dir.file("in")));
  fs::create_directories(dir.file("by bsdtar"));
  EngineTest::RunPeer({"bsdtar", "-xf", dir.file("t.iso")}, dir.file("by bsdtar"));
  EXPECT_EQ(EngineTest::Tree(dir.file("by bsdtar")), EngineTest::Tree(dir.file("in")));
}

// Names holding ";" (a version-like ";1" among them) or starting with a
// blank come back from our own listing and extraction as every peer gives
// them back.
TEST_F(ArctoolIsoTest, NamesWithSemicolonsOrALeadingBlankComeBackUnchanged) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("in/s/a;1"), "a");
  TestKit::WriteFile(dir.file("in/s/semi;colon.txt"), "semi");
  TestKit::WriteFile(dir.file("in/s/ leading"), "blank");
  TestKit::WriteFile(dir.file("in/s/ 폴더;x/ inner;2.txt"), "inner");
  const TestKit::ToolResult added = Arctool({"add", dir.file("t.iso"), dir.file("in/s")});
  EXPECT_EQ(added.exitCode, 0) << added.output;
  const TestKit::ToolResult list = Arctool({"list", dir.file("t.iso")});
  EXPECT_EQ(ListedSizes(list.output), (std::map<std::string, std::string>{{"s/ leading", "5"},
                                                                          {"s/ 폴더;x/ inner;2.txt", "5"},
                                                                          {"s/a;1", "1"},
                                                                          {"s/semi;colon.txt", "4"}}));
  ExpectEveryExtractionIs(dir.file("t.iso"), dir.file("in"));
}

// Our own listing shows a "\" inside a name as part of that name: every file
// is listed once, apart from the one its name would spell as a path, and
// extracting keeps them apart (the "\" shows as the look-alike "＼").
TEST_F(ArctoolIsoTest, ABackslashInANameIsNoFolderInOurListing) {
  MOFRA_REQUIRE_TOOL("7zz");
  AddFolderOf({{"x/y/f.txt", "real"}, {"x\\y/f.txt", "backslash"}, {"back\\slash.txt", "a file"}});
  const std::string judged = TestKit::RunTool({"7zz", "l", dir.file("t.iso")}, dir.path()).output;
  for (const char* name : {"s/x/y/f.txt", "s/x\\y/f.txt", "s/back\\slash.txt"})
    EXPECT_NE(judged.find(name), std::string::npos) << name << "\n" << judged;

  const TestKit::ToolResult list = Arctool({"list", dir.file("t.iso")});
  EXPECT_EQ(ListedSizes(list.output), (std::map<std::string, std::string>{{"s/back＼slash.txt", "6"},
                                                                          {"s/x/y/f.txt", "4"},
                                                                          {"s/x＼y/f.txt", "9"}}));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("t.iso"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_EQ(EngineTest::Tree(dir.file("out")), (std::map<std::string, std::string>{{"s", "/"},
                                                                                  {"s/back＼slash.txt", "a file"},
                                                                                  {"s/x", "/"},
                                                                                  {"s/x/y", "/"},
                                                                                  {"s/x/y/f.txt", "real"},
                                                                                  {"s/x＼y", "/"},
                                                                                  {"s/x＼y/f.txt", "backslash"}}));
}

// Sets TZ for this process and the programs it starts, and puts it back.
class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZoneScope() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Each record carries the offset from GMT in force on its own date: where
// clocks change, summer and winter files both come out of every reader with
// their own times.
TEST_F(ArctoolIsoTest, SummerAndWinterDatesComeBackExactWhereClocksChange) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  const TimeZoneScope zone("Europe/Berlin");
  const std::map<std::string, std::time_t> dates{{"summer.txt", 1721044800}, {"winter.txt", 1705320000}};
  for (const auto& [name, date] : dates) {
    TestKit::WriteFile(dir.file("in/s/" + name), name);
    fs::last_write_time(dir.file("in/s/" + name),
                        fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(date)));
  }
  const TestKit::ToolResult added = Arctool({"add", dir.file("t.iso"), dir.file("in/s")});
  ASSERT_EQ(added.exitCode, 0) << added.output;
  EngineTest::RunPeer({"7zz", "x", "-bd", "-y", "-o" + dir.file("by 7zz"), dir.file("t.iso")}, dir.path());
  fs::create_directories(dir.file("by bsdtar"));
  EngineTest::RunPeer({"bsdtar", "-xf", dir.file("t.iso")}, dir.file("by bsdtar"));
  ASSERT_EQ(Arctool({"extract", dir.file("t.iso"), "--dest", dir.file("by arctool")}).exitCode, 0);
  for (const char* reader : {"by 7zz", "by bsdtar", "by arctool"})
    for (const auto& [name, date] : dates)
      EXPECT_EQ(ModifiedTime(dir.file(std::string(reader) + "/s/" + name)), date) << reader << " " << name;
}

// Source names that are not UTF-8 reach the image as text, never as U+FFFD:
// names made on Korean systems in their code page, other bytes one
// character each.
TEST_F(ArctoolIsoTest, SourceNamesThatAreNotUtf8KeepTheirCharacters) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  AddFolderOf({{"\xB0\xA1.txt", "cp949"}, {"\xFF\xFE.bin", "bytes"}, {"\xC7\xD1/inner.txt", "folder"}});
  const std::vector<std::string> expected{"s/가.txt", "s/ÿþ.bin", "s/한/inner.txt"};
  const std::string by7zz = TestKit::RunTool({"7zz", "l", dir.file("t.iso")}, dir.path()).output;
  const std::string byBsdtar = TestKit::RunTool({"bsdtar", "tf", dir.file("t.iso")}, dir.path()).output;
  const std::string ours = Arctool({"list", dir.file("t.iso")}).output;
  for (const std::string& listing : {by7zz, byBsdtar, ours}) {
    EXPECT_EQ(listing.find("\xEF\xBF\xBD"), std::string::npos) << listing;
    for (const std::string& name : expected) EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  }
}

}  // namespace

// A Rock Ridge image made on Linux may hold a file, or a folder, named only
// with blanks. Such a name cannot be written here, so extracting it is
// refused and named, and the run fails, where the entry (and the folder with
// what it holds) was left out of the listing and the run succeeded. Every
// other file comes out as the peers give it.
TEST_F(ArctoolIsoTest, ARockRidgeNameOfBlanksIsListedAndItsExtractionRefusedAndSaid) {
  MOFRA_REQUIRE_TOOL("genisoimage");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("in/ "), "blank\n");
  TestKit::WriteFile(dir.file("in/  /inside.txt"), "in a blank folder\n");
  TestKit::WriteFile(dir.file("in/ok.txt"), "ok\n");
  EngineTest::RunPeer({"genisoimage", "-quiet", "-R", "-J", "-o", dir.file("rr.iso"), dir.file("in")}, dir.path());
  fs::create_directories(dir.file("by bsdtar"));
  EngineTest::RunPeer({"bsdtar", "-xf", dir.file("rr.iso")}, dir.file("by bsdtar"));
  ASSERT_EQ(EngineTest::Tree(dir.file("by bsdtar")), EngineTest::Tree(dir.file("in")));

  const TestKit::ToolResult list = Arctool({"list", dir.file("rr.iso")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(ListedSizes(list.output),
            (std::map<std::string, std::string>{{" ", "6"}, {"  /inside.txt", "18"}, {"ok.txt", "3"}}));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("rr.iso"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  for (const char* said : {"< > 파일을 생성할 수 없습니다.", "<  \\inside.txt> 파일을 생성할 수 없습니다."})
    EXPECT_NE(extract.output.find(said), std::string::npos) << said << "\n" << extract.output;
  EXPECT_EQ(EngineTest::Tree(dir.file("out")), (std::map<std::string, std::string>{{"ok.txt", "ok\n"}}));
}
