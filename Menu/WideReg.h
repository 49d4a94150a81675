// Registry routines of the extension over the registry stand-in: the text
// values of the program's own routines (WriteRegString, ReadRegString), plus
// the checked write and the key removals that registration needs. The root
// is the classes root unless said otherwise.
#pragma once

#include "Exe/Archive/WideReg.h"
#include "Platform/Registry.h"

#include <QString>

// WriteRegString, answering whether the value was stored.
bool WriteRegStringChecked(const QString& SubKey, const QString& ValueName, const QString& Value,
                           Platform::RegistryRoot Root = Platform::RegistryRoot::ClassesRoot);
// Removes a key with all its sub-keys; a missing key is no error.
void DeleteRegKeyTree(const QString& SubKey, Platform::RegistryRoot Root = Platform::RegistryRoot::ClassesRoot);
// Removes a key only when it has no sub-keys; a missing key is no error.
void RegDeleteKey(const QString& SubKey, Platform::RegistryRoot Root = Platform::RegistryRoot::ClassesRoot);
// Removes one value; a missing value is no error.
void DeleteRegValue(const QString& SubKey, const QString& ValueName,
                    Platform::RegistryRoot Root = Platform::RegistryRoot::ClassesRoot);
// The number of sub-keys of a key (0 when it is missing).
int RegKeySubKeyCount(const QString& SubKey, Platform::RegistryRoot Root = Platform::RegistryRoot::ClassesRoot);
