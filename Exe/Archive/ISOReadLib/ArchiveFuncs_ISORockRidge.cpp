/*
 * Decodes one system use area at a time. HasRockRidgeEntries checks the mark at the start of an
 * area and gives the skip, then ReadRockRidgeEntries steps from entry to entry by their length
 * bytes. It adds to the entries it is handed, so a name split over several areas is joined when
 * the caller passes the same object again for the area each returned continuation points at.
 */
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISORockRidge.h"

#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOTypes.h"

namespace {

constexpr size_t kEntryHeaderSize = 4;  // signature, length, version
// Name flags: the name entry is that of "." or "..".
constexpr uint8_t kNameCurrent = 0x02;
constexpr uint8_t kNameParent = 0x04;
constexpr uint32_t kFileTypeMask = 0170000;
constexpr uint32_t kRegularFile = 0100000;
constexpr uint32_t kDirectory = 0040000;

bool IsSignature(const uint8_t* entry, const char (&signature)[3]) {
  return entry[0] == uint8_t(signature[0]) && entry[1] == uint8_t(signature[1]);
}

}  // namespace

bool HasRockRidgeEntries(const uint8_t* area, size_t length, uint8_t& skip) {
  constexpr size_t kSharingProtocolSize = 7;
  // The length test comes first because it guards the reads of bytes 4 to 6.
  if (length < kSharingProtocolSize || !IsSignature(area, "SP") || area[2] < kSharingProtocolSize ||
      area[4] != 0xBE || area[5] != 0xEF)
    return false;
  skip = area[6];
  return true;
}

std::optional<TRockRidgeContinuation> ReadRockRidgeEntries(const uint8_t* area, size_t length,
                                                           TRockRidgeEntries& entries) {
  // A continuation is only reported, not followed; the rest of the area is still read, and a later
  // "CE" replaces an earlier one.
  std::optional<TRockRidgeContinuation> continuation;
  for (size_t at = 0; at + kEntryHeaderSize <= length;) {
    const uint8_t* entry = area + at;
    const size_t size = entry[2];
    // Padding, or an entry cut short: nothing more can be read here.
    if (size < kEntryHeaderSize || at + size > length) break;
    const uint8_t* data = entry + kEntryHeaderSize;
    const size_t dataSize = size - kEntryHeaderSize;
    if (IsSignature(entry, "ST")) break;
    // The first data byte holds flags: an entry of size 9 has 5 data bytes and adds 4 to the name.
    if (IsSignature(entry, "NM") && dataSize >= 1 && (data[0] & (kNameCurrent | kNameParent)) == 0)
      entries.Name.append(reinterpret_cast<const char*>(data + 1), dataSize - 1);
    else if (IsSignature(entry, "PX") && dataSize >= 8) {
      entries.Mode = ReadLe32(data);
      // For example, 0120777 masks to 0120000, a symbolic link, so it is no regular file.
      const uint32_t type = entries.Mode & kFileTypeMask;
      if (type != kRegularFile && type != kDirectory) entries.NoRegularFile = true;
    } else if (IsSignature(entry, "SL"))
      entries.NoRegularFile = true;
    else if (IsSignature(entry, "RE"))
      entries.Relocated = true;
    else if (IsSignature(entry, "CL") && dataSize >= 8)
      entries.ChildLink = ReadLe32(data);
    else if (IsSignature(entry, "CE") && dataSize >= 24)
      continuation = TRockRidgeContinuation{ReadLe32(data), ReadLe32(data + 8), ReadLe32(data + 16)};
    // The size is at least 4 here, so the walk always moves on.
    at += size;
  }
  return continuation;
}
