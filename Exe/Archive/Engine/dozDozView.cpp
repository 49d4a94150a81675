// The archive lister TDozView: the walk that drives every type, and the walks
// of ZIP/JAR, TAR and LHA/LZH.
#include "Exe/Archive/Engine/dozDozView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozFileIo.h"
#include "Exe/Archive/Engine/dozLzh.h"
#include "Exe/Archive/Engine/dozUnArc.h"
#include "Exe/Archive/Engine/dozUnBH.h"
#include "Exe/Archive/Engine/dozUnZoo.h"
#include "Exe/Archive/Engine/dozUnRar.h"
#include "Exe/Archive/Engine/dozZipLayout.h"
#include "Exe/Archive/Engine/dozZipLocalWalk.h"

namespace {

constexpr uint16_t kAesMethod = 99;
constexpr size_t kMaxArchiveExts = 101;

bool HasNoFilePart(const std::string& name) { return name.empty() || IsDirDelim(name.back()); }

}  // namespace

bool ReadStoredText(TStream32& stream, size_t limit, std::string& text) {
  std::string buffer(limit, '\0');
  const int64_t start = stream.Position();
  const int32_t n = limit > 0 ? stream.Read(buffer.data(), static_cast<int32_t>(limit)) : 0;
  if (n <= 0) return false;
  text.assign(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(n)));
  // A text without its zero byte that stops short of the limit was cut by
  // the end of the file.
  if (text.size() == static_cast<size_t>(n) && static_cast<size_t>(n) < limit) return false;
  stream.SetPosition(start + static_cast<int64_t>(text.size()) + 1);
  return true;
}

// The header buffer is allocated by the first walk: a lister made only to
// tell an archive's type needs none.
TCustomDozView::TCustomDozView() {
  SetZipCmntBufSize(32000);
  CommentStream = &FComment;
}

const std::vector<std::string>& TCustomDozView::ArchiveExts() {
  if (FArchiveExts.empty()) LoadArchiveExts();
  return FArchiveExts;
}

void TCustomDozView::LoadArchiveExts() {
  std::string filter = LoadStr(E_ALL_ARCHIVES_FILTER);
  const size_t bar = filter.find('|');
  if (bar == std::string::npos) return;
  filter = filter.substr(bar + 1);
  size_t start = 0;
  while (start <= filter.size() && FArchiveExts.size() < kMaxArchiveExts) {
    const size_t end = std::min(filter.find(';', start), filter.size());
    const std::string piece = filter.substr(start, end - start);
    const size_t dot = piece.find('.');
    if (dot != std::string::npos) FArchiveExts.push_back(LowerCaseText(piece.substr(dot)));
    start = end + 1;
  }
}

int32_t TCustomDozView::CalcRatio(int64_t unpacked, int64_t packed) {
  if (unpacked == 0 || packed >= unpacked) return 0;
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(unpacked - packed) * 100.0 /
                                             static_cast<double>(unpacked)));
}

// ---------------------------------------------------------------------------
// The walk

bool TCustomDozView::Activate() {
  if (FRunning) return false;
  FRunning = true;
  SetCancel(false);
  CurrentVolumeName = FArchiveFile;
  bool result = false;
  try {
    result = RunListing();
  } catch (...) {
    result = false;
  }
  FEntryComment.clear();
  FRunning = false;
  return result;
}

bool TCustomDozView::RunListing() {
  if (FArchiveFile.empty() || !FileExists(FArchiveFile)) RaiseError(FArchiveFile, "", "", E_FILE_NOT_FOUND);
  if (!OnRead) {
    DoError(FArchiveFile, "OnRead", "", E_EVENT_NOT_ASSIGNED);
    return false;
  }
  if (FArcType == atZip && ArchiveOffset == 0) {
    TDiskManager disks;
    if (!disks.CheckDrive(FArchiveFile, DiskEventsOf(*this))) return true;
    if (disks.IsSpannedDisk()) FArcType = atZipDS;
  }
  FHeader.resize(kHeaderBufferSize);
  FEntryComment.resize(kEntryCommentSize);
  FEntryComment[0] = 0;
  std::unique_ptr<TStream32> stream = std::make_unique<TFileStream32>(FArchiveFile, fmOpenRead | fmShareDenyNone);
  if (static_cast<TFileStream32&>(*stream).Handle() < 0) {
    DoError(FArchiveFile, "", "", E_CANNOT_OPEN);
    return true;
  }
  if (OnActivate) OnActivate(*this);
  if (OnElapsedTime) ZipTimer.Start();
  struct Finish {
    TCustomDozView& view;
    std::unique_ptr<TStream32>& stream;
    ~Finish() {
      if (view.OnElapsedTime) view.ZipTimer.Stop();
      stream.reset();
      if (view.OnTotals) {
        view.TotalRatio = static_cast<uint8_t>(CalcRatio(view.TotalUnpackedSize, view.TotalPackedSize));
        view.OnTotals(view, view.TotalUnpackedSize, view.TotalPackedSize, view.TotalRatio, view.FileCount);
      }
      if (view.OnDeactivate) view.OnDeactivate(view);
      if (view.OnElapsedTime) view.OnElapsedTime(view, view.ZipTimer.ElapsedSeconds);
    }
  } finish{*this, stream};
  ReadFirstHeader(stream);
  HeaderPosition = ArchiveOffset;
  while (!GetCancel() && stream) {
    // TAR, ZOO, ARC, LHA and ACE walks read to the very end, where a header
    // cut short is damage (a ZOO directory ends with an entry of its own, an
    // ARC with its two-byte end mark, an LHA archive with a zero byte or at a
    // whole header, an ACE archive at a whole header), and so does the one
    // step of a GZIP or compress wrapper, whose header is all that a
    // compressed empty file holds; the other walks stop before a header that
    // would reach the end.
    const bool readsToEnd = FArcType == atTar || FArcType == atZoo || FArcType == atArc || FArcType == atGZip ||
                            IsLhaArcType(FArcType) || FArcType == atAce || FArcType == atAceExe;
    const bool atEnd = readsToEnd ? HeaderPosition >= ArchiveSize : HeaderPosition + HeaderSize >= ArchiveSize;
    if (HeaderSize == 0 || atEnd) break;
    ArchiveOffset = HeaderPosition;
    stream->SetPosition(ArchiveOffset);
    const int32_t n = stream->Read(FHeader.data(), HeaderSize);
    if (n <= 0) {
      FHeader[0] = 0;
      break;
    }
    if (n < HeaderSize) std::fill(FHeader.begin() + n, FHeader.begin() + HeaderSize, 0);
    HeaderPosition += n;
    ReadHeaders(stream);
  }
  return true;
}

void TCustomDozView::ReadFirstHeader(std::unique_ptr<TStream32>& stream) {
  FileCount = 0;
  EntryCRC = 0;
  EntryPackedSize = EntryUnpackedSize = 0;
  EntryRatio = 0;
  TotalPackedSize = TotalUnpackedSize = 0;
  SpanPackedSize = SpanUnpackedSize = 0;
  EntryMethodName.clear();
  EntryDate = kInvalidDosDateTime;
  HeaderSize = 0;
  FListingDamaged = false;
  FVolumeOfASet = IsZipSetArcType(FArcType);
  ArchiveSize = ScanEnd = stream->Size();
  if (IsZipArcType(FArcType)) {
    StartZip(stream);
  } else if (FArcType == atTar) {
    HeaderSize = kTarBlockSize;
    FTarWalker.Reset();
    FTarFileSizes.clear();
  } else if (IsLhaArcType(FArcType)) {
    StartLha(*stream);
  } else if (FArcType == atAce || FArcType == atAceExe) {
    StartAce(*stream);
  } else if (FArcType == atCab || FArcType == atCabExe) {
    StartCab(*stream);
  } else if (FArcType == atArc || FArcType == atArcExe) {
    HeaderSize = TArcHeader::kSize;
    ArcPrefix.clear();
  } else if (FArcType == atBh || FArcType == atBhExe) {
    HeaderSize = TBhHeader::kSize;
  } else if (IsArjArcType(FArcType)) {
    StartArj(*stream);
  } else if (FArcType == atZoo) {
    HeaderSize = TZooEntry::kSize;
    ArchiveOffset = 0;
    FZooHeaderRead = false;
  } else if (FArcType == atHA) {
    StartHa();
  } else if (FArcType == atMsGZ) {
    StartMsGz(*stream);
  } else if (FArcType == atGZip || FArcType == atBz2) {
    // A compress (.Z) header is 3 bytes: such a file of two bytes is 6 long.
    uint8_t magic[2] = {};
    stream->SetPosition(0);
    const bool compress = stream->Read(magic, 2) == 2 && magic[0] == 0x1F && magic[1] == 0x9D;
    HeaderSize = compress ? 3 : 10;
  } else if (FArcType == atUUE || FArcType == atB64) {
    ListMailEncoded(*stream);
  } else if (FArcType == atRar || FArcType == atRarExe) {
    // The RAR library lists the whole archive in one step; no walk follows.
    ListRarForLister(*this);
    HeaderPosition = ScanEnd;
  }
}

void TCustomDozView::ReadHeaders(std::unique_ptr<TStream32>& stream) {
  if (!FEntryComment.empty()) FEntryComment[0] = 0;
  if (IsZipArcType(FArcType)) {
    if (HeaderSize == kZipCentralHeaderSize)
      StepZipCentral(*stream);
    else
      StepZipLocal(*stream);
  } else if (FArcType == atTar) {
    StepTar(*stream);
  } else if (IsLhaArcType(FArcType)) {
    StepLha(*stream);
  } else if (FArcType == atAce || FArcType == atAceExe) {
    StepAce(stream);
  } else if (FArcType == atCab || FArcType == atCabExe) {
    StepCab(stream);
  } else if (FArcType == atArc || FArcType == atArcExe) {
    StepArc(*stream);
  } else if (FArcType == atBh || FArcType == atBhExe) {
    StepBh(*stream);
  } else if (IsArjArcType(FArcType)) {
    StepArj(stream);
  } else if (FArcType == atZoo) {
    StepZoo(*stream);
  } else if (FArcType == atHA) {
    StepHa(*stream);
  } else if (FArcType == atMsGZ) {
    StepMsGz(*stream);
  } else if (FArcType == atGZip) {
    StepGZip(*stream);
  } else if (FArcType == atBz2) {
    StepBz2();
  } else {
    StopWalk();
  }
}

// ---------------------------------------------------------------------------
// Counting and reporting

void TCustomDozView::CountFile(int64_t offset) {
  ++FileCount;
  TotalUnpackedSize += EntryUnpackedSize;
  TotalPackedSize += EntryPackedSize;
  EmitEntry(offset);
}

void TCustomDozView::CountFolder(int64_t offset) {
  if (!ShowEmptyDirs) return;
  ++FileCount;
  EmitEntry(offset);
}

void TCustomDozView::ListUncountedFolder(int64_t offset) {
  if (ShowEmptyDirs) EmitEntry(offset);
}

void TCustomDozView::EmitEntry(int64_t offset) {
  PumpMessages();
  if (GetCancel() || !OnRead) return;
  FireRead(FileCount, offset);
}

void TCustomDozView::FireRead(int32_t fileNum, int64_t offset) {
  if ((EntryAttr & 0x10) != 0 && (CurrentFileName.empty() || CurrentFileName.back() != '\\'))
    CurrentFileName += '\\';
  if (OnReadBegin) OnReadBegin(*this);
  OnRead(*this, offset, fileNum);
  if (OnReadEnd) OnReadEnd(*this);
}

void TCustomDozView::ReadCommentAt(TStream32& stream, int64_t length) {
  // A comment longer than the buffer keeps what fits; the walk moves past it
  // by its declared length.
  if (FEntryComment.empty()) return;
  const int32_t take = static_cast<int32_t>(std::min<int64_t>(length, kEntryCommentSize - 1));
  int32_t n = take > 0 ? stream.Read(FEntryComment.data(), take) : 0;
  FEntryComment[static_cast<size_t>(std::max(n, 0))] = 0;
}

void TCustomDozView::DoError(const std::string& fileName, const std::string& extendedMsg,
                             const std::string& volumeID, int32_t eCode) {
  if (eCode == E_HEADER_DAMAGED) FListingDamaged = true;
  TZipCommon::DoError(fileName, extendedMsg, volumeID, eCode);
}

void TCustomDozView::ReportDamage() {
  FListingDamaged = true;
  if (FileCount == 0) DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
  StopWalk();
}

void TCustomDozView::StepTo(int64_t next, int64_t room) {
  if (next + room <= ArchiveSize) {
    HeaderPosition = next;
    return;
  }
  FListingDamaged = true;
  StopWalk();
}

// ---------------------------------------------------------------------------
// ZIP and JAR

void TCustomDozView::StartZip(std::unique_ptr<TStream32>& stream) {
  if (FArcType == atZipDS) {
    FDiskSpann.Init(*this, CancelFlag);
    if (!FDiskSpann.NextDisk(stream, 0)) {
      stream.reset();
      return;
    }
    ArchiveSize = ScanEnd = stream->Size();
  } else if (FArcType == atZipMV && !SpannedDirectory.empty()) {
    // A directory that begins in an earlier piece is walked in its copy.
    stream = SpannedDirectoryStream();
    ArchiveOffset = 0;
    ArchiveSize = ScanEnd = stream->Size();
  } else if (FArcType != atZipMV &&
             (!HeaderTypeState.Contains(htCentral) || !HeaderTypeState.Contains(htEnding))) {
    if (OnCorruptZipHeader) {
      bool cancel = true;
      OnCorruptZipHeader(*this, HeaderTypeState, cancel);
      if (cancel) return;
    } else {
      DoError(FArchiveFile, "OnCorruptZipHeader", "", E_EVENT_NOT_ASSIGNED);
    }
  }
  if (!HeaderTypeState.Contains(htCentral)) {
    HeaderTypeState = {htLocal};
    uint8_t first[kZipLocalHeaderSize] = {};
    stream->SetPosition(ArchiveOffset);
    const int32_t n = stream->Read(first, kZipLocalHeaderSize);
    uint32_t signature = ReadLe32(first);
    bool encrypted = false;
    // An end record alone is an empty archive.
    if (GetZipSignatureKind(signature, skEnd, encrypted) == skEnd) return;
    // Without its directory the archive is listed from its local headers:
    // what they hold is shown, and the archive is damaged.
    if (!IsZipSetArcType(FArcType)) FListingDamaged = true;
    if (n != kZipLocalHeaderSize) {
      ArchiveOffset = ScanEnd;
      return;
    }
    if (signature == kDataDescriptorSignature) {
      ArchiveOffset += 4;
      signature = ReadLe32(first + 4);
    }
    if (GetZipSignatureKind(signature, skLocal, encrypted) != skLocal) return;
    HeaderSize = kZipLocalHeaderSize;
  } else {
    HeaderSize = kZipCentralHeaderSize;
  }
}

std::string TCustomDozView::ReadZipNameAndExtra(TStream32& stream, uint16_t nameLength,
                                                uint16_t extraLength, bool encrypted, uint8_t kind) {
  std::string raw(nameLength, '\0');
  const int32_t n = nameLength > 0 ? stream.Read(raw.data(), nameLength) : 0;
  raw.resize(static_cast<size_t>(std::max(n, 0)));
  if (encrypted) DecryptHeaderBlock(reinterpret_cast<uint8_t*>(raw.data()), raw.size());
  LongFileName.clear();
  ReadExtraField(stream, extraLength, false, kind);
  return raw;
}

void TCustomDozView::SetZipVolumeOfEntry(uint16_t disk) {
  if (FArcType == atZipDS) {
    char label[32];
    std::snprintf(label, sizeof label, "PKBACK# %.3d", disk + 1);
    CurrentVolumeName = label;
  } else if (FArcType == atZipMV) {
    VolumeNumber = disk;
    int32_t number = disk;
    CurrentVolumeName = NextZipVolumeName(FArchiveFile, number, true, ReadLe16(EndRecord.data() + 4) + 1);
  }
}

void TCustomDozView::StepZipCentral(TStream32& stream) {
  uint8_t* h = FHeader.data();
  bool encrypted = false;
  if (GetZipSignatureKind(ReadLe32(h), skCentral, encrypted) != skCentral)
    return EndsZipDirectory(ReadLe32(h)) ? StopWalk() : ReportDamage();
  if (encrypted && !DecryptZipHeader(h, FHeader.size(), skCentral)) return ReportDamage();
  const TZipCentralHeader central = TZipCentralHeader::Read(h);
  const bool singleFile = !IsZipSetArcType(FArcType);
  if (singleFile && CentralRecordRunsPast(ArchiveOffset, central, ArchiveSize)) return ReportDamage();
  ZipSizes = {central.UnpackedSize, central.PackedSize, central.LocalHeaderOffset};
  stream.SetPosition(ArchiveOffset + kZipCentralHeaderSize);
  const std::string raw = ReadZipNameAndExtra(stream, central.NameLength, central.ExtraLength, encrypted, 1);
  CurrentFileName = OemToAnsiName(FArcType, h, raw, NamesAreAnsi, 0, UnicodePathFor(raw));
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  if (!IsZipSetArcType(FArcType) && FArcType != atZipExe && !HeaderTypeState.Contains(htLocal))
    DoError(CurrentFileName, "", CurrentVolumeName, E_HEADER_DAMAGED);
  ReadCommentAt(stream, central.CommentLength);
  HeaderPosition = ArchiveOffset + central.RecordLength();

  const TZipEntrySizes sizes = CompletedSizes(*this);
  const int64_t packed = sizes.Packed;
  EntryUnpackedSize = sizes.Unpacked;
  EntryMethod = central.Method;
  EntryEncrypted = (central.Flags & kZipFlagEncrypted) != 0;
  EntryPackedSize = EntryEncrypted && packed > 11 && EntryMethod != kAesMethod ? packed - kZipEncryptionHeaderSize
                                                                               : packed;
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, packed));
  EntryDate = ZipEntryDate(central.DosDateTime);
  EntryCRC = central.Crc32;
  EntryAttr = static_cast<uint16_t>(central.ExternalAttributes);
  EntryAttrEx = central.InternalAttributes;
  CurrentHeaderIsFolder = (central.ExternalAttributes & 0x10) != 0;
  // Only the level bits and the encryption bit name an option.
  EntryMethodName = (EntryAttr & 0x18) != 0 ? std::string() : MethodName(EntryMethod, central.Flags & 0x07);
  EntryVersionMadeBy = central.VersionMadeBy;
  EntryVersionNeeded = central.VersionNeeded;
  SetZipVolumeOfEntry(central.DiskNumber);
  const int64_t localOffset = sizes.LocalHeaderOffset + ZipOffsetAdjust;
  if (CurrentHeaderIsFolder || HasNoFilePart(CurrentFileName))
    CountFolder(localOffset);
  else
    CountFile(localOffset);
}

void TCustomDozView::StepZipLocal(TStream32& stream) {
  uint8_t* h = FHeader.data();
  bool encrypted = false;
  if (GetZipSignatureKind(ReadLe32(h), skLocal, encrypted) != skLocal)
    return GetZipSignatureKind(ReadLe32(h), skCentral, encrypted) == skCentral ? StopWalk() : ReportDamage();
  if (encrypted && !DecryptZipHeader(h, FHeader.size(), skLocal)) return ReportDamage();
  const TZipLocalHeader local = TZipLocalHeader::Read(h);
  ZipSizes = {local.UnpackedSize, local.PackedSize, 0};
  stream.SetPosition(ArchiveOffset + kZipLocalHeaderSize);
  // A name cut short is no entry's name.
  if (LocalFieldsCutShort(ArchiveOffset, local, ArchiveSize)) return ReportDamage();
  const std::string raw = ReadZipNameAndExtra(stream, local.NameLength, local.ExtraLength, encrypted, 0);
  CurrentFileName = OemToAnsiName(FArcType, nullptr, raw, NamesAreAnsi, local.Flags, UnicodePathFor(raw),
                                  ExtraFieldHost);
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  // An entry whose sizes follow its data and whose end cannot be found is
  // not listed, rather than listed empty.
  const std::optional<TWalkedEntry> entry =
      WalkLocalEntry(stream, ArchiveOffset, local, CompletedSizes(*this), CancelFlag);
  if (!entry) return ReportDamage();
  const int64_t packed = entry->Packed;
  StepTo(entry->Next);

  EntryUnpackedSize = entry->Unpacked;
  EntryMethod = local.Method;
  EntryEncrypted = (local.Flags & kZipFlagEncrypted) != 0;
  EntryPackedSize = EntryEncrypted && packed > 11 ? packed - kZipEncryptionHeaderSize : packed;
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, packed));
  EntryDate = ZipEntryDate(local.DosDateTime);
  EntryCRC = entry->Crc;
  EntryAttr = EntryAttrEx = 0;
  CurrentHeaderIsFolder = false;
  EntryMethodName = MethodName(EntryMethod, local.Flags & 0x07);
  EntryVersionMadeBy = EntryVersionNeeded = local.VersionNeeded;
  if (HasNoFilePart(CurrentFileName))
    CountFolder(ArchiveOffset);
  else
    CountFile(ArchiveOffset);
}

// ---------------------------------------------------------------------------
// TAR

void TCustomDozView::StepTar(TStream32& stream) {
  TTarEntry entry;
  int64_t position = ArchiveOffset;
  for (;;) {
    const TTarWalker::TStep step = FTarWalker.Next(stream, position, ArchiveSize, entry);
    if (step == TTarWalker::TStep::Damaged) return ReportDamage();
    if (step == TTarWalker::TStep::End) return StopWalk();
    const char type = entry.TypeFlag;
    if (IsTarFileType(type) || type == kTarTypeHardLink || type == '2' || IsTarFolderType(type)) break;
  }
  HeaderPosition = position;
  ArchiveOffset = entry.HeaderPos;
  // An entry whose data the file cuts short is listed, and the walk ends
  // with it.
  if (entry.DataCut) FListingDamaged = true;
  // A hard link is extracted as a copy of the file it names: it lists with
  // that file's size, as does a link to it.
  if (entry.TypeFlag == kTarTypeHardLink) {
    const auto target = FTarFileSizes.find(entry.RawLinkName);
    if (target != FTarFileSizes.end()) entry.Size = entry.RealSize = FTarFileSizes[entry.RawName] = target->second;
  } else if (!IsTarFolderType(entry.TypeFlag)) {
    FTarFileSizes[entry.RawName] = entry.RealSize;
  }
  CurrentFileName = StoredNameToAnsi(entry.RawName);
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  const bool folder = IsTarFolderType(entry.TypeFlag);
  // A sparse file lists with its real size, and what it stores as packed. A
  // folder holds no file data (an incremental archive's folder stores the
  // list of its files).
  EntryPackedSize = folder ? 0 : entry.Size;
  EntryUnpackedSize = folder ? 0 : entry.RealSize;
  EntryRatio = 0;
  EntryDate = ExactUnixTimeToDateTime(entry.Time);
  EntryCRC = entry.Checksum;
  EntryEncrypted = false;
  EntryMethod = 0;
  EntryMethodName = MethodName(0, 0);
  EntryAttr = EntryAttrEx = folder ? 0x10 : 0;
  EntryVersionMadeBy = EntryVersionNeeded = 0;
  if (folder)
    CountFolder(ArchiveOffset);
  else
    CountFile(ArchiveOffset);
}

// ---------------------------------------------------------------------------
// LHA and LZH

// An archive that starts with a zero byte has its first header 128 bytes on.
void TCustomDozView::StartLha(TStream32& stream) {
  ArchiveOffset = std::max<int64_t>(ArchiveOffset, 0);
  uint8_t first = 1;
  stream.SetPosition(ArchiveOffset);
  if (stream.Read(&first, 1) == 1 && first == 0) ArchiveOffset += 128;
  HeaderSize = kLzhFixedSize;
}

// A symbolic link lists as a file named by the link; the older "-lz?-"
// methods by their identifier.
std::string TCustomDozView::LzhMethodName(const TLzhEntry& entry) {
  if (entry.Method == TLzhMethod::Symlink) return "Symlink";
  if (entry.Header.Head[4] == 'z') return entry.Header.MethodId().substr(1, 3);
  return MethodName(entry.Header.Head[5], 0);
}

void TCustomDozView::StepLha(TStream32& stream) {
  if (FHeader[0] == 0) return StopWalk();
  TLzhEntry entry;
  const TLzhReadStatus status = ReadLzhHeader(stream, ArchiveOffset, FArcType, entry);
  if (status == TLzhReadStatus::Damaged) return ReportDamage();
  if (status != TLzhReadStatus::Ok) return StopWalk();
  StepTo(entry.NextOffset);
  CurrentFileName = entry.Name;
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  const TLzh& header = entry.Header;
  EntryUnpackedSize = header.UnpackedSize();
  EntryPackedSize = std::min<int64_t>(entry.DataSize, EntryUnpackedSize);
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, EntryPackedSize));
  // Unix seconds also hold dates before 1980.
  EntryDate = entry.UnixTime ? UnixTimeToDateTime(*entry.UnixTime) : DosDateToDateTime(entry.DosTime);
  EntryCRC = header.Crc;
  EntryEncrypted = false;
  EntryMethod = header.Head[5];
  CurrentHeaderIsFolder = entry.Method == TLzhMethod::Directory;
  EntryMethodName = LzhMethodName(entry);
  // A link's entry carries the folder attribute; it lists as a file.
  EntryAttr = entry.Method == TLzhMethod::Symlink ? header.Attributes() & ~kLzhDirAttribute : header.Attributes();
  EntryAttrEx = 32;
  EntryVersionMadeBy = EntryVersionNeeded = 0;
  if (CurrentHeaderIsFolder)
    ListUncountedFolder(ArchiveOffset);
  else
    CountFile(ArchiveOffset);
}
