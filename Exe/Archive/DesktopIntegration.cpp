/*
 * Registers the program with a freedesktop.org desktop by writing files below the user's data and
 * config folders: a launcher, autostart entries, and a MIME package with icons for archive types
 * the system does not know. Files that already hold the right content are left alone, because
 * their modification times decide later whether the desktop's databases count as stale. After
 * writing or removing launchers and types, the change notification rebuilds just the databases
 * that are out of date, or calls an installed notice instead.
 */
#include "Exe/Archive/DesktopIntegration.h"

#include "Exe/Archive/MFCommonConsts.h"
#include "Platform/Registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <optional>

namespace {

// Runs a desktop tool with an argument list and waits for it; its standard
// output, or nothing when the tool is missing or fails.
std::optional<QString> RunDesktopTool(const QString& tool, const QStringList& arguments) {
  const QString program = QStandardPaths::findExecutable(tool);
  if (program.isEmpty()) return std::nullopt;
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(program, arguments);
  // waitForFinished also fails when the program could not be started. A tool still running after
  // 30 seconds counts as failed and is killed when the QProcess is destroyed.
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return std::nullopt;
  return QString::fromUtf8(process.readAllStandardOutput());
}

// QSaveFile writes to a temporary file and renames it over the path on commit, so a failure keeps
// the previous content. A failed write makes commit return false, which is why the result of write
// is not looked at.
bool WriteWholeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(data);
  return file.commit();
}

// Leaves a file that holds the data already untouched, so that the desktop's
// caches built from it stay current.
void WriteFileIfChanged(const QString& path, const QByteArray& data) {
  if (!FileHolds(path, data)) WriteWholeFile(path, data);
}

QDateTime Modified(const QString& path) { return QFileInfo(path).lastModified(); }

// What update-mime-database's "-n" asks: the database exists and is newer
// than its packages folder and every package in it.
bool MimeDatabaseIsCurrent(const QString& mimeFolder) {
  const QDateTime built = Modified(mimeFolder + QStringLiteral("version"));
  if (!built.isValid()) return false;
  const QDir packages(mimeFolder + QStringLiteral("packages"));
  // Removing a package changes only the folder's own time, so the folder is compared besides its
  // files. An equal time counts as stale, since the change may have come after the build within
  // the same clock tick.
  if (Modified(packages.path()) >= built) return false;
  const QFileInfoList files = packages.entryInfoList(QDir::Files);
  return std::all_of(files.begin(), files.end(), [&](const QFileInfo& file) { return file.lastModified() < built; });
}

// The applications folder's MIME cache knows our launcher as it is now: it
// was built after the launcher was written, or it does not name a launcher
// that is gone.
bool DesktopDatabaseIsCurrent(const QString& applications) {
  const QString cache = applications + QStringLiteral("mimeinfo.cache");
  const QString launcher = applications + QString::fromUtf16(kDesktopFileId);
  // Without a cache file the time is invalid, which counts as out of date.
  if (QFileInfo::exists(launcher)) return Modified(cache).isValid() && Modified(cache) > Modified(launcher);
  QFile file(cache);
  // With the launcher gone, a missing or unreadable cache has nothing to correct; one that still
  // lists the launcher has to be rebuilt.
  return !file.open(QIODevice::ReadOnly) || !file.readAll().contains(QByteArrayLiteral("mofra.desktop;"));
}

// One argument of an Exec line. A plain path stands as it is (xdg-mime reads
// the program as the line's first word); one with blanks or reserved
// characters is quoted, those characters escaped inside the quotes and "\"
// doubled once more for the string value itself. "%" is doubled as the field
// codes want.
QString ExecArgument(const QString& argument) {
  // Letters of every script count as plain, so a path with Korean folder names stays unquoted,
  // while a blank or "%" sends the whole argument through quoting.
  const bool plain = std::all_of(argument.begin(), argument.end(), [](QChar c) {
    return c.isLetterOrNumber() || QStringView(u"/._-+,@").contains(c);
  });
  return plain ? argument : DesktopExecQuote(argument);
}

// The extension comes with its dot, which mid(1) drops: ".ABC" gives the prefix followed by "abc".
QString OwnMimeType(const QString& ext) { return QString::fromUtf16(kOwnMimeTypePrefix) + ext.mid(1).toLower(); }

// Icon themes name a type's icon with "-" in place of "/": "application/zip" becomes
// "application-zip".
QString MimeIconName(const QString& mimeType) {
  QString name = mimeType;
  return name.replace(u'/', u'-');
}

QString& AppIconsFolderOverride() {
  static QString folder;
  return folder;
}

std::function<void()>& ChangeNotice() {
  static std::function<void()> notice;
  return notice;
}

QString OwnTypeIconsFolder(const QString& dataFolder) {
  return dataFolder + QStringLiteral("/icons/hicolor/48x48/mimetypes/");
}

QString OwnTypesPackage(const QString& dataFolder) { return dataFolder + QStringLiteral("/mime/packages/mofra.xml"); }

}  // namespace

bool FileHolds(const QString& Path, const QByteArray& Data) {
  QFile file(Path);
  // The size is compared first, so a file of another length is not read at all.
  return file.open(QIODevice::ReadOnly) && file.size() == Data.size() && file.readAll() == Data;
}

QString UserDataFolder() { return Platform::UserBaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")); }
QString UserConfigFolder() { return Platform::UserBaseFolder("XDG_CONFIG_HOME", QStringLiteral(".config")); }
QString UserApplicationsFolder() { return UserDataFolder() + QStringLiteral("/applications/"); }
QString UserMimeFolder() { return UserDataFolder() + QStringLiteral("/mime/"); }
QString UserProgramDataFolder() { return UserDataFolder() + QStringLiteral("/Mofra/"); }
QString MarkedFolderIconsPath() { return UserProgramDataFolder() + QStringLiteral("MfIcons"); }
QString UserAutostartFolder() { return UserConfigFolder() + QStringLiteral("/autostart/"); }

// Takes the first type the system's database has for the extension, provided one of its patterns
// is exactly "*" plus that extension; a match through another pattern is passed over. Without such
// a type the name is built from our own prefix, so a caller gets a usable name either way and can
// tell the two cases apart with IsOwnMimeType.
QString DesktopMimeType(const QString& Ext) {
  const QString glob = u'*' + Ext.toLower();
  const QMimeDatabase database;
  for (const QMimeType& type : database.mimeTypesForFileName(QStringLiteral("file") + Ext.toLower())) {
    if (type.globPatterns().contains(glob, Qt::CaseInsensitive)) return type.name();
  }
  return OwnMimeType(Ext);
}

bool IsOwnMimeType(const QString& MimeType) {
  return MimeType.startsWith(QString::fromUtf16(kOwnMimeTypePrefix));
}

QString AppIconsFolder() {
  if (!AppIconsFolderOverride().isEmpty()) return AppIconsFolderOverride();
  return GetModulePath() + QStringLiteral("AppIcons/");
}

void SetAppIconsFolder(const QString& Folder) { AppIconsFolderOverride() = Folder; }

// Program and arguments are quoted one by one before being joined with blanks, so a blank inside a
// path does not split it into two arguments.
bool WriteAutostartEntry(const QString& FileName, const QString& Caption, const QString& Program,
                         const QStringList& Arguments) {
  QStringList command{ExecArgument(Program)};
  for (const QString& argument : Arguments) command << ExecArgument(argument);
  QString text;
  QTextStream out(&text);
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << Caption << "\n"
      << "Exec=" << command.join(u' ') << "\n"
      << "Terminal=false\n"
      << "NoDisplay=true\n";
  out.flush();
  return WriteWholeFile(UserAutostartFolder() + FileName, text.toUtf8());
}

void RemoveAutostartEntry(const QString& FileName) { QFile::remove(UserAutostartFolder() + FileName); }

QString DesktopEntryText(const QString& Program, const QStringList& MimeTypes) {
  QString text;
  QTextStream out(&text);
  // TryExec is a plain string value and gets only the string escapes, while Exec follows the
  // command line rules and is quoted. The "%f" is added after the quoting, because there its "%"
  // would be doubled and the opened file would no longer be passed.
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << ProductName << "\n"
      << "Icon=package-x-generic\n"
      << "TryExec=" << DesktopStringValue(Program) << "\n"
      << "Exec=" << ExecArgument(Program) << " %f\n"
      << "Terminal=false\n"
      << "NoDisplay=false\n"
      << "Categories=Utility;Archiving;Compression;\n";
  if (!MimeTypes.isEmpty()) out << "MimeType=" << MimeTypes.join(u';') << ";\n";
  out.flush();
  return text;
}

void WriteDesktopEntry(const QString& Program, const QStringList& MimeTypes) {
  const QString path = UserApplicationsFolder() + QString::fromUtf16(kDesktopFileId);
  // No types means no association is left, so the launcher goes away as a whole.
  if (MimeTypes.isEmpty()) {
    QFile::remove(path);
    return;
  }
  // Rewriting the same text would make the launcher newer than mimeinfo.cache and cause a needless
  // rebuild.
  WriteFileIfChanged(path, DesktopEntryText(Program, MimeTypes).toUtf8());
}

QString DesktopExecQuote(const QString& Argument) {
  QString quoted;
  for (const QChar c : Argument) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  // Has to follow the loop, because the backslashes added there need doubling too: a$b becomes
  // a\$b and then a\\$b, and a single backslash ends up as four.
  quoted.replace(u'\\', u"\\\\"_qs);
  quoted.replace(u'%', u"%%"_qs);
  return u'"' + quoted + u'"';
}

QString DesktopStringValue(const QString& Text) {
  QString value;
  for (QChar c : Text) {
    // A blank needs its escape only at the start, where a reader would strip it: two leading
    // blanks become "\s" and an ordinary blank.
    if (c == u'\\')
      value += QStringLiteral("\\\\");
    else if (c == u'\n')
      value += QStringLiteral("\\n");
    else if (c == u'\t')
      value += QStringLiteral("\\t");
    else if (c == u'\r')
      value += QStringLiteral("\\r");
    else if (c == u' ' && value.isEmpty())
      value += QStringLiteral("\\s");
    else
      value += c;
  }
  return value;
}

// Exts and IconNumbers run in parallel. The package is replaced as a whole on each call, so a type
// of ours that is not in Exts drops out of it.
void WriteOwnMimeTypes(const QString& DataFolder, const QStringList& Exts, const QStringList& IconNumbers) {
  QString xml;
  QTextStream out(&xml);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  const QString iconsFolder = OwnTypeIconsFolder(DataFolder);
  for (qsizetype i = 0; i < Exts.size(); ++i) {
    const QString type = DesktopMimeType(Exts[i]);
    // The system already describes this extension, so it keeps its own type and icon.
    if (!IsOwnMimeType(type)) continue;
    out << "  <mime-type type=\"" << type << "\">\n"
        << "    <comment>" << ProductName << ' ' << Exts[i].mid(1).toUpper() << " archive</comment>\n"
        << "    <glob pattern=\"*" << Exts[i].toLower() << "\"/>\n"
        << "    <icon name=\"" << MimeIconName(type) << "\"/>\n"
        << "  </mime-type>\n";
    // Number 7 gives "B07.png"; a missing or non-numeric entry counts as 0 and gives "B00.png".
    // Without a readable picture the type is still declared, just with no icon file copied.
    QFile icon(AppIconsFolder() + QStringLiteral("B%1.png").arg(IconNumbers.value(i).toInt(), 2, 10, QLatin1Char('0')));
    if (icon.open(QIODevice::ReadOnly)) {
      QDir().mkpath(iconsFolder);
      WriteFileIfChanged(iconsFolder + MimeIconName(type) + QStringLiteral(".png"), icon.readAll());
    }
  }
  out << "</mime-info>\n";
  out.flush();
  WriteFileIfChanged(OwnTypesPackage(DataFolder), xml.toUtf8());
}

// Icon names are worked out from the extensions again, so Exts should cover those the types were
// written with. Types owned by the system are left alone.
void RemoveOwnMimeTypes(const QStringList& Exts) {
  QFile::remove(OwnTypesPackage(UserDataFolder()));
  for (const QString& ext : Exts) {
    const QString type = DesktopMimeType(ext);
    if (IsOwnMimeType(type))
      QFile::remove(OwnTypeIconsFolder(UserDataFolder()) + MimeIconName(type) + QStringLiteral(".png"));
  }
}

// Does nothing when no packages folder exists or the database is newer than everything in it,
// which spares starting the external tool.
void ResetIconCache() {
  const QString mimeFolder = UserMimeFolder();
  if (QFileInfo::exists(mimeFolder + QStringLiteral("packages")) && !MimeDatabaseIsCurrent(mimeFolder))
    RunDesktopTool(QStringLiteral("update-mime-database"), {mimeFolder});
}

void NotifyAssociationsChanged() {
  // An installed notice replaces the rebuilding entirely; neither database tool is run then.
  if (ChangeNotice()) {
    ChangeNotice()();
    return;
  }
  ResetIconCache();  // our own types and their icons may be new
  const QString applications = UserApplicationsFolder();
  if (QFileInfo::exists(applications) && !DesktopDatabaseIsCurrent(applications))
    RunDesktopTool(QStringLiteral("update-desktop-database"), {applications});
}

// An empty function brings back the default rebuilding.
void SetAssociationChangeNotice(std::function<void()> Notice) { ChangeNotice() = std::move(Notice); }
