// The engine's message numbers and their texts. Every engine component names
// a problem by number; the text is looked up only when it is shown or raised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TEngineMessage {
  int32_t Number;
  std::string_view Text;
};

// The text of a message number (UTF-8); an unknown number gives "".
std::string_view MessageText(int32_t number);
// The same as a string, the way callers that build a message use it.
std::string LoadStr(int32_t number);
// The message of a write that failed with the system error `error`: the disk
// is full, the file system is read-only, the folder may not be written to by
// this user, or a plain write error.
int32_t WriteFailureCode(int error);

// Numbers that several components report.
inline constexpr int32_t E_READ_ONLY_FILE = 25106;
// A folder has the name an entry's file would take.
inline constexpr int32_t E_FILE_IS_DIRECTORY = 25110;
inline constexpr int32_t E_HEADER_DAMAGED = 25114;
// A file past what the format's size fields (or a cabinet's folder) can hold.
inline constexpr int32_t E_FILE_TOO_BIG = 25117;
// A password asked for a format whose entries cannot be encrypted.
inline constexpr int32_t E_PASSWORD_NOT_HELD = 25119;
// An archive comment keeps a closing zero byte within the format's 65,535
// bytes; an entry comment has all of them. A Hangul syllable takes two of
// them in the Korean code page, three in UTF-8: each limit has a text for
// either.
inline constexpr int32_t E_COMMENT_TOO_LONG = 25124;
inline constexpr int32_t E_ENTRY_COMMENT_TOO_LONG = 25125;
inline constexpr int32_t E_UTF8_COMMENT_TOO_LONG = 25126;
inline constexpr int32_t E_UTF8_ENTRY_COMMENT_TOO_LONG = 25127;
inline constexpr int32_t E_WRITE_ERROR = 25136;
inline constexpr int32_t E_CLOSE_ERROR = 25142;
inline constexpr int32_t E_CORRUPT_INPUT = 25146;
inline constexpr int32_t E_CREATE_DIR = 25150;
inline constexpr int32_t E_DAMAGED_FILE = 25151;
inline constexpr int32_t E_CANNOT_EXTRACT = 25153;
inline constexpr int32_t E_CANNOT_CREATE_DIR = 25157;
inline constexpr int32_t E_DISK_FULL = 25160;
inline constexpr int32_t E_WRITE_PROTECTED = 25172;
inline constexpr int32_t E_SAME_FILE_NAME = 25191;
inline constexpr int32_t E_FILE_NOT_FOUND = 25192;
inline constexpr int32_t E_CANNOT_OPEN = 25235;
inline constexpr int32_t E_READ_ERROR = 25236;
inline constexpr int32_t E_UNSUPPORTED_ARCHIVE = 25244;
inline constexpr int32_t E_EVENT_NOT_ASSIGNED = 25277;
inline constexpr int32_t E_INTERNAL = 25305;
inline constexpr int32_t E_UNSUPPORTED_METHOD = 25326;
inline constexpr int32_t E_ARCHIVE_CHANGED = 25351;
inline constexpr int32_t E_SFX_SIZES_DEFERRED = 25352;
inline constexpr int32_t E_NEEDS_EARLIER_CABINET = 25353;
inline constexpr int32_t E_SFX_METHOD = 25354;
// This user may not write there: a folder's or a file's permissions.
inline constexpr int32_t E_NO_WRITE_PERMISSION = 25356;
// An encrypted entry that failed its check after a password let it through:
// the one-byte password check passes one wrong password in 256, so the
// password is as likely to blame as the data.
inline constexpr int32_t E_WRONG_PASSWORD_OR_DAMAGED = 25357;
// A name with a part longer than the file system takes (255 bytes), or a
// path past the system's limit (4096 bytes) below the destination.
inline constexpr int32_t E_NAME_TOO_LONG_FOR_SYSTEM = 25358;
// An archive of a format that no writer here makes (a ".zoo" name).
inline constexpr int32_t E_NO_WRITER_FOR_FORMAT = 25359;
// A ZIP set whose central directory begins in a volume before the last: the
// last volume alone cannot be rewritten with it.
inline constexpr int32_t E_DIRECTORY_IN_EARLIER_VOLUME = 25360;
inline constexpr int32_t E_USER_CANCELLED = 25443;
inline constexpr int32_t E_ALL_ARCHIVES_FILTER = 26001;
inline constexpr int32_t E_WRONG_PASSWORD = 26517;
