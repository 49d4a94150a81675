// The file splitter: the pieces it writes (names, sizes, header, checksums),
// cancel and failures, the refusal of sizes no set can hold, and the split
// dialog's size and count boxes.
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Dialog_Split.h"
#include "Exe/UserInterface/SplitSizes.h"
#include "SplitStub/SplitFormat.h"
#include "TestKit/UiTestKit.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <random>

using namespace UiTestKit;

namespace {

constexpr int64_t kMega = 1048576;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = char(random());
  return data;
}

uint32_t ChecksumOf(std::string_view data) {
  TSplitChecksum checksum;
  checksum.Update(data.data(), int64_t(data.size()));
  return checksum.Value;
}

uint32_t StoredChecksum(const std::string& piece) { return ReadLittleEndian(piece.data() + piece.size() - 4); }

// A progress window that records the message lines and presses cancel once
// piece `cancelAt` has some bytes in it.
class TRecordingWindow : public TProgressWindow {
 public:
  explicit TRecordingWindow(int cancelAt = 0) : cancelAt_(cancelAt), bar_(*this) {}
  QStringList Messages;
  uint8_t StartedMode = 255;
  bool Finished = false;
  int64_t OverallMax = 0;

  void Start(uint8_t Mode, const QString&) override { StartedMode = Mode; }
  void Finish() override { Finished = true; }
  TStatic& Message() override { return message_; }
  TProgress& FileProgress() override { return bar_; }
  TProgress& AllProgress() override { return all_; }

 private:
  class TMessage : public TStaticForNull {
   public:
    explicit TMessage(QStringList& lines) : lines_(lines) {}
    void SetCaption(const QString& Text) override { lines_ << Text; }
    QStringList& lines_;
  };
  class TFileBar : public TProgressForNull {
   public:
    explicit TFileBar(TRecordingWindow& window) : window_(window) {}
    int64_t position = 0;
    int64_t GetPosition() override { return position; }
    void SetPosition(int64_t Value) override {
      position = Value;
      if (Value > 0 && window_.cancelAt_ > 0 && window_.Messages.size() == window_.cancelAt_) window_.DoAbort();
    }
    TRecordingWindow& window_;
  };
  class TAllBar : public TProgressForNull {
   public:
    int64_t max = 0, position = 0;
    int64_t GetMax() override { return max; }
    int64_t GetPosition() override { return position; }
    void SetMax(int64_t Value) override { max = Value; }
    void SetPosition(int64_t Value) override { position = Value; }
  };
  int cancelAt_;
  TMessage message_{Messages};
  TFileBar bar_;
  TAllBar all_;
  friend class TFileBar;
};

class SplitFile : public UiTest {
 protected:
  TestKit::TempDir dir;
  const QByteArray stub = QByteArray::fromStdString(RandomBytes(1024, 7));

  QString Source(const std::string& data, const char* name = "movie.avi") {
    TestKit::WriteFile(dir.file(name), data);
    return QString::fromStdString(dir.file(name));
  }
  QString Dest() const { return QString::fromStdString(dir.file("out")) + u'/'; }
  std::string Piece(const char* name) const { return TestKit::ReadFile(dir.file(std::string("out/") + name)); }
};

// A generated 3 MB file at 1M: piece 1 is the stub, the header, the first
// data and the checksum of all that; the middle pieces carry S - 4 bytes of
// data and their checksum; the last one the rest, L bytes in all.
TEST_F(SplitFile, ThreeMegabytesAtOneMegabyte) {
  const std::string data = RandomBytes(3 * kMega, 1);
  TRecordingWindow window;
  TFileSplitter splitter({Source(data), Dest(), stub, kMega, 4}, window);
  ASSERT_TRUE(splitter.Run());
  EXPECT_EQ(window.StartedMode, pmSplit);
  EXPECT_TRUE(window.Finished);

  const std::string first = Piece("movie.avi.exe");
  ASSERT_EQ(first.size(), size_t(kMega));
  EXPECT_EQ(first.substr(0, 1024), stub.toStdString());
  const size_t firstData = kMega - 1024 - 16;
  const size_t lastSize = data.size() - firstData - 2 * (kMega - 4) + 4;
  const TSplitHeader header = TSplitHeader::Decode(first.data() + 1024);
  EXPECT_EQ(header.PieceCount, 4);
  EXPECT_EQ(header.PieceSize, kMega);
  EXPECT_EQ(header.LastPieceSize, int32_t(lastSize));
  EXPECT_EQ(first.substr(1036, firstData), data.substr(0, firstData));
  EXPECT_EQ(StoredChecksum(first), ChecksumOf(std::string_view(first).substr(0, first.size() - 4)));

  std::string joined = data.substr(0, firstData);
  for (const char* name : {"movie.avi.002", "movie.avi.003", "movie.avi.004"}) {
    const std::string piece = Piece(name);
    const std::string_view pieceData = std::string_view(piece).substr(0, piece.size() - 4);
    EXPECT_EQ(StoredChecksum(piece), ChecksumOf(pieceData)) << name;
    joined += pieceData;
  }
  EXPECT_EQ(Piece("movie.avi.002").size(), size_t(kMega));
  EXPECT_EQ(Piece("movie.avi.003").size(), size_t(kMega));
  EXPECT_EQ(Piece("movie.avi.004").size(), lastSize);
  EXPECT_TRUE(joined == data);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/movie.avi.005")));
  EXPECT_EQ(window.Messages, QStringList({Dest() + "movie.avi.exe", Dest() + "movie.avi.002", Dest() + "movie.avi.003",
                                          Dest() + "movie.avi.004"}));
  // Piece 1 is a program: it can be run wherever it can be read.
  EXPECT_TRUE(QFileInfo(Dest() + "movie.avi.exe").isExecutable());
  EXPECT_FALSE(QFileInfo(Dest() + "movie.avi.002").isExecutable());
}

// Pieces of several chunks each, none a whole number of chunks, from the
// program's own joining program: every piece has the chosen size, and the
// data parts put one after the other with cat are the file again.
TEST_F(SplitFile, PiecesOfManyChunksHoldTheFileByteForByte) {
  MOFRA_REQUIRE_TOOL("cat");
  const QByteArray program = GetSplitStubImage();
  const int64_t pieceSize = 3 * TFileSplitter::kChunk + 12345;
  const std::string data = RandomBytes(size_t(3 * pieceSize + 777), 6);
  TRecordingWindow window;
  ASSERT_TRUE(TFileSplitter({Source(data), Dest(), program, pieceSize, 4}, window).Run());

  std::vector<std::string> cat{"cat"};
  int64_t skip = program.size() + kSplitHeaderSize;
  for (const char* name : {"movie.avi.exe", "movie.avi.002", "movie.avi.003", "movie.avi.004"}) {
    const std::string piece = Piece(name);
    if (name != std::string("movie.avi.004")) {
      EXPECT_EQ(int64_t(piece.size()), pieceSize) << name;
    }
    const std::string_view withoutChecksum = std::string_view(piece).substr(0, piece.size() - 4);
    EXPECT_EQ(StoredChecksum(piece), ChecksumOf(withoutChecksum)) << name;
    TestKit::WriteFile(dir.file(std::string("parts/") + name), std::string(withoutChecksum.substr(size_t(skip))));
    cat.push_back(dir.file(std::string("parts/") + name));
    skip = 0;
  }
  const TestKit::ToolResult joined = TestKit::RunTool(cat);
  ASSERT_EQ(joined.exitCode, 0);
  EXPECT_TRUE(joined.output == data);
  EXPECT_EQ(TSplitHeader::Decode(Piece("movie.avi.exe").data() + program.size()).LastPieceSize,
            int32_t(std::filesystem::file_size(dir.file("out/movie.avi.004"))));
}

// When the source ends where piece N - 1 ends, the last piece holds only the
// checksum of nothing: the start value.
TEST_F(SplitFile, ASourceEndingWithPieceNMinusOneLeavesAChecksumOnlyLastPiece) {
  const int64_t size = 300000;
  const std::string data = RandomBytes(size_t((size - 1024 - 16) + (size - 4)), 2);
  TRecordingWindow window;
  ASSERT_TRUE(TFileSplitter({Source(data), Dest(), stub, size, 3}, window).Run());
  EXPECT_EQ(Piece("movie.avi.003"), std::string("\x37\xE5\x04\x00", 4));
  EXPECT_EQ(TSplitHeader::Decode(Piece("movie.avi.exe").data() + 1024).LastPieceSize, 4);
}

TEST_F(SplitFile, ManyPiecesGetFourDigitNames) {
  const QByteArray smallStub(16, 's');
  const int64_t size = 64;
  const std::string data = RandomBytes(size_t(32 + 1232 * 60 + 10), 3);
  TRecordingWindow window;
  ASSERT_TRUE(TFileSplitter({Source(data), Dest(), smallStub, size, 1234}, window).Run());
  EXPECT_EQ(Piece("movie.avi.999").size(), 64u);
  EXPECT_EQ(Piece("movie.avi.1233").size(), 64u);
  EXPECT_EQ(Piece("movie.avi.1234").size(), 14u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/movie.avi.1235")));
}

// A cancel ends the piece being written (with the checksum of what it got)
// and leaves piece 1 unfinished: L = 0 and no checksum.
TEST_F(SplitFile, CancelLeavesTheSetUnfinished) {
  const int64_t pieceSize = 2 * TFileSplitter::kChunk;
  const std::string data = RandomBytes(size_t(3 * pieceSize), 4);
  for (int cancelAt : {2, 4}) {
    std::filesystem::remove_all(dir.file("out"));
    TRecordingWindow window(cancelAt);
    TFileSplitter splitter({Source(data), Dest(), stub, pieceSize, 4}, window);
    EXPECT_TRUE(splitter.Run());
    EXPECT_TRUE(splitter.Aborted);
    const std::string first = Piece("movie.avi.exe");
    EXPECT_EQ(first.size(), size_t(pieceSize - 4)) << cancelAt;
    EXPECT_EQ(TSplitHeader::Decode(first.data() + 1024).LastPieceSize, 0) << cancelAt;
    // Piece 2 stops after its first chunk; the short last piece is whole.
    const std::string cut = Piece(cancelAt == 2 ? "movie.avi.002" : "movie.avi.004");
    const size_t lastData = data.size() - (pieceSize - 1040) - 2 * (pieceSize - 4);
    EXPECT_EQ(cut.size(), (cancelAt == 2 ? size_t(TFileSplitter::kChunk) : lastData) + 4) << cancelAt;
    EXPECT_EQ(StoredChecksum(cut), ChecksumOf(std::string_view(cut).substr(0, cut.size() - 4)));
    EXPECT_EQ(std::filesystem::exists(dir.file("out/movie.avi.003")), cancelAt == 4);
  }
}

// Failures name the file and stop the split; what was written stays.
TEST_F(SplitFile, FailuresAreReportedWithTheFileName) {
  RecordingNotifier notifier;
  const std::string data = RandomBytes(3 * kMega, 5);
  TRecordingWindow window;
  EXPECT_FALSE(TFileSplitter({QString::fromStdString(dir.file("missing.avi")), Dest(), stub, kMega, 4}, window).Run());
  ASSERT_EQ(notifier.Informations.size(), 1);
  EXPECT_EQ(notifier.Informations[0],
            "<" + QString::fromStdString(dir.file("missing.avi")) + "> 파일을 열 수 없습니다.");

  std::filesystem::create_directories(dir.file("out/movie.avi.003"));
  EXPECT_FALSE(TFileSplitter({Source(data), Dest(), stub, kMega, 4}, window).Run());
  ASSERT_EQ(notifier.Informations.size(), 2);
  EXPECT_EQ(notifier.Informations[1], "<" + Dest() + "movie.avi.003> 파일을 생성할 수 없습니다.");
  EXPECT_EQ(Piece("movie.avi.002").size(), size_t(kMega));

  // A full disk: every write to the piece fails.
  std::filesystem::remove_all(dir.file("out"));
  std::filesystem::create_directories(dir.file("out"));
  std::filesystem::create_symlink("/dev/full", dir.file("out/movie.avi.002"));
  EXPECT_FALSE(TFileSplitter({Source(data), Dest(), stub, kMega, 4}, window).Run());
  ASSERT_EQ(notifier.Informations.size(), 3);
  EXPECT_EQ(notifier.Informations[2], "<" + Dest() + "movie.avi.002> 파일에 쓸 수 없습니다.");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/movie.avi.003")));
  EXPECT_EQ(TSplitHeader::Decode(Piece("movie.avi.exe").data() + 1024).LastPieceSize, 0);

  // A file where the folder is to be: the folder is named, not a piece in it.
  std::filesystem::remove_all(dir.file("out"));
  TestKit::WriteFile(dir.file("out"), "a file");
  EXPECT_FALSE(TFileSplitter({Source(data), Dest(), stub, kMega, 4}, window).Run());
  ASSERT_EQ(notifier.Informations.size(), 4);
  EXPECT_EQ(notifier.Informations[3], "<" + Dest() + "> 폴더를 만들 수 없습니다.");
  EXPECT_EQ(TestKit::ReadFile(dir.file("out")), "a file");
}

TEST_F(SplitFile, SizesNoSetCanHoldAreRefused) {
  const QString tooSmall = QStringLiteral("분할 파일의 크기가 최소 200KByte이상이어야 합니다.");
  const QString tooLarge = QStringLiteral("분할 파일의 크기는 최대 2,147,483,647바이트까지 가능합니다.");
  const QString tooFew = QStringLiteral("2개이상으로 분할해야 합니다.");
  const struct {
    int64_t source, stub, size, count;
    QString message;
  } cases[] = {
      {10 * kMega, 1000, 204799, 60, tooSmall},
      {10 * kMega, 1000, 204800, 60, QString()},
      // Piece 1 must hold the joining program, the header and the checksum.
      {10 * kMega, 300000, 300015, 40, tooSmall},
      {10 * kMega, 300000, 300016, 40, QString()},
      {10 * kMega, 1000, kMega, 1, tooFew},
      {10 * kMega, 1000, kMega, 0, tooFew},
      {10 * kMega, 1000, 2147483647, 2, QString()},
      {10 * kMega, 1000, 2147483648LL, 2, tooLarge},
      // Too few pieces for the source: the last one would outgrow its field.
      {5000 * kMega, 1000, 100 * kMega, 2, tooLarge},
      {5000 * kMega, 1000, 100 * kMega, 50, QString()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckSplitSizes(c.source, c.stub, c.size, c.count), c.message) << c.size << " " << c.count;
}

// The Part's cases of reading a size: the fixed disk presets against the
// same text typed, units tried in order, blanks and commas dropped.
TEST_F(SplitFile, SizeTextsAreReadAsTheSplitterReadsThem) {
  const struct {
    int index;
    const char* text;
    int64_t bytes;
  } cases[] = {
      {3, "1.44M", 1457664},   {-1, "1.44M", 1509949}, {-1, "100KB", 102400}, {-1, "300 KB", 307200},
      {-1, "300,000", 300000}, {-1, "5MB", 5242880},   {-1, "12BYTE", 12},    {-1, "1457600", 1457600},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSplitSize(c.index, QString::fromUtf8(c.text)), c.bytes) << c.text;
}

// The program carries the built joining program byte for byte; the header
// of piece 1 follows it.
TEST_F(SplitFile, ProgramCarriesTheJoiningProgram) {
  const QByteArray stub = GetSplitStubImage();
  ASSERT_FALSE(stub.isEmpty());
  EXPECT_TRUE(stub.toStdString() == TestKit::ReadFile(SPLITSTUB_PATH));
  EXPECT_EQ(GetSplitHeaderSize(), stub.size() + 12);
}

// ---------------------------------------------------------------------------
// The dialog

class TOpenSplitDialog : public TExtractSplitDialog {
 public:
  std::function<void(TOpenSplitDialog&)> WhileOpen;

 protected:
  void InitControls() override {
    TExtractSplitDialog::InitControls();
    QTimer::singleShot(0, Handle(), [this] {
      if (WhileOpen) WhileOpen(*this);
    });
  }
};

class SplitDialog : public SplitFile {
 protected:
  // A source whose TotalSize (with the header) is exactly `total`.
  QString SourceOfTotal(int64_t total) {
    const std::string path = dir.file("big.bin");
    TestKit::WriteFile(path, "");
    std::filesystem::resize_file(path, uint64_t(total - GetSplitHeaderSize()));
    return QString::fromStdString(path);
  }
};

TEST_F(SplitDialog, ControlsAndTheCountOfTheSavedSize) {
  TOpenSplitDialog dialog;
  dialog.SourceFileName = SourceOfTotal(10000000);
  dialog.Directory = Dest();
  dialog.WhileOpen = [](TOpenSplitDialog& d) {
    QDialog* window = d.Handle();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("파일 분할하기"));
    EXPECT_EQ(d.OKHandle()->text(), QStringLiteral("분할하기"));
    EXPECT_EQ(d.PathLabel->text(), QStringLiteral("저장할 경로: (자동 생성됨)"));
    EXPECT_EQ(Child<QLabel>(window, "SizeLabel")->text(), QStringLiteral("파일 하나 크기:"));
    EXPECT_EQ(Child<QLabel>(window, "CountLabel")->text(), QStringLiteral("나눌 갯수:"));
    EXPECT_EQ(d.SizeCombo->count(), 9);
    EXPECT_TRUE(d.SizeCombo->toolTip().startsWith(QStringLiteral("분할할 파일의 크기\n\n예)\n1.44M")));
    EXPECT_EQ(d.TotalSize, 10000000);
    // The default "5M": 10,000,000 bytes and two checksums make two pieces.
    EXPECT_EQ(d.SizeCombo->currentText(), QStringLiteral("5M"));
    EXPECT_EQ(d.SizeIndex, 4);
    EXPECT_EQ(d.CountEdit->text(), QStringLiteral("2"));
    d.Handle()->reject();
  };
  dialog.Title = QStringLiteral("파일 분할하기");
  EXPECT_FALSE(dialog.Execute());
  // Cancel still keeps the size for next time.
  EXPECT_EQ(OpenSettings()->ReadString("Options", "SplitSize", QString()), QStringLiteral("5M"));
}

TEST_F(SplitDialog, SizeAndCountFollowEachOther) {
  TOpenSplitDialog dialog;
  dialog.SourceFileName = SourceOfTotal(10000000);
  dialog.Directory = Dest();
  dialog.WhileOpen = [](TOpenSplitDialog& d) {
    // A count typed by hand gives the size that makes that many pieces.
    d.CountEdit->clear();
    QTest::keyClicks(d.CountEdit, QStringLiteral("3"));
    EXPECT_EQ(d.SizeCombo->currentText(), QStringLiteral("3,333,338"));
    EXPECT_EQ(d.SizeIndex, -1);
    EXPECT_EQ(d.CountText, QStringLiteral("3"));
    // The arrows move the count by one.
    Child<QToolButton>(d.Handle(), QStringLiteral("CountUp"))->click();
    EXPECT_EQ(d.CountEdit->text(), QStringLiteral("4"));
    EXPECT_EQ(d.SizeCombo->currentText(), QStringLiteral("2,500,004"));
    // A size typed by hand gives the count; one piece shows as 0.
    d.SizeCombo->lineEdit()->clear();
    QTest::keyClicks(d.SizeCombo->lineEdit(), QStringLiteral("1M"));
    EXPECT_EQ(d.CountEdit->text(), QStringLiteral("10"));
    d.SizeCombo->lineEdit()->clear();
    QTest::keyClicks(d.SizeCombo->lineEdit(), QStringLiteral("650M"));
    EXPECT_EQ(d.CountEdit->text(), QStringLiteral("0"));
    // A preset picked from the list keeps its index.
    d.SizeCombo->setCurrentIndex(3);
    emit d.SizeCombo->activated(3);
    EXPECT_EQ(d.SizeIndex, 3);
    EXPECT_EQ(d.CountEdit->text(), QStringLiteral("7"));
    // Many pieces show as many as the size needs, past 100 too.
    d.SizeCombo->lineEdit()->clear();
    QTest::keyClicks(d.SizeCombo->lineEdit(), QStringLiteral("20K"));
    EXPECT_EQ(d.CountEdit->text(), QStringLiteral("489"));
    d.Handle()->reject();
  };
  dialog.Execute();
  EXPECT_EQ(OpenSettings()->ReadString("Options", "SplitSize", QString()), QStringLiteral("20K"));
}

// A size whose count comes out as one piece shows 0, and splitting refuses.
TEST_F(SplitDialog, OnePieceIsRefused) {
  RecordingNotifier notifier;
  TOpenSplitDialog dialog;
  dialog.SourceFileName = Source(RandomBytes(300000, 6));
  dialog.Directory = Dest();
  dialog.WhileOpen = [](TOpenSplitDialog& d) {
    EXPECT_EQ(d.CountEdit->text(), QStringLiteral("0"));
    d.OKHandle()->click();
  };
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("2개이상으로 분할해야 합니다.")});
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/movie.avi.exe")));
}

// OK splits into the folder of the path edit and records it in the history.
TEST_F(SplitDialog, OkSplitsIntoTheChosenFolder) {
  RecordingNotifier notifier;
  const std::string data = RandomBytes(700000, 8);
  TOpenSplitDialog dialog;
  dialog.SourceFileName = Source(data);
  dialog.Directory = Dest();
  dialog.WhileOpen = [](TOpenSplitDialog& d) {
    d.SizeCombo->lineEdit()->clear();
    QTest::keyClicks(d.SizeCombo->lineEdit(), QStringLiteral("300K"));
    EXPECT_EQ(d.CountEdit->text(), QStringLiteral("3"));
    d.OKHandle()->click();
  };
  EXPECT_TRUE(dialog.Execute());
  EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'|').toStdString();
  const int64_t stubSize = GetSplitStubImage().size();
  EXPECT_EQ(Piece("movie.avi.exe").size(), size_t(307200));
  EXPECT_EQ(Piece("movie.avi.002").size(), size_t(307200));
  EXPECT_EQ(Piece("movie.avi.003").size(), size_t(700000 - (307200 - stubSize - 16) - (307200 - 4) + 4));
  EXPECT_EQ(OpenSettings()->ReadString("Options", "SplitSize", QString()), QStringLiteral("300K"));
  EXPECT_EQ(OpenSettings()->ReadString("ExtractPathList", "0", QString()), QString::fromStdString(dir.file("out")));
}

// A size that needs more than 100 pieces splits into that many, each of the
// chosen size: the last piece never takes what a cut count left over.
TEST_F(SplitDialog, MoreThanAHundredPiecesAreAllOfTheChosenSize) {
  RecordingNotifier notifier;
  TOpenSplitDialog dialog;
  dialog.SourceFileName = SourceOfTotal(40000000);
  dialog.Directory = Dest();
  QString shownCount;
  dialog.WhileOpen = [&shownCount](TOpenSplitDialog& d) {
    d.SizeCombo->lineEdit()->clear();
    QTest::keyClicks(d.SizeCombo->lineEdit(), QStringLiteral("300K"));
    shownCount = d.CountEdit->text();
    d.OKHandle()->click();
  };
  EXPECT_TRUE(dialog.Execute());
  EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'|').toStdString();
  const int count = shownCount.toInt();
  EXPECT_GT(count, 100);
  // 40,000,000 bytes with the joining program, the header and a checksum a piece.
  EXPECT_EQ(count, int((40000000 + 4 * ((40000000 + 307199) / 307200) + 307199) / 307200));
  const auto piece = [this](int index) {
    return dir.file("out/big.bin." + QString::number(index).rightJustified(3, u'0').toStdString());
  };
  EXPECT_EQ(std::filesystem::file_size(dir.file("out/big.bin.exe")), 307200u);
  for (int i = 2; i < count; ++i) ASSERT_EQ(std::filesystem::file_size(piece(i)), 307200u) << i;
  EXPECT_LE(std::filesystem::file_size(piece(count)), 307200u);
  EXPECT_FALSE(std::filesystem::exists(piece(count + 1)));
}

// The split action on a file opens the dialog in a folder named after it.
TEST_F(SplitDialog, SplitFileStartsInAFolderNamedAfterTheFile) {
  const QString source = Source("data", "여름 휴가.tar.gz");
  QString title, path;
  ModalAnswerer answerer([&](QWidget* dialog) {
    title = dialog->windowTitle();
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("PathEdit"))) path = edit->text();
    static_cast<QDialog*>(dialog)->reject();
  });
  ::SplitFile(source);
  EXPECT_TRUE(answerer.Answered());
  EXPECT_EQ(title, QStringLiteral("파일 분할하기"));
  EXPECT_EQ(path, QString::fromStdString(dir.file("여름 휴가.tar")));
}

// A file without an extension would name its own folder after itself: the
// proposed folder takes the next free name, and splitting there with the
// dialog's own proposal writes pieces whose data, put one after another,
// is the file.
TEST_F(SplitDialog, AFileWithoutExtensionIsSplitIntoAFolderOfAnotherName) {
  RecordingNotifier notifier;
  const std::string data = RandomBytes(700000, 9);
  const QString source = Source(data, "backup");
  TestKit::WriteFile(dir.file("backup(2)"), "another file");
  QString path;
  ModalAnswerer answerer([&](QWidget* dialog) {
    path = Child<QLineEdit>(dialog, "PathEdit")->text();
    QLineEdit* size = Child<QComboBox>(dialog, "SizeCombo")->lineEdit();
    size->clear();
    QTest::keyClicks(size, QStringLiteral("300K"));
    Child<QPushButton>(dialog, "OKButton")->click();
  });
  ::SplitFile(source);
  EXPECT_TRUE(answerer.Answered());
  EXPECT_EQ(path, QString::fromStdString(dir.file("backup(3)")));
  EXPECT_TRUE(notifier.Informations.isEmpty()) << notifier.Informations.join(u'|').toStdString();

  const std::string first = TestKit::ReadFile(dir.file("backup(3)/backup.exe"));
  const int64_t header = GetSplitHeaderSize();
  ASSERT_GT(first.size(), size_t(header + 4));
  std::string joined = first.substr(size_t(header), first.size() - size_t(header) - 4);
  for (const char* name : {"backup(3)/backup.002", "backup(3)/backup.003"}) {
    const std::string piece = TestKit::ReadFile(dir.file(name));
    ASSERT_GE(piece.size(), 4u) << name;
    joined += piece.substr(0, piece.size() - 4);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("backup(3)/backup.004")));
  EXPECT_TRUE(joined == data);
  EXPECT_EQ(TestKit::ReadFile(dir.file("backup")), data);
}

}  // namespace
