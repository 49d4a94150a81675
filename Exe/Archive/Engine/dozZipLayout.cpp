#include "Exe/Archive/Engine/dozZipLayout.h"

#include "Exe/Archive/Engine/dozGbls.h"

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace

TZipLocalHeader TZipLocalHeader::Read(const uint8_t* p) {
  return {ReadLe32(p),      ReadLe16(p + 4),  ReadLe16(p + 6),  ReadLe16(p + 8),  ReadLe32(p + 10),
          ReadLe32(p + 14), ReadLe32(p + 18), ReadLe32(p + 22), ReadLe16(p + 26), ReadLe16(p + 28)};
}

void TZipLocalHeader::Write(uint8_t* p) const {
  Put32(p, Signature);
  Put16(p + 4, VersionNeeded);
  Put16(p + 6, Flags);
  Put16(p + 8, Method);
  Put32(p + 10, DosDateTime);
  Put32(p + 14, Crc32);
  Put32(p + 18, PackedSize);
  Put32(p + 22, UnpackedSize);
  Put16(p + 26, NameLength);
  Put16(p + 28, ExtraLength);
}

TZipCentralHeader TZipCentralHeader::Read(const uint8_t* p) {
  return {ReadLe32(p),      ReadLe16(p + 4),  ReadLe16(p + 6),  ReadLe16(p + 8),  ReadLe16(p + 10),
          ReadLe32(p + 12), ReadLe32(p + 16), ReadLe32(p + 20), ReadLe32(p + 24), ReadLe16(p + 28),
          ReadLe16(p + 30), ReadLe16(p + 32), ReadLe16(p + 34), ReadLe16(p + 36), ReadLe32(p + 38),
          ReadLe32(p + 42)};
}

void TZipCentralHeader::Write(uint8_t* p) const {
  Put32(p, Signature);
  Put16(p + 4, VersionMadeBy);
  Put16(p + 6, VersionNeeded);
  Put16(p + 8, Flags);
  Put16(p + 10, Method);
  Put32(p + 12, DosDateTime);
  Put32(p + 16, Crc32);
  Put32(p + 20, PackedSize);
  Put32(p + 24, UnpackedSize);
  Put16(p + 28, NameLength);
  Put16(p + 30, ExtraLength);
  Put16(p + 32, CommentLength);
  Put16(p + 34, DiskNumber);
  Put16(p + 36, InternalAttributes);
  Put32(p + 38, ExternalAttributes);
  Put32(p + 42, LocalHeaderOffset);
}

TZipEndRecord TZipEndRecord::Read(const uint8_t* p) {
  return {ReadLe32(p),      ReadLe16(p + 4),  ReadLe16(p + 6),  ReadLe16(p + 8), ReadLe16(p + 10),
          ReadLe32(p + 12), ReadLe32(p + 16), ReadLe16(p + 20)};
}

void TZipEndRecord::Write(uint8_t* p) const {
  Put32(p, Signature);
  Put16(p + 4, ThisDisk);
  Put16(p + 6, DirectoryDisk);
  Put16(p + 8, EntriesOnDisk);
  Put16(p + 10, TotalEntries);
  Put32(p + 12, DirectorySize);
  Put32(p + 16, DirectoryOffset);
  Put16(p + 20, CommentLength);
}

TZipEnd64Record TZipEnd64Record::Read(const uint8_t* p) {
  return {ReadLe32(p),      ReadLe32(p + 4),  ReadLe32(p + 8),  ReadLe64(p + 12),
          ReadLe64(p + 20), ReadLe64(p + 28), ReadLe64(p + 36), ReadLe16(p + 44)};
}

void TZipEnd64Record::Write(uint8_t* p) const {
  Put32(p, Signature);
  Put32(p + 4, ThisDisk);
  Put32(p + 8, DirectoryDisk);
  Put64(p + 12, EntriesOnDisk);
  Put64(p + 20, TotalEntries);
  Put64(p + 28, DirectorySize);
  Put64(p + 36, DirectoryOffset);
  Put16(p + 44, CommentLength);
}

bool NeedsHighPartsBlock(int64_t unpackedSize, int64_t localHeaderOffset) {
  return (unpackedSize >> 32) != 0 || (localHeaderOffset >> 32) != 0;
}

std::array<uint8_t, 12> MakeHighPartsBlock(int64_t packedSize, int64_t unpackedSize, int64_t localHeaderOffset) {
  std::array<uint8_t, 12> block{};
  Put16(block.data(), kHighPartsExtraId);
  Put16(block.data() + 2, 8);
  Put16(block.data() + 4, static_cast<uint16_t>(packedSize >> 32));
  Put16(block.data() + 6, static_cast<uint16_t>(unpackedSize >> 32));
  Put32(block.data() + 8, static_cast<uint32_t>(localHeaderOffset >> 32));
  return block;
}

uint16_t DeflateLevelBits(TDeflateType level) {
  switch (level) {
    case dtDeflateF: return 4;
    case dtDeflateX: return 2;
    case dtDeflateS: return 6;
    default: return 0;
  }
}
