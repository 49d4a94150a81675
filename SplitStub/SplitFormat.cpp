/*
 * Turns the split set's header, piece names and 32-bit values into their stored form and back, and
 * writes buffers whole.
 */
#include "SplitStub/SplitFormat.h"

#include <QIODevice>
#include <QLocale>

namespace {

constexpr int kFailedWriteAttempts = 3;

}  // namespace

QByteArray TSplitHeader::Encode() const {
  return LittleEndianBytes(uint32_t(PieceCount)) + LittleEndianBytes(uint32_t(PieceSize)) +
         LittleEndianBytes(uint32_t(LastPieceSize));
}

TSplitHeader TSplitHeader::Decode(const char* Data) {
  return {int32_t(ReadLittleEndian(Data)), int32_t(ReadLittleEndian(Data + 4)), int32_t(ReadLittleEndian(Data + 8))};
}

QString SplitPieceName(const QString& Base, int Index) {
  // Base stays out of arg, so a "%1" inside a file name is left alone.
  return Base + u'.' + QStringLiteral("%1").arg(Index, 3, 10, QLatin1Char('0'));
}

QByteArray LittleEndianBytes(uint32_t Value) {
  const char bytes[4] = {char(Value), char(Value >> 8), char(Value >> 16), char(Value >> 24)};
  return QByteArray(bytes, 4);
}

uint32_t ReadLittleEndian(const char* Data) {
  // Unsigned bytes keep 0xFF at 255; a signed char would spread its sign bit over the upper bytes.
  const auto* bytes = reinterpret_cast<const uint8_t*>(Data);
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool WriteWhole(QIODevice& Device, const char* Data, int64_t Length) {
  // Counts failures in a row: 4 of 10 bytes, two failures, then the other 6 still succeeds.
  int failures = 0;
  for (int64_t done = 0; done < Length;) {
    const qint64 wrote = Device.write(Data + done, Length - done);
    if (wrote > 0) {
      done += wrote;
      failures = 0;
    } else if (++failures >= kFailedWriteAttempts) {
      return false;
    }
  }
  return true;
}

QString ByteCountText(int64_t Bytes) {
  // The fixed English locale gives commas on every system: 1234567 becomes "1,234,567".
  return QLocale(QLocale::English).toString(qlonglong(Bytes)) + QStringLiteral(" 바이트");
}
