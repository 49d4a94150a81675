#include "Exe/Archive/DesktopIntegration.h"

#include "Exe/Archive/MFCommonConsts.h"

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

QString EnvironmentFolder(const char* variable, const QString& fallbackBelowHome) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty()) return value;
  return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

QString UserDataFolder() { return EnvironmentFolder("XDG_DATA_HOME", QStringLiteral(".local/share")); }
QString UserConfigFolder() { return EnvironmentFolder("XDG_CONFIG_HOME", QStringLiteral(".config")); }

// Runs a desktop tool with an argument list and waits for it; its standard
// output, or nothing when the tool is missing or fails.
std::optional<QString> RunDesktopTool(const QString& tool, const QStringList& arguments) {
  const QString program = QStandardPaths::findExecutable(tool);
  if (program.isEmpty()) return std::nullopt;
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return std::nullopt;
  return QString::fromUtf8(process.readAllStandardOutput());
}

bool WriteWholeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(data);
  return file.commit();
}

// One argument of an Exec line. A plain path stands as it is (xdg-mime reads
// the program as the line's first word); one with blanks or reserved
// characters is quoted, those characters escaped inside the quotes and "\"
// doubled once more for the string value itself. "%" is doubled as the field
// codes want.
QString ExecArgument(const QString& argument) {
  const bool plain = std::all_of(argument.begin(), argument.end(), [](QChar c) {
    return c.isLetterOrNumber() || QStringView(u"/._-+,@").contains(c);
  });
  if (plain) return argument;
  QString quoted;
  for (QChar c : argument) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    if (c == u'%') quoted += u'%';
    quoted += c;
  }
  quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  return u'"' + quoted + u'"';
}

QString OwnMimeType(const QString& ext) { return QString::fromUtf16(kOwnMimeTypePrefix) + ext.mid(1).toLower(); }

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

const QString kDefaultsGroup = QStringLiteral("[Default Applications]");

}  // namespace

QString UserApplicationsFolder() { return UserDataFolder() + QStringLiteral("/applications/"); }
QString UserMimeFolder() { return UserDataFolder() + QStringLiteral("/mime/"); }
QString UserProgramDataFolder() { return UserDataFolder() + QStringLiteral("/Mofra/"); }
QString MarkedFolderIconsPath() { return UserProgramDataFolder() + QStringLiteral("MfIcons.rcc"); }
QString UserAutostartFolder() { return UserConfigFolder() + QStringLiteral("/autostart/"); }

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

void WriteDesktopEntry(const QString& Program, const QStringList& MimeTypes) {
  const QString path = UserApplicationsFolder() + QString::fromUtf16(kDesktopFileId);
  if (MimeTypes.isEmpty()) {
    QFile::remove(path);
    return;
  }
  QString text;
  QTextStream out(&text);
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << ProductName << "\n"
      << "Exec=" << ExecArgument(Program) << " %f\n"
      << "Terminal=false\n"
      << "NoDisplay=false\n"
      << "Categories=Utility;Archiving;Compression;\n"
      << "MimeType=" << MimeTypes.join(u';') << ";\n";
  out.flush();
  WriteWholeFile(path, text.toUtf8());
}

QString QueryDefaultApplication(const QString& MimeType) {
  return RunDesktopTool(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), MimeType})
      .value_or(QString())
      .trimmed();
}

void SetDefaultApplication(const QString& DesktopId, const QString& MimeType) {
  RunDesktopTool(QStringLiteral("xdg-mime"), {QStringLiteral("default"), DesktopId, MimeType});
}

// mimeapps.list keeps "type=id;id;" lines per group; only our id leaves the
// type's line in the defaults group, and a line left empty goes.
void RemoveDefaultApplication(const QString& DesktopId, const QString& MimeType) {
  const QString path = UserConfigFolder() + QStringLiteral("/mimeapps.list");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  file.close();
  QStringList kept;
  bool inDefaults = false, changed = false;
  for (const QString& line : lines) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(u'[')) inDefaults = trimmed == kDefaultsGroup;
    const qsizetype equals = trimmed.indexOf(u'=');
    if (!inDefaults || equals <= 0 || trimmed.left(equals).trimmed() != MimeType) {
      kept << line;
      continue;
    }
    QStringList ids = trimmed.mid(equals + 1).split(u';', Qt::SkipEmptyParts);
    changed |= ids.removeAll(DesktopId) > 0;
    if (!ids.isEmpty()) kept << MimeType + u'=' + ids.join(u';') + u';';
  }
  if (changed) WriteWholeFile(path, kept.join(u'\n').toUtf8());
}

void WriteOwnMimeTypes(const QStringList& Exts, const QStringList& IconNumbers) {
  QString xml;
  QTextStream out(&xml);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  const QString iconsFolder = UserDataFolder() + QStringLiteral("/icons/hicolor/48x48/mimetypes/");
  for (qsizetype i = 0; i < Exts.size(); ++i) {
    const QString type = DesktopMimeType(Exts[i]);
    if (!IsOwnMimeType(type)) continue;
    out << "  <mime-type type=\"" << type << "\">\n"
        << "    <comment>" << ProductName << ' ' << Exts[i].mid(1).toUpper() << " archive</comment>\n"
        << "    <glob pattern=\"*" << Exts[i].toLower() << "\"/>\n"
        << "    <icon name=\"" << MimeIconName(type) << "\"/>\n"
        << "  </mime-type>\n";
    const QString icon = AppIconsFolder() + QStringLiteral("B%1.png").arg(IconNumbers.value(i).toInt(), 2, 10, QLatin1Char('0'));
    if (QFile::exists(icon)) {
      QDir().mkpath(iconsFolder);
      const QString target = iconsFolder + MimeIconName(type) + QStringLiteral(".png");
      QFile::remove(target);
      QFile::copy(icon, target);
    }
  }
  out << "</mime-info>\n";
  out.flush();
  WriteWholeFile(UserMimeFolder() + QStringLiteral("packages/mofra.xml"), xml.toUtf8());
}

void ResetIconCache() {
  const QString mimeFolder = UserMimeFolder();
  if (QFileInfo::exists(mimeFolder + QStringLiteral("packages")))
    RunDesktopTool(QStringLiteral("update-mime-database"), {mimeFolder});
}

void NotifyAssociationsChanged() {
  if (ChangeNotice()) {
    ChangeNotice()();
    return;
  }
  ResetIconCache();  // our own types and their icons may be new
  const QString applications = UserApplicationsFolder();
  if (QFileInfo::exists(applications))
    RunDesktopTool(QStringLiteral("update-desktop-database"), {applications});
}

void SetAssociationChangeNotice(std::function<void()> Notice) { ChangeNotice() = std::move(Notice); }
