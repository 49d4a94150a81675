// The LHA/LZH extractor.
#include "Exe/Archive/Engine/dozUnLha.h"

#include <algorithm>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozLh1.h"
#include "Exe/Archive/Engine/dozLzhDecode.h"
#include "Exe/Archive/Engine/dozLzss.h"

namespace {

// "-lh?-": the dashes around the method code.
bool HasMethodDashes(const TLzh& header) { return header.Head[2] == '-' && header.Head[6] == '-'; }

}  // namespace

// Works in two passes. Scan reads every header first and keeps only the offsets, names and totals
// of the selected entries, then ExtractEntry reads each header again at its offset. Both lists are
// cleared so that a second run does not inherit entries.
void TUnLha::ExtractArchive(TStream32& archive) {
  FOffsets.clear();
  FNames.clear();
  try {
    if (Scan(archive) > 0) {
      // Progress counts down from the sums Scan has just gathered, so these two lines must come
      // after it.
      RemainingUnpacked = TotalUnpackedSize;
      BytesRemaining = TotalPackedSize;
      for (const int64_t offset : FOffsets) {
        if (GetCancel()) break;
        ExtractEntry(archive, offset);
      }
    }
  } catch (...) {
    // An exception from either pass ends the run here: the entry is marked as failed, later
    // entries are not tried and the caller sees no exception.
    MarkEntryFailed();
  }
}

int32_t TUnLha::Scan(TStream32& archive) {
  // A negative ArchiveOffset is taken as 0, the start of the stream.
  TLzhWalker walker(archive, std::max<int64_t>(ArchiveOffset, 0), FArcType);
  TLzhEntry entry;
  std::vector<std::string> fileSpec = FFileSpec;
  TLzhReadStatus status = TLzhReadStatus::End;
  while (!GetCancel() && (status = walker.Next(entry)) == TLzhReadStatus::Ok) {
    // Every wanted entry is listed: one of a method we do not decode is
    // reported when its turn comes, not passed over.
    if (entry.Method != TLzhMethod::Directory && PassesNamelessEntry(entry.Name, fileSpec)) continue;
    if (!IsEntryWanted(entry.Name, fileSpec, RecurseDirs, FExcludeSpec)) continue;
    // Symbolic links are not created, as in the other formats.
    if (entry.Method == TLzhMethod::Symlink) {
      ReportLeftOut(entry.Name);
      continue;
    }
    FOffsets.push_back(entry.Offset);
    FNames.push_back(entry.Name);
    MaxFileDate = std::max(MaxFileDate, entry.DosTime);
    TotalPackedSize += entry.DataSize;
    TotalUnpackedSize += entry.Header.UnpackedSize();
  }
  // Damage ends the walk but keeps what was found before it: those entries are still counted and
  // extracted. After a cancel the status is still Ok or End, so nothing is reported.
  if (status == TLzhReadStatus::Damaged) DoError(FArchiveFile, "", "", E_HEADER_DAMAGED);
  return static_cast<int32_t>(FOffsets.size());
}

void TUnLha::ExtractEntry(TStream32& archive, int64_t headerOffset) {
  TLzhEntry entry;
  // A header that no longer reads is reported and only this entry is given up; the loop in
  // ExtractArchive goes on with the next offset.
  if (ReadLzhHeader(archive, headerOffset, FArcType, entry) != TLzhReadStatus::Ok) {
    DoError(FArchiveFile, "", "", E_HEADER_DAMAGED);
    return;
  }
  std::string name = entry.Name;
  EntryPackedSize = entry.DataSize;
  EntryUnpackedSize = entry.Header.UnpackedSize();
  EntryAttr = entry.Header.Attributes();
  BuildOutputName(name);
  if (entry.Method == TLzhMethod::Directory) return ExtractFolder(entry);
  // The format stores a CRC-16 and no CRC-32. DecodeData does the real check, and the lambda then
  // answers the running CRC-32 itself, which agrees with the data, or FailingCrc() when the check
  // failed.
  DecodeFileEntry(EntryUnpackedSize, entry.Header.Attributes(), entry.DosTime, [&](TStream32*& output) {
    return DecodeData(archive, output, entry) ? EngineContext().Crc.Crc32 : FailingCrc();
  }, entry.UnixTime);
}

void TUnLha::ExtractFolder(const TLzhEntry& entry) {
  // The method alone makes the entry a folder, so the attribute is added even where the header's
  // own attributes lack it.
  EntryAttr |= kLzhDirAttribute;
  if (!BeginEntry(true)) return SkipEntry(0);
  MakeStoredFolder(entry.DosTime, entry.UnixTime);
}

bool TUnLha::DecodeData(TStream32& archive, TStream32*& output, const TLzhEntry& entry) {
  TCrcRegisters& crc = EngineContext().Crc;
  // The register is shared through EngineContext, so the sum left by the previous entry must be
  // cleared before any byte is decoded.
  crc.Crc16 = 0;
  archive.SetPosition(entry.DataOffset);
  const int64_t size = entry.Header.UnpackedSize();
  const TCodecIO io = LzhDecoderIO(*this, false, 16);
  // Starts as a failure, so a case that leaves the switch without decoding, such as a window size
  // SetupLha refuses, ends as a failed entry.
  TLzhDecodeResult result = TLzhDecodeResult::DataError;
  if (!HasMethodDashes(entry.Header)) {
    DoError(StoredName, "", CurrentVolumeName, E_UNSUPPORTED_METHOD);
    return false;
  }
  switch (entry.Method) {
    case TLzhMethod::Stored:
      // A packed-size field larger than the data: only the data is read.
      EntryPackedRemaining = std::min(entry.DataSize, size);
      // With a packed size of 120 and an unpacked size of 100, 100 bytes are copied; with 80 and
      // 100 only 80 are available.
      return CopyStored(archive, output, 0, size, 16) == 0 && crc.Crc16 == entry.Header.Crc;
    case TLzhMethod::Lh1: {
      TLh1Decoder decoder;
      result = RunLzhDecoder(decoder, archive, output, io, entry.DataSize, size, TLh1Decoder::kWindow);
      break;
    }
    case TLzhMethod::Lzs:
    case TLzhMethod::Lz5: {
      const std::unique_ptr<TLzssDecoder> decoder = CreateLzssDecoder(entry.Method == TLzhMethod::Lz5);
      result = RunLzhDecoder(*decoder, archive, output, io, entry.DataSize, size, decoder->RingSize());
      break;
    }
    case TLzhMethod::StaticHuffman: {
      TLzhStaticDecoder decoder;
      if (!decoder.SetupLha(entry.WindowBits)) break;
      result = RunLzhDecoder(decoder, archive, output, io, entry.DataSize, size, decoder.RingSize());
      break;
    }
    default:
      DoError(StoredName, "", CurrentVolumeName, E_UNSUPPORTED_METHOD);
      return false;
  }
  // Both are needed: a decoder can reach the full size with wrong bytes, which only the CRC-16
  // shows.
  return result == TLzhDecodeResult::Ok && crc.Crc16 == entry.Header.Crc;
}
