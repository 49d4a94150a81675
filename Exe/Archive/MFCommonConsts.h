// Product name and version, the program folder and the icon library beside it.
#pragma once

#include <QString>

// Shown in window captions and application titles.
extern const QString ProductName;     // "Mofra"
extern const QString ProductVersion;  // "4"

// The program folder followed by the icon library's file name; the library
// holds one icon per archive type, numbered as in ExtInfos. Empty until
// InitializeCommonConsts has run.
extern QString AppIconsPath;

// The folder of the running program's file, with a trailing "/". Taken from the
// application object when one exists, otherwise from /proc/self/exe; empty when
// neither answers. The full path is kept whatever its length.
QString GetModulePath();

// Sets AppIconsPath; called once at start-up, before any handler registers.
void InitializeCommonConsts();
