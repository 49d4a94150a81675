// The compressor that runs an outside command-line program.
#include "Exe/Archive/MFClasses.h"

#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "tests/TestKit/TestKit.h"

#include <QElapsedTimer>

#include <signal.h>

namespace {

// Runs /bin/sh with a script; records AfterRun and the output items.
class TScriptCompressor : public TCmdLineCompressor {
 public:
  static bool CanCompress(const QString&) { return true; }
  static bool CanModify(const QString&) { return false; }
  QString program = QStringLiteral("/bin/sh");
  QStringList arguments;
  int afterRuns = 0;
  // Runs after each output item has been stored; left empty, it is skipped. It lets a test act
  // while Compress is still in progress.
  std::function<void()> onOutput;

 protected:
  QString GetProgram() override { return program; }
  QStringList GetParameters() override { return arguments; }
  void AfterRun() override { ++afterRuns; }
  // The returned object keeps a plain pointer to this compressor, so it must not receive output
  // after the compressor is gone.
  std::unique_ptr<TOutputLines> CreateOutput() override {
    struct Watched : TOutputLines {
      TScriptCompressor* owner;
      explicit Watched(TScriptCompressor* o) : owner(o) {}
      void Add(const QString& Text) override {
        // Stored before the hook runs, so the text that triggers an Abort is already in the
        // output.
        TOutputLines::Add(Text);
        if (owner->onOutput) owner->onOutput();
      }
    };
    return std::make_unique<Watched>(this);
  }
};

class CmdLineTest : public ::testing::Test {
 protected:
  // The error list outlives a single test, so it is cleared on both sides; otherwise the exact
  // comparisons below would see messages from elsewhere.
  void SetUp() override { ResetNotifications(); }
  void TearDown() override { ResetNotifications(); }
};

TEST_F(CmdLineTest, SilentProgramLeavesOutputEmptyAndCallsAfterRun) {
  TScriptCompressor compressor;
  compressor.arguments = {QStringLiteral("-c"), QStringLiteral("exit 0")};
  compressor.Compress();
  EXPECT_TRUE(compressor.Output().Lines.isEmpty());
  EXPECT_EQ(compressor.afterRuns, 1);
  EXPECT_TRUE(compressor.Succeeded());
  EXPECT_TRUE(ErrorList().IsEmpty());
}

// 3,000 bytes in one burst, a three-byte character straddling the first
// 1024-byte cut, and everything written right before the program exits.
TEST_F(CmdLineTest, BurstSplitIntoItemsOfAtMost1024BytesWithNothingLost) {
  const std::string hangul = "\xED\x95\x9C";  // 한
  // 1023 + 3 + 1974 = 3000 bytes. The character fills offsets 1023 to 1025, so a cut at 1024
  // leaves one of its bytes before the cut and two after.
  const std::string burst = std::string(1023, 'a') + hangul + std::string(3000 - 1026, 'b');
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("burst"), burst);
  TScriptCompressor compressor;
  // With -c, the word after the script becomes $0, so "sh" fills that place and the path arrives
  // as $1.
  compressor.arguments = {QStringLiteral("-c"), QStringLiteral("cat \"$1\"; exit 0"), QStringLiteral("sh"),
                          QString::fromStdString(dir.file("burst"))};
  compressor.Compress();
  const QStringList& items = compressor.Output().Lines;
  ASSERT_GE(items.size(), 3);
  // The 3 spare bytes leave room for the start of a split character carried over into the next
  // item.
  for (const QString& item : items) EXPECT_LE(item.toUtf8().size(), 1024 + 3);
  EXPECT_EQ(items.join(QString()).toStdString(), burst);
  // The first item stops at the last 'a', and the character's first byte waits until the other two
  // arrive, so the second item opens with it whole.
  EXPECT_TRUE(items.front().endsWith(QLatin1Char('a')));
  EXPECT_TRUE(items[1].startsWith(QString::fromUtf8(hangul.c_str())));
}

TEST_F(CmdLineTest, ArgumentsArriveWholeWithoutAShell) {
  TScriptCompressor compressor;
  // printf repeats its format for each argument, so the brackets show where each one begins and
  // ends. Splitting at spaces, stripping quotes or running $(...) would change the result.
  compressor.arguments = {QStringLiteral("-c"), QStringLiteral("printf '[%s]' \"$@\""), QStringLiteral("sh"),
                          QStringLiteral("a b"), QStringLiteral("it's \"q\""), QStringLiteral("$(touch x)")};
  compressor.Compress();
  EXPECT_EQ(compressor.Output().Lines.join(QString()), QStringLiteral("[a b][it's \"q\"][$(touch x)]"));
}

TEST_F(CmdLineTest, FailuresAreReported) {
  TScriptCompressor exitsWithError;
  exitsWithError.arguments = {QStringLiteral("-c"), QStringLiteral("echo oops; exit 3")};
  exitsWithError.Compress();
  EXPECT_EQ(exitsWithError.RunStatus(), TRunStatus::Exited);
  EXPECT_EQ(exitsWithError.ExitCode(), 3);
  EXPECT_FALSE(exitsWithError.Succeeded());
  EXPECT_EQ(exitsWithError.Output().Lines.join(QString()), QStringLiteral("oops\n"));

  TScriptCompressor crashes;
  // $$ is the shell's own process id, so the started program itself dies from the signal instead
  // of returning an exit code.
  crashes.arguments = {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")};
  crashes.Compress();
  EXPECT_EQ(crashes.RunStatus(), TRunStatus::Crashed);

  TScriptCompressor missing;
  missing.program = QStringLiteral("/no/such/packer");
  missing.Compress();
  EXPECT_EQ(missing.RunStatus(), TRunStatus::NotStarted);
  // AfterRun belongs to programs that really started; a cancelled run, by contrast, still gets its
  // call.
  EXPECT_EQ(missing.afterRuns, 0);

  // Nothing clears the list between the three runs, so it holds their messages in order, each
  // preceded by an empty line.
  EXPECT_EQ(ErrorList().Lines(),
            (QStringList{QString(), "</bin/sh> 프로그램이 오류로 끝났습니다 (종료 코드 3).", QString(),
                         "</bin/sh> 프로그램이 비정상적으로 끝났습니다.", QString(),
                         "</no/such/packer> 프로그램을 실행할 수 없습니다."}));
}

// The cancel button reaches Abort while the program runs: the program ends,
// Compress returns promptly with what was written so far.
TEST_F(CmdLineTest, CancelDuringALongRunEndsTheProgram) {
  TScriptCompressor compressor;
  // exec makes sleep take over the shell's process, so ending that process leaves no child behind
  // for 30 seconds.
  compressor.arguments = {QStringLiteral("-c"), QStringLiteral("echo started; exec sleep 30")};
  compressor.onOutput = [&compressor] { compressor.Abort(); };
  QElapsedTimer timer;
  timer.start();
  compressor.Compress();
  // Well under the 30-second sleep, so waiting for the program to finish by itself would fail
  // here.
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_EQ(compressor.RunStatus(), TRunStatus::Cancelled);
  EXPECT_EQ(compressor.Output().Lines.join(QString()), QStringLiteral("started\n"));
  EXPECT_EQ(compressor.afterRuns, 1);
  EXPECT_TRUE(ErrorList().IsEmpty());
}

// A program that ignores the polite request is killed.
TEST_F(CmdLineTest, AProgramIgnoringTerminateIsKilled) {
  TScriptCompressor compressor;
  // The empty trap makes the shell ignore TERM, and its sleep children inherit that. The loop has
  // no end of its own, so only a forced kill stops it.
  compressor.arguments = {QStringLiteral("-c"),
                          QStringLiteral("trap '' TERM; echo started; while :; do sleep 1; done")};
  compressor.onOutput = [&compressor] { compressor.Abort(); };
  QElapsedTimer timer;
  timer.start();
  compressor.Compress();
  EXPECT_LT(timer.elapsed(), 15000);
  EXPECT_EQ(compressor.RunStatus(), TRunStatus::Cancelled);
}

}  // namespace
