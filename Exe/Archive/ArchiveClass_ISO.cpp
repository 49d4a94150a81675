#include "Exe/Archive/ArchiveClass_ISO.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOImage.h"
#include "Exe/Archive/ISOWriteLib/mbCDBC.h"
#include "Exe/Archive/MFDateTime.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Platform/FileSystem.h"
#include "Platform/MessagePump.h"
#include "Platform/SafePath.h"

namespace {

const QString kIsoExt = QStringLiteral(".iso");
constexpr int32_t kMaxImageFiles = 600000;
constexpr int32_t kMaxImageFolders = 20000;
constexpr uint32_t kAllAttributes = 63;

std::string LocalName(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A name of the image as the archive model shows it: a "\" inside the name
// (Linux names may hold one) is no folder separator there, so it shows as
// the full-width reverse solidus, which looks alike.
QString ShownName(const std::u16string& name) {
  return QString::fromStdU16String(name).replace(u'\\', QChar(0xFF3C));
}

// The record's date in local time, or now when it is no valid date and
// time. A record holds the time of the zone it was made in with that zone's
// offset from UTC (images made on Linux mostly give UTC); an offset beyond
// the range the format allows is taken as none given.
TDateTime RecordDate(const TDirectoryRecordHeader& header) {
  constexpr int kFirstQuarter = -48;
  constexpr int kLastQuarter = 52;
  const QDate date(header.Year(), header.Month(), header.Day());
  const QTime time(header.Hour(), header.Minute(), header.Second());
  if (!date.isValid() || !time.isValid()) return QDateTimeToDateTime(QDateTime::currentDateTime());
  const int quarters = header.UtcOffsetQuarters();
  if (quarters < kFirstQuarter || quarters > kLastQuarter) return ComposeDateTime(date, time);
  return QDateTimeToDateTime(QDateTime(date, time, Qt::OffsetFromUTC, quarters * 15 * 60).toLocalTime());
}

// The error window's line about a source the image cannot hold, named by
// shownPath.
QString RefusalLine(const QString& shownPath, TMCDBurner::TRefusal reason) {
  QString text;
  switch (reason) {
    case TMCDBurner::TRefusal::NameTooLong:
      text = QStringLiteral("이름이 너무 길어 이미지에 넣을 수 없습니다.");
      break;
    case TMCDBurner::TRefusal::NameTaken:
      text = QStringLiteral("같은 이름이 이미지에 이미 있어 넣을 수 없습니다.");
      break;
    case TMCDBurner::TRefusal::TooLarge:
      text = QStringLiteral("4GB 이상인 파일은 이미지에 넣을 수 없습니다.");
      break;
    case TMCDBurner::TRefusal::SpecialFile:
      text = QStringLiteral("FIFO, 소켓, 장치 파일은 이미지에 넣을 수 없습니다.");
      break;
    case TMCDBurner::TRefusal::CannotOpen:
      text = EngineText(E_CANNOT_OPEN);
      break;
  }
  return NamedErrorLine(shownPath, text);
}

// The error window's line about sources past a capacity of the image: none
// is written then, as it would hold only part of them.
QString CapacityLine(const QString& imageFile, TMCDBurner::TLimit limit) {
  const QString text =
      limit == TMCDBurner::TLimit::Folders
          // The image's root is one of its folders.
          ? QStringLiteral("폴더가 %1개를 넘어 이미지를 만들 수 없습니다.").arg(kMaxImageFolders - 1)
          : QStringLiteral("파일과 폴더가 %1개를 넘어 이미지를 만들 수 없습니다.").arg(kMaxImageFiles);
  return FileErrorLine(imageFile, text);
}

// A source file as the image names it: its path from the own name of the
// source it was found under (its name alone when none holds it).
QString ShownSourceName(const QStringList& sources, const QString& path) {
  for (const QString& source : sources) {
    const QString full = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    if (path == full || path.startsWith(full + u'/')) return path.mid(full.lastIndexOf(u'/') + 1);
  }
  return QFileInfo(path).fileName();
}

// The error window's lines of an image that was not written: a source whose
// data could not be taken is named first; the image is named with the reason
// the file system gave, or as a file that could not be made.
void ReportImageFailure(const QString& imageFile, const QStringList& sources, const EISOWriteError& error) {
  using TFailure = EISOWriteError::TFailure;
  const QString imageName = QFileInfo(imageFile).fileName();
  switch (error.Failure) {
    case TFailure::OpenSource:
    case TFailure::ReadSource:
      AddErrorLine(NamedEngineLine(ShownSourceName(sources, QFile::decodeName(error.Path.c_str())),
                                   error.Failure == TFailure::OpenSource ? E_CANNOT_OPEN : E_READ_ERROR));
      TExtracter::ReportError(reCannotCreate, imageFile);
      break;
    case TFailure::WriteImage:
      AddErrorLine(NamedEngineLine(imageName, WriteFailureCode(error.Errno)));
      break;
    case TFailure::CreateImage:
      if (error.Errno == EEXIST)
        AddErrorLine(NamedEngineLine(imageName, E_ARCHIVE_CHANGED));
      else
        TExtracter::ReportError(reCannotCreate, imageFile);
      break;
  }
}

// Ends the copy of a file when the user cancels part way through it.
struct IsoCopyCancelled {};

// Clears the progress window's cancel hook when the operation ends.
class AbortHookScope {
 public:
  explicit AbortHookScope(std::function<void()> abort) {
    ProgressWindow()->OnAbort = [abort = std::move(abort)](TProgressWindow*) { abort(); };
  }
  ~AbortHookScope() { ProgressWindow()->OnAbort = nullptr; }
  AbortHookScope(const AbortHookScope&) = delete;
  AbortHookScope& operator=(const AbortHookScope&) = delete;
};

}  // namespace

// ---- lister ----------------------------------------------------------------

bool TISOLister::CanList(const QString& FileName) {
  return QFileInfo(FileName).isFile() && HasExt(FileName, kIsoExt);
}

const TExtracterClass* TISOLister::ExtracterClass() { return TISOExtracter::Class(); }

const TListerClass* TISOLister::Class() { return ListerClassOf<TISOLister>(); }

uint8_t TISOLister::List() {
  try {
    TISOImage image(LocalName(ArchiveFile));
    // Images whose sectors do not hold 2048 bytes of user data are not read.
    if (!image.Open()) return lrUnsupported;
    NextNumber = 0;
    AddDirectory(*image.Tree()->Root(), QString());
  } catch (const EISOError&) {
    return lrUnsupported;
  }
  return lrListed;
}

void TISOLister::AddEntry(std::unique_ptr<TFileItem> Item) {
  Item->Number = NextNumber++;
  if (Names) Names->append(Item->FullName);
  if (FileList) FileList->Add(std::move(Item));
}

// Folder's entries are named below Path, its own path ("" for the root,
// else ending in "\\"), which they share.
void TISOLister::AddDirectory(const TDirectoryEntry& Folder, const QString& Path) {
  if (Folder.DirectoryCount() == 0 && Folder.FileCount() == 0) {
    auto item = std::make_unique<TFileItem>();
    item->FullName = Path;
    item->Path = Path;
    item->Attributes = int32_t(Platform::kAttrDirectory);
    // The image's root has no record of its own, and so no date.
    if (!Folder.Name.empty()) item->DateTime = RecordDate(Folder.RecordHeader);
    AddEntry(std::move(item));
    return;
  }
  for (int i = 0; i < Folder.DirectoryCount(); ++i) {
    const TDirectoryEntry& folder = *Folder.Directories(i);
    AddDirectory(folder, Path + ShownName(folder.Name) + u'\\');
  }
  for (int i = 0; i < Folder.FileCount(); ++i) {
    const TFileEntry& file = *Folder.Files(i);
    auto item = std::make_unique<TFileItem>();
    item->Name = ShownName(file.Name);
    item->FullName = Path + item->Name;
    item->Path = Path;
    item->Size = item->PackedSize = file.DataSize();
    item->DateTime = RecordDate(file.RecordHeader);
    item->Attributes = file.RecordHeader.IsHidden() ? int32_t(Platform::kAttrHidden) : 0;
    AddEntry(std::move(item));
  }
}

// ---- extracter -------------------------------------------------------------

bool TISOExtracter::CanExtract(const QString& FileName) {
  return QFileInfo(FileName).isFile() && HasExt(FileName, kIsoExt);
}

const TExtracterClass* TISOExtracter::Class() { return ExtracterClassOf<TISOExtracter>(); }

bool TISOExtracter::Extract(bool) {
  Aborted = false;
  Failed = false;
  Outputs = {};
  SelectionPos = 0;
  EntryCounter = 0;
  DoneBytes = 0;
  KeepFolders = KeepsFoldersAlways();
  Joiner = {};
  TProgressWindow* window = ProgressWindow();
  window->SetFileName(ArchiveFile);
  window->Start(pmExtract, QString());
  const AbortHookScope hook([this] { Abort(); });
  window->Show();

  std::unique_ptr<TFileList> built;
  GetFileList(EntryList, built, *TISOLister::Class());
  bool read = EntryList != nullptr;
  try {
    if (EntryList && EntryList->Count() > 0) {
      window->AllProgress().SetMax(SelectedSize(*EntryList));
      TISOImage image(LocalName(ArchiveFile));
      image.OnProgress = [this](TISOImage&, int64_t count, int64_t position) {
        ProgressWindow()->FileProgress().SetPosition(position);
        DoneBytes += count;
        ProgressWindow()->AllProgress().SetPosition(DoneBytes);
        Platform::ProcessMessagesSometimes();
        // A file of gigabytes is not copied to its end once the user cancels.
        if (Aborted) throw IsoCopyCancelled();
      };
      read = image.Open();
      if (read) {
        Image = &image;
        const TFileList& list = *EntryList;
        Selection.Sort([&list](int32_t a, int32_t b) {
          return list.Items(a)->Number - list.Items(b)->Number;
        });
        ExtractDirectory(*image.Tree()->Root());
      }
    }
  } catch (const EISOError&) {
    read = false;
  }
  Image = nullptr;
  EntryList = nullptr;
  Joiner = {};  // lets go of the folders it holds open
  FolderDates.Apply();
  DatedFolders.clear();
  // Before the window finishes: it shows the error lines as it closes.
  if (!read) ReportError(reExtractError, ArchiveFile);
  window->Finish();
  return read && !Failed && !Aborted;
}

const TFileItem* TISOExtracter::SelectedEntry() {
  // Numbers that the walk has passed already (none in a sorted selection of
  // this listing) are stepped over.
  while (SelectionPos < Selection.Count()) {
    const TFileItem* entry = EntryList->Items(Selection.Items(SelectionPos));
    if (entry->Number > EntryCounter) return nullptr;
    if (entry->Number == EntryCounter) return entry;
    ++SelectionPos;
  }
  return nullptr;
}

void TISOExtracter::ExtractDirectory(const TDirectoryEntry& Folder) {
  if (Folder.DirectoryCount() == 0 && Folder.FileCount() == 0) {
    if (const TFileItem* entry = SelectedEntry()) {
      MakeFolder(Folder, *entry);
      ++SelectionPos;
    }
    ++EntryCounter;
    return;
  }
  // Events are let in a few times a second, not after every file: the
  // cancel button still answers at once.
  for (int i = 0; i < Folder.DirectoryCount(); ++i) {
    ExtractDirectory(*Folder.Directories(i));
    Platform::ProcessMessagesSometimes();
    if (Aborted) return;
  }
  for (int i = 0; i < Folder.FileCount(); ++i) {
    if (const TFileItem* entry = SelectedEntry()) {
      ExtractOne(*Folder.Files(i), *entry);
      ++SelectionPos;
    }
    ++EntryCounter;
    Platform::ProcessMessagesSometimes();
    if (Aborted) return;
  }
}

// The file is written under a temporary name in its folder (made when
// missing), with its final mode from the start and its date set before it is
// closed, then renamed over whatever has its name: a few calls a file, each
// relative to the folder the safe join holds open.
void TISOExtracter::ExtractOne(const TFileEntry& File, const TFileItem& Entry) {
  TProgressWindow* window = ProgressWindow();
  window->FileProgress().SetPosition(0);
  window->FileProgress().SetMax(File.DataSize());
  // Links, devices and FIFOs are not created, as in the other formats; an
  // empty file in their place would pass for what the image holds.
  if (File.NoRegularFile) {
    AddErrorLine(NamedEngineLine(SlashedName(Entry.FullName), E_CANNOT_EXTRACT));
    Failed = true;
    return;
  }
  const std::optional<QString> output = GetOutputFileName(Entry, Joiner);
  if (!output) {
    Failed = true;
    return;
  }
  // A file already there stays unless the overwrite mode or the user says
  // otherwise; cancelling the question stops the run.
  const TReplaceAnswer answer = MayWriteEntry(*this, Entry, *output);
  if (answer == TReplaceAnswer::Keep) Outputs.Kept(output->toStdString(), Entry, OverwriteMode);
  if (answer != TReplaceAnswer::Replace) return;
  window->Message().SetCaption(output->mid(output->lastIndexOf(u'/') + 1));
  // Permission bits the image's Rock Ridge entries give travel, as in the
  // other formats, in the upper half of the attributes.
  const uint32_t mode = Platform::NewFileMode(uint32_t(Entry.Attributes) | File.Mode << 16);
  Platform::PendingFile file;
  if (!file.Open(LocalName(*output), mode, Joiner.JoinedFolder())) {
    if (!StoppedAtFullDisk(Entry, errno)) ReportError(reCannotCreate, SlashedName(Entry.FullName));
    Failed = true;
    return;
  }
  try {
    Image->CopyFile(File, file.Descriptor());
  } catch (const IsoCopyCancelled&) {
    // The partial file goes with its temporary name.
    return;
  } catch (const EISOOutputError& error) {
    // A write that failed is named by its cause (a full disk above all), as
    // the other extracters name it.
    if (!StoppedAtFullDisk(Entry, error.Errno))
      AddErrorLine(NamedEngineLine(SlashedName(Entry.FullName), WriteFailureCode(error.Errno)));
    Failed = true;
    return;
  } catch (const EISOError&) {
    ReportError(reExtractError, SlashedName(Entry.FullName));
    Failed = true;
    return;
  }
  // 0: the entry has no date.
  if (Entry.DateTime != 0) file.SetModified(DateTimeToUnixSeconds(Entry.DateTime));
  if (!file.Close(mode) || !file.Rename()) {
    ReportError(reCannotCreate, SlashedName(Entry.FullName));
    Failed = true;
    return;
  }
  Outputs.Written(output->toStdString(), OverwriteMode);
  SettleFolders(File.Directory(), output->left(output->lastIndexOf(u'/')), FoldersBelowSubPath(Entry));
}

bool TISOExtracter::StoppedAtFullDisk(const TFileItem& Entry, int Error) {
  if (!Platform::IsDiskFull(Error)) return false;
  AddErrorLine(NamedEngineLine(SlashedName(Entry.FullName), E_DISK_FULL));
  Aborted = true;
  return true;
}

qsizetype TISOExtracter::FoldersBelowSubPath(const TFileItem& Entry) const {
  return Entry.Path.mid(std::max<qsizetype>(FolderSpellingLength(Entry.Path, SubPath), 0)).count(u'\\');
}

void TISOExtracter::SettleFolders(const TDirectoryEntry* Folder, QString FolderOutput, qsizetype Levels) {
  // A folder remembered before has its own folders remembered too.
  for (; Levels > 0 && Folder && DatedFolders.insert(Folder).second; --Levels, Folder = Folder->Parent()) {
    const std::string local = LocalName(FolderOutput);
    if (Folder->Mode != 0) Platform::ApplyUnixMode(local, Folder->Mode | 0700);
    FolderDates.Remember(local, DateTimeToUnixSeconds(RecordDate(Folder->RecordHeader)));
    FolderOutput.truncate(FolderOutput.lastIndexOf(u'/'));
  }
}

void TISOExtracter::MakeFolder(const TDirectoryEntry& Folder, const TFileItem& Entry) {
  // The folder being extracted (or the image's empty root) is the destination itself.
  const bool isDestination =
      Entry.Path.isEmpty() || FolderSpellingLength(Entry.Path, SubPath) == Entry.Path.size();
  const std::optional<QString> folder = isDestination ? std::optional<QString>(DestPath)
                                                      : GetOutputFileName(Entry, Joiner);
  if (!folder || !Platform::MakeFolders(LocalName(*folder))) {
    if (folder && !StoppedAtFullDisk(Entry, errno)) ReportError(reCannotCreate, SlashedName(Entry.FullName));
    Failed = true;
    return;
  }
  QString made = *folder;
  if (made.endsWith(u'/')) made.chop(1);
  if (!isDestination) SettleFolders(&Folder, made, FoldersBelowSubPath(Entry));
}

// ---- compressor ------------------------------------------------------------

namespace {

// The device and inode of the image file under the name, if one stands there.
std::optional<std::pair<uint64_t, uint64_t>> ImageIdentity(const QString& ArchiveFile) {
  const std::optional<Platform::TFileIdentity> image = Platform::FileIdentityAt(LocalName(ArchiveFile));
  if (!image) return std::nullopt;
  return std::pair{image->Device, image->Inode};
}

}  // namespace

bool TISOCompressor::CanCompress(const QString& FileName) { return HasExt(FileName, kIsoExt); }

const TCompressorClass* TISOCompressor::Class() { return CompressorClassOf<TISOCompressor>(); }

void TISOCompressor::Abort() {
  if (Burner) Burner->Abort();
  Aborted = true;
}

void TISOCompressor::AddSources(TMCDBurner& Burner) {
  for (const QString& source : Files) {
    if (Burner.LimitReached()) return;
    const QFileInfo info(source);
    const std::string local = LocalName(QDir::cleanPath(info.absoluteFilePath()));
    // What the image cannot hold is left out and named by its path from the
    // source's own name on, as the image would name it; the rest is written.
    const size_t shownFrom = local.rfind('/') + 1;
    Burner.OnRefuse = [shownFrom](TMCDBurner&, const std::string& sourcePath, TMCDBurner::TRefusal reason) {
      AddErrorLine(RefusalLine(QFile::decodeName(sourcePath.substr(shownFrom).c_str()), reason));
    };
    Burner.KeepLastFolderOnly = true;
    if (info.isDir())
      Burner.InsertDir(Burner.Root(), local + "/", "*.*", kAllAttributes, true, true, false);
    else
      Burner.InsertFile("\\", local, false);
  }
}

void TISOCompressor::Compress() {
  TMCDBurner burner;
  Burner = &burner;
  TProgressWindow* window = ProgressWindow();
  burner.OnISOWriteProgress = [this, window](TMCDBurner&, int32_t sectors) {
    WrittenSectors += sectors;
    window->AllProgress().SetPosition(WrittenSectors);
    ProcessMessages();
  };
  burner.OnISOWriteFileEvent = [window](TMCDBurner&, const std::string& fileName) {
    window->Message().SetCaption(QFileInfo(QFile::decodeName(fileName.c_str())).fileName());
  };
  window->Start(pmList, QString());
  window->FileProgress().SetVisible(false);
  window->TestCheck().SetEnabled(false);
  const AbortHookScope hook([this] { Abort(); });
  window->Show();
  try {
    burner.Clear(kMaxImageFiles, kMaxImageFolders);
    burner.LeftOut = ImageIdentity(ArchiveFile);
    AddSources(burner);
    const std::optional<TMCDBurner::TLimit> limit = burner.LimitReached();
    if (limit) AddErrorLine(CapacityLine(ArchiveFile, *limit));
    window->Start(pmCompress, QString());
    WrittenSectors = 0;
    if (!Aborted && !limit && (burner.DirCount() > 0 || burner.FileCount() > 0)) {
      burner.Prepare();
      window->AllProgress().SetPosition(0);
      window->AllProgress().SetMax(burner.ImageSize());
      window->FileProgress().SetVisible(false);
      burner.WriteImage(LocalName(ArchiveFile));
    }
  } catch (const EISOWriteError& error) {
    ReportImageFailure(ArchiveFile, Files, error);
  }
  window->Finish();
  Burner = nullptr;
}
