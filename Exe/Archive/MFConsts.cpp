/*
 * Keeps the extension list as a fixed array and a count that belong together: searching and
 * appending go by the count, and a reset restores both.
 */
#include "Exe/Archive/MFConsts.h"

namespace {

constexpr int32_t kInitialCompressExtCount = 5;

std::array<QString, MaxCompressExts> InitialCompressExts() {
  return {QStringLiteral("cab"), QStringLiteral("lzh"), QStringLiteral("zip"),
          QStringLiteral("iso"), QStringLiteral("jar")};
}

bool IsCompressExtListed(const QString& ext) {
  for (int32_t i = 0; i < CompressExtCount; ++i) {
    if (CompressExts[i] == ext) return true;
  }
  return false;
}

}  // namespace

std::array<QString, MaxCompressExts> CompressExts = InitialCompressExts();
int32_t CompressExtCount = kInitialCompressExtCount;

void AddCompressExt(const QString& Ext) {
  QString ext = Ext.toLower();
  // One dot goes and no more: "..Zip" is listed as ".zip".
  if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  // Tested before the write, since with 8 entries the next index would lie past the array.
  if (ext.isEmpty() || IsCompressExtListed(ext) || CompressExtCount >= MaxCompressExts) return;
  CompressExts[CompressExtCount++] = ext;
}

void ResetCompressExts() {
  CompressExts = InitialCompressExts();
  CompressExtCount = kInitialCompressExtCount;
}
