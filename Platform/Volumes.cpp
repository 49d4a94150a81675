/*
 * Reports which volume holds a path, with its root, kind, label and sizes, from the running Linux
 * system or from folders that stand in for drives. The system source resolves the path to an
 * existing folder, looks its device number up in the mount table, and derives kind and label from
 * the row found. The fake source keeps its drives in a map keyed by root folder with a closing
 * slash, and moves files between a disk's store and that root when disks change. Paths outside the
 * fake drives fall through to the system source. One process-wide pointer selects the source that
 * callers get.
 */
#include "Platform/Volumes.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace Platform {

namespace {

// Empty means that the system source answers.
std::shared_ptr<VolumeSource> installedSource;

// The closing slash makes prefix tests stop at folder borders: "/tmp/a/" is no prefix of
// "/tmp/ab/". It also gives the drive map one spelling for a root passed with or without the
// slash.
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The nearest existing folder of a path, resolved (realpath).
std::string ExistingAncestor(std::string path) {
  // realpath fails on an empty string, so that case becomes the current folder. After that the
  // last component is cut until something resolves: with only /mnt present, /mnt/a/b is tried,
  // then /mnt/a, then /mnt. A relative name with no slash left ends at the current folder.
  if (path.empty()) path = ".";
  for (;;) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) path = ".";
    else if (slash == 0) path = "/";
    else path.resize(slash);
  }
}

// mountinfo escapes blanks and a few other bytes as \ooo.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound makes sure three characters follow the backslash. "\040" is read as octal 40,
    // which is 32, a blank; a backslash without three octal digits after it is copied as it
    // stands.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

struct MountEntry {
  std::string Point, FileSystem, Source;
};

// Compares the third field of each mountinfo row, "major:minor", with the device number from stat.
// The entry is filled only when a row matches.
bool FindMount(dev_t device, MountEntry& entry) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point;
    fields >> id >> parent >> numbers >> root >> point;
    if (numbers != wanted) continue;
    std::string word;
    // A varying number of optional fields precedes the lone "-", so the file system type and the
    // source can be found only by reading up to that mark.
    while (fields >> word && word != "-") {
    }
    fields >> entry.FileSystem >> entry.Source;
    entry.Point = Unescape(point);
    entry.Source = Unescape(entry.Source);
    return true;
  }
  return false;
}

// File system names are tested before the source, because network and memory mounts have no block
// device to ask. An entry left empty by a failed look-up comes out as fixed.
uint8_t KindOf(const MountEntry& mount) {
  static const char* const kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p"};
  for (const char* fs : kRemote)
    if (mount.FileSystem == fs) return kDriveRemote;
  if (mount.FileSystem == "tmpfs" || mount.FileSystem == "ramfs") return kDriveRam;
  if (mount.FileSystem == "iso9660" || mount.FileSystem == "udf") return kDriveCdRom;
  if (mount.Source.rfind("/dev/", 0) == 0) {
    // A partition's removable flag is its disk's.
    const std::string name = mount.Source.substr(5);
    // A partition has no flag file of its own. Its entry in /sys/class/block is a link into the
    // disk's folder, so ".." after the link leads to the disk. The first file that yields a number
    // decides.
    for (const std::string& flag : {"/sys/class/block/" + name + "/removable",
                                    "/sys/class/block/" + name + "/../removable"}) {
      std::ifstream file(flag);
      int removable = 0;
      if (file >> removable) return removable != 0 ? kDriveRemovable : kDriveFixed;
    }
  }
  return kDriveFixed;
}

// The label whose /dev/disk/by-label link points at the device.
std::string LabelOf(const std::string& source) {
  char device[PATH_MAX];
  // Sources such as "tmpfs" have no device and so no label. The source is resolved because it can
  // itself be a link, and the comparison below is between final device paths.
  if (source.rfind("/dev/", 0) != 0 || ::realpath(source.c_str(), device) == nullptr) return {};
  DIR* folder = ::opendir("/dev/disk/by-label");
  if (folder == nullptr) return {};
  std::string label;
  while (dirent* item = ::readdir(folder)) {
    const std::string link = std::string("/dev/disk/by-label/") + item->d_name;
    char target[PATH_MAX];
    if (item->d_name[0] != '.' && ::realpath(link.c_str(), target) != nullptr &&
        std::string(target) == device) {
      // udev escapes bytes as \xHH.
      const std::string name = item->d_name;
      for (size_t i = 0; i < name.size(); ++i) {
        // The link name "MY\x20DISK" gives "MY DISK": the two hex digits become one byte, and i
        // skips the three characters after the backslash.
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size()) {
          label += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
          i += 3;
        } else {
          label += name[i];
        }
      }
      break;
    }
  }
  ::closedir(folder);
  return label;
}

}  // namespace

bool SystemVolumes::Query(const std::string& path, VolumeInfo& info) {
  const std::string existing = ExistingAncestor(path);
  struct stat status{};
  struct statvfs space{};
  // Both calls come before info is touched, so a false result leaves the caller's record as it
  // was.
  if (::stat(existing.c_str(), &status) != 0 || ::statvfs(existing.c_str(), &space) != 0) return false;
  MountEntry mount;
  // Without a matching row the file system and source stay empty, and the root folder stands for
  // the volume.
  if (!FindMount(status.st_dev, mount)) mount.Point = "/";
  info = VolumeInfo{};
  info.Root = WithSlash(mount.Point);
  info.Kind = KindOf(mount);
  info.Label = LabelOf(mount.Source);
  // Keeps the low 32 bits of the file system id.
  info.Serial = static_cast<uint32_t>(space.f_fsid);
  info.FileSystem = mount.FileSystem;
  info.MaxComponentLength = static_cast<uint32_t>(space.f_namemax);
  info.Flags = static_cast<uint32_t>(space.f_flag);
  // f_bavail counts the blocks an unprivileged user may still take, so space reserved for root is
  // left out. Both block counts are in units of f_frsize.
  info.FreeBytes = static_cast<int64_t>(space.f_bavail) * static_cast<int64_t>(space.f_frsize);
  info.TotalBytes = static_cast<int64_t>(space.f_blocks) * static_cast<int64_t>(space.f_frsize);
  return true;
}

// ---- fake drives -------------------------------------------------------------

namespace {

// Moves every entry of one folder into another (both on one file system).
void MoveEntries(const std::string& from, const std::string& to) {
  DIR* folder = ::opendir(from.c_str());
  if (folder == nullptr) return;
  while (dirent* item = ::readdir(folder)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    // A rename carries a subfolder over whole, with no need to descend into it.
    std::rename((WithSlash(from) + name).c_str(), (WithSlash(to) + name).c_str());
  }
  ::closedir(folder);
}

// Bytes of the files directly in a folder.
int64_t BytesIn(const std::string& folder) {
  int64_t total = 0;
  DIR* items = ::opendir(folder.c_str());
  if (items == nullptr) return 0;
  while (dirent* item = ::readdir(items)) {
    struct stat status{};
    // lstat with the regular-file test leaves out links and subfolders, and with them "." and
    // "..".
    if (::lstat((WithSlash(folder) + item->d_name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
      total += status.st_size;
  }
  ::closedir(items);
  return total;
}

}  // namespace

void FakeVolumes::AddDrive(const std::string& root, bool removable) {
  ::mkdir(root.c_str(), 0755);
  // Calling this again for a known root changes only the flag; the drive keeps its disks and the
  // one inserted.
  FDrives[WithSlash(root)].Removable = removable;
}

int FakeVolumes::AddDisk(const std::string& root, const Disk& disk) {
  // A root not seen before gets a drive here as well, removable by default.
  Drive& drive = FDrives[WithSlash(root)];
  drive.Disks.push_back(disk);
  return static_cast<int>(drive.Disks.size()) - 1;
}

bool FakeVolumes::Insert(const std::string& root, int number) {
  const auto found = FDrives.find(WithSlash(root));
  if (found == FDrives.end() || number < 0 || number >= static_cast<int>(found->second.Disks.size()))
    return false;
  // The old disk must leave first, or its files would mix with the new ones in the root folder and
  // later be moved into the wrong store. The checks above come earlier still, so a bad number
  // leaves the current disk in place.
  Eject(root);
  found->second.Current = number;
  MoveEntries(found->second.Disks[static_cast<size_t>(number)].Store, found->first);
  return true;
}

void FakeVolumes::Eject(const std::string& root) {
  const auto found = FDrives.find(WithSlash(root));
  if (found == FDrives.end() || found->second.Current < 0) return;
  MoveEntries(found->first, found->second.Disks[static_cast<size_t>(found->second.Current)].Store);
  found->second.Current = -1;
}

// The pointer leads into the drive's vector of disks, so adding another disk to that drive can
// invalidate it.
FakeVolumes::Disk* FakeVolumes::CurrentDisk(const std::string& root) {
  const auto found = FDrives.find(WithSlash(root));
  if (found == FDrives.end() || found->second.Current < 0) return nullptr;
  return &found->second.Disks[static_cast<size_t>(found->second.Current)];
}

// A drive matches when the resolved path lies below its resolved root, which sees through links
// and relative paths, or when the path as given starts with the root's text. The root is set only
// on a match.
FakeVolumes::Drive* FakeVolumes::DriveOf(const std::string& path, std::string& root) {
  const std::string full = WithSlash(ExistingAncestor(path));
  const std::string given = WithSlash(path);
  for (auto& [folder, drive] : FDrives) {
    if (full.rfind(WithSlash(ExistingAncestor(folder)), 0) == 0 || given.rfind(folder, 0) == 0) {
      root = folder;
      return &drive;
    }
  }
  return nullptr;
}

bool FakeVolumes::Query(const std::string& path, VolumeInfo& info) {
  std::string root;
  Drive* drive = DriveOf(path, root);
  if (drive == nullptr) return SystemVolumes().Query(path, info);
  info = VolumeInfo{};
  info.Root = root;
  info.Kind = drive->Removable ? kDriveRemovable : kDriveFixed;
  info.FileSystem = "FAT";
  // An empty drive is still found, so the answer is true with Ready off; both sizes keep their
  // default of -1.
  if (drive->Current < 0) {
    info.Ready = false;
    return true;
  }
  const Disk& disk = drive->Disks[static_cast<size_t>(drive->Current)];
  info.Label = disk.Label;
  info.Serial = disk.Serial;
  // The smaller of the set limit and the room left by the files counts, and never less than zero.
  // With a total of 1457664 and 400000 bytes of files, 1057664 remain; a limit of 500000 would
  // give 500000.
  info.FreeBytes = std::max<int64_t>(0, std::min(disk.FreeBytes, disk.TotalBytes - BytesIn(root)));
  info.TotalBytes = disk.TotalBytes;
  info.WriteProtected = disk.WriteProtected;
  return true;
}

bool FakeVolumes::SetLabel(const std::string& path, const std::string& label) {
  std::string root;
  Drive* drive = DriveOf(path, root);
  if (drive == nullptr || drive->Current < 0) return false;
  Disk& disk = drive->Disks[static_cast<size_t>(drive->Current)];
  if (disk.WriteProtected) return false;
  // The label is kept in the disk's record, so it stays with that disk when it is taken out and
  // put back.
  disk.Label = label;
  return true;
}

VolumeSource& Volumes() {
  static SystemVolumes system;
  return installedSource ? *installedSource : system;
}

// The source held before loses this owner. A reference obtained earlier from Volumes() is valid
// afterwards only while someone else keeps that source alive.
void SetVolumeSource(std::shared_ptr<VolumeSource> source) { installedSource = std::move(source); }

}  // namespace Platform
