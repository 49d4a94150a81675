// The main window's archive jobs, each run whole through the registered
// handler classes: extract an archive, test it, compress files into a new or
// an existing archive (a replaced archive kept under a backup name until the
// new one is complete), propose an archive name, and add files to the open
// archive or to one chosen in the save dialog. Each job closes the error
// window first, so that it collects only the job's own lines. Local paths
// use "/"; folders passed in may end with it.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

class TMFSaveDialog;

// Extracts every entry of ArchiveFile with its folders into DestPath (a folder
// ending in "/"); an empty DestPath asks with the extract dialog, whose
// cancel ends the job. A file that no handler can extract is told as one
// the program does not open. True when the extraction ran to its end and
// every entry came out.
bool ExtractArchive(const QString& ArchiveFile, const QString& DestPath, const QString& SubPath);

// Tests every entry of ArchiveFile; problems go to the error window.
void TestArchive(const QString& ArchiveFile, const QByteArray& Password);

// Makes ArchiveFile from Files (full paths; folders are expanded), storing
// names relative to RootPath. With Append and an existing archive the files
// are added to it; otherwise an existing archive first takes its backup name
// and gets it back whenever the job leaves no new archive (cancel, error, a
// compressor that wrote nothing). True when the job ran to its end and an
// archive stands under the name.
bool CompressFiles(const QString& ArchiveFile, const QString& RootPath, const QStringList& Files, bool Append,
                   const QByteArray& Password, uint8_t Level, int64_t VolumeSize, bool OldVolumeNames,
                   const QString& Comment);

// The name a replaced archive is kept under: the whole name followed by
// ".bak", or by "(2).bak", "(3).bak" ... when that file exists.
QString BackupFileName(const QString& ArchiveFile);

// Name, or its folder, its name without extension, "(n)" and its extension
// with n counting from 2 until no file (and, with FoldersCount, no folder) of
// that name exists.
QString MakeUniqueFileName(const QString& Name, bool FoldersCount = true);

// The folder beside File named after it without its extension, where the
// extract and split dialogs start. Only files are counted: one without an
// extension (an archive named "download") cannot lend the folder its own
// name, which becomes "download(2)"; a folder of that name is reused.
QString FolderNamedAfter(const QString& File);

// The proposed archive for a list of files and folders: one file gives its
// name with ".zip" in place of its extension; one folder its own name with
// ".zip" beside it; one mount point its volume label inside it. Several items
// give the archive named after the folder that holds the first one (for a
// mount point, its label). Made unique; empty when the first item is missing.
QString DefaultArchiveName(const QStringList& Files);

// Adds Files to the archive open in the main window when AddToOpen is set and
// one is open; otherwise asks for a new archive with the save dialog. The
// entries are named from the deepest folder that holds all of Files. True
// when files went to the open archive by a run the user did not cancel.
bool AddOrCompress(bool AddToOpen, const QStringList& Files, const QString& SubPath, bool ReplaceWithoutAsking,
                   uint8_t Level, const QByteArray& Password);
bool AddToOpenArchive(const QStringList& Files, const QString& SubPath, bool ReplaceWithoutAsking, uint8_t Level,
                      const QByteArray& Password);
// Adds Files to the existing archive Archive, which the main window need not
// show; when it shows it, it shows it again with the files added. An archive
// no longer on the disk (moved, deleted, or its folder gone since it was
// opened) is reported missing and nothing is made in its place. False when
// it is missing, no writer takes the archive or the user cancelled.
bool AddToArchive(const QString& Archive, const QStringList& Files, const QString& SubPath, bool ReplaceWithoutAsking,
                  uint8_t Level, const QByteArray& Password);
void CompressWithDialog(const QStringList& Files, const QString& SubPath);
// Names the archive, gone from the disk, in the error window as not found.
void ReportMissingArchive(const QString& Archive);

// The archive a running compression replaces gets its name back from its
// backup, for a program that is told to end before the new one stands.
void PutBackReplacedArchive();

// The folder is the root of a mounted file system (what a drive root was).
bool IsMountRoot(const QString& Path);
// What names an archive made of a mount point's files: its volume label (or
// its folder's name), and a plain word for the root of the file system,
// which has no name; empty for an empty argument.
QString GetDriveDisplayName(const QString& Root);

// After the save dialog's OK: with the option LastDeflateType on, the chosen
// level becomes DefaultDeflateType; both level options are saved.
void SaveChosenLevel(const TMFSaveDialog& Dialog);

// The move to the trash that may follow a compression. Made when the run
// begins; afterwards RecycleAllBut sends Items to the trash, except Keep (a
// folder that holds Keep has its other entries sent instead). Nothing goes
// when the run added anything to the error list (a source left out must not
// lose its only copy), and an item changed since the run began stays (the
// archive holds what it was before).
class TSourceMove {
 public:
  TSourceMove();
  void RecycleAllBut(const QStringList& Items, const QString& Keep) const;
  // After an add to the existing archive Archive (into its folder SubPath):
  // Items go as RecycleAllBut sends them, but only when the archive now holds
  // every file among them under its name, with its size, date and bytes; a
  // file the user chose not to put in place of an entry, or one the add took
  // for the entry's own, keeps its only copy.
  void RecycleAddedTo(const QString& Archive, const QStringList& Items, const QString& SubPath) const;

 private:
  void RecycleItemBut(const QString& Item, const QString& Keep) const;
  bool ChangedSinceStart(const QString& Item) const;

  QDateTime start_;
  uint64_t errorsBefore_;
};
