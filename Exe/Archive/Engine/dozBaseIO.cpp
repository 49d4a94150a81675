// Block I/O of the engine base: reads with decryption, writes with
// decryption or encryption, line-end translation and CRC, stored-entry copies,
// progress, dates, ZIP extra fields, protected folders and name tests.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozDeflateLibs.h"
#include "Platform/FileSystem.h"

namespace {

constexpr int32_t kStoredPiece = 32768;
constexpr uint32_t kWide = 0xFFFFFFFFu;

// The CRC-16 of the LZH family (reflected polynomial 0xA001) eight bytes at a
// time: Entries[k][b] is the register after byte b and k zero bytes.
struct TCrc16Table {
  static constexpr int kSlices = 8;
  uint16_t Entries[kSlices][256];
  constexpr TCrc16Table() : Entries{} {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
      Entries[0][i] = static_cast<uint16_t>(crc);
    }
    for (int k = 1; k < kSlices; ++k)
      for (uint32_t i = 0; i < 256; ++i)
        Entries[k][i] = static_cast<uint16_t>((Entries[k - 1][i] >> 8) ^ Entries[0][Entries[k - 1][i] & 0xFF]);
  }
};
constexpr TCrc16Table kCrc16Table;

bool ZipOrBh(TArcType type) { return IsZipArcType(type) || IsBhArcType(type); }

// Completes one 32-bit field from the next 8 bytes of a Zip64 block (at `at`
// of its `size` bytes) when it is wide. Answers false when the block has no
// room left for it.
bool TakeZip64Field(const uint8_t* block, size_t size, size_t& at, uint32_t& field, uint16_t& high) {
  if (field != kWide) return true;
  if (at + 8 > size) return false;
  const uint64_t value = ReadLe64(block + at);
  at += 8;
  field = static_cast<uint32_t>(value);
  high = static_cast<uint16_t>(value >> 32);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CRC

uint32_t UpdateCrc32(uint32_t reg, const uint8_t* data, size_t length) {
  // The libraries work on the inverted register.
  return ~DeflateLibs::Crc32(~reg, data, length);
}

uint16_t UpdateCrc16(uint16_t reg, const uint8_t* data, size_t length) {
  const auto& t = kCrc16Table.Entries;
  for (; length >= 8; data += 8, length -= 8) {
    const uint32_t low = reg ^ (data[0] | (uint32_t{data[1]} << 8));
    reg = static_cast<uint16_t>(t[7][low & 0xFF] ^ t[6][low >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
                                t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
  }
  for (size_t i = 0; i < length; ++i) reg = static_cast<uint16_t>(t[0][(reg ^ data[i]) & 0xFF] ^ (reg >> 8));
  return reg;
}

void UpdateCrc(uint8_t crcWidth, const uint8_t* data, size_t length) {
  TCrcRegisters& registers = EngineContext().Crc;
  if (crcWidth == 16)
    registers.Crc16 = UpdateCrc16(registers.Crc16, data, length);
  else if (crcWidth == 32)
    registers.Crc32 = UpdateCrc32(registers.Crc32, data, length);
}

// ---------------------------------------------------------------------------
// Reading

int32_t TZipCommon::ReadAndDecrypt(TStream32& stream, uint8_t* buffer, bool decrypt,
                                   uint8_t crcWidth, int32_t count, uint8_t /*spare*/) {
  if (count <= 0) return 0;
  int32_t n = 0;
  try {
    n = stream.Read(buffer, count);
  } catch (const EReadError&) {
    n = 0;
  }
  if (n < 0) n = 0;
  DecryptBlock(decrypt, buffer, n);
  UpdateCrc(crcWidth, buffer, static_cast<size_t>(n));
  return n;
}

void TZipCommon::DecryptBlock(bool decrypt, uint8_t* buffer, int32_t count) {
  if (!decrypt || count <= 0) return;
  const bool arc = FArcType == atArc || FArcType == atArcExe;
  if (IsArjArcType(FArcType) || arc) {
    // Keyed, like ZIP passwords, with the bytes archives made on Korean
    // systems used. ARC archivers take the password in capitals.
    const std::string keyed = KeyedPasswordBytes(FPassword);
    const std::string key = arc ? UpperCaseText(keyed) : keyed;
    if (key.empty()) return;
    for (int32_t i = 0; i < count; ++i) {
      if (ArjPasswordPos < 1 || ArjPasswordPos > key.size()) ArjPasswordPos = 1;
      buffer[i] ^= static_cast<uint8_t>(key[ArjPasswordPos - 1]);
      ArjPasswordPos = ArjPasswordPos >= key.size() ? 1 : ArjPasswordPos + 1;
    }
  } else if (ZipOrBh(FArcType)) {
    DecipherBuffer(TKeySetKind::Data, buffer, static_cast<size_t>(count));
  }
}

// ---------------------------------------------------------------------------
// Writing

int32_t TZipCommon::DecryptAndWrite(TStream32*& stream, uint8_t* buffer, bool encrypted,
                                    uint8_t crcWidth, int32_t count, uint8_t mode) {
  if (encrypted && mode == 1 && ZipOrBh(FArcType) && FEncryptionMethod == emZip_V2 && count > 0)
    DecipherBuffer(TKeySetKind::Data, buffer, static_cast<size_t>(count));
  return WriteOutput(stream, buffer, crcWidth, count, mode);
}

int32_t TZipCommon::EncryptAndWrite(TStream32*& stream, uint8_t* buffer, bool encrypt,
                                    uint8_t crcWidth, int32_t count, uint8_t mode) {
  if (encrypt && mode == 1 && ZipOrBh(FArcType) && FEncryptionMethod == emZip_V2 && count > 0)
    EncipherBuffer(TKeySetKind::Data, buffer, static_cast<size_t>(count));
  return WriteOutput(stream, buffer, crcWidth, count, mode);
}

// Writes to one target; answers the bytes written (errno tells why when short).
int32_t TZipCommon::WriteRaw(TStream32* stream, const uint8_t* buffer, int32_t count) {
  if (stream == nullptr) {
    errno = EBADF;
    return 0;
  }
  errno = 0;
  try {
    const int32_t n = stream->Write(buffer, count);
    return n < 0 ? 0 : n;
  } catch (const EStreamError& e) {
    errno = e.Errno();
    return 0;
  }
}

// Writes with every bare LF as CR LF. `written` counts the bytes that reached
// the target; answers the bytes that should have. A CR at the end of one block
// pairs with an LF at the start of the next block to the same target.
int32_t TZipCommon::WriteTranslated(TStream32& target, const uint8_t* buffer, int32_t count,
                                    int32_t& written) {
  const bool afterCr = FTranslateTarget == &target && FTranslateEndedWithCr;
  FTranslateTarget = &target;
  FTranslateEndedWithCr = count > 0 && buffer[count - 1] == '\r';
  static constexpr uint8_t kCrLf[2] = {'\r', '\n'};
  int32_t expected = 0;
  written = 0;
  int32_t runStart = 0;
  auto flushRun = [&](int32_t end) {
    const int32_t length = end - runStart;
    if (length <= 0) return true;
    expected += length;
    const int32_t n = WriteRaw(&target, buffer + runStart, length);
    written += n;
    return n == length;
  };
  for (int32_t i = 0; i < count; ++i) {
    const bool crBefore = i > 0 ? buffer[i - 1] == '\r' : afterCr;
    if (buffer[i] != '\n' || crBefore) continue;
    if (!flushRun(i)) return expected;
    expected += 2;
    const int32_t n = WriteRaw(&target, kCrLf, 2);
    written += n;
    if (n != 2) return expected;
    runStart = i + 1;
  }
  flushRun(count);
  return expected;
}

int32_t TZipCommon::WriteOutput(TStream32* stream, const uint8_t* buffer, uint8_t crcWidth,
                                int32_t count, uint8_t mode) {
  if (count <= 0) return 0;
  TStream32* target = nullptr;
  switch (OutputTarget) {
    case otStream:
    case otStreamToo: target = stream; break;
    case 1:
    case 2:
    case 3: target = AlternateOutputs[OutputTarget - 1]; break;
    default: break;
  }
  int32_t written = 0;
  int32_t expected = count;
  int error = 0;  // errno of a failed write; other targets leave it 0
  if (target != nullptr || OutputTarget <= otAlternate3 || OutputTarget == otStreamToo) {
    if (AsciiTranslation && target != nullptr)
      expected = WriteTranslated(*target, buffer, count, written);
    else
      written = WriteRaw(target, buffer, count);
    error = errno;
  } else if (OutputTarget == otMemory) {
    // No buffer, no end or an end before the write pointer: no room.
    const bool usable = OutputBuffer != nullptr && OutputBufferEnd != nullptr && OutputBufferEnd > OutputBuffer;
    const int32_t room = usable ? static_cast<int32_t>(std::min<ptrdiff_t>(OutputBufferEnd - OutputBuffer, count)) : 0;
    if (room > 0) {
      std::memcpy(OutputBuffer, buffer, static_cast<size_t>(room));
      OutputBuffer += room;
    }
    written = room;
  } else if (OutputTarget == otTest || OutputTarget == otTestToo) {
    written = count;
  } else {
    return 0;
  }
  if (written < expected) {
    ReportShortWrite(error);
    return written;
  }
  if (mode == 1) UpdateCrc(crcWidth, buffer, static_cast<size_t>(count));
  return written;
}

void TZipCommon::ReportShortWrite(int error) {
  if (Platform::IsDiskFull(error)) {
    FileCount = 0;
    RaiseError(FArchiveFile, CurrentFileName, "0", E_DISK_FULL);
  } else {
    FileCount = std::max(FileCount - 1, 0);
    DoError(CurrentFileName, "", FArchiveFile, E_WRITE_ERROR);
  }
}

void TZipCommon::RaiseWriteError() { RaiseError(CurrentFileName, "", "0", E_WRITE_ERROR); }

int64_t TZipCommon::CopyStored(TStream32& stream, TStream32*& outStream, uint16_t entryFlags,
                               int64_t entryUnpackedSize, uint8_t crcWidth) {
  const bool encrypted = (entryFlags & 1) != 0;
  auto* archiveFile = dynamic_cast<THandleStream32*>(&stream);
  if (archiveFile != nullptr && !encrypted && crcWidth == 0 && !AsciiTranslation) {
    if (OutputIsFile() && outStream != nullptr) return CopyStoredInKernel(*archiveFile, outStream, entryUnpackedSize);
    if (OutputTarget == otTest || OutputTarget == otTestToo)
      return CopyStoredInKernel(*archiveFile, nullptr, entryUnpackedSize);
  }
  int64_t remaining = EntryPackedRemaining;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(remaining, 0), kStoredPiece)));
  const bool decryptOnRead = encrypted && IsArjArcType(FArcType);
  const bool decryptOnWrite = encrypted && ZipOrBh(FArcType);
  while (remaining > 0) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(remaining, kStoredPiece));
    const int32_t n = ReadProc(stream, buffer.data(), decryptOnRead, 0, piece, 0);
    if (n <= 0) break;
    remaining -= n;
    BytesRemaining -= n;
    WriteProc(outStream, buffer.data(), decryptOnWrite, crcWidth, n, 1);
    PumpMessages();
    if (entryUnpackedSize > remaining)
      CalcProgress(TotalPackedSize, entryUnpackedSize, entryUnpackedSize - remaining);
    if (GetCancel()) break;
  }
  return remaining;
}

int64_t TZipCommon::CopyStoredInKernel(THandleStream32& stream, TStream32* outStream, int64_t entryUnpackedSize) {
  int64_t remaining = EntryPackedRemaining;
  // A cut archive ends the copy where the file ends.
  int64_t available = stream.Size() - stream.Position();
  while (remaining > 0 && available > 0) {
    const int64_t piece = std::min({remaining, available, THandleStream32::kDirectCopyPiece});
    const int64_t n = outStream != nullptr ? CopyPieceToFile(stream, *outStream, piece) : stream.ReadThrough(piece);
    // A failed write is reported once; the entry's data is done with.
    if (n < 0) return 0;
    if (n == 0) break;
    remaining -= n;
    available -= n;
    BytesRemaining -= n;
    PumpMessages();
    if (entryUnpackedSize > remaining)
      CalcProgress(TotalPackedSize, entryUnpackedSize, entryUnpackedSize - remaining);
    if (GetCancel() || n < piece) break;
  }
  return remaining;
}

int64_t TZipCommon::CopyPieceToFile(TStream32& stream, TStream32& outStream, int64_t count) {
  try {
    return outStream.CopyFrom(stream, count);
  } catch (const EWriteError& e) {
    ReportShortWrite(e.Errno());
    return -1;
  } catch (const EReadError&) {
    // The archive ended early: what is left of the entry stays uncopied.
    return 0;
  }
}

bool TZipCommon::CloseOutput(TStream32*& stream) {
  if (OutputIsFile()) {
    try {
      delete stream;
      stream = nullptr;
      return true;
    } catch (...) {
      stream = nullptr;
      return false;
    }
  }
  return OutputTarget >= 1 && OutputTarget <= otMemory;
}

// ---------------------------------------------------------------------------
// Progress

void TZipCommon::CalcProgress(int64_t archiveTotal, int64_t fileTotal, int64_t fileDone) {
  try {
    ProgressByFile = Percent(fileTotal, fileDone);
    ProgressByArchive = Percent(archiveTotal, archiveTotal - BytesRemaining);
    if (ProgressProc) ProgressProc(ProgressByFile, ProgressByArchive);
  } catch (...) {
    // A failing progress handler must not end the run.
  }
}

void TZipCommon::ReportProgress(uint8_t byFile, uint8_t byArchive) {
  PumpMessages();
  if (OnProgress) OnProgress(*this, byFile, byArchive);
}

void TZipCommon::ReportStreamProgress(TStream32& stream) {
  if (OnProgress) CalcProgress(TotalUnpackedSize, EntryUnpackedSize, stream.Position());
}

void TZipCommon::DoTmpFileProgress(TStream32& stream) {
  if (OnTmpFileProgress) CalcProgress(TotalUnpackedSize, EntryUnpackedSize, stream.Position());
}

uint32_t TZipCommon::CalcStreamCrc(TStream32& stream) {
  TStreamInfo info;
  info.Cancel = CancelFlag;
  // The stream reports to this component while its CRC is taken, and to its
  // own procedure again afterwards, also when reading fails.
  const TScopedProgress progress(stream, [this](TStream32& s) { ReportStreamProgress(s); });
  uint32_t crc;
  {
    TCalcStreamCRC sink(stream, stream.ProgressProc, CancelFlag, info, 32, 0);
    crc = sink.ZExt.Crc;
  }
  stream.SetPosition(0);
  return crc ^ 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// Dates

// A value that is no date at all (0 above all) is taken as the engine's
// default date; the first minute of 1980 is a date like any other.
TDateTime TZipCommon::DosDateToDateTime(uint32_t dosDate) {
  if (dosDate < kFirstPackedDosTime) dosDate = kDefaultPackedDosTime;
  return DosTimeToDateTime(dosDate);
}

TDateTime TZipCommon::ExactOrDosDateTime(std::optional<Platform::FileTime> time, uint32_t dosDate) {
  return time ? ExactUnixTimeToDateTime(time->seconds) : DosDateToDateTime(dosDate);
}

TDateTime TZipCommon::ZipEntryDate(uint32_t dosDate) {
  return ExactOrDosDateTime(ExtraFieldTimes.Modified(dosDate), dosDate);
}

uint32_t TZipCommon::DateForAttribute(uint32_t dosDate) {
  switch (DateAttribute) {
    case daSysDate: return FileTimeToDosTime(std::time(nullptr));
    case daMaxFileDate: return MaxFileDate;
    default: return dosDate;
  }
}

// ---------------------------------------------------------------------------
// ZIP extra fields

std::string_view TZipCommon::UnicodePathFor(std::string_view rawName) const {
  if (LongFileName.empty()) return {};
  const uint32_t crc = ~UpdateCrc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(rawName.data()), rawName.size());
  return crc == LongFileNameCrc ? std::string_view(LongFileName) : std::string_view();
}

void TZipCommon::ReadExtraField(TStream32& stream, uint16_t length, bool notify, uint8_t kind) {
  // The field is read in one piece and its blocks taken from memory.
  const int64_t start = stream.Position();
  uint8_t small[512];
  std::vector<uint8_t> large;
  uint8_t* const field = length <= sizeof small ? small : (large.resize(length), large.data());
  const size_t end = length > 0 ? static_cast<size_t>(std::max(stream.Read(field, length), 0)) : 0;
  TakeExtraField(field, end, start, notify, kind);
  stream.SetPosition(start + length);
}

namespace {

constexpr int64_t kFileTimeUnitsPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// The modification time of an NTFS block, to its 100 ns: after four reserved
// bytes, tagged attributes; tag 1 holds the modification, access and
// creation times.
std::optional<Platform::FileTime> NtfsModifiedTime(const uint8_t* block, uint16_t size) {
  constexpr uint16_t kTimesTag = 1;
  for (size_t at = 4; at + 4 <= size;) {
    const uint16_t tag = ReadLe16(block + at);
    const uint16_t length = ReadLe16(block + at + 2);
    at += 4;
    if (at + length > size) break;
    if (tag == kTimesTag && length >= 8) {
      const uint64_t units = ReadLe64(block + at);
      if (units == 0) return std::nullopt;
      constexpr long kNanosecondsPerUnit = 100;
      return Platform::FileTime(static_cast<std::time_t>(units / kFileTimeUnitsPerSecond) - kSecondsFrom1601To1970,
                                static_cast<long>(units % kFileTimeUnitsPerSecond) * kNanosecondsPerUnit);
    }
    at += length;
  }
  return std::nullopt;
}

// The modification time of an extended-timestamp block: a flags byte (bit 0:
// the modification time follows), then signed 32-bit seconds.
std::optional<int64_t> ExtendedModifiedTime(const uint8_t* block, uint16_t size) {
  if (size < 5 || (block[0] & 1) == 0) return std::nullopt;
  return static_cast<int32_t>(ReadLe32(block + 1));
}

// The modification time of the first Info-ZIP Unix block: the access time,
// then the modification time, signed 32-bit seconds each.
std::optional<int64_t> OldUnixModifiedTime(const uint8_t* block, uint16_t size) {
  if (size < 8) return std::nullopt;
  return static_cast<int32_t>(ReadLe32(block + 4));
}

}  // namespace

void TZipCommon::TakeExtraField(const uint8_t* field, size_t end, int64_t start, bool notify, uint8_t kind) {
  // Nothing of the previous entry's field may carry over to this one.
  AesExtra = {};
  HighParts = {};
  LongFileName.clear();
  ExtraFieldHost = 0;
  ExtraFieldTimes = {};
  // A block that goes past the field, or past what the file still holds,
  // ends it.
  for (size_t position = 0; position + 4 < end;) {
    const uint16_t id = ReadLe16(field + position);
    const uint16_t size = ReadLe16(field + position + 2);
    const size_t blockStart = position + 4;
    if (blockStart + size > end) break;
    const uint8_t* const block = field + blockStart;
    switch (id) {
      case 0x0001: {  // Zip64 sizes and offset
        if (notify) ExtraFieldHook(1, size, start + static_cast<int64_t>(blockStart));
        HighParts.Id = id;
        HighParts.Size = size;
        size_t at = 0;
        if (TakeZip64Field(block, size, at, ZipSizes.UnpackedSize, HighParts.HighUnpackedSize) &&
            TakeZip64Field(block, size, at, ZipSizes.PackedSize, HighParts.HighPackedSize) && kind == 1)
          TakeZip64Field(block, size, at, ZipSizes.LocalHeaderOffset, HighParts.HighOffset);
        break;
      }
      case 0x0064: {  // the engine's own high parts
        if (notify) ExtraFieldHook(1, size, start + static_cast<int64_t>(blockStart));
        HighParts.Id = id;
        HighParts.Size = size;
        if (size >= 8) {
          HighParts.HighPackedSize = ReadLe16(block);
          HighParts.HighUnpackedSize = ReadLe16(block + 2);
          HighParts.HighOffset = ReadLe16(block + 4);
          HighParts.Spare = ReadLe16(block + 6);
        }
        break;
      }
      case 0x0017: {  // strong encryption
        AesExtra.Id = id;
        AesExtra.Size = size;
        StrongEncryptionExtra = {};
        StrongEncryptionExtra.Id = id;
        StrongEncryptionExtra.Size = size;
        std::memcpy(StrongEncryptionExtra.Data.data(), block, std::min<size_t>(size, StrongEncryptionExtra.Data.size()));
        break;
      }
      case 0x7075: {  // Unicode path: version, CRC of the stored name, UTF-8 name
        // Taken whole: a name cut short would put the file elsewhere under
        // another name, and Linux paths are far longer than the block's
        // Windows readers allowed.
        if (size < 5 || block[0] != 1) break;
        LongFileName.assign(reinterpret_cast<const char*>(block + 5), size - 5u);
        LongFileNameCrc = ReadLe32(block + 1);
        break;
      }
      case 0x000A:  // NTFS times
        ExtraFieldTimes.Ntfs = NtfsModifiedTime(block, size);
        break;
      case 0x5455:  // extended timestamp
        ExtraFieldTimes.Extended = ExtendedModifiedTime(block, size);
        break;
      case 0x5855:  // Info-ZIP Unix, first form
        ExtraFieldTimes.OldUnix = OldUnixModifiedTime(block, size);
        ExtraFieldHost = kZipUnixHost;
        break;
      case 0x000D:    // PKWARE Unix
      case 0x7855:    // Info-ZIP Unix, second form
      case 0x7875:    // Info-ZIP Unix user and group
        ExtraFieldHost = kZipUnixHost;
        break;
      case 0x9901: {  // AES
        if (notify) ExtraFieldHook(0, size, start + static_cast<int64_t>(blockStart));
        AesExtra.Id = id;
        AesExtra.Size = size;
        std::memcpy(AesExtra.Data.data(), block, std::min<size_t>(size, AesExtra.Data.size()));
        break;
      }
      default:
        break;
    }
    position = blockStart + size;
  }
}

// ---------------------------------------------------------------------------
// Protected folders

bool TZipCommon::CheckProtectedDir(std::string& dir) {
  if (!CheckProtectedDirs || OutputTarget != otStream) return true;
  for (;;) {
    if (CanCreateIn(AppendSlash(dir) + "MF")) return true;
    if (!OnLimitedUser) {
      DoError("", "OnLimitedUser/Permissions", FArchiveFile, E_EVENT_NOT_ASSIGNED);
      return false;
    }
    std::string userDir;
    OnLimitedUser(*this, dir, userDir, FCancel);
    if (GetCancel()) {
      DoError(dir, "", FArchiveFile, 25274);
      return false;
    }
    userDir = AppendSlash(userDir);
    if (!DirectoryExists(userDir)) {
      DoError(dir, "", FArchiveFile, 25158);
      continue;
    }
    dir = userDir;  // names that differ only in case are different folders here
  }
}

// ---------------------------------------------------------------------------
// Name tests

bool TZipCommon::MatchFileSpec(const std::vector<std::string>& list, bool contains,
                               const std::string& pathName, const std::string& fileName,
                               uint32_t attr) const {
  return TFileSpecMatcher(list).Matches(contains, pathName, fileName, attr);
}

bool TZipCommon::MatchesExcludeSpec(bool contains, const std::string& pathName,
                                    const std::string& fileName, uint32_t attr) const {
  return FExcludeSpecMatcher.Matches(contains, pathName, fileName, attr);
}

bool TZipCommon::FileSpecNamesEntry(const std::string& storedName, bool folder) const {
  return FFileSpecMatcher.NamesStoredEntry(storedName, folder);
}

bool TZipCommon::ExcludeSpecNamesEntry(const std::string& storedName, bool folder) const {
  return FExcludeSpecMatcher.NamesStoredEntry(storedName, folder);
}
