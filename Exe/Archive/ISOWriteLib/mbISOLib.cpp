/*
 * Supplies the naming rules and byte-level encoding for an ISO 9660 tree and its Joliet twin. A
 * local name becomes UTF-8 through ImageNameOf, IsoNameFor or ForcedIsoName picks a short name
 * that no sibling uses, and AddChild records both names in the folder. The pickers check the
 * recorded names but do not reserve the one they return, so a child has to be added before the
 * next name is picked. Identifiers and times then go into DirectoryRecord, which returns the
 * finished bytes.
 */
#include "Exe/Archive/ISOWriteLib/mbISOLib.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "Exe/Archive/MFDateTime.h"
#include "Platform/CodePage.h"

namespace {

constexpr size_t kShortBaseChars = 8;
constexpr size_t kShortExtChars = 3;
constexpr size_t kForcedNameChars = 13;
constexpr long kSecondsPerZoneStep = 15 * 60;

bool IsDChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool AllDChars(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDChar); }

// Expects upper-case input. A second dot in a file name lands in ext and fails there, as a dot is
// no d-character; a folder name fails on its first dot.
bool IsValidShortName(const std::string& upper, bool folder) {
  const size_t dot = upper.find('.');
  if (folder || dot == std::string::npos)
    return !upper.empty() && upper.size() <= kShortBaseChars && AllDChars(upper);
  const std::string_view base(upper.data(), dot), ext(upper.data() + dot + 1, upper.size() - dot - 1);
  return !base.empty() && base.size() <= kShortBaseChars && ext.size() <= kShortExtChars &&
         AllDChars(base) && AllDChars(ext);
}

std::string DCharsOf(std::string_view text, size_t limit) {
  std::string out;
  for (const char c : text) {
    if (out.size() == limit) break;
    out += IsDChar(c) ? c : '_';
  }
  return out;
}

// base + "~n" (base shortened so the whole stays within width) + tail, the
// first n that no sibling uses.
std::string WithUniqueTail(const std::string& base, size_t width, const std::string& tail,
                           TDEntry& parent) {
  // The counter stays in the folder, so a run of equal names does not try every number from 1
  // again. With "LONGFILE", ".TXT" and width 8, the first is "LONGFI~1.TXT" and the tenth
  // "LONGF~10.TXT".
  int& next = parent.NextTail[base + tail];
  for (;;) {
    const std::string suffix = "~" + std::to_string(++next);
    const std::string candidate =
        base.substr(0, width > suffix.size() ? width - suffix.size() : 0) + suffix + tail;
    // Different bases have their own counters but can shorten to one candidate: "LONGFILE" and
    // "LONGFIRE" both give "LONGFI~1".
    if (!parent.IsoNamesInUse.count(candidate)) return candidate;
  }
}

}  // namespace

TRecordTime RecordTimeOf(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  TRecordTime r;
  r.Year = local.tm_year + 1900;
  r.Month = local.tm_mon + 1;
  r.Day = local.tm_mday;
  r.Hour = local.tm_hour;
  r.Minute = local.tm_min;
  r.Second = local.tm_sec;
  // Counted in quarter hours, negative west of Greenwich: UTC+1 gives 3600 / 900 = 4.
  r.ZoneOffset = static_cast<int8_t>(local.tm_gmtoff / kSecondsPerZoneStep);
  return r;
}

TRecordTime RecordTimeNow() { return RecordTimeOf(std::time(nullptr)); }

// The pointer is borrowed, not owned. A second child of the same Joliet name would replace the
// first in the lookup while both stay in Children.
void TDEntry::AddChild(TFEntry* child) {
  Children.push_back(child);
  ByJolietName[child->JolietName] = child;
  IsoNamesInUse.insert(child->IsoName);
}

TFEntry* TDEntry::FindChild(const std::string& jolietName) const {
  const auto it = ByJolietName.find(jolietName);
  return it == ByJolietName.end() ? nullptr : it->second;
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string ImageNameOf(std::string_view localName) {
  if (Platform::IsValidUtf8(localName)) return std::string(localName);
  bool lossless = true;
  std::string name = Platform::LegacyToUtf8(localName, &lossless);
  if (lossless) return name;
  // Neither UTF-8 nor the legacy code page: each byte its own character, so
  // that no two names become one.
  name.clear();
  // The cast keeps bytes above 0x7F from being sign-extended: 0xE9 becomes U+00E9.
  for (const char c : localName) name += Platform::Utf32ToUtf8(std::u32string(1, static_cast<unsigned char>(c)));
  return name;
}

// Counts UTF-16 units, not characters: one beyond U+FFFF takes two.
size_t JolietUnits(std::string_view utf8) { return Platform::Utf8ToUtf16(utf8).size(); }

std::string JolietBytes(std::string_view utf8) {
  std::string out;
  for (const char16_t unit : Platform::Utf8ToUtf16(utf8)) {
    out += static_cast<char>(unit >> 8);
    out += static_cast<char>(unit & 0xFF);
  }
  return out;
}

// A name that already fits is kept, "readme" as "README."; others are cut, cleaned and numbered.
// "Long name.tar.gz" splits at its last dot and becomes "LONG_N~1.GZ", and ".bashrc" becomes
// "BASHRC~1.".
std::string IsoNameFor(const std::string& longName, bool folder, TDEntry& parent) {
  std::string upper = UpperAscii(longName);
  if (!folder && upper.find('.') == std::string::npos) upper += '.';
  if (IsValidShortName(upper, folder) && !parent.IsoNamesInUse.count(upper)) return upper;
  // Leading dots of hidden names are not an extension.
  const size_t start = upper.find_first_not_of('.');
  const std::string_view stem = start == std::string::npos ? std::string_view()
                                                           : std::string_view(upper).substr(start);
  const size_t dot = folder ? std::string_view::npos : stem.rfind('.');
  const std::string base = DCharsOf(stem.substr(0, dot), kShortBaseChars);
  const std::string ext =
      dot == std::string_view::npos ? "" : DCharsOf(stem.substr(dot + 1), kShortExtChars);
  const std::string tail = folder ? "" : "." + ext;
  // A name made only of dots leaves no base, so "_" stands in for it.
  return WithUniqueTail(base.empty() ? "_" : base, kShortBaseChars, tail, parent);
}

std::string ForcedIsoName(const std::string& name, TDEntry& parent) {
  // The cut counts bytes and may split a UTF-8 character, but the loop below turns each of its
  // bytes into "_". "Program Files (x86)" gives "PROGRAM_FILES", or "PROGRAM_FIL~1" if that is
  // taken.
  std::string iso = UpperAscii(name.substr(0, kForcedNameChars));
  for (char& c : iso) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A "\" would read as a separator where "\" joins a path.
    if (u < 33 || u > 122 || c == '\\') c = '_';
  }
  if (!parent.IsoNamesInUse.count(iso)) return iso;
  return WithUniqueTail(iso, kForcedNameChars, "", parent);
}

// Little-endian first, then big-endian: 0x12345678 is stored as 78 56 34 12 12 34 56 78. The
// string must already reach at + 8, as nothing is appended.
void PutBothEndian32(std::string& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[at + i] = static_cast<char>(value >> (8 * i));
    out[at + 7 - i] = static_cast<char>(value >> (8 * i));
  }
}

void PutBothEndian16(std::string& out, size_t at, uint16_t value) {
  out[at] = out[at + 3] = static_cast<char>(value & 0xFF);
  out[at + 1] = out[at + 2] = static_cast<char>(value >> 8);
}

std::string DescriptorDateText(TDateTime value) {
  const TDateTimeParts parts = SplitDateTime(value);
  // An invalid date falls back to day zero of TDateTime.
  const QDate date = parts.Date.isValid() ? parts.Date : QDate(1899, 12, 30);
  const QTime time = parts.Time.isValid() ? parts.Time : QTime(0, 0);
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%02d", date.year(), date.month(),
                date.day(), time.hour(), time.minute(), time.second(), time.msec());
  std::string result(text);
  result.resize(16, ' ');
  return result;
}

std::string ChildIdentifier(const TFEntry& child, bool joliet) {
  // Only files carry the version suffix ";1"; for Joliet it is added before the conversion, so it
  // is widened to UTF-16 too.
  const bool file = child.Directory == nullptr;
  if (joliet) return JolietBytes(file ? child.JolietName + ";1" : child.JolietName);
  return file ? child.IsoName + ";1" : child.IsoName;
}

std::string FolderIdentifier(const TDEntry& folder, bool joliet) {
  return joliet ? JolietBytes(folder.JolietName) : folder.IsoName;
}

size_t RecordLength(size_t identifierLength) {
  // The 33 fixed bytes are odd, so an identifier of even length needs a pad byte to make the
  // record even: 12 gives 46, 11 gives 44.
  return 33 + identifierLength + (identifierLength % 2 == 0 ? 1 : 0);
}

std::string DirectoryRecord(uint32_t extent, uint32_t length, const TRecordTime& date, uint8_t flags,
                            const std::string& identifier) {
  std::string r(RecordLength(identifier.size()), '\0');
  // The length has one byte, so the identifier may have at most 221 bytes; 222 would make a record
  // of 256.
  r[0] = static_cast<char>(r.size());
  PutBothEndian32(r, 2, extent);
  PutBothEndian32(r, 10, length);
  // One byte holds the years since 1900, so years outside 1900 to 2155 are pinned to the nearer
  // end.
  r[18] = static_cast<char>(std::clamp(date.Year - 1900, 0, 255));
  r[19] = static_cast<char>(date.Month);
  r[20] = static_cast<char>(date.Day);
  r[21] = static_cast<char>(date.Hour);
  r[22] = static_cast<char>(date.Minute);
  r[23] = static_cast<char>(date.Second);
  r[24] = static_cast<char>(date.ZoneOffset);
  r[25] = static_cast<char>(flags);
  PutBothEndian16(r, 28, 1);
  r[32] = static_cast<char>(identifier.size());
  r.replace(33, identifier.size(), identifier);
  return r;
}
