// The folder chooser and the extract dialog: the deepest existing folder,
// placement, the order of the virtual operations, the path edit, the history
// in the settings and what the dialog writes into the extracter; relative,
// "~" and remembered destinations extracted from a peer's ZIP.
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/UserInterface/Dialog_Extract.h"
#include "Platform/Registry.h"
#include "TestKit/UiTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

using namespace UiTestKit;

namespace {

class FakeExtracter : public TExtracter {
 public:
  uint8_t mode = smByNumber;
  uint8_t SelectionMode() override { return mode; }
  bool Extract(bool) override { return true; }
};

class ExtractDialog : public UiTest {
 protected:
  TestKit::TempDir dir;
  QString Dir(const char* relative = "") const {
    const std::string r(relative);
    return QString::fromStdString(r.empty() ? dir.path() : dir.file(r));
  }
  void MakeFolder(const char* relative) { QDir().mkpath(Dir(relative)); }
};

QLineEdit* EditOf(QWidget* dialog) { return Child<QLineEdit>(dialog, QStringLiteral("PathEdit")); }

// Confirms the extract dialog with Path typed into its edit.
void ConfirmExtractTo(TExtracter& extracter, const QString& path) {
  ModalAnswerer answer([&](QWidget* dialog) {
    TypeInto(EditOf(dialog), path);
    Click(dialog, QStringLiteral("OKButton"));
  });
  ASSERT_TRUE(ShowExtractDialog(extracter));
}

// ---------------------------------------------------------------------------
// Folder chooser

TEST_F(ExtractDialog, DeepestExistingFolder) {
  MakeFolder("a/b");
  TestKit::WriteFile(dir.file("a/file.txt"), "x");
  const struct {
    QString path;
    QString deepest;
  } cases[] = {
      {Dir("a/b"), Dir("a/b")},
      {Dir("a/b") + u'/', Dir("a/b")},
      {Dir("a/b/c/d"), Dir("a/b")},
      {Dir("a/file.txt"), Dir("a")},
      {QStringLiteral("/"), QStringLiteral("/")},
      {QStringLiteral("no/such/relative"), QString()},
      {QString(), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(DeepestExistingFolder(c.path), c.deepest) << c.path.toStdString();
}

TEST(PlaceDialog, CentredAcrossAThirdDownAndKeptOnTheMonitor) {
  const QRect screen(0, 0, 1000, 800);
  const struct {
    std::optional<QRect> reference;
    QPoint at;
  } cases[] = {
      {QRect(100, 100, 500, 400), QPoint(100 + (500 - 200) / 2, 100 + (400 - 100) / 3)},
      {std::nullopt, QPoint((1000 - 200) / 2, (800 - 100) / 3)},
      {QRect(900, 750, 100, 40), QPoint(800, 700)},   // pushed back from the right and bottom
      {QRect(-300, -300, 100, 100), QPoint(0, 0)},    // and from the left and top
      {QRect(101, 101, 201, 101), QPoint(101, 101)},  // halves and thirds round toward zero
  };
  for (const auto& c : cases) EXPECT_EQ(PlaceDialogPosition(QSize(200, 100), c.reference, screen, screen), c.at);
}

class RecordingChooser : public TSelectDirectoryDialog {
 public:
  QStringList calls;
  QStringList changes;
  QSize GetDialogSize() override {
    calls << QStringLiteral("GetDialogSize");
    return {400, 300};
  }
  void CreateControls() override { calls << QStringLiteral("CreateControls"); }
  void InitControls() override { calls << QStringLiteral("InitControls"); }
  void SelChanged(const QString& path) override { changes << path; }
  void Accept() override { calls << QStringLiteral("Accept"); }
  void AfterExecute() override { calls << QStringLiteral("AfterExecute"); }
  void DestroyControls() override { calls << QStringLiteral("DestroyControls"); }
};

TEST_F(ExtractDialog, ChooserRunsItsOperationsInOrderAndAnswersTheFolder) {
  MakeFolder("start");
  MakeFolder("picked");
  RecordingChooser chooser;
  chooser.Title = QStringLiteral("폴더 선택");
  chooser.Directory = Dir("start/not/yet");
  QString title, selectedAtStart;
  QStringList changesAtStart;
  ModalAnswerer answer([&](QWidget* dialog) {
    title = dialog->windowTitle();
    changesAtStart = chooser.changes;
    auto* tree = chooser.TreeHandle();
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    selectedAtStart = model->filePath(tree->currentIndex());
    tree->setCurrentIndex(model->index(Dir("picked")));  // the user clicks a folder
    chooser.OKHandle()->click();
  });
  ASSERT_TRUE(chooser.Execute());
  EXPECT_EQ(title, QStringLiteral("폴더 선택"));
  EXPECT_EQ(selectedAtStart, Dir("start"));
  EXPECT_TRUE(changesAtStart.isEmpty());  // the start selection is not reported
  EXPECT_EQ(chooser.changes, QStringList{Dir("picked")});
  EXPECT_EQ(chooser.Directory, Dir("picked") + u'/');
  EXPECT_EQ(chooser.calls, (QStringList{QStringLiteral("GetDialogSize"), QStringLiteral("CreateControls"),
                                        QStringLiteral("InitControls"), QStringLiteral("AfterExecute"),
                                        QStringLiteral("Accept"), QStringLiteral("DestroyControls")}));
}

TEST_F(ExtractDialog, ChooserCancelKeepsTheStartAndDoesNotAccept) {
  RecordingChooser chooser;
  chooser.Directory = Dir();
  ModalAnswerer answer([&](QWidget*) { chooser.CancelHandle()->click(); });
  EXPECT_FALSE(chooser.Execute());
  EXPECT_EQ(chooser.Directory, Dir());
  EXPECT_FALSE(chooser.calls.contains(QStringLiteral("Accept")));
  EXPECT_TRUE(chooser.calls.contains(QStringLiteral("AfterExecute")));
}

TEST_F(ExtractDialog, ChosenRootKeepsItsSingleSlash) {
  RecordingChooser chooser;
  chooser.Directory = QStringLiteral("/");
  ModalAnswerer answer([&](QWidget*) { chooser.OKHandle()->click(); });
  ASSERT_TRUE(chooser.Execute());
  EXPECT_EQ(chooser.Directory, QStringLiteral("/"));
}

// ---------------------------------------------------------------------------
// Extract dialog

TEST(TrimFolderName, BothForms) {
  const struct {
    QString path;
    TTrimForm form;
    QString trimmed;
  } cases[] = {
      {QStringLiteral("/out/  new  "), TTrimForm::Extract, QStringLiteral("/out/new/")},
      {QStringLiteral("/out/  new  /"), TTrimForm::Extract, QStringLiteral("/out/new/")},
      {QStringLiteral("/out/\tnew\t"), TTrimForm::Extract, QStringLiteral("/out/new/")},
      {QStringLiteral("/out/\tnew\t"), TTrimForm::Split, QStringLiteral("/out/\tnew\t/")},
      {QStringLiteral("/out/ a b "), TTrimForm::Split, QStringLiteral("/out/a b/")},
      {QStringLiteral("/out/   "), TTrimForm::Extract, QStringLiteral("/out/")},
      {QStringLiteral("/out"), TTrimForm::Extract, QStringLiteral("/out/")},
      {QString(), TTrimForm::Extract, QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimFolderName(c.path, c.form), c.trimmed) << c.path.toStdString();
}

TEST_F(ExtractDialog, StartsInAFolderNamedAfterTheArchiveWithItsNameSelected) {
  MakeFolder("dl");
  FakeExtracter extracter;
  extracter.ArchiveFile = Dir("dl/data.zip");
  QString shown, selected, title, label;
  ModalAnswerer answer([&](QWidget* dialog) {
    title = dialog->windowTitle();
    shown = EditOf(dialog)->text();
    selected = EditOf(dialog)->selectedText();
    label = Child<QLabel>(dialog, QStringLiteral("PathLabel"))->text();
    Click(dialog, QStringLiteral("CancelButton"));
  });
  EXPECT_FALSE(ShowExtractDialog(extracter));
  EXPECT_EQ(title, QStringLiteral("압축 풀기"));
  EXPECT_EQ(shown, Dir("dl/data"));
  EXPECT_EQ(selected, QStringLiteral("data"));
  EXPECT_EQ(label, QStringLiteral("풀어 넣을 경로: (자동 생성됨)"));
  EXPECT_TRUE(extracter.DestPath.isEmpty());
  // Cancel writes only OpenExplorer.
  const auto settings = OpenSettings();
  EXPECT_TRUE(settings->ValueExists(QStringLiteral("Options"), QStringLiteral("OpenExplorer")));
  EXPECT_FALSE(settings->ValueExists(QStringLiteral("Options"), QStringLiteral("ExtractPath")));
  EXPECT_TRUE(settings->ReadSection(QStringLiteral("ExtractPathList")).isEmpty());
}

// The folder offered is the archive's name without its extension, as the
// destination menu offers it; a file already there under that name (the
// archive itself when it has no extension) moves the folder to "name(2)".
TEST_F(ExtractDialog, StartsInTheFolderTheDestinationMenuOffers) {
  MakeFolder("dl");
  const struct {
    const char* archive;
    const char* folder;
  } cases[] = {{"dl/사진 모음.tar.gz", "dl/사진 모음.tar"}, {"dl/download", "dl/download(2)"}, {"dl/.zip", "dl/.zip(2)"}};
  for (const auto& c : cases) {
    FakeExtracter extracter;
    extracter.ArchiveFile = Dir(c.archive);
    QFile(extracter.ArchiveFile).open(QIODevice::WriteOnly);
    QString shown;
    ModalAnswerer answer([&](QWidget* dialog) {
      shown = EditOf(dialog)->text();
      Click(dialog, QStringLiteral("CancelButton"));
    });
    EXPECT_FALSE(ShowExtractDialog(extracter));
    EXPECT_EQ(shown, Dir(c.folder)) << c.archive;
  }
}

// The tree starts at the top edge, the controls below it neither overlap it
// nor leave a wide empty band under them, and the folders come by name.
TEST_F(ExtractDialog, TreeFromTheTopAndFoldersByName) {
  for (const char* folder : {"dl/다", "dl/b", "dl/A", "dl/c"}) MakeFolder(folder);
  FakeExtracter extracter;
  extracter.ArchiveFile = Dir("dl/b/data.zip");
  QRect tree, panel, cancel, client;
  QStringList folders;
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* view = Child<QTreeView>(dialog, QStringLiteral("TreeView"));
    auto* model = qobject_cast<QFileSystemModel*>(view->model());
    const QModelIndex parent = model->index(Dir("dl"));
    // The folders are read and sorted in the background.
    const auto names = [&] {
      QStringList listed;
      for (int row = 0; row < model->rowCount(parent); ++row) listed << model->index(row, 0, parent).data().toString();
      return listed;
    };
    QTRY_VERIFY_WITH_TIMEOUT(names() == (QStringList{"A", "b", "c", "다"}), 20000);
    folders = names();
    tree = view->geometry();
    panel = Child<QWidget>(dialog, QStringLiteral("Panel"))->geometry();
    cancel = Child<QWidget>(dialog, QStringLiteral("CancelButton"))->geometry();
    client = dialog->rect();
    Click(dialog, QStringLiteral("CancelButton"));
  });
  EXPECT_FALSE(ShowExtractDialog(extracter));
  EXPECT_LE(tree.top(), 6);
  EXPECT_LT(tree.bottom(), panel.top());
  EXPECT_TRUE(client.contains(tree) && client.contains(panel) && client.contains(cancel));
  EXPECT_LE(client.bottom() - std::max(panel.bottom(), cancel.bottom()), 16);
  EXPECT_EQ(folders, (QStringList{"A", "b", "c", "다"}));
}

TEST_F(ExtractDialog, ConfirmedChoicesGoIntoTheExtracterAndTheSettings) {
  MakeFolder("out");
  FakeExtracter extracter;
  extracter.ArchiveFile = Dir("data.zip");
  const QString typed = Dir("out") + QStringLiteral("/  new  ");
  ModalAnswerer answer([&](QWidget* dialog) {
    TypeInto(EditOf(dialog), typed);
    Child<QComboBox>(dialog, QStringLiteral("OverwriteCombo"))->setCurrentIndex(2);
    Child<QCheckBox>(dialog, QStringLiteral("KeepFoldersCheck"))->setChecked(true);
    Child<QCheckBox>(dialog, QStringLiteral("OpenFolderCheck"))->setChecked(true);
    Click(dialog, QStringLiteral("OKButton"));
  });
  ASSERT_TRUE(ShowExtractDialog(extracter));
  EXPECT_EQ(extracter.DestPath, Dir("out") + QStringLiteral("/new/"));
  EXPECT_EQ(extracter.OverwriteMode, 2);
  EXPECT_TRUE(extracter.KeepFolders);
  EXPECT_TRUE(extracter.OpenFolder);
  EXPECT_FALSE(extracter.AllFiles);
  EXPECT_EQ(extracter.DateAttribute, 0);
  const auto settings = OpenSettings();
  EXPECT_EQ(settings->ReadString(QStringLiteral("Options"), QStringLiteral("ExtractPath"), QString()), typed);
  EXPECT_TRUE(settings->ReadBool(QStringLiteral("Options"), QStringLiteral("OpenExplorer"), false));
  QStringList history;
  LoadExtractPathList(history);
  EXPECT_EQ(history, QStringList{typed});
}

TEST_F(ExtractDialog, SavedPathIsTheStartWhenTheOptionIsOn) {
  MakeFolder("saved");
  OpenSettings()->WriteString(QStringLiteral("Options"), QStringLiteral("ExtractPath"), Dir("saved"));
  EXPECT_EQ(GetSavedExtractPath(), Dir("saved") + u'/');
  FakeExtracter extracter;
  extracter.ArchiveFile = Dir("x.zip");
  for (bool save : {true, false}) {
    MainOptions().SaveExtractPath = save;
    QString shown;
    ModalAnswerer answer([&](QWidget* dialog) {
      shown = EditOf(dialog)->text();
      Click(dialog, QStringLiteral("CancelButton"));
    });
    ShowExtractDialog(extracter);
    EXPECT_EQ(shown, save ? Dir("saved") : Dir("x"));
  }
}

TEST_F(ExtractDialog, HistoryDropsTheOldestAndKeepsKnownPathsInPlace) {
  MainOptions().ExtractPathCount = 3;
  TSettingValues stored = {{QStringLiteral("0"), QStringLiteral("/p/one")},
                           {QStringLiteral("1"), QStringLiteral("/p/two")},
                           {QStringLiteral("2"), QStringLiteral("/p/three")},
                           {QStringLiteral("3"), QStringLiteral("/p/four")}};
  OpenSettings()->WriteValues(QStringLiteral("ExtractPathList"), stored);
  FakeExtracter extracter;
  extracter.ArchiveFile = Dir("a.zip");
  const auto confirm = [&](const QString& path) { ConfirmExtractTo(extracter, path); };
  confirm(QStringLiteral("/P/TWO"));  // known in another case: nothing added, nothing moves
  QStringList history;
  LoadExtractPathList(history);
  // Lowering the count shortens the stored history, old values included.
  EXPECT_EQ(history, (QStringList{QStringLiteral("/p/two"), QStringLiteral("/p/three"), QStringLiteral("/p/four")}));
  confirm(QStringLiteral("/p/five"));
  history.clear();
  LoadExtractPathList(history);
  EXPECT_EQ(history, (QStringList{QStringLiteral("/p/three"), QStringLiteral("/p/four"), QStringLiteral("/p/five")}));
}

// The disk fills while the extract dialog writes its history with a new
// destination: the stored history is still the whole old one, not an empty
// section; with room again the new destination joins it.
TEST_F(ExtractDialog, HistoryWrittenOnAFullDiskKeepsTheOldOne) {
  MainOptions().ExtractPathCount = 30;
  FakeExtracter extracter;
  extracter.ArchiveFile = Dir("a.zip");
  QStringList old;
  TSettingValues stored;
  for (int i = 0; i < 29; ++i) {
    old << QStringLiteral("/home/user/받은 파일/풀어 둔 곳 %1").arg(i);
    stored.append({QString::number(i), old.last()});
  }
  OpenSettings()->WriteValues(QStringLiteral("ExtractPathList"), stored);
  const QString added = QStringLiteral("/home/user/downloads/new");
  // The cap lies halfway into the history's own bytes: the file without the
  // history fits, the longer history does not.
  const qint64 historyBytes = old.join(QString()).toUtf8().size();
  {
    const TestKit::TFileSizeLimit full(
        QFileInfo(Platform::RegistryFilePath(Platform::RegistryRoot::CurrentUser)).size() - historyBytes / 2);
    ConfirmExtractTo(extracter, added);
  }
  QStringList history;
  LoadExtractPathList(history);
  EXPECT_EQ(history, old);
  ConfirmExtractTo(extracter, added);
  history.clear();
  LoadExtractPathList(history);
  EXPECT_EQ(history, old + QStringList{added});
}

// More than ten paths are stored as "0" … "10" and on: the history keeps
// them in the order they were written, so a shorter limit in the next run
// drops the oldest, not the ones whose number sorts first as text.
TEST_F(ExtractDialog, HistoryOfMoreThanTenPathsKeepsItsOrderAcrossARestart) {
  FakeExtracter extracter;
  extracter.ArchiveFile = Dir("a.zip");
  const auto confirm = [&](const QString& path) { ConfirmExtractTo(extracter, path); };
  const auto path = [](int n) { return QStringLiteral("/p/%1").arg(n); };
  MainOptions().ExtractPathCount = 20;  // raised on the options dialog
  QStringList expected;
  for (int n = 1; n <= 14; ++n) {
    confirm(path(n));
    expected << path(n);
  }
  QStringList history;
  LoadExtractPathList(history);
  EXPECT_EQ(history, expected);

  MainOptions().ExtractPathCount = 10;  // the next run starts at ten again
  confirm(path(15));
  history.clear();
  LoadExtractPathList(history);
  expected.clear();
  for (int n = 6; n <= 15; ++n) expected << path(n);
  EXPECT_EQ(history, expected);
}

// The tick of "폴더 구조로 풀기" follows the choice of what to extract:
// everything comes out with its folders, a selection as the caller asked; a
// tick the user changes is kept for its choice. Each step: the choice made,
// then the tick the user sets (-1: left alone), and the tick shown after it.
TEST_F(ExtractDialog, TheFolderTickFollowsTheChoiceAndKeepsWhatTheUserSetForEach) {
  FakeExtracter extracter;
  extracter.ArchiveFile = Dir("flat.zip");
  extracter.KeepFolders = false;
  const struct {
    int choice;
    int set;
    bool shown;
  } steps[] = {{0, -1, false}, {1, -1, true}, {0, -1, false}, {0, 1, true},  {1, -1, true},
               {1, 0, false},  {0, -1, true}, {1, -1, false}, {1, 1, true}};
  QList<bool> shown;
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* keepFolders = Child<QCheckBox>(dialog, QStringLiteral("KeepFoldersCheck"));
    auto* choice = Child<QComboBox>(dialog, QStringLiteral("SelectionCombo"));
    for (const auto& step : steps) {
      choice->setCurrentIndex(step.choice);
      if (step.set >= 0) keepFolders->setChecked(step.set == 1);
      shown << keepFolders->isChecked();
    }
    Click(dialog, QStringLiteral("OKButton"));
  });
  ASSERT_TRUE(ShowExtractDialog(extracter));
  ASSERT_EQ(shown.size(), qsizetype(std::size(steps)));
  for (size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(shown[qsizetype(i)], steps[i].shown) << "step " << i;
  EXPECT_TRUE(extracter.AllFiles);
  EXPECT_TRUE(extracter.KeepFolders);
}

TEST_F(ExtractDialog, WholeArchiveExtracterOffersOnlyEverything) {
  FakeExtracter extracter;
  extracter.ArchiveFile = Dir("w.cab");
  extracter.mode = smWholeArchive;
  extracter.KeepFolders = true;
  bool enabled = true, keep = false;
  QString shown;
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* combo = Child<QComboBox>(dialog, QStringLiteral("SelectionCombo"));
    enabled = combo->isEnabled();
    shown = combo->currentText();
    keep = Child<QCheckBox>(dialog, QStringLiteral("KeepFoldersCheck"))->isChecked();
    Click(dialog, QStringLiteral("OKButton"));
  });
  ASSERT_TRUE(ShowExtractDialog(extracter));
  EXPECT_FALSE(enabled);
  EXPECT_EQ(shown, QStringLiteral("전체 풀기"));
  EXPECT_TRUE(keep);
  EXPECT_TRUE(extracter.AllFiles);
}

TEST_F(ExtractDialog, TreeFollowsTheEditAndTheEditFollowsTheTree) {
  MakeFolder("t/inner");
  FakeExtracter extracter;
  extracter.ArchiveFile = Dir("t/a.zip");
  QString afterTyping, treeAfterPause, editAfterClick;
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* edit = EditOf(dialog);
    auto* tree = Child<QTreeView>(dialog, QStringLiteral("TreeView"));
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    TypeInto(edit, Dir("t/inner") + QStringLiteral("/new"));
    afterTyping = edit->text();
    // Half a second after typing stops the tree follows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->filePath(tree->currentIndex()) == Dir("t/inner"); }, 5000));
    treeAfterPause = model->filePath(tree->currentIndex());
    tree->setCurrentIndex(model->index(Dir("t")));  // a click in the tree fills the edit
    editAfterClick = edit->text();
    Click(dialog, QStringLiteral("CancelButton"));
  });
  ShowExtractDialog(extracter);
  EXPECT_EQ(afterTyping, Dir("t/inner") + QStringLiteral("/new"));  // the quiet selection leaves the edit alone
  EXPECT_EQ(treeAfterPause, Dir("t/inner"));
  EXPECT_EQ(editAfterClick, Dir("t"));
}

}  // namespace

// ---------------------------------------------------------------------------
// Destinations typed or remembered, extracted from a peer's ZIP with the
// program's own extracter, as the main window runs it after the dialog

class ExtractDialogOnAZip : public ExtractDialog {
 protected:
  ExtractDialogOnAZip() {
    ResetHandlerRegistries();
    RegisterHandlers();
  }
  ~ExtractDialogOnAZip() override {
    QDir::setCurrent(startFolder_);
    ResetHandlerRegistries();
  }

  // dl/data.zip holding a.txt, made by zip; the program runs in another
  // folder, as when started from the desktop.
  void SetUp() override {
    MOFRA_REQUIRE_TOOL("zip");
    TestKit::WriteFile(dir.file("src/a.txt"), "the text\n");
    MakeFolder("dl");
    ASSERT_EQ(TestKit::RunTool({"zip", "-q", dir.file("dl/data.zip"), "a.txt"}, dir.file("src")).exitCode, 0);
    MakeFolder("elsewhere");
    QDir::setCurrent(Dir("elsewhere"));
  }

  // Shows the dialog for the archive, lets Answer work on it, and extracts
  // everything where the dialog says; false when the dialog chose nothing.
  bool ExtractWith(const std::function<void(QWidget*)>& Answer, const char* Archive = "dl/data.zip") {
    const std::unique_ptr<TExtracter> extracter = FindExtracterClass(Dir(Archive))->Create();
    extracter->SetArchiveFile(Dir(Archive));
    extracter->AllFiles = true;
    extracter->Names = QStringList{QStringLiteral("*.*")};
    ModalAnswerer answer(Answer);
    if (!ShowExtractDialog(*extracter)) return false;
    return extracter->Extract(false);
  }
  bool ExtractTyped(const QString& Text) {
    return ExtractWith([&](QWidget* dialog) {
      TypeInto(EditOf(dialog), Text);
      Click(dialog, QStringLiteral("OKButton"));
    });
  }
  static QString Remembered() {
    return OpenSettings()->ReadString(QStringLiteral("Options"), QStringLiteral("ExtractPath"), QString());
  }
  QStringList FolderOf(const char* relative) const {
    return QDir(Dir(relative)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

 private:
  QString startFolder_ = QDir::currentPath();
};

// The folder named after the archive is where pressing 압축 풀기 at once
// extracts. An archive without an extension would give that folder its own
// name, and a file of that name cannot be a folder: the folder then takes
// the next free name; a folder of that name is extracted into as it is.
TEST_F(ExtractDialogOnAZip, TheStartFolderIsNeverAFileOfItsName) {
  ASSERT_TRUE(QFile::copy(Dir("dl/data.zip"), Dir("dl/download")));
  TestKit::WriteFile(dir.file("dl/notes"), "a file\n");
  ASSERT_TRUE(QFile::copy(Dir("dl/data.zip"), Dir("dl/notes.zip")));
  MakeFolder("dl/data");
  const struct {
    const char* archive;
    const char* start;
  } cases[] = {{"dl/download", "dl/download(2)"}, {"dl/notes.zip", "dl/notes(2)"}, {"dl/data.zip", "dl/data"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    QString shown;
    ASSERT_TRUE(ExtractWith(
        [&](QWidget* dialog) {
          shown = EditOf(dialog)->text();
          Click(dialog, QStringLiteral("OKButton"));
        },
        c.archive));
    EXPECT_EQ(shown, Dir(c.start));
    EXPECT_EQ(TestKit::ReadFile(dir.file(std::string(c.start) + "/a.txt")), "the text\n");
  }
  EXPECT_EQ(TestKit::ReadFile(dir.file("dl/notes")), "a file\n");
}

// "rel/out" goes below the archive's folder, the one the tree shows, and
// "~/out" below the home folder; both are remembered whole. Nothing lands
// in the program's working folder, and no folder named "~" is made.
TEST_F(ExtractDialogOnAZip, RelativeAndHomePathsTypedStartWhereTheDialogShows) {
  const TestKit::DesktopFoldersGuard desktop;
  MakeFolder("dl/rel");
  QString treeShows;
  ASSERT_TRUE(ExtractWith([&](QWidget* dialog) {
    TypeInto(EditOf(dialog), QStringLiteral("rel/out"));
    auto* tree = Child<QTreeView>(dialog, QStringLiteral("TreeView"));
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    // The tree follows the typing half a second after it stops.
    QTRY_COMPARE_WITH_TIMEOUT(model->filePath(tree->currentIndex()), Dir("dl/rel"), 5000);
    treeShows = model->filePath(tree->currentIndex());
    Click(dialog, QStringLiteral("OKButton"));
  }));
  EXPECT_EQ(treeShows, Dir("dl/rel"));
  EXPECT_EQ(TestKit::ReadFile(dir.file("dl/rel/out/a.txt")), "the text\n");
  EXPECT_EQ(Remembered(), Dir("dl/rel/out"));

  ASSERT_TRUE(ExtractTyped(QStringLiteral("~/out")));
  EXPECT_EQ(TestKit::ReadFile(desktop.home() + "/out/a.txt"), "the text\n");
  EXPECT_EQ(Remembered(), QString::fromStdString(desktop.home() + "/out"));
  EXPECT_TRUE(FolderOf("elsewhere").isEmpty()) << FolderOf("elsewhere").join(u',').toStdString();
  QStringList history;
  LoadExtractPathList(history);
  EXPECT_EQ(history, (QStringList{Dir("dl/rel/out"), QString::fromStdString(desktop.home() + "/out")}));
}

// A relative destination remembered as it was typed (older settings hold
// such) with "use the previous path" on: the dialog shows it below the
// archive's folder, and pressing 압축 풀기 extracts there.
TEST_F(ExtractDialogOnAZip, ARememberedRelativePathIsShownAndExtractedBelowTheArchive) {
  OpenSettings()->WriteString(QStringLiteral("Options"), QStringLiteral("ExtractPath"), QStringLiteral("out"));
  MainOptions().SaveExtractPath = true;
  QString shown;
  ASSERT_TRUE(ExtractWith([&](QWidget* dialog) {
    shown = EditOf(dialog)->text();
    Click(dialog, QStringLiteral("OKButton"));
  }));
  EXPECT_EQ(shown, Dir("dl/out"));
  EXPECT_EQ(TestKit::ReadFile(dir.file("dl/out/a.txt")), "the text\n");
  EXPECT_EQ(Remembered(), Dir("dl/out"));
  EXPECT_TRUE(FolderOf("elsewhere").isEmpty()) << FolderOf("elsewhere").join(u',').toStdString();
}

// A ZIP or a 7z holding two entries of one name (Python's zipfile writes
// them as asked, 7zz renames an entry onto another's name), and 7z archives
// holding three, one of them under a password, extracted through the dialog
// with each overwrite choice: with "중복시 건너뛰기" the first comes out and
// each later one, kept from replacing it, is named in the error window, where
// nothing was said; "무조건 덮어쓰기" gives the last without a word, and
// "덮어 쓸까요?" asks about each later one in turn, whose no keeps what is
// there without a word, as the user chose, and whose yes puts it there.
TEST_F(ExtractDialogOnAZip, TheSkipChoiceNamesAnEntryKeptFromAnEarlierOneOfItsName) {
  const char* const copyTexts[] = {"first", "second", "third"};
  for (const char* copy : copyTexts) TestKit::WriteFile(dir.file(std::string("pieces/") + copy), copy);
  const std::vector<std::vector<std::string>> threeCopies = {
      {"7zz", "a", "-bd", "../dl/three.7z", "first", "second", "third"},
      {"7zz", "rn", "-bd", "../dl/three.7z", "first", "a.txt"},
      {"7zz", "rn", "-bd", "../dl/three.7z", "second", "a.txt"},
      {"7zz", "rn", "-bd", "../dl/three.7z", "third", "a.txt"}};
  std::vector<std::vector<std::string>> threeEncrypted = threeCopies;
  for (std::vector<std::string>& command : threeEncrypted) {
    command[3] = "../dl/three-encrypted.7z";
    command.push_back("-ppw");
  }
  const struct {
    const char* archive;  // in dl
    const char* tool;
    std::vector<std::vector<std::string>> make;  // run in pieces
    size_t copies;                               // entries a.txt
    QByteArray password;                         // typed when asked
  } archives[] = {
      {"two.zip",
       "python3",
       {{"python3", "-c", R"(
import warnings, zipfile
warnings.simplefilter('ignore')  # zipfile warns of the name given twice
with zipfile.ZipFile('../dl/two.zip', 'w') as z:
    z.writestr('a.txt', 'first')
    z.writestr('a.txt', 'second')
)"}},
       2,
       {}},
      {"two.7z",
       "7zz",
       {{"7zz", "a", "-bd", "../dl/two.7z", "first", "second"},
        {"7zz", "rn", "-bd", "../dl/two.7z", "first", "a.txt"},
        {"7zz", "rn", "-bd", "../dl/two.7z", "second", "a.txt"}},
       2,
       {}},
      {"three.7z", "7zz", threeCopies, 3, {}},
      {"three-encrypted.7z", "7zz", threeEncrypted, 3, "pw"},
  };
  // What a choice gives: the copy that comes out (0 the last), whether each
  // later one is named or asked about, and how many questions are answered
  // yes before the others are answered no.
  const struct {
    int choice;
    size_t comesOut;
    bool named;
    bool asked;
    int yes;
  } cases[] = {
      {2, 1, true, false, 0},
      {1, 0, false, false, 0},
      {0, 1, false, true, 0},
      {0, 2, false, true, 1},
  };
  bool ran = false;
  for (const auto& a : archives) {
    SCOPED_TRACE(a.archive);
    if (!TestKit::HaveTool(a.tool)) continue;
    ran = true;
    for (const std::vector<std::string>& command : a.make) {
      const TestKit::ToolResult made = TestKit::RunTool(command, dir.file("pieces"));
      ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    const TPasswordQueryProc savedPasswordQuery = PasswordQueryProc;
    PasswordQueryProc = [&a](const QString&, const QString&, QByteArray& Password, QChar, bool) {
      Password = a.password;
      return a.password.isEmpty() ? pqCancel : pqOK;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      SCOPED_TRACE(i);
      ErrorList().Clear();
      int questions = 0;
      ExchangeQueryProc = [&questions, &c](const QString&, const QString& file, const TSystemImageList*, int64_t,
                                           TDateTime, int64_t, TDateTime) {
        EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("a.txt"));
        return ++questions <= c.yes ? mrYes : mrNo;
      };
      const QString dest = Dir("out/") + QString::fromLatin1(a.archive) + QString::number(i);
      EXPECT_TRUE(ExtractWith(
          [&](QWidget* dialog) {
            TypeInto(EditOf(dialog), dest);
            Child<QComboBox>(dialog, QStringLiteral("OverwriteCombo"))->setCurrentIndex(c.choice);
            Click(dialog, QStringLiteral("OKButton"));
          },
          (std::string("dl/") + a.archive).c_str()));
      ExchangeQueryProc = nullptr;
      const size_t later = a.copies - 1;
      EXPECT_EQ(TestKit::ReadFile(dest.toStdString() + "/a.txt"), copyTexts[c.comesOut == 0 ? later : c.comesOut - 1]);
      const QStringList sameName(c.named ? qsizetype(later) : 0, QStringLiteral("<a.txt>\t같은 파일명 입니다."));
      QStringList lines = ErrorList().Lines();
      for (QString& line : lines) line = line.trimmed();
      lines.removeAll(QString());
      EXPECT_EQ(lines.join(u'\n').toStdString(), sameName.join(u'\n').toStdString());
      EXPECT_EQ(questions, c.asked ? int(later) : 0);
    }
    PasswordQueryProc = savedPasswordQuery;
  }
  if (!ran) GTEST_SKIP() << "neither python3 nor 7zz is installed";
}
