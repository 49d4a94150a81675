/*
 * Turns file patterns or a root folder with masks into groups of one folder and its masks, then
 * walks the groups one at a time. Scan resets the totals and runs ScanFolder for each group; that
 * reads a folder's names, passes each entry to Offer and descends depth first. Offer applies the
 * attribute filters and then the masks, and an accepted entry goes to FileCallback or into Files.
 * The cancel flag is shared by all levels and tested before each entry. Folder strings must end
 * with "/", because names are appended to them directly.
 */
#include "Exe/Archive/Engine/dozFileScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Platform/FileSystem.h"

namespace {

// Attribute bit that each filter member stands for.
struct TAttributePair {
  TdozFileAttribute Member;
  uint32_t Bit;
};
constexpr TAttributePair kAttributePairs[] = {
    {fsEncrypted, 0x4000}, {fsArchive, 0x20},  {fsDirectory, 0x10},      {fsReadOnly, 0x01},
    {fsHidden, 0x02},      {fsSysFile, 0x04},  {fsCompressed, 0x800},    {fsReparsePoints, 0x400},
};
constexpr uint32_t kNotContentIndexed = 0x2000;
constexpr uint32_t kNormal = 0x80;

// One shared bit is enough: attributes 0x21 (read-only and archive) match a set that holds just
// fsReadOnly.
bool AnyPairMatches(uint32_t attributes, const TdozFileAttributes& set) {
  return std::any_of(std::begin(kAttributePairs), std::end(kAttributePairs), [&](const TAttributePair& pair) {
    return set.Contains(pair.Member) && (attributes & pair.Bit) != 0;
  });
}

// Both an absent mask and "*.*" mean all names here, so a name without a dot, such as "Makefile",
// is taken too.
std::string CompiledMaskText(const std::string& mask) {
  return (mask.empty() || mask == "*.*") ? "*" : mask;
}

std::string TrimLeadingBlanks(const std::string& text) {
  const size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

// ---------------------------------------------------------------------------

bool ReadFindData(const std::string& path, TFindData& found) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  // A link stands for what it names (a folder, a file and its size and
  // date), keeping the link bit that the scan looks at; a dangling one
  // stands for itself.
  struct stat named = info;
  // A failed stat leaves its buffer unspecified, so the link's own data is put back for a dangling
  // link.
  if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &named) != 0) named = info;
  found.Name = ExtractName(Platform::WithoutTrailingSlashes(path));
  found.Attributes = Platform::AttributesOf(path, named) | (S_ISLNK(info.st_mode) ? uint32_t{Platform::kAttrSymlink} : 0u);
  // Folders, devices and dangling links count as 0 bytes, which keeps them from inflating the
  // totals.
  found.Size = S_ISREG(named.st_mode) ? static_cast<int64_t>(named.st_size) : 0;
  found.DosDateTime = FileTimeToDosTime(named.st_mtime);
  found.ModifyTime = static_cast<int64_t>(named.st_mtime);
  found.Special = Platform::IsSpecialFileMode(named.st_mode);
  found.Device = static_cast<uint64_t>(named.st_dev);
  found.Inode = static_cast<uint64_t>(named.st_ino);
  return true;
}

// ---------------------------------------------------------------------------

void TFilesList::Add(const TFileObject& item) {
  if (FSortKey == soUnsort) {
    FItems.push_back(item);
    return;
  }
  // The binary search relies on FItems already being in Less order, which SetSortKey establishes.
  // An item whose key equals others goes in front of them.
  const auto at = std::lower_bound(FItems.begin(), FItems.end(), item,
                                   [this](const TFileObject& a, const TFileObject& b) { return Less(a, b); });
  FItems.insert(at, item);
}

// Re-sorts what is already listed, keeping the order of equal items. Going back to soUnsort leaves
// the present order as it is; the order of finding is not restored.
void TFilesList::SetSortKey(TdozSortOptions key) {
  if (key == FSortKey) return;
  FSortKey = key;
  if (key != soUnsort)
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const TFileObject& a, const TFileObject& b) { return Less(a, b); });
}

bool TFilesList::Less(const TFileObject& a, const TFileObject& b) const {
  // CaseSensitive is read at each comparison, and changing it does not re-sort. Set it before
  // items are added, or Add would search a list ordered by another rule.
  const auto text = [this](const std::string& x, const std::string& y) {
    return (CaseSensitive ? CompareStrCase(x, y) : CompareStrNoCase(x, y)) < 0;
  };
  switch (FSortKey) {
    case soByName: return text(a.FileName, b.FileName);
    case soByType: return text(ExtractExt(a.FileName), ExtractExt(b.FileName));
    case soBySize: return static_cast<int32_t>(a.SizeLow) < static_cast<int32_t>(b.SizeLow);
    case soByTime: return static_cast<int32_t>(a.DosDateTime) < static_cast<int32_t>(b.DosDateTime);
    case soByPath: return text(a.Folder, b.Folder);
    case soUnsort: break;
  }
  return false;
}

// ---------------------------------------------------------------------------

TdozFileScan::TdozFileScan() : CancelFlag(&FCancel) {}

// Clearing MaskText is what makes the patterns count: Scan looks at FFileSpec just when MaskText
// is empty, and MaskText starts as "*".
void TdozFileScan::SetFileSpec(const std::vector<std::string>& patterns) {
  FFileSpec = patterns;
  MaskText.clear();
}

void TdozFileScan::SetSorted(TdozSortOptions key) {
  const bool changed = key != Files.SortKey();
  Files.SetSortKey(key);
  // OnFinished is raised here without a new scan, so its handler must cope with being told again
  // of the same totals in a new order.
  if (changed && Files.Count() > 0 && OnFinished) OnFinished(*this, FilesCount, FilesSize);
}

// Passes on any one matching bit. An entry with the not-content-indexed bit passes whatever the
// set holds, and fsZeroAttr stands for both 0 and the lone "normal" bit. Offer still applies
// AttributesRejected afterwards.
bool TdozFileScan::AttributesAccepted(uint32_t attributes, const TdozFileAttributes& accept) {
  if ((attributes & kNotContentIndexed) != 0) return true;
  if (accept.Contains(fsZeroAttr) && (attributes == 0 || attributes == kNormal)) return true;
  return AnyPairMatches(attributes, accept);
}

bool TdozFileScan::AttributesRejected(uint32_t attributes, const TdozFileAttributes& reject) {
  return AnyPairMatches(attributes, reject);
}

// File patterns sharing a folder form one group whose masks are merged: a
// mask that another already covers is dropped, a wider one replaces the
// narrower.
std::vector<TdozFileScan::Group> TdozFileScan::GroupSpecifications() {
  std::vector<std::string> patterns;
  for (const std::string& pattern : FFileSpec)
    if (!IsBlank(pattern)) patterns.push_back(pattern);
  // A pattern without a folder falls back on RootDir, then on the current folder.
  const auto folderOf = [this](const std::string& pattern) {
    std::string folder = ExtractPath(pattern);
    if (folder.empty()) folder = RootDir;
    if (folder.empty()) folder = AppendSlash(GetCurrentDir());
    return folder;
  };
  std::vector<Group> groups;
  for (const std::string& pattern : patterns) {
    const std::string folder = folderOf(pattern);
    const std::string mask = CompiledMaskText(ExtractName(pattern));
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.Folder == folder; });
    if (group == groups.end()) {
      groups.push_back({folder, {mask}});
      continue;
    }
    std::vector<std::string>& masks = group->Masks;
    if (std::any_of(masks.begin(), masks.end(), [&](const std::string& m) { return MatchesMask(mask, m); }))
      continue;
    // With "*.txt" listed, a new "*" takes its place. Just the first narrower mask is replaced;
    // others may stay, which does no harm since Offer accepts a name on its first match.
    const auto narrower = std::find_if(masks.begin(), masks.end(),
                                       [&](const std::string& m) { return MatchesMask(m, mask); });
    if (narrower != masks.end())
      *narrower = mask;
    else
      masks.push_back(mask);
  }
  return groups;
}

void TdozFileScan::Scan() {
  Files.Clear();
  FilesCount = 0;
  FilesSize = 0;
  *CancelFlag = false;
  // The destructor raises OnFinished on every way out: a normal end, a cancel, no groups or an
  // exception. A destructor is noexcept, so a handler that throws would end the program.
  struct Finisher {
    TdozFileScan& scan;
    ~Finisher() {
      if (scan.OnFinished) scan.OnFinished(scan, scan.FilesCount, scan.FilesSize);
    }
  } finisher{*this};

  std::vector<Group> groups;
  if (MaskText.empty()) {
    groups = GroupSpecifications();
  } else if (!RootDir.empty() && DirectoryExists(RootDir)) {
    Group group{AppendSlash(RootDir), {}};
    std::string rest = MaskText;
    while (!rest.empty()) {
      std::string mask;
      SplitFirst(rest, ",", mask);
      // "*.txt, *.doc" gives two masks, the blank after the comma being dropped. A piece of spaces
      // alone becomes "*".
      group.Masks.push_back(CompiledMaskText(TrimLeadingBlanks(mask)));
    }
    groups.push_back(group);
  }
  for (const Group& group : groups) {
    if (Cancelled()) break;
    std::vector<TInternalMask> masks;
    for (const std::string& mask : group.Masks) masks.emplace_back(mask);
    // RootDir is overwritten for each group, which is why all groups are formed before this loop:
    // patterns without a folder must resolve against the caller's RootDir.
    RootDir = group.Folder;
    if (OnRootDirChange) OnRootDirChange(*this, RootDir);
    ScanFolder(group.Folder, masks);
  }
}

// Any error other than a missing path or a non-folder counts as refused, so running out of file
// handles is reported like a lack of rights.
bool IsListingRefused(int error) { return error != ENOENT && error != ENOTDIR; }

void TdozFileScan::ScanFolder(const std::string& folder, const std::vector<TInternalMask>& masks) {
  if (RecurseDirs && OnRecurseDir) OnRecurseDir(*this, folder);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // errno is read straight after opendir, before a handler can change it.
    if (IsListingRefused(errno) && OnUnreadableDir) OnUnreadableDir(*this, folder);
    return;
  }
  // Names are gathered and the folder closed before any is processed, so deep recursion holds no
  // chain of open handles and callbacks cannot disturb the listing.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    if (Cancelled()) break;
    TFindData found;
    // An entry that vanished since the listing is passed over silently.
    if (ReadFindData(folder + name, found)) {
      Offer(folder, found, masks);
      // A folder is entered depth first right after it was offered; hidden
      // folders (dot names) only when asked, symlinked folders never.
      const bool hidden = (found.Attributes & 0x02) != 0;
      const bool link = (found.Attributes & 0x400) != 0;
      // The result of Offer plays no part: a folder that is not stored or is filtered out is still
      // searched. Leaving links out keeps a link to a parent folder from causing endless
      // recursion.
      if (found.IsFolder() && RecurseDirs && !link && (!hidden || IncludeHiddenDirs))
        ScanFolder(folder + name + "/", masks);
    }
    PumpMessages();
  }
}

void TdozFileScan::Offer(const std::string& folder, const TFindData& found, const std::vector<TInternalMask>& masks) {
  TdozFileAttributes accept = Attributes;
  // The directory bit is added to a copy, so the caller's Attributes stay as set.
  if (StoreFolders) accept.Include(fsDirectory);
  if (found.IsFolder()) {
    const bool hidden = (found.Attributes & 0x02) != 0;
    if (!StoreFolders || (hidden && !IncludeHiddenDirs)) return;
  }
  // Rejection wins: with the default sets, attributes 0x420 pass on the archive bit and are then
  // refused for the reparse bit.
  if (!AttributesAccepted(found.Attributes, accept) || AttributesRejected(found.Attributes, AttributesEx)) return;
  if (found.IsFolder()) {
    TFindData folderData = found;
    // A folder is handed over under its own full path, not its parent's. It skips the masks, is
    // not counted in FilesCount, and the callback's answer is ignored.
    const std::string path = folder + found.Name + "/";
    if (!UpdateList) return;
    if (FileCallback) {
      FileCallback(path, HeaderList, folderData);
    } else {
      Files.Add({"", path, 0, 0, found.Attributes, found.DosDateTime});
    }
    return;
  }
  if (std::none_of(masks.begin(), masks.end(), [&](const TInternalMask& m) { return m.Matches(found.Name); }))
    return;
  // With UpdateList off, files are counted but not delivered. The list splits the size in two: 5
  // GiB gives SizeLow 0x40000000 and SizeHigh 1.
  if (UpdateList) {
    bool taken = true;
    if (FileCallback)
      taken = FileCallback(folder, HeaderList, found);
    else
      Files.Add({found.Name, folder, static_cast<uint32_t>(found.Size), static_cast<uint32_t>(found.Size >> 32),
                 found.Attributes, found.DosDateTime});
    // A file the callback declines is left out of the count, the total and OnScanFile.
    if (!taken) return;
  }
  ++FilesCount;
  FilesSize += found.Size;
  if (UpdateList && OnScanFile) OnScanFile(*this, found.Name, FilesCount, FilesSize);
}
