// The drive that holds an archive (TDiskManager: label, serial number, file
// system, free and total bytes, the volume number of a spanned-disk label) and
// small file-handle operations. Drives are the platform's volumes: a mount
// point here, or a folder standing in for a disk in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TZipCommon;

// The callbacks an owning component gives its disk helpers; any may be empty.
struct TDiskErrorEvents {
  using TReport = std::function<void(const std::string& fileName, const std::string& extendedMsg,
                                     const std::string& volumeID, int32_t eCode)>;
  using TDiskError = std::function<void(bool& abort)>;
  TReport RaiseError;
  TReport DoError;
  TDiskError OnDiskWriteProtectErr;
  TDiskError OnDiskInDrvErr;
};

// Drive types, as DriveType holds them.
enum : uint8_t {
  dtUnknown = 0, dtNoRoot = 1, dtRemovable = 2, dtFixed = 3, dtRemote = 4, dtCdRom = 5, dtRam = 6
};

// A component's disk events and error reports, for its disk helpers.
TDiskErrorEvents DiskEventsOf(TZipCommon& owner);

class TDiskManager : public TDiskErrorEvents {
 public:
  bool CheckDrive(const std::string& path, const TDiskErrorEvents& events) {
    return CheckDrive(path, events.OnDiskInDrvErr, events.OnDiskWriteProtectErr, events.DoError, events.RaiseError);
  }
  // Fills every field below for the drive of Path; False (reported through
  // DoError when given) when the drive cannot be examined.
  bool CheckDrive(const std::string& path, TDiskError onDiskInDrvErr,
                  TDiskError onDiskWriteProtectErr, TReport doError, TReport raiseError);
  void ReadDiskSpace(const std::string& path);
  bool IsDriveReady(const std::string& root);
  bool ReadVolumeInfo(const std::string& root);
  // Asks the user to retry (through the engine's question callback).
  bool AskRetryDrive(const std::string& root);
  static uint16_t VolumeNumberFromLabel(const std::string& label);
  static uint8_t DriveTypeOf(const std::string& path);
  // A removable disk whose label's first word is "PKBACK#": a disk of a
  // spanned set.
  bool IsSpannedDisk() const;

  std::string DriveRoot;
  uint8_t DriveNumber = 0;
  uint8_t DriveType = dtUnknown;
  std::string DriveTypeName;
  std::string VolumeLabel;
  uint16_t LabelVolumeNumber = 0;
  uint32_t SerialNumber = 0;
  std::string SerialNumberText;
  std::string FileSystemName;
  uint32_t FileSystemFlags = 0;
  uint32_t MaxComponentLength = 0;
  int64_t FreeBytes = 0;
  int64_t TotalBytes = 0;
  bool IsFloppy = false;
};

// Opens a file (open(2) flags); when it cannot be opened, Owner's DoError with
// 25235 and -1.
int OpenFileReport(TZipCommon& owner, const std::string& fileName, int flags);
int OpenReadWrite(TZipCommon& owner, const std::string& fileName);
// The size of an open file (the full 64-bit size); 0 when it cannot be read.
int64_t GetFileSize32(int handle);
// Which: 0 creation (the change time here), 1 last write, 2 last access; local
// DOS date-time, 0 when it cannot be read.
uint32_t GetFileDosTime(int handle, int which);
