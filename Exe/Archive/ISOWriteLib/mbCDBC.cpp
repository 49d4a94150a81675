/*
 * Builds an ISO 9660 image, with a second Joliet tree when asked, from local files and folders.
 * InsertDir and InsertFile collect sources as entries in files_ and dirs_, which own them, while
 * the folders' child lists only point at them. Prepare then gives everything its sector and
 * renders all that precedes the file data into systemArea_; WriteImage writes that block and
 * appends the files' data. The order is therefore Clear, insertions, Prepare, WriteImage, and an
 * insertion after Prepare needs another Prepare. Layout and writing both go through files_ and
 * dirs_ in the same order, which is what makes the recorded sectors true.
 */
#include "Exe/Archive/ISOWriteLib/mbCDBC.h"

#include <dirent.h>
#include <fnmatch.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "Exe/Archive/Engine/dozGbls.h"
#include "Platform/FileSystem.h"

namespace {

constexpr int64_t kSector = 2048;
constexpr int64_t kSystemAreaSectors = 16;
// File data never starts before this sector; BuildSystemArea fills the gap with zeros.
constexpr int64_t kMinFileSector = 150;
constexpr int64_t kPostGapSectors = 300;
constexpr int64_t kMaxFileSize = int64_t(1) << 32;  // sizes are 32-bit in records
constexpr int64_t kRootRecordLength = 34;
// An entry that has one of these attributes is taken only when the caller's attributes include
// that one too.
constexpr uint32_t kSearchedAttributes = Platform::kAttrHidden | Platform::kAttrSystem |
                                         Platform::kAttrDirectory;

// Rounds up: 0 bytes take 0 sectors, 1 and 2048 take 1, 2049 take 2.
int64_t SectorsFor(int64_t bytes) { return (bytes + kSector - 1) / kSector; }

// Closes a descriptor when it goes out of scope.
struct FdGuard {
  int fd;
  explicit FdGuard(int f) : fd(f) {}
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  // Hands the descriptor over and leaves -1, so the destructor does not close it a second time.
  int release() { return std::exchange(fd, -1); }
};

// The image file took no more data; error is the system's reason.
[[noreturn]] void CannotWrite(int error) {
  throw EISOWriteError(EISOWriteError::TFailure::WriteImage, "", error, "the image file cannot be written");
}

void WriteAll(int fd, const char* data, size_t count) {
  if (!Platform::WriteFully(fd, data, count)) CannotWrite(errno);
}

// The image cannot be made under fileName; error is the system's reason
// (EEXIST: another file took the name while the image was written).
[[noreturn]] void CannotCreate(const std::string& fileName, int error) {
  throw EISOWriteError(EISOWriteError::TFailure::CreateImage, "", error,
                       error == EEXIST ? "cannot create " + fileName + ": a file of that name appeared meanwhile"
                                       : "cannot create " + fileName);
}

// Reads on after short or interrupted reads. A total below count means the end of the file or a
// read error, so callers must compare the two.
int64_t ReadFull(int fd, char* buffer, int64_t count) {
  int64_t total = 0;
  while (total < count) {
    const ssize_t got = ::read(fd, buffer + total, static_cast<size_t>(count - total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += got;
  }
  return total;
}

void PadToSector(std::string& out) { out.resize(SectorsFor(out.size()) * kSector, '\0'); }

// A text field of a descriptor: upper-cased bytes, or UCS-2 for Joliet,
// filled with blanks to width bytes.
void PutTextField(std::string& d, size_t at, size_t width, const std::string& text, bool joliet) {
  std::string field = joliet ? JolietBytes(text) : UpperAscii(text);
  // Joliet blanks are the byte pair 0, ' ', so the zero goes to even positions; this relies on the
  // text before them having an even number of bytes.
  for (size_t i = 0; field.size() < width; ++i) field += (joliet && i % 2 == 0) ? '\0' : ' ';
  // Exactly width bytes replace width bytes, so longer text is cut and the fields behind keep
  // their offsets.
  d.replace(at, width, field.substr(0, width));
}

void PutLe32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}
void PutBe32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + 3 - i] = static_cast<char>(v >> (8 * i));
}

// A source entry as the directory walk finds it.
struct SourceInfo {
  bool found = false;
  bool special = false;  // a FIFO, a socket or a device
  bool folder = false;
  uint32_t attributes = 0;
  int64_t size = 0;
  int64_t modified = 0;
  std::pair<uint64_t, uint64_t> identity;  // device and inode: what the file system knows it by
};

// Folders and files are taken also through a symlink (the walk keeps a
// linked folder from leading back into itself); other kinds are left out.
SourceInfo Examine(const std::string& path) {
  SourceInfo info;
  struct stat st {};
  // A failed stat leaves both found and special false, which FileRefusal reports as CannotOpen.
  if (::stat(path.c_str(), &st) != 0) return info;
  info.folder = S_ISDIR(st.st_mode);
  // Set before the early return below, so that FileRefusal can tell a device or FIFO from a source
  // that cannot be opened.
  info.special = Platform::IsSpecialFileMode(st.st_mode);
  if (!info.folder && !S_ISREG(st.st_mode)) return info;
  info.found = true;
  info.identity = {st.st_dev, st.st_ino};
  info.attributes = Platform::AttributesOf(path, st);
  info.size = st.st_size;
  info.modified = st.st_mtime;
  return info;
}

// The names in a folder, none when it cannot be listed.
std::optional<std::vector<std::string>> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // The order of a directory listing is up to the file system; sorting makes the order of
  // insertion, and with it the layout, repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// The names of a path, split at separator: "/" in local paths, "\" in
// image paths.
std::vector<std::string> PathParts(const std::string& path, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty names are dropped: "/a//b" gives "a" and "b". At the last name find answers npos, which
  // min turns into the path's end, and start then passes the end and stops the loop.
  while (start <= path.size()) {
    const size_t cut = std::min(path.find(separator, start), path.size());
    if (cut > start) parts.push_back(path.substr(start, cut - start));
    start = cut + 1;
  }
  return parts;
}

std::string LastPathName(const std::string& path) {
  const auto parts = PathParts(path, '/');
  return parts.empty() ? std::string() : parts.back();
}

// The sub-folder of parent by its Joliet name, if there is one. Folders are
// found by name, never by a joined path: a name may hold a "\" of its own.
TDEntry* SubFolder(const TDEntry& parent, const std::string& name) {
  // Null covers both cases, no child of that name and a child that is a file; FolderRefusal tells
  // them apart.
  const TFEntry* child = parent.FindChild(name);
  return child ? child->Directory : nullptr;
}

// Why a folder of that name cannot be made in parent, if it cannot.
std::optional<TMCDBurner::TRefusal> FolderRefusal(const TDEntry& parent, const std::string& name) {
  if (JolietUnits(name) > kMaxJolietUnits) return TMCDBurner::TRefusal::NameTooLong;
  // An existing folder of that name is no refusal: the new contents are merged into it.
  const TFEntry* existing = parent.FindChild(name);
  if (existing && !existing->Directory) return TMCDBurner::TRefusal::NameTaken;
  return std::nullopt;
}

// A file-name mask as directory searches take it: "*.*" is every name, and a
// name without "." also matches as if it ended with one; letters match
// without case.
bool MatchesMask(const std::string& name, const std::string& mask) {
  if (mask == "*.*" || mask == "*") return true;
  const auto matches = [&mask](const std::string& text) {
    return ::fnmatch(mask.c_str(), text.c_str(), FNM_CASEFOLD) == 0;
  };
  // With the mask "*.", "README" fails as it stands but matches as "README.", so the mask selects
  // names without an extension.
  return matches(name) || (name.find('.') == std::string::npos && matches(name + "."));
}

mode_t CurrentUmask() {
  // The mask can only be read by setting another one. It belongs to the whole process, so the old
  // value goes back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

struct TMCDBurner::TSource {
  std::string path;
  std::string name;  // as the image names it (ImageNameOf)
  SourceInfo info;
};

TMCDBurner::TMCDBurner() { Clear(kDefaultMaxFiles, kDefaultMaxDirs); }

TMCDBurner::~TMCDBurner() = default;

void TMCDBurner::Clear(int32_t maxFiles, int32_t maxDirs) {
  // Record dates are local time: the zone rules in force are read once an image.
  ::tzset();
  systemArea_.clear();
  files_.clear();
  dirs_.clear();
  pathTableOrder_.clear();
  limitReached_.reset();
  maxFiles_ = maxFiles;
  maxDirs_ = maxDirs;
  auto root = std::make_unique<TDEntry>();
  root->IsoName = "CD_ROOT";
  root->JolietName = "CD Root Directory";
  // The root is its own parent, so its ".." record needs no special case in FolderRecords. It has
  // no TFEntry, which is why its Entry is not set here.
  root->Parent = root.get();
  dirs_.push_back(std::move(root));
}

void TMCDBurner::Debug(const std::string& message, int level) {
  if (OnDebugMessage) OnDebugMessage(*this, message, level);
}

void TMCDBurner::Refuse(const std::string& sourcePath, TRefusal reason) {
  if (OnRefuse) OnRefuse(*this, sourcePath, reason);
}

TDEntry* TMCDBurner::FindDir(const std::string& imagePath) const {
  TDEntry* folder = Root();
  // An empty path has no parts and answers the root. Unlike ForceDir, this creates nothing on the
  // way.
  for (const std::string& name : PathParts(imagePath, '\\')) {
    folder = SubFolder(*folder, name);
    if (!folder) return nullptr;
  }
  return folder;
}

bool TMCDBurner::HasRoomFor(TLimit limit) {
  const bool folders = limit == TLimit::Folders;
  const int32_t most = folders ? maxDirs_ : maxFiles_;
  // The root counts among the folders: with a limit of 3, dirs_ holds 1 at the start and two more
  // folders fit.
  if (static_cast<int64_t>(folders ? dirs_.size() : files_.size()) < most) return true;
  const std::string counted = folders ? "DIRECTORIES" : "FILES";
  Debug(">>> MAXIMUM " + counted + " CAN BE " + std::to_string(most), 3);
  // Remembers which limit ended the insertion, since callers only see a null or Full.
  limitReached_ = limit;
  return false;
}

TDEntry* TMCDBurner::NewFolder(TDEntry* parent, const std::string& isoName,
                               const std::string& jolietName, uint32_t attributes,
                               const TRecordTime& date) {
  // A folder takes a place in both lists, so both limits are checked before anything is made and a
  // refusal leaves the tree as it was.
  if (!HasRoomFor(TLimit::Folders) || !HasRoomFor(TLimit::Files)) return nullptr;
  auto folder = std::make_unique<TDEntry>();
  auto entry = std::make_unique<TFEntry>();
  folder->IsoName = entry->IsoName = isoName;
  folder->JolietName = entry->JolietName = jolietName;
  folder->Parent = parent;
  // Folder and entry point at each other: the entry is the parent's view of the folder, and
  // LayoutImage copies the folder's extent into it.
  folder->Entry = entry.get();
  entry->Directory = folder.get();
  entry->Attributes = attributes;
  entry->Date = date;
  parent->AddChild(entry.get());
  // The lists own the objects through unique_ptr, so the raw pointers kept in the tree survive
  // when the vectors grow.
  files_.push_back(std::move(entry));
  dirs_.push_back(std::move(folder));
  return dirs_.back().get();
}

TDEntry* TMCDBurner::ForceDir(const std::string& imagePath) {
  TDEntry* folder = Root();
  for (const std::string& name : PathParts(imagePath, '\\')) {
    folder = ForceSubFolder(folder, name);
    if (!folder) return nullptr;
  }
  return folder;
}

TDEntry* TMCDBurner::ForceSubFolder(TDEntry* parent, const std::string& name) {
  if (TDEntry* found = SubFolder(*parent, name)) return found;
  // "." and ".." would clash with the two fixed records that start each folder, so they are never
  // made as folders.
  if (name == "." || name == ".." || FolderRefusal(*parent, name)) return nullptr;
  return NewFolder(parent, ForcedIsoName(name, *parent), name, Platform::kAttrDirectory,
                   RecordTimeNow());
}

TDEntry* TMCDBurner::AddDirEntry(TDEntry* parent, const TSource& source,
                                 const std::string& isoName, const std::string& jolietName) {
  // A folder that is already there keeps its own ISO name, attributes and date.
  if (TDEntry* existing = SubFolder(*parent, jolietName)) return existing;
  return NewFolder(parent, isoName, jolietName, source.info.attributes,
                   RecordTimeOf(source.info.modified));
}

std::optional<TMCDBurner::TRefusal> TMCDBurner::FileRefusal(const TSource& source,
                                                             const TFEntry* existing) const {
  // The order decides which reason is reported. This test has to be first, as size and attributes
  // are only filled in for a source that was found.
  if (!source.info.found) return source.info.special ? TRefusal::SpecialFile : TRefusal::CannotOpen;
  if (JolietUnits(source.name) > kMaxJolietUnits) return TRefusal::NameTooLong;
  // The largest size taken is 4294967295 bytes, the most a 32-bit length can hold.
  if (source.info.size >= kMaxFileSize) return TRefusal::TooLarge;
  if (existing && (existing->Directory || !ReplaceFile)) return TRefusal::NameTaken;
  return std::nullopt;
}

TMCDBurner::TAddResult TMCDBurner::AddFileEntry(TDEntry* folder, const TSource& source) {
  // Compared by device and inode, so the file is recognised under another path, a symlink or a
  // hard link too. It is passed over without a call to Refuse.
  if (LeftOut && source.info.identity == *LeftOut) return TAddResult::Skipped;
  // Only the ISO name of a name without an extension gets a ".": readers
  // give the Joliet name back as it is.
  std::string joliet = source.name;
  TFEntry* existing = folder->FindChild(joliet);
  if (const std::optional<TRefusal> refusal = FileRefusal(source, existing)) {
    Refuse(source.path, *refusal);
    return TAddResult::Skipped;
  }
  // A replaced file keeps its ISO name; asking IsoNameFor again would have its old name in the
  // folder to deal with.
  std::string iso = existing ? existing->IsoName : IsoNameFor(source.name, false, *folder);
  if (OnAddFile && !OnAddFile(*this, source.path, iso, joliet)) return TAddResult::Skipped;
  TFEntry* entry = existing;
  if (!entry) {
    // Replacing needs no new place, so the limit is only tested for a new entry.
    if (!HasRoomFor(TLimit::Files)) return TAddResult::Full;
    files_.push_back(std::make_unique<TFEntry>());
    entry = files_.back().get();
  }
  entry->IsoName = UpperAscii(iso);
  entry->JolietName = joliet;
  entry->IsoSize = entry->JolietSize = source.info.size;
  entry->Attributes = source.info.attributes;
  entry->Date = RecordTimeOf(source.info.modified);
  // Clearing the lowest bit rounds down: 59 becomes 58.
  entry->Date.Second &= ~1;  // two-second resolution, as file dates were kept
  entry->SourcePath = source.path;
  // A replaced entry is already among the children; adding it again would give it two records.
  if (!existing) folder->AddChild(entry);
  return TAddResult::Added;
}

// A folder name of the kept path that the image cannot hold leaves the
// whole source out.
TDEntry* TMCDBurner::KeptDestination(const std::string& localFolder, TDEntry* parent) {
  std::vector<std::string> parts = PathParts(localFolder, '/');
  // From "/home/user/docs/" only "docs" remains, so it is created directly under parent.
  if (KeepLastFolderOnly && parts.size() > 1) parts.erase(parts.begin(), parts.end() - 1);
  TDEntry* folder = parent;
  for (const std::string& localPart : parts) {
    const std::string part = ImageNameOf(localPart);
    // Tested before the folder is forced so that the reason can be reported. Folders already made
    // for earlier parts of the path stay in the image.
    if (const std::optional<TRefusal> refusal = FolderRefusal(*folder, part)) {
      Refuse(localFolder.substr(0, localFolder.find_last_not_of('/') + 1), *refusal);
      return nullptr;
    }
    folder = ForceSubFolder(folder, part);
    if (!folder) return nullptr;
  }
  return folder;
}

int TMCDBurner::InsertDir(TDEntry* parent, const std::string& path, const std::string& mask,
                          uint32_t attributes, bool recursive, bool keepPath, bool archiveOnly) {
  TDEntry* folder = keepPath ? KeptDestination(path, parent) : parent;
  if (!folder) {
    Debug("INVALID DESTINATION PATH", 4);
    return 0;
  }
  const std::string dir = path.empty() || path.back() == '/' ? path : path + "/";
  // The starting folder is the first link of the chain, so a symlink below that leads back to it
  // is noticed.
  walking_ = {Examine(dir).identity};
  const TAddResult result = InsertDirContents(folder, dir, mask.empty() ? "*.*" : mask,
                                              attributes, recursive, archiveOnly);
  walking_.clear();
  // 0 stands for a bad destination or a limit that was reached. A folder that could not be listed
  // has been reported through Refuse and still gives 1.
  return result == TAddResult::Full ? 0 : 1;
}

TMCDBurner::TAddResult TMCDBurner::InsertDirContents(TDEntry* folder, const std::string& path,
                                                     const std::string& mask,
                                                     uint32_t attributes, bool recursive,
                                                     bool archiveOnly) {
  const std::optional<std::vector<std::string>> names = FolderNames(path);
  if (!names) {
    Refuse(path.substr(0, path.find_last_not_of('/') + 1), TRefusal::CannotOpen);
    return TAddResult::Skipped;
  }
  // Folders and files are split first because the mask and archiveOnly apply to files only; a
  // sub-folder without a matching file still enters the image, empty.
  std::vector<TSource> folders, files;
  for (const std::string& name : *names) {
    TSource source{path + name, ImageNameOf(name), Examine(path + name)};
    // What is no file or folder stays among the files, to be named when the
    // mask takes it.
    const bool searched = (source.info.attributes & kSearchedAttributes & ~attributes) == 0;
    if (!searched) continue;
    (source.info.folder ? folders : files).push_back(std::move(source));
  }
  if (recursive) {
    for (const TSource& source : folders) {
      // A linked folder that leads back to a folder of the walk: its contents
      // are in the image already, and the walk would never end.
      if (std::find(walking_.cbegin(), walking_.cend(), source.info.identity) != walking_.cend()) continue;
      std::string joliet = source.name;
      if (const std::optional<TRefusal> refusal = FolderRefusal(*folder, joliet)) {
        Refuse(source.path, *refusal);
        continue;
      }
      const TDEntry* existing = SubFolder(*folder, joliet);
      std::string iso = existing ? existing->IsoName : IsoNameFor(joliet, true, *folder);
      if (OnAddDir && !OnAddDir(*this, source.path, iso, joliet)) continue;
      TDEntry* sub = AddDirEntry(folder, source, iso, joliet);
      // The name was checked above, so null means that a limit was reached, and the whole walk
      // ends.
      if (!sub) return TAddResult::Full;
      walking_.push_back(source.info.identity);
      const TAddResult added = InsertDirContents(sub, source.path + "/", mask, attributes, recursive, archiveOnly);
      // walking_ holds just the chain from the start to the current folder. A folder reached by
      // two separate links is therefore taken twice; only one that contains itself is skipped.
      walking_.pop_back();
      if (added == TAddResult::Full) return TAddResult::Full;
    }
  }
  for (const TSource& source : files) {
    if (!MatchesMask(source.name, mask)) continue;
    if (archiveOnly && !(source.info.attributes & Platform::kAttrArchive)) continue;
    if (AddFileEntry(folder, source) == TAddResult::Full) return TAddResult::Full;
  }
  return TAddResult::Added;
}

int TMCDBurner::InsertFile(const std::string& destPath, const std::string& fileName,
                           bool keepPath) {
  // Without a "/" rfind gives npos, and adding 1 makes it 0: the folder is empty and a kept path
  // leads to the root.
  const std::string localFolder = fileName.substr(0, fileName.rfind('/') + 1);
  // With keepPath destPath is not used. Otherwise the destination must exist already, as FindDir
  // creates none.
  TDEntry* folder = keepPath ? KeptDestination(localFolder, Root()) : FindDir(destPath);
  if (!folder) {
    Debug("INVALID DESTINATION PATH", 4);
    return 0;
  }
  TSource source{fileName, ImageNameOf(LastPathName(fileName)), Examine(fileName)};
  if (source.info.folder) return 255;
  if (AddFileEntry(folder, source) == TAddResult::Full) return 0;
  // 255 marks a folder or a source that cannot be opened, 0 a bad destination or a full image. A
  // file left out for another reason, such as its size, still gives 1.
  return source.info.found || source.info.special ? 1 : 255;
}

// ---- layout ---------------------------------------------------------------

void TMCDBurner::OrderFolders() {
  // Level by level: the children of each folder, in the order the folders
  // got their numbers, sorted by ISO name. Every parent's number is then
  // smaller than its children's.
  pathTableOrder_.assign(1, Root());
  // The list grows while it is walked, so the loop goes by index; insert may move the elements and
  // would invalidate iterators. If the root holds B and A, and A holds C, the numbers are root 1,
  // A 2, B 3, C 4.
  for (size_t i = 0; i < pathTableOrder_.size(); ++i) {
    TDEntry* folder = pathTableOrder_[i];
    folder->Number = static_cast<int32_t>(i + 1);
    std::vector<TDEntry*> children;
    for (const TFEntry* child : folder->Children)
      if (child->Directory) children.push_back(child->Directory);
    std::sort(children.begin(), children.end(),
              [](const TDEntry* a, const TDEntry* b) { return a->IsoName < b->IsoName; });
    pathTableOrder_.insert(pathTableOrder_.end(), children.begin(), children.end());
  }
}

int64_t TMCDBurner::ExtentSize(const TDEntry& folder, bool joliet) const {
  int64_t sectors = 1;
  int64_t used = 2 * kRootRecordLength;  // "." and ".."
  for (const TFEntry* child : folder.Children) {
    const int64_t length = static_cast<int64_t>(RecordLength(ChildIdentifier(*child, joliet).size()));
    // A record may not cross a sector boundary. With records of 100 bytes, 19 fit after the first
    // 68 (1968 in all) and the 20th opens a new sector. FolderRecords must break at the same
    // places, or the sizes and sectors recorded here would not match what it writes.
    if (used + length > kSector) {
      ++sectors;
      used = length;
    } else {
      used += length;
    }
  }
  return sectors * kSector;
}

namespace {

int64_t PathTableSize(const std::vector<TDEntry*>& order, bool joliet) {
  // 8 fixed bytes, a one-byte identifier and its padding byte.
  int64_t size = 10;  // the root's record
  for (size_t i = 1; i < order.size(); ++i) {
    const size_t length = FolderIdentifier(*order[i], joliet).size();
    // Identifiers are padded to even length: one of 5 bytes takes 8 + 6 = 14. PathTable pads in
    // the same way.
    size += 8 + static_cast<int64_t>(length + length % 2);
  }
  return size;
}

}  // namespace

void TMCDBurner::LayoutImage() {
  // Has to come before the path tables are measured, since it fills pathTableOrder_.
  OrderFolders();
  // The primary descriptor is in sector 16 and the Joliet one, if any, in 17; the terminator
  // follows them.
  terminatorSector_ = JolietFileSystem ? 18 : 17;
  isoPathTableSize_ = PathTableSize(pathTableOrder_, false);
  jolietPathTableSize_ = JolietFileSystem ? PathTableSize(pathTableOrder_, true) : 0;
  isoPathTableL_ = terminatorSector_ + 1;
  isoPathTableM_ = isoPathTableL_ + SectorsFor(isoPathTableSize_);
  jolietPathTableL_ = isoPathTableM_ + SectorsFor(isoPathTableSize_);
  jolietPathTableM_ = jolietPathTableL_ + SectorsFor(jolietPathTableSize_);
  // Without Joliet its tables have size 0, so this is simply the sector after the ISO tables. An
  // empty image with Joliet has tables in 19 to 22, ISO folders from 23 and Joliet folders from
  // 24.
  isoDirArea_ = jolietPathTableM_ + SectorsFor(jolietPathTableSize_);

  int64_t isoSectors = 0, jolietSectors = 0;
  for (const auto& folder : dirs_) {
    folder->IsoExtentSize = ExtentSize(*folder, false);
    // Folder sectors count from the start of their area; the area's own sector is added when
    // records are written.
    folder->IsoSector = isoSectors;
    isoSectors += folder->IsoExtentSize / kSector;
  }
  jolietDirArea_ = isoDirArea_ + isoSectors;
  if (JolietFileSystem) {
    for (const auto& folder : dirs_) {
      folder->JolietExtentSize = ExtentSize(*folder, true);
      folder->JolietSector = jolietSectors;
      jolietSectors += folder->JolietExtentSize / kSector;
    }
  }
  // The maximum matches the padding at the end of BuildSystemArea, so file data starts exactly
  // where systemArea_ ends.
  firstFileSector_ = std::max(kMinFileSector, jolietDirArea_ + jolietSectors);

  int64_t dataSectors = 0;
  for (const auto& entry : files_) {
    if (const TDEntry* folder = entry->Directory) {
      entry->IsoSize = folder->IsoExtentSize;
      entry->JolietSize = folder->JolietExtentSize;
      entry->IsoSector = folder->IsoSector;
      entry->JolietSector = folder->JolietSector;
    } else if (entry->IsoSize == 0) {
      // An empty file occupies no sector and does not move the files after it.
      entry->IsoSector = entry->JolietSector = 0;
    } else {
      // Both trees point at the same data, which is stored once. The sector counts from
      // firstFileSector_, and CopyFileData must append the files in this same order.
      entry->IsoSector = entry->JolietSector = dataSectors;
      dataSectors += SectorsFor(entry->IsoSize);
    }
  }
  volumeSpaceSize_ = firstFileSector_ + dataSectors;
}

int64_t TMCDBurner::ImageSize() const {
  return WritePostGap ? std::max(volumeSpaceSize_, kPostGapSectors) : volumeSpaceSize_;
}

std::string TMCDBurner::VolumeDescriptor(bool joliet) const {
  std::string d(kSector, '\0');
  d[0] = joliet ? 2 : 1;
  d.replace(1, 5, "CD001");
  d[6] = 1;
  PutTextField(d, 8, 32, IdSystem, joliet);
  PutTextField(d, 40, 32, IdVolume, joliet);
  PutBothEndian32(d, 80, static_cast<uint32_t>(volumeSpaceSize_));
  // These are the bytes "%/@", one of the sequences that IsJoliet looks for.
  if (joliet) d.replace(88, 3, "\x25\x2F\x40");  // UCS-2 level 1
  PutBothEndian16(d, 120, 1);
  PutBothEndian16(d, 124, 1);
  PutBothEndian16(d, 128, kSector);
  PutBothEndian32(d, 132, static_cast<uint32_t>(joliet ? jolietPathTableSize_ : isoPathTableSize_));
  PutLe32(d, 140, static_cast<uint32_t>(joliet ? jolietPathTableL_ : isoPathTableL_));
  PutBe32(d, 148, static_cast<uint32_t>(joliet ? jolietPathTableM_ : isoPathTableM_));
  const TDEntry& root = *Root();
  const TRecordTime noDate{1900, 0, 0, 0, 0, 0};
  // The root has no parent record to be found through, so its extent stands here; a reader starts
  // from it.
  d.replace(156, kRootRecordLength,
            DirectoryRecord(static_cast<uint32_t>(joliet ? jolietDirArea_ : isoDirArea_),
                            static_cast<uint32_t>(joliet ? root.JolietExtentSize : root.IsoExtentSize),
                            noDate, 2, std::string(1, '\0')));
  PutTextField(d, 190, 128, IdVolumeSet, joliet);
  PutTextField(d, 318, 128, IdPublisher, joliet);
  PutTextField(d, 446, 128, IdPreparer, joliet);
  PutTextField(d, 574, 128, IdApplication, joliet);
  const size_t fileIdWidth = joliet ? 36 : 37;  // Joliet: 18 characters, then a zero byte
  // For Joliet this fills bytes 702 to 737 and leaves 738 zero, ahead of the next field at 739.
  PutTextField(d, 702, fileIdWidth, FileCopyright, joliet);
  PutTextField(d, 739, fileIdWidth, FileAbstract, joliet);
  PutTextField(d, 776, fileIdWidth, FileBibliographic, joliet);
  d.replace(813, 16, DescriptorDateText(DateCreation));
  d.replace(830, 16, DescriptorDateText(DateModification));
  // Sixteen "0" digits with a zero byte behind them mean that no date is given; here for
  // expiration and effective date.
  d.replace(847, 16, std::string(16, '0'));
  d.replace(864, 16, std::string(16, '0'));
  d[881] = 1;
  d.replace(1024, 8, std::string(8, ' '));
  return d;
}

std::string TMCDBurner::PathTable(bool joliet, bool bigEndian) const {
  const int64_t area = joliet ? jolietDirArea_ : isoDirArea_;
  std::string table;
  for (const TDEntry* folder : pathTableOrder_) {
    const bool root = folder == Root();
    const std::string id = root ? std::string(1, '\0') : FolderIdentifier(*folder, joliet);
    const uint32_t extent = static_cast<uint32_t>(area + (joliet ? folder->JolietSector : folder->IsoSector));
    // Parents are named by their number from OrderFolders, and the root names itself. Readers
    // count the records to find a number, so the table must keep the order of pathTableOrder_.
    const uint16_t parent = static_cast<uint16_t>(root ? 1 : folder->Parent->Number);
    std::string record(8, '\0');
    record[0] = static_cast<char>(id.size());
    if (bigEndian) {
      PutBe32(record, 2, extent);
      record[6] = static_cast<char>(parent >> 8);
      record[7] = static_cast<char>(parent & 0xFF);
    } else {
      PutLe32(record, 2, extent);
      record[6] = static_cast<char>(parent & 0xFF);
      record[7] = static_cast<char>(parent >> 8);
    }
    record += id;
    if (id.size() % 2) record += '\0';
    table += record;
  }
  PadToSector(table);
  return table;
}

std::string TMCDBurner::FolderRecords(const TDEntry& folder, bool joliet) const {
  const int64_t area = joliet ? jolietDirArea_ : isoDirArea_;
  const auto extentOf = [&](const TDEntry& d) {
    return static_cast<uint32_t>(area + (joliet ? d.JolietSector : d.IsoSector));
  };
  const auto sizeOf = [&](const TDEntry& d) {
    return static_cast<uint32_t>(joliet ? d.JolietExtentSize : d.IsoExtentSize);
  };
  std::string out;
  const auto append = [&out](const std::string& record) {
    // Pads only when the record would not fit in what is left of the sector; one that ends exactly
    // at the boundary needs no padding. This is the rule ExtentSize counts by.
    if (out.size() % kSector + record.size() > size_t(kSector)) PadToSector(out);
    out += record;
  };
  const TRecordTime now = RecordTimeNow();
  append(DirectoryRecord(extentOf(folder), sizeOf(folder), now, 2, std::string(1, '\0')));
  // The identifiers of "." and ".." are the single bytes 0 and 1, not the dots themselves.
  append(DirectoryRecord(extentOf(*folder.Parent), sizeOf(*folder.Parent), now, 2,
                         std::string(1, '\1')));
  for (const TFEntry* child : folder.Children) {
    const uint8_t hidden = (child->Attributes & Platform::kAttrHidden) ? 1 : 0;
    const std::string id = ChildIdentifier(*child, joliet);
    if (child->Directory) {
      append(DirectoryRecord(extentOf(*child->Directory), sizeOf(*child->Directory), child->Date,
                             2 | hidden, id));
    } else {
      // An empty file gets extent 0 instead of the first file's sector.
      const uint32_t extent = child->IsoSize == 0 ? 0 : static_cast<uint32_t>(firstFileSector_ + child->IsoSector);
      append(DirectoryRecord(extent, static_cast<uint32_t>(child->IsoSize), child->Date,
                             hidden, id));
    }
  }
  PadToSector(out);
  return out;
}

void TMCDBurner::BuildSystemArea() {
  std::string& area = systemArea_;
  // The parts below are appended without naming their sectors, so their order has to be that of
  // LayoutImage: descriptors, terminator, path tables, ISO folders, Joliet folders. Each part is a
  // whole number of sectors, which keeps the next one aligned.
  area.assign(kSystemAreaSectors * kSector, '\0');
  area += VolumeDescriptor(false);
  if (JolietFileSystem) area += VolumeDescriptor(true);
  std::string terminator(kSector, '\0');
  terminator[0] = static_cast<char>(255);
  terminator.replace(1, 5, "CD001");
  terminator[6] = 1;
  area += terminator;
  area += PathTable(false, false) + PathTable(false, true);
  if (JolietFileSystem) area += PathTable(true, false) + PathTable(true, true);
  // Goes through dirs_, not pathTableOrder_, because the folder sectors were given out in that
  // order.
  for (const auto& folder : dirs_) area += FolderRecords(*folder, false);
  if (JolietFileSystem)
    for (const auto& folder : dirs_) area += FolderRecords(*folder, true);
  // 150 sectors are 307200 bytes; a larger area keeps its size.
  area.resize(std::max<size_t>(area.size(), kMinFileSector * kSector), '\0');
}

void TMCDBurner::Prepare() {
  LayoutImage();
  BuildSystemArea();
}

// ---- the image file ---------------------------------------------------------

bool TMCDBurner::CopyFileData(int image, const TFEntry& file) {
  const auto changed = [&file] {
    return EISOWriteError(EISOWriteError::TFailure::ReadSource, file.SourcePath, 0,
                          "the size of " + file.SourcePath + " changed while the image was written");
  };
  FdGuard source(::open(file.SourcePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.fd < 0)
    throw EISOWriteError(EISOWriteError::TFailure::OpenSource, file.SourcePath, errno, "cannot open " + file.SourcePath);
  struct stat st {};
  // Asked of the open descriptor, so it is the size of the very file that is read. It has to equal
  // the one the layout used, since the sectors of all later files depend on it.
  if (::fstat(source.fd, &st) != 0 || st.st_size != file.IsoSize) throw changed();
  if (file.IsoSize == 0) return true;
  if (OnISOWriteFileEvent && !file.SourcePath.empty()) OnISOWriteFileEvent(*this, file.SourcePath);
  std::vector<char> block(kCopyBlockSize);
  for (int64_t remaining = file.IsoSize; remaining > 0;) {
    const int64_t count = std::min(remaining, kCopyBlockSize);
    if (ReadFull(source.fd, block.data(), count) != count) throw changed();
    // Padding is added to each block, so kCopyBlockSize must be a multiple of 2048: otherwise
    // zeros would land in the middle of a file and past the buffer's end. A last piece of 3000
    // bytes is written as 4096.
    const int64_t padded = SectorsFor(count) * kSector;
    std::fill(block.begin() + count, block.begin() + padded, '\0');
    WriteAll(image, block.data(), static_cast<size_t>(padded));
    remaining -= count;
    if (OnISOWriteProgress) OnISOWriteProgress(*this, static_cast<int32_t>(padded / kSector));
    // Ends the copying in WriteImage, which then removes the temporary file and answers 0.
    if (Aborted) return false;
  }
  char extra;
  // Nothing may follow the expected size; one more byte means that the file grew during the copy.
  if (ReadFull(source.fd, &extra, 1) != 0) throw changed();
  return true;
}

int TMCDBurner::WriteImage(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : fileName.substr(0, slash + 1);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) CannotCreate(fileName, ENOTDIR);
  // lstat does not follow a link, so a symlink with no target also counts as a name in use.
  const bool imageIsNew = ::lstat(fileName.c_str(), &st) != 0;
  std::string tempName;
  // All writing goes to a temporary name, so a failure or an abort leaves an existing image as it
  // was.
  FdGuard image(CreateRewriteFileFor(fileName, folder, tempName));
  if (image.fd < 0) CannotCreate(fileName, errno);
  bool complete = false;
  try {
    WriteAll(image.fd, systemArea_.data(), systemArea_.size());
    // all_of goes in list order and stops at the first false, so an abort skips the remaining
    // files. Folders have no data here: their records are part of systemArea_.
    complete = std::all_of(files_.begin(), files_.end(), [&](const auto& entry) {
      return entry->Directory || CopyFileData(image.fd, *entry);
    });
    if (complete) {
      // On the disk before it takes the name: a crash then cannot leave an
      // empty image there.
      if (::fsync(image.fd) != 0) CannotWrite(errno);
      ::fchmod(image.fd, 0666 & ~CurrentUmask());
      // close can still report a write error, so it is checked before the rename. release comes
      // first to keep the guard from closing the descriptor again.
      if (::close(image.release()) != 0) CannotWrite(errno);
      if (Platform::RenameIntoPlace(tempName, fileName, !imageIsNew) != 0) CannotCreate(fileName, errno);
    }
  } catch (...) {
    ::unlink(tempName.c_str());
    // The caller gets the original exception once the partial file is gone; the guard closes the
    // descriptor if it is still open.
    throw;
  }
  if (!complete) {
    ::unlink(tempName.c_str());
    return 0;
  }
  if (OnWriteDone) OnWriteDone(*this, "");
  return 1;
}
