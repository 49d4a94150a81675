/*
 * Follows a multi-volume archive from file to file and reads its volumes by index. OpenFirst must
 * start the set; OpenNext then derives each following name from the previous one and appends the
 * volume. Names and sizes are kept while only a few descriptors stay open, so ReadAt may reopen a
 * volume by name. A failed OpenNext sets broken_, which makes later attempts fail at once.
 */
#include "Platform/UnRar/RarVolumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace UnRar {
namespace {

constexpr size_t kOpenFiles = 4;

bool IsRegularFile(const std::string& name, uint64_t* size = nullptr) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Counts the decimal digits between `first` and `end` up by one, keeping
// their width unless all were nines.
std::string CountUp(const std::string& name, size_t first, size_t end) {
  std::string next = name;
  // Carries from right to left: 09 becomes 10, while 99 turns to 00 and falls out of the loop to
  // become 100.
  for (size_t i = end; i > first;) {
    --i;
    if (next[i] != '9') {
      ++next[i];
      return next;
    }
    next[i] = '0';
  }
  return next.substr(0, first) + "1" + next.substr(first);
}

}  // namespace

std::string NextVolumeName(const std::string& name, bool newNaming) {
  const size_t dot = name.rfind('.');
  // A slash after the last dot means that the dot belongs to a directory, so the file itself has
  // no extension.
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return {};
  const std::string lower = Lower(name);
  if (lower.compare(dot, std::string::npos, ".rar") == 0) {
    size_t first = dot;
    while (first > 0 && std::isdigit(static_cast<unsigned char>(name[first - 1]))) --first;
    // With new naming a.part01.rar leads to a.part02.rar; otherwise a.rar leads to a.r00. Testing
    // first >= 5 keeps the subtraction from wrapping.
    if (newNaming && first < dot && first >= 5 && lower.compare(first - 5, 5, ".part") == 0)
      return CountUp(name, first, dot);
    return name.substr(0, dot) + (name[dot + 1] == 'R' ? ".R00" : ".r00");
  }
  if (name.size() == dot + 4 && std::isalpha(static_cast<unsigned char>(name[dot + 1])) &&
      std::isdigit(static_cast<unsigned char>(name[dot + 2])) &&
      std::isdigit(static_cast<unsigned char>(name[dot + 3]))) {
    std::string next = CountUp(name, dot + 2, dot + 4);
    // A longer name means that both digits were nines, so a.r99 gives a.s00.
    if (next.size() > name.size()) {
      // After .x99 comes the next letter's .y00.
      next = name.substr(0, dot + 1);
      next += static_cast<char>(name[dot + 1] + 1);
      next += "00";
    }
    return next;
  }
  return {};
}

VolumeSet::~VolumeSet() {
  for (const OpenFile& file : files_) ::close(file.fd);
}

bool VolumeSet::OpenFirst(const std::string& name) {
  uint64_t size = 0;
  if (!IsRegularFile(name, &size)) return false;
  names_ = {name};
  sizes_ = {size};
  sequenceName_ = name;
  return Descriptor(0) >= 0;
}

uint64_t VolumeSet::Size(size_t volume) { return volume < sizes_.size() ? sizes_[volume] : 0; }

bool VolumeSet::NextExists(bool newNaming) const {
  const std::string next = NextVolumeName(sequenceName_, newNaming);
  return !broken_ && !next.empty() && IsRegularFile(next);
}

bool VolumeSet::OpenNext(bool newNaming) {
  if (broken_) return false;
  const std::string expected = NextVolumeName(sequenceName_, newNaming);
  std::string name = expected;
  uint64_t size = 0;
  const bool found = !name.empty() && IsRegularFile(name, &size);
  // Without a callback a missing file ends the set. With one, false ends it, and true for a
  // missing file leads to a second check, which also fetches the size.
  if (name.empty() || (announce_ && !announce_(name, found)) || (!found && !announce_) ||
      (!found && !IsRegularFile(name, &size))) {
    broken_ = true;
    return false;
  }
  names_.push_back(name);
  sizes_.push_back(size);
  // Numbering goes on from the derived name, whatever name was opened.
  sequenceName_ = expected;
  if (Descriptor(names_.size() - 1) < 0) {
    // Keeps names_ and sizes_ parallel and free of a volume that could not be opened.
    names_.pop_back();
    sizes_.pop_back();
    broken_ = true;
    return false;
  }
  return true;
}

// Returns a descriptor that the set owns and may close when another volume is opened. The one
// opened earliest goes first, since a hit does not reorder the list; opening before evicting
// leaves the cache intact on failure.
int VolumeSet::Descriptor(size_t volume) {
  if (volume >= names_.size()) return -1;
  for (const OpenFile& file : files_)
    if (file.volume == volume) return file.fd;
  const int fd = ::open(names_[volume].c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (files_.size() >= kOpenFiles) {
    ::close(files_.front().fd);
    files_.erase(files_.begin());
  }
  files_.push_back({volume, fd});
  return fd;
}

int64_t VolumeSet::ReadAt(size_t volume, uint64_t offset, void* buffer, size_t size) {
  const int fd = Descriptor(volume);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    // One pread may return less than asked, so the loop goes on until the buffer is full or the
    // file ends. A short count therefore means end of file, and an error gives -1 even after some
    // bytes arrived.
    const ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

}  // namespace UnRar
