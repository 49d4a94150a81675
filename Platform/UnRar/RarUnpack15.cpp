#include "Platform/UnRar/RarUnpack.h"

namespace UnRar {

std::unique_ptr<Unpacker> MakeUnpacker15() { return nullptr; }

}  // namespace UnRar
