// The GZIP and Unix compress extractor.
#include "Exe/Archive/Engine/dozUnGZip.h"

#include <unistd.h>

#include <algorithm>
#include <functional>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozDelzw.h"
#include "Exe/Archive/Engine/dozInflate64.h"
#include "Exe/Archive/Engine/dozTar.h"
#include "Exe/Archive/Engine/dozUnTar.h"

namespace {

constexpr uint16_t kGZipMagic = 0x8B1F;
constexpr uint16_t kOldGZipMagic = 0x9E1F;
// Bit 1 of the flags: a CRC-16 of the header follows it in a GZIP member;
// the older 1F 9E form marked a part of a multi-part file with it.
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagEncrypted = 0x20;
constexpr uint8_t kExtraFlagAscii = 0x02;
constexpr int32_t kMultiPartRefused = 25265;
constexpr int32_t kEncryptedRefused = 25290;
constexpr uint32_t kArchiveAttribute = 0x20;

bool IsDeflateMagic(uint16_t magic) { return magic == kGZipMagic || magic == kOldGZipMagic; }

// The short names of a packed TAR: ".tgz" and ".taz" (as compress named a
// TAR it packed) both hold a file named ".tar". Left as it is, ".taz" would
// name the inner file after the archive itself, and extracting beside it
// would offer to replace the archive with its own contents.
bool IsPackedTarExtension(const std::string& lowerExt) { return lowerExt == ".tgz" || lowerExt == ".taz"; }

bool IsMultiPart(const TGZipHeader& header) {
  return header.Magic == kOldGZipMagic && (header.Flags & kFlagHeaderCrc) != 0;
}

// Why this extractor does not decode a member (a part of a multi-part file,
// an encrypted one, or one packed by a method of its own), or nothing.
std::optional<int32_t> RefusalOf(const TGZipHeader& header) {
  if (IsMultiPart(header)) return kMultiPartRefused;
  if ((header.Flags & kFlagEncrypted) != 0) return kEncryptedRefused;
  if (!IsDeflateMagic(header.Magic) && header.Magic != kCompressMagic) return E_UNSUPPORTED_METHOD;
  return std::nullopt;
}

// Reads up to and including a zero byte; keeps at most `keep` bytes.
bool ReadZeroTerminated(TStream32& stream, std::string* text, size_t keep) {
  uint8_t byte;
  while (stream.Read(&byte, 1) == 1) {
    if (byte == 0) return true;
    if (text != nullptr && text->size() < keep) *text += static_cast<char>(byte);
  }
  return false;
}

}  // namespace

TGZipHeader ReadGZipHeader(TStream32& stream) {
  TGZipHeader header;
  uint8_t fixed[10] = {};
  stream.SetPosition(0);
  const int32_t n = stream.Read(fixed, sizeof fixed);
  if (n < 2) return header;
  header.Magic = ReadLe16(fixed);
  if (!IsDeflateMagic(header.Magic)) {
    header.DataStart = 0;
    header.Complete = n >= 3;
    return header;
  }
  if (n < 10) return header;
  header.Flags = fixed[3];
  header.MTime = ReadLe32(fixed + 4);
  header.ExtraFlags = fixed[8];
  if (header.Flags & kFlagExtra) {
    uint8_t size[2];
    if (stream.Read(size, 2) != 2) return header;
    stream.SetPosition(stream.Position() + ReadLe16(size));
    if (stream.Position() > stream.Size()) return header;
  }
  header.HasName = (header.Flags & kFlagName) != 0;
  if (header.HasName && !ReadZeroTerminated(stream, &header.StoredName, kMaxGZipName)) return header;
  if ((header.Flags & kFlagComment) && !ReadZeroTerminated(stream, nullptr, 0)) return header;
  if (header.Magic == kGZipMagic && (header.Flags & kFlagHeaderCrc)) {
    uint8_t headerCrc[2];
    if (stream.Read(headerCrc, 2) != 2) return header;
  }
  header.DataStart = stream.Position();
  header.Complete = true;
  return header;
}

bool GZipHeaderHasTime(const TGZipHeader& header) { return IsDeflateMagic(header.Magic) && header.MTime != 0; }

std::string GZipEntryName(const TGZipHeader& header, const std::string& archiveFile) {
  std::string name;
  // An empty stored name names nothing: the file's own name is used then.
  if (header.HasName && !header.StoredName.empty() && IsDeflateMagic(header.Magic)) {
    name = StoredNameToAnsi(header.StoredName);
  } else {
    name = StoredFormOfLocalName(ExtractName(archiveFile));
    // Named after the GZIP file without its extension; ".tgz" and ".taz"
    // name the TAR file inside, by the rule below.
    if (IsDeflateMagic(header.Magic) && !IsPackedTarExtension(LowerCaseText(ExtractExt(name))))
      name = ChangeExt(name, "");
  }
  const std::string ext = LowerCaseText(ExtractExt(name));
  if (ext == ".z" || ext == ".gz" || ext == ".gzip") name = ChangeExt(name, "");
  else if (IsPackedTarExtension(ext)) name = ChangeExt(name, ".tar");
  const std::string file = ExtractName(ToForwardSlashes(name));
  if (file.find('.') == std::string::npos && file.size() >= 4 &&
      LowerCaseText(file.substr(file.size() - 4)) == "_tar")
    name[name.size() - 4] = '.';
  return NameApartFromWrapper(name, StoredFormOfLocalName(ExtractName(archiveFile)));
}

void TUnGZip::ExtractArchive(TStream32& archive) {
  const TGZipHeader header = ReadGZipHeader(archive);
  if (!header.Complete || !IsCompressSignature(header.Magic) || GetCancel()) return;
  std::string name = GZipEntryName(header, FArchiveFile);
  std::vector<std::string> fileSpec = FFileSpec;
  if (!IsEntryWanted(name, fileSpec, RecurseDirs, FExcludeSpec)) return;
  // The file gets this time to the second, as gzip gives it; the DOS form
  // (two-second steps) only where the run asks for a date of its own.
  const std::optional<std::time_t> fileTime =
      GZipHeaderHasTime(header) ? std::optional<std::time_t>(header.MTime) : FileModifiedTimeOf(FArchiveFile);
  const uint32_t dosDate = fileTime ? FileTimeToDosTime(*fileTime) : kDefaultPackedDosTime;
  uint8_t trailer[8] = {};
  if (ArchiveSize >= 8) {
    archive.SetPosition(ArchiveSize - 8);
    archive.Read(trailer, 8);
  }
  EntryUnpackedSize = IsDeflateMagic(header.Magic) ? ReadLe32(trailer + 4) : 0;
  EntryPackedSize = ArchiveSize;
  TotalPackedSize = ArchiveSize;
  TotalUnpackedSize = RemainingUnpacked = EntryUnpackedSize;
  BytesRemaining = ArchiveSize;
  MaxFileDate = dosDate;
  BuildOutputName(name);
  if (!OutputNameRefused && AskNestedTar(archive, header))
    UnpackNestedTar(archive, header);
  else
    ExtractMember(archive, header, dosDate, fileTime);
}

bool TUnGZip::AskNestedTar(TStream32& archive, const TGZipHeader& header) {
  const std::string start = PeekDecoded(archive, header, kTarBlockSize + 1);
  if (start.size() <= static_cast<size_t>(kTarBlockSize) ||
      !TarHeaderChecksumOk(reinterpret_cast<const uint8_t*>(start.data())))
    return false;
  if (!OnNestedTarFile) {
    DoError(CurrentFileName, "OnNestedTarFile", CurrentVolumeName, E_EVENT_NOT_ASSIGNED);
    return false;
  }
  bool doUnTar = false;
  OnNestedTarFile(*this, CurrentFileName, doUnTar);
  return doUnTar;
}

namespace {

// Decoding that writes nothing: each decoded piece goes to take, which stops
// the decoder by answering false. The CRC registers are left as they were.
class TDecodingWithoutOutput {
 public:
  explicit TDecodingWithoutOutput(const std::function<bool(const uint8_t*, int32_t)>& take) : FSaved(EngineContext().Crc) {
    IO.Read = [](TStream32& stream, uint8_t* buffer, int32_t n) { return stream.Read(buffer, n); };
    IO.Write = [take](TStream32*&, const uint8_t* buffer, int32_t n) { return take(buffer, n); };
  }
  ~TDecodingWithoutOutput() { EngineContext().Crc = FSaved; }
  TDecodingWithoutOutput(const TDecodingWithoutOutput&) = delete;
  TDecodingWithoutOutput& operator=(const TDecodingWithoutOutput&) = delete;

  // The GZIP members from the data start on; true when they decoded to their end.
  bool InflateMembers(TStream32& archive, const TGZipHeader& header, int64_t archiveSize,
                      TGzipMemberFields* members = nullptr) {
    archive.SetPosition(header.DataStart);
    TDecodeParams params;
    params.PackedSize = archiveSize - header.DataStart;
    return Inflate64Decode(archive, FNone, IO, kInflatePlain, params, members);
  }
  void DecodeCompress(TStream32& archive, int64_t archiveSize) {
    archive.SetPosition(0);
    DecodeLzw(archive, FNone, IO, archiveSize);
  }

  TCodecIO IO;

 private:
  TCrcRegisters FSaved;
  TStream32* FNone = nullptr;
};

constexpr int64_t kIsizeWrap = int64_t{1} << 32;

// Whether deflate can have packed size bytes into dataBytes: it needs at most
// about 9 bits a byte (fixed codes) plus 5 bytes a stored block and a few for
// the end.
bool DeflateMayPackInto(int64_t size, int64_t dataBytes) {
  return dataBytes <= size + size / 8 + 5 * (size / 16384 + 1) + 8;
}

}  // namespace

bool GZipTrailerFitsData(int64_t dataBytes, uint32_t crc, uint32_t isize) {
  // Deflate packs at most 1032 bytes into one.
  constexpr int64_t kMostRatio = 1032;
  const int64_t largest = dataBytes * kMostRatio + kMostRatio;
  if (isize > largest) return false;
  // ISIZE counts modulo 4 GiB: the largest size it can stand for. A trailer
  // of zeros (zero padding) stands only for an empty file.
  const int64_t size = crc == 0 && isize == 0 ? 0 : isize + (largest - isize) / kIsizeWrap * kIsizeWrap;
  return DeflateMayPackInto(size, dataBytes);
}

int64_t GZipSizeFromTrailer(int64_t dataBytes, uint32_t isize) {
  int64_t size = isize;
  while (!DeflateMayPackInto(size, dataBytes)) size += kIsizeWrap;
  return size;
}

std::optional<TGZipContents> DecodedGZipContents(TStream32& stream, const TGZipHeader& header, int64_t archiveSize) {
  TGZipContents contents;
  TGzipMemberFields members;
  TDecodingWithoutOutput decoding([&contents](const uint8_t*, int32_t n) {
    contents.Size += n;
    return true;
  });
  if (!decoding.InflateMembers(stream, header, archiveSize, &members)) return std::nullopt;
  contents.Crc = members.TrailerCrc;
  return contents;
}

std::string TUnGZip::PeekDecoded(TStream32& archive, const TGZipHeader& header, size_t count) {
  std::string decoded;
  if (RefusalOf(header)) return decoded;
  TDecodingWithoutOutput decoding([&](const uint8_t* buffer, int32_t n) {
    decoded.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    return decoded.size() < count;  // stops the decoder once enough is there
  });
  if (IsDeflateMagic(header.Magic))
    decoding.InflateMembers(archive, header, ArchiveSize);
  else if (header.Magic == kCompressMagic)
    decoding.DecodeCompress(archive, ArchiveSize);
  return decoded;
}

uint32_t TUnGZip::DecodeInto(TStream32& archive, const TGZipHeader& header, TStream32*& output) {
  TCrcRegisters& crc = EngineContext().Crc;
  crc.Crc32 = 0xFFFFFFFFu;
  const TCodecIO io = CodecIOFor(*this, 0);
  if (IsDeflateMagic(header.Magic)) {
    if (header.ExtraFlags & kExtraFlagAscii) AsciiTranslation = false;
    TGzipMemberFields members;
    uint8_t trailer[4] = {};
    archive.SetPosition(ArchiveSize - 8);
    archive.Read(trailer, 4);
    members.TrailerCrc = ReadLe32(trailer);
    archive.SetPosition(header.DataStart);
    TDecodeParams params;
    params.PackedSize = params.UnpackedSize = ArchiveSize - header.DataStart;
    params.RunTotal = TotalUnpackedSize;
    const bool decoded = Inflate64Decode(archive, output, io, kInflatePlain, params, &members);
    return decoded && !members.TrailerMismatch ? members.TrailerCrc : FailingCrc();
  }
  if (header.Magic == kCompressMagic) {
    archive.SetPosition(0);
    const bool decoded = DecodeLzw(archive, output, io, ArchiveSize);
    return decoded ? ~crc.Crc32 : FailingCrc();
  }
  return FailingCrc();
}

void TUnGZip::ExtractMember(TStream32& archive, const TGZipHeader& header, uint32_t dosDate,
                            std::optional<std::time_t> fileTime) {
  EntryAttr = kArchiveAttribute;
  if (const std::optional<int32_t> refusal = RefusalOf(header)) return RefuseMember(*refusal);
  DecodeFileEntry(EntryUnpackedSize, kArchiveAttribute, dosDate,
                  [&](TStream32*& output) { return DecodeInto(archive, header, output); }, fileTime);
}

// A member that is not decoded is named once, with the reason; no output is
// begun for it, so it is not also called a damaged file.
void TUnGZip::RefuseMember(int32_t reason) {
  DoError(CurrentFileName, "", CurrentVolumeName, reason);
  MarkEntryFailed();
  CountFailedEntry();
  SkipEntry(EntryUnpackedSize);
}

// The TAR inside goes to a temporary file beside the output (or in the
// temporary folder for a test run), is unpacked from there and removed.
void TUnGZip::UnpackNestedTar(TStream32& archive, const TGZipHeader& header) {
  const std::string outputName = CurrentFileName;
  const std::string folder = WritingMode() ? ExtractPath(outputName) : GetTempDir();
  ForceDirs(folder);
  std::string tarFile;
  const int handle = CreateTempFileIn(folder, tarFile);
  if (handle < 0) {
    DoError(folder, "", CurrentVolumeName, E_CANNOT_OPEN);
    return;
  }
  ::close(handle);
  const uint8_t mode = OutputTarget;
  OutputTarget = emExtractMode;
  bool intact = false;
  {
    auto* file = new TFileStream32(tarFile, fmOpenWrite);
    TStream32* output = file;
    uint32_t expected = 0;
    try {
      expected = DecodeInto(archive, header, output);
    } catch (...) {
      expected = FailingCrc();
    }
    delete output;
    intact = !GetCancel() && (EngineContext().Crc.Crc32 ^ 0xFFFFFFFFu) == expected;
  }
  OutputTarget = mode;
  if (!intact) {
    DoError(outputName, "", CurrentVolumeName, E_DAMAGED_FILE);
    CountFailedEntry();
    ::unlink(tarFile.c_str());
    return;
  }
  const int32_t processed = RunTarStep(tarFile);
  FileCount = processed;
  // Nothing was taken from it: the TAR itself is what the run leaves, unless
  // a file of that name is already there.
  if (processed == 0 && WritingMode() && !FileExists(outputName) && !DirectoryExists(outputName))
    MoveFileRaw(tarFile, outputName);
  ::unlink(tarFile.c_str());
  if (processed > 0 && OnChangeArchive) OnChangeArchive(*this, outputName, atTar);
}

int32_t TUnGZip::RunTarStep(const std::string& tarFile) {
  TUnTar untar;
  untar.SetArchiveFile(tarFile);
  untar.SetArcType(atTar);
  untar.UseStoredDirs = UseStoredDirs;
  untar.CreateStoredDirs = CreateStoredDirs;
  untar.SetExtractDir(FExtractDir);
  // The GZIP file's own name selects all of the TAR inside.
  std::vector<std::string> patterns = FFileSpec;
  if (patterns.empty() || CompareStrNoCase(patterns.front(), StoredName) == 0) patterns = {"*.*"};
  untar.SetFileList(patterns);
  untar.SetExcludeSpec(FExcludeSpec);
  untar.RecurseDirs = RecurseDirs;
  untar.ConfirmOverwrites = ConfirmOverwrites;
  untar.OverwriteMode = OverwriteMode;
  untar.SetTempDirSource([this] { return GetTempDir(); });
  untar.OnProgress = OnProgress;
  untar.OnBegin = OnBegin;
  untar.OnUnBaseFileExists = OnUnBaseFileExists;
  untar.OnEnd = OnEnd;
  untar.OnError = OnError;
  const int32_t processed = WritingMode() ? untar.Extract() : untar.Test();
  if (untar.FailedEntries() > 0) MarkEntryFailed();
  return processed;
}
