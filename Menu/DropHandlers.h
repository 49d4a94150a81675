// The drop handler of ZIP archives.
#pragma once

// Adds the drop handler's factory to the server: its class keys and the drop
// handler of the program's ZIP file type.
void CreateDropHandlersFactory();
