// The split-file set shared by the splitter and the joining program. For a
// file "name", piece 1 is "name.exe": the joining program, a 12-byte header
// (piece count N, piece size S and the last piece's size L, little-endian
// 32-bit), the first data bytes and the checksum of everything before it.
// Pieces 2..N are "name.002", "name.003", ...: data and the checksum of that
// data; all but the last are S bytes long, the last L bytes.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class QIODevice;

inline constexpr int64_t kSplitHeaderSize = 12;
inline constexpr int64_t kSplitChecksumSize = 4;
// The header fields are 32-bit: no piece may reach this size.
inline constexpr int64_t kSplitPieceSizeLimit = int64_t(1) << 31;

struct TSplitHeader {
  int32_t PieceCount = 0;     // N
  int32_t PieceSize = 0;      // S
  int32_t LastPieceSize = 0;  // L, 0 until the last piece is written

  QByteArray Encode() const;
  // Reads the 12 header bytes at Data.
  static TSplitHeader Decode(const char* Data);
};

// Base + "." + Index with at least three digits ("002", "010", "1234").
QString SplitPieceName(const QString& Base, int Index);

// A 32-bit value as its 4 little-endian bytes, and back.
QByteArray LittleEndianBytes(uint32_t Value);
uint32_t ReadLittleEndian(const char* Data);

// Writes all Length bytes: a short write goes on from where it stopped. A
// write that makes no progress is tried again a few times; false when it
// still makes none (a full disk, a failing device).
bool WriteWhole(QIODevice& Device, const char* Data, int64_t Length);

// The number with "," between groups of three digits and " 바이트".
QString ByteCountText(int64_t Bytes);
