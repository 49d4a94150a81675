/*
 * Walks the entries of a BH archive, lists the wanted ones and then extracts them one at a time.
 * ExtractArchive makes two passes: the first adds up the sizes that the progress counts start
 * from, the second reads each listed header again and hands the entry to ExtractEntry. That method
 * settles folders and passwords, opens the output and runs Decode, which picks the codec by
 * method. The outcome travels through the shared CRC-32 register, set before decoding and judged
 * against the stored CRC afterwards.
 */
#include "Exe/Archive/Engine/dozUnBH.h"

#include <algorithm>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozInflate64.h"
#include "Exe/Archive/Engine/dozLzhCodec.h"
#include "Exe/Archive/Engine/dozLzhDecode.h"
#include "Exe/Archive/Engine/dozUnBZip.h"

namespace {

constexpr uint8_t kSignature[4] = {0x42, 0x48, 0x05, 0x07};
// Applied after the whole name has been read, so the stream still stands at the extra area.
// NameLength keeps the full length, which the data's position depends on.
constexpr size_t kMaxKeptName = 32767;
constexpr int64_t kEncryptionHeader = 12;
constexpr uint8_t kOldVersion = 3;  // below it, the keys start again after the 12-byte header
constexpr size_t kInflatePiece = 32768;

enum : uint8_t { bhStored = 0, bhLzh8K = 1, bhDeflateOld = 2, bhLzh32K = 3, bhDeflate = 8, bhBZip2 = 12 };

}  // namespace

bool ReadBhHeader(TStream32& stream, int64_t position, TBhHeader& header, std::string& rawName) {
  uint8_t h[TBhHeader::kSize] = {};
  stream.SetPosition(position);
  if (stream.Read(h, TBhHeader::kSize) != TBhHeader::kSize) return false;
  if (!std::equal(std::begin(kSignature), std::end(kSignature), h)) return false;
  // Callers reuse one header over the whole walk, so the former entry's values are cleared first.
  // After a false answer the header may hold the former entry or only part of this one.
  header = {};
  header.HeaderLength = ReadLe16(h + 4);
  if (header.HeaderLength == 0) return false;
  header.Version = h[7];
  header.Flags = h[9];
  header.Method = h[10];
  header.DosDate = ReadLe32(h + 11);
  header.PackedSize = ReadLe32(h + 15);
  header.UnpackedSize = ReadLe32(h + 19);
  header.Crc32 = ReadLe32(h + 23);
  header.Attributes = ReadLe16(h + 27);
  header.NameLength = ReadLe16(h + 33);
  header.ExtraLength = ReadLe16(h + 35);
  rawName.assign(header.NameLength, '\0');
  if (header.NameLength > 0 && stream.Read(rawName.data(), header.NameLength) != header.NameLength) return false;
  if (rawName.size() > kMaxKeptName) rawName.resize(kMaxKeptName);
  return true;
}

bool BhHeaderCutShortAt(TStream32& stream, int64_t position) {
  TBhHeader whole;
  std::string name;
  if (ReadBhHeader(stream, position, whole, name)) return false;
  uint8_t h[TBhHeader::kSize] = {};
  stream.SetPosition(position);
  const int32_t got = stream.Read(h, TBhHeader::kSize);
  if (got <= 0) return false;
  // The signature is compared as far as the bytes go: three matching bytes at the end of the file
  // count as a cut header, no bytes at all as a plain end.
  const size_t compared = std::min<size_t>(static_cast<size_t>(got), sizeof kSignature);
  if (!std::equal(kSignature, kSignature + compared, h)) return false;
  // With all 37 bytes there and a length other than 0, only the name can have made ReadBhHeader
  // fail.
  return got < TBhHeader::kSize || ReadLe16(h + 4) != 0;
}

std::string ReadBhEntryName(TZipCommon& reader, TStream32& stream, const TBhHeader& header,
                            const std::string& rawName) {
  // Reads on from where ReadBhHeader left the stream, and has to come before UnicodePathFor is
  // asked.
  reader.ReadExtraField(stream, header.ExtraLength, false, 0);
  return OemToAnsiName(reader.ArcType(), nullptr, rawName, reader.NamesAreAnsi, 0, reader.UnicodePathFor(rawName));
}

bool TUnBh::TestPasswordHeader(const std::array<uint8_t, 12>& header) {
  // FHeader must already be the current entry's header; ExtractArchive sets it before
  // ExtractEntry. The copy keeps the caller's bytes as they were read.
  std::array<uint8_t, 12> copy = header;
  return CheckEncryptionHeader(copy.data(), FPassword, FHeader.Flags & TBhHeader::kCheckByTime, FHeader.Crc32,
                               FHeader.DosDate);
}

void TUnBh::ExtractArchive(TStream32& archive) {
  FListed.clear();
  int64_t position = std::max<int64_t>(ArchiveOffset, 0);
  TBhHeader header;
  std::string raw;
  while (!GetCancel() && ReadBhHeader(archive, position, header, raw)) {
    const std::string stored = ReadBhEntryName(*this, archive, header, raw);
    if (IsEntryWanted(stored, FFileSpec, RecurseDirs, FExcludeSpec)) {
      FListed.push_back({position, header.Attributes});
      MaxFileDate = std::max(MaxFileDate, header.DosDate);
      // An encrypted entry with a packed size of 5 would give -7 here; it counts as 0 instead.
      TotalPackedSize += std::max<int64_t>(header.PackedSize - (header.Encrypted() ? kEncryptionHeader : 0), 0);
      TotalUnpackedSize += header.UnpackedSize;
    }
    // The step is at least 37 bytes, so the walk moves on even over empty entries. A 5-byte name,
    // no extra area and 100 packed bytes make 142; if the file ends at 120, the position passes
    // its size and the check below reports damage.
    position += header.EntrySize();
  }
  // An entry whose data runs past the end of the file was cut short with
  // the entries after it, as was a header cut at the end.
  if (!GetCancel() && (position > archive.Size() || BhHeaderCutShortAt(archive, position)))
    ReportArchiveDamaged();
  // Damage reported above does not end the run: the entries listed so far are still extracted.
  RemainingUnpacked = TotalUnpackedSize;
  RemainingPacked = BytesRemaining = TotalPackedSize;
  for (const TListed& listed : FListed) {
    if (GetCancel()) break;
    // Cut short since it was walked: the entries from here are not in it.
    if (!ReadBhHeader(archive, listed.Offset, header, raw)) {
      ReportArchiveDamaged();
      break;
    }
    std::string stored = ReadBhEntryName(*this, archive, header, raw);
    BuildOutputName(stored);
    // Method 2 is presented as 8, while the header keeps the stored number for Decode.
    EntryMethod = header.Method == bhDeflateOld ? uint8_t{bhDeflate} : header.Method;
    EntryPackedSize = header.PackedSize;
    EntryUnpackedSize = header.UnpackedSize;
    EntryDate = DosDateToDateTime(header.DosDate);
    EntryAttr = listed.Attributes;
    FHeader = header;
    ExtractEntry(archive, header, listed.Offset + TBhHeader::kSize + header.NameLength + header.ExtraLength);
  }
}

void TUnBh::ExtractEntry(TStream32& archive, const TBhHeader& header, int64_t dataStart) {
  const bool folder = !StoredName.empty() && StoredName.back() == '\\';
  if (!BeginEntry(folder)) {
    SkipEntry(header.UnpackedSize);
    return;
  }
  TCrcRegisters& crc = EngineContext().Crc;
  if (folder) {
    MakeStoredFolder(header.DosDate);
    return;
  }
  Encrypted = header.Encrypted();
  // Decode does not seek, so it reads on from where this call and the password check leave the
  // stream.
  archive.SetPosition(dataStart);
  if (Encrypted && header.PackedSize < kEncryptionHeader) {
    // Too short to hold even its encryption header.
    DoError(CurrentFileName, "", CurrentVolumeName, E_HEADER_DAMAGED);
    MarkEntryFailed();
    FileCount = std::max(FileCount - 1, 0);
    return;
  }
  if (Encrypted) {
    SetEncryptionMethod(emZip_V2);
    if (SkipEncrypted) {
      // A password already failed in this run: not asked again.
      FileCount = std::max(FileCount - 1, 0);
      MarkEntryFailed();
      SkipEntry(header.UnpackedSize);
      return;
    }
    // Settled before OpenOutputFile, so a refused password opens no output for the entry.
    if (!CheckPassword(archive)) {
      SkipEntry(header.UnpackedSize);
      return;
    }
    if (header.Version < kOldVersion) ApplyPassword(KeyedPasswordBytes(FPassword));
  } else {
    SetEncryptionMethod(emNone);
  }
  TStream32* output = nullptr;
  if (!OpenOutputFile(output, CurrentFileName, StoredName)) {
    OutputFailed(CurrentFileName, header.UnpackedSize);
    return;
  }
  // The register is shared between entries and would otherwise carry on from the one before.
  crc.Crc32 = 0xFFFFFFFFu;
  try {
    Decode(archive, header, output, Encrypted);
  } catch (...) {
    // The entry ends here; its CRC check reports it.
  }
  // Reached after a throw too, so the output is finished and freed either way. Decode takes the
  // pointer by reference, so this frees the stream it left there.
  FinishOutputFile(output, CurrentFileName, header.Attributes, header.DosDate);
  delete output;
  EndEntry(32, header.Crc32);
}

void TUnBh::Decode(TStream32& archive, const TBhHeader& header, TStream32*& output, bool decrypt) {
  // The encryption header is no codec input: a packed size of 112 leaves 100 bytes.
  const int64_t packed = header.PackedSize - (decrypt ? kEncryptionHeader : 0);
  EntryPackedRemaining = packed;
  const TCodecIO io = CodecIOFor(*this, decrypt ? 1 : 0, 32);
  switch (header.Method) {
    case bhStored:
      CopyStored(archive, output, decrypt && header.Version >= kOldVersion ? 1 : 0, header.UnpackedSize, 32);
      break;
    case bhLzh8K:
    case bhLzh32K: {
      TLzhStaticDecoder decoder;
      decoder.Setup(32, header.Method == bhLzh8K ? 13 : 14, header.Method == bhLzh8K ? 4 : 5,
                    decrypt ? lzhInputBhDecrypt : lzhInputPlain);
      // Only a failed write gets its own message; other bad results are left to the CRC check.
      if (RunLzhDecoder(decoder, archive, output, io, packed, header.UnpackedSize, kInflatePiece) ==
          TLzhDecodeResult::WriteError)
        DoError(CurrentFileName, "", CurrentVolumeName, E_WRITE_ERROR);
      break;
    }
    case bhDeflateOld:
    case bhDeflate: {
      TDecodeParams params;
      params.Flags = decrypt ? 1 : 0;
      params.Method = bhDeflate;
      params.PackedSize = packed;
      params.UnpackedSize = header.UnpackedSize;
      params.RunTotal = TotalUnpackedSize;
      Inflate64Decode(archive, output, io, kInflatePlain, params);
      break;
    }
    case bhBZip2:
      BZip2DecodeEntry(archive, output, io, header.UnpackedSize, packed);
      break;
    default:
      DoError(CurrentFileName, "", CurrentVolumeName, E_UNSUPPORTED_METHOD);
      // One flipped bit matches neither the stored value nor its complement: 0x12345678 becomes
      // 0x12345679. Left at its start value 0xFFFFFFFF, the register would be the complement of a
      // stored CRC of 0.
      EngineContext().Crc.Crc32 = header.Crc32 ^ 1u;  // neither form of the stored CRC
  }
}
