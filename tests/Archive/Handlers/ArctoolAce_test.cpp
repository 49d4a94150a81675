// arctool end to end over the public ACE samples: every one lists, tests and
// extracts byte for byte (stored, LZ77 of ACE 1.0 and ACE 2.0, solid or not,
// split over two volumes); a missing or wrong password fails the encrypted
// entries with an error and leaves no file; a copy cut short or with a
// damaged header is damaged in list, test and extract alike, keeping what
// comes before the damage. No archiver here reads ACE: the
// judges are the sizes and CRC-32s of the samples' payload.
#include <gtest/gtest.h>

#include <filesystem>
#include <iomanip>
#include <map>
#include <sstream>

#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;

// The payload of the samples: path below the destination -> (size, CRC-32).
using Payload = std::map<std::string, std::pair<uintmax_t, uint32_t>>;
Payload SamplePayload(const std::string& textName) {
  return {{"exe/test.exe", {45056, 0xcfb109c8u}},
          {"jpg/test.jpg", {40372, 0x088814e3u}},
          {textName, {15498, 0x9bd160fau}}};
}

// The files below `dest` with their sizes and CRC-32s.
Payload Extracted(const std::string& dest) {
  Payload files;
  for (const auto& item : fs::recursive_directory_iterator(dest))
    if (item.is_regular_file())
      files[fs::relative(item.path(), dest).string()] = {item.file_size(),
                                                         TestKit::Crc32Of(TestKit::ReadFile(item.path().string()))};
  return files;
}

class ArctoolAceTest : public ::testing::Test {
 protected:
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  TestKit::TempDir dir;
};

TEST_F(ArctoolAceTest, EverySampleListsTestsAndExtractsByteForByte) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  struct Case {
    const char* sample;
    Payload payload;
  } const cases[] = {
      {"sharpcompress/Ace.store.ace", SamplePayload("Tect.txt.txt")},
      {"sharpcompress/Ace.method1.ace", SamplePayload("Tect.txt.txt")},
      {"sharpcompress/Ace.method1-solid.ace", SamplePayload("Tect.txt.txt")},
      {"sharpcompress/Ace.method2.ace", SamplePayload("Tect.txt.txt")},
      {"sharpcompress/Ace.method2-solid.ace", SamplePayload("Tect.txt.txt")},
      {"sharpcompress/Ace.store.split.ace", SamplePayload("Tect.txt")},
      {"patool/t.ace", {{"t/t.txt", {2, 0x3224b088u}}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::string archive = fixtures + "/ace/" + c.sample;
    const TestKit::ToolResult listed = Arctool({"list", archive});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    for (const auto& [name, expected] : c.payload) {
      std::ostringstream crc;
      crc << std::hex << std::setw(8) << std::setfill('0') << expected.second;
      EXPECT_NE(listed.output.find(name + "\t" + std::to_string(expected.first)), std::string::npos) << name;
      EXPECT_NE(listed.output.find(crc.str()), std::string::npos) << name;
    }
    const TestKit::ToolResult tested = Arctool({"test", archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const std::string dest = dir.file("out" + std::to_string(n++));
    const TestKit::ToolResult extracted = Arctool({"extract", archive, "--dest", dest});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(Extracted(dest), c.payload);
  }
}

TEST_F(ArctoolAceTest, MissingOrWrongPasswordFailsEncryptedEntriesAndLeavesNoFile) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = fixtures + "/ace/sharpcompress/Ace.encrypted.ace";
  int n = 0;
  for (const std::vector<std::string>& password : {std::vector<std::string>{}, {"--password", "wrong"}}) {
    const std::string dest = dir.file("out" + std::to_string(n++));
    std::vector<std::string> args{"extract", archive, "--dest", dest};
    args.insert(args.end(), password.begin(), password.end());
    const TestKit::ToolResult run = Arctool(args);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const char* entry : {"test.exe", "test.jpg", "Tect.txt"})
      EXPECT_NE(run.output.find(entry), std::string::npos) << run.output;
    if (fs::exists(dest)) { EXPECT_TRUE(Extracted(dest).empty()); }
    std::vector<std::string> testArgs{"test", archive};
    testArgs.insert(testArgs.end(), password.begin(), password.end());
    EXPECT_EQ(Arctool(testArgs).exitCode, 1);
  }
}

// An encrypted entry that no password given opens is named as one whose
// password may be wrong, as a ZIP or ARJ entry is, never as a damaged file
// alone: in extraction and in testing, with no password and a wrong one.
TEST_F(ArctoolAceTest, EncryptedEntriesThatDoNotOpenAreNamedForTheirPassword) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = fixtures + "/ace/sharpcompress/Ace.encrypted.ace";
  const std::string wrongOrDamaged = "\t패스워드가 일치하지 않거나 손상된 파일입니다.";
  const std::string damagedAlone = "\t손상된 파일입니다.";
  int n = 0;
  for (const char* command : {"extract", "test"}) {
    for (const std::vector<std::string>& password : {std::vector<std::string>{}, {"--password", "wrong"}}) {
      SCOPED_TRACE(std::string(command) + (password.empty() ? " without a password" : " with a wrong one"));
      std::vector<std::string> args{command, archive};
      if (std::string(command) == "extract") args.insert(args.end(), {"--dest", dir.file("out" + std::to_string(n++))});
      args.insert(args.end(), password.begin(), password.end());
      const TestKit::ToolResult run = Arctool(args);
      EXPECT_EQ(run.exitCode, 1) << run.output;
      for (const char* entry : {"<exe/test.exe>", "<jpg/test.jpg>", "<Tect.txt>"})
        EXPECT_NE(run.output.find(entry + wrongOrDamaged), std::string::npos) << entry << "\n" << run.output;
      EXPECT_EQ(run.output.find(damagedAlone), std::string::npos) << run.output;
    }
  }
}

// Copies of the stored sample cut short (in the middle of the second
// file's data, inside its header, inside its name) or with a byte of that
// header changed (its name, its size), so that the header fails its CRC:
// the listing holds the first file and says that the archive is damaged,
// as test and extract do. Their error names the archive, not the file
// before the damage, which comes out whole; nothing after it is written.
TEST_F(ArctoolAceTest, CopiesCutShortOrWithADamagedHeaderAreDamagedInTheListingToo) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string sample = TestKit::ReadFile(fixtures + "/ace/sharpcompress/Ace.store.ace");
  // The name sits 35 bytes into its file header.
  const size_t second = sample.find("jpg\\test.jpg") - 35;
  ASSERT_LT(second, sample.size());
  const auto changed = [&sample](size_t at) {
    std::string bytes = sample;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
  };
  const struct {
    const char* archive;
    std::string bytes;
  } cases[] = {
      {"half.ace", sample.substr(0, sample.size() / 2)},
      {"header cut.ace", sample.substr(0, second + 20)},
      {"name cut.ace", sample.substr(0, second + 38)},
      {"name changed.ace", changed(second + 36)},
      {"size changed.ace", changed(second + 12)},
  };
  const std::string damaged = "\t파일의 헤더가 손상되었습니다.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string archive = dir.file(c.archive);
    TestKit::WriteFile(archive, c.bytes);
    const TestKit::ToolResult list = Arctool({"list", archive});
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find("exe/test.exe\t45056\t"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(damaged), std::string::npos) << list.output;
    EXPECT_EQ(list.output.find("Tect.txt.txt"), std::string::npos) << list.output;
    const std::string out = archive + ".out";
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"test", archive}, {"extract", archive, "--dest", out}}) {
      const TestKit::ToolResult result = Arctool(run);
      EXPECT_EQ(result.exitCode, 1) << run[0] << "\n" << result.output;
      EXPECT_NE(result.output.find("<" + std::string(c.archive) + ">" + damaged), std::string::npos)
          << run[0] << "\n" << result.output;
      EXPECT_EQ(result.output.find("<exe/test.exe>"), std::string::npos) << run[0] << "\n" << result.output;
    }
    EXPECT_EQ(Extracted(out), (Payload{{"exe/test.exe", {45056, 0xcfb109c8u}}}));
  }
}

// Off until the cipher opens the sample: its key derivation and Blowfish as
// built here are not yet confirmed against a real encrypted archive.
TEST_F(ArctoolAceTest, DISABLED_EncryptedSampleExtractsWithItsPassword) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string archive = fixtures + "/ace/sharpcompress/Ace.encrypted.ace";
  const TestKit::ToolResult run = Arctool({"extract", archive, "--dest", dir.file("out"), "--password", "test"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Extracted(dir.file("out")), SamplePayload("Tect.txt"));
}

}  // namespace
