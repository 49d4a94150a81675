#include "Platform/WorkFolder.h"

#include "Platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace Platform {
namespace {

std::mutex workFolderMutex;
std::string workFolder;  // with the trailing "/", empty until made

// Removes `name` inside the open folder `parentFd`. Folders are opened
// without following links and emptied through their descriptor, so a link
// is only ever unlinked and a folder swapped for a link meanwhile is not
// entered. Folders get their owner rights back before they are emptied.
bool RemoveAt(int parentFd, const char* name) {
  struct stat st {};
  if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;

  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(parentFd, name, flags);
  if (fd < 0 && errno == EACCES && fchmodat(parentFd, name, S_IRWXU, 0) == 0)
    fd = openat(parentFd, name, flags);
  if (fd < 0) return false;
  // Only a folder that lacks owner rights is changed; whether that works
  // shows in the removals below.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmod(fd, S_IRWXU);
  bool removed = true;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    removed = RemoveAt(dirfd(dir), entry->d_name) && removed;
  }
  closedir(dir);
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && removed;
}

// A real folder (not a link) of this user that nobody else can enter.
bool IsOwnPrivateFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == 0700;
}

// The folder made earlier is made again when it was deleted meanwhile; when
// something else has taken its place, a new folder is made instead.
bool KeepWorkFolder() {
  const std::string folder = workFolder.substr(0, workFolder.size() - 1);
  if (mkdir(folder.c_str(), 0700) == 0) chmod(folder.c_str(), 0700);  // the umask cuts mkdir's mode
  return IsOwnPrivateFolder(folder);
}

}  // namespace

const std::string& WorkFolderPath() {
  std::lock_guard lock(workFolderMutex);
  if (!workFolder.empty() && KeepWorkFolder()) return workFolder;
  std::string pattern = TemporaryFolder() + "/MFXXXXXX";
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("<" + TemporaryFolder() + "> 폴더에 작업 폴더를 만들 수 없습니다.");
  chmod(pattern.c_str(), 0700);  // mkdtemp's mode is cut by the umask
  workFolder = pattern + "/";
  return workFolder;
}

bool WorkFolderExists() {
  std::lock_guard lock(workFolderMutex);
  return !workFolder.empty();
}

void RemoveWorkFolder() {
  std::lock_guard lock(workFolderMutex);
  if (workFolder.empty()) return;
  RemoveTree(workFolder.substr(0, workFolder.size() - 1));
  workFolder.clear();
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return WithoutTrailingSlashes(tmp && *tmp ? tmp : "/tmp");
}

bool RemoveTree(const std::string& path) {
  // A trailing "/" would make the system follow a final symlink.
  const std::string name = WithoutTrailingSlashes(path);
  if (name.empty()) return false;
  return RemoveAt(AT_FDCWD, name.c_str());
}

void RemoveWorkFoldersOfEndedProcesses(const std::string& folder, std::string_view prefix) {
  const int opened = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return;
  ForEachWorkItemOfEndedProcesses(opened, prefix, S_IFDIR, [opened](const char* name) { RemoveAt(opened, name); });
  ::close(opened);
}

}  // namespace Platform
