// The extension's pictures of an archive's contents: the thumbnail that file
// managers show for an archive (rows of its top-level folders and files over
// the faded type icon, with optional date and size bands), and the listing
// both the thumbnail and the menu preview draw from. Every drawing paints its
// own image; the drawing routines are serialised, as they share the icon
// provider and the type-icon cache.
#pragma once

#include "Exe/UserInterface/UserInterface_DrawArcFiles.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QPainter;

// The lock that serialises the drawing routines.
std::mutex& PreviewDrawingLock();

// Line height of the thumbnail's rows.
inline constexpr int kThumbnailRowHeight = 14;

// The rows a thumbnail Height pixels high shows: Height / 14 rounded to the
// nearest whole number, an exact half to the even one.
int ThumbnailRowCount(int Height);

// What a thumbnail lists: top-level folders and top-level files, each sorted
// without duplicates, taken from Names in archive order until Rows names are
// gathered. Folders the main window shows as one (names apart only in letter
// case or Unicode form) are one, spelt as first met, in the views' order.
struct TThumbnailNames {
  QStringList Folders;
  QStringList Files;
};
TThumbnailNames SortThumbnailNames(const QStringList& Names, int Rows);

// The two row colours and the text colour of thumbnails, from the options:
// row A is the background colour with 7 taken off each channel, row B row A
// with 13 more taken off (no channel below 0).
struct TThumbnailColors {
  QColor RowA;
  QColor RowB;
  QColor Text;
};
TThumbnailColors InitThumbnailColors();

// The lines that stand for an archive that cannot be read: an empty line,
// then the message that the file is damaged or cannot be read. They keep
// their order when sorted, as the thumbnail sorts its names.
QStringList ArchiveUnreadableLines();
// The archive's entry paths ("\" separated) listed in preview mode by the
// first lister class that accepts it; nothing when none does; the
// unreadable lines when listing fails.
QStringList ListArchiveForThumbnail(const QString& FileName);

// A new thumbnail Size big (96 x 96 for a side of 0 or less) with the
// placeholder text "Mofra ZIP..." at its top left.
QImage PrepareThumbnail(QSize Size);
// Draws the whole thumbnail of FileName onto Bitmap.
void DrawArchiveThumbnail(QImage& Bitmap, const QString& FileName);

// The archive type's icon at 48 x 48, faded four fifths toward white, its
// background transparent; a null image when the extension has no row in the
// extension table or its icon is missing. Made once per row and kept.
QImage FadedTypeIcon(const QString& FileName);

// The preview font of the extension's pictures.
QFont PreviewFont();

// ---- The menu preview of one archive ----

// The preview's options and the desktop colours it draws with, taken on the
// menu's thread when a menu starts, so that the drawing threads read
// nothing shared.
struct TPreviewLayout {
  int Height = 103;
  int Width = 265;
  int LeftWidth = 140;
  QColor BackColor;
  QColor FontColor;
  QColor CommentColor;
  bool Comment = true;
  bool AutoExtract = true;
  QColor Menu, MenuText, MenuHighlight, HighlightText, Window, BtnFace, BtnShadow, BtnHighlight;
};
TPreviewLayout PreviewLayoutFromOptions();

// Line height of the preview's panes and the height of its comment box.
inline constexpr int kPreviewLineHeight = 14;
inline constexpr int kPreviewCommentHeight = 32;

// What the preview shows of a listing: whether the archive line is drawn,
// the folder tree on the left and the lines on the right with their tops.
struct TPreviewRightLine {
  enum TKind { Folder, File, Plain };  // Plain: grey text without an icon
  QString Text;
  TKind Kind;
  int Y;
  bool operator==(const TPreviewRightLine&) const = default;
};
struct TPreviewPlan {
  bool ArchiveLine = false;
  std::vector<TPreviewTreeLine> Left;
  std::vector<TPreviewRightLine> Right;
};
// Files on the right are sorted without repeats and stop after the line
// that passes the picture's height (31 pixels less with a comment box).
TPreviewPlan PlanPreview(const QStringList& Names, int Height, bool CommentShown);

// The archive's entry paths and comment, listed in preview mode. A listing
// still running for an earlier preview is asked to stop first; an archive
// that cannot be read gives the unreadable lines.
void ListArchiveForPreview(const QString& FileName, QStringList& Names, QString& Comment);
// Asks the preview listing that runs now, if any, to stop.
void AbortPreviewListing();

// The pictures, each Width x Layout.Height, drawn on images of their own.
QImage DrawPreviewPlaceholder(const TPreviewLayout& Layout, int Width, bool Selected);
QImage DrawPreviewPicture(const TPreviewLayout& Layout, int Width, bool Selected, const QString& FileName,
                          const QStringList& Names, const QString& Comment, bool CommentShown);
// Redraws the header and the frame for the selected state.
void DrawPreviewHeader(QImage& Bitmap, const TPreviewLayout& Layout, bool Selected);
void DrawPreviewFrame(QImage& Bitmap, const TPreviewLayout& Layout, bool Selected, bool CommentShown);

// One menu's preview: the first paint shows the placeholder and starts a
// thread that lists the archive and draws the picture; later paints copy
// the picture, with header and frame in the paint's selected state. The
// thread calls Repaint (of the first paint) when the picture is ready; it
// never waits for the menu's thread, so Repaint must only post. Destroying
// the preview stops its listing and waits for its thread: nothing of a
// closed menu is drawn or repainted afterwards, and no thread outlives the
// menu object (a host may take its application object down right after).
class TArchivePreview {
 public:
  explicit TArchivePreview(const TPreviewLayout& Layout);
  ~TArchivePreview();
  TArchivePreview(const TArchivePreview&) = delete;
  TArchivePreview& operator=(const TArchivePreview&) = delete;

  void Draw(QPainter& Canvas, const QRect& ItemRect, bool Selected, const QString& FileName,
            std::function<void()> Repaint);
  // True once the thread has drawn the picture.
  bool Ready() const;
  // Waits until the thread, if one was started, has ended.
  void WaitForDrawing();

 private:
  void RunDrawing(const QString& FileName, int Width, bool Selected);
  bool Closed() const;

  const TPreviewLayout layout_;
  std::thread thread_;    // the menu's thread only
  bool started_ = false;  // likewise
  uint64_t ticket_ = 0;   // of the thread's listing; set before the thread starts
  mutable std::mutex lock_;  // guards the fields below
  QImage picture_;
  bool ready_ = false;
  bool commentShown_ = false;
  bool closed_ = false;
  std::function<void()> repaint_;
};
