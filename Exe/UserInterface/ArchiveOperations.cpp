#include "Exe/UserInterface/ArchiveOperations.h"

#include "Exe/Archive/Engine/dozCrc.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Dialog_Extract.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Platform/MessagePump.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString kUnknownErrorText = QStringLiteral("알 수 없는 오류가 발생하였습니다.");
const QString kCannotAddText = QStringLiteral("이 압축 파일에는 파일을 추가할 수 없습니다.");

// A path as the file system names it: no trailing "/" (but "/" itself).
QString Cleaned(const QString& path) { return path.isEmpty() ? path : QDir::cleanPath(path); }

// The parent folder of a file or folder, with its "/".
QString ParentFolder(const QString& path) { return LocalFolderPart(Cleaned(path)); }

// The deepest folder that holds every item, with its "/". Items dropped or
// pasted together may come from several folders (a search view, two
// windows): each keeps its own path below that folder in the archive.
QString SharedParentFolder(const QStringList& Files) {
  QString root = ParentFolder(Files.first());
  const auto isBelowRoot = [&root](const QString& file) { return Cleaned(file).startsWith(root); };
  while (root.size() > 1 && !std::all_of(Files.begin(), Files.end(), isBelowRoot)) root = ParentFolder(root);
  return root;
}

// What names an archive made of a folder's files: its own name, or the
// mount's name for a mount point.
QString FolderArchiveName(const QString& folder) {
  return IsMountRoot(folder) ? GetDriveDisplayName(folder) : ExtractLastName(Cleaned(folder));
}

// Expands the file list against an existing archive through the document,
// which is left closed; true when the user stopped the expansion.
bool CheckAgainstArchive(const QString& ArchiveFile, const QString& RootPath, const QString& SubPath,
                         QStringList& Files) {
  Mofra->Open(ArchiveFile, 0);
  Mofra->CheckUpdatedFiles(RootPath, SubPath, Files);
  Mofra->Close(crPlain);
  return Mofra->Aborted;
}

// Gets the compressor's file list ready: expanded against the existing
// archive, or by the compressor's own preparation. True when it was stopped.
bool PrepareFiles(TCompressor& Compressor, bool AgainstArchive, const QString& SubPath) {
  if (AgainstArchive)
    return CheckAgainstArchive(Compressor.ArchiveFile, Compressor.RootPath, SubPath, Compressor.Files) ||
           Compressor.Aborted;
  Compressor.Prepare();
  return Compressor.Aborted;
}

// The replaced archive of a compression: kept under its backup name while the
// job runs, put back unless a complete new archive stands under the name. The
// one waiting is known to PutBackReplacedArchive, for a program told to end.
// For a compressor that writes afresh the backup is a second name of the
// archive (or a copy where the file system has no links), and the archive
// keeps its own name until the new one takes it with one rename: whatever
// ends the program, the name holds the old archive or the complete new one.
class TArchiveBackup {
 public:
  explicit TArchiveBackup(const QString& ArchiveFile) : archive_(ArchiveFile) {}
  ~TArchiveBackup() {
    if (waiting_ == this) waiting_ = nullptr;
  }
  TArchiveBackup(const TArchiveBackup&) = delete;
  TArchiveBackup& operator=(const TArchiveBackup&) = delete;
  // Gives the existing archive its backup name in Folder, else beside it, as
  // a second name when KeepName is set, else by moving it; false when it
  // cannot be made.
  bool Make(const QString& Folder, bool KeepName) {
    old_ = IdentityOf(archive_);
    for (const QString& folder : {Folder, LocalFolderPart(archive_)}) {
      backup_ = BackupFileName(folder + LocalNamePart(archive_));
      if (KeepName ? LinkOrCopy(archive_, backup_) : QFile::rename(archive_, backup_)) {
        waiting_ = this;
        return true;
      }
    }
    backup_.clear();
    return false;
  }
  static void PutBackWaiting() {
    if (waiting_ != nullptr) waiting_->PutBack();
  }
  // The old archive is under the name again, in one rename over whatever
  // stands there; the backup name goes.
  void PutBack() {
    if (backup_.isEmpty()) return;
    if (IdentityOf(archive_) == old_)
      QFile::remove(backup_);
    else
      ::rename(QFile::encodeName(backup_).constData(), QFile::encodeName(archive_).constData());
    backup_.clear();
  }
  // True when a new archive stands under the name: the backup goes. None
  // does: the old archive is under the name again.
  bool Settle() {
    const bool made = QFileInfo(archive_).isFile() && IdentityOf(archive_) != old_;
    if (made && !backup_.isEmpty()) {
      QFile::remove(backup_);
      backup_.clear();
    }
    PutBack();
    return made;
  }

 private:
  // A second name for File, or where the file system has no links a copy.
  static bool LinkOrCopy(const QString& File, const QString& NewName) {
    return ::link(QFile::encodeName(File).constData(), QFile::encodeName(NewName).constData()) == 0 ||
           QFile::copy(File, NewName);
  }

  static inline TArchiveBackup* waiting_ = nullptr;
  QString archive_;
  QString backup_;
  std::optional<Platform::TFileIdentity> old_;
};

// Where a replaced archive waits while the new one is made: beside it,
// unless it lies inside one of the sources, whose packing would take the
// waiting archive along; then in the root folder, which holds the sources
// but is none of them.
QString BackupFolder(const QString& ArchiveFile, const QString& Root, const QStringList& Files) {
  const QString archive = Cleaned(ArchiveFile);
  const bool insideSource = std::any_of(Files.begin(), Files.end(), [&archive](const QString& file) {
    return archive.startsWith(WithSlash(Cleaned(file)));
  });
  return insideSource && !Root.isEmpty() ? Root : LocalFolderPart(archive);
}

// A message about an archive, followed by its name.
QString TextNamingArchive(const char16_t* Text, const QString& ArchiveFile) {
  return QString::fromUtf16(Text) + QStringLiteral("\r\r") + QDir::toNativeSeparators(ArchiveFile);
}

// An extracter of every entry of the archive, entries not counted yet.
std::unique_ptr<TExtracter> WholeArchiveExtracter(const TExtracterClass& Class, const QString& ArchiveFile,
                                                  bool KeepFolders, const QString& SubPath) {
  std::unique_ptr<TExtracter> extracter = Class.Create();
  extracter->SetArchiveFile(ArchiveFile);
  extracter->AllFiles = true;
  extracter->KeepFolders = KeepFolders;
  extracter->SubPath = SubPath;
  extracter->EntryCount = -1;
  return extracter;
}

// The file's bytes give the check value an entry keeps of its data: the
// CRC-32 of a ZIP entry or the CRC-16 of an LHA one. False when the file
// cannot be read to the end.
bool GivesEntryCrc(const QString& Path, uint32_t Crc) {
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  uint32_t crc32 = 0xFFFFFFFF;
  uint16_t crc16 = 0;
  std::vector<uint8_t> buffer(size_t(1) << 20);
  int64_t got = 0;
  while ((got = file.read(reinterpret_cast<char*>(buffer.data()), int64_t(buffer.size()))) > 0) {
    crc32 = UpdateCrc32(crc32, buffer.data(), size_t(got));
    crc16 = UpdateCrc16(crc16, buffer.data(), size_t(got));
    Platform::ProcessMessages();
  }
  return got == 0 && (~crc32 == Crc || (Crc <= 0xFFFF && crc16 == Crc));
}

// The listed entries hold one named FullName with the file's size and date
// (to the two seconds the oldest formats keep) and its bytes: a file written
// again with as many bytes within those two seconds is taken by an add for
// the one the entry holds, and keeps its own text only on the disk.
bool HoldsFile(const QHash<QString, const TFileItem*>& Entries, const QString& FullName, const QFileInfo& File) {
  const TFileItem* entry = Entries.value(FullName);
  return entry && entry->Size == File.size() &&
         DateTimeToUnixSeconds(entry->DateTime) / 2 == File.lastModified().toSecsSinceEpoch() / 2 &&
         GivesEntryCrc(File.filePath(), entry->CRC);
}

// Every file of Items (folders walked) stands in the archive under its name
// below the items' shared folder, inside SubPath, as it is on disk; the
// archive itself, which an add of a folder holding it leaves out, stays
// where it is.
bool ArchiveHoldsFiles(const QString& Archive, const QStringList& Items, const QString& SubPath) {
  TMofra listed;
  if (Items.isEmpty() || listed.Open(Archive, 0) != lrListed) return false;
  QHash<QString, const TFileItem*> entries;
  for (int32_t i = 0; i < listed.FileList.Count(); ++i) {
    const TFileItem* entry = listed.FileList.Items(i);
    entries.insert(entry->FullName, entry);
  }
  const QString root = SharedParentFolder(Items);
  const QString archive = QFileInfo(Archive).canonicalFilePath();
  QStringList files = Items;
  const bool never = false;
  ExpandFolders(files, never);
  return std::all_of(files.begin(), files.end(), [&](const QString& file) {
    const QFileInfo info(file);
    const QString name = SubPath + Cleaned(file).mid(root.size()).replace(u'/', u'\\');
    return info.isDir() || info.canonicalFilePath() == archive || HoldsFile(entries, name, info);
  });
}

}  // namespace

void PutBackReplacedArchive() { TArchiveBackup::PutBackWaiting(); }

bool IsMountRoot(const QString& Path) {
  const QStorageInfo storage(Path);
  return !Path.isEmpty() && storage.isValid() && Cleaned(storage.rootPath()) == Cleaned(Path);
}

QString GetDriveDisplayName(const QString& Root) {
  if (Root.isEmpty()) return QString();
  const QString label = GetVolumeLabel(Root);
  return label.isEmpty() || label == QStringLiteral("/") ? QStringLiteral("archive") : label;
}

void SaveChosenLevel(const TMFSaveDialog& Dialog) {
  TMainOptions& options = MainOptions();
  if (options.LastDeflateType) options.DefaultDeflateType = DeflateTypeToStr(uint8_t(Dialog.GetCompressionLevel()));
  SaveDeflateType();
}

bool ExtractArchive(const QString& ArchiveFile, const QString& DestPath, const QString& SubPath) {
  CloseErrorList();
  const TExtracterClass* extracterClass = FindExtracterClass(ArchiveFile);
  // A file that no handler opens (a web page saved under an archive's name,
  // a format not read here) is told as the main window tells it, with the
  // file's name: a job may extract many archives.
  if (!extracterClass) {
    const bool readable = QFileInfo(ArchiveFile).isReadable();
    ShowInformation(TextNamingArchive(readable ? kUnsupportedArchiveText : kCannotOpenText, ArchiveFile));
    return false;
  }
  std::unique_ptr<TExtracter> extracter = WholeArchiveExtracter(*extracterClass, ArchiveFile, true, SubPath);
  if (!DestPath.isEmpty())
    extracter->DestPath = WithSlash(DestPath);
  else if (!ShowExtractDialog(*extracter))
    return false;
  if (extracter->AllFiles) extracter->Names = QStringList{QStringLiteral("*.*")};
  const bool extracted = extracter->Extract(false);
  if (extracter->OpenFolder) ShellOpen(extracter->DestPath);
  return extracted;
}

void TestArchive(const QString& ArchiveFile, const QByteArray& Password) {
  CloseErrorList();
  const TExtracterClass* testClass = FindTestClass(ArchiveFile);
  if (!testClass) return;
  std::unique_ptr<TExtracter> extracter = WholeArchiveExtracter(*testClass, ArchiveFile, false, QString());
  extracter->Names = QStringList{QStringLiteral("*.*")};
  extracter->Password = Password;
  extracter->Extract(true);
}

namespace {

// The archive a compression replaces: a link to an archive stays a link, and
// the archive it leads to is replaced, as editing a file through a link
// changes that file. The format comes from the name, so only a link to a
// file of the same extension is followed.
QString ArchiveBehindLink(const QString& ArchiveFile) {
  const QFileInfo archive(ArchiveFile);
  if (!archive.isSymLink() || !archive.isFile()) return ArchiveFile;
  const QFileInfo target(archive.canonicalFilePath());
  return target.suffix().compare(archive.suffix(), Qt::CaseInsensitive) == 0 ? target.filePath() : ArchiveFile;
}

}  // namespace

bool CompressFiles(const QString& NamedArchive, const QString& RootPath, const QStringList& Files, bool Append,
                   const QByteArray& Password, uint8_t Level, int64_t VolumeSize, bool OldVolumeNames,
                   const QString& Comment) {
  const QString ArchiveFile = Append ? NamedArchive : ArchiveBehindLink(NamedArchive);
  const QString root = WithSlash(RootPath);
  CloseErrorList();
  const TCompressorClass* compressorClass = FindCompressorClass(ArchiveFile);
  if (!compressorClass) {
    // An archive of that name that this user may not read is no unknown
    // format: it is named, as an extraction names it. One that is read here
    // but written by no writer (a GZIP file, which holds one file) is no
    // damaged file either: it cannot take files.
    if (IsUnreadableFile(ArchiveFile))
      ShowInformation(TextNamingArchive(kCannotOpenText, ArchiveFile));
    else if (IsArchiveFile(ArchiveFile))
      ShowInformation(kCannotAddText);
    else
      ShowInformation(QString::fromUtf16(kUnsupportedArchiveText));
    return false;
  }
  const bool exists = QFileInfo(ArchiveFile).isFile();
  const bool updateInPlace = Append && exists;
  // A writer that cannot change an existing archive would write it afresh
  // and lose what it holds, as the main window's add does not offer.
  if (updateInPlace && !compressorClass->CanModify(ArchiveFile)) {
    ShowInformation(kCannotAddText);
    return false;
  }
  std::unique_ptr<TCompressor> compressor = compressorClass->Create();
  compressor->Files = Files;
  compressor->Level = Level;
  compressor->ArchiveFile = ArchiveFile;
  compressor->RootPath = root;
  compressor->TargetFolder.clear();
  compressor->Password = Password;
  compressor->OldVolumeNames = OldVolumeNames;
  compressor->VolumeSize = VolumeSize;
  compressor->Comment = Comment;
  TArchiveBackup backup(ArchiveFile);
  const bool replaced = !updateInPlace && exists;
  // A link still here leads to a file of another kind: the link itself is
  // what the new archive replaces, so it steps aside.
  compressor->Afresh = replaced && compressor->CanWriteAfresh() && !QFileInfo(ArchiveFile).isSymLink();
  // An archive without its backup could be lost, written over or added to.
  if (replaced && !backup.Make(BackupFolder(ArchiveFile, root, Files), compressor->Afresh)) {
    ShowInformation(kUnknownErrorText);
    return false;
  }
  try {
    if (PrepareFiles(*compressor, updateInPlace, QString())) {
      ProgressWindow()->Finish();
      backup.PutBack();
      return false;
    }
    compressor->Compress();
    const bool aborted = compressor->Aborted;
    if (!aborted && ProgressWindow()->TestWhenDone()) TestArchive(ArchiveFile, Password);
    compressor.reset();
    if (aborted) {
      backup.PutBack();
      return false;
    }
    return backup.Settle();
  } catch (...) {
    compressor.reset();
    backup.PutBack();
    ShowInformation(kUnknownErrorText);
    return false;
  }
}

QString BackupFileName(const QString& ArchiveFile) {
  QString name = ArchiveFile + QStringLiteral(".bak");
  for (int n = 2; QFileInfo::exists(name); ++n) name = ArchiveFile + QStringLiteral("(%1).bak").arg(n);
  return name;
}

QString MakeUniqueFileName(const QString& Name, bool FoldersCount) {
  const auto taken = [FoldersCount](const QString& candidate) {
    const QFileInfo info(candidate);
    return FoldersCount ? info.exists() : info.isFile();
  };
  if (!taken(Name)) return Name;
  const QString stem = LocalPathWithoutExtension(Name);
  const QString ext = Name.mid(stem.size());
  QString candidate;
  for (int n = 2;; ++n) {
    candidate = stem + QStringLiteral("(%1)").arg(n) + ext;
    if (!taken(candidate)) return candidate;
  }
}

QString FolderNamedAfter(const QString& File) {
  return MakeUniqueFileName(LocalPathWithoutExtension(File), false);
}

QString DefaultArchiveName(const QStringList& Files) {
  if (Files.isEmpty()) return QString();
  const QString first = Cleaned(Files.first());
  const QFileInfo info(first);
  if (!info.exists()) return QString();
  const QString zip = QStringLiteral(".zip");
  if (Files.size() == 1) {
    if (info.isFile()) return MakeUniqueFileName(LocalPathWithoutExtension(first) + zip);
    if (IsMountRoot(first)) return MakeUniqueFileName(WithSlash(first) + GetDriveDisplayName(first) + zip);
    return MakeUniqueFileName(first + zip);
  }
  // Beside a mount point's files only files take the name.
  if (info.isDir() && IsMountRoot(first))
    return MakeUniqueFileName(WithSlash(first) + GetDriveDisplayName(first) + zip, false);
  const QString folder = ParentFolder(first);
  return MakeUniqueFileName(folder + FolderArchiveName(folder) + zip);
}

bool AddOrCompress(bool AddToOpen, const QStringList& Files, const QString& SubPath, bool ReplaceWithoutAsking,
                   uint8_t Level, const QByteArray& Password) {
  CloseErrorList();
  if (AddToOpen && Mofra && Mofra->IsOpen())
    return AddToOpenArchive(Files, SubPath, ReplaceWithoutAsking, Level, Password);
  CompressWithDialog(Files, SubPath);
  return false;
}

bool AddToOpenArchive(const QStringList& Files, const QString& SubPath, bool ReplaceWithoutAsking, uint8_t Level,
                      const QByteArray& Password) {
  return AddToArchive(Mofra->GetArchiveName(), Files, SubPath, ReplaceWithoutAsking, Level, Password);
}

bool AddToArchive(const QString& Archive, const QStringList& Files, const QString& SubPath, bool ReplaceWithoutAsking,
                  uint8_t Level, const QByteArray& Password) {
  if (Files.isEmpty()) return false;
  // A writer would make a new archive of the files alone under the name, and
  // the folder with it, as if they had gone into the archive the user saw.
  if (!QFileInfo(Archive).isFile()) {
    ReportMissingArchive(Archive);
    return false;
  }
  const TCompressorClass* compressorClass = FindCompressorClass(Archive);
  if (!compressorClass) return false;
  std::unique_ptr<TCompressor> compressor = compressorClass->Create();
  compressor->Files = Files;
  compressor->ArchiveFile = Archive;
  compressor->RootPath = SharedParentFolder(Files);
  compressor->TargetFolder = SubPath;
  compressor->Level = Level;
  compressor->Password = Password;
  compressor->ReplaceAll = ReplaceWithoutAsking;
  Mofra->CheckUpdatedFiles(compressor->RootPath, SubPath, compressor->Files);
  if (Mofra->Aborted || compressor->Aborted) {
    ProgressWindow()->Finish();
    return false;
  }
  compressor->Compress();
  if (compressor->Aborted) return false;
  if (ProgressWindow()->TestWhenDone()) TestArchive(Archive, Password);
  if (Archive == Mofra->GetArchiveName()) OpenMainForm(Archive);
  return true;
}

void ReportMissingArchive(const QString& Archive) {
  AddErrorLine(FileErrorLine(Archive, QStringLiteral("파일을 찾을 수 없습니다.")));
  ShowErrorList();
}

void CompressWithDialog(const QStringList& Files, const QString& SubPath) {
  if (Files.isEmpty()) return;
  TMFSaveDialog dialog(MainWidget());
  dialog.setWindowTitle(QStringLiteral("압축하기"));
  const QString proposed = DefaultArchiveName(Files);
  if (!proposed.isEmpty()) {
    dialog.setDirectory(LocalFolderPart(proposed));
    dialog.selectFile(LocalNamePart(proposed));
  }
  if (!dialog.Execute()) return;
  SaveChosenLevel(dialog);
  const QString archive = dialog.FileName;
  const TCompressorClass* compressorClass = FindCompressorClass(archive);
  if (!compressorClass) return;
  std::unique_ptr<TCompressor> compressor = compressorClass->Create();
  compressor->Files = Files;
  compressor->Level = uint8_t(dialog.GetCompressionLevel());
  compressor->OldVolumeNames = MainOptions().SplitFileExtIsOld;
  compressor->ArchiveFile = archive;
  compressor->TargetFolder = SubPath;
  compressor->Password = dialog.Password;
  compressor->VolumeSize = dialog.VolumeSize;
  compressor->Comment = dialog.Comment;
  compressor->RootPath = SharedParentFolder(Files);
  const TSourceMove move;
  // The dialog refuses existing names: a file there now was made meanwhile.
  const bool existedBefore = QFileInfo(archive).isFile();
  if (PrepareFiles(*compressor, existedBefore, SubPath)) {
    ProgressWindow()->Finish();
    return;
  }
  compressor->Compress();
  if (compressor->Aborted) {
    if (!existedBefore) QFile::remove(archive);
    return;
  }
  if (ProgressWindow()->TestWhenDone()) TestArchive(archive, dialog.Password);
  // A compression that made no archive has said why; the open archive stays.
  if (!QFileInfo(archive).isFile()) return;
  OpenMainForm(archive);
  if (dialog.AfterAction == 1) move.RecycleAllBut(Files, archive);
}

TSourceMove::TSourceMove() : start_(QDateTime::currentDateTime()), errorsBefore_(ErrorList().AddedCount()) {}

void TSourceMove::RecycleAllBut(const QStringList& Items, const QString& Keep) const {
  if (ErrorList().AddedCount() != errorsBefore_) return;
  const QString keep = Cleaned(Keep);
  for (const QString& item : Items) RecycleItemBut(Cleaned(item), keep);
}

void TSourceMove::RecycleAddedTo(const QString& Archive, const QStringList& Items, const QString& SubPath) const {
  if (ArchiveHoldsFiles(Archive, Items, SubPath)) RecycleAllBut(Items, Archive);
}

void TSourceMove::RecycleItemBut(const QString& Item, const QString& Keep) const {
  if (Item == Keep) return;
  const QFileInfo info(Item);
  const bool folder = info.isDir() && !info.isSymLink();
  if (Keep.startsWith(WithSlash(Item)) || (folder && ChangedSinceStart(Item))) {
    QStringList entries;
    ListFolder(Item, entries);
    for (const QString& entry : entries) RecycleItemBut(Cleaned(entry), Keep);
    return;
  }
  if (!folder && info.lastModified() > start_) return;
  RecycleFile(Item);
}

bool TSourceMove::ChangedSinceStart(const QString& Item) const {
  QDirIterator entries(Item, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
  while (entries.hasNext())
    if (entries.nextFileInfo().lastModified() > start_) return true;
  return false;
}
