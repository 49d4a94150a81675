// TUnZip, the ZIP extractor: reads the central directory (or, without one, the
// local headers), lets the caller's hook choose the entries, and extracts or
// tests each chosen entry through the steps of the extraction base with the
// decoder of its method: stored, shrunk, reduced, imploded, deflated,
// Deflate64, bzip2 and PPMd. Split sets (volume files) and sets spanned over
// removable disks are followed across volumes, for every method.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Exe/Archive/Engine/dozBaseExtract.h"
#include "Exe/Archive/Engine/dozBaseVolumes.h"
#include "Exe/Archive/Engine/dozDeflateLibs.h"
#include "Exe/Archive/Engine/dozHugePages.h"
#include "Exe/Archive/Engine/dozInflate64.h"
#include "Exe/Archive/Engine/dozZipLayout.h"

class TUnZip : public TUnBase {
 public:
  TUnZip();
  ~TUnZip() override;

  void ExtractArchive(TStream32& archive) override;
  // ZIP 2.0 encryption: the password's legacy code-page bytes open the entry,
  // or failing that its UTF-8 bytes; one check byte (the DOS time's high byte
  // with a data descriptor, else the CRC's). A form that passes after the one
  // chosen is kept for the entry's data (see DecodeWithEachKeyForm).
  bool TestPasswordHeader(const std::array<uint8_t, 12>& header) override;

  // Entries chosen by the hooks; the number listed.
  int32_t ScanCentralDirectory();
  int32_t ScanLocalHeaders();
  virtual void ExtractFromCentralList();
  void ExtractFromLocalList();
  virtual bool ExtractEntry(int32_t index, uint32_t attributes);
  virtual TEncryptionMethod EncryptionMethodOf(uint16_t flags);
  // The method dispatch; the CRC-32 register holds the decoded bytes' CRC.
  bool DecodeEntry(TStream32*& output);
  // The first local header within the first 163,840 bytes of the archive, or -1.
  int64_t FindFirstLocalHeader();

  // Set by an OnGetPassword handler to end the current entry at once.
  bool SkipEntryRequested = false;
  TSeedKeys SeedDataKeys{TKeySetKind::Data};
  TSeedKeys SeedHeaderKeys{TKeySetKind::Header};

 protected:
  // What the run keeps of each listed entry, beside its central header.
  struct TEntryRecord {
    uint32_t Attributes = 0;
    uint16_t Disk = 0;
    int64_t Offset = 0;  // of the local header, in the file that holds it
  };
  // The entry to decode: its local header, and what the directory said (or,
  // read without the directory, what the walk of the local headers found).
  struct TCurrentEntry {
    TZipLocalHeader Local;
    bool ListedByDirectory = false;  // false for an entry found by the walk of local headers
    uint32_t CentralCrc = 0;
    int64_t CentralPacked = 0;
    int64_t CentralUnpacked = 0;
    std::optional<Platform::FileTime> CentralTime;  // the directory's extra-field time (TExtraFieldTimes)
    TDecodeParams Params;
  };

  // Reads the local header at the archive's position (deciphering the
  // encrypted-header form), its name and extra field. False when there is no
  // local header there.
  bool ReadLocalHeaderAt(int64_t offset, std::string& rawName);
  // Whether a local header at Offset names the entry of the raw name.
  bool LocalHeaderNames(int64_t offset, const std::string& rawName);
  // Read from its local headers, the archive lacks its directory: damage
  // (an end record alone is an empty archive; the pieces of split and
  // spanned sets are read that way).
  bool DirectoryMissing();
  // Brings in the volume or disk with the entry's local header.
  bool SelectVolumeOf(const TEntryRecord& entry);
  // The next volume or disk of a set, for data that goes on there.
  bool NextVolumeForData(int64_t bytesStillDue);
  int32_t LastVolumeNumber() const;
  int64_t DirectoryDisks() const;
  void AddToTotals(int64_t packed, int64_t unpacked, uint32_t dosDate);
  // Deciphers a copy of the entry's encryption header with keyBytes; true
  // when its check byte passes, the data keys then set for the entry's data.
  bool OpensWithKey(std::array<uint8_t, 12> header, const std::string& keyBytes);
  // DecodeEntry, once more from the start of the data for each other form of
  // the password that passed the check byte while the data fails its CRC.
  void DecodeWithEachKeyForm(TStream32*& output);
  // Empties what the entry wrote so far; false for targets that cannot be.
  bool RewindOutput(TStream32* output, uint8_t* outputBufferStart);
  bool RaiseDecoderError(int code, int32_t message);
  bool CopyStoredEntry(TStream32& source, TStream32*& output);
  bool InflateEntry(TStream32& source, TStream32*& output);
  // A small deflated entry read whole and decoded in one call: whether it
  // decoded and was written, or nothing when it is left to InflateEntry.
  std::optional<bool> InflateWholeEntry(const TDecodeParams& params, TStream32*& output);

  // One entry a scan listed: where it is, the CRC its central header holds
  // (for an entry read from its local header, the CRC the walk found), its
  // sizes, and the length of its stored name in FListedNames, where the
  // names lie one after another in the list's order. One list and one block
  // of names for the whole archive, sized from the directory before the
  // scan: no allocation per entry, and no copying as the list grows.
  struct TListedEntry {
    TEntryRecord Record;
    int64_t Packed = 0;
    int64_t Unpacked = 0;
    uint32_t CentralCrc = 0;
    uint32_t NameLength = 0;
    std::optional<Platform::FileTime> CentralTime;
  };
  void ExtractListed(int32_t index, const TListedEntry& listed, std::string_view listedName, bool byDirectory);
  void AddListed(TEntryRecord record, uint32_t centralCrc, int64_t packed, int64_t unpacked,
                 const std::string& storedName, const std::optional<Platform::FileTime>& centralTime = std::nullopt);
  // The stored name of the entry whose name starts at nameStart, which then
  // moves on to the next entry's.
  std::string_view ListedName(const TListedEntry& listed, size_t& nameStart) const;
  // Room for the entries of a directory of `bytes` bytes (each takes at
  // least a central header).
  void ReserveListed(int64_t bytes);

  // On huge pages: a directory of many thousand entries fills megabytes.
  std::vector<TListedEntry, THugePageAllocator<TListedEntry>> FListed;
  std::basic_string<char, std::char_traits<char>, THugePageAllocator<char>> FListedNames;
  TStream32* FArchive = nullptr;             // the volume being read
  std::unique_ptr<TStream32> FVolume;        // a volume opened by the run
  TDiskSpannObj FDiskSpann;
  TCurrentEntry FEntry;
  std::string FLocalName;  // the stored name of the entry's local header
  std::vector<uint8_t> FLocalFields;  // the local header's name and extra field as read
  // The encrypted entry's header and the forms of its password that passed
  // the check byte besides the one in use.
  std::array<uint8_t, 12> FKeyHeader{};
  std::vector<std::string> FSpareKeyForms;
  int64_t FDisplacement = 0;
  // The walk of the directory stopped before the records that end it.
  bool FDirectoryCut = false;
  // The piece stored and deflated entries are copied through, made once for
  // the run (runs of many small entries would clear one per entry).
  std::unique_ptr<uint8_t[]> FPiece;
  uint8_t* Piece();
  // Whether a library here decodes whole buffers, asked once a run; the
  // decoder and the room (packed, then unpacked) of InflateWholeEntry, made
  // once for the run.
  std::optional<bool> FWholeInflateAvailable;
  std::unique_ptr<TWholeBufferInflater> FWholeInflater;
  std::unique_ptr<uint8_t[]> FWholeRoom;

  friend class TZipEntrySource;
};
