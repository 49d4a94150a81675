// Archive thumbnails: the row count, the names taken, the colours, the
// drawn picture with its bands, and the extractor object as a file manager
// drives it.
#include "Exe/Archive/DesktopIntegration.h"
#include "Menu/DrawArcFiles.h"
#include "Menu/ExtractImages.h"
#include "MenuTestKit.h"

#include <QFontMetrics>

#include <memory>

namespace {

using MenuTest::DrawingTest;
using MenuTest::MenuTestBase;

TEST(ThumbnailRows, RoundToTheNearestWithHalvesToEven) {
  const struct {
    int height;
    int rows;
  } cases[] = {{120, 9}, {98, 7}, {105, 8}, {112, 8}, {21, 2}, {35, 2}, {128, 9}, {6, 0}, {7, 0}};
  for (const auto& c : cases) EXPECT_EQ(ThumbnailRowCount(c.height), c.rows) << c.height;
}

TEST(ThumbnailNames, TheFirstNamesInArchiveOrderAreShownSorted) {
  QStringList names;
  for (int i = 20; i >= 1; --i) names << QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
  const TThumbnailNames sorted = SortThumbnailNames(names, ThumbnailRowCount(96));
  EXPECT_EQ(sorted.Files, QStringList({u"f14.txt"_qs, u"f15.txt"_qs, u"f16.txt"_qs, u"f17.txt"_qs, u"f18.txt"_qs,
                                       u"f19.txt"_qs, u"f20.txt"_qs}));
  EXPECT_TRUE(sorted.Folders.isEmpty());
}

TEST(ThumbnailNames, FoldersAreTopLevelAndRepeatsDoNotCount) {
  const QStringList names = {u"b\\x.txt"_qs, u"b\\c\\y.txt"_qs, u"\\odd.txt"_qs, u"r.txt"_qs,
                             u"A\\z.txt"_qs, u"r.txt"_qs,       u"q.txt"_qs,     u"last.txt"_qs};
  const TThumbnailNames three = SortThumbnailNames(names, 3);
  EXPECT_EQ(three.Folders, QStringList({u"A"_qs, u"b"_qs}));
  EXPECT_EQ(three.Files, QStringList({u"r.txt"_qs}));
  const TThumbnailNames all = SortThumbnailNames(names, 20);
  EXPECT_EQ(all.Files, QStringList({u"last.txt"_qs, u"q.txt"_qs, u"r.txt"_qs}));
}

// Folders apart only in letter case or Unicode form (a Korean name stored
// composed by one program and decomposed by another) are one line, spelt as
// first met, and count once toward the rows.
TEST(ThumbnailNames, FoldersTheMainWindowMergesAreOneLine) {
  const QString composed = u"보고서"_qs;
  const QString decomposed = composed.normalized(QString::NormalizationForm_D);
  ASSERT_NE(composed, decomposed);
  const QStringList names = {u"Docs\\a.txt"_qs, u"docs\\b.txt"_qs,        decomposed + u"\\e.txt"_qs,
                             u"DOCS\\c.txt"_qs, composed + u"\\f.txt"_qs, u"r.txt"_qs};
  const TThumbnailNames three = SortThumbnailNames(names, 3);
  // In the views' order too: Korean names before Latin ones.
  EXPECT_EQ(three.Folders, QStringList({decomposed, u"Docs"_qs}));
  EXPECT_EQ(three.Files, QStringList({u"r.txt"_qs}));
}

class Thumbnail : public DrawingTest {
 protected:
  Thumbnail() { SetAppIconsFolder(QStringLiteral(MOFRA_BUILD_DIR "/AppIcons/")); }
  ~Thumbnail() override { SetAppIconsFolder(QString()); }

  // A ZIP made by the zip peer from the given files of the work folder.
  QString MakeZip(const QString& name, const QStringList& files) {
    for (const QString& file : files) MakeFile(file, "data");
    std::vector<std::string> argv = {"zip", "-q", name.toStdString()};
    for (const QString& file : files) argv.push_back(file.toStdString());
    EXPECT_EQ(TestKit::RunTool(argv, Path(QString()).toStdString()).exitCode, 0);
    return Path(name);
  }

  static TColor Rgb(int r, int g, int b) { return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16); }
};

TEST_F(Thumbnail, ColoursTakeSevenThenThirteenOffWithoutGoingBelowZero) {
  MainOptions().ExplorerThumbnailBackColor = Rgb(5, 100, 30);
  MainOptions().ExplorerThumbnailTextColor = Rgb(1, 2, 3);
  const TThumbnailColors colours = InitThumbnailColors();
  EXPECT_EQ(colours.RowA, QColor(0, 93, 23));
  EXPECT_EQ(colours.RowB, QColor(0, 80, 10));
  EXPECT_EQ(colours.Text, QColor(1, 2, 3));
}

TEST_F(Thumbnail, RowsAlternateAndTheRestKeepsRowA) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  const QString zip = MakeZip(u"a.zip"_qs, {u"one.txt"_qs, u"two.txt"_qs});
  MainOptions().ExplorerThumbnailBackColor = Rgb(200, 210, 220);
  QImage bitmap = PrepareThumbnail(QSize(128, 128));
  DrawArchiveThumbnail(bitmap, zip);
  const TThumbnailColors colours = InitThumbnailColors();
  const int right = bitmap.width() - 1;
  EXPECT_EQ(bitmap.pixelColor(right, 0), colours.RowA);
  EXPECT_EQ(bitmap.pixelColor(right, 1), colours.RowA);
  EXPECT_EQ(bitmap.pixelColor(right, 15), colours.RowB);
  EXPECT_EQ(bitmap.pixelColor(right, 28), colours.RowB);
  EXPECT_EQ(bitmap.pixelColor(right, 29), colours.RowA);
  EXPECT_EQ(bitmap.pixelColor(right, 127), colours.RowA);
  // Some text was drawn on the first row.
  bool drawn = false;
  for (int x = 19; x < 80 && !drawn; ++x)
    for (int y = 1; y < 14 && !drawn; ++y) drawn = bitmap.pixelColor(x, y) != colours.RowA;
  EXPECT_TRUE(drawn);
}

TEST_F(Thumbnail, DateBandAtTheBottomSizeBandAboveAndALineOverBoth) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  const QString zip = MakeZip(u"b.zip"_qs, {u"x.txt"_qs});
  MainOptions().ExplorerThumbnailDate = true;
  MainOptions().ExplorerThumbnailSize = true;
  MainOptions().ExplorerThumbnailInfoBackColor = Rgb(10, 20, 250);
  MainOptions().ExplorerThumbnailBackColor = Rgb(200, 200, 200);
  QImage bitmap = PrepareThumbnail(QSize(128, 128));
  DrawArchiveThumbnail(bitmap, zip);
  const int band = QFontMetrics(PreviewFont()).height() + 2;
  const QColor info(10, 20, 250);
  EXPECT_EQ(bitmap.pixelColor(0, 127), info);
  EXPECT_EQ(bitmap.pixelColor(0, 128 - band), info);
  EXPECT_EQ(bitmap.pixelColor(0, 128 - 2 * band), info);
  EXPECT_NE(bitmap.pixelColor(0, 128 - 2 * band - 1), info);
  EXPECT_NE(bitmap.pixelColor(0, 128 - 2 * band - 1), InitThumbnailColors().RowA);
  EXPECT_EQ(bitmap.pixelColor(0, 128 - 2 * band - 2), InitThumbnailColors().RowA);
}

TEST_F(Thumbnail, TheTypeIconIsFadedTowardWhiteWithItsBackgroundClear) {
  const QImage icon = FadedTypeIcon(Path(u"x.ZIP"_qs));
  ASSERT_FALSE(icon.isNull()) << "no icon in " MOFRA_BUILD_DIR "/AppIcons/";
  ASSERT_EQ(icon.size(), QSize(48, 48));
  bool opaque = false;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const QColor c = icon.pixelColor(x, y);
      if (c.alpha() == 0) continue;
      opaque = true;
      ASSERT_GE(std::min({c.red(), c.green(), c.blue()}), 204) << x << ',' << y;
    }
  }
  EXPECT_TRUE(opaque);
  EXPECT_TRUE(FadedTypeIcon(Path(u"x.txt"_qs)).isNull());
}

// An archive that cannot be listed says that it is damaged or cannot be
// read (nothing holds a file from being read here, so no other program is
// blamed), in lines that still read in order once the thumbnail sorts them;
// a file no lister takes shows nothing.
TEST_F(Thumbnail, ADamagedArchiveSaysSoInLinesThatReadInOrderAndAnUnknownOneNothing) {
  const QStringList unreadable = {QString(), u"손상되었거나"_qs, u"읽을 수 없는"_qs, u"파일입니다"_qs};
  EXPECT_EQ(ArchiveUnreadableLines(), unreadable);
  MakeFile(u"bad.alz"_qs, QByteArray("ALZ\x01", 4) + QByteArray(60, '\x11'));
  EXPECT_EQ(ListArchiveForThumbnail(Path(u"bad.alz"_qs)), unreadable);
  const TThumbnailNames sorted = SortThumbnailNames(unreadable, 9);
  EXPECT_EQ(sorted.Files, unreadable);
  MakeFile(u"plain.txt"_qs, "text");
  EXPECT_TRUE(ListArchiveForThumbnail(Path(u"plain.txt"_qs)).isEmpty());
  EXPECT_TRUE(ListArchiveForThumbnail(Path(u"missing.zip"_qs)).isEmpty());
}

// The extractor through its class factory, as the host drives it.
struct Extractor {
  IPersistFile* File = nullptr;
  IExtractImage* Image = nullptr;
  Extractor() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(ComGetClassObject(CLSID_ExtractImage, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersistFile, reinterpret_cast<void**>(&File)), S_OK);
    EXPECT_EQ(File->QueryInterface(IID_IExtractImage, reinterpret_cast<void**>(&Image)), S_OK);
  }
  ~Extractor() {
    Image->Release();
    File->Release();
  }
  HRESULT Locate(QSize size) const {
    QString path;
    uint32_t priority = 0, flags = 0;
    return Image->GetLocation(path, priority, size, 32, flags);
  }
  // The picture of file at size, asked for as a file manager asks: load,
  // locate (answered pending), extract; null when none was handed over.
  std::unique_ptr<QImage> Draw(const QString& file, QSize size) const {
    EXPECT_EQ(File->Load(file, 0), S_OK);
    EXPECT_EQ(Locate(size), E_PENDING);
    QImage* bitmap = nullptr;
    EXPECT_EQ(Image->Extract(bitmap), S_OK);
    return std::unique_ptr<QImage>(bitmap);
  }
};

TEST_F(Thumbnail, TheExtractorAnswersPendingThenHandsOverThePicture) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  const QString zip = MakeZip(u"c.zip"_qs, {u"x.txt"_qs});
  Extractor extractor;
  const std::unique_ptr<QImage> bitmap = extractor.Draw(zip, QSize(120, 100));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->size(), QSize(120, 100));
  QString name;
  EXPECT_EQ(extractor.File->GetCurFile(name), E_NOTIMPL);
}

// A ZIP made by zip from folders spelt in two letter cases and a Korean
// folder in both Unicode forms: the picture the file manager gets has one
// row for each folder the main window shows and one for the file, the rest
// in row A.
TEST_F(Thumbnail, FoldersTheMainWindowMergesAreOneRowOfThePicture) {
  if (!TestKit::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  const QString decomposed = u"보고서"_qs.normalized(QString::NormalizationForm_D);
  const QString zip = MakeZip(u"merged.zip"_qs, {u"Docs/a.txt"_qs, u"docs/b.txt"_qs, u"보고서/e.txt"_qs,
                                                 decomposed + u"/f.txt"_qs, u"r.txt"_qs});
  ASSERT_EQ(ListArchiveForThumbnail(zip).size(), 5);
  MainOptions().ExplorerThumbnailBackColor = Rgb(200, 210, 220);
  const std::unique_ptr<QImage> picture = Extractor().Draw(zip, QSize(96, 96));
  ASSERT_NE(picture, nullptr);
  const TThumbnailColors colours = InitThumbnailColors();
  const int right = picture->width() - 1;
  const auto rowMiddle = [](int row) { return 1 + row * kThumbnailRowHeight + kThumbnailRowHeight / 2; };
  EXPECT_EQ(picture->pixelColor(right, rowMiddle(1)), colours.RowB);
  EXPECT_EQ(picture->pixelColor(right, rowMiddle(2)), colours.RowA);
  EXPECT_EQ(picture->pixelColor(right, rowMiddle(3)), colours.RowA) << "a fourth row was drawn";
}

TEST_F(Thumbnail, WithThumbnailsOffNothingIsMadeAndNothingReportedAsMade) {
  SetOption("ExplorerThumbnail", false);
  Extractor extractor;
  auto* object = dynamic_cast<TExtractImage*>(extractor.Image);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(extractor.File->Load(Path(u"x.zip"_qs), 0), S_OK);
  EXPECT_EQ(extractor.Locate(QSize(96, 96)), E_PENDING);
  EXPECT_EQ(object->Bitmap, nullptr);
  QImage* bitmap = reinterpret_cast<QImage*>(1);
  EXPECT_EQ(extractor.Image->Extract(bitmap), E_FAIL);
  EXPECT_EQ(bitmap, nullptr);
}

TEST_F(Thumbnail, ARequestWithoutASizeGetsNinetySixSquare) {
  EXPECT_EQ(PrepareThumbnail(QSize(0, -3)).size(), QSize(96, 96));
  EXPECT_EQ(PrepareThumbnail(QSize(40, 0)).size(), QSize(40, 96));
}

}  // namespace
