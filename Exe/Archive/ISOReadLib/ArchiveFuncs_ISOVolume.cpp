/*
 * Keeps a copy of a descriptor sector once its type byte is right, and tells Joliet descriptors by
 * their escape sequences; the sector passed in must hold 2048 bytes.
 */
#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOVolume.h"

#include <algorithm>
#include <iterator>
#include <string_view>

TVolumeDescriptor::TVolumeDescriptor(const uint8_t* sector, uint8_t expectedType) {
  if (sector[0] != expectedType) throw EISOError("Descriptor type mismatch");
  std::copy(sector, sector + kISOSectorSize, bytes_.begin());
}

bool TSupplementaryVolumeDescriptor::IsJoliet() const {
  constexpr size_t kEscapeOffset = 88, kEscapeBytes = 32;
  // The view has an explicit length because the field may contain zero bytes.
  const std::string_view escapes(reinterpret_cast<const char*>(Bytes().data()) + kEscapeOffset, kEscapeBytes);
  constexpr std::string_view kLevels[] = {"%/@", "%/C", "%/E"};
  return std::any_of(std::begin(kLevels), std::end(kLevels),
                     [&](std::string_view level) { return escapes.find(level) != std::string_view::npos; });
}
