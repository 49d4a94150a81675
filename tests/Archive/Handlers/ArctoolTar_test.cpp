// arctool end to end over TAR archives made at test time by GNU tar: the
// listed names and sizes, and extracted trees equal to the sources; and
// TAR and TGZ archives written by arctool add through the compressor
// classes, which GNU tar lists and extracts to the sources.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

class ArctoolTarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(50000, 1));
    TestKit::WriteFile(dir.file("in/sub/" + std::string(120, 'n') + ".bin"), EngineTest::Noise(20000, 5));
    TestKit::WriteFile(dir.file("in/empty.txt"), "");
  }
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  TestKit::TempDir dir;
};

TEST_F(ArctoolTarTest, GnuTarArchivesListAndExtractLikeTheirSources) {
  MOFRA_REQUIRE_TOOL("tar");
  for (const char* format : {"gnu", "pax"}) {
    const std::string archive = std::string(format) + ".tar";
    EngineTest::RunPeer({"tar", "--format=" + std::string(format), "-cf", "../" + archive, "."}, dir.file("in"));
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find(std::string(120, 'n') + ".bin\t20000"), std::string::npos) << list.output;
    const std::string out = std::string("out-") + format;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", dir.file(out)});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_TRUE(EngineTest::Tree(dir.file(out)) == EngineTest::Tree(dir.file("in"))) << format;
    EXPECT_EQ(Arctool({"test", dir.file(archive)}).exitCode, 0) << format;
  }
}

TEST_F(ArctoolTarTest, AddWritesTarAndTgzThatGnuTarExtractsToTheSources) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::WriteFile(dir.file("in/a folder/deeper/last.txt"), "korean");
  fs::create_directories(dir.file("in/empty folder"));
  for (const auto& [archive, flags] : {std::pair<std::string, std::string>{"made.tar", "-xf"}, {"made.tgz", "-xzf"}}) {
    SCOPED_TRACE(archive);
    const TestKit::ToolResult added = TestKit::RunTool(
        {ARCTOOL_PATH, "add", "../" + archive, "text.txt", "sub", "empty.txt", "a folder", "empty folder"},
        dir.file("in"));
    ASSERT_EQ(added.exitCode, 0) << added.output;
    // The two-step TGZ leaves no TAR file behind.
    EXPECT_FALSE(fs::exists(dir.file("made.tar")) && archive == "made.tgz");
    const std::string out = "tar-" + archive;
    fs::create_directories(dir.file(out));
    EngineTest::RunPeer({"tar", flags, "../" + archive}, dir.file(out));
    EXPECT_TRUE(EngineTest::Tree(dir.file(out)) == EngineTest::Tree(dir.file("in")));
    EXPECT_TRUE(fs::is_directory(dir.file(out + "/empty folder")));
    fs::remove_all(dir.file("made.tar"));
  }
}

// A TGZ far larger than the pieces its deflate stream is packed in (on every
// core): hundreds of files in Korean-named nested folders, one file of several
// MiB of text and noise, empty files and an empty folder. gzip tests it, GNU
// tar and arctool extract it to the sources byte for byte.
TEST_F(ArctoolTarTest, ALargeTgzOfManyFilesExtractsByteForByteWithTarAndArctool) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("gzip");
  const std::string tree = dir.file("big");
  for (int i = 0; i < 300; ++i) {
    const std::string folder = tree + "/폴더 " + std::to_string(i % 7) + "/하위 " + std::to_string(i % 3);
    TestKit::WriteFile(folder + "/파일 " + std::to_string(i) + ".txt",
                       i % 25 == 0 ? std::string() : EngineTest::Compressible(size_t(100 + 997 * i), i));
  }
  TestKit::WriteFile(tree + "/큰 파일.bin", EngineTest::Compressible(5 << 20, 3) + EngineTest::Noise(1 << 20, 9) +
                                                 EngineTest::Compressible(333333, 4));
  fs::create_directories(tree + "/빈 폴더");
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", "../big.tgz", "."}, tree);
  ASSERT_EQ(added.exitCode, 0) << added.output;
  EngineTest::RunPeer({"gzip", "-t", "big.tgz"}, dir.path());
  fs::create_directories(dir.file("by-tar"));
  EngineTest::RunPeer({"tar", "-xzf", "../big.tgz"}, dir.file("by-tar"));
  EXPECT_TRUE(EngineTest::Tree(dir.file("by-tar")) == EngineTest::Tree(tree));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("big.tgz"), "--dest", dir.file("by-arctool")});
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  fs::create_directories(dir.file("inner"));
  const TestKit::ToolResult inner =
      Arctool({"extract", dir.file("by-arctool/big.tar"), "--dest", dir.file("inner")});
  ASSERT_EQ(inner.exitCode, 0) << inner.output;
  EXPECT_TRUE(EngineTest::Tree(dir.file("inner")) == EngineTest::Tree(tree));
}

TEST_F(ArctoolTarTest, TgzNextToAnExistingTarKeepsIt) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::WriteFile(dir.file("made.tar"), "not mine");
  const TestKit::ToolResult added = TestKit::RunTool({ARCTOOL_PATH, "add", "../made.tgz", "text.txt"}, dir.file("in"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("made.tar")), "not mine");
  EXPECT_FALSE(fs::exists(dir.file("made (2).tar")));
  EngineTest::RunPeer({"tar", "-tzf", "made.tgz"}, dir.path());
}

}  // namespace

namespace {

// A ".tgz" made by GNU tar stores no name: its inner file is NAME.tar, the
// TAR archive that gzip -d gives, and opens as one.
TEST_F(ArctoolTarTest, TgzWithoutStoredNameExtractsToItsTarFile) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("gzip");
  EngineTest::RunPeer({"tar", "-czf", "../t.tgz", "."}, dir.file("in"));
  const TestKit::ToolResult list = Arctool({"list", dir.file("t.tgz")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output.rfind("t.tar\t", 0), 0u) << list.output;
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("t.tgz"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/t.tar")) == EngineTest::RunPeer({"gzip", "-dc", "t.tgz"}, dir.path()));
  EXPECT_TRUE(Arctool({"list", dir.file("out/t.tar")}).output.find("text.txt\t50000\t") != std::string::npos);
}

}  // namespace

namespace {

// Plain TAR archives of GNU tar (gnu and pax formats, sparse files kept
// sparse) and of bsdtar (its own and the old v7 layout) over hundreds of files in Korean-named nested
// folders, empty files and folders, a file longer than one kernel-side copy
// and a hard link to it: arctool extracts each to what tar -x gives, byte
// for byte, and tests each as intact. Cut in the middle of the long file,
// the archive tests as damaged and extracts the entries before the cut.
TEST_F(ArctoolTarTest, PlainTarsOfGnuTarAndBsdtarExtractLikeTarAndTestIntact) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  const std::string tree = dir.file("tree");
  for (int i = 0; i < 240; ++i) {
    const std::string folder = tree + "/폴더 " + std::to_string(i % 6) + "/하위 " + std::to_string(i % 4);
    TestKit::WriteFile(folder + "/파일 " + std::to_string(i) + ".txt",
                       i % 20 == 0 ? std::string() : EngineTest::Compressible(size_t(50 + 613 * i), i));
  }
  const std::string longFile = EngineTest::Noise((9 << 20) + 777, 4);
  TestKit::WriteFile(tree + "/긴 파일.bin", longFile);
  ASSERT_EQ(::link((tree + "/긴 파일.bin").c_str(), (tree + "/폴더 0/링크.bin").c_str()), 0);
  EngineTest::MakeSparseFiles(tree + "/sparse");
  fs::create_directories(tree + "/빈 폴더/더 깊은 빈 폴더");
  const std::vector<std::pair<std::string, std::vector<std::string>>> makers = {
      {"gnu.tar", {"tar", "--format=gnu", "-S", "-cf", "../gnu.tar", "."}},
      {"pax.tar", {"tar", "--format=pax", "-S", "-cf", "../pax.tar", "."}},
      {"bsd.tar", {"bsdtar", "-cf", "../bsd.tar", "."}},
      // The old layout marks a folder, "./" among them, only by the slash
      // that ends its name on a plain file's entry.
      {"bsdv7.tar", {"bsdtar", "--format=v7", "-cf", "../bsdv7.tar", "."}},
  };
  for (const auto& [archive, maker] : makers) {
    SCOPED_TRACE(archive);
    EngineTest::RunPeer(maker, tree);
    const std::string judge = dir.file("judge-" + archive), out = dir.file("out-" + archive);
    fs::create_directories(judge);
    EngineTest::RunPeer({"tar", "-xf", dir.file(archive)}, judge);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", out});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_TRUE(EngineTest::Tree(out) == EngineTest::Tree(judge));
    EXPECT_TRUE(TestKit::ReadFile(out + "/폴더 0/링크.bin") == longFile);
    const TestKit::ToolResult test = Arctool({"test", dir.file(archive)});
    EXPECT_EQ(test.exitCode, 0) << test.output;
  }

  // The long file's data starts after its header; the cut leaves 1 MiB of it.
  const std::string whole = TestKit::ReadFile(dir.file("bsd.tar"));
  const size_t data = whole.find(longFile.substr(0, 4096));
  ASSERT_NE(data, std::string::npos);
  TestKit::WriteFile(dir.file("cut.tar"), whole.substr(0, data + (1 << 20)));
  const TestKit::ToolResult test = Arctool({"test", dir.file("cut.tar")});
  EXPECT_EQ(test.exitCode, 1) << test.output;
  EXPECT_NE(test.output.find("손상"), std::string::npos) << test.output;
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("cut.tar"), "--dest", dir.file("out-cut")});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_FALSE(fs::exists(dir.file("out-cut/긴 파일.bin")));
  // What came before the long file in the archive came out whole.
  for (const auto& [name, contents] : EngineTest::Tree(dir.file("out-cut")))
    EXPECT_TRUE(contents == EngineTest::Tree(dir.file("out-bsd.tar"))[name]) << name;
}

// Each file comes out with the permission bits its header holds (less the
// file-creation mask) and its date, as GNU tar gives them when it does not
// keep permissions unmasked; folders keep theirs too.
TEST_F(ArctoolTarTest, ModesAndDatesComeOutAsTarGivesThem) {
  MOFRA_REQUIRE_TOOL("tar");
  const std::string tree = dir.file("tree");
  const mode_t modes[] = {0600, 0640, 0644, 0755, 0700, 0444, 0775, 0666};
  std::vector<std::string> names;
  for (int i = 0; i < 80; ++i) {
    const std::string name = "폴더 " + std::to_string(i % 3) + "/파일 " + std::to_string(i);
    TestKit::WriteFile(tree + "/" + name, EngineTest::Compressible(size_t(97 * i), i));
    ASSERT_EQ(::chmod((tree + "/" + name).c_str(), modes[i % 8]), 0);
    // Odd and even seconds alike: TAR headers carry the Unix time to the second.
    const timespec times[2] = {{1433664550 + 3601 * i, 0}, {1433664550 + 3601 * i, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tree + "/" + name).c_str(), times, 0), 0);
    names.push_back(name);
  }
  ASSERT_EQ(::chmod((tree + "/폴더 1").c_str(), 0750), 0);
  names.push_back("폴더 1");
  EngineTest::RunPeer({"tar", "--format=gnu", "-cf", "../modes.tar", "."}, tree);
  fs::create_directories(dir.file("judge"));
  EngineTest::RunPeer({"tar", "--no-same-permissions", "-xf", dir.file("modes.tar")}, dir.file("judge"));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("modes.tar"), "--dest", dir.file("out")});
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  for (const std::string& name : names) {
    struct stat ours {}, judge {};
    ASSERT_EQ(::lstat(dir.file("out/" + name).c_str(), &ours), 0) << name;
    ASSERT_EQ(::lstat(dir.file("judge/" + name).c_str(), &judge), 0) << name;
    EXPECT_EQ(ours.st_mode, judge.st_mode) << name;
    if (S_ISREG(ours.st_mode)) { EXPECT_EQ(ours.st_mtime, judge.st_mtime) << name; }
  }
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
}

// The date field of each line of a listing, by name: arctool's tab-separated
// lines end in the date; tar --full-time -tv gives mode, owner, size, date,
// time and name.
std::map<std::string, std::string> ArctoolDates(const std::string& listing) {
  std::map<std::string, std::string> dates;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    if (line.find('\t') != std::string::npos)
      dates[line.substr(0, line.find('\t'))] = line.substr(line.rfind('\t') + 1);
  return dates;
}

std::map<std::string, std::string> TarDates(const std::string& listing) {
  std::map<std::string, std::string> dates;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string mode, owner, size, day, time, name;
    if (fields >> mode >> owner >> size >> day >> time >> name) dates[name] = day + " " + time;
  }
  return dates;
}

// Dates past 2038 and up to the last year a DOS date holds list as tar lists
// them, and the extracted files take them.
TEST_F(ArctoolTarTest, DatesAfter2038ListAndExtractAsTarGivesThem) {
  MOFRA_REQUIRE_TOOL("tar");
  const std::map<std::string, time_t> sources = {{"y1990.txt", 636494768},   // 1990-03-04 05:06:08 KST
                                                 {"y2040.txt", 2219868490},  // 2040-05-06 07:08:10 KST
                                                 {"y2100.txt", 4102457696},  // 2100-01-01 12:34:56 KST
                                                 {"y2107.txt", 4338889138}}; // 2107-06-30 23:58:58 KST
  std::vector<std::string> tarArguments = {"tar", "--format=gnu", "-cf", "../dates.tar"};
  for (const auto& [name, time] : sources) {
    TestKit::WriteFile(dir.file("dated/" + name), name);
    const timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("dated/" + name).c_str(), times, 0), 0) << name;
    tarArguments.push_back(name);
  }
  EngineTest::RunPeer(tarArguments, dir.file("dated"));
  const std::string zone = "TZ=Asia/Seoul";
  const std::map<std::string, std::string> judged =
      TarDates(EngineTest::RunPeer({"env", zone, "tar", "--full-time", "-tvf", dir.file("dates.tar")}, dir.path()));
  const TestKit::ToolResult list = TestKit::RunTool({"env", zone, ARCTOOL_PATH, "list", dir.file("dates.tar")});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  const std::map<std::string, std::string> listed = ArctoolDates(list.output);
  ASSERT_EQ(judged.size(), sources.size());
  EXPECT_EQ(listed, judged) << list.output;
  EXPECT_EQ(listed.at("y2040.txt"), "2040-05-06 07:08:10");
  const TestKit::ToolResult extract =
      TestKit::RunTool({"env", zone, ARCTOOL_PATH, "extract", dir.file("dates.tar"), "--dest", dir.file("out")});
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  for (const auto& [name, time] : sources) {
    struct stat extracted {};
    ASSERT_EQ(::stat(dir.file("out/" + name).c_str(), &extracted), 0) << name;
    EXPECT_EQ(extracted.st_mtime, time) << name;
  }
}

// A date past what the header's time field holds (after 2242) is only in
// the pax "mtime" record that GNU tar --format=posix and bsdtar write: it
// lists as tar lists it, as the same date does in GNU tar's own format.
TEST_F(ArctoolTarTest, DatesOnlyAPaxRecordHoldsListAsTarGivesThem) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("dated/y2300.txt"), "far off");
  const timespec times[2] = {{10424585290, 0}, {10424585290, 0}};  // 2300-05-06 07:08:10 KST
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("dated/y2300.txt").c_str(), times, 0), 0);
  const std::string zone = "TZ=Asia/Seoul";
  for (const std::vector<std::string>& maker : {std::vector<std::string>{"tar", "--format=posix", "-cf", "../t.tar"},
                                                {"bsdtar", "--format=pax", "-cf", "../t.tar"},
                                                {"tar", "--format=gnu", "-cf", "../t.tar"}}) {
    SCOPED_TRACE(maker[0] + " " + maker[1]);
    std::vector<std::string> argv = maker;
    argv.push_back("y2300.txt");
    EngineTest::RunPeer(argv, dir.file("dated"));
    const std::map<std::string, std::string> judged =
        TarDates(EngineTest::RunPeer({"env", zone, "tar", "--full-time", "-tvf", dir.file("t.tar")}, dir.path()));
    ASSERT_EQ(judged, (std::map<std::string, std::string>{{"y2300.txt", "2300-05-06 07:08:10"}}));
    const TestKit::ToolResult list = TestKit::RunTool({"env", zone, ARCTOOL_PATH, "list", dir.file("t.tar")});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(ArctoolDates(list.output), judged) << list.output;
  }
}

// Hard links come out as copies of the file they name (GNU long link names
// and pax link paths too), like tar -x and bsdtar -x give them; symbolic
// links and FIFOs are not created and each is named in the error list. A
// test finds the archives intact: those entries store no data to check.
TEST_F(ArctoolTarTest, HardLinksAreCopiedAndOtherSpecialEntriesReported) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  const std::string longName = std::string(120, 'x') + ".txt";
  for (const std::string& link : {std::string("hard.txt"), longName, std::string("sub/링크.txt")})
    ASSERT_EQ(::link(dir.file("in/text.txt").c_str(), dir.file("in/" + link).c_str()), 0);
  ASSERT_EQ(::symlink("text.txt", dir.file("in/sym.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("in/fifo").c_str(), 0644), 0);
  for (const auto& [format, maker] : {std::pair<std::string, std::string>{"gnu", "tar"}, {"pax", "tar"},
                                      {"gnutar", "bsdtar"}, {"pax", "bsdtar"}}) {
    SCOPED_TRACE(maker + " " + format);
    const std::string archive = maker + "-" + format + ".tar";
    EngineTest::RunPeer({maker, "--format=" + format, "-cf", "../" + archive, "."}, dir.file("in"));
    const TestKit::ToolResult test = Arctool({"test", dir.file(archive)});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    EXPECT_EQ(test.output.find("압축 풀기를 할 수 없습니다."), std::string::npos) << test.output;
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_NE(list.output.find("hard.txt\t50000\t50000\t"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(longName + "\t50000\t50000\t"), std::string::npos) << list.output;

    const std::string out = "out-" + archive, judge = "judge-" + archive;
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", dir.file(out)});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_NE(extract.output.find("<sym.txt>\t압축 풀기를 할 수 없습니다."), std::string::npos) << extract.output;
    EXPECT_NE(extract.output.find("<fifo>\t압축 풀기를 할 수 없습니다."), std::string::npos) << extract.output;
    fs::create_directories(dir.file(judge));
    EngineTest::RunPeer({"bsdtar", "-xf", dir.file(archive)}, dir.file(judge));
    // What the judge made of the link and the FIFO is not compared (a FIFO
    // is not read).
    EXPECT_TRUE(fs::is_symlink(dir.file(judge + "/sym.txt")) && fs::is_fifo(dir.file(judge + "/fifo")));
    fs::remove(dir.file(judge + "/sym.txt"));
    fs::remove(dir.file(judge + "/fifo"));
    EXPECT_TRUE(EngineTest::Tree(dir.file(out)) == EngineTest::Tree(dir.file(judge)));
    EXPECT_TRUE(TestKit::ReadFile(dir.file(out + "/" + longName)) == EngineTest::Compressible(50000, 1));
  }
}

// Links left out of an extraction are named by their whole path inside the
// archive, as tar -tv lists them: two links of one name in different folders
// give two lines that tell them apart (they once both read "<설정>"), and a
// hard link to a file the archive does not hold names its own folder.
TEST_F(ArctoolTarTest, LinksLeftOutAreNamedByTheirWholePath) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  MOFRA_REQUIRE_TOOL("python3");
  for (const char* folder : {"in/가", "in/나/깊은"}) {
    fs::create_directories(dir.file(folder));
    ASSERT_EQ(::symlink("../text.txt", dir.file(std::string(folder) + "/설정").c_str()), 0) << folder;
  }
  const std::vector<std::string> shown = {"가/설정", "나/깊은/설정"};
  for (const auto& [format, maker] : {std::pair<std::string, std::string>{"gnu", "tar"}, {"pax", "tar"},
                                      {"pax", "bsdtar"}}) {
    SCOPED_TRACE(maker + " " + format);
    const std::string archive = maker + "-" + format + ".tar";
    EngineTest::RunPeer({maker, "--format=" + format, "-cf", "../" + archive, "가", "나", "text.txt"},
                        dir.file("in"));
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", dir.file("out-" + archive)});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    for (const std::string& link : shown)
      EXPECT_NE(extract.output.find("<" + link + ">\t압축 풀기를 할 수 없습니다.\n"), std::string::npos)
          << link << "\n" << extract.output;
    EXPECT_EQ(extract.output.find("<설정>"), std::string::npos) << extract.output;
  }
  EngineTest::Python("import tarfile\n"
                     "t = tarfile.open('lost.tar', 'w', format=tarfile.GNU_FORMAT)\n"
                     "l = tarfile.TarInfo('보관/사본.txt'); l.type = tarfile.LNKTYPE; l.linkname = '없는/원본.txt'\n"
                     "t.addfile(l)\n"
                     "t.close()\n",
                     dir.path());
  const TestKit::ToolResult lost = Arctool({"extract", dir.file("lost.tar"), "--dest", dir.file("out-lost")});
  EXPECT_EQ(lost.exitCode, 1) << lost.output;
  EXPECT_NE(lost.output.find("<보관/사본.txt>\t압축 풀기를 할 수 없습니다.\n"), std::string::npos) << lost.output;
}

// A hard link may name an earlier hard link, as a writer that links each
// name to the one before it stores three names of one file: every name
// lists with the file's size and comes out as a copy of it, as tar -x and
// bsdtar -x give it (the third once listed empty and was left out).
TEST_F(ArctoolTarTest, AHardLinkToAHardLinkIsACopyOfTheirFile) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  EngineTest::Python("import tarfile, io\n"
                     "data = b'one file, three names\\n' * 100\n"
                     "t = tarfile.open('chain.tar', 'w', format=tarfile.GNU_FORMAT)\n"
                     "i = tarfile.TarInfo('첫째/a.txt'); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
                     "for name, target in [('둘째/b.txt', '첫째/a.txt'), ('셋째/c.txt', '둘째/b.txt')]:\n"
                     "  l = tarfile.TarInfo(name); l.type = tarfile.LNKTYPE; l.linkname = target; t.addfile(l)\n"
                     "t.close()\n",
                     dir.path());
  const TestKit::ToolResult list = Arctool({"list", dir.file("chain.tar")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  for (const char* name : {"첫째/a.txt\t2200\t", "둘째/b.txt\t2200\t", "셋째/c.txt\t2200\t"})
    EXPECT_NE(list.output.find(name), std::string::npos) << name << "\n" << list.output;
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("chain.tar"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  const auto extracted = EngineTest::Tree(dir.file("out"));
  EXPECT_EQ(extracted.at("셋째/c.txt"), extracted.at("첫째/a.txt"));
  for (const std::string judge : {"tar", "bsdtar"}) {
    fs::create_directories(dir.file("by " + judge));
    EngineTest::RunPeer({judge, "-xf", dir.file("chain.tar")}, dir.file("by " + judge));
    EXPECT_TRUE(EngineTest::Tree(dir.file("by " + judge)) == extracted) << judge;
  }
}

// Names past the header's name field, in every layout GNU tar and bsdtar
// write them: GNU tar's old layout puts only the first 99 bytes and a zero
// byte into the header after the long name (a Korean name cut in the middle
// of a character), the newer one and bsdtar the first 100. Each name comes
// out whole, a long folder and the file in it stay apart, and a sparse file
// with a long name expands: arctool lists, tests and extracts each archive as
// tar -x gives it, byte for byte.
TEST_F(ArctoolTarTest, LongNamesOfEveryGnuLayoutListAndExtractWhole) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  const std::string tree = dir.file("long");
  const std::string deepFolder = std::string(90, 'd') + "/" + std::string(90, 'e');
  const std::vector<std::string> names = {std::string(99, 'a'), std::string(100, 'b'), std::string(120, 'x') + ".txt",
                                          [] {
                                            std::string korean;
                                            for (int i = 0; i < 60; ++i) korean += "가";
                                            return korean + ".txt";
                                          }(),
                                          deepFolder + "/file_in_long_dir.txt"};
  for (size_t i = 0; i < names.size(); ++i)
    TestKit::WriteFile(tree + "/" + names[i], EngineTest::Compressible(700 * i + 5, static_cast<int>(i)));
  const std::string sparse = std::string(110, 's') + ".img";
  EngineTest::Python("f = open('" + sparse + "', 'wb'); f.seek(1 << 20); f.write(b'data' * 1000); f.truncate(3 << 20)",
                     tree);
  const std::vector<std::pair<std::string, std::vector<std::string>>> makers = {
      {"oldgnu.tar", {"tar", "--format=oldgnu", "-S", "-cf", "../oldgnu.tar", "."}},
      {"gnu.tar", {"tar", "--format=gnu", "-S", "-cf", "../gnu.tar", "."}},
      {"bsd.tar", {"bsdtar", "--format=gnutar", "-cf", "../bsd.tar", "."}},
  };
  for (const auto& [archive, maker] : makers) {
    SCOPED_TRACE(archive);
    EngineTest::RunPeer(maker, tree);
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    for (const std::string& name : names)
      EXPECT_NE(list.output.find(name + "\t"), std::string::npos) << name << "\n" << list.output;
    EXPECT_NE(list.output.find(sparse + "\t" + std::to_string(3 << 20) + "\t"), std::string::npos)
        << list.output;
    const std::string judge = dir.file("judge-" + archive), out = dir.file("out-" + archive);
    fs::create_directories(judge);
    EngineTest::RunPeer({"tar", "-xf", dir.file(archive)}, judge);
    ASSERT_TRUE(EngineTest::Tree(judge) == EngineTest::Tree(tree));
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", out});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_TRUE(EngineTest::Tree(out) == EngineTest::Tree(judge));
    const TestKit::ToolResult test = Arctool({"test", dir.file(archive)});
    EXPECT_EQ(test.exitCode, 0) << test.output;
  }
}

// A GNU long-name entry of no bytes in front of a file (a damaged or
// hostile archive: tar itself writes none) leaves the file its own name, as
// 7zz gives it: the file and the one before it list, test and extract whole.
TEST_F(ArctoolTarTest, ALongNameOfNoBytesLeavesTheFileItsOwnName) {
  MOFRA_REQUIRE_TOOL("python3");
  MOFRA_REQUIRE_TOOL("7zz");
  EngineTest::Python(
      "def header(name, size, kind):\n"
      "  h = bytearray(512); h[0:len(name)] = name; h[100:108] = b'0000644\\0'\n"
      "  h[124:136] = b'%011o\\0' % size; h[136:148] = b'00000000000\\0'; h[156:157] = kind\n"
      "  h[257:265] = b'ustar  \\0'; h[148:156] = b' ' * 8; h[148:156] = b'%06o\\0 ' % sum(h)\n"
      "  return bytes(h)\n"
      "def data(text): return text.ljust(512, b'\\0')\n"
      "open('empty-long-name.tar', 'wb').write(header(b'a.txt', 6, b'0') + data(b'hello\\n')\n"
      "  + header(b'././@LongLink', 0, b'L') + header(b'b.txt', 3, b'0') + data(b'bb\\n') + bytes(1024))\n",
      dir.path());
  const std::string archive = dir.file("empty-long-name.tar");
  EngineTest::RunPeer({"7zz", "x", "-ojudge", archive}, dir.path());
  ASSERT_EQ(TestKit::ReadFile(dir.file("judge/b.txt")), "bb\n");
  const TestKit::ToolResult list = Arctool({"list", archive});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  for (const char* line : {"a.txt\t6\t", "b.txt\t3\t"}) EXPECT_NE(list.output.find(line), std::string::npos) << list.output;
  const TestKit::ToolResult test = Arctool({"test", archive});
  EXPECT_EQ(test.exitCode, 0) << test.output;
  const TestKit::ToolResult extract = Arctool({"extract", archive, "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
}

// A file of 8 GiB or more in a pax archive has its size only in the pax
// "size" record: arctool lists the sizes tar lists, and the entry after it.
TEST_F(ArctoolTarTest, PaxSizesOf8GiBAndMoreListAsTarListsThem) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::WriteBigPaxArchive(dir.file("big.tar"));
  const std::string size = std::to_string(EngineTest::kBigPaxFileSize);
  const std::string tarList = EngineTest::RunPeer({"tar", "-tvf", "big.tar"}, dir.path());
  ASSERT_NE(tarList.find(size + " 2023-11-1"), std::string::npos) << tarList;
  const TestKit::ToolResult list = Arctool({"list", dir.file("big.tar")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output.rfind("big.bin\t" + size + "\t" + size + "\t", 0), 0u) << list.output;
  const std::string after = std::to_string(EngineTest::kAfterBigFile.size());
  EXPECT_NE(list.output.find("\nafter.txt\t" + after + "\t" + after + "\t"), std::string::npos) << list.output;
}

// A pax header whose extended attribute of 90,000 bytes comes before the
// entry's name: arctool lists the names tar lists, and extracts and tests
// the archive as tar -x gives it.
TEST_F(ArctoolTarTest, PaxNamesBehindAHugeAttributeListAndExtractAsTarGivesThem) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::WriteHugeAttributeArchive(dir.file("attr.tar"));
  const TestKit::ToolResult list = Arctool({"list", dir.file("attr.tar")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  for (const std::string& line : {EngineTest::HugeAttributeFileName() + "\t7\t7\t", std::string("작은/속성.txt\t5\t5\t"),
                                  std::string("뒤에 오는 파일.txt\t5\t5\t")})
    EXPECT_NE(list.output.find(line), std::string::npos) << line << "\n" << list.output;
  fs::create_directories(dir.file("judge"));
  EngineTest::RunPeer({"tar", "-xf", "../attr.tar"}, dir.file("judge"));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("attr.tar"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
  EXPECT_EQ(Arctool({"test", dir.file("attr.tar")}).exitCode, 0);
}

// A TAR whose header sums were taken over signed bytes, as older Unix tars
// took them, with Korean names (bytes of 128 and more, where that sum
// differs): tar opens it, and so does arctool, which lists, extracts and
// tests it as tar gives it, instead of calling it no archive.
TEST_F(ArctoolTarTest, HeaderSumsOverSignedBytesOpenAsTarOpensThem) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::Python(
      "import io, struct, tarfile\n"
      "with tarfile.open('plain.tar', 'w', format=tarfile.USTAR_FORMAT) as t:\n"
      "  folder = tarfile.TarInfo('보고서'); folder.type = tarfile.DIRTYPE; folder.mode = 0o755\n"
      "  folder.mtime = 1500000000; t.addfile(folder)\n"
      "  for name, data in [('보고서/요약 문서.txt', '요약 내용\\n' * 40), ('한글 이름.txt', '한글\\n'),\n"
      "                     ('empty.txt', '')]:\n"
      "    i = tarfile.TarInfo(name); d = data.encode(); i.size = len(d); i.mtime = 1500000000\n"
      "    t.addfile(i, io.BytesIO(d))\n"
      "archive = bytearray(open('plain.tar', 'rb').read())\n"
      "at = 0\n"
      "while archive[at:at + 512] != bytes(512):\n"
      "  header = archive[at:at + 512]\n"
      "  header[148:156] = b' ' * 8\n"
      "  header[148:156] = b'%06o\\0 ' % sum(struct.unpack('512b', bytes(header)))\n"
      "  archive[at:at + 512] = header\n"
      "  at += 512 + (int(header[124:135], 8) + 511) // 512 * 512\n"
      "open('signed.tar', 'wb').write(archive)\n",
      dir.path());
  ASSERT_NE(TestKit::ReadFile(dir.file("signed.tar")), TestKit::ReadFile(dir.file("plain.tar")));
  fs::create_directories(dir.file("judge"));
  EngineTest::RunPeer({"tar", "-xf", "../signed.tar"}, dir.file("judge"));
  const TestKit::ToolResult list = Arctool({"list", dir.file("signed.tar")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  for (const std::string& line : {std::string("보고서/요약 문서.txt\t560\t560\t"), std::string("\n한글 이름.txt\t7\t7\t"),
                                  std::string("\nempty.txt\t0\t0\t")})
    EXPECT_NE(list.output.find(line), std::string::npos) << line << "\n" << list.output;
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("signed.tar"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_EQ(EngineTest::Tree(dir.file("out")).size(), 4u);
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
  EXPECT_EQ(Arctool({"test", dir.file("signed.tar")}).exitCode, 0);
}

// 7-Zip writes a name too long for the header as a GNU long name followed by
// a header whose name field holds a stand-in under "@PathCut/": arctool lists
// the names tar lists and extracts the tree tar gives, with no "@PathCut"
// folder, and tests the archive intact.
TEST_F(ArctoolTarTest, LongNamesOfSevenZipTarsListAndExtractAsTarGivesThem) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("7zz");
  std::string deep = "긴 폴더 이름";
  while (deep.size() < 160) deep += "/하위 폴더 " + std::to_string(deep.size());
  TestKit::WriteFile(dir.file("in/" + deep + "/보고서.txt"), EngineTest::Compressible(3000, 2));
  fs::create_directories(dir.file("in/" + deep + "/빈 폴더"));
  EngineTest::RunPeer({"7zz", "a", "-ttar", "../seven.tar", "text.txt", "sub", "empty.txt", "긴 폴더 이름"}, dir.file("in"));
  ASSERT_NE(TestKit::ReadFile(dir.file("seven.tar")).find("@PathCut/"), std::string::npos);
  fs::create_directories(dir.file("judge"));
  EngineTest::RunPeer({"tar", "-xf", "../seven.tar"}, dir.file("judge"));
  ASSERT_TRUE(EngineTest::Tree(dir.file("judge")) == EngineTest::Tree(dir.file("in")));

  const TestKit::ToolResult list = Arctool({"list", dir.file("seven.tar")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  std::set<std::string> listed;
  std::istringstream lines(list.output);
  for (std::string line; std::getline(lines, line);) listed.insert(line.substr(0, line.find('\t')));
  std::set<std::string> tarFiles;
  std::istringstream tarLines(EngineTest::RunPeer({"tar", "-tf", "seven.tar"}, dir.path()));
  for (std::string line; std::getline(tarLines, line);)
    if (!line.ends_with('/')) tarFiles.insert(line);
  EXPECT_EQ(listed, tarFiles) << list.output;
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("seven.tar"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
  EXPECT_EQ(Arctool({"test", dir.file("seven.tar")}).exitCode, 0);
}

// A contiguous file (type "7") is a plain file to every reader: arctool
// lists it beside the plain one, and extracts both as tar -x gives them.
TEST_F(ArctoolTarTest, ContiguousFilesListAndExtractAsPlainFiles) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::Python("import io, tarfile\n"
                     "t = tarfile.open('contiguous.tar', 'w', format=tarfile.GNU_FORMAT)\n"
                     "for name, kind, data in [('plain.txt', tarfile.REGTYPE, b'plain' * 9),\n"
                     "                         ('연속 파일.txt', tarfile.CONTTYPE, b'contiguous' * 5)]:\n"
                     "  i = tarfile.TarInfo(name); i.type = kind; i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
                     "t.close()\n",
                     dir.path());
  const TestKit::ToolResult list = Arctool({"list", dir.file("contiguous.tar")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output.rfind("plain.txt\t45\t45\t", 0), 0u) << list.output;
  EXPECT_NE(list.output.find("\n연속 파일.txt\t50\t50\t"), std::string::npos) << list.output;
  fs::create_directories(dir.file("judge"));
  EngineTest::RunPeer({"tar", "-xf", "../contiguous.tar"}, dir.file("judge"));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("contiguous.tar"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_EQ(EngineTest::Tree(dir.file("out")).size(), 2u);
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
}

// File entries whose names come to nothing once root, drive and server are
// taken off name no file: each is reported and fails the run, and neither it
// nor a "./" entry changes the mode of the folder the user extracts into.
TEST_F(ArctoolTarTest, NamesThatComeToNothingLeaveTheDestinationAsItWas) {
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::Python(
      "import io, tarfile\n"
      "with tarfile.open('empty-names.tar', 'w', format=tarfile.GNU_FORMAT) as t:\n"
      "  for name, kind, mode in [('./', tarfile.DIRTYPE, 0o700), ('C:', tarfile.REGTYPE, 0o600),\n"
      "                           ('//srv/share', tarfile.REGTYPE, 0o600), ('ok.txt', tarfile.REGTYPE, 0o644)]:\n"
      "    info = tarfile.TarInfo(name); info.type = kind; info.mode = mode\n"
      "    data = b'' if kind == tarfile.DIRTYPE else b'data\\n'\n"
      "    info.size = len(data); t.addfile(info, io.BytesIO(data))\n",
      dir.path());
  fs::create_directories(dir.file("dest"));
  fs::permissions(dir.file("dest"), fs::perms(0755));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("empty-names.tar"), "--dest", dir.file("dest")});
  EXPECT_NE(extract.exitCode, 0) << extract.output;
  for (const char* name : {"<C:>", "<//srv/share>"})
    EXPECT_NE(extract.output.find(name), std::string::npos) << extract.output;
  EXPECT_EQ(fs::status(dir.file("dest")).permissions(), fs::perms(0755));
  EXPECT_EQ(TestKit::ReadFile(dir.file("dest/ok.txt")), "data\n");
  EXPECT_EQ(EngineTest::Tree(dir.file("dest")).size(), 1u);
}

// Names made on a system whose names are not UTF-8 (ISO 8859-1 here): a
// byte that would start a UTF-8 sequence, followed by plain characters,
// stands for itself. Every file comes out under the bytes tar gives it,
// none is left out in silence.
TEST_F(ArctoolTarTest, NamesThatAreNotUtf8ExtractUnderTheirBytesAsTarGivesThem) {
  MOFRA_REQUIRE_TOOL("tar");
  const std::string tree = dir.file("latin");
  for (const std::string name : {"caf\xe9.txt", "\xe9t\xe9.txt", "na\xefve", "r\xe9sum\xe9s/cv.txt", "x\xff.txt"})
    TestKit::WriteFile(tree + "/" + name, "from an old disk: " + name);
  EngineTest::RunPeer({"tar", "-cf", "../latin.tar", "."}, tree);
  fs::create_directories(dir.file("judge"));
  EngineTest::RunPeer({"tar", "-xf", "../latin.tar"}, dir.file("judge"));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("latin.tar"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
  EXPECT_EQ(EngineTest::Tree(dir.file("out")).size(), 6u);
}

}  // namespace

namespace {

// Dates no DOS date holds to the second: before 1980 (and 1970), an odd
// second, after February 2106 and past what the header's octal digits hold.
const std::map<std::string, time_t> kSecondExactDates = {
    {"y1965.txt", -152423633},   // 1965-03-04 05:06:07 KST
    {"y1999.txt", 946652399},    // 1999-12-31 23:59:59 KST
    {"y2106.txt", 4296998161},   // 2106-03-03 03:36:01 KST
    {"y2300.txt", 10424585291},  // 2300-05-06 07:08:11 KST
};

void WriteDatedFiles(const std::string& folder) {
  for (const auto& [name, time] : kSecondExactDates) {
    TestKit::WriteFile(folder + "/" + name, name);
    const timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0) << name;
  }
}

// Each extracted file has its source's date to the second.
void ExpectSourceDates(const std::string& folder) {
  for (const auto& [name, time] : kSecondExactDates) {
    struct stat extracted {};
    ASSERT_EQ(::stat((folder + "/" + name).c_str(), &extracted), 0) << name;
    EXPECT_EQ(extracted.st_mtime, time) << name;
  }
}

// arctool add stores each file's own date: tar lists and extracts every one
// of them to the second.
TEST_F(ArctoolTarTest, AddedFilesKeepTheirDatesToTheSecondAsTarReadsThem) {
  MOFRA_REQUIRE_TOOL("tar");
  WriteDatedFiles(dir.file("dated"));
  const std::string zone = "TZ=Asia/Seoul";
  std::vector<std::string> add = {"env", zone, ARCTOOL_PATH, "add", "../dated.tar"};
  for (const auto& [name, time] : kSecondExactDates) add.push_back(name);
  const TestKit::ToolResult added = TestKit::RunTool(add, dir.file("dated"));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  const std::map<std::string, std::string> judged =
      TarDates(EngineTest::RunPeer({"env", zone, "tar", "--full-time", "-tvf", dir.file("dated.tar")}, dir.path()));
  EXPECT_EQ(judged, (std::map<std::string, std::string>{{"y1965.txt", "1965-03-04 05:06:07"},
                                                        {"y1999.txt", "1999-12-31 23:59:59"},
                                                        {"y2106.txt", "2106-03-03 03:36:01"},
                                                        {"y2300.txt", "2300-05-06 07:08:11"}}));
  fs::create_directories(dir.file("by-tar"));
  EngineTest::RunPeer({"tar", "-xf", dir.file("dated.tar")}, dir.file("by-tar"));
  ExpectSourceDates(dir.file("by-tar"));
}

// Archives of GNU tar (dates in octal digits, or base-256 where those do not
// hold them) and bsdtar (pax records): arctool lists each date as tar lists
// it and gives it to the extracted file, to the second.
TEST_F(ArctoolTarTest, DatesBefore1980AndOddSecondsListAndExtractAsTarGivesThem) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  WriteDatedFiles(dir.file("dated"));
  const std::string zone = "TZ=Asia/Seoul";
  for (const std::vector<std::string>& maker : {std::vector<std::string>{"tar", "--format=gnu", "-cf", "../t.tar"},
                                                {"bsdtar", "--format=pax", "-cf", "../t.tar"}}) {
    SCOPED_TRACE(maker[0]);
    std::vector<std::string> argv = maker;
    for (const auto& [name, time] : kSecondExactDates) argv.push_back(name);
    EngineTest::RunPeer(argv, dir.file("dated"));
    const std::map<std::string, std::string> judged =
        TarDates(EngineTest::RunPeer({"env", zone, "tar", "--full-time", "-tvf", dir.file("t.tar")}, dir.path()));
    ASSERT_EQ(judged.size(), kSecondExactDates.size());
    const TestKit::ToolResult list = TestKit::RunTool({"env", zone, ARCTOOL_PATH, "list", dir.file("t.tar")});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(ArctoolDates(list.output), judged) << list.output;
    const std::string out = dir.file("out-" + maker[0]);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file("t.tar"), "--dest", out});
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    ExpectSourceDates(out);
  }
}

// The folders of a GNU incremental archive (type "D", their data the list of
// their files) are made, empty ones too, as tar -x makes them; the files
// list with their sizes.
TEST_F(ArctoolTarTest, FoldersOfIncrementalArchivesExtractAsTarMakesThem) {
  MOFRA_REQUIRE_TOOL("tar");
  fs::create_directories(dir.file("in/빈 폴더/더 깊은 빈 폴더"));
  EngineTest::RunPeer({"tar", "--listed-incremental=../snapshot", "-cf", "../incremental.tar", "."}, dir.file("in"));
  const TestKit::ToolResult list = Arctool({"list", dir.file("incremental.tar")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("text.txt\t50000\t"), std::string::npos) << list.output;
  fs::create_directories(dir.file("judge"));
  EngineTest::RunPeer({"tar", "-xf", dir.file("incremental.tar")}, dir.file("judge"));
  const TestKit::ToolResult extract = Arctool({"extract", dir.file("incremental.tar"), "--dest", dir.file("out")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_TRUE(fs::is_directory(dir.file("out/빈 폴더/더 깊은 빈 폴더")));
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("judge")));
  EXPECT_TRUE(EngineTest::Tree(dir.file("out")) == EngineTest::Tree(dir.file("in")));
  EXPECT_EQ(Arctool({"test", dir.file("incremental.tar")}).exitCode, 0);
}

// A TAR compressed with bzip2 under a short name holds NAME.tar, as a .tgz
// does: it lists and extracts under that name, and the file is the TAR that
// bzip2 -d gives.
TEST_F(ArctoolTarTest, ShortNamedTarBz2HoldsItsTarFile) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bzip2");
  for (const char* archive : {"t.tbz2", "t.tbz", "T.TBZ2", "t.tar.bz2"}) {
    SCOPED_TRACE(archive);
    EngineTest::RunPeer({"tar", "-cjf", std::string("../") + archive, "."}, dir.file("in"));
    const std::string inner = std::string(archive).substr(0, 1) + ".tar";
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(list.output.rfind(inner + "\t", 0), 0u) << list.output;
    const std::string out = dir.file(std::string("out-") + archive);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", out});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_TRUE(EngineTest::Tree(out) ==
                (std::map<std::string, std::string>{{inner, EngineTest::RunPeer({"bzip2", "-dc", archive}, dir.path())}}));
  }
}

}  // namespace

namespace {

// GZIP files as other writers leave them: a header CRC (FHCRC, which gzip
// itself never sets) with a name and a comment, zero padding after the
// member (as tape blocking leaves it) or after members one after another.
// arctool lists the size of what gzip -dc gives, and extracts and tests each
// to those bytes; so it does for members one after another, unpadded.
TEST_F(ArctoolTarTest, GzipFilesWithHeaderCrcPaddingOrSeveralMembersListAndExtractWhole) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("gzip");
  MOFRA_REQUIRE_TOOL("python3");
  EngineTest::RunPeer({"tar", "-cf", "../t.tar", "."}, dir.file("in"));
  const std::string tar = TestKit::ReadFile(dir.file("t.tar"));
  EngineTest::Python(
      "import struct, zlib\n"
      "data = open('t.tar', 'rb').read()\n"
      "def member(part, flags, fields=b''):\n"
      "  c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
      "  head = b'\\x1f\\x8b\\x08' + bytes([flags]) + struct.pack('<I', 1700000000) + b'\\0\\3' + fields\n"
      "  if flags & 2: head += struct.pack('<H', zlib.crc32(head) & 0xffff)\n"
      "  return head + c.compress(part) + c.flush() + struct.pack('<II', zlib.crc32(part), len(part))\n"
      "half = len(data) // 2\n"
      "crc = member(data, 0x1A, b't.tar\\0a comment\\0')\n"
      "files = {'crc.gz': crc, 'padded.gz': member(data, 0) + bytes(10240 - 512),\n"
      "         'members.gz': member(data[:half], 0) + member(data[half:], 2),\n"
      "         'crc-padded.gz': crc + bytes(8192), 'members-padded.gz': member(data[:half], 8, b't.tar\\0')\n"
      "         + member(data[half:], 0) + bytes(1000)}\n"
      "for name, bytes_ in files.items(): open(name, 'wb').write(bytes_)\n",
      dir.path());
  EngineTest::RunPeer({"gzip", "-t", "crc.gz"}, dir.path());
  for (const char* archive : {"crc.gz", "padded.gz", "members.gz", "crc-padded.gz", "members-padded.gz"}) {
    SCOPED_TRACE(archive);
    ASSERT_TRUE(EngineTest::RunPeer({"gzip", "-dc", archive}, dir.path()) == tar);
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    const std::string name = list.output.substr(0, list.output.find('\t'));
    // Unpadded members end in a trailer that may well stand for all of them:
    // their size is not looked for by decoding them.
    if (std::string(archive) != "members.gz") {
      EXPECT_EQ(list.output.find(name + "\t" + std::to_string(tar.size()) + "\t"), 0u) << list.output;
    }
    const std::string out = dir.file(std::string("out-") + archive);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", out});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_TRUE(EngineTest::Tree(out) == (std::map<std::string, std::string>{{name, tar}}));
    const TestKit::ToolResult test = Arctool({"test", dir.file(archive)});
    EXPECT_EQ(test.exitCode, 0) << test.output;
  }
}

}  // namespace

// A multi-volume set of GNU tar (-M, volumes of 200 KiB): the first volume
// ends inside a file of 300,000 bytes, which tar -tv and bsdtar -tv list
// with its whole size; the second volume starts with the rest of that file.
// arctool lists the cut file as they do and says the archive is damaged;
// test and extract fail it by name and leave no part of it, while the file
// before it comes out whole. From the second volume the rest of the file is
// named as left out (tar -x fails on it too) and the file after it comes
// out byte for byte.
TEST_F(ArctoolTarTest, VolumesOfAMultiVolumeSetListAndExtractWhatTheyHold) {
  MOFRA_REQUIRE_TOOL("tar");
  MOFRA_REQUIRE_TOOL("bsdtar");
  const std::string big = EngineTest::Noise(300000, 9);
  TestKit::WriteFile(dir.file("in/big.bin"), big);
  EngineTest::RunPeer({"tar", "-c", "-M", "-L", "200", "-f", "../vol1.tar", "-f", "../vol2.tar", "text.txt", "big.bin",
                       "empty.txt"},
                      dir.file("in"));
  for (const char* lister : {"tar", "bsdtar"}) {
    const TestKit::ToolResult peer = TestKit::RunTool({lister, "-tvf", "vol1.tar"}, dir.path());
    EXPECT_NE(peer.output.find("300000"), std::string::npos) << lister << ": " << peer.output;
  }
  const TestKit::ToolResult list = Arctool({"list", dir.file("vol1.tar")});
  EXPECT_EQ(list.exitCode, 1) << list.output;
  EXPECT_NE(list.output.find("text.txt\t50000\t50000\t"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("big.bin\t300000\t300000\t"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("파일의 헤더가 손상되었습니다."), std::string::npos) << list.output;
  for (const char* command : {"test", "extract"}) {
    SCOPED_TRACE(command);
    const TestKit::ToolResult run = Arctool({command, dir.file("vol1.tar"), "--dest", dir.file("out1")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("<big.bin>"), std::string::npos) << run.output;
  }
  EXPECT_TRUE(EngineTest::Tree(dir.file("out1")) ==
              (std::map<std::string, std::string>{{"text.txt", EngineTest::Compressible(50000, 1)}}));

  const TestKit::ToolResult extract = Arctool({"extract", dir.file("vol2.tar"), "--dest", dir.file("out2")});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_NE(extract.output.find("<big.bin>\t압축 풀기를 할 수 없습니다."), std::string::npos) << extract.output;
  fs::create_directories(dir.file("judge2"));
  EXPECT_NE(TestKit::RunTool({"tar", "-xf", dir.file("vol2.tar")}, dir.file("judge2")).exitCode, 0);
  EXPECT_TRUE(EngineTest::Tree(dir.file("out2")) == (std::map<std::string, std::string>{{"empty.txt", ""}}));
  EXPECT_TRUE(EngineTest::Tree(dir.file("judge2")) == EngineTest::Tree(dir.file("out2")));
}
