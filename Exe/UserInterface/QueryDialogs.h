// Puts the file-replace, password and next-volume dialogs into the model's
// question procedures, so that handlers ask the user through them.
#pragma once

// Start-up calls it once; calling it again changes nothing.
void InstallQueryDialogs();
