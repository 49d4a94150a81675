// The clipboard data object: which paths a selection promises (duplicates,
// folders, sort order, base path, names that would leave the work folder),
// the text forms, extraction once per paste when the file list is asked
// for, and paste-to messages over the real local socket.
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/UserInterface_Clipboard.h"
#include "TestKit/UiTestKit.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>

using namespace UiTestKit;

namespace {

// Drives the clipboard data object through its whole life, using objects that hold names but no
// real archive. A test fills SourceNames and perhaps BasePath, then calls Prepare, which derives
// the promised paths, the duplicate flag and the refused names that the later steps read. Asking
// for text leaves the files alone, while asking for the file list fires OnExtract once until
// DoPasted ends that round. The later tests put the object on the application clipboard, send it
// paste-to messages through its window handle, and let a clipboard watcher look at it.
class Clipboard : public UiTest {
 protected:
  // Names are appended to this string with nothing in between, so the expected paths depend on it
  // ending in a separator.
  QString Work() const { return GetSessionTempFolder(); }
};

// Takes pointers without lengths, so the strings must be null-terminated, as the u"" literals are.
QStringList Names(std::initializer_list<const char16_t*> names) {
  QStringList list;
  for (const char16_t* name : names) list << QString::fromUtf16(name);
  return list;
}

TEST_F(Clipboard, PrepareTable) {
  // Two rules combine in the sort cases: order ignores case, giving a, b, C, and names equal apart
  // from case fall back to code order, giving READ, Read, read. Duplicates are judged on the
  // resulting path, so a\read.txt and b\read.txt collapse into one read.txt once their folders are
  // dropped.
  const struct {
    const char* what;
    QStringList names;
    const char16_t* base;
    // When false, the folder part is dropped and the bare file name is promised; when true, what
    // remains after BasePath is kept, with backslashes turned into forward slashes.
    bool keepPaths;
    QStringList expected;  // below the work folder
    bool duplicates;
  } cases[] = {
      {"one name in two folders, bare names", Names({u"a\\read.txt", u"b\\read.txt"}), u"", false,
       Names({u"read.txt"}), true},
      {"names that differ only in case are two files", Names({u"a\\read.txt", u"b\\READ.txt", u"Read.txt"}), u"",
       false, Names({u"READ.txt", u"Read.txt", u"read.txt"}), false},
      {"a folder stands for itself", Names({u"docs\\sub\\*.*", u"x.txt"}), u"docs\\", true,
       Names({u"sub", u"x.txt"}), false},
      {"sorted without case", Names({u"b.txt", u"C.txt", u"a.txt"}), u"", false,
       Names({u"a.txt", u"b.txt", u"C.txt"}), false},
      {"base path cut in any case", Names({u"Docs\\Sub\\f.txt"}), u"docs\\", true, Names({u"Sub/f.txt"}), false},
      {"entry outside the base path keeps its path", Names({u"other\\g.txt"}), u"docs\\", true,
       Names({u"other/g.txt"}), false},
      {"names leaving the work folder are left out", Names({u"..\\..\\x", u"/etc/passwd", u"ok.txt"}), u"", true,
       Names({u"ok.txt"}), false},
  };
  for (const auto& c : cases) {
    // A fresh object per row keeps paths and flags of one case out of the next.
    TDataObject object;
    object.SourceNames = c.names;
    object.BasePath = QString::fromUtf16(c.base);
    QStringList expected;
    for (const QString& name : c.expected) expected << Work() + name;
    // Prepare reports whether anything is left to promise, so a refused name does not make it fail
    // while another name survives.
    EXPECT_EQ(object.Prepare(c.keepPaths), !expected.isEmpty()) << c.what;
    EXPECT_EQ(object.TempPaths, expected) << c.what;
    EXPECT_EQ(object.HasDuplicates, c.duplicates) << c.what;
  }
}

TEST_F(Clipboard, PrepareKeepsTheNamesItRefuses) {
  TDataObject object;
  object.SourceNames = Names({u"a:\\*.*", u"..\\x.txt", u"ok.txt"});
  ASSERT_TRUE(object.Prepare(true));
  EXPECT_EQ(object.TempPaths, QStringList{Work() + QStringLiteral("ok.txt")});
  // The refused folder entry is recorded without its \*.* mask, as "a:", whereas the refused file
  // keeps its original spelling and backslashes.
  EXPECT_EQ(object.Refused, Names({u"a:", u"..\\x.txt"}));
  // A new preparation starts afresh.
  object.SourceNames = Names({u"ok.txt"});
  ASSERT_TRUE(object.Prepare(true));
  EXPECT_TRUE(object.Refused.isEmpty());
}

TEST_F(Clipboard, TextFormsCarryTheNoteAfterDuplicates) {
  TDataObject object;
  object.SourceNames = Names({u"a\\read.txt", u"b\\read.txt", u"c\\z.txt"});
  ASSERT_TRUE(object.Prepare(false));
  // The two read.txt entries give one line, z.txt gives the second, and the note follows the last
  // CRLF directly. The note's presence depends on the duplicate found by Prepare.
  const QString expected = QStringLiteral("read.txt\r\nz.txt\r\n") + QString::fromUtf16(kDuplicatesNote);
  EXPECT_EQ(object.text(), expected);
  EXPECT_EQ(object.data(QStringLiteral("text/plain;charset=utf-8")), expected.toUtf8());
  // Neither text form asks for the files.
  EXPECT_FALSE(object.Extracted);
}

TEST_F(Clipboard, FileListIsExtractedOnceUntilAPasteFinished) {
  // Allocated on the heap because the clipboard takes ownership in SetToClipboard; a stack object
  // would be deleted twice.
  auto* object = new TDataObject;
  object->SourceNames = Names({u"docs\\*.*", u"a.txt"});
  ASSERT_TRUE(object->Prepare(true));
  int extractions = 0;
  int pasted = 0;
  object->OnExtract = [&](TDataObject*) { ++extractions; };
  object->OnPasted = [&](TDataObject*) { ++pasted; };
  object->SetToClipboard();
  const QMimeData* onClipboard = QGuiApplication::clipboard()->mimeData();
  // The clipboard must hand back the very same object, otherwise the counters below would not see
  // the requests.
  ASSERT_EQ(onClipboard, object);
  // Placing the object on the clipboard is only a promise: extraction waits until somebody reads
  // the file list.
  EXPECT_EQ(extractions, 0);
  const QList<QUrl> urls = onClipboard->urls();
  ASSERT_EQ(urls.size(), 2);
  // The URLs follow the sorted order of the prepared paths, so a.txt comes first although docs was
  // added first.
  EXPECT_EQ(urls[0].toLocalFile(), Work() + QStringLiteral("a.txt"));
  EXPECT_EQ(urls[1].toLocalFile(), Work() + QStringLiteral("docs"));
  EXPECT_TRUE(onClipboard->data(QLatin1String(kUriListFormat)).endsWith("\r\n"));
  EXPECT_TRUE(onClipboard->data(QLatin1String(kGnomeCopiedFilesFormat)).startsWith("copy\nfile://"));
  // Three reads have happened by now, the URLs and two raw formats, yet they share a single
  // extraction.
  EXPECT_EQ(extractions, 1);
  // Ends the current paste, which calls OnPasted and rearms extraction; the next request for URLs
  // therefore raises the count from 1 to 2.
  object->DoPasted();
  onClipboard->urls();
  EXPECT_EQ(extractions, 2);
  EXPECT_EQ(pasted, 1);
  // This format carries the window handle as decimal text, the same handle that paste-to messages
  // are sent to.
  EXPECT_EQ(onClipboard->data(QLatin1String(kMofraFilesFormat)), QByteArray::number(qlonglong(object->WindowHandle())));
  // QPointer turns null when its object is destroyed, so this proves that clearing the clipboard
  // also frees the data object.
  QPointer<TDataObject> watch(object);
  TDataObject::ClearClipboard();
  EXPECT_TRUE(watch.isNull());
}

TEST_F(Clipboard, NoRichTextIsOffered) {
  TDataObject object;
  for (const QString& format : object.formats()) {
    EXPECT_FALSE(format.contains(QStringLiteral("html"), Qt::CaseInsensitive));
    EXPECT_FALSE(format.contains(QStringLiteral("rtf"), Qt::CaseInsensitive));
  }
  EXPECT_FALSE(object.hasHtml());
}

TEST_F(Clipboard, TwoPasteToMessagesExtractOnceIntoTheLaterFolder) {
  TDataObject object;
  // The handle is the address for the messages below, so there is no point in going on without a
  // positive one.
  ASSERT_GT(object.WindowHandle(), 0);
  QStringList folders;
  object.OnPasteTo = [&](TDataObject*, const QString& folder) { folders << folder; };
  EXPECT_TRUE(SendTwoPasteToMessages(object.WindowHandle(), QStringLiteral("/first/"), QStringLiteral("/second/")));
  QElapsedTimer clock;
  // Delivery depends on the event loop, so the loop is pumped until the first callback arrives,
  // for two seconds at most.
  clock.start();
  while (folders.isEmpty() && clock.elapsed() < 2000) QCoreApplication::processEvents();
  // One more round gives an unwanted second callback the chance to show up before the list is
  // compared.
  QCoreApplication::processEvents();
  // A single entry proves both rules at once: two messages lead to one callback, and the later
  // folder replaces the earlier one.
  EXPECT_EQ(folders, QStringList{QStringLiteral("/second/")});
}

TEST_F(Clipboard, WatcherReportsFilesWithoutAskingOurOwnObject) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("real.txt"), "x");
  QList<bool> reports;
  TFileClipboardEvent watcher;
  // Stands in for another program's file list. The clipboard owns it and deletes it when the next
  // object is set.
  auto* foreign = new QMimeData;
  foreign->setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("real.txt")))});
  QGuiApplication::clipboard()->setMimeData(foreign);
  watcher.SetOnFileChange([&](QObject*, bool has) { reports << has; });
  auto* object = new TDataObject;
  object->SourceNames = Names({u"a.txt"});
  ASSERT_TRUE(object->Prepare(false));
  // Counts requests for the files: the watcher has to recognise our own object without reading its
  // URLs, since that read would start an extraction.
  int extractions = 0;
  object->OnExtract = [&](TDataObject*) { ++extractions; };
  object->SetToClipboard();
  QCoreApplication::processEvents();
  watcher.Change();
  EXPECT_EQ(extractions, 0);
  // Only a lower bound is checked, because a clipboard change may be reported more than once; the
  // first and last reports carry the meaning, true for the foreign list and false for our own
  // object.
  ASSERT_GE(reports.size(), 2);
  EXPECT_TRUE(reports.first());
  EXPECT_FALSE(reports.last());
  TDataObject::ClearClipboard();
}

}  // namespace
