// Type detection of TZipCommon. This is the minimal form the component base
// needs: the size of the archive and "nothing recognised" for tiny files. The
// full detection by signatures replaces this file.
#include "Exe/Archive/Engine/dozBase.h"

TArcType TZipCommon::DetectArcType(TStream32& stream) {
  constexpr int64_t kSmallestArchive = 20;
  ArchiveSize = stream.Size();
  ArchiveOffset = -1;
  HeaderTypeState.Clear();
  return ArchiveSize < kSmallestArchive ? atNA : atUnknown;
}
