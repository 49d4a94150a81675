// The LZH archive layout: headers of levels 0-2 made by the peer archiver and
// by hand, damaged headers, and the headers we write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozLzh.h"
#include "LzhKit.h"
#include "TestKit/TestKit.h"

namespace {

using LzhKit::PeerArchives;

std::string Slashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Reads every header of an archive held in memory.
std::vector<TLzhEntry> WalkBytes(const std::string& bytes, TLzhReadStatus& last) {
  TMemoryStream32 stream;
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  TLzhWalker walker(stream, 0);
  std::vector<TLzhEntry> entries;
  TLzhEntry entry;
  while ((last = walker.Next(entry)) == TLzhReadStatus::Ok) entries.push_back(entry);
  return entries;
}

void PutLe16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void PutLe32(std::string& s, uint32_t v) {
  PutLe16(s, static_cast<uint16_t>(v));
  PutLe16(s, static_cast<uint16_t>(v >> 16));
}
std::string Ext(uint8_t type, const std::string& data) {
  std::string ext(1, static_cast<char>(type));
  ext += data;
  return ext;  // the caller appends the next size
}

// A level-1 header by hand: fixed name, then the extended headers given
// (each without its trailing size), and `data` bytes.
std::string Level1(const std::string& name, const std::vector<std::string>& exts,
                   const std::string& data, uint8_t osId = 'M') {
  size_t extTotal = 0;
  for (const std::string& e : exts) extTotal += e.size() + 2;
  std::string h(2, '\0');
  h += "-lh0-";
  PutLe32(h, static_cast<uint32_t>(data.size() + extTotal));
  PutLe32(h, static_cast<uint32_t>(data.size()));
  PutLe32(h, 0x5A8C0000u);
  h.push_back(0x20);
  h.push_back(1);
  h.push_back(static_cast<char>(name.size()));
  h += name;
  PutLe16(h, 0);
  h.push_back(static_cast<char>(osId));
  PutLe16(h, static_cast<uint16_t>(exts.empty() ? 0 : exts[0].size() + 2));
  h[0] = static_cast<char>(h.size() - 2);
  h[1] = static_cast<char>(LzhHeaderChecksum(reinterpret_cast<const uint8_t*>(h.data()) + 2, h.size() - 2));
  for (size_t i = 0; i < exts.size(); ++i) {
    h += exts[i];
    PutLe16(h, static_cast<uint16_t>(i + 1 < exts.size() ? exts[i + 1].size() + 2 : 0));
  }
  return h + data;
}

// A level-2 header by hand with the extended headers given, OS id and time.
std::string Level2(const std::vector<std::string>& exts, uint8_t osId, uint32_t time,
                   const std::string& data) {
  std::string h(2, '\0');
  h += "-lh0-";
  PutLe32(h, static_cast<uint32_t>(data.size()));
  PutLe32(h, static_cast<uint32_t>(data.size()));
  PutLe32(h, time);
  h.push_back(0x20);
  h.push_back(2);
  PutLe16(h, 0);
  h.push_back(static_cast<char>(osId));
  PutLe16(h, static_cast<uint16_t>(exts.empty() ? 0 : exts[0].size() + 2));
  for (size_t i = 0; i < exts.size(); ++i) {
    h += exts[i];
    PutLe16(h, static_cast<uint16_t>(i + 1 < exts.size() ? exts[i + 1].size() + 2 : 0));
  }
  h[0] = static_cast<char>(h.size() & 0xFF);
  h[1] = static_cast<char>(h.size() >> 8);
  // A first block of type 0 holds the header's CRC-16, taken while it is 0.
  if (!exts.empty() && exts[0].size() == 3 && exts[0][0] == 0) {
    const uint16_t crc = LzhKit::Crc16Of(h);
    h[27] = static_cast<char>(crc & 0xFF);
    h[28] = static_cast<char>(crc >> 8);
  }
  return h + data;
}

TEST(LzhLayoutTest, PeerArchivesListLikeThePeerLister) {
  MOFRA_REQUIRE_TOOL("lhasa");
  if (PeerArchives().empty()) GTEST_SKIP() << "peer archiver 'jlha' is not installed";
  for (const std::string name : {"t05", "t06", "t07", "t15", "t16", "t17", "t25", "t26", "t27", "d"}) {
    SCOPED_TRACE(name);
    const std::string archive = PeerArchives() + "/" + name + ".lzh";
    const std::vector<LzhKit::PeerEntry> peer = LzhKit::PeerListing(archive);
    TLzhReadStatus last;
    const std::vector<TLzhEntry> ours = LzhKit::WalkFile(archive, last);
    EXPECT_EQ(last, TLzhReadStatus::End);
    ASSERT_FALSE(peer.empty());
    ASSERT_EQ(ours.size(), peer.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(Slashes(ours[i].Name), peer[i].Name);
      EXPECT_EQ(ours[i].Header.MethodId(), peer[i].Method);
      EXPECT_EQ(ours[i].DataSize, peer[i].Packed);
      EXPECT_EQ(ours[i].Header.UnpackedSize(), peer[i].Size);
      EXPECT_EQ(LzhKit::Hex4(ours[i].Header.Crc), peer[i].Crc);
    }
    // The walk stops on the end marker, the archive's last byte.
    EXPECT_EQ(ours.back().NextOffset + 1, static_cast<int64_t>(TestKit::ReadFile(archive).size()));
  }
}

TEST(LzhLayoutTest, PublicSamplesListLikeThePeerLister) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("lhasa");
  // The peer shows these names cleaned; the unsafe ones are checked below.
  const std::vector<std::string> unsafe = {"dotdot.lzh", "symlink2.lzh"};
  int listed = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(fixtures + "/lha")) {
    const std::string path = file.path().string();
    const std::string name = file.path().filename().string();
    if (!file.is_regular_file() || std::find(unsafe.begin(), unsafe.end(), name) != unsafe.end()) continue;
    SCOPED_TRACE(path);
    TLzhReadStatus last;
    const std::vector<TLzhEntry> ours = LzhKit::WalkFile(path, last);
    if (name.rfind("h3_", 0) == 0 || name.find("header3") != std::string::npos) {
      EXPECT_TRUE(ours.empty());
      EXPECT_EQ(last, TLzhReadStatus::Level3);
      continue;
    }
    EXPECT_EQ(last, name == "truncated.lzh" ? TLzhReadStatus::Damaged : TLzhReadStatus::End);
    const std::vector<LzhKit::PeerEntry> peer = LzhKit::PeerListing(path);
    ASSERT_EQ(ours.size(), peer.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      // A Unix symlink is stored as "name|target"; the peer shows "name -> target".
      std::string expected = peer[i].Name;
      const size_t arrow = expected.find(" -> ");
      if (arrow != std::string::npos) {
        EXPECT_EQ(Slashes(ours[i].LinkTarget), expected.substr(arrow + 4));
        expected.resize(arrow);
      }
      // The peer shows names of MS-DOS archives, all in capitals there, in lower case.
      std::string name = Slashes(ours[i].Name);
      if (std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        name = LowerCaseText(name);
      EXPECT_EQ(name, expected);
      EXPECT_EQ(ours[i].Header.MethodId(), peer[i].Method);
      EXPECT_EQ(ours[i].DataSize, peer[i].Packed);
      EXPECT_EQ(ours[i].Header.UnpackedSize(), peer[i].Size);
      EXPECT_EQ(LzhKit::Hex4(ours[i].Header.Crc), peer[i].Crc);
      ++listed;
    }
  }
  EXPECT_GE(listed, 40);
}

TEST(LzhLayoutTest, UnsafeNamesOfPublicSamplesAreReadAsStored) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  // The walk keeps what the archive says; the extractor's safe join refuses it.
  struct Row {
    const char* file;
    std::vector<std::string> names;
  };
  const Row rows[] = {
      {"dotdot.lzh", {"..\\evil1.txt", "foo\\..\\..\\evil2.txt"}},
      {"abspath.lzh", {"\\tmp\\absolute_path.txt"}},
      {"symlink2.lzh", {"etc|..\\..\\etc", "etc\\passwd"}},
  };
  for (const Row& row : rows) {
    TLzhReadStatus last;
    const std::vector<TLzhEntry> entries = LzhKit::WalkFile(fixtures + "/lha/lhasa/regression/" + row.file, last);
    std::vector<std::string> names;
    for (const TLzhEntry& e : entries) names.push_back(e.LinkTarget.empty() ? e.Name : e.Name + "|" + e.LinkTarget);
    EXPECT_EQ(names, row.names) << row.file;
  }
}

TEST(LzhLayoutTest, FolderEntriesAndDatesOfEveryLevel) {
  if (PeerArchives().empty()) GTEST_SKIP() << "peer archiver 'jlha' is not installed";
  TLzhReadStatus last;
  const std::vector<TLzhEntry> folders = LzhKit::WalkFile(PeerArchives() + "/d.lzh", last);
  ASSERT_GE(folders.size(), 2u);
  EXPECT_EQ(folders[0].Name, "sub\\");
  EXPECT_EQ(folders[0].Method, TLzhMethod::Directory);
  // Unix tools write level-2 times as Unix seconds with OS id 0: every level
  // gives the file's own date.
  struct stat st {};
  ASSERT_EQ(stat((PeerArchives() + "/src/a.txt").c_str(), &st), 0);
  const uint32_t expected = FileTimeToDosTime(st.st_mtime);
  for (const std::string name : {"t05", "t15", "t25"}) {
    const std::vector<TLzhEntry> entries = LzhKit::WalkFile(PeerArchives() + "/" + name + ".lzh", last);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].Name, "a.txt");
    EXPECT_NEAR(static_cast<double>(entries[0].DosTime), static_cast<double>(expected), 1.0) << name;
  }
}

TEST(LzhLayoutTest, NamesFromExtendedHeaders) {
  TLzhReadStatus last;
  // A folder block with 0xFF separators in front of the fixed name.
  std::vector<TLzhEntry> e = WalkBytes(Level1("a.txt", {Ext(2, "docs\xFFold")}, "abc") + '\0', last);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Name, "docs\\old\\a.txt");
  EXPECT_EQ(e[0].DataSize, 3);
  EXPECT_EQ(e[0].DataOffset + 3, e[0].NextOffset);
  EXPECT_EQ(last, TLzhReadStatus::End);
  // An empty fixed name and a folder block: the folder entry itself.
  e = WalkBytes(Level1("", {Ext(2, "sub\xFF")}, ""), last);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Name, "sub\\");
  // Level 2 whose first block is not a name: the later name block counts.
  e = WalkBytes(Level2({Ext(0, std::string(2, '\0')), Ext(0x40, std::string("\x20\x00", 2)), Ext(1, "late.txt")}, 0,
                       0, "xy"),
                last);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Name, "late.txt");
  EXPECT_EQ(e[0].DataSize, 2);
  // A name that is valid UTF-8 stays UTF-8; other bytes are the legacy code page.
  e = WalkBytes(Level1("\xED\x95\x9C.txt", {}, "") + Level1("\xC7\xD1.txt", {}, ""), last);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].Name, "\xED\x95\x9C.txt");
  EXPECT_EQ(e[1].Name, "\xED\x95\x9C.txt");
}

TEST(LzhLayoutTest, NamesFromAUnixHostAreUtf8WhenValid) {
  TLzhReadStatus last;
  // C3 BC is "ü" in UTF-8 and "체" in CP949: a Unix host means UTF-8, any
  // other host the Korean code page; bytes that are not UTF-8 are CP949.
  const std::string folder = Ext(2, "\xC3\xBC\xFF");
  std::vector<TLzhEntry> e =
      WalkBytes(Level1("\xC3\xBC.txt", {folder}, "", 'U') + Level1("\xC3\xBC.txt", {folder}, "", 'M') +
                    Level1("\xC7\xD1\xB1\xDB.txt", {}, "", 'U') + Level2({Ext(1, "\xC3\xBC.txt")}, 'U', 0, "") +
                    Level2({Ext(1, "\xC3\xBC.txt")}, 'M', 0, ""),
                last);
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(last, TLzhReadStatus::End);
  EXPECT_EQ(e[0].Name, "ü\\ü.txt");
  EXPECT_EQ(e[1].Name, "체\\체.txt");
  EXPECT_EQ(e[2].Name, "한글.txt");
  EXPECT_EQ(e[3].Name, "ü.txt");
  EXPECT_EQ(e[4].Name, "체.txt");
}

TEST(LzhLayoutTest, LevelTwoTimeIsUnixSecondsWhateverTheOsId) {
  TLzhReadStatus last;
  for (uint8_t osId : {uint8_t{'M'}, uint8_t{'U'}, uint8_t{0}}) {
    const std::vector<TLzhEntry> e = WalkBytes(Level2({Ext(1, "t")}, osId, 1000000000u, ""), last);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].DosTime, FileTimeToDosTime(1000000000)) << int(osId);  // 2001-09-09 01:46:40 UTC
  }
  // Time 0 is before the DOS epoch: the earliest DOS date.
  const std::vector<TLzhEntry> e = WalkBytes(Level2({Ext(1, "t")}, 'M', 0, ""), last);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(DosTimeToDateTime(e[0].DosTime < kDefaultPackedDosTime ? kDefaultPackedDosTime : e[0].DosTime),
            kInvalidDosDateTime);
}

TEST(LzhLayoutTest, MethodIdentifiers) {
  struct Row {
    const char* id;
    TLzhMethod method;
    int bits;
  };
  const Row rows[] = {
      {"-lh0-", TLzhMethod::Stored, 0},         {"-lh1-", TLzhMethod::Lh1, 12},
      {"-lh4-", TLzhMethod::StaticHuffman, 12}, {"-lh5-", TLzhMethod::StaticHuffman, 13},
      {"-lh6-", TLzhMethod::StaticHuffman, 15}, {"-lh7-", TLzhMethod::StaticHuffman, 16},
      {"-lhd-", TLzhMethod::Directory, 0},      {"-lh2-", TLzhMethod::Unsupported, 0},
      {"-lh3-", TLzhMethod::Unsupported, 0},    {"-lz5-", TLzhMethod::Lz5, 0},
      {"-lzs-", TLzhMethod::Lzs, 0},            {"-lz4-", TLzhMethod::Stored, 0},
      {"-lzx-", TLzhMethod::Unsupported, 0},    {"xlh5-", TLzhMethod::Unsupported, 0},
      {"-lh5x", TLzhMethod::Unsupported, 0},
  };
  for (const Row& row : rows) {
    int bits = -1;
    EXPECT_EQ(ClassifyLzhMethod(row.id, bits), row.method) << row.id;
    EXPECT_EQ(bits, row.bits) << row.id;
  }
}

TEST(LzhLayoutTest, DamagedHeadersEndTheWalk) {
  const std::string good = Level1("a.txt", {}, "abc");
  std::string tooSmall = good;
  tooSmall[0] = 21;  // below the fixed size
  std::string nameOverrun = good;
  nameOverrun[21] = 30;  // name longer than the header
  std::string extSizeOne = Level1("a.txt", {Ext(2, "d")}, "abc");
  extSizeOne[extSizeOne.size() - 3 - 4 - 2] = 1;  // the first extended-header size
  extSizeOne[extSizeOne.size() - 3 - 4 - 1] = 0;
  std::string extPastPacked = Level1("a.txt", {Ext(2, "docs")}, "");
  extPastPacked[7] = 2;  // packed size smaller than the extended headers
  std::string level2Short = Level2({Ext(1, "x")}, 'M', 0, "");
  level2Short[0] = 25;  // total below the fixed part
  std::string level2ExtPast = Level2({Ext(1, "x")}, 'M', 0, "");
  level2ExtPast[24] = 40;  // first block larger than the header
  std::string level2ExtTwo = Level2({Ext(1, "x")}, 'M', 0, "");
  level2ExtTwo[24] = 2;
  // Positions are 64-bit: a packed size near 4 GB leaves the archive instead
  // of wrapping back to an earlier header.
  std::string wraps = good;
  wraps.replace(7, 4, "\xF0\xFF\xFF\xFF");
  wraps[1] = static_cast<char>(LzhHeaderChecksum(reinterpret_cast<const uint8_t*>(wraps.data()) + 2, wraps.size() - 5));
  std::string levelPastThree = good;
  levelPastThree[20] = static_cast<char>(0xE9);  // levels end at 3
  const std::string cutShort = good.substr(0, 10);
  const std::string dataPastEnd = good.substr(0, good.size() - 1);
  struct Row {
    const char* what;
    std::string bytes;
    size_t entries;
  };
  const Row rows[] = {
      {"size byte below 22", tooSmall, 0},
      {"name past the header", nameOverrun, 0},
      {"extended header of size 1", extSizeOne, 0},
      {"extended headers past the packed size", extPastPacked, 0},
      {"level-2 total below its fixed part", level2Short, 0},
      {"level-2 block past the header", level2ExtPast, 0},
      {"level-2 block of size 2", level2ExtTwo, 0},
      {"level above 3", good + levelPastThree, 1},
      {"header cut short", good + cutShort, 1},
      {"data cut short", dataPastEnd, 1},
      {"packed size that would wrap a 32-bit position", wraps + good + good, 1},
  };
  for (const Row& row : rows) {
    TLzhReadStatus last;
    const std::vector<TLzhEntry> e = WalkBytes(row.bytes, last);
    EXPECT_EQ(e.size(), row.entries) << row.what;
    EXPECT_EQ(last, TLzhReadStatus::Damaged) << row.what;
  }
}

TEST(LzhLayoutTest, MutatedArchivesEndTheWalk) {
  std::string base;
  for (int i = 0; i < 6; ++i) {
    base += Level1("file" + std::to_string(i), {Ext(2, "dir\xFFsub"), Ext(0x41, std::string(24, 't'))}, "data");
    base += Level2({Ext(0, std::string(2, '\0')), Ext(1, "two" + std::to_string(i))}, 'U', 12345, "more data");
  }
  LzhKit::Lcg rng{7};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = base;
    for (int flips = 1 + round % 8; flips > 0; --flips) bytes[rng.Next() % bytes.size()] = static_cast<char>(rng.Next());
    TLzhReadStatus last;
    const std::vector<TLzhEntry> entries = WalkBytes(bytes, last);
    EXPECT_NE(last, TLzhReadStatus::Ok);
    for (size_t i = 1; i < entries.size(); ++i) EXPECT_GT(entries[i].Offset, entries[i - 1].Offset);
    for (const TLzhEntry& e : entries) EXPECT_GE(e.DataOffset, e.Offset + kLzhFixedSize);
  }
}

TEST(LzhLayoutTest, LevelThreeAndLongLevelTwoHeaders) {
  TLzhReadStatus last;
  std::string level3 = Level1("a.txt", {}, "");
  level3[20] = 3;
  EXPECT_TRUE(WalkBytes(Level1("b", {}, "") + level3, last).size() == 1);
  EXPECT_EQ(last, TLzhReadStatus::Level3);
  // A level-2 header of 272 bytes has a size byte of 16 and is still read.
  const std::vector<TLzhEntry> e =
      WalkBytes(Level2({Ext(1, std::string(200, 'n')), Ext(0x3F, std::string(40, 'c'))}, 'M', 0, "z"), last);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Name, std::string(200, 'n'));
  EXPECT_EQ(e[0].DataOffset, 272);
  EXPECT_EQ(last, TLzhReadStatus::End);
}

TEST(LzhLayoutTest, WrittenLevelZeroHeader) {
  TLzhHeaderInfo info;
  info.MethodId = "-lh5-";
  info.PackedSize = 10;
  info.UnpackedSize = 20;
  info.DosTime = 0x5A8CA0A9u;
  info.Attributes = 0x20;
  info.Crc = 0x1234;
  info.Name = "ab.cd";
  std::string h;
  ASSERT_TRUE(BuildLzhHeader(info, 0, h));
  ASSERT_EQ(h.size(), 29u);
  EXPECT_EQ(static_cast<uint8_t>(h[0]), 27);
  EXPECT_EQ(static_cast<uint8_t>(h[1]), LzhHeaderChecksum(reinterpret_cast<const uint8_t*>(h.data()) + 2, 27));
  EXPECT_EQ(h.substr(2, 5), "-lh5-");
  EXPECT_EQ(h[20], 0);
  EXPECT_EQ(h.substr(22, 5), "ab.cd");
  EXPECT_EQ(static_cast<uint8_t>(h[27]), 0x34);
}

// Builds a header for a 4-byte stored entry of that name at that level and
// walks it back: the entry read, its header's bytes in `bytes`.
TLzhEntry WrittenAndReadBack(const std::string& name, int level, std::string& bytes) {
  TLzhHeaderInfo info;
  info.MethodId = "-lh0-";
  info.PackedSize = info.UnpackedSize = 4;
  info.DosTime = 0x5A8CA0A9u;
  info.Crc = 0xBEEF;
  info.Name = name;
  bytes.clear();
  EXPECT_TRUE(BuildLzhHeader(info, level, bytes));
  TLzhReadStatus last;
  const std::vector<TLzhEntry> e = WalkBytes(bytes + "DATA" + '\0', last);
  EXPECT_EQ(last, TLzhReadStatus::End);
  if (e.size() != 1u) {
    ADD_FAILURE() << e.size() << " entries";
    return {};
  }
  EXPECT_EQ(e[0].Name, name);
  EXPECT_EQ(e[0].Header.Crc, 0xBEEF);
  EXPECT_EQ(e[0].DataSize, 4);
  EXPECT_EQ(e[0].DosTime, info.DosTime);
  return e[0];
}

TEST(LzhLayoutTest, WrittenHeadersReadBack) {
  const std::string longName = "folder\\" + std::string(300, 'q') + ".txt";
  const std::string korean = "\xED\x8F\xB4\xEB\x8D\x94\\\xED\x8C\x8C\xEC\x9D\xBC.txt";  // 폴더\파일.txt
  for (int level = 0; level <= 2; ++level) {
    for (const std::string& name : {std::string("dir\\sub\\name.txt"), longName, korean}) {
      SCOPED_TRACE(std::to_string(level) + " " + name.substr(0, 20));
      std::string bytes;
      const TLzhEntry entry = WrittenAndReadBack(name, level, bytes);
      // A name too long for a level-0 header is written at level 1, never cut.
      const int expectedLevel = (level == 0 && name == longName) ? 1 : level;
      EXPECT_EQ(entry.Header.Level(), expectedLevel);
    }
  }
  TLzhHeaderInfo huge;
  huge.Name = std::string(70000, 'z');
  std::string bytes;
  EXPECT_FALSE(BuildLzhHeader(huge, 2, bytes));
  EXPECT_TRUE(bytes.empty());
}

// A name CP949 cannot hold is stored whole in UTF-8 under the Unix OS id, at
// level 1 when level 0 is asked for; a name CP949 holds keeps its CP949 bytes
// and its header, even when those bytes are valid UTF-8 as well.
TEST(LzhLayoutTest, NamesTheCodePageCannotHoldAreWrittenInUtf8UnderTheUnixOsId) {
  const std::string korean = "체크\\체크.txt";  // C3 BC C5 A9 in CP949, "üũ" in UTF-8
  const std::string koreanBytes = "\xC3\xBC\xC5\xA9\\\xC3\xBC\xC5\xA9.txt";
  for (int level = 0; level <= 2; ++level) {
    for (const std::string& name : {std::string("ünïcödé.txt"), std::string("한글\\ü.txt"),
                                    std::string("ü\\한글.txt"), korean}) {
      SCOPED_TRACE(std::to_string(level) + " " + name);
      std::string bytes;
      const TLzhEntry entry = WrittenAndReadBack(name, level, bytes);
      if (name == korean) {
        EXPECT_EQ(entry.Header.Level(), level);
        EXPECT_EQ(entry.Header.OsId, level == 0 ? 0 : 'M');
        if (level == 0) {
          EXPECT_EQ(bytes.substr(22, koreanBytes.size() + 2), koreanBytes + "\xEF\xBE");
        }
      } else {
        EXPECT_EQ(entry.Header.Level(), std::max(level, 1));
        EXPECT_EQ(entry.Header.OsId, 'U');
      }
    }
  }
}

TEST(LzhLayoutTest, WrittenHeadersPassThePeerTester) {
  MOFRA_REQUIRE_TOOL("lhasa");
  TestKit::TempDir dir;
  const std::string data = "stored data for the peer\n";
  const uint16_t crc = UpdateCrc16(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  for (int level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    std::string archive;
    for (const std::string name : {"top.txt", "one\\two\\deep.txt"}) {
      TLzhHeaderInfo info;
      info.MethodId = "-lh0-";
      info.PackedSize = info.UnpackedSize = static_cast<uint32_t>(data.size());
      info.DosTime = 0x5A8CA0A9u;
      info.Crc = crc;
      info.Name = name;
      std::string header;
      ASSERT_TRUE(BuildLzhHeader(info, level, header));
      archive += header + data;
    }
    archive.append(kLzhEndMarker, 2);
    const std::string path = dir.file("w" + std::to_string(level) + ".lzh");
    TestKit::WriteFile(path, archive);
    const TestKit::ToolResult result = TestKit::RunTool({"lhasa", "t", path});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    if (TestKit::HaveTool("7zz")) {
      // Every level carries the same local time (a Unix time at level 2).
      const TestKit::ToolResult listed = TestKit::RunTool({"7zz", "l", path});
      EXPECT_NE(listed.output.find("2025-04-12 20:05:18"), std::string::npos) << listed.output;
    }
    const std::vector<LzhKit::PeerEntry> listed = LzhKit::PeerListing(path);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].Name, "one/two/deep.txt");
    const std::string out = dir.file("x" + std::to_string(level));
    ASSERT_EQ(TestKit::RunTool({"lhasa", "xq", path}, (TestKit::WriteFile(out + "/.keep", ""), out)).exitCode, 0);
    EXPECT_EQ(TestKit::ReadFile(out + "/one/two/deep.txt"), data);
  }
}

}  // namespace
