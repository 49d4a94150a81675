// The split-file format: the checksum and its table, piece names, the header
// and the bounded writing of a chunk.
#include "SplitStub/SplitFormat.h"
#include "SplitStub/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>

namespace {

TEST(SplitFormat, ChecksumTableHasTheKnownEntries) {
  const auto& table = SplitChecksumTable();
  EXPECT_EQ(table[0], 0x36034AF6u);
  EXPECT_EQ(table[1], 0x41047A60u);
  EXPECT_EQ(table[255], 0x2D02EF8Du);
}

// The table is the standard reflected CRC-32 table (zlib's) with its
// five-entry blocks in the checksum's order, then entry 255.
TEST(SplitFormat, ChecksumTableIsTheCrcTableInBlockOrder) {
  const int order[] = {34, 35, 36, 46, 47, 49, 50, 0,  1,  2,  8,  40, 13, 14, 15, 16, 17,
                       18, 19, 20, 3,  4,  5,  48, 9,  10, 11, 12, 24, 25, 26, 27, 28, 29,
                       30, 6,  7,  21, 22, 23, 37, 38, 39, 41, 42, 43, 31, 32, 33, 44, 45};
  const z_crc_t* crc = get_crc_table();
  const auto& table = SplitChecksumTable();
  int next = 0;
  for (int block : order)
    for (int i = 0; i < 5; ++i, ++next) EXPECT_EQ(table[next], crc[block * 5 + i]) << "entry " << next;
  EXPECT_EQ(next, 255);
  EXPECT_EQ(table[255], crc[255]);
}

TEST(SplitFormat, ChecksumStartsAtItsOwnValueWithoutFinalInversion) {
  TSplitChecksum checksum;
  EXPECT_EQ(checksum.Value, 0x4E537u);
  checksum.Update("abc", 3);
  EXPECT_EQ(checksum.Value, 0xDA2E40EAu);
  // Fed in pieces it gives the same value; Restart goes back to the start.
  TSplitChecksum pieces;
  pieces.Update("a", 1);
  pieces.Update("bc", 2);
  EXPECT_EQ(pieces.Value, checksum.Value);
  pieces.Restart();
  EXPECT_EQ(pieces.Value, kSplitChecksumStart);
  pieces.Update("", 0);
  EXPECT_EQ(pieces.Value, kSplitChecksumStart);
}

TEST(SplitFormat, PieceNamesHaveAtLeastThreeDigits) {
  const struct {
    int index;
    const char* name;
  } cases[] = {
      {2, "/d/movie.avi.002"}, {10, "/d/movie.avi.010"}, {123, "/d/movie.avi.123"}, {1234, "/d/movie.avi.1234"}};
  for (const auto& c : cases)
    EXPECT_EQ(SplitPieceName(QStringLiteral("/d/movie.avi"), c.index), QString::fromLatin1(c.name));
}

TEST(SplitFormat, HeaderIsThreeLittleEndianFields) {
  const QByteArray bytes = TSplitHeader{3, 1048576, 4}.Encode();
  EXPECT_EQ(bytes, QByteArray::fromHex("03000000"
                                       "00001000"
                                       "04000000"));
  const TSplitHeader header = TSplitHeader::Decode(bytes.constData());
  EXPECT_EQ(header.PieceCount, 3);
  EXPECT_EQ(header.PieceSize, 1048576);
  EXPECT_EQ(header.LastPieceSize, 4);
  EXPECT_EQ(ReadLittleEndian("\xEA\x40\x2E\xDA"), 0xDA2E40EAu);
}

TEST(SplitFormat, ByteCountsAreGroupedInThrees) {
  EXPECT_EQ(ByteCountText(1048576), QStringLiteral("1,048,576 바이트"));
  EXPECT_EQ(ByteCountText(999), QStringLiteral("999 바이트"));
  EXPECT_EQ(ByteCountText(1048577), QStringLiteral("1,048,577 바이트"));
}

// A device that takes at most `step` bytes a call, and refuses every call
// once `capacity` bytes are in.
class TShortWriter : public QBuffer {
 public:
  TShortWriter(qint64 step, qint64 capacity) : step_(step), capacity_(capacity) { open(QIODevice::WriteOnly); }
  int calls = 0;

 protected:
  qint64 writeData(const char* data, qint64 length) override {
    ++calls;
    const qint64 room = capacity_ - size();
    if (room <= 0) return -1;
    return QBuffer::writeData(data, std::min({length, step_, room}));
  }

 private:
  qint64 step_, capacity_;
};

// A short write goes on from where it stopped, so every byte is written once.
TEST(SplitFormat, ShortWritesAreFinishedWithoutRepeatingBytes) {
  TShortWriter device(7, 1 << 20);
  const QByteArray data = QByteArray("0123456789abcdefghijklmnopqrstuvwxyz").repeated(10);
  ASSERT_TRUE(WriteWhole(device, data.constData(), data.size()));
  EXPECT_EQ(device.data(), data);
  EXPECT_EQ(device.calls, (data.size() + 6) / 7);
}

// A write that keeps failing is given up after a few tries.
TEST(SplitFormat, AWriteThatKeepsFailingIsGivenUp) {
  TShortWriter device(7, 20);
  const QByteArray data(100, 'x');
  EXPECT_FALSE(WriteWhole(device, data.constData(), data.size()));
  EXPECT_EQ(device.data(), data.left(20));
  EXPECT_EQ(device.calls,
            3 + 3);  // three partial writes, then three refused ones
}

}  // namespace
