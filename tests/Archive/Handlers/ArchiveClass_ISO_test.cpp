// ISO images through the handler classes: listing order and fields,
// extraction by number below a sub-path, names that would leave the
// destination, and images written from files and folders.
#include "Exe/Archive/ArchiveClass_ISO.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>

#include <filesystem>
#include <memory>

#include "Archive/ISOReadLib/IsoImageKit.h"
#include "CancellingWindow.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/ISOWriteLib/mbCDBC.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "ReplaceQuestions.h"
#include "TestKit/TestKit.h"

namespace {

namespace fs = std::filesystem;
using TestKit::ReadFile;
using TestKit::TempDir;
using TestKit::WriteFile;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// "number full-name size attributes" per entry, in listing order.
std::vector<std::string> Listing(const TFileList& list) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TFileItem& item = *list.Items(i);
    lines.push_back(std::to_string(item.Number) + " " + item.FullName.toStdString() + " " +
                    std::to_string(item.Size) + " " + std::to_string(item.Attributes));
  }
  return lines;
}

uint8_t ListInto(const std::string& image, TFileList& list) {
  TISOLister lister;
  lister.FileList = &list;
  lister.SetArchiveFile(Q(image));
  return lister.List();
}

// Extracts the entries numbered in numbers (all when empty) below dest.
bool ExtractFrom(const std::string& image, const std::string& dest, std::vector<int32_t> numbers,
                 const QString& subPath = QString()) {
  TFileList list;
  EXPECT_EQ(ListInto(image, list), lrListed);
  TISOExtracter extracter;
  extracter.SetArchiveFile(Q(image));
  extracter.FileList = &list;
  extracter.DestPath = Q(dest + "/");
  extracter.SubPath = subPath;
  if (numbers.empty())
    for (int32_t i = 0; i < list.Count(); ++i) numbers.push_back(i);
  // Given out of order: the extracter sorts them.
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) extracter.Selection.Add(*it);
  return extracter.Extract(false);
}

class ISOHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { CloseErrorList(); }
  void TearDown() override {
    CloseErrorList();
    SetProgressWindow(nullptr);
  }
  // An image by a peer of: a root file A, D\B and an empty folder E.
  std::string PeerImage() {
    WriteFile(dir.file("src/A"), "root file");
    WriteFile(dir.file("src/D/B"), "in folder D");
    fs::create_directories(dir.file("src/E"));
    const std::string iso = dir.file("x.iso");
    const auto made = IsoKit::MakeImageWith("xorriso", dir.file("src"), iso);
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return iso;
  }
  TempDir dir;
};

TEST_F(ISOHandlerTest, ListsDepthFirstWithOnlyEmptyFoldersAsEntries) {
  MOFRA_REQUIRE_TOOL("xorriso");
  const std::string iso = PeerImage();
  TFileList list;
  ASSERT_EQ(ListInto(iso, list), lrListed);
  EXPECT_EQ(Listing(list), (std::vector<std::string>{"0 D\\B 11 0", "1 E\\ 0 16", "2 A 9 0"}));
  const TFileItem& b = *list.Items(0);
  EXPECT_EQ(b.Path, QStringLiteral("D\\"));
  EXPECT_EQ(b.Name, QStringLiteral("B"));
  EXPECT_EQ(b.PackedSize, 11);
  EXPECT_EQ(b.Ratio, 0);
  EXPECT_EQ(DateTimeToQDateTime(b.DateTime).toSecsSinceEpoch(),
            QFileInfo(Q(dir.file("src/D/B"))).lastModified().toSecsSinceEpoch());
  const TFileItem& e = *list.Items(1);
  EXPECT_TRUE(e.Name.isEmpty());
  EXPECT_EQ(e.Path, QStringLiteral("E\\"));
  // An empty folder carries its record's date.
  EXPECT_EQ(DateTimeToQDateTime(e.DateTime).toSecsSinceEpoch(),
            QFileInfo(Q(dir.file("src/E"))).lastModified().toSecsSinceEpoch());

  // Names only, for previews.
  QStringList names;
  TISOLister lister;
  lister.Names = &names;
  lister.SetArchiveFile(Q(iso));
  ASSERT_EQ(lister.List(), lrListed);
  EXPECT_EQ(names, (QStringList{"D\\B", "E\\", "A"}));
}

TEST_F(ISOHandlerTest, ExtractsOnlyTheSelectedNumbers) {
  MOFRA_REQUIRE_TOOL("xorriso");
  const std::string iso = PeerImage();
  ASSERT_TRUE(ExtractFrom(iso, dir.file("one"), {2}));
  EXPECT_EQ(IsoKit::DumpLocal(dir.file("one")), std::vector<std::string>{"A 9"});
  ASSERT_TRUE(ExtractFrom(iso, dir.file("all"), {}));
  EXPECT_EQ(IsoKit::DumpLocal(dir.file("all")), IsoKit::DumpLocal(dir.file("src")));
  EXPECT_EQ(ReadFile(dir.file("all/D/B")), "in folder D");
  EXPECT_EQ(QFileInfo(Q(dir.file("all/D/B"))).lastModified().toSecsSinceEpoch(),
            QFileInfo(Q(dir.file("src/D/B"))).lastModified().toSecsSinceEpoch());
  EXPECT_TRUE(ErrorList().IsEmpty());
}

// A progress window that keeps the error lines there are when it finishes:
// those are the lines it shows the user then.
class LinesAtFinishWindow : public TProgressWindow {
 public:
  void Finish() override {
    TProgressWindow::Finish();
    Lines = ErrorList().Lines();
    Lines.removeAll(QString());
  }
  QStringList Lines;
};

// An image the extraction cannot read, one that is no image at all or one
// this user may not read, is named before the progress window finishes, so
// that the window shows it. (The line once came after: a job that extracted
// such an image ended without a word.)
TEST_F(ISOHandlerTest, AnImageThatCannotBeReadIsNamedBeforeTheWindowFinishes) {
  MOFRA_REQUIRE_TOOL("xorriso");
  WriteFile(dir.file("text.iso"), "not an image\n");
  const std::string locked = PeerImage();
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  fs::create_directories(dir.file("out"));
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser(
      [&] {
        for (const std::string& image : {dir.file("text.iso"), locked}) {
          SCOPED_TRACE(image);
          CloseErrorList();
          auto window = std::make_unique<LinesAtFinishWindow>();
          LinesAtFinishWindow& watched = *window;
          SetProgressWindow(std::move(window));
          TISOExtracter extracter;
          extracter.SetArchiveFile(Q(image));
          extracter.AllFiles = true;
          extracter.Names = QStringList{QStringLiteral("*.*")};
          extracter.DestPath = Q(dir.file("out") + "/");
          EXPECT_FALSE(extracter.Extract(false));
          EXPECT_EQ(watched.Lines, QStringList{TExtracter::ErrorLine(reExtractError, Q(image))});
          SetProgressWindow(nullptr);
        }
        EXPECT_TRUE(fs::is_empty(dir.file("out")));
      },
      {dir.path(), dir.file("out")}));
}

TEST_F(ISOHandlerTest, SubPathIsCutFromTheOutputNames) {
  MOFRA_REQUIRE_TOOL("xorriso");
  const std::string iso = PeerImage();
  ASSERT_TRUE(ExtractFrom(iso, dir.file("out"), {0}, QStringLiteral("D\\")));
  EXPECT_EQ(IsoKit::DumpLocal(dir.file("out")), std::vector<std::string>{"B 11"});
  ASSERT_TRUE(ExtractFrom(iso, dir.file("empty"), {1}, QStringLiteral("E\\")));
  EXPECT_TRUE(fs::is_directory(dir.file("empty")));
}

TEST_F(ISOHandlerTest, ExtractionWithoutASharedListListsItself) {
  MOFRA_REQUIRE_TOOL("xorriso");
  const std::string iso = PeerImage();
  TISOExtracter extracter;
  extracter.SetArchiveFile(Q(iso));
  extracter.DestPath = Q(dir.file("out/"));
  ASSERT_TRUE(extracter.Extract(false));
  EXPECT_EQ(IsoKit::DumpLocal(dir.file("out")), IsoKit::DumpLocal(dir.file("src")));
}

// Files already at the destination are replaced only as the overwrite mode
// says or the user answers: no keeps the file, yes to all replaces the rest
// without asking, cancel stops the run.
TEST_F(ISOHandlerTest, ExistingFilesAreReplacedOnlyAsTheUserAnswers) {
  MOFRA_REQUIRE_TOOL("xorriso");
  const std::string iso = PeerImage();
  const std::vector<std::string> names = {"A", "D/B"};
  for (const ReplaceQuestions::Case& c : ReplaceQuestions::Cases(names)) {
    SCOPED_TRACE(c.label);
    TempDir dest;
    TISOExtracter extracter;
    extracter.SetArchiveFile(Q(iso));
    ReplaceQuestions::Run(c, names, extracter, dest.path());
    for (const std::string& name : names)
      EXPECT_EQ(ReadFile(dest.file(name)) == ReadFile(dir.file("src/" + name)), c.replaced.count(name) == 1) << name;
  }
}

TEST_F(ISOHandlerTest, EmptyImageListsOneFolderWithoutName) {
  fs::create_directories(dir.file("src"));
  const std::string iso = dir.file("empty.iso");
  TMCDBurner burner;
  burner.Prepare();
  ASSERT_EQ(burner.WriteImage(iso), 1);
  TFileList list;
  ASSERT_EQ(ListInto(iso, list), lrListed);
  EXPECT_EQ(Listing(list), std::vector<std::string>{"0  0 16"}) << "an empty full name";
  ASSERT_TRUE(ExtractFrom(iso, dir.file("out"), {0}));
  EXPECT_TRUE(fs::is_directory(dir.file("out")));
}

TEST_F(ISOHandlerTest, UnreadableImagesAreUnsupported) {
  WriteFile(dir.file("zeros.iso"), std::string(40000, '\0'));
  WriteFile(dir.file("short.iso"), "x");
  TFileList list;
  EXPECT_EQ(ListInto(dir.file("zeros.iso"), list), lrUnsupported);
  EXPECT_EQ(ListInto(dir.file("short.iso"), list), lrUnsupported);
  MOFRA_REQUIRE_TOOL("xorriso");
  const std::string iso = PeerImage();
  WriteFile(dir.file("mode2.iso"), IsoKit::ConvertLayout(ReadFile(iso), IsoKit::Layout::Mode2));
  EXPECT_EQ(ListInto(dir.file("mode2.iso"), list), lrUnsupported);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(ISOHandlerTest, NamesThatWouldLeaveTheDestinationAreRefused) {
  // An image whose Joliet names climb out: a folder "..", a file
  // "..\..\escape.txt" and a file "/abs.txt", beside an ordinary file. A "\"
  // in a name separates nothing: that file stays one name in the destination.
  WriteFile(dir.file("src/dots/inner.txt"), "inner");
  WriteFile(dir.file("src/climb.txt"), "climb");
  WriteFile(dir.file("src/abs.txt"), "abs");
  WriteFile(dir.file("src/fine.txt"), "fine");
  TMCDBurner burner;
  burner.OnAddDir = [](TMCDBurner&, const std::string&, std::string&, std::string& joliet) {
    joliet = "..";
    return true;
  };
  burner.OnAddFile = [](TMCDBurner&, const std::string& path, std::string&, std::string& joliet) {
    if (path.ends_with("climb.txt")) joliet = "..\\..\\escape.txt";
    if (path.ends_with("abs.txt")) joliet = "/abs.txt";
    return true;
  };
  burner.InsertDir(burner.Root(), dir.file("src/"), "*.*", 63, true, false, false);
  burner.Prepare();
  const std::string iso = dir.file("evil.iso");
  ASSERT_EQ(burner.WriteImage(iso), 1);

  TFileList list;
  ASSERT_EQ(ListInto(iso, list), lrListed);
  EXPECT_EQ(list.Count(), 4);
  fs::create_directories(dir.file("deep/er/out"));
  EXPECT_FALSE(ExtractFrom(iso, dir.file("deep/er/out"), {}));
  EXPECT_EQ(IsoKit::DumpLocal(dir.file("deep")),
            (std::vector<std::string>{"er/", "er/out/", "er/out/..＼..＼escape.txt 5", "er/out/fine.txt 4"}));
  EXPECT_FALSE(fs::exists("/abs.txt"));
  EXPECT_EQ(ErrorList().Lines().size(), 4u) << ErrorList().Lines().join('|').toStdString();
}

// A window whose bars remember their last values and whose overall bar can
// press cancel once it moves.
class RecordingWindow : public TProgressWindow {
 public:
  struct Bar : TProgressForNull {
    int64_t max = 0, position = 0;
    std::function<void()> onMove;
    void SetMax(int64_t value) override { max = value; }
    void SetPosition(int64_t value) override {
      position = value;
      if (onMove && value > 0) onMove();
    }
  };
  TProgress& AllProgress() override { return all; }
  TProgress& FileProgress() override { return file; }
  Bar all, file;
};

TEST_F(ISOHandlerTest, ExtractionMovesTheBarsToTheSelectedSize) {
  MOFRA_REQUIRE_TOOL("xorriso");
  const std::string iso = PeerImage();
  auto window = std::make_unique<RecordingWindow>();
  RecordingWindow* bars = window.get();
  SetProgressWindow(std::move(window));
  ASSERT_TRUE(ExtractFrom(iso, dir.file("out"), {0, 2}));
  EXPECT_EQ(bars->all.max, 20);
  EXPECT_EQ(bars->all.position, 20);
  EXPECT_EQ(bars->file.max, 9);
  EXPECT_EQ(bars->file.position, 9);
}

std::string Compress(const QStringList& files, const std::string& image) {
  TISOCompressor compressor;
  compressor.ArchiveFile = Q(image);
  compressor.Files = files;
  compressor.Prepare();
  compressor.Compress();
  return image;
}

TEST_F(ISOHandlerTest, CompressedImageExtractsToTheSources) {
  IsoKit::MakeSourceTree(dir.file("src/tree"));
  WriteFile(dir.file("src/loose.bin"), std::string(5000, 'l'));
  const std::string iso =
      Compress({Q(dir.file("src/tree")), Q(dir.file("src/loose.bin"))}, dir.file("made.iso"));
  ASSERT_TRUE(fs::exists(iso));
  ASSERT_TRUE(ExtractFrom(iso, dir.file("out"), {}));
  // Empty files are not listed by images; every other file and folder is back.
  EXPECT_EQ(IsoKit::DumpLocal(dir.file("out")), IsoKit::DumpLocal(dir.file("src")));
  for (const char* path : {"tree/폴더/하위/깊은 파일.bin", "tree/한글 문서.txt", "loose.bin"})
    EXPECT_EQ(ReadFile(dir.file("out/") + path), ReadFile(dir.file("src/") + path)) << path;
  EXPECT_TRUE(ErrorList().IsEmpty());
}

TEST_F(ISOHandlerTest, CompressedImageIsReadByPeers) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  MOFRA_REQUIRE_TOOL("xorriso");
  IsoKit::MakeSourceTree(dir.file("src/tree"));
  const std::string iso = Compress({Q(dir.file("src/tree"))}, dir.file("made.iso"));
  fs::create_directories(dir.file("out"));
  const auto extracted = TestKit::RunTool({"bsdtar", "-xf", iso, "-C", dir.file("out")});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  fs::remove(dir.file("src/tree/empty.txt"));
  fs::remove(dir.file("out/tree/empty.txt"));
  EXPECT_EQ(IsoKit::DumpLocal(dir.file("out")), IsoKit::DumpLocal(dir.file("src")));
  EXPECT_EQ(ReadFile(dir.file("out/tree/폴더/pattern.bin")), ReadFile(dir.file("src/tree/폴더/pattern.bin")));
  for (const char* tree : {"norock", "ecma119"}) {
    const auto found = TestKit::RunTool({"xorriso", "-read_fs", tree, "-indev", iso, "-find", "/", "-type", "f"});
    ASSERT_EQ(found.exitCode, 0) << found.output;
    const std::string expected = std::string(tree) == "norock" ? "'/tree/폴더/pattern.bin'" : "'/TREE/";
    EXPECT_NE(found.output.find(expected), std::string::npos) << found.output;
  }
}

TEST_F(ISOHandlerTest, CompressingAnEmptyFolderMakesAnImageAndNothingMakesNone) {
  fs::create_directories(dir.file("lonely"));
  const std::string iso = Compress({Q(dir.file("lonely"))}, dir.file("folder.iso"));
  TFileList list;
  ASSERT_EQ(ListInto(iso, list), lrListed);
  EXPECT_EQ(Listing(list), std::vector<std::string>{"0 lonely\\ 0 16"});
  Compress({Q(dir.file("missing")), Q(dir.file("also-missing.txt"))}, dir.file("none.iso"));
  EXPECT_FALSE(fs::exists(dir.file("none.iso")));
}

TEST_F(ISOHandlerTest, CancelLeavesNoImage) {
  WriteFile(dir.file("src/big.bin"), std::string(3 * TMCDBurner::kCopyBlockSize, 'b'));
  auto window = std::make_unique<RecordingWindow>();
  RecordingWindow* bars = window.get();
  bars->all.onMove = [bars] { bars->DoAbort(); };
  SetProgressWindow(std::move(window));
  Compress({Q(dir.file("src"))}, dir.file("x.iso"));
  EXPECT_FALSE(fs::exists(dir.file("x.iso")));
  EXPECT_EQ(bars->all.position, TMCDBurner::kCopyBlockSize / 2048);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A file of gigabytes is left part way through when the user cancels, and
// nothing of it stays behind: neither under its name nor under a temporary one.
TEST_F(ISOHandlerTest, CancelDuringALargeFileStopsItAndLeavesNothingOfIt) {
  MOFRA_REQUIRE_TOOL("xorriso");
  // Sparse: the source takes no room; the image's zeros are given back below.
  WriteFile(dir.file("src/big.bin"), "");
  fs::resize_file(dir.file("src/big.bin"), uintmax_t{3} << 30);
  WriteFile(dir.file("src/z.txt"), "after the large file");
  const std::string iso = dir.file("x.iso");
  const auto made = IsoKit::MakeImageWith("xorriso", dir.file("src"), iso);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  fs::remove_all(dir.file("src"));
  TestKit::RunTool({"fallocate", "--dig-holes", iso});
  fs::create_directories(dir.file("out"));
  TISOExtracter extracter;
  EXPECT_FALSE(ExtractCancelledPartWay(extracter, iso, dir.file("out") + "/"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("out")), fs::directory_iterator()), 0);
}

TEST_F(ISOHandlerTest, UnreadableSourceIsReportedAndLeavesNoImage) {
  WriteFile(dir.file("src/ok.txt"), "ok");
  WriteFile(dir.file("src/secret.txt"), "secret");
  ASSERT_EQ(::chmod(dir.file("src/secret.txt").c_str(), 0), 0);
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser(
      [&] {
        Compress({Q(dir.file("src"))}, dir.file("x.iso"));
        EXPECT_FALSE(fs::exists(dir.file("x.iso")));
        // The source by its name in the image and the image, in the
        // program's words.
        QStringList lines = ErrorList().Lines();
        lines.removeAll(QString());
        EXPECT_EQ(lines,
                  (QStringList{QStringLiteral("<src/secret.txt>\t파일을 열 수 없습니다."),
                               TExtracter::ErrorLine(reCannotCreate, Q(dir.file("x.iso")))}))
            << ErrorList().Lines().join('|').toStdString();
      },
      {dir.path(), dir.file("src"), dir.file("src/ok.txt"), dir.file("src/secret.txt")}));
}

// A FIFO, a socket, a device, a link that leads nowhere, two links that lead
// to each other and a folder that cannot be listed hold no data an image can
// take: each is named in the error list by its path from the source on, and
// every file beside them is in the image as bsdtar reads it. (They were once
// left out without a word, and the image said success.)
TEST_F(ISOHandlerTest, WhatHoldsNoDataToTakeIsNamedAndTheRestIsStored) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  WriteFile(dir.file("src/ok.txt"), "beside them");
  WriteFile(dir.file("src/sub/inner.txt"), "further down");
  fs::create_directories(dir.file("src/locked"));
  ASSERT_EQ(::mkfifo(dir.file("src/fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mknod(dir.file("src/sock").c_str(), S_IFSOCK | 0644, 0), 0);
  fs::create_symlink("nowhere", dir.file("src/dangling"));
  fs::create_symlink("loop2", dir.file("src/loop1"));
  fs::create_symlink("loop1", dir.file("src/loop2"));
  QStringList expected;
  const auto named = [&](const char* name, const char* text) {
    expected << QStringLiteral("<src/%1>\t%2").arg(QString::fromUtf8(name), QString::fromUtf8(text));
  };
  const char* kSpecial = "FIFO, 소켓, 장치 파일은 이미지에 넣을 수 없습니다.";
  const char* kCannotOpen = "파일을 열 수 없습니다.";
  named("locked", kCannotOpen);
  named("dangling", kCannotOpen);
  // Only root may make a device node.
  if (::mknod(dir.file("src/device").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0) named("device", kSpecial);
  named("fifo", kSpecial);
  named("loop1", kCannotOpen);
  named("loop2", kCannotOpen);
  named("sock", kSpecial);
  const std::string iso = dir.file("made.iso");
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser(
      [&] {
        ASSERT_EQ(::chmod(dir.file("src/locked").c_str(), 0), 0);
        Compress({Q(dir.file("src"))}, iso);
        QStringList lines = ErrorList().Lines();
        lines.removeAll(QString());
        EXPECT_EQ(lines, expected) << lines.join('|').toStdString();
      },
      {dir.path(), dir.file("src"), dir.file("src/locked")}));
  fs::create_directories(dir.file("out"));
  const auto extracted = TestKit::RunTool({"bsdtar", "-xf", iso, "-C", dir.file("out")});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(IsoKit::DumpLocal(dir.file("out")),
            (std::vector<std::string>{"src/", "src/locked/", "src/ok.txt 11", "src/sub/", "src/sub/inner.txt 12"}));
  EXPECT_EQ(ReadFile(dir.file("out/src/sub/inner.txt")), "further down");
}

// Sources named one by one that cannot be opened (a link that leads
// nowhere, one that leads round in a loop, a file that is gone) or hold no
// data (a FIFO) are each named; the file beside them is in the image.
TEST_F(ISOHandlerTest, NamedSourcesThatCannotBeTakenAreNamed) {
  WriteFile(dir.file("src/ok.txt"), "beside them");
  fs::create_symlink("nowhere", dir.file("src/dangling"));
  fs::create_symlink("loop", dir.file("src/loop"));
  ASSERT_EQ(::mkfifo(dir.file("src/fifo").c_str(), 0644), 0);
  QStringList sources;
  for (const char* name : {"dangling", "loop", "gone.txt", "fifo", "ok.txt"}) sources << Q(dir.file("src/") + name);
  const std::string iso = Compress(sources, dir.file("made.iso"));
  QStringList lines = ErrorList().Lines();
  lines.removeAll(QString());
  EXPECT_EQ(lines, (QStringList{QStringLiteral("<dangling>\t파일을 열 수 없습니다."),
                                QStringLiteral("<loop>\t파일을 열 수 없습니다."),
                                QStringLiteral("<gone.txt>\t파일을 열 수 없습니다."),
                                QStringLiteral("<fifo>\tFIFO, 소켓, 장치 파일은 이미지에 넣을 수 없습니다.")}))
      << lines.join('|').toStdString();
  TFileList list;
  ASSERT_EQ(ListInto(iso, list), lrListed);
  EXPECT_EQ(Listing(list), std::vector<std::string>{"0 ok.txt 11 0"});
}

TEST_F(ISOHandlerTest, ClassesAreFoundByName) {
  RegisterHandlers();
  WriteFile(dir.file("x.ISO"), "");
  EXPECT_EQ(FindListerClass(Q(dir.file("x.ISO"))), TISOLister::Class());
  EXPECT_EQ(FindExtracterClass(Q(dir.file("x.ISO"))), TISOExtracter::Class());
  EXPECT_EQ(FindListerClass(Q(dir.file("missing.iso"))), nullptr);
  EXPECT_EQ(FindCompressorClass(Q(dir.file("new.iso"))), TISOCompressor::Class());
  EXPECT_FALSE(TISOCompressor::CanModify(Q(dir.file("x.ISO"))));
  EXPECT_EQ(FindTestClass(Q(dir.file("x.ISO"))), nullptr) << "images cannot be tested";
  EXPECT_FALSE(TISOLister::CanList(Q(dir.path())));
  ResetHandlerRegistries();
}

}  // namespace
