// The interface of lib7z.so, our 7z library: the program loads it by name
// (Platform/OutsideLibraries.h) and binds the functions below with dlsym. It
// follows the common archiver-library pattern: a command-line entry point,
// and open / find-first / find-next / close for listing.
//
// How this build works and what callers may rely on:
// - Names are UTF-8 with "/" between folders (OSType 1 in the records).
// - Listing reads the archive with libarchive, or with the `7zz` program
//   when libarchive cannot (headers encrypted, methods it does not know). An
//   archive whose headers are encrypted asks the password question set by
//   SevenZipSetPasswordProc, again while the answer is wrong, and does not
//   open (null handle) when none is given. Packed sizes and CRCs are not
//   known to the listing (0). libarchive gives every time before 1970 as
//   1970-01-01 00:00:00: an archive holding that time is listed by the
//   `7zz` program, where it is installed, whose listing gives those times.
// - The command accepts the verb x (with folders) or e (without), the archive
//   in double quotes, -o"destination", names in double quotes ("*.*" for
//   all), -i[r]!"name", -r, -p<password> and -hide; a double quote inside
//   double quotes is written twice.
//   Unencrypted archives are extracted in-process; encrypted ones, those
//   whose data libarchive cannot decode and those that may hold times before
//   1970 (as above), by the `7zz` program with the password on its standard input, never in its
//   arguments. A file already at the destination is kept with -aos, else
//   replaced as the question set by SevenZipSetOverwriteProc (or
//   SevenZipSetOverwriteTimeProc) answers (replaced when none is set).
//   Names never leave the destination and links are not created.
// - The output text holds "Error:" lines for failures and "Operation
//   aborted" when the callback or the replace question stopped the run. A
//   file that cannot be written gives "Error: disk full: NAME" when the disk
//   (or the user's quota) is full, else "Error: cannot write: NAME", and a
//   full disk ends the run. Data that does not decode gives "Error: data
//   error: NAME" ("Error: wrong password: NAME" where the 7zz program is
//   sure the password is wrong), a name that
//   would leave the destination "Error: unsafe name: NAME", a folder that
//   cannot be made "Error: cannot create folder: NAME" and a link left out
//   "Error: link not made: NAME"; the program's own lines come before them.
//   When the 7zz program is needed and not installed, "Error: program not
//   found: 7zz" follows the lines of what was done without it.
//   When the 7zz program fails on some files alone (their data damaged, or
//   the password given does not open them), the files it wrote whole are
//   kept and those are named and not left at the destination; when it fails
//   on the archive as a whole, or finds encrypted data while no password was
//   given, none of its files are kept.
#pragma once

#include <cstdint>

extern "C" {

// Room for an entry name and its terminating zero: a whole path of the
// local file system (PATH_MAX), since UTF-8 names of Korean, Chinese or Thai
// folders pass 512 bytes within a few levels.
enum : unsigned { SEVENZIP_NAME_SIZE = 4097 };

// Sizes are 64-bit: entries of 4 GiB and more are common in 7z archives.
struct SevenZipIndividualInfo {
  uint64_t OriginalSize;
  uint64_t CompressedSize;
  uint32_t Crc;
  uint32_t Flag;
  uint32_t OSType;  // 0: names with "\"; 1: names with "/"
  uint16_t Ratio;
  uint16_t Date;    // DOS date and time, local (1980-01-01 for earlier times)
  uint16_t Time;
  char FileName[SEVENZIP_NAME_SIZE];
  char Reserved[3];
  // Letters in the positions A, S, H, R; D in the fifth for a folder; "-"
  // where a bit is clear.
  char Attribute[8];
  char Method[8];
  // The modification time to the second, as seconds since 1970 UTC (before
  // 1970 and after 2107 too), when HasModifiedTime is 1; 0 when the entry
  // has no time.
  int64_t ModifiedTime;
  uint32_t HasModifiedTime;
};

struct SevenZipExtractingInfo {
  uint64_t FileSize;
  uint64_t WriteSize;
  char SourceFileName[SEVENZIP_NAME_SIZE];
  char Reserved[3];
  char DestFileName[SEVENZIP_NAME_SIZE];
  char Reserved2[3];
};

// Called during SevenZip for every file begun and as its data is written;
// answers 0 to stop the run, anything else to go on. Once a file is settled
// it is called again with DestFileName, the file's path at the destination:
// SEVENZIP_END when the entry was written there, SEVENZIP_KEPT when the file
// there was kept (-aos, or the replace question's answer); a stop answered
// then ends the run at the next file begun. An archive may hold entries of
// one name: a later one is settled after the one before it, and meets at
// the destination what that one wrote.
typedef int (*SevenZipCallback)(void* window, unsigned message, unsigned state, SevenZipExtractingInfo* info);
enum : unsigned { SEVENZIP_MSG_PROGRESS = 0x8001 };
enum : unsigned { SEVENZIP_BEGIN = 0, SEVENZIP_IN_PROCESS = 1, SEVENZIP_END = 2, SEVENZIP_KEPT = 3 };

#define SEVENZIP_API __attribute__((visibility("default")))
// Runs a command; its output text, cut to size bytes with a terminating zero,
// goes into output. Answers 0 when the command succeeded.
SEVENZIP_API int SevenZip(void* window, const char* command, char* output, uint32_t size);
// Null when the archive cannot be read.
SEVENZIP_API void* SevenZipOpenArchive(void* window, const char* archive, uint32_t mode);
SEVENZIP_API int SevenZipCloseArchive(void* handle);
// 0 and the record filled for an entry, -1 at the end.
SEVENZIP_API int SevenZipFindFirst(void* handle, const char* wildcard, SevenZipIndividualInfo* info);
SEVENZIP_API int SevenZipFindNext(void* handle, SevenZipIndividualInfo* info);
// Sets (or with null clears) the callback of the following commands.
SEVENZIP_API int SevenZipSetOwnerWindowEx(void* window, SevenZipCallback callback);
// Asked while an archive whose headers are encrypted is opened: the password
// goes into buffer (size bytes, with its terminating zero); answers 0 when
// none is given.
typedef int (*SevenZipPasswordProc)(void* window, const char* archive, char* buffer, uint32_t size);
// Sets (or with null clears) the password question of the following opens.
SEVENZIP_API int SevenZipSetPasswordProc(SevenZipPasswordProc proc);
// Asked before a command replaces a file at the destination: its path, and
// the size and DOS date and time of the entry that would replace it; answers
// one of the values below.
typedef int (*SevenZipOverwriteProc)(void* window, const char* path, uint64_t size, uint16_t date, uint16_t time);
enum : int { SEVENZIP_STOP = 0, SEVENZIP_REPLACE = 1, SEVENZIP_KEEP = 2 };
// Sets (or with null clears) the replace question of the following commands.
SEVENZIP_API int SevenZipSetOverwriteProc(SevenZipOverwriteProc proc);
// The same question given the entry's time to the second as well, as the
// listing gives it (SevenZipIndividualInfo's ModifiedTime and
// HasModifiedTime), so that it can show the time the list shows.
typedef int (*SevenZipOverwriteTimeProc)(void* window, const char* path, uint64_t size, uint16_t date, uint16_t time,
                                         int64_t modifiedTime, uint32_t hasModifiedTime);
// Sets (or with null clears) that question. One replace question is asked:
// setting either kind clears the other.
SEVENZIP_API int SevenZipSetOverwriteTimeProc(SevenZipOverwriteTimeProc proc);
// 1 for a 7z archive, 0 otherwise.
SEVENZIP_API int SevenZipGetArchiveType(const char* archive);

}  // extern "C"
