// What arctool leaves undone in small runs. Listing, testing and extracting
// write nothing to the temporary folder, so arctool needs no work folder for
// them: with TMPDIR naming a place where no folder can be made (below a
// plain file) it lists, tests and extracts ZIP and TAR archives made by zip
// and tar exactly as with a usable temporary folder, the names as the peers
// list them and the files as unzip writes them. Testing a small stored ZIP
// sums its data without loading the fast decoder libraries, and finds a
// damaged byte either way.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "TestKit/TestKit.h"

namespace {

using EngineTest::RunPeer;
using EngineTest::Tree;

// The lines of text, sorted.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The first tab-separated field of every listing line: the entry names.
std::vector<std::string> ListedNames(const std::string& listing) {
  std::vector<std::string> names;
  for (const std::string& line : SortedLines(listing))
    if (line.find('\t') != std::string::npos) names.push_back(line.substr(0, line.find('\t')));
  std::sort(names.begin(), names.end());
  return names;
}

class ArctoolStartWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A few hundred files in nested folders, Korean names, empty files and
    // an empty folder.
    for (int folder = 0; folder < 6; ++folder)
      for (int sub = 0; sub < 5; ++sub)
        for (int file = 0; file < 10; ++file) {
          const std::string name = "in/폴더 " + std::to_string(folder) + "/하위 " + std::to_string(sub) + "/파일 " +
                                   std::to_string(file) + ".txt";
          TestKit::WriteFile(dir.file(name),
                             file == 0 ? "" : EngineTest::Compressible(size_t(100 * file * (folder + 1)), sub));
        }
    TestKit::WriteFile(dir.file("in/noise.bin"), EngineTest::Noise(40000, 7));
    std::filesystem::create_directories(dir.file("in/빈 폴더"));
    RunPeer({"zip", "-qr", dir.file("tree.zip"), "."}, dir.file("in"));
    RunPeer({"tar", "-cf", dir.file("tree.tar"), "."}, dir.file("in"));
    RunPeer({"tar", "-czf", dir.file("tree.tgz"), "."}, dir.file("in"));
    // No folder can be made below a plain file, whoever runs the test.
    TestKit::WriteFile(dir.file("plain-file"), "not a folder");
    unusableTemp = dir.file("plain-file/tmp");
  }
  TestKit::ToolResult Arctool(std::vector<std::string> args) {
    args.insert(args.begin(), ARCTOOL_PATH);
    return TestKit::RunTool(args, dir.path());
  }
  // arctool run with TMPDIR naming the unusable place (set through env: the
  // test's own helpers need the real temporary folder).
  TestKit::ToolResult ArctoolWithoutTemp(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "TMPDIR=" + unusableTemp, ARCTOOL_PATH});
    return TestKit::RunTool(args, dir.path());
  }
  TestKit::TempDir dir;
  std::string unusableTemp;
};

TEST_F(ArctoolStartWorkTest, ListsAndTestsWithoutATemporaryFolder) {
  for (const std::string archive : {"tree.zip", "tree.tar", "tree.tgz"}) {
    SCOPED_TRACE(archive);
    const TestKit::ToolResult usable = Arctool({"list", dir.file(archive)});
    ASSERT_EQ(usable.exitCode, 0) << usable.output;
    // Named as typed in the archive's folder, and by its whole path.
    const TestKit::ToolResult listed = ArctoolWithoutTemp({"list", archive});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output, usable.output);
    const TestKit::ToolResult listedByPath = ArctoolWithoutTemp({"list", dir.file(archive)});
    EXPECT_EQ(listedByPath.exitCode, 0) << listedByPath.output;
    EXPECT_EQ(listedByPath.output, usable.output);
    const TestKit::ToolResult tested = ArctoolWithoutTemp({"test", archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
  }
  // The peers as judges of the names: every entry zip and tar wrote.
  const std::vector<std::string> zipNames = SortedLines(RunPeer({"unzip", "-Z1", dir.file("tree.zip")}, dir.path()));
  EXPECT_EQ(ListedNames(ArctoolWithoutTemp({"list", dir.file("tree.zip")}).output), zipNames);
  // A TAR listing names the files (folders stay out), as tar stored them
  // behind the "./" of the folder it was made in.
  std::vector<std::string> tarNames;
  for (const std::string& name : SortedLines(RunPeer({"tar", "-tf", dir.file("tree.tar")}, dir.path())))
    if (name.back() != '/') tarNames.push_back(name.rfind("./", 0) == 0 ? name.substr(2) : name);
  EXPECT_EQ(ListedNames(ArctoolWithoutTemp({"list", dir.file("tree.tar")}).output), tarNames);
  EXPECT_GE(tarNames.size(), 300u);
}

TEST_F(ArctoolStartWorkTest, ExtractsWithoutATemporaryFolder) {
  RunPeer({"unzip", "-q", dir.file("tree.zip"), "-d", dir.file("by-unzip")}, dir.path());
  for (const std::string archive : {"tree.zip", "tree.tar"}) {
    SCOPED_TRACE(archive);
    const std::string out = dir.file("out-" + archive);
    const TestKit::ToolResult extracted = ArctoolWithoutTemp({"extract", dir.file(archive), "--dest", out});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(Tree(out), Tree(dir.file("by-unzip")));
  }
}

// Testing a stored ZIP made by zip: a small one (under a MiB of data) loads
// neither decoder library, a large one loads those of this machine; a byte
// changed inside an entry fails the test (exit status 1) either way.
TEST_F(ArctoolStartWorkTest, SmallTestsLoadNoDecoderLibrariesAndStillFindDamage) {
  TestKit::WriteFile(dir.file("big/noise.bin"), EngineTest::Noise(3 << 20, 11));
  RunPeer({"zip", "-0", "-qr", dir.file("small.zip"), "."}, dir.file("in"));
  RunPeer({"zip", "-0", "-qr", dir.file("big.zip"), "."}, dir.file("big"));
  void* const library = dlopen("libdeflate.so.0", RTLD_LAZY | RTLD_LOCAL);
  const bool machineHasLibrary = library != nullptr;
  if (library) dlclose(library);
  for (const auto& [archive, noise] : {std::pair<std::string, std::string>{"small.zip", "in/noise.bin"},
                                        std::pair<std::string, std::string>{"big.zip", "big/noise.bin"}}) {
    SCOPED_TRACE(archive);
    const TestKit::ToolResult tested =
        TestKit::RunTool({"env", "LD_DEBUG=files", ARCTOOL_PATH, "test", dir.file(archive)}, dir.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const bool loaded = tested.output.find("libdeflate") != std::string::npos ||
                        tested.output.find("libisal") != std::string::npos;
    EXPECT_EQ(loaded, archive == "big.zip" && machineHasLibrary);
    // A byte inside the stored noise file, away from every header.
    std::string bytes = TestKit::ReadFile(dir.file(archive));
    const size_t data = bytes.find(TestKit::ReadFile(dir.file(noise)).substr(0, 64));
    ASSERT_NE(data, std::string::npos);
    bytes[data + 1000] = char(bytes[data + 1000] ^ 0x55);
    TestKit::WriteFile(dir.file("damaged-" + archive), bytes);
    const TestKit::ToolResult damaged = Arctool({"test", dir.file("damaged-" + archive)});
    EXPECT_EQ(damaged.exitCode, 1) << damaged.output;
  }
}

}  // namespace
