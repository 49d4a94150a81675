// Disk spanning: a finished temporary ZIP archive copied onto removable disks.
#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozZip.h"
#include "Platform/Volumes.h"

namespace {

constexpr int64_t kSpareBytes = 10000;
constexpr int32_t E_LABEL_NOT_WRITTEN = 25154;
constexpr int32_t kCopyPiece = 65536;

std::string VolumeLabelFor(int32_t volume) {
  char label[32];
  std::snprintf(label, sizeof label, "PKBACK# %.3d", volume);
  return label;
}

}  // namespace

TDiskSpanObj::TDiskSpanObj(TZipBase& writer, TStream32& source) : FWriter(writer), FSource(source) {}

bool TDiskSpanObj::TargetIsSpannedDrive(const std::string& archive) {
  Platform::VolumeInfo volume;
  if (!Platform::Volumes().Query(archive, volume) || volume.Kind != Platform::kDriveRemovable) return false;
  // An empty drive waits for the first disk of the set.
  if (!volume.Ready) return true;
  TDiskManager disks;
  disks.CheckDrive(archive, TDiskErrorEvents{});
  return disks.IsFloppy;
}

bool TDiskSpanObj::SpanArchive() {
  TZipBase& w = FWriter;
  FVolumeNumber = 1;
  FLastSerial = 0;
  w.DiskNumber = 0;
  FRequired = w.LeaveSpaceOnFirstDisk + kSpareBytes;
  if (!MakeDiskReady()) return false;
  if (FSource.Size() + kSpareBytes > FFree) {
    uint8_t marker[4];
    PutLe32(marker, kDataDescriptorSignature);
    if (!WriteBytes(marker, 4)) return false;
  }
  int64_t entries = 0;
  for (uint32_t i = 0; i < w.HeaderList.RecordCount && !w.GetCancel(); ++i) {
    const auto index = static_cast<int32_t>(i);
    TCompressFileInfo& record = *w.HeaderList.GetRecord(index);
    if (record.Action == kActionLeaveOut) continue;
    std::array<uint8_t, kZipLocalHeaderSize> bytes{};
    FSource.SetPosition(record.LocalHeaderOffset);
    bool encrypted = false;
    if (FSource.Read(bytes.data(), kZipLocalHeaderSize) != kZipLocalHeaderSize ||
        GetZipSignatureKind(ReadLe32(bytes.data()), skLocal, encrypted) != skLocal)
      return false;
    TZipLocalHeader local = TZipLocalHeader::Read(bytes.data());
    if (encrypted) {
      std::array<uint8_t, kZipLocalHeaderSize> plain = bytes;
      DecryptZipHeader(plain.data(), plain.size(), skLocal);
      local = TZipLocalHeader::Read(plain.data());
    }
    // A volume that cannot take even the header moves on first, so the
    // header starts where the directory says.
    if (FFree == 0 && !NextDisk()) return false;
    TZipCentralHeader central = w.CentralOf(index);
    central.DiskNumber = static_cast<uint16_t>(w.DiskNumber);
    w.SetCentral(index, central);
    record.LocalHeaderOffset = FVolume->Size();
    ++entries;
    const int64_t packed = w.GetFileInfo(index).PackedSize;
    FSource.SetPosition(FSource.Position() - kZipLocalHeaderSize);
    if (!CopyFromSource(kZipLocalHeaderSize + int64_t{local.NameLength} + local.ExtraLength + packed)) return false;
    w.ReportEntryProgress(i + 1, w.HeaderList.RecordCount);
  }
  if (w.GetCancel()) return false;
  // The directory, then the end record on the volume where it ends.
  TMemoryStream32 directory;
  int64_t directorySize = 0;
  if (FFree == 0 && !NextDisk()) return false;
  const int64_t directoryOffset = FVolume->Size();
  const auto directoryDisk = static_cast<uint16_t>(w.DiskNumber);
  for (uint32_t i = 0; i < w.HeaderList.RecordCount; ++i)
    if (w.HeaderList.GetRecord(static_cast<int32_t>(i))->Action != kActionLeaveOut)
      w.WriteCentralRecord(static_cast<int32_t>(i), directory, directorySize);
  if (!WriteBytes(static_cast<const uint8_t*>(directory.Memory()), directory.Size())) return false;
  // The disk numbers as other readers (and the type detection) expect them:
  // the last volume's and the directory's first.
  TZipEndRecord end;
  end.Signature = kEndSignature;
  end.ThisDisk = static_cast<uint16_t>(w.DiskNumber);
  end.DirectoryDisk = directoryDisk;
  end.EntriesOnDisk = end.TotalEntries = static_cast<uint16_t>(entries);
  end.DirectorySize = static_cast<uint32_t>(directorySize);
  end.DirectoryOffset = static_cast<uint32_t>(directoryOffset);
  std::array<uint8_t, kZipEndRecordSize> endBytes{};
  end.Write(endBytes.data());
  return FVolume->Write(endBytes.data(), kZipEndRecordSize) == kZipEndRecordSize;
}

bool TDiskSpanObj::CopyFromSource(int64_t count) {
  std::vector<uint8_t> buffer(kCopyPiece);
  while (count > 0) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(count, kCopyPiece));
    if (FSource.Read(buffer.data(), piece) != piece) return false;
    if (!WriteBytes(buffer.data(), piece)) return false;
    count -= piece;
  }
  return true;
}

bool TDiskSpanObj::WriteBytes(const uint8_t* data, int64_t count) {
  while (count > 0) {
    if (FFree == 0 && !NextDisk()) return false;
    const auto piece = static_cast<int32_t>(std::min(count, FFree));
    if (FVolume->Write(data, piece) != piece) return false;
    FFree -= piece;
    data += piece;
    count -= piece;
  }
  return true;
}

bool TDiskSpanObj::NextDisk() {
  ++FVolumeNumber;
  ++FWriter.DiskNumber;
  FVolume.reset();
  FRequired = kSpareBytes;
  return MakeDiskReady();
}

// Asks for the disk until one is accepted; false when the user gives up.
bool TDiskSpanObj::MakeDiskReady() {
  TZipBase& w = FWriter;
  const std::string volumeText = std::to_string(FVolumeNumber);
  const bool ask = !(w.Switch == swAdd && !w.ArchiveDidNotExist);
  for (;;) {
    if (w.GetCancel()) return false;
    if (!w.OnInsertDisk) {
      w.DoError("", "OnInsertDisk", volumeText, E_EVENT_NOT_ASSIGNED);
      return false;
    }
    if (ask) {
      bool cancel = true;
      w.OnInsertDisk(w, volumeText, cancel);
      if (cancel) return false;
    }
    // The disk just written, put in again, is refused before anything on it
    // is touched: its volume must not be taken for an old file.
    TDiskManager disks;
    const bool ready = disks.CheckDrive(w.ArchiveFile(), DiskEventsOf(w));
    const bool sameDisk = ready && disks.SerialNumber != 0 && disks.SerialNumber == FLastSerial;
    if (ready && !sameDisk && RemoveOldVolume(disks) && ClearDisk(disks) && disks.FreeBytes >= FRequired)
      return AcceptDisk(disks);
    if (w.GetCancel() || !ask) return false;  // nobody to ask for another disk
  }
}

// A file of the archive's name on the disk: an old volume of this archive
// goes; for a new archive the user decides.
bool TDiskSpanObj::RemoveOldVolume(TDiskManager& disks) {
  TZipBase& w = FWriter;
  const std::string& name = w.ArchiveFile();
  if (!FileExists(name)) return true;
  if (w.ArchiveDidNotExist) {
    if (!w.OnDiskSpanFileExists) {
      w.DoError(name, "OnFileExists", "", E_EVENT_NOT_ASSIGNED);
      w.SetCancel(true);
      return false;
    }
    TOverwriteMode mode = omOverwrite;
    w.OnDiskSpanFileExists(w, name, DosTimeToDateTime(FileAgeOf(name)), mode);
    if (mode == omSkip) {
      w.SetCancel(true);
      return false;
    }
  }
  return EraseFile(name, 0) && disks.CheckDrive(name, DiskEventsOf(w));
}

// A disk that holds other files is cleared by the user until it has room.
bool TDiskSpanObj::ClearDisk(TDiskManager& disks) {
  TZipBase& w = FWriter;
  if (disks.FreeBytes >= disks.TotalBytes) return true;
  if (!w.OnClearDisk) {
    if (disks.FreeBytes > FRequired) return true;
    w.DoError(disks.DriveRoot, "OnClearDisk", "", E_EVENT_NOT_ASSIGNED);
    w.SetCancel(true);
    return false;
  }
  while (disks.FreeBytes <= FRequired) {
    bool cancel = true;
    w.OnClearDisk(w, disks.DriveRoot, FRequired, disks.FreeBytes, disks.TotalBytes, cancel);
    if (cancel) {
      w.SetCancel(true);
      return false;
    }
    if (!disks.CheckDrive(w.ArchiveFile(), DiskEventsOf(w))) return false;
  }
  return true;
}

bool TDiskSpanObj::AcceptDisk(TDiskManager& disks) {
  TZipBase& w = FWriter;
  FVolume = std::make_unique<TFileStream32>(w.ArchiveFile(), fmCreate);
  if (FVolume->Handle() < 0) {
    w.DoError(w.ArchiveFile(), "", "", E_WRITE_ERROR);
    return false;
  }
  const std::string label = VolumeLabelFor(FVolumeNumber);
  if (disks.VolumeLabel != label && (label.size() > 11 || !Platform::Volumes().SetLabel(w.ArchiveFile(), label)))
    w.DoError(w.ArchiveFile(), "", label, E_LABEL_NOT_WRITTEN);
  disks.ReadDiskSpace(disks.DriveRoot);
  FFree = std::max<int64_t>(0, disks.FreeBytes - (FVolumeNumber == 1 ? w.LeaveSpaceOnFirstDisk : 0));
  FLastSerial = disks.SerialNumber;
  return true;
}
