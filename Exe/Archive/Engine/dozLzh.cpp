#include "Exe/Archive/Engine/dozLzh.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozStreams.h"

namespace {

constexpr int kExtHeaderOverhead = 3;     // type byte and the size of the next one
constexpr size_t kMaxLevel0Name = 255 - kLzhFixedSize;      // header size byte = 22 + n
constexpr size_t kMaxLevel1Name = 255 - kLzhFixedSize - 3;  // + CRC, OS id, ext size - 2
constexpr uint8_t kOsIdMsDos = 'M';
// A Unix host stores its local names, UTF-8 here, without saying which code
// page they are in; we write it for names the legacy code page cannot hold.
constexpr uint8_t kOsIdUnix = 'U';

struct TMethodRow {
  char Family;        // byte 3: "h" for "-lh?-", "z" for the older "-lz?-"
  char Code;          // byte 5
  TLzhMethod Method;
  int WindowBits;
};
constexpr TMethodRow kMethods[] = {
    {'h', '0', TLzhMethod::Stored, 0},         {'h', '1', TLzhMethod::Lh1, 12},
    {'h', '4', TLzhMethod::StaticHuffman, 12}, {'h', '5', TLzhMethod::StaticHuffman, 13},
    {'h', '6', TLzhMethod::StaticHuffman, 15}, {'h', '7', TLzhMethod::StaticHuffman, 16},
    {'h', 'd', TLzhMethod::Directory, 0},      {'z', '4', TLzhMethod::Stored, 0},
    {'z', 's', TLzhMethod::Lzs, 0},            {'z', '5', TLzhMethod::Lz5, 0},
};

// The separator of a symbolic link's name and target in a "-lhd-" entry.
constexpr char kLinkSeparator = '|';

// The extension area a Unix host puts after the CRC of a level-0 header:
// "U", a version byte, the Unix time, mode, user and group.
constexpr uint8_t kLevel0UnixArea = 'U';
constexpr size_t kLevel0UnixAreaSize = 12;
constexpr size_t kLevel0UnixTimeAt = 2;

void PutLe16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void PutLe32(std::string& out, uint32_t value) {
  PutLe16(out, static_cast<uint16_t>(value));
  PutLe16(out, static_cast<uint16_t>(value >> 16));
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool ReadAt(TStream32& stream, int64_t position, void* buffer, int32_t count, int32_t& got) {
  try {
    stream.SetPosition(position);
    got = stream.Read(buffer, count);
  } catch (const EStreamError&) {
    got = 0;
  }
  if (got < 0) got = 0;
  return got == count;
}

// What an entry's extended headers carry: the names as raw bytes, the Unix
// time, and where the header's own CRC is (level 2).
struct TNameParts {
  std::string Dir;
  std::string Name;
  bool HasName = false;
  std::optional<std::time_t> UnixTime;
  std::optional<uint8_t> Attributes;
  std::optional<size_t> HeaderCrcAt;  // offset of the CRC within the header
};

void TakeExtHeader(const uint8_t* ext, size_t size, TNameParts& parts) {
  const size_t length = size - kExtHeaderOverhead;
  const std::string data(reinterpret_cast<const char*>(ext + 1), length);
  if (ext[0] == kLzhExtFileName) {
    parts.Name = data;
    parts.HasName = true;
  } else if (ext[0] == kLzhExtDirName) {
    parts.Dir = data;
  } else if (ext[0] == kLzhExtUnixTime && length >= 4) {
    parts.UnixTime = static_cast<std::time_t>(ReadLe32(ext + 1));
  } else if (ext[0] == kLzhExtAttributes && length >= 1) {
    parts.Attributes = ext[1];
  }
}

uint8_t ChecksumOf(const std::string& bytes) { return LzhHeaderChecksum(Bytes(bytes), bytes.size()); }

// "/" and 0xFF become the separator; blanks and control characters at both
// ends go; a folder gets a trailing separator.
std::string NormalizePart(const std::string& raw, bool folder) {
  std::string name = NormalizeSeparators(raw);
  if (folder && !name.empty() && name.back() != kDirDelim) name.push_back(kDirDelim);
  return name;
}

// LZH marks no code page. A name from a Unix host that is valid UTF-8 is
// UTF-8; every other name is read in the legacy code page first, since many
// Korean names in it are valid UTF-8 too ("체크" is C3 BC C5 A9).
std::string DecodeName(const TNameParts& parts, uint8_t osId, TArcType arcType) {
  const std::string raw = NormalizePart(parts.Dir, true) + NormalizePart(parts.Name, false);
  if (osId == kOsIdUnix) return StoredNameToAnsi(raw);
  return OemToAnsiName(arcType, nullptr, raw, /*namesAreAnsi=*/true);
}

// Walks a chain of extended headers held in `bytes` from `first` on.
// `firstSize` is the size of the first one. False when one is malformed or
// runs past the end of `bytes`; `end` is set after the last one.
bool WalkExtHeaders(const std::string& bytes, size_t first, uint16_t firstSize, TNameParts& parts,
                    size_t& end) {
  size_t at = first;
  uint16_t size = firstSize;
  while (size != 0) {
    if (size < kExtHeaderOverhead || at + size > bytes.size()) return false;
    TakeExtHeader(Bytes(bytes) + at, size, parts);
    if (bytes[at] == kLzhExtCommon && size >= kExtHeaderOverhead + 2) parts.HeaderCrcAt = at + 1;
    at += size;
    size = ReadLe16(Bytes(bytes) + at - 2);
  }
  end = at;
  return true;
}

// The Unix time of a level-0 header's extension area, when a Unix host wrote one.
std::optional<std::time_t> Level0UnixTime(const std::string& area) {
  if (area.size() < kLevel0UnixAreaSize || static_cast<uint8_t>(area[0]) != kLevel0UnixArea) return std::nullopt;
  return static_cast<std::time_t>(ReadLe32(Bytes(area) + kLevel0UnixTimeAt));
}

// The CRC-16 of a level-2 header, taken while its own field is 0, equals the
// field; a header without one has nothing to check.
bool Level2CrcMatches(std::string header, std::optional<size_t> crcAt) {
  if (!crcAt) return true;
  const uint16_t stored = ReadLe16(Bytes(header) + *crcAt);
  header[*crcAt] = header[*crcAt + 1] = '\0';
  return UpdateCrc16(0, Bytes(header), header.size()) == stored;
}

// A "-lhd-" entry named "link|target" is a symbolic link.
void TakeSymlink(TLzhEntry& entry) {
  const size_t bar = entry.Name.find(kLinkSeparator);
  if (entry.Method != TLzhMethod::Directory || bar == std::string::npos) return;
  entry.LinkTarget = entry.Name.substr(bar + 1);
  entry.Name.resize(bar);
  entry.Method = TLzhMethod::Symlink;
}

TLzhReadStatus ReadLevel01(TStream32& archive, TArcType arcType, TLzhEntry& entry) {
  TLzh& h = entry.Header;
  const size_t nameLength = h.Head[21];
  const size_t headerSize = h.Head[0];
  const size_t fixedEnd = kLzhFixedSize + nameLength + (h.Level() == 0 ? 2 : 5);
  if (headerSize + 2 < fixedEnd) return TLzhReadStatus::Damaged;
  std::string rest(headerSize + 2 - kLzhFixedSize, '\0');
  int32_t got = 0;
  if (!ReadAt(archive, entry.Offset + kLzhFixedSize, rest.data(), static_cast<int32_t>(rest.size()), got))
    return TLzhReadStatus::Damaged;
  // The checksum covers the header from its method identifier on.
  const std::string fixed(reinterpret_cast<const char*>(h.Head) + 2, kLzhFixedSize - 2);
  if (static_cast<uint8_t>(ChecksumOf(fixed) + ChecksumOf(rest)) != h.Head[1]) return TLzhReadStatus::Damaged;
  h.RawName = rest.substr(0, nameLength);
  h.Crc = ReadLe16(Bytes(rest) + nameLength);
  TNameParts parts;
  parts.Name = h.RawName;
  int64_t extTotal = 0;
  if (h.Level() == 0) parts.UnixTime = Level0UnixTime(rest.substr(nameLength + 2));
  if (h.Level() == 1) {
    h.OsId = static_cast<uint8_t>(rest[nameLength + 2]);
    // The extended headers follow the header and count as packed bytes.
    uint16_t size = ReadLe16(Bytes(rest) + nameLength + 3);
    int64_t at = entry.Offset + static_cast<int64_t>(headerSize) + 2;
    while (size != 0) {
      if (size < kExtHeaderOverhead || extTotal + size > h.PackedField()) return TLzhReadStatus::Damaged;
      std::string ext(size, '\0');
      if (!ReadAt(archive, at, ext.data(), size, got)) return TLzhReadStatus::Damaged;
      TakeExtHeader(Bytes(ext), size, parts);
      at += size;
      extTotal += size;
      size = ReadLe16(Bytes(ext) + size - 2);
    }
  }
  entry.DataOffset = entry.Offset + static_cast<int64_t>(headerSize) + 2 + extTotal;
  entry.DataSize = static_cast<int64_t>(h.PackedField()) - extTotal;
  entry.NextOffset = entry.Offset + static_cast<int64_t>(headerSize) + 2 + h.PackedField();
  entry.Name = DecodeName(parts, h.OsId, arcType);
  h.ExtAttributes = parts.Attributes;
  entry.UnixTime = parts.UnixTime;
  entry.DosTime = parts.UnixTime ? FileTimeToDosTime(*parts.UnixTime) : h.TimeStamp();
  return TLzhReadStatus::Ok;
}

TLzhReadStatus ReadLevel2(TStream32& archive, TArcType arcType, TLzhEntry& entry) {
  TLzh& h = entry.Header;
  const size_t total = ReadLe16(h.Head);
  if (total < static_cast<size_t>(kLzhLevel2FixedSize)) return TLzhReadStatus::Damaged;
  std::string header(reinterpret_cast<const char*>(h.Head), kLzhFixedSize);
  header.resize(total);
  int32_t got = 0;
  if (!ReadAt(archive, entry.Offset + kLzhFixedSize, header.data() + kLzhFixedSize,
              static_cast<int32_t>(total - kLzhFixedSize), got))
    return TLzhReadStatus::Damaged;
  h.Crc = ReadLe16(Bytes(header) + 21);
  h.OsId = static_cast<uint8_t>(header[23]);
  TNameParts parts;
  size_t end = 0;
  if (!WalkExtHeaders(header, kLzhLevel2FixedSize, ReadLe16(Bytes(header) + 24), parts, end) ||
      !Level2CrcMatches(header, parts.HeaderCrcAt))
    return TLzhReadStatus::Damaged;
  h.RawName = parts.Name;
  h.ExtAttributes = parts.Attributes;
  entry.DataOffset = entry.Offset + static_cast<int64_t>(total);
  entry.DataSize = h.PackedField();
  entry.NextOffset = entry.DataOffset + entry.DataSize;
  entry.Name = DecodeName(parts, h.OsId, arcType);
  // Level 2 keeps Unix seconds whatever the OS id says (Unix tools write 0).
  entry.UnixTime = static_cast<std::time_t>(h.TimeStamp());
  entry.DosTime = FileTimeToDosTime(*entry.UnixTime);
  return TLzhReadStatus::Ok;
}

// Splits a name into its folder (with the trailing separator) and its last part.
void SplitName(const std::string& name, std::string& dir, std::string& base) {
  const size_t slash = name.find_last_of("\\/");
  dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  base = slash == std::string::npos ? name : name.substr(slash + 1);
}

// True when the legacy code page cannot hold the whole name, which then goes
// out in UTF-8 under the Unix OS id (so that readers take it as UTF-8).
bool NeedsUtf8(const std::string& name) { return AnsiToOemName(name).utf8; }

// The stored bytes of a name or a part of it: UTF-8 when `utf8` (the whole
// name needs it, so a header never mixes the two), else the legacy code page;
// separators "\" (or 0xFF inside folder extended headers).
std::string StoredName(const std::string& name, bool utf8, char separator) {
  std::string bytes = utf8 ? name : AnsiToOemName(name).bytes;
  std::replace_if(bytes.begin(), bytes.end(), [](char c) { return c == '\\' || c == '/'; }, separator);
  return bytes;
}

uint8_t OsIdFor(bool utf8) { return utf8 ? kOsIdUnix : kOsIdMsDos; }

// Appends an extended header whose next-size field LinkExtHeaders fills in.
void AddExtHeader(std::string& ext, std::vector<size_t>& sizes, uint8_t type, const std::string& data) {
  ext.push_back(static_cast<char>(type));
  ext += data;
  PutLe16(ext, 0);
  sizes.push_back(data.size() + kExtHeaderOverhead);
}

// Links the extended headers that follow the size field at `sizeField`: each
// size field gets the size of the header after it; the last keeps 0.
void LinkExtHeaders(std::string& out, size_t sizeField, const std::vector<size_t>& sizes) {
  for (size_t size : sizes) {
    out[sizeField] = static_cast<char>(size & 0xFF);
    out[sizeField + 1] = static_cast<char>(size >> 8);
    sizeField += size;
  }
}

// Local DOS date-time to Unix seconds, in the system's time zone.
uint32_t DosTimeToUnixSeconds(uint32_t dosTime) {
  std::tm local{};
  local.tm_year = static_cast<int>((dosTime >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((dosTime >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((dosTime >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((dosTime >> 11) & 0x1F);
  local.tm_min = static_cast<int>((dosTime >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(dosTime & 0x1F) * 2;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  return seconds < 0 ? 0 : static_cast<uint32_t>(seconds);
}

// The fixed bytes 2..20 that every level shares.
void PutCommonFields(std::string& out, const TLzhHeaderInfo& info, uint32_t packed, uint32_t time,
                     uint8_t attributes, uint8_t level) {
  out += info.MethodId.substr(0, 5);
  out.resize(7, '-');
  PutLe32(out, packed);
  PutLe32(out, info.UnpackedSize);
  PutLe32(out, time);
  out.push_back(static_cast<char>(attributes));
  out.push_back(static_cast<char>(level));
}

void BuildLevel0(const TLzhHeaderInfo& info, const std::string& name, std::string& out) {
  out.assign(2, '\0');
  PutCommonFields(out, info, info.PackedSize, info.DosTime, info.Attributes, 0);
  out.push_back(static_cast<char>(name.size()));
  out += name;
  PutLe16(out, info.Crc);
  out[0] = static_cast<char>(out.size() - 2);
  out[1] = static_cast<char>(LzhHeaderChecksum(Bytes(out) + 2, out.size() - 2));
}

bool BuildLevel1(const TLzhHeaderInfo& info, std::string& out) {
  std::string dir, base;
  SplitName(info.Name, dir, base);
  const bool utf8 = NeedsUtf8(info.Name);
  const std::string storedBase = StoredName(base, utf8, '\\');
  const std::string storedDir = StoredName(dir, utf8, '\xFF');
  const bool baseInExt = storedBase.size() > kMaxLevel1Name;
  std::string ext;
  std::vector<size_t> sizes;
  if (baseInExt) AddExtHeader(ext, sizes, kLzhExtFileName, storedBase);
  if (!storedDir.empty()) AddExtHeader(ext, sizes, kLzhExtDirName, storedDir);
  // The attribute byte of the fixed part is reserved from level 1 on and
  // holds 0x20, which readers check to find the header at all; the entry's
  // own attributes go into an extended header.
  if (info.Attributes != kLzhReservedAttribute) {
    std::string attributes;
    PutLe16(attributes, info.Attributes);
    AddExtHeader(ext, sizes, kLzhExtAttributes, attributes);
  }
  if (static_cast<uint64_t>(info.PackedSize) + ext.size() > UINT32_MAX) return false;
  if (std::any_of(sizes.begin(), sizes.end(), [](size_t size) { return size > UINT16_MAX; }))
    return false;
  const std::string fixedName = baseInExt ? std::string() : storedBase;
  out.assign(2, '\0');
  PutCommonFields(out, info, info.PackedSize + static_cast<uint32_t>(ext.size()), info.DosTime,
                  kLzhReservedAttribute, 1);
  out.push_back(static_cast<char>(fixedName.size()));
  out += fixedName;
  PutLe16(out, info.Crc);
  out.push_back(static_cast<char>(OsIdFor(utf8)));
  PutLe16(out, 0);
  const size_t headerSize = out.size();
  out[0] = static_cast<char>(headerSize - 2);
  out += ext;
  LinkExtHeaders(out, headerSize - 2, sizes);
  out[1] = static_cast<char>(LzhHeaderChecksum(Bytes(out) + 2, headerSize - 2));
  return true;
}

bool BuildLevel2(const TLzhHeaderInfo& info, std::string& out) {
  std::string dir, base;
  SplitName(info.Name, dir, base);
  const bool utf8 = NeedsUtf8(info.Name);
  std::string ext;
  std::vector<size_t> sizes;
  AddExtHeader(ext, sizes, kLzhExtCommon, std::string(2, '\0'));
  AddExtHeader(ext, sizes, kLzhExtFileName, StoredName(base, utf8, '\\'));
  const std::string storedDir = StoredName(dir, utf8, '\xFF');
  if (!storedDir.empty()) AddExtHeader(ext, sizes, kLzhExtDirName, storedDir);
  size_t total = kLzhLevel2FixedSize + ext.size();
  // A low size byte of 0 would read as the end marker: one padding byte.
  const bool pad = (total & 0xFF) == 0;
  if (pad) ++total;
  if (total > UINT16_MAX) return false;
  out.clear();
  PutLe16(out, static_cast<uint16_t>(total));
  PutCommonFields(out, info, info.PackedSize, DosTimeToUnixSeconds(info.DosTime), kLzhReservedAttribute, 2);
  PutLe16(out, info.Crc);
  out.push_back(static_cast<char>(OsIdFor(utf8)));
  PutLe16(out, 0);
  out += ext;
  LinkExtHeaders(out, kLzhLevel2FixedSize - 2, sizes);
  if (pad) out.push_back('\0');
  // The common extended header holds the CRC-16 of the whole header, taken
  // while its own field is 0.
  const uint16_t crc = UpdateCrc16(0, Bytes(out), out.size());
  out[kLzhLevel2FixedSize + 1] = static_cast<char>(crc & 0xFF);
  out[kLzhLevel2FixedSize + 2] = static_cast<char>(crc >> 8);
  return true;
}

}  // namespace

uint32_t TLzh::PackedField() const { return ReadLe32(Head + 7); }
uint32_t TLzh::UnpackedSize() const { return ReadLe32(Head + 11); }
uint32_t TLzh::TimeStamp() const { return ReadLe32(Head + 15); }

uint8_t LzhHeaderChecksum(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

TLzhMethod ClassifyLzhMethod(const std::string& methodId, int& windowBits) {
  windowBits = 0;
  if (methodId.size() != 5 || methodId.compare(0, 2, "-l") != 0 || methodId[4] != '-')
    return TLzhMethod::Unsupported;
  for (const TMethodRow& row : kMethods) {
    if (row.Family == methodId[2] && row.Code == methodId[3]) {
      windowBits = row.WindowBits;
      return row.Method;
    }
  }
  return TLzhMethod::Unsupported;
}

TLzhReadStatus ReadLzhHeader(TStream32& archive, int64_t position, TArcType arcType,
                             TLzhEntry& entry) {
  entry = TLzhEntry{};
  entry.Offset = position;
  TLzh& h = entry.Header;
  int32_t got = 0;
  const bool complete = ReadAt(archive, position, h.Head, kLzhFixedSize, got);
  if (got == 0 || h.Head[0] == 0) return TLzhReadStatus::End;
  // A level-2 size may have a low byte below 22; levels are told apart first.
  if (!complete) return TLzhReadStatus::Damaged;
  // Levels end at 3; a higher one is a damaged header, not the archive's end.
  if (h.Level() > 3) return TLzhReadStatus::Damaged;
  if (h.Level() == 3) return TLzhReadStatus::Level3;
  if (h.Level() < 2 && h.Head[0] < kLzhFixedSize) return TLzhReadStatus::Damaged;
  const TLzhReadStatus status =
      h.Level() == 2 ? ReadLevel2(archive, arcType, entry) : ReadLevel01(archive, arcType, entry);
  if (status != TLzhReadStatus::Ok) return status;
  entry.Method = ClassifyLzhMethod(h.MethodId(), entry.WindowBits);
  TakeSymlink(entry);
  return status;
}

TLzhWalker::TLzhWalker(TStream32& archive, int64_t start, TArcType arcType)
    : archive_(archive), position_(start), arcType_(arcType) {}

TLzhReadStatus TLzhWalker::Next(TLzhEntry& entry) {
  if (finished_) return TLzhReadStatus::End;
  int64_t size = 0;
  try {
    size = archive_.Size();
  } catch (const EStreamError&) {
    size = 0;
  }
  // The last entry's data ran past the end of the archive.
  const TLzhReadStatus status = position_ > size ? TLzhReadStatus::Damaged
                                                 : ReadLzhHeader(archive_, position_, arcType_, entry);
  if (status != TLzhReadStatus::Ok) {
    finished_ = true;
    return status;
  }
  // Every size is unsigned and the header is never empty, so the walk only
  // moves forward.
  position_ = entry.NextOffset;
  return status;
}

bool BuildLzhHeader(const TLzhHeaderInfo& info, int level, std::string& out) {
  out.clear();
  bool built = false;
  if (level == 0) {
    // Level 0 has no OS id to say that a name is UTF-8: such a name, like one
    // too long for the fixed part, goes into a level-1 header.
    const bool utf8 = NeedsUtf8(info.Name);
    const std::string name = StoredName(info.Name, utf8, '\\');
    if (!utf8 && name.size() <= kMaxLevel0Name) {
      BuildLevel0(info, name, out);
      built = true;
    } else {
      built = BuildLevel1(info, out);
    }
  } else if (level == 1) {
    built = BuildLevel1(info, out);
  } else if (level == 2) {
    built = BuildLevel2(info, out);
  }
  if (!built) out.clear();
  return built;
}
