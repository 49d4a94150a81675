// Files cut into numbered pieces (name.001, name.002, ...) whose first piece
// starts with a short text header: the whole file's name, one byte that is
// not read, its size as ten decimal characters (blanks ignored) and "/",
// followed by the first piece of data. The pieces are joined back into the
// whole file. Split 7z archives (first bytes "7z") are not of this kind:
// the 7z handler reads them, from any of their volumes.
#pragma once

#include <QIODevice>

#include "Exe/Archive/MFClasses.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The header must end with "/" within this many bytes.
inline constexpr int32_t kSplitHeaderWindow = 270;
// The joining copy loop's block size.
inline constexpr int32_t kSplitJoinBlock = 100000;

// A file named *.001 (any letter case) that can be read and does not start
// with "7z".
bool IsSplitFile(const std::string& FileName);

// The name of the first piece of the set Piece would belong to: Piece
// itself for a .001, name.001 for a later piece named as
// NextSplitVolumeName names them (name.002 ... name.999, name.1000 ...);
// empty when Piece is named as no piece.
std::string FirstSplitPieceOf(const std::string& Piece);

// FileName starts a set of numbered pieces (StartsASet says which files
// do), or is a later piece of such a set, one that joining the set reads.
bool IsPieceOfSetStartedBy(const std::string& FileName,
                           const std::function<bool(const std::string&)>& StartsASet);

// A split file, or a file that is a later piece of the set a split file
// starts (one that joining the set reads): opening any piece opens the
// whole set.
bool IsSplitSetPiece(const std::string& FileName);

// The first volume of a 7z archive cut into volumes (a .001 starting with
// the 7z signature: name.7z.001, or the set renamed name.001), or a later
// volume of that set: the 7z handler opens the whole archive from any of
// them.
bool Is7zVolumeSetPiece(const std::string& FileName);

// A piece of either kind of set, or of a set the program's own splitter
// wrote (name.exe, name.002 ...): its bytes are a part of a file, never an
// archive of their own, whatever they start with; only the set's handler
// takes it, and no handler takes the splitter's pieces, which their joining
// program joins.
bool IsPieceOfAVolumeSet(const QString& FileName);

// The set's first piece for a name of any of its pieces; another name as it
// is.
QString FirstPieceOrSelf(const QString& FileName);

struct TSplitHeader {
  std::string Name;        // UTF-8 (stored bytes read as UTF-8 when valid, else CP949)
  int64_t Size = 0;        // 0 when the size text is not a number
  int64_t DataOffset = 0;  // the byte after the "/"
  // A name and a size: the first piece starts with a header.
  bool Describes() const { return !Name.empty() && Size != 0; }
};

// Reads the header from the first piece's start. Without a "/" in the first
// 270 bytes the name is the first 259 bytes (up to a NUL) and the size 0.
TSplitHeader ReadSplitHeader(QIODevice& FirstPiece);

// The next piece's name: the number in the extension plus one, with at least
// three digits (a.009 -> a.010, a.999 -> a.1000); empty when the extension is
// not a number.
std::string NextSplitVolumeName(const std::string& PieceName);

// The first piece and every following one that exists, up to the first gap.
std::vector<std::string> CollectSplitPieces(const std::string& FirstPiece);

enum class TSplitJoinResult {
  Joined,          // the output has the size the header gives
  SizeDiffers,     // pieces were missing: the output stays only where no file was
  Aborted,         // stopped by OnBlock; nothing of the output stays
  UnreadablePiece, // a piece there could not be opened (UnreadablePiece names it); nothing of the output stays
  NothingToDo,   // no destination, empty name, size 0 or an empty first piece
  CannotOpen,    // the first piece cannot be read
  Refused,       // the stored name would leave the destination or name a piece
  CannotCreate,  // the output cannot be created
  Kept,          // a file of the stored name is there and stays
};

struct TSplitJoinOutcome {
  TSplitJoinResult Result = TSplitJoinResult::NothingToDo;
  TSplitHeader Header;
  std::string OutputPath;  // set once the output was created
  std::string UnreadablePiece;
};

// Joins the set that FirstPiece starts into DestDir + the stored name. A
// file of that name already there (Existing) is replaced only when
// MayReplaceExisting answers true, and then by a rename once the join ends, never written
// through, and only by a join of the size the header gives; otherwise it
// stays and nothing is joined. OnStart receives the
// header before copying;
// OnBlock receives the bytes written so far after every block and answers
// false to stop. A piece that is there but cannot be opened (no permission
// to read it, a folder of its name) ends the join. Read and write errors
// raise EHandlerStreamError.
TSplitJoinOutcome JoinSplitFiles(const std::string& FirstPiece, const std::string& DestDir,
                                 const std::function<void(const TSplitHeader&)>& OnStart,
                                 const std::function<bool(int64_t Written)>& OnBlock,
                                 const std::function<bool(const std::string& Existing, const TSplitHeader&)>& MayReplaceExisting);

// Lists the whole file of a split set as the one entry; opened from any
// piece, it reads the set from its first piece.
class TRzJoinLister : public TLister {
 public:
  static bool CanList(const QString& FileName) { return IsSplitSetPiece(FileName.toStdString()); }
  void SetArchiveFile(const QString& FileName) override;
  static const TExtracterClass* ExtracterClass();
  // 0 after reading the header; 1 when the first piece cannot be read.
  uint8_t List() override;
};

// Joins every piece into DestPath + the stored name; the selection is not
// consulted. A file of that name already there is replaced as the overwrite
// mode or the replace question says; cancelling the question stops the run.
// Given any piece, it joins the set from its first piece.
class TRzJoinExtracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName) { return IsSplitSetPiece(FileName.toStdString()); }
  void SetArchiveFile(const QString& FileName) override;
  static bool CanTest(const QString&) { return false; }
  uint8_t SelectionMode() override { return smByNumber; }
  // True when the output was created (a size that differs from the header's
  // is shown) or the file there kept as answered; false otherwise.
  bool Extract(bool TestOnly) override;
};
