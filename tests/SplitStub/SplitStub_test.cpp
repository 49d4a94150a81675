// The built joining program itself: its image is the whole file (so the
// header follows it in piece 1), and a real first piece run on a virtual X
// server, its questions answered by key presses, rebuilds the file.
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/UserInterface/Dialog_Split.h"
#include "Platform/ElfImage.h"
#include "TestKit/ChildTimeout.h"
#include "TestKit/UiTestKit.h"

#include <QProcess>
#include <QThread>

#include <filesystem>
#include <random>

namespace {

const std::string kStub = SPLITSTUB_PATH;

TEST(SplitStubProgram, ImageIsTheWholeFile) {
  const auto image = Platform::ElfImageSize(kStub);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(*image, std::filesystem::file_size(kStub));
}

// A virtual X server on a display of its own, ended with the test.
class TVirtualDisplay {
 public:
  TVirtualDisplay() {
    server_.setProgram(QStringLiteral("Xvfb"));
    server_.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    server_.start();
    if (server_.waitForReadyRead(TestKit::kChildSeconds * 1000))
      display_ = ":" + QString::fromLatin1(server_.readLine()).trimmed();
  }
  ~TVirtualDisplay() {
    server_.terminate();
    server_.waitForFinished(5000);
  }
  const QString& Display() const { return display_; }

  // Runs xdotool on the display: its exit code and what it printed.
  std::pair<int, QString> XDoTool(const QStringList& arguments) const {
    QProcess tool;
    tool.setProcessEnvironment(Environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(TestKit::kChildSeconds * 1000)) return {-1, QString()};
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()).trimmed()};
  }
  // Waits for a shown window whose title holds Title, gives it the focus and
  // types there as a user at the keyboard would: Text in place of what the
  // field holds, then the Keys. A window that is still shown a while later
  // let the keys pass (a loaded machine may map it before it takes input),
  // so they are given again, as a user would.
  bool TypeIn(const QString& Title, const QString& Text, const QStringList& Keys) const {
    for (int attempt = 0; attempt < 6; ++attempt) {
      const QString window = ShownWindow(Title, TestKit::kChildSeconds * 10);
      if (window.isEmpty() || XDoTool({"windowfocus", "--sync", window}).first != 0) return false;
      if (!Text.isEmpty() && (XDoTool({"key", "ctrl+a"}).first != 0 ||
                              XDoTool({"type", "--delay", "20", Text}).first != 0))
        return false;
      if (XDoTool(QStringList{"key"} + Keys).first != 0) return false;
      if (GoneWithin(window, Title, 100)) return true;
    }
    return false;
  }
  bool PressReturnIn(const QString& Title) const { return TypeIn(Title, QString(), {"Return"}); }
  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    return environment;
  }

 private:
  // The first shown window whose title holds Title, asking again every tenth
  // of a second, Tries times at most.
  QString ShownWindow(const QString& Title, int Tries) const {
    for (int look = 0; look < Tries; ++look) {
      const QString shown = XDoTool({"search", "--onlyvisible", "--limit", "1", "--name", Title}).second;
      if (!shown.isEmpty()) return shown;
      QThread::msleep(100);
    }
    return QString();
  }
  // True when Window is no longer among the shown windows titled Title
  // within Tries tenths of a second.
  bool GoneWithin(const QString& Window, const QString& Title, int Tries) const {
    for (int look = 0; look < Tries; ++look) {
      const QStringList shown = XDoTool({"search", "--onlyvisible", "--name", Title}).second.split(u'\n');
      if (!shown.contains(Window)) return true;
      QThread::msleep(100);
    }
    return false;
  }

  QProcess server_;
  QString display_;
};

class SplitStubRun : public UiTestKit::UiTest {
 protected:
  void SetUp() override {
    MOFRA_REQUIRE_TOOL("Xvfb");
    MOFRA_REQUIRE_TOOL("xdotool");
    std::mt19937 random(35);
    std::string data(900000, '\0');
    for (char& c : data) c = char(random());
    TestKit::WriteFile(dir.file("src/video.mp4"), data);
    TProgressWindow silent;
    const QByteArray stub = QByteArray::fromStdString(TestKit::ReadFile(kStub));
    ASSERT_TRUE(TFileSplitter({Q("src/video.mp4"), Q("set") + u'/', stub, 307200, 3}, silent).Run());
  }
  QString Q(const std::string& relative) const { return QString::fromStdString(dir.file(relative)); }

  // Starts piece 1 on the display; the caller answers its questions. Given
  // a file-size limit in bytes (ulimit -f), it runs under that limit.
  void Start(QProcess& program, const TVirtualDisplay& display, int64_t fileSizeLimit = 0) {
    program.setProcessEnvironment(display.Environment());
    program.setWorkingDirectory(Q("set"));
    if (fileSizeLimit > 0)
      program.start(QStringLiteral("prlimit"),
                    {QStringLiteral("--fsize=%1").arg(fileSizeLimit), Q("set/video.mp4.exe")});
    else
      program.start(Q("set/video.mp4.exe"), {});
    ASSERT_TRUE(program.waitForStarted(TestKit::kChildSeconds * 1000));
  }
  void ExpectJoined(QProcess& program, const std::string& output = "set/video.mp4") {
    ASSERT_TRUE(program.waitForFinished(TestKit::kChildSeconds * 1000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(TestKit::RunTool({"cmp", dir.file("src/video.mp4"), dir.file(output)}).exitCode, 0);
  }
  TestKit::TempDir dir;
};

// Yes puts the file beside the pieces.
TEST_F(SplitStubRun, FirstPieceRebuildsTheFileBesideIt) {
  TVirtualDisplay display;
  ASSERT_FALSE(display.Display().isEmpty()) << "the virtual X server did not start";
  QProcess program;
  Start(program, display);
  EXPECT_TRUE(display.PressReturnIn(QStringLiteral("파일 합치기...")));
  ExpectJoined(program);
}

// An existing file of that name is replaced once the user agrees.
TEST_F(SplitStubRun, FirstPieceReplacesAnExistingFileWhenAllowed) {
  TestKit::WriteFile(dir.file("set/video.mp4"), "an older file");
  TVirtualDisplay display;
  ASSERT_FALSE(display.Display().isEmpty()) << "the virtual X server did not start";
  QProcess program;
  Start(program, display);
  EXPECT_TRUE(display.PressReturnIn(QStringLiteral("파일 합치기...")));
  EXPECT_TRUE(display.PressReturnIn(QStringLiteral("Mofra 분할 파일 합치기...")));
  ExpectJoined(program);
}

// No asks for another folder; the file goes there.
TEST_F(SplitStubRun, FirstPieceRebuildsTheFileInAChosenFolder) {
  std::filesystem::create_directories(dir.file("joined"));
  TVirtualDisplay display;
  ASSERT_FALSE(display.Display().isEmpty()) << "the virtual X server did not start";
  QProcess program;
  Start(program, display);
  EXPECT_TRUE(display.TypeIn(QStringLiteral("파일 합치기..."), QString(), {"n"}));
  EXPECT_TRUE(display.TypeIn(QStringLiteral("합쳐 넣을 경로 선택..."), Q("joined"), {"Return"}));
  ExpectJoined(program, "joined/video.mp4");
  EXPECT_FALSE(std::filesystem::exists(dir.file("set/video.mp4")));
}

// Under a file-size limit (ulimit -f) smaller than the joined file, the
// write that fails is told in a box of the program's title, and once that
// is closed the program ends leaving nothing beside the pieces, where before
// the limit's signal ended it on the spot without a word, the joined file
// half written under a temporary name.
TEST_F(SplitStubRun, PastTheFileSizeLimitTheFailedWriteIsToldAndNothingIsLeft) {
  MOFRA_REQUIRE_TOOL("prlimit");
  TVirtualDisplay display;
  ASSERT_FALSE(display.Display().isEmpty()) << "the virtual X server did not start";
  QProcess program;
  Start(program, display, 500000);
  EXPECT_TRUE(display.PressReturnIn(QStringLiteral("파일 합치기...")));
  EXPECT_TRUE(display.PressReturnIn(QStringLiteral("^Mofra 분할 파일 합치기\\.\\.\\.$")));
  ASSERT_TRUE(program.waitForFinished(TestKit::kChildSeconds * 1000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  QStringList left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("set")))
    left << QString::fromStdString(entry.path().filename().string());
  left.sort();
  EXPECT_EQ(left, QStringList({"video.mp4.002", "video.mp4.003", "video.mp4.exe"}));
}

}  // namespace
