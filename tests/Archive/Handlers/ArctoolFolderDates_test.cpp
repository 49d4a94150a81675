// arctool end to end over archives and images with dated folders made by the
// peers: every extracted folder, empty or not, comes out with the date the
// peer that made the archive gives it when it extracts it, set after the
// files put inside it, in a zone with no offset and in one far from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "../Engine/EngineTestArchives.h"
#include "PeerExtractions.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

using PeerExtractions::ModificationTimes;
using PeerExtractions::PeerArchive;
using PeerExtractions::SetTime;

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
      SetTime(in + "/" + name, time);
    }
    fs::create_directories(in + "/폴더/깊은 곳/빈 폴더");
    const std::map<std::string, std::time_t> folders{{"폴더", 1388574000},
                                                     {"폴더/깊은 곳", 1420106400},
                                                     {"폴더/깊은 곳/빈 폴더", 1454378522},
                                                     {"sub 'q' \"x\"", 1262304000}};
    for (const auto& [name, time] : folders) SetTime(in + "/" + name, time);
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
      SCOPED_TRACE(label + "-" + peer.archive);
      const PeerExtractions::Extracted made = PeerExtractions::MakeAndExtract(peer, zone, label, dir);
      ASSERT_EQ(made.ours.exitCode, 0) << made.ours.output;
      const std::map<std::string, std::time_t> judged = ModificationTimes(made.judge);
      ASSERT_EQ(judged.at("폴더/깊은 곳/빈 폴더"), 1454378522) << "the peer keeps folder dates";
      EXPECT_EQ(ModificationTimes(made.out), judged);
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
