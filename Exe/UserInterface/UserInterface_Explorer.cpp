/*
 * Runs a file-system browser: a list pane that shows a folder, the desktop or the mounted drives,
 * and a places box that follows it and takes typed paths. Show sets CurrentPath, lets PathChosen
 * update the box, then refills Files between BeginListing and EndListing, which reset the Qt model
 * around the change. An empty CurrentPath stands for the drive list; the pane keeps its folder
 * paths with a trailing "/", the box without. Icons and texts are filled in late by FillInfo, when
 * a row is first painted or a sort needs them. The sort direction reaches the comparison through
 * the global SysSortDescending, so it has to be set before each sort.
 */
#include "Exe/UserInterface/UserInterface_Explorer.h"

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/ImageList.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_TreeViewListView.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "Platform/FileSystem.h"
#include "Platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <QStandardPaths>
#include <QFontMetrics>
#include <QStorageInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

// Shared by all lists and read by CompareSystemFiles. SortListing copies the pane's own direction
// into it right before sorting, so panes with different directions do not disturb each other.
bool SysSortDescending = false;

namespace {

constexpr int64_t kKilo = 1024;
constexpr int64_t kMega = 1024 * 1024;
constexpr int64_t kGiga = 1024 * 1024 * 1024;

QString WithoutTrailingSlash(QString Path) {
  // The size test keeps the root "/" from becoming an empty path, which would mean the drive list.
  if (Path.size() > 1 && Path.endsWith(QLatin1Char('/'))) Path.chop(1);
  return Path;
}

// Rounds up for sizes of zero or more: 1025 bytes in units of 1024 give (1025 + 1023) / 1024 = 2,
// and 0 stays 0.
int64_t CeilDiv(int64_t Value, int64_t Unit) { return (Value + Unit - 1) / Unit; }

// "#,##0.00" of a size in gigabytes.
QString GigabyteText(int64_t Size) {
  // Rounding to whole hundredths first lets a carry reach the gigabytes: 1.999 GB becomes 200
  // hundredths and prints as 2.00GB, not 1.100GB.
  const int64_t cents = std::llround(double(Size) / double(kGiga) * 100.0);
  return QStringLiteral("%1.%2GB")
      .arg(FormatThousands(cents / 100))
      .arg(int(cents % 100), 2, 10, QLatin1Char('0'));
}

template <typename T>
int CompareValues(T A, T B) {
  // Compares instead of subtracting, since a 64-bit difference could overflow or lose its sign
  // when cut to int.
  return A < B ? -1 : (A > B ? 1 : 0);
}

// The archive views' order: Korean collation without regard to case, so
// that Korean names come first here as they do in the archive list.
int CompareTexts(const QString& A, const QString& B) { return CompareFolderText(A, B); }

// The test goes by name alone. AddFolderItems leaves out the file system's own dot entries, so the
// row it finds is the one ListCurrent put in.
bool IsParentItem(const TSystemFileInfo& Item) { return Item.Name == QLatin1String(".."); }

// The key alone, in ascending order.
int CompareByKey(TSystemFileInfo& A, TSystemFileInfo& B, int Key) {
  // The items are not const because the type and attribute keys work on texts that may not be
  // filled in yet; sorting by them can therefore load details for the whole folder.
  switch (Key) {
    case kSysSortName: return CompareTexts(A.Name, B.Name);
    case kSysSortSize: return CompareValues(A.Size, B.Size);
    case kSysSortType:
      if (!A.Filled) TSystemFileList::FillInfo(A);
      if (!B.Filled) TSystemFileList::FillInfo(B);
      return CompareTexts(A.Strings.TypeName, B.Strings.TypeName);
    case kSysSortDate: return CompareValues(A.DateTime, B.DateTime);
    case kSysSortAttributes:
      if (!A.Filled) TSystemFileList::FillInfo(A);
      if (!B.Filled) TSystemFileList::FillInfo(B);
      return CompareTexts(A.Strings.AttributesText, B.Strings.AttributesText);
    case kSysSortTotal: return CompareValues(A.TotalSpace, B.TotalSpace);
    case kSysSortFree: return CompareValues(A.FreeSpace, B.FreeSpace);
    default: return 0;
  }
}

// The matching entry of Folder named Name: the exact name first, else the
// first one that differs only in case; empty when there is none.
QString FindFolderEntry(const QString& Folder, const QString& Name) {
  const QDir dir(Folder);
  if (QFileInfo(dir.filePath(Name)).isDir()) return Name;
  const QStringList entries =
      dir.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  // The entries come sorted by name, so the same one is picked each time when several differ only
  // in case.
  for (const QString& entry : entries) {
    if (CompareTexts(entry, Name) == 0) return entry;
  }
  return QString();
}

}  // namespace

// Keeps the rows in groups as they arrive: special folders, drives, folders, then everything else.
// With 1 special folder, 2 folders and 3 files listed, a new folder goes to 1 + 0 + 2 = 3, just
// before the files.
TSystemFileInfo* TSystemFileList::Add(TSystemFileInfo Item) {
  size_t position = items_.size();
  switch (Item.Kind) {
    case kSysKindSpecialFolder: position = size_t(specialFolders_++); break;
    case kSysKindDrive: position = size_t(specialFolders_ + drives_++); break;
    case kSysKindFolder: position = size_t(specialFolders_ + drives_ + folders_++); break;
    default: break;
  }
  // Delete does not lower the group counters, so a computed position can lie past the end; the
  // limit keeps the insert iterator valid.
  position = std::min(position, items_.size());
  // Each item has its own allocation, so the pointer returned stays good while later inserts shift
  // the vector, until Clear or Delete removes the item.
  auto it = items_.insert(items_.begin() + std::ptrdiff_t(position),
                          std::make_unique<TSystemFileInfo>(std::move(Item)));
  return it->get();
}

// Bypasses the grouping and leaves the counters alone. The places box needs this, because its rows
// have to keep the order of the calls.
TSystemFileInfo* TSystemFileList::Append(TSystemFileInfo Item) {
  items_.push_back(std::make_unique<TSystemFileInfo>(std::move(Item)));
  return items_.back().get();
}

// Not counted in any group, so it belongs after the last Add; otherwise the positions Add works
// out would be one too low.
TSystemFileInfo* TSystemFileList::InsertFirst(TSystemFileInfo Item) {
  items_.insert(items_.begin(), std::make_unique<TSystemFileInfo>(std::move(Item)));
  return items_.front().get();
}

void TSystemFileList::Clear() {
  items_.clear();
  // The counters describe the rows and have to go back to zero with them, or the next Add would
  // start at a stale position.
  specialFolders_ = drives_ = folders_ = 0;
}

void TSystemFileList::Delete(int Index) { items_.erase(items_.begin() + Index); }

// Does the slow part of a row, its icon and texts, once. Filled is set at the end for every kind,
// even one that has nothing to add, so callers can test the flag alone.
void TSystemFileList::FillInfo(TSystemFileInfo& Item) {
  TSystemFileInfoString& texts = Item.Strings;
  switch (Item.Kind) {
    case kSysKindDrive:
      Item.IconIndex = GetFileIconIndex(Item.Path, true, false);
      texts.TypeName = GetFileTypeName(Item.Path, false, true);
      texts.TotalText = Item.TotalSpace > 0 ? FormatFileSize(true, Item.TotalSpace) : QString();
      // Tests the total, not the free space: a drive of unknown size shows blanks, while a full
      // one shows 0KB.
      texts.FreeText = Item.TotalSpace > 0 ? FormatFileSize(true, Item.FreeSpace) : QString();
      break;
    case kSysKindSpecialFolder: break;  // its icons came with it
    case kSysKindFolder:
    case kSysKindFile:
      Item.IconIndex = GetFileIconIndex(Item.Path, true, false);
      if (Item.Kind == kSysKindFile) texts.SizeText = FormatFileSize(false, Item.Size);
      // Only a regular file's type is taken from the per-extension cache: a
      // folder or a pipe named "x.zip" is no archive, and what it is must not
      // become the type of every ".zip".
      texts.TypeName = GetFileTypeName(Item.Path, !QFileInfo(Item.Path).isFile(), true);
      texts.DateText = FormatSysDate(Item.DateTime);
      texts.AttributesText = FormatSysAttributes(Item.Attributes);
      break;
    default: break;
  }
  Item.Filled = true;
}

int CompareSystemFiles(TSystemFileInfo& A, TSystemFileInfo& B, int Key) {
  // The ".." row and the grouping by kind are settled before the direction is applied, so a
  // descending sort turns around the rows within a group but never moves ".." from the top or
  // files above folders.
  if (IsParentItem(A)) return IsParentItem(B) ? 0 : -1;
  if (IsParentItem(B)) return 1;
  if (A.Kind != B.Kind) return CompareValues(A.Kind, B.Kind);
  int result = CompareByKey(A, B, Key);
  // Equal keys fall back to the name, and this tie-break is reversed along with the key in a
  // descending sort.
  if (result == 0 && Key != kSysSortName) result = CompareTexts(A.Name, B.Name);
  return SysSortDescending ? -result : result;
}

void TSystemFileList::Sort(int Key) {
  // A key outside the known range leaves the rows in their present order.
  if (items_.size() < 2 || Key < 0 || Key > kSysSortFree) return;
  std::sort(items_.begin(), items_.end(), [Key](const auto& A, const auto& B) {
    return CompareSystemFiles(*A, *B, Key) < 0;
  });
}

QString FormatSysAttributes(int32_t Attributes) { return FormatAttributes(Attributes); }

QString FormatFileSize(bool ShortForm, int64_t Size) {
  // 1,500,000 bytes are 2MB in the short form and 1,465KB in the long one. Rounding up also means
  // that one byte less than a megabyte reads 1,024KB.
  if (ShortForm && Size < kMega) return FormatThousands(CeilDiv(Size, kKilo)) + QStringLiteral("KB");
  if (ShortForm && Size < kGiga) return FormatThousands(CeilDiv(Size, kMega)) + QStringLiteral("MB");
  if (!ShortForm && Size < kGiga) return FormatThousands(CeilDiv(Size, kKilo)) + QStringLiteral("KB");
  return GigabyteText(Size);
}

QString FormatSysDate(TDateTime DateTime) { return FormatItemDate(DateTime); }

QString GetShellDisplayName(const QString& Path) {
  if (Path.isEmpty()) return QString();
  const QString folder = QDir::cleanPath(Path);
  const QStorageInfo storage(folder);
  // QStorageInfo describes the volume that holds the path, so comparing its root tells whether the
  // path is the mount itself. Both sides are cleaned first, since a trailing slash would make them
  // differ.
  if (storage.isValid() && QDir::cleanPath(storage.rootPath()) == folder) {
    const QString volume = storage.displayName();
    if (!volume.isEmpty()) return volume;
  }
  const QString name = QFileInfo(folder).fileName();
  // "/" has no last component and is shown as it is.
  return name.isEmpty() ? folder : name;
}

void GetDiskSpace(const QString& Root, int64_t& Total, int64_t& Free) {
  // Both stay 0 on each early return; FillInfo shows such a drive without sizes.
  Total = Free = 0;
  if (!QFileInfo(Root).isDir()) return;
  const QStorageInfo storage(Root);
  if (!storage.isValid() || !storage.isReady()) return;
  // Qt reports an unknown size as -1, which must not get into the sums and texts.
  Total = std::max<int64_t>(storage.bytesTotal(), 0);
  Free = std::max<int64_t>(storage.bytesFree(), 0);
}

bool IsFileTimeSet(const QDateTime& FileTime) { return FileTime.isValid(); }

TDateTime FileTimeToLocalDateTime(const QDateTime& FileTime) {
  if (!IsFileTimeSet(FileTime)) return 0;
  return QDateTimeToDateTime(FileTime.toLocalTime());
}

// "/home/user/" and "/home/user" both give "/home/", and "/home" gives "/". For "/" nothing is
// left after the chop, so the answer is empty, the path of the drive list.
QString GetParentPath(const QString& Path) {
  QString path = Path;
  if (path.endsWith(QLatin1Char('/'))) path.chop(1);
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  if (path.isEmpty() || slash < 0) return QString();
  return path.left(slash + 1);
}

// Walks down from the root and replaces each component by the spelling found on disk. The result
// ends in "/" when all were found: "/HOME/User" may give "/home/user/", but "/home" if User does
// not exist.
QString GetRealPathCase(const QString& Path) {
  if (!Path.startsWith(QLatin1Char('/'))) return QString();
  QString result = QStringLiteral("/");
  const QStringList components = Path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& component : components) {
    const QString found = FindFolderEntry(result, component);
    if (found.isEmpty()) {
      // If the very first component is missing, the result stays "/" and looks like a success;
      // EnterPath therefore compares the depth as well.
      if (result.size() > 1) result.chop(1);
      break;
    }
    result += found + QLatin1Char('/');
  }
  return result;
}

// Name, icons and path are left as they were when the folder is unknown or missing. Callers pass
// an empty Name and take one that is still empty as "not available".
void GetSpecialFolderInfo(int Folder, QString& Name, int32_t& Icon, QString& Path,
                          int32_t& SelectedIcon) {
  QString path;
  switch (Folder) {
    case kCsidlDesktop: path = GetDesktopPath(); break;
    case kCsidlPersonal:
      path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      break;
    case kCsidlDrives:
      Name = GetMyComputerName();
      Icon = GetFileIconIndex(QStringLiteral("/"), true, false);
      SelectedIcon = GetFileIconIndex(QStringLiteral("/"), true, true);
      // My Computer has no folder of its own; its empty path is what makes Show list the drives.
      Path.clear();
      return;
    default: return;
  }
  if (path.isEmpty() || !QFileInfo(path).isDir()) return;
  Name = GetShellDisplayName(path);
  Icon = GetFileIconIndex(path, true, false);
  SelectedIcon = GetFileIconIndex(path, true, true);
  Path = QDir::cleanPath(path);
}

void FindDesktopItem(QString& Name, int32_t& Icon, int32_t& SelectedIcon, const QString& Path) {
  const QDir desktop(GetDesktopPath());
  const QFileInfoList entries =
      desktop.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& entry : entries) {
    // The match is on exact text, so Path has to come without a trailing slash, as
    // GetSpecialFolderInfo delivers it. Without a match the caller's values stay.
    if (entry.absoluteFilePath() != Path) continue;
    Name = entry.fileName();
    Icon = GetFileIconIndex(Path, true, false);
    SelectedIcon = GetFileIconIndex(Path, true, true);
    return;
  }
}

QString GetDesktopPath() {
  // Worked out once per run. It ends in a slash so that it can be compared directly with the
  // pane's CurrentPath.
  static const QString desktopPath =
      WithSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  return desktopPath;
}

QString GetMyComputerName() { return QStringLiteral("내 컴퓨터"); }

namespace {

// Pseudo and memory file systems hold no files of the user's (the root is
// kept whatever it is mounted from).
bool IsRealFileSystem(const QStorageInfo& Storage) {
  static const QByteArray kSkipped[] = {"proc",  "sysfs",  "tmpfs",    "devtmpfs", "overlay",
                                        "squashfs", "cgroup", "cgroup2", "devpts", "mqueue",
                                        "autofs", "debugfs", "tracefs", "securityfs", "pstore",
                                        "bpf", "fusectl", "configfs", "hugetlbfs", "nsfs",
                                        "binfmt_misc", "efivarfs", "ramfs"};
  const QByteArray type = Storage.fileSystemType();
  if (std::find(std::begin(kSkipped), std::end(kSkipped), type) != std::end(kSkipped)) return false;
  // Mounts below /snap/ are left out by their place, whatever type they report.
  return !Storage.rootPath().startsWith(QStringLiteral("/snap/"));
}

TSystemFileInfo DriveItem(const QStorageInfo& Storage) {
  TSystemFileInfo item;
  item.Kind = kSysKindDrive;
  item.Path = WithSlash(Storage.rootPath());
  // The name is the path with its slash; Show relies on this when it selects the row "/" after
  // leaving the root folder upwards.
  item.Name = item.Path;
  item.DisplayName = GetShellDisplayName(item.Path);
  GetDiskSpace(item.Path, item.TotalSpace, item.FreeSpace);
  return item;
}

// The attributes a local file shows: the archive and system bits are never
// shown for local files.
int32_t ShownAttributes(const std::string& Path) {
  constexpr int32_t kNotShown = faArchive | faSysFile;
  const uint32_t attributes = Platform::AttributesOf(Path);
  // The failure value has to be caught before the mask, or it would be read as attribute bits.
  return attributes == Platform::kInvalidAttributes ? 0 : int32_t(attributes) & ~kNotShown;
}

// Adds an item for an entry of Folder whose name is not UTF-8, from what stat
// says of it by the bytes of its name. It shows the lossy form of its name,
// as the jobs that cannot take such a file name it; nothing when it is gone.
void AddOutOfReachItem(TSystemFileList& Files, const QString& Folder, const QByteArray& RawName) {
  // Joined from the raw bytes, because the decoded name does not turn back into the same bytes and
  // stat would not find the file.
  const QByteArray path = QFile::encodeName(WithSlash(Folder)) + RawName;
  struct stat status {};
  // stat follows links; lstat is the second try, so that a link whose target is missing still gets
  // a row.
  if (::stat(path.constData(), &status) != 0 && ::lstat(path.constData(), &status) != 0) return;
  TSystemFileInfo item;
  item.Name = item.DisplayName = QFile::decodeName(RawName);
  // Built from the lossy name, so it serves for display and selection but does not lead to the
  // file. EnterFolder tests for that before it moves.
  item.Path = WithSlash(Folder) + item.Name;
  item.Kind = S_ISDIR(status.st_mode) ? kSysKindFolder : kSysKindFile;
  item.Size = item.Kind == kSysKindFile ? int64_t(status.st_size) : 0;
  item.DateTime = FileTimeToLocalDateTime(QDateTime::fromSecsSinceEpoch(status.st_mtime));
  item.Attributes = ShownAttributes(path.toStdString());
  Files.Add(std::move(item));
}

}  // namespace

void AddFolderItems(TSystemFileList& Files, const QString& Folder, bool ShowHidden) {
  // QDir::System brings in pipes, devices and broken links, which Qt would otherwise leave out.
  QDir::Filters filters = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
  if (ShowHidden) filters |= QDir::Hidden;
  // Sorting here would be wasted, since SortListing orders the rows after they have been grouped
  // by Add.
  const QFileInfoList entries = QDir(Folder).entryInfoList(filters, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    TSystemFileInfo item;
    item.Name = item.DisplayName = entry.fileName();
    item.Path = WithSlash(Folder) + item.Name;
    item.Kind = entry.isDir() ? kSysKindFolder : kSysKindFile;
    item.Size = item.Kind == kSysKindFile ? entry.size() : 0;
    item.DateTime = FileTimeToLocalDateTime(entry.lastModified());
    item.Attributes = ShownAttributes(item.Path.toStdString());
    Files.Add(std::move(item));
  }
  // Second pass for the names that are not UTF-8. They do not go through the QDir filters, so the
  // rule for hidden files is applied here by the leading dot.
  for (const QByteArray& name : NamesOutOfReach(Folder)) {
    if (ShowHidden || !name.startsWith('.')) AddOutOfReachItem(Files, Folder, name);
  }
}

void AddDriveItems(TSystemFileList& Files) {
  QList<QStorageInfo> mounts = QStorageInfo::mountedVolumes();
  // Puts the root mount first and keeps the system's order among the others.
  std::stable_partition(mounts.begin(), mounts.end(),
                        [](const QStorageInfo& Storage) { return Storage.isRoot(); });
  for (const QStorageInfo& storage : mounts) {
    if (storage.isValid() && storage.isReady() && (storage.isRoot() || IsRealFileSystem(storage))) {
      Files.Add(DriveItem(storage));
    }
  }
}

void TSysFileCarpenter::Show(const QString& Path) {
  // The empty path is passed on as it is: a slash added to it would turn the drive list into the
  // root folder.
  const QString path = Path.isEmpty() ? Path : WithSlash(Path);
  if (path == CurrentPath) return;
  // Coming from the drive list, the row to select is My Computer, which AddPlaces puts on the
  // desktop.
  SelectName = CurrentPath.isEmpty() ? GetMyComputerName() : QString();
  // From "/home/user/" to "/home/" this picks "user". From "/" the parent is empty, which matches
  // a move to the drive list, and the row to select is "/".
  if (GetParentPath(CurrentPath) == path) {
    // Going up selects the folder just left (or, from "/", the root mount).
    SelectName = CurrentPath == QLatin1String("/")
                     ? CurrentPath
                     : QFileInfo(WithoutTrailingSlash(CurrentPath)).fileName();
  }
  CurrentPath = path;
  // Comes after CurrentPath is set, because the list pane's version hands that value to the places
  // box.
  PathChosen();
  Refresh();
}

void TSysFileCarpenter::Refresh() {
  ListCurrent();
  // Called after EndListing, when model, sort mark and selection are in place again.
  if (OnListed) OnListed();
}

void TSysFileCarpenter::ListCurrent() {
  BeginListing();
  Files.Clear();
  const bool isDesktop = CurrentPath == GetDesktopPath();
  if (!CurrentPath.isEmpty() && QFileInfo(CurrentPath).isDir()) {
    AddFolderItems(Files, CurrentPath, ShowHidden);
    if (isDesktop) AddPlaces();
  } else {
    // A folder that has vanished ends up here as well. Clearing the path makes the pane truly be
    // in the drive list, so EndListing picks the right columns.
    CurrentPath.clear();
    AddDriveItems(Files);
  }
  // The desktop is the top of the tree and gets no "..". The drive list does get one, with an
  // empty path; entering it goes to the desktop.
  if (!isDesktop) {
    TSystemFileInfo parent;
    parent.Name = parent.DisplayName = QStringLiteral("..");
    parent.Path = GetParentPath(CurrentPath);
    parent.Kind = kSysKindFolder;
    Files.InsertFirst(std::move(parent));
  }
  SortListing();
  // Row 0 is the fallback when SelectName is empty or not listed; -1 stands for an empty listing
  // and clears the selection.
  SelectedRow = Files.Count() > 0 ? 0 : -1;
  for (int row = 0; !SelectName.isEmpty() && row < Files.Count(); ++row) {
    if (Files.Items(row)->Name == SelectName) {
      SelectedRow = row;
      break;
    }
  }
  EndListing();
}

// My Computer, then My Documents in front of it, at the top of the desktop.
void TSysFileCarpenter::AddPlaces() {
  for (int folder : {int(kCsidlDrives), int(kCsidlPersonal)}) {
    TSystemFileInfo place;
    place.Kind = kSysKindSpecialFolder;
    GetSpecialFolderInfo(folder, place.Name, place.IconIndex, place.Path, place.SelectedIconIndex);
    // A place whose folder does not exist comes back without a name and gets no row.
    if (place.Name.isEmpty()) continue;
    place.DisplayName = place.Name;
    place.Filled = true;
    Files.InsertFirst(std::move(place));
  }
}

void TSysFileCarpenter::GoUpFolder() {
  if (!CanGoUp()) return;
  // The way up runs from a folder over its parents to "/", then to the drive list and from there
  // to the desktop.
  if (CurrentPath.isEmpty()) {
    QString name, desktop;
    int32_t icon = 0, selected = 0;
    GetSpecialFolderInfo(kCsidlDesktop, name, icon, desktop, selected);
    if (!desktop.isEmpty()) Show(desktop);
    return;
  }
  const QString parent = GetParentPath(CurrentPath);
  // When the parent is empty or gone, the drive list is shown.
  Show(!parent.isEmpty() && QFileInfo(parent).isDir() ? parent : QString());
}

void TSysFileCarpenter::EnterFolder(const QString& Name) {
  if (Name.isEmpty()) return;
  if (Name == QLatin1String("..")) return GoUpFolder();
  for (int row = 0; row < Files.Count(); ++row) {
    if (Files.Items(row)->Name != Name) continue;
    // A folder whose name is not UTF-8 is listed but cannot be reached by
    // its lossy path: the listing stays rather than falling back to the
    // mounts.
    const QString& path = Files.Items(row)->Path;
    // An empty path is My Computer and leads to the drive list. The path refers into Files, which
    // the listing clears; this works because Show makes its own copy first.
    if (path.isEmpty() || QFileInfo(path).isDir()) Show(path);
    return;
  }
  // A name without a row, such as a hidden folder, can still be entered when it exists below the
  // current folder.
  const QString folder = CurrentPath + Name;
  if (QFileInfo(folder).isDir()) Show(folder);
}

void TSysFileCarpenter::SetShowHidden(bool Value) {
  if (Value == ShowHidden) return;
  ShowHidden = Value;
  // With "?" as the path there is no listing yet to redo; the new setting is simply used by the
  // next Show.
  if (CurrentPath != QLatin1String("?")) Refresh();
}

void TSysFileCarpenter::SortByColumn(int Key) {
  // The same column again turns the order around; another column starts ascending.
  SortDescending = Key == SortColumn ? !SortDescending : false;
  SortColumn = Key;
  SortListing();
}

void TSysFileCarpenter::SortListing() {
  SysSortDescending = SortDescending;
  Files.Sort(SortColumn);
}

// ---------------------------------------------------------------------------
// The pane's list

namespace {

// SubItemText returns its texts by position, so these columns and its arrays have to keep the same
// order, the name column not counted. The captions are also part of the settings keys for the
// widths.
const std::vector<TExplorerColumn> kFolderColumns = {
    {u"이름", 150, kSysSortName, false},      {u"크기", 100, kSysSortSize, true},
    {u"종류", 150, kSysSortType, false},      {u"수정된 날짜", 135, kSysSortDate, false},
    {u"특성", 50, kSysSortAttributes, false},
};
const std::vector<TExplorerColumn> kDriveColumns = {
    {u"이름", 150, kSysSortName, false},
    {u"종류", 150, kSysSortType, false},
    {u"전체 크기", 120, kSysSortTotal, true},
    {u"사용 가능한 공간", 120, kSysSortFree, true},
};

const QString kExplorerSection = QStringLiteral("Explorer");

// The texts after the caption, in column order, by the item's kind.
QString SubItemText(const TSystemFileInfo& Item, int SubItem) {
  const TSystemFileInfoString& texts = Item.Strings;
  switch (Item.Kind) {
    case kSysKindDrive: {
      const QString drive[] = {texts.TypeName, texts.TotalText, texts.FreeText};
      // The folder layout asks for indices up to 3, while a drive has texts only for 0 to 2.
      return SubItem < 3 ? drive[SubItem] : QString();
    }
    case kSysKindFolder: {
      const QString folder[] = {QString(), texts.TypeName, texts.DateText, texts.AttributesText};
      return folder[SubItem];
    }
    default: {
      const QString file[] = {texts.SizeText, texts.TypeName, texts.DateText, texts.AttributesText};
      return file[SubItem];
    }
  }
}

}  // namespace

int StoredExplorerColumnWidth(const TExplorerColumn& Column, int DefaultWidth) {
  // The key is made from the caption, so both layouts share one stored width for the captions they
  // have in common, and a changed caption starts again from the default.
  return OpenSettings()->ReadInteger(kExplorerSection, QStringLiteral("Columns-") + QString::fromUtf16(Column.Caption),
                                     DefaultWidth);
}

int DefaultExplorerColumnWidth(const TExplorerColumn& Column, const QWidget& View) {
  // Only the date column is measured; the others keep the width from the table.
  if (Column.Key != kSysSortDate) return Column.Width;
  // The longest date a row shows has two-digit months, days and hours; it is
  // measured in the view's font and in the dialog font the view is given.
  const QString longest = FormatSysDate(ComposeDateTime(QDate(2000, 12, 28), QTime(12, 59)));
  QFont dialogFont = View.font();
  ApplyUIFont(dialogFont);
  const int text = std::max(View.fontMetrics().horizontalAdvance(longest),
                            QFontMetrics(dialogFont).horizontalAdvance(longest));
  return std::max(Column.Width, text + 2 * kListCellTextMargin);
}

void SaveExplorerColumnWidth(const TExplorerColumn& Column, int Width) {
  OpenSettings()->WriteInteger(kExplorerSection, QStringLiteral("Columns-") + QString::fromUtf16(Column.Caption),
                               Width);
}

// Keeps a reference to the pane's list and copies nothing, so changes to the rows have to be
// announced by a reset or by Refresh. It starts in the folder layout.
TSystemFileModel::TSystemFileModel(TSystemFileList& Files, QObject* parent)
    : QAbstractTableModel(parent), files_(Files), columns_(&kFolderColumns) {}

int TSystemFileModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : files_.Count(); }

int TSystemFileModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_->size());
}

bool TSystemFileModel::DriveColumns() const { return columns_ == &kDriveColumns; }

QVariant TSystemFileModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= files_.Count()) return {};
  TSystemFileInfo& item = *files_.Items(index.row());
  // Only rows the view really asks for are filled in, so opening a large folder does not load the
  // icons of all its files.
  if (!item.Filled) TSystemFileList::FillInfo(item);
  const bool caption = index.column() == 0;
  switch (role) {
    case Qt::DisplayRole: return caption ? item.DisplayName : SubItemText(item, index.column() - 1);
    case Qt::DecorationRole: return caption ? QVariant(SystemIconAt(item.IconIndex)) : QVariant();
    case Qt::TextAlignmentRole:
      return int(((*columns_)[size_t(index.column())].RightAligned ? Qt::AlignRight : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    // Marks with 1 the rows that are not ordinary entries: those without a path, such as My
    // Computer, and ".." at the top.
    case RowDataRole: return item.Path.isEmpty() || (index.row() == 0 && IsParentItem(item)) ? 1 : 0;
    default: return {};
  }
}

QVariant TSystemFileModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_->size())) return {};
  const TExplorerColumn& column = (*columns_)[size_t(section)];
  if (role == Qt::DisplayRole) return QString::fromUtf16(column.Caption);
  if (role == Qt::TextAlignmentRole) return int((column.RightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

void TSystemFileModel::SetDriveLayout(bool DriveLayout) {
  // Changes the number of columns from 5 to 4 or back without telling the view, so it belongs
  // between BeginReset and EndReset.
  columns_ = DriveLayout ? &kDriveColumns : &kFolderColumns;
}

void TSystemFileModel::Refresh() {
  // An empty list has no first and last index to name.
  if (files_.Count() > 0) emit dataChanged(index(0, 0), index(files_.Count() - 1, columnCount() - 1));
}

TSysFileCarpenterWithListView::TSysFileCarpenterWithListView(QTreeView* View)
    : ListView(View), Model(new TSystemFileModel(Files, this)), Timer(new QTimer(this)) {
  OpenWithDesktop = [](const QString& Path) { ShellOpen(Path); };
  ListView->setRootIsDecorated(false);
  ListView->setItemsExpandable(false);
  ListView->setUniformRowHeights(true);
  ListView->setAllColumnsShowFocus(true);
  ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The selection model and the header's sections used below come into being with the model, so
  // the connections and the column widths have to follow this call.
  ListView->setModel(Model);
  ListView->header()->setSectionsClickable(true);
  ListView->header()->setSortIndicatorShown(false);
  ListView->installEventFilter(this);
  Timer->setSingleShot(true);
  Timer->setInterval(kSelectionDelayMs);
  connect(Timer, &QTimer::timeout, this, [this] {
    if (OnSelectionChange) OnSelectionChange();
  });
  // Each change starts the single-shot timer anew, so a run of quick changes ends in one
  // OnSelectionChange after the selection has rested.
  connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, Timer, qOverload<>(&QTimer::start));
  connect(ListView->header(), &QHeaderView::sectionClicked, this, &TSysFileCarpenterWithListView::HeaderClick);
  connect(ListView, &QAbstractItemView::doubleClicked, this, [this] { OpenSelectedItem(); });
  ApplyColumnWidths();
}

TSysFileCarpenterWithListView::~TSysFileCarpenterWithListView() {
  SaveColumnWidths();
  // The model is a child of this object and goes with it, so the view has to let go of it first. A
  // view that was given another model is left alone.
  if (ListView && ListView->model() == Model) ListView->setModel(nullptr);
}

void TSysFileCarpenterWithListView::SaveColumnWidths() {
  const std::vector<TExplorerColumn>& columns = Model->Columns();
  for (size_t i = 0; i < columns.size(); ++i) SaveExplorerColumnWidth(columns[i], ListView->columnWidth(int(i)));
}

void TSysFileCarpenterWithListView::ApplyColumnWidths() {
  const std::vector<TExplorerColumn>& columns = Model->Columns();
  for (size_t i = 0; i < columns.size(); ++i)
    ListView->setColumnWidth(int(i),
                             StoredExplorerColumnWidth(columns[i], DefaultExplorerColumnWidth(columns[i], *ListView)));
}

void TSysFileCarpenterWithListView::AttachDriveCombo(TSysDriveCarpenterWithWideComboBox* Combo) {
  DriveCombo = Combo;
  if (DriveCombo) DriveCombo->Show(CurrentPath);
}

void TSysFileCarpenterWithListView::Relist() {
  QStringList selected;
  // Remembered as paths, because row numbers mean nothing after the listing has been rebuilt.
  GetSelectedPaths(selected, false);
  Refresh();
  SelectPaths(selected);
}

// The rows of these paths become the selection, the first of them the
// current row; with none of them listed the selection stays as it is.
void TSysFileCarpenterWithListView::SelectPaths(const QStringList& Paths) {
  bool first = true;
  for (int row = 0; row < Files.Count(); ++row) {
    if (!Paths.contains(Files.Items(row)->Path)) continue;
    // The first match clears the old selection through SelectRow, and the following ones are added
    // to it.
    if (first)
      SelectRow(row);
    else
      ListView->selectionModel()->select(Model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    first = false;
  }
}

void TSysFileCarpenterWithListView::PathChosen() {
  if (DriveCombo) DriveCombo->Show(CurrentPath);
}

void TSysFileCarpenterWithListView::BeginListing() {
  Listing = true;
  // The layout is known once the listing has decided between a folder and
  // the mounts; the model is reset around the whole listing.
  Model->BeginReset();
}

void TSysFileCarpenterWithListView::EndListing() {
  const bool driveLayout = CurrentPath.isEmpty();
  const bool layoutChanges = driveLayout != Model->DriveColumns();
  // Saved while the model still has the old columns, since SaveColumnWidths goes by the model's
  // present layout.
  if (layoutChanges) SaveColumnWidths();
  Model->SetDriveLayout(driveLayout);
  Model->EndReset();
  // The header has the new columns only after the reset has ended.
  if (layoutChanges) ApplyColumnWidths();
  MarkSortColumn();
  // The reset drops the selection, so the row chosen by ListCurrent is selected only now.
  SelectRow(SelectedRow);
  ListView->viewport()->update();
  Listing = false;
}

void TSysFileCarpenterWithListView::SelectRow(int Row) {
  QItemSelectionModel* selection = ListView->selectionModel();
  if (Row < 0 || Row >= Files.Count()) {
    selection->clear();
    return;
  }
  const QModelIndex index = Model->index(Row, 0);
  selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ListView->scrollTo(index);
}

QList<int> TSysFileCarpenterWithListView::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex& index : ListView->selectionModel()->selectedRows()) rows << index.row();
  // selectedRows() promises no order, and callers take the first row as the topmost one.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The ".." row is never drawn as selected: it stays in the selection as the
// first row of a fresh listing and is taken in by Shift+click and select-all,
// but the rows a command acts on are the ones the user sees selected.
QList<int> TSysFileCarpenterWithListView::ItemRows() const {
  QList<int> rows = SelectedRows();
  rows.removeIf([this](int Row) { return IsParentItem(*Files.Items(Row)); });
  return rows;
}

bool TSysFileCarpenterWithListView::OpenSelectedItem() {
  const QList<int> items = ItemRows();
  // With ".." as the only selected row ItemRows is empty, and the plain selection lets Enter on
  // ".." still go up. Of several rows only the topmost is opened.
  const QList<int> rows = items.isEmpty() ? SelectedRows() : items;
  if (rows.isEmpty()) return false;
  const TSystemFileInfo& item = *Files.Items(rows.first());
  if (item.Kind != kSysKindFile) {
    // The copy is needed: item lives in Files, which EnterFolder clears by listing the new folder.
    EnterFolder(QString(item.Name));
    return true;
  }
  // A pipe, socket or device is left alone: reading one to see what it
  // holds could wait forever.
  const QString path = item.Path;
  if (!OnOpenFile || !QFileInfo(path).isFile()) return false;
  bool handled = false;
  OnOpenFile(this, path, handled);
  // The handler sets handled to keep the file to itself; otherwise the desktop opens it.
  if (!handled && OpenWithDesktop) OpenWithDesktop(path);
  return true;
}

QString TSysFileCarpenterWithListView::GetSelectedPath() const {
  const QList<int> rows = ItemRows();
  return rows.isEmpty() ? QString() : Files.Items(rows.first())->Path;
}

void TSysFileCarpenterWithListView::GetSelectedPaths(QStringList& List, bool FilesOnly) const {
  for (int row : ItemRows()) {
    const TSystemFileInfo& item = *Files.Items(row);
    // My Computer has no path and is left out even when all kinds are wanted.
    if (item.Path.isEmpty() || (FilesOnly && item.Kind != kSysKindFile)) continue;
    List << item.Path;
  }
}

int32_t TSysFileCarpenterWithListView::GetItemAttributes(int Row) const {
  return Row >= 0 && Row < Files.Count() ? Files.Items(Row)->Attributes : 0;
}

void TSysFileCarpenterWithListView::HeaderClick(int Section) {
  const std::vector<TExplorerColumn>& columns = Model->Columns();
  if (Section < 0 || Section >= int(columns.size())) return;
  // The items chosen stay chosen wherever the order puts them.
  QStringList selected;
  GetSelectedPaths(selected, false);
  SortByColumn(columns[size_t(Section)].Key);
  // The rows have changed places under the same row numbers, so the selection now sits on the
  // wrong items until SelectPaths puts it back by path.
  emit Model->layoutChanged();
  Model->Refresh();
  MarkSortColumn();
  SelectPaths(selected);
}

// The header marks the column of the order's key, when the layout has one.
void TSysFileCarpenterWithListView::MarkSortColumn() {
  const std::vector<TExplorerColumn>& columns = Model->Columns();
  const auto column = std::find_if(columns.begin(), columns.end(),
                                   [this](const TExplorerColumn& Column) { return Column.Key == SortColumn; });
  QHeaderView* header = ListView->header();
  // The drive layout has no size column, for instance; sorted by size, it shows no mark.
  header->setSortIndicatorShown(column != columns.end());
  if (column != columns.end())
    header->setSortIndicator(int(column - columns.begin()), SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool TSysFileCarpenterWithListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ListView || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Left:
      GoUpFolder();
      // The key is passed on to the view even after the move up, whereas the opening keys below
      // stop here when something was opened.
      return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
      return OpenSelectedItem();
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// The places box

namespace {

// The path of the listed mount that holds Folder: the longest one above it.
QString ListedMountOf(const TSystemFileList& Drives, const QString& Folder) {
  const QString folder = WithSlash(Folder);
  QString mount;
  for (int i = 0; i < Drives.Count(); ++i) {
    const QString& path = Drives.Items(i)->Path;
    // With mounts "/" and "/home/", the folder "/home/user/" matches both and gets "/home/". The
    // slash at the end of each path keeps "/home2/" from matching "/home/".
    if (folder.startsWith(path) && path.size() > mount.size()) mount = path;
  }
  return mount;
}

// Says that a path typed into a places box leads nowhere; Enter on an empty
// box says nothing.
void ReportPathNotFound(const QString& Typed) {
  if (!Typed.isEmpty()) ShowInformation(QStringLiteral("<%1> 경로를 찾을 수 없습니다.").arg(Typed));
}

}  // namespace

TSysDriveCarpenterWithWideComboBox::TSysDriveCarpenterWithWideComboBox(TWideComboBoxEx* Box)
    : Combo(Box), imageList_(CreateSmallSystemImageList()),
      images_(std::make_shared<TSystemImageSource>(*imageList_)) {
  Combo->SetImages(images_);
  Combo->setMaxVisibleItems(100);
  Combo->AcceptTypedText();
  // The box holds the focus for its field and hands it the keys itself,
  // past the field's filters: the keys are watched on both.
  Combo->installEventFilter(this);
  Combo->lineEdit()->installEventFilter(this);
  // activated comes only from a choice by the user, so the setCurrentIndex in Show does not start
  // a navigation.
  connect(Combo, qOverload<int>(&QComboBox::activated), this, &TSysDriveCarpenterWithWideComboBox::ChooseItem);
}

// Enter in the box opens the path typed there; the key goes no further, so a
// dialog's default button does not take it.
bool TSysDriveCarpenterWithWideComboBox::eventFilter(QObject* watched, QEvent* event) {
  const bool box = watched == Combo || watched == Combo->lineEdit();
  if (!box || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  EnterPath(Combo->lineEdit()->text());
  return true;
}

TSysDriveCarpenterWithWideComboBox::~TSysDriveCarpenterWithWideComboBox() = default;

void TSysDriveCarpenterWithWideComboBox::BeginUpdate() {
  // Calls may nest: only the outermost pair switches painting off and on, so each BeginUpdate
  // needs its EndUpdate.
  if (updateDepth_++ == 0) Combo->setUpdatesEnabled(false);
}

void TSysDriveCarpenterWithWideComboBox::EndUpdate() {
  if (--updateDepth_ == 0) Combo->setUpdatesEnabled(true);
}

void TSysDriveCarpenterWithWideComboBox::Show(const QString& Path) {
  if (Path == QLatin1String("?")) return;
  BeginUpdate();
  const QFileInfo info(Path);
  FileName.clear();
  QString text;
  if (!Path.isEmpty() && info.isFile()) {
    // For a file the box remembers its folder and its name separately, but looks for the row of
    // the full file path.
    CurrentPath = info.absolutePath();
    FileName = info.fileName();
    text = info.absoluteFilePath();
  } else {
    CurrentPath = !Path.isEmpty() && info.isDir() ? WithoutTrailingSlash(Path) : QString();
    text = CurrentPath;
  }
  int found = -1;
  // Items and the box's rows share their indices. The rows are rebuilt only when the path has none
  // yet, so moving between listed places keeps the box as it is.
  for (int i = 0; i < Items.Count() && found < 0; ++i) {
    if (WithoutTrailingSlash(Items.Items(i)->Path) == text) found = i;
  }
  if (found < 0) found = BuildComboItems(text);
  Combo->setCurrentIndex(found);
  EndUpdate();
}

// The only place that adds rows, always one to the box and one to Items, which keeps their indices
// equal.
void TSysDriveCarpenterWithWideComboBox::AddEntry(TSystemFileInfo Item, int32_t Icon, int Indent) {
  Combo->AddItem(Item.DisplayName, Icon, Icon, -1, Indent);
  Item.Filled = true;
  Items.Append(std::move(Item));
}

int TSysDriveCarpenterWithWideComboBox::BuildComboItems(const QString& Path) {
  Combo->clear();
  Items.Clear();
  for (int place : {int(kCsidlDesktop), int(kCsidlPersonal), int(kCsidlDrives)}) {
    TSystemFileInfo item;
    item.Kind = kSysKindSpecialFolder;
    GetSpecialFolderInfo(place, item.Name, item.IconIndex, item.Path, item.SelectedIconIndex);
    if (item.Name.isEmpty()) continue;
    // When the documents folder lies directly on the desktop, it takes the name and icons it has
    // there.
    if (place == kCsidlPersonal) FindDesktopItem(item.Name, item.IconIndex, item.SelectedIconIndex, item.Path);
    item.DisplayName = item.Name;
    const int32_t icon = item.IconIndex;
    AddEntry(std::move(item), icon, place == kCsidlDesktop ? 0 : 1);
  }
  const QFileInfo info(Path);
  const bool isFile = !Path.isEmpty() && info.isFile();
  const QString folder = Path.isEmpty() ? QString() : isFile ? info.absolutePath() : WithoutTrailingSlash(Path);
  int answer = -1;
  TSystemFileList drives;
  AddDriveItems(drives);
  const QString folderMount = folder.isEmpty() ? QString() : ListedMountOf(drives, folder);
  for (int i = 0; i < drives.Count(); ++i) {
    TSystemFileInfo drive = *drives.Items(i);
    const int32_t icon = GetFileIconIndex(drive.Path, true, false);
    // Tested before the next line moves drive away and with it the path.
    const bool holdsFolder = drive.Path == folderMount;
    AddEntry(std::move(drive), icon, 2);
    if (!holdsFolder) continue;
    // The folder goes in right below its mount, and a file below the folder. For
    // "/home/user/a.zip" on the mount "/home/" the rows are "/home/", "/home/user" and
    // "/home/user/a.zip" at indents 2, 3 and 4, and the answer is the last of them.
    TSystemFileInfo entry;
    entry.Kind = kSysKindFolder;
    entry.Name = entry.DisplayName = entry.Path = folder;
    AddEntry(std::move(entry), GetFileIconIndex(folder, true, true), 3);
    answer = Combo->count() - 1;
    if (!isFile) continue;
    TSystemFileInfo file;
    file.Kind = kSysKindFile;
    file.Name = file.DisplayName = file.Path = info.absoluteFilePath();
    // Worked out before the call, since the order in which arguments are evaluated is open and
    // file.Path might already have been moved out.
    const int32_t fileIcon = GetFileIconIndex(file.Path, true, false);
    AddEntry(std::move(file), fileIcon, 4);
    answer = Combo->count() - 1;
  }
  return answer;
}

void TSysDriveCarpenterWithWideComboBox::ChooseItem(int Index) {
  if (Index < 0 || Index >= Items.Count()) return;
  const TSystemFileInfo& item = *Items.Items(Index);
  // A copy, because going there may rebuild the box and clear Items.
  const QString path = item.Path;
  if (item.Kind == kSysKindFile) {
    if (OnOpenFile) OnOpenFile(this, path);
    return;
  }
  if (FileView) GoTo(path);
}

QString TSysDriveCarpenterWithWideComboBox::TypedPath(const QString& Text) const {
  QString path = Text.trimmed();
  if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) return Platform::HomeFolderPath() + path.mid(1);
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  // A relative path counts from the folder the pane shows, or from the box's own without a pane.
  // In "/home/user", "../x" becomes "/home/x"; in the drive list there is no folder to start from
  // and the answer is empty.
  const QString folder = FileView ? FileView->CurrentPath : CurrentPath;
  return folder.isEmpty() ? QString() : QDir::cleanPath(WithSlash(folder) + path);
}

// Returns true only when it went to the typed folder. A typed file gives false, although it may
// have been opened or its folder shown.
bool TSysDriveCarpenterWithWideComboBox::EnterPath(const QString& Text) {
  const QString path = TypedPath(Text);
  const QFileInfo info(path);
  if (!path.isEmpty() && info.isFile()) {
    // A file that some lister accepts is opened; for other files the pane goes to the folder that
    // holds them.
    if (FindListerClass(path) && OnOpenFile)
      OnOpenFile(this, info.absoluteFilePath());
    else
      GoTo(info.absolutePath());
    return false;
  }
  // A folder typed in another letter case is found as the file system
  // spells it.
  const QString real = GetRealPathCase(path);
  const auto depth = [](const QString& Path) { return Path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size(); };
  // A missing slash at the end means the search stopped halfway. The depth catches "/nosuch", for
  // which the result is "/": 0 components against 1.
  if (!real.endsWith(QLatin1Char('/')) || depth(real) != depth(path) || !QFileInfo(real).isDir()) {
    // Nowhere to go: the box shows the place it showed before, and the user
    // learns why nothing else happened.
    Combo->setEditText(Combo->itemText(Combo->currentIndex()));
    ReportPathNotFound(Text.trimmed());
    return false;
  }
  GoTo(real);
  return true;
}

void TSysDriveCarpenterWithWideComboBox::GoTo(const QString& Folder) {
  if (FileView) {
    // The pane leads and updates its attached box through PathChosen; only without a pane does the
    // box show the folder by itself.
    FileView->Show(Folder);
    FileView->ListView->setFocus();
  } else {
    Show(Folder);
  }
  if (OnNavigated) OnNavigated();
}
