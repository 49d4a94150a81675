/*
 * Connects the entry list, the folder tree and the group list on screen with the folders of the
 * open archive. The views meet in one shared state, the document's CurrentFolder: a folder bond
 * sets it, has the folder brought up to date, reloads the entry list, then applies columns and the
 * sort arrow. That order matters, because the list model keeps just a row count and reads names
 * and sizes from CurrentFolder when cells are asked for. In the other direction, opening a folder
 * row or going up moves the tree's current node, and a short timer later loads that folder. Widths
 * the user chose are kept apart from widths fitted by code, so only the former are stored.
 */
#include "Exe/UserInterface/MFClassesUIBond.h"

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/ImageList.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace {

const QString kBlank = QStringLiteral(" ");
const QString kParentName = QStringLiteral("..");
const QString kListViewSection = QStringLiteral("ListView");

// Ends an update of the list also when a step in between throws.
class TUpdateScope {
 public:
  // Scopes may nest, since BeginUpdate and EndUpdate count their depth. Show, for example, holds
  // one while ApplyColumns opens a second, and painting resumes when the outer one ends.
  explicit TUpdateScope(TFileListBondForListView& Bond) : bond_(Bond) { bond_.BeginUpdate(); }
  ~TUpdateScope() { bond_.EndUpdate(); }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  TFileListBondForListView& bond_;
};

// The caption is both the header text and the settings key of the column's width, so changing a
// caption also loses the width stored under the old one.
QString Caption(uint8_t Kind) { return QString::fromUtf16(ColumnInfos[Kind].Caption); }

bool IsKey(QEvent* event, std::initializer_list<int> keys) {
  // The type is tested first because the cast to QKeyEvent is valid only for key events.
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Draws a 16 by 16 picture with a lock, a note, both or neither; with neither it stays fully
// transparent, which gives a blank picture for plain entries.
QPixmap StateImage(bool lock, bool note) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  if (note) {
    p.setPen(QPen(QColor(150, 120, 20), 1));
    p.setBrush(QColor(255, 235, 120));
    // With a lock in the picture the note moves right, from 3.5 to 7.5, so that it still shows
    // beside the lock, which is painted over it afterwards.
    p.drawRect(QRectF(lock ? 7.5 : 3.5, 1.5, 8, 9));
  }
  if (lock) {
    p.setPen(QPen(QColor(90, 90, 100), 1.5));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 from 0 is the upper half circle:
    // the shackle above the lock's body.
    p.drawArc(QRectF(2.5, 4.5, 6, 7), 0, 180 * 16);
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(230, 180, 40));
    p.drawRect(QRectF(1.5, 8.5, 9, 6));
  }
  return picture;
}

// Whether a folder has folders below it: counted once it is built (the ".."
// link is none), else as its parent's build found.
bool HasChildFolders(TFolder& folder) {
  if (!folder.Built) return folder.HasSubFolders;
  for (int32_t i = 0; i < folder.SubFolderCount(); ++i)
    if (folder.SubFolders(i)->Name != kParentName) return true;
  return false;
}

}  // namespace

// Kind is the column's place in ColumnInfos, so the cases must keep that table's order.
// Item.Strings has to be filled before the call, which FileAt sees to for the list. For ".cab"
// archives the packed size and ratio cells are blank; a kind above 8 gives an empty text.
QString FileColumnText(uint8_t Kind, TFileItem& Item, const QString& ArchiveExt) {
  const bool cabinet = ArchiveExt == QLatin1String(".cab");
  switch (Kind) {
    case 0: return Item.Name;
    case 1: return Item.Strings->SizeText;
    case 2: return cabinet ? kBlank : Item.Strings->PackedText;
    case 3: return cabinet ? kBlank : Item.Strings->RatioText + QStringLiteral(" %");
    case 4: return Item.Strings->TypeName;
    case 5: return Item.Strings->DateText;
    case 6: return Item.Strings->AttributesText;
    case 7: return Item.Path;
    case 8: return Item.Strings->CommentText;
  }
  return QString();
}

QString FolderColumnText(uint8_t Kind, TFolder& Folder) {
  if (Kind == 0) return Folder.GetCaption();
  if (Kind == 4) return FolderTypeName;
  return kBlank;
}

// The numbers are places in StateImageList: 0 encrypted, 1 commented, 2 both, 3 neither. They must
// change together with the order of the Add calls there.
int32_t StateImageIndex(const TFileItem& Item) {
  const bool comment = !Item.Comment().isEmpty();
  if (Item.Encrypted) return comment ? 2 : 0;
  return comment ? 1 : 3;
}

std::shared_ptr<TImageList> StateImageList() {
  // A weak pointer lets callers share one list without keeping it alive: once the last holder lets
  // go, the pictures are freed and the next call draws them again.
  static std::weak_ptr<TImageList> shared;
  if (auto list = shared.lock()) return list;
  auto list = std::make_shared<TImageList>(QSize(16, 16));
  list->Add(StateImage(true, false));
  list->Add(StateImage(false, true));
  list->Add(StateImage(true, true));
  list->Add(StateImage(false, false));
  shared = list;
  return list;
}

// The columns of sizes, by their place in ColumnInfos.
constexpr uint8_t kSizeColumn = 1;
constexpr uint8_t kPackedSizeColumn = 2;
// Room on each side of a cell's text.
constexpr int kCellMargin = 6;

// Gives the stored width, or the default from ColumnInfos when the settings hold none for this
// caption.
int32_t StoredColumnWidth(uint8_t Kind) {
  return OpenSettings()->ReadInteger(kListViewSection, Caption(Kind), ColumnInfos[Kind].Width);
}

void SaveColumnWidth(uint8_t Kind, int32_t Width) {
  // SaveWidths calls this from the list bond's destructor too, and an exception that leaves a
  // destructor ends the program, so a failed write stops here.
  try {
    OpenSettings()->WriteInteger(kListViewSection, Caption(Kind), Width);
  } catch (const std::exception&) {
    // A width that cannot be stored is simply not remembered.
  }
}

// ---------------------------------------------------------------------------
// Entry list model

TArchiveListModel::TArchiveListModel(TMofra& Document, QObject* parent)
    : QAbstractTableModel(parent), document_(Document), kinds_{0} {}

// The count is the one taken by the last Reload, not the folder's present one; views therefore
// learn of new rows only through a reset. A valid parent has no rows, as a table has no children.
int TArchiveListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TArchiveListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(kinds_.size());
}

// Folder rows come first in the list, so this is also the row number of the first file. The \"..\"
// link counts as one of them.
int32_t TArchiveListModel::SubFolderRows() const {
  return document_.CurrentFolder ? document_.CurrentFolder->SubFolderCount() : 0;
}

// Row must not be negative. A null answer means the row is a file, or that no folder is current.
TFolder* TArchiveListModel::SubFolderAt(int Row) const {
  return Row < SubFolderRows() ? document_.CurrentFolder->SubFolders(Row) : nullptr;
}

// Walks the raw sizes of the files instead of their display strings, so measuring a column does
// not force the texts of a large folder to be filled. The answer is 0 for no folder, and also
// after Empty, when the loop's limit is zero or negative.
int64_t TArchiveListModel::LargestSize(bool Packed) const {
  TFolder* folder = document_.CurrentFolder;
  int64_t largest = 0;
  for (int32_t position = 0; folder && position < rows_ - SubFolderRows(); ++position) {
    const TFileItem* item = folder->Files(position);
    largest = std::max(largest, Packed ? item->PackedSize : item->Size);
  }
  return largest;
}

// Turns a list row into a file by taking off the folder rows: with 3 subfolders, row 5 is file 2.
// Null for folder rows, rows past the end, or no current folder.
TFileItem* TArchiveListModel::FileAt(int Row) const {
  TFolder* folder = document_.CurrentFolder;
  if (!folder || Row < SubFolderRows() || Row >= rows_) return nullptr;
  const int32_t position = Row - SubFolderRows();
  TFileItem* item = folder->Files(position);
  // Display strings are made the first time a row is needed. FillDisplayStrings works on the
  // document's file list, so the position in the folder is first turned into an index there.
  if (!item->Filled) document_.FileList.FillDisplayStrings(folder->FileIndex(position));
  return item;
}

QVariant TArchiveListModel::data(const QModelIndex& index, int role) const {
  // The row test uses the model's own count, so after Empty no cell is read even though the
  // document may still have a current folder.
  if (!DataEnabled || !document_.CurrentFolder || !index.isValid() || index.row() >= rows_) return {};
  const uint8_t kind = kinds_[size_t(index.column())];
  if (role == Qt::TextAlignmentRole)
    return int((ColumnInfos[kind].RightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  if (TFolder* folder = SubFolderAt(index.row())) {
    switch (role) {
      case Qt::DisplayRole: return FolderColumnText(kind, *folder);
      case Qt::DecorationRole: return kind == 0 ? QVariant(SystemIconAt(FolderIconIndex)) : QVariant();
      // Picture 3 is the blank one: folder rows show neither lock nor note.
      case StateImageRole: return 3;
      // RowDataRole is 1 just for a \"..\" link in the top row; other rows answer 0.
      case RowDataRole: return index.row() == 0 && folder->GetCaption() == kParentName ? 1 : 0;
    }
    return {};
  }
  // The checks above leave only file rows with a current folder, so FileAt cannot return null
  // here.
  TFileItem* item = FileAt(index.row());
  switch (role) {
    case Qt::DisplayRole: return FileColumnText(kind, *item, document_.GetArchiveExt());
    case Qt::DecorationRole: return kind == 0 ? QVariant(SystemIconAt(item->IconIndex)) : QVariant();
    case StateImageRole: return StateImageIndex(*item);
    case RowDataRole: return 0;
  }
  return {};
}

Qt::ItemFlags TArchiveListModel::flags(const QModelIndex& index) const {
  const Qt::ItemFlags plain = QAbstractTableModel::flags(index);
  return index.isValid() ? plain | Qt::ItemIsDragEnabled : plain;
}

QVariant TArchiveListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= int(kinds_.size())) return {};
  const uint8_t kind = kinds_[size_t(section)];
  if (role == Qt::DisplayRole) return Caption(kind);
  if (role == Qt::TextAlignmentRole)
    return int((ColumnInfos[kind].RightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

// The column count changes, so a full reset is needed. It also clears the selection and runs
// FitColumns through the modelReset connection.
void TArchiveListModel::SetKinds(std::vector<uint8_t> Kinds) {
  beginResetModel();
  kinds_ = std::move(Kinds);
  endResetModel();
}

// Counts the rows of CurrentFolder, which must be set and built before this call, or the list
// shows an old or incomplete count.
void TArchiveListModel::Reload() {
  beginResetModel();
  TFolder* folder = document_.CurrentFolder;
  rows_ = folder ? folder->SubFolderCount() + folder->FileCount() : 0;
  endResetModel();
}

// Hides the rows without touching the document's CurrentFolder, so code that still reads it sees
// no change.
void TArchiveListModel::Empty() {
  beginResetModel();
  rows_ = 0;
  endResetModel();
}

// Used where the order of the rows changes but not their number. Without a reset the selection
// stays on the same row numbers and the columns are not fitted again. An empty table is skipped,
// as it has no valid corner indexes.
void TArchiveListModel::Refresh() {
  if (rows_ > 0 && !kinds_.empty()) emit dataChanged(index(0, 0), index(rows_ - 1, int(kinds_.size()) - 1));
}

// ---------------------------------------------------------------------------
// Entry list bond

TFileListBondForListView::TFileListBondForListView(TMofra& Document, QTreeView* List, QTreeView* Tree)
    : Mofra(Document), ListView(List), TreeView(Tree), Model(new TArchiveListModel(Document, this)) {
  // The model must be set before the connections below: setModel creates the selection model they
  // use, and the view's own reset handling, connected here first, has then renewed the header when
  // FitColumns runs.
  ListView->setModel(Model);
  // A view does not take ownership of its delegate, so the list view is made its parent.
  ListView->setItemDelegate(new TStateImageDelegate(ListView));
  ListView->setRootIsDecorated(false);
  ListView->setUniformRowHeights(true);
  ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setDragEnabled(true);
  ListView->header()->setSectionsClickable(true);
  ListView->header()->setStretchLastSection(false);
  // Two filters are needed because key presses reach the list itself, while size changes are
  // watched on its viewport.
  ListView->installEventFilter(this);
  ListView->viewport()->installEventFilter(this);
  connect(Model, &QAbstractItemModel::modelReset, this, &TFileListBondForListView::FitColumns);
  // Records a width only when it was not set under fitting_, which marks the resizes made by this
  // code. It is kept by column kind, as section numbers change with the set of columns.
  connect(ListView->header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    if (!fitting_ && section < int(Model->Kinds().size())) userWidths_[Model->Kinds()[size_t(section)]] = size;
  });
  connect(ListView, &QAbstractItemView::doubleClicked, this, [this] { OpenSelected(); });
  // Queued, so the header has finished its own handling of the click first.
  connect(
      ListView->header(), &QHeaderView::sectionClicked, this,
      [this](int section) {
        if (section >= 0 && section < int(Model->Kinds().size())) SortByColumn(Model->Kinds()[size_t(section)]);
      },
      Qt::QueuedConnection);
  connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { Timer.start(); });
  // A new content empties the selection without a selectionChanged signal.
  connect(Model, &QAbstractItemModel::modelReset, this, [this] { Timer.start(); });
  // Each selection change restarts this timer, so a burst is reported once: changes at 0, 30 and
  // 60 ms lead to one OnSelectionChange at about 160 ms.
  Timer.setInterval(100);
  Timer.setSingleShot(true);
  connect(&Timer, &QTimer::timeout, this, [this] {
    if (!SelectingAll && OnSelectionChange) OnSelectionChange();
  });
  SetReturnState(rsIdle);
}

// SaveWidths reads the header, so the list view must still exist when the bond is destroyed. The
// model does, being a child that QObject's destructor deletes later.
TFileListBondForListView::~TFileListBondForListView() { SaveWidths(); }

// Only the step from depth 0 to 1 stops painting, and only the step back to 0 in EndUpdate starts
// it again; the calls must therefore come in pairs.
void TFileListBondForListView::BeginUpdate() {
  if (updateDepth_++ == 0) ListView->setUpdatesEnabled(false);
}

void TFileListBondForListView::EndUpdate() {
  if (--updateDepth_ == 0) ListView->setUpdatesEnabled(true);
}

// Stores what UserWidth gives, not the width on screen. Otherwise a name column stretched to fill
// a wide window would come back as the user's own choice.
void TFileListBondForListView::SaveWidths() {
  const std::vector<uint8_t>& kinds = Model->Kinds();
  QHeaderView* header = ListView->header();
  for (int section = 0; section < int(kinds.size()) && section < header->count(); ++section)
    SaveColumnWidth(kinds[size_t(section)], UserWidth(kinds[size_t(section)]));
}

// A width dragged since the columns were last set wins over the stored one.
int TFileListBondForListView::UserWidth(uint8_t Kind) const {
  const auto found = userWidths_.find(Kind);
  return found != userWidths_.end() ? found->second : StoredColumnWidth(Kind);
}

// The width that shows both the caption with its sort arrow and the largest number. With a caption
// of 40, an arrow of 10 and a number of 70 pixels it is max(50, 70) + 2 * 6 = 82.
int TFileListBondForListView::NumberColumnWidth(int Section, uint8_t Kind) const {
  const QFontMetrics metrics(ListView->font());
  const int sortArrow = ListView->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, ListView->header());
  const int caption = metrics.horizontalAdvance(Model->headerData(Section, Qt::Horizontal, Qt::DisplayRole).toString());
  const int value = metrics.horizontalAdvance(FormatThousands(Model->LargestSize(Kind == kPackedSizeColumn)));
  return std::max(caption + sortArrow, value) + 2 * kCellMargin;
}

// Widens the size columns to fit their numbers, then gives the first column the room left over,
// but never less than the user's width. With a viewport of 800, other columns of 500 and a user
// width of 200 it gets 300; with a viewport of 600 it keeps 200.
void TFileListBondForListView::FitColumns() {
  const std::vector<uint8_t>& kinds = Model->Kinds();
  QHeaderView* header = ListView->header();
  if (kinds.empty() || header->count() == 0) return;
  // Keeps the resizes below out of userWidths_, so fitted widths are not taken for the user's.
  const TFlagScope fitting(fitting_);
  int others = 0;
  for (int section = 1; section < int(kinds.size()) && section < header->count(); ++section) {
    const uint8_t kind = kinds[size_t(section)];
    if (kind == kSizeColumn || kind == kPackedSizeColumn)
      header->resizeSection(section, std::max(UserWidth(kind), NumberColumnWidth(section, kind)));
    if (!header->isSectionHidden(section)) others += header->sectionSize(section);
  }
  header->resizeSection(0, std::max(UserWidth(kinds.front()), ListView->viewport()->width() - others));
}

void TFileListBondForListView::SetColumns(const TColumnSet& Set) { ApplyColumns(Set, Mofra.CurrentFolder); }

void TFileListBondForListView::ApplyColumns(const TColumnSet& Set, TFolder* Folder) {
  std::vector<uint8_t> kinds;
  // Kind 0 is shown even when the set leaves it out, and kinds are added in rising order, so the
  // name is in section 0, which FitColumns stretches and the paint delegate marks.
  for (uint8_t kind = 0; kind < ColumnCount; ++kind)
    if (Set[kind] || kind == 0) kinds.push_back(kind);
  // The same columns need no reset, which would drop the selection.
  if (kinds == Model->Kinds()) return;
  TUpdateScope update(*this);
  // Must come before SetKinds, since SaveWidths pairs the header's sections with the model's
  // present kinds.
  SaveWidths();
  Model->SetKinds(kinds);
  // The old widths have just been handed to the settings; from here on StoredColumnWidth answers
  // until the user drags a column again.
  userWidths_.clear();
  {
    const TFlagScope fitting(fitting_);
    for (int section = 0; section < int(kinds.size()); ++section)
      ListView->header()->resizeSection(section, StoredColumnWidth(kinds[size_t(section)]));
  }
  // The reset in SetKinds has already fitted the columns once, but before the stored widths were
  // put on the sections, so it is done again.
  FitColumns();
  // The arrow belongs to a section number, and the same kind may now stand in another section.
  if (Folder && Folder->Sorted) MarkSortColumn(Folder->SortKey, Folder->Descending);
}

// The header wants a section, not a kind: with kinds 0, 1 and 5 shown, kind 5 is section 2. A
// folder can be sorted by a column that is not shown; then the arrow is hidden.
void TFileListBondForListView::MarkSortColumn(uint8_t Kind, bool Descending) {
  const std::vector<uint8_t>& kinds = Model->Kinds();
  const auto found = std::find(kinds.begin(), kinds.end(), Kind);
  QHeaderView* header = ListView->header();
  if (found == kinds.end()) {
    header->setSortIndicatorShown(false);
    return;
  }
  header->setSortIndicatorShown(true);
  header->setSortIndicator(int(found - kinds.begin()), Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TFileListBondForListView::ClearSortMarks() { ListView->header()->setSortIndicatorShown(false); }

// Each folder carries its own sort key and direction, so the arrow has to be set anew when another
// folder is shown.
void TFileListBondForListView::ShowFolderMarks(TFolder* Folder) {
  if (Folder && Folder->Sorted)
    MarkSortColumn(Folder->SortKey, Folder->Descending);
  else
    ClearSortMarks();
}

void TFileListBondForListView::SortByColumn(uint8_t Kind) {
  TFolder* folder = Mofra.CurrentFolder;
  if (!folder) return;
  folder->Sort(Kind);
  Model->Refresh();
  // Key and direction are read back from the folder after Sort, so the arrow shows the state the
  // folder really holds.
  MarkSortColumn(folder->SortKey, folder->Descending);
}

void TFileListBondForListView::Unsort() {
  TFolder* folder = Mofra.CurrentFolder;
  if (!folder) return;
  folder->Unsort();
  Model->Refresh();
  ClearSortMarks();
}

void TFileListBondForListView::ResetSelection() {
  ListView->selectionModel()->clearSelection();
  // NoUpdate makes the first row current without selecting it: the arrow keys get a starting point
  // while the selection stays empty.
  if (Model->RowCount() > 0) ListView->selectionModel()->setCurrentIndex(Model->index(0, 0), QItemSelectionModel::NoUpdate);
}

void TFileListBondForListView::SelectAll() {
  const TFlagScope selecting(SelectingAll);
  ListView->selectAll();
}

// The selection model lists each selected cell, so a row appears once per column. Rows 4 and 2 in
// three columns give six indexes, which come out as 2, 4.
QList<int> TFileListBondForListView::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex& index : ListView->selectionModel()->selectedIndexes()) rows << index.row();
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// The topmost selected row decides. A folder is opened even when more rows are selected; a file is
// opened only when it is the sole selection. Folders are entered by moving the tree's current
// node, not by setting CurrentFolder here.
void TFileListBondForListView::OpenSelected() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  const int row = rows.first();
  TFolder* folder = Model->SubFolderAt(row);
  if (!folder) {
    if (rows.size() == 1 && OnOpenFile) OnOpenFile();
    return;
  }
  TUpdateScope update(*this);
  const QModelIndex node = TreeView ? TreeView->currentIndex() : QModelIndex();
  if (node.isValid()) {
    // Going through GoUp instead of just moving the node makes the list select the folder that was
    // left.
    if (folder->GetCaption() == kParentName && node.parent().isValid()) {
      GoUp();
    } else {
      QAbstractItemModel* tree = TreeView->model();
      // Nodes are made on demand, so the children must be fetched before the one for this folder
      // can be found.
      if (tree->canFetchMore(node)) tree->fetchMore(node);
      TreeView->expand(node);
      for (int child = 0; child < tree->rowCount(node); ++child) {
        const QModelIndex childIndex = tree->index(child, 0, node);
        // Folders are compared by address, so equal captions cannot lead to the wrong node.
        if (TFolderTreeModel::FolderOf(childIndex) != folder) continue;
        TreeView->setCurrentIndex(childIndex);
        break;
      }
    }
  }
  // Moving the tree node only starts the tree bond's timer. This call still lists the present
  // CurrentFolder, and the new one appears when TreeViewChange runs.
  Model->Reload();
}

// Moves to the parent node when the tree view is in use and has one. In the other cases, such as
// the top folder, going up means closing the archive.
void TFileListBondForListView::GoUp() {
  TFolder* folder = Mofra.CurrentFolder;
  const QModelIndex node = TreeView ? TreeView->currentIndex() : QModelIndex();
  if (folder && folder->HasParent() && GetViewKind() == 1 && node.isValid() && node.parent().isValid()) {
    // Tells the TreeViewChange that follows to select the folder just left.
    SetReturnState(rsGoingUp);
    TreeView->setCurrentIndex(node.parent());
    return;
  }
  CloseArchive();
}

void TFileListBondForListView::CloseArchive() {
  // Without an OnCanClose callback closing is always allowed; with one, its refusal leaves the
  // archive open.
  if (!OnCanClose || OnCanClose()) Mofra.Close(crPlain);
}

// Handled keys return true so that the tree view class does not also act on them. A resize refits
// the first column but returns false, so the viewport still gets the event.
bool TFileListBondForListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView->viewport() && event->type() == QEvent::Resize) FitColumns();
  if (watched != ListView || event->type() != QEvent::KeyPress) return false;
  // The list always shows the report style, where Left and Right walk folders.
  if (IsKey(event, {Qt::Key_Backspace, Qt::Key_Left})) {
    GoUp();
    return true;
  }
  if (IsKey(event, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Right})) {
    OpenSelected();
    return true;
  }
  return false;
}

// The state lives in a dynamic property of the list widget, not in a member. A property that was
// never set would read as 0.
TReturnState TFileListBondForListView::ReturnState() const {
  return TReturnState(ListView->property("ReturnState").toInt());
}
void TFileListBondForListView::SetReturnState(TReturnState State) { ListView->setProperty("ReturnState", int(State)); }
QString TFileListBondForListView::ReturnName() const { return ListView->property("ReturnName").toString(); }
void TFileListBondForListView::SetReturnName(const QString& Name) { ListView->setProperty("ReturnName", Name); }

// Paints the cell as usual and then the state picture over it, scaled to 10 by 10 pixels in the
// lower left corner: with a bottom of 19 it covers rows 10 to 19. Only the first column carries
// it.
void TStateImageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (index.column() != 0) return;
  const int state = index.data(StateImageRole).toInt();
  // Picture 3 is blank, so it is not worth painting.
  if (state < 0 || state > 2) return;
  const QRect spot(option.rect.left(), option.rect.bottom() - 9, 10, 10);
  StateImageList()->Image(state).paint(painter, spot);
}

// ---------------------------------------------------------------------------
// Folder bonds

void TFolderBondForBlank::Show() {
  // The scope hides the steps in between, as the folder, rows and columns change one after
  // another. Update comes before Reload, which counts the folder's rows.
  TUpdateScope update(ListBond);
  Mofra.SetCurrentFolder(&Folder);
  Folder.Update();
  ListBond.Reload();
  ListBond.ApplyColumns(GetColumnSet(ViewKind), Mofra.CurrentFolder);
  ListBond.ShowFolderMarks(Mofra.CurrentFolder);
}

// Tree model

TFolder* TFolderTreeModel::FolderOf(const QModelIndex& Index) {
  // The index must come from this kind of model, since its internal pointer is read as a node.
  return Index.isValid() ? NodeOf(Index)->folder : nullptr;
}

// A node does not know its row, so it is looked up among its parent's children; the root is the
// single top row.
QModelIndex TFolderTreeModel::IndexOf(Node* N) const {
  if (!N) return {};
  if (!N->parent) return createIndex(0, 0, N);
  const auto& siblings = N->parent->children;
  for (size_t row = 0; row < siblings.size(); ++row)
    if (siblings[row].get() == N) return createIndex(int(row), 0, N);
  return {};
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row == 0 && root_ ? createIndex(0, 0, root_.get()) : QModelIndex();
  Node* node = NodeOf(parent);
  return row < int(node->children.size()) ? createIndex(row, 0, node->children[size_t(row)].get()) : QModelIndex();
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  return child.isValid() ? IndexOf(NodeOf(child)->parent) : QModelIndex();
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return root_ ? 1 : 0;
  return int(NodeOf(parent)->children.size());
}

// Lets the tree draw an expander before the children are made, judging by the folder alone. Once
// they are made, the nodes decide.
bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return root_ != nullptr;
  const Node* node = NodeOf(parent);
  return node->childrenMade ? !node->children.empty() : HasChildFolders(*node->folder);
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  return parent.isValid() && !NodeOf(parent)->childrenMade;
}

// A node's children are made the first time it opens; the ".." link of a
// folder is a row of the entry list, never a node.
void TFolderTreeModel::fetchMore(const QModelIndex& parent) {
  Node* node = NodeOf(parent);
  if (node->childrenMade) return;
  // An unbuilt folder does not list its subfolders yet, so this comes before they are counted.
  node->folder->Build();
  // Gathered first because beginInsertRows needs the final number: subfolders \"..\", \"a\" and
  // \"b\" give rows 0 to 1.
  std::vector<TFolder*> subFolders;
  for (int32_t i = 0; i < node->folder->SubFolderCount(); ++i) {
    TFolder* sub = node->folder->SubFolders(i);
    if (sub->Name != kParentName) subFolders.push_back(sub);
  }
  // Set before the insert signals, so a view that asks canFetchMore while handling them does not
  // start a second fetch. A folder without children is marked too, and then leaves before an
  // invalid range of 0 to -1 is announced.
  node->childrenMade = true;
  if (subFolders.empty()) return;
  beginInsertRows(parent, 0, int(subFolders.size()) - 1);
  for (TFolder* sub : subFolders) {
    // Indexes hold the node's address. Each node is allocated by itself, so the address stays
    // valid when the vector grows.
    auto child = std::make_unique<Node>();
    child->folder = sub;
    child->parent = node;
    child->text = sub->GetCaption();
    child->image = FolderIconIndex;
    child->selectedImage = OpenFolderIconIndex;
    node->children.push_back(std::move(child));
  }
  endInsertRows();
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
  const Qt::ItemFlags plain = QAbstractItemModel::flags(index);
  return index.isValid() ? plain | Qt::ItemIsDragEnabled : plain;
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = NodeOf(index);
  if (role == Qt::DisplayRole) return node->text;
  if (role != Qt::DecorationRole) return {};
  // The root has the same picture in both states and needs no combined icon.
  if (node->selectedImage == node->image) return SystemIconAt(node->image);
  // The open folder shows while the node is the selected one.
  QIcon icon;
  for (const QSize& size : {QSize(16, 16), QSize(32, 32)}) {
    icon.addPixmap(SystemIconAt(node->image).pixmap(size), QIcon::Normal);
    icon.addPixmap(SystemIconAt(node->selectedImage).pixmap(size), QIcon::Selected);
  }
  return icon;
}

// The old nodes are freed inside the reset, when views have to give up the indexes that point to
// them.
void TFolderTreeModel::SetRoot(TFolder* Folder, const QString& Text, int32_t Image) {
  beginResetModel();
  root_ = std::make_unique<Node>();
  root_->folder = Folder;
  root_->text = Text;
  root_->image = root_->selectedImage = Image;
  endResetModel();
}

void TFolderTreeModel::Clear() {
  beginResetModel();
  root_.reset();
  endResetModel();
}

TFolderBondForTreeView::TFolderBondForTreeView(TMofra& Document, int Kind, QTreeView* Tree,
                                               TFileListBondForListView& List, TFolder& ShownFolder)
    : TFolderBond(Document, Kind, List, ShownFolder), TreeView(Tree), Model(new TFolderTreeModel(this)) {
  TreeView->setModel(Model);
  TreeView->setHeaderHidden(true);
  // Each move of the current node restarts the timer, so running through the tree with the arrow
  // keys loads only the folder where the user stops for kChangeDelayMs.
  ChangeTimer.setInterval(kChangeDelayMs);
  ChangeTimer.setSingleShot(true);
  connect(&ChangeTimer, &QTimer::timeout, this, &TFolderBondForTreeView::TreeViewChange);
  connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ChangeTimer.start(); });
  TreeView->installEventFilter(this);
}

void TFolderBondForTreeView::Show() {
  // An existing tree is kept with its open nodes, and the list is filled again from the current
  // one. Clear must therefore drop the root before another archive is shown, or the old nodes
  // would be used.
  if (Model->HasRoot()) {
    TreeViewChange();
    return;
  }
  Mofra.SetCurrentFolder(&Folder);
  Folder.Update();
  const QString archive = Mofra.GetArchiveName();
  Model->SetRoot(&Folder, LocalNamePart(archive), GetFileIconIndex(archive, true, false));
  const QModelIndex root = Model->index(0, 0);
  // This also starts ChangeTimer, so TreeViewChange runs once more later; the list is filled
  // directly below without waiting for it.
  TreeView->setCurrentIndex(root);
  if (HasChildFolders(Folder)) {
    Model->fetchMore(root);
    TreeView->expand(root);
  }
  TUpdateScope update(ListBond);
  ListBond.Reload();
  ListBond.ApplyColumns(GetColumnSet(ViewKind), Mofra.CurrentFolder);
  ListBond.ShowFolderMarks(Mofra.CurrentFolder);
}

void TFolderBondForTreeView::Clear() { Model->Clear(); }

// Loads the folder of the tree's current node into the list. It runs from the timer or directly
// from Show, and in the second case stopping the timer spares a repeated load.
void TFolderBondForTreeView::TreeViewChange() {
  ChangeTimer.stop();
  // The archive can be closed while the timer is still running, so the nodes are not touched in
  // that case.
  if (!Mofra.IsOpen()) return;
  // A change reported late, after another view took the list, is not shown.
  if (ListBond.OnGetViewKind && ListBond.GetViewKind() != ViewKind) return;
  TFolder* folder = TFolderTreeModel::FolderOf(TreeView->currentIndex());
  if (!folder) {
    ListBond.Model->Empty();
    return;
  }
  TUpdateScope update(ListBond);
  // Read before SetCurrentFolder replaces the folder. The final \"\\\" is cut because the name is
  // compared with captions below: \"docs\\\" becomes \"docs\".
  QString left = Mofra.CurrentFolder ? Mofra.CurrentFolder->Name : QString();
  if (left.endsWith(u'\\')) left.chop(1);
  Mofra.SetCurrentFolder(folder);
  folder->Build();
  ListBond.Reload();
  ListBond.ApplyColumns(GetColumnSet(ViewKind), folder);
  ListBond.ShowFolderMarks(folder);
  ListBond.ResetSelection();
  // What follows is only for a move started by GoUp. The state then goes from rsGoingUp to
  // rsRestoring during the search and ends at rsIdle, also when no row has the name.
  if (ListBond.ReturnState() != rsGoingUp) return;
  ListBond.SetReturnState(rsRestoring);
  ListBond.SetReturnName(left);
  for (int row = 0; row < ListBond.Model->SubFolderRows(); ++row) {
    if (ListBond.Model->SubFolderAt(row)->GetCaption() != left) continue;
    const QModelIndex index = ListBond.Model->index(row, 0);
    // Replaces the empty selection left by ResetSelection with the whole row of the folder that
    // was left.
    ListBond.ListView->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ListBond.ListView->scrollTo(index);
    break;
  }
  ListBond.SetReturnState(rsIdle);
  ListBond.SetReturnName(QString());
}

// At the root these keys close the archive, as they do in the entry list. False is returned in
// each case, so deeper nodes keep the tree's own handling of Left.
bool TFolderBondForTreeView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TreeView && IsKey(event, {Qt::Key_Backspace, Qt::Key_Left})) {
    const QModelIndex node = TreeView->currentIndex();
    if (node.isValid() && !node.parent().isValid()) ListBond.CloseArchive();
  }
  return false;
}

// Group lists

int TGroupListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant TGroupListModel::data(const QModelIndex& index, int role) const {
  // Both counts are tested because rows_ dates from the last Reload and the folder may hold fewer
  // groups by now.
  if (!index.isValid() || index.row() >= rows_ || index.row() >= folder_.SubFolderCount()) return {};
  TFolder* group = folder_.SubFolders(index.row());
  if (role == Qt::DisplayRole) return group->GetCaption();
  if (role == Qt::DecorationRole) return SystemIconAt(group->ImageIndex());
  return {};
}

// The same number of groups keeps the chosen row (the view was shown before).
void TGroupListModel::Reload() {
  const int32_t rows = folder_.SubFolderCount();
  // A reset would clear the selection, which Show relies on to return to the group chosen before,
  // so equal counts are only repainted.
  if (rows == rows_) {
    if (rows_ > 0) emit dataChanged(index(0), index(rows_ - 1));
    return;
  }
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

void TGroupListModel::Empty() {
  beginResetModel();
  rows_ = 0;
  endResetModel();
}

TFolderBondForListView::TFolderBondForListView(TMofra& Document, int Kind, TFileListBondForListView& List,
                                               QTreeView* GroupList, TFolder& ShownFolder)
    : TFolderBond(Document, Kind, List, ShownFolder),
      FolderListView(GroupList),
      Model(new TGroupListModel(ShownFolder, this)) {
  FolderListView->setModel(Model);
  FolderListView->setHeaderHidden(true);
  FolderListView->setRootIsDecorated(false);
  FolderListView->setSelectionMode(QAbstractItemView::SingleSelection);
  // One column as wide as the list.
  FolderListView->header()->setStretchLastSection(true);
  // An empty selection is passed on as row -1, which empties the entry list.
  connect(FolderListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const QModelIndexList rows = FolderListView->selectionModel()->selectedRows();
    FolderListSelectItem(rows.isEmpty() ? -1 : rows.first().row(), !rows.isEmpty());
  });
  FolderListView->installEventFilter(this);
}

void TFolderBondForListView::Show() {
  // Emptied before the folder changes, so that old row numbers are not read against the new
  // folder.
  ListBond.Model->Empty();
  Mofra.SetCurrentFolder(&Folder);
  Folder.Update();
  Model->Reload();
  ListBond.ApplyColumns(GetColumnSet(ViewKind), Mofra.CurrentFolder);
  if (Model->rowCount() == 0) return;
  const QModelIndexList selected = FolderListView->selectionModel()->selectedRows();
  // A kept selection sends no selectionChanged, so the group is loaded by hand. Without one,
  // choosing the first row sends the signal, and the connection made in the constructor loads it.
  if (!selected.isEmpty())
    FolderListSelectItem(selected.first().row(), true);
  else
    FolderListView->selectionModel()->setCurrentIndex(Model->index(0), QItemSelectionModel::ClearAndSelect);
}

void TFolderBondForListView::Clear() { Model->Empty(); }

// Shows one group in the entry list. The columns are left alone, as Show has set them for this
// view; just the sort arrow follows the group. A row outside the folder empties the list.
void TFolderBondForListView::FolderListSelectItem(int Row, bool Selected) {
  if (!Mofra.IsOpen()) return;
  if (!Selected || Row < 0 || Row >= Folder.SubFolderCount()) {
    ListBond.Model->Empty();
    return;
  }
  TUpdateScope update(ListBond);
  TFolder* group = Folder.SubFolders(Row);
  Mofra.SetCurrentFolder(group);
  ListBond.Reload();
  ListBond.ShowFolderMarks(group);
}

bool TFolderBondForListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FolderListView) return false;
  if (event->type() == QEvent::FocusIn) {
    // Getting the focus makes the selected group current again, whatever folder the document was
    // on meanwhile. With no group selected the row is -1 and the list is emptied.
    const QModelIndexList rows = FolderListView->selectionModel()->selectedRows();
    FolderListSelectItem(rows.isEmpty() ? -1 : rows.first().row(), true);
  } else if (IsKey(event, {Qt::Key_Backspace, Qt::Key_Left})) {
    ListBond.CloseArchive();
  }
  return false;
}

// Date timeline

TDateRowParts SplitDateRow(const QString& Caption, const QString* Previous, const QString* Next) {
  TDateRowParts parts;
  // Captions are cut by position: year in 0 to 3, month in 5 and 6, day from 8. After
  // \"2004-03-10\", \"2004-03-15\" splits into \"2004-03-\" and \"15\", while \"2004-04-01\"
  // splits into \"2004-\" and \"04-01\".
  const QString year = Caption.left(4);
  // No previous row counts as the start of a year, so the branches below that read Previous are
  // reached only when it exists.
  parts.FirstOfYear = !Previous || Previous->left(4) != year;
  parts.LastOfYear = !Next || Next->left(4) != year;
  if (parts.FirstOfYear) {
    parts.Rest = Caption;
  } else if (Caption.mid(5, 2) != Previous->mid(5, 2)) {
    parts.Prefix = Caption.left(5);
    parts.Rest = Caption.mid(5);
  } else {
    parts.Prefix = Caption.left(8);
    parts.Rest = Caption.mid(8);
  }
  return parts;
}

namespace {

QColor Grey(int level) { return QColor(level, level, level); }

struct TRowColours {
  QColor pen;
  QColor fill;
};

// Selection decides the fill and the focused row the outline. Where only one of them applies, the
// other colour is made equal to its surroundings and disappears. The greys are lighter while the
// list lacks the focus, for example 128 instead of 91.
TRowColours DateRowColours(bool selected, bool focusedRow, bool listHasFocus, const QColor& listColour) {
  if (selected && focusedRow) return {Grey(listHasFocus ? 38 : 88), Grey(listHasFocus ? 91 : 128)};
  if (selected) return {Grey(listHasFocus ? 91 : 128), Grey(listHasFocus ? 91 : 128)};
  if (focusedRow) return {Grey(listHasFocus ? 38 : 88), listColour};
  return {listColour, listColour};
}

}  // namespace

void TDateListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QAbstractItemModel* model = index.model();
  const QString caption = index.data().toString();
  const int row = index.row();
  const QString previous = row > 0 ? model->index(row - 1, 0).data().toString() : QString();
  const QString next = row + 1 < model->rowCount() ? model->index(row + 1, 0).data().toString() : QString();
  // Null stands for a missing neighbour at either end of the list, which an empty string would not
  // tell apart from an empty caption.
  const TDateRowParts parts =
      SplitDateRow(caption, row > 0 ? &previous : nullptr, row + 1 < model->rowCount() ? &next : nullptr);

  const bool selected = option.state & QStyle::State_Selected;
  const bool focusedRow = option.state & QStyle::State_HasFocus;
  const bool listHasFocus = option.widget && option.widget->hasFocus();
  const QColor listColour = option.palette.color(QPalette::Base);
  const TRowColours colours = DateRowColours(selected, focusedRow, listHasFocus, listColour);

  painter->save();
  const int L = option.rect.left();
  const int T = option.rect.top();
  // One pixel below the last one of the row, unlike rect.bottom(), so a line drawn to B meets the
  // next row's line starting at its T.
  const int B = option.rect.top() + option.rect.height();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(colours.pen, 1));
  painter->setBrush(colours.fill);
  // A one pixel pen draws the right and bottom edges just outside the rectangle given, hence the
  // -1 to stay within the row.
  painter->drawRect(option.rect.adjusted(0, 0, -1, -1));

  painter->setPen(QPen(option.palette.color(QPalette::Dark), 1));
  // The rows of a year are joined by a bracket: the first has the upper hook, the last the lower
  // one, and those between a plain line. A year with a single row gets both hooks, with the line
  // shortened at both ends.
  if (parts.FirstOfYear) {
    painter->drawLine(L + 16, T + 2, L + 6, T + 2);
    painter->drawLine(L + 5, T + 4, L + 5, parts.LastOfYear ? B - 3 : B);
    painter->drawPoint(L + 6, T + 3);
  }
  if (parts.LastOfYear) {
    painter->drawLine(L + 5, parts.FirstOfYear ? T + 4 : T, L + 5, B - 3);
    painter->drawLine(L + 7, B - 2, L + 16, B - 2);
    painter->drawPoint(L + 6, B - 3);
  }
  if (!parts.FirstOfYear && !parts.LastOfYear) painter->drawLine(L + 5, T, L + 5, B);

  painter->setFont(option.font);
  const QFontMetrics metrics(option.font);
  // drawText takes the baseline, so the ascent is added to the 2 pixels of space at the top: with
  // an ascent of 12 the baseline is T + 14.
  const int baseline = T + 2 + metrics.ascent();
  // The part shared with the row above is drawn pale, so the part that changed stands out; it
  // starts where the prefix ends, which keeps the dates aligned.
  painter->setPen(Grey(192));
  painter->drawText(L + 16, baseline, parts.Prefix);
  painter->setPen(selected ? QColor(Qt::white) : option.palette.color(QPalette::Text));
  painter->drawText(L + 16 + metrics.horizontalAdvance(parts.Prefix), baseline, parts.Rest);
  painter->restore();
}

// Must agree with paint: 16 pixels on the left for the bracket and 2 above and below the text. A
// caption 70 wide in a font 15 high needs 90 by 19.
QSize TDateListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QFontMetrics metrics(option.font);
  return QSize(16 + metrics.horizontalAdvance(index.data().toString()) + 4, metrics.height() + 4);
}

TFileDateFolderBondForListView::TFileDateFolderBondForListView(TMofra& Document, int Kind,
                                                               TFileListBondForListView& List, QTreeView* GroupList,
                                                               TFolder& ShownFolder)
    : TFolderBondForListView(Document, Kind, List, GroupList, ShownFolder) {
  // FolderListView has been set up by the base constructor at this point; only the drawing of the
  // rows differs from the plain group list.
  FolderListView->setItemDelegate(new TDateListDelegate(FolderListView));
}
