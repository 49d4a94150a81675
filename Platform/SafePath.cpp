#include "Platform/SafePath.h"

#include "Platform/FileSystem.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The parts of an archive path into `parts`; false when the path is refused.
bool SplitArchivePath(std::string_view path, std::vector<std::string_view>& parts) {
  parts.clear();
  if (path.find('\0') != std::string_view::npos) return false;
  // A leading separator makes it absolute; two make it a UNC path.
  if (path.empty() || IsSeparator(path.front())) return false;
  if (HasDrivePrefix(path)) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (IsOnlyDotsAndBlanks(part)) return false;
      parts.push_back(part);
    }
    start = end + 1;
  }
  return !parts.empty();
}

// `root` and the parts, each after a "/"; `ends` gets where each part ends.
std::string JoinParts(std::string_view root, const std::vector<std::string_view>& parts, std::vector<size_t>& ends) {
  size_t length = root.size();
  for (const auto& part : parts) length += 1 + part.size();
  std::string joined;
  joined.reserve(length);
  joined += root;
  ends.clear();
  for (const auto& part : parts) {
    joined += '/';
    joined += part;
    ends.push_back(joined.size());
  }
  return joined;
}

// A path cut after one of its parts while this lives: the calls that take a
// C string see it only that far.
class CutPath {
 public:
  CutPath(std::string& path, size_t end) : path_(path), end_(end) {
    if (end_ < path_.size()) path_[end_] = '\0';
  }
  ~CutPath() {
    if (end_ < path_.size()) path_[end_] = '/';
  }
  CutPath(const CutPath&) = delete;
  CutPath& operator=(const CutPath&) = delete;
  const char* From(size_t start) const { return path_.c_str() + start; }
  std::string_view View() const { return std::string_view(path_).substr(0, end_); }

 private:
  std::string& path_;
  size_t end_;
};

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

// Folders remembered at most: each holds a descriptor, so a process allowed
// few descriptors keeps three quarters of them for its files.
size_t MaxRememberedFolders() {
  constexpr size_t kMostRemembered = 256;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostRemembered;
  return std::min<size_t>(kMostRemembered, static_cast<size_t>(limit.rlim_cur / 4));
}

}  // namespace

std::optional<std::string> SafeRelativePath(std::string_view archivePath) {
  std::vector<std::string_view> parts;
  if (!SplitArchivePath(archivePath, parts)) return std::nullopt;
  std::vector<size_t> ends;
  std::string joined = JoinParts("", parts, ends);
  return joined.substr(1);
}

int SafeJoiner::LookBase::Descriptor() const { return folder ? folder->Descriptor() : AT_FDCWD; }

size_t SafeJoiner::RootLength() const { return dest_ == "/" ? 0 : dest_.size(); }

// Holds the folder at `path` (just found by a look from `base` to be a real
// folder) open and remembers what it is; null when it cannot be opened.
std::shared_ptr<const OpenFolder> SafeJoiner::Remember(std::string_view path, const LookBase& base,
                                                       const char* fromBase) {
  if (folders_.size() >= MaxRememberedFolders()) folders_.clear();
  const int descriptor = ::openat(base.Descriptor(), fromBase, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  auto folder = std::make_shared<const OpenFolder>(descriptor);
  struct stat st {};
  if (::fstat(descriptor, &st) != 0) return nullptr;
  folders_.insert_or_assign(std::string(path), Folder{folder, st.st_dev, st.st_ino});
  return folder;
}

// The number of leading folder parts of `joined` whose deepest one is
// remembered and is still the same folder; `base` becomes that folder (the
// destination when none is). A remembered folder found changed forgets all
// of them.
size_t SafeJoiner::RememberedDepth(std::string& joined, LookBase& base) {
  base = LookBase{destFolder_, 0};
  if (folders_.empty()) return 0;
  for (size_t depth = ends_.size() - 1; depth > 0; --depth) {
    const auto found = folders_.find(std::string_view(joined).substr(0, ends_[depth - 1]));
    if (found == folders_.end()) continue;
    const CutPath folder(joined, ends_[depth - 1]);
    struct stat st {};
    if (::fstatat(base.Descriptor(), folder.From(destFolder_ ? RootLength() + 1 : 0), &st, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        !S_ISDIR(st.st_mode) || !found->second.Is(st.st_dev, st.st_ino)) {
      folders_.clear();
      return 0;
    }
    base = LookBase{found->second.open, depth};
    return depth;
  }
  return 0;
}

// Walks the parts of `joined` that already exist below the destination; a
// symlink among them must resolve to a place inside it (a dangling one is
// refused: writing through it would create its target wherever it points).
// Each look starts from the deepest folder held open above it.
bool SafeJoiner::ExistingPartsStayInside(std::string& joined) {
  if (!realDest_) {
    realDest_ = RealPath(dest_);
    const int descriptor = realDest_ ? ::open(dest_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    if (descriptor >= 0) destFolder_ = std::make_shared<const OpenFolder>(descriptor);
  }
  if (!realDest_) {
    found_ = Found::Missing;
    return true;  // nothing exists below a missing destination
  }
  const size_t count = ends_.size();
  LookBase base;
  bool throughLink = false;
  // The folder that holds the last part is handed on when it is held.
  const auto finish = [&] {
    if (!throughLink && base.depth + 1 == count) joinedFolder_ = base.folder;
    return true;
  };
  for (size_t index = RememberedDepth(joined, base); index < count; ++index) {
    const bool last = index + 1 == count;
    const CutPath current(joined, ends_[index]);
    const size_t baseStart = !base.folder ? 0 : base.depth == 0 ? RootLength() + 1 : ends_[base.depth - 1] + 1;
    const char* look = current.From(baseStart);
    struct stat st {};
    if (::fstatat(base.Descriptor(), look, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) found_ = Found::Missing;
      return (errno == ENOENT || errno == ENOTDIR) && finish();
    }
    if (S_ISLNK(st.st_mode)) {
      const auto target = RealPath(current.From(0));
      if (!target || !IsInside(*target, *realDest_)) return false;
      throughLink = true;
      if (last) found_ = Found::Link;
    } else if (!S_ISDIR(st.st_mode)) {
      if (last) found_ = Found::Other;
      return finish();  // a file: nothing can exist below it
    } else if (last) {
      found_ = Found::Folder;
    } else if (!throughLink) {
      if (auto held = Remember(current.View(), base, look)) base = LookBase{std::move(held), index + 1};
    }
  }
  return finish();
}

std::optional<std::string> SafeJoiner::Join(const std::string& destDir, std::string_view archivePath) {
  found_ = Found::NotLooked;
  joinedFolder_.reset();
  if (destDir.empty() || destDir.find('\0') != std::string::npos) return std::nullopt;
  if (!SplitArchivePath(archivePath, parts_)) return std::nullopt;
  const std::string_view base = TrailingSlashesTrimmed(destDir);
  if (base != dest_) {
    dest_ = base;
    realDest_.reset();
    destFolder_.reset();
    folders_.clear();
  }
  std::string joined = JoinParts(std::string_view(dest_).substr(0, RootLength()), parts_, ends_);
  if (!ExistingPartsStayInside(joined)) {
    found_ = Found::NotLooked;
    joinedFolder_.reset();
    return std::nullopt;
  }
  return joined;
}

std::optional<std::string> SafeJoin(const std::string& destDir, std::string_view archivePath) {
  return SafeJoiner().Join(destDir, archivePath);
}

}  // namespace Platform
