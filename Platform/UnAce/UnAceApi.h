// The interface of libunacev2.so, our ACE library: the program loads it by
// name (Platform/OutsideLibraries.h) and binds the five functions below with
// dlsym. ACEInitDll takes the callbacks once; ACEList, ACETest and ACEExtract
// then walk an archive and report every entry through them.
//
// What this build decodes: stored entries (method 0), LZ77 (method 1, ACE
// 1.0) and the blocked method of ACE 2.0 (method 2) with its EXE and delta
// blocks, solid or not, every entry checked against its CRC-32. Sound and
// picture blocks of method 2 are reported through the error callback as
// ACE_ERROR_UNSUPPORTED_METHOD.
//
// Encrypted entries (their cipher, AceCipher.h, is not yet confirmed against
// a real encrypted archive: so far none opens): the password of the run (its DecryptPassword) is tried
// first; when there is none, or it does not open the entry, the request
// callback is asked (ACE_REQUEST_PASSWORD) and writes the address of the
// password into GlobalData->DecryptPassword, as often as it answers OK. An
// entry is decoded once without output to check the password, so a wrong
// password leaves no file and passes no bytes to the progress callback.
//
// Records hold named fields (no fixed byte offsets); texts are UTF-8, archive
// names use "\" between folders. Every callback gets one record whose first
// field is its kind and answers ACE_ANSWER_*.
#pragma once

#include <cstdint>

extern "C" {

#define UNACE_API __attribute__((visibility("default")))

// Answers of the callbacks.
enum : int {
  ACE_ANSWER_OK = 0,      // go on
  ACE_ANSWER_SKIP = 1,    // the softer refusal: skip this entry / not there
  ACE_ANSWER_CANCEL = 2,  // stop the run
};

// Kinds of callback records.
enum : uint32_t {
  ACE_KIND_GLOBAL = 0,    // information and error records
  ACE_KIND_ARCHIVE = 1,   // requests about the archive (volumes)
  ACE_KIND_FILE = 2,      // an entry starts; requests about an entry
  ACE_KIND_PROGRESS = 7,  // a block of an entry's data
  ACE_KIND_CRC_CHECK = 8, // an entry ends with its verdict
};

// Operations of a run (the Operation fields).
enum : uint32_t { ACE_OP_LIST = 0, ACE_OP_TEST = 1, ACE_OP_EXTRACT = 3 };

// Codes.
enum : uint32_t {
  ACE_INFO_ARCHIVE_START = 281,  // an archive run starts (information)
  ACE_INFO_ARCHIVE_END = 282,    // an archive run ends (information)
  ACE_INFO_VOLUME_START = 320,   // a further volume was opened (information)
  ACE_REQUEST_NEXT_VOLUME = 801, // archive request: name the next volume
  ACE_REQUEST_OVERWRITE = 832,   // file request: the output exists; OK overwrites, SKIP keeps it
  ACE_REQUEST_PASSWORD = 835,    // file request: the entry needs a password; SKIP leaves the entry
  ACE_STATE_FILE_START = 1040,   // file state: an entry starts
};

// Error codes: the Code of error records and the results of the functions:
// 0 when every entry went well, else the code of the last error reported
// (ACE_ERROR_USER when a callback cancelled the run).
enum : int {
  ACE_ERROR_NONE = 0,
  ACE_ERROR_MEMORY = 1,
  ACE_ERROR_OPEN = 2,                // the archive or a volume cannot be opened
  ACE_ERROR_READ = 3,                // data ends early
  ACE_ERROR_WRITE = 4,
  ACE_ERROR_CREATE = 5,              // an output cannot be made, or its name leaves the destination
  ACE_ERROR_NOT_ACE = 6,
  ACE_ERROR_HEADER = 7,              // a damaged header (its CRC-16 or sizes)
  ACE_ERROR_UNSUPPORTED_METHOD = 8,  // "method not supported"
  ACE_ERROR_CRC = 9,                 // an entry failed its check
  ACE_ERROR_USER = 10,               // a callback cancelled
  ACE_ERROR_PARAMETER = 11,
  ACE_ERROR_VOLUME = 12,             // a volume of the set is missing
  ACE_ERROR_NOT_INITIALISED = 13,
  ACE_ERROR_PASSWORD = 14,           // no password given opened an encrypted entry
};

// Archive flags (AceArchiveData::Flags) and entry flags (AceFileData::Flags),
// as the headers store them.
enum : uint32_t {
  ACE_ARCHIVE_MULTIVOLUME = 0x0800,
  ACE_ARCHIVE_SOLID = 0x8000,
  ACE_FILE_CONTINUED_FROM_PREVIOUS = 0x1000,
  ACE_FILE_CONTINUES_IN_NEXT = 0x2000,
  ACE_FILE_ENCRYPTED = 0x4000,
  ACE_FILE_SOLID = 0x8000,  // the entry continues the dictionary of the one before
};

struct AceGlobalData;

struct AceArchiveData {
  uint32_t Flags;
  uint32_t VersionExtract;  // 10: ACE 1.0, 20: ACE 2.0
  uint32_t VersionCreated;
  uint32_t Host;
  uint32_t VolumeNumber;    // 0 for the first volume
  uint32_t TimeCreated;     // DOS date-time
};

struct AceFileData {
  const char* SourceFileName;       // the stored name
  const char* DestinationFileName;  // the output file (extraction requests)
  uint32_t Flags;                   // ACE_FILE_*
  uint32_t Crc32;                   // of the whole entry
  uint32_t Method;                  // 0 stored, 1 LZ77, 2 blocked
  uint32_t Quality;
  uint64_t CompressedSize;          // of this volume's part
  uint64_t Size;
  uint32_t Time;                    // DOS date-time, local time
  uint32_t Attributes;              // DOS attributes (0x10 folder)
};

struct AceProgressData {
  const unsigned char* Address;     // the block of decoded data
  uint32_t Size;
  uint64_t FileProcessedSize;       // of the entry, this block included
};

struct AceVolumeData {
  char* NextVolumeName;             // buffer of ACE_VOLUME_NAME_SIZE bytes, holds the expected name
  uint32_t VolumeNumber;            // of the volume asked for
};
inline constexpr uint32_t ACE_VOLUME_NAME_SIZE = 1024;

// Information and error records (kind ACE_KIND_GLOBAL).
struct AceGlobalRecord {
  uint32_t Kind;
  uint32_t Code;
  uint32_t Operation;
  AceGlobalData* GlobalData;
  const char* Text;                 // what happened, for error records
  const char* ArchiveName;
};

// State records: an entry starts (ACE_KIND_FILE, ACE_STATE_FILE_START), a
// block passes (ACE_KIND_PROGRESS), an entry ends (ACE_KIND_CRC_CHECK).
struct AceStateRecord {
  uint32_t Kind;
  uint32_t Code;
  uint32_t Operation;
  AceGlobalData* GlobalData;
  AceArchiveData* ArchiveData;
  AceFileData* FileData;
  AceProgressData* ProgressData;    // progress records
  uint32_t CrcOk;                   // check records: non-zero when the entry is whole and right
};

// Requests: the next volume (ACE_KIND_ARCHIVE, ACE_REQUEST_NEXT_VOLUME; write
// the volume's name into VolumeData->NextVolumeName and answer OK, SKIP when
// it is not there), an existing output (ACE_KIND_FILE, ACE_REQUEST_OVERWRITE)
// or a password (ACE_KIND_FILE, ACE_REQUEST_PASSWORD; set
// GlobalData->DecryptPassword and answer OK).
struct AceRequestRecord {
  uint32_t Kind;
  uint32_t Code;
  uint32_t Operation;
  AceGlobalData* GlobalData;
  AceVolumeData* VolumeData;
  AceFileData* FileData;
};

typedef int (*AceInfoCallback)(AceGlobalRecord* record);
typedef int (*AceErrorCallback)(AceGlobalRecord* record);
typedef int (*AceRequestCallback)(AceRequestRecord* record);
typedef int (*AceStateCallback)(AceStateRecord* record);

// Given to ACEInitDll and kept by the library until the next ACEInitDll.
struct AceGlobalData {
  void* CallerData;                 // handed back untouched
  uint32_t MaxArchiveTestBytes;     // how far a self-extractor's stub may go before the archive
  uint32_t MaxFileListSize;         // the longest FileList text accepted
  char* CommentBuffer;              // archive comments are not read: left empty
  uint32_t CommentBufferSize;
  uint32_t CommentLength;
  const char* DecryptPassword;      // set by the request callback when asked for a password
  const char* TempDir;              // not needed by this build
  AceInfoCallback InfoCallback;
  AceErrorCallback ErrorCallback;
  AceStateCallback StateCallback;
  AceRequestCallback RequestCallback;
};

// Which entries a run takes: FileList and ExcludeList hold names separated
// by CR (or LF), with the wildcards "*" and "?", compared without case;
// "*" takes every entry. With FullMatch zero, a name also matches the last
// part of an entry's name.
struct AceFilesToProcess {
  const char* SourceDir;            // not used (empty)
  const char* FileList;
  const char* ExcludeList;          // may be empty
  int32_t FullMatch;
};

struct AceListData {
  AceFilesToProcess Files;
};

struct AceTestData {
  AceFilesToProcess Files;
  const char* DecryptPassword;
};

struct AceExtractData {
  AceFilesToProcess Files;
  const char* DestinationDir;       // entries are joined safely below it
  int32_t ExcludePath;              // non-zero: stored folders are dropped
  const char* DecryptPassword;
};

UNACE_API int ACEInitDll(AceGlobalData* globalData);
UNACE_API int ACEReadArchiveData(const char* archiveName, AceArchiveData* archiveData);
UNACE_API int ACEList(const char* archiveName, AceListData* listData);
UNACE_API int ACETest(const char* archiveName, AceTestData* testData);
UNACE_API int ACEExtract(const char* archiveName, AceExtractData* extractData);

}  // extern "C"

// The hosts an archive's main header names (AceArchiveData::Host) whose
// archivers store names in the system's code page: MS-DOS, OS/2, Win32 and
// Windows NT. Their names are read in it even when the bytes happen to be
// valid UTF-8 ("\xC3\xA5" is a Korean syllable there).
inline bool AceHostStoresCodePageNames(uint32_t host) { return host <= 2 || host == 5; }
