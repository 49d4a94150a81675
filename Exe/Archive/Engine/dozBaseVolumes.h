// Archives on several files or disks: the names of split ZIP volumes, and
// TDiskSpannObj, which brings the right disk of a ZIP set spanned over
// removable disks (or the right file of a split set) in while it is read:
// first the last disk (it holds the central directory), then the first, then
// each following one. The volume operations of TZipCommon are in
// dozBaseVolumes.cpp as well.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/Engine/dozFileIo.h"
#include "Exe/Archive/Engine/dozVolumeNames.h"

// A volume's name as its set spells it on disk: archivers write the volume's
// extension in either letter case ("VOL.A01" beside "VOL.ARJ", "x.c00" beside
// "x.ace"). When Name is missing, the same name with its extension in lower
// or in upper case is taken where that file exists; else Name itself.
std::string VolumeSpelledOnDisk(const std::string& name);

class TDiskSpannObj : public TDiskErrorEvents {
 public:
  // DiskState: 0 while the last disk is wanted, 1 the first, n >= 2 disk n.
  void Init(TZipCommon& owner, bool* cancelRef);
  // Frees Stream, brings in the disk on which Offset can be read, and opens the
  // archive there. False when the user gives up or the file cannot be opened.
  bool NextDisk(std::unique_ptr<TStream32>& stream, int64_t offset);

  uint16_t DiskState = 0;

 private:
  bool HasDiskEvent();
  bool AskLastDisk();
  bool AskFirstDisk(int64_t offset);
  bool AskNextDisk(int64_t offset);
  bool IsCorrectDisk(int64_t offset);

  TZipCommon* FOwner = nullptr;
};
