#include "Platform/SafePath.h"

#include "Platform/FileSystem.h"

#include <sys/stat.h>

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

// Walks the parts that already exist below destDir; a symlink among them must
// resolve to a place inside destDir (a dangling one is refused: writing
// through it would create its target wherever it points).
bool ExistingPartsStayInside(const std::string& destDir, const std::vector<std::string_view>& parts) {
  const auto base = RealPath(destDir);
  if (!base) return true;  // nothing exists below a missing destination
  std::string current = destDir == "/" ? std::string() : destDir;
  for (const auto& part : parts) {
    current += '/';
    current += part;
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (S_ISLNK(st.st_mode)) {
      const auto target = RealPath(current);
      if (!target || !IsInside(*target, *base)) return false;
    } else if (!S_ISDIR(st.st_mode)) {
      return true;  // a file: nothing can exist below it
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> SafeRelativePath(std::string_view archivePath) {
  const auto parts = SplitArchivePath(archivePath);
  if (!parts) return std::nullopt;
  return JoinParts(*parts);
}

std::optional<std::string> SafeJoin(const std::string& destDir, std::string_view archivePath) {
  if (destDir.empty() || destDir.find('\0') != std::string::npos) return std::nullopt;
  const auto parts = SplitArchivePath(archivePath);
  if (!parts) return std::nullopt;
  const std::string base = WithoutTrailingSlashes(destDir);
  if (!ExistingPartsStayInside(base, *parts)) return std::nullopt;
  return (base == "/" ? std::string() : base) + "/" + JoinParts(*parts);
}

}  // namespace Platform
