// The job-script runner: `Mofra job.mfs [/d]` reads the script, does its one
// job (compress or add files, compress each listed folder, extract one or
// many archives, mail files, make self-extractors, or open an archive in the
// main window) and tells the start-up whether the process ends at once.
#pragma once

#include <QDateTime>
#include <QPoint>
#include <QString>
#include <QStringList>

// Runs the script at ScriptPath; Arguments are the program's arguments (a
// second one of "/d" deletes the script once read). True when the process is
// to end at once; false when it goes on normally (the main window when the
// script opened one, else a normal exit).
// With "LiteralNames=yes" (the file-manager extension's scripts) every name
// is taken as it stands: no blanks are removed from archive names or
// destination folders, and no placeholders are expanded.
bool RunScript(const QString& ScriptPath, const QStringList& Arguments);

// Name (a "Files.<n>" value) joined to RootPath as scripts join them (no "/"
// added), its "." parts and repeated "/" dropped and each ".." taking back the
// part before it; empty when the result is not a path below the root
// (RootPath with "/") or is the root itself.
QString SourceBelowRoot(const QString& RootPath, const QString& Name);

// The path with the leading blanks of its file-name part removed.
QString TrimFileNameStart(const QString& Path);

// ArchiveFile with its placeholders replaced, each found without case and at
// every occurrence: "<DATE>" by " yyyy-mm-dd" and "<TIME>" by " hh-nn" of Now,
// "<INDEX>" by nothing, or by "(2)", "(3)" ... while a file of that name
// exists; the leading blanks of the file-name part are removed.
QString ExpandPlaceholders(const QString& ArchiveFile, const QDateTime& Now);

// "x,y" with blanks anywhere; a part that is no number reads 0. A text
// without "," leaves Point as it is.
void ParseStartPoint(const QString& Text, QPoint& Point);

// True when every entry of the archive lies below one top-level folder;
// RootFolder is that folder's name with "/" (empty for an archive without
// entries or one that cannot be listed). The archive is listed with a private
// document, so the main window's archive stays as it is.
bool GetSingleRootFolder(const QString& ArchiveFile, QString& RootFolder);

// The destination of an "auto" extraction of ArchiveFile: a new folder named
// after the archive (made unique with "(n)") in BaseFolder, or beside the
// archive when BaseFolder is empty; but an archive whose entries all lie in
// one top-level folder that is not there yet goes straight into the base
// folder. TargetName is the folder the extraction adds. For an archive a
// handler extracts, that folder is made here, so that two jobs never share it.
// Answers the folder made here (empty when none was made), which the job
// takes away again when its extraction fails before writing into it.
QString GetAutoExtractPath(const QString& ArchiveFile, QString& TargetName, const QString& BaseFolder,
                           QString& ExtractPath);

// An empty path stays empty; otherwise the blanks around its last component
// go and the path ends with "/".
void NormalizeExtractPath(QString& Path);

// The forms of Extract.Path: the keywords "auto" and "folder" and the prefixes
// "auto:" and "folder:" are matched without case; the folder after a prefix
// keeps its case.
struct TExtractForm {
  enum TKind { AsWritten, Auto, AutoIn, Folder, FolderIn } Kind = AsWritten;
  QString Place;  // the folder after "auto:" or "folder:"
};
TExtractForm ParseExtractForm(const QString& ExtractPath);

// The destination of one archive of a "multi" extraction (before
// NormalizeExtractPath); TargetName follows the "auto" forms, and MadeFolder
// is the folder they made (GetAutoExtractPath), left as it is otherwise.
QString MultiExtractDestination(const TExtractForm& Form, const QString& ExtractPath, const QString& ArchiveFile,
                                QString& TargetName, QString& MadeFolder);

// Makes a self-extractor of every named archive with the first self-extractor
// class that accepts it; names no class accepts are skipped.
void MakeSFXFiles(const QStringList& Names);
