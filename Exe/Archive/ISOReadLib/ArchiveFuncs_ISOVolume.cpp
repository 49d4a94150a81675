#include "Exe/Archive/ISOReadLib/ArchiveFuncs_ISOVolume.h"

#include <algorithm>

TVolumeDescriptor::TVolumeDescriptor(const uint8_t* sector, uint8_t expectedType) {
  if (sector[0] != expectedType) throw EISOError("Descriptor type mismatch");
  std::copy(sector, sector + kISOSectorSize, bytes_.begin());
}
