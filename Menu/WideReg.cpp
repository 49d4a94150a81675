/*
 * Reads, writes and removes registry text values and keys for the extension. Only the write path
 * asks for the key to be created; the value removal and the count open it as it is and test that
 * it exists.
 */
#include "Menu/WideReg.h"

using Platform::RegistryKey;
using Platform::RegistryRoot;

namespace {

// The data limit of a read, in bytes of UTF-16 with the terminating null.
constexpr qsizetype kReadLimitBytes = 100;

}  // namespace

void WriteRegString(const QString& SubKey, const QString& ValueName, const QString& Value, RegistryRoot Root) {
  WriteRegStringChecked(SubKey, ValueName, Value, Root);
}

bool WriteRegStringChecked(const QString& SubKey, const QString& ValueName, const QString& Value, RegistryRoot Root) {
  RegistryKey key(Root, SubKey, true);
  return key.WriteString(ValueName, Value);
}

QString ReadRegString(const QString& SubKey, const QString& ValueName, RegistryRoot Root) {
  const std::optional<QString> value = Platform::ReadRegistryValue(Root, SubKey, ValueName);
  // Each character takes two bytes and the null two more: 49 characters make (49 + 1) * 2 = 100
  // and pass, 50 make 102 and read as empty.
  if (!value || (value->size() + 1) * 2 > kReadLimitBytes) return QString();
  const qsizetype nul = value->indexOf(QChar(u'\0'));
  return nul < 0 ? *value : value->left(nul);
}

void DeleteRegKeyTree(const QString& SubKey, RegistryRoot Root) { Platform::DeleteRegistryKey(Root, SubKey); }

void RegDeleteKey(const QString& SubKey, RegistryRoot Root) {
  // A missing key also counts 0, so the removal is still called for it.
  if (RegKeySubKeyCount(SubKey, Root) == 0) Platform::DeleteRegistryKey(Root, SubKey);
}

void DeleteRegValue(const QString& SubKey, const QString& ValueName, RegistryRoot Root) {
  RegistryKey key(Root, SubKey);
  if (key.Exists()) key.DeleteValue(ValueName);
}

int RegKeySubKeyCount(const QString& SubKey, RegistryRoot Root) {
  const RegistryKey key(Root, SubKey);
  return key.Exists() ? static_cast<int>(key.SubKeyNames().size()) : 0;
}
