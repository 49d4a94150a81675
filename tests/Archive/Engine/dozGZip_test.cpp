// The GZIP writer: outputs pass gzip -t and decode to their sources with
// gzip and with our own extractor; output names, overwriting and moving.
#include "Exe/Archive/Engine/dozGZip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozTar.h"
#include "Exe/Archive/Engine/dozUnGZip.h"

namespace fs = std::filesystem;
using EngineTest::RunPeer;
using EngineTest::Tree;

namespace {

// Packs a few source files with TGZip and checks the outputs with the gzip and tar tools and with
// TUnGZip. Add makes a new writer for each call, so settings from one call do not carry over,
// while the error codes of its OnError event gather in errors for the whole test. The tests read
// the count that Compress returns, the error codes and the files left on disk. The engine context
// is reset before and after each test.
class GZipWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineContext();
    TestKit::WriteFile(dir.file("src/notes.txt"), EngineTest::Compressible(150000));
    TestKit::WriteFile(dir.file("src/noise.bin"), EngineTest::Noise(30000, 4));
    TestKit::WriteFile(dir.file("src/empty.txt"), "");
  }
  void TearDown() override { ResetEngineContext(); }

  int32_t Add(const std::string& archive, const std::vector<std::string>& patterns,
              const std::function<void(TGZip&)>& setup = nullptr) {
    gz = std::make_unique<TGZip>();
    gz->SetArchiveFile(dir.file(archive));
    gz->DeleteOptions = doFinal;
    std::vector<std::string> full;
    for (const std::string& pattern : patterns) full.push_back(dir.file(pattern));
    gz->SetFileSpec(full);
    gz->OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
      errors.push_back(code);
    };
    // Runs last, so a test can override what was set above or add events before Compress starts.
    if (setup) setup(*gz);
    return gz->Compress();
  }
  void ExpectGzipReads(const std::string& packed, const std::string& source) {
    RunPeer({"gzip", "-t", packed}, dir.path());
    // Compared inside EXPECT_TRUE, so a mismatch prints the name and not the whole contents.
    EXPECT_TRUE(RunPeer({"gzip", "-dc", packed}, dir.path()) == TestKit::ReadFile(dir.file(source))) << packed;
  }

  TestKit::TempDir dir;
  std::unique_ptr<TGZip> gz;
  std::vector<int32_t> errors;
};

TEST_F(GZipWriterTest, GzipTestsAndDecodesWhatWeWrite) {
  MOFRA_REQUIRE_TOOL("gzip");
  // A whole minute in the past: the engine's DOS dates keep it exactly.
  const auto sourceTime =
      std::chrono::floor<std::chrono::minutes>(fs::last_write_time(dir.file("src")) - std::chrono::hours(24 * 400));
  for (const char* name : {"notes.txt", "noise.bin", "empty.txt"}) {
    const std::string out = std::string("out/") + name + ".gz";
    fs::create_directories(dir.file("out"));
    fs::last_write_time(dir.file(std::string("src/") + name), sourceTime);
    EXPECT_EQ(Add(out, {std::string("src/") + name}), 1) << name;
    ExpectGzipReads(out, std::string("src/") + name);
    // The output takes its source's date.
    EXPECT_EQ(fs::last_write_time(dir.file(out)), sourceTime) << name;
    // The stored name travels in the header.
    EXPECT_NE(RunPeer({"gzip", "-lN", out}, dir.path()).find(name), std::string::npos) << name;
  }
  EXPECT_TRUE(errors.empty());
  const std::string empty = TestKit::ReadFile(dir.file("out/empty.txt.gz"));
  EXPECT_EQ(empty[8], 4);  // XFL of an empty file
  // An empty final deflate block, 03 00, then CRC-32 and size, four zero bytes each. The length 10
  // is given because the literal holds NULs, at which a plain string would end.
  EXPECT_EQ(empty.substr(empty.size() - 10), std::string("\x03\x00\0\0\0\0\0\0\0\0", 10));
}

TEST_F(GZipWriterTest, OurExtractorRestoresEveryOutput) {
  // The mask takes three sources and each gets its own output named after it, in the folder of the
  // given archive name: the loop below opens notes.gz, noise.gz and empty.gz.
  EXPECT_EQ(Add("all.gz", {"src/*"}), 3);
  EXPECT_TRUE(errors.empty());
  for (const char* name : {"notes", "noise", "empty"}) {
    TUnGZip g;
    g.SetArchiveFile(dir.file(std::string(name) + ".gz"));
    g.SetExtractDir(dir.file("out"));
    g.SetFileSpec({"*.*"});
    EXPECT_EQ(g.Extract(), 1) << name;
    EXPECT_EQ(g.FailedEntries(), 0) << name;
  }
  // Equal trees need the full source names back, so notes.gz has to yield notes.txt again.
  EXPECT_TRUE(Tree(dir.file("out")) == Tree(dir.file("src")));
}

TEST_F(GZipWriterTest, OutputNamesFollowTheExtensionSetting) {
  // The archive name is the source's own, yet the extension setting turns it into notes.gz or
  // notes.tx_, so the source is not written over.
  EXPECT_EQ(Add("src/notes.txt", {"src/notes.txt"}), 1);
  EXPECT_TRUE(fs::exists(dir.file("src/notes.gz")));
  EXPECT_EQ(Add("src/notes.txt", {"src/notes.txt"}, [](TGZip& g) { g.Extension = exUnderScore; }), 1);
  EXPECT_TRUE(fs::exists(dir.file("src/notes.tx_")));
}

TEST_F(GZipWriterTest, AnExistingOutputIsKeptWithoutAnAnswer) {
  TestKit::WriteFile(dir.file("out/notes.gz"), "mine");
  // No OnFileExists handler is set here, so there is nobody to ask: the output is not written and
  // the missing event is reported.
  EXPECT_EQ(Add("out/notes.gz", {"src/notes.txt"}), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out/notes.gz")), "mine");
  EXPECT_EQ(errors, std::vector<int32_t>{E_EVENT_NOT_ASSIGNED});
  // Answered "overwrite", it is replaced by the complete new file.
  EXPECT_EQ(Add("out/notes.gz", {"src/notes.txt"},
                [](TGZip& g) {
                  g.OnFileExists = [](TZipCommon&, const std::string&, TDateTime, TOverwriteMode& mode) {
                    mode = omOverwrite;
                  };
                }),
            1);
  EXPECT_NE(TestKit::ReadFile(dir.file("out/notes.gz")), "mine");
  EXPECT_EQ(Tree(dir.file("out")).size(), 1u);  // no temporary file left
}

TEST_F(GZipWriterTest, MoveDeletesTheSourceOnlyAfterItsFileIsWritten) {
  MOFRA_REQUIRE_TOOL("gzip");
  // Read first, as the source is gone once the move succeeds.
  const std::string before = TestKit::ReadFile(dir.file("src/noise.bin"));
  EXPECT_EQ(Add("out/noise.gz", {"src/noise.bin"}, [](TGZip& g) { g.Switch = swMove; }), 1);
  EXPECT_FALSE(fs::exists(dir.file("src/noise.bin")));
  EXPECT_TRUE(RunPeer({"gzip", "-dc", "out/noise.gz"}, dir.path()) == before);
}

// A file that takes the name of a new output while it is packed stays as it
// is, and the output fails saying the name is taken; the source stays even
// when it was to be moved. An output that was there is replaced as ever.
TEST_F(GZipWriterTest, ANewOutputNeverReplacesAFileThatTookItsNameMeanwhile) {
  MOFRA_REQUIRE_TOOL("gzip");
  const auto takeTheName = [this](TGZip& g) {
    g.Switch = swMove;
    g.OnProgress = [this](TZipCommon&, uint8_t, uint8_t) {
      // Progress events come while Compress is at work; the first one finds no notes.gz and puts
      // one there, later ones leave it alone.
      if (!fs::exists(dir.file("notes.gz"))) TestKit::WriteFile(dir.file("notes.gz"), "someone else's");
    };
  };
  EXPECT_EQ(Add("notes.gz", {"src/notes.txt"}, takeTheName), 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("notes.gz")), "someone else's");
  EXPECT_EQ(errors, std::vector<int32_t>{E_SAME_FILE_NAME});
  EXPECT_TRUE(fs::exists(dir.file("src/notes.txt")));
  // Add does not empty the list, and the check below must see only the second call.
  errors.clear();
  // This new writer is not given swMove, so the source survives for the comparison in
  // ExpectGzipReads.
  EXPECT_EQ(Add("notes.gz", {"src/notes.txt"}, [](TGZip& g) { g.ConfirmOverwrites = false; }), 1);
  EXPECT_TRUE(errors.empty());
  ExpectGzipReads("notes.gz", "src/notes.txt");
}

TEST_F(GZipWriterTest, DeleteIsRefused) {
  EXPECT_EQ(Add("x.gz", {"src/notes.txt"}, [](TGZip& g) { g.Switch = swDelete; }), 0);
  EXPECT_EQ(errors, std::vector<int32_t>{E_UNSUPPORTED_ARCHIVE});
}

TEST_F(GZipWriterTest, TarThenGzipMakesATgzThatTarReadsAndWeUnpack) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::WriteFile(dir.file("src/sub/deep.txt"), "deep");
  TTar tar;
  tar.SetArchiveFile(dir.file("work/site.tar"));
  tar.SetTempDir(dir.path());
  tar.SetFileSpec({dir.file("src/*")});
  tar.StoreEmptySubDirs = true;
  // Three files from SetUp and sub/deep.txt.
  ASSERT_EQ(tar.Compress(), 4);
  EXPECT_EQ(Add("site.tgz", {"work/site.tar"}, [](TGZip& g) { g.SetDefaultExt(".tgz"); }), 1);
  const std::string listing = RunPeer({"tar", "-tzf", "site.tgz"}, dir.path());
  EXPECT_NE(listing.find("sub/deep.txt"), std::string::npos) << listing;
  TUnGZip g;
  g.SetArchiveFile(dir.file("site.tgz"));
  g.SetExtractDir(dir.file("out"));
  g.SetFileSpec({"*.*"});
  g.CreateStoredDirs = true;
  // Answering true makes Extract go on into the tar, which is why it returns the four files inside
  // and not 1 for site.tar. The tree comparison needs sub/ back, hence CreateStoredDirs.
  g.OnNestedTarFile = [](TZipCommon&, const std::string& name, bool& doUnTar) {
    EXPECT_EQ(ExtractName(name), "site.tar");
    doUnTar = true;
  };
  EXPECT_EQ(g.Extract(), 4);
  EXPECT_TRUE(Tree(dir.file("out")) == Tree(dir.file("src")));
}

}  // namespace
