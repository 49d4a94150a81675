// Small file services: tick count, file times and the mapping between
// Windows-style attributes and local files.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// Milliseconds from an arbitrary start, wrapping at 2^32 and moving in steps
// of a few milliseconds, like the system tick.
uint32_t TickCount();
// Replaces the tick source (tests); an empty function restores the clock.
void SetTickSource(std::function<uint32_t()> source);

// A file's time as the file system keeps it: seconds since 1970 UTC and the
// nanoseconds after them (0 to 999,999,999). Seconds alone make one.
struct FileTime {
  FileTime(std::time_t wholeSeconds = 0, long fraction = 0) : seconds(wholeSeconds), nanoseconds(fraction) {}
  std::time_t seconds;
  long nanoseconds;
};
// The nanoseconds that the decimal digits after a time's point give ("5"
// half a second, "1234567" 123,456,700): the first nine count, the rest are
// dropped, and the digits end at anything that is not one.
long NanosecondsOfFraction(std::string_view digits);

// Sets a file's modification (and access) time by name, without opening it and
// without following a final symlink. Returns false on failure (errno is kept).
bool SetFileTimeByName(const std::string& path, std::time_t modified);
bool SetFileTimeByName(const std::string& path, std::time_t modified, std::time_t accessed);
// The same for an open file: no path is walked.
bool SetFileTimeByDescriptor(int fd, FileTime modified);

// The folders an extraction made and the modification times they are to
// get, set once everything has been put inside them (a file made in a folder
// moves the folder's time). A folder is known by what stood at its path when
// it was remembered: one moved away and replaced by another folder or a
// symlink is left alone.
class FolderTimes {
 public:
  // Remembers the folder at `path` (a final symlink is not followed); nothing
  // when no folder is there.
  void Remember(const std::string& path, FileTime modified);
  // Sets the times of the folders remembered, and forgets them.
  void Apply();
  void Clear() { folders_.clear(); }

 private:
  struct Folder {
    std::string path;
    dev_t device;
    ino_t inode;
    FileTime modified;
  };
  std::vector<Folder> folders_;
};

// A broken-down local wall-clock time (its tm_isdst is not looked at) as
// seconds since 1970, as mktime answers it with tm_isdst -1, but without
// mktime's look at the zone file on every call: the zone is read when the
// process first converts a time and again after each tzset().
std::time_t LocalTimeToUnix(const std::tm& local);
// A packed DOS date and time (date in the high word) taken as local time.
std::time_t LocalTimeOfDos(uint32_t dos);
// The packed DOS date-time of a time in local time; times before 1980 give
// 1980-01-01.
uint32_t DosDateTime(std::time_t when);

// Windows attribute bits as archives store them.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrSymlink = 0x400,  // reparse point
};

// The process's file-creation mask. Read once, when first asked, from /proc
// without changing it (setting the mask to read it would race with other
// threads).
uint32_t FileCreationMask();

// The running program's file with every link resolved (/proc/self/exe);
// empty when it cannot be read.
std::string RunningProgramFile();

// Makes a write past the process's file-size limit (ulimit -f) fail with
// EFBIG, as a write to a full disk fails, instead of raising SIGXFSZ, which
// ends the process on the spot: its work file half written and left behind,
// and not a word said. Programs call it once, at start.
void FailWritesPastTheFileSizeLimit();

// An exclusive lock (flock) on the file or folder at a path, held for the
// object's lifetime, for moments only: it waits about five seconds for
// another holder, and a path that cannot be opened or locked (no read
// permission, a file system without locks, a lock held longer) is left
// unlocked.
class LockOfFileAt {
 public:
  explicit LockOfFileAt(const std::string& path);
  ~LockOfFileAt();
  LockOfFileAt(const LockOfFileAt&) = delete;
  LockOfFileAt& operator=(const LockOfFileAt&) = delete;

 private:
  int fd_;
};

// The user's home folder: $HOME when it names an absolute path, else the
// user database's entry (a program started without $HOME, from a service or
// an emptied environment); empty when neither gives an absolute path.
std::string HomeFolder();

// The disk, or the user's quota on it, is full (an errno value).
bool IsDiskFull(int error);

// Makes a folder and the folders above it; true when it is a folder
// afterwards. Otherwise errno says why the first folder that could not be
// made was refused (ENOSPC: the disk is full).
bool MakeFolders(const std::string& path);

// Work files of a job are named prefix + "<process id>-" + six letters, so
// that a later job knows those of a job that was killed. This removes, in the
// folder open as `folder` (any descriptor a folder's files can be named
// relative to), the files so named whose process has ended: plain files of
// this user only, never those of a process that runs. `folder` stays open.
void RemoveWorkFilesOfEndedProcesses(int folder, std::string_view prefix);
// Removes this process's own work files so named from the folder at
// `folderPath`: those of jobs it has not finished, when it is told to end.
void RemoveWorkFilesOfThisProcess(const std::string& folderPath, std::string_view prefix);
// Calls `visit` with the name of each item of the folder open as `folder`
// that the rule above would take, of the file type `type` (S_IFREG, S_IFDIR)
// instead of plain files only.
void ForEachWorkItemOfEndedProcesses(int folder, std::string_view prefix, mode_t type,
                                     const std::function<void(const char* name)>& visit);

// A folder held open (O_PATH) so that work inside it can name files relative
// to it: the kernel does not walk the folder's path again for each call, and
// the work stays in this folder even when its path is changed meanwhile.
class OpenFolder {
 public:
  explicit OpenFolder(int descriptor) : descriptor_(descriptor) {}
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

// Removes the temporary files of the outputs this process has not committed
// (PendingFile), those of jobs under way when the program is told to end.
void RemoveUnfinishedOutputs();

// An output file written under a temporary name beside its final one, whose
// name it takes only when committed: a partial or failed output never shows
// under the final name and is removed, and a file that was there is replaced
// by a rename, never written through (a hard link or a symlink there leaves
// the file it leads to untouched). The temporary name is a hidden work file
// name (".MFout" and the process id, see RemoveWorkFilesOfEndedProcesses).
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Makes the temporary file, and the folders above `path` when they are
  // missing; false on failure, errno saying why (ENOSPC: the disk is full).
  // A file this object held and did not commit is given up first.
  bool Open(const std::string& path);
  // The same, the file made with the permission bits `mode` (within the
  // file-creation mask) from the start, so that closing it with that mode
  // changes nothing. When `folder` is given it is the open folder that holds
  // `path`'s last part: the file is made, renamed and removed relative to it.
  bool Open(const std::string& path, uint32_t mode, std::shared_ptr<const OpenFolder> folder = nullptr);
  bool Write(const void* data, size_t length);
  // Gives the open file its modification (and access) time; false when it
  // cannot (nothing is open, or the call failed).
  bool SetModified(FileTime modified);
  // The open temporary file (-1 when none is open), and its name.
  int Descriptor() const { return fd_; }
  const std::string& TempPath() const { return temp_; }
  // True between Open and Commit or Discard.
  bool IsPending() const { return !temp_.empty(); }
  // Gives the temporary file the mode of a new file (or `mode`, permission
  // bits only; nothing is changed when it was made with them) and closes it;
  // it keeps its temporary name. False when closing failed (the data may be
  // lost).
  bool Close();
  bool Close(uint32_t mode);
  // Closes the file when it is open and gives it its final name, replacing a
  // file there; false, and the file removed, when a step fails.
  bool Rename();
  // The modification time, Close, Rename, then the read-only state.
  bool Commit(std::time_t modified, bool readOnly);
  // Removes the temporary file; whatever has the final name stays.
  void Discard();

 private:
  bool MakeTemporary(const std::string& folderPath, uint32_t permissions);
  void RemoveLeftOutputsOnce(const std::string& folderPath);
  int FolderDescriptor() const;
  // The temporary and final names as the calls relative to the folder take them.
  const char* TempName() const { return temp_.c_str() + tempNameStart_; }
  const char* FinalName() const { return path_.c_str() + finalNameStart_; }

  std::string path_;
  std::string temp_;
  std::shared_ptr<const OpenFolder> folder_;  // null: the names are whole paths
  std::shared_ptr<const OpenFolder> sweptFolder_;  // the held folder last swept of left outputs
  size_t tempNameStart_ = 0;
  size_t finalNameStart_ = 0;
  uint32_t createdMode_ = 0;  // the permission bits the file was made with
  int fd_ = -1;
};

// The path without its trailing "/" characters ("/" itself stays).
std::string WithoutTrailingSlashes(std::string path);
// The same as a view into `path`, for callers that keep no copy.
std::string_view TrailingSlashesTrimmed(std::string_view path);

// Attributes of a local file (lstat): read-only = no owner write bit,
// directory 0x10, hidden = name starts with ".", archive for regular files,
// 0x400 for a symlink. Returns std::nullopt-like 0xFFFFFFFF when it is missing.
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
uint32_t AttributesOf(const std::string& path);
// The same from what lstat already gave for path.
uint32_t AttributesOf(const std::string& path, const struct stat& status);

// Applies the read-only bit to a local file: read-only clears every write bit,
// otherwise the owner write bit is set. Never sets setuid, setgid or sticky.
// Folders never become read-only (on Windows the bit does not stop files
// being made inside, and entries extracted later must still fit in), and
// symlinks are left alone (changing one would change its target).
bool ApplyAttributes(const std::string& path, uint32_t attributes);
// Applies a Unix mode stored in an archive: its permission bits 0777 within
// the process's file-creation mask, never setuid, setgid or sticky. Symlinks
// are left alone.
bool ApplyUnixMode(const std::string& path, uint32_t mode);
// The permission bits of a new regular file without anything an archive
// said: 0666 within the process's file-creation mask.
uint32_t DefaultNewFileMode();
// The permission bits a new regular file gets for the attributes an archive
// stores with it: a Unix mode in the upper half as ApplyUnixMode applies it,
// else the read-only bit as ApplyAttributes applies it to a new file's mode.
uint32_t NewFileMode(uint32_t attributes);

// True for the mode (st_mode) of a FIFO, a socket or a device: nothing an
// archive can hold as a file's data, and opening one may wait for ever (a
// FIFO waits for a writer) or act on a device.
bool IsSpecialFileMode(uint32_t mode);

// The type and permission bits (S_IFMT | 0777) an archive stores for a local
// file or folder, following a symlink to what it names; 0100644 or 040755
// when the path cannot be read.
uint32_t StoredModeOf(const std::string& path, bool folder);

// What tells one state of a file from another: a file written to or put in
// its place since has another.
struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool operator==(const TFileIdentity&) const = default;
};
// The identity of the open file behind handle; nothing when it is not a
// plain file.
std::optional<TFileIdentity> FileIdentityOf(int handle);
// The same of a file's status as fstat gave it.
std::optional<TFileIdentity> FileIdentityOf(const struct stat& status);
// The same of the file a path names now, following symlinks.
std::optional<TFileIdentity> FileIdentityAt(const std::string& path);

// Puts a finished file in place under its name, answering as rename(2): over
// the file there when replaceExisting (a file being rewritten), else never
// over a file that took the name meanwhile (a file made new: -1 with EEXIST).
// Where the file system cannot rename without replacing, a hard link under
// the new name and the removal of the old one do the same; where it has
// neither, the name is looked at just before a plain rename.
int RenameIntoPlace(const std::string& from, const std::string& to, bool replaceExisting);

// Writes all count bytes to an open descriptor, going on after short writes
// and interruptions. False on an error (errno is kept).
bool WriteFully(int fd, const void* data, size_t count);

}  // namespace Platform
