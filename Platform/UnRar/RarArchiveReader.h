// The entries of a RAR archive in order, from the header blocks of its
// volumes: a file split over volumes is one entry with a part in each, the
// volumes being opened as its parts need them. The archive comment is kept
// aside. A self-extracting program may come before the signature.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/UnRar/RarBlocks.h"
#include "Platform/UnRar/RarEntry.h"

namespace UnRar {

class KeyRing;
class VolumeSet;

class ArchiveReader {
 public:
  ArchiveReader(VolumeSet& volumes, KeyRing& keys, std::string charset);
  ~ArchiveReader();

  // Finds the signature in the first volume and reads the archive header:
  // RAR_SUCCESS, RAR_BAD_ARCHIVE (no RAR archive) or RAR_BAD_DATA.
  int Open();
  unsigned Flags() const { return flags_; }  // RAR_ARCHIVE_*
  bool Rar5() const { return rar5_; }

  // The next entry: RAR_SUCCESS, RAR_END_ARCHIVE, RAR_BAD_DATA (a damaged
  // header), RAR_MISSING_PASSWORD (enciphered headers, no right password)
  // or RAR_OPEN_ERROR (a volume that is needed could not be had).
  int Next(Entry& entry);
  // The entry whose header is at `place` (one read before), again.
  int EntryAt(const HeaderPlace& place, Entry& entry);
  // The archive comment's service entry, when one came before the entries.
  const std::optional<Entry>& Comment() const { return comment_; }

 private:
  void ReadCommentAhead();
  // Reads blocks until a file header; with acrossVolumes the volumes after
  // the current one are opened as the blocks say.
  int ReadUntilEntry(Block& block, bool acrossVolumes);
  // Adds the parts in the volumes after `block`'s to its entry.
  int JoinParts(Entry& entry, Block block);
  // Opens the volume after `after` and goes to its first block.
  bool NextVolume(size_t after);

  VolumeSet& volumes_;
  KeyRing& keys_;
  std::string charset_;
  std::unique_ptr<BlockFormat> format_;
  bool rar5_ = false;
  unsigned flags_ = 0;
  bool newNaming_ = true;
  Position position_;
  bool ended_ = false;
  int failure_ = 0;  // a failure that ends the walk, given again
  std::optional<Entry> comment_;
};

}  // namespace UnRar
