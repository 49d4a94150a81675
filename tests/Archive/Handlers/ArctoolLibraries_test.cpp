// arctool from the build tree on the formats read through the libraries
// loaded by name: a 7z archive of a 300-file tree (plain and with encrypted
// headers) extracts as `7zz x` does, the public EGG and ALZ samples to their
// known contents, an ALZ archive past the ALZ handler's limit to what it was
// written with; with one library left out (the cabinet and LHA libraries among
// them, loaded only when a job needs them), the run names it and exits 1;
// images, TAR archives and unknown files load none of them, nor the GUI.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "CutOffRun.h"
#include "LibraryArchives.h"
#include "PeerExtractions.h"
#include "Platform/CodePage.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"

namespace {

using namespace LibraryArchives;

TestKit::ToolResult Arctool(std::vector<std::string> args, const std::string& libraryFolder = {}) {
  std::vector<std::string> argv = {"env"};
  if (!libraryFolder.empty()) argv.push_back("MOFRA_LIBRARY_DIR=" + libraryFolder);
  argv.push_back(ARCTOOL_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  return TestKit::RunTool(argv);
}

// The entry paths of a list run.
std::vector<std::string> ListedPaths(const std::string& output) {
  std::vector<std::string> paths;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    if (line.find('\t') != std::string::npos) paths.push_back(line.substr(0, line.find('\t')));
    at = end + 1;
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

class ArctoolLibraries : public ::testing::Test {
 protected:
  TestKit::TempDir dir;
};

}  // namespace

TEST_F(ArctoolLibraries, SevenZipArchivesExtractAsSevenZipDoesWithEncryptedHeadersToo) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("diff");
  MakeTree(dir.file("tree"));
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", dir.file("plain.7z"), "."}, dir.file("tree")).exitCode, 0);
  // The peer reads the password from its standard input, as lib7z.so hands it over.
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-p", "-mhe=on", dir.file("hidden.7z"), "."}, dir.file("tree"),
                             "비밀 SECRET\n비밀 SECRET\n")
                .exitCode,
            0);
  ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-bd", "-o" + dir.file("peer"), dir.file("plain.7z")}).exitCode, 0);

  const TestKit::ToolResult listed = Arctool({"list", dir.file("plain.7z")});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  const std::vector<std::string> paths = ListedPaths(listed.output);
  EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [](const std::string& p) { return p.find('.') != std::string::npos; }),
            300);
  EXPECT_TRUE(std::binary_search(paths.begin(), paths.end(), "가/깊은 곳/7.bin"));
  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("plain.7z"), "--dest", dir.file("plain")});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(Differences(dir.file("peer"), dir.file("plain")), "");

  // Encrypted headers: without the password the list cannot be read.
  const TestKit::ToolResult refused = Arctool({"list", dir.file("hidden.7z")});
  EXPECT_EQ(refused.exitCode, 1) << refused.output;
  EXPECT_NE(refused.output.find("no password to give"), std::string::npos) << refused.output;
  EXPECT_EQ(Arctool({"list", dir.file("hidden.7z"), "--password", "wrong"}).exitCode, 1);
  const TestKit::ToolResult opened = Arctool({"list", dir.file("hidden.7z"), "--password", "비밀 SECRET"});
  ASSERT_EQ(opened.exitCode, 0) << opened.output;
  EXPECT_EQ(ListedPaths(opened.output), paths);
  const TestKit::ToolResult unlocked =
      Arctool({"extract", dir.file("hidden.7z"), "--dest", dir.file("hidden"), "--password", "비밀 SECRET"});
  ASSERT_EQ(unlocked.exitCode, 0) << unlocked.output;
  EXPECT_EQ(Differences(dir.file("peer"), dir.file("hidden")), "");
}

// A 7z archive that keeps a ZIP, an LHA archive or a file holding another
// format's signature as they are (stored) lists and extracts as 7zz gives it,
// the file itself and nothing of what it holds: the archive inside was once
// taken for the whole (its files listed and extracted in place of the 7z's),
// and a few signature bytes made the 7z a damaged archive of no entries.
TEST_F(ArctoolLibraries, SevenZipArchivesStoringOtherArchivesAreReadAsThemselves) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("lha");
  MOFRA_REQUIRE_TOOL("diff");
  TestKit::WriteFile(dir.file("src/a.txt"), HandlerTestData::RandomText(3000, 1));
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", "../inner.zip", "a.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"lha", "-aq", "../inner.lzh", "a.txt"}, dir.file("src")).exitCode, 0);
  TestKit::WriteFile(dir.file("mark.bin"),
                     HandlerTestData::RandomText(3000, 2) + "BH\x05\x07" + std::string(64, '\x01'));
  for (const std::string stored : {"inner.zip", "inner.lzh", "mark.bin"}) {
    SCOPED_TRACE(stored);
    const std::string archive = dir.file(stored + ".7z");
    ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-mx0", archive, stored}, dir.path()).exitCode, 0);
    const std::string peer = dir.file(stored + "-peer");
    ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-bd", "-o" + peer, archive}).exitCode, 0);

    const TestKit::ToolResult listed = Arctool({"list", archive});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(ListedPaths(listed.output), std::vector<std::string>{stored}) << listed.output;
    const TestKit::ToolResult extracted = Arctool({"extract", archive, "--dest", dir.file(stored + "-out")});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(Differences(peer, dir.file(stored + "-out")), "");
  }
}

// An archive updated with deletions recorded in it (7zz's anti-items, for
// the files and folders taken out of the tree since it was first made) lists
// only what it still holds, the entries `7zz x` makes, plain and with its
// headers encrypted, and extracts as that peer does.
TEST_F(ArctoolLibraries, SevenZipDeletionsRecordedByAnUpdateAreNoEntries) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("diff");
  MakeTree(dir.file("tree"));
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", dir.file("base.7z"), "."}, dir.file("tree")).exitCode, 0);
  fs::remove_all(dir.file("tree/나"));
  fs::remove_all(dir.file("tree/빈 폴더"));
  for (int i = 0; i < 50; i += 7) fs::remove(dir.file("tree/가/깊은 곳/" + std::to_string(i) + ".bin"));
  TestKit::WriteFile(dir.file("tree/다/새 파일.txt"), "added after");
  for (const std::vector<std::string>& password : {std::vector<std::string>{}, {"--password", "지운 것"}}) {
    const std::string name = password.empty() ? "plain" : "hidden";
    SCOPED_TRACE(name);
    // -u- keeps base.7z as it is; the q3 rule records each file gone from the tree.
    std::vector<std::string> update = {"7zz", "u", "-bd", dir.file("base.7z"), "-u-",
                                       "-up0q3r2x2y2z0w2!" + dir.file(name + ".7z"), "."};
    if (!password.empty()) update.insert(update.begin() + 3, {"-p지운 것", "-mhe=on"});
    ASSERT_EQ(TestKit::RunTool(update, dir.file("tree")).exitCode, 0);
    const std::string peer = dir.file(name + "-peer");
    ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-bd", "-p지운 것", "-o" + peer, dir.file(name + ".7z")}).exitCode, 0);
    // What the peer made: every file, and the folders (those above a file
    // may have no entry of their own).
    std::set<std::string> files, folders;
    for (const auto& item : fs::recursive_directory_iterator(peer))
      (item.is_directory() ? folders : files).insert(fs::relative(item.path(), peer).string());

    std::vector<std::string> list = {"list", dir.file(name + ".7z")};
    list.insert(list.end(), password.begin(), password.end());
    const TestKit::ToolResult listed = Arctool(list);
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::set<std::string> listedFiles;
    for (const std::string& path : ListedPaths(listed.output)) {
      EXPECT_TRUE(files.count(path) + folders.count(path) == 1) << path << " is listed and was not made";
      if (folders.count(path) == 0) listedFiles.insert(path);
    }
    EXPECT_EQ(listedFiles, files);

    std::vector<std::string> extract = {"extract", dir.file(name + ".7z"), "--dest", dir.file(name)};
    extract.insert(extract.end(), password.begin(), password.end());
    const TestKit::ToolResult extracted = Arctool(extract);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(Differences(peer, dir.file(name)), "");
  }
}

namespace {

// The folders the 7zz program extracts into inside dest, while a run lasts.
std::vector<std::string> StagingFoldersIn(const std::string& dest) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(dest, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(".7z-", 0) == 0) found.push_back(it->path().string());
  std::sort(found.begin(), found.end());
  return found;
}

// The command line of the process of a /proc folder, as far as it could be
// read: a process that ends meanwhile makes its file fail to read (ESRCH),
// and has no command line any more.
std::string CommandLineOf(const fs::path& process) {
  std::string words;
  const int file = ::open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return words;
  char buffer[4096];
  for (ssize_t got; (got = ::read(file, buffer, sizeof buffer)) > 0;) words.append(buffer, size_t(got));
  ::close(file);
  return words;
}

// Whether a process runs whose command line names text (a 7zz program left
// running by a job that was killed, until it notices).
bool AProcessNames(const std::string& text) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec))
    if (CommandLineOf(it->path()).find(text) != std::string::npos) return true;
  return false;
}

// Runs `arctool extract` of an encrypted 7z archive and kills it the moment
// the 7zz program has begun writing into its staging folder; answers that
// folder once the program, left without its job, has ended too.
std::string StagingLeftByAKilledExtraction(const std::string& archive, const std::string& dest,
                                           const std::string& password) {
  const pid_t run = CutOffRun::StartArctoolQuietly({"extract", archive, "--dest", dest, "--password", password});
  CutOffRun::EndWhen(
      run,
      [&] {
        const std::vector<std::string> staging = StagingFoldersIn(dest);
        std::error_code ec;
        return staging.size() == 1 && !fs::is_empty(staging[0], ec) && !ec;
      },
      SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TestKit::kChildSeconds);
  const std::vector<std::string> staging = StagingFoldersIn(dest);
  if (staging.size() != 1) return {};
  while (AProcessNames("-o" + staging[0]) && std::chrono::steady_clock::now() < deadline) ::usleep(10000);
  return staging[0];
}

}  // namespace

// An extraction of an encrypted 7z archive killed midway leaves the 7zz
// program's staging folder, with what it wrote, hidden in the destination;
// the next extraction into that folder removes it and extracts as `7zz x`
// does, and the staging folders of a process that runs or of another user
// are left alone.
TEST_F(ArctoolLibraries, SevenZipStagingLeftByAKilledExtractionIsRemovedByTheNext) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("diff");
  MakeTree(dir.file("tree"));
  TestKit::WriteFile(dir.file("tree/큰 파일.bin"), "");
  fs::resize_file(dir.file("tree/큰 파일.bin"), uint64_t{64} << 20);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-mx1", "-p암호", dir.file("locked.7z"), "."}, dir.file("tree"))
                .exitCode,
            0);
  const std::string dest = dir.file("out");
  const std::string left = StagingLeftByAKilledExtraction(dir.file("locked.7z"), dest, "암호");
  ASSERT_FALSE(left.empty());
  EXPECT_FALSE(fs::is_empty(left));

  const std::string leftName = fs::path(left).filename().string();
  const std::string ended = leftName.substr(4, leftName.find('-', 4) - 4);
  const std::string running = dest + "/.7z-" + std::to_string(::getpid()) + "-Ab12Cd";
  const std::string othersUser = dest + "/.7z-" + ended + "-Ef34Gh";
  TestKit::WriteFile(running + "/a running job's.txt", "running");
  fs::create_directories(othersUser);
  const bool otherUser = ::geteuid() == 0 && ::lchown(othersUser.c_str(), 4242, 4242) == 0;
  if (!otherUser) fs::remove(othersUser);

  const TestKit::ToolResult again = Arctool({"extract", dir.file("locked.7z"), "--dest", dest, "--password", "암호"});
  EXPECT_EQ(again.exitCode, 0) << again.output;
  std::vector<std::string> kept = {running};
  if (otherUser) kept.push_back(othersUser);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(StagingFoldersIn(dest), kept);
  for (const std::string& folder : kept) fs::remove_all(folder);
  EXPECT_EQ(Differences(dir.file("tree"), dest), "");
}

// A link inside the tree is never made on extraction: with or without a
// password, every file comes out as 7zz gives it and the link is named in a
// failed run (7zz alone, refusing the link, once threw the whole encrypted
// run away).
TEST_F(ArctoolLibraries, SevenZipLinksAreNamedAndEveryFileStillComesOut) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("diff");
  MakeTree(dir.file("tree"));
  fs::create_symlink("../파일 1.txt", dir.file("tree/가/깊은 곳/바로 가기.txt"));
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-snl", dir.file("plain.7z"), "."}, dir.file("tree")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-snl", "-p비밀", dir.file("locked.7z"), "."}, dir.file("tree"))
                .exitCode,
            0);
  fs::remove(dir.file("tree/가/깊은 곳/바로 가기.txt"));
  for (const std::vector<std::string>& password : {std::vector<std::string>{}, {"--password", "비밀"}}) {
    const std::string archive = password.empty() ? "plain" : "locked";
    SCOPED_TRACE(archive);
    std::vector<std::string> args = {"extract", dir.file(archive + ".7z"), "--dest", dir.file(archive)};
    args.insert(args.end(), password.begin(), password.end());
    const TestKit::ToolResult extracted = Arctool(args);
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find("<가/깊은 곳/바로 가기.txt>\t압축 풀기를 할 수 없습니다."), std::string::npos)
        << extracted.output;
    EXPECT_EQ(extracted.output.find("link not made"), std::string::npos) << extracted.output;
    EXPECT_EQ(Differences(dir.file("tree"), dir.file(archive)), "");
  }
}

// A folder that became a link after it was added keeps its files in the
// archive below the link's name, the update adding the link beside them
// (7zz leaves out everything below a name it is told to leave out, so with a
// password they once went without a word): with or without one they come out
// into a folder of that name, and the link is named in a failed run.
TEST_F(ArctoolLibraries, SevenZipFilesBelowALinksNameStillComeOut) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("diff");
  MakeTree(dir.file("expected"));
  for (const std::vector<std::string>& password : {std::vector<std::string>{}, {"--password", "비밀"}}) {
    const std::string archive = password.empty() ? "plain" : "locked";
    SCOPED_TRACE(archive);
    const std::string tree = dir.file(archive + "-tree");
    MakeTree(tree);
    std::vector<std::string> add = {"7zz", "a", "-bd", "-snl"};
    if (!password.empty()) add.push_back("-p" + password[1]);
    add.push_back(dir.file(archive + ".7z"));
    std::vector<std::string> addAll = add, addLink = add;
    addAll.push_back(".");
    addLink.push_back("가");
    ASSERT_EQ(TestKit::RunTool(addAll, tree).exitCode, 0);
    fs::rename(tree + "/가", tree + "/나중 가");
    fs::create_directory_symlink("나중 가", tree + "/가");
    ASSERT_EQ(TestKit::RunTool(addLink, tree).exitCode, 0);

    std::vector<std::string> args = {"extract", dir.file(archive + ".7z"), "--dest", dir.file(archive)};
    args.insert(args.end(), password.begin(), password.end());
    const TestKit::ToolResult extracted = Arctool(args);
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find("<가>\t압축 풀기를 할 수 없습니다."), std::string::npos) << extracted.output;
    EXPECT_EQ(Differences(dir.file("expected"), dir.file(archive)), "");
  }
}

// Names that climb out of the destination or start at the root (7zz -spf
// stores them as given) are refused and named with or without a password:
// 7zz, which decrypts, once wrote them inside the destination under names of
// its own making ("../escape.txt" as "escape.txt", over the archive's own
// file of that name) and the run said success.
TEST_F(ArctoolLibraries, SevenZipNamesLeadingOutAreRefusedWithOrWithoutAPassword) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::string rooted = dir.file("rooted.txt");
  TestKit::WriteFile(rooted, "from the root");
  TestKit::WriteFile(dir.file("src/escape.txt"), "outside");
  TestKit::WriteFile(dir.file("src/inner/escape.txt"), "inside");
  TestKit::WriteFile(dir.file("src/inner/ok.txt"), "ok");
  for (const std::vector<std::string>& password : {std::vector<std::string>{}, {"--password", "비밀"}}) {
    const std::string archive = password.empty() ? "plain" : "locked";
    SCOPED_TRACE(archive);
    std::vector<std::string> add = {"7zz", "a", "-bd", "-spf"};
    if (!password.empty()) add.push_back("-p" + password[1]);
    add.insert(add.end(), {dir.file(archive + ".7z"), "../escape.txt", rooted, "escape.txt", "ok.txt"});
    ASSERT_EQ(TestKit::RunTool(add, dir.file("src/inner")).exitCode, 0);

    std::vector<std::string> args = {"extract", dir.file(archive + ".7z"), "--dest", dir.file(archive)};
    args.insert(args.end(), password.begin(), password.end());
    const TestKit::ToolResult extracted = Arctool(args);
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    for (const std::string& refused : {std::string("../escape.txt"), rooted})
      EXPECT_NE(extracted.output.find("<" + refused + "> 파일을 생성할 수 없습니다."), std::string::npos)
          << refused << extracted.output;
    EXPECT_EQ(FilesBelow(dir.file(archive)),
              (std::map<std::string, std::string>{{"escape.txt", "inside"}, {"ok.txt", "ok"}}));
    EXPECT_EQ(TestKit::ReadFile(dir.file("src/escape.txt")), "outside");
    EXPECT_EQ(TestKit::ReadFile(rooted), "from the root");
  }
}

// The 7zz program, which decrypts, is told in a list file which entries to
// leave out (here the links, never made): thousands of long names, more
// than a command line holds, still let it start, and names beginning
// with a blank, in quotes or holding a wildcard character are left out as
// they are ("별*표" leaves "별_표" in). The list file is gone afterwards.
TEST_F(ArctoolLibraries, SevenZipLeavesOutThousandsOfLinksThroughAListFile) {
  MOFRA_REQUIRE_TOOL("7zz");
  // Six folders of 80 Korean letters: each link's name is some 1,500 bytes,
  // and 5,000 of them pass any limit the system sets on a command line.
  std::string letters;
  for (int i = 0; i < 80; ++i) letters += "긴";
  std::string folder = letters;
  for (int depth = 1; depth < 6; ++depth) folder += "/" + letters;
  std::vector<std::string> links = {" 앞에 공백", "뒤에 공백 .txt", "\"따옴표\"", "별*표"};
  for (int i = 0; i < 5000; ++i) links.push_back(folder + "/바로 가기 " + std::to_string(i));
  fs::create_directories(dir.file("tree/" + folder));
  TestKit::WriteFile(dir.file("tree/별_표"), "not a link");
  for (const std::string& link : links) fs::create_symlink("별_표", dir.file("tree/" + link));
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-snl", "-p비밀", dir.file("locked.7z"), "."}, dir.file("tree"))
                .exitCode,
            0);
  fs::create_directory(dir.file("temporary"));
  const TestKit::ToolResult extracted = TestKit::RunTool({"env", "TMPDIR=" + dir.file("temporary"), ARCTOOL_PATH,
                                                          "extract", dir.file("locked.7z"), "--dest",
                                                          dir.file("out"), "--password", "비밀"});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output.substr(0, 2000);
  EXPECT_NE(extracted.output.find(">\t압축 풀기를 할 수 없습니다."), std::string::npos) << extracted.output.substr(0, 2000);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/별_표")), "not a link");
  size_t written = 0;
  for (const auto& item : fs::recursive_directory_iterator(dir.file("out")))
    written += !item.is_directory() || item.is_symlink();
  EXPECT_EQ(written, 1u);
  EXPECT_TRUE(fs::is_empty(dir.file("temporary")));
}

// The 7zz program names every file it writes: with hundreds of long names
// its transcript runs past what the handler's buffer holds, and a file it
// could not decrypt whole is still named and fails the run, while the others
// come out.
TEST_F(ArctoolLibraries, SevenZipFailuresAreNamedAfterALongTranscript) {
  MOFRA_REQUIRE_TOOL("7zz");
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("파일 " + std::to_string(i) + " " + std::string(150, 'x') + ".txt");
    TestKit::WriteFile(dir.file("tree/" + names.back()), std::string(500, 'a' + i % 26) + std::to_string(i));
  }
  ASSERT_EQ(
      TestKit::RunTool({"7zz", "a", "-bd", "-ms=off", "-p열쇠", dir.file("locked.7z"), "."}, dir.file("tree")).exitCode,
      0);
  // One byte in the middle of the packed files, which lie between the
  // 32-byte start header and the header whose offset it gives.
  std::string archive = TestKit::ReadFile(dir.file("locked.7z"));
  uint64_t headerOffset = 0;
  for (int i = 7; i >= 0; --i) headerOffset = headerOffset << 8 | uint8_t(archive[12 + size_t(i)]);
  archive[32 + headerOffset / 2] ^= 0x55;
  TestKit::WriteFile(dir.file("damaged.7z"), archive);
  const TestKit::ToolResult extracted =
      Arctool({"extract", dir.file("damaged.7z"), "--dest", dir.file("out"), "--password", "열쇠"});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output.substr(0, 2000);
  const std::string failure = "> 파일을 풀던 중 오류가 발생했습니다.";
  const size_t named = extracted.output.find(failure);
  ASSERT_NE(named, std::string::npos) << extracted.output.substr(0, 2000);
  const size_t nameStart = extracted.output.rfind('<', named) + 1;
  const std::string failed = extracted.output.substr(nameStart, named - nameStart);
  for (const std::string& name : names)
    EXPECT_EQ(fs::exists(dir.file("out/" + name)), name != failed) << name;
}

// What a 7z extraction could not do is said in the program's own words, as
// the RAR handler says it, whether the archive is read in process or by the
// 7zz program: a name that would leave the destination, data that does not
// decode, with or without a password. None of the English lines of the
// library or of the program come through, and the other files still come
// out (a wrong password opens none of them).
TEST_F(ArctoolLibraries, SevenZipFailuresAreNamedInTheProgramsOwnWords) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("src/e.txt"), "evil");
  TestKit::WriteFile(dir.file("src/g.txt"), "good");
  TestKit::WriteFile(dir.file("src/r.bin"), HandlerTestData::RandomBytes(5000, 3));
  ASSERT_EQ(TestKit::RunTool({"bsdtar", "--format", "7zip", "-cf", dir.file("unsafe.7z"), "-s", ",^e.txt$,../evil.txt,",
                              "e.txt", "g.txt"},
                             dir.file("src"))
                .exitCode,
            0);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-mx0", dir.file("damaged.7z"), "r.bin", "g.txt"}, dir.file("src"))
                .exitCode,
            0);
  std::string damaged = TestKit::ReadFile(dir.file("damaged.7z"));
  damaged[32 + 100] ^= 0x55;  // inside r.bin's stored data
  TestKit::WriteFile(dir.file("damaged.7z"), damaged);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-p열쇠", dir.file("locked.7z"), "r.bin", "g.txt"}, dir.file("src"))
                .exitCode,
            0);
  const struct {
    std::string archive;
    std::vector<std::string> password;
    std::vector<std::string> lines;
    bool goodComesOut;
  } cases[] = {
      {"unsafe", {}, {"<../evil.txt> 파일을 생성할 수 없습니다."}, true},
      {"damaged", {}, {"<r.bin> 파일을 풀던 중 오류가 발생했습니다."}, true},
      // The program only guesses that the password is wrong: damaged data says the same.
      {"locked",
       {"--password", "틀린 열쇠"},
       {"<g.txt> 파일을 풀던 중 오류가 발생했습니다.", "<r.bin> 파일을 풀던 중 오류가 발생했습니다."},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    std::vector<std::string> args = {"extract", dir.file(c.archive + ".7z"), "--dest", dir.file("out-" + c.archive)};
    args.insert(args.end(), c.password.begin(), c.password.end());
    const TestKit::ToolResult extracted = Arctool(args);
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    for (const std::string& line : c.lines)
      EXPECT_NE(extracted.output.find(line + "\n"), std::string::npos) << line << "\n" << extracted.output;
    for (const char* english : {"Error", "ERROR", "Errors"})
      EXPECT_EQ(extracted.output.find(english), std::string::npos) << english << "\n" << extracted.output;
    if (c.goodComesOut) {
      EXPECT_EQ(TestKit::ReadFile(dir.file("out-" + c.archive + "/g.txt")), "good");
    }
  }
  EXPECT_FALSE(fs::exists(dir.file("evil.txt")));
}

// A 7z extraction that needs the 7zz program where it is not installed, or
// that cannot make its working folder inside the destination, fails in the
// program's own words: the missing program is named, and so are the files
// libarchive could not decode; the files it could decode still come out.
TEST_F(ArctoolLibraries, SevenZipRunsTheProgramCannotDoAreReportedInTheProgramsWords) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(dir.file("src/g.txt"), "good");
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-p열쇠", dir.file("locked.7z"), "g.txt"}, dir.file("src")).exitCode,
            0);
  TestKit::WriteFile(dir.file("a file"), "in the way");
  fs::create_directories(dir.file("no programs"));
  const std::string ppmd = fixtures + "/7z/sharpcompress/7Zip.PPMd.7z";
  const struct {
    std::string archive;
    std::string dest;
    std::vector<std::string> password;
    bool without7zz;
    std::vector<std::string> lines;
    std::vector<std::string> comeOut;  // relative to dest
  } cases[] = {
      // libarchive decodes the first two files; the third is left to the program.
      {ppmd, dir.file("ppmd"), {}, true,
       {"<exe/test.exe> 파일을 풀던 중 오류가 발생했습니다.", "<7zz>\t파일을 찾을 수 없습니다."},
       {"jpg/test.jpg", "тест.txt"}},
      {dir.file("locked.7z"), dir.file("locked"), {"--password", "열쇠"}, true, {"<7zz>\t파일을 찾을 수 없습니다."}, {}},
      {dir.file("locked.7z"), dir.file("a file/out"), {"--password", "열쇠"}, false,
       {"<" + dir.file("a file/out") + ">\t디렉토리를 생성할 수 없습니다."}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + " to " + c.dest);
    std::vector<std::string> argv = {"env"};
    if (c.without7zz) argv.push_back("PATH=" + dir.file("no programs"));
    argv.insert(argv.end(), {ARCTOOL_PATH, "extract", c.archive, "--dest", c.dest});
    argv.insert(argv.end(), c.password.begin(), c.password.end());
    const TestKit::ToolResult extracted = TestKit::RunTool(argv);
    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    for (const std::string& line : c.lines)
      EXPECT_NE(extracted.output.find(line + "\n"), std::string::npos) << line << "\n" << extracted.output;
    EXPECT_EQ(extracted.output.find("Error"), std::string::npos) << extracted.output;
    for (const std::string& file : c.comeOut) EXPECT_TRUE(fs::is_regular_file(c.dest + "/" + file)) << file;
  }
}

// A 7z holding a time before 1970 is listed and extracted by the 7zz program,
// which gives that time; where it is not installed, libarchive lists and
// extracts the archive all the same, with that time as 1970-01-01.
TEST_F(ArctoolLibraries, SevenZipTimesBefore1970WithoutTheProgramComeOutAs1970) {
  MOFRA_REQUIRE_TOOL("7zz");
  TestKit::WriteFile(dir.file("src/old.txt"), "old");
  TestKit::WriteFile(dir.file("src/new.txt"), "new");
  const struct {
    const char* name;
    std::time_t time;
  } files[] = {{"old.txt", -86400}, {"new.txt", 1626356727}};
  for (const auto& file : files) PeerExtractions::SetTime(dir.file(std::string("src/") + file.name), file.time);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", dir.file("old.7z"), "."}, dir.file("src")).exitCode, 0);
  fs::create_directories(dir.file("no programs"));
  const std::vector<std::string> withoutProgram = {"env", "TZ=UTC", "PATH=" + dir.file("no programs"), ARCTOOL_PATH};
  std::vector<std::string> list = withoutProgram;
  list.insert(list.end(), {"list", dir.file("old.7z")});
  const TestKit::ToolResult listed = TestKit::RunTool(list);
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("old.txt\t3\t"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("\t2021-07-15 13:45:27"), std::string::npos) << listed.output;
  std::vector<std::string> extract = withoutProgram;
  extract.insert(extract.end(), {"extract", dir.file("old.7z"), "--dest", dir.file("out")});
  const TestKit::ToolResult extracted = TestKit::RunTool(extract);
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  struct stat status {};
  ASSERT_EQ(::stat(dir.file("out/old.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 0);
  ASSERT_EQ(::stat(dir.file("out/new.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1626356727);
}

// Files already at the destination stay unless --overwrite is given, for a
// 7z read in process and for one the 7zz program decrypts; the others come out.
TEST_F(ArctoolLibraries, SevenZipExtractionKeepsExistingFilesUnlessToldToOverwrite) {
  MOFRA_REQUIRE_TOOL("7zz");
  MakeTree(dir.file("tree"));
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", dir.file("plain.7z"), "."}, dir.file("tree")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-p열쇠", dir.file("locked.7z"), "."}, dir.file("tree")).exitCode, 0);
  for (const std::string archive : {"plain", "locked"}) {
    SCOPED_TRACE(archive);
    const std::string out = dir.file("out-" + archive);
    TestKit::WriteFile(out + "/가/파일 1.txt", "mine");
    std::vector<std::string> args = {"extract", dir.file(archive + ".7z"), "--dest", out};
    if (archive == "locked") args.insert(args.end(), {"--password", "열쇠"});
    const TestKit::ToolResult kept = Arctool(args);
    EXPECT_EQ(kept.exitCode, 0) << kept.output;
    EXPECT_EQ(TestKit::ReadFile(out + "/가/파일 1.txt"), "mine");
    EXPECT_TRUE(TestKit::ReadFile(out + "/나/파일 2.txt") == TestKit::ReadFile(dir.file("tree/나/파일 2.txt")));
    args.push_back("--overwrite");
    const TestKit::ToolResult replaced = Arctool(args);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.output;
    EXPECT_EQ(Differences(dir.file("tree"), out), "");
  }
}

// Start-up loads only what every run needs: a ZIP run loads none of the
// libraries of cabinets, level-3 LHA archives or the network; a cabinet run
// loads the cabinet library (and GLib's with it) when it gets to the cabinet,
// a level-3 LHA run the LHA library.
TEST_F(ArctoolLibraries, TheCabinetAndLhaLibrariesLoadOnlyForTheirJobs) {
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("gcab");
  MakeTree(dir.file("tree"));
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-tzip", "-bd", dir.file("t.zip"), "."}, dir.file("tree")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"gcab", "-cz", dir.file("t.cab"), "가/파일 1.txt", "나/깊은 곳/3.bin"}, dir.file("tree"))
                .exitCode,
            0);
  const auto traced = [this](std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "LD_DEBUG=files", ARCTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return TestKit::RunTool(argv);
  };
  for (const char* job : {"list", "test", "extract"}) {
    SCOPED_TRACE(job);
    std::vector<std::string> args = {job, dir.file("t.zip")};
    if (std::string(job) == "extract") args.insert(args.end(), {"--dest", dir.file("zip")});
    const TestKit::ToolResult run = traced(args);
    EXPECT_EQ(run.exitCode, 0) << run.output.substr(run.output.size() - std::min<size_t>(run.output.size(), 2000));
    EXPECT_EQ(LoadedOnDemand(run.output), std::vector<std::string>{});
  }
  EXPECT_EQ(Differences(dir.file("tree"), dir.file("zip")), "");

  const TestKit::ToolResult listed = traced({"list", dir.file("t.cab")});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(LoadedOnDemand(listed.output), std::vector<std::string>{});  // the engine reads the list itself
  const TestKit::ToolResult cab = traced({"extract", dir.file("t.cab"), "--dest", dir.file("cab")});
  EXPECT_EQ(cab.exitCode, 0);
  const std::vector<std::string> forCab = LoadedOnDemand(cab.output);
  EXPECT_NE(std::find(forCab.begin(), forCab.end(), "libcabinet.so"), forCab.end());
  EXPECT_NE(std::find(forCab.begin(), forCab.end(), "libgcab-1.0.so"), forCab.end());
  EXPECT_EQ(std::find(forCab.begin(), forCab.end(), "libunlha32.so"), forCab.end());
  EXPECT_EQ(TestKit::ReadFile(dir.file("cab/나/깊은 곳/3.bin")), TestKit::ReadFile(dir.file("tree/나/깊은 곳/3.bin")));

  MOFRA_REQUIRE_FIXTURES(fixtures);
  const TestKit::ToolResult lha =
      traced({"extract", fixtures + "/lha/lhasa/lha_os2_208/h3_lh5.lzh", "--dest", dir.file("lha")});
  EXPECT_EQ(lha.exitCode, 0);
  const std::vector<std::string> forLha = LoadedOnDemand(lha.output);
  EXPECT_NE(std::find(forLha.begin(), forLha.end(), "libunlha32.so"), forLha.end());
  EXPECT_EQ(std::find(forLha.begin(), forLha.end(), "libcabinet.so"), forLha.end());
}

// A run loads a library by name only for a file whose first bytes are that
// library's format; no run loads the GUI library. Renamed EGG and RAR archives
// are still found by their contents.
TEST_F(ArctoolLibraries, OtherFormatsLoadNoLibraryByNameAndNoRunLoadsTheGui) {
  MOFRA_REQUIRE_TOOL("xorriso");
  MOFRA_REQUIRE_TOOL("tar");
  MakeTree(dir.file("tree"));
  ASSERT_EQ(TestKit::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", dir.file("t.iso"), "."},
                             dir.file("tree"))
                .exitCode,
            0);
  ASSERT_EQ(TestKit::RunTool({"tar", "-cf", dir.file("t.tar"), "."}, dir.file("tree")).exitCode, 0);
  TestKit::WriteFile(dir.file("notes.dat"), HandlerTestData::RandomText(100000, 7));
  const auto traced = [](std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "LD_DEBUG=files", ARCTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return TestKit::RunTool(argv);
  };
  const std::vector<std::string> byName = {"libunegg32.so", "libunrar35.so", "lib7z.so",    "libunacev2.so",
                                           "libQuillet.so", "libcabinet.so", "libunlha32.so", "libcrypto.so"};
  const auto loadedByName = [&byName](const std::string& trace) {
    std::vector<std::string> loaded;
    for (const std::string& name : byName)
      if (trace.find("/" + name) != std::string::npos) loaded.push_back(name);
    return loaded;
  };
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {{"list", dir.file("t.iso")}, 0},
      {{"extract", dir.file("t.iso"), "--dest", dir.file("iso")}, 0},
      {{"list", dir.file("t.tar")}, 0},
      {{"test", dir.file("t.tar")}, 0},
      {{"extract", dir.file("t.tar"), "--dest", dir.file("tar")}, 0},
      {{"list", dir.file("notes.dat")}, 2},
      {{"test", dir.file("notes.dat")}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const TestKit::ToolResult run = traced(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(loadedByName(run.output), std::vector<std::string>{});
    EXPECT_EQ(run.output.find("libQt6Gui.so"), std::string::npos);
  }
  EXPECT_EQ(Differences(dir.file("tree"), dir.file("iso")), "");
  EXPECT_EQ(Differences(dir.file("tree"), dir.file("tar")), "");

  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* sample : {"egg/eggdotnet/lzma_simple.egg", "rar/sharpcompress/Rar4.rar"}) {
    SCOPED_TRACE(sample);
    const std::string renamed = dir.file(std::string("renamed ") + fs::path(sample).stem().string() + ".dat");
    fs::copy_file(fixtures + "/" + sample, renamed);
    const TestKit::ToolResult original = Arctool({"list", fixtures + "/" + sample});
    ASSERT_EQ(original.exitCode, 0) << original.output;
    const TestKit::ToolResult run = Arctool({"list", renamed});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ListedPaths(run.output), ListedPaths(original.output));
    EXPECT_FALSE(ListedPaths(run.output).empty());
  }
}

TEST_F(ArctoolLibraries, EggAndAlzSamplesAndALargeAlzExtractToTheirContents) {
  WriteLargeAlz(dir.file("large.alz"));
  const TestKit::ToolResult listed = Arctool({"list", dir.file("large.alz")});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_EQ(ListedPaths(listed.output),
            (std::vector<std::string>{"blocks/plain-bzip2.txt", "blocks/spare bytes.txt", "blocks/text.txt",
                                      "empty.txt", "문서/깊은 곳/data.bin", "문서/한글 문서.txt", "빈 폴더",
                                      "읽어보기.txt"}));
  const TestKit::ToolResult extracted = Arctool({"extract", dir.file("large.alz"), "--dest", dir.file("large")});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_TRUE(FilesBelow(dir.file("large")) == LargeAlzFiles());
  EXPECT_TRUE(fs::is_directory(dir.file("large/빈 폴더")));
  EXPECT_EQ(Arctool({"test", dir.file("large.alz")}).exitCode, 0);

  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const Sample& sample : PublicSamples()) {
    SCOPED_TRACE(sample.file);
    const std::string archive = fixtures + "/" + sample.file;
    const TestKit::ToolResult list = Arctool({"list", archive});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(ListedPaths(list.output).size(), sample.crcs.size());
    const std::string dest = dir.file(std::string("samples/") + sample.file);
    const TestKit::ToolResult run = Arctool({"extract", archive, "--dest", dest});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(CrcsBelow(dest), sample.crcs);
  }
}

// A Korean password opens ALZ entries keyed with its CP949 bytes, as archives
// made on Korean systems are, and those keyed with its UTF-8 bytes, as
// archivers elsewhere key them: in a test (read by the EGG library), and in an
// extraction of an archive small enough for the ALZ handler and of one past
// its limit (read by the EGG library).
TEST_F(ArctoolLibraries, AKoreanPasswordOpensAlzEntriesKeyedEitherWay) {
  using ALZTest::Entry;
  const std::vector<Entry> entries = {
      {.name = "잠긴/deflate.txt", .data = HandlerTestData::RandomText(9000, 31), .method = ALZTest::Deflate},
      {.name = "잠긴/blocks.txt", .data = HandlerTestData::RandomText(7000, 32), .method = ALZTest::BlockStream},
      {.name = "stored.txt", .data = "stored under a Korean password\n"},
  };
  const std::string password = "비밀 열쇠";
  for (const std::string& keyed : {Platform::PasswordBytes(password), password}) {
    SCOPED_TRACE(keyed == password ? "UTF-8" : "CP949");
    std::vector<Entry> locked = entries;
    for (Entry& e : locked) e.password = keyed;
    const std::string small = dir.file("small " + std::to_string(keyed.size()) + ".alz");
    TestKit::WriteFile(small, ALZTest::Archive(locked));
    const std::string large = dir.file("large " + std::to_string(keyed.size()) + ".alz");
    TestKit::WriteFile(large, ALZTest::Archive(locked));
    fs::resize_file(large, 1024000001);
    for (const std::string& archive : {small, large}) {
      SCOPED_TRACE(archive);
      const TestKit::ToolResult tested = Arctool({"test", archive, "--password", password});
      EXPECT_EQ(tested.exitCode, 0) << tested.output;
      const std::string dest = archive + " out";
      const TestKit::ToolResult run = Arctool({"extract", archive, "--dest", dest, "--password", password});
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_TRUE(FilesBelow(dest) == FilesOf(entries));
      EXPECT_EQ(Arctool({"test", archive, "--password", "틀린 열쇠"}).exitCode, 1);
    }
  }
}

// A test of an ALZ archive names each entry whose data is damaged.
TEST_F(ArctoolLibraries, AnAlzTestNamesEachDamagedEntry) {
  using ALZTest::Entry;
  const std::vector<Entry> entries = {
      {.name = "빈 폴더/", .data = "", .width = 0, .attributes = 0x10},
      {.name = "good.txt", .data = HandlerTestData::RandomText(3000, 33), .method = ALZTest::Deflate},
      {.name = "손상/first.txt", .data = HandlerTestData::RandomText(3000, 34), .crcOverride = 0x1234},
      {.name = "second.txt", .data = HandlerTestData::RandomText(3000, 35), .method = ALZTest::BlockStream,
       .crcOverride = 0x5678},
  };
  TestKit::WriteFile(dir.file("damaged.alz"), ALZTest::Archive(entries));
  const TestKit::ToolResult run = Arctool({"test", dir.file("damaged.alz")});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("<손상\\first.txt> 파일을 풀던 중 오류가 발생했습니다."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("<second.txt> 파일을 풀던 중 오류가 발생했습니다."), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("<good.txt>"), std::string::npos) << run.output;
}

TEST_F(ArctoolLibraries, ALibraryLeftOutIsNamedAndTheRunExitsOne) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  MOFRA_REQUIRE_TOOL("7zz");
  MOFRA_REQUIRE_TOOL("gcab");
  TestKit::WriteFile(dir.file("src/a.txt"), "seven\n");
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", dir.file("a.7z"), "a.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"gcab", "-cz", dir.file("a.cab"), "a.txt"}, dir.file("src")).exitCode, 0);
  struct Case {
    const char* library;
    std::vector<std::string> args;
    const char* message;  // the handler's, where it has one
  };
  const std::vector<Case> cases = {
      {Platform::kSevenZipLibraryFile, {"list", dir.file("a.7z")}, "lib7z.so 파일을 찾을 수 없습니다"},
      {Platform::kUnEggLibraryFile, {"list", fixtures + "/egg/eggdotnet/lzma_simple.egg"}, nullptr},
      {Platform::kQuilletLibraryFile,
       {"extract", fixtures + "/alz/clamav/bzip2.alz", "--dest", dir.file("alz")},
       "libQuillet.so 파일을 찾을 수 없습니다."},
      {Platform::kUnRarLibraryFile, {"list", fixtures + "/rar/sharpcompress/Rar4.rar"}, nullptr},
      {Platform::kUnAceLibraryFile,
       {"extract", fixtures + "/ace/patool/t.ace", "--dest", dir.file("ace")},
       "Error loading libunacev2.so"},
      {Platform::kCabinetLibraryFile,
       {"extract", dir.file("a.cab"), "--dest", dir.file("cab")},
       "libcabinet.so 파일을 찾을 수 없습니다."},
      {Platform::kUnLhaLibraryFile,
       {"extract", fixtures + "/lha/lhasa/lha_os2_208/h3_lh5.lzh", "--dest", dir.file("lha")},
       "libunlha32.so 파일을 찾을 수 없습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    const std::string folder = dir.file(std::string("without ") + c.library);
    LibraryFolderWithout(folder, MOFRA_BUILD_DIR, c.library);
    const TestKit::ToolResult hidden = Arctool(c.args, folder);
    EXPECT_EQ(hidden.exitCode, 1) << hidden.output;
    if (c.message != nullptr) { EXPECT_NE(hidden.output.find(c.message), std::string::npos) << hidden.output; }
    EXPECT_NE(hidden.output.find(std::string(c.library) + " could not be loaded from " + folder + "/"),
              std::string::npos)
        << hidden.output;
    // With the library there, the same run succeeds.
    const TestKit::ToolResult present = Arctool(c.args);
    EXPECT_EQ(present.exitCode, 0) << present.output;
  }
  EXPECT_EQ(TestKit::ReadFile(dir.file("alz/test.txt")), "test file 0");
  EXPECT_TRUE(fs::exists(dir.file("ace/t/t.txt")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("cab/a.txt")), "seven\n");
  EXPECT_EQ(TestKit::Crc32Of(TestKit::ReadFile(dir.file("lha/GPL-2"))), 0x4e46f4a1u);
}

// A 7z archive made on Linux may name an entry with blanks only, or end a
// folder's name with one. Such a name cannot be written here: the run names
// each entry refused under its whole name, blanks included, in the
// program's own words, where the blank name was cut away (leaving a bare
// "Error: unsafe name:") and "sub/ " was named "sub/".
TEST_F(ArctoolLibraries, SevenZipEntriesNamedWithBlanksAreRefusedUnderTheirWholeNames) {
  MOFRA_REQUIRE_TOOL("7zz");
  for (const char* name : {"a.txt", "b.txt", "ok.txt"}) TestKit::WriteFile(dir.file(std::string("src/") + name), name);
  const std::string archive = dir.file("blanks.7z");
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", archive, "a.txt", "b.txt", "ok.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"7zz", "rn", "-bd", archive, "a.txt", " ", "b.txt", "sub/ "}).exitCode, 0);

  const TestKit::ToolResult extracted = Arctool({"extract", archive, "--dest", dir.file("out")});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  for (const std::string refused : {" ", "sub/ "})
    EXPECT_NE(extracted.output.find("\n<" + refused + "> 파일을 생성할 수 없습니다."), std::string::npos)
        << "[" << refused << "]\n" << extracted.output;
  EXPECT_EQ(extracted.output.find("Error:"), std::string::npos) << extracted.output;
  EXPECT_EQ(FilesBelow(dir.file("out")), (std::map<std::string, std::string>{{"ok.txt", "ok.txt"}}));
}
