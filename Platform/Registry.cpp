#include "Platform/Registry.h"

#include "Platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace Platform {
namespace {

// QSettings treats "/" and "\" in key names as group separators and lets
// "%" through its own escaping, so names are escaped before they reach it:
// "%" -> "%25", "/" -> "%2F", "\" -> "%5C". An escaped name therefore never
// holds a "%" that is not followed by two hex digits, which leaves room for
// the two reserved names below.
const QString kDefaultValueName = QStringLiteral("%@");  // the nameless value of a key
const QString kKeyMarker = QStringLiteral("%%");         // keeps an empty key in the file

QString EscapeName(const QString& name) {
  if (name.isEmpty()) return kDefaultValueName;
  QString out;
  out.reserve(name.size());
  for (QChar c : name) {
    if (c == u'%')
      out += QStringLiteral("%25");
    else if (c == u'/')
      out += QStringLiteral("%2F");
    else if (c == u'\\')
      out += QStringLiteral("%5C");
    else
      out += c;
  }
  return out;
}

int HexValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  return -1;
}

QString UnescapeName(const QString& stored) {
  if (stored == kDefaultValueName) return QString();
  QString out;
  out.reserve(stored.size());
  for (qsizetype i = 0; i < stored.size(); ++i) {
    if (stored[i] == u'%' && i + 2 < stored.size()) {
      const int high = HexValue(stored[i + 1]);
      const int low = HexValue(stored[i + 2]);
      if (high >= 0 && low >= 0) {
        out += QChar(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += stored[i];
  }
  return out;
}

QString RootFileName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::CurrentUser:
      return QStringLiteral("HKCU.ini");
    case RegistryRoot::LocalMachine:
      return QStringLiteral("HKLM.ini");
    case RegistryRoot::ClassesRoot:
      return QStringLiteral("HKCR.ini");
  }
  return QStringLiteral("HKCU.ini");
}

QStringList SplitKeyPath(const QString& keyPath) {
  return keyPath.split(u'\\', Qt::SkipEmptyParts);
}

// The stored (escaped) name in `candidates` that matches `name` without
// case, preferring an exact match; empty when there is none.
QString FindStoredName(const QStringList& candidates, const QString& name) {
  const QString escaped = EscapeName(name);
  if (candidates.contains(escaped)) return escaped;
  for (const QString& stored : candidates) {
    if (stored == kKeyMarker) continue;
    if (UnescapeName(stored).compare(name, Qt::CaseInsensitive) == 0) return stored;
  }
  return QString();
}

// Where a key path lands in the file. `group` is the QSettings group path of
// the part that exists; `missing` the parts (as asked) that do not.
struct ResolvedKey {
  QString group;
  QString displayPath;
  QStringList missing;
  bool exists() const { return missing.isEmpty(); }
};

// The files a batch of this thread holds open, one per root, and the keys
// resolved in them since this thread last wrote.
struct TBatchFiles {
  int Depth = 0;
  std::map<RegistryRoot, std::unique_ptr<QSettings>> Open;
  std::map<std::pair<const QSettings*, QString>, ResolvedKey> Resolved;
};

TBatchFiles& BatchFiles() {
  thread_local TBatchFiles files;
  return files;
}

ResolvedKey ResolveInFile(QSettings& settings, const QString& keyPath) {
  ResolvedKey key;
  const QStringList parts = SplitKeyPath(keyPath);
  QStringList groups, display;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    settings.beginGroup(groups.join(u'/'));
    const QString stored = FindStoredName(settings.childGroups(), parts[i]);
    settings.endGroup();
    if (stored.isEmpty()) {
      key.missing = parts.mid(i);
      break;
    }
    groups << stored;
    display << UnescapeName(stored);
  }
  key.group = groups.join(u'/');
  key.displayPath = (display + key.missing).join(u'\\');
  return key;
}

// Walking the groups without case is most of a read: within a batch a key is
// walked once until this thread writes.
ResolvedKey Resolve(QSettings& settings, const QString& keyPath) {
  TBatchFiles& batch = BatchFiles();
  if (batch.Depth == 0) return ResolveInFile(settings, keyPath);
  const auto known = batch.Resolved.try_emplace({&settings, keyPath});
  if (known.second) known.first->second = ResolveInFile(settings, keyPath);
  return known.first->second;
}

QString ChildPath(const QString& group, const QString& child) {
  return group.isEmpty() ? child : group + u'/' + child;
}

// One QSettings per operation, so that every RegistryKey object sees what
// the others wrote at once; within a batch the batch's one, handed back
// with its groups closed when the operation ends.
std::shared_ptr<QSettings> OpenRoot(RegistryRoot root) {
  TBatchFiles& batch = BatchFiles();
  if (batch.Depth == 0) return std::make_shared<QSettings>(RegistryFilePath(root), QSettings::IniFormat);
  std::unique_ptr<QSettings>& open = batch.Open[root];
  if (!open) open = std::make_unique<QSettings>(RegistryFilePath(root), QSettings::IniFormat);
  return std::shared_ptr<QSettings>(open.get(), [](QSettings* settings) {
    while (!settings->group().isEmpty()) settings->endGroup();
  });
}

// A name beside the settings file that no other write uses, this one's own.
QByteArray NameBeside(const QByteArray& file, const char* what) {
  static int count = 0;
  return file + '.' + what + '-' + QByteArray::number(::getpid()) + '-' + QByteArray::number(++count);
}

// Whether a key read from the file names a value that group paths reach. A
// damaged or hand-edited file can hold names with an empty part ("a//b", or
// any name below a section "[]" or "[\a]"): QSettings writes such a name
// back in another form, or not at all, so it is no part of what a write must
// keep.
bool NamesAValue(const QString& key) { return !key.split(u'/').contains(QString()); }

// The file on disk holds every value of settings. It is read through a name
// of its own: a settings object of the file's name would take the values it
// has just written from memory.
bool ReadsBackWhole(QSettings& settings, const QByteArray& file) {
  const QByteArray check = NameBeside(file, "check");
  if (::link(file.constData(), check.constData()) != 0) return false;
  bool whole = false;
  {
    QSettings written(QFile::decodeName(check), QSettings::IniFormat);
    const QString group = settings.group();
    while (!settings.group().isEmpty()) settings.endGroup();
    const QStringList keys = settings.allKeys();
    whole = written.status() == QSettings::NoError &&
            std::all_of(keys.begin(), keys.end(), [&](const QString& key) {
              return !NamesAValue(key) ||
                     (written.contains(key) && written.value(key).toString() == settings.value(key).toString());
            });
    if (!group.isEmpty()) settings.beginGroup(group);
  }
  ::unlink(check.constData());
  return whole;
}

// Writes the settings to their file; false when what was written is not
// what they hold. The new file replaces the old one only once it is written,
// but a last write that fails (a full disk) is not seen there, and a file cut
// short would stand in for the whole one: a spare link to the old file is
// kept while the new one is written and read back, and it takes the file's
// place again where the new one does not hold every value. On a file system
// without links the file is written as it is.
bool SyncWhole(QSettings& settings) {
  const QByteArray file = QFile::encodeName(settings.fileName());
  // Another copy of the program's write never comes between this write and
  // its check.
  const LockOfFileAt lock(QFile::encodeName(QFileInfo(settings.fileName()).path()).toStdString());
  const QByteArray spare = NameBeside(file, "spare");
  const bool kept = ::link(file.constData(), spare.constData()) == 0;
  settings.sync();
  if (!kept) return true;
  const bool whole = settings.status() == QSettings::AccessError || ReadsBackWhole(settings, file);
  // Where nothing was written (a batch that only read a file with lines
  // that are no values), the spare and the file are one file, which a rename
  // leaves as it is, spare name and all: that name goes too.
  if (whole || ::rename(spare.constData(), file.constData()) == 0) ::unlink(spare.constData());
  return whole;
}

// Writes pending changes (outside a batch) and tells whether they reached
// the file, or the batch's copy of it. A file with lines that are no values
// (cut short, edited by hand) leaves a format error standing from its
// reading, also when the write went through: the write then replaced the
// file with one that reads clean.
bool Commit(QSettings& settings) {
  BatchFiles().Resolved.clear();
  const bool inBatch = BatchFiles().Depth > 0;
  if (!inBatch && !SyncWhole(settings)) return false;
  if (settings.status() != QSettings::FormatError) return settings.status() == QSettings::NoError;
  return inBatch || QSettings(settings.fileName(), QSettings::IniFormat).status() == QSettings::NoError;
}

bool CanWrite(QSettings& settings) {
  if (!QDir().mkpath(ConfigDirectory())) return false;
  return settings.isWritable();
}

// Makes every missing part of the key, each with its marker, and returns the
// group of the whole key.
QString CreateMissingParts(QSettings& settings, const ResolvedKey& key) {
  QString group = key.group;
  for (const QString& part : key.missing) {
    group = ChildPath(group, EscapeName(part));
    settings.setValue(ChildPath(group, kKeyMarker), QString());
  }
  return group;
}

QString VariantText(const QVariant& value) {
  // A hand-edited file may hold an unquoted list ("a, b"); keep it as text.
  if (value.metaType().id() == QMetaType::QStringList) return value.toStringList().join(u", ");
  return value.toString();
}

}  // namespace

QString HomeFolderPath() {
  const std::string home = HomeFolder();
  return home.empty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

QString UserBaseFolder(const char* variable, const QString& belowHome) {
  const QString value = qEnvironmentVariable(variable);
  if (QDir::isAbsolutePath(value)) return value;
  return HomeFolderPath() + u'/' + belowHome;
}

QString ConfigDirectory() {
  const QString own = qEnvironmentVariable("MOFRA_CONFIG_DIR");
  if (!own.isEmpty()) return own;
  return UserBaseFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Mofra");
}

QString RegistryFilePath(RegistryRoot root) { return ConfigDirectory() + u'/' + RootFileName(root); }

RegistryKey::RegistryKey(RegistryRoot root, const QString& keyPath, bool create)
    : root_(root), path_(keyPath) {
  auto settings = OpenRoot(root_);
  ResolvedKey key = Resolve(*settings, keyPath);
  if (create && !key.exists() && CanWrite(*settings)) {
    CreateMissingParts(*settings, key);
    Commit(*settings);
  }
  path_ = key.displayPath;
}

bool RegistryKey::Exists() const { return RegistryKeyExists(root_, path_); }

std::optional<QString> RegistryKey::ReadString(const QString& name) const {
  return ReadRegistryValue(root_, path_, name);
}

bool RegistryKey::WriteString(const QString& name, const QString& value) {
  return WriteStrings({{name, value}});
}

bool RegistryKey::WriteStrings(const QList<std::pair<QString, QString>>& values) {
  auto settings = OpenRoot(root_);
  if (!CanWrite(*settings)) return false;
  ResolvedKey key = Resolve(*settings, path_);
  const QString group = CreateMissingParts(*settings, key);
  path_ = key.displayPath;
  settings->beginGroup(group);
  for (const auto& [name, value] : values) {
    const QString stored = FindStoredName(settings->childKeys(), name);
    settings->setValue(stored.isEmpty() ? EscapeName(name) : stored, value);
  }
  settings->endGroup();
  return Commit(*settings);
}

bool RegistryKey::ValueExists(const QString& name) const { return ReadString(name).has_value(); }

bool RegistryKey::DeleteValue(const QString& name) {
  auto settings = OpenRoot(root_);
  ResolvedKey key = Resolve(*settings, path_);
  if (!key.exists()) return true;
  settings->beginGroup(key.group);
  const QString stored = FindStoredName(settings->childKeys(), name);
  if (stored.isEmpty()) return true;
  if (!CanWrite(*settings)) return false;
  settings->remove(stored);
  // Keep the key itself even when its last value goes.
  settings->setValue(kKeyMarker, QString());
  settings->endGroup();
  return Commit(*settings);
}

QStringList RegistryKey::ValueNames() const {
  auto settings = OpenRoot(root_);
  ResolvedKey key = Resolve(*settings, path_);
  QStringList names;
  if (!key.exists()) return names;
  settings->beginGroup(key.group);
  for (const QString& stored : settings->childKeys())
    if (stored != kKeyMarker) names << UnescapeName(stored);
  return names;
}

QList<std::pair<QString, QString>> RegistryKey::ReadValues() const {
  auto settings = OpenRoot(root_);
  ResolvedKey key = Resolve(*settings, path_);
  QList<std::pair<QString, QString>> values;
  if (!key.exists()) return values;
  settings->beginGroup(key.group);
  for (const QString& stored : settings->childKeys())
    if (stored != kKeyMarker) values.append({UnescapeName(stored), VariantText(settings->value(stored))});
  return values;
}

QStringList RegistryKey::SubKeyNames() const {
  auto settings = OpenRoot(root_);
  ResolvedKey key = Resolve(*settings, path_);
  QStringList names;
  if (!key.exists()) return names;
  settings->beginGroup(key.group);
  for (const QString& stored : settings->childGroups()) names << UnescapeName(stored);
  return names;
}

RegistryBatch::RegistryBatch() { ++BatchFiles().Depth; }

RegistryBatch::~RegistryBatch() {
  TBatchFiles& batch = BatchFiles();
  if (--batch.Depth > 0) return;
  for (auto& [root, settings] : batch.Open) SyncWhole(*settings);
  batch.Resolved.clear();
  batch.Open.clear();
}

bool RegistryKey::DeleteKey() { return DeleteRegistryKey(root_, path_); }

bool DeleteRegistryKey(RegistryRoot root, const QString& keyPath) {
  if (SplitKeyPath(keyPath).isEmpty()) return false;  // a root cannot be removed
  auto settings = OpenRoot(root);
  ResolvedKey key = Resolve(*settings, keyPath);
  if (!key.exists()) return true;
  if (!CanWrite(*settings)) return false;
  settings->remove(key.group);
  return Commit(*settings);
}

std::optional<QString> ReadRegistryValue(RegistryRoot root, const QString& keyPath, const QString& name) {
  auto settings = OpenRoot(root);
  ResolvedKey key = Resolve(*settings, keyPath);
  if (!key.exists()) return std::nullopt;
  settings->beginGroup(key.group);
  const QString stored = FindStoredName(settings->childKeys(), name);
  if (stored.isEmpty()) return std::nullopt;
  return VariantText(settings->value(stored));
}

bool RegistryKeyExists(RegistryRoot root, const QString& keyPath) {
  auto settings = OpenRoot(root);
  return Resolve(*settings, keyPath).exists();
}

}  // namespace Platform
