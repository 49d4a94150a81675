// arctool list over archives made by peers, through the engine's lister:
// names and sizes as the peers stored them, with "/" between folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace {

// Runs arctool list as a separate process and compares its tab-separated output with sizes known
// beforehand or values read by other tools. The fixture writes two input files, a peer or
// arctool's own add packs them, and List reduces the output to strings that can be compared. The
// two later tests work without the fixture: one lays out an HA archive byte by byte in Python, the
// other parses unzip and zipinfo output into a table of expected lines. Each test has its own
// temporary folder, so no archive passes from one to another.
class ArctoolListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestKit::WriteFile(dir.file("in/a.txt"), EngineTest::Compressible(20000));
    TestKit::WriteFile(dir.file("in/b.bin"), EngineTest::Noise(3000, 9));
  }

  // "path|size" of every listed entry, sorted.
  std::vector<std::string> List(const std::string& archive) {
    const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file(archive)});
    // A fatal ASSERT cannot be used in a function that returns a value, so after a failed run the
    // parsing goes on and the caller's comparison fails as well.
    EXPECT_EQ(listed.exitCode, 0) << archive << ": " << listed.output;
    std::vector<std::string> result;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string path, size;
      // Only the first two tab-separated fields are read, so the listing's later columns do not
      // matter here.
      std::getline(fields, path, '\t');
      std::getline(fields, size, '\t');
      result.push_back(path + "|" + size);
    }
    // Sorting frees the expected lists from the order in which a packer stored the files.
    std::sort(result.begin(), result.end());
    return result;
  }

  TestKit::TempDir dir;
};

TEST_F(ArctoolListerTest, PeerArchivesListTheirEntries) {
  struct Case {
    // The peers run inside "in", so "../x.cab" lands in the folder above, where List looks for it.
    const char* tool;
    std::vector<std::string> argv;
    std::string archive;
    std::vector<std::string> expected;
  } cases[] = {
      {"gcab", {"gcab", "-cz", "../x.cab", "a.txt", "b.bin"}, "x.cab", {"a.txt|20000", "b.bin|3000"}},
      {"arc", {"arc", "a", "../x.arc", "a.txt", "b.bin"}, "x.arc", {"a.txt|20000", "b.bin|3000"}},
      {"arj", {"arj", "a", "../x.arj", "a.txt", "b.bin"}, "x.arj", {"a.txt|20000", "b.bin|3000"}},
  };
  for (const Case& c : cases) {
    // A peer that is not installed drops only its own row.
    if (!TestKit::HaveTool(c.tool)) continue;
    EngineTest::RunPeer(c.argv, dir.file("in"));
    EXPECT_EQ(List(c.archive), c.expected) << c.archive;
  }
}

TEST_F(ArctoolListerTest, BhArchiveWrittenByAddListsItsEntries) {
  ASSERT_EQ(TestKit::RunTool({ARCTOOL_PATH, "add", dir.file("x.bh"), "a.txt", "b.bin"}, dir.file("in")).exitCode, 0);
  EXPECT_EQ(List("x.bh"), (std::vector<std::string>{"a.txt|20000", "b.bin|3000"}));
}

}  // namespace

namespace {

// HA archives are listed (never extracted): two entries written to the
// format's layout, one of them behind a stored path that the list leaves out.
TEST(ArctoolHaLister, ListsTheEntriesOfAnHaArchive) {
  TestKit::TempDir dir;
  EngineTest::Python(
      "import struct\n"
      "def entry(path,name,data):\n"
      "  return struct.pack('<BIIII',0x20,len(data),len(data),0,0)+path+b'\\0'+name+b'\\0'+b'\\x01\\x20'+data\n"
      "open('x.ha','wb').write(b'HA'+struct.pack('<H',2)+entry(b'sub/',b'a.txt',b'alpha')+entry(b'',b'b.bin',b'bb'))\n",
      dir.path());
  const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file("x.ha")});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  // The eight characters cover the name, a tab, the size 5 of "alpha" and a tab; starting at
  // position 0 they also show that "sub/" is left out.
  EXPECT_EQ(listed.output.substr(0, 8), "a.txt\t5\t");
  EXPECT_NE(listed.output.find("\nb.bin\t2\t"), std::string::npos) << listed.output;
}

}  // namespace

namespace {

// Every field of arctool's listing against what unzip and zipinfo read from
// the same archive: a user's tree of 180 files (Korean names, empty files,
// nested folders) packed by zip, every file dated 2024-05-06 07:08:10.
TEST(ArctoolListing, EveryFieldIsWhatUnzipReads) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MOFRA_REQUIRE_TOOL("zipinfo");
  TestKit::TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 180; ++i) {
    // The number in each name keeps it unique. For example, 4 gives 문서/파일4.txt with 148
    // compressible bytes, 5 gives src/깊은/폴더/file5.txt with 185 bytes of noise, and 10 gives an
    // empty file.
    const std::string folder = i % 3 == 0 ? "" : (i % 3 == 1 ? "문서/" : "src/깊은/폴더/");
    const std::string name = folder + (i % 4 == 0 ? "파일" : "file") + std::to_string(i) + ".txt";
    const size_t size = size_t(i * 37);
    TestKit::WriteFile(dir.file("tree/" + name), i % 10 == 0 ? std::string()
                                                 : i % 2 == 0 ? EngineTest::Compressible(size)
                                                              : EngineTest::Noise(size, i));
    names.push_back(name);
  }
  // This must follow the last write, since creating a file renews its folder's time; find passes
  // the folders to touch too. ZIP's DOS times count in steps of two seconds, so the even 10
  // survives exactly.
  ASSERT_EQ(TestKit::RunTool({"find", ".", "-exec", "touch", "-d", "2024-05-06 07:08:10", "{}", "+"}, dir.file("tree"))
                .exitCode,
            0);
  // The peers read and write names in UTF-8 whatever the test's locale.
  const std::vector<std::string> utf8 = {"env", "LC_ALL=C.UTF-8"};
  const auto peer = [&utf8](std::vector<std::string> argv) {
    argv.insert(argv.begin(), utf8.begin(), utf8.end());
    return argv;
  };
  ASSERT_EQ(TestKit::RunTool(peer({"zip", "-qr", "../x.zip", "."}), dir.file("tree")).exitCode, 0);

  // unzip -v: length, method, size, ratio, date, time, CRC, name.
  std::map<std::string, std::string> expected;
  std::istringstream verbose(TestKit::RunTool(peer({"unzip", "-v", dir.file("x.zip")})).output);
  for (std::string line; std::getline(verbose, line);) {
    std::istringstream fields(line);
    std::string length, method, size, ratio, date, time, crc, name;
    // The rule of dashes under the headings also has eight fields and an eight-character CRC
    // column; only the digit test rejects it. The headings fail on "CRC-32", six characters long.
    if (!(fields >> length >> method >> size >> ratio >> date >> time >> crc >> name) || crc.size() != 8 ||
        !std::isdigit(static_cast<unsigned char>(length[0])))
      continue;
    // The entry ends in an open "|" until the zipinfo pass appends the date, because unzip -v
    // shows no seconds.
    expected[name] = length + "|" + size + "|" + crc + "|";
  }
  std::istringstream info(TestKit::RunTool(peer({"zipinfo", "-T", dir.file("x.zip")})).output);
  for (std::string line; std::getline(info, line);) {
    std::istringstream fields(line);
    std::string mode, version, system, length, type, method, stamp, name;
    if (!(fields >> mode >> version >> system >> length >> type >> method >> stamp >> name)) continue;
    // Looking the name up first keeps the += below from creating entries that unzip did not
    // report.
    if (expected.count(name) == 0 || stamp.size() != 15) continue;
    // The stamp has the form 20240506.070810; the offsets skip the dot at index 8 and give
    // 2024-05-06 07:08:10.
    expected[name] += stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
                      stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
  }
  // Stops here if the parsing above dropped or merged entries: 180 files and 4 folders make 184.
  ASSERT_EQ(expected.size(), names.size() + 4);  // and the folders 문서, src, src/깊은, src/깊은/폴더

  const TestKit::ToolResult listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file("x.zip")});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  std::map<std::string, std::string> actual;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string path, size, packed, crc, method, date;
    if (!std::getline(fields, path, '\t') || !std::getline(fields, size, '\t') ||
        !std::getline(fields, packed, '\t') || !std::getline(fields, crc, '\t') ||
        !std::getline(fields, method, '\t') || !std::getline(fields, date))
      continue;
    // The method is only checked for being present, and only for files; it stays out of the
    // compared string.
    if (path.back() != '/') {
      EXPECT_FALSE(method.empty()) << path;
    }
    actual[path] = size + "|" + packed + "|" + crc + "|" + date;
  }
  // Comparing whole maps catches missing and extra entries as well as wrong fields. The CRC is
  // compared as text, so its letter case and leading zeros must match unzip's.
  EXPECT_EQ(actual, expected);
}

}  // namespace
