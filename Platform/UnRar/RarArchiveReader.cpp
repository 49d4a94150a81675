#include "Platform/UnRar/RarArchiveReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/UnRar/RarCrypto.h"
#include "Platform/UnRar/RarSignature.h"
#include "Platform/UnRar/RarVolumes.h"
#include "Platform/UnRar/UnRarApi.h"

namespace UnRar {
namespace {

constexpr size_t kSearchChunk = 1u << 16;

}  // namespace

ArchiveReader::ArchiveReader(VolumeSet& volumes, KeyRing& keys, std::string charset)
    : volumes_(volumes), keys_(keys), charset_(std::move(charset)) {}

ArchiveReader::~ArchiveReader() = default;

int ArchiveReader::Open() {
  const uint64_t size = volumes_.Size(0);
  std::vector<uint8_t> chunk(kSearchChunk + kLongestSignature);
  for (uint64_t start = 0; start < std::min(size, kSignatureSearch); start += kSearchChunk) {
    const int64_t got = volumes_.ReadAt(0, start, chunk.data(), chunk.size());
    if (got <= 0) break;
    for (size_t at = 0; at < std::min<size_t>(kSearchChunk, static_cast<size_t>(got)); ++at) {
      const Signature signature = SignatureAt(chunk.data() + at, static_cast<size_t>(got) - at);
      if (signature == Signature::None) continue;
      // The signature counts only when a sound archive header follows it.
      std::unique_ptr<BlockFormat> format =
          signature == Signature::Rar5 ? MakeRar5Blocks(volumes_, keys_) : MakeRar4Blocks(volumes_, keys_, charset_);
      Block block;
      if (format->ReadBlock({0, start + at + format->SignatureSize()}, block) != RAR_SUCCESS) continue;
      if (block.kind != Block::Kind::Main && block.kind != Block::Kind::Crypt) continue;
      format_ = std::move(format);
      rar5_ = signature == Signature::Rar5;
      flags_ = block.kind == Block::Kind::Crypt ? unsigned{RAR_ARCHIVE_ENCRYPTED_HEADERS} : block.archiveFlags;
      newNaming_ = block.newNaming;
      position_ = block.next;
      if (block.entry.name == "CMT") comment_ = block.entry;  // kept inside the main header
      ReadCommentAhead();
      return RAR_SUCCESS;
    }
  }
  return RAR_BAD_ARCHIVE;
}

void ArchiveReader::ReadCommentAhead() {
  // The comment comes right after the archive header; enciphered headers
  // wait for the password, which is asked for only when entries are read.
  if (comment_ || format_->HeadersEncrypted()) return;
  Block block;
  if (format_->ReadBlock(position_, block) == RAR_SUCCESS && block.kind == Block::Kind::Service &&
      block.entry.name == "CMT") {
    comment_ = block.entry;
    position_ = block.next;
  }
}

int ArchiveReader::Next(Entry& entry) {
  if (failure_ != RAR_SUCCESS) return failure_;
  Block block;
  const int result = ReadUntilEntry(block, true);
  if (result != RAR_SUCCESS) {
    failure_ = result;
    return result;
  }
  entry = block.entry;
  position_ = block.next;
  if (entry.splitBefore) {
    // A piece of a file that began in a volume before the one opened first.
    entry.complete = false;
    return RAR_SUCCESS;
  }
  const int joined = JoinParts(entry, block);
  if (joined != RAR_SUCCESS) failure_ = joined;
  return RAR_SUCCESS;
}

int ArchiveReader::EntryAt(const HeaderPlace& place, Entry& entry) {
  const Position saved = position_;
  const int savedFailure = failure_;
  Block block;
  int result = format_->ReadBlock({place.volume, place.offset}, block);
  if (result == RAR_SUCCESS && block.kind != Block::Kind::File) result = RAR_BAD_DATA;
  if (result == RAR_SUCCESS) {
    entry = block.entry;
    result = JoinParts(entry, block);
  }
  position_ = saved;
  failure_ = savedFailure;
  return result;
}

int ArchiveReader::ReadUntilEntry(Block& block, bool acrossVolumes) {
  for (;;) {
    const int result = format_->ReadBlock(position_, block);
    if (result == RAR_END_ARCHIVE) {
      // The volume ends without an end header (the oldest archives): a next
      // volume is taken only when it is there.
      if (!acrossVolumes || !(flags_ & RAR_ARCHIVE_VOLUME) || !volumes_.NextExists(newNaming_)) return RAR_END_ARCHIVE;
      if (!NextVolume(position_.volume)) return RAR_OPEN_ERROR;
      continue;
    }
    if (result != RAR_SUCCESS) return result;
    switch (block.kind) {
      case Block::Kind::File:
        return RAR_SUCCESS;
      case Block::Kind::End:
        if (!acrossVolumes || !block.moreVolumes) return RAR_END_ARCHIVE;
        if (!NextVolume(position_.volume)) return RAR_OPEN_ERROR;
        continue;
      case Block::Kind::Main:
        // Enciphered RAR 5 headers tell the archive's flags only now.
        if (position_.volume == 0) flags_ |= block.archiveFlags;
        newNaming_ = block.newNaming;
        break;
      case Block::Kind::Service:
        if (!comment_ && block.entry.name == "CMT") comment_ = block.entry;
        break;
      default:
        break;
    }
    position_ = block.next;
  }
}

int ArchiveReader::JoinParts(Entry& entry, Block block) {
  while (block.splitAfter) {
    // A volume cut short ends inside its part of the file: what the next
    // volume holds would not join on.
    if (block.next.offset > volumes_.Size(block.next.volume)) {
      entry.complete = false;
      return RAR_BAD_DATA;
    }
    if (!NextVolume(block.next.volume)) {
      entry.complete = false;
      return RAR_OPEN_ERROR;
    }
    Block piece;
    const int result = ReadUntilEntry(piece, false);
    if (result != RAR_SUCCESS || !piece.entry.splitBefore || piece.entry.name != entry.name) {
      entry.complete = false;
      return result != RAR_SUCCESS ? result : RAR_BAD_DATA;
    }
    entry.parts.push_back(piece.entry.parts.front());
    // The last part's header holds the checksum of the whole file.
    entry.hasCrc = piece.entry.hasCrc;
    entry.crc = piece.entry.crc;
    entry.hasBlake = piece.entry.hasBlake;
    entry.blake = piece.entry.blake;
    position_ = piece.next;
    block = piece;
  }
  return RAR_SUCCESS;
}

bool ArchiveReader::NextVolume(size_t after) {
  const size_t volume = after + 1;
  if (volume >= volumes_.Count() && !volumes_.OpenNext(newNaming_)) return false;
  uint8_t signature[kLongestSignature] = {};
  const int64_t got = volumes_.ReadAt(volume, 0, signature, sizeof signature);
  const Signature expected = rar5_ ? Signature::Rar5 : Signature::Rar4;
  if (got < 0 || SignatureAt(signature, static_cast<size_t>(got)) != expected) return false;
  format_->StartVolume();
  position_ = {volume, format_->SignatureSize()};
  return true;
}

}  // namespace UnRar
