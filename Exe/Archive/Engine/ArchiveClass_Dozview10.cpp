#include "Exe/Archive/Engine/ArchiveClass_Dozview10.h"

#include "Exe/Archive/ArchiveClass_B64.h"
#include "Exe/Archive/ArchiveClass_RzJoin.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozVolumeNames.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/MFUnicode.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/Utils.h"
#include "Platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- names at the border ----------------------------------------------------

// A name as the engine's bytes; a name that is not UTF-8 carried as text
// (BytesToName) gets its own bytes back.
std::string ToEngineName(const QString& LocalName) { return NameToBytes(LocalName).toStdString(); }
QString FromEngineName(const std::string& LocalName) { return QFile::decodeName(QByteArray::fromStdString(LocalName)); }

// The part after the last "/" or "\" of an engine name, as UTF-16.
QString FileNamePart(const std::string& Name) {
  const size_t split = Name.find_last_of("/\\");
  const size_t start = split == std::string::npos ? 0 : split + 1;
  return AnsiToWide(QByteArrayView(Name.data() + start, qsizetype(Name.size() - start)));
}

// The bytes of StoredName that Folder, the start of its text, takes. A name
// that is not UTF-8 (made on a system with another code page) reads as text
// with one replacement character for each such byte, so the folder's levels
// are counted instead: each "\" of the text is one of its bytes.
size_t StoredFolderLength(std::string_view StoredName, QStringView Folder) {
  if (!Folder.endsWith(u'\\')) return size_t(Folder.toUtf8().size());
  size_t end = 0;
  for (qsizetype level = Folder.count(u'\\'); level > 0; --level) end = StoredName.find('\\', end) + 1;
  return end;
}

const QString kEveryFile = QStringLiteral("*.*");

// An extracter's name line that takes a whole folder ("folder\*.*").
bool IsWholeFolderLine(const QString& Name) {
  return Name.endsWith(kEveryFile) &&
         (Name.size() == kEveryFile.size() || Name.at(Name.size() - kEveryFile.size() - 1) == u'\\');
}

// An extracter's name line ("folder\*.*" takes a whole folder) as the
// engine's mask line that takes exactly those entries: the engine reads its
// lines as masks, so the characters of the names stand for themselves.
std::string EngineFileSpecLine(const QString& Name) {
  const QString literal = IsWholeFolderLine(Name) ? LiteralNameMask(Name.chopped(kEveryFile.size())) + kEveryFile
                                                  : LiteralNameMask(Name);
  return literal.toStdString();
}

// The mask line that takes exactly the stored name Bytes. Latin-1 carries
// each byte through the text routine as itself.
std::string LiteralStoredMask(QByteArrayView Bytes) {
  return LiteralNameMask(QString::fromLatin1(Bytes)).toLatin1().toStdString();
}

// The engine's lines for an extracter's name line whose text lost the bytes
// of the names it stands for (names made in another code page show a
// replacement character for each byte that is no UTF-8): the stored names
// of the listed entries it takes, for a whole folder their stored folder and
// "*.*". Empty when no listed entry keeps its stored name.
std::vector<std::string> StoredSpecLines(const QString& Name, const TFileList& List) {
  const bool wholeFolder = IsWholeFolderLine(Name);
  const QStringView folder = wholeFolder ? QStringView(Name).chopped(kEveryFile.size()) : QStringView();
  std::vector<std::string> lines;
  for (int32_t i = 0; i < List.Count(); ++i) {
    const TFileItem& item = *List.Items(i);
    if (item.StoredName().isEmpty()) continue;
    const QByteArray& stored = item.StoredName();
    std::string line;
    if (wholeFolder && item.Path.startsWith(folder))
      line = LiteralStoredMask(QByteArrayView(stored).first(
                 qsizetype(StoredFolderLength(std::string_view(stored.data(), size_t(stored.size())), folder)))) + "*.*";
    else if (!wholeFolder && Name.startsWith(item.Path) && QStringView(Name).sliced(item.Path.size()) == item.Name)
      line = LiteralStoredMask(stored);
    if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  }
  return lines;
}

// An engine error as an error-window line: "<" name ">" TAB the text;
// nothing for a number without a text.
void AddEngineErrorLine(const QString& ShownName, int32_t ECode) {
  QString text = QString::fromUtf8(MessageText(ECode));
  if (text.isEmpty()) return;
  if (!ShownName.isEmpty()) text = u'<' + ShownName + QStringLiteral(">\t") + text;
  AddErrorLine(text);
}

void AddEngineErrorLine(const std::string& FileName, int32_t ECode) {
  AddEngineErrorLine(FileNamePart(FileName), ECode);
}

QString LowerExtension(const QString& FileName) {
  const QString name = QFileInfo(FileName).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

// ---- type sets ------------------------------------------------------------------


// Types the program's own handlers serve.
bool IsOwnHandlerType(TArcType Type) { return Type == atB64 || Type == atBz2 || Type == atRar || Type == atRarExe; }

bool IsExtractableArcType(TArcType Type) {
  return IsValidArcType(Type) && Type != atHA && Type != atJarExe && Type != atMsGZ && Type != atPak &&
         Type != atPakExe;
}

// Folder entries stay in the file list for plain ZIP archives only (JAR,
// spanned sets and the other formats drop them); every item keeps its
// engine entry number, so selections hit their entries either way.
bool KeepsFolderEntries(TArcType Type) { return Type == atZip || Type == atZipExe || Type == atZipMV; }

// Files the engine never takes, whatever their contents.
bool HasRefusedExtension(const QString& FileName) {
  const QString ext = LowerExtension(FileName);
  return ext == u".iso" || ext == u".001" || ext == u".ai";
}

// The last piece of a set that other zippers cut (name.z01, name.z02 ...
// name.zip) when Name is one of its numbered pieces and name.zip is taken for
// a piece of a split set; empty otherwise. Such a set is read whole through
// its last piece, which holds the directory.
QString LastPieceOfNumberedSet(const QString& Name) {
  const QString extension = LowerExtension(Name);
  if (extension.size() < 4 || !extension.startsWith(u".z")) return QString();
  for (const QChar c : QStringView(extension).mid(2))
    if (!c.isDigit()) return QString();
  const QFileInfo info(Name);
  const QString zip = info.suffix().startsWith(u'Z') ? QStringLiteral(".ZIP") : QStringLiteral(".zip");
  const QString last = info.path() + u'/' + info.completeBaseName() + zip;
  return QFileInfo(last).isFile() && GetArchiveType(ToEngineName(last)) == atZipMV ? last : QString();
}

// Steps 1 and 3 of the class tests: the file exists, its name is not
// refused, its type passes Accepts and it is no level-3 LHA archive.
bool AcceptsFile(const QString& FileName, const std::function<bool(TArcType)>& Accepts) {
  if (!QFileInfo(FileName).isFile() || HasRefusedExtension(FileName)) return false;
  // A later piece of a split set or of a 7z archive's volumes holds the
  // middle of a file, which may look like a damaged archive: the set's own
  // handler opens the set from it.
  if (IsPieceOfAVolumeSet(FileName)) return false;
  const QString lastPiece = LastPieceOfNumberedSet(FileName);
  const TArcType type = GetArchiveType(ToEngineName(lastPiece.isEmpty() ? FileName : lastPiece));
  if (!EngineListsArcType(type) || !Accepts(type)) return false;
  // A mail file is read by the mail handler, every attachment of it; a
  // ".b64" file that holds only encoded files is read here.
  if (type == atUUE && IsB64File(ToEngineName(FileName)) && HoldsB64Attachments(FileName)) return false;
  return !(IsLhaArcType(type) && GetLhaHeaderLevel(FileName) == 3);
}

// The temporary folder of a run: beside Path on a fixed disk, else the work
// folder.
std::string TempDirFor(const QString& Path) {
  return ToEngineName(IsOnFixedDrive(Path) ? QFileInfo(Path).absolutePath() : GetSessionTempFolder());
}

// The size and date of an existing output file as the replace question
// shows them (the time to DOS precision, as entries carry it).
void ExistingFileFacts(const std::string& FileName, int64_t& Size, TDateTime& Date) {
  const QFileInfo info(FromEngineName(FileName));
  Size = info.size() & 0xFFFFFFFF;
  Date = DosTimeToDateTime(FileTimeToDosTime(info.lastModified().toSecsSinceEpoch()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Probes

uint8_t GetLhaHeaderLevel(const QString& FileName) {
  if (LowerExtension(FileName) == u".iso") return 0;
  // A file the engine does not take for LHA has no LHA header, whatever its
  // byte 20 is (a RAR archive's may well be 3).
  const std::string name = ToEngineName(FileName);
  return IsLhaArcType(GetArchiveType(name)) ? ReadLhaHeaderLevel(name) : 0;
}

// ---------------------------------------------------------------------------
// Split ZIP sets

namespace {

QString ZipVolumeCandidate(const QString& Name, const QString& ExtPrefix, int32_t Number) {
  const QFileInfo info(Name);
  const QString base = info.path() + u'/' + info.completeBaseName();
  return base + ExtPrefix + QString::number(Number).rightJustified(2, u'0');
}

// Only the first piece of a split set starts with the spanning marker; the
// last piece, named .zip by other zippers, never does.
bool StartsWithSpanMarker(const QString& Name) {
  QFile file(Name);
  return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("PK\x07\x08");
}

}  // namespace

QString FindLastZipVolume(const QString& Name) {
  QString last = Name;
  for (int32_t number = 2;; ++number) {
    const QString candidate = ZipVolumeCandidate(Name, QStringLiteral(".z"), number);
    if (!QFileInfo::exists(candidate)) return last;
    last = candidate;
  }
}

QString TZipVolumeNames::Resolve(const QString& Name) {
  const QString lastPiece = LastPieceOfNumberedSet(Name);
  GivenName = lastPiece.isEmpty() ? Name : lastPiece;
  ZipFirstVolumeMode = false;
  if (!lastPiece.isEmpty()) return lastPiece;
  if (GetArchiveType(ToEngineName(Name)) == atZipMV && StartsWithSpanMarker(Name) &&
      !QFileInfo::exists(ZipVolumeCandidate(Name, QStringLiteral(".z"), 1))) {
    ZipFirstVolumeMode = true;
    return FindLastZipVolume(Name);
  }
  return Name;
}

bool TZipVolumeNames::FindVolumeName(int32_t VolumeNumber, QString& FileName) const {
  if (ZipFirstVolumeMode && VolumeNumber == 1) {
    FileName = GivenName;
    return true;
  }
  const QString candidate = FromEngineName(ZipPieceName(ToEngineName(GivenName), VolumeNumber));
  if (!QFileInfo::exists(candidate)) return false;
  FileName = candidate;
  return true;
}

bool TZipVolumeNames::AnswerNextVolume(std::string& VolumeName, int32_t VolumeID, bool FExists, bool MayAsk) {
  if (FExists) return true;
  QString name = FromEngineName(VolumeName);
  if (!FindVolumeName(VolumeID, name) &&
      (!MayAsk || !NextVolumeQueryProc || !NextVolumeQueryProc(GivenName, VolumeID, name))) {
    MissingVolume = FromEngineName(VolumeName);
    return false;
  }
  VolumeName = ToEngineName(name);
  return true;
}

QString TZipVolumeNames::MissingVolumeLine() const {
  return FileErrorLine(MissingVolume, QString::fromUtf8(MessageText(E_CANNOT_OPEN)));
}

// ---------------------------------------------------------------------------
// Lister

TDozViewLister::TDozViewLister() : Engine(std::make_unique<TEngineLister>()) {
  // A preview shows no dialogs: there a piece that is not found ends the
  // listing with the entries read so far.
  Engine->OnNextVolume = [this](std::string& volumeName, int32_t volumeID, bool exists) {
    return Volumes.AnswerNextVolume(volumeName, volumeID, exists, !Preview);
  };
}

TDozViewLister::~TDozViewLister() = default;

bool TDozViewLister::CanList(const QString& FileName) {
  return AcceptsFile(FileName, [](TArcType type) { return IsValidArcType(type) && !IsOwnHandlerType(type); });
}

const TExtracterClass* TDozViewLister::ExtracterClass() { return ExtracterClassOf<TDozViewExtracter>(); }

void TDozViewLister::SetArchiveFile(const QString& FileName) { ArchiveFile = Volumes.Resolve(FileName); }

void TDozViewLister::Abort() { Engine->Cancel(); }

uint8_t TDozViewLister::List() {
  entriesRead_ = 0;
  Volumes.MissingVolume.clear();
  methodTexts_.clear();
  lastPath_.clear();
  Engine->OnEntry = [this](const TEngineEntry& entry, int64_t offset) {
    if (FileList != nullptr)
      ReadToFileList(entry);
    else
      ReadToReceiver(entry);
    AdvanceProgress(offset);
  };
  if (Progress != nullptr) {
    Progress->SetPosition(0);
    Progress->SetMax(QFileInfo(ArchiveFile).size());
    Progress->SetVisible(true);
    ProcessMessages();
  }
  uint8_t result = lrUnsupported;
  try {
    if (Engine->List(ToEngineName(ArchiveFile)))
      result = lrListed;
    else
      result = Engine->Cancelled() ? lrFailed : lrUnsupported;
    if (result == lrListed && Engine->Damaged()) MarkDamaged(QString::fromUtf8(MessageText(E_HEADER_DAMAGED)));
    VolumeOfASet = Engine->VolumeOfASet();
    // The entries of a piece nobody gave are not listed: the listing is
    // incomplete, and the line names that piece.
    if (result == lrListed && !Volumes.MissingVolume.isEmpty()) {
      Damaged = true;
      DamageLine = Volumes.MissingVolumeLine();
    }
    ReadArchiveComment();
    const TArcType type = Engine->ArcType();
    if (result == lrListed && (type == atGZip || type == atTarGz)) {
      if (FileList != nullptr && FileList->Count() > 0)
        InnerFileName = FileList->Items(0)->FullName;
      else if (Names != nullptr && !Names->isEmpty())
        InnerFileName = Names->first();
      if (!InnerFileName.isEmpty()) result = lrSingleFile;
    }
  } catch (...) {
    result = lrUnsupported;
  }
  if (Progress != nullptr) Progress->SetVisible(false);
  return result;
}

void TDozViewLister::ReadArchiveComment() {
  Comment = AnsiToWide(QByteArray::fromStdString(Engine->Comment()));
  if (FileList != nullptr) FileList->Comment = Comment;
}

void TDozViewLister::ReadToFileList(const TEngineEntry& Entry) {
  auto item = std::make_unique<TFileItem>();
  item->Number = entriesRead_++;
  item->Attributes = Entry.Attributes;
  item->DateTime = Entry.Date;
  item->PackedSize = Entry.PackedSize;
  item->Size = Entry.UnpackedSize;
  item->Ratio = Entry.Ratio;
  item->SetComment(QByteArray::fromStdString(Entry.Comment));
  item->Encrypted = Entry.Encrypted;
  if (Entry.CryptoHeaderLeftOut) {
    item->PackedSize += ZipCryptoHeaderSize;
    item->ZipCryptoHeader = true;
  }
  item->CRC = Entry.Crc;
  auto method = methodTexts_.find(Entry.MethodName);
  if (method == methodTexts_.end())
    method = methodTexts_.emplace(Entry.MethodName, QString::fromStdString(Entry.MethodName)).first;
  item->HandlerText = method->second;
  item->FullName = AnsiToWide(QByteArray::fromStdString(Entry.Name));
  if (item->FullName.contains(QChar::ReplacementCharacter))
    item->SetStoredName(QByteArray::fromStdString(Entry.Name).replace('/', '\\'));
  item->FullName.replace(u'/', u'\\');
  if ((item->Attributes & faDirectory) != 0) {
    item->Path = item->FullName;
  } else {
    // A ":" is part of a name here ("12:30.txt"), never a drive.
    const qsizetype split = item->FullName.lastIndexOf(u'\\');
    item->Path = item->FullName.left(split + 1);
    item->Name = TailOf(item->FullName, split + 1);
  }
  if (!item->Path.isEmpty() && !item->Path.endsWith(u'\\')) item->Path += u'\\';
  if (item->Path.startsWith(u'\\')) item->Path.remove(0, 1);
  item->Path = Shared(lastPath_, std::move(item->Path));
  CheckSetupFile(item->FullName);
  // A folder entry "./" is the archive's own top folder, already the root.
  const bool namesTheRoot = item->Name.isEmpty() && item->Path == u".\\";
  if (item->Name.isEmpty() && (namesTheRoot || !KeepsFolderEntries(Engine->ArcType()))) return;
  FileList->Add(std::move(item));
}

QString TDozViewLister::Shared(QString& last, QString text) {
  if (text != last) last = std::move(text);
  return last;
}

void TDozViewLister::ReadToReceiver(const TEngineEntry& Entry) {
  ++entriesRead_;
  Names->append(AnsiToWide(QByteArray::fromStdString(Entry.Name)));
}

void TDozViewLister::AdvanceProgress(int64_t Offset) {
  if (Progress == nullptr) return;
  Progress->SetPosition(Offset);
  ProcessMessages();
}

// ---------------------------------------------------------------------------
// Extracter

TDozViewExtracter::TDozViewExtracter() = default;
TDozViewExtracter::~TDozViewExtracter() = default;

bool TDozViewExtracter::CanExtract(const QString& FileName) {
  return AcceptsFile(FileName, [](TArcType type) { return IsExtractableArcType(type) && !IsOwnHandlerType(type); });
}

QString TDozViewExtracter::WrittenName(const QString& Name) {
  const std::optional<std::string> written = WrittenEntryName(NameToBytes(Name).toStdString());
  return written ? BytesToName(QByteArray::fromStdString(*written)) : QString();
}

void TDozViewExtracter::SetArchiveFile(const QString& FileName) {
  ArchiveFile = Volumes.Resolve(FileName);
  ArcType = GetArchiveType(ToEngineName(ArchiveFile));
}

uint8_t TDozViewExtracter::SelectionMode() { return IsZipArcType(ArcType) ? smByNumber : smByName; }

bool TDozViewExtracter::RunsWithoutListing() { return ArcType == atZip || ArcType == atZipExe; }

void TDozViewExtracter::Abort() {
  TExtracter::Abort();
  if (Engine) Engine->Cancel();
}

bool TDozViewExtracter::Extract(bool TestOnly_) {
  TestOnly = TestOnly_;
  Aborted = false;
  Engine = TEngineExtraction::Create(ArcType);
  if (!Engine) return false;
  // The engine and the hooks live as long as this run.
  struct TEngineRelease {
    std::unique_ptr<TEngineExtraction>& engine;
    ~TEngineRelease() {
      engine.reset();
      TEngineContext& hooks = EngineContext();
      hooks.ArchiveBaseDir.clear();
      hooks.ArchiveBaseDirLengthHook = nullptr;
      hooks.EntrySelectedHook = nullptr;
      hooks.EntryProgressHook = nullptr;
      hooks.ExtractBeginHook = nullptr;
    }
  } release{Engine};
  SetHooks();
  PasswordPrompts = 0;
  LastPasswordFile.clear();
  ExtractCancelled = false;
  OverwriteAll = false;
  CurrentFile.clear();
  outputs_ = {};
  const TEngineExtractSettings settings = EngineSettings();
  const TEngineExtractEvents events = EngineEvents();
  TProgressWindow& window = *ProgressWindow();
  window.SetFileName(Volumes.GivenName);
  window.Start(TestOnly ? pmTest : IsZipArcType(ArcType) ? pmList : pmExtract, QString());
  window.AllProgress().SetMax(100);
  window.FileProgress().SetMax(100);
  const TAbortBinding binding(&window, [this](TProgressWindow*) { Abort(); });
  window.Show();
  struct TWindowFinish {
    TProgressWindow& window;
    ~TWindowFinish() {
      window.Finish();
      NudgeShellRefresh();
    }
  } finish{window};
  const uint64_t reportedBefore = ErrorList().AddedCount();
  const int32_t processed = Engine->Run(TestOnly, settings, events);
  AcceptedPassword = QByteArray::fromStdString(Engine->AcceptedPassword());
  ReportUnmatchedSelection(processed, reportedBefore);
  return processed > 0 && !Engine->Cancelled() && Engine->FailedEntries() == 0;
}

void TDozViewExtracter::SetHooks() {
  TEngineContext& hooks = EngineContext();
  hooks.ArchiveBaseDir = SubPath.toStdString();
  // The folder shown is one folder however its entries spell it (letter
  // case, Unicode form): each entry loses its own spelling of it.
  hooks.ArchiveBaseDirLengthHook = [subPath = SubPath](std::string_view storedName) {
    const QString name = QString::fromUtf8(storedName.data(), qsizetype(storedName.size()));
    const qsizetype length = FolderSpellingLength(name, subPath);
    return length < 0 ? size_t(0) : StoredFolderLength(storedName, QStringView(name).left(length));
  };
  PrepareSelection();
  hooks.EntrySelectedHook = [this](int32_t number) { return TestOnly || IsEntrySelected(number); };
  hooks.EntryProgressHook = [this](int32_t number) { EntryProgress(number); };
  hooks.ExtractBeginHook = [this] { ExtractBegin(); };
}

TEngineExtractSettings TDozViewExtracter::EngineSettings() const {
  TEngineExtractSettings settings;
  settings.ArchiveFile = ToEngineName(ArchiveFile);
  settings.ExtractDir = ToEngineName(DestPath);
  settings.TempDir = [dest = DestPath] { return TempDirFor(dest); };
  settings.UseStoredDirs = KeepFolders;
  settings.DateAttribute = static_cast<TDateAttribute>(std::min<uint8_t>(DateAttribute, daMaxFileDate));
  settings.OverwriteMode = OverwriteMode == 2 ? omSkip : omOverwrite;
  if (TestOnly)
    settings.FileSpec.push_back("*.*");
  else
    for (const QString& name : Names) {
      std::vector<std::string> stored;
      if (FileList != nullptr && name.contains(QChar::ReplacementCharacter)) stored = StoredSpecLines(name, *FileList);
      if (stored.empty())
        settings.FileSpec.push_back(EngineFileSpecLine(name));
      else
        settings.FileSpec.insert(settings.FileSpec.end(), stored.begin(), stored.end());
    }
  return settings;
}

TEngineExtractEvents TDozViewExtracter::EngineEvents() {
  TEngineExtractEvents events;
  events.OnBegin = [this](const std::string& fileName) { EngineBegin(fileName); };
  events.OnProgress = [this](uint8_t byFile, uint8_t byArchive) { EngineProgress(byFile, byArchive); };
  events.OnGetPassword = [this](const std::string& fileName, std::string& password, bool& tryAgain) {
    EngineGetPassword(fileName, password, tryAgain);
  };
  events.OnFileExists = [this](const std::string& fileName, TOverwriteMode& mode) {
    EngineFileExists(fileName, mode);
    if (mode == omSkip) OutputKept(fileName);
  };
  events.OnError = [this](const std::string& fileName, const std::string& volumeID, int32_t code) {
    EngineError(fileName, volumeID, code);
  };
  events.OnNextVolume = [this](std::string& volumeName, int32_t volumeID, bool exists) {
    bool cancel = false;
    EngineNextVolume(volumeName, volumeID, exists, cancel);
    return !cancel;
  };
  return events;
}

// Selection holds positions in the file list; the engine asks by its own
// entry numbers, which the lister kept in each item.
void TDozViewExtracter::PrepareSelection() {
  selected_.clear();
  if (AllFiles) return;
  for (int32_t i = 0; i < Selection.Count(); ++i) {
    const int32_t position = Selection.Items(i);
    const int32_t number =
        FileList != nullptr && position >= 0 && position < FileList->Count() ? FileList->Items(position)->Number : position;
    if (number < 0) continue;
    if (size_t(number) >= selected_.size()) selected_.resize(size_t(number) + 1, false);
    selected_[size_t(number)] = true;
  }
}

bool TDozViewExtracter::IsEntrySelected(int32_t Number) const {
  return AllFiles || (Number >= 0 && size_t(Number) < selected_.size() && selected_[size_t(Number)]);
}

void TDozViewExtracter::EntryProgress(int32_t Number) {
  if (Number == -1) {
    ProgressWindow()->AddProgress().SetVisible(false);
    return;
  }
  // Without a count of the entries the bar has nothing to show (a test that
  // reads the directory itself comes here twice for each entry).
  if (EntryCount < 1) return;
  TProgress& bar = ProgressWindow()->AddProgress();
  if (Number == 0) {
    bar.SetPosition(0);
    bar.SetMax(EntryCount);
    bar.SetVisible(true);
  } else {
    bar.SetPosition(std::min(Number, EntryCount));
  }
}

void TDozViewExtracter::ExtractBegin() { ProgressWindow()->Start(TestOnly ? pmTest : pmExtract, QString()); }

void TDozViewExtracter::EngineBegin(const std::string& FileName) {
  TProgressWindow& window = *ProgressWindow();
  if (TStatic& message = window.Message(); message.ShowsCaptionNow()) message.SetCaption(FileNamePart(FileName));
  window.FileProgress().SetPosition(0);
  // The output of the entry before is this run's from here on, unless the
  // entry kept the file that was there. A test writes nothing.
  if (!TestOnly) {
    if (!CurrentFile.empty() && !currentKept_) outputs_.Written(std::move(CurrentFile), OverwriteMode);
    CurrentFile = FileName;
  }
  currentKept_ = false;
  unwrittenOutput_.clear();
}

void TDozViewExtracter::EngineProgress(uint8_t ByFile, uint8_t ByArchive) {
  TProgressWindow& window = *ProgressWindow();
  window.AllProgress().SetPosition(ByArchive);
  window.FileProgress().SetPosition(ByFile);
}

void TDozViewExtracter::EngineGetPassword(const std::string& FileName, std::string& Password_, bool& TryAgain) {
  if (!Password.isEmpty()) {
    Password_ = Password.toStdString();
    Password.clear();
    return;
  }
  const QString file = FromEngineName(FileName);
  if (file != LastPasswordFile) {
    LastPasswordFile = file;
    PasswordPrompts = 1;
  } else if (++PasswordPrompts >= 4) {
    TryAgain = false;
    AddEngineErrorLine(EntryPathOf(FileName), E_WRONG_PASSWORD);
    Abort();
    return;
  }
  Engine->SetSkipEntry(false);
  TryAgain = true;
  QByteArray typed = QByteArray::fromStdString(Password_);
  // Without anyone to ask, the entry is skipped.
  uint8_t answer = pqSkip;
  if (PasswordQueryProc)
    answer = PasswordQueryProc(QStringLiteral("패스워드"),
                               QStringLiteral("패스워드를 입력하세요.\r\n\r\n<") + FileNamePart(FileName) + u'>', typed,
                               QChar(7), true);
  if (answer == pqCancel) {
    TryAgain = false;
    Abort();
  } else if (answer == pqSkip) {
    TryAgain = false;
    Engine->SetSkipEntry(true);
  } else {
    Password_ = typed.toStdString();
  }
}

void TDozViewExtracter::EngineFileExists(const std::string& FileName, TOverwriteMode& Mode) {
  if (OverwriteMode == 2) {
    Mode = omSkip;
    return;
  }
  if (OverwriteAll || OverwriteMode == 1 || IsInTempFolder(QFileInfo(FromEngineName(FileName)).absolutePath())) {
    Mode = omOverwrite;
    return;
  }
  // Without anyone to ask, nothing is replaced.
  if (!ExchangeQueryProc) {
    Mode = omSkip;
    return;
  }
  int64_t existingSize = 0;
  TDateTime existingDate = 0;
  ExistingFileFacts(FileName, existingSize, existingDate);
  const TEngineEntryFacts entry = Engine->CurrentEntryFacts();
  const auto images = CreateSystemImageList();
  const int32_t answer = ExchangeQueryProc(QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."), FromEngineName(FileName),
                                           images.get(), existingSize, existingDate, entry.Size, entry.Date);
  switch (answer) {
    case mrYes: Mode = omOverwrite; break;
    case mrNo: Mode = omSkip; break;
    case mrYesToAll:
      OverwriteAll = true;
      Mode = omOverwrite;
      break;
    case mrCancel:
      ExtractCancelled = true;
      Engine->Cancel();
      break;
    default: Mode = omSkip; break;
  }
}

void TDozViewExtracter::OutputKept(const std::string& FileName) {
  currentKept_ = true;
  outputs_.Kept(FileName, EntryPathOf(FileName), OverwriteMode);
}

// A report that the archive (or one of its pieces) cannot be opened repeats
// what the caller already tells; an output file that cannot be made is news.
bool TDozViewExtracter::IsArchiveOpenReport(const std::string& FileName, const std::string& VolumeID) const {
  return FileName.empty() || FileName == Engine->ArchiveFile() || FileName == VolumeID ||
         FromEngineName(FileName) == ArchiveFile;
}

void TDozViewExtracter::EngineError(const std::string& FileName, const std::string& VolumeID, int32_t ECode) {
  if (ECode == E_USER_CANCELLED || ECode == E_WRONG_PASSWORD) return;
  // The engine asks for a handler that could name another folder when the
  // destination cannot be written; none is offered, so the line says that
  // of the destination.
  if (ECode == E_EVENT_NOT_ASSIGNED && FileName.empty())
    return AddEngineErrorLine(QDir::cleanPath(DestPath), E_NO_WRITE_PERMISSION);
  if (ECode == E_CANNOT_OPEN && IsArchiveOpenReport(FileName, VolumeID)) return;
  // An output that could not be made (a folder in its way, a name too long
  // for the system, or it cannot be opened) is said once: it is not opened
  // after the folder is found, and it fails its CRC check as well.
  if ((ECode == E_DAMAGED_FILE || ECode == E_CANNOT_OPEN) && FileName == unwrittenOutput_) return;
  if (ECode == E_CANNOT_OPEN || ECode == E_FILE_IS_DIRECTORY || ECode == E_NAME_TOO_LONG_FOR_SYSTEM)
    unwrittenOutput_ = FileName;
  AddEngineErrorLine(EntryPathOf(FileName), ShownCode(ECode));
}

// A failed check after three password questions is the password's; a failed
// check of any other encrypted entry may be the password's as well as the
// data's, since a wrong password gets through the one-byte check now and
// then.
int32_t TDozViewExtracter::ShownCode(int32_t ECode) const {
  if (ECode != E_DAMAGED_FILE) return ECode;
  if (PasswordPrompts >= 3) return E_WRONG_PASSWORD;
  return Engine->CurrentEntryEncrypted() ? E_WRONG_PASSWORD_OR_DAMAGED : ECode;
}

// The engine names an entry by the file it writes (or, testing, by the
// archive's folder and the entry), or by its stored name when it writes
// nothing (a name that would leave the destination): the line shows the
// entry's path inside the archive, so that entries of the same name in
// different folders are told apart.
QString TDozViewExtracter::EntryPathOf(const std::string& FileName) const {
  if (FileName == Engine->CurrentStoredName())
    return SlashedName(AnsiToWide(QByteArray::fromStdString(FileName)));
  const QString name = FromEngineName(FileName);
  for (QString folder : {DestPath, QFileInfo(ArchiveFile).absolutePath()}) {
    if (folder.isEmpty()) continue;
    if (!folder.endsWith(u'/')) folder += u'/';
    if (name.startsWith(folder) && name.size() > folder.size()) return name.mid(folder.size());
  }
  return FileNamePart(FileName);
}

// The names of a selection are the entries' names as listed; one that the
// run could not find again (its stored name read otherwise when extracting)
// would end the run with nothing written and no word, as if it had worked.
void TDozViewExtracter::ReportUnmatchedSelection(int32_t Processed, uint64_t ReportedBefore) {
  if (Processed > 0 || TestOnly || AllFiles || SelectionMode() != smByName || Engine->Cancelled() ||
      ErrorList().AddedCount() != ReportedBefore)
    return;
  for (const QString& name : Names) {
    const QString shown = IsWholeFolderLine(name) ? name.chopped(kEveryFile.size()) : name;
    AddEngineErrorLine(SlashedName(shown), E_FILE_NOT_FOUND);
  }
}

// A piece that nobody gives ends the run before the entries in it: the line
// names the piece, so that the run does not end as if it were complete.
void TDozViewExtracter::EngineNextVolume(std::string& VolumeName, int32_t VolumeID, bool FExists, bool& Cancel) {
  Cancel = !Volumes.AnswerNextVolume(VolumeName, VolumeID, FExists, /*MayAsk=*/true);
  if (Cancel)
    AddErrorLine(Volumes.MissingVolumeLine());
  else
    ProgressWindow()->SetFileName(FromEngineName(VolumeName));
}

// ---------------------------------------------------------------------------
// Compressors

namespace {

// The extension of FileName with its dot, as the engine's 8-bit text.
std::string EngineExtension(const QString& FileName) {
  const QString name = QFileInfo(FileName).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? std::string() : ToEngineName(name.mid(dot));
}

// The writer of an existing archive of that type: the one that reads it to
// add to it. GZIP files hold one file and have none.
TEngineWriterKind WriterKindForType(TArcType Type) {
  switch (Type) {
    case atZip:
    case atZipExe:
    case atZipMV: return TEngineWriterKind::Zip;
    case atLha:
    case atLzh: return TEngineWriterKind::Lha;
    case atTar: return TEngineWriterKind::Tar;
    case atCab: return TEngineWriterKind::Cab;
    case atBh: return TEngineWriterKind::Bh;
    default: return TEngineWriterKind::None;
  }
}

// The writer for an archive of that name and existing type (atNA for none):
// the one its extension selects in the writer table; an existing archive
// whose name selects none (a ZIP named "x.dat") is written by the writer of
// its type, so that its files are added to it rather than nothing being
// written.
TEngineWriterKind WriterKindFor(const QString& ArchiveFile, TArcType ExistingType) {
  const TEngineWriterKind byName = WriterKindForExtension(EngineExtension(ArchiveFile));
  return byName != TEngineWriterKind::None ? byName : WriterKindForType(ExistingType);
}

TEngineWriterKind WriterKindForArchive(const QString& ArchiveFile) {
  const bool exists = QFileInfo(ArchiveFile).isFile();
  return WriterKindFor(ArchiveFile, exists ? GetArchiveType(ToEngineName(ArchiveFile)) : atNA);
}

// ".iso", ".tgz" and ".rar" names are written by compressors of their own,
// whatever a file under that name holds now.
bool NameOfAnotherCompressor(const QString& FileName) {
  return HasExt(FileName, QStringLiteral(".iso")) || HasExt(FileName, QStringLiteral(".rar")) ||
         TTGZCompressor::CanCompress(FileName);
}

// An existing LHA archive of header level 3 belongs to the LHA library's
// handler.
bool IsLevel3Lha(const QString& FileName, TArcType Type) {
  return (Type == atLha || Type == atLzh) && GetLhaHeaderLevel(FileName) == 3;
}

// The writer's errors name local files, where only "/" separates folders:
// a "\" is part of the name.
QString LocalFileNamePart(const std::string& FileName) { return QFileInfo(FromEngineName(FileName)).fileName(); }

// Writer errors as the error window's lines: an archive that cannot be
// opened and a cancel are told elsewhere, a password question was the
// report.
// A source the writer cannot open is named: it is not in the archive, and a
// run that left it out must not look like a success.
void ReportWriterError(const std::string& FileName, int32_t ECode) {
  if (ECode == E_USER_CANCELLED || ECode == E_WRONG_PASSWORD) return;
  AddEngineErrorLine(LocalFileNamePart(FileName), ECode);
}

void ShowWriterBegin(const std::string& FileName) {
  TProgressWindow& window = *ProgressWindow();
  if (TStatic& message = window.Message(); message.ShowsCaptionNow()) message.SetCaption(FileNamePart(FileName));
  window.FileProgress().SetPosition(0);
}

// Asks the replace question for an entry the archive holds and applies the
// answer to Replace and ReplaceAllAnswer; answers true for a cancel. Without
// anybody to ask, the entry is kept.
bool AnswerReplaceQuestion(const std::string& NewFileName, TDateTime Date, TDateTime NewDate, int64_t FileSize,
                           int64_t NewFileSize, bool& Replace, bool& ReplaceAllAnswer) {
  int32_t answer = mrNo;
  if (ExchangeQueryProc) {
    const auto images = CreateSystemImageList();
    answer = ExchangeQueryProc(QStringLiteral("이 압축 파일 안에 이미 '%s' 파일이 있습니다."), FromEngineName(NewFileName),
                               images.get(), FileSize, Date, NewFileSize, NewDate);
  }
  switch (answer) {
    case mrYes: Replace = true; break;
    case mrNo: Replace = false; break;
    case mrYesToAll:
      ReplaceAllAnswer = true;
      Replace = true;
      break;
    default: break;
  }
  return answer == mrCancel;
}

// Only ZIP and BH entries can be encrypted. A password asked for an archive
// that cannot hold one (chosen with ZIP in the save dialog, then the type
// changed; a job script; the command line) would leave every file open while
// the user takes them for protected: the run is refused and says why.
bool RefusePasswordFor(const QString& ArchiveFile, TEngineWriterKind Kind, const QByteArray& Password) {
  const bool encrypts = Kind == TEngineWriterKind::Zip || Kind == TEngineWriterKind::Bh;
  if (Password.isEmpty() || encrypts || Kind == TEngineWriterKind::None) return false;
  AddEngineErrorLine(QFileInfo(ArchiveFile).fileName(), E_PASSWORD_NOT_HELD);
  ProgressWindow()->Finish();
  return true;
}

void StartWriterWindow(const QString& ArchiveFile, uint8_t Mode) {
  TProgressWindow& window = *ProgressWindow();
  window.Start(Mode, QString());
  window.SetFileName(ArchiveFile);
  window.Show();
}

}  // namespace

TDozViewCompressor::TDozViewCompressor() : Timer(std::make_unique<QTimer>()) {
  Timer->setInterval(50);
  QObject::connect(Timer.get(), &QTimer::timeout, [this] { TimerTick(); });
}

TDozViewCompressor::~TDozViewCompressor() = default;

bool TDozViewCompressor::CanCompress(const QString& FileName) {
  if (NameOfAnotherCompressor(FileName)) return false;
  if (!QFileInfo(FileName).isFile()) return WriterTableListsExtension(EngineExtension(FileName));
  // TAR and BH are written only afresh, as a cabinet is: taken here, so that
  // adding to one is refused as changing a cabinet is (CanModify). A GZIP
  // file is taken only under a name that selects a writer, which writes it
  // afresh: no writer adds to one.
  const TArcType type = GetArchiveType(ToEngineName(FileName));
  const bool writable = type == atGZip || WriterKindForType(type) != TEngineWriterKind::None;
  return writable && !IsLevel3Lha(FileName, type) && WriterKindFor(FileName, type) != TEngineWriterKind::None;
}

bool TDozViewCompressor::CanModify(const QString& FileName) {
  if (!QFileInfo(FileName).isFile()) return false;
  const TArcType type = GetArchiveType(ToEngineName(FileName));
  return (type == atLha || type == atLzh || type == atZip) && !IsLevel3Lha(FileName, type);
}

// A name that selects no writer (a ".zoo" one) ends the run with a line
// that says so, so that a run that wrote nothing never ends as if it had
// worked.
bool TDozViewCompressor::CreateEngine(TEngineWriterKind Kind) {
  if (Kind == TEngineWriterKind::None) {
    AddEngineErrorLine(QFileInfo(ArchiveFile).fileName(), E_NO_WRITER_FOR_FORMAT);
    ProgressWindow()->Finish();
    return false;
  }
  Writer = std::make_unique<TEngineWriter>(Kind);
  return true;
}

TEngineWriteSettings TDozViewCompressor::Settings() const {
  TEngineWriteSettings settings;
  settings.ArchiveFile = ToEngineName(ArchiveFile);
  settings.RootPath = ToEngineName(RootPath);
  settings.TempDir = TempDirFor(ArchiveFile);
  settings.Level = Level;
  settings.Method = Method.toStdString();
  settings.Password = Password.toStdString();
  settings.Afresh = Afresh;
  for (const QString& file : Files) settings.FileSpec.push_back(ToEngineName(file));
  return settings;
}

TEngineWriteEvents TDozViewCompressor::Events() {
  TEngineWriteEvents events;
  events.OnBegin = ShowWriterBegin;
  events.OnProgress = [](uint8_t byFile, uint8_t byArchive) {
    ProgressWindow()->AllProgress().SetPosition(byArchive);
    ProgressWindow()->FileProgress().SetPosition(byFile);
  };
  events.OnReplaceFile = [this](const std::string&, const std::string& newFileName, TDateTime date,
                                TDateTime newDate, int64_t size, int64_t newSize, bool& replace) {
    EngineReplaceFile(newFileName, date, newDate, size, newSize, replace);
  };
  events.OnError = ReportWriterError;
  return events;
}

void TDozViewCompressor::EngineReplaceFile(const std::string& NewFileName, TDateTime Date, TDateTime NewDate,
                                           int64_t FileSize, int64_t NewFileSize, bool& Replace) {
  if (ReplaceAllAnswer || ReplaceAll) {
    Replace = true;
    return;
  }
  if (AnswerReplaceQuestion(NewFileName, Date, NewDate, FileSize, NewFileSize, Replace, ReplaceAllAnswer)) {
    Writer->Cancel();
    ReplaceAllAnswer = true;
  }
}

void TDozViewCompressor::UpdateBegin() { StartWriterWindow(ArchiveFile, pmCompress); }

// The engine reports the temporary archive once when writing starts and
// with none when it ends: the timer runs in between and shows the bytes
// written so far on the auxiliary bar.
void TDozViewCompressor::TempArchiveStream(TStream32* Stream) {
  TProgress& bar = ProgressWindow()->AddProgress();
  if (Stream != nullptr) {
    TempStream = Stream;
    Timer->start();
    bar.SetMax(100);
    bar.SetPosition(0);
    bar.SetVisible(true);
  } else {
    Timer->stop();
    TempStream = nullptr;
    bar.SetVisible(false);
  }
}

void TDozViewCompressor::TimerTick() {
  ProgressWindow()->AddProgress().SetPosition(TempArchivePosition(TempStream));
}

void TDozViewCompressor::FinishRun(bool Nudge) {
  Timer->stop();
  TempStream = nullptr;
  ProgressWindow()->Finish();
  if (Nudge) NudgeShellRefresh();
  Writer.reset();
}

void TDozViewCompressor::Compress() {
  Processed = 0;
  const TEngineWriterKind kind = WriterKindForArchive(ArchiveFile);
  if (RefusePasswordFor(ArchiveFile, kind, Password)) return;
  if (!CreateEngine(kind)) return;
  TEngineContext& context = EngineContext();
  context.ArchiveBaseDir = ToEngineName(TargetFolder);
  context.UpdateBeginHook = [this] { UpdateBegin(); };
  context.TempArchiveStreamHook = [this](TStream32* stream) { TempArchiveStream(stream); };
  ReplaceAllAnswer = false;
  Aborted = false;
  const bool addsToArchive = !Afresh && QFileInfo::exists(ArchiveFile);
  const TAbortBinding binding(ProgressWindow(), [this](TProgressWindow*) { Abort(); });
  try {
    Processed = Writer->Run(Settings(), Events());
  } catch (...) {
    FinishRun(true);
    throw;
  }
  const bool cancelled = Writer->Cancelled();
  // Before the progress window finishes, so that a refused comment is shown
  // with the run's other errors. A new archive that was not put in place
  // leaves the comment unwritten: a file found under its name is another's,
  // or the old archive one written afresh was to replace.
  if (!Comment.isEmpty() && !cancelled && (Processed > 0 || addsToArchive)) {
    TDozViewComment comment;
    comment.ArchiveFile = ArchiveFile;
    comment.SetComment(Comment);
  }
  FinishRun(true);
  if (Processed > 0 && !cancelled) SlideSelfExtractor();
}

void TDozViewCompressor::Delete() {
  Processed = 0;
  if (!CreateEngine(WriterKindForArchive(ArchiveFile))) return;
  TEngineContext& context = EngineContext();
  context.ArchiveBaseDir = ToEngineName(TargetFolder);
  context.UpdateBeginHook = nullptr;
  context.TempArchiveStreamHook = [this](TStream32* stream) { TempArchiveStream(stream); };
  ReplaceAllAnswer = true;
  Aborted = false;
  StartWriterWindow(ArchiveFile, pmDelete);
  const TAbortBinding binding(ProgressWindow(), [this](TProgressWindow*) { Abort(); });
  TEngineWriteSettings settings = Settings();
  settings.Delete = true;
  const uint64_t reportedBefore = ErrorList().AddedCount();
  try {
    Processed = Writer->Run(settings, Events());
  } catch (...) {
    FinishRun(false);
    throw;
  }
  const bool cancelled = Writer->Cancelled();
  // Before the progress window finishes, so that the lines are shown.
  if (Processed == 0 && !cancelled && ErrorList().AddedCount() == reportedBefore) ReportNamesTakingNothing();
  FinishRun(false);
  if (Processed > 0 && !cancelled) SlideSelfExtractor();
}

// A deletion that took nothing and said nothing would end as if it had
// worked: each of its names is said to be missing, with "/" between folders
// and without the "/" that anchors a name in the root.
void TDozViewCompressor::ReportNamesTakingNothing() const {
  for (const QString& line : Files) {
    QString shown = SlashedName(line);
    if (shown.startsWith(u'/')) shown.remove(0, 1);
    AddEngineErrorLine(shown, E_FILE_NOT_FOUND);
  }
}

// The ZIP writer put the self-extractor stub in front of a new ".exe"
// archive: once that archive is in place (and only then: an archive left as
// it was keeps its offsets), they must count from the start of the file.
void TDozViewCompressor::SlideSelfExtractor() const {
  if (LowerExtension(ArchiveFile) == u".exe") SlideOffsetsBehindStub(ToEngineName(ArchiveFile));
}

void TDozViewCompressor::Abort() {
  Aborted = true;
  if (Writer) Writer->Cancel();
}

bool TTGZCompressor::CanCompress(const QString& FileName) { return LowerExtension(FileName) == u".tgz"; }

void TTGZCompressor::Abort() {
  Aborted = true;
  if (Writer) Writer->Cancel();
}

void TTGZCompressor::RemoveTarUnderWay() {
  if (!tarUnderWay_.isEmpty()) QFile::remove(tarUnderWay_);
  tarUnderWay_.clear();
}

QString TTGZCompressor::MakeTempTarName() const {
  const QFileInfo archive(ArchiveFile);
  // The TAR's name is stored in the archive, where "\" would separate folders:
  // it becomes "_", as in the name of any file added.
  const QString base = archive.absolutePath() + u'/' + archive.completeBaseName().replace(u'\\', u'_');
  QString candidate = base + QStringLiteral(".tar");
  for (int n = 2; QFileInfo::exists(candidate); ++n) candidate = base + QStringLiteral(" (%1).tar").arg(n);
  return candidate;
}

bool TTGZCompressor::RunStep(TEngineWriterKind Kind, const TEngineWriteSettings& Settings,
                             const std::string& TarName) {
  Writer = std::make_unique<TEngineWriter>(Kind);
  TEngineWriteEvents events;
  events.OnBegin = ShowWriterBegin;
  events.OnProgress = [this](uint8_t byFile, uint8_t byArchive) {
    ProgressWindow()->AllProgress().SetPosition(TarStep ? byArchive : byFile);
    ProgressWindow()->FileProgress().SetPosition(byFile);
  };
  events.OnReplaceFile = [this](const std::string&, const std::string& newFileName, TDateTime date,
                                TDateTime newDate, int64_t size, int64_t newSize, bool& replace) {
    if (ReplaceAllAnswer) {
      replace = true;
      return;
    }
    if (AnswerReplaceQuestion(newFileName, date, newDate, size, newSize, replace, ReplaceAllAnswer)) Writer->Cancel();
  };
  events.OnError = [this, &TarName](const std::string& FileName, int32_t ECode) {
    ReportWriterError(FileName == TarName ? ToEngineName(ArchiveFile) : FileName, ECode);
  };
  struct TDropWriter {
    std::unique_ptr<TEngineWriter>& Writer;
    ~TDropWriter() { Writer.reset(); }
  } drop{Writer};
  return Writer->Run(Settings, events) > 0 && !Writer->Cancelled();
}

void TTGZCompressor::Compress() {
  if (RefusePasswordFor(ArchiveFile, TEngineWriterKind::Tar, Password)) return;
  TEngineContext& context = EngineContext();
  context.ArchiveBaseDir = ToEngineName(TargetFolder);
  context.UpdateBeginHook = [this] { StartWriterWindow(ArchiveFile, pmCompress); };
  context.TempArchiveStreamHook = nullptr;
  ReplaceAllAnswer = false;
  Aborted = false;
  TarStep = true;
  StartWriterWindow(ArchiveFile, pmCompress);
  const TAbortBinding binding(ProgressWindow(), [this](TProgressWindow*) { Abort(); });
  const QString tarName = MakeTempTarName();
  // Only a TAR this run put in place is removed (it is the one under way): a
  // failed step may have found the name taken by another run's file.
  try {
    TEngineWriteSettings tar;
    tar.ArchiveFile = ToEngineName(tarName);
    tar.RootPath = ToEngineName(RootPath);
    tar.TempDir = TempDirFor(ArchiveFile);
    tar.Level = Level;
    tar.Password = Password.toStdString();
    for (const QString& file : Files) tar.FileSpec.push_back(ToEngineName(file));
    // Prepare expanded the folders: every line is one file, taken as it is
    // (a file scan would store the files of subfolders without their folder).
    tar.UseFileScan = false;
    if (RunStep(TEngineWriterKind::Tar, tar, tar.ArchiveFile)) tarUnderWay_ = tarName;
    if (Aborted || tarUnderWay_.isEmpty()) {
      RemoveTarUnderWay();
      ProgressWindow()->Finish();
      return;
    }
    TarStep = false;
    ProgressWindow()->Start(pmCompress, QString());
    TEngineWriteSettings gzip = tar;
    gzip.ArchiveFile = ToEngineName(ArchiveFile);
    gzip.DefaultExt = ".tgz";
    gzip.RootPath = ToEngineName(QFileInfo(tarName).absolutePath());
    gzip.FileSpec = {ToEngineName(tarName)};
    gzip.RecurseDirs = false;
    gzip.StoreEmptySubDirs = false;
    RunStep(TEngineWriterKind::GZip, gzip, tar.ArchiveFile);
  } catch (...) {
    RemoveTarUnderWay();
    ProgressWindow()->Finish();
    throw;
  }
  RemoveTarUnderWay();
  NudgeShellRefresh();
  ProgressWindow()->Finish();
}

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Comments

// A comment that could not be written is never passed over in silence.
TEngineCommentError TDozViewComment::CommentErrorReport() {
  return [](const std::string& FileName, int32_t ECode) {
    if (ECode != E_USER_CANCELLED) AddEngineErrorLine(FileName, ECode);
  };
}

bool TDozViewComment::CanComment(const QString& FileName) {
  const TArcType type = GetArchiveType(ToEngineName(FileName));
  return type == atZip || type == atZipExe || type == atZipDS || type == atZipMV;
}

QString TDozViewComment::GetComment() {
  return AnsiToWide(QByteArray::fromStdString(ReadZipArchiveComment(ToEngineName(ArchiveFile))));
}

bool TDozViewComment::SetComment(const QString& Text) {
  Platform::EncodedStoredText stored = ZipCommentBytes(Text.toStdString());
  stored.bytes += '\0';
  return WriteZipArchiveComment(ToEngineName(ArchiveFile), stored, CommentErrorReport());
}

bool TDozViewComment::SetFileComment(int32_t EntryNumber, const QString& Text) {
  return WriteZipEntryComment(ToEngineName(ArchiveFile), EntryNumber, Text.toStdString(), CommentErrorReport());
}

// ---------------------------------------------------------------------------

void RegisterDozViewHandlers() {
  RegisterLister(ListerClassOf<TDozViewLister>(), false);
  RegisterExtracter(ExtracterClassOf<TDozViewExtracter>());
}

void RegisterDozViewCompressors() {
  RegisterCompressor(CompressorClassOf<TDozViewCompressor>());
  RegisterCompressor(CompressorClassOf<TTGZCompressor>());
}

void RegisterDozViewComment() { RegisterComment(CommentClassOf<TDozViewComment>()); }

// ---------------------------------------------------------------------------
// Self-extractors

TDozViewSFX::TDozViewSFX() : Maker(std::make_unique<TEngineSfxMaker>()) {}

TDozViewSFX::~TDozViewSFX() = default;

bool TDozViewSFX::CanMakeSFX(const QString& FileName) {
  return QFileInfo(FileName).isFile() && GetArchiveType(ToEngineName(FileName)) == atZip;
}

void TDozViewSFX::Abort() { Maker->Cancel(); }

QString TDozViewSFX::MakeSfxTargetName(const QString& ArchiveName) {
  const QFileInfo archive(ArchiveName);
  const QString base = archive.absolutePath() + u'/' + archive.completeBaseName();
  QString candidate = base + QStringLiteral(".exe");
  for (int n = 2; QFileInfo::exists(candidate); ++n) candidate = base + QStringLiteral(" (%1).exe").arg(n);
  return candidate;
}

// One run of the maker; the caller has started the progress window. The
// maker's problems reach the error window: a self-extractor that was not
// written is never passed over in silence.
void TDozViewSFX::Run(const QString& ArchiveName, const QString& TargetName, bool ReplaceExisting) {
  ProgressWindow()->AllProgress().SetMax(GetFileSize64(ArchiveName) + GetSfxStubSize());
  TEngineSfxEvents events;
  events.OnError = [](const std::string& fileName, int32_t eCode) {
    if (eCode != E_USER_CANCELLED) AddEngineErrorLine(fileName, eCode);
  };
  events.OnProgress = [](int32_t written) { ProgressWindow()->AllProgress().SetPosition(written); };
  events.ReplaceExisting = ReplaceExisting;
  Maker->Make(ToEngineName(ArchiveName), ToEngineName(TargetName), events);
}

namespace {

// The progress window of a self-extractor run: started in the mode "make
// EXE" with its cancel button bound to the handler, finished (and the shell
// told) however the run ends.
TProgressWindow* StartedSfxWindow() {
  ProgressWindow()->Start(pmMakeExe, QString());
  return ProgressWindow();
}

class TSfxWindow {
 public:
  explicit TSfxWindow(TDozViewSFX& Handler)
      : binding_(StartedSfxWindow(), [&Handler](TProgressWindow*) { Handler.Abort(); }) {
    ProgressWindow()->Show();
  }
  ~TSfxWindow() {
    ProgressWindow()->Finish();
    NudgeShellRefresh();
  }

 private:
  TAbortBinding binding_;
};

}  // namespace

void TDozViewSFX::MakeSFX(const QString& FileName, const QString& PlaceName) {
  const QFileInfo archive(PlaceName.isEmpty() ? FileName : PlaceName);
  QString chosen = archive.absolutePath() + u'/' + archive.completeBaseName() + QStringLiteral(".exe");
  if (!SaveFileQueryProc || !SaveFileQueryProc(QStringLiteral("*.exe (*.exe)"), chosen)) return;
  const QFileInfo target(chosen);
  MakeSFXAs(FileName, target.absolutePath() + u'/' + target.completeBaseName() + QStringLiteral(".exe"));
}

void TDozViewSFX::MakeSFXAs(const QString& FileName, const QString& TargetName) {
  const TSfxWindow window(*this);
  Run(FileName, TargetName, true);
}

void TDozViewSFX::MakeSFXFiles(const QStringList& List) {
  const TSfxWindow window(*this);
  for (const QString& name : List) {
    Run(name, MakeSfxTargetName(name), false);
    if (Maker->Cancelled()) break;
  }
}

void RegisterDozViewSFX() { RegisterSFX(SFXClassOf<TDozViewSFX>()); }
