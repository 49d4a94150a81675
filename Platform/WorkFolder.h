// The per-process work folder and tree removal.
#pragma once

#include <string>

namespace Platform {

// The work folder: "MF" followed by random characters, made by mkdtemp under
// the temporary folder ($TMPDIR or /tmp) with mode 0700 on first use. The
// returned path ends in "/". Throws std::runtime_error when it cannot be made.
// After RemoveWorkFolder the next call makes a new folder.
const std::string& WorkFolderPath();
// True once WorkFolderPath has made the folder in this process.
bool WorkFolderExists();
// Removes the work folder and everything in it; called at a normal exit.
void RemoveWorkFolder();

// $TMPDIR when set, else /tmp; without a trailing "/".
std::string TemporaryFolder();

// Removes a file or a whole tree. Never follows symlinks (a link is removed,
// not its target, even with a trailing "/"); read-only files and folders are
// removed too. A missing path counts as removed. Returns false when anything
// could not be removed.
bool RemoveTree(const std::string& path);

}  // namespace Platform
