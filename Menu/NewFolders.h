// New folders and marked folders. A marked folder shows one of the icons of
// the program's folder-icon library and a description: its "Desktop.ini"
// names them, and the icon is also set where the file managers here read a
// folder's icon (the "metadata::custom-icon" attribute through gio, read by
// GNOME Files, Nemo and Caja, and "Icon=" in the folder's ".directory", read
// by Dolphin). After making a folder the file manager is asked to show it
// selected.
#pragma once

#include <QPoint>
#include <QString>

#include <functional>

// Where a zoom animation toward a new folder would start; (-1, -1) for none.
QPoint& AnimationStartPoint();

// "새 폴더", or "새 폴더 (n)" with the first n from 2 whose folder is not in
// Parent yet (files of that name do not count).
QString MakeNewFolderName(const QString& Parent);

// Makes Parent/Name (with missing parents) unless it exists, marks it when
// Mark, and asks the file manager to show it selected. Nothing for an empty
// Parent or Name. Failures are not reported.
void CreateFolderInExplorer(const QString& Parent, const QString& Name, bool Confirm,
                            const QString& Tip, int IconNumber, bool Mark);

// Writes the folder's "Desktop.ini" (UTF-16LE with its mark, CR LF, five
// lines), replacing an old one, and sets the icon for the file managers. The
// folder's permissions stay as they are. A symlink standing under either
// file's name is replaced by a file of the folder's own; what it leads to is
// neither read nor written.
void WriteDesktopIni(const QString& FolderPath, const QString& Tip, int IconNumber, bool Confirm);
// The bytes WriteDesktopIni writes.
QByteArray DesktopIniBytes(const QString& Tip, int IconNumber, bool Confirm);
// True when the "IconFile" of the ini file's ".ShellClassInfo" section names
// the folder-icon library: its last part is "MfIcons" in any case, wherever it
// lies. A symlink is never a mark.
bool IsMarkedFolderIni(const QString& IniPath);

// The picture of icon n of the library ("FOLDERnn.png").
QString FolderIconFile(int IconNumber);

// Sets "Icon=" in the "[Desktop Entry]" group of a ".directory" file,
// keeping every other line of a regular file there; makes the file when
// missing. The file is replaced by a rename, never written through a link.
bool MergeDirectoryIcon(const QString& DirectoryFile, const QString& Icon);

// Puts a new file with the bytes under the name by a rename: whatever stood
// there, a symlink included, is replaced, never written through. False, and
// the old file left as it was, when a step fails.
bool ReplaceFile(const QString& Path, const QByteArray& Bytes);

// Lets the thread's pending events run; a quit request stays pending.
void PumpPendingMessages();

// How a new folder is shown selected in the file manager; tests put a
// recorder here. An empty function uses the desktop's file-manager service.
void SetFolderRevealer(std::function<void(const QString&)> Revealer);
