// Start-up and shut-down of the extension library, in the order its parts
// depend on each other: the program's constants, the settings, the product
// names and bitmaps, the factories, the removal of an old copy hook's key,
// and the format handlers of the library's own archive model.
#pragma once

// Runs once; later calls do nothing.
void StartMenuLibrary();
void StopMenuLibrary();
