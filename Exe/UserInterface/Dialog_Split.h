// The file splitter: cuts any file into pieces of a chosen size. Piece 1
// ("name.exe") carries the joining program, so that running it beside the
// other pieces ("name.002", ...) rebuilds the file. The split dialog is the
// extract dialog's folder chooser with a size and a count row.
#pragma once

#include "Exe/UserInterface/Dialog_Extract.h"
#include "SplitStub/crc32.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>

class QToolButton;
class TProgressWindow;

// The message that refuses a piece size S and count N for a source of
// SourceSize bytes behind a joining program of StubSize bytes; empty when
// they make a set the joining program can read.
QString CheckSplitSizes(int64_t SourceSize, int64_t StubSize, int64_t PieceSize, int64_t PieceCount);

// One split: the source, the destination folder (ending in "/"), the joining
// program written at the start of piece 1, the piece size S and count N.
struct TSplitJob {
  QString SourceFileName;
  QString DestFolder;
  QByteArray Stub;
  int64_t PieceSize = 0;
  int32_t PieceCount = 0;
};

// Writes the pieces of a job, reporting to a progress window whose cancel
// ends the piece being written after its current chunk. A cancelled set
// keeps L = 0 in piece 1.
class TFileSplitter {
 public:
  // The source is copied in chunks this large, and the window updated and
  // its events processed once a chunk: small chunks would spend the time
  // drawing the window rather than copying.
  static constexpr int64_t kChunk = 1048576;

  TFileSplitter(TSplitJob Job, TProgressWindow& Window);

  bool Aborted = false;
  // False when the source could not be read, the destination folder or a
  // piece could not be made, or a piece could not be written; the message
  // naming the folder or file has been shown.
  bool Run();
  // The file name of piece Index (from 1).
  QString PieceName(int Index) const;

 private:
  std::unique_ptr<QFile> CreatePiece(int Index);
  bool CopyPiece(int Index, QFile& Source, QFile& Piece, int64_t End);
  bool FinishFirstPiece(int64_t LastPieceSize);
  bool Failed(const QString& Format, const QString& FileName);

  TSplitJob job_;
  TProgressWindow& window_;
  TSplitChecksum checksum_;
};

// The checksum of a whole file from its start, appended at its end.
bool AppendSplitChecksum(QFile& Stream);

// A small up-down pair of arrow buttons bound to a count edit: each press
// moves the edit's number by one within 0..Max.
class TCountUpDown : public QWidget {
 public:
  TCountUpDown(QWidget* Parent, QLineEdit* Edit, int Max);
  int Max() const { return max_; }
  // Puts Value, held within 0..Max, into the edit.
  void SetPosition(int Value);

 private:
  void Step(int Delta);
  QLineEdit* edit_;
  int max_;
};

class TExtractSplitDialog : public TExtractDialog {
 public:
  static constexpr int64_t kMinimumPieceSize = 204800;
  // The most pieces the header's signed 32-bit count holds: a count the
  // chosen size needs is never cut, which would make the last piece hold the rest.
  static constexpr int kMaxCount = std::numeric_limits<int32_t>::max();

  QString SourceFileName;
  int64_t TotalSize = 0;  // the source's size plus GetSplitHeaderSize
  int SizeIndex = -1;
  QString SizeText;
  QString CountText;
  bool Updating = false;
  bool Aborted = false;

  QComboBox* SizeCombo = nullptr;
  QLineEdit* CountEdit = nullptr;
  TCountUpDown* CountUpDown = nullptr;

  // The change handlers of the size box (with the item index, -1 for typed
  // text) and of the count edit.
  void SizeChange(int Index, const QString& Text);
  void CountChange(const QString& Text);
  // Cuts the source into the chosen folder.
  void Split();

 protected:
  void CreateControls() override;
  void DestroyControls() override;
  void InitControls() override;
  void AfterExecute() override;
  void Accept() override;

 private:
  void SetCount(int Count);
};

// Asks for the file when FileName is empty, then for the folder, size and
// count, and splits. The folder offered lies beside PlaceName and is named
// after it (after the file itself when PlaceName is empty): a file unpacked
// into the work folder, which goes when the program ends, is split into a
// folder beside the file it came from. Used by the main window's two split
// actions.
void SplitFile(const QString& FileName, const QString& PlaceName = QString());
