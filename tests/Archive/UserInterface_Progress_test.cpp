/*
 * Exercises the progress display from its do-nothing parts up to a window that prints to a stream.
 * A window is started with a mode and a message, fed through its bars and labels, and then
 * finished; the mode picks a table row for the caption and the parts shown. The caption globals
 * and the installed window are shared state, which the ProgressGlobalsTest fixture clears through
 * FinalizeProgress. Console output goes to a temporary stream and is compared as a whole, with a
 * replaceable tick source standing in for the clock.
 */
#include "Exe/Archive/UserInterface_Progress.h"

#include <gtest/gtest.h>

#include "Platform/FileSystem.h"

#include <cstdio>
#include <string>

namespace {

class ProgressGlobalsTest : public ::testing::Test {
 protected:
  void TearDown() override { FinalizeProgress(); }
};

TEST(NullPartsTest, AcceptEverySettingAndAnswerEmpty) {
  TProgressForNull bar;
  bar.SetMax(1000);
  bar.SetPosition(500);
  bar.SetVisible(false);
  // The null bar drops what it is given, so even the 1000 just set reads back as 0. Visibility is
  // the exception to empty answers: it stays true after SetVisible(false), while the null check
  // box reports false.
  EXPECT_EQ(bar.GetMax(), 0);
  EXPECT_EQ(bar.GetPosition(), 0);
  EXPECT_TRUE(bar.GetVisible());
  EXPECT_EQ(bar.GetHeight() + bar.GetLeft() + bar.GetTop() + bar.GetWidth(), 0);

  TCheckForNull check;
  check.SetCaption(QStringLiteral("완료후 테스트"));
  check.SetChecked(true);
  check.SetEnabled(true);
  check.SetVisible(true);
  EXPECT_TRUE(check.GetCaption().isEmpty());
  EXPECT_FALSE(check.GetChecked());
  EXPECT_FALSE(check.GetEnabled());
  EXPECT_FALSE(check.GetVisible());

  TStaticForNull label;
  label.SetCaption(QStringLiteral("x"));
  EXPECT_TRUE(label.GetCaption().isEmpty());
}

TEST(ProgressModeTest, TableRowByRow) {
  struct Row {
    const char16_t* caption;
    const char* animation;
    bool aux, overall, file, test, time;
  };
  // A row's position is its mode number, so reordering the modes means reordering these rows. The
  // first and last rows share caption and animation and differ only in the file bar and the test
  // box.
  const Row expected[ProgressModeCount] = {
      {u"압축하는 중", "ARCHIVE", false, true, true, true, true},
      {u"파일 추가하는 중", "ARCHIVE", true, true, true, true, true},
      {u"압축 푸는 중", "UNARCHIVE", false, true, true, false, true},
      {u"오류 테스트 중", "TEST", false, true, true, false, true},
      {u"파일 삭제하는 중", "DELETE", true, false, false, false, true},
      {u"파일 분할 중", "SPLIT", false, true, true, false, true},
      {u"EXE로 맹그는 중", "SFX", false, true, false, false, true},
      {u"목록 작성중", "SCANLIST", false, false, false, false, false},
      {u"압축하는 중", "ARCHIVE", false, true, false, false, true},
  };
  for (uint8_t mode = 0; mode < ProgressModeCount; ++mode) {
    SCOPED_TRACE(mode);
    const TProgressModeRow& row = ProgressModeRow(mode);
    const Row& want = expected[mode];
    EXPECT_EQ(QString::fromUtf16(row.Caption), QString::fromUtf16(want.caption));
    EXPECT_STREQ(row.Animation, want.animation);
    EXPECT_EQ(row.AuxiliaryBar, want.aux);
    EXPECT_EQ(row.OverallBar, want.overall);
    EXPECT_EQ(row.FileBar, want.file);
    EXPECT_EQ(row.TestBox, want.test);
    EXPECT_EQ(row.TimeEstimate, want.time);
  }
  // A mode beyond the table gets row 0 itself; comparing addresses proves it is the same row and
  // not an equal one.
  EXPECT_EQ(&ProgressModeRow(200), &ProgressModeRow(0));
}

TEST_F(ProgressGlobalsTest, StartCaptionFromModeJobScriptAndFileName) {
  EXPECT_EQ(ProgressStartCaption(pmExtract, QString()), QStringLiteral("압축 푸는 중"));
  EXPECT_EQ(ProgressStartCaption(pmExtract, QStringLiteral("a.zip")), QStringLiteral("압축 푸는 중 <a.zip>"));

  ProgressCaption = QStringLiteral("위젯 설치");
  for (uint8_t mode = 0; mode < ProgressModeCount; ++mode)
    EXPECT_EQ(ProgressStartCaption(mode, QString()), QStringLiteral("위젯 설치"));

  // ProgressText takes the place of the file name, so the result names skin and not a.zip, just as
  // ProgressCaption already replaced the caption of every mode.
  ProgressText = QStringLiteral("skin");
  EXPECT_EQ(ProgressStartCaption(pmList, QStringLiteral("a.zip")), QStringLiteral("위젯 설치 <skin>"));

  FinalizeProgress();
  EXPECT_TRUE(ProgressCaption.isEmpty());
  EXPECT_TRUE(ProgressText.isEmpty());
}

TEST_F(ProgressGlobalsTest, WindowIsNeverNullAndTheSilentOneAnswersWithNullParts) {
  TProgressWindow* silent = ProgressWindow();
  ASSERT_NE(silent, nullptr);
  silent->Start(pmCompress, QStringLiteral("시작"));
  silent->AllProgress().SetMax(10);
  silent->FileProgress().SetPosition(5);
  silent->Message().SetCaption(QStringLiteral("x"));
  EXPECT_TRUE(silent->AddProgress().GetVisible());
  EXPECT_FALSE(silent->TestCheck().GetChecked());
  silent->Show();
  EXPECT_TRUE(silent->Active);
  silent->Finish();
  EXPECT_FALSE(silent->Active);
  EXPECT_FALSE(silent->TestWhenDone());

  auto own = std::make_unique<TProgressWindow>();
  // The address is taken before the move, because own is empty once SetProgressWindow has taken
  // the window over.
  TProgressWindow* installed = own.get();
  SetProgressWindow(std::move(own));
  EXPECT_EQ(ProgressWindow(), installed);
  // Passing null does not leave a gap: ProgressWindow() goes back to a window that is not the one
  // installed above.
  SetProgressWindow(nullptr);
  EXPECT_NE(ProgressWindow(), nullptr);
  EXPECT_NE(ProgressWindow(), installed);
}

TEST(ProgressWindowTest, DoAbortFiresOnAbortOnlyWhenSet) {
  TProgressWindow window;
  window.DoAbort();  // nothing assigned: nothing happens
  int calls = 0;
  TProgressWindow* sender = nullptr;
  window.OnAbort = [&](TProgressWindow* s) {
    ++calls;
    sender = s;
  };
  window.DoAbort();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sender, &window);
}

std::string ReadAll(std::FILE* file) {
  // The stream was just written to, and C requires a repositioning call such as rewind before
  // reading from it; this one also goes back to the first byte.
  std::rewind(file);
  std::string text;
  char buffer[256];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, got);
  return text;
}

TEST(ConsoleProgressTest, PrintsCaptionMessageAndEachNewPercentOnce) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    // The window borrows the stream: after the window is gone the test still reads the stream and
    // closes it.
    TConsoleProgressWindow window(out);
    window.SetFileName(QStringLiteral("a.zip"));
    window.Start(pmTest, QStringLiteral("검사합니다"));
    window.Show();
    TProgress& bar = window.AllProgress();
    bar.SetMax(int64_t(8) << 30);  // 8 GiB: percentages of 64-bit counts
    // Percentages are rounded down: step 1 of 8 is 12.5 and prints 12%, step 7 is 87.5 and prints
    // 87%. The maximum is 2 to the power 33, so the counts do not fit in 32 bits.
    for (int64_t step = 0; step <= 8; ++step) bar.SetPosition(step << 30);
    bar.SetPosition(int64_t(8) << 30);  // no change: nothing printed
    window.Finish();
  }
  EXPECT_EQ(ReadAll(out),
            "오류 테스트 중 <a.zip>\n검사합니다\n0%\n12%\n25%\n37%\n50%\n62%\n75%\n87%\n100%\n");
  std::fclose(out);
}

// A run over thousands of entries sets the message line once per entry: the
// console shows the first name of the run and then at most one a tenth of a
// second, never all of them.
TEST(ConsoleProgressTest, PrintsAtMostOneMessageLineATenthOfASecond) {
  uint32_t now = 5000;
  // The source reads the local tick count by reference, so the test moves time by changing now and
  // must remove the source before now goes away.
  Platform::SetTickSource([&now] { return now; });
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    TConsoleProgressWindow window(out);
    window.Start(pmExtract, QString());
    EXPECT_TRUE(window.Message().ShowsCaptionNow());
    // The clock stands at 5000 for the whole loop, so the first of the 3000 names is printed and
    // the other 2999 are dropped.
    for (int entry = 0; entry < 3000; ++entry) window.Message().SetCaption(QStringLiteral("파일%1.txt").arg(entry));
    // Callers that make a name per entry leave it unmade while none is shown.
    EXPECT_FALSE(window.Message().ShowsCaptionNow());
    now += 99;  // still inside the tenth
    EXPECT_FALSE(window.Message().ShowsCaptionNow());
    window.Message().SetCaption(QStringLiteral("아직.txt"));
    now += 1;  // a tenth of a second after the first line
    EXPECT_TRUE(window.Message().ShowsCaptionNow());
    // At 5100 this name is printed and starts a new tenth of a second; the one after it comes at
    // the same tick and is dropped.
    window.Message().SetCaption(QStringLiteral("마지막.txt"));
    window.Message().SetCaption(QStringLiteral("그다음.txt"));
    window.Finish();
    window.Start(pmTest, QStringLiteral("다시"));  // a new run shows its first line at once
  }
  Platform::SetTickSource({});
  EXPECT_EQ(ReadAll(out), "압축 푸는 중\n파일0.txt\n마지막.txt\n오류 테스트 중\n다시\n");
  std::fclose(out);
}

}  // namespace
