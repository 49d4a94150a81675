#include "Platform/UnRar/RarUnpack.h"

namespace UnRar {

std::unique_ptr<Unpacker> MakeUnpacker50(uint64_t) { return nullptr; }

}  // namespace UnRar
