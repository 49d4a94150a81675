#include "Exe/Archive/OutsideLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/MFFileList.h"

QString TOutsideLibrary::Folder() {
  const char* overridden = std::getenv("MOFRA_LIBRARY_DIR");
  if (overridden == nullptr || *overridden == '\0') return GetModulePath();
  QString folder = QString::fromLocal8Bit(overridden);
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

bool TOutsideLibrary::Open() {
  if (handle_ == nullptr) handle_ = dlopen(Path().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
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
    const qsizetype cut = std::max(Item.FullName.lastIndexOf(QLatin1Char('\\')), Item.FullName.lastIndexOf(QLatin1Char(':')));
    Item.Name = Item.FullName.mid(cut + 1);
    Item.Path = Item.FullName.left(cut + 1);
  }
  if (!Item.Path.isEmpty() && !Item.Path.endsWith(QLatin1Char('\\'))) Item.Path += QLatin1Char('\\');
  if (Item.Path.startsWith(QLatin1Char('\\'))) Item.Path.remove(0, 1);
}
