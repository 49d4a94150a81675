#include "Menu/WideReg.h"

using Platform::RegistryKey;
using Platform::RegistryRoot;

bool WriteRegStringChecked(const QString& SubKey, const QString& ValueName, const QString& Value, RegistryRoot Root) {
  RegistryKey key(Root, SubKey, true);
  return key.WriteString(ValueName, Value);
}

void DeleteRegKeyTree(const QString& SubKey, RegistryRoot Root) { Platform::DeleteRegistryKey(Root, SubKey); }

void RegDeleteKey(const QString& SubKey, RegistryRoot Root) {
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
