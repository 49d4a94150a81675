// The archive preview: how names sort into root files, top folders and the
// first folder's subfolders, the tree's connectors, the drawn pictures, and
// the listing of a real archive made by zip.
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/UserInterface/UserInterface_DrawArcFiles.h"
#include "TestKit/UiTestKit.h"

#include <QPainter>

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

}  // namespace
