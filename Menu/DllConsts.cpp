/*
 * Derives the library's paths and names from the address of its own code, so they follow wherever
 * the file was loaded from.
 */
#include "Menu/DllConsts.h"

#include "Exe/Archive/DesktopIntegration.h"

#include <QFileInfo>

#include <dlfcn.h>

QString LibraryFilePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryFilePath), &info) == 0 || !info.dli_fname) return QString();
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

QString LibraryFolder() {
  const QString path = LibraryFilePath();
  // With no slash lastIndexOf gives -1, so an empty path yields an empty folder.
  return path.left(path.lastIndexOf(u'/') + 1);
}

QString LibraryBaseName() {
  // Just the last extension goes: "libMenu.so" becomes "libMenu", then "Menu".
  QString name = QFileInfo(LibraryFilePath()).completeBaseName();
  if (name.startsWith(u"lib")) name.remove(0, 3);
  return name;
}

QString MainProgramPath() { return LibraryFolder() + u"Mofra"_qs; }

QString& FolderIconLibraryPath() {
  static QString path;
  return path;
}

void LocateFolderIconLibrary() {
  // The copy the install run made for this user, else the one delivered
  // beside the library.
  const QString installed = MarkedFolderIconsPath();
  FolderIconLibraryPath() =
      QFileInfo::exists(installed + u"/MfIcons.ini"_qs) ? installed : LibraryFolder() + u"MfIcons"_qs;
}
