// arctool on cabinets of a set opened at a later cabinet: alone they list
// what they hold and fail the files continued from the cabinet before;
// beside the rest of their set they extract as cabextract does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;
using EngineTest::Tree;

const std::string kNeedsEarlierCabinet = "앞 CAB 파일에서 이어지는 파일이라 앞 CAB 파일이 있어야 풀 수 있습니다.";

struct LaterCabinet {
  std::string folder;                 // under the public samples' cab/
  std::vector<std::string> set;       // every cabinet of the set, in order
  std::string opened;                 // the later cabinet the user opens
  std::vector<std::string> continued; // its files that began in the cabinet before
};

void PrintTo(const LaterCabinet& c, std::ostream* out) { *out << c.opened; }

class ArctoolCabSets : public ::testing::TestWithParam<LaterCabinet> {
 protected:
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  // Copies cabinets of the set into folder; answers the opened one's path.
  std::string CopyCabinets(const std::string& fixtures, const std::vector<std::string>& names,
                           const std::string& folder) {
    for (const std::string& name : names)
      TestKit::WriteFile(dir.file(folder + "/" + name),
                         TestKit::ReadFile(fixtures + "/cab/" + GetParam().folder + "/" + name));
    return dir.file(folder + "/" + GetParam().opened);
  }
  TestKit::TempDir dir;
};

// The names each line of a listing starts with.
std::vector<std::string> ListedNames(const std::string& output) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = std::min(output.find('\n', start), output.size());
    const std::string line = output.substr(start, end - start);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && line.front() != '<') names.push_back(line.substr(0, tab));
    start = end + 1;
  }
  return names;
}

TEST_P(ArctoolCabSets, AloneListsItsFilesAndFailsThoseBegunInTheCabinetBefore) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("cabextract");
  const std::string cabinet = CopyCabinets(fixtures, {GetParam().opened}, "alone");

  const TestKit::ToolResult judged = TestKit::RunTool({"cabextract", "-t", cabinet}, dir.path());
  ASSERT_NE(judged.exitCode, 0) << judged.output;
  const TestKit::ToolResult listed = Arctool({"list", cabinet});
  const std::vector<std::string> names = ListedNames(listed.output);
  for (const std::string& name : GetParam().continued) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << "\n" << listed.output;
    EXPECT_NE(TestKit::RunTool({"cabextract", "-l", cabinet}, dir.path()).output.find(name), std::string::npos);
  }

  for (const char* command : {"test", "extract"}) {
    SCOPED_TRACE(command);
    const TestKit::ToolResult run = std::string(command) == "test"
                                        ? Arctool({"test", cabinet})
                                        : Arctool({"extract", cabinet, "--dest", dir.file("out")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const std::string& name : GetParam().continued)
      EXPECT_NE(run.output.find("<" + name + ">\t" + kNeedsEarlierCabinet), std::string::npos) << run.output;
  }
  // Nothing half-made is left for the files that could not be read.
  for (const std::string& name : GetParam().continued) EXPECT_FALSE(fs::exists(dir.file("out/" + name))) << name;
}

TEST_P(ArctoolCabSets, BesideItsSetListsAndExtractsWhatCabextractDoes) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("cabextract");
  const std::string cabinet = CopyCabinets(fixtures, GetParam().set, "set");

  const TestKit::ToolResult listed = Arctool({"list", cabinet});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  const std::vector<std::string> names = ListedNames(listed.output);
  for (const std::string& name : GetParam().continued)
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name << "\n" << listed.output;

  const TestKit::ToolResult tested = Arctool({"test", cabinet});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  const TestKit::ToolResult extracted = Arctool({"extract", cabinet, "--dest", dir.file("ours")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EngineTest::RunPeer({"cabextract", "-q", "-d", dir.file("judge"), cabinet}, dir.path());
  EXPECT_FALSE(Tree(dir.file("judge")).empty());
  EXPECT_TRUE(Tree(dir.file("ours")) == Tree(dir.file("judge")));
}

// The cabinet library hands the folder of the next cabinet over in a field
// of 256 bytes. A set kept three levels of Korean folders deep (three bytes
// a letter) once failed its files as damaged, opened at its first cabinet,
// because the next cabinet was sought in a folder cut at that length.
TEST_P(ArctoolCabSets, FromItsFirstCabinetDeepInKoreanFoldersTestsAndExtractsWhole) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("cabextract");
  std::string deep = "set";
  for (int level = 0; level < 3; ++level) deep += "/가나다라마바사아자차카타파하가나다라마바사아자차카타파하";
  CopyCabinets(fixtures, GetParam().set, deep);
  const std::string first = dir.file(deep + "/" + GetParam().set.front());
  ASSERT_GE(fs::path(first).parent_path().string().size(), 256u);

  const TestKit::ToolResult tested = Arctool({"test", first});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  const TestKit::ToolResult extracted = Arctool({"extract", first, "--dest", dir.file("ours")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EngineTest::RunPeer({"cabextract", "-q", "-d", dir.file("judge"), first}, dir.path());
  EXPECT_FALSE(Tree(dir.file("judge")).empty());
  EXPECT_TRUE(Tree(dir.file("ours")) == Tree(dir.file("judge")));
}

INSTANTIATE_TEST_SUITE_P(
    Public, ArctoolCabSets,
    ::testing::Values(
        LaterCabinet{"libarchive",
                     {"test_read_format_cab_multi.p1.cab", "test_read_format_cab_multi.p2.cab"},
                     "test_read_format_cab_multi.p2.cab",
                     {"ones"}},
        LaterCabinet{"libmspack",
                     {"cabd_multi_basic_pt1.cab", "cabd_multi_basic_pt2.cab", "cabd_multi_basic_pt3.cab",
                      "cabd_multi_basic_pt4.cab", "cabd_multi_basic_pt5.cab"},
                     "cabd_multi_basic_pt2.cab",
                     {"test1.txt", "test2.txt", "test3.txt"}}),
    [](const auto& info) {
      std::string name = fs::path(info.param.opened).stem().string();
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
