#include "Exe/Archive/OutsideLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Exe/Archive/Engine/dozBase.h"
#include "Exe/Archive/MFFileList.h"

QString TOutsideLibrary::Folder() { return QString::fromLocal8Bit(OutsideLibraryFolder()); }

bool TOutsideLibrary::Open() {
  if (handle_ == nullptr) handle_ = LoadOutsideLibrary(fileName_);
  return handle_ != nullptr;
}

void* TOutsideLibrary::Symbol(const char* Name) const { return handle_ ? dlsym(handle_, Name) : nullptr; }

void TOutsideLibrary::Free() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

int32_t PackingRatio(int64_t PackedSize, int64_t Size) {
  if (PackedSize <= 0 || Size <= 0) return 0;
  // A packed size read from a damaged header (or not known: all ones) may be
  // many times the size; the percentage stops where an int ends.
  const double percent = std::nearbyint(double(PackedSize) / double(Size) * 100.0);
  return 100 - int32_t(std::min(percent, double(std::numeric_limits<int32_t>::max())));
}

void SetNameAndPath(TFileItem& Item) {
  if (Item.Attributes & faDirectory) {
    Item.Name.clear();
    Item.Path = Item.FullName;
  } else {
    // A ":" is part of a name here ("12:30.txt"), never a drive.
    const qsizetype cut = Item.FullName.lastIndexOf(QLatin1Char('\\'));
    Item.Name = Item.FullName.mid(cut + 1);
    Item.Path = Item.FullName.left(cut + 1);
  }
  if (!Item.Path.isEmpty() && !Item.Path.endsWith(QLatin1Char('\\'))) Item.Path += QLatin1Char('\\');
  if (Item.Path.startsWith(QLatin1Char('\\'))) Item.Path.remove(0, 1);
}
