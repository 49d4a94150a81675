// The main window's panes, view tabs and layout: the left pane on the All
// tab, tabs that wrap, the settings read and written, the monitor rules, the
// blank pane and the Explorer pane's first listing.
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "Exe/UserInterface/UserInterface_TreeViewListView.h"
#include "Exe/UserInterface/VisualStyles.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "TestKit/UiTestKit.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <limits>
#include <memory>

using namespace UiTestKit;

namespace {

TEST(WindowPlacement, PulledInsideTheMonitor) {
  const QRect monitor(0, 0, 1000, 700);
  struct Case {
    QRect window, expected;
  };
  const Case cases[] = {
      {{100, 100, 600, 450}, {100, 100, 600, 450}},   // inside: unchanged
      {{900, 100, 600, 450}, {400, 100, 600, 450}},   // right edge beyond
      {{-50, -20, 600, 450}, {0, 0, 600, 450}},       // left and top before
      {{900, 600, 600, 450}, {400, 250, 600, 450}},   // right and bottom beyond
      {{-10, 10, 1200, 450}, {-200, 10, 1200, 450}},  // wider than the monitor: the right edge wins
  };
  for (const Case& c : cases) EXPECT_EQ(PullInsideMonitor(c.window, monitor), c.expected) << c.window.x();
}

TEST(WindowPlacement, SecondWindowsCascadeAndEdgesSnap) {
  EXPECT_EQ(CascadedPosition(100, 600, 1000), 130);
  EXPECT_EQ(CascadedPosition(370, 600, 1000), 400);  // 370 + 600 + 30 = 1000 still fits
  EXPECT_EQ(CascadedPosition(371, 600, 1000), 341);
  // Values of a damaged settings file stay within range.
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  EXPECT_EQ(CascadedPosition(kMax, kMax, 1000), kMax - 30);
  EXPECT_EQ(CascadedPosition(kMin, 600, 1000), kMin + 30);
  EXPECT_EQ(CascadedPosition(kMin, kMax, 0), kMin);
  const QRect screen(0, 0, 1000, 700);
  EXPECT_EQ(SnapToEdges(QRect(8, 9, 300, 200), screen, 10), QPoint(0, 0));
  EXPECT_EQ(SnapToEdges(QRect(695, 495, 300, 200), screen, 10), QPoint(700, 500));
  EXPECT_EQ(SnapToEdges(QRect(50, 11, 300, 200), screen, 10), QPoint(50, 11));
}

class MainLayout : public UiTest {
 protected:
  MainLayout() { SetDriveKindProbe([](const QString&) { return TDriveKind::Fixed; }); }
  ~MainLayout() override {
    form_.reset();
    SetDriveKindProbe({});
    SetThemesEnabled(std::nullopt);
  }
  TMain_Form& Show() {
    form_ = std::make_unique<TMain_Form>(document_);
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->FormShow(false);
    QCoreApplication::processEvents();
    return *form_;
  }
  // The archive pane in front, laid out, as when an archive is open.
  TMain_Form& ShowArchivePane() {
    TMain_Form& form = Show();
    form.ShowPane(TMain_Form::paneArchive);
    QCoreApplication::processEvents();
    return form;
  }
  static int Setting(const char* section, const char* name) {
    return OpenSettings()->ReadInteger(QLatin1String(section), QLatin1String(name), -1);
  }
  static void Set(const char* section, const char* name, int value) {
    OpenSettings()->WriteInteger(QLatin1String(section), QLatin1String(name), value);
  }

  FakeHandlers handlers_;
  TMofra document_;
  std::unique_ptr<TMain_Form> form_;
};

TEST_F(MainLayout, AllTabShrinksTheLeftPaneToTheStripAndKeepsItsWidth) {
  TMain_Form& form = ShowArchivePane();
  form.SelectTab(TMain_Form::vkFolder);
  EXPECT_EQ(form.LeftPaneWidth(), TMain_Form::kDesignLeftPaneWidth);
  form.SelectTab(TMain_Form::vkAll);
  EXPECT_LE(form.LeftPaneWidth(), form.TabControl->maximumWidth());
  EXPECT_TRUE(form.Notebook_PageControl->isHidden());
  EXPECT_EQ(form.SavedLeftPaneWidth, TMain_Form::kDesignLeftPaneWidth);
  form.SelectTab(TMain_Form::vkDate);
  EXPECT_EQ(form.LeftPaneWidth(), TMain_Form::kDesignLeftPaneWidth);
  EXPECT_EQ(form.PageIndex(), TMain_Form::vkDate);
  EXPECT_FALSE(form.Notebook_PageControl->isHidden());
  form.SelectTab(TMain_Form::vkAll);
  form.close();
  EXPECT_EQ(Setting("PageControl", "Width"), TMain_Form::kDesignLeftPaneWidth);
}

// The left pane switched off on another tab and on again on the All tab is
// the tab strip alone there, as the All tab makes it, and gets its width back
// on the next tab.
TEST_F(MainLayout, LeftPaneSwitchedOnAgainOnTheAllTabIsTheStripAlone) {
  TMain_Form& form = ShowArchivePane();
  form.SelectTab(TMain_Form::vkFolder);
  form.Action_LeftWindow->trigger();
  ASSERT_FALSE(form.LeftPaneVisible());
  form.SelectTab(TMain_Form::vkAll);
  form.Action_LeftWindow->trigger();
  ASSERT_TRUE(form.LeftPaneVisible());
  EXPECT_LE(form.LeftPaneWidth(), form.TabControl->maximumWidth());
  EXPECT_TRUE(form.Notebook_PageControl->isHidden());
  form.SelectTab(TMain_Form::vkFolder);
  EXPECT_EQ(form.LeftPaneWidth(), TMain_Form::kDesignLeftPaneWidth);
  EXPECT_FALSE(form.Notebook_PageControl->isHidden());
  form.SelectTab(TMain_Form::vkAll);
  form.close();
  EXPECT_EQ(Setting("PageControl", "Width"), TMain_Form::kDesignLeftPaneWidth);
}

TEST_F(MainLayout, TabsWrapAroundBothWays) {
  TMain_Form& form = ShowArchivePane();
  form.SelectTab(TMain_Form::vkSearch);
  form.NextTab();
  EXPECT_EQ(form.TabControl->currentIndex(), TMain_Form::vkAll);
  EXPECT_EQ(form.PageIndex(), TMain_Form::vkAll);
  form.PrevTab();
  EXPECT_EQ(form.TabControl->currentIndex(), TMain_Form::vkSearch);
  form.SelectTab(7);  // out of range: nothing
  EXPECT_EQ(form.TabControl->currentIndex(), TMain_Form::vkSearch);
}

TEST_F(MainLayout, PositionOffTheMonitorIsPulledInsideAndTheNextWindowCascades) {
  Set("Window", "Left", 5000);
  Set("Window", "Top", 4000);
  Set("Window", "Width", 500);
  Set("Window", "Height", 450);
  TMain_Form& form = Show();
  const QRect monitor = form.screen()->availableGeometry();
  EXPECT_EQ(form.size(), QSize(500, 450));
  EXPECT_TRUE(monitor.contains(form.frameGeometry())) << form.frameGeometry().x() << "," << form.frameGeometry().y();
  EXPECT_EQ(Setting("Window", "Left"), 5000 - 30);
  EXPECT_EQ(Setting("Window", "Top"), 4000 - 30);
  form.close();  // the window's own place is written again
  EXPECT_EQ(Setting("Window", "Left"), form.pos().x());
  EXPECT_EQ(Setting("Window", "Width"), 500);
}

// A window saved larger than this monitor (a settings file from a larger
// screen) or beyond any screen (a damaged one) opens cut to the monitor and
// wholly on it, its title bar and menus within reach.
TEST_F(MainLayout, AWindowLargerThanTheMonitorOrFarOffIsCutToIt) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  const struct {
    int left, top, width, height;
  } cases[] = {
      {0, 0, 3800, 2100}, {-100, -100, 40000, 40000}, {kMax, kMax, 500, 450}, {kMin, kMin, kMax, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.width << "x" << c.height);
    Set("Window", "Left", c.left);
    Set("Window", "Top", c.top);
    Set("Window", "Width", c.width);
    Set("Window", "Height", c.height);
    TMain_Form& form = Show();
    const QRect monitor = form.screen()->availableGeometry();
    EXPECT_TRUE(monitor.contains(form.frameGeometry())) << form.frameGeometry().x() << "," << form.frameGeometry().y()
                                                        << " " << form.frameGeometry().width() << "x"
                                                        << form.frameGeometry().height();
    form_.reset();
  }
}

TEST_F(MainLayout, SavedPlaceAndBarsComeBack) {
  Set("Window", "Left", 10);
  Set("Window", "Top", 20);
  OpenSettings()->WriteBool(QStringLiteral("StatusBar"), QStringLiteral("Visible"), false);
  OpenSettings()->WriteBool(QStringLiteral("ToolBar"), QStringLiteral("Visible"), false);
  TMain_Form& form = Show();
  EXPECT_EQ(Setting("Window", "Left"), 40);
  EXPECT_EQ(Setting("Window", "Top"), 50);
  EXPECT_TRUE(form.statusBar()->isHidden());
  EXPECT_TRUE(form.ToolBar->isHidden());
  EXPECT_EQ(form.ToolButton_Open->popupMode(),
            MainOptions().Reopen ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
  form.ShowLeftPane(false);
  form.close();
  EXPECT_EQ(Setting("PageControl", "Visible"), 0);
  EXPECT_EQ(Setting("StatusBar", "Visible"), 0);
}

TEST_F(MainLayout, WithoutTheExplorerPaneTheBlankPaneShowsAndNoAddressBar) {
  MainOptions().FileExplorerShow = false;
  TMain_Form& form = Show();
  form.SetAddressBarWanted(true);
  form.ShowExplorerPane();
  EXPECT_EQ(form.ActivePane(), TMain_Form::paneBlank);
  EXPECT_TRUE(form.ToolBar_Addressbar->isHidden());
  form.ShowPane(TMain_Form::paneArchive);
  EXPECT_EQ(form.ActivePane(), TMain_Form::paneArchive);
  EXPECT_TRUE(form.ToolBar_Addressbar->isHidden());
  // The product picture keeps to the blank pane's lower right corner.
  form.ShowPane(TMain_Form::paneBlank);
  form.resize(form.width() + 40, form.height() + 30);
  QCoreApplication::processEvents();
  EXPECT_FALSE(form.Image_Mofra->pixmap().isNull());
  const QRect picture = form.Image_Mofra->geometry();
  EXPECT_GE(picture.width(), 100);
  EXPECT_EQ(form.Panel_Blanks->width() - picture.right() - 1, 2);
  EXPECT_EQ(form.Panel_Blanks->height() - picture.bottom() - 1, 2);
}

TEST_F(MainLayout, ExplorerPaneStartsAtHomeWhenTheSavedFolderIsGone) {
  TestKit::DesktopFoldersGuard home;
  TestKit::WriteFile(QDir::homePath().toStdString() + "/문서 하나.txt", "1");
  const QString homeFolder = QDir::homePath() + u'/';
  MainOptions().FileExplorerShow = true;
  for (const QString& saved : {QStringLiteral("/no/such/folder/"), QString()}) {
    SCOPED_TRACE(saved.toStdString());
    OpenSettings()->WriteString(QStringLiteral("Explorer"), QStringLiteral("Path"), saved);
    Set("Explorer", "AddressBar", 1);
    TMain_Form& form = Show();
    EXPECT_EQ(form.ActivePane(), TMain_Form::paneExplorer);
    EXPECT_TRUE(form.ExplorerReady());
    EXPECT_EQ(form.ExplorerList->CurrentPath, homeFolder);
    EXPECT_EQ(form.ExplorerList->Model->columnCount(), 5);
    EXPECT_EQ(form.ComboBoxEx_Drive->currentText(), QDir::homePath());
    EXPECT_FALSE(form.ToolBar_Addressbar->isHidden());
    form.SetAddressBarWanted(false);
    EXPECT_TRUE(form.ToolBar_Addressbar->isHidden());
    form.close();
    EXPECT_EQ(OpenSettings()->ReadString(QStringLiteral("Explorer"), QStringLiteral("Path"), QStringLiteral("?")),
              homeFolder);
    EXPECT_EQ(Setting("Explorer", "AddressBar"), 0);
  }
}

TEST_F(MainLayout, ExplorerPaneListsTheSavedFolder) {
  TestKit::TempDir temp;
  TestKit::WriteFile(temp.file("one.txt"), "1");
  const QString folder = QString::fromStdString(temp.path()) + QLatin1Char('/');
  MainOptions().FileExplorerShow = true;
  OpenSettings()->WriteString(QStringLiteral("Explorer"), QStringLiteral("Path"), folder);
  TMain_Form& form = Show();
  EXPECT_EQ(form.ExplorerList->CurrentPath, folder);
  EXPECT_EQ(form.ExplorerList->Files.Count(), 2);
  EXPECT_EQ(form.ExplorerDrives->CurrentPath, QString::fromStdString(temp.path()));
  // The status bar shows the chosen place's icon while the address bar is up.
  const QLabel* icon = form.findChild<QLabel*>(QStringLiteral("StatusPanel0"));
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  form.SetAddressBarWanted(false);
  EXPECT_TRUE(icon->pixmap().isNull());
}

// Every button of the tool bar shows a picture drawn for both scales: quiet
// at rest, in full colour under the pointer, and at twice the scale drawn at
// that size rather than enlarged.
TEST_F(MainLayout, ToolBarButtonsHavePicturesInBothStatesAtBothScales) {
  TMain_Form& form = Show();
  for (TTntToolButton* button : {form.ToolButton_New, form.ToolButton_Open,
                              form.ToolButton_Close, form.ToolButton_Extract, form.ToolButton_Compress,
                              form.ToolButton_Setup, form.ToolButton_Exit, form.ToolButton_Parent}) {
    SCOPED_TRACE(button->objectName().toStdString());
    const QIcon icon = button->icon();
    ASSERT_FALSE(icon.isNull());
    const QSize size = button->iconSize();
    EXPECT_EQ(size, QSize(24, 24));
    const QImage rest = icon.pixmap(size, 1.0, QIcon::Normal).toImage();
    const QImage hot = icon.pixmap(size, 1.0, QIcon::Active).toImage();
    EXPECT_EQ(rest.size(), size);
    EXPECT_NE(rest, hot);
    const QImage twice = icon.pixmap(size, 2.0, QIcon::Active).toImage();
    ASSERT_EQ(twice.size(), size * 2);
    // An enlarged picture would repeat every pixel in 2 x 2 blocks.
    const QImage enlarged = hot.convertToFormat(twice.format()).scaled(size * 2);
    EXPECT_NE(twice, enlarged);
  }
}

// A menu grabs the pointer while it is open: once it closes, its button
// neither stays pressed nor stays hot when the pointer is elsewhere.
TEST_F(MainLayout, MenuButtonsLetGoWhenTheirMenuCloses) {
  TMain_Form& form = Show();
  form.move(300, 300);
  QCursor::setPos(5, 5);
  auto* button = qobject_cast<TTntToolButton*>(form.ToolBar_Menu->widgetForAction(form.ToolBar_Menu->actions().first()));
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->menu(), nullptr);
  button->setAttribute(Qt::WA_UnderMouse, true);
  button->setDown(true);
  button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
  QCoreApplication::processEvents();
  button->menu()->hide();
  QTest::qWait(20);
  EXPECT_FALSE(button->isDown());
  EXPECT_FALSE(button->underMouse());
}

// A narrow window takes its width from the left pane before the entry list,
// and gives it back as it widens; the width kept is the one the user set.
TEST_F(MainLayout, LeftPaneGivesWayFirstInANarrowWindow) {
  TMain_Form& form = ShowArchivePane();
  form.resize(1000, 500);
  QTest::qWait(20);
  EXPECT_EQ(form.LeftPaneWidth(), TMain_Form::kDesignLeftPaneWidth);
  form.resize(460, 400);
  QTest::qWait(20);
  EXPECT_LT(form.LeftPaneWidth(), TMain_Form::kDesignLeftPaneWidth);
  EXPECT_GE(form.Panel_ListView->width(), std::min(TMain_Form::kLeastListWidth, form.Splitter->width() - form.LeftPaneWidth() - form.Splitter->handleWidth()));
  EXPECT_GE(form.Panel_ListView->width(), form.LeftPaneWidth());
  form.resize(1000, 500);
  QTest::qWait(20);
  EXPECT_EQ(form.LeftPaneWidth(), TMain_Form::kDesignLeftPaneWidth);
  form.resize(460, 400);
  QTest::qWait(20);
  form.close();
  EXPECT_EQ(Setting("PageControl", "Width"), TMain_Form::kDesignLeftPaneWidth);
}

TEST_F(MainLayout, CommentPaneKeepsItsLeastHeight) {
  Set("FileInfo", "Height", 10);
  TMain_Form& form = ShowArchivePane();
  EXPECT_TRUE(form.Panel_Comment->isHidden());
  form.ShowCommentPane(true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(form.Panel_Comment->isHidden());
  EXPECT_GE(form.Panel_Comment->height(), 25);
}

TEST_F(MainLayout, FlatTabsWithoutThemes) {
  SetThemesEnabled(false);
  TMain_Form& form = ShowArchivePane();
  form.SelectTab(TMain_Form::vkFolder);
  const QImage image = form.TabControl->grab().toImage();
  const QColor active = form.TreeView_Folder->palette().color(QPalette::Base);
  const QColor face = form.TabControl->palette().color(QPalette::Button);
  const QRect folderTab = form.TabControl->tabRect(TMain_Form::vkFolder);
  const QRect typeTab = form.TabControl->tabRect(TMain_Form::vkType);
  // Inside the drawing rectangle (3 in from the tab's edges), under the icon.
  EXPECT_EQ(image.pixelColor(folderTab.left() + 4, folderTab.bottom() - 6).rgb(), active.rgb());
  EXPECT_EQ(image.pixelColor(folderTab.left() + 3, folderTab.bottom() - 6).rgb(),
            form.TabControl->palette().color(QPalette::Dark).rgb());
  EXPECT_EQ(image.pixelColor(typeTab.left() + 4, typeTab.bottom() - 6).rgb(), face.rgb());
}

}  // namespace

namespace {

TEST_F(MainLayout, TheEntryListDrawsTheRatioAsABar) {
  TestKit::TempDir temp;
  TestKit::WriteFile(temp.file("sample.fake"), "archive");
  TMain_Form& form = ShowArchivePane();
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(temp.file("sample.fake"))));
  form.SelectTab(TMain_Form::vkAll);
  QCoreApplication::processEvents();
  const std::vector<uint8_t>& kinds = form.ListBond->Model->Kinds();
  const auto ratio = std::find(kinds.begin(), kinds.end(), uint8_t(3));
  ASSERT_NE(ratio, kinds.end());
  const int column = int(ratio - kinds.begin());
  // A row that is not the focus row, so its cell shows the plain bar.
  const QRect cell = form.ListView->visualRect(form.ListBond->Model->index(1, column));
  ASSERT_TRUE(cell.isValid());
  const int middle = cell.top() + cell.height() / 2;
  const auto frameAt = [&](const QImage& image) { return image.pixelColor(cell.left() + 6, middle - 2).rgb(); };
  EXPECT_EQ(frameAt(form.ListView->viewport()->grab().toImage()), Grey(208).rgb());
  MainOptions().RaitoIsGraph = false;
  form.ApplyDisplayOptions();
  EXPECT_NE(frameAt(form.ListView->viewport()->grab().toImage()), Grey(208).rgb());
}

}  // namespace
