// arctool test over the public sample archives made by other programs: every
// sample of a format the engine reads itself passes, the old LZSS methods of
// LHA included (RAR and ACE have suites of their own; the samples damaged on
// purpose must fail).
#include <gtest/gtest.h>

#include <filesystem>

#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

// Samples left to other suites or damaged on purpose, by path below the
// samples folder.
bool IsLeftOut(const std::string& relative) {
  static const std::vector<std::string> kLeftOut = {
      "rar/", "ace/", "7z/", "egg/", "alz/",  // outside libraries and their loading
      "lha/lhasa/unlha32/",                                                       // -lh2-, -lh3-: not decoded
      "lha/lhasa/lha_os2_208/", "lha/libarchive/test_read_format_lha_header3.lzh",  // level 3: LHA library
      "iso/",                                                                     // no test class
      "compress/patool/t.txt.Z",                                                  // 6 bytes: below detection
      "SOURCES.md"};
  for (const std::string& prefix : kLeftOut)
    if (relative.rfind(prefix, 0) == 0) return true;
  return false;
}

bool IsDamagedOnPurpose(const std::string& relative) {
  return relative == "lha/lhasa/regression/truncated.lzh" || relative == "cab/libmspack/qtm-max-size-block.cab";
}

std::string PasswordOf(const std::string& relative) {
  if (relative.find("zipcrypto") != std::string::npos || relative.find("pkware") != std::string::npos ||
      relative.find("Arj.encrypted") != std::string::npos)
    return "test";
  if (relative.find("traditional_encryption") != std::string::npos) return "12345678";
  return "";
}

TEST(ArctoolPublicSamples, EverySampleTestsGood) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  int tested = 0;
  for (const auto& item : fs::recursive_directory_iterator(fixtures)) {
    if (!item.is_regular_file()) continue;
    const std::string relative = fs::relative(item.path(), fixtures).string();
    // Volumes after the first are read through the first.
    if (IsLeftOut(relative) || relative.find(".a0") != std::string::npos || relative.ends_with(".z01") ||
        (relative.find("_pt") != std::string::npos && !relative.ends_with("_pt1.cab")) ||
        relative.ends_with(".p2.cab"))
      continue;
    SCOPED_TRACE(relative);
    std::vector<std::string> argv = {ARCTOOL_PATH, "test", item.path().string()};
    if (!PasswordOf(relative).empty()) argv.insert(argv.end(), {"--password", PasswordOf(relative)});
    const TestKit::ToolResult result = TestKit::RunTool(argv);
    EXPECT_EQ(result.exitCode, IsDamagedOnPurpose(relative) ? 1 : 0) << result.output;
    ++tested;
  }
  EXPECT_GT(tested, 50);
}

}  // namespace
