// The job scripts through which the extension hands archive work to the main
// program: extract, compress or add, mail, make self-extractors. Each writer
// writes "Key=Value" lines (UTF-16 little-endian with its mark, CR LF) into a
// new file of the user's private temporary folder and starts the main program
// with the script and "/d"; the program runs the job and deletes the script.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A script that could not be written.
enum class TJobResult { Started, EmptyFolder, UnsafeName, WriteFailed };

TJobResult RunExtractJob(const QStringList& Files, const QString& ExtractPath, bool Animate, int X, int Y);
// X = Y = -1 takes the pointer position at the time the script is written.
TJobResult RunCompressJob(const QString& ArchiveName, QStringList& Files, bool Animate, int X, int Y, bool AddMode,
                          bool Mail);
TJobResult RunEMailJob(const QStringList& Files);
TJobResult RunMakeExeJob(const QStringList& Files);

// Replaces the list by the direct entries of its first name (a folder);
// sub-folders are single names. An empty first name changes nothing.
void ExpandFolderEntries(QStringList& Files);

// True for a selected name that cannot be a file's name as it stands: the
// file manager's bytes were not UTF-8 and came out with replacement
// characters, so nothing answers to it, in a folder that exists. Such a name
// is taken as a file of that folder; the job, unable to open it, reports it.
bool IsUndecodableName(const QString& Path);

// True for a name that stands in its folder as a file: a file, a link that
// leads to no folder (one that leads nowhere too, for the folder lists it all
// the same), or an undecodable name.
bool IsFileEntry(const QString& Path);

// The folder the compressed names are relative to: for a file (or an
// undecodable name) its folder (ending with "/"), for a folder its parent
// without the final "/" (the root keeps it), then shortened to the longest
// folder that holds every name.
QString CompressRootPath(const QStringList& Files);

// The user's own temporary folder for scripts, ending with "/": made with
// mode 0700 when missing, and refused (std::runtime_error) when what is there
// is not a folder of this user closed to others.
QString GetTempFolder();

// Starts the main program beside the library with an argument list; the
// start is not waited for and its failure is not reported.
void StartMainProgram(const QStringList& Arguments);

// How the main program is started: program, arguments. Tests put a recorder
// here; an empty function starts the program detached.
void SetJobProgramStarter(std::function<void(const QString&, const QStringList&)> Starter);
