/*
 * Asks for a folder, piece size and count, then cuts a file into pieces. In the dialog the size
 * and the count drive each other: the handler of one computes the other, and Updating stops the
 * change from coming back. Accept leads to Split, which checks the numbers and hands a job to
 * TFileSplitter. Its Run writes the pieces in order from one open source, and returns to piece 1
 * at the end, because that header holds the size of the last piece and its checksum covers the
 * header.
 */
#include "Exe/UserInterface/Dialog_Split.h"

#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/SplitSizes.h"
#include "Platform/MessagePump.h"
#include "SplitStub/SplitFormat.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kSplitSize = QStringLiteral("SplitSize");
const QString kDefaultSplitSize = QStringLiteral("5M");
const QString kSizeHint = QStringLiteral("분할할 파일의 크기\n\n예)\n1.44M\n1,457,600\n100K\n100,000\n100000");

// Rounds up for a >= 0 and b > 0: 10 by 4 gives 13 / 4 = 3. Callers rule out a zero divisor first.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The source bytes pieces 1 .. N-1 hold: piece 1 after the joining program
// and the header, the middle pieces all but their checksum.
int64_t DataBeforeLastPiece(int64_t StubSize, int64_t PieceSize, int64_t PieceCount) {
  // Holds for a PieceCount of 2 or more: at 2 the second term is zero and only piece 1 counts, at
  // 5 it adds three middle pieces.
  return PieceSize - StubSize - kSplitHeaderSize - kSplitChecksumSize +
         (PieceCount - 2) * (PieceSize - kSplitChecksumSize);
}

// A number typed in an edit; 0 when it is none.
int64_t CountOf(const QString& text) {
  bool ok = false;
  // Commas go first, so "1,457,600" reads as 1457600. Text that overflows 64 bits fails like any
  // other non-number and gives 0, while a minus sign is kept, so callers have to test the range or
  // clamp.
  const int64_t value = QString(text).remove(u',').trimmed().toLongLong(&ok);
  return ok ? value : 0;
}

}  // namespace

QString CheckSplitSizes(int64_t SourceSize, int64_t StubSize, int64_t PieceSize, int64_t PieceCount) {
  if (PieceSize < TExtractSplitDialog::kMinimumPieceSize ||
      PieceSize < StubSize + kSplitHeaderSize + kSplitChecksumSize)
    return QStringLiteral("분할 파일의 크기가 최소 200KByte이상이어야 합니다.");
  const QString tooLarge = QStringLiteral("분할 파일의 크기는 최대 ") + Int64ToThousands(kSplitPieceSizeLimit - 1) +
                           QStringLiteral("바이트까지 가능합니다.");
  if (PieceSize >= kSplitPieceSizeLimit) return tooLarge;
  if (PieceCount <= 1) return QStringLiteral("2개이상으로 분할해야 합니다.");
  // The last piece takes all that remains, however much that is, so it needs its own test against
  // the limit. PieceCount is at least 2 by now, as the formula requires.
  const int64_t lastData = SourceSize - DataBeforeLastPiece(StubSize, PieceSize, PieceCount);
  if (lastData + kSplitChecksumSize >= kSplitPieceSizeLimit) return tooLarge;
  return QString();
}

// ---------------------------------------------------------------------------

TFileSplitter::TFileSplitter(TSplitJob Job, TProgressWindow& Window) : job_(std::move(Job)), window_(Window) {}

QString TFileSplitter::PieceName(int Index) const {
  // DestFolder is joined as it stands and so must end in "/". The source's full name is kept:
  // "movie.avi" gives "movie.avi.exe" for piece 1.
  const QString base = job_.DestFolder + QFileInfo(job_.SourceFileName).fileName();
  return Index == 1 ? base + QStringLiteral(".exe") : SplitPieceName(base, Index);
}

bool TFileSplitter::Failed(const QString& Format, const QString& FileName) {
  ShowInformation(FormatWithString(Format, FileName));
  return false;
}

std::unique_ptr<QFile> TFileSplitter::CreatePiece(int Index) {
  auto piece = std::make_unique<QFile>(PieceName(Index));
  if (!piece->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return nullptr;
  if (Index == 1) {
    // The 0 is L, the size of the last piece, unknown until that piece is written;
    // FinishFirstPiece puts it in later.
    const QByteArray header = TSplitHeader{job_.PieceCount, int32_t(job_.PieceSize), 0}.Encode();
    if (!WriteWhole(*piece, job_.Stub.constData(), job_.Stub.size()) ||
        !WriteWhole(*piece, header.constData(), header.size()))
      return nullptr;
    // Wherever the file may be read it may be run too: it is a program.
    QFileDevice::Permissions permissions = piece->permissions();
    // Mode 0644 becomes 0755 and 0600 becomes 0700.
    if (permissions & QFileDevice::ReadOwner) permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (permissions & QFileDevice::ReadGroup) permissions |= QFileDevice::ExeGroup;
    if (permissions & QFileDevice::ReadOther) permissions |= QFileDevice::ExeOther;
    piece->setPermissions(permissions);
  }
  NudgeShellRefresh();
  return piece;
}

// Writes the pieces in order, since each starts where the one before left the source position. A
// cancel is not a failure: the result stays true and Aborted tells the caller.
bool TFileSplitter::Run() {
  QFile source(job_.SourceFileName);
  if (!source.open(QIODevice::ReadOnly))
    return Failed(QStringLiteral("<%s> 파일을 열 수 없습니다."), job_.SourceFileName);
  const int64_t stubSize = job_.Stub.size();
  const int64_t dataSize = job_.PieceSize - kSplitChecksumSize;

  window_.Start(pmSplit, QString());
  window_.AllProgress().SetMax(source.size() + stubSize + kSplitHeaderSize);
  TAbortBinding abort(&window_, [this](TProgressWindow*) { Aborted = true; });
  window_.Show();
  window_.Refresh();

  bool ok = true;
  for (int i = 1; i <= job_.PieceCount && ok; ++i) {
    if (!QDir().mkpath(job_.DestFolder)) {
      ok = Failed(QStringLiteral("<%s> 폴더를 만들 수 없습니다."), job_.DestFolder);
      break;
    }
    const std::unique_ptr<QFile> piece = CreatePiece(i);
    if (!piece) {
      ok = Failed(QStringLiteral("<%s> 파일을 생성할 수 없습니다."), PieceName(i));
      break;
    }
    const int64_t position = source.pos();
    // With a dataSize of 1000 and 300 bytes of program and header, piece 1 ends at source byte
    // 700, piece 2 at 1700, and the last piece at the end of the source.
    const int64_t end = i == 1                 ? position + dataSize - (stubSize + kSplitHeaderSize)
                        : i == job_.PieceCount ? source.size()
                                               : position + dataSize;
    ok = CopyPiece(i, source, *piece, end);
    if (ok && i > 1) {
      const QByteArray checksum = LittleEndianBytes(checksum_.Value);
      ok = WriteWhole(*piece, checksum.constData(), checksum.size()) ||
           Failed(QStringLiteral("<%s> 파일에 쓸 수 없습니다."), piece->fileName());
    }
    const int64_t pieceSize = piece->size();
    piece->close();
    // A cancelled set stays unfinished (L = 0): the joining program refuses it.
    if (ok && !Aborted && i == job_.PieceCount) ok = FinishFirstPiece(pieceSize);
    NudgeShellRefresh();
    if (Aborted) break;
  }
  window_.Finish();
  return ok;
}

bool TFileSplitter::CopyPiece(int Index, QFile& Source, QFile& Piece, int64_t End) {
  window_.Message().SetCaption(Piece.fileName());
  TProgress& fileBar = window_.FileProgress();
  TProgress& allBar = window_.AllProgress();
  fileBar.SetMax(End - Source.pos());
  fileBar.SetPosition(0);
  // checksum_ serves one piece at a time, from piece 2 on; piece 1 is summed by reading it back
  // once its header is final.
  if (Index > 1) checksum_.Restart();
  QByteArray buffer(kChunk, Qt::Uninitialized);
  while (Source.pos() < End) {
    const qint64 got = Source.read(buffer.data(), std::min<int64_t>(kChunk, End - Source.pos()));
    // The source ended early (it shrank meanwhile): the piece ends here.
    if (got <= 0) break;
    if (!WriteWhole(Piece, buffer.constData(), got))
      return Failed(QStringLiteral("<%s> 파일에 쓸 수 없습니다."), Piece.fileName());
    if (Index > 1) checksum_.Update(buffer.constData(), got);
    fileBar.SetPosition(fileBar.GetPosition() + got);
    allBar.SetPosition(allBar.GetPosition() + got);
    // The handler of a cancel runs in here, so Aborted is tested straight after.
    Platform::ProcessMessages();
    if (Aborted) break;
  }
  return true;
}

bool TFileSplitter::FinishFirstPiece(int64_t LastPieceSize) {
  QFile first(PieceName(1));
  const QByteArray size = LittleEndianBytes(uint32_t(LastPieceSize));
  // ReadWrite keeps the contents, where WriteOnly alone would truncate the file. L lies 8 bytes
  // into the header and has to be written before the checksum, which covers it.
  if (!first.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !first.seek(job_.Stub.size() + 8) ||
      !WriteWhole(first, size.constData(), size.size()) || !AppendSplitChecksum(first))
    return Failed(QStringLiteral("<%s> 파일에 쓸 수 없습니다."), first.fileName());
  return true;
}

// Stream must be open for reading and writing. Each call sums what is there, so a second call
// would cover the first checksum and add another.
bool AppendSplitChecksum(QFile& Stream) {
  if (!Stream.seek(0)) return false;
  TSplitChecksum checksum;
  QByteArray buffer(TFileSplitter::kChunk, Qt::Uninitialized);
  for (qint64 got; (got = Stream.read(buffer.data(), buffer.size())) > 0;) checksum.Update(buffer.constData(), got);
  const QByteArray bytes = LittleEndianBytes(checksum.Value);
  // atEnd tells a finished read from one stopped by an error, and nothing is appended after the
  // latter.
  return Stream.atEnd() && Stream.seek(Stream.size()) && WriteWhole(Stream, bytes.constData(), bytes.size());
}

// ---------------------------------------------------------------------------

TCountUpDown::TCountUpDown(QWidget* Parent, QLineEdit* Edit, int Max) : QWidget(Parent), edit_(Edit), max_(Max) {
  setObjectName(QStringLiteral("CountUpDown"));
  const struct {
    Qt::ArrowType arrow;
    int delta;
    const char* name;
  } buttons[] = {{Qt::UpArrow, 1, "CountUp"}, {Qt::DownArrow, -1, "CountDown"}};
  int top = 0;
  for (const auto& b : buttons) {
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(b.name));
    button->setArrowType(b.arrow);
    button->setAutoRepeat(true);
    button->setGeometry(0, top, 16, 11);
    QObject::connect(button, &QToolButton::clicked, this, [this, delta = b.delta] { Step(delta); });
    top += 11;
  }
}

// setText does not emit textEdited, so callers must pass the change on themselves, as Step and
// SetCount do.
void TCountUpDown::SetPosition(int Value) { edit_->setText(QString::number(std::clamp(Value, 0, max_))); }

void TCountUpDown::Step(int Delta) {
  // The sum is taken in 64 bits: one step up from a max_ of 2147483647 would overflow an int.
  // Empty or unreadable text counts as 0.
  const int64_t current = std::clamp<int64_t>(CountOf(edit_->text()), 0, max_);
  SetPosition(int(std::clamp<int64_t>(current + Delta, 0, max_)));
  emit edit_->textEdited(edit_->text());
}

// ---------------------------------------------------------------------------

void TExtractSplitDialog::CreateControls() {
  TExtractDialog::CreateControls();
  Handle()->setWindowIcon(QIcon(QStringLiteral(":/SplitIcon.png")));
  PlaceControl(OKHandle(), 520, 283, 100, 23, QStringLiteral("분할하기"));
  PathLabel->setText(QStringLiteral("저장할 경로: (자동 생성됨)"));

  auto* sizeLabel = new QLabel(QStringLiteral("파일 하나 크기:"), Panel);
  sizeLabel->setObjectName(QStringLiteral("SizeLabel"));
  sizeLabel->setGeometry(0, 48, 80, 14);
  SizeCombo = new QComboBox(Panel);
  SizeCombo->setObjectName(QStringLiteral("SizeCombo"));
  SizeCombo->setEditable(true);
  SizeCombo->setInsertPolicy(QComboBox::NoInsert);
  SizeCombo->setGeometry(85, 44, 90, 21);
  AddSplitSizes(SizeCombo);
  SizeCombo->setMaxVisibleItems(9);
  auto* countLabel = new QLabel(QStringLiteral("나눌 갯수:"), Panel);
  countLabel->setObjectName(QStringLiteral("CountLabel"));
  countLabel->setGeometry(185, 48, 50, 14);
  CountEdit = new QLineEdit(Panel);
  CountEdit->setObjectName(QStringLiteral("CountEdit"));
  CountEdit->setGeometry(240, 44, 60, 21);
  CountUpDown = new TCountUpDown(Panel, CountEdit, kMaxCount);
  CountUpDown->setGeometry(300, 44, 16, 22);
  for (QWidget* control : {static_cast<QWidget*>(sizeLabel), static_cast<QWidget*>(SizeCombo),
                           static_cast<QWidget*>(countLabel), static_cast<QWidget*>(CountEdit)})
    ApplyDialogFont(control);

  // activated and the line edit's textEdited answer to the user only, so a size set by CountChange
  // or InitControls does not call SizeChange through them.
  QObject::connect(SizeCombo, &QComboBox::activated, SizeCombo,
                   [this](int index) { SizeChange(index, SizeCombo->itemText(index)); });
  QObject::connect(SizeCombo->lineEdit(), &QLineEdit::textEdited, SizeCombo,
                   [this](const QString& text) { SizeChange(-1, text); });
  QObject::connect(CountEdit, &QLineEdit::textEdited, CountEdit, [this](const QString& text) { CountChange(text); });
}

void TExtractSplitDialog::DestroyControls() {
  TExtractDialog::DestroyControls();
  SizeCombo = nullptr;
  CountEdit = nullptr;
  CountUpDown = nullptr;
}

void TExtractSplitDialog::InitControls() {
  SizeCombo->setToolTip(kSizeHint);
  TotalSize = GetFileSize64(SourceFileName) + GetSplitHeaderSize();
  const QString saved = OpenSettings()->ReadString(kOptions, kSplitSize, kDefaultSplitSize);
  // A saved text that is no preset gives -1, which clears the box; the edit text is therefore set
  // after the index.
  const int preset = SizeCombo->findText(saved, Qt::MatchExactly);
  SizeCombo->setCurrentIndex(preset);
  SizeCombo->setEditText(saved);
  SizeChange(preset, saved);
}

// Runs after a cancel too, so the size last entered is remembered either way.
void TExtractSplitDialog::AfterExecute() { OpenSettings()->WriteString(kOptions, kSplitSize, SizeText); }

void TExtractSplitDialog::Accept() {
  TExtractDialog::Accept();
  Split();
}

// Calls CountChange by hand for the text just set; within SizeChange, Updating is on and it only
// stores CountText.
void TExtractSplitDialog::SetCount(int Count) {
  CountUpDown->SetPosition(Count);
  CountChange(CountEdit->text());
}

void TExtractSplitDialog::SizeChange(int Index, const QString& Text) {
  // Stored before the Updating test, so that a call from CountChange still records the size Split
  // will use.
  SizeIndex = Index;
  SizeText = Text;
  if (Updating) return;
  TFlagScope updating(Updating);
  const int64_t size = ParseSplitSize(SizeIndex, SizeText);
  if (size <= 0) return SetCount(0);
  // Checksums take room too: 900 bytes at size 300 would fill three pieces, but their checksums
  // push the sum over 900 and the count becomes 4.
  const int64_t count = CeilDiv(TotalSize + kSplitChecksumSize * CeilDiv(TotalSize, size), size);
  // One piece is no split and shows as 0. The cap comes before the narrowing to int.
  SetCount(count == 1 ? 0 : int(std::min<int64_t>(count, kMaxCount)));
}

void TExtractSplitDialog::CountChange(const QString& Text) {
  CountText = Text;
  if (Updating) return;
  TFlagScope updating(Updating);
  const int64_t count = CountOf(Text);
  SizeCombo->setCurrentIndex(-1);
  if (count <= 0) {
    SizeCombo->setEditText(QString());
    return SizeChange(-1, QString());
  }
  // 1,000,000 bytes in 3 pieces give 333,334 plus one checksum; rounding up keeps the last piece
  // from exceeding the others.
  const QString size = Int64ToThousands(CeilDiv(TotalSize + kSplitChecksumSize * count, count));
  SizeCombo->setEditText(size);
  SizeChange(-1, size);
}

void TExtractSplitDialog::Split() {
  const QString dest = TrimFolderName(PathText, TTrimForm::Split);
  Aborted = false;
  const int64_t size = ParseSplitSize(SizeIndex, SizeText);
  const int64_t count = CountOf(CountText);
  const QByteArray stub = GetSplitStubImage();
  const QString refusal = CheckSplitSizes(GetFileSize64(SourceFileName), stub.size(), size, count);
  if (!refusal.isEmpty()) return ShowInformation(refusal);
  TFileSplitter splitter({SourceFileName, dest, stub, size, int32_t(count)}, *ProgressWindow());
  splitter.Run();
  Aborted = splitter.Aborted;
}

// ---------------------------------------------------------------------------

void SplitFile(const QString& FileName, const QString& PlaceName) {
  QString file = FileName;
  if (file.isEmpty()) {
    QFileDialog dialog(MainWidget(), QStringLiteral("분할할 파일 선택"), QString(), QStringLiteral("*.* (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    file = dialog.selectedFiles().first();
  }
  const QString place = PlaceName.isEmpty() ? file : PlaceName;
  TExtractSplitDialog dialog;
  dialog.Title = QStringLiteral("파일 분할하기");
  dialog.BaseFolder = LocalFolderPart(place);
  dialog.Directory = FolderNamedAfter(place) + u'/';
  dialog.SourceFileName = file;
  // The split itself happens inside Execute, through Accept, so its result is not needed here.
  dialog.Execute();
}
