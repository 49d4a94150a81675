// The folder-background menu's class.
#pragma once

// Adds the background menu's factory to the server: its class keys and its
// handler key under "Directory\Background".
void CreateNewFolderMenuFactory();
