#include "Exe/Archive/Engine/dozMakeSfx.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <vector>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozZipLayout.h"
#include "Platform/FileSystem.h"

namespace {

constexpr int64_t kEndRecordSize = kZipEndRecordSize;
constexpr int64_t kCentralHeaderSize = kZipCentralHeaderSize;
constexpr int64_t kStandardRecordsSize = kZip64EndRecordSize + kZip64LocatorSize;
constexpr uint64_t k4GiB = uint64_t{1} << 32;
constexpr int32_t kCopyChunk = 102400;

// A field the slide rewrites: where it lies, its width (4 or 8) and its new
// value.
struct TFieldEdit {
  int64_t Position;
  int Width;
  uint64_t Value;
};

bool ReadAt(std::fstream& file, int64_t position, uint8_t* buffer, int64_t count) {
  if (position < 0) return false;
  file.clear();
  file.seekg(position);
  return static_cast<bool>(file.read(reinterpret_cast<char*>(buffer), count));
}

// The file position of the last end record (the 22-byte one or the engine's
// own 64-bit one) in the tail of the file.
std::optional<int64_t> FindEndRecord(std::fstream& file, int64_t size) {
  const int64_t span = std::min<int64_t>(size, kZipEndRecordSearchSpan);
  std::vector<uint8_t> tail(static_cast<size_t>(span));
  if (span < kEndRecordSize || !ReadAt(file, size - span, tail.data(), span)) return std::nullopt;
  for (int64_t i = span - kEndRecordSize; i >= 0; --i) {
    const uint32_t signature = ReadLe32(&tail[static_cast<size_t>(i)]);
    if (signature == kEndSignature || (signature == kEnd64Signature && i + kZipEnd64RecordSize <= span))
      return size - span + i;
  }
  return std::nullopt;
}

// The end records of an archive and the directory they describe.
struct TEndRecords {
  int64_t DirectoryStart = 0;
  int64_t DirectoryEnd = 0;  // where the records after the directory begin
  uint64_t Entries = 0;
  uint64_t DirectoryOffset = 0;  // as recorded (before the slide)
};

// Reads the end records and adds the edits that move their directory offset
// (and the locator's offset of the standard Zip64 end record) by slide. The
// engine's own 64-bit record, when last, may follow the standard records
// (Zip64 end record, locator, 22-byte record) that other tools read.
std::optional<TEndRecords> SlideEndRecords(std::fstream& file, int64_t size, uint64_t slide,
                                           std::vector<TFieldEdit>& edits) {
  const std::optional<int64_t> end = FindEndRecord(file, size);
  if (!end) return std::nullopt;
  std::array<uint8_t, kZipEnd64RecordSize> wideBytes{};
  std::array<uint8_t, kEndRecordSize> narrowBytes{};
  const bool own64 = ReadAt(file, *end, wideBytes.data(), 4) && ReadLe32(wideBytes.data()) == kEnd64Signature;
  if (own64 && !ReadAt(file, *end, wideBytes.data(), kZipEnd64RecordSize)) return std::nullopt;
  const int64_t narrowAt = own64 ? *end - kEndRecordSize : *end;
  const bool hasNarrow = ReadAt(file, narrowAt, narrowBytes.data(), kEndRecordSize) &&
                         ReadLe32(narrowBytes.data()) == kEndSignature;
  std::array<uint8_t, kStandardRecordsSize> standard64{};
  const int64_t zip64At = narrowAt - kStandardRecordsSize;
  const bool zip64 = hasNarrow && ReadAt(file, zip64At, standard64.data(), kStandardRecordsSize) &&
                     ReadLe32(standard64.data()) == kZip64EndRecordSignature &&
                     ReadLe32(standard64.data() + kZip64EndRecordSize) == kZip64LocatorRecordSignature;
  const TZipEndRecord narrow = TZipEndRecord::Read(narrowBytes.data());
  TEndRecords found{0, zip64 ? zip64At : hasNarrow ? narrowAt : *end, narrow.TotalEntries, narrow.DirectoryOffset};
  uint64_t directorySize = narrow.DirectorySize;
  if (zip64) {
    found.Entries = ReadLe64(standard64.data() + 32);
    directorySize = ReadLe64(standard64.data() + 40);
    found.DirectoryOffset = ReadLe64(standard64.data() + 48);
  }
  if (own64) {
    const TZipEnd64Record wide = TZipEnd64Record::Read(wideBytes.data());
    found.Entries = wide.TotalEntries;
    directorySize = wide.DirectorySize;
    found.DirectoryOffset = wide.DirectoryOffset;
  }
  const uint64_t moved = found.DirectoryOffset + slide;
  if (own64) edits.push_back({*end + 36, 8, moved});
  if (zip64) {
    edits.push_back({zip64At + 48, 8, moved});
    const uint64_t recordOffset = ReadLe64(standard64.data() + kZip64EndRecordSize + 8);
    edits.push_back({zip64At + kZip64EndRecordSize + 8, 8, recordOffset + slide});
  }
  // The 32-bit field: the marker stays; a value that passes 32 bits becomes
  // the marker only where a 64-bit record carries the offset.
  if (hasNarrow && narrow.DirectoryOffset != kZip64Marker) {
    if (moved >= kZip64Marker && !zip64 && !own64) return std::nullopt;
    edits.push_back({narrowAt + 16, 4, std::min<uint64_t>(moved, kZip64Marker)});
  }
  found.DirectoryStart = found.DirectoryEnd - static_cast<int64_t>(directorySize);
  return found;
}

// The extra blocks of a central header that carry its local-header offset:
// the position of the offset inside the Zip64 block 0x0001 and of the high
// part inside the block 0x0064 (-1 when absent).
struct TOffsetBlocks {
  int64_t Zip64Offset = -1;
  int64_t HighOffset = -1;
};

TOffsetBlocks FindOffsetBlocks(const std::vector<uint8_t>& extra, int64_t extraPosition,
                               const TZipCentralHeader& header) {
  TOffsetBlocks blocks;
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const uint16_t id = ReadLe16(&extra[at]);
    const size_t length = ReadLe16(&extra[at + 2]);
    if (at + 4 + length > extra.size()) break;
    if (id == kZip64ExtraId && header.LocalHeaderOffset == kZip64Marker) {
      // The block holds the values whose fields read the marker, in order.
      const size_t before = 8 * ((header.UnpackedSize == kZip64Marker) + (header.PackedSize == kZip64Marker));
      if (before + 8 <= length) blocks.Zip64Offset = extraPosition + static_cast<int64_t>(at + 4 + before);
    } else if (id == kHighPartsExtraId && length >= 8) {
      blocks.HighOffset = extraPosition + static_cast<int64_t>(at + 8);
    }
    at += 4 + length;
  }
  return blocks;
}

// Adds the edits that move one central header's local-header offset; false
// when the moved offset no longer fits where it is kept.
bool SlideLocalOffset(std::fstream& file, int64_t position, const TZipCentralHeader& header, uint64_t slide,
                      std::vector<TFieldEdit>& edits) {
  std::vector<uint8_t> extra(header.ExtraLength);
  const int64_t extraPosition = position + kCentralHeaderSize + header.NameLength;
  if (!extra.empty() && !ReadAt(file, extraPosition, extra.data(), static_cast<int64_t>(extra.size()))) return false;
  const TOffsetBlocks blocks = FindOffsetBlocks(extra, extraPosition, header);
  const auto at = [&](int64_t filePosition) { return &extra[static_cast<size_t>(filePosition - extraPosition)]; };
  uint64_t offset = header.LocalHeaderOffset;
  if (blocks.Zip64Offset >= 0)
    offset = ReadLe64(at(blocks.Zip64Offset));
  else if (header.LocalHeaderOffset == kZip64Marker)
    return false;  // the marker without its block
  else if (blocks.HighOffset >= 0)
    offset |= static_cast<uint64_t>(ReadLe32(at(blocks.HighOffset))) << 32;
  const uint64_t moved = offset + slide;
  if (blocks.Zip64Offset >= 0) edits.push_back({blocks.Zip64Offset, 8, moved});
  if (blocks.HighOffset >= 0) edits.push_back({blocks.HighOffset, 4, moved >> 32});
  if (header.LocalHeaderOffset == kZip64Marker) return true;
  if (moved >= kZip64Marker && blocks.HighOffset < 0) return false;
  edits.push_back({position + 42, 4, moved & 0xFFFFFFFFu});
  return true;
}

// Every edit the slide makes; none when the directory cannot be walked.
std::optional<std::vector<TFieldEdit>> CollectEdits(std::fstream& file, int64_t size, uint64_t slide) {
  std::vector<TFieldEdit> edits;
  const std::optional<TEndRecords> end = SlideEndRecords(file, size, slide, edits);
  if (!end || end->DirectoryStart < 0) return std::nullopt;
  int64_t position = end->DirectoryStart;
  for (uint64_t i = 0; i < end->Entries; ++i) {
    std::array<uint8_t, kCentralHeaderSize> bytes{};
    if (position + kCentralHeaderSize > end->DirectoryEnd || !ReadAt(file, position, bytes.data(), kCentralHeaderSize))
      return std::nullopt;
    const TZipCentralHeader header = TZipCentralHeader::Read(bytes.data());
    if (header.Signature != kCentralSignature || !SlideLocalOffset(file, position, header, slide, edits))
      return std::nullopt;
    position += header.RecordLength();
  }
  if (position != end->DirectoryEnd) return std::nullopt;
  return edits;
}

// Calls visit(central, localPosition, local) with the central and local
// header of each entry in directory order, leaving out the directory's last
// `spared` entries. False when the directory or a local header cannot be
// read, or when visit answers false.
template <typename Visit>
bool VisitEntryHeaders(std::fstream& file, uint64_t spared, Visit visit) {
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const int64_t size = file.tellg();
  std::vector<TFieldEdit> unused;
  const std::optional<TEndRecords> end = SlideEndRecords(file, size, 0, unused);
  if (!end || end->DirectoryStart < 0) return false;
  int64_t position = end->DirectoryStart;
  for (uint64_t i = 0; i + spared < end->Entries; ++i) {
    std::array<uint8_t, kCentralHeaderSize> centralBytes{};
    std::array<uint8_t, kZipLocalHeaderSize> localBytes{};
    if (!ReadAt(file, position, centralBytes.data(), kCentralHeaderSize)) return false;
    const TZipCentralHeader central = TZipCentralHeader::Read(centralBytes.data());
    if (central.Signature != kCentralSignature) return false;
    position += central.RecordLength();
    const int64_t at = central.LocalHeaderOffset;
    if (!ReadAt(file, at, localBytes.data(), kZipLocalHeaderSize)) return false;
    const TZipLocalHeader local = TZipLocalHeader::Read(localBytes.data());
    if (local.Signature != kLocalSignature || !visit(central, at, local)) return false;
  }
  return true;
}

// ZIP methods the self-extractor stub extracts.
constexpr uint16_t kStubMethods[] = {0, 8};  // stored, deflate

// Why the self-extractor stub could not extract an archive's entries, or 0.
// The stub reads local headers only: E_SFX_SIZES_DEFERRED when one leaves its
// entry's CRC or packed size to a data descriptor after the data (it does
// not give the values of its central header), so that the stub can neither
// extract the entry nor find the entries after it. A Zip64 local header (its
// packed size field reads the marker, no descriptor flagged) keeps its sizes
// in its Zip64 block, which the stub reads. E_SFX_METHOD when an entry is
// compressed with another method than stored or deflate (an AES entry reads
// method 99). An archive whose directory cannot be walked is not judged here.
int32_t StubCannotExtract(const std::string& FileName) {
  std::fstream file(FileName, std::ios::binary | std::ios::in);
  int32_t reason = 0;
  VisitEntryHeaders(file, 0, [&](const TZipCentralHeader& central, int64_t, const TZipLocalHeader& local) {
    const bool zip64Sizes = local.PackedSize == kZip64Marker && (local.Flags & kZipFlagDescriptor) == 0;
    if (local.Crc32 != central.Crc32 || (local.PackedSize != central.PackedSize && !zip64Sizes))
      reason = E_SFX_SIZES_DEFERRED;
    else if (std::find(std::begin(kStubMethods), std::end(kStubMethods), central.Method) == std::end(kStubMethods))
      reason = E_SFX_METHOD;
    return reason == 0;
  });
  return reason;
}

}  // namespace

bool SlideZipOffsets(const std::string& FileName, uint32_t Slide) {
  std::fstream file(FileName, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const int64_t size = file.tellg();
  const std::optional<std::vector<TFieldEdit>> edits = CollectEdits(file, size, Slide);
  if (!edits) return false;
  for (const TFieldEdit& edit : *edits) {
    std::array<uint8_t, 8> bytes{};
    PutLe64(bytes.data(), edit.Value);
    if (edit.Width == 4 && edit.Value >= k4GiB) return false;
    file.clear();
    file.seekp(edit.Position);
    if (!file.write(reinterpret_cast<const char*>(bytes.data()), edit.Width)) return false;
  }
  return static_cast<bool>(file.flush());
}

bool SyncJarLocalHeaders(const std::string& FileName) {
  std::fstream file(FileName, std::ios::binary | std::ios::in | std::ios::out);
  // The last entry has no next header to be found: it stays as it is.
  const bool walked =
      VisitEntryHeaders(file, 1, [&](const TZipCentralHeader& central, int64_t at, TZipLocalHeader local) {
        std::array<uint8_t, 4> next{};
        const int64_t dataEnd = at + kZipLocalHeaderSize + local.NameLength + local.ExtraLength + local.PackedSize;
        const bool followed = ReadAt(file, dataEnd, next.data(), 4) && ReadLe32(next.data()) == kLocalSignature;
        // Sizes kept in a Zip64 block have no place in the local header.
        if (followed || central.PackedSize == kZip64Marker || central.UnpackedSize == kZip64Marker) return true;
        // The local header takes the central header's flags, method, time, CRC
        // and sizes; its own name and extra lengths stay, so that its name and
        // data are found where they are.
        local.Flags = central.Flags;
        local.Method = central.Method;
        local.DosDateTime = central.DosDateTime;
        local.Crc32 = central.Crc32;
        local.PackedSize = central.PackedSize;
        local.UnpackedSize = central.UnpackedSize;
        std::array<uint8_t, kZipLocalHeaderSize> localBytes{};
        local.Write(localBytes.data());
        file.clear();
        file.seekp(at);
        return static_cast<bool>(file.write(reinterpret_cast<const char*>(localBytes.data()), kZipLocalHeaderSize));
      });
  return walked && static_cast<bool>(file.flush());
}

// ---- TMakeSFX -------------------------------------------------------------------

void TMakeSFX::SetArchiveFile(const std::string& value) {
  FRequestedArchive = value;
  TZipCommon::SetArchiveFile(value);
  TargetFile();
}

const std::string& TMakeSFX::TargetFile() {
  // The name is lower-cased, its folder kept as it is: on a file system that
  // tells case apart, another spelling of the folder is another folder.
  if (FTargetFile.empty() && !FRequestedArchive.empty() && FileExists(FRequestedArchive))
    FTargetFile = ExtractPath(FRequestedArchive) + LowerCaseText(ExtractName(ChangeExt(FRequestedArchive, ".exe")));
  return FTargetFile;
}

bool TMakeSFX::SfxType(TArcType type) {
  switch (type) {
    case atAce: case atArj: case atBh: case atJar: case atLha: case atLzh: case atRar: case atZip: return true;
    default: return false;
  }
}

// False when an existing target is to be kept. An existing target the
// handler lets go is replaced only once the new program is complete.
bool TMakeSFX::ClearTarget() {
  FReplaceTarget = false;
  uint32_t attributes = 0;
  if (!FileExistsAttr(TargetFile(), attributes)) return true;
  if (!OnFileExists) {
    DoError("OnFileExists", "", "", E_EVENT_NOT_ASSIGNED);
    Cancelled = true;
    return false;
  }
  OverwriteMode = omOverwrite;
  OnFileExists(*this, TargetFile(), DosTimeToDateTime(FileAgeOf(TargetFile())), OverwriteMode);
  if (OverwriteMode == omSkip) Cancelled = true;
  FReplaceTarget = OverwriteMode == omOverwrite;
  return !Cancelled;
}

bool TMakeSFX::CopyArchive(TFileStream32& archive, TFileStream32& target) {
  std::vector<uint8_t> chunk(kCopyChunk);
  const int64_t size = archive.Size();
  while (archive.Position() < size) {
    const int32_t count = archive.Read(chunk.data(), kCopyChunk);
    // A read that gives nothing before the archive's end is a read error.
    if (count <= 0) {
      DoError(ArchiveFile(), "", "", E_READ_ERROR);
      return false;
    }
    if (OnSfxProgress) OnSfxProgress(*this, static_cast<int32_t>(std::min<int64_t>(target.Size(), INT32_MAX)));
    PumpMessages();
    if (Cancelled) return true;
    if (!WriteToTarget(target, chunk.data(), count)) return false;
  }
  return true;
}

bool TMakeSFX::WriteToTarget(TFileStream32& target, const void* bytes, int32_t count) {
  if (target.Write(bytes, count) == count) return true;
  DoError(TargetFile(), "", "", WriteFailureCode(target.LastError()));
  return false;
}

bool TMakeSFX::MakeSFX() {
  try {
    if (ArchiveFile().empty() || !FileExists(ArchiveFile())) {
      RaiseError(FRequestedArchive, "", "", E_FILE_NOT_FOUND);
      return false;
    }
    if (TargetFile() == ArchiveFile()) {
      RaiseError(TargetFile(), "", "", E_SAME_FILE_NAME);
      return false;
    }
    if (!ClearTarget() || Cancelled) return false;
    if (!SfxType(ArcType())) {
      RaiseError(ArchiveFile(), "", "", E_UNSUPPORTED_ARCHIVE);
      return false;
    }
    if (const int32_t reason = ArcType() == atZip ? StubCannotExtract(ArchiveFile()) : 0) {
      RaiseError(ArchiveFile(), "", "", reason);
      return false;
    }
    return WriteTarget();
  } catch (...) {
    return false;
  }
}

bool TMakeSFX::WriteTarget() {
  // The program is built beside the target under a temporary name and takes
  // the target's name only when complete, so a failed or cancelled run
  // leaves no broken program, and two runs making one new name never write
  // into the same file.
  std::string tempName;
  const int handle = DirectoryExists(ExtractPath(TargetFile()))
                         ? CreateRewriteFileFor(TargetFile(), ExtractPath(TargetFile()), tempName)
                         : (errno = ENOENT, -1);
  if (handle < 0) {
    // A missing folder, or one that may not be written (a read-only mount, a
    // folder of another user's, a full disk): the reason is said.
    DoError(TargetFile(), "", "", errno == ENOENT ? E_CANNOT_OPEN : WriteFailureCode(errno));
    return false;
  }
  ::close(handle);
  const bool written = WriteProgram(tempName);
  if (!written || Cancelled) {
    DeleteFileRaw(tempName);
    return false;
  }
  if (Platform::RenameIntoPlace(tempName, TargetFile(), FReplaceTarget) != 0) {
    const int error = errno;
    DeleteFileRaw(tempName);
    DoError(TargetFile(), "", "", error == EEXIST ? E_SAME_FILE_NAME : E_WRITE_ERROR);
    return false;
  }
  return true;
}

bool TMakeSFX::WriteProgram(const std::string& fileName) {
  int64_t stubSize = 0;
  {
    TResourceStream32 stub("ZIPSFX", "EXE");
    TFileStream32 target(fileName, fmOpenWrite);
    if (target.Handle() < 0) {
      DoError(TargetFile(), "", "", E_CANNOT_OPEN);
      return false;
    }
    if (!WriteToTarget(target, stub.Memory(), static_cast<int32_t>(stub.Size()))) return false;
    TFileStream32 archive(ArchiveFile(), fmOpenRead | fmShareDenyNone);
    if (archive.Handle() < 0) {
      DoError(ArchiveFile(), "", "", E_CANNOT_OPEN);
      return false;
    }
    stubSize = target.Size();
    if (!CopyArchive(archive, target)) return false;
  }
  // The stub runs the program: the self-extractor is executable.
  ::chmod(fileName.c_str(), 0777 & ~Platform::FileCreationMask());
  if (ArcType() == atZip || ArcType() == atJar) SlideZipOffsets(fileName, static_cast<uint32_t>(stubSize));
  if (ArcType() == atJar) SyncJarLocalHeaders(fileName);
  return true;
}
