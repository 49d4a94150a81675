// The open archive in the main window. The entry list is a virtual table over
// the document's current folder: rows are made when the view asks for them,
// and an entry's texts are made on its first fetch. The folder bonds choose
// the current folder: the whole list, the folder tree (built a level at a
// time as it is opened), the type groups, the date groups and the search
// result.
#pragma once

#include "Exe/Archive/Options_Columns.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QObject>
#include <QStyledItemDelegate>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTreeView;
class TFolder;
class TFileItem;
class TImageList;
class TMofra;

// How the entry list reacts while the folder tree goes up a level: GoUp marks
// it GoingUp, and the tree's change then selects the row of the folder left.
enum TReturnState : uint8_t { rsIdle = 0, rsGoingUp = 1, rsRestoring = 2 };

// Roles beyond Qt's own.
enum : int {
  StateImageRole = Qt::UserRole + 1,  // 0 encrypted, 1 comment, 2 both, 3 neither
  RowDataRole,                        // 1 for the ".." row, else 0
};

// The text of one column for a file row and for a folder row.
QString FileColumnText(uint8_t Kind, TFileItem& Item, const QString& ArchiveExt);
QString FolderColumnText(uint8_t Kind, TFolder& Folder);
// The state image of an entry by its encryption and its comment.
int32_t StateImageIndex(const TFileItem& Item);
// The four state images (lock, note, lock and note, blank), drawn by us.
std::shared_ptr<TImageList> StateImageList();

// Column widths are stored by caption in section "ListView".
int32_t StoredColumnWidth(uint8_t Kind);
void SaveColumnWidth(uint8_t Kind, int32_t Width);

class TArchiveListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TArchiveListModel(TMofra& Document, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Rows can be dragged (the main window starts the drag itself).
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The column kinds shown, in order.
  const std::vector<uint8_t>& Kinds() const { return kinds_; }
  void SetKinds(std::vector<uint8_t> Kinds);
  // Takes the current folder's row count again (S sub-folders + F files).
  void Reload();
  // No rows, whatever the current folder holds.
  void Empty();
  // Every shown row asks for its texts again (after a sort).
  void Refresh();
  // Rows answer nothing while data is off (walks over thousands of rows).
  bool DataEnabled = true;
  // Sub-folder rows come first.
  int32_t SubFolderRows() const;
  TFolder* SubFolderAt(int Row) const;
  TFileItem* FileAt(int Row) const;
  int32_t RowCount() const { return rows_; }
  // The largest size (or packed size) among the file rows, read without
  // making any row's texts.
  int64_t LargestSize(bool Packed) const;

 private:
  TMofra& document_;
  std::vector<uint8_t> kinds_;
  int32_t rows_ = 0;
};

class TFolderTreeModel;

class TFileListBondForListView : public QObject {
  Q_OBJECT
 public:
  TFileListBondForListView(TMofra& Document, QTreeView* ListView, QTreeView* TreeView);
  ~TFileListBondForListView() override;

  TMofra& Mofra;
  QTreeView* ListView;
  QTreeView* TreeView;
  TArchiveListModel* Model;
  std::function<void()> OnSelectionChange;
  std::function<int()> OnGetViewKind;
  std::function<void()> OnOpenFile;
  // Whether the keys that leave the archive may close it now (no operation
  // of the window runs on it); none: always.
  std::function<bool()> OnCanClose;
  bool SelectingAll = false;
  QTimer Timer;

  void BeginUpdate();
  void EndUpdate();
  void SetColumns(const TColumnSet& Set);
  void ApplyColumns(const TColumnSet& Set, TFolder* Folder);
  void MarkSortColumn(uint8_t Kind, bool Descending);
  void ClearSortMarks();
  void SortByColumn(uint8_t Kind);
  void Unsort();
  void ResetSelection();
  void SelectAll();
  void DisableData() { Model->DataEnabled = false; }
  void EnableData() { Model->DataEnabled = true; }
  void OpenSelected();
  void GoUp();
  // Closes the archive unless OnCanClose refuses.
  void CloseArchive();
  // The list's row count from the current folder.
  void Reload() { Model->Reload(); }
  void ShowFolderMarks(TFolder* Folder);
  int GetViewKind() const { return OnGetViewKind ? OnGetViewKind() : 0; }

  TReturnState ReturnState() const;
  void SetReturnState(TReturnState State);
  QString ReturnName() const;
  void SetReturnName(const QString& Name);
  // The selected rows in ascending order, each once.
  QList<int> SelectedRows() const;
  // Number columns grow to their widest value; the name column takes the
  // width the other columns leave, never less than the width the user gave
  // it. Runs after every listing and whenever the list changes its width.
  void FitColumns();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SaveWidths();
  int NumberColumnWidth(int Section, uint8_t Kind) const;
  // A column's width as the user set it: dragged, else from the settings.
  int UserWidth(uint8_t Kind) const;
  int updateDepth_ = 0;
  std::map<uint8_t, int> userWidths_;
  bool fitting_ = false;
};

// Paints the state image over the lower left of the entry's icon.
class TStateImageDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// ---------------------------------------------------------------------------
// Folder bonds

class TFolderBond {
 public:
  TFolderBond(TMofra& Document, int Kind, TFileListBondForListView& List, TFolder& ShownFolder)
      : Mofra(Document), ViewKind(Kind), ListBond(List), Folder(ShownFolder) {}
  virtual ~TFolderBond() = default;
  virtual void Show() = 0;
  // The archive was closed: the control on the left forgets it.
  virtual void Clear() {}

  TMofra& Mofra;
  int ViewKind;
  TFileListBondForListView& ListBond;
  TFolder& Folder;
};

// All entries and the search result: no control on the left.
class TFolderBondForBlank : public TFolderBond {
 public:
  using TFolderBond::TFolderBond;
  void Show() override;
};

// The folder tree: one node per folder, the children made when a node is
// first opened.
class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  struct Node {
    TFolder* folder = nullptr;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool childrenMade = false;
    QString text;
    int32_t image = 0;
    int32_t selectedImage = 0;
  };

  using QAbstractItemModel::QAbstractItemModel;
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex&) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  void SetRoot(TFolder* Folder, const QString& Text, int32_t Image);
  void Clear();
  bool HasRoot() const { return root_ != nullptr; }
  static TFolder* FolderOf(const QModelIndex& Index);
  static Node* NodeOf(const QModelIndex& Index) { return static_cast<Node*>(Index.internalPointer()); }
  QModelIndex IndexOf(Node* N) const;

 private:
  std::unique_ptr<Node> root_;
};

class TFolderBondForTreeView : public QObject, public TFolderBond {
  Q_OBJECT
 public:
  static constexpr int kChangeDelayMs = 50;
  TFolderBondForTreeView(TMofra& Document, int Kind, QTreeView* Tree, TFileListBondForListView& List,
                         TFolder& ShownFolder);
  void Show() override;
  void Clear() override;
  // The tree's selection has settled on a node (50 ms after it moved).
  void TreeViewChange();

  QTreeView* TreeView;
  TFolderTreeModel* Model;
  QTimer ChangeTimer;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The type groups (and, drawn as a timeline, the date groups): one row per
// group; choosing a row shows that group's entries.
class TGroupListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit TGroupListModel(TFolder& Folder, QObject* parent = nullptr) : QAbstractListModel(parent), folder_(Folder) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void Reload();
  void Empty();

 private:
  TFolder& folder_;
  int32_t rows_ = 0;
};

class TFolderBondForListView : public QObject, public TFolderBond {
  Q_OBJECT
 public:
  TFolderBondForListView(TMofra& Document, int Kind, TFileListBondForListView& List, QTreeView* GroupList,
                         TFolder& ShownFolder);
  void Show() override;
  void Clear() override;
  // The group row chosen (or none: Row -1 or Selected false).
  void FolderListSelectItem(int Row, bool Selected);

  QTreeView* FolderListView;
  TGroupListModel* Model;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// How a date row of the timeline is drawn: the part repeated from the row
// before (drawn in silver) and the rest, and where the row stands in its year.
struct TDateRowParts {
  QString Prefix;
  QString Rest;
  bool FirstOfYear = false;
  bool LastOfYear = false;
};
// Caption, the previous row's and the next row's (null when there is none).
TDateRowParts SplitDateRow(const QString& Caption, const QString* Previous, const QString* Next);

class TDateListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TFileDateFolderBondForListView : public TFolderBondForListView {
  Q_OBJECT
 public:
  TFileDateFolderBondForListView(TMofra& Document, int Kind, TFileListBondForListView& List, QTreeView* GroupList,
                                 TFolder& ShownFolder);
};
