// The menu preview of an archive: what it shows of a listing, the picture's
// comment box and selected header, and the drawing thread against menus
// that close or follow each other quickly.
#include "Menu/DrawArcFiles.h"
#include "Menu/MofraMenu.h"
#include "MenuTestKit.h"

#include <QPainter>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using MenuTest::DrawingTest;
using MenuTest::MenuTestBase;
using TKind = TPreviewRightLine::TKind;

TEST(PreviewPlan, TreeOfFirstFolderThenOtherFoldersAndFilesOnTheRight) {
  const TPreviewPlan plan = PlanPreview({u"a\\x.txt"_qs, u"a\\b\\y.txt"_qs, u"c\\z.txt"_qs, u"r.txt"_qs}, 103, false);
  EXPECT_TRUE(plan.ArchiveLine);
  EXPECT_EQ(plan.Left, (std::vector<TPreviewTreeLine>{{u"a"_qs, 1, 5}, {u"b"_qs, 2, 3}, {u"c"_qs, 1, 3}}));
  EXPECT_EQ(plan.Right, (std::vector<TPreviewRightLine>{
                            {u"a"_qs, TKind::Folder, 0}, {u"c"_qs, TKind::Folder, 14}, {u"r.txt"_qs, TKind::File, 28}}));
}

TEST(PreviewPlan, RootFilesAreSortedAndCutAfterTheLinePassingTheLimit) {
  QStringList names;
  for (int i = 20; i >= 1; --i) names << QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
  names << u"f01.txt"_qs;  // a repeat shows once
  const TPreviewPlan plain = PlanPreview(names, 103, false);
  EXPECT_TRUE(plain.Left.empty());
  ASSERT_EQ(plain.Right.size(), 8u);  // tops 0 .. 98; the line at 98 passes 103
  for (size_t i = 0; i < plain.Right.size(); ++i) {
    EXPECT_EQ(plain.Right[i].Text, QStringLiteral("f%1.txt").arg(i + 1, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(plain.Right[i].Y, int(14 * i));
  }
  // A comment box takes 31 pixels off the list.
  EXPECT_EQ(PlanPreview(names, 103, true).Right.size(), 6u);
}

TEST(PreviewPlan, TheUnreadableLinesAreGreyWithoutIconsInTheirOwnOrder) {
  const TPreviewPlan plan = PlanPreview(ArchiveUnreadableLines(), 103, false);
  const std::vector<TPreviewRightLine> expected{{QString(), TKind::Plain, 0},
                                                {u"손상되었거나"_qs, TKind::Plain, 14},
                                                {u"읽을 수 없는"_qs, TKind::Plain, 28},
                                                {u"파일입니다"_qs, TKind::Plain, 42}};
  EXPECT_EQ(plan.Right, expected);
  EXPECT_TRUE(PlanPreview({}, 103, false).Right.empty());
  EXPECT_FALSE(PlanPreview({}, 103, false).ArchiveLine);
}

class Preview : public DrawingTest {
 protected:
  QString MakeZip(const QString& name, const QStringList& files, const QString& comment = QString()) {
    for (const QString& file : files) MakeFile(file, "data");
    std::vector<std::string> argv = {"zip", "-q", name.toStdString()};
    if (!comment.isEmpty()) argv.push_back("-z");
    for (const QString& file : files) argv.push_back(file.toStdString());
    EXPECT_EQ(TestKit::RunTool(argv, Path(QString()).toStdString(), comment.toStdString() + "\n.\n").exitCode, 0);
    return Path(name);
  }
  static TPreviewLayout Layout() {
    TPreviewLayout layout = PreviewLayoutFromOptions();
    layout.BackColor = QColor(250, 250, 200);
    layout.CommentColor = QColor(10, 200, 10);
    layout.Menu = QColor(220, 220, 220);
    layout.MenuHighlight = QColor(40, 60, 200);
    return layout;
  }
};

TEST_F(Preview, ListingGivesNamesAndTheComment) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  const QString zip = MakeZip(u"c.zip"_qs, {u"d/x.txt"_qs, u"r.txt"_qs}, u"hello comment"_qs);
  QStringList names;
  QString comment;
  ListArchiveForPreview(zip, names, comment);
  EXPECT_EQ(names, QStringList({u"d\\x.txt"_qs, u"r.txt"_qs}));
  EXPECT_EQ(comment.trimmed(), u"hello comment"_qs);

  // A damaged archive that its lister refuses to read.
  MakeFile(u"bad.alz"_qs, QByteArray("ALZ\x01", 4) + QByteArray(60, '\x11'));
  ListArchiveForPreview(Path(u"bad.alz"_qs), names, comment);
  EXPECT_EQ(names, ArchiveUnreadableLines());
  EXPECT_TRUE(comment.isEmpty());
}

// The first piece of a file cut by another splitter holds no name of ours
// to show: its lister refuses it, and the preview says it cannot be read.
TEST_F(Preview, APieceCutByAnotherSplitterSaysItCannotBeRead) {
  MakeFile(u"cut.zip.001"_qs, QByteArray("PK\x03\x04\x14\0\0\0\x08\0", 10) + QByteArray(5000, 'z'));
  QStringList names;
  QString comment;
  ListArchiveForPreview(Path(u"cut.zip.001"_qs), names, comment);
  EXPECT_EQ(names, ArchiveUnreadableLines());
  EXPECT_TRUE(comment.isEmpty());
}

// A level-3 LHA archive, which only the LHA library reads, while that
// library cannot be loaded: the preview says the library is missing (the
// message box's words, without the box), not that another program uses the
// file; with the library the same archive lists its names.
TEST_F(Preview, ALevelThreeLhaArchiveWithoutItsLibrarySaysTheLibraryIsMissing) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const QString archive = QString::fromStdString(fixtures + "/lha/lhasa/lha_os2_208/h3_subdir.lzh");
  QStringList names;
  QString comment;
  {
    const TestKit::TempDir noLibraries;
    const MenuTest::EnvGuard libraries("MOFRA_LIBRARY_DIR", noLibraries.path());
    ListArchiveForPreview(archive, names, comment);
  }
  EXPECT_EQ(names, QStringList({QString(), u"libunlha32.so 파일을"_qs, u"찾을 수 없습니다"_qs}));
  EXPECT_TRUE(notifier.shown.isEmpty()) << notifier.shown.join(u'|').toStdString();
  const MenuTest::EnvGuard libraries("MOFRA_LIBRARY_DIR", MOFRA_BUILD_DIR);  // where the build puts them
  ListArchiveForPreview(archive, names, comment);
  EXPECT_EQ(names, QStringList({u"subdir"_qs, u"subdir\\subdir2"_qs, u"subdir\\subdir2\\HELLO.TXT"_qs}));
}

// Folders whose names differ only in letter case or Unicode form are one
// folder in the main window, and one line in the preview, spelt as first
// listed; their subfolders are the merged folder's.
TEST_F(Preview, FoldersTheMainWindowMergesAreOneLine) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  const QString decomposed = u"보고서"_qs.normalized(QString::NormalizationForm_D);
  const QString zip = MakeZip(u"case.zip"_qs, {u"Docs/a.txt"_qs, u"docs/b/c.txt"_qs, u"DOCS/d.txt"_qs,
                                               u"보고서/e.txt"_qs, decomposed + u"/f.txt"_qs, u"r.txt"_qs});
  QStringList names;
  QString comment;
  ListArchiveForPreview(zip, names, comment);
  ASSERT_EQ(names.size(), 6) << names.join(u'|').toStdString();
  const TPreviewPlan plan = PlanPreview(names, 103, false);
  EXPECT_EQ(plan.Left, (std::vector<TPreviewTreeLine>{{u"Docs"_qs, 1, tcExpanded},
                                                       {u"b"_qs, 2, tcCorner},
                                                       {u"보고서"_qs, 1, tcCorner}}));
  EXPECT_EQ(plan.Right, (std::vector<TPreviewRightLine>{{u"Docs"_qs, TKind::Folder, 0},
                                                         {u"보고서"_qs, TKind::Folder, 14},
                                                         {u"r.txt"_qs, TKind::File, 28}}));
}

TEST_F(Preview, TheCommentBoxTakesTheBottomAndTheHeaderFollowsTheSelection) {
  const TPreviewLayout layout = Layout();
  const QStringList names{u"r.txt"_qs};
  const QImage with = DrawPreviewPicture(layout, 235, false, Path(u"a.zip"_qs), names, u"note"_qs, true);
  const QImage without = DrawPreviewPicture(layout, 235, false, Path(u"a.zip"_qs), names, u"note"_qs, false);
  ASSERT_EQ(with.size(), QSize(235, 103));
  EXPECT_EQ(with.pixelColor(100, 103 - 31), layout.CommentColor);
  EXPECT_EQ(with.pixelColor(100, 103 - 29), layout.CommentColor);
  EXPECT_NE(without.pixelColor(100, 103 - 31), layout.CommentColor);

  const int x = layout.LeftWidth - 10;
  EXPECT_EQ(without.pixelColor(x, 8), layout.Menu);
  QImage selected = without;
  DrawPreviewHeader(selected, layout, true);
  EXPECT_EQ(selected.pixelColor(x, 8), layout.MenuHighlight);
  // The header's icon has a transparent ground.
  EXPECT_EQ(selected.pixelColor(2, 2), layout.MenuHighlight);
  // The right pane is untouched by the selection.
  EXPECT_EQ(selected.pixelColor(200, 60), without.pixelColor(200, 60));
}

// The tree's connectors and folder icons have transparent grounds: the
// pane's colour shows around their lines.
TEST_F(Preview, TreeConnectorsAndFolderIconsShowThePaneBehindThem) {
  const TPreviewLayout layout = Layout();
  const QStringList names{u"a\\x.txt"_qs, u"a\\b\\y.txt"_qs, u"c\\z.txt"_qs, u"r.txt"_qs};
  const QImage picture = DrawPreviewPicture(layout, 235, false, Path(u"a.zip"_qs), names, QString(), false);
  // Rows at y 29 (a), 43 (b, one level deeper) and 57 (c): the corners of
  // their connectors, of the line beside b and of a's folder icon.
  for (const QPoint corner : {QPoint(3, 30), QPoint(19, 32), QPoint(3, 44), QPoint(19, 44), QPoint(3, 58)}) {
    EXPECT_EQ(picture.pixelColor(corner), layout.BackColor) << corner.x() << ',' << corner.y();
  }
  // The dotted line of c's connector is still drawn.
  EXPECT_EQ(picture.pixelColor(10, 59), QColor(132, 130, 132));
}

// Paints the preview item once into a scratch image.
void Paint(TArchivePreview& preview, bool selected, const QString& file, std::function<void()> repaint = {}) {
  QImage canvas(300, 120, QImage::Format_RGB32);
  QPainter painter(&canvas);
  preview.Draw(painter, QRect(0, 0, 235, 103), selected, file, std::move(repaint));
}

TEST_F(Preview, TheFirstPaintStartsOneThreadThatAsksForARepaint) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  const QString zip = MakeZip(u"p.zip"_qs, {u"a/x.txt"_qs, u"r.txt"_qs});
  auto repaints = std::make_shared<std::atomic<int>>(0);
  TArchivePreview preview(Layout());
  Paint(preview, false, zip, [repaints] { ++*repaints; });
  Paint(preview, true, zip, [repaints] { *repaints += 100; });
  preview.WaitForDrawing();
  EXPECT_TRUE(preview.Ready());
  EXPECT_EQ(repaints->load(), 1);
  Paint(preview, true, zip);
}

// Two menus of one archive opened quickly after each other, and menus
// closed while their thread lists or draws: each preview ends with its own
// picture and one repaint, a closed one with none, and no thread outlives
// its menu. The archive is big enough for a listing to be caught running;
// the sanitizer builds run this case for races and use after free.
TEST_F(Preview, TwoQuickPreviewsAndAMenuClosedMidDrawing) {
  if (!TestKit::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  ASSERT_TRUE(MakeBigZip(20000));
  const QString zip = Path(u"big.zip"_qs);
  // Menus closed at once, before their listing began, while it runs or
  // while the picture is drawn: a repaint may come only while the menu
  // object is alive.
  auto closed = std::make_shared<std::atomic<bool>>(false);
  auto lateRepaints = std::make_shared<std::atomic<int>>(0);
  for (const int delay : {0, 0, 1, 5, 20, 60}) {
    closed->store(false);
    auto closing = std::make_unique<TArchivePreview>(Layout());
    Paint(*closing, false, zip, [closed, lateRepaints] {
      if (closed->load()) ++*lateRepaints;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    closing.reset();
    closed->store(true);
  }
  EXPECT_EQ(lateRepaints->load(), 0);

  auto repaints = std::make_shared<std::atomic<int>>(0);
  TArchivePreview first(Layout());
  TArchivePreview second(Layout());
  Paint(first, false, zip, [repaints] { *repaints += 1; });
  Paint(second, false, zip, [repaints] { *repaints += 100; });
  first.WaitForDrawing();
  second.WaitForDrawing();
  EXPECT_EQ(repaints->load(), 101);
  EXPECT_TRUE(first.Ready());
  EXPECT_TRUE(second.Ready());
  // The later menu's listing ran to its end: its picture shows the folders.
  QStringList names;
  QString comment;
  ListArchiveForPreview(zip, names, comment);
  ASSERT_EQ(names.size(), 20000);
  const QImage expected = DrawPreviewPicture(Layout(), 235, false, zip, names, comment, false);
  QImage shown(235, 103, QImage::Format_RGB32);
  {
    QPainter painter(&shown);
    second.Draw(painter, QRect(0, 0, 235, 103), false, zip, {});
  }
  EXPECT_EQ(shown, expected);
}

TEST_F(Preview, TheArchiveMenuEndsWithTheDrawnItemWhoseClickRunsAutoExtract) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  const QString zip = MakeZip(u"m.zip"_qs, {u"r.txt"_qs});
  auto run = MenuTest::RunMenu({zip});
  const int count = run->Menu->GetMenuItemCount();
  ASSERT_GT(count, 0);
  const TMenuItemInfo last = run->Menu->GetMenuItem(count - 1);
  EXPECT_TRUE(last.Flags & MF_OWNERDRAW);
  const uint32_t offset = last.CommandId - 1;
  EXPECT_EQ(MenuTest::HelpOf(run->Handler, offset), u"미리보기를 클릭하시면 \"알아서 풀기\"가 실행됩니다"_qs);

  TMeasureItemStruct measure;
  run->Handler->HandleMenuMsg2(WM_MEASUREITEM, 0, reinterpret_cast<intptr_t>(&measure), nullptr);
  EXPECT_EQ(measure.ItemHeight, 105u);
  EXPECT_EQ(measure.ItemWidth, 235u);
  QImage canvas(300, 120, QImage::Format_RGB32);
  {
    QPainter painter(&canvas);
    TDrawItemStruct draw;
    draw.Painter = &painter;
    draw.ItemRect = QRect(0, 0, 235, 103);
    run->Handler->HandleMenuMsg2(WM_DRAWITEM, 0, reinterpret_cast<intptr_t>(&draw), nullptr);
  }
  run->Invoke(offset);
  ASSERT_EQ(started.size(), 1);
  EXPECT_TRUE(ScriptText().contains(u"auto"_qs, Qt::CaseInsensitive)) << ScriptText().toStdString();
  run.reset();
}

}  // namespace
