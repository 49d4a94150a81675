// The lister's one-step walks: a GZIP (or older compress-family) file and a
// bzip2 file each hold one file whose fields come from the wrapper; a UUE or
// Base64 mail file names its files in begin lines or MIME headers.
#include <algorithm>

#include "Exe/Archive/Engine/dozDozView.h"
#include "Exe/Archive/Engine/dozFileIo.h"
#include "Exe/Archive/Engine/dozUnGZip.h"
#include "Exe/Archive/Engine/dozUUDecode.h"

namespace {

constexpr uint16_t kGZipMagic = 0x8B1F;
constexpr uint16_t kOldGZipMagic = 0x9E1F;
constexpr uint16_t kCompressMagic = 0x9D1F;
constexpr uint16_t kLzhMagic = 0xA01F;
constexpr uint16_t kPackMagic = 0x1E1F;
constexpr uint8_t kGZipFlagExtra = 0x04;
constexpr uint8_t kGZipFlagEncrypted = 0x20;
constexpr int32_t kWrapperHeaderSize = 10;
constexpr int64_t kBz2DataOffset = 11;

bool IsListedGZipMagic(uint16_t magic) {
  return magic == kGZipMagic || magic == kOldGZipMagic || magic == kCompressMagic || magic == kLzhMagic ||
         magic == kPackMagic;
}

// The archive file's attributes as the wrapper's entry shows them.
uint16_t WrapperFileAttributes(const std::string& archiveFile) {
  uint32_t attributes = 0;
  FileExistsAttr(archiveFile, attributes);
  return attributes == 0x80 ? 0 : static_cast<uint16_t>(attributes);
}

// A bzip2 file's entry name: the file name without ".bz2", ".bzip" or
// ".bzip2"; ".tbz" and ".tbz2" become ".tar".
std::string Bz2EntryName(const std::string& archiveFile) {
  const std::string name = StoredFormOfLocalName(ExtractName(archiveFile));
  const std::string ext = LowerCaseText(ExtractExt(name));
  if (ext == ".bz2" || ext == ".bzip" || ext == ".bzip2") return ChangeExt(name, "");
  if (ext == ".tbz" || ext == ".tbz2") return ChangeExt(name, ".tar");
  return NameApartFromWrapper(name, name);
}

}  // namespace

void TCustomDozView::StepGZip(TStream32& stream) {
  StopWalk();
  const uint16_t magic = ReadLe16(FHeader.data());
  if (!IsListedGZipMagic(magic)) return;
  const bool deflate = magic == kGZipMagic || magic == kOldGZipMagic;
  const TGZipHeader header = ReadGZipHeader(stream);
  if (!header.Complete) return ReportDamage();
  uint16_t extraLength = 0;
  if (deflate && (header.Flags & kGZipFlagExtra) != 0) {
    uint8_t size[2] = {};
    stream.SetPosition(kWrapperHeaderSize);
    if (stream.Read(size, 2) == 2) extraLength = ReadLe16(size);
  }
  EntryCRC = 0;
  EntryEncrypted = false;
  EntryPackedSize = EntryUnpackedSize = std::max<int64_t>(ArchiveSize - kWrapperHeaderSize, 0);
  // Listed with the date the file gets when extracted.
  EntryDate = GZipHeaderHasTime(header) ? UnixTimeToDateTime(header.MTime) : DosDateToDateTime(FileAgeOf(FArchiveFile));
  CurrentFileName = GZipEntryName(header, FArchiveFile);
  if (deflate && ArchiveSize >= 8) {
    uint8_t trailer[8] = {};
    stream.SetPosition(ArchiveSize - 8);
    stream.Read(trailer, 8);
    EntryCRC = ReadLe32(trailer);
    EntryUnpackedSize = ReadLe32(trailer + 4);
    EntryEncrypted = (header.Flags & kGZipFlagEncrypted) != 0;
    EntryPackedSize = ArchiveSize - 8 - extraLength;
    // Bytes after the member (zero padding) or more members: the file's end
    // holds no trailer of the whole, and only decoding tells the size.
    const int64_t dataBytes = ArchiveSize - 8 - header.DataStart;
    const uint32_t isize = static_cast<uint32_t>(EntryUnpackedSize);
    const std::optional<TGZipContents> decoded = GZipTrailerFitsData(dataBytes, EntryCRC, isize)
                                                     ? std::nullopt
                                                     : DecodedGZipContents(stream, header, ArchiveSize);
    EntryUnpackedSize = decoded ? decoded->Size : GZipSizeFromTrailer(dataBytes, isize);
    if (decoded) EntryCRC = decoded->Crc;
  }
  ++FileCount;
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  if (!OnRead) return;
  EntryAttr = WrapperFileAttributes(FArchiveFile);
  EntryMethod = FHeader[2];
  CurrentHeaderMagic = magic;
  EntryMethodName = MethodName(EntryMethod, FHeader[3]);
  TotalPackedSize += EntryPackedSize;
  TotalUnpackedSize += EntryUnpackedSize;
  EntryRatio = static_cast<uint8_t>(CalcRatio(EntryUnpackedSize, EntryPackedSize));
  FireRead(FileCount, ArchiveOffset);
}

void TCustomDozView::StepBz2() {
  StopWalk();
  CurrentFileName = Bz2EntryName(FArchiveFile);
  FileCount = 1;
  EntryDate = DosDateToDateTime(FileAgeOf(FArchiveFile));
  EntryPackedSize = EntryUnpackedSize = std::max<int64_t>(ArchiveSize - kWrapperHeaderSize, 0);
  EntryCRC = 0;
  EntryRatio = 0;
  EntryMethod = static_cast<uint16_t>(FHeader[3] - '0');
  EntryAttr = EntryAttrEx = WrapperFileAttributes(FArchiveFile);
  if (OnReadFile) OnReadFile(*this, CurrentFileName);
  EmitEntry(kBz2DataOffset);
}

// One entry for every file the text holds. An entry's bytes run from its
// header line to the next one's (the first from the text's start, the last
// to its end), so that the entries' sizes add up to the file's.
void TCustomDozView::ListMailEncoded(TStream32& stream) {
  HeaderSize = 0;
  HeaderPosition = ArchiveSize;
  stream.SetPosition(0);
  const std::vector<TEncodedFile> files = FindEncodedFiles(stream, kMailScanSize);
  for (size_t i = 0; i < files.size() && !GetCancel(); ++i) {
    const int64_t start = i == 0 ? 0 : files[i].Offset;
    const int64_t end = i + 1 < files.size() ? files[i + 1].Offset : ArchiveSize;
    CurrentFileName = StoredNameToAnsi(files[i].Name);
    if (OnReadFile) OnReadFile(*this, CurrentFileName);
    if (!OnRead) continue;
    ++FileCount;
    EntryDate = DosDateToDateTime(FileAgeOf(FArchiveFile));
    EntryPackedSize = EntryUnpackedSize = end - start;
    TotalPackedSize += EntryPackedSize;
    TotalUnpackedSize += EntryUnpackedSize;
    EntryRatio = 0;
    EntryCRC = 0;
    EntryEncrypted = false;
    EntryMethod = 0;
    EntryMethodName.clear();
    EntryAttr = EntryAttrEx = 0x20;
    EntryVersionMadeBy = EntryVersionNeeded = 0;
    FireRead(FileCount, start);
  }
}
