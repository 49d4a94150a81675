// Reads ZIP archives without the engine: a lister and an extracter that the
// widget installer uses to unpack widget packages (".mfw", which come from
// outside). The lister takes entries from the central directory when the
// archive has a readable one, and otherwise walks the local headers,
// finding the data descriptors of entries that carry their sizes after the
// data. Every entry is checked against its CRC when extracted.
#pragma once

#include "Exe/Archive/ArchiveFuncs_Deflate.h"
#include "Exe/Archive/MFClasses.h"

#include <QString>

class QIODevice;

// The stream (at position 0) is a ZIP: it starts with a local header, or it
// is a program ("MZ" or an ELF stub) with one in its first 100,000 bytes.
bool FindZipSignature(QIODevice& Stream);
// FindZipSignature on the file; false when it cannot be read.
bool IsRecoverableZip(const QString& FileName);
// The file is a ZIP archive whose central directory reads whole: an archive
// cut short or damaged at its end has none, though the walk still finds the
// entries before the damage.
bool HasZipDirectory(const QString& FileName);
// Moves to the entry's local header and past its name, and keeps the length
// of its extra field in HandlerWord2, so that the stream stands where the
// entry procedures skip to the data. False when no local header is there.
bool SeekLocalHeader(QIODevice& Stream, TFileItem& Entry);
// What an entry listed here is checked against (its CRC, flags and time).
TEntryCheck ZipEntryCheck(const TFileItem& Entry);

class TRecoveryZipLister : public TLister {
 public:
  bool Aborted = false;

  static bool CanList(const QString& FileName) { return IsRecoverableZip(FileName); }
  static const TExtracterClass* ExtracterClass();
  // 0 listed (also when no entry was found), 3 the archive could not be read,
  // 4 it cannot be opened.
  uint8_t List() override;
  void Abort() override { Aborted = true; }
};

class TZipExtracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName) { return IsRecoverableZip(FileName); }
  static bool CanTest(const QString& FileName) { return IsRecoverableZip(FileName); }
  uint8_t SelectionMode() override { return smByNumber; }
  // False when nothing could be listed, the archive held no entries, the run
  // was cancelled or every entry failed; each failed entry is one line of
  // the error window. Throws EFOpenError when the archive cannot be opened.
  bool Extract(bool TestOnly) override;
};
