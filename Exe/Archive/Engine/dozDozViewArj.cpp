// The lister's walk of ARJ archives: the main header, then one local header
// after another up to the end header, read by the extractor's header reader.
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozDozView.h"
#include "Exe/Archive/Engine/dozUnArj.h"

namespace {

constexpr uint8_t kArjFolderType = 3;
constexpr int32_t kArjIdSize = 4;

}  // namespace

void TCustomDozView::StartArj(TStream32& stream) {
  TArjHeader main;
  if (ReadArjHeader(stream, ArchiveOffset, main) != TArjHeaderRead::Ok) {
    DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
    return;
  }
  FArjMultiVolume = (main.Flags & TArjHeader::kContinuesNext) != 0;
  ArchiveOffset = main.DataStart;
  HeaderSize = kArjIdSize;
}

void TCustomDozView::StepArj(TStream32& stream) {
  TArjHeader header;
  const TArjHeaderRead read = ReadArjHeader(stream, ArchiveOffset, header);
  if (read == TArjHeaderRead::End) return StopWalk();
  if (read == TArjHeaderRead::Bad) {
    DoError(FArchiveFile, "", CurrentVolumeName, E_HEADER_DAMAGED);
    return StopWalk();
  }
  HeaderPosition = header.DataStart + header.PackedSize;
  // The rest of an entry begun in an earlier volume was listed there.
  if (FArjMultiVolume && (header.Flags & TArjHeader::kContinuedFromPrevious) != 0) return;
  CurrentFileName = OemToAnsiName(FArcType, nullptr, header.Name, NamesAreAnsi);
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  SpanPackedSize = EntryPackedSize = header.PackedSize;
  SpanUnpackedSize = EntryUnpackedSize = header.UnpackedSize;
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, EntryPackedSize));
  EntryDate = DosDateToDateTime(header.DosDate);
  EntryCRC = header.Crc32;
  EntryEncrypted = (header.Flags & TArjHeader::kGarbled) != 0;
  EntryMethod = header.Method;
  CurrentHeaderIsFolder = header.FileType == kArjFolderType;
  EntryMethodName = MethodName(EntryMethod, 0);
  EntryAttr = EntryAttrEx = header.AccessMode;
  EntryVersionMadeBy = header.Version;
  EntryVersionNeeded = header.MinVersion;
  if (CurrentHeaderIsFolder)
    CountFolder(ArchiveOffset);
  else
    CountFile(ArchiveOffset);
}
