// What the context menu's items do, and the names they share: the name of a
// new archive, the folder of an extraction, the JPEG beside a bitmap. Apart
// from the bitmap conversion and the terminal, every command hands its job to
// the main program.
#pragma once

#include <QString>
#include <QStringList>

class TContextMenu;

void DoOpenWithMofra(TContextMenu& M);
void DoExtractHere(TContextMenu& M);
void DoExtractToSubFolder(TContextMenu& M);
void DoExtractAuto(TContextMenu& M);
void DoExtractTo(TContextMenu& M);
void DoEMailFiles(TContextMenu& M);
void DoCompressToZip(TContextMenu& M);
void DoCompressToCab(TContextMenu& M);
void DoCompressToIso(TContextMenu& M);
void DoCompressToExe(TContextMenu& M);
void DoCompressEachFolder(TContextMenu& M);
void DoCompressWithDialog(TContextMenu& M);
void DoCompressAndMail(TContextMenu& M);
void DoMakeExe(TContextMenu& M);
void DoBmpToJpg(TContextMenu& M);
void DoFolderPromptHere(TContextMenu& M);
// Marks the selected folder, or changes its mark, through the marked-folder dialog.
void DoModifyMofraFolder(TContextMenu& M);
// A click on the preview: "알아서 풀기" with PreviewAutoExtract, else opening.
void DoPreviewClick(TContextMenu& M);

// BuildArchiveName(DropFolder, CurrentExt, Files).
QString GetTargetArchiveName(const TContextMenu& M);

// The name of a new archive with extension Ext (".zip") beside the selection
// or in DropFolder (ending with "/"); empty when the first name exists
// neither as a file nor as a folder and is no undecodable name (which names
// the archive after its folder).
QString BuildArchiveName(const QString& DropFolder, const QString& Ext, const QStringList& Files);
// The folder an archive is extracted into: named after the archive, beside it
// or in DropFolder, with "(2)", "(3)" ... while such a folder exists; ends with "/".
QString MakeExtractFolderName(const QString& Archive, const QString& DropFolder);
// Writes Name as a JPEG (option JpegCompressionQuality) beside it or into the
// drop folder; false when it is no readable picture or cannot be written.
bool SaveBitmapAsJpeg(const TContextMenu& M, const QString& Name);
// Opens a terminal in Folder; an empty Folder does nothing.
void OpenCommandPrompt(const QString& Folder);

// The file name without its extension; a name's leading dot is no extension.
QString BaseNameOf(const QString& Path);
