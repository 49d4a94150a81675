// The "Mofra 메뉴" entry in the file managers' own menus: one action that runs
// "mofra-shell popup" with the selected files, which then shows the
// extension's menu at the pointer; and for each file manager with a menu of
// a folder's background one "Mofra 폴더 바닥 메뉴" entry, which runs
// "mofra-shell popup --background" with the folder shown. Written at
// registration, removed at unregistration:
//   a python extension for the GNOME file manager (both entries),
//   entries in Thunar's custom actions (merged by their ids, the user's own
//   stay),
//   desktop action files read by PCManFM-Qt and Caja, the background's for
//   the folder shown only,
//   executable Dolphin service menus, one for the selection and one for the
//   folder shown,
//   Nemo actions, likewise (the folder's shown with nothing selected).
#pragma once

#include <QString>
#include <QStringList>

// The files written, the thumbnailer entry last (Thunar's is shared with the
// user's own actions).
QStringList FileManagerActionFiles();

// Writes every file with the host at HostPath; a file that cannot be written
// is skipped.
void WriteFileManagerActions(const QString& HostPath);
// Removes our files and our Thunar action; nothing else.
void RemoveFileManagerActions();

// The thumbnailer entry through which file managers ask the host for
// archive thumbnails of the given MIME types (TryExec a plain path).
QString ThumbnailerEntryText(const QString& HostPath, const QStringList& MimeTypes);
// Writes it as "thumbnailers/mofra.thumbnailer" in the user's data folder.
void WriteThumbnailer(const QString& HostPath, const QStringList& MimeTypes);
void RemoveThumbnailer();

// The ids of our Thunar actions: the selection's menu and the background's.
inline constexpr char16_t kThunarActionId[] = u"mofra-menu";
inline constexpr char16_t kThunarBackgroundActionId[] = u"mofra-background";

// A path quoted for a command line read by shell-style word splitting.
QString ShellQuote(const QString& Path);
