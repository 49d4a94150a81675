// The program's file types below the classes root of the registry, one per
// archive extension of ExtInfos, mirrored to the desktop:
//
//   ext                          default "Mofra2" + ext while associated;
//                                "MofraSave" the default it had before
//   Mofra2<ext>                  "Mofra ZIP 파일"
//   Mofra2<ext>\DefaultIcon      AppIconsPath + "," + icon number
//   Mofra2<ext>\shell\open       "Mofra으로 열기(&O)"
//   Mofra2<ext>\shell\open\command  "<program folder>/Mofra" "%1"
//   Mofra2.zip\ShellNew          "FileName" = program folder + "ShellNew.dat",
//                                "NullFile" = empty (".zip" only)
//
// On the desktop an associated extension's MIME type lists "mofra.desktop"
// and has it as its default application: our id goes first in the type's
// lines of the user's mimeapps.list, ahead of the ids that were there, and
// releasing the last extension of the type takes it out again, so the
// earlier default comes back (or the line goes when there was none). When
// the registry had no previous value of its own, "MofraSave" keeps the
// desktop's previous default. Our own MIME types (for extensions the shared
// database lacks) and their icons are installed while an extension of one
// of them is associated, and removed with the last of them.
#pragma once

#include <QList>
#include <QString>

#include <utility>

inline constexpr char16_t kProgIdPrefix[] = u"Mofra2";
inline constexpr char16_t kSavedAssociationName[] = u"MofraSave";

QString ProgIdOf(const QString& Ext);  // "Mofra2.zip"
// The default value of the extension's key is our ProgID, without case.
bool IsAssociated(const QString& Ext);
// Associated, and the desktop's default application of the extension's
// type is ours now: what the options dialog shows.
bool IsAssociatedOnDesktop(const QString& Ext);
// A value that begins with "mofra", without case.
bool BelongsToProgram(const QString& Value);
// The program the associations start: the program folder followed by
// "Mofra", unless another was set (tests point it at a stand-in program).
QString AssociationProgram();
void SetAssociationProgram(const QString& Program);
// The program started with the file as its only argument, quoted as the
// registry keeps it.
QString OpenCommand();

// Associates (Checked) or releases one extension; true when anything changed
// (an extension already in the wanted state, in the registry and on the
// desktop, is left alone).
bool ApplyAssociation(const QString& Ext, bool Checked);

// ResetIconCache, then every extension with its wanted state in order, the
// desktop's lists read and written once; when anything changed the desktop
// is told once. True when anything changed.
bool ApplyAssociations(const QList<std::pair<QString, bool>>& Items);

// Our launcher leaves every archive type on the desktop (each type's earlier
// default comes back), with the launcher and our own MIME types; the
// desktop is told. The registry is left to the caller.
void RemoveDesktopAssociations();

// The desktop's MIME type of every extension of the table, each once.
QStringList ArchiveMimeTypes();
// Writes our own MIME types of the table's extensions, with their icons,
// below DataFolder (Exe/Archive/DesktopIntegration.h).
void WriteArchiveMimeTypes(const QString& DataFolder);
// Removes them and their icons from the user's data folder.
void RemoveArchiveMimeTypes();
