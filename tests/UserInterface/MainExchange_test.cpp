// The main window's exchange with the desktop. Files dropped on it go where
// the dispatch table says: one archive opens or the drop question decides, a
// job script opens in the wizard, other files are added or compressed. Copy
// and drag out: the entries promised, their extraction when a client first
// asks (once), into the folder of an extract-here message, nothing while an
// operation runs. Paste of files into the open archive and the paste
// command's state; the Explorer pane's three archive commands; "위로".
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/Form_DropQuery.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_Clipboard.h"
#include "Exe/UserInterface/UserInterface_DragDrop.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "Exe/UserInterface/WideComboBoxEx.h"
#include "Platform/WorkFolder.h"
#include "TestKit/UiTestKit.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <chrono>
#include <filesystem>

using namespace UiTestKit;

namespace {

// Archives named "*.ro" list but take no additions.
class ReadOnlyLister : public TLister {
 public:
  static bool CanList(const QString& FileName) { return FileName.endsWith(QStringLiteral(".ro")); }
  uint8_t List() override { return lrListed; }
};

class MainExchange : public UiTest {
 protected:
  MainExchange() {
    if (!Mofra) InitializeMFClasses();
    RegisterLister(ListerClassOf<ReadOnlyLister>());
    FakeArchives::CompressorCalls.clear();
    FakeArchives::EntryNames = {QStringLiteral("docs\\a.txt"), QStringLiteral("docs\\sub\\b.txt"),
                                QStringLiteral("top.txt")};
    // The one main window: adding files reopens the archive in it.
    OpenMainForm(QString());
    form = MainFormInstance();
    form->OnOpenScript = [this](const QString& path) { scripts << path; };
    form->StartProgram = [this](const QString& program, const QStringList& arguments) {
      started << (QStringList{program} + arguments);
      return true;
    };
    archive = File("pack.fake");
  }
  ~MainExchange() override {
    TDataObject::ClearClipboard();
    Mofra->Close(crPlain);
    CloseMainForm();
    // The copies a test extracted into the work folder go with it.
    for (const QString& name : QDir(Work()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
      if (!workBefore.contains(name)) Platform::RemoveTree(QFile::encodeName(Work() + name).toStdString());
  }

  QString File(const char* name) {
    TestKit::WriteFile(dir.file(name), "data");
    return QString::fromStdString(dir.file(name));
  }
  QString Work() const { return GetSessionTempFolder(); }
  QString Read(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  // Shows the archive folder Path ("" for the top) in the Folder page.
  void ShowFolder(const QString& Path) {
    form->SelectTab(TMain_Form::vkFolder);
    ASSERT_TRUE(ShowArchiveFolder(form->TreeView_Folder, Path)) << Path.toStdString();
    ASSERT_EQ(Mofra->CurrentFolder->Path, Path);
  }
  // Selects the entry-list rows with these captions (none: no selection).
  void SelectRows(const QStringList& Captions) {
    QItemSelectionModel* selection = form->ListView->selectionModel();
    selection->clearSelection();
    QAbstractItemModel* rows = form->ListView->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
      const QString caption = rows->index(row, 0).data().toString();
      if (Captions.contains(caption))
        selection->select(rows->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    ASSERT_EQ(selection->selectedRows().size(), Captions.size());
  }
  QStringList InWork(const QStringList& Names) const {
    QStringList paths;
    for (const QString& name : Names) paths << Work() + name;
    return paths;
  }
  const QMimeData* Clipboard() const { return QGuiApplication::clipboard()->mimeData(); }
  // Drags the files over the window and drops them there, and lets the
  // dispatch that follows the drop run.
  void DropOnWindow(const QStringList& Files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : Files) urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form, &drop);
    QCoreApplication::processEvents();
  }
  bool AddedToOpenArchive() const {
    return !FakeArchives::CompressorCalls.isEmpty() && FakeArchives::CompressorCalls.first().startsWith("compress");
  }

  const QStringList workBefore =
      QDir(GetSessionTempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  TestKit::TempDir dir;
  FakeHandlers handlers;
  RecordingNotifier notifier;
  TMain_Form* form = nullptr;
  QStringList scripts;
  QString archive;
  QList<QStringList> started;
};

TEST_F(MainExchange, OneArchiveWithNoneOpenOpensIt) {
  const QString archive = File("a.fake");
  form->FilesDropped({archive});
  EXPECT_EQ(Mofra->GetArchiveName(), archive);
}

TEST_F(MainExchange, OneArchiveOverAModifiableArchiveAsks) {
  const QString open = File("open.fake");
  const QString dropped = File("dropped.fake");
  const struct {
    const char* button;
    QString archiveAfter;
    bool added;
  } cases[] = {{"ToolButton1", dropped, false}, {"ToolButton2", open, true}, {"ToolButton3", open, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(form->OpenArchive(open));
    FakeArchives::CompressorCalls.clear();
    ModalAnswerer answer([&](QWidget* dialog) { Child<QToolButton>(dialog, QLatin1String(c.button))->click(); });
    form->FilesDropped({dropped});
    EXPECT_TRUE(answer.Answered()) << c.button;
    EXPECT_EQ(Mofra->GetArchiveName(), c.archiveAfter) << c.button;
    EXPECT_EQ(AddedToOpenArchive(), c.added) << c.button;
  }
}

TEST_F(MainExchange, OneArchiveOverAReadOnlyArchiveOpensWithoutAsking) {
  ASSERT_TRUE(form->OpenArchive(File("old.ro")));
  const QString dropped = File("new.fake");
  form->FilesDropped({dropped});
  EXPECT_EQ(Mofra->GetArchiveName(), dropped);
}

TEST_F(MainExchange, FilesOverAReadOnlyArchiveAskBeforeCompressingAnew) {
  ASSERT_TRUE(form->OpenArchive(File("old.ro")));
  notifier.Answers = {false};
  form->FilesDropped({File("a.txt"), File("b.txt")});
  ASSERT_EQ(notifier.Questions.size(), 1);
  EXPECT_EQ(notifier.Questions[0],
            QStringLiteral("이 압축파일은 파일 추가를 지원하지 않습니다.\r\n\r\n새로 압축하시겠습니까?"));
  EXPECT_TRUE(Mofra->IsOpen());
  // Yes closes the archive and offers the save dialog for a new one.
  notifier.Answers = {true};
  ModalAnswerer cancelSave([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  form->FilesDropped({File("a.txt")});
  EXPECT_FALSE(Mofra->IsOpen());
  EXPECT_TRUE(cancelSave.Answered());
}

TEST_F(MainExchange, ScriptsOpenInTheWizardAndFilesAreAddedUnlessBusy) {
  ASSERT_TRUE(form->OpenArchive(File("open.fake")));
  const QString script = File("job.MFS");
  form->FilesDropped({script});
  EXPECT_EQ(scripts, QStringList{script});
  form->BeginWork();
  form->FilesDropped({File("a.txt"), File("b.txt")});
  form->FilesDropped({File("job2.mfs")});
  EXPECT_FALSE(AddedToOpenArchive());
  EXPECT_EQ(scripts.size(), 1);
  form->EndWork();
  form->FilesDropped({File("a.txt"), File("b.txt")});
  EXPECT_TRUE(AddedToOpenArchive());
}

TEST_F(MainExchange, DropOnTheWindowReachesTheDispatchAfterItReturned) {
  const QString archive = File("a.fake");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(archive)});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_FALSE(Mofra->IsOpen());
  QCoreApplication::processEvents();
  EXPECT_EQ(Mofra->GetArchiveName(), archive);
  // A disabled window refuses drops.
  Mofra->Close(crPlain);
  form->SetEnabled(false);
  QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form, &again);
  EXPECT_FALSE(again.isAccepted());
  form->SetEnabled(true);
}

TEST_F(MainExchange, ParentButtonAtTheArchivesTopClosesItAndShowsItsFolder) {
  const QString archive = File("top.fake");
  ASSERT_TRUE(form->OpenArchive(archive));
  form->SelectTab(TMain_Form::vkFolder);
  form->Button_ParentClick();
  EXPECT_FALSE(Mofra->IsOpen());
  EXPECT_EQ(form->ExplorerList->CurrentPath, QString::fromStdString(dir.path() + "/"));
}

TEST_F(MainExchange, PastedCopiesGoButNothingOutsideTheWorkFolder) {
  const QString work = GetSessionTempFolder();
  TestKit::WriteFile((work + QStringLiteral("copied/inner.txt")).toStdString(), "x");
  TestKit::WriteFile((work + QStringLiteral("single.txt")).toStdString(), "x");
  const QString outside = File("precious.txt");
  TDataObject object;
  object.TempPaths = {work + QStringLiteral("copied"), work + QStringLiteral("single.txt"), outside,
                      work + QStringLiteral("../") + QFileInfo(outside).fileName(), work};
  form->ClipboardPasted(&object);
  EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("copied")));
  EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("single.txt")));
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_TRUE(QFileInfo::exists(work));
}

TEST_F(MainExchange, ClosingTheArchiveReleasesTheClipboardObject) {
  ASSERT_TRUE(form->OpenArchive(File("a.fake")));
  auto* object = new TDataObject;
  object->SourceNames = {QStringLiteral("file0.txt")};
  ASSERT_TRUE(object->Prepare(false));
  object->SetToClipboard();
  form->ClipboardObject = object;
  QPointer<TDataObject> watch(object);
  Mofra->Close(crPlain);
  EXPECT_TRUE(form->ClipboardObject.isNull());
  EXPECT_TRUE(watch.isNull());
  const QMimeData* now = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(!now || !now->hasFormat(QLatin1String(kMofraFilesFormat)));
}

TEST_F(MainExchange, CopiedEntriesAreExtractedOnceWithTheirFoldersWhenAskedFor) {
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QString());
  SelectRows({QStringLiteral("docs"), QStringLiteral("top.txt")});
  form->ActionCopyExecute();
  ASSERT_NE(form->ClipboardObject, nullptr);
  ASSERT_EQ(Clipboard(), form->ClipboardObject);
  // Enabling the commands looks at the clipboard without extracting.
  form->UpdateActions();
  EXPECT_TRUE(FakeArchives::ExtractedInto.isEmpty());
  const QList<QUrl> urls = Clipboard()->urls();
  Clipboard()->data(QLatin1String(kUriListFormat));
  EXPECT_EQ(FakeArchives::ExtractedInto, QStringList{Work()});
  QStringList offered;
  for (const QUrl& url : urls) offered << url.toLocalFile();
  EXPECT_EQ(offered, InWork({QStringLiteral("docs"), QStringLiteral("top.txt")}));
  EXPECT_EQ(Read(Work() + QStringLiteral("docs/sub/b.txt")), QStringLiteral("docs\\sub\\b.txt"));
  EXPECT_EQ(Read(Work() + QStringLiteral("top.txt")), QStringLiteral("top.txt"));
}

TEST_F(MainExchange, CopyInASubFolderKeepsPathsBelowIt) {
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QStringLiteral("docs\\"));
  SelectRows({QStringLiteral("sub"), QStringLiteral("a.txt")});
  form->CopyEntries();
  ASSERT_NE(form->ClipboardObject, nullptr);
  EXPECT_EQ(form->ClipboardObject->TempPaths, InWork({QStringLiteral("a.txt"), QStringLiteral("sub")}));
  Clipboard()->urls();
  EXPECT_EQ(Read(Work() + QStringLiteral("sub/b.txt")), QStringLiteral("docs\\sub\\b.txt"));
  EXPECT_EQ(Read(Work() + QStringLiteral("a.txt")), QStringLiteral("docs\\a.txt"));
}

TEST_F(MainExchange, CopiedZipEntriesArriveWithTheirFolders) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "peer tool 'zip' is not installed";
  RegisterHandlers();
  for (const char* name : {"src/docs/a.txt", "src/docs/sub/b.txt", "src/top.txt"}) TestKit::WriteFile(dir.file(name), name);
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("real.zip"), "docs", "top.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(dir.file("real.zip"))));
  ShowFolder(QString());
  SelectRows({QStringLiteral("docs"), QStringLiteral("top.txt")});
  form->CopyEntries();
  Clipboard()->urls();
  for (const char* name : {"docs/a.txt", "docs/sub/b.txt", "top.txt"})
    EXPECT_EQ(Read(Work() + QLatin1String(name)), QStringLiteral("src/") + QLatin1String(name)) << name;
}

// Entries whose names were made on a system with another code page (ISO
// 8859-1 "résumés/café.txt", shown with replacement characters): a copy and a
// drag of the folder (from the list and from the tree), and of the file
// inside it, offer paths under the names shown, and what a client reads there
// is what the entries hold, in ZIP (picked by number) and TAR (by name).
TEST_F(MainExchange, EntriesNamedInAnotherCodePageAreOfferedWhereTheirCopiesAre) {
  RegisterHandlers();
  TestKit::WriteFile(dir.file("src/r\xe9sum\xe9s/caf\xe9.txt"), "cafe\n");
  TestKit::WriteFile(dir.file("src/a.txt"), "a\n");
  const QString folder = QStringLiteral("r\uFFFDsum\uFFFDs");
  const QString file = QStringLiteral("caf\uFFFD.txt");
  const struct {
    const char* tool;
    std::vector<std::string> command;
  } formats[] = {{"zip", {"zip", "-qr", dir.file("latin.zip"), "r\xe9sum\xe9s", "a.txt"}},
                 {"tar", {"tar", "cf", dir.file("latin.tar"), "r\xe9sum\xe9s", "a.txt"}}};
  const struct {
    QString shown;        // the folder shown
    QString row;          // the row selected
    QString promised;     // the path offered below the work folder
    QString copyOfFile;   // where the file's copy is read
  } selections[] = {{QString(), folder, folder, folder + u'/' + file}, {folder + u'\\', file, file, file}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.tool);
    if (!TestKit::HaveTool(format.tool)) continue;
    ASSERT_EQ(TestKit::RunTool(format.command, dir.file("src")).exitCode, 0);
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(format.command[2])));
    for (const auto& selection : selections) {
      SCOPED_TRACE(selection.row.toStdString());
      ShowFolder(selection.shown);
      SelectRows({selection.row});
      form->CopyEntries();
      ASSERT_NE(form->ClipboardObject, nullptr);
      QStringList pasted;
      for (const QUrl& url : Clipboard()->urls()) pasted << url.toLocalFile();
      EXPECT_EQ(pasted, InWork({selection.promised}));
      EXPECT_EQ(Read(Work() + selection.copyOfFile), QStringLiteral("cafe\n"));
      form->ReleaseClipboardObject();
      Platform::RemoveTree(QFile::encodeName(Work() + selection.promised).toStdString());

      form->ListViewStartDrag();
      EXPECT_EQ(form->ListDrag->Drag().SourceFiles, InWork({selection.promised}));
      form->ListDragDropped(Work());
      EXPECT_EQ(Read(Work() + selection.copyOfFile), QStringLiteral("cafe\n"));
      Platform::RemoveTree(QFile::encodeName(Work() + selection.promised).toStdString());
    }
    ShowFolder(folder + u'\\');
    form->TreeView_FolderStartDrag();
    EXPECT_EQ(form->TreeDrag->Drag().SourceFiles, InWork({folder}));
    form->TreeDragDropped(Work());
    EXPECT_EQ(Read(Work() + folder + u'/' + file), QStringLiteral("cafe\n"));
    Platform::RemoveTree(QFile::encodeName(Work() + folder).toStdString());
  }
}

// A ZIP made by zip keeps folder names that end in a dot or a blank or hold
// a ":"; the extraction writes them trimmed ("Company Inc." as "Company Inc")
// with "_" for ":". Copy, list drag and tree drag of such a folder offer the
// path the extraction writes, and the file is there once a client asks.
TEST_F(MainExchange, ZipFoldersWithTrimmedNamesAreOfferedWhereTheyAreWritten) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "peer tool 'zip' is not installed";
  RegisterHandlers();
  const struct {
    const char* stored;   // the folder holding report.txt, as zip stores it
    const char* written;  // that folder as the extraction writes it
  } cases[] = {
      {"Company Inc.", "Company Inc"},
      {"notes ", "notes"},
      {"Q1:Q2", "Q1_Q2"},
      {"v1. /Q3..", "v1/Q3"},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string source = "src" + std::to_string(number);
    const std::string zip = dir.file("trim" + std::to_string(number++) + ".zip");
    const std::string stored = c.stored;
    TestKit::WriteFile(dir.file(source + "/" + stored + "/report.txt"), stored);
    const std::string top = stored.substr(0, stored.find('/'));
    ASSERT_EQ(TestKit::RunTool({"zip", "-qr", zip, top}, dir.file(source)).exitCode, 0) << stored;
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(zip))) << stored;
    const QString topRow = QString::fromStdString(top);
    const QString written = QString::fromUtf8(c.written);
    const QString offered = Work() + written.section(u'/', 0, 0);
    const QString report = Work() + written + QStringLiteral("/report.txt");

    ShowFolder(QString());
    SelectRows({topRow});
    form->CopyEntries();
    ASSERT_NE(form->ClipboardObject, nullptr) << stored;
    EXPECT_EQ(form->ClipboardObject->TempPaths, QStringList{offered}) << stored;
    Clipboard()->urls();
    EXPECT_EQ(Read(report), QString::fromStdString(stored)) << stored;

    QFile::remove(report);
    form->ListViewStartDrag();
    EXPECT_EQ(form->ListDrag->Drag().SourceFiles, QStringList{offered}) << stored;
    form->ListDragDropped(Work());
    EXPECT_EQ(Read(report), QString::fromStdString(stored)) << stored;

    QFile::remove(report);
    ShowFolder(topRow + u'\\');
    form->TreeView_FolderStartDrag();
    EXPECT_EQ(form->TreeDrag->Drag().SourceFiles, QStringList{offered}) << stored;
    form->TreeDragDropped(Work());
    EXPECT_EQ(Read(report), QString::fromStdString(stored)) << stored;
  }
}

// The 7z handler writes names as stored: a folder "Company Inc." is offered
// and written under that name.
TEST_F(MainExchange, SevenZipFoldersAreOfferedUnderTheirStoredNames) {
  if (!TestKit::HaveTool("7zz")) GTEST_SKIP() << "peer tool '7zz' is not installed";
  RegisterHandlers();
  TestKit::WriteFile(dir.file("src/Company Inc./report.txt"), "seven");
  const std::string archive = dir.file("stored.7z");
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", archive, "Company Inc."}, dir.file("src")).exitCode, 0);
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
  ShowFolder(QString());
  SelectRows({QStringLiteral("Company Inc.")});
  form->CopyEntries();
  ASSERT_NE(form->ClipboardObject, nullptr);
  EXPECT_EQ(form->ClipboardObject->TempPaths, InWork({QStringLiteral("Company Inc.")}));
  Clipboard()->urls();
  EXPECT_EQ(Read(Work() + QStringLiteral("Company Inc./report.txt")), QStringLiteral("seven"));
}

// An ISO image and a RAR archive write each entry with its folders, also
// from the flat All page: a file copied or dragged from there is offered
// where that extraction writes it, and holds what the peer extracts.
TEST_F(MainExchange, FilesOfFormatsThatKeepFoldersAreOfferedFromTheAllPageWhereTheyAreWritten) {
  RegisterHandlers();
  struct Case {
    std::string archive;  // empty: its peer or sample is missing
    QString row;          // the file's caption on the All page
    QString written;      // where it is written below the work folder
    std::string peer;     // the file as the peer extracts it
  };
  std::vector<Case> cases;
  if (TestKit::HaveTool("genisoimage")) {
    TestKit::WriteFile(dir.file("iso/dir/sub/b.txt"), "deep b\n");
    TestKit::WriteFile(dir.file("iso/top.txt"), "top\n");
    const std::string iso = dir.file("image.iso");
    EXPECT_EQ(TestKit::RunTool({"genisoimage", "-quiet", "-R", "-J", "-o", iso, dir.file("iso")}).exitCode, 0);
    cases.push_back({iso, QStringLiteral("b.txt"), QStringLiteral("dir/sub/b.txt"),
                     TestKit::ReadFile(dir.file("iso/dir/sub/b.txt"))});
  }
  const std::string fixtures = TestKit::FixturesDir();
  const std::string rar = fixtures + "/rar/sharpcompress/Rar4.rar";
  if (!fixtures.empty() && TestKit::HaveTool("bsdtar") && std::filesystem::exists(rar))
    cases.push_back({rar, QStringLiteral("test.jpg"), QStringLiteral("jpg/test.jpg"),
                     TestKit::RunTool({"bsdtar", "-xOf", rar, "jpg/test.jpg"}).output});
  if (cases.empty()) GTEST_SKIP() << "neither genisoimage nor the public RAR sample is here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    ASSERT_FALSE(c.peer.empty());
    ASSERT_TRUE(form->OpenArchive(QString::fromStdString(c.archive)));
    form->SelectTab(TMain_Form::vkAll);
    SelectRows({c.row});
    const QString written = Work() + c.written;
    const QStringList offered{written};
    const auto bytes = [&written] {
      QFile file(written);
      return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };

    form->CopyEntries();
    ASSERT_NE(form->ClipboardObject, nullptr);
    EXPECT_EQ(form->ClipboardObject->TempPaths, offered);
    Clipboard()->urls();
    EXPECT_EQ(bytes(), c.peer);

    QFile::remove(written);
    form->ListViewStartDrag();
    EXPECT_EQ(form->ListDrag->Drag().SourceFiles, offered);
    form->ListDragDropped(Work());
    EXPECT_EQ(bytes(), c.peer);
    TDataObject::ClearClipboard();
  }
}

// Files dropped together from two folders (two windows, a search view) keep
// their paths below the folder that holds both, whether they are added to
// the open archive's current folder or compressed into a new archive.
TEST_F(MainExchange, FilesDroppedFromSeveralFoldersKeepTheirPathsBelowTheirSharedFolder) {
  if (!TestKit::HaveTool("zip") || !TestKit::HaveTool("unzip"))
    GTEST_SKIP() << "peer tools 'zip' and 'unzip' are not installed";
  RegisterHandlers();
  for (const char* name : {"src/docs/a.txt", "drop/one/한글 \"x\".txt", "drop/two/sub/b c.txt"})
    TestKit::WriteFile(dir.file(name), name);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file("drop/two/sub/빈 폴더"))));
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("open.zip"), "docs"}, dir.file("src")).exitCode, 0);
  const struct {
    const char* open;    // the archive open in the window, or none
    const char* result;  // the archive the files reach
    const char* names;   // its entries as unzip lists them
  } cases[] = {
      {"open.zip", "open.zip",
       "docs/\ndocs/a.txt\ndocs/one/한글 \"x\".txt\ndocs/two/sub/b c.txt\ndocs/two/sub/빈 폴더/\n"},
      {nullptr, "drop/one/new.zip", "one/한글 \"x\".txt\ntwo/sub/b c.txt\ntwo/sub/빈 폴더/\n"},
  };
  for (const auto& c : cases) {
    if (c.open) {
      ASSERT_TRUE(form->OpenArchive(QString::fromStdString(dir.file(c.open))));
      ShowFolder(QStringLiteral("docs\\"));
    }
    ModalAnswerer saveAs([](QWidget* widget) {
      auto* dialog = static_cast<TMFSaveDialog*>(widget);
      dialog->FileNameEdit()->setText(QStringLiteral("new.zip"));
      dialog->accept();
    });
    DropOnWindow({QString::fromStdString(dir.file("drop/one/한글 \"x\".txt")),
                  QString::fromStdString(dir.file("drop/two/sub"))});
    const TestKit::ToolResult list = TestKit::RunTool({"unzip", "-Z1", dir.file(c.result)});
    EXPECT_EQ(list.exitCode, 0) << c.result;
    EXPECT_EQ(list.output, c.names) << c.result;
    EXPECT_EQ(saveAs.Answered(), c.open == nullptr) << c.result;
    Mofra->Close(crPlain);
  }
}

// A ZIP under a name of no archive type ("x.dat") takes dropped files as a
// ".zip" does: the ZIP writer adds them to what it holds.
TEST_F(MainExchange, FilesDroppedOnAZipNamedAsNoArchiveAreAddedToIt) {
  if (!TestKit::HaveTool("zip") || !TestKit::HaveTool("unzip"))
    GTEST_SKIP() << "peer tools 'zip' and 'unzip' are not installed";
  RegisterHandlers();
  TestKit::WriteFile(dir.file("src/docs/a.txt"), "a");
  TestKit::WriteFile(dir.file("drop/새 파일.txt"), "dropped");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("open.dat"), "docs"}, dir.file("src")).exitCode, 0);
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(dir.file("open.dat"))));
  ShowFolder(QString());
  DropOnWindow({QString::fromStdString(dir.file("drop/새 파일.txt"))});
  EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", dir.file("open.dat")}).output, "docs/\ndocs/a.txt\n새 파일.txt\n");
  EXPECT_EQ(TestKit::RunTool({"unzip", "-p", dir.file("open.dat"), "새 파일.txt"}).output, "dropped");
  EXPECT_TRUE(ErrorList().IsEmpty()) << ErrorList().Lines().join(u'\n').toStdString();
  EXPECT_TRUE(notifier.Informations.isEmpty());
}

// A file deep in folders, whose path is longer than 259 characters, is
// dropped whole: cut at that length its path would name its own folder, and
// the folder's other files would go into the archive with it.
TEST_F(MainExchange, ADroppedFileWithALongPathIsAddedAloneUnderItsName) {
  if (!TestKit::HaveTool("zip") || !TestKit::HaveTool("unzip"))
    GTEST_SKIP() << "peer tools 'zip' and 'unzip' are not installed";
  RegisterHandlers();
  TestKit::WriteFile(dir.file("src/docs/a.txt"), "a");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("open.zip"), "docs"}, dir.file("src")).exitCode, 0);
  // Folders named in Korean down to a folder whose path, with its "/", is
  // exactly 259 characters long.
  QString folder = QString::fromStdString(dir.path()) + QStringLiteral("/");
  const qsizetype parts = (259 - folder.size() + 60) / 61;
  for (qsizetype part = 0; part < parts; ++part)
    folder += QString((259 - folder.size()) / (parts - part) - 1, u'깊') + u'/';
  ASSERT_EQ(folder.size(), 259);
  TestKit::WriteFile((folder + QStringLiteral("보낼 파일.txt")).toStdString(), "wanted");
  TestKit::WriteFile((folder + QStringLiteral("남길 파일.txt")).toStdString(), "private");
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(dir.file("open.zip"))));
  ShowFolder(QString());
  DropOnWindow({folder + QStringLiteral("보낼 파일.txt")});
  EXPECT_EQ(TestKit::RunTool({"unzip", "-Z1", dir.file("open.zip")}).output, "docs/\ndocs/a.txt\n보낼 파일.txt\n");
  EXPECT_EQ(TestKit::RunTool({"unzip", "-p", dir.file("open.zip"), "보낼 파일.txt"}).output, "wanted");
}

// Names that differ only in case are two files here: a copy offers and
// delivers both, as does a drag of the archive's top folder.
TEST_F(MainExchange, EntriesWhoseNamesDifferOnlyInCaseAreAllCopiedAndDragged) {
  FakeArchives::EntryNames = {QStringLiteral("README.txt"), QStringLiteral("Readme.txt"), QStringLiteral("other.txt")};
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QString());
  SelectRows(FakeArchives::EntryNames);
  form->CopyEntries();
  ASSERT_NE(form->ClipboardObject, nullptr);
  QStringList pasted;
  for (const QUrl& url : Clipboard()->urls()) pasted << url.toLocalFile();
  EXPECT_EQ(pasted, InWork({QStringLiteral("other.txt"), QStringLiteral("README.txt"), QStringLiteral("Readme.txt")}));
  for (const QString& name : FakeArchives::EntryNames) EXPECT_EQ(Read(Work() + name), name);
  EXPECT_FALSE(Clipboard()->text().contains(QString::fromUtf16(kDuplicatesNote)));

  form->TreeView_FolderStartDrag();
  EXPECT_EQ(form->TreeDrag->Drag().SourceFiles,
            InWork({QStringLiteral("other.txt"), QStringLiteral("README.txt"), QStringLiteral("Readme.txt")}));
}

// Entries copied from a ZIP that another program then replaced by one of the
// same files in another order: when a program asks for the files, nothing
// is extracted, the user is told the archive changed, and the archive is
// listed again once the request has ended, which lets the copy go.
TEST_F(MainExchange, CopiedEntriesOfAnArchiveChangedSinceAreNotExtractedAndTheArchiveIsListedAgain) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "peer tool 'zip' is not installed";
  RegisterHandlers();
  for (const char* name : {"src/x/a.txt", "src/y/b.txt"}) TestKit::WriteFile(dir.file(name), name);
  const std::string archive = dir.file("one.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", archive, "x/a.txt", "y/b.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", dir.file("other.zip"), "y/b.txt", "x/a.txt"}, dir.file("src")).exitCode, 0);
  // Made an hour ago, so that the change shows in its time however quick.
  std::filesystem::last_write_time(archive, std::filesystem::last_write_time(archive) - std::chrono::hours(1));
  ASSERT_TRUE(form->OpenArchive(QString::fromStdString(archive)));
  ShowFolder(QStringLiteral("x\\"));
  SelectRows({QStringLiteral("a.txt")});
  form->CopyEntries();
  ASSERT_NE(form->ClipboardObject, nullptr);
  std::filesystem::copy_file(dir.file("other.zip"), archive, std::filesystem::copy_options::overwrite_existing);

  Clipboard()->urls();
  EXPECT_EQ(QDir(Work()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u'|').toStdString(),
            workBefore.join(u'|').toStdString());
  EXPECT_EQ(notifier.Informations.join(u'|').toStdString(),
            FormatWithString(QString::fromUtf16(kArchiveChangedText), QStringLiteral("one.zip")).toStdString());
  QCoreApplication::processEvents();
  ASSERT_TRUE(Mofra->IsOpen());
  EXPECT_TRUE(Mofra->ArchiveIsAsListed());
  EXPECT_TRUE(form->ClipboardObject.isNull());
}

TEST_F(MainExchange, EmptySelectionPutsNothingOfOursOnTheClipboard) {
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QString());
  SelectRows({QStringLiteral("top.txt")});
  form->CopyEntries();
  const QPointer<TDataObject> earlier = form->ClipboardObject;
  ASSERT_FALSE(earlier.isNull());
  SelectRows({});
  form->CopyEntries();
  EXPECT_TRUE(earlier.isNull());
  EXPECT_TRUE(form->ClipboardObject.isNull());
  EXPECT_TRUE(!Clipboard() || !Clipboard()->hasFormat(QLatin1String(kMofraFilesFormat)));
}

// A top folder named like a drive ("a:") cannot be written below the work
// folder: copying it puts nothing on the clipboard, and the error window says
// which entry was refused instead of the command ending without a word.
TEST_F(MainExchange, CopyOfOnlyRefusedEntriesNamesThem) {
  FakeArchives::EntryNames = {QStringLiteral("a:\\b.txt"), QStringLiteral("top.txt")};
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QString());
  // Listed in the root under its whole name: no extraction makes a folder "a:".
  SelectRows({QStringLiteral("a:\\b.txt")});
  form->CopyEntries();
  EXPECT_TRUE(form->ClipboardObject.isNull());
  ASSERT_EQ(notifier.ErrorWindows.size(), 1);
  EXPECT_TRUE(notifier.ErrorWindows.first().join(u'\n').contains(QStringLiteral("<a:\\b.txt> 파일을 생성할 수 없습니다.")))
      << notifier.ErrorWindows.first().join(u'\n').toStdString();
  // A selection with a name that can be written is copied without a word.
  SelectRows({QStringLiteral("top.txt")});
  form->CopyEntries();
  EXPECT_FALSE(form->ClipboardObject.isNull());
  EXPECT_EQ(notifier.ErrorWindows.size(), 1);
}

TEST_F(MainExchange, RequestWhileBusyIsIgnoredAndTheNextOneExtracts) {
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QString());
  SelectRows({QStringLiteral("top.txt")});
  form->CopyEntries();
  form->BeginWork();
  Clipboard()->urls();
  EXPECT_TRUE(FakeArchives::ExtractedInto.isEmpty());
  form->EndWork();
  Clipboard()->urls();
  EXPECT_EQ(FakeArchives::ExtractedInto, QStringList{Work()});
}

TEST_F(MainExchange, CopiesLeftByAnEarlierCopyAreReplacedWhole) {
  TestKit::WriteFile((Work() + QStringLiteral("docs/stale.txt")).toStdString(), "old");
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QString());
  SelectRows({QStringLiteral("docs")});
  form->CopyEntries();
  Clipboard()->urls();
  EXPECT_FALSE(QFileInfo::exists(Work() + QStringLiteral("docs/stale.txt")));
  EXPECT_TRUE(QFileInfo::exists(Work() + QStringLiteral("docs/a.txt")));
}

TEST_F(MainExchange, TwoExtractHereMessagesExtractOnceIntoTheLaterFolder) {
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QStringLiteral("docs\\"));
  SelectRows({QStringLiteral("sub")});
  form->CopyEntries();
  ASSERT_NE(form->ClipboardObject, nullptr);
  const QString first = QString::fromStdString(dir.path()) + QStringLiteral("/first/");
  const QString second = QString::fromStdString(dir.path()) + QStringLiteral("/second/");
  EXPECT_TRUE(SendTwoPasteToMessages(form->ClipboardObject->WindowHandle(), first, second));
  QElapsedTimer clock;
  clock.start();
  while (FakeArchives::ExtractedInto.isEmpty() && clock.elapsed() < 2000) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(FakeArchives::ExtractedInto, QStringList{second});
  EXPECT_EQ(Read(second + QStringLiteral("sub/b.txt")), QStringLiteral("docs\\sub\\b.txt"));
  EXPECT_FALSE(QFileInfo::exists(first));
}

TEST_F(MainExchange, ExtractHereIsIgnoredWhileBusyOrWithoutAWholeFolder) {
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QString());
  SelectRows({QStringLiteral("top.txt")});
  form->CopyEntries();
  TDataObject* object = form->ClipboardObject;
  ASSERT_NE(object, nullptr);
  form->ClipboardPasteTo(object, QStringLiteral("relative/folder/"));
  form->ClipboardPasteTo(object, QString());
  form->BeginWork();
  form->ClipboardPasteTo(object, QString::fromStdString(dir.path()));
  form->EndWork();
  EXPECT_TRUE(FakeArchives::ExtractedInto.isEmpty());
  form->ClipboardPasteTo(object, QString::fromStdString(dir.path()));
  EXPECT_EQ(FakeArchives::ExtractedInto, QStringList{QString::fromStdString(dir.path()) + u'/'});
}

TEST_F(MainExchange, PasteAddsTheClipboardsFilesToTheCurrentFolder) {
  QString target;
  FakeArchives::OnCompress = [&](TCompressor& compressor) { target = compressor.TargetFolder; };
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QStringLiteral("docs\\"));
  const QString one = File("one.txt");
  const QString two = File("two.txt");
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
  QGuiApplication::clipboard()->setMimeData(files);
  form->ActionPasteExecute();
  ASSERT_EQ(FakeArchives::CompressorCalls.size(), 1);
  EXPECT_EQ(FakeArchives::CompressorCalls.first(), QStringList({QStringLiteral("compress"), archive, one, two}).join(u' '));
  EXPECT_EQ(target, QStringLiteral("docs\\"));
  // Text only: nothing to paste.
  QGuiApplication::clipboard()->setText(QStringLiteral("words"));
  form->PasteFiles();
  EXPECT_EQ(FakeArchives::CompressorCalls.size(), 1);
}

TEST_F(MainExchange, PasteCommandFollowsTheClipboardAndTheArchive) {
  const QString file = File("one.txt");
  auto putFiles = [&] {
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(file)});
    QGuiApplication::clipboard()->setMimeData(files);
    QCoreApplication::processEvents();
  };
  ASSERT_TRUE(form->OpenArchive(archive));
  putFiles();
  EXPECT_TRUE(form->Action_Paste->isEnabled());
  QGuiApplication::clipboard()->setText(QStringLiteral("words"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->Action_Paste->isEnabled());
  ASSERT_TRUE(form->OpenArchive(File("old.ro")));
  putFiles();
  EXPECT_FALSE(form->Action_Paste->isEnabled());
}

// Entries another window of the program copied, as the clipboard shows them
// to this one: the file list is made, by extracting the entries, only when
// asked for. Counts the requests for it.
class AnotherWindowsCopy : public QMimeData {
 public:
  explicit AnotherWindowsCopy(const QString& Promised) : promised_(Promised) {}
  QStringList formats() const override { return {QLatin1String(kUriListFormat), QLatin1String(kMofraFilesFormat)}; }
  bool hasFormat(const QString& MimeType) const override { return formats().contains(MimeType); }
  mutable int FileListRequests = 0;

 protected:
  QVariant retrieveData(const QString& MimeType, QMetaType) const override {
    if (MimeType == QLatin1String(kMofraFilesFormat)) return QByteArray("4242");
    ++FileListRequests;
    return QUrl::fromLocalFile(promised_).toEncoded() + "\r\n";
  }

 private:
  QString promised_;
};

// Ctrl+C in another window of the program puts its entries on the clipboard
// to be extracted when a paste asks for them. This window, looking whether
// its paste command has files to add, asks nothing of that copy (which would
// extract all its entries at once) and keeps the command off.
TEST_F(MainExchange, EntriesCopiedInAnotherWindowAreNotExtractedByLookingAtTheClipboard) {
  ASSERT_TRUE(form->OpenArchive(archive));
  auto* copy = new AnotherWindowsCopy(File("promised.txt"));
  const QPointer<AnotherWindowsCopy> watch(copy);
  QGuiApplication::clipboard()->setMimeData(copy);
  QCoreApplication::processEvents();
  form->UpdateActions();
  ASSERT_FALSE(watch.isNull());
  EXPECT_EQ(watch->FileListRequests, 0);
  EXPECT_FALSE(form->Action_Paste->isEnabled());
}

// Files copied elsewhere while an extraction runs are not pasted into the
// archive it reads: Ctrl+V then adds nothing, and once the operation has
// ended the same keys add them.
TEST_F(MainExchange, FilesCopiedWhileAnOperationRunsArePastedOnlyAfterIt) {
  const QString file = File("one.txt");
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QString());
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  auto pressCtrlV = [this] {
    form->ListView->setFocus();
    QTest::keyClick(form->ListView, Qt::Key_V, Qt::ControlModifier);
  };
  form->BeginWork();
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile(file)});
  QGuiApplication::clipboard()->setMimeData(files);
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->Action_Paste->isEnabled());
  pressCtrlV();
  EXPECT_TRUE(FakeArchives::CompressorCalls.isEmpty());
  form->EndWork();
  EXPECT_TRUE(form->Action_Paste->isEnabled());
  pressCtrlV();
  ASSERT_EQ(FakeArchives::CompressorCalls.size(), 1);
  EXPECT_EQ(FakeArchives::CompressorCalls.first(), QStringList({QStringLiteral("compress"), archive, file}).join(u' '));
}

TEST_F(MainExchange, ListDragOffersTheSelectionAndExtractsItWhenDropped) {
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QString());
  SelectRows({QStringLiteral("docs"), QStringLiteral("top.txt")});
  form->BeginWork();
  form->ListViewStartDrag();
  form->EndWork();
  EXPECT_TRUE(form->ListDrag->Drag().SourceFiles.isEmpty());
  form->ListViewStartDrag();
  EXPECT_EQ(form->ListDrag->Drag().SourceFiles, InWork({QStringLiteral("docs"), QStringLiteral("top.txt")}));
  EXPECT_EQ(form->ListDrag->Names, QStringList({QStringLiteral("docs\\*.*"), QStringLiteral("top.txt")}));
  EXPECT_TRUE(FakeArchives::ExtractedInto.isEmpty());
  form->ListDragDropped(Work());
  EXPECT_EQ(FakeArchives::ExtractedInto, QStringList{Work()});
  EXPECT_TRUE(QFileInfo::exists(Work() + QStringLiteral("docs/sub/b.txt")));
  EXPECT_TRUE(QFileInfo::exists(Work() + QStringLiteral("top.txt")));
}

TEST_F(MainExchange, TreeDragOffersTheFolderOrTheTopFoldersItems) {
  ASSERT_TRUE(form->OpenArchive(archive));
  const struct {
    const char16_t* folder;
    QStringList names;
    const char16_t* basePath;
    QStringList offered;
  } cases[] = {
      {u"docs\\sub\\", {QStringLiteral("docs\\sub\\*.*")}, u"docs\\", {QStringLiteral("sub")}},
      {u"", {QStringLiteral("docs\\*.*"), QStringLiteral("top.txt")}, u"",
       {QStringLiteral("docs"), QStringLiteral("top.txt")}},
  };
  for (const auto& c : cases) {
    const QString folder = QString::fromUtf16(c.folder);
    ShowFolder(folder);
    form->TreeView_FolderStartDrag();
    EXPECT_EQ(form->TreeDrag->Names, c.names) << folder.toStdString();
    EXPECT_EQ(form->TreeDrag->BasePath, QString::fromUtf16(c.basePath)) << folder.toStdString();
    EXPECT_EQ(form->TreeDrag->Drag().SourceFiles, InWork(c.offered)) << folder.toStdString();
  }
  form->TreeDragDropped(Work());
  EXPECT_EQ(FakeArchives::ExtractedInto, QStringList{Work()});
  EXPECT_EQ(Read(Work() + QStringLiteral("docs/a.txt")), QStringLiteral("docs\\a.txt"));
  EXPECT_EQ(Read(Work() + QStringLiteral("top.txt")), QStringLiteral("top.txt"));
}

TEST_F(MainExchange, PointerDragInTheListStartsOurDrag) {
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QString());
  SelectRows({QStringLiteral("docs"), QStringLiteral("top.txt")});
  QWidget* viewport = form->ListView->viewport();
  const QPoint start = form->ListView->visualRect(form->ListView->selectionModel()->selectedRows().last()).center();
  QMouseEvent press(QEvent::MouseButtonPress, start, viewport->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &press);
  for (int step = 1; step <= 4; ++step) {
    const QPoint at = start + QPoint(0, step * QApplication::startDragDistance());
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
  }
  // Both rows stay chosen: the press on a chosen row did not narrow the choice.
  EXPECT_EQ(form->ListDrag->Drag().SourceFiles, InWork({QStringLiteral("docs"), QStringLiteral("top.txt")}));
}

TEST_F(MainExchange, ExplorerCommandsActOnOneSelectedArchive) {
  const QString text = File("notes.txt");
  form->ExplorerList->Show(QString::fromStdString(dir.path()));
  auto select = [&](const QString& name) {
    QAbstractItemModel* rows = form->ListView_Explorer->model();
    for (int row = 0; row < rows->rowCount(); ++row)
      if (rows->index(row, 0).data().toString() == name)
        form->ListView_Explorer->selectionModel()->setCurrentIndex(
            rows->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };
  select(QFileInfo(text).fileName());
  form->Action_SysOpenNewWindowExecute();
  form->Action_SysOpenExecute();
  EXPECT_TRUE(started.isEmpty());
  EXPECT_FALSE(Mofra->IsOpen());
  select(QFileInfo(archive).fileName());
  ASSERT_EQ(form->ExplorerSelectedArchive(), archive);
  form->Action_SysOpenNewWindowExecute();
  const QStringList newWindow{QCoreApplication::applicationFilePath(), archive};
  EXPECT_EQ(started, QList<QStringList>{newWindow});
  ModalAnswerer cancel([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  form->Action_SysExtractExecute();
  EXPECT_TRUE(cancel.Answered());
  EXPECT_TRUE(FakeArchives::ExtractedInto.isEmpty());
  form->Action_SysOpenExecute();
  EXPECT_EQ(Mofra->GetArchiveName(), archive);
}

TEST_F(MainExchange, FilesOpenedInTheExplorerPaneThatAreOurs) {
  const QString text = File("notes.txt");
  const QString script = File("job.mfs");
  bool handled = true;
  form->ExplorerOpenFile(text, handled = false);
  EXPECT_FALSE(handled);
  form->ExplorerOpenFile(script, handled = false);
  EXPECT_TRUE(handled);
  EXPECT_EQ(scripts, QStringList{script});
  // An archive is ours even while an operation runs; it opens only after.
  form->BeginWork();
  form->ExplorerOpenFile(archive, handled = false);
  form->EndWork();
  EXPECT_TRUE(handled);
  EXPECT_FALSE(Mofra->IsOpen());
  form->ExplorerOpenFile(archive, handled = false);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Mofra->GetArchiveName(), archive);
}

// The places box is used while an operation the Explorer pane started runs
// (the box stays enabled with no archive open): an archive typed there, or
// chosen as its file entry, opens only after the operation, as one opened
// in the list does.
TEST_F(MainExchange, ArchivesFromThePlacesBoxOpenOnlyWhenNoOperationRuns) {
  form->ExplorerList->Show(QString::fromStdString(dir.path()));
  QLineEdit* typed = form->ComboBoxEx_Drive->lineEdit();
  ASSERT_NE(typed, nullptr);
  const auto enter = [&] {
    typed->setText(archive);
    QTest::keyClick(typed, Qt::Key_Return);
  };
  form->BeginWork();
  ASSERT_TRUE(form->ComboBoxEx_Drive->isEnabled());
  enter();
  // The box now offers the archive as its file entry: choosing it is refused too.
  form->ExplorerDrives->Show(archive);
  const int fileEntry = form->ComboBoxEx_Drive->currentIndex();
  ASSERT_GE(fileEntry, 0);
  emit form->ComboBoxEx_Drive->activated(fileEntry);
  form->EndWork();
  EXPECT_FALSE(Mofra->IsOpen());
  enter();
  EXPECT_EQ(Mofra->GetArchiveName(), archive);
}

TEST_F(MainExchange, ParentButtonInASubFolderSelectsTheParentFolder) {
  ASSERT_TRUE(form->OpenArchive(archive));
  ShowFolder(QStringLiteral("docs\\sub\\"));
  form->Button_ParentClick();
  EXPECT_EQ(TFolderTreeModel::FolderOf(form->TreeView_Folder->currentIndex())->Path, QStringLiteral("docs\\"));
  EXPECT_TRUE(Mofra->IsOpen());
}

}  // namespace
