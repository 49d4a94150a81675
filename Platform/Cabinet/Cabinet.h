// The cabinet library (libcabinet.so): writing cabinets (the FCI functions,
// over libgcab) and reading them (the FDI functions, over libmspack), with
// every file, memory and notification callback supplied by the caller. The
// engine loads it by name on its first cabinet job (dozCabinetLibrary.h), so
// that GLib's object and I/O libraries are loaded only when a cabinet is
// written or extracted.
//
// How this build behaves:
// - Writing stores files uncompressed or with MSZIP. A file added with LZX or
//   Quantum is refused (FCIAddFile answers FALSE, erfOper
//   FCIERR_BAD_COMPR_TYPE); nothing is written for it. Cabinets are never
//   split: the next-cabinet callback is not called.
// - Source files are read through the callbacks when they are added and kept
//   in temporary files named by the temporary-file callback until
//   FCIFlushCabinet writes the cabinet, through the open and write
//   callbacks, to szCabPath + szCab. The files are compressed there: while it
//   writes, FCIFlushCabinet calls the status callback with statusFile (cb1
//   the cabinet bytes and cb2 the file bytes done since the last call) as
//   each file's data begins and after every 32 KiB of cabinet; an answer of
//   -1 stops the write (FCIERR_USER_ABORT) and no cabinet is delivered.
// - Reading decodes stored, MSZIP, LZX and Quantum folders. A file whose
//   folder begins in an earlier cabinet of the set is extracted after the
//   earlier cabinets (found by the names the cabinets record, in the same
//   folder) are read; files that begin in an earlier cabinet are announced
//   as partial files. Cabinets that name each other in a loop end the walk.
// - Handles are the callers' own values; the library never closes a handle
//   handed to FDIIsCabinet or returned from a copy-file notification.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using BOOL = int;
using HFCI = void*;
using HFDI = void*;
using TCOMP = unsigned short;

#define CABINET_API __attribute__((visibility("default")))

struct ERF {
  int erfOper;  // FCIERR_* or FDIERROR_*
  int erfType;  // a system error number when one applies
  BOOL fError;
};

// ---- memory (both halves) ----------------------------------------------------
using PFNALLOC = void* (*)(unsigned long cb);
using PFNFREE = void (*)(void* memory);

// ---- writing -------------------------------------------------------------------

inline constexpr int kCabNameFieldSize = 256;
// A cabinet counts its files in 16 bits.
inline constexpr size_t kCabFileCountLimit = 65535;

struct CCAB {
  unsigned long cb;                 // largest cabinet size
  unsigned long cbFolderThresh;     // a new folder after this many bytes
  unsigned int cbReserveCFHeader;   // must be 0 here
  unsigned int cbReserveCFFolder;   // must be 0 here
  unsigned int cbReserveCFData;     // must be 0 here
  int iCab;
  int iDisk;
  int fFailOnIncompressible;
  unsigned short setID;
  char szDisk[kCabNameFieldSize];
  char szCab[kCabNameFieldSize];
  char szCabPath[kCabNameFieldSize];  // ends with "/" when not empty
};

enum : TCOMP {
  tcompTYPE_NONE = 0x0000,
  tcompTYPE_MSZIP = 0x0001,
  tcompTYPE_QUANTUM = 0x0002,
  tcompTYPE_LZX = 0x0003,
  tcompMASK_TYPE = 0x000F,
};

enum : int {
  FCIERR_NONE = 0,
  FCIERR_OPEN_SRC = 1,
  FCIERR_READ_SRC = 2,
  FCIERR_ALLOC_FAIL = 3,
  FCIERR_TEMP_FILE = 4,
  FCIERR_BAD_COMPR_TYPE = 5,
  FCIERR_CAB_FILE = 6,
  FCIERR_USER_ABORT = 7,
  FCIERR_MCI_FAIL = 8,
  FCIERR_CAB_FORMAT_LIMIT = 9,  // beyond what the cabinet layout can hold
};

// Status kinds of the status callback.
enum : unsigned { statusFile = 0, statusFolder = 1, statusCabinet = 2 };

// Open flags (the C library's values).
enum : int {
  kCabOpenRead = 0x0000,
  kCabOpenWrite = 0x0001,
  kCabOpenReadWrite = 0x0002,
  kCabOpenCreate = 0x0100,
  kCabOpenTruncate = 0x0200,
  kCabOpenExclusive = 0x0400,
  kCabOpenBinary = 0x8000,
};

using PFNFCIFILEPLACED = int (*)(CCAB* ccab, char* file, long size, BOOL continuation, void* pv);
using PFNFCIOPEN = intptr_t (*)(char* file, int oflag, int pmode, int* err, void* pv);
using PFNFCIREAD = unsigned (*)(intptr_t hf, void* memory, unsigned cb, int* err, void* pv);
using PFNFCIWRITE = unsigned (*)(intptr_t hf, void* memory, unsigned cb, int* err, void* pv);
using PFNFCICLOSE = int (*)(intptr_t hf, int* err, void* pv);
using PFNFCISEEK = long (*)(intptr_t hf, long dist, int seekType, int* err, void* pv);
using PFNFCIDELETE = int (*)(char* file, int* err, void* pv);
using PFNFCIGETTEMPFILE = BOOL (*)(char* tempName, int tempNameSize, void* pv);
using PFNFCIGETNEXTCABINET = BOOL (*)(CCAB* ccab, unsigned long previousCabSize, void* pv);
using PFNFCISTATUS = long (*)(unsigned typeStatus, unsigned long cb1, unsigned long cb2, void* pv);
using PFNFCIGETOPENINFO = intptr_t (*)(char* name, unsigned short* date, unsigned short* time,
                                       unsigned short* attributes, int* err, void* pv);

CABINET_API HFCI FCICreate(ERF* erf, PFNFCIFILEPLACED filePlaced, PFNALLOC alloc, PFNFREE free, PFNFCIOPEN open,
                           PFNFCIREAD read, PFNFCIWRITE write, PFNFCICLOSE close, PFNFCISEEK seek, PFNFCIDELETE remove,
                           PFNFCIGETTEMPFILE tempFile, CCAB* ccab, void* pv);
CABINET_API BOOL FCIAddFile(HFCI hfci, char* sourceFile, char* nameInCab, BOOL execute,
                            PFNFCIGETNEXTCABINET nextCabinet, PFNFCISTATUS status, PFNFCIGETOPENINFO openInfo,
                            TCOMP compression);
CABINET_API BOOL FCIFlushCabinet(HFCI hfci, BOOL getNextCab, PFNFCIGETNEXTCABINET nextCabinet, PFNFCISTATUS status);
CABINET_API BOOL FCIFlushFolder(HFCI hfci, PFNFCIGETNEXTCABINET nextCabinet, PFNFCISTATUS status);
CABINET_API BOOL FCIDestroy(HFCI hfci);

// ---- reading -------------------------------------------------------------------

enum : int {
  FDIERROR_NONE = 0,
  FDIERROR_CABINET_NOT_FOUND = 1,
  FDIERROR_NOT_A_CABINET = 2,
  FDIERROR_UNKNOWN_CABINET_VERSION = 3,
  FDIERROR_CORRUPT_CABINET = 4,
  FDIERROR_ALLOC_FAIL = 5,
  FDIERROR_BAD_COMPR_TYPE = 6,
  FDIERROR_MDI_FAIL = 7,
  FDIERROR_TARGET_FILE = 8,
  FDIERROR_RESERVE_MISMATCH = 9,
  FDIERROR_WRONG_CABINET = 10,
  FDIERROR_USER_ABORT = 11,
};

struct FDICABINETINFO {
  long cbCabinet;
  unsigned short cFolders;
  unsigned short cFiles;
  unsigned short setID;
  unsigned short iCabinet;
  BOOL fReserve;
  BOOL hasprev;
  BOOL hasnext;
};

enum FDINOTIFICATIONTYPE : int {
  fdintCABINET_INFO = 0,
  fdintPARTIAL_FILE = 1,
  fdintCOPY_FILE = 2,
  fdintCLOSE_FILE_INFO = 3,
  fdintNEXT_CABINET = 4,
  fdintENUMERATE = 5,
};

// File attribute of a name stored in UTF-8.
inline constexpr unsigned short kCabAttribNameIsUtf = 0x80;

struct FDINOTIFICATION {
  long cb;
  char* psz1;
  char* psz2;
  char* psz3;  // for fdintNEXT_CABINET: the folder, in at least 256 bytes the callback may rewrite
  void* pv;
  intptr_t hf;
  unsigned short date;
  unsigned short time;
  unsigned short attribs;
  unsigned short setID;
  unsigned short iCabinet;
  unsigned short iFolder;
  int fdie;
};

// Folder indexes of files that cross a cabinet border.
inline constexpr uint16_t kFolderContinuedFromPrevious = 0xFFFD;
inline constexpr uint16_t kFolderContinuedToNext = 0xFFFE;
inline constexpr uint16_t kFolderContinuedBothWays = 0xFFFF;

using PFNOPEN = intptr_t (*)(char* file, int oflag, int pmode);
using PFNREAD = unsigned (*)(intptr_t hf, void* memory, unsigned cb);
using PFNWRITE = unsigned (*)(intptr_t hf, void* memory, unsigned cb);
using PFNCLOSE = int (*)(intptr_t hf);
using PFNSEEK = long (*)(intptr_t hf, long dist, int seekType);
using PFNFDINOTIFY = intptr_t (*)(FDINOTIFICATIONTYPE type, FDINOTIFICATION* notification);
using PFNFDIDECRYPT = int (*)(void* decrypt);

CABINET_API HFDI FDICreate(PFNALLOC alloc, PFNFREE free, PFNOPEN open, PFNREAD read, PFNWRITE write, PFNCLOSE close,
                           PFNSEEK seek, int cpuType, ERF* erf);
CABINET_API BOOL FDIIsCabinet(HFDI hfdi, intptr_t hf, FDICABINETINFO* info);
CABINET_API BOOL FDICopy(HFDI hfdi, char* cabinetName, char* cabinetPath, int flags, PFNFDINOTIFY notify,
                         PFNFDIDECRYPT decrypt, void* pvUser);
CABINET_API BOOL FDIDestroy(HFDI hfdi);

}  // extern "C"

// A faster raw-deflate decoder the caller may lend the reader for MSZIP
// folders of cabinets that stand alone (no previous or next cabinet); every
// other folder is decoded by the reader itself.
class CabinetBlockInflater {
 public:
  virtual ~CabinetBlockInflater() = default;
  // Decodes the whole raw deflate stream in[0, inLength) into out, with
  // history[0, historyLength) as the bytes decoded before it. Answers the
  // bytes written, or -1 when the data is bad or does not fit outCapacity.
  virtual long DecodeBlock(const uint8_t* history, size_t historyLength, const uint8_t* in, size_t inLength,
                           uint8_t* out, size_t outCapacity) = 0;
};

// Lends the reader an inflater (nullptr takes it back); the caller keeps it
// alive while the context may decode.
extern "C" CABINET_API void FDISetBlockInflater(HFDI hfdi, CabinetBlockInflater* inflater);
