/*
 * Checks a write stream and a read stream that report their progress to bars. The write stream can
 * also run without a file, when it only counts. A recording bar takes the place of a real one, so
 * a test can compare the position it was given with the bytes that moved. Tests that read a
 * written file back first let the stream go out of scope, so they judge the file as it stands
 * after closing.
 */
#include "Exe/Archive/MFClasses.h"

#include "tests/TestKit/TestKit.h"

#include <QFile>

#include <string>

namespace {

// A bar that only remembers what it is told.
class TRecordingBar : public TProgress {
 public:
  int64_t GetMax() override { return max; }
  int64_t GetPosition() override { return position; }
  bool GetVisible() override { return true; }
  void SetMax(int64_t Value) override { max = Value; }
  void SetPosition(int64_t Value) override { position = Value; }
  void SetVisible(bool) override {}
  // Public so that a test can set a starting value before a stream gets the bar and read the
  // result once the stream is gone.
  int64_t max = 0;
  int64_t position = 0;
};

QString Name(const std::string& path) { return QString::fromStdString(path); }

TEST(WriteProgressStreamTest, NullSinkCountsAndCreatesNothing) {
  TRecordingBar a, b;
  const std::string chunk(1000, 'x');
  {
    // The empty file name selects the counting mode even though the open mode is fmCreate.
    TWriteProgressFileStream sink(QString(), fmCreate, &a, &b);
    EXPECT_TRUE(sink.NullSink());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sink.write(chunk.data(), 1000), 1000);
    EXPECT_EQ(sink.Written(), 3000);
    char buffer[10];
    EXPECT_LE(sink.read(buffer, 10), 0);  // write-only
  }
  EXPECT_EQ(a.position, 3000);
  EXPECT_EQ(b.position, 3000);
}

TEST(WriteProgressStreamTest, PlainFileAdvancesBothBarsByWhatWasWritten) {
  TestKit::TempDir dir;
  TRecordingBar a;
  a.position = 100;  // the overall bar already counts earlier entries
  {
    TWriteProgressFileStream out(Name(dir.file("out.bin")), fmCreate, &a, nullptr);
    EXPECT_FALSE(out.Mapped());
    out.write("hello ", 6);
    out.write("world", 5);
  }
  // The stream adds to the position it finds and does not overwrite it with its own count: 100 + 6
  // + 5 = 111.
  EXPECT_EQ(a.position, 111);
  EXPECT_EQ(TestKit::ReadFile(dir.file("out.bin")), "hello world");
}

TEST(WriteProgressStreamTest, PresizedFileKeepsItsDeclaredLengthWithAZeroTail) {
  TestKit::TempDir dir;
  TRecordingBar a;
  const std::string data(60, 'd');
  {
    TWriteProgressFileStream out(Name(dir.file("m.bin")), fmCreate, &a, nullptr, true, 100);
    EXPECT_TRUE(out.Mapped());
    EXPECT_EQ(out.write(data.data(), 60), 60);
  }
  // The bar counts the 60 bytes handed over, not the 100 reserved. The other 40 bytes of the file
  // are the zero tail.
  EXPECT_EQ(a.position, 60);
  EXPECT_EQ(TestKit::ReadFile(dir.file("m.bin")), data + std::string(40, '\0'));
}

// Data longer than declared (a damaged or hostile entry) is written whole
// through the file; nothing is cut or overrun.
TEST(WriteProgressStreamTest, WritingPastTheDeclaredSizeExtendsTheFile) {
  TestKit::TempDir dir;
  std::string data;
  for (int i = 0; i < 150; ++i) data += char('a' + i % 26);
  {
    TWriteProgressFileStream out(Name(dir.file("m.bin")), fmCreate, nullptr, nullptr, true, 100);
    EXPECT_EQ(out.write(data.data(), 90), 90);
    // This write starts inside the declared size and ends beyond it: 10 bytes still fit below 100
    // and the other 50 extend the file to 150.
    EXPECT_EQ(out.write(data.data() + 90, 60), 60);
  }
  EXPECT_EQ(TestKit::ReadFile(dir.file("m.bin")), data);
}

TEST(WriteProgressStreamTest, SizesAboveTheLimitAreNotPresized) {
  TestKit::TempDir dir;
  // One byte over the limit turns the mapping off, so the declared length is not reserved and the
  // size stays 0 until something is written.
  TWriteProgressFileStream out(Name(dir.file("big.bin")), fmCreate, nullptr, nullptr, true, MaxMappedSize + 1);
  EXPECT_FALSE(out.Mapped());
  EXPECT_EQ(out.size(), 0);
}

TEST(WriteProgressStreamTest, OpenFailureThrowsAndWriteFailureTakesNothing) {
  TestKit::TempDir dir;
  EXPECT_THROW(TWriteProgressFileStream(Name(dir.file("no/such/folder/x")), fmCreate, nullptr, nullptr),
               EFOpenError);
  TRecordingBar a;
  // On Linux this device opens normally but refuses each write as if the disk were full. The
  // failure must show in the result of write itself, and neither the count nor the bar may move.
  TWriteProgressFileStream full(QStringLiteral("/dev/full"), fmCreate, &a, nullptr);
  EXPECT_LE(full.write("abc", 3), 0);
  EXPECT_EQ(full.Written(), 0);
  EXPECT_EQ(a.position, 0);
}

TEST(ReadProgressStreamTest, BarFollowsTheReads) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("ten.bin"), "0123456789");
  TRecordingBar bar;
  // A leftover position from earlier use; opening the stream must set it back to 0 as well as set
  // the maximum to the file size.
  bar.position = 77;
  TReadProgressFileStream in(Name(dir.file("ten.bin")), fmOpenRead, &bar);
  EXPECT_EQ(bar.max, 10);
  EXPECT_EQ(bar.position, 0);
  char buffer[4];
  ASSERT_EQ(in.read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(bar.position, 4);
  EXPECT_EQ(in.readAll(), QByteArray("456789"));
  EXPECT_EQ(bar.position, 10);
  EXPECT_THROW(TReadProgressFileStream(Name(dir.file("missing")), fmOpenRead, &bar), EFOpenError);
}

}  // namespace
