// Names dropped onto a ZIP archive: the drag is refused when its first name
// has gone, the first entry point is kept, and the drop writes an add job.
#include "Menu/DropHandlers.h"
#include "MenuTestKit.h"

namespace {

// Drives one drop handler object through two of its interfaces: Load on the file interface names
// the archive, then DragEnter and Drop on the target interface bring the names. A test has to call
// Load before it drops, since the job takes its archive from there.
class DropHandler : public MenuTest::MenuTestBase {
 protected:
  DropHandler() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(ComGetClassObject(CLSID_DropHandlers, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDropTarget, reinterpret_cast<void**>(&target)), S_OK);
    EXPECT_EQ(target->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  }
  // Each of the two interface pointers holds its own reference, so both are released.
  ~DropHandler() override {
    file->Release();
    target->Release();
  }

  // The effect goes in as copy and move and comes back as what the handler allows. A refusal shows
  // only there, as the call itself returns S_OK either way.
  uint32_t Enter(const QStringList& files, QPoint point) {
    TFileListDataObject data(files);
    uint32_t effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->DragEnter(&data, 0, point, effect), S_OK);
    return effect;
  }
  void DropNow(const QStringList& files) {
    TFileListDataObject data(files);
    uint32_t effect = DROPEFFECT_COPY;
    // The drop point differs from all entry points, so it would stand out if it reached the job.
    EXPECT_EQ(target->Drop(&data, 0, QPoint(999, 999), effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
  }

  IDropTarget* target = nullptr;
  IPersistFile* file = nullptr;
};

TEST_F(DropHandler, TheAddJobStartsFromThePointOfTheFirstEntry) {
  MakeFile(u"w/a.txt"_qs);
  MakeFile(u"w/b.txt"_qs);
  const QStringList files{Path(u"w/a.txt"_qs), Path(u"w/b.txt"_qs)};
  ASSERT_EQ(file->Load(Path(u"old.zip"_qs), 0), S_OK);
  EXPECT_EQ(Enter(files, QPoint(10, 20)), DROPEFFECT_COPY | DROPEFFECT_MOVE);
  EXPECT_EQ(target->DragLeave(), S_OK);
  // The second entry at 30,40 must not replace 10,20, even after the drag has left in between.
  EXPECT_EQ(Enter(files, QPoint(30, 40)), DROPEFFECT_COPY | DROPEFFECT_MOVE);
  DropNow(files);
  ASSERT_EQ(started.size(), 1);
  EXPECT_EQ(ScriptText(), u"MsgWindow=0\r\nMode=Add\r\nLiteralNames=yes\r\nArchiveFile="_qs + Path(u"old.zip"_qs) +
                              u"\r\nFiles.RootPath="_qs + Path(u"w/"_qs) +
                              u"\r\nFiles.Count=2\r\nFiles.0=a.txt\r\nFiles.1=b.txt\r\n"
                              u"ProgressAnimationStartPos=10,20\r\n"_qs);
}

TEST_F(DropHandler, AFolderIsAddedWholeFromItsParent) {
  MakeFile(u"w/docs/a.txt"_qs);
  file->Load(Path(u"old.zip"_qs), 0);
  Enter({Path(u"w/docs"_qs)}, QPoint(1, 2));
  DropNow({Path(u"w/docs"_qs)});
  ASSERT_EQ(started.size(), 1);
  // For a folder the root is its parent without a closing slash, and the name starts with the
  // slash instead; joined they give w/docs.
  EXPECT_TRUE(ScriptText().contains(u"Files.RootPath="_qs + Path(u"w"_qs) + u"\r\nFiles.Count=1\r\nFiles.0=/docs\r\n"_qs))
      << ScriptText().toStdString();
}

TEST_F(DropHandler, AVanishedOrMissingFirstNameIsRefused) {
  MakeFile(u"w/b.txt"_qs);
  file->Load(Path(u"old.zip"_qs), 0);
  // The second name exists, so the refusal rests on the first one alone.
  EXPECT_EQ(Enter({Path(u"w/gone.txt"_qs), Path(u"w/b.txt"_qs)}, QPoint(1, 1)), DROPEFFECT_NONE);
  EXPECT_EQ(Enter({}, QPoint(1, 1)), DROPEFFECT_NONE);
  EXPECT_EQ(Enter({QString()}, QPoint(1, 1)), DROPEFFECT_NONE);
  EXPECT_FALSE(FirstDroppedItemExists(nullptr));
  QString name;
  EXPECT_EQ(file->GetCurFile(name), E_NOTIMPL);
  EXPECT_TRUE(started.isEmpty());
}

}  // namespace
