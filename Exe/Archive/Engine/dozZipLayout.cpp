/*
 * Converts the fixed-size ZIP records between raw little-endian bytes and structs, and builds or
 * filters the extra-field blocks that go with them. Reading and writing a record use the same byte
 * offsets, so a change to one side needs the same change on the other. Values too large for a
 * 32-bit field go either to the 0x0064 block of high parts or to standard Zip64 data, and old
 * blocks are filtered out by id before new ones are added. Functions that return a string hand
 * back finished bytes and leave it to the caller to write them and count them in the header's
 * length fields; only the descriptor check touches a stream.
 */
#include "Exe/Archive/Engine/dozZipLayout.h"

#include <algorithm>
#include <string_view>

#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozStreams.h"

namespace {

// Widens before shifting, because a 16-bit value promoted to int cannot be shifted by 32. For
// example, low 5 with high 1 gives 4294967301. With 16 high bits the result stays below 2^48 and
// is never negative.
int64_t WithHigh(uint32_t low, uint16_t high) {
  return static_cast<int64_t>(low) | static_cast<int64_t>(high) << 32;
}

}  // namespace

TZipEntrySizes CompletedSizes(const TZipCommon& component) {
  const TZipSizeFields& low = component.ZipSizes;
  const THighParts& high = component.HighParts;
  return {WithHigh(low.PackedSize, high.HighPackedSize), WithHigh(low.UnpackedSize, high.HighUnpackedSize),
          WithHigh(low.LocalHeaderOffset, high.HighOffset)};
}

// Needs 30 readable bytes at p and does not check the signature, which is left to the caller. The
// initializers are positional, so their order must stay that of the fields in the struct.
TZipLocalHeader TZipLocalHeader::Read(const uint8_t* p) {
  return {ReadLe32(p),      ReadLe16(p + 4),  ReadLe16(p + 6),  ReadLe16(p + 8),  ReadLe32(p + 10),
          ReadLe32(p + 14), ReadLe32(p + 18), ReadLe32(p + 22), ReadLe16(p + 26), ReadLe16(p + 28)};
}

void TZipLocalHeader::Write(uint8_t* p) const {
  PutLe32(p, Signature);
  PutLe16(p + 4, VersionNeeded);
  PutLe16(p + 6, Flags);
  PutLe16(p + 8, Method);
  PutLe32(p + 10, DosDateTime);
  PutLe32(p + 14, Crc32);
  PutLe32(p + 18, PackedSize);
  PutLe32(p + 22, UnpackedSize);
  PutLe16(p + 26, NameLength);
  PutLe16(p + 28, ExtraLength);
}

TZipCentralHeader TZipCentralHeader::Read(const uint8_t* p) {
  return {ReadLe32(p),      ReadLe16(p + 4),  ReadLe16(p + 6),  ReadLe16(p + 8),  ReadLe16(p + 10),
          ReadLe32(p + 12), ReadLe32(p + 16), ReadLe32(p + 20), ReadLe32(p + 24), ReadLe16(p + 28),
          ReadLe16(p + 30), ReadLe16(p + 32), ReadLe16(p + 34), ReadLe16(p + 36), ReadLe32(p + 38),
          ReadLe32(p + 42)};
}

// Fills exactly 46 bytes. The name, extra field and comment follow them in that order and are the
// caller's to write, with lengths that match the three length fields.
void TZipCentralHeader::Write(uint8_t* p) const {
  PutLe32(p, Signature);
  PutLe16(p + 4, VersionMadeBy);
  PutLe16(p + 6, VersionNeeded);
  PutLe16(p + 8, Flags);
  PutLe16(p + 10, Method);
  PutLe32(p + 12, DosDateTime);
  PutLe32(p + 16, Crc32);
  PutLe32(p + 20, PackedSize);
  PutLe32(p + 24, UnpackedSize);
  PutLe16(p + 28, NameLength);
  PutLe16(p + 30, ExtraLength);
  PutLe16(p + 32, CommentLength);
  PutLe16(p + 34, DiskNumber);
  PutLe16(p + 36, InternalAttributes);
  PutLe32(p + 38, ExternalAttributes);
  PutLe32(p + 42, LocalHeaderOffset);
}

TZipEndRecord TZipEndRecord::Read(const uint8_t* p) {
  return {ReadLe32(p),      ReadLe16(p + 4),  ReadLe16(p + 6),  ReadLe16(p + 8), ReadLe16(p + 10),
          ReadLe32(p + 12), ReadLe32(p + 16), ReadLe16(p + 20)};
}

void TZipEndRecord::Write(uint8_t* p) const {
  PutLe32(p, Signature);
  PutLe16(p + 4, ThisDisk);
  PutLe16(p + 6, DirectoryDisk);
  PutLe16(p + 8, EntriesOnDisk);
  PutLe16(p + 10, TotalEntries);
  PutLe32(p + 12, DirectorySize);
  PutLe32(p + 16, DirectoryOffset);
  PutLe16(p + 20, CommentLength);
}

// Unlike the standard Zip64 end record, this one has no record-size field: the disk numbers come
// straight after the signature, and a comment length closes its 46 bytes.
TZipEnd64Record TZipEnd64Record::Read(const uint8_t* p) {
  return {ReadLe32(p),      ReadLe32(p + 4),  ReadLe32(p + 8),  ReadLe64(p + 12),
          ReadLe64(p + 20), ReadLe64(p + 28), ReadLe64(p + 36), ReadLe16(p + 44)};
}

void TZipEnd64Record::Write(uint8_t* p) const {
  PutLe32(p, Signature);
  PutLe32(p + 4, ThisDisk);
  PutLe32(p + 8, DirectoryDisk);
  PutLe64(p + 12, EntriesOnDisk);
  PutLe64(p + 20, TotalEntries);
  PutLe64(p + 28, DirectorySize);
  PutLe64(p + 36, DirectoryOffset);
  PutLe16(p + 44, CommentLength);
}

namespace {

// The values a data descriptor repeats.
struct TDescriptorValues {
  uint32_t Crc = 0;
  int64_t Packed = 0;
  int64_t Unpacked = 0;
};

int64_t SizeField(const uint8_t* p, int32_t width) {
  return width == 8 ? static_cast<int64_t>(ReadLe64(p)) : int64_t{ReadLe32(p)};
}

// The length of the descriptor form that opens with its signature or not and
// gives each size in sizeWidth bytes, when the bytes hold it with the values;
// else 0.
int32_t DescriptorFormLength(const uint8_t* bytes, int32_t available, bool withSignature, int32_t sizeWidth,
                             const TDescriptorValues& values) {
  const int32_t crcAt = withSignature ? 4 : 0;
  // With a signature and 8-byte sizes this is 4 + 4 + 16 = 24 bytes; without one and with 4-byte
  // sizes it is 0 + 4 + 8 = 12.
  const int32_t length = crcAt + 4 + 2 * sizeWidth;
  // The length test comes first, so that the zeros left in the buffer by a short read are never
  // taken for descriptor fields.
  if (length > available || (withSignature && ReadLe32(bytes) != kDataDescriptorSignature)) return 0;
  const uint8_t* sizes = bytes + crcAt + 4;
  // A 4-byte field is widened, not the expected value cut down, so an entry of 4 GiB or more
  // cannot match a 32-bit form by its low halves.
  const bool holds = ReadLe32(bytes + crcAt) == values.Crc && SizeField(sizes, sizeWidth) == values.Packed &&
                     SizeField(sizes + sizeWidth, sizeWidth) == values.Unpacked;
  return holds ? length : 0;
}

}  // namespace

int32_t TrailingDescriptorLength(TStream32& stream, int64_t at, uint16_t flags, uint32_t crc, int64_t packed,
                                 int64_t unpacked) {
  if ((flags & kZipFlagDescriptor) == 0) return 0;
  constexpr int32_t kLongestForm = 24;  // signature, CRC and two 64-bit sizes
  uint8_t bytes[kLongestForm] = {};
  // The stream is left after the bytes read here, so a caller that goes on reading or writing must
  // set its position again.
  stream.SetPosition(at);
  // A negative result from a failed read counts as no bytes, which makes every form fail and the
  // function return 0.
  const int32_t available = std::max(stream.Read(bytes, kLongestForm), 0);
  const TDescriptorValues values{crc, packed, unpacked};
  // An empty entry's 64-bit form also reads as the 32-bit one, whose sizes
  // are its zero packed size; the 32-bit form followed by a header never
  // reads as the 64-bit one.
  for (const bool withSignature : {true, false})
    for (const int32_t sizeWidth : {8, 4})
      if (const int32_t length = DescriptorFormLength(bytes, available, withSignature, sizeWidth, values))
        return length;
  return 0;
}

bool NeedsHighPartsBlock(int64_t unpackedSize, int64_t localHeaderOffset) {
  // A value of 0xFFFFFFFF still fits here and 0x100000000 is the first that does not, whereas the
  // Zip64 functions already treat 0xFFFFFFFF as too large.
  return (unpackedSize >> 32) != 0 || (localHeaderOffset >> 32) != 0;
}

std::array<uint8_t, 12> MakeHighPartsBlock(int64_t packedSize, int64_t unpackedSize, int64_t localHeaderOffset) {
  std::array<uint8_t, 12> block{};
  PutLe16(block.data(), kHighPartsExtraId);
  // The length leaves out the 4 bytes of id and length: two 16-bit size halves and one 32-bit
  // offset half make 8.
  PutLe16(block.data() + 2, 8);
  PutLe16(block.data() + 4, static_cast<uint16_t>(packedSize >> 32));
  PutLe16(block.data() + 6, static_cast<uint16_t>(unpackedSize >> 32));
  PutLe32(block.data() + 8, static_cast<uint32_t>(localHeaderOffset >> 32));
  return block;
}

namespace {

void AppendLe(std::string& bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
}

std::string ExtraBlock(uint16_t id, const std::string& data) {
  std::string block;
  AppendLe(block, id, 2);
  // The length field keeps 16 bits, so the data must be shorter than 65536 bytes for the block to
  // be readable.
  AppendLe(block, data.size(), 2);
  return block + data;
}

// Puts a value into its 32-bit field, or the marker into the field and the
// value into the Zip64 data when it does not fit.
void FieldOrZip64(uint32_t& field, int64_t value, std::string& data) {
  // A value equal to the marker goes to the Zip64 data too, since readers would otherwise take the
  // field as a pointer to a missing value.
  if (static_cast<uint64_t>(value) < kZip64Marker) {
    field = static_cast<uint32_t>(value);
    return;
  }
  field = kZip64Marker;
  AppendLe(data, static_cast<uint64_t>(value), 8);
}

}  // namespace

std::string Zip64CentralBlock(TZipCentralHeader& header, int64_t unpacked, int64_t packed, int64_t offset) {
  std::string data;
  // Readers tell the values apart only by this order and by which fields hold the marker. With 5
  // GiB unpacked, 1 GiB packed and offset 0, the data is the unpacked size alone, 8 bytes, and the
  // block is 12. The header is changed here, so this must run before it is written out.
  FieldOrZip64(header.UnpackedSize, unpacked, data);
  FieldOrZip64(header.PackedSize, packed, data);
  FieldOrZip64(header.LocalHeaderOffset, offset, data);
  if (data.empty()) return {};
  header.VersionNeeded = std::max(header.VersionNeeded, kZip64VersionNeeded);
  return ExtraBlock(kZip64ExtraId, data);
}

bool NeedsZip64LocalBlock(int64_t unpacked) {
  // Room for what compression or a stored fallback with its encryption header
  // can add to an incompressible file.
  const int64_t worstPacked = unpacked + unpacked / 64 + 65536;
  // An unpacked size of 4,000,000,000 gives 4,062,565,536 and needs no block; 4,250,000,000 gives
  // 4,316,471,786, which is past 4,294,967,295, and does.
  return worstPacked >= int64_t{kZip64Marker};
}

// Both sizes are present even when small, so the block is 20 bytes long whatever the values.
std::string Zip64LocalBlock(int64_t unpacked, int64_t packed) {
  std::string data;
  AppendLe(data, static_cast<uint64_t>(unpacked), 8);
  AppendLe(data, static_cast<uint64_t>(packed), 8);
  return ExtraBlock(kZip64ExtraId, data);
}

namespace {

// The blocks of an extra field that keep(id, data) accepts; bytes after the
// last whole block stay.
template <typename Keep>
std::string KeptBlocks(const std::string& extra, const Keep& keep) {
  std::string kept;
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto* head = reinterpret_cast<const uint8_t*>(extra.data() + at);
    const size_t length = 4 + size_t{ReadLe16(head + 2)};
    // A block that claims more bytes than remain ends the walk, and everything from its header on
    // is kept unexamined, even if its id is one the caller wants gone.
    if (at + length > extra.size()) break;
    if (keep(ReadLe16(head), std::string_view(extra).substr(at + 4, length - 4))) kept += extra.substr(at, length);
    at += length;
  }
  return kept + extra.substr(std::min(at, extra.size()));
}

uint32_t NameCrc(const std::string& storedBytes) {
  // The register starts with all bits set and is inverted at the end, as in the standard ZIP
  // CRC-32. The bytes are hashed as stored, without any conversion to UTF-8.
  return ~UpdateCrc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(storedBytes.data()), storedBytes.size());
}

}  // namespace

std::string WithoutSizeBlocks(const std::string& extra) {
  return KeptBlocks(extra, [](uint16_t id, std::string_view) { return id != kZip64ExtraId && id != kHighPartsExtraId; });
}

std::string UnicodePathBlock(const std::string& storedBytes, const std::string& utf8Name) {
  // An empty name counts as plain, so it gets no block.
  const bool plain = std::all_of(storedBytes.begin(), storedBytes.end(), [](char c) { return (c & 0x80) == 0; });
  if (plain || storedBytes == utf8Name) return {};
  return UnicodeNameBlock(storedBytes, utf8Name);
}

std::string UnicodeNameBlock(const std::string& storedBytes, const std::string& utf8Name) {
  std::string data(1, '\x01');
  // This CRC ties the block to the stored name: after a rename it no longer matches, and
  // WithoutStaleUnicodePath drops the block.
  AppendLe(data, NameCrc(storedBytes), 4);
  return ExtraBlock(kUnicodePathExtraId, data + utf8Name);
}

std::string WithoutUnicodePath(const std::string& extra) {
  return KeptBlocks(extra, [](uint16_t id, std::string_view) { return id != kUnicodePathExtraId; });
}

std::string WithoutStaleUnicodePath(const std::string& extra, const std::string& storedBytes) {
  const uint32_t crc = NameCrc(storedBytes);
  return KeptBlocks(extra, [crc](uint16_t id, std::string_view data) {
    return id != kUnicodePathExtraId ||
           (data.size() >= 5 && ReadLe32(reinterpret_cast<const uint8_t*>(data.data()) + 1) == crc);
  });
}

bool NeedsZip64EndRecords(int64_t entries, int64_t directorySize, int64_t directoryOffset) {
  // 65534 entries still fit in the plain end record, while 65535 do not.
  return entries >= 0xFFFF || directorySize >= int64_t{kZip64Marker} || directoryOffset >= int64_t{kZip64Marker};
}

std::string Zip64EndRecords(int64_t entries, int64_t directorySize, int64_t directoryOffset, int64_t recordOffset,
                            uint32_t disk) {
  std::string bytes;
  AppendLe(bytes, kZip64EndRecordSignature, 4);
  // The signature and this 8-byte field are left out of the count: 56 - 12 = 44.
  AppendLe(bytes, kZip64EndRecordSize - 12, 8);  // the record's size after this field
  AppendLe(bytes, kZip64VersionNeeded, 2);       // made by: MS-DOS host, version 4.5
  AppendLe(bytes, kZip64VersionNeeded, 2);
  AppendLe(bytes, disk, 4);  // this disk
  AppendLe(bytes, disk, 4);  // the directory's disk
  // The entries on this disk and the entries in all are the same number, because the whole
  // directory lies on one disk.
  AppendLe(bytes, static_cast<uint64_t>(entries), 8);
  AppendLe(bytes, static_cast<uint64_t>(entries), 8);
  AppendLe(bytes, static_cast<uint64_t>(directorySize), 8);
  AppendLe(bytes, static_cast<uint64_t>(directoryOffset), 8);
  AppendLe(bytes, kZip64LocatorRecordSignature, 4);
  AppendLe(bytes, disk, 4);  // the disk of the Zip64 end record
  // The locator points back to the start of these same bytes, so the caller must write the string
  // exactly at recordOffset.
  AppendLe(bytes, static_cast<uint64_t>(recordOffset), 8);
  // Disk numbers start at 0, so disk 0 gives a total of 1.
  AppendLe(bytes, uint64_t{disk} + 1, 4);  // disks in all
  return bytes;
}

// The results are already in place for the flags word: 2 is bit 1, 4 is bit 2 and 6 is both, so
// they can be combined with the other flags without a shift. Levels not listed give 0.
uint16_t DeflateLevelBits(TDeflateType level) {
  switch (level) {
    case dtDeflateF: return 4;
    case dtDeflateX: return 2;
    case dtDeflateS: return 6;
    default: return 0;
  }
}
