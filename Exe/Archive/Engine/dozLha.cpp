// The LHA writer.
#include "Exe/Archive/Engine/dozLha.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozLzhCodec.h"
#include "Exe/Archive/Engine/dozLzhEncode.h"

namespace {

// Builds an LHA archive in FTempArchive from two sources: the entries of an old archive and new
// files or folders. ReadArchiveHeaders walks the old archive first and fills the header list and
// FOldSpans side by side, so one index serves both. Old entries are then copied by span, whole or
// behind a rebuilt header, while CompressEntry writes new ones as header plus data. A file's
// header is written twice, because its method, packed size and CRC are known only after its data.
// WriteCentralDirectory closes the archive with the end marker.
constexpr int kPackedAt = 7;
constexpr int kUnpackedAt = 11;
constexpr int kTimeAt = 15;
constexpr int kAttributeAt = 19;
// In the copy the CRC follows the fixed bytes directly, at 22 and 23; in a level-0 header the name
// lies between them.
constexpr int kCrcAt = kLzhFixedSize;
constexpr int32_t kCopyPiece = 65536;

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not run
// into a sign bit.
uint32_t GetLe32(const std::vector<uint8_t>& h, int at) {
  return static_cast<uint32_t>(h[at]) | (static_cast<uint32_t>(h[at + 1]) << 8) |
         (static_cast<uint32_t>(h[at + 2]) << 16) | (static_cast<uint32_t>(h[at + 3]) << 24);
}

// Low byte first: 0x12345678 is stored as 78 56 34 12.
void PutLe32(std::vector<uint8_t>& h, int at, uint32_t value) {
  for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The header copy the header list keeps: fixed bytes with the sizes, the
// DOS time and the attributes, then the CRC.
std::vector<uint8_t> HeaderCopy(const TLzhHeaderInfo& info) {
  std::vector<uint8_t> h(kLzhFixedSize + 2, 0);
  // The identifier takes bytes 2 to 6. A shorter one leaves zeros behind it, a longer one is cut
  // at 5.
  std::memcpy(h.data() + 2, info.MethodId.data(), std::min<size_t>(info.MethodId.size(), 5));
  PutLe32(h, kPackedAt, info.PackedSize);
  PutLe32(h, kUnpackedAt, info.UnpackedSize);
  PutLe32(h, kTimeAt, info.DosTime);
  h[kAttributeAt] = info.Attributes;
  h[kCrcAt] = static_cast<uint8_t>(info.Crc);
  h[kCrcAt + 1] = static_cast<uint8_t>(info.Crc >> 8);
  return h;
}

// Byte 5 is the fourth character of the identifier, the "d" of "-lhd-".
bool IsFolderCopy(const std::vector<uint8_t>& h) { return h[5] == 'd'; }

}  // namespace

TLha::TLha() {
  FDefaultExt = FOwnDefaultExt = ".lha";
  FArcType = atLha;
  for (TCompressMethod method : {cmStore, cmFrozen5, cmFrozen6}) SetAllowedMethod(method, true);
  FCompressMethod = cmFrozen6;
}

// The requested type is ignored: output is atLha, even when the old archive's FOldType is another
// LHA type.
void TLha::SetArcType(TArcType /*value*/) { FArcType = atLha; }

// The method is provisional: "-lh0-" stands until WriteFileEntry chooses the real one. The CRC
// stays 0 until then too.
void TLha::PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) {
  TLzhHeaderInfo header;
  header.MethodId = (info.Attributes & kLzhDirAttribute) != 0 ? "-lhd-" : "-lh0-";
  header.PackedSize = static_cast<uint32_t>(info.PackedSize);
  header.UnpackedSize = static_cast<uint32_t>(info.UnpackedSize);
  header.DosTime = info.DosDateTime;
  header.Attributes = static_cast<uint8_t>(info.Attributes);
  headerCopy = HeaderCopy(header);
}

TEntryFileInfo TLha::GetFileInfo(int32_t index) {
  const std::vector<uint8_t>& h = HeaderList.GetExtra(index);
  TEntryFileInfo info;
  info.PackedSize = GetLe32(h, kPackedAt);
  info.UnpackedSize = GetLe32(h, kUnpackedAt);
  info.DosDateTime = GetLe32(h, kTimeAt);
  // The folder bit also comes from the method, since a "-lhd-" entry need not carry it in its
  // attribute byte.
  info.Attributes = h[kAttributeAt] | (IsFolderCopy(h) ? kLzhDirAttribute : 0);
  return info;
}

// Unlike GetFileInfo, this returns the attribute byte as kept, with no folder bit added. The name
// comes from NameList, as the copy has no room for it.
TLzhHeaderInfo TLha::InfoOf(int32_t index) const {
  const std::vector<uint8_t>& h = HeaderList.GetExtra(index);
  TLzhHeaderInfo info;
  info.MethodId.assign(reinterpret_cast<const char*>(h.data() + 2), 5);
  info.PackedSize = GetLe32(h, kPackedAt);
  info.UnpackedSize = GetLe32(h, kUnpackedAt);
  info.DosTime = GetLe32(h, kTimeAt);
  info.Attributes = h[kAttributeAt];
  info.Crc = static_cast<uint16_t>(h[kCrcAt] | (h[kCrcAt + 1] << 8));
  info.Name = HeaderList.NameList[static_cast<size_t>(index)];
  return info;
}

// Replaces only the header copy; the name in NameList stays as it was.
void TLha::RecordHeader(int32_t index, const TLzhHeaderInfo& info) {
  HeaderList.ExtraList[static_cast<size_t>(index)] = HeaderCopy(info);
}

bool TLha::ReadArchiveHeaders(TStream32& archive) {
  FOldSpans.clear();
  // An empty archive has no old entries and no type to check, so it counts as success.
  if (archive.Size() == 0) return true;
  if (!IsLhaArcType(FOldType)) {
    // Anything else under this name is not ours to rewrite.
    DoError(FArchiveFile, "", "", E_UNSUPPORTED_ARCHIVE);
    return false;
  }
  // Detection found where the entries begin: behind a 128-byte prefix they
  // do not start at 0, and a walk from there would find no entry and write
  // the archive afresh. The new archive holds the entries alone.
  TLzhWalker walker(archive, std::max<int64_t>(ArchiveOffset, 0), FOldType);
  TLzhEntry entry;
  TLzhReadStatus status;
  while ((status = walker.Next(entry)) == TLzhReadStatus::Ok) {
    TLzhHeaderInfo info;
    info.MethodId = entry.Header.MethodId();
    // DataSize leaves out the extended headers that a level-1 packed field includes: a field of
    // 1000 with 40 bytes of them gives 960.
    info.PackedSize = static_cast<uint32_t>(entry.DataSize);
    info.UnpackedSize = entry.Header.UnpackedSize();
    // This is the time the reader worked out, converted from Unix time where the entry has one,
    // not the raw header field.
    info.DosTime = entry.DosTime;
    info.Attributes = entry.Header.Attributes();
    info.Crc = entry.Header.Crc;
    TCompressFileInfo record;
    record.Action = kActionCopy;
    record.LocalHeaderOffset = entry.Offset;
    // A "-lhd-" entry with "|" in its name was read as a symbolic link, so it is not matched as a
    // folder here.
    const bool folder = entry.Method == TLzhMethod::Directory;
    if (Switch == swDelete && IsNamedForDeletion(entry.Name, folder)) {
      record.Action = kActionLeaveOut;
      ++EntriesSelectedForDeletion;
    }
    const std::vector<uint8_t> copy = HeaderCopy(info);
    HeaderList.AddEntry(record, static_cast<uint16_t>(copy.size()), 0, copy.data(), entry.Name);
    // Entries marked to be left out get a span too; skipping them would shift the index of every
    // later one.
    FOldSpans.push_back({entry.Offset, entry.NextOffset - entry.Offset, entry.DataOffset, entry.DataSize});
    IndexEntryName(static_cast<int32_t>(HeaderList.RecordCount) - 1);
    TotalBytes += entry.NextOffset - entry.Offset;
  }
  // Rewriting an archive whose walk broke off would lose the entries after
  // the damage: it is left as it is.
  if (status != TLzhReadStatus::End) {
    DoError(FArchiveFile, "", "", E_HEADER_DAMAGED);
    return false;
  }
  return true;
}

void TLha::CopyOldEntry(int32_t index) {
  const TOldSpan& span = FOldSpans.at(static_cast<size_t>(index));
  // The position is taken before the copy moves it, so the record points at the entry's new
  // header.
  HeaderList.GetRecord(index)->LocalHeaderOffset = FTempArchive->Position();
  CopyOldBytes(span.Start, span.Length);
}

// Only the data is copied. The old header, extended headers included, gives way to one built from
// the header copy and the current name.
void TLha::CopyRenamedEntry(int32_t index) {
  const TOldSpan& span = FOldSpans.at(static_cast<size_t>(index));
  HeaderList.GetRecord(index)->LocalHeaderOffset = FTempArchive->Position();
  TLzhHeaderInfo info = InfoOf(index);
  info.PackedSize = static_cast<uint32_t>(span.DataSize);
  if (WriteHeader(info) < 0) RaiseWriteError();
  CopyOldBytes(span.DataPos, span.DataSize);
}

int64_t TLha::WriteHeader(const TLzhHeaderInfo& info) {
  std::string bytes;
  // Asks for level 0; BuildLzhHeader turns to level 1 for a long or UTF-8 name. On failure nothing
  // has been written.
  if (!BuildLzhHeader(info, 0, bytes)) return -1;
  FTempArchive->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return static_cast<int64_t>(bytes.size());
}

bool TLha::Encode(TStream32& source, int64_t size, TLzhHeaderInfo& info, int64_t headerLength) {
  const int64_t dataStart = FTempArchive->Position();
  // The running CRC is shared engine state: it must start at 0 for each file, and is read back
  // once encoding succeeds.
  EngineContext().Crc.Crc16 = 0;
  TStream32* output = FTempArchive.get();
  TLzhEncodeResult result = TLzhEncodeResult::Incompressible;
  try {
    result = LzhEncode(FCompressMethod == cmFrozen5 ? kLh5EncoderParams : kLh6EncoderParams, source, output,
                       LzhEncoderIO(*this, 16, false), size);
  } catch (const std::invalid_argument&) {
    return false;
  }
  if (result == TLzhEncodeResult::WriteFailed) RaiseWriteError();
  if (result != TLzhEncodeResult::Ok) return false;
  const int64_t packed = FTempArchive->Position() - dataStart;
  // Header and packed data together must be smaller than the file. With a 30-byte header, 970
  // packed bytes for a file of 1000 are refused, 969 are kept.
  if (headerLength + packed >= size) return false;
  info.PackedSize = static_cast<uint32_t>(packed);
  info.Crc = EngineContext().Crc.Crc16;
  return true;
}

bool TLha::Store(TStream32& source, int64_t size, TLzhHeaderInfo& info) {
  std::vector<uint8_t> buffer(kCopyPiece);
  uint16_t crc = 0;
  int64_t done = 0;
  while (done < size && !GetCancel()) {
    // A file of 150000 bytes goes in pieces of 65536, 65536 and 18928.
    const auto piece = static_cast<int32_t>(std::min<int64_t>(kCopyPiece, size - done));
    source.ReadBuffer(buffer.data(), piece);
    crc = UpdateCrc16(crc, buffer.data(), static_cast<size_t>(piece));
    FTempArchive->WriteBuffer(buffer.data(), piece);
    done += piece;
    PumpMessages();
  }
  info.MethodId = "-lh0-";
  info.PackedSize = static_cast<uint32_t>(size);
  info.Crc = crc;
  // False after a cancel that left bytes uncopied. An empty file skips the loop and succeeds with
  // CRC 0.
  return done == size;
}

bool TLha::CompressEntry(int32_t index) {
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  if (!BeginNewEntry(index)) return false;
  const std::string shown = HeaderList.NameList[static_cast<size_t>(index)];
  const bool folder = IsFolderSource(record);
  if (!folder) return WriteFileEntry(index, shown);
  TLzhHeaderInfo info = InfoOf(index);
  info.MethodId = "-lhd-";
  info.DosTime = DateForAttribute(info.DosTime);
  info.Attributes = kLzhDirAttribute;
  info.PackedSize = info.UnpackedSize = 0;
  info.Crc = 0;
  // The stored folder name ends in a separator, so "docs" becomes "docs\"; the event below still
  // reports the name without this change.
  if (info.Name.empty() || info.Name.back() != '\\') info.Name.push_back('\\');
  record.LocalHeaderOffset = FTempArchive->Position();
  if (WriteHeader(info) < 0) RaiseWriteError();
  RecordHeader(index, info);
  if (OnEnd) OnEnd(*this, shown, true);
  return true;
}

bool TLha::WriteFileEntry(int32_t index, const std::string& shown) {
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  TFileStream32 source(record.SourcePath, fmOpenRead | fmShareDenyNone);
  // A size of -1 marks a file that could not be opened, which selects the error below.
  const int64_t size = source.Handle() < 0 ? -1 : source.Size();
  TLzhHeaderInfo info = InfoOf(index);
  // The size fields hold 32 bits: a larger file cannot be stored.
  if (size < 0 || size > int64_t{0xFFFFFFFF}) {
    DoError(record.SourcePath, "", "", size < 0 ? E_CANNOT_OPEN : E_FILE_TOO_BIG);
    if (OnEnd) OnEnd(*this, shown, false);
    return false;
  }
  const bool store = size == 0 || FCompressMethod == cmStore || ExtensionIn(shown, FStoreFilesOfType);
  info.MethodId = store ? "-lh0-" : (FCompressMethod == cmFrozen5 ? "-lh5-" : "-lh6-");
  // The full size is a placeholder for the packed size, and also its upper limit, so a header that
  // could be built now can be built again later.
  info.UnpackedSize = info.PackedSize = static_cast<uint32_t>(size);
  info.DosTime = DateForAttribute(info.DosTime);
  info.Crc = 0;
  const int64_t start = FTempArchive->Position();
  record.LocalHeaderOffset = start;
  try {
    const int64_t headerLength = WriteHeader(info);
    if (headerLength < 0) RaiseWriteError();
    const bool encoded = !store && Encode(source, size, info, headerLength);
    // Checked before the fallback, or a cancelled encode would be taken for data that has to be
    // stored.
    if (GetCancel()) return false;
    if (!encoded) {
      // Drops whatever the encoder wrote after the header, which could otherwise outlast shorter
      // stored data. The source is rewound because encoding has read from it.
      FTempArchive->SetSize(start + headerLength);
      FTempArchive->SetPosition(start + headerLength);
      source.SetPosition(0);
      if (!Store(source, size, info)) return false;
    }
    const int64_t end = FTempArchive->Position();
    FTempArchive->SetPosition(start);
    // Overwrites the first header in place. Name and attributes are unchanged and the other fields
    // have fixed widths, so the length is the same and the data stays intact.
    WriteHeader(info);
    FTempArchive->SetPosition(end);
  } catch (const EWriteError& failure) {
    RaiseTempWriteFailure(failure);
  } catch (const EStreamError&) {
    // The entry's start is passed along because a header and part of the data may already be in
    // the output.
    return AbandonUnreadableEntry(record.SourcePath, start, shown);
  }
  RecordHeader(index, info);
  if (OnEnd) OnEnd(*this, shown, !GetCancel());
  return true;
}

// LHA keeps no central directory, only headers in front of the data, so the end marker is all that
// remains to write. A cancelled run gets none.
bool TLha::WriteCentralDirectory() {
  if (GetCancel()) return false;
  FTempArchive->WriteBuffer(kLzhEndMarker, static_cast<int32_t>(sizeof kLzhEndMarker));
  return true;
}
