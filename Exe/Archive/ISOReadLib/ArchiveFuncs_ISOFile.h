// Sector access to an image file in any of its sector layouts: 2048 or 2336
// bytes of user data per sector, stored as user data only or as raw
// 2352-byte sectors, from byte 0 or behind 307,200 leading bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOTypes.h"

class TISOFile {
 public:
  enum : uint8_t { kModeAuto = 0, kMode1 = 1, kMode2 = 2 };
  enum : uint8_t { kLayoutAuto = 0, kLayoutRaw = 1, kLayoutUserData = 2 };

  // Raises "image file not found" when no file of that name exists. A file
  // that cannot be opened leaves the object without a stream.
  explicit TISOFile(const std::string& imagePath);
  ~TISOFile();
  TISOFile(const TISOFile&) = delete;
  TISOFile& operator=(const TISOFile&) = delete;

  void DetectImageFormat();
  int64_t CalcSectorOffset(int64_t sector) const;
  int32_t CalcUserDataOffset() const;
  int32_t SectorDataSize() const;
  void SeekSector(int64_t sector, bool force);
  // Reads the user data of the current sector and moves to the next one.
  // Raises when bufferSize cannot hold the sector's user data.
  bool ReadSector_Data(uint8_t* buffer, int32_t bufferSize);
  // Reads the whole stored sector without moving.
  bool ReadSector_Raw(uint8_t* buffer, int32_t bufferSize);
  // Copies `length` bytes of user data from the current sector on to outFd
  // and moves past their sectors: kernel-side in pieces of megabytes where
  // the image stores user data only, else a megabyte at a time. `copied`
  // hears of each piece.
  // Raises EISOReadError when the image ends first, EISOError when writing
  // fails.
  void CopyUserData(int outFd, int64_t length, const std::function<void(int64_t count)>& copied);

  // Whether the image holds `length` bytes of user data from `sector` on.
  bool HoldsUserData(int64_t sector, int64_t length) const;

  bool HasStream() const { return fd_ >= 0; }
  int64_t FileSize() const { return size_; }

  uint8_t SectorMode = kModeAuto;
  uint8_t ImageLayout = kLayoutAuto;
  int64_t ImageOffset = 0;
  int64_t CurrentSector = 0;

 private:
  // Reads exactly count bytes at the stream position; raises EISOReadError.
  void ReadExact(uint8_t* buffer, int64_t count);
  bool ProbeAt(int64_t offset, int64_t count, size_t signatureAt, uint8_t* bytes);
  // `count` bytes from `offset` of the image to outFd.
  void CopyRange(int outFd, int64_t offset, int64_t count);
  void CopyRawSectors(int outFd, int64_t length, const std::function<void(int64_t count)>& copied);

  int fd_ = -1;
  int64_t size_ = 0;
  int64_t position_ = 0;
  bool kernelCopy_ = true;  // copy_file_range works between these files
};
