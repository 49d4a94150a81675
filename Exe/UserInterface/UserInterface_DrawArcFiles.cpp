/*
 * Paints a small picture of an archive's contents, a folder tree beside a list, from nothing but
 * the archive's entry names. PaintArchivePreview first puts up an empty frame, then has
 * TPreviewDrawing collect the names through ListArchiveNames, split them with SortPreviewNames,
 * turn the folders into rows with PreviewTreeLines and draw them. The running lister is kept in
 * one file-wide pointer, through which AbortPreview reaches it; a new listing stops the previous
 * one first. The finished picture reaches the canvas only while PreviewFileName() still equals the
 * file drawn, so the caller has to set that name beforehand.
 */
#include "Exe/UserInterface/UserInterface_DrawArcFiles.h"

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPalette>

#include <memory>
#include <set>
#include <unordered_set>

namespace {

// The splitter bar is 4 pixels wide, columns 116 to 119, so the list begins at 120. DrawHeader,
// DrawFrame and DrawFileItem repeat these positions as plain numbers and have to change along with
// the constants.
constexpr int kListLeft = 120;
constexpr int kSplitterLeft = 116;
constexpr int kFooterHeight = 20;
constexpr int kLineHeight = 14;
constexpr int kTreeTop = 29;
const QColor kTreeLineColour(132, 130, 132);

// Not owned: it points at the lister held by ListArchiveNames and goes back to null when List()
// returns or throws, before that lister is destroyed.
TLister* gPreviewLister = nullptr;

// SystemColours fills these fields by position, so their order has to match its return list.
struct TColours {
  QColor Window, ButtonFace, Shadow, Highlight, WindowText;
};

TColours SystemColours() {
  const QPalette palette = QApplication::palette();
  return {palette.color(QPalette::Base), palette.color(QPalette::Button), palette.color(QPalette::Dark),
          palette.color(QPalette::Light), palette.color(QPalette::WindowText)};
}

// The size is set after ApplyUIFont so that the requested one wins.
QFont PreviewFont(int pointSize) {
  QFont font;
  ApplyUIFont(font);
  font.setPointSize(pointSize);
  return font;
}

// The text before the first "\" (empty without one), and the text between
// the first and the second "\" (empty without a second one).
QString FirstPathPart(const QString& name) {
  // A name that begins with "\" has an empty first part too, and SortPreviewNames then treats it
  // as a root file.
  const qsizetype slash = name.indexOf(QLatin1Char('\\'));
  return slash < 0 ? QString() : name.left(slash);
}

QString SecondPathPart(const QString& name) {
  const qsizetype first = name.indexOf(QLatin1Char('\\'));
  if (first < 0) return QString();
  const qsizetype second = name.indexOf(QLatin1Char('\\'), first + 1);
  // "Docs\Sub\a.txt" has its slashes at 4 and 8, which gives mid(5, 3), "Sub". "Docs\a.txt" has
  // one slash and gives an empty text, because a.txt is a file and no subfolder.
  return second < 0 ? QString() : name.mid(first + 1, second - first - 1);
}

// The same folder for the views: names apart only in letter case or
// Unicode form ("Docs", "DOCS"; a Korean name composed or decomposed).
bool SameFolder(const QString& A, const QString& B) { return A == B || CompareFolderText(A, B) == 0; }

// Folder names, each folder once in the order first seen and spelt as first
// seen; names the views show as one folder are one.
class TFirstSeenList {
 public:
  explicit TFirstSeenList(QStringList& List) : list_(List) {}
  void AddOnce(const QString& text) {
    // Most names repeat a spelling met before: those skip the collation.
    if (text.isEmpty() || !spellings_.insert(text).second) return;
    // With "Docs", "DOCS", "Docs" the first is listed, the second is a new spelling but fails here
    // as the same folder, and the third already stops at spellings_.
    if (folders_.insert(text).second) list_ << text;
  }

 private:
  // The set takes two names as one when neither sorts before the other, that is when
  // CompareFolderText gives 0, the same test SameFolder makes.
  struct TFolderOrder {
    bool operator()(const QString& A, const QString& B) const { return CompareFolderText(A, B) < 0; }
  };
  // Refers to the caller's list, which has to outlive this object.
  QStringList& list_;
  std::unordered_set<QString> spellings_;
  std::set<QString, TFolderOrder> folders_;
};

// Dotted pixels along a horizontal or vertical run, every second one.
void DottedLine(QImage& image, int x1, int y1, int x2, int y2) {
  // Both ends are included. Testing the sum of the coordinates keeps all runs on one checkerboard:
  // column 7 gets its dots on odd rows, row 6 on even columns.
  for (int x = x1; x <= x2; ++x)
    for (int y = y1; y <= y2; ++y)
      if ((x + y) % 2 == 0) image.setPixelColor(x, y, kTreeLineColour);
}

// The middle of the 15 x 13 connector picture, where its runs meet.
constexpr int kLineMidX = 7;
constexpr int kLineMidY = 6;

// The connectors are drawn on a transparent ground, so that they show the
// line or item background they are drawn on, highlighted or not.
QImage TreeLine(int type) {
  QImage image(15, 13, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  switch (type) {
    case 1:
      DottedLine(image, kLineMidX, 0, kLineMidX, 12);
      DottedLine(image, kLineMidX, kLineMidY, 14, kLineMidY);
      break;
    // A plain vertical run without a tc constant; DrawTreeItem uses it to lead the first-level
    // line past the subfolders.
    case 2:
      DottedLine(image, kLineMidX, 0, kLineMidX, 12);
      break;
    case 3:
      DottedLine(image, kLineMidX, 0, kLineMidX, kLineMidY);
      DottedLine(image, kLineMidX, kLineMidY, 14, kLineMidY);
      break;
    case 4:
      DottedLine(image, 2, kLineMidY, 14, kLineMidY);
      break;
    // The outline of the box covers columns 3 to 11 and rows 2 to 10, centred on (7, 6), so the
    // dotted runs are cut to the pixels left around it.
    case 5: {
      DottedLine(image, kLineMidX, 0, kLineMidX, 1);
      DottedLine(image, 12, kLineMidY, 14, kLineMidY);
      DottedLine(image, kLineMidX, 11, kLineMidX, 12);
      QPainter p(&image);
      p.setPen(kTreeLineColour);
      p.setBrush(Qt::white);  // the expander box keeps its white face
      p.drawRect(3, 2, 8, 8);
      p.setPen(Qt::black);
      p.drawLine(5, kLineMidY, 9, kLineMidY);
      break;
    }
  }
  return image;
}

QImage FolderPicture() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(QColor(150, 110, 20));
  p.setBrush(QColor(240, 200, 80));
  p.drawRect(1, 3, 6, 2);
  p.drawRect(1, 5, 13, 8);
  p.setPen(QColor(255, 235, 150));
  // drawRect with a pen covers one pixel more than its size, here columns 1 to 14, so the light
  // line from 2 to 13 stays inside the outline.
  p.drawLine(2, 6, 13, 6);
  return image;
}

QImage ArchivePicture() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(QColor(70, 60, 120));
  p.setBrush(QColor(150, 130, 210));
  p.drawRect(2, 4, 11, 10);
  p.setBrush(QColor(190, 175, 240));
  p.drawRect(1, 1, 13, 3);
  p.fillRect(7, 2, 2, 12, QColor(240, 210, 90));
  return image;
}

// One drawing of the preview: the bitmap, the pictures it uses and the two
// pens that walk down the tree and the list.
class TPreviewDrawing {
 public:
  TPreviewDrawing(int width)
      : colours_(SystemColours()), bitmap_(width, PreviewHeight, QImage::Format_RGB32) {
    // Slot 0 stays a null image, so that a connector number is its own index.
    for (int type = 1; type <= 5; ++type) treeLines_[type] = TreeLine(type);
    folder_ = FolderPicture();
    archive_ = ArchivePicture();
  }

  // The empty frame with its header.
  void Init() {
    bitmap_.fill(colours_.Window);
    QPainter p(&bitmap_);
    DrawHeader(p);
    DrawFrame(p, bitmap_.width(), bitmap_.height());
  }

  // Good for one call per object: AddFooter makes the bitmap 20 rows taller, while the footer's
  // text keeps its place below PreviewHeight.
  void DrawContents(const QString& fileName) {
    QStringList names;
    ListArchiveNames(fileName, names);
    bitmap_.fill(colours_.Window);
    {
      // The block ends this painter before AddFooter replaces the bitmap it paints on.
      QPainter p(&bitmap_);
      DrawTree(p, names, fileName);
      DrawFrame(p, bitmap_.width(), bitmap_.height());
    }
    AddFooter(names.size());
  }

  void CopyTo(QPainter& canvas, int x, int y) const { canvas.drawImage(x + 2, y + 1, bitmap_); }

 private:
  void DrawHeader(QPainter& p) {
    p.fillRect(0, 0, 120, 15, colours_.ButtonFace);
    p.setPen(colours_.Shadow);
    p.drawLine(0, 15, 115, 15);
    p.setPen(colours_.Highlight);
    p.drawLine(0, 1, 119, 1);
    DrawText(p, 5, 3, 9, QStringLiteral("폴더"), colours_.WindowText);
  }

  void DrawFrame(QPainter& p, int w, int h) {
    p.setPen(colours_.Shadow);
    p.setBrush(Qt::NoBrush);
    // The order counts: the outline comes first, and the bar and the bevel lines then paint over
    // parts of it.
    p.drawRect(0, 0, w - 1, h - 1);
    p.fillRect(kSplitterLeft, 0, 4, h, colours_.ButtonFace);
    const auto line = [&](QColor colour, int x1, int y1, int x2, int y2) {
      p.setPen(colour);
      p.drawLine(x1, y1, x2, y2);
    };
    line(colours_.Window, 116, 0, 116, h - 1);
    line(colours_.Window, 0, h - 1, 115, h - 1);
    line(colours_.ButtonFace, 115, 1, 115, h - 2);
    line(colours_.ButtonFace, 1, h - 2, 114, h - 2);
    line(colours_.Shadow, 119, 0, 119, h - 2);
    line(colours_.Window, w - 1, 0, w - 1, h - 1);
    line(colours_.Window, 119, h - 1, w - 2, h - 1);
    line(colours_.ButtonFace, w - 2, 1, w - 2, h - 2);
    line(colours_.ButtonFace, 120, h - 2, w - 3, h - 2);
  }

  void DrawText(QPainter& p, int x, int y, int pointSize, const QString& text, QColor colour) {
    p.setFont(PreviewFont(pointSize));
    p.setPen(colour);
    // The point is the text's top left corner, not its baseline. The oversized rectangle leaves it
    // to the bitmap's edge to cut long names.
    p.drawText(QRect(x, y, 4000, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  }

  void DrawTree(QPainter& p, const QStringList& names, const QString& fileName) {
    const TPreviewNames sorted = SortPreviewNames(names);
    DrawHeader(p);
    if (!names.isEmpty()) {
      p.drawImage(3, 18, archive_);
      DrawText(p, 19, 18, 8, QFileInfo(fileName).fileName(), colours_.WindowText);
    }
    treeY_ = kTreeTop;
    const bool severalTopFolders = sorted.TopFolders.size() > 1;
    // A line that starts below the bitmap would draw nothing on it; with
    // thousands of top folders most of them do.
    for (const TPreviewTreeLine& line : PreviewTreeLines(sorted)) {
      // Rows start at 29 and are 14 apart, so the seventeenth, at 253, is the last to begin inside
      // the 261 rows.
      if (treeY_ >= bitmap_.height()) break;
      DrawTreeItem(p, line, severalTopFolders);
    }
    // Tree texts are not clipped at the splitter. This wipes what ran into the list area, so it
    // has to come after the tree and before the list; DrawFrame later covers the bar's own
    // columns.
    p.fillRect(QRect(QPoint(kListLeft, 1), QPoint(bitmap_.width() - 2, bitmap_.height() - 2)), colours_.Window);
    listY_ = 0;
    for (const QString& folder : sorted.TopFolders) {
      DrawFileItem(p, folder, true, true);
      // Checked after drawing: 19 folders bring listY_ to 266 and end the loop. The file loop then
      // still draws one row, which falls below the bitmap and leaves no mark.
      if (listY_ > PreviewHeight) break;
    }
    // Decided once for all root files: if the first name is empty, they are drawn without icons in
    // the shadow colour.
    const bool withIcons = !sorted.RootFiles.isEmpty() && !sorted.RootFiles.first().isEmpty();
    for (const QString& file : sorted.RootFiles) {
      DrawFileItem(p, file, false, withIcons);
      if (listY_ > PreviewHeight) break;
    }
  }

  void DrawTreeItem(QPainter& p, const TPreviewTreeLine& line, bool severalTopFolders) {
    const int x = 16 * line.Level;
    // At level 2 x is 32, so this run lands at 3, the column where level 1 (x = 16) has its
    // connector. With a single top folder there is nothing further down to lead to.
    if (line.Level == 2 && severalTopFolders) p.drawImage(x - 29, treeY_ + 1, treeLines_[2]);
    if (line.Connector >= 1 && line.Connector <= 5) p.drawImage(x - 13, treeY_ + 1, treeLines_[line.Connector]);
    p.drawImage(x + 3, treeY_ + 3, folder_);
    DrawText(p, x + 20, treeY_ + 2, 8, line.Text, colours_.WindowText);
    treeY_ += kLineHeight;
  }

  void DrawFileItem(QPainter& p, const QString& text, bool isFolder, bool withIcon) {
    p.fillRect(QRect(QPoint(kListLeft, listY_ + 3), QPoint(199, listY_ + 18)), colours_.Window);
    int textX = 121;
    QColor textColour = colours_.Shadow;
    if (withIcon) {
      p.drawImage(123, listY_ + 3, isFolder ? folder_ : DrawSmallFileIcon(text, colours_.Window));
      textX = 140;
      textColour = colours_.WindowText;
    }
    DrawText(p, textX, listY_ + 2, 8, text, textColour);
    listY_ += kLineHeight;
  }

  void AddFooter(qsizetype count) {
    // The bitmap grows from 261 to 281 rows, and the footer's rectangle fills rows 261 to 280.
    const int h = bitmap_.height() + kFooterHeight;
    QImage grown(bitmap_.width(), h, QImage::Format_RGB32);
    grown.fill(colours_.Window);
    QPainter p(&grown);
    p.drawImage(0, 0, bitmap_);
    p.setPen(colours_.Shadow);
    p.setBrush(colours_.ButtonFace);
    p.drawRect(0, h - kFooterHeight, bitmap_.width() - 1, kFooterHeight - 1);
    DrawText(p, 3, PreviewHeight + 3, 9, QStringLiteral(" 파일 수  ") + FormatThousands(count),
             colours_.WindowText);
    // The painter lets go of the image before bitmap_ takes it over.
    p.end();
    bitmap_ = grown;
  }

  TColours colours_;
  QImage bitmap_;
  QImage treeLines_[6];
  QImage folder_;
  QImage archive_;
  int treeY_ = kTreeTop;
  int listY_ = 0;
};

bool CanPreview(const QString& fileName) {
  const QFileInfo info(fileName);
  // IsArchiveFile is asked last, so it only gets names of existing regular files.
  return info.isFile() && !fileName.contains(QLatin1Char('*')) && IsArchiveFile(fileName);
}

}  // namespace

QString& PreviewFileName() {
  static QString name;
  return name;
}

void PaintArchivePreview(QPainter& Canvas, int X, int Y, int Width, const QString& FileName) {
  TPreviewDrawing drawing(Width);
  drawing.Init();
  drawing.CopyTo(Canvas, X, Y);
  Canvas.setFont(PreviewFont(9));
  Canvas.setPen(QApplication::palette().color(QPalette::WindowText));
  Canvas.drawText(QRect(3, 17, 400, 20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("미리보기"));
  if (!CanPreview(FileName)) return;
  drawing.DrawContents(FileName);
  // The selection may have moved on during the listing. The drawing is then dropped and the empty
  // frame stays.
  if (PreviewFileName() == FileName) drawing.CopyTo(Canvas, X, Y);
}

void AbortPreview() {
  if (gPreviewLister) gPreviewLister->Abort();
}

void ListArchiveNames(const QString& FileName, QStringList& Names) {
  // Names is left untouched when no lister class is found, but an earlier listing has been told to
  // stop even then.
  AbortPreview();
  const TListerClass* listerClass = FindListerClass(FileName);
  if (!listerClass) return;
  std::unique_ptr<TLister> lister = listerClass->CreateForNames(&Names);
  gPreviewLister = lister.get();
  lister->SetArchiveFile(FileName);
  lister->Preview = true;
  try {
    lister->List();
  } catch (...) {
    // Cleared before the exception unwinds and destroys the lister, or AbortPreview would call
    // into a dead object.
    gPreviewLister = nullptr;
    throw;
  }
  gPreviewLister = nullptr;
}

QImage DrawSmallFileIcon(const QString& Name, QColor Background) {
  constexpr int kIconSize = 16;
  QImage square(kIconSize, kIconSize, QImage::Format_RGB32);
  // RGB32 has no transparency, so the icon is blended with the background here, before shrinking
  // mixes neighbouring pixels.
  square.fill(Background);
  {
    QPainter p(&square);
    GetFileIcon(Name, false, false).paint(&p, 0, 0, kIconSize, kIconSize);
  }
  return square.scaled(12, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TPreviewNames SortPreviewNames(const QStringList& Names) {
  TPreviewNames sorted;
  TFirstSeenList subFolders(sorted.SubFolders);
  TFirstSeenList topFolders(sorted.TopFolders);
  QString firstFolder;
  // From "a.txt", "Docs\x.txt", "Img\1\p.png", "Docs\Sub\y.txt", "docs\Old\z.txt" come the root
  // file a.txt, the top folders Docs and Img, and the subfolders Sub and Old; "1" is left out
  // because Img is not the first folder.
  for (const QString& name : Names) {
    const QString first = FirstPathPart(name);
    if (first.isEmpty()) {
      sorted.RootFiles << name;
      continue;
    }
    if (firstFolder.isEmpty()) firstFolder = first;
    if (SameFolder(first, firstFolder)) subFolders.AddOnce(SecondPathPart(name));
    topFolders.AddOnce(first);
  }
  return sorted;
}

std::vector<TPreviewTreeLine> PreviewTreeLines(const TPreviewNames& Names) {
  std::vector<TPreviewTreeLine> lines;
  if (Names.TopFolders.isEmpty()) return lines;
  const bool several = Names.TopFolders.size() > 1;
  const bool hasSub = !Names.SubFolders.isEmpty();
  // Top folders Docs and Img with subfolders Sub and Old give Docs (tcExpanded), Sub (tcJunction),
  // Old (tcCorner) and Img (tcCorner).
  const int firstConnector = hasSub ? tcExpanded : several ? tcJunction : tcStub;
  lines.push_back({Names.TopFolders.first(), 1, firstConnector});
  const auto lastOrJunction = [](qsizetype i, qsizetype count) { return i + 1 == count ? tcCorner : tcJunction; };
  for (qsizetype i = 0; i < Names.SubFolders.size(); ++i)
    lines.push_back({Names.SubFolders[i], 2, lastOrJunction(i, Names.SubFolders.size())});
  for (qsizetype i = 1; i < Names.TopFolders.size(); ++i)
    lines.push_back({Names.TopFolders[i], 1, lastOrJunction(i, Names.TopFolders.size())});
  return lines;
}

QImage PreviewBitmap(const QString& Name) {
  if (Name == QLatin1String("NEWFOLDER")) return FolderPicture();
  if (Name == QLatin1String("TREEARCHIVE")) return ArchivePicture();
  if (Name.startsWith(QLatin1String("TREELINE"))) {
    bool ok = false;
    const int type = Name.mid(8).toInt(&ok);
    // The length test refuses spellings that toInt would accept, such as "TREELINE03".
    if (ok && type >= 1 && type <= 5 && Name.size() == 9) return TreeLine(type);
  }
  return QImage();
}
