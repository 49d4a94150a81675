// The one place where a destination folder and a path taken from an archive
// meet. Every extraction, work-folder copy, drag, clipboard transfer and entry
// opening goes through SafeJoin.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Platform {

// Joins destDir (a local folder, "/" separated) and archivePath (a path from an
// archive, "\" or "/" separated). Empty and "." parts are dropped. Refused
// (std::nullopt): "..", a part made only of dots and blanks, an absolute path,
// a drive prefix ("C:"), a UNC prefix, a NUL byte, an empty result, and any
// path whose existing parts inside destDir include a symlink that leads
// outside destDir (a dangling symlink counts as leading outside). An empty
// destDir is refused too. The caller skips a refused entry and reports it.
// Parts that are not refused keep their spelling ("x. " stays "x. ").
std::optional<std::string> SafeJoin(const std::string& destDir, std::string_view archivePath);

// SafeJoin for the many entries of one run: the same rules, but the folders
// below the destination already found to be real folders are remembered, so a
// run over many entries in a few folders checks each folder once. A remembered
// folder is trusted only while the path still leads to the same folder (device
// and inode, looked at once per entry): when it or a folder above it was
// replaced (by a symlink or anything else), everything remembered is forgotten
// and the path is checked part by part again. Each remembered folder is held
// open, so its inode cannot be freed and handed to a folder made elsewhere. Symlinks are never remembered;
// each entry below one checks where it leads. The entry's last part is looked
// at every time.
class SafeJoiner {
 public:
  std::optional<std::string> Join(const std::string& destDir, std::string_view archivePath);

  // What the last Join's look (lstat) found at the joined path itself, for a
  // caller that would otherwise look again at once: nothing there (or no
  // folder above it), a folder, a symlink, anything else; NotLooked when the
  // join was refused or stopped before the last part.
  enum class Found : uint8_t { NotLooked, Missing, Folder, Link, Other };
  Found FoundAtJoinedPath() const { return found_; }

 private:
  // A remembered folder, held open while it is remembered.
  class Folder {
   public:
    Folder(int descriptor, dev_t device, ino_t inode) : descriptor_(descriptor), device_(device), inode_(inode) {}
    Folder(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder& operator=(Folder&&) = delete;
    ~Folder();
    bool Is(dev_t device, ino_t inode) const { return device == device_ && inode == inode_; }

   private:
    int descriptor_;
    dev_t device_;
    ino_t inode_;
  };
  void Remember(const std::string& path);
  bool ExistingPartsStayInside(const std::vector<std::string_view>& parts);
  size_t RememberedDepth(const std::vector<std::string_view>& parts, std::string& current);

  std::string dest_;                    // without trailing "/"
  std::optional<std::string> realDest_;  // dest_ with its links resolved, once it exists
  std::unordered_map<std::string, Folder> folders_;  // full path -> the folder found there
  Found found_ = Found::NotLooked;
};

// Splits an archive path on "\" and "/" and drops empty and "." parts.
// Returns std::nullopt under the same refusal rules as SafeJoin (without the
// symlink check, which needs a destination).
std::optional<std::string> SafeRelativePath(std::string_view archivePath);

}  // namespace Platform
