// arctool end to end over archives and images with dated folders made by the
// peers: every extracted folder, empty or not, comes out with the date the
// peer that made the archive gives it when it extracts it, set after the
// files put inside it, in a zone with no offset and in one far from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

// Each path below root and its modification time.
std::map<std::string, std::time_t> ModificationTimes(const std::string& root) {
  std::map<std::string, std::time_t> times;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) == 0)
      times[fs::relative(entry.path(), root).string()] = status.st_mtime;
  }
  return times;
}

struct PeerArchive {
  const char* archive;
  std::vector<std::string> make;     // run in the source folder; "@" stands for the archive
  std::vector<std::string> extract;  // run in the judge's folder; the archive's path follows
  std::vector<std::string> ours = {};  // arctool's switches after the destination
  std::string opened = {};             // after the archive's name: the file both open (a set's first piece)
};

class ArctoolFolderDatesTest : public ::testing::Test {
 protected:
  // Folders nested three deep, an empty one, names with Hangul, blanks and
  // quotes; every date on an even second, which DOS dates hold exactly.
  void SetUp() override {
    const std::string in = dir.file("in");
    const std::map<std::string, std::time_t> files{{"a.txt", 1614834366},
                                                   {"폴더/한글.txt", 1591517352},
                                                   {"폴더/깊은 곳/d.txt", 1493985600},
                                                   {"sub 'q' \"x\"/빈 파일", 1514862244}};
    for (const auto& [name, time] : files) {
      TestKit::WriteFile(in + "/" + name, EngineTest::Compressible(3000, static_cast<int>(name.size())));
      Date(in + "/" + name, time);
    }
    fs::create_directories(in + "/폴더/깊은 곳/빈 폴더");
    const std::map<std::string, std::time_t> folders{{"폴더", 1388574000},
                                                     {"폴더/깊은 곳", 1420106400},
                                                     {"폴더/깊은 곳/빈 폴더", 1454378522},
                                                     {"sub 'q' \"x\"", 1262304000}};
    for (const auto& [name, time] : folders) Date(in + "/" + name, time);
  }
  static void Date(const std::string& path, std::time_t time) {
    const timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  TestKit::TempDir dir;
};

TEST_F(ArctoolFolderDatesTest, FoldersComeOutWithTheDatesThePeersGiveThem) {
  const PeerArchive peers[] = {
      {"gnu.tar", {"tar", "--format=gnu", "-cf", "@", "."}, {"tar", "-xf"}},
      {"infozip.zip", {"zip", "-qr", "@", "."}, {"unzip", "-q"}},
      {"sevenzip.7z", {"7zz", "a", "-bd", "@", "."}, {"7zz", "x", "-bd", "-y"}},
      {"sevenzip.zip", {"7zz", "a", "-bd", "-tzip", "@", "."}, {"unzip", "-q"}},
      // Extracted by the 7zz program into a folder of its own first.
      {"encrypted.7z", {"7zz", "a", "-bd", "-psecret", "@", "."}, {"7zz", "x", "-bd", "-y", "-psecret"},
       {"--password", "secret"}},
      {"headers-encrypted.7z",
       {"7zz", "a", "-bd", "-mhe=on", "-psecret", "@", "."},
       {"7zz", "x", "-bd", "-y", "-psecret"},
       {"--password", "secret"}},
      {"volumes.7z", {"7zz", "a", "-bd", "-v200b", "@", "."}, {"7zz", "x", "-bd", "-y"}, {}, ".001"},
      // Images: folders are no entries of the list, their records date them.
      {"genisoimage.iso", {"genisoimage", "-quiet", "-J", "-R", "-input-charset", "utf-8", "-o", "@", "."}, {"bsdtar", "-xf"}},
      {"joliet.iso", {"genisoimage", "-quiet", "-J", "-input-charset", "utf-8", "-o", "@", "."}, {"bsdtar", "-xf"}},
      // Its records give UTC, whatever the zone it runs in.
      {"xorriso.iso", {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", "@", "."}, {"bsdtar", "-xf"}},
  };
  for (const auto& [zone, label] : {std::pair<std::string, std::string>{"TZ=UTC", "utc"}, {"TZ=Asia/Seoul", "seoul"}}) {
    for (const PeerArchive& peer : peers) {
      if (!TestKit::HaveTool(peer.make[0]) || !TestKit::HaveTool(peer.extract[0])) continue;
      const std::string name = label + "-" + peer.archive;
      SCOPED_TRACE(name);
      const std::string archive = dir.file(name);
      std::vector<std::string> make{"env", zone};
      for (const std::string& argument : peer.make) make.push_back(argument == "@" ? archive : argument);
      EngineTest::RunPeer(make, dir.file("in"));
      const std::string judge = dir.file("judge-" + name);
      fs::create_directories(judge);
      std::vector<std::string> extract{"env", zone};
      extract.insert(extract.end(), peer.extract.begin(), peer.extract.end());
      extract.push_back(archive + peer.opened);
      EngineTest::RunPeer(extract, judge);
      const std::string out = dir.file("out-" + name);
      std::vector<std::string> run{"env", zone, ARCTOOL_PATH, "extract", archive + peer.opened, "--dest", out};
      run.insert(run.end(), peer.ours.begin(), peer.ours.end());
      const TestKit::ToolResult ours = TestKit::RunTool(run);
      ASSERT_EQ(ours.exitCode, 0) << ours.output;
      const std::map<std::string, std::time_t> judged = ModificationTimes(judge);
      ASSERT_EQ(judged.at("폴더/깊은 곳/빈 폴더"), 1454378522) << "the peer keeps folder dates";
      EXPECT_EQ(ModificationTimes(out), judged);
    }
  }
}

// RAR archives have no maker here: public samples with folder entries, old
// format and new, judged by bsdtar, whose folders take the stored dates.
TEST_F(ArctoolFolderDatesTest, RarFoldersComeOutWithTheDatesBsdtarGivesThem) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  if (!TestKit::HaveTool("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
  const char* samples[] = {"sharpcompress/Rar4.rar", "sharpcompress/Rar5.rar", "sharpcompress/Rar5.solid.rar",
                           "libarchive/test_read_format_rar5_win32.rar"};
  for (const std::string zone : {"TZ=UTC", "TZ=Asia/Seoul"}) {
    for (const std::string sample : samples) {
      SCOPED_TRACE(zone + " " + sample);
      const std::string archive = fixtures + "/rar/" + sample;
      const std::string judge = dir.file("judge"), out = dir.file("out");
      fs::remove_all(judge);
      fs::remove_all(out);
      fs::create_directories(judge);
      EngineTest::RunPeer({"env", zone, "bsdtar", "-xf", archive}, judge);
      const TestKit::ToolResult ours = TestKit::RunTool({"env", zone, ARCTOOL_PATH, "extract", archive, "--dest", out});
      ASSERT_EQ(ours.exitCode, 0) << ours.output;
      const std::map<std::string, std::time_t> judged = ModificationTimes(judge);
      ASSERT_TRUE(std::any_of(judged.begin(), judged.end(), [&](const auto& path) { return fs::is_directory(judge + "/" + path.first); }));
      EXPECT_EQ(ModificationTimes(out), judged);
    }
  }
}

}  // namespace
