// File names of the shared libraries the program loads by name at run time
// (dlopen): our stand-ins for the outside libraries, the cabinet library and
// the ALZ decoder.
// The build puts them beside the program (Exe/Archive/OutsideLibrary.h says
// where they are looked for); a missing one takes the caller's
// missing-library path, and messages name it by these file names.
#pragma once

namespace Platform {

// RAR listing and extraction (Platform/UnRar/UnRarApi.h).
inline constexpr const char* kUnRarLibraryFile = "libunrar35.so";
// ACE listing and extraction (Platform/UnAce/UnAceApi.h).
inline constexpr const char* kUnAceLibraryFile = "libunacev2.so";

// 7z listing and extraction (Platform/SevenZip/SevenZipApi.h).
inline constexpr const char* kSevenZipLibraryFile = "lib7z.so";

// Writing and reading cabinets (Platform/Cabinet/Cabinet.h).
inline constexpr const char* kCabinetLibraryFile = "libcabinet.so";

// LHA listing and extraction of level-3 archives (Platform/UnLha/UnLhaApi.h).
inline constexpr const char* kUnLhaLibraryFile = "libunlha32.so";

// EGG listing and extraction (Platform/UnEgg/UnEggApi.h).
inline constexpr const char* kUnEggLibraryFile = "libunegg32.so";

// The decoder of ALZ entries of method 1 (Quillet/QuilletStream.h).
inline constexpr const char* kQuilletLibraryFile = "libQuillet.so";

// Every library above.
inline constexpr const char* kLibraryFiles[] = {kUnRarLibraryFile,   kUnAceLibraryFile, kSevenZipLibraryFile,
                                                kCabinetLibraryFile, kUnLhaLibraryFile, kUnEggLibraryFile,
                                                kQuilletLibraryFile};

}  // namespace Platform
