// The program on a real X server with a window manager (xvfb-run and
// openbox), driven with xdotool as a user drives it: a question raised during
// a job opens above the progress window, in a job run from the file manager
// and in the main window; a long compression shows its remaining time; a job
// that writes past the file-size limit says so and keeps the archive; and a
// run ended by a signal leaves no work folder behind.
#include "TestKit/TestKit.h"
#include "TestKit/WindowScript.h"

#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Starts the window manager and waits until it manages windows, starting it
// again should it end first (on a loaded machine it can fail to take the new
// server, and the wait would never end). "press WINDOW KEY PATTERN" presses the
// key in the window until a window titled PATTERN shows, as a user presses
// again when a busy window let the first press pass, and prints that window.
const std::string kStartWindowManager =
    std::string(TestKit::kWindowFunctions) +
    "openbox --sm-disable >/dev/null 2>&1 & wm=$!\n"
    "until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do\n"
    "  kill -0 $wm 2>/dev/null || { openbox --sm-disable >/dev/null 2>&1 & wm=$!; }\n"
    "  sleep 0.1\n"
    "done\n"
    "press() {\n"
    "  for try in $(seq 24); do\n"
    "    timeout 10 xdotool windowfocus --sync \"$1\" key \"$2\"\n"
    "    for look in $(seq 50); do\n"
    "      w=$(shown --name \"$3\"); if [ -n \"$w\" ]; then echo \"$w\"; return; fi\n"
    "      sleep 0.1\n"
    "    done\n"
    "  done\n"
    "}\n";

// Prints "stacking Q P LIST": the question's and the progress window's ids and
// the window manager's bottom-to-top order of its windows, all in hex.
constexpr const char* kPrintStacking =
    "sleep 0.5\n"
    "echo \"stacking $(printf '0x%x' $q) $(printf '0x%x' $p) $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*#//')\"\n";

class RealDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xvfb-run", "openbox", "xdotool", "xprop", "import", "zip", "timeout"})
      MOFRA_REQUIRE_TOOL(tool);
  }

  // Runs the shell script on a fresh X server in the test's folder; the
  // program's settings and home are the test's own.
  TestKit::ToolResult RunDesktop(const std::string& script) {
    return TestKit::RunTool({"timeout", "600", "env", "QT_QPA_PLATFORM=xcb", "MOFRA_CONFIG_DIR=" + dir.file("config"),
                             "HOME=" + dir.file("home"), "MOFRA=" + std::string(MOFRA_PROGRAM_PATH), "xvfb-run",
                             "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c",
                             std::string(kStartWindowManager) + script + "kill $wm\n"},
                            dir.path());
  }

  std::string Differences(const std::string& a, const std::string& b) {
    const TestKit::ToolResult run = TestKit::RunTool({"diff", "-r", a, b});
    return run.exitCode == 0 ? std::string() : run.output;
  }

  TestKit::TempDir dir;
};

// True when the line "stacking Q P LIST" has Q above (after) P in LIST.
bool QuestionAboveProgress(const std::string& output, std::string& line) {
  std::istringstream lines(output);
  while (std::getline(lines, line)) {
    if (line.rfind("stacking ", 0) != 0) continue;
    const QStringList words = QString::fromStdString(line).split(QRegularExpression(QStringLiteral("[ ,]+")),
                                                                  Qt::SkipEmptyParts);
    if (words.size() < 4) return false;
    const QStringList order = words.mid(3);
    const qsizetype question = order.indexOf(words[1]);
    const qsizetype progress = order.indexOf(words[2]);
    return question >= 0 && progress >= 0 && question > progress;
  }
  return false;
}

TEST_F(RealDesktop, PasswordQuestionOpensAboveTheProgressWindow) {
  TestKit::WriteFile(dir.file("in/문서/계획.txt"), "비밀 내용\n");
  std::mt19937 random(3);
  std::string binary(60000, '\0');
  for (char& c : binary) c = char(random());
  TestKit::WriteFile(dir.file("in/자료.bin"), binary);
  TestKit::WriteFile(dir.file("in/빈 파일.txt"), "");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", "-P", "secret", "../locked.zip", "."}, dir.file("in")).exitCode, 0);
  const std::string answerAndWait =
      "xdotool windowfocus --sync $q type secret\n"
      "xdotool key Return\n";
  const struct {
    const char* name;
    std::string script;
    std::string extracted;
  } runs[] = {
      {"a job from the file manager (the progress window is the run's own window)",
       "printf 'Mode=Extract\\r\\nArchiveFile=" + dir.file("locked.zip") + "\\r\\nExtract.Path=" +
           dir.file("job") + "\\r\\n' > job.mfs\n"
           "\"$MOFRA\" job.mfs /d & program=$!\n"
           "p=$(window --name '^압축 푸는 중')\n"
           "q=$(window --name '^패스워드$')\n" +
           kPrintStacking + answerAndWait + "wait $program\n",
       dir.file("job")},
      {"the main window's extract command (the progress window stays on top)",
       "\"$MOFRA\" locked.zip & program=$!\n"
       "m=$(window --name 'Mofra 4 - locked.zip')\n"
       "d=$(press $m ctrl+e '^압축 풀기$')\n"
       "xdotool windowfocus --sync $d key Return\n"
       "p=$(window --name '^압축 푸는 중')\n"
       "q=$(window --name '^패스워드$')\n" +
           std::string(kPrintStacking) + answerAndWait +
           "while xdotool search --onlyvisible --name '^압축 푸는 중' >/dev/null; do sleep 0.2; done\n"
           "kill $program; wait $program\n",
       dir.file("locked")},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const TestKit::ToolResult ran = RunDesktop(run.script);
    std::string line;
    EXPECT_TRUE(QuestionAboveProgress(ran.output, line)) << line << "\n" << ran.output;
    EXPECT_EQ(Differences(dir.file("in"), run.extracted), "");
  }
}

// Compressing a tree that takes several seconds: pictures of the progress
// window every half second; from the third second on, the remaining time
// is written under the bars.
TEST_F(RealDesktop, LongCompressionShowsTheRemainingTime) {
  // Sized from this machine's speed so that the job takes about fifteen
  // seconds. The load may change between the probe and the job: a job that
  // ended before its pictures spanned four seconds runs again with twice the
  // files.
  const auto writeTree = [&](const std::string& folder, int from, int to) {
    for (int i = from; i < to; ++i) {
      std::mt19937 random(11 + i);
      std::string data(4 << 20, '\0');
      for (char& c : data) c = char(random() % 3 == 0 ? random() : 'a' + random() % 4);
      TestKit::WriteFile(dir.file(folder + "/폴더 " + std::to_string(i % 5) + "/자료 " + std::to_string(i) + ".dat"),
                         data);
    }
  };
  writeTree("probe", 0, 8);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(TestKit::RunTool({ARCTOOL_PATH, "add", "probe.zip", "probe"}, dir.path()).exitCode, 0);
  const double probeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string script =
      "rm -f shot*.png tree.zip\n"
      "printf 'Mode=Compress\\r\\nArchiveFile=" + dir.file("tree.zip") + "\\r\\nFiles.RootPath=" + dir.path() +
      "/\\r\\nFiles.Count=1\\r\\nFiles.0=tree\\r\\n' > job.mfs\n"
      "\"$MOFRA\" job.mfs /d & program=$!\n"
      "p=$(window --name '^Mofra - [0-9]*%')\n"
      "i=0\n"
      "while kill -0 $program 2>/dev/null; do\n"
      "  sleep 0.5; i=$((i+1))\n"
      "  timeout 10 import -window $p shot$i.png 2>/dev/null\n"
      "done\n"
      "wait $program\n";
  // The time label's place in the window, blank until a time is shown.
  const QRect timeLabel(8, 132, 140, 14);
  int shots = 0, withTime = 0;
  double shotSeconds = 0;
  const auto lookAtShots = [&] {
    shots = withTime = 0;
    fs::file_time_type firstShot, lastShot;
    for (int i = 1; fs::exists(dir.file("shot" + std::to_string(i) + ".png")); ++i) {
      const std::string file = dir.file("shot" + std::to_string(i) + ".png");
      const QImage shot(QString::fromStdString(file));
      if (shot.isNull()) continue;
      lastShot = fs::last_write_time(file);
      if (shots++ == 0) firstShot = lastShot;
      const QRgb background = shot.pixel(timeLabel.topLeft());
      bool text = false;
      for (int y = timeLabel.top(); y <= timeLabel.bottom() && !text; ++y)
        for (int x = timeLabel.left(); x <= timeLabel.right() && !text; ++x)
          text = qGray(shot.pixel(x, y)) + 60 < qGray(background);
      if (text) ++withTime;
    }
    shotSeconds = std::chrono::duration<double>(lastShot - firstShot).count();
  };
  int files = std::clamp(int(8 * 15 / std::max(probeSeconds, 0.05)), 40, 400);
  for (int written = 0, run = 1;; ++run) {
    writeTree("tree", written, files);
    written = files;
    const TestKit::ToolResult ran = RunDesktop(script);
    ASSERT_EQ(ran.exitCode, 0) << ran.output;
    lookAtShots();
    // A loaded machine takes fewer pictures in the same time; what matters
    // is that they reach well past the third second.
    if (shotSeconds >= 4.0 || run == 3 || files == 400) break;
    files = std::min(files * 2, 400);
  }
  EXPECT_GE(shotSeconds, 4.0) << "the job was shorter than planned (" << files << " files, " << shots
                              << " pictures)";
  EXPECT_GE(withTime, 1) << shots << " pictures";
  const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", dir.file("tree.zip")});
  EXPECT_EQ(test.exitCode, 0) << test.output;
}

// Jobs from the file manager under a file-size limit (ulimit -f) smaller
// than the archive they write: adding to an archive and compressing over
// one. The program shows its error window, ends as it should once that is
// closed, and keeps the archive as it was under its name with no file of its
// own beside it, where before the limit's signal ended it on the spot
// without a word: an add left its half-written work file, and a compression
// left the archive under its backup name alone.
TEST_F(RealDesktop, JobsPastTheFileSizeLimitSayWhyAndKeepTheArchive) {
  MOFRA_REQUIRE_TOOL("prlimit");
  std::mt19937 random(5);
  std::string noise(150000, '\0');
  for (char& c : noise) c = char(random());
  TestKit::WriteFile(dir.file("in/big.bin"), noise);
  TestKit::WriteFile(dir.file("in/new.txt"), "new\n");
  for (const char* mode : {"Add", "Compress"}) {
    SCOPED_TRACE(mode);
    const std::string folder = dir.file(std::string("kept-") + mode);
    fs::create_directories(folder);
    ASSERT_EQ(TestKit::RunTool({"zip", "-qj", folder + "/a.zip", dir.file("in/big.bin")}).exitCode, 0);
    const std::string before = TestKit::ReadFile(folder + "/a.zip");
    const std::string script =
        "printf 'Mode=" + std::string(mode) + "\\r\\nArchiveFile=" + folder + "/a.zip\\r\\nFiles.RootPath=" +
        dir.file("in") + "/\\r\\nFiles.Count=2\\r\\nFiles.0=new.txt\\r\\nFiles.1=big.bin\\r\\n' > job.mfs\n"
        "prlimit --fsize=100000 \"$MOFRA\" job.mfs /d & program=$!\n"
        "e=$(window --name '^오류$')\n"
        "xdotool windowfocus --sync $e key Return\n"
        "wait $program; echo \"exit $?\"\n";
    const TestKit::ToolResult ran = RunDesktop(script);
    ASSERT_EQ(ran.exitCode, 0) << ran.output;
    EXPECT_NE(ran.output.find("exit 0\n"), std::string::npos) << ran.output;
    EXPECT_TRUE(TestKit::ReadFile(folder + "/a.zip") == before) << "the archive was changed";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "something was left beside the archive";
  }
}

// The window shows the ZIP unpacked from a GZIP into its work folder when the
// session ends it (logging out sends the hang-up or the terminate signal):
// the work folder goes with it, unpacked copy and all, and the program ends
// by the signal it was sent, where before the folder stayed behind in the
// temporary folder.
TEST_F(RealDesktop, AProgramEndedByASignalTakesItsWorkFolderWithIt) {
  for (const char* tool : {"zip", "gzip"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("in/메모.txt"), "내용\n");
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", dir.file("내부.zip"), "메모.txt"}, dir.file("in")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"gzip", dir.file("내부.zip")}).exitCode, 0);
  const struct {
    const char* name;
    int status;
  } endings[] = {{"TERM", 128 + SIGTERM}, {"HUP", 128 + SIGHUP}};
  for (const auto& [name, status] : endings) {
    SCOPED_TRACE(name);
    const std::string temporary = dir.file(std::string("tmp-") + name);
    fs::create_directories(temporary);
    const std::string script =
        "TMPDIR='" + temporary + "' \"$MOFRA\" 내부.zip.gz & program=$!\n"
        "q=$(window --name '^Mofra$')\n"
        "m=$(press $q Return '^Mofra 4 - 내부.zip')\n"
        "echo \"unpacked $(ls '" + temporary + "'/MF*/)\"\n"
        "kill -" + name + " $program; wait $program; echo \"status $?\"\n";
    const TestKit::ToolResult ran = RunDesktop(script);
    ASSERT_NE(ran.output.find("unpacked 내부.zip\n"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("status " + std::to_string(status) + "\n"), std::string::npos) << ran.output;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temporary))
      if (entry.path().filename().string().rfind("MF", 0) == 0) left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

// The main window started again comes back where it was closed: the saved
// corner is the frame's, and each start finds the window where the first
// one left it instead of a title bar higher every time.
TEST_F(RealDesktop, TheMainWindowOpensAgainWhereItWasClosed) {
  const std::string script =
      "for run in 1 2 3; do\n"
      "  \"$MOFRA\" & program=$!\n"
      "  m=$(window --name '^Mofra 4')\n"
      "  at=''; until [ -n \"$at\" ] && [ \"$at\" = \"$(xwininfo -id $m | grep Absolute)\" ]; do\n"
      "    at=$(xwininfo -id $m | grep Absolute); sleep 0.5\n"
      "  done\n"
      "  echo \"place $(echo $at | tr -dc '0-9 ')\"\n"
      "  while kill -0 $program 2>/dev/null; do timeout 10 xdotool windowfocus --sync $m key alt+F4; sleep 1; done\n"
      "done\n";
  const TestKit::ToolResult ran = RunDesktop(script);
  std::vector<std::string> places;
  std::istringstream lines(ran.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("place ", 0) == 0) places.push_back(line);
  ASSERT_EQ(places.size(), 3u) << ran.output;
  EXPECT_EQ(places[1], places[0]) << ran.output;
  EXPECT_EQ(places[2], places[0]) << ran.output;
}

// A ZIP inside a ZIP, opened in a second window of the program (the program
// linked to ZIP files): the user closes the main window, then deletes an entry
// in the second window and closes it too. The first run waits for the second,
// asks about the change, puts it into the outer archive, and ends without
// leaving its work folder behind.
TEST_F(RealDesktop, AnInnerArchiveChangedAfterTheMainWindowClosedGoesBack) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("in/kept.txt"), "kept\n");
  TestKit::WriteFile(dir.file("in/gone.txt"), "gone\n");
  fs::create_directories(dir.file("inner"));
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", "../inner/inner.zip", "kept.txt", "gone.txt"}, dir.file("in")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", "../outer.zip", "inner.zip"}, dir.file("inner")).exitCode, 0);
  TestKit::WriteFile(dir.file("config/HKCU.ini"),
                     "[Software]\nMofra\\4.0\\Viewers\\ZIP=" + std::string(MOFRA_PROGRAM_PATH) + "\n");
  const std::string temporary = dir.file("tmp");
  fs::create_directories(temporary);
  // The rows sit where a first start lays the window out: inner.zip is the
  // outer archive's first row, gone.txt the inner archive's second.
  const std::string script =
      "export TMPDIR='" + temporary + "'\n"
      "\"$MOFRA\" outer.zip & program=$!\n"
      "m=$(window --name '^Mofra 4 - outer.zip')\n"
      "for try in $(seq 24); do\n"
      "  [ -n \"$(shown --name '^Mofra 4 - inner.zip')\" ] && break\n"
      "  xdotool mousemove --window $m 281 109 click --repeat 2 --delay 80 1; sleep 2\n"
      "done\n"
      "i=$(window --name '^Mofra 4 - inner.zip')\n"
      "managed() { xprop -root _NET_CLIENT_LIST | grep -qw \"$(printf '0x%x' $1)\"; }\n"
      "for try in $(seq 24); do\n"
      "  managed $m || break\n"
      "  timeout 10 xdotool windowactivate --sync $m key alt+F4; sleep 1\n"
      "done\n"
      "kill -0 $program && echo 'main window closed, run goes on'\n"
      "timeout 10 xdotool windowactivate --sync $i mousemove --window $i 281 127 click 1\n"
      "q=$(press $i Delete '^Mofra$')\n"
      "xdotool windowfocus --sync $q key Return\n"
      "copy=$(ls '" + temporary + "'/MF*/open-*/inner.zip)\n"
      "for try in $(seq 300); do unzip -Z1 \"$copy\" | grep -q gone || break; sleep 0.2; done\n"
      "q=$(press $i alt+F4 '^Mofra$')\n"
      "echo \"asked $(xdotool getwindowname $q)\"\n"
      "xdotool windowfocus --sync $q key Return\n"
      "wait $program; echo \"status $?\"\n";
  const TestKit::ToolResult ran = RunDesktop(script);
  EXPECT_NE(ran.output.find("main window closed, run goes on\n"), std::string::npos) << ran.output;
  EXPECT_NE(ran.output.find("status 0\n"), std::string::npos) << ran.output;
  TestKit::WriteFile(dir.file("inner-back.zip"),
                     TestKit::RunTool({"unzip", "-p", dir.file("outer.zip"), "inner.zip"}).output);
  EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", dir.file("inner-back.zip")}).output, "kept.txt\n") << ran.output;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temporary))
    if (entry.path().filename().string().rfind("MF", 0) == 0) left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
