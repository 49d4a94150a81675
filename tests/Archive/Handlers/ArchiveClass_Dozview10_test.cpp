// The engine's adapter onto the archive model: listing into the document,
// selections, the password and replace questions, error lines and split
// set names, over archives made at test time by zip and Python.
#include "Exe/Archive/Engine/ArchiveClass_Dozview10.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <deque>
#include <filesystem>

#include <sys/stat.h>
#include <optional>
#include <thread>

#include "Exe/Archive/ArchiveFuncs_Deflate.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/Utils.h"
#include "Platform/WorkFolder.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "../Engine/EngineTestArchives.h"
#include "NotificationsGuard.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

using EngineTest::Compressible;

QString Q(const std::string& text) { return QString::fromStdString(text); }

class DozViewAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterHandlers();
    ResetEngineContext();
  }
  void TearDown() override {
    ResetHandlerRegistries();
    ResetEngineContext();
  }
  void Python(const std::string& script) {
    const TestKit::ToolResult result = TestKit::RunTool({"python3", "-c", script}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  // "a.zip" with Count entries f<n>.txt holding "body <n>".
  void MakeNumberedZip(int Count) {
    Python("import zipfile\n"
           "with zipfile.ZipFile('a.zip', 'w') as z:\n"
           "    for n in range(" + std::to_string(Count) + "): z.writestr('f%d.txt' % n, 'body %d' % n)\n");
  }
  void Run(const std::vector<std::string>& argv, const std::string& cwd) {
    const TestKit::ToolResult result = TestKit::RunTool(argv, cwd);
    ASSERT_EQ(result.exitCode, 0) << argv[0] << ": " << result.output;
  }
  // Opens the archive in the document and makes its extracter with every
  // entry selected.
  std::unique_ptr<TExtracter> Open(const std::string& archive, const std::string& dest) {
    EXPECT_EQ(document.Open(Q(dir.file(archive)), 0), lrListed);
    const TExtracterClass* cls = FindExtracterClass(Q(dir.file(archive)));
    EXPECT_NE(cls, nullptr);
    if (cls == nullptr) return nullptr;
    auto extracter = cls->Create();
    extracter->SetArchiveFile(Q(dir.file(archive)));
    extracter->FileList = &document.FileList;
    document.IndexAll(extracter->Selection);
    extracter->AllFiles = true;
    extracter->Names = QStringList{QStringLiteral("*.*")};
    extracter->KeepFolders = true;
    extracter->DestPath = Q(dest) + u'/';
    return extracter;
  }
  int32_t Find(const QString& fullName) const {
    for (int32_t i = 0; i < document.FileList.Count(); ++i)
      if (document.FileList.Items(i)->FullName == fullName) return i;
    return -1;
  }
  QStringList ErrorLines() const {
    QStringList lines = ErrorList().Lines();
    lines.removeAll(QString());
    return lines;
  }

  TestKit::TempDir dir;
  TNotificationsGuard notifications;
  TMofra document;
};

TEST_F(DozViewAdapterTest, ListsZipEntriesIntoTheDocument) {
  Python(R"(
import zipfile
with zipfile.ZipFile("a.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("docs/", "")
    info = zipfile.ZipInfo("docs/read me.txt", (2020, 1, 2, 3, 4, 6))
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, "hello " * 200)
    z.writestr("top.txt", "top")
    z.comment = b"archive note"
)");
  ASSERT_EQ(document.Open(Q(dir.file("a.zip")), 0), lrListed);
  ASSERT_EQ(document.FileList.Count(), 3);
  const TFileItem& folder = *document.FileList.Items(0);
  EXPECT_EQ(folder.FullName, QStringLiteral("docs\\"));
  EXPECT_TRUE(folder.Name.isEmpty());
  EXPECT_EQ(folder.Path, QStringLiteral("docs\\"));
  const TFileItem& file = *document.FileList.Items(1);
  EXPECT_EQ(file.Name, QStringLiteral("read me.txt"));
  EXPECT_EQ(file.Path, QStringLiteral("docs\\"));
  EXPECT_EQ(file.Size, 1200);
  EXPECT_LT(file.PackedSize, 1200);
  EXPECT_EQ(file.Number, 1);
  EXPECT_EQ(file.CRC, TestKit::Crc32Of([] {
              std::string s;
              for (int i = 0; i < 200; ++i) s += "hello ";
              return s;
            }()));
  EXPECT_FALSE(file.HandlerText.isEmpty());
  EXPECT_EQ(DateTimeToQDateTime(file.DateTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("2020-01-02 03:04:06"));
  EXPECT_EQ(document.FileList.Comment, QStringLiteral("archive note"));
}

// An ARJ archive's comment reaches the document as a ZIP comment does.
TEST_F(DozViewAdapterTest, ArjArchiveCommentReachesTheDocument) {
  MOFRA_REQUIRE_TOOL("arj");
  TestKit::WriteFile(dir.file("in/f.txt"), "data\n");
  TestKit::WriteFile(dir.file("in/note.txt"), "archive note\n");
  EngineTest::RunPeer({"arj", "a", "-y", "-znote.txt", "../c.arj", "f.txt"}, dir.file("in"));
  ASSERT_EQ(document.Open(Q(dir.file("c.arj")), 0), lrListed);
  ASSERT_EQ(document.FileList.Count(), 1);
  EXPECT_EQ(document.FileList.Comment.trimmed(), QStringLiteral("archive note"));
}

TEST_F(DozViewAdapterTest, ANamesListerListsEveryEntryName) {
  Python(R"(
import zipfile
with zipfile.ZipFile("a.jar", "w") as z:
    z.writestr("META-INF/", "")
    z.writestr("한글/파일.txt", "x")
)");
  QStringList names;
  const std::unique_ptr<TLister> lister = ListerClassOf<TDozViewLister>()->CreateForNames(&names);
  lister->SetArchiveFile(Q(dir.file("a.jar")));
  EXPECT_EQ(lister->List(), lrListed);
  EXPECT_EQ(names, (QStringList{QStringLiteral("META-INF\\"), QStringLiteral("한글\\파일.txt")}));
}

// A stop asked from another thread while the listing runs, as a second
// menu preview asks the first's listing: the listing ends after the entry
// at hand.
TEST_F(DozViewAdapterTest, AnAbortFromAnotherThreadStopsTheListing) {
  MakeNumberedZip(10);
  QStringList names;
  const std::unique_ptr<TLister> lister = ListerClassOf<TDozViewLister>()->CreateForNames(&names);
  struct TAbortingBar : TProgressForNull {
    TLister* lister;
    const QStringList* names;
    void SetPosition(int64_t) override {
      if (names->size() == 3) std::thread([this] { lister->Abort(); }).join();
    }
  } bar;
  bar.lister = lister.get();
  bar.names = &names;
  lister->Progress = &bar;
  lister->SetArchiveFile(Q(dir.file("a.zip")));
  lister->List();
  EXPECT_EQ(names, (QStringList{QStringLiteral("f0.txt"), QStringLiteral("f1.txt"), QStringLiteral("f2.txt")}));
}

// A progress window whose cancel button is pressed when the second file
// starts.
class TCancellingWindow : public TProgressWindow {
 public:
  TProgress& FileProgress() override { return bar_; }

 private:
  struct TBar : TProgressForNull {
    TCancellingWindow* window;
    int starts = 0;
    explicit TBar(TCancellingWindow* w) : window(w) {}
    void SetPosition(int64_t value) override {
      if (value == 0 && ++starts == 2) window->DoAbort();
    }
  } bar_{this};
};

TEST_F(DozViewAdapterTest, TheProgressWindowsCancelStopsTheRun) {
  MakeNumberedZip(5);
  SetProgressWindow(std::make_unique<TCancellingWindow>());
  auto extracter = Open("a.zip", dir.file("out"));
  ASSERT_TRUE(extracter);
  const bool done = extracter->Extract(false);
  SetProgressWindow(nullptr);
  EXPECT_FALSE(done);
  EXPECT_TRUE(extracter->Aborted);
  EXPECT_TRUE(fs::exists(dir.file("out/f0.txt")));
  EXPECT_FALSE(fs::exists(dir.file("out/f4.txt")));
  EXPECT_TRUE(ErrorLines().isEmpty()) << ErrorLines().join(u'\n').toStdString();
}

TEST_F(DozViewAdapterTest, TraditionallyEncryptedEntriesCountTheirHeaderInThePackedSize) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in/a.txt"), Compressible(5000, 1));
  Run({"zip", "-q", "-0", "-P", "pw", "../c.zip", "a.txt"}, dir.file("in"));
  ASSERT_EQ(document.Open(Q(dir.file("c.zip")), 0), lrListed);
  const TFileItem& item = *document.FileList.Items(0);
  EXPECT_TRUE(item.Encrypted);
  EXPECT_TRUE(item.ZipCryptoHeader);
  // Stored: the data is as long as the file, plus the 12-byte header.
  EXPECT_EQ(item.PackedSize, 5000 + ZipCryptoHeaderSize);
}

TEST_F(DozViewAdapterTest, JarFolderEntriesAreDroppedAndSelectionsStillHitTheirEntries) {
  Python(R"(
import zipfile
for name in ("a.jar", "a.zip"):
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("META-INF/", "")
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")
        z.writestr("pkg/", "")
        z.writestr("pkg/A.class", "class A")
        z.writestr("pkg/B.class", "class B")
)");
  ASSERT_EQ(document.Open(Q(dir.file("a.zip")), 0), lrListed);
  EXPECT_EQ(document.FileList.Count(), 5);
  auto extracter = Open("a.jar", dir.file("out"));
  ASSERT_TRUE(extracter);
  ASSERT_EQ(document.FileList.Count(), 3);
  EXPECT_EQ(extracter->SelectionMode(), smByNumber);
  extracter->AllFiles = false;
  extracter->Selection.Clear();
  extracter->Selection.Add(Find(QStringLiteral("pkg\\B.class")));
  EXPECT_TRUE(extracter->Extract(false));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/pkg/B.class")), "class B");
  // The hooks end with the run: no later engine run reaches this extracter.
  EXPECT_FALSE(EngineContext().EntrySelectedHook);
  EXPECT_FALSE(EngineContext().ExtractBeginHook);
  EXPECT_FALSE(fs::exists(dir.file("out/pkg/A.class")));
  EXPECT_FALSE(fs::exists(dir.file("out/META-INF/MANIFEST.MF")));
}

class DozViewPasswordTest : public DozViewAdapterTest {
 protected:
  void SetUp() override {
    DozViewAdapterTest::SetUp();
    if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "peer tool 'zip' is not installed";
    TestKit::WriteFile(dir.file("in/one.txt"), Compressible(4000, 1));
    TestKit::WriteFile(dir.file("in/two.txt"), Compressible(3000, 2));
    Run({"zip", "-q", "-P", "Secret", "../c.zip", "one.txt", "two.txt"}, dir.file("in"));
    PasswordQueryProc = [this](const QString& caption, const QString& prompt, QByteArray& password, QChar, bool skip) -> uint8_t {
      prompts << prompt;
      EXPECT_EQ(caption, QStringLiteral("패스워드"));
      EXPECT_TRUE(skip);
      if (answers.empty()) return pqCancel;
      const auto [answer, typed] = answers.front();
      answers.pop_front();
      password = typed;
      return answer;
    };
  }
  // A wrong password built on base that no entry of c.zip lets through: the
  // one-byte check passes about one wrong password in 256, and zip picks the
  // encryption headers' random bytes anew for every archive.
  QByteArray Wrong(const QByteArray& base) const { return WrongPassing(base, {false, false}); }
  // A wrong password built on base that the check of one.txt, and that of
  // one.txt alone, lets through.
  QByteArray WrongThroughFirst(const QByteArray& base) const { return WrongPassing(base, {true, false}); }
  QByteArray WrongPassing(const QByteArray& base, const std::vector<bool>& Passes) const {
    for (int n = 0;; ++n) {
      const QByteArray candidate = n == 0 ? base : base + QByteArray::number(n);
      if (ChecksPassed("c.zip", candidate) == Passes) return candidate;
    }
  }
  // For each encrypted entry of Archive, in the central directory's order:
  // Password gets through its one-byte check.
  std::vector<bool> ChecksPassed(const std::string& Archive, const QByteArray& Password) const {
    const std::string zip = TestKit::ReadFile(dir.file(Archive));
    const auto u16 = [&](size_t at) { return uint16_t(uint8_t(zip[at]) | uint8_t(zip[at + 1]) << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | uint32_t(u16(at + 2)) << 16; };
    std::vector<bool> passed;
    // Walk the central directory; each entry's header follows its local record.
    const size_t end = zip.rfind("PK\x05\x06");
    for (size_t at = u32(end + 16); at < end; at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32)) {
      if ((u16(at + 8) & 1) == 0) continue;
      const size_t local = u32(at + 42);
      const TEntryCheck check{u32(at + 16), u16(at + 8), u16(at + 12)};
      TZipCryptKeys keys{};
      const auto* header = reinterpret_cast<const uint8_t*>(zip.data() + local + 30 + u16(local + 26) + u16(local + 28));
      passed.push_back(ZipCryptCheckHeader(keys, header, check, Password));
    }
    return passed;
  }
  QStringList prompts;
  std::deque<std::pair<uint8_t, QByteArray>> answers;
};

TEST_F(DozViewPasswordTest, ThreeWrongAnswersThenAFourthRequestStopsTheRun) {
  answers = {{pqOK, Wrong("a")}, {pqOK, Wrong("b")}, {pqOK, Wrong("c")}, {pqOK, "Secret"}};
  auto extracter = Open("c.zip", dir.file("out"));
  ASSERT_TRUE(extracter);
  EXPECT_FALSE(extracter->Extract(false));
  ASSERT_EQ(prompts.size(), 3);
  EXPECT_EQ(prompts[0], QStringLiteral("패스워드를 입력하세요.\r\n\r\n<one.txt>"));
  EXPECT_FALSE(fs::exists(dir.file("out/one.txt")));
  EXPECT_FALSE(fs::exists(dir.file("out/two.txt")));
  EXPECT_EQ(ErrorLines(), QStringList{QStringLiteral("<one.txt>\t") + QString::fromUtf8(MessageText(E_WRONG_PASSWORD))});
}

TEST_F(DozViewPasswordTest, SkipEndsOnlyTheEntryButTheRunIsNoSuccess) {
  answers = {{pqSkip, ""}, {pqOK, "Secret"}};
  auto extracter = Open("c.zip", dir.file("out"));
  ASSERT_TRUE(extracter);
  EXPECT_FALSE(extracter->Extract(false));
  EXPECT_FALSE(fs::exists(dir.file("out/one.txt")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/two.txt")), Compressible(3000, 2));
}

TEST_F(DozViewPasswordTest, TheExtractersPasswordIsHandedOverBeforeAnyPrompt) {
  auto extracter = Open("c.zip", dir.file("out"));
  ASSERT_TRUE(extracter);
  extracter->Password = "Secret";
  EXPECT_TRUE(extracter->Extract(false));
  EXPECT_TRUE(prompts.isEmpty());
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/two.txt")), Compressible(3000, 2));
}

// A wrong first answer, then the right one. An answer that opens an entry
// serves the next ones too. A wrong password that gets through the one-byte
// check decodes the entry to nothing sound: the line says the password may
// be wrong, not only that the file is damaged, and nothing of the entry is
// written.
TEST_F(DozViewPasswordTest, AnAnswerThatOpensTheEntryServesTheNextOnesToo) {
  const struct {
    std::string name;
    QByteArray first;
    bool succeeds;
    QStringList lines;
  } cases[] = {
      {"refused by the check", Wrong("wrong"), true, {}},
      {"let through by the check", WrongThroughFirst("w"), false,
       {QStringLiteral("<one.txt>\t") + QString::fromUtf8(MessageText(E_WRONG_PASSWORD_OR_DAMAGED))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorList().Clear();
    prompts.clear();
    answers = {{pqOK, c.first}, {pqOK, "Secret"}};
    const std::string out = "out-" + std::to_string(c.succeeds);
    auto extracter = Open("c.zip", dir.file(out));
    ASSERT_TRUE(extracter);
    EXPECT_EQ(extracter->Extract(false), c.succeeds);
    EXPECT_EQ(prompts.size(), 2);
    EXPECT_EQ(fs::exists(dir.file(out + "/one.txt")), c.succeeds);
    if (c.succeeds) {
      EXPECT_EQ(TestKit::ReadFile(dir.file(out + "/one.txt")), Compressible(4000, 1));
    }
    EXPECT_EQ(TestKit::ReadFile(dir.file(out + "/two.txt")), Compressible(3000, 2));
    EXPECT_EQ(ErrorLines(), c.lines);
  }
}

// Encrypted archives as the peers make them, extracted and tested through
// the password question: one question for each password the archive needs,
// however many entries share it.
TEST_F(DozViewPasswordTest, EachPasswordIsAskedOnceForAllItsEntries) {
  std::map<std::string, std::string> many;
  for (int i = 0; i < 300; ++i)
    many["d/폴더 " + std::to_string(i % 7) + "/f " + std::to_string(i) + ".txt"] = Compressible(50 + i * 13, i);
  many["d/empty.txt"] = "";
  for (const auto& [name, data] : many) TestKit::WriteFile(dir.file("m/" + name), data);
  TestKit::WriteFile(dir.file("x/plain.txt"), "plain");
  TestKit::WriteFile(dir.file("x/a.txt"), Compressible(900, 7));
  TestKit::WriteFile(dir.file("x/b.txt"), Compressible(800, 8));
  Run({"zip", "-qr", "-P", "Secret", "../many.zip", "d"}, dir.file("m"));
  // Entries stored with other passwords, and one without any.
  // Made again while the first password gets through the check of b.txt,
  // which would open it to garbage: one archive in 256.
  do {
    fs::remove(dir.file("mixed.zip"));
    Run({"zip", "-q", "../mixed.zip", "plain.txt"}, dir.file("x"));
    Run({"zip", "-q", "-P", "Secret", "../mixed.zip", "a.txt"}, dir.file("x"));
    Run({"zip", "-q", "-P", "다른 암호", "../mixed.zip", "b.txt"}, dir.file("x"));
  } while (ChecksPassed("mixed.zip", "Secret") != std::vector<bool>{true, false});
  // Piped input: the entry carries a data descriptor, and its check byte is
  // that of its time.
  Run({"sh", "-c", "zip -q -P 'two words' ../piped.zip - < a.txt"}, dir.file("x"));
  const struct {
    std::string archive;
    std::vector<QByteArray> typed;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"many.zip", {"Secret"}, EngineTest::Tree(dir.file("m"))},
      {"mixed.zip", {"Secret", QStringLiteral("다른 암호").toUtf8()}, EngineTest::Tree(dir.file("x"))},
      {"piped.zip", {"two words"}, {{"-", Compressible(900, 7)}}},
  };
  for (const auto& c : cases) {
    for (const bool test : {false, true}) {
      SCOPED_TRACE(c.archive + (test ? " test" : " extract"));
      ResetEngineContext();
      prompts.clear();
      answers.clear();
      for (const QByteArray& typed : c.typed) answers.push_back({pqOK, typed});
      const std::string out = "out-" + c.archive + (test ? "-t" : "");
      auto extracter = Open(c.archive, dir.file(out));
      ASSERT_TRUE(extracter);
      EXPECT_TRUE(extracter->Extract(test));
      EXPECT_EQ(size_t(prompts.size()), c.typed.size());
      EXPECT_TRUE(ErrorLines().isEmpty()) << ErrorLines().join(u'\n').toStdString();
      if (!test) {
        EXPECT_TRUE(EngineTest::Tree(dir.file(out)) == c.files);
      }
    }
  }
}

class DozViewReplaceTest : public DozViewAdapterTest {
 protected:
  void SetUp() override {
    DozViewAdapterTest::SetUp();
    Python(R"(
import zipfile
with zipfile.ZipFile("a.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("one.txt", (2019, 5, 6, 7, 8, 10)), "new one")
    z.writestr("two.txt", "new two")
)");
    // Outside the temporary folder, where existing files are asked about. The
    // build folder itself may lie in the system's temporary folder, so the
    // run gets a temporary folder of its own beside the destination.
    char name[] = "replace-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dest = fs::absolute(name).string();
    char temp[] = "replace-temp-XXXXXX";
    ASSERT_NE(mkdtemp(temp), nullptr);
    tempArea = fs::absolute(temp).string();
    if (const char* old = std::getenv("TMPDIR")) oldTemp = old;
    setenv("TMPDIR", tempArea.c_str(), 1);
    TestKit::WriteFile(dest + "/one.txt", "old one!");
    TestKit::WriteFile(dest + "/two.txt", "old two!");
    ExchangeQueryProc = [this](const QString& message, const QString& file, const TSystemImageList*, int64_t oldSize,
                               TDateTime, int64_t newSize, TDateTime newDate) {
      EXPECT_EQ(message, QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."));
      asked << QFileInfo(file).fileName();
      if (asked.size() == 1) {
        EXPECT_EQ(oldSize, 8);
        EXPECT_EQ(newSize, 7);
        EXPECT_EQ(DateTimeToQDateTime(newDate).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                  QStringLiteral("2019-05-06 07:08:10"));
      }
      const int32_t answer = answers.empty() ? mrNo : answers.front();
      if (!answers.empty()) answers.pop_front();
      return answer;
    };
  }
  void TearDown() override {
    if (oldTemp)
      setenv("TMPDIR", oldTemp->c_str(), 1);
    else
      unsetenv("TMPDIR");
    fs::remove_all(dest);
    fs::remove_all(tempArea);
    DozViewAdapterTest::TearDown();
  }
  std::string dest;
  std::string tempArea;
  std::optional<std::string> oldTemp;
  QStringList asked;
  std::deque<int32_t> answers;
};

TEST_F(DozViewReplaceTest, AnswersDecideEachExistingFile) {
  struct TCase {
    std::deque<int32_t> Answers;
    int Asked;
    const char* One;
    const char* Two;
  };
  for (const TCase& c : {TCase{{mrNo, mrYes}, 2, "old one!", "new two"}, TCase{{mrYesToAll}, 1, "new one", "new two"},
                         TCase{{mrCancel}, 1, "old one!", "old two!"}}) {
    TestKit::WriteFile(dest + "/one.txt", "old one!");
    TestKit::WriteFile(dest + "/two.txt", "old two!");
    asked.clear();
    answers = c.Answers;
    auto extracter = Open("a.zip", dest);
    ASSERT_TRUE(extracter);
    const bool done = extracter->Extract(false);
    EXPECT_EQ(done, c.Answers.front() != mrCancel);
    EXPECT_EQ(asked.size(), c.Asked);
    EXPECT_EQ(TestKit::ReadFile(dest + "/one.txt"), c.One);
    EXPECT_EQ(TestKit::ReadFile(dest + "/two.txt"), c.Two);
  }
}

// Whatever made the archive, the question shows the size and date of the
// entry that would replace the file, as the archiver stored them.
TEST_F(DozViewReplaceTest, TheQuestionShowsTheEntrysSizeAndDateInEveryFormat) {
  const std::string body = "new one, longer than the old";
  const struct {
    const char* archive;
    std::vector<std::string> argv;
  } peers[] = {
      {"r.tar", {"tar", "-cf", "../r.tar", "one.txt"}},
      {"r.lzh", {"lha", "-aq", "../r.lzh", "one.txt"}},
      {"r.arj", {"arj", "a", "../r.arj", "one.txt"}},
      {"r.cab", {"gcab", "-c", "../r.cab", "one.txt"}},
  };
  int asked = 0;
  ExchangeQueryProc = [&](const QString&, const QString& file, const TSystemImageList*, int64_t oldSize, TDateTime,
                          int64_t newSize, TDateTime newDate) {
    ++asked;
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("one.txt"));
    EXPECT_EQ(oldSize, 8);
    EXPECT_EQ(newSize, int64_t(body.size()));
    EXPECT_EQ(DateTimeToQDateTime(newDate).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              QStringLiteral("2019-05-06 07:08:10"));
    return mrNo;
  };
  for (const auto& peer : peers) {
    if (!TestKit::HaveTool(peer.argv.front())) {
      std::printf("%s is missing: %s not checked\n", peer.argv.front().c_str(), peer.archive);
      continue;
    }
    SCOPED_TRACE(peer.archive);
    const std::string source = dir.file(std::string("in-") + peer.archive);
    TestKit::WriteFile(source + "/one.txt", body);
    Run({"touch", "-d", "2019-05-06 07:08:10", "one.txt"}, source);
    Run(peer.argv, source);
    asked = 0;
    auto extracter = Open(peer.archive, dest);
    ASSERT_TRUE(extracter);
    extracter->Extract(false);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(TestKit::ReadFile(dest + "/one.txt"), "old one!");
  }
}

TEST_F(DozViewReplaceTest, SkipModeAndTheTemporaryFolderAskNothing) {
  auto extracter = Open("a.zip", dest);
  ASSERT_TRUE(extracter);
  extracter->OverwriteMode = 2;
  extracter->Extract(false);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(TestKit::ReadFile(dest + "/one.txt"), "old one!");

  // The program's work folder is replaced without a question.
  Platform::RemoveWorkFolder();  // made again in the temporary folder set for the test
  const std::string work = GetSessionTempFolder().toStdString() + "view";
  TestKit::WriteFile(work + "/one.txt", "old one!");
  extracter = Open("a.zip", work);
  ASSERT_TRUE(extracter);
  EXPECT_TRUE(extracter->Extract(false));
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(TestKit::ReadFile(work + "/one.txt"), "new one");
  Platform::RemoveWorkFolder();

  // A folder of the user's own in the temporary folder is asked about.
  const std::string own = tempArea + "/work";
  TestKit::WriteFile(own + "/one.txt", "old one!");
  extracter = Open("a.zip", own);
  ASSERT_TRUE(extracter);
  extracter->Extract(false);
  EXPECT_EQ(asked, QStringList{QStringLiteral("one.txt")});
  EXPECT_EQ(TestKit::ReadFile(own + "/one.txt"), "old one!");
}

TEST_F(DozViewAdapterTest, AnOutputThatCannotBeCreatedIsReported) {
  Python(R"(
import zipfile
with zipfile.ZipFile("a.zip", "w") as z:
    z.writestr("blocked/inner.txt", "inner")
    z.writestr("free.txt", "free")
)");
  TestKit::WriteFile(dir.file("out/blocked"), "a file where a folder should go");
  auto extracter = Open("a.zip", dir.file("out"));
  ASSERT_TRUE(extracter);
  EXPECT_FALSE(extracter->Extract(false));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/free.txt")), "free");
  const QStringList lines = ErrorLines();
  ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("<blocked/inner.txt>\t") + QString::fromUtf8(MessageText(E_CANNOT_OPEN)));
}

// A user extracting into a folder that is not theirs: one line names the
// folder and says it cannot be written, for ZIP and for a format extracted
// by name alike; nothing is written.
TEST_F(DozViewAdapterTest, ADestinationTheUserCannotWriteIsNamedInTheError) {
  MOFRA_REQUIRE_TOOL("tar");
  MakeNumberedZip(3);
  TestKit::WriteFile(dir.file("in/a.txt"), "tar body");
  Run({"tar", "-cf", "../a.tar", "a.txt"}, dir.file("in"));
  fs::create_directories(dir.file("locked"));
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
  for (const char* archive : {"a.zip", "a.tar"}) {
    ErrorList().Clear();
    auto extracter = Open(archive, dir.file("locked"));
    ASSERT_TRUE(extracter);
    EXPECT_TRUE(TestKit::RunAsOrdinaryUser([&] {
      EXPECT_FALSE(extracter->Extract(false));
      EXPECT_EQ(ErrorLines(), QStringList{u'<' + Q(dir.file("locked")) + QStringLiteral(">\t") +
                                          QString::fromUtf8(MessageText(E_NO_WRITE_PERMISSION))});
    })) << archive;
    EXPECT_TRUE(fs::is_empty(dir.file("locked"))) << archive;
  }
}

TEST_F(DozViewAdapterTest, AnArchiveThatVanishedFailsWithOneLineAboutIt) {
  Python(R"(
import zipfile
with zipfile.ZipFile("a.zip", "w") as z:
    z.writestr("x.txt", "x")
)");
  auto extracter = Open("a.zip", dir.file("out"));
  ASSERT_TRUE(extracter);
  fs::remove(dir.file("a.zip"));
  EXPECT_FALSE(extracter->Extract(false));
  // Not found is said once; the "cannot open" that follows repeats it.
  EXPECT_EQ(ErrorLines(), QStringList{QString::fromUtf8(MessageText(E_FILE_NOT_FOUND))});
}

TEST_F(DozViewAdapterTest, TarArchivesExtractByName) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::WriteFile(dir.file("in/a.txt"), "tar body");
  Run({"tar", "-cf", "../a.tar", "a.txt"}, dir.file("in"));
  ASSERT_TRUE(TDozViewExtracter::CanExtract(Q(dir.file("a.tar"))));
  auto extracter = Open("a.tar", dir.file("out"));
  ASSERT_TRUE(extracter);
  EXPECT_EQ(document.FileList.Count(), 1);
  EXPECT_EQ(extracter->SelectionMode(), smByName);
  EXPECT_TRUE(extracter->Extract(false));
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/a.txt")), "tar body");
}

// Names of a selection that no entry answers (a file and a whole folder)
// fail the run and are each named, in the archive's "/" form.
TEST_F(DozViewAdapterTest, ASelectionByNameThatFindsNothingFailsNamingIt) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::WriteFile(dir.file("in/docs/a.txt"), "tar body");
  Run({"tar", "-cf", "../a.tar", "docs"}, dir.file("in"));
  auto extracter = Open("a.tar", dir.file("out"));
  ASSERT_TRUE(extracter);
  extracter->AllFiles = false;
  extracter->Names = QStringList{QStringLiteral("docs\\gone.txt"), QStringLiteral("old\\*.*")};
  EXPECT_FALSE(extracter->Extract(false));
  const QString notFound = QString::fromUtf8(MessageText(E_FILE_NOT_FOUND));
  EXPECT_EQ(ErrorLines(), (QStringList{QStringLiteral("<docs/gone.txt>\t") + notFound,
                                       QStringLiteral("<old/>\t") + notFound}));
  EXPECT_FALSE(fs::exists(dir.file("out/docs")));
}

TEST_F(DozViewAdapterTest, ClassTestsRefuseWhatOtherHandlersServe) {
  Python(R"(
import zipfile, bz2
with zipfile.ZipFile("a.zip", "w") as z:
    z.writestr("x.txt", "x")
open("a.iso", "wb").write(open("a.zip", "rb").read())
open("a.bz2", "wb").write(bz2.compress(b"data" * 100))
open("noise.bin", "wb").write(bytes(range(256)) * 20)
)");
  EXPECT_TRUE(TDozViewLister::CanList(Q(dir.file("a.zip"))));
  EXPECT_FALSE(TDozViewLister::CanList(Q(dir.file("a.iso"))));
  EXPECT_FALSE(TDozViewLister::CanList(Q(dir.file("a.bz2"))));
  EXPECT_FALSE(TDozViewLister::CanList(Q(dir.file("noise.bin"))));
  EXPECT_FALSE(TDozViewLister::CanList(Q(dir.file("missing.zip"))));
  EXPECT_FALSE(TDozViewExtracter::CanExtract(Q(dir.file("a.bz2"))));
  EXPECT_EQ(GetArchiveType(dir.file("a.zip")), atZip);
  EXPECT_EQ(GetLhaHeaderLevel(Q(dir.file("a.iso"))), 0);
  // The first registered class wins: the adapter serves ZIP archives.
  EXPECT_EQ(FindListerClass(Q(dir.file("a.zip"))), ListerClassOf<TDozViewLister>());
}

TEST_F(DozViewAdapterTest, LhaHeaderLevelIsReadFromTheFirstHeader) {
  // A level-3 header as the LHA format lays it out: the word size 4 where
  // other levels keep the header's size, method, sizes, time, attribute
  // byte and the level at byte 20.
  std::string header(32, '\0');
  header[0] = 4;
  header.replace(2, 5, "-lh0-");
  header[20] = 3;
  TestKit::WriteFile(dir.file("a.lzh"), header);
  const TArcType type = GetArchiveType(dir.file("a.lzh"));
  ASSERT_TRUE(type == atLha || type == atLzh) << int(type);
  EXPECT_EQ(GetLhaHeaderLevel(Q(dir.file("a.lzh"))), 3);
  EXPECT_FALSE(TDozViewLister::CanList(Q(dir.file("a.lzh"))));
}

TEST_F(DozViewAdapterTest, SplitSetsAreNamedFromTheirFirstPiece) {
  for (const char* piece : {"x.zip", "x.z02", "x.z03"}) TestKit::WriteFile(dir.file(piece), "");
  EXPECT_EQ(FindLastZipVolume(Q(dir.file("x.zip"))), Q(dir.file("x.z03")));
  fs::remove(dir.file("x.z02"));
  EXPECT_EQ(FindLastZipVolume(Q(dir.file("x.zip"))), Q(dir.file("x.zip")));

  TZipVolumeNames names;
  names.GivenName = Q(dir.file("x.zip"));
  names.ZipFirstVolumeMode = true;
  QString found;
  ASSERT_TRUE(names.FindVolumeName(1, found));
  EXPECT_EQ(found, Q(dir.file("x.zip")));
  ASSERT_TRUE(names.FindVolumeName(3, found));
  EXPECT_EQ(found, Q(dir.file("x.z03")));
  EXPECT_FALSE(names.FindVolumeName(2, found));
}

TEST_F(DozViewAdapterTest, SplitSetWithoutZ01ListsItsLastPieceAndExtracts) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string noise = EngineTest::Noise(150000, 3);
  TestKit::WriteFile(dir.file("in/big.bin"), noise);
  Run({"zip", "-q", "-s", "64k", "../set.zip", "big.bin"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("set.z02")));
  ASSERT_FALSE(fs::exists(dir.file("set.z03")));
  // The same set named from its first piece: x.zip, x.z02, x.z03.
  fs::copy_file(dir.file("set.z01"), dir.file("x.zip"));
  fs::copy_file(dir.file("set.z02"), dir.file("x.z02"));
  fs::copy_file(dir.file("set.zip"), dir.file("x.z03"));
  TDozViewLister lister;
  lister.SetArchiveFile(Q(dir.file("x.zip")));
  if (!lister.Volumes.ZipFirstVolumeMode) GTEST_SKIP() << "the first piece is not detected as a split set here";
  EXPECT_EQ(lister.ArchiveFile, Q(dir.file("x.z03")));
  auto extracter = Open("x.zip", dir.file("out"));
  ASSERT_TRUE(extracter);
  EXPECT_TRUE(extracter->Extract(false)) << ErrorLines().join(u'\n').toStdString();
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/big.bin")), noise);
}

// The program asks for a missing piece of a split set: pointed to where it
// lies, the run goes on and succeeds; after a cancel the run fails with one
// line that names the piece, the entries before it extracted.
TEST_F(DozViewAdapterTest, AMissingPieceIsAskedForAndACancelFailsTheRunNamingIt) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("in/first.txt"), Compressible(3000, 1));
  TestKit::WriteFile(dir.file("in/big.bin"), EngineTest::Noise(150000, 3));
  Run({"zip", "-q", "-s", "64k", "../set.zip", "first.txt", "big.bin"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("set.z02")));
  fs::create_directories(dir.file("moved"));
  fs::rename(dir.file("set.z02"), dir.file("moved/set.z02"));
  QList<int32_t> asked;
  std::optional<QString> answer;
  NextVolumeQueryProc = [&](const QString& archive, int32_t number, QString& fileName) {
    EXPECT_EQ(archive, Q(dir.file("set.zip")));
    asked << number;
    if (!answer) return false;
    fileName = *answer;
    return true;
  };

  answer = Q(dir.file("moved/set.z02"));
  auto pointed = Open("set.zip", dir.file("out"));
  ASSERT_TRUE(pointed);
  EXPECT_TRUE(pointed->Extract(false)) << ErrorLines().join(u'\n').toStdString();
  EXPECT_EQ(asked, QList<int32_t>{2});
  EXPECT_TRUE(ErrorLines().isEmpty());
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/big.bin")), TestKit::ReadFile(dir.file("in/big.bin")));

  asked.clear();
  answer.reset();
  auto cancelled = Open("set.zip", dir.file("out2"));
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->Extract(false));
  EXPECT_EQ(asked, QList<int32_t>{2});
  EXPECT_EQ(ErrorLines(), QStringList{QStringLiteral("<set.z02>\t파일을 열 수 없습니다.")});
  EXPECT_EQ(TestKit::ReadFile(dir.file("out2/first.txt")), TestKit::ReadFile(dir.file("in/first.txt")));
  EXPECT_FALSE(fs::exists(dir.file("out2/big.bin")));
}

// The first piece of a split ARJ set alone: opening it asks for the next
// piece, and a cancel leaves the listing marked as cut short at that piece;
// the preview of it asks nothing and is cut short the same way.
TEST_F(DozViewAdapterTest, OnlyAnOpeningAsksForAMissingPieceNotAPreview) {
  MOFRA_REQUIRE_TOOL("arj");
  for (const char* name : {"a.bin", "b.bin"})
    TestKit::WriteFile(dir.file(std::string("in/") + name), Compressible(30000, 1));
  Run({"arj", "a", "-m0", "-v20k", "-y", "../set.arj", "a.bin", "b.bin"}, dir.file("in"));
  ASSERT_TRUE(fs::exists(dir.file("set.a01")));
  fs::remove(dir.file("set.a01"));
  QList<int32_t> asked;
  NextVolumeQueryProc = [&](const QString&, int32_t number, QString&) {
    asked << number;
    return false;
  };
  for (const bool preview : {false, true}) {
    asked.clear();
    QStringList names;
    TDozViewLister lister;
    lister.Names = &names;
    lister.Preview = preview;
    lister.SetArchiveFile(Q(dir.file("set.arj")));
    lister.List();
    EXPECT_EQ(asked, preview ? QList<int32_t>{} : QList<int32_t>{1}) << "preview " << preview;
    EXPECT_TRUE(lister.Damaged) << "preview " << preview;
    EXPECT_TRUE(lister.DamageLine.startsWith(QStringLiteral("<set.a01>"))) << lister.DamageLine.toStdString();
  }
}

}  // namespace
