// Where the extension library lies and what it is called, taken from the
// loaded image itself (the host may live elsewhere).
#pragma once

#include <QString>

// The full path of the file that holds this code (libMenu.so, or the program
// it is linked into).
QString LibraryFilePath();
// Its folder, ending with "/": the main program and the host lie there.
QString LibraryFolder();
// The file name without "lib" and extension: "Menu" for libMenu.so.
QString LibraryBaseName();
// The main program beside the library.
QString MainProgramPath();

// The marked folders' icon library: the folder "MfIcons" holding
// "FOLDERnn.png" and "MfIcons.ini" (the strings 60000 + n), as the install
// run copied it for the user, else the one beside the library. Set by
// LocateFolderIconLibrary at start-up; tests may point it elsewhere.
QString& FolderIconLibraryPath();
void LocateFolderIconLibrary();
