// The two volume descriptors the image reader uses: each keeps the 2048 bytes
// exactly as read; only the type byte and the root directory record matter.
#pragma once

#include <array>
#include <cstdint>

#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOTypes.h"

class TVolumeDescriptor {
 public:
  static constexpr size_t kRootRecordOffset = 156;

  const std::array<uint8_t, kISOSectorSize>& Bytes() const { return bytes_; }
  uint8_t DescriptorType() const { return bytes_[0]; }
  TDirectoryRecordHeader RootDirectoryRecord() const {
    return TDirectoryRecordHeader::From(bytes_.data() + kRootRecordOffset);
  }

 protected:
  // Raises "Descriptor type mismatch" when byte 0 is not expectedType.
  TVolumeDescriptor(const uint8_t* sector, uint8_t expectedType);

 private:
  std::array<uint8_t, kISOSectorSize> bytes_;
};

class TPrimaryVolumeDescriptor : public TVolumeDescriptor {
 public:
  static constexpr uint8_t kType = 1;
  explicit TPrimaryVolumeDescriptor(const uint8_t* sector) : TVolumeDescriptor(sector, kType) {}
};

class TSupplementaryVolumeDescriptor : public TVolumeDescriptor {
 public:
  static constexpr uint8_t kType = 2;
  explicit TSupplementaryVolumeDescriptor(const uint8_t* sector)
      : TVolumeDescriptor(sector, kType) {}
  // Whether its escape sequences name one of the three Joliet UCS-2 levels.
  // Other supplementary descriptors (the enhanced one of images with long
  // ISO names above all) name their files in 8-bit text.
  bool IsJoliet() const;
};
