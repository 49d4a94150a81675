// The self-extractor class of the engine adapter: which archives it takes,
// the target name it asks for or makes up, and the program it writes (the
// stub the program carries, then the archive with its offsets moved), as
// unzip reads it. The ZIP writer's ".exe" targets get the same stub.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "../Engine/EngineTestArchives.h"
#include "Exe/Archive/Engine/ArchiveClass_Dozview10.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "NotificationsGuard.h"
#include "Platform/ElfImage.h"
#include "TestKit/TestKit.h"

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

class DozViewSfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterHandlers();
    ResetEngineContext();
    TestKit::WriteFile(dir.file("in/text.txt"), EngineTest::Compressible(50000, 1));
    TestKit::WriteFile(dir.file("in/sub/more.txt"), "more");
  }
  void TearDown() override {
    ResetHandlerRegistries();
    ResetEngineContext();
  }
  void MakeZip(const std::string& name) { EngineTest::RunPeer({"zip", "-qr", "../" + name, "."}, dir.file("in")); }
  // unzip tests the file without a word beyond its verdict.
  void ExpectUnzipReadsSilently(const std::string& name) {
    const TestKit::ToolResult tested = TestKit::RunTool({"unzip", "-tq", name}, dir.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_EQ(tested.output.find("warning"), std::string::npos) << tested.output;
  }
  // The file starts with the stub the program carries.
  void ExpectStubInFront(const std::string& name) {
    ASSERT_GT(GetSfxStubSize(), 0);
    const std::optional<uint64_t> image = Platform::ElfImageSize(dir.file(name));
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, static_cast<uint64_t>(GetSfxStubSize()));
  }

  TNotificationsGuard notifications;
  TestKit::TempDir dir;
};

TEST_F(DozViewSfxTest, TakesPlainZipArchivesOnly) {
  MOFRA_REQUIRE_TOOL("zip");
  MakeZip("a.zip");
  fs::copy_file(dir.file("a.zip"), dir.file("a.jar"));
  EXPECT_TRUE(TDozViewSFX::CanMakeSFX(Q(dir.file("a.zip"))));
  EXPECT_FALSE(TDozViewSFX::CanMakeSFX(Q(dir.file("a.jar"))));
  EXPECT_FALSE(TDozViewSFX::CanMakeSFX(Q(dir.file("missing.zip"))));
  auto sfx = FindSFXClass(Q(dir.file("a.zip")))->Create();
  sfx->MakeSFXFiles({Q(dir.file("a.zip"))});
  ASSERT_TRUE(fs::exists(dir.file("a.exe")));
  // A self-extractor is no archive to make one of.
  EXPECT_FALSE(TDozViewSFX::CanMakeSFX(Q(dir.file("a.exe"))));
  EXPECT_EQ(FindSFXClass(Q(dir.file("a.exe"))), nullptr);
}

TEST_F(DozViewSfxTest, MakeSfxAsksForTheTargetAndGivesItTheExeExtension) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MakeZip("a.zip");
  TDozViewSFX sfx;
  // Nobody to ask: nothing is written.
  sfx.MakeSFX(Q(dir.file("a.zip")), QString());
  EXPECT_FALSE(fs::exists(dir.file("a.exe")));

  TestKit::WriteFile(dir.file("out/setup.exe"), "an older file");
  QString proposed;
  SaveFileQueryProc = [&](const QString& filter, QString& name) {
    EXPECT_EQ(filter, QStringLiteral("*.exe (*.exe)"));
    proposed = name;
    name = Q(dir.file("out/setup.bin"));
    return true;
  };
  sfx.MakeSFX(Q(dir.file("a.zip")), QString());
  EXPECT_EQ(proposed, Q(dir.file("a.exe")));
  EXPECT_FALSE(fs::exists(dir.file("out/setup.bin")));
  ExpectStubInFront("out/setup.exe");
  ExpectUnzipReadsSilently("out/setup.exe");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("out/setup.exe").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  EXPECT_TRUE(ErrorList().IsEmpty());
}

TEST_F(DozViewSfxTest, MakeSfxFilesAvoidsExistingNames) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MakeZip("a.zip");
  MakeZip("b.zip");
  TestKit::WriteFile(dir.file("a.exe"), "not ours");
  fs::create_directories(dir.file("a (2).exe"));
  EXPECT_EQ(TDozViewSFX::MakeSfxTargetName(Q(dir.file("a.zip"))), Q(dir.file("a (3).exe")));
  TDozViewSFX sfx;
  sfx.MakeSFXFiles({Q(dir.file("a.zip")), Q(dir.file("b.zip"))});
  EXPECT_EQ(TestKit::ReadFile(dir.file("a.exe")), "not ours");
  ExpectUnzipReadsSilently("a (3).exe");
  ExpectUnzipReadsSilently("b.exe");
}

TEST_F(DozViewSfxTest, AMissingArchiveReachesTheErrorWindow) {
  TDozViewSFX sfx;
  sfx.MakeSFXFiles({Q(dir.file("gone.zip"))});
  EXPECT_FALSE(fs::exists(dir.file("gone.exe")));
  EXPECT_FALSE(ErrorList().IsEmpty());
}

// The ZIP writer's compressor over the input folder, for the target name.
std::unique_ptr<TCompressor> ExeCompressor(const TestKit::TempDir& dir, const std::string& target,
                                           const QStringList& files) {
  const TCompressorClass* cls = FindCompressorClass(Q(dir.file(target)));
  EXPECT_NE(cls, nullptr);
  if (cls == nullptr) return nullptr;
  auto compressor = cls->Create();
  compressor->ArchiveFile = Q(dir.file(target));
  compressor->RootPath = Q(dir.file("in"));
  for (const QString& file : files) compressor->Files << Q(dir.file("in/")) + file;
  compressor->Level = 2;
  compressor->Prepare();
  return compressor;
}

TEST_F(DozViewSfxTest, TheZipWriterPutsTheSameStubInFrontOfExeTargetsOnce) {
  MOFRA_REQUIRE_TOOL("unzip");
  ExeCompressor(dir, "new.exe", {QStringLiteral("text.txt")})->Compress();
  ExpectStubInFront("new.exe");
  ExpectUnzipReadsSilently("new.exe");

  // Adding to it and deleting from it keep one stub and offsets that count
  // from the start of the file.
  TestKit::WriteFile(dir.file("in/added.txt"), "added");
  ExeCompressor(dir, "new.exe", {QStringLiteral("added.txt"), QStringLiteral("sub")})->Compress();
  ExpectStubInFront("new.exe");
  ExpectUnzipReadsSilently("new.exe");
  EXPECT_LT(fs::file_size(dir.file("new.exe")), 2u * static_cast<uint64_t>(GetSfxStubSize()));
  const TestKit::ToolResult listed = TestKit::RunTool({"unzip", "-Z1", "new.exe"}, dir.path());
  EXPECT_EQ(listed.output, "text.txt\nadded.txt\nsub/more.txt\n");

  auto deleter = ExeCompressor(dir, "new.exe", {});
  deleter->Files = {QStringLiteral("text.txt")};
  deleter->Delete();
  ExpectStubInFront("new.exe");
  ExpectUnzipReadsSilently("new.exe");

  // A cancelled run leaves the file as it was: its offsets are not moved again.
  const std::string before = TestKit::ReadFile(dir.file("new.exe"));
  ExchangeQueryProc = [](const QString&, const QString&, const TSystemImageList*, int64_t, TDateTime, int64_t,
                         TDateTime) { return int32_t{mrCancel}; };
  TestKit::WriteFile(dir.file("in/added.txt"), "changed");
  auto again = ExeCompressor(dir, "new.exe", {QStringLiteral("added.txt")});
  again->ReplaceAll = false;
  again->Compress();
  EXPECT_TRUE(TestKit::ReadFile(dir.file("new.exe")) == before);
}

}  // namespace
