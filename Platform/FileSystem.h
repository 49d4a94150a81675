// Small file services: tick count, file times and the mapping between
// Windows-style attributes and local files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

namespace Platform {

// Milliseconds from an arbitrary start, wrapping at 2^32 like the system tick.
uint32_t TickCount();
// Replaces the tick source (tests); an empty function restores the clock.
void SetTickSource(std::function<uint32_t()> source);

// Sets a file's modification (and access) time by name, without opening it and
// without following a final symlink. Returns false on failure (errno is kept).
bool SetFileTimeByName(const std::string& path, std::time_t modified);
bool SetFileTimeByName(const std::string& path, std::time_t modified, std::time_t accessed);

// A packed DOS date and time (date in the high word) taken as local time.
std::time_t LocalTimeOfDos(uint32_t dos);

// Windows attribute bits as archives store them.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrSymlink = 0x400,  // reparse point
};

// The process's file-creation mask. Read once, from /proc without changing
// it (setting the mask to read it would race with other threads).
uint32_t FileCreationMask();

// The running program's file with every link resolved (/proc/self/exe);
// empty when it cannot be read.
std::string RunningProgramFile();

// Makes a folder and the folders above it; true when it is a folder afterwards.
bool MakeFolders(const std::string& path);

// An output file written under a temporary name beside its final one, whose
// name it takes only when committed: a partial or failed output never shows
// under the final name and is removed.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Makes the folders above `path` and the temporary file; false on failure.
  bool Open(const std::string& path);
  bool Write(const void* data, size_t length);
  // Gives the file the mode of a new file, the modification time, the
  // read-only state and its final name (replacing a file there); false, and
  // the file removed, when any step fails.
  bool Commit(std::time_t modified, bool readOnly);

 private:
  void Discard();
  std::string path_;
  std::string temp_;
  int fd_ = -1;
};

// The path without its trailing "/" characters ("/" itself stays).
std::string WithoutTrailingSlashes(std::string path);

// Attributes of a local file (lstat): read-only = no owner write bit,
// directory 0x10, hidden = name starts with ".", archive for regular files,
// 0x400 for a symlink. Returns std::nullopt-like 0xFFFFFFFF when it is missing.
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
uint32_t AttributesOf(const std::string& path);

// Applies the read-only bit to a local file: read-only clears every write bit,
// otherwise the owner write bit is set. Never sets setuid, setgid or sticky.
// Folders never become read-only (on Windows the bit does not stop files
// being made inside, and entries extracted later must still fit in), and
// symlinks are left alone (changing one would change its target).
bool ApplyAttributes(const std::string& path, uint32_t attributes);
// Applies a Unix mode stored in an archive, masked to the permission bits 0777.
// Symlinks are left alone.
bool ApplyUnixMode(const std::string& path, uint32_t mode);

// Writes all count bytes to an open descriptor, going on after short writes
// and interruptions. False on an error (errno is kept).
bool WriteFully(int fd, const void* data, size_t count);

}  // namespace Platform
