// The archive lister: walks the headers of an archive of any detected type and
// reports every entry through OnRead, with the entry's fields in the
// component's current-entry fields. It reads headers only and never decodes.
// ZIP and JAR (central directory or local headers, split and spanned sets),
// TAR and LHA/LZH are walked here; ACE, the one-entry wrappers (GZIP, bzip2)
// and the other formats in files of their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozBaseVolumes.h"
#include "Exe/Archive/Engine/dozTar.h"

struct TLzhEntry;

struct TArjHeader;
enum class TArjHeaderRead : uint8_t;

// Hands out memory whose new elements a resize leaves as they come, rather
// than zeroed: for buffers that reads fill before anything looks at them.
template <typename T>
struct TUnfilledAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUnfilledAllocator<U>;
  };
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// What the lister keeps of a cabinet's header.
struct TCabHeaderInfo {
  int64_t Start = 0;            // stream position of the header
  uint32_t FirstFileOffset = 0; // of the first file record, from Start
  uint8_t VersionMinor = 0, VersionMajor = 0;
  uint16_t FileCount = 0;       // file records still to walk
  uint16_t Flags = 0;
  uint16_t Compression = 0;     // of the first folder
  std::string NextCabinet;
  bool WalkedFromPrevious = false;  // the walk came here from the cabinet before
};

// Reads the cabinet header at the stream's position: the fixed part, the
// reserve, the neighbour cabinets' names and the first folder record. False
// without the signature or when the header is cut short.
bool ReadCabHeader(TStream32& stream, TCabHeaderInfo& info);

// Reads a zero-terminated text of at most Limit bytes at the stream's
// position and leaves the stream right after its zero byte (one byte past
// the Limit bytes when none of them is zero); false when nothing could be
// read or the file ends before the text does.
bool ReadStoredText(TStream32& stream, size_t limit, std::string& text);

class TCustomDozView : public TZipCommon {
 public:
  static constexpr int32_t kHeaderBufferSize = 32772;
  static constexpr int32_t kEntryCommentSize = 32768;
  // How much of a UUE or Base64 text file is read for its file's name.
  static constexpr int64_t kMailScanSize = 32768;

  TCustomDozView();

  // Lists the archive in ArchiveFile. False when it cannot be listed at all
  // (no file, no OnRead handler, an exception); True otherwise, also when a
  // damaged header ended the walk (ListingDamaged tells) or the user
  // cancelled.
  bool Activate();
  // The last walk stopped on damage before the archive's end: a damaged or
  // cut header, data that runs past the end of the file, a ZIP listed from
  // its local headers because its directory is missing. What was read before
  // stays listed.
  bool ListingDamaged() const { return FListingDamaged; }
  // The archive walked is one volume of a set cut into several files: a ZIP
  // split or spanned set, or an ARJ, ACE or cabinet volume whose headers say
  // that the set goes on or began in a volume before.
  bool VolumeOfASet() const { return FVolumeOfASet; }
  // A damaged header is reported and marks the listing damaged.
  void DoError(const std::string& fileName, const std::string& extendedMsg, const std::string& volumeID,
               int32_t eCode) override;
  // Resets the entry state and positions at the first header of ArcType.
  void ReadFirstHeader(std::unique_ptr<TStream32>& stream);
  // Handles one fixed header that Activate has read into the header buffer.
  void ReadHeaders(std::unique_ptr<TStream32>& stream);
  static int32_t CalcRatio(int64_t unpacked, int64_t packed);

  // The entry comment of the entry being reported (NUL-terminated), valid
  // during OnRead.
  const char* EntryComment() const { return FEntryComment.empty() ? "" : FEntryComment.data(); }
  // The archive extensions of the open dialog's filter, read on first use.
  const std::vector<std::string>& ArchiveExts();
  TMainCommentStream& ArchiveComment() { return FComment; }

  TSeedKeys SeedHeaderKeys{TKeySetKind::Header};  // keys of encrypted header records
  int32_t HeaderSize = 0;
  int64_t SpanPackedSize = 0;
  int64_t SpanUnpackedSize = 0;
  uint8_t TotalRatio = 0;
  std::string ArcPrefix;

 protected:
  // Counting rules of the walks.
  void CountFile(int64_t offset);
  void CountFolder(int64_t offset);
  void ListUncountedFolder(int64_t offset);
  void EmitEntry(int64_t offset);
  void FireRead(int32_t fileNum, int64_t offset);
  // Reads a comment of Length bytes at the stream's position into the entry
  // comment, keeping what fits and leaving the rest unread.
  void ReadCommentAt(TStream32& stream, int64_t length);
  void StopWalk() { HeaderPosition = ScanEnd; }
  // The walk stops on damage: reported when nothing was listed yet, marked
  // either way.
  void ReportDamage();
  // The next header starts at Next; when it (with Room bytes of header) lies
  // beyond the end of the file, the archive was cut short and the walk ends
  // there, damaged.
  void StepTo(int64_t next, int64_t room = 0);

  // The fixed part of the header being walked: the read fills it, and where
  // the file ends first, zeros stand for the rest.
  std::vector<uint8_t, TUnfilledAllocator<uint8_t>> FHeader;

 private:
  void StartZip(std::unique_ptr<TStream32>& stream);
  void StepZipCentral(TStream32& stream);
  void StepZipLocal(TStream32& stream);
  void StepTar(TStream32& stream);
  void StartLha(TStream32& stream);
  void StepLha(TStream32& stream);
  std::string LzhMethodName(const TLzhEntry& entry);
  // ACE (dozDozViewAce.cpp).
  void StartAce(TStream32& stream);
  void StepAce(std::unique_ptr<TStream32>& stream);
  bool OpenNextAceVolume(std::unique_ptr<TStream32>& stream);
  // Reads the main header at Offset into the ACE fields; the position of the
  // first file header, or -1 when there is no main header there.
  int64_t ReadAceMainHeader(TStream32& stream, int64_t offset);
  // Cabinets (dozDozViewCab.cpp).
  void StartCab(TStream32& stream);
  void StepCab(std::unique_ptr<TStream32>& stream);
  void ReportCabFile(const std::string& raw);
  void OpenNextCabinet(std::unique_ptr<TStream32>& stream);
  void ExpectCabFileRecord(int64_t position);
  TCabHeaderInfo FCab;
  // ARJ (dozDozViewArj.cpp).
  void StartArj(TStream32& stream);
  void StepArj(std::unique_ptr<TStream32>& stream);
  bool FollowArjEntry(std::unique_ptr<TStream32>& stream, TArjHeader& header);
  void GoOnAtArjVolumeEnd(std::unique_ptr<TStream32>& stream);
  // The walk stops before a header that would reach the volume's end, and an
  // ARJ volume closes with a 4-byte end header: one cut there, or cut inside
  // the header that follows, is damaged.
  TArjHeaderRead CheckNextArjHeader(TStream32& stream, int64_t position);
  bool OpenNextArjVolume(std::unique_ptr<TStream32>& stream, int64_t& first);
  bool FArjMultiVolume = false;
  bool FArjSetGoesOn = false;  // the current volume's main header says that the set goes on
  // ARC, BH and ZOO (dozDozViewHeaders.cpp).
  void StepArc(TStream32& stream);
  // The walk stops before a header that would reach the archive's end: an
  // archive cut there, with no end marker, is damaged.
  void CheckNextArcHeader(TStream32& stream, int64_t position);
  void StepBh(TStream32& stream);
  void StepZoo(TStream32& stream);
  bool FZooHeaderRead = false;  // the walk is past the archive header
  // HA and MsGZ (dozDozViewDirectory.cpp).
  void StartHa();
  void StepHa(TStream32& stream);
  void StartMsGz(TStream32& stream);
  void StepMsGz(TStream32& stream);
  // One-entry wrappers (dozDozViewSingle.cpp).
  void StepGZip(TStream32& stream);
  void StepBz2();
  void ListMailEncoded(TStream32& stream);
  uint8_t FAceCreatorVersion = 0;
  uint8_t FAceHost = 0;  // the main header's: how the names are stored
  int32_t FAceNextVolume = 0;  // number of the volume that follows
  // Reads the whole stored name of a ZIP record and its extra field; the
  // stream is left after the extra field.
  std::string ReadZipNameAndExtra(TStream32& stream, uint16_t nameLength, uint16_t extraLength,
                                  bool encrypted, uint8_t kind);
  void SetZipVolumeOfEntry(uint16_t disk);
  void LoadArchiveExts();
  bool RunListing();

  bool FRunning = false;
  bool FListingDamaged = false;
  bool FVolumeOfASet = false;
  std::vector<char, TUnfilledAllocator<char>> FEntryComment;
  std::vector<std::string> FArchiveExts;
  TMainCommentStream FComment;
  TDiskSpannObj FDiskSpann;
  TTarWalker FTarWalker;
  std::map<std::string, int64_t> FTarFileSizes;  // by stored name, the files listed so far
};

class TDozView : public TCustomDozView {};
