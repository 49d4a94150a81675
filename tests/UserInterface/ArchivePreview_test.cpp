// The archive preview: how names sort into root files, top folders and the
// first folder's subfolders, the tree's connectors, the drawn pictures, the
// listing of a real archive made by zip, and the first piece of a split set
// previewed alone.
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/UserInterface/QueryDialogs.h"
#include "Exe/UserInterface/UserInterface_DrawArcFiles.h"
#include "TestKit/UiTestKit.h"

#include <QDialog>
#include <QPainter>

#include <filesystem>

using namespace UiTestKit;

namespace {

class ArchivePreview : public UiTest {};

QStringList Split(const char* text) {
  return QString::fromUtf8(text).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

TEST_F(ArchivePreview, NamesSortIntoThreeListsInFirstSeenOrder) {
  const struct {
    const char* names;
    const char* root;
    const char* top;
    const char* sub;
  } cases[] = {
      {"b.txt|a.txt", "b.txt|a.txt", "", ""},
      {"doc\\x\\1.txt|doc\\y\\2.txt|doc\\x\\3.txt", "", "doc", "x|y"},
      {"doc\\a.txt|img\\p\\q.png|doc\\s\\t.txt|r.txt|img\\z.png", "r.txt", "doc|img", "s"},
      {"z\\1|a\\2|z\\3|a\\4", "", "z|a", ""},
      {"문서\\사진\\1.jpg|문서\\사진\\2.jpg|읽기.txt", "읽기.txt", "문서", "사진"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const TPreviewNames sorted = SortPreviewNames(Split(c.names));
    EXPECT_EQ(sorted.RootFiles, Split(c.root)) << c.names;
    EXPECT_EQ(sorted.TopFolders, Split(c.top)) << c.names;
    EXPECT_EQ(sorted.SubFolders, Split(c.sub)) << c.names;
  }
}

TEST_F(ArchivePreview, TreeConnectorsFollowFolderShape) {
  using L = TPreviewTreeLine;
  const auto lines = [](const char* top, const char* sub) {
    return PreviewTreeLines({QStringList(), Split(top), Split(sub)});
  };
  EXPECT_TRUE(lines("", "").empty());
  EXPECT_EQ(lines("a", ""), (std::vector<L>{{"a", 1, tcStub}}));
  EXPECT_EQ(lines("a", "s|t"), (std::vector<L>{{"a", 1, tcExpanded}, {"s", 2, tcJunction}, {"t", 2, tcCorner}}));
  EXPECT_EQ(lines("a|b|c", ""), (std::vector<L>{{"a", 1, tcJunction}, {"b", 1, tcJunction}, {"c", 1, tcCorner}}));
  EXPECT_EQ(lines("a|b", "s"), (std::vector<L>{{"a", 1, tcExpanded}, {"s", 2, tcCorner}, {"b", 1, tcCorner}}));
}

TEST_F(ArchivePreview, PicturesHaveTheirSizes) {
  const struct {
    const char* name;
    QSize size;
  } cases[] = {{"NEWFOLDER", {16, 16}},  {"TREEARCHIVE", {16, 16}}, {"TREELINE1", {15, 13}},
               {"TREELINE2", {15, 13}},  {"TREELINE3", {15, 13}},   {"TREELINE4", {15, 13}},
               {"TREELINE5", {15, 13}}};
  for (const auto& c : cases) EXPECT_EQ(PreviewBitmap(QLatin1String(c.name)).size(), c.size) << c.name;
  EXPECT_TRUE(PreviewBitmap(QStringLiteral("TREELINE6")).isNull());
  EXPECT_TRUE(PreviewBitmap(QStringLiteral("TREELINE12")).isNull());
  EXPECT_EQ(DrawSmallFileIcon(QStringLiteral("a.txt"), Qt::white).size(), QSize(12, 12));
}

class ZipPreview : public ArchivePreview {
 protected:
  void SetUp() override { RegisterHandlers(); }
  void TearDown() override { ResetHandlerRegistries(); }
  TestKit::TempDir dir_;
};

TEST_F(ZipPreview, ListsEveryEntryOfAZipArchive) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir_.path() + "/src/doc/a/1.txt", "one");
  TestKit::WriteFile(dir_.path() + "/src/doc/b/2.txt", "two");
  TestKit::WriteFile(dir_.path() + "/src/root.txt", "root");
  const TestKit::ToolResult made =
      TestKit::RunTool({"zip", "-qrD", "../data.zip", "doc", "root.txt"}, dir_.path() + "/src");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  QStringList names;
  ListArchiveNames(QString::fromStdString(dir_.path() + "/data.zip"), names);
  names.sort();
  EXPECT_EQ(names, Split("doc\\a\\1.txt|doc\\b\\2.txt|root.txt"));
}

// A file that is no archive shows only the empty frame; an archive changes
// the picture; a drawing for a file no longer selected is not shown.
TEST_F(ZipPreview, DrawsOnlyArchivesStillSelected) {
  MOFRA_REQUIRE_TOOL("zip");
  TestKit::WriteFile(dir_.path() + "/src/doc/1.txt", "one");
  ASSERT_EQ(TestKit::RunTool({"zip", "-qr", "../data.zip", "doc"}, dir_.path() + "/src").exitCode, 0);
  TestKit::WriteFile(dir_.path() + "/plain.txt", "text");
  const QString archive = QString::fromStdString(dir_.path() + "/data.zip");
  const auto paint = [](const QString& file) {
    QImage image(300, PreviewHeight + 60, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    PaintArchivePreview(painter, 0, 32, 295, file);
    return image;
  };
  PreviewFileName() = archive;
  const QImage empty = paint(QString::fromStdString(dir_.path() + "/plain.txt"));
  const QImage missing = paint(QString::fromStdString(dir_.path() + "/none.zip"));
  const QImage drawn = paint(archive);
  EXPECT_EQ(empty, missing);
  EXPECT_NE(drawn, empty);
  PreviewFileName() = QStringLiteral("/elsewhere.zip");
  EXPECT_EQ(paint(archive), empty);
}

// The open dialog's preview of the first piece of a split set, with the
// program's own question dialogs in place as in the running program.
class SplitSetPreview : public ZipPreview {
 protected:
  void SetUp() override {
    ZipPreview::SetUp();
    InstallQueryDialogs();
  }
  void TearDown() override {
    ResetNotifications();
    ZipPreview::TearDown();
  }
  // The names the preview lists for the archive; a dialog it opens fails the
  // test and is closed, as a cancel would.
  QStringList PreviewNames(const std::string& archive) {
    ModalAnswerer dialog([](QWidget* shown) { static_cast<QDialog*>(shown)->reject(); });
    QStringList names;
    ListArchiveNames(QString::fromStdString(archive), names);
    EXPECT_FALSE(dialog.Answered()) << archive << " opened \"" << dialog.SeenTitle().toStdString() << '"';
    return names;
  }
  // Copies the first piece alone into a folder of its own, as a download of
  // only part 1 leaves it; answers its path there.
  std::string FirstPieceAlone(const std::string& piece) {
    const std::filesystem::path source(piece);
    const std::filesystem::path alone = std::filesystem::path(dir_.path()) / "alone" / source.filename();
    std::filesystem::create_directories(alone.parent_path());
    std::filesystem::copy_file(source, alone);
    return alone.string();
  }
  // The first piece alone is previewed without a question or a message box,
  // and shows no name that the whole set does not start with.
  void ExpectQuietPartialPreview(const std::string& firstPiece) {
    const QStringList whole = PreviewNames(firstPiece);
    ASSERT_FALSE(whole.isEmpty()) << firstPiece;
    const QStringList partial = PreviewNames(FirstPieceAlone(firstPiece));
    EXPECT_EQ(partial, whole.mid(0, partial.size())) << firstPiece;
    EXPECT_TRUE(notifier_.Informations.isEmpty()) << notifier_.Informations.join(u'|').toStdString();
    EXPECT_TRUE(notifier_.Questions.isEmpty()) << notifier_.Questions.join(u'|').toStdString();
    EXPECT_TRUE(notifier_.ErrorWindows.isEmpty());
  }
  RecordingNotifier notifier_;
};

TEST_F(SplitSetPreview, TheFirstPieceOfAnArjSetAloneIsPreviewedWithoutAskingForTheNext) {
  MOFRA_REQUIRE_TOOL("arj");
  for (const char* name : {"a.bin", "b.bin", "c.txt"})
    TestKit::WriteFile(dir_.path() + "/src/" + name, std::string(30000, name[0]));
  const TestKit::ToolResult made = TestKit::RunTool(
      {"arj", "a", "-m0", "-v20k", "-y", "../set.arj", "a.bin", "b.bin", "c.txt"}, dir_.path() + "/src");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  ASSERT_TRUE(std::filesystem::exists(dir_.path() + "/set.a01"));
  ExpectQuietPartialPreview(dir_.path() + "/set.arj");
}

TEST_F(SplitSetPreview, TheFirstPieceOfAnAceOrCabSetAloneIsPreviewedWithoutAskingForTheNext) {
  MOFRA_REQUIRE_FIXTURES(fixtures);
  for (const char* first : {"ace/sharpcompress/Ace.store.split.ace", "cab/libmspack/cabd_multi_basic_pt1.cab"})
    ExpectQuietPartialPreview(fixtures + "/" + first);
}

}  // namespace
