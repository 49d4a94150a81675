/*
 * Builds a BH archive in FTempArchive from the entries of an old archive and from new source
 * files. ReadArchiveHeaders walks the old entries into HeaderList, which keeps a copy of each raw
 * header; old entries are then copied or renamed, and new ones go through CompressEntry. That
 * method writes a provisional header, lets WriteData choose the packing, then goes back and writes
 * the final header over the first. The packing methods share the data keys and BytesRemaining, so
 * a fallback to storing must rewind both along with the temporary file. Moved source files are
 * confirmed by testing the finished archive.
 */
#include "Exe/Archive/Engine/dozBlakHole.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBZip.h"
#include "Exe/Archive/Engine/dozCrypt.h"
#include "Exe/Archive/Engine/dozLzhEncode.h"
#include "Exe/Archive/Engine/dozZipLayout.h"

namespace {

constexpr uint8_t kSignature[4] = {0x42, 0x48, 0x05, 0x07};
constexpr int32_t kReadPiece = 32768;
constexpr int64_t kEncryptionHeader = kEncryptionHeaderSize;
// The header's size fields hold 32 bits: a larger file, or packed data that
// grew past them, cannot be stored.
constexpr int64_t kLargestSizeField = 0xFFFFFFFF;
// The method codes as they stand in byte 10 of the header.
enum : uint8_t { bhStored = 0, bhLzh = 3, bhDeflate = 8, bhBZip2 = 12 };


// Hands the source from its start to `take` in pieces; stops when cancelled.
void EachPiece(TStream32& source, int64_t size, size_t pieceSize, const bool* cancel,
               const std::function<void(uint8_t*, int32_t)>& take) {
  std::vector<uint8_t> buffer(pieceSize);
  source.SetPosition(0);
  // A null `cancel` means the loop cannot be stopped, and a size of 0 never calls `take`. With
  // 70000 bytes and pieces of 32768 the calls get 32768, 32768 and 4464 bytes.
  for (int64_t done = 0; done < size && !(cancel != nullptr && *cancel);) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(pieceSize), size - done));
    source.ReadBuffer(buffer.data(), piece);
    take(buffer.data(), piece);
    done += piece;
  }
}

// Reads the whole source without watching for cancellation and leaves it at its start. The
// register begins with all bits set and is inverted at the end, which FuseData relies on when it
// inverts the value back.
uint32_t StandardCrc(TStream32& source, int64_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  EachPiece(source, size, kReadPiece, nullptr,
            [&](uint8_t* bytes, int32_t count) { crc = UpdateCrc32(crc, bytes, static_cast<size_t>(count)); });
  source.SetPosition(0);
  return ~crc;
}

}  // namespace

TBlakHole::TBlakHole() {
  FOwnDefaultExt = FDefaultExt = ".BH";
  FCompressMethod = cmDeflate;
  FArcType = atBh;
}

// The requested type is ignored, as this class writes one format only. The extension is added only
// to a file name without a dot: "backup" becomes "backup.BH", "my.data" stays.
void TBlakHole::SetArcType(TArcType /*value*/) {
  FArcType = atBh;
  if (!FArchiveFile.empty() && ExtractName(FArchiveFile).find('.') == std::string::npos) FArchiveFile += FDefaultExt;
}

void TBlakHole::SetCompressMethod(TCompressMethod value) {
  if (value == cmStore || value == cmDeflate || value == cmFuse || value == cmBz2) FCompressMethod = value;
}

// ---------------------------------------------------------------------------
// The header list

void TBlakHole::PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) {
  // The offsets here must agree with GetFileInfo, which reads the same fields back from the header
  // copy kept in HeaderList.
  headerCopy.resize(TBhHeader::kSize);
  PutLe32(headerCopy.data() + 11, info.DosDateTime);
  // Both sizes are cut to 32 bits here; CompressEntry measures the opened source itself and
  // refuses one that does not fit.
  PutLe32(headerCopy.data() + 15, static_cast<uint32_t>(info.PackedSize));
  PutLe32(headerCopy.data() + 19, static_cast<uint32_t>(info.UnpackedSize));
  PutLe16(headerCopy.data() + 27, static_cast<uint16_t>(info.Attributes));
}

TEntryFileInfo TBlakHole::GetFileInfo(int32_t index) {
  const std::vector<uint8_t>& h = HeaderList.GetExtra(index);
  TEntryFileInfo info;
  info.DosDateTime = ReadLe32(h.data() + 11);
  info.PackedSize = ReadLe32(h.data() + 15);
  info.UnpackedSize = ReadLe32(h.data() + 19);
  info.Attributes = ReadLe16(h.data() + 27) & kStoredAttributeMask;
  return info;
}

bool TBlakHole::ReadArchiveHeaders(TStream32& archive) {
  // An empty stream is a new archive with no entries to list, so it passes before the type of the
  // old archive is checked.
  if (archive.Size() == 0) return true;
  if (!IsBhArcType(FOldType)) {
    DoError(FArchiveFile, "", "", E_UNSUPPORTED_ARCHIVE);
    return false;
  }
  int64_t position = 0;
  TBhHeader header;
  std::string raw;
  // There is no directory to consult: each header gives the start of the next, and the walk ends
  // at the first position where no header can be read.
  while (ReadBhHeader(archive, position, header, raw)) {
    const std::string name = ReadBhEntryName(*this, archive, header, raw);
    std::array<uint8_t, TBhHeader::kSize> bytes{};
    // Parsing the header and name has moved the stream, so it is set back to fetch the raw header
    // for the list.
    archive.SetPosition(position);
    archive.ReadBuffer(bytes.data(), TBhHeader::kSize);
    TCompressFileInfo record;
    record.Action = kActionCopy;
    record.LocalHeaderOffset = position;
    record.EncryptionMethod = header.Encrypted() ? emZip_V2 : emNone;
    // A trailing backslash is what marks a folder entry; CompressEntry makes sure new folders have
    // it.
    const bool folder = !name.empty() && name.back() == '\\';
    if (Switch == swDelete && IsNamedForDeletion(name, folder)) {
      record.Action = kActionLeaveOut;
      ++EntriesSelectedForDeletion;
    }
    HeaderList.AddEntry(record, TBhHeader::kSize, 0, bytes.data(), name);
    IndexEntryName(static_cast<int32_t>(HeaderList.RecordCount) - 1);
    position += header.EntrySize();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Old entries

int64_t TBlakHole::OldEntrySize(int32_t index, TBhHeader& header) {
  // Reads the header again from the old archive, so it must run while LocalHeaderOffset still
  // holds the old position; both copy methods replace that with the new one when they finish.
  std::string raw;
  if (!ReadBhHeader(*FOldArchive, HeaderList.GetRecord(index)->LocalHeaderOffset, header, raw))
    RaiseError(FArchiveFile, "", "", E_CORRUPT_INPUT);
  return header.EntrySize();
}

void TBlakHole::CopyOldEntry(int32_t index) {
  TBhHeader header;
  const int64_t size = OldEntrySize(index, header);
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  const int64_t newOffset = FTempArchive->Position();
  FOldArchive->SetPosition(record.LocalHeaderOffset);
  // A short copy means the old archive ends inside the entry, unless the user cancelled, in which
  // case it is expected.
  if (FTempArchive->CopyFrom(*FOldArchive, size) != size && !GetCancel()) RaiseError(FArchiveFile, "", "", E_CORRUPT_INPUT);
  record.LocalHeaderOffset = newOffset;
}

// The header with the new name's length, the new name, then the old extra
// area and data unchanged.
void TBlakHole::CopyRenamedEntry(int32_t index) {
  TBhHeader header;
  const int64_t size = OldEntrySize(index, header);
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  const std::string name = AnsiToOemName(HeaderList.NameList[static_cast<size_t>(index)]).bytes;
  std::array<uint8_t, TBhHeader::kSize> bytes{};
  FOldArchive->SetPosition(record.LocalHeaderOffset);
  FOldArchive->ReadBuffer(bytes.data(), TBhHeader::kSize);
  // The name length and the total header length must change together. With a 12-byte name and no
  // extra area the total is 37 + 12 = 49; the extra length itself stays as it was.
  PutLe16(bytes.data() + 33, static_cast<uint16_t>(name.size()));
  PutLe16(bytes.data() + 4, static_cast<uint16_t>(TBhHeader::kSize + name.size() + header.ExtraLength));
  const int64_t newOffset = FTempArchive->Position();
  FTempArchive->WriteBuffer(bytes.data(), TBhHeader::kSize);
  if (!name.empty()) FTempArchive->WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
  // What remains is the extra area and the packed data: an old entry of 1000 bytes with a 10-byte
  // name leaves 1000 - 37 - 10 = 953.
  const int64_t rest = size - TBhHeader::kSize - header.NameLength;
  FOldArchive->SetPosition(record.LocalHeaderOffset + TBhHeader::kSize + header.NameLength);
  if (FTempArchive->CopyFrom(*FOldArchive, rest) != rest && !GetCancel()) RaiseError(FArchiveFile, "", "", E_CORRUPT_INPUT);
  record.LocalHeaderOffset = newOffset;
  // Keeps the list's copy in step with the header just written.
  std::copy(bytes.begin(), bytes.end(), HeaderList.ExtraList[static_cast<size_t>(index)].begin());
}

// ---------------------------------------------------------------------------
// New entries

void TBlakHole::InitHeader(TNewEntry& entry, const TEntryFileInfo& info) {
  // Fills what is known before packing. Packed size, CRC and the name and extra lengths stay zero,
  // and the method is provisional, until SetHeaderSizes runs.
  uint8_t* h = entry.Header.data();
  std::fill(entry.Header.begin(), entry.Header.end(), 0);
  std::copy(std::begin(kSignature), std::end(kSignature), h);
  h[6] = TBhHeader::kSize;
  h[7] = static_cast<uint8_t>(VersionYear);
  h[8] = VersionMonth;
  // The entry's time is the current time, MaxFileDate or the file's own time, depending on
  // DateAttribute.
  PutLe32(h + 11, DateAttribute == daSysDate ? FileTimeToDosTime(std::time(nullptr)) : DateAttribute == daMaxFileDate ? MaxFileDate
                                                                                                   : info.DosDateTime);
  PutLe16(h + 27, static_cast<uint16_t>(info.Attributes));
  PutLe32(h + 19, static_cast<uint32_t>(entry.Size));
  h[10] = bhDeflate;
}

// Call it after the data is written, when Method, Crc and the packed size are final; a fallback to
// storing may have changed all three.
void TBlakHole::SetHeaderSizes(TNewEntry& entry, int64_t packed) {
  uint8_t* h = entry.Header.data();
  PutLe32(h + 23, entry.Size == 0 ? 0 : entry.Crc);
  PutLe16(h + 33, static_cast<uint16_t>(entry.Name.size()));
  PutLe16(h + 35, static_cast<uint16_t>(entry.Extra.size()));
  PutLe16(h + 4, static_cast<uint16_t>(TBhHeader::kSize + entry.Name.size() + entry.Extra.size()));
  PutLe32(h + 15, static_cast<uint32_t>(packed));
  const uint8_t levelBits = static_cast<uint8_t>(DeflateLevelBits(DeflateType));
  uint8_t flags = entry.Encrypted ? TBhHeader::kEncrypted : 0;
  // Stored data and unencrypted LZH data carry no level bits.
  if (entry.Method == bhDeflate || entry.Method == bhBZip2 || (entry.Method == bhLzh && entry.Encrypted))
    flags |= levelBits;
  h[9] = flags;
  h[10] = entry.Method;
}

// Expects the data keys to stand just after `encryption`, either because that header was just made
// or because they were restored. The result counts the encryption header as well.
int64_t TBlakHole::StoreData(TNewEntry& entry, TStream32& source, const TEncryptionHeader& encryption) {
  entry.Method = bhStored;
  const int64_t start = FTempArchive->Position();
  if (entry.Encrypted) FTempArchive->WriteBuffer(encryption.data(), kEncryptionHeaderSize);
  uint32_t crc = 0xFFFFFFFFu;
  EachPiece(source, entry.Size, kReadPiece, CancelFlag, [&](uint8_t* bytes, int32_t count) {
    // The CRC must be taken before enciphering, which changes the same buffer in place.
    crc = UpdateCrc32(crc, bytes, static_cast<size_t>(count));
    if (entry.Encrypted) EncipherBuffer(TKeySetKind::Data, bytes, static_cast<size_t>(count));
    FTempArchive->WriteBuffer(bytes, count);
    BytesRemaining -= count;
  });
  entry.Crc = ~crc;
  return FTempArchive->Position() - start;
}

// Unlike StoreData, this does not write the encryption header; WriteData has done so already, and
// the result counts only the deflated bytes.
int64_t TBlakHole::DeflateData(TNewEntry& entry, TStream32& source) {
  entry.Method = bhDeflate;
  const int64_t start = FTempArchive->Position();
  TCompressStream deflater(*FTempArchive, DeflateType, Z_DEFAULT_STRATEGY, &FDeflateWork);
  deflater.ZExt.Encryption = entry.Encrypted ? emZip_V2 : emNone;
  deflater.ZExt.Cancel = CancelFlag;
  deflater.ExpectInput(entry.Size);
  EachPiece(source, entry.Size, kReadPiece, CancelFlag, [&](uint8_t* bytes, int32_t count) {
    deflater.Write(bytes, count);
    BytesRemaining -= count;
  });
  // Finish has to come before the position is read, or output still held back would be missing
  // from the size.
  deflater.Finish();
  return FTempArchive->Position() - start;
}

int64_t TBlakHole::BZip2Data(TNewEntry& entry, TStream32& source) {
  entry.Method = bhBZip2;
  const int64_t start = FTempArchive->Position();
  TBZCompressStream compressor(*FTempArchive, BZip2BlockSize(DeflateType), entry.Encrypted);
  EachPiece(source, entry.Size, TBZCompressStream::kOutputBufferSize, CancelFlag, [&](uint8_t* bytes, int32_t count) {
    compressor.Write(bytes, count);
    BytesRemaining -= count;
  });
  // The compressor must know of a cancelled run before Finish, since the loop may have stopped
  // partway through the source.
  compressor.Aborted = GetCancel();
  compressor.Finish();
  return FTempArchive->Position() - start;
}

// LZH with a 16 KB window. Its CRC is the register after the data, not
// inverted; the password check byte is taken from that value too.
int64_t TBlakHole::FuseData(TNewEntry& entry, TStream32& source) {
  entry.Method = bhLzh;
  const int64_t start = FTempArchive->Position();
  // WriteData has put the standard CRC here before the call; its inverse is the register value
  // that LZH entries store.
  const uint32_t standard = entry.Crc;
  if (entry.Encrypted) {
    const TEncryptionHeader header = MakeEncryptionHeader(FPassword, ~standard);
    FTempArchive->WriteBuffer(header.data(), kEncryptionHeaderSize);
  }
  source.SetPosition(0);
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  TStream32* target = FTempArchive.get();
  const TLzhEncodeResult result =
      LzhEncode(kBh3EncoderParams, source, target, LzhEncoderIO(*this, 32, entry.Encrypted), entry.Size);
  // Partly written data stays in the temporary file; CompressEntry sees the cancellation and
  // ignores this 0.
  if (result == TLzhEncodeResult::Cancelled) return 0;
  if (result == TLzhEncodeResult::WriteFailed) RaiseError(FArchiveFile, "", "", E_WRITE_ERROR);
  const int64_t packed = FTempArchive->Position() - start;
  // The encryption header is left out of the comparison because a stored entry would carry it too.
  // Only a real gain keeps LZH: 999 bytes for a 1000-byte file stay, 1000 do not.
  if (result == TLzhEncodeResult::Ok && packed - (entry.Encrypted ? kEncryptionHeader : 0) < entry.Size) {
    entry.Crc = ~standard;
    return packed;
  }
  // Storing is smaller. The encryption header is made again for the stored
  // data's CRC, which is the standard one: its check byte must agree with it.
  FTempArchive->SetSize(start);
  FTempArchive->SetPosition(start);
  // StoreData counts the whole file down again, so the amount is put back first.
  BytesRemaining += entry.Size;
  const TEncryptionHeader header = entry.Encrypted ? MakeEncryptionHeader(FPassword, standard) : TEncryptionHeader{};
  return StoreData(entry, source, header);
}

int64_t TBlakHole::WriteData(TNewEntry& entry, TStream32& source) {
  TEncryptionHeader header{};
  // The encryption header is built from the CRC, so an encrypted file is read once in full before
  // any data is written. LZH needs the CRC beforehand even without a password, but makes its own
  // encryption header from the inverted value.
  if (entry.Encrypted) {
    entry.Crc = StandardCrc(source, entry.Size);
    if (FCompressMethod != cmFuse) {
      header = MakeEncryptionHeader(FPassword, entry.Crc);
      // Saved right after the encryption header is made, because deflating moves the keys on and
      // the fallback below needs this state.
      SaveDataKeys();
    }
  } else if (FCompressMethod == cmFuse) {
    entry.Crc = StandardCrc(source, entry.Size);
  }
  if (FCompressMethod == cmFuse) return FuseData(entry, source);
  // A DeflateType of dtDeflateS also means storing, even where the method is bzip2 or deflate.
  if (FCompressMethod == cmStore || DeflateType == dtDeflateS) return StoreData(entry, source, header);
  const int64_t start = FTempArchive->Position();
  if (entry.Encrypted) FTempArchive->WriteBuffer(header.data(), kEncryptionHeaderSize);
  if (FCompressMethod == cmBz2) {
    BZip2Data(entry, source);
  } else if (DeflateData(entry, source) > entry.Size && !GetCancel()) {
    // Storing is smaller: the deflated data goes and the file is stored,
    // enciphered from the keys that followed the encryption header.
    FTempArchive->SetSize(start);
    FTempArchive->SetPosition(start);
    if (entry.Encrypted) RestoreDataKeys();
    BytesRemaining += entry.Size;
    return StoreData(entry, source, header);
  }
  // Without a password the CRC was not needed earlier, so it is computed now by a second pass over
  // the source.
  if (!entry.Encrypted) entry.Crc = StandardCrc(source, entry.Size);
  return FTempArchive->Position() - start;
}

// Cuts the file back to where the entry began and moves there, so the next entry takes its place
// without a gap.
void TBlakHole::DropEntryFrom(int64_t headerStart) {
  FTempArchive->SetSize(headerStart);
  FTempArchive->SetPosition(headerStart);
}

// Returns false when the entry was not added. Problems with a source file are reported through
// DoError and cost only this entry, while a failed write to the temporary archive goes to
// RaiseTempWriteFailure.
bool TBlakHole::CompressEntry(int32_t index) {
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  if (!BeginNewEntry(index)) return false;
  const std::string shown = HeaderList.NameList[static_cast<size_t>(index)];
  const bool folder = IsFolderSource(record);
  TNewEntry entry;
  const Platform::EncodedStoredText stored = AnsiToOemName(shown);
  entry.Name = stored.bytes;
  // "docs" becomes "docs\". This comes before the Unicode block is built, so that the block
  // describes the name as it is finally stored.
  if (folder && (entry.Name.empty() || entry.Name.back() != '\\')) entry.Name += '\\';
  // A name the legacy code page cannot hold is stored in UTF-8, which the
  // format cannot mark: the Unicode path block in the extra area says so.
  if (stored.utf8) entry.Extra = UnicodeNameBlock(entry.Name, entry.Name);
  std::unique_ptr<TFileStream32> source;
  if (!folder) {
    source = std::make_unique<TFileStream32>(record.SourcePath, fmOpenRead | fmShareDenyWrite);
    if (source->Handle() < 0) {
      DoError(record.SourcePath, "", "", E_CANNOT_OPEN);
      return false;
    }
    entry.Size = source->Size();
    // Checked before anything is written, so there is nothing to cut off here.
    if (entry.Size > kLargestSizeField) {
      DoError(record.SourcePath, "", "", E_FILE_TOO_BIG);
      return false;
    }
  }
  // Folders and empty files have no data to encipher and are written without an encryption header
  // even when a password is set.
  entry.Encrypted = !FPassword.empty() && entry.Size > 0;
  record.EncryptionMethod = entry.Encrypted ? emZip_V2 : emNone;
  InitHeader(entry, GetFileInfo(index));
  const int64_t headerStart = FTempArchive->Position();
  record.LocalHeaderOffset = headerStart;
  try {
    FTempArchive->WriteBuffer(entry.Header.data(), TBhHeader::kSize);
    if (!entry.Name.empty()) FTempArchive->WriteBuffer(entry.Name.data(), static_cast<int32_t>(entry.Name.size()));
    if (!entry.Extra.empty()) FTempArchive->WriteBuffer(entry.Extra.data(), static_cast<int32_t>(entry.Extra.size()));
    // `source` is null for a folder; its size of 0 keeps the pointer from being dereferenced.
    const int64_t packed = entry.Size == 0 ? 0 : WriteData(entry, *source);
    // The unfinished entry may stay in the temporary file, as WriteCentralDirectory answers false
    // for a cancelled run.
    if (GetCancel()) return false;
    // A source that fits can still outgrow the field: 0xFFFFFFFF bytes stored with an encryption
    // header are too many.
    if (packed > kLargestSizeField) {
      DoError(record.SourcePath, "", "", E_FILE_TOO_BIG);
      DropEntryFrom(headerStart);
      return false;
    }
    if (entry.Size == 0) entry.Method = bhStored;
    SetHeaderSizes(entry, packed);
    const int64_t end = FTempArchive->Position();
    // The final header has the same 37 bytes as the provisional one, so it overwrites it exactly.
    // The position must return to the end afterwards, or the next entry would overwrite this one's
    // data.
    FTempArchive->SetPosition(headerStart);
    FTempArchive->WriteBuffer(entry.Header.data(), TBhHeader::kSize);
    FTempArchive->SetPosition(end);
  } catch (const EStreamError& failure) {
    if (const auto* write = dynamic_cast<const EWriteError*>(&failure)) RaiseTempWriteFailure(*write);
    DoError(record.SourcePath, "", "", 25236);
    DropEntryFrom(headerStart);
    return false;
  }
  // The list held the header made before packing; from here on it has the final sizes, CRC and
  // method.
  std::copy(entry.Header.begin(), entry.Header.end(), HeaderList.ExtraList[static_cast<size_t>(index)].begin());
  if (OnEnd) OnEnd(*this, shown, true);
  return true;
}

std::vector<bool> TBlakHole::VerifyMovedFiles() {
  std::vector<bool> verified = TCompressClass::VerifyMovedFiles();
  // A file must pass both the base class's check and this one. The lookup works only while
  // MakeStoredName yields the name that the tester reports for the entry.
  const std::set<std::string> passed = EntriesPassingTheirCheck();
  for (size_t i = 0; i < MoveList.size(); ++i)
    verified[i] = verified[i] && passed.count(MakeStoredName(MoveList[i])) > 0;
  return verified;
}

// Runs a full test of the archive with the password it was written with and collects the names
// reported with a passing CRC.
std::set<std::string> TBlakHole::EntriesPassingTheirCheck() {
  std::set<std::string> passed;
  TUnBh tester;
  tester.SetArchiveFile(FArchiveFile);
  tester.SetFileSpec({"*.*"});
  tester.SetPassword(FPassword);
  tester.OnEnd = [&passed](TZipCommon&, const std::string& storedName, bool crcPass) {
    if (crcPass) passed.insert(storedName);
  };
  tester.Test();
  return passed;
}
