#include "Platform/UnRar/RarUnpack.h"

namespace UnRar {

std::unique_ptr<Unpacker> MakeUnpacker29() { return nullptr; }

}  // namespace UnRar
