// ALZ archives: plain ones, sets split into volumes (x.alz, x.a00, x.a01, ...)
// and self-extracting programs. The lister walks the archive's records
// (ALZFormat.h) into the file list; the extracter copies stored entries,
// inflates deflate entries and decodes method-1 entries with libQuillet.so,
// loaded by name on first use (or with libbzip2 when an entry holds a plain
// bzip2 stream, as some archivers store method 1). Entry data that runs past
// one volume's end is read on from the following volumes.
#pragma once

#include "Exe/Archive/ALZFormat.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/MFClasses.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

class QIODevice;

// An existing file that starts "ALZ" and is at most kALZSizeLimit bytes long,
// or a self-extractor (see LocateALZSignature); never a piece of a set
// (IsPieceOfAVolumeSet), which is joined as a set.
bool IsALZFile(const QString& FileName);
// LocateALZSignature and CheckALZArchiveHeader of ALZFormat.h on a stream.
bool LocateALZSignature(QIODevice& Stream);
bool CheckALZArchiveHeader(QIODevice& Stream);
// ALZEntrySegments of ALZFormat.h for a volume named as the file list keeps
// it.
std::vector<TALZSegment> ALZEntrySegments(const QString& Volume, int64_t DataPosition, int64_t PackedSize,
                                          QString& MissingVolume);

// Raised when libQuillet.so cannot be loaded; the text is the one shown.
class EALZLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Binds libQuillet.so once per process from the folder of the libraries
// loaded by name (OutsideLibrary.h). Raises EALZLibraryError with
// "libQuillet.so 파일을 찾을 수 없습니다." when it cannot be loaded.
void LoadQuilletLibrary();
// Unloads the library; the next extraction loads it again.
void ReleaseQuilletLibrary();

class TALZLister : public TLister {
 public:
  std::atomic<bool> Aborted{false};  // Abort may come from another thread

  static bool CanList(const QString& FileName) { return IsALZFile(FileName); }
  static const TExtracterClass* ExtracterClass();
  static const TListerClass* Class();

  // 0 when the walk reached the end of the directory, or the file's end or a
  // record it does not know before that (the entries read are listed and the
  // listing marked damaged); 1 when the file is no ALZ archive, a record
  // cannot be read, a volume is missing and not passed over, or the walk was
  // cancelled.
  uint8_t List() override;
  void Abort() override { Aborted = true; }
  bool ReadArchive(const QString& ArchiveName, TFileList* List, QStringList* NameList);

 private:
  // A file header of the walk: an entry of the list, unless it names a
  // folder.
  void AddEntry(const TALZFileHeader& Header);
  void SetComment(const TALZComment& Record);
  // Asks what to do about a volume that is not there (nobody is asked when
  // opened by a job script or for a preview).
  TALZMissingVolume AskForMissingVolume(const QString& Name);
};

class TALZExtracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName) { return IsALZFile(FileName); }
  static bool CanTest(const QString&) { return false; }
  static const TExtracterClass* Class();

  uint8_t SelectionMode() override { return smByNumber; }
  // Extracts the selected entries. False when the run stopped early (the
  // replace question or a password prompt cancelled, a volume missing, the
  // run cancelled) or when no selected entry could be extracted; every entry
  // that failed is a line of the error window. Raises EALZLibraryError
  // before any entry when libQuillet.so cannot be loaded.
  bool Extract(bool TestOnly) override;

 private:
  bool ExtractAll(TFileList& List);
  // False to stop the run.
  bool ExtractEntry(const TFileItem& Entry);

  int32_t Extracted = 0;
  int32_t Failed = 0;
  TRunOutputs outputs_;  // of the entries before the current one
};
