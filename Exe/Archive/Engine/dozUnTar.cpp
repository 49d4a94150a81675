// The TAR extractor.
#include "Exe/Archive/Engine/dozUnTar.h"

#include <algorithm>

#include "Exe/Archive/Engine/Err_Msgs.h"

namespace {

constexpr uint32_t kFileAttributes = 128;
constexpr uint32_t kFolderAttributes = 16;
constexpr uint32_t kArchiveAttribute = 0x20;

bool IsRegularFileType(char type) { return type == 0 || type == kTarTypeFile; }

uint32_t LocalDosDate(uint32_t unixTime) { return FileTimeToDosTime(static_cast<std::time_t>(unixTime)); }

}  // namespace

void TUnTar::ExtractArchive(TStream32& archive) {
  FList.InitList();
  FSizes.clear();
  FNames.clear();
  try {
    const bool damaged = Scan(archive) == TTarWalker::TStep::Damaged;
    RemainingUnpacked = TotalUnpackedSize;
    BytesRemaining = TotalPackedSize;
    for (int32_t i = 0; i < static_cast<int32_t>(FList.RecordCount) && !GetCancel(); ++i)
      ExtractEntry(archive, i);
    if (damaged && !GetCancel()) ReportArchiveDamaged();
  } catch (...) {
    MarkEntryFailed();
  }
  FList.DoneList();
}

TTarWalker::TStep TUnTar::Scan(TStream32& archive) {
  TTarWalker walker;
  TTarEntry entry;
  int64_t position = 0;
  std::vector<std::string> fileSpec = FFileSpec;
  TTarWalker::TStep step = TTarWalker::TStep::End;
  while (!GetCancel() && (step = walker.Next(archive, position, ArchiveSize, entry)) == TTarWalker::TStep::Entry) {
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
  return step;
}

void TUnTar::ExtractEntry(TStream32& archive, int32_t index) {
  const auto record = FList.ReadRecord<TEntryRecord>(index);
  const int64_t size = FSizes[static_cast<size_t>(index)];
  std::string name = FNames[static_cast<size_t>(index)];
  EntryUnpackedSize = EntryPackedSize = size;
  BuildOutputName(name);
  archive.SetPosition(record.DataPos);
  const bool folder = record.Attributes == kFolderAttributes;
  if (folder || (!CurrentFileName.empty() && IsDirDelim(CurrentFileName.back()))) {
    if (WritingMode() && CreateStoredDirs && !OutputNameRefused && !CurrentFileName.empty())
      ForceDirs(CurrentFileName);
    return;
  }
  EntryAttr = static_cast<uint16_t>(record.Attributes);
  DecodeFileEntry(size, kArchiveAttribute, LocalDosDate(record.Time), [&](TStream32*& output) {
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
