/*
 * Checks bzip2 support at two levels: the functions that recognise, name and decode a .bz2 file,
 * and the lister, extracter and registry that present it as an archive holding one inner file.
 * Input comes from the real bzip2 and tar programs, so the decoder is measured against an
 * independent implementation. Tests that need files work in a temporary folder of their own. The
 * query callback, the error list and the handler registries are global, so tests that call
 * RegisterHandlers end by resetting the registries.
 */
#include "Exe/Archive/ArchiveClass_Bz2.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestKit/TestKit.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "HandlerTestData.h"
#include "CancellingWindow.h"
#include "NotificationsGuard.h"

namespace fs = std::filesystem;
using namespace HandlerTestData;

namespace {

// Compresses data with the bzip2 program (block size given as -1 ... -9).
std::string Bzip2(const std::string& data, const char* level = "-9") {
  const auto run = TestKit::RunTool({"bzip2", "-c", level}, ".", data);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
  // stand in a function that returns a string.
  EXPECT_EQ(run.exitCode, 0);
  return run.output;
}

// Decodes a file of our own; answers the output, or rethrows.
std::string DecodeFile(const std::string& path, const std::function<bool(int64_t)>& onBlock = nullptr,
                       bool* finished = nullptr) {
  QFile source(QString::fromStdString(path));
  EXPECT_TRUE(source.open(QIODevice::ReadOnly));
  QBuffer output;
  output.open(QIODevice::WriteOnly);
  // When decoding throws, the exception leaves from here and *finished keeps its old value. When
  // onBlock stops the run, done is false and the bytes written so far are still returned.
  const bool done = DecodeBZ2File(source, output, onBlock);
  if (finished) *finished = done;
  return output.data().toStdString();
}

}  // namespace

TEST(BZ2Handler, RecognisesByExtensionOrSignature) {
  TestKit::TempDir dir;
  // A bzip2 stream header and block mark under a neutral name, so only the contents can identify
  // it.
  TestKit::WriteFile(dir.file("data.bin"), "BZh91AY&SY");
  TestKit::WriteFile(dir.file("x.bz2"), "anything at all");
  // The extension counts in any letter case and even for an empty file. Recognition does not
  // promise decodable data: DamagedDataRaises expects an empty file to throw.
  TestKit::WriteFile(dir.file("Y.BZ2"), "");
  // Only the first two bytes of the signature, which is not enough without the extension.
  TestKit::WriteFile(dir.file("plain.txt"), "BZ");
  fs::create_directory(dir.file("folder.bz2"));
  EXPECT_TRUE(IsBZ2File(dir.file("data.bin")));
  EXPECT_TRUE(IsBZ2File(dir.file("x.bz2")));
  EXPECT_TRUE(IsBZ2File(dir.file("Y.BZ2")));
  EXPECT_FALSE(IsBZ2File(dir.file("plain.txt")));
  // The extension alone does not suffice: a folder and a path that does not exist are both
  // refused.
  EXPECT_FALSE(IsBZ2File(dir.file("folder.bz2")));
  EXPECT_FALSE(IsBZ2File(dir.file("missing.bz2")));
}

TEST(BZ2Handler, InnerNameDropsTheLastExtension) {
  EXPECT_EQ(BZ2InnerName("/home/u/a.tar.bz2"), "a.tar");
  EXPECT_EQ(BZ2InnerName("x.bz2"), "x");
  // The dot in the folder name is left alone, and the dropped extension need not be a bzip2 one.
  EXPECT_EQ(BZ2InnerName("/d.x/data.bin"), "data");
  // Without an extension to drop, the file inside is named apart from the
  // archive itself, which extracting beside it would replace.
  EXPECT_EQ(BZ2InnerName("/d/noext"), "noext(2)");
}

// A short-named compressed TAR holds NAME.tar, in any letter case.
TEST(BZ2Handler, InnerNameOfAShortNamedTarBz2IsItsTar) {
  // The stem keeps its letter case while the new extension is lower case: C.TBZ2 gives C.tar.
  for (const auto& [archive, inner] : {std::pair<const char*, const char*>{"/home/u/a.tbz2", "a.tar"},
                                       {"b.tbz", "b.tar"},
                                       {"/d/C.TBZ2", "C.tar"},
                                       {"d.Tbz", "d.tar"}})
    EXPECT_EQ(BZ2InnerName(archive), inner) << archive;
}

TEST(BZ2Handler, DecodesWhatBzip2Wrote) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TestKit::TempDir dir;
  // At level -1 a block holds about 100,000 bytes, so 450,000 bytes make about five blocks and
  // 3,000,000 just over thirty. Empty input still gives a valid stream, one without blocks.
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"empty", ""},
      {"one byte", "x"},
      {"text over several blocks", RandomText(450000, 1)},
      {"random bytes", RandomBytes(300000, 2)},
      // enough blocks to be decoded on several threads
      {"random bytes over thirty blocks", RandomBytes(3000000, 8)},
  };
  for (const auto& [label, data] : inputs) {
    TestKit::WriteFile(dir.file("f.bz2"), Bzip2(data, "-1"));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings, which can be
    // megabytes long; the label tells which input failed.
    EXPECT_TRUE(DecodeFile(dir.file("f.bz2")) == data) << label;
  }
}

TEST(BZ2Handler, DecodesStreamAfterStreamAndIgnoresTrailingBytes) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TestKit::TempDir dir;
  const std::string a = RandomText(120000, 3), b = RandomBytes(5000, 4), c = "tail";
  // Three complete streams back to back must decode as one output of 120000 + 5000 + 4 = 125004
  // bytes, as bzip2 -dc does.
  TestKit::WriteFile(dir.file("multi.bz2"), Bzip2(a) + Bzip2(b) + Bzip2(c));
  const auto reference = TestKit::RunTool({"bzip2", "-dc", "multi.bz2"}, dir.path());
  ASSERT_EQ(reference.exitCode, 0);
  EXPECT_TRUE(DecodeFile(dir.file("multi.bz2")) == reference.output);
  EXPECT_TRUE(reference.output == a + b + c);

  // Foreign bytes are tolerated only after a complete stream; the same kind of text at the start
  // of a file raises, as DamagedDataRaises checks.
  TestKit::WriteFile(dir.file("garbage.bz2"), Bzip2(a) + "not another stream");
  EXPECT_TRUE(DecodeFile(dir.file("garbage.bz2")) == a);
}

TEST(BZ2Handler, DamagedDataRaises) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TestKit::TempDir dir;
  const std::string packed = Bzip2(RandomText(200000, 5));
  std::string damaged = packed;
  // 200,000 bytes fit in a single block at level -9, so the middle byte lies inside compressed
  // block data rather than in a header.
  damaged[damaged.size() / 2] ^= 0x55;
  TestKit::WriteFile(dir.file("damaged.bz2"), damaged);
  EXPECT_THROW(DecodeFile(dir.file("damaged.bz2")), EBZip2Error);
  // The end mark and checksum take about ten bytes, so cutting twenty also removes the end of the
  // last block. A truncated stream must raise, not pass as a shorter result.
  TestKit::WriteFile(dir.file("short.bz2"), packed.substr(0, packed.size() - 20));
  EXPECT_THROW(DecodeFile(dir.file("short.bz2")), EBZip2Error);
  TestKit::WriteFile(dir.file("text.bz2"), "this is not bzip2 data");
  EXPECT_THROW(DecodeFile(dir.file("text.bz2")), EBZip2Error);
  TestKit::WriteFile(dir.file("empty.bz2"), "");
  EXPECT_THROW(DecodeFile(dir.file("empty.bz2")), EBZip2Error);
}

TEST(BZ2Handler, StopsWhenAskedAndReportsSourcePositions) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TestKit::TempDir dir;
  const std::string data = RandomText(1000000, 6);
  TestKit::WriteFile(dir.file("big.bz2"), Bzip2(data));
  const auto packedSize = static_cast<int64_t>(fs::file_size(dir.file("big.bz2")));

  std::vector<int64_t> positions;
  bool finished = false;
  // Returning true lets decoding go on. The positions count bytes of the compressed source, so
  // they may repeat but never go back, and the last one equals the packed size.
  DecodeFile(dir.file("big.bz2"), [&](int64_t at) { positions.push_back(at); return true; }, &finished);
  EXPECT_TRUE(finished);
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(positions.back(), packedSize);

  int calls = 0;
  // The callback answers true twice and false on its third call, so at most three output blocks
  // can have been written by then.
  const std::string partial = DecodeFile(dir.file("big.bz2"), [&](int64_t) { return ++calls < 3; }, &finished);
  EXPECT_FALSE(finished);
  EXPECT_LE(partial.size(), 3u * kBZ2OutputBlock);
  // What was written before the stop must be an exact beginning of the data, without gaps or
  // reordering.
  EXPECT_TRUE(data.starts_with(partial));
}

TEST(BZ2Handler, TarBz2UnpacksToItsInnerArchive) {
  MOFRA_REQUIRE_TOOL("bzip2");
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("src/docs/a.txt"), "first file\n");
  TestKit::WriteFile(dir.file("src/b.bin"), RandomBytes(20000, 7));
  // Run inside src so that the member names are relative; the -j option makes tar compress through
  // bzip2.
  ASSERT_EQ(TestKit::RunTool({"tar", "-cjf", "../bundle.tar.bz2", "docs", "b.bin"}, dir.file("src")).exitCode, 0);

  // Given a full path, the function answers a bare file name, which is why it can be appended to
  // another folder below.
  const std::string inner = BZ2InnerName(dir.file("bundle.tar.bz2"));
  EXPECT_EQ(inner, "bundle.tar");
  TestKit::WriteFile(dir.file("out/" + inner), DecodeFile(dir.file("bundle.tar.bz2")));
  const auto listing = TestKit::RunTool({"tar", "-tf", "out/bundle.tar"}, dir.path());
  ASSERT_EQ(listing.exitCode, 0) << listing.output;
  EXPECT_NE(listing.output.find("docs/a.txt"), std::string::npos);
  EXPECT_NE(listing.output.find("b.bin"), std::string::npos);
}

// ---- the handler classes ---------------------------------------------------

namespace {

// A folder with one compressed file, a.tar.bz2, whose content is plain random text rather than a
// real tar. The member order matters: archive is initialised through dir, and the constructor body
// uses both archive and data. The constructor runs bzip2, so tests check for the tool before
// creating the fixture.
struct TBZ2Fixture {
  TestKit::TempDir dir;
  std::string data = RandomText(300000, 8);
  std::string archive = dir.file("a.tar.bz2");
  TNotificationsGuard notifications;

  TBZ2Fixture() { TestKit::WriteFile(archive, Bzip2(data)); }

  bool ExtractTo(const std::string& dest) {
    // A new extracter for each call, so repeated extractions in one test share no object state.
    TBZ2Extracter extracter;
    extracter.SetArchiveFile(QString::fromStdString(archive));
    extracter.DestPath = QString::fromStdString(dest);
    return extracter.Extract(false);
  }
};

}  // namespace

TEST(BZ2Handler, ListerOffersTheInnerFile) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TBZ2Fixture f;
  TFileList list;
  TBZ2Lister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(QString::fromStdString(f.archive));
  EXPECT_EQ(lister.List(), lrSingleFile);
  ASSERT_EQ(list.Count(), 1);
  const TFileItem& entry = *list.Items(0);
  EXPECT_EQ(entry.FullName, "a.tar");
  EXPECT_EQ(entry.Name, "a.tar");
  EXPECT_TRUE(entry.Path.isEmpty());
  // A bzip2 file does not record its unpacked length, so the entry shows 0 although the content
  // has 300,000 bytes. The packed size is that of the whole archive file.
  EXPECT_EQ(entry.Size, 0);
  EXPECT_EQ(entry.PackedSize, int64_t(fs::file_size(f.archive)));
  EXPECT_EQ(entry.Attributes, faArchive);
  EXPECT_GT(entry.DateTime, 0);
  EXPECT_EQ(lister.InnerFileName, "a.tar");

  // The lister can also fill a plain list of names; FileList is not set here, so listing must work
  // without it.
  QStringList names;
  TBZ2Lister nameLister;
  nameLister.Names = &names;
  nameLister.SetArchiveFile(QString::fromStdString(f.archive));
  EXPECT_EQ(nameLister.List(), lrSingleFile);
  EXPECT_EQ(names, QStringList{"a.tar"});
  EXPECT_EQ(nameLister.InnerFileName, "a.tar");
}

TEST(BZ2Handler, ExtracterUnpacksAndAsksBeforeReplacing) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TBZ2Fixture f;
  EXPECT_TRUE(f.ExtractTo(""));  // nothing to do
  // Neither out nor out/new exists yet, so extracting has to create the folders.
  EXPECT_TRUE(f.ExtractTo(f.dir.file("out/new")));
  EXPECT_TRUE(TestKit::ReadFile(f.dir.file("out/new/a.tar")) == f.data);

  // An existing file: only yes and yes-to-all replace it; without anyone to
  // ask it stays.
  TestKit::WriteFile(f.dir.file("keep/a.tar"), "mine");
  EXPECT_FALSE(f.ExtractTo(f.dir.file("keep")));
  QStringList asked;
  // The order matters: mrYes comes last because it replaces the file, while the earlier answers
  // need "mine" still in place.
  for (const int32_t answer : {mrNo, mrCancel, mrYes}) {
    ExchangeQueryProc = [&](const QString& message, const QString& name, const TSystemImageList*, int64_t,
                            TDateTime, int64_t, TDateTime) {
      // The text arrives with its %s unfilled; the file name comes as a separate argument.
      EXPECT_EQ(message, "이 폴더에 이미 '%s' 파일이 있습니다.");
      asked << name;
      return answer;
    };
    EXPECT_EQ(f.ExtractTo(f.dir.file("keep")), answer == mrYes);
    EXPECT_EQ(TestKit::ReadFile(f.dir.file("keep/a.tar")) == "mine", answer != mrYes);
  }
  EXPECT_EQ(asked, QStringList({"a.tar", "a.tar", "a.tar"}));
  EXPECT_TRUE(TestKit::ReadFile(f.dir.file("keep/a.tar")) == f.data);
}

// Cancelled from the progress window, the unpacking fails and leaves no
// file cut short: the caller neither opens nor reports a file that is not
// there.
TEST(BZ2Handler, CancelledFromTheProgressWindowFailsAndLeavesNoFile) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TestKit::TempDir dir;
  TNotificationsGuard notifications;
  // Level -1 splits the data into about thirty blocks, which leaves room to cancel in the middle
  // of the work.
  TestKit::WriteFile(dir.file("big.tar.bz2"), Bzip2(RandomBytes(3000000, 21), "-1"));
  TBZ2Extracter extracter;
  EXPECT_FALSE(ExtractCancelledPartWay(extracter, dir.file("big.tar.bz2"), dir.file("out")));
  EXPECT_TRUE(extracter.Aborted);
  // fs::is_empty throws for a missing path, so the destination folder itself has to remain.
  EXPECT_TRUE(fs::is_empty(dir.file("out")));
}

TEST(BZ2Handler, NeverWritesOverTheArchiveItself) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TestKit::TempDir dir;
  TNotificationsGuard notifications;
  // A bzip2 file without extension names its inner file apart from itself.
  const std::string packed = Bzip2("content");
  TestKit::WriteFile(dir.file("data"), packed);
  // Consent to replace everything is given in advance, so the archive survives because of the name
  // data(2), not because of a refusal.
  ExchangeQueryProc = [](const QString&, const QString&, const TSystemImageList*, int64_t, TDateTime, int64_t,
                         TDateTime) { return int32_t(mrYesToAll); };
  TBZ2Extracter extracter;
  extracter.SetArchiveFile(QString::fromStdString(dir.file("data")));
  extracter.DestPath = QString::fromStdString(dir.path());
  EXPECT_TRUE(extracter.Extract(false));
  EXPECT_TRUE(TestKit::ReadFile(dir.file("data")) == packed);
  EXPECT_EQ(TestKit::ReadFile(dir.file("data(2)")), "content");
  EXPECT_TRUE(ErrorList().IsEmpty());
}

TEST(BZ2Handler, DamagedDataFailsTheEntryAndLeavesNoOutput) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TBZ2Fixture f;
  std::string damaged = TestKit::ReadFile(f.archive);
  damaged[damaged.size() / 2] ^= 0x21;
  TestKit::WriteFile(f.archive, damaged);
  EXPECT_FALSE(f.ExtractTo(f.dir.file("out")));
  EXPECT_FALSE(fs::exists(f.dir.file("out/a.tar")));
  // The error line names the inner file, not the archive.
  EXPECT_TRUE(ErrorList().Lines().contains("<a.tar> 파일을 풀던 중 오류가 발생했습니다."));
}

TEST(BZ2Handler, OpeningATarBz2OffersItsInnerArchive) {
  MOFRA_REQUIRE_TOOL("bzip2");
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::TempDir dir;
  TNotificationsGuard notifications;
  TestKit::WriteFile(dir.file("src/readme.txt"), "inside the tar\n");
  ASSERT_EQ(TestKit::RunTool({"tar", "-cjf", "../pack.tar.bz2", "readme.txt"}, dir.file("src")).exitCode, 0);
  // The registries have to be filled before the document opens the archive and before the
  // extracter class is looked up.
  RegisterHandlers();
  TMofra document;
  EXPECT_EQ(document.Open(QString::fromStdString(dir.file("pack.tar.bz2")), 0), lrSingleFile);
  EXPECT_EQ(document.InnerFileName, "pack.tar");
  ASSERT_EQ(document.FileList.Count(), 1);
  EXPECT_EQ(document.FileList.Items(0)->Name, "pack.tar");

  // Unpacked by the extracter class found for the archive, the inner file is
  // the tar archive.
  const TExtracterClass* extracterClass = FindExtracterClass(document.GetArchiveName());
  ASSERT_NE(extracterClass, nullptr);
  const std::unique_ptr<TExtracter> extracter = extracterClass->Create();
  extracter->SetArchiveFile(document.GetArchiveName());
  // This destination ends in a slash while the fixture's do not; both forms must work.
  extracter->DestPath = QString::fromStdString(dir.file("work/"));
  EXPECT_TRUE(extracter->Extract(false));
  const auto listing = TestKit::RunTool({"tar", "-tf", "work/pack.tar"}, dir.path());
  EXPECT_EQ(listing.exitCode, 0);
  EXPECT_EQ(listing.output, "readme.txt\n");
  document.Close(crPlain);
  ResetHandlerRegistries();
}

TEST(BZ2Handler, RegisteredBeforeTheOtherProgramHandlers) {
  TestKit::TempDir dir;
  // Lookup needs only the four signature bytes, so no real stream is written and the bzip2 program
  // is not required.
  TestKit::WriteFile(dir.file("x.tar.bz2"), "BZh9");
  TestKit::WriteFile(dir.file("x.mim"), "BZh9");  // the signature wins over the mail extension
  RegisterHandlers();
  EXPECT_EQ(FindListerClass(QString::fromStdString(dir.file("x.tar.bz2"))), ListerClassOf<TBZ2Lister>());
  EXPECT_EQ(FindExtracterClass(QString::fromStdString(dir.file("x.tar.bz2"))), ExtracterClassOf<TBZ2Extracter>());
  EXPECT_EQ(FindListerClass(QString::fromStdString(dir.file("x.mim"))), ListerClassOf<TBZ2Lister>());
  // No test class takes a bzip2 file, even with all handlers registered.
  EXPECT_EQ(FindTestClass(QString::fromStdString(dir.file("x.tar.bz2"))), nullptr);
  ResetHandlerRegistries();
}

// Unpacking onto a disk that fills up, on one thread and on several (a large
// input): the run fails naming the file that did not fit in Korean, says the
// disk is full, and leaves no part of that file behind.
TEST(BZ2Handler, AFullDiskNamesTheFileThatDidNotFitAndLeavesNothing) {
  MOFRA_REQUIRE_TOOL("bzip2");
  TestKit::TempDir dir;
  // One archive to unpack, the size of its random content and the exact error line expected: inner
  // name, tab, message. Both sizes exceed the 128k disk, and the space in the first name also
  // exercises the quoting in the script.
  struct TCase {
    const char* Archive;
    size_t Size;
    const char* Line;
  };
  const TCase cases[] = {
      {"보고서 1.hwp.bz2", 300000, "<보고서 1.hwp>\t디스크가 꽉 찾습니다.\n"},
      {"묶음.tbz", 1500000, "<묶음.tar>\t디스크가 꽉 찾습니다.\n"},
  };
  std::string script;
  std::vector<std::string> args = {ARCTOOL_PATH};
  for (const TCase& c : cases) {
    TestKit::WriteFile(dir.file(c.Archive), Bzip2(RandomBytes(c.Size, 5), "-1"));
    args.push_back(dir.file(c.Archive));
    // In the script $1 is the small disk and $2 the tool, args[0]. After the first archive is
    // added args.size() is 2, so that archive is $3 and the next one $4. The same number names its
    // destination folder.
    const std::string at = std::to_string(args.size() + 1);
    // The exit status is echoed right after the tool runs, before ls overwrites it. Whatever ls
    // lists after that line is a leftover.
    script += "echo '== " + std::string(c.Archive) + "'; \"$2\" extract \"$" + at + "\" --dest \"$1/" + at +
              "\" 2>&1; echo \"exit $?\"; ls -A \"$1/" + at + "\"\n";
  }
  fs::create_directories(dir.file("small"));
  const std::optional<TestKit::ToolResult> run = TestKit::RunOnSmallFileSystem(dir.file("small"), "128k", script, args);
  if (!run) GTEST_SKIP() << "no small file system can be mounted here for the full disk";
  // The script ends with ls, so this status does not show the tool's own failures; those are read
  // from the echoed exit lines.
  ASSERT_EQ(run->exitCode, 0) << run->output;
  EXPECT_EQ(run->output.find("write error"), std::string::npos) << run->output;
  for (const TCase& c : cases) {
    const size_t from = run->output.find("== " + std::string(c.Archive) + "\n");
    ASSERT_NE(from, std::string::npos) << run->output;
    // Searching from from + 3 skips this section's own "==". For the last section find gives npos,
    // and substr cuts the huge count at the end of the text.
    const std::string part = run->output.substr(from, run->output.find("==", from + 3) - from);
    EXPECT_NE(part.find(c.Line), std::string::npos) << part;
    // The section must end right after the exit line; a file left in the destination would add its
    // name there.
    EXPECT_EQ(part.substr(part.rfind("exit ")), "exit 1\n") << "something was left: " << part;
  }
}
