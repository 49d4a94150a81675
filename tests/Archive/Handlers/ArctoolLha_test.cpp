// arctool end to end over LHA archives made at test time by the peer
// archiver (levels 0 to 2, methods 5 to 7): the listing equals the peer
// lister's (names, sizes, CRCs) and extracted trees equal the sources; names
// CP949 cannot hold come back unchanged in arctool and in the peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>

#include "../Engine/EngineTestArchives.h"
#include "../Engine/LzhKit.h"
#include "Platform/CodePage.h"
#include "TestKit/TestKit.h"

namespace {

struct ListedEntry {
  std::string Name;
  long long Size = 0;
  long long Packed = 0;
  std::string Crc;  // four lower-case hex digits
  bool operator==(const ListedEntry&) const = default;
};

// arctool's listing: name, size, packed size, CRC (8 hex digits), method, date.
std::vector<ListedEntry> ArctoolEntries(const std::string& output) {
  std::vector<ListedEntry> entries;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    ListedEntry entry;
    std::string size, packed, crc;
    if (!std::getline(fields, entry.Name, '\t') || !std::getline(fields, size, '\t') ||
        !std::getline(fields, packed, '\t') || !std::getline(fields, crc, '\t') || crc.size() != 8)
      continue;
    entry.Size = std::stoll(size);
    entry.Packed = std::stoll(packed);
    entry.Crc = crc.substr(4);
    entries.push_back(entry);
  }
  return entries;
}

// The peer lister's files (folders left out, as arctool lists files).
std::vector<ListedEntry> PeerEntries(const std::string& archive) {
  std::vector<ListedEntry> entries;
  for (const LzhKit::PeerEntry& peer : LzhKit::PeerListing(archive))
    if (peer.Method != "-lhd-") entries.push_back({peer.Name, peer.Size, peer.Packed, peer.Crc});
  return entries;
}

class ArctoolLhaTest : public ::testing::Test {
 protected:
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  TestKit::TempDir dir;
};

TEST_F(ArctoolLhaTest, PeerArchivesListLikeThePeerAndExtractIdentically) {
  MOFRA_REQUIRE_TOOL("lhasa");
  const std::string& peers = LzhKit::PeerArchives();
  if (peers.empty()) GTEST_SKIP() << "peer tool 'jlha' is not installed or failed";
  const auto sources = EngineTest::Tree(peers + "/src");
  for (int level = 0; level <= 2; ++level) {
    for (int method = 5; method <= 7; ++method) {
      const std::string name = "t" + std::to_string(level) + std::to_string(method);
      const std::string archive = peers + "/" + name + ".lzh";
      const TestKit::ToolResult list = Arctool({"list", archive});
      EXPECT_EQ(list.exitCode, 0) << list.output;
      const auto listed = ArctoolEntries(list.output);
      EXPECT_EQ(listed.size(), LzhKit::SampleFiles().size()) << name;
      EXPECT_TRUE(listed == PeerEntries(archive)) << name << "\n" << list.output;
      const TestKit::ToolResult extract = Arctool({"extract", archive, "--dest", dir.file(name)});
      EXPECT_EQ(extract.exitCode, 0) << extract.output;
      EXPECT_TRUE(EngineTest::Tree(dir.file(name)) == sources) << name;
      EXPECT_EQ(Arctool({"test", archive}).exitCode, 0) << name;
    }
  }
}

}  // namespace

namespace {

TEST_F(ArctoolLhaTest, ArchivesWeWritePassThePeerTestAndExtractToTheSources) {
  MOFRA_REQUIRE_TOOL("lhasa");
  TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(50000, 1));
  TestKit::WriteFile(dir.file("in/sub/noise.bin"), EngineTest::Noise(20000, 5));
  TestKit::WriteFile(dir.file("in/empty.txt"), "");
  for (const char* method : {"lh5", "lh6", "store"}) {
    const std::string archive = dir.file(std::string(method) + ".lzh");
    const TestKit::ToolResult add = Arctool({"add", archive, "in", "--method", method});
    EXPECT_EQ(add.exitCode, 0) << add.output;
    const TestKit::ToolResult test = TestKit::RunTool({"lhasa", "t", archive});
    EXPECT_EQ(test.exitCode, 0) << method << "\n" << test.output;
    const std::string out = dir.file(std::string("out-") + method);
    EXPECT_EQ(Arctool({"extract", archive, "--dest", out}).exitCode, 0) << method;
    EXPECT_TRUE(EngineTest::Tree(out + "/in") == EngineTest::Tree(dir.file("in"))) << method;
  }
}

// Entries whose names go out in UTF-8 take level-1 headers: hidden files,
// read-only files and empty folders among them are found by every peer (the
// attribute byte of such a header is one that readers look for), before and
// after the archive is rewritten, and arctool gives the read-only file back
// read-only.
TEST_F(ArctoolLhaTest, HiddenReadOnlyAndFolderEntriesOfUtf8NamesAreFoundByEveryPeer) {
  MOFRA_REQUIRE_TOOL("lhasa");
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("in/.dot"), "top dot file");
  TestKit::WriteFile(dir.file("in/ü 폴더/.hidden"), EngineTest::Compressible(3000, 1));
  TestKit::WriteFile(dir.file("in/ü 폴더/ro.txt"), "read only");
  std::filesystem::create_directories(dir.file("in/ü 폴더/빈 폴더"));
  std::filesystem::create_directories(dir.file("in/ü empty"));
  chmod(dir.file("in/ü 폴더/ro.txt").c_str(), 0444);
  const std::vector<std::vector<std::string>> peers = {
      {"bsdtar", "-xf"}, {"lhasa", "xq"}, {"7zz", "x", "-bd", "-y"}};
  const std::vector<std::string> additions = {"in", "in/later.txt"};
  for (size_t round = 0; round < additions.size(); ++round) {
    SCOPED_TRACE(additions[round]);
    if (round > 0) TestKit::WriteFile(dir.file(additions[round]), "added to the archive");
    const TestKit::ToolResult add = Arctool({"add", "u.lzh", additions[round]});
    ASSERT_EQ(add.exitCode, 0) << add.output;
    for (const std::vector<std::string>& peer : peers) {
      SCOPED_TRACE(peer[0]);
      const std::string out = dir.file("by-" + peer[0] + std::to_string(round));
      std::filesystem::create_directories(out);
      std::vector<std::string> argv = peer;
      argv.push_back(dir.file("u.lzh"));
      const TestKit::ToolResult extracted = TestKit::RunTool(argv, out);
      EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
      EXPECT_TRUE(EngineTest::Tree(out + "/in") == EngineTest::Tree(dir.file("in")));
    }
  }
  ASSERT_EQ(Arctool({"extract", "u.lzh", "--dest", "ours"}).exitCode, 0);
  EXPECT_TRUE(EngineTest::Tree(dir.file("ours/in")) == EngineTest::Tree(dir.file("in")));
  struct stat readOnly {};
  ASSERT_EQ(stat(dir.file("ours/in/ü 폴더/ro.txt").c_str(), &readOnly), 0);
  EXPECT_EQ(readOnly.st_mode & 0222, 0u);
}

}  // namespace

namespace {

// A name CP949 cannot hold, alone or beside Korean text in its folder or its
// file name, is stored in UTF-8 and comes back unchanged; Korean names stay
// in CP949 for the Korean Windows tools, although "체크" is C3 BC C5 A9 there,
// valid UTF-8 for "üũ". The Linux peers write stored bytes as they are.
TEST_F(ArctoolLhaTest, NamesTheCodePageCannotHoldComeBackUnchanged) {
  MOFRA_REQUIRE_TOOL("lhasa");
  MOFRA_REQUIRE_TOOL("7zz");
  const std::vector<std::string> unicode = {"in/d/ünïcödé.txt", "in/d/한글ü.txt", "in/한글 폴더/ë.txt",
                                            "in/ë 폴더/파일.txt"};
  const std::vector<std::pair<std::string, std::string>> korean = {
      {"in/d/체크.txt", "in/d/\xC3\xBC\xC5\xA9.txt"}, {"in/d/한글.txt", "in/d/\xC7\xD1\xB1\xDB.txt"}};
  std::vector<std::string> names = unicode;
  for (const auto& [name, bytes] : korean) names.push_back(name);
  for (const std::string& name : names) TestKit::WriteFile(dir.file(name), "data of " + name);
  ASSERT_EQ(Arctool({"add", "n.lzh", "in"}).exitCode, 0);

  const TestKit::ToolResult list = Arctool({"list", "n.lzh"});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  std::vector<std::string> listed;
  for (const ListedEntry& entry : ArctoolEntries(list.output)) listed.push_back(entry.Name);
  std::sort(listed.begin(), listed.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listed, names) << list.output;
  ASSERT_EQ(Arctool({"extract", "n.lzh", "--dest", "ours"}).exitCode, 0);
  EXPECT_TRUE(EngineTest::Tree(dir.file("ours/in")) == EngineTest::Tree(dir.file("in")));

  for (const std::vector<std::string>& peer : {std::vector<std::string>{"lhasa", "xq"},
                                               std::vector<std::string>{"7zz", "x", "-bd", "-y"}}) {
    SCOPED_TRACE(peer[0]);
    const std::string out = dir.file("by-" + peer[0]);
    std::vector<std::string> argv = peer;
    argv.push_back(dir.file("n.lzh"));
    TestKit::WriteFile(out + "/.keep", "");
    const TestKit::ToolResult extracted = TestKit::RunTool(argv, out);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    for (const std::string& name : unicode) EXPECT_EQ(TestKit::ReadFile(out + "/" + name), "data of " + name);
  }
  for (const auto& [name, bytes] : korean)
    EXPECT_EQ(TestKit::ReadFile(dir.file("by-lhasa/" + bytes)), "data of " + name);
}

}  // namespace

namespace {

using ExtHeaders = std::vector<std::pair<uint8_t, std::string>>;

std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

// A level-1 entry over `data` (kept as it is) with the given extended headers.
std::string Level1Entry(const std::string& method, const std::string& name, const std::string& data,
                        uint32_t dosTime, const ExtHeaders& extHeaders) {
  std::string ext;
  for (size_t i = 0; i < extHeaders.size(); ++i) {
    const size_t next = i + 1 < extHeaders.size() ? extHeaders[i + 1].second.size() + 3 : 0;
    ext += static_cast<char>(extHeaders[i].first) + extHeaders[i].second + Le(static_cast<uint32_t>(next), 2);
  }
  const uint32_t first = extHeaders.empty() ? 0 : static_cast<uint32_t>(extHeaders[0].second.size() + 3);
  std::string base = method + Le(static_cast<uint32_t>(data.size() + ext.size()), 4) +
                     Le(static_cast<uint32_t>(data.size()), 4) + Le(dosTime, 4) + "\x20\x01" +
                     static_cast<char>(name.size()) + name + Le(LzhKit::Crc16Of(data), 2) + "U" + Le(first, 2);
  const uint8_t sum = LzhHeaderChecksum(reinterpret_cast<const uint8_t*>(base.data()), base.size());
  return static_cast<char>(base.size()) + std::string(1, static_cast<char>(sum)) + base + ext + data;
}

// An entry of our own header writer at `level`.
std::string BuiltEntry(const std::string& method, const std::string& name, const std::string& packed,
                       const std::string& data, int level) {
  TLzhHeaderInfo info;
  info.MethodId = method;
  info.Name = name;
  info.PackedSize = static_cast<uint32_t>(packed.size());
  info.UnpackedSize = static_cast<uint32_t>(data.size());
  info.DosTime = 0x5A2C6000;
  info.Crc = LzhKit::Crc16Of(data);
  std::string header;
  EXPECT_TRUE(BuildLzhHeader(info, level, header));
  return header + packed;
}

constexpr uint8_t kUnixModeHeader = 0x50;
constexpr uint8_t kUtf16FileNameHeader = 0x44;
constexpr uint8_t kUtf16DirNameHeader = 0x45;

// A level-3 entry over `data` (kept as it is) named Name in Folder ("a/b/",
// or "" for the top; a folder entry has no name), with the Unix Mode bits; a
// link's name is "link|target". Header sizes take four bytes at this level,
// and the common extended header holds the CRC-16 of the whole header. Both
// names go into the 8-bit name headers (folders separated by 0xFF), or with
// utf16 into the UTF-16 ones (folders separated by U+FFFF).
std::string Level3Entry(const std::string& method, const std::string& folder, const std::string& name,
                        const std::string& data, uint16_t mode, bool utf16 = false) {
  const auto stored = [utf16](std::string text, bool isFolder) {
    if (!utf16) {
      if (isFolder) std::replace(text.begin(), text.end(), '/', '\xFF');
      return text;
    }
    std::string le;
    for (char16_t c : Platform::Utf8ToUtf16(text)) le += Le(isFolder && c == u'/' ? 0xFFFF : c, 2);
    return le;
  };
  ExtHeaders extHeaders = {{kLzhExtCommon, Le(0, 2)},
                           {utf16 ? kUtf16FileNameHeader : kLzhExtFileName, stored(name, false)}};
  if (!folder.empty())
    extHeaders.push_back({utf16 ? kUtf16DirNameHeader : kLzhExtDirName, stored(folder, true)});
  extHeaders.push_back({kUnixModeHeader, Le(mode, 2)});
  std::string ext;
  for (size_t i = 0; i < extHeaders.size(); ++i) {
    const size_t next = i + 1 < extHeaders.size() ? extHeaders[i + 1].second.size() + 5 : 0;
    ext += static_cast<char>(extHeaders[i].first) + extHeaders[i].second + Le(static_cast<uint32_t>(next), 4);
  }
  const uint32_t size = static_cast<uint32_t>(data.size());
  std::string header = Le(4, 2) + method + Le(size, 4) + Le(size, 4) + Le(1600000000, 4) + "\x20\x03" +
                       Le(LzhKit::Crc16Of(data), 2) + "U" + Le(static_cast<uint32_t>(32 + ext.size()), 4) +
                       Le(static_cast<uint32_t>(extHeaders[0].second.size() + 5), 4) + ext;
  header.replace(33, 2, Le(LzhKit::Crc16Of(header), 2));  // the common header's CRC field
  return header + data;
}

// The level-3 form of the links archive of the other levels: dir/, dir2/,
// file1, file2 and the links dir2/symlink1 -> ../file1, dir2/symlink2 -> ../file2.
std::string Level3LinksArchive() {
  return Level3Entry("-lhd-", "dir/", "", "", 040755) + Level3Entry("-lhd-", "dir2/", "", "", 040755) +
         Level3Entry("-lh0-", "", "file1", "contents of file1\n", 0100644) +
         Level3Entry("-lh0-", "", "file2", "contents of file2, a little longer\n", 0100644) +
         Level3Entry("-lhd-", "dir2/", "symlink1|../file1", "", 0120777) +
         Level3Entry("-lhd-", "dir2/", "symlink2|../file2", "", 0120777) + '\0';
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Symbolic links of Unix archivers ("-lhd-" entries named "link|target") list
// under the link's name and are left out of an extraction with a message
// naming the link's whole path, like the links of other formats, at every
// header level (level 3 through the LHA library): the peer's extraction, its
// links taken away, is what comes out, and nothing is named "link|target".
TEST_F(ArctoolLhaTest, SymbolicLinksListByTheirNameAndAreLeftOut) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("lhasa");
  TestKit::WriteFile(dir.file("links3.lzh"), Level3LinksArchive());
  const std::vector<std::string> links = {"dir2/symlink1", "dir2/symlink2"};  // as listed, "/" separators
  const struct {
    std::string Archive;
    std::string Method;  // listed for the links (the library's listing gives none)
    int TestExitCode;    // arctool's test run: level 3 cannot be tested here
  } cases[] = {
      {fixtures + "/lha/libarchive/test_read_format_lha_header0.lzh", "Symlink", 0},
      {fixtures + "/lha/libarchive/test_read_format_lha_header1.lzh", "Symlink", 0},
      {fixtures + "/lha/libarchive/test_read_format_lha_header2.lzh", "Symlink", 0},
      {dir.file("links3.lzh"), "", 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    const std::string run = "run" + std::to_string(n++);
    const TestKit::ToolResult list = Arctool({"list", c.Archive});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_FALSE(Contains(list.output, "|")) << list.output;
    for (const std::string& link : links)
      EXPECT_TRUE(Contains(list.output, link + "\t0\t0\t00000000\t" + c.Method + "\t")) << list.output;

    TestKit::WriteFile(dir.file(run + "/peer/in/.keep"), "");
    TestKit::RunTool({"lhasa", "xq", c.Archive}, dir.file(run + "/peer/in"));
    for (const std::string& link : links) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.file(run + "/peer/in/" + link))) << link;
      std::filesystem::remove(dir.file(run + "/peer/in/" + link));
    }
    std::filesystem::remove(dir.file(run + "/peer/in/.keep"));
    const TestKit::ToolResult extract = Arctool({"extract", c.Archive, "--dest", run + "/ours/in"});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    for (const std::string& link : links)
      EXPECT_TRUE(Contains(extract.output, "<" + link + ">\t압축 풀기를 할 수 없습니다.\n")) << extract.output;
    EXPECT_FALSE(Contains(extract.output, "link not made")) << extract.output;
    EXPECT_EQ(EngineTest::Tree(dir.file(run + "/ours")), EngineTest::Tree(dir.file(run + "/peer")));
    EXPECT_EQ(Arctool({"test", c.Archive}).exitCode, c.TestExitCode);
  }
}

// Level-3 archives name their files in UTF-8 (archivers on Unix), in the
// Korean code page (archivers on Korean Windows) or in the UTF-16 name
// headers, and one archive may mix them: every name is listed and extracted
// in UTF-8, as the peer extracts the UTF-8 ones, and the data comes out whole.
TEST_F(ArctoolLhaTest, Level3NamesInUtf8TheKoreanCodePageOrUtf16ListAndExtract) {
  MOFRA_REQUIRE_TOOL("lhasa");
  enum Stored { Utf8, Cp949, Utf16 };
  struct File {
    std::string Folder, Name, Data;  // UTF-8, "/" after each folder
  };
  const std::vector<File> files = {
      {"한글 폴더/", "파일.txt", "한글 파일의 내용\n"}, {"", "ünïcödé.txt", "unicode\n"}, {"", "plain.txt", "plain\n"}};
  const struct {
    const char* Archive;
    Stored Names[3];  // how each file's names are stored
  } cases[] = {{"utf8.lzh", {Utf8, Utf8, Utf8}},
               {"cp949.lzh", {Cp949, Utf8, Cp949}},
               {"utf16.lzh", {Utf16, Utf16, Utf16}},
               {"mixed.lzh", {Cp949, Utf16, Utf8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    std::string bytes;
    std::map<std::string, std::string> expected;
    for (size_t i = 0; i < files.size(); ++i) {
      const File& f = files[i];
      const bool utf16 = c.Names[i] == Utf16;
      const auto stored = [&](const std::string& text) {
        return c.Names[i] == Cp949 ? Platform::Utf8ToLegacy(text, nullptr, "CP949") : text;
      };
      if (!f.Folder.empty()) bytes += Level3Entry("-lhd-", stored(f.Folder), "", "", 040755, utf16);
      bytes += Level3Entry("-lh0-", stored(f.Folder), stored(f.Name), f.Data, 0100644, utf16);
      if (!f.Folder.empty()) expected[f.Folder.substr(0, f.Folder.size() - 1)] = "/";
      expected[f.Folder + f.Name] = f.Data;
    }
    TestKit::WriteFile(dir.file(c.Archive), bytes + '\0');

    const TestKit::ToolResult list = Arctool({"list", c.Archive});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    for (const File& f : files)
      EXPECT_TRUE(Contains(list.output, f.Folder + f.Name + "\t" + std::to_string(f.Data.size()) + "\t")) << list.output;
    const std::string out = std::string("out-") + c.Archive;
    const TestKit::ToolResult extract = Arctool({"extract", c.Archive, "--dest", out});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_EQ(EngineTest::Tree(dir.file(out)), expected);
    EXPECT_EQ(Arctool({"test", c.Archive}).exitCode, 2);  // arctool tests no level-3 archive
  }
  // The peer writes 8-bit names as they are stored: the UTF-8 archive passes
  // its test and gives the same tree.
  TestKit::WriteFile(dir.file("peer/.keep"), "");
  ASSERT_EQ(TestKit::RunTool({"lhasa", "xq", dir.file("utf8.lzh")}, dir.file("peer")).exitCode, 0);
  std::filesystem::remove(dir.file("peer/.keep"));
  EXPECT_EQ(EngineTest::Tree(dir.file("peer")), EngineTest::Tree(dir.file("out-utf8.lzh")));
}

// A level-3 archive (extracted through the LHA library) of many files in
// folders, extracted onto a file system with room for a part of them: the
// run names the full disk once and fails, where it named every later file
// again; what came out is whole, and no partial file is left.
TEST_F(ArctoolLhaTest, Level3ExtractionStopsAtAFullDiskSayingSoOnce) {
  MOFRA_REQUIRE_TOOL("unshare");
  std::string bytes;
  std::map<std::string, std::string> files;
  for (int folder = 0; folder < 4; ++folder) {
    const std::string path = "폴더 " + std::to_string(folder) + "/";
    bytes += Level3Entry("-lhd-", path, "", "", 040755);
    for (int file = 0; file < 15; ++file) {
      const std::string name = "문서 " + std::to_string(file) + ".bin";
      const std::string data = EngineTest::Noise(7000 + 13 * file, static_cast<uint32_t>(20 * folder + file));
      bytes += Level3Entry("-lh0-", path, name, data, 0100644);
      files[path + name] = data;
    }
  }
  TestKit::WriteFile(dir.file("many.lzh"), bytes + '\0');
  std::filesystem::create_directories(dir.file("small"));
  const std::optional<TestKit::ToolResult> run = TestKit::RunOnSmallFileSystem(
      dir.file("small"), "128k",
      "\"$2\" extract \"$3\" --dest \"$1/out\" 2>&1; echo \"exit $?\"; cp -a \"$1/out\" \"$4\"\n",
      {ARCTOOL_PATH, dir.file("many.lzh"), dir.file("came out")});
  if (!run) GTEST_SKIP() << "no small file system can be mounted here";
  size_t named = 0;
  for (size_t at = run->output.find("\n<"); at != std::string::npos; at = run->output.find("\n<", at + 1)) ++named;
  EXPECT_EQ(named, 1u) << run->output;
  EXPECT_TRUE(Contains(run->output, ">\t디스크가 꽉 찾습니다.\nexit 1\n")) << run->output;
  size_t whole = 0;
  for (const auto& [name, data] : EngineTest::Tree(dir.file("came out"))) {
    if (data == "/") continue;
    EXPECT_TRUE(files.count(name) != 0 && files.at(name) == data) << name << " is not a file of the archive";
    ++whole;
  }
  EXPECT_GT(whole, 0u) << run->output;
}

// The folders of a level-3 archive take the dates of their entries, as
// folders of the other levels do, although files are written into them
// after they were made.
TEST_F(ArctoolLhaTest, Level3FoldersTakeTheDatesOfTheirEntries) {
  const std::vector<std::string> folders = {"문서", "문서/2020", "빈 폴더"};
  std::string bytes;
  for (const std::string& folder : folders) bytes += Level3Entry("-lhd-", folder + "/", "", "", 040755);
  bytes += Level3Entry("-lh0-", "문서/", "a.txt", "a\n", 0100644) +
           Level3Entry("-lh0-", "문서/2020/", "b.txt", "b\n", 0100644);
  TestKit::WriteFile(dir.file("dated.lzh"), bytes + '\0');
  const TestKit::ToolResult extract = Arctool({"extract", "dated.lzh", "--dest", "ours"});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("ours/문서/2020/b.txt")), "b\n");
  for (const std::string& folder : folders) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("ours/" + folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mtime, 1600000000) << folder;  // the date Level3Entry gives every entry
  }
}

// The plain LZSS methods of older archives ("-lzs-", "-lz5-") decode, and
// "-lz4-" is stored; the peer extracts the same archive to the same bytes.
TEST_F(ArctoolLhaTest, OlderLzssMethodsExtractAsThePeerDoes) {
  MOFRA_REQUIRE_TOOL("lhasa");
  std::string data;
  for (int i = 0; i < 60; ++i) data += "line " + std::to_string(i % 7) + " of some text, some text\n";
  for (int i = 0; i < 512; ++i) data.push_back(static_cast<char>(i * 37 % 256));
  data += std::string(300, '\0') + std::string(200, ' ') + "end";
  const struct {
    const char* Method;
    const char* Name;
    std::string Packed;
    const char* Listed;
  } cases[] = {
      {"-lzs-", "s.txt", LzhKit::EncodeLzss(data, false), "lzs"},
      {"-lz5-", "five.txt", LzhKit::EncodeLzss(data, true), "lz5"},
      {"-lz4-", "four.txt", data, "lz4"},
  };
  std::string bytes;
  for (const auto& c : cases) bytes += BuiltEntry(c.Method, c.Name, c.Packed, data, 0);
  TestKit::WriteFile(dir.file("old.lzh"), bytes + '\0');
  const TestKit::ToolResult peer = TestKit::RunTool({"lhasa", "t", dir.file("old.lzh")});
  ASSERT_EQ(peer.exitCode, 0) << peer.output;

  const TestKit::ToolResult list = Arctool({"list", "old.lzh"});
  for (const auto& c : cases)
    EXPECT_TRUE(Contains(list.output, std::string(c.Name) + "\t" + std::to_string(data.size()) + "\t" +
                                          std::to_string(c.Packed.size()) + "\t0000" +
                                          LzhKit::Hex4(LzhKit::Crc16Of(data)) + "\t" + c.Listed))
        << list.output;
  const TestKit::ToolResult extract = Arctool({"extract", "old.lzh", "--dest", "out"});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  for (const auto& c : cases) EXPECT_EQ(TestKit::ReadFile(dir.file(std::string("out/") + c.Name)), data) << c.Method;
  EXPECT_EQ(Arctool({"test", "old.lzh"}).exitCode, 0);
}

// The "-lz5-" ring holds zeros where the first bytes are written: a match
// that reads them before they are written gives zeros, as the peer and the
// archivers that wrote such data give them, and the entry passes its CRC.
TEST_F(ArctoolLhaTest, Lz5MatchesIntoTheFirstWritePlaceGiveZeros) {
  MOFRA_REQUIRE_TOOL("lhasa");
  const struct {
    uint32_t Position;
    uint32_t Length;
  } cases[] = {{4078, 18}, {4080, 16}, {4090, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Position);
    const std::string data = std::string(c.Length, '\0') + "x";
    // One flag byte (a match, then a literal), the match, the literal.
    std::string packed = {'\x02', static_cast<char>(c.Position & 0xFF),
                          static_cast<char>(((c.Position >> 4) & 0xF0) | (c.Length - 3)), 'x'};
    TestKit::WriteFile(dir.file("tail.lzh"), BuiltEntry("-lz5-", "tail.bin", packed, data, 0) + '\0');
    const TestKit::ToolResult peer = TestKit::RunTool({"lhasa", "t", dir.file("tail.lzh")});
    ASSERT_EQ(peer.exitCode, 0) << peer.output;
    const TestKit::ToolResult extract = Arctool({"extract", "tail.lzh", "--dest", "out", "--overwrite"});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_EQ(TestKit::ReadFile(dir.file("out/tail.bin")), data);
    EXPECT_EQ(Arctool({"test", "tail.lzh"}).exitCode, 0);
  }
}

// A method no decoder here knows is reported for its entry, never passed
// over in silence; the entries after it still extract.
TEST_F(ArctoolLhaTest, AnUnknownMethodIsReportedAndTheRestExtracts) {
  const std::string bytes = BuiltEntry("-lhx-", "odd.bin", "xyz", "xyz", 0) +
                            BuiltEntry("-lh0-", "b.txt", "bee\n", "bee\n", 0);
  TestKit::WriteFile(dir.file("odd.lzh"), bytes + '\0');
  const TestKit::ToolResult extract = Arctool({"extract", "odd.lzh", "--dest", "out"});
  EXPECT_EQ(extract.exitCode, 1) << extract.output;
  EXPECT_TRUE(Contains(extract.output, "odd.bin>\t지원되지 않는 압축 형식입니다.")) << extract.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/b.txt")), "bee\n");
  EXPECT_NE(Arctool({"test", "odd.lzh"}).exitCode, 0);
}

// Dates before 1980, which a DOS date-time cannot hold, list and extract as
// stored: the Unix time of a level-2 header made by the peer archiver, and
// the Unix time extended header of a level-1 header whose DOS field wrapped
// (1970 gives the DOS year 2098).
TEST_F(ArctoolLhaTest, DatesBefore1980ListAndExtractAsStored) {
  MOFRA_REQUIRE_TOOL("lhasa");
  MOFRA_REQUIRE_TOOL("jlha");
  TestKit::WriteFile(dir.file("src/old.txt"), "old\n");
  ASSERT_EQ(TestKit::RunTool({"touch", "-d", "1975-06-01 12:00:00", "old.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"jlha", "a2", dir.file("jlha.lzh"), "old.txt"}, dir.file("src")).exitCode, 0);
  const uint32_t wrappedDos = (118u << 25) | (1u << 21) | (2u << 16);  // 2098-01-02
  const uint32_t unix1970 = 86400 + 12 * 3600;                      // 1970-01-02 12:00 UTC
  TestKit::WriteFile(dir.file("unix.lzh"),
                     Level1Entry("-lh0-", "u.txt", "u\n", wrappedDos, {{kLzhExtUnixTime, Le(unix1970, 4)}}) + '\0');
  const struct {
    const char* Archive;
    const char* PeerDate;
    std::time_t Time;
  } cases[] = {{"jlha.lzh", "1975", std::time_t{170856000}}, {"unix.lzh", "1970", std::time_t{unix1970}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Contains(TestKit::RunTool({"lhasa", "v", dir.file(c.Archive)}).output, c.PeerDate)) << c.Archive;
    std::tm local{};
    localtime_r(&c.Time, &local);
    char expected[32];
    std::strftime(expected, sizeof expected, "\t%Y-%m-%d %H:%M:%S", &local);
    const TestKit::ToolResult list = Arctool({"list", c.Archive});
    EXPECT_TRUE(Contains(list.output, expected)) << c.Archive << "\n" << list.output;
    const std::string out = dir.file(std::string("out-") + c.Archive);
    ASSERT_EQ(Arctool({"extract", c.Archive, "--dest", out}).exitCode, 0) << c.Archive;
    for (const auto& file : std::filesystem::directory_iterator(out)) {
      struct stat st {};
      ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, c.Time) << file.path();
    }
  }
}

// A header whose checksum (levels 0 and 1) or CRC (level 2) does not match
// is damaged: the archive is reported damaged, and no entry with a garbled
// name is listed or written.
TEST_F(ArctoolLhaTest, HeadersFailingTheirChecksumAreReportedDamaged) {
  const struct {
    int Level;
    size_t NameOffset;  // of the name's first byte in the header
  } cases[] = {{0, 22}, {1, 22}, {2, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Level);
    std::string bytes = BuiltEntry("-lh0-", "good.txt", "good\n", "good\n", c.Level) + '\0';
    bytes[c.NameOffset] = 'X';
    const std::string archive = "bad" + std::to_string(c.Level) + ".lzh";
    TestKit::WriteFile(dir.file(archive), bytes);
    const TestKit::ToolResult list = Arctool({"list", archive});
    EXPECT_NE(list.exitCode, 0) << list.output;
    EXPECT_TRUE(Contains(list.output, "파일의 헤더가 손상되었습니다.")) << list.output;
    EXPECT_FALSE(Contains(list.output, "Xood.txt")) << list.output;
    const std::string out = "out" + std::to_string(c.Level);
    const TestKit::ToolResult extract = Arctool({"extract", archive, "--dest", out});
    EXPECT_NE(extract.exitCode, 0) << extract.output;
    EXPECT_TRUE(Contains(extract.output, "파일의 헤더가 손상되었습니다.")) << extract.output;
    EXPECT_TRUE(EngineTest::Tree(dir.file(out)).empty());
  }
}

}  // namespace
