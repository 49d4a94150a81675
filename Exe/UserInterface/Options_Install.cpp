/*
 * Swaps a staged menu library into place and registers it, or leaves the work for the next logon.
 * InstallExplorerMenu sets the order: leftovers are deleted, icons copied, the staged file
 * renamed, then the library registered. A failed swap gets one round of delete retries and a
 * second swap before the autostart entry is written. Library paths start from ProgramFolder, and
 * the hooks are looked up at each use, so a replaced hook affects the very next step.
 */
#include "Exe/UserInterface/Options_Install.h"

#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Platform/ComObjects.h"
#include "Platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

namespace {

const QString kNotInstalled = QStringLiteral("탐색기 메뉴를 설치할 수 없습니다.");
const QString kInstalledAtNextLogon = QStringLiteral("\n\n시스템을 재부팅하면 탐색기 메뉴가 설치됩니다.");

constexpr uint32_t kRetryInterval = 50;
constexpr uint32_t kRetryPeriod = 500;

QString ProgramFolder() {
  const QString& folder = InstallerHooks().ProgramFolder;
  return folder.isEmpty() ? GetModulePath() : folder;
}

QString StagingLibraryPath() { return ProgramFolder() + QStringLiteral("libMenuTemp.so"); }

void SleepFor(uint32_t milliseconds) {
  if (InstallerHooks().Sleep)
    InstallerHooks().Sleep(milliseconds);
  else
    QThread::msleep(milliseconds);
}

// The install cannot be finished now: the silent mode is to run at the next
// logon, and the message promises that only when the entry was written.
void DeferInstall(bool silent) {
  const bool scheduled = AddRunOnceSetup();
  if (!silent) ShowSetupMessage(scheduled ? kNotInstalled + kInstalledAtNextLogon : kNotInstalled);
}

}  // namespace

TInstallerHooks& InstallerHooks() {
  // Built on the first call and shared from then on; callers get a reference, so what they assign
  // stays in force for later calls.
  static TInstallerHooks hooks;
  return hooks;
}

void InstallExplorerMenu(bool Silent) {
  DeleteObsoleteFiles();
  const QString path = GetMenuDllPath();
  // Runs before the swap, so the icons are in place even when the library has to wait for the next
  // logon.
  InstallIconLibrary();
  // A loaded library may be replaced on this system, so a failed swap means
  // the folder's rights or a vanished file: a short retry, then the next logon.
  if (ReplaceMenuDll(path) || (RetryDeleteFile(path) && ReplaceMenuDll(path))) {
    RegisterExplorerMenu();
    return;
  }
  DeferInstall(Silent);
}

void DeleteObsoleteFiles() {
  for (const char* name : {"SetupMenu.exe", "UnRar3.dll"}) {
    const QString path = ProgramFolder() + QLatin1String(name);
    // The result is not checked: a leftover that cannot be deleted does not stop the install.
    if (QFileInfo::exists(path)) ForceDeleteFile(path);
  }
}

QString GetMenuDllPath() { return ProgramFolder() + QStringLiteral("libMenu.so"); }

void InstallIconLibrary() {
  const QDir source(ProgramFolder() + QStringLiteral("MfIcons"));
  if (!source.exists()) return;
  const QString target = MarkedFolderIconsPath() + QLatin1Char('/');
  QDir().mkpath(target);
  // The delivered library stays: every user of the program installs it. A
  // file installed already as delivered is left alone.
  for (const QString& name : source.entryList(QDir::Files)) {
    QFile delivered(source.filePath(name));
    if (delivered.open(QIODevice::ReadOnly) && FileHolds(target + name, delivered.readAll())) continue;
    // QFile::copy refuses to overwrite, so a differing copy has to be removed first.
    if (QFileInfo::exists(target + name)) ForceDeleteFile(target + name);
    QFile::copy(source.filePath(name), target + name);
  }
}

bool ReplaceMenuDll(const QString& MenuDllPath) {
  const QString staging = StagingLibraryPath();
  // Nothing staged counts as success, so a repeated install still goes on to register the library
  // already there.
  if (!QFileInfo::exists(staging)) return true;
  // exists() follows links and is false for one whose target is gone; isSymLink catches that case.
  if (QFileInfo(MenuDllPath).exists() || QFileInfo(MenuDllPath).isSymLink()) {
    if (!ForceDeleteFile(MenuDllPath)) return false;
  }
  return std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(MenuDllPath).constData()) == 0;
}

void RegisterExplorerMenu() {
  // Registration comes first so that the refreshes after it find the new entries.
  CallDllRegisterServer();
  ResetIconCache();
  NotifyAssociationsChanged();
}

void CallDllRegisterServer() {
  QLibrary library(GetMenuDllPath());
  if (!library.load()) return;
  using TDllRegisterServer = HRESULT (*)();
  if (auto registerServer = reinterpret_cast<TDllRegisterServer>(library.resolve("DllRegisterServer")))
    registerServer();
  // The resolved function is usable only while the library is loaded, so unloading comes last.
  library.unload();
}

bool RetryDeleteFile(const QString& FileName) {
  const uint32_t start = Platform::TickCount();
  // The time is checked before each sleep, so a try may still begin its wait at 500 ms and end
  // near 550: about ten tries in all.
  while (Platform::TickCount() - start <= kRetryPeriod) {
    SleepFor(kRetryInterval);
    if (ForceDeleteFile(FileName)) return true;
  }
  return false;
}

bool ForceDeleteFile(const QString& FileName) {
  Platform::ApplyAttributes(QFile::encodeName(FileName).toStdString(), Platform::kAttrArchive);
  return QFile::remove(FileName);
}

bool AddRunOnceSetup() {
  return WriteAutostartEntry(QString::fromUtf16(kRunOnceEntryName), ProductName + QStringLiteral(" 설치"),
                             ProgramFolder() + ProductName, {QStringLiteral("installconfigauto")});
}

void RemoveRunOnceSetup() { RemoveAutostartEntry(QString::fromUtf16(kRunOnceEntryName)); }

void ShowSetupMessage(const QString& Text) {
  if (InstallerHooks().ShowMessage) {
    InstallerHooks().ShowMessage(Text);
    return;
  }
  QMessageBox::information(nullptr, ProductName + QStringLiteral(" 설치"), Text);
}
