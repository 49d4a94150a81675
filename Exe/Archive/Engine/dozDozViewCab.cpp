// The lister's walk of cabinets: the cabinet header, then one file record
// after another, on into the next cabinet of a set.
#include <algorithm>
#include <cstring>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozDozView.h"
#include "Exe/Archive/Engine/dozFileIo.h"

namespace {

constexpr int32_t kCabHeaderSize = 36;
constexpr int32_t kCabFileRecordSize = 16;
constexpr int32_t kCabFolderRecordSize = 8;
constexpr uint16_t kCabPrevious = 0x01;
constexpr uint16_t kCabNext = 0x02;
constexpr uint16_t kCabReserve = 0x04;
constexpr size_t kCabMaxName = 255;
// Folder indexes of a file that began in an earlier cabinet of the set.
constexpr uint16_t kContinuedFromPrevious = 0xFFFD;
constexpr uint16_t kContinuedBothWays = 0xFFFF;

}  // namespace

bool ReadCabHeader(TStream32& stream, TCabHeaderInfo& info) {
  info = TCabHeaderInfo{};
  const int64_t start = stream.Position();
  uint8_t h[kCabHeaderSize];
  if (stream.Read(h, kCabHeaderSize) != kCabHeaderSize || std::memcmp(h, "MSCF", 4) != 0) return false;
  info.FirstFileOffset = ReadLe32(h + 16);
  info.VersionMinor = h[24];
  info.VersionMajor = h[25];
  info.FileCount = ReadLe16(h + 28);
  info.Flags = ReadLe16(h + 30);
  if ((info.Flags & kCabReserve) != 0) {
    uint8_t sizes[4];
    if (stream.Read(sizes, 4) != 4) return false;
    stream.SetPosition(stream.Position() + ReadLe16(sizes));
  }
  // Each neighbour is named by a cabinet name and a disk name.
  const auto readNames = [&stream](std::string& cabinet) {
    std::string disk;
    return ReadStoredText(stream, kCabMaxName, cabinet) && ReadStoredText(stream, kCabMaxName, disk);
  };
  std::string previous;
  if ((info.Flags & kCabPrevious) != 0 && !readNames(previous)) return false;
  if ((info.Flags & kCabNext) != 0 && !readNames(info.NextCabinet)) return false;
  uint8_t folder[kCabFolderRecordSize];
  if (stream.Read(folder, kCabFolderRecordSize) != kCabFolderRecordSize) return false;
  info.Compression = ReadLe16(folder + 6);
  info.Start = start;
  return true;
}

void TCustomDozView::StartCab(TStream32& stream) {
  stream.SetPosition(std::max<int64_t>(ArchiveOffset, 0));
  if (!ReadCabHeader(stream, FCab)) {
    DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
    return;
  }
  FVolumeOfASet = (FCab.Flags & (kCabPrevious | kCabNext)) != 0;
  ArchiveOffset = FCab.Start + FCab.FirstFileOffset;
  HeaderSize = kCabFileRecordSize;
  ExpectCabFileRecord(ArchiveOffset);
}

// The header counts the file records: each one it still promises must be
// there whole, with at least the zero byte of its name.
void TCustomDozView::ExpectCabFileRecord(int64_t position) {
  if (FCab.FileCount > 0 && position + kCabFileRecordSize >= ArchiveSize) ReportDamage();
}

void TCustomDozView::StepCab(std::unique_ptr<TStream32>& stream) {
  if (FCab.FileCount == 0) return OpenNextCabinet(stream);
  --FCab.FileCount;
  std::string raw;
  stream->SetPosition(ArchiveOffset + kCabFileRecordSize);
  if (!ReadStoredText(*stream, kCabMaxName, raw)) return ReportDamage();
  HeaderPosition = stream->Position();
  const uint16_t folderIndex = ReadLe16(FHeader.data() + 8);
  // A file that began in an earlier cabinet of this walk was listed there;
  // in the cabinet the walk began with it is listed like the others.
  const bool continued = folderIndex == kContinuedFromPrevious || folderIndex == kContinuedBothWays;
  if (!continued || !FCab.WalkedFromPrevious) ReportCabFile(raw);
  ExpectCabFileRecord(HeaderPosition);
  if (FCab.FileCount == 0 && !GetCancel()) OpenNextCabinet(stream);
}

void TCustomDozView::ReportCabFile(const std::string& raw) {
  const uint8_t* h = FHeader.data();
  CurrentFileName = StoredNameToAnsi(raw);
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  EntryPackedSize = EntryUnpackedSize = ReadLe32(h);
  EntryRatio = 0;
  EntryDate = DosDateToDateTime(static_cast<uint32_t>(ReadLe16(h + 10)) << 16 | ReadLe16(h + 12));
  EntryCRC = 0;
  EntryEncrypted = false;
  EntryMethod = FCab.Compression;
  EntryMethodName = MethodName(EntryMethod, 0);
  EntryAttr = EntryAttrEx = ReadLe16(h + 14);
  EntryVersionMadeBy = FCab.VersionMinor;
  EntryVersionNeeded = FCab.VersionMajor;
  CurrentHeaderIsFolder = (EntryAttr & 0x10) != 0;
  if (CurrentHeaderIsFolder)
    CountFolder(ArchiveOffset);
  else
    CountFile(ArchiveOffset);
}

void TCustomDozView::OpenNextCabinet(std::unique_ptr<TStream32>& stream) {
  StopWalk();
  if ((FCab.Flags & kCabNext) == 0) return;
  std::string name = ExtractPath(FArchiveFile) + FCab.NextCabinet;
  if (FCab.NextCabinet.empty() || name == FArchiveFile || name == CurrentVolumeName) return;
  CurrentVolumeName = name;
  if (!AskForVolume(name, VolumeNumber + 1)) return SetCancel(true);
  ++VolumeNumber;
  auto next = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyNone);
  if (next->Handle() < 0) return DoError(FArchiveFile, "", name, E_CANNOT_OPEN);
  const std::string announced = FCab.NextCabinet;
  if (!ReadCabHeader(*next, FCab)) return DoError(FArchiveFile, "", announced, E_HEADER_DAMAGED);
  FCab.WalkedFromPrevious = true;
  ArchiveSize = ScanEnd = next->Size();
  CurrentVolumeName = name;
  stream = std::move(next);
  HeaderPosition = FCab.Start + FCab.FirstFileOffset;
  ExpectCabFileRecord(HeaderPosition);
}
