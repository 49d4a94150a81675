// The TAR header layout and the walk every tar reader shares.
#include "Exe/Archive/Engine/dozTar.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "Platform/FileSystem.h"

namespace {

// The sum of the header's bytes, each taken as a Byte, with the checksum
// field counted as blanks.
template <typename Byte>
int64_t HeaderSumOf(const uint8_t* header) {
  int64_t sum = 0;
  for (int32_t i = 0; i < kTarBlockSize; ++i)
    sum += (i >= kTarChecksumOffset && i < kTarChecksumOffset + kTarChecksumWidth) ? ' '
                                                                                   : static_cast<Byte>(header[i]);
  return sum;
}

}  // namespace

uint32_t TarHeaderSum(const uint8_t* header) { return static_cast<uint32_t>(HeaderSumOf<uint8_t>(header)); }

bool TarHeaderChecksumOk(const uint8_t* header) {
  const int64_t stored = TarNumericField(header + kTarChecksumOffset, kTarChecksumWidth);
  // Older Unix tars summed the bytes as signed values: the sums differ only
  // where the header holds bytes of 128 or more (a name in UTF-8 or a Korean
  // code page).
  return stored == TarHeaderSum(header) || stored == HeaderSumOf<int8_t>(header);
}

int64_t TarNumericField(const uint8_t* field, int32_t width) {
  if ((field[0] & 0x80) != 0) {
    // Base-256: the remaining bits of the first byte and the following bytes,
    // big-endian. Values beyond 63 bits (or negative ones) are refused as 0.
    if ((field[0] & 0x40) != 0) return 0;
    uint64_t value = field[0] & 0x3F;
    for (int32_t i = 1; i < width; ++i) {
      if (value >> 55 != 0) return 0;
      value = value << 8 | field[i];
    }
    return static_cast<int64_t>(value);
  }
  uint64_t value = 0;
  for (int32_t i = 0; i < width && field[i] != 0; ++i) {
    if (field[i] < '0' || field[i] > '7') continue;
    if (value >> 60 != 0) return 0;
    value = value * 8 + static_cast<uint64_t>(field[i] - '0');
  }
  return static_cast<int64_t>(value);
}

int64_t TarTimeField(const uint8_t* field, int32_t width) {
  if ((field[0] & 0xC0) != 0xC0) return TarNumericField(field, width);
  // Negative base-256: two's complement, the leading bytes all ones. A value
  // beyond 64 bits is refused as 0.
  uint64_t value = ~uint64_t{0};
  for (int32_t i = 0; i < width; ++i) {
    if (value >> 56 != 0xFF) return 0;
    value = value << 8 | field[i];
  }
  return static_cast<int64_t>(value);
}

void PutTarNumericField(int64_t value, int32_t width, uint8_t* field) {
  const int32_t octalDigits = width - 1;
  if (value >= 0 && (octalDigits >= 21 || value >> (3 * octalDigits) == 0)) {
    for (int32_t i = octalDigits - 1; i >= 0; --i) {
      field[i] = static_cast<uint8_t>('0' + (value & 7));
      value >>= 3;
    }
    field[octalDigits] = 0;
    return;
  }
  const auto bits = static_cast<uint64_t>(value);
  const uint8_t sign = value < 0 ? 0xFF : 0x00;
  for (int32_t i = 0; i < width; ++i) {
    const int32_t shift = 8 * (width - 1 - i);
    field[i] = shift >= 64 ? sign : static_cast<uint8_t>(bits >> shift);
  }
  field[0] |= 0x80;
}

namespace {

bool IsZeroBlock(const uint8_t* block) {
  return std::all_of(block, block + kTarBlockSize, [](uint8_t byte) { return byte == 0; });
}

// The text of a field up to its first NUL. A field may be empty (a long name
// of no bytes), and then has no bytes to point at.
std::string FieldText(const uint8_t* field, size_t width) {
  const std::string_view text(reinterpret_cast<const char*>(field), width);
  return std::string(text.substr(0, text.find('\0')));
}

}  // namespace

bool TTarWalker::ReadLongName(TStream32& stream, int64_t dataPos, int64_t size, std::string& name) {
  if (size > kTarMaxLongName) return false;
  const auto length = static_cast<int32_t>(size);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  stream.SetPosition(dataPos);
  if (length > 0 && stream.Read(bytes.data(), length) != length) return false;
  name = FieldText(bytes.data(), bytes.size());
  return true;
}

namespace {

// A decimal number of up to 18 digits (pax records, sparse maps).
bool ParseDecimal(std::string_view text, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Pieces in order, none overlapping the one before or reaching past the real
// size, together as long as the stored data.
bool SparseMapFits(const std::vector<TTarSparseChunk>& map, int64_t realSize, int64_t storedSize) {
  int64_t end = 0, stored = 0;
  for (const TTarSparseChunk& chunk : map) {
    if (chunk.Offset < end || chunk.Length > realSize || chunk.Offset > realSize - chunk.Length) return false;
    end = chunk.Offset + chunk.Length;
    stored += chunk.Length;
  }
  return stored == storedSize;
}

// The map the pax 1.0 form puts in front of the data: the number of pieces,
// then offset and length of each, every number on a line of its own, padded
// to whole blocks. mapBytes: the blocks it takes.
bool ReadSparseMapBlocks(TStream32& stream, int64_t dataPos, int64_t size, std::vector<TTarSparseChunk>& map,
                         int64_t& mapBytes) {
  std::vector<int64_t> numbers;
  int64_t count = -1;
  std::string digits;
  uint8_t block[kTarBlockSize];
  mapBytes = 0;
  while (count < 0 || static_cast<int64_t>(numbers.size()) < 2 * count) {
    if (size - mapBytes < kTarBlockSize) return false;
    stream.SetPosition(dataPos + mapBytes);
    if (stream.Read(block, kTarBlockSize) != kTarBlockSize) return false;
    mapBytes += kTarBlockSize;
    for (uint8_t byte : block) {
      if (count >= 0 && static_cast<int64_t>(numbers.size()) == 2 * count) break;
      if (byte != '\n') {
        digits += static_cast<char>(byte);
        continue;
      }
      int64_t value = 0;
      if (!ParseDecimal(digits, value)) return false;
      digits.clear();
      if (count >= 0) {
        numbers.push_back(value);
      } else if (value > size / 4) {  // each piece takes at least "0\n0\n"
        return false;
      } else {
        count = value;
      }
    }
  }
  map.clear();
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) map.push_back({numbers[i], numbers[i + 1]});
  return true;
}

// Old GNU header fields of a sparse file.
constexpr int32_t kGnuSparseOffset = 386;       // four pieces of 12 + 12 octal bytes
constexpr int32_t kGnuSparseInHeader = 4;
constexpr int32_t kGnuIsExtendedOffset = 482;
constexpr int32_t kGnuRealSizeOffset = 483;
constexpr int32_t kGnuSparseInExtension = 21;   // then the extended flag at 504
constexpr int32_t kGnuSparseFieldWidth = 12;

// Appends the used pieces of a run of sparse fields (an unused one ends them).
void TakeGnuSparseFields(const uint8_t* fields, int32_t count, std::vector<TTarSparseChunk>& map) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* field = fields + i * 2 * kGnuSparseFieldWidth;
    if (field[0] == 0) return;
    map.push_back({TarNumericField(field, kGnuSparseFieldWidth),
                   TarNumericField(field + kGnuSparseFieldWidth, kGnuSparseFieldWidth)});
  }
}

}  // namespace

bool TTarWalker::ReadGnuSparseHeader(TStream32& stream, const uint8_t* header, int64_t archiveSize,
                                     int64_t& dataPos, TTarEntry& entry) {
  entry.Sparse = true;
  entry.RealSize = TarNumericField(header + kGnuRealSizeOffset, kGnuSparseFieldWidth);
  TakeGnuSparseFields(header + kGnuSparseOffset, kGnuSparseInHeader, entry.SparseMap);
  bool extended = header[kGnuIsExtendedOffset] != 0;
  uint8_t block[kTarBlockSize];
  while (extended) {
    if (archiveSize - dataPos < kTarBlockSize) return false;
    stream.SetPosition(dataPos);
    if (stream.Read(block, kTarBlockSize) != kTarBlockSize) return false;
    dataPos += kTarBlockSize;
    TakeGnuSparseFields(block, kGnuSparseInExtension, entry.SparseMap);
    extended = block[kGnuSparseInExtension * 2 * kGnuSparseFieldWidth] != 0;
  }
  return true;
}

void TTarWalker::TakePaxSparseRecord(std::string_view key, std::string_view value) {
  TPaxSparse& sparse = FPaxSparse;
  int64_t number = 0;
  const bool numeric = ParseDecimal(value, number);
  if (key == "GNU.sparse.name") {
    sparse.Name = std::string(value);
  } else if ((key == "GNU.sparse.size" || key == "GNU.sparse.realsize") && numeric) {
    sparse.Present = true;
    sparse.RealSize = number;
  } else if (key == "GNU.sparse.major" && numeric) {
    sparse.Present = true;
    sparse.Major = static_cast<int>(std::min<int64_t>(number, 99));
  } else if (key == "GNU.sparse.offset" && numeric) {
    sparse.PendingOffset = number;
  } else if (key == "GNU.sparse.numbytes" && numeric && sparse.PendingOffset >= 0) {
    sparse.Map.push_back({sparse.PendingOffset, number});
    sparse.PendingOffset = -1;
  } else if (key == "GNU.sparse.map") {
    // "offset,length,offset,length,..."
    std::vector<int64_t> numbers;
    size_t at = 0;
    while (at <= value.size()) {
      const size_t comma = std::min(value.find(',', at), value.size());
      if (!ParseDecimal(value.substr(at, comma - at), number)) return;
      numbers.push_back(number);
      at = comma + 1;
    }
    for (size_t i = 0; i + 1 < numbers.size(); i += 2) sparse.Map.push_back({numbers[i], numbers[i + 1]});
  }
}

bool TTarWalker::TakePaxSparse(TStream32& stream, int64_t& dataPos, TTarEntry& entry) {
  TPaxSparse sparse = std::move(FPaxSparse);
  FPaxSparse = {};
  entry.Sparse = true;
  entry.RealSize = sparse.RealSize;
  if (!sparse.Name.empty()) entry.RawName = std::move(sparse.Name);
  if (sparse.Major != 1) {
    entry.SparseMap = std::move(sparse.Map);
    return true;
  }
  int64_t mapBytes = 0;
  if (!ReadSparseMapBlocks(stream, dataPos, entry.Size, entry.SparseMap, mapBytes)) return false;
  dataPos += mapBytes;
  entry.Size -= mapBytes;
  return true;
}

namespace {

// A size or a time of a pax record: decimal digits, a time with a fraction
// of a second after a point, which is dropped here. Anything else leaves the
// header's own field in force.
std::optional<int64_t> PaxNumber(std::string_view value) {
  int64_t number = 0;
  if (!ParseDecimal(value.substr(0, value.find('.')), number)) return std::nullopt;
  return number;
}

// A time to the nanosecond. It may be negative (before 1970); its fraction
// then counts toward the later instant, as in "-1.5", which is 1969-12-31
// 23:59:58.5: half a second after the second -2.
std::optional<Platform::FileTime> PaxTime(std::string_view value) {
  constexpr long kNanosecondsPerSecond = 1'000'000'000;
  const bool negative = value.starts_with('-');
  const std::optional<int64_t> whole = PaxNumber(value.substr(negative ? 1 : 0));
  if (!whole) return std::nullopt;
  const size_t point = value.find('.');
  const long fraction = point == std::string_view::npos ? 0 : Platform::NanosecondsOfFraction(value.substr(point + 1));
  if (!negative) return Platform::FileTime(*whole, fraction);
  if (fraction == 0) return Platform::FileTime(-*whole);
  return Platform::FileTime(-*whole - 1, kNanosecondsPerSecond - fraction);
}

// The header after a long name holds the name's first 100 bytes in its name
// field, or, as GNU tar's old layout writes it, the first 99 and a zero byte;
// or, as 7-Zip writes it, a stand-in under "@PathCut/" (a checksum of the
// name's folder and the name's last part) that only the long name makes
// sense of.
bool NameFieldStartsLongName(const uint8_t* field, const std::string& longName) {
  const std::string start = FieldText(field, kTarNameFieldSize);
  if (start.starts_with("@PathCut/")) return true;
  return start.size() >= std::min<size_t>(longName.size(), kTarNameFieldSize - 1) && longName.starts_with(start);
}

}  // namespace

// One record of a pax extended header: the name and link name, the size
// and time, and what GNU tar says of a sparse file.
void TTarWalker::TakePaxRecord(std::string_view record) {
  const size_t equals = record.find('=');
  const std::string_view key = record.substr(0, equals);
  const std::string_view value = equals == std::string_view::npos ? std::string_view() : record.substr(equals + 1);
  if (key == "path") FPaxPath = std::string(value);
  if (key == "linkpath") FPaxLink = std::string(value);
  if (key == "size") FPaxSize = PaxNumber(value);
  if (key == "mtime") FPaxTime = PaxTime(value);
  if (key.rfind("GNU.sparse.", 0) == 0) TakePaxSparseRecord(key, value);
}

// The records of a pax extended header, "<length> <key>=<value>\n", read
// through a window of the header's bytes. A record longer than the window
// is stepped over unread: only attributes such as a resource fork or other
// extended attributes grow that long, and they may come before the name.
bool TTarWalker::ReadPaxRecords(TStream32& stream, int64_t dataPos, int64_t size) {
  constexpr int64_t kPaxWindow = 65536;
  constexpr int64_t kLengthField = 20;  // up to 18 digits and the blank
  std::string window;
  int64_t windowStart = 0;
  // Makes the window hold the bytes from..from+length (clipped to the header).
  const auto reach = [&](int64_t from, int64_t length) {
    if (from >= windowStart && from + length <= windowStart + static_cast<int64_t>(window.size())) return true;
    window.resize(static_cast<size_t>(std::min(kPaxWindow, size - from)));
    windowStart = from;
    stream.SetPosition(dataPos + from);
    const auto count = static_cast<int32_t>(window.size());
    return stream.Read(window.data(), count) == count;
  };
  for (int64_t at = 0; at < size;) {
    if (!reach(at, std::min(kLengthField, size - at))) return false;
    const std::string_view text = std::string_view(window).substr(static_cast<size_t>(at - windowStart));
    const size_t blank = text.substr(0, static_cast<size_t>(kLengthField)).find(' ');
    int64_t recordLength = 0;
    if (blank == std::string_view::npos || !ParseDecimal(text.substr(0, blank), recordLength)) break;
    if (recordLength <= static_cast<int64_t>(blank) + 1 || recordLength > size - at) break;
    if (recordLength <= kPaxWindow) {
      if (!reach(at, recordLength)) return false;
      const std::string_view record = std::string_view(window).substr(static_cast<size_t>(at - windowStart),
                                                                       static_cast<size_t>(recordLength));
      TakePaxRecord(record.substr(blank + 1, record.size() - blank - 2));  // without "\n"
    }
    at += recordLength;
  }
  return true;
}

TTarWalker::TStep TTarWalker::Next(TStream32& stream, int64_t& position, int64_t archiveSize,
                                   TTarEntry& entry) {
  uint8_t header[kTarBlockSize];
  for (;;) {
    if (position < 0 || position == archiveSize) return TStep::End;
    // The file ending inside the last entry's padding, or inside a header,
    // was cut short: entries after it are lost.
    if (position + kTarBlockSize > archiveSize) return TStep::Damaged;
    stream.SetPosition(position);
    if (stream.Read(header, kTarBlockSize) != kTarBlockSize) return TStep::Damaged;
    if (!TarHeaderChecksumOk(header)) return IsZeroBlock(header) ? TStep::End : TStep::Damaged;
    int64_t dataPos = position + kTarBlockSize;
    const char type = static_cast<char>(header[kTarTypeOffset]);
    const bool describesNext = type == kTarTypeLongName || type == kTarTypeLongLink || type == kTarTypePaxHeader;
    // A file too large for the size field, or dated too far off for the time
    // field, has its size or time in a record of the pax header before it.
    const int64_t fieldSize = TarNumericField(header + kTarSizeOffset, kTarSizeWidth);
    const int64_t size = describesNext ? fieldSize : FPaxSize.value_or(fieldSize);
    entry.Sparse = false;
    entry.SparseMap.clear();
    if (type == kTarTypeGnuSparse && !ReadGnuSparseHeader(stream, header, archiveSize, dataPos, entry))
      return TStep::Damaged;
    // Data that runs past the end of the file: the archive was cut inside
    // it (the first volume of a multi-volume set ends so). The entry is
    // still given, as tar and bsdtar list it, and the walk ends there as
    // damaged; a long name or pax header cut so is damage at once.
    const bool dataCut = size > archiveSize - dataPos;
    if (dataCut && describesNext) return TStep::Damaged;
    const int64_t next = dataCut ? archiveSize + 1 : dataPos + TarPaddedSize(size);
    if (describesNext) {
      const bool read = type == kTarTypePaxHeader ? ReadPaxRecords(stream, dataPos, size)
                        : ReadLongName(stream, dataPos, size, type == kTarTypeLongName ? FLongName : FLongLink);
      if (!read) return TStep::Damaged;
      position = next;
      continue;
    }
    const Platform::FileTime time = FPaxTime.value_or(TarTimeField(header + kTarTimeOffset, kTarTimeWidth));
    FPaxSize.reset();
    FPaxTime.reset();
    std::string name = FieldText(header + kTarNameOffset, kTarNameFieldSize);
    if (std::memcmp(header + kTarMagicOffset, "ustar\0", 6) == 0 && header[kTarPrefixOffset] != 0)
      name = FieldText(header + kTarPrefixOffset, kTarPrefixSize) + "/" + name;
    if (!FLongName.empty()) {
      if (NameFieldStartsLongName(header + kTarNameOffset, FLongName) || !FMatchLongNames) name = FLongName;
      FLongName.clear();
    }
    if (!FPaxPath.empty()) {
      name = std::move(FPaxPath);
      FPaxPath.clear();
    }
    if (name.empty() && size == 0 && !FPaxSparse.Present) return TStep::End;
    entry.RawName = std::move(name);
    entry.RawLinkName = !FPaxLink.empty()    ? FPaxLink
                        : !FLongLink.empty() ? FLongLink
                                             : FieldText(header + kTarLinkNameOffset, kTarNameFieldSize);
    FPaxLink.clear();
    FLongLink.clear();
    entry.TypeFlag = type;
    entry.Size = size;
    entry.DataCut = dataCut;
    if (FPaxSparse.Present && !TakePaxSparse(stream, dataPos, entry)) return TStep::Damaged;
    if (!entry.Sparse) entry.RealSize = entry.Size;
    else if (!SparseMapFits(entry.SparseMap, entry.RealSize, entry.Size)) return TStep::Damaged;
    entry.Time = time.seconds;
    entry.TimeFraction = static_cast<int32_t>(time.nanoseconds);
    entry.Permissions = static_cast<uint32_t>(TarNumericField(header + kTarModeOffset, 8)) & 0777;
    entry.Checksum = static_cast<uint32_t>(TarNumericField(header + kTarChecksumOffset, kTarChecksumWidth));
    entry.HeaderPos = position;
    entry.DataPos = dataPos;
    position = next;
    return TStep::Entry;
  }
}

// ---------------------------------------------------------------------------
// Writing

namespace {

constexpr int32_t kTarUidOffset = 108;
constexpr int32_t kTarGidOffset = 116;
constexpr int32_t kTarUNameOffset = 265;
constexpr int32_t kTarGNameOffset = 297;
constexpr int32_t kTarUserNameSize = 32;
constexpr int64_t kTarRecordSize = 10240;
constexpr std::string_view kLongLinkName = "././@LongLink";

void PutText(uint8_t* block, int32_t offset, std::string_view text, size_t width) {
  std::memcpy(block + offset, text.data(), std::min(text.size(), width));
}

void PutChecksum(uint8_t* block, uint8_t fill) {
  IntToOctalField(TarHeaderSum(block), kTarChecksumWidth, true, fill, block + kTarChecksumOffset);
}

}  // namespace

std::string TarStoredName(const std::string& name, bool folder) {
  std::string stored = ToForwardSlashes(name);
  if (folder && (stored.empty() || stored.back() != '/')) stored += '/';
  return stored;
}

std::string MakeTarHeaders(const TTarHeaderFields& fields) {
  uint8_t header[kTarBlockSize] = {};
  PutText(header, kTarUNameOffset, fields.UName, kTarUserNameSize);
  PutText(header, kTarGNameOffset, fields.GName, kTarUserNameSize);
  PutText(header, kTarMagicOffset, std::string_view("ustar  \0", 8), 8);
  IntToOctalField(fields.Mode & 0777, 8, true, '0', header + kTarModeOffset);
  header[kTarTypeOffset] = static_cast<uint8_t>(fields.Folder ? kTarTypeFolder : kTarTypeFile);

  std::string blocks;
  const std::string& name = fields.StoredName;
  if (name.size() > static_cast<size_t>(kTarNameFieldSize)) {
    uint8_t longName[kTarBlockSize];
    std::memcpy(longName, header, kTarBlockSize);
    std::memset(longName, 0, kTarNameFieldSize);
    PutText(longName, kTarNameOffset, kLongLinkName, kTarNameFieldSize);
    for (int32_t offset : {int32_t{kTarModeOffset}, kTarUidOffset, kTarGidOffset})
      IntToOctalField(0, 7, false, ' ', longName + offset);
    IntToOctalField(static_cast<uint32_t>(name.size() + 1), kTarSizeWidth, true, ' ', longName + kTarSizeOffset);
    IntToOctalField(0, kTarTimeWidth, false, ' ', longName + kTarTimeOffset);
    longName[kTarTypeOffset] = static_cast<uint8_t>(kTarTypeLongName);
    PutText(longName, kTarGNameOffset, "system", 6);
    PutChecksum(longName, ' ');
    blocks.append(reinterpret_cast<const char*>(longName), kTarBlockSize);
    blocks += name;
    blocks.append(static_cast<size_t>(TarPaddedSize(static_cast<int64_t>(name.size())) - static_cast<int64_t>(name.size())),
                  '\0');
  }
  PutText(header, kTarNameOffset, name, kTarNameFieldSize);
  PutTarNumericField(fields.Folder ? 0 : fields.Size, kTarSizeWidth, header + kTarSizeOffset);
  PutTarNumericField(fields.Time, kTarTimeWidth, header + kTarTimeOffset);
  IntToOctalField(fields.Uid, 8, true, '0', header + kTarUidOffset);
  IntToOctalField(fields.Gid, 8, true, '0', header + kTarGidOffset);
  PutChecksum(header, '0');
  blocks.append(reinterpret_cast<const char*>(header), kTarBlockSize);
  return blocks;
}

int64_t TarEndPadding(int64_t archiveLength) {
  const int64_t rest = archiveLength % kTarRecordSize;
  return rest == 0 ? 0 : kTarRecordSize - rest;
}

// ---------------------------------------------------------------------------
// TTar

namespace {

constexpr int32_t kTarCopyPiece = 65536;
constexpr int32_t kTarEndBlocks = 2;
constexpr uint32_t kTarFolderAttribute = 0x10;
constexpr uint32_t kTarFileAttribute = 0x20;

int64_t DosDateToUnix(uint32_t dosDate) { return DateTimeToUnixTime(DosTimeToDateTime(dosDate)); }

}  // namespace

TTar::TTar() {
  FDefaultExt = FOwnDefaultExt = ".tar";
  FCompressMethod = cmTar;
  FArcType = atTar;
}

void TTar::SetArcType(TArcType /*value*/) { FArcType = atTar; }

TTarHeaderFields TTar::FieldsFor(const std::string& name, bool folder, uint32_t mode, int64_t size,
                                 int64_t time) const {
  TTarHeaderFields fields;
  fields.StoredName = TarStoredName(name, folder);
  fields.Folder = folder;
  fields.Mode = mode;
  fields.Size = folder ? 0 : size;
  fields.Time = time;
  fields.Uid = UnixUID;
  fields.Gid = UnixGID;
  fields.UName = FUnixUName;
  fields.GName = FUnixGName;
  return fields;
}

void TTar::PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) {
  headerCopy.assign(kTarBlockSize, 0);
  const bool folder = (info.Attributes & kTarFolderAttribute) != 0;
  PutTarNumericField(info.UnixTime.value_or(DosDateToUnix(info.DosDateTime)), kTarTimeWidth,
                     headerCopy.data() + kTarTimeOffset);
  PutTarNumericField(info.UnpackedSize, kTarSizeWidth, headerCopy.data() + kTarSizeOffset);
  IntToOctalField(folder ? 0755 : 0644, 8, true, '0', headerCopy.data() + kTarModeOffset);
  headerCopy[kTarTypeOffset] = static_cast<uint8_t>(folder ? kTarTypeFolder : kTarTypeFile);
}

TEntryFileInfo TTar::GetFileInfo(int32_t index) {
  const std::vector<uint8_t>& header = HeaderList.GetExtra(index);
  TEntryFileInfo info;
  info.UnpackedSize = info.PackedSize = TarNumericField(header.data() + kTarSizeOffset, kTarSizeWidth);
  info.UnixTime = TarTimeField(header.data() + kTarTimeOffset, kTarTimeWidth);
  info.DosDateTime = FileTimeToDosTime(static_cast<std::time_t>(*info.UnixTime));
  info.Attributes = IsTarFolderType(static_cast<char>(header[kTarTypeOffset])) ? kTarFolderAttribute : kTarFileAttribute;
  return info;
}

bool TTar::ReadArchiveHeaders(TStream32& archive) {
  FOldSpans.clear();
  const int64_t size = archive.Size();
  if (size == 0) return true;
  if (FOldType != atTar) {
    // Anything else under this name is not ours to rewrite.
    DoError(FArchiveFile, "", "", E_UNSUPPORTED_ARCHIVE);
    return false;
  }
  TTarWalker walker(false);
  TTarEntry entry;
  int64_t position = 0;
  for (;;) {
    const int64_t start = position;
    if (walker.Next(archive, position, size, entry) != TTarWalker::TStep::Entry || entry.DataCut) break;
    std::vector<uint8_t> header(kTarBlockSize);
    archive.SetPosition(entry.HeaderPos);
    archive.ReadBuffer(header.data(), kTarBlockSize);
    // The copy holds the file's real size and time, also where only a pax
    // record or a sparse map gives them: GetFileInfo reads them from there.
    PutTarNumericField(entry.RealSize, kTarSizeWidth, header.data() + kTarSizeOffset);
    PutTarNumericField(entry.Time, kTarTimeWidth, header.data() + kTarTimeOffset);
    const std::string name = StoredNameToAnsi(entry.RawName);
    TCompressFileInfo record;
    record.Action = kActionCopy;
    record.LocalHeaderOffset = start;
    if (Switch == swDelete) {
      const bool folder = IsTarFolderType(entry.TypeFlag);
      if (IsNamedForDeletion(name, folder)) {
        record.Action = kActionLeaveOut;
        ++EntriesSelectedForDeletion;
      }
    }
    HeaderList.AddEntry(record, kTarBlockSize, 0, header.data(), name);
    FOldSpans.push_back({start, position - start, entry.DataPos, entry.Size});
    IndexEntryName(static_cast<int32_t>(HeaderList.RecordCount) - 1);
    TotalBytes += kTarBlockSize + entry.Size;
  }
  return true;
}

void TTar::CopyOldEntry(int32_t index) {
  const TOldSpan& span = FOldSpans.at(static_cast<size_t>(index));
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  record.LocalHeaderOffset = FTempArchive->Position();
  CopyOldBytes(span.Start, span.Length);
}

// The entry under its new name; a long new name gets a long-name entry of
// its own rather than being cut to 100 bytes.
void TTar::CopyRenamedEntry(int32_t index) {
  const TOldSpan& span = FOldSpans.at(static_cast<size_t>(index));
  const TEntryFileInfo info = GetFileInfo(index);
  const bool folder = info.Attributes == kTarFolderAttribute;
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  record.LocalHeaderOffset = FTempArchive->Position();
  const auto oldMode = static_cast<uint32_t>(TarNumericField(HeaderList.GetExtra(index).data() + kTarModeOffset, 8));
  const std::string headers = MakeTarHeaders(FieldsFor(HeaderList.NameList[static_cast<size_t>(index)], folder, oldMode,
                                                       span.DataSize, *info.UnixTime));
  FTempArchive->WriteBuffer(headers.data(), static_cast<int32_t>(headers.size()));
  CopyOldBytes(span.DataPos, TarPaddedSize(span.DataSize));
}

// The headers, the file's data and the zeros that fill its last block go out
// in pieces of kTarCopyPiece: a small file takes one write.
bool TTar::WriteEntry(const std::string& headers, TStream32* source, int64_t size) {
  std::vector<uint8_t> buffer(headers.begin(), headers.end());
  int64_t done = 0;
  while (done < size && !GetCancel()) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(kTarCopyPiece, size - done));
    const size_t at = buffer.size();
    buffer.resize(at + static_cast<size_t>(piece));
    source->ReadBuffer(buffer.data() + at, piece);
    done += piece;
    if (done == size) buffer.resize(buffer.size() + static_cast<size_t>(TarPaddedSize(size) - size), 0);
    FTempArchive->WriteBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
    buffer.clear();
    BytesRemaining -= piece;
    PumpMessages();
    if (OnProgress) OnProgress(*this, Percent(size, done), Percent(TotalBytes, TotalBytes - BytesRemaining));
  }
  if (size == 0) FTempArchive->WriteBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
  return done == size;
}

bool TTar::CompressEntry(int32_t index) {
  TCompressFileInfo& record = *HeaderList.GetRecord(index);
  if (record.SourcePath == FTempArchive->TempFileName()) return false;
  const std::string shown = HeaderList.NameList[static_cast<size_t>(index)];
  CurrentFileName = shown;
  bool extract = true;
  if (OnBegin) OnBegin(*this, shown, index + 1, extract);
  if (!extract) return false;
  const bool folder = !record.SourcePath.empty() && record.SourcePath.back() == '/';
  std::unique_ptr<TFileStream32> source;
  int64_t size = 0;
  if (!folder) {
    source = std::make_unique<TFileStream32>(record.SourcePath, fmOpenRead | fmShareDenyWrite);
    if (source->Handle() < 0) {
      DoError(record.SourcePath, "", "", E_CANNOT_OPEN);
      if (OnEnd) OnEnd(*this, shown, false);
      return false;
    }
    size = source->Size();
  }
  const int64_t start = FTempArchive->Position();
  record.LocalHeaderOffset = start;
  const uint32_t mode = Platform::StoredModeOf(Platform::WithoutTrailingSlashes(record.SourcePath), folder);
  const TTarHeaderFields fields = FieldsFor(shown, folder, mode, size, NewEntryTime(index));
  try {
    const std::string headers = MakeTarHeaders(fields);
    if (!WriteEntry(headers, source.get(), size)) return false;
    std::vector<uint8_t>& copy = HeaderList.ExtraList[static_cast<size_t>(index)];
    copy.assign(headers.end() - kTarBlockSize, headers.end());
  } catch (const EWriteError& failure) {
    RaiseTempWriteFailure(failure);
  } catch (const EStreamError&) {
    return AbandonUnreadableEntry(record.SourcePath, start, shown);
  }
  if (OnEnd) OnEnd(*this, fields.StoredName, !GetCancel());
  return true;
}

int64_t TTar::NewEntryTime(int32_t index) {
  const TEntryFileInfo info = GetFileInfo(index);
  return DateAttribute == daFileDate ? *info.UnixTime : DosDateToUnix(DateForAttribute(info.DosDateTime));
}

void TTar::WriteEmptyArchive(TStream32& /*stream*/) {}

bool TTar::WriteCentralDirectory() {
  if (GetCancel()) return false;
  // Two zero blocks end the archive, as readers expect; then the record is filled.
  const int64_t length = FTempArchive->Position() + kTarEndBlocks * kTarBlockSize;
  const std::string zeros(static_cast<size_t>(kTarEndBlocks * kTarBlockSize + TarEndPadding(length)), '\0');
  FTempArchive->WriteBuffer(zeros.data(), static_cast<int32_t>(zeros.size()));
  return true;
}
