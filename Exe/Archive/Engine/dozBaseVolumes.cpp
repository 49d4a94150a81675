// Volume names and the volume protocol of TZipCommon, and the disk-span reader.
#include "Exe/Archive/Engine/dozBaseVolumes.h"

#include <fcntl.h>

#include <cstdio>

#include "Exe/Archive/Engine/Err_Msgs.h"

namespace {

// Works out the names of an archive's further volumes, has event handlers supply them and opens
// them. OpenNextVolume chains BuildVolumeName, VolumeSpelledOnDisk and AskForVolume, whereas the
// zip read and update paths take their names from NextZipVolumeName and loop in
// AskForNextZipVolume. TDiskSpannObj handles disk sets: its DiskState leads NextDisk from the last
// disk to the first and then onward. VolumeNumber, ArchiveSize and the cancel state live in
// TZipCommon and are shared by these paths. Init must run before NextDisk.
constexpr int32_t kVolumeNumberTooLarge = 25251;
constexpr int32_t kNoVolumeName = 25245;
constexpr int32_t kLastVolumeId = 1000;

// Turns a failed open into a null pointer, so callers test the pointer and not the handle.
std::unique_ptr<TStream32> OpenForReading(const std::string& name) {
  auto stream = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyWrite);
  if (stream->Handle() < 0) return nullptr;
  return stream;
}

std::string WithoutExtension(const std::string& name) {
  return name.substr(0, name.size() - ExtractExt(name).size());
}

}  // namespace

// Only the extension's case is varied, lower case first. If no spelling exists the name comes back
// unchanged, so the caller still has one to propose.
std::string VolumeSpelledOnDisk(const std::string& name) {
  if (FileExists(name)) return name;
  const std::string extension = ExtractExt(name);
  const std::string stem = WithoutExtension(name);
  for (const std::string& spelled : {stem + LowerCaseText(extension), stem + UpperCaseText(extension)})
    if (FileExists(spelled)) return spelled;
  return name;
}

// Two digits are a minimum, not a limit: "a.zip" becomes "a.z01" for 1 and "a.z100" for 100.
std::string FormatZipVolumeName(int32_t number, const std::string& name) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", number);
  return WithoutExtension(name) + ".z" + digits;
}

std::string ZipPieceName(const std::string& archive, int32_t number) {
  std::string piece = FormatZipVolumeName(number, archive);
  const std::string extension = ExtractExt(archive);
  // The stem is the same in both names, so the index of the letter after the dot, computed from
  // archive, also fits piece. For "DATA.ZIP" it is 8 - 4 + 1 = 5, giving "DATA.Z01".
  if (extension.size() > 1 && extension[1] >= 'A' && extension[1] <= 'Z') piece[archive.size() - extension.size() + 1] = 'Z';
  return piece;
}

std::string NextZipVolumeName(const std::string& name, int32_t& number, bool keepLast,
                              int32_t lastNumber) {
  // The caller's number moves on before it is used. Starting at 0 with lastNumber 3 and keepLast
  // set, successive calls give .z01, .z02 and then name itself, as the last volume keeps the
  // archive's own name.
  ++number;
  if (keepLast && number >= lastNumber) return name;
  return FormatZipVolumeName(number, name);
}

std::string TZipCommon::BuildVolumeName(const std::string& name, int32_t number) {
  if (name.empty() || number < 0) return {};
  char suffix[24];
  // The letter gives way to a third digit from 100 on. With VolumeLetter "r", 5 gives ".r05", 42
  // gives ".r42" and 100 gives ".100".
  if (number <= 9)
    std::snprintf(suffix, sizeof suffix, ".%s0%d", VolumeLetter.c_str(), number);
  else if (number <= 99)
    std::snprintf(suffix, sizeof suffix, ".%s%d", VolumeLetter.c_str(), number);
  else
    std::snprintf(suffix, sizeof suffix, ".%d", number);
  return WithoutExtension(name) + suffix;
}

bool TZipCommon::AskForVolume(std::string& volumeName, int32_t volumeID) {
  // The highest number accepted is 999. This refusal and the next one return before the SetCancel
  // and HeaderPosition steps that the later failures go through.
  if (volumeID >= kLastVolumeId) {
    DoError("", "", volumeName, kVolumeNumberTooLarge);
    return false;
  }
  if (volumeName.empty()) {
    DoError("", "", "", kNoVolumeName);
    return false;
  }
  if (ExtractPath(volumeName).empty()) volumeName = AppendSlash(GetCurrentDir()) + volumeName;
  bool exists = FileExists(volumeName);
  bool failed = false;
  // The handler is called at least once, even for a volume that already exists, and then again
  // until the file is there or it cancels.
  if (OnNextVolume) {
    do {
      bool cancel = false;
      OnNextVolume(*this, volumeName, volumeID, exists, cancel);
      if (cancel) {
        failed = true;
        break;
      }
      exists = FileExists(volumeName);
    } while (!exists);
  } else if (!exists) {
    DoError("", "OnNextVolume", volumeName, E_EVENT_NOT_ASSIGNED);
    failed = true;
  }
  if (failed) {
    SetCancel(true);
    HeaderPosition = ScanEnd;
    return false;
  }
  // Counted only on success, so the next OpenNextVolume builds the following name and a failed
  // request leaves the number alone.
  ++VolumeNumber;
  return true;
}

bool TZipCommon::OpenNextVolume(std::unique_ptr<TStream32>& stream, std::string& volumeName) {
  if (!OnNextVolume) return false;
  volumeName = VolumeSpelledOnDisk(BuildVolumeName(volumeName, VolumeNumber));
  if (!AskForVolume(volumeName, VolumeNumber)) return false;
  stream = OpenForReading(volumeName);
  // A volume that was accepted but can't be opened still returns true, with a null stream and
  // ArchiveSize 0, so callers must test the stream as well.
  if (!stream) {
    DoError(CurrentFileName, "", volumeName, E_CANNOT_OPEN);
    ArchiveSize = 0;
  } else {
    ArchiveSize = stream->Size();
  }
  return true;
}

// Asks OnNextVolume until the proposed volume exists or the user gives up;
// true when it exists. The handler's cancel answer lands in cancel.
bool TZipCommon::AskForNextZipVolume(int32_t volumeID, bool& cancel) {
  bool found = false;
  do {
    // Reset each round so that an earlier answer can't carry over. The handler is called
    // unchecked, so callers test OnNextVolume first.
    cancel = false;
    OnNextVolume(*this, CurrentVolumeName, volumeID, FileExists(CurrentVolumeName), cancel);
    found = !cancel && FileExists(CurrentVolumeName);
  } while (!found && !cancel);
  return found;
}

bool TZipCommon::OpenNextReadVolume(std::unique_ptr<TStream32>& stream, int32_t number,
                                    int32_t lastNumber) {
  CurrentVolumeName = NextZipVolumeName(FArchiveFile, number, true, lastNumber);
  if (!OnNextVolume) {
    FCancel = true;
    DoError(CurrentFileName, "OnNextVolume", CurrentVolumeName, E_EVENT_NOT_ASSIGNED);
    return false;
  }
  // Releases the current volume before the handler runs, so it isn't held open while the next one
  // is being provided.
  stream.reset();
  // Skips a name that is the archive itself. With FArchiveFile "a.z01" and number 0 the first call
  // yields "a.z01" again, and the second moves on to "a.z02".
  if (HeaderTypeState == THeaderTypeState{htLocal} && CompareStrNoCase(CurrentVolumeName, FArchiveFile) == 0)
    CurrentVolumeName = NextZipVolumeName(FArchiveFile, number, true, lastNumber);
  bool cancel = false;
  const bool found = AskForNextZipVolume(number, cancel);
  *CancelFlag = cancel;
  if (found) {
    VolumeNumber = number;
    stream = OpenForReading(CurrentVolumeName);
    return stream != nullptr;
  }
  // After a cancel the archive itself is reopened, so the caller gets a stream on it if that
  // succeeds, though the result is still false.
  stream = OpenForReading(FArchiveFile);
  DoError(CurrentFileName, "", CurrentVolumeName, E_USER_CANCELLED);
  return false;
}

bool TZipCommon::NextVolumeForUpdate(std::unique_ptr<TStream32>& stream, int32_t& number,
                                     int32_t lastNumber) {
  // Stays 0 on each failing path and is set only once the volume is open. As number is a
  // reference, the caller's count advances even when the call fails.
  ArchiveSize = 0;
  CurrentVolumeName = NextZipVolumeName(FArchiveFile, number, true, lastNumber);
  if (!OnNextVolume) {
    SetCancel(true);
    DoError(CurrentFileName, "OnNextVolume", CurrentVolumeName, E_EVENT_NOT_ASSIGNED);
    return false;
  }
  stream.reset();
  if (HeaderTypeState == THeaderTypeState{htLocal} && CompareStrNoCase(CurrentVolumeName, FArchiveFile) == 0)
    CurrentVolumeName = NextZipVolumeName(FArchiveFile, number, true, lastNumber);
  bool cancel = false;
  if (!AskForNextZipVolume(number + 1, cancel)) {
    DoError(CurrentFileName, "", CurrentVolumeName, E_USER_CANCELLED);
    return false;
  }
  VolumeNumber = number;
  auto volume = std::make_unique<TTempFileStream>(this, fmOpenRead | fmShareDenyWrite, CurrentVolumeName, "");
  if (volume->Handle() < 0) {
    DoError(CurrentFileName, "", CurrentVolumeName, E_CANNOT_OPEN);
    return false;
  }
  ArchiveSize = volume->Size();
  stream = std::move(volume);
  return true;
}

bool TZipCommon::OpenFileHandle(int& handle, const std::string& fileName) {
  // The caller owns the descriptor and must close it. O_CLOEXEC keeps it from passing to a program
  // started through exec.
  handle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  ArchiveSize = handle < 0 ? 0 : GetFileSize32(handle);
  return handle >= 0;
}

// ---------------------------------------------------------------------------
// TDiskSpannObj

void TDiskSpannObj::Init(TZipCommon& owner, bool* cancelRef) {
  // Both pointers are borrowed: owner must outlive this object, and the bool behind cancelRef must
  // last as long as NextDisk may write to it.
  FOwner = &owner;
  DiskState = 0;
  owner.CancelFlag = cancelRef;
  // Assigns only the base part, so this object can be handed to CheckDrive with the owner's disk
  // events.
  static_cast<TDiskErrorEvents&>(*this) = DiskEventsOf(owner);
}

bool TDiskSpannObj::HasDiskEvent() {
  TZipCommon& owner = *FOwner;
  const char* name = DiskState == 0 ? "OnGetZipLastDisk" : DiskState == 1 ? "OnGetZipFirstDisk" : "OnGetZipNextDisk";
  const bool assigned = DiskState == 0   ? static_cast<bool>(owner.OnGetZipLastDisk)
                        : DiskState == 1 ? static_cast<bool>(owner.OnGetZipFirstDisk)
                                         : static_cast<bool>(owner.OnGetZipNextDisk);
  // Reported before a handler is needed, because the Ask methods call theirs without testing it.
  if (!assigned) owner.DoError("", name, owner.CurrentVolumeName, E_EVENT_NOT_ASSIGNED);
  return assigned;
}

bool TDiskSpannObj::NextDisk(std::unique_ptr<TStream32>& stream, int64_t offset) {
  TZipCommon& owner = *FOwner;
  stream.reset();
  bool ok = HasDiskEvent();
  // Each successful stage advances DiskState: 0 to 1 after the last disk, 1 to 2 after the first,
  // then one more per disk. The offset plays no part in the last-disk stage.
  if (ok) ok = DiskState == 0 ? AskLastDisk() : DiskState == 1 ? AskFirstDisk(offset) : AskNextDisk(offset);
  if (!ok) {
    *owner.CancelFlag = true;
    return false;
  }
  stream = OpenForReading(owner.ArchiveFile());
  if (!stream) {
    owner.DoError("", "", owner.ArchiveFile(), E_CANNOT_OPEN);
    return false;
  }
  owner.ArchiveSize = stream->Size();
  return true;
}

bool TDiskSpannObj::AskLastDisk() {
  TZipCommon& owner = *FOwner;
  const std::string archive = owner.ArchiveFile();
  // Type and header state are cleared before the file is set again, so that what the previous disk
  // showed can't end the loop.
  auto detect = [&] {
    owner.SetArcType(atNA);
    owner.HeaderTypeState.Clear();
    owner.SetArchiveFile(archive);
  };
  detect();
  while (!owner.HeaderTypeState.Contains(htEnding)) {
    // Starts as true, so a handler that leaves it untouched ends the loop instead of repeating it
    // forever.
    bool cancel = true;
    owner.OnGetZipLastDisk(owner, cancel);
    if (cancel) return false;
    detect();
  }
  if (!IsKnownArcType(owner.ArcType())) return false;
  DiskState = 1;
  return true;
}

bool TDiskSpannObj::AskFirstDisk(int64_t offset) {
  TZipCommon& owner = *FOwner;
  // The disk is tested before anyone is asked, so one that is already in place raises no event.
  while (!IsCorrectDisk(offset)) {
    bool cancel = true;
    owner.OnGetZipFirstDisk(owner, cancel);
    if (cancel) return false;
  }
  ++DiskState;
  return true;
}

bool TDiskSpannObj::AskNextDisk(int64_t offset) {
  TZipCommon& owner = *FOwner;
  for (;;) {
    if (IsCorrectDisk(offset)) {
      ++DiskState;
      return true;
    }
    bool cancel = true;
    // The handler gets the number of the wanted disk as text, "2" on the first call after the
    // first disk.
    owner.OnGetZipNextDisk(owner, std::to_string(DiskState), cancel);
    if (cancel) return false;
  }
}

bool TDiskSpannObj::IsCorrectDisk(int64_t offset) {
  TZipCommon& owner = *FOwner;
  try {
    TDiskManager disks;
    auto check = [&] { return disks.CheckDrive(owner.ArchiveFile(), *this); };
    check();
    const auto stream = OpenForReading(owner.ArchiveFile());
    if (!stream) {
      owner.DoError("", "", owner.CurrentVolumeName, E_CANNOT_OPEN);
      return false;
    }
    // With offset 100 the file needs at least 130 bytes to be judged by signature. A shorter one
    // passes for atZipDS only if its label number equals DiskState, passes for atZipMV, and fails
    // for other types.
    if (stream->Size() < offset + 30) {
      if (owner.ArcType() == atZipDS) return check() && disks.LabelVolumeNumber == DiskState;
      return owner.ArcType() == atZipMV;
    }
    uint8_t signature[4];
    stream->SetPosition(offset);
    if (stream->Read(signature, 4) != 4) return false;
    const uint32_t value = ReadLe32(signature);
    // The offset must land on the start of a zip record; one of these three signatures is enough.
    return value == kDataDescriptorSignature || value == kLocalSignature || value == kCentralSignature;
  } catch (...) {
    // An exception from any step counts as a wrong disk, so the Ask loops ask again instead of
    // being torn down.
    return false;
  }
}
