// arctool extract --overwrite over names that are already there as a hard
// link or a symlink to another file, for archives the peers made in every
// format with its own extraction path: the file the link leads to keeps its
// bytes and its mode, the new file takes the name, and no temporary file is
// left beside it. A damaged entry leaves the file that was there as it was,
// and a folder of the destination replaced by a symlink while the run goes on
// gets nothing written through it. A folder entry whose name is taken by a
// file at the destination fails the run and names the folder; a file entry
// whose name is taken by a folder fails it and names the file once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../Engine/EngineTestArchives.h"
#include "CutOffRun.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

struct TReplaceCase {
  const char* Archive;            // made in the source folder
  std::vector<std::string> Make;  // the peer that makes it, run in the source folder
};

class ArctoolReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = EngineTest::Compressible(70000, 4);
    TestKit::WriteFile(dir.file("src/a.txt"), data);
  }
  TestKit::ToolResult Arctool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ARCTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return TestKit::RunTool(argv, dir.file("src"));
  }
  // A fresh destination holding "victim" (read-only) and "a.txt" linked to it.
  std::string DestinationWithLink(const std::string& name, bool hard) {
    const std::string dest = dir.file(name);
    fs::create_directories(dest);
    TestKit::WriteFile(dest + "/victim", "someone else's file");
    ::chmod((dest + "/victim").c_str(), 0444);
    if (hard)
      fs::create_hard_link(dest + "/victim", dest + "/a.txt");
    else
      fs::create_symlink("victim", dest + "/a.txt");
    return dest;
  }
  void ExpectVictimUntouched(const std::string& dest) {
    EXPECT_EQ(TestKit::ReadFile(dest + "/victim"), "someone else's file");
    struct stat status {};
    ASSERT_EQ(::stat((dest + "/victim").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
  }
  // Only the two names: no temporary file stays behind.
  static void ExpectOnlyTheTwoNames(const std::string& dest) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dest)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "victim"}));
  }

  TestKit::TempDir dir;
  std::string data;
};

const char* const kMailScript =
    "import email.message\n"
    "m = email.message.EmailMessage()\n"
    "m['Subject'] = 'a'\n"
    "m.set_content('see the attachment')\n"
    "m.add_attachment(open('a.txt', 'rb').read(), maintype='application', subtype='octet-stream',"
    " filename='a.txt')\n"
    "open('a.mim', 'wb').write(bytes(m))\n";

// The peers that make the archives of every format with its own extraction
// path; a test that takes them skips where one is missing.
const char* const kPeerTools[] = {"zip", "tar", "gcab", "arj", "arc", "gzip", "bzip2", "genisoimage", "python3"};

// a.txt in an archive of each such format.
std::vector<TReplaceCase> PeerArchiveCases() {
  return {
      {"a.zip", {"zip", "-q", "a.zip", "a.txt"}},
      {"a.tar", {"tar", "-cf", "a.tar", "a.txt"}},
      {"a.lzh", {ARCTOOL_PATH, "add", "a.lzh", "a.txt"}},  // no peer writes LHA here
      {"a.bh", {ARCTOOL_PATH, "add", "a.bh", "a.txt"}},    // nor BH
      {"a.cab", {"gcab", "-c", "a.cab", "a.txt"}},
      {"a.arj", {"arj", "a", "a.arj", "a.txt"}},
      {"a.arc", {"arc", "a", "a.arc", "a.txt"}},
      {"a.txt.gz", {"gzip", "-k", "a.txt"}},
      {"a.txt.bz2", {"bzip2", "-k", "a.txt"}},
      {"a.iso", {"genisoimage", "-quiet", "-J", "-r", "-o", "a.iso", "a.txt"}},
      {"a.mim", {"python3", "-c", kMailScript}},
  };
}

TEST_F(ArctoolReplaceTest, ALinkAtTheNameIsReplacedAndWhatItLeadsToStays) {
  for (const char* tool : kPeerTools) MOFRA_REQUIRE_TOOL(tool);
  const std::vector<TReplaceCase> cases = PeerArchiveCases();
  for (const TReplaceCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    EngineTest::RunPeer(c.Make, dir.file("src"));
    const std::string archive = dir.file("src/" + std::string(c.Archive));
    for (const bool hard : {true, false}) {
      SCOPED_TRACE(hard ? "hard link" : "symlink");
      const std::string dest = DestinationWithLink(std::string(c.Archive) + (hard ? ".hard" : ".sym"), hard);
      const TestKit::ToolResult extracted = Arctool({"extract", archive, "--dest", dest, "--overwrite"});
      ExpectVictimUntouched(dest);
      ExpectOnlyTheTwoNames(dest);
      EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
      EXPECT_FALSE(fs::is_symlink(dest + "/a.txt"));
      EXPECT_EQ(fs::hard_link_count(dest + "/a.txt"), 1u);
      EXPECT_TRUE(TestKit::ReadFile(dest + "/a.txt") == data);
    }
  }
}

TEST_F(ArctoolReplaceTest, ADamagedEntryLeavesTheFileThatWasThere) {
  MOFRA_REQUIRE_TOOL("zip");
  EngineTest::RunPeer({"zip", "-q", "-0", "a.zip", "a.txt"}, dir.file("src"));
  // One byte of the stored data changed: the CRC no longer matches.
  std::fstream archive(dir.file("src/a.zip"), std::ios::in | std::ios::out | std::ios::binary);
  archive.seekp(30 + 5 + 1000);
  archive.put('#');
  archive.close();
  const std::string dest = DestinationWithLink("damaged", true);
  const TestKit::ToolResult extracted =
      Arctool({"extract", dir.file("src/a.zip"), "--dest", dest, "--overwrite"});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  ExpectVictimUntouched(dest);
  ExpectOnlyTheTwoNames(dest);
  EXPECT_EQ(fs::hard_link_count(dest + "/a.txt"), 2u);
  EXPECT_EQ(TestKit::ReadFile(dest + "/a.txt"), "someone else's file");
}

// Under a file-size limit (ulimit -f) smaller than the entry, its write
// fails: the run fails naming it, and the file that was at its name keeps its
// bytes, whatever the format, also where the format has no checksum to find
// the entry short.
TEST_F(ArctoolReplaceTest, AWriteThatFailsLeavesTheFileThatWasThere) {
  MOFRA_REQUIRE_TOOL("prlimit");
  for (const char* tool : kPeerTools) MOFRA_REQUIRE_TOOL(tool);
  for (const TReplaceCase& c : PeerArchiveCases()) {
    SCOPED_TRACE(c.Archive);
    EngineTest::RunPeer(c.Make, dir.file("src"));
    const std::string dest = dir.file(std::string(c.Archive) + ".limited");
    TestKit::WriteFile(dest + "/a.txt", "the file that was there");
    const TestKit::ToolResult extracted = TestKit::RunTool(
        {"prlimit", "--fsize=30000", ARCTOOL_PATH, "extract", dir.file("src/" + std::string(c.Archive)), "--dest",
         dest, "--overwrite"},
        dir.file("src"));
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find("a.txt>\t"), std::string::npos) << extracted.output;
    EXPECT_TRUE(TestKit::ReadFile(dest + "/a.txt") == "the file that was there") << "a part of a.txt took its place";
    EXPECT_EQ(EngineTest::Tree(dest).size(), 1u) << "a work file was left";
  }
}

// A sparse file of GNU tar whose holes make it longer than the file-size
// limit (ulimit -f) fails as a write, not as damage in the archive, and the
// file that was at its name keeps its bytes.
TEST_F(ArctoolReplaceTest, ASparseFilePastTheLimitFailsAsAWriteAndLeavesTheFileThatWasThere) {
  for (const char* tool : {"prlimit", "tar", "python3"}) MOFRA_REQUIRE_TOOL(tool);
  EngineTest::Python("f = open('holes.img', 'wb'); f.write(b'head'); f.seek(1 << 20); f.write(b'tail')",
                     dir.file("src"));
  for (const char* format : {"gnu", "pax"}) {
    SCOPED_TRACE(format);
    const std::string archive = std::string(format) + ".tar";
    EngineTest::RunPeer({"tar", "--format=" + std::string(format), "-S", "-cf", archive, "holes.img"},
                        dir.file("src"));
    const std::string dest = dir.file(std::string(format) + ".limited");
    TestKit::WriteFile(dest + "/holes.img", "the file that was there");
    const TestKit::ToolResult extracted = TestKit::RunTool(
        {"prlimit", "--fsize=30000", ARCTOOL_PATH, "extract", dir.file("src/" + archive), "--dest", dest,
         "--overwrite"},
        dir.file("src"));
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find("holes.img>\t파일에 쓰는중 오류가 발생했습니다."), std::string::npos)
        << extracted.output;
    EXPECT_EQ(extracted.output.find("손상된 파일입니다."), std::string::npos) << extracted.output;
    EXPECT_EQ(TestKit::ReadFile(dest + "/holes.img"), "the file that was there");
    EXPECT_EQ(EngineTest::Tree(dest).size(), 1u) << "a work file was left";
  }
}

// The folder the files go to is swapped for a symlink to a folder outside
// the destination (in one step, so the run never sees it missing) once the
// first files are there: the files written before are whole, the entries
// after are refused and the run fails, and nothing reaches the outside
// folder or replaces the link.
TEST_F(ArctoolReplaceTest, AFolderReplacedByALinkDuringTheRunGetsNothingThroughIt) {
  MOFRA_REQUIRE_TOOL("zip");
  constexpr int kFiles = 20000;
  const std::string tree = dir.file("src/tree");
  fs::create_directories(tree + "/d/e");
  const auto nameOf = [](int i) { return "file" + std::to_string(i) + ".txt"; };
  const auto bytesOf = [](int i) { return std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26)); };
  for (int i = 0; i < kFiles; ++i) TestKit::WriteFile(tree + "/d/e/" + nameOf(i), bytesOf(i));
  EngineTest::RunPeer({"zip", "-qr", "-0", dir.file("src/many.zip"), "d"}, tree);
  const std::string dest = dir.file("dest");
  const std::string outside = dir.file("outside");
  fs::create_directories(outside);
  fs::create_directories(dest + "/d");
  fs::create_symlink(outside, dest + "/d/swap");

  auto run = std::async(std::launch::async, [&] {
    return Arctool({"extract", dir.file("src/many.zip"), "--dest", dest, "--overwrite"});
  });
  // The run may be slow to start on a loaded machine: wait for its first file.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  const auto started = [&] {
    std::error_code error;
    return fs::is_directory(dest + "/d/e", error) && !fs::is_empty(dest + "/d/e", error);
  };
  while (!started() && run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < giveUp) {
  }
  const bool swapped = ::renameat2(AT_FDCWD, (dest + "/d/e").c_str(), AT_FDCWD, (dest + "/d/swap").c_str(),
                                   RENAME_EXCHANGE) == 0;
  const auto filesIn = [](const std::string& folder) {
    return std::count_if(fs::directory_iterator(folder), fs::directory_iterator(), [](const fs::directory_entry& item) {
      return item.path().filename().string().rfind("file", 0) == 0;
    });
  };
  const auto atSwap = swapped ? filesIn(dest + "/d/swap") : 0;
  const TestKit::ToolResult extracted = run.get();
  ASSERT_TRUE(swapped) << "the folder was never made: " << extracted.output;

  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::is_symlink(dest + "/d/e"));
  for (const auto& item : fs::directory_iterator(dest + "/d/swap")) {
    const std::string name = item.path().filename().string();
    ASSERT_EQ(name.rfind("file", 0), 0u) << name << " left behind";
    EXPECT_EQ(TestKit::ReadFile(item.path().string()), bytesOf(std::stoi(name.substr(4)))) << name;
  }
  if (atSwap + 1 >= kFiles) GTEST_SKIP() << "the run was at its end when the folder was replaced";
  // The one entry whose file was open in the folder then may still have come.
  EXPECT_LE(filesIn(dest + "/d/swap"), atSwap + 1);
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
}

// An empty folder stored as its own entry, where the destination holds a file
// of the folder's name: the file stays, the folder is named in the error
// window's line, and the run is no success. Without the file the folder is
// made and the run succeeds.
TEST_F(ArctoolReplaceTest, AFileWhereAFolderEntryGoesFailsTheRunAndNamesTheFolder) {
  for (const char* tool : {"zip", "tar"}) MOFRA_REQUIRE_TOOL(tool);
  const std::string folder = "빈 폴더";
  fs::create_directories(dir.file("src/" + folder));
  const std::vector<std::vector<std::string>> makers = {
      {"zip", "-q", "-r", "f.zip", folder},
      {"tar", "-cf", "f.tar", folder},
      {ARCTOOL_PATH, "add", "f.lzh", folder},  // no peer writes LHA or BH here
      {ARCTOOL_PATH, "add", "f.bh", folder},
  };
  for (const std::vector<std::string>& make : makers) {
    const std::string archive = dir.file("src/" + make[make.size() - 2]);
    SCOPED_TRACE(archive);
    EngineTest::RunPeer(make, dir.file("src"));
    const std::string blocked = dir.file(make[make.size() - 2] + ".blocked");
    TestKit::WriteFile(blocked + "/" + folder, "a file");
    const TestKit::ToolResult failed = Arctool({"extract", archive, "--dest", blocked, "--overwrite"});
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(failed.output.find("<" + folder + ">\t디렉토리를 생성할 수 없습니다."), std::string::npos) << failed.output;
    EXPECT_EQ(TestKit::ReadFile(blocked + "/" + folder), "a file");
    const std::string open = dir.file(make[make.size() - 2] + ".open");
    const TestKit::ToolResult made = Arctool({"extract", archive, "--dest", open});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    EXPECT_TRUE(fs::is_directory(open + "/" + folder));
  }
}

// A folder where a file entry goes: at the destination, or made by an earlier
// entry of the archive (a TAR whose folder and file share a name, as GNU tar
// appends them). The folder stays, the run is no success, and the error
// window names the file once, saying that a folder is there.
TEST_F(ArctoolReplaceTest, AFolderWhereAFileEntryGoesNamesTheFileOnce) {
  for (const char* tool : {"zip", "tar", "arj"}) MOFRA_REQUIRE_TOOL(tool);
  const std::vector<std::vector<std::string>> makers = {
      {"zip", "-q", "f.zip", "a.txt"},
      {"tar", "-cf", "f.tar", "a.txt"},
      {"arj", "a", "f.arj", "a.txt"},
      {ARCTOOL_PATH, "add", "f.lzh", "a.txt"},  // no peer writes LHA or BH here
      {ARCTOOL_PATH, "add", "f.bh", "a.txt"},
  };
  const auto expectOneLine = [](const TestKit::ToolResult& run, const std::string& name) {
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::string line = "<" + name + ">\t디렉토리입니다.\n";
    const size_t at = run.output.find(line);
    EXPECT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("<" + name + ">", at + line.size()), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("<" + name + ">"), at) << run.output;
  };
  for (const std::vector<std::string>& make : makers) {
    const std::string archive = make[make.size() - 2];
    SCOPED_TRACE(archive);
    EngineTest::RunPeer(make, dir.file("src"));
    const std::string blocked = dir.file(archive + ".blocked");
    fs::create_directories(blocked + "/a.txt");
    for (const bool overwrite : {false, true}) {
      std::vector<std::string> args = {"extract", dir.file("src/" + archive), "--dest", blocked};
      if (overwrite) args.push_back("--overwrite");
      expectOneLine(Arctool(args), "a.txt");
      EXPECT_TRUE(fs::is_empty(blocked + "/a.txt"));
    }
  }
  TestKit::WriteFile(dir.file("shared/d/inner.txt"), "inner");
  TestKit::WriteFile(dir.file("file/d"), "file");
  EngineTest::RunPeer({"tar", "-cf", dir.file("shared.tar"), "d"}, dir.file("shared"));
  EngineTest::RunPeer({"tar", "-rf", dir.file("shared.tar"), "d"}, dir.file("file"));
  const std::string out = dir.file("shared.out");
  expectOneLine(Arctool({"extract", dir.file("shared.tar"), "--dest", out}), "d");
  EXPECT_EQ(TestKit::ReadFile(out + "/d/inner.txt"), "inner");
}

// The half-written outputs in folder and below it.
std::vector<std::string> WorkFilesBelow(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(".MFout", 0) == 0) found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Runs `arctool extract archive --dest dest` and ends it with signal while it
// writes the entry `large` (a path inside dest): it is held still the moment
// a work file shows in that entry's folder. A small entry before it is not
// waited for: its work file may already be renamed when the run is held.
pid_t ExtractionEndedWhileWriting(const std::string& archive, const std::string& dest, const std::string& large,
                                  int signal) {
  const pid_t run = CutOffRun::StartArctoolQuietly({"extract", archive, "--dest", dest});
  const std::string largeFolder = fs::path(dest + "/" + large).parent_path().string();
  CutOffRun::EndWhen(run, [&] { return !WorkFilesBelow(largeFolder).empty(); }, signal);
  return run;
}

// An extraction killed (or terminated) while it writes a large entry leaves
// what it wrote under a work file's name, never under the entry's; the next
// extraction into that folder removes it and leaves complete files, and the
// work files of a process that runs or of another user are left alone.
TEST_F(ArctoolReplaceTest, AKilledExtractionLeavesAWorkFileThatTheNextExtractionRemoves) {
  for (const char* tool : {"zip", "gzip"}) MOFRA_REQUIRE_TOOL(tool);
  constexpr uint64_t kLarge = uint64_t{256} << 20;
  TestKit::WriteFile(dir.file("src/문서/zeros.bin"), "");
  fs::resize_file(dir.file("src/문서/zeros.bin"), kLarge);
  const struct {
    const char* Name;
    std::vector<std::string> Make;
    const char* Large;  // where the large file lands
  } cases[] = {
      {"big.zip", {"zip", "-q", "-1", "-r", "big.zip", "a.txt", "문서"}, "문서/zeros.bin"},
      {"zeros.bin.gz", {"sh", "-c", "gzip -1 -c 문서/zeros.bin > zeros.bin.gz"}, "zeros.bin"},
  };
  for (const auto& [name, make, large] : cases) {
    for (const int signal : {SIGKILL, SIGTERM}) {
      SCOPED_TRACE(std::string(name) + " " + ::strsignal(signal));
      const std::string archive = dir.file("src/" + std::string(name));
      if (!fs::exists(archive)) EngineTest::RunPeer(make, dir.file("src"));
      const std::string dest = dir.file("out");
      fs::remove_all(dest);
      const pid_t ended = ExtractionEndedWhileWriting(archive, dest, large, signal);
      const std::vector<std::string> left = WorkFilesBelow(dest);
      ASSERT_EQ(left.size(), 1u);
      EXPECT_FALSE(fs::exists(dest + "/" + large));

      const std::string leftName = fs::path(left[0]).filename().string();
      const std::string prefix = leftName.substr(0, leftName.find(std::to_string(ended) + "-"));
      const std::string folder = fs::path(left[0]).parent_path().string();
      const std::string running = folder + "/" + prefix + std::to_string(::getpid()) + "-Ab12Cd";
      const std::string othersUser = folder + "/" + prefix + std::to_string(ended) + "-Ef34Gh";
      TestKit::WriteFile(running, "a running job's");
      TestKit::WriteFile(othersUser, "another user's");
      const bool otherUser = ::geteuid() == 0 && ::lchown(othersUser.c_str(), 4242, 4242) == 0;
      if (!otherUser) fs::remove(othersUser);

      const TestKit::ToolResult again = Arctool({"extract", archive, "--dest", dest});
      EXPECT_EQ(again.exitCode, 0) << again.output;
      std::vector<std::string> kept = {running};
      if (otherUser) kept.push_back(othersUser);
      std::sort(kept.begin(), kept.end());
      EXPECT_EQ(WorkFilesBelow(dest), kept);
      std::error_code ec;
      EXPECT_EQ(fs::file_size(dest + "/" + large, ec), kLarge) << again.output;
    }
  }
}

// A folder the user made under /tmp is no scratch space: a second archive
// with the same names replaces nothing there unless --overwrite says so.
TEST_F(ArctoolReplaceTest, AUserFolderInTheTemporaryFolderKeepsItsFilesWithoutOverwrite) {
  for (const char* tool : {"zip", "tar", "arj"}) MOFRA_REQUIRE_TOOL(tool);
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"b.zip", {"zip", "-q", "b.zip", "a.txt"}},
      {"b.lzh", {ARCTOOL_PATH, "add", "b.lzh", "a.txt"}},
      {"b.tar", {"tar", "-cf", "b.tar", "a.txt"}},
      {"b.arj", {"arj", "a", "b.arj", "a.txt"}},
  };
  const std::string second = data + "the second archive's version";
  TestKit::WriteFile(dir.file("src/a.txt"), second);
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    EngineTest::RunPeer(make, dir.file("src"));
    const std::string archive = dir.file("src/" + std::string(name));
    const std::string dest = dir.file(std::string("out-") + name);
    TestKit::WriteFile(dest + "/a.txt", data);
    const TestKit::ToolResult kept = Arctool({"extract", archive, "--dest", dest});
    EXPECT_TRUE(TestKit::ReadFile(dest + "/a.txt") == data) << kept.output;
    const TestKit::ToolResult replaced = Arctool({"extract", archive, "--dest", dest, "--overwrite"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.output;
    EXPECT_TRUE(TestKit::ReadFile(dest + "/a.txt") == second);
  }
}

}  // namespace
