// The TAR extractor.
#include "Exe/Archive/Engine/dozUnTar.h"

#include <algorithm>
#include <map>
#include <optional>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Platform/FileSystem.h"

namespace {

constexpr uint16_t kFileAttributes = 128;
constexpr uint16_t kFolderAttributes = 16;
constexpr uint32_t kArchiveAttribute = 0x20;

// TAR stores no checksum of the data: the copies compute none.
constexpr uint8_t kNoCrc = 0;

// Symbolic links, devices and FIFOs are never created, nor is the rest of a
// file that began in another volume: an entry of such a type that an
// extraction selects is reported as left out.
bool IsLeftOutType(char type) {
  return type == '2' || type == '3' || type == '4' || type == '6' || type == kTarTypeContinued;
}

// Gives a hard link the data of the file it names among those seen before
// it; false when there is none.
bool TakeLinkedData(const std::map<std::string, TTarEntry>& files, TTarEntry& link) {
  const auto target = files.find(link.RawLinkName);
  if (target == files.end()) return false;
  const TTarEntry& file = target->second;
  link.DataPos = file.DataPos;
  link.Size = file.Size;
  link.Sparse = file.Sparse;
  link.SparseMap = file.SparseMap;
  link.RealSize = file.RealSize;
  return true;
}

}  // namespace

void TUnTar::ExtractArchive(TStream32& archive) {
  FList.InitList();
  FSizes.clear();
  FNames.clear();
  FSparse.clear();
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
  // The files seen so far by stored name: a hard link is restored as a copy
  // of the file it names, when that file (or a link to it) came before it in
  // the archive, selected or not.
  std::map<std::string, TTarEntry> files;
  while (!GetCancel() && (step = walker.Next(archive, position, ArchiveSize, entry)) == TTarWalker::TStep::Entry) {
    const bool folder = IsTarFolderEntry(entry.TypeFlag, entry.RawName);
    const bool hardLink = entry.TypeFlag == kTarTypeHardLink;
    const bool linked = hardLink && TakeLinkedData(files, entry);
    if (IsTarFileType(entry.TypeFlag) || linked) files[entry.RawName] = entry;
    if (!folder && !hardLink && !IsTarFileType(entry.TypeFlag) && !IsLeftOutType(entry.TypeFlag)) continue;
    const std::string name = StoredNameToAnsi(entry.RawName);
    if (!folder && PassesNamelessEntry(name, fileSpec)) continue;
    if (!IsEntryWanted(name, fileSpec, RecurseDirs, FExcludeSpec)) continue;
    // The data of an incremental archive's folder lists its files: nothing
    // of it is extracted.
    if (folder) entry.Size = entry.RealSize = 0;
    if ((hardLink && !linked) || IsLeftOutType(entry.TypeFlag)) {
      ReportLeftOut(name);
      continue;
    }
    TEntryRecord record;
    record.Attributes = folder ? kFolderAttributes : kFileAttributes;
    record.Time = entry.Time;
    record.TimeFraction = entry.TimeFraction;
    record.Permissions = static_cast<uint16_t>(entry.Permissions);
    record.DataPos = entry.DataPos;
    if (!FList.AddRecordAs(record)) break;
    FSizes.push_back(entry.Size);
    FNames.push_back(name);
    FSparse.push_back(entry.Sparse ? std::optional(TSparseFile{entry.SparseMap, entry.RealSize}) : std::nullopt);
    MaxFileDate = std::max(MaxFileDate, FileTimeToDosTime(static_cast<std::time_t>(entry.Time)));
    TotalPackedSize += entry.Size;
    TotalUnpackedSize += entry.RealSize;
  }
  return step;
}

void TUnTar::ExtractEntry(TStream32& archive, int32_t index) {
  const auto record = FList.ReadRecord<TEntryRecord>(index);
  const int64_t size = FSizes[static_cast<size_t>(index)];
  std::string name = FNames[static_cast<size_t>(index)];
  const std::optional<TSparseFile>& sparse = FSparse[static_cast<size_t>(index)];
  EntryPackedSize = size;
  EntryUnpackedSize = sparse ? sparse->RealSize : size;
  BuildOutputName(name);
  const uint32_t permissions = record.Permissions;
  archive.SetPosition(record.DataPos);
  const bool folder = record.Attributes == kFolderAttributes;
  const Platform::FileTime time(static_cast<std::time_t>(record.Time), record.TimeFraction);
  if (OutputIsTheDestination()) {
    // A name that comes to nothing ("/", "C:", "//server/share") names no
    // file; a folder entry such as "./" leaves the destination's own mode as
    // its owner set it.
    if (!folder && WritingMode()) ReportLeftOut(name);
    return;
  }
  if (folder || (!CurrentFileName.empty() && IsDirDelim(CurrentFileName.back()))) {
    MakeStoredFolder(FileTimeToDosTime(time.seconds), time, permissions);
    return;
  }
  EntryAttr = record.Attributes;
  DecodeFileEntry(size, kArchiveAttribute | permissions << 16, FileTimeToDosTime(time.seconds), [&](TStream32*& output) {
    TCrcRegisters& crc = EngineContext().Crc;
    crc.Crc32 = 0xFFFFFFFFu;
    // No checksum to compare, so none is computed: the untouched register is
    // its own expectation, unless the data ended early.
    const bool copied = sparse ? CopySparseData(archive, output, *sparse) : CopyData(archive, output, size);
    return copied ? crc.Crc32 : FailingCrc();
  }, time);
}

// Each stored piece goes to its offset; the gaps between them and after the
// last are zeros: holes in an output file, nothing at all when testing.
bool TUnTar::CopySparseData(TStream32& archive, TStream32*& output, const TSparseFile& sparse) {
  const bool testing = TestingMode();
  const bool seekable = output != nullptr && OutputTarget == otStream;
  int64_t written = 0;
  // False when the file cannot be made that long (reported as a failed write).
  const auto fillTo = [&](int64_t offset) {
    if (testing || offset == written) return true;
    if (seekable) {
      try {
        output->SetSize(offset);
      } catch (const EStreamError& e) {
        ReportShortWrite(e.Errno());
        return false;
      }
      output->SetPosition(offset);
      return true;
    }
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(offset - written, 65536)), 0);
    for (int64_t left = offset - written; left > 0; left -= static_cast<int64_t>(zeros.size()))
      WriteProc(output, zeros.data(), false, kNoCrc,
                static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size()))), 1);
    return true;
  };
  for (const TTarSparseChunk& chunk : sparse.Map) {
    if (!fillTo(chunk.Offset) || !CopyData(archive, output, chunk.Length)) return false;
    written = chunk.Offset + chunk.Length;
  }
  return fillTo(sparse.RealSize);
}

bool TUnTar::CopyData(TStream32& archive, TStream32*& output, int64_t size) {
  EntryPackedRemaining = size;
  return CopyStored(archive, output, 0, size, kNoCrc) == 0 || GetCancel();
}
