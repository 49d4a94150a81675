// The extension's own registry routines beside the shared text routines
// (Exe/Archive/WideReg.h): a write that answers whether it was stored, for
// the class keys that must not be skipped, and the key removals that
// unregistration needs. Keys lie below the classes root.
#pragma once

#include "Exe/Archive/WideReg.h"

#include <QString>

// The root of every key the extension registers.
inline constexpr Platform::RegistryRoot HKCR = Platform::RegistryRoot::ClassesRoot;

// Creates SubKey when missing and sets the value; false when it was not stored.
bool WriteRegStringChecked(const QString& SubKey, const QString& ValueName, const QString& Value);
// The value's text; empty when the key or value is missing.
QString ReadClassesRootString(const QString& SubKey, const QString& ValueName);
// Removes a key with all its sub-keys; a missing key is no error.
void DeleteRegKeyTree(const QString& SubKey);
// Removes a key only when it has no sub-keys; a missing key is no error.
void RegDeleteKey(const QString& SubKey);
