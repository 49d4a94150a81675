/*
 * Makes a new folder, gives it an icon and description when asked, and has the file manager show
 * it. CreateFolderInExplorer runs these steps in that order, as the marking files need the folder
 * to exist. Both marking files go through ReplaceFile, while the icon attribute is set by an
 * outside tool. Results of the single steps are dropped there, so a failed one does not stop the
 * next. The revealer and the animation point are function-local statics shared by the whole
 * process.
 */
#include "Menu/NewFolders.h"

#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Menu/DllConsts.h"
#include "Platform/FileSystem.h"
#include "Platform/MessagePump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<void(const QString&)>& FolderRevealer() {
  static std::function<void(const QString&)> revealer;
  return revealer;
}

// The folder's URI as the one item of a dbus-send array, which dbus-send
// cuts at every comma: a comma in the path goes as its percent code, which
// the file manager reads back as the comma.
QString DBusSendArrayItem(const QString& path) {
  return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).replace(u',', u"%2C"_qs);
}

// Asks the desktop's file-manager service to show the folder selected.
void ShowInFileManager(const QString& path) {
  const QString program = QStandardPaths::findExecutable(u"dbus-send"_qs);
  if (program.isEmpty()) return;
  // Started detached, so the caller does not wait for the file manager to answer.
  QProcess::startDetached(program, {u"--session"_qs, u"--type=method_call"_qs,
                                    u"--dest=org.freedesktop.FileManager1"_qs, u"/org/freedesktop/FileManager1"_qs,
                                    u"org.freedesktop.FileManager1.ShowItems"_qs,
                                    u"array:string:"_qs + DBusSendArrayItem(path), u"string:"_qs});
}

// The icon for GNOME Files, Nemo and Caja: the folder's custom-icon attribute.
void SetCustomIconAttribute(const QString& folder, const QString& icon) {
  const QString gio = QStandardPaths::findExecutable(u"gio"_qs);
  if (gio.isEmpty()) return;
  QProcess process;
  // The "--" ends gio's options, so a folder path is not taken for one.
  process.start(gio, {u"set"_qs, u"--"_qs, folder, u"metadata::custom-icon"_qs,
                      QUrl::fromLocalFile(icon).toString(QUrl::FullyEncoded)});
  // Leaving the function destroys the QProcess, which kills a child that is still running; the
  // wait gives gio up to five seconds to finish first.
  process.waitForFinished(5000);
}

// The text of a regular file; empty for anything else. A symlink is not
// followed: a folder from someone else may hold one leading anywhere.
QString ReadOwnUtf8(const QString& path) {
  // O_NOFOLLOW makes the open fail on a symlink, and O_NONBLOCK keeps it from hanging on a pipe
  // without a writer. The type is then checked on the open descriptor, so the file checked is the
  // file read.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return QString();
  QString text;
  struct stat info {};
  QFile file;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && file.open(fd, QIODevice::ReadOnly)) {
    text = QString::fromUtf8(file.readAll());
  }
  // A QFile opened on a descriptor does not own it by default, hence the separate ::close.
  file.close();
  ::close(fd);
  return text;
}

bool IsGroupHeader(const QString& line) { return line.trimmed().startsWith(u'['); }

}  // namespace

bool ReplaceFile(const QString& Path, const QByteArray& Bytes) {
  Platform::PendingFile file;
  // Each step runs only if the one before it succeeded. The rename comes last, so Path changes
  // only once all bytes are written.
  return file.Open(QFile::encodeName(Path).toStdString()) &&
         file.Write(Bytes.constData(), static_cast<size_t>(Bytes.size())) && file.Rename();
}

QPoint& AnimationStartPoint() {
  static QPoint point(0, 0);
  return point;
}

QString MakeNewFolderName(const QString& Parent) {
  const QString parent = WithSlash(Parent);
  QString name = u"새 폴더"_qs;
  // With "새 폴더" and "새 폴더 (2)" present the loop stops at "새 폴더 (3)". The name is not reserved; the
  // folder is made later.
  for (int n = 2; QFileInfo(parent + name).isDir(); ++n) name = u"새 폴더 ("_qs + QString::number(n) + u')';
  return name;
}

void CreateFolderInExplorer(const QString& Parent, const QString& Name, bool Confirm, const QString& Tip,
                            int IconNumber, bool Mark) {
  if (Parent.isEmpty() || Name.isEmpty()) return;
  PumpPendingMessages();
  const QString path = WithSlash(Parent) + Name + u'/';
  if (!QFileInfo(path).isDir()) QDir().mkpath(path);
  if (Mark) WriteDesktopIni(path, Tip, IconNumber, Confirm);
  // cleanPath drops the trailing slash, so the path names the folder as an item of its parent.
  const QString shown = QDir::cleanPath(path);
  if (FolderRevealer()) {
    FolderRevealer()(shown);
  } else {
    ShowInFileManager(shown);
  }
}

QByteArray DesktopIniBytes(const QString& Tip, int IconNumber, bool Confirm) {
  const QString text = u"[.ShellClassInfo]\r\nInfoTip="_qs + Tip + u"\r\nIconFile="_qs + FolderIconLibraryPath() +
                       u"\r\nIconIndex="_qs + QString::number(IconNumber) + u"\r\nConfirmFileOp="_qs +
                       (Confirm ? u'1' : u'0') + u"\r\n"_qs;
  // The mark FF FE announces little-endian text. The loop writes the low byte first by shifting,
  // whatever the machine's order: U+C0C8 becomes C8 C0.
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : text) {
    bytes.append(char(c.unicode() & 0xFF));
    bytes.append(char(c.unicode() >> 8));
  }
  return bytes;
}

QString FolderIconFile(int IconNumber) {
  // Padded with zeros to two digits: 3 gives "FOLDER03.png" and 12 gives "FOLDER12.png".
  return WithSlash(FolderIconLibraryPath()) + QStringLiteral("FOLDER%1.png").arg(IconNumber, 2, 10, QLatin1Char('0'));
}

void WriteDesktopIni(const QString& FolderPath, const QString& Tip, int IconNumber, bool Confirm) {
  const QString folder = WithSlash(FolderPath);
  ReplaceFile(folder + u"Desktop.ini"_qs, DesktopIniBytes(Tip, IconNumber, Confirm));
  const QString icon = FolderIconFile(IconNumber);
  SetCustomIconAttribute(folder, icon);
  MergeDirectoryIcon(folder + u".directory"_qs, icon);
}

bool IsMarkedFolderIni(const QString& IniPath) {
  // The mark is a regular file; a symlink is someone else's.
  if (QFileInfo(IniPath).isSymLink()) return false;
  QString library = ReadIniString(IniPath, u".ShellClassInfo"_qs, u"IconFile"_qs, QString());
  // With one kind of separator and no trailing slash, the last section is the library's name:
  // "D:\X\MfIcons\" is cut to "MfIcons". A missing entry gives empty text and so false.
  library.replace(u'\\', u'/');
  while (library.endsWith(u'/')) library.chop(1);
  return library.section(u'/', -1).compare(u"MfIcons"_qs, Qt::CaseInsensitive) == 0;
}

bool MergeDirectoryIcon(const QString& DirectoryFile, const QString& Icon) {
  const QString old = ReadOwnUtf8(DirectoryFile);
  QStringList lines = old.split(u'\n');
  // Text ending in a newline splits into one extra empty line. It is dropped because the final
  // join adds a newline again; otherwise each merge would lengthen the file by a blank line.
  if (!old.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (old.isEmpty()) lines.clear();
  const QString entry = u"Icon="_qs + Icon;
  qsizetype group = lines.indexOf(u"[Desktop Entry]"_qs);
  if (group < 0) {
    // Prepended in reverse: the header ends up first, with the blank line parting it from the old
    // text. In a new file these two are the only lines and the blank one goes, leaving the header
    // and the icon entry.
    lines.prepend(QString());
    lines.prepend(u"[Desktop Entry]"_qs);
    group = 0;
    if (lines.size() == 2) lines.removeLast();
  }
  // The search stops at the next header, so an "Icon=" in another group stays untouched.
  qsizetype end = group + 1;
  while (end < lines.size() && !IsGroupHeader(lines[end])) ++end;
  bool set = false;
  for (qsizetype i = group + 1; i < end; ++i) {
    // Repeated entries in the group are all rewritten. A localized key such as "Icon[ko]=" does
    // not match and is kept.
    if (lines[i].startsWith(u"Icon=")) {
      lines[i] = entry;
      set = true;
    }
  }
  if (!set) lines.insert(group + 1, entry);
  return ReplaceFile(DirectoryFile, (lines.join(u'\n') + u'\n').toUtf8());
}

void PumpPendingMessages() { Platform::ProcessMessages(); }

void SetFolderRevealer(std::function<void(const QString&)> Revealer) { FolderRevealer() = std::move(Revealer); }
