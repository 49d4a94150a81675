// The lister's walks of two formats that only the lister reads: HA archives,
// whose file headers follow one another with the data between them, and MsGZ
// files, whose directory records the file header locates.
#include <ctime>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozDozView.h"

namespace {

// Each HA read starts one byte before a file header, so that the header's
// type byte lands at offset 1: type, packed size, unpacked size, CRC-32 and
// time stamp, then the path and the name as zero-terminated texts.
constexpr int32_t kHaReadSize = 18;
constexpr int64_t kHaFirstRead = 3;  // "HA" and the 16-bit file count come first
constexpr size_t kHaMaxText = 256;
constexpr uint16_t kHaAttributes = 32;

// The MsGZ file header and its directory records.
constexpr int32_t kMsGzFileHeaderSize = 54;
constexpr int32_t kMsGzDirectoryAt = 41;
constexpr int32_t kMsGzRecordSize = 29;

}  // namespace

void TCustomDozView::StartHa() {
  HeaderSize = kHaReadSize;
  ArchiveOffset = kHaFirstRead;
}

// After the name comes the machine-specific part: a length byte and that
// many bytes (the common form has one byte of it, two bytes in all).
void TCustomDozView::StepHa(TStream32& stream) {
  const uint8_t* h = FHeader.data();
  std::string path, name;
  uint8_t machineLength = 0;
  stream.SetPosition(ArchiveOffset + kHaReadSize);
  if (!ReadStoredText(stream, kHaMaxText, path) || !ReadStoredText(stream, kHaMaxText, name) ||
      stream.Read(&machineLength, 1) != 1)
    return ReportDamage();
  const uint32_t packed = ReadLe32(h + 2);
  // The next read starts one byte before the next header.
  HeaderPosition = stream.Position() + machineLength + packed - 1;
  CurrentFileName = StoredNameToAnsi(name);
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  // The header's time stamp is not shown: the entry carries the time of listing.
  EntryDate = UnixTimeToDateTime(std::time(nullptr));
  EntryPackedSize = packed;
  EntryUnpackedSize = ReadLe32(h + 6);
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, EntryPackedSize));
  EntryCRC = ReadLe32(h + 10);
  EntryEncrypted = false;
  EntryMethod = h[1] & 0x0F;
  CurrentHeaderIsFolder = false;
  EntryMethodName = MethodName(EntryMethod, 0);
  EntryAttr = EntryAttrEx = kHaAttributes;
  EntryVersionMadeBy = EntryVersionNeeded = h[1] >> 4;
  CountFile(ArchiveOffset);
}

// The 32-bit value at offset 41 of the file header is the position of the
// first directory record.
void TCustomDozView::StartMsGz(TStream32& stream) {
  uint8_t header[kMsGzFileHeaderSize];
  stream.SetPosition(0);
  if (stream.Read(header, kMsGzFileHeaderSize) != kMsGzFileHeaderSize) {
    DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
    return;
  }
  ArchiveOffset = ReadLe32(header + kMsGzDirectoryAt);
  HeaderSize = kMsGzRecordSize;
}

// A record's length (at 22) leads to the next record; a length that does not
// reach past the record's own name would walk in place or backwards and ends
// the walk.
void TCustomDozView::StepMsGz(TStream32& stream) {
  const uint8_t* h = FHeader.data();
  const uint16_t recordLength = ReadLe16(h + 22);
  const uint8_t nameLength = h[28];
  if (recordLength < kMsGzRecordSize + nameLength) return StopWalk();
  std::string raw(nameLength, '\0');
  stream.SetPosition(ArchiveOffset + kMsGzRecordSize);
  if (nameLength > 0 && stream.Read(raw.data(), nameLength) != nameLength) return StopWalk();
  HeaderPosition = ArchiveOffset + recordLength;
  CurrentFileName = StoredNameToAnsi(raw);
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  EntryDate = DosDateToDateTime(static_cast<uint32_t>(ReadLe16(h + 14)) << 16 | ReadLe16(h + 16));
  EntryPackedSize = ReadLe32(h + 6);
  EntryUnpackedSize = ReadLe32(h + 2);
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, EntryPackedSize));
  EntryCRC = 0;
  EntryEncrypted = false;
  EntryMethod = 0;
  CurrentHeaderIsFolder = false;
  EntryMethodName.clear();
  EntryAttr = EntryAttrEx = ReadLe16(h + 18);
  // The record's data position stands for the entry.
  CountFile(ReadLe32(h + 10));
}
