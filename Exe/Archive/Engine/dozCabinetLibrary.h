// The cabinet library (Platform/Cabinet/Cabinet.h) loaded by name on the
// first cabinet job instead of with the program: it brings GLib's object and
// I/O libraries, which nothing else needs. The FCI and FDI functions the
// cabinet writer and extractor call are defined here and pass every call to
// the loaded library.
#pragma once

// Loads the library and binds its functions when that has not happened yet;
// false when it cannot be loaded (it is then named in the context's
// MissingOutsideLibraries, and the next call tries again) or when the
// context's CabinetLibraryPresent is cleared.
bool CabinetLibraryLoaded();
