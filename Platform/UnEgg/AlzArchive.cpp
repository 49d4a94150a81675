#include "Platform/UnEgg/AlzArchive.h"

#include <algorithm>
#include <vector>

#include "Exe/Archive/ALZFormat.h"
#include "Platform/FileSystem.h"

namespace Egg {

namespace {

constexpr uint32_t kFolderAttribute = 0x10;

uint8_t BlockMethodOf(uint16_t method) {
  switch (method) {
    case amStored: return kStore;
    case amDeflate: return kDeflate;
    case amBlockStream: return kAlzBlockStream;
    default: return kUnknownMethod;
  }
}

// The first Count bytes of the pieces, taken off them; false when they hold
// fewer or cannot be read.
bool TakeFront(std::vector<Piece>& pieces, uint64_t count, std::string& bytes) {
  bytes.clear();
  while (count > 0 && !pieces.empty()) {
    Piece& piece = pieces.front();
    const uint64_t length = std::min(count, piece.length);
    TALZFile file(piece.file);
    std::string part(size_t(length), '\0');
    if (!file.Seek(int64_t(piece.offset)) || file.Read(part.data(), int64_t(length)) != int64_t(length)) return false;
    bytes += part;
    piece.offset += length;
    piece.length -= length;
    count -= length;
    if (piece.length == 0) pieces.erase(pieces.begin());
  }
  return count == 0;
}

// The entry of a file header; its data's block unless it is a folder or
// empty. Data that cannot be placed gives a block of an unknown method, which
// fails when extracted.
Entry EntryOf(const TALZFileHeader& header) {
  Entry entry;
  entry.name = header.FullName;
  entry.attributes = header.Attributes;
  while (!entry.name.empty() && entry.name.back() == '\\') {
    entry.name.pop_back();
    entry.attributes |= kFolderAttribute;
  }
  entry.unixTime = int64_t(Platform::LocalTimeOfDos(header.DosDateTime));
  entry.crc = header.Crc;
  if ((entry.attributes & kFolderAttribute) || header.Size == 0) return entry;
  const int64_t encryptionHeader = header.Encrypted ? kALZEncryptionHeaderSize : 0;
  entry.size = uint64_t(header.Size);
  entry.packedSize = uint64_t(header.PackedSize - encryptionHeader);

  Block block;
  block.method = BlockMethodOf(header.Method);
  block.size = entry.size;
  block.packedSize = entry.packedSize;
  block.crc = header.Crc;
  std::string missing;
  for (const TALZSegment& segment : ALZEntrySegments(header.Volume, header.DataPosition, header.PackedSize, missing))
    block.pieces.push_back({segment.Volume, uint64_t(segment.Offset), uint64_t(segment.Length)});
  std::string cipherHeader;
  if (block.pieces.empty() || (header.Encrypted && !TakeFront(block.pieces, uint64_t(encryptionHeader), cipherHeader))) {
    block.method = kUnknownMethod;
  } else if (header.Encrypted) {
    // The header and the CRC whose high byte checks the password.
    entry.cipher = Cipher::Zip;
    entry.cipherHeader = cipherHeader;
    for (int i = 0; i < 4; ++i) entry.cipherHeader += char(header.Crc >> (8 * i));
  }
  entry.blocks.push_back(std::move(block));
  return entry;
}

}  // namespace

bool HasAlzSignature(const std::string& path) {
  TALZFile file(path);
  return file.IsOpen() && LocateALZSignature(file) && CheckALZArchiveHeader(file);
}

std::optional<Archive> ReadAlzArchive(const std::string& path) {
  Archive archive;
  // The entries comment records count: those that are not folders.
  std::vector<size_t> files;
  TALZWalk walk;
  walk.OnFileHeader = [&](const TALZFileHeader& header) {
    archive.entries.push_back(EntryOf(header));
    if (!(archive.entries.back().attributes & kFolderAttribute)) files.push_back(archive.entries.size() - 1);
  };
  walk.OnComment = [&](const TALZComment& comment) {
    if (comment.Index == -1)
      archive.comment = comment.Text;
    else if (comment.Index >= 0 && size_t(comment.Index) < files.size())
      archive.entries[files[size_t(comment.Index)]].comment = comment.Text;
  };
  // An archive that ends, or holds bytes of no record, before its end record
  // is cut short or damaged: what follows the damage would be lost without a
  // word, so it is not read at all.
  if (WalkALZArchive(path, walk) != TALZWalkEnd::EndRecord) return std::nullopt;
  return archive;
}

}  // namespace Egg
