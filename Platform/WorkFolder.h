// The per-process work folder and tree removal.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// The work folder: "MF" followed by random characters, made by mkdtemp under
// the temporary folder ($TMPDIR or /tmp) with mode 0700 on first use. The
// returned path ends in "/". Every call makes the folder again when it was
// deleted meanwhile; when something other than our own private folder has
// taken its place (a planted link), a new folder is made instead. Throws
// std::runtime_error, with a Korean text naming the temporary folder, when no
// folder can be made. After RemoveWorkFolder the next call makes a new folder.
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

// Removes, in `folder`, the work folders of jobs that have ended (killed
// midway), with everything in them: those named prefix + "<process id>-" +
// six letters, as RemoveWorkFilesOfEndedProcesses takes work files; folders
// of this user only, never those of a process that runs.
void RemoveWorkFoldersOfEndedProcesses(const std::string& folder, std::string_view prefix);

}  // namespace Platform
