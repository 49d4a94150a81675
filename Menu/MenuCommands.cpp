#include "Menu/MenuCommands.h"

#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Menu/MenuJobs.h"
#include "Menu/MofraFolder_Frm.h"
#include "Menu/NewFolders.h"
#include "Menu/MofraMenu.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>

namespace {

bool IsExistingFile(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && !info.isDir();
}
bool IsExistingFolder(const QString& path) { return QFileInfo(path).isDir(); }
bool Exists(const QString& path) { return QFileInfo::exists(path); }

// A mount point plays the part of a drive root (a USB stick's folder, the
// root folder): its archive lies inside it, as the main program puts it, for
// the folder that holds a mount point is seldom the user's to write in.
bool IsDriveRoot(const QString& path) { return IsMountRoot(path); }

QString WithoutSlash(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}
// The folder part, ending with "/".
QString FolderPart(const QString& path) { return path.left(path.lastIndexOf(u'/') + 1); }
QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }
// A folder's own name, its last component; empty for the root.
QString OwnName(const QString& folder) { return FileNameOf(WithoutSlash(folder) == u"/" ? QString() : WithoutSlash(folder)); }

// Base + Ext, else Base + "(2)" + Ext and so on: the first that exists neither
// as a file nor as a folder.
QString MadeUnique(const QString& base, const QString& ext) {
  QString name = base + ext;
  for (int n = 2; Exists(name); ++n) name = base + u'(' + QString::number(n) + u')' + ext;
  return name;
}

// A name for the archive of a root folder: its volume label, or "archive".
QString RootLabel(const QString& root) {
  const QString label = GetVolumeLabel(root).trimmed();
  return label.isEmpty() || label == u"/" ? u"archive"_qs : label;
}

// The path without its extension (a leading dot of the name is no extension).
QString WithoutExt(const QString& path) { return FolderPart(path) + BaseNameOf(path); }

void RunCompress(TContextMenu& M, const QString& archiveName, bool mail) {
  QStringList files = M.Files;
  RunCompressJob(archiveName, files, false, -1, -1, false, mail);
}

void CompressTo(TContextMenu& M, const QString& ext) {
  M.CurrentExt = ext;
  RunCompress(M, GetTargetArchiveName(M), false);
}

// The extraction commands of the "auto" and "folder" kinds: the keyword, or
// keyword + ":" + the drop folder with no animation start point.
void ExtractWithKeyword(TContextMenu& M, const QString& keyword) {
  if (!M.DropFolder.isEmpty()) {
    RunExtractJob(M.Files, keyword + u':' + M.DropFolder, true, 0, 0);
  } else {
    RunExtractJob(M.Files, keyword, true, M.CursorPos.x(), M.CursorPos.y());
  }
}

}  // namespace

QString BaseNameOf(const QString& Path) {
  const QString name = FileNameOf(Path);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot > 0 ? name.left(dot) : name;
}

QString GetTargetArchiveName(const TContextMenu& M) { return BuildArchiveName(M.DropFolder, M.CurrentExt, M.Files); }

QString BuildArchiveName(const QString& DropFolder, const QString& Ext, const QStringList& Files) {
  if (Files.isEmpty()) return QString();
  const QString& a = Files.front();
  QString r;
  // A name that cannot be decoded cannot name the archive either: it is
  // named after the folder, as for a file among several.
  if (Files.size() == 1 && !IsUndecodableName(a)) {
    if (IsExistingFile(a)) {
      r = MadeUnique(DropFolder.isEmpty() ? WithoutExt(a) : DropFolder + BaseNameOf(a), Ext);
    } else if (!IsExistingFolder(a)) {
      r.clear();
    } else if (IsDriveRoot(a)) {
      r = MadeUnique((DropFolder.isEmpty() ? WithSlash(a) : DropFolder) + RootLabel(a), Ext);
    } else {
      const QString folder = WithoutSlash(a);
      r = MadeUnique((DropFolder.isEmpty() ? FolderPart(folder) : DropFolder) + FileNameOf(folder), Ext);
    }
  } else if (!IsFileEntry(a) && !IsExistingFolder(a)) {
    r.clear();
  } else if (IsExistingFolder(a) && IsDriveRoot(a)) {
    const QString dir = DropFolder.isEmpty() ? WithSlash(a) : DropFolder;
    const QString label = RootLabel(a);
    r = dir + label + Ext;
    for (int n = 2; IsExistingFile(r); ++n) r = dir + label + u'(' + QString::number(n) + u')' + Ext;
  } else {
    // A file names the archive after its folder, a folder after its parent.
    QString dir = FolderPart(IsExistingFile(a) ? a : WithoutSlash(a));
    QString label = OwnName(dir);
    if (label.isEmpty()) label = RootLabel(dir);
    if (!DropFolder.isEmpty()) dir = DropFolder;
    QString suffix;
    for (int n = 2; Exists(dir + label + suffix + Ext); ++n) suffix = u'(' + QString::number(n) + u')';
    r = dir + label + suffix + Ext;
  }
  if (!DropFolder.isEmpty()) r = DropFolder + FileNameOf(r);
  return r;
}

QString MakeExtractFolderName(const QString& Archive, const QString& DropFolder) {
  const QString dir = DropFolder.isEmpty() ? FolderPart(Archive) : DropFolder;
  const QString base = BaseNameOf(Archive);
  // Other files of the folder's name do not count; but an archive without an
  // extension would name its own path, a folder that can never be made.
  const auto taken = [&Archive](const QString& folder) {
    return IsExistingFolder(folder) || WithoutSlash(folder) == Archive;
  };
  QString sub = base + u'/';
  for (int n = 2; taken(dir + sub); ++n) sub = base + u'(' + QString::number(n) + u")/"_qs;
  return dir + sub;
}

bool SaveBitmapAsJpeg(const TContextMenu& M, const QString& Name) {
  const QString jpeg = BaseNameOf(Name) + u".jpg"_qs;
  const QString target = M.DropFolder.isEmpty() ? FolderPart(Name) + jpeg : M.DropFolder + jpeg;
  // Only a regular file is read: a pipe or a device under a bitmap's name
  // would hold the command, and the file manager's menu with it, for ever.
  if (!QFileInfo(Name).isFile()) return false;
  const QImage image(Name, "BMP");
  if (image.isNull()) return false;
  QByteArray jpegBytes;
  QBuffer buffer(&jpegBytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPEG");
  writer.setQuality(MainOptions().JpegCompressionQuality);
  // An older picture of that name is replaced, a link standing there too;
  // the file a link leads to is never written.
  return writer.write(image) && ReplaceFile(target, jpegBytes);
}

void OpenCommandPrompt(const QString& Folder) {
  if (Folder.isEmpty()) return;
  // The terminal starts in the folder; no command line carries its name.
  QString terminal = qEnvironmentVariable("TERMINAL");
  if (terminal.isEmpty() || QStandardPaths::findExecutable(terminal).isEmpty()) {
    terminal = u"x-terminal-emulator"_qs;
  }
  QProcess::startDetached(terminal, {}, Folder);
}

void DoOpenWithMofra(TContextMenu& M) { StartMainProgram({M.Files.front()}); }

void DoExtractHere(TContextMenu& M) {
  if (M.Files.size() == 1) {
    const QString path = M.DropFolder.isEmpty() ? FolderPart(M.Files.front()) : M.DropFolder;
    RunExtractJob(M.Files, path, M.DropFolder.isEmpty(), M.CursorPos.x(), M.CursorPos.y());
  } else {
    RunExtractJob(M.Files, M.DropFolder.isEmpty() ? FolderPart(M.Files.front()) : M.DropFolder, false, 0, 0);
  }
}

void DoExtractToSubFolder(TContextMenu& M) {
  if (M.Files.size() != 1) {
    ExtractWithKeyword(M, u"folder"_qs);
    return;
  }
  const QPoint point = M.DropFolder.isEmpty() ? M.CursorPos : QPoint(0, 0);
  RunExtractJob(M.Files, MakeExtractFolderName(M.Files.front(), M.DropFolder), true, point.x(), point.y());
}

void DoExtractAuto(TContextMenu& M) { ExtractWithKeyword(M, u"auto"_qs); }

void DoExtractTo(TContextMenu& M) { RunExtractJob(M.Files, QString(), false, 0, 0); }

void DoEMailFiles(TContextMenu& M) { RunEMailJob(M.Files); }

void DoCompressToZip(TContextMenu& M) { CompressTo(M, u".zip"_qs); }
void DoCompressToCab(TContextMenu& M) { CompressTo(M, u".cab"_qs); }
void DoCompressToIso(TContextMenu& M) { CompressTo(M, u".iso"_qs); }
void DoCompressToExe(TContextMenu& M) { CompressTo(M, u".exe"_qs); }

void DoCompressEachFolder(TContextMenu& M) { RunCompress(M, u"foldernames"_qs, false); }

void DoCompressWithDialog(TContextMenu& M) { RunCompress(M, FolderPart(GetTargetArchiveName(M)), false); }

void DoCompressAndMail(TContextMenu& M) { RunCompress(M, GetTargetArchiveName(M), true); }

void DoMakeExe(TContextMenu& M) { RunMakeExeJob(M.Files); }

void DoBmpToJpg(TContextMenu& M) {
  for (const QString& name : M.Files) SaveBitmapAsJpeg(M, name);
  NudgeShellRefresh();
}

void DoFolderPromptHere(TContextMenu& M) {
  const QString& first = M.Files.front();
  OpenCommandPrompt(first.endsWith(u'/') ? first : first + u'/');
}

void DoPreviewClick(TContextMenu& M) {
  if (MainOptions().PreviewAutoExtract) {
    DoExtractAuto(M);
  } else {
    DoOpenWithMofra(M);
  }
}

void DoModifyMofraFolder(TContextMenu& M) {
  QString path = M.Files.front();
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  const QFileInfo info(path);
  const QString parent = info.absolutePath() + u'/';
  QString name = info.fileName();
  int icon = 0;
  bool confirm = false;
  QString tip;
  if (!ShowMofraFolderDialog(nullptr, parent, icon, true, confirm, tip, name)) return;
  CreateFolderInExplorer(parent, name, confirm, tip, icon, true);
}
