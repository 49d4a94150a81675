// The join of the joining program, run with scripted answers: sets made by
// the splitter with a small stand-in for the program, then joined, damaged,
// renamed or cut short.
#include "SplitStub/SplitJoin.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/UserInterface/Dialog_Split.h"
#include "TestKit/UiTestKit.h"

#include <QFileInfo>

#include <deque>
#include <filesystem>
#include <iterator>
#include <random>

namespace {

constexpr int64_t kStubSize = 1024;
constexpr int64_t kPieceSize = 300000;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = char(random());
  return data;
}

// Records what the join shows and answers its questions from a script; an
// answer may first run a step (replacing a piece before Retry).
class TScriptedJoin : public TJoinUserInterface, public TJoinStartQuestions {
 public:
  struct TAnswer {
    TJoinAnswer answer;
    std::function<void()> before;
  };
  QStringList Shown;  // "kind: text" in the order shown
  std::deque<TAnswer> Answers;
  QStringList Messages;
  int64_t Max = 0, Position = 0, HighestPosition = 0;
  std::function<void()> OnProcessMessages;
  TJoinPlace Place = TJoinPlace::Here;
  QString Folder;
  bool Overwrite = true;

  void ShowJoinMessage(const QString& Text) override { Shown << "message: " + Text; }
  void ShowWarning(const QString& Text) override { Shown << "warning: " + Text; }
  void ShowError(const QString& Text) override { Shown << "error: " + Text; }
  TJoinAnswer AskAbortRetryIgnore(const QString& Text) override {
    Shown << "question: " + Text;
    if (Answers.empty()) return TJoinAnswer::Abort;
    TAnswer next = Answers.front();
    Answers.pop_front();
    if (next.before) next.before();
    return next.answer;
  }
  void SetMessage(const QString& Text) override { Messages << Text; }
  void SetProgressMax(int64_t Value) override { Max = Value; }
  void SetProgressPosition(int64_t Value) override {
    Position = Value;
    HighestPosition = std::max(HighestPosition, Value);
  }
  int64_t ProgressPosition() override { return Position; }
  void ProcessMessages() override {
    if (OnProcessMessages) OnProcessMessages();
  }
  void Pause(int) override {}

  TJoinPlace AskPlace() override {
    Shown << "place?";
    return Place;
  }
  QString ChooseFolder(const QString& Start) override {
    Shown << "folder? " + Start;
    return Folder;
  }
  bool ConfirmOverwrite(const QString& FileName) override {
    Shown << "overwrite? " + FileName;
    return Overwrite;
  }
};

class SplitJoin : public UiTestKit::UiTest {
 protected:
  TestKit::TempDir dir;
  std::string data;

  // Splits `size` random bytes named movie.avi into `count` pieces in the folder.
  void MakeSet(size_t size, int count, int64_t pieceSize = kPieceSize) {
    data = RandomBytes(size, unsigned(size));
    TestKit::WriteFile(dir.file("src/movie.avi"), data);
    TProgressWindow silent;
    const QByteArray stub = QByteArray::fromStdString(RandomBytes(kStubSize, 9));
    ASSERT_TRUE(TFileSplitter({Q("src/movie.avi"), Q("set") + u'/', stub, pieceSize, count}, silent).Run());
  }
  QString Q(const char* relative) const { return QString::fromStdString(dir.file(relative)); }
  std::string Set(const char* name) const { return dir.file(std::string("set/") + name); }

  // Joins the set's piece 1 (by its name in the set folder) into the same folder.
  void Join(TScriptedJoin& ui, const char* first = "movie.avi.exe") {
    TSplitJoiner joiner(ui, QString::fromStdString(Set(first)), kStubSize);
    joiner_ = &joiner;
    if (joiner.ChooseOutput(ui)) {
      joiner.JoinFiles();
      joiner.Finish();
    }
    joiner_ = nullptr;
  }
  TSplitJoiner* joiner_ = nullptr;
};

TEST_F(SplitJoin, JoinsWhatTheSplitterCut) {
  MakeSet(1000000, 4);
  TScriptedJoin ui;
  Join(ui);
  EXPECT_EQ(ui.Shown, QStringList{"place?"});
  EXPECT_TRUE(TestKit::ReadFile(Set("movie.avi")) == data);
  EXPECT_EQ(ui.Messages, QStringList({"movie.avi.exe 파일 합치는 중...", "movie.avi.002 파일 합치는 중...",
                                      "movie.avi.003 파일 합치는 중...", "movie.avi.004 파일 합치는 중..."}));
  const int64_t lastSize = int64_t(std::filesystem::file_size(Set("movie.avi.004")));
  EXPECT_EQ(ui.Max, 3 * kPieceSize + lastSize);
  EXPECT_EQ(ui.Position, int64_t(data.size()));
}

// A last piece of nothing but its checksum is whole when L = 4.
TEST_F(SplitJoin, AChecksumOnlyLastPieceIsAccepted) {
  MakeSet(size_t((kPieceSize - kStubSize - 16) + (kPieceSize - 4)), 3);
  ASSERT_EQ(std::filesystem::file_size(Set("movie.avi.003")), 4u);
  TScriptedJoin ui;
  Join(ui);
  EXPECT_EQ(ui.Shown, QStringList{"place?"});
  EXPECT_TRUE(TestKit::ReadFile(Set("movie.avi")) == data);
}

// Piece 1 renamed: the output and the other pieces follow its new name.
TEST_F(SplitJoin, ARenamedFirstPieceRenamesTheSet) {
  MakeSet(700000, 3);
  for (const char* name : {"movie.avi.exe", "movie.avi.002", "movie.avi.003"})
    std::filesystem::rename(Set(name), Set(name).replace(Set(name).find("movie.avi"), 9, "film.mkv"));
  TScriptedJoin ui;
  Join(ui, "film.mkv.exe");
  EXPECT_EQ(ui.Shown, QStringList{"place?"});
  EXPECT_TRUE(TestKit::ReadFile(Set("film.mkv")) == data);
  EXPECT_FALSE(std::filesystem::exists(Set("movie.avi")));
}

// A missing piece is reported before anything is written; the empty output
// goes again.
TEST_F(SplitJoin, AMissingPieceIsReportedBeforeAnyData) {
  MakeSet(1000000, 4);
  std::filesystem::remove(Set("movie.avi.003"));
  TScriptedJoin ui;
  Join(ui);
  EXPECT_EQ(ui.Shown, QStringList({"place?", "message: movie.avi.003 파일이 없습니다."}));
  EXPECT_TRUE(ui.Messages.isEmpty());
  EXPECT_FALSE(std::filesystem::exists(Set("movie.avi")));
}

// Piece 1 one byte too long or too short: the sizes are shown, nothing stays.
TEST_F(SplitJoin, AFirstPieceOfTheWrongSizeIsRefused) {
  MakeSet(700000, 3);
  const std::string first = TestKit::ReadFile(Set("movie.avi.exe"));
  for (const std::string& wrong : {first + "x", first.substr(0, first.size() - 1)}) {
    TestKit::WriteFile(Set("movie.avi.exe"), wrong);
    TScriptedJoin ui;
    Join(ui);
    const QString expected = QStringLiteral(
                                 "warning: movie.avi.exe 파일 크기가 원본하고 다릅니다.\r\r원본크기 : 300,000 "
                                 "바이트\r현재크기 : ") +
                             (wrong.size() > first.size() ? "300,001" : "299,999") + " 바이트";
    EXPECT_EQ(ui.Shown, QStringList({"place?", expected}));
    EXPECT_FALSE(std::filesystem::exists(Set("movie.avi")));
  }
}

TEST_F(SplitJoin, ADamagedFirstPieceIsRefused) {
  MakeSet(700000, 3);
  std::string first = TestKit::ReadFile(Set("movie.avi.exe"));
  first[5000] ^= 1;
  TestKit::WriteFile(Set("movie.avi.exe"), first);
  TScriptedJoin ui;
  Join(ui);
  EXPECT_EQ(ui.Shown, QStringList({"place?", "warning: movie.avi.exe 파일이 손상되었습니다."}));
  EXPECT_FALSE(std::filesystem::exists(Set("movie.avi")));
}

// A damaged later piece: Ignore keeps its bytes as they are; Retry after
// putting the good piece back gives the right file.
TEST_F(SplitJoin, ADamagedPieceIsIgnoredOrRetried) {
  MakeSet(1000000, 4);
  const std::string good = TestKit::ReadFile(Set("movie.avi.002"));
  std::string damaged = good;
  damaged[100] ^= 0x40;
  const QString question = QStringLiteral(
      "question: movie.avi.002 파일이 손상되었습니다.\r\r인터넷으로 다운로드한 파일인 경우 다시 다운로드하여 \"다시 "
      "시도\"를 클릭하십시오");

  TestKit::WriteFile(Set("movie.avi.002"), damaged);
  TScriptedJoin ignore;
  ignore.Answers = {{TJoinAnswer::Ignore, nullptr}};
  Join(ignore);
  EXPECT_EQ(ignore.Shown, QStringList({"place?", question}));
  std::string expected = data;
  expected[(kPieceSize - kStubSize - 16) + 100] ^= 0x40;
  EXPECT_TRUE(TestKit::ReadFile(Set("movie.avi")) == expected);

  TScriptedJoin retry;
  retry.Answers = {{TJoinAnswer::Retry, [&] { TestKit::WriteFile(Set("movie.avi.002"), good); }}};
  Join(retry);
  EXPECT_EQ(retry.Shown, QStringList({"place?", "overwrite? movie.avi", question}));
  EXPECT_TRUE(TestKit::ReadFile(Set("movie.avi")) == data);
  // The bar went back before the piece was read again.
  EXPECT_EQ(retry.Position, int64_t(data.size()));
  EXPECT_EQ(retry.HighestPosition, int64_t(data.size()));

  TestKit::WriteFile(Set("movie.avi.002"), damaged);
  TScriptedJoin abort;
  abort.Answers = {{TJoinAnswer::Abort, nullptr}};
  Join(abort);
  // The aborted join leaves nothing of its own; the file joined before stays.
  EXPECT_TRUE(TestKit::ReadFile(Set("movie.avi")) == data);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("set")), std::filesystem::directory_iterator()),
            5);
}

// A later piece of the wrong size: Ignore leaves its data out.
TEST_F(SplitJoin, ALaterPieceOfTheWrongSizeIsLeftOutOnIgnore) {
  MakeSet(1000000, 4);
  const std::string third = TestKit::ReadFile(Set("movie.avi.003"));
  TestKit::WriteFile(Set("movie.avi.003"), third.substr(0, 1000));
  TScriptedJoin ui;
  ui.Answers = {{TJoinAnswer::Ignore, nullptr}};
  Join(ui);
  EXPECT_EQ(ui.Shown, QStringList({"place?",
                                   "question: movie.avi.003 파일 크기가 원본하고 다릅니다.\r\r원본크기 : 300,000 "
                                   "바이트\r현재크기 : 1,000 바이트"}));
  const size_t before = (kPieceSize - kStubSize - 16) + (kPieceSize - 4);
  EXPECT_TRUE(TestKit::ReadFile(Set("movie.avi")) == data.substr(0, before) + data.substr(before + kPieceSize - 4));
}

// An unfinished set (cancelled while splitting) keeps L = 0: its last piece
// never matches.
TEST_F(SplitJoin, AnUnfinishedSetIsNotJoined) {
  MakeSet(700000, 3);
  std::string first = TestKit::ReadFile(Set("movie.avi.exe"));
  const std::string header = TSplitHeader{3, int32_t(kPieceSize), 0}.Encode().toStdString();
  first.replace(size_t(kStubSize), 12, header);
  first.resize(first.size() - 4);
  TScriptedJoin ui;
  TestKit::WriteFile(Set("movie.avi.exe"), first);
  Join(ui);
  EXPECT_EQ(ui.Shown.size(), 2);
  EXPECT_TRUE(ui.Shown.value(1).startsWith("warning: movie.avi.exe 파일 크기가 원본하고 다릅니다."));
  EXPECT_FALSE(std::filesystem::exists(Set("movie.avi")));
}

// A write that keeps failing (a full disk) ends the join with the file's
// name; the partial output goes and the file that was there stays.
TEST_F(SplitJoin, AWriteThatKeepsFailingEndsTheJoin) {
  MakeSet(700000, 3);
  TestKit::WriteFile(Set("movie.avi"), "an older file");
  TScriptedJoin ui;
  {
    const TestKit::TFileSizeLimit full(200000);
    Join(ui);
  }
  EXPECT_EQ(ui.Shown, QStringList({"place?", "overwrite? movie.avi",
                                   "error: " + QString::fromStdString(Set("movie.avi")) +
                                       " 파일에 쓸 수 없습니다.\r\r디스크에 남은 공간을 확인하십시오."}));
  EXPECT_EQ(TestKit::ReadFile(Set("movie.avi")), "an older file");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("set")), std::filesystem::directory_iterator()),
            4);  // three pieces and the older file: no temporary left
}

// A joined file whose name is a hard link or a symlink to another file
// replaces the link; the other file keeps its bytes.
TEST_F(SplitJoin, AnOutputThatIsALinkIsReplacedNotWrittenThrough) {
  MakeSet(700000, 3);
  TestKit::WriteFile(dir.file("other"), "someone else's file");
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard link" : "symlink");
    std::filesystem::remove(Set("movie.avi"));
    if (hard)
      std::filesystem::create_hard_link(dir.file("other"), Set("movie.avi"));
    else
      std::filesystem::create_symlink(dir.file("other"), Set("movie.avi"));
    TScriptedJoin ui;
    Join(ui);
    EXPECT_EQ(ui.Shown, QStringList({"place?", "overwrite? movie.avi"}));
    EXPECT_FALSE(std::filesystem::is_symlink(Set("movie.avi")));
    EXPECT_TRUE(TestKit::ReadFile(Set("movie.avi")) == data);
    EXPECT_EQ(TestKit::ReadFile(dir.file("other")), "someone else's file");
  }
}

// The cancel button stops the copy after its chunk; the output goes.
TEST_F(SplitJoin, CancelRemovesTheOutput) {
  MakeSet(1000000, 4);
  TScriptedJoin ui;
  ui.OnProcessMessages = [&] {
    if (ui.Position > 400000 && joiner_) joiner_->JoinAborted = true;
  };
  Join(ui);
  EXPECT_LT(ui.Position, 450000);
  EXPECT_EQ(ui.Shown, QStringList{"place?"});
  EXPECT_FALSE(std::filesystem::exists(Set("movie.avi")));
}

// Where the file goes: another folder on No, nothing at all on Cancel, on a
// cancelled folder choice or a refused overwrite.
TEST_F(SplitJoin, TheStartQuestionsChooseTheOutput) {
  MakeSet(700000, 3);
  TScriptedJoin elsewhere;
  elsewhere.Place = TJoinPlace::Elsewhere;
  elsewhere.Folder = Q("joined");
  std::filesystem::create_directories(dir.file("joined"));
  Join(elsewhere);
  EXPECT_EQ(elsewhere.Shown, QStringList({"place?", "folder? " + Q("set")}));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("joined/movie.avi")) == data);

  TScriptedJoin refused;
  refused.Place = TJoinPlace::Elsewhere;
  refused.Folder = Q("joined");
  refused.Overwrite = false;
  TestKit::WriteFile(dir.file("joined/movie.avi"), "keep me");
  Join(refused);
  EXPECT_EQ(refused.Shown, QStringList({"place?", "folder? " + Q("set"), "overwrite? movie.avi"}));
  EXPECT_EQ(TestKit::ReadFile(dir.file("joined/movie.avi")), "keep me");

  for (auto place : {TJoinPlace::Cancel, TJoinPlace::Elsewhere}) {
    TScriptedJoin cancelled;
    cancelled.Place = place;
    Join(cancelled);
    EXPECT_EQ(cancelled.Shown.size(), place == TJoinPlace::Cancel ? 1 : 2);
    EXPECT_FALSE(std::filesystem::exists(Set("movie.avi")));
  }
}

TEST_F(SplitJoin, OutputNameIsPieceOneWithoutItsLastExtension) {
  const struct {
    const char* own;
    const char* base;
  } cases[] = {{"/d/movie.avi.exe", "/d/movie.avi"},
               {"/d/x.exe", "/d/x"},
               {"/d.x/noext", "/d.x/noext"},
               {"/d/.hidden", "/d/.hidden"}};
  for (const auto& c : cases)
    EXPECT_EQ(TSplitJoiner::OutputBaseNameOf(QString::fromLatin1(c.own)), QString::fromLatin1(c.base)) << c.own;
}

// Piece 1 without an extension would be its own output: it is never emptied.
TEST_F(SplitJoin, PieceOneIsNeverItsOwnOutput) {
  MakeSet(700000, 3);
  std::filesystem::rename(Set("movie.avi.exe"), Set("movie"));
  for (const char* name : {"movie.avi.002", "movie.avi.003"})
    std::filesystem::rename(Set(name), Set(name).replace(Set(name).find("movie.avi"), 9, "movie"));
  const std::string before = TestKit::ReadFile(Set("movie"));
  TScriptedJoin ui;
  Join(ui, "movie");
  EXPECT_EQ(ui.Shown, QStringList({"place?", "overwrite? movie",
                                   "error: " + QString::fromStdString(Set("movie")) + "파일을 생성할 수 없습니다."}));
  EXPECT_TRUE(TestKit::ReadFile(Set("movie")) == before);
}

}  // namespace
