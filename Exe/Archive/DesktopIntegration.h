// The desktop's side of the program's file associations: the launcher entry
// "mofra.desktop" in the user's applications folder, the default application
// of each MIME type (through xdg-mime), MIME types of our own for archive
// extensions the shared MIME database does not know, their icons, and the
// refresh of the desktop's caches. Everything happens in the user's own
// folders ($XDG_DATA_HOME, $XDG_CONFIG_HOME); a desktop tool that is not
// installed is skipped.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The launcher's desktop id.
inline constexpr char16_t kDesktopFileId[] = u"mofra.desktop";
// The prefix of the MIME types of our own ("application/x-mofra-alz").
inline constexpr char16_t kOwnMimeTypePrefix[] = u"application/x-mofra-";

// $XDG_DATA_HOME (or ~/.local/share) followed by "/applications/".
QString UserApplicationsFolder();
// $XDG_DATA_HOME (or ~/.local/share) followed by "/mime/".
QString UserMimeFolder();
// $XDG_DATA_HOME (or ~/.local/share) followed by "/Mofra/": the program's
// data of this user.
QString UserProgramDataFolder();
// The marked folders' icon set as installed for this user: the program's
// data folder followed by "MfIcons.rcc".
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

// Writes the launcher entry that starts Program with a file and lists
// MimeTypes; with no types left the entry is removed.
void WriteDesktopEntry(const QString& Program, const QStringList& MimeTypes);
// The desktop id of the default application of a type; empty when there is
// none or xdg-mime is missing.
QString QueryDefaultApplication(const QString& MimeType);
// Makes DesktopId the type's default application.
void SetDefaultApplication(const QString& DesktopId, const QString& MimeType);
// Removes DesktopId as the type's default from the user's mimeapps.list.
void RemoveDefaultApplication(const QString& DesktopId, const QString& MimeType);
// Writes the package of our own MIME types (one per extension in Exts that
// the shared database lacks) with their icons from AppIconsFolder, named by
// the icon numbers in IconNumbers.
void WriteOwnMimeTypes(const QStringList& Exts, const QStringList& IconNumbers);

// Refreshes the desktop's MIME and icon data after types or icons changed.
void ResetIconCache();
// Tells the desktop that associations changed: the user's MIME database and
// the applications folder's MIME cache are rebuilt. Tests can put their own notice in its place.
void NotifyAssociationsChanged();
void SetAssociationChangeNotice(std::function<void()> Notice);
