// A stand-in for the system registry: one INI file per root under the user's
// config folder, written through QSettings. Key paths use "\" as the registry
// does ("Software\Mofra\4.0\Options"); key and value names are matched without
// case and written with the spelling that already exists. Every value is text.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace Platform {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// The user's home folder as HomeFolder gives it ($HOME when absolute, else the
// user database's entry), so that the settings, the trash and a typed "~"
// agree in an environment without $HOME; QDir::homePath() when neither names
// an absolute path.
QString HomeFolderPath();
// The folder a desktop base-folder variable ($XDG_CONFIG_HOME, $XDG_DATA_HOME)
// names, else belowHome in the home folder ($HOME, or the user database's
// entry when $HOME is unset or relative). A value that is no absolute path
// counts as unset, as the desktop's base-folder rules say: a relative one
// would lead elsewhere from every folder the program is started in.
QString UserBaseFolder(const char* variable, const QString& belowHome);
// $MOFRA_CONFIG_DIR when set, else $XDG_CONFIG_HOME/Mofra, else ~/.config/Mofra.
QString ConfigDirectory();
// The INI file that holds one root.
QString RegistryFilePath(RegistryRoot root);

class RegistryKey {
 public:
  // Opens a key. With create = false, a missing key gives a key for which
  // Exists() is false; reading from it gives missing values.
  RegistryKey(RegistryRoot root, const QString& keyPath, bool create = false);

  bool Exists() const;
  const QString& Path() const { return path_; }

  // A missing value gives std::nullopt; an empty one gives an empty string.
  // The empty name is the key's default (nameless) value.
  std::optional<QString> ReadString(const QString& name) const;
  // Creates the key when needed. Returns false when the file cannot be written.
  bool WriteString(const QString& name, const QString& value);
  // Writes name/value pairs in order with one rewrite of the file.
  bool WriteStrings(const QList<std::pair<QString, QString>>& values);
  bool ValueExists(const QString& name) const;
  // True when the value is gone afterwards (also when it never existed); the
  // key stays even when its last value goes.
  bool DeleteValue(const QString& name);

  QStringList ValueNames() const;
  // Every value as name/text pairs, read with one look at the file.
  QList<std::pair<QString, QString>> ReadValues() const;
  QStringList SubKeyNames() const;

  // Removes this key with its values and sub-keys; true when it is gone.
  bool DeleteKey();

 private:
  RegistryRoot root_;
  QString path_;  // as spelled in the file when the key exists, else as asked
};

// Keeps the roots' files open for the thread that makes it, while it lives:
// that thread's writes reach the files on disk once, when the outermost
// batch ends (so a run of many writes, such as a registration, costs one
// write of each file instead of one per value). Reads in the process see
// them at once, as always. Other threads write as usual meanwhile.
class RegistryBatch {
 public:
  RegistryBatch();
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
};

// Removes a key below root with everything under it; true when it is gone.
bool DeleteRegistryKey(RegistryRoot root, const QString& keyPath);
bool RegistryKeyExists(RegistryRoot root, const QString& keyPath);
// One value of a key, read with one look at the file (a RegistryKey object
// looks once when it is made and again for every read).
std::optional<QString> ReadRegistryValue(RegistryRoot root, const QString& keyPath, const QString& name);

}  // namespace Platform
