// The lister's walk of ACE archives: the main header, then one file header
// after another, across the volumes of a set.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozCrc.h"
#include "Exe/Archive/Engine/dozDozView.h"
#include "Exe/Archive/Engine/dozFileIo.h"
#include "Exe/Archive/Engine/dozUnACE2.h"

namespace {

constexpr uint16_t kAceContinuedFromPrevious = 0x1000;
constexpr uint16_t kAceContinuesInNext = 0x2000;
constexpr uint16_t kAceEncrypted = 0x4000;
// Main header flag: the archive is a volume of a set (every volume has it).
constexpr uint16_t kAceMultiVolume = 0x0800;

// The bytes of the header at position after its 4-byte prefix (the fixed
// fields from offset 4, then the name and the rest), when the file holds
// them all and they pass the header's check: the prefix holds the low half of
// the CRC-32 register over them, then their number. nullopt for a header that
// the file cuts short or whose bytes fail that check.
std::optional<std::string> CheckedAceHeaderBody(TStream32& stream, int64_t position, const uint8_t* prefix) {
  const uint16_t size = ReadLe16(prefix + 2);
  std::string body(size, '\0');
  stream.SetPosition(position + 4);
  if (size > 0 && stream.Read(body.data(), size) != size) return std::nullopt;
  const uint32_t crc = UpdateCrc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(body.data()), size);
  if (static_cast<uint16_t>(crc) != ReadLe16(prefix)) return std::nullopt;
  return body;
}

}  // namespace

int64_t TCustomDozView::ReadAceMainHeader(TStream32& stream, int64_t offset) {
  uint8_t main[kAceMainHeaderReadSize];
  stream.SetPosition(offset);
  if (stream.Read(main, sizeof main) != static_cast<int32_t>(sizeof main)) return -1;
  FAceCreatorVersion = main[15];
  FAceHost = AceHost(main);
  if ((ReadLe16(main + 5) & kAceMultiVolume) != 0) FVolumeOfASet = true;
  return AceFirstFileHeader(main, offset);
}

void TCustomDozView::StartAce(TStream32& stream) {
  const int64_t first = ReadAceMainHeader(stream, std::max<int64_t>(ArchiveOffset, 0));
  if (first < 0) {
    DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
    return;
  }
  ArchiveOffset = first;
  HeaderSize = kAceFileHeaderFixedSize;
  // x.ace is followed by x.c00; a numbered volume by the next number.
  const std::string extension = ExtractExt(FArchiveFile);
  const bool numbered = !extension.empty() && extension.back() >= '0' && extension.back() <= '9';
  FAceNextVolume = numbered ? VolumeNumber + 1 : 0;
}

void TCustomDozView::StepAce(std::unique_ptr<TStream32>& stream) {
  const uint8_t* h = FHeader.data();
  TAceFileHeader header;
  uint16_t nameLength = 0;
  const TAceHeaderRead read = ParseAceFileHeader(h, ArchiveOffset, header, nameLength);
  if (read == TAceHeaderRead::End) return StopWalk();
  // The sizes of a header cut short or failing its check lead nowhere.
  const std::optional<std::string> body = CheckedAceHeaderBody(*stream, ArchiveOffset, h);
  if (!body) return ReportDamage();
  // Data that the file cuts short is damage too.
  StepTo(header.NextHeader);
  if (read == TAceHeaderRead::Damaged) {
    DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
    return;
  }
  // The name follows the fixed fields inside the header checked.
  CurrentFileName = AceEntryName(body->substr(kAceFileHeaderFixedSize - 4, nameLength), FAceHost);
  if (OnReadFile) OnReadFile(*this, CurrentFileName);

  const bool continued = (header.Flags & kAceContinuedFromPrevious) != 0;
  SpanPackedSize = continued ? SpanPackedSize + header.PackedSize : header.PackedSize;
  SpanUnpackedSize = header.UnpackedSize;
  EntryDate = DosDateToDateTime(header.DosDateTime);
  const uint32_t attributes = header.Attributes;
  // The header holds the CRC-32 inverted.
  EntryCRC = ~header.Crc32;
  EntryEncrypted = (header.Flags & kAceEncrypted) != 0;
  EntryMethod = header.Quality;
  EntryMethodName = MethodName(EntryMethod, 0);
  EntryAttr = EntryAttrEx = static_cast<uint16_t>(attributes);
  EntryVersionMadeBy = EntryVersionNeeded = FAceCreatorVersion;
  EntryPackedSize = SpanPackedSize;
  EntryUnpackedSize = SpanUnpackedSize;
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, EntryPackedSize));
  CurrentHeaderIsFolder = (attributes & 0x10) != 0;
  if (CurrentHeaderIsFolder) {
    CountFolder(ArchiveOffset);
  } else if (!continued) {
    CountFile(ArchiveOffset);
  } else {
    // The rest of an entry listed in an earlier volume: its sizes count again
    // in full, it is not shown again.
    TotalPackedSize += EntryPackedSize;
    TotalUnpackedSize += EntryUnpackedSize;
  }
  if ((header.Flags & kAceContinuesInNext) == 0) return;
  if (!OpenNextAceVolume(stream)) {
    SetCancel(true);
    return StopWalk();
  }
  TotalPackedSize -= EntryPackedSize;
  TotalUnpackedSize -= EntryUnpackedSize;
}

bool TCustomDozView::OpenNextAceVolume(std::unique_ptr<TStream32>& stream) {
  VolumeNumber = FAceNextVolume++;
  std::string name = VolumeSpelledOnDisk(BuildVolumeName(FArchiveFile, VolumeNumber));
  if (!AskForVolume(name, VolumeNumber)) return false;
  auto next = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyNone);
  if (next->Handle() < 0) {
    DoError(FArchiveFile, "", name, E_CANNOT_OPEN);
    return false;
  }
  CurrentVolumeName = name;
  ArchiveSize = ScanEnd = next->Size();
  const int64_t first = ReadAceMainHeader(*next, 0);
  if (first < 0) {
    DoError(FArchiveFile, "", name, E_HEADER_DAMAGED);
    return false;
  }
  stream = std::move(next);
  HeaderPosition = first;
  return true;
}
