#include "Exe/Archive/WideReg.h"

void WriteRegString(const QString& SubKey, const QString& ValueName, const QString& Value,
                    Platform::RegistryRoot RootKey) {
  Platform::RegistryKey key(RootKey, SubKey);
  key.WriteString(ValueName, Value);  // a key that cannot be written stays as it was
}

// A previous association longer than some fixed buffer still reads back
// whole: a value cut short, or read as empty, would be lost when the
// association is released and the saved value written back.
QString ReadRegString(const QString& SubKey, const QString& ValueName, Platform::RegistryRoot RootKey) {
  return Platform::ReadRegistryValue(RootKey, SubKey, ValueName).value_or(QString());
}

void ReadRegString(const QString& SubKey, const QString& ValueName, Platform::RegistryRoot RootKey, QString& Value) {
  Value = ReadRegString(SubKey, ValueName, RootKey);
}
