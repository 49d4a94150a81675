#include "Platform/SafePath.h"

#include "Platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace Platform {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// "C:" or "C:anything" at the start: a drive, or a drive-relative path.
bool HasDrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char letter = path[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// A part made only of dots and blanks: Windows strips trailing dots and
// blanks, which would turn it into nothing or into "..". (A lone "." has
// already been dropped as "this folder".)
bool IsOnlyDotsAndBlanks(std::string_view part) {
  return part.find_first_not_of(". ") == std::string_view::npos;
}

// The parts of an archive path, or std::nullopt when the path is refused.
std::optional<std::vector<std::string_view>> SplitArchivePath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  // A leading separator makes it absolute; two make it a UNC path.
  if (path.empty() || IsSeparator(path.front())) return std::nullopt;
  if (HasDrivePrefix(path)) return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (IsOnlyDotsAndBlanks(part)) return std::nullopt;
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

std::string JoinParts(const std::vector<std::string_view>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool IsInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// Folders remembered at most: each holds a descriptor.
constexpr size_t kMaxRememberedFolders = 256;

}  // namespace

std::optional<std::string> SafeRelativePath(std::string_view archivePath) {
  const auto parts = SplitArchivePath(archivePath);
  if (!parts) return std::nullopt;
  return JoinParts(*parts);
}

SafeJoiner::Folder::Folder(Folder&& other) noexcept
    : descriptor_(other.descriptor_), device_(other.device_), inode_(other.inode_) {
  other.descriptor_ = -1;
}

SafeJoiner::Folder::~Folder() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// Holds the folder at `path` (just found by lstat to be a real folder) open
// and remembers what it is; a folder that cannot be opened is not remembered.
void SafeJoiner::Remember(const std::string& path) {
  if (folders_.size() >= kMaxRememberedFolders) folders_.clear();
  const int descriptor = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return;
  struct stat st {};
  if (::fstat(descriptor, &st) != 0) {
    ::close(descriptor);
    return;
  }
  folders_.erase(path);
  folders_.emplace(path, Folder(descriptor, st.st_dev, st.st_ino));
}

// The number of leading folder parts whose deepest one is remembered and is
// still the same folder; `current` becomes its path. A remembered folder found
// changed forgets all of them.
size_t SafeJoiner::RememberedDepth(const std::vector<std::string_view>& parts, std::string& current) {
  const std::string root = dest_ == "/" ? std::string() : dest_;
  current = root;
  if (folders_.empty() || parts.size() < 2) return 0;
  std::vector<size_t> ends;
  std::string path = root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path += '/';
    path += parts[i];
    ends.push_back(path.size());
  }
  for (size_t depth = ends.size(); depth > 0; --depth) {
    path.resize(ends[depth - 1]);
    const auto found = folders_.find(path);
    if (found == folders_.end()) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !found->second.Is(st.st_dev, st.st_ino)) {
      folders_.clear();
      return 0;
    }
    current = path;
    return depth;
  }
  return 0;
}

// Walks the parts that already exist below the destination; a symlink among
// them must resolve to a place inside it (a dangling one is refused: writing
// through it would create its target wherever it points).
bool SafeJoiner::ExistingPartsStayInside(const std::vector<std::string_view>& parts) {
  if (!realDest_) realDest_ = RealPath(dest_);
  if (!realDest_) {
    found_ = Found::Missing;
    return true;  // nothing exists below a missing destination
  }
  std::string current;
  bool throughLink = false;
  for (size_t index = RememberedDepth(parts, current); index < parts.size(); ++index) {
    const bool last = index + 1 == parts.size();
    current += '/';
    current += parts[index];
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) found_ = Found::Missing;
      return errno == ENOENT || errno == ENOTDIR;
    }
    if (S_ISLNK(st.st_mode)) {
      const auto target = RealPath(current);
      if (!target || !IsInside(*target, *realDest_)) return false;
      throughLink = true;
      if (last) found_ = Found::Link;
    } else if (!S_ISDIR(st.st_mode)) {
      if (last) found_ = Found::Other;
      return true;  // a file: nothing can exist below it
    } else if (last) {
      found_ = Found::Folder;
    } else if (!throughLink) {
      Remember(current);
    }
  }
  return true;
}

std::optional<std::string> SafeJoiner::Join(const std::string& destDir, std::string_view archivePath) {
  found_ = Found::NotLooked;
  if (destDir.empty() || destDir.find('\0') != std::string::npos) return std::nullopt;
  const auto parts = SplitArchivePath(archivePath);
  if (!parts) return std::nullopt;
  const std::string base = WithoutTrailingSlashes(destDir);
  if (base != dest_) {
    dest_ = base;
    realDest_.reset();
    folders_.clear();
  }
  if (!ExistingPartsStayInside(*parts)) {
    found_ = Found::NotLooked;
    return std::nullopt;
  }
  return (base == "/" ? std::string() : base) + "/" + JoinParts(*parts);
}

std::optional<std::string> SafeJoin(const std::string& destDir, std::string_view archivePath) {
  return SafeJoiner().Join(destDir, archivePath);
}

}  // namespace Platform
