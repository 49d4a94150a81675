// The TAR extractor.
#include "Exe/Archive/Engine/dozUnTar.h"

#include <algorithm>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Platform/FileSystem.h"

namespace {

constexpr uint32_t kFileAttributes = 128;
constexpr uint32_t kFolderAttributes = 16;
constexpr uint32_t kArchiveAttribute = 0x20;

bool IsRegularFileType(char type) { return type == 0 || type == kTarTypeFile; }

uint32_t LocalDosDate(uint32_t unixTime) { return FileTimeToDosTime(static_cast<std::time_t>(unixTime)); }

// The permission bits of the entry whose header starts at headerPos.
uint32_t StoredPermissions(TStream32& archive, int64_t headerPos) {
  uint8_t field[8] = {};
  archive.SetPosition(headerPos + kTarModeOffset);
  if (archive.Read(field, sizeof field) != sizeof field) return 0;
  return static_cast<uint32_t>(TarNumericField(field, sizeof field)) & 0777;
}

}  // namespace

void TUnTar::ExtractArchive(TStream32& archive) {
  FList.InitList();
  FSizes.clear();
  FNames.clear();
  try {
    if (Scan(archive) > 0) {
      RemainingUnpacked = TotalUnpackedSize;
      BytesRemaining = TotalPackedSize;
      for (int32_t i = 0; i < static_cast<int32_t>(FList.RecordCount) && !GetCancel(); ++i)
        ExtractEntry(archive, i);
    }
  } catch (...) {
    MarkEntryFailed();
  }
  FList.DoneList();
}

int32_t TUnTar::Scan(TStream32& archive) {
  TTarWalker walker;
  TTarEntry entry;
  int64_t position = 0;
  std::vector<std::string> fileSpec = FFileSpec;
  while (!GetCancel() && walker.Next(archive, position, ArchiveSize, entry) == TTarWalker::TStep::Entry) {
    const bool folder = entry.TypeFlag == kTarTypeFolder;
    if (!folder && !IsRegularFileType(entry.TypeFlag)) continue;
    const std::string name = StoredNameToAnsi(entry.RawName);
    if (!IsEntryWanted(name, fileSpec, RecurseDirs, FExcludeSpec)) continue;
    TEntryRecord record;
    record.Attributes = folder ? kFolderAttributes : kFileAttributes;
    record.Time = entry.Time;
    record.HeaderPos = entry.HeaderPos;
    record.DataPos = entry.DataPos;
    if (!FList.AddRecordAs(record)) break;
    FSizes.push_back(entry.Size);
    FNames.push_back(name);
    MaxFileDate = std::max(MaxFileDate, LocalDosDate(entry.Time));
    TotalPackedSize += entry.Size;
    TotalUnpackedSize += entry.Size;
  }
  return static_cast<int32_t>(FList.RecordCount);
}

void TUnTar::ExtractEntry(TStream32& archive, int32_t index) {
  const auto record = FList.ReadRecord<TEntryRecord>(index);
  const int64_t size = FSizes[static_cast<size_t>(index)];
  std::string name = FNames[static_cast<size_t>(index)];
  EntryUnpackedSize = EntryPackedSize = size;
  BuildOutputName(name);
  const uint32_t permissions = StoredPermissions(archive, record.HeaderPos);
  archive.SetPosition(record.DataPos);
  const bool folder = record.Attributes == kFolderAttributes;
  if (folder || (!CurrentFileName.empty() && IsDirDelim(CurrentFileName.back()))) {
    // A folder keeps its owner's full access, so that what follows it can
    // be put inside.
    if (WritingMode() && CreateStoredDirs && !OutputNameRefused && !CurrentFileName.empty() &&
        ForceDirs(CurrentFileName) && permissions != 0)
      Platform::ApplyUnixMode(CurrentFileName, permissions | 0700);
    return;
  }
  EntryAttr = static_cast<uint16_t>(record.Attributes);
  DecodeFileEntry(size, kArchiveAttribute | permissions << 16, LocalDosDate(record.Time), [&](TStream32*& output) {
    TCrcRegisters& crc = EngineContext().Crc;
    crc.Crc32 = 0xFFFFFFFFu;
    // No checksum to compare: the register is its own expectation, unless the
    // data ended early.
    return CopyData(archive, output, size) ? crc.Crc32 : FailingCrc();
  });
}

bool TUnTar::CopyData(TStream32& archive, TStream32*& output, int64_t size) {
  EntryPackedRemaining = size;
  return CopyStored(archive, output, 0, size, 32) == 0 || GetCancel();
}
