#include "Exe/Archive/Engine/dozUnArj.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBaseVolumes.h"
#include "Exe/Archive/Engine/dozLzhDecode.h"

namespace {

constexpr uint8_t kIdLow = 0x60;
constexpr uint8_t kIdHigh = 0xEA;
constexpr int kFixedSize = 34;         // id, basic size and the first header's 30 bytes
constexpr uint16_t kMaxBasicSize = 2600;
constexpr int kMaxExtendedHeaders = 64;
constexpr size_t kMaxName = 256;
constexpr int64_t kSfxSearch = 1 << 20;
constexpr int32_t kVersionError = 25402;
constexpr int32_t kUnknownFileType = 25328;
constexpr int32_t kMaxPasswordAttempts = 10;
constexpr uint32_t kArchiveBitOnly = 0x20;

enum : uint8_t { ftBinary = 0, ftText = 1, ftComment = 2, ftDirectory = 3, ftVolumeLabel = 4, ftUnixSpecial = 6 };

// The fast method's ring and code widths.
constexpr size_t kFastRing = 32768;
constexpr int kLengthOnesMax = 7;
constexpr int kPositionWidthFirst = 9;
constexpr int kPositionWidthLast = 13;
constexpr int kLongestSymbol = kLengthOnesMax * 2 + (kPositionWidthLast - kPositionWidthFirst) + kPositionWidthLast;

class EArjEntry {};

constexpr uint8_t kHostUnix = 2;
constexpr uint8_t kHostNext = 8;

// The CRC-32 that follows a header or an extended header.
bool ArjCrcMatches(const uint8_t* data, size_t size, const uint8_t* crc) {
  return (UpdateCrc32(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu) == ReadLe32(crc);
}

// A Unix special file's extended header: "U", a byte, then the kind in the
// top three bits of the next byte and the data's length in its low five (31:
// the length follows in two bytes), then the data. Kind 1 is a hard link
// whose data is the name of the file it links to.
std::string HardLinkTargetOf(const uint8_t* ext, size_t size) {
  constexpr uint8_t kUnixSpecialTag = 'U';
  constexpr uint8_t kHardLinkKind = 1;
  constexpr uint8_t kLongLength = 0x1F;
  if (size < 3 || ext[0] != kUnixSpecialTag || ext[2] >> 5 != kHardLinkKind) return {};
  size_t at = 3;
  size_t length = ext[2] & kLongLength;
  if (length == kLongLength) {
    if (size < 5) return {};
    length = ReadLe16(ext + 3);
    at = 5;
  }
  if (at + length > size) return {};
  std::string target(reinterpret_cast<const char*>(ext + at), length);
  std::replace(target.begin(), target.end(), '/', '\\');
  return target;
}

// Hosts whose ARJ writes Unix time stamps: Unix and NeXT.
bool IsUnixTimeHost(uint8_t host) { return host == kHostUnix || host == kHostNext; }

}  // namespace

// ---------------------------------------------------------------------------
// Headers

TArjHeaderRead ReadArjHeader(TStream32& stream, int64_t position, TArjHeader& header) {
  uint8_t start[4] = {};
  stream.SetPosition(position);
  if (stream.Read(start, 4) != 4) return TArjHeaderRead::Bad;
  if (start[0] != kIdLow || start[1] != kIdHigh) return TArjHeaderRead::Bad;
  header = {};
  header.BasicSize = ReadLe16(start + 2);
  if (header.BasicSize == 0) return TArjHeaderRead::End;
  if (header.BasicSize > kMaxBasicSize || header.BasicSize < kFixedSize - 4) return TArjHeaderRead::Bad;
  std::vector<uint8_t> basic(header.BasicSize);
  if (stream.Read(basic.data(), header.BasicSize) != header.BasicSize) return TArjHeaderRead::Bad;
  const uint8_t* b = basic.data();
  header.FirstSize = b[0];
  if (header.FirstSize < kFixedSize - 4 || header.FirstSize > header.BasicSize) return TArjHeaderRead::Bad;
  header.Version = b[1];
  header.MinVersion = b[2];
  header.HostOs = b[3];
  header.Flags = b[4];
  header.Method = b[5];
  header.FileType = b[6];
  header.Modifier = b[7];
  // ARJ on Unix hosts stamps entries with Unix time; every other host with a
  // DOS date-time.
  if (IsUnixTimeHost(header.HostOs)) header.UnixTime = static_cast<std::time_t>(ReadLe32(b + 8));
  header.DosDate = header.UnixTime ? FileTimeToDosTime(*header.UnixTime) : ReadLe32(b + 8);
  header.PackedSize = ReadLe32(b + 12);
  header.UnpackedSize = ReadLe32(b + 16);
  header.Crc32 = ReadLe32(b + 20);
  header.AccessMode = ReadLe16(b + 26);
  const auto nameBegin = basic.begin() + header.FirstSize;
  const auto nameEnd = std::find(nameBegin, basic.end(), uint8_t{0});
  header.Name.assign(nameBegin, nameBegin + std::min<ptrdiff_t>(nameEnd - nameBegin, kMaxName));
  std::replace(header.Name.begin(), header.Name.end(), '/', '\\');
  if (nameEnd != basic.end()) header.Comment.assign(nameEnd + 1, std::find(nameEnd + 1, basic.end(), uint8_t{0}));
  uint8_t crc[4] = {};
  if (stream.Read(crc, 4) != 4 || !ArjCrcMatches(basic.data(), basic.size(), crc)) return TArjHeaderRead::Bad;
  // Extended headers, each with its own CRC, up to one of size 0.
  int64_t next = position + 4 + header.BasicSize + 4;
  for (int i = 0; i <= kMaxExtendedHeaders; ++i) {
    uint8_t size[2] = {};
    stream.SetPosition(next);
    if (stream.Read(size, 2) != 2) return TArjHeaderRead::Bad;
    next += 2;
    const uint16_t extended = ReadLe16(size);
    if (extended == 0) {
      header.DataStart = next;
      return TArjHeaderRead::Ok;
    }
    std::vector<uint8_t> ext(extended + size_t{4});
    if (stream.Read(ext.data(), static_cast<int32_t>(ext.size())) != static_cast<int32_t>(ext.size()) ||
        !ArjCrcMatches(ext.data(), extended, ext.data() + extended))
      return TArjHeaderRead::Bad;
    if (header.FileType == ftUnixSpecial) header.HardLinkTarget = HardLinkTargetOf(ext.data(), extended);
    next += extended + 4;
  }
  return TArjHeaderRead::Bad;
}

std::string ArjEntryName(const TArjHeader& header, TArcType arcType, bool namesAreAnsi) {
  if (header.HostOs == kHostUnix) return StoredNameToAnsi(header.Name);
  return OemToAnsiName(arcType, nullptr, header.Name, namesAreAnsi);
}

uint16_t ArjEntryAttributes(const TArjHeader& header) {
  constexpr uint16_t kArjFolderAttribute = 0x10;
  constexpr uint16_t kArjNormalAttribute = 0x80;
  const bool folder = header.FileType == ftDirectory;
  if (IsUnixTimeHost(header.HostOs)) return folder ? kArjFolderAttribute : kArjNormalAttribute;
  const uint16_t attributes = header.AccessMode & ~kArjFolderAttribute;
  return folder ? attributes | kArjFolderAttribute : attributes;
}

// ---------------------------------------------------------------------------
// Method 4

void TArjFastDecoder::Start(int64_t unpackedSize) {
  ResetBits();
  StartOutput(kFastRing, 0, 0, unpackedSize);
  copying_ = false;
}

TLzhDecodeStep TArjFastDecoder::DecodeSome() {
  WrapWindow();
  for (;;) {
    if (copying_) {
      if (CopyMatch()) return TLzhDecodeStep::OutputReady;
      copying_ = false;
    }
    if (AllProduced()) return TLzhDecodeStep::Done;
    // A whole symbol is taken at once: at most 31 bits.
    if (!Need(kLongestSymbol)) return TLzhDecodeStep::NeedInput;
    int ones = 0;
    while (ones < kLengthOnesMax && Take(1) != 0) ++ones;
    const uint32_t value = (1u << ones) - 1 + (ones > 0 ? Take(ones) : 0);
    if (value == 0) {
      if (PutByte(static_cast<uint8_t>(Take(8)))) return TLzhDecodeStep::OutputReady;
      continue;
    }
    int width = kPositionWidthFirst;
    while (width < kPositionWidthLast && Take(1) != 0) ++width;
    const uint32_t position = (1u << width) - (1u << kPositionWidthFirst) + Take(width);
    StartCopy(position, static_cast<int>(value) + 2);
    copying_ = true;
  }
}

// ---------------------------------------------------------------------------
// The run

TUnARJ::TUnARJ() = default;

int32_t TUnARJ::ReadAndDecrypt(TStream32& stream, uint8_t* buffer, bool decrypt, uint8_t crcWidth, int32_t count,
                               uint8_t spare) {
  const int32_t n = TUnBase::ReadAndDecrypt(stream, buffer, false, 0, count, spare);
  if (decrypt && !FKey.empty()) {
    for (int32_t i = 0; i < n; ++i) {
      buffer[i] ^= static_cast<uint8_t>(FKey[FKeyPosition]);
      FKeyPosition = (FKeyPosition + 1) % FKey.size();
    }
  }
  UpdateCrc(crcWidth, buffer, static_cast<size_t>(std::max(n, 0)));
  return n;
}

// The main header at the archive's start, or behind a program in front of it:
// the first id there whose header reads and whose header CRC matches.
int64_t TUnARJ::FirstHeaderPosition(TStream32& archive) {
  TArjHeader header;
  const int64_t start = std::max<int64_t>(ArchiveOffset, 0);
  if (ReadArjHeader(archive, start, header) == TArjHeaderRead::Ok) return start;
  std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(archive.Size(), kSfxSearch)));
  archive.SetPosition(0);
  const int32_t n = archive.Read(block.data(), static_cast<int32_t>(block.size()));
  for (int32_t p = 0; p + 4 <= n; ++p) {
    if (block[p] != kIdLow || block[p + 1] != kIdHigh) continue;
    const uint16_t basic = ReadLe16(&block[p + 2]);
    if (basic == 0 || p + 8 + basic > n) continue;
    if (ReadArjHeader(archive, p, header) == TArjHeaderRead::Ok) return p;
  }
  return -1;
}

// The number in the name of the volume after the one opened: name.arj (or a
// name that numbers no volume) is followed by name.a01, name.a02 by name.a03.
int32_t TUnARJ::VolumeAfterOpened() const {
  std::string letter = VolumeLetter;
  int32_t number = 1;
  try {
    VolumeInfo(FArchiveFile, FArcType, letter, number);
  } catch (const std::invalid_argument&) {
    // An extension with digits that are not a volume number: counted as the
    // set's first volume.
  }
  return std::max(number, 1);
}

void TUnARJ::ExtractArchive(TStream32& archive) {
  PasswordAttempts = std::min(PasswordAttempts, kMaxPasswordAttempts);
  VolumeNumber = VolumeAfterOpened();
  FContinuedName.clear();
  int64_t start = FirstHeaderPosition(archive);
  if (start < 0) return;
  std::unique_ptr<TStream32> opened;
  TStream32* volume = &archive;
  for (bool firstOfRun = true;; firstOfRun = false) {
    FLastContinues = ScanVolume(*volume, start, firstOfRun);
    ExtractListed(*volume);
    if (FScanDamaged && !GetCancel()) {
      ReportArchiveDamaged();
      DropUnfinishedContinuation();
    }
    if (!FLastContinues || FScanDamaged || GetCancel()) break;
    if (!OpenNextVolume(opened)) {
      DropUnfinishedContinuation();
      break;
    }
    volume = opened.get();
    start = 0;
  }
}

// The file whose rest is in the volume that did not come is not whole.
void TUnARJ::DropUnfinishedContinuation() {
  if (FContinuedName.empty()) return;
  DoError(FContinuedOutput, "", CurrentVolumeName, E_DAMAGED_FILE);
  if (WritingMode()) ::unlink(FContinuedOutput.c_str());
  FileCount = std::max(FileCount - 1, 0);
  CountFailedEntry();
  FContinuedName.clear();
}

bool TUnARJ::OpenNextVolume(std::unique_ptr<TStream32>& volume) {
  std::string name = VolumeSpelledOnDisk(BuildVolumeName(FArchiveFile, VolumeNumber));
  if (!OnNextVolume && !FileExists(name)) {
    DoError(name, "OnNextVolume", name, E_EVENT_NOT_ASSIGNED);
    return false;
  }
  if (!AskForVolume(name, VolumeNumber)) return false;
  auto file = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyWrite);
  if (file->Handle() < 0) {
    DoError(name, "", name, E_CANNOT_OPEN);
    return false;
  }
  CurrentVolumeName = name;
  ArchiveSize = file->Size();
  volume = std::move(file);
  return true;
}

bool TUnARJ::ScanVolume(TStream32& volume, int64_t start, bool firstOfRun) {
  FListed.clear();
  FWholeFiles.clear();
  TotalPackedSize = TotalUnpackedSize = 0;
  int64_t position = start;
  bool first = true;
  bool setGoesOn = false;
  bool continues = false;
  TArjHeader header;
  TArjHeaderRead read = TArjHeaderRead::End;
  FScanDamaged = false;
  while (!GetCancel() && (read = ReadArjHeader(volume, position, header)) == TArjHeaderRead::Ok) {
    continues = (header.Flags & TArjHeader::kContinuesNext) != 0;
    if (first) {
      first = false;
      setGoesOn = continues;
      position = header.DataStart;
      continue;
    }
    const std::string stored = ArjEntryName(header, FArcType, NamesAreAnsi);
    const bool whole = (header.Flags & (TArjHeader::kContinuesNext | TArjHeader::kContinuedFromPrevious)) == 0;
    if (whole && (header.FileType == ftBinary || header.FileType == ftText))
      FWholeFiles[header.Name] = {position, header};
    if (IsEntryWanted(stored, FFileSpec, RecurseDirs, FExcludeSpec)) {
      if (header.FileType == ftUnixSpecial) {
        ListHardLink(header, stored);
      } else if (header.MinVersion > 3) {
        DoError(stored, "", CurrentVolumeName, kVersionError);
        MarkEntryFailed();
        CountFailedEntry();
      } else if (header.Method > 4 || (header.Method == 4 && header.Version == 1)) {
        DoError(stored, "", CurrentVolumeName, E_UNSUPPORTED_METHOD);
        CountFailedEntry();
      } else if (firstOfRun && (header.Flags & TArjHeader::kContinuedFromPrevious) != 0) {
        // The file begins in a volume before the one opened: this piece
        // alone is not the file.
        DoError(stored, "", CurrentVolumeName, E_DAMAGED_FILE);
        CountFailedEntry();
      } else {
        FListed.push_back({position, header.AccessMode, {}});
        TotalPackedSize += header.PackedSize;
        TotalUnpackedSize += header.UnpackedSize;
        MaxFileDate = std::max(MaxFileDate, header.DosDate);
      }
    }
    position = header.DataStart + header.PackedSize;
    // Data that runs past the end of the volume was cut short.
    if (position > volume.Size()) {
      FScanDamaged = true;
      break;
    }
  }
  if (read == TArjHeaderRead::Bad) FScanDamaged = true;
  return setGoesOn || continues;
}

void TUnARJ::ListHardLink(const TArjHeader& header, const std::string& stored) {
  const auto target = FWholeFiles.find(header.HardLinkTarget);
  if (header.HardLinkTarget.empty() || target == FWholeFiles.end()) return ReportLeftOut(stored);
  const auto& [offset, file] = target->second;
  FListed.push_back({offset, header.AccessMode, stored});
  TotalPackedSize += file.PackedSize;
  TotalUnpackedSize += file.UnpackedSize;
  MaxFileDate = std::max(MaxFileDate, file.DosDate);
}

void TUnARJ::ExtractListed(TStream32& volume) {
  RemainingUnpacked = TotalUnpackedSize;
  RemainingPacked = BytesRemaining = TotalPackedSize;
  for (const TListed& listed : FListed) {
    if (GetCancel()) break;
    TArjHeader header;
    if (ReadArjHeader(volume, listed.Offset, header) != TArjHeaderRead::Ok) {
      DoError(CurrentVolumeName, "", CurrentVolumeName, E_HEADER_DAMAGED);
      break;
    }
    std::string stored = listed.LinkName.empty() ? ArjEntryName(header, FArcType, NamesAreAnsi) : listed.LinkName;
    BuildOutputName(stored);
    EntryMethod = header.Method;
    EntryPackedSize = header.PackedSize;
    EntryUnpackedSize = header.UnpackedSize;
    EntryCRC = header.Crc32;
    EntryDate = header.UnixTime ? ExactUnixTimeToDateTime(*header.UnixTime) : DosTimeToDateTime(header.DosDate);
    EntryAttr = listed.AccessMode;
    ExtractEntry(volume, header);
  }
}

bool TUnARJ::AskGarblePassword(int attempt) {
  if (attempt > 0) SetPassword("");
  if (!FPassword.empty()) return true;
  if (!OnGetPassword) {
    TZipCommon::DoError(CurrentFileName, "OnGetPassword", CurrentVolumeName, E_EVENT_NOT_ASSIGNED);
    return false;
  }
  TEngineKeySets& keys = EngineContext().Keys;
  std::string password;
  bool tryAgain = true;
  OnGetPassword(*this, CurrentFileName, password, keys.HeaderSeeds, keys.DataSeeds, tryAgain);
  if (!tryAgain || password.empty()) return false;
  SetPassword(password);
  return true;
}

bool TUnARJ::DecodeInto(TStream32& volume, const TArjHeader& header, bool garbled) {
  TStream32* output = nullptr;
  const bool continuation = (header.Flags & TArjHeader::kContinuedFromPrevious) != 0;
  const bool append = continuation && WritingMode() && !FContinuedName.empty() && StoredName == FContinuedName;
  const uint8_t mode = OutputTarget;
  if (append) OutputTarget = emAppendMode;
  const bool opened = OpenOutputFile(output, CurrentFileName, StoredName);
  OutputTarget = mode;
  if (!opened) {
    OutputFailed(CurrentFileName, header.UnpackedSize);
    throw EArjEntry();
  }
  FKeyPosition = 0;
  EngineContext().Crc.Crc32 = 0xFFFFFFFFu;
  volume.SetPosition(header.DataStart);
  bool complete = true;
  try {
    if (header.FileType == ftBinary || header.FileType == ftText) {
      EntryPackedRemaining = header.PackedSize;
      if (header.Method == 0) {
        CopyStored(volume, output, garbled ? 1 : 0, header.UnpackedSize, 32);
      } else {
        const TCodecIO io = LzhDecoderIO(*this, garbled, 32);
        TArjFastDecoder fast;
        TLzhStaticDecoder huffman;
        TLzhStreamDecoder* decoder = &fast;
        if (header.Method <= 3) {
          huffman.Setup(32, 16, 5, garbled ? lzhInputArjGarble : lzhInputPlain);
          decoder = &huffman;
        }
        const TLzhDecodeResult result =
            RunLzhDecoder(*decoder, volume, output, io, header.PackedSize, header.UnpackedSize, 32768);
        if (result == TLzhDecodeResult::WriteError) DoError(CurrentFileName, "", CurrentVolumeName, E_WRITE_ERROR);
        complete = result != TLzhDecodeResult::DataError;
      }
    } else if (header.FileType != ftVolumeLabel) {
      DoError(CurrentFileName, "", CurrentVolumeName, kUnknownFileType);
      MarkEntryFailed();
    }
  } catch (...) {
    // The entry ends here; its CRC check reports it.
  }
  FinishOutputFile(output, CurrentFileName, kArchiveBitOnly, header.DosDate, header.UnixTime);
  delete output;
  return complete;
}

// The rest of a file this run began in the previous volume: the output is
// the run's own, so no replace question is asked for it.
bool TUnARJ::BeginContinuedEntry() {
  const bool confirm = ConfirmOverwrites;
  const TOverwriteMode mode = OverwriteMode;
  ConfirmOverwrites = false;
  OverwriteMode = omOverwrite;
  const bool begun = BeginEntry(false);
  ConfirmOverwrites = confirm;
  OverwriteMode = mode;
  return begun;
}

bool TUnARJ::DecodeChecked(TStream32& volume, const TArjHeader& header, bool garbled) {
  const bool complete = DecodeInto(volume, header, garbled);
  TCrcRegisters& crc = EngineContext().Crc;
  crc.Crc32 ^= 0xFFFFFFFFu;
  // Data that ended before the entry's size fails the entry even when what
  // came out matches its CRC: the register is set to a value the check
  // takes neither as the CRC nor as its complement.
  if (!complete) crc.Crc32 = header.Crc32 ^ 1u;
  return crc.Crc32 == header.Crc32;
}

bool TUnARJ::DecodeGarbled(TStream32& volume, const TArjHeader& header) {
  // Garbling has no check byte: only the CRC tells whether a key form was
  // the one the archiver used.
  std::vector<std::string> forms = PasswordKeyForms(FPassword);
  // The form that opened the entry before goes first: the rest of an entry
  // continued from the previous volume is appended to its output, which a
  // failed try removes.
  const auto opened = std::find(forms.begin(), forms.end(), FOpenedKeyForm);
  if (opened != forms.end()) std::rotate(forms.begin(), opened, opened + 1);
  for (size_t form = 0; form < forms.size(); ++form) {
    // What the previous form wrote goes; a file the entry would replace stays.
    if (form > 0) CommitOutputFile(false);
    FKey = ShiftStringBytes(false, forms[form], header.Modifier);
    if (DecodeChecked(volume, header, true)) {
      FOpenedKeyForm = forms[form];
      return true;
    }
  }
  return false;
}

void TUnARJ::ExtractEntry(TStream32& volume, const TArjHeader& header) {
  const bool folder = header.FileType == ftDirectory || header.FileType == ftVolumeLabel;
  const bool continuation = (header.Flags & TArjHeader::kContinuedFromPrevious) != 0;
  const bool appended = continuation && !FContinuedName.empty() && StoredName == FContinuedName;
  if (!(appended ? BeginContinuedEntry() : BeginEntry(folder))) {
    SkipEntry(header.UnpackedSize);
    return;
  }
  if (continuation && !appended) {
    // Its first part was not written by this run (refused, skipped or
    // failed): the rest alone is not the file, and nothing else gets it.
    FileCount = std::max(FileCount - 1, 0);
    SkipEntry(header.UnpackedSize);
    return;
  }
  TCrcRegisters& crc = EngineContext().Crc;
  if (header.FileType == ftDirectory) {
    MakeStoredFolder(header.DosDate, header.UnixTime);
    crc.Crc32 = header.Crc32;
    EndEntry(32, header.Crc32);
    return;
  }
  const bool garbled = (header.Flags & TArjHeader::kGarbled) != 0;
  Encrypted = garbled;
  bool decoded = false;
  bool passed = false;
  const int attempts = garbled ? std::max(PasswordAttempts, 1) : 1;
  for (int attempt = 0; attempt < attempts && !GetCancel(); ++attempt) {
    if (garbled && !SkipEncrypted && !AskGarblePassword(attempt)) SkipEncrypted = true;
    if (garbled && SkipEncrypted) {
      SkipEntry(header.UnpackedSize);
      FileCount = std::max(FileCount - 1, 0);
      MarkEntryFailed();
      break;
    }
    try {
      passed = garbled ? DecodeGarbled(volume, header) : DecodeChecked(volume, header, false);
    } catch (const EArjEntry&) {
      break;
    }
    decoded = true;
    if (passed || !garbled) break;
    TZipCommon::DoError(CurrentFileName, "", CurrentVolumeName, E_WRONG_PASSWORD);
    if (attempt + 1 == attempts) {
      SkipEncrypted = true;
      break;
    }
    // What this attempt wrote goes; a file the entry would replace stays.
    CommitOutputFile(false);
  }
  FKey.clear();
  if ((header.Flags & TArjHeader::kContinuesNext) != 0) {
    FContinuedName = passed ? StoredName : std::string();
    FContinuedOutput = CurrentFileName;
  }
  if (!decoded) return;
  if (garbled && !passed) FileCount = std::max(FileCount - 1, 0);
  EndEntry(32, header.Crc32);
  if (appended) FileCount = std::max(FileCount - 1, 0);
}
