// The archive model's shared classes: the file streams that move progress bars
// as bytes pass.
#pragma once

#include "Exe/Archive/UserInterface_Progress.h"

#include <QFile>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <stdexcept>

// File-open modes of the streams.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,  // create, or empty an existing file
};

// A stream's file could not be opened or created.
class EFOpenError : public std::runtime_error {
 public:
  explicit EFOpenError(const QString& FileName, const QString& Reason);
};

// The largest output the stream pre-sizes to its expected length.
inline constexpr int64_t MaxMappedSize = 52428800;

// Where extracted entries are written. After every write, the bytes written
// since the last report are added to ProgressA and then ProgressB (either may
// be null). Without a file name the stream only counts (the sink of a test
// run). With UseMapping and a MappingSize up to MaxMappedSize the file is
// first given MappingSize bytes (zeros) and then written from its start, so
// it ends up that long even when fewer bytes arrive; bytes beyond MappingSize
// simply extend the file. Nothing is memory-mapped: a full disk then fails a
// write instead of killing the process.
class TWriteProgressFileStream : public QIODevice {
 public:
  TWriteProgressFileStream(const QString& FileName, uint16_t Mode, TProgress* ProgressA, TProgress* ProgressB,
                           bool UseMapping = false, int64_t MappingSize = 0);
  ~TWriteProgressFileStream() override;

  bool NullSink() const { return nullSink_; }
  bool Mapped() const { return mapped_; }
  // Bytes taken so far (in every mode).
  int64_t Written() const { return written_; }

  bool isSequential() const override { return false; }
  qint64 size() const override;
  bool seek(qint64 Position) override;

 protected:
  qint64 readData(char* Data, qint64 MaxSize) override;
  qint64 writeData(const char* Data, qint64 Size) override;

 private:
  void Report(int64_t Position);
  QFile file_;
  TProgress* progressA_;
  TProgress* progressB_;
  bool nullSink_;
  bool mapped_ = false;
  int64_t written_ = 0;
  int64_t lastReported_ = 0;
};

// A whole input file read with a bar: the bar's maximum is the file's size and
// its position follows every read.
class TReadProgressFileStream : public QIODevice {
 public:
  TReadProgressFileStream(const QString& FileName, uint16_t Mode, TProgress* Progress);

  bool isSequential() const override { return false; }
  qint64 size() const override { return file_.size(); }
  bool seek(qint64 Position) override;

 protected:
  qint64 readData(char* Data, qint64 MaxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QFile file_;
  TProgress* progress_;
};
