// The model under the file-system pane: one record per drive, place, folder
// or file with its display texts made on demand, the list that keeps them in
// kind order and sorts them, and the routines that format sizes, dates and
// attributes and ask the system for names, icons, places and disk space.
// Local paths use "/"; a folder path given to these routines may end in "/".
#pragma once

#include "Exe/Archive/MFDateTime.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct TSystemFileInfoString {
  QString TypeName;
  QString SizeText;
  QString FreeText;
  QString TotalText;
  QString DateText;
  QString AttributesText;
};

// Item kinds, in the order a listing shows them.
enum TSystemFileKind : uint8_t {
  kSysKindDrive = 0,
  kSysKindSpecialFolder = 1,
  kSysKindFolder = 2,  // also ".."
  kSysKindFile = 3,
};

struct TSystemFileInfo {
  QString Name;         // sort tie-break and selection key; ".." for the parent item
  QString Path;         // full path; a drive's mount folder; empty for My Computer
  QString DisplayName;  // the caption shown
  int32_t IconIndex = 0;
  int32_t SelectedIconIndex = 0;
  int64_t Size = 0;
  int64_t FreeSpace = 0;
  int64_t TotalSpace = 0;
  TDateTime DateTime = 0;  // last write time, local
  int32_t Attributes = 0;
  uint8_t Kind = kSysKindFile;
  bool Filled = false;
  TSystemFileInfoString Strings;
};

// Sort keys of TSystemFileList::Sort.
enum TSysSortKey : int {
  kSysSortName = 0,
  kSysSortSize = 1,
  kSysSortType = 2,
  kSysSortDate = 3,
  kSysSortAttributes = 4,
  kSysSortTotal = 5,
  kSysSortFree = 6,
};

// One direction for every list of the process: the panes share it.
extern bool SysSortDescending;

class TSystemFileList {
 public:
  // Keeps the order special folders, drives, folders, files; each group in
  // the order its items arrived.
  TSystemFileInfo* Add(TSystemFileInfo Item);
  // At the end / at the front, outside the kind order.
  TSystemFileInfo* Append(TSystemFileInfo Item);
  TSystemFileInfo* InsertFirst(TSystemFileInfo Item);
  void Clear();
  void Delete(int Index);
  int Count() const { return int(items_.size()); }
  TSystemFileInfo* Items(int Index) const { return items_[size_t(Index)].get(); }
  void Fill(int Index) { FillInfo(*Items(Index)); }
  static void FillInfo(TSystemFileInfo& Item);
  // ".." first, then the kinds in order whatever the direction, then the key
  // (ties by name) in SysSortDescending's direction. Keys above 6 do nothing.
  void Sort(int Key);

 private:
  std::vector<std::unique_ptr<TSystemFileInfo>> items_;
  int specialFolders_ = 0;
  int drives_ = 0;
  int folders_ = 0;
};

// The comparison Sort uses: below zero when A goes before B. Fills the items
// when the key compares texts that filling makes.
int CompareSystemFiles(TSystemFileInfo& A, TSystemFileInfo& B, int Key);

QString FormatSysAttributes(int32_t Attributes);
// Sizes in "KB", "MB" (short form only) or "GB" with no blank before the unit:
// 0 gives 0KB, 1,048,576 gives 1MB short and 1,024KB long, 5,000,000,000 4.66GB.
QString FormatFileSize(bool ShortForm, int64_t Size);
// "yyyy-mm-dd 오전|오후 h:nn"; empty for 0.
QString FormatSysDate(TDateTime DateTime);

// The name the pane shows for a path: a mount's volume name, else the last
// component; empty for an empty path.
QString GetShellDisplayName(const QString& Path);
// Total and free bytes of the file system mounted at Root; 0 and 0 when Root
// is not an existing folder.
void GetDiskSpace(const QString& Root, int64_t& Total, int64_t& Free);
// A file time read from the file system is set when it is valid.
bool IsFileTimeSet(const QDateTime& FileTime);
// The local date-time of a file time; 0 when it is not set.
TDateTime FileTimeToLocalDateTime(const QDateTime& FileTime);
// The folder above Path with its trailing "/" ("/a/b/" and "/a/b" give "/a/");
// empty for "/" and anything shorter.
QString GetParentPath(const QString& Path);
// A typed folder path spelt as the file system spells it, component by
// component (an exact match first, else the first match without case), ending
// in "/". Where a component is missing the result stops before it, without
// its trailing "/". Empty for a path that is not absolute.
QString GetRealPathCase(const QString& Path);

// Places the pane offers in place of the system's special folders.
enum TSpecialFolder : int {
  kCsidlDesktop = 0x0000,
  kCsidlPersonal = 0x0005,  // My Documents
  kCsidlDrives = 0x0011,    // My Computer: the mounts, no path
};
// Name, icon, selected icon and path of a place; nothing changes for a place
// the system does not have.
void GetSpecialFolderInfo(int Folder, QString& Name, int32_t& Icon, QString& Path,
                          int32_t& SelectedIcon);
// The first item of the desktop folder whose path equals Path gives its name
// and icons; nothing changes when none does.
void FindDesktopItem(QString& Name, int32_t& Icon, int32_t& SelectedIcon, const QString& Path);
// The desktop folder with a trailing "/", asked once for the process.
QString GetDesktopPath();
// The name of the place that lists the mounts, kept for the process.
QString GetMyComputerName();

// Adds an item for every entry of Folder (without "." and ".."), hidden ones
// only when ShowHidden; a name that is not UTF-8 is shown in the lossy form a
// QString gives it. The archive and system bits are never shown for local
// files, so they are left out of the attributes.
void AddFolderItems(TSystemFileList& Files, const QString& Folder, bool ShowHidden);
// Adds a drive item for every mounted real file system, "/" first, named by
// its volume name or its mount folder, with its total and free space.
void AddDriveItems(TSystemFileList& Files);

// The browsing state of the file-system pane: the folder listed (ending in
// "/"; empty while the mounts are listed; "?" before the first listing), its
// items, and the row a listing selects (the folder just left when going up).
class TSysFileCarpenter {
 public:
  virtual ~TSysFileCarpenter() = default;
  QString CurrentPath = QStringLiteral("?");
  TSystemFileList Files;
  QString SelectName;  // Name of the row to select after the next listing; empty: the first row
  int SelectedRow = -1;
  bool ShowHidden = true;
  // The order of every listing: the key of the last header click (the
  // name at first) and its direction (upwards at first).
  bool SortDescending = false;
  int SortColumn = kSysSortName;
  std::function<void()> OnListed;

  // Lists Path (a folder, or "" for the mounts); nothing when it is listed.
  void Show(const QString& Path);
  void Refresh();
  // Folder -> its parent -> the mounts -> the desktop; nothing on the desktop.
  void GoUpFolder();
  bool CanGoUp() const { return CurrentPath != GetDesktopPath(); }
  // ".." goes up; another name shows that item's path when it leads to a
  // folder, or the subfolder of that name.
  void EnterFolder(const QString& Name);
  void SetShowHidden(bool Value);
  // A header click: the same key again turns the direction, another key
  // sorts upwards; every list of the process follows the direction, and
  // later listings keep the order.
  void SortByColumn(int Key);

 protected:
  // Around every listing, for a view bound to the items.
  virtual void BeginListing() {}
  virtual void EndListing() {}
  // The folder to list was chosen (before it is listed).
  virtual void PathChosen() {}

 private:
  void ListCurrent();
  void SortListing();
  void AddPlaces();
};

// ---------------------------------------------------------------------------
// The pane's list and places box

class QTimer;
class QTreeView;
class QWidget;
class TSysDriveCarpenterWithWideComboBox;
class TWideComboBoxEx;

// One column of the pane's list: caption, default width, sort key, alignment.
struct TExplorerColumn {
  const char16_t* Caption;
  int Width;
  int Key;
  bool RightAligned;
};

// The rows of a listing, virtual: an item's texts are made when its row is
// first drawn. The columns are those of a folder or of the mounts.
class TSystemFileModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  TSystemFileModel(TSystemFileList& Files, QObject* parent);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const std::vector<TExplorerColumn>& Columns() const { return *columns_; }
  bool DriveColumns() const;
  // Between these two the items and the layout may change in any way.
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  // The columns of the mounts or of a folder; only between the two above.
  void SetDriveLayout(bool DriveLayout);
  // Every row asks for its texts again (after a sort).
  void Refresh();

 private:
  TSystemFileList& files_;
  const std::vector<TExplorerColumn>* columns_;
};

// Column widths of the pane live in section "Explorer" as "Columns-<caption>".
int StoredExplorerColumnWidth(const TExplorerColumn& Column, int DefaultWidth);
// The width a column starts with: the table's, or for the dates what their
// longest text needs in View's font and in the dialog font when that is more.
int DefaultExplorerColumnWidth(const TExplorerColumn& Column, const QWidget& View);
void SaveExplorerColumnWidth(const TExplorerColumn& Column, int Width);

// The pane's list bound to the browsing state: Enter, a double click or the
// right arrow opens the selected row (a folder is entered, a file raises
// OnOpenFile and otherwise goes to the desktop's opener), Backspace and the
// left arrow go up, a header click sorts by its column.
class TSysFileCarpenterWithListView : public QObject, public TSysFileCarpenter {
  Q_OBJECT
 public:
  static constexpr int kSelectionDelayMs = 100;

  explicit TSysFileCarpenterWithListView(QTreeView* View);
  ~TSysFileCarpenterWithListView() override;

  QTreeView* ListView;
  TSystemFileModel* Model;
  TSysDriveCarpenterWithWideComboBox* DriveCombo = nullptr;
  bool Listing = false;
  QTimer* Timer;
  // A file is to be opened; a handler that opens it sets Handled.
  std::function<void(TSysFileCarpenterWithListView* Sender, const QString& Path, bool& Handled)> OnOpenFile;
  std::function<void()> OnSelectionChange;
  // Opens a file nobody handled with the desktop's default program.
  std::function<void(const QString& Path)> OpenWithDesktop;

  void AttachDriveCombo(TSysDriveCarpenterWithWideComboBox* Combo);
  // Lists the folder shown again, for files made or removed in it meanwhile;
  // the rows selected stay selected while they are there.
  void Relist();
  // True when it acted on the selected row: the first one drawn as selected,
  // else the ".." row alone.
  bool OpenSelectedItem();
  // The paths of the selected rows other than "..", which stands for the
  // folder above and is never a selected file or folder.
  QString GetSelectedPath() const;
  void GetSelectedPaths(QStringList& List, bool FilesOnly) const;
  int32_t GetItemAttributes(int Row) const;
  // A header click on the column at that position.
  void HeaderClick(int Section);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void BeginListing() override;
  void EndListing() override;
  void PathChosen() override;

 private:
  void SaveColumnWidths();
  void ApplyColumnWidths();
  void MarkSortColumn();
  void SelectRow(int Row);
  void SelectPaths(const QStringList& Paths);
  QList<int> SelectedRows() const;
  // The selected rows without the ".." row.
  QList<int> ItemRows() const;
};

// The places box: the desktop, My Documents, My Computer and the mounts, with
// the folder shown (and the file, when a file was shown) under its mount.
class TSysDriveCarpenterWithWideComboBox : public QObject {
  Q_OBJECT
 public:
  explicit TSysDriveCarpenterWithWideComboBox(TWideComboBoxEx* Box);
  ~TSysDriveCarpenterWithWideComboBox() override;

  QString CurrentPath;  // the folder shown; empty when none
  TWideComboBoxEx* Combo;
  TSystemFileList Items;  // one per entry, in the same order
  TSysFileCarpenterWithListView* FileView = nullptr;
  QString FileName;  // the file's name when a file was shown
  std::function<void()> OnNavigated;
  std::function<void(TSysDriveCarpenterWithWideComboBox* Sender, const QString& Path)> OnOpenFile;

  void Show(const QString& Path);
  void Refresh() { Show(CurrentPath); }
  // Fills the entries for Path and answers the index of Path's own entry
  // (-1 when there is none).
  int BuildComboItems(const QString& Path);
  void BeginUpdate();
  void EndUpdate();
  // The entry at Index was chosen.
  void ChooseItem(int Index);
  // A path typed into the box and confirmed with Enter ("~" is the home
  // folder, a relative path starts at the folder shown): a folder is shown
  // (true), an archive raises OnOpenFile, another file shows its folder;
  // a path that leads nowhere is said, and the box shows again the place it
  // showed before.
  bool EnterPath(const QString& Text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString TypedPath(const QString& Text) const;
  void GoTo(const QString& Folder);
  void AddEntry(TSystemFileInfo Item, int32_t Icon, int Indent);
  int updateDepth_ = 0;
  std::unique_ptr<class TSystemImageList> imageList_;
  std::shared_ptr<class TImageSource> images_;
};
