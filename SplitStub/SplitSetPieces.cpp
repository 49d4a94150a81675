#include "SplitStub/SplitSetPieces.h"

#include "Platform/ElfImage.h"
#include "SplitStub/SplitFormat.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

const QString kFirstPieceExtension = QStringLiteral(".exe");

// The header after the joining program at the start of FirstPiece, when
// the file is a set's finished piece 1: a program followed by a header
// that counts two or more pieces of the file's own size.
std::optional<TSplitHeader> FinishedFirstPieceHeader(const QString& FirstPiece) {
  const QFileInfo info(FirstPiece);
  if (!info.isFile()) return std::nullopt;
  const std::optional<uint64_t> imageSize = Platform::ElfImageSize(QFile::encodeName(FirstPiece).toStdString());
  QFile file(FirstPiece);
  if (!imageSize || !file.open(QIODevice::ReadOnly) || !file.seek(qint64(*imageSize))) return std::nullopt;
  const QByteArray bytes = file.read(kSplitHeaderSize);
  if (bytes.size() != kSplitHeaderSize) return std::nullopt;
  const TSplitHeader header = TSplitHeader::Decode(bytes.constData());
  if (header.PieceCount < 2 || header.PieceSize != info.size()) return std::nullopt;
  return header;
}

// The number of a piece named Base.NNN as SplitPieceName names it, and
// Base; nothing for another name.
struct TNumberedPiece {
  QString Base;
  int Number = 0;
};

std::optional<TNumberedPiece> NumberedPieceOf(const QString& Piece) {
  const qsizetype dot = Piece.lastIndexOf(u'.');
  if (dot < 0 || Piece.indexOf(u'/', dot) >= 0) return std::nullopt;
  bool isNumber = false;
  const int number = Piece.mid(dot + 1).toInt(&isNumber);
  const QString base = Piece.left(dot);
  if (!isNumber || number < 2 || SplitPieceName(base, number) != Piece) return std::nullopt;
  return TNumberedPiece{base, number};
}

}  // namespace

bool IsPieceOfASplitSet(const QString& Piece) {
  if (Piece.endsWith(kFirstPieceExtension, Qt::CaseInsensitive)) return FinishedFirstPieceHeader(Piece).has_value();
  const std::optional<TNumberedPiece> numbered = NumberedPieceOf(Piece);
  if (!numbered) return false;
  const std::optional<TSplitHeader> header = FinishedFirstPieceHeader(numbered->Base + kFirstPieceExtension);
  const QFileInfo info(Piece);
  return header && numbered->Number <= header->PieceCount && info.isFile() && info.size() <= header->PieceSize;
}
