// The interface of libunlha32.so, our LHA library, which the program loads by
// name on the first archive it needs it for. It follows the common archiver-library pattern: a command-line
// entry point, and check / open / find-first / find-next / close for listing.
//
// How this build works and what callers may rely on:
// - Archive names are passed in double quotes or bare, in UTF-8. Entry names
//   stored in 8-bit form are read as CP949 unless valid UTF-8 (bytes CP949
//   cannot read as Latin-1), names of the UTF-16 extended header as UTF-16,
//   each name on its own; all are handed out in UTF-8 with "/" between
//   folders.
// - Packed sizes and CRCs are not known to the listing (0), so the ratio is 0.
// - Unlha accepts only the extract command: x, the switches -gn2 and -gm1,
//   the archive, the destination folder and optionally entry names, each in
//   double quotes. The CRC of every file is checked; a file is written only
//   when complete and correct, names never leave the destination and links
//   are not created: each link selected is named in an "Error: link not
//   made: NAME" line and the run fails. A file already at the destination
//   is replaced as the question set by UnlhaSetOverwriteProc answers
//   (replaced when none is set); a stop ends the run with "Operation
//   aborted". Every file settled is told to the callback set by
//   UnlhaSetSettledCallback.
// - In place of a dialog of its own, the library reports progress through
//   the callback set with UnlhaSetProgressCallback, which can stop the run.
#pragma once

#include <cstdint>

extern "C" {

// Room for an entry name and its terminating zero: a whole path of the
// local file system (PATH_MAX), since UTF-8 names of Korean, Chinese or Thai
// folders pass 512 bytes within a few levels.
enum : unsigned { UNLHA_NAME_SIZE = 4097 };

struct UnlhaIndividualInfo {
  uint32_t OriginalSize;
  uint32_t CompressedSize;
  uint32_t Crc;
  uint32_t Flag;
  uint32_t OSType;
  uint16_t Ratio;  // tenths of a percent
  uint16_t Date;   // DOS date and time, local
  uint16_t Time;
  char FileName[UNLHA_NAME_SIZE];
  char Attribute[8];  // "D" in the fifth position for a folder, else "-"
  char Mode[8];
};

// Answers 0 to stop the run. Done and Total count the bytes of the files to
// extract; Name is the entry being written.
typedef int (*UnlhaProgressCallback)(uint64_t done, uint64_t total, const char* name);

#define UNLHA_API __attribute__((visibility("default")))
// Non-zero when the archive can be read (mode 4: every entry's data is
// decoded and its CRC checked too).
UNLHA_API int UnlhaCheckArchive(const char* archive, int mode);
// Null when the archive cannot be read.
UNLHA_API void* UnlhaOpenArchive(void* window, const char* archive, uint32_t mode);
UNLHA_API int UnlhaCloseArchive(void* handle);
// 0 and the record filled for an entry, -1 at the end.
UNLHA_API int UnlhaFindFirst(void* handle, const char* wildcard, UnlhaIndividualInfo* info);
UNLHA_API int UnlhaFindNext(void* handle, UnlhaIndividualInfo* info);
UNLHA_API int UnlhaSetCursorMode(int mode);
UNLHA_API int UnlhaSetProgressCallback(UnlhaProgressCallback callback);
// Asked before a command replaces a file at the destination: its path, and
// the size and DOS date and time (as the listing gives them) of the entry
// that would replace it; answers one of the values below.
typedef int (*UnlhaOverwriteProc)(const char* path, uint64_t size, uint16_t date, uint16_t time);
enum : int { UNLHA_STOP = 0, UNLHA_REPLACE = 1, UNLHA_KEEP = 2 };
// Sets (or with null clears) the replace question of the following commands.
UNLHA_API int UnlhaSetOverwriteProc(UnlhaOverwriteProc proc);
// Told of each file a command settled: its path at the destination, the name
// of its entry, and kept 1 when the file there was kept as it was, 0 when
// the entry was written there. An archive may hold entries of one name: a
// later one is settled after the one before it and meets what it wrote.
typedef void (*UnlhaSettledCallback)(const char* path, const char* name, int kept);
// Sets (or with null clears) that callback for the following commands.
UNLHA_API int UnlhaSetSettledCallback(UnlhaSettledCallback callback);
// Runs a command; its output text, cut to size bytes with a terminating zero,
// goes into output (when given). Answers 0 when the command succeeded.
UNLHA_API int Unlha(void* window, const char* command, char* output, uint32_t size);

}  // extern "C"
