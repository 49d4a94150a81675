#include "Exe/UserInterface/UserInterface_Explorer.h"

#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>

bool SysSortDescending = false;

namespace {

constexpr int64_t kKilo = 1024;
constexpr int64_t kMega = 1024 * 1024;
constexpr int64_t kGiga = 1024 * 1024 * 1024;

QString WithSlash(QString Path) {
  if (!Path.endsWith(QLatin1Char('/'))) Path += QLatin1Char('/');
  return Path;
}

QString WithoutTrailingSlash(QString Path) {
  if (Path.size() > 1 && Path.endsWith(QLatin1Char('/'))) Path.chop(1);
  return Path;
}

int64_t CeilDiv(int64_t Value, int64_t Unit) { return (Value + Unit - 1) / Unit; }

// "#,##0.00" of a size in gigabytes.
QString GigabyteText(int64_t Size) {
  const int64_t cents = std::llround(double(Size) / double(kGiga) * 100.0);
  return QStringLiteral("%1.%2GB")
      .arg(FormatThousands(cents / 100))
      .arg(int(cents % 100), 2, 10, QLatin1Char('0'));
}

template <typename T>
int CompareValues(T A, T B) {
  return A < B ? -1 : (A > B ? 1 : 0);
}

int CompareTexts(const QString& A, const QString& B) {
  return QString::compare(A, B, Qt::CaseInsensitive);
}

bool IsParentItem(const TSystemFileInfo& Item) { return Item.Name == QLatin1String(".."); }

// The key alone, in ascending order.
int CompareByKey(TSystemFileInfo& A, TSystemFileInfo& B, int Key) {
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
  for (const QString& entry : entries) {
    if (CompareTexts(entry, Name) == 0) return entry;
  }
  return QString();
}

}  // namespace

TSystemFileInfo* TSystemFileList::Add(TSystemFileInfo Item) {
  size_t position = items_.size();
  switch (Item.Kind) {
    case kSysKindSpecialFolder: position = size_t(specialFolders_++); break;
    case kSysKindDrive: position = size_t(specialFolders_ + drives_++); break;
    case kSysKindFolder: position = size_t(specialFolders_ + drives_ + folders_++); break;
    default: break;
  }
  position = std::min(position, items_.size());
  auto it = items_.insert(items_.begin() + std::ptrdiff_t(position),
                          std::make_unique<TSystemFileInfo>(std::move(Item)));
  return it->get();
}

TSystemFileInfo* TSystemFileList::Append(TSystemFileInfo Item) {
  items_.push_back(std::make_unique<TSystemFileInfo>(std::move(Item)));
  return items_.back().get();
}

TSystemFileInfo* TSystemFileList::InsertFirst(TSystemFileInfo Item) {
  items_.insert(items_.begin(), std::make_unique<TSystemFileInfo>(std::move(Item)));
  return items_.front().get();
}

void TSystemFileList::Clear() {
  items_.clear();
  specialFolders_ = drives_ = folders_ = 0;
}

void TSystemFileList::Delete(int Index) { items_.erase(items_.begin() + Index); }

void TSystemFileList::FillInfo(TSystemFileInfo& Item) {
  TSystemFileInfoString& texts = Item.Strings;
  switch (Item.Kind) {
    case kSysKindDrive:
      Item.IconIndex = GetFileIconIndex(Item.Path, true, false);
      texts.TypeName = GetFileTypeName(Item.Path, false, true);
      texts.TotalText = Item.TotalSpace > 0 ? FormatFileSize(true, Item.TotalSpace) : QString();
      texts.FreeText = Item.TotalSpace > 0 ? FormatFileSize(true, Item.FreeSpace) : QString();
      break;
    case kSysKindSpecialFolder: break;  // its icons came with it
    case kSysKindFolder:
    case kSysKindFile:
      Item.IconIndex = GetFileIconIndex(Item.Path, true, false);
      if (Item.Kind == kSysKindFile) texts.SizeText = FormatFileSize(false, Item.Size);
      // A folder's type is never taken from the per-extension cache: a
      // folder named "x.zip" is still a folder.
      texts.TypeName = GetFileTypeName(Item.Path, Item.Kind == kSysKindFolder, true);
      texts.DateText = FormatSysDate(Item.DateTime);
      texts.AttributesText = FormatSysAttributes(Item.Attributes);
      break;
    default: break;
  }
  Item.Filled = true;
}

int CompareSystemFiles(TSystemFileInfo& A, TSystemFileInfo& B, int Key) {
  if (IsParentItem(A)) return IsParentItem(B) ? 0 : -1;
  if (IsParentItem(B)) return 1;
  if (A.Kind != B.Kind) return CompareValues(A.Kind, B.Kind);
  int result = CompareByKey(A, B, Key);
  if (result == 0 && Key != kSysSortName) result = CompareTexts(A.Name, B.Name);
  return SysSortDescending ? -result : result;
}

void TSystemFileList::Sort(int Key) {
  if (items_.size() < 2 || Key < 0 || Key > kSysSortFree) return;
  std::sort(items_.begin(), items_.end(), [Key](const auto& A, const auto& B) {
    return CompareSystemFiles(*A, *B, Key) < 0;
  });
}

QString FormatSysAttributes(int32_t Attributes) { return FormatAttributes(Attributes); }

QString FormatFileSize(bool ShortForm, int64_t Size) {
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
  if (storage.isValid() && QDir::cleanPath(storage.rootPath()) == folder) {
    const QString volume = storage.displayName();
    if (!volume.isEmpty()) return volume;
  }
  const QString name = QFileInfo(folder).fileName();
  return name.isEmpty() ? folder : name;
}

void GetDiskSpace(const QString& Root, int64_t& Total, int64_t& Free) {
  Total = Free = 0;
  if (!QFileInfo(Root).isDir()) return;
  const QStorageInfo storage(Root);
  if (!storage.isValid() || !storage.isReady()) return;
  Total = std::max<int64_t>(storage.bytesTotal(), 0);
  Free = std::max<int64_t>(storage.bytesFree(), 0);
}

bool IsFileTimeSet(const QDateTime& FileTime) { return FileTime.isValid(); }

TDateTime FileTimeToLocalDateTime(const QDateTime& FileTime) {
  if (!IsFileTimeSet(FileTime)) return 0;
  return QDateTimeToDateTime(FileTime.toLocalTime());
}

QString GetParentPath(const QString& Path) {
  QString path = Path;
  if (path.endsWith(QLatin1Char('/'))) path.chop(1);
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  if (path.isEmpty() || slash < 0) return QString();
  return path.left(slash + 1);
}

QString GetRealPathCase(const QString& Path) {
  if (!Path.startsWith(QLatin1Char('/'))) return QString();
  QString result = QStringLiteral("/");
  const QStringList components = Path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& component : components) {
    const QString found = FindFolderEntry(result, component);
    if (found.isEmpty()) {
      if (result.size() > 1) result.chop(1);
      break;
    }
    result += found + QLatin1Char('/');
  }
  return result;
}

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
    if (entry.absoluteFilePath() != Path) continue;
    Name = entry.fileName();
    Icon = GetFileIconIndex(Path, true, false);
    SelectedIcon = GetFileIconIndex(Path, true, true);
    return;
  }
}

QString GetDesktopPath() {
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
  return !Storage.rootPath().startsWith(QStringLiteral("/snap/"));
}

TSystemFileInfo DriveItem(const QStorageInfo& Storage) {
  TSystemFileInfo item;
  item.Kind = kSysKindDrive;
  item.Path = WithSlash(Storage.rootPath());
  item.Name = item.Path;
  item.DisplayName = GetShellDisplayName(item.Path);
  GetDiskSpace(item.Path, item.TotalSpace, item.FreeSpace);
  return item;
}

}  // namespace

void AddFolderItems(TSystemFileList& Files, const QString& Folder, bool ShowHidden) {
  constexpr int32_t kNotShown = faArchive | faSysFile;
  QDir::Filters filters = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
  if (ShowHidden) filters |= QDir::Hidden;
  const QFileInfoList entries = QDir(Folder).entryInfoList(filters, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    TSystemFileInfo item;
    item.Name = item.DisplayName = entry.fileName();
    item.Path = WithSlash(Folder) + item.Name;
    item.Kind = entry.isDir() ? kSysKindFolder : kSysKindFile;
    item.Size = item.Kind == kSysKindFile ? entry.size() : 0;
    item.DateTime = FileTimeToLocalDateTime(entry.lastModified());
    const uint32_t attributes = Platform::AttributesOf(item.Path.toStdString());
    item.Attributes = attributes == Platform::kInvalidAttributes ? 0 : int32_t(attributes) & ~kNotShown;
    Files.Add(std::move(item));
  }
}

void AddDriveItems(TSystemFileList& Files) {
  QList<QStorageInfo> mounts = QStorageInfo::mountedVolumes();
  std::stable_partition(mounts.begin(), mounts.end(),
                        [](const QStorageInfo& Storage) { return Storage.isRoot(); });
  for (const QStorageInfo& storage : mounts) {
    if (storage.isValid() && storage.isReady() && (storage.isRoot() || IsRealFileSystem(storage))) {
      Files.Add(DriveItem(storage));
    }
  }
}

void TSysFileCarpenter::Show(const QString& Path) {
  const QString path = Path.isEmpty() ? Path : WithSlash(Path);
  if (path == CurrentPath) return;
  SelectName = CurrentPath.isEmpty() ? GetMyComputerName() : QString();
  if (GetParentPath(CurrentPath) == path) {
    // Going up selects the folder just left (or, from "/", the root mount).
    SelectName = CurrentPath == QLatin1String("/")
                     ? CurrentPath
                     : QFileInfo(WithoutTrailingSlash(CurrentPath)).fileName();
  }
  CurrentPath = path;
  Refresh();
}

void TSysFileCarpenter::Refresh() {
  ListCurrent();
  if (OnListed) OnListed();
}

void TSysFileCarpenter::ListCurrent() {
  SortDescending = true;
  Files.Clear();
  const bool isDesktop = CurrentPath == GetDesktopPath();
  if (!CurrentPath.isEmpty() && QFileInfo(CurrentPath).isDir()) {
    AddFolderItems(Files, CurrentPath, ShowHidden);
    if (isDesktop) AddPlaces();
  } else {
    CurrentPath.clear();
    AddDriveItems(Files);
  }
  if (!isDesktop) {
    TSystemFileInfo parent;
    parent.Name = parent.DisplayName = QStringLiteral("..");
    parent.Path = GetParentPath(CurrentPath);
    parent.Kind = kSysKindFolder;
    Files.InsertFirst(std::move(parent));
  }
  SelectedRow = Files.Count() > 0 ? 0 : -1;
  for (int row = 0; !SelectName.isEmpty() && row < Files.Count(); ++row) {
    if (Files.Items(row)->Name == SelectName) {
      SelectedRow = row;
      break;
    }
  }
}

// My Computer, then My Documents in front of it, at the top of the desktop.
void TSysFileCarpenter::AddPlaces() {
  for (int folder : {int(kCsidlDrives), int(kCsidlPersonal)}) {
    TSystemFileInfo place;
    place.Kind = kSysKindSpecialFolder;
    GetSpecialFolderInfo(folder, place.Name, place.IconIndex, place.Path, place.SelectedIconIndex);
    if (place.Name.isEmpty()) continue;
    place.DisplayName = place.Name;
    place.Filled = true;
    Files.InsertFirst(std::move(place));
  }
}

void TSysFileCarpenter::GoUpFolder() {
  if (!CanGoUp()) return;
  if (CurrentPath.isEmpty()) {
    QString name, desktop;
    int32_t icon = 0, selected = 0;
    GetSpecialFolderInfo(kCsidlDesktop, name, icon, desktop, selected);
    if (!desktop.isEmpty()) Show(desktop);
    return;
  }
  const QString parent = GetParentPath(CurrentPath);
  Show(!parent.isEmpty() && QFileInfo(parent).isDir() ? parent : QString());
}

void TSysFileCarpenter::EnterFolder(const QString& Name) {
  if (Name.isEmpty()) return;
  if (Name == QLatin1String("..")) return GoUpFolder();
  for (int row = 0; row < Files.Count(); ++row) {
    if (Files.Items(row)->Name == Name) return Show(Files.Items(row)->Path);
  }
  const QString folder = CurrentPath + Name;
  if (QFileInfo(folder).isDir()) Show(folder);
}

void TSysFileCarpenter::SetShowHidden(bool Value) {
  if (Value == ShowHidden) return;
  ShowHidden = Value;
  if (CurrentPath != QLatin1String("?")) Refresh();
}

void TSysFileCarpenter::SortByColumn(int Key) {
  SortDescending = Key == SortColumn ? !SortDescending : false;
  SysSortDescending = SortDescending;
  SortColumn = Key;
  Files.Sort(Key);
}
