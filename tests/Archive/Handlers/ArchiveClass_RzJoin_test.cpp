#include "Exe/Archive/ArchiveClass_RzJoin.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/CodePage.h"
#include "TestKit/TestKit.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "ArctoolCopy.h"
#include "CancellingWindow.h"
#include "HandlerTestData.h"
#include "NotificationsGuard.h"
#include "ReplaceQuestions.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"

namespace fs = std::filesystem;
using namespace HandlerTestData;

namespace {

// The first piece's header: name, one unread byte, the size right-aligned in
// ten characters, "/".
std::string SplitHeaderFor(const std::string& name, int64_t size) {
  char sizeText[16];
  std::snprintf(sizeText, sizeof sizeText, "%10lld", static_cast<long long>(size));
  return name + "\x01" + sizeText + "/";
}

TSplitHeader HeaderOf(const std::string& bytes) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("h.001"), bytes);
  QFile file(QString::fromStdString(dir.file("h.001")));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return ReadSplitHeader(file);
}

// Writes data as a split set: the header and the first firstChunk bytes in
// name.001, the rest in pieces of pieceSize bytes.
std::vector<std::string> WriteSplitSet(const std::string& base, const std::string& storedName,
                                       const std::string& data, size_t firstChunk, size_t pieceSize) {
  std::vector<std::string> pieces = {base + ".001"};
  TestKit::WriteFile(pieces[0], SplitHeaderFor(storedName, static_cast<int64_t>(data.size())) +
                                    data.substr(0, firstChunk));
  for (size_t at = firstChunk; at < data.size(); at += pieceSize) {
    pieces.push_back(NextSplitVolumeName(pieces.back()));
    TestKit::WriteFile(pieces.back(), data.substr(at, pieceSize));
  }
  return pieces;
}

}  // namespace

TEST(SplitJoin, HeaderFields) {
  TSplitHeader h = HeaderOf("report.doc\x01    123456/first data");
  EXPECT_EQ(h.Name, "report.doc");
  EXPECT_EQ(h.Size, 123456);
  EXPECT_EQ(h.DataOffset, 22);

  h = HeaderOf("big.iso\x01" "3000000000/");  // past 32 bits
  EXPECT_EQ(h.Size, 3000000000LL);

  h = HeaderOf("bad.bin\x01" "12x4567890/");
  EXPECT_EQ(h.Name, "bad.bin");
  EXPECT_EQ(h.Size, 0);

  h = HeaderOf(Platform::Utf8ToLegacy("보고서.hwp") + SplitHeaderFor("", 5));
  EXPECT_EQ(h.Name, "보고서.hwp");  // stored in CP949
  EXPECT_EQ(h.Size, 5);

  h = HeaderOf("x/");  // shorter than the size field
  EXPECT_EQ(h.Name, "");
  EXPECT_EQ(h.Size, 0);
  EXPECT_EQ(h.DataOffset, 2);
}

TEST(SplitJoin, HeaderWithoutSlash) {
  const TSplitHeader h = HeaderOf(std::string(300, 'n'));
  EXPECT_EQ(h.Name, std::string(259, 'n'));
  EXPECT_EQ(h.Size, 0);
  EXPECT_EQ(h.DataOffset, 271);
  // A short file without "/": the zero bytes after its end end the name.
  EXPECT_EQ(HeaderOf("short").Name, "short");
}

TEST(SplitJoin, RecognisesFirstPiecesOnly) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("a.001"), SplitHeaderFor("a", 1) + "x");
  TestKit::WriteFile(dir.file("b.7z.001"), "7z\xBC\xAF\x27\x1C");
  TestKit::WriteFile(dir.file("c.002"), "data");
  TestKit::WriteFile(dir.file("d.001"), "7");
  fs::create_directory(dir.file("e.001"));
  EXPECT_TRUE(IsSplitFile(dir.file("a.001")));
  EXPECT_FALSE(IsSplitFile(dir.file("b.7z.001")));
  EXPECT_FALSE(IsSplitFile(dir.file("c.002")));
  EXPECT_TRUE(IsSplitFile(dir.file("d.001")));
  EXPECT_FALSE(IsSplitFile(dir.file("e.001")));
  EXPECT_FALSE(IsSplitFile(dir.file("missing.001")));
}

TEST(SplitJoin, NextPieceNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/d/a.001", "/d/a.002"},     {"/d/a.009", "/d/a.010"},   {"/d/a.999", "/d/a.1000"},
      {"/d/a.1000", "/d/a.1001"},   {"a.7z.001", "a.7z.002"},   {"/d/a.zip", ""},
      {"/d.1/name", ""},            {"/d/a.", ""},              {"/d/a.0x1", ""},
  };
  for (const auto& [piece, next] : cases) EXPECT_EQ(NextSplitVolumeName(piece), next) << piece;
}

TEST(SplitJoin, TheFirstPieceOfAnyPiece) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/d/a.001", "/d/a.001"}, {"/d/a.002", "/d/a.001"},     {"/d/a.999", "/d/a.001"},
      {"/d/a.1000", "/d/a.001"}, {"a.zip.004", "a.zip.001"},  {"/d/a.0002", ""},
      {"/d/a.02", ""},           {"/d/a.000", ""},            {"/d/a.zip", ""},
      {"/d.002/name", ""},       {"/d/a.", ""},
  };
  for (const auto& [piece, first] : cases) EXPECT_EQ(FirstSplitPieceOf(piece), first) << piece;
}

// A piece is taken for its set where the set's first piece is a split file
// and joining the set reads it: not after a gap, nor beside the first piece
// of a 7z archive's volumes or without a first piece; a folder is none.
TEST(SplitJoin, RecognisesEveryPieceOfASet) {
  TestKit::TempDir dir;
  WriteSplitSet(dir.file("a"), "a.bin", RandomBytes(200, 3), 100, 100);
  TestKit::WriteFile(dir.file("a.005"), "after a gap");
  TestKit::WriteFile(dir.file("b.7z.001"), "7z\xBC\xAF\x27\x1C");
  TestKit::WriteFile(dir.file("b.7z.002"), "data");
  TestKit::WriteFile(dir.file("c.002"), "data");
  TestKit::WriteFile(dir.file("z.zip.001"), "PK\x03\x04");
  TestKit::WriteFile(dir.file("z.zip.002"), "PK\x01\x02");
  fs::create_directory(dir.file("a.003"));
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a.001", true},   {"a.002", true},     {"a.003", false}, {"a.004", false}, {"a.005", false},
      {"b.7z.002", false}, {"c.002", false}, {"z.zip.002", true}, {"a.0002", false},
  };
  for (const auto& [piece, taken] : cases) EXPECT_EQ(IsSplitSetPiece(dir.file(piece)), taken) << piece;
}

TEST(SplitJoin, JoinsASetMadeBySplit) {
  MOFRA_REQUIRE_TOOL("split");
  MOFRA_REQUIRE_TOOL("cmp");
  TestKit::TempDir dir;
  const std::string data = RandomBytes(1234567, 4);
  TestKit::WriteFile(dir.file("original.bin"), data);
  // The rest after the first piece's share, cut by split into .002, .003, ...
  const size_t firstChunk = 300000;
  TestKit::WriteFile(dir.file("rest"), data.substr(firstChunk));
  const auto cut = TestKit::RunTool({"split", "-b", "400000", "-a", "3", "--numeric-suffixes=2", "rest", "set."},
                                    dir.path());
  ASSERT_EQ(cut.exitCode, 0) << cut.output;
  TestKit::WriteFile(dir.file("set.001"), SplitHeaderFor("original.bin", int64_t(data.size())) +
                                              data.substr(0, firstChunk));
  ASSERT_TRUE(fs::exists(dir.file("set.004")));

  std::vector<int64_t> progress;
  TSplitHeader started;
  const TSplitJoinOutcome outcome = JoinSplitFiles(
      dir.file("set.001"), dir.file("out/sub"), [&](const TSplitHeader& h) { started = h; },
      [&](int64_t written) {
        progress.push_back(written);
        return true;
      },
      nullptr);
  EXPECT_EQ(outcome.Result, TSplitJoinResult::Joined);
  EXPECT_EQ(started.Name, "original.bin");
  EXPECT_EQ(outcome.OutputPath, dir.file("out/sub/original.bin"));
  EXPECT_EQ(TestKit::RunTool({"cmp", "original.bin", "out/sub/original.bin"}, dir.path()).exitCode, 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), int64_t(data.size()));
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  // The same set opened and joined as the program does.
  TNotificationsGuard notifications;
  RegisterHandlers();
  TMofra document;
  ASSERT_EQ(document.Open(QString::fromStdString(dir.file("set.001")), 0), lrListed);
  ASSERT_EQ(document.FileList.Count(), 1);
  EXPECT_EQ(document.FileList.Items(0)->Size, int64_t(data.size()));
  const std::unique_ptr<TExtracter> extracter = FindExtracterClass(document.GetArchiveName())->Create();
  extracter->SetArchiveFile(document.GetArchiveName());
  extracter->DestPath = QString::fromStdString(dir.file("joined/"));
  EXPECT_TRUE(extracter->Extract(false));
  EXPECT_EQ(TestKit::RunTool({"cmp", "original.bin", "joined/original.bin"}, dir.path()).exitCode, 0);
  EXPECT_TRUE(notifications.Notifier.shown.isEmpty());
  document.Close(crPlain);
  ResetHandlerRegistries();
}

TEST(SplitJoin, MissingPieceEndsTheSetAndTheSizeDiffers) {
  TestKit::TempDir dir;
  const std::string data = RandomBytes(40000, 5);
  const auto pieces = WriteSplitSet(dir.file("p"), "whole.dat", data, 10000, 10000);
  ASSERT_EQ(pieces.size(), 4u);
  fs::remove(pieces[2]);  // .003 missing, .004 present
  EXPECT_EQ(CollectSplitPieces(pieces[0]), (std::vector<std::string>{pieces[0], pieces[1]}));
  const TSplitJoinOutcome outcome = JoinSplitFiles(pieces[0], dir.file("out"), nullptr, nullptr, nullptr);
  EXPECT_EQ(outcome.Result, TSplitJoinResult::SizeDiffers);
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/whole.dat")) == data.substr(0, 20000));
}

// A stopped join leaves no file cut short under the joined name, and a file
// of that name that was there stays as it was.
TEST(SplitJoin, StopsWhenAskedAndLeavesNoPartialOutput) {
  TestKit::TempDir dir;
  const std::string data = RandomBytes(350000, 6);
  const auto pieces = WriteSplitSet(dir.file("p"), "whole.dat", data, 150000, 200000);
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an existing file" : "into an empty folder");
    fs::remove_all(dir.file("out"));
    if (existed) TestKit::WriteFile(dir.file("out/whole.dat"), "kept");
    int blocks = 0;
    const TSplitJoinOutcome outcome = JoinSplitFiles(
        pieces[0], dir.file("out"), nullptr, [&](int64_t) { return ++blocks < 2; },
        [](const std::string&, const TSplitHeader&) { return true; });
    EXPECT_EQ(outcome.Result, TSplitJoinResult::Aborted);
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(fs::exists(dir.file("out/whole.dat")), existed);
    if (existed) {
      EXPECT_TRUE(TestKit::ReadFile(dir.file("out/whole.dat")) == "kept");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("out")), fs::directory_iterator()), existed ? 1 : 0);
  }
}

TEST(SplitJoin, NothingIsJoinedWithoutNameSizeOrDestination) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("zero.001"), SplitHeaderFor("zero.bin", 0) + "data");
  TestKit::WriteFile(dir.file("noslash.001"), std::string(400, 'n'));
  TestKit::WriteFile(dir.file("good.001"), SplitHeaderFor("good.bin", 4) + "data");
  EXPECT_EQ(JoinSplitFiles(dir.file("zero.001"), dir.file("out"), nullptr, nullptr, nullptr).Result,
            TSplitJoinResult::NothingToDo);
  EXPECT_EQ(JoinSplitFiles(dir.file("noslash.001"), dir.file("out"), nullptr, nullptr, nullptr).Result,
            TSplitJoinResult::NothingToDo);
  EXPECT_EQ(JoinSplitFiles(dir.file("good.001"), "", nullptr, nullptr, nullptr).Result, TSplitJoinResult::NothingToDo);
  EXPECT_EQ(JoinSplitFiles(dir.file("missing.001"), dir.file("out"), nullptr, nullptr, nullptr).Result,
            TSplitJoinResult::CannotOpen);
  EXPECT_FALSE(fs::exists(dir.file("out")));
}

TEST(SplitJoin, StoredNamesThatLeaveTheDestinationAreRefused) {
  TestKit::TempDir dir;
  fs::create_directories(dir.file("deep/out"));
  // The header ends at the first "/", so stored names separate with "\".
  for (const char* name : {"..\\escape", "..", "a\\..\\..\\escape", "C:\\escape", "\\escape"}) {
    TestKit::WriteFile(dir.file("deep/x.001"), SplitHeaderFor(name, 4) + "data");
    EXPECT_EQ(JoinSplitFiles(dir.file("deep/x.001"), dir.file("deep/out"), nullptr, nullptr, nullptr).Result,
              TSplitJoinResult::Refused)
        << name;
  }
  EXPECT_FALSE(fs::exists(dir.file("deep/escape")));
  EXPECT_TRUE(fs::is_empty(dir.file("deep/out")));
}

TEST(SplitJoin, AStoredNameThatIsAPieceIsRefused) {
  TestKit::TempDir dir;
  const std::string first = SplitHeaderFor("s.002", 8) + "abcd";
  TestKit::WriteFile(dir.file("s.001"), first);
  TestKit::WriteFile(dir.file("s.002"), "efgh");
  EXPECT_EQ(JoinSplitFiles(dir.file("s.001"), dir.path(), nullptr, nullptr, nullptr).Result, TSplitJoinResult::Refused);
  EXPECT_EQ(TestKit::ReadFile(dir.file("s.001")), first);
  EXPECT_EQ(TestKit::ReadFile(dir.file("s.002")), "efgh");
}

TEST(SplitJoin, ReplacesAnExistingOutputWhenAllowed) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("out/new.txt"), "an older and longer text");
  TestKit::WriteFile(dir.file("n.001"), SplitHeaderFor("new.txt", 8) + "new");
  TestKit::WriteFile(dir.file("n.002"), " text");
  std::vector<std::string> asked;
  const auto replace = [&](const std::string& existing, const TSplitHeader& header) {
    asked.push_back(existing + " " + std::to_string(header.Size));
    return true;
  };
  EXPECT_EQ(JoinSplitFiles(dir.file("n.001"), dir.file("out"), nullptr, nullptr, replace).Result,
            TSplitJoinResult::Joined);
  EXPECT_EQ(asked, std::vector<std::string>{dir.file("out/new.txt") + " 8"});
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/new.txt")), "new text");
  // A hard link in its place: the file it shares its data with stays.
  TestKit::WriteFile(dir.file("other.txt"), "someone else's");
  fs::remove(dir.file("out/new.txt"));
  fs::create_hard_link(dir.file("other.txt"), dir.file("out/new.txt"));
  EXPECT_EQ(JoinSplitFiles(dir.file("n.001"), dir.file("out"), nullptr, nullptr, replace).Result,
            TSplitJoinResult::Joined);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/new.txt")), "new text");
  EXPECT_EQ(TestKit::ReadFile(dir.file("other.txt")), "someone else's");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("out")), fs::directory_iterator()), 1);  // no temporary left
}

TEST(SplitJoin, KeepsAnExistingOutputUnlessAllowed) {
  TestKit::TempDir dir;
  WriteSplitSet(dir.file("n"), "new.txt", "new text", 3, 5);
  // No one to ask, and a question answered no: the file there stays, and so
  // does a link there to a file beside it.
  TestKit::WriteFile(dir.file("out/new.txt"), "the user's own");
  TestKit::WriteFile(dir.file("out2/target.txt"), "what the link leads to");
  fs::create_symlink("target.txt", dir.file("out2/new.txt"));
  const auto no = [](const std::string&, const TSplitHeader&) { return false; };
  for (const auto& [dest, mayReplace] :
       std::vector<std::pair<std::string, std::function<bool(const std::string&, const TSplitHeader&)>>>{
           {dir.file("out"), nullptr}, {dir.file("out"), no}, {dir.file("out2"), no}}) {
    SCOPED_TRACE(dest);
    const TSplitJoinOutcome outcome = JoinSplitFiles(dir.file("n.001"), dest, nullptr, nullptr, mayReplace);
    EXPECT_EQ(outcome.Result, TSplitJoinResult::Kept);
    EXPECT_TRUE(outcome.OutputPath.empty());
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("out")), fs::directory_iterator()), 1);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/new.txt")), "the user's own");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("out2")), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::is_symlink(dir.file("out2/new.txt")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out2/target.txt")), "what the link leads to");
}

// The handler asks as the other extracters do: the overwrite mode, or the
// replace question with both files' facts, decides; cancel stops the run.
TEST(SplitJoin, ExtracterReplacesAnExistingFileOnlyAsTheUserAnswers) {
  TestKit::TempDir dir;
  TNotificationsGuard notifications;
  const std::string data = RandomBytes(50000, 10);
  const auto pieces = WriteSplitSet(dir.file("s"), "joined.bin", data, 20000, 20000);
  const std::vector<std::string> names = {"joined.bin"};
  for (const ReplaceQuestions::Case& c : ReplaceQuestions::Cases(names)) {
    SCOPED_TRACE(c.label);
    TestKit::TempDir dest;
    TRzJoinExtracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(pieces[0]));
    ReplaceQuestions::Run(c, names, extracter, dest.path());
    const std::string joined = TestKit::ReadFile(dest.file("joined.bin"));
    EXPECT_EQ(joined == data, c.replaced.count("joined.bin") == 1);
    if (!c.replaced.count("joined.bin")) {
      EXPECT_EQ(joined, ReplaceQuestions::kExisting);
    }
  }
}

// ---- the handler classes ---------------------------------------------------

TEST(SplitJoin, ListerShowsTheWholeFile) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("r.001"), std::string("report.doc\x01    123456/") + "first data");
  TFileList list;
  TRzJoinLister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(QString::fromStdString(dir.file("r.001")));
  EXPECT_EQ(lister.List(), lrListed);
  ASSERT_EQ(list.Count(), 1);
  const TFileItem& entry = *list.Items(0);
  EXPECT_EQ(entry.FullName, "report.doc");
  EXPECT_EQ(entry.Name, "report.doc");
  EXPECT_EQ(entry.Size, 123456);
  EXPECT_EQ(entry.PackedSize, 123456 + 22);
  EXPECT_EQ(entry.HandlerValue1, 22);
  EXPECT_EQ(entry.Attributes, faArchive);

  TRzJoinLister missing;
  missing.FileList = &list;
  missing.SetArchiveFile(QString::fromStdString(dir.file("none.001")));
  EXPECT_EQ(missing.List(), lrFailed);

  // A first piece cut by another splitter starts with its file's own bytes,
  // not with a name and a size: nothing is listed, and the file is one that
  // cannot be read (the window says so), not one that failed to open.
  TestKit::WriteFile(dir.file("z.zip.001"), std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + std::string(300, 'z'));
  TRzJoinLister headless;
  headless.FileList = &list;
  headless.SetArchiveFile(QString::fromStdString(dir.file("z.zip.001")));
  EXPECT_EQ(headless.List(), lrUnsupported);
  EXPECT_EQ(list.Count(), 1);
}

TEST(SplitJoin, ExtracterJoinsAndReportsASizeThatDiffers) {
  TestKit::TempDir dir;
  TNotificationsGuard notifications;
  const std::string data = RandomBytes(250000, 8);
  const auto pieces = WriteSplitSet(dir.file("s"), "joined.bin", data, 100000, 100000);
  auto join = [&] {
    TRzJoinExtracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(pieces[0]));
    extracter.DestPath = QString::fromStdString(dir.file("out"));
    extracter.OverwriteMode = 1;  // each join replaces the one before
    return extracter.Extract(false);
  };
  EXPECT_TRUE(join());
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/joined.bin")) == data);
  EXPECT_TRUE(notifications.Notifier.shown.isEmpty());

  // A piece missing: the run fails and says so. The whole file joined before
  // stays in its place; where no file was, what was joined stays.
  fs::remove(pieces.back());
  EXPECT_FALSE(join());
  EXPECT_TRUE(ErrorList().Lines().contains("<joined.bin>\t파일의 크기가 원본 크기와 다릅니다."));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("out/joined.bin")) == data);
  fs::remove(dir.file("out/joined.bin"));
  ErrorList().Clear();
  EXPECT_FALSE(join());
  EXPECT_TRUE(ErrorList().Lines().contains("<joined.bin>\t파일의 크기가 원본 크기와 다릅니다."));
  EXPECT_EQ(fs::file_size(dir.file("out/joined.bin")), 200000u);

  TestKit::WriteFile(pieces[0], SplitHeaderFor("..\\up.bin", 4) + "data");
  EXPECT_FALSE(join());
  EXPECT_TRUE(ErrorList().Lines().contains("<..\\up.bin> 파일을 생성할 수 없습니다."));
  EXPECT_FALSE(fs::exists(dir.file("up.bin")));
}

// Pieces cut by another splitter start with the file's own bytes, and an
// empty file holds nothing at all: no file is named to join, and the run
// fails saying so, writing nothing.
TEST(SplitJoin, ExtracterSaysAPieceWithoutANameToJoinCannotBeRead) {
  TestKit::TempDir dir;
  TNotificationsGuard notifications;
  const std::string zipStart = std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + RandomBytes(100000, 4);
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"x.zip.001", zipStart}, {"빈 파일.001", ""}}) {
    SCOPED_TRACE(name);
    TestKit::WriteFile(dir.file(name), bytes);
    TestKit::WriteFile(dir.file(name.substr(0, name.size() - 1) + "2"), RandomBytes(5000, 5));
    ErrorList().Clear();
    TRzJoinExtracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(dir.file(name)));
    extracter.DestPath = QString::fromStdString(dir.file("out"));
    EXPECT_FALSE(extracter.Extract(false));
    EXPECT_TRUE(ErrorList().Lines().contains(QString::fromStdString("<" + name + "> 파일은 지원하지 않는 압축 형식입니다.")))
        << ErrorList().Lines().join(u'\n').toStdString();
    EXPECT_TRUE(!fs::exists(dir.file("out")) || fs::is_empty(dir.file("out")));
  }
  // Without a destination nothing is asked of the run: nothing is said.
  ErrorList().Clear();
  TRzJoinExtracter extracter;
  extracter.SetArchiveFile(QString::fromStdString(dir.file("x.zip.001")));
  EXPECT_FALSE(extracter.Extract(false));
  EXPECT_TRUE(ErrorList().IsEmpty());
}

TEST(SplitJoin, ExtracterCancelledFromTheProgressWindowFailsAndLeavesNoPartialFile) {
  TestKit::TempDir dir;
  TNotificationsGuard notifications;
  const std::string data = RandomBytes(450000, 12);
  const auto pieces = WriteSplitSet(dir.file("s"), "joined.bin", data, 150000, 150000);
  TRzJoinExtracter extracter;
  EXPECT_FALSE(ExtractCancelledPartWay(extracter, pieces[0], dir.file("out")));
  EXPECT_TRUE(extracter.Aborted);
  EXPECT_FALSE(fs::exists(dir.file("out/joined.bin")));
  if (fs::exists(dir.file("out"))) {
    EXPECT_TRUE(fs::is_empty(dir.file("out")));
  }
  EXPECT_TRUE(ErrorList().IsEmpty()) << ErrorList().Lines().join(u'\n').toStdString();
}

namespace {

// Cuts data as a user does with split: the first 100,000 bytes behind our
// header in base.001, the rest by split into base.002 ... of pieceSize bytes.
void CutWithSplit(const TestKit::TempDir& dir, const std::string& base, const std::string& storedName,
                  const std::string& data, const std::string& pieceSize) {
  TestKit::WriteFile(dir.file("rest"), data.substr(100000));
  const auto cut = TestKit::RunTool(
      {"split", "-b", pieceSize, "-a", "3", "--numeric-suffixes=2", "rest", base + "."}, dir.path());
  ASSERT_EQ(cut.exitCode, 0) << cut.output;
  TestKit::WriteFile(dir.file(base + ".001"),
                     SplitHeaderFor(storedName, int64_t(data.size())) + data.substr(0, 100000));
}

}  // namespace

// A split set made with split, joined by arctool over a folder that already
// holds a file of the stored name: the user's file stays unless --overwrite
// says otherwise, and the pieces joined then match the original.
TEST(SplitJoinArctool, AJoinReplacesAFileOnlyWhenToldTo) {
  MOFRA_REQUIRE_TOOL("split");
  TestKit::TempDir dir;
  const std::string data = RandomBytes(300000, 9);
  ASSERT_NO_FATAL_FAILURE(CutWithSplit(dir, "보고서", "보고서.hwp", data, "90000"));
  TestKit::WriteFile(dir.file("받은 파일/보고서.hwp"), "the user's own");
  const std::vector<std::string> join = {ARCTOOL_PATH, "extract", dir.file("보고서.001"), "--dest",
                                         dir.file("받은 파일")};
  const auto kept = TestKit::RunTool(join, dir.path());
  EXPECT_EQ(kept.exitCode, 0) << kept.output;
  EXPECT_EQ(TestKit::ReadFile(dir.file("받은 파일/보고서.hwp")), "the user's own");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("받은 파일")), fs::directory_iterator()), 1);

  std::vector<std::string> overwrite = join;
  overwrite.push_back("--overwrite");
  const auto replaced = TestKit::RunTool(overwrite, dir.path());
  EXPECT_EQ(replaced.exitCode, 0) << replaced.output;
  EXPECT_TRUE(TestKit::ReadFile(dir.file("받은 파일/보고서.hwp")) == data);
}

// A set cut by split whose middle piece is missing, joined by arctool: the
// run fails naming the joined file. Told to replace the user's file, it
// keeps that file as it was rather than put the short join in its place;
// where no file was, the short join stays, the pieces before the gap as cat
// puts them together.
TEST(SplitJoinArctool, AJoinShortOfAPieceNeverTakesThePlaceOfAFile) {
  MOFRA_REQUIRE_TOOL("split");
  MOFRA_REQUIRE_TOOL("cat");
  TestKit::TempDir dir;
  const std::string data = RandomBytes(400000, 13);
  ASSERT_NO_FATAL_FAILURE(CutWithSplit(dir, "사진", "사진.tif", data, "100000"));
  fs::remove(dir.file("사진.003"));
  TestKit::WriteFile(dir.file("head"), data.substr(0, 100000));
  const auto before = TestKit::RunTool({"sh", "-c", "cat head 사진.002 > 'before gap'"}, dir.path());
  ASSERT_EQ(before.exitCode, 0) << before.output;

  const struct {
    const char* folder;
    std::optional<std::string> usersFile;
    std::string left;
  } cases[] = {{"내 사진", "the user's own", "the user's own"},
               {"빈 폴더", std::nullopt, TestKit::ReadFile(dir.file("before gap"))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::create_directories(dir.file(c.folder));
    if (c.usersFile) TestKit::WriteFile(dir.file(std::string(c.folder) + "/사진.tif"), *c.usersFile);
    const auto ran = TestKit::RunTool(
        {ARCTOOL_PATH, "extract", dir.file("사진.001"), "--dest", dir.file(c.folder), "--overwrite"}, dir.path());
    EXPECT_EQ(ran.exitCode, 1) << ran.output;
    EXPECT_NE(ran.output.find("<사진.tif>\t파일의 크기가 원본 크기와 다릅니다."), std::string::npos) << ran.output;
    EXPECT_TRUE(TestKit::ReadFile(dir.file(std::string(c.folder) + "/사진.tif")) == c.left);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file(c.folder)), fs::directory_iterator()), 1);
  }
}

// A join whose file cannot be written fails naming that file in Korean: a
// folder of the stored name in the destination, or a disk that fills up
// while the pieces are copied. The run ends with a failure, no part of the
// file is left behind, and the folder stays as it was.
TEST(SplitJoinArctool, AJoinThatCannotWriteItsFileFailsNamingIt) {
  TestKit::TempDir dir;
  const std::string data = RandomBytes(300000, 11);
  WriteSplitSet(dir.file("보고서"), "보고서.hwp", data, 100000, 90000);
  fs::create_directories(dir.file("folder/보고서.hwp/inside"));
  const auto ontoFolder = TestKit::RunTool(
      {ARCTOOL_PATH, "extract", dir.file("보고서.001"), "--dest", dir.file("folder"), "--overwrite"}, dir.path());
  EXPECT_EQ(ontoFolder.exitCode, 1) << ontoFolder.output;
  EXPECT_NE(ontoFolder.output.find("<보고서.hwp> 파일을 생성할 수 없습니다."), std::string::npos) << ontoFolder.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("folder")), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_directory(dir.file("folder/보고서.hwp/inside")));

  fs::create_directories(dir.file("small"));
  // A private mount namespace holds a file system too small for the file.
  const std::optional<TestKit::ToolResult> full =
      TestKit::ExtractOntoSmallFileSystem(dir.file("small"), "128k", ARCTOOL_PATH, dir.file("보고서.001"));
  if (!full) GTEST_SKIP() << "no small file system can be mounted here for the full disk";
  ASSERT_EQ(full->exitCode, 0) << full->output;
  EXPECT_NE(full->output.find("<보고서.hwp>\t디스크가 꽉 찾습니다.\n"), std::string::npos) << full->output;
  EXPECT_EQ(full->output.find("write error"), std::string::npos) << full->output;
  EXPECT_EQ(full->output.substr(full->output.rfind("exit ")), "exit 1\n") << "something was left: " << full->output;
}

// A set cut by split opened by arctool from a later piece is the whole set,
// as from its first: listed as the one file, and joined into a copy of the
// original. The pieces of a ZIP cut by split hold no name and size of ours:
// each of them, as the first, cannot be opened, where a later one was read
// as a damaged ZIP of the files its bytes happen to hold.
TEST(SplitJoinArctool, AnyPieceOpensTheWholeSet) {
  MOFRA_REQUIRE_TOOL("split");
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::TempDir dir;
  const std::string data = RandomBytes(300000, 15);
  ASSERT_NO_FATAL_FAILURE(CutWithSplit(dir, "보고서", "보고서.hwp", data, "90000"));
  const auto listFirst = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file("보고서.001")}, dir.path());
  ASSERT_EQ(listFirst.exitCode, 0) << listFirst.output;
  ASSERT_EQ(listFirst.output.rfind("보고서.hwp\t300000\t", 0), 0u) << listFirst.output;
  for (const char* piece : {"보고서.002", "보고서.004"}) {
    SCOPED_TRACE(piece);
    const auto listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file(piece)}, dir.path());
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output.substr(0, listed.output.find('\t', listed.output.find('\t') + 1)),
              listFirst.output.substr(0, listFirst.output.find('\t', listFirst.output.find('\t') + 1)));
    const std::string dest = dir.file(std::string("from ") + piece);
    const auto joined = TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file(piece), "--dest", dest}, dir.path());
    EXPECT_EQ(joined.exitCode, 0) << joined.output;
    EXPECT_TRUE(TestKit::ReadFile(dest + "/보고서.hwp") == data);
    EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 1);
  }

  for (int i = 0; i < 40; ++i) TestKit::WriteFile(dir.file("src/f" + std::to_string(i) + ".txt"), RandomBytes(3000, i));
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("whole.zip"), "."}, dir.file("src")).exitCode, 0);
  const auto cut = TestKit::RunTool(
      {"split", "-b", "40000", "-d", "-a", "3", "--numeric-suffixes=1", "whole.zip", "whole.zip."}, dir.path());
  ASSERT_EQ(cut.exitCode, 0) << cut.output;
  ASSERT_TRUE(fs::exists(dir.file("whole.zip.003")));
  for (const char* piece : {"whole.zip.001", "whole.zip.002", "whole.zip.003"}) {
    SCOPED_TRACE(piece);
    const auto listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file(piece)}, dir.path());
    EXPECT_EQ(listed.exitCode, 2) << listed.output;
    EXPECT_NE(listed.output.find(std::string(piece) + " cannot be opened (3)"), std::string::npos) << listed.output;
  }
}

namespace {

// A file that starts as an archive of a format whose handler comes before
// the split join's: a bzip2 file of two streams made by bzip2, and the
// public ALZ, EGG and level-3 LZH samples where they are beside the checkout.
struct TStartsAsArchive {
  std::string name;
  std::string bytes;
};

std::vector<TStartsAsArchive> FilesStartingAsArchives(const TestKit::TempDir& dir) {
  TestKit::WriteFile(dir.file("text/a.txt"), RandomText(150000, 21));
  TestKit::WriteFile(dir.file("text/b.txt"), RandomText(90000, 22));
  std::vector<TStartsAsArchive> files;
  for (const char* text : {"a.txt", "b.txt"}) {
    const auto packed = TestKit::RunTool({"bzip2", "-k", "-f", text}, dir.file("text"));
    EXPECT_EQ(packed.exitCode, 0) << packed.output;
  }
  files.push_back({"streams.bz2", TestKit::ReadFile(dir.file("text/a.txt.bz2")) +
                                      TestKit::ReadFile(dir.file("text/b.txt.bz2"))});
  const std::string fixtures = TestKit::FixturesDir();
  if (fixtures.empty()) return files;
  for (const char* sample : {"alz/clamav/uncompressed.bin.alz", "egg/eggdotnet/lzma_simple.egg",
                             "lha/lhasa/lha_os2_208/h3_lh5.lzh"})
    files.push_back({fs::path(sample).filename().string(), TestKit::ReadFile(fixtures + "/" + sample)});
  return files;
}

}  // namespace

// A bzip2, ALZ, EGG or level-3 LZH file cut by split holds no name and size
// of ours, though its first piece starts as the file does: each of its
// pieces, the first as a later one, cannot be opened, as the pieces of a ZIP
// cut so cannot, where the first was taken for a file of that format and
// read as far as its piece went.
TEST(SplitJoinArctool, AFileCutBySplitIsNoArchiveOfTheFormatItStartsAs) {
  MOFRA_REQUIRE_TOOL("split");
  MOFRA_REQUIRE_TOOL("bzip2");
  TestKit::TempDir dir;
  for (const TStartsAsArchive& file : FilesStartingAsArchives(dir)) {
    SCOPED_TRACE(file.name);
    TestKit::WriteFile(dir.file(file.name), file.bytes);
    const std::string pieceSize = std::to_string(file.bytes.size() / 2 + 1);
    const auto cut = TestKit::RunTool(
        {"split", "-b", pieceSize, "-d", "-a", "3", "--numeric-suffixes=1", file.name, file.name + "."}, dir.path());
    ASSERT_EQ(cut.exitCode, 0) << cut.output;
    ASSERT_TRUE(fs::exists(dir.file(file.name + ".002")));
    for (const std::string& piece : {file.name + ".001", file.name + ".002"}) {
      const auto listed = TestKit::RunTool({ARCTOOL_PATH, "list", dir.file(piece)}, dir.path());
      EXPECT_EQ(listed.exitCode, 2) << piece << "\n" << listed.output;
      EXPECT_NE(listed.output.find(piece + " cannot be opened (3)"), std::string::npos) << listed.output;
      const std::string dest = dir.file("from " + piece);
      const auto extracted = TestKit::RunTool({ARCTOOL_PATH, "extract", dir.file(piece), "--dest", dest}, dir.path());
      EXPECT_NE(extracted.exitCode, 0) << piece << "\n" << extracted.output;
      EXPECT_TRUE(!fs::exists(dest) || fs::is_empty(dest)) << piece;
    }
  }
}

// A set whose first piece names the joined file and holds its first part,
// and whose second piece starts as an archive of a format read before the
// split join (the second stream of a bzip2 file, an ALZ, EGG or level-3 LZH
// archive stored after other data): the second piece opens the whole set,
// listed as the one file, and joins into a copy of it, where it was read as
// an archive of its own. The joined bzip2 file decodes with bzip2 to both
// streams' texts.
TEST(SplitJoinArctool, ALaterPieceThatStartsAsAnArchiveOpensTheWholeSet) {
  MOFRA_REQUIRE_TOOL("split");
  MOFRA_REQUIRE_TOOL("bzip2");
  TestKit::TempDir dir;
  const std::vector<TStartsAsArchive> files = FilesStartingAsArchives(dir);
  for (const TStartsAsArchive& file : files) {
    SCOPED_TRACE(file.name);
    // The bzip2 file's first stream stands in the first piece, so that the
    // second starts the second piece; the samples stand after other data.
    const bool streams = file.name == "streams.bz2";
    const std::string firstPart =
        streams ? TestKit::ReadFile(dir.file("text/a.txt.bz2")) : RandomBytes(100000, 23);
    const std::string data = streams ? file.bytes : firstPart + file.bytes;
    const std::string base = dir.file("set " + file.name);
    TestKit::WriteFile(dir.file("rest"), data.substr(firstPart.size()));
    const auto cut = TestKit::RunTool(
        {"split", "-b", std::to_string(data.size() / 3), "-a", "3", "--numeric-suffixes=2", "rest", base + "."},
        dir.path());
    ASSERT_EQ(cut.exitCode, 0) << cut.output;
    TestKit::WriteFile(base + ".001", SplitHeaderFor(file.name, int64_t(data.size())) + firstPart);
    const std::string second = base + ".002";
    ASSERT_EQ(TestKit::ReadFile(second).substr(0, 3), file.bytes.substr(0, 3));

    const auto listed = TestKit::RunTool({ARCTOOL_PATH, "list", second}, dir.path());
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output.rfind(file.name + "\t" + std::to_string(data.size()) + "\t", 0), 0u) << listed.output;
    const std::string dest = dir.file("joined " + file.name);
    const auto joined = TestKit::RunTool({ARCTOOL_PATH, "extract", second, "--dest", dest}, dir.path());
    EXPECT_EQ(joined.exitCode, 0) << joined.output;
    EXPECT_TRUE(TestKit::ReadFile(dest + "/" + file.name) == data);
    EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 1);
    if (streams) {
      const auto decoded = TestKit::RunTool({"bzip2", "-dc", dest + "/" + file.name}, dir.path());
      EXPECT_EQ(decoded.exitCode, 0);
      EXPECT_TRUE(decoded.output ==
                  TestKit::ReadFile(dir.file("text/a.txt")) + TestKit::ReadFile(dir.file("text/b.txt")));
    }
  }
}

namespace {

// arctool joins the set from the piece Opened into a folder where the user's
// own 보고서.hwp is, told to replace it, and into an empty one: each run fails
// naming 보고서.003, which it cannot read, and leaves the user's file as it
// was and nothing else.
void ExpectTheUnreadablePieceNamed(const std::string& arctool, const std::string& opened, const std::string& folder) {
  TestKit::WriteFile(folder + "/users/보고서.hwp", "the user's own");
  fs::create_directories(folder + "/empty");
  for (const char* dest : {"users", "empty"}) {
    SCOPED_TRACE(dest);
    const auto ran =
        TestKit::RunTool({arctool, "extract", opened, "--dest", folder + "/" + dest, "--overwrite"}, folder);
    EXPECT_EQ(ran.exitCode, 1) << ran.output;
    EXPECT_NE(ran.output.find("<보고서.003>\t파일을 열 수 없습니다."), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("크기가"), std::string::npos) << ran.output;
  }
  EXPECT_EQ(TestKit::ReadFile(folder + "/users/보고서.hwp"), "the user's own");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/users"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(folder + "/empty"));
}

}  // namespace

// A piece in the middle of a set that cannot be read, a folder in its place
// or a file this user may not read, ends the join naming that piece, opened
// from the first piece or a later one: the pieces after it would stand at
// the wrong place in the file, which was joined of the others and said to be
// of the wrong size.
TEST(SplitJoinArctool, APieceThatCannotBeReadIsNamedAndNothingIsJoined) {
  MOFRA_REQUIRE_TOOL("split");
  TestKit::TempDir dir;
  const std::string data = RandomBytes(300000, 16);
  ASSERT_NO_FATAL_FAILURE(CutWithSplit(dir, "보고서", "보고서.hwp", data, "90000"));
  const std::string piece = dir.file("보고서.003");
  const std::string kept = TestKit::ReadFile(piece);
  fs::rename(piece, dir.file("kept"));
  fs::create_directories(piece);
  ExpectTheUnreadablePieceNamed(ARCTOOL_PATH, dir.file("보고서.001"), dir.file("a folder"));
  fs::remove(piece);
  fs::rename(dir.file("kept"), piece);

  fs::permissions(piece, fs::perms::none);
  fs::permissions(dir.path(), fs::perms(0755));
  const std::string tools = dir.file("tools");
  const std::string arctool = CopyArctoolInto(tools);
  const std::string folder = dir.file("no permission");
  fs::create_directories(folder);
  const bool ran = TestKit::RunAsOrdinaryUser(
      [&] {
        UseArctoolCopyIn(tools);
        ASSERT_FALSE(QFile(QString::fromStdString(piece)).open(QIODevice::ReadOnly));
        ExpectTheUnreadablePieceNamed(arctool, dir.file("보고서.002"), folder);
      },
      {folder});
  EXPECT_TRUE(ran);
  fs::permissions(piece, fs::perms(0644));
  EXPECT_EQ(TestKit::ReadFile(piece), kept);
}
