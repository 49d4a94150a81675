/*
 * Runs skinned progress windows made of bitmaps and an ini file, and finds, lists and installs the
 * skin folders. A collection loads the body picture and keeps a working copy; elements draw into
 * the copy, and the window's paint event shows it. Timer ticks let the elements draw what changed
 * and then refresh the window. Elements restore their area from the untouched body picture before
 * redrawing. Mouse events go to the element under the pointer, and a press that no element takes
 * moves the window. Initialize has to run from the most derived constructor, because it calls the
 * virtual Build.
 */
#include "Exe/UserInterface/Widget.h"

#include "Exe/Archive/ArchiveClass_Zip.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <QtEndian>

#if MOFRA_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Skin reader

namespace {

// The longest side of a picture the BMP reader takes, and so of a widget.
constexpr int32_t kMaxBmpSide = 16384;

}  // namespace

// Two padded hex digits per channel: red 255, green 128, blue 0 gives "#FF8000". Alpha is dropped.
QString ColorToHtml(QColor Color) {
  return QStringLiteral("#%1%2%3")
      .arg(Color.red(), 2, 16, QLatin1Char('0'))
      .arg(Color.green(), 2, 16, QLatin1Char('0'))
      .arg(Color.blue(), 2, 16, QLatin1Char('0'))
      .toUpper();
}

// A text of the wrong form gives Default, while a pair that is not hexadecimal counts as 0:
// "#FFZZ10" becomes (255, 0, 16).
QColor HtmlToColor(const QString& Text, QColor Default) {
  if (Text.size() != 7 || !Text.startsWith(QLatin1Char('#'))) return Default;
  const auto pair = [&](int at) {
    bool ok = false;
    const int value = Text.mid(at, 2).toInt(&ok, 16);
    return ok ? value : 0;
  };
  return QColor(pair(1), pair(3), pair(5));
}

QString ReadSkinIniString(const QString& FileName, const QString& Section, const QString& Key) {
  return ReadIniString(FileName, Section, Key, QString());
}

// Reads decimal or 0x-prefixed numbers: "0x10" gives 16. A hex value above the signed range wraps,
// so "0xFFFFFFFF" is -1. Text that is no number gives Default, which is returned without the
// clamping below.
int32_t TWidgetConfig::ReadInteger(const QString& Section, const QString& Key, int32_t Default) {
  const QString text = ReadString(Section, Key, QString());
  bool ok = false;
  int32_t value = 0;
  if (text.size() > 2 && text[0] == QLatin1Char('0') && (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X')))
    value = static_cast<int32_t>(text.mid(2).toUInt(&ok, 16));
  else
    value = text.toInt(&ok, 10);
  if (!ok) return Default;
  // A position, size or count beyond the longest side a widget can have shows
  // nothing more; kept within it, the sums and products the elements make of
  // a few such numbers stay far inside 32 bits.
  return std::clamp(value, -kMaxBmpSide, kMaxBmpSide);
}

// The default travels through ReadString as "#RRGGBB" text, so a missing key and a written colour
// take the same path; text of the wrong form falls back to Default.
QColor TWidgetConfig::ReadColor(const QString& Section, const QString& Key, QColor Default) {
  const QString text = ReadString(Section, Key, ColorToHtml(Default));
  return text.isEmpty() ? Default : HtmlToColor(text, Default);
}

// The numbers index the alignment table in DrawText; a word that is neither "right" nor "center"
// means left.
int32_t TWidgetConfig::ReadAlignment(const QString& Section) {
  const QString text = ReadString(Section, QStringLiteral("Alignment"), QStringLiteral("Left")).trimmed().toLower();
  if (text == QLatin1String("right")) return 2;
  if (text == QLatin1String("center")) return 1;
  return 0;
}

// The range starts at -1 because DrawText takes that as "keep the alpha of the pixel underneath".
// 300 becomes 255 and -5 becomes -1.
int32_t TWidgetConfig::ReadAlpha(const QString& Section) {
  return std::clamp(ReadInteger(Section, QStringLiteral("Alpha"), 255), -1, 255);
}

void TWidgetConfig::ReadFont(const QString& Section, QString& Name, uint8_t& Style, QColor& Color, int32_t& Size) {
  Name = ReadString(Section, QStringLiteral("FontName"), QStringLiteral("굴림"));
  Size = ReadInteger(Section, QStringLiteral("FontSize"), 9);
  Color = ReadColor(Section, QStringLiteral("FontColor"), Qt::black);
  const QString words = ReadString(Section, QStringLiteral("FontStyle"), QString()).toLower();
  static const std::pair<const char*, TWidgetFontStyle> kStyleWords[] = {
      {"bold", fsBold}, {"italic", fsItalic}, {"underline", fsUnderline}, {"strikeout", fsStrikeOut}};
  Style = 0;
  // Words are found anywhere in the text, so "bold,italic" and "Bold Italic" both set two flags,
  // whatever separates them.
  for (const auto& [word, style] : kStyleWords)
    if (words.contains(QLatin1String(word))) Style |= style;
}

// Folder has to end with a slash, since file names are appended to it directly.
TWidgetIniConfig::TWidgetIniConfig(const QString& Folder)
    : TWidgetConfig(Folder), IniFile(Folder + QStringLiteral("Properties.ini")) {
  LoadSections();
}

void TWidgetIniConfig::LoadSections() {
  // The section names are read once, here; SectionExists answers from this list.
  Sections = ReadIniSectionNames(IniFile);
  Sections.sort(Qt::CaseInsensitive);
}

bool TWidgetIniConfig::SectionExists(const QString& Section) {
  return Sections.contains(Section, Qt::CaseInsensitive);
}

QString TWidgetIniConfig::ReadString(const QString& Section, const QString& Key, const QString& Default) {
  return ReadIniString(IniFile, Section, Key, Default);
}

// ---------------------------------------------------------------------------
// Skin folders and packages

QString UserWidgetsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Mofra/Widgets/");
}

QString ShippedWidgetsFolder() { return GetWidgetsFolder(); }

namespace {

// Keeps a name to one level below the folder it is appended to: separators, "." and ".." would
// lead elsewhere, and an empty name would mean the folder itself.
bool IsPlainFolderName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QImage NamePicture(const QString& name) {
  QImage picture(200, 100, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  const QFontMetrics metrics(painter.font());
  // A name wider than 200 pixels gives a negative x, so it is cut equally at both ends.
  const int x = (200 - metrics.horizontalAdvance(name)) / 2;
  const int y = (100 - metrics.height()) / 2;
  painter.setPen(Qt::black);
  painter.drawText(x, y + metrics.ascent(), name);
  return picture;
}

// Gives a 200 x 100 picture in every case: a larger preview is cropped at the right and bottom, a
// smaller one sits at the top left on white, and a missing or unreadable one is replaced by the
// skin's name.
QImage GalleryPicture(const QString& folder, const QString& name) {
  QImage picture;
  const QString preview = folder + QStringLiteral("Preview.bmp");
  if (QFileInfo::exists(preview)) {
    TWidgetBitmap bitmap;
    try {
      bitmap.LoadFromFile(preview);
      picture = bitmap.Image;
    } catch (const EBitmapLoadError&) {
    }
  }
  if (picture.isNull()) picture = NamePicture(name);
  QImage sized(200, 100, QImage::Format_ARGB32_Premultiplied);
  sized.fill(Qt::white);
  // The temporary painter ends with this statement, so the picture is finished before it is
  // returned.
  QPainter(&sized).drawImage(0, 0, picture);
  return sized;
}

// Every character a file name must not hold becomes "_".
QString CleanedTitle(QString title) {
  for (const QChar c : {u'"', u'*', u'/', u':', u'<', u'>', u'?', u'\\', u'|'}) title.replace(c, QLatin1Char('_'));
  return title;
}

// A new folder named after the pattern (its XXXXXX made unique), removed
// with everything in it when the install ends, however.
class TTemporaryFolder {
 public:
  explicit TTemporaryFolder(const QString& Pattern) {
    QTemporaryDir dir(Pattern);
    if (!dir.isValid()) throw std::runtime_error("임시 폴더를 만들 수 없습니다.");
    // The local QTemporaryDir would delete the folder at the end of this constructor; from here on
    // the destructor of this class has that duty.
    dir.setAutoRemove(false);
    path_ = dir.path() + QLatin1Char('/');
  }
  ~TTemporaryFolder() { DeleteFolder(path_, true); }
  TTemporaryFolder(const TTemporaryFolder&) = delete;
  TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;
  const QString& Path() const { return path_; }

 private:
  QString path_;
};

// Copies the files that lie directly in From (not in sub-folders) into the
// empty folder To; false when one could not be copied.
bool CopyTopLevelFiles(const QString& from, const QString& to) {
  // Symbolic links are left out, so a copied skin cannot refer to files elsewhere. An empty folder
  // counts as a success.
  const QFileInfoList files = QDir(from).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
  return std::all_of(files.cbegin(), files.cend(),
                     [&](const QFileInfo& file) { return QFile::copy(file.filePath(), to + file.fileName()); });
}

// Unpacks every entry of the package into Folder. Throws unless the package
// is whole (a download cut short has no ZIP directory) and every entry came
// out, so that no skin is installed from part of a package.
void UnpackPackage(const QString& fileName, const QString& folder) {
  const EFOpenError unreadable(fileName, QStringLiteral("위젯 패키지를 읽을 수 없습니다."));
  if (!HasZipDirectory(fileName)) throw unreadable;
  TZipExtracter extracter;
  extracter.SetArchiveFile(fileName);
  extracter.DestPath = folder;
  extracter.AllFiles = true;
  // The error list is shared, so its count before and after shows entries that failed during this
  // extraction even when Extract returns true.
  const uint64_t errorsBefore = ErrorList().AddedCount();
  if (!extracter.Extract(false) || ErrorList().AddedCount() != errorsBefore) throw unreadable;
}

// Makes the skin folder Destination from the files that lie directly in
// From. They are copied into a hidden folder beside it (the gallery does not
// list it), which is then renamed, so a skin folder appears whole or not at
// all; an installed skin of that name is replaced. False, with nothing left
// behind, when a step fails.
bool PlaceSkinFolder(const QString& from, const QString& destination) {
  if (!QDir().mkpath(UserWidgetsFolder())) return false;
  // The staging folder lies in the same parent as the skin, so the renames below need no copying
  // between file systems. It is removed on every way out, together with a replaced skin moved into
  // it.
  const TTemporaryFolder staging(UserWidgetsFolder() + QStringLiteral(".Installing-XXXXXX"));
  const QString skin = staging.Path() + QStringLiteral("skin");
  const QString previous = staging.Path() + QStringLiteral("previous");
  // cleanPath takes off the trailing slash, leaving a plain folder name for rename.
  const QString target = QDir::cleanPath(destination);
  if (!QDir().mkdir(skin) || !CopyTopLevelFiles(from, skin + QLatin1Char('/'))) return false;
  const bool replacing = QFileInfo::exists(target);
  // The old skin has to move away first, because a folder is not renamed onto an existing one.
  if (replacing && !QDir().rename(target, previous)) return false;
  if (QDir().rename(skin, target)) return true;
  // The new skin could not take its place, so the old one goes back before staging is deleted.
  if (replacing) QDir().rename(previous, target);
  return false;
}

// The sub-folder of Root named Name: that very name when it is there,
// otherwise one whose name differs only in case. The option keeps skin names
// lower-cased, while an installed skin's folder is named as its title is
// written.
QString SkinFolderIn(const QString& Root, const QString& Name) {
  // The exact name goes first, because on a case-sensitive file system "Blue" and "blue" can both
  // exist.
  if (QFileInfo(Root + Name).isDir()) return Name;
  for (const QString& folder : QDir(Root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    if (folder.compare(Name, Qt::CaseInsensitive) == 0) return folder;
  return QString();
}

}  // namespace

QString FindWidgetFolder(const QString& Name) {
  if (!IsPlainFolderName(Name)) return QString();
  // The user's folder is searched first, so an installed skin wins over a shipped one of the same
  // name. The result ends with a slash; an empty string means not found.
  for (const QString& root : {UserWidgetsFolder(), ShippedWidgetsFolder()}) {
    const QString folder = SkinFolderIn(root, Name);
    if (!folder.isEmpty()) return root + folder + QLatin1Char('/');
  }
  return QString();
}

// The name "default" stands for no skin. Another name needs a folder with both the ini file and
// the body picture, as Build throws without the latter.
bool IsWidgetAvailable() {
  const QString name = MainOptions().Widget;
  if (name.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0) return false;
  const QString folder = FindWidgetFolder(name);
  return !folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("Properties.ini")) &&
         QFileInfo::exists(folder + QStringLiteral("Body.bmp"));
}

void FillWidgetList(QStringList& Names, QStringList& Infos, std::vector<QImage>& Images) {
  // The names are gathered in a local list so that the duplicate test sees just this call's names.
  // "default" comes first with an empty info and no picture, so with empty lists passed in,
  // picture i belongs to name i + 1.
  QStringList names{QStringLiteral("default")};
  Infos << QString();
  for (const QString& root : {UserWidgetsFolder(), ShippedWidgetsFolder()}) {
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
      if (names.contains(name)) continue;  // a user's skin hides a shipped one of that name
      const QString folder = root + name + QLatin1Char('/');
      const QString ini = folder + QStringLiteral("Properties.ini");
      names << name;
      Infos << ReadSkinIniString(ini, QStringLiteral("Infomation"), QStringLiteral("Homepage")) + QLatin1Char(';') +
                   ReadSkinIniString(ini, QStringLiteral("Infomation"), QStringLiteral("Designer"));
      Images.push_back(GalleryPicture(folder, name));
    }
  }
  Names << names;
}

// Unpacks into a temporary folder, takes the title from the ini file there and then places the
// files under that title. A damaged package leaves by exception, the other failures by false; the
// temporary folder is removed either way.
bool InstallWidget(const QString& FileName, bool Silent) {
  if (!Silent && !AskYesNo(QStringLiteral("이 위젯을 설치 하시겠습니까?"))) return false;
  const TTemporaryFolder temp(GetSessionTempFolder() + QStringLiteral("WidgetsTemp-XXXXXX"));
  UnpackPackage(FileName, temp.Path());
  // The title comes from the package and becomes a folder name, so it is cleaned first and then
  // tested; cleaning alone would let ".." through.
  const QString title = CleanedTitle(ReadSkinIniString(temp.Path() + QStringLiteral("Properties.ini"),
                                                       QStringLiteral("Infomation"), QStringLiteral("Title")));
  if (!IsPlainFolderName(title)) {
    // An empty title, "." or ".." would name the widgets folder or its parent.
    if (!Silent) ShowInformation(QStringLiteral("위젯의 이름이 올바르지 않아 설치할 수 없습니다."));
    return false;
  }
  const QString destination = UserWidgetsFolder() + title + QLatin1Char('/');
  // With messages on, an installed skin of that name stops the install; a silent install goes on
  // and replaces it.
  if (!Silent && QFileInfo::exists(destination)) {
    ShowInformation(QStringLiteral("같은 이름의 위젯이 이미 설치되어 있습니다.\r기존 위젯을 제거한 후 다시 시도하십시오\r\r") +
                    QDir::toNativeSeparators(destination));
    return false;
  }
  if (!PlaceSkinFolder(temp.Path(), destination)) {
    // A title longer than a folder name can be, a full disk, no right to write.
    if (!Silent) ShowInformation(QStringLiteral("위젯을 설치할 수 없습니다.\r\r") + QDir::toNativeSeparators(destination));
    return false;
  }
  if (!Silent)
    ShowInformation(QStringLiteral("위젯을 설치하였습니다.\r\r이 위젯을 사용하시려면 환경설정의 \"위젯\" 탭에서 설정하십시오."));
  return true;
}

// ---------------------------------------------------------------------------
// Surface

namespace {

// memcpy is used because file fields need not be aligned for a direct read. The caller has to make
// sure that four bytes are there.
uint32_t U32At(const QByteArray& data, qsizetype at) {
  uint32_t value = 0;
  std::memcpy(&value, data.constData() + at, 4);
  return qFromLittleEndian(value);
}
uint16_t U16At(const QByteArray& data, qsizetype at) {
  uint16_t value = 0;
  std::memcpy(&value, data.constData() + at, 2);
  return qFromLittleEndian(value);
}

// The shift and width of a channel mask.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  // Scales a channel of any width to 8 bits. Mask 0x3FF00000 has shift 20 and top 1023, so a value
  // of 512 becomes 512 * 255 / 1023 = 127. A missing mask gives 0.
  uint8_t From(uint32_t pixel) const {
    if (!Mask) return 0;
    const uint32_t value = (pixel & Mask) >> Shift;
    const uint32_t top = Mask >> Shift;
    return top == 255 ? uint8_t(value) : uint8_t(value * 255 / top);
  }
  static TChannel Of(uint32_t mask) { return {mask, mask ? std::countr_zero(mask) : 0}; }
};

constexpr qsizetype kFileHeader = 14;

}  // namespace

// Reads 24-bit and 32-bit pictures itself to keep the fourth byte as alpha. The pixels go into a
// premultiplied image unchanged, so the colours of a 32-bit skin picture have to be premultiplied
// already. A null image means the data could not be read.
QImage ReadWidgetBmp(const QByteArray& Data) {
  if (Data.size() < kFileHeader + 40 || !Data.startsWith("BM")) return {};
  const uint32_t pixelOffset = U32At(Data, 10);
  const uint32_t headerSize = U32At(Data, 14);
  const int32_t width = static_cast<int32_t>(U32At(Data, 18));
  const int32_t rawHeight = static_cast<int32_t>(U32At(Data, 22));
  const uint16_t bits = U16At(Data, 28);
  const uint32_t compression = U32At(Data, 30);
  const bool ours = (bits == 32 && (compression == 0 || compression == 3)) || (bits == 24 && compression == 0);
  if (!ours) {  // palettes and run-length files: as the system reads them
    QImage image = QImage::fromData(Data, "BMP");
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  // INT32_MIN is ruled out ahead of std::abs, since its absolute value does not fit in 32 bits.
  if (headerSize < 40 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > kMaxBmpSide ||
      std::abs(rawHeight) > kMaxBmpSide)
    return {};
  const int32_t height = std::abs(rawHeight);
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits need 15 bytes and take (120 +
  // 31) / 32 * 4 = 16.
  const qsizetype rowBytes = ((qsizetype(width) * bits + 31) / 32) * 4;
  // The offset is compared first so that the subtraction cannot go negative; after this test every
  // row lies inside Data.
  if (pixelOffset > uint32_t(Data.size()) || rowBytes * height > Data.size() - qsizetype(pixelOffset)) return {};
  TChannel red = TChannel::Of(0x00FF0000), green = TChannel::Of(0x0000FF00), blue = TChannel::Of(0x000000FF),
           alpha = TChannel::Of(0xFF000000);
  if (compression == 3) {
    // The channel masks start right behind the first 40 bytes of the info header, at 14 + 40 = 54.
    const qsizetype masks = kFileHeader + 40;
    if (Data.size() < masks + 12) return {};
    red = TChannel::Of(U32At(Data, masks));
    green = TChannel::Of(U32At(Data, masks + 4));
    blue = TChannel::Of(U32At(Data, masks + 8));
    // Without an alpha mask the fourth byte is still the alpha of our skins.
    if (headerSize >= 56 && Data.size() >= masks + 16 && U32At(Data, masks + 12)) alpha = TChannel::Of(U32At(Data, masks + 12));
  }
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int32_t row = 0; row < height; ++row) {
    const int32_t fileRow = rawHeight > 0 ? height - 1 - row : row;  // bottom-up unless the height is negative
    const uchar* source = reinterpret_cast<const uchar*>(Data.constData()) + pixelOffset + fileRow * rowBytes;
    auto* target = reinterpret_cast<uint32_t*>(image.scanLine(row));
    for (int32_t x = 0; x < width; ++x) {
      if (bits == 24) {
        const uchar* p = source + x * 3;
        // The file stores blue, green, red; 24-bit pictures have no alpha and become opaque.
        target[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        continue;
      }
      uint32_t pixel = 0;
      std::memcpy(&pixel, source + x * 4, 4);
      pixel = qFromLittleEndian(pixel);
      target[x] = (uint32_t(alpha.From(pixel)) << 24) | (uint32_t(red.From(pixel)) << 16) |
                  (uint32_t(green.From(pixel)) << 8) | blue.From(pixel);
    }
  }
  return image;
}

void TWidgetBitmap::LoadFromFile(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) throw EBitmapLoadError(FileName);
  QImage image = ReadWidgetBmp(file.readAll());
  // The test comes before the assignment, so a failed load leaves the earlier picture in place.
  if (image.isNull()) throw EBitmapLoadError(FileName);
  Image = std::move(image);
}

namespace {

// The part of the rectangle that lies inside the picture, worked out in 64
// bits so that no position or size taken from a skin can wrap around; empty
// when nothing is inside.
QRect InsideOf(const QImage& image, int64_t x, int64_t y, int64_t width, int64_t height) {
  // A rectangle at x = -5 with width 20 on a picture 100 wide keeps columns 0 to 14.
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(x + width, image.width());
  const int64_t bottom = std::min<int64_t>(y + height, image.height());
  if (right <= left || bottom <= top) return {};
  return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

// Replaces pixels with their alpha, without blending. Nothing is clipped here: both rectangles
// have to lie inside their images, which InsideOf sees to, and both images need 4 bytes per pixel.
void CopyPixels(QImage& target, QPoint at, const QImage& source, QRect from) {
  for (int row = 0; row < from.height(); ++row) {
    const auto* s = reinterpret_cast<const uint32_t*>(source.constScanLine(from.top() + row)) + from.left();
    auto* t = reinterpret_cast<uint32_t*>(target.scanLine(at.y() + row)) + at.x();
    std::memmove(t, s, size_t(from.width()) * 4);
  }
}

// Colours are scaled by alpha as the premultiplied format demands: 200 at alpha 128 becomes 200 *
// 128 / 255 = 100. Alpha 0 clears the whole pixel, since no colour may exceed its alpha.
uint32_t Premultiplied(uint32_t rgb, uint32_t alpha) {
  const auto channel = [&](int shift) { return ((rgb >> shift) & 0xFF) * alpha / 255; };
  if (alpha == 0) return 0;
  if (alpha == 255) return 0xFF000000u | (rgb & 0xFFFFFF);
  return (alpha << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

}  // namespace

void TWidgetBitmap::CopyRect(const TWidgetBitmap& Source, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  // Source and target use the same position, which is what restoring the background needs. The
  // second intersection guards against a source smaller than this picture.
  const QRect rect = InsideOf(Image, X, Y, Width, Height) & Source.Image.rect();
  if (rect.isEmpty()) return;
  CopyPixels(Image, rect.topLeft(), Source.Image, rect);
}

// Adds the source's own offset to the position and copies the part that falls inside, alpha
// included. False means that nothing was inside.
bool TWidgetBitmap::DrawBitmap(int32_t X, int32_t Y, const TWidgetBitmap& Source) {
  const int64_t x = int64_t(X) + Source.OffsetX;
  const int64_t y = int64_t(Y) + Source.OffsetY;
  const QRect target = InsideOf(Image, x, y, Source.Width(), Source.Height());
  if (target.isEmpty()) return false;
  // The part cut off at the left or top is skipped in the source too: a picture 30 wide at x = -10
  // is drawn at 0 from its column 10, 20 pixels wide.
  const QRect from(int(target.left() - x), int(target.top() - y), target.width(), target.height());
  CopyPixels(Image, target.topLeft(), Source.Image, from);
  return true;
}

bool TWidgetBitmap::DrawText(int32_t Left, int32_t Top, int32_t Alpha, int32_t Alignment, const QString& Text,
                             int32_t Height, int32_t Width) {
  // The text box is limited to 1024 pixels each way and to the picture; text that does not fit the
  // remaining width is shortened with an ellipsis.
  const QRect rect = InsideOf(Image, Left, Top, std::min(Width, 1024), std::min(Height, 1024));
  if (rect.isEmpty()) return false;
  // A real copy, needed later to tell which pixels the text has changed.
  const QImage saved = Image.copy(rect);
  // Text is drawn over the colour values as they are, as on a surface that
  // knows no alpha; the pixels it changed then take their alpha.
  QImage canvas(rect.size(), QImage::Format_RGB32);
  for (int row = 0; row < rect.height(); ++row) {
    const auto* s = reinterpret_cast<const uint32_t*>(saved.constScanLine(row));
    auto* t = reinterpret_cast<uint32_t*>(canvas.scanLine(row));
    for (int x = 0; x < rect.width(); ++x) t[x] = s[x] | 0xFF000000u;
  }
  {
    // The painter lives in its own block so that it has finished before the canvas is read.
    QPainter painter(&canvas);
    painter.setFont(Font);
    painter.setPen(FontColor);
    static constexpr Qt::Alignment kAlignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    const QString line = QFontMetrics(Font).elidedText(Text, Qt::ElideRight, rect.width());
    painter.drawText(QRect(QPoint(0, 0), rect.size()),
                     int(kAlignments[std::clamp(Alignment, 0, 2)] | Qt::AlignVCenter) | Qt::TextSingleLine, line);
  }
  for (int row = 0; row < rect.height(); ++row) {
    const auto* before = reinterpret_cast<const uint32_t*>(saved.constScanLine(row));
    const auto* drawn = reinterpret_cast<const uint32_t*>(canvas.constScanLine(row));
    auto* target = reinterpret_cast<uint32_t*>(Image.scanLine(rect.top() + row)) + rect.left();
    for (int x = 0; x < rect.width(); ++x) {
      // Pixels whose colour stayed the same keep their old value and alpha, so the box around the
      // letters leaves no trace.
      if ((drawn[x] & 0xFFFFFF) == (before[x] & 0xFFFFFF)) continue;
      // With -1 the text takes on the transparency of the skin at that pixel; another value is
      // used for every changed pixel.
      const uint32_t alpha = Alpha == -1 ? before[x] >> 24 : uint32_t(Alpha);
      // The canvas colour is opaque, so it is scaled by the chosen alpha before it goes back.
      target[x] = Premultiplied(drawn[x], alpha);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Collection

namespace {

std::function<bool()>& CompositorProbe() {
  // A static inside a function is created at first use, so the probe can be set or asked at any
  // time during start-up.
  static std::function<bool()> probe;
  return probe;
}

bool AskX11ForCompositor() {
#if MOFRA_HAVE_XCB
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // Without an X11 connection nobody can be asked, and the answer is that compositing is
  // available.
  if (!x11 || !x11->connection()) return true;
  xcb_connection_t* connection = x11->connection();
  const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
  if (!atom) return true;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
  // A compositing manager owns this selection while it runs, so having an owner is the answer. The
  // replies are allocated by XCB and have to be freed by the caller.
  const bool running = owner && owner->owner != XCB_NONE;
  std::free(owner);
  std::free(atom);
  return running;
#else
  return true;
#endif
}

}  // namespace

bool CompositorRunning() { return CompositorProbe() ? CompositorProbe()() : AskX11ForCompositor(); }

void SetCompositorProbe(std::function<bool()> Probe) { CompositorProbe() = std::move(Probe); }

// A fading window starts at alpha 5 and is raised by the timer; without fading it starts opaque.
// Derived classes pass false for InitializeNow, because a virtual call from this constructor would
// not reach their Build.
TWidgetCollection::TWidgetCollection(QWidget* Host, bool Fade, const QString& SkinFolder, bool InitializeNow)
    : SkinFolder(SkinFolder), Window(Host), Fade(Fade), Alpha(Fade ? 5 : 255) {
  Config = std::make_unique<TWidgetIniConfig>(SkinFolder);
  Timer.setInterval(50);
  QObject::connect(&Timer, &QTimer::timeout, this, [this] { TimerTick(); });
  // Kept as a replaceable function; by default the window system carries out the move, which needs
  // a native window handle.
  StartMove = [this] {
    if (Window && Window->windowHandle()) Window->windowHandle()->startSystemMove();
  };
  if (InitializeNow) Initialize();
}

TWidgetCollection::~TWidgetCollection() {
  Timer.stop();
  // The filter comes off before the elements are deleted, so no event can reach one of them
  // afterwards.
  if (Window) Window->removeEventFilter(this);
  while (!Elements.empty()) Elements.pop_back();
}

void TWidgetCollection::Initialize() {
  // The pictures are built even without a window, so a collection can be drawn and examined on its
  // own. The body picture has to be loaded before the window takes its size.
  Build();
  if (!Window) return;
  // Without a compositor, partial transparency has no effect: the outline then comes from a mask
  // and the window appears at full opacity at once.
  if (!CompositorRunning()) {
    MaskFromAlpha = true;
    Fade = false;
    Alpha = 255;
  }
  Window->setAttribute(Qt::WA_TranslucentBackground);
  Window->setMouseTracking(true);
  Window->setFixedSize(Background.Image.size());
  Window->installEventFilter(this);
  UpdateLayered();
}

void TWidgetCollection::Build() {
  // Throws when the body picture cannot be read, so Initialize stops before it touches the window.
  Background.LoadFromFile(SkinFolder + QStringLiteral("Body.bmp"));
  // copy() makes the two pictures independent; Background has to stay unchanged, as Erase takes
  // its pixels from it.
  Working.Image = Background.Image.copy();
}

// Runs in two passes so that buttons end up on top of labels and pictures drawn in the same round.
// Changed is set but not cleared here; the caller starts it as false.
void TWidgetCollection::HasChanges(bool& Changed) {
  for (const auto& element : Elements)
    if (!element->TakesPresses() && element->Paint()) {
      Changed = true;
      // The element has just drawn over the buttons it overlaps, so they are marked to draw again
      // in the second pass.
      RedrawPressablesUnder(*element);
    }
  for (const auto& element : Elements)
    if (element->TakesPresses() && element->Paint()) Changed = true;
}

void TWidgetCollection::RedrawPressablesUnder(const TWidgetObject& Cover) {
  for (const auto& element : Elements)
    if (element.get() != &Cover && element->TakesPresses() && element->Overlaps(Cover)) element->ResetPaint();
}

void TWidgetCollection::SetTimerEnabled(bool Value) {
  if (Value)
    Timer.start();
  else
    Timer.stop();
}

// The collection takes ownership and deletes the element, so elements have to be created with new.
// Their order in the list is also their stacking order, the last on top.
void TWidgetCollection::AddElement(TWidgetObject* Element) { Elements.emplace_back(Element); }

void TWidgetCollection::ClearHover() {
  for (const auto& element : Elements) element->Leave();
}

void TWidgetCollection::UpdateLayered() {
  if (!Window) return;
  ++LayeredUpdates;
  // The mask knows just shown and hidden pixels, so a threshold decides for the half-transparent
  // ones.
  if (MaskFromAlpha) Window->setMask(QBitmap::fromImage(Working.Image.createAlphaMask(Qt::ThresholdAlphaDither)));
  Window->setWindowOpacity(Alpha / 255.0);
  Window->update();
}

// Blocks until the window is invisible: from 255 it takes 26 steps, down to 5 and then to 0.
// TimerTick raises an alpha below 255, so the timer has to be stopped first.
void TWidgetCollection::FadeOut() {
  if (!Fade) return;
  while (Alpha > 0) {
    Alpha = Alpha >= 10 ? Alpha - 10 : 0;
    UpdateLayered();
    // Lets the repaint through but holds back user input, so no click arrives in the middle of the
    // fade.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(1);
  }
}

void TWidgetCollection::TimerTick() {
  bool changed = false;
  HasChanges(changed);
  // An unchanged picture still needs an update while the fade-in runs.
  if (!changed && Alpha >= 255) return;
  // From 5 the alpha goes 30, 55 and so on to 230 and then 255: ten ticks, about half a second at
  // 50 ms.
  if (Alpha < 255) Alpha = Alpha >= 230 ? 255 : Alpha + 25;
  UpdateLayered();
}

TWidgetObject* TWidgetCollection::ElementAt(int32_t X, int32_t Y) const {
  TWidgetObject* topmost = nullptr;
  // Walks from the top down. An element that takes presses wins over one above it that does not,
  // so a label lying across a button does not block it; otherwise the topmost hit is returned.
  for (auto it = Elements.rbegin(); it != Elements.rend(); ++it) {
    if (!(*it)->HitTest(X, Y)) continue;
    if ((*it)->TakesPresses()) return it->get();
    if (!topmost) topmost = it->get();
  }
  return topmost;
}

void TWidgetCollection::MouseMoveAt(int32_t X, int32_t Y) {
  Qt::CursorShape cursor = Qt::ArrowCursor;
  if (TWidgetObject* element = ElementAt(X, Y)) {
    // Enter takes the hover from the other elements itself, so ClearHover is needed just for empty
    // ground.
    element->Enter();
    cursor = element->GetCursor();
  } else {
    ClearHover();
  }
  if (Window) Window->setCursor(cursor);
}

void TWidgetCollection::LeftButtonDownAt(int32_t X, int32_t Y) {
  TWidgetObject* element = ElementAt(X, Y);
  Captured = element;
  if (element && element->MouseDown()) return;
  // The element refused the press or there was none, so the press drags the window. The mouse is
  // released first to leave the pointer to the window system.
  Captured = nullptr;
  if (Window) Window->releaseMouse();
  if (StartMove) StartMove();
}

void TWidgetCollection::LeftButtonUp() {
  if (!Captured) return;
  TWidgetObject* element = Captured;
  // Cleared before the call, so a click handler that lets further events in finds no press
  // pending. The release goes to the pressed element wherever the pointer is; the element decides
  // by Hover whether it was a click.
  Captured = nullptr;
  element->MouseUp();
}

bool TWidgetCollection::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != Window) return false;
  switch (Event->type()) {
    case QEvent::Paint: {
      QPainter painter(Window);
      // Source mode puts the picture's alpha into the window in place of blending it with what was
      // there, so transparent parts stay transparent.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(0, 0, Working.Image);
      // The event ends here; the widget's own painting would cover the skin.
      return true;
    }
    case QEvent::MouseMove: {
      const QPoint at = static_cast<QMouseEvent*>(Event)->position().toPoint();
      MouseMoveAt(at.x(), at.y());
      return false;
    }
    // A press or release marks the element under it as the one the pointer
    // is over, as a move there would: a window that appeared under a still
    // pointer has had no move, and a move may come late. A button clicks
    // when the release is over it.
    case QEvent::MouseButtonPress:
    // Qt sends the second press of a quick pair as a double click, so without this case every
    // other fast click would be lost.
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(Event);
      if (mouse->button() != Qt::LeftButton) return false;
      const QPoint at = mouse->position().toPoint();
      MouseMoveAt(at.x(), at.y());
      LeftButtonDownAt(at.x(), at.y());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(Event);
      if (mouse->button() != Qt::LeftButton) return false;
      const QPoint at = mouse->position().toPoint();
      MouseMoveAt(at.x(), at.y());
      LeftButtonUp();
      return false;
    }
    case QEvent::WindowActivate:
      SetActive(true);
      return false;
    case QEvent::WindowDeactivate:
      SetActive(false);
      return false;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Elements

TWidgetObject::TWidgetObject(TWidgetCollection* Owner)
    : Owner(Owner), Working(&Owner->Working), Background(&Owner->Background) {
  // Hands the new element to the collection, which owns it from here on.
  Owner->AddElement(this);
}

// Puts the body picture back over the element's present bounds, so it has to run before Load
// changes them. Buttons wiped out along with it are marked to draw again.
void TWidgetObject::Erase() {
  if (!Working || !Background) return;
  Working->CopyRect(*Background, Left, Top, Width, Height);
  if (!TakesPresses()) Owner->RedrawPressablesUnder(*this);
}

void TWidgetObject::LoadBounds(const QString& Section) {
  Left = Config().ReadLeft(Section);
  Top = Config().ReadTop(Section);
  Width = Config().ReadWidth(Section);
  Height = Config().ReadHeight(Section);
}

bool TWidgetObject::HitTest(int32_t X, int32_t Y) {
  // Right and bottom edges are exclusive: Left 10 and Width 5 hit x from 10 to 14.
  return Visible && Left <= X && X < Left + Width && Top <= Y && Y < Top + Height;
}

bool TWidgetObject::Overlaps(const TWidgetObject& Other) const {
  return QRect(Left, Top, Width, Height).intersects(QRect(Other.Left, Other.Top, Other.Width, Other.Height));
}

void TWidgetObject::Enter() {
  if (Hover) return;
  // The others leave before this one enters, so at most one element has the hover at a time.
  Owner->ClearHover();
  Hover = true;
  MouseEnter();
}

void TWidgetObject::Leave() {
  if (!Hover) return;
  Hover = false;
  MouseLeave();
}

void TWidgetObject::SetVisible(bool Value) {
  if (Value == Visible) return;
  Visible = Value;
  Erase();
  // The area was just erased, so an element coming back has to draw even though its content is the
  // same.
  if (Visible) ResetPaint();
}

bool TWidgetAnimate::Load(const QString& Section) {
  Erase();
  Frames.clear();
  Left = 0;
  Top = 0;
  FrameIndex = 0;
  Count = Config().ReadInteger(Section, QStringLiteral("Count"), 0);
  try {
    // Count does not include the base picture: Count 3 loads the numbers 0 to 3, four files in
    // all. With a Count of 0 or less nothing is loaded.
    for (int32_t n = 0; Count > 0 && n <= Count; ++n) AddFrame(Section, n);
  } catch (const EBitmapLoadError&) {
    return false;
  }
  return true;
}

void TWidgetAnimate::AddFrame(const QString& Section, int32_t N) {
  auto frame = std::make_unique<TWidgetBitmap>();
  frame->LoadFromFile(SkinFile(Section + QString::number(N) + QStringLiteral(".bmp")));
  // Picture 0 fixes the place and size of the animation; the later ones are placed by their own
  // offsets from that corner and may be smaller.
  if (N == 0) {
    Left = Config().ReadLeft(Section);
    Top = Config().ReadTop(Section);
    Width = frame->Width();
    Height = frame->Height();
  } else {
    frame->OffsetX = Config().ReadInteger(Section, QString::number(N) + QStringLiteral(".X"), 0);
    frame->OffsetY = Config().ReadInteger(Section, QString::number(N) + QStringLiteral(".Y"), 0);
  }
  Frames.push_back(std::move(frame));
}

bool TWidgetAnimate::Paint() {
  if (!Visible || Frames.empty()) return false;
  Working->DrawBitmap(Left, Top, *Frames[size_t(FrameIndex)]);
  if (OnFrameDrawn) OnFrameDrawn(FrameIndex);
  // Picture 0 is drawn once as the base and the rest repeat: four frames run 0, 1, 2, 3, 1, 2, 3.
  if (++FrameIndex >= int32_t(Frames.size())) FrameIndex = 1;
  return true;
}

bool TWidgetLabel::Load(const QString& Section) {
  Erase();
  LoadBounds(Section);
  Alignment = Config().ReadAlignment(Section);
  Alpha = Config().ReadAlpha(Section);
  Config().ReadFont(Section, FontName, FontStyle, FontColor, FontSize);
  Text.clear();
  // Both texts are empty, so the label draws nothing until a text is set.
  LastText.clear();
  return true;
}

// Draws when the text differs from the one last drawn. The old text has to be erased first,
// because DrawText leaves the pixels between the letters as they are.
bool TWidgetLabel::Paint() {
  if (!Visible || Text == LastText) return false;
  Erase();
  QFont font(FontName);
  // QFont takes no point size of 0 or less, so such a setting becomes 9.
  font.setPointSize(FontSize > 0 ? FontSize : 9);
  font.setBold(FontStyle & fsBold);
  font.setItalic(FontStyle & fsItalic);
  font.setUnderline(FontStyle & fsUnderline);
  font.setStrikeOut(FontStyle & fsStrikeOut);
  Working->Font = font;
  Working->FontColor = FontColor;
  Working->DrawText(Left, Top, Alpha, Alignment, Text, Height, Width);
  LastText = Text;
  return true;
}

bool TWidgetButton::Load(const QString& Section) {
  Erase();
  Left = Config().ReadLeft(Section);
  Top = Config().ReadTop(Section);
  try {
    for (int i = 0; i < 4; ++i) {
      // The files are numbered from 1 and the array from 0; Paint subtracts 1 for the same reason.
      // The first picture gives the size used for hit testing.
      Pictures[size_t(i)].LoadFromFile(SkinFile(Section + QString::number(i + 1) + QStringLiteral(".bmp")));
      if (i == 0) {
        Width = Pictures[0].Width();
        Height = Pictures[0].Height();
      }
    }
  } catch (const EBitmapLoadError&) {
    return false;
  }
  return true;
}

bool TWidgetButton::Paint() {
  if (!Visible) return false;
  const TWidgetBitmap* picture = &Pictures[size_t(PictureNumber() - 1)];
  // The picture last drawn is remembered by its address, so a button costs nothing on ticks where
  // its state stays the same.
  if (picture == LastDrawn) return false;
  LastDrawn = picture;
  return Working->DrawBitmap(Left, Top, *picture);
}

void TWidgetButton::MouseUp() {
  Pressed = false;
  // A release away from the button ends the press without a click, which lets the user change
  // their mind.
  if (Hover) Click();
}

void TWidgetCheckBox::MouseUp() {
  if (!Hover) return;
  Checked = !Checked;
  // Pressed follows Checked, so the box keeps its pressed look while it is checked. Click comes
  // last and its handler sees the new state.
  Pressed = Checked;
  Click();
}

bool TWidgetImage::Load(const QString& Section) {
  Erase();
  Left = Config().ReadLeft(Section);
  Top = Config().ReadTop(Section);
  Homepage = Config().ReadString(Section, QStringLiteral("Homepage"), QString());
  try {
    Deactivated.LoadFromFile(SkinFile(Section + QStringLiteral("Deactivate.bmp")));
    // The size comes from the inactive picture and holds for both states.
    Width = Deactivated.Width();
    Height = Deactivated.Height();
    Activated.LoadFromFile(SkinFile(Section + QStringLiteral("Activate.bmp")));
  } catch (const EBitmapLoadError&) {
    return false;
  }
  return true;
}

bool TWidgetImage::Paint() {
  if (!Visible) return false;
  const TWidgetBitmap* picture = ActiveIndex == 0 ? &Deactivated : &Activated;
  if (picture == LastDrawn) return false;
  LastDrawn = picture;
  return Working->DrawBitmap(Left, Top, *picture);
}

bool TWidgetImage::MouseDown() {
  // Without a homepage the press is refused, and the collection then moves the window, so a plain
  // logo works as a handle.
  if (Homepage.isEmpty()) return false;
  Pressed = true;
  return true;
}

void TWidgetImage::MouseUp() {
  Pressed = false;
  if (Hover) Click();
}

Qt::CursorShape TWidgetImage::GetCursor() {
  // The hand appears when a click would do something: it needs a handler and a homepage.
  return OnClick && !Homepage.isEmpty() ? Qt::PointingHandCursor : Qt::ArrowCursor;
}

// 57 gives 0, 5, 7 and 100 gives 1, 0, 0. 1000 gives 0, 0, 0, which makes it usable as the
// "nothing drawn" value.
TPercentDigits SplitPercent(int32_t V) { return {(V % 1000) / 100, (V % 100) / 10, V % 10}; }

bool TWidgetPercent::Load(const QString& Section) {
  Erase();
  LoadBounds(Section);
  Value = 0;
  // 1000 lies above every percentage, so the first Paint takes the path for a fallen value and
  // starts from a clean area.
  LastValue = 1000;
  const auto load = [&](TWidgetBitmap& picture, const QString& file, const QString& offsetKey) {
    picture.LoadFromFile(SkinFile(QStringLiteral("Percent") + file + QStringLiteral(".bmp")));
    picture.OffsetX = Config().ReadInteger(Section, offsetKey + QStringLiteral(".X"), 0);
    picture.OffsetY = Config().ReadInteger(Section, offsetKey + QStringLiteral(".Y"), 0);
  };
  try {
    load(PercentBack, QStringLiteral("%"), QStringLiteral("%"));
    load(Hundred, QStringLiteral("100"), QStringLiteral("100"));
    // The tens pictures are named "00", "10" up to "90" and share one offset; the ten units share
    // another.
    for (int i = 0; i < 10; ++i) load(Tens[size_t(i)], QStringLiteral("%1").arg(i * 10, 2, 10, QLatin1Char('0')), QStringLiteral("10"));
    for (int i = 0; i < 10; ++i) load(Units[size_t(i)], QString::number(i), QStringLiteral("1"));
  } catch (const EBitmapLoadError&) {
    return false;
  }
  return true;
}

void TWidgetPercent::DrawPicture(const TWidgetBitmap& Picture, const QString& Name) {
  Working->DrawBitmap(Left, Top, Picture);
  if (OnPictureDrawn) OnPictureDrawn(Name);
}

void TWidgetPercent::Erase() {
  TWidgetObject::Erase();
  // A hidden element gets the bare background back, a visible one its percent sign as well.
  // LastValue then tells Paint that no digit is left.
  if (!Visible) return;
  DrawPicture(PercentBack, QStringLiteral("%"));
  LastValue = 1000;
}

bool TWidgetPercent::Paint() {
  if (!Visible || Value == LastValue) return false;
  // Digits are drawn over the old ones without erasing as long as the value grows; a smaller value
  // needs the area cleared first.
  if (Value < LastValue) {
    Erase();
    DrawPicture(PercentBack, QStringLiteral("%"));
    LastValue = 1000;
  }
  if (Value < 1) {
    DrawPicture(Units[0], QStringLiteral("0"));
  } else {
    // Just the digits that differ are drawn: from 57 to 58 the units alone. After an erase 1000
    // counts as 0, 0, 0, so 7 is drawn without a leading zero.
    const TPercentDigits before = SplitPercent(LastValue);
    const TPercentDigits now = SplitPercent(Value);
    if (before.Units != now.Units) DrawPicture(Units[size_t(now.Units)], QString::number(now.Units));
    if (before.Tens != now.Tens) DrawPicture(Tens[size_t(now.Tens)], QStringLiteral("%1").arg(now.Tens * 10, 2, 10, QLatin1Char('0')));
    if (before.Hundreds != now.Hundreds) {
      DrawPicture(Hundred, QStringLiteral("100"));
      // The hundred picture is drawn after the tens and may cover them, so the "00" goes on top
      // again: from 99 to 100 the order is "0", "00", "100", "00".
      if (now.Hundreds == 1) DrawPicture(Tens[0], QStringLiteral("00"));
    }
  }
  LastValue = Value;
  return true;
}

bool TWidgetProgressBar::Load(const QString& Section) {
  Erase();
  try {
    Tile.LoadFromFile(SkinFile(QStringLiteral("Progress.bmp")));
  } catch (const EBitmapLoadError&) {
    return false;
  }
  BarCount = Config().ReadInteger(Section, QStringLiteral("BarCount"), 0);
  BarSpace = Config().ReadInteger(Section, QStringLiteral("BarSpace"), 0);
  Lit = 0;
  LitDrawn = 0;
  // The distance from one tile to the next. A tile 6 wide with a space of 2 gives 8, and 20 bars
  // make the element 160 wide.
  Step = Tile.Width() + BarSpace;
  Left = Config().ReadLeft(Section);
  Top = Config().ReadTop(Section);
  Width = Step * BarCount;
  Height = Tile.Height();
  return true;
}

int32_t TWidgetProgressBar::LitCount() const {
  // Also keeps a total of 0 out of the division.
  if (Total == 0 || Done == 0) return 0;
  // With 10 bars, 25 of 100 gives 2.5 and so 2 tiles; 99 of 100 gives 9.9, rounds to 10 and is
  // taken back to 9 below.
  auto lit = static_cast<int32_t>(std::nearbyint(double(Done) / double(Total) * BarCount));  // half to even
  if (Done < Total && lit == BarCount) --lit;  // the last tile lights only at completion
  return lit;
}

bool TWidgetProgressBar::Paint() {
  if (!Visible) return false;
  Lit = LitCount();
  if (Lit == LitDrawn) return false;
  // Tiles can be added but not taken away singly, so a shorter bar is erased and drawn from the
  // first tile.
  if (Lit < LitDrawn) {
    Erase();
    LitDrawn = 0;
  }
  for (int32_t i = LitDrawn; i < Lit; ++i) Working->DrawBitmap(Left + i * Step, Top, Tile);
  LitDrawn = Lit;
  return true;
}

// ---------------------------------------------------------------------------
// The progress element set

TMofraWidget::TMofraWidget(QWidget* Host, bool Fade, const QString& SkinFolder, bool InitializeNow)
    : TWidgetCollection(Host, Fade, SkinFolder, false) {
  // The base constructor was given false, so that Build runs here, where the version of this class
  // is reached.
  if (InitializeNow) Initialize();
}

template <typename T>
T* TMofraWidget::MakeElement(const QString& Section) {
  // A skin may leave an element out. The pointer is then null, so code using these members has to
  // test it first.
  if (!Config->SectionExists(Section)) return nullptr;
  T* element = new T(this);
  element->Load(Section);
  return element;
}

void TMofraWidget::Build() {
  // The base comes first: loading an element erases its area, which needs both pictures. The order
  // of creation below decides which element lies on top.
  TWidgetCollection::Build();
  Logo = MakeElement<TWidgetImage>(QStringLiteral("Logo"));
  if (Logo) Logo->OnClick = [this](TWidgetObject*) { LogoClick(); };
  // Made even without its section, unlike the others, so LoadAnimation can use it without a test.
  Animation = new TWidgetAnimate(this);
  if (Config->SectionExists(QStringLiteral("AnimateArchiving"))) Animation->Load(QStringLiteral("AnimateArchiving"));
  CancelButton = MakeElement<TWidgetButton>(QStringLiteral("CancelButton"));
  MinimizeButton = MakeElement<TWidgetButton>(QStringLiteral("MinimizeButton"));
  if (MinimizeButton) MinimizeButton->OnClick = [this](TWidgetObject*) { MinimizeClick(); };
  TestButton = MakeElement<TWidgetCheckBox>(QStringLiteral("TestButton"));
  Title = MakeElement<TWidgetLabel>(QStringLiteral("Title"));
  ArchiveFileName = MakeElement<TWidgetLabel>(QStringLiteral("ArchiveFileName"));
  FileName = MakeElement<TWidgetLabel>(QStringLiteral("FileName"));
  Time = MakeElement<TWidgetLabel>(QStringLiteral("Time"));
  PercentText = MakeElement<TWidgetLabel>(QStringLiteral("PercentText"));
  if (PercentText) PercentText->Text.clear();
  PercentImage = MakeElement<TWidgetPercent>(QStringLiteral("PercentImage"));
  Progress = MakeElement<TWidgetProgressBar>(QStringLiteral("Progress"));
  if (Progress) {
    // A total of 100 lets Done be given as a percentage.
    Progress->Total = 100;
    Progress->Done = 0;
  }
}

void TMofraWidget::LoadAnimation(const QString& Section) {
  if (Config->SectionExists(Section)) {
    Animation->Load(Section);
    return;
  }
  // A skin without this section shows no animation: the old one is wiped, and Paint does nothing
  // while there are no frames.
  Animation->Erase();
  Animation->Frames.clear();
}

// Sets the index alone; the next tick notices the other picture and draws it.
void TMofraWidget::SetActive(bool Active) {
  if (Logo) Logo->ActiveIndex = Active ? 1 : 0;
}

// Stores the values for the next tick to draw, so calling it often causes no extra painting.
void TMofraWidget::SetPercent(int32_t N) {
  if (PercentText) PercentText->Text = QString::number(N) + QStringLiteral(" %");
  if (PercentImage) PercentImage->Value = N;
}

void TMofraWidget::MinimizeClick() {
  if (!Window) return;
  Window->releaseMouse();
  // The host may be a child widget, so its top-level window is the one minimized.
  Window->window()->showMinimized();
}

void TMofraWidget::LogoClick() {
  if (Logo && !Logo->Homepage.isEmpty()) OpenHomepage(Logo->Homepage);
}

namespace {
std::function<void(const QString&)>& HomepageOpener() {
  static std::function<void(const QString&)> opener;
  return opener;
}
}  // namespace

void SetHomepageOpener(std::function<void(const QString& URL)> Opener) { HomepageOpener() = std::move(Opener); }

// The address comes from a skin's ini file, so just http and https with a host are passed on; a
// file path or another scheme gives false. True means that the address was handed over, not that a
// page has opened.
bool OpenHomepage(const QString& URL) {
  const QUrl url(URL.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return false;
  if (HomepageOpener())
    HomepageOpener()(url.toString());
  else
    QDesktopServices::openUrl(url);
  return true;
}

TTestWidget::TTestWidget(QWidget* Host, bool Fade, const QString& SkinFolder)
    : TMofraWidget(Host, Fade, SkinFolder, false) {
  // Called here and not in a base constructor, so that the demo's own Build and HasChanges are in
  // force.
  Initialize();
}

QStringList TTestWidget::ListSystemFiles() {
  // Only the names are used, as sample text for the file name label.
  return QDir(QStringLiteral("/usr/bin")).entryList(QDir::Files, QDir::Name);
}

void TTestWidget::Build() {
  // The demo data is ready before the elements exist. The texts below come after the base Build,
  // because loading a label clears its text.
  DemoFiles = ListSystemFiles();
  DemoIndex = 0;
  DemoCounter = 0;
  TMofraWidget::Build();
  if (CancelButton) CancelButton->OnClick = [this](TWidgetObject*) { CancelClick(); };
  if (Title) Title->Text = QStringLiteral("압축하는 중...");
  if (ArchiveFileName) ArchiveFileName->Text = QStringLiteral("압축파일명.zip");
}

// Feeds the next sample values in before the base draws, so each tick shows a new file name and
// percentage.
void TTestWidget::HasChanges(bool& Changed) {
  if (FileName && !DemoFiles.isEmpty()) {
    FileName->Text = DemoFiles[DemoIndex];
    // The names start over after the last one; the empty list is excluded above, as the remainder
    // would divide by 0.
    DemoIndex = (DemoIndex + 1) % int32_t(DemoFiles.size());
  }
  if (PercentText) PercentText->Text = QString::number(DemoCounter) + QStringLiteral(" %");
  if (PercentImage) PercentImage->Value = DemoCounter;
  if (Progress) Progress->Done = DemoCounter;
  // Counts 0 to 100 and starts over, so a full round takes 101 ticks; the step back to 0 also
  // shows the bar and digits being erased.
  DemoCounter = DemoCounter >= 100 ? 0 : DemoCounter + 1;
  TMofraWidget::HasChanges(Changed);
}

void TTestWidget::CancelClick() {
  if (Window) Window->close();
}
