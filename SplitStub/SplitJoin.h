// Joining a split-file set: piece 1 (the joining program itself, followed by
// the header and the first data) and the pieces beside it are checked and
// copied into one output file. The window of the joining program shows the
// questions and the progress; the join works through TJoinUserInterface so
// that it runs the same under a test's scripted answers.
#pragma once

#include "SplitStub/SplitFormat.h"
#include "SplitStub/crc32.h"
#include "Platform/FileSystem.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>

// Answers of AskAbortRetryIgnore.
enum class TJoinAnswer { Abort, Retry, Ignore };

class TJoinUserInterface {
 public:
  virtual ~TJoinUserInterface() = default;
  // Information box captioned "파일 합치기..." (a missing piece).
  virtual void ShowJoinMessage(const QString& Text) = 0;
  // Warning box with OK captioned "파일 합치기..." (piece 1 is wrong).
  virtual void ShowWarning(const QString& Text) = 0;
  // Plain box with the application title (the output cannot be made or
  // written).
  virtual void ShowError(const QString& Text) = 0;
  // Warning box with Abort, Retry and Ignore captioned "파일 합치기...".
  virtual TJoinAnswer AskAbortRetryIgnore(const QString& Text) = 0;
  // The message line and the progress bar.
  virtual void SetMessage(const QString& Text) = 0;
  virtual void SetProgressMax(int64_t Max) = 0;
  virtual void SetProgressPosition(int64_t Position) = 0;
  virtual int64_t ProgressPosition() = 0;
  // Keeps the window alive during long work; the cancel button sets
  // JoinAborted.
  virtual void ProcessMessages() = 0;
  // A short pause of the progress bar's rewind.
  virtual void Pause(int Milliseconds) = 0;
};

// The questions asked before the window opens: where the joined file goes.
enum class TJoinPlace { Here, Elsewhere, Cancel };
class TJoinStartQuestions {
 public:
  virtual ~TJoinStartQuestions() = default;
  // Yes/No/Cancel: join into the current folder, or choose another.
  virtual TJoinPlace AskPlace() = 0;
  // The folder chooser; empty when cancelled.
  virtual QString ChooseFolder(const QString& Start) = 0;
  // OK/Cancel on replacing an existing file (its file name is given).
  virtual bool ConfirmOverwrite(const QString& FileName) = 0;
};

class TSplitJoiner {
 public:
  static constexpr int64_t kCopyChunk = 10000;
  static constexpr int64_t kVerifyChunk = 30000;
  static constexpr int kRewindSteps = 20;
  static constexpr int kRewindPauseMs = 10;

  // OwnFileName is piece 1; ImageSize (K) is where its header starts.
  TSplitJoiner(TJoinUserInterface& UserInterface, const QString& OwnFileName, int64_t ImageSize);

  // OwnFileName without its last extension: "movie.avi.exe" gives "movie.avi".
  static QString OutputBaseNameOf(const QString& OwnFileName);

  QString OwnFileName;
  int64_t ImageSize;
  QString OutputBaseName;
  QString OutputFileName;  // where the joined file goes; OutputBaseName unless chosen otherwise
  int32_t PieceCount = 0;
  int32_t PieceSize = 0;
  int32_t LastPieceSize = 0;
  bool JoinAborted = false;

  // Asks where the joined file goes and sets OutputFileName; false when the
  // user cancelled (the program then ends without a message).
  bool ChooseOutput(TJoinStartQuestions& Questions);
  // Creates the output and copies every piece into it. Problems are shown
  // through the user interface; a problem of piece 1, an Abort or a failed
  // write sets JoinAborted.
  void JoinFiles();
  // After the window has closed: an aborted join leaves no output behind
  // (a file that was there stays as it was).
  void Finish();

  QString GetPieceName(int Index) const { return SplitPieceName(OutputBaseName, Index); }
  // False with the file name of the first piece 2..N that is missing.
  bool PiecesExist(QString& MissingName) const;

 private:
  void ReadFirstPiece(QFile& Own);
  void ReadOtherPieces();
  // Checks and copies piece Index (2..N): Done to go on with the next piece,
  // Retry to read this one again, Stop to end the join.
  enum class TPieceResult { Done, Retry, Stop };
  TPieceResult ReadPiece(int Index);
  // Copies from Source's position up to WantSize - 4; false when a write
  // failed.
  bool CopyPieceData(QFile& Source, int64_t WantSize, bool UpdateChecksum);
  bool VerifyPieceChecksum(QFile& Source, int64_t WantSize);
  void RewindProgress(int64_t Position);
  void WriteFailed();
  void ShowCannotCreate();
  QString SizeMismatchText(const QString& Name, int64_t Want, int64_t Have) const;

  TJoinUserInterface& ui_;
  Platform::PendingFile pending_;  // the joined file under its temporary name
  std::unique_ptr<QFile> output_;
  TSplitChecksum copyChecksum_;
};
