// Puts a newly delivered file-manager extension into service. A setup leaves
// the new library beside the program as "libMenuTemp.so" and starts the
// program with "installconfig" (or "installconfigauto" when unattended): the
// staging file takes the name "libMenu.so", the library registers itself
// (its keys and the file managers' action files), and the marked folders'
// icon set is copied into the user's data folder. When the swap cannot be
// done, the install is left to an autostart entry that runs the silent mode
// at the next logon. The user's file manager is never stopped: it loads the
// new library for the next menu it builds.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// What the installer reaches outside itself; tests put their own in place.
struct TInstallerHooks {
  // The folder of libMenu.so and the icon set, ending with "/"; empty: the
  // running program's folder.
  QString ProgramFolder;
  // Empty: the thread sleeps.
  std::function<void(uint32_t Milliseconds)> Sleep;
  // Empty: an information box captioned "Mofra 설치".
  std::function<void(const QString& Text)> ShowMessage;
};
TInstallerHooks& InstallerHooks();

// The name of the autostart entry that runs the silent install once.
inline constexpr char16_t kRunOnceEntryName[] = u"mofra-menusetup.desktop";

// The whole installation; Silent shows no message.
void InstallExplorerMenu(bool Silent);

// Deletes the files that earlier versions left in the program folder.
void DeleteObsoleteFiles();
// The program folder followed by "libMenu.so".
QString GetMenuDllPath();
// Copies the files of the program folder's icon library "MfIcons" into
// MarkedFolderIconsPath(), replacing read-only copies there (one that holds
// the delivered bytes already stays as it is); nothing when
// the library is not delivered.
void InstallIconLibrary();
// Gives the staging library the name MenuDllPath, the old library removed
// first; true when there was nothing to swap or the new library is in place.
bool ReplaceMenuDll(const QString& MenuDllPath);
// CallDllRegisterServer, then the desktop's icon and association caches.
void RegisterExplorerMenu();
// Loads libMenu.so by its path and calls its DllRegisterServer; a library
// that cannot be loaded or lacks the export is skipped.
void CallDllRegisterServer();
// Tries ForceDeleteFile every 50 ms, the first try after 50 ms, for 500 ms;
// true on the first success.
bool RetryDeleteFile(const QString& FileName);
// Makes the file writable for its owner and deletes it; true when deleted.
bool ForceDeleteFile(const QString& FileName);
// Writes the autostart entry that starts "installconfigauto" at the next
// logon; true when it was written.
bool AddRunOnceSetup();
// Removes that entry (the run it started is under way).
void RemoveRunOnceSetup();
void ShowSetupMessage(const QString& Text);
