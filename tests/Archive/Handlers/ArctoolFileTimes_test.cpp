// arctool end to end over archives made by the peers whose entries keep
// their times finer or wider than a DOS date-time (an odd second, a fraction
// of a second, before 1970 or 1980, after 2038): every extracted file and
// folder comes out with the time the peer that made the archive gives it
// when it extracts it, and the list shows that time to the second, in a zone
// with no offset and in one far from it.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "PeerExtractions.h"
#include "TestKit/TestKit.h"

namespace {

using PeerExtractions::Instant;
using PeerExtractions::ModificationInstants;
using PeerExtractions::ModificationTimes;
using PeerExtractions::PeerArchive;
using PeerExtractions::SetTime;

// The first line of text that holds what, or nothing.
std::string LineHolding(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return {};
  const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  return text.substr(start, text.find('\n', at) - start);
}

// The time arctool's listing gives the file name.
std::string ListedTime(const std::string& listing, const std::string& name) {
  const std::string entry = LineHolding(listing, name + "\t");
  return entry.substr(entry.rfind('\t') + 1);
}

// arctool's list gives each file its time as local text of the zone.
void ExpectListedTimes(const std::string& archive, const std::string& zone,
                       const std::map<std::string, std::time_t>& fileTimes) {
  const TestKit::ToolResult listed = TestKit::RunTool({"env", zone, ARCTOOL_PATH, "list", archive});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  for (const auto& [name, time] : fileTimes) {
    const TestKit::ToolResult local =
        TestKit::RunTool({"env", zone, "date", "-d", "@" + std::to_string(time), "+%Y-%m-%d %H:%M:%S"});
    const std::string text = local.output.substr(0, local.output.find('\n'));
    EXPECT_EQ(ListedTime(listed.output, name), text) << listed.output;
  }
}

const std::pair<std::string, std::string> kZones[] = {{"TZ=UTC", "utc"}, {"TZ=Asia/Seoul", "seoul"}};

// The files' times in seconds since 1970 UTC; none of them a DOS date-time
// holds as it stands.
const std::map<std::string, std::time_t> kFileTimes{
    {"odd.txt", 1626356727},        // 2021-07-15 13:45:27
    {"old.txt", 163141567},         // 1975-03-04 05:06:07
    {"폴더/late.txt", 2209086245},  // 2040-01-02 03:04:05
    {"폴더/한글.txt", 1561939199},  // 2019-06-30 23:59:59
};
constexpr std::time_t kFolderTime = 1296705907;  // 2011-02-03 04:05:07

class ArctoolFileTimesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string in = dir.file("in");
    for (const auto& [name, time] : kFileTimes) {
      TestKit::WriteFile(in + "/" + name, EngineTest::Compressible(2000, static_cast<int>(name.size())));
      SetTime(in + "/" + name, time);
    }
    SetTime(in + "/폴더", kFolderTime);
  }

  // Makes the archive with its peer in the zone, extracts it with the peer
  // and with arctool, and compares the times of what came out.
  void ExpectTimesOfPeer(const PeerArchive& peer, const std::string& zone, const std::string& label) {
    if (!TestKit::HaveTool(peer.make[0]) || !TestKit::HaveTool(peer.extract[0])) return;
    SCOPED_TRACE(label + "-" + peer.archive);
    const PeerExtractions::Extracted made = PeerExtractions::MakeAndExtract(peer, zone, label, dir);
    ASSERT_EQ(made.ours.exitCode, 0) << made.ours.output;
    const std::map<std::string, std::time_t> judged = ModificationTimes(made.judge);
    ASSERT_EQ(judged.at("odd.txt"), kFileTimes.at("odd.txt")) << "the peer keeps the odd second";
    EXPECT_EQ(ModificationTimes(made.out), judged);
    ExpectListedTimes(made.archive, zone, kFileTimes);
  }

  TestKit::TempDir dir;
};

// zip keeps the times in an extended-timestamp block of each header; 7zz in
// an NTFS block of the directory alone.
TEST_F(ArctoolFileTimesTest, ZipEntriesTakeTheTimesOfTheirExtraFields) {
  const PeerArchive peers[] = {
      {"infozip.zip", {"zip", "-qr", "@", "."}, {"unzip", "-q"}},
      {"infozip-judged-by-7zz.zip", {"zip", "-qr", "@", "."}, {"7zz", "x", "-bd", "-y"}},
      {"sevenzip.zip", {"7zz", "a", "-bd", "-tzip", "@", "."}, {"7zz", "x", "-bd", "-y"}},
  };
  for (const auto& [zone, label] : kZones)
    for (const PeerArchive& peer : peers) ExpectTimesOfPeer(peer, zone, label);
}

// Entries stamped in the first minute of 1980, the lowest DOS date-times
// (Python's zipfile writes no other time beside them): the list shows each
// to the second, as 7zz lists it, where it gave 00:01:00, and the files come
// out with the times unzip gives them.
TEST_F(ArctoolFileTimesTest, ZipEntriesOfTheFirstMinuteOf1980KeepTheirTimes) {
  MOFRA_REQUIRE_TOOL("python3");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("unzip");
  const std::map<std::string, std::string> stamps{{"midnight.txt", "1980-01-01 00:00:00"},
                                                  {"two.txt", "1980-01-01 00:00:02"},
                                                  {"late.txt", "1980-01-01 00:00:58"},
                                                  {"minute.txt", "1980-01-01 00:01:00"}};
  EngineTest::Python(R"(
import zipfile
with zipfile.ZipFile("first.zip", "w") as archive:
    for name, second, minute in (("midnight.txt", 0, 0), ("two.txt", 2, 0), ("late.txt", 58, 0), ("minute.txt", 0, 1)):
        archive.writestr(zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, minute, second)), name * 3)
)",
                     dir.path());
  const std::string archive = dir.file("first.zip");
  const std::string peerList = TestKit::RunTool({"7zz", "l", archive}).output;
  for (const auto& [zone, label] : kZones) {
    SCOPED_TRACE(label);
    const TestKit::ToolResult listed = TestKit::RunTool({"env", zone, ARCTOOL_PATH, "list", archive});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    for (const auto& [name, stamp] : stamps) {
      EXPECT_EQ(LineHolding(peerList, name).substr(0, stamp.size()), stamp) << peerList;
      EXPECT_EQ(ListedTime(listed.output, name), stamp) << listed.output;
    }
    const std::string judge = dir.file("judge-" + label);
    std::filesystem::create_directories(judge);
    EngineTest::RunPeer({"env", zone, "unzip", "-q", archive}, judge);
    const std::string out = dir.file("out-" + label);
    const TestKit::ToolResult extracted =
        TestKit::RunTool({"env", zone, ARCTOOL_PATH, "extract", archive, "--dest", out});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(ModificationTimes(out), ModificationTimes(judge));
  }
}

// ARJ on a Unix host stamps each entry with its Unix seconds.
TEST_F(ArctoolFileTimesTest, ArjEntriesFromAUnixHostTakeTheirUnixTimes) {
  const PeerArchive peer{"unix.arj", {"arj", "a", "-r", "-a1", "@", "."}, {"arj", "x", "-y"}};
  for (const auto& [zone, label] : kZones) ExpectTimesOfPeer(peer, zone, label);
}

// The files' times to the nanosecond, as pax records and 7z keep them: a
// fraction of a second, none, before 1970 and after 2038.
const std::map<std::string, Instant> kFineTimes{
    {"fraction.txt", {1626356727, 123456789}},   // 2021-07-15 13:45:27.123456789
    {"whole.txt", {1561939199, 0}},              // 2019-06-30 23:59:59
    {"before1970.txt", {-86400, 500000000}},     // 1969-12-31 00:00:00.5
    {"폴더/late.txt", {2209086245, 987654321}},  // 2040-01-02 03:04:05.987654321
};
constexpr Instant kFineFolderTime{1296705907, 250000000};  // 2011-02-03 04:05:07.25

class ArctoolFineTimesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string in = dir.file("in");
    for (const auto& [name, time] : kFineTimes) {
      TestKit::WriteFile(in + "/" + name, EngineTest::Compressible(2000, static_cast<int>(name.size())));
      SetTime(in + "/" + name, time.first, time.second);
    }
    SetTime(in + "/폴더", kFineFolderTime.first, kFineFolderTime.second);
  }

  // Makes the archive with its peer in each zone, extracts it with the peer
  // and with arctool, and compares the times of what came out to the
  // nanosecond, and those of the list to the second.
  void ExpectFineTimesOfPeers(const std::vector<PeerArchive>& peers) {
    for (const auto& [zone, label] : kZones)
      for (const PeerArchive& peer : peers) {
        if (!TestKit::HaveTool(peer.make[0]) || !TestKit::HaveTool(peer.extract[0])) continue;
        SCOPED_TRACE(label + "-" + peer.archive);
        const PeerExtractions::Extracted made = PeerExtractions::MakeAndExtract(peer, zone, label, dir);
        ASSERT_EQ(made.ours.exitCode, 0) << made.ours.output;
        const std::map<std::string, Instant> judged = ModificationInstants(made.judge);
        ASSERT_NE(judged.at("fraction.txt").second, 0) << "the peer keeps the fraction";
        std::map<std::string, std::time_t> listed;
        for (const auto& [name, time] : kFineTimes) {
          if (!judged.contains(name)) continue;  // left out of the archive
          ASSERT_EQ(judged.at(name).first, time.first) << name << ": the peer keeps the second";
          listed[name] = time.first;
        }
        EXPECT_EQ(ModificationInstants(made.out), judged);
        ExpectListedTimes(made.archive, zone, listed);
      }
  }

  TestKit::TempDir dir;
};

// GNU tar and bsdtar write each time with its fraction in a pax record, a
// decimal number of seconds. A time before 1970 is left out of bsdtar's
// archive: it writes the whole second before the time and the fraction after
// it ("-86400.5" for -86399.5) and reads that back so, where GNU tar (and
// this reader) take the number as it stands.
TEST_F(ArctoolFineTimesTest, TarEntriesTakeTheFractionsOfTheirPaxTimes) {
  ExpectFineTimesOfPeers(
      {{"gnu-pax.tar", {"tar", "--format=posix", "-cf", "@", "."}, {"tar", "-xf"}},
       {"bsdtar-pax.tar", {"bsdtar", "--format", "pax", "-cf", "@", "fraction.txt", "whole.txt", "폴더"}, {"bsdtar", "-xf"}}});
}

// 7z keeps times to 100 ns. An archive holding a time before 1970 is
// extracted by the 7zz program, and so is an encrypted one; the others
// in-process.
TEST_F(ArctoolFineTimesTest, SevenZipEntriesTakeTheirExactTimes) {
  ExpectFineTimesOfPeers(
      {{"sevenzip.7z", {"7zz", "a", "-bd", "@", "."}, {"7zz", "x", "-bd", "-y"}},
       {"after1970.7z", {"7zz", "a", "-bd", "@", "fraction.txt", "whole.txt", "폴더"}, {"7zz", "x", "-bd", "-y"}},
       {"encrypted.7z", {"7zz", "a", "-bd", "-psecret", "@", "."}, {"7zz", "x", "-bd", "-y", "-psecret"},
        {"--password", "secret"}}});
}

// 7zz writes ZIP entries' times to 100 ns in an NTFS block, with the access
// and creation times beside the modification time when asked to.
TEST_F(ArctoolFineTimesTest, ZipEntriesTakeTheFractionsOfTheirNtfsTimes) {
  ExpectFineTimesOfPeers(
      {{"sevenzip-ntfs.zip", {"7zz", "a", "-bd", "-tzip", "@", "."}, {"7zz", "x", "-bd", "-y"}},
       {"sevenzip-three-times.zip", {"7zz", "a", "-bd", "-tzip", "-mtc=on", "-mta=on", "@", "."},
        {"7zz", "x", "-bd", "-y"}}});
}

// Where an entry's extra field holds more than one time, the NTFS time wins,
// to its 100 ns, over an extended timestamp and a first-form Unix block in
// either order, and the extended timestamp over the Unix block, as 7zz
// chooses; the list shows the chosen time to the second as 7zz lists it.
TEST(ArctoolZipTimeChoice, TheFinestTimeOfTheExtraFieldWins) {
  MOFRA_REQUIRE_TOOL("python3");
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::TempDir dir;
  EngineTest::Python(R"(
import struct, zipfile
def ntfs(seconds):
    units = (seconds + 11644473600) * 10**7 + 1234567
    body = struct.pack("<IHH3Q", 0, 1, 24, units, units, units)
    return struct.pack("<HH", 0x000A, len(body)) + body
def extended(seconds):
    return struct.pack("<HHBi", 0x5455, 5, 1, seconds)
def unix(seconds):
    return struct.pack("<HHii", 0x5855, 8, seconds, seconds)
fine, extendedTime, unixTime = 1626356727, 1561939199, 163141567
with zipfile.ZipFile("times.zip", "w") as archive:
    for name, extra in (("ntfs-first.txt", ntfs(fine) + extended(extendedTime)),
                        ("ntfs-last.txt", unix(unixTime) + extended(extendedTime) + ntfs(fine)),
                        ("extended-last.txt", unix(unixTime) + extended(extendedTime)),
                        ("extended-first.txt", extended(extendedTime) + unix(unixTime))):
        entry = zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0))
        entry.extra = extra
        archive.writestr(entry, name)
)",
                     dir.path());
  const std::string archive = dir.file("times.zip");
  std::filesystem::create_directories(dir.file("judge"));
  EngineTest::RunPeer({"7zz", "x", "-bd", "-y", archive}, dir.file("judge"));
  const TestKit::ToolResult ours = TestKit::RunTool({ARCTOOL_PATH, "extract", archive, "--dest", dir.file("out")});
  ASSERT_EQ(ours.exitCode, 0) << ours.output;
  const std::map<std::string, Instant> judged = ModificationInstants(dir.file("judge"));
  ASSERT_EQ(judged.at("ntfs-last.txt"), Instant(1626356727, 123456700)) << "7zz takes the NTFS time";
  EXPECT_EQ(ModificationInstants(dir.file("out")), judged);
  const std::string peerList = TestKit::RunTool({"env", "TZ=UTC", "7zz", "l", archive}).output;
  const TestKit::ToolResult listed = TestKit::RunTool({"env", "TZ=UTC", ARCTOOL_PATH, "list", archive});
  for (const auto& [name, instant] : judged) {
    const std::string stamp = LineHolding(peerList, name).substr(0, 19);
    ASSERT_FALSE(stamp.empty()) << peerList;
    EXPECT_EQ(ListedTime(listed.output, name), stamp) << listed.output;
  }
}

// A DOS date-time the clocks skip where the archive is extracted (02:30 on
// the morning the clocks go forward in Berlin), with nothing finer beside it,
// names the instant 7zz and lhasa give it: 01:30 UTC, read with the offset
// from before the change. The archives are made in UTC, where that time
// exists; the list shows the stored date-time as it stands.
TEST(ArctoolSkippedLocalTimes, DosTimesTheClocksSkipComeOutAsThePeersGiveThem) {
  const struct {
    const char* archive;
    std::vector<std::string> make;
    std::vector<std::string> judge;
  } peers[] = {
      {"dos.zip", {"zip", "-qX"}, {"7zz", "x", "-bd", "-y"}},
      {"level0.lzh", {"lha", "a0"}, {"lhasa", "x"}},
  };
  constexpr std::time_t kSkippedInBerlin = 1616898600;  // 2021-03-28 02:30 UTC
  const std::string berlin = "TZ=Europe/Berlin";
  for (const auto& peer : peers) {
    if (!TestKit::HaveTool(peer.make[0]) || !TestKit::HaveTool(peer.judge[0])) continue;
    SCOPED_TRACE(peer.archive);
    TestKit::TempDir dir;
    TestKit::WriteFile(dir.file("in/f.txt"), "skipped hour");
    SetTime(dir.file("in/f.txt"), kSkippedInBerlin);
    std::vector<std::string> make{"env", "TZ=UTC"};
    make.insert(make.end(), peer.make.begin(), peer.make.end());
    make.insert(make.end(), {dir.file(peer.archive), "f.txt"});
    EngineTest::RunPeer(make, dir.file("in"));
    std::filesystem::create_directories(dir.file("judge"));
    std::vector<std::string> judge{"env", berlin};
    judge.insert(judge.end(), peer.judge.begin(), peer.judge.end());
    judge.push_back(dir.file(peer.archive));
    EngineTest::RunPeer(judge, dir.file("judge"));
    const TestKit::ToolResult ours =
        TestKit::RunTool({"env", berlin, ARCTOOL_PATH, "extract", dir.file(peer.archive), "--dest", dir.file("out")});
    ASSERT_EQ(ours.exitCode, 0) << ours.output;
    const std::map<std::string, std::time_t> judged = ModificationTimes(dir.file("judge"));
    ASSERT_EQ(judged.at("f.txt"), kSkippedInBerlin - 3600) << "the peer reads it with the winter offset";
    EXPECT_EQ(ModificationTimes(dir.file("out")), judged);
    const TestKit::ToolResult listed = TestKit::RunTool({"env", berlin, ARCTOOL_PATH, "list", dir.file(peer.archive)});
    EXPECT_NE(listed.output.find("\t2021-03-28 02:30:00"), std::string::npos) << listed.output;
  }
}

}  // namespace
