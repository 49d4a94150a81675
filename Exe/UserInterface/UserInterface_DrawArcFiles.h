// A small picture of an archive's contents for the open dialog's preview: a
// folder tree with the archive as root beside a list of its top-level folders
// and root files, and a footer with the number of entries.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;

// Height of the picture without its footer.
inline constexpr int PreviewHeight = 261;

// The file the open dialog selected most recently; a finished drawing is only
// shown while its file is still this one.
QString& PreviewFileName();

// Draws the preview of FileName onto Canvas at (X, Y), Width wide: the empty
// frame for a missing file, a name with "*" or a file no lister accepts.
void PaintArchivePreview(QPainter& Canvas, int X, int Y, int Width, const QString& FileName);
// Asks a running preview listing to stop.
void AbortPreview();
// Every entry path of the archive ("\" separated), listed in preview mode by
// the first lister class that accepts it; nothing when none does.
void ListArchiveNames(const QString& FileName, QStringList& Names);
// The name's type icon shrunk to 12 x 12 on the background colour.
QImage DrawSmallFileIcon(const QString& Name, QColor Background);

// The names sorted the way the picture shows them, each list in first-seen
// order: files at the root, top-level folders, and the folders directly below
// the first top-level folder.
struct TPreviewNames {
  QStringList RootFiles;
  QStringList TopFolders;
  QStringList SubFolders;
};
TPreviewNames SortPreviewNames(const QStringList& Names);

// Connector pictures before a tree line.
enum : int {
  tcJunction = 1,   // dotted T
  tcCorner = 3,     // last item
  tcStub = 4,       // single item without children
  tcExpanded = 5,   // minus box
};

// One line of the tree below the archive's root.
struct TPreviewTreeLine {
  QString Text;
  int Level;
  int Connector;
  bool operator==(const TPreviewTreeLine&) const = default;
};
// The tree's lines: the first top folder, its subfolders, the other top folders.
std::vector<TPreviewTreeLine> PreviewTreeLines(const TPreviewNames& Names);

// The tree's small pictures, drawn by us: "NEWFOLDER", "TREEARCHIVE" and
// "TREELINE1" to "TREELINE5"; a null image for any other name.
QImage PreviewBitmap(const QString& Name);
