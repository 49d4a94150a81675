#include "Exe/Archive/ArchiveClass_RzJoin.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include <QFile>
#include <QFileInfo>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/HandlerStreams.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Platform/CodePage.h"
#include "Platform/SafePath.h"
#include "SplitStub/SplitSetPieces.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSizeDigits = 10;
constexpr size_t kNameSizeGap = kSizeDigits + 1;  // the unread byte and the size

// The size text without its blanks, as a decimal number; 0 when it is not one.
int64_t ParseSplitSize(std::string_view text) {
  std::string digits;
  for (const char c : text)
    if (c != ' ') digits += c;
  int64_t size = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || size < 0) return 0;
  return size;
}

}  // namespace

namespace {

// The first Count bytes (fewer when the file is shorter) of a readable file
// named *.001, the first piece of some set; nothing for any other file.
std::optional<std::string> StartOfAFirstPiece(const std::string& FileName, size_t Count) {
  if (fs::path(FileName).extension() != ".001") return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(FileName, ec)) return std::nullopt;
  QFile file(QString::fromStdString(FileName));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.read(qint64(Count)).toStdString();
}

}  // namespace

bool IsSplitFile(const std::string& FileName) {
  const std::optional<std::string> start = StartOfAFirstPiece(FileName, 2);
  return start && !start->starts_with("7z");
}

TSplitHeader ReadSplitHeader(QIODevice& FirstPiece) {
  std::string window(kSplitHeaderWindow, '\0');
  FirstPiece.seek(0);
  for (qint64 held = 0, got = 1; held < kSplitHeaderWindow && got > 0; held += got)
    got = ReadSome(FirstPiece, window.data() + held, kSplitHeaderWindow - held);
  const std::string_view text(window.data(), std::min(window.find('/'), window.size()));
  TSplitHeader header;
  header.DataOffset = static_cast<int64_t>(text.size()) + 1;
  if (text.size() >= kNameSizeGap) {
    const std::string_view name = text.substr(0, text.size() - kNameSizeGap);
    header.Name = Platform::DecodeStoredText(name.substr(0, name.find('\0')),
                                             {.markedUtf8 = false, .preferValidUtf8 = true});
  }
  header.Size = ParseSplitSize(text.substr(text.size() - std::min(text.size(), kSizeDigits)));
  return header;
}

namespace {

// Where the number in a piece's extension starts (after the last "." of
// its file name), and the number; nothing when the extension is not a number.
struct TPieceNumber {
  size_t DigitsAt = 0;
  uint64_t Number = 0;
};

std::optional<TPieceNumber> PieceNumberOf(const std::string& PieceName) {
  const size_t slash = PieceName.find_last_of('/');
  const size_t dot = PieceName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  const std::string_view digits = std::string_view(PieceName).substr(dot + 1);
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return TPieceNumber{dot + 1, number};
}

// A piece number as pieces are named: three digits at least.
std::string PieceNumberText(uint64_t Number) {
  std::string text = std::to_string(Number);
  if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
  return text;
}

}  // namespace

std::string NextSplitVolumeName(const std::string& PieceName) {
  const std::optional<TPieceNumber> piece = PieceNumberOf(PieceName);
  if (!piece) return {};
  return PieceName.substr(0, piece->DigitsAt) + PieceNumberText(piece->Number + 1);
}

std::string FirstSplitPieceOf(const std::string& Piece) {
  const std::optional<TPieceNumber> piece = PieceNumberOf(Piece);
  if (!piece || piece->Number == 0 || Piece.compare(piece->DigitsAt, std::string::npos, PieceNumberText(piece->Number)) != 0)
    return {};
  return Piece.substr(0, piece->DigitsAt) + "001";
}

std::vector<std::string> CollectSplitPieces(const std::string& FirstPiece) {
  std::vector<std::string> pieces;
  std::error_code ec;
  for (std::string piece = FirstPiece; !piece.empty() && fs::exists(piece, ec); piece = NextSplitVolumeName(piece))
    pieces.push_back(piece);
  return pieces;
}

bool IsPieceOfSetStartedBy(const std::string& FileName,
                           const std::function<bool(const std::string&)>& StartsASet) {
  if (StartsASet(FileName)) return true;
  const std::string first = FirstSplitPieceOf(FileName);
  std::error_code ec;
  if (first.empty() || first == FileName || !fs::is_regular_file(FileName, ec) || !StartsASet(first)) return false;
  // Joining reads the pieces up to the first gap: FileName is read when
  // every piece before it is there. The pieces after it are not looked at,
  // so that asking about an early piece of a long set stays short.
  for (std::string piece = NextSplitVolumeName(first); piece != FileName; piece = NextSplitVolumeName(piece))
    if (!fs::exists(piece, ec)) return false;
  return true;
}

bool IsSplitSetPiece(const std::string& FileName) { return IsPieceOfSetStartedBy(FileName, IsSplitFile); }

namespace {

// The first volume of a 7z archive cut into volumes: a .001 starting with
// the 7z signature, whether named name.7z.001 as 7zz names it or renamed
// name.001. A .7z.001 without the signature is a piece of another
// splitter's set.
bool IsFirst7zVolume(const std::string& FileName) {
  return StartOfAFirstPiece(FileName, k7zSignature.size()) == k7zSignature;
}

}  // namespace

bool Is7zVolumeSetPiece(const std::string& FileName) { return IsPieceOfSetStartedBy(FileName, IsFirst7zVolume); }

bool IsPieceOfAVolumeSet(const QString& FileName) {
  const std::string name = FileName.toStdString();
  return IsSplitSetPiece(name) || Is7zVolumeSetPiece(name) || IsPieceOfASplitSet(FileName);
}

QString FirstPieceOrSelf(const QString& FileName) {
  const std::string first = FirstSplitPieceOf(FileName.toStdString());
  return first.empty() ? FileName : QString::fromStdString(first);
}

namespace {

// Copies the data of every piece (the first from DataOffset) to Output. A
// piece that cannot be opened ends the copy: what follows it would stand at
// the wrong place in the file. Its name goes to UnreadablePiece.
TSplitJoinResult CopyPieces(const std::vector<std::string>& Pieces, int64_t DataOffset, int64_t Size,
                            QIODevice& Output, const std::function<bool(int64_t Written)>& OnBlock,
                            std::string& UnreadablePiece) {
  std::vector<char> block(kSplitJoinBlock);
  int64_t written = 0;
  for (size_t i = 0; i < Pieces.size(); ++i) {
    QFile piece(QString::fromStdString(Pieces[i]));
    if (!piece.open(QIODevice::ReadOnly)) {
      UnreadablePiece = Pieces[i];
      return TSplitJoinResult::UnreadablePiece;
    }
    if (i == 0) piece.seek(DataOffset);
    for (qint64 got; (got = ReadSome(piece, block.data(), kSplitJoinBlock)) > 0;) {
      WriteAll(Output, block.data(), got);
      written += got;
      if (OnBlock && !OnBlock(written)) return TSplitJoinResult::Aborted;
    }
  }
  return written == Size ? TSplitJoinResult::Joined : TSplitJoinResult::SizeDiffers;
}

}  // namespace

TSplitJoinOutcome JoinSplitFiles(const std::string& FirstPiece, const std::string& DestDir,
                                 const std::function<void(const TSplitHeader&)>& OnStart,
                                 const std::function<bool(int64_t Written)>& OnBlock,
                                 const std::function<bool(const std::string& Existing, const TSplitHeader&)>& MayReplaceExisting) {
  TSplitJoinOutcome outcome;
  if (DestDir.empty()) return outcome;
  int64_t firstSize = 0;
  {
    QFile first(QString::fromStdString(FirstPiece));
    if (!first.open(QIODevice::ReadOnly)) {
      outcome.Result = TSplitJoinResult::CannotOpen;
      return outcome;
    }
    outcome.Header = ReadSplitHeader(first);
    firstSize = first.size();
  }
  const TSplitHeader& header = outcome.Header;
  if (!header.Describes() || firstSize == 0) return outcome;
  if (OnStart) OnStart(header);

  const std::vector<std::string> pieces = CollectSplitPieces(FirstPiece);
  const std::optional<std::string> target = Platform::SafeJoin(DestDir, header.Name);
  const auto isPiece = [&](const std::string& piece) { return IsSameFile(*target, piece); };
  if (!target || std::any_of(pieces.begin(), pieces.end(), isPiece)) {
    outcome.Result = TSplitJoinResult::Refused;
    return outcome;
  }
  std::error_code ec;
  const fs::file_status existing = fs::symlink_status(*target, ec);
  const bool replacing = fs::exists(existing) && !fs::is_directory(existing);
  if (replacing && !(MayReplaceExisting && MayReplaceExisting(*target, header))) {
    outcome.Result = TSplitJoinResult::Kept;
    return outcome;
  }
  TPendingOutputFile output;
  if (!output.Open(*target)) {
    outcome.Result = TSplitJoinResult::CannotCreate;
    return outcome;
  }
  outcome.OutputPath = *target;
  outcome.Result = CopyPieces(pieces, header.DataOffset, header.Size, output, OnBlock, outcome.UnreadablePiece);
  // A stopped join takes what it wrote away: a file cut short never stands
  // under the joined name, nor in place of a file that was there; nor does
  // one that stopped at a piece it could not read. A join that came out of
  // another size than the header gives (a piece missing) is no copy of the
  // file either: it may stand where nothing stood, for the user to look at,
  // but never takes the place of a file that was there.
  const bool wrongSizeOverAFile = outcome.Result == TSplitJoinResult::SizeDiffers && replacing;
  const bool stopped =
      outcome.Result == TSplitJoinResult::Aborted || outcome.Result == TSplitJoinResult::UnreadablePiece;
  if (stopped || wrongSizeOverAFile) return outcome;
  if (!output.Commit()) outcome.Result = TSplitJoinResult::CannotCreate;
  return outcome;
}

// ---- handler classes ------------------------------------------------------

const TExtracterClass* TRzJoinLister::ExtracterClass() { return ExtracterClassOf<TRzJoinExtracter>(); }

void TRzJoinLister::SetArchiveFile(const QString& FileName) { TLister::SetArchiveFile(FirstPieceOrSelf(FileName)); }

uint8_t TRzJoinLister::List() {
  QFile first(ArchiveFile);
  if (!first.open(QIODevice::ReadOnly)) return lrFailed;
  TSplitHeader header;
  try {
    header = ReadSplitHeader(first);
  } catch (const EHandlerStreamError&) {
    return lrFailed;
  }
  // Pieces cut without our header (by another splitter) hold no name and
  // size: there is no file to list, and the window says so as it does for
  // any file it cannot read.
  if (!header.Describes()) return lrUnsupported;
  VolumeOfASet = true;
  const QString name = QString::fromStdString(header.Name);
  if (FileList != nullptr) {
    auto item = std::make_unique<TFileItem>();
    item->FullName = name;
    item->Name = name;
    item->Size = header.Size;
    item->PackedSize = header.Size + header.DataOffset;
    item->DateTime = NowDateTime();
    item->Attributes = faArchive;
    item->HandlerValue1 = header.DataOffset;
    FileList->Add(std::move(item));
  }
  if (Names != nullptr) Names->append(name);
  return lrListed;
}

void TRzJoinExtracter::SetArchiveFile(const QString& FileName) { TExtracter::SetArchiveFile(FirstPieceOrSelf(FileName)); }

bool TRzJoinExtracter::Extract(bool) {
  Aborted = false;
  TExtractProgressRun progress(*this, true);
  TProgress& overall = progress.Window().AllProgress();
  // What a failure names: the first piece until its header gives the file.
  QString joined = ArchiveFile;
  TSplitJoinOutcome outcome;
  try {
    outcome = JoinSplitFiles(
        ArchiveFile.toStdString(), DestPath.toStdString(),
        [&](const TSplitHeader& header) {
          joined = QString::fromStdString(header.Name);
          overall.SetPosition(0);
          overall.SetMax(header.Size);
          progress.Window().Message().SetCaption(QString::fromStdString(header.Name));
        },
        [&](int64_t written) {
          overall.SetPosition(written);
          ProcessMessages();
          return !Aborted;
        },
        [&](const std::string& existing, const TSplitHeader& header) {
          const TReplaceAnswer answer =
              AskToReplace(QString::fromStdString(existing), header.Size, NowDateTime(), OverwriteMode);
          if (answer == TReplaceAnswer::Stop) Aborted = true;
          return answer == TReplaceAnswer::Replace;
        });
  } catch (const EHandlerStreamError& error) {
    // Nothing of the output stays.
    ReportStreamFailure(joined, error);
    return false;
  }
  switch (outcome.Result) {
    case TSplitJoinResult::Joined:
      return true;
    case TSplitJoinResult::Aborted:
      return false;
    case TSplitJoinResult::UnreadablePiece:
      AddErrorLine(FileErrorLine(QString::fromStdString(outcome.UnreadablePiece), EngineText(E_CANNOT_OPEN)));
      return false;
    case TSplitJoinResult::Kept:
      // Cancelling the replace question stops the run.
      return !Aborted;
    case TSplitJoinResult::SizeDiffers:
      // What was joined is not the original file (it stays only where no
      // file was): the run failed, and the error window names it.
      AddErrorLine(FileErrorLine(QString::fromStdString(outcome.OutputPath),
                                 QStringLiteral("파일의 크기가 원본 크기와 다릅니다.")));
      return false;
    case TSplitJoinResult::Refused:
    case TSplitJoinResult::CannotCreate:
      ReportError(reCannotCreate, QString::fromStdString(outcome.Header.Name));
      return false;
    case TSplitJoinResult::NothingToDo:
      // A piece cut by another splitter names no file to join: the run says
      // so rather than ending without a word.
      if (!DestPath.isEmpty() && !outcome.Header.Describes())
        ReportError(reUnsupportedMethod, QFileInfo(ArchiveFile).fileName());
      return false;
    default:
      return false;
  }
}
