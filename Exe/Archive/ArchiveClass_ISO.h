// CD and DVD images as archives: the lister reads an image's folder tree into
// the file list, the extracter copies selected files out, and the compressor
// writes a new image from files and folders.
#pragma once

#include <QString>

#include <cstdint>
#include <unordered_set>

#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/MFClasses.h"
#include "Platform/FileSystem.h"
#include "Platform/SafePath.h"

class TDirectoryEntry;
class TFileEntry;
class TISOImage;
class TMCDBurner;

class TISOLister : public TLister {
 public:
  // A file (not a folder) with the extension ".iso".
  static bool CanList(const QString& FileName);
  static const TExtracterClass* ExtracterClass();
  static const TListerClass* Class();

  // Entries in depth-first order: a folder's sub-folders' contents before its
  // own files; only empty folders become folder entries. A file that is not
  // a readable image answers lrUnsupported.
  uint8_t List() override;
  // A listing reads the whole tree at once and always runs to its end.
  void Abort() override {}

 private:
  void AddDirectory(const TDirectoryEntry& Folder, const QString& Path);
  void AddEntry(std::unique_ptr<TFileItem> Item);

  int32_t NextNumber = 0;
};

class TISOExtracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName);
  static bool CanTest(const QString&) { return false; }
  // Folders below SubPath are always kept.
  static bool KeepsFoldersAlways() { return true; }
  static const TExtracterClass* Class();

  uint8_t SelectionMode() override { return smByNumber; }
  // Extracts the entries selected by number, keeping their folders below
  // SubPath; a file already there is replaced as the overwrite mode or the
  // replace question says. False when the image cannot be read, any entry
  // failed (each failure is reported) or the run was cancelled.
  bool Extract(bool TestOnly) override;

 private:
  void ExtractDirectory(const TDirectoryEntry& Folder);
  // The list entry of the next selected number when it is EntryCounter.
  const TFileItem* SelectedEntry();
  void ExtractOne(const TFileEntry& File, const TFileItem& Entry);
  // Makes the empty Folder of the image that Entry stands for.
  void MakeFolder(const TDirectoryEntry& Folder, const TFileItem& Entry);
  // Entry's output could not be made or written (Error: errno). On a full
  // disk it is named with the disk-full message and the run ends: every
  // later file would fail the same way. False, nothing said, otherwise.
  bool StoppedAtFullDisk(const TFileItem& Entry, int Error);
  // Settles Folder, whose output is FolderOutput, and the folders above it
  // up to the one being extracted (Levels in all): each takes the permission
  // bits its Rock Ridge entries give at once (its owner keeping full access,
  // so that what follows can be put inside) and the date of its record once
  // the run has put everything inside it.
  void SettleFolders(const TDirectoryEntry* Folder, QString FolderOutput, qsizetype Levels);
  // The folders of the entry's path below the one being extracted.
  qsizetype FoldersBelowSubPath(const TFileItem& Entry) const;

  TFileList* EntryList = nullptr;
  int32_t SelectionPos = 0;
  int32_t EntryCounter = 0;
  TISOImage* Image = nullptr;
  // The run's safe join: each folder below the destination is checked once.
  Platform::SafeJoiner Joiner;
  int64_t DoneBytes = 0;
  bool Failed = false;
  TRunOutputs Outputs;  // of the files before the current one
  Platform::FolderTimes FolderDates;
  std::unordered_set<const TDirectoryEntry*> DatedFolders;
};

class TISOCompressor : public TCompressor {
 public:
  // The extension is ".iso"; the file need not exist.
  static bool CanCompress(const QString& FileName);
  static bool CanModify(const QString&) { return false; }
  static const TCompressorClass* Class();
  // The image is written under a work name beside the old one and takes the
  // name once complete; an old image lying among the sources is left out.
  bool CanWriteAfresh() const override { return true; }

  // Writes a new image of Files: a folder lies under the image's root by its
  // own name with everything below it, a file directly in the root. Nothing
  // is written when no source exists. A source that cannot be read, or the
  // image that cannot be written, is reported and leaves no image behind.
  // A file or folder the image cannot hold (a name too long or taken, a file
  // of 4 GiB) is reported by its path from its source on and left out of the
  // image written. Sources past the image's capacity of folders or files
  // are reported and no image is written.
  void Compress() override;
  void Delete() override {}
  void Abort() override;
  // Nothing to prepare: the sources are walked while the image is collected.
  void Prepare() override {}

  int64_t WrittenSectors = 0;

 private:
  void AddSources(TMCDBurner& Burner);

  TMCDBurner* Burner = nullptr;
};
