// Registry routines of the extension over the registry stand-in: text values
// written and read as the association code does, plus the key removals that
// registration needs. The root is the classes root unless said otherwise.
#pragma once

#include "Platform/Registry.h"

#include <QString>

// Creates SubKey when missing and sets the value; a key that cannot be made
// is skipped without a word.
void WriteRegString(const QString& SubKey, const QString& ValueName, const QString& Value,
                    Platform::RegistryRoot Root = Platform::RegistryRoot::ClassesRoot);
// The same, answering whether the value was stored.
bool WriteRegStringChecked(const QString& SubKey, const QString& ValueName, const QString& Value,
                           Platform::RegistryRoot Root = Platform::RegistryRoot::ClassesRoot);
// The value, or empty when the key or value is missing or the text with its
// terminating null would take more than 100 bytes (more than 49 characters).
QString ReadRegString(const QString& SubKey, const QString& ValueName,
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
