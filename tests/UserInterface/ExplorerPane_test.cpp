// The file-system pane's list and places box bound to their controls: keys,
// opening, header sorting, hidden files, the column layouts and the places.
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "Exe/UserInterface/UserInterface_TreeViewListView.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "TestKit/TestKit.h"
#include "TestKit/UiTestKit.h"

#include <QAbstractItemView>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <memory>

using namespace UiTestKit;

namespace {

class ExplorerPane : public UiTest {
 protected:
  ExplorerPane() {
    TestKit::WriteFile(temp_.file("folder/inner.txt"), "x");
    TestKit::WriteFile(temp_.file("notes.txt"), "12345");
    TestKit::WriteFile(temp_.file("pack.fake"), "1");
    view_.resize(600, 300);
    pane_ = std::make_unique<TSysFileCarpenterWithListView>(&view_);
    pane_->OnOpenFile = [this](TSysFileCarpenterWithListView*, const QString& path, bool& handled) {
      raised_ << path;
      handled = FindListerClass(path) != nullptr;
    };
    pane_->OpenWithDesktop = [this](const QString& path) { openedByDesktop_ << path; };
  }
  ~ExplorerPane() override { SysSortDescending = false; }

  QString Root() const { return QString::fromStdString(temp_.path()); }
  QString RowName(int row) const { return pane_->Model->index(row, 0).data().toString(); }
  QStringList RowNames() const {
    QStringList names;
    for (int row = 0; row < pane_->Model->rowCount(); ++row) names << RowName(row);
    return names;
  }
  QString SelectedName() const {
    const QModelIndexList rows = view_.selectionModel()->selectedRows();
    return rows.size() == 1 ? RowName(rows.first().row()) : QString();
  }
  void Select(const QString& name) {
    const int row = int(RowNames().indexOf(name));
    ASSERT_GE(row, 0) << name.toStdString();
    view_.selectionModel()->setCurrentIndex(pane_->Model->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  void Press(Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&view_, &press);
  }

  FakeHandlers handlers_;
  TestKit::TempDir temp_;
  QTreeView view_;
  std::unique_ptr<TSysFileCarpenterWithListView> pane_;
  QStringList raised_;
  QStringList openedByDesktop_;
};

TEST_F(ExplorerPane, EnterOpensArchivesInTheWindowAndOtherFilesOnTheDesktop) {
  pane_->Show(Root());
  EXPECT_EQ(RowNames(), (QStringList{"..", "folder", "notes.txt", "pack.fake"}));
  EXPECT_EQ(SelectedName(), QStringLiteral(".."));
  Select(QStringLiteral("pack.fake"));
  Press(Qt::Key_Return);
  EXPECT_EQ(raised_, QStringList{Root() + QStringLiteral("/pack.fake")});
  EXPECT_TRUE(openedByDesktop_.isEmpty());
  Select(QStringLiteral("notes.txt"));
  Press(Qt::Key_Enter);
  EXPECT_EQ(openedByDesktop_, QStringList{Root() + QStringLiteral("/notes.txt")});
  // Without a handler a file is left alone and the key is not consumed.
  pane_->OnOpenFile = nullptr;
  EXPECT_FALSE(pane_->OpenSelectedItem());
  EXPECT_EQ(openedByDesktop_.size(), 1);
}

TEST_F(ExplorerPane, KeysEnterFoldersAndGoBackUpToTheFolderLeft) {
  pane_->Show(Root());
  Select(QStringLiteral("folder"));
  Press(Qt::Key_Right);
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/folder/"));
  EXPECT_EQ(RowNames(), (QStringList{"..", "inner.txt"}));
  Press(Qt::Key_Backspace);
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/"));
  EXPECT_EQ(SelectedName(), QStringLiteral("folder"));
  emit view_.doubleClicked(view_.selectionModel()->currentIndex());
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/folder/"));
  Select(QStringLiteral(".."));
  Press(Qt::Key_Return);
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/"));
}

TEST_F(ExplorerPane, HeaderClicksSortUpThenDownAndMarkTheColumn) {
  pane_->Show(Root());
  QHeaderView* header = view_.header();
  // A first listing is in name order, and the header says so.
  EXPECT_EQ(RowNames(), (QStringList{"..", "folder", "notes.txt", "pack.fake"}));
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  pane_->HeaderClick(1);  // size
  EXPECT_EQ(RowNames(), (QStringList{"..", "folder", "pack.fake", "notes.txt"}));
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  pane_->HeaderClick(1);
  EXPECT_EQ(RowNames(), (QStringList{"..", "folder", "notes.txt", "pack.fake"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  // A new listing keeps the order and its mark; the mounts have no size
  // column and no mark.
  pane_->Refresh();
  EXPECT_EQ(RowNames(), (QStringList{"..", "folder", "notes.txt", "pack.fake"}));
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  pane_->Show(QString());
  EXPECT_FALSE(header->isSortIndicatorShown());
  pane_->HeaderClick(0);  // another key: upwards
  pane_->HeaderClick(0);
  pane_->Show(Root());
  EXPECT_EQ(RowNames(), (QStringList{"..", "folder", "pack.fake", "notes.txt"}));
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

// Sorting moves the rows, not the choice: every item selected before a header
// click is selected after it, wherever it went, and nothing else is.
TEST_F(ExplorerPane, HeaderClicksKeepEverySelectedItemSelected) {
  TestKit::WriteFile(temp_.file("big.txt"), "123456789");
  pane_->Show(Root());
  ASSERT_EQ(RowNames(), (QStringList{"..", "folder", "big.txt", "notes.txt", "pack.fake"}));
  Select(QStringLiteral("big.txt"));
  view_.selectionModel()->select(pane_->Model->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QString chosen = Root() + "/big.txt|" + Root() + "/pack.fake";
  for (int section : {1, 1, 3, 0, 0}) {
    QHeaderView* header = view_.header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    QStringList selected;
    pane_->GetSelectedPaths(selected, false);
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected.join(u'|'), chosen) << "after a click on column " << section;
    EXPECT_EQ(view_.selectionModel()->selectedRows().size(), 2) << "after a click on column " << section;
  }
  // The clicks did move the rows: in name order again, downwards.
  EXPECT_EQ(RowNames(), (QStringList{"..", "folder", "pack.fake", "notes.txt", "big.txt"}));
}

TEST_F(ExplorerPane, DotFilesComeAndGoAtOnce) {
  TestKit::WriteFile(temp_.file(".hidden"), "x");
  pane_->Show(Root());
  EXPECT_TRUE(RowNames().contains(QStringLiteral(".hidden")));
  int listed = 0;
  pane_->OnListed = [&] { ++listed; };
  pane_->SetShowHidden(false);
  EXPECT_EQ(listed, 1);
  EXPECT_FALSE(RowNames().contains(QStringLiteral(".hidden")));
  pane_->SetShowHidden(true);
  EXPECT_TRUE(RowNames().contains(QStringLiteral(".hidden")));
}

TEST_F(ExplorerPane, MountsAndFoldersHaveTheirOwnColumnsWithWidthsKept) {
  pane_->Show(Root());
  ASSERT_EQ(pane_->Model->columnCount(), 5);
  EXPECT_EQ(pane_->Model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("수정된 날짜"));
  EXPECT_EQ(view_.columnWidth(1), 100);
  view_.setColumnWidth(1, 77);
  view_.setColumnWidth(0, 181);
  pane_->Show(QString());
  ASSERT_EQ(pane_->Model->columnCount(), 4);
  EXPECT_EQ(pane_->Model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("사용 가능한 공간"));
  EXPECT_EQ(view_.columnWidth(0), 181);  // "이름" is shared by both layouts
  EXPECT_EQ(OpenSettings()->ReadInteger(QStringLiteral("Explorer"), QStringLiteral("Columns-크기"), 0), 77);
  EXPECT_EQ(RowName(0), QStringLiteral(".."));
  EXPECT_EQ(pane_->Model->index(0, 0).data(RowDataRole).toInt(), 1);
  EXPECT_EQ(pane_->Model->index(1, 0).data(RowDataRole).toInt(), 0);
  pane_->Show(Root());
  EXPECT_EQ(view_.columnWidth(1), 77);
}

// The list is given the dialog font after it was made, as the main window and
// the add dialog give it; the dates then still show whole at the first start,
// and a width the user chose is kept.
TEST_F(ExplorerPane, TheDateColumnStartsWideEnoughForTheLongestDate) {
  QFont dialogFont = view_.font();
  ApplyUIFont(dialogFont);
  view_.setFont(dialogFont);
  pane_->Show(Root());
  const int dateColumn = 3;
  ASSERT_EQ(pane_->Model->headerData(dateColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("수정된 날짜"));
  const int room = view_.columnWidth(dateColumn) - 2 * kListCellTextMargin;
  for (const QTime time : {QTime(12, 59), QTime(11, 58), QTime(0, 0)}) {
    const QString date = FormatSysDate(ComposeDateTime(QDate(2000, 12, 28), time));
    EXPECT_EQ(view_.fontMetrics().elidedText(date, Qt::ElideRight, room).toStdString(), date.toStdString()) << room;
  }
  pane_.reset();
  OpenSettings()->WriteInteger(QStringLiteral("Explorer"), QStringLiteral("Columns-수정된 날짜"), 90);
  pane_ = std::make_unique<TSysFileCarpenterWithListView>(&view_);
  pane_->Show(Root());
  EXPECT_EQ(view_.columnWidth(dateColumn), 90);
}

TEST_F(ExplorerPane, SelectedPathsAndTheSettledSelection) {
  pane_->Show(Root());
  int settled = 0;
  pane_->OnSelectionChange = [&] { ++settled; };
  view_.selectAll();
  QStringList all, files;
  pane_->GetSelectedPaths(all, false);
  pane_->GetSelectedPaths(files, true);
  std::sort(all.begin(), all.end());
  std::sort(files.begin(), files.end());
  // The ".." row, selected with the rest but never drawn as selected, is
  // not the folder above chosen.
  EXPECT_EQ(all, (QStringList{Root() + "/folder", Root() + "/notes.txt", Root() + "/pack.fake"}));
  EXPECT_EQ(files, (QStringList{Root() + "/notes.txt", Root() + "/pack.fake"}));
  EXPECT_EQ(pane_->GetSelectedPath(), Root() + "/folder");
  EXPECT_EQ(settled, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return settled == 1; }, 2000));
  // Enter opens the first row shown selected.
  Press(Qt::Key_Return);
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/folder/"));
  // A fresh listing selects the ".." row alone: no path is selected, and
  // Enter still goes up.
  EXPECT_EQ(SelectedName(), QStringLiteral(".."));
  QStringList none;
  pane_->GetSelectedPaths(none, false);
  EXPECT_TRUE(none.isEmpty());
  EXPECT_TRUE(pane_->GetSelectedPath().isEmpty());
  Press(Qt::Key_Return);
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/"));
}

// Names copied from an old disk whose bytes are not UTF-8 are listed in the
// form the program names them (U+FFFD for each byte it cannot read), with
// what the file system says of them; such a folder cannot be entered by that
// name, and trying leaves the listing as it is.
TEST_F(ExplorerPane, NamesThatAreNotUtf8AreListedWithTheirSizesAndKinds) {
  TestKit::WriteFile(temp_.file("caf\xE9.txt"), "latin-1 name");
  TestKit::WriteFile(temp_.file("dir\xFF/inner.txt"), "inside");
  TestKit::WriteFile(temp_.file(".h\xFF"), "hidden");
  const QString file = QStringLiteral("caf\uFFFD.txt");
  const QString folder = QStringLiteral("dir\uFFFD");
  pane_->Show(Root());
  EXPECT_EQ(RowNames(), (QStringList{"..", folder, "folder", ".h\uFFFD", file, "notes.txt", "pack.fake"}));
  ASSERT_TRUE(RowNames().contains(file) && RowNames().contains(folder));
  const int fileRow = int(RowNames().indexOf(file));
  EXPECT_EQ(pane_->Model->index(fileRow, 1).data().toString(), FormatFileSize(false, 12));
  EXPECT_EQ(pane_->Files.Items(int(RowNames().indexOf(folder)))->Kind, kSysKindFolder);
  Select(file);
  EXPECT_EQ(pane_->GetSelectedPath(), Root() + QStringLiteral("/") + file);
  Select(folder);
  Press(Qt::Key_Return);
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/"));
  pane_->SetShowHidden(false);
  EXPECT_FALSE(RowNames().contains(QStringLiteral(".h\uFFFD")));
  EXPECT_TRUE(RowNames().contains(file));
}

// ---------------------------------------------------------------------------

class PlacesBox : public ExplorerPane {
 protected:
  PlacesBox()
      : desktop_(GetDesktopPath()),
        documents_(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)) {
    places_ = std::make_unique<TSysDriveCarpenterWithWideComboBox>(&combo_);
    places_->FileView = pane_.get();
    pane_->AttachDriveCombo(places_.get());
  }
  QList<int> Indents() const {
    QList<int> indents;
    for (const TComboItemEx& item : combo_.ItemsEx()) indents << item.Indent;
    return indents;
  }

  // A home of the test's own, so that the desktop and documents folders made
  // for it are not the ones another test process looks at.
  TestKit::DesktopFoldersGuard home_;
  FolderIfMissing desktop_;
  FolderIfMissing documents_;
  TWideComboBoxEx combo_;
  std::unique_ptr<TSysDriveCarpenterWithWideComboBox> places_;
};

TEST_F(PlacesBox, PlacesThenMountsWithTheFolderAndFileUnderTheirMount) {
  const QString file = Root() + QStringLiteral("/notes.txt");
  const int answer = places_->BuildComboItems(file);
  ASSERT_EQ(places_->Items.Count(), combo_.count());
  ASSERT_GE(combo_.count(), 6);
  EXPECT_EQ(combo_.itemText(0), GetShellDisplayName(GetDesktopPath()));
  EXPECT_EQ(combo_.itemText(2), GetMyComputerName());
  EXPECT_EQ(places_->Items.Items(2)->Path, QString());
  EXPECT_EQ(combo_.itemText(answer), file);
  EXPECT_EQ(combo_.itemText(answer - 1), Root());
  const QList<int> indents = Indents();
  EXPECT_EQ(indents.mid(0, 3), (QList<int>{0, 1, 1}));
  EXPECT_EQ(indents[answer - 1], 3);
  EXPECT_EQ(indents[answer], 4);
  // The entry before the folder is the mount that holds it.
  EXPECT_EQ(indents[answer - 2], 2);
  EXPECT_TRUE(Root().startsWith(places_->Items.Items(answer - 2)->Path));
  for (int i = 3; i < answer - 1; ++i) EXPECT_EQ(indents[i], 2);
  // The open list is as wide as its widest indented entry.
  int widest = 0;
  for (int i = 0; i < combo_.count(); ++i) widest = std::max(widest, combo_.ItemSize(i, false).width());
  EXPECT_GE(combo_.DropDownWidth(), widest + 8);
  EXPECT_GT(combo_.ItemSize(answer, false).width(), combo_.ItemSize(answer, true).width() + 4 * 10);
  combo_.resize(60, combo_.sizeHint().height());
  combo_.show();
  combo_.showPopup();
  EXPECT_GE(combo_.view()->width(), combo_.DropDownWidth());
  combo_.hidePopup();
}

TEST_F(PlacesBox, TheListAndTheBoxFollowEachOther) {
  pane_->Show(Root());
  EXPECT_EQ(combo_.currentText(), Root());
  EXPECT_EQ(places_->CurrentPath, Root());
  int navigated = 0;
  places_->OnNavigated = [&] { ++navigated; };
  QStringList opened;
  places_->OnOpenFile = [&](TSysDriveCarpenterWithWideComboBox*, const QString& path) { opened << path; };
  places_->ChooseItem(2);  // My Computer
  EXPECT_TRUE(pane_->CurrentPath.isEmpty());
  EXPECT_EQ(navigated, 1);
  EXPECT_EQ(combo_.currentIndex(), 2);
  places_->Show(Root() + QStringLiteral("/pack.fake"));
  EXPECT_EQ(places_->FileName, QStringLiteral("pack.fake"));
  places_->ChooseItem(combo_.currentIndex());
  EXPECT_EQ(opened, QStringList{Root() + QStringLiteral("/pack.fake")});
  EXPECT_EQ(navigated, 1);
}

TEST_F(PlacesBox, TypedPathsAreRespeltOrOpened) {
  TestKit::WriteFile(temp_.file("Mixed Case/x"), "1");
  int navigated = 0;
  places_->OnNavigated = [&] { ++navigated; };
  QStringList opened;
  places_->OnOpenFile = [&](TSysDriveCarpenterWithWideComboBox*, const QString& path) { opened << path; };
  EXPECT_TRUE(places_->EnterPath(Root() + QStringLiteral("/mixed CASE")));
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/Mixed Case/"));
  EXPECT_EQ(navigated, 1);
  EXPECT_FALSE(places_->EnterPath(Root() + QStringLiteral("/pack.fake")));
  EXPECT_EQ(opened, QStringList{Root() + QStringLiteral("/pack.fake")});
  EXPECT_FALSE(places_->EnterPath(Root() + QStringLiteral("/notes.txt")));
  EXPECT_EQ(places_->CurrentPath, Root());
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/"));
  // A path that leads nowhere leaves the folder, and the box shows it again.
  combo_.setEditText(QStringLiteral("/no/such/place"));
  EXPECT_FALSE(places_->EnterPath(combo_.currentText()));
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/"));
  EXPECT_EQ(combo_.currentText(), Root());
  // Relative paths start at the folder shown; "~" is the home folder.
  EXPECT_TRUE(places_->EnterPath(QStringLiteral("Mixed Case/../Mixed Case")));
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/Mixed Case/"));
  EXPECT_TRUE(places_->EnterPath(QStringLiteral("~")));
  EXPECT_EQ(pane_->CurrentPath, QDir::homePath() + QStringLiteral("/"));
}

// The box is typed into as a user does: the path, then Enter.
TEST_F(PlacesBox, EnterInTheBoxOpensTheTypedFolder) {
  TestKit::WriteFile(temp_.file("Deep Folder/inner/x.txt"), "1");
  pane_->Show(Root());
  combo_.show();
  ASSERT_TRUE(combo_.isEditable());
  combo_.lineEdit()->selectAll();
  QTest::keyClicks(combo_.lineEdit(), Root() + QStringLiteral("/Deep Folder/inner"));
  QTest::keyClick(combo_.lineEdit(), Qt::Key_Return);
  EXPECT_EQ(pane_->CurrentPath, Root() + QStringLiteral("/Deep Folder/inner/"));
  EXPECT_EQ(combo_.currentText(), Root() + QStringLiteral("/Deep Folder/inner"));
  EXPECT_EQ(combo_.count(), places_->Items.Count());  // nothing typed became an entry
}

// A path typed into the box that leads nowhere is said, with the text as
// typed, and nothing moves: the list keeps its folder and the box shows again
// what it showed, a file (as the main window shows an open archive) too.
TEST_F(PlacesBox, APathThatLeadsNowhereIsSaidAndTheBoxKeepsItsPlace) {
  const QString folder = Root();
  const QString file = Root() + QStringLiteral("/pack.fake");
  const struct {
    QString shown;
    QString typed;
  } cases[] = {{folder, Root() + QStringLiteral("/no such folder")},
               {folder, QStringLiteral("missing/deeper")},
               {folder, Root() + QStringLiteral("/notes.txt/inner")},
               {file, QStringLiteral("/no/such/place")}};
  pane_->Show(Root());
  combo_.show();
  int navigated = 0;
  places_->OnNavigated = [&] { ++navigated; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    places_->Show(c.shown);
    const QString before = combo_.currentText();
    ASSERT_EQ(before, c.shown);
    RecordingNotifier notifier;
    combo_.lineEdit()->selectAll();
    QTest::keyClicks(combo_.lineEdit(), c.typed);
    QTest::keyClick(combo_.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(notifier.Informations, QStringList{u'<' + c.typed + QStringLiteral("> 경로를 찾을 수 없습니다.")});
    EXPECT_EQ(combo_.currentText(), before);
    EXPECT_EQ(pane_->CurrentPath, Root() + u'/');
  }
  EXPECT_EQ(navigated, 0);
}

}  // namespace
