// The ZIP extractor: scans, the per-entry extraction and the method dispatch.
#include "Exe/Archive/Engine/dozUnZIP.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozPPMDi1.h"
#include "Exe/Archive/Engine/dozUnBZip.h"
#include "Exe/Archive/Engine/dozUnZIPShrink.h"
#include "Exe/Archive/Engine/dozZipLocalWalk.h"

namespace {

// The external attributes as extraction applies them: the high word holds a
// mode only for entries from a Unix host; other hosts' high words are not
// taken for one.
uint32_t RestorableAttributes(const TZipCentralHeader& central) {
  return central.VersionMadeBy >> 8 == kZipUnixHost ? central.ExternalAttributes : central.ExternalAttributes & 0xFFFF;
}

// A symbolic link stored from a Unix host: its data is the path it leads to.
// Links are not created, as in the other formats; writing that path as the
// file's contents would leave a file where the archive holds a link.
bool IsUnixLink(uint32_t attributes) { return (attributes >> 16 & 0170000u) == 0120000u; }

constexpr int32_t kBadLocalOffset = 25115;

// The methods a decoder here reads: stored, shrunk, reduced (1 to 4),
// imploded, deflated, Deflate64, bzip2 and PPMd.
bool IsDecodedMethod(uint16_t method) {
  return method <= 6 || method == 8 || method == 9 || method == 12 || method == 98;
}

constexpr int32_t kPiece = 32768;
// Deflated entries up to this size, packed and unpacked, are decoded whole.
constexpr int32_t kWholeEntryLimit = 128 * 1024;
constexpr int32_t kDisplacementBlocks = 5;
constexpr uint16_t kStrongEncryptionId = 0x0017;
constexpr uint16_t kAesId = 0x9901;

// A piece of the central directory read at once, its records taken from
// memory: the walk over many thousand records makes no stream call per
// field. The piece moves on when a record goes past its end.
class TDirectoryWindow {
 public:
  explicit TDirectoryWindow(TStream32& stream) : stream_(stream) {}

  // Points `bytes` at the `count` bytes at `position`; answers how many of
  // them there are (fewer where the file ends).
  size_t View(int64_t position, size_t count, const uint8_t*& bytes) {
    if (position < start_ || position + static_cast<int64_t>(count) > start_ + static_cast<int64_t>(length_))
      Fill(position, count);
    const auto offset = static_cast<size_t>(position - start_);
    bytes = bytes_.data() + offset;
    return offset < length_ ? std::min(count, length_ - offset) : 0;
  }

 private:
  static constexpr size_t kPieceSize = 256 * 1024;

  void Fill(int64_t position, size_t count) {
    const size_t size = std::max(count, kPieceSize);
    if (bytes_.size() < size) bytes_.resize(size);
    stream_.SetPosition(position);
    start_ = position;
    length_ = static_cast<size_t>(std::max(stream_.Read(bytes_.data(), static_cast<int32_t>(size)), 0));
  }

  TStream32& stream_;
  std::vector<uint8_t> bytes_;
  int64_t start_ = 0;
  size_t length_ = 0;
};

}  // namespace

// The packed bytes of one entry as one stream: reads never go beyond the
// entry's packed size, and when a volume of a set ends inside them the next
// volume is brought in and reading goes on from its start. Positions count
// the entry's bytes taken so far.
class TZipEntrySource : public TStream32 {
 public:
  TZipEntrySource(TUnZip& owner, int64_t packedSize) : owner_(owner), left_(packedSize) {}

  int32_t Read(void* buffer, int32_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    while (total < count && left_ > 0 && !owner_.GetCancel()) {
      const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(count - total, left_));
      int32_t got = owner_.FArchive == nullptr ? 0 : owner_.FArchive->Read(out + total, wanted);
      if (got < 0) got = 0;
      total += got;
      left_ -= got;
      taken_ += got;
      if (got < wanted && (got == 0 || !MoreOnThisVolume())) {
        if (!owner_.NextVolumeForData(left_)) break;
      }
    }
    return total;
  }
  int32_t Write(const void*, int32_t) override { return -1; }
  int64_t Seek(int64_t, TSeekOrigin) override { return taken_; }
  int64_t Left() const { return left_; }

 private:
  bool MoreOnThisVolume() { return owner_.FArchive->Position() < owner_.FArchive->Size(); }

  TUnZip& owner_;
  int64_t left_;
  int64_t taken_ = 0;
};

TUnZip::TUnZip() = default;
TUnZip::~TUnZip() = default;

// ---------------------------------------------------------------------------
// The run

void TUnZip::ExtractArchive(TStream32& archive) {
  FArchive = &archive;
  FVolume.reset();
  FDisplacement = 0;
  try {
    if (FArcType == atZipDS) {
      FDiskSpann.Init(*this, CancelFlag);
      if (!FDiskSpann.NextDisk(FVolume, 0)) return;
      FArchive = FVolume.get();
    }
    FListed.clear();
    FListedNames.clear();
    FDirectoryCut = false;
    FWholeInflateAvailable.reset();
    const bool localOnly = HeaderTypeState == THeaderTypeState{htLocal};
    const bool damaged = localOnly && DirectoryMissing();
    const int32_t listed = localOnly ? ScanLocalHeaders() : ScanCentralDirectory();
    if (listed > 0) {
      if (EngineContext().ExtractBeginHook) EngineContext().ExtractBeginHook();
      if (localOnly)
        ExtractFromLocalList();
      else
        ExtractFromCentralList();
    }
    // Without its directory the archive was read from its local headers,
    // or its directory broke off: what was found is extracted, and the
    // archive said to be damaged.
    if ((damaged || FDirectoryCut) && !GetCancel()) ReportArchiveDamaged();
  } catch (...) {
    MarkEntryFailed();
  }
  FListed = {};
  FListedNames = {};
  FArchive = nullptr;
  FVolume.reset();
}

bool TUnZip::DirectoryMissing() {
  if (IsZipSetArcType(FArcType)) return false;
  uint8_t first[4] = {};
  FArchive->SetPosition(ArchiveOffset);
  bool encrypted = false;
  return FArchive->Read(first, 4) != 4 || GetZipSignatureKind(ReadLe32(first), skEnd, encrypted) != skEnd;
}

TEncryptionMethod TUnZip::EncryptionMethodOf(uint16_t flags) {
  if ((flags & kZipFlagEncrypted) == 0) return emNone;
  if (AesExtra.Id == kStrongEncryptionId || AesExtra.Id == kAesId) return emUnsupported;
  return emZip_V2;
}

bool TUnZip::OpensWithKey(std::array<uint8_t, 12> header, const std::string& keyBytes) {
  const TZipLocalHeader& local = FEntry.Local;
  const uint32_t crc = local.Crc32 != 0 ? local.Crc32 : FEntry.CentralCrc;
  return OpensEncryptionHeader(header.data(), keyBytes, local.Flags, crc, local.DosDateTime);
}

bool TUnZip::TestPasswordHeader(const std::array<uint8_t, 12>& header) {
  FSpareKeyForms.clear();
  if (FPassword.empty()) return false;
  std::vector<std::string> passing;
  for (std::string& form : PasswordKeyForms(FPassword))
    if (OpensWithKey(header, form)) passing.push_back(std::move(form));
  if (passing.empty()) return false;
  OpensWithKey(header, passing.front());  // its keys go on with the data
  FKeyHeader = header;
  FSpareKeyForms.assign(passing.begin() + 1, passing.end());
  return true;
}

void TUnZip::AddToTotals(int64_t packed, int64_t unpacked, uint32_t dosDate) {
  MaxFileDate = std::max(MaxFileDate, dosDate);
  TotalPackedSize += packed;
  TotalUnpackedSize += unpacked;
}

// ---------------------------------------------------------------------------
// Scans

int64_t TUnZip::FindFirstLocalHeader() {
  const int64_t saved = FArchive->Position();
  std::vector<uint8_t> block(kPiece);
  int64_t found = -1;
  FArchive->SetPosition(0);
  for (int i = 0; i < kDisplacementBlocks && found < 0; ++i) {
    const int64_t start = static_cast<int64_t>(i) * kPiece;
    FArchive->SetPosition(start);
    const int32_t n = FArchive->Read(block.data(), kPiece);
    if (n <= 0) break;
    for (int32_t p = 0; p + 4 <= n && found < 0; ++p) {
      bool encrypted = false;
      if (GetZipSignatureKind(ReadLe32(block.data() + p), skLocal, encrypted) != skLocal) continue;
      uint8_t header[kZipLocalHeaderSize];
      FArchive->SetPosition(start + p);
      if (FArchive->Read(header, kZipLocalHeaderSize) != kZipLocalHeaderSize) continue;
      if (encrypted && !DecryptZipHeader(header, sizeof header, skLocal)) continue;
      if (GetZipSignatureKind(ReadLe32(header), skLocal, encrypted) == skLocal) found = start + p;
    }
  }
  FArchive->SetPosition(saved);
  return found;
}

// The disks the directory lies on, from the end record that was found.
int64_t TUnZip::DirectoryDisks() const {
  const uint32_t signature = ReadLe32(EndRecord.data());
  if (signature == kEnd64Signature || signature == kEnd64SignatureEncrypted) {
    const TZipEnd64Record end = TZipEnd64Record::Read(EndRecord.data());
    return int64_t{end.ThisDisk} - end.DirectoryDisk + 1;
  }
  const TZipEndRecord end = TZipEndRecord::Read(EndRecord.data());
  return int64_t{end.ThisDisk} - end.DirectoryDisk + 1;
}

int32_t TUnZip::ScanCentralDirectory() {
  const auto& hooks = EngineContext();
  int32_t index = -1;
  int32_t listed = 0;
  const int64_t passes = DirectoryDisks();
  int64_t position = ArchiveOffset;
  bool localChecked = false;
  // The directory of a single file lies between its start and the end record.
  const bool singleFile = !IsZipSetArcType(FArcType);
  if (singleFile) ReserveListed(EndRecordPos - ArchiveOffset);
  // One buffer for every stored name, raw and converted.
  std::string raw;
  std::string stored;
  // A directory that begins in an earlier piece of a set is read in its copy.
  const std::unique_ptr<TStream32> spanned = FArcType == atZipMV ? SpannedDirectoryStream() : nullptr;
  if (spanned) position = 0;
  TDirectoryWindow directory(spanned ? *spanned : *FArchive);
  // Asked once: the file does not change under the scan, and asking costs a
  // system call per record.
  const int64_t fileSize = FArchive->Size();
  for (int64_t pass = 0; pass < passes && !GetCancel(); ++pass) {
    uint8_t h[kZipCentralHeaderSize];
    auto readHeader = [&] {
      const uint8_t* bytes = nullptr;
      const size_t got = directory.View(position, sizeof h, bytes);
      // A whole header is copied at once (copied in pieces over zeros, it
      // would make each of its fields wait to be read).
      if (got == sizeof h) {
        std::memcpy(h, bytes, sizeof h);
        return;
      }
      std::memset(h, 0, sizeof h);
      if (got > 0) std::memcpy(h, bytes, got);
    };
    readHeader();
    bool encrypted = false;
    bool undeciphered = false;
    while (!GetCancel() && GetZipSignatureKind(ReadLe32(h), skCentral, encrypted) == skCentral) {
      if (encrypted && !DecryptZipHeader(h, sizeof h, skCentral)) {
        undeciphered = true;
        break;
      }
      TZipCentralHeader central = TZipCentralHeader::Read(h);
      // The walk ends before a record that runs past the file: its name and
      // fields are not the entry's, and the directory is damaged there.
      if (!spanned && singleFile && CentralRecordRunsPast(position, central, fileSize)) break;
      // The name and extra field follow the header; what the file lacks of
      // them reads as zeros and an empty field.
      const int64_t nameAt = position + kZipCentralHeaderSize;
      const uint8_t* record = nullptr;
      const size_t got = directory.View(nameAt, size_t{central.NameLength} + central.ExtraLength, record);
      const size_t nameGot = std::min<size_t>(got, central.NameLength);
      raw.assign(central.NameLength, '\0');
      if (nameGot > 0) std::memcpy(raw.data(), record, nameGot);
      if (encrypted) DecryptHeaderBlock(reinterpret_cast<uint8_t*>(raw.data()), raw.size());
      ZipSizes = {central.UnpackedSize, central.PackedSize, central.LocalHeaderOffset};
      TakeExtraField(record + nameGot, got - nameGot, nameAt + central.NameLength, false, 1);
      const std::optional<Platform::FileTime> centralTime = ExtraFieldTimes.Modified(central.DosDateTime);
      const TZipEntrySizes sizes = CompletedSizes(*this);
      const int64_t packed = sizes.Packed, unpacked = sizes.Unpacked;
      stored.clear();
      AppendAnsiName(stored, FArcType, h, raw, NamesAreAnsi, 0, UnicodePathFor(raw));
      ++index;
      if (hooks.EntryProgressHook) hooks.EntryProgressHook(index);
      PumpMessages();
      // Without a selection every entry is wanted.
      const bool selected = !hooks.EntrySelectedHook || hooks.EntrySelectedHook(index);
      if (selected) {
        SetEncryptionMethod(EncryptionMethodOf(central.Flags));
        if (FEncryptionMethod == emUnsupported || !IsDecodedMethod(central.Method)) {
          // Said once, before anything is written: AES encryption (method
          // 99), LZMA and the other methods no decoder here reads.
          DoError(stored, "", CurrentVolumeName, E_UNSUPPORTED_METHOD);
          CountFailedEntry();
        } else if (stored.empty()) {
          ReportNamelessEntry();
        } else {
          int64_t offset = sizes.LocalHeaderOffset + ZipOffsetAdjust + FDisplacement;
          bool listable = true;
          // The first entry's local header shows whether the archive lies
          // behind other data (a self-extractor); the others are read once,
          // when they are extracted, so that the scan reads the directory
          // alone.
          if (!localChecked && singleFile) {
            std::string localName;
            if (ReadLocalHeaderAt(offset, localName)) {
              localChecked = true;
            } else if (const int64_t first = FindFirstLocalHeader();
                       first >= 0 && first != ZipOffsetAdjust && LocalHeaderNames(offset + first - ZipOffsetAdjust, raw)) {
              // The archive starts at its first local header, and the
              // recorded offsets count from there: what the end record made
              // of them (a damaged directory offset) does not hold. The
              // header there must be this entry's: when only the entry's own
              // header is damaged, the first header found is the next
              // entry's, whose data is not this entry's.
              localChecked = true;
              FDisplacement = first - ZipOffsetAdjust;
              offset += FDisplacement;
              central.LocalHeaderOffset += static_cast<uint32_t>(FDisplacement);
            } else {
              DoError(stored, "", CurrentVolumeName, kBadLocalOffset);
              CountFailedEntry();
              listable = false;
            }
          }
          if (listable) {
            const uint16_t disk = static_cast<uint16_t>(central.DiskNumber + (FArcType == atZipDS ? 1 : 0));
            AddListed(TEntryRecord{RestorableAttributes(central), disk, offset}, central.Crc32, packed, unpacked, stored,
                      centralTime);
            ++listed;
            const bool entryEncrypted = (central.Flags & kZipFlagEncrypted) != 0;
            AddToTotals(packed - (entryEncrypted ? kZipEncryptionHeaderSize : 0), unpacked, central.DosDateTime);
          }
        }
      }
      if (GetCancel()) break;
      position += central.RecordLength();
      readHeader();
      if (hooks.EntryProgressHook) hooks.EntryProgressHook(index);
    }
    // The walk of a single file's directory ends on the records that close
    // it; anything else (the file cut short, a damaged record) is damage,
    // whether or not the archive was listed before.
    if (singleFile && !GetCancel() && (undeciphered || !EndsZipDirectory(ReadLe32(h)))) FDirectoryCut = true;
  }
  if (hooks.EntryProgressHook) hooks.EntryProgressHook(-1);
  return listed;
}

bool TUnZip::ReadLocalHeaderAt(int64_t offset, std::string& rawName) {
  uint8_t h[kZipLocalHeaderSize] = {};
  FArchive->SetPosition(offset);
  if (FArchive->Read(h, kZipLocalHeaderSize) != kZipLocalHeaderSize) return false;
  bool encrypted = false;
  if (GetZipSignatureKind(ReadLe32(h), skLocal, encrypted) != skLocal) return false;
  if (encrypted && !DecryptZipHeader(h, sizeof h, skLocal)) return false;
  const TZipLocalHeader& local = FEntry.Local = TZipLocalHeader::Read(h);
  // The name and the extra field in one read; what the file lacks of them
  // reads as zeros and an empty field.
  const size_t nameLength = local.NameLength;
  const size_t fieldsLength = nameLength + local.ExtraLength;
  if (FLocalFields.size() < fieldsLength) FLocalFields.resize(fieldsLength);
  const int32_t read = fieldsLength > 0 ? FArchive->Read(FLocalFields.data(), static_cast<int32_t>(fieldsLength)) : 0;
  const size_t got = static_cast<size_t>(std::max(read, 0));
  const size_t nameGot = std::min(got, nameLength);
  rawName.assign(nameLength, '\0');
  if (nameGot > 0) std::memcpy(rawName.data(), FLocalFields.data(), nameGot);
  if (encrypted) DecryptHeaderBlock(reinterpret_cast<uint8_t*>(rawName.data()), rawName.size());
  ZipSizes = {local.UnpackedSize, local.PackedSize, 0};
  const int64_t extraAt = offset + kZipLocalHeaderSize + static_cast<int64_t>(nameLength);
  TakeExtraField(FLocalFields.data() + nameGot, got - nameGot, extraAt, false, 0);
  FArchive->SetPosition(extraAt + local.ExtraLength);
  return true;
}

bool TUnZip::LocalHeaderNames(int64_t offset, const std::string& rawName) {
  std::string localName;
  return ReadLocalHeaderAt(offset, localName) && localName == rawName;
}

int32_t TUnZip::ScanLocalHeaders() {
  const auto& hooks = EngineContext();
  if (OnCorruptZipHeader) {
    bool cancel = true;
    OnCorruptZipHeader(*this, HeaderTypeState, cancel);
    if (cancel) return 0;
  }
  int64_t position = ArchiveOffset;
  uint8_t first[4] = {};
  FArchive->SetPosition(position);
  if (FArchive->Read(first, 4) == 4 && ReadLe32(first) == kDataDescriptorSignature) position += 4;
  int32_t index = -1;
  int32_t listed = 0;
  std::string raw;
  // Asked once: the file does not change under the walk, and asking costs
  // a system call per header.
  const int64_t fileSize = FArchive->Size();
  while (!GetCancel() && ReadLocalHeaderAt(position, raw)) {
    const TZipLocalHeader& local = FEntry.Local;
    // The walk ends before a header cut inside its name or extra field: what
    // it names is not the entry.
    if (LocalFieldsCutShort(position, local, fileSize)) break;
    const std::string stored =
        OemToAnsiName(FArcType, nullptr, raw, NamesAreAnsi, local.Flags, UnicodePathFor(raw), ExtraFieldHost);
    SetEncryptionMethod(EncryptionMethodOf(local.Flags));
    // The walk ends before an entry whose sizes follow its data and whose
    // end cannot be found, rather than give it out as an empty file.
    const std::optional<TWalkedEntry> entry =
        WalkLocalEntry(*FArchive, position, local, CompletedSizes(*this), CancelFlag);
    if (!entry) break;
    ++index;
    if (hooks.EntryProgressHook) hooks.EntryProgressHook(index);
    PumpMessages();
    if (!stored.empty() && (!hooks.EntrySelectedHook || hooks.EntrySelectedHook(index))) {
      AddListed(TEntryRecord{0, 1, position}, entry->Crc, entry->Packed, entry->Unpacked, stored);
      ++listed;
      AddToTotals(entry->Packed, entry->Unpacked, local.DosDateTime);
    }
    position = entry->Next;
  }
  if (hooks.EntryProgressHook) hooks.EntryProgressHook(-1);
  return listed;
}

// ---------------------------------------------------------------------------
// Volumes

int32_t TUnZip::LastVolumeNumber() const {
  if (HeaderTypeState.Contains(htLocator)) return static_cast<int32_t>(ReadLe32(Zip64Locator.data() + 4)) + 1;
  return TZipEndRecord::Read(EndRecord.data()).ThisDisk + 1;
}

bool TUnZip::SelectVolumeOf(const TEntryRecord& entry) {
  if (FArcType == atZipDS) {
    // The disk numbers of the list count from 1, as the span reader's states do.
    if (FDiskSpann.DiskState == entry.Disk + 1u) return true;
    FDiskSpann.DiskState = entry.Disk;
    if (!FDiskSpann.NextDisk(FVolume, entry.Offset)) return false;
    FArchive = FVolume.get();
  } else if (FArcType == atZipMV && VolumeNumber != entry.Disk + 1) {
    if (!OpenNextReadVolume(FVolume, entry.Disk, LastVolumeNumber())) return false;
    FArchive = FVolume.get();
  }
  return true;
}

bool TUnZip::NextVolumeForData(int64_t bytesStillDue) {
  if (FArcType == atZipDS) {
    if (!FDiskSpann.NextDisk(FVolume, bytesStillDue)) return false;
  } else if (FArcType == atZipMV) {
    if (!OpenNextReadVolume(FVolume, VolumeNumber, LastVolumeNumber())) return false;
  } else {
    return false;
  }
  FArchive = FVolume.get();
  FArchive->SetPosition(0);
  return true;
}

// ---------------------------------------------------------------------------
// Extraction of the listed entries

void TUnZip::AddListed(TEntryRecord record, uint32_t centralCrc, int64_t packed, int64_t unpacked,
                       const std::string& storedName, const std::optional<Platform::FileTime>& centralTime) {
  FListed.push_back({record, packed, unpacked, centralCrc, static_cast<uint32_t>(storedName.size()), centralTime});
  FListedNames += storedName;
}

void TUnZip::ReserveListed(int64_t bytes) {
  if (bytes <= 0) return;
  FListed.reserve(static_cast<size_t>(bytes / kZipCentralHeaderSize));
  FListedNames.reserve(static_cast<size_t>(bytes));
}

std::string_view TUnZip::ListedName(const TListedEntry& listed, size_t& nameStart) const {
  const std::string_view name = std::string_view(FListedNames).substr(nameStart, listed.NameLength);
  nameStart += listed.NameLength;
  return name;
}

void TUnZip::ExtractFromCentralList() {
  RemainingUnpacked = TotalUnpackedSize;
  RemainingPacked = BytesRemaining = TotalPackedSize;
  size_t nameStart = 0;
  for (size_t i = 0; i < FListed.size() && !GetCancel(); ++i) {
    const TListedEntry& listed = FListed[i];
    if (!SelectVolumeOf(listed.Record)) {
      SetCancel(true);
      break;
    }
    ExtractListed(static_cast<int32_t>(i), listed, ListedName(listed, nameStart), true);
  }
}

void TUnZip::ExtractFromLocalList() {
  RemainingUnpacked = TotalUnpackedSize;
  BytesRemaining = TotalPackedSize;
  size_t nameStart = 0;
  for (size_t i = 0; i < FListed.size() && !GetCancel(); ++i) {
    const TListedEntry& listed = FListed[i];
    if (i == 0 && FArcType == atZipDS && !SelectVolumeOf(listed.Record)) {
      SetCancel(true);
      break;
    }
    ExtractListed(static_cast<int32_t>(i), listed, ListedName(listed, nameStart), false);
  }
}

// Reads the entry's local header and extracts it under the name the scan
// listed (the name the user saw), not the local header's, with what the
// directory said of it or, byDirectory false, what the walk of the local
// headers found. The names go through buffers kept for the run.
void TUnZip::ExtractListed(int32_t index, const TListedEntry& listed, std::string_view listedName,
                           bool byDirectory) {
  FEntry.ListedByDirectory = byDirectory;
  FEntry.CentralCrc = listed.CentralCrc;
  FEntry.CentralPacked = listed.Packed;
  FEntry.CentralUnpacked = listed.Unpacked;
  FEntry.CentralTime = listed.CentralTime;  // none for an entry the walk found
  StoredName.assign(listedName);
  const TEntryRecord& entry = listed.Record;
  if (!ReadLocalHeaderAt(entry.Offset, FLocalName)) {
    BuildOutputName(StoredName);
    DoError(StoredName, "", CurrentVolumeName, kBadLocalOffset);
    CountFailedEntry();
    return;
  }
  const TZipLocalHeader& local = FEntry.Local;
  SetEncryptionMethod(EncryptionMethodOf(local.Flags));
  TDecodeParams& params = FEntry.Params;
  params.Flags = local.Flags;
  params.Method = local.Method;
  const TZipEntrySizes sizes = CompletedSizes(*this);
  if ((local.Flags & kZipFlagDescriptor) != 0 && (FEntry.ListedByDirectory || SizesFollowTheData(local, sizes))) {
    // The entry was written before its sizes and CRC were known: its local
    // header holds zeros or placeholders (zip writing to a pipe puts the
    // time in the CRC field), and the directory the entry's own values, or
    // the walk of the local headers those its data descriptor repeats.
    params.PackedSize = FEntry.CentralPacked;
    params.UnpackedSize = FEntry.CentralUnpacked;
    FEntry.Local.Crc32 = FEntry.CentralCrc;
  } else {
    params.PackedSize = sizes.Packed != 0 ? sizes.Packed : FEntry.CentralPacked;
    params.UnpackedSize = sizes.Unpacked != 0 ? sizes.Unpacked : FEntry.CentralUnpacked;
  }
  params.RunTotal = TotalUnpackedSize;
  BuildOutputName(StoredName);
  ExtractEntry(index, entry.Attributes);
}

bool TUnZip::ExtractEntry(int32_t /*index*/, uint32_t attributes) {
  SkipEntryRequested = false;
  TZipLocalHeader& local = FEntry.Local;
  const std::string& stored = StoredName;
  // Some Windows tools mark a folder by its attribute alone, without a
  // trailing separator; the list shows such an entry as a folder too.
  const bool folder = !stored.empty() && (IsDirDelim(stored.back()) || (attributes & 0x10) != 0);
  // A folder from a Unix host keeps its mode in the upper half.
  if (folder) attributes = 0x10 | (attributes & 0xFFFF0000u);
  if (!folder && WritingMode() && IsUnixLink(attributes)) {
    ReportLeftOut(stored);
    SkipEntry(FEntry.Params.UnpackedSize);
    return false;
  }
  EntryAttr = static_cast<uint16_t>(attributes);
  EntryUnpackedSize = FEntry.Params.UnpackedSize;
  // The time of the local extra field, else of the directory's (some writers
  // put their times there alone), dates the file to the second or finer, and
  // before 1980 or after 2107 too; the entry's date is for the question
  // whether it replaces a file of its name. A run that writes nothing needs
  // neither.
  std::optional<Platform::FileTime> fileTime;
  if (WritingMode()) {
    fileTime = ExtraFieldTimes.Modified(local.DosDateTime);
    if (!fileTime) fileTime = FEntry.CentralTime;
    EntryDate = ExactOrDosDateTime(fileTime, local.DosDateTime);
  }
  if (!BeginEntry(folder)) {
    SkipEntry(FEntry.Params.UnpackedSize);
    return false;
  }
  Encrypted = !folder && (local.Flags & kZipFlagEncrypted) != 0;
  if (Encrypted) {
    if ((local.Flags & kZipFlagStrongEncryption) != 0) {
      SetEncryptionMethod(emUnsupported);
      SkipEncrypted = true;
    } else if (FEncryptionMethod == emNone) {
      SetEncryptionMethod(emZip_V2);
    }
    if (!SkipEncrypted && !CheckPassword(*FArchive)) {
      if (SkipEntryRequested) return false;
      SkipEncrypted = true;
    }
  }
  if (FArcType == atJar || FArcType == atJarExe) attributes = folder ? 0x10 : 0x20;
  TCrcRegisters& crc = EngineContext().Crc;
  TStream32* output = nullptr;
  try {
    if (folder) {
      MakeStoredFolder(local.DosDateTime, fileTime, attributes >> 16);
      crc.Crc32 = local.Crc32;
    } else if (OpenOutputFile(output, CurrentFileName, StoredName, attributes)) {
      const bool skipped = Encrypted && SkipEncrypted;
      if (skipped) {
        SkipEntry(FEntry.Params.UnpackedSize);
        crc.Crc32 = 1;
      } else {
        if (FEntry.CentralPacked > 0 && local.Crc32 == 0) local.Crc32 = FEntry.CentralCrc;
        DecodeWithEachKeyForm(output);
        crc.Crc32 ^= 0xFFFFFFFFu;
      }
      if (skipped) {
        CurrentFileName = StoredName;
        delete output;
        output = nullptr;
      } else {
        FinishOutputFile(output, CurrentFileName, attributes, local.DosDateTime, fileTime);
      }
    } else if (WritingMode()) {
      OutputFailed(CurrentFileName, FEntry.Params.UnpackedSize);
    } else {
      SkipEntry(FEntry.Params.UnpackedSize);
    }
  } catch (...) {
    // The entry's decoding ended; its file is finished and gets its verdict.
    if (output != nullptr) {
      try {
        FinishOutputFile(output, CurrentFileName, attributes, local.DosDateTime, fileTime);
      } catch (...) {
      }
      delete output;
    }
  }
  if (CreateStoredDirs || !folder) return EndEntry(32, local.Crc32);
  return true;
}

// ---------------------------------------------------------------------------
// Decoding

bool TUnZip::DecodeEntry(TStream32*& output) {
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  TDecodeParams params = FEntry.Params;
  if (Encrypted && FEncryptionMethod == emZip_V2) params.PackedSize -= kZipEncryptionHeaderSize;
  EntryPackedRemaining = params.PackedSize;
  if (params.PackedSize <= 0) return true;
  EntryUnpackedSize = params.UnpackedSize;
  TZipEntrySource source(*this, params.PackedSize);
  // The decoders that read and write through these; stored and deflated
  // entries, most of an archive, go without.
  const auto io = [&] {
    return CodecIOFor(*this, Encrypted ? params.Flags : static_cast<uint16_t>(params.Flags & ~1u));
  };
  bool ok = true;
  int code = kDecodeDone;
  int32_t message = 0;  // what the shrink and reduce decoders ask to raise
  try {
    switch (params.Method) {
      case 0: ok = CopyStoredEntry(source, output); break;
      case 1:
        code = UnshrinkDecode(source, output, io(), params, &message);
        ok = RaiseDecoderError(code, message);
        break;
      case 2:
      case 3:
      case 4:
      case 5:
        code = UnreduceDecode(source, output, io(), params, &message);
        ok = RaiseDecoderError(code, message);
        break;
      case 6: ok = ExplodeDecode(source, output, io(), params); break;
      case 8: {
        const std::optional<bool> whole = InflateWholeEntry(params, output);
        ok = whole ? *whole : InflateEntry(source, output);
        break;
      }
      case 9: ok = Inflate64Decode(source, output, io(), kInflate64, params); break;
      case 12:
        ok = BZip2DecodeEntry(source, output, io(), params.UnpackedSize, params.PackedSize) != 0xFFFFFFFFu;
        break;
      case 98: ok = PPMdDecode(source, output, io(), params); break;
      default:
        DoError(CurrentFileName, "", CurrentVolumeName, E_UNSUPPORTED_METHOD);
        ok = false;
        break;
    }
  } catch (const E_RAISE& failure) {
    // A write error or a full disk: reported already; the user is told once more.
    TEngineQuestion question;
    question.Text = failure.what();
    AskEngineQuestion(question);
    ok = false;
  }
  return ok;
}

// One check byte lets about one wrong key in 256 through: a Korean password
// keyed with its CP949 bytes may pass an entry enciphered with its UTF-8
// bytes. Such an entry's data fails its CRC, and is decoded again with the
// other form before it is called damaged.
void TUnZip::DecodeWithEachKeyForm(TStream32*& output) {
  TStream32* const volume = FArchive;
  const int64_t dataStart = FArchive->Position();
  const int64_t bytesRemaining = BytesRemaining;
  uint8_t* const outputBufferStart = OutputBuffer;
  const TCrcRegisters& crc = EngineContext().Crc;
  bool decoded = DecodeEntry(output);
  const auto failed = [&] { return !decoded || (crc.Crc32 ^ 0xFFFFFFFFu) != FEntry.Local.Crc32; };
  while (Encrypted && failed() && !FSpareKeyForms.empty() && FArchive == volume && !GetCancel() &&
         RewindOutput(output, outputBufferStart)) {
    const std::string form = FSpareKeyForms.front();
    FSpareKeyForms.erase(FSpareKeyForms.begin());
    OpensWithKey(FKeyHeader, form);
    FArchive->SetPosition(dataStart);
    BytesRemaining = bytesRemaining;
    decoded = DecodeEntry(output);
  }
}

bool TUnZip::RewindOutput(TStream32* output, uint8_t* outputBufferStart) {
  switch (OutputTarget) {
    case otTest:
    case otTestToo: return true;
    case otMemory: OutputBuffer = outputBufferStart; return true;
    case otStream:
      if (output == nullptr) return false;
      output->SetSize(0);
      output->SetPosition(0);
      ForgetTranslatedEnd();
      return true;
    default: return false;
  }
}

// A damaged shrunk or reduced entry raises the decoder's message (reported,
// then E_RAISE); answers whether the entry decoded.
bool TUnZip::RaiseDecoderError(int code, int32_t message) {
  if (code == kDecodeBadData && message != 0) RaiseError(CurrentFileName, "", CurrentVolumeName, message);
  return code == kDecodeDone;
}

uint8_t* TUnZip::Piece() {
  if (!FPiece) FPiece = std::make_unique_for_overwrite<uint8_t[]>(kPiece);
  return FPiece.get();
}

bool TUnZip::CopyStoredEntry(TStream32& source, TStream32*& output) {
  uint8_t* const buffer = Piece();
  const int64_t total = FEntry.Params.UnpackedSize;
  int64_t done = 0;
  while (!GetCancel()) {
    const int32_t n = ReadProc(source, buffer, Encrypted, 0, kPiece, 0);
    if (n <= 0) break;
    BytesRemaining -= n;
    if (WriteProc(output, buffer, false, 32, n, 1) != n) return false;
    done += n;
    CalcProgress(TotalPackedSize, total, done);
    PumpMessages();
  }
  return static_cast<TZipEntrySource&>(source).Left() == 0;
}

// Entries of a single file that are not encrypted: the packed bytes are
// read at once and decoded in one call. Data that does not decode to the
// entry's size is left to the streaming decoder, from the same place, which
// decides what it holds and reports it.
std::optional<bool> TUnZip::InflateWholeEntry(const TDecodeParams& params, TStream32*& output) {
  if (Encrypted || IsZipSetArcType(FArcType) || GetCancel() || params.PackedSize > kWholeEntryLimit ||
      params.UnpackedSize > kWholeEntryLimit)
    return std::nullopt;
  if (!FWholeInflateAvailable) FWholeInflateAvailable = DeflateLibs::WholeBufferInflateAvailable();
  if (!*FWholeInflateAvailable) return std::nullopt;
  if (!FWholeInflater) {
    FWholeInflater = std::make_unique<TWholeBufferInflater>();
    FWholeRoom = std::make_unique_for_overwrite<uint8_t[]>(2 * size_t{kWholeEntryLimit});
  }
  uint8_t* const packed = FWholeRoom.get();
  uint8_t* const unpacked = packed + kWholeEntryLimit;
  const auto packedSize = static_cast<int32_t>(params.PackedSize);
  const auto length = static_cast<int32_t>(params.UnpackedSize);
  const int64_t start = FArchive->Position();
  const size_t taken = FArchive->Read(packed, packedSize) == packedSize
                           ? FWholeInflater->Inflate(packed, size_t(packedSize), unpacked, size_t(length))
                           : 0;
  // The streaming decoder leaves the archive right after the deflate data.
  FArchive->SetPosition(start + static_cast<int64_t>(taken));
  if (taken == 0) return std::nullopt;
  BytesRemaining -= packedSize;
  if (length > 0 && WriteProc(output, unpacked, false, 32, length, 1) != length) return false;
  CalcProgress(TotalPackedSize, length, length);
  PumpMessages();
  return true;
}

bool TUnZip::InflateEntry(TStream32& source, TStream32*& output) {
  TDecompressStream inflater(source, -MAX_WBITS, Encrypted ? emZip_V2 : emNone);
  inflater.ZExt.Cancel = CancelFlag;
  uint8_t* const buffer = Piece();
  int64_t remaining = FEntry.Params.UnpackedSize;
  const int64_t total = remaining;
  int64_t consumed = 0;
  while (remaining > 0 && !GetCancel()) {
    PumpMessages();
    const int32_t n = inflater.Read(buffer, static_cast<int32_t>(std::min<int64_t>(remaining, kPiece)));
    const int64_t taken = source.Position();
    BytesRemaining -= taken - consumed;
    consumed = taken;
    if (n <= 0) return false;
    if (WriteProc(output, buffer, false, 32, n, 1) != n) return false;
    remaining -= n;
    CalcProgress(TotalPackedSize, total, total - remaining);
  }
  return remaining == 0;
}
