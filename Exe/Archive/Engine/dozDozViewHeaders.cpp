// The lister's walks of ARC, BH and ZOO archives: one fixed header after another,
// read by the extractors' own header readers.
#include "Exe/Archive/Engine/dozDozView.h"
#include "Exe/Archive/Engine/dozUnArc.h"
#include "Exe/Archive/Engine/dozUnBH.h"
#include "Exe/Archive/Engine/dozUnZoo.h"

namespace {

constexpr uint16_t kFolderAttribute = 0x10;
constexpr uint16_t kArchiveAttribute = 0x20;
constexpr int64_t kBhEncryptionHeaderSize = 12;

}  // namespace

void TCustomDozView::CheckNextArcHeader(TStream32& stream, int64_t position) {
  TArcHeader next;
  if (ReadArcHeader(stream, position, next) == TArcHeaderRead::Damaged) FListingDamaged = true;
}

// ARC: a folder record opens a folder whose name prefixes the names after it;
// the end-of-folder marker is stepped over and keeps the prefix.
void TCustomDozView::StepArc(TStream32& stream) {
  TArcHeader header;
  const TArcHeaderRead read = ReadArcHeader(stream, ArchiveOffset, header);
  if (read == TArcHeaderRead::Damaged) return ReportDamage();
  if (read == TArcHeaderRead::End) return StopWalk();
  HeaderPosition = ArchiveOffset + header.HeaderSize;
  if (header.Method == arcDirectoryEnd) return CheckNextArcHeader(stream, HeaderPosition);
  std::string name = ArcEntryName(header);
  const bool folder = header.Method == arcDirectory;
  if (folder) {
    ArcPrefix += name + '\\';
    name.clear();
    header.PackedSize = header.UnpackedSize = 0;
  }
  const int64_t next = HeaderPosition + header.PackedSize;
  StepTo(next);
  CheckNextArcHeader(stream, next);
  CurrentFileName = ArcPrefix + name;
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  EntryDate = DosDateToDateTime(header.DosDate);
  EntryPackedSize = header.PackedSize;
  EntryUnpackedSize = header.UnpackedSize;
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, EntryPackedSize));
  EntryCRC = header.Crc16;
  EntryEncrypted = false;
  EntryMethod = header.Method;
  CurrentHeaderIsFolder = folder;
  EntryMethodName = MethodName(EntryMethod, 0);
  EntryAttr = EntryAttrEx = folder ? kFolderAttribute : kArchiveAttribute;
  EntryVersionMadeBy = EntryVersionNeeded = 0;
  if (folder)
    CountFolder(ArchiveOffset);
  else
    CountFile(ArchiveOffset);
}

void TCustomDozView::StepBh(TStream32& stream) {
  TBhHeader header;
  std::string raw;
  if (!ReadBhHeader(stream, ArchiveOffset, header, raw)) return StopWalk();
  // The extra field lies between the name and the data.
  StepTo(ArchiveOffset + header.EntrySize());
  CurrentFileName = ReadBhEntryName(*this, stream, header, raw);
  // The walk stops before a header that would reach the end, so one cut
  // there is looked for here, once the name's extra area is read.
  if (BhHeaderCutShortAt(stream, HeaderPosition)) FListingDamaged = true;
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  const int64_t packed = header.PackedSize;
  EntryDate = DosDateToDateTime(header.DosDate);
  EntryEncrypted = header.Encrypted();
  EntryPackedSize = EntryEncrypted && packed > 11 ? packed - kBhEncryptionHeaderSize : packed;
  EntryUnpackedSize = header.UnpackedSize;
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, packed));
  EntryCRC = header.Crc32;
  EntryMethod = header.Method;
  CurrentHeaderIsFolder = (header.Attributes & kFolderAttribute) != 0;
  EntryMethodName = MethodName(EntryMethod, header.Flags);
  EntryAttr = EntryAttrEx = header.Attributes;
  EntryVersionMadeBy = FHeader[7];
  EntryVersionNeeded = FHeader[8];
  if (CurrentHeaderIsFolder)
    CountFolder(ArchiveOffset);
  else
    CountFile(ArchiveOffset);
}

// ZOO: the archive header names the first directory entry; each entry names
// the next one, and an entry that names none ends the directory.
void TCustomDozView::StepZoo(TStream32& stream) {
  if (!FZooHeaderRead) {
    const int64_t first = ZooFirstEntryPosition(stream);
    if (first < 0) return ReportDamage();
    FZooHeaderRead = true;
    return StepTo(first, TZooEntry::kReadSize);
  }
  TZooEntry entry;
  bool badTag = false;
  if (!ReadZooEntry(stream, ArchiveOffset, entry, badTag)) return ReportDamage();
  // The entry that names no next one ends the directory; a next position that
  // does not move forward would walk in a circle.
  if (entry.Next == 0) return StopWalk();
  if (entry.Next <= ArchiveOffset) return ReportDamage();
  // The directory ends with an entry of its own: the next one must be whole.
  StepTo(entry.Next, TZooEntry::kReadSize);
  if (entry.DataPosition + entry.PackedSize > ArchiveSize) ReportDamage();
  if (entry.Deleted) return;
  const uint8_t* h = FHeader.data();
  const uint16_t commentLength = ReadLe16(h + 36);
  if (commentLength != 0) {
    stream.SetPosition(ReadLe32(h + 32));
    ReadCommentAt(stream, commentLength);
  }
  CurrentFileName = OemToAnsiName(FArcType, nullptr, entry.Name, NamesAreAnsi);
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  EntryDate = DosDateToDateTime(entry.DosDate);
  EntryPackedSize = entry.PackedSize;
  EntryUnpackedSize = entry.UnpackedSize;
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, EntryPackedSize));
  EntryCRC = entry.Crc16;
  EntryEncrypted = false;
  EntryMethod = entry.Method;
  CurrentHeaderIsFolder = false;
  EntryMethodName = MethodName(EntryMethod, 0);
  EntryAttr = EntryAttrEx = 0;
  EntryVersionMadeBy = h[28];
  EntryVersionNeeded = h[29];
  CountFile(ArchiveOffset);
}
