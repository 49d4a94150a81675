// The archive types the program can create, as extensions in lower case
// without the dot, in the order the compressors registered them.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

inline constexpr int32_t MaxCompressExts = 8;

// Entries [0, CompressExtCount) are in use: cab, lzh, zip, iso, jar at start.
extern std::array<QString, MaxCompressExts> CompressExts;
extern int32_t CompressExtCount;

// Appends Ext lower-cased and without one leading "."; ignored when that is
// empty, already listed, or the list is full.
void AddCompressExt(const QString& Ext);

// Puts the list back to its five initial entries (start-up and tests).
void ResetCompressExts();
