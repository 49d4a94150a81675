/*
 * Turns a format version number into a newly made decoder that the caller alone owns.
 */
#include "Platform/UnRar/RarUnpack.h"

namespace UnRar {

std::unique_ptr<Unpacker> MakeUnpacker(unsigned version, uint64_t windowSize) {
  switch (version) {
    case 15:
      return MakeUnpacker15();
    case 20:
    case 26:
      return MakeUnpacker20();
    case 29:
    case 36:
      return MakeUnpacker29();
    case 50:
      return MakeUnpacker50(windowSize);
    default:
      // Callers must test for this null before calling Unpack.
      return nullptr;
  }
}

}  // namespace UnRar
