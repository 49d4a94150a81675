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
//   made: NAME" line and the run fails. Existing files are overwritten.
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
// Runs a command; its output text, cut to size bytes with a terminating zero,
// goes into output (when given). Answers 0 when the command succeeded.
UNLHA_API int Unlha(void* window, const char* command, char* output, uint32_t size);

}  // extern "C"
