/*
 * Builds and rewrites ZIP archives through a temporary file. ReadArchiveHeaders loads the old
 * directory into HeaderList, where an entry has a name, a fixed-size central header copy and a
 * record with its action, offset and high size halves. Old entries are then copied or renamed and
 * new ones packed, and each step puts the entry's new offset into its record.
 * WriteCentralDirectory turns the list into the new directory, so it must run after the entries
 * and while the old archive is still open. Comment editing uses the same list: OpenForComments
 * loads it, the setters change it in memory, and CloseComments rebuilds the file.
 */
#include "Exe/Archive/Engine/dozZip.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBZip.h"
#include "Exe/Archive/Engine/dozCrypt.h"
#include "Exe/Archive/Engine/dozDeflateLibs.h"
#include "Exe/Archive/Engine/dozPPMDi1.h"
#include "Platform/FileSystem.h"

namespace {

// Source files are read in pieces of this size, which also sets how often the copying loops look
// for a cancel and report progress.
constexpr int32_t kReadPiece = 65536;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodBZip2 = 12;
constexpr uint16_t kMethodPPMd = 98;
constexpr uint32_t kFolderAttribute = 0x10;

void ReadExactAt(TStream32& stream, int64_t position, void* buffer, int32_t count) {
  stream.SetPosition(position);
  stream.ReadBuffer(buffer, count);
}

// A count of zero gives an empty string and leaves the stream where it was.
std::string ReadBytesAt(TStream32& stream, int64_t position, int32_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  if (count > 0) ReadExactAt(stream, position, bytes.data(), count);
  return bytes;
}

uint32_t DosDateTimeNow() { return FileTimeToDosTime(std::time(nullptr)); }

}  // namespace

// What one new entry carries while it is written.
struct TZipBase::TEntryData {
  int32_t Index = 0;
  TZipLocalHeader Local;
  TStoredName Name;
  std::vector<uint8_t> Extra;
  // Start of the local header in the temporary archive. The final header is written over the
  // placeholder here, and a source that fails to read is undone by cutting the archive back to
  // this point.
  int64_t HeaderStart = 0;
  int64_t Size = 0;
  bool Folder = false;
  bool Encrypted = false;
  // Kept with the entry because it may have to be written a second time, when deflated data is
  // thrown away and the file is stored instead.
  TEncryptionHeader EncryptionHeader{};
  // For an encrypted entry this is known before the data is written, since the encryption header
  // is made from it; otherwise it is set once the data has been read.
  uint32_t Crc = 0;
  // The method finally used, which can differ from the one asked for: empty files, folders and
  // files that deflate would enlarge end up stored.
  uint16_t Method = kMethodDeflated;
  uint32_t Mode = 0;  // type and permission bits of the source
  bool Zip64 = false;  // the local header carries its sizes in a Zip64 block
};

TZipBase::TZipBase() {
  FOwnDefaultExt = FDefaultExt = ".zip";
  FCompressMethod = cmDeflate;
  FArcType = atZip;
  CommentStream = &Comment;
}

// A method this writer cannot produce is ignored and the earlier setting stays.
void TZipBase::SetCompressMethod(TCompressMethod value) {
  if (value == cmStore || value == cmDeflate || value == cmBz2 || value == cmPPMDi) FCompressMethod = value;
}

// The requested type is ignored, as this class writes ZIP alone. The call still completes an
// archive name that has no extension: with the default ".zip", "backup" becomes "backup.zip".
void TZipBase::SetArcType(TArcType /*value*/) {
  FArcType = atZip;
  if (!FArchiveFile.empty() && ExtractExt(FArchiveFile).empty()) FArchiveFile += FDefaultExt;
}

std::string TZipBase::ArchiveComment() {
  std::string text;
  Comment.ReadComment(text);
  return text;
}

// The limit counts bytes, not characters, and the utf8 flag affects nothing but the choice of
// message. Setting the text already present succeeds without marking the comment as modified.
bool TZipBase::SetArchiveComment(const std::string& bytes, bool utf8) {
  if (bytes.size() > static_cast<size_t>(kZipMaxCommentLength)) {
    DoError(FArchiveFile, "", "", utf8 ? E_UTF8_COMMENT_TOO_LONG : E_COMMENT_TOO_LONG);
    return false;
  }
  const std::string old = ArchiveComment();
  if (old == bytes) return true;
  // The stream is emptied and rewound first; otherwise a shorter comment would keep the tail of
  // the old one, or the new text would start where the last read ended.
  Comment.SetSize(0);
  Comment.SetPosition(0);
  if (!bytes.empty()) Comment.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  Comment.Modified = true;
  return true;
}

// ---------------------------------------------------------------------------
// Header copies

TZipBase::TStoredName TZipBase::EncodeName(const std::string& name, bool folder, bool encryptedHeader) const {
  // Names in the list use backslashes, while the archive stores forward slashes. A folder is
  // marked by a closing slash, added here when it is missing.
  std::string text = ToForwardSlashes(name);
  if (folder && (text.empty() || text.back() != '/')) text += '/';
  const Platform::EncodedStoredText encoded = AnsiToOemName(text);
  // No Unicode path block goes with an encrypted header: the extra field is written unenciphered,
  // so the block would show the name that the encryption hides.
  const bool unicodePath = !encoded.utf8 && !encryptedHeader;
  return {encoded.bytes, encoded.utf8, unicodePath ? UnicodePathBlock(encoded.bytes, text) : std::string()};
}

// Works from the source path, which entries read from the old archive do not get in
// ReadCentralEntry. For those the answer is false, and WriteCentralRecord looks at the folder
// attribute as well.
bool TZipBase::IsFolderEntry(int32_t index) const {
  const std::string& source = HeaderList.GetRecord(index)->SourcePath;
  return !source.empty() && source.back() == '/';
}

TZipCentralHeader TZipBase::CentralOf(int32_t index) const {
  return TZipCentralHeader::Read(HeaderList.GetExtra(index).data());
}

// The copy is cut or grown to the fixed header length; name, extra field and comment are kept
// elsewhere and joined to it when the directory is written.
void TZipBase::SetCentral(int32_t index, const TZipCentralHeader& header) {
  std::vector<uint8_t>& copy = HeaderList.ExtraList[static_cast<size_t>(index)];
  copy.resize(kZipCentralHeaderSize);
  header.Write(copy.data());
}

// The header copy has room for the low 32 bits of the two sizes. The high halves belong in the
// entry's record, which this function does not touch.
void TZipBase::PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) {
  headerCopy.resize(kZipCentralHeaderSize);
  TZipCentralHeader header = TZipCentralHeader::Read(headerCopy.data());
  header.DosDateTime = info.DosDateTime;
  header.UnpackedSize = static_cast<uint32_t>(info.UnpackedSize);
  header.PackedSize = static_cast<uint32_t>(info.PackedSize);
  header.ExternalAttributes = info.Attributes;
  header.Write(headerCopy.data());
}

TEntryFileInfo TZipBase::GetFileInfo(int32_t index) {
  const TZipCentralHeader header = CentralOf(index);
  const TCompressFileInfo& record = *HeaderList.GetRecord(index);
  TEntryFileInfo info;
  // Joins the two halves of a size: a low part of 5 with a high part of 1 gives 4294967301. Code
  // that needs a true size must come through here and not read the header copy alone.
  info.UnpackedSize = header.UnpackedSize | static_cast<int64_t>(record.HighUnpackedSize) << 32;
  info.PackedSize = header.PackedSize | static_cast<int64_t>(record.HighPackedSize) << 32;
  info.DosDateTime = header.DosDateTime;
  info.Attributes = header.ExternalAttributes & kStoredAttributeMask;
  return info;
}

// ---------------------------------------------------------------------------
// Reading the old archive's directory

bool TZipBase::ReadArchiveHeaders(TStream32& archive) {
  FRawNames.clear();
  FProcessedEntries = false;
  const int64_t size = archive.Size();
  uint8_t head[kZipEndRecordSize];
  // The comma expression reads the bytes when the size is exactly that of an end record, and then
  // lets the signature test decide. Such a file is an archive without entries.
  const bool bareEndRecord = size == kZipEndRecordSize && (ReadExactAt(archive, 0, head, kZipEndRecordSize), true) &&
                             ReadLe32(head) == kEndSignature;
  if (bareEndRecord) {
    FDirectoryPos = FEndRecordPos = 0;
    return true;
  }
  if (!IsZipArcType(FOldType)) {
    // Anything else under this name is not ours to rewrite.
    DoError(FArchiveFile, "", "", E_UNSUPPORTED_ARCHIVE);
    return false;
  }
  const int64_t directory = LocateZipDirectory(archive, size, 0);
  // A set whose directory begins in an earlier piece cannot be rewritten in
  // its last one.
  if (!SpannedDirectory.empty()) {
    DoError(FArchiveFile, "", "", E_DIRECTORY_IN_EARLIER_VOLUME);
    return false;
  }
  if (directory <= 0 || !HeaderTypeState.Contains(htCentral)) {
    DoError(FArchiveFile, "", "", E_HEADER_DAMAGED);
    return false;
  }
  FDirectoryPos = directory;
  FEndRecordPos = EndRecordPos;
  int64_t position = directory;
  // The walk stops at the first record that does not carry a central header signature, keeping the
  // entries read so far. Zip64 end records can stand between the directory and the 22-byte record,
  // and they end the loop this way.
  while (position < FEndRecordPos) {
    if (!ReadCentralEntry(archive, position, ZipOffsetAdjust)) break;
  }
  // Without a temporary archive, as when comments are opened, nothing is copied. This has to
  // follow the loop, because the lowest entry offset is not known before all records are read.
  if (FTempArchive && !WritesSelfExtractor()) CopyDataInFront(archive);
  return true;
}

// Whatever stands in front of the first entry (a self-extractor's program,
// or any bytes the archive was appended to) stays in front of it; entries
// are then recorded at their places in the whole file. A new self-extractor
// gets the program's own stub instead, and a set of volumes has nothing in
// front of it.
void TZipBase::CopyDataInFront(TStream32& archive) {
  if (IsZipSetArcType(FOldType) || HeaderList.RecordCount == 0) return;
  // Starts from the directory and moves down to the lowest local header, since the directory need
  // not list entries in file order. With headers at 9000 and 5000 and the directory at 20000, the
  // first 5000 bytes are copied.
  int64_t first = FDirectoryPos;
  for (uint32_t i = 0; i < HeaderList.RecordCount; ++i)
    first = std::min(first, HeaderList.GetRecord(static_cast<int32_t>(i))->LocalHeaderOffset);
  archive.SetPosition(0);
  if (first > 0 && FTempArchive->CopyFrom(archive, first) != first) RaiseError(FArchiveFile, "", "", E_CORRUPT_INPUT);
}

bool TZipBase::ReadCentralEntry(TStream32& archive, int64_t& position, int64_t displacement) {
  std::array<uint8_t, kZipCentralHeaderSize> bytes{};
  ReadExactAt(archive, position, bytes.data(), kZipCentralHeaderSize);
  bool encryptedHeader = false;
  // A false answer here ends the caller's walk and leaves position unchanged.
  if (GetZipSignatureKind(ReadLe32(bytes.data()), skCentral, encryptedHeader) != skCentral) return false;
  if (encryptedHeader && !DecryptZipHeader(bytes.data(), bytes.size(), skCentral)) return false;
  TZipCentralHeader header = TZipCentralHeader::Read(bytes.data());
  std::string rawName = ReadBytesAt(archive, position + kZipCentralHeaderSize, header.NameLength);
  // Header and name are deciphered in the order in which WriteCentralRecord enciphers them.
  if (encryptedHeader) DecryptHeaderBlock(reinterpret_cast<uint8_t*>(rawName.data()), rawName.size());
  const int64_t extraPos = position + kZipCentralHeaderSize + header.NameLength;
  // The 32-bit values are put in place before the extra field is read, so that they stand wherever
  // a Zip64 block has nothing to replace them with.
  ZipSizes = {header.UnpackedSize, header.PackedSize, header.LocalHeaderOffset};
  archive.SetPosition(extraPos);
  ReadExtraField(archive, header.ExtraLength, false, 1);
  TCompressFileInfo record;
  record.Action = kActionCopy;
  record.EncryptedHeader = encryptedHeader;
  record.EncryptionMethod = (header.Flags & kZipFlagEncrypted) != 0 ? emZip_V2 : emNone;
  // Offsets are kept as positions in the whole file. If 1000 bytes stand in front of an archive
  // whose offsets count from its own start, a recorded offset of 0 becomes 1000.
  record.LocalHeaderOffset = displacement + (ZipSizes.LocalHeaderOffset | static_cast<int64_t>(HighParts.HighOffset) << 32);
  record.HighUnpackedSize = HighParts.HighUnpackedSize;
  record.HighPackedSize = HighParts.HighPackedSize;
  // The extra field itself is not kept, just its place. WriteCentralRecord reads it again from
  // there, which is why the old archive must stay open until the directory has been written.
  record.OldCentralExtraPos = extraPos;
  record.Comment = ReadBytesAt(archive, extraPos + header.ExtraLength, header.CommentLength);
  // Sizes as the Zip64 block completed them.
  header.UnpackedSize = ZipSizes.UnpackedSize;
  header.PackedSize = ZipSizes.PackedSize;
  header.Signature = kCentralSignature;
  // The stored copy is the deciphered header with the plain signature, so CentralOf needs no keys.
  // Whether to encipher it again is remembered in record.EncryptedHeader.
  header.Write(bytes.data());
  const std::string name = OemToAnsiName(atZip, bytes.data(), rawName, NamesAreAnsi, 0, UnicodePathFor(rawName));
  const bool folder = (header.ExternalAttributes & kFolderAttribute) != 0 || (!name.empty() && name.back() == '\\');
  // Deletion merely marks the entry. It keeps its index in the list, and the directory writer
  // passes over it.
  if (Switch == swDelete) {
    if (IsNamedForDeletion(name, folder)) {
      record.Action = kActionLeaveOut;
      ++EntriesSelectedForDeletion;
    }
  }
  HeaderList.AddEntry(record, kZipCentralHeaderSize, 0, bytes.data(), name);
  // The name's original bytes are kept so that a copied entry goes back into the directory
  // unchanged, not decoded and encoded again. One is added per list entry, so both share the same
  // index.
  FRawNames.push_back(rawName);
  IndexEntryName(static_cast<int32_t>(HeaderList.RecordCount) - 1);
  position += header.RecordLength();
  return true;
}

void TZipBase::PrepareTempArchive() {
  FLeftOut = 0;
  FAhead.reset();
}

// ---------------------------------------------------------------------------
// Copying old entries

int64_t TZipBase::GetEntrySize(int32_t index, TZipLocalHeader& local) {
  const TCompressFileInfo& record = *HeaderList.GetRecord(index);
  std::array<uint8_t, kZipLocalHeaderSize> bytes{};
  ReadExactAt(*FOldArchive, record.LocalHeaderOffset, bytes.data(), kZipLocalHeaderSize);
  bool encrypted = false;
  if (GetZipSignatureKind(ReadLe32(bytes.data()), skLocal, encrypted) != skLocal)
    RaiseError(FArchiveFile, HeaderList.NameList[static_cast<size_t>(index)], "", E_HEADER_DAMAGED);
  // The name and extra lengths used below lie in the enciphered part, so the header must be
  // deciphered before it is parsed.
  if (encrypted) DecryptZipHeader(bytes.data(), bytes.size(), skLocal);
  local = TZipLocalHeader::Read(bytes.data());
  // The directory knows the sizes of entries written with a data descriptor;
  // the descriptor travels with its entry, at the length its form takes.
  const TEntryFileInfo sizes = GetFileInfo(index);
  // With an 8-byte name, no extra field and 100 packed bytes this is 30 + 8 + 0 + 100 = 138, the
  // place where a data descriptor would begin. The lengths come from the local header, as its
  // extra field may differ from the directory's.
  const int64_t total = kZipLocalHeaderSize + int64_t{local.NameLength} + local.ExtraLength + sizes.PackedSize;
  return total + TrailingDescriptorLength(*FOldArchive, record.LocalHeaderOffset + total, local.Flags,
                                          CentralOf(index).Crc32, sizes.PackedSize, sizes.UnpackedSize);
}

void TZipBase::CopyOldEntry(int32_t index) {
  FProcessedEntries = true;
  TZipLocalHeader local;
  const int64_t size = GetEntrySize(index, local);
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  const int64_t newOffset = FTempArchive->Position();
  CopyOldBytes(record.LocalHeaderOffset, size);
  // Replaced after the copy, which still needs the entry's place in the old archive.
  record.LocalHeaderOffset = newOffset;
}

// The entry under its new name: a new local header (the old extra field
// with the new name's Unicode path block in place of the old one), then the
// old data.
void TZipBase::CopyRenamedEntry(int32_t index) {
  FProcessedEntries = true;
  TZipLocalHeader local;
  const int64_t size = GetEntrySize(index, local);
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  // Taken before the lengths in the local header are overwritten with those of the new name; it is
  // needed below to skip the old header.
  const int64_t oldHeaderLength = kZipLocalHeaderSize + int64_t{local.NameLength} + local.ExtraLength;
  const std::string oldExtra =
      ReadBytesAt(*FOldArchive, record.LocalHeaderOffset + kZipLocalHeaderSize + local.NameLength, local.ExtraLength);
  const std::string& newName = HeaderList.NameList[static_cast<size_t>(index)];
  const TStoredName name = EncodeName(newName, IsFolderEntry(index), record.EncryptedHeader);
  const std::string extra = WithoutUnicodePath(oldExtra) + name.UnicodePath;
  local.NameLength = static_cast<uint16_t>(name.Bytes.size());
  local.ExtraLength = static_cast<uint16_t>(extra.size());
  // The UTF-8 flag must follow the new name in both directions, or readers would decode its bytes
  // with the wrong character set.
  local.Flags = static_cast<uint16_t>(name.Utf8 ? (local.Flags | kZipFlagUtf8) : (local.Flags & ~kZipFlagUtf8));
  const int64_t newOffset = FTempArchive->Position();
  WriteLocalHeader(local, name.Bytes, std::vector<uint8_t>(extra.begin(), extra.end()), record.EncryptedHeader);
  // Packed data and any descriptor are copied as they are. Of 138 bytes with an old header of 38,
  // the last 100 are taken.
  CopyOldBytes(record.LocalHeaderOffset + oldHeaderLength, size - oldHeaderLength);
  TZipCentralHeader central = CentralOf(index);
  central.Flags = local.Flags;
  central.NameLength = local.NameLength;
  // An entry from a Unix host keeps its mode; any other is described anew.
  if (central.VersionMadeBy >> 8 != kZipMadeByUnix >> 8) central.VersionMadeBy = HostOsFor(ToForwardSlashes(newName), 0);
  // ExtraLength in the central copy stays that of the old directory, because WriteCentralRecord
  // uses it to read the old extra field again.
  SetCentral(index, central);
  record.LocalHeaderOffset = newOffset;
}

// ---------------------------------------------------------------------------
// New entries

// The local extra field: the engine's high parts when the entry needs them,
// the Zip64 block of an entry that reaches the 32-bit limit, and the name's
// Unicode path block.
void TZipBase::SetLocalExtra(TEntryData& entry, int64_t packed) {
  // Called twice for a new entry, before the data with a packed size of 0 and after it with the
  // real one. Which blocks are present depends on the unpacked size, the header's position and the
  // name, not on the packed size, so the final header fills the same space as the placeholder. A
  // choice based on the packed size would break that.
  entry.Extra.clear();
  if (NeedsHighPartsBlock(entry.Size, entry.HeaderStart)) {
    const auto block = MakeHighPartsBlock(packed, entry.Size, entry.HeaderStart);
    entry.Extra.assign(block.begin(), block.end());
  }
  if (entry.Zip64) {
    const std::string block = Zip64LocalBlock(entry.Size, packed);
    entry.Extra.insert(entry.Extra.end(), block.begin(), block.end());
  }
  entry.Extra.insert(entry.Extra.end(), entry.Name.UnicodePath.begin(), entry.Name.UnicodePath.end());
}

void TZipBase::WriteLocalHeader(const TZipLocalHeader& header, const std::string& name,
                                const std::vector<uint8_t>& extra, bool encryptedHeader) {
  std::array<uint8_t, kZipLocalHeaderSize> bytes{};
  TZipLocalHeader copy = header;
  copy.Signature = ZipSignatureFor(skLocal, encryptedHeader);
  copy.Write(bytes.data());
  // The name is enciphered in a copy, since the caller writes the same header again later. The
  // extra field is not enciphered.
  std::string nameBytes = name;
  if (encryptedHeader) {
    EncryptZipHeader(bytes.data(), bytes.size(), skLocal);
    EncryptHeaderBlock(reinterpret_cast<uint8_t*>(nameBytes.data()), nameBytes.size());
  }
  // One write for the whole header: a folder of small files makes many.
  std::vector<uint8_t> whole(bytes.begin(), bytes.end());
  whole.insert(whole.end(), nameBytes.begin(), nameBytes.end());
  whole.insert(whole.end(), extra.begin(), extra.end());
  FTempArchive->WriteBuffer(whole.data(), static_cast<int32_t>(whole.size()));
}

void TZipBase::ReportEntryProgress(int64_t done, int64_t size) {
  PumpMessages();
  if (OnProgress) OnProgress(*this, Percent(size, done), Percent(TotalBytes, TotalBytes - BytesRemaining));
}

// Reads the whole file once before packing, because an encrypted entry needs its CRC in front of
// the data. After a cancel the result covers just part of the file, so the caller must look at
// GetCancel before using it.
uint32_t TZipBase::SourceCrc(TStream32& source, int64_t size) {
  std::vector<uint8_t> buffer(kReadPiece);
  uint32_t crc = 0xFFFFFFFFu;
  source.SetPosition(0);
  for (int64_t done = 0; done < size && !GetCancel();) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(kReadPiece, size - done));
    source.ReadBuffer(buffer.data(), piece);
    crc = UpdateCrc32(crc, buffer.data(), static_cast<size_t>(piece));
    done += piece;
    PumpMessages();
  }
  source.SetPosition(0);
  return ~crc;
}

// An encrypted entry has its CRC in the encryption header already. If the packed data gives
// another value, the file changed between the two reads, and the exception lets CompressEntry drop
// the entry instead of keeping one that fails its check.
void TZipBase::TakeDataCrc(TEntryData& entry, uint32_t crc) {
  if (!entry.Encrypted)
    entry.Crc = crc;
  else if (crc != entry.Crc)
    throw EReadError("File changed while read");
}

int64_t TZipBase::StoreData(TEntryData& entry, TStream32& source) {
  std::vector<uint8_t> buffer(kReadPiece);
  uint32_t crc = 0xFFFFFFFFu;
  source.SetPosition(0);
  int64_t done = 0;
  while (done < entry.Size && !GetCancel()) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(kReadPiece, entry.Size - done));
    source.ReadBuffer(buffer.data(), piece);
    // The CRC covers the plain bytes, so it is updated before the buffer is enciphered in place.
    crc = UpdateCrc32(crc, buffer.data(), static_cast<size_t>(piece));
    if (entry.Encrypted) EncipherBuffer(TKeySetKind::Data, buffer.data(), static_cast<size_t>(piece));
    FTempArchive->WriteBuffer(buffer.data(), piece);
    done += piece;
    BytesRemaining -= piece;
    ReportEntryProgress(done, entry.Size);
  }
  TakeDataCrc(entry, ~crc);
  return done;
}

// Tells which entries are worth packing in advance: new files, but not folders, the temporary
// archive itself or types that are stored anyway. TakePackedAhead also uses it to count the files.
bool TZipBase::PacksAhead(int32_t index) const {
  const TCompressFileInfo& record = *HeaderList.GetRecord(index);
  return record.Action == kActionCompress && !record.SourcePath.empty() && record.SourcePath.back() != '/' &&
         record.SourcePath != FTempArchive->TempFileName() &&
         !ExtensionIn(HeaderList.NameList[static_cast<size_t>(index)], FStoreFilesOfType);
}

void TZipBase::PackAheadFrom(int32_t index) {
  const auto count = static_cast<int32_t>(HeaderList.RecordCount);
  // FAheadNext remembers how far the offers have come, so repeated calls do not scan the list from
  // the start. When an offer is refused the loop stops at that entry, and a later call offers it
  // again.
  for (int32_t next = std::max(index, FAheadNext); next < count; FAheadNext = ++next) {
    if (FAhead->Holds(next) || !PacksAhead(next)) continue;
    // The size the scan found: a file that changed since is not taken by
    // the packer and is packed by the writer as it is now.
    const int64_t size = GetFileInfo(next).UnpackedSize;
    if (TDeflateAhead::Takes(size) && !FAhead->Offer(next, HeaderList.GetRecord(next)->SourcePath, size)) break;
  }
  FAhead->Wake();
}

std::optional<TDeflateAhead::TPacked> TZipBase::TakePackedAhead(const TEntryData& entry, TStream32& source) {
  // The packer is made when the first file is to be deflated. Where whole-buffer deflate is not
  // available, the empty result makes DeflateData compress the file as it reads it.
  if (!FAhead) {
    if (!DeflateLibs::WholeBufferDeflateAvailable()) return std::nullopt;
    int64_t files = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(HeaderList.RecordCount); ++i) files += PacksAhead(i) ? 1 : 0;
    FAhead = std::make_unique<TDeflateAhead>(DeflateLevel(DeflateType), files);
    FAheadNext = 0;
  }
  // This entry is offered before it is asked for, in case no earlier call got as far as it.
  PackAheadFrom(entry.Index);
  // The callback keeps messages moving while the packer works and, by returning false, ends the
  // wait after a cancel.
  std::optional<TDeflateAhead::TPacked> packed = FAhead->Take(entry.Index, [this] {
    PumpMessages();
    return !GetCancel();
  });
  if (GetCancel()) {
    FAhead.reset();
    return std::nullopt;
  }
  // Once this entry has been taken, the ones after it are offered, so that they are packed while
  // this one is being written.
  PackAheadFrom(entry.Index + 1);
  // A file changed since it was packed is packed again from what is read now
  // (the source was opened after the packer read it).
  const auto* file = dynamic_cast<const TFileStream32*>(&source);
  if (packed && (file == nullptr || Platform::FileIdentityOf(file->OpenedStatus()) != packed->Identity ||
                 packed->InputSize != entry.Size || (entry.Encrypted && packed->Crc != entry.Crc)))
    return std::nullopt;
  return packed;
}

int64_t TZipBase::DeflateData(TEntryData& entry, TStream32& source) {
  const int64_t start = FTempArchive->Position();
  std::optional<TDeflateAhead::TPacked> packed = TakePackedAhead(entry, source);
  // The result Size + 1 tells WriteEntryData to store the file: for 1000 bytes that pack to 1004
  // it is 1001, with nothing written. BytesRemaining goes down here because WriteEntryData adds
  // the size back before storing.
  if (packed && static_cast<int64_t>(packed->Data.Size()) > entry.Size) {
    // Storing is smaller, and known so before anything is written.
    BytesRemaining -= entry.Size;
    return entry.Size + 1;
  }
  source.SetPosition(0);
  {
    // The inner block ends the stream object's life before the archive position is read, so the
    // length returned below takes in all that it wrote.
    TCompressStream deflater(*FTempArchive, DeflateType, Z_DEFAULT_STRATEGY, &FDeflateWork);
    deflater.ZExt.Encryption = entry.Encrypted ? emZip_V2 : emNone;
    deflater.ZExt.Cancel = CancelFlag;
    if (packed) {
      deflater.TakePacked(packed->Data.Data(), packed->Data.Size(), packed->InputSize, packed->Crc);
      BytesRemaining -= entry.Size;
      ReportEntryProgress(entry.Size, entry.Size);
    }
    deflater.ExpectInput(entry.Size);
    // With data packed in advance the loop starts at its end and reads nothing from the source.
    for (int64_t done = packed ? entry.Size : 0; done < entry.Size && !GetCancel();) {
      const auto piece = static_cast<int32_t>(std::min<int64_t>(kReadPiece, entry.Size - done));
      deflater.WriteFrom(source, piece);
      done += piece;
      BytesRemaining -= piece;
      ReportEntryProgress(done, entry.Size);
    }
    deflater.Finish();
    TakeDataCrc(entry, ~deflater.ZExt.Crc);
  }
  // The length leaves out the encryption header, which was written before this function was
  // called.
  return FTempArchive->Position() - start;
}

int64_t TZipBase::BZip2Data(TEntryData& entry, TStream32& source, int blockSize) {
  const int64_t start = FTempArchive->Position();
  std::vector<uint8_t> buffer(TBZCompressStream::kOutputBufferSize);
  uint32_t crc = 0xFFFFFFFFu;
  source.SetPosition(0);
  {
    TBZCompressStream compressor(*FTempArchive, blockSize, entry.Encrypted);
    for (int64_t done = 0; done < entry.Size && !GetCancel();) {
      const auto piece = static_cast<int32_t>(std::min<int64_t>(buffer.size(), entry.Size - done));
      source.ReadBuffer(buffer.data(), piece);
      crc = UpdateCrc32(crc, buffer.data(), static_cast<size_t>(piece));
      compressor.Write(buffer.data(), piece);
      done += piece;
      BytesRemaining -= piece;
      ReportEntryProgress(done, entry.Size);
    }
    // Set before Finish so that the compressor knows about a cancel when it is closed.
    compressor.Aborted = GetCancel();
    compressor.Finish();
  }
  TakeDataCrc(entry, ~crc);
  return FTempArchive->Position() - start;
}

int64_t TZipBase::PPMdData(TEntryData& entry, TStream32& source) {
  const int64_t start = FTempArchive->Position();
  source.SetPosition(0);
  // The encoder leaves its CRC in the engine's shared register, which must be preset here and read
  // before anything else uses it.
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  TStream32* target = FTempArchive.get();
  // A failure without a cancel is raised as a write error; a cancelled run goes on, and
  // CompressEntry turns it into a false result.
  if (!PPMdEncode(source, target, EncoderIOFor(*this, entry.Encrypted, 32), entry.Size) && !GetCancel())
    RaiseError(FArchiveFile, entry.Name.Bytes, "", E_WRITE_ERROR);
  TakeDataCrc(entry, ~EngineContext().Crc.Crc32);
  BytesRemaining -= entry.Size;
  return FTempArchive->Position() - start;
}

// Writes the data by method after the local header; false for a method this
// writer cannot produce.
bool TZipBase::WriteEntryData(TEntryData& entry, TStream32* source) {
  // This test must come first: for a folder the source pointer is null.
  if (entry.Folder || entry.Size == 0) {
    entry.Method = kMethodStored;
    return true;
  }
  const bool storeType = ExtensionIn(entry.Name.Bytes, FStoreFilesOfType);
  const bool store = DeflateType == dtDeflateS || FCompressMethod == cmStore;
  const int64_t dataStart = FTempArchive->Position();
  // A function of its own because the stored fallback may need the same header bytes again.
  const auto writeEncryptionHeader = [&] {
    if (!entry.Encrypted) return;
    FTempArchive->WriteBuffer(entry.EncryptionHeader.data(), kEncryptionHeaderSize);
  };
  writeEncryptionHeader();
  if (store) {
    entry.Method = kMethodStored;
    StoreData(entry, *source);
    return true;
  }
  switch (FCompressMethod) {
    case cmDeflate: {
      entry.Method = kMethodDeflated;
      // Types on the store list skip deflating altogether; Size + 1 sends them straight to the
      // storing branch below.
      const int64_t packed = storeType ? entry.Size + 1 : DeflateData(entry, *source);
      // Packed data of exactly the file's size stays deflated, as storing would gain nothing.
      if (packed > entry.Size && !GetCancel()) {
        // Storing is smaller: deflated data written goes, the file is stored.
        const int64_t headerEnd = dataStart + (entry.Encrypted ? static_cast<int64_t>(kEncryptionHeaderSize) : 0);
        // The position shows whether any deflated bytes were written. If none were, the encryption
        // header and the keys are still good. Otherwise the archive is cut back to where the data
        // began, the keys return to their saved state and the header is written again; without the
        // restored keys the stored bytes could not be deciphered.
        if (FTempArchive->Position() != headerEnd) {
          FTempArchive->SetSize(dataStart);
          FTempArchive->SetPosition(dataStart);
          if (entry.Encrypted) RestoreDataKeys();
          writeEncryptionHeader();
        }
        entry.Method = kMethodStored;
        // StoreData counts the file down a second time, so the amount DeflateData took off is
        // given back first.
        BytesRemaining += storeType ? 0 : entry.Size;
        StoreData(entry, *source);
      }
      return true;
    }
    case cmBz2:
      entry.Method = kMethodBZip2;
      // Here the store list does not stop compression but selects the fixed block size 9. Neither
      // this method nor PPMd falls back to storing when the data grows.
      BZip2Data(entry, *source, storeType ? 9 : BZip2BlockSize(DeflateType));
      return true;
    case cmPPMDi:
      entry.Method = kMethodPPMd;
      PPMdData(entry, *source);
      return true;
    default:
      DoError(entry.Name.Bytes, "", "", E_UNSUPPORTED_METHOD);
      return false;
  }
}

// False means that no entry was completed. The local header is written twice, first as a
// placeholder and then with the real method, CRC and sizes, so the temporary archive must be able
// to seek.
bool TZipBase::CompressEntry(int32_t index) {
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  // The archive being written can lie inside a folder that is being packed, and it must not take
  // itself in.
  if (record.SourcePath == FTempArchive->TempFileName()) return false;
  std::string shown = HeaderList.NameList[static_cast<size_t>(index)];
  CurrentFileName = shown;
  bool extract = true;
  // The handler can decline the file by clearing the flag. The entry's stored name is taken from
  // the list, not from the text shown here.
  if (OnBegin) OnBegin(*this, shown, index + 1, extract);
  if (!extract) return false;
  FProcessedEntries = true;

  TEntryData entry;
  entry.Index = index;
  entry.Folder = IsFolderEntry(index);
  entry.Name = EncodeName(HeaderList.NameList[static_cast<size_t>(index)], entry.Folder, EncryptHeaders);
  std::unique_ptr<TFileStream32> source;
  if (entry.Folder) {
    entry.Mode = Platform::StoredModeOf(Platform::WithoutTrailingSlashes(record.SourcePath), true);
  } else {
    source = std::make_unique<TFileStream32>(record.SourcePath, fmOpenRead | fmShareDenyWrite);
    if (source->Handle() < 0) {
      DoError(record.SourcePath, "", "", E_CANNOT_OPEN);
      return false;
    }
    // Type and permissions come from the file that was opened, not from a second look at its path,
    // so they belong to the data being read.
    entry.Mode = source->OpenedStatus().st_mode & (S_IFMT | 0777);
    entry.Size = source->Size();
  }
  const TEntryFileInfo info = GetFileInfo(index);
  entry.HeaderStart = FTempArchive->Position();
  record.LocalHeaderOffset = entry.HeaderStart;
  // Folders and empty files have no data to encipher; their record is reset below so that later
  // steps do not treat them as encrypted.
  entry.Encrypted = !entry.Folder && entry.Size > 0 && record.EncryptionMethod == emZip_V2;
  if (entry.Folder || entry.Size == 0) record.EncryptionMethod = emNone;
  record.EncryptedHeader = EncryptHeaders;
  // Decided from the unpacked size before the packed size is known, and kept for both headers,
  // since the reserved space cannot change once data follows it.
  entry.Zip64 = NeedsZip64LocalBlock(entry.Size);
  SetLocalExtra(entry, 0);

  // The header goes first with placeholder values; the sizes follow the data.
  entry.Local.VersionNeeded = entry.Zip64 ? kZip64VersionNeeded : kZipVersionNeeded;
  entry.Local.Method = kMethodDeflated;
  entry.Local.Crc32 = 0xFFFFFFFFu;
  entry.Local.DosDateTime = DateAttribute == daSysDate       ? DosDateTimeNow()
                            : DateAttribute == daMaxFileDate ? MaxFileDate
                                                             : info.DosDateTime;
  entry.Local.UnpackedSize = entry.Zip64 ? kZip64Marker : static_cast<uint32_t>(entry.Size);
  entry.Local.NameLength = static_cast<uint16_t>(entry.Name.Bytes.size());
  entry.Local.ExtraLength = static_cast<uint16_t>(entry.Extra.size());
  int64_t packed = 0;
  try {
    WriteLocalHeader(entry.Local, entry.Name.Bytes, entry.Extra, record.EncryptedHeader);
    if (entry.Encrypted) {
      // The order matters: the encryption header is made from the CRC, and the key state to return
      // to must be saved before the first data byte is enciphered.
      entry.Crc = SourceCrc(*source, entry.Size);
      if (GetCancel()) return false;
      entry.EncryptionHeader = MakeEncryptionHeader(FPassword, entry.Crc);
      SaveDataKeys();
    }
    // Measured before the encryption header, so the packed size includes it, as the ZIP format
    // requires. ReportEntries takes it off again.
    const int64_t dataStart = FTempArchive->Position();
    if (!WriteEntryData(entry, source.get()) || GetCancel()) return false;
    packed = FTempArchive->Position() - dataStart;
    const int64_t end = FTempArchive->Position();

    // The final header over the placeholder.
    entry.Local.Crc32 = entry.Size == 0 ? 0 : entry.Crc;
    entry.Local.Method = entry.Method;
    // Known this late because the level bits apply to deflated data alone, and deflating may have
    // given way to storing.
    entry.Local.Flags = static_cast<uint16_t>((entry.Encrypted ? kZipFlagEncrypted : 0) |
                                              (entry.Method == kMethodDeflated ? DeflateLevelBits(DeflateType) : 0) |
                                              (entry.Name.Utf8 ? kZipFlagUtf8 : 0));
    entry.Local.PackedSize = entry.Zip64 ? kZip64Marker : static_cast<uint32_t>(packed);
    SetLocalExtra(entry, packed);
    FTempArchive->SetPosition(entry.HeaderStart);
    WriteLocalHeader(entry.Local, entry.Name.Bytes, entry.Extra, record.EncryptedHeader);
    // Goes back behind the data; otherwise the next entry would overwrite this one.
    FTempArchive->SetPosition(end);
    // The directory copy holds the low 32 bits; these 16-bit halves bring the range to 48 bits.
    record.HighPackedSize = static_cast<uint16_t>(packed >> 32);
    record.HighUnpackedSize = static_cast<uint16_t>(entry.Size >> 32);
  } catch (const EStreamError& failure) {
    if (dynamic_cast<const EReadError*>(&failure) != nullptr && !FTempArchive->Handle()) throw;
    // A failed write concerns the whole archive and ends the run. A failed read concerns this
    // source alone: it is reported below, its bytes are cut off, and the next entry can start at
    // the same place.
    if (dynamic_cast<const EWriteError*>(&failure) != nullptr) {
      DoError(FArchiveFile, failure.what(), "", WriteFailureCode(failure.Errno()));
      throw E_RAISE(LoadStr(E_WRITE_ERROR), E_WRITE_ERROR);
    }
    DoError(record.SourcePath, "", "", 25236);
    FTempArchive->SetSize(entry.HeaderStart);
    FTempArchive->SetPosition(entry.HeaderStart);
    return false;
  } catch (const Ebz2libError& failure) {
    DoError(record.SourcePath, failure.what(), "", E_WRITE_ERROR);
    throw E_RAISE(LoadStr(E_WRITE_ERROR), E_WRITE_ERROR);
  }

  // The central header copy.
  TZipCentralHeader central;
  // Marks the upper half of the external attributes as a Unix mode. A regular file with
  // permissions 0644 has mode 0x81A4 and gets 0x81A40000 there, with the DOS attributes in the low
  // bits.
  central.VersionMadeBy = kZipMadeByUnix;
  central.VersionNeeded = kZipVersionNeeded;
  central.Flags = entry.Local.Flags;
  central.Method = entry.Local.Method;
  central.DosDateTime = entry.Local.DosDateTime;
  central.Crc32 = entry.Local.Crc32;
  central.PackedSize = static_cast<uint32_t>(packed);
  central.UnpackedSize = static_cast<uint32_t>(entry.Size);
  central.NameLength = entry.Local.NameLength;
  central.ExtraLength = 0;  // the directory's size blocks are made when it is written
  central.InternalAttributes = 1;
  central.ExternalAttributes =
      entry.Mode << 16 | (info.Attributes & kStoredAttributeMask) | (entry.Folder ? kFolderAttribute : 0);
  // The low 32 bits only; the directory is written from the full offset in the record.
  central.LocalHeaderOffset = static_cast<uint32_t>(entry.HeaderStart);
  SetCentral(index, central);
  EngineContext().Crc.Crc32 = entry.Local.Crc32;
  if (OnEnd) OnEnd(*this, shown, true);
  return true;
}

// ---------------------------------------------------------------------------
// The directory and the end record

// An archive left without entries is its end record alone, as every reader
// opens it: bytes that stood in front of the entries (copied there while the
// old directory was read) go with them, since no reader finds an end record
// of no entries behind them.
void TZipBase::WriteEmptyArchive(TStream32& stream) {
  // Everything written so far goes, and the end record that follows is zero except for its
  // signature.
  stream.SetSize(0);
  uint8_t bytes[kZipEndRecordSize] = {};
  TZipEndRecord end;
  end.Signature = kEndSignature;
  end.Write(bytes);
  stream.WriteBuffer(bytes, kZipEndRecordSize);
}

void TZipBase::WriteCentralRecord(int32_t index, TStream32& target, int64_t& directorySize) {
  const TCompressFileInfo& record = *HeaderList.GetRecord(index);
  TZipCentralHeader central = CentralOf(index);
  std::string name;
  std::string extra;
  // Copied and renamed entries keep the other blocks of their old extra field. The size blocks are
  // taken out, as they describe the old offset and are made anew below. The read relies on
  // central.ExtraLength still holding the old length.
  if (record.Action == kActionCopy || record.Action == kActionRename)
    extra = WithoutSizeBlocks(ReadBytesAt(*FOldArchive, record.OldCentralExtraPos, central.ExtraLength));
  // A copied name goes out as the bytes it came in. Other names are encoded again, and their
  // Unicode path block is replaced along with them.
  if (record.Action == kActionCopy) {
    name = FRawNames.at(static_cast<size_t>(index));
    extra = WithoutStaleUnicodePath(extra, name);
  } else {
    const TStoredName stored = EncodeName(HeaderList.NameList[static_cast<size_t>(index)],
                                          IsFolderEntry(index) || (central.ExternalAttributes & kFolderAttribute) != 0,
                                          record.EncryptedHeader);
    name = stored.Bytes;
    extra = WithoutUnicodePath(extra) + stored.UnicodePath;
  }
  central.NameLength = static_cast<uint16_t>(name.size());
  central.CommentLength = static_cast<uint16_t>(record.Comment.size());
  // The size blocks follow the entry's sizes and its offset in this archive.
  const TEntryFileInfo info = GetFileInfo(index);
  if (NeedsHighPartsBlock(info.UnpackedSize, record.LocalHeaderOffset)) {
    const auto block = MakeHighPartsBlock(info.PackedSize, info.UnpackedSize, record.LocalHeaderOffset);
    extra.append(block.begin(), block.end());
  }
  extra += Zip64CentralBlock(central, info.UnpackedSize, info.PackedSize, record.LocalHeaderOffset);
  // Set after the last block has been added, so that the length covers all of them.
  central.ExtraLength = static_cast<uint16_t>(extra.size());
  std::array<uint8_t, kZipCentralHeaderSize> bytes{};
  central.Signature = ZipSignatureFor(skCentral, record.EncryptedHeader);
  central.Write(bytes.data());
  if (record.EncryptedHeader) {
    // Comes after the last change to the header and the name. Enciphering keeps their lengths, so
    // the length fields and the directory size hold for both forms.
    EncryptZipHeader(bytes.data(), bytes.size(), skCentral);
    EncryptHeaderBlock(reinterpret_cast<uint8_t*>(name.data()), name.size());
  }
  target.WriteBuffer(bytes.data(), kZipCentralHeaderSize);
  // Name, extra field and comment must follow in this order, since readers find each one from the
  // lengths before it.
  for (const std::string* part : std::initializer_list<const std::string*>{&name, &extra, &record.Comment})
    if (!part->empty()) target.WriteBuffer(part->data(), static_cast<int32_t>(part->size()));
  directorySize += central.RecordLength();
}

void TZipBase::WriteEndRecord(TStream32& target, int64_t entries, int64_t directorySize, int64_t directoryOffset) {
  const std::string comment = ArchiveComment();
  if (NeedsZip64EndRecords(entries, directorySize, directoryOffset)) {
    // Counts and positions past the 22-byte record's fields go into the
    // standard Zip64 end record and its locator, which every tool reads; the
    // 22-byte record that follows holds the markers and the archive comment.
    const std::string standard = Zip64EndRecords(entries, directorySize, directoryOffset,
                                                 directoryOffset + directorySize, CommentedVolumeDisk());
    target.WriteBuffer(standard.data(), static_cast<int32_t>(standard.size()));
  }
  TZipEndRecord end;
  end.Signature = kEndSignature;
  // Values too large for a field are capped at its marker: 70000 entries give 0xFFFF here, and the
  // true count stands in the Zip64 record written above.
  end.EntriesOnDisk = end.TotalEntries = static_cast<uint16_t>(std::min<int64_t>(entries, 0xFFFF));
  end.DirectorySize = static_cast<uint32_t>(std::min<int64_t>(directorySize, kZip64Marker));
  end.DirectoryOffset = static_cast<uint32_t>(std::min<int64_t>(directoryOffset, kZip64Marker));
  end.CommentLength = static_cast<uint16_t>(comment.size());
  // The last volume of a set keeps its place in the set: the directory lies
  // on it, as before.
  end.ThisDisk = end.DirectoryDisk = CommentedVolumeDisk();
  std::array<uint8_t, kZipEndRecordSize> bytes{};
  end.Write(bytes.data());
  target.WriteBuffer(bytes.data(), kZipEndRecordSize);
  if (!comment.empty()) target.WriteBuffer(comment.data(), static_cast<int32_t>(comment.size()));
}

bool TZipBase::WriteCentralDirectory() {
  FAhead.reset();
  FLeftOut = 0;
  // False tells the caller that there is no new directory, either because of a cancel or because
  // no entry was copied, renamed or packed.
  if (GetCancel() || !FProcessedEntries) return false;
  int64_t written = 0;
  for (uint32_t i = 0; i < HeaderList.RecordCount; ++i)
    if (HeaderList.GetRecord(static_cast<int32_t>(i))->Action != kActionLeaveOut) ++written;
  // A list with nothing left to write is an error, except when deleting, where it means that all
  // entries were removed.
  if (written == 0 && Switch != swDelete) {
    DoError(FArchiveFile, "", "", E_WRITE_ERROR);
    return false;
  }
  // A comment edit is left out, as it rewrites one existing file and does not spread an archive
  // over disks.
  if (!FEditingComments && TDiskSpanObj::TargetIsSpannedDrive(FArchiveFile)) {
    // The volumes on the disks are the new archive.
    FTempArchive->TargetName.clear();
    if (!TDiskSpanObj(*this, *FTempArchive).SpanArchive()) {
      FilesCompressed = 0;
      HeaderList.InitList();
    }
    return true;
  }
  // No directory is written for an archive whose entries were all deleted.
  if (Switch == swDelete && written == 0) return false;
  // The directory starts at the current position, so the steps before this must leave the stream
  // behind the last entry.
  const int64_t directoryOffset = FTempArchive->Position();
  int64_t directorySize = 0;
  // The records go out a megabyte at a time, not with a write each: a
  // directory can hold many thousand of them.
  constexpr int64_t kDirectoryPiece = int64_t{1} << 20;
  TMemoryStream32 pending;
  const auto writePending = [&] {
    if (pending.Size() > 0) FTempArchive->WriteBuffer(pending.Memory(), static_cast<int32_t>(pending.Size()));
    pending.Clear();
  };
  for (uint32_t i = 0; i < HeaderList.RecordCount; ++i) {
    if (HeaderList.GetRecord(static_cast<int32_t>(i))->Action == kActionLeaveOut) {
      ++FLeftOut;
      continue;
    }
    WriteCentralRecord(static_cast<int32_t>(i), pending, directorySize);
    if (pending.Size() >= kDirectoryPiece) writePending();
  }
  writePending();
  WriteEndRecord(*FTempArchive, written, directorySize, directoryOffset);
  return true;
}

void TZipBase::ReportEntries() {
  // Reports entries packed in this run, one OnRead call for each. It needs the final header copies
  // and offsets, so it belongs after packing; a deletion has nothing to report.
  if (!OnRead || Switch == swDelete) return;
  for (uint32_t i = 0; i < HeaderList.RecordCount && !GetCancel(); ++i) {
    const auto index = static_cast<int32_t>(i);
    const TCompressFileInfo& record = *HeaderList.GetRecord(index);
    if (record.Action != kActionCompress) continue;
    const TZipCentralHeader central = CentralOf(index);
    const TEntryFileInfo info = GetFileInfo(index);
    CurrentFileName = HeaderList.NameList[i];
    if (IsFolderEntry(index) && (CurrentFileName.empty() || CurrentFileName.back() != '\\')) CurrentFileName += '\\';
    EntryVersionNeeded = central.VersionNeeded;
    EntryEncrypted = (central.Flags & kZipFlagEncrypted) != 0;
    // The stored size includes the encryption header, which is not part of the packed file.
    EntryPackedSize = info.PackedSize - (EntryEncrypted ? kZipEncryptionHeaderSize : 0);
    EntryUnpackedSize = info.UnpackedSize;
    EntryCRC = central.Crc32;
    EntryMethod = central.Method;
    EntryMethodName = MethodName(central.Method, central.Flags);
    EntryAttr = static_cast<uint16_t>(central.ExternalAttributes);
    EntryAttrEx = central.InternalAttributes;
    // Storing 1000 bytes in 250 saves 75 percent. An entry that grew has a negative saving, which
    // must be raised to 0 before it goes into an unsigned byte.
    EntryRatio = static_cast<uint8_t>(std::clamp(SavedPercent(info.UnpackedSize, EntryPackedSize), 0, 100));
    EntryDate = DosTimeToDateTime(central.DosDateTime);
    OnRead(*this, record.LocalHeaderOffset, index);
  }
}

// ---------------------------------------------------------------------------
// Comment editing

int32_t TZipBase::OpenForComments() {
  // Returns the number of entries, or 0 on failure. An archive without entries gives 0 too, but
  // stays open so that its own comment can be edited.
  HeaderList.InitList();
  if (FArchiveFile.empty()) return 0;
  auto archive = std::make_unique<TFileStream32>(FArchiveFile, fmOpenRead | fmShareDenyWrite);
  if (archive->Handle() < 0) {
    DoError(FArchiveFile, "", "", E_CANNOT_OPEN);
    return 0;
  }
  RememberRewrittenArchive(archive->Handle());
  FOldType = DetectArcType(*archive);
  if (!IsZipArcType(FOldType)) {
    DoError(FArchiveFile, "", "", E_UNSUPPORTED_ARCHIVE);
    return 0;
  }
  FArcType = FOldType;
  ArchiveSize = archive->Size();
  const TSwitch saved = Switch;
  // The directory is read as if for adding; with the delete switch ReadCentralEntry would mark
  // matching entries to be left out of the rebuilt archive.
  Switch = swAdd;
  FOldArchive = std::move(archive);
  const bool read = ReadArchiveHeaders(*FOldArchive);
  Switch = saved;
  // Must be known before the check that follows, which uses it to pass over entries on other
  // volumes.
  FCommentedVolumeDisk = LastVolumeDisk();
  // A directory whose entries do not point at their local headers (a wrong
  // offset in the end record) would be written back with every offset moved,
  // leaving an archive nothing can read.
  const bool sound = read && LocalHeadersLieWhereTheDirectorySays(*FOldArchive);
  if (read && !sound) DoError(FArchiveFile, "", "", E_HEADER_DAMAGED);
  if (!sound) {
    FOldArchive.reset();
    HeaderList.InitList();
    return 0;
  }
  return static_cast<int32_t>(HeaderList.RecordCount);
}

std::optional<uint16_t> TZipBase::LastVolumeDisk() const {
  if (!IsZipSetArcType(FOldType)) return std::nullopt;
  const std::optional<TZipDirectoryDisks> disks = ZipDirectoryDisks();
  // An answer needs the whole directory on one disk. A number of 0xFFFF or more is refused,
  // because 0xFFFF is the Zip64 marker in the 16-bit field.
  if (!disks || disks->First != disks->Last || disks->Last >= 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(disks->Last);
}

// Zero outside comment editing, which is the disk number of an archive in a single file.
uint16_t TZipBase::CommentedVolumeDisk() const {
  return FEditingComments && FCommentedVolumeDisk ? *FCommentedVolumeDisk : 0;
}

bool TZipBase::LocalHeadersLieWhereTheDirectorySays(TStream32& archive) {
  const int64_t size = archive.Size();
  for (uint32_t i = 0; i < HeaderList.RecordCount; ++i) {
    // The entries of a set's other volumes lie in other files.
    if (FCommentedVolumeDisk && CentralOf(static_cast<int32_t>(i)).DiskNumber != *FCommentedVolumeDisk) continue;
    const int64_t offset = HeaderList.GetRecord(static_cast<int32_t>(i))->LocalHeaderOffset;
    // The range is tested before the read, so an offset past the end answers false and does not
    // become a stream error.
    if (offset < 0 || offset + 4 > size) return false;
    uint8_t signature[4];
    ReadExactAt(archive, offset, signature, 4);
    bool encrypted = false;
    if (GetZipSignatureKind(ReadLe32(signature), skLocal, encrypted) != skLocal) return false;
  }
  return true;
}

void TZipBase::GetFileComment(int32_t index, std::string& name, uint16_t& commentLength, std::string& comment) {
  // An index outside the list gives empty results, not an error.
  if (index < 0 || static_cast<uint32_t>(index) >= HeaderList.RecordCount) {
    name.clear();
    comment.clear();
    commentLength = 0;
    return;
  }
  name = HeaderList.NameList[static_cast<size_t>(index)];
  comment = HeaderList.GetRecord(index)->Comment;
  commentLength = static_cast<uint16_t>(comment.size());
}

bool TZipBase::SetFileComment(int32_t index, const std::string& comment, bool utf8) {
  // An unknown index is passed over and counts as success. An unchanged comment leaves ListChanged
  // alone, so it does not cause the directory to be rebuilt.
  if (index < 0 || static_cast<uint32_t>(index) >= HeaderList.RecordCount) return true;
  if (comment.size() > static_cast<size_t>(kZipMaxCommentLength)) {
    DoError(HeaderList.NameList[static_cast<size_t>(index)], "", "",
            utf8 ? E_UTF8_ENTRY_COMMENT_TOO_LONG : E_ENTRY_COMMENT_TOO_LONG);
    return false;
  }
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  if (record.Comment == comment) return true;
  record.Comment = comment;
  HeaderList.ListChanged = true;
  return true;
}

bool TZipBase::EntryMarkedUtf8(int32_t index) const {
  if (index < 0 || static_cast<uint32_t>(index) >= HeaderList.RecordCount) return false;
  return (CentralOf(index).Flags & kZipFlagUtf8) != 0;
}

// The archive up to its directory (or, for a new archive comment only, up to
// its end record) is copied into a new file in the archive's folder, the new
// directory and end record follow, and the new file replaces the archive.
bool TZipBase::RebuildWithComments() {
  // A read-only archive keeps its comments, as it keeps its entries.
  if (!OldArchiveWritable()) return false;
  FTempArchive = std::make_unique<TTempFileStream>(this, fmCreate, FArchiveFile, ExtractPath(FArchiveFile));
  if (FTempArchive->Handle() < 0) {
    DoError(FArchiveFile, "", "", WriteFailureCode(FTempArchive->LastError()));
    // Given up, not released: there is no file to put in the archive's place.
    FTempArchive->Abandon();
    FTempArchive.reset();
    return false;
  }
  bool done = false;
  try {
    if (HeaderList.ListChanged) {
      // The entries are copied to the same positions, so the offsets in the list stay right
      // without being changed.
      CopyOldBytes(0, FDirectoryPos);
      // WriteCentralDirectory refuses to run unless entries were processed, and here none were.
      // FEditingComments keeps it from spanning disks and makes the end record keep its disk
      // number.
      FProcessedEntries = true;
      FEditingComments = true;
      done = WriteCentralDirectory();
      FEditingComments = false;
    } else {
      uint8_t bytes[kZipEndRecordSize];
      ReadExactAt(*FOldArchive, FEndRecordPos, bytes, kZipEndRecordSize);
      if (ReadLe32(bytes) == kEndSignature) {
        // Directory and any Zip64 records are copied untouched; just the 22-byte record and the
        // comment are replaced. With the directory at 5000 and an adjustment of 1000, the offset
        // stored is 4000. A Zip64 marker must stay, as the true value stands in the other record.
        CopyOldBytes(0, FEndRecordPos);
        TZipEndRecord end = TZipEndRecord::Read(bytes);
        // The directory's offset counted as the entries count theirs, which
        // mends an end record that held it wrong.
        if (end.DirectoryOffset != kZip64Marker)
          end.DirectoryOffset = static_cast<uint32_t>(FDirectoryPos - ZipOffsetAdjust);
        const std::string comment = ArchiveComment();
        end.CommentLength = static_cast<uint16_t>(comment.size());
        end.Write(bytes);
        FTempArchive->WriteBuffer(bytes, kZipEndRecordSize);
        if (!comment.empty()) FTempArchive->WriteBuffer(comment.data(), static_cast<int32_t>(comment.size()));
      } else {
        // An archive that ends with the engine's own 64-bit record gets the
        // standard end records in its place (its values do not fit the
        // 22-byte record).
        const TZipEnd64Record wide = TZipEnd64Record::Read(EndRecord.data());
        const auto directorySize = static_cast<int64_t>(wide.DirectorySize);
        // The copy stops at the end of the directory, which leaves the old 64-bit record out.
        CopyOldBytes(0, FDirectoryPos + directorySize);
        WriteEndRecord(*FTempArchive, static_cast<int64_t>(wide.TotalEntries), directorySize,
                       static_cast<int64_t>(wide.DirectoryOffset));
      }
      done = true;
    }
  } catch (const EStreamError& failure) {
    DoError(FArchiveFile, failure.what(), "", WriteFailureCode(failure.Errno()));
    done = false;
  } catch (const std::exception& failure) {
    DoError(FArchiveFile, failure.what(), "", E_WRITE_ERROR);
    done = false;
  }
  // The old archive is closed before the new file takes its place.
  FOldArchive.reset();
  if (done) {
    // Release puts the temporary file in the archive's place, so its success has to be asked for
    // separately. Abandon gives the new file up and the archive stays as it was.
    FTempArchive->Release();
    done = LastReplaceSucceeded();
  } else {
    FTempArchive->Abandon();
  }
  FTempArchive.reset();
  return done;
}

bool TZipBase::CloseComments(bool commit) {
  bool result = true;
  // Nothing is rewritten without a commit, a change and an open archive; that counts as success.
  // The editing state below is cleared in either case, so comments cannot be edited further until
  // OpenForComments is called again.
  if (commit && CommentsChanged() && FOldArchive) result = RebuildWithComments();
  FOldArchive.reset();
  FCommentedVolumeDisk.reset();
  HeaderList.InitList();
  FRawNames.clear();
  Comment.Modified = false;
  return result;
}
