// Text values of any registry root, for the places where the settings store
// does not fit: the file associations below the classes root and the tests
// for them. Both routines are silent: a failed write leaves the registry as it
// was, a failed read gives the empty text ("not set").
#pragma once

#include "Platform/Registry.h"

#include <QString>

// Creates SubKey when missing and writes ValueName (the empty name is the
// key's default value). Nothing happens when the key cannot be written.
void WriteRegString(const QString& SubKey, const QString& ValueName, const QString& Value,
                    Platform::RegistryRoot RootKey = Platform::RegistryRoot::ClassesRoot);

// Value := the text of ValueName, whole whatever its length; empty when the
// key or the value is missing or cannot be read.
void ReadRegString(const QString& SubKey, const QString& ValueName, Platform::RegistryRoot RootKey, QString& Value);
// The same text as a result.
QString ReadRegString(const QString& SubKey, const QString& ValueName,
                      Platform::RegistryRoot RootKey = Platform::RegistryRoot::ClassesRoot);
