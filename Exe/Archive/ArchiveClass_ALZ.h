// ALZ archives: plain ones, sets split into volumes (x.alz, x.a00, x.a01, ...)
// and self-extracting programs. The lister walks the archive's records into
// the file list; the extracter copies stored entries, inflates deflate entries
// and decodes method-1 entries with libQuillet.so, loaded by name on first
// use (or with libbzip2 when an entry holds a plain bzip2 stream, as some
// archivers store method 1). Entry data that runs past one volume's end is read
// on from the following volumes.
#pragma once

#include "Exe/Archive/MFClasses.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

class QFile;
class QIODevice;

// Larger files starting "ALZ" are left to the EGG handler.
inline constexpr int64_t kALZSizeLimit = 1024000000;
// Every volume ends with a trailer of this size; every volume after the first
// begins with a header of this size. Neither is read.
inline constexpr int64_t kALZVolumeTrailerSize = 16;
inline constexpr int64_t kALZVolumeHeaderSize = 8;
// A self-extractor's archive starts within this many bytes.
inline constexpr int32_t kALZSfxSearchSize = 49999;

// The records of an ALZ file, by their signatures.
enum class TALZRecord { FileHeader = 0, End = 1, Comment = 2, Unknown = 3 };

// Compression methods of entries.
enum : uint16_t { amStored = 0, amBlockStream = 1, amDeflate = 2 };

// An existing file that starts "ALZ" and is at most kALZSizeLimit bytes long,
// or a self-extractor (see LocateALZSignature).
bool IsALZFile(const QString& FileName);
// Leaves the stream at the archive header and answers true for a file that
// starts "ALZ", or for a program starting "MZP" that ends with "CLZ" 0x02 or
// "CLZ" 0x03 and has "ALZ" within its first kALZSfxSearchSize bytes.
bool LocateALZSignature(QIODevice& Stream);
// Reads the 8-byte archive header: "ALZ" 0x01 0x0A 0x00 0x00 0x00.
bool CheckALZArchiveHeader(QIODevice& Stream);
// Reads a record signature; a short read or an unknown one is Unknown.
TALZRecord ReadALZRecordSignature(QIODevice& Stream);
// The volume after Name: x.alz, x.zip and x.exe are followed by x.a00; x.a09
// by x.a10; x.a99 by x.b00. Empty when the extension has no volume number.
QString NextALZVolumeName(const QString& Name);

// A stretch of an entry's packed bytes inside one volume.
struct TALZSegment {
  QString Volume;
  int64_t Offset = 0;
  int64_t Length = 0;
};

// Where the PackedSize bytes from DataPosition of Volume lie: within Volume
// when they end by its end; otherwise up to 16 bytes before its end and then
// from offset 8 of each following volume, up to 16 bytes before that one's
// end. When a volume is missing, its name goes to MissingVolume and the answer
// is empty; a set that makes no sense (data starting in a trailer, a volume
// too short to hold data) answers empty with MissingVolume empty.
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

  // 0 when the walk reached the end of the directory (or a record it does
  // not know), 1 when the file is no ALZ archive, a record is damaged, a
  // volume is missing and not passed over, or the walk was cancelled.
  uint8_t List() override;
  void Abort() override { Aborted = true; }
  bool ReadArchive(const QString& ArchiveName, TFileList* List, QStringList* NameList);

 private:
  bool ReadALZFileHeader();
  bool ReadALZComment();
  bool FollowALZVolumes(int64_t PackedSize, int64_t DataPosition);
  // Opens the named volume in place of the current one.
  bool OpenVolume(const QString& Name);
  // Asks what to do about a volume that is not there: true to look again,
  // false with Ignored set to go on without it, false alone to stop.
  bool AskForMissingVolume(const QString& Name, bool& Ignored);

  QString VolumeName;
  std::unique_ptr<QFile> Volume;
};

class TALZExtracter : public TExtracter {
 public:
  bool ReplaceAll = false;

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
  // Asks before replacing Existing: false to stop the run, Skip set to pass
  // over the entry.
  bool MayReplace(const TFileItem& Entry, const QString& Existing, bool& Skip);

  int32_t Extracted = 0;
  int32_t Failed = 0;
};
