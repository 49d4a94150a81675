/*
 * Gathers the helpers the archive program shares: window placement, file dialog filters, ini
 * reading, dates, starting programs, path and folder work, and mail. Most are plain functions, but
 * the main form, string table, drive probe and mail program are kept in function-local statics
 * that setters replace. The folder icon globals and ArchiveFilter hold no useful value until
 * CacheFolderIconInfo and BuildArchiveFilter have run. Several waits on other programs handle
 * application messages meanwhile, so other code of the program can run before they return. Mail
 * requests travel as "name=value" lines that are turned into program arguments at the end.
 */
#include "Exe/Archive/Utils.h"

#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/MFConsts.h"
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/MFUnicode.h"
#include "Platform/MessagePump.h"
#include "Exe/Archive/ArchiveFuncs_Deflate.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Platform/FileSystem.h"
#include "Platform/WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QUrl>
#include <QPointer>
#include <QProcess>
#include <QStorageInfo>
#include <QStringDecoder>
#include <QThread>
#include <QVariant>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>

#ifndef MOFRA_FILE_VERSION
#define MOFRA_FILE_VERSION ""
#endif

// ---------------------------------------------------------------------------
// Display

bool IsWin2000OrLater() { return true; }

bool IsKoreanCodePage() {
  // Looked up once; a later change of the system locale is not noticed.
  static const bool korean = QLocale::system().language() == QLocale::Korean;
  return korean;
}

namespace {

// A QPointer turns null when the form is destroyed, so MainForm() then gives null instead of a
// dangling pointer.
QPointer<QObject>& MainFormPointer() {
  static QPointer<QObject> form;
  return form;
}

// The far edge is corrected first and the near edge last, so something longer than the area still
// shows its beginning. In an area from 0 to 1000, start 900 with length 300 becomes 700; with
// length 1200 it becomes -200 and then 0.
int KeptInside(int start, int length, int areaStart, int areaLength) {
  if (start + length > areaStart + areaLength) start = areaStart + areaLength - length;
  if (start < areaStart) start = areaStart;
  return start;
}

}  // namespace

void SetMainForm(QObject* form) { MainFormPointer() = form; }

QObject* MainForm() { return MainFormPointer().data(); }

// Centres the form on the main window, then moves it into the monitor. A form 400 wide over a main
// window at x 100 and 800 wide gets left 100 + 400 / 2 = 300.
QPoint CenteredPosition(QSize formSize, const QRect& mainRect, const QRect& monitor) {
  const int left = mainRect.x() + (mainRect.width() - formSize.width()) / 2;
  const int top = mainRect.y() + (mainRect.height() - formSize.height()) / 2;
  return {KeptInside(left, formSize.width(), monitor.x(), monitor.width()),
          KeptInside(top, formSize.height(), monitor.y(), monitor.height())};
}

int32_t FolderIconIndex = 0;
int32_t OpenFolderIconIndex = 0;
QString FolderTypeName;

namespace {

// A plain folder that is there stands for every folder: the temporary folder,
// else the home folder ($TMPDIR may name a folder that is missing, and a
// missing name would answer as a file); the root only as the last resort, for
// it would answer as a drive.
QString PlainExistingFolder() {
  for (const QString& folder : {QDir::tempPath(), QDir::homePath()})
    if (QFileInfo(folder).isDir()) return folder;
  return QDir::rootPath();
}

}  // namespace

void CacheFolderIconInfo() {
  const QString folder = PlainExistingFolder();
  // RealFile lets the provider see that the name is a folder, and it also keeps both icon requests
  // out of the extension cache.
  FolderIconIndex = GetFileIconIndex(folder, /*RealFile=*/true, /*OpenIcon=*/false);
  OpenFolderIconIndex = GetFileIconIndex(folder, /*RealFile=*/true, /*OpenIcon=*/true);
  // NoCache matters here: a folder whose name ends in three letters after a dot would otherwise
  // store the folder description as the type name of that extension.
  FolderTypeName = GetFileTypeName(folder, /*NoCache=*/true, /*RealFile=*/true);
}

// ---------------------------------------------------------------------------
// Filters and texts

namespace {

// "zip" gives "ZIP 파일|*.zip": the label, a bar, then the pattern.
QString TypeEntry(const QString& extWithoutDot) {
  return extWithoutDot.toUpper() + QStringLiteral(" 파일|*.") + extWithoutDot;
}

}  // namespace

QString GetCompressFilter() {
  QStringList entries;
  for (int i = 0; i < CompressExtCount; ++i) entries.append(TypeEntry(CompressExts[i]));
  return entries.join(QLatin1Char('|'));
}

QString ArchiveFilter;

// Builds one entry for all archives, then one per extension, then the EXE and all-files entries.
// Each Ext must begin with its dot, since it is put straight after "*" and mid(1) cuts it off
// again. With ".zip" alone the start is "모든 압축 파일 |*.zip;*.exe|ZIP 파일|*.zip|".
void BuildArchiveFilter() {
  QString filter = QStringLiteral("모든 압축 파일 |");
  for (const TExtInfo& info : ExtInfos) filter += QLatin1Char('*') + info.Ext + QLatin1Char(';');
  filter += QStringLiteral("*.exe|");
  for (const TExtInfo& info : ExtInfos) filter += TypeEntry(info.Ext.mid(1)) + QLatin1Char('|');
  filter += QStringLiteral("EXE 파일|*.EXE|모든 파일|*.*|");
  // Drops the closing bar, which would otherwise add an empty part after the last pair.
  filter.chop(1);
  ArchiveFilter = filter;
}

// Takes label and pattern parts in pairs: "A|*.a;*.b|B|*.c" becomes "A (*.a *.b);;B (*.c)". A last
// label without a pattern is left out.
QString FilterToQtFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    entries.append(parts[i].trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                   QLatin1Char(')'));
  }
  return entries.join(QStringLiteral(";;"));
}

QString VersionTextOf(const QString& fileVersion) {
  if (fileVersion.isEmpty()) return QString();
  const QStringList parts = fileVersion.split(QLatin1Char('.'));
  const QString release = parts.mid(0, std::max<qsizetype>(parts.size() - 2, 0)).join(QLatin1Char('.'));
  return QStringLiteral("Version ") + release + QStringLiteral("  (Build ") + parts.last() + QLatin1Char(')');
}

QString GetVersionText() { return VersionTextOf(QStringLiteral(MOFRA_FILE_VERSION)); }

QString IntToThousands(int32_t value) { return FormatThousands(value); }

QString Int64ToThousands(int64_t value) { return FormatThousands(value); }

namespace {

QHash<int32_t, QString>& StringTable() {
  static QHash<int32_t, QString> table;
  return table;
}

}  // namespace

// An unknown id gives an empty text, and longer texts are cut to 256 characters.
QString LoadResWideString(int32_t id) { return StringTable().value(id).left(256); }

void SetStringTable(const QHash<int32_t, QString>& table) { StringTable() = table; }

namespace {

// Ini files come as UTF-16 with a byte-order mark, UTF-8 (with or without a
// mark) or the legacy Korean code page.
QString DecodeIniText(const QByteArray& bytes) {
  if (bytes.startsWith("\xFF\xFE")) return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
  if (bytes.startsWith("\xFE\xFF")) return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
  return AnsiToWide(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
}

QString WithoutEnclosingQuotes(const QString& value) {
  // The size check keeps a lone quote from serving as both its own opening and closing mark. Only
  // one matching pair is removed.
  if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
      value.back() == value.front())
    return value.mid(1, value.size() - 2);
  return value;
}

// No value means the line is not a header, which differs from the empty name of "[]". Text after
// the first "]" is ignored, and without a "]" the rest of the line is the name.
std::optional<QString> SectionHeaderName(const QString& line) {
  if (!line.startsWith(QLatin1Char('['))) return std::nullopt;
  const qsizetype close = line.indexOf(QLatin1Char(']'));
  return (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
}

constexpr qsizetype kIniValueLimit = 2047;

}  // namespace

// Walks the lines until the key turns up in the wanted section, ignoring case in both names. The
// default is returned when the file cannot be opened or the key is not found; a key that is
// present with nothing after "=" gives an empty text instead.
QString ReadIniString(const QString& fileName, const QString& section, const QString& key,
                      const QString& defaultValue) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return defaultValue;
  const QString text = DecodeIniText(file.readAll());
  bool inSection = false;
  for (QStringView rawLine : QStringView(text).split(QLatin1Char('\n'))) {
    // Trimming also takes off the carriage return that a CR LF file leaves at the end of each
    // line.
    const QString line = rawLine.toString().trimmed();
    if (const std::optional<QString> header = SectionHeaderName(line)) {
      if (inSection) break;  // only the first section of that name counts
      inSection = header->compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!inSection) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // The whole text before "=" must match, so a line such as ";key=1" does not answer for "key".
    if (equals < 0 || line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0) continue;
    // Quotes go before the limit is applied, so they do not count towards it, and blanks inside
    // them are kept.
    return WithoutEnclosingQuotes(line.mid(equals + 1).trimmed()).left(kIniValueLimit);
  }
  return defaultValue;
}

// Names come in file order and repeated sections are listed again, although ReadIniString reads
// only the first of them.
QStringList ReadIniSectionNames(const QString& fileName) {
  QStringList names;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return names;
  const QString text = DecodeIniText(file.readAll());
  for (QStringView rawLine : QStringView(text).split(QLatin1Char('\n')))
    if (const std::optional<QString> header = SectionHeaderName(rawLine.toString().trimmed())) names << *header;
  return names;
}

// Binary search without regard to case; the list must already be sorted by the same lower-case
// order. When the text is absent, index is where it would have to be inserted: "b" in {"a", "c"}
// gives false and 1. An empty list gives false and 0.
bool FindSorted(const QStringList& list, const QString& text, int& index) {
  int low = 0;
  int high = static_cast<int>(list.size()) - 1;
  const QString lowerText = text.toLower();
  bool found = false;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int order = list[middle].toLower().compare(lowerText, Qt::CaseInsensitive);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (order == 0) {
        found = true;
        // Together with high = middle - 1 this ends the loop with index on the match. Among equal
        // entries it may be any one of them.
        low = middle;
      }
    }
  }
  index = low;
  return found;
}

// ---------------------------------------------------------------------------
// Dates

// Counting in whole months from year 0 gives the same year and month as
// lowering the month and borrowing years, and stays right for any count.
TDateTime SubtractMonths(int32_t months, TDateTime date) {
  const QDate day = SplitDateTime(date).Date;
  // Months are counted from 0, hence the - 1 here and the + 1 below. 31 March 2024 less one month
  // is 2024 * 12 + 2 - 1 = 24289, which gives year 2024 and month 2.
  const int64_t total = int64_t(day.year()) * 12 + (day.month() - 1) - months;
  // Plain division rounds towards zero, so a negative total is rounded down by hand: -1 must give
  // year -1 and month 12, not year 0 and month 0.
  const int64_t year = total >= 0 ? total / 12 : -((-total + 11) / 12);
  const int month = static_cast<int>(total - year * 12) + 1;
  const int lastDay = QDate(static_cast<int>(year), month, 1).daysInMonth();
  // The day is lowered to the last one the month has, so 31 March 2024 less one month is 29
  // February. The time of day is not carried over.
  return ComposeDateTime(QDate(static_cast<int>(year), month, std::min(day.day(), lastDay)), QTime());
}

TDateTime SubtractDays(int32_t days, TDateTime date) { return date - days; }

// ---------------------------------------------------------------------------
// Programs, documents and files

namespace {

// A process that has ended but was not yet collected by its new parent counts
// as ended.
bool ProcessIsRunning(qint64 pid) {
  // Signal 0 delivers nothing; the call only tests whether the process can be signalled.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  // Where the process table cannot be read, the answer of kill alone decides.
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  // The name may itself contain blanks and brackets, so the last ")" is the one to look for. With
  // no ")" at all, -1 + 2 gives 1, which the next line treats as still running.
  const qsizetype state = line.lastIndexOf(')') + 2;  // "pid (name) S ..."
  // Z marks an ended process that was not collected yet, and X a dead one.
  return state <= 1 || state >= line.size() || (line[state] != 'Z' && line[state] != 'X');
}

}  // namespace

// The program is started detached, so it keeps running when this application
// quits while waiting; the wait polls whether its process is still there.
bool ShellExecuteAndWait(const QString& target, const QString& program) {
  // Without a program the wait is for xdg-open itself, which may end while the document is still
  // open in its viewer. The result tells only that the start succeeded, not how the program ended.
  const QString executable = program.isEmpty() ? QStringLiteral("xdg-open") : program;
  qint64 pid = 0;
  if (!QProcess::startDetached(executable, {target}, QFileInfo(target).absolutePath(), &pid)) return false;
  // Started, but without a process number there is nothing to wait for.
  if (pid <= 0) return true;
  bool quitting = false;
  QMetaObject::Connection connection;
  if (QCoreApplication* app = QCoreApplication::instance())
    connection = QObject::connect(app, &QCoreApplication::aboutToQuit, [&quitting] { quitting = true; });
  while (!quitting && ProcessIsRunning(pid)) {
    // Handling messages keeps the windows alive and also lets the quit signal arrive, which ends
    // the loop.
    Platform::ProcessMessages();
    QThread::msleep(10);
  }
  // The handler writes to the local variable quitting, so it must be disconnected before this
  // function returns.
  QObject::disconnect(connection);
  return true;
}

// The opener hands the file on and ends; its exit code tells whether it found
// a program for it, which the desktop services never report.
bool OpenWithDesktopAndWait(const QString& target) {
  QProcess opener;
  opener.setProcessChannelMode(QProcess::ForwardedChannels);
  opener.start(QStringLiteral("xdg-open"), {target});
  // There is no time limit; false means that xdg-open could not be started.
  if (!opener.waitForStarted(-1)) return false;
  while (opener.state() != QProcess::NotRunning) {
    // Messages are handled whenever 10 ms pass without the end of the process. Such a message can
    // itself bring the process to its finished state, so the loop asks for the state and not for
    // the result of the wait.
    if (!opener.waitForFinished(10)) Platform::ProcessMessages();
  }
  return opener.exitStatus() == QProcess::NormalExit && opener.exitCode() == 0;
}

// Blocks until the program ends and handles no messages meanwhile. The exit code does not enter
// the result. The program runs in the root folder, so relative paths in the arguments are resolved
// from there.
bool RunAndWait(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  process.setWorkingDirectory(QDir::rootPath());
  process.start(program, arguments);
  if (!process.waitForStarted(-1)) return false;
  return process.waitForFinished(-1);
}

void GetDroppedFiles(const QMimeData* data, QStringList& list) {
  // Cleared before the check, so a drop without URLs leaves an empty list and not the previous
  // one.
  list.clear();
  if (!data || !data->hasUrls()) return;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) list.append(url.toLocalFile());
  }
}

// ---------------------------------------------------------------------------
// Work folder and file utilities

QString GetSessionTempFolder() { return QFile::decodeName(Platform::WorkFolderPath().c_str()); }

// The module path must end with a slash, as the folder name is put straight after it.
QString GetWidgetsFolder() { return GetModulePath() + QStringLiteral("Widgets/"); }

namespace {

// A work folder of this program: a folder "MF..." of the current user, only
// they may enter, not a link.
bool IsOwnWorkFolder(const QString& folder) {
  struct stat st {};
  // lstat looks at a link itself; stat would follow it and accept a link to somebody's folder.
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool IsInTempFolder(const QString& path) {
  if (!QFileInfo(path).isDir()) return false;
  // The closing slash keeps a sibling such as "/tmpfiles" from counting as inside "/tmp", and
  // makes the temporary folder itself answer false.
  const QString temp = QDir::cleanPath(QFile::decodeName(Platform::TemporaryFolder().c_str())) + QLatin1Char('/');
  // Cleaning resolves ".." before the comparison, so "/tmp/MF1/../x" is judged as "/tmp/x".
  const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (!folder.startsWith(temp)) return false;
  // Only the program's own work folders directly inside the temporary folder
  // are scratch space; the user's folders elsewhere in it are not.
  const QString first = folder.mid(temp.size()).section(QLatin1Char('/'), 0, 0);
  return first.startsWith(QStringLiteral("MF")) && IsOwnWorkFolder(temp + first);
}

namespace {

// The file system type is asked before the mount point, so a disc mounted below /media/ is a CdRom
// and not Removable. Whatever matches none of the tests counts as Fixed.
TDriveKind MountKind(const QStorageInfo& storage) {
  static const QStringList kNetworkTypes = {
      QStringLiteral("nfs"),  QStringLiteral("nfs4"),       QStringLiteral("cifs"),
      QStringLiteral("smb3"), QStringLiteral("smbfs"),      QStringLiteral("sshfs"),
      QStringLiteral("9p"),   QStringLiteral("fuse.sshfs"), QStringLiteral("davfs"),
      QStringLiteral("fuse.davfs2")};
  static const QStringList kOpticalTypes = {QStringLiteral("iso9660"), QStringLiteral("udf")};
  const QString type = QString::fromLatin1(storage.fileSystemType());
  if (kNetworkTypes.contains(type)) return TDriveKind::Network;
  if (kOpticalTypes.contains(type)) return TDriveKind::CdRom;
  const QString root = storage.rootPath();
  if (root.startsWith(QStringLiteral("/media/")) || root.startsWith(QStringLiteral("/run/media/")))
    return TDriveKind::Removable;
  return TDriveKind::Fixed;
}

TDriveKind MountTableKind(const QString& path) {
  // Comes before the absolute-path test, which a name with leading backslashes would fail.
  if (path.startsWith(QStringLiteral("//")) || path.startsWith(QStringLiteral("\\\\"))) return TDriveKind::Network;
  if (!QDir::isAbsolutePath(path)) return TDriveKind::Missing;
  const QFileInfo info(path);
  // A path that does not exist yet is judged by the folder above it, so the place of a file about
  // to be created can be asked for.
  const QStorageInfo storage(info.exists() ? path : info.absolutePath());
  if (!storage.isValid() || !storage.isReady()) return TDriveKind::Missing;
  return MountKind(storage);
}

std::function<TDriveKind(const QString&)>& DriveKindProbe() {
  static std::function<TDriveKind(const QString&)> probe;
  return probe;
}

}  // namespace

// An installed probe answers for every path; an empty function brings the mount table back.
TDriveKind GetDriveKind(const QString& path) {
  const auto& probe = DriveKindProbe();
  return probe ? probe(path) : MountTableKind(path);
}

void SetDriveKindProbe(std::function<TDriveKind(const QString&)> probe) { DriveKindProbe() = std::move(probe); }

bool IsOnFixedDrive(const QString& path) { return GetDriveKind(path) == TDriveKind::Fixed; }

// The folder keeps its closing slash, so folder + name is the path again; without a slash the
// folder is empty. path must not be the same object as folder, since it is read again after folder
// is set.
void SplitPath(const QString& path, QString& folder, QString& name) {
  const qsizetype cut = path.lastIndexOf(QLatin1Char('/')) + 1;
  folder = path.left(cut);
  name = path.mid(cut);
}

QString ExtractLastName(const QString& path) {
  QString folder, name;
  // One closing slash is dropped, or "/a/b/" would give an empty name instead of "b". The root "/"
  // gives an empty name.
  SplitPath(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path, folder, name);
  return name;
}

// ext is given with its dot and is compared without regard to case. Only the text from the last
// dot counts, so an ext with two dots can never match.
bool HasExt(const QString& name, const QString& ext) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot before the last slash belongs to a folder: "/a.mfs/b" has no extension.
  if (dot < 0 || dot < name.lastIndexOf(QLatin1Char('/'))) return false;
  return QStringView(name).mid(dot).compare(ext, Qt::CaseInsensitive) == 0;
}

bool IsScriptFile(const QString& name) { return HasExt(name, QStringLiteral(".mfs")); }

bool IsWidgetFile(const QString& name) { return HasExt(name, QStringLiteral(".mfw")); }

QString LowerCopy(const QString& text, qsizetype index, qsizetype count) { return text.mid(index, count).toLower(); }

void WideReplaceChar(QString& text, QChar oldChar, QChar newChar) { text.replace(oldChar, newChar); }

void WideReplaceChars(QString& text, QChar c1, QChar c2, QChar newChar) {
  for (QChar& c : text) {
    // Characters from 256 up are left as they are, even when c1 or c2 names one.
    if (c.unicode() < 256 && (c == c1 || c == c2)) c = newChar;
  }
}

namespace {

QString WithZipExtension(const QString& path) {
  QString folder, name;
  SplitPath(path, folder, name);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot in first place starts a hidden name, so ".profile" becomes ".profile.zip". Only the last
  // extension is replaced: "a.tar.gz" gives "a.tar.zip".
  return folder + (dot > 0 ? name.left(dot) : name) + QStringLiteral(".zip");
}

}  // namespace

// One path gives its own name with .zip; several take the name of the folder the first one is in,
// so "/home/docs/a" leads to "/home/docs/docs.zip". The archive is placed beside the first path in
// both cases.
QString GetDefaultArchiveName(const QStringList& paths) {
  if (paths.isEmpty()) return QString();
  if (paths.size() == 1) return WithZipExtension(paths.front());
  QString folder, name;
  SplitPath(paths.front(), folder, name);
  QString folderName = ExtractLastName(folder);
  // The root folder has no last name, so the volume's label is tried, and "archive" after that. A
  // label "/" is turned down because it cannot be part of a file name.
  if (folderName.isEmpty()) folderName = GetVolumeLabel(folder);
  if (folderName.isEmpty() || folderName == QStringLiteral("/")) folderName = QStringLiteral("archive");
  return folder + folderName + QStringLiteral(".zip");
}

namespace {
const QString kSplitStubResource = QStringLiteral(":/EXE/SPLITEXE");
}  // namespace

QByteArray GetSplitStubImage() {
  QFile stub(kSplitStubResource);
  return stub.open(QIODevice::ReadOnly) ? stub.readAll() : QByteArray();
}

// Reads the whole stub on each call. Without the resource the image is empty and the result is
// just 12.
int64_t GetSplitHeaderSize() { return GetSplitStubImage().size() + 12; }

int64_t GetFileSize64(const QString& path) {
  const QFileInfo info(path);
  // 0 stands for a missing file as well as an empty one.
  return info.exists() ? info.size() : 0;
}

void ListFolder(const QString& folder, QStringList& list) {
  // Adds to list without clearing it. An empty name must stop here, because QDir would take it for
  // the current folder.
  if (folder.isEmpty()) return;
  QDir dir(folder);
  const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
  for (const QString& name : dir.entryList(filters, QDir::NoSort)) list.append(dir.filePath(name));
  // Names QDir leaves out (not UTF-8) come in the lossy form QString gives
  // them, so that a job names them as files it cannot open instead of
  // leaving them out without a word.
  for (const QByteArray& name : NamesOutOfReach(folder)) list.append(dir.filePath(QFile::decodeName(name)));
}

namespace {

QByteArray LocalName(const QString& path) { return QFile::encodeName(path); }

// A link to a folder does not count, as lstat looks at the link itself.
bool IsRealFolder(const QByteArray& path) {
  struct stat st {};
  return lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Empties a folder that was checked to be a real folder (not a link to one).
bool EmptyFolder(const QByteArray& folder) {
  struct stat st {};
  // Without the owner's read, write and search rights the entries could not be listed or removed.
  // If the change fails, the removals below report it.
  if (lstat(folder.constData(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
    chmod(folder.constData(), st.st_mode | S_IRWXU);
  QDir dir(QFile::decodeName(folder));
  const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
  bool removed = true;
  for (const QString& name : dir.entryList(filters, QDir::NoSort)) {
    const QByteArray child = LocalName(dir.filePath(name));
    // A link to a folder fails this test and is unlinked itself, leaving its target alone. Each
    // call stands left of && so that it still runs after an earlier failure, and the rest of the
    // folder is worked through.
    if (IsRealFolder(child))
      removed = EmptyFolder(child) && removed;
    else
      removed = unlink(child.constData()) == 0 && removed;
  }
  return removed;
}

}  // namespace

bool DeleteFolder(const QString& folder, bool removeSelf) {
  // Cleaning takes off a closing slash, with which lstat would follow a link and see the folder
  // behind it.
  const QByteArray path = LocalName(folder.isEmpty() ? folder : QDir::cleanPath(folder));
  // False for an empty or missing path, a plain file and a link; nothing is touched then.
  if (path.isEmpty() || !IsRealFolder(path)) return false;
  if (removeSelf) return Platform::RemoveTree(path.toStdString());
  return EmptyFolder(path);
}

// The engine's trash, so that the sources of a compression and the files the
// engine replaces go to the same trash, found by the same home folder as the
// settings ($HOME may be unset or relative).
bool RecycleFile(const QString& path) {
  if (path.isEmpty()) return false;
  return MoveToTrash(LocalName(QDir::cleanPath(path)).toStdString());
}

int32_t SetFileDate(const QString& path, uint32_t dosDateTime) {
  const std::time_t modified = DateTimeToQDateTime(DosTimeToDateTime(dosDateTime)).toSecsSinceEpoch();
  // 0 means success; otherwise the result is the errno value read right after the failed call.
  return Platform::SetFileTimeByName(LocalName(path).toStdString(), modified) ? 0 : errno;
}

// A blank label counts as none. Then the last name of the mount point serves, so
// "/media/user/DISK" gives "DISK", while the root gives an empty text.
QString GetVolumeLabel(const QString& root) {
  const QStorageInfo storage(root);
  if (!storage.name().trimmed().isEmpty()) return storage.name();
  return ExtractLastName(storage.isValid() ? storage.rootPath() : root);
}

void LogError(const QString& text) { AddErrorLine(text); }

// ---------------------------------------------------------------------------
// Mail

namespace {

QString& MailProgram() {
  static QString program = QStringLiteral("xdg-email");
  return program;
}

QHash<QString, QString> ParseParams(const QStringList& params) {
  QHash<QString, QString> values;
  for (const QString& line : params) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // Only the first "=" separates, so a value may contain more of them. A line without a name is
    // skipped, names are lower-cased, and a later line replaces an earlier one of the same name.
    if (equals > 0) values.insert(line.left(equals).toLower(), line.mid(equals + 1));
  }
  return values;
}

// Waits for the mail program with the application kept responsive.
bool RunMailProgram(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(MailProgram(), arguments);
  // False when the program could not be started at all, for example because it is not installed.
  if (!process.waitForStarted(-1)) return false;
  while (process.state() != QProcess::NotRunning) {  // waitForFinished is false once it has ended
    process.waitForFinished(10);
    Platform::ProcessMessages();
  }
  // A crash and an exit code other than 0 both count as a failure.
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

void SetMailProgram(const QString& program) {
  MailProgram() = program.isEmpty() ? QStringLiteral("xdg-email") : program;
}

QStringList MailArguments(const QStringList& params) {
  const QHash<QString, QString> values = ParseParams(params);
  // Every argument goes over in UTF-8, whatever the locale says: the mail
  // program is told so, or it reads the names in the locale's code set, and
  // under the C locale a Korean name is cut at its first letter.
  QStringList arguments{QStringLiteral("--utf8")};
  for (const QString& field : {QStringLiteral("subject"), QStringLiteral("body")}) {
    const QString value = values.value(field);
    // Option and value are separate arguments, so blanks and quotes in a value need no escaping.
    if (!value.isEmpty()) arguments << QStringLiteral("--") + field << value;
  }
  bool isNumber = false;
  // A missing or unreadable count means no attachments, even if attachment lines are there.
  const int count = values.value(QStringLiteral("attachmentcount")).toInt(&isNumber);
  for (int i = 0; isNumber && i < count; ++i) {
    const QString file = values.value(QStringLiteral("attachment%1").arg(i));
    // Attachments are numbered from 0; a number without a file is passed over and does not end the
    // list.
    if (!file.isEmpty()) arguments << QStringLiteral("--attach") << file;
  }
  const QString to = values.value(QStringLiteral("to"));
  if (!to.isEmpty()) arguments << to;
  return arguments;
}

bool SendMail(const QStringList& params) {
  if (RunMailProgram(MailArguments(params))) return true;
  // The user is told here, so callers need not show a message of their own on false.
  ShowInformation(QStringLiteral("메일을 보낼 수 없습니다"));
  return false;
}

// Two files give "attachmentcount=2", "attachment0=..." and "attachment1=...", which MailArguments
// reads back.
bool SendFilesByMail(const QStringList& files) {
  QStringList params{QStringLiteral("attachmentcount=%1").arg(files.size())};
  // The name is added after arg() has run, so a "%1" in a file name stays as it is.
  for (qsizetype i = 0; i < files.size(); ++i) params << QStringLiteral("attachment%1=").arg(i) + files[i];
  return SendMail(params);
}

bool SendFileByMail(const QString& fileName) { return SendFilesByMail({fileName}); }
