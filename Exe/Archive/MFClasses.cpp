#include "Exe/Archive/MFClasses.h"

#include <algorithm>

namespace {

QIODevice::OpenMode WriteOpenMode(uint16_t Mode) {
  if (Mode == fmCreate) return QIODevice::WriteOnly | QIODevice::Truncate;
  return QIODevice::ReadWrite | QIODevice::ExistingOnly;
}

void OpenOrThrow(QFile& File, QIODevice::OpenMode Mode) {
  if (!File.open(Mode)) throw EFOpenError(File.fileName(), File.errorString());
}

void Advance(TProgress* Bar, int64_t Delta) {
  if (Bar) Bar->SetPosition(Bar->GetPosition() + Delta);
}

}  // namespace

EFOpenError::EFOpenError(const QString& FileName, const QString& Reason)
    : std::runtime_error((QStringLiteral("파일을 열 수 없습니다: ") + FileName + QStringLiteral(" (") + Reason +
                          QLatin1Char(')'))
                             .toStdString()) {}

// ---------------------------------------------------------------------------
// Write stream

TWriteProgressFileStream::TWriteProgressFileStream(const QString& FileName, uint16_t Mode, TProgress* ProgressA,
                                                   TProgress* ProgressB, bool UseMapping, int64_t MappingSize)
    : file_(FileName), progressA_(ProgressA), progressB_(ProgressB), nullSink_(FileName.isEmpty()) {
  if (!nullSink_) {
    OpenOrThrow(file_, WriteOpenMode(Mode) | QIODevice::Unbuffered);
    // A file that cannot take its expected length is written as it comes.
    mapped_ = UseMapping && MappingSize >= 0 && MappingSize <= MaxMappedSize && file_.resize(MappingSize);
  }
  QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

TWriteProgressFileStream::~TWriteProgressFileStream() { file_.close(); }

qint64 TWriteProgressFileStream::size() const { return nullSink_ ? written_ : file_.size(); }

bool TWriteProgressFileStream::seek(qint64 Position) {
  if (!nullSink_ && !file_.seek(Position)) return false;
  return QIODevice::seek(Position);
}

qint64 TWriteProgressFileStream::readData(char*, qint64) { return 0; }

qint64 TWriteProgressFileStream::writeData(const char* Data, qint64 Size) {
  if (nullSink_) {
    written_ += Size;
    Report(written_);
    return Size;
  }
  const qint64 taken = std::max<qint64>(file_.write(Data, Size), 0);
  written_ += taken;
  Report(file_.pos());
  return taken;
}

void TWriteProgressFileStream::Report(int64_t Position) {
  const int64_t delta = Position - lastReported_;
  Advance(progressA_, delta);
  Advance(progressB_, delta);
  lastReported_ = Position;
}

// ---------------------------------------------------------------------------
// Read stream

TReadProgressFileStream::TReadProgressFileStream(const QString& FileName, uint16_t, TProgress* Progress)
    : file_(FileName), progress_(Progress) {
  OpenOrThrow(file_, QIODevice::ReadOnly);
  if (progress_) {
    progress_->SetMax(file_.size());
    progress_->SetPosition(0);
  }
  QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool TReadProgressFileStream::seek(qint64 Position) {
  return file_.seek(Position) && QIODevice::seek(Position);
}

qint64 TReadProgressFileStream::readData(char* Data, qint64 MaxSize) {
  const qint64 got = file_.read(Data, MaxSize);
  if (progress_) progress_->SetPosition(file_.pos());
  return got;
}
