// arctool end to end over single-file wrappers made by gzip, compress and
// bzip2: the name of the one file inside and extracting it beside the
// wrapper, judged by what the peers decode.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

class ArctoolSingleFileTest : public ::testing::Test {
 protected:
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  // The one name arctool lists for the archive (the first field of its line).
  std::string ListedName(const std::string& archive) {
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    return list.output.substr(0, list.output.find('\t'));
  }
  TestKit::TempDir dir;
};

// A wrapper whose name gives no other name for its file (no extension, no
// stored name, or a stored name that is its own) names the file apart from
// itself: extracting beside it, even with --overwrite, writes the decoded
// file and leaves the wrapper as it was.
TEST_F(ArctoolSingleFileTest, AWrapperNamedLikeItsFileExtractsBesideItAndStays) {
  MOFRA_REQUIRE_TOOL("gzip");
  MOFRA_REQUIRE_TOOL("compress");
  MOFRA_REQUIRE_TOOL("bzip2");
  const std::string text = EngineTest::Compressible(40000, 7);
  TestKit::WriteFile(dir.file("src/a.txt"), text);
  TestKit::WriteFile(dir.file("src/blob"), text);
  struct Case {
    std::string archive;
    std::vector<std::string> packer;  // run in src/ with its output kept
    std::string inner;
  } cases[] = {
      {"blob", {"gzip", "-c", "-n", "a.txt"}, "blob(2)"},     // gzip without a stored name
      {"named", {"gzip", "-c", "blob"}, "blob"},              // its stored name is another
      {"a.txt", {"gzip", "-c", "a.txt"}, "a(2).txt"},         // its stored name is its own
      {"cblob", {"compress", "-c", "a.txt"}, "cblob(2)"},     // compress data
      {"data.tar", {"compress", "-c", "a.txt"}, "data(2).tar"},
      {"bzblob", {"bzip2", "-c", "a.txt"}, "bzblob(2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string folder = "beside-" + c.archive;
    const std::string archive = folder + "/" + c.archive;
    TestKit::WriteFile(dir.file(archive), EngineTest::RunPeer(c.packer, dir.file("src")));
    const std::string packed = TestKit::ReadFile(dir.file(archive));
    EXPECT_EQ(ListedName(archive), c.inner);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", dir.file(folder), "--overwrite"});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_EQ(TestKit::ReadFile(dir.file(archive)), packed);
    EXPECT_EQ(TestKit::ReadFile(dir.file(folder + "/" + c.inner)), text);
  }
}

// An empty file packed by compress is only its three-byte header, and one
// packed by gzip is its header and trailer: each lists its one empty file,
// tests clean and extracts it, as the peers decode it.
TEST_F(ArctoolSingleFileTest, AnEmptyFileWrappedListsTestsAndExtracts) {
  MOFRA_REQUIRE_TOOL("gzip");
  MOFRA_REQUIRE_TOOL("compress");
  TestKit::WriteFile(dir.file("src/빈 파일.txt"), "");
  struct Case {
    std::string archive;
    std::vector<std::string> packer;  // run in src/ with its output kept
  } cases[] = {
      {"빈 파일.txt.Z", {"compress", "-c", "빈 파일.txt"}},
      {"빈 파일.txt.gz", {"gzip", "-c", "빈 파일.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    TestKit::WriteFile(dir.file(c.archive), EngineTest::RunPeer(c.packer, dir.file("src")));
    EXPECT_EQ(ListedName(c.archive), "빈 파일.txt");
    const TestKit::ToolResult test = Arctool({"test", dir.file(c.archive)});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    const std::string out = dir.file("out-" + c.archive);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(c.archive), "--dest", out});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    ASSERT_TRUE(fs::is_regular_file(out + "/빈 파일.txt"));
    EXPECT_EQ(fs::file_size(out + "/빈 파일.txt"), 0u);
  }
}

// A file that deflate cannot shrink (a few bytes, random data, an empty file)
// is listed with its own size, as gzip -l gives it, not with the size of the
// packed data that holds it.
TEST_F(ArctoolSingleFileTest, AGzipFileListsTheSizeOfItsFileThoughItDidNotShrink) {
  MOFRA_REQUIRE_TOOL("gzip");
  struct Case {
    std::string file, content;
  } cases[] = {
      {"빈.txt", ""},
      {"six.txt", "hello\n"},
      {"noise.bin", EngineTest::Noise(100000, 7)},
      {"text.txt", EngineTest::Compressible(70000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestKit::WriteFile(dir.file("src/" + c.file), c.content);
    const std::string archive = c.file + ".gz";
    TestKit::WriteFile(dir.file(archive), EngineTest::RunPeer({"gzip", "-c", c.file}, dir.file("src")));
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(list.output.substr(0, list.output.find('\t', c.file.size() + 1)),
              c.file + "\t" + std::to_string(c.content.size()));
  }
}

// gzip stores no time when it reads a pipe, as tar's own compression has it
// do: the file inside is listed with the archive's own date, the date it gets
// when extracted, and a time gzip did store is listed as it stands.
TEST_F(ArctoolSingleFileTest, AGzipFileWithoutAStoredTimeListsTheDateItsFileIsExtractedWith) {
  for (const char* tool : {"gzip", "tar", "date"}) MOFRA_REQUIRE_TOOL(tool);
  const std::time_t archiveTime = 1626356728;  // 2021-07-15 13:45:28 UTC
  const std::time_t storedTime = 1500000000;   // 2017-07-14 02:40:00 UTC
  TestKit::WriteFile(dir.file("src/a.txt"), EngineTest::Compressible(20000, 3));
  fs::last_write_time(dir.file("src/a.txt"), std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(storedTime)));
  struct Case {
    std::string archive, inside;
    std::vector<std::string> packer;  // run in src/ with its output kept
    std::time_t listed;
  } cases[] = {
      {"made-by-tar.tar.gz", "made-by-tar.tar", {"tar", "czf", "-", "a.txt"}, archiveTime},
      {"no-time.txt.gz", "no-time.txt", {"gzip", "-c", "-n", "a.txt"}, archiveTime},
      {"timed.txt.gz", "a.txt", {"gzip", "-c", "-N", "a.txt"}, storedTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string archive = dir.file(c.archive);
    TestKit::WriteFile(archive, EngineTest::RunPeer(c.packer, dir.file("src")));
    ASSERT_EQ(TestKit::ReadFile(archive).substr(4, 4) == std::string(4, '\0'), c.listed == archiveTime);
    fs::last_write_time(archive, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(archiveTime)));
    const TestKit::ToolResult list = TestKit::RunTool({"env", "TZ=UTC", ARCTOOL_PATH, "list", archive});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    const TestKit::ToolResult date =
        TestKit::RunTool({"env", "TZ=UTC", "date", "-d", "@" + std::to_string(c.listed), "+%Y-%m-%d %H:%M:%S"});
    EXPECT_EQ(list.output.substr(list.output.rfind('\t') + 1), date.output) << list.output;
    EXPECT_EQ(list.output.substr(0, list.output.find('\t')), c.inside);

    const std::string out = dir.file("out-" + c.archive);
    const TestKit::ToolResult extract = TestKit::RunTool({"env", "TZ=UTC", ARCTOOL_PATH, "extract", archive, "--dest", out});
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_EQ(std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(fs::last_write_time(out + "/" + c.inside))),
              c.listed);
  }
}

// A wrapper cut inside its header is damage, said so, instead of an archive
// that holds nothing.
TEST_F(ArctoolSingleFileTest, AWrapperCutInItsHeaderIsDamaged) {
  MOFRA_REQUIRE_TOOL("gzip");
  MOFRA_REQUIRE_TOOL("compress");
  TestKit::WriteFile(dir.file("src/a.txt"), "");
  const std::string compressed = EngineTest::RunPeer({"compress", "-c", "a.txt"}, dir.file("src"));
  const std::string gzipped = EngineTest::RunPeer({"gzip", "-c", "a.txt"}, dir.file("src"));
  const std::pair<std::string, std::string> cases[] = {
      {"cut.Z", compressed.substr(0, 2)},
      {"cut5.gz", gzipped.substr(0, 5)},
      {"cut10.gz", gzipped.substr(0, 10)},
  };
  for (const auto& [archive, bytes] : cases) {
    SCOPED_TRACE(archive);
    TestKit::WriteFile(dir.file(archive), bytes);
    const TestKit::ToolResult list = Arctool({"list", dir.file(archive)});
    EXPECT_NE(list.exitCode, 0) << list.output;
    EXPECT_EQ(list.output.find("a.txt"), std::string::npos) << list.output;
  }
}

// A gzip member ends in a trailer of the CRC-32 and the size (modulo 4 GiB)
// of its data. A trailer that disagrees with the data in either, in the only
// member or in any of several, is damage, as gzip -t finds: test and extract
// both say so and fail, and the damaged file is not left as extracted.
TEST_F(ArctoolSingleFileTest, AGzipMemberWhoseTrailerDisagreesWithItsDataIsDamaged) {
  MOFRA_REQUIRE_TOOL("gzip");
  const std::string damaged = "손상된 파일입니다.";
  TestKit::WriteFile(dir.file("src/보고서 a.txt"), EngineTest::Compressible(60000, 3));
  TestKit::WriteFile(dir.file("src/b.txt"), EngineTest::Compressible(9000, 4));
  const std::string first = EngineTest::RunPeer({"gzip", "-c", "보고서 a.txt"}, dir.file("src"));
  const std::string second = EngineTest::RunPeer({"gzip", "-c", "b.txt"}, dir.file("src"));
  // The member with one byte of its trailer changed: 8 the CRC's first, 4 the size's first.
  const auto spoiled = [](std::string member, size_t fromEnd) {
    member[member.size() - fromEnd] = static_cast<char>(member[member.size() - fromEnd] ^ 1);
    return member;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"crc.gz", spoiled(first, 8)},
      {"size.gz", spoiled(first, 4)},
      {"first size.gz", spoiled(first, 4) + second},
      {"last size.gz", first + spoiled(second, 4)},
  };
  for (const auto& [archive, bytes] : cases) {
    SCOPED_TRACE(archive);
    TestKit::WriteFile(dir.file(archive), bytes);
    EXPECT_NE(TestKit::RunTool({"gzip", "-t", dir.file(archive)}, dir.path()).exitCode, 0);
    const TestKit::ToolResult test = Arctool({"test", dir.file(archive)});
    EXPECT_EQ(test.exitCode, 1) << test.output;
    EXPECT_NE(test.output.find(damaged), std::string::npos) << test.output;
    const std::string out = dir.file("out-" + archive);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(archive), "--dest", out});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_NE(extract.output.find(damaged), std::string::npos) << extract.output;
    EXPECT_FALSE(fs::exists(out + "/보고서 a.txt"));
  }
}

// A gzip file of several members cut short inside a later member's header,
// or inside the last trailer, holds a member that never ends: gzip -t calls
// it damaged, and test and extract say so and fail, however few bytes of the
// cut member are left. Whole files pass, and zero bytes after the last member
// (padding, which gzip -t passes) stay no member.
TEST_F(ArctoolSingleFileTest, AGzipFileCutShortInsideALaterMemberIsDamaged) {
  MOFRA_REQUIRE_TOOL("gzip");
  const std::string damaged = "손상된 파일입니다.";
  TestKit::WriteFile(dir.file("src/a.txt"), EngineTest::Compressible(30000, 5));
  TestKit::WriteFile(dir.file("src/b.txt"), EngineTest::Compressible(7000, 6));
  const std::string longName = "a name long enough to run past eighteen bytes.txt";
  TestKit::WriteFile(dir.file("src/" + longName), EngineTest::Compressible(5000, 8));
  const std::string first = EngineTest::RunPeer({"gzip", "-c", "a.txt"}, dir.file("src"));
  const std::string unnamed = EngineTest::RunPeer({"gzip", "-c", "-n", "b.txt"}, dir.file("src"));
  const std::string named = EngineTest::RunPeer({"gzip", "-c", longName}, dir.file("src"));
  const std::string whole = first + unnamed;
  const struct {
    std::string archive;
    std::string bytes;
    bool intact;
  } cases[] = {
      {"1 byte in.gz", first + unnamed.substr(0, 1), false},
      {"2 bytes in.gz", first + unnamed.substr(0, 2), false},
      {"10 bytes in.gz", first + unnamed.substr(0, 10), false},
      {"17 bytes in.gz", first + unnamed.substr(0, 17), false},
      {"inside the name.gz", first + named.substr(0, 30), false},
      {"inside the trailer.gz", whole.substr(0, whole.size() - 3), false},
      {"whole.gz", whole, true},
      {"padded.gz", whole + std::string(30, '\0'), true},
  };
  const std::string decoded = TestKit::ReadFile(dir.file("src/a.txt")) + TestKit::ReadFile(dir.file("src/b.txt"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    TestKit::WriteFile(dir.file(c.archive), c.bytes);
    EXPECT_EQ(TestKit::RunTool({"gzip", "-t", dir.file(c.archive)}, dir.path()).exitCode == 0, c.intact);
    const TestKit::ToolResult test = Arctool({"test", dir.file(c.archive)});
    EXPECT_EQ(test.exitCode, c.intact ? 0 : 1) << test.output;
    EXPECT_EQ(test.output.find(damaged) == std::string::npos, c.intact) << test.output;
    const std::string out = dir.file("out-" + c.archive);
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(c.archive), "--dest", out});
    EXPECT_EQ(extract.exitCode, c.intact ? 0 : 1) << extract.output;
    EXPECT_EQ(extract.output.find(damaged) == std::string::npos, c.intact) << extract.output;
    const std::string inner = out + "/a.txt";
    EXPECT_EQ(fs::exists(inner), c.intact);
    if (c.intact) {
      EXPECT_TRUE(TestKit::ReadFile(inner) == decoded);
    }
  }
}

// A gzip file whose header says it is encrypted, or (in the older 1F 9E form)
// a part of a multi-part file, is refused by gzip -t and not decoded here:
// test and extract name the file once, with that reason, not as a damaged
// file as well, fail, and leave a file of its name in the destination as it
// was.
TEST_F(ArctoolSingleFileTest, AGzipFileItDoesNotDecodeIsNamedOnceWithTheReason) {
  MOFRA_REQUIRE_TOOL("gzip");
  TestKit::WriteFile(dir.file("src/a.txt"), EngineTest::Compressible(20000, 4));
  const std::string gzipped = EngineTest::RunPeer({"gzip", "-c", "a.txt"}, dir.file("src"));
  const auto withHeader = [&gzipped](char magic, char flags) {
    std::string bytes = gzipped;
    bytes[1] = magic;
    bytes[3] = static_cast<char>(bytes[3] | flags);
    return bytes;
  };
  const struct {
    std::string archive;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"encrypted.gz", withHeader('\x8b', 0x20), "패스워드가 설정되어 있습니다."},
      {"multi-part.gz", withHeader('\x9e', 0x02), "Multi-Part GZIP files not supported"},
  };
  const auto linesNaming = [](const std::string& output) {
    size_t count = 0;
    for (size_t at = output.find("<a.txt>"); at != std::string::npos; at = output.find("<a.txt>", at + 1)) ++count;
    return count;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    TestKit::WriteFile(dir.file(c.archive), c.bytes);
    EXPECT_NE(TestKit::RunTool({"gzip", "-t", dir.file(c.archive)}, dir.path()).exitCode, 0);
    const TestKit::ToolResult test = Arctool({"test", dir.file(c.archive)});
    const std::string out = dir.file("out-" + c.archive);
    TestKit::WriteFile(out + "/a.txt", "kept");
    const TestKit::ToolResult extract = Arctool({"extract", dir.file(c.archive), "--dest", out, "--overwrite"});
    for (const TestKit::ToolResult& run : {test, extract}) {
      EXPECT_EQ(run.exitCode, 1) << run.output;
      EXPECT_EQ(linesNaming(run.output), 1u) << run.output;
      EXPECT_NE(run.output.find("<a.txt>\t" + c.reason), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("손상된 파일입니다."), std::string::npos) << run.output;
    }
    EXPECT_EQ(TestKit::ReadFile(out + "/a.txt"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  }
}

}  // namespace
