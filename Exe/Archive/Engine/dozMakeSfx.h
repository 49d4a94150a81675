// The self-extractor's ZIP directory: an archive copied behind a program
// stub keeps offsets that count from its own start; sliding them by the
// stub's size makes them count from the start of the whole file, as every
// ZIP reader expects.
#pragma once

#include <cstdint>
#include <string>

// Adds Slide to the directory offset of the end record and to the
// local-header offset of every central header of the ZIP archive at the end
// of FileName. Everything is checked before anything is written: false, and
// the file unchanged, when no end record is found in the last 64 KiB plus
// its size, the directory is broken, an offset is a 64-bit placeholder or
// would overflow 32 bits, or the file cannot be written.
bool SlideZipOffsets(const std::string& FileName, uint32_t Slide);
