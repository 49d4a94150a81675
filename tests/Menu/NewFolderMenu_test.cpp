// The menu of a folder's background: which items a folder and the clipboard
// give, and what each item does.
#include "Menu/DllConsts.h"
#include "Menu/MofraFolder_Frm.h"
#include "Menu/NewFolderMenu.h"
#include "Menu/NewFolders.h"
#include "MenuTestKit.h"
#include "Platform/MessageWindow.h"

#include <atomic>

#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QMimeData>
#include <QUrl>

namespace {

// Drives the background menu the way a file manager would: a class factory makes the handler,
// Initialize gives it the folder, QueryContextMenu fills the menu and InvokeCommand runs an item
// by its offset. Open does all but the last step and returns a Run, on which a test reads the
// captions or invokes an item. The clipboard decides which items appear, and it is shared by the
// whole process, so it is emptied before and after each test. Folders the commands would show to
// the user are collected in revealed instead.
class BackgroundMenu : public MenuTest::DrawingTest {
 protected:
  BackgroundMenu() {
    QGuiApplication::clipboard()->clear();
    SetFolderRevealer([this](const QString& path) { revealed << path; });
    FolderIconLibraryPath() = QStringLiteral(MOFRA_BUILD_DIR "/MfIcons");
  }
  ~BackgroundMenu() override {
    // The revealer holds this fixture's address, so it must not stay installed after the fixture.
    SetFolderRevealer(nullptr);
    QGuiApplication::clipboard()->clear();
  }

  // Owns one opened menu and its handler. Handler stays null if the interface was not obtained,
  // hence the test before Release.
  struct Run {
    HMENU Menu = CreatePopupMenu();
    IContextMenu3* Handler = nullptr;
    HRESULT InitResult = S_OK;
    ~Run() {
      if (Handler) Handler->Release();
      DestroyMenu(Menu);
    }
    QStringList Captions() const {
      QStringList captions;
      for (int i = 0; i < Menu->GetMenuItemCount(); ++i) captions << Menu->GetMenuItem(i).Caption;
      return captions;
    }
    // The offset counts the handler's own items from 0. It is not the command id, which starts at
    // 1 because Open passes 1 as the first id.
    HRESULT Invoke(uint32_t offset) const {
      TCmInvokeCommandInfo info;
      info.Verb = offset;
      return Handler->InvokeCommand(info);
    }
  };

  // A refused Initialize leaves the menu empty but still returns the Run, so that a test can read
  // InitResult. With withFolder false the handler gets no item at all, which differs from an item
  // with an empty path.
  std::unique_ptr<Run> Open(const QString& folder, bool withFolder = true) {
    auto run = std::make_unique<Run>();
    IClassFactory* factory = nullptr;
    EXPECT_EQ(ComGetClassObject(CLSID_NewFolderMenu, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IShellExtInit* init = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
    const TItemIdList item{folder};
    run->InitResult = init->Initialize(withFolder ? &item : nullptr, nullptr, nullptr);
    EXPECT_EQ(init->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(&run->Handler)), S_OK);
    // The handler obtained just above holds a reference of its own, so the object outlives this
    // one.
    init->Release();
    if (Succeeded(run->InitResult)) run->Handler->QueryContextMenu(run->Menu, 0, 1, 0x7FFF, CMF_NORMAL);
    return run;
  }

  static void CopyFiles(const QStringList& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    data->setUrls(urls);
    // The clipboard takes ownership of the data, so nothing here deletes it.
    QGuiApplication::clipboard()->setMimeData(data);
  }
  // Puts on the clipboard what the main program does when entries are copied: its window handle as
  // decimal text.
  static void CopyEntries(const QByteArray& handle) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kMofraFilesFormat), handle);
    QGuiApplication::clipboard()->setMimeData(data);
  }

  QStringList revealed;
};

TEST_F(BackgroundMenu, ItemsFollowTheClipboardAndTheOptions) {
  MakeFolder(u"d"_qs);
  MakeFile(u"src/a.txt"_qs);
  EXPECT_EQ(Open(Path(u"d"_qs))->Captions(), QStringList({u"새 폴더(&N)"_qs, u"Mofra 폴더(&B)"_qs}));

  CopyFiles({Path(u"src/a.txt"_qs)});
  EXPECT_EQ(Open(Path(u"d"_qs))->Captions(),
            QStringList({u"여기에 압축해서 붙여넣기"_qs, u"새 폴더(&N)"_qs, u"Mofra 폴더(&B)"_qs}));
  // The copied file does not exist, so there is nothing to compress and just the two folder items
  // remain.
  CopyFiles({Path(u"src/gone.txt"_qs)});
  EXPECT_EQ(Open(Path(u"d"_qs))->Captions().size(), 2);

  // A handle counts when it is a number other than zero, with or without a closing NUL. The length
  // 3 is spelt out because the plain literal would end before that NUL.
  const struct {
    QByteArray handle;
    bool item;
  } handles[] = {{"4242", true}, {QByteArray("77\0", 3), true}, {"0", false}, {"abc", false}, {"", false}};
  for (const auto& h : handles) {
    CopyEntries(h.handle);
    EXPECT_EQ(Open(Path(u"d"_qs))->Captions().contains(u"여기에 압축풀기(&E)"_qs), h.item) << h.handle.constData();
  }

  // Entries copied in the program promise files that exist only once a paste
  // has them extracted: the menu offers to extract them here, not to compress
  // them, and does not ask for the files, which would extract them.
  auto* entries = new QMimeData;
  // This file does exist, so the URL by itself would bring up the compress item, as it did above.
  entries->setUrls({QUrl::fromLocalFile(Path(u"src/a.txt"_qs))});
  entries->setData(QString::fromLatin1(kMofraFilesFormat), "4242");
  QGuiApplication::clipboard()->setMimeData(entries);
  EXPECT_EQ(Open(Path(u"d"_qs))->Captions(),
            QStringList({u"여기에 압축풀기(&E)"_qs, u"새 폴더(&N)"_qs, u"Mofra 폴더(&B)"_qs}));

  // With the clipboard empty, the options alone decide the items from here on.
  QGuiApplication::clipboard()->clear();
  SetOption("Cmd", true);
  SetOption("NewFolder", false);
  EXPECT_EQ(Open(Path(u"d"_qs))->Captions(), QStringList({u"Mofra 폴더(&B)"_qs, u"명령 프롬프트(&M)"_qs}));
  SetOption("ExplorerMenu", false);
  EXPECT_TRUE(Open(Path(u"d"_qs))->Captions().isEmpty());
}

TEST_F(BackgroundMenu, AMissingFolderGivesNoItemsAndNoFolderIsRefused) {
  // A folder that does not exist yields an empty menu, while no folder at all already fails in
  // Initialize.
  EXPECT_TRUE(Open(Path(u"missing"_qs))->Captions().isEmpty());
  EXPECT_EQ(Open(QString(), false)->InitResult, E_ABORT);
}

TEST(NetworkFolders, NetworkFileSystemsAreKnownByType) {
  // The upper-case "NFS4" shows that letter case does not matter; an empty type counts as local.
  for (const char* type : {"nfs", "NFS4", "cifs", "smb3", "fuse.sshfs", "fuse.gvfsd-fuse"})
    EXPECT_TRUE(IsNetworkFileSystemType(type)) << type;
  for (const char* type : {"ext4", "btrfs", "tmpfs", "overlay", "xfs", ""})
    EXPECT_FALSE(IsNetworkFileSystemType(type)) << type;
}

TEST_F(BackgroundMenu, PastingCompressesTheCopiedFilesIntoTheFolder) {
  MakeFolder(u"d"_qs);
  MakeFile(u"src/a.txt"_qs);
  CopyFiles({Path(u"src/a.txt"_qs)});
  const auto run = Open(Path(u"d"_qs));
  // The paste item comes first when files are copied, so its offset is 0.
  ASSERT_EQ(run->Invoke(0), S_OK);
  ASSERT_EQ(started.size(), 1);
  // The archive takes the name of the single copied file, a.txt giving a.zip, and lies in the
  // folder clicked. The file itself is listed relative to its own folder.
  EXPECT_EQ(ScriptText(), u"MsgWindow=0\r\nMode=Compress\r\nLiteralNames=yes\r\nArchiveFile="_qs + Path(u"d/a.zip"_qs) +
                              u"\r\nFiles.RootPath="_qs + Path(u"src/"_qs) + u"\r\nFiles.Count=1\r\nFiles.0=a.txt\r\n"_qs);
}

TEST_F(BackgroundMenu, ExtractHereSendsTheFolderToTheMainProgramsWindow) {
  MakeFolder(u"d"_qs);
  // The main program's window answers from a thread of its own.
  QThread thread;
  auto* window = new Platform::TMessageWindow;
  // The message is then handled in the other thread, so the test's thread may be busy in Invoke or
  // asleep without holding it up.
  window->moveToThread(&thread);
  std::atomic<bool> got{false};
  QByteArray received;
  window->OnCopyData = [&](uint32_t, const QByteArray& bytes) {
    // The bytes are stored before the flag is raised: got is atomic, so a reader that sees it true
    // also sees them complete.
    received = bytes;
    got = true;
  };
  // The window belongs to the other thread, so it is deleted there as that thread finishes.
  QObject::connect(&thread, &QThread::finished, window, &QObject::deleteLater);
  thread.start();
  CopyEntries(QByteArray::number(qlonglong(window->Handle())));
  const auto run = Open(Path(u"d"_qs));
  ASSERT_EQ(run->Captions().value(0), u"여기에 압축풀기(&E)"_qs);
  ASSERT_EQ(run->Invoke(0), S_OK);
  // Waits for at most 200 steps of 10 ms, two seconds, and stops as soon as the message is in.
  for (int i = 0; i < 200 && !got; ++i) QThread::msleep(10);
  thread.quit();
  thread.wait();
  ASSERT_TRUE(got);
  const QString folder = Path(u"d/"_qs);
  // The message is the folder with its closing slash as UTF-16 units, two bytes each, then a
  // two-byte zero: "ab/" would make 6 + 2 = 8 bytes.
  QByteArray expected(reinterpret_cast<const char*>(folder.utf16()), folder.size() * 2);
  expected.append(2, '\0');
  EXPECT_EQ(received, expected);
}

TEST_F(BackgroundMenu, NewFolderAndRandomMarkedFolder) {
  MakeFolder(u"d/새 폴더"_qs);
  ASSERT_EQ(Open(Path(u"d"_qs))->Invoke(0), S_OK);
  EXPECT_TRUE(QFileInfo(Path(u"d/새 폴더 (2)"_qs)).isDir());
  EXPECT_EQ(revealed, QStringList({Path(u"d/새 폴더 (2)"_qs)}));

  SetOption("MofraFolderRandom", true);
  // Without clipboard items the marked folder is second, at offset 1. The random option makes it
  // without a dialog.
  ASSERT_EQ(Open(Path(u"d"_qs))->Invoke(1), S_OK);
  ASSERT_EQ(revealed.size(), 2);
  EXPECT_TRUE(IsMarkedFolderIni(revealed[1] + u"/Desktop.ini"_qs)) << revealed[1].toStdString();
  // The name depends on the icon picked, so the test checks just the mark and the parent folder.
  EXPECT_EQ(QFileInfo(revealed[1]).absolutePath(), QFileInfo(Path(u"d"_qs)).absoluteFilePath());
}

// A name typed in the dialog that leads out of the folder shown, or names it
// or its parent, is refused with a message and the dialog stays open.
TEST_F(BackgroundMenu, ATypedNameWithASlashOrOnlyDotsIsRefused) {
  // Two levels deep, so that a name leading out still lands inside "w": "../../escaped/x" would
  // make w/escaped, which the listings at the end would show.
  MakeFolder(u"w/bg/inner"_qs);
  for (const QString& typed : {u"../../escaped/x"_qs, u"a/b"_qs, u".."_qs, u"."_qs}) {
    QString message;
    // The answers are used in order: the first meets the dialog, the second the message box.
    UiTestKit::ModalScript answers({
        [&](QWidget* dialog) {
          auto* form = dynamic_cast<TMofraFolder_Form*>(dialog);
          ASSERT_NE(form, nullptr);
          // The mode is saved from one dialog to the next, so a later round may open in detail
          // already, and a click would then leave it.
          if (!form->DetailMode()) form->Button_DetailClick();
          // Clicked once this answer is over, so that the message it brings
          // up is answered in its turn.
          QTimer::singleShot(0, form, [form, &typed] {
            form->Edit_FolderName->setText(typed);
            // Returns only once the second answer has closed the message box. The dialog must
            // still be open then, and a good name is accepted.
            form->Button_OK->click();
            EXPECT_TRUE(form->isVisible()) << typed.toStdString();
            form->Edit_FolderName->setText(u"good"_qs);
            form->Button_OK->click();
          });
        },
        [&](QWidget* box) {
          message = UiTestKit::MessageBoxText(box);
          box->close();
        },
    });
    ASSERT_EQ(Open(Path(u"w/bg/inner"_qs))->Invoke(1), S_OK);
    EXPECT_EQ(answers.Answered(), 2) << typed.toStdString();
    EXPECT_FALSE(message.isEmpty()) << typed.toStdString();
    // value gives an empty string when nothing was revealed, so the check fails instead of reading
    // past the list.
    EXPECT_EQ(revealed.value(0), Path(u"w/bg/inner/good"_qs)) << typed.toStdString();
    EXPECT_TRUE(IsMarkedFolderIni(Path(u"w/bg/inner/good/Desktop.ini"_qs)));
    // The next round needs an empty list and a free name, and the final checks need an empty
    // folder.
    revealed.clear();
    QDir(Path(u"w/bg/inner/good"_qs)).removeRecursively();
  }
  EXPECT_EQ(QDir(Path(u"w"_qs)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u"bg"_qs});
  EXPECT_EQ(QDir(Path(u"w/bg"_qs)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u"inner"_qs});
  EXPECT_TRUE(QDir(Path(u"w/bg/inner"_qs)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

}  // namespace
