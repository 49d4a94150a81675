/*
 * Reads the state of the volume under a path through the platform's volume query and keeps it in
 * the disk manager, next to small helpers that open a file or read its size and times. CheckDrive
 * drives the disk part: it stores the caller's callbacks, finds the root, waits until the drive is
 * ready, then fills in label, type and space. The label tests work on what that call left behind,
 * so they mean something only after it has succeeded.
 */
#include "Exe/Archive/Engine/dozFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Platform/Volumes.h"

namespace {

constexpr int32_t kDriveNotAccessible = 25170;
constexpr const char* kPkBackLabel = "PKBACK# ";

// Indexed by drive type, so the order must follow the dt constants.
const char* const kDriveTypeNames[] = {"Unknown", "None", "Removable", "Fixed", "Network", "CD-ROM", "RAM"};

bool QueryVolume(const std::string& path, Platform::VolumeInfo& info) {
  return Platform::Volumes().Query(path, info);
}

}  // namespace

// The callbacks hold the owner by reference and must not outlive it. An event the owner doesn't
// handle stays empty, which CheckDrive takes as having nobody to ask.
TDiskErrorEvents DiskEventsOf(TZipCommon& owner) {
  TDiskErrorEvents events;
  events.DoError = [&owner](const std::string& f, const std::string& x, const std::string& v, int32_t c) {
    owner.DoError(f, x, v, c);
  };
  events.RaiseError = [&owner](const std::string& f, const std::string& x, const std::string& v, int32_t c) {
    owner.RaiseError(f, x, v, c);
  };
  if (owner.OnDiskInDrvErr) events.OnDiskInDrvErr = [&owner](bool& abort) { owner.OnDiskInDrvErr(owner, abort); };
  if (owner.OnDiskWriteProtectErr)
    events.OnDiskWriteProtectErr = [&owner](bool& abort) { owner.OnDiskWriteProtectErr(owner, abort); };
  return events;
}

// Compares the label up to its first space, in upper case: "pkback# 003" gives "PKBACK#". A label
// without a space is compared whole.
bool TDiskManager::IsSpannedDisk() const {
  const std::string label = UpperCaseText(VolumeLabel);
  return DriveType == dtRemovable && label.substr(0, label.find(' ')) == "PKBACK#";
}

bool TDiskManager::CheckDrive(const std::string& path, TDiskError onDiskInDrvErr,
                              TDiskError onDiskWriteProtectErr, TReport doError,
                              TReport raiseError) {
  OnDiskInDrvErr = std::move(onDiskInDrvErr);
  OnDiskWriteProtectErr = std::move(onDiskWriteProtectErr);
  DoError = std::move(doError);
  RaiseError = std::move(raiseError);
  auto report = [this](int32_t code) {
    if (DoError) DoError(DriveRoot, "0", "0", code);
  };
  // An exception thrown by a query or a callback ends the check with false and no further report.
  try {
    Platform::VolumeInfo volume;
    if (!QueryVolume(path.empty() ? std::string(".") : path, volume)) {
      DriveRoot.clear();
      report(kDriveNotAccessible);
      return false;
    }
    DriveRoot = volume.Root;
    while (!IsDriveReady(DriveRoot)) {
      if (!OnDiskInDrvErr) {
        report(kDriveNotAccessible);
        return false;
      }
      // Starts as true, so a handler that leaves it alone cancels; only one that clears it gets
      // another try.
      bool abort = true;
      OnDiskInDrvErr(abort);
      if (abort) {
        report(E_USER_CANCELLED);
        return false;
      }
    }
    while (!ReadVolumeInfo(DriveRoot)) {
      if (!AskRetryDrive(DriveRoot)) {
        report(kDriveNotAccessible);
        return false;
      }
    }
    DriveType = DriveTypeOf(DriveRoot);
    if (DriveType == dtNoRoot) {
      report(kDriveNotAccessible);
      return false;
    }
    // Must follow the assignment of DriveType, which the floppy test in there reads.
    ReadDiskSpace(DriveRoot);
    DriveTypeName = kDriveTypeNames[DriveType <= dtRam ? DriveType : 0];
    return true;
  } catch (...) {
    return false;
  }
}

void TDiskManager::ReadDiskSpace(const std::string& path) {
  Platform::VolumeInfo volume;
  if (!QueryVolume(path, volume) || !volume.Ready) {
    FreeBytes = 0;
    // A total of -1 marks the size as unknown; IsDriveReady takes the same value as not ready.
    TotalBytes = -1;
  } else {
    FreeBytes = volume.FreeBytes;
    TotalBytes = volume.TotalBytes;
  }
  IsFloppy = DriveType == dtRemovable &&
             (TotalBytes == 1213952 || TotalBytes == 1457664 || TotalBytes == 2915328);
}

bool TDiskManager::IsDriveReady(const std::string& root) {
  Platform::VolumeInfo volume;
  return QueryVolume(root, volume) && volume.Ready && volume.TotalBytes != -1;
}

bool TDiskManager::ReadVolumeInfo(const std::string& root) {
  Platform::VolumeInfo volume;
  if (root.empty() || !QueryVolume(root, volume) || !volume.Ready) return false;
  VolumeLabel = volume.Label;
  LabelVolumeNumber = VolumeNumberFromLabel(VolumeLabel);
  SerialNumber = volume.Serial;
  // Eight hex digits and the closing zero: 0x1A2B becomes "00001A2B".
  char text[9];
  std::snprintf(text, sizeof text, "%08X", SerialNumber);
  SerialNumberText = text;
  MaxComponentLength = volume.MaxComponentLength;
  FileSystemName = volume.FileSystem;
  FileSystemFlags = volume.Flags;
  DriveNumber = 0;  // no drive letters here
  return true;
}

bool TDiskManager::AskRetryDrive(const std::string& root) {
  constexpr int kRetry = 4, kCancel = 2, kRetryCancelButtons = 5;
  TEngineQuestion question;
  question.Text = root + LoadStr(kDriveNotAccessible) + "\r\n\r\n" + std::strerror(errno);
  question.Buttons = kRetryCancelButtons;
  question.DefaultAnswer = kCancel;
  return AskEngineQuestion(question) == kRetry;
}

// "PKBACK# 012" gives 12. No prefix, no digits, other characters after it or a number above 65535,
// such as 70000, give 0. The limit of five digits also keeps stoul from overflowing.
uint16_t TDiskManager::VolumeNumberFromLabel(const std::string& label) {
  const size_t at = label.rfind(kPkBackLabel);
  if (at == std::string::npos) return 0;
  const std::string digits = label.substr(at + std::strlen(kPkBackLabel));
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const unsigned long value = std::stoul(digits);
  return value > 0xFFFF ? 0 : static_cast<uint16_t>(value);
}

uint8_t TDiskManager::DriveTypeOf(const std::string& path) {
  if (path.empty()) return dtNoRoot;
  Platform::VolumeInfo volume;
  if (!QueryVolume(path, volume)) return dtNoRoot;
  return volume.Kind;
}

// ---------------------------------------------------------------------------

int OpenFileReport(TZipCommon& owner, const std::string& fileName, int flags) {
  // The mode counts only when the flags ask for creation. On failure the error is reported and the
  // negative handle still returned, so callers must test it; an open handle is theirs to close.
  const int handle = ::open(fileName.c_str(), flags | O_CLOEXEC, 0666);
  if (handle < 0) owner.DoError(fileName, "", "0", E_CANNOT_OPEN);
  return handle;
}

int OpenReadWrite(TZipCommon& owner, const std::string& fileName) {
  return OpenFileReport(owner, fileName, O_RDWR);
}

// A failed query gives 0, the same as an empty file.
int64_t GetFileSize32(int handle) {
  struct stat status{};
  return ::fstat(handle, &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
}

// 1 picks the modification time, 2 the access time, and other values the time of the last status
// change, which is not the creation time.
uint32_t GetFileDosTime(int handle, int which) {
  struct stat status{};
  if (::fstat(handle, &status) != 0) return 0;
  const std::time_t time = which == 1 ? status.st_mtime : which == 2 ? status.st_atime : status.st_ctime;
  return FileTimeToDosTime(time);
}
