// The desktop's side of the program's file associations: the launcher entry
// "mofra.desktop" in the user's applications folder, MIME types of our own
// for archive extensions the shared MIME database does not know, their
// icons, and the refresh of the desktop's caches (the default application of
// each type is in Exe/Archive/MimeApps.h). Everything happens in the user's
// own folders ($XDG_DATA_HOME, $XDG_CONFIG_HOME) unless a folder is named; a
// desktop tool that is not installed is skipped.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The launcher's desktop id.
inline constexpr char16_t kDesktopFileId[] = u"mofra.desktop";
// The prefix of the MIME types of our own ("application/x-mofra-alz").
inline constexpr char16_t kOwnMimeTypePrefix[] = u"application/x-mofra-";

// The file exists and holds exactly Data.
bool FileHolds(const QString& Path, const QByteArray& Data);

// $XDG_DATA_HOME (or ~/.local/share) and $XDG_CONFIG_HOME (or ~/.config).
QString UserDataFolder();
QString UserConfigFolder();
// $XDG_DATA_HOME (or ~/.local/share) followed by "/applications/".
QString UserApplicationsFolder();
// $XDG_DATA_HOME (or ~/.local/share) followed by "/mime/".
QString UserMimeFolder();
// $XDG_DATA_HOME (or ~/.local/share) followed by "/Mofra/": the program's
// data of this user.
QString UserProgramDataFolder();
// The marked folders' icon library as installed for this user: the folder
// "MfIcons" in the program's data folder.
QString MarkedFolderIconsPath();
// $XDG_CONFIG_HOME (or ~/.config) followed by "/autostart/".
QString UserAutostartFolder();

// The MIME type a file with this extension (".zip") has on the desktop: the
// shared MIME database's type whose glob names the extension, else a type of
// our own.
QString DesktopMimeType(const QString& Ext);
bool IsOwnMimeType(const QString& MimeType);

// The folder of the generated type icons ("B01.png" ...): the program folder
// followed by "AppIcons/" unless a test named another.
QString AppIconsFolder();
void SetAppIconsFolder(const QString& Folder);

// Writes FileName in the autostart folder: an entry that starts Program with
// Arguments once the user logs on. True only when the entry was written.
bool WriteAutostartEntry(const QString& FileName, const QString& Caption, const QString& Program,
                         const QStringList& Arguments);
// Removes that entry; a missing one is no error.
void RemoveAutostartEntry(const QString& FileName);

// The launcher entry that starts Program with a file and lists MimeTypes
// (none: a launcher of the program alone).
QString DesktopEntryText(const QString& Program, const QStringList& MimeTypes);
// Writes that entry in the user's applications folder; with no types left
// the entry is removed. A file that already says the same is left alone.
void WriteDesktopEntry(const QString& Program, const QStringList& MimeTypes);
// A string value of a desktop entry (a plain path for TryExec): written as
// it is, with the entry's string escapes for "\", line breaks, tabs and a
// leading blank.
QString DesktopStringValue(const QString& Text);
// An argument quoted for an Exec line of a desktop entry: in double quotes
// with ", `, $ and \ escaped, each backslash then doubled as the entry's
// string escape requires, and each "%" doubled so that it is no field code.
QString DesktopExecQuote(const QString& Argument);
// Writes the package of our own MIME types below DataFolder ("mime/packages/
// mofra.xml": one type per extension in Exts that the shared database
// lacks) with their icons from AppIconsFolder, named by the icon numbers in
// IconNumbers ("icons/hicolor/48x48/mimetypes/"). Files that already say the
// same are left alone.
void WriteOwnMimeTypes(const QString& DataFolder, const QStringList& Exts, const QStringList& IconNumbers);
// Removes that package and those icons from the user's data folder.
void RemoveOwnMimeTypes(const QStringList& Exts);

// Brings the user's MIME database up to date with its packages (our types
// and their icons); nothing runs when it is current already.
void ResetIconCache();
// Tells the desktop that associations changed: the user's MIME database and
// the applications folder's MIME cache are rebuilt where they are out of
// date. Tests can put their own notice in its place.
void NotifyAssociationsChanged();
void SetAssociationChangeNotice(std::function<void()> Notice);
