/*
 * Holds what both header formats share. ReadBlock lets encrypted_ choose the plain or deciphering
 * reader, then passes the bytes to the format's Parse. FieldReader's failure flag stays set once a
 * read runs short, so several fields can be read before one Ok() check.
 */
#include "Platform/UnRar/RarBlocks.h"

#include <sys/stat.h>

#include "Platform/UnRar/RarVolumes.h"

namespace UnRar {

uint64_t FieldReader::Take(size_t length) {
  if (!ok_ || Left() < length) {
    ok_ = false;
    return 0;
  }
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) value |= static_cast<uint64_t>(data_[position_ + i]) << (8 * i);
  position_ += length;
  return value;
}

uint64_t FieldReader::Number() {
  uint64_t value = 0;
  // Ten bytes at most: 0x96 0x01 gives 0x16 + (1 << 7) = 150, while a tenth byte with its high bit
  // set fails.
  for (int shift = 0; ok_ && shift < 64; shift += 7) {
    const uint64_t byte = Take(1);
    value |= (byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  ok_ = false;
  return 0;
}

const uint8_t* FieldReader::Bytes(size_t length) {
  if (!ok_ || Left() < length) {
    ok_ = false;
    return nullptr;
  }
  const uint8_t* bytes = data_ + position_;
  position_ += length;
  return bytes;
}

unsigned DosAttributesOfMode(uint32_t mode, bool directory) {
  unsigned attributes = directory ? 0x10u : 0x20u;
  // No owner write bit means read-only: a file of mode 0444 gives 0x21.
  if ((mode & S_IWUSR) == 0) attributes |= 0x01u;
  return attributes;
}

int BlockFormat::ReadBlock(const Position& at, Block& block) {
  HeaderBytes header;
  const int read = encrypted_ ? ReadEncrypted(at, header) : ReadPlain(at, header);
  if (read != RAR_SUCCESS) return read;
  // ReadUntilEntry reuses one Block in its loop, so old fields must go before Parse.
  block = Block{};
  return Parse(at, header, block);
}

int BlockStart(VolumeSet& volumes, const Position& at) {
  const uint64_t size = volumes.Size(at.volume);
  if (at.offset == size) return RAR_END_ARCHIVE;
  return at.offset > size ? RAR_BAD_DATA : RAR_SUCCESS;
}

int ReadEncryptedLead(VolumeSet& volumes, const Position& at, uint8_t* lead, size_t leadSize, uint8_t* firstBlock) {
  if (const int start = BlockStart(volumes, at); start != RAR_SUCCESS) return start;
  constexpr size_t kBlock = 16;
  // A short read counts as damage, since part of a lead or cipher block cannot be deciphered.
  if (volumes.ReadAt(at.volume, at.offset, lead, leadSize) != static_cast<int64_t>(leadSize) ||
      volumes.ReadAt(at.volume, at.offset + leadSize, firstBlock, kBlock) != static_cast<int64_t>(kBlock))
    return RAR_BAD_DATA;
  return RAR_SUCCESS;
}

}  // namespace UnRar
