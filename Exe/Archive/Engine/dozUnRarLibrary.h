// The binding of the outside RAR library, process-wide: bound by name once
// (with substitute functions when it is missing) and released at program end.
// Kept apart from dozUnRar.h so that the program's start-up can release it
// without the engine's stream declarations.
#pragma once

#include <cstdint>

// Binds the RAR library's functions (or their substitutes) when that has not
// happened yet; true when the library was found.
bool BindUnRarLibrary();
bool UnRarLibraryPresent();
// Unloads the library; the next TUnRar binds again (at program end, and in
// tests that move the library folder).
void ReleaseUnRarLibrary();
// The engine message of a library result code; 0 for codes without one.
int32_t UnRarResultMessage(int code);
