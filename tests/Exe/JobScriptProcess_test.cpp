// `Mofra job.mfs /d` as a process: compress scripts in each encoding make
// archives that unzip accepts and unpacks to the source tree; extract scripts
// ("multi" with "folder", and the "auto" forms) unpack zip-made archives to
// trees equal to their sources. The script is gone afterwards. The program
// never loads libraries from the current folder. A job that nobody sees draws
// nothing; on a desktop it draws its progress window.
#include "Exe/Archive/JobScript.h"
#include "Platform/CodePage.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/TestKit.h"
#include "tests/Archive/Handlers/CutOffRun.h"
#include "tests/Archive/Handlers/LibraryArchives.h"
#include "tests/Archive/Handlers/PeerExtractions.h"
#include "tests/Platform/UnRar/RarTestArchives.h"

#include <QStringEncoder>
#include <QUrl>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

QString Q(const std::string& text) { return QString::fromStdString(text); }

class JobScriptProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestKit::HaveTool("zip") || !TestKit::HaveTool("unzip")) GTEST_SKIP() << "peer tools zip/unzip are missing";
    if (!TestKit::HaveTool("diff")) GTEST_SKIP() << "diff is missing";
    std::mt19937 random(29);
    std::string binary(70000, '\0');
    for (char& c : binary) c = char(random() % 7 == 0 ? random() : 'x');
    TestKit::WriteFile(dir.file("src/docs/a.txt"), "first file\n");
    TestKit::WriteFile(dir.file("src/docs/sub/data.bin"), binary);
    TestKit::WriteFile(dir.file("src/한글 이름.txt"), "한글\n");
    TestKit::WriteFile(dir.file("src/top.txt"), "top\n");
    fs::create_directories(dir.file("out"));
  }

  // Writes the script's text in that encoding and runs `Mofra script /d`.
  TestKit::ToolResult RunScript(const QString& text, QStringConverter::Encoding encoding, bool readOnly = false) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return RunScriptBytes(encoder(text), readOnly);
  }

  // Writes the script's bytes and runs `Mofra script /d` in the test's folder,
  // the programs of its folder "bin" found first and the variables of
  // `environment` ("NAME=value") set.
  TestKit::ToolResult RunScriptBytes(const QByteArray& bytes, bool readOnly = false) {
    const std::string script = dir.file("job.mfs");
    TestKit::WriteFile(script, bytes.toStdString());
    if (readOnly) fs::permissions(script, fs::perms::owner_read);
    std::vector<std::string> command{"env", "PATH=" + dir.file("bin") + ":" + std::getenv("PATH"),
                                     "MOFRA_CONFIG_DIR=" + dir.file("config"), "HOME=" + dir.file("home"),
                                     "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=offscreen"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), {"timeout", TestKit::kChildTimeout, MOFRA_PROGRAM_PATH, script, "/d"});
    TestKit::ToolResult run = TestKit::RunTool(command, dir.path());
    EXPECT_FALSE(fs::exists(script));
    return run;
  }

  std::vector<std::string> environment;

  // A script that compresses the names of "src" into the archive, or with
  // the mode "Add" adds them to it.
  QString CompressScript(const std::string& archive, const QStringList& names,
                         const QString& mode = QStringLiteral("Compress")) {
    QStringList lines{QStringLiteral(";Mofra Script Version 2"), QStringLiteral("Mode=") + mode,
                      QStringLiteral("ArchiveFile=") + Q(archive), QStringLiteral("Files.RootPath=") + Q(dir.file("src/")),
                      QStringLiteral("Files.Count=%1").arg(names.size())};
    for (qsizetype n = 0; n < names.size(); ++n) lines << QStringLiteral("Files.%1=").arg(n) + names[n];
    return lines.join(QStringLiteral("\r\n"));
  }

  // Sends `signal` to the run once `underWay` holds and gives the run's wait
  // status; a run that ends before is not waited on further.
  static int CutOff(pid_t run, int signal, const std::function<bool()>& underWay) {
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TestKit::kChildSeconds);
    while (!underWay() && !(ended = ::waitpid(run, &status, WNOHANG) == run) &&
           std::chrono::steady_clock::now() < deadline)
      ::usleep(1000);
    if (!ended) {
      ::kill(run, signal);
      ::waitpid(run, &status, 0);
    }
    return status;
  }

  // Starts a script compressing the names of "src" into the archive, the
  // programs of the folder "bin" found first, and sends `signal` to the run
  // once its work file for the archive beside the archive holds data; gives
  // the run's wait status.
  int CompressCutOff(const std::string& archive, const QStringList& names, int signal) {
    const std::string script = dir.file("job.mfs");
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::WriteBom);
    TestKit::WriteFile(script, QByteArray(encoder(CompressScript(archive, names))).toStdString());
    const pid_t run = CutOffRun::StartQuietly(
        {"env", "PATH=" + dir.file("bin") + ":" + std::getenv("PATH"), "MOFRA_CONFIG_DIR=" + dir.file("config"),
         "HOME=" + dir.file("home"), "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=offscreen",
         MOFRA_PROGRAM_PATH, script});
    const fs::path named(archive);
    const std::string workFile = "MF-" + named.filename().string() + "-" + std::to_string(run) + "-";
    return CutOff(run, signal, [&] {
      for (const auto& entry : fs::directory_iterator(named.parent_path())) {
        std::error_code gone;
        const std::uintmax_t size = fs::file_size(entry.path(), gone);
        if (entry.path().filename().string().rfind(workFile, 0) == 0 && !gone && size > 0) return true;
      }
      return false;
    });
  }

  // A scripted `rar` in "bin" that writes the archive given to it (bin/new.rar)
  // to the archive it is told to make, a first part, then the rest once no
  // file bin/hold stands (a test holds it there while it watches the first
  // part); it keeps the list of files it was given in bin/list and marks its
  // end in bin/ended.
  void ScriptRar(const std::string& newArchive) {
    TestKit::WriteFile(dir.file("bin/new.rar"), newArchive);
    TestKit::WriteFile(dir.file("bin/rar"),
                       "#!/bin/sh\n"
                       "d=$(dirname \"$0\")\n"
                       "for a; do case $a in @*) cp \"${a#@}\" \"$d/list\";; a|-*) ;; *) archive=$a;; esac; done\n"
                       "head -c 1000 \"$d/new.rar\" > \"$archive\"\n"
                       "n=0; while [ -e \"$d/hold\" ] && [ $n -lt " + std::to_string(TestKit::kChildSeconds * 10) +
                           " ]; do sleep 0.1; n=$((n + 1)); done\n"
                       "cat \"$d/new.rar\" > \"$archive\"\n"
                       "touch \"$d/ended\"\n");
    fs::permissions(dir.file("bin/rar"), fs::perms::owner_all);
    fs::remove(dir.file("bin/ended"));
  }

  // Waits until the scripted `rar` has ended; false when it does not in time.
  bool ScriptedRarEnded() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TestKit::kChildSeconds);
    while (!fs::exists(dir.file("bin/ended")) && std::chrono::steady_clock::now() < deadline) ::usleep(10000);
    return fs::exists(dir.file("bin/ended"));
  }

  // No work file of a run stands in the folder.
  static void ExpectNoWorkFileIn(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_NE(entry.path().filename().string().rfind("MF-", 0), 0u) << entry.path();
  }

  // The entry names of a ZIP archive as unzip lists them, one a line.
  std::string EntryNames(const std::string& archive) {
    const TestKit::ToolResult list = TestKit::RunTool({"unzip", "-Z1", archive});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    return list.output;
  }

  // diff -r of two folders; empty when equal.
  std::string Differences(const std::string& a, const std::string& b) {
    const TestKit::ToolResult run = TestKit::RunTool({"diff", "-r", a, b});
    return run.exitCode == 0 ? std::string() : run.output + " (exit " + std::to_string(run.exitCode) + ")";
  }

  // Zips the listed paths of "src" into out/NAME.
  std::string Zip(const std::string& name, const std::vector<std::string>& paths) {
    std::vector<std::string> argv{"zip", "-qr", dir.file("out/" + name)};
    argv.insert(argv.end(), paths.begin(), paths.end());
    EXPECT_EQ(TestKit::RunTool(argv, dir.file("src")).exitCode, 0);
    return dir.file("out/" + name);
  }

  TestKit::TempDir dir;
};

TEST_F(JobScriptProcess, CompressScriptsInEveryEncodingMakeArchivesUnzipAccepts) {
  const QStringConverter::Encoding encodings[] = {QStringConverter::Utf16LE, QStringConverter::Utf16BE,
                                                  QStringConverter::Utf8};
  int n = 0;
  for (QStringConverter::Encoding encoding : encodings) {
    SCOPED_TRACE(n);
    const std::string archive = dir.file("out/archive" + std::to_string(n) + ".zip");
    const QString text = CompressScript(archive, {QStringLiteral("docs"), QStringLiteral("top.txt")});
    const TestKit::ToolResult run = RunScript(text, encoding, n == 1);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", archive});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    const std::string check = dir.file("check" + std::to_string(n));
    EXPECT_EQ(TestKit::RunTool({"unzip", "-q", archive, "-d", check}).exitCode, 0);
    EXPECT_EQ(Differences(dir.file("src/docs"), check + "/docs"), "");
    EXPECT_EQ(TestKit::ReadFile(check + "/top.txt"), "top\n");
    ++n;
  }
}

// A script saved by an editor in the legacy Korean code page, without a mark,
// names its Korean files right.
TEST_F(JobScriptProcess, Cp949ScriptWithoutMarkCompressesItsKoreanNames) {
  const std::string archive = dir.file("out/한글.zip");
  const QString text = CompressScript(archive, {QStringLiteral("한글 이름.txt"), QStringLiteral("top.txt")});
  const TestKit::ToolResult run = RunScriptBytes(QByteArray::fromStdString(Platform::Utf8ToLegacy(text.toStdString())));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string check = dir.file("check");
  ASSERT_EQ(TestKit::RunTool({"unzip", "-q", archive, "-d", check}).exitCode, 0);
  EXPECT_EQ(TestKit::ReadFile(check + "/한글 이름.txt"), "한글\n");
  EXPECT_EQ(TestKit::ReadFile(check + "/top.txt"), "top\n");
}

// Names below the root folder are stored by their place there, with their
// "." parts, repeated "/" and ".." resolved.
TEST_F(JobScriptProcess, CompressedNamesAreStoredByTheirPlaceBelowTheRoot) {
  const struct {
    QStringList names;
    const char* entries;
  } cases[] = {
      {{QStringLiteral("./top.txt"), QStringLiteral("docs/sub/../a.txt")}, "top.txt\ndocs/a.txt\n"},
      {{QStringLiteral("docs//./a.txt"), QStringLiteral("/top.txt")}, "docs/a.txt\ntop.txt\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.front().toStdString());
    const std::string archive = dir.file("out/inside" + std::to_string(n++) + ".zip");
    const TestKit::ToolResult run = RunScript(CompressScript(archive, c.names), QStringConverter::Utf16LE);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(EntryNames(archive), c.entries);
  }
}

// An archive that is replaced inside the folder being compressed waits
// outside that folder while the new one is made: the new archive holds the
// folder's files and neither the old archive nor its waiting copy, and no
// copy is left anywhere.
TEST_F(JobScriptProcess, ArchiveReplacedInsideTheCompressedFolderIsNotPackedIntoTheNewOne) {
  const std::string archive = dir.file("src/docs/old.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", archive, "top.txt"}, dir.file("src")).exitCode, 0);
  const TestKit::ToolResult run = RunScript(CompressScript(archive, {QStringLiteral("docs")}), QStringConverter::Utf16LE);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", archive});
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_EQ(EntryNames(archive), "docs/a.txt\ndocs/sub/data.bin\n");
  const TestKit::ToolResult leftOver = TestKit::RunTool({"find", dir.path(), "-name", "*.bak"});
  EXPECT_EQ(leftOver.output, "");
}

// A compression or an add told to end (the session logging out, kill) while
// it writes the new archive leaves the folder as it was, without its work
// files: an archive it replaces or adds to stays under its own name, byte for
// byte, with no waiting ".bak" copy, a TGZ compression leaves no TAR of its
// first step behind, and no ISO image half written or cabinet's copies of its
// sources are left. The next run for the archive makes an archive its peer
// reads whole.
TEST_F(JobScriptProcess, ACompressionEndedBySignalLeavesTheFolderAsItWas) {
  std::mt19937 random(31);
  std::string noise(48u << 20, '\0');
  for (char& c : noise) c = char(random());
  TestKit::WriteFile(dir.file("src/docs/noise.bin"), noise);
  // Names in the folder, the work files of a run among them: a run told to
  // end removes those it made.
  const auto namesIn = [](const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  };
  const struct {
    const char* Archive;
    bool Existing;
    QString Mode;
  } cases[] = {{"큰 압축.zip", true, QStringLiteral("Compress")},
               {"더할 압축.zip", true, QStringLiteral("Add")},
               {"큰 압축.tgz", false, QStringLiteral("Compress")},
               {"큰 압축.iso", false, QStringLiteral("Compress")},
               {"큰 압축.cab", false, QStringLiteral("Compress")}};
  for (const auto& c : cases) {
    for (const int signal : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.Archive) + " " + ::strsignal(signal));
      const std::string archive = dir.file("out/" + std::string(c.Archive));
      if (c.Existing && !fs::exists(archive)) {
        ASSERT_EQ(TestKit::RunTool({"zip", "-qr", archive, "top.txt", "한글 이름.txt"}, dir.file("src")).exitCode, 0);
      }
      const std::string before = c.Existing ? TestKit::ReadFile(archive) : std::string();
      const std::set<std::string> namesBefore = namesIn(dir.file("out"));
      const std::string script = dir.file("job.mfs");
      QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
      TestKit::WriteFile(script,
                         QByteArray(encoder(CompressScript(archive, {QStringLiteral("docs")}, c.Mode))).toStdString());
      const std::vector<std::string> arguments{"env",
                                               "MOFRA_CONFIG_DIR=" + dir.file("config"),
                                               "HOME=" + dir.file("home"),
                                               "XDG_DATA_HOME=" + dir.file("data"),
                                               "QT_QPA_PLATFORM=offscreen",
                                               MOFRA_PROGRAM_PATH,
                                               script};
      const pid_t run = CutOffRun::StartQuietly(arguments);
      // The archive is under way once this run's work file for it stands in
      // the folder (for a TGZ: its TAR step is done).
      const std::string workFile = "MF-" + std::string(c.Archive) + "-" + std::to_string(run) + "-";
      const auto writing = [&] {
        for (const auto& entry : fs::directory_iterator(dir.file("out")))
          if (entry.path().filename().string().rfind(workFile, 0) == 0) return true;
        return false;
      };
      const int status = CutOff(run, signal, writing);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the run was not cut off: " << status;
      EXPECT_EQ(namesIn(dir.file("out")), namesBefore);
      if (!c.Existing) continue;
      ASSERT_TRUE(fs::exists(archive));
      EXPECT_EQ(TestKit::ReadFile(archive), before);
      const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", archive});
      EXPECT_EQ(test.exitCode, 0) << test.output;
    }
    SCOPED_TRACE(std::string(c.Archive) + " run again to its end");
    const std::string archive = dir.file("out/" + std::string(c.Archive));
    const TestKit::ToolResult again =
        RunScript(CompressScript(archive, {QStringLiteral("docs")}, c.Mode), QStringConverter::Utf8);
    EXPECT_EQ(again.exitCode, 0) << again.output;
    for (const auto& entry : fs::directory_iterator(dir.file("out")))
      EXPECT_NE(entry.path().filename().string().rfind("MF-", 0), 0u) << entry.path();
    if (!TestKit::HaveTool("bsdtar")) continue;
    const TestKit::ToolResult listed = TestKit::RunTool({"bsdtar", "-tf", archive});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
  }
}

// A compression killed outright (power lost, the OOM killer) while it writes
// the new archive cannot tidy up: the archive it replaces is still under its
// own name, byte for byte, and reads whole; a waiting backup of it may stay
// beside it. The next run replaces the archive with one its peer reads whole
// and removes its own backup.
TEST_F(JobScriptProcess, ACompressionKilledWhileWritingLeavesTheOldArchiveUnderItsName) {
  if (!TestKit::HaveTool("bsdtar")) GTEST_SKIP() << "bsdtar is missing";
  std::mt19937 random(41);
  std::string noise(48u << 20, '\0');
  for (char& c : noise) c = char(random());
  TestKit::WriteFile(dir.file("src/docs/noise.bin"), noise);
  noise.clear();
  for (const char* name : {"큰 압축.zip", "큰 압축.lzh"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir.file("out/" + std::string(name));
    const std::vector<std::string> make = fs::path(name).extension() == ".zip"
                                              ? std::vector<std::string>{"zip", "-q", archive, "top.txt"}
                                              : std::vector<std::string>{ARCTOOL_PATH, "add", archive, "top.txt"};
    ASSERT_EQ(TestKit::RunTool(make, dir.file("src")).exitCode, 0);
    const std::string before = TestKit::ReadFile(archive);
    const int status = CompressCutOff(archive, {QStringLiteral("docs")}, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not cut off: " << status;
    ASSERT_TRUE(fs::is_regular_file(archive));
    EXPECT_EQ(TestKit::ReadFile(archive), before);
    const TestKit::ToolResult old = TestKit::RunTool({"bsdtar", "-tf", archive});
    EXPECT_EQ(old.exitCode, 0) << old.output;
    EXPECT_EQ(old.output, "top.txt\n");
    for (const auto& entry : fs::directory_iterator(dir.file("out")))
      if (entry.path().extension() == ".bak") {
        EXPECT_EQ(TestKit::ReadFile(entry.path()), before) << entry.path();
      }

    const TestKit::ToolResult again = RunScript(CompressScript(archive, {QStringLiteral("docs")}), QStringConverter::Utf8);
    EXPECT_EQ(again.exitCode, 0) << again.output;
    const TestKit::ToolResult listed = TestKit::RunTool({"bsdtar", "-tf", archive});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    for (const char* entry : {"docs/a.txt\n", "docs/noise.bin\n", "docs/sub/data.bin\n"})
      EXPECT_NE(listed.output.find(entry), std::string::npos) << entry << " not in:\n" << listed.output;
    EXPECT_EQ(listed.output.find("top.txt"), std::string::npos) << listed.output;
    EXPECT_FALSE(fs::exists(archive + "(2).bak"));
    ExpectNoWorkFileIn(dir.file("out"));
    fs::remove(archive + ".bak");
  }
  if (!TestKit::HaveTool("unzip")) return;
  const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", dir.file("out/큰 압축.zip")});
  EXPECT_EQ(test.exitCode, 0) << test.output;
}

// The files of an image as xorriso finds them, one path a line.
std::string ImageFiles(const std::string& image) {
  const TestKit::ToolResult found = TestKit::RunTool({"xorriso", "-indev", image, "-find", "/", "-type", "f"});
  EXPECT_EQ(found.exitCode, 0) << found.output;
  std::string paths;
  std::istringstream lines(found.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("'/", 0) == 0) paths += line + "\n";
  return paths;
}

// An image written onto an old one and killed outright (power lost, the OOM
// killer) while it writes leaves the old image under its name, byte for
// byte, its second name beside it at most; the next run puts the whole new
// image there and leaves no work file.
TEST_F(JobScriptProcess, AnImageKilledWhileWritingLeavesTheOldImageUnderItsName) {
  MOFRA_REQUIRE_TOOL("xorriso");
  MOFRA_REQUIRE_TOOL("7zz");
  // Big enough to be still under way when the kill comes; its holes take no disk.
  TestKit::WriteFile(dir.file("src/docs/큰 파일.bin"), "");
  fs::resize_file(dir.file("src/docs/큰 파일.bin"), std::uintmax_t{256} << 20);
  const std::string image = dir.file("out/큰 이미지.iso");
  ASSERT_EQ(TestKit::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", image, "top.txt"}, dir.file("src")).exitCode, 0);
  const std::string before = TestKit::ReadFile(image);

  const int status = CompressCutOff(image, {QStringLiteral("docs")}, SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not cut off: " << status;
  ASSERT_TRUE(fs::is_regular_file(image));
  EXPECT_TRUE(TestKit::ReadFile(image) == before);
  EXPECT_EQ(ImageFiles(image), "'/top.txt'\n");
  for (const auto& entry : fs::directory_iterator(dir.file("out")))
    if (entry.path().extension() == ".bak") {
      EXPECT_TRUE(TestKit::ReadFile(entry.path()) == before) << entry.path();
    }

  const TestKit::ToolResult again = RunScript(CompressScript(image, {QStringLiteral("docs")}), QStringConverter::Utf8);
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(ImageFiles(image), "'/docs/a.txt'\n'/docs/sub/data.bin'\n'/docs/큰 파일.bin'\n");
  const TestKit::ToolResult extracted = TestKit::RunTool({"7zz", "x", "-bd", "-y", "-o" + dir.file("check"), image});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(Differences(dir.file("src/docs"), dir.file("check/docs")), "");
  EXPECT_FALSE(fs::exists(image + "(2).bak"));
  ExpectNoWorkFileIn(dir.file("out"));
}

// An image replaced inside the folder being imaged, among a few hundred
// files of Korean names, is not taken into the new image: the new image holds
// every file of the folder as it is and neither the old image nor a second
// name of it, and none is left beside it.
TEST_F(JobScriptProcess, ImageReplacedInsideTheImagedFolderIsNotTakenIntoTheNewOne) {
  MOFRA_REQUIRE_TOOL("xorriso");
  MOFRA_REQUIRE_TOOL("bsdtar");
  for (int n = 0; n < 300; ++n)
    TestKit::WriteFile(dir.file("src/docs/목록 " + std::to_string(n / 100) + "/파일 " + std::to_string(n) + ".txt"),
                       "내용 " + std::to_string(n) + "\n");
  const std::string image = dir.file("src/docs/옛 이미지.iso");
  ASSERT_EQ(TestKit::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", image, "top.txt"}, dir.file("src")).exitCode, 0);
  const TestKit::ToolResult run = RunScript(CompressScript(image, {QStringLiteral("docs")}), QStringConverter::Utf16LE);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string files = ImageFiles(image);
  EXPECT_EQ(std::count(files.begin(), files.end(), '\n'), 302) << files;
  EXPECT_EQ(files.find(".iso"), std::string::npos) << files;
  fs::create_directories(dir.file("check"));
  const TestKit::ToolResult extracted = TestKit::RunTool({"bsdtar", "-xf", image, "-C", dir.file("check")});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  fs::rename(image, dir.file("new.iso"));
  EXPECT_EQ(Differences(dir.file("src/docs"), dir.file("check/docs")), "");
  EXPECT_EQ(TestKit::RunTool({"find", dir.path(), "-name", "*.bak"}).output, "");
  ExpectNoWorkFileIn(dir.file("src/docs"));
}

// A RAR compression onto an old archive, killed outright while the program
// writes the new one, leaves the old archive under its name, byte for byte;
// the program, left running, finishes only its work file, which the next run
// removes as it puts the whole new archive under the name.
TEST_F(JobScriptProcess, ARarCompressionKilledWhileWritingLeavesTheOldArchiveUnderItsName) {
  MOFRA_REQUIRE_TOOL("lsar");
  MOFRA_REQUIRE_TOOL("unar");
  UnRarTest::MakeUserTree(dir.file("src/docs/tree"));
  const std::string newArchive = UnRarTest::StoredRarOfTree(dir.file("src/docs"), true);
  const std::string archive = dir.file("out/큰 압축.rar");
  const std::string before = UnRarTest::StoredRarOfTree(dir.file("src/docs/tree/문서"), false);
  TestKit::WriteFile(archive, before);
  ScriptRar(newArchive);
  TestKit::WriteFile(dir.file("bin/hold"), "");  // the first part stays until the run is cut off

  const int status = CompressCutOff(archive, {QStringLiteral("docs")}, SIGKILL);
  fs::remove(dir.file("bin/hold"));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not cut off: " << status;
  ASSERT_TRUE(ScriptedRarEnded());
  ASSERT_TRUE(fs::is_regular_file(archive));
  EXPECT_TRUE(TestKit::ReadFile(archive) == before);
  const TestKit::ToolResult old = TestKit::RunTool({"lsar", "-t", archive});
  EXPECT_EQ(old.exitCode, 0) << old.output;

  ScriptRar(newArchive);
  const TestKit::ToolResult again = RunScript(CompressScript(archive, {QStringLiteral("docs")}), QStringConverter::Utf8);
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(TestKit::ReadFile(archive) == newArchive);
  const TestKit::ToolResult extracted = TestKit::RunTool({"unar", "-q", "-D", "-o", dir.file("check"), archive});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(UnRarTest::FilesBelow(dir.file("check")), UnRarTest::FilesBelow(dir.file("src/docs")));
  EXPECT_FALSE(fs::exists(archive + "(2).bak"));
  ExpectNoWorkFileIn(dir.file("out"));
}

// A RAR compression onto an archive inside the folder being packed, among a
// few hundred files of Korean names: the program is given every file of the
// folder but the old archive, and the new archive it made takes the name. No
// work file or backup stays.
TEST_F(JobScriptProcess, RarCompressionOntoAnArchiveInsideThePackedFolderLeavesItOut) {
  MOFRA_REQUIRE_TOOL("lsar");
  UnRarTest::MakeUserTree(dir.file("src/docs/tree"));
  const std::string newArchive = UnRarTest::StoredRarOfTree(dir.file("src/docs"), true);
  // Files, and folders without files of their own, as the packer is given them.
  const auto holdsFiles = [](const fs::path& folder) {
    return std::any_of(fs::directory_iterator(folder), fs::directory_iterator(),
                       [](const fs::directory_entry& item) { return !item.is_directory(); });
  };
  std::set<std::string> sources;
  for (const auto& item : fs::recursive_directory_iterator(dir.file("src/docs")))
    if (!item.is_directory() || !holdsFiles(item.path()))
      sources.insert(fs::relative(item.path(), dir.file("src")).string());
  const std::string archive = dir.file("src/docs/옛 압축.rar");
  TestKit::WriteFile(archive, UnRarTest::StoredRarOfTree(dir.file("src/docs/tree/문서"), false));
  ScriptRar(newArchive);
  const TestKit::ToolResult run = RunScript(CompressScript(archive, {QStringLiteral("docs")}), QStringConverter::Utf16LE);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::set<std::string> listed;
  std::istringstream lines(TestKit::ReadFile(dir.file("bin/list")));
  for (std::string line; std::getline(lines, line);) listed.insert(line);
  EXPECT_EQ(listed, sources);
  EXPECT_TRUE(TestKit::ReadFile(archive) == newArchive);
  const TestKit::ToolResult test = TestKit::RunTool({"lsar", "-t", archive});
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_EQ(TestKit::RunTool({"find", dir.path(), "-name", "*.bak"}).output, "");
  ExpectNoWorkFileIn(dir.file("src/docs"));
}

// An extraction told to end leaves no half-written file in the destination:
// the hidden file an entry is written under until it is whole goes with the
// run, as the files already whole stay.
TEST_F(JobScriptProcess, AnExtractionEndedBySignalLeavesNoHalfWrittenFile) {
  std::mt19937 random(37);
  std::string letters(160u << 20, '\0');
  for (char& c : letters) c = char('a' + random() % 16);
  TestKit::WriteFile(dir.file("src/big/letters.txt"), letters);
  letters.clear();
  const std::string archive = Zip("big.zip", {"top.txt", "big/letters.txt"});
  fs::remove_all(dir.file("src/big"));
  const std::string destination = dir.file("out/풀린 곳");
  const auto halfWritten = [&] {
    std::vector<std::string> names;
    if (!fs::exists(destination)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(destination))
      if (entry.path().filename().string().rfind(".MFout", 0) == 0) names.push_back(entry.path());
    return names;
  };
  TestKit::WriteFile(dir.file("job.mfs"),
                     "Mode=Extract\r\nArchiveFile=" + archive + "\r\nExtract.Path=" + destination + "\r\n");
  const pid_t run = CutOffRun::StartQuietly({"env", "MOFRA_CONFIG_DIR=" + dir.file("config"), "HOME=" + dir.file("home"),
                                             "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=offscreen",
                                             MOFRA_PROGRAM_PATH, dir.file("job.mfs")});
  const int status = CutOff(run, SIGTERM, [&] { return !halfWritten().empty(); });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the run was not cut off: " << status;
  EXPECT_EQ(halfWritten(), std::vector<std::string>());
  EXPECT_FALSE(fs::exists(destination + "/big/letters.txt"));
  fs::remove(archive);
}

// A compression onto an archive reached through a symlink replaces the
// archive the link leads to: the link stays a link, and its peer reads the
// new content through it. A link to a file of another extension is not
// followed: it is replaced by an archive of the kind its name says.
TEST_F(JobScriptProcess, ACompressionOntoALinkedArchiveReplacesTheArchiveBehindTheLink) {
  if (!TestKit::HaveTool("bsdtar")) GTEST_SKIP() << "bsdtar is missing";
  const struct {
    const char* Link;
    const char* Target;
    bool Followed;
  } cases[] = {{"묶음.zip", "보관/원본.zip", true},
               {"묶음.tar", "보관/원본.tar", true},
               {"다른.zip", "보관/원본.bin", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Link);
    const std::string link = dir.file("out/" + std::string(c.Link));
    const std::string target = dir.file("out/" + std::string(c.Target));
    fs::create_directories(fs::path(target).parent_path());
    ASSERT_EQ(TestKit::RunTool({"zip", "-q", target, "docs/a.txt"}, dir.file("src")).exitCode, 0);
    const std::string before = TestKit::ReadFile(target);
    fs::create_symlink(fs::path(c.Target), link);
    const TestKit::ToolResult run = RunScript(CompressScript(link, {QStringLiteral("top.txt")}), QStringConverter::Utf8);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(fs::is_symlink(link), c.Followed);
    EXPECT_EQ(TestKit::ReadFile(target) == before, !c.Followed);
    const TestKit::ToolResult listed = TestKit::RunTool({"bsdtar", "-tf", link});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output, "top.txt\n");
    for (const auto& entry : fs::recursive_directory_iterator(dir.file("out")))
      EXPECT_NE(entry.path().extension(), ".bak") << "left behind: " << entry.path();
  }
}

// A job onto an existing archive whose name selects no writer of the engine
// writes it: a ".tgz" made by tar is replaced by a gzip of a TAR of the new
// files, and a ZIP named ".dat" gets the files added beside its own, as tar
// and unzip read them back; nothing else is left in the folder.
TEST_F(JobScriptProcess, JobsOntoATgzOfTarAndAZipNamedDatWriteThem) {
  if (!TestKit::HaveTool("tar")) GTEST_SKIP() << "tar is missing";
  const std::string tgz = dir.file("out/묶음.tgz");
  const std::string dat = dir.file("out/묶음.dat");
  ASSERT_EQ(TestKit::RunTool({"tar", "-czf", tgz, "top.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", dat, "top.txt"}, dir.file("src")).exitCode, 0);
  const TestKit::ToolResult compressed = RunScript(CompressScript(tgz, {QStringLiteral("docs")}), QStringConverter::Utf8);
  EXPECT_EQ(compressed.exitCode, 0) << compressed.output;
  const TestKit::ToolResult added =
      RunScript(CompressScript(dat, {QStringLiteral("docs")}, QStringLiteral("Add")), QStringConverter::Utf8);
  EXPECT_EQ(added.exitCode, 0) << added.output;
  const TestKit::ToolResult listed = TestKit::RunTool({"tar", "-tzf", tgz});
  EXPECT_EQ(listed.output, "docs/a.txt\ndocs/sub/data.bin\n");
  EXPECT_EQ(EntryNames(dat), "top.txt\ndocs/a.txt\ndocs/sub/data.bin\n");
  fs::create_directories(dir.file("from-tar"));
  ASSERT_EQ(TestKit::RunTool({"tar", "-xzf", tgz, "-C", dir.file("from-tar")}).exitCode, 0);
  EXPECT_EQ(Differences(dir.file("src/docs"), dir.file("from-tar/docs")), "");
  ASSERT_EQ(TestKit::RunTool({"unzip", "-q", dat, "-d", dir.file("from-zip")}).exitCode, 0);
  EXPECT_EQ(Differences(dir.file("src/docs"), dir.file("from-zip/docs")), "");
  EXPECT_EQ(TestKit::ReadFile(dir.file("from-zip/top.txt")), "top\n");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.file("out"))) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"묶음.dat", "묶음.tgz"}));
}

// "~" and "~/" in a destination start at the home folder; no folder named
// "~" is made.
TEST_F(JobScriptProcess, ExtractPathsStartAtTheHomeFolder) {
  const std::string docs = Zip("docs.zip", {"docs"});
  const struct {
    const char* path;
    const char* lands;
  } cases[] = {
      {"~/unpacked/", "home/unpacked/docs"},
      {"auto:~/auto/", "home/auto/docs"},
      {"~", "home/docs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const QString text = QStringList{QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=") + Q(docs),
                                     QStringLiteral("Extract.Path=") + QString::fromUtf8(c.path)}
                             .join(QStringLiteral("\r\n"));
    const TestKit::ToolResult run = RunScript(text, QStringConverter::Utf8);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Differences(dir.file("src/docs"), dir.file(c.lands)), "");
    EXPECT_FALSE(fs::exists(dir.file("~")));
  }
}

// The full paths of "Files.<n>" start at the home folder with "~/": "multi"
// extracts the archive and "EMail" attaches it.
TEST_F(JobScriptProcess, ListedFullPathsStartAtTheHomeFolder) {
  const std::string archive = dir.file("home/in/docs.zip");
  fs::create_directories(dir.file("home/in"));
  fs::copy_file(Zip("docs.zip", {"docs"}), archive);
  // The mail program writes its arguments, one a line.
  TestKit::WriteFile(dir.file("bin/xdg-email"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.file("mail.log") + "'\n");
  fs::permissions(dir.file("bin/xdg-email"), fs::perms::owner_all);
  const struct {
    const char* job;
    std::function<void()> check;
  } cases[] = {
      {"Mode=Extract\r\nArchiveFile=multi\r\nExtract.Path=folder",
       [&] { EXPECT_EQ(Differences(dir.file("src/docs"), dir.file("home/in/docs/docs")), ""); }},
      {"Mode=EMail", [&] { EXPECT_EQ(TestKit::ReadFile(dir.file("mail.log")), "--utf8\n--attach\n" + archive + "\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const QString text = QString::fromUtf8(c.job) + QStringLiteral("\r\nFiles.Count=1\r\nFiles.0=~/in/docs.zip");
    const TestKit::ToolResult run = RunScript(text, QStringConverter::Utf16LE);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    c.check();
  }
  EXPECT_FALSE(fs::exists(dir.file("~")));
}

// The mail job hands every file to the desktop's mail program, which gives
// the mail client an address naming the file: under any locale that address
// names each file again, blanks, quotes, "$", "`", ";" and Korean letters
// alike.
TEST_F(JobScriptProcess, MailedFilesReachTheMailClientByTheirOwnNames) {
  if (!TestKit::HaveTool("xdg-email")) GTEST_SKIP() << "xdg-email is missing";
  // The desktop's mail program hands the address to this hook in place of a
  // mail client.
  TestKit::WriteFile(dir.file("bin/xdg-email-hook.sh"),
                     "#!/bin/sh\nprintf '%s' \"$1\" > '" + dir.file("mail.log") + "'\n");
  fs::permissions(dir.file("bin/xdg-email-hook.sh"), fs::perms::owner_all);
  const char* const names[] = {"여름 휴가.zip", "a b.zip", "it's \"q\".zip", "$HOME`id`;x.zip"};
  for (const char* locale : {"C.UTF-8", "C"}) {
    environment = {std::string("LC_ALL=") + locale, std::string("LANG=") + locale};
    for (const char* name : names) {
      SCOPED_TRACE(std::string(locale) + " " + name);
      const std::string file = dir.file(std::string("send/") + name);
      TestKit::WriteFile(file, "archive");
      fs::remove(dir.file("mail.log"));
      const TestKit::ToolResult run =
          RunScript(QStringLiteral("Mode=EMail\r\nFiles.Count=1\r\nFiles.0=") + Q(file), QStringConverter::Utf16LE);
      EXPECT_EQ(run.exitCode, 0) << run.output;
      const std::string address = TestKit::ReadFile(dir.file("mail.log"));
      const std::string attach = "mailto:?attach=";
      ASSERT_EQ(address.substr(0, attach.size()), attach);
      EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(address.substr(attach.size()))).toStdString(), file);
    }
  }
}

TEST_F(JobScriptProcess, ExtractMultiIntoFoldersNamedAfterTheArchives) {
  const std::string docs = Zip("docs.zip", {"docs"});
  const std::string all = Zip("all.zip", {"docs", "top.txt", "한글 이름.txt"});
  const QString text = QStringList{
      QStringLiteral("Mode=Extract"),
      QStringLiteral("ArchiveFile=multi"),
      QStringLiteral("Extract.Path=folder"),
      QStringLiteral("Files.Count=2"),
      QStringLiteral("Files.0=") + Q(docs),
      QStringLiteral("Files.1=") + Q(all),
  }.join(QStringLiteral("\r\n"));
  const TestKit::ToolResult run = RunScript(text, QStringConverter::Utf16LE);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Differences(dir.file("src/docs"), dir.file("out/docs/docs")), "");
  EXPECT_EQ(Differences(dir.file("src"), dir.file("out/all")), "");
}

// A ZIP that 7zz writes keeps each time to 100 ns in an NTFS block: a job
// extracting it gives every file and folder the time 7zz gives it, fraction
// and all.
TEST_F(JobScriptProcess, ExtractedZipEntriesKeepTheFractionsOfTheirNtfsTimes) {
  MOFRA_REQUIRE_TOOL("7zz");
  const std::pair<const char*, PeerExtractions::Instant> stamps[] = {{"src/top.txt", {1626356727, 123456789}},
                                                                     {"src/docs/a.txt", {1561939199, 987654300}},
                                                                     {"src/docs", {1296705907, 250000000}}};
  for (const auto& [path, time] : stamps) PeerExtractions::SetTime(dir.file(path), time.first, time.second);
  const std::string archive = dir.file("out/ntfs.zip");
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-tzip", archive, "top.txt", "docs"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-bd", "-y", "-o" + dir.file("judge"), archive}).exitCode, 0);
  const QString text = QStringList{QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=") + Q(archive),
                                   QStringLiteral("Extract.Path=") + Q(dir.file("out/ntfs"))}
                           .join(QStringLiteral("\r\n"));
  const TestKit::ToolResult run = RunScript(text, QStringConverter::Utf8);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const auto judged = PeerExtractions::ModificationInstants(dir.file("judge"));
  ASSERT_EQ(judged.at("top.txt"), PeerExtractions::Instant(1626356727, 123456700)) << "7zz keeps 100 ns";
  EXPECT_EQ(PeerExtractions::ModificationInstants(dir.file("out/ntfs")), judged);
}

// "auto": an archive with one top folder lands straight beside it, or in a
// numbered folder when that folder exists; mixed entries get a folder of
// their own.
TEST_F(JobScriptProcess, ExtractAutoPlacesTheArchiveOnce) {
  const std::string docs = Zip("docs.zip", {"docs"});
  const std::string mixed = Zip("mixed.zip", {"docs", "top.txt", "한글 이름.txt"});
  const auto extract = [&](const std::string& archive) {
    const QString text = QStringList{QStringLiteral("Mode=Extract"), QStringLiteral("ArchiveFile=") + Q(archive),
                                     QStringLiteral("Extract.Path=AUTO")}
                             .join(QStringLiteral("\r\n"));
    const TestKit::ToolResult run = RunScript(text, QStringConverter::Utf8);
    EXPECT_EQ(run.exitCode, 0) << run.output;
  };
  extract(docs);
  EXPECT_EQ(Differences(dir.file("src/docs"), dir.file("out/docs")), "");
  extract(docs);  // out/docs exists now
  EXPECT_EQ(Differences(dir.file("src/docs"), dir.file("out/docs(2)/docs")), "");
  extract(mixed);
  EXPECT_EQ(Differences(dir.file("src"), dir.file("out/mixed")), "");
}

// An archive named without a folder lies in the folder the program runs in:
// "auto" places it there as it places one named by its full path, without
// asking for a destination.
TEST_F(JobScriptProcess, ExtractAutoOfAnArchiveNamedWithoutAFolderPlacesItInTheCurrentFolder) {
  fs::copy_file(Zip("docs.zip", {"docs"}), dir.file("docs.zip"));
  fs::copy_file(Zip("mixed.zip", {"docs", "top.txt", "한글 이름.txt"}), dir.file("mixed.zip"));
  const struct {
    const char* archive;
    const char* source;
    const char* lands;
  } cases[] = {
      {"docs.zip", "src/docs", "docs"},  // one top folder: straight into the current folder
      {"mixed.zip", "src", "mixed"},     // mixed entries: a folder named after the archive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const QString text = QStringList{QStringLiteral("Mode=Extract"),
                                     QStringLiteral("ArchiveFile=") + QString::fromUtf8(c.archive),
                                     QStringLiteral("Extract.Path=auto")}
                             .join(QStringLiteral("\r\n"));
    const TestKit::ToolResult run = RunScript(text, QStringConverter::Utf16LE);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Differences(dir.file(c.source), dir.file(c.lands)), "");
  }
}

// Started in a folder that holds files named as the libraries it links, the
// program loads its own libraries and does the job.
TEST_F(JobScriptProcess, LibrariesInTheCurrentFolderAreNotLoaded) {
  const std::string docs = Zip("docs.zip", {"docs"});
  for (const char* library : {"libQt6Widgets.so.6", "libQt6Core.so.6", "libz.so.1"})
    TestKit::WriteFile(dir.file(std::string("here/") + library), "not a library");
  TestKit::WriteFile(dir.file("here/job.mfs"), "Mode=Extract\r\nArchiveFile=" + docs + "\r\nExtract.Path=" +
                                                   dir.file("out/here") + "\r\n");
  const TestKit::ToolResult run = TestKit::RunTool(
      {"env", "MOFRA_CONFIG_DIR=" + dir.file("config"), "HOME=" + dir.file("home"), "XDG_DATA_HOME=" + dir.file("data"),
       "QT_QPA_PLATFORM=offscreen", "timeout", TestKit::kChildTimeout, MOFRA_PROGRAM_PATH, "job.mfs"},
      dir.file("here"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Differences(dir.file("src/docs"), dir.file("out/here/docs")), "");
}

// Offscreen nobody sees the windows: the job unpacks a 300-file tree as unzip
// does without loading a font (fontconfig tells when it reads its
// configuration) or an image plugin. On an X desktop the same job draws its
// progress window, for which the fonts are loaded.
TEST_F(JobScriptProcess, OnlyAJobOnADesktopDrawsItsWindows) {
  MOFRA_REQUIRE_TOOL("xvfb-run");
  LibraryArchives::MakeTree(dir.file("tree"));
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("out/tree.zip"), "."}, dir.file("tree")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"unzip", "-q", dir.file("out/tree.zip"), "-d", dir.file("peer")}).exitCode, 0);
  const struct {
    std::string platform;
    bool drawn;
  } desktops[] = {{"offscreen", false}, {"xcb", true}};
  for (const auto& desktop : desktops) {
    SCOPED_TRACE(desktop.platform);
    const std::string destination = dir.file("x-" + desktop.platform);
    TestKit::WriteFile(dir.file("job.mfs"), "Mode=Extract\r\nArchiveFile=" + dir.file("out/tree.zip") +
                                                "\r\nExtract.Path=" + destination + "\r\n");
    std::vector<std::string> argv{"env", "MOFRA_CONFIG_DIR=" + dir.file("config"), "HOME=" + dir.file("home"),
                                  "XDG_DATA_HOME=" + dir.file("data"), "QT_QPA_PLATFORM=" + desktop.platform,
                                  "FC_DEBUG=1024", "LD_DEBUG=files", "timeout", TestKit::kChildTimeout};
    if (desktop.drawn) argv.insert(argv.end(), {"xvfb-run", "-a"});
    argv.insert(argv.end(), {MOFRA_PROGRAM_PATH, dir.file("job.mfs")});
    const TestKit::ToolResult run = TestKit::RunTool(argv);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Differences(dir.file("peer"), destination), "");
    EXPECT_EQ(run.output.find("Loading config file") != std::string::npos, desktop.drawn);
    if (!desktop.drawn) {
      EXPECT_EQ(run.output.find("/imageformats/"), std::string::npos);
    }
  }
}

}  // namespace
