// The interface of libunrar35.so, our RAR library: the program loads it by
// name (Platform/OutsideLibraries.h) and binds the functions below with dlsym.
// An archive is opened, its entry headers are read one by one, and after each
// header the entry is skipped, tested or extracted; then the archive is closed.
// Every RAR archive is read: RAR 1.5 to 4 and RAR 5, volume sets, solid
// archives, self-extracting ones, AES-encrypted data and headers.
//
// How this build differs from what callers may know of such a library:
// - Names are UTF-8 in the 8-bit fields and UTF-32 (wchar_t) in the wide
//   fields, with "\" between folders. 8-bit names stored without Unicode are
//   read in the open record's HeaderCharset (CP949 when it is empty).
// - The host system is always RAR_UNKNOWN: FileAttr is given in the DOS form
//   (0x10 folder, 0x20 file, 0x01 read-only ...), whatever system made the
//   archive. UnpVer is the version the entry's data needs (15, 20, 26, 29,
//   36; 50 for RAR 5).
// - A file split over volumes is one entry (its parts are joined): reading
//   its header opens the volumes it continues in, each announced (or asked
//   for when missing) through the callback. Its packed size is that of all
//   parts; when a volume it needs could not be had, it is that of the parts
//   found before it, and the CRC is RAR_UNKNOWN. Only a piece of a file that
//   began before the first volume opened carries RAR_ENTRY_SPLIT_BEFORE (it
//   cannot be extracted).
// - FileCRC is RAR_UNKNOWN where the archive keeps none, or keeps it keyed
//   with the password (RAR 5 encrypted entries); the data is checked anyway.
// - The password is asked for through the callback when first needed: before
//   the first header of an archive whose headers are encrypted, else before
//   the first encrypted entry's data. A password found wrong (by its check
//   value, by a header that does not decipher, or by the entry's checksum)
//   is asked for once more; the same answer again, or a refusal, gives
//   RAR_MISSING_PASSWORD and leaves no output. The ciphers of RAR 1.5 and 2.0
//   are not read, nor the data of RAR 7's larger dictionaries (version 70),
//   nor RAR 2.9-4 data whose filter program is none of the standard ones:
//   RAR_UNKNOWN_FORMAT. Archives of RAR 1.4 and older do not open.
// - The archive comment is read into CmtBuf of the open record (RAR 2.9 and
//   later keep it in a service header, older archives inside the main
//   header); entry comments are not (CmtState 0). An archive whose headers
//   are encrypted gives its comment only to a password, so not at opening.
// - Extraction writes a file only when it is complete and its checksum
//   matched; names from the archive never leave the destination folder.
//   Symbolic links are never created (RAR_LINK_SKIPPED); a hard link or file
//   copy gets the data of the file it names when that file is in the archive
//   (RAR_LINK_SKIPPED otherwise).
#pragma once

#include <cstdint>
#include <cwchar>

extern "C" {

// Open modes.
enum : unsigned {
  RAR_OPEN_LIST = 0,
  RAR_OPEN_EXTRACT = 1,
  RAR_OPEN_LIST_SPLIT = 2,  // listing; here the same as RAR_OPEN_LIST
};

// Results of the functions.
enum : int {
  RAR_SUCCESS = 0,
  RAR_END_ARCHIVE = 10,
  RAR_NO_MEMORY = 11,
  RAR_BAD_DATA = 12,        // damaged header or data, checksum mismatch
  RAR_BAD_ARCHIVE = 13,     // not a RAR archive
  RAR_UNKNOWN_FORMAT = 14,  // a form of data this library cannot decode
  RAR_OPEN_ERROR = 15,
  RAR_CREATE_ERROR = 16,
  RAR_CLOSE_ERROR = 17,
  RAR_READ_ERROR = 18,
  RAR_WRITE_ERROR = 19,     // errno says why (ENOSPC: the disk is full)
  RAR_SMALL_BUFFER = 20,
  RAR_UNKNOWN_ERROR = 21,   // also: cancelled through a callback
  RAR_MISSING_PASSWORD = 22,  // no password, or a wrong one
  RAR_LINK_SKIPPED = 23,      // a link entry that was not made
};

// Operations of RARProcessFile / RARProcessFileW.
enum : int { RAR_OP_SKIP = 0, RAR_OP_TEST = 1, RAR_OP_EXTRACT = 2 };

// Messages of the callback (RARSetCallback).
//  RAR_MSG_CHANGE_VOLUME: p1 = char* volume name (1024 bytes, may be
//    rewritten), p2 = RAR_VOLUME_ASK (missing: the callback may name another
//    file) or RAR_VOLUME_NOTIFY (found); answer -1 to stop.
//  RAR_MSG_PROCESS_DATA: p1 = unsigned char* block, p2 = its length; answer
//    -1 to cancel.
//  RAR_MSG_NEED_PASSWORD: p1 = char* buffer, p2 = its size; answer -1 (or
//    leave it empty) to refuse.
enum : unsigned { RAR_MSG_CHANGE_VOLUME = 0, RAR_MSG_PROCESS_DATA = 1, RAR_MSG_NEED_PASSWORD = 2 };
enum : int { RAR_VOLUME_ASK = 0, RAR_VOLUME_NOTIFY = 1 };

// Entry flags (header records).
enum : unsigned {
  RAR_ENTRY_SPLIT_BEFORE = 0x01,
  RAR_ENTRY_SPLIT_AFTER = 0x02,
  RAR_ENTRY_ENCRYPTED = 0x04,
  RAR_ENTRY_DIRECTORY = 0x20,
};

// Archive flags (the extended open record).
enum : unsigned {
  RAR_ARCHIVE_VOLUME = 0x0001,
  RAR_ARCHIVE_SOLID = 0x0008,
  RAR_ARCHIVE_ENCRYPTED_HEADERS = 0x0080,
  RAR_ARCHIVE_FIRST_VOLUME = 0x0100,
};

// A value this library cannot know.
inline constexpr unsigned RAR_UNKNOWN = 0xFFFFFFFFu;

typedef int (*RarCallback)(unsigned message, intptr_t userData, intptr_t p1, intptr_t p2);
typedef int (*RarChangeVolumeProc)(char* volumeName, int mode);
// Answers non-zero to go on, 0 to cancel.
typedef int (*RarProcessDataProc)(unsigned char* block, int length);

struct RarOpenArchiveData {
  const char* ArcName;
  unsigned OpenMode;
  unsigned OpenResult;
  char* CmtBuf;
  unsigned CmtBufSize;
  unsigned CmtSize;
  unsigned CmtState;
};

struct RarOpenArchiveDataEx {
  const char* ArcName;       // used when ArcNameW is null or empty
  const wchar_t* ArcNameW;
  unsigned OpenMode;
  unsigned OpenResult;
  char* CmtBuf;
  unsigned CmtBufSize;
  unsigned CmtSize;
  unsigned CmtState;
  unsigned Flags;            // RAR_ARCHIVE_*
  RarCallback Callback;
  intptr_t UserData;
  const char* HeaderCharset; // code page of 8-bit names; null or "": CP949
  unsigned Reserved[28];
};

struct RarHeaderData {
  char ArcName[260];
  char FileName[260];
  unsigned Flags;
  unsigned PackSize;
  unsigned UnpSize;
  unsigned HostOS;
  unsigned FileCRC;
  unsigned FileTime;  // DOS date-time, local time
  unsigned UnpVer;    // 29: RAR 1.5-4 format, 50: RAR 5 format
  unsigned Method;
  unsigned FileAttr;
  char* CmtBuf;
  unsigned CmtBufSize;
  unsigned CmtSize;
  unsigned CmtState;
};

struct RarHeaderDataEx {
  char ArcName[1024];
  wchar_t ArcNameW[1024];
  char FileName[1024];
  wchar_t FileNameW[1024];
  unsigned Flags;
  unsigned PackSize;
  unsigned PackSizeHigh;
  unsigned UnpSize;
  unsigned UnpSizeHigh;
  unsigned HostOS;
  unsigned FileCRC;
  unsigned FileTime;
  unsigned UnpVer;
  unsigned Method;
  unsigned FileAttr;
  char* CmtBuf;
  unsigned CmtBufSize;
  unsigned CmtSize;
  unsigned CmtState;
  unsigned Reserved[1024];
};

// The functions, by the names the program binds.
#define UNRAR_API __attribute__((visibility("default")))
UNRAR_API void* RAROpenArchive(RarOpenArchiveData* data);
UNRAR_API void* RAROpenArchiveEx(RarOpenArchiveDataEx* data);
UNRAR_API int RARCloseArchive(void* handle);
UNRAR_API int RARReadHeader(void* handle, RarHeaderData* header);
UNRAR_API int RARReadHeaderEx(void* handle, RarHeaderDataEx* header);
// destName, when given, is the output file itself; otherwise the entry's own
// name is joined safely below destPath (the current folder when null).
UNRAR_API int RARProcessFile(void* handle, int operation, char* destPath, char* destName);
UNRAR_API int RARProcessFileW(void* handle, int operation, wchar_t* destPath, wchar_t* destName);
UNRAR_API void RARSetCallback(void* handle, RarCallback callback, intptr_t userData);
UNRAR_API void RARSetChangeVolProc(void* handle, RarChangeVolumeProc proc);
UNRAR_API void RARSetProcessDataProc(void* handle, RarProcessDataProc proc);
UNRAR_API void RARSetPassword(void* handle, char* password);

}  // extern "C"
