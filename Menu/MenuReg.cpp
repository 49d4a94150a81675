/*
 * Reads, writes and removes registry keys and values, all under HKCR.
 */
#include "Menu/MenuReg.h"

using Platform::RegistryKey;

bool WriteRegStringChecked(const QString& SubKey, const QString& ValueName, const QString& Value) {
  RegistryKey key(HKCR, SubKey, true);
  return key.WriteString(ValueName, Value);
}

QString ReadClassesRootString(const QString& SubKey, const QString& ValueName) {
  QString value;
  ReadRegString(SubKey, ValueName, HKCR, value);
  return value;
}

void DeleteRegKeyTree(const QString& SubKey) { Platform::DeleteRegistryKey(HKCR, SubKey); }

// DeleteRegistryKey is the same call that DeleteRegKeyTree uses for a whole tree, so the check for
// sub-keys must come first.
void RegDeleteKey(const QString& SubKey) {
  const RegistryKey key(HKCR, SubKey);
  if (key.Exists() && key.SubKeyNames().isEmpty()) Platform::DeleteRegistryKey(HKCR, SubKey);
}
