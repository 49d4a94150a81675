// The lister's walk of ARJ archives: the main header, then one local header
// after another up to the end header, read by the extractor's header reader.
// An entry that goes on in the next volume is followed there and listed once
// with the sizes of all its parts; the walk then goes on in that volume, as it
// does at the end of a volume whose main header says that the set goes on.
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozDozView.h"
#include "Exe/Archive/Engine/dozUnArj.h"

namespace {

constexpr uint8_t kArjFolderType = 3;
constexpr int32_t kArjIdSize = 4;

// arj names the volumes after the first x.a01, x.a02 ...
bool IsNamedAsLaterArjVolume(const std::string& fileName) {
  const std::string ext = LowerCaseText(ExtractExt(fileName));
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return ext.size() == 4 && ext[1] == 'a' && digit(ext[2]) && digit(ext[3]);
}

// The stream holds the bytes and reads from their start.
void FillFromStart(TMemoryStream32& stream, const std::string& bytes) {
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
}

}  // namespace

void TCustomDozView::StartArj(TStream32& stream) {
  TArjHeader main;
  if (ReadArjHeader(stream, ArchiveOffset, main) != TArjHeaderRead::Ok) {
    DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
    return;
  }
  FArjMultiVolume = FArjSetGoesOn = (main.Flags & TArjHeader::kContinuesNext) != 0;
  // The last volume of a set says so only in its first entry's header (an
  // entry continued from the volume before) or, cut between two whole files,
  // in its name alone.
  FVolumeOfASet = FArjMultiVolume || IsNamedAsLaterArjVolume(FArchiveFile);
  TMemoryStream32 comment;
  FillFromStart(comment, main.Comment);
  FComment.LoadFrom(FArchiveFile, comment, comment.Size());
  ArchiveOffset = main.DataStart;
  HeaderSize = kArjIdSize;
  CheckNextArjHeader(stream, ArchiveOffset);
}

void TCustomDozView::StepArj(std::unique_ptr<TStream32>& stream) {
  TArjHeader header;
  const TArjHeaderRead read = ReadArjHeader(*stream, ArchiveOffset, header);
  if (read == TArjHeaderRead::End) return StopWalk();
  if (read == TArjHeaderRead::Bad) {
    DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
    return StopWalk();
  }
  StepTo(header.DataStart + header.PackedSize);
  if ((header.Flags & TArjHeader::kContinuedFromPrevious) != 0) FVolumeOfASet = true;
  // The rest of an entry begun in an earlier volume was listed there.
  if (FArjMultiVolume && (header.Flags & TArjHeader::kContinuedFromPrevious) != 0) return GoOnAtArjVolumeEnd(stream);
  SpanPackedSize = header.PackedSize;
  SpanUnpackedSize = header.UnpackedSize;
  while ((header.Flags & TArjHeader::kContinuesNext) != 0) {
    // The part in this volume is followed by the volume's end header: a
    // volume cut short or damaged there ends the walk with this entry.
    if (CheckNextArjHeader(*stream, header.DataStart + header.PackedSize) == TArjHeaderRead::Bad) {
      StopWalk();
      break;
    }
    if (!FollowArjEntry(stream, header)) {
      SetCancel(true);
      return StopWalk();
    }
    SpanPackedSize += header.PackedSize;
    SpanUnpackedSize += header.UnpackedSize;
    StepTo(header.DataStart + header.PackedSize);
  }
  CurrentFileName = ArjEntryName(header, FArcType, NamesAreAnsi);
  TMemoryStream32 comment;
  FillFromStart(comment, header.Comment);
  ReadCommentAt(comment, comment.Size());
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  EntryPackedSize = SpanPackedSize;
  EntryUnpackedSize = SpanUnpackedSize;
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, EntryPackedSize));
  EntryDate = ExactOrDosDateTime(header.UnixTime, header.DosDate);
  EntryCRC = header.Crc32;
  EntryEncrypted = (header.Flags & TArjHeader::kGarbled) != 0;
  EntryMethod = header.Method;
  CurrentHeaderIsFolder = header.FileType == kArjFolderType;
  EntryMethodName = MethodName(EntryMethod, 0);
  EntryAttr = EntryAttrEx = ArjEntryAttributes(header);
  EntryVersionMadeBy = header.Version;
  EntryVersionNeeded = header.MinVersion;
  if (CurrentHeaderIsFolder)
    ListUncountedFolder(ArchiveOffset);
  else
    CountFile(ArchiveOffset);
  GoOnAtArjVolumeEnd(stream);
}

// arj also ends a volume between two whole files, its main header saying that
// the set goes on: at that volume's end header the walk goes on in the next.
void TCustomDozView::GoOnAtArjVolumeEnd(std::unique_ptr<TStream32>& stream) {
  if (CheckNextArjHeader(*stream, HeaderPosition) != TArjHeaderRead::End || !FArjSetGoesOn || FListingDamaged) return;
  int64_t first = 0;
  if (!OpenNextArjVolume(stream, first)) {
    SetCancel(true);
    return StopWalk();
  }
  StepTo(first);
}

TArjHeaderRead TCustomDozView::CheckNextArjHeader(TStream32& stream, int64_t position) {
  TArjHeader next;
  const TArjHeaderRead read = ReadArjHeader(stream, position, next);
  if (read == TArjHeaderRead::Bad) FListingDamaged = true;
  return read;
}

// Opens the volume after the current one and reads the part of the entry
// that it starts with into Header; the walk then reads that volume.
bool TCustomDozView::FollowArjEntry(std::unique_ptr<TStream32>& stream, TArjHeader& header) {
  int64_t first = 0;
  if (!OpenNextArjVolume(stream, first)) return false;
  if (ReadArjHeader(*stream, first, header) != TArjHeaderRead::Ok) {
    DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
    return false;
  }
  return true;
}

// Opens the volume after the current one in its place; First is where the
// entries after its main header begin.
bool TCustomDozView::OpenNextArjVolume(std::unique_ptr<TStream32>& stream, int64_t& first) {
  std::string name = CurrentVolumeName;
  std::unique_ptr<TStream32> next;
  if (!OpenNextVolume(next, name) || !next) return false;
  TArjHeader main;
  if (ReadArjHeader(*next, 0, main) != TArjHeaderRead::Ok) {
    DoError(FArchiveFile, "", name, E_HEADER_DAMAGED);
    return false;
  }
  FArjSetGoesOn = (main.Flags & TArjHeader::kContinuesNext) != 0;
  first = main.DataStart;
  CurrentVolumeName = name;
  ArchiveSize = ScanEnd = next->Size();
  stream = std::move(next);
  return true;
}
