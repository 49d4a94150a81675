// Files dropped on the main window go where the dispatch table says: one
// archive opens or the drop question decides, a job script opens in the
// wizard, other files are added or compressed; the "위로" button.
#include "Exe/Archive/MFClasses.h"
#include "Exe/UserInterface/Form_DropQuery.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/UserInterface_Clipboard.h"
#include "Exe/UserInterface/UserInterface_DragDrop.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "TestKit/UiTestKit.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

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
    form = std::make_unique<TMain_Form>(*Mofra);
    form->OnOpenScript = [this](const QString& path) { scripts << path; };
    form->show();
    form->FormShow(false);
  }
  ~MainExchange() override {
    Mofra->Close(crPlain);
    form.reset();
    CloseMainForm();
  }

  QString File(const char* name) {
    TestKit::WriteFile(dir.file(name), "data");
    return QString::fromStdString(dir.file(name));
  }
  bool AddedToOpenArchive() const {
    return !FakeArchives::CompressorCalls.isEmpty() && FakeArchives::CompressorCalls.first().startsWith("compress");
  }

  TestKit::TempDir dir;
  FakeHandlers handlers;
  RecordingNotifier notifier;
  std::unique_ptr<TMain_Form> form;
  QStringList scripts;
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
  QCoreApplication::sendEvent(form.get(), &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_FALSE(Mofra->IsOpen());
  QCoreApplication::processEvents();
  EXPECT_EQ(Mofra->GetArchiveName(), archive);
  // A disabled window refuses drops.
  Mofra->Close(crPlain);
  form->SetEnabled(false);
  QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &again);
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

}  // namespace
