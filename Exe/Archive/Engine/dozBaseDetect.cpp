// Type detection of TZipCommon: the format of an archive from its first bytes,
// archives inside self-extracting programs (Windows "MZ" programs made
// elsewhere and our own ELF stubs), the ZIP central directory (the published
// end record, the standard Zip64 records and the engine's own 64-bit record)
// and ZIP sets split into volumes or spanned over removable disks.
#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozBaseVolumes.h"
#include "Exe/Archive/Engine/dozFileIo.h"
#include "Exe/Archive/Engine/dozLzh.h"
#include "Exe/Archive/Engine/dozTar.h"
#include "Exe/Archive/Engine/dozZipLayout.h"

namespace {

constexpr int32_t kFirstBlock = 32768;
constexpr int64_t kSmallestArchive = 20;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50u;
constexpr uint32_t kZip64EndSignature = 0x06064B50u;
constexpr uint32_t kWide32 = 0xFFFFFFFFu;
constexpr int kScanBlocks = 11;
constexpr int kLocalSearchBlocks = 4;
constexpr int64_t kSmallestSfxDirectory = 10000;

// Reads up to count bytes at pos; answers the bytes read (0 on any error).
int32_t ReadAt(TStream32& stream, int64_t pos, void* buffer, int32_t count) {
  if (pos < 0 || count <= 0) return 0;
  try {
    stream.SetPosition(pos);
    const int32_t n = stream.Read(buffer, count);
    return n < 0 ? 0 : n;
  } catch (const EStreamError&) {
    return 0;
  }
}

bool StartsWith(const uint8_t* bytes, size_t available, std::string_view text) {
  return available >= text.size() && std::memcmp(bytes, text.data(), text.size()) == 0;
}

bool StartsWithNoCase(const uint8_t* bytes, size_t available, std::string_view text) {
  return ::StartsWithNoCase(std::string_view(reinterpret_cast<const char*>(bytes), available), text);
}

bool IsAceMark(const uint8_t* buffer, size_t available) {
  return available >= 14 && StartsWithNoCase(buffer + 7, available - 7, "**ACE**");
}

bool IsPkOrPl(uint32_t value) { return (value & 0xFFFF) == 0x4B50 || (value & 0xFFFF) == 0x4C50; }

// An LHA header at offset, its method "-lh?-" two bytes in: the level byte
// (20 bytes in) is 0 to 3 and the header's size field fits that level. Text
// that merely holds a method name (a note, a job script) has no such bytes.
bool IsLhaHeaderAt(TStream32& stream, int64_t offset) {
  constexpr int32_t kLevelOffset = 20;
  constexpr int32_t kSmallestOldHeader = 20;  // levels 0 and 1: bytes after the first two
  constexpr int32_t kSmallestLevel2Header = 26;
  constexpr int32_t kLevel3WordSize = 4;
  uint8_t header[kLevelOffset + 1];
  if (ReadAt(stream, offset, header, sizeof header) != int32_t(sizeof header)) return false;
  switch (header[kLevelOffset]) {
    case 0:
    case 1: return header[0] >= kSmallestOldHeader;
    case 2: return ReadLe16(header) >= kSmallestLevel2Header;
    case 3: return ReadLe16(header) == kLevel3WordSize;
    default: return false;
  }
}

bool IsProgramStart(const uint8_t* buffer, size_t available) {
  return StartsWith(buffer, available, "MZ");
}

bool IsElfStart(const uint8_t* buffer, size_t available) {
  return StartsWith(buffer, available, "\x7F" "ELF");
}

// The bytes that start a signature the scan for an archive inside a file
// looks for; every other byte is passed over at once.
struct TSignatureStarts {
  bool Starts[256] = {};
  constexpr TSignatureStarts() {
    // "**ACE", "-lh?-", "BH", "MSCF", "PK", "Rar!", "ZOO " and ARJ's 0x60 0xEA.
    for (const char first : std::string_view("*-BMPRZ\x60")) Starts[static_cast<uint8_t>(first)] = true;
  }
  // The first position from `from` on whose byte starts a signature; n when none.
  int32_t Next(const uint8_t* bytes, int32_t from, int32_t n) const {
    const uint8_t* at = bytes + from;
    const uint8_t* const end = bytes + n;
    // Eight bytes a step while none of them can start one.
    while (end - at >= 8 && !(Starts[at[0]] | Starts[at[1]] | Starts[at[2]] | Starts[at[3]] | Starts[at[4]] |
                              Starts[at[5]] | Starts[at[6]] | Starts[at[7]]))
      at += 8;
    while (at != end && !Starts[*at]) ++at;
    return static_cast<int32_t>(at - bytes);
  }
};
constexpr TSignatureStarts kSignatureStarts;

// The stream reports no progress while detection reads it.
class ProgressOff {
 public:
  explicit ProgressOff(TStream32& stream) : stream_(stream), saved_(stream.ProgressProc) {
    stream_.ProgressProc = nullptr;
  }
  ~ProgressOff() { stream_.ProgressProc = std::move(saved_); }

 private:
  TStream32& stream_;
  TStreamNotify saved_;
};

TArcType IsMailEncoded(TStream32& stream) {
  const std::unique_ptr<uint8_t[]> data = std::make_unique_for_overwrite<uint8_t[]>(kFirstBlock);
  const size_t n = static_cast<size_t>(ReadAt(stream, 0, data.get(), kFirstBlock));
  static constexpr std::string_view kBase64Header = "Content-Transfer-Encoding: Base64";
  for (size_t pos = 0; pos + 2 < n; ++pos) {
    if (pos != 0 && data[pos - 1] != '\n') continue;
    const uint8_t* at = data.get() + pos;
    if (pos + kBase64Header.size() < n && StartsWithNoCase(at, n - pos, kBase64Header)) return atB64;
    // uuencode writes "begin MODE NAME", and "begin-base64 MODE NAME" with -m.
    if (UuBeginPrefixLength(std::string_view(reinterpret_cast<const char*>(at), n - pos)) != 0) return atUUE;
  }
  return atNA;
}


constexpr int64_t kNoDirectory = INT64_MIN;

// Keeps the end record found at endRec and the Zip64 records before it, and
// hands the archive comment to the component's comment stream.
void KeepEndRecords(TZipCommon& owner, TStream32& stream, int64_t endRec, int64_t endPos) {
  owner.HeaderTypeState = {htEnding};
  owner.EndRecordPos = endRec;
  owner.EndRecord.fill(0);
  owner.Zip64Locator.fill(0);
  owner.Zip64EndRecord.fill(0);
  ReadAt(stream, endRec, owner.EndRecord.data(), static_cast<int32_t>(owner.EndRecord.size()));
  const uint32_t signature = ReadLe32(owner.EndRecord.data());
  const bool own64 = signature == kEnd64Signature || signature == kEnd64SignatureEncrypted;
  if (IsEncryptedHeaderSignature(signature)) DecryptZipHeader(owner.EndRecord.data(), owner.EndRecord.size(), skEnd);
  if (!own64) std::fill(owner.EndRecord.begin() + 22, owner.EndRecord.end(), 0);
  // The engine's own 64-bit record may follow the standard end records, which
  // other tools read.
  int64_t standardEnd = endRec;
  uint8_t before[4];
  if (own64 && ReadAt(stream, endRec - 22, before, 4) == 4 && ReadLe32(before) == kEndSignature) standardEnd -= 22;
  uint8_t locator[20];
  if (ReadAt(stream, standardEnd - 20, locator, 20) == 20 && ReadLe32(locator) == kZip64LocatorSignature) {
    owner.HeaderTypeState.Include(htLocator);
    std::memcpy(owner.Zip64Locator.data(), locator, 20);
    uint8_t end64[56];
    if (ReadAt(stream, standardEnd - 76, end64, 56) == 56 && ReadLe32(end64) == kZip64EndSignature) {
      owner.HeaderTypeState.Include(htEnding64);
      std::memcpy(owner.Zip64EndRecord.data(), end64, 56);
    }
  }
  if (owner.CommentStream == nullptr) return;
  const int64_t commentStart = endRec + (own64 ? 46 : 22);
  TMainCommentStream& comment = *owner.CommentStream;
  comment.EndSignature = signature;
  comment.EndRecordPos = endRec;
  if (owner.HeaderTypeState.Contains(htEnding64))
    comment.DirectoryPos = static_cast<int64_t>(ReadLe64(owner.Zip64Locator.data() + 8)) -
                           static_cast<int64_t>(ReadLe64(owner.Zip64EndRecord.data() + 40));
  else if (own64)
    comment.DirectoryPos = static_cast<int64_t>(ReadLe64(owner.EndRecord.data() + 36));
  else
    comment.DirectoryPos = endRec - ReadLe32(owner.EndRecord.data() + 12);
  stream.SetPosition(commentStart);
  comment.LoadFrom(owner.ArchiveFile(), stream, commentStart < endPos ? endPos - commentStart : 0);
}

// The directory's end (where the records that follow it start), its size and
// the offset recorded for it, from whichever end record was found. The
// standard Zip64 end record sits between the directory and the locator.
struct TDirectoryPlace {
  int64_t End = 0;
  int64_t Size = 0;
  int64_t RecordedOffset = 0;
};

TDirectoryPlace DirectoryPlace(const TZipCommon& owner) {
  const uint8_t* end = owner.EndRecord.data();
  const uint32_t signature = ReadLe32(end);
  if (signature == kEnd64Signature || signature == kEnd64SignatureEncrypted) {
    // Behind the standard records (Zip64 end record, locator, 22-byte record)
    // when they stand in front of it.
    const int64_t standard = owner.HeaderTypeState.Contains(htEnding64) ? 76 + 22 : 0;
    return {owner.EndRecordPos - standard, static_cast<int64_t>(ReadLe64(end + 28)),
            static_cast<int64_t>(ReadLe64(end + 36))};
  }
  if (owner.HeaderTypeState.Contains(htEnding64)) {
    const uint8_t* z64 = owner.Zip64EndRecord.data();
    return {owner.EndRecordPos - 76, static_cast<int64_t>(ReadLe64(z64 + 40)), static_cast<int64_t>(ReadLe64(z64 + 48))};
  }
  return {owner.EndRecordPos, ReadLe32(end + 12), ReadLe32(end + 16)};
}

bool ReadsHeaderOfKind(TStream32& stream, int64_t pos, uint8_t* header, int32_t size, uint8_t kind) {
  bool encrypted = false;
  return ReadAt(stream, pos, header, size) == size && GetZipSignatureKind(ReadLe32(header), kind, encrypted) == kind;
}

bool ReadsCentralHeader(TStream32& stream, int64_t pos, uint8_t* header) {
  return ReadsHeaderOfKind(stream, pos, header, 46, skCentral);
}

// The first entry's local-header offset, completed from its Zip64 block when
// the central header holds the 32-bit marker.
int64_t FirstLocalOffset(TZipCommon& owner, TStream32& stream, int64_t directory) {
  const uint8_t* central = owner.FirstCentralHeader.data();
  owner.ZipSizes.UnpackedSize = ReadLe32(central + 24);
  owner.ZipSizes.PackedSize = ReadLe32(central + 20);
  owner.ZipSizes.LocalHeaderOffset = ReadLe32(central + 42);
  if (owner.ZipSizes.LocalHeaderOffset != kWide32) return owner.ZipSizes.LocalHeaderOffset;
  stream.SetPosition(directory + 46 + ReadLe16(central + 28));
  owner.ReadExtraField(stream, ReadLe16(central + 30), false, 1);
  return static_cast<int64_t>(owner.ZipSizes.LocalHeaderOffset) |
         static_cast<int64_t>(owner.HighParts.HighOffset) << 32;
}

// A set of volumes whose directory begins in a piece before the last one,
// which holds the end record (zip -s cuts where a piece is full, inside the
// directory as anywhere): the directory's head is read from those pieces and
// its tail from the start of this one, and the whole is kept with the end
// record after it. False when the pieces do not give a directory of the
// recorded size that starts with a central record.
bool ReadsSpannedDirectory(TZipCommon& owner, TStream32& stream, const TDirectoryPlace& place) {
  const std::optional<TZipDirectoryDisks> disks = owner.ZipDirectoryDisks();
  const int64_t tail = place.End;
  if (!disks || disks->First >= disks->Last || tail >= place.Size || place.Size > INT32_MAX) return false;
  std::string directory;
  directory.reserve(static_cast<size_t>(place.Size) + kZipEndRecordSize);
  const auto append = [&](TStream32& from, int64_t position, int64_t count) {
    if (position < 0 || count < 0 || static_cast<int64_t>(directory.size()) + count > place.Size) return false;
    const size_t at = directory.size();
    directory.resize(at + static_cast<size_t>(count));
    const auto length = static_cast<int32_t>(count);
    return ReadAt(from, position, directory.data() + at, length) == length;
  };
  for (int64_t disk = disks->First; disk < disks->Last; ++disk) {
    TFileStream32 piece(ZipPieceName(owner.ArchiveFile(), static_cast<int32_t>(disk + 1)), fmOpenRead | fmShareDenyWrite);
    const int64_t from = disk == disks->First ? place.RecordedOffset : 0;
    if (piece.Handle() < 0 || !append(piece, from, piece.Size() - from)) return false;
  }
  if (static_cast<int64_t>(directory.size()) + tail != place.Size || !append(stream, 0, tail)) return false;
  directory.append(reinterpret_cast<const char*>(owner.EndRecord.data()), kZipEndRecordSize);
  bool encrypted = false;
  if (GetZipSignatureKind(ReadLe32(reinterpret_cast<const uint8_t*>(directory.data())), skCentral, encrypted) !=
      skCentral)
    return false;
  std::memcpy(owner.FirstCentralHeader.data(), directory.data(), owner.FirstCentralHeader.size());
  owner.SpannedDirectory = std::move(directory);
  return true;
}

// The central directory that the end record at endRec describes: its
// position, -1 when its first record cannot be deciphered or points beyond
// the file, kNoDirectory when it is not where the end record says.
int64_t DirectoryFromEndRecord(TZipCommon& owner, TStream32& stream, int64_t endRec, int64_t endPos) {
  KeepEndRecords(owner, stream, endRec, endPos);
  const TDirectoryPlace place = DirectoryPlace(owner);
  uint8_t* central = owner.FirstCentralHeader.data();
  // Where the directory ends up from the end record's own position; failing
  // that, where the archive says it is.
  int64_t directory = place.End - place.Size;
  if (!ReadsCentralHeader(stream, directory, central)) {
    directory = place.RecordedOffset;
    if (!ReadsCentralHeader(stream, directory, central)) {
      owner.ZipOffsetAdjust = 0;
      if (!ReadsSpannedDirectory(owner, stream, place)) return kNoDirectory;
      // The walks read the kept copy; here the directory ends.
      owner.HeaderTypeState.Include(htCentral);
      return place.End;
    }
  }
  // Data in front of the archive (a program or anything else) moves every
  // recorded offset by the same amount.
  owner.ZipOffsetAdjust = static_cast<int32_t>(directory - place.RecordedOffset);
  owner.HeaderTypeState.Include(htCentral);
  if (IsEncryptedHeaderSignature(ReadLe32(central))) {
    if (!DecryptZipHeader(central, owner.FirstCentralHeader.size(), skCentral)) return -1;
    bool encrypted = false;
    if (GetZipSignatureKind(ReadLe32(central), skCentral, encrypted) != skCentral) return -1;
  }
  const int64_t first = FirstLocalOffset(owner, stream, directory);
  uint8_t* localHeader = owner.FirstLocalHeader.data();
  // No entry where that moves it to, but one where it is recorded: nothing
  // stands in front, only the directory's own recorded offset is damaged.
  if (owner.ZipOffsetAdjust != 0 &&
      !ReadsHeaderOfKind(stream, owner.ZipOffsetAdjust + first, localHeader, 30, skLocal) &&
      ReadsHeaderOfKind(stream, first, localHeader, 30, skLocal))
    owner.ZipOffsetAdjust = 0;
  const int64_t local = owner.ZipOffsetAdjust + first;
  if (local > stream.Size()) return -1;
  if (ReadsHeaderOfKind(stream, local, localHeader, 30, skLocal)) owner.HeaderTypeState.Include(htLocal);
  return directory;
}

// No directory: the first local header within a few blocks from lowerBound
// (counted from lowerBound), or -1.
int64_t FindLocalHeaderFrom(TZipCommon& owner, TStream32& stream, int64_t lowerBound, int32_t block) {
  const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(std::max(block, 4)));
  int64_t answer = 0;
  for (int i = 0; i < kLocalSearchBlocks; ++i) {
    const int64_t start = lowerBound + static_cast<int64_t>(i) * block;
    const int32_t n = ReadAt(stream, start, buffer.get(), block);
    if (n == 0) break;
    for (int32_t p = 0; p + 4 <= n; ++p) {
      bool encrypted = false;
      if (buffer[static_cast<size_t>(p)] == 'P' &&
          GetZipSignatureKind(ReadLe32(buffer.get() + p), skLocal, encrypted) == skLocal) {
        owner.HeaderTypeState = {htLocal};
        return start + p - lowerBound;
      }
    }
    answer = -1;
  }
  return answer;
}
}  // namespace

std::optional<TZipDirectoryDisks> TZipCommon::ZipDirectoryDisks() const {
  if (ReadLe32(EndRecord.data()) != kEndSignature) return std::nullopt;
  if (HeaderTypeState.Contains(htEnding64)) {
    const uint8_t* z64 = Zip64EndRecord.data();
    return TZipDirectoryDisks{ReadLe32(z64 + 20), ReadLe32(z64 + 16)};
  }
  if (HeaderTypeState.Contains(htLocator)) return std::nullopt;
  const TZipEndRecord end = TZipEndRecord::Read(EndRecord.data());
  return TZipDirectoryDisks{end.DirectoryDisk, end.ThisDisk};
}

std::unique_ptr<TStream32> TZipCommon::SpannedDirectoryStream() const {
  if (SpannedDirectory.empty()) return nullptr;
  auto directory = std::make_unique<TMemoryStream32>();
  directory->WriteBuffer(SpannedDirectory.data(), static_cast<int32_t>(SpannedDirectory.size()));
  return directory;
}

// ---------------------------------------------------------------------------

TArcType TZipCommon::GetArcTypeBySignature(int mode, uint32_t value, TStream32& stream) {
  const bool plain = mode == 1;
  auto pick = [&](TArcType plainType, TArcType programType) {
    if (mode != 0 && mode != 1) return atNA;
    return plain ? plainType : programType;
  };
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
  auto first2 = [&](uint8_t x, uint8_t y) { return b[0] == x && b[1] == y; };
  if (std::memcmp(b, "Rar!", 4) == 0) return pick(atRar, atRarExe);
  if (value == 0x8C655D13u) return pick(atMsGZ, atUnsupported);
  if (std::memcmp(b, "BH\x05\x07", 4) == 0) return pick(atBh, atBhExe);
  if (std::memcmp(b, "ZOO ", 4) == 0) return pick(atZoo, atUnsupported);
  if (std::memcmp(b, "PKG5", 4) == 0) return atUnknown;
  if (std::memcmp(b, "MSCF", 4) == 0) return pick(atCab, atCabExe);
  if (std::memcmp(b, "\xB7\xDF\x54\x57", 4) == 0) {
    if (!plain) ArchiveOffset = 7716;
    return pick(atArc, atArcExe);
  }
  if (b[2] == '-' && b[3] == 'l') return pick(atLha, atLhaExe);
  if (first2(0x1A, 0x02) || first2(0x1A, 0x1E)) return pick(atArc, atUnsupported);
  // An ARC archive whose first entry is packed, squeezed or crunched
  // (methods 1 and 3 to 7).
  if (b[0] == 0x1A && (b[1] == 0x01 || (b[1] >= 0x03 && b[1] <= 0x07)))
    return pick(atArc, atUnsupported);
  if (first2(0x1A, 0x08) || first2(0x1A, 0x09)) return pick(atArc, atArcExe);
  if (first2(0x1A, 0x0A) || first2(0x1A, 0x0B)) return pick(atPak, atPakExe);
  if (b[0] == 0x1F && (b[1] == 0x8B || b[1] == 0x9D || b[1] == 0x9E || b[1] == 0xA0 || b[1] == 0x1E))
    return pick(atGZip, atUnsupported);
  if (first2(0x25, 0x21)) return pick(atGZip, atUnsupported);
  if (first2('H', 'A')) return pick(atHA, atUnsupported);
  if (first2('Z', 'O')) return pick(atZoo, atUnsupported);
  if (first2(0xB7, 0x92) || first2(0xB7, 0xDF)) {
    ArchiveOffset = 7716;
    return atArcExe;
  }
  if (first2(0x60, 0xEA)) return pick(atArj, atArjExe);
  if (IsPkOrPl(value)) {
    if (b[2] == 0x01 && b[3] == 0x02) {
      const TArcType type = DiskSpanCheck();
      try {
        LocateZipDirectory(stream, stream.Size(), 0);
      } catch (...) {
        FArcType = atUnsupported;
        throw;
      }
      return type;
    }
    if (b[2] == 0x07 && b[3] == 0x08) return DiskSpanCheck();
    if ((b[2] == 'G' && b[3] == '4') || (b[2] == 'C' && b[3] == 'I')) return atNA;
    return pick(atZip, atZipExe);
  }
  return atNA;
}

TArcType TZipCommon::DiskSpanCheck() {
  TDiskManager disks;
  if (!disks.CheckDrive(FArchiveFile, nullptr, nullptr, nullptr, nullptr)) return atNA;
  return disks.IsSpannedDisk() ? atZipDS : atZipMV;
}

TArcType TZipCommon::IsTarHeader(TStream32& stream) {
  if (stream.Size() <= kTarBlockSize) return atNA;
  uint8_t header[kTarBlockSize];
  if (ReadAt(stream, 0, header, kTarBlockSize) != kTarBlockSize) return atNA;
  if (header[kTarTypeOffset] == kTarTypeVolumeLabel) {
    ArchiveOffset = kTarBlockSize;
    if (ArchiveOffset + kTarBlockSize >= stream.Size() ||
        ReadAt(stream, ArchiveOffset, header, kTarBlockSize) != kTarBlockSize)
      return atNA;
  }
  if (TarHeaderChecksumOk(header)) return atTar;
  ArchiveOffset = -1;
  return atNA;
}

TArcType TZipCommon::ProbeMzOffsets(TStream32& stream) {
  const int64_t size = stream.Size();
  uint8_t bytes[6];
  for (int64_t offset : {6674, 6867, 7716, 8601, 13138}) {
    if (size < offset + 3) break;
    if (ReadAt(stream, offset, bytes, 2) != 2) break;
    if (bytes[0] == 0x1A && (bytes[1] == 0x08 || bytes[1] == 0x09)) {
      ArchiveOffset = offset;
      return atArcExe;
    }
    if (bytes[0] == 0x1A && (bytes[1] == 0x0A || bytes[1] == 0x0B)) {
      ArchiveOffset = offset;
      return atPakExe;
    }
  }
  if (size > 1949 && ReadAt(stream, 1947, bytes, 6) == 6 && std::memcmp(bytes, "-lh", 3) == 0 &&
      bytes[4] == '-') {
    ArchiveOffset = 1945;
    return atLhaExe;
  }
  for (int64_t offset : {7612, 25661}) {
    if (size > offset + 4 && ReadAt(stream, offset, bytes, 4) == 4 && ReadLe32(bytes) == kLocalSignature) {
      ArchiveOffset = offset;
      return atZipExe;
    }
  }
  return atNA;
}

int64_t TZipCommon::ScanForSignature(TStream32& stream, TArcType& type, int64_t startPos) {
  if (startPos >= ArchiveSize) return 0;
  const std::unique_ptr<uint8_t[]> block = std::make_unique_for_overwrite<uint8_t[]>(kFirstBlock);
  for (int blockIndex = 0; blockIndex < kScanBlocks; ++blockIndex) {
    const int64_t blockStart = startPos + static_cast<int64_t>(blockIndex) * kFirstBlock;
    const int32_t n = ReadAt(stream, blockStart, block.get(), kFirstBlock);
    if (n == 0) break;
    for (int32_t i = kSignatureStarts.Next(block.get(), 0, n); i < n; i = kSignatureStarts.Next(block.get(), i + 1, n)) {
      const uint8_t* at = block.get() + i;
      const size_t left = static_cast<size_t>(n - i);
      const int64_t pos = blockStart + i;
      int64_t hit = -1;
      if (StartsWith(at, left, "**ACE") && pos + 5 < ArchiveSize && pos >= 7) {
        hit = pos - 7;
        type = pos == 7 ? atAce : atAceExe;
      } else if (left >= 5 && std::memcmp(at, "-lh", 3) == 0 && at[4] == '-' && pos + 5 < ArchiveSize &&
                 pos >= 2 && IsLhaHeaderAt(stream, pos - 2)) {
        hit = pos - 2;
        type = pos == 2 ? atLha : atLhaExe;
      } else if (StartsWith(at, left, "BH\x05\x07") && !StartsWith(at + 4, left - 4, "\x0F\x94\xC3\x84")) {
        hit = pos;
        type = pos == 0 ? atBh : atBhExe;
      } else if (StartsWith(at, left, std::string_view("MSCF\0\0\0\0", 8)) && pos + 5 < ArchiveSize) {
        if (startPos == 0) break;  // the rest of this block is skipped
        hit = pos;
        type = pos == 0 ? atCab : atCabExe;
      } else if (StartsWith(at, left, "PK\x03\x04") &&
                 !StartsWith(at + 4, left - 4, std::string_view("\x74\x0B\x3D\x00", 4))) {
        type = startPos != 0 ? atZipExe : atZip;
        try {
          ArchiveOffset = LocateZipDirectory(stream, ArchiveSize, 0);
        } catch (...) {
          FArcType = atUnsupported;
          throw;
        }
        if (ArchiveOffset == -1 || (ArchiveOffset < kSmallestSfxDirectory && type == atZipExe))
          type = atUnsupported;
        // Without an end record the archive is read from its local headers,
        // from the one found here, as when it starts the file.
        if (ArchiveOffset == 0) HeaderTypeState.Include(htLocal);
        hit = pos;
      } else if (StartsWith(at, left, "Rar!")) {
        hit = pos;
        type = pos == 0 ? atRar : atRarExe;
      } else if (StartsWith(at, left, "ZOO ") && left >= 5 && (at[4] == '1' || at[4] == '2') && pos > 0) {
        hit = pos;
        type = atZoo;
      } else if (left >= 4 && at[0] == 0x60 && at[1] == 0xEA) {
        const int64_t next = i + static_cast<int64_t>(ReadLe16(at + 2)) + 10;
        if (next + 2 <= n && block[static_cast<size_t>(next)] == 0x60 && block[static_cast<size_t>(next + 1)] == 0xEA) {
          hit = pos;
          type = pos == 0 ? atArj : atArjExe;
        }
      }
      if (hit > 0) return hit;
    }
  }
  return 0;
}

int64_t TZipCommon::LocateZipDirectory(TStream32& stream, int64_t endPos, int64_t lowerBound) {
  const int64_t size = stream.Size();
  if (size == 0 || size <= lowerBound || lowerBound >= endPos) return 0;
  HeaderTypeState.Clear();
  ProgressOff quiet(stream);

  // Behind the end record lies at most its comment.
  const int32_t block = static_cast<int32_t>(size > kZipEndRecordSearchSpan ? kZipEndRecordSearchSpan
                                                                             : std::max<int64_t>(endPos - 1, 0));
  const int64_t blockStart = std::max<int64_t>(endPos - block, 0);
  const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(block));
  const int32_t n = ReadAt(stream, blockStart, buffer.get(), block);

  // The end record, searched backwards. The archive comment may hold the
  // signature itself: when what it names has no directory, an earlier record
  // whose comment runs to the end of the archive is the archive's own.
  int32_t last = -1;
  bool encrypted = false;
  for (int32_t r = n - 4; r >= 1; --r) {
    if (buffer[static_cast<size_t>(r)] != 'P' ||
        GetZipSignatureKind(ReadLe32(buffer.get() + r), skEnd, encrypted) != skEnd)
      continue;
    if (last >= 0 && (r + kZipEndRecordSize > n || ReadLe32(buffer.get() + r) != kEndSignature ||
                      blockStart + r + kZipEndRecordSize + ReadLe16(buffer.get() + r + 20) != endPos))
      continue;
    if (last < 0) last = r;
    const int64_t directory = DirectoryFromEndRecord(*this, stream, blockStart + r, endPos);
    if (directory != kNoDirectory) return directory;
  }
  if (last < 0) return 0;
  // None has its directory: the last one stands, and local headers are
  // looked for.
  if (EndRecordPos != blockStart + last) DirectoryFromEndRecord(*this, stream, blockStart + last, endPos);
  return FindLocalHeaderFrom(*this, stream, lowerBound, block);
}

// ---------------------------------------------------------------------------

namespace {

// Runs the directory search; an exception there marks the type unsupported
// and goes on to the caller.
TArcType DetectBySignatures(TZipCommon& owner, TStream32& stream);

}  // namespace

namespace {

// A file named .Z that starts with the compress magic (0x1F 0x9D) and its
// flags byte: valid even when shorter than any other archive, as compress
// writes a file of one or two bytes in six.
bool IsShortCompressFile(TZipCommon& owner, TStream32& stream) {
  uint8_t head[3];
  return owner.ArchiveSize >= 3 && ExtractExt(owner.ArchiveFile()) == ".Z" && ReadAt(stream, 0, head, 3) == 3 &&
         head[0] == 0x1F && head[1] == 0x9D;
}

// A file named .lha or .lzh that holds nothing but an LHA archive's end mark
// (the two zero bytes written here, or the one other writers end with): the
// empty archive that deleting every entry leaves, which LHA readers list as
// empty.
bool IsEmptyLhaFile(TZipCommon& owner, TStream32& stream) {
  if (owner.ArchiveSize < 1 || owner.ArchiveSize > int64_t{sizeof kLzhEndMarker}) return false;
  const std::string extension = UpperCaseText(ExtractExt(owner.ArchiveFile()));
  if (extension != ".LHA" && extension != ".LZH") return false;
  char bytes[sizeof kLzhEndMarker];
  const auto size = static_cast<int32_t>(owner.ArchiveSize);
  return ReadAt(stream, 0, bytes, size) == size && std::memcmp(bytes, kLzhEndMarker, size_t(size)) == 0;
}

}  // namespace

TArcType TZipCommon::DetectArcType(TStream32& stream) {
  ZipOffsetAdjust = 0;
  SpannedDirectory.clear();
  ArchiveOffset = -1;
  HeaderTypeState.Clear();
  ArchiveSize = stream.Size();
  TArcType type = atNA;
  {
    ProgressOff quiet(stream);
    if (ArchiveSize >= kSmallestArchive) {
      try {
        type = DetectBySignatures(*this, stream);
      } catch (...) {
        FArcType = atUnsupported;
        throw;
      }
    } else if (IsShortCompressFile(*this, stream)) {
      type = atGZip;
      ArchiveOffset = 0;
    } else if (IsEmptyLhaFile(*this, stream)) {
      type = atLha;
      ArchiveOffset = 0;
    }
  }
  return type;
}

namespace {

// A program: the known self-extractor layouts, then the end of the DOS image,
// then a ZIP directory anywhere, then a plain search from offset 1500.
TArcType DetectInProgram(TZipCommon& owner, TStream32& stream, bool windowsProgram) {
  owner.HeaderTypeState.Include(htSfx);
  const int64_t size = owner.ArchiveSize;
  TArcType type = windowsProgram ? owner.ProbeMzOffsets(stream) : atNA;
  if (IsValidArcType(type)) {
    owner.ArchiveOffset = owner.LocateZipDirectory(stream, size, 0);
    owner.HeaderTypeState.Include(htSfx);
    return type;
  }
  uint8_t head[6];
  if (windowsProgram && ReadAt(stream, 0, head, 6) == 6) {
    const int64_t pages = ReadLe16(head + 4);
    const int64_t lastPage = ReadLe16(head + 2);
    const int64_t imageEnd = (pages - 1) * 512 + lastPage;
    uint8_t bytes[4];
    if (imageEnd > 0 && imageEnd + 4 < size && ReadAt(stream, imageEnd, bytes, 4) == 4) {
      owner.ArchiveOffset = (bytes[2] == 0x60 && bytes[3] == 0xEA) ? imageEnd + 2 : imageEnd;
      if (owner.ArchiveOffset + 4 < size && ReadAt(stream, owner.ArchiveOffset, bytes, 4) == 4 &&
          ReadLe32(bytes) != kLocalSignature) {
        type = owner.GetArcTypeBySignature(0, ReadLe32(bytes), stream);
        if (IsValidArcType(type)) return type;
      }
    }
  }
  std::fill(owner.EndRecord.begin(), owner.EndRecord.begin() + 4, 0);
  owner.ArchiveOffset = owner.LocateZipDirectory(stream, size, 0);
  owner.HeaderTypeState.Include(htSfx);
  if (owner.ArchiveOffset > 0) return atZipExe;
  owner.ArchiveOffset = owner.ScanForSignature(stream, type, 1500);
  return type;
}

// Whether the end record found names a single disk. A standard Zip64
// locator counts the disks from 1: one disk is a plain archive, as is an end
// record on disk 0.
bool EndRecordOnOneDisk(const TZipCommon& owner) {
  return owner.HeaderTypeState.Contains(htLocator) ? ReadLe32(owner.Zip64Locator.data() + 16) <= 1
                                                   : ReadLe16(owner.EndRecord.data() + 4) == 0;
}

// A ZIP found by its first bytes: its directory, or local headers after the
// zero bytes in front of it. A local header in front of an end record on a
// later disk starts a piece of a split set, which zip cuts between entries.
TArcType LocateZip(TZipCommon& owner, TStream32& stream, TArcType type, int64_t zeros) {
  owner.ArchiveOffset = owner.LocateZipDirectory(stream, owner.ArchiveSize, 0);
  if (owner.ArchiveOffset == -1) return atUnsupported;
  if (type == atZip && owner.HeaderTypeState.Contains(htCentral) && !EndRecordOnOneDisk(owner))
    type = owner.DiskSpanCheck();
  if (IsZipSetArcType(type)) {
    if (owner.HeaderTypeState == THeaderTypeState{}) owner.HeaderTypeState = {htLocal};
  } else if (!owner.HeaderTypeState.Contains(htLocal) && owner.ArchiveOffset == 0) {
    owner.ArchiveOffset = zeros;
    owner.HeaderTypeState.Include(htLocal);
  }
  return type;
}

// Nothing recognised at the start: a tar header, a ZIP directory at the end,
// or a signature further in.
TArcType DetectWithoutSignature(TZipCommon& owner, TStream32& stream) {
  TArcType type = owner.IsTarHeader(stream);
  if (type != atTar && owner.ArchiveOffset < 0) {
    owner.ArchiveOffset = owner.LocateZipDirectory(stream, owner.ArchiveSize, 0);
    if (owner.ArchiveOffset > 0) type = EndRecordOnOneDisk(owner) ? atZip : owner.DiskSpanCheck();
  }
  if (!IsValidArcType(type)) owner.ArchiveOffset = owner.ScanForSignature(stream, type, 0);
  return type;
}

TArcType DetectBySignatures(TZipCommon& owner, TStream32& stream) {
  const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(kFirstBlock);
  const size_t n = static_cast<size_t>(ReadAt(stream, 0, buffer.get(), kFirstBlock));
  const uint8_t* first = buffer.get();
  TArcType type = atNA;
  // A 7z archive stores files as they are and puts its directory at the
  // end: a ZIP or an LHA archive kept inside it, or any run of bytes in its
  // packed data that looks like a signature, is no archive to read here.
  if (StartsWith(first, n, k7zSignature)) return atNA;
  if (IsProgramStart(first, n) || IsElfStart(first, n)) {
    type = DetectInProgram(owner, stream, IsProgramStart(first, n));
  } else {
    size_t p = 0;
    while (p < n && first[p] == 0) ++p;
    if (p > 0 && n - p > 132 && first[130] == '-' && first[131] == 'l') {
      owner.ArchiveOffset = 128;
      type = atLha;
    } else {
      type = IsAceMark(first, n) ? atAce
                                 : owner.GetArcTypeBySignature(1, p + 4 <= n ? ReadLe32(first + p) : 0, stream);
      switch (type) {
        case atNA: type = DetectWithoutSignature(owner, stream); break;
        case atFileOpenErr:
        case atUnknown: return type;
        case atJar:
        case atJarExe:
        case atZip:
        case atZipExe:
        case atZipDS:
        case atZipMV: type = LocateZip(owner, stream, type, static_cast<int64_t>(p)); break;
        default: break;
      }
      if (type == atUnsupported) return type;
      if (!IsValidArcType(type)) type = n >= 10 && IsBZip2Header(first) ? atBz2 : IsMailEncoded(stream);
    }
  }
  if (IsValidArcType(type)) {
    if (owner.ArchiveOffset == -1) owner.ArchiveOffset = 0;
    if (type == atZip && LowerCaseText(ExtractExt(owner.ArchiveFile())) == ".jar") type = atJar;
  }
  return type;
}

}  // namespace
