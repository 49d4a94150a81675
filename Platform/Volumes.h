// Drives and volumes: which volume holds a path, its label, serial number,
// file system, free and total bytes, and whether it is a removable disk. The
// system's answers come from the mount table, statvfs, /sys and the disk-label
// links; a fake source lets tests stand folders in for disks (labels, serial
// numbers, sizes, a removable flag and disks that are inserted by number).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// Drive kinds, numbered as the archive engine reports them.
enum DriveKind : uint8_t {
  kDriveUnknown = 0,
  kDriveNoRoot = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdRom = 5,
  kDriveRam = 6,
};

struct VolumeInfo {
  std::string Root;  // mount point (or the fake drive's folder), ending in "/"
  uint8_t Kind = kDriveUnknown;
  bool Ready = true;  // a disk is in the drive
  std::string Label;
  uint32_t Serial = 0;
  std::string FileSystem;
  uint32_t MaxComponentLength = 255;
  uint32_t Flags = 0;
  int64_t FreeBytes = -1;
  int64_t TotalBytes = -1;
  bool WriteProtected = false;
};

class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  // The volume that holds Path (a missing path counts by its nearest existing
  // folder). False when no volume can be found.
  virtual bool Query(const std::string& path, VolumeInfo& info) = 0;
  // Gives the volume that holds Path a new label. False when that cannot be
  // done (always for the machine's own volumes: writing a label needs the raw
  // device, which the program never touches).
  virtual bool SetLabel(const std::string& path, const std::string& label) = 0;
};

// The machine's own volumes.
class SystemVolumes : public VolumeSource {
 public:
  bool Query(const std::string& path, VolumeInfo& info) override;
  bool SetLabel(const std::string&, const std::string&) override { return false; }
};

// Folders standing in for drives. A drive has a folder (its root) and disks;
// inserting a disk moves that disk's files into the root folder (and the files
// of the disk taken out back to where that disk keeps them), so programs see
// one disk at a time under the same path.
class FakeVolumes : public VolumeSource {
 public:
  struct Disk {
    std::string Label;
    uint32_t Serial = 0;
    int64_t TotalBytes = 1457664;
    int64_t FreeBytes = 1457664;  // at most; the files on the disk take their room
    std::string Store;  // folder that keeps the disk's files while it is out
    bool WriteProtected = false;
  };

  void AddDrive(const std::string& root, bool removable);
  // Answers the disk's number on that drive (0, 1, ...).
  int AddDisk(const std::string& root, const Disk& disk);
  // Takes the current disk out (its files go back to its store) and puts disk
  // Number in. False for an unknown drive or disk.
  bool Insert(const std::string& root, int number);
  // Takes the current disk out: the drive is not ready.
  void Eject(const std::string& root);
  Disk* CurrentDisk(const std::string& root);

  bool Query(const std::string& path, VolumeInfo& info) override;
  // The disk in the drive takes the label unless it is write-protected.
  bool SetLabel(const std::string& path, const std::string& label) override;

 private:
  struct Drive {
    bool Removable = true;
    std::vector<Disk> Disks;
    int Current = -1;
  };
  Drive* DriveOf(const std::string& path, std::string& root);
  std::map<std::string, Drive> FDrives;  // by root folder, ending in "/"
};

// The source the program asks: the system's unless one was installed.
VolumeSource& Volumes();
// Installs a source (tests); nullptr goes back to the system's.
void SetVolumeSource(std::shared_ptr<VolumeSource> source);

}  // namespace Platform
