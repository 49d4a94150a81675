// Drag and drop: which dropped names a target accepts, refusals (disabled
// window, drags out of this program), the hand-over of dropped files after
// the drop has returned, and the paths a drag of archive entries offers.
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/UserInterface_DragDrop.h"
#include "TestKit/UiTestKit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <memory>

using namespace UiTestKit;

namespace {

// Feeds the drag classes hand-made data instead of a real mouse drag. FileDrop packs paths as file
// URLs, and Drop sends them to a window as an enter event followed by a drop event. TRV_Drag is
// tested alone for filtering and reading names, TDragIn through a plain QWidget, and TDragOut
// through the path list it prepares. Tests that wait for OnFilesDropped must call processEvents
// after Drop, because the files arrive on a later turn of the event loop.
class DragDrop : public UiTest {};

// The caller owns the result and must keep it alive while Drop runs, since Qt's drag events hold
// only a pointer to it.
std::unique_ptr<QMimeData> FileDrop(const QStringList& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data->setUrls(urls);
  return data;
}

// Sends the drag-enter and the drop of Data to Window as a drag from another
// program; whether the drop was taken.
bool Drop(QWidget* window, const QMimeData& data) {
  // The enter must come first, because QApplication passes a drop on to the widget that accepted
  // the enter.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  return enter.isAccepted() && drop.isAccepted();
}

TEST_F(DragDrop, FilterAcceptsExtensionsInAnyCase) {
  TRV_Drag drag;
  // The empty entry vanishes and the others are stored in upper case in the order given, so three
  // entries leave two.
  drag.SetFilter({QStringLiteral("zip"), QString(), QStringLiteral("Rar")});
  EXPECT_EQ(drag.Filter(), (QStringList{QStringLiteral("ZIP"), QStringLiteral("RAR")}));
  // Only the last path component counts: "/D.ZIP/NOEXT" is refused despite the dot in its folder,
  // while "/d/.ZIP" passes with nothing before its dot.
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"/D/A.ZIP", true}, {"/d/B.RAR", true}, {"/d/C.7Z", false}, {"/D.ZIP/NOEXT", false}, {"/d/.ZIP", true}};
  for (const auto& c : cases) EXPECT_EQ(drag.AcceptsFile(QLatin1String(c.name)), c.accepted) << c.name;
  // An empty filter accepts nothing rather than everything; AllExt is what opens the target to any
  // name.
  drag.SetFilter({});
  EXPECT_FALSE(drag.AcceptsFile(QStringLiteral("/A.ZIP")));
  drag.AllExt = true;
  EXPECT_TRUE(drag.AcceptsFile(QStringLiteral("/A.ANY")));
}

TEST_F(DragDrop, DroppedNamesAreReadWholeAsTheyAre) {
  TRV_Drag drag;
  drag.SetFilter({QStringLiteral("zip"), QStringLiteral("rar")});
  // The path has 1 + 300 + 4 = 305 characters, so a reader that cut it at 260 would lose ".zip"
  // and the filter would refuse it.
  const QString longName = QStringLiteral("/") + QString(300, u'n') + QStringLiteral(".zip");
  const auto data = FileDrop({QStringLiteral("/d/A.ZIP"), QStringLiteral("/d/b.rar"), QStringLiteral("/d/c.7z"),
                              longName});
  // A long name is taken whole, with the extension at its end.
  EXPECT_EQ(drag.ReadFiles(data.get()),
            (QStringList{QStringLiteral("/d/A.ZIP"), QStringLiteral("/d/b.rar"), longName}));
  drag.AllExt = true;
  EXPECT_EQ(drag.ReadFiles(data.get()),
            (QStringList{QStringLiteral("/d/A.ZIP"), QStringLiteral("/d/b.rar"), QStringLiteral("/d/c.7z"), longName}));
}

TEST_F(DragDrop, DisabledWindowRefusesWithoutEvents) {
  QWidget window;
  TDragIn in(&window);
  int drops = 0;
  in.OnFilesDropped = [&](QObject*, const QStringList&) { ++drops; };
  in.SetEnabled(false);
  const auto data = FileDrop({QStringLiteral("/tmp/a.txt")});
  EXPECT_FALSE(Drop(&window, *data));
  // Since delivery is deferred, a count of zero means something only after the event loop has run.
  QCoreApplication::processEvents();
  EXPECT_EQ(drops, 0);
  in.SetEnabled(true);
  EXPECT_TRUE(Drop(&window, *data));
  QCoreApplication::processEvents();
  EXPECT_EQ(drops, 1);
}

TEST_F(DragDrop, FilesAreHandedOverAfterTheDropReturned) {
  QWidget window;
  TDragIn in(&window);
  QStringList seen;
  bool dropReturned = false;
  bool handedOverAfterReturn = false;
  in.OnFilesDropped = [&](QObject*, const QStringList& files) {
    seen = files;
    // A callback run inside the drop would copy false here, as the flag is raised only once Drop
    // has returned.
    handedOverAfterReturn = dropReturned;
  };
  const auto data = FileDrop({QStringLiteral("/x/one file.txt"), QStringLiteral("/x/two.zip")});
  EXPECT_TRUE(Drop(&window, *data));
  dropReturned = true;
  EXPECT_TRUE(seen.isEmpty());
  QCoreApplication::processEvents();
  EXPECT_TRUE(handedOverAfterReturn);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("/x/one file.txt"), QStringLiteral("/x/two.zip")}));
}

TEST_F(DragDrop, DragOutOffersSortedSafePathsBelowTheWorkFolder) {
  QWidget window;
  TDragOut out(&window);
  // This path ends in a separator. StartDrag gets it with that cut off, yet TempFolder must come
  // back with it.
  const QString work = GetSessionTempFolder();
  const struct {
    const char* what;
    QStringList names;
    const char16_t* base;
    bool keepPaths;
    QStringList expected;
  } cases[] = {
      {"one name in two folders", {QStringLiteral("a\\r.txt"), QStringLiteral("b\\r.txt")}, u"", false,
       {QStringLiteral("r.txt")}},
      {"names that differ only in case", {QStringLiteral("a\\r.txt"), QStringLiteral("b\\R.TXT")}, u"", false,
       {QStringLiteral("R.TXT"), QStringLiteral("r.txt")}},
      {"folder stands for itself, sorted", {QStringLiteral("Dir\\Zed\\*.*"), QStringLiteral("Dir\\alpha.txt")},
       u"dir\\", true, {QStringLiteral("alpha.txt"), QStringLiteral("Zed")}},
      {"escaping names left out", {QStringLiteral("..\\..\\x"), QStringLiteral("ok")}, u"", true,
       {QStringLiteral("ok")}},
  };
  for (const auto& c : cases) {
    // One TDragOut serves all cases, so each call has to replace SourceFiles; leftovers from the
    // case before would fail the comparison.
    out.StartDrag(QString::fromUtf16(c.base), work.chopped(1), c.names, c.keepPaths);
    QStringList expected;
    for (const QString& name : c.expected) expected << work + name;
    EXPECT_EQ(out.Drag().SourceFiles, expected) << c.what;
    EXPECT_EQ(out.TempFolder, work) << c.what;
  }
}

TEST_F(DragDrop, NothingToDragGivesFive) {
  QWidget window;
  TRV_Drag drag;
  // No source files were set, so Execute must answer at once.
  EXPECT_EQ(drag.Execute(&window), drNothing);
}

}  // namespace
