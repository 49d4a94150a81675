// The thumbnail extractor of archives.
#pragma once

// Adds the thumbnail factory to the server: its class keys and the thumbnail
// handler key of every archive file type.
void CreateThumbnailFactory();
