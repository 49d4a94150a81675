// The cabinet writer: cabinets that peers accept and extract byte for byte,
// the compression values of every method, progress and cancel while the
// cabinet is written, failures that leave the archive as it was.
#include "Exe/Archive/Engine/dozMakeCab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EngineTestArchives.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozCabinetLibrary.h"
#include "Exe/Archive/Engine/dozUnCab.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;
using EngineTest::Tree;

// Gathers what one run reported: the count Compress returned, then the codes from OnError and the
// name and success pairs from OnEnd, both in the order the calls came.
struct WriteResult {
  int32_t compressed = 0;
  std::vector<int32_t> errors;
  std::vector<std::pair<std::string, bool>> ended;
};

// The tests count on exactly these five files: 5 is the expected result of a full run, 4 of a run
// in which one source fails. A file added here changes those numbers and kSourcesWithLargeFile.
std::map<std::string, std::string> SourceFiles() {
  // big.txt is larger than the writer holds in memory: it goes through a
  // temporary file, the others do not.
  return {{"big.txt", EngineTest::Compressible(600000)},
          {"docs/noise.bin", EngineTest::Noise(50000, 3)},
          {"docs/deep/small.txt", "small\n"},
          {"empty.dat", ""},
          {"한글/문서.txt", "Korean name\n"}};
}

void WriteSources(const std::string& folder) {
  for (const auto& [name, data] : SourceFiles()) TestKit::WriteFile(folder + "/" + name, data);
}

// Runs one whole compression with a writer that lives only inside this call. Anything that keeps a
// reference to that writer, such as a message pump set in setUp, must be removed once this
// returns.
WriteResult MakeCab(const std::string& archive, const std::string& root, TCompressMethod method,
                    const std::function<void(TMakeCab&)>& setUp = {}) {
  TMakeCab cab;
  WriteResult result;
  cab.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
    result.errors.push_back(code);
  };
  cab.OnEnd = [&](TZipCommon&, const std::string& name, bool ok) { result.ended.emplace_back(name, ok); };
  cab.SetArchiveFile(archive);
  cab.SetCompressMethod(method);
  cab.SetRootDir(root);
  cab.SetFileSpec({root + "/*.*"});
  cab.RecurseDirs = true;
  // Called last, so setUp can override any setting above and can wrap the handlers already
  // installed instead of losing them.
  if (setUp) setUp(cab);
  result.compressed = cab.Compress();
  return result;
}

// The sources with one file large enough for the library to report progress
// inside it while it compresses.
constexpr size_t kSourcesWithLargeFile = 6;
// The five common sources plus one of 1,048,576 bytes make the six that kSourcesWithLargeFile
// states. The two must agree, or WriteWatch::Writing() turns true at the wrong moment or not at
// all.
void WriteSourcesWithLargeFile(const std::string& folder) {
  WriteSources(folder);
  TestKit::WriteFile(folder + "/docs/large.bin", EngineTest::Noise(1 << 20, 7));
}

// Progress reported while the cabinet is written: every file has been handed
// to the library (each has ended) and the library compresses them.
struct WriteWatch {
  // Counts every OnEnd call, successful or not.
  size_t ended = 0;
  std::vector<std::pair<uint8_t, uint8_t>> progress;  // by file, by archive
  int pumps = 0;
  // Turns true with the sixth OnEnd. Progress and pump calls from before that belong to the
  // reading of the sources and are kept out of the record.
  bool Writing() const { return ended == kSourcesWithLargeFile; }
};

// Has to run from setUp, when MakeCab has already installed its own OnEnd. The watch is held by
// reference, so it must outlive both the run and the message pump set here.
void WatchTheWrite(TMakeCab& cab, WriteWatch& watch) {
  // The capture copies the old handler before the assignment replaces it, so WriteResult::ended is
  // still filled while the watch counts.
  cab.OnEnd = [&watch, recordEnd = cab.OnEnd](TZipCommon& sender, const std::string& name, bool ok) {
    recordEnd(sender, name, ok);
    ++watch.ended;
  };
  // The pump sits in the shared engine context, not in the writer, so it stays after the run. Each
  // caller sets it back to nullptr before its watch goes out of scope.
  EngineContext().MessagePump = [&watch] { watch.pumps += watch.Writing() ? 1 : 0; };
}

class CabWriter : public ::testing::TestWithParam<TCompressMethod> {};

TEST_P(CabWriter, PeersTestListAndExtractTheCabinetByteForByte) {
  MOFRA_REQUIRE_TOOL("cabextract");
  MOFRA_REQUIRE_TOOL("gcab");
  TestKit::TempDir dir;
  WriteSources(dir.file("src"));
  const WriteResult written = MakeCab(dir.file("new.cab"), dir.file("src"), GetParam());
  // Stops the test here, since all later steps read the cabinet this run should have produced.
  ASSERT_EQ(written.compressed, 5);
  EXPECT_TRUE(written.errors.empty());

  const TestKit::ToolResult tested = TestKit::RunTool({"cabextract", "-t", dir.file("new.cab")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_NE(tested.output.find("All done, no errors"), std::string::npos) << tested.output;

  const TestKit::ToolResult listed = TestKit::RunTool({"gcab", "-l", dir.file("new.cab")});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  // Entries are stored with their path below the root and with backslashes, although the sources
  // were written with forward slashes.
  EXPECT_NE(listed.output.find("docs\\deep\\small.txt"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("한글\\문서.txt"), std::string::npos) << listed.output;

  EngineTest::RunPeer({"cabextract", "-q", "-d", dir.file("peer"), dir.file("new.cab")}, dir.path());
  EXPECT_TRUE(Tree(dir.file("peer")) == Tree(dir.file("src")));

  TUnCab ours;
  ours.SetArchiveFile(dir.file("new.cab"));
  ours.SetExtractDir(dir.file("ours"));
  // Our own reader must agree with the peers, and the empty file counts as an extracted entry too.
  EXPECT_EQ(ours.Extract(), 5);
  EXPECT_EQ(ours.FailedEntries(), 0);
  EXPECT_TRUE(Tree(dir.file("ours")) == Tree(dir.file("src")));
  // The dates travel with the files (DOS times count in steps of 2 seconds).
  const auto drift = fs::last_write_time(dir.file("ours/big.txt")) - fs::last_write_time(dir.file("src/big.txt"));
  // The drift can have either sign. A time of 12:00:03.9 stored as 12:00:02 is 1.9 seconds off,
  // and one rounded up stays within the same bound.
  EXPECT_LE(std::chrono::abs(drift), std::chrono::seconds(2));
}

// The name generator tells only cmStore apart. A third method added here would also be called
// MsZip, and test names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(StoreAndMsZip, CabWriter, ::testing::Values(cmStore, cmMsZip),
                         [](const auto& info) { return info.param == cmStore ? "Store" : "MsZip"; });

TEST(CabWriterProgress, WritingTheCabinetMovesTheBarsFileByFileAndHandlesEvents) {
  MOFRA_REQUIRE_TOOL("cabextract");
  TestKit::TempDir dir;
  WriteSourcesWithLargeFile(dir.file("src"));
  WriteWatch watch;
  const WriteResult written = MakeCab(dir.file("new.cab"), dir.file("src"), cmMsZip, [&](TMakeCab& cab) {
    WatchTheWrite(cab, watch);
    cab.OnProgress = [&](TZipCommon&, uint8_t byFile, uint8_t byArchive) {
      // Reports made while the sources are still being read are skipped, so the checks below see
      // the writing phase alone.
      if (watch.Writing()) watch.progress.emplace_back(byFile, byArchive);
    };
  });
  EngineContext().MessagePump = nullptr;
  ASSERT_EQ(written.compressed, static_cast<int32_t>(kSourcesWithLargeFile));

  // More reports than files means that at least one file was reported more than once. The
  // assertion also guards front() and back() below against an empty list.
  ASSERT_GT(watch.progress.size(), kSourcesWithLargeFile);
  // The archive bar must not be full already when the library starts to compress; it reaches 100
  // with the last report.
  EXPECT_LT(watch.progress.front().second, 100);
  EXPECT_EQ(watch.progress.back().second, 100);
  // The archive bar may stand still between two reports but must not go back.
  for (size_t i = 1; i < watch.progress.size(); ++i)
    EXPECT_LE(watch.progress[i - 1].second, watch.progress[i].second) << i;
  EXPECT_TRUE(std::any_of(watch.progress.begin(), watch.progress.end(),
                          [](const auto& report) { return report.first > 0 && report.first < 100; }))
      << "progress inside the large file";
  EXPECT_GT(watch.pumps, 1);

  const TestKit::ToolResult tested = TestKit::RunTool({"cabextract", "-t", dir.file("new.cab")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_NE(tested.output.find("All done, no errors"), std::string::npos) << tested.output;
}

TEST(CabWriterSettings, LevelsAreKeptInRangeAndCompressionValuesFollowTheMethod) {
  TMakeCab cab;
  EXPECT_EQ(cab.CompressMethod(), cmMsZip);
  EXPECT_EQ(cab.DefaultExt(), ".cab");
  // Values outside the range move to its nearer end: LZX level 30 becomes 21 and 10 becomes 15,
  // while Quantum memory 5 becomes 10 and Quantum level 9 becomes 7.
  cab.SetLzxLevel(30);
  EXPECT_EQ(cab.LzxLevel(), 21);
  cab.SetLzxLevel(10);
  EXPECT_EQ(cab.LzxLevel(), 15);
  cab.SetQuantumMemory(5);
  EXPECT_EQ(cab.QuantumMemory(), 10);
  cab.SetQuantumLevel(9);
  EXPECT_EQ(cab.QuantumLevel(), 7);

  struct Case {
    TCompressMethod method;
    TCOMP value;
    const char* text;
  };
  cab.SetLzxLevel(18);
  cab.SetQuantumMemory(21);
  cab.SetQuantumLevel(7);
  // Supplies the low bits of the Quantum value tested below, which is why that value ends in 3.
  cab.QuantumType = ctLzx;
  // The level sits in the second byte: LZX level 18 gives 18 * 256 + 3 = 0x1203. Quantum adds its
  // level in bits 4 to 7: 5376 + 112 + 3 = 5491, or 0x1573.
  for (const Case& c : {Case{cmStore, 0, "Stored"}, Case{cmMsZip, 1, "MsZIP"}, Case{cmLzx, 0x1203, "Lzx"},
                        Case{cmQuantum, 21 * 256 + 7 * 16 + 3, "Quantum"}}) {
    cab.SetCompressMethod(c.method);
    EXPECT_EQ(cab.CompressionType(), c.value) << c.text;
    EXPECT_EQ(cab.MethodText(), c.text);
  }
  // A method that cabinets do not have is ignored, so the last one set by the loop, cmQuantum,
  // stays. The archive type below is just as fixed.
  cab.SetCompressMethod(cmDeflate);
  EXPECT_EQ(cab.CompressMethod(), cmQuantum);
  cab.SetArcType(atZip);
  EXPECT_EQ(cab.ArcType(), atCab);
}

// LZX is refused by the library; "Quantum" hands over the compression its
// type names in the low bits, so with MSZIP there it writes an MSZIP cabinet.
TEST(CabWriterFailures, MethodsTheLibraryCannotWriteFailEveryEntryAndLeaveNoArchive) {
  struct Case {
    TCompressMethod method;
    TCompressionType quantumType;
    bool written;
  };
  for (const Case& c : {Case{cmLzx, ctMsZip, false}, Case{cmQuantum, ctLzx, false}, Case{cmQuantum, ctMsZip, true},
                        Case{cmQuantum, ctStore, true}}) {
    TestKit::TempDir dir;
    WriteSources(dir.file("src"));
    const WriteResult written = MakeCab(dir.file("x.cab"), dir.file("src"), c.method,
                                        [&](TMakeCab& cab) { cab.QuantumType = c.quantumType; });
    const std::string label = std::to_string(c.method) + "/" + std::to_string(c.quantumType);
    EXPECT_EQ(fs::exists(dir.file("x.cab")), c.written) << label;
    if (c.written) {
      EXPECT_EQ(written.compressed, 5) << label;
      EXPECT_TRUE(written.errors.empty()) << label;
      continue;
    }
    EXPECT_EQ(written.compressed, 0) << label;
    // Guards front() below. Only the first code is pinned; the run may report more after it.
    ASSERT_FALSE(written.errors.empty()) << label;
    EXPECT_EQ(written.errors.front(), E_UNSUPPORTED_METHOD) << label;
    for (const auto& [name, ok] : written.ended) EXPECT_FALSE(ok) << name;
  }
}

TEST(CabWriterFailures, ExistingCabinetIsReplacedByTheNewFilesOnly) {
  MOFRA_REQUIRE_TOOL("gcab");
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("old/keep.txt"), "old entry");
  EngineTest::RunPeer({"gcab", "-c", "-z", dir.file("set.cab"), "keep.txt"}, dir.file("old"));
  WriteSources(dir.file("src"));
  ASSERT_EQ(MakeCab(dir.file("set.cab"), dir.file("src"), cmMsZip).compressed, 5);
  TUnCab ours;
  ours.SetArchiveFile(dir.file("set.cab"));
  ours.SetExtractDir(dir.file("out"));
  ours.Extract();
  // Equal trees prove both halves: the new files are all there, and keep.txt from the old cabinet
  // is gone.
  EXPECT_TRUE(Tree(dir.file("out")) == Tree(dir.file("src")));
}

TEST(CabWriterFailures, WithoutTheLibraryTheArchiveIsLeftAsItWas) {
  TestKit::TempDir dir;
  WriteSources(dir.file("src"));
  TestKit::WriteFile(dir.file("kept.cab"), "not touched");
  // This flag is shared by the whole process. It is restored right after the run, before any
  // check, so that later tests find the library again.
  EngineContext().CabinetLibraryPresent = false;
  const WriteResult written = MakeCab(dir.file("kept.cab"), dir.file("src"), cmMsZip);
  EngineContext().CabinetLibraryPresent = true;
  EXPECT_EQ(written.compressed, 0);
  // One error for the whole run, not one for each of the five sources.
  EXPECT_EQ(written.errors, std::vector<int32_t>{25261});
  EXPECT_EQ(TestKit::ReadFile(dir.file("kept.cab")), "not touched");
}

TEST(CabWriterFailures, CancelledRunKeepsTheOldArchive) {
  TestKit::TempDir dir;
  WriteSources(dir.file("src"));
  TestKit::WriteFile(dir.file("kept.cab"), "old cabinet");
  const WriteResult written = MakeCab(dir.file("kept.cab"), dir.file("src"), cmMsZip, [](TMakeCab& cab) {
    // Cancels at the very first report, wherever the run stands then. The test below covers a
    // cancel during the write itself.
    cab.OnProgress = [](TZipCommon& sender, uint8_t, uint8_t) { sender.SetCancel(true); };
  });
  EXPECT_EQ(written.compressed, 0);
  EXPECT_EQ(TestKit::ReadFile(dir.file("kept.cab")), "old cabinet");
}

// Cancel pressed while the library compresses (a file partly done) stops the
// write at once: the run ends cancelled with nothing more reported, no
// cabinet is put in place, an existing one keeps its bytes and no temporary
// file is left.
TEST(CabWriterFailures, CancelWhileTheCabinetIsWrittenStopsItAndLeavesNoCabinet) {
  for (const bool existing : {false, true}) {
    TestKit::TempDir dir;
    WriteSourcesWithLargeFile(dir.file("src"));
    fs::create_directories(dir.file("tmp"));
    if (existing) TestKit::WriteFile(dir.file("set.cab"), "old cabinet");
    WriteWatch watch;
    bool cancelled = false;
    int reportsAfterCancel = 0;
    const WriteResult written = MakeCab(dir.file("set.cab"), dir.file("src"), cmMsZip, [&](TMakeCab& cab) {
      WatchTheWrite(cab, watch);
      cab.SetTempDir(dir.file("tmp"));
      cab.OnProgress = [&](TZipCommon& sender, uint8_t byFile, uint8_t) {
        // Must come before the early return, which leaves once cancelled is set; placed after it,
        // late reports would go uncounted.
        if (cancelled) ++reportsAfterCancel;
        // A file value strictly between 0 and 100 during the write means the library is in the
        // middle of a file, the state this test needs.
        if (!watch.Writing() || cancelled || byFile == 0 || byFile == 100) return;
        sender.SetCancel(true);
        cancelled = true;
      };
    });
    EngineContext().MessagePump = nullptr;
    const std::string label = existing ? "existing cabinet" : "new cabinet";
    // Without a cancel that really happened, the checks below would say nothing about one.
    ASSERT_TRUE(cancelled) << label;
    EXPECT_EQ(written.compressed, 0) << label;
    EXPECT_EQ(written.errors, std::vector<int32_t>{E_USER_CANCELLED}) << label;
    EXPECT_EQ(reportsAfterCancel, 0) << label;
    if (existing)
      EXPECT_EQ(TestKit::ReadFile(dir.file("set.cab")), "old cabinet");
    else
      EXPECT_FALSE(fs::exists(dir.file("set.cab")));
    EXPECT_TRUE(fs::is_empty(dir.file("tmp"))) << label;
    // The folder holds src and tmp, plus set.cab if it existed before: 2 or 3 entries. A temporary
    // file left beside the archive would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), existing ? 3 : 2) << label;
  }
}

TEST(CabWriterFailures, UnreadableSourceIsReportedAndTheOthersAreWritten) {
  MOFRA_REQUIRE_TOOL("cabextract");
  TestKit::TempDir dir;
  WriteSources(dir.file("src"));
  // Removing the permissions does not stop root from reading the file, so the run below takes
  // place as an ordinary user.
  fs::permissions(dir.file("src/empty.dat"), fs::perms::none);
  // That user must be able to create part.cab in this folder.
  fs::permissions(dir.path(), fs::perms::all);
  // Loaded before the user changes: that user may not reach the build folder
  // the library lies in, and the step inherits what is loaded.
  ASSERT_TRUE(CabinetLibraryLoaded());
  const bool ran = TestKit::RunAsOrdinaryUser(
      [&] {
        const WriteResult written = MakeCab(dir.file("part.cab"), dir.file("src"), cmMsZip);
        EXPECT_EQ(written.compressed, 4);
        EXPECT_NE(std::find(written.errors.begin(), written.errors.end(), E_CANNOT_OPEN), written.errors.end());
      },
      {dir.path(), dir.file("src"), dir.file("src/docs"), dir.file("src/docs/deep"), dir.file("src/big.txt"),
       dir.file("src/docs/noise.bin"), dir.file("src/docs/deep/small.txt"), dir.file("src/empty.dat"),
       dir.file("src/한글"), dir.file("src/한글/문서.txt")});
  EXPECT_TRUE(ran);
  const TestKit::ToolResult listed = TestKit::RunTool({"cabextract", "-l", dir.file("part.cab")});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_EQ(listed.output.find("empty.dat"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("noise.bin"), std::string::npos) << listed.output;
}

// A file cut short by another program while the library reads it is not put
// in the cabinet as the piece read so far: it fails as unreadable, and the
// others are written whole.
TEST(CabWriterFailures, ASourceCutWhileItIsReadFailsAndTheOthersAreWritten) {
  MOFRA_REQUIRE_TOOL("cabextract");
  TestKit::TempDir dir;
  WriteSources(dir.file("src"));
  bool cut = false;
  const WriteResult written = MakeCab(dir.file("cut.cab"), dir.file("src"), cmMsZip, [&](TMakeCab& cab) {
    // The pump holds a reference to the writer inside MakeCab, so it is cleared as soon as that
    // call returns.
    EngineContext().MessagePump = [&] {
      // Cuts once, and only while big.txt is the current file, shrinking it from 600000 to 10000
      // bytes.
      if (cut || !cab.CurrentFileName.ends_with("big.txt")) return;
      fs::resize_file(dir.file("src/big.txt"), 10000);
      cut = true;
    };
  });
  EngineContext().MessagePump = nullptr;
  ASSERT_TRUE(cut);
  EXPECT_EQ(written.compressed, 4);
  EXPECT_EQ(written.errors, std::vector<int32_t>{E_READ_ERROR});
  // OnEnd reports the full source path, not the name stored in the cabinet.
  EXPECT_NE(std::find(written.ended.begin(), written.ended.end(), std::pair{dir.file("src/big.txt"), false}),
            written.ended.end());
  const TestKit::ToolResult tested = TestKit::RunTool({"cabextract", "-t", dir.file("cut.cab")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EngineTest::RunPeer({"cabextract", "-q", "-d", dir.file("peer"), dir.file("cut.cab")}, dir.path());
  // The cut file must be missing from the cabinet, so it is taken out of the sources before the
  // trees are compared.
  fs::remove(dir.file("src/big.txt"));
  EXPECT_TRUE(Tree(dir.file("peer")) == Tree(dir.file("src")));
}

}  // namespace
