// The open archive in the entry list and the four view controls: rows made
// from the current folder, texts made on first fetch, state images, columns
// and their stored widths, sorting, walking folders with the keyboard, and
// the type and date groups with the date timeline.
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ImageList.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "TestKit/UiTestKit.h"

#include <QHeaderView>
#include <QPainter>
#include <QStringListModel>
#include <QTest>
#include <QTreeView>

using namespace UiTestKit;

namespace {

struct TEntry {
  const char* fullName;
  int64_t size;
  bool encrypted;
  const char* comment;
  int day;
};

// Lists whatever the test put into Entries.
struct TViewLister : TLister {
  static inline std::vector<TEntry> Entries;
  static bool CanList(const QString&) { return true; }
  uint8_t List() override {
    for (const TEntry& entry : Entries) {
      auto item = std::make_unique<TFileItem>();
      item->FullName = QString::fromUtf8(entry.fullName);
      const qsizetype slash = item->FullName.lastIndexOf(u'\\');
      item->Path = item->FullName.left(slash + 1);
      item->Name = item->FullName.mid(slash + 1);
      item->Size = entry.size;
      item->PackedSize = entry.size / 2;
      item->Encrypted = entry.encrypted;
      item->SetComment(entry.comment);
      item->DateTime = ComposeDateTime(QDate(2006, 5, entry.day), QTime(10, 0));
      FileList->Add(std::move(item));
    }
    return lrListed;
  }
};

class ArchiveViews : public UiTest {
 protected:
  ArchiveViews() {
    TViewLister::Entries = {
        {"a\\b\\deep.txt", 30, false, "", 9},
        {"a\\one.txt", 20, true, "note", 9},
        {"top.txt", 10, false, "hello", 17},
        {"z.doc", 40, true, "", 17},
    };
    ResetHandlerRegistries();
    RegisterLister(ListerClassOf<TViewLister>());
    document.Open(QStringLiteral("/tmp/views.zip"), 0);
    list.resize(600, 400);
    // As the main window does: the controls forget the archive before its
    // folders go.
    document.OnAfterClose = [this](TMofra*) {
      for (TFolderBond* view : std::initializer_list<TFolderBond*>{&all, &folders, &typeGroups, &dateGroups})
        view->Clear();
      bond.Model->Empty();
    };
  }
  ~ArchiveViews() override {
    document.Close(crPlain);
    ResetHandlerRegistries();
  }

  QString Text(int row, int column = 0) { return bond.Model->index(row, column).data().toString(); }
  QStringList Names() {
    QStringList names;
    for (int row = 0; row < bond.Model->rowCount(); ++row) names << Text(row);
    return names;
  }
  void Press(QWidget* widget, Qt::Key key) { QTest::keyClick(widget, key); }

  TMofra document;
  QTreeView list;
  QTreeView tree;
  QTreeView types;
  QTreeView dates;
  TFileListBondForListView bond{document, &list, &tree};
  int viewKind = 0;
  TFolderBondForBlank all{document, 0, bond, document.AllFolder};
  TFolderBondForTreeView folders{document, 1, &tree, bond, document.DirectoryFolder};
  TFolderBondForListView typeGroups{document, 2, bond, &types, document.FileTypeFolder};
  TFileDateFolderBondForListView dateGroups{document, 3, bond, &dates, document.FileDateFolder};
};

TEST_F(ArchiveViews, FolderRowsComeFirstAndTheParentLinkIsMarked) {
  bond.OnGetViewKind = [] { return 1; };
  folders.Show();
  EXPECT_EQ(Names(), (QStringList{"a", "top.txt", "z.doc"}));
  EXPECT_EQ(bond.Model->index(0, 0).data(RowDataRole).toInt(), 0);
  const QModelIndex root = tree.model()->index(0, 0);
  EXPECT_EQ(root.data().toString(), QStringLiteral("views.zip"));
  ASSERT_EQ(tree.model()->rowCount(root), 1);
  tree.setCurrentIndex(tree.model()->index(0, 0, root));
  folders.TreeViewChange();
  EXPECT_EQ(Names(), (QStringList{"..", "b", "one.txt"}));
  EXPECT_EQ(bond.Model->index(0, 0).data(RowDataRole).toInt(), 1);
  EXPECT_EQ(bond.Model->index(1, 0).data(RowDataRole).toInt(), 0);
  // Folder rows show a blank in every column but the name and the type.
  for (int column = 1; column < bond.Model->columnCount(); ++column) {
    const uint8_t kind = bond.Model->Kinds()[size_t(column)];
    EXPECT_EQ(Text(1, column), kind == 4 ? FolderTypeName : QStringLiteral(" ")) << int(kind);
  }
  // The tree never shows a ".." node, and "b" has nothing below it.
  const QModelIndex a = tree.model()->index(0, 0, root);
  tree.model()->fetchMore(a);  // what the tree asks when a node is opened
  ASSERT_EQ(tree.model()->rowCount(a), 1);
  EXPECT_EQ(tree.model()->index(0, 0, a).data().toString(), QStringLiteral("b"));
  EXPECT_FALSE(tree.model()->hasChildren(tree.model()->index(0, 0, a)));
}

TEST_F(ArchiveViews, ArchiveWithoutFoldersHasARootWithoutChildren) {
  TViewLister::Entries = {{"only.txt", 1, false, "", 1}, {"two.txt", 2, false, "", 1}};
  document.Open(QStringLiteral("/tmp/flat.zip"), 0);
  folders.Show();
  EXPECT_FALSE(tree.model()->hasChildren(tree.model()->index(0, 0)));
  EXPECT_EQ(Names(), (QStringList{"only.txt", "two.txt"}));
}

TEST_F(ArchiveViews, TextsAreMadeWhenARowIsFirstFetched) {
  all.Show();
  ASSERT_EQ(bond.Model->rowCount(), 4);
  for (int32_t i = 0; i < document.FileList.Count(); ++i) EXPECT_FALSE(document.FileList.Items(i)->Filled);
  EXPECT_EQ(Text(2), QStringLiteral("top.txt"));
  EXPECT_TRUE(document.FileList.Items(2)->Filled);
  EXPECT_FALSE(document.FileList.Items(3)->Filled);
  bond.DisableData();
  EXPECT_FALSE(bond.Model->index(3, 0).data().isValid());
  EXPECT_FALSE(document.FileList.Items(3)->Filled);
  bond.EnableData();
}

TEST_F(ArchiveViews, StateImagesShowEncryptionAndComment) {
  const struct {
    bool encrypted;
    const char* comment;
    int image;
  } cases[] = {{true, "c", 2}, {true, "", 0}, {false, "c", 1}, {false, "", 3}};
  for (const auto& c : cases) {
    TFileItem item;
    item.Encrypted = c.encrypted;
    item.SetComment(c.comment);
    EXPECT_EQ(StateImageIndex(item), c.image) << c.encrypted << c.comment;
  }
  all.Show();
  const int expected[] = {3, 2, 1, 0};  // deep, one (locked, noted), top (noted), z (locked)
  for (int row = 0; row < 4; ++row) EXPECT_EQ(bond.Model->index(row, 0).data(StateImageRole).toInt(), expected[row]);
  EXPECT_EQ(StateImageList()->Count(), 4);
}

TEST_F(ArchiveViews, CabinetsShowNoPackedSizeOrRatio) {
  TFileItem item;
  item.Strings->PackedText = QStringLiteral("5");
  item.Strings->RatioText = QStringLiteral("50");
  EXPECT_EQ(FileColumnText(2, item, QStringLiteral(".cab")), QStringLiteral(" "));
  EXPECT_EQ(FileColumnText(3, item, QStringLiteral(".cab")), QStringLiteral(" "));
  EXPECT_EQ(FileColumnText(2, item, QStringLiteral(".zip")), QStringLiteral("5"));
  EXPECT_EQ(FileColumnText(3, item, QStringLiteral(".zip")), QStringLiteral("50 %"));
}

TEST_F(ArchiveViews, SameColumnTwiceReversesAndUnsortRestoresTheListing) {
  all.Show();
  bond.SortByColumn(1);  // size
  EXPECT_EQ(Names(), (QStringList{"top.txt", "one.txt", "deep.txt", "z.doc"}));
  QHeaderView* header = list.header();
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(bond.Model->Kinds()[size_t(header->sortIndicatorSection())], 1);
  bond.SortByColumn(1);
  EXPECT_EQ(Names(), (QStringList{"z.doc", "deep.txt", "one.txt", "top.txt"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  bond.Unsort();
  EXPECT_EQ(Names(), (QStringList{"deep.txt", "one.txt", "top.txt", "z.doc"}));
  EXPECT_FALSE(header->isSortIndicatorShown());
}

// Texts are made only for rows a view shows: they must be the same whether
// made before or after a sort, and sorting by size or date must compare the
// numbers, never the texts ("9" after "10", "1,000,000" before "200").
TEST_F(ArchiveViews, LazilyMadeTextsMatchTheirEntriesAndSortsStayNumeric) {
  TViewLister::Entries = {
      {"nine.txt", 9, false, "", 20},
      {"million.bin", 1000000, false, "", 3},
      {"ten.txt", 10, false, "", 11},
      {"two hundred.txt", 200, false, "", 1},
  };
  document.Open(QStringLiteral("/tmp/numbers.zip"), 0);
  all.Show();
  const auto columnOf = [this](uint8_t kind) {
    const std::vector<uint8_t>& kinds = bond.Model->Kinds();
    return int(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
  };
  const int size = columnOf(1), date = columnOf(5);
  ASSERT_LT(size, bond.Model->columnCount());
  ASSERT_LT(date, bond.Model->columnCount());
  // No row asked yet: no entry has texts.
  for (int32_t i = 0; i < document.FileList.Count(); ++i) EXPECT_FALSE(document.FileList.Items(i)->Strings.Made());

  bond.SortByColumn(1);
  EXPECT_EQ(Names(), (QStringList{"nine.txt", "ten.txt", "two hundred.txt", "million.bin"}));
  const QStringList sizes{Text(0, size), Text(1, size), Text(2, size), Text(3, size)};
  EXPECT_EQ(sizes, (QStringList{"9", "10", "200", "1,000,000"}));
  EXPECT_EQ(Text(3, date), QString::fromUtf8("2006-05-03 오전 10:00"));

  bond.SortByColumn(5);
  EXPECT_EQ(Names(), (QStringList{"two hundred.txt", "million.bin", "ten.txt", "nine.txt"}));
  EXPECT_EQ(Text(0, size), "200");
  EXPECT_EQ(Text(1, size), "1,000,000");
  EXPECT_EQ(Text(3, date), QString::fromUtf8("2006-05-20 오전 10:00"));
}

TEST_F(ArchiveViews, ColumnsFollowTheSetAndWidthsAreStoredByCaption) {
  all.Show();
  TColumnSet set{};
  set[0] = set[1] = set[5] = true;
  bond.ApplyColumns(set, nullptr);
  EXPECT_EQ(bond.Model->Kinds(), (std::vector<uint8_t>{0, 1, 5}));
  EXPECT_GE(list.header()->sectionSize(1), ColumnInfos[1].Width);
  list.header()->resizeSection(1, 111);
  bond.ApplyColumns(set, nullptr);  // the same set: nothing rebuilt, nothing stored
  EXPECT_EQ(StoredColumnWidth(1), ColumnInfos[1].Width);
  set[1] = false;  // the last unchecked column goes at once
  bond.ApplyColumns(set, nullptr);
  EXPECT_EQ(bond.Model->Kinds(), (std::vector<uint8_t>{0, 5}));
  EXPECT_EQ(StoredColumnWidth(1), 111);
  // Another list (another run) shows the column with the stored width.
  QTreeView other;
  TFileListBondForListView second(document, &other, nullptr);
  set[1] = true;
  second.ApplyColumns(set, nullptr);
  EXPECT_EQ(other.header()->sectionSize(1), 111);
}

// Sizes are never cut: their columns grow to the largest value. The name
// column takes what the other columns leave, and a width the user dragged it
// to holds when the window narrows.
TEST_F(ArchiveViews, NumberColumnsFitTheirValuesAndTheNameTakesTheRest) {
  TViewLister::Entries.push_back({"huge.iso", 98765432109LL, false, "", 3});
  document.Open(QStringLiteral("/tmp/views.zip"), 0);
  list.resize(900, 400);
  all.Show();
  TColumnSet set{};
  set[0] = set[1] = set[2] = set[5] = true;
  bond.ApplyColumns(set, nullptr);
  QHeaderView* header = list.header();
  const QFontMetrics metrics(list.font());
  EXPECT_GT(header->sectionSize(1), metrics.horizontalAdvance(QStringLiteral("98,765,432,109")));
  EXPECT_GT(header->sectionSize(2), metrics.horizontalAdvance(QStringLiteral("49,382,716,054")));
  // No row's texts were made to measure them.
  for (int32_t i = 0; i < document.FileList.Count(); ++i) EXPECT_FALSE(document.FileList.Items(i)->Filled);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  const auto othersWidth = [&] { return header->sectionSize(1) + header->sectionSize(2) + header->sectionSize(3); };
  EXPECT_EQ(header->sectionSize(0), list.viewport()->width() - othersWidth());
  list.resize(1200, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(header->sectionSize(0), list.viewport()->width() - othersWidth());
  header->resizeSection(0, 700);
  list.resize(700, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(header->sectionSize(0), 700);
}

TEST_F(ArchiveViews, GoingUpSelectsTheFolderJustLeft) {
  bond.OnGetViewKind = [] { return 1; };
  folders.Show();
  const QModelIndex root = tree.model()->index(0, 0);
  tree.setCurrentIndex(tree.model()->index(0, 0, root));
  folders.TreeViewChange();
  ASSERT_EQ(Names(), (QStringList{"..", "b", "one.txt"}));
  list.selectionModel()->setCurrentIndex(bond.Model->index(1, 0), QItemSelectionModel::ClearAndSelect);
  Press(&list, Qt::Key_Return);  // into b
  EXPECT_EQ(tree.currentIndex().data().toString(), QStringLiteral("b"));
  folders.TreeViewChange();
  ASSERT_EQ(Names(), (QStringList{"..", "deep.txt"}));
  Press(&list, Qt::Key_Backspace);  // back to a
  EXPECT_EQ(bond.ReturnState(), rsGoingUp);
  folders.TreeViewChange();
  EXPECT_EQ(Names(), (QStringList{"..", "b", "one.txt"}));
  EXPECT_EQ(list.currentIndex().row(), 1);
  EXPECT_TRUE(list.selectionModel()->isRowSelected(1));
  EXPECT_EQ(bond.ReturnState(), rsIdle);
  EXPECT_TRUE(document.IsOpen());
  // ".." goes up as well; Backspace at the root closes the archive.
  list.selectionModel()->setCurrentIndex(bond.Model->index(0, 0), QItemSelectionModel::ClearAndSelect);
  Press(&list, Qt::Key_Right);
  folders.TreeViewChange();
  EXPECT_EQ(Names(), (QStringList{"a", "top.txt", "z.doc"}));
  Press(&list, Qt::Key_Left);
  EXPECT_FALSE(document.IsOpen());
}

TEST_F(ArchiveViews, LateTreeChangeDoesNotTakeTheListFromAnotherView) {
  bond.OnGetViewKind = [&] { return viewKind; };
  viewKind = 1;
  folders.Show();  // selects the root node; the tree reports it 50 ms later
  viewKind = 2;
  typeGroups.Show();
  const int typeRows = bond.Model->rowCount();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !folders.ChangeTimer.isActive(); }, 10000));
  EXPECT_EQ(document.CurrentFolder, document.FileTypeFolder.SubFolders(0));
  EXPECT_EQ(bond.Model->rowCount(), typeRows);
}

TEST_F(ArchiveViews, BackspaceInTheOtherViewsClosesTheArchive) {
  bond.OnGetViewKind = [] { return 0; };
  all.Show();
  Press(&list, Qt::Key_Backspace);
  EXPECT_FALSE(document.IsOpen());
}

TEST_F(ArchiveViews, EnterOpensOnlyASingleSelectedFile) {
  int opened = 0;
  bond.OnOpenFile = [&] { ++opened; };
  all.Show();
  list.selectionModel()->select(bond.Model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list.selectionModel()->select(bond.Model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Press(&list, Qt::Key_Return);
  EXPECT_EQ(opened, 0);
  list.selectionModel()->select(bond.Model->index(1, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  Press(&list, Qt::Key_Return);
  EXPECT_EQ(opened, 1);
}

TEST_F(ArchiveViews, SelectionChangesSettleIntoOneNotification) {
  int notices = 0;
  bond.OnSelectionChange = [&] { ++notices; };
  all.Show();
  for (int row = 0; row < 4; ++row)
    list.selectionModel()->select(bond.Model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(notices, 0);
  // The notice comes once the changes have rested; a busy machine may take
  // longer than the pause, so wait for it, then make sure no second follows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000));
  QTest::qWait(250);
  EXPECT_EQ(notices, 1);
}

TEST_F(ArchiveViews, TypeGroupIsKeptAcrossViewsAndFocusWithoutOneEmptiesTheList) {
  typeGroups.Show();
  ASSERT_EQ(types.model()->rowCount(), 2);  // .doc and .txt
  EXPECT_EQ(types.currentIndex().row(), 0);
  const int firstGroupRows = bond.Model->rowCount();
  types.selectionModel()->setCurrentIndex(types.model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(bond.Model->rowCount(), 3);  // the three .txt files
  EXPECT_NE(firstGroupRows, 3);
  dateGroups.Show();
  ASSERT_EQ(dates.model()->rowCount(), 2);
  // Date groups read year-month-day whatever the locale, so they run in date
  // order and the timeline finds year, month and day at fixed places.
  EXPECT_EQ(dates.model()->index(0, 0).data().toString(), QStringLiteral("2006-05-09"));
  EXPECT_EQ(dates.model()->index(1, 0).data().toString(), QStringLiteral("2006-05-17"));
  typeGroups.Show();
  EXPECT_EQ(types.selectionModel()->selectedRows().first().row(), 1);
  EXPECT_EQ(bond.Model->rowCount(), 3);
  types.selectionModel()->clearSelection();
  QFocusEvent focus(QEvent::FocusIn);
  QCoreApplication::sendEvent(&types, &focus);
  EXPECT_EQ(bond.Model->rowCount(), 0);
  Press(&types, Qt::Key_Left);
  EXPECT_FALSE(document.IsOpen());
}

TEST_F(ArchiveViews, TreeLeftClosesOnlyAtTheRoot) {
  bond.OnGetViewKind = [] { return 1; };
  folders.Show();
  const QModelIndex root = tree.model()->index(0, 0);
  tree.setCurrentIndex(tree.model()->index(0, 0, root));
  Press(&tree, Qt::Key_Left);
  EXPECT_TRUE(document.IsOpen());
  tree.setCurrentIndex(root);
  Press(&tree, Qt::Key_Backspace);
  EXPECT_FALSE(document.IsOpen());
}

TEST(DateTimeline, RepeatedPartIsGreyedAndYearsAreTied) {
  const QString a = QStringLiteral("2005-12-30"), b = QStringLiteral("2006-05-09"), c = QStringLiteral("2006-05-17"),
                d = QStringLiteral("2006-06-01"), e = QStringLiteral("2007-01-02");
  const struct {
    const QString& caption;
    const QString* previous;
    const QString* next;
    const char* prefix;
    const char* rest;
    bool first;
    bool last;
  } cases[] = {
      {a, nullptr, &b, "", "2005-12-30", true, true},  // alone in its year: both end strokes
      {b, &a, &c, "", "2006-05-09", true, false},
      {c, &b, &d, "2006-05-", "17", false, false},     // same month
      {d, &c, &e, "2006-", "06-01", false, true},      // new month
      {e, &d, nullptr, "", "2007-01-02", true, true},
  };
  for (const auto& t : cases) {
    const TDateRowParts parts = SplitDateRow(t.caption, t.previous, t.next);
    EXPECT_EQ(parts.Prefix, QLatin1String(t.prefix)) << t.caption.toStdString();
    EXPECT_EQ(parts.Rest, QLatin1String(t.rest)) << t.caption.toStdString();
    EXPECT_EQ(parts.FirstOfYear, t.first) << t.caption.toStdString();
    EXPECT_EQ(parts.LastOfYear, t.last) << t.caption.toStdString();
  }
}

// One row of the date list drawn by the delegate, unselected, on white.
QImage DrawDateRow(const QStringList& captions, int row) {
  EnsureApplication();
  QStringListModel model(captions);
  QTreeView view;
  TDateListDelegate delegate;
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.rect = QRect(0, 0, 120, 18);
  option.state = QStyle::State_Enabled;
  option.palette.setColor(QPalette::Base, Qt::white);
  option.palette.setColor(QPalette::Dark, QColor(128, 128, 128));
  QImage image(120, 18, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  delegate.paint(&painter, option, model.index(row, 0));
  return image;
}

TEST(DateTimeline, LinesTieTheRowsOfAYear) {
  const QColor line(128, 128, 128);
  const QStringList captions{QStringLiteral("2005-12-30"), QStringLiteral("2006-05-09"),
                             QStringLiteral("2006-05-17"), QStringLiteral("2006-06-01")};
  // Alone in its year: both end strokes, no line through the row's edges.
  QImage alone = DrawDateRow(captions, 0);
  EXPECT_EQ(alone.pixelColor(10, 2), line);
  EXPECT_EQ(alone.pixelColor(5, 8), line);
  EXPECT_EQ(alone.pixelColor(10, 16), line);
  EXPECT_NE(alone.pixelColor(5, 1), line);
  EXPECT_NE(alone.pixelColor(5, 17), line);
  // In the middle of a year: one line from top to bottom, no strokes.
  QImage middle = DrawDateRow(captions, 2);
  EXPECT_EQ(middle.pixelColor(5, 0), line);
  EXPECT_EQ(middle.pixelColor(5, 17), line);
  EXPECT_NE(middle.pixelColor(10, 2), line);
  EXPECT_NE(middle.pixelColor(10, 16), line);
  // First of a longer year: the top stroke and a line running on down.
  QImage first = DrawDateRow(captions, 1);
  EXPECT_EQ(first.pixelColor(10, 2), line);
  EXPECT_EQ(first.pixelColor(5, 17), line);
  EXPECT_NE(first.pixelColor(10, 16), line);
}

TEST_F(ArchiveViews, ClickOnAColumnHeaderSortsByThatColumn) {
  all.Show();
  list.show();
  QHeaderView* header = list.header();
  const auto sizeSection = int(std::find(bond.Model->Kinds().begin(), bond.Model->Kinds().end(), 1) -
                               bond.Model->Kinds().begin());
  ASSERT_LT(sizeSection, header->count());
  const QPoint centre(header->sectionViewportPosition(sizeSection) + header->sectionSize(sizeSection) / 2,
                      header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
  QCoreApplication::processEvents();
  EXPECT_EQ(Names(), (QStringList{"top.txt", "one.txt", "deep.txt", "z.doc"}));
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
  QCoreApplication::processEvents();
  EXPECT_EQ(Names(), (QStringList{"z.doc", "deep.txt", "one.txt", "top.txt"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(header->sortIndicatorSection(), sizeSection);
}

}  // namespace
