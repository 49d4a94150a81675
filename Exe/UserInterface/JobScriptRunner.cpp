#include "Exe/UserInterface/JobScriptRunner.h"

#include "Exe/Archive/JobScript.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Dialog_Extract.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/Form_Main.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <exception>
#include <optional>
#include <vector>

namespace {

QString WithoutTrailingSlash(const QString& path) {
  return path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path;
}

// Takes Folder away when nothing but folders lies in it, the deepest first. A
// file or a link anywhere below keeps every folder, and rmdir takes no folder
// that holds anything, so nothing written meanwhile is lost.
void RemoveFolderOfFolders(const QString& Folder) {
  if (QFileInfo(Folder).isSymLink()) return;
  QStringList folders{Folder};
  for (QDirIterator it(Folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
       it.hasNext();) {
    const QFileInfo entry = it.nextFileInfo();
    if (entry.isSymLink() || !entry.isDir()) return;
    folders << entry.filePath();
  }
  for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) QDir().rmdir(*folder);
}

// One archive of an extract job. What its handler raises (a decoder library
// that cannot be loaded) is told, and the job goes on with the next archive.
// MadeFolder is the folder an "auto" destination made for this archive: when
// the extraction fails or is cancelled before a file came out, it goes again
// with the folders of the entries that did not come out.
void ExtractJobArchive(const QString& Archive, const QString& Destination, const QString& MadeFolder) {
  bool extracted = false;
  try {
    extracted = ExtractArchive(Archive, Destination, QString());
  } catch (const std::exception& error) {
    ShowInformation(QString::fromUtf8(error.what()));
  }
  if (!extracted && !MadeFolder.isEmpty()) RemoveFolderOfFolders(MadeFolder);
}

// What a volume of a set lists: its entries by name, CRC and date, which
// every volume of the set gives alike, and the sizes they add up to. A 7z or
// ZIP volume lists the whole set; a later ARJ volume lists the entry it goes
// on with, with the size of the piece it holds, or nothing.
struct TVolumeListing {
  QSet<QString> Entries;
  int64_t Size = 0;
};

// Nothing for an archive that is no volume of a set. Listed with a private
// document, as GetSingleRootFolder lists.
std::optional<TVolumeListing> ListVolume(const QString& Archive) {
  TMofra document;
  document.Open(Archive, 0);
  if (!document.IsVolumeOfASet()) return std::nullopt;
  TVolumeListing listing;
  for (int32_t i = 0; i < document.FileList.Count(); ++i) {
    const TFileItem* item = document.FileList.Items(i);
    listing.Entries.insert(QStringLiteral("%1\t%2\t%3").arg(item->FullName, QString::number(item->CRC),
                                                             QString::number(item->DateTime, 'g', 17)));
    listing.Size += item->Size;
  }
  return listing;
}

// The archives of a multi extraction without the volumes that another
// selected volume of the same folder stands for: the volumes of a set
// selected together are one archive, and each of them would extract the set
// again. A volume stands for another that lists the same entries when it
// holds more of their data, or as much and comes first; any volume that lists
// entries stands for one that lists none, which has nothing to extract.
QStringList WithoutRepeatedVolumes(const QStringList& Archives) {
  // Only an archive with another selected beside it can be one of two
  // volumes of a set; the others are not listed here.
  QHash<QString, int> inFolder;
  for (const QString& archive : Archives) ++inFolder[LocalFolderPart(archive)];
  std::vector<std::optional<TVolumeListing>> listed;
  for (const QString& archive : Archives)
    listed.push_back(inFolder.value(LocalFolderPart(archive)) > 1 ? ListVolume(archive) : std::nullopt);
  const auto standsFor = [&](qsizetype by, qsizetype volume) {
    if (by == volume || !listed[by] || LocalFolderPart(Archives[by]) != LocalFolderPart(Archives[volume])) return false;
    const TVolumeListing& other = *listed[by];
    const TVolumeListing& own = *listed[volume];
    if (own.Entries.isEmpty()) return !other.Entries.isEmpty();
    if (other.Entries != own.Entries) return false;
    return other.Size != own.Size ? other.Size > own.Size : by < volume;
  };
  QStringList kept;
  for (qsizetype volume = 0; volume < Archives.size(); ++volume) {
    bool repeated = false;
    for (qsizetype by = 0; listed[volume] && !repeated && by < Archives.size(); ++by) repeated = standsFor(by, volume);
    if (!repeated) kept << Archives[volume];
  }
  return kept;
}

// The file name of a local path without its extension.
QString NameWithoutExtension(const QString& path) { return LocalNamePart(LocalPathWithoutExtension(path)); }

// The folder an archive is extracted into, named after it, with "/". An
// archive without an extension would name its own path, a folder that can
// never be made: that name takes "(2)".
QString FolderOfArchive(const QString& Folder, const QString& ArchiveFile) {
  return Folder == ArchiveFile ? Folder + QStringLiteral("(2)/") : Folder + u'/';
}

// The folder an archive lies in, with "/": an archive named without a folder
// lies in the current one, "./", for an empty folder would name no
// destination and bring up the extract dialog.
QString ArchiveFolder(const QString& ArchiveFile) {
  const QString folder = LocalFolderPart(ArchiveFile);
  return folder.isEmpty() ? QStringLiteral("./") : folder;
}

// What a compression job is made with: from the options and the script, or
// from the save dialog.
struct TCompressJob {
  QString Archive;
  uint8_t Level = 2;
  int AfterAction = 0;  // 1: the sources go to the trash
  QByteArray Password;
  int64_t VolumeSize = 0;
  bool OldVolumeNames = false;
  QString Comment;
};

class TScriptRun {
 public:
  explicit TScriptRun(const TJobScript& Script) : script_(Script) {}
  bool Run();

 private:
  bool RunEMail();
  bool RunMakeExe();
  bool RunExtract();
  bool RunCompress(bool Append);
  bool RunFolderNames(uint8_t Level);
  bool SourcesBelowRoot(QStringList& Files) const;
  void ReadProgressSettings();
  void AskArchiveFileName(TCompressJob& Job, const QStringList& Files);
  bool RunAfterAndTerminate();
  QString TypedFileName(const QString& Path) const;
  QString TypedPath(const QString& Path) const;
  QStringList TypedFiles() const;
  void NormalizeDestination(QString& Path) const;

  const TJobScript& script_;
  // The names of the script are the files' own (the file-manager extension
  // writes such scripts): no blanks are trimmed and no placeholders expanded,
  // since a local name may start with a blank or hold "<DATE>".
  bool literalNames_ = false;
  QString archiveFile_;
  QString rootPath_;
  QString extractPath_;
};

bool TScriptRun::Run() {
  const QString mode = script_.LowerValue(QStringLiteral("Mode"));
  literalNames_ = script_.Flag(QStringLiteral("LiteralNames"));
  if (mode == QLatin1String("email")) return RunEMail();
  if (mode == QLatin1String("makeexe")) return RunMakeExe();
  archiveFile_ = TypedFileName(TypedPath(script_.Value(QStringLiteral("ArchiveFile"))));
  rootPath_ = TypedPath(script_.Value(QStringLiteral("Files.RootPath")));
  extractPath_ = TypedPath(script_.Value(QStringLiteral("Extract.Path")));
  // The item the closing progress window flies to: the folder the extraction
  // makes, or the top folder an archive adds to an existing one.
  QString root;
  if (!QFileInfo(extractPath_).isDir())
    ProgressAnimationTarget = ExtractLastName(extractPath_);
  else if (QFileInfo(archiveFile_).isFile() && GetSingleRootFolder(archiveFile_, root))
    ProgressAnimationTarget = root;
  if (!literalNames_) archiveFile_ = ExpandPlaceholders(archiveFile_, QDateTime::currentDateTime());
  if (mode == QLatin1String("compress") || mode == QLatin1String("add"))
    return RunCompress(mode == QLatin1String("add"));
  if (mode == QLatin1String("extract")) return RunExtract();
  if (QFileInfo(archiveFile_).isFile()) OpenMainForm(archiveFile_);
  return false;
}

// The mail and self-extractor jobs end the run whatever happened in them;
// they report their own failures.
bool TScriptRun::RunEMail() {
  try {
    SendFilesByMail(TypedFiles());
  } catch (...) {
  }
  return true;
}

bool TScriptRun::RunMakeExe() {
  try {
    MakeSFXFiles(TypedFiles());
  } catch (...) {
  }
  return true;
}

void TScriptRun::ReadProgressSettings() {
  ProgressCaption = script_.Value(QStringLiteral("Progress.Caption"));
  ProgressText = script_.Value(QStringLiteral("Progress.Text"));
  ParseStartPoint(script_.Value(QStringLiteral("ProgressAnimationStartPos")), ProgressAnimationStart);
}

bool TScriptRun::RunExtract() {
  ReadProgressSettings();
  TExtractForm form = ParseExtractForm(extractPath_);
  form.Place = TypedPath(form.Place);
  if (archiveFile_.toLower() == QLatin1String("multi")) {
    ProgressAnimationStart = QPoint(0, 0);
    for (const QString& archive : WithoutRepeatedVolumes(TypedFiles())) {
      QString madeFolder;
      QString destination = MultiExtractDestination(form, extractPath_, archive, ProgressAnimationTarget, madeFolder);
      NormalizeDestination(destination);
      ExtractJobArchive(archive, destination, madeFolder);
    }
    return RunAfterAndTerminate();
  }
  // Without an archive named, the user picks one; its cancel ends the run
  // normally. The "auto" forms then apply to the chosen archive.
  if (archiveFile_.isEmpty() && !ShowOpenArchiveDialog(QStringLiteral("압축 열기"), ArchiveFilter, archiveFile_))
    return false;
  QString destination = extractPath_;
  QString madeFolder;
  if (form.Kind == TExtractForm::Auto || form.Kind == TExtractForm::AutoIn)
    madeFolder = GetAutoExtractPath(archiveFile_, ProgressAnimationTarget, form.Place, destination);
  ProgressAnimationTarget = WithoutTrailingSlash(ProgressAnimationTarget);
  ProgressAnimationWindow = uintptr_t(uint32_t(script_.Integer(QStringLiteral("MsgWindow"))));
  NormalizeDestination(destination);
  ExtractJobArchive(archiveFile_, destination, madeFolder);
  return RunAfterAndTerminate();
}

bool TScriptRun::RunCompress(bool Append) {
  ReadProgressSettings();
  const uint8_t level = StrToDeflateType(MainOptions().ExplorerDeflateType);
  if (archiveFile_.toLower() == QLatin1String("foldernames")) return RunFolderNames(level);
  QStringList files;
  if (!SourcesBelowRoot(files)) return RunAfterAndTerminate();
  TCompressJob job;
  job.Level = level;
  bool made = false;
  try {
    AskArchiveFileName(job, files);
    if (!job.Archive.isEmpty()) {
      const TSourceMove move;
      made = CompressFiles(job.Archive, rootPath_, files, Append, job.Password, job.Level, job.VolumeSize,
                           job.OldVolumeNames, job.Comment);
      // Only sources that now stand in a complete archive go, and never the
      // archive itself.
      if (made && job.AfterAction == 1)
        move.RecycleAllBut(script_.Flag(QStringLiteral("DeleteRootPath")) ? QStringList{rootPath_} : files, job.Archive);
    }
  } catch (...) {
    // The end step runs in any case; the archive job reported its own errors.
  }
  // Only the archive this job made is mailed: a cancelled or failed job has
  // none, or left an older archive of that name as it was. The mail client
  // reads the attachment after it has started: the archive stays where it is.
  if (made && script_.Flag(QStringLiteral("Mail"))) SendFileByMail(job.Archive);
  return RunAfterAndTerminate();
}

// The listed names below the root, for the archive's entries are named by
// their place there. A name that leads out of the root (through "..", or not
// joined below it) would give an entry that points outside: the job is
// refused with the names, and nothing is written.
bool TScriptRun::SourcesBelowRoot(QStringList& Files) const {
  QStringList outside;
  for (const QString& name : script_.Files()) {
    if (name.isEmpty()) continue;
    const QString source = SourceBelowRoot(rootPath_, name);
    if (source.isEmpty())
      outside << name;
    else
      Files << source;
  }
  if (outside.isEmpty()) return true;
  ShowInformation(QStringLiteral("다음 파일은 기본 폴더 밖에 있어서 압축할 수 없습니다.\r\r") + outside.join(u'\r'));
  return false;
}

// One ZIP archive beside each listed folder, holding the folder's content.
bool TScriptRun::RunFolderNames(uint8_t Level) {
  try {
    for (const QString& name : script_.Files()) {
      const QString folder = QDir::cleanPath(rootPath_ + name);
      QStringList files;
      ListFolder(folder, files);
      // Made unique after the blanks go, so no other archive is replaced.
      const QString archive = MakeUniqueFileName(TypedFileName(folder + QStringLiteral(".zip")));
      CompressFiles(archive, folder, files, false, QByteArray(), Level, 0, false, QString());
    }
  } catch (...) {
  }
  return RunAfterAndTerminate();
}

// A named archive is taken as it stands; a folder or nothing asks with the
// save dialog, which then also gives the level and the other settings.
void TScriptRun::AskArchiveFileName(TCompressJob& Job, const QStringList& Files) {
  if (!archiveFile_.isEmpty() && !QFileInfo(archiveFile_).isDir()) {
    Job.Archive = archiveFile_;
    return;
  }
  const QString start = WithSlash(archiveFile_.isEmpty() ? rootPath_ : archiveFile_);
  TMFSaveDialog dialog(MainWidget());
  dialog.setWindowTitle(FormatWithString(QStringLiteral("%s으로 압축하기"), ProductName));
  const QString name = IsMountRoot(start) ? GetDriveDisplayName(start) + QStringLiteral(".zip")
                                          : LocalNamePart(GetDefaultArchiveName(Files));
  dialog.setDirectory(start);
  dialog.selectFile(LocalNamePart(MakeUniqueFileName(start + name)));
  if (!dialog.Execute()) return;
  SaveChosenLevel(dialog);
  Job.Archive = TypedFileName(dialog.FileName);
  Job.Level = uint8_t(dialog.GetCompressionLevel());
  Job.AfterAction = dialog.AfterAction;
  Job.Password = dialog.Password;
  Job.VolumeSize = dialog.VolumeSize;
  Job.OldVolumeNames = MainOptions().SplitFileExtIsOld;
  Job.Comment = dialog.Comment;
}

// A file name as a user types it into a script loses the blanks it starts
// with; a literal name stays as it is.
QString TScriptRun::TypedFileName(const QString& Path) const {
  return literalNames_ ? Path : TrimFileNameStart(Path);
}

// A path typed into a script starts at the home folder with "~" or "~/"; a
// literal name stays as it is.
QString TScriptRun::TypedPath(const QString& Path) const {
  return literalNames_ ? Path : PathTypedIn(Path, QString());
}

// The full paths of "Files.<n>" (the extract "multi", mail and self-extractor
// jobs), each typed as a path.
QStringList TScriptRun::TypedFiles() const {
  QStringList files = script_.Files();
  for (QString& file : files) file = TypedPath(file);
  return files;
}

void TScriptRun::NormalizeDestination(QString& Path) const {
  if (literalNames_)
    Path = WithSlash(Path);
  else
    NormalizeExtractPath(Path);
}

// After.Run names a file the desktop opens when the job is done; the name
// keeps its case and is typed as a path.
bool TScriptRun::RunAfterAndTerminate() {
  const QString after = TypedPath(script_.Value(QStringLiteral("After.Run")));
  if (!after.isEmpty() && QFileInfo(after).isFile()) ShellOpen(after);
  return true;
}

// Deletes the script whatever its own permissions: removing a name asks
// only for its folder's. The file is not touched first, for a script given
// as a link would have the file it names changed.
void DeleteScript(const QString& ScriptPath) { QFile::remove(ScriptPath); }

}  // namespace

bool RunScript(const QString& ScriptPath, const QStringList& Arguments) {
  ProgressAnimationWindow = 0;
  ProgressAnimationTarget.clear();
  ScriptRunning = true;
  if (!QFileInfo(ScriptPath).isFile()) return false;
  TJobScript script;
  if (!script.Load(ScriptPath)) return false;
  if (Arguments.value(1).toLower() == QLatin1String("/d")) DeleteScript(ScriptPath);
  return TScriptRun(script).Run();
}

QString SourceBelowRoot(const QString& RootPath, const QString& Name) {
  const QString root = WithSlash(RootPath);
  const QString joined = RootPath + Name;
  if (root.isEmpty() || !joined.startsWith(root)) return QString();
  QStringList parts;
  for (const QString& part : joined.mid(root.size()).split(u'/', Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    if (part != QLatin1String("..")) {
      parts << part;
    } else if (parts.isEmpty()) {
      return QString();
    } else {
      parts.removeLast();
    }
  }
  return parts.isEmpty() ? QString() : root + parts.join(u'/');
}

QString TrimFileNameStart(const QString& Path) {
  const QString folder = LocalFolderPart(Path);
  qsizetype start = folder.size();
  while (start < Path.size() && Path.at(start) == u' ') ++start;
  return folder + Path.mid(start);
}

QString ExpandPlaceholders(const QString& ArchiveFile, const QDateTime& Now) {
  QString name = ArchiveFile;
  name.replace(QStringLiteral("<DATE>"), Now.toString(QStringLiteral(" yyyy-MM-dd")), Qt::CaseInsensitive);
  name = TrimFileNameStart(name);
  name.replace(QStringLiteral("<TIME>"), Now.toString(QStringLiteral(" HH-mm")), Qt::CaseInsensitive);
  const QString pattern = name;
  name = QString(pattern).replace(QStringLiteral("<INDEX>"), QString(), Qt::CaseInsensitive);
  for (int n = 2; pattern.contains(QStringLiteral("<INDEX>"), Qt::CaseInsensitive) && QFileInfo(name).isFile(); ++n)
    name = QString(pattern).replace(QStringLiteral("<INDEX>"), QStringLiteral("(%1)").arg(n), Qt::CaseInsensitive);
  return TrimFileNameStart(name);
}

void ParseStartPoint(const QString& Text, QPoint& Point) {
  QString text = Text;
  text.remove(u' ');
  const qsizetype comma = text.indexOf(u',');
  if (comma < 0) return;
  Point = QPoint(text.left(comma).toInt(), text.mid(comma + 1).toInt());
}

bool GetSingleRootFolder(const QString& ArchiveFile, QString& RootFolder) {
  RootFolder.clear();
  TMofra document;
  document.Open(ArchiveFile, 0);
  QString root;
  for (int32_t i = 0; i < document.FileList.Count(); ++i) {
    const QString& path = document.FileList.Items(i)->Path;
    if (path.isEmpty()) return false;
    if (i == 0)
      root = path.left(path.indexOf(u'\\') + 1);
    else if (!path.startsWith(root))
      return false;
  }
  RootFolder = root.isEmpty() ? root : root.chopped(1) + u'/';
  return true;
}

QString GetAutoExtractPath(const QString& ArchiveFile, QString& TargetName, const QString& BaseFolder,
                           QString& ExtractPath) {
  const QString base = BaseFolder.isEmpty() ? ArchiveFolder(ArchiveFile) : WithSlash(BaseFolder);
  // A folder is free when nothing stands under its name. For an archive that
  // will be extracted it is taken by making it, so that a job started at the
  // same moment finds it taken and goes on to the next name; a folder that
  // cannot be made is left to the extraction, which reports it.
  const bool extractable = FindExtracterClass(ArchiveFile) != nullptr;
  if (extractable) QDir().mkpath(base);
  QString madeFolder;
  const auto isFree = [extractable, &madeFolder](const QString& Folder) {
    if (!extractable) return !QFileInfo::exists(Folder);
    if (!QDir().mkdir(Folder)) return !QFileInfo::exists(Folder);
    madeFolder = WithoutTrailingSlash(Folder);
    return true;
  };
  QString root;
  if (GetSingleRootFolder(ArchiveFile, root) && !root.isEmpty() && isFree(base + root)) {
    ExtractPath = base;
    TargetName = root;
    return madeFolder;
  }
  const QString name = NameWithoutExtension(ArchiveFile);
  QString suffix;
  for (int n = 2; !isFree(base + name + suffix); ++n) suffix = QStringLiteral("(%1)").arg(n);
  ExtractPath = base + name + suffix;
  TargetName = name + suffix;
  return madeFolder;
}

void NormalizeExtractPath(QString& Path) {
  const QString trimmed = TrimFolderName(Path, TTrimForm::Split);
  // The root folder keeps its one "/" (as a drive root keeps its backslash).
  Path = trimmed.isEmpty() && Path.startsWith(u'/') ? QStringLiteral("/") : trimmed;
}

TExtractForm ParseExtractForm(const QString& ExtractPath) {
  const QString lower = ExtractPath.toLower();
  if (lower == QLatin1String("auto")) return {TExtractForm::Auto, QString()};
  if (lower == QLatin1String("folder")) return {TExtractForm::Folder, QString()};
  if (lower.startsWith(QLatin1String("auto:"))) return {TExtractForm::AutoIn, ExtractPath.mid(5)};
  if (lower.startsWith(QLatin1String("folder:"))) return {TExtractForm::FolderIn, ExtractPath.mid(7)};
  return {};
}

QString MultiExtractDestination(const TExtractForm& Form, const QString& ExtractPath, const QString& ArchiveFile,
                                QString& TargetName, QString& MadeFolder) {
  QString destination;
  switch (Form.Kind) {
    case TExtractForm::Folder:
      return FolderOfArchive(LocalPathWithoutExtension(ArchiveFile), ArchiveFile);
    case TExtractForm::FolderIn:
      return FolderOfArchive(WithSlash(Form.Place) + NameWithoutExtension(ArchiveFile), ArchiveFile);
    case TExtractForm::Auto:
    case TExtractForm::AutoIn:
      MadeFolder = GetAutoExtractPath(ArchiveFile, TargetName, Form.Place, destination);
      return destination;
    case TExtractForm::AsWritten:
      break;
  }
  return ExtractPath;
}

void MakeSFXFiles(const QStringList& Names) {
  for (const QString& name : Names)
    if (const TSFXClass* sfxClass = FindSFXClass(name)) sfxClass->Create()->MakeSFX(name, QString());
}
