#include "Platform/UnRar/RarUnpack.h"

namespace UnRar {

std::unique_ptr<Unpacker> MakeUnpacker20() { return nullptr; }

}  // namespace UnRar
