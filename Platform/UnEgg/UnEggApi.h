// The interface of libunegg32.so, our EGG library: the program loads it by
// name (Platform/OutsideLibraries.h) and binds the functions below with
// dlsym. The library drives listing and extraction and calls back into its
// caller for output names, passwords and progress.
//
// How this build works and what callers may rely on:
// - EGG archives (type 2): stored, deflate, bzip2 and LZMA entries,
//   traditional ZIP encryption and AES (128 and 256); split and solid
//   archives are not read.
// - ALZ archives (type 1), self-extractors and sets of volumes too: stored,
//   deflate and method-1 entries, traditional ZIP encryption; folder entries
//   are handed out with the folder attribute. A set with a missing volume,
//   and an ALZ archive cut short or damaged before its end record, do not
//   open.
// - An EGG archive cut short or damaged after its archive header opens with
//   the entries read before the damage; EGG_OpenArchive tells it with
//   EGG_MSG_ERROR for the whole archive, an entry whose data was cut fails,
//   and EGG_Extract and EGG_Test answer 0.
// - Archive names are UTF-8. Entry names are handed out in UTF-16 with "\"
//   between folders; names stored with a locale are read as CP949.
// - The caller answers each output-name request with the full output path;
//   the library writes each file under a temporary name and gives it that
//   name only when it is complete and its CRCs (and, with AES, its
//   authentication code) matched.
#pragma once

#include <cstdint>

extern "C" {

// Entry header record (EGG_GetFileHeader). The texts belong to the library
// and stay valid until the archive object is destroyed.
struct EggFileHeader {
  uint32_t Reserved;
  const char16_t* Name;   // zero-terminated
  const char* Comment;    // zero-terminated, or null
  uint64_t PackedSize;
  uint64_t Size;
  uint32_t Attributes;    // DOS bits: 0x01 read-only, 0x02 hidden, 0x04 system, 0x10 folder
  uint32_t Crc;
  uint64_t Unused;
  int64_t Time;           // seconds since 1970-01-01
  int64_t Encrypted;      // above 0 when the entry is encrypted
};

enum : int {
  EGG_MSG_OUTPUT_NAME = 1,  // Index; answer with the output path in Text
  EGG_MSG_PROGRESS = 2,     // Overall and Current, 0 to 10,000
  EGG_MSG_ENTRY_END = 3,
  EGG_MSG_ERROR = 4,        // Index (kWholeArchive: the archive is damaged); Text holds what failed
  EGG_MSG_ENTRY_START = 5,  // Index
  EGG_MSG_ARCHIVE_END = 6,
  EGG_MSG_PASSWORD = 7,     // Index; answer with the password text in Text
  EGG_MSG_IDLE = 9,
  EGG_MSG_DISK_FULL = 10,   // Index; the disk is full: the entry's file was not made whole and the run ends
};
// Answers of the callback.
enum : int { EGG_GO_ON = 1, EGG_SKIP = 2, EGG_STOP = 3 };

inline constexpr int kEggTextSize = 4096;
// The index of a message about the archive rather than one of its entries.
inline constexpr int32_t kWholeArchive = -1;
struct EggCallbackData {
  int32_t Index;
  int16_t Overall;
  int16_t Current;
  char16_t Text[kEggTextSize];
};

typedef int (*EggCallbackProc)(void* userData, int message, EggCallbackData* data);

#define UNEGG_API __attribute__((visibility("default")))
// 1 when made.
UNEGG_API int EGG_CreateEgg(void** handle, EggCallbackProc callback, void* userData);
UNEGG_API int EGG_DestroyEgg(void* handle);
// 1 and the type (1 for ALZ, 2 for EGG) when the archive can be read; 0
// otherwise.
UNEGG_API int EGG_IsValidArchive(const char* archive, int* type);
UNEGG_API int EGG_OpenArchive(void* handle, const char* archive);
UNEGG_API int EGG_CloseArchive(void* handle);
UNEGG_API int EGG_GetFileCount(void* handle, int* count);
UNEGG_API int EGG_GetFileHeader(void* handle, int index, EggFileHeader* header);
// Extract (or test) every entry the callback does not skip; 1 when every
// entry succeeded, 0 otherwise.
UNEGG_API int EGG_Extract(void* handle);
UNEGG_API int EGG_Test(void* handle);

}  // extern "C"
