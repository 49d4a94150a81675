// One step of a walk over a ZIP's local headers, the way an archive is read
// when its directory is lost (a download cut short): where the entry's data
// ends, what it holds, and where the next header may start. An entry written
// to a pipe or streamed keeps its CRC and sizes for the data descriptor after
// its data; its end is then found by decoding the data, whose compressed form
// says where it stops, or by the descriptor's signature.
#pragma once

#include <cstdint>
#include <optional>

#include "Exe/Archive/Engine/dozZipLayout.h"

class TStream32;

struct TWalkedEntry {
  uint32_t Crc = 0;
  int64_t Packed = 0;
  int64_t Unpacked = 0;
  int64_t Next = 0;  // after the data and the data descriptor that repeats these values
};

// The entry whose local header lies at headerAt, its sizes completed by its
// extra field. An entry whose sizes follow its data is taken only when its
// end is found within the file: deflated, Deflate64 or bzip2 data decoded up
// to its end, followed by a descriptor that repeats the decoded bytes'
// CRC-32 and both sizes; other data (stored, encrypted, another method) up
// to the first signed descriptor that names its distance from the data's
// start as the packed size, stored bytes only where they give its CRC.
// Nothing for any other entry of that kind, nor when the cancel flag is set.
std::optional<TWalkedEntry> WalkLocalEntry(TStream32& stream, int64_t headerAt, const TZipLocalHeader& local,
                                           const TZipEntrySizes& sizes, const bool* cancel);
