// The one place where a destination folder and a path taken from an archive
// meet. Every extraction, work-folder copy, drag, clipboard transfer and entry
// opening goes through SafeJoin.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/FileSystem.h"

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
// open, so its inode cannot be freed and handed to a folder made elsewhere,
// and the looks below it start from it. Symlinks are never remembered;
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
  // The folder that holds the last Join's last part, held open, when that
  // join found it a real folder inside the destination without passing a
  // symlink (the destination itself counts); null otherwise. Work on the
  // joined path can be done relative to it.
  const std::shared_ptr<const OpenFolder>& JoinedFolder() const { return joinedFolder_; }

 private:
  // A remembered folder, held open while it is remembered (and while a
  // caller still works in it).
  struct Folder {
    std::shared_ptr<const OpenFolder> open;
    dev_t device;
    ino_t inode;
    bool Is(dev_t otherDevice, ino_t otherInode) const { return otherDevice == device && otherInode == inode; }
  };
  // Where the looks of a join start: a held folder and the path from it.
  struct LookBase {
    std::shared_ptr<const OpenFolder> folder;  // null: the path is the whole path
    size_t depth = 0;                          // the parts the folder stands for
    int Descriptor() const;
  };
  // Finds remembered folders by a part of a longer path.
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };
  std::shared_ptr<const OpenFolder> Remember(std::string_view path, const LookBase& base, const char* fromBase);
  bool ExistingPartsStayInside(std::string& joined);
  size_t RememberedDepth(std::string& joined, LookBase& base);
  // The length of the destination as the joined paths begin with it.
  size_t RootLength() const;

  std::string dest_;                    // without trailing "/"
  std::optional<std::string> realDest_;  // dest_ with its links resolved, once it exists
  std::shared_ptr<const OpenFolder> destFolder_;  // the destination, held open once it exists
  // full path -> the folder found there
  std::unordered_map<std::string, Folder, PathHash, std::equal_to<>> folders_;
  std::vector<std::string_view> parts_;  // the parts of the path being joined
  std::vector<size_t> ends_;             // where each part ends in the joined path
  Found found_ = Found::NotLooked;
  std::shared_ptr<const OpenFolder> joinedFolder_;
};

// Splits an archive path on "\" and "/" and drops empty and "." parts.
// Returns std::nullopt under the same refusal rules as SafeJoin (without the
// symlink check, which needs a destination).
std::optional<std::string> SafeRelativePath(std::string_view archivePath);

}  // namespace Platform
