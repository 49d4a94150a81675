// The files of a RAR archive: its first volume and, for a volume set, the
// volumes after it, found by their names (announced to the caller, or asked
// for when one is missing) and read by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace UnRar {

// The name of the volume after `name`. With newNaming, ".partNN.rar" counts
// up keeping its width ("x.part09.rar" -> "x.part10.rar"); otherwise, and
// for names without the number, "x.rar" -> "x.r00", "x.r00" -> "x.r01",
// "x.r99" -> "x.s00". "" when the name follows neither pattern.
std::string NextVolumeName(const std::string& name, bool newNaming);

class VolumeSet {
 public:
  // Told of each next volume: `found` says whether a file of that name is
  // there; when it is not, the answer may name another. False stops.
  using Announce = std::function<bool(std::string& name, bool found)>;

  VolumeSet() = default;
  ~VolumeSet();
  VolumeSet(const VolumeSet&) = delete;
  VolumeSet& operator=(const VolumeSet&) = delete;

  // Opens the first volume: false when it is not a readable regular file.
  bool OpenFirst(const std::string& name);
  void SetAnnounce(Announce announce) { announce_ = std::move(announce); }

  size_t Count() const { return names_.size(); }
  const std::string& Name(size_t volume) const { return names_[volume]; }
  uint64_t Size(size_t volume);
  // Opens the volume after the last one opened. False when there is none,
  // the caller refused it, or an earlier refusal broke the set.
  bool OpenNext(bool newNaming);
  // Whether the file the next volume would have exists (nothing is opened).
  bool NextExists(bool newNaming) const;
  // Reads up to `size` bytes at `offset` of a volume; the count read, or -1.
  int64_t ReadAt(size_t volume, uint64_t offset, void* buffer, size_t size);

 private:
  struct OpenFile {
    size_t volume = 0;
    int fd = -1;
  };
  int Descriptor(size_t volume);

  std::vector<std::string> names_;  // the files opened, in order
  std::vector<uint64_t> sizes_;
  std::string sequenceName_;     // the last volume's name in the set's naming
  std::vector<OpenFile> files_;  // a few descriptors kept open
  Announce announce_;
  bool broken_ = false;
};

}  // namespace UnRar
