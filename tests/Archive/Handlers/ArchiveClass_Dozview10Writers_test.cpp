// The compressor and comment classes of the engine adapter: which targets
// they take, the replace question and its answers, the comment given to a
// new archive, and the comment bytes as Python reads them.
#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

#include "../Engine/EngineTestArchives.h"
#include "Exe/Archive/Engine/ArchiveClass_Dozview10.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "NotificationsGuard.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

class DozViewWritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterHandlers();
    ResetEngineContext();
    TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(20000, 1));
    TestKit::WriteFile(dir.file("in/sub/more.txt"), "more");
  }
  void TearDown() override {
    ResetHandlerRegistries();
    ResetEngineContext();
  }
  void Python(const std::string& script) {
    const TestKit::ToolResult result = TestKit::RunTool({"python3", "-c", script}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  // A compressor of the class the name selects, over the input folder.
  std::unique_ptr<TCompressor> Compressor(const std::string& archive, const QStringList& files) {
    const TCompressorClass* cls = FindCompressorClass(Q(dir.file(archive)));
    EXPECT_NE(cls, nullptr) << archive;
    if (cls == nullptr) return nullptr;
    auto compressor = cls->Create();
    compressor->ArchiveFile = Q(dir.file(archive));
    compressor->RootPath = Q(dir.file("in"));
    for (const QString& file : files) compressor->Files << Q(dir.file("in/")) + file;
    compressor->Level = 2;
    return compressor;
  }

  TNotificationsGuard notifications;
  TestKit::TempDir dir;
};

TEST_F(DozViewWritersTest, TargetsAreTakenByTheWriterTable) {
  struct TCase {
    const char* Name;
    bool Compress;
    bool Modify;
  };
  // New names: an extension of the table, or a leading part of one.
  for (const TCase& c : {TCase{"new.zip", true, false}, TCase{"new.JAR", true, false}, TCase{"new.exe", true, false},
                         TCase{"new.tar", true, false}, TCase{"new.lzh", true, false}, TCase{"new.zoo", true, false},
                         TCase{"new.z", true, false}, TCase{"new.iso", false, false}, TCase{"new.7z", false, false},
                         TCase{"new.gz", false, false}}) {
    EXPECT_EQ(TDozViewCompressor::CanCompress(Q(dir.file(c.Name))), c.Compress) << c.Name;
    EXPECT_EQ(TDozViewCompressor::CanModify(Q(dir.file(c.Name))), c.Modify) << c.Name;
  }
  EXPECT_TRUE(TTGZCompressor::CanCompress(Q(dir.file("new.TGZ"))));
  EXPECT_FALSE(TTGZCompressor::CanCompress(Q(dir.file("new.tar.gz"))));
  EXPECT_FALSE(TTGZCompressor::CanModify(Q(dir.file("new.tgz"))));

  // Existing files: by their type, whatever the name.
  auto zip = Compressor("made.zip", {QStringLiteral("text.txt")});
  zip->Compress();
  fs::copy_file(dir.file("made.zip"), dir.file("zip-named.tar"));
  EXPECT_TRUE(TDozViewCompressor::CanModify(Q(dir.file("made.zip"))));
  EXPECT_TRUE(TDozViewCompressor::CanModify(Q(dir.file("zip-named.tar"))));
  // TAR and BH are written only afresh.
  for (const char* name : {"made.tar", "made.bh"}) {
    auto written = Compressor(name, {QStringLiteral("text.txt")});
    written->Compress();
    EXPECT_TRUE(TDozViewCompressor::CanCompress(Q(dir.file(name)))) << name;
    EXPECT_FALSE(TDozViewCompressor::CanModify(Q(dir.file(name)))) << name;
  }
  EXPECT_TRUE(TDozViewComment::CanComment(Q(dir.file("made.zip"))));
  EXPECT_FALSE(TDozViewComment::CanComment(Q(dir.file("made.tar"))));
  EXPECT_FALSE(TDozViewComment::CanComment(Q(dir.file("missing.zip"))));
}

// An existing archive is taken by its type where its name selects no writer:
// a ZIP named "x.dat" gets its files (the ZIP writer reads and adds to it),
// a GZIP file holds one file and no writer adds to it (under a ".zip" name
// the ZIP writer may write one afresh), and a ".tgz", ".iso" or ".rar" name
// is left to the compressor of its own, whatever the file holds now.
TEST_F(DozViewWritersTest, AnExistingArchiveWhoseNameSelectsNoWriterIsTakenByItsType) {
  for (const char* tool : {"zip", "unzip", "gzip", "tar"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("old/old.txt"), "old\n");
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", "../zip.dat", "old.txt"}, dir.file("old")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"tar", "-czf", "../gzip.tgz", "old.txt"}, dir.file("old")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"gzip", "-k", "old.txt"}, dir.file("old")).exitCode, 0);
  fs::copy_file(dir.file("old/old.txt.gz"), dir.file("gzip.gz"));
  for (const char* name : {"zip.tgz", "zip.iso", "zip.rar"}) fs::copy_file(dir.file("zip.dat"), dir.file(name));
  fs::copy_file(dir.file("gzip.gz"), dir.file("gzip.zip"));
  const TCompressorClass* tgzClass = CompressorClassOf<TTGZCompressor>();
  const struct {
    const char* Name;
    bool Compress;
    bool Modify;
    bool TakenByTgz;
  } cases[] = {{"zip.dat", true, true, false},   {"gzip.tgz", false, false, true}, {"gzip.gz", false, false, false},
               {"gzip.zip", true, false, false}, {"zip.tgz", false, true, true},   {"zip.iso", false, true, false},
               {"zip.rar", false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TDozViewCompressor::CanCompress(Q(dir.file(c.Name))), c.Compress);
    EXPECT_EQ(TDozViewCompressor::CanModify(Q(dir.file(c.Name))), c.Modify);
    EXPECT_EQ(FindCompressorClass(Q(dir.file(c.Name))) == tgzClass, c.TakenByTgz);
  }
  EXPECT_EQ(FindCompressorClass(Q(dir.file("gzip.gz"))), nullptr);

  auto added = Compressor("zip.dat", {QStringLiteral("text.txt"), QStringLiteral("sub")});
  added->Prepare();
  added->Compress();
  EXPECT_TRUE(ErrorList().IsEmpty());
  const TestKit::ToolResult listed = TestKit::RunTool({"unzip", "-Z1", "zip.dat"}, dir.path());
  EXPECT_EQ(listed.output, "old.txt\ntext.txt\nsub/more.txt\n");
  ASSERT_EQ(TestKit::RunTool({"unzip", "-q", "zip.dat", "-d", "check"}, dir.path()).exitCode, 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("check/old.txt")), "old\n");
  EXPECT_TRUE(TestKit::ReadFile(dir.file("check/text.txt")) == TestKit::ReadFile(dir.file("in/text.txt")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("check/sub/more.txt")), "more");
}

// No writer makes ZOO archives: the run writes nothing and says so, rather
// than ending as if it had worked.
TEST_F(DozViewWritersTest, AZooTargetWritesNothingAndSaysSo) {
  auto compressor = Compressor("new.zoo", {QStringLiteral("text.txt")});
  compressor->Compress();
  EXPECT_FALSE(fs::exists(dir.file("new.zoo")));
  EXPECT_TRUE(ErrorList().Lines().contains(QStringLiteral("<new.zoo>\t이 형식의 압축 파일은 만들 수 없습니다.")))
      << ErrorList().Lines().join(u'\n').toStdString();
}

TEST_F(DozViewWritersTest, TheReplaceQuestionDecidesAndItsCancelKeepsTheArchive) {
  auto first = Compressor("r.zip", {QStringLiteral("text.txt"), QStringLiteral("sub")});
  first->Prepare();
  first->Compress();
  const std::string before = TestKit::ReadFile(dir.file("r.zip"));
  TestKit::WriteFile(dir.file("in/text.txt"), "new body");

  int asked = 0;
  int32_t answer = mrCancel;
  QString askedName;
  ExchangeQueryProc = [&](const QString& message, const QString& fileName, const TSystemImageList*, int64_t, TDateTime,
                          int64_t newSize, TDateTime) {
    ++asked;
    askedName = fileName;
    EXPECT_EQ(message, QStringLiteral("이 압축 파일 안에 이미 '%s' 파일이 있습니다."));
    EXPECT_EQ(newSize, 8);
    return answer;
  };
  auto cancelled = Compressor("r.zip", {QStringLiteral("text.txt")});
  cancelled->Compress();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(askedName.endsWith(QStringLiteral("in/text.txt"))) << askedName.toStdString();
  EXPECT_EQ(TestKit::ReadFile(dir.file("r.zip")), before);

  answer = mrNo;
  Compressor("r.zip", {QStringLiteral("text.txt")})->Compress();
  Python(R"(
import zipfile
assert zipfile.ZipFile("r.zip").read("text.txt") != b"new body"
)");
  answer = mrYes;
  Compressor("r.zip", {QStringLiteral("text.txt")})->Compress();
  Python(R"(
import zipfile
z = zipfile.ZipFile("r.zip")
assert z.read("text.txt") == b"new body"
assert z.testzip() is None
)");
  // The model's replace-all answers without a question.
  asked = 0;
  auto all = Compressor("r.zip", {QStringLiteral("text.txt")});
  all->ReplaceAll = true;
  all->Compress();
  EXPECT_EQ(asked, 0);
}

TEST_F(DozViewWritersTest, ANewArchiveGetsItsCommentAndCommentsReadBack) {
  auto compressor = Compressor("c.zip", {QStringLiteral("text.txt"), QStringLiteral("sub")});
  compressor->Prepare();
  compressor->Comment = QStringLiteral("만든 날");
  compressor->Compress();
  Python(R"(
import zipfile
z = zipfile.ZipFile("c.zip")
assert z.comment == "만든 날".encode("cp949") + b"\x00", z.comment
assert z.testzip() is None
)");
  TDozViewComment comment;
  comment.ArchiveFile = Q(dir.file("c.zip"));
  EXPECT_EQ(comment.GetComment(), QStringLiteral("만든 날"));
  comment.SetComment(QString());
  EXPECT_EQ(comment.GetComment(), QString());
  Python(R"(
import zipfile
assert zipfile.ZipFile("c.zip").comment == b"\x00"
)");
  // A number outside the directory changes nothing.
  const std::string before = TestKit::ReadFile(dir.file("c.zip"));
  EXPECT_TRUE(comment.SetFileComment(99, QStringLiteral("x")));
  EXPECT_EQ(TestKit::ReadFile(dir.file("c.zip")), before);
  // A file that is no ZIP archive is left alone.
  TestKit::WriteFile(dir.file("plain.zip"), "not an archive");
  comment.ArchiveFile = Q(dir.file("plain.zip"));
  EXPECT_EQ(comment.GetComment(), QString());
  comment.SetComment(QStringLiteral("x"));
  EXPECT_EQ(TestKit::ReadFile(dir.file("plain.zip")), "not an archive");
}

// Another program made an archive of the new archive's name while it was
// written: the run is refused, and the comment meant for the new archive
// does not land on the other one.
TEST_F(DozViewWritersTest, TheCommentOfARefusedNewArchiveIsNotPutOnTheArchiveThere) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string other = dir.file("c.zip");
  bool madeOther = false;
  EngineContext().RenameFile = [&](const std::string& from, const std::string& to) {
    if (madeOther) return std::rename(from.c_str(), to.c_str());
    madeOther = true;
    TestKit::RunTool({"zip", "-q", other, "more.txt"}, dir.file("in/sub"));
    errno = EEXIST;
    return -1;
  };
  auto compressor = Compressor("c.zip", {QStringLiteral("text.txt")});
  compressor->Prepare();
  compressor->Comment = QStringLiteral("만든 날");
  compressor->Compress();
  Python(R"(
import zipfile
z = zipfile.ZipFile("c.zip")
assert z.namelist() == ["more.txt"], z.namelist()
assert z.comment == b"", z.comment
)");
}

// Another run took the TAR name of a .tgz being made: that file stays, and
// no .tgz is made.
TEST_F(DozViewWritersTest, ATgzWhoseTarNameWasTakenMeanwhileLeavesTheOtherFile) {
  EngineContext().RenameFile = [&](const std::string&, const std::string& to) {
    TestKit::WriteFile(to, "another run's tar");
    errno = EEXIST;
    return -1;
  };
  auto compressor = Compressor("pack.tgz", {QStringLiteral("text.txt")});
  compressor->Prepare();
  compressor->Compress();
  EXPECT_EQ(TestKit::ReadFile(dir.file("pack.tar")), "another run's tar");
  EXPECT_FALSE(fs::exists(dir.file("pack.tgz")));
}

TEST_F(DozViewWritersTest, TgzTakesTheFirstFreeTarNameAndLeavesNoTarBehind) {
  MOFRA_REQUIRE_TOOL("tar");
  TTGZCompressor tgz;
  tgz.ArchiveFile = Q(dir.file("pack.tgz"));
  EXPECT_EQ(tgz.MakeTempTarName(), Q(dir.file("pack.tar")));
  TestKit::WriteFile(dir.file("pack.tar"), "mine");
  fs::create_directories(dir.file("pack (2).tar"));
  EXPECT_EQ(tgz.MakeTempTarName(), Q(dir.file("pack (3).tar")));

  auto compressor = Compressor("pack.tgz", {QStringLiteral("text.txt"), QStringLiteral("sub")});
  compressor->Prepare();
  compressor->Compress();
  EXPECT_EQ(TestKit::ReadFile(dir.file("pack.tar")), "mine");
  EXPECT_FALSE(fs::exists(dir.file("pack (3).tar")));
  const TestKit::ToolResult listed = TestKit::RunTool({"tar", "-tzf", "pack.tgz"}, dir.path());
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("sub/more.txt"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("text.txt"), std::string::npos) << listed.output;
}

// Files the program adds from outside the root folder (named with "..",
// or by a path elsewhere) are stored under names inside the archive: no
// leading "/" and no "." or ".." part, in every format the engine writes,
// as bsdtar lists them.
TEST_F(DozViewWritersTest, FilesFromOutsideTheRootAreStoredUnderNamesInsideTheArchive) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("outside.txt"), "outside");
  TestKit::WriteFile(dir.file("far/x.txt"), "far");
  TestKit::WriteFile(dir.file("elsewhere/y.txt"), "elsewhere");
  const std::string elsewhere = dir.file("elsewhere/y.txt");
  const std::set<std::string> expected = {"outside.txt", "text.txt", "far/x.txt", "sub/more.txt",
                                          elsewhere.substr(elsewhere.find_first_not_of('/'))};
  // Added to a folder of the archive, they stay in that folder.
  std::set<std::string> inFolder;
  for (const std::string& name : expected) inFolder.insert("docs/" + name);
  const std::tuple<const char*, QString, std::set<std::string>> cases[] = {
      {"n.zip", QString(), expected},          {"n.jar", QString(), expected}, {"n.lzh", QString(), expected},
      {"n.tar", QString(), expected},          {"n.tgz", QString(), expected}, {"n.cab", QString(), expected},
      {"docs.zip", QStringLiteral("docs\\"), inFolder}};
  for (const auto& [archive, folder, stored] : cases) {
    SCOPED_TRACE(archive);
    auto compressor = Compressor(archive, {QStringLiteral("../outside.txt"), QStringLiteral("sub/../text.txt"),
                                           QStringLiteral("./../far/x.txt"), QStringLiteral("sub/./more.txt")});
    compressor->Files << Q(elsewhere);
    compressor->TargetFolder = folder;
    compressor->Prepare();
    compressor->Compress();
    const TestKit::ToolResult listed = TestKit::RunTool({"bsdtar", "-tf", archive}, dir.path());
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::set<std::string> names;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.back() != '/') names.insert(line);
    EXPECT_EQ(names, stored);
  }
}

}  // namespace
