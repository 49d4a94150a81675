/*
 * Joins the pieces of a split set into one file. ChooseOutput settles the target, JoinFiles copies
 * piece 1 and then the others into a pending file and renames it into place, and Finish discards
 * that file after an abort. JoinAborted ties the steps together: the form sets it on a cancel, the
 * code here on a refusal, an Abort answer or a failed write, and the copy loops and the rename
 * depend on it. Call the three in that order.
 */
#include "SplitStub/SplitJoin.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

QString FileNamePart(const QString& Path) { return QFileInfo(Path).fileName(); }

bool SameFile(const QString& A, const QString& B) {
  const QFileInfo a(A), b(B);
  // canonicalFilePath resolves links but is empty for a missing file, so without the exists checks
  // two missing files would count as the same.
  return a.exists() && b.exists() && a.canonicalFilePath() == b.canonicalFilePath();
}

const QString kDamaged = QStringLiteral(" 파일이 손상되었습니다.");

}  // namespace

TSplitJoiner::TSplitJoiner(TJoinUserInterface& UserInterface, const QString& OwnFileName, int64_t ImageSize)
    : OwnFileName(OwnFileName),
      ImageSize(ImageSize),
      OutputBaseName(OutputBaseNameOf(OwnFileName)),
      OutputFileName(OutputBaseName),
      ui_(UserInterface) {}

QString TSplitJoiner::OutputBaseNameOf(const QString& OwnFileName) {
  const qsizetype slash = OwnFileName.lastIndexOf(u'/');
  const qsizetype dot = OwnFileName.lastIndexOf(u'.');
  // The dot must lie in the file name and not be its first character: "/a/name.exe" gives
  // "/a/name", while "/a.b/name" and "/a/.exe" stay whole.
  return dot > slash + 1 ? OwnFileName.left(dot) : OwnFileName;
}

bool TSplitJoiner::ChooseOutput(TJoinStartQuestions& Questions) {
  switch (Questions.AskPlace()) {
    case TJoinPlace::Here:
      OutputFileName = OutputBaseName;
      break;
    case TJoinPlace::Elsewhere: {
      QString folder = Questions.ChooseFolder(QFileInfo(OwnFileName).absolutePath());
      // An empty folder means the chooser was cancelled; nothing has been created yet.
      if (folder.isEmpty()) return false;
      if (!folder.endsWith(u'/')) folder += u'/';
      OutputFileName = folder + FileNamePart(OutputBaseName);
      break;
    }
    case TJoinPlace::Cancel:
      return false;
  }
  return !QFileInfo::exists(OutputFileName) || Questions.ConfirmOverwrite(FileNamePart(OutputFileName));
}

bool TSplitJoiner::PiecesExist(QString& MissingName) const {
  // With a PieceCount below 2 the loop doesn't run and the answer is true, so ReadFirstPiece
  // checks for a count below 1 itself.
  for (int i = 2; i <= PieceCount; ++i) {
    const QString name = GetPieceName(i);
    if (!QFileInfo(name).isFile()) {
      MissingName = FileNamePart(name);
      return false;
    }
  }
  return true;
}

void TSplitJoiner::JoinFiles() {
  // Piece 1 without an extension would be its own output: never truncate it.
  // The joined file is written under a temporary name beside its own and
  // replaces a file there only once whole: never written through a link.
  const bool isOwnFile = SameFile(OutputFileName, OwnFileName);
  // output_ only borrows pending_'s descriptor: DontCloseHandle leaves it open for pending_ when
  // output_ closes. Unbuffered makes a failed write show up in WriteWhole rather than at a later
  // flush.
  output_ = std::make_unique<QFile>();
  if (isOwnFile || !pending_.Open(QFile::encodeName(OutputFileName).toStdString()) ||
      !output_->open(pending_.Descriptor(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::DontCloseHandle)) {
    output_.reset();
    pending_.Discard();
    ShowCannotCreate();
    return;
  }
  QFile own(OwnFileName);
  ReadFirstPiece(own);
  own.close();
  ReadOtherPieces();
  output_->close();
  output_.reset();
  // After an abort the pending file stays until Finish discards it.
  if (!JoinAborted && !pending_.Rename()) ShowCannotCreate();
}

void TSplitJoiner::Finish() {
  if (JoinAborted) pending_.Discard();
}

void TSplitJoiner::ShowCannotCreate() {
  ui_.ShowError(OutputFileName + QStringLiteral("파일을 생성할 수 없습니다."));
}

// Problems of piece 1 end the join.
void TSplitJoiner::ReadFirstPiece(QFile& Own) {
  const QString ownName = FileNamePart(OwnFileName);
  const auto refuse = [&](const QString& text) {
    ui_.ShowWarning(text);
    JoinAborted = true;
  };
  const int64_t ownSize = Own.open(QIODevice::ReadOnly) ? Own.size() : 0;
  // The header follows the program image directly, so the file must hold at least the image, 12
  // header bytes and a 4-byte checksum. A file that can't be opened counts as size 0 and is
  // refused as damaged.
  const QByteArray headerBytes = ownSize >= ImageSize + kSplitHeaderSize + kSplitChecksumSize && Own.seek(ImageSize)
                                     ? Own.read(kSplitHeaderSize)
                                     : QByteArray();
  if (headerBytes.size() != kSplitHeaderSize) return refuse(ownName + kDamaged);
  const TSplitHeader header = TSplitHeader::Decode(headerBytes.constData());
  // Set before PiecesExist, which loops up to it.
  PieceCount = header.PieceCount;
  QString missing;
  if (!PiecesExist(missing)) {
    ui_.ShowJoinMessage(missing + QStringLiteral(" 파일이 없습니다."));
    JoinAborted = true;
    return;
  }
  PieceSize = header.PieceSize;
  LastPieceSize = header.LastPieceSize;
  if (PieceSize != ownSize) return refuse(SizeMismatchText(ownName, PieceSize, ownSize));
  if (PieceCount < 1) return refuse(ownName + kDamaged);
  ui_.SetProgressPosition(0);
  // Widened before multiplying, as the product can pass 32 bits. Three pieces with S = 1,000,000
  // and L = 200,000 give 2,200,000.
  ui_.SetProgressMax(int64_t(PieceCount - 1) * PieceSize + LastPieceSize);
  // The checksum also covers the image and header, which aren't copied, so it is checked in a pass
  // of its own. That pass returns Own to the first data byte, where CopyPieceData starts.
  if (!VerifyPieceChecksum(Own, PieceSize)) return refuse(ownName + kDamaged);
  ui_.SetMessage(ownName + QStringLiteral(" 파일 합치는 중..."));
  CopyPieceData(Own, PieceSize, false);
}

bool TSplitJoiner::VerifyPieceChecksum(QFile& Source, int64_t WantSize) {
  const int64_t resume = Source.pos();
  // For a piece of 1000 bytes the sum covers bytes 0 to 995 and the stored checksum is bytes 996
  // to 999.
  const int64_t end = WantSize - kSplitChecksumSize;
  if (!Source.seek(end)) return false;
  const QByteArray stored = Source.read(kSplitChecksumSize);
  if (stored.size() != kSplitChecksumSize || !Source.seek(0)) return false;
  TSplitChecksum checksum;
  QByteArray buffer(kVerifyChunk, Qt::Uninitialized);
  for (int64_t position = 0; position < end;) {
    const qint64 got = Source.read(buffer.data(), std::min<int64_t>(kVerifyChunk, end - position));
    if (got <= 0) return false;
    checksum.Update(buffer.constData(), got);
    position += got;
    ui_.ProcessMessages();
    if (JoinAborted) break;
  }
  Source.seek(resume);
  // A cancel counts as a match, so the caller doesn't warn of damage that was never established.
  return JoinAborted || checksum.Value == ReadLittleEndian(stored.constData());
}

// Copies from Source's current position up to the checksum. False means a failed write only; a
// cancel or an early end of the data also returns true, so ReadPiece checks JoinAborted and the
// checksum afterwards.
bool TSplitJoiner::CopyPieceData(QFile& Source, int64_t WantSize, bool UpdateChecksum) {
  const int64_t end = WantSize - kSplitChecksumSize;
  QByteArray buffer(kCopyChunk, Qt::Uninitialized);
  while (Source.pos() < end) {
    const qint64 got = Source.read(buffer.data(), std::min<int64_t>(kCopyChunk, end - Source.pos()));
    if (got > 0) {
      if (!WriteWhole(*output_, buffer.constData(), got)) {
        WriteFailed();
        return false;
      }
      if (UpdateChecksum) copyChecksum_.Update(buffer.constData(), got);
      ui_.SetProgressPosition(ui_.ProgressPosition() + got);
    }
    ui_.ProcessMessages();
    if (JoinAborted || got <= 0) break;
  }
  return true;
}

void TSplitJoiner::ReadOtherPieces() {
  for (int i = 2; i <= PieceCount && !JoinAborted; ++i) {
    TPieceResult result;
    // Each try opens the piece anew, so a file replaced while the question was up is read in its
    // new form.
    do result = ReadPiece(i);
    while (result == TPieceResult::Retry);
    if (result == TPieceResult::Stop) return;
  }
}

TSplitJoiner::TPieceResult TSplitJoiner::ReadPiece(int Index) {
  // Both positions are kept so that a retry can undo this attempt's progress and output.
  const int64_t rememberedProgress = ui_.ProgressPosition();
  const int64_t rememberedOutput = output_->pos();
  const QString pieceName = GetPieceName(Index);
  const QString name = FileNamePart(pieceName);
  const int64_t want = Index < PieceCount ? PieceSize : LastPieceSize;
  QFile piece(pieceName);
  const bool opened = piece.open(QIODevice::ReadOnly);
  const int64_t size = opened ? piece.size() : 0;
  const auto answer = [&](const QString& text) {
    switch (ui_.AskAbortRetryIgnore(text)) {
      case TJoinAnswer::Abort:
        JoinAborted = true;
        return TPieceResult::Stop;
      case TJoinAnswer::Retry:
        return TPieceResult::Retry;
      case TJoinAnswer::Ignore:
        break;
    }
    // Ignore goes on with the next piece. After a size mismatch nothing of this piece has been
    // written; after a checksum mismatch its copied data stays in the output.
    return TPieceResult::Done;
  };
  // The lower bound keeps the seek to the checksum from going negative, even when the header gives
  // a last piece size of 0.
  if (!opened || size != want || want < kSplitChecksumSize) return answer(SizeMismatchText(name, want, size));

  piece.seek(size - kSplitChecksumSize);
  const QByteArray stored = piece.read(kSplitChecksumSize);
  piece.seek(0);
  ui_.SetMessage(name + QStringLiteral(" 파일 합치는 중..."));
  copyChecksum_.Restart();
  if (!CopyPieceData(piece, want, true) || JoinAborted) return TPieceResult::Stop;
  if (stored.size() == kSplitChecksumSize && copyChecksum_.Value == ReadLittleEndian(stored.constData()))
    return TPieceResult::Done;

  const TPieceResult result = answer(name + kDamaged +
                                     QStringLiteral("\r\r인터넷으로 다운로드한 파일인 경우 다시 "
                                                    "다운로드하여 \"다시 시도\"를 클릭하십시오"));
  if (result == TPieceResult::Retry) {
    RewindProgress(rememberedProgress);
    // The next attempt then writes over this one's bytes instead of adding to them.
    output_->seek(rememberedOutput);
  }
  return result;
}

void TSplitJoiner::RewindProgress(int64_t Position) {
  // Whole division drops a remainder: going back 1005 bytes in 10 steps would move 100 each and
  // leave 5, which the last call below takes off.
  const int64_t step = (ui_.ProgressPosition() - Position) / kRewindSteps;
  for (int i = 0; i < kRewindSteps; ++i) {
    ui_.SetProgressPosition(ui_.ProgressPosition() - step);
    ui_.Pause(kRewindPauseMs);
  }
  ui_.SetProgressPosition(Position);
}

void TSplitJoiner::WriteFailed() {
  ui_.ShowError(OutputFileName + QStringLiteral(" 파일에 쓸 수 없습니다.\r\r디스크에 남은 공간을 확인하십시오."));
  // Keeps JoinFiles from renaming the incomplete file and makes Finish discard it.
  JoinAborted = true;
}

QString TSplitJoiner::SizeMismatchText(const QString& Name, int64_t Want, int64_t Have) const {
  // Want is the size the header gives, Have the size found, which is 0 for a piece that couldn't
  // be opened.
  return Name + QStringLiteral(" 파일 크기가 원본하고 다릅니다.\r\r원본크기 : ") + ByteCountText(Want) +
         QStringLiteral("\r현재크기 : ") + ByteCountText(Have);
}
