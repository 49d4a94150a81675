// File names of the shared libraries of ours that stand in for the outside
// libraries the program loads by name at run time (dlopen). They are built
// into the program's folder; a missing one takes the caller's
// missing-library path.
#pragma once

namespace Platform {

// RAR listing and extraction (Platform/UnRar/UnRarApi.h).
inline constexpr const char* kUnRarLibraryFile = "libunrar35.so";
// ACE listing and extraction (Platform/UnAce/UnAceApi.h).
inline constexpr const char* kUnAceLibraryFile = "libunacev2.so";

// 7z listing and extraction (Platform/SevenZip/SevenZipApi.h).
inline constexpr const char* kSevenZipLibraryFile = "lib7z.so";

// LHA listing and extraction (Platform/UnLha/UnLhaApi.h); linked directly.
inline constexpr const char* kUnLhaLibraryFile = "libunlha32.so";

// EGG listing and extraction (Platform/UnEgg/UnEggApi.h).
inline constexpr const char* kUnEggLibraryFile = "libunegg32.so";

}  // namespace Platform
