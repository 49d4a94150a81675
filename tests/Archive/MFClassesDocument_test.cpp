// The open-archive document.
#include "Exe/Archive/MFClasses.h"

#include "tests/Archive/FakeHandlers.h"
#include "tests/TestKit/TestKit.h"

#include <QDir>

#include <filesystem>

namespace {

using ListerA = TFakeLister<'a'>;
using ListerB = TFakeLister<'b'>;

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    RegisterLister(ListerA::Class());
    RegisterLister(ListerB::Class());
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    ResetHandlerRegistries();
    ListerA::Reset();
    ListerB::Reset();
    FinalizeProgress();
  }
  static uint8_t AddOneEntryAnd(TLister& lister, uint8_t result) {
    auto item = std::make_unique<TFileItem>();
    item->Name = QStringLiteral("inner.tar");
    lister.FileList->Add(std::move(item));
    lister.InnerFileName = QStringLiteral("inner.tar");
    return result;
  }
  TMofra document;
};

TEST_F(DocumentTest, NoListerAcceptsTheFile) {
  document.ArchiveName = QStringLiteral("earlier.a");
  EXPECT_EQ(document.Open(QStringLiteral("x.unknown"), 0), lrUnsupported);
  EXPECT_FALSE(document.IsOpen());
  EXPECT_EQ(document.ArchiveName, QStringLiteral("earlier.a"));
  EXPECT_EQ(document.Lister, nullptr);
}

TEST_F(DocumentTest, ResultCodesOfTheLister) {
  const struct {
    uint8_t listerResult;
    uint8_t openResult;
    bool entriesKept;
  } cases[] = {
      {lrListed, lrListed, true},           {lrSingleFile, lrSingleFile, true}, {lrUnsupported, lrUnsupported, false},
      {lrCannotOpen, lrCannotOpen, false},  {lrFailed, lrFailed, false},        {0x80 | lrListed, lrListed, true},
      {9, lrFailed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.listerResult));
    ListerA::Behaviour = [&c](ListerA& lister) { return AddOneEntryAnd(lister, c.listerResult); };
    EXPECT_EQ(document.Open(QStringLiteral("/p/x.a"), 1), c.openResult);
    EXPECT_EQ(document.ArchiveName, QStringLiteral("/p/x.a"));
    EXPECT_TRUE(document.IsOpen());  // the lister stays until the caller closes
    EXPECT_EQ(document.Lister->OpenFlag, 1);
    EXPECT_EQ(document.FileList.Count(), c.entriesKept ? 1 : 0);
    EXPECT_EQ(document.ListerClass, c.openResult == lrListed ? ListerA::Class() : nullptr);
    if (c.openResult == lrSingleFile) {
      EXPECT_EQ(document.InnerFileName, QStringLiteral("inner.tar"));
    }
    document.Close(crPlain);
    EXPECT_FALSE(document.IsOpen());
  }
}

TEST_F(DocumentTest, TryNextClassThenSuccessNamesTheNextClass) {
  ListerA::Behaviour = [](ListerA& lister) {
    lister.NextClass = ListerB::Class();
    return uint8_t(lrTryNextClass);
  };
  EXPECT_EQ(document.Open(QStringLiteral("x.a"), 0), lrListed);
  EXPECT_EQ(document.ListerClass, ListerB::Class());
  EXPECT_EQ(document.FileList.Count(), 1);
  // A sub-folder shown before the next Open is freed with the views.
  document.DirectoryFolder.Update();
  document.SetCurrentFolder(&document.DirectoryFolder);

  // A next class that is none, or a chain that comes back, answers 3.
  ListerA::Behaviour = [](ListerA&) { return uint8_t(lrTryNextClass); };
  EXPECT_EQ(document.Open(QStringLiteral("y.a"), 0), lrUnsupported);
  EXPECT_EQ(document.CurrentFolder, nullptr);
  EXPECT_FALSE(document.IsOpen());
  ListerA::Behaviour = [](ListerA& lister) {
    lister.NextClass = ListerA::Class();
    return uint8_t(lrTryNextClass);
  };
  EXPECT_EQ(document.Open(QStringLiteral("z.a"), 0), lrUnsupported);
}

TEST_F(DocumentTest, ExceptionsPassToTheCallerAndBusyEnds) {
  ListerA::Behaviour = [](ListerA&) -> uint8_t { throw std::runtime_error("broken"); };
  EXPECT_THROW(document.Open(QStringLiteral("x.a"), 0), std::runtime_error);
  EXPECT_FALSE(document.Busy);
}

// Open and Close arriving from the message pump while a listing runs: the
// running lister is only asked to stop, never freed.
TEST_F(DocumentTest, ReentryWhileBusyLeavesTheRunningListerAlone) {
  uint8_t nestedOpen = 0xFF;
  TLister* running = nullptr;
  ListerA::Behaviour = [&](ListerA& lister) {
    running = &lister;
    nestedOpen = document.Open(QStringLiteral("other.a"), 0);
    document.Close(crPlain);
    EXPECT_EQ(document.Lister.get(), &lister);
    EXPECT_EQ(lister.aborts, 1);
    return uint8_t(lrListed);
  };
  EXPECT_EQ(document.Open(QStringLiteral("x.a"), 0), lrListed);
  EXPECT_EQ(nestedOpen, lrFailed);
  EXPECT_EQ(document.Lister.get(), running);
  EXPECT_EQ(ListerA::Created, 1);
}

TEST_F(DocumentTest, CloseFiresBothEventsWithTheReason) {
  ASSERT_EQ(document.Open(QStringLiteral("x.a"), 0), lrListed);
  document.Password = "secret";
  document.AllFolder.Update();
  document.CurrentFolder = &document.AllFolder;
  QStringList events;
  document.OnBeforeClose = [&](TMofra* sender) {
    events << QStringLiteral("before %1 %2").arg(sender->CloseReason).arg(sender->IsOpen());
  };
  document.OnAfterClose = [&](TMofra* sender) {
    events << QStringLiteral("after %1 %2 %3").arg(sender->CloseReason).arg(sender->IsOpen()).arg(sender->Password.isEmpty());
  };
  document.Close(crKeepExplorer);
  EXPECT_EQ(events, (QStringList{"before 2 1", "after 2 0 1"}));
  EXPECT_EQ(document.CloseReason, crPlain);
  EXPECT_EQ(document.CurrentFolder, nullptr);
  EXPECT_EQ(document.FileList.Count(), 0);
  EXPECT_EQ(document.AllFolder.FileCount(), 0);
  EXPECT_TRUE(document.GetArchiveName().isEmpty());
}

TEST_F(DocumentTest, NameExtensionAndIndexAll) {
  EXPECT_TRUE(document.GetArchiveExt().isEmpty());
  ListerA::Accepts = [](const QString&) { return true; };
  ASSERT_EQ(document.Open(QStringLiteral("/data.d/Backup.ZIP"), 0), lrListed);
  EXPECT_EQ(document.GetArchiveName(), QStringLiteral("/data.d/Backup.ZIP"));
  EXPECT_EQ(document.GetArchiveExt(), QStringLiteral(".zip"));
  TIndex index;
  index.Add(7);
  document.IndexAll(index);
  EXPECT_EQ(index.Count(), 1);
  EXPECT_EQ(index.Items(0), 0);
  document.Close(crPlain);
  ASSERT_EQ(document.Open(QStringLiteral("/data.d/noext"), 0), lrListed);
  EXPECT_TRUE(document.GetArchiveExt().isEmpty());
}

struct ModifiableCompressor : TCompressor {
  static bool CanCompress(const QString& n) { return n.endsWith(QStringLiteral(".a")); }
  static bool CanModify(const QString& n) { return !n.startsWith(QStringLiteral("ro")); }
  void Compress() override {}
  void Delete() override {}
  void Abort() override {}
};

TEST_F(DocumentTest, CapabilitiesOfTheOpenArchive) {
  RegisterCompressor(CompressorClassOf<ModifiableCompressor>());
  EXPECT_FALSE(document.CanCompressArchive());  // nothing open
  ASSERT_EQ(document.Open(QStringLiteral("x.a"), 0), lrListed);
  EXPECT_TRUE(document.CanCompressArchive());
  EXPECT_TRUE(document.CanModifyArchive());
  EXPECT_FALSE(document.CanExtractArchive());  // the lister names no extracter
  EXPECT_FALSE(document.CanTestArchive());
  EXPECT_FALSE(document.CanMakeSFXArchive());
  ListerA::Extracter = TFakeExtracter<'a'>::Class();
  RegisterExtracter(TFakeExtracter<'a'>::Class());
  EXPECT_TRUE(document.CanExtractArchive());
  EXPECT_TRUE(document.CanTestArchive());
  document.Close(crPlain);
  ASSERT_EQ(document.Open(QStringLiteral("ro.a"), 0), lrListed);
  EXPECT_TRUE(document.CanCompressArchive());
  EXPECT_FALSE(document.CanModifyArchive());
}

TEST_F(DocumentTest, CheckUpdatedFilesLeavesFilesAndNoFolders) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("tree/a.txt"), "a");
  TestKit::WriteFile(dir.file("tree/sub/b.txt"), "b");
  TestKit::WriteFile(dir.file("single.txt"), "s");
  QStringList files = {QString::fromStdString(dir.file("tree")), QString::fromStdString(dir.file("single.txt"))};
  document.CheckUpdatedFiles(QString::fromStdString(dir.path()), QString(), files);
  files.sort();
  EXPECT_EQ(files, (QStringList{QString::fromStdString(dir.file("single.txt")),
                                QString::fromStdString(dir.file("tree/a.txt")),
                                QString::fromStdString(dir.file("tree/sub/b.txt"))}));
  EXPECT_FALSE(document.Aborted);
  EXPECT_FALSE(ProgressWindow()->OnAbort);
}

TEST(GlobalDocumentTest, MadeAndFreedWithTheModule) {
  InitializeMFClasses();
  ASSERT_NE(Mofra, nullptr);
  FinalizeMFClasses();
  EXPECT_EQ(Mofra, nullptr);
}

}  // namespace
