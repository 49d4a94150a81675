// The main window opening archives made by GNU tar and zip, with the
// program's own handlers and message windows: a TAR cut short, an LHA
// archive or a cabinet cut inside a header, shows what it still holds and
// says it is damaged; a .tgz opens the TAR inside it; a ZIP
// shows every file on the all-entries page and one folder's files, sorted
// both ways, on the folder page. Deleting from a ZIP made by zip -r: selected
// files go alone, a selected folder goes whole. Extracting selected files
// of a TAR takes those files alone, not those of the other letter case;
// extracting everything while a folder is shown gives the whole tree. A new
// archive made meanwhile keeps its file at its root; one made from the
// Explorer pane holds the selected files and never the folder above. The TAR
// of a .tgz saved under another name lands beside the .tgz. A ZIP
// inside a gzip is opened as a copy nothing changes; a text inside one is
// said to be no archive. Masks typed into the
// search box find the names they match whole. The destination menu offers
// a selection only where the format extracts one. A new search shows no
// sort its results do not have. Selected names holding mask characters come
// out of a ZIP and an LZH alone, not the names those masks would take.
// Names holding a ":" show whole, in their own folders.
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/Form_Error.h"
#include "Exe/UserInterface/Form_FileAdd.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/QueryDialogs.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "Platform/WorkFolder.h"
#include "TestKit/UiTestKit.h"
#include "MainWindowWithHandlers.h"
#include "WidgetTestSkin.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace UiTestKit;

namespace {

// Writes the file and dates it at an even second, which zip and jlha store
// as it is.
void WriteDated(const std::string& path, const std::string& text) {
  TestKit::WriteFile(path, text);
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite) &&
              file.setFileTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 8)), QFileDevice::FileModificationTime));
}

class MainOpenArchives : public MainWindowWithHandlers {
 protected:
  ~MainOpenArchives() override { MainOptions().FileExplorerShow = explorerShown; }

  // A user's tree below src/: nested folders with Korean names, an empty
  // file and an empty folder.
  void MakeTree(int files) {
    std::mt19937 random(43);
    for (int i = 0; i < files; ++i) {
      std::string data(size_t(random() % 5000), '\0');
      for (char& c : data) c = char(random() % 3 == 0 ? random() : 'a' + i % 26);
      TestKit::WriteFile(dir.file("src/문서/" + std::to_string(i % 7) + "번 폴더/파일 " + std::to_string(i) + ".txt"),
                         data);
    }
    TestKit::WriteFile(dir.file("src/빈 파일.txt"), "");
    std::filesystem::create_directories(dir.file("src/빈 폴더"));
  }

  // Opens Wrapper (a .tgz, a .gz) with Yes to the question whether to open
  // the archive inside it: the window shows the copy unpacked into the work
  // folder.
  void OpenUnpackedCopyOf(const std::string& Wrapper) {
    {
      ModalAnswerer yes([](QWidget* dialog) { qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Yes)->click(); });
      ASSERT_TRUE(form.OpenArchive(QString::fromStdString(Wrapper)));
    }
    ASSERT_TRUE(document.IsOpen());
    ASSERT_TRUE(document.GetArchiveName().startsWith(GetSessionTempFolder()));
  }

  // The files the peer lists (folders end in "/" and are left out).
  std::set<std::string> PeerFiles(const std::vector<std::string>& argv) {
    const TestKit::ToolResult run = TestKit::RunTool(argv);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::set<std::string> paths;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.back() != '/') paths.insert(line);
    return paths;
  }

  // Extracts the open archive with the main window's extract command, the
  // extract dialog given Folder as its destination.
  void ExtractEverythingInto(const std::string& Folder) {
    ModalScript answers({[&](QWidget* dialog) {
      QLineEdit* path = Child<QLineEdit>(dialog, QStringLiteral("PathEdit"));
      path->clear();
      QTest::keyClicks(path, QString::fromStdString(Folder));
      Click(dialog, QStringLiteral("OKButton"));
    }});
    form.Action_Extract->trigger();
    EXPECT_EQ(answers.Answered(), 1);
  }

  // The files below src/ with their sizes, "/" between the parts.
  std::map<std::string, int64_t> SourceFiles() {
    std::map<std::string, int64_t> files;
    const std::filesystem::path root = dir.file("src");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = int64_t(entry.file_size());
    return files;
  }

  // The rows of the main window's "all entries" page: the path column and
  // the name as one path ("/" between the parts) with the size shown.
  std::map<std::string, int64_t> ListedFiles() {
    form.SelectTab(TMain_Form::vkAll);
    QAbstractItemModel* rows = form.ListView->model();
    int pathColumn = -1;
    for (int column = 0; column < rows->columnCount(); ++column)
      if (rows->headerData(column, Qt::Horizontal).toString() == QStringLiteral("경로")) pathColumn = column;
    EXPECT_GE(pathColumn, 0);
    std::map<std::string, int64_t> files;
    for (int row = 0; row < rows->rowCount(); ++row) {
      const QString folder = rows->index(row, pathColumn).data().toString().replace(u'\\', u'/');
      const QString size = rows->index(row, 1).data().toString().remove(u',');
      files[(folder + rows->index(row, 0).data().toString()).toStdString()] = size.toLongLong();
    }
    return files;
  }

  // Opens Archive in the window: its "all entries" page shows the files
  // below src/ with their sizes, and the same paths as the peer's listing.
  void OpenAndCompareWithPeer(const std::string& Archive, const std::vector<std::string>& Peer) {
    ASSERT_TRUE(form.OpenArchive(QString::fromStdString(Archive)));
    ASSERT_TRUE(document.IsOpen());
    const std::map<std::string, int64_t> listed = ListedFiles();
    EXPECT_EQ(listed, SourceFiles());
    EXPECT_EQ(Paths(listed), PeerFiles(Peer));
  }

  // The names in the entry list's first column, row by row.
  QStringList ListNames() {
    QStringList names;
    QAbstractItemModel* rows = form.ListView->model();
    for (int row = 0; row < rows->rowCount(); ++row) names << rows->index(row, 0).data().toString();
    return names;
  }

  // Opens the list row named Name with Enter, as a user walks into a folder,
  // and waits no longer for the tree to settle.
  void EnterFolder(const QString& Name) {
    const int row = int(ListNames().indexOf(Name));
    ASSERT_GE(row, 0) << Name.toStdString();
    form.ListView->selectionModel()->setCurrentIndex(form.ListView->model()->index(row, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(form.ListView, Qt::Key_Return);
    dynamic_cast<TFolderBondForTreeView&>(*form.FolderBonds[TMain_Form::vkFolder]).TreeViewChange();
  }

  // Shows the archive folder Folder ("" for the root) on the folder page and
  // selects the list rows whose names are Captions, as a user clicks them.
  void SelectRowsIn(const QString& Folder, const QStringList& Captions) {
    form.SelectTab(TMain_Form::vkFolder);
    ASSERT_TRUE(ShowArchiveFolder(form.TreeView_Folder, Folder)) << Folder.toStdString();
    QItemSelectionModel* selection = form.ListView->selectionModel();
    selection->clearSelection();
    QAbstractItemModel* rows = form.ListView->model();
    for (int row = 0; row < rows->rowCount(); ++row)
      if (Captions.contains(rows->index(row, 0).data().toString()))
        selection->select(rows->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(selection->selectedRows().size(), Captions.size());
  }

  void ClickNameHeader() {
    QHeaderView* header = form.ListView->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QCoreApplication::processEvents();
  }

  // The regular files below Root with their contents, "/" between the parts.
  static std::map<std::string, std::string> FilesBelow(const std::string& Root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root))
      if (entry.is_regular_file())
        files[entry.path().lexically_relative(Root).string()] = TestKit::ReadFile(entry.path().string());
    return files;
  }

  static std::set<std::string> Paths(const std::map<std::string, int64_t>& files) {
    std::set<std::string> paths;
    for (const auto& [path, size] : files) paths.insert(path);
    return paths;
  }

  // The Explorer pane in place of the archive pane, listing Folder.
  void ShowExplorerFolder(const std::string& Folder) {
    MainOptions().FileExplorerShow = true;
    form.ShowExplorerPane();
    form.SetupExplorerPane();
    form.ExplorerList->Show(QString::fromStdString(Folder));
  }

  const bool explorerShown = MainOptions().FileExplorerShow;
};

// GNU tar lists the file the cut falls in and stops there with "Unexpected
// EOF"; the main window lists the entries up to the cut, that file with its
// whole size as tar lists it, and its error window says the archive is
// damaged. Nothing after the cut is listed.
TEST_F(MainOpenArchives, TarCutInsideItsSecondFileShowsWhatComesBeforeAndSaysItIsDamaged) {
  MOFRA_REQUIRE_TOOL("tar");
  TestKit::WriteFile(dir.file("src/문서/첫 파일.txt"), "첫 번째 파일\n");
  std::string big(30000, '\0');
  std::mt19937 random(7);
  for (char& c : big) c = char(random());
  TestKit::WriteFile(dir.file("src/큰 파일.bin"), big);
  TestKit::WriteFile(dir.file("src/끝.txt"), "end\n");
  const std::string whole = dir.file("whole.tar");
  ASSERT_EQ(TestKit::RunTool({"tar", "cf", whole, "-C", dir.file("src"), "문서/첫 파일.txt", "큰 파일.bin", "끝.txt"})
                .exitCode,
            0);
  // Two blocks for the first file, one header block, then half of the data.
  TestKit::WriteFile(dir.file("cut.tar"), TestKit::ReadFile(whole).substr(0, 3 * 512 + big.size() / 2));
  const TestKit::ToolResult peer = TestKit::RunTool({"tar", "tf", dir.file("cut.tar")});
  ASSERT_NE(peer.exitCode, 0) << peer.output;
  ASSERT_NE(peer.output.find("Unexpected EOF"), std::string::npos) << peer.output;
  ASSERT_NE(peer.output.find("큰 파일.bin"), std::string::npos) << peer.output;

  QString errorText;
  ModalAnswerer answer([&](QWidget* dialog) {
    errorText = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->toPlainText();
    Click(dialog, QStringLiteral("Button_OK"));
  });
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(dir.file("cut.tar"))));
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(answer.SeenTitle(), QStringLiteral("오류"));
  EXPECT_TRUE(errorText.contains(QStringLiteral("<cut.tar>"))) << errorText.toStdString();
  EXPECT_TRUE(errorText.contains(QStringLiteral("파일의 헤더가 손상되었습니다."))) << errorText.toStdString();
  EXPECT_TRUE(document.IsOpen());
  EXPECT_EQ(form.CurrentPane(), form.Panel_Archive);
  EXPECT_EQ(ListedFiles(), (std::map<std::string, int64_t>{{"문서/첫 파일.txt", 18}, {"큰 파일.bin", 30000}}));
  EXPECT_EQ(form.StatusText(2), QStringLiteral(" 파일 수  2"));
}

// An LHA archive cut inside its second entry's header and a cabinet cut
// inside its second file record, as lha and gcab made them: the main window
// shows the first file alone and its error window says the archive is
// damaged, where it showed the first file as the whole archive.
TEST_F(MainOpenArchives, ArchivesCutInsideAHeaderShowWhatComesBeforeAndSayTheyAreDamaged) {
  for (const char* tool : {"lha", "gcab"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("src/first.txt"), "first file\n");
  TestKit::WriteFile(dir.file("src/second.txt"), std::string(20000, 's'));
  ASSERT_EQ(TestKit::RunTool({"lha", "a2", "../whole.lzh", "first.txt", "second.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"gcab", "-c", "../whole.cab", "first.txt", "second.txt"}, dir.file("src")).exitCode, 0);
  const std::string lzh = TestKit::ReadFile(dir.file("whole.lzh"));
  const std::string cab = TestKit::ReadFile(dir.file("whole.cab"));
  const auto le = [](const std::string& bytes, size_t at, int width) {
    size_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | uint8_t(bytes[size_t(at) + i]);
    return value;
  };
  // A level-2 LHA header holds its length at 0 and the packed size at 7; a
  // cabinet's file records begin where its header says at 16, each 16 bytes
  // and a zero-ended name.
  const size_t lzhSecond = le(lzh, 0, 2) + le(lzh, 7, 4);
  const size_t cabSecond = le(cab, 16, 4) + 16 + sizeof "first.txt";
  ASSERT_EQ(lzh.substr(lzhSecond + 2, 3), "-lh");
  ASSERT_EQ(cab.substr(cabSecond + 16, 10), "second.txt");
  const struct {
    const char* archive;
    std::string bytes;
  } cases[] = {{"cut.lzh", lzh.substr(0, lzhSecond + 10)}, {"cut.cab", cab.substr(0, cabSecond + 8)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    TestKit::WriteFile(dir.file(c.archive), c.bytes);
    QString errorText;
    ModalAnswerer answer([&](QWidget* dialog) {
      errorText = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->toPlainText();
      Click(dialog, QStringLiteral("Button_OK"));
    });
    ASSERT_TRUE(form.OpenArchive(QString::fromStdString(dir.file(c.archive))));
    EXPECT_TRUE(answer.Answered());
    const QString damaged = QStringLiteral("<%1>\t파일의 헤더가 손상되었습니다.").arg(QString::fromUtf8(c.archive));
    EXPECT_TRUE(errorText.contains(damaged)) << errorText.toStdString();
    EXPECT_TRUE(document.IsOpen());
    EXPECT_EQ(form.CurrentPane(), form.Panel_Archive);
    EXPECT_EQ(ListedFiles(), (std::map<std::string, int64_t>{{"first.txt", 11}}));
  }
}

// An EGG sample cut inside its second entry's data opens with both entries
// listed, and the error window says the archive is damaged.
TEST_F(MainOpenArchives, AnEggArchiveCutShortShowsWhatItHoldsAndSaysItIsDamaged) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  const std::string whole = TestKit::ReadFile(fixtures + "/egg/eggdotnet/lzma_simple.egg");
  TestKit::WriteFile(dir.file("cut.egg"), whole.substr(0, whole.size() / 2));

  QString errorText;
  ModalAnswerer answer([&](QWidget* dialog) {
    errorText = Child<QPlainTextEdit>(dialog, QStringLiteral("Memo"))->toPlainText();
    Click(dialog, QStringLiteral("Button_OK"));
  });
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(dir.file("cut.egg"))));
  EXPECT_TRUE(answer.Answered());
  EXPECT_TRUE(errorText.contains(QStringLiteral("<cut.egg>\t파일의 헤더가 손상되었습니다."))) << errorText.toStdString();
  EXPECT_TRUE(document.IsOpen());
  EXPECT_EQ(form.CurrentPane(), form.Panel_Archive);
  EXPECT_EQ(ListedFiles(), (std::map<std::string, int64_t>{{"test.txt", 15}, {"lorem_ipsum.txt", 34446}}));
}

// A 7z archive cut in half (7zz cannot test it either) says that it cannot
// be read, instead of leaving the window as it was without a word.
TEST_F(MainOpenArchives, ASevenZipArchiveCutShortSaysItCannotBeRead) {
  MOFRA_REQUIRE_TOOL("7zz");
  MakeTree(40);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", dir.file("whole.7z"), "."}, dir.file("src")).exitCode, 0);
  const std::string whole = TestKit::ReadFile(dir.file("whole.7z"));
  TestKit::WriteFile(dir.file("cut.7z"), whole.substr(0, whole.size() / 2));
  ASSERT_NE(TestKit::RunTool({"7zz", "t", dir.file("cut.7z")}).exitCode, 0);

  RecordingNotifier notifier;
  EXPECT_TRUE(form.OpenArchive(QString::fromStdString(dir.file("cut.7z"))));
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("지원하지 않는 포맷이거나 손상된 파일입니다.")});
  EXPECT_FALSE(document.IsOpen());
  EXPECT_EQ(form.CurrentPane(), form.Panel_Blanks);
}

// Files that are no archive the program reads say so, whatever their name
// promises: any piece of a ZIP cut by split (the first holds no name and size
// of ours to join by, and a later one opens the set as the first does), a
// text file named as a piece, an empty ZIP and a text file named .zip.
TEST_F(MainOpenArchives, FilesItCannotReadSayItWhateverTheirName) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("split");
  MakeTree(60);
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("whole.zip"), "."}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"split", "-b", "40000", "-d", "-a", "3", "--numeric-suffixes=1", dir.file("whole.zip"),
                              dir.file("whole.zip.")})
                .exitCode,
            0);
  ASSERT_TRUE(std::filesystem::exists(dir.file("whole.zip.002")));
  TestKit::WriteFile(dir.file("메모.001"), "회의 메모\n둘째 줄\n");
  TestKit::WriteFile(dir.file("empty.zip"), "");
  TestKit::WriteFile(dir.file("메모.zip"), "회의 메모\n둘째 줄\n");
  for (const char* name : {"whole.zip.001", "whole.zip.002", "메모.001", "empty.zip", "메모.zip"}) {
    SCOPED_TRACE(name);
    RecordingNotifier notifier;
    EXPECT_TRUE(form.OpenArchive(QString::fromStdString(dir.file(name))));
    EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("지원하지 않는 포맷이거나 손상된 파일입니다.")});
    EXPECT_FALSE(document.IsOpen());
  }
}

// A file cut by split behind a first piece that names it and its size,
// opened from a later piece: the window shows the whole file, as from the
// first piece, and extracting everything joins it whole.
TEST_F(MainOpenArchives, ALaterPieceOfASplitSetOpensTheWholeSet) {
  MOFRA_REQUIRE_TOOL("split");
  std::mt19937 random(7);
  std::string data(250000, '\0');
  for (char& c : data) c = char(random());
  TestKit::WriteFile(dir.file("rest"), data.substr(100000));
  ASSERT_EQ(TestKit::RunTool({"split", "-b", "60000", "-a", "3", "--numeric-suffixes=2", "rest", "보고서."}, dir.path())
                .exitCode,
            0);
  TestKit::WriteFile(dir.file("보고서.001"), "보고서.hwp\x01    250000/" + data.substr(0, 100000));
  ASSERT_TRUE(std::filesystem::exists(dir.file("보고서.004")));
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(dir.file("보고서.003"))));
  ASSERT_TRUE(document.IsOpen());
  EXPECT_EQ(ListedFiles(), (std::map<std::string, int64_t>{{"보고서.hwp", 250000}}));

  ExtractEverythingInto(dir.file("joined"));
  EXPECT_TRUE(FilesBelow(dir.file("joined")) == (std::map<std::string, std::string>{{"보고서.hwp", data}}));
}

// A 7z archive cut into volumes by 7zz, opened from a later volume, as
// 7zz names the volumes and renamed set.001, set.002 ... as a download
// names them: the window shows every file of the archive, as from the first
// volume, and extracting everything gives what 7zz extracts from the set,
// byte for byte.
TEST_F(MainOpenArchives, ALaterVolumeOfASevenZipSetOpensTheWholeArchive) {
  MOFRA_REQUIRE_TOOL("7zz");
  MakeTree(40);
  ASSERT_EQ(TestKit::RunTool({"7zz", "a", "-bd", "-v20k", dir.file("set.7z"), "."}, dir.file("src")).exitCode, 0);
  ASSERT_TRUE(std::filesystem::exists(dir.file("set.7z.003")));
  ASSERT_EQ(TestKit::RunTool({"7zz", "x", "-bd", "-o" + dir.file("by 7zz"), dir.file("set.7z.001")}).exitCode, 0);
  std::vector<std::string> volumes;
  for (const auto& item : std::filesystem::directory_iterator(dir.path()))
    if (item.path().filename().string().starts_with("set.7z.")) volumes.push_back(item.path().filename().string());
  for (const std::string& volume : volumes)
    std::filesystem::copy_file(dir.file(volume), dir.file("set." + volume.substr(7)));
  for (const std::string volume : {"set.7z.003", "set.003"}) {
    SCOPED_TRACE(volume);
    ASSERT_TRUE(form.OpenArchive(QString::fromStdString(dir.file(volume))));
    ASSERT_TRUE(document.IsOpen());
    EXPECT_EQ(ListedFiles(), SourceFiles());

    const std::string extracted = dir.file("extracted from " + volume);
    ExtractEverythingInto(extracted);
    EXPECT_TRUE(FilesBelow(extracted) == FilesBelow(dir.file("by 7zz")));
    EXPECT_EQ(FilesBelow(extracted).size(), SourceFiles().size());
    EXPECT_TRUE(std::filesystem::is_directory(extracted + "/빈 폴더"));
  }
}

// An archive this user may not read (made by zip or tar, kept to its owner)
// says that it cannot be opened, not that it is of an unknown format or
// damaged; the same archive, readable, opens.
TEST_F(MainOpenArchives, AnArchiveThisUserMayNotReadSaysItCannotBeOpened) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("tar");
  MakeTree(20);
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("자료.zip"), "."}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"tar", "cf", dir.file("자료.tar"), "."}, dir.file("src")).exitCode, 0);
  std::vector<std::string> owned{dir.path()};
  for (const char* name : {"자료.zip", "자료.tar"}) {
    owned.push_back(dir.file(std::string("잠긴 ") + name));
    std::filesystem::copy_file(dir.file(name), owned.back());
    ASSERT_EQ(::chmod(owned.back().c_str(), 0200), 0);
  }
  const std::vector<std::string> archives{dir.file("자료.zip"), dir.file("자료.tar")};
  const bool ran = RunAsOrdinaryUserUndrawn(
      [&] {
        for (size_t i = 0; i < archives.size(); ++i) {
          SCOPED_TRACE(archives[i]);
          RecordingNotifier notifier;
          EXPECT_TRUE(form.OpenArchive(QString::fromStdString(owned[i + 1])));
          EXPECT_EQ(notifier.Informations, QStringList{QString::fromUtf16(kCannotOpenText)});
          EXPECT_FALSE(document.IsOpen());
          EXPECT_TRUE(form.OpenArchive(QString::fromStdString(archives[i])));
          EXPECT_EQ(notifier.Informations.size(), 1);
          EXPECT_TRUE(document.IsOpen());
          EXPECT_EQ(ListedFiles(), SourceFiles());
        }
      },
      owned);
  EXPECT_TRUE(ran);
}

// tar czf writes no name into the gzip header: the program names the inner
// file after the archive with ".tar", asks whether to open it, and then lists
// the TAR's entries as tar itself lists them.
TEST_F(MainOpenArchives, TgzOpensTheTarInsideIt) {
  MOFRA_REQUIRE_TOOL("tar");
  MakeTree(150);
  const std::string archive = dir.file("자료.tgz");
  ASSERT_EQ(TestKit::RunTool({"tar", "czf", archive, "-C", dir.file("src"), "문서", "빈 파일.txt", "빈 폴더"}).exitCode,
            0);

  QString question;
  ModalAnswerer answer([&](QWidget* dialog) {
    question = MessageBoxText(dialog);
    qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Yes)->click();
  });
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));
  EXPECT_TRUE(answer.Answered());
  EXPECT_TRUE(question.contains(QStringLiteral("파일 한 개만"))) << question.toStdString();
  ASSERT_TRUE(document.IsOpen());
  EXPECT_EQ(QFileInfo(document.GetArchiveName()).fileName(), QStringLiteral("자료.tar"));
  const std::map<std::string, int64_t> listed = ListedFiles();
  EXPECT_EQ(listed, SourceFiles());
  EXPECT_EQ(Paths(listed), PeerFiles({"tar", "tzf", archive}));
  EXPECT_EQ(form.StatusText(2), QStringLiteral(" 파일 수  151"));
}

// The TAR inside a .tgz is opened from a copy in the work folder, which goes
// when the program ends. Save as offers the TAR's name beside the .tgz, and
// accepting the offer writes it there: the bytes gzip unpacks, which tar
// lists as it lists the .tgz. The window then shows that copy, a file of the
// user's own like any other.
TEST_F(MainOpenArchives, SaveAsOfTheTarInsideATgzLandsBesideTheTgz) {
  for (const char* tool : {"tar", "gzip"}) MOFRA_REQUIRE_TOOL(tool);
  MakeTree(30);
  const std::string archive = dir.file("내 자료 2026.tgz");
  ASSERT_EQ(TestKit::RunTool({"tar", "czf", archive, "-C", dir.file("src"), "문서", "빈 파일.txt", "빈 폴더"}).exitCode,
            0);
  ASSERT_NO_FATAL_FAILURE(OpenUnpackedCopyOf(archive));

  QString offeredFolder;
  QStringList offeredFiles;
  ModalAnswerer accept([&](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    offeredFolder = files->directory().absolutePath();
    offeredFiles = files->selectedFiles();
    static_cast<QDialog*>(dialog)->accept();
  });
  form.SaveAs();
  EXPECT_TRUE(accept.Answered());
  const std::string copy = dir.file("내 자료 2026.tar");
  EXPECT_EQ(offeredFolder, QString::fromStdString(dir.path()));
  EXPECT_EQ(offeredFiles, QStringList{QString::fromStdString(copy)});
  const TestKit::ToolResult unpacked = TestKit::RunTool({"gzip", "-dc", archive});
  ASSERT_EQ(unpacked.exitCode, 0);
  EXPECT_TRUE(TestKit::ReadFile(copy) == unpacked.output);
  EXPECT_EQ(PeerFiles({"tar", "tf", copy}), PeerFiles({"tar", "tzf", archive}));
  EXPECT_EQ(document.GetArchiveName(), QString::fromStdString(copy));
  EXPECT_TRUE(document.UnpackedFrom.isEmpty());
  EXPECT_EQ(ListedFiles(), SourceFiles());
}

// Splitting the open TAR of a .tgz cuts the copy in the work folder, which
// goes when the program ends: the split dialog offers a folder named after
// the TAR beside the .tgz, and OK writes the pieces there. Their data, put
// one after another, is what gzip unpacks from the .tgz.
TEST_F(MainOpenArchives, SplittingTheTarInsideATgzPutsThePiecesBesideTheTgz) {
  for (const char* tool : {"tar", "gzip"}) MOFRA_REQUIRE_TOOL(tool);
  MakeTree(30);
  std::mt19937 random(61);
  std::string video(700000, '\0');
  for (char& c : video) c = char(random());
  TestKit::WriteFile(dir.file("src/영상.mp4"), video);
  const std::string archive = dir.file("내 자료 2026.tgz");
  ASSERT_EQ(TestKit::RunTool({"tar", "czf", archive, "-C", dir.file("src"), "문서", "영상.mp4", "빈 파일.txt"}).exitCode,
            0);
  ASSERT_NO_FATAL_FAILURE(OpenUnpackedCopyOf(archive));

  QString offeredFolder;
  ModalAnswerer split([&](QWidget* dialog) {
    offeredFolder = dialog->findChild<QLineEdit*>(QStringLiteral("PathEdit"))->text();
    QLineEdit* size = dialog->findChild<QComboBox*>(QStringLiteral("SizeCombo"))->lineEdit();
    size->clear();
    QTest::keyClicks(size, QStringLiteral("300K"));
    dialog->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
  });
  form.Action_FileSplitWithCurrent->trigger();
  EXPECT_TRUE(split.Answered());
  const std::string pieces = dir.file("내 자료 2026");
  EXPECT_EQ(offeredFolder, QString::fromStdString(pieces));

  const TestKit::ToolResult unpacked = TestKit::RunTool({"gzip", "-dc", archive});
  ASSERT_EQ(unpacked.exitCode, 0);
  const std::string first = TestKit::ReadFile(pieces + "/내 자료 2026.tar.exe");
  const size_t header = size_t(GetSplitHeaderSize());
  ASSERT_GT(first.size(), header + 4);
  std::string joined = first.substr(header, first.size() - header - 4);
  for (int i = 2; std::filesystem::exists(pieces + "/내 자료 2026.tar.00" + std::to_string(i)); ++i) {
    const std::string piece = TestKit::ReadFile(pieces + "/내 자료 2026.tar.00" + std::to_string(i));
    ASSERT_GE(piece.size(), 4u);
    joined += piece.substr(0, piece.size() - 4);
  }
  EXPECT_EQ(joined.size(), unpacked.output.size());
  EXPECT_TRUE(joined == unpacked.output);
}

// Extracting the open TAR of a .tgz with the dialog's own proposal puts the
// files in a folder named after the TAR beside the .tgz, where the folder
// offered lay in the work folder and the files went when the program ended.
// They are the files tar extracts from the .tgz.
TEST_F(MainOpenArchives, ExtractingTheTarInsideATgzOffersAFolderBesideTheTgz) {
  MOFRA_REQUIRE_TOOL("tar");
  MakeTree(30);
  const std::string archive = dir.file("내 자료 2026.tgz");
  ASSERT_EQ(TestKit::RunTool({"tar", "czf", archive, "-C", dir.file("src"), "문서", "빈 파일.txt"}).exitCode, 0);
  ASSERT_NO_FATAL_FAILURE(OpenUnpackedCopyOf(archive));

  QString offered;
  ModalScript answers({[&](QWidget* dialog) {
    offered = Child<QLineEdit>(dialog, QStringLiteral("PathEdit"))->text();
    Click(dialog, QStringLiteral("OKButton"));
  }});
  form.Action_Extract->trigger();
  EXPECT_EQ(answers.Answered(), 1);
  const std::string extracted = dir.file("내 자료 2026");
  EXPECT_EQ(offered, QString::fromStdString(extracted));
  std::filesystem::create_directories(dir.file("by tar"));
  ASSERT_EQ(TestKit::RunTool({"tar", "xzf", archive, "-C", dir.file("by tar")}).exitCode, 0);
  EXPECT_EQ(TestKit::RunTool({"diff", "-r", dir.file("by tar"), extracted}).exitCode, 0);
}

// A self-extractor made from the ZIP opened out of a .zip.gz is offered
// beside the .gz and written there, where it was offered in the work folder
// and went when the program ended. unzip reads it as the ZIP gzip unpacks.
TEST_F(MainOpenArchives, ASelfExtractorOfTheZipInsideAGzipLandsBesideTheGzip) {
  for (const char* tool : {"zip", "unzip", "gzip"}) MOFRA_REQUIRE_TOOL(tool);
  MakeTree(30);
  const std::string zip = dir.file("자료 모음.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", zip, "문서", "빈 파일.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"gzip", zip}).exitCode, 0);
  const std::string archive = zip + ".gz";
  ASSERT_NO_FATAL_FAILURE(OpenUnpackedCopyOf(archive));

  InstallQueryDialogs();
  QStringList offered;
  ModalAnswerer accept([&](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    offered = files->selectedFiles();
    static_cast<QDialog*>(dialog)->accept();
  });
  form.Action_Exe->trigger();
  EXPECT_TRUE(accept.Answered());
  const std::string made = dir.file("자료 모음.exe");
  EXPECT_EQ(offered, QStringList{QString::fromStdString(made)});
  EXPECT_EQ(TestKit::RunTool({"unzip", "-tq", made}).exitCode, 0);
  const std::string unpacked = dir.file("unpacked.zip");
  TestKit::WriteFile(unpacked, TestKit::RunTool({"gzip", "-dc", archive}).output);
  EXPECT_EQ(PeerFiles({"unzip", "-Z1", made}), PeerFiles({"unzip", "-Z1", unpacked}));
}

// gzip over a plain text: answering Yes to open the file inside says that it
// is no archive the program reads, and the .gz stays open with its one file,
// as answering No leaves it.
TEST_F(MainOpenArchives, ATextInsideAGzipSaysItIsNoArchiveAndTheGzipStaysOpen) {
  MOFRA_REQUIRE_TOOL("gzip");
  std::string text;
  for (int line = 0; line < 400; ++line) text += "회의 메모 " + std::to_string(line) + " 줄\n";
  TestKit::WriteFile(dir.file("회의 메모.txt"), text);
  ASSERT_EQ(TestKit::RunTool({"gzip", "-k", dir.file("회의 메모.txt")}).exitCode, 0);
  const QString archive = QString::fromStdString(dir.file("회의 메모.txt.gz"));

  RecordingNotifier notifier;
  notifier.Answers = {true};
  ASSERT_TRUE(form.OpenArchive(archive));
  ASSERT_EQ(notifier.Questions.size(), 1);
  EXPECT_TRUE(notifier.Questions.first().contains(QStringLiteral("파일 한 개만"))) << notifier.Questions.first().toStdString();
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("지원하지 않는 포맷이거나 손상된 파일입니다.")});
  ASSERT_TRUE(document.IsOpen());
  EXPECT_EQ(document.GetArchiveName(), archive);
  ASSERT_EQ(document.FileList.Count(), 1);
  EXPECT_EQ(document.FileList.Items(0)->FullName, QStringLiteral("회의 메모.txt"));
  EXPECT_EQ(form.CurrentPane(), form.Panel_Archive);
}

// Selected files go alone: their folder stays, even when it is left empty,
// and a file of the same name in another folder stays, also when the one
// deleted lies in the root; a name holding mask characters names itself. A
// selected folder goes with everything below it. unzip judges the archive
// after each step.
TEST_F(MainOpenArchives, DeleteTakesTheSelectedFilesAloneAndASelectedFolderWhole) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  MakeTree(150);
  TestKit::WriteFile(dir.file("src/위/small.txt"), "small\n");
  TestKit::WriteFile(dir.file("src/lib/위/small.txt"), "another small\n");
  TestKit::WriteFile(dir.file("src/small.txt"), "small in the root\n");
  TestKit::WriteFile(dir.file("src/위/a[1].txt"), "brackets\n");
  TestKit::WriteFile(dir.file("src/위/a1.txt"), "no brackets\n");
  for (const char* folder : {"d[1]", "d1", "d?", "dx"})
    TestKit::WriteFile(dir.file(std::string("src/") + folder + "/x.txt"), folder);
  const std::string archive = dir.file("자료.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", archive, "."}, dir.file("src")).exitCode, 0);
  const auto peerNames = [&] {
    const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", archive});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    const TestKit::ToolResult list = TestKit::RunTool({"unzip", "-Z1", archive});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    std::set<std::string> names;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);) names.insert(line);
    return names;
  };
  const auto deleteRows = [&](const QString& folder, const QStringList& captions) {
    SelectRowsIn(folder, captions);
    form.DeleteFiles();
    ASSERT_TRUE(document.IsOpen());
  };
  std::set<std::string> expected = peerNames();
  ASSERT_TRUE(expected.count("위/") && expected.count("빈 폴더/") && expected.count("문서/0번 폴더/"));
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));

  deleteRows(QStringLiteral("위\\"), {QStringLiteral("small.txt")});
  expected.erase("위/small.txt");
  EXPECT_EQ(peerNames(), expected);
  deleteRows(QString(), {QStringLiteral("small.txt")});
  expected.erase("small.txt");
  EXPECT_EQ(peerNames(), expected);
  deleteRows(QStringLiteral("위\\"), {QStringLiteral("a[1].txt")});
  expected.erase("위/a[1].txt");
  EXPECT_EQ(peerNames(), expected);
  // Mask characters in a folder's name stand for themselves too.
  deleteRows(QStringLiteral("d[1]\\"), {QStringLiteral("x.txt")});
  expected.erase("d[1]/x.txt");
  EXPECT_EQ(peerNames(), expected);
  deleteRows(QString(), {QStringLiteral("d?")});
  expected.erase("d?/");
  expected.erase("d?/x.txt");
  EXPECT_EQ(peerNames(), expected);

  // Every file of a folder: the folder is left empty and stays.
  std::vector<std::string> folderFiles;
  QStringList captions;
  for (const std::string& name : expected)
    if (name.rfind("문서/3번 폴더/", 0) == 0 && name.back() != '/') {
      folderFiles.push_back(name);
      captions << QString::fromStdString(name.substr(name.rfind('/') + 1));
    }
  ASSERT_FALSE(folderFiles.empty());
  deleteRows(QStringLiteral("문서\\3번 폴더\\"), captions);
  for (const std::string& name : folderFiles) expected.erase(name);
  EXPECT_EQ(peerNames(), expected);

  deleteRows(QString(), {QStringLiteral("문서")});
  std::erase_if(expected, [](const std::string& name) { return name.rfind("문서/", 0) == 0; });
  EXPECT_EQ(peerNames(), expected);
  EXPECT_EQ(expected, (std::set<std::string>{"위/", "위/a1.txt", "lib/", "lib/위/", "lib/위/small.txt",
                                             "빈 파일.txt", "빈 폴더/", "d[1]/", "d1/", "d1/x.txt", "dx/",
                                             "dx/x.txt"}));
}

// A TAR is extracted by name: the selected files come out alone, also a
// file in the root whose name a subfolder's file shares, and a name holding
// mask characters names itself, not "a1.txt" beside it; a selected folder
// of such a name comes out whole, and "괄호1" beside it stays.
TEST_F(MainOpenArchives, ExtractingSelectedFilesOfATarTakesThoseFilesAlone) {
  MOFRA_REQUIRE_TOOL("tar");
  MakeTree(150);
  TestKit::WriteFile(dir.file("src/small.txt"), "small in the root\n");
  TestKit::WriteFile(dir.file("src/위/small.txt"), "small\n");
  TestKit::WriteFile(dir.file("src/위/a[1].txt"), "brackets\n");
  TestKit::WriteFile(dir.file("src/위/a1.txt"), "no brackets\n");
  TestKit::WriteFile(dir.file("src/위/a*.txt"), "star\n");
  TestKit::WriteFile(dir.file("src/괄호[1]/x.txt"), "x\n");
  TestKit::WriteFile(dir.file("src/괄호[1]/속/y.txt"), "y\n");
  TestKit::WriteFile(dir.file("src/괄호1/z.txt"), "z\n");
  const std::string archive = dir.file("자료.tar");
  ASSERT_EQ(TestKit::RunTool({"tar", "cf", archive, "-C", dir.file("src"), "문서", "위", "괄호[1]", "괄호1", "small.txt",
                              "빈 파일.txt"})
                .exitCode,
            0);
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));
  ASSERT_TRUE(document.IsOpen());

  const auto extractRows = [&](const QString& folder, const QStringList& captions, const std::string& dest) {
    SelectRowsIn(folder, captions);
    form.Extract(QString::fromStdString(dir.file(dest)) + u'/', QString(), 0, 1);
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file(dest)))
      if (entry.is_regular_file()) {
        const std::string path = entry.path().lexically_relative(dir.file(dest)).string();
        EXPECT_EQ(TestKit::ReadFile(entry.path().string()), TestKit::ReadFile(dir.file("src/" + path))) << path;
        written.insert(path);
      }
    return written;
  };
  EXPECT_EQ(extractRows(QString(), {QStringLiteral("small.txt")}, "root"), std::set<std::string>{"small.txt"});
  EXPECT_EQ(extractRows(QStringLiteral("위\\"), {QStringLiteral("a[1].txt")}, "brackets"),
            std::set<std::string>{"위/a[1].txt"});
  EXPECT_EQ(extractRows(QStringLiteral("위\\"), {QStringLiteral("a*.txt"), QStringLiteral("small.txt")}, "star"),
            (std::set<std::string>{"위/a*.txt", "위/small.txt"}));
  EXPECT_EQ(extractRows(QString(), {QStringLiteral("괄호[1]")}, "folder"),
            (std::set<std::string>{"괄호[1]/x.txt", "괄호[1]/속/y.txt"}));
}

// Archives made by tar, jlha and arj holding "A.txt" beside "a.txt" and
// "Docs" beside "docs" (formats extracted by name): a selected file comes
// out alone, not the one of the other letter case; the Folder page shows
// Docs and docs as one folder row, which comes out with everything it
// shows, each file under its own folder, byte for byte.
TEST_F(MainOpenArchives, ExtractingASelectedFileLeavesTheOtherLetterCaseAndAFolderRowTakesAllItShows) {
  const std::vector<std::pair<std::string, std::string>> sources = {{"A.txt", "upper A\n"},
                                                                    {"a.txt", "lower a\n"},
                                                                    {"Docs/x.txt", "Docs x\n"},
                                                                    {"Docs/sub/y.txt", "Docs y\n"},
                                                                    {"docs/x.txt", "docs x\n"}};
  for (const auto& [name, body] : sources) TestKit::WriteFile(dir.file("src/" + name), body);
  const std::vector<std::vector<std::string>> makers = {{"tar", "cf", "../cased.tar"},
                                                        {"jlha", "a", "../cased.lzh"},
                                                        {"arj", "a", "-r", "../cased.arj"}};
  for (std::vector<std::string> maker : makers) {
    if (!TestKit::HaveTool(maker[0])) continue;
    const std::string archive = dir.file(maker.back().substr(3));
    SCOPED_TRACE(archive);
    for (const auto& source : sources) maker.push_back(source.first);
    ASSERT_EQ(TestKit::RunTool(maker, dir.file("src")).exitCode, 0);
    ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));

    SelectRowsIn(QString(), {QStringLiteral("A.txt")});
    form.Extract(QString::fromStdString(archive + "-file") + u'/', QString(), 0, 1);
    EXPECT_EQ(FilesBelow(archive + "-file"), (std::map<std::string, std::string>{{"A.txt", "upper A\n"}}));
    SelectRowsIn(QString(), {QStringLiteral("Docs")});
    form.Extract(QString::fromStdString(archive + "-folder") + u'/', QString(), 0, 1);
    EXPECT_EQ(FilesBelow(archive + "-folder"),
              (std::map<std::string, std::string>{
                  {"Docs/x.txt", "Docs x\n"}, {"Docs/sub/y.txt", "Docs y\n"}, {"docs/x.txt", "docs x\n"}}));
  }
}

// A text holding several files that uuencode wrote one after another, with
// notes between them: the window lists every file in the text's order; a
// selected file comes out alone, and extracting everything gives every file
// byte for byte, where only the first one was shown and came out.
TEST_F(MainOpenArchives, EveryFileOfAUuencodedTextShowsAndASelectedOneComesOutAlone) {
  MOFRA_REQUIRE_TOOL("uuencode");
  const std::vector<std::pair<std::string, std::string>> sources = {
      {"첫째.txt", "first file\n"}, {"둘째 파일.bin", std::string(4000, '\x7f') + "second"}, {"셋째", ""}};
  std::string text = "Files for you:\n\n";
  for (const auto& [name, body] : sources) {
    TestKit::WriteFile(dir.file("src/" + name), body);
    text += TestKit::RunTool({"uuencode", name, name}, dir.file("src")).output + "-- cut here --\n";
  }
  const std::string archive = dir.file("files.uue");
  TestKit::WriteFile(archive, text);
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));
  form.SelectTab(TMain_Form::vkAll);
  QStringList shown = ListNames();
  shown.sort();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("둘째 파일.bin"), QStringLiteral("셋째"), QStringLiteral("첫째.txt")}));

  SelectRowsIn(QString(), {QStringLiteral("둘째 파일.bin")});
  form.Extract(QString::fromStdString(dir.file("one")) + u'/', QString(), 0, 1);
  EXPECT_EQ(FilesBelow(dir.file("one")), (std::map<std::string, std::string>{sources[1]}));
  SelectRowsIn(QString(), {});
  ExtractEverythingInto(dir.file("every"));
  EXPECT_EQ(FilesBelow(dir.file("every")), (std::map<std::string, std::string>(sources.begin(), sources.end())));
}

// zip -r over a tree whose root and a folder hold files of the same name.
// While that folder is shown and nothing is selected, Ctrl+E and the
// destination menu's "- 전체 풀기 -" each give the archive's whole tree, as
// unzip gives it: no file of the folder lands in the root.
TEST_F(MainOpenArchives, ExtractingEverythingWhileAFolderIsShownGivesTheWholeTree) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  MakeTree(40);
  TestKit::WriteFile(dir.file("src/a.txt"), "the root's a\n");
  TestKit::WriteFile(dir.file("src/문서/a.txt"), "문서's a\n");
  TestKit::WriteFile(dir.file("src/문서/b.txt"), "문서's b\n");
  const std::string archive = dir.file("자료.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", archive, "."}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"unzip", "-q", archive, "-d", dir.file("peer")}).exitCode, 0);
  const std::map<std::string, std::string> whole = FilesBelow(dir.file("peer"));
  ASSERT_EQ(whole.at("a.txt"), "the root's a\n");
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));
  SelectRowsIn(QStringLiteral("문서\\"), {});

  ModalScript answers({[&](QWidget* dialog) {
    QLineEdit* path = Child<QLineEdit>(dialog, QStringLiteral("PathEdit"));
    path->clear();
    QTest::keyClicks(path, QString::fromStdString(dir.file("ctrl-e")));
    Click(dialog, QStringLiteral("OKButton"));
  }});
  form.Action_Extract->trigger();  // Ctrl+E
  EXPECT_EQ(answers.Answered(), 1);
  EXPECT_EQ(FilesBelow(dir.file("ctrl-e")), whole);

  form.PopupMenu_ExtractPopup();
  QAction* everything = form.PopupMenu_Extract->actions().at(1);
  ASSERT_EQ(everything->text(), QString::fromStdString(dir.file("자료")));
  everything->trigger();
  EXPECT_EQ(FilesBelow(dir.file("자료")), whole);
}

// A new archive made while a ZIP is open with one of its folders shown
// holds the chosen file in its own root, as unzip lists it.
TEST_F(MainOpenArchives, NewArchiveWhileAFolderIsShownHoldsItsFileAtItsRoot) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  // The new archive is shown in the program's one main window.
  InitializeMFClasses();
  struct TClosesMainForm {
    ~TClosesMainForm() { CloseMainForm(); }
  } closeWindow;
  TestKit::WriteFile(dir.file("src/docs/x.txt"), "x\n");
  TestKit::WriteFile(dir.file("new/n2.txt"), "new file\n");
  const std::string open = dir.file("o.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", open, "docs"}, dir.file("src")).exitCode, 0);
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(open)));
  SelectRowsIn(QStringLiteral("docs\\"), {});

  ModalScript answers({[&](QWidget* dialog) {
                         auto* picker = dynamic_cast<TFileAdd_Form*>(dialog);
                         picker->FileList->Show(QString::fromStdString(dir.file("new")));
                         for (int row = 0; row < picker->FileList->Files.Count(); ++row)
                           if (picker->FileList->Files.Items(row)->Name == QLatin1String("n2.txt"))
                             picker->ListView->selectionModel()->select(
                                 picker->ListView->model()->index(row, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
                         picker->UpdateButtons();
                         Click(dialog, QStringLiteral("Button_OK"));
                       },
                       [&](QWidget* dialog) {
                         auto* save = dynamic_cast<TMFSaveDialog*>(dialog);
                         save->FileNameEdit()->setText(QStringLiteral("n2.zip"));
                         save->accept();
                       }});
  form.Action_New->trigger();
  EXPECT_EQ(answers.Answered(), 2);
  const TestKit::ToolResult list = TestKit::RunTool({"unzip", "-Z1", dir.file("new/n2.zip")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output, "n2.txt\n");
}

// 새로압축 from the Explorer pane compresses the files the user sees selected.
// A fresh listing has the ".." row selected (drawn without the dark box);
// Shift+click on the last file and select-all take it in too, yet the
// parent folder it stands for is neither compressed nor, with "휴지통으로",
// moved to the trash.
TEST_F(MainOpenArchives, NewArchiveFromTheExplorerPaneTakesTheSelectedFilesAloneNotTheParentRow) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  InitializeMFClasses();
  struct TClosesMainForm {
    ~TClosesMainForm() { CloseMainForm(); }
  } closeWindow;
  WidgetTestSkin::UserDataGuard trash;
  QTreeView* pane = form.ListView_Explorer;
  const auto selectFiles = [&](int run) {
    if (run == 0) {
      // Shift+click on the last file of a fresh listing.
      const QRect last = pane->visualRect(pane->model()->index(pane->model()->rowCount() - 1, 0));
      QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::ShiftModifier, last.center());
    } else {
      form.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
      pane->setFocus();
      QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
    }
  };

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "shift+click" : "select all");
    const std::string parent = dir.file("run" + std::to_string(run) + "/parent");
    for (const char* name : {"f1.txt", "f2.txt", "f3.txt"})
      TestKit::WriteFile(parent + "/shown/" + name, std::string("data of ") + name);
    TestKit::WriteFile(parent + "/private.txt", "never selected");
    TestKit::WriteFile(parent + "/other_folder/n.txt", "never selected");
    ShowExplorerFolder(parent + "/shown");
    ASSERT_EQ(pane->model()->index(0, 0).data().toString(), QStringLiteral(".."));
    ASSERT_EQ(pane->selectionModel()->selectedRows().size(), 1);
    selectFiles(run);
    ASSERT_EQ(pane->selectionModel()->selectedRows().size(), 4);

    const std::string archive = dir.file("run" + std::to_string(run) + "/k.zip");
    ModalScript answers({[&](QWidget* dialog) {
      auto* save = dynamic_cast<TMFSaveDialog*>(dialog);
      save->AfterCombo->setCurrentIndex(1);  // 휴지통으로
      emit save->AfterCombo->activated(1);
      save->FileNameEdit()->setText(QString::fromStdString(archive));
      save->accept();
    }});
    form.Action_New->trigger();
    ASSERT_EQ(answers.Answered(), 1);
    const TestKit::ToolResult list = TestKit::RunTool({"unzip", "-Z1", archive});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(list.output, "f1.txt\nf2.txt\nf3.txt\n");
    EXPECT_EQ(TestKit::ReadFile(parent + "/private.txt"), "never selected");
    EXPECT_EQ(TestKit::ReadFile(parent + "/other_folder/n.txt"), "never selected");
    EXPECT_FALSE(std::filesystem::exists(parent + "/shown/f1.txt"));
    document.Close(crPlain);
  }
}

// 파일추가 with "휴지통으로" into a folder of the open archive: the picked
// folder goes to the trash once the archive holds every file of it, as unzip
// shows; when the user keeps an entry rather than have a file take its
// place, or leaves the files as they are, nothing leaves the disk. Nor does
// it when a file was rewritten with other bytes of the same size within the
// two seconds an entry's date tells apart: the add passes it over as the
// file the entry holds, and the archive keeps the old text. Adding the
// folder that holds the archive moves all of it but the archive.
TEST_F(MainOpenArchives, AddingWithTheTrashChoiceMovesOnlyFilesTheArchiveNowHolds) {
  for (const char* tool : {"zip", "unzip"}) MOFRA_REQUIRE_TOOL(tool);
  InitializeMFClasses();
  struct TClosesMainForm {
    ~TClosesMainForm() {
      CloseMainForm();
      ExchangeQueryProc = nullptr;
    }
  } closeWindow;
  WidgetTestSkin::UserDataGuard trash;
  const struct {
    const char* name;
    const char* newA;  // the text of 묶음/a.txt to add, dated as the one the archive holds
    int32_t answer;    // to the question about 문서/묶음/a.txt, which the archive holds already
    int after;         // 0 그냥 냅두기, 1 휴지통으로
    bool recycled;
    const char* storedA;
  } cases[] = {{"replaced", "the new a, longer\n", mrYes, 1, true, "the new a, longer\n"},
               {"kept", "the new a, longer\n", mrNo, 1, false, "old a\n"},
               {"left", "the new a, longer\n", mrYes, 0, false, "the new a, longer\n"},
               {"same size", "new a\n", mrYes, 1, false, "old a\n"}};
  // 파일추가 of the folder Name of Folder, with the after-compress choice After.
  const auto addFolder = [](TMain_Form* shown, const std::string& Folder, const QString& Name, int After) {
    ModalScript answers({[&](QWidget* dialog) {
      auto* picker = dynamic_cast<TFileAdd_Form*>(dialog);
      picker->FileList->Show(QString::fromStdString(Folder));
      for (int row = 0; row < picker->FileList->Files.Count(); ++row)
        if (picker->FileList->Files.Items(row)->Name == Name)
          picker->ListView->selectionModel()->select(picker->ListView->model()->index(row, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
      picker->ComboBox_Delete->setCurrentIndex(After);
      picker->UpdateButtons();
      Click(dialog, QStringLiteral("Button_OK"));
    }});
    shown->Action_AddFile->trigger();
    ASSERT_EQ(answers.Answered(), 1);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = dir.file(c.name);
    WriteDated(root + "/src/문서/묶음/a.txt", "old a\n");
    const std::string archive = root + "/k.zip";
    ASSERT_EQ(TestKit::RunTool({"zip", "-qr", archive, "문서"}, root + "/src").exitCode, 0);
    WriteDated(root + "/new/묶음/a.txt", c.newA);
    TestKit::WriteFile(root + "/new/묶음/속/b c.txt", "b\n");
    TestKit::WriteFile(root + "/new/묶음/빈 파일", "");
    std::filesystem::create_directories(root + "/new/묶음/빈 폴더");
    ExchangeQueryProc = [&c](const QString&, const QString&, const TSystemImageList*, int64_t, TDateTime, int64_t,
                             TDateTime) { return c.answer; };
    OpenMainForm(QString::fromStdString(archive));
    TMain_Form* shown = MainFormInstance();
    ASSERT_NE(shown, nullptr);
    shown->SelectTab(TMain_Form::vkFolder);
    ASSERT_TRUE(ShowArchiveFolder(shown->TreeView_Folder, QStringLiteral("문서\\")));
    addFolder(shown, root + "/new", QStringLiteral("묶음"), c.after);
    const TestKit::ToolResult list = TestKit::RunTool({"unzip", "-Z1", archive});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("문서/묶음/속/b c.txt\n"), std::string::npos) << list.output;
    const TestKit::ToolResult a = TestKit::RunTool({"unzip", "-p", archive, "문서/묶음/a.txt"});
    EXPECT_EQ(a.output, c.storedA);
    EXPECT_EQ(std::filesystem::exists(root + "/new/묶음"), !c.recycled);
    if (!c.recycled) {
      EXPECT_EQ(TestKit::ReadFile(root + "/new/묶음/a.txt"), c.newA);
    }
    CloseMainForm();
  }

  // The folder that holds the open archive: the add leaves the archive out,
  // and the trash takes every other file of the folder while it stays.
  const std::string root = dir.file("own folder");
  TestKit::WriteFile(root + "/old.txt", "old\n");
  TestKit::WriteFile(root + "/작업/a b.txt", "a\n");
  TestKit::WriteFile(root + "/작업/속/c.txt", "c\n");
  const std::string archive = root + "/작업/k.zip";
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", archive, "old.txt"}, root).exitCode, 0);
  OpenMainForm(QString::fromStdString(archive));
  ASSERT_NE(MainFormInstance(), nullptr);
  addFolder(MainFormInstance(), root, QStringLiteral("작업"), 1);
  const TestKit::ToolResult list = TestKit::RunTool({"unzip", "-Z1", archive});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output, "old.txt\n작업/a b.txt\n작업/속/c.txt\n");
  EXPECT_TRUE(std::filesystem::exists(archive));
  EXPECT_FALSE(std::filesystem::exists(root + "/작업/a b.txt"));
  EXPECT_FALSE(std::filesystem::exists(root + "/작업/속"));
  EXPECT_EQ(TestKit::ReadFile(root + "/old.txt"), "old\n");
}

// The trash after an add judges each file by its bytes as well, against the
// CRC-32 a ZIP entry keeps or the CRC-16 of an LHA one: a file the archive
// holds goes, one rewritten with as many other bytes within the same two
// seconds stays.
TEST_F(MainOpenArchives, TheTrashAfterAnAddTakesOnlyFilesWhoseBytesTheArchiveHolds) {
  for (const char* tool : {"zip", "jlha"}) MOFRA_REQUIRE_TOOL(tool);
  WidgetTestSkin::UserDataGuard trash;
  const std::string big(300000, 'x');
  const struct {
    const char* name;
    std::vector<std::string> pack;  // the peer's command before the archive's name
    const char* archive;
  } peers[] = {{"zip", {"zip", "-qr"}, "k.zip"}, {"jlha", {"jlha", "a"}, "k.lzh"}};
  for (const auto& peer : peers) {
    for (const bool sameBytes : {true, false}) {
      SCOPED_TRACE(std::string(peer.name) + (sameBytes ? " same bytes" : " other bytes"));
      const std::string root = dir.file(std::string(peer.name) + (sameBytes ? "/same" : "/other"));
      WriteDated(root + "/src/pack/a.txt", "old a\n");
      WriteDated(root + "/src/pack/big.bin", big);
      std::vector<std::string> command = peer.pack;
      command.push_back(root + "/" + peer.archive);
      command.push_back("pack");
      ASSERT_EQ(TestKit::RunTool(command, root + "/src").exitCode, 0);
      WriteDated(root + "/new/pack/a.txt", sameBytes ? "old a\n" : "new a\n");
      WriteDated(root + "/new/pack/big.bin", big);
      const TSourceMove move;
      move.RecycleAddedTo(QString::fromStdString(root + "/" + peer.archive),
                          {QString::fromStdString(root + "/new/pack")}, QString());
      EXPECT_EQ(std::filesystem::exists(root + "/new/pack"), !sameBytes);
    }
  }
}

// Opens the pipe for writing, again and again, once Patience has passed and
// until it is destroyed: a reader the program left waiting in open() then
// comes back, so a test that would hang fails instead.
class TPipeRescuer {
 public:
  TPipeRescuer(std::string Pipe, std::chrono::milliseconds Patience)
      : thread_([this, Pipe, Patience] {
          const auto start = std::chrono::steady_clock::now();
          while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() - start < Patience) continue;
            const int fd = ::open(Pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
              ++rescues_;
              ::close(fd);
            }
          }
        }) {}
  ~TPipeRescuer() {
    done_ = true;
    thread_.join();
  }
  int Rescues() const { return rescues_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> rescues_{0};
  std::thread thread_;
};

// A named pipe in the Explorer pane, with or without an archive's name:
// a double click, Enter or a drop on the window never opens it to see
// whether it is an archive (that open would wait for a writer), and the
// pipe's type name does not become that of every ".zip".
TEST_F(MainOpenArchives, ANamedPipeIsNeverOpenedToSeeWhetherItIsAnArchive) {
  MOFRA_REQUIRE_TOOL("zip");
  const std::string folder = dir.file("pipes");
  TestKit::WriteFile(folder + "/x.txt", "x\n");
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", folder + "/b.zip", "x.txt"}, folder).exitCode, 0);
  for (const char* name : {"a-pipe.zip", "plainpipe"}) ASSERT_EQ(::mkfifo((folder + "/" + name).c_str(), 0600), 0);
  FreeShellCaches();
  ShowExplorerFolder(folder);
  QTreeView* pane = form.ListView_Explorer;
  const auto rowOf = [&](const QString& name) {
    for (int row = 0; row < pane->model()->rowCount(); ++row)
      if (pane->model()->index(row, 0).data().toString() == name) return row;
    return -1;
  };
  const auto typeOf = [&](const QString& name) { return pane->model()->index(rowOf(name), 2).data().toString(); };
  // The pipe's row is drawn first, and the archive's type is its own.
  EXPECT_LT(rowOf(QStringLiteral("a-pipe.zip")), rowOf(QStringLiteral("b.zip")));
  EXPECT_NE(typeOf(QStringLiteral("a-pipe.zip")), typeOf(QStringLiteral("b.zip")));
  EXPECT_EQ(typeOf(QStringLiteral("b.zip")), GetFileTypeName(QString::fromStdString(folder + "/b.zip"), true, true));

  for (const char* name : {"a-pipe.zip", "plainpipe"}) {
    SCOPED_TRACE(name);
    const std::string pipe = folder + "/" + name;
    TPipeRescuer rescuer(pipe, std::chrono::seconds(3));
    const QModelIndex row = pane->model()->index(rowOf(QString::fromUtf8(name)), 0);
    pane->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, pane->visualRect(row).center());
    QTest::keyClick(pane, Qt::Key_Return);
    {
      // Dropped on the window it is no archive to open: compressing it is
      // offered, and declined here.
      ModalAnswerer decline([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
      form.FilesDropped({QString::fromStdString(pipe)});
      EXPECT_TRUE(decline.Answered());
    }
    EXPECT_EQ(rescuer.Rescues(), 0);
    EXPECT_FALSE(document.IsOpen());
    EXPECT_EQ(form.ExplorerList->CurrentPath, QString::fromStdString(folder + "/"));
  }
}

// Another program puts a named pipe in the place of the open archive. The
// window, enabling its commands for the archive it shows (after a command,
// or as a row is selected), never opens the pipe to see what it is, which
// would hold it until something writes to the pipe: the commands that need
// the archive are disabled at once.
TEST_F(MainOpenArchives, AnOpenArchiveThatAnotherProgramTurnsIntoANamedPipeIsNeverOpened) {
  MOFRA_REQUIRE_TOOL("zip");
  MakeTree(40);
  const std::string archive = dir.file("자료.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", archive, "."}, dir.file("src")).exitCode, 0);
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));
  ASSERT_TRUE(form.Action_Extract->isEnabled());
  std::filesystem::remove(archive);
  ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0);
  TPipeRescuer rescuer(archive, std::chrono::seconds(3));
  form.UpdateActions();
  SelectRowsIn(QString(), {QStringLiteral("빈 파일.txt")});
  form.UpdateSelectionActions();
  EXPECT_EQ(rescuer.Rescues(), 0);
  for (const QAction* action : {form.Action_Extract, form.Action_Test, form.Action_AddFile, form.Action_DeleteFile})
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
}

// 압축열기 (Ctrl+O) asks with the open-archive dialog, whose pane previews
// the archive the user points at; the archive chosen there opens.
TEST_F(MainOpenArchives, OpenAsksWithTheDialogThatPreviewsTheArchive) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir.file("src/문서.txt"), "text\n");
  const QString archive = QString::fromStdString(dir.file("자료.zip"));
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", archive.toStdString(), "문서.txt"}, dir.file("src")).exitCode, 0);
  QString previewed;
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* open = dynamic_cast<TMFOpenDialog*>(dialog);
    ASSERT_NE(open, nullptr) << dialog->metaObject()->className();
    open->setDirectory(QString::fromStdString(dir.path()));
    open->selectFile(archive);
    // The user points at the archive; the preview follows once it rests.
    emit open->currentChanged(archive);
    EXPECT_TRUE(QTest::qWaitFor([&] { return open->LastPreviewName == archive; }, 10000));
    previewed = open->LastPreviewName;
    // The folder is read in the background and may clear the pick when it is
    // done; the name typed in the name field, as a user types it, stays.
    auto* nameEdit = open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameEdit, nullptr);
    nameEdit->setText(QFileInfo(archive).fileName());
    static_cast<QDialog*>(open)->accept();
  });
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(previewed, archive);
  EXPECT_EQ(document.GetArchiveName(), archive);
}

// gzip over a ZIP: the ZIP is opened unpacked into the work folder, a copy
// that goes when the program ends. Nothing offers to change it: delete, add
// and the comments are off, and files dropped on the window ask to be
// compressed anew. The same ZIP opened as it is offers them.
TEST_F(MainOpenArchives, AZipInsideAGzipIsNotChangedFromTheWindow) {
  for (const char* tool : {"zip", "gzip"}) MOFRA_REQUIRE_TOOL(tool);
  TestKit::WriteFile(dir.file("src/a.txt"), "a\n");
  TestKit::WriteFile(dir.file("src/b.txt"), "b\n");
  TestKit::WriteFile(dir.file("dropped.txt"), "dropped\n");
  const std::string zip = dir.file("a.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", zip, "a.txt", "b.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(TestKit::RunTool({"gzip", "-k", zip}).exitCode, 0);
  const QList<QAction*> changes = {form.Action_DeleteFile, form.Action_AddFile, form.Action_SelFileComment,
                                   form.Action_EditComment};

  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(zip)));
  SelectRowsIn(QString(), {QStringLiteral("b.txt")});
  form.UpdateSelectionActions();
  for (QAction* action : changes) EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();

  ASSERT_NO_FATAL_FAILURE(OpenUnpackedCopyOf(zip + ".gz"));
  SelectRowsIn(QString(), {QStringLiteral("b.txt")});
  form.UpdateSelectionActions();
  for (QAction* action : changes) EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();

  QString question;
  {
    ModalAnswerer no([&](QWidget* dialog) {
      question = MessageBoxText(dialog);
      qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::No)->click();
    });
    form.FilesDropped({QString::fromStdString(dir.file("dropped.txt"))});
  }
  EXPECT_TRUE(question.contains(QStringLiteral("파일 추가를 지원하지 않습니다"))) << question.toStdString();
  EXPECT_TRUE(document.IsOpen());
  EXPECT_EQ(document.FileList.Count(), 2);
}

// zip -r over a user's tree of hundreds of files with Korean names: the
// all-entries page lists every file unzip lists, with its size; the folder
// page shows the two top folders and the loose file, walks into a folder of
// a folder and lists exactly its files, sorts them by name both ways and
// lists them again after going up and back.
TEST_F(MainOpenArchives, ZipShowsEveryFileOnBothPagesAndSortsAFolderBothWays) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  MakeTree(700);
  const std::string archive = dir.file("자료.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", archive, "문서", "빈 파일.txt", "빈 폴더"}, dir.file("src")).exitCode, 0);

  OpenAndCompareWithPeer(archive, {"unzip", "-Z1", archive});
  ASSERT_FALSE(HasFatalFailure());

  form.SelectTab(TMain_Form::vkFolder);
  EXPECT_EQ(ListNames(), (QStringList{QStringLiteral("문서"), QStringLiteral("빈 폴더"), QStringLiteral("빈 파일.txt")}));
  EnterFolder(QStringLiteral("문서"));
  ASSERT_EQ(ListNames().size(), 8);  // ".." and seven folders
  EnterFolder(QStringLiteral("3번 폴더"));
  QStringList expected;
  for (int i = 3; i < 700; i += 7) expected << QStringLiteral("파일 %1.txt").arg(i);
  QStringList shown = ListNames();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.takeFirst(), QStringLiteral(".."));
  EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()), QSet<QString>(expected.begin(), expected.end()));
  EXPECT_EQ(shown.size(), expected.size());

  // Names sort as the views compare them: by number-blind text, "파일 10"
  // before "파일 3"; the second click reverses the order.
  std::sort(expected.begin(), expected.end(),
            [](const QString& a, const QString& b) { return CompareFolderText(a, b) < 0; });
  ClickNameHeader();
  EXPECT_EQ(ListNames().mid(1), expected);
  ClickNameHeader();
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(ListNames().mid(1), expected);

  EnterFolder(QStringLiteral(".."));
  EXPECT_EQ(ListNames().size(), 8);
  EnterFolder(QStringLiteral("3번 폴더"));
  EXPECT_EQ(ListNames().mid(1), expected);
}

// A folder nested fifty levels deep, walked into from the list as a user
// does, shows in the folder tree at every level: the tree scrolls sideways so
// that the folder's button and whole name are inside the pane, where before
// the column stayed as wide as the pane and deep names could not be seen at
// all. Going back to the archive's node scrolls the tree back to its start.
TEST_F(MainOpenArchives, AFolderFiftyLevelsDeepShowsInTheFolderTreeAtEveryLevel) {
  MOFRA_REQUIRE_TOOL("zip");
  constexpr int kLevels = 50;
  std::string folder = "src";
  for (int level = 0; level < kLevels; ++level) {
    folder += "/단계 " + std::to_string(level);
    TestKit::WriteFile(dir.file(folder + "/파일 " + std::to_string(level) + ".txt"), "내용\n");
  }
  const std::string archive = dir.file("깊은 폴더.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", archive, "단계 0"}, dir.file("src")).exitCode, 0);
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));
  form.SelectTab(TMain_Form::vkFolder);
  QTreeView* tree = form.TreeView_Folder;
  const auto shownWhole = [tree](const QModelIndex& node) {
    const QRect cell = tree->visualRect(node);
    return cell.left() - tree->indentation() >= 0 &&
           cell.left() + tree->sizeHintForIndex(node).width() <= tree->viewport()->width();
  };

  for (int level = 0; level < kLevels; ++level) {
    const QString name = QStringLiteral("단계 %1").arg(level);
    SCOPED_TRACE(name.toStdString());
    EnterFolder(name);
    const QModelIndex current = tree->currentIndex();
    ASSERT_EQ(current.data().toString(), name);
    EXPECT_TRUE(shownWhole(current)) << "node at " << tree->visualRect(current).left() << ", pane "
                                     << tree->viewport()->width() << " wide";
    EXPECT_EQ(ListNames().last(), QStringLiteral("파일 %1.txt").arg(level));
  }
  EXPECT_GT(tree->horizontalScrollBar()->value(), 0);

  tree->setCurrentIndex(tree->model()->index(0, 0));
  EXPECT_TRUE(shownWhole(tree->currentIndex()));
  EXPECT_EQ(tree->horizontalScrollBar()->value(), 0);
}

// On Linux a ":" is an ordinary character of a file name. Archives made by
// zip, tar and 7zz of files named so show each name whole, in the folder the
// peer lists it in, and the folder page shows no folder the names do not
// have.
TEST_F(MainOpenArchives, NamesHoldingAColonStayWholeInTheirFolders) {
  MOFRA_REQUIRE_TOOL("bsdtar");
  TestKit::WriteFile(dir.file("src/회의/meet 12:30.txt"), "minutes");
  TestKit::WriteFile(dir.file("src/a:b.txt"), "ab");
  const struct {
    const char* tool;
    const char* archive;
    std::vector<std::string> make;
  } cases[] = {
      {"zip", "colon.zip", {"zip", "-qr", "../colon.zip", "."}},
      {"tar", "colon.tar", {"tar", "-cf", "../colon.tar", "회의", "a:b.txt"}},
      {"7zz", "colon.7z", {"7zz", "a", "-bd", "../colon.7z", "회의", "a:b.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    if (!TestKit::HaveTool(c.tool)) continue;
    const std::string archive = dir.file(c.archive);
    ASSERT_EQ(TestKit::RunTool(c.make, dir.file("src")).exitCode, 0);

    OpenAndCompareWithPeer(archive, {"bsdtar", "-tf", archive});
    ASSERT_FALSE(HasFatalFailure());

    form.SelectTab(TMain_Form::vkFolder);
    EXPECT_EQ(ListNames(), (QStringList{QStringLiteral("회의"), QStringLiteral("a:b.txt")}));
    EnterFolder(QStringLiteral("회의"));
    EXPECT_EQ(ListNames(), (QStringList{QStringLiteral(".."), QStringLiteral("meet 12:30.txt")}));
    document.Close(crPlain);
  }
}

}  // namespace

namespace {

// Masks typed into the search box of the 찾기 page, as in a file dialog:
// "*" stands for any run of characters and "?" for one, and the whole name
// must match; with "경로명에서도 찾기" the whole stored path may match. The
// archive is made by zip, and unzip lists what it holds.
TEST_F(MainOpenArchives, SearchMasksFindTheNamesTheyMatchWhole) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  for (const char* name : {"보고서/회의록.txt", "보고서/회의록.txt.bak", "보고서/ABC.TXT", "사진/가족.jpg", "메모.txt"})
    TestKit::WriteFile(dir.file(std::string("src/") + name), name);
  const std::string archive = dir.file("자료.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", archive, "보고서", "사진", "메모.txt"}, dir.file("src")).exitCode, 0);
  ASSERT_EQ(PeerFiles({"unzip", "-Z1", archive}).size(), 5u);
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));
  form.SelectTab(TMain_Form::vkSearch);

  const struct {
    const char* typed;
    bool inPaths;
    QStringList found;
  } cases[] = {
      {"*.txt", false, {"회의록.txt", "ABC.TXT", "메모.txt"}},
      {"회의록.*", false, {"회의록.txt", "회의록.txt.bak"}},
      {"?BC.txt", false, {"ABC.TXT"}},
      {"*록*", false, {"회의록.txt", "회의록.txt.bak"}},
      {"보고서*", false, {}},
      {"보고서\\*.txt", true, {"회의록.txt", "ABC.TXT"}},
      {"록.txt", false, {"회의록.txt", "회의록.txt.bak"}},  // no mask: found inside the name
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.typed);
    form.CheckBox_SearchOption4->setChecked(row.inPaths);
    form.Edit_Search->setText(QString::fromUtf8(row.typed));
    QTest::keyClick(form.Edit_Search, Qt::Key_Return);
    EXPECT_EQ(form.Label_SearchCount->text(), QStringLiteral("발견된 파일 : %1").arg(row.found.size()));
    const QStringList shown = ListNames();
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()), QSet<QString>(row.found.begin(), row.found.end()));
  }
}

// A size typed into the 크기 box of the 찾기 page is the limit the search
// uses, past the 32,767 KB its arrows once counted to as well: "최소 50000 KB"
// finds the files unzip lists at 51,200,000 bytes or more, and "최대" the
// others, where 32,767 KB was taken and a 40 MB file was found as well.
TEST_F(MainOpenArchives, ASizeTypedInKilobytesIsTheLimitTheSearchUses) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  const struct {
    const char* name;
    uintmax_t size;
  } files[] = {{"작은 영상.bin", 10'000'000}, {"중간 영상.bin", 40u << 20}, {"큰 영상.bin", 60u << 20}};
  for (const auto& file : files) {
    TestKit::WriteFile(dir.file(std::string("src/") + file.name), "");
    std::filesystem::resize_file(dir.file(std::string("src/") + file.name), file.size);
  }
  const std::string archive = dir.file("영상.zip");
  ASSERT_EQ(TestKit::RunTool({"zip", "-q", archive, files[0].name, files[1].name, files[2].name}, dir.file("src"))
                .exitCode,
            0);
  // unzip -l: a line of size, date, time and name for each file.
  QSet<QString> atLeast, atMost;
  std::istringstream lines(TestKit::RunTool({"unzip", "-l", archive}).output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    uintmax_t size = 0;
    std::string date, time, name;
    if (!(fields >> size >> date >> time) || date.find('-') == std::string::npos) continue;
    std::getline(fields >> std::ws, name);
    (size >= 50000u * 1024 ? atLeast : atMost) << QString::fromStdString(name);
  }
  ASSERT_EQ(atLeast, QSet<QString>{QStringLiteral("큰 영상.bin")});
  ASSERT_EQ(atMost.size(), 2);

  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));
  form.SelectTab(TMain_Form::vkSearch);
  form.CheckBox_SearchOption2->setChecked(true);
  form.Edit_SizeSize->setText(QStringLiteral("50000"));
  for (const auto& [choice, expected] : {std::pair{0, atLeast}, std::pair{1, atMost}}) {
    form.ComboBox_SearchSize->setCurrentIndex(choice);
    QTest::mouseClick(form.Button_SearchStart, Qt::LeftButton);
    const QStringList shown = ListNames();
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()), expected) << choice;
    EXPECT_EQ(form.Label_SearchCount->text(), QStringLiteral("발견된 파일 : %1").arg(expected.size()));
  }
}

}  // namespace

namespace {

// The destination menu of the extract button offers "- 선택 파일만 풀기 -"
// for a selection only when the format can extract one: a 7z comes out
// whole, so its menu offers everything alone, as its extract dialog does.
TEST_F(MainOpenArchives, DestinationMenuOffersTheSelectionOnlyWhereTheFormatExtractsOne) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("7zz");
  for (const char* name : {"a.txt", "b.txt"}) TestKit::WriteFile(dir.file(std::string("src/") + name), name);
  const struct {
    std::vector<std::string> make;
    const char* archive;
    bool selectionOffered;
  } formats[] = {
      {{"zip", "-q", dir.file("x.zip"), "a.txt", "b.txt"}, "x.zip", true},
      {{"7zz", "a", "-bd", dir.file("x.7z"), "a.txt", "b.txt"}, "x.7z", false},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.archive);
    ASSERT_EQ(TestKit::RunTool(format.make, dir.file("src")).exitCode, 0);
    ASSERT_TRUE(form.OpenArchive(QString::fromStdString(dir.file(format.archive))));
    form.SelectTab(TMain_Form::vkAll);
    const int row = int(ListNames().indexOf(QStringLiteral("a.txt")));
    ASSERT_GE(row, 0);
    form.ListView->selectionModel()->select(form.ListView->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form.PopupMenu_ExtractPopup();
    QStringList texts;
    for (QAction* item : form.PopupMenu_Extract->actions()) texts << item->text();
    EXPECT_EQ(texts.contains(QStringLiteral("- 선택 파일만 풀기 -")), format.selectionOffered) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("- 전체 풀기 -")));
  }
}

}  // namespace

namespace {

// An extension typed as in a file dialog's filter ("*.txt") finds what "txt"
// and ".txt" find: the names unzip lists that end in ".txt", in any case.
TEST_F(MainOpenArchives, AnExtensionTypedWithOrWithoutItsMaskFindsTheSameEntries) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  for (const char* name : {"문서.txt", "sub/메모.TXT", "a.txt.bak", "b.md", "txt"})
    TestKit::WriteFile(dir.file(std::string("src/") + name), name);
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", dir.file("확장자.zip"), "."}, dir.file("src")).exitCode, 0);
  const TestKit::ToolResult listing = TestKit::RunTool({"unzip", "-Z1", dir.file("확장자.zip")});
  ASSERT_EQ(listing.exitCode, 0);
  QStringList expected;
  for (const QString& path : QString::fromStdString(listing.output).split(u'\n', Qt::SkipEmptyParts))
    if (path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) expected << path.section(u'/', -1);
  ASSERT_EQ(expected.size(), 2);
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(dir.file("확장자.zip"))));
  form.SelectTab(TMain_Form::vkSearch);
  for (const char* typed : {"txt", ".txt", "*.txt"}) {
    form.Edit_SearchExtName->setText(QLatin1String(typed));
    QTest::mouseClick(form.Button_SearchStart, Qt::LeftButton);
    QStringList found = ListNames();
    found.sort();
    QStringList wanted = expected;
    wanted.sort();
    EXPECT_EQ(found, wanted) << typed;
  }
}

// The results were sorted by size with two clicks on its column; a new
// search lists its results in the archive's order, as unzip lists them, and
// no column says otherwise; the next click on the size column sorts them
// from the smallest.
TEST_F(MainOpenArchives, ANewSearchShowsNoSortItsResultsDoNotHave) {
  MOFRA_REQUIRE_TOOL("zip");
  MOFRA_REQUIRE_TOOL("unzip");
  const std::pair<const char*, size_t> files[] = {{"중간.txt", 200}, {"큰.txt", 300}, {"작은.txt", 100}};
  std::vector<std::string> make = {"zip", "-q", dir.file("크기.zip")};
  for (const auto& [name, size] : files) {
    TestKit::WriteFile(dir.file(std::string("src/") + name), std::string(size, 'x'));
    make.push_back(name);
  }
  ASSERT_EQ(TestKit::RunTool(make, dir.file("src")).exitCode, 0);
  const TestKit::ToolResult listing = TestKit::RunTool({"unzip", "-Z1", dir.file("크기.zip")});
  ASSERT_EQ(listing.exitCode, 0);
  const QStringList archiveOrder = QString::fromStdString(listing.output).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_TRUE(form.OpenArchive(QString::fromStdString(dir.file("크기.zip"))));
  form.SelectTab(TMain_Form::vkSearch);
  form.Edit_SearchExtName->setText(QStringLiteral("txt"));
  QTest::mouseClick(form.Button_SearchStart, Qt::LeftButton);
  QHeaderView* header = form.ListView->header();
  const std::vector<uint8_t>& kinds = form.ListBond->Model->Kinds();
  const int sizeSection = int(std::find(kinds.begin(), kinds.end(), 1) - kinds.begin());  // kind 1: the size
  ASSERT_LT(sizeSection, header->count());
  const auto clickSize = [&] {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(sizeSection) + 5, header->height() / 2));
    QCoreApplication::processEvents();
  };
  clickSize();
  clickSize();
  ASSERT_EQ(ListNames(), (QStringList{QStringLiteral("큰.txt"), QStringLiteral("중간.txt"), QStringLiteral("작은.txt")}));

  QTest::mouseClick(form.Button_SearchStart, Qt::LeftButton);
  EXPECT_EQ(ListNames(), archiveOrder);
  EXPECT_FALSE(header->isSortIndicatorShown());
  clickSize();
  EXPECT_EQ(ListNames(), (QStringList{QStringLiteral("작은.txt"), QStringLiteral("중간.txt"), QStringLiteral("큰.txt")}));
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

}  // namespace

namespace {

// Archives made by zip and jlha (one format extracted by entry number, one
// by name) holding names with mask characters beside the names those masks
// would take: a selected folder "d?", or the file x.txt inside "d[1]", comes
// out alone, byte for byte, and "dx" or "d1" beside it stays behind; so do
// "noext" and "noext.", two files here.
TEST_F(MainOpenArchives, SelectedNamesHoldingMaskCharactersComeOutAloneFromZipAndLzh) {
  const std::vector<std::string> tops = {"d[1]", "d1",     "d?",       "dx",    "d*",    "da",
                                         "a[1].txt", "a1.txt", "a*.txt", "ab.txt", "noext", "noext.", "x.y.z"};
  const auto body = [](const std::string& name) { return "<" + name + ">\n"; };
  for (const std::string& top : tops) {
    const std::string name = top.rfind("d", 0) == 0 ? top + "/x.txt" : top;
    TestKit::WriteFile(dir.file("src/" + name), body(name));
  }
  const struct {
    const char* folder;
    QStringList rows;
    std::set<std::string> comesOut;
  } cases[] = {
      {"", {"d[1]"}, {"d[1]/x.txt"}},
      {"d[1]\\", {"x.txt"}, {"d[1]/x.txt"}},
      {"d?\\", {"x.txt"}, {"d?/x.txt"}},
      {"", {"d?", "d*"}, {"d?/x.txt", "d*/x.txt"}},
      {"", {"a[1].txt", "a*.txt"}, {"a[1].txt", "a*.txt"}},
      {"", {"noext", "x.y.z"}, {"noext", "x.y.z"}},
      {"", {"noext."}, {"noext."}},
  };
  std::vector<std::string> lha = {"jlha", "a", "../masks.lzh"};
  lha.insert(lha.end(), tops.begin(), tops.end());
  for (const std::vector<std::string>& maker : {std::vector<std::string>{"zip", "-qr", "../masks.zip", "."}, lha}) {
    if (!TestKit::HaveTool(maker[0])) continue;
    const std::string archive = dir.file(maker[2].substr(3));
    SCOPED_TRACE(archive);
    ASSERT_EQ(TestKit::RunTool(maker, dir.file("src")).exitCode, 0);
    ASSERT_TRUE(form.OpenArchive(QString::fromStdString(archive)));
    int n = 0;
    for (const auto& row : cases) {
      SCOPED_TRACE(row.rows.join(u',').toStdString());
      const std::string dest = archive + "-" + std::to_string(n++);
      SelectRowsIn(QString::fromUtf8(row.folder), row.rows);
      if (HasFatalFailure()) return;
      form.Extract(QString::fromStdString(dest) + u'/', QString(), 0, 1);
      std::map<std::string, std::string> expected;
      for (const std::string& name : row.comesOut) expected[name] = body(name);
      EXPECT_EQ(FilesBelow(dest), expected);
    }
  }
}

}  // namespace
