#include "Platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace Platform {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

namespace {

std::mutex tickMutex;
std::function<uint32_t()> tickSource;

uint32_t SteadyClockTicks() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

// The last part of a path, ignoring trailing slashes.
std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsHiddenName(std::string_view name) {
  return name.size() > 1 && name.front() == '.' && name != "..";
}

// chmod for everything but symlinks, which have no permissions of their own:
// changing one would change the file it points to.
bool ChangeModeUnlessLink(const std::string& path, const std::function<mode_t(mode_t)>& newMode) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;
  return chmod(path.c_str(), newMode(st.st_mode) & 0777) == 0;
}

// The file-creation mask from /proc/self/status; where that is missing, by
// setting and restoring it, which is safe only while one thread runs.
uint32_t ReadFileCreationMask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return mask;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Read while the program starts, before any thread of its own runs.
const uint32_t startupCreationMask = ReadFileCreationMask();

}  // namespace

uint32_t FileCreationMask() { return startupCreationMask; }

bool MakeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return std::filesystem::is_directory(path, error);
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Open(const std::string& path) {
  Discard();
  path_ = path;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!folder.empty() && !MakeFolders(folder)) return false;
  temp_ = (folder.empty() ? std::string(".") : folder) + "/.MFoutXXXXXX";
  fd_ = ::mkstemp(temp_.data());
  return fd_ >= 0;
}

bool PendingFile::Write(const void* data, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (fd_ >= 0 && length > 0) {
    const ssize_t put = ::write(fd_, bytes, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    length -= static_cast<size_t>(put);
  }
  return fd_ >= 0;
}

bool PendingFile::Commit(std::time_t modified, bool readOnly) {
  if (fd_ < 0) return false;
  bool done = ::fchmod(fd_, 0666 & ~FileCreationMask()) == 0;
  done = ::close(fd_) == 0 && done;
  fd_ = -1;
  done = done && ::rename(temp_.c_str(), path_.c_str()) == 0;
  if (!done) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  SetFileTimeByName(path_, modified);
  if (readOnly) ApplyAttributes(path_, kAttrReadOnly);
  return true;
}

void PendingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

uint32_t TickCount() {
  std::lock_guard lock(tickMutex);
  return tickSource ? tickSource() : SteadyClockTicks();
}

void SetTickSource(std::function<uint32_t()> source) {
  std::lock_guard lock(tickMutex);
  tickSource = std::move(source);
}

bool SetFileTimeByName(const std::string& path, std::time_t modified) {
  return SetFileTimeByName(path, modified, modified);
}

bool SetFileTimeByName(const std::string& path, std::time_t modified, std::time_t accessed) {
  const struct timespec times[2] = {{accessed, 0}, {modified, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string RunningProgramFile() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.string();
}

std::time_t LocalTimeOfDos(uint32_t dos) {
  std::tm parts{};
  parts.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  parts.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  parts.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  parts.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  parts.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  parts.tm_sec = static_cast<int>((dos & 0x1F) * 2);
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

uint32_t AttributesOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return kInvalidAttributes;
  uint32_t attributes = 0;
  if (S_ISLNK(st.st_mode))
    attributes |= kAttrSymlink;
  else if (S_ISDIR(st.st_mode))
    attributes |= kAttrDirectory;
  else if (S_ISREG(st.st_mode))
    attributes |= kAttrArchive;
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) attributes |= kAttrReadOnly;
  if (IsHiddenName(BaseName(path))) attributes |= kAttrHidden;
  return attributes;
}

bool ApplyAttributes(const std::string& path, uint32_t attributes) {
  const bool readOnly = attributes & kAttrReadOnly;
  return ChangeModeUnlessLink(path, [readOnly](mode_t mode) -> mode_t {
    if (readOnly && !S_ISDIR(mode)) return mode & ~0222;
    return mode | S_IWUSR;
  });
}

bool ApplyUnixMode(const std::string& path, uint32_t mode) {
  return ChangeModeUnlessLink(path, [mode](mode_t) { return static_cast<mode_t>(mode); });
}

bool WriteFully(int fd, const void* data, size_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t done = ::write(fd, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace Platform
