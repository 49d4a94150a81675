#include "Exe/Archive/MFClasses.h"

#include "Exe/Archive/MFConsts.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Platform/FileSystem.h"
#include "Platform/MessagePump.h"
#include "Platform/SafePath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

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
  errno = 0;
  const qint64 wrote = file_.write(Data, Size);
  if (wrote < Size && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
  const qint64 taken = std::max<qint64>(wrote, 0);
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

// ---------------------------------------------------------------------------
// Handler bases

void TLister::CheckSetupFile(const QString& FullName) {
  if (!CheckSetup || !SetupFile.isEmpty()) return;
  const qsizetype cut = std::max(FullName.lastIndexOf(QLatin1Char('\\')), FullName.lastIndexOf(QLatin1Char('/')));
  if (FullName.mid(cut + 1).toLower() == QStringLiteral("setup.exe")) SetupFile = FullName;
}

void TLister::ProcessMessages() {
  if (!Preview) Platform::ProcessMessages();
}

QString FileErrorLine(const QString& File, const QString& Text) {
  return NamedErrorLine(QFileInfo(File).fileName(), Text);
}

QString NamedErrorLine(const QString& Name, const QString& Text) {
  return u'<' + Name + QStringLiteral(">\t") + Text;
}

QString LiteralNameMask(const QString& Name) {
  QString mask;
  mask.reserve(Name.size());
  for (const QChar c : Name) {
    if (c == u'[' || c == u'*' || c == u'?')
      mask += u'[' + QString(c) + u']';
    else
      mask += c;
  }
  return mask;
}

void TLister::MarkDamaged(const QString& Text) {
  Damaged = true;
  DamageLine = FileErrorLine(ArchiveFile, Text);
}

namespace {

// Lists with a lister of Class, then once more with its NextClass when it
// answers 5; a 5 without a next class counts as a failure.
uint8_t ListInto(TFileList& List, const TListerClass& Class, const QString& ArchiveFile) {
  std::unique_ptr<TLister> lister = Class.Create(&List);
  lister->SetArchiveFile(ArchiveFile);
  const uint8_t result = lister->List();
  if (result != lrTryNextClass) return result;
  const TListerClass* next = lister->NextClass;
  lister.reset();
  if (!next) return lrFailed;
  lister = next->Create(&List);
  lister->SetArchiveFile(ArchiveFile);
  return lister->List();
}

}  // namespace

bool TExtracter::GetFileList(TFileList*& List, std::unique_ptr<TFileList>& Built,
                             const TListerClass& ListerClass) {
  Built.reset();
  if (FileList) {
    List = FileList;
    return true;
  }
  auto list = std::make_unique<TFileList>();
  List = nullptr;
  if (ListInto(*list, ListerClass, ArchiveFile) != lrListed) return false;
  Selection.Clear();
  for (int32_t i = 0; i < list->Count(); ++i) Selection.Add(i);
  Built = std::move(list);
  List = Built.get();
  return false;
}

int64_t TExtracter::SelectedSize(const TFileList& List) {
  int64_t total = 0;
  for (int32_t i = 0; i < Selection.Count(); ++i) total += List.Items(Selection.Items(i))->Size;
  return total;
}

std::optional<QString> TExtracter::GetOutputFileName(const TFileItem& Entry) {
  Platform::SafeJoiner joiner;
  return GetOutputFileName(Entry, joiner);
}

std::optional<QString> TExtracter::GetOutputFileName(const TFileItem& Entry, Platform::SafeJoiner& Joiner) {
  // Without folders the name's last part is written: an entry whose name
  // leaves the destination is listed under its whole name (TFileList::Add).
  QString relative = Entry.Name.mid(Entry.Name.lastIndexOf(u'\\') + 1);
  if (KeepFolders) {
    // The folder being extracted goes, in the entry's own spelling of it.
    const qsizetype cut = std::max<qsizetype>(FolderSpellingLength(Entry.Path, SubPath), 0);
    relative = Entry.Path.mid(cut) + Entry.Name;
  }
  const std::optional<std::string> joined =
      Joiner.Join(QFile::encodeName(DestPath).toStdString(), relative.toStdString());
  if (!joined) {
    ReportError(reCannotCreate, Entry.FullName);
    return std::nullopt;
  }
  return QFile::decodeName(QByteArray::fromStdString(*joined));
}

void TExtracter::SetFileInfo(const TFileItem& Entry, const QString& FileName) {
  const std::string local = QFile::encodeName(FileName).toStdString();
  const QFileInfo info(FileName);
  if (!info.isFile() || info.isSymLink()) return;
  if (Entry.DateTime != 0)  // 0: the entry has no date
    Platform::SetFileTimeByName(local, DateTimeToQDateTime(Entry.DateTime).toSecsSinceEpoch());
  Platform::ApplyAttributes(local, uint32_t(Entry.Attributes));
}

QString TExtracter::ErrorLine(int32_t Kind, const QString& Name) {
  static const std::array<const char16_t*, 4> kMessages = {
      u"> 파일을 풀던 중 오류가 발생했습니다.", u"> 파일을 생성할 수 없습니다.",
      u"> 파일은 지원하지 않는 압축 형식입니다.", u"> 파일 오프셋이 잘 못되었습니다."};
  if (Kind < reExtractError || Kind > reBadOffset) return QString();
  return QLatin1Char('<') + Name + QString::fromUtf16(kMessages[size_t(Kind - reExtractError)]);
}

void TExtracter::ReportError(int32_t Kind, const QString& Name) {
  const QString line = ErrorLine(Kind, Name);
  if (!line.isEmpty()) AddErrorLine(line);
}

void TExtracter::ProcessMessages() { Platform::ProcessMessages(); }

void TCompressor::Prepare() {
  TProgressWindow* window = ProgressWindow();
  window->Start(pmList, QString());
  window->OnAbort = [this, alive = std::weak_ptr<int>(lifeToken_)](TProgressWindow*) {
    if (alive.lock()) Abort();
  };
  window->Show();
  ExpandFolders(Files, Aborted);
}

void TCompressor::ProcessMessages() { Platform::ProcessMessages(); }

// ---------------------------------------------------------------------------
// Command-line compressor

namespace {

// How long a cancelled program may take to end before it is killed.
constexpr int kTerminateGraceMs = 2000;

// Moves what the program wrote into Output, one item per piece of at most
// OutputChunkSize bytes. The decoder keeps a character split between two
// pieces and finishes it in the next item.
void CollectOutput(QProcess& Process, QStringDecoder& Decoder, TOutputLines& Output) {
  while (Process.bytesAvailable() > 0) {
    const QByteArray piece = Process.read(TCmdLineCompressor::OutputChunkSize);
    if (piece.isEmpty()) break;
    Output.Add(Decoder.decode(piece));
    Platform::ProcessMessages();
  }
}

QString ProgramFailureText(TRunStatus Status, int ExitCode) {
  switch (Status) {
    case TRunStatus::NotStarted: return QStringLiteral("> 프로그램을 실행할 수 없습니다.");
    case TRunStatus::Crashed: return QStringLiteral("> 프로그램이 비정상적으로 끝났습니다.");
    case TRunStatus::Exited: return QStringLiteral("> 프로그램이 오류로 끝났습니다 (종료 코드 %1).").arg(ExitCode);
    default: return QString();
  }
}

}  // namespace

TOutputLines& TCmdLineCompressor::Output() {
  if (!output_) output_ = CreateOutput();
  return *output_;
}

void TCmdLineCompressor::Compress() {
  Aborted = false;
  const TRunStatus status = RunCommand();
  if (status == TRunStatus::Cancelled || Succeeded()) return;
  AddErrorLine(QLatin1Char('<') + GetProgram() + ProgramFailureText(status, exitCode_));
}

TRunStatus TCmdLineCompressor::RunCommand() {
  Aborted = false;
  exitCode_ = 0;
  TOutputLines& output = Output();
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setWorkingDirectory(GetWorkingDirectory());
  process.start(GetProgram(), GetParameters(), QIODevice::ReadWrite);
  if (!process.waitForStarted(-1)) return runStatus_ = TRunStatus::NotStarted;
  const QByteArray input = GetStandardInput();
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();

  QStringDecoder decoder(QStringDecoder::System);
  QElapsedTimer sinceTerminate;
  bool cancelled = false;
  // waitForFinished answers false for a program that has already ended, so
  // the state decides when the loop stops.
  while (process.state() != QProcess::NotRunning) {
    process.waitForFinished(10);
    CollectOutput(process, decoder, output);
    Platform::ProcessMessages();
    if (Aborted && !cancelled) {
      cancelled = true;
      process.terminate();
      sinceTerminate.start();
    } else if (cancelled && sinceTerminate.elapsed() > kTerminateGraceMs) {
      process.kill();
    }
  }
  CollectOutput(process, decoder, output);  // everything written before the end
  AfterRun();
  exitCode_ = process.exitCode();
  if (cancelled) return runStatus_ = TRunStatus::Cancelled;
  return runStatus_ = process.exitStatus() == QProcess::CrashExit ? TRunStatus::Crashed : TRunStatus::Exited;
}

// ---------------------------------------------------------------------------
// Registries

THandlerRegistries& HandlerRegistries() {
  static THandlerRegistries registries;
  return registries;
}

void ResetHandlerRegistries() { HandlerRegistries() = THandlerRegistries{}; }

namespace {

template <class C>
TClassList<C>& Made(std::unique_ptr<TClassList<C>>& Registry) {
  if (!Registry) Registry = std::make_unique<TClassList<C>>();
  return *Registry;
}

// The class tests open the file to read its first bytes: a pipe would hold
// them until something writes to it, a device might never end. A name taken
// by anything but a regular file or a folder (another program may have put a
// pipe in the place of the open archive) is therefore asked about by no
// class; a name not taken at all still is, as a compressor names a new
// archive.
bool NamesSpecialFile(const QString& FileName) {
  const QFileInfo file(FileName);
  return file.exists() && !file.isFile() && !file.isDir();
}

template <class C>
const C* FirstAccepting(const std::unique_ptr<TClassList<C>>& Registry, const QString& FileName,
                        const std::function<bool(const C&)>& Accepts) {
  if (!Registry || NamesSpecialFile(FileName)) return nullptr;
  const int32_t position = Registry->IndexOf(Accepts);
  return position < 0 ? nullptr : Registry->Items(position);
}

}  // namespace

void RegisterLister(const TListerClass* ListerClass, bool InsertFirst) {
  TListerClassList& listers = Made(HandlerRegistries().Listers);
  if (InsertFirst)
    listers.Insert(0, ListerClass);
  else
    listers.Add(ListerClass);
}

void RegisterExtracter(const TExtracterClass* ExtracterClass) { Made(HandlerRegistries().Extracters).Add(ExtracterClass); }

void RegisterCompressor(const TCompressorClass* CompressorClass) {
  Made(HandlerRegistries().Compressors).Add(CompressorClass);
  const QString ext = CompressorClass->CreatableExt();
  if (!ext.isEmpty()) AddCompressExt(ext);
}

void RegisterComment(const TCommentClass* CommentClass) { Made(HandlerRegistries().Comments).Add(CommentClass); }

void RegisterSFX(const TSFXClass* SFXClass) { Made(HandlerRegistries().SFXs).Add(SFXClass); }

const TListerClass* FindListerClass(const QString& FileName) {
  return FirstAccepting<TListerClass>(HandlerRegistries().Listers, FileName,
                                      [&](const TListerClass& c) { return c.CanList(FileName); });
}

const TExtracterClass* FindExtracterClass(const QString& FileName) {
  const TListerClass* lister = FindListerClass(FileName);
  return lister ? lister->ExtracterClass() : nullptr;
}

const TExtracterClass* FindTestClass(const QString& FileName) {
  return FirstAccepting<TExtracterClass>(HandlerRegistries().Extracters, FileName,
                                         [&](const TExtracterClass& c) { return c.CanTest(FileName); });
}

const TCompressorClass* FindCompressorClass(const QString& FileName) {
  return FirstAccepting<TCompressorClass>(HandlerRegistries().Compressors, FileName,
                                          [&](const TCompressorClass& c) { return c.CanCompress(FileName); });
}

const TCommentClass* FindCommentClass(const QString& FileName) {
  return FirstAccepting<TCommentClass>(HandlerRegistries().Comments, FileName,
                                       [&](const TCommentClass& c) { return c.CanComment(FileName); });
}

const TSFXClass* FindSFXClass(const QString& FileName) {
  return FirstAccepting<TSFXClass>(HandlerRegistries().SFXs, FileName,
                                   [&](const TSFXClass& c) { return c.CanMakeSFX(FileName); });
}

bool IsArchiveFile(const QString& FileName) {
  // The class tests read the file: a pipe would wait for a writer, a device
  // might never end. Only a regular file (or a link to one) is asked about.
  if (!QFileInfo(FileName).isFile()) return false;
  try {
    return FindListerClass(FileName) != nullptr;
  } catch (...) {
    return false;
  }
}

bool CanModifyArchiveFile(const QString& FileName) {
  const TCompressorClass* compressor = FindCompressorClass(FileName);
  return compressor && compressor->CanModify(FileName);
}

bool IsUnreadableFile(const QString& FileName) {
  const QFileInfo file(FileName);
  return file.isFile() && !file.isReadable();
}

// ---------------------------------------------------------------------------
// Folder expansion

QList<QByteArray> NamesOutOfReach(const QString& Folder) {
  QList<QByteArray> names;
  DIR* dir = ::opendir(QFile::encodeName(Folder).constData());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray raw(entry->d_name);
    if (QFile::encodeName(QFile::decodeName(raw)) != raw) names.append(raw);
  }
  ::closedir(dir);
  return names;
}

namespace {

// A folder as the file system knows it, whatever path led there.
using TFolderIdentity = std::pair<dev_t, ino_t>;

std::optional<TFolderIdentity> FolderIdentity(const QString& Folder) {
  struct stat status {};
  if (::stat(QFile::encodeName(Folder).constData(), &status) != 0) return std::nullopt;
  return TFolderIdentity(status.st_dev, status.st_ino);
}

// The queue is pumped a few times a second, not for every item: a folder of
// many thousand files would otherwise spend more time there than listing.
// A symlinked folder is walked as any other, as a symlinked file is taken
// for its contents; one that leads back to a folder of the walk (Walking)
// is left out, for its contents are listed already and the walk would never
// end.
void ExpandFolderOnce(const QString& Folder, QStringList& Target, const bool& AbortFlag,
                      std::vector<TFolderIdentity>& Walking) {
  Platform::ProcessMessagesSometimes();
  const QDir dir(Folder);
  const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
  bool hasFiles = false;
  for (const QFileInfo& info : dir.entryInfoList(filters, QDir::Name)) {
    const std::optional<TFolderIdentity> folder = info.isDir() ? FolderIdentity(info.filePath()) : std::nullopt;
    if (!folder) {
      Target.append(info.filePath());
      hasFiles = true;
    } else if (std::find(Walking.cbegin(), Walking.cend(), *folder) == Walking.cend()) {
      Walking.push_back(*folder);
      ExpandFolderOnce(info.filePath(), Target, AbortFlag, Walking);
      Walking.pop_back();
    }
    Platform::ProcessMessagesSometimes();
    if (AbortFlag) return;
  }
  // Names QDir left out are listed in the lossy form QString gives them: they
  // reach the job as files it cannot open and are reported as failures
  // instead of being left out without a word.
  for (const QByteArray& name : NamesOutOfReach(Folder)) {
    Target.append(QDir(Folder).filePath(QFile::decodeName(name)));
    hasFiles = true;
  }
  // A folder with nothing listed goes on as itself: an empty folder is stored,
  // and one that cannot be reached (its path too long, gone meanwhile) is
  // named by the writer instead of vanishing without a word.
  if (!hasFiles) Target.append(QDir::cleanPath(Folder));
}

}  // namespace

void ExpandFolder(const QString& Folder, QStringList& Target, const bool& AbortFlag) {
  std::vector<TFolderIdentity> walking;
  if (const std::optional<TFolderIdentity> folder = FolderIdentity(Folder)) walking.push_back(*folder);
  ExpandFolderOnce(Folder, Target, AbortFlag, walking);
}

void ExpandFolders(QStringList& List, const bool& AbortFlag) {
  QStringList expanded;
  for (const QString& name : List) {
    if (QFileInfo(name).isDir())
      ExpandFolder(name, expanded, AbortFlag);
    else
      expanded.append(name);
    Platform::ProcessMessagesSometimes();
    if (AbortFlag) return;
  }
  List = expanded;
}

// ---------------------------------------------------------------------------
// The open-archive document

std::unique_ptr<TMofra> Mofra;

std::optional<Platform::TFileIdentity> IdentityOf(const QString& FileName) {
  return Platform::FileIdentityAt(QFile::encodeName(FileName).toStdString());
}

TMofra::TMofra()
    : AllFolder(&FileList),
      DirectoryFolder(&FileList),
      FileTypeFolder(&FileList),
      FileDateFolder(&FileList),
      SearchFolder(&FileList) {}

TMofra::~TMofra() {
  Clear();
  Lister.reset();
}

uint8_t TMofra::Open(const QString& FileName, uint8_t Flag) {
  // Re-entered from the message pump while a listing runs: the running
  // lister must stay as it is.
  if (Busy) return lrFailed;
  ListerClass = nullptr;
  UnpackedFrom.clear();
  const TFlagScope busy(Busy);
  Lister.reset();
  Clear();
  // Taken before the listing: a change while it runs makes the listing stale.
  listedArchive_ = IdentityOf(FileName);
  const uint8_t result = ListWith(FindListerClass(FileName), FileName, Flag);
  return result == lrUnsupported && IsUnreadableFile(FileName) ? uint8_t(lrCannotOpen) : result;
}

uint8_t TMofra::ListWith(const TListerClass* First, const QString& FileName, uint8_t Flag) {
  std::vector<const TListerClass*> tried;
  for (const TListerClass* cls = First; cls; ) {
    Lister = cls->Create(&FileList);
    Lister->SetArchiveFile(FileName);
    Lister->OpenFlag = Flag;
    Lister->CheckSetup = UseSetup;
    Lister->Progress = Progress;
    CanExtractEntries = Lister->CanExtractEntries();
    const uint8_t result = Lister->List() & 0x7F;
    if (result == lrTryNextClass) {
      tried.push_back(cls);
      cls = Lister->NextClass;
      Lister.reset();
      // A chain that comes back to a class already tried would never end.
      if (std::find(tried.begin(), tried.end(), cls) != tried.end()) break;
      continue;
    }
    ArchiveName = FileName;
    switch (result) {
      case lrListed:
        SetupFile = Lister->SetupFile;
        ListerClass = cls;
        return lrListed;
      case lrSingleFile:
        InnerFileName = Lister->InnerFileName;
        return lrSingleFile;
      case lrUnsupported:
      case lrCannotOpen:
        Clear();
        return result;
      default:
        Clear();
        return lrFailed;
    }
  }
  return lrUnsupported;
}

void TMofra::Close(uint8_t Reason) {
  if (Busy) {
    if (Lister) Lister->Abort();
    return;
  }
  CloseReason = Reason;
  if (OnBeforeClose) OnBeforeClose(this);
  Lister.reset();
  CurrentFolder = nullptr;
  ArchiveName.clear();
  Password.clear();
  SetupFile.clear();
  UnpackedFrom.clear();
  if (OnAfterClose) OnAfterClose(this);
  Clear();
  CloseReason = crPlain;
}

bool TMofra::IsOpen() const { return Lister && !Lister->ArchiveFile.isEmpty(); }

QString TMofra::GetArchiveName() const { return IsOpen() ? ArchiveName : QString(); }

bool TMofra::IsVolumeOfASet() const { return IsOpen() && Lister->VolumeOfASet; }

QString TMofra::GetArchiveExt() const {
  const QString name = GetArchiveName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot < name.lastIndexOf(QLatin1Char('/'))) return QString();
  return name.mid(dot).toLower();
}

// A sub-folder shown until now is freed with the views.
void TMofra::Clear() {
  CurrentFolder = nullptr;
  for (TFolder* view : std::initializer_list<TFolder*>{&AllFolder, &DirectoryFolder, &FileTypeFolder,
                                                        &FileDateFolder, &SearchFolder})
    view->Clear();
  // A search running over the entries lets messages run between them: it
  // ends at its next look instead of reading entries that are gone.
  SearchFolder.Aborted = true;
  FileList.Clear();
}

void TMofra::IndexAll(TIndex& Index) const {
  Index.Clear();
  for (int32_t i = 0; i < FileList.Count(); ++i) Index.Add(i);
}

void TMofra::CheckUpdatedFiles(const QString&, const QString&, QStringList& Files) {
  Aborted = false;
  TProgressWindow* window = ProgressWindow();
  window->SetCaption(QStringLiteral("업데이트된 파일 확인중"));
  window->Message().SetCaption(QString());
  TProgress& bar = window->AddProgress();
  bar.SetMax(Files.size());
  bar.SetPosition(0);
  bar.SetVisible(true);
  const TAbortBinding binding(window, [this](TProgressWindow*) { Abort(); });
  ExpandFolders(Files, Aborted);
  for (qsizetype i = 0; i < Files.size(); ++i) {
    bar.SetPosition(i);
    Platform::ProcessMessages();
  }
  bar.SetVisible(false);
}

bool TMofra::CanCompressArchive() const { return IsOpen() && FindCompressorClass(ArchiveName); }

bool TMofra::CanExtractArchive() const { return IsOpen() && FindExtracterClass(ArchiveName); }

bool TMofra::CanTestArchive() const { return IsOpen() && FindTestClass(ArchiveName); }

bool TMofra::CanModifyArchive() const {
  return IsOpen() && UnpackedFrom.isEmpty() && CanModifyArchiveFile(ArchiveName);
}

bool TMofra::CanMakeSFXArchive() const { return IsOpen() && FindSFXClass(ArchiveName); }

bool TMofra::ArchiveIsAsListed() const {
  const auto now = IdentityOf(ArchiveName);
  return now && now == listedArchive_;
}

void TMofra::TakeArchiveAsListed() { listedArchive_ = IdentityOf(ArchiveName); }

void InitializeMFClasses() {
  if (!Mofra) Mofra = std::make_unique<TMofra>();
}

void FinalizeMFClasses() {
  Mofra.reset();
  ResetHandlerRegistries();
}
