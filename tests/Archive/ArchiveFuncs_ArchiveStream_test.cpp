// The entry decoding streams and procedures on data made here with zlib and
// Python's bz2.
#include "Exe/Archive/ArchiveFuncs_ArchiveStream.h"

#include "Exe/Archive/ArchiveFuncs_BZip2.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "tests/TestKit/TestKit.h"

#include <QBuffer>

#include <zlib.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

QByteArray RawDeflate(const QByteArray& data) {
  z_stream z{};
  // Negative window bits make zlib write bare Deflate data with no header or checksum, the form
  // that a ZIP entry holds.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for this stream's settings, so one deflate call with
  // Z_FINISH completes. The buffer is then trimmed to total_out, which has to be read before
  // deflateEnd.
  QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return out;
}

QByteArray Sample(int size) {
  QByteArray data;
  for (int i = 0; data.size() < size; ++i) data += QByteArray::number(i) + " sample line\n";
  return data.left(size);
}

// Keeps the last position it was given, so a test can see where the bar stopped.
struct Counter : TProgressForNull {
  int64_t position = 0;
  int64_t GetPosition() override { return position; }
  void SetPosition(int64_t value) override { position = value; }
};

class EntryProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetNotifications(); }
  void TearDown() override { ResetNotifications(); }
  // Size is the length the decoder must reach; the damage tests change it to disagree with the
  // data.
  TFileItem EntryFor(const QByteArray& data) {
    TFileItem entry;
    entry.Name = QStringLiteral("x.txt");
    entry.Size = data.size();
    return entry;
  }
  // Takes the packed data by value because QBuffer needs a byte array it can point to for the
  // whole call. The expected CRC is that of plain, whatever data is passed in. An empty outName
  // decodes and checks without writing.
  uint8_t Inflate(QByteArray packed, const TFileItem& entry, const QString& outName, Counter* bar = nullptr) {
    QBuffer source(&packed);
    source.open(QIODevice::ReadOnly);
    bool cancel = false;
    return InflateEntryToFile(source, outName, entry, {uint32_t(TestKit::Crc32Of(plain.toStdString()))}, cancel,
                              false, bar, nullptr);
  }
  TestKit::TempDir dir;
  QByteArray plain = Sample(250000);
};

TEST_F(EntryProcedureTest, InflatesWholeAndTestsWithoutWriting) {
  // The folder "sub" does not exist yet, so the procedure has to create it.
  const QString out = QString::fromStdString(dir.file("sub/x.txt"));
  EXPECT_EQ(Inflate(RawDeflate(plain), EntryFor(plain), out), ecDone);
  EXPECT_EQ(QByteArray::fromStdString(TestKit::ReadFile(dir.file("sub/x.txt"))), plain);
  Counter bar;
  EXPECT_EQ(Inflate(RawDeflate(plain), EntryFor(plain), QString(), &bar), ecDone);
  // Progress counts unpacked bytes, 250000 here, not the smaller packed size.
  EXPECT_EQ(bar.position, plain.size());
}

TEST_F(EntryProcedureTest, ShortCorruptOrMismatchedDataIsAnErrorWithNoFile) {
  const QByteArray packed = RawDeflate(plain);
  QByteArray corrupt = packed;
  corrupt[10] = char(corrupt[10] ^ 0x55);
  TFileItem longer = EntryFor(plain);
  // The stream itself is whole and its CRC matches, so only the comparison with the declared size
  // can find this case.
  longer.Size += 1;  // the data ends before the declared size
  const struct {
    const char* what;
    QByteArray data;
    TFileItem entry;
  } cases[] = {
      {"truncated", packed.left(packed.size() / 2), EntryFor(plain)},
      {"corrupt", corrupt, EntryFor(plain)},
      {"short of the declared size", packed, longer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString out = QString::fromStdString(dir.file("bad.txt"));
    EXPECT_EQ(Inflate(c.data, c.entry, out), ecDataError);
    EXPECT_FALSE(fs::exists(dir.file("bad.txt")));
  }
}

// Every failure leaves the folder as it was: no output, no temporary file.
TEST_F(EntryProcedureTest, NothingIsLeftBehindAfterFailures) {
  const QByteArray packed = RawDeflate(plain);
  EXPECT_EQ(Inflate(packed.left(100), EntryFor(plain), QString::fromStdString(dir.file("x.txt"))), ecDataError);
  // A directory iterator equals the default one only when the folder has no entries, so this also
  // catches temporary files under any name.
  EXPECT_EQ(fs::directory_iterator(dir.path()), fs::directory_iterator());
}

TEST_F(EntryProcedureTest, EmptyEntryMakesAnEmptyFileWithoutReading) {
  // Zero bytes are neither a Deflate nor a bzip2 stream, so a procedure that tried to decode them
  // could not report ecDone.
  QByteArray nothing;
  QBuffer source(&nothing);
  source.open(QIODevice::ReadOnly);
  bool cancel = false;
  TFileItem entry = EntryFor(QByteArray());
  for (const auto procedure : {InflateEntryToFile, BZip2EntryToFile, StoredEntryToFile}) {
    // Removed every round, so each procedure has to create the file itself.
    fs::remove(dir.file("empty.txt"));
    EXPECT_EQ(procedure(source, QString::fromStdString(dir.file("empty.txt")), entry, {}, cancel, true, nullptr,
                        nullptr),
              ecDone);
    EXPECT_TRUE(fs::exists(dir.file("empty.txt")));
    EXPECT_EQ(fs::file_size(dir.file("empty.txt")), 0u);
  }
}

TEST_F(EntryProcedureTest, CancelBeforeTheFirstChunkLeavesNothing) {
  QByteArray packed = RawDeflate(plain);
  QBuffer source(&packed);
  source.open(QIODevice::ReadOnly);
  // The flag is already set on entry. The data is sound, so the result must be ecCancelled and not
  // ecDataError.
  bool cancel = true;
  EXPECT_EQ(InflateEntryToFile(source, QString::fromStdString(dir.file("c.txt")), EntryFor(plain), {}, cancel, false,
                               nullptr, nullptr),
            ecCancelled);
  EXPECT_FALSE(fs::exists(dir.file("c.txt")));
}

TEST_F(EntryProcedureTest, OutputThatCannotBeMade) {
  QByteArray packed = RawDeflate(plain);
  QBuffer source(&packed);
  source.open(QIODevice::ReadOnly);
  bool cancel = false;
  // A regular file takes the place of the parent folder, so "file/x.txt" cannot be created. The
  // data is sound, which keeps this result apart from a decoding error.
  TestKit::WriteFile(dir.file("file"), "a file where a folder should be");
  EXPECT_EQ(InflateEntryToFile(source, QString::fromStdString(dir.file("file/x.txt")), EntryFor(plain), {}, cancel,
                               false, nullptr, nullptr),
            ecCannotCreate);
}

TEST(BZip2StreamTest, WholeReadAndTruncatedSource) {
  MOFRA_REQUIRE_TOOL("python3");
  TestKit::TempDir dir;
  const QByteArray plain = Sample(200000);
  TestKit::WriteFile(dir.file("plain"), plain.toStdString());
  ASSERT_EQ(TestKit::RunTool({"python3", "-c",
                              "import bz2,sys;open(sys.argv[2],'wb').write(bz2.compress(open(sys.argv[1],'rb').read()))",
                              dir.file("plain"), dir.file("packed")})
                .exitCode,
            0);
  QByteArray packed = QByteArray::fromStdString(TestKit::ReadFile(dir.file("packed")));
  {
    QBuffer source(&packed);
    source.open(QIODevice::ReadOnly);
    TBZDecompressionStream stream(source);
    QByteArray out(plain.size(), '\0');
    // A single Read has to fill the whole buffer, however many internal steps that takes.
    EXPECT_EQ(stream.Read(out.data(), out.size()), plain.size());
    EXPECT_EQ(out, plain);
  }
  // bz2.compress uses 900k blocks by default, so the whole sample sits in one block. A cut inside
  // it may yield no data at all, and the test asks only for less than the full size.
  QByteArray cut = packed.left(packed.size() / 2);
  QBuffer source(&cut);
  source.open(QIODevice::ReadOnly);
  TBZDecompressionStream stream(source);
  QByteArray out(plain.size(), '\0');
  const int64_t first = stream.Read(out.data(), out.size());
  EXPECT_LT(first, plain.size());
  // A source that ends early reads as end of data, with 0 on every further call; it does not
  // throw.
  EXPECT_EQ(stream.Read(out.data(), out.size()), 0);

  QByteArray garbage = packed;
  // Byte 20 lies behind the 4-byte stream header and the 10 bytes of block signature and block
  // CRC, so the damage falls inside the block. Unlike a cut, this has to throw.
  garbage[20] = char(garbage[20] ^ 0xFF);
  QBuffer damaged(&garbage);
  damaged.open(QIODevice::ReadOnly);
  TBZDecompressionStream broken(damaged);
  EXPECT_THROW(broken.Read(out.data(), out.size()), EBZip2Error);
}

}  // namespace
