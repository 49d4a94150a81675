#include "Platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <vector>
#include <string_view>

namespace Platform {

std::string_view TrailingSlashesTrimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string WithoutTrailingSlashes(std::string path) {
  path.resize(TrailingSlashesTrimmed(path).size());
  return path;
}

namespace {

std::mutex tickMutex;
std::function<uint32_t()> tickSource;
// Whether tickSource holds a replacement: the clock is read without the lock
// (runs over many thousand entries ask for the tick once per entry).
std::atomic<bool> tickSourceSet{false};

// The monotonic clock in the steps of the system tick (a few milliseconds),
// which is read for a fraction of what the exact clock costs.
uint32_t SystemTicks() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const auto milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(milliseconds);
}

// The last part of a path, ignoring trailing slashes.
std::string_view BaseName(std::string_view path) {
  path = TrailingSlashesTrimmed(path);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsHiddenName(std::string_view name) {
  return name.size() > 1 && name.front() == '.' && name != "..";
}

// A mode with the read-only attribute applied: read-only clears every write
// bit (never a folder's), otherwise the owner may write.
mode_t ModeWithReadOnly(mode_t mode, bool readOnly) {
  if (readOnly && !S_ISDIR(mode)) return mode & ~0222;
  return mode | S_IWUSR;
}

// The permission bits of a Unix mode stored in an archive that a file made
// here may have.
mode_t PermittedUnixMode(uint32_t mode) { return static_cast<mode_t>(mode & 0777 & ~FileCreationMask()); }

// chmod for everything but symlinks, which have no permissions of their own:
// changing one would change the file it points to.
bool ChangeModeUnlessLink(const std::string& path, const std::function<mode_t(mode_t)>& newMode) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;
  return chmod(path.c_str(), newMode(st.st_mode) & 0777) == 0;
}

// The file-creation mask from /proc/self/status; where that is missing (no
// /proc mounted), by setting and restoring it, which another thread making a
// file at that moment could see.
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

}  // namespace

// Read when a file is first made, not at every start: a run that makes no
// file never parses the status file.
uint32_t FileCreationMask() {
  static const uint32_t mask = ReadFileCreationMask();
  return mask;
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

// Each folder of the path in turn, from the top down: the standard library's
// create_directories gives up past a thousand missing levels, which an archive
// may hold and the file system takes.
bool MakeFolders(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return true;
  int refusal = 0;
  const auto makeFolder = [&refusal](const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST && refusal == 0) refusal = errno;
  };
  for (size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1))
    makeFolder(path.substr(0, end));
  makeFolder(path);
  if (std::filesystem::is_directory(path, error)) return true;
  errno = refusal != 0 ? refusal : ENOTDIR;
  return false;
}

namespace {

constexpr size_t kWorkFileLetters = 6;

// The process id in a work file's name after its prefix ("<pid>-" and the
// letters), or 0 when the rest does not have that form.
pid_t WorkFileOwner(std::string_view rest) {
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || rest.size() - dash - 1 != kWorkFileLetters) return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
  return error == std::errc() && end == rest.data() + dash ? pid : 0;
}

bool HasEnded(pid_t process) { return ::kill(process, 0) != 0 && errno == ESRCH; }

std::atomic<pid_t> knownProcessId{0};

// This process's id, asked of the system once (work files are named with it,
// one for each file an extraction writes); a child that a fork makes asks
// again.
pid_t ThisProcessId() {
  static const bool forgottenInChildren =
      ::pthread_atfork(nullptr, nullptr, [] { knownProcessId.store(0, std::memory_order_relaxed); }) == 0;
  pid_t known = knownProcessId.load(std::memory_order_relaxed);
  if (known == 0 || !forgottenInChildren) {
    known = ::getpid();
    knownProcessId.store(known, std::memory_order_relaxed);
  }
  return known;
}

}  // namespace

namespace {

// Calls `visit` with the name of each item in the folder open as `folder`
// that is this user's, of the file type `type`, and named as a work item of
// a process that `owns` accepts.
void ForEachWorkItemOf(int folder, std::string_view prefix, mode_t type, const std::function<bool(pid_t owner)>& owns,
                       const std::function<void(const char* name)>& visit) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
  if (entries == nullptr) {
    if (listed >= 0) ::close(listed);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    const pid_t owner = WorkFileOwner(name.substr(prefix.size()));
    struct stat info {};
    if (owner <= 0 || ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        (info.st_mode & S_IFMT) != type || info.st_uid != ::getuid())
      continue;
    if (owns(owner)) visit(entry->d_name);
  }
  ::closedir(entries);
}

}  // namespace

void ForEachWorkItemOfEndedProcesses(int folder, std::string_view prefix, mode_t type,
                                     const std::function<void(const char* name)>& visit) {
  ForEachWorkItemOf(
      folder, prefix, type, [](pid_t owner) { return owner != ThisProcessId() && HasEnded(owner); }, visit);
}

void RemoveWorkFilesOfThisProcess(const std::string& folderPath, std::string_view prefix) {
  const int folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  ForEachWorkItemOf(
      folder, prefix, S_IFREG, [](pid_t owner) { return owner == ThisProcessId(); },
      [folder](const char* name) { ::unlinkat(folder, name, 0); });
  ::close(folder);
}

void RemoveWorkFilesOfEndedProcesses(int folder, std::string_view prefix) {
  ForEachWorkItemOfEndedProcesses(folder, prefix, S_IFREG, [folder](const char* name) { ::unlinkat(folder, name, 0); });
}

OpenFolder::~OpenFolder() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

namespace {

constexpr std::string_view kTemporaryPrefix = ".MFout";

// The letters after the prefix of a temporary file's name: a counter mixed
// with a seed drawn once per process, so that names do not repeat within the
// process and do not follow from another process's.
std::string TemporaryLetters() {
  static const uint64_t seed = (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  static std::atomic<uint64_t> counter{0};
  uint64_t mixed = seed + counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull;
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
  mixed ^= mixed >> 31;
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string letters(kWorkFileLetters, ' ');
  for (char& letter : letters) {
    letter = kLetters[mixed % kLetters.size()];
    mixed /= kLetters.size();
  }
  return letters;
}

}  // namespace

PendingFile::~PendingFile() { Discard(); }

// Made private to the owner until it is closed with the mode it is given.
bool PendingFile::Open(const std::string& path) { return Open(path, S_IRUSR | S_IWUSR); }

// The folder is made only when the file cannot be made for its lack: a run
// over many entries in a few folders looks at no folder per entry.
bool PendingFile::Open(const std::string& path, uint32_t mode, std::shared_ptr<const OpenFolder> folder) {
  Discard();
  path_ = path;
  folder_ = std::move(folder);
  const mode_t permissions = static_cast<mode_t>(mode & 0777);
  createdMode_ = permissions & ~FileCreationMask();
  const size_t slash = path.rfind('/');
  const std::string folderPath =
      slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
  finalNameStart_ = folder_ && slash != std::string::npos ? slash + 1 : 0;
  bool made = MakeTemporary(folderPath, permissions);
  if (!made && errno == ENOENT && slash != std::string::npos) {
    // Missing folders are made by their path.
    folder_.reset();
    finalNameStart_ = 0;
    made = MakeFolders(folderPath) && MakeTemporary(folderPath, permissions);
  }
  if (!made) {
    const int reason = errno;
    temp_.clear();
    folder_.reset();
    errno = reason;
  }
  return made;
}

// Makes the file under a name no file has in the folder; false, errno kept,
// on any other failure.
bool PendingFile::MakeTemporary(const std::string& folderPath, uint32_t permissions) {
  RemoveLeftOutputsOnce(folderPath);
  constexpr int kAttempts = 100;
  const std::string owned = std::string(kTemporaryPrefix) + std::to_string(ThisProcessId()) + '-';
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    temp_ = folderPath;
    temp_ += '/';
    tempNameStart_ = folder_ ? temp_.size() : 0;
    temp_ += owned;
    temp_ += TemporaryLetters();
    fd_ = ::openat(FolderDescriptor(), TempName(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                   static_cast<mode_t>(permissions));
    if (fd_ >= 0 || errno != EEXIST) return fd_ >= 0;
  }
  return false;
}

namespace {

// The folders this process made outputs in, each once, by device and inode
// (swept of the outputs a killed job left when first met), with the path by
// which this process's own unfinished outputs are removed when it is told
// to end.
std::mutex& OutputFoldersMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::pair<dev_t, ino_t>, std::string>& OutputFolders() {
  static std::map<std::pair<dev_t, ino_t>, std::string> folders;
  return folders;
}

}  // namespace

void RemoveUnfinishedOutputs() {
  const std::lock_guard lock(OutputFoldersMutex());
  for (const auto& [identity, path] : OutputFolders()) RemoveWorkFilesOfThisProcess(path, kTemporaryPrefix);
}

// The outputs a killed job left half written are hidden and never taken up
// again: the first output this process makes in a folder removes them, so
// that the next run of the job leaves none behind. Each folder is looked
// through once, not once per output; the folder held open for the output
// before is that same folder, known without a look.
void PendingFile::RemoveLeftOutputsOnce(const std::string& folderPath) {
  if (folder_ && folder_ == sweptFolder_) return;
  struct stat info {};
  if ((folder_ ? ::fstat(folder_->Descriptor(), &info) : ::stat(folderPath.c_str(), &info)) != 0) return;
  sweptFolder_ = folder_;
  {
    const std::lock_guard lock(OutputFoldersMutex());
    if (!OutputFolders().try_emplace({info.st_dev, info.st_ino}, folderPath).second) return;
  }
  const int folder = folder_ ? folder_->Descriptor() : ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) RemoveWorkFilesOfEndedProcesses(folder, kTemporaryPrefix);
  if (folder >= 0 && !folder_) ::close(folder);
}

int PendingFile::FolderDescriptor() const { return folder_ ? folder_->Descriptor() : AT_FDCWD; }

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

bool PendingFile::SetModified(FileTime modified) { return fd_ >= 0 && SetFileTimeByDescriptor(fd_, modified); }

bool PendingFile::Close() { return Close(DefaultNewFileMode()); }

bool PendingFile::Close(uint32_t mode) {
  if (fd_ < 0) return !temp_.empty();
  const mode_t permissions = static_cast<mode_t>(mode & 0777);
  bool done = permissions == createdMode_ || ::fchmod(fd_, permissions) == 0;
  done = ::close(fd_) == 0 && done;
  fd_ = -1;
  return done;
}

bool PendingFile::Rename() {
  const bool done =
      IsPending() && Close() && ::renameat(FolderDescriptor(), TempName(), FolderDescriptor(), FinalName()) == 0;
  if (!done) Discard();
  temp_.clear();
  return done;
}

// The date goes on through the open file: no path is walked for it, and
// neither closing nor renaming changes it.
bool PendingFile::Commit(std::time_t modified, bool readOnly) {
  if (fd_ < 0) return false;
  SetModified(modified);
  if (!Rename()) return false;
  if (readOnly) ApplyAttributes(path_, kAttrReadOnly);
  return true;
}

void PendingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlinkat(FolderDescriptor(), TempName(), 0);
  temp_.clear();
  folder_.reset();
}

uint32_t TickCount() {
  if (!tickSourceSet.load(std::memory_order_acquire)) return SystemTicks();
  std::lock_guard lock(tickMutex);
  return tickSource ? tickSource() : SystemTicks();
}

void SetTickSource(std::function<uint32_t()> source) {
  std::lock_guard lock(tickMutex);
  tickSource = std::move(source);
  tickSourceSet.store(static_cast<bool>(tickSource), std::memory_order_release);
}

long NanosecondsOfFraction(std::string_view digits) {
  constexpr size_t kNanosecondDigits = 9;
  const size_t end = std::min({digits.find_first_not_of("0123456789"), digits.size(), kNanosecondDigits});
  long nanoseconds = 0;
  for (size_t i = 0; i < kNanosecondDigits; ++i) nanoseconds = nanoseconds * 10 + (i < end ? digits[i] - '0' : 0);
  return nanoseconds;
}

bool SetFileTimeByName(const std::string& path, std::time_t modified) {
  return SetFileTimeByName(path, modified, modified);
}

bool SetFileTimeByName(const std::string& path, std::time_t modified, std::time_t accessed) {
  const struct timespec times[2] = {{accessed, 0}, {modified, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SetFileTimeByDescriptor(int fd, FileTime modified) {
  const struct timespec time {modified.seconds, modified.nanoseconds};
  const struct timespec times[2] = {time, time};
  return ::futimens(fd, times) == 0;
}

void FolderTimes::Remember(const std::string& path, FileTime modified) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    folders_.push_back({path, status.st_dev, status.st_ino, modified});
}

void FolderTimes::Apply() {
  for (const Folder& folder : folders_) {
    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_dev == folder.device && status.st_ino == folder.inode)
      SetFileTimeByDescriptor(fd, folder.modified);
    ::close(fd);
  }
  folders_.clear();
}

std::string RunningProgramFile() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.string();
}

void FailWritesPastTheFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

LockOfFileAt::LockOfFileAt(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
  constexpr int kTries = 500;
  constexpr useconds_t kPause = 10000;
  for (int tries = 0; fd_ >= 0 && tries < kTries && ::flock(fd_, LOCK_EX | LOCK_NB) != 0; ++tries) {
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    ::usleep(kPause);
  }
}

LockOfFileAt::~LockOfFileAt() {
  if (fd_ >= 0) ::close(fd_);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

namespace {

// The zone's offset from UTC at a moment, in seconds.
long UtcOffsetAt(std::time_t when) {
  std::tm found{};
  return localtime_r(&when, &found) != nullptr ? found.tm_gmtoff : 0;
}

}  // namespace

// mktime calls tzset, which looks at the zone file every time; localtime_r
// reads the zone once. The wall-clock time, read as UTC, is moved by the
// zone's offsets a day before and a day after; a moment whose own offset is
// the one used has that wall-clock time.
std::time_t LocalTimeToUnix(const std::tm& local) {
  constexpr std::time_t kDay = 86400;
  std::tm fields = local;
  fields.tm_isdst = 0;
  const std::time_t asUtc = timegm(&fields);
  const long before = UtcOffsetAt(asUtc - kDay);
  const long after = UtcOffsetAt(asUtc + kDay);
  const std::time_t byBefore = asUtc - before;
  if (before == after) return byBefore;
  const std::time_t byAfter = asUtc - after;
  const bool beforeFits = UtcOffsetAt(byBefore) == before;
  const bool afterFits = UtcOffsetAt(byAfter) == after;
  // Clocks put back show the time twice: the first one, as mktime answers.
  if (beforeFits && afterFits) return std::min(byBefore, byAfter);
  if (beforeFits) return byBefore;
  if (afterFits) return byAfter;
  // Clocks put forward skipped it: read with the offset from before the change.
  return byBefore;
}

std::time_t LocalTimeOfDos(uint32_t dos) {
  std::tm parts{};
  parts.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  parts.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  parts.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  parts.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  parts.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  parts.tm_sec = static_cast<int>((dos & 0x1F) * 2);
  return LocalTimeToUnix(parts);
}

uint32_t DosDateTime(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) return (1u << 21) | (1u << 16);
  const uint32_t year = std::min(local.tm_year - 80, 127);
  return year << 25 | static_cast<uint32_t>(local.tm_mon + 1) << 21 | static_cast<uint32_t>(local.tm_mday) << 16 |
         static_cast<uint32_t>(local.tm_hour) << 11 | static_cast<uint32_t>(local.tm_min) << 5 |
         static_cast<uint32_t>(local.tm_sec / 2);
}

uint32_t AttributesOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return kInvalidAttributes;
  return AttributesOf(path, st);
}

uint32_t AttributesOf(const std::string& path, const struct stat& st) {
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
  return ChangeModeUnlessLink(path, [readOnly](mode_t mode) { return ModeWithReadOnly(mode, readOnly); });
}

bool ApplyUnixMode(const std::string& path, uint32_t mode) {
  const mode_t permitted = PermittedUnixMode(mode);
  return ChangeModeUnlessLink(path, [permitted](mode_t) { return permitted; });
}

uint32_t DefaultNewFileMode() { return 0666 & ~FileCreationMask(); }

uint32_t NewFileMode(uint32_t attributes) {
  if ((attributes >> 16) != 0) return PermittedUnixMode(attributes >> 16);
  return ModeWithReadOnly(S_IFREG | static_cast<mode_t>(DefaultNewFileMode()), attributes & kAttrReadOnly) & 0777;
}

bool IsSpecialFileMode(uint32_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

uint32_t StoredModeOf(const std::string& path, bool folder) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & (S_IFMT | 0777);
  return folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
}

std::optional<TFileIdentity> FileIdentityOf(int handle) {
  struct stat status {};
  if (::fstat(handle, &status) != 0) return std::nullopt;
  return FileIdentityOf(status);
}

std::optional<TFileIdentity> FileIdentityOf(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  return TFileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                       static_cast<int64_t>(status.st_size),
                       static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

std::optional<TFileIdentity> FileIdentityAt(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentityOf(status);
}

namespace {

// The answers of a file system that does not offer a call at all.
bool IsUnsupportedCall(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM; }

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!IsUnsupportedCall(errno)) return -1;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (!IsUnsupportedCall(errno)) return -1;
  struct stat taken {};
  if (::lstat(to.c_str(), &taken) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from.c_str(), to.c_str());
}

}  // namespace

int RenameIntoPlace(const std::string& from, const std::string& to, bool replaceExisting) {
  return replaceExisting ? std::rename(from.c_str(), to.c_str()) : RenameWithoutReplacing(from, to);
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
