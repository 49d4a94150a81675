/*
 * Draws what an archive holds, as a thumbnail and as the two-pane picture of a menu item. Both get
 * their names from ListArchive; a thumbnail is listed and drawn in one call, while TArchivePreview
 * shows a placeholder, lists and draws on its own thread, and serves the finished picture on later
 * calls. Menu listings are numbered with tickets so that the latest request displaces older ones.
 * The listing lock is held for a whole listing and taken before the short lock around the current
 * lister; drawing has a separate lock, taken after the listing is done.
 */
#include "Menu/DrawArcFiles.h"

#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ColorForm.h"
#include "Exe/UserInterface/UserInterface_DrawArcFiles.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"

#include "Menu/Resources.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr TColor clMenuSystem = kSystemColorBase | 4;
constexpr TColor clWindowSystem = kSystemColorBase | 5;
constexpr TColor clMenuTextSystem = kSystemColorBase | 7;
constexpr TColor clHighlightText = kSystemColorBase | 14;
constexpr TColor clBtnFace = kSystemColorBase | 15;
constexpr TColor clBtnShadow = kSystemColorBase | 16;
constexpr TColor clBtnHighlight = kSystemColorBase | 20;
constexpr TColor clMenuHighlight = kSystemColorBase | 29;
constexpr int kTypeIconSize = 48;

// An order of the names a picture lists, negative, zero or positive.
using TNameOrder = int (*)(const QString& A, const QString& B);

// File names apart only in letter case are one, as they are shown.
int CompareFileNames(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive); }

// Inserts Text into List, kept sorted by Order, unless Order finds it there;
// answers whether it was added. A spelling met before is found without the
// order: archives repeat their folders' names in every entry.
bool AddSorted(QStringList& List, const QString& Text, TNameOrder Order) {
  if (List.contains(Text)) return false;
  const auto less = [Order](const QString& a, const QString& b) { return Order(a, b) < 0; };
  // The search finds the first entry that is not less than Text, so an equal entry can stand
  // nowhere but here and one comparison settles it. This holds as long as the list was built with
  // the same Order.
  const auto at = std::lower_bound(List.begin(), List.end(), Text, less);
  if (at != List.end() && Order(*at, Text) == 0) return false;
  List.insert(at, Text);
  return true;
}

int Channel(int value, int minus) { return std::max(0, value - minus); }

QColor Darker(const QColor& colour, int minus) {
  return QColor(Channel(colour.red(), minus), Channel(colour.green(), minus), Channel(colour.blue(), minus));
}

// Keeps a fifth of the distance to white: 0 becomes 204, 100 becomes 224 and 255 stays 255.
int Fade(int value) { return 255 - (255 - value) / 5; }

QImage MakeFadedIcon(const QString& path) {
  const QImage icon(path);
  if (icon.isNull()) return QImage();
  QImage faded(kTypeIconSize, kTypeIconSize, QImage::Format_ARGB32);
  // Where the icon is fully transparent this green stays and fades to (204, 255, 204), the key
  // that is made transparent below. An opaque icon pixel of the same green vanishes too, and
  // half-transparent edges keep a green tint because they no longer match the key.
  faded.fill(Qt::green);  // lime, as the transparent key
  {
    // The painter lives in its own block so that it has finished with the image before the pixels
    // are rewritten.
    QPainter p(&faded);
    p.drawImage(QRect(0, 0, kTypeIconSize, kTypeIconSize), icon);
  }
  const QRgb key = qRgb(Fade(0), Fade(255), Fade(0));
  for (int y = 0; y < kTypeIconSize; ++y) {
    auto* line = reinterpret_cast<QRgb*>(faded.scanLine(y));
    for (int x = 0; x < kTypeIconSize; ++x) {
      const QRgb v = qRgb(Fade(qRed(line[x])), Fade(qGreen(line[x])), Fade(qBlue(line[x])));
      line[x] = v == key ? qRgba(0, 0, 0, 0) : v;
    }
  }
  return faded;
}

QString TypeIconPath(const TExtInfo& row) {
  // Icon files carry at least two digits: "7" leads to "B07.png", "12" to "B12.png".
  const QString number = row.IconNo.size() == 1 ? u'0' + row.IconNo : row.IconNo;
  return AppIconsFolder() + u'B' + number + u".png"_qs;
}

// Stripes start at y 1 with RowA for row 0. DrawLines counts its rows the same way, and both must
// change together or the small icons get a background that differs from their stripe.
void DrawRows(QPainter& p, const TThumbnailColors& colours, int width, qsizetype rows) {
  int y = 1;
  for (qsizetype i = 0; i < rows; ++i, y += kThumbnailRowHeight)
    p.fillRect(QRect(QPoint(0, y), QPoint(width - 1, y + kThumbnailRowHeight - 1)), i % 2 ? colours.RowB : colours.RowA);
}

void DrawLines(QPainter& p, const TThumbnailColors& colours, const TThumbnailNames& names) {
  const QImage folder = PreviewBitmap(u"NEWFOLDER"_qs);
  int y = 1;
  qsizetype row = 0;
  // One row counter runs through folders and files, so the stripe colours go on without a break
  // where the files begin. The text rectangle is far wider than a thumbnail; a long name is simply
  // cut at the picture's edge.
  const auto line = [&](const QString& text, bool isFolder) {
    const QColor background = row % 2 ? colours.RowB : colours.RowA;
    p.drawImage(3, y, isFolder ? folder : DrawSmallFileIcon(text, background));
    p.setPen(colours.Text);
    p.drawText(QRect(19, y - 1, 4000, kThumbnailRowHeight + 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               text);
    y += kThumbnailRowHeight;
    ++row;
  };
  for (const QString& name : names.Folders) line(name, true);
  for (const QString& name : names.Files) line(name, false);
}

// The date and size bands at the bottom, date lowest.
void DrawInfoBands(QPainter& p, const QSize& size, const QString& fileName) {
  const TMainOptions& options = MainOptions();
  if (!options.ExplorerThumbnailDate && !options.ExplorerThumbnailSize) return;
  const QFileInfo info(fileName);
  const int band = QFontMetrics(p.font()).height() + 2;
  const QColor back = ColorToQColor(options.ExplorerThumbnailInfoBackColor);
  int top = size.height();
  // Each call takes the band directly above the previous one, so the order of the calls below
  // decides the order from the bottom up. A missing file still gets its bands, with empty text.
  const auto draw = [&](const QString& text) {
    const QRect rect(0, top - band, size.width(), band);
    p.fillRect(rect, back);
    p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    top -= band;
  };
  p.setPen(ColorToQColor(options.ExplorerThumbnailTextColor));
  if (options.ExplorerThumbnailDate)
    draw(info.exists() ? info.lastModified().toLocalTime().toString(u"yyyy-MM-dd HH:mm"_qs) : QString());
  if (options.ExplorerThumbnailSize) draw(info.exists() ? FormatFileSize(false, info.size()) : QString());
  p.setPen(ColorToQColor(clBtnFace));
  // By now top is the upper edge of the highest band, so the line lies one pixel above it whether
  // one or two bands were drawn.
  p.drawLine(0, top - 1, size.width(), top - 1);
}

// The preview listing that runs now: its lister and its ticket; the ticket
// of the latest listing asked for (an older one that has not finished is
// stopped); and a listing asked to stop before it began. Tickets are never
// given twice, so a stop left behind by a listing that had already ended
// matches no other. The lock keeps the lister alive while it is asked to
// stop.
struct TCurrentPreviewListing {
  TLister* Lister = nullptr;
  uint64_t Ticket = 0;
  uint64_t LatestTicket = 0;
  uint64_t StoppedBeforeStart = 0;
};

std::mutex& CurrentListerLock() {
  static std::mutex lock;
  return lock;
}

TCurrentPreviewListing& CurrentPreviewListing() {
  static TCurrentPreviewListing listing;
  return listing;
}

// Preview listings run one at a time: the engine keeps process-wide state
// while it reads an archive.
std::mutex& PreviewListingLock() {
  static std::mutex lock;
  return lock;
}

// Takes a ticket for a new preview listing and stops the one that runs.
uint64_t TakeListingTicket() {
  // Stopping the running listing and raising LatestTicket happen under one lock. A listing that
  // registers later therefore sees the new number and gives way by itself. The first ticket is 1,
  // which leaves 0 free to mean none.
  const std::lock_guard<std::mutex> hold(CurrentListerLock());
  TCurrentPreviewListing& listing = CurrentPreviewListing();
  if (listing.Lister) listing.Lister->Abort();
  return ++listing.LatestTicket;
}

// Registers a preview's lister as the current listing for its lifetime; it
// stops at once when a later listing was asked for meanwhile, or when it
// was asked to stop before it began.
class TCurrentListing {
 public:
  // Ticket 0 leaves lister_ null, so such a listing is never registered and neither a newer menu
  // nor AbortPreviewListing can stop it.
  TCurrentListing(TLister* lister, uint64_t ticket) : lister_(ticket ? lister : nullptr) {
    if (!lister_) return;
    const std::lock_guard<std::mutex> hold(CurrentListerLock());
    TCurrentPreviewListing& listing = CurrentPreviewListing();
    listing.Lister = lister_;
    listing.Ticket = ticket;
    // With tickets 4 and 5 taken while 4 still waits for its turn, 4 registers, finds 4 < 5 and is
    // aborted, and 5 can run.
    if (listing.StoppedBeforeStart == ticket || ticket < listing.LatestTicket) lister_->Abort();
  }
  // Clearing the pointer under the lock means that any Abort in progress has returned, and no
  // later one can reach this lister.
  ~TCurrentListing() {
    if (!lister_) return;
    const std::lock_guard<std::mutex> hold(CurrentListerLock());
    CurrentPreviewListing().Lister = nullptr;
  }
  TCurrentListing(const TCurrentListing&) = delete;
  TCurrentListing& operator=(const TCurrentListing&) = delete;

 private:
  TLister* lister_;
};

// Stops the listing with this ticket, also one that has not begun yet.
void StopListingOf(uint64_t ticket) {
  const std::lock_guard<std::mutex> hold(CurrentListerLock());
  TCurrentPreviewListing& listing = CurrentPreviewListing();
  // The ticket must match, because the lister running now may belong to another preview. Otherwise
  // the number is left for the constructor of TCurrentListing to find.
  if (listing.Lister && listing.Ticket == ticket) {
    listing.Lister->Abort();
  } else {
    listing.StoppedBeforeStart = ticket;
  }
}

// Lists the archive's names and comment in preview mode; the unreadable
// lines when that fails. A menu preview's listing has a ticket (0: none).
void ListArchive(const QString& fileName, QStringList& names, QString& comment, uint64_t ticket) {
  // The class tests read the file: a pipe would hold them until a writer comes.
  if (!QFileInfo(fileName).isFile()) return;
  const TListerClass* listerClass = FindListerClass(fileName);
  if (!listerClass) return;
  try {
    std::unique_ptr<TLister> lister = listerClass->CreateForNames(&names);
    // Declared after the lister, so it is destroyed first: the registration is withdrawn while the
    // lister still exists, on a return as well as on an exception.
    const TCurrentListing listing(lister.get(), ticket);
    lister->SetArchiveFile(fileName);
    lister->Preview = true;
    const uint8_t result = lister->List();
    // No other program holds a file locked here: a file that cannot be
    // listed is damaged, or cannot be read at all; so is one its lister
    // refused without a name to show.
    if (result == lrFailed || result == lrCannotOpen || (result == lrUnsupported && names.isEmpty())) {
      // Replaces whatever names were gathered before the failure, so a partial list is not shown
      // as if it were whole. The comment stays empty on this path.
      names = ArchiveUnreadableLines();
      return;
    }
    comment = lister->Comment;
  } catch (...) {
    names = ArchiveUnreadableLines();
  }
}

}  // namespace

std::mutex& PreviewDrawingLock() {
  static std::mutex lock;
  return lock;
}

// Rounds to the nearest whole row, and an exact half to the even number: 4.5 rows give 4, 5.5 rows
// give 6.
int ThumbnailRowCount(int Height) {
  const int whole = Height / kThumbnailRowHeight;
  const int twice = 2 * (Height % kThumbnailRowHeight);
  if (twice > kThumbnailRowHeight || (twice == kThumbnailRowHeight && whole % 2 == 1)) return whole + 1;
  return whole;
}

// Reduces the names to distinct top-level entries: "docs\a.txt" and "docs\b.txt" give the one
// folder "docs", a name without a backslash is a file, and one that begins with a backslash is
// skipped. The lists are sorted, but which entries get in depends on the archive's order, since
// the loop ends once Rows entries are found.
TThumbnailNames SortThumbnailNames(const QStringList& Names, int Rows) {
  TThumbnailNames sorted;
  for (const QString& name : Names) {
    const qsizetype slash = name.indexOf(u'\\');
    // Folders are merged as the main window merges them: without regard to
    // letter case or Unicode form.
    const bool added = slash < 0 ? AddSorted(sorted.Files, name, CompareFileNames)
                                 : slash > 0 && AddSorted(sorted.Folders, name.left(slash), CompareFolderText);
    if (added && sorted.Folders.size() + sorted.Files.size() == Rows) break;
  }
  return sorted;
}

TThumbnailColors InitThumbnailColors() {
  const QColor back = ColorToQColor(MainOptions().ExplorerThumbnailBackColor);
  TThumbnailColors colours;
  // RowB is darkened from RowA, not from the option's colour, so a channel of 255 gives 248 and
  // then 235. Channels stop at 0: 10 gives 3 and then 0.
  colours.RowA = Darker(back, 7);
  colours.RowB = Darker(colours.RowA, 13);
  colours.Text = ColorToQColor(MainOptions().ExplorerThumbnailTextColor);
  return colours;
}

// The empty first line is a signal as well as a gap: PlanPreview takes an empty first file name to
// mean plain text without icons. The lines pass through the same sorting as file names, and their
// texts happen to sort in reading order, so a new wording has to do so too.
QStringList ArchiveUnreadableLines() {
  return {QString(), u"손상되었거나"_qs, u"읽을 수 없는"_qs, u"파일입니다"_qs};
}

QStringList ListArchiveForThumbnail(const QString& FileName) {
  QStringList names;
  QString comment;
  ListArchive(FileName, names, comment, 0);
  return names;
}

namespace {

// A preview's listing under the ticket its menu took: it waits for the
// listing that runs, and gives way as soon as a later menu asks for one.
void ListArchiveWithTicket(const QString& FileName, QStringList& Names, QString& Comment, uint64_t Ticket) {
  Names.clear();
  Comment.clear();
  const std::lock_guard<std::mutex> one(PreviewListingLock());
  ListArchive(FileName, Names, Comment, Ticket);
}

}  // namespace

void ListArchiveForPreview(const QString& FileName, QStringList& Names, QString& Comment) {
  ListArchiveWithTicket(FileName, Names, Comment, TakeListingTicket());
}

// Reaches just the listing that is registered now. One still waiting for its turn is unaffected
// and starts afterwards; StopListingOf is the way to stop that one.
void AbortPreviewListing() {
  const std::lock_guard<std::mutex> hold(CurrentListerLock());
  if (CurrentPreviewListing().Lister) CurrentPreviewListing().Lister->Abort();
}

QFont PreviewFont() {
  QFont font;
  ApplyUIFont(font);
  // Set after ApplyUIFont so that 8 points stand whatever size that call chose. The fixed pixel
  // offsets of the rows and lines go with this size.
  font.setPointSize(8);
  return font;
}

QImage PrepareThumbnail(QSize Size) {
  // Width and height are replaced separately, so a request of 0 x 64 gives a picture of 96 x 64.
  if (Size.width() <= 0) Size.setWidth(96);
  if (Size.height() <= 0) Size.setHeight(96);
  QImage bitmap(Size, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  QPainter p(&bitmap);
  p.setPen(Qt::black);
  p.drawText(QRect(2, 2, Size.width(), Size.height()), Qt::AlignLeft | Qt::AlignTop, u"Mofra ZIP..."_qs);
  return bitmap;
}

// Looks the type up by the last extension in lower case, so "A.TAR.GZ" is searched as ".gz". The
// faded icon is made once and kept in the type table's row; DrawArchiveThumbnail calls this with
// the drawing lock held, which guards that cache between thumbnails.
QImage FadedTypeIcon(const QString& FileName) {
  const QString ext = u'.' + QFileInfo(FileName).suffix().toLower();
  const auto row = std::find_if(ExtInfos.begin(), ExtInfos.end(), [&](const TExtInfo& info) { return info.Ext == ext; });
  if (row == ExtInfos.end()) return QImage();
  if (!row->Cache) {
    const QImage faded = MakeFadedIcon(TypeIconPath(*row));
    // A failure is not cached, so the icon file is tried again on the next call.
    if (faded.isNull()) return QImage();
    row->Cache = std::make_unique<QImage>(faded);
  }
  return *row->Cache;
}

void DrawArchiveThumbnail(QImage& Bitmap, const QString& FileName) {
  // Listed before the drawing lock is taken, so a slow archive does not hold up other drawing.
  const QStringList names = ListArchiveForThumbnail(FileName);
  const std::lock_guard<std::mutex> hold(PreviewDrawingLock());
  const TThumbnailColors colours = InitThumbnailColors();
  const TThumbnailNames sorted = SortThumbnailNames(names, ThumbnailRowCount(Bitmap.height()));
  Bitmap.fill(colours.RowA);
  QPainter p(&Bitmap);
  p.setFont(PreviewFont());
  // The order of the layers matters: stripes, then the faded icon, then names over it, and the
  // date and size bands last, covering any rows they meet. Rows without a name keep the plain RowA
  // fill.
  DrawRows(p, colours, Bitmap.width(), sorted.Folders.size() + sorted.Files.size());
  const QImage icon = FadedTypeIcon(FileName);
  if (!icon.isNull()) p.drawImage((Bitmap.width() - kTypeIconSize) / 2, (Bitmap.height() - kTypeIconSize) / 2, icon);
  DrawLines(p, colours, sorted);
  DrawInfoBands(p, Bitmap.size(), FileName);
}

// ---- The menu preview ----

namespace {

QColor Sys(TColor colour) { return ColorToQColor(colour); }

void Line(QPainter& p, const QColor& colour, int x1, int y1, int x2, int y2) {
  p.setPen(colour);
  p.drawLine(x1, y1, x2, y2);
}

void Text(QPainter& p, int x, int y, const QString& text, const QColor& colour) {
  p.setPen(colour);
  p.drawText(QRect(x, y, 4000, kPreviewLineHeight + 4), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// The comment takes the lowest 31 pixels, so a picture 200 high has a pane of 169. PlanPreview
// subtracts the same 31 for its limit, and both must agree.
int PaneBottom(const QImage& bitmap, bool commentShown) {
  return commentShown ? bitmap.height() - 31 : bitmap.height();
}

void DrawPicture(QPainter& p, const TPreviewLayout& layout, const TPreviewPlan& plan, const QString& fileName,
                 int width) {
  const QImage folder = PreviewBitmap(u"NEWFOLDER"_qs);
  if (plan.ArchiveLine) {
    p.drawImage(3, 18, PreviewBitmap(u"TREEARCHIVE"_qs));
    Text(p, 19, 18, QFileInfo(fileName).fileName(), layout.FontColor);
  }
  int y = 29;
  // The extra vertical line beside second-level folders is needed only when another top-level
  // folder can follow or precede them; a single one has nothing to be joined to.
  const bool severalTop = std::count_if(plan.Left.begin(), plan.Left.end(),
                                        [](const TPreviewTreeLine& l) { return l.Level == 1; }) > 1;
  for (const TPreviewTreeLine& line : plan.Left) {
    // Level 1 gives 16: connector at x 3, folder at 19, text at 36. Level 2 gives 32: connector at
    // 19, folder at 35, text at 52, and the extra line at 3, in the column of the level 1
    // connectors.
    const int b = 16 * line.Level;
    if (line.Level == 2 && severalTop) p.drawImage(b - 29, y + 1, PreviewBitmap(u"TREELINE2"_qs));
    p.drawImage(b - 13, y + 1, PreviewBitmap(u"TREELINE"_qs + QString::number(line.Connector)));
    p.drawImage(b + 3, y + 3, folder);
    Text(p, b + 20, y + 2, line.Text, layout.FontColor);
    y += kPreviewLineHeight;
  }
  // Folder names on the left are drawn without a width limit and may run into the right pane. This
  // fill removes the overrun, so it has to come after the left pane and before the right one.
  p.fillRect(QRect(QPoint(layout.LeftWidth, 3), QPoint(width - 4, layout.Height - 4)), layout.BackColor);
  for (const TPreviewRightLine& line : plan.Right) {
    p.fillRect(QRect(QPoint(layout.LeftWidth, line.Y + 3), QPoint(layout.Width - 1, line.Y + 18)), layout.BackColor);
    switch (line.Kind) {
      case TPreviewRightLine::Folder:
        p.drawImage(layout.LeftWidth + 3, line.Y + 3, folder);
        Text(p, layout.LeftWidth + 20, line.Y + 2, line.Text, layout.FontColor);
        break;
      case TPreviewRightLine::File:
        p.drawImage(layout.LeftWidth + 3, line.Y + 3, DrawSmallFileIcon(line.Text, layout.BackColor));
        Text(p, layout.LeftWidth + 20, line.Y + 2, line.Text, layout.FontColor);
        break;
      case TPreviewRightLine::Plain:
        Text(p, layout.LeftWidth + 1, line.Y + 2, line.Text, layout.BtnShadow);
        break;
    }
  }
}

void DrawCommentBox(QPainter& p, const TPreviewLayout& layout, const QImage& bitmap, const QString& comment) {
  const int w = bitmap.width();
  const int h = bitmap.height();
  p.fillRect(QRect(0, h - kPreviewCommentHeight, w, kPreviewCommentHeight), layout.CommentColor);
  p.setPen(layout.FontColor);
  p.drawText(QRect(QPoint(2, h - 28), QPoint(w - 4, h - 3)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, comment);
}

}  // namespace

// Copies sizes, switches and resolved colours out of the options, so later option changes do not
// touch a layout already returned. Without a window application the sizes and switches are still
// filled in, and the colours keep their defaults.
TPreviewLayout PreviewLayoutFromOptions() {
  const TMainOptions& o = MainOptions();
  TPreviewLayout layout;
  layout.Height = o.PreviewHeight4;
  layout.Width = o.PreviewWidth;
  layout.LeftWidth = o.PreviewLeftWidth;
  layout.Comment = o.PreviewComment;
  layout.AutoExtract = o.PreviewAutoExtract;
  // The desktop's colours are known only to a program with windows; one
  // without never draws the preview.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return layout;
  layout.BackColor = Sys(o.PreviewBackColor);
  layout.FontColor = Sys(o.PreviewFontColor);
  layout.CommentColor = Sys(o.PreviewCommentColor);
  layout.Menu = Sys(clMenuSystem);
  layout.MenuText = Sys(clMenuTextSystem);
  layout.MenuHighlight = Sys(clMenuHighlight);
  layout.HighlightText = Sys(clHighlightText);
  layout.Window = Sys(clWindowSystem);
  layout.BtnFace = Sys(clBtnFace);
  layout.BtnShadow = Sys(clBtnShadow);
  layout.BtnHighlight = Sys(clBtnHighlight);
  return layout;
}

// Decides what the picture shows without painting, so the result depends on the arguments alone.
// The right pane gets the top folders first, then the root files sorted with spellings that differ
// in letter case merged into the first one met.
TPreviewPlan PlanPreview(const QStringList& Names, int Height, bool CommentShown) {
  TPreviewPlan plan;
  TPreviewNames sorted = SortPreviewNames(Names);
  QStringList files;
  // The unreadable lines start with an empty one, which sorts first.
  for (const QString& name : sorted.RootFiles) AddSorted(files, name, CompareFileNames);
  plan.ArchiveLine = !Names.isEmpty();
  plan.Left = PreviewTreeLines(sorted);
  int y = 0;
  for (const QString& folder : sorted.TopFolders) {
    plan.Right.push_back({folder, TPreviewRightLine::Folder, y});
    y += kPreviewLineHeight;
  }
  const int limit = CommentShown ? Height - 31 : Height;
  const bool icons = !files.isEmpty() && !files.first().isEmpty();
  for (const QString& file : files) {
    plan.Right.push_back({file, icons ? TPreviewRightLine::File : TPreviewRightLine::Plain, y});
    y += kPreviewLineHeight;
    // Tested after the line was added, so the line that crosses the lower edge is still included
    // and appears cut off. At least one file is planned even when the folders alone fill the pane.
    if (y > limit) break;
  }
  return plan;
}

// Also runs over finished pictures when the selection changes, so it fills the strip anew before
// drawing the text and icon. DrawPreviewFrame must follow, because the strip covers the left
// pane's full width including the gap between the panes.
void DrawPreviewHeader(QImage& Bitmap, const TPreviewLayout& Layout, bool Selected) {
  QPainter p(&Bitmap);
  p.setFont(PreviewFont());
  const int lw = Layout.LeftWidth;
  p.fillRect(QRect(0, 0, lw, 15), Selected ? Layout.MenuHighlight : Layout.Menu);
  Line(p, Selected ? Layout.MenuHighlight : Layout.BtnShadow, 0, 15, lw - 4, 15);
  Line(p, Selected ? Layout.MenuHighlight : Layout.BtnHighlight, 0, 1, lw - 1, 1);
  Text(p, 17, 2, u"미리보기"_qs, Selected ? Layout.HighlightText : Layout.MenuText);
  if (Layout.AutoExtract) {
    p.drawImage(2, 2, MenuBitmaps().Unarchive.Image);
  } else {
    p.drawImage(2, 3, PreviewBitmap(u"NEWFOLDER"_qs));
  }
}

void DrawPreviewFrame(QImage& Bitmap, const TPreviewLayout& Layout, bool Selected, bool CommentShown) {
  QPainter p(&Bitmap);
  const int w = Bitmap.width();
  const int h = Bitmap.height();
  const int y2 = PaneBottom(Bitmap, CommentShown);
  const int lw = Layout.LeftWidth;
  const QColor shadow = Selected ? Layout.MenuHighlight : Layout.BtnShadow;
  const QColor face = Selected ? Layout.MenuHighlight : Layout.BtnFace;
  const QColor window = Layout.Window;
  p.setPen(shadow);
  p.setBrush(Qt::NoBrush);
  // Qt draws the outline one pixel beyond the given width and height, hence the - 1 to stay inside
  // the image. Several lines below deliberately repaint parts of this outline and of the gap, so
  // their order decides the final edge colours.
  p.drawRect(0, 0, w - 1, y2 - 1);
  p.fillRect(QRect(lw - 3, 0, 3, y2), Layout.Menu);
  Line(p, window, lw - 3, 0, lw - 3, y2 - 1);
  Line(p, window, 0, y2 - 1, lw - 4, y2 - 1);
  Line(p, face, lw - 4, 1, lw - 4, y2 - 2);
  Line(p, face, 1, y2 - 2, lw - 5, y2 - 2);
  Line(p, shadow, lw - 1, 0, lw - 1, y2 - 2);
  Line(p, window, w - 1, 0, w - 1, y2 - 1);
  Line(p, window, lw - 1, y2 - 1, w - 2, y2 - 1);
  Line(p, face, w - 2, 1, w - 2, y2 - 2);
  Line(p, face, lw, y2 - 2, w - 3, y2 - 2);
  if (CommentShown) {
    // In a picture 200 high the panes end at row 168 and this box starts at row 170, leaving row
    // 169 as a gap.
    Line(p, shadow, w - 2, h - 30, 0, h - 30);
    Line(p, shadow, 0, h - 30, 0, h - 1);
    Line(p, face, w - 2, h - 30, w - 2, h - 1);
    Line(p, face, w - 2, h - 1, 0, h - 1);
  }
}

QImage DrawPreviewPlaceholder(const TPreviewLayout& Layout, int Width, bool Selected) {
  const std::lock_guard<std::mutex> hold(PreviewDrawingLock());
  QImage bitmap(Width, Layout.Height, QImage::Format_RGB32);
  bitmap.fill(Layout.BackColor);
  DrawPreviewHeader(bitmap, Layout, Selected);
  DrawPreviewFrame(bitmap, Layout, Selected, false);
  // Opened after the header and frame are done, since each of them uses its own painter and an
  // image can have just one active at a time.
  QPainter p(&bitmap);
  p.setFont(PreviewFont());
  const QString text = u"미리보기 준비중..."_qs;
  const QFontMetrics metrics(p.font());
  // Centres the text in the right pane, not in the whole picture: with LeftWidth 100, Width 300
  // and a text 80 wide, x is 100 + (300 - 180) / 2 = 160.
  const int x = Layout.LeftWidth + (Width - (Layout.LeftWidth + metrics.horizontalAdvance(text))) / 2;
  Text(p, x, (Layout.Height - metrics.height()) / 2, text, Layout.FontColor);
  return bitmap;
}

QImage DrawPreviewPicture(const TPreviewLayout& Layout, int Width, bool Selected, const QString& FileName,
                          const QStringList& Names, const QString& Comment, bool CommentShown) {
  const std::lock_guard<std::mutex> hold(PreviewDrawingLock());
  QImage bitmap(Width, Layout.Height, QImage::Format_RGB32);
  bitmap.fill(Layout.BackColor);
  DrawPreviewHeader(bitmap, Layout, Selected);
  {
    // The block ends this painter before DrawPreviewFrame opens another on the same image. The
    // frame comes last so that its lines lie over the panes and the comment box.
    QPainter p(&bitmap);
    p.setFont(PreviewFont());
    DrawPicture(p, Layout, PlanPreview(Names, Layout.Height, CommentShown), FileName, Width);
    if (CommentShown) DrawCommentBox(p, Layout, bitmap, Comment);
  }
  DrawPreviewFrame(bitmap, Layout, Selected, CommentShown);
  return bitmap;
}

// ---- The drawing thread ----

TArchivePreview::TArchivePreview(const TPreviewLayout& Layout) : layout_(Layout) {}

// Closes first, so the thread drops its result and no longer calls back, then stops the listing
// and joins. The join must happen outside the lock, because the thread takes the same lock before
// it ends. If Draw never started a thread, there is no ticket and nothing to wait for.
TArchivePreview::~TArchivePreview() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    repaint_ = nullptr;
  }
  if (!thread_.joinable()) return;
  StopListingOf(ticket_);
  WaitForDrawing();
}

bool TArchivePreview::Ready() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return ready_;
}

bool TArchivePreview::Closed() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

void TArchivePreview::WaitForDrawing() {
  // After the join the thread is no longer joinable, so a second call returns at once.
  if (thread_.joinable()) thread_.join();
}

void TArchivePreview::Draw(QPainter& Canvas, const QRect& ItemRect, bool Selected, const QString& FileName,
                           std::function<void()> Repaint) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (ready_) {
      // A copy, so the header and frame for the current selection are painted over it while
      // picture_ stays as the thread made it. This avoids listing or drawing the contents again
      // when the highlight moves.
      QImage picture = picture_;
      DrawPreviewHeader(picture, layout_, Selected);
      DrawPreviewFrame(picture, layout_, Selected, commentShown_);
      Canvas.drawImage(ItemRect.topLeft(), picture);
      return;
    }
  }
  Canvas.drawImage(ItemRect.topLeft(), DrawPreviewPlaceholder(layout_, ItemRect.width(), Selected));
  // One thread per object: the first call's file name, width and callback count, and later calls
  // just show the placeholder until the picture is ready.
  if (started_) return;
  started_ = true;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    repaint_ = std::move(Repaint);
  }
  // The ticket is taken here, in the order the menus asked, not when the
  // threads happen to start: the latest menu's listing is the one that runs.
  ticket_ = TakeListingTicket();
  // Started last, so ticket_ and repaint_ are set before the thread can read them. std::thread
  // keeps its own copy of FileName, so the caller's string may go away.
  thread_ = std::thread(&TArchivePreview::RunDrawing, this, FileName, ItemRect.width(), Selected);
}

void TArchivePreview::RunDrawing(const QString& FileName, int Width, bool Selected) {
  QStringList names;
  QString comment;
  ListArchiveWithTicket(FileName, names, comment, ticket_);
  // Spares the drawing when the preview was closed during the listing. The check is repeated under
  // the lock below, since it can also be closed while the picture is being drawn.
  if (Closed()) return;
  const bool commentShown = layout_.Comment && !comment.isEmpty();
  QImage picture = DrawPreviewPicture(layout_, Width, Selected, FileName, names, comment, commentShown);
  const std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return;
  picture_ = std::move(picture);
  commentShown_ = commentShown;
  ready_ = true;
  // Called on the drawing thread with lock_ held, so the destructor cannot get past its first step
  // while the callback runs. The callback must therefore not call Draw, Ready or Closed directly,
  // as they take the same lock; it can only ask for a later repaint.
  if (repaint_) repaint_();
}
