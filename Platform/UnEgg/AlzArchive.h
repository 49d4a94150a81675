// The ALZ archives our EGG library reads (type 1), as the EGG handler expects
// of it for the ALZ files too large for the ALZ handler. The program's ALZ
// reader (Exe/Archive/ALZFormat.h) walks the records; each entry becomes an
// EGG entry of at most one block whose pieces are its data across the volumes
// of a set, so that the EGG decoding serves both.
#pragma once

#include <optional>
#include <string>

#include "Platform/UnEgg/EggArchive.h"

namespace Egg {

// The file is an ALZ archive or an ALZ self-extractor.
bool HasAlzSignature(const std::string& path);
// Every entry, folders too (attribute 0x10, no trailing "\"); nothing when the
// records do not reach the end record (a record cannot be read, the file ends
// early or holds bytes of no record where one should start) or a volume of
// the set is missing.
std::optional<Archive> ReadAlzArchive(const std::string& path);

}  // namespace Egg
